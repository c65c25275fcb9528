// EM driver and convergence test of the multivariate engine.

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <utility>

#include "MathUtils/number_comparison.h"
#include "MathUtils/number_comparison_eigen.h"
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

  const engine_helpers::EngineOptions options = CurrentOptions();
  const vector<int> p = p_;
  double W = 0.0;
  QuadraturePoints points;
  if (!ComputeGaussianHermitePointsAndSumWeights(40, &W, &points)) return 2;
  const int num_nodes = static_cast<int>(points.size());

  // The working records hold the iterate the E-step used, for the convergence test; the compact
  // iterates hold everything else.
  vector<DependentCovariateIntermediateValues> intermediate_values(num_event_types);
  vector<CompactMultivariateIterate> iterates(num_event_types);
  double sigma = estimates->empty() ? 1.0 : std::sqrt(*sigma_squared);
  int64_t problem_size = 0;
  for (size_t k = 0; k < num_event_types; ++k) {
    const DependentCovariateInfo& info = input[k];
    DependentCovariateIntermediateValues& values = intermediate_values[k];
    const int p_k = static_cast<int>(info.is_time_indep_[0].size());
    const int num_times = static_cast<int>(info.distinct_times_.size());
    if (estimates->empty()) {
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
      values.beta_ = (*estimates)[k].beta_;
      values.lambda_ = (*estimates)[k].lambda_;
    }
    problem_size += static_cast<int64_t>(n) * num_times * p_k;
  }
  const int progress_period = engine_helpers::ProgressPeriod(problem_size);
  vector<CompactMultivariateEventType> event_types;
  if (!BuildCompactInput(input, &event_types)) return 1;

  double difference = std::numeric_limits<double>::infinity();
  if (options.logging_on_) {
    std::cout << std::endl;
    std::cout << engine_helpers::TimeLine();
    std::cout << "Beginning E-M algorithm...\n\n" << std::flush;
  }

  VectorXd b(num_nodes);
  VectorXd phi;
  CompactMultivariateWorkspace workspace;
  int converged_iteration = 0;
  for (int i = 1; i < max_itr; ++i) {
    if (options.logging_on_ && i % progress_period == 1) {
      std::cout << engine_helpers::TimeLine();
      std::cout << "On iteration: " << i;
      if (difference != std::numeric_limits<double>::infinity()) {
        std::cout << ". Current iteration difference: " << difference << " (will terminate when < "
                  << convergence_threshold << ").";
      }
      std::cout << std::endl;
    }
    for (int j = 0; j < num_nodes; ++j) b(j) = sigma * kSqrtTwo * points[j].abscissa_;
    for (size_t k = 0; k < num_event_types; ++k) {
      CompactMultivariateIterate& iterate = iterates[k];
      iterate.beta_ = intermediate_values[k].beta_;
      iterate.lambda_ = intermediate_values[k].lambda_;
      // After the first iteration the M-step has formed exp(beta . X) at these coefficients.
      if (i > 1) {
        std::swap(iterate.exp_beta_x_, iterate.m_step_.new_exp_beta_x_);
      } else if (!ComputeCompactExpBetaX(event_types[k].data_, iterate.beta_,
                                         &iterate.exp_beta_x_)) {
        std::cout << "ERROR in ComputeExpBetaXPlusB: Mismatching dimensions on inputs: "
                  << "beta_k.size(): " << iterate.beta_.size()
                  << ", x_k.size(): " << event_types[k].data_.n_ << ", b.size(): " << num_nodes
                  << std::endl;
        std::cout << "ERROR: Failed in Computing exp(beta^T * X + b) for k = " << k + 1
                  << " of iteration " << i << std::endl;
        return 2;
      }
    }
    if (!DoCompactEStep(event_types, points, W, b, sigma, &iterates, &phi, &workspace)) {
      std::cout << "ERROR: Failed in EStep of iteration " << i << std::endl;
      return 3;
    }
    estimates->resize(num_event_types);
    bool m_step_ok = true;
    for (size_t k = 0; m_step_ok && k < num_event_types; ++k) {
      CompactMultivariateIterate& iterate = iterates[k];
      if (!CompactMStep(i, event_types[k].data_, iterate.beta_, iterate.lambda_,
                        iterate.exp_beta_x_, iterate.posterior_means_, iterate.weight_factor_,
                        &iterate.m_step_, &(*estimates)[k].beta_, &(*estimates)[k].lambda_)) {
        std::cout << "ERROR in Computing new Beta for k = " << k + 1 << std::endl;
        m_step_ok = false;
      }
    }
    if (m_step_ok) {
      const double new_sigma_squared = phi.sum() / static_cast<double>(n);
      if (std::isfinite(new_sigma_squared)) {
        *sigma_squared = new_sigma_squared;
      } else {
        std::cout << "ERROR in DoMStep: non-finite sigma^2." << std::endl;
        m_step_ok = false;
      }
    }
    if (!m_step_ok) {
      std::cout << "ERROR: Failed in MStep of iteration " << i << std::endl;
      return 4;
    }
    if (HasConverged(options.use_exp_lambda_convergence_, convergence_threshold, sigma * sigma,
                     *sigma_squared, intermediate_values, *estimates, &difference)) {
      converged_iteration = i;
      break;
    }
    sigma = std::sqrt(*sigma_squared);
    for (size_t k = 0; k < num_event_types; ++k) {
      intermediate_values[k].beta_ = (*estimates)[k].beta_;
      intermediate_values[k].lambda_ = (*estimates)[k].lambda_;
    }
  }
  if (converged_iteration == 0) {
    std::cout << "ERROR in Performing EM Algorithm: "
              << "E-M algorithm exceeded maximum number of allowed "
              << "iterations: " << max_itr << std::endl;
    return 5;
  }

  if (iterations != nullptr) *iterations = converged_iteration;
  const double final_sigma = std::sqrt(*sigma_squared);
  for (int j = 0; j < num_nodes; ++j) {
    b(j) = std::sqrt(2.0 * *sigma_squared) * points[j].abscissa_;
  }
  if (log_likelihood != nullptr) {
    vector<VectorXd> betas(num_event_types);
    vector<VectorXd> lambdas(num_event_types);
    for (size_t k = 0; k < num_event_types; ++k) {
      betas[k] = (*estimates)[k].beta_;
      lambdas[k] = (*estimates)[k].lambda_;
    }
    if (!ComputeCompactProfileLikelihood(engine_helpers::WithSumForm(options), max_itr,
                                         convergence_threshold, W, points, b, event_types, betas,
                                         lambdas, log_likelihood, nullptr)) {
      std::cout << "ERROR: Failed to compute Profile "
                << "Likelihood at final beta." << std::endl;
      return 6;
    }
  }
  if (variance != nullptr && !KZW_no_variance_) {
    if (options.logging_on_) {
      std::cout << std::endl;
      std::cout << engine_helpers::TimeLine();
      std::cout << "Finished E-M algorithm "
                << "to compute beta and lambda in " << converged_iteration
                << " iterations.\nComputing Covariance Matrix..." << std::endl;
    }
    const int status =
        ComputeCompactVariance(options, event_types, n, p, spacing, max_itr, convergence_threshold,
                               final_sigma, W, points, b, input, *estimates, variance);
    if (status != 0) return status;
    if (options.logging_on_) {
      std::cout << std::endl;
      std::cout << engine_helpers::TimeLine();
      std::cout << "Done computing Covariance Matrix." << std::endl;
    }
  }
  return 0;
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
