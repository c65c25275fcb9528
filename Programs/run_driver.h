// The whole run of the ostrelund program: options, settings, data, estimation, provisional
// results, covariance with its retries, final results and exit status.
#pragma once

#include <ctime>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

#include "Eigen/Dense"
#include "MathUtils/data_structures.h"
#include "MathUtils/gaussian_quadrature.h"
#include "Regression/interval_censored_data_structures.h"

// The engine calls and the clock of a run. The defaults call the estimation engines and the
// calendar clock; a test replaces members to script statuses and time.
struct RunEngineCalls {
  // Builds one per-event record per event type (one r per event type). The records may take the
  // subjects over from the data set: the run reads nothing of them afterwards.
  std::function<bool(const std::vector<double>& r_values,
                     file_reader_utils::TimeDepIntervalCensoredData* data,
                     std::vector<regression::DependentCovariateInfo>* input)>
      initialize_input;
  // One EM run from no start values; returns the engine status.
  std::function<int(const double convergence_threshold, const int spacing, const int max_itr,
                    const std::vector<regression::DependentCovariateInfo>& input, int* iterations,
                    double* log_likelihood, double* sigma_squared,
                    std::vector<file_reader_utils::DependentCovariateEstimates>* estimates)>
      perform_em;
  // The transformation G, its derivative and the integral constant for one r.
  std::function<bool(const double r, double* integral_constant, math_utils::Expression* g,
                     math_utils::Expression* g_prime)>
      initialize_transformation;
  // Covariance of one event type's coefficients; returns the engine status.
  std::function<int(
      const math_utils::Expression& g, const math_utils::Expression& g_prime,
      const double integral_constant, const double convergence_threshold, const int spacing,
      const int max_itr, const regression::DependentCovariateInfo& input,
      const file_reader_utils::DependentCovariateEstimates& estimates, Eigen::MatrixXd* variance)>
      compute_univariate_variance;
  // Covariance of all coefficients and sigma^2 (K > 1); returns the engine status.
  std::function<int(const int n, const std::vector<int>& p, const int spacing, const int max_itr,
                    const double convergence_threshold, const double sigma,
                    const std::vector<regression::DependentCovariateInfo>& input,
                    const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
                    Eigen::MatrixXd* variance)>
      compute_multivariate_variance;
  // The log-likelihood at given estimates (nothing re-estimated), for an EM run stopped at its
  // iteration limit; false when it cannot be computed.
  std::function<bool(const std::vector<regression::DependentCovariateInfo>& input,
                     const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
                     const double sigma_squared, double* log_likelihood)>
      log_likelihood_at_estimates;
  // Calendar time in whole seconds; the six-hour limit on a re-run is measured with it.
  std::function<std::time_t()> now;
};

// The engine calls and clock of a real run.
RunEngineCalls DefaultRunEngineCalls();

// The standardization figures matching the rows and columns of the covariance matrix: empty when
// the first model has none (no standardization), the one model's list for a single model, and
// otherwise every model's list joined in model order plus a neutral (false, 0, 1) entry for
// sigma^2. With no models prints "ERROR: no model." and returns false, leaving *figures alone.
bool ExtendLinearTermMeansAndStdDevToCovarianceMatrix(
    const std::vector<std::vector<std::tuple<bool, double, double>>>& figures_per_model,
    std::vector<std::tuple<bool, double, double>>* figures);

// Runs the program on its command line; progress and error lines go to standard output. Returns
// the exit status: 0 on success (and after printing the option list for "--help" or "-h"), -1 on
// any failure (after the usage text when there are no arguments). Running out of memory
// (std::bad_alloc, or std::length_error for a size no container can hold) in any stage ends the run
// with "ERROR: Out of memory while <stage>: ..." naming the stage and, from the preparation on, the
// numbers of subjects, distinct times and covariates.
int RunOstrelund(int argc, char** argv, const RunEngineCalls& calls);
