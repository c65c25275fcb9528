// EM driver and convergence test of the multivariate engine.

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <utility>

#include "MathUtils/number_comparison.h"
#include "MathUtils/number_comparison_eigen.h"
#include "Regression/em_loop.h"
#include "Regression/engine_helpers.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using file_reader_utils::DependentCovariateEstimates;
using std::vector;

namespace {

constexpr double kSqrtTwo = 1.4142135623730951;
// The Gauss-Hermite rule of the random effect.
constexpr int kNumNodes = 40;

}  // namespace

int MultivariateMpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
    const double& convergence_threshold, const int spacing, const int max_itr,
    const vector<DependentCovariateInfo>& input, int* iterations, double* log_likelihood,
    double* sigma_squared, vector<DependentCovariateEstimates>* estimates, MatrixXd* variance) {
  if (sigma_squared == nullptr || estimates == nullptr) {
    std::cout << "ERROR in Performing EM Algorithm: Null input." << std::endl;
    return 1;
  }
  const size_t num_event_types = input.size();
  if (num_event_types == 0 || input[0].x_.empty() ||
      (!estimates->empty() && estimates->size() != num_event_types)) {
    std::cout << "ERROR in Performing EM Algorithm: Mismatching dimensions on "
                 "inputs: "
              << "input.size(): " << num_event_types << std::endl;
    return 1;
  }
  const int n = static_cast<int>(input[0].x_.size());
  if (n == 0 || input[0].x_.size() != input[0].is_time_indep_.size()) {
    std::cout << "ERROR in Performing EM Algorithm: No subjects (" << n
              << ") or mismatching number of subjects (" << input[0].is_time_indep_.size() << ")"
              << std::endl;
    return 1;
  }

  if (num_event_types == 1) {
    if (estimates->empty()) {
      *sigma_squared = 0.0;
      estimates->push_back(DependentCovariateEstimates());
    }
    MpleForIntervalCensoredData::logging_on_ = logging_on_;
    MpleForIntervalCensoredData::force_one_right_censored_ = force_one_right_censored_;
    MpleForIntervalCensoredData::no_use_pos_def_variance_ = no_use_pos_def_variance_;
    const DependentCovariateInfo& info = input[0];
    return MpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
        info.r_, convergence_threshold, spacing, max_itr, info.distinct_times_,
        info.lower_time_bounds_, info.upper_time_bounds_, info.is_time_indep_, info.x_, iterations,
        log_likelihood, &(*estimates)[0].beta_, &(*estimates)[0].lambda_, variance);
  }

  // Every record is read by subject index below, so all must describe the same subjects.
  for (size_t k = 0; k < num_event_types; ++k) {
    const DependentCovariateInfo& info = input[k];
    if ((info.r_ != 0.0 && info.gaussian_laguerre_points_.empty()) ||
        info.x_.size() != input[0].x_.size() || info.is_time_indep_.size() != info.x_.size() ||
        info.lower_time_bounds_.size() != info.x_.size() ||
        info.upper_time_bounds_.size() != info.x_.size()) {
      std::cout << "ERROR: Missing input to Perform EM Algorithm." << std::endl;
      return 1;
    }
  }

  vector<DependentCovariateIntermediateValues> current(num_event_types);
  int64_t problem_size = 0;
  const int status = StartValues(input, *estimates, n, &current, &problem_size);
  if (status != 0) return status;
  const double sigma = estimates->empty() ? 1.0 : std::sqrt(*sigma_squared);
  return RunCompactEm(CurrentOptions(), convergence_threshold, spacing, max_itr, input,
                      problem_size, sigma, &current, iterations, log_likelihood, sigma_squared,
                      estimates, KZW_no_variance_ ? nullptr : variance);
}

int MultivariateMpleForIntervalCensoredData::RunCompactEm(
    const engine_helpers::EngineOptions& options, const double& convergence_threshold,
    const int spacing, const int max_itr, const vector<DependentCovariateInfo>& input,
    const int64_t problem_size, const double& start_sigma,
    vector<DependentCovariateIntermediateValues>* current, int* iterations, double* log_likelihood,
    double* sigma_squared, vector<DependentCovariateEstimates>* estimates, MatrixXd* variance) {
  const vector<int> p = p_;
  double W = 0.0;
  QuadraturePoints points;
  if (!ComputeGaussianHermitePointsAndSumWeights(40, &W, &points)) return 2;
  vector<CompactMultivariateEventType> event_types;
  if (!BuildCompactInput(input, &event_types)) return 1;
  const size_t num_event_types = input.size();
  const int n = static_cast<int>(input[0].x_.size());
  // The compact iterates hold the current iterate with everything the E-step gives the M-step;
  // *current keeps the coefficients and jumps for the convergence test.
  vector<CompactMultivariateIterate> iterates(num_event_types);
  double sigma = start_sigma;
  VectorXd b(points.size());
  VectorXd phi;
  CompactMultivariateWorkspace workspace;
  EmLoopSteps loop;
  loop.exp_beta_x = [&](const int i) {
    for (size_t j = 0; j < points.size(); ++j) b(j) = sigma * kSqrtTwo * points[j].abscissa_;
    return IterateExpBetaX(event_types, *current, i, &iterates);
  };
  loop.e_step = [&]() {
    return DoCompactEStep(event_types, points, W, b, sigma, &iterates, &phi, &workspace);
  };
  loop.m_step = [&](const int i) {
    return CompactMStepAll(i, event_types, phi, &iterates, sigma_squared, estimates);
  };
  loop.converged = [&](double* difference) {
    return HasConverged(options.use_exp_lambda_convergence_, convergence_threshold, sigma * sigma,
                        *sigma_squared, *current, *estimates, difference);
  };
  loop.advance = [&]() {
    sigma = std::sqrt(*sigma_squared);
    for (size_t k = 0; k < num_event_types; ++k) {
      (*current)[k].beta_ = (*estimates)[k].beta_;
      (*current)[k].lambda_ = (*estimates)[k].lambda_;
    }
  };
  // The final log-likelihood and covariance take the nodes at the final sigma^2.
  auto final_nodes = [&]() {
    for (size_t j = 0; j < points.size(); ++j) {
      b(j) = std::sqrt(2.0 * *sigma_squared) * points[j].abscissa_;
    }
  };
  if (log_likelihood != nullptr) {
    loop.log_likelihood = [&]() {
      final_nodes();
      vector<VectorXd> betas(num_event_types);
      vector<VectorXd> lambdas(num_event_types);
      for (size_t k = 0; k < num_event_types; ++k) {
        betas[k] = (*estimates)[k].beta_;
        lambdas[k] = (*estimates)[k].lambda_;
      }
      if (ComputeCompactProfileLikelihood(engine_helpers::WithSumForm(options), max_itr,
                                          convergence_threshold, W, points, b, event_types, betas,
                                          lambdas, log_likelihood, nullptr)) {
        return true;
      }
      std::cout << "ERROR: Failed to compute Profile "
                << "Likelihood at final beta." << std::endl;
      return false;
    };
  }
  if (variance != nullptr) {
    loop.variance = [&]() {
      final_nodes();
      return ComputeCompactVariance(options, event_types, n, p, spacing, max_itr,
                                    convergence_threshold, std::sqrt(*sigma_squared), W, points, b,
                                    input, *estimates, variance);
    };
  }
  EmLoopSettings settings;
  settings.convergence_threshold_ = convergence_threshold;
  settings.max_itr_ = max_itr;
  settings.problem_size_ = problem_size;
  settings.logging_on_ = options.logging_on_;
  settings.always_report_limit_ = true;
  return RunEmLoop(loop, settings, iterations);
}

int MultivariateMpleForIntervalCensoredData::StartValues(
    const vector<DependentCovariateInfo>& input,
    const vector<DependentCovariateEstimates>& estimates, const int n,
    vector<DependentCovariateIntermediateValues>* current, int64_t* problem_size) {
  for (size_t k = 0; k < input.size(); ++k) {
    const DependentCovariateInfo& info = input[k];
    DependentCovariateIntermediateValues& values = (*current)[k];
    const int p_k = static_cast<int>(info.is_time_indep_[0].size());
    const int num_times = static_cast<int>(info.distinct_times_.size());
    if (estimates.empty()) {
      if (p_k == 0) {
        std::cout << "ERROR in Performing EM Algorithm: "
                  << "p is zero for k = " << k + 1 << std::endl;
        return 2;
      }
      if (num_times == 0) {
        std::cout << "ERROR in Performing EM Algorithm: "
                  << "M_k is zero for k = " << k + 1 << std::endl;
        return 2;
      }
      values.beta_ = VectorXd::Zero(p_k);
      values.lambda_ = VectorXd::Constant(num_times, 1.0 / num_times);
    } else {
      values.beta_ = estimates[k].beta_;
      values.lambda_ = estimates[k].lambda_;
    }
    *problem_size += static_cast<int64_t>(n) * num_times * p_k;
  }
  return 0;
}

bool MultivariateMpleForIntervalCensoredData::IterateExpBetaX(
    const vector<CompactMultivariateEventType>& event_types,
    const vector<DependentCovariateIntermediateValues>& current, const int i,
    vector<CompactMultivariateIterate>* iterates) {
  for (size_t k = 0; k < event_types.size(); ++k) {
    CompactMultivariateIterate& iterate = (*iterates)[k];
    iterate.beta_ = current[k].beta_;
    iterate.lambda_ = current[k].lambda_;
    // After the first iteration the M-step has formed exp(beta . X) at these coefficients.
    if (i > 1) {
      std::swap(iterate.exp_beta_x_, iterate.m_step_.new_exp_beta_x_);
    } else if (!ComputeCompactExpBetaX(event_types[k].data_, iterate.beta_, &iterate.exp_beta_x_)) {
      std::cout << "ERROR in ComputeExpBetaXPlusB: Mismatching dimensions on inputs: "
                << "beta_k.size(): " << iterate.beta_.size()
                << ", x_k.size(): " << event_types[k].data_.n_ << ", b.size(): " << kNumNodes
                << std::endl;
      std::cout << "ERROR: Failed in Computing exp(beta^T * X + b) for k = " << k + 1
                << " of iteration " << i << std::endl;
      return false;
    }
  }
  return true;
}

bool MultivariateMpleForIntervalCensoredData::CompactMStepAll(
    const int i, const vector<CompactMultivariateEventType>& event_types, const VectorXd& phi,
    vector<CompactMultivariateIterate>* iterates, double* sigma_squared,
    vector<DependentCovariateEstimates>* estimates) {
  estimates->resize(event_types.size());
  for (size_t k = 0; k < event_types.size(); ++k) {
    CompactMultivariateIterate& iterate = (*iterates)[k];
    if (!CompactMStep(i, event_types[k].data_, iterate.beta_, iterate.lambda_, iterate.exp_beta_x_,
                      iterate.posterior_means_, iterate.weight_factor_, &iterate.m_step_,
                      &(*estimates)[k].beta_, &(*estimates)[k].lambda_)) {
      std::cout << "ERROR in Computing new Beta for k = " << k + 1 << std::endl;
      return false;
    }
  }
  const double new_sigma_squared = phi.sum() / static_cast<double>(phi.size());
  if (!std::isfinite(new_sigma_squared)) {
    std::cout << "ERROR in CompactMStepAll: non-finite sigma^2." << std::endl;
    return false;
  }
  *sigma_squared = new_sigma_squared;
  return true;
}

bool MultivariateMpleForIntervalCensoredData::EmAlgorithmHasConverged(
    const double& convergence_threshold, const double& old_sigma_squared,
    const double& new_sigma_squared,
    const vector<DependentCovariateIntermediateValues>& intermediate_values,
    const vector<DependentCovariateEstimates>& estimates, double* difference) {
  return HasConverged(KZW_use_exp_lambda_convergence_, convergence_threshold, old_sigma_squared,
                      new_sigma_squared, intermediate_values, estimates, difference);
}

bool MultivariateMpleForIntervalCensoredData::HasConverged(
    const bool use_exp_lambda, const double& convergence_threshold, const double& old_sigma_squared,
    const double& new_sigma_squared,
    const vector<DependentCovariateIntermediateValues>& intermediate_values,
    const vector<DependentCovariateEstimates>& estimates, double* difference) {
  if (intermediate_values.empty() || intermediate_values.size() != estimates.size()) {
    std::cout << "ERROR in EmAlgorithmHasConverged: Mismatching dimensions.\n" << std::flush;
    return false;
  }
  const size_t num_event_types = intermediate_values.size();
  vector<VectorXd> old_cumulative(num_event_types);
  vector<VectorXd> new_cumulative(num_event_types);
  for (size_t k = 0; k < num_event_types; ++k) {
    if (intermediate_values[k].lambda_.size() != estimates[k].lambda_.size()) {
      std::cout << "ERROR: Mismatching sizes for lambda "
                << "for k = " << k + 1 << std::endl;
      return false;
    }
    old_cumulative[k] =
        engine_helpers::CumulativeHazard(intermediate_values[k].lambda_, use_exp_lambda);
    new_cumulative[k] = engine_helpers::CumulativeHazard(estimates[k].lambda_, use_exp_lambda);
  }
  double max_beta_difference = 0.0;
  double max_lambda_difference = 0.0;
  for (size_t k = 0; k < num_event_types; ++k) {
    if (intermediate_values[k].beta_.size() != estimates[k].beta_.size()) {
      std::cout << "ERROR: Mismatching sizes for beta "
                << "for k = " << k + 1 << std::endl;
      return false;
    }
    const double beta_difference = math_utils::VectorAbsoluteDifferenceSafe(
        intermediate_values[k].beta_, estimates[k].beta_, 0.01);
    const double lambda_difference =
        math_utils::VectorAbsoluteDifferenceSafe(old_cumulative[k], new_cumulative[k], 0.01);
    if (beta_difference > max_beta_difference) max_beta_difference = beta_difference;
    if (lambda_difference > max_lambda_difference) max_lambda_difference = lambda_difference;
  }
  const double total =
      max_lambda_difference + max_beta_difference +
      math_utils::AbsoluteDifferenceSafe(old_sigma_squared, new_sigma_squared, 0.01);
  if (difference != nullptr) *difference = total;
  return total < convergence_threshold;
}

}  // namespace regression
