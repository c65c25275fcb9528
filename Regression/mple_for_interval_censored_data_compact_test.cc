// The compact road of the one-event-type engine against the dense step functions, which form the
// n x M weight matrix and serve as the reference: E-step, one iteration, whole fits, profile
// likelihoods, covariance and the failure statuses with their messages.
#include "Regression/mple_for_interval_censored_data_compact.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "GenericUtils/output_guard.h"
#include "Regression/compact_sums.h"
#include "Regression/icm_fit.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_internal.h"
#include "Regression/mple_for_interval_censored_data_test_support.h"

namespace regression {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::set;
using std::string;
using std::vector;

typedef MpleForIntervalCensoredData Mple;

const double kInf = std::numeric_limits<double>::infinity();

using mple_test::EngineSetUp;
using mple_test::EventData;
using mple_test::FitOnRoad;
using mple_test::ScopedSwitch;

// Seeded subjects with X_1 ~ Bernoulli(0.5), X_2, X_3 ~ N(0, 1) and survival
// exp(-G(t exp(beta . X))), beta = (0.5, -0.5, 0.3). Visits every `gap` up to 2, each missed with
// probability 0.3, give ties when gap is coarse and nearly distinct times when it is fine; about
// one subject in five is seen from time 0 (left-censored) and some never have the event
// (right-censored). With time_dependent, every seventh subject has X_3 time-dependent: its value
// drifts with the distinct time (flags true, true, false).
EventData Simulate(double r, int n, double gap, uint64_t seed, bool time_dependent = true) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  EventData d;
  vector<VectorXd> covariates;
  for (int i = 0; i < n; ++i) {
    VectorXd x(3);
    x << (uniform(engine) < 0.5 ? 1.0 : 0.0), normal(engine), normal(engine);
    const double y = -std::log(1.0 - uniform(engine));
    const double cumulative = r == 0.0 ? y : std::expm1(r * y) / r;
    const double t = cumulative * std::exp(-(0.5 * x(0) - 0.5 * x(1) + 0.3 * x(2)));
    double l = 0.0, u = kInf;
    const int num_visits = static_cast<int>(2.0 / gap);
    for (int visit = 1; visit <= num_visits; ++visit) {
      if (uniform(engine) < 0.3) continue;
      const double when = std::round(visit * gap * 1e4) / 1e4;
      if (when < t) {
        l = when;
      } else {
        u = when;
        break;
      }
    }
    d.lower.push_back(l);
    d.upper.push_back(u);
    if (l > 0.0) d.times.insert(l);
    if (u != kInf) d.times.insert(u);
    covariates.push_back(x);
  }
  const int64_t M = static_cast<int64_t>(d.times.size());
  for (int i = 0; i < n; ++i) {
    if (time_dependent && i % 7 == 3) {
      MatrixXd rows(1, M);
      for (int64_t m = 0; m < M; ++m) rows(0, m) = covariates[i](2) + 0.4 * m / M;
      d.x.emplace_back(covariates[i].head(2), rows);
      d.flags.push_back({true, true, false});
    } else {
      d.x.emplace_back(covariates[i], MatrixXd());
      d.flags.push_back({true, true, true});
    }
  }
  return d;
}

// Entry by entry within `relative` of the reference; an entry of 0 must be 0.
void ExpectRelativelyClose(const VectorXd& actual, const VectorXd& expected, double relative,
                           const string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (Eigen::Index k = 0; k < expected.size(); ++k) {
    EXPECT_LE(std::fabs(actual(k) - expected(k)), relative * std::fabs(expected(k)))
        << what << " entry " << k << ": " << actual(k) << " vs " << expected(k);
  }
}

void ExpectRelativelyClose(const MatrixXd& actual, const MatrixXd& expected, double relative,
                           const string& what) {
  ASSERT_EQ(actual.rows(), expected.rows()) << what;
  ASSERT_EQ(actual.cols(), expected.cols()) << what;
  ExpectRelativelyClose(VectorXd(actual.reshaped()), VectorXd(expected.reshaped()), relative, what);
}

// Random jumps and coefficients near those of the data.
void RandomIterate(const EventData& d, uint64_t seed, VectorXd* beta, VectorXd* lambda) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> uniform(0.5, 1.5);
  *beta = (VectorXd(3) << 0.4 * uniform(engine), -0.6 * uniform(engine), 0.2 * uniform(engine))
              .finished();
  lambda->resize(static_cast<int64_t>(d.times.size()));
  for (Eigen::Index m = 0; m < lambda->size(); ++m) {
    (*lambda)(m) = 2.0 / lambda->size() * uniform(engine);
  }
}

struct EStepCase {
  double r;
  double gap;
  uint64_t seed;
};
const EStepCase kEStepCases[] = {
    {0.0, 0.25, 11},  {0.5, 0.25, 12},  {1.0, 0.25, 13},  {2.0, 0.25, 14},
    {0.0, 0.013, 15}, {0.5, 0.013, 16}, {1.0, 0.013, 17}, {2.0, 0.013, 18},
};

// -------------------------------------------------------------------------------------------------
// Steps.

TEST(CompactEStepTest, PosteriorMeansAndFactoredWeightsAreTheDenseOnes) {
  for (const EStepCase& c : kEStepCases) {
    SCOPED_TRACE(testing::Message() << "r = " << c.r << ", gap = " << c.gap);
    const EventData d = Simulate(c.r, 120, c.gap, c.seed);
    EngineSetUp s;
    ASSERT_TRUE(s.Build(c.r, d));
    VectorXd beta, lambda;
    RandomIterate(d, c.seed, &beta, &lambda);

    vector<VectorXd> exp_beta_x;
    ASSERT_TRUE(Mple::ComputeExpBetaX(beta, d.flags, d.x, &exp_beta_x));
    MatrixXd dense_weights;
    VectorXd dense_means;
    ASSERT_TRUE(Mple::DoEStep(s.g, s.g_prime, d.times, d.lower, d.upper, beta, lambda, exp_beta_x,
                              c.r, s.constant, s.points, &dense_weights, &dense_means));

    CompactUnivariateModel model;
    ASSERT_TRUE(BuildCompactUnivariateModel(c.r, s.constant, s.points, s.g, s.g_prime, d.times,
                                            d.lower, d.upper, d.flags, d.x, &model));
    CompactEmWorkspace w;
    ASSERT_TRUE(ComputeCompactExpBetaX(model.data_, beta, &w.exp_beta_x_));
    ASSERT_TRUE(CompactEStep(model, lambda, &w));
    ExpectRelativelyClose(w.posterior_means_, dense_means, 1e-12, "posterior means");
    MatrixXd weights;
    ExpandCompactWeights(model.data_, lambda, w.exp_beta_x_, w.weight_factor_, &weights);
    ExpectRelativelyClose(weights, dense_weights, 1e-12, "weights");
    // The data hold every kind of interval the factors must cover.
    int left = 0, right = 0, time_dep = 0;
    for (size_t i = 0; i < d.lower.size(); ++i) {
      left += d.lower[i] == 0.0;
      right += d.upper[i] == kInf;
      time_dep += d.x[i].second.rows() > 0;
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    EXPECT_GT(time_dep, 0);
  }
}

// The dense road's iteration from (beta, lambda): E-step, M-step (as iteration 2), and the jumps
// of a profile likelihood at beta.
struct DenseIteration {
  MatrixXd weights;
  VectorXd means, beta, lambda, profile_lambda;
};
void RunDenseIteration(const EventData& d, const EngineSetUp& s, double r, const VectorXd& beta,
                       const VectorXd& lambda, DenseIteration* out) {
  vector<VectorXd> exp_beta_x;
  ASSERT_TRUE(Mple::ComputeExpBetaX(beta, d.flags, d.x, &exp_beta_x));
  ASSERT_TRUE(Mple::DoEStep(s.g, s.g_prime, d.times, d.lower, d.upper, beta, lambda, exp_beta_x, r,
                            s.constant, s.points, &out->weights, &out->means));
  ASSERT_TRUE(Mple::DoMStep(2, beta, out->means, out->weights, exp_beta_x, d.flags, d.x, s.xxt,
                            s.risk, &out->beta, &out->lambda));
  vector<double> s0;
  ASSERT_TRUE(Mple::ComputeS0(beta, out->means, d.flags, d.x, s.risk, &s0));
  ASSERT_TRUE(Mple::ComputeNewLambda(out->weights, s0, s.risk, &out->profile_lambda));
}

// One iteration of each road from the same iterate: E-step, M-step, and the jumps of a profile
// likelihood at the iterate's coefficients.
TEST(CompactEStepTest, OneIterationIsTheDenseIteration) {
  for (const EStepCase& c : kEStepCases) {
    SCOPED_TRACE(testing::Message() << "r = " << c.r << ", gap = " << c.gap);
    const EventData d = Simulate(c.r, 150, c.gap, c.seed + 100);
    EngineSetUp s;
    ASSERT_TRUE(s.Build(c.r, d));
    VectorXd beta, lambda;
    RandomIterate(d, c.seed + 100, &beta, &lambda);

    DenseIteration dense;
    ASSERT_NO_FATAL_FAILURE(RunDenseIteration(d, s, c.r, beta, lambda, &dense));

    CompactUnivariateModel model;
    ASSERT_TRUE(BuildCompactUnivariateModel(c.r, s.constant, s.points, s.g, s.g_prime, d.times,
                                            d.lower, d.upper, d.flags, d.x, &model));
    CompactEmWorkspace w;
    VectorXd new_beta, new_lambda, profile_lambda;
    ASSERT_TRUE(ComputeCompactExpBetaX(model.data_, beta, &w.exp_beta_x_));
    ASSERT_TRUE(CompactEStep(model, lambda, &w));
    ASSERT_TRUE(CompactMStep(2, model.data_, beta, lambda, w.exp_beta_x_, w.posterior_means_,
                             w.weight_factor_, &w.m_step_, &new_beta, &new_lambda));
    ASSERT_TRUE(CompactNewLambda(model.data_, lambda, w.exp_beta_x_, w.posterior_means_,
                                 w.weight_factor_, &w.m_step_, &profile_lambda));
    ExpectRelativelyClose(new_beta, dense.beta, 1e-10, "beta");
    ExpectRelativelyClose(new_lambda, dense.lambda, 1e-10, "lambda");
    ExpectRelativelyClose(profile_lambda, dense.profile_lambda, 1e-10, "profile lambda");
  }
}

// Without subjects with time-dependent covariates the E-step for G(s) = s runs a pass of its own;
// each thing it can collect (nothing, the sums of the jumps, the sums of the whole M-step) is
// checked against the dense steps, at r = 0 and at an r that takes the general pass.
TEST(CompactEStepTest, TimeIndependentSubjectsGiveTheDenseIteration) {
  for (const EStepCase& c : kEStepCases) {
    if (c.r != 0.0 && c.r != 1.0) continue;
    SCOPED_TRACE(testing::Message() << "r = " << c.r << ", gap = " << c.gap);
    const EventData d = Simulate(c.r, 150, c.gap, c.seed + 200, false);
    EngineSetUp s;
    ASSERT_TRUE(s.Build(c.r, d));
    VectorXd beta, lambda;
    RandomIterate(d, c.seed + 200, &beta, &lambda);

    DenseIteration dense;
    ASSERT_NO_FATAL_FAILURE(RunDenseIteration(d, s, c.r, beta, lambda, &dense));

    CompactUnivariateModel model;
    ASSERT_TRUE(BuildCompactUnivariateModel(c.r, s.constant, s.points, s.g, s.g_prime, d.times,
                                            d.lower, d.upper, d.flags, d.x, &model));
    ASSERT_TRUE(model.data_.time_dep_subject_.empty());
    CompactEmWorkspace w;
    ASSERT_TRUE(ComputeCompactExpBetaX(model.data_, beta, &w.exp_beta_x_));

    ASSERT_TRUE(CompactEStep(model, lambda, CompactEStepSums::kNone, &w));
    ExpectRelativelyClose(w.posterior_means_, dense.means, 1e-12, "posterior means");
    MatrixXd weights;
    ExpandCompactWeights(model.data_, lambda, w.exp_beta_x_, w.weight_factor_, &weights);
    ExpectRelativelyClose(weights, dense.weights, 1e-12, "weights");

    VectorXd new_beta, new_lambda, profile_lambda;
    ASSERT_TRUE(CompactEStep(model, lambda, CompactEStepSums::kMStep, &w));
    ASSERT_TRUE(w.m_step_.MStepFromSums(2, model.data_, beta, lambda, w.exp_beta_x_,
                                        w.posterior_means_, &new_beta, &new_lambda));
    ExpectRelativelyClose(new_beta, dense.beta, 1e-10, "beta");
    ExpectRelativelyClose(new_lambda, dense.lambda, 1e-10, "lambda");

    ASSERT_TRUE(CompactEStep(model, lambda, CompactEStepSums::kNewLambda, &w));
    ASSERT_TRUE(w.m_step_.NewLambdaFromSums(model.data_, lambda, w.exp_beta_x_, w.posterior_means_,
                                            &profile_lambda));
    ExpectRelativelyClose(profile_lambda, dense.profile_lambda, 1e-10, "profile lambda");
  }
}

// For G(s) = s the E-step takes the posterior mean as 1 without forming exp(-S) where a bound on
// S says the exps would give exactly 1. Checked against the exps themselves at the bound's edges
// (the underflow end of S_L, a right-censored or underflowing S_U, the smallest gap) and at random
// points near them.
TEST(CompactEStepTest, IdentityShortcutHoldsOnlyWhereTheExpsGiveOne) {
  // The posterior mean from the exps, as the E-step forms it for G(s) = s, G' = 1.
  auto from_exps = [](double S_L, double S_U, double* v) {
    const bool open = S_U == kInf;
    const double e_l = S_L == 0.0 ? 1.0 : std::exp(-S_L);
    const double e_u = open ? 0.0 : std::exp(-S_U);
    return mple_internal::PosteriorMeanValue(e_l, e_u, 1.0, open ? 0.0 : 1.0, v);
  };
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double S_L, S_U;
    bool shortcut;
  };
  const Case cases[] = {
      {0.0, kInf, true},
      {-0.0, 0x1p-19, true},
      {0.5, 0.5 + 0x1p-19, true},
      {300.0, 300.0 + 0x1p-19, true},
      {700.0, 700.0 + 0x1p-19, true},
      {700.0, 708.0, true},
      {700.0, 740.0, true},  // exp(-S_U) subnormal
      {700.0, 800.0, true},  // exp(-S_U) 0
      {700.0, 1e300, true},
      {700.0, kInf, true},
      {std::nextafter(700.0, 800.0), kInf, false},
      {750.0, kInf, false},
      {0.5, 0.5 + 0x1p-21, false},
      {0.5, 0.5, false},
      {0.5, 0.25, false},
      {-0x1p-1074, 1.0, false},
      {-1.0, 1.0, false},
      {kNaN, 1.0, false},
      {1.0, kNaN, false},
      {kInf, kInf, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "S_L = " << c.S_L << ", S_U = " << c.S_U);
    EXPECT_EQ(mple_internal::IdentityPosteriorMeanIsOne(c.S_L, c.S_U), c.shortcut);
    double v = 0.0;
    if (c.shortcut) {
      ASSERT_TRUE(from_exps(c.S_L, c.S_U, &v));
      EXPECT_EQ(v, 1.0);
    }
  }
  std::mt19937_64 engine(2027);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int k = 0; k < 200000; ++k) {
    // S_L anywhere in [0, 700] or at its top; gaps from the smallest allowed one to 1000.
    const double S_L =
        k % 4 == 0 ? 700.0 * (1.0 - 1e-9 * uniform(engine)) : 700.0 * uniform(engine);
    const double gap =
        k % 2 == 0 ? 1e-6 * (1.0 + 1e-6 * uniform(engine)) : 1e-6 * std::pow(1e9, uniform(engine));
    const double S_U = S_L + gap;
    if (!mple_internal::IdentityPosteriorMeanIsOne(S_L, S_U)) continue;
    double v = 0.0;
    ASSERT_TRUE(from_exps(S_L, S_U, &v)) << S_L << " " << S_U;
    ASSERT_EQ(v, 1.0) << S_L << " " << S_U;
  }
}

// A subject whose relative hazard is e^-60 has S_L and S_U near 1e-27: both survival values round
// to 1, yet its interval has mass. Under G(s) = s its posterior mean is 1 all the same, and its
// weight factor 1 / (1 - e^-(S_U - S_L)) about 1 / (S_U - S_L).
TEST(CompactEStepTest, FarOutRelativeHazardKeepsItsPosteriorMean) {
  EventData d;
  const VectorXd zero = VectorXd::Zero(1);
  d.Add(0.0, 1.0, zero);
  d.Add(1.0, 2.0, zero);
  d.Add(1.0, 2.0, VectorXd::Constant(1, 60.0));
  d.Add(2.0, std::numeric_limits<double>::infinity(), zero);
  EngineSetUp s;
  ASSERT_TRUE(s.Build(0.0, d));
  CompactUnivariateModel model;
  ASSERT_TRUE(BuildCompactUnivariateModel(0.0, s.constant, s.points, s.g, s.g_prime, d.times,
                                          d.lower, d.upper, d.flags, d.x, &model));
  CompactEmWorkspace w;
  ASSERT_TRUE(ComputeCompactExpBetaX(model.data_, VectorXd::Constant(1, -1.0), &w.exp_beta_x_));
  const VectorXd lambda = VectorXd::Constant(2, 0.5);
  ASSERT_TRUE(CompactEStep(model, lambda, &w));
  EXPECT_EQ(w.posterior_means_(2), 1.0);
  const double mass = 0.5 * std::exp(-60.0);
  EXPECT_NEAR(w.weight_factor_(2) * mass, 1.0, 1e-12);
}

// The weight factor of r = 0, 1 / (1 - e^-D), against the same in long double through expm1l:
// the series below D = 2 at both ends of its range and next to where it hands over, tiny gaps
// where 1 / D overflows, gaps where e^-D no longer counts, and gaps spread over all of these.
TEST(CompactEStepTest, IdentityWeightFactorIsOneOverOneMinusExp) {
  auto reference = [](double D) {
    return static_cast<double>(-1.0L / std::expm1l(-(long double)D));
  };
  const double kTolerance = 4.5e-16;
  const double gaps[] = {0x1p-1074, 1e-310,
                         0x1p-1022, 1e-300,
                         1e-20,     1e-9,
                         1e-3,      0.1,
                         0.5,       1.0,
                         1.5,       std::nextafter(2.0, 0.0),
                         2.0,       std::nextafter(2.0, 3.0),
                         5.0,       36.0,
                         40.0,      1e3,
                         1e300,     kInf};
  for (const double D : gaps) {
    const double expected = reference(D);
    const double actual = mple_internal::IdentityWeightFactor(D);
    if (std::isinf(expected)) {
      EXPECT_TRUE(std::isinf(actual) && actual > 0.0) << D;
    } else {
      EXPECT_LE(std::fabs(actual - expected), kTolerance * expected) << D << ": " << actual;
    }
  }
  std::mt19937_64 engine(2028);
  std::uniform_real_distribution<double> exponent(-12.0, 2.0);
  for (int k = 0; k < 200000; ++k) {
    const double D = std::pow(10.0, exponent(engine));
    const double expected = reference(D);
    ASSERT_LE(std::fabs(mple_internal::IdentityWeightFactor(D) - expected), kTolerance * expected)
        << D;
  }
}

// The shortcut belongs to the built-in G of r = 0 only: with another G or G' at r = 0 the compact
// E-step still gives the dense posterior means, which are then not 1.
TEST(CompactEStepTest, OtherTransformationsAtRZeroKeepTheirPosteriorMeans) {
  struct Case {
    const char* g;
    const char* g_prime;
    double mean;  // of a subject with a finite interval
  };
  const Case cases[] = {{"2*x", "2", 2.0}, {"x", "1.5", 1.5}};
  const EventData d = Simulate(0.0, 120, 0.25, 31);
  EngineSetUp s;
  ASSERT_TRUE(s.Build(0.0, d));
  VectorXd beta, lambda;
  RandomIterate(d, 31, &beta, &lambda);
  vector<VectorXd> exp_beta_x;
  ASSERT_TRUE(Mple::ComputeExpBetaX(beta, d.flags, d.x, &exp_beta_x));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "G = " << c.g << ", G' = " << c.g_prime);
    math_utils::Expression g, g_prime;
    ASSERT_TRUE(math_utils::ParseExpression(c.g, &g));
    ASSERT_TRUE(math_utils::ParseExpression(c.g_prime, &g_prime));
    MatrixXd dense_weights;
    VectorXd dense_means;
    ASSERT_TRUE(Mple::DoEStep(g, g_prime, d.times, d.lower, d.upper, beta, lambda, exp_beta_x, 0.0,
                              s.constant, s.points, &dense_weights, &dense_means));
    CompactUnivariateModel model;
    ASSERT_TRUE(BuildCompactUnivariateModel(0.0, s.constant, s.points, g, g_prime, d.times, d.lower,
                                            d.upper, d.flags, d.x, &model));
    CompactEmWorkspace w;
    ASSERT_TRUE(ComputeCompactExpBetaX(model.data_, beta, &w.exp_beta_x_));
    ASSERT_TRUE(CompactEStep(model, lambda, &w));
    ExpectRelativelyClose(w.posterior_means_, dense_means, 1e-12, "posterior means");
    for (size_t i = 0; i < d.upper.size(); ++i) {
      if (d.upper[i] != kInf) {
        EXPECT_NEAR(w.posterior_means_(i), c.mean, 1e-12) << i;
      }
    }
  }
}

// -------------------------------------------------------------------------------------------------
// Whole fits and likelihoods.

// The fourteen-argument driver runs on the compact layout; the twenty-argument one on the dense
// set-up. Both must take the same iterations to the same estimates and log-likelihood, within
// `relative`. With time_dep, the compact road takes the time-dependent values from it (the
// program's form) rather than from the matrices of d.x.
void ExpectFitIsTheDenseFit(const double r, const double threshold, const EventData& d,
                            const double relative,
                            const vector<file_reader_utils::TimeDepValues>* time_dep = nullptr) {
  EngineSetUp s;
  ASSERT_TRUE(s.Build(r, d));
  VectorXd dense_beta, dense_lambda, beta, lambda;
  int dense_itr = 0, itr = 0;
  double dense_log_likelihood = 0.0, log_likelihood = 0.0;
  ASSERT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(
                r, threshold, s.constant, 5, 5000, s.points, s.g, s.g_prime, d.times, d.lower,
                d.upper, d.flags, d.x, s.xxt, s.risk, &dense_itr, &dense_log_likelihood,
                &dense_beta, &dense_lambda, nullptr),
            0);
  if (time_dep == nullptr) {
    ASSERT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(
                  r, threshold, 5, 5000, d.times, d.lower, d.upper, d.flags, d.x, &itr,
                  &log_likelihood, &beta, &lambda, nullptr),
              0);
  } else {
    ASSERT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(
                  r, threshold, 5, 5000, d.times, d.lower, d.upper, d.flags, d.x, *time_dep, &itr,
                  &log_likelihood, &beta, &lambda, nullptr),
              0);
  }
  EXPECT_GT(itr, 10);
  EXPECT_EQ(itr, dense_itr);
  ExpectRelativelyClose(beta, dense_beta, relative, "beta");
  ExpectRelativelyClose(lambda, dense_lambda, relative, "lambda");
  EXPECT_NEAR(log_likelihood, dense_log_likelihood, relative * std::fabs(dense_log_likelihood));
}

TEST(CompactFitTest, WholeFitIsTheDenseFit) {
  struct Case {
    double r;
    double gap;
    double threshold;
  };
  const Case cases[] = {
      {0.0, 0.013, 1e-6}, {0.5, 0.25, 1e-6}, {1.0, 0.013, 1e-5}, {2.0, 0.1, 1e-5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r = " << c.r);
    const EventData d = Simulate(c.r, 200, c.gap, 2026 + static_cast<uint64_t>(10 * c.r));
    ExpectFitIsTheDenseFit(c.r, c.threshold, d, 1e-8);
  }
}

// X_3 of every third subject made a switch, 0 before and 1 from a distinct time on, as a
// covariate that changes at a subject's own event is: in turn from the distinct time equal to the
// subject's interval end (or its left end when right-censored), from the first distinct time,
// never, and from a random one. Few pieces per subject, where the drift above has one per distinct
// time.
void MakeSwitchCovariates(const uint64_t seed, EventData* d) {
  std::mt19937_64 engine(seed);
  const vector<double> times(d->times.begin(), d->times.end());
  const int64_t M = static_cast<int64_t>(times.size());
  std::uniform_int_distribution<int64_t> any_time(0, M - 1);
  for (size_t i = 0; i < d->x.size(); ++i) {
    if (i % 3 != 1) continue;
    const double end = d->upper[i] == kInf ? d->lower[i] : d->upper[i];
    int64_t from = std::lower_bound(times.begin(), times.end(), end) - times.begin();
    if (i % 4 == 1) from = 0;
    if (i % 4 == 2) from = M;
    if (i % 4 == 3) from = any_time(engine);
    MatrixXd rows(1, M);
    for (int64_t m = 0; m < M; ++m) rows(0, m) = m >= from ? 1.0 : 0.0;
    const VectorXd values =
        d->x[i].first.size() == 3 ? VectorXd(d->x[i].first.head(2)) : d->x[i].first;
    d->x[i] = std::make_pair(values, rows);
    d->flags[i] = {true, true, false};
  }
}

// With covariates that switch, each subject has a few pieces: the whole fit must still be the
// dense one, iteration for iteration.
TEST(CompactFitTest, SwitchingCovariateFitIsTheDenseFit) {
  for (const double r : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(testing::Message() << "r = " << r);
    EventData d = Simulate(r, 150, 0.05, 77 + static_cast<uint64_t>(10 * r));
    MakeSwitchCovariates(5 + static_cast<uint64_t>(10 * r), &d);
    ExpectFitIsTheDenseFit(r, 1e-6, d, 1e-10);
  }
}

// X_3 of every third subject made a covariate seen at rows of its own and interpolated linearly
// between them: held as steps and segments for the compact road, at every distinct time for the
// dense one. The rows fall between distinct times, on them, around a single distinct time (a
// segment one time long), and one subject in nine has a single row (a step alone); every other
// such term is standardized. The other subjects' time-dependent values are the steps of their
// matrices.
vector<file_reader_utils::TimeDepValues> MakeLinearCovariates(const uint64_t seed, EventData* d) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> where(-0.2, 2.2);
  std::normal_distribution<double> normal(0.0, 1.0);
  const auto times = std::make_shared<const vector<double>>(d->times.begin(), d->times.end());
  vector<file_reader_utils::TimeDepValues> time_dep(d->x.size());
  for (size_t i = 0; i < d->x.size(); ++i) {
    // The others keep their matrices' values (drifting ones among them), as steps.
    time_dep[i] = file_reader_utils::TimeDepValues::FromColumns(d->x[i].second);
    if (i % 3 != 1) continue;
    set<double> row_set;
    const int num_rows = i % 9 == 1 ? 1 : 2 + static_cast<int>(i % 4);
    while (static_cast<int>(row_set.size()) < num_rows) {
      // Some rows on distinct times, some around one alone.
      const size_t m = static_cast<size_t>(engine() % times->size());
      switch (engine() % 3) {
        case 0:
          row_set.insert(where(engine));
          break;
        case 1:
          row_set.insert((*times)[m]);
          break;
        default:
          if (m > 0 && m + 1 < times->size()) {
            row_set.insert(0.5 * ((*times)[m - 1] + (*times)[m]));
            row_set.insert(0.5 * ((*times)[m] + (*times)[m + 1]));
          }
      }
    }
    const vector<double> row_times(row_set.begin(), row_set.end());
    vector<double> row_values;
    for (size_t j = 0; j < row_times.size(); ++j) row_values.push_back(normal(engine));
    time_dep[i] = mple_test::LinearCovariate(times, row_times, row_values, i % 2 == 0, 0.3, 1.7);
    const VectorXd values =
        d->x[i].first.size() == 3 ? VectorXd(d->x[i].first.head(2)) : d->x[i].first;
    d->x[i] = std::make_pair(values, time_dep[i].ToColumns());
    d->flags[i] = {true, true, false};
  }
  return time_dep;
}

// With a covariate interpolated linearly between rows, held as segments, the whole fit (and its
// log-likelihood, whose profile iterations collect the segments' S0 with the weights) must be the
// dense one, iteration for iteration.
TEST(CompactFitTest, LinearCovariateFitIsTheDenseFit) {
  for (const double r : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(testing::Message() << "r = " << r);
    EventData d = Simulate(r, 150, 0.05, 91 + static_cast<uint64_t>(10 * r));
    const vector<file_reader_utils::TimeDepValues> time_dep =
        MakeLinearCovariates(7 + static_cast<uint64_t>(10 * r), &d);
    int64_t segments = 0;
    for (const file_reader_utils::TimeDepValues& values : time_dep) {
      for (int64_t k = 0; k < values.NumPieces(); ++k) segments += values.IsSegment(k) ? 1 : 0;
    }
    EXPECT_GT(segments, 50);
    ExpectFitIsTheDenseFit(r, 1e-6, d, 1e-10, &time_dep);
  }
}

// Both forms of the profile log-likelihood at coefficients away from the estimates, where the
// jumps take several iterations to settle.
TEST(CompactFitTest, ProfileLikelihoodIsTheDenseOne) {
  for (double r : {0.0, 1.0}) {
    SCOPED_TRACE(r);
    const EventData d = Simulate(r, 150, 0.013, 77);
    EngineSetUp s;
    ASSERT_TRUE(s.Build(r, d));
    VectorXd beta, lambda;
    RandomIterate(d, 78, &beta, &lambda);
    CompactUnivariateModel model;
    ASSERT_TRUE(BuildCompactUnivariateModel(r, s.constant, s.points, s.g, s.g_prime, d.times,
                                            d.lower, d.upper, d.flags, d.x, &model));
    CompactEmWorkspace w;
    for (bool sum_form : {true, false}) {
      ScopedSwitch form(&Mple::no_use_pos_def_variance_, sum_form);
      double dense_total = 0.0, total = 0.0;
      VectorXd dense_per_subject = VectorXd::Zero(150), per_subject = VectorXd::Zero(150);
      ASSERT_TRUE(Mple::ComputeProfileLikelihood(
          s.g, s.g_prime, r, s.constant, 1e-7, 1000, s.points, d.times, d.lower, d.upper, d.flags,
          d.x, s.risk, beta, lambda, &dense_total, &dense_per_subject));
      engine_helpers::EngineOptions options;
      options.no_use_pos_def_variance_ = sum_form;
      ASSERT_TRUE(ComputeCompactProfileLikelihood(model, options, 1e-7, 1000, beta, lambda, &w,
                                                  &total, &per_subject));
      if (sum_form) {
        EXPECT_LT(total, 0.0);
        EXPECT_NEAR(total, dense_total, 1e-10 * std::fabs(dense_total));
      } else {
        ExpectRelativelyClose(per_subject, dense_per_subject, 1e-9, "per subject");
      }
    }
  }
}

// The covariance overload without risk-set flags against the dense one, in both forms.
TEST(CompactFitTest, CovarianceIsTheDenseCovariance) {
  for (double r : {0.0, 0.5}) {
    const EventData d = Simulate(r, 80, 0.05, 99 + static_cast<uint64_t>(r));
    EngineSetUp s;
    ASSERT_TRUE(s.Build(r, d));
    VectorXd beta, lambda;
    int itr = 0;
    ASSERT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(r, 1e-8, 5, 5000, d.times, d.lower,
                                                             d.upper, d.flags, d.x, &itr, nullptr,
                                                             &beta, &lambda, nullptr),
              0);
    for (bool second_differences : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "r = " << r << ", second differences " << second_differences);
      ScopedSwitch form(&Mple::no_use_pos_def_variance_, second_differences);
      MatrixXd dense_variance, variance;
      const int dense_status = Mple::ComputeVariance(s.g, s.g_prime, r, s.constant, 1e-8, 5, 5000,
                                                     s.points, d.times, d.lower, d.upper, d.flags,
                                                     d.x, s.risk, beta, lambda, &dense_variance);
      const int status =
          Mple::ComputeVariance(s.g, s.g_prime, r, s.constant, 1e-8, 5, 5000, s.points, d.times,
                                d.lower, d.upper, d.flags, d.x, beta, lambda, &variance);
      EXPECT_EQ(status, dense_status);
      ASSERT_EQ(variance.rows(), 3);
      ExpectRelativelyClose(variance, dense_variance, 1e-7, "covariance");
      EXPECT_GT(variance.diagonal().minCoeff(), 0.0);
    }
  }
}

// The covariance from a covariate held as segments against the dense covariance.
TEST(CompactFitTest, LinearCovariateCovarianceIsTheDenseCovariance) {
  for (double r : {0.0, 1.0}) {
    SCOPED_TRACE(testing::Message() << "r = " << r);
    EventData d = Simulate(r, 80, 0.05, 61 + static_cast<uint64_t>(r));
    const vector<file_reader_utils::TimeDepValues> time_dep =
        MakeLinearCovariates(3 + static_cast<uint64_t>(r), &d);
    EngineSetUp s;
    ASSERT_TRUE(s.Build(r, d));
    VectorXd beta, lambda;
    int itr = 0;
    ASSERT_EQ(Mple::PerformEmAlgorithmForParameterEstimation(r, 1e-8, 5, 5000, d.times, d.lower,
                                                             d.upper, d.flags, d.x, &itr, nullptr,
                                                             &beta, &lambda, nullptr),
              0);
    MatrixXd dense_variance, variance;
    const int dense_status = Mple::ComputeVariance(s.g, s.g_prime, r, s.constant, 1e-8, 5, 5000,
                                                   s.points, d.times, d.lower, d.upper, d.flags,
                                                   d.x, s.risk, beta, lambda, &dense_variance);
    const int status =
        Mple::ComputeVariance(s.g, s.g_prime, r, s.constant, 1e-8, 5, 5000, s.points, d.times,
                              d.lower, d.upper, d.flags, d.x, time_dep, beta, lambda, &variance);
    EXPECT_EQ(status, dense_status);
    ASSERT_EQ(variance.rows(), 3);
    ExpectRelativelyClose(variance, dense_variance, 1e-7, "covariance");
  }
}

// -------------------------------------------------------------------------------------------------
// Failures: the compact road ends with the dense road's status and prints the same lines.

// The dense road of the fourteen-argument driver: the whole dense set-up, then the EM proper.
int DenseFit(double r, int max_itr, const EventData& d, double* log_likelihood, VectorXd* beta,
             VectorXd* lambda, MatrixXd* variance) {
  EngineSetUp s;
  if (!s.Build(r, d)) return 1;
  int itr = 0;
  return Mple::PerformEmAlgorithmForParameterEstimation(
      r, 1e-6, s.constant, 5, max_itr, s.points, s.g, s.g_prime, d.times, d.lower, d.upper, d.flags,
      d.x, s.xxt, s.risk, &itr, log_likelihood, beta, lambda, variance);
}

struct FailureCase {
  const char* name;
  double r;
  int max_itr;
  // Changes the data set and the start values; both start values empty means a cold start.
  std::function<void(EventData*, VectorXd*, VectorXd*)> change;
  int status;
  // A piece of the expected output, so that a case that fails elsewhere is seen.
  const char* expected;
};

TEST(CompactFailureTest, StatusesAndMessagesAreTheDenseOnes) {
  const EventData base = Simulate(0.0, 60, 0.25, 5);
  const int64_t M = static_cast<int64_t>(base.times.size());
  const FailureCase cases[] = {
      {"no distinct time inside an interval", 1.0, 100,
       [](EventData* d, VectorXd*, VectorXd*) {
         const double first = *d->times.begin();
         d->lower.push_back(first + 1e-6);
         d->upper.push_back(first + 2e-6);
         d->flags.push_back(d->flags[0]);
         d->x.push_back(d->x[0]);
       },
       3, "do not differ"},
      {"start beta of the wrong size", 0.0, 100,
       [M](EventData*, VectorXd* beta, VectorXd* lambda) {
         *beta = VectorXd::Zero(2);
         *lambda = VectorXd::Constant(M, 0.1);
       },
       2, "ERROR: Failed in Computing exp(beta^T * X) of iteration 1"},
      {"start lambda of the wrong size", 0.5, 100,
       [M](EventData*, VectorXd* beta, VectorXd* lambda) {
         *beta = VectorXd::Zero(3);
         *lambda = VectorXd::Constant(M + 1, 0.1);
       },
       3, "ERROR in DoEStep: Mismatching dimensions on inputs"},
      // The largest double as the last jump: lambda_M exp(beta . X_i) overflows for a subject
      // with beta . X_i > 0 whose interval holds the last time, while S_L stays finite for all
      // (no lower bound reaches the last time).
      {"a weight that overflows", 0.0, 100,
       [M](EventData* d, VectorXd* beta, VectorXd* lambda) {
         const double last = *d->times.rbegin();
         const double before = *std::next(d->times.rbegin());
         for (double& l : d->lower) l = std::min(l, before);
         *beta = VectorXd::Ones(3);
         *lambda = VectorXd::Constant(M, 0.1);
         (*lambda)(M - 1) = std::numeric_limits<double>::max();
         EXPECT_GT(last, before);
       },
       3, "Non-finite weight."},
      {"a covariate that is zero for everyone", 2.0, 100,
       [](EventData* d, VectorXd*, VectorXd*) {
         for (auto& x_i : d->x) x_i.first(1) = 0.0;
       },
       4, "due to singular information matrix."},
      // Coefficients far beyond any the data can have: exp(beta . X) overflows, and the fit ends
      // as one whose coefficients ran off, with the start values as its estimates; the program's
      // driver says so, and the failed step's own line is not printed before it.
      {"coefficients that have run off", 0.0, 100,
       [M](EventData*, VectorXd* beta, VectorXd* lambda) {
         *beta = VectorXd::Constant(3, 400.0);
         *lambda = VectorXd::Constant(M, 0.1);
       },
       kEmCoefficientsRunOff, ""},
      {"iteration limit", 0.0, 3, [](EventData*, VectorXd*, VectorXd*) {}, 5, ""},
      {"flags that do not match the covariates", 0.0, 100,
       [](EventData* d, VectorXd*, VectorXd*) { d->flags[4].push_back(true); }, 1,
       "ERROR: Number of indep vars found (4) does not equal p (3)"},
      {"no subjects", 0.0, 100,
       [](EventData* d, VectorXd*, VectorXd*) {
         d->lower.clear();
         d->upper.clear();
       },
       1, "ERROR in ComputeRiStarIndicator: Mismatching dimensions on inputs"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    EventData d = base;
    VectorXd start_beta, start_lambda;
    c.change(&d, &start_beta, &start_lambda);
    ScopedSwitch logging(&Mple::logging_on_, false);

    VectorXd dense_beta = start_beta, dense_lambda = start_lambda;
    double dense_log_likelihood = 0.0;
    testing::internal::CaptureStdout();
    const int dense_status =
        DenseFit(c.r, c.max_itr, d, &dense_log_likelihood, &dense_beta, &dense_lambda, nullptr);
    const string dense_out = testing::internal::GetCapturedStdout();

    VectorXd beta = start_beta, lambda = start_lambda;
    double log_likelihood = 0.0;
    int itr = 0;
    testing::internal::CaptureStdout();
    const int status = Mple::PerformEmAlgorithmForParameterEstimation(
        c.r, 1e-6, 5, c.max_itr, d.times, d.lower, d.upper, d.flags, d.x, &itr, &log_likelihood,
        &beta, &lambda, nullptr);
    const string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(dense_status, c.status) << dense_out;
    EXPECT_EQ(status, c.status) << out;
    EXPECT_EQ(out, dense_out);
    EXPECT_NE(out.find(c.expected), string::npos) << out;
    if (c.status == kEmCoefficientsRunOff) {
      EXPECT_EQ(beta, start_beta);
      EXPECT_EQ(dense_beta, start_beta);
    }
  }
}

TEST(CompactFailureTest, CovarianceStatusesAndMessagesAreTheDenseOnes) {
  const EventData base = Simulate(1.0, 50, 0.25, 8);
  EventData zero = base;
  for (auto& x_i : zero.x) x_i.first(1) = 0.0;
  const VectorXd beta = (VectorXd(3) << 0.5, -0.5, 0.3).finished();
  const VectorXd lambda = VectorXd::Constant(static_cast<int64_t>(base.times.size()), 0.1);
  struct Case {
    const char* name;
    const EventData* data;
    int spacing;
    int max_itr;
    VectorXd beta;
    bool null_output;
    int status;
    const char* expected;
  };
  const Case cases[] = {
      {"null output", &base, 5, 100, beta, true, 1, "ERROR in ComputeVariance: Null Input."},
      {"spacing zero", &base, 0, 100, beta, false, 6, "spacing must be positive"},
      {"profile iteration limit", &base, 5, 1, beta, false, 6, "allowed iterations: 1"},
      {"coefficients of the wrong size", &base, 5, 100, VectorXd::Zero(2), false, 6,
       "ERROR: Failed in Computing exp(beta^T * X) for beta:"},
      // The profile does not move with the coefficient of a covariate that is 0 for everyone.
      {"a covariate that is zero for everyone", &zero, 5, 100, beta, false, 6,
       "ERROR: variance_inverse is not invertible:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EventData& d = *c.data;
    EngineSetUp s;
    ASSERT_TRUE(s.Build(1.0, d));
    MatrixXd dense_variance, variance;
    testing::internal::CaptureStdout();
    const int dense_status = Mple::ComputeVariance(
        s.g, s.g_prime, 1.0, s.constant, 1e-6, c.spacing, c.max_itr, s.points, d.times, d.lower,
        d.upper, d.flags, d.x, s.risk, c.beta, lambda, c.null_output ? nullptr : &dense_variance);
    const string dense_out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    const int status = Mple::ComputeVariance(
        s.g, s.g_prime, 1.0, s.constant, 1e-6, c.spacing, c.max_itr, s.points, d.times, d.lower,
        d.upper, d.flags, d.x, c.beta, lambda, c.null_output ? nullptr : &variance);
    const string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dense_status, c.status) << dense_out;
    EXPECT_EQ(status, c.status) << out;
    EXPECT_EQ(out, dense_out);
    EXPECT_NE(out.find(c.expected), string::npos) << out;
  }
}

// The Newton road with covariates that change over time ends at the maximum the E-M reaches at a
// tight threshold: every seventh subject's X_3 a step at each distinct time, or X_3 interpolated
// linearly between rows (segments).
TEST(CompactNewtonRoadTest, TimeDependentCovariatesReachTheEmMaximum) {
  for (const bool segments : {false, true}) {
    for (double r : {0.0, 1.0}) {
      SCOPED_TRACE(testing::Message() << "segments " << segments << ", r = " << r);
      EventData d = Simulate(r, 150, segments ? 0.05 : 0.1, 541 + static_cast<uint64_t>(r));
      vector<file_reader_utils::TimeDepValues> time_dep;
      if (segments) {
        time_dep = MakeLinearCovariates(17 + static_cast<uint64_t>(r), &d);
        int64_t count = 0;
        for (const file_reader_utils::TimeDepValues& values : time_dep) {
          for (int64_t k = 0; k < values.NumPieces(); ++k) count += values.IsSegment(k) ? 1 : 0;
        }
        EXPECT_GT(count, 50);
      }
      double log_likelihood[2];
      VectorXd beta[2];
      for (int newton = 0; newton < 2; ++newton) {
        VectorXd lambda;
        int itr = 0;
        const double threshold = newton ? 1e-8 : 1e-9;
        const int status = segments
                               ? FitOnRoad(newton == 1, r, threshold, 1, 1000000, d.times, d.lower,
                                           d.upper, d.flags, d.x, time_dep, &itr,
                                           &log_likelihood[newton], &beta[newton], &lambda, nullptr)
                               : FitOnRoad(newton == 1, r, threshold, 1, 1000000, d.times, d.lower,
                                           d.upper, d.flags, d.x, &itr, &log_likelihood[newton],
                                           &beta[newton], &lambda, nullptr);
        ASSERT_EQ(status, 0);
      }
      EXPECT_NEAR(log_likelihood[1], log_likelihood[0], 1e-6);
      EXPECT_LT((beta[1] - beta[0]).cwiseAbs().maxCoeff(), 1e-4) << beta[1] << "\n" << beta[0];
    }
  }
}

// The Newton road's profile likelihoods, as the covariance runs them (the first iteration moving
// the blocks' levels alone, one fit started again for each), end within their stop of the profile's
// maximum, which a fresh fit reaches at a threshold far below it; and each gives the same doubles
// as a fresh fit: a fit started again keeps nothing of its last run. At coefficients moved a
// little as the covariance moves them and further, then at the estimates; in both forms; subjects
// with fixed and with time-dependent covariates.
TEST(CompactNewtonRoadTest, ProfileLikelihoodsEndAtTheirMaximumWhateverFitRanBefore) {
  for (const double r : {0.0, 1.0}) {
    SCOPED_TRACE(testing::Message() << "r = " << r);
    const EventData d = Simulate(r, 300, 0.013, 613 + static_cast<uint64_t>(r));
    VectorXd beta, lambda;
    int itr = 0;
    double fit_log_likelihood = 0.0;
    ASSERT_EQ(FitOnRoad(true, r, 0.005, 1, 1000, d.times, d.lower, d.upper, d.flags, d.x, &itr,
                        &fit_log_likelihood, &beta, &lambda, nullptr),
              0);
    EngineSetUp s;
    ASSERT_TRUE(s.Build(r, d));
    CompactUnivariateModel model;
    ASSERT_TRUE(BuildCompactUnivariateModel(r, s.constant, s.points, s.g, s.g_prime, d.times,
                                            d.lower, d.upper, d.flags, d.x, &model));
    HoldInfiniteJump(&model.data_);
    engine_helpers::EngineOptions options;
    const vector<VectorXd> points = {beta + VectorXd::Constant(3, 0.02),
                                     beta - 0.3 * VectorXd::Unit(3, 1), beta};
    IcmFit shared;
    for (size_t k = 0; k < points.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "point " << k);
      options.no_use_pos_def_variance_ = true;
      double tight = 0.0;
      IcmFit tight_fit;
      ASSERT_TRUE(NewtonCompactProfileLikelihood(model.data_, r, options, 1e-12, 1000, points[k],
                                                 lambda, &tight_fit, &tight, nullptr));
      for (const bool sum_form : {true, false}) {
        SCOPED_TRACE(testing::Message() << "sum form " << sum_form);
        options.no_use_pos_def_variance_ = sum_form;
        double total = 0.0, fresh_total = 0.0;
        VectorXd per_subject, fresh_per_subject;
        IcmFit fresh;
        ASSERT_TRUE(NewtonCompactProfileLikelihood(model.data_, r, options, 0.005, 1000, points[k],
                                                   lambda, &shared, &total, &per_subject));
        ASSERT_TRUE(NewtonCompactProfileLikelihood(model.data_, r, options, 0.005, 1000, points[k],
                                                   lambda, &fresh, &fresh_total,
                                                   &fresh_per_subject));
        if (sum_form) {
          EXPECT_EQ(total, fresh_total);
        } else {
          EXPECT_EQ(per_subject, fresh_per_subject);
          total = per_subject.sum();
        }
        // What is left of the climb, read from the rate of its last rises, is below the stop 1e-7
        // to within a few times; the tight profile lies above.
        EXPECT_LE(total, tight + 1e-9);
        EXPECT_GT(total, tight - 1e-6);
      }
      if (k + 1 == points.size()) {
        EXPECT_NEAR(tight, fit_log_likelihood, 1e-6);
      }
    }
  }
}

// A step on the blocks' levels that cannot rise the likelihood by what is worth a try shows only
// that the levels are at their best for the blocks they form: the baseline step then looks for
// blocks to split. Started where two of the maximum's blocks are joined (the mass of the largest
// jump moved to the next one) and iterated levels first every time, the fit stops only at the
// maximum.
TEST(CompactNewtonRoadTest, LevelsAtTheirBestForJoinedBlocksAreNoMaximum) {
  for (const double r : {0.0, 1.0}) {
    SCOPED_TRACE(testing::Message() << "r = " << r);
    const EventData d = Simulate(r, 300, 0.013, 631 + static_cast<uint64_t>(r), false);
    CompactEventData data;
    ASSERT_TRUE(BuildCompactEventData(d.times, d.lower, d.upper, d.flags, d.x, &data));
    const VectorXd beta = (VectorXd(3) << 0.5, -0.5, 0.3).finished();
    const int64_t M = static_cast<int64_t>(d.times.size());
    // Iterates from jumps until a rise is below `stop`, the block step first every time with
    // levels_first; false where the start has no finite likelihood.
    auto climb = [&](const VectorXd& jumps, const bool levels_first, const double stop,
                     IcmFit* fit) {
      const generic_utils::ScopedOutputRedirect quiet(nullptr);
      if (!fit->Start(data, r, beta, jumps)) return false;
      fit->SetLeastTriedRise(stop);
      double rise = kInf;
      IcmIterationOptions wishes;
      wishes.baseline_only = true;
      wishes.levels_first = levels_first;
      for (int iterations = 0; rise >= stop && iterations < 10000; ++iterations) {
        if (!fit->Iterate(wishes, &rise)) return false;
      }
      return rise < stop;
    };
    IcmFit maximum;
    ASSERT_TRUE(climb(VectorXd::Constant(M, 1.0 / M), false, 1e-12, &maximum));
    VectorXd jumps;
    maximum.Jumps(&jumps);
    // The largest jump whose mass can go to the next jump with every interval keeping some.
    vector<int64_t> order(M);
    for (int64_t m = 0; m < M; ++m) order[m] = m;
    std::sort(order.begin(), order.end(),
              [&](const int64_t a, const int64_t b) { return jumps(a) > jumps(b); });
    VectorXd joined;
    double start = -kInf;
    for (const int64_t m : order) {
      int64_t next = m + 1;
      while (next < M && !(jumps(next) > 0.0)) ++next;
      if (next == M) continue;
      joined = jumps;
      joined(next) += joined(m);
      joined(m) = 0.0;
      IcmFit at;
      const generic_utils::ScopedOutputRedirect quiet(nullptr);
      if (!at.Start(data, r, beta, joined)) continue;
      start = at.LogLikelihood();
      break;
    }
    ASSERT_GT(maximum.LogLikelihood() - start, 1e-3);
    IcmFit fit;
    ASSERT_TRUE(climb(joined, true, 1e-9, &fit));
    EXPECT_NEAR(fit.LogLikelihood(), maximum.LogLikelihood(), 1e-6);
  }
}

}  // namespace
}  // namespace regression
