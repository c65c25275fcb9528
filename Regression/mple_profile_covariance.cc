// The profile likelihoods around the final coefficients and the covariance from them, shared by
// the compact road and the reference step functions of the one-event-type engine.

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>

#include "MathUtils/number_comparison_eigen.h"
#include "MathUtils/statistics_utils.h"
#include "Regression/engine_helpers.h"
#include "Regression/laguerre_sum.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_internal.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::endl;
using std::set;
using std::vector;

using mple_internal::CovariateList;
using mple_internal::EngineOptions;
using mple_internal::TimeDependentColumnsMatch;

namespace mple_internal {

// Estimates the covariance of the fitted coefficients by recomputing the profile likelihood at the
// final coefficients and at points a small step away from them. CovarianceFromProfiles drives the
// work: it checks the arguments, has ProfileLikelihoodsAroundBeta fill the tables through the
// plan's schedule and profile function, has VarianceFromProfileLikelihoods turn them into a
// matrix, and then undoes the scaling of the step directions. The flag no_use_pos_def_variance_
// fixes the shape and meaning of the tables, so filling and reading them must use the same value.
// IterateProfileJumps is the loop that holds the coefficients and repeats the update of the jumps.
// Status 0 means success, 1 a null output, 6 a failed computation and 7 a negative variance.
EngineOptions UnivariateOptions() {
  EngineOptions options;
  options.logging_on_ = MpleForIntervalCensoredData::logging_on_;
  options.no_use_pos_def_variance_ = MpleForIntervalCensoredData::no_use_pos_def_variance_;
  return options;
}

void PrintProfileIterationLimit(const int max_itr) {
  std::cout << "ERROR in ComputeProfileLikelihood: "
            << "E-M algorithm exceeded maximum number of allowed "
            << "iterations: " << max_itr << endl;
}

void PrintNewtonProfileIterationLimit(const int max_itr) {
  std::cout << "ERROR in ComputeProfileLikelihood: a profile likelihood of the standard errors "
               "reached its iteration limit of "
            << max_itr
            << " (--max_itr) before it converged, after the fit converged. --max_itr is the "
               "limit of the fit and of each profile likelihood: run it again with a higher "
               "--max_itr for the standard errors."
            << endl;
}

// Repeats update from final_lambda until ProfileRunEnds stops the run, then hands the newest jumps
// to finish, whose result is returned. The limit is exclusive: with max_itr = 5, updates 1 to 4
// may run and reaching i = 5 fails, so max_itr = 1 fails before any update.
bool IterateProfileJumps(
    const bool logging_on, const double& convergence_threshold, const int max_itr,
    const VectorXd& final_lambda,
    const std::function<bool(const int i, const VectorXd& lambda, VectorXd* new_lambda)>& update,
    const std::function<bool(const VectorXd& lambda)>& finish,
    engine_helpers::ProfileDepth* depth) {
  VectorXd lambda = final_lambda;
  VectorXd new_lambda;
  for (int i = 1;; ++i) {
    if (i >= max_itr) {
      PrintProfileIterationLimit(max_itr);
      return false;
    }
    // new_lambda is empty on the first pass and later holds the jumps of two passes back, so
    // update must size and overwrite it rather than read it.
    if (!update(i, lambda, &new_lambda)) return false;
    bool converged = false;
    // converged changes only inside the callback, so a run that ends without the test passing
    // prints no convergence line.
    if (engine_helpers::ProfileRunEnds(i, depth, [&]() {
          converged = MpleForIntervalCensoredData::ProfileEmAlgorithmHasConverged(
              convergence_threshold, lambda, new_lambda);
          return converged;
        })) {
      if (logging_on && converged) std::cout << "PL converged in: " << i << endl;
      return finish(new_lambda);
    }
    // Swapping makes the new jumps current without copying and leaves the old buffer for the next
    // update to fill.
    lambda.swap(new_lambda);
  }
}

// Rejects empty input and sizes that disagree with p, M or the number of subjects, all with the
// same message. The sizes printed can look consistent when it was the time-dependent columns that
// did not match M.
bool CheckProfileLikelihoodsInput(const int64_t p, const int64_t M,
                                  const set<double>& distinct_times,
                                  const vector<double>& lower_time_bounds,
                                  const vector<double>& upper_time_bounds, const CovariateList& x) {
  const int64_t n = static_cast<int64_t>(x.size());
  if (p == 0 || M == 0 || n == 0 || static_cast<int64_t>(distinct_times.size()) != M ||
      static_cast<int64_t>(lower_time_bounds.size()) != n ||
      static_cast<int64_t>(upper_time_bounds.size()) != n || !TimeDependentColumnsMatch(x, M)) {
    std::cout << "ERROR in ComputeProfileLikelihoods: Empty input: "
              << "final_beta.size(): " << p << ", final_lambda.size(): " << M << ", x.size(): " << n
              << ", distinct_times.size(): " << distinct_times.size()
              << ", lower_time_bounds.size(): " << lower_time_bounds.size()
              << ", upper_time_bounds.size(): " << upper_time_bounds.size() << endl;
    return false;
  }
  return true;
}

// Fills the tables in one of two forms. In the standard form, pl_toggle_one_dim has p totals, one
// per single step, and pl_toggle_two_dim is p by p with one total per pair of steps. Otherwise
// they hold values per subject: n at the final coefficients, and an n by p matrix whose column i
// belongs to the step along direction i.
bool ProfileLikelihoodsAroundBeta(const EngineOptions& options,
                                  const engine_helpers::ProfileSchedule& schedule,
                                  const ProfileFunction& profile, const int64_t n,
                                  const int spacing, const VectorXd& final_beta, double* pl,
                                  VectorXd* pl_toggle_one_dim, MatrixXd* pl_toggle_two_dim,
                                  const MatrixXd* step_directions) {
  const int64_t p = final_beta.size();
  const bool standard_form = options.no_use_pos_def_variance_;
  if (standard_form) {
    engine_helpers::Resize(pl_toggle_one_dim, p).setZero();
    engine_helpers::Resize(pl_toggle_two_dim, p, p).setZero();
  } else {
    engine_helpers::Resize(pl_toggle_one_dim, n).setZero();
    engine_helpers::Resize(pl_toggle_two_dim, n, p).setZero();
  }
  // The step shrinks with the sample size: spacing 5 and n = 400 give h = 5 / 20 = 0.25. The
  // variance functions receive the same n and spacing, and the two must agree.
  const double h = static_cast<double>(spacing) / std::sqrt(static_cast<double>(n));
  // This vector and per_subject are shared by all runs through the captures, so the schedule must
  // not execute two runs at the same time.
  VectorXd coefficients;
  // Moves the coefficients one step along direction i.
  auto step = [&](const int64_t i) {
    if (step_directions == nullptr) {
      coefficients(i) += h;
    } else {
      coefficients.noalias() += h * step_directions->col(i);
    }
  };
  // Profile likelihood k is the one at the final coefficients for k = 0, at final_beta + h d_i
  // for k = i + 1, and (standard form) at final_beta + h d_i + h d_j for
  // k = i (i + 1) / 2 + p + 1 + j, j <= i, d_i direction i (e_i without directions): k counts the
  // progress lines.
  const int64_t total = standard_form ? p * (p + 3) / 2 : p;
  VectorXd per_subject;
  // total leaves out run 0, which gets an empty line. With p = 3 the standard form counts 3 single
  // steps and 6 pairs, 3 * 6 / 2 = 9.
  const engine_helpers::ProfileLineText line = [total](const int64_t k) {
    if (k == 0) return std::string();
    return "Finished " + std::to_string(k) + " of " + std::to_string(total) +
           " computations for Covariance Matrix.";
  };
  auto run = [&](const int64_t k, engine_helpers::ProfileDepth* depth) {
    if (k == 0) {
      if (profile(final_beta, depth, pl, standard_form ? nullptr : pl_toggle_one_dim)) return true;
      std::cout << "ERROR: Failed to compute Profile "
                << "Likelihood at final beta." << endl;
      return false;
    }
    // Each run restarts from the final coefficients; otherwise the steps of earlier runs would add
    // up.
    coefficients = final_beta;
    bool ok = false;
    if (k <= p) {
      const int64_t i = k - 1;
      step(i);
      if (standard_form) {
        ok = profile(coefficients, depth, &(*pl_toggle_one_dim)(i), nullptr);
      } else {
        engine_helpers::Resize(&per_subject, n).setZero();
        ok = profile(coefficients, depth, nullptr, &per_subject);
        // The column is written only on success, so a failed run leaves it at zero.
        if (ok) pl_toggle_two_dim->col(i) = per_subject;
      }
      if (!ok) {
        std::cout << "ERROR: Failed to compute Profile "
                  << "Likelihood for toggling coordinate i = " << i + 1 << "." << endl;
      }
    } else {
      // Recovers the pair from the run number by finding the row of the lower triangle. For p = 3
      // and k = 8 the offset is 4: rows 0 and 1 take offsets 0 to 2, so i = 2 and j = 4 - 3 = 1.
      int64_t i = 0;
      while ((i + 1) * (i + 2) / 2 <= k - p - 1) ++i;
      const int64_t j = k - p - 1 - i * (i + 1) / 2;
      step(i);
      // For i = j this is a second step along the same direction, which gives the point 2h away.
      // Only j <= i occurs, so entries above the diagonal stay zero.
      step(j);
      ok = profile(coefficients, depth, &(*pl_toggle_two_dim)(i, j), nullptr);
      if (!ok) {
        std::cout << "ERROR: Failed to compute Profile "
                  << "Likelihood for toggling coordinate (i, j) = (" << i + 1 << ", " << j + 1
                  << ")." << endl;
      }
    }
    return ok;
  };
  // The schedule prints the lines. The run at the estimates starts at the maximum; the others move
  // one coefficient, then (standard form) two.
  const engine_helpers::ProfileKindOf kind = [p](const int64_t k) {
    return k == 0 ? 0 : k <= p ? 1 : 2;
  };
  return schedule(total + 1, run, line, kind);
}

int CovarianceFromProfiles(const EngineOptions& options, const ProfilePlan& plan, const int64_t n,
                           const int spacing, const VectorXd& beta, MatrixXd* variance) {
  const int status = CheckVarianceArguments(spacing, variance);
  if (status != 0) return status;
  double pl = 0.0;
  VectorXd pl_vector;
  MatrixXd pl_matrix;
  // Without directions a null pointer is passed on, and each step then moves a single coefficient.
  const MatrixXd* directions = plan.directions.size() > 0 ? &plan.directions : nullptr;
  if (!ProfileLikelihoodsAroundBeta(options, plan.schedule, plan.profile, n, spacing, beta, &pl,
                                    &pl_vector, &pl_matrix, directions)) {
    return 6;
  }
  const int variance_status = VarianceFromProfileLikelihoods(
      options.no_use_pos_def_variance_, n, spacing, pl, pl_vector, pl_matrix, variance);
  // The difference quotients stand for the covariance in the steps' coordinates.
  if (variance_status == 0) engine_helpers::UnscaleCovariance(plan.directions, variance);
  // On status 7 the matrix has been written but not unscaled, so it is still in the steps'
  // coordinates.
  return variance_status;
}

// Called before the first profile is computed, so a null output or a spacing of zero or less costs
// no iterations.
int CheckVarianceArguments(const int spacing, const MatrixXd* variance) {
  if (variance == nullptr) {
    std::cout << "ERROR in ComputeVariance: Null Input." << endl;
    return 1;
  }
  // A zero step makes every difference quotient meaningless.
  if (spacing <= 0) {
    std::cout << "ERROR in ComputeVariance: spacing must be positive, found " << spacing << "."
              << endl;
    return 6;
  }
  return 0;
}

// second_differences must be the form the tables were filled in. pl enters only the second
// differences; the other form takes its baseline from the per-subject values in pl_toggle_one_dim.
int VarianceFromProfileLikelihoods(const bool second_differences, const int64_t n,
                                   const int spacing, const double pl,
                                   const VectorXd& pl_toggle_one_dim,
                                   const MatrixXd& pl_toggle_two_dim, MatrixXd* variance) {
  const int num_subjects = static_cast<int>(n);
  const bool ok =
      second_differences
          ? MpleForIntervalCensoredData::ComputeVarianceFromProfileLikelihoods(
                num_subjects, spacing, pl, pl_toggle_one_dim, pl_toggle_two_dim, variance)
          : MpleForIntervalCensoredData::ComputeAlternateVarianceFromProfileLikelihoods(
                num_subjects, spacing, pl_toggle_one_dim, pl_toggle_two_dim, variance);
  if (!ok) return 6;
  // NaN is not negative, so the variance test below would let it pass.
  if (!variance->allFinite()) {
    std::cout << "ERROR in ComputeVariance: the covariance matrix has an entry that is not finite:"
              << endl
              << *variance << endl;
    return 6;
  }
  // Status 7 is kept apart from 6 because the matrix here is complete and finite, yet has a
  // negative variance.
  return math_utils::NegativeVariance(*variance) ? 7 : 0;
}

}  // namespace mple_internal

}  // namespace regression
