/*
 * Checks the way back from standardized to original units for a single model, for a list of models
 * and for results with a covariance matrix. The expected numbers are worked out by hand from small
 * means and deviations, and the failing calls check both the returned false and the error text.
 * Calls with a null error text are mixed in, since the functions accept one.
 */
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "Eigen/Dense"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "gtest/gtest.h"

namespace file_reader_utils {
namespace {

// Shortens the calls to the static conversion functions, whose overloads are told apart by their
// arguments.
typedef ReadTimeDepIntervalCensoredData Reader;

// The map only views the vector's storage; returning an Eigen::VectorXd copies the numbers, so the
// result outlives the temporary list passed in.
Eigen::VectorXd Vec(const std::vector<double>& values) {
  return Eigen::Map<const Eigen::VectorXd>(values.data(), values.size());
}

// Runs the same estimates through five kinds, so that the rows differ only in which terms count as
// standardized.
TEST(UnstandardizeEstimatesTest, OneModelByKind) {
  // Term 1 binary (mean 0.5, sd 0.5), term 2 continuous (mean 10, sd 2).
  const std::vector<StandardizationFigure> figures = {StandardizationFigure(false, 0.5, 0.5),
                                                      StandardizationFigure(true, 10.0, 2.0)};
  const Eigen::VectorXd beta = Vec({0.4, 0.6});
  const Eigen::VectorXd lambda = Vec({0.1, 0.2});
  // One scale factor per row is enough, because every lambda of a model is multiplied by the same
  // number.
  struct Case {
    VariableNormalization kind;
    std::vector<double> beta;
    double lambda_factor;  // exp(-sum of beta_j m_j over the standardized terms)
  };
  const Case cases[] = {
      // Only the continuous term: beta_2 = 0.6 / 2 = 0.3, factor exp(-0.3 * 10).
      {VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY, {0.4, 0.3}, std::exp(-3.0)},
      {VAR_NORM_STD_NON_BINARY, {0.4, 0.3}, std::exp(-3.0)},
      // Every term: beta_1 = 0.4 / 0.5 = 0.8, factor exp(-(0.8 * 0.5 + 0.3 * 10)).
      {VAR_NORM_STD, {0.8, 0.3}, std::exp(-3.4)},
      {VAR_NORM_STD_W_N_MINUS_ONE, {0.8, 0.3}, std::exp(-3.4)},
      {VAR_NORM_NONE, {0.4, 0.6}, 1.0},
  };
  for (const Case& c : cases) {
    Eigen::VectorXd beta_out, lambda_out;
    std::string error;
    ASSERT_TRUE(Reader::UnstandardizeBetaAndLambda(c.kind, beta, lambda, figures, &beta_out,
                                                   &lambda_out, &error))
        << c.kind << error;
    // Asserted rather than expected, since the loop below indexes both vectors up to 1.
    ASSERT_EQ(beta_out.size(), 2);
    ASSERT_EQ(lambda_out.size(), 2);
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(beta_out(j), c.beta[j], 1e-15) << c.kind;
      EXPECT_NEAR(lambda_out(j), lambda(j) * c.lambda_factor, 1e-15) << c.kind;
    }
  }

  // No figures: copied unchanged.
  Eigen::VectorXd beta_out, lambda_out;
  // The kind asks for standardization here, so it is the empty figure list alone that leads to the
  // copy.
  ASSERT_TRUE(Reader::UnstandardizeBetaAndLambda(VAR_NORM_STD, beta, lambda, {}, &beta_out,
                                                 &lambda_out, nullptr));
  EXPECT_EQ(beta_out, beta);
  EXPECT_EQ(lambda_out, lambda);
}

// Covers the list overload: models with and without figures side by side, the plain copies, and
// the ways in which counts can disagree.
TEST(UnstandardizeEstimatesTest, ModelListAndMismatch) {
  DependentCovariateEstimates first;
  first.beta_ = Vec({0.6});
  first.lambda_ = Vec({1.0, 2.0});
  DependentCovariateEstimates second;
  second.beta_ = Vec({-1.0});
  second.lambda_ = Vec({0.5});
  // One continuous term with mean 1 and standard deviation 3.
  const std::vector<StandardizationFigure> continuous = {StandardizationFigure(true, 1.0, 3.0)};

  // A model without figures is copied; the other is brought back.
  std::vector<DependentCovariateEstimates> out;
  std::string error;
  ASSERT_TRUE(Reader::UnstandardizeBetaAndLambda(VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY,
                                                 {first, second}, {continuous, {}}, &out, &error))
      << error;
  ASSERT_EQ(out.size(), 2u);
  // 0.6 / 3 = 0.2, and with a mean of 1 the shift is 0.2 as well, hence exp(-0.2) on the next
  // line.
  EXPECT_NEAR(out[0].beta_(0), 0.2, 1e-15);
  EXPECT_NEAR(out[0].lambda_(1), 2.0 * std::exp(-0.2), 1e-15);
  EXPECT_EQ(out[1].beta_, second.beta_);
  EXPECT_EQ(out[1].lambda_, second.lambda_);

  // Kind 0 or no figures copy everything.
  out.clear();
  // Emptied beforehand, so the single entry found afterwards must come from this call.
  ASSERT_TRUE(
      Reader::UnstandardizeBetaAndLambda(VAR_NORM_NONE, {first}, {continuous}, &out, nullptr));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].beta_, first.beta_);

  struct Case {
    std::vector<DependentCovariateEstimates> estimates;
    std::vector<std::vector<StandardizationFigure>> figures;
    std::string message;
  };
  // Too few figure lists in the first row, no estimates at all in the second; both counts appear
  // in the text.
  const Case cases[] = {
      {{first, second},
       {continuous},
       "ERROR: Mismatching number of models in provided estimates (2) vs. provided mean and "
       "standard deviation info (1).\n"},
      {{},
       {continuous},
       "ERROR: Mismatching number of models in provided estimates (0) vs. provided mean and "
       "standard deviation info (1).\n"},
  };
  for (const Case& c : cases) {
    // A fresh string for each row, because the functions append to the error text instead of
    // replacing it.
    std::string message;
    EXPECT_FALSE(
        Reader::UnstandardizeBetaAndLambda(VAR_NORM_STD, c.estimates, c.figures, &out, &message));
    EXPECT_EQ(message, c.message);
    // A null error text suppresses the text, not the failure.
    EXPECT_FALSE(
        Reader::UnstandardizeBetaAndLambda(VAR_NORM_STD, c.estimates, c.figures, &out, nullptr));
  }

  // A coefficient count that does not match the figures fails.
  std::string message;
  // One coefficient against two figures: the model counts agree, so the failure comes from the
  // conversion of the single model. Only the presence of a message is tested, not its wording.
  EXPECT_FALSE(Reader::UnstandardizeBetaAndLambda(
      VAR_NORM_STD, {first}, {{continuous[0], continuous[0]}}, &out, &message));
  EXPECT_FALSE(message.empty());
}

// Lambda has one entry and beta two, which is allowed: the lengths are independent, while the
// covariance has to match the figures.
TEST(UnstandardizeEstimatesTest, ResultsWithCovariance) {
  const std::vector<StandardizationFigure> figures = {StandardizationFigure(false, 0.5, 0.5),
                                                      StandardizationFigure(true, 10.0, 2.0)};
  Eigen::MatrixXd covariance(2, 2);
  covariance << 0.04, 0.01, 0.01, 0.16;
  Eigen::VectorXd beta_out, lambda_out;
  Eigen::MatrixXd covariance_out;
  std::string error;
  ASSERT_TRUE(Reader::UnstandardizeResults(VAR_NORM_STD_NON_BINARY, Vec({0.4, 0.6}), Vec({0.1}),
                                           covariance, figures, &beta_out, &lambda_out,
                                           &covariance_out, &error))
      << error;
  // Var(beta* / s) = Var(beta*) / s^2 for the standardized term only.
  EXPECT_NEAR(covariance_out(0, 0), 0.04, 1e-15);
  // An off-diagonal entry is divided by the deviation of each of its two terms. Term 1 is binary
  // and stays as it is under this kind, so only the 2 of term 2 counts; the variance of term 2 is
  // divided by 2 twice.
  EXPECT_NEAR(covariance_out(0, 1), 0.01 / 2.0, 1e-15);
  EXPECT_NEAR(covariance_out(1, 1), 0.16 / 4.0, 1e-15);
  EXPECT_NEAR(beta_out(1), 0.3, 1e-15);
  EXPECT_NEAR(lambda_out(0), 0.1 * std::exp(-3.0), 1e-15);

  ASSERT_TRUE(Reader::UnstandardizeResults(VAR_NORM_NONE, Vec({0.4, 0.6}), Vec({0.1}), covariance,
                                           figures, &beta_out, &lambda_out, &covariance_out,
                                           nullptr));
  EXPECT_EQ(covariance_out, covariance);
  // A 3 by 3 matrix does not fit two figures, so the call must fail, and must cope with the null
  // error text while doing so.
  EXPECT_FALSE(Reader::UnstandardizeResults(VAR_NORM_STD, Vec({0.4, 0.6}), Vec({0.1}),
                                            Eigen::MatrixXd::Identity(3, 3), figures, &beta_out,
                                            &lambda_out, &covariance_out, nullptr));
}

}  // namespace
}  // namespace file_reader_utils
