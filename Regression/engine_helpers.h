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
