#pragma once

// Helpers shared by the sources of the one-event-type engine; not part of its interface.

#include <Eigen/Dense>
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MathUtils/number_comparison_eigen.h"

namespace regression {
namespace mple_internal {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::endl;
using std::pair;
using std::set;
using std::string;
using std::vector;

typedef vector<pair<VectorXd, MatrixXd>> CovariateList;

constexpr int kNumGaussLaguerrePoints = 40;

inline bool IsInfiniteBound(const double& value) { return value > DBL_MAX; }

// Local date and time in asctime form; the text ends in a line break.
inline string TimeLine() {
  const time_t now = time(nullptr);
  const char* text = std::asctime(std::localtime(&now));
  return text == nullptr ? string("\n") : string(text);
}

inline vector<double> SortedTimes(const set<double>& distinct_times) {
  return vector<double>(distinct_times.begin(), distinct_times.end());
}

// Number of distinct times t_m <= bound (the times are ascending).
inline int NumTimesAtOrBelow(const vector<double>& times, const double& bound) {
  return static_cast<int>(std::upper_bound(times.begin(), times.end(), bound) - times.begin());
}

inline int NumCovariates(const pair<VectorXd, MatrixXd>& x_i) {
  return static_cast<int>(x_i.first.size() + x_i.second.rows());
}

inline bool HasTimeDependentRows(const pair<VectorXd, MatrixXd>& x_i) {
  return x_i.second.rows() > 0;
}

// Every per-time entry must hold one value or one per distinct time.
inline bool EntriesHaveOneOrM(const vector<VectorXd>& entries, const int64_t M) {
  for (const VectorXd& entry : entries) {
    if (entry.size() != 1 && entry.size() != M) return false;
  }
  return true;
}

// Every subject with time-dependent covariates must have one column per distinct time.
inline bool TimeDependentColumnsMatch(const CovariateList& x, const int64_t M) {
  for (const pair<VectorXd, MatrixXd>& x_i : x) {
    if (HasTimeDependentRows(x_i) && x_i.second.cols() != M) return false;
  }
  return true;
}

// Every subject must have p covariates and p flags.
inline bool CovariateCountsMatch(const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                                 const int64_t p) {
  if (is_time_indep.size() != x.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (NumCovariates(x[i]) != p || static_cast<int64_t>(is_time_indep[i].size()) != p) {
      return false;
    }
  }
  return true;
}

inline void CumulativeSums(const VectorXd& lambda, VectorXd* out) {
  out->resize(lambda.size());
  double running = 0.0;
  for (int64_t m = 0; m < lambda.size(); ++m) {
    running += lambda(m);
    (*out)(m) = running;
  }
}

// Distance between the cumulative sums of two lambda vectors; false (with a message naming the
// caller) when their lengths differ.
inline bool CumulativeLambdaDistance(const char* caller, const VectorXd& old_lambda,
                                     const VectorXd& new_lambda, double* distance) {
  if (old_lambda.size() != new_lambda.size()) {
    std::cout << "ERROR in " << caller << ": Mismatching dimensions: "
              << "old_lambda (" << old_lambda.size() << ") vs. new_lambda (" << new_lambda.size()
              << ")." << endl;
    return false;
  }
  VectorXd old_cumulative;
  VectorXd new_cumulative;
  CumulativeSums(old_lambda, &old_cumulative);
  CumulativeSums(new_lambda, &new_cumulative);
  *distance = math_utils::VectorAbsoluteDifferenceSafe(old_cumulative, new_cumulative, 0.01);
  return true;
}

}  // namespace mple_internal
}  // namespace regression
