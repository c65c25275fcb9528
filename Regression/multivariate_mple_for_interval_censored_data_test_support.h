#pragma once

// Fixtures shared by the tests of the engine of several event types: its Gauss-Hermite nodes, an
// E-step by the dense step functions, and a whole fit by a loop of them (the reference of the
// compact road).

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <vector>

#include "Regression/interval_censored_data_structures.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"

namespace regression {
namespace multivariate_test {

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

}  // namespace multivariate_test
}  // namespace regression
