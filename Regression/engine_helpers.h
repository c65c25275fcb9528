#pragma once

// Small helpers of both estimation engines, the reference step functions and the compact road
// alike: one home for each.

#include <Eigen/Dense>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace regression {
namespace engine_helpers {

// The engines' process-wide switches, read once where a caller enters an engine and passed down
// from there as arguments, so that no step below reads or changes them.
struct EngineOptions {
  // Progress and milestone lines.
  bool logging_on_ = false;
  // True: the log-likelihood as one sum and the covariance by second differences. False:
  // per-subject log-likelihoods and the outer-product covariance.
  bool no_use_pos_def_variance_ = false;
  // The multivariate convergence tests compare exp(-cumulative lambda).
  bool use_exp_lambda_convergence_ = false;
};

// The same options with the log-likelihood in the sum form: the reported log-likelihood is always
// the single sum, whatever covariance form was chosen.
inline EngineOptions WithSumForm(EngineOptions options) {
  options.no_use_pos_def_variance_ = true;
  return options;
}

// An interval end above the largest finite double: the subject is right-censored.
inline bool IsInfiniteBound(const double value) { return value > DBL_MAX; }

inline bool IsFinitePositive(const double value) { return value > 0.0 && std::isfinite(value); }

// Local date and time in asctime form; the text ends in a line break.
std::string TimeLine();

// Iterations between progress lines, from the problem size (sum over event types of n M p).
int ProgressPeriod(const int64_t size);

// Lambda_m = lambda_1 + ... + lambda_m, or exp(-Lambda_m) when use_exp is set.
Eigen::VectorXd CumulativeHazard(const Eigen::VectorXd& lambda, const bool use_exp);

// The forcing rule on one event type's intervals (L_i, U_i]: Lmax is the largest finite L_i (-1.0
// when there is none); the positive finite L_i and the positive finite U_i <= Lmax are the kept
// distinct times, the other positive finite U_i the late times (their subjects become
// right-censored at L_i).
void ForcedDistinctTimes(const std::vector<double>& lower_time_bounds,
                         const std::vector<double>& upper_time_bounds, double* largest_lower,
                         std::set<double>* kept, std::set<double>* late);

// True when `kept` is the first |kept| times of `all`: only then does cutting the trailing
// columns of a time-dependent covariate matrix leave one column per kept time.
bool IsLeadingSubset(const std::set<double>& kept, const std::set<double>& all);

}  // namespace engine_helpers
}  // namespace regression
