// Whole fits of the one-event-type engine: the EM driver, log-likelihood, profile likelihoods and
// covariance, checked against closed-form fits and data simulated with known truth.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Regression/icm_fit.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_internal.h"
#include "Regression/mple_for_interval_censored_data_test_support.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using regression::IcmFit;
using regression::MpleForIntervalCensoredData;
using std::vector;

typedef MpleForIntervalCensoredData Mple;

const double kInf = std::numeric_limits<double>::infinity();

using regression::mple_test::EngineSetUp;
using regression::mple_test::EventData;
using regression::mple_test::FitOnRoad;
using regression::mple_test::ScopedSwitch;

// Current-status data seen at t = 1: in group g (x = g), `events` subjects had the event by t = 1
// and `survivors` had not.
EventData CurrentStatus(int events0, int survivors0, int events1, int survivors1) {
  EventData d;
  const int counts[2][2] = {{events0, survivors0}, {events1, survivors1}};
  for (int g = 0; g < 2; ++g) {
    const VectorXd x = VectorXd::Constant(1, g);
    for (int k = 0; k < counts[g][0]; ++k) d.Add(0.0, 1.0, x);
    for (int k = 0; k < counts[g][1]; ++k) d.Add(1.0, kInf, x);
  }
  return d;
}

// Seeded simulation: X_1 ~ Bernoulli(0.5), X_2 ~ N(0, 1), survival exp(-G(t exp(beta . X))), seen
// at visits 0.25 apart up to 2 that each subject misses with probability 0.3; with
// continuous_visits, at visit times of its own (gaps of mean 0.3 up to 2.5), so that nearly every
// visit is a distinct time and the baseline has thousands of jumps and flat blocks.
EventData Simulate(double r, const VectorXd& beta, int n, uint64_t seed,
                   bool continuous_visits = false) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  EventData d;
  for (int i = 0; i < n; ++i) {
    VectorXd x(2);
    x << (uniform(engine) < 0.5 ? 1.0 : 0.0), normal(engine);
    const double y = -std::log(1.0 - uniform(engine));  // G(Lambda(T) e^(beta x)) = y
    const double cumulative = r == 0.0 ? y : std::expm1(r * y) / r;
    const double t = cumulative * std::exp(-beta.dot(x));
    double l = 0.0, u = kInf;
    // A visit at `when`: false once the event is seen.
    auto visit_at = [&](const double when) {
      if (when < t) {
        l = when;
        return true;
      }
      u = when;
      return false;
    };
    if (continuous_visits) {
      auto gap = [&]() { return -0.3 * std::log(1.0 - uniform(engine)); };
      for (double when = gap(); when < 2.5 && visit_at(std::round(when * 1e4) / 1e4);
           when += gap()) {
      }
    } else {
      for (int visit = 1; visit <= 8; ++visit) {
        if (uniform(engine) < 0.3) continue;
        if (!visit_at(0.25 * visit)) break;
      }
    }
    d.Add(l, u, x);
  }
  return d;
}

// -------------------------------------------------------------------------------------------------

// With one observation time the model is saturated: the fit reproduces each group's observed
// survival s_g, so beta = log[(s_1^-r - 1)/(s_0^-r - 1)] (log[log s_1 / log s_0] at r = 0) and the
// log-likelihood is the binomial one.
TEST(MpleFitTest, CurrentStatusFitHasClosedForm) {
  const int a0 = 120, b0 = 180, a1 = 210, b1 = 90;  // events, survivors per group
  const double s0 = 0.6, s1 = 0.3;
  const EventData d = CurrentStatus(a0, b0, a1, b1);
  const double binomial =
      a0 * std::log(1 - s0) + b0 * std::log(s0) + a1 * std::log(1 - s1) + b1 * std::log(s1);
  for (double r : {0.0, 0.5, 1.0, 2.0}) {
    SCOPED_TRACE(r);
    const double expected_beta =
        r == 0.0 ? std::log(std::log(s1) / std::log(s0))
                 : std::log((std::pow(s1, -r) - 1.0) / (std::pow(s0, -r) - 1.0));
    VectorXd beta, lambda;
    int itr = 0;
    double log_likelihood = 0.0;
    const int status = Mple::PerformEmAlgorithmForParameterEstimation(
        r, 1e-9, 1, 10000, d.times, d.lower, d.upper, d.flags, d.x, &itr, &log_likelihood, &beta,
        &lambda, nullptr);
    ASSERT_EQ(status, 0);
    EXPECT_GT(itr, 1);
    ASSERT_EQ(beta.size(), 1);
    ASSERT_EQ(lambda.size(), 1);
    EXPECT_NEAR(beta(0), expected_beta, 1e-4);
    const double expected_lambda = r == 0.0 ? -std::log(s0) : (std::pow(s0, -r) - 1.0) / r;
    EXPECT_NEAR(lambda(0), expected_lambda, 1e-5);
    EXPECT_NEAR(log_likelihood, binomial, 1e-6);
  }
}

// For r = 1 the model is logistic in the two groups, so the variance of beta is close to
// 1/a0 + 1/b0 + 1/a1 + 1/b1 in both covariance forms.
TEST(MpleFitTest, CurrentStatusStandardErrorIsLogOddsRatioOne) {
  const int a0 = 400, b0 = 600, a1 = 700, b1 = 300;
  const EventData d = CurrentStatus(a0, b0, a1, b1);
  const double expected = 1.0 / a0 + 1.0 / b0 + 1.0 / a1 + 1.0 / b1;
  for (bool second_differences : {true, false}) {
    SCOPED_TRACE(second_differences);
    ScopedSwitch form(&Mple::no_use_pos_def_variance_, second_differences);
    VectorXd beta, lambda;
    MatrixXd variance;
    int itr = 0;
    ASSERT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(1.0, 1e-9, 1, 10000, d.times, d.lower,
                                                             d.upper, d.flags, d.x, &itr, nullptr,
                                                             &beta, &lambda, &variance),
              0);
    ASSERT_EQ(variance.rows(), 1);
    ASSERT_EQ(variance.cols(), 1);
    EXPECT_NEAR(variance(0, 0), expected, 0.05 * expected);
  }
}

TEST(MpleFitTest, SimulatedDataRecoverTrueCoefficients) {
  const VectorXd truth = (VectorXd(2) << 0.5, -0.5).finished();
  for (double r : {0.0, 1.0}) {
    SCOPED_TRACE(r);
    const EventData d = Simulate(r, truth, 400, 20261214 + static_cast<uint64_t>(r));
    VectorXd beta, lambda;
    MatrixXd variance;
    int itr = 0;
    double log_likelihood = 0.0;
    ASSERT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(
                  r, 1e-4, 1, 2000, d.times, d.lower, d.upper, d.flags, d.x, &itr, &log_likelihood,
                  &beta, &lambda, &variance),
              0);
    EXPECT_LT(log_likelihood, 0.0);
    ASSERT_EQ(variance.rows(), 2);
    for (int k = 0; k < 2; ++k) {
      const double se = std::sqrt(variance(k, k));
      EXPECT_GT(se, 0.03);
      EXPECT_LT(se, 0.5);
      EXPECT_LT(std::fabs(beta(k) - truth(k)), 3.0 * se) << "coefficient " << k;
    }
    // The baseline cumulative hazard is Lambda(t) = t.
    double cumulative = 0.0;
    int m = 0;
    for (double t : d.times) {
      cumulative += lambda(m++);
      if (t == 1.0) {
        EXPECT_NEAR(cumulative, 1.0, 0.3);
      }
    }
  }
}

// A time-dependent covariate that keeps one value at every distinct time is a time-independent
// one: both layouts must give the same fit.
TEST(MpleFitTest, ConstantTimeDependentCovariateFitsLikeTimeIndependentOne) {
  const EventData indep = Simulate(1.0, (VectorXd(2) << 0.5, -0.5).finished(), 150, 99);
  EventData dep = indep;
  const int64_t M = static_cast<int64_t>(dep.times.size());
  for (size_t i = 0; i < dep.x.size(); ++i) {
    const double x2 = dep.x[i].first(1);
    dep.x[i] = {VectorXd::Constant(1, indep.x[i].first(0)), MatrixXd::Constant(1, M, x2)};
    dep.flags[i] = {true, false};
  }
  VectorXd beta[2], lambda[2];
  double log_likelihood[2];
  const EventData* sets[2] = {&indep, &dep};
  for (int k = 0; k < 2; ++k) {
    int itr = 0;
    ASSERT_EQ(
        Mple::PerformEmAlgorithmForParameterEstimation(
            1.0, 1e-6, 1, 2000, sets[k]->times, sets[k]->lower, sets[k]->upper, sets[k]->flags,
            sets[k]->x, &itr, &log_likelihood[k], &beta[k], &lambda[k], nullptr),
        0);
  }
  EXPECT_TRUE(beta[1].isApprox(beta[0], 1e-9)) << beta[0] << "\n" << beta[1];
  EXPECT_TRUE(lambda[1].isApprox(lambda[0], 1e-9));
  EXPECT_NEAR(log_likelihood[1], log_likelihood[0], 1e-8);
}

// -------------------------------------------------------------------------------------------------
// The Newton road (FitToMaximum, the program's): the maximum at the default threshold.

// A strong effect in current-status data: group survivals 0.95 and 0.01 give the closed form of
// CurrentStatusFitHasClosedForm, beta = 4.5 at r = 0 and 6.9 at r = 1. The E-M's steps fall below
// the default threshold far from it; the Newton road ends at it.
TEST(MpleNewtonRoadTest, StrongEffectReachesTheClosedFormAtTheDefaultThreshold) {
  const int a0 = 15, b0 = 285, a1 = 297, b1 = 3;
  const double s0 = 0.95, s1 = 0.01;
  const EventData d = CurrentStatus(a0, b0, a1, b1);
  const double binomial =
      a0 * std::log(1 - s0) + b0 * std::log(s0) + a1 * std::log(1 - s1) + b1 * std::log(s1);
  for (double r : {0.0, 1.0}) {
    SCOPED_TRACE(r);
    const double expected_beta =
        r == 0.0 ? std::log(std::log(s1) / std::log(s0))
                 : std::log((std::pow(s1, -r) - 1.0) / (std::pow(s0, -r) - 1.0));
    for (bool newton : {false, true}) {
      SCOPED_TRACE(newton);
      VectorXd beta, lambda;
      int itr = 0;
      double log_likelihood = 0.0;
      ASSERT_EQ(FitOnRoad(newton, r, 0.005, 1, 1000, d.times, d.lower, d.upper, d.flags, d.x, &itr,
                          &log_likelihood, &beta, &lambda, nullptr),
                0);
      if (newton) {
        EXPECT_NEAR(beta(0), expected_beta, 1e-3);
        EXPECT_NEAR(log_likelihood, binomial, 1e-6);
      } else {
        EXPECT_GT(std::fabs(beta(0) - expected_beta), 0.1);
      }
    }
  }
}

// On simulated data, the Newton road and the E-M run to a tight threshold end at the same
// maximum; at the default threshold the Newton road is within a small share of a standard error.
TEST(MpleNewtonRoadTest, MatchesTheEmRunToATightThreshold) {
  const VectorXd truth = (VectorXd(2) << 1.0, -1.0).finished();
  for (double r : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(r);
    const EventData d = Simulate(r, truth, 200, 20261216 + static_cast<uint64_t>(2 * r));
    struct Fit {
      VectorXd beta, lambda;
      double log_likelihood = 0.0;
    };
    auto fit = [&](const bool newton, const double threshold, Fit* result) {
      int itr = 0;
      ASSERT_EQ(FitOnRoad(newton, r, threshold, 1, 1000000, d.times, d.lower, d.upper, d.flags, d.x,
                          &itr, &result->log_likelihood, &result->beta, &result->lambda, nullptr),
                0);
    };
    Fit em, newton_tight, newton_default;
    fit(false, 1e-9, &em);
    fit(true, 1e-8, &newton_tight);
    fit(true, 0.005, &newton_default);
    EXPECT_NEAR(newton_tight.log_likelihood, em.log_likelihood, 1e-6);
    EXPECT_TRUE(newton_tight.beta.isApprox(em.beta, 1e-4)) << newton_tight.beta << "\n" << em.beta;
    EXPECT_NEAR(newton_default.log_likelihood, em.log_likelihood, 1e-3);
    // Standard errors here are about 0.1.
    EXPECT_LT((newton_default.beta - em.beta).cwiseAbs().maxCoeff(), 0.005);
    // The same cumulative hazard.
    double em_cumulative = 0.0, newton_cumulative = 0.0;
    for (int64_t m = 0; m < em.lambda.size(); ++m) {
      em_cumulative += em.lambda(m);
      newton_cumulative += newton_tight.lambda(m);
      EXPECT_NEAR(newton_cumulative, em_cumulative, 1e-3 * (1.0 + em_cumulative)) << m;
    }
  }
}

// The default fit lands on the maximum: the log-likelihood no lower than where the build at
// 4ed898c stopped (its coefficient step formed its sums from p x n products, its iterations took
// no jumps) and the coefficients within 1e-4 relative (a thousandth of their standard errors) of
// those of fits run to a threshold of 1e-8 (that build's stop lay 1.1e-4 relative from them
// at r = 1), with the block step's system formed whole as well as multiplied subject by subject.
TEST(MpleNewtonRoadTest, DefaultFitHoldsTheFullSolvesMaximum) {
  struct Case {
    double r;
    double log_likelihood;
    double beta[2];
  };
  const Case cases[] = {{0.0, -3053.8892562971728, {0.4455471132, -0.4959970865}},
                        {1.0, -3180.5335652693416, {0.5008852938, -0.5061062247}}};
  const VectorXd truth = (VectorXd(2) << 0.5, -0.5).finished();
  for (const bool assembled : {true, false}) {
    regression::IcmFitOptions road;
    road.assemble_blocks = assembled;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.r);
      SCOPED_TRACE(assembled);
      const EventData d = Simulate(c.r, truth, 2000, 60, true);
      VectorXd beta, lambda;
      int itr = 0;
      double log_likelihood = 0.0;
      ASSERT_EQ(FitOnRoad(true, c.r, 0.005, 1, 1000, d.times, d.lower, d.upper, d.flags, d.x, &itr,
                          &log_likelihood, &beta, &lambda, nullptr, road),
                0);
      // That stop lay up to 5e-7 below the maximum: the fit ends no lower, and within 1e-6 above.
      EXPECT_GE(log_likelihood, c.log_likelihood - 1e-9);
      EXPECT_LE(log_likelihood, c.log_likelihood + 1e-6);
      for (int k = 0; k < 2; ++k) EXPECT_NEAR(beta(k), c.beta[k], 1e-4 * std::abs(c.beta[k])) << k;
    }
  }
}

// A looser threshold stops the fit earlier and lower: the fits at the default threshold, at 1e-5
// and at 1e-8 come in that order of log-likelihood, each within its own threshold of the tightest
// (the fit stops where an iteration rises by less than a ten-thousandth of its threshold, and what
// is left of a climb that shrinks is no more than a few of its last rises).
TEST(MpleNewtonRoadTest, LooserThresholdsStopWithinThemOfTheTightestFit) {
  const VectorXd truth = (VectorXd(2) << 0.5, -0.5).finished();
  const double thresholds[] = {0.005, 1e-5, 1e-8};
  for (double r : {0.0, 1.0}) {
    SCOPED_TRACE(r);
    const EventData d = Simulate(r, truth, 2000, 60, true);
    double log_likelihood[3];
    for (int t = 0; t < 3; ++t) {
      VectorXd beta, lambda;
      int itr = 0;
      ASSERT_EQ(FitOnRoad(true, r, thresholds[t], 1, 100000, d.times, d.lower, d.upper, d.flags,
                          d.x, &itr, &log_likelihood[t], &beta, &lambda, nullptr),
                0);
    }
    for (int t = 0; t < 2; ++t) {
      SCOPED_TRACE(thresholds[t]);
      EXPECT_LE(log_likelihood[t], log_likelihood[t + 1]);
      EXPECT_LT(log_likelihood[2] - log_likelihood[t], thresholds[t]);
    }
  }
}

// Fifty thousand subjects: near the maximum the steps' rises lie far below the rounding of a sum
// of the subjects' log-likelihoods (some 1e-9 here), which had the fit halve its last steps to
// nothing and stop where it stood (a step of 1.7e-6 of the standard errors, the baseline held).
// Run to rises of 1e-13 it ends where the coefficients' Newton step, the baseline's scale moving
// with them, has all but vanished: below 1e-6 of their standard errors (the scale free), where its
// first-order gain falls below the least a step is tried for.
TEST(MpleNewtonRoadTest, LargeFitReachesTheMaximumBelowTheRoundingOfItsSum) {
  const EventData d = Simulate(0.0, (VectorXd(2) << 0.5, -0.5).finished(), 50000, 61, true);
  regression::CompactEventData data;
  ASSERT_TRUE(regression::BuildCompactEventData(d.times, d.lower, d.upper, d.flags, d.x, &data));
  IcmFit fit;
  ASSERT_TRUE(fit.Start(data, 0.0, VectorXd::Zero(2), VectorXd::Constant(data.M_, 1.0 / data.M_)));
  double rise = kInf;
  int iterations = 0;
  while (rise >= 1e-13 && iterations < 200) {
    ASSERT_TRUE(fit.Iterate(regression::kIcmWholeIteration, &rise));
    ++iterations;
  }
  EXPECT_LT(iterations, 200);
  const MatrixXd covariance = fit.LastScaleFreeInformation().inverse();
  for (int k = 0; k < 2; ++k) {
    EXPECT_LT(std::abs(fit.LastCoefficientStep()(k)), 1e-6 * std::sqrt(covariance(k, k))) << k;
  }
}

// Exact event times in whole units written as (t - 1, t], n subjects with X ~ Bernoulli(0.5),
// proportional-odds truth with beta = 0.5 and Lambda(t) = (t / 20)^4, and the intervals that end
// beyond the largest left end right-censored there, as the driver forces them. At large r the
// maximum's cumulative hazard reaches thousands at the last times, where its curvature lies many
// orders below that at the first times.
EventData SimulateExactTimes(int n, uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  vector<double> event(n), x(n);
  double largest_lower = 0.0;
  for (int i = 0; i < n; ++i) {
    x[i] = uniform(engine) < 0.5 ? 1.0 : 0.0;
    const double odds = (1.0 / (1.0 - uniform(engine)) - 1.0) * std::exp(-0.5 * x[i]);
    event[i] = std::max(1.0, std::ceil(20.0 * std::pow(odds, 0.25)));
    largest_lower = std::max(largest_lower, event[i] - 1.0);
  }
  EventData d;
  for (int i = 0; i < n; ++i) {
    d.Add(event[i] - 1.0, event[i] > largest_lower ? kInf : event[i], VectorXd::Constant(1, x[i]));
  }
  return d;
}

// On exact times the Newton road ends at the maximum at every r, the E-M run to a tight threshold
// the reference; at r = 2 and 5 its steps once shrank to nothing where the hazard is large.
TEST(MpleNewtonRoadTest, ExactTimesReachTheEmMaximumAtLargeR) {
  const EventData d = SimulateExactTimes(200, 20261216);
  for (double r : {0.0, 0.5, 1.0, 2.0, 5.0}) {
    SCOPED_TRACE(r);
    auto fit = [&](const bool newton, const double threshold, double* log_likelihood,
                   VectorXd* beta) {
      VectorXd lambda;
      int itr = 0;
      ASSERT_EQ(FitOnRoad(newton, r, threshold, 1, newton ? 1000 : 1000000, d.times, d.lower,
                          d.upper, d.flags, d.x, &itr, log_likelihood, beta, &lambda, nullptr),
                0);
    };
    double em = 0.0, newton = 0.0;
    VectorXd em_beta, newton_beta;
    fit(false, 1e-8, &em, &em_beta);
    fit(true, 0.005, &newton, &newton_beta);
    EXPECT_NEAR(newton, em, 1e-3);
    // Standard errors here are 0.15 to 0.5.
    EXPECT_NEAR(newton_beta(0), em_beta(0), 0.005);
  }
}

// -------------------------------------------------------------------------------------------------
// Status codes.

TEST(MpleDriverTest, IterationLimit) {
  const EventData d = CurrentStatus(10, 20, 20, 10);
  {
    // max_itr 1: no iteration, nothing written, nothing printed without logging.
    VectorXd beta, lambda;
    int itr = -3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(1.0, 1e-9, 1, 1, d.times, d.lower,
                                                             d.upper, d.flags, d.x, &itr, nullptr,
                                                             &beta, &lambda, nullptr),
              5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(itr, -3);
    EXPECT_EQ(beta.size(), 0);
  }
  {
    ScopedSwitch logging(&Mple::logging_on_, true);
    VectorXd beta, lambda;
    int itr = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(1.0, 1e-12, 1, 2, d.times, d.lower,
                                                             d.upper, d.flags, d.x, &itr, nullptr,
                                                             &beta, &lambda, nullptr),
              5);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Beginning E-M algorithm...\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("On iteration: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR in Performing EM Algorithm: E-M algorithm exceeded maximum number "
                       "of allowed iterations: 2\n"),
              std::string::npos)
        << out;
    // One M-step ran and its estimates are kept.
    EXPECT_EQ(beta.size(), 1);
    EXPECT_EQ(lambda.size(), 1);
  }
}

TEST(MpleDriverTest, BadInputStatuses) {
  const EventData d = CurrentStatus(10, 20, 20, 10);
  VectorXd beta, lambda;
  int itr = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(1.0, 1e-9, 1, 100, d.times, d.lower,
                                                           d.upper, d.flags, d.x, &itr, nullptr,
                                                           nullptr, &lambda, nullptr),
            1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in Performing EM Algorithm: Null input.\n");

  // A start beta of the wrong size fails in the first exp(beta . X).
  beta = VectorXd::Zero(3);
  lambda = VectorXd::Constant(1, 0.5);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(1.0, 1e-9, 1, 100, d.times, d.lower,
                                                           d.upper, d.flags, d.x, &itr, nullptr,
                                                           &beta, &lambda, nullptr),
            2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Failed in Computing exp(beta^T * X) of iteration 1\n");

  // A subject whose interval holds no distinct time has the same survival at both ends: the
  // E-step stops with status 3 instead of dividing by zero.
  EventData gap = d;
  gap.lower.push_back(1.0);
  gap.upper.push_back(1.5);
  gap.flags.push_back({true});
  gap.x.emplace_back(VectorXd::Constant(1, 1.0), MatrixXd());
  beta.resize(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(1.0, 1e-9, 1, 100, gap.times, gap.lower,
                                                           gap.upper, gap.flags, gap.x, &itr,
                                                           nullptr, &beta, &lambda, nullptr),
            3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ComputePosteriorMeans: the survival values at the two interval ends of "
            "subject 61 do not differ: exp(-G(S_L)) = 0.5, exp(-G(S_U)) = 0.5.\n"
            "ERROR: Failed in EStep of iteration 1\n");

  // A covariate that is 0 for everyone: singular information matrix, status 4.
  EventData zero = d;
  for (auto& x_i : zero.x) x_i.first(0) = 0.0;
  beta.resize(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(
                1.0, 1e-9, 1, 100, zero.times, zero.lower, zero.upper, zero.flags, zero.x, &itr,
                nullptr, &beta, &lambda, nullptr),
            4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: E-M algorithm failed on iteration 1 due to singular information matrix.\n"
            "ERROR: Failed in MStep of iteration 1\n");
}

TEST(MpleDriverTest, ProfileLimitGivesStatusSixAndSwitchIsRestored) {
  const EventData d = CurrentStatus(30, 40, 50, 20);
  EngineSetUp s;
  ASSERT_TRUE(s.Build(1.0, d));
  VectorXd beta = VectorXd::Constant(1, 0.3), lambda = VectorXd::Constant(1, 0.5);
  MatrixXd variance;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Mple::ComputeVariance(s.g, s.g_prime, 1.0, s.constant, 1e-6, 1, 1, s.points, d.times,
                                  d.lower, d.upper, d.flags, d.x, s.risk, beta, lambda, &variance),
            6);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ComputeProfileLikelihood: E-M algorithm exceeded maximum number of allowed "
            "iterations: 1\nERROR: Failed to compute Profile Likelihood at final beta.\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(Mple::ComputeVariance(s.g, s.g_prime, 1.0, s.constant, 1e-6, 0, 100, s.points, d.times,
                                  d.lower, d.upper, d.flags, d.x, s.risk, beta, lambda, &variance),
            6);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ComputeVariance: spacing must be positive, found 0.\n");

  // The final log-likelihood forces the sum form; the caller's setting comes back, also when the
  // covariance then fails.
  ScopedSwitch form(&Mple::no_use_pos_def_variance_, false);
  VectorXd b, l;
  int itr = 0;
  double log_likelihood = 0.0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(1.0, 1e-6, 0, 1000, d.times, d.lower,
                                                           d.upper, d.flags, d.x, &itr,
                                                           &log_likelihood, &b, &l, &variance),
            6);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(Mple::no_use_pos_def_variance_);
  EXPECT_LT(log_likelihood, 0.0);
}

TEST(MpleDriverTest, NegativeSecondDifferenceGivesStatusSeven) {
  // With X_2 = -2 X_1 the profile depends on beta_1 - 2 beta_2 only; its second differences over a
  // large step then form an indefinite matrix, whose inverse has negative diagonal entries.
  EventData d = Simulate(0.0, (VectorXd(2) << 0.5, -0.5).finished(), 60, 7);
  for (auto& x_i : d.x) x_i.first(1) = -2.0 * x_i.first(0);
  EngineSetUp s;
  ASSERT_TRUE(s.Build(0.0, d));
  ScopedSwitch form(&Mple::no_use_pos_def_variance_, true);
  const VectorXd beta = VectorXd::Zero(2);
  const VectorXd lambda = VectorXd::Constant(d.times.size(), 0.1);
  MatrixXd variance;
  testing::internal::CaptureStdout();
  const int status =
      Mple::ComputeVariance(s.g, s.g_prime, 0.0, s.constant, 1e-8, 4, 5000, s.points, d.times,
                            d.lower, d.upper, d.flags, d.x, s.risk, beta, lambda, &variance);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 7) << out << variance;
  EXPECT_EQ(out, "");
  ASSERT_EQ(variance.rows(), 2);
  EXPECT_LT(variance(0, 0), 0.0);
  EXPECT_LT(variance(1, 1), 0.0);
}

// -------------------------------------------------------------------------------------------------
// Covariance formulas.

// Second differences of a quadratic are exact, so the standard form returns its curvature's
// inverse: pl(b) = -(b - c)' A (b - c) / 2 has covariance A^-1.
TEST(MpleCovarianceTest, QuadraticProfileGivesExactVariance) {
  const MatrixXd A = (MatrixXd(2, 2) << 4.0, 1.0, 1.0, 2.0).finished();
  const VectorXd centre = (VectorXd(2) << 0.3, -0.2).finished();
  auto pl = [&](const VectorXd& b) {
    const VectorXd d = b - centre;
    return -0.5 * d.dot(A * d) + 7.0;
  };
  const int n = 100, spacing = 5;  // h = 0.5, h^2 = 0.25
  const double h = 0.5;
  const VectorXd beta = (VectorXd(2) << 0.1, 0.4).finished();
  VectorXd one(2);
  MatrixXd two = MatrixXd::Zero(2, 2);
  for (int i = 0; i < 2; ++i) {
    VectorXd b = beta;
    b(i) += h;
    one(i) = pl(b);
    for (int j = 0; j <= i; ++j) {
      VectorXd b2 = beta;
      b2(i) += h;
      b2(j) += h;
      two(i, j) = pl(b2);
    }
  }
  MatrixXd variance;
  ASSERT_TRUE(
      Mple::ComputeVarianceFromProfileLikelihoods(n, spacing, pl(beta), one, two, &variance));
  // A^-1 = [[2, -1], [-1, 4]] / 7.
  const MatrixXd expected = (MatrixXd(2, 2) << 2.0, -1.0, -1.0, 4.0).finished() / 7.0;
  EXPECT_TRUE(variance.isApprox(expected, 1e-12)) << variance;

  // A flat profile has no inverse.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Mple::ComputeVarianceFromProfileLikelihoods(n, spacing, 1.0, VectorXd::Ones(2),
                                                           MatrixXd::Ones(2, 2), &variance));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: variance_inverse is not invertible:\n0 0\n0 0\n");
}

// Per-subject contributions linear in beta have difference quotients equal to their slopes g_i,
// so the outer-product form returns (sum g_i g_i')^-1.
TEST(MpleCovarianceTest, LinearContributionsGiveOuterProductInverse) {
  const int n = 4, spacing = 2;  // h = 1
  const MatrixXd slopes = (MatrixXd(4, 2) << 1, 0, 0, 1, 1, 1, 1, -1).finished();
  const VectorXd none = (VectorXd(4) << -1.0, -2.0, -0.5, -3.0).finished();
  MatrixXd toggled(4, 2);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j) toggled(i, j) = none(i) + 1.0 * slopes(i, j);
  }
  MatrixXd variance;
  ASSERT_TRUE(
      Mple::ComputeAlternateVarianceFromProfileLikelihoods(n, spacing, none, toggled, &variance));
  // sum g g' = [[3, 0], [0, 3]].
  EXPECT_TRUE(variance.isApprox(MatrixXd::Identity(2, 2) / 3.0, 1e-12)) << variance;

  testing::internal::CaptureStdout();
  EXPECT_FALSE(
      Mple::ComputeAlternateVarianceFromProfileLikelihoods(3, spacing, none, toggled, &variance));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ComputeAltVarianceFromProfileLikelihoods: n: 3, pl_toggle_one_dim.rows(): "
            "4, pl_toggle_one_dim.cols(): 2, pl_toggle_none.size(): 4\n");
}

TEST(MpleCovarianceTest, ProgressLinesCountTheProfileLikelihoods) {
  const EventData d = CurrentStatus(30, 40, 50, 20);
  EngineSetUp s;
  ASSERT_TRUE(s.Build(0.0, d));
  ScopedSwitch logging(&Mple::logging_on_, true);
  ScopedSwitch form(&Mple::no_use_pos_def_variance_, true);
  double pl = 0.0;
  VectorXd one;
  MatrixXd two;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(Mple::ComputeProfileLikelihoods(
      s.g, s.g_prime, 0.0, s.constant, 1e-6, 1, 1000, s.points, d.times, d.lower, d.upper, d.flags,
      d.x, s.risk, VectorXd::Constant(1, 0.2), VectorXd::Constant(1, 0.5), &pl, &one, &two));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Finished 1 of 2 computations for Covariance Matrix.\n"), std::string::npos);
  EXPECT_NE(out.find("Finished 2 of 2 computations for Covariance Matrix.\n"), std::string::npos);
  EXPECT_NE(out.find("PL converged in: "), std::string::npos);
  // The entry above the diagonal stays 0 and the rest are log-likelihoods.
  EXPECT_EQ(one.size(), 1);
  EXPECT_LT(pl, 0.0);
  EXPECT_LT(two(0, 0), 0.0);
}

// A profile likelihood whose lambda-only EM has the two kinds of modes of the real one: the first
// jump settles at 1 + beta in one update, the second creeps from 2 toward 1 by 1% of the distance
// per update whatever beta is (like the jumps that the data hardly fix). Subject i contributes
// s_i beta - q_i beta^2 / 2 + u_i lambda_1 + t_i lambda_2. With threshold 0.005 the run at the
// final beta = 0 stops after one update and the moved ones after two, so their differences carry
// one update of creep, which has nothing to do with beta. Taken after as many updates, the creep
// cancels and the covariance is that of s_i beta - q_i beta^2 / 2 + u_i (1 + beta).
TEST(MpleCovarianceTest, ProfileLikelihoodsShareOneDepth) {
  const int n = 100, spacing = 5;  // h = 0.5
  const double h = 0.5;
  VectorXd s(n), q(n), u(n), t(n);
  for (int i = 0; i < n; ++i) {
    s(i) = ((i % 7) - 3) / 3.0;
    q(i) = 1.0 + 0.5 * (i % 3);
    u(i) = ((i % 5) - 2) / 4.0;
    t(i) = 10.0 + (i % 4);
  }
  const VectorXd final_lambda = (VectorXd(2) << 1.0, 2.0).finished();
  for (const bool second_differences : {true, false}) {
    SCOPED_TRACE(second_differences ? "second differences" : "outer products");
    regression::engine_helpers::EngineOptions options;
    options.no_use_pos_def_variance_ = second_differences;
    auto profile = [&](const VectorXd& beta, regression::engine_helpers::ProfileDepth* depth,
                       double* total, VectorXd* per_subject) {
      auto update = [&](int, const VectorXd& lambda, VectorXd* next) {
        *next = (VectorXd(2) << 1.0 + beta(0), 1.0 + 0.99 * (lambda(1) - 1.0)).finished();
        return true;
      };
      auto finish = [&](const VectorXd& lambda) {
        const VectorXd values =
            s * beta(0) - q * (beta(0) * beta(0) / 2.0) + u * lambda(0) + t * lambda(1);
        if (second_differences) {
          *total = values.sum();
        } else {
          *per_subject = values;
        }
        return true;
      };
      return regression::mple_internal::IterateProfileJumps(false, 0.005, 1000, final_lambda,
                                                            update, finish, depth);
    };
    double pl = 0.0;
    VectorXd one;
    MatrixXd two;
    ASSERT_TRUE(regression::mple_internal::ProfileLikelihoodsAroundBeta(
        options, regression::engine_helpers::ProfilesAtOneDepth(options.logging_on_), profile, n,
        spacing, VectorXd::Zero(1), &pl, &one, &two));
    MatrixXd variance;
    ASSERT_EQ(regression::mple_internal::VarianceFromProfileLikelihoods(
                  second_differences, n, spacing, pl, one, two, &variance),
              0);
    // Second differences of the quadratic: the curvature sum q_i. Outer products: the slopes
    // g_i = (P_i(h) - P_i(0)) / h = s_i + u_i - q_i h / 2.
    const double expected =
        second_differences ? 1.0 / q.sum() : 1.0 / (s + u - q * (h / 2.0)).squaredNorm();
    ASSERT_EQ(variance.rows(), 1);
    EXPECT_NEAR(variance(0, 0), expected, 1e-12 * expected);
  }
}

// A profile fit on the Newton road whose iterations rise the log-likelihood by scripted amounts (0
// once the script ends).
struct ScriptedProfileFit {
  vector<double> rises;
  int iterations = 0;
  double least_tried_rise = 0.0;
  void SetLeastTriedRise(const double rise) { least_tried_rise = rise; }
  bool Iterate(const regression::IcmIterationOptions& wishes, double* rise) {
    EXPECT_TRUE(wishes.baseline_only);
    *rise = iterations < static_cast<int>(rises.size()) ? rises[iterations] : 0.0;
    ++iterations;
    return true;
  }
  double LogLikelihood() const { return -10.0; }
  bool PerSubjectLogLikelihood(VectorXd*) { return false; }
};

// A Newton profile stops once its last rise, or what its shrinking rises leave after it, is below
// its stop; never on the first rise alone (it has no rate), nor where the rises grow. A fit
// stopped tighter than that stop holds its profiles as tight.
TEST(MpleCovarianceTest, NewtonProfileStopsWhereItsRisesLeaveLessThanItsStop) {
  const double stop = regression::mple_internal::kNewtonProfileRise;
  // The default threshold stops the fit at a larger rise than its profiles.
  const double plain = 0.005;
  ASSERT_EQ(regression::mple_internal::NewtonProfileStop(plain), stop);
  struct Case {
    const char* name;
    double threshold;
    vector<double> rises;  // in units of `stop`
    int iterations;
  };
  vector<double> halving;
  for (double rise = 1e7; rise >= 0.5; rise *= 0.5) halving.push_back(rise);
  const Case cases[] = {
      {"at its maximum", plain, {0.0}, 1},
      {"fast: what is left after the second is far below", plain, {5e7, 100.0}, 2},
      {"a small first rise has no rate", plain, {1e4, 1e3, 1e2, 10.0, 1.0, 0.1}, 5},
      {"rises that grow first", plain, {1e4, 1e5, 1e2}, 3},
      // Halving rises leave as much as the last: the stop of the last rise alone.
      {"halving", plain, halving, static_cast<int>(halving.size())},
      // At 1e-9 the fit stops at rises of 1e-13: its profiles go on where the plain ones end.
      {"a tight fit", 1e-9, {1e7, 1e3, 0.1, 1e-5, 1e-9}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProfileFit fit;
    for (const double rise : c.rises) fit.rises.push_back(rise * stop);
    double log_likelihood = 0.0;
    ASSERT_TRUE(regression::mple_internal::NewtonProfileLikelihood(
        false, true, c.threshold, 1000, &fit, &log_likelihood, nullptr, nullptr));
    EXPECT_EQ(fit.iterations, c.iterations);
    EXPECT_EQ(log_likelihood, -10.0);
    // No step whose gain the stop could not see is tried.
    EXPECT_EQ(fit.least_tried_rise, regression::mple_internal::NewtonProfileStop(c.threshold));
  }
}

// A slow profile likelihood prints a line before any iteration that starts 10 s or more after the
// line before (or after it began), with its last rise; none without logging, where no clock is
// read.
TEST(MpleCovarianceTest, SlowNewtonProfileLikelihoodsPrintProgressLines) {
  const double stop = regression::mple_internal::kNewtonProfileRise;
  for (const bool logging_on : {true, false}) {
    SCOPED_TRACE(logging_on);
    ScriptedProfileFit fit;
    // Shrinking by a half: what is left after each rise is as much as the rise, so the profile
    // runs until a rise is below the stop (iteration 6, started at 130 s).
    for (const double rise : {16.0, 8.0, 4.0, 2.0, 1.0, 0.5}) fit.rises.push_back(rise * stop);
    // Read at the start and before iterations 2 to 6.
    const vector<double> readings = {100.0, 106.0, 112.0, 118.0, 121.0, 130.0};
    size_t reads = 0;
    const auto clock = [&]() { return readings.at(reads++); };
    double log_likelihood = 0.0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(regression::mple_internal::NewtonProfileLikelihood(
        logging_on, true, 0.005, 1000, &fit, &log_likelihood, nullptr, nullptr, clock));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fit.iterations, 6);
    if (!logging_on) {
      EXPECT_EQ(out, "");
      EXPECT_EQ(reads, 0u);
      continue;
    }
    EXPECT_EQ(reads, readings.size());
    // Iteration 3 starts 12 s after the start, iteration 6 12 s after that line; 2, 4 and 5 within
    // 10 s of the line before.
    EXPECT_NE(out.find("On profile likelihood iteration: 3. Last rise: 8e-07 (will terminate when "
                       "< 1e-07). Elapsed: 12.00 s.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("On profile likelihood iteration: 6. Last rise: 1e-07 (will terminate when "
                       "< 1e-07). Elapsed: 30.00 s.\n"),
              std::string::npos)
        << out;
    for (const char* quiet : {"iteration: 2.", "iteration: 4.", "iteration: 5."}) {
      EXPECT_EQ(out.find(quiet), std::string::npos) << out;
    }
  }
}

// -------------------------------------------------------------------------------------------------
// Convergence tests, data loading, debugging reader.

TEST(MpleDriverTest, ConvergenceIsStrictAndUsesCumulativeJumps) {
  // Moving 0.05 from the second jump to the first changes only the first cumulative value:
  // 0.1 -> 0.15, relative change 0.5; beta moves by 0.005 (absolute below 0.01).
  const VectorXd old_beta = VectorXd::Zero(1), new_beta = VectorXd::Constant(1, 0.005);
  const VectorXd old_lambda = (VectorXd(3) << 0.1, 0.2, 0.3).finished();
  const VectorXd new_lambda = (VectorXd(3) << 0.15, 0.15, 0.3).finished();
  double d = 0.0;
  EXPECT_FALSE(Mple::EmAlgorithmHasConverged(0.1, old_beta, new_beta, old_lambda, new_lambda, &d));
  EXPECT_NEAR(d, 0.505, 1e-12);
  EXPECT_FALSE(Mple::EmAlgorithmHasConverged(d, old_beta, new_beta, old_lambda, new_lambda, &d));
  EXPECT_TRUE(Mple::EmAlgorithmHasConverged(std::nextafter(d, 1.0), old_beta, new_beta, old_lambda,
                                            new_lambda, nullptr));
  EXPECT_FALSE(Mple::ProfileEmAlgorithmHasConverged(0.49, old_lambda, new_lambda));
  EXPECT_TRUE(Mple::ProfileEmAlgorithmHasConverged(0.51, old_lambda, new_lambda));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Mple::EmAlgorithmHasConverged(1.0, old_beta, VectorXd::Zero(2), old_lambda,
                                             new_lambda, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in EmAlgorithmHasConverged: Mismatching dimensions: old_beta (1) vs. "
            "new_beta (2).\n");
}

file_reader_utils::SubjectInfo Subject(double l, double u) {
  file_reader_utils::SubjectInfo subject;
  file_reader_utils::EventTimeAndCause outcome;
  outcome.censoring_type_ = file_reader_utils::CENSORING_INTERVAL;
  outcome.lower_time_ = l;
  outcome.upper_time_ = u;
  subject.times_.push_back(outcome);
  subject.linear_terms_values_.emplace_back(VectorXd::Constant(1, l), MatrixXd::Constant(1, 5, u));
  subject.is_time_indep_.push_back({true, false});
  return subject;
}

TEST(MpleDriverTest, InitializeDataForcesLateSubjectsToRightCensoring) {
  file_reader_utils::TimeDepIntervalCensoredData data;
  data.distinct_times_.push_back({1.0, 2.0, 3.0, 4.0, 8.0});
  data.subject_info_ = {Subject(1.0, 2.0), Subject(3.0, 8.0), Subject(4.0, kInf)};
  Mple engine;
  {
    ScopedSwitch force(&Mple::force_one_right_censored_, true);
    ASSERT_TRUE(engine.InitializeData(data));
  }
  EXPECT_EQ(engine.distinct_times_, (std::set<double>{1.0, 2.0, 3.0, 4.0}));
  EXPECT_EQ(engine.lower_time_bounds_, (vector<double>{1.0, 3.0, 4.0}));
  ASSERT_EQ(engine.upper_time_bounds_.size(), 3u);
  EXPECT_EQ(engine.upper_time_bounds_[0], 2.0);
  EXPECT_EQ(engine.upper_time_bounds_[1], kInf);
  EXPECT_EQ(engine.upper_time_bounds_[2], kInf);
  for (const auto& x_i : engine.x_) EXPECT_EQ(x_i.second.cols(), 4);

  // Without the switch the data set's times and bounds are kept as they are.
  ASSERT_TRUE(engine.InitializeData(data));
  EXPECT_EQ(engine.distinct_times_.size(), 5u);
  EXPECT_EQ(engine.upper_time_bounds_[1], 8.0);
  EXPECT_EQ(engine.x_[1].second.cols(), 5);

  data.subject_info_[1].times_.clear();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(engine.InitializeData(data));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in Performing EM Algorithm: Expected a single dependent covariate for subject, "
            "but found 0 sets of distinct times, 1 sets of covariate values, and 1 sets of other "
            "event information.\n");
}

TEST(MpleDriverTest, InitializeDataForcingKeepsOnlyRealTimesThatLeadTheDataSets) {
  ScopedSwitch force(&Mple::force_one_right_censored_, true);
  file_reader_utils::TimeDepIntervalCensoredData data;
  // The last subject has no outcome recorded: its bounds are the default -1.
  data.subject_info_ = {Subject(1.0, 2.0), Subject(3.0, 8.0), Subject(4.0, kInf),
                        file_reader_utils::SubjectInfo()};
  data.subject_info_.back().times_.emplace_back();
  data.subject_info_.back().linear_terms_values_.emplace_back(VectorXd::Zero(1),
                                                              MatrixXd::Zero(1, 5));
  data.subject_info_.back().is_time_indep_.push_back({true, false});
  data.distinct_times_.push_back({1.0, 2.0, 3.0, 4.0, 8.0});
  Mple engine;
  ASSERT_TRUE(engine.InitializeData(data));
  EXPECT_EQ(engine.distinct_times_, (std::set<double>{1.0, 2.0, 3.0, 4.0}));

  // Kept {1, 2, 3, 4} sit at columns 1, 2, 4 and 5 of {1, 2, 2.5, 3, 4, 8}: cutting the last
  // column would pair time 3 with the values of 2.5.
  data.subject_info_.pop_back();
  data.distinct_times_[0] = {1.0, 2.0, 2.5, 3.0, 4.0, 8.0};
  for (auto& subject : data.subject_info_) {
    subject.linear_terms_values_[0].second = MatrixXd::Zero(1, 6);
  }
  testing::internal::CaptureStdout();
  EXPECT_FALSE(engine.InitializeData(data));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in Performing EM Algorithm: the 4 distinct times kept are not the leading "
            "times of the data set's 6 distinct times.\n");
}

TEST(MpleDriverTest, InstanceFormFitsLikeTheStaticForm) {
  const EventData d = CurrentStatus(120, 180, 210, 90);
  file_reader_utils::TimeDepIntervalCensoredData data;
  data.distinct_times_.push_back(d.times);
  for (size_t i = 0; i < d.x.size(); ++i) {
    file_reader_utils::SubjectInfo subject;
    file_reader_utils::EventTimeAndCause outcome;
    outcome.lower_time_ = d.lower[i];
    outcome.upper_time_ = d.upper[i];
    subject.times_.push_back(outcome);
    subject.linear_terms_values_.push_back(d.x[i]);
    subject.is_time_indep_.push_back(d.flags[i]);
    data.subject_info_.push_back(subject);
  }
  Mple engine;
  ASSERT_TRUE(engine.InitializeData(data));
  engine.r_ = 1.0;
  engine.num_gaussian_laguerre_points_ = 40;
  engine.spacing_ = 1;
  const int saved_max_itr = Mple::max_itr_;
  const double saved_threshold = Mple::convergence_threshold_;
  Mple::max_itr_ = 10000;
  Mple::convergence_threshold_ = 1e-9;
  VectorXd beta, lambda;
  int itr = 0;
  double log_likelihood = 0.0;
  const int status = engine.PerformEmAlgorithmForParameterEstimation(&itr, &log_likelihood, &beta,
                                                                     &lambda, nullptr);
  Mple::max_itr_ = saved_max_itr;
  Mple::convergence_threshold_ = saved_threshold;
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(beta(0), std::log((1.0 / 0.3 - 1.0) / (1.0 / 0.6 - 1.0)), 1e-5);

  // Empty instance data: status 1 without a message.
  Mple empty;
  MatrixXd variance;
  EXPECT_EQ(empty.ComputeVariance(beta, lambda, &variance), 1);
  EXPECT_EQ(empty.PerformEmAlgorithmForParameterEstimation(&itr, nullptr, &beta, &lambda, nullptr),
            1);
}

TEST(MpleDriverTest, StoredLambdaReader) {
  char dir_template[] = "/tmp/mple_lambda_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  char old_dir[4096];
  ASSERT_NE(getcwd(old_dir, sizeof(old_dir)), nullptr);
  ASSERT_EQ(chdir(dir), 0);

  VectorXd beta, lambda;
  testing::internal::CaptureStdout();
  regression::KZWGetFinalBetaLambda(&beta, &lambda);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Couldn't open lambda file.\n");
  ASSERT_EQ(beta.size(), 5);
  EXPECT_EQ(beta(0), -0.225523801201534);
  EXPECT_EQ(beta(4), 0.3360799253175714);

  ASSERT_EQ(mkdir("OutputFiles", 0700), 0);
  const char* path = "OutputFiles/mple_for_interval_censored_data_lambda.txt";
  {
    std::ofstream file(path);
    file << "0.5\r\n1/4\nabc\n7\n";
  }
  testing::internal::CaptureStdout();
  regression::KZWGetFinalBetaLambda(&beta, &lambda);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Unable to parse 'abc' as a numeric value.\n");
  ASSERT_EQ(lambda.size(), 519);
  EXPECT_EQ(lambda(0), 0.5);
  EXPECT_EQ(lambda(1), 0.25);
  EXPECT_EQ(lambda(2), 0.0);  // never read: set, not left undefined
  EXPECT_EQ(lambda(518), 0.0);

  // A longer file fills the 519 entries and stops.
  {
    std::ofstream file(path);
    for (int k = 0; k < 600; ++k) file << k + 1 << "\n";
  }
  regression::KZWGetFinalBetaLambda(&beta, &lambda);
  EXPECT_EQ(lambda(518), 519.0);

  std::remove(path);
  rmdir("OutputFiles");
  ASSERT_EQ(chdir(old_dir), 0);
  rmdir(dir);
}

}  // namespace
