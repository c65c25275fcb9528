// The whole run of the ostrelund program: options, settings, data, estimation, provisional
// results, covariance with its retries, final results and exit status.
#pragma once

#include <ctime>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

#include "Eigen/Dense"
#include "Regression/interval_censored_data_structures.h"
#include "Regression/maximum_fit.h"

// The engine calls and the clocks of a run. The defaults call the estimation engines and the
// clocks of the machine; a test replaces members to script statuses and time.
struct RunEngineCalls {
  // Builds one per-event record per event type (one r per event type). The records may take the
  // subjects over from the data set: the run reads nothing of them afterwards.
  std::function<bool(const std::vector<double>& r_values,
                     file_reader_utils::TimeDepIntervalCensoredData* data,
                     std::vector<regression::DependentCovariateInfo>* input)>
      initialize_input;
  // One fit from no start values (the engines' FitToMaximum in a real run): the estimates and
  // sigma^2 into the outputs; returns what it found (the status, the iterations, the
  // log-likelihood at the estimates, and what ran off).
  std::function<regression::MaximumFit(
      const double convergence_threshold, const int max_itr,
      const std::vector<regression::DependentCovariateInfo>& input, double* sigma_squared,
      std::vector<file_reader_utils::DependentCovariateEstimates>* estimates)>
      fit_to_maximum;
  // Covariance of one event type's coefficients at the fit's estimates (CovarianceAtMaximum);
  // returns the engine status.
  std::function<int(const double convergence_threshold, const int spacing, const int max_itr,
                    const regression::DependentCovariateInfo& input,
                    const file_reader_utils::DependentCovariateEstimates& estimates,
                    Eigen::MatrixXd* variance)>
      compute_univariate_variance;
  // Covariance of all coefficients and sigma^2 (K > 1), likewise; returns the engine status.
  std::function<int(const double convergence_threshold, const int spacing, const int max_itr,
                    const std::vector<regression::DependentCovariateInfo>& input,
                    const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
                    const double sigma_squared, Eigen::MatrixXd* variance)>
      compute_multivariate_variance;
  // Whether the likelihood has no finite maximum at the fit's estimates, asked where their
  // covariance could not be formed (the engines' RunOffAtEstimates: status kEmCoefficientsRunOff
  // with what ran off where it finds so); empty: not asked.
  std::function<regression::MaximumFit(
      const std::vector<regression::DependentCovariateInfo>& input,
      const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
      const double sigma_squared, const int max_itr)>
      run_off_at_estimates;
  // Calendar time in whole seconds; the six-hour limit on a re-run is measured with it.
  std::function<std::time_t()> now;
  // Seconds on a steady clock, read only for the E-M time that the run prints.
  std::function<double()> steady_seconds;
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

// What follows a covariance attempt.
enum CovarianceRetryAction {
  RETRY_ACCEPT,          // status 0: the covariance matrix stands
  RETRY_LOOSER_SPACING,  // a negative variance below spacing 10: the attempt again at spacing 10
  RETRY_RERUN_EM,        // the whole EM again, stricter, from the user's spacing
  RETRY_END_NOW,         // status 6: the run ends at once
  RETRY_GIVE_UP,         // no EM run left, or six hours passed: the run ends on the last status
};

// The retry policy of a run's estimation and its state: the threshold, iteration limit and
// spacing of the next EM run or covariance attempt, and what follows a covariance attempt. A
// negative variance (status 7) at a spacing below 10 is computed once more at spacing 10; a
// negative variance at spacing 10 or more, and any status other than 0, 6 and 7, re-run the EM
// with the threshold divided by 10 and the iteration limit doubled (at most INT_MAX), unless more
// than 21600 seconds have passed since the current EM run started. The EM runs at most twice.
class CovarianceRetryPolicy {
 public:
  // The user's convergence threshold, iteration limit and spacing.
  CovarianceRetryPolicy(double threshold, int max_itr, int spacing);

  // An EM run starts at calendar time `now` (whole seconds), back at the user's spacing.
  void StartEmRun(std::time_t now);

  // What follows a covariance attempt that returned `status`; moves to the spacing of the next
  // attempt (RETRY_LOOSER_SPACING) or the threshold and iteration limit of the next EM run
  // (RETRY_RERUN_EM). Reads `now` once, only for a status that asks for a new EM run.
  CovarianceRetryAction AfterCovariance(int status, const std::function<std::time_t()>& now);

  double threshold() const { return threshold_; }
  int max_itr() const { return max_itr_; }
  int spacing() const { return spacing_; }

 private:
  double threshold_;
  int max_itr_;
  const int user_spacing_;
  int spacing_;
  int em_runs_left_;
  std::time_t em_start_ = 0;
};

// Runs the program on its command line; progress and error lines go to standard output. Returns
// the exit status: 0 on success (and after printing the option list for "--help" or "-h"), -1 on
// any failure (after the usage text when there are no arguments). Running out of memory
// (std::bad_alloc, or std::length_error for a size no container can hold) in any stage ends the run
// with "ERROR: Out of memory while <stage>: ..." naming the stage and, from the preparation on, the
// numbers of subjects, distinct times and covariates.
int RunOstrelund(int argc, char** argv, const RunEngineCalls& calls);
// RunOstrelund for a process that ends when it returns: the run's records are left to go with the
// process instead of being freed one by one (a block or more per subject, which took 2 to 3 % of a
// run at 300,000 and at 1,000,000 subjects).
int RunOstrelundToExit(int argc, char** argv, const RunEngineCalls& calls);
