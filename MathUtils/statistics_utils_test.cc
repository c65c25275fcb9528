/*
 * Checks the statistics and standardization functions against tabulated values, hand-computed
 * cases and independent formulas. Most tests run a table of cases through one function and name
 * the failing case in the message. Outputs that a refused call must not touch are filled
 * beforehand with a marker such as 7.0 or 9.0 and compared afterwards. Exact comparison is used
 * where the arithmetic is exact in binary, and tolerances where rounding enters. The tests share
 * no changing state, so their order does not matter.
 */
#include "MathUtils/statistics_utils.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"

namespace math_utils {
namespace {

using file_reader_utils::VariableNormalization;

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Builds a vector from a brace list, because filling an Eigen vector entry by entry would clutter
// the cases. An empty list gives a vector of size 0.
Eigen::VectorXd Vec(std::initializer_list<double> values) {
  Eigen::VectorXd v(values.size());
  Eigen::Index i = 0;
  for (const double x : values) v(i++) = x;
  return v;
}

// Runs the cases as one vector, so the test also shows that entries are computed independently and
// land at their own index. The p-values are held against two sources, the table and the
// complementary error function.
TEST(StatisticsUtilsTest, PValuesAreTwoSidedNormal) {
  struct Case {
    double estimate;
    double variance;
    double z;
    double p;  // 2 (1 - Phi(|z|)), from standard normal tables
  };
  // The cases pair both signs of z, and variances other than 1 that need the square root: 0.5 with
  // variance 0.25 is 0.5 / 0.5 = 1, and -3 with the same variance is -6.
  const Case cases[] = {
      {1.96, 1.0, 1.96, 0.04999579029644087},
      {-2.0, 1.0, -2.0, 0.04550026389635842},
      {2.0, 1.0, 2.0, 0.04550026389635842},
      {0.5, 0.25, 1.0, 0.31731050786291410},
      {-3.0, 0.25, -6.0, 1.973175290075e-09},
      {0.1, 4.0, 0.05, 0.9601223883},
      // Large but finite: Q(1/2, 800) underflows gently.
      {40.0, 1.0, 40.0, 0.0},
  };
  Eigen::VectorXd estimates(std::size(cases));
  Eigen::VectorXd variances(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    estimates(i) = cases[i].estimate;
    variances(i) = cases[i].variance;
  }
  Eigen::VectorXd z;
  Eigen::VectorXd p;
  ASSERT_TRUE(GenerateSummaryStatistics(estimates, variances, &z, &p));
  ASSERT_EQ(z.size(), estimates.size());
  ASSERT_EQ(p.size(), estimates.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_DOUBLE_EQ(z(i), cases[i].z) << i;
    // Independent oracle: erfc(|z| / sqrt 2).
    const double oracle = std::erfc(std::fabs(cases[i].z) / std::sqrt(2.0));
    // The tolerance is relative, so a tiny p-value such as 1.97e-9 is held to the same number of
    // digits as a large one. The added 1e-300 keeps it above zero for the last case, where the
    // expected value is 0.
    EXPECT_NEAR(p(i), oracle, 1e-12 * oracle + 1e-300) << i;
    EXPECT_NEAR(p(i), cases[i].p, 1e-10 * cases[i].p + 1e-300) << i;
  }
  // An estimate of 0 gives p = 1 exactly.
  ASSERT_TRUE(GenerateSummaryStatistics(Vec({0.0}), Vec({4.0}), &z, &p));
  EXPECT_EQ(z(0), 0.0);
  // Exact equality holds because the half square is 0, where the whole of the distribution lies in
  // the tail.
  EXPECT_EQ(p(0), 1.0);
}

// Feeds statistics that are infinite, NaN or too large to square through the public function. They
// must be answered by the early returns in TwoSidedPValue, since the gamma routine would end the
// test process instead of failing one case.
TEST(StatisticsUtilsTest, NonFiniteStatisticsDoNotReachTheGammaRoutines) {
  struct Case {
    const char* name;
    double estimate;
    double variance;
    double z;
    double p;
  };
  // Dividing by the square root of 0 gives an infinity with the sign of the estimate, and 0 / 0
  // gives NaN. For 1e200 the half square would be 5e399, beyond the range of a double, although z
  // itself is finite.
  const Case cases[] = {
      {"variance 0", 1.5, 0.0, kInf, 0.0},
      {"negative estimate, variance 0", -1.5, 0.0, -kInf, 0.0},
      {"0 over 0", 0.0, 0.0, kNan, kNan},
      {"nan variance", 1.0, kNan, kNan, kNan},
      {"nan estimate", kNan, 1.0, kNan, kNan},
      // Finite z whose square overflows.
      {"z 1e200", 1e200, 1.0, 1e200, 0.0},
  };
  for (const Case& c : cases) {
    Eigen::VectorXd z;
    Eigen::VectorXd p;
    ASSERT_TRUE(GenerateSummaryStatistics(Vec({c.estimate}), Vec({c.variance}), &z, &p)) << c.name;
    // NaN compares unequal to itself, so EXPECT_EQ could not confirm it and needs this separate
    // branch.
    if (std::isnan(c.z)) {
      EXPECT_TRUE(std::isnan(z(0))) << c.name;
    } else {
      EXPECT_EQ(z(0), c.z) << c.name;
    }
    if (std::isnan(c.p)) {
      EXPECT_TRUE(std::isnan(p(0))) << c.name;
    } else {
      EXPECT_EQ(p(0), c.p) << c.name;
    }
  }
}

TEST(StatisticsUtilsTest, SummaryStatisticsRefusals) {
  // The 9.0 entries are markers: if a refused call resized or wrote the outputs, the comparisons
  // below would notice.
  Eigen::VectorXd z = Vec({9.0});
  Eigen::VectorXd p = Vec({9.0});
  EXPECT_FALSE(GenerateSummaryStatistics(Vec({1.0}), Vec({1.0}), nullptr, &p));
  EXPECT_FALSE(GenerateSummaryStatistics(Vec({1.0}), Vec({1.0}), &z, nullptr));
  // Two estimates against one variance must be refused before the outputs are resized.
  EXPECT_FALSE(GenerateSummaryStatistics(Vec({1.0, 2.0}), Vec({1.0}), &z, &p));
  EXPECT_EQ(z.size(), 1);
  EXPECT_EQ(z(0), 9.0);
  EXPECT_EQ(p(0), 9.0);

  // Empty input: empty output and true.
  EXPECT_TRUE(GenerateSummaryStatistics(Eigen::VectorXd(), Eigen::VectorXd(), &z, &p));
  // The outputs held one entry before this call, so size 0 shows that they are resized for empty
  // input too.
  EXPECT_EQ(z.size(), 0);
  EXPECT_EQ(p.size(), 0);

  // A negative variance stops at its index: the entries before it are filled.
  EXPECT_FALSE(GenerateSummaryStatistics(Vec({2.0, 1.0, 1.0}), Vec({1.0, -1.0, 1.0}), &z, &p));
  // The size is 3 although the loop stopped at index 1, because both outputs are resized before
  // the first variance is read. Entries 1 and 2 are left unchecked, as they carry no result.
  ASSERT_EQ(z.size(), 3);
  ASSERT_EQ(p.size(), 3);
  EXPECT_EQ(z(0), 2.0);
  EXPECT_NEAR(p(0), 0.04550026389635842, 1e-12);
}

TEST(StatisticsUtilsTest, SummaryStatisticsFromCovarianceMatrix) {
  Eigen::MatrixXd covariance(2, 2);
  // The covariance of 100 is far larger than the variances, so using an off-diagonal entry by
  // mistake would show. The diagonal gives 2 / sqrt(4) = 1 and -1 / sqrt(0.25) = -2.
  covariance << 4.0, 100.0, 100.0, 0.25;
  Eigen::VectorXd z;
  Eigen::VectorXd p;
  ASSERT_TRUE(GenerateSummaryStatisticsFromCovarianceMatrix(Vec({2.0, -1.0}), covariance, &z, &p));
  EXPECT_EQ(z(0), 1.0);
  EXPECT_EQ(z(1), -2.0);
  EXPECT_NEAR(p(1), 0.04550026389635842, 1e-12);

  // The 2 by 3 matrix has as many rows as there are estimates, so only the test for squareness can
  // refuse it.
  Eigen::VectorXd kept = Vec({7.0});
  EXPECT_FALSE(GenerateSummaryStatisticsFromCovarianceMatrix(
      Vec({1.0, 2.0}), Eigen::MatrixXd::Ones(2, 3), &kept, &p));
  EXPECT_EQ(kept.size(), 1);
  EXPECT_EQ(kept(0), 7.0);
  // Here the matrix is square, but its order 2 does not match the single estimate.
  EXPECT_FALSE(GenerateSummaryStatisticsFromCovarianceMatrix(Vec({1.0}), covariance, &z, &p));
  EXPECT_FALSE(
      GenerateSummaryStatisticsFromCovarianceMatrix(Vec({1.0, 1.0}), covariance, &z, nullptr));
}

// Covers the three shapes the function tells apart: one row, square, and the rest. A true result
// means rejected, which for the last group holds even when the entries are positive.
TEST(StatisticsUtilsTest, NegativeVarianceByShape) {
  struct Case {
    const char* name;
    Eigen::MatrixXd m;
    bool rejected;
  };
  Eigen::MatrixXd tiny_negative = Eigen::MatrixXd::Identity(2, 2);
  // The smallest step below zero counts: the comparison has no tolerance for rounding.
  tiny_negative(1, 1) = -1e-300;
  Eigen::MatrixXd zero_diagonal(2, 2);
  // The zero variance and the negative covariances must both be accepted.
  zero_diagonal << 0.0, -5.0, -5.0, 2.0;
  Eigen::MatrixXd row_negative(1, 3);
  row_negative << 0.1, -0.2, 0.3;
  Eigen::MatrixXd row_ok(1, 3);
  row_ok << 0.1, 0.0, 0.3;
  Eigen::MatrixXd nan_diagonal = Eigen::MatrixXd::Identity(2, 2);
  nan_diagonal(0, 0) = kNan;
  const Case cases[] = {
      {"negative diagonal", tiny_negative, true},
      {"zero diagonal, negative off-diagonal", zero_diagonal, false},
      {"row with a negative", row_negative, true},
      {"row of non-negatives", row_ok, false},
      {"column of positives", Eigen::MatrixXd::Ones(3, 1), true},
      {"2 by 3", Eigen::MatrixXd::Ones(2, 3), true},
      {"0 by 0", Eigen::MatrixXd(0, 0), false},
      {"0 by 2", Eigen::MatrixXd(0, 2), true},
      {"nan diagonal", nan_diagonal, false},
      {"1 by 1 negative", Eigen::MatrixXd::Constant(1, 1, -1.0), true},
  };
  for (const Case& c : cases) EXPECT_EQ(NegativeVariance(c.m), c.rejected) << c.name;
}

TEST(StatisticsUtilsTest, UnstandardizeVectorByKind) {
  // The first term is flagged and the second is not, which separates the kinds that scale all
  // terms from those that scale flagged ones.
  const std::vector<StandardizationFigure> figures = {{true, 5.0, 2.0}, {false, 0.0, 4.0}};
  struct Case {
    VariableNormalization kind;
    double first;
    double second;
  };
  // With an input of ones the output equals the factors: 1 / 2 and 1 / 4 for scaled terms and 1
  // for the others. These are exact in binary, so the checks below use EXPECT_EQ. The value 9 is
  // outside the listed kinds and exercises the default branch of the switch.
  const Case cases[] = {
      {VariableNormalization::VAR_NORM_NONE, 1.0, 1.0},
      {VariableNormalization::VAR_NORM_STD, 0.5, 0.25},
      {VariableNormalization::VAR_NORM_STD_NON_BINARY, 0.5, 1.0},
      {VariableNormalization::VAR_NORM_STD_W_N_MINUS_ONE, 0.5, 0.25},
      {VariableNormalization::VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY, 0.5, 1.0},
      {static_cast<VariableNormalization>(9), 1.0, 1.0},
  };
  for (const Case& c : cases) {
    Eigen::VectorXd out;
    std::string error;
    ASSERT_TRUE(UnstandardizeVector(c.kind, Vec({1.0, 1.0}), figures, &out, &error)) << c.kind;
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out(0), c.first) << c.kind;
    EXPECT_EQ(out(1), c.second) << c.kind;
    EXPECT_TRUE(error.empty());
  }
}

TEST(StatisticsUtilsTest, UnstandardizeVectorCopiesAndRefusals) {
  const Eigen::VectorXd v = Vec({3.0, -6.0});
  // Three figures against a vector of length 2 give the mismatch that the copying paths must
  // ignore and the scaling paths must refuse.
  const std::vector<StandardizationFigure> three = {
      {true, 0.0, 2.0}, {true, 0.0, 2.0}, {true, 0.0, 2.0}};
  Eigen::VectorXd out;
  // Kind 0, or no figures: copied even though the lengths differ.
  ASSERT_TRUE(UnstandardizeVector(VariableNormalization::VAR_NORM_NONE, v, three, &out, nullptr));
  EXPECT_EQ(out, v);
  ASSERT_TRUE(UnstandardizeVector(VariableNormalization::VAR_NORM_STD, v, {}, &out, nullptr));
  EXPECT_EQ(out, v);

  struct Case {
    const char* name;
    VariableNormalization kind;
    std::vector<StandardizationFigure> figures;
    std::string message;
  };
  // In the second case the flags are unset, yet VAR_NORM_STD uses both terms, so the 0 at index 1
  // is refused. In the third case term 0 is flagged, so its infinite deviation is refused under
  // the non-binary kind.
  const Case cases[] = {
      {"lengths", VariableNormalization::VAR_NORM_STD_W_N_MINUS_ONE, three,
       "ERROR: Unable to unstandardize vector: Mismatching dimensions of vector (2) and number of "
       "standardization constants (3).\n"},
      {"sd 0",
       VariableNormalization::VAR_NORM_STD,
       {{false, 0.0, 1.0}, {false, 0.0, 0.0}},
       "ERROR: Unable to unstandardize vector: Standard deviation of term 1 is zero or not finite "
       "(0).\n"},
      {"sd inf",
       VariableNormalization::VAR_NORM_STD_NON_BINARY,
       {{true, 0.0, kInf}, {false, 0.0, 1.0}},
       "ERROR: Unable to unstandardize vector: Standard deviation of term 0 is zero or not finite "
       "(inf).\n"},
  };
  for (const Case& c : cases) {
    Eigen::VectorXd kept = Vec({7.0});
    // The text already present must survive, which shows that messages are appended and do not
    // replace it.
    std::string error = "before. ";
    EXPECT_FALSE(UnstandardizeVector(c.kind, v, c.figures, &kept, &error)) << c.name;
    EXPECT_EQ(error, "before. " + c.message) << c.name;
    ASSERT_EQ(kept.size(), 1) << c.name;
    EXPECT_EQ(kept(0), 7.0) << c.name;
    // A null error text is allowed.
    EXPECT_FALSE(UnstandardizeVector(c.kind, v, c.figures, &kept, nullptr)) << c.name;
  }
  // An unused figure may have any standard deviation: term 1 is not flagged.
  ASSERT_TRUE(UnstandardizeVector(VariableNormalization::VAR_NORM_STD_NON_BINARY, v,
                                  {{true, 0.0, 3.0}, {false, 0.0, 0.0}}, &out, nullptr));
  // Term 0 is flagged and gives 3 / 3 = 1, while term 1 keeps its value of -6.
  EXPECT_EQ(out(0), 1.0);
  EXPECT_EQ(out(1), -6.0);

  std::string error;
  // The lengths differ here as well, so the message about the null output also proves that the
  // null check comes first.
  EXPECT_FALSE(UnstandardizeVector(VariableNormalization::VAR_NORM_STD, v, three, nullptr, &error));
  EXPECT_EQ(error, "ERROR: Unable to unstandardize vector: Null output.\n");
}

TEST(StatisticsUtilsTest, UnstandardizeMatrix) {
  const std::vector<StandardizationFigure> figures = {{true, 1.0, 2.0}, {true, -1.0, 4.0}};
  Eigen::MatrixXd out;
  ASSERT_TRUE(UnstandardizeMatrix(VariableNormalization::VAR_NORM_STD,
                                  Eigen::MatrixXd::Identity(2, 2), figures, &out, nullptr));
  Eigen::MatrixXd expected(2, 2);
  // The diagonal entries are scaled twice by the same factor: 1 / (2 * 2) = 0.25 and 1 / (4 * 4) =
  // 0.0625.
  expected << 0.25, 0.0, 0.0, 0.0625;
  EXPECT_EQ(out, expected);
  ASSERT_TRUE(UnstandardizeMatrix(VariableNormalization::VAR_NORM_STD, Eigen::MatrixXd::Ones(2, 2),
                                  figures, &out, nullptr));
  // Off the diagonal both factors meet, 1 / (2 * 4) = 0.125, the same in both positions.
  expected << 0.25, 0.125, 0.125, 0.0625;
  EXPECT_EQ(out, expected);

  // The result is the covariance of the unstandardized coefficients: compare with D C D for
  // D = diag(1 / sd) on a non-trivial matrix, flag of term 1 unset under a non-binary kind.
  Eigen::MatrixXd c(3, 3);
  c << 4.0, 1.0, -2.0, 1.0, 9.0, 0.5, -2.0, 0.5, 1.0;
  const std::vector<StandardizationFigure> mixed = {
      {true, 0.0, 2.0}, {false, 0.0, 3.0}, {true, 0.0, 0.5}};
  // These are the factors of the figures above: 1 / 2, then 1 for the unflagged term despite its
  // deviation of 3, then 1 / 0.5 = 2.
  const Eigen::Vector3d d(0.5, 1.0, 2.0);
  ASSERT_TRUE(UnstandardizeMatrix(VariableNormalization::VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY, c,
                                  mixed, &out, nullptr));
  EXPECT_TRUE(out.isApprox(d.asDiagonal() * c * d.asDiagonal(), 1e-15));

  // Kind 0, no figures or an empty matrix: copied.
  const Eigen::MatrixXd odd = Eigen::MatrixXd::Ones(2, 3);
  ASSERT_TRUE(
      UnstandardizeMatrix(VariableNormalization::VAR_NORM_NONE, odd, figures, &out, nullptr));
  EXPECT_EQ(out, odd);
  ASSERT_TRUE(UnstandardizeMatrix(VariableNormalization::VAR_NORM_STD, odd, {}, &out, nullptr));
  EXPECT_EQ(out, odd);
  ASSERT_TRUE(UnstandardizeMatrix(VariableNormalization::VAR_NORM_STD, Eigen::MatrixXd(0, 2),
                                  figures, &out, nullptr));
  // The copy keeps the shape as well, so the two columns remain although there are no entries.
  EXPECT_EQ(out.rows(), 0);
  EXPECT_EQ(out.cols(), 2);

  struct Case {
    const char* name;
    Eigen::MatrixXd m;
    std::vector<StandardizationFigure> figures;
    std::string message;
  };
  // The first case has as many columns as figures but too few rows, the second is square with the
  // wrong order, and the third passes the shape check and fails on its second deviation.
  const Case cases[] = {
      {"2 by 3",
       odd,
       {{true, 0, 1}, {true, 0, 1}, {true, 0, 1}},
       "ERROR: Unable to unstandardize matrix: Mismatching dimensions of matrix (2, 3) and number "
       "of standardization constants (3).\n"},
      {"3 by 3 with 2", Eigen::MatrixXd::Ones(3, 3), figures,
       "ERROR: Unable to unstandardize matrix: Mismatching dimensions of matrix (3, 3) and number "
       "of standardization constants (2).\n"},
      {"sd nan",
       Eigen::MatrixXd::Ones(2, 2),
       {{true, 0, 1}, {true, 0, kNan}},
       "ERROR: Unable to unstandardize matrix: Standard deviation of term 1 is zero or not finite "
       "(nan).\n"},
  };
  for (const Case& k : cases) {
    Eigen::MatrixXd kept = Eigen::MatrixXd::Constant(1, 1, 7.0);
    std::string error;
    EXPECT_FALSE(
        UnstandardizeMatrix(VariableNormalization::VAR_NORM_STD, k.m, k.figures, &kept, &error))
        << k.name;
    EXPECT_EQ(error, k.message) << k.name;
    EXPECT_EQ(kept, Eigen::MatrixXd::Constant(1, 1, 7.0)) << k.name;
  }
  std::string error;
  EXPECT_FALSE(
      UnstandardizeMatrix(VariableNormalization::VAR_NORM_STD, odd, figures, nullptr, &error));
  EXPECT_EQ(error, "ERROR: Unable to unstandardize matrix: Null output.\n");
}

TEST(StatisticsUtilsTest, StandardizeMatrix) {
  Eigen::MatrixXd m(3, 2);
  m << 1.0, 10.0, 2.0, 10.0, 3.0, 40.0;
  // The pair placed here in advance must still be first afterwards, which shows that the function
  // appends and reads its own pairs from the right offset.
  std::vector<std::pair<double, double>> figures = {{-1.0, -1.0}};
  Eigen::MatrixXd out;
  ASSERT_TRUE(StandardizeMatrix(m, &figures, &out, nullptr));
  // Column 1: mean 2, sample sd 1. Column 2: mean 20, sample variance (100 + 100 + 400) / 2.
  ASSERT_EQ(figures.size(), 3u);
  EXPECT_EQ(figures[0], std::make_pair(-1.0, -1.0));
  EXPECT_DOUBLE_EQ(figures[1].first, 2.0);
  EXPECT_DOUBLE_EQ(figures[1].second, 1.0);
  EXPECT_DOUBLE_EQ(figures[2].first, 20.0);
  // The squared deviations from 20 are 100, 100 and 400; their sum of 600 divided by n - 1 = 2 is
  // 300.
  EXPECT_DOUBLE_EQ(figures[2].second, std::sqrt(300.0));
  EXPECT_DOUBLE_EQ(out(0, 0), -1.0);
  EXPECT_DOUBLE_EQ(out(1, 0), 0.0);
  EXPECT_DOUBLE_EQ(out(2, 0), 1.0);
  EXPECT_DOUBLE_EQ(out(2, 1), 20.0 / std::sqrt(300.0));
  // Standardized columns have mean 0 and sample sd 1.
  for (Eigen::Index c = 0; c < 2; ++c) {
    EXPECT_NEAR(out.col(c).sum(), 0.0, 1e-14);
    // With a mean of 0 the squared norm is the sum of squared deviations, and the divisor 2 is n -
    // 1 for three rows.
    EXPECT_NEAR(out.col(c).squaredNorm() / 2.0, 1.0, 1e-14);
  }

  // A second call appends after the first call's pairs.
  ASSERT_TRUE(StandardizeMatrix(m.leftCols(1), &figures, &out, nullptr));
  ASSERT_EQ(figures.size(), 4u);
  EXPECT_DOUBLE_EQ(figures[3].first, 2.0);
  // The output had two columns from the first call, so it must be resized to the new input.
  EXPECT_EQ(out.cols(), 1);

  // Empty input writes nothing; null pointers fail.
  Eigen::MatrixXd kept = Eigen::MatrixXd::Constant(1, 1, 7.0);
  ASSERT_TRUE(StandardizeMatrix(Eigen::MatrixXd(0, 3), &figures, &kept, nullptr));
  EXPECT_EQ(figures.size(), 4u);
  EXPECT_EQ(kept(0, 0), 7.0);
  EXPECT_FALSE(StandardizeMatrix(m, nullptr, &out, nullptr));
  EXPECT_FALSE(StandardizeMatrix(m, &figures, nullptr, nullptr));
  // The count is unchanged, so the refused call with a null matrix appended no pairs before it
  // returned.
  EXPECT_EQ(figures.size(), 4u);
}

}  // namespace
}  // namespace math_utils
