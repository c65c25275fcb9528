#pragma once

// Fixtures shared by the tests of the engine of several event types: its Gauss-Hermite nodes, an
// E-step by the dense step functions, and a whole fit by a loop of them (the reference of the
// compact road).

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Regression/interval_censored_data_structures.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_test_support.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"

namespace regression {
namespace multivariate_test {

// Every test starts and ends with the engines' switches at their defaults.
class EngineSwitchesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSwitches(); }
  void TearDown() override { ResetSwitches(); }
  static void ResetSwitches() {
    MultivariateMpleForIntervalCensoredData::logging_on_ = false;
    MultivariateMpleForIntervalCensoredData::force_one_right_censored_ = false;
    MultivariateMpleForIntervalCensoredData::no_use_pos_def_variance_ = false;
    MultivariateMpleForIntervalCensoredData::KZW_no_variance_ = false;
    MpleForIntervalCensoredData::logging_on_ = false;
    MpleForIntervalCensoredData::force_one_right_censored_ = false;
    MpleForIntervalCensoredData::no_use_pos_def_variance_ = false;
  }
};

// Seeded random subjects with two event types sharing a random effect (variance 0.5), event
// times with cumulative hazard 0.3 t exp(beta . X + b), seen at visits on a grid of half-units so
// that interval ends tie: left-censored (L = 0), interior and right-censored (beyond t = 4)
// intervals. Event type 1 has two covariates, event type 2 three; every seventh subject has a
// time-dependent second covariate in event type 1 (one value per distinct time of that event type).
// With `switching`, every third subject's is instead 0 before and 1 from a distinct time on: in
// turn from its interval end in event type 1 (its left end when right-censored), from the first
// distinct time, and never. With `linear`, it is instead interpolated linearly between two or
// three rows of the subject's own, held both at every distinct time and as steps and segments
// (which the compact road reads), every other one standardized.
inline file_reader_utils::TimeDepIntervalCensoredData RandomData(const int n, const unsigned seed,
                                                                 const bool switching = false,
                                                                 const bool linear = false) {
  const double kInf = std::numeric_limits<double>::infinity();
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> gap(1, 3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  const int num_covariates[2] = {2, 3};
  const double effect[2][3] = {{0.5, -0.5, 0.0}, {0.3, 0.4, -0.4}};
  file_reader_utils::TimeDepIntervalCensoredData data;
  data.distinct_times_.resize(2);
  data.legend_ = {std::vector<std::string>(2, "X"), std::vector<std::string>(3, "X")};
  std::vector<std::vector<Eigen::VectorXd>> covariates(n);
  for (int i = 0; i < n; ++i) {
    file_reader_utils::SubjectInfo subject;
    const double b = std::sqrt(0.5) * normal(rng);
    for (int k = 0; k < 2; ++k) {
      Eigen::VectorXd values(num_covariates[k]);
      values(0) = unit(rng) < 0.5 ? 1.0 : 0.0;
      for (int c = 1; c < num_covariates[k]; ++c) values(c) = normal(rng);
      covariates[i].push_back(values);
      const double eta = values.dot(Eigen::VectorXd::Map(effect[k], num_covariates[k])) + b;
      const double t = -std::log(unit(rng)) / (0.3 * std::exp(eta));
      file_reader_utils::EventTimeAndCause outcome;
      outcome.lower_time_ = std::min(4.0, 0.5 * std::floor(2.0 * t));
      outcome.upper_time_ = t >= 4.0 ? kInf : outcome.lower_time_ + 0.5 * gap(rng);
      for (const double end : {outcome.lower_time_, outcome.upper_time_}) {
        if (end > 0.0 && end < kInf) data.distinct_times_[k].insert(end);
      }
      subject.times_.push_back(outcome);
    }
    data.subject_info_.push_back(subject);
  }
  // Whether some subject holds segments in model 0: then every subject holds model 0 as pieces.
  bool has_linear = false;
  for (int i = 0; i < n; ++i) {
    file_reader_utils::SubjectInfo& subject = data.subject_info_[i];
    for (int k = 0; k < 2; ++k) {
      const Eigen::VectorXd& values = covariates[i][k];
      const std::set<double>& times = data.distinct_times_[0];
      if (k == 0 && linear && i % 3 == 1) {
        std::uniform_real_distribution<double> where(0.0, 5.0);
        std::set<double> row_set;
        const int num_rows = 2 + i % 2;
        while (static_cast<int>(row_set.size()) < num_rows) row_set.insert(where(rng));
        std::vector<double> row_values;
        for (int j = 0; j < num_rows; ++j) row_values.push_back(normal(rng));
        const file_reader_utils::TimeDepValues held = mple_test::LinearCovariate(
            std::make_shared<const std::vector<double>>(times.begin(), times.end()),
            std::vector<double>(row_set.begin(), row_set.end()), row_values, i % 2 == 0, 0.3, 1.7);
        subject.linear_terms_values_.emplace_back(values.head(1), held.ToColumns());
        subject.time_dep_values_.push_back(held);
        has_linear = true;
        subject.is_time_indep_.push_back({true, false});
      } else if (k == 0 && switching && i % 3 == 1) {
        const file_reader_utils::EventTimeAndCause& outcome = subject.times_[0];
        const double end = outcome.upper_time_ == kInf ? outcome.lower_time_ : outcome.upper_time_;
        const int M = static_cast<int>(times.size());
        int from = static_cast<int>(std::distance(times.begin(), times.lower_bound(end)));
        if (i % 9 == 4) from = 0;
        if (i % 9 == 7) from = M;
        Eigen::MatrixXd rows(1, M);
        for (int m = 0; m < M; ++m) rows(0, m) = m >= from ? 1.0 : 0.0;
        subject.linear_terms_values_.emplace_back(values.head(1), rows);
        subject.is_time_indep_.push_back({true, false});
      } else if (k == 0 && !switching && i % 7 == 3) {
        const int M = static_cast<int>(times.size());
        Eigen::MatrixXd rows(1, M);
        for (int m = 0; m < M; ++m) rows(0, m) = values(1) + 0.4 * m / M;
        subject.linear_terms_values_.emplace_back(values.head(1), rows);
        subject.is_time_indep_.push_back({true, false});
      } else {
        subject.linear_terms_values_.emplace_back(values, Eigen::MatrixXd());
        subject.is_time_indep_.push_back(std::vector<bool>(num_covariates[k], true));
      }
    }
  }
  // Held as steps and segments, the other subjects' time-dependent values are their matrices'
  // steps.
  for (int i = 0; has_linear && i < n; ++i) {
    file_reader_utils::SubjectInfo& subject = data.subject_info_[i];
    subject.time_dep_values_.resize(1);
    file_reader_utils::TimeDepValues& held = subject.time_dep_values_[0];
    if (!held.Empty()) continue;
    held = file_reader_utils::TimeDepValues::FromColumns(subject.linear_terms_values_[0].second);
  }
  return data;
}

// Seeded draws for subjects on a grid of half-units, event type by event type: two covariates
// (1 or 0 with probability one half, and N(0, 1)) and an event time of hazard
// 0.3 exp(0.5 x_1 - 0.4 x_2), seen in the half-unit interval that holds it (left end 0 before the
// first visit) and right-censored beyond 4, so the distinct times are few.
class HalfGridDraws {
 public:
  explicit HalfGridDraws(const unsigned seed) : rng_(seed) {}
  // One event type of a subject: its covariates into *values, its interval into *outcome and the
  // interval's finite ends above 0 into *distinct_times.
  void EventType(Eigen::VectorXd* values, file_reader_utils::EventTimeAndCause* outcome,
                 std::set<double>* distinct_times) {
    const double inf = std::numeric_limits<double>::infinity();
    values->resize(2);
    *values << (unit_(rng_) < 0.5 ? 1.0 : 0.0), normal_(rng_);
    const Eigen::VectorXd& x = *values;
    const double t = -std::log(unit_(rng_)) / (0.3 * std::exp(0.5 * x(0) - 0.4 * x(1)));
    outcome->lower_time_ = std::min(4.0, 0.5 * std::floor(2.0 * t));
    outcome->upper_time_ = t >= 4.0 ? inf : outcome->lower_time_ + 0.5;
    for (const double end : {outcome->lower_time_, outcome->upper_time_}) {
      if (end > 0.0 && end < inf) distinct_times->insert(end);
    }
  }

 private:
  std::mt19937_64 rng_;
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
  std::normal_distribution<double> normal_{0.0, 1.0};
};

// The 40 Gauss-Hermite points, the sum of their weights and the nodes b_j at sigma.
struct Quadrature {
  MultivariateMpleForIntervalCensoredData::QuadraturePoints points;
  double W = 0.0;
  Eigen::VectorXd b;
};

inline Quadrature NodesFor(const double sigma) {
  Quadrature q;
  EXPECT_TRUE(MultivariateMpleForIntervalCensoredData::ComputeGaussianHermitePointsAndSumWeights(
      40, &q.W, &q.points));
  q.b.resize(40);
  for (int j = 0; j < 40; ++j) q.b(j) = sigma * std::sqrt(2.0) * q.points[j].abscissa_;
  return q;
}

// What the dense E-step leaves: the working records, one weight matrix and posterior-mean vector
// per event type, and phi.
struct DenseEStep {
  std::vector<DependentCovariateIntermediateValues> values;
  std::vector<Eigen::MatrixXd> weights;
  std::vector<Eigen::VectorXd> posterior_means;
  Eigen::VectorXd phi;
};

inline bool RunDenseEStep(const std::vector<DependentCovariateInfo>& input, const Quadrature& q,
                          const double sigma, const std::vector<Eigen::VectorXd>& beta,
                          const std::vector<Eigen::VectorXd>& lambda, DenseEStep* out) {
  typedef MultivariateMpleForIntervalCensoredData Engine;
  out->values.assign(input.size(), DependentCovariateIntermediateValues());
  for (size_t k = 0; k < input.size(); ++k) {
    out->values[k].beta_ = beta[k];
    out->values[k].lambda_ = lambda[k];
    if (!Engine::ComputeExpBetaXPlusB(beta[k], q.b, input[k].is_time_indep_, input[k].x_,
                                      &out->values[k].exp_beta_x_,
                                      &out->values[k].exp_beta_x_plus_b_)) {
      return false;
    }
  }
  return Engine::DoEStep(sigma, q.W, q.b, input, q.points, &out->values, &out->weights,
                         &out->posterior_means, &out->phi);
}

// The driver's fit by a loop of the dense steps: from beta 0, jumps 1/M and sigma 1, E-step and
// M-step until the driver's convergence test holds, the iteration then (0 when it did not hold
// below max_itr), sigma^2 and the estimates, and the driver's log-likelihood, the total profile
// log-likelihood at the final estimates.
struct StepFunctionFit {
  int iterations = 0;
  double sigma_squared = 0.0;
  std::vector<file_reader_utils::DependentCovariateEstimates> estimates;
  double log_likelihood = 0.0;
};

inline void FitByStepFunctions(const std::vector<DependentCovariateInfo>& input,
                               const double threshold, const int max_itr, StepFunctionFit* fit) {
  typedef MultivariateMpleForIntervalCensoredData Engine;
  const size_t K = input.size();
  std::vector<DependentCovariateIntermediateValues> current(K);
  std::vector<Eigen::VectorXd> beta(K);
  std::vector<Eigen::VectorXd> lambda(K);
  for (size_t k = 0; k < K; ++k) {
    const int p = static_cast<int>(input[k].is_time_indep_[0].size());
    const int M = static_cast<int>(input[k].distinct_times_.size());
    current[k].beta_ = Eigen::VectorXd::Zero(p);
    current[k].lambda_ = Eigen::VectorXd::Constant(M, 1.0 / M);
  }
  double sigma = 1.0;
  fit->iterations = 0;
  for (int i = 1; i < max_itr && fit->iterations == 0; ++i) {
    for (size_t k = 0; k < K; ++k) {
      beta[k] = current[k].beta_;
      lambda[k] = current[k].lambda_;
    }
    DenseEStep dense;
    ASSERT_TRUE(RunDenseEStep(input, NodesFor(sigma), sigma, beta, lambda, &dense));
    ASSERT_TRUE(Engine::DoMStep(i, input, dense.values, dense.phi, dense.posterior_means,
                                dense.weights, &fit->sigma_squared, &fit->estimates));
    if (Engine::EmAlgorithmHasConverged(threshold, sigma * sigma, fit->sigma_squared, current,
                                        fit->estimates, nullptr)) {
      fit->iterations = i;
    }
    sigma = std::sqrt(fit->sigma_squared);
    for (size_t k = 0; k < K; ++k) {
      current[k].beta_ = fit->estimates[k].beta_;
      current[k].lambda_ = fit->estimates[k].lambda_;
    }
  }
  const bool saved = Engine::no_use_pos_def_variance_;
  Engine::no_use_pos_def_variance_ = true;
  for (size_t k = 0; k < K; ++k) {
    beta[k] = fit->estimates[k].beta_;
    lambda[k] = fit->estimates[k].lambda_;
  }
  const Quadrature q = NodesFor(sigma);
  const bool ok = Engine::ComputeProfileLikelihood(max_itr, threshold, q.W, q.points, q.b, input,
                                                   beta, lambda, &fit->log_likelihood, nullptr);
  Engine::no_use_pos_def_variance_ = saved;
  ASSERT_TRUE(ok);
}

// The program's fit, FitToMaximum, with PerformEmAlgorithmForParameterEstimation's arguments and
// status: the iterations and log-likelihood from what it found, then the covariance at its
// estimates (CovarianceAtMaximum, several event types) where `variance` is given and it converged.
inline int FitToMaximumAsTheEm(
    const double& convergence_threshold, const int spacing, const int max_itr,
    const std::vector<DependentCovariateInfo>& input, int* iterations, double* log_likelihood,
    double* sigma_squared, std::vector<file_reader_utils::DependentCovariateEstimates>* estimates,
    Eigen::MatrixXd* variance) {
  using Engine = MultivariateMpleForIntervalCensoredData;
  const MaximumFit found =
      Engine::FitToMaximum(convergence_threshold, max_itr, input, sigma_squared, estimates);
  if (iterations != nullptr && found.iterations > 0) *iterations = found.iterations;
  if (log_likelihood != nullptr && found.status == 0) *log_likelihood = found.log_likelihood;
  if (variance == nullptr || found.status != 0) return found.status;
  return Engine::CovarianceAtMaximum(convergence_threshold, spacing, max_itr, input, *estimates,
                                     *sigma_squared, variance);
}

}  // namespace multivariate_test
}  // namespace regression
