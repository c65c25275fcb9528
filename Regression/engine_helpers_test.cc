#include "Regression/engine_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace regression {
namespace engine_helpers {
namespace {

using std::set;
using std::vector;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The convergence distance between cumulative hazards, by hand: relative beyond 0.01, absolute
// within it, on exp(-Lambda) when asked, and NaN entries passed over.
// An allocation that fails as a buffer is resized leaves the object empty, so that its destructor
// frees nothing a second time; one of the same size keeps the buffer and its values. The size asked
// for is more bytes than the address space holds, so the allocation throws before it is tried.
TEST(ResizeTest, FailedAllocationLeavesAnEmptyObject) {
  const Eigen::Index too_many = Eigen::Index{1} << 61;
  Eigen::VectorXd v = Eigen::VectorXd::LinSpaced(4, 1.0, 4.0);
  const double* buffer = v.data();
  Resize(&v, 4);
  EXPECT_EQ(v.data(), buffer);
  EXPECT_EQ(v, Eigen::VectorXd::LinSpaced(4, 1.0, 4.0));
  EXPECT_THROW(Resize(&v, too_many), std::bad_alloc);
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(v.data(), nullptr);
  Eigen::MatrixXd m = Eigen::MatrixXd::Ones(2, 3);
  buffer = m.data();
  Resize(&m, 3, 2);
  EXPECT_EQ(m.data(), buffer);
  EXPECT_EQ(m.rows(), 3);
  EXPECT_THROW(Resize(&m, too_many, 2), std::bad_alloc);
  EXPECT_EQ(m.size(), 0);
  EXPECT_EQ(m.data(), nullptr);
  // Usable again afterwards.
  Resize(&v, 3).setZero();
  EXPECT_EQ(v, Eigen::VectorXd::Zero(3));
}

TEST(TimeLineTest, IsTheAsctimeLineOfNow) {
  // The clock may tick during the call: the line is that of the second before or after it.
  const std::time_t before = std::time(nullptr);
  const std::string line = TimeLine();
  const std::time_t after = std::time(nullptr);
  std::set<std::string> expected;
  for (const std::time_t t : {before, after}) expected.insert(std::asctime(std::localtime(&t)));
  EXPECT_EQ(expected.count(line), 1u) << line;
}

// Each form is picked after rounding, so that no figure reads 60 of its unit or 1000 ms.
TEST(DurationTextTest, PicksTheUnitAfterRounding) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0 ms"},        {-2.0, "0.0 ms"},         {std::nan(""), "0.0 ms"},
      {0.01234, "12.3 ms"},   {0.99994, "999.9 ms"},    {0.99996, "1.00 s"},
      {15.144, "15.14 s"},    {59.994, "59.99 s"},      {59.996, "1 min 00 s"},
      {151.4, "2 min 31 s"},  {3599.4, "59 min 59 s"},  {3599.6, "1 h 00 min"},
      {3720.0, "1 h 02 min"}, {90000.0, "25 h 00 min"},
  };
  for (const Case& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
  // 151.4 s over 10 iterations.
  EXPECT_EQ(EmTimeText(151.4, 10), "Time: 2 min 31 s (15.14 s per iteration).");
}

TEST(CumulativeHazardDistanceTest, HandWorkedCases) {
  struct Case {
    const char* name;
    vector<double> old_lambda;
    vector<double> new_lambda;
    bool use_exp;
    double expected;
  };
  const Case cases[] = {
      {"relative: Lambda 1 against 0.75", {0.5, 0.5}, {0.5, 0.25}, false, 0.25 / 0.75},
      {"exp(-Lambda): e^-0.75 against e^-1", {0.5, 0.5}, {0.5, 0.25}, true, std::exp(0.25) - 1.0},
      {"absolute near zero", {0.004, 0.5}, {0.001, 0.503}, false, 0.003},
      {"equal", {0.2, 0.3, 0.5}, {0.2, 0.3, 0.5}, true, 0.0},
      {"a NaN jump", {kNaN, 0.5}, {0.5, 0.5}, false, 0.0},
      {"no jumps", {}, {}, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::VectorXd old_lambda =
        Eigen::Map<const Eigen::VectorXd>(c.old_lambda.data(), c.old_lambda.size());
    const Eigen::VectorXd new_lambda =
        Eigen::Map<const Eigen::VectorXd>(c.new_lambda.data(), c.new_lambda.size());
    EXPECT_NEAR(CumulativeHazardDistance(old_lambda, new_lambda, c.use_exp), c.expected, 1e-15);
  }
}

// Runs that stop after 3, 7, 7 and 1 updates by their own tests: the first and the last are run
// again for exactly 7, in order, and a run that then fails ends the whole.
TEST(ProfileLikelihoodsAtOneDepthTest, ShallowerRunsAreRepeatedAtTheDeepest) {
  const int own[] = {3, 7, 7, 1};
  for (const int64_t failing : {int64_t{-1}, int64_t{0}}) {
    vector<std::string> calls;
    auto run = [&](const int64_t i, ProfileDepth* depth) {
      calls.push_back(std::to_string(i) + "@" + std::to_string(depth->updates_to_make));
      if (depth->updates_to_make > 0 && i == failing) return false;
      depth->updates_made = depth->updates_to_make > 0 ? depth->updates_to_make : own[i];
      return true;
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(ProfileLikelihoodsAtOneDepth(true, 4, run), failing < 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Repeating 2 of the 4 profile likelihoods with 7 lambda updates each, as many as the "
              "longest one made.\n");
    const vector<std::string> all = {"0@0", "1@0", "2@0", "3@0", "0@7", "3@7"};
    EXPECT_EQ(calls, vector<std::string>(all.begin(), all.end() - (failing < 0 ? 0 : 1)));
  }
  // Equal depths need nothing more, and say nothing.
  int calls = 0;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ProfileLikelihoodsAtOneDepth(true, 3, [&](int64_t, ProfileDepth* depth) {
    ++calls;
    depth->updates_made = 5;
    return true;
  }));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(calls, 3);
}

// Each run of the profile likelihoods prints, with logging and where it has a line (all but the
// one at the estimates, run 0) the time line and its line with the time it took (the clock read
// before and after it, never without logging) and, but after the last, the time of the runs to
// come: each at the mean time of the runs with a line done of its kind, or of all of them where
// none of its kind is done. Run 0, which starts at the maximum, counts for none. A failed run
// ends the whole without its line.
TEST(ProfileLikelihoodsEachOnceTest, OneLinePerRunWithItsTimeAndTheTimeOfTheRunsToCome) {
  struct Case {
    bool logging;
    int64_t failing;
    std::vector<std::string> lines;
    size_t reads;
  };
  // Runs 1 and 2 move one coefficient (kind 1), runs 3 to 5 two (kind 2); they take 2, 4, 10, 6
  // and 8 s. After run 1: run 2 at 2 s and runs 3 to 5 at the 2 s of all so far, 8 s. After run
  // 2: runs 3 to 5 at the 3 s of all so far. After run 3: 2 runs at its 10 s; after run 4: 1 at
  // the 8 s of runs 3 and 4.
  const std::string kFirst = "Finished 1 of 5 computations. Time: 2.00 s. Left: about 8.00 s.\n";
  const Case cases[] = {
      {true,
       -1,
       {kFirst, "Finished 2 of 5 computations. Time: 4.00 s. Left: about 9.00 s.\n",
        "Finished 3 of 5 computations. Time: 10.00 s. Left: about 20.00 s.\n",
        "Finished 4 of 5 computations. Time: 6.00 s. Left: about 8.00 s.\n",
        "Finished 5 of 5 computations. Time: 8.00 s.\n"},
       10},
      {true, 2, {kFirst}, 3},
      {false, -1, {}, 0},
  };
  const ProfileLineText line = [](const int64_t k) {
    return k == 0 ? std::string() : "Finished " + std::to_string(k) + " of 5 computations.";
  };
  const ProfileKindOf kind = [](const int64_t k) { return k == 0 ? 0 : k <= 2 ? 1 : 2; };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "logging " << c.logging << ", failing " << c.failing);
    const vector<double> readings = {10.0, 12.0, 12.0, 16.0, 16.0, 26.0, 26.0, 32.0, 32.0, 40.0};
    size_t reads = 0;
    vector<int64_t> calls;
    auto run = [&](const int64_t i, ProfileDepth* depth) {
      calls.push_back(i);
      EXPECT_EQ(depth->updates_to_make, 0);
      return i != c.failing;
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(ProfileLikelihoodsEachOnce(
                  c.logging, 6, run, line, [&]() { return readings.at(reads++); }, kind),
              c.failing < 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls.size(), c.failing < 0 ? 6u : static_cast<size_t>(c.failing + 1));
    EXPECT_EQ(reads, c.reads);
    // Each line after its time line, nothing else.
    size_t at = 0;
    for (const std::string& expected : c.lines) {
      const size_t found = out.find(expected, at);
      ASSERT_NE(found, std::string::npos) << expected << "\n" << out;
      // The time line is asctime's: 24 characters and a line break.
      EXPECT_EQ(found - at, 25u) << out;
      at = found + expected.size();
    }
    EXPECT_EQ(at, out.size()) << out;
  }
}

TEST(ProfileStepDirectionsTest, StepsOfOneSizeAcrossUnitsAndDecorrelated) {
  // Uncorrelated covariates: 1 / standard deviation, a 0/1 covariate and a constant one step 1.
  CovariateMoments spread;
  spread.covariance = Eigen::Vector4d(4.0, 0.25, 9.0, 0.0).asDiagonal();
  spread.binary = {false, true, false, false};
  const Eigen::MatrixXd diagonal = ProfileStepDirections({spread});
  EXPECT_TRUE(diagonal.isApprox(
      Eigen::Vector4d(0.5, 1.0, 1.0 / 3.0, 1.0).asDiagonal().toDenseMatrix(), 1e-15))
      << diagonal;

  // X_3 = X_1 + X_2 + noise of variance 1e-4, X_1 and X_2 of variances 1 and 4.
  CovariateMoments collinear;
  collinear.covariance.resize(3, 3);
  collinear.covariance << 1.0, 0.0, 1.0, 0.0, 4.0, 4.0, 1.0, 4.0, 5.0001;
  collinear.binary = {false, false, false};
  // Two event types, the second the first in other units (X_k times units(k)).
  const Eigen::Vector3d units(10.0, 0.1, 1000.0);
  CovariateMoments scaled = collinear;
  scaled.covariance = units.asDiagonal() * collinear.covariance * units.asDiagonal();
  const Eigen::MatrixXd directions = ProfileStepDirections({collinear, scaled});
  ASSERT_EQ(directions.rows(), 6);
  ASSERT_EQ(directions.cols(), 6);
  EXPECT_TRUE(directions.topRightCorner(3, 3).isZero(0.0));
  EXPECT_TRUE(directions.bottomLeftCorner(3, 3).isZero(0.0));
  const Eigen::MatrixXd a = directions.topLeftCorner(3, 3);
  // The steps move the linear predictor by uncorrelated amounts of variance 1: A^T C A = I.
  EXPECT_TRUE(
      (a.transpose() * collinear.covariance * a).isApprox(Eigen::Matrix3d::Identity(), 1e-9));
  // The same moves of the log hazard in the other units: the coefficients there are beta / units.
  EXPECT_TRUE(
      directions.bottomRightCorner(3, 3).isApprox(units.cwiseInverse().asDiagonal() * a, 1e-9));

  // Two covariates equal but for the last digit (a time-dependent one at every first row): the
  // steps stay those of each alone, not 1 / rounding.
  CovariateMoments equal;
  equal.covariance.resize(2, 2);
  equal.covariance << 4.0, 4.0 * (1.0 - 1e-15), 4.0 * (1.0 - 1e-15), 4.0;
  equal.binary = {false, false};
  const Eigen::MatrixXd plain = ProfileStepDirections({equal});
  EXPECT_TRUE(plain.isApprox(Eigen::Vector2d(0.5, 0.5).asDiagonal().toDenseMatrix(), 1e-15))
      << plain;
}

TEST(UnscaleCovarianceTest, TransformsTheCoefficientsAndLeavesSigmaSquared) {
  Eigen::MatrixXd directions(2, 2);
  directions << 2.0, 1.0, 0.0, 3.0;
  Eigen::MatrixXd variance(3, 3);
  variance << 1.0, 0.5, 0.1, 0.5, 2.0, 0.2, 0.1, 0.2, 7.0;
  Eigen::MatrixXd expected(3, 3);
  // T V T^T by hand, T = [[2, 1, 0], [0, 3, 0], [0, 0, 1]].
  expected << 8.0, 9.0, 0.4, 9.0, 18.0, 0.6, 0.4, 0.6, 7.0;
  UnscaleCovariance(directions, &variance);
  EXPECT_TRUE(variance.isApprox(expected, 1e-15)) << variance;
  Eigen::MatrixXd unchanged = expected;
  UnscaleCovariance(Eigen::MatrixXd(), &unchanged);
  EXPECT_EQ(unchanged, expected);
}

// The forcing rule by hand: Lmax = 4; lower ends 1, 4 (0 and -1 are not times); upper ends
// 2, 3, 4 are kept, 5 and 7 late, infinity and 0 neither.
TEST(ForcedDistinctTimesTest, KnownTimesKeepTheSameTimes) {
  const vector<double> lower = {1.0, 0.0, 4.0, 1.0, -1.0, 4.0, 1.0, 0.0};
  const vector<double> upper = {2.0, 3.0, kInf, 5.0, 0.0, 7.0, 4.0, 2.0};
  const set<double> expected_kept = {1.0, 2.0, 3.0, 4.0};
  const set<double> expected_late = {5.0, 7.0};
  struct Case {
    const char* what;
    bool with_known;
    set<double> known;
  };
  const Case cases[] = {
      {"no known times", false, {}},
      {"the data's times", true, {1.0, 2.0, 3.0, 4.0, 5.0, 7.0}},
      {"the kept times alone", true, {1.0, 2.0, 3.0, 4.0}},
      {"times missing from the known ones", true, {2.0, 4.0, 6.0, 9.0}},
      {"no time known", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool with_late : {false, true}) {
      double largest_lower = 0.0;
      set<double> kept;
      set<double> late;
      ForcedDistinctTimes(lower, upper, &largest_lower, &kept, with_late ? &late : nullptr,
                          c.with_known ? &c.known : nullptr);
      EXPECT_EQ(largest_lower, 4.0);
      EXPECT_EQ(kept, expected_kept);
      EXPECT_EQ(late, with_late ? expected_late : set<double>());
    }
  }
}

}  // namespace
}  // namespace engine_helpers
}  // namespace regression
