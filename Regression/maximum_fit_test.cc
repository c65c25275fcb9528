#include "Regression/maximum_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "Regression/em_loop.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"

namespace {

using Engine = regression::MultivariateMpleForIntervalCensoredData;
using file_reader_utils::DependentCovariateEstimates;
using regression::DependentCovariateInfo;

const double kInf = std::numeric_limits<double>::infinity();

// One subject: per event type an interval (L, U] and one covariate value.
struct Subject {
  double lower[2];
  double upper[2];
  double x[2];
};

const Subject kSubjects[] = {
    {{0.0, 1.0}, {1.0, 2.0}, {0.5, -1.0}},
    {{1.0, 0.0}, {2.0, 1.0}, {-0.3, 0.2}},
    {{2.0, 2.0}, {kInf, kInf}, {1.2, 0.7}},
    {{1.0, 1.0}, {kInf, 2.0}, {0.0, 1.5}},
};

// The prepared input of the subjects (kSubjects unless given), the first `num_event_types` event
// types, with these r.
std::vector<DependentCovariateInfo> Input(const int num_event_types, const std::vector<double>& r,
                                          const std::vector<Subject>& subjects = {
                                              std::begin(kSubjects), std::end(kSubjects)}) {
  file_reader_utils::TimeDepIntervalCensoredData data;
  data.distinct_times_.resize(num_event_types);
  data.legend_.assign(num_event_types, {"X"});
  for (const Subject& s : subjects) {
    file_reader_utils::SubjectInfo subject;
    for (int k = 0; k < num_event_types; ++k) {
      file_reader_utils::EventTimeAndCause outcome;
      outcome.lower_time_ = s.lower[k];
      outcome.upper_time_ = s.upper[k];
      subject.times_.push_back(outcome);
      for (const double end : {s.lower[k], s.upper[k]}) {
        if (end > 0.0 && end < kInf) data.distinct_times_[k].insert(end);
      }
      subject.linear_terms_values_.emplace_back(Eigen::VectorXd::Constant(1, s.x[k]),
                                                Eigen::MatrixXd());
      subject.is_time_indep_.push_back({true});
    }
    data.subject_info_.push_back(subject);
  }
  Engine::force_one_right_censored_ = false;
  std::vector<DependentCovariateInfo> input;
  EXPECT_TRUE(Engine::InitializeCompactInput(r, data, &input));
  return input;
}

// exp(-G(s)) for G(s) = log(1 + r s) / r, and G(s) = s for r = 0.
double Survival(const double r, const double s) {
  if (std::isinf(s)) return 0.0;
  return r == 0.0 ? std::exp(-s) : std::pow(1.0 + r * s, -1.0 / r);
}

// The marginal log-likelihood by a fine trapezoid rule over the normal random effect b (a point
// mass at 0 for sigma^2 = 0), independent of the engine's Gauss-Hermite rule. The distinct times
// are 1 and 2 in both event types, with jumps lambda.
double ReferenceLogLikelihood(const int num_event_types, const std::vector<double>& r,
                              const double beta[2], const double lambda[2][2],
                              const double sigma_squared) {
  double total = 0.0;
  for (const Subject& s : kSubjects) {
    const auto likelihood_at = [&](const double b) {
      double product = 1.0;
      for (int k = 0; k < num_event_types; ++k) {
        const double risk = std::exp(beta[k] * s.x[k] + b);
        const auto cumulative = [&](const double t) {
          if (std::isinf(t)) return kInf;
          return ((t >= 1.0 ? lambda[k][0] : 0.0) + (t >= 2.0 ? lambda[k][1] : 0.0)) * risk;
        };
        product *= Survival(r[k], cumulative(s.lower[k])) - Survival(r[k], cumulative(s.upper[k]));
      }
      return product;
    };
    if (sigma_squared == 0.0) {
      total += std::log(likelihood_at(0.0));
      continue;
    }
    const double sigma = std::sqrt(sigma_squared);
    const int kSteps = 40000;
    const double width = 24.0 * sigma / kSteps;
    double integral = 0.0;
    for (int step = 0; step <= kSteps; ++step) {
      const double b = -12.0 * sigma + step * width;
      const double density =
          std::exp(-0.5 * b * b / sigma_squared) / std::sqrt(2.0 * std::acos(-1.0)) / sigma;
      integral += (step == 0 || step == kSteps ? 0.5 : 1.0) * width * density * likelihood_at(b);
    }
    total += std::log(integral);
  }
  return total;
}

// The program's fit stopped at its iteration limit gives the log-likelihood at its estimates: with
// a limit of one iteration, those it started from. What it found, at that start.
regression::MaximumFit FitFromStart(const std::vector<DependentCovariateInfo>& input,
                                    std::vector<DependentCovariateEstimates> estimates,
                                    double sigma_squared) {
  return Engine::FitToMaximum(0.005, 1, input, &sigma_squared, &estimates);
}

TEST(FitAtItsLimitTest, GivesTheMarginalLikelihoodAtItsEstimates) {
  const double beta[2] = {0.4, -0.6};
  const double lambda[2][2] = {{0.3, 0.5}, {0.2, 0.45}};
  struct Case {
    int num_event_types;
    std::vector<double> r;
    double sigma_squared;
  };
  const Case cases[] = {
      // One event type has no random effect, whatever sigma^2 is passed.
      {1, {0.0}, 0.7},
      {1, {1.0}, 0.0},
      {2, {0.0, 0.5}, 0.7},
      {2, {0.0, 0.0}, 0.0},
  };
  for (const Case& c : cases) {
    const std::vector<DependentCovariateInfo> input = Input(c.num_event_types, c.r);
    ASSERT_EQ(input.size(), static_cast<size_t>(c.num_event_types));
    std::vector<DependentCovariateEstimates> estimates(c.num_event_types);
    for (int k = 0; k < c.num_event_types; ++k) {
      ASSERT_EQ(input[k].distinct_times_.size(), 2u);
      estimates[k].beta_ = Eigen::VectorXd::Constant(1, beta[k]);
      estimates[k].lambda_ = Eigen::Vector2d(lambda[k][0], lambda[k][1]);
    }
    const double expected = ReferenceLogLikelihood(c.num_event_types, c.r, beta, lambda,
                                                   c.num_event_types == 1 ? 0.0 : c.sigma_squared);
    const regression::MaximumFit found = FitFromStart(input, estimates, c.sigma_squared);
    ASSERT_EQ(found.status, 5);
    const double log_likelihood = found.log_likelihood;
    EXPECT_NEAR(log_likelihood, expected, 1e-8 * std::fabs(expected))
        << c.num_event_types << " event types, sigma^2 " << c.sigma_squared;
  }
}

// (0, 1], (1, 2] and (0, 2]: no left end reaches time 2, so the jump there may be infinite, as the
// fit holds it where every interval beyond the largest left end has its event. The survival at 2
// is then 0: the likelihoods are 1 - S(1), S(1) and 1.
TEST(FitAtItsLimitTest, InfiniteJumpLeavesNoSurvivalBeyondIt) {
  const std::vector<Subject> subjects = {{{0.0, 0.0}, {1.0, 0.0}, {0.5, 0.0}},
                                         {{1.0, 0.0}, {2.0, 0.0}, {-0.3, 0.0}},
                                         {{0.0, 0.0}, {2.0, 0.0}, {1.2, 0.0}}};
  const double beta = 0.4;
  const double jump = 0.3;
  for (const double r : {0.0, 1.0}) {
    const std::vector<DependentCovariateInfo> input = Input(1, {r}, subjects);
    ASSERT_EQ(input.size(), 1u);
    ASSERT_EQ(input[0].distinct_times_.size(), 2u);
    DependentCovariateEstimates estimates;
    estimates.beta_ = Eigen::VectorXd::Constant(1, beta);
    estimates.lambda_ = Eigen::Vector2d(jump, kInf);
    const double expected = std::log(1.0 - Survival(r, jump * std::exp(beta * 0.5))) +
                            std::log(Survival(r, jump * std::exp(beta * -0.3)));
    const regression::MaximumFit found = FitFromStart(input, {estimates}, 0.0);
    ASSERT_EQ(found.status, 5) << r;
    const double log_likelihood = found.log_likelihood;
    EXPECT_NEAR(log_likelihood, expected, 1e-12) << r;
  }
}

// Estimates that do not fit the input, or at which some subject's likelihood is 0, give no
// log-likelihood.
TEST(FitAtItsLimitTest, NoLogLikelihoodWithoutEstimatesOfFiniteLikelihood) {
  const std::vector<DependentCovariateInfo> input = Input(1, {0.0});
  DependentCovariateEstimates good;
  good.beta_ = Eigen::VectorXd::Constant(1, 0.5);
  good.lambda_ = Eigen::Vector2d(0.3, 0.5);
  DependentCovariateEstimates short_lambda = good;
  short_lambda.lambda_ = Eigen::VectorXd::Constant(1, 0.3);
  DependentCovariateEstimates two_coefficients = good;
  two_coefficients.beta_ = Eigen::Vector2d(0.5, 0.5);
  // No jump at time 2: the second subject's interval (1, 2] has probability 0.
  DependentCovariateEstimates zero_jump = good;
  zero_jump.lambda_ = Eigen::Vector2d(0.3, 0.0);
  // An infinite jump at time 2: the third subject, right-censored at 2, has survival 0 there.
  DependentCovariateEstimates infinite_jump = good;
  infinite_jump.lambda_ = Eigen::Vector2d(0.3, kInf);
  // None: the fit starts from its own start and, at a limit of one iteration, has no estimates.
  const std::vector<std::vector<DependentCovariateEstimates>> bad = {
      {}, {short_lambda}, {two_coefficients}, {good, good}, {zero_jump}, {infinite_jump}};
  for (const std::vector<DependentCovariateEstimates>& estimates : bad) {
    testing::internal::CaptureStdout();
    const regression::MaximumFit found = FitFromStart(input, estimates, 0.0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::isnan(found.log_likelihood)) << found.log_likelihood;
  }
  std::vector<DependentCovariateEstimates> estimates = {good};
  testing::internal::CaptureStdout();
  EXPECT_EQ(Engine::FitToMaximum(0.005, 1, input, nullptr, &estimates).status, 1);
  testing::internal::GetCapturedStdout();
}

}  // namespace
