/*
 * Prepares the one-event-type transformation model for the EM and supplies the covariate
 * arithmetic its steps use. The parameter r yields the formulas of G and G', the integral constant
 * and the quadrature rule; the data yield outer products and risk-set flags. The longest
 * InitializeInput runs all of this, and the instance form checks the members before passing them
 * through it. Covariates are stored split into a time-independent vector and a time-dependent
 * matrix, and one walk over the flags puts them back in covariate order for the functions that
 * read, dot or accumulate them. The input checks and failure messages at the end serve the set-up
 * functions above them.
 */
#include "Regression/mple_for_interval_censored_data.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>

#include "MathUtils/data_structures.h"
#include "MathUtils/eq_solver.h"
#include "MathUtils/gamma_fns.h"
#include "MathUtils/gaussian_quadrature.h"
#include "Regression/mple_for_interval_censored_data_internal.h"
#include "StringUtils/string_utils.h"
#include "TestUtils/timer_utils.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using math_utils::Expression;
using math_utils::GaussianQuadratureTuple;
using std::endl;
using std::pair;
using std::set;
using std::string;
using std::vector;

using mple_internal::CovariateList;
using mple_internal::HasTimeDependentRows;
using mple_internal::IsInfiniteBound;
using mple_internal::NumCovariates;
using mple_internal::NumTimesAtOrBelow;
using mple_internal::SortedTimes;
using mple_internal::TimeDependentColumnsMatch;

std::vector<test_utils::Timer> MpleForIntervalCensoredData::timers_;
bool MpleForIntervalCensoredData::force_one_right_censored_ = false;
bool MpleForIntervalCensoredData::no_use_pos_def_variance_ = false;
bool MpleForIntervalCensoredData::logging_on_ = false;
int MpleForIntervalCensoredData::max_itr_ = 0;
double MpleForIntervalCensoredData::convergence_threshold_ = 0.0;

// Writes both formulas as text and parses them. r = 0 has its own branch because log(1 + r x)/r
// would divide by zero; its limit is x, with derivative 1. For r = 0.5 and x = 2 the formulas give
// G = log(2)/0.5 = 1.386 and G' = 1/2. If the second parse fails, the first output has already
// been replaced.
bool MpleForIntervalCensoredData::ConstructTransformation(const double& r,
                                                          Expression* transformation,
                                                          Expression* transformation_derivative) {
  if (transformation == nullptr || transformation_derivative == nullptr) {
    std::cout << "ERROR in ConstructTransformation: Null input." << endl;
    return false;
  }
  const string r_text = string_utils::Itoa(r);
  string g_text = "x";
  string g_prime_text = "1";
  if (r != 0.0) {
    // Explicit product and parentheses: "1e-07x" or "/1e-07" would not parse, or would bind
    // wrongly, when r is written in scientific notation.
    g_text = "log(1+" + r_text + "*x)/(" + r_text + ")";
    g_prime_text = "1/(1+" + r_text + "*x)";
  }
  if (!math_utils::ParseExpression(g_text, transformation)) {
    std::cout << "ERROR: Unable to parse '" << g_text << "' as an Expression." << endl;
    return false;
  }
  if (!math_utils::ParseExpression(g_prime_text, transformation_derivative)) {
    std::cout << "ERROR: Unable to parse '" << g_prime_text << "' as an Expression." << endl;
    return false;
  }
  return true;
}

bool MpleForIntervalCensoredData::ComputeGaussianLaguerrePoints(
    const int n, const double& r, vector<GaussianQuadratureTuple>* gaussian_laguerre_points) {
  if (gaussian_laguerre_points == nullptr) {
    std::cout << "ERROR in ComputeGaussianLaguerrePoints: Null input." << endl;
    return false;
  }
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(r > 0.0)) {
    std::cout << "ERROR: Bad value for r: " << r << " (must have r >= 0)" << endl;
    return false;
  }
  // The exponent 1/r - 1 stays above -1 for every positive r, which the weight function needs to
  // be integrable at 0: r = 0.5 gives 1, r = 2 gives -0.5.
  if (!math_utils::ComputeGaussLaguerreQuadrature(n, 1.0 / r - 1.0, 0.0, 1.0,
                                                  gaussian_laguerre_points)) {
    return false;
  }
  // The weights carry Gamma(1/r), which overflows for very small r.
  for (const GaussianQuadratureTuple& point : *gaussian_laguerre_points) {
    if (!std::isfinite(point.weight_) || !std::isfinite(point.abscissa_)) {
      std::cout << "ERROR in ComputeGaussianLaguerrePoints: the Gauss-Laguerre points for r = " << r
                << " are not finite (r is too small)." << endl;
      // The output still holds the rejected points here, so a caller must not use it after a false
      // return.
      return false;
    }
  }
  return true;
}

bool MpleForIntervalCensoredData::ComputeIntegralConstantFactor(const double& r,
                                                                double* integral_constant_factor) {
  if (integral_constant_factor == nullptr) {
    std::cout << "ERROR in ComputeIntegralConstantFactor: Null input." << endl;
    return false;
  }
  if (!(r > 0.0)) {
    std::cout << "ERROR: Bad value for r: " << r << " (must have r >= 0)" << endl;
    return false;
  }
  // This is the normalizing constant of the gamma density with shape 1/r and scale r, whose mean
  // is 1. For r = 0.5 it is 0.5^2 * Gamma(2) = 0.25, for r = 1 it is 1. The value stays local
  // until it has passed the check below, so a failure leaves the output as it was.
  const double constant = std::pow(r, 1.0 / r) * math_utils::Gamma(1.0 / r);
  // For very small r the power underflows and the gamma function overflows; the weights divide by
  // this constant, so nothing may go on with 0, inf or NaN.
  if (!std::isfinite(constant) || !(constant > 0.0)) {
    std::cout << "ERROR in ComputeIntegralConstantFactor: the integral constant for r = " << r
              << " is not a finite positive number (r is too small)." << endl;
    return false;
  }
  *integral_constant_factor = constant;
  return true;
}

bool MpleForIntervalCensoredData::InitializeInput(const double& r, double* integral_constant_factor,
                                                  Expression* transformation,
                                                  Expression* transformation_derivative) {
  if (integral_constant_factor == nullptr) {
    std::cout << "ERROR in InitializeInput: Null input." << endl;
    return false;
  }
  *integral_constant_factor = 0.0;
  // A negative or NaN r also differs from 0, so it enters the constant's computation and is
  // refused there.
  if (r != 0.0 && !ComputeIntegralConstantFactor(r, integral_constant_factor)) return false;
  return ConstructTransformation(r, transformation, transformation_derivative);
}

// No step reads another's output. The order therefore decides only which failure is reported first
// and which outputs have already been replaced when false is returned.
bool MpleForIntervalCensoredData::InitializeInput(
    const int n, const double& r, const set<double>& distinct_times,
    const vector<double>& lower_time_bounds, const vector<double>& upper_time_bounds,
    const vector<vector<bool>>& is_time_indep, const CovariateList& x,
    double* integral_constant_factor, vector<GaussianQuadratureTuple>* gaussian_laguerre_points,
    Expression* transformation, Expression* transformation_derivative,
    vector<vector<MatrixXd>>* x_x_transpose, vector<vector<bool>>* r_i_star_indicator) {
  if (r != 0.0 && !ComputeGaussianLaguerrePoints(n, r, gaussian_laguerre_points)) return false;
  if (!ComputeXTimesXTranspose(is_time_indep, x, x_x_transpose)) return false;
  if (!ComputeRiStarIndicator(distinct_times, lower_time_bounds, upper_time_bounds,
                              r_i_star_indicator)) {
    return false;
  }
  return InitializeInput(r, integral_constant_factor, transformation, transformation_derivative);
}

// The flags must match n exactly here, while CheckOuterProductInput accepts surplus flag rows. A
// NaN r passes the r_ < 0.0 test but is refused when the quadrature points are computed. The
// column check ties each time-dependent matrix to the distinct times, so an index m means the same
// time in the covariates, the outer products and the risk-set flags.
bool MpleForIntervalCensoredData::InitializeInput() {
  if (distinct_times_.empty() || lower_time_bounds_.empty() || upper_time_bounds_.empty() ||
      x_.empty() || r_ < 0.0) {
    return false;
  }
  const size_t n = lower_time_bounds_.size();
  if (upper_time_bounds_.size() != n || x_.size() != n || is_time_indep_.size() != n) return false;
  if (!TimeDependentColumnsMatch(x_, static_cast<int64_t>(distinct_times_.size()))) return false;
  return InitializeInput(num_gaussian_laguerre_points_, r_, distinct_times_, lower_time_bounds_,
                         upper_time_bounds_, is_time_indep_, x_, &integral_constant_factor_,
                         &gaussian_laguerre_points_, &transformation_, &transformation_derivative_,
                         &x_x_transpose_, &r_i_star_indicator_);
}

namespace {

// G(x) at each entry of 'values', or exp(-G(x)) with 'exp_of_negative'; an infinite bound gives 0.
// On failure 'failed_at' holds the entry that could not be evaluated.
bool EvaluateAtValues(const Expression& expression, const VectorXd& values,
                      const bool exp_of_negative, VectorXd* out, double* failed_at,
                      string* error_msg) {
  out->resize(values.size());
  // One map for the whole vector; only the value changes.
  std::map<string, double> var_values;
  // The iterator stays valid while the map lives, so each entry costs one assignment instead of a
  // lookup by name.
  const auto x_entry = var_values.emplace("x", 0.0).first;
  for (int64_t i = 0; i < values.size(); ++i) {
    const double s = values(i);
    // Handled before the formula, which is never evaluated at infinity. exp(-G) tends to 0 there,
    // and so does G' for r > 0. For r = 0 the formula of G' would give 1, but in the posterior
    // mean that factor is multiplied by exp(-G) = 0, so either value drops out.
    if (IsInfiniteBound(s)) {
      (*out)(i) = 0.0;
      continue;
    }
    x_entry->second = s;
    double g = 0.0;
    // With r = 0.5 and s = 2, g is 1.386 and the entry becomes exp(-1.386) = 0.25. On a failure
    // the entries before this one are already written.
    if (!math_utils::EvaluateExpression(expression, var_values, &g, nullptr, error_msg)) {
      *failed_at = s;
      return false;
    }
    (*out)(i) = exp_of_negative ? std::exp(-g) : g;
  }
  return true;
}

}  // namespace

bool MpleForIntervalCensoredData::ComputeExpTransformation(const Expression& transformation,
                                                           const VectorXd& values, VectorXd* out) {
  // An empty vector counts as an error here, just like a null output.
  if (out == nullptr || values.size() == 0) {
    std::cout << "ERROR in ComputeExpTransformation: Null input." << endl;
    return false;
  }
  double s = 0.0;
  string error_msg;
  if (!EvaluateAtValues(transformation, values, true, out, &s, &error_msg)) {
    mple_internal::PrintExpTransformationFailure(transformation, s, error_msg);
    return false;
  }
  return true;
}

// Shares its loop with ComputeExpTransformation but stores the formula's value itself. The failing
// entry is collected in s because the loop requires a place for it; the message here does not
// print it.
bool MpleForIntervalCensoredData::ComputeTransformationDerivative(
    const Expression& transformation_derivative, const VectorXd& values, VectorXd* out) {
  if (out == nullptr || values.size() == 0) {
    std::cout << "ERROR in ComputeTransformationDerivative: Null input." << endl;
    return false;
  }
  double s = 0.0;
  string error_msg;
  if (!EvaluateAtValues(transformation_derivative, values, false, out, &s, &error_msg)) {
    mple_internal::PrintTransformationDerivativeFailure(error_msg);
    return false;
  }
  return true;
}

namespace {

// Walks the flags of one subject, handing each covariate's value at distinct time m to visit(k,
// value). False when the flags ask for more values than the subject has, or m is not a column.
template <typename Visitor>
bool WalkXim(const int m, const vector<bool>& is_time_indep_i, const pair<VectorXd, MatrixXd>& x_i,
             Visitor visit) {
  const VectorXd& indep = x_i.first;
  const MatrixXd& dep = x_i.second;
  // Only a subject with time-dependent rows needs a valid m; for the others the column index is
  // never used and may be anything.
  if (dep.rows() > 0 && (m < 0 || m >= dep.cols())) return false;
  // Each kind of covariate has its own cursor, while k counts over both. Flags (true, false, true)
  // with time-independent values (5, 7) and a single row (1, 2, 3) at m = 1 give the visits (0,
  // 5), (1, 2), (2, 7).
  int64_t next_indep = 0;
  int64_t next_dep = 0;
  const int64_t p = static_cast<int64_t>(is_time_indep_i.size());
  for (int64_t k = 0; k < p; ++k) {
    if (is_time_indep_i[k]) {
      // The visitor has already seen the earlier covariates when this fails, so a visitor that
      // writes straight to an output leaves it partly changed.
      if (next_indep >= indep.size()) return false;
      visit(k, indep(next_indep++));
    } else {
      if (next_dep >= dep.rows()) return false;
      visit(k, dep(next_dep++, m));
    }
  }
  return true;
}

}  // namespace

// A subject with one kind of covariate is copied whole, without reading the flag values; only a
// mixed subject needs the walk. The count check comes first so that the copies cannot return a
// vector of another length than the flags.
bool MpleForIntervalCensoredData::GetXim(const int m, const vector<bool>& is_time_indep_i,
                                         const pair<VectorXd, MatrixXd>& x_i, VectorXd* out) {
  if (out == nullptr) return false;
  const int p = NumCovariates(x_i);
  if (p != static_cast<int>(is_time_indep_i.size())) {
    std::cout << "ERROR: Number of indep vars found (" << is_time_indep_i.size()
              << ") does not equal p (" << p << ")" << endl;
    return false;
  }
  // Tested before the range of m, since a matrix without rows has no column to select and the same
  // vector holds at every time.
  if (x_i.second.rows() == 0) {
    *out = x_i.first;
    return true;
  }
  if (m < 0 || m >= x_i.second.cols()) return false;
  if (x_i.first.size() == 0) {
    *out = x_i.second.col(m);
    return true;
  }
  // No zero fill is needed: a completed walk assigns each of the p entries exactly once.
  out->resize(p);
  return WalkXim(m, is_time_indep_i, x_i, [out](int64_t k, double value) { (*out)(k) = value; });
}

bool MpleForIntervalCensoredData::ComputeBetaDotXim(const int m,
                                                    const vector<bool>& is_time_indep_i,
                                                    const VectorXd& beta,
                                                    const pair<VectorXd, MatrixXd>& x_i,
                                                    double* out) {
  if (out == nullptr || beta.size() != static_cast<int64_t>(is_time_indep_i.size())) return false;
  // Shortcut for a purely time-independent subject whose values line up with beta one to one; m is
  // not looked at.
  if (x_i.second.rows() == 0 && x_i.first.size() == beta.size()) {
    *out = beta.dot(x_i.first);
    return true;
  }
  // Summed locally, so a walk that fails halfway leaves *out untouched. beta (0.5, -1) with values
  // (4, 3) gives 2 - 3 = -1.
  double sum = 0.0;
  if (!WalkXim(m, is_time_indep_i, x_i,
               [&sum, &beta](int64_t k, double value) { sum += beta(k) * value; })) {
    return false;
  }
  *out = sum;
  return true;
}

bool MpleForIntervalCensoredData::AddConstantTimesXim(const int m,
                                                      const vector<bool>& is_time_indep_i,
                                                      const double& c,
                                                      const pair<VectorXd, MatrixXd>& x_i,
                                                      VectorXd* out) {
  // The function accumulates, so the caller must size and initialize *out beforehand; it is never
  // resized or cleared here. If the walk fails, the entries already visited keep their additions.
  if (out == nullptr || out->size() != static_cast<int64_t>(is_time_indep_i.size())) return false;
  if (x_i.second.rows() == 0 && x_i.first.size() == out->size()) {
    *out += c * x_i.first;
    return true;
  }
  return WalkXim(m, is_time_indep_i, x_i,
                 [out, &c](int64_t k, double value) { (*out)(k) += c * value; });
}

bool MpleForIntervalCensoredData::AddConstantTimesXimMinusVector(
    const int m, const vector<bool>& is_time_indep_i, const double& c, const VectorXd& v,
    const pair<VectorXd, MatrixXd>& x_i, VectorXd* out) {
  const int64_t p = static_cast<int64_t>(is_time_indep_i.size());
  if (out == nullptr || out->size() != p || v.size() != p) return false;
  // Subtracts v entry by entry during the walk, so no temporary X_im is built: c = 2, a value of 5
  // and v(k) = 3 add 4. The captured references are used only while the walk runs.
  return WalkXim(m, is_time_indep_i, x_i,
                 [out, &c, &v](int64_t k, double value) { (*out)(k) += c * (value - v(k)); });
}

bool MpleForIntervalCensoredData::ComputeXTimesXTranspose(const vector<vector<bool>>& is_time_indep,
                                                          const CovariateList& x,
                                                          vector<vector<MatrixXd>>* x_x_transpose) {
  if (x_x_transpose == nullptr) {
    std::cout << "ERROR in ComputeXTimesXTranspose: Null input." << endl;
    return false;
  }
  // Checked before anything is cleared, so refused input leaves the previous products in place.
  if (!mple_internal::CheckOuterProductInput(is_time_indep, x)) return false;
  x_x_transpose->clear();
  x_x_transpose->reserve(x.size());
  VectorXd x_im;
  for (size_t i = 0; i < x.size(); ++i) {
    x_x_transpose->emplace_back();
    vector<MatrixXd>& products = x_x_transpose->back();
    // A subject without time-dependent covariates gets a single product, so readers must use index
    // 0 for it at every time. For the others the storage grows with the number of times: 1,000
    // subjects, 200 times and p = 10 take 200,000 matrices of 100 doubles, about 160 MB.
    const int64_t num_times = HasTimeDependentRows(x[i]) ? x[i].second.cols() : 1;
    products.reserve(num_times);
    for (int64_t m = 0; m < num_times; ++m) {
      if (!GetXim(static_cast<int>(m), is_time_indep[i], x[i], &x_im)) return false;
      products.push_back(x_im * x_im.transpose());
    }
  }
  return true;
}

bool MpleForIntervalCensoredData::ComputeRiStarIndicator(const set<double>& distinct_times,
                                                         const vector<double>& lower_time_bounds,
                                                         const vector<double>& upper_time_bounds,
                                                         vector<vector<bool>>* r_i_star_indicator) {
  if (r_i_star_indicator == nullptr) {
    std::cout << "ERROR in ComputeRiStarIndicator: Null input." << endl;
    return false;
  }
  if (!mple_internal::CheckRiskSetInput(distinct_times, lower_time_bounds, upper_time_bounds)) {
    return false;
  }
  const size_t n = lower_time_bounds.size();
  // The ascending order gives each time its column index m and makes the times up to a bound a
  // leading run.
  const vector<double> times = SortedTimes(distinct_times);
  r_i_star_indicator->assign(n, vector<bool>(times.size(), false));
  for (size_t i = 0; i < n; ++i) {
    // With times 1, 3, 5, 8, the interval (3, 5] gives the bound 5 and the flags true, true, true,
    // false. A subject right-censored at 3 has no finite upper bound, so 3 itself is used and only
    // the first two flags are set.
    const double r_star =
        IsInfiniteBound(upper_time_bounds[i]) ? lower_time_bounds[i] : upper_time_bounds[i];
    vector<bool>& flags = (*r_i_star_indicator)[i];
    const int end = NumTimesAtOrBelow(times, r_star);
    for (int m = 0; m < end; ++m) flags[m] = true;
  }
  return true;
}

namespace mple_internal {

// Runs through all subjects before the products are built, so a mismatch in a late subject is
// found before any output changes. Flag rows beyond x.size() are accepted and not read.
bool CheckOuterProductInput(const vector<vector<bool>>& is_time_indep, const CovariateList& x) {
  if (is_time_indep.empty() || x.empty() || is_time_indep.size() < x.size() ||
      (x[0].first.size() == 0 && (x[0].second.rows() == 0 || x[0].second.cols() == 0))) {
    std::cout << "ERROR in ComputeXTimesXTranspose: Null input." << endl;
    return false;
  }
  // What GetXim finds for each X_im of a subject: its covariate count, and for a subject with
  // both kinds of covariates, flags that walk its values and rows.
  for (size_t i = 0; i < x.size(); ++i) {
    const MatrixXd& dep = x[i].second;
    // A time-dependent matrix without columns has no X_im.
    if (dep.rows() > 0 && dep.cols() == 0) continue;
    const int p = NumCovariates(x[i]);
    if (p != static_cast<int>(is_time_indep[i].size())) {
      std::cout << "ERROR: Number of indep vars found (" << is_time_indep[i].size()
                << ") does not equal p (" << p << ")" << endl;
      return false;
    }
    // With one kind of covariate GetXim copies the values whole, so the individual flags have no
    // effect and need no count.
    if (dep.rows() == 0 || x[i].first.size() == 0) continue;
    // The total was matched above, so agreement on the time-independent count settles the other
    // kind as well: 5 flags with 2 of them true leave 3 for the 3 rows. A mismatch returns false
    // without a message.
    const int64_t num_indep = std::count(is_time_indep[i].begin(), is_time_indep[i].end(), true);
    if (num_indep != x[i].first.size()) return false;
  }
  return true;
}

// Judges sizes only; whether each lower bound lies below its upper bound is not examined here.
bool CheckRiskSetInput(const set<double>& distinct_times, const vector<double>& lower_time_bounds,
                       const vector<double>& upper_time_bounds) {
  const size_t n = lower_time_bounds.size();
  if (n == 0 || distinct_times.empty() || n != upper_time_bounds.size()) {
    std::cout << "ERROR in ComputeRiStarIndicator: Mismatching dimensions on inputs: "
              << "distinct_times.size(): " << distinct_times.size()
              << ", lower_time_bounds.size(): " << n
              << ", upper_time_bounds.size(): " << upper_time_bounds.size() << endl;
    return false;
  }
  return true;
}

// Prints the formula as rebuilt from the parsed expression, together with the entry at which
// evaluation stopped.
void PrintExpTransformationFailure(const Expression& transformation, const double s,
                                   const string& error_msg) {
  std::cout << "ERROR: Unable to evaluate:\n\tG(x) = "
            << math_utils::GetExpressionString(transformation) << "\nat x = " << s
            << ". Error Message:\n\t" << error_msg << endl;
}

void PrintTransformationDerivativeFailure(const string& error_msg) {
  std::cout << "ERROR:\n\t" << error_msg << endl;
}

}  // namespace mple_internal

}  // namespace regression
