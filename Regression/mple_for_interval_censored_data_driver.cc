/*
 * Fits beta and lambda to interval-censored data by an EM iteration. InitializeData turns the
 * subjects into parallel per-subject members, the short PerformEmAlgorithmForParameterEstimation
 * hands those members to the long one, and the long one wires its steps as closures into
 * RunEmLoop. The closures share exp_beta_x, weights, posterior_means and the current iterate by
 * reference, so an iteration has to refresh exp_beta_x first, then do the E-step, then the M-step.
 * EmAlgorithmHasConverged measures how far apart two iterates are.
 */
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>

#include "MathUtils/number_comparison_eigen.h"
#include "Regression/compact_sums.h"
#include "Regression/em_loop.h"
#include "Regression/engine_helpers.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_internal.h"
#include "StringUtils/string_utils.h"
#include "TestUtils/timer_utils.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using math_utils::Expression;
using math_utils::GaussianQuadratureTuple;
using std::endl;
using std::set;
using std::string;
using std::vector;

using mple_internal::CovariateList;
using mple_internal::CumulativeLambdaDistance;
using mple_internal::NumCovariates;

// Returns 1 on rejected input, otherwise the result of RunEmLoop. beta and lambda are required,
// while log_likelihood and variance may be null, which leaves the matching step unset.
int MpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
    const double& r, const double& convergence_threshold, const double& integral_constant_factor,
    const int spacing, const int max_itr,
    const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
    const Expression& transformation, const Expression& transformation_derivative,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<vector<MatrixXd>>& x_x_transpose,
    const vector<vector<bool>>& r_i_star_indicator, int* itr, double* log_likelihood,
    VectorXd* beta, VectorXd* lambda, MatrixXd* variance) {
  if (beta == nullptr || lambda == nullptr) {
    std::cout << "ERROR in Performing EM Algorithm: Null input." << endl;
    return 1;
  }
  const int64_t n = static_cast<int64_t>(lower_time_bounds.size());
  // Has to come before x[0] is read below. The checker does not receive x_x_transpose or
  // r_i_star_indicator, so their lengths are compared with n here and passed as one flag.
  if (!mple_internal::CheckEmInput(distinct_times, lower_time_bounds, upper_time_bounds,
                                   is_time_indep, x,
                                   static_cast<int64_t>(x_x_transpose.size()) == n &&
                                       static_cast<int64_t>(r_i_star_indicator.size()) == n)) {
    return 1;
  }

  const int64_t M = static_cast<int64_t>(distinct_times.size());
  const int64_t p = NumCovariates(x[0]);
  // Working storage that the closures below capture by reference. RunEmLoop is called inside this
  // function, so these locals are still alive whenever a step uses them.
  vector<VectorXd> exp_beta_x;
  MatrixXd weights;
  VectorXd posterior_means;
  mple_internal::UnivariateIterate current;
  EmLoopSteps loop;
  mple_internal::StartUnivariateIterate(convergence_threshold, M, p, beta, lambda, &current, &loop);
  // The spreads of the covariates as the compact road finds them, from a layout of the same input.
  mple_internal::SetUnivariateRunOff(
      [&]() {
        // The layout is built when the callback runs, not up front, and is released when it
        // returns. An empty vector stands for a layout that could not be built.
        CompactEventData layout;
        return BuildCompactEventData(distinct_times, lower_time_bounds, upper_time_bounds,
                                     is_time_indep, x, &layout)
                   ? CompactCovariateSpreads(layout)
                   : VectorXd();
      },
      itr, beta, lambda, &current, &loop.run_off);
  // Reads the current beta and refills exp_beta_x, which both the E-step and the M-step read.
  // Running either of them first would mix a new beta with old exponentials.
  loop.exp_beta_x = [&](const int iteration) {
    return mple_internal::ReportExpBetaX(
        ComputeExpBetaX(current.beta_, is_time_indep, x, &exp_beta_x), iteration);
  };
  // Turns the current beta and lambda into weights and posterior_means, the two inputs that the
  // M-step takes from this step.
  loop.e_step = [&]() {
    return DoEStep(transformation, transformation_derivative, distinct_times, lower_time_bounds,
                   upper_time_bounds, current.beta_, current.lambda_, exp_beta_x, r,
                   integral_constant_factor, gaussian_laguerre_points, &weights, &posterior_means);
  };
  // The old beta comes from current while the new estimates go to the caller's beta and lambda, so
  // the old and new iterates are held in separate vectors and can be compared.
  loop.m_step = [&](const int iteration) {
    return DoMStep(iteration, current.beta_, posterior_means, weights, exp_beta_x, is_time_indep, x,
                   x_x_transpose, r_i_star_indicator, beta, lambda);
  };
  const mple_internal::EngineOptions options = mple_internal::UnivariateOptions();
  if (log_likelihood != nullptr) {
    // beta and lambda are dereferenced when the step runs, not when it is assigned here, so the
    // likelihood is taken at the estimates the caller's vectors hold by then.
    loop.log_likelihood = [&]() {
      return mple_internal::ProfileLikelihood(
          engine_helpers::WithSumForm(options), transformation, transformation_derivative, r,
          integral_constant_factor, convergence_threshold, max_itr, gaussian_laguerre_points,
          distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x,
          r_i_star_indicator, *beta, *lambda, log_likelihood, nullptr);
    };
  }
  if (variance != nullptr) {
    // Like the likelihood step, this reads the estimates at the time it is run. It is the one step
    // that uses spacing.
    loop.variance = [&]() {
      return ComputeVariance(transformation, transformation_derivative, r, integral_constant_factor,
                             convergence_threshold, spacing, max_itr, gaussian_laguerre_points,
                             distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x,
                             r_i_star_indicator, *beta, *lambda, variance);
    };
  }
  return RunEmLoop(
      loop, mple_internal::UnivariateLoopSettings(options, convergence_threshold, max_itr, n, M, p),
      itr);
}

int MpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
    int* itr, double* log_likelihood, VectorXd* beta, VectorXd* lambda, MatrixXd* variance) {
  // The members passed below are read only after InitializeInput succeeds. A failure gives 1, the
  // same code the long overload uses for bad input.
  if (!InitializeInput()) return 1;
  return PerformEmAlgorithmForParameterEstimation(
      r_, convergence_threshold_, integral_constant_factor_, spacing_, max_itr_,
      gaussian_laguerre_points_, transformation_, transformation_derivative_, distinct_times_,
      lower_time_bounds_, upper_time_bounds_, is_time_indep_, x_, x_x_transpose_,
      r_i_star_indicator_, itr, log_likelihood, beta, lambda, variance);
}

// Adds the beta distance and the cumulative lambda distance and compares the sum with the
// threshold. With distances 0.0004 and 0.0007 and a threshold of 0.001, the sum 0.0011 means not
// converged, although each part is below the threshold. False also stands for mismatched input,
// and in that case difference is left unwritten.
bool MpleForIntervalCensoredData::EmAlgorithmHasConverged(
    const double& convergence_threshold, const VectorXd& old_beta, const VectorXd& new_beta,
    const VectorXd& old_lambda, const VectorXd& new_lambda, double* difference) {
  if (old_beta.size() != new_beta.size()) {
    std::cout << "ERROR in EmAlgorithmHasConverged: Mismatching dimensions: "
              << "old_beta (" << old_beta.size() << ") vs. new_beta (" << new_beta.size() << ")."
              << endl;
    return false;
  }
  double lambda_distance = 0.0;
  if (!CumulativeLambdaDistance("EmAlgorithmHasConverged", old_lambda, new_lambda,
                                &lambda_distance)) {
    return false;
  }
  const double d =
      math_utils::VectorAbsoluteDifferenceSafe(old_beta, new_beta, 0.01) + lambda_distance;
  // Stored before the comparison, so the caller gets the distance whether or not the threshold is
  // met.
  if (difference != nullptr) *difference = d;
  return d < convergence_threshold;
}

// Fills the per-subject members so that index i means the same subject in each of them. On a false
// return they may be partly filled and must not be used.
bool MpleForIntervalCensoredData::InitializeData(
    const file_reader_utils::TimeDepIntervalCensoredData& data) {
  // Subjects are appended below, so a repeated call would otherwise add to the previous data set.
  distinct_times_.clear();
  lower_time_bounds_.clear();
  upper_time_bounds_.clear();
  x_.clear();
  is_time_indep_.clear();

  // When force_one_right_censored_ is off, late_times stays empty, so no covariate columns are cut
  // and the upper bounds are kept as given.
  double largest_lower = -1.0;
  set<double> late_times;
  if (force_one_right_censored_) {
    // No subjects means no bounds to derive times from. This counts as success and leaves the
    // members empty.
    if (data.subject_info_.empty()) return true;
    vector<double> lower_bounds;
    vector<double> upper_bounds;
    for (const file_reader_utils::SubjectInfo& subject : data.subject_info_) {
      // Subjects without an outcome are rejected below.
      if (subject.times_.empty()) continue;
      lower_bounds.push_back(subject.times_[0].lower_time_);
      upper_bounds.push_back(subject.times_[0].upper_time_);
    }
    engine_helpers::ForcedDistinctTimes(lower_bounds, upper_bounds, &largest_lower,
                                        &distinct_times_, &late_times);
    // The covariate matrices have one column per time of the data set's own set; cutting their
    // last columns is only right when the dropped times are that set's largest ones.
    const set<double> no_times;
    const set<double>& all_times =
        data.distinct_times_.empty() ? no_times : data.distinct_times_[0];
    // If times {1, 2, 4} are kept out of {1, 2, 4, 7}, cutting one column from the right removes
    // the column of time 7. If {1, 4, 7} were kept, the same cut would remove the wrong column.
    if (!engine_helpers::IsLeadingSubset(distinct_times_, all_times)) {
      std::cout << "ERROR in Performing EM Algorithm: the " << distinct_times_.size()
                << " distinct times kept are not the leading times of the data set's "
                << all_times.size() << " distinct times." << endl;
      return false;
    }
  } else {
    if (data.distinct_times_.empty()) {
      std::cout << "ERROR in Performing EM Algorithm: Expected a single dependent covariate, "
                << "but the data set has no distinct times." << endl;
      return false;
    }
    distinct_times_ = data.distinct_times_[0];
  }

  const int64_t num_late = static_cast<int64_t>(late_times.size());
  for (const file_reader_utils::SubjectInfo& subject : data.subject_info_) {
    // Each subject must have exactly one outcome. This check guards the reads of element 0 below.
    if (subject.times_.size() != 1 || subject.linear_terms_values_.size() != 1 ||
        subject.is_time_indep_.size() != 1) {
      std::cout << "ERROR in Performing EM Algorithm: Expected "
                << "a single dependent covariate for subject, but found " << subject.times_.size()
                << " sets of distinct times, " << subject.linear_terms_values_.size()
                << " sets of covariate values, and " << subject.is_time_indep_.size()
                << " sets of other event information." << endl;
      return false;
    }
    const double lower = subject.times_[0].lower_time_;
    const double upper = subject.times_[0].upper_time_;
    is_time_indep_.push_back(subject.is_time_indep_[0]);
    lower_time_bounds_.push_back(lower);
    // An upper bound past the largest lower bound becomes infinite, which marks the subject as
    // right-censored. With a largest lower bound of 5, an upper bound of 5 stays and 6 becomes
    // infinity. The negated comparison sends a NaN bound the same way.
    if (force_one_right_censored_ && !(upper <= largest_lower)) {
      upper_time_bounds_.push_back(std::numeric_limits<double>::infinity());
    } else {
      upper_time_bounds_.push_back(upper);
    }
    x_.push_back(subject.linear_terms_values_[0]);
    MatrixXd& dependent = x_.back().second;
    if (num_late > 0 && dependent.cols() > 0) {
      // With 10 columns and 3 late times, 7 columns remain. The floor of 0 prevents a negative
      // column count.
      const int64_t keep = std::max<int64_t>(0, dependent.cols() - num_late);
      // leftCols is a view into the matrix being assigned, so it is copied into a temporary before
      // the matrix is resized.
      dependent = MatrixXd(dependent.leftCols(keep));
    }
  }
  return true;
}

void MpleForIntervalCensoredData::InitializeTimers() {}

void MpleForIntervalCensoredData::PrintTimers() {
  for (size_t k = 0; k < timers_.size(); ++k) {
    std::cout << "Timer " << k << ": " << test_utils::GetElapsedTimeString(timers_[k]) << endl;
  }
}

// Sets beta to five fixed values and reads lambda from a file, one number per line. There is no
// return status: without the file, lambda stays all zero, and after an unreadable line the entries
// read so far are kept.
void KZWGetFinalBetaLambda(VectorXd* beta, VectorXd* lambda) {
  if (beta == nullptr || lambda == nullptr) return;
  const int64_t kNumStoredLambda = 519;
  // Entries that no line fills stay 0.
  *lambda = VectorXd::Zero(kNumStoredLambda);
  beta->resize(5);
  *beta << -0.225523801201534, 0.4801642507546311, 0.2441143248959863, 0.4975903901648592,
      0.3360799253175714;
  std::ifstream file("OutputFiles/mple_for_interval_censored_data_lambda.txt");
  if (!file.is_open()) {
    std::cout << "Couldn't open lambda file." << endl;
    return;
  }
  string line;
  int64_t next = 0;
  // Stops at the end of the file or once lambda is full, whichever comes first. A file of 500
  // numbers leaves entries 500 to 518 at 0.
  while (next < kNumStoredLambda && std::getline(file, line)) {
    // getline removes the newline but not the carriage return of a file with Windows line endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    double value = 0.0;
    if (!string_utils::Stod(line, &value)) {
      std::cout << "ERROR: Unable to parse '" << line << "' as a numeric value." << endl;
      return;
    }
    (*lambda)(next++) = value;
  }
}

}  // namespace regression
