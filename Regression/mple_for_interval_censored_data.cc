#include "Regression/mple_for_interval_censored_data.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <string>

#include "MathUtils/data_structures.h"
#include "MathUtils/eq_solver.h"
#include "MathUtils/gamma_fns.h"
#include "MathUtils/gaussian_quadrature.h"
#include "MathUtils/number_comparison_eigen.h"
#include "MathUtils/statistics_utils.h"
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

typedef vector<pair<VectorXd, MatrixXd>> CovariateList;

std::vector<test_utils::Timer> MpleForIntervalCensoredData::timers_;
bool MpleForIntervalCensoredData::force_one_right_censored_ = false;
bool MpleForIntervalCensoredData::no_use_pos_def_variance_ = false;
bool MpleForIntervalCensoredData::logging_on_ = false;
int MpleForIntervalCensoredData::max_itr_ = 0;
double MpleForIntervalCensoredData::convergence_threshold_ = 0.0;

namespace {

constexpr int kNumGaussLaguerrePoints = 40;

bool IsInfiniteBound(const double& value) { return value > DBL_MAX; }

// Local date and time in asctime form; the text ends in a line break.
string TimeLine() {
  const time_t now = time(nullptr);
  const char* text = std::asctime(std::localtime(&now));
  return text == nullptr ? string("\n") : string(text);
}

vector<double> SortedTimes(const set<double>& distinct_times) {
  return vector<double>(distinct_times.begin(), distinct_times.end());
}

// Number of distinct times t_m <= bound (the times are ascending).
int NumTimesAtOrBelow(const vector<double>& times, const double& bound) {
  return static_cast<int>(std::upper_bound(times.begin(), times.end(), bound) - times.begin());
}

// Number of leading true flags. The risk-set flags of a subject are true exactly for the distinct
// times up to R*_i, so they form a leading run and a binary search finds its end.
int RiskEnd(const vector<bool>& flags) {
  int lo = 0;
  int hi = static_cast<int>(flags.size());
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (flags[mid]) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

int NumCovariates(const pair<VectorXd, MatrixXd>& x_i) {
  return static_cast<int>(x_i.first.size() + x_i.second.rows());
}

bool HasTimeDependentRows(const pair<VectorXd, MatrixXd>& x_i) { return x_i.second.rows() > 0; }

// A subject's value of a per-time quantity: one value stands for every distinct time.
double ValueAt(const VectorXd& values, const int m) {
  return values.size() == 1 ? values(0) : values(m);
}

// Every per-time entry must hold one value or one per distinct time.
bool EntriesHaveOneOrM(const vector<VectorXd>& entries, const int64_t M) {
  for (const VectorXd& entry : entries) {
    if (entry.size() != 1 && entry.size() != M) return false;
  }
  return true;
}

// Every subject with time-dependent covariates must have one column per distinct time.
bool TimeDependentColumnsMatch(const CovariateList& x, const int64_t M) {
  for (const pair<VectorXd, MatrixXd>& x_i : x) {
    if (HasTimeDependentRows(x_i) && x_i.second.cols() != M) return false;
  }
  return true;
}

// Every subject must have p covariates and p flags.
bool CovariateCountsMatch(const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                          const int64_t p) {
  if (is_time_indep.size() != x.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (NumCovariates(x[i]) != p || static_cast<int64_t>(is_time_indep[i].size()) != p) {
      return false;
    }
  }
  return true;
}

bool AllFinite(const VectorXd& v) { return v.allFinite(); }

void CumulativeSums(const VectorXd& lambda, VectorXd* out) {
  out->resize(lambda.size());
  double running = 0.0;
  for (int64_t m = 0; m < lambda.size(); ++m) {
    running += lambda(m);
    (*out)(m) = running;
  }
}

// Restores a process-wide switch on every path out of a scope.
class SwitchRestorer {
 public:
  explicit SwitchRestorer(bool* target) : target_(target), saved_(*target) {}
  ~SwitchRestorer() { *target_ = saved_; }
  SwitchRestorer(const SwitchRestorer&) = delete;
  SwitchRestorer& operator=(const SwitchRestorer&) = delete;

 private:
  bool* target_;
  bool saved_;
};

}  // namespace

// =================================================================================================
// Model set-up.
// =================================================================================================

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
  if (!(r > 0.0)) {
    std::cout << "ERROR: Bad value for r: " << r << " (must have r >= 0)" << endl;
    return false;
  }
  if (!math_utils::ComputeGaussLaguerreQuadrature(n, 1.0 / r - 1.0, 0.0, 1.0,
                                                  gaussian_laguerre_points)) {
    return false;
  }
  // The weights carry Gamma(1/r), which overflows for very small r.
  for (const GaussianQuadratureTuple& point : *gaussian_laguerre_points) {
    if (!std::isfinite(point.weight_) || !std::isfinite(point.abscissa_)) {
      std::cout << "ERROR in ComputeGaussianLaguerrePoints: the Gauss-Laguerre points for r = " << r
                << " are not finite (r is too small)." << endl;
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
  if (r != 0.0 && !ComputeIntegralConstantFactor(r, integral_constant_factor)) return false;
  return ConstructTransformation(r, transformation, transformation_derivative);
}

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
  const auto x_entry = var_values.emplace("x", 0.0).first;
  for (int64_t i = 0; i < values.size(); ++i) {
    const double s = values(i);
    if (IsInfiniteBound(s)) {
      (*out)(i) = 0.0;
      continue;
    }
    x_entry->second = s;
    double g = 0.0;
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
  if (out == nullptr || values.size() == 0) {
    std::cout << "ERROR in ComputeExpTransformation: Null input." << endl;
    return false;
  }
  double s = 0.0;
  string error_msg;
  if (!EvaluateAtValues(transformation, values, true, out, &s, &error_msg)) {
    std::cout << "ERROR: Unable to evaluate:\n\tG(x) = "
              << math_utils::GetExpressionString(transformation) << "\nat x = " << s
              << ". Error Message:\n\t" << error_msg << endl;
    return false;
  }
  return true;
}

bool MpleForIntervalCensoredData::ComputeTransformationDerivative(
    const Expression& transformation_derivative, const VectorXd& values, VectorXd* out) {
  if (out == nullptr || values.size() == 0) {
    std::cout << "ERROR in ComputeTransformationDerivative: Null input." << endl;
    return false;
  }
  double s = 0.0;
  string error_msg;
  if (!EvaluateAtValues(transformation_derivative, values, false, out, &s, &error_msg)) {
    std::cout << "ERROR:\n\t" << error_msg << endl;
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
  if (dep.rows() > 0 && (m < 0 || m >= dep.cols())) return false;
  int64_t next_indep = 0;
  int64_t next_dep = 0;
  const int64_t p = static_cast<int64_t>(is_time_indep_i.size());
  for (int64_t k = 0; k < p; ++k) {
    if (is_time_indep_i[k]) {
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

bool MpleForIntervalCensoredData::GetXim(const int m, const vector<bool>& is_time_indep_i,
                                         const pair<VectorXd, MatrixXd>& x_i, VectorXd* out) {
  if (out == nullptr) return false;
  const int p = NumCovariates(x_i);
  if (p != static_cast<int>(is_time_indep_i.size())) {
    std::cout << "ERROR: Number of indep vars found (" << is_time_indep_i.size()
              << ") does not equal p (" << p << ")" << endl;
    return false;
  }
  if (x_i.second.rows() == 0) {
    *out = x_i.first;
    return true;
  }
  if (m < 0 || m >= x_i.second.cols()) return false;
  if (x_i.first.size() == 0) {
    *out = x_i.second.col(m);
    return true;
  }
  out->resize(p);
  return WalkXim(m, is_time_indep_i, x_i, [out](int64_t k, double value) { (*out)(k) = value; });
}

bool MpleForIntervalCensoredData::ComputeBetaDotXim(const int m,
                                                    const vector<bool>& is_time_indep_i,
                                                    const VectorXd& beta,
                                                    const pair<VectorXd, MatrixXd>& x_i,
                                                    double* out) {
  if (out == nullptr || beta.size() != static_cast<int64_t>(is_time_indep_i.size())) return false;
  if (x_i.second.rows() == 0 && x_i.first.size() == beta.size()) {
    *out = beta.dot(x_i.first);
    return true;
  }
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
  return WalkXim(m, is_time_indep_i, x_i,
                 [out, &c, &v](int64_t k, double value) { (*out)(k) += c * (value - v(k)); });
}

bool MpleForIntervalCensoredData::ComputeXTimesXTranspose(const vector<vector<bool>>& is_time_indep,
                                                          const CovariateList& x,
                                                          vector<vector<MatrixXd>>* x_x_transpose) {
  if (x_x_transpose == nullptr || is_time_indep.empty() || x.empty() ||
      is_time_indep.size() < x.size() ||
      (x[0].first.size() == 0 && (x[0].second.rows() == 0 || x[0].second.cols() == 0))) {
    std::cout << "ERROR in ComputeXTimesXTranspose: Null input." << endl;
    return false;
  }
  x_x_transpose->clear();
  x_x_transpose->reserve(x.size());
  VectorXd x_im;
  for (size_t i = 0; i < x.size(); ++i) {
    x_x_transpose->emplace_back();
    vector<MatrixXd>& products = x_x_transpose->back();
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
  const size_t n = lower_time_bounds.size();
  if (n == 0 || distinct_times.empty() || n != upper_time_bounds.size()) {
    std::cout << "ERROR in ComputeRiStarIndicator: Mismatching dimensions on inputs: "
              << "distinct_times.size(): " << distinct_times.size()
              << ", lower_time_bounds.size(): " << n
              << ", upper_time_bounds.size(): " << upper_time_bounds.size() << endl;
    return false;
  }
  const vector<double> times = SortedTimes(distinct_times);
  r_i_star_indicator->assign(n, vector<bool>(times.size(), false));
  for (size_t i = 0; i < n; ++i) {
    const double r_star =
        IsInfiniteBound(upper_time_bounds[i]) ? lower_time_bounds[i] : upper_time_bounds[i];
    vector<bool>& flags = (*r_i_star_indicator)[i];
    const int end = NumTimesAtOrBelow(times, r_star);
    for (int m = 0; m < end; ++m) flags[m] = true;
  }
  return true;
}

// =================================================================================================
// E-step.
// =================================================================================================

bool MpleForIntervalCensoredData::ComputeExpBetaX(const VectorXd& beta,
                                                  const vector<vector<bool>>& is_time_indep,
                                                  const CovariateList& x,
                                                  vector<VectorXd>* exp_beta_x) {
  if (exp_beta_x == nullptr) {
    std::cout << "ERROR in ComputeExpBetaX: Null input." << endl;
    return false;
  }
  if (x.empty() || beta.size() == 0 || is_time_indep.size() < x.size()) {
    std::cout << "ERROR in ComputeExpBetaX: Mismatching dimensions on inputs: "
              << "beta.size(): " << beta.size() << ", x.size(): " << x.size() << endl;
    return false;
  }
  exp_beta_x->resize(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const int64_t num_values = HasTimeDependentRows(x[i]) ? x[i].second.cols() : 1;
    VectorXd& entry = (*exp_beta_x)[i];
    entry.resize(num_values);
    if (beta.size() != static_cast<int64_t>(is_time_indep[i].size())) return false;
    for (int64_t k = 0; k < num_values; ++k) {
      double dot = 0.0;
      if (!ComputeBetaDotXim(static_cast<int>(k), is_time_indep[i], beta, x[i], &dot)) {
        return false;
      }
      entry(k) = std::exp(dot);
    }
  }
  return true;
}

bool MpleForIntervalCensoredData::ComputeS(const set<double>& distinct_times,
                                           const vector<double>& time_bounds,
                                           const VectorXd& lambda,
                                           const vector<VectorXd>& exp_beta_x, VectorXd* S) {
  if (S == nullptr) {
    std::cout << "ERROR in ComputeS: Null input." << endl;
    return false;
  }
  const int64_t n = static_cast<int64_t>(time_bounds.size());
  const int64_t M = static_cast<int64_t>(distinct_times.size());
  if (n == 0 || M == 0 || lambda.size() != M || static_cast<int64_t>(exp_beta_x.size()) != n ||
      !EntriesHaveOneOrM(exp_beta_x, M)) {
    std::cout << "ERROR in ComputeS: Mismatching dimensions on inputs: "
              << "distinct_times.size(): " << M << ", time_bounds.size(): " << n
              << ", lambda.size(): " << lambda.size()
              << ", exp_beta_x.rows(): " << exp_beta_x.size() << endl;
    return false;
  }
  const vector<double> times = SortedTimes(distinct_times);
  // A subject with one value of exp(beta . X) needs only the cumulative jumps.
  VectorXd cumulative_lambda;
  CumulativeSums(lambda, &cumulative_lambda);
  S->setZero(n);
  for (int64_t i = 0; i < n; ++i) {
    const double bound = time_bounds[i];
    if (IsInfiniteBound(bound)) {
      (*S)(i) = std::numeric_limits<double>::infinity();
      continue;
    }
    const int end = NumTimesAtOrBelow(times, bound);
    if (end == 0) continue;
    const VectorXd& values = exp_beta_x[i];
    if (values.size() == 1) {
      (*S)(i) = values(0) * cumulative_lambda(end - 1);
    } else {
      double sum = 0.0;
      for (int m = 0; m < end; ++m) sum += lambda(m) * values(m);
      (*S)(i) = sum;
    }
  }
  return true;
}

bool MpleForIntervalCensoredData::ComputePosteriorMeans(const VectorXd& exp_neg_g_S_L,
                                                        const VectorXd& exp_neg_g_S_U,
                                                        const VectorXd& g_prime_S_L,
                                                        const VectorXd& g_prime_S_U, VectorXd* v) {
  if (v == nullptr) {
    std::cout << "ERROR in ComputePosteriorMeans: Null input." << endl;
    return false;
  }
  const int64_t n = exp_neg_g_S_L.size();
  if (exp_neg_g_S_U.size() != n || g_prime_S_L.size() != n || g_prime_S_U.size() != n) {
    std::cout << "ERROR in ComputePosteriorMeans: Mismatching dimensions on inputs: "
              << "exp_neg_g_S_L.size(): " << n << ", exp_neg_g_S_U.size(): " << exp_neg_g_S_U.size()
              << ", g_prime_S_L.size(): " << g_prime_S_L.size()
              << ", g_prime_S_U.size(): " << g_prime_S_U.size() << endl;
    return false;
  }
  v->resize(n);
  for (int64_t i = 0; i < n; ++i) {
    const double e_l = exp_neg_g_S_L(i);
    const double e_u = exp_neg_g_S_U(i);
    const double difference = e_l - e_u;
    // The subject's likelihood; every E-step quantity divides by it.
    if (!(difference > 0.0) || !std::isfinite(difference)) {
      std::cout << "ERROR in ComputePosteriorMeans: the survival values at the two interval ends "
                << "of subject " << i + 1 << " do not differ: exp(-G(S_L)) = " << e_l
                << ", exp(-G(S_U)) = " << e_u << "." << endl;
      return false;
    }
    (*v)(i) = (e_l * g_prime_S_L(i) - e_u * g_prime_S_U(i)) / difference;
    if (!std::isfinite((*v)(i))) {
      std::cout << "ERROR in ComputePosteriorMeans: the posterior mean of subject " << i + 1
                << " is not finite." << endl;
      return false;
    }
  }
  return true;
}

bool MpleForIntervalCensoredData::GetIntegralForWeightForTimeWithinLU(
    const double& S_L, const double& S_U, const double& r,
    const vector<GaussianQuadratureTuple>& gaussian_laguerre_points, double* integral) {
  if (integral == nullptr) {
    std::cout << "ERROR in GetIntegralForWeightForTimeWithinLU: Null input." << endl;
    return false;
  }
  if (!(S_L < S_U)) {
    std::cout << "ERROR: Invalid (L_i, U_i) values: " << S_L << ", " << S_U << endl;
    return false;
  }
  const double h = 1.0 / r;
  const double a_plus_h = S_L + h;
  const double b_plus_h = S_U + h;
  const double width = S_U - S_L;
  double p_sum = 0.0;
  double q_sum = 0.0;
  for (const GaussianQuadratureTuple& point : gaussian_laguerre_points) {
    const double x = point.abscissa_;
    if (x == 0.0) {
      std::cout << "ERROR: Gaussian-Laguerre point is zero." << endl;
      return false;
    }
    const double w_x = point.weight_ * x;
    // -expm1 keeps 1 - e^(-y) accurate (and non-zero) for the tiny y of a narrow interval.
    p_sum += w_x / -std::expm1(-width * x / a_plus_h);
    q_sum += w_x / -std::expm1(-width * x / b_plus_h);
  }
  const double value =
      p_sum * std::pow(a_plus_h, -(h + 1.0)) - q_sum * std::pow(b_plus_h, -(h + 1.0));
  *integral = value;
  // A NaN (inf - inf when the sums overflow) is a failure too, not a weight.
  return std::isfinite(value) && !(value < 0.0);
}

namespace {

void PrintWeightFailure(const int64_t i, const int64_t m, const char* reason) {
  std::cout << "ERROR: Failed to compute weight for subject " << i + 1 << " at distinct time "
            << m + 1 << ": " << reason << endl
            << "If this error occured during computation of "
            << "Covariance matrix, try modifying --spacing." << endl;
}

}  // namespace

bool MpleForIntervalCensoredData::ComputeWeights(
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const VectorXd& lambda, const VectorXd& S_L,
    const VectorXd& S_U, const VectorXd& exp_neg_g_S_L, const VectorXd& exp_neg_g_S_U,
    const VectorXd& v, const vector<VectorXd>& exp_beta_x, const double& r,
    const double& integral_constant_factor,
    const vector<GaussianQuadratureTuple>& gaussian_laguerre_points, MatrixXd* weights) {
  if (weights == nullptr) {
    std::cout << "ERROR in ComputeWeights: Null input." << endl;
    return false;
  }
  const int64_t n = S_L.size();
  const int64_t M = static_cast<int64_t>(distinct_times.size());
  if (n == 0 || M == 0 || static_cast<int64_t>(lower_time_bounds.size()) != n ||
      static_cast<int64_t>(upper_time_bounds.size()) != n || S_U.size() != n ||
      exp_neg_g_S_L.size() != n || exp_neg_g_S_U.size() != n || v.size() != n ||
      static_cast<int64_t>(exp_beta_x.size()) != n || lambda.size() != M ||
      !EntriesHaveOneOrM(exp_beta_x, M)) {
    std::cout << "ERROR in ComputeWeights: Mismatching dimensions on inputs: "
              << "S_L.size(): " << n << ", S_U.size(): " << S_U.size()
              << ", exp_neg_g_S_L.size(): " << exp_neg_g_S_L.size()
              << ", exp_neg_g_S_U.size(): " << exp_neg_g_S_U.size()
              << ", distinct_times.size(): " << M
              << ", lower_time_bounds.size(): " << lower_time_bounds.size()
              << ", upper_time_bounds.size(): " << upper_time_bounds.size()
              << ", lambda.size(): " << lambda.size() << ", v.size(): " << v.size()
              << ", exp_beta_x.rows(): " << exp_beta_x.size() << endl;
    return false;
  }
  const vector<double> times = SortedTimes(distinct_times);
  weights->setZero(n, M);
  for (int64_t i = 0; i < n; ++i) {
    const double upper = upper_time_bounds[i];
    if (IsInfiniteBound(upper)) continue;
    // Non-zero weights sit at the distinct times in (L_i, U_i].
    const int first = NumTimesAtOrBelow(times, lower_time_bounds[i]);
    const int end = NumTimesAtOrBelow(times, upper);
    if (first >= end) continue;
    // The part of the weight that depends only on the subject, computed once.
    double factor = 0.0;
    if (r != 0.0) {
      double integral = 0.0;
      if (!GetIntegralForWeightForTimeWithinLU(S_L(i), S_U(i), r, gaussian_laguerre_points,
                                               &integral)) {
        PrintWeightFailure(i, first, "Negative weight.");
        return false;
      }
      factor = integral / ((exp_neg_g_S_L(i) - exp_neg_g_S_U(i)) * integral_constant_factor);
    } else {
      if (!(S_L(i) < S_U(i))) {
        std::cout << "ERROR: Invalid (L_i, U_i) values: " << S_L(i) << ", " << S_U(i) << endl;
        PrintWeightFailure(i, first, "Non-finite weight.");
        return false;
      }
      factor = -1.0 / std::expm1(S_L(i) - S_U(i));
    }
    const VectorXd& values = exp_beta_x[i];
    for (int m = first; m < end; ++m) {
      const double weight = lambda(m) * ValueAt(values, m) * factor;
      if (!std::isfinite(weight)) {
        PrintWeightFailure(i, m, "Non-finite weight.");
        return false;
      }
      (*weights)(i, m) = weight;
    }
  }
  return true;
}

bool MpleForIntervalCensoredData::DoEStep(
    const Expression& transformation, const Expression& transformation_derivative,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const VectorXd& beta, const VectorXd& lambda,
    const vector<VectorXd>& exp_beta_x, const double& r, const double& integral_constant_factor,
    const vector<GaussianQuadratureTuple>& gaussian_laguerre_points, MatrixXd* weights,
    VectorXd* posterior_means) {
  if (weights == nullptr || posterior_means == nullptr) {
    std::cout << "ERROR in DoEStep: Null input." << endl;
    return false;
  }
  const int64_t n = static_cast<int64_t>(lower_time_bounds.size());
  const int64_t M = static_cast<int64_t>(distinct_times.size());
  if (n == 0 || M == 0 || beta.size() == 0 || lambda.size() != M ||
      static_cast<int64_t>(upper_time_bounds.size()) != n ||
      static_cast<int64_t>(exp_beta_x.size()) != n || !EntriesHaveOneOrM(exp_beta_x, M)) {
    std::cout << "ERROR in DoEStep: Mismatching dimensions on inputs: "
              << "distinct_times.size(): " << M << ", lower_bounds.size(): " << n
              << ", upper_bounds.size(): " << upper_time_bounds.size()
              << ", beta.size(): " << beta.size() << ", lambda.size(): " << lambda.size()
              << ", exp_beta_x.rows(): " << exp_beta_x.size() << endl;
    return false;
  }
  VectorXd S_L, S_U, exp_neg_g_S_L, exp_neg_g_S_U, g_prime_S_L, g_prime_S_U;
  if (!ComputeS(distinct_times, lower_time_bounds, lambda, exp_beta_x, &S_L)) return false;
  if (!ComputeS(distinct_times, upper_time_bounds, lambda, exp_beta_x, &S_U)) return false;
  if (!ComputeExpTransformation(transformation, S_L, &exp_neg_g_S_L)) return false;
  if (!ComputeExpTransformation(transformation, S_U, &exp_neg_g_S_U)) return false;
  if (!ComputeTransformationDerivative(transformation_derivative, S_L, &g_prime_S_L)) return false;
  if (!ComputeTransformationDerivative(transformation_derivative, S_U, &g_prime_S_U)) return false;
  if (!ComputePosteriorMeans(exp_neg_g_S_L, exp_neg_g_S_U, g_prime_S_L, g_prime_S_U,
                             posterior_means)) {
    return false;
  }
  return ComputeWeights(distinct_times, lower_time_bounds, upper_time_bounds, lambda, S_L, S_U,
                        exp_neg_g_S_L, exp_neg_g_S_U, *posterior_means, exp_beta_x, r,
                        integral_constant_factor, gaussian_laguerre_points, weights);
}

// =================================================================================================
// M-step.
// =================================================================================================

namespace {

// Risk-set ends of all subjects; false when a subject's flag list is not M long.
bool RiskEnds(const vector<vector<bool>>& r_i_star_indicator, const int64_t M, vector<int>* ends) {
  ends->resize(r_i_star_indicator.size());
  for (size_t i = 0; i < r_i_star_indicator.size(); ++i) {
    if (static_cast<int64_t>(r_i_star_indicator[i].size()) != M) return false;
    (*ends)[i] = RiskEnd(r_i_star_indicator[i]);
  }
  return true;
}

// W_m: the sum of the weights of the subjects in the risk set of distinct time m. Reads the weight
// matrix column by column (its storage order).
void RiskSetWeightSums(const MatrixXd& weights, const vector<int>& risk_ends, VectorXd* sums) {
  const int64_t n = weights.rows();
  sums->setZero(weights.cols());
  for (int64_t m = 0; m < weights.cols(); ++m) {
    const double* column = weights.col(m).data();
    double sum = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      if (risk_ends[i] > m) sum += column[i];
    }
    (*sums)(m) = sum;
  }
}

// Turns per-end-point buckets into risk-set sums: a subject whose risk set ends before distinct
// time k (bucket k - 1) belongs to the risk sets of times 0 .. k - 1.
template <typename T>
void SuffixSums(vector<T>* buckets) {
  for (int64_t m = static_cast<int64_t>(buckets->size()) - 2; m >= 0; --m) {
    (*buckets)[m] += (*buckets)[m + 1];
  }
}

bool IsFinitePositive(const double& value) { return value > 0.0 && std::isfinite(value); }

}  // namespace

bool MpleForIntervalCensoredData::ComputeSummandTerm(const vector<VectorXd>& exp_beta_x,
                                                     const VectorXd& posterior_means,
                                                     vector<VectorXd>* v_exp_beta_x) {
  if (v_exp_beta_x == nullptr) {
    std::cout << "ERROR in ComputeSummandTerm: Null input." << endl;
    return false;
  }
  if (posterior_means.size() != static_cast<int64_t>(exp_beta_x.size())) {
    std::cout << "ERROR in ComputeSummandTerm: Mismatching dimensions on inputs: "
              << "exp_beta_x.rows(): " << exp_beta_x.size()
              << ", posterior_means.size(): " << posterior_means.size() << endl;
    return false;
  }
  v_exp_beta_x->resize(exp_beta_x.size());
  for (size_t i = 0; i < exp_beta_x.size(); ++i) {
    (*v_exp_beta_x)[i] = posterior_means(i) * exp_beta_x[i];
  }
  return true;
}

bool MpleForIntervalCensoredData::ComputeSValues(const vector<VectorXd>& v_exp_beta_x,
                                                 const vector<vector<bool>>& is_time_indep,
                                                 const CovariateList& x,
                                                 const vector<vector<MatrixXd>>& x_x_transpose,
                                                 const vector<vector<bool>>& r_i_star_indicator,
                                                 vector<double>* S0, vector<VectorXd>* S1,
                                                 vector<MatrixXd>* S2) {
  if (S0 == nullptr || S1 == nullptr || S2 == nullptr) {
    std::cout << "ERROR in ComputeSValues: Null input." << endl;
    return false;
  }
  const int64_t n = static_cast<int64_t>(x.size());
  const int64_t M = r_i_star_indicator.empty() ? 0 : r_i_star_indicator[0].size();
  const int64_t p = n > 0 ? NumCovariates(x[0]) : 0;
  vector<int> risk_ends;
  bool sizes_ok = n > 0 && static_cast<int64_t>(v_exp_beta_x.size()) == n &&
                  static_cast<int64_t>(r_i_star_indicator.size()) == n &&
                  static_cast<int64_t>(x_x_transpose.size()) == n &&
                  TimeDependentColumnsMatch(x, M) && CovariateCountsMatch(is_time_indep, x, p) &&
                  RiskEnds(r_i_star_indicator, M, &risk_ends);
  for (int64_t i = 0; sizes_ok && i < n; ++i) {
    const int64_t num_values = HasTimeDependentRows(x[i]) ? M : 1;
    sizes_ok = v_exp_beta_x[i].size() >= num_values &&
               static_cast<int64_t>(x_x_transpose[i].size()) >= num_values &&
               x_x_transpose[i][0].rows() == p && x_x_transpose[i][0].cols() == p;
  }
  if (!sizes_ok) {
    std::cout << "ERROR in ComputeSValues: Mismatching dimensions on inputs: "
              << "v_exp_beta_x.rows(): " << v_exp_beta_x.size()
              << ", r_i_star_indicator.size(): " << r_i_star_indicator.size() << ", x.size(): " << n
              << endl;
    return false;
  }
  // Subjects without time-dependent covariates add the same terms at every distinct time of their
  // risk set: collect them at the set's last time and sum from the end.
  S0->assign(M, 0.0);
  S1->assign(M, VectorXd::Zero(p));
  S2->assign(M, MatrixXd::Zero(p, p));
  for (int64_t i = 0; i < n; ++i) {
    const int end = risk_ends[i];
    if (end == 0 || HasTimeDependentRows(x[i])) continue;
    const double s = v_exp_beta_x[i](0);
    (*S0)[end - 1] += s;
    (*S1)[end - 1] += s * x[i].first;
    (*S2)[end - 1] += s * x_x_transpose[i][0];
  }
  SuffixSums(S0);
  SuffixSums(S1);
  SuffixSums(S2);
  for (int64_t i = 0; i < n; ++i) {
    if (!HasTimeDependentRows(x[i])) continue;
    for (int m = 0; m < risk_ends[i]; ++m) {
      const double s = v_exp_beta_x[i](m);
      (*S0)[m] += s;
      if (!AddConstantTimesXim(m, is_time_indep[i], s, x[i], &(*S1)[m])) return false;
      (*S2)[m] += s * x_x_transpose[i][m];
    }
  }
  return true;
}

bool MpleForIntervalCensoredData::ComputeSigma(const MatrixXd& weights, const vector<double>& S0,
                                               const vector<VectorXd>& S1,
                                               const vector<MatrixXd>& S2,
                                               const vector<vector<bool>>& r_i_star_indicator,
                                               MatrixXd* Sigma) {
  if (Sigma == nullptr) {
    std::cout << "ERROR in ComputeSigma: Null input." << endl;
    return false;
  }
  const int64_t n = weights.rows();
  const int64_t M = r_i_star_indicator.empty() ? 0 : r_i_star_indicator[0].size();
  vector<int> risk_ends;
  bool sizes_ok = n > 0 && M > 0 && static_cast<int64_t>(r_i_star_indicator.size()) == n &&
                  weights.cols() == M && static_cast<int64_t>(S0.size()) == M &&
                  static_cast<int64_t>(S1.size()) == M && static_cast<int64_t>(S2.size()) == M &&
                  RiskEnds(r_i_star_indicator, M, &risk_ends);
  const int64_t p = sizes_ok ? S1[0].size() : 0;
  for (int64_t m = 0; sizes_ok && m < M; ++m) {
    sizes_ok = S1[m].size() == p && S2[m].rows() == p && S2[m].cols() == p;
  }
  if (!sizes_ok) {
    std::cout << "ERROR in ComputeSigma: Mismatching dimensions on inputs: "
              << "S0.size(): " << S0.size() << ", S1.size(): " << S1.size()
              << ", S2.size(): " << S2.size() << ", weights.rows(): " << n
              << ", weights.cols(): " << weights.cols() << ", r_i_star_indicator.size() "
              << r_i_star_indicator.size() << endl;
    return false;
  }
  VectorXd weight_sums;
  RiskSetWeightSums(weights, risk_ends, &weight_sums);
  Sigma->setZero(p, p);
  VectorXd ratio(p);
  for (int64_t m = 0; m < M; ++m) {
    if (!IsFinitePositive(S0[m])) {
      std::cout << "ERROR in ComputeSigma: S0 at distinct time " << m + 1
                << " is not a finite positive number: " << S0[m] << endl;
      return false;
    }
    ratio = S1[m] / S0[m];
    // Forming the sum per time instead of per subject changes only the rounding.
    Sigma->noalias() += weight_sums(m) * (ratio * ratio.transpose() - S2[m] / S0[m]);
  }
  return true;
}

bool MpleForIntervalCensoredData::ComputeNewBeta(const int itr, const VectorXd& old_beta,
                                                 const MatrixXd& Sigma, const MatrixXd& weights,
                                                 const vector<vector<bool>>& is_time_indep,
                                                 const CovariateList& x, const vector<double>& S0,
                                                 const vector<VectorXd>& S1,
                                                 const vector<vector<bool>>& r_i_star_indicator,
                                                 VectorXd* new_beta) {
  if (new_beta == nullptr) {
    std::cout << "ERROR in ComputeNewBeta: Null input." << endl;
    return false;
  }
  const int64_t n = static_cast<int64_t>(x.size());
  const int64_t M = weights.cols();
  const int64_t p = n > 0 ? NumCovariates(x[0]) : 0;
  vector<int> risk_ends;
  bool sizes_ok = n > 0 && old_beta.size() > 0 && old_beta.size() == p && weights.rows() == n &&
                  TimeDependentColumnsMatch(x, M) && CovariateCountsMatch(is_time_indep, x, p) &&
                  static_cast<int64_t>(r_i_star_indicator.size()) == n &&
                  static_cast<int64_t>(S0.size()) == M && static_cast<int64_t>(S1.size()) == M &&
                  Sigma.rows() == p && Sigma.cols() == p &&
                  RiskEnds(r_i_star_indicator, M, &risk_ends);
  for (int64_t m = 0; sizes_ok && m < M; ++m) sizes_ok = S1[m].size() == p;
  if (!sizes_ok) {
    std::cout << "ERROR in ComputeNewBeta: Mismatching dimensions on inputs: "
              << "S0.size(): " << S0.size() << ", S1.size(): " << S1.size() << ", x.size(): " << n
              << ", old_beta.size(): " << old_beta.size() << ", Sigma.rows(): " << Sigma.rows()
              << ", Sigma.cols(): " << Sigma.cols() << ", r_i_star_indicator.size() "
              << r_i_star_indicator.size() << ", weights.rows(): " << weights.rows()
              << ", weights.cols(): " << M << endl;
    return false;
  }
  const Eigen::FullPivLU<MatrixXd> lu(Sigma);
  if (!lu.isInvertible()) {
    std::cout << "ERROR: E-M algorithm failed on iteration " << itr
              << " due to singular information matrix.\n";
    return false;
  }
  // U = sum over m of [sum over the risk set of w_im X_im] - W_m S1_m / S0_m. A subject without
  // time-dependent covariates contributes (its weights summed over its risk set) times X_i.
  VectorXd U = VectorXd::Zero(p);
  vector<double> subject_weight_sums(n, 0.0);
  for (int64_t m = 0; m < M; ++m) {
    if (!IsFinitePositive(S0[m])) {
      std::cout << "ERROR in ComputeNewBeta: S0 at distinct time " << m + 1
                << " is not a finite positive number: " << S0[m] << endl;
      return false;
    }
    const double* column = weights.col(m).data();
    double weight_sum = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      if (risk_ends[i] <= m) continue;
      const double w = column[i];
      weight_sum += w;
      if (HasTimeDependentRows(x[i])) {
        if (w != 0.0 && !AddConstantTimesXim(static_cast<int>(m), is_time_indep[i], w, x[i], &U)) {
          return false;
        }
      } else {
        subject_weight_sums[i] += w;
      }
    }
    U -= (weight_sum / S0[m]) * S1[m];
  }
  for (int64_t i = 0; i < n; ++i) {
    if (subject_weight_sums[i] != 0.0) U += subject_weight_sums[i] * x[i].first;
  }
  *new_beta = old_beta - lu.inverse() * U;
  return true;
}

bool MpleForIntervalCensoredData::ComputeS0(const VectorXd& beta, const VectorXd& posterior_means,
                                            const vector<vector<bool>>& is_time_indep,
                                            const CovariateList& x,
                                            const vector<vector<bool>>& r_i_star_indicator,
                                            vector<double>* S0) {
  if (S0 == nullptr) {
    std::cout << "ERROR in ComputeS0: Null input." << endl;
    return false;
  }
  const int64_t n = static_cast<int64_t>(x.size());
  const int64_t M = r_i_star_indicator.empty() ? 0 : r_i_star_indicator[0].size();
  const int64_t p = n > 0 ? NumCovariates(x[0]) : 0;
  vector<int> risk_ends;
  const bool sizes_ok = n > 0 && beta.size() > 0 && beta.size() == p &&
                        posterior_means.size() == n && TimeDependentColumnsMatch(x, M) &&
                        CovariateCountsMatch(is_time_indep, x, p) &&
                        static_cast<int64_t>(r_i_star_indicator.size()) == n &&
                        RiskEnds(r_i_star_indicator, M, &risk_ends);
  if (!sizes_ok) {
    std::cout << "ERROR in ComputeS0: Mismatching dimensions on inputs: "
              << "beta.size(): " << beta.size()
              << ", posterior_means.size(): " << posterior_means.size() << ", x.size(): " << n
              << endl;
    return false;
  }
  S0->assign(M, 0.0);
  // Time-independent subjects: collect at the risk set's last time, then sum from the end.
  for (int64_t i = 0; i < n; ++i) {
    const int end = risk_ends[i];
    if (end == 0 || HasTimeDependentRows(x[i])) continue;
    double dot = 0.0;
    if (!ComputeBetaDotXim(0, is_time_indep[i], beta, x[i], &dot)) return false;
    (*S0)[end - 1] += posterior_means(i) * std::exp(dot);
  }
  SuffixSums(S0);
  for (int64_t i = 0; i < n; ++i) {
    if (!HasTimeDependentRows(x[i])) continue;
    for (int m = 0; m < risk_ends[i]; ++m) {
      double dot = 0.0;
      if (!ComputeBetaDotXim(m, is_time_indep[i], beta, x[i], &dot)) return false;
      (*S0)[m] += posterior_means(i) * std::exp(dot);
    }
  }
  return true;
}

bool MpleForIntervalCensoredData::ComputeNewLambda(const MatrixXd& weights,
                                                   const vector<double>& S0_new,
                                                   const vector<vector<bool>>& r_i_star_indicator,
                                                   VectorXd* lambda) {
  if (lambda == nullptr) {
    std::cout << "ERROR in ComputeNewLambda: Null input." << endl;
    return false;
  }
  const int64_t M = static_cast<int64_t>(S0_new.size());
  vector<int> risk_ends;
  if (M == 0 || weights.rows() == 0 || weights.cols() != M ||
      static_cast<int64_t>(r_i_star_indicator.size()) != weights.rows() ||
      !RiskEnds(r_i_star_indicator, M, &risk_ends)) {
    std::cout << "ERROR in ComputeNewLambda: Mismatching dimensions on inputs: "
              << "S0_new.size(): " << M << ", weights.rows(): " << weights.rows()
              << ", weights.cols(): " << weights.cols() << endl;
    return false;
  }
  VectorXd weight_sums;
  RiskSetWeightSums(weights, risk_ends, &weight_sums);
  lambda->resize(M);
  for (int64_t m = 0; m < M; ++m) {
    if (!IsFinitePositive(S0_new[m])) {
      std::cout << "ERROR in ComputeNewLambda: S0 at distinct time " << m + 1
                << " is not a finite positive number: " << S0_new[m] << endl;
      return false;
    }
    (*lambda)(m) = weight_sums(m) / S0_new[m];
  }
  return true;
}

bool MpleForIntervalCensoredData::DoMStep(
    const int itr, const VectorXd& beta, const VectorXd& posterior_means, const MatrixXd& weights,
    const vector<VectorXd>& exp_beta_x, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<vector<MatrixXd>>& x_x_transpose,
    const vector<vector<bool>>& r_i_star_indicator, VectorXd* new_beta, VectorXd* new_lambda) {
  if (new_beta == nullptr || new_lambda == nullptr) {
    std::cout << "ERROR in DoMStep: Null input." << endl;
    return false;
  }
  const int64_t n = weights.rows();
  if (n == 0 || weights.cols() == 0 || beta.size() == 0 || static_cast<int64_t>(x.size()) != n ||
      posterior_means.size() != n || !TimeDependentColumnsMatch(x, weights.cols())) {
    std::cout << "ERROR in DoMStep: Mismatching dimensions on inputs: "
              << "x.size(): " << x.size() << ", beta.size(): " << beta.size()
              << ", posterior_means.size(): " << posterior_means.size() << ", weights.rows(): " << n
              << ", weights.cols(): " << weights.cols() << endl;
    return false;
  }
  vector<VectorXd> v_exp_beta_x;
  if (!ComputeSummandTerm(exp_beta_x, posterior_means, &v_exp_beta_x)) return false;
  vector<double> S0;
  vector<VectorXd> S1;
  vector<MatrixXd> S2;
  if (!ComputeSValues(v_exp_beta_x, is_time_indep, x, x_x_transpose, r_i_star_indicator, &S0, &S1,
                      &S2)) {
    return false;
  }
  MatrixXd Sigma;
  if (!ComputeSigma(weights, S0, S1, S2, r_i_star_indicator, &Sigma)) return false;
  if (!ComputeNewBeta(itr, beta, Sigma, weights, is_time_indep, x, S0, S1, r_i_star_indicator,
                      new_beta)) {
    return false;
  }
  if (!AllFinite(*new_beta)) {
    std::cout << "ERROR in DoMStep: the new beta of iteration " << itr << " is not finite." << endl;
    return false;
  }
  vector<double> S0_new;
  if (!ComputeS0(*new_beta, posterior_means, is_time_indep, x, r_i_star_indicator, &S0_new)) {
    return false;
  }
  if (!ComputeNewLambda(weights, S0_new, r_i_star_indicator, new_lambda)) return false;
  if (!AllFinite(*new_lambda)) {
    std::cout << "ERROR in DoMStep: the new lambda of iteration " << itr << " is not finite."
              << endl;
    return false;
  }
  return true;
}

// =================================================================================================
// EM driver.
// =================================================================================================

namespace {

// How often progress lines appear, from the size of the problem M * n * p.
int ProgressPeriod(const int64_t size) {
  if (size <= 9999) return 1000;
  if (size <= 999999) return 100;
  if (size <= 9999999) return 50;
  if (size <= 99999999) return 25;
  if (size <= 999999999) return 10;
  return 5;
}

}  // namespace

int MpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
    const double& r, const double& convergence_threshold, const int spacing, const int max_itr,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, int* itr, double* log_likelihood, VectorXd* beta, VectorXd* lambda,
    MatrixXd* variance) {
  double integral_constant_factor = 0.0;
  vector<GaussianQuadratureTuple> gaussian_laguerre_points;
  Expression transformation;
  Expression transformation_derivative;
  vector<vector<MatrixXd>> x_x_transpose;
  vector<vector<bool>> r_i_star_indicator;
  if (!InitializeInput(kNumGaussLaguerrePoints, r, distinct_times, lower_time_bounds,
                       upper_time_bounds, is_time_indep, x, &integral_constant_factor,
                       &gaussian_laguerre_points, &transformation, &transformation_derivative,
                       &x_x_transpose, &r_i_star_indicator)) {
    return 1;
  }
  return PerformEmAlgorithmForParameterEstimation(
      r, convergence_threshold, integral_constant_factor, spacing, max_itr,
      gaussian_laguerre_points, transformation, transformation_derivative, distinct_times,
      lower_time_bounds, upper_time_bounds, is_time_indep, x, x_x_transpose, r_i_star_indicator,
      itr, log_likelihood, beta, lambda, variance);
}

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
  const int64_t M = static_cast<int64_t>(distinct_times.size());
  const int64_t p = x.empty() ? 0 : NumCovariates(x[0]);
  if (n == 0 || M == 0 || p == 0 || static_cast<int64_t>(upper_time_bounds.size()) != n ||
      static_cast<int64_t>(x.size()) != n || !TimeDependentColumnsMatch(x, M) ||
      !CovariateCountsMatch(is_time_indep, x, p) ||
      static_cast<int64_t>(x_x_transpose.size()) != n ||
      static_cast<int64_t>(r_i_star_indicator.size()) != n) {
    std::cout << "ERROR in Performing EM Algorithm: Mismatching dimensions on inputs: "
              << "distinct_times.size(): " << M << ", lower_bounds.size(): " << n
              << ", upper_bounds.size(): " << upper_time_bounds.size()
              << ", x.size(): " << x.size();
    if (!x.empty()) {
      std::cout << ", x[0].cols(): " << x[0].second.cols()
                << ", x[0].rows(): " << x[0].second.rows();
    }
    std::cout << endl;
    return 1;
  }

  VectorXd current_beta;
  VectorXd current_lambda;
  if (beta->size() > 0 && lambda->size() > 0) {
    current_beta = *beta;
    current_lambda = *lambda;
  } else {
    current_beta = VectorXd::Zero(p);
    current_lambda = VectorXd::Constant(M, 1.0 / static_cast<double>(M));
  }

  const int period = ProgressPeriod(M * n * p);
  double difference = std::numeric_limits<double>::infinity();
  if (logging_on_) {
    std::cout << endl << TimeLine() << "Beginning E-M algorithm...\n" << endl;
  }

  vector<VectorXd> exp_beta_x;
  MatrixXd weights;
  VectorXd posterior_means;
  int iteration = 1;
  bool converged = false;
  while (max_itr > 1) {
    if (logging_on_ && iteration % period == 1) {
      std::cout << TimeLine() << "On iteration: " << iteration;
      if (!std::isinf(difference)) {
        std::cout << ". Current iteration difference: " << difference << " (will terminate when < "
                  << convergence_threshold << ").";
      }
      std::cout << endl;
    }
    if (!ComputeExpBetaX(current_beta, is_time_indep, x, &exp_beta_x)) {
      std::cout << "ERROR: Failed in Computing exp(beta^T * X) of iteration " << iteration << endl;
      return 2;
    }
    if (!DoEStep(transformation, transformation_derivative, distinct_times, lower_time_bounds,
                 upper_time_bounds, current_beta, current_lambda, exp_beta_x, r,
                 integral_constant_factor, gaussian_laguerre_points, &weights, &posterior_means)) {
      std::cout << "ERROR: Failed in EStep of iteration " << iteration << endl;
      return 3;
    }
    if (!DoMStep(iteration, current_beta, posterior_means, weights, exp_beta_x, is_time_indep, x,
                 x_x_transpose, r_i_star_indicator, beta, lambda)) {
      std::cout << "ERROR: Failed in MStep of iteration " << iteration << endl;
      return 4;
    }
    if (EmAlgorithmHasConverged(convergence_threshold, current_beta, *beta, current_lambda, *lambda,
                                &difference)) {
      converged = true;
      break;
    }
    current_beta = *beta;
    current_lambda = *lambda;
    ++iteration;
    if (iteration >= max_itr) break;
  }

  if (!converged) {
    if (logging_on_) {
      std::cout << "ERROR in Performing EM Algorithm: "
                << "E-M algorithm exceeded maximum number of allowed "
                << "iterations: " << max_itr << endl;
    }
    return 5;
  }

  if (itr != nullptr) *itr = iteration;
  if (log_likelihood != nullptr) {
    // The reported log-likelihood is always the single sum; the switch returns to the caller's
    // value on every path out.
    SwitchRestorer restorer(&no_use_pos_def_variance_);
    no_use_pos_def_variance_ = true;
    if (!ComputeProfileLikelihood(transformation, transformation_derivative, r,
                                  integral_constant_factor, convergence_threshold, max_itr,
                                  gaussian_laguerre_points, distinct_times, lower_time_bounds,
                                  upper_time_bounds, is_time_indep, x, r_i_star_indicator, *beta,
                                  *lambda, log_likelihood, nullptr)) {
      return 6;
    }
  }
  if (variance != nullptr) {
    if (logging_on_) {
      std::cout << endl
                << TimeLine() << "Finished E-M algorithm "
                << "to compute beta and lambda in " << iteration
                << " iterations.\nComputing Covariance Matrix..." << endl;
    }
    const int status =
        ComputeVariance(transformation, transformation_derivative, r, integral_constant_factor,
                        convergence_threshold, spacing, max_itr, gaussian_laguerre_points,
                        distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x,
                        r_i_star_indicator, *beta, *lambda, variance);
    if (status != 0) return status;
    if (logging_on_) {
      std::cout << endl << TimeLine() << "Done computing Covariance Matrix." << endl;
    }
  }
  return 0;
}

int MpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
    int* itr, double* log_likelihood, VectorXd* beta, VectorXd* lambda, MatrixXd* variance) {
  if (!InitializeInput()) return 1;
  return PerformEmAlgorithmForParameterEstimation(
      r_, convergence_threshold_, integral_constant_factor_, spacing_, max_itr_,
      gaussian_laguerre_points_, transformation_, transformation_derivative_, distinct_times_,
      lower_time_bounds_, upper_time_bounds_, is_time_indep_, x_, x_x_transpose_,
      r_i_star_indicator_, itr, log_likelihood, beta, lambda, variance);
}

namespace {

// Distance between the cumulative sums of two lambda vectors; false (with a message naming the
// caller) when their lengths differ.
bool CumulativeLambdaDistance(const char* caller, const VectorXd& old_lambda,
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

}  // namespace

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
  if (difference != nullptr) *difference = d;
  return d < convergence_threshold;
}

bool MpleForIntervalCensoredData::InitializeData(
    const file_reader_utils::TimeDepIntervalCensoredData& data) {
  distinct_times_.clear();
  lower_time_bounds_.clear();
  upper_time_bounds_.clear();
  x_.clear();
  is_time_indep_.clear();

  double largest_lower = -1.0;
  set<double> late_times;
  if (force_one_right_censored_) {
    if (data.subject_info_.empty()) return true;
    for (const file_reader_utils::SubjectInfo& subject : data.subject_info_) {
      if (!subject.times_.empty()) {
        largest_lower = std::max(largest_lower, subject.times_[0].lower_time_);
      }
    }
    for (const file_reader_utils::SubjectInfo& subject : data.subject_info_) {
      // Subjects without an outcome are rejected below.
      if (subject.times_.empty()) continue;
      const double lower = subject.times_[0].lower_time_;
      const double upper = subject.times_[0].upper_time_;
      if (lower > 0.0) distinct_times_.insert(lower);
      if (!IsInfiniteBound(upper)) {
        if (upper <= largest_lower) {
          distinct_times_.insert(upper);
        } else {
          late_times.insert(upper);
        }
      }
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
    if (force_one_right_censored_ && !(upper <= largest_lower)) {
      upper_time_bounds_.push_back(std::numeric_limits<double>::infinity());
    } else {
      upper_time_bounds_.push_back(upper);
    }
    x_.push_back(subject.linear_terms_values_[0]);
    MatrixXd& dependent = x_.back().second;
    if (num_late > 0 && dependent.cols() > 0) {
      const int64_t keep = std::max<int64_t>(0, dependent.cols() - num_late);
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
  while (next < kNumStoredLambda && std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    double value = 0.0;
    if (!string_utils::Stod(line, &value)) {
      std::cout << "ERROR: Unable to parse '" << line << "' as a numeric value." << endl;
      return;
    }
    (*lambda)(next++) = value;
  }
}

// =================================================================================================
// Log-likelihood, profile likelihoods, covariance.
// =================================================================================================

namespace {

// log(e_L - e_U) of one subject; false (with a message naming the caller) when the difference is
// not positive, so no -inf or NaN enters a sum.
bool SubjectLogLikelihood(const char* caller, const int64_t i, const double& e_l, const double& e_u,
                          double* out) {
  const double difference = e_l - e_u;
  if (!(difference > 0.0) || !std::isfinite(difference)) {
    std::cout << "ERROR in " << caller << ": the likelihood of subject " << i + 1
              << " is not positive: exp(-G(S_L)) = " << e_l << ", exp(-G(S_U)) = " << e_u << "."
              << endl;
    return false;
  }
  *out = std::log(difference);
  return true;
}

// exp(-G(S_L)) and exp(-G(S_U)) hold one entry per subject, and there is a subject.
bool LikelihoodInputsMatch(const char* caller, const VectorXd& exp_neg_g_S_L,
                           const VectorXd& exp_neg_g_S_U) {
  if (exp_neg_g_S_L.size() == 0 || exp_neg_g_S_L.size() != exp_neg_g_S_U.size()) {
    std::cout << "ERROR in " << caller << ": Mismatching "
              << "dimensions: exp_neg_g_S_L.size(): " << exp_neg_g_S_L.size()
              << ", exp_neg_g_S_U.size(): " << exp_neg_g_S_U.size() << endl;
    return false;
  }
  return true;
}

}  // namespace

bool MpleForIntervalCensoredData::EvaluateLogLikelihoodFunctionAtBetaLambda(
    const VectorXd& exp_neg_g_S_L, const VectorXd& exp_neg_g_S_U, double* log_likelihood) {
  if (log_likelihood == nullptr) {
    std::cout << "ERROR in EvaluateLogLikelihoodFunctionAtBetaLambda: Null Input." << endl;
    return false;
  }
  if (!LikelihoodInputsMatch("EvaluateLogLikelihoodFunctionAtBetaLambda", exp_neg_g_S_L,
                             exp_neg_g_S_U))
    return false;
  double sum = 0.0;
  for (int64_t i = 0; i < exp_neg_g_S_L.size(); ++i) {
    double term = 0.0;
    if (!SubjectLogLikelihood("EvaluateLogLikelihoodFunctionAtBetaLambda", i, exp_neg_g_S_L(i),
                              exp_neg_g_S_U(i), &term)) {
      return false;
    }
    sum += term;
  }
  *log_likelihood = sum;
  return true;
}

bool MpleForIntervalCensoredData::EvaluateAlternateLogLikelihoodFunctionAtBetaLambda(
    const VectorXd& exp_neg_g_S_L, const VectorXd& exp_neg_g_S_U, VectorXd* per_subject) {
  if (per_subject == nullptr) {
    std::cout << "ERROR in EvaluateAlternateLogLikelihoodFunctionAtBetaLambda: Null Input." << endl;
    return false;
  }
  if (!LikelihoodInputsMatch("EvaluateAlternateLogLikelihoodFunctionAtBetaLambda", exp_neg_g_S_L,
                             exp_neg_g_S_U))
    return false;
  // Callers size the vector to n; a wrongly sized one is resized rather than written past.
  if (per_subject->size() != exp_neg_g_S_L.size()) per_subject->resize(exp_neg_g_S_L.size());
  for (int64_t i = 0; i < exp_neg_g_S_L.size(); ++i) {
    if (!SubjectLogLikelihood("EvaluateAlternateLogLikelihoodFunctionAtBetaLambda", i,
                              exp_neg_g_S_L(i), exp_neg_g_S_U(i), &(*per_subject)(i))) {
      return false;
    }
  }
  return true;
}

bool MpleForIntervalCensoredData::EvaluateLogLikelihoodFunctionAtBetaLambda(
    const Expression& transformation, const set<double>& distinct_times,
    const vector<double>& lower_time_bounds, const vector<double>& upper_time_bounds,
    const VectorXd& lambda, const vector<VectorXd>& exp_beta_x, double* log_likelihood,
    VectorXd* per_subject) {
  if ((no_use_pos_def_variance_ && log_likelihood == nullptr) ||
      (!no_use_pos_def_variance_ && per_subject == nullptr)) {
    std::cout << "ERROR in EvaluateLogLikelihoodFunctionAtBetaLambda: Null Input." << endl;
    return false;
  }
  const int64_t M = lambda.size();
  const int64_t n = static_cast<int64_t>(exp_beta_x.size());
  if (M == 0 || n == 0 || static_cast<int64_t>(distinct_times.size()) != M ||
      static_cast<int64_t>(lower_time_bounds.size()) != n ||
      static_cast<int64_t>(upper_time_bounds.size()) != n || !EntriesHaveOneOrM(exp_beta_x, M)) {
    std::cout << "ERROR in EvaluateLogLikelihoodFunctionAtBetaLambda: Empty input: "
              << "lambda.size(): " << M << ", exp_beta_x.rows(): " << n
              << ", distinct_times.size(): " << distinct_times.size()
              << ", lower_time_bounds.size(): " << lower_time_bounds.size()
              << ", upper_time_bounds.size(): " << upper_time_bounds.size() << endl;
    return false;
  }
  VectorXd S_L, S_U, exp_neg_g_S_L, exp_neg_g_S_U;
  if (!ComputeS(distinct_times, lower_time_bounds, lambda, exp_beta_x, &S_L)) return false;
  if (!ComputeS(distinct_times, upper_time_bounds, lambda, exp_beta_x, &S_U)) return false;
  if (!ComputeExpTransformation(transformation, S_L, &exp_neg_g_S_L)) return false;
  if (!ComputeExpTransformation(transformation, S_U, &exp_neg_g_S_U)) return false;
  if (no_use_pos_def_variance_) {
    return EvaluateLogLikelihoodFunctionAtBetaLambda(exp_neg_g_S_L, exp_neg_g_S_U, log_likelihood);
  }
  return EvaluateAlternateLogLikelihoodFunctionAtBetaLambda(exp_neg_g_S_L, exp_neg_g_S_U,
                                                            per_subject);
}

bool MpleForIntervalCensoredData::ComputeProfileLikelihood(
    const Expression& transformation, const Expression& transformation_derivative, const double& r,
    const double& integral_constant_factor, const double& convergence_threshold, const int max_itr,
    const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<vector<bool>>& r_i_star_indicator, const VectorXd& beta,
    const VectorXd& final_lambda, double* log_likelihood, VectorXd* per_subject) {
  if (log_likelihood == nullptr && per_subject == nullptr) {
    std::cout << "ERROR in ComputeProfileLikelihood: Null Input." << endl;
    return false;
  }
  const int64_t M = final_lambda.size();
  const int64_t n = static_cast<int64_t>(x.size());
  if (beta.size() == 0 || M == 0 || n == 0 || static_cast<int64_t>(distinct_times.size()) != M ||
      static_cast<int64_t>(lower_time_bounds.size()) != n ||
      static_cast<int64_t>(upper_time_bounds.size()) != n || !TimeDependentColumnsMatch(x, M)) {
    std::cout << "ERROR in ComputeProfileLikelihood: Empty input: "
              << "beta.size(): " << beta.size() << ", final_lambda.size(): " << M
              << ", x.size(): " << n << ", distinct_times.size(): " << distinct_times.size()
              << ", lower_time_bounds.size(): " << lower_time_bounds.size()
              << ", upper_time_bounds.size(): " << upper_time_bounds.size() << endl;
    return false;
  }
  vector<VectorXd> exp_beta_x;
  if (!ComputeExpBetaX(beta, is_time_indep, x, &exp_beta_x)) {
    std::cout << "ERROR: Failed in Computing "
              << "exp(beta^T * X) for beta: " << beta << endl;
    return false;
  }
  VectorXd lambda = final_lambda;
  VectorXd new_lambda;
  MatrixXd weights;
  VectorXd posterior_means;
  vector<double> S0;
  for (int i = 1;; ++i) {
    if (i >= max_itr) {
      std::cout << "ERROR in ComputeProfileLikelihood: "
                << "E-M algorithm exceeded maximum number of allowed "
                << "iterations: " << max_itr << endl;
      return false;
    }
    if (!DoEStep(transformation, transformation_derivative, distinct_times, lower_time_bounds,
                 upper_time_bounds, beta, lambda, exp_beta_x, r, integral_constant_factor,
                 gaussian_laguerre_points, &weights, &posterior_means)) {
      std::cout << "ERROR: Failed in EStep of iteration " << i << endl;
      return false;
    }
    if (!ComputeS0(beta, posterior_means, is_time_indep, x, r_i_star_indicator, &S0)) return false;
    if (!ComputeNewLambda(weights, S0, r_i_star_indicator, &new_lambda)) return false;
    if (ProfileEmAlgorithmHasConverged(convergence_threshold, lambda, new_lambda)) {
      if (logging_on_) std::cout << "PL converged in: " << i << endl;
      return EvaluateLogLikelihoodFunctionAtBetaLambda(
          transformation, distinct_times, lower_time_bounds, upper_time_bounds, new_lambda,
          exp_beta_x, log_likelihood, per_subject);
    }
    lambda.swap(new_lambda);
  }
}

bool MpleForIntervalCensoredData::ComputeProfileLikelihoods(
    const Expression& transformation, const Expression& transformation_derivative, const double& r,
    const double& integral_constant_factor, const double& convergence_threshold, const int spacing,
    const int max_itr, const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<vector<bool>>& r_i_star_indicator,
    const VectorXd& final_beta, const VectorXd& final_lambda, double* pl,
    VectorXd* pl_toggle_one_dim, MatrixXd* pl_toggle_two_dim) {
  if (pl == nullptr || pl_toggle_one_dim == nullptr || pl_toggle_two_dim == nullptr) {
    std::cout << "ERROR in ComputeProfileLikelihoods: Null Input." << endl;
    return false;
  }
  const int64_t p = final_beta.size();
  const int64_t n = static_cast<int64_t>(x.size());
  const int64_t M = final_lambda.size();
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
  const bool standard_form = no_use_pos_def_variance_;
  if (standard_form) {
    pl_toggle_one_dim->setZero(p);
    pl_toggle_two_dim->setZero(p, p);
  } else {
    pl_toggle_one_dim->setZero(n);
    pl_toggle_two_dim->setZero(n, p);
  }
  auto profile = [&](const VectorXd& coefficients, double* total, VectorXd* per_subject) {
    return ComputeProfileLikelihood(transformation, transformation_derivative, r,
                                    integral_constant_factor, convergence_threshold, max_itr,
                                    gaussian_laguerre_points, distinct_times, lower_time_bounds,
                                    upper_time_bounds, is_time_indep, x, r_i_star_indicator,
                                    coefficients, final_lambda, total, per_subject);
  };
  if (!profile(final_beta, pl, standard_form ? nullptr : pl_toggle_one_dim)) {
    std::cout << "ERROR: Failed to compute Profile "
              << "Likelihood at final beta." << endl;
    return false;
  }

  const double h = static_cast<double>(spacing) / std::sqrt(static_cast<double>(n));
  const int64_t total = standard_form ? p * (p + 3) / 2 : p;
  auto report = [&](const int64_t k) {
    if (logging_on_) {
      std::cout << TimeLine() << "Finished " << k << " of " << total
                << " computations for Covariance Matrix." << endl;
    }
  };
  VectorXd coefficients = final_beta;
  VectorXd per_subject;
  for (int64_t i = 0; i < p; ++i) {
    coefficients = final_beta;
    coefficients(i) += h;
    bool ok = false;
    if (standard_form) {
      ok = profile(coefficients, &(*pl_toggle_one_dim)(i), nullptr);
    } else {
      per_subject.setZero(n);
      ok = profile(coefficients, nullptr, &per_subject);
      if (ok) pl_toggle_two_dim->col(i) = per_subject;
    }
    if (!ok) {
      std::cout << "ERROR: Failed to compute Profile "
                << "Likelihood for toggling coordinate i = " << i + 1 << "." << endl;
      return false;
    }
    report(i + 1);
  }
  if (!standard_form) return true;

  for (int64_t i = 0; i < p; ++i) {
    for (int64_t j = 0; j <= i; ++j) {
      coefficients = final_beta;
      coefficients(i) += h;
      coefficients(j) += h;
      if (!profile(coefficients, &(*pl_toggle_two_dim)(i, j), nullptr)) {
        std::cout << "ERROR: Failed to compute Profile "
                  << "Likelihood for toggling coordinate (i, j) = (" << i + 1 << ", " << j + 1
                  << ")." << endl;
        return false;
      }
      report(i * (i + 1) / 2 + p + 1 + j);
    }
  }
  return true;
}

bool MpleForIntervalCensoredData::ComputeVarianceFromProfileLikelihoods(
    const int n, const int spacing, const double& pl, const VectorXd& pl_toggle_one_dim,
    const MatrixXd& pl_toggle_two_dim, MatrixXd* variance) {
  if (variance == nullptr) {
    std::cout << "ERROR in ComputeVarianceFromProfileLikelihoods: Null input." << endl;
    return false;
  }
  const int64_t p = pl_toggle_one_dim.size();
  if (p == 0 || n <= 0 || pl_toggle_two_dim.rows() != p || pl_toggle_two_dim.cols() != p) {
    std::cout << "ERROR in ComputeVarianceFromProfileLikelihoods: Mismatching "
              << "dimensions: pl_toggle_one_dim.size(): " << p
              << ", pl_toggle_two_dim.rows(): " << pl_toggle_two_dim.rows()
              << ", pl_toggle_two_dim.cols(): " << pl_toggle_two_dim.cols() << endl;
    return false;
  }
  const double h_squared =
      static_cast<double>(spacing) * static_cast<double>(spacing) / static_cast<double>(n);
  MatrixXd second_differences(p, p);
  for (int64_t i = 0; i < p; ++i) {
    for (int64_t j = 0; j <= i; ++j) {
      const double value =
          (pl - pl_toggle_one_dim(i) - pl_toggle_one_dim(j) + pl_toggle_two_dim(i, j)) / h_squared;
      second_differences(i, j) = value;
      second_differences(j, i) = value;
    }
  }
  const Eigen::FullPivLU<MatrixXd> lu(second_differences);
  if (!lu.isInvertible()) {
    std::cout << "ERROR: variance_inverse is not invertible:" << endl << second_differences << endl;
    return false;
  }
  *variance = -lu.inverse();
  return true;
}

bool MpleForIntervalCensoredData::ComputeAlternateVarianceFromProfileLikelihoods(
    const int n, const int spacing, const VectorXd& pl_toggle_none,
    const MatrixXd& pl_toggle_one_dim, MatrixXd* variance) {
  if (variance == nullptr) {
    std::cout << "ERROR in ComputeVarianceAlternateFromProfileLikelihoods: Null input." << endl;
    return false;
  }
  if (n <= 0 || pl_toggle_one_dim.rows() != n || pl_toggle_one_dim.cols() == 0 ||
      pl_toggle_none.size() != n) {
    std::cout << "ERROR in ComputeAltVarianceFromProfileLikelihoods: n: " << n
              << ", pl_toggle_one_dim.rows(): " << pl_toggle_one_dim.rows()
              << ", pl_toggle_one_dim.cols(): " << pl_toggle_one_dim.cols()
              << ", pl_toggle_none.size(): " << pl_toggle_none.size() << endl;
    return false;
  }
  const int64_t p = pl_toggle_one_dim.cols();
  const double h = static_cast<double>(spacing) / std::sqrt(static_cast<double>(n));
  MatrixXd outer_sum = MatrixXd::Zero(p, p);
  VectorXd gradient(p);
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t j = 0; j < p; ++j) {
      gradient(j) = (pl_toggle_one_dim(i, j) - pl_toggle_none(i)) / h;
    }
    outer_sum.noalias() += gradient * gradient.transpose();
  }
  const Eigen::FullPivLU<MatrixXd> lu(outer_sum);
  if (!lu.isInvertible()) {
    std::cout << "ERROR: variance_inverse is not invertible:" << endl << outer_sum << endl;
    return false;
  }
  *variance = lu.inverse();
  return true;
}

int MpleForIntervalCensoredData::ComputeVariance(
    const Expression& transformation, const Expression& transformation_derivative, const double& r,
    const double& integral_constant_factor, const double& convergence_threshold, const int spacing,
    const int max_itr, const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<vector<bool>>& r_i_star_indicator, const VectorXd& beta,
    const VectorXd& lambda, MatrixXd* variance) {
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
  double pl = 0.0;
  VectorXd pl_vector;
  MatrixXd pl_matrix;
  if (!ComputeProfileLikelihoods(transformation, transformation_derivative, r,
                                 integral_constant_factor, convergence_threshold, spacing, max_itr,
                                 gaussian_laguerre_points, distinct_times, lower_time_bounds,
                                 upper_time_bounds, is_time_indep, x, r_i_star_indicator, beta,
                                 lambda, &pl, &pl_vector, &pl_matrix)) {
    return 6;
  }
  const int n = static_cast<int>(x.size());
  const bool ok = no_use_pos_def_variance_ ? ComputeVarianceFromProfileLikelihoods(
                                                 n, spacing, pl, pl_vector, pl_matrix, variance)
                                           : ComputeAlternateVarianceFromProfileLikelihoods(
                                                 n, spacing, pl_vector, pl_matrix, variance);
  if (!ok) return 6;
  // NaN is not negative, so the variance test below would let it pass.
  if (!variance->allFinite()) {
    std::cout << "ERROR in ComputeVariance: the covariance matrix has an entry that is not finite:"
              << endl
              << *variance << endl;
    return 6;
  }
  return math_utils::NegativeVariance(*variance) ? 7 : 0;
}

int MpleForIntervalCensoredData::ComputeVariance(const VectorXd& beta, const VectorXd& lambda,
                                                 MatrixXd* variance) {
  if (distinct_times_.empty() || lower_time_bounds_.empty() || upper_time_bounds_.empty() ||
      x_.empty()) {
    return 1;
  }
  return ComputeVariance(transformation_, transformation_derivative_, r_, integral_constant_factor_,
                         convergence_threshold_, spacing_, max_itr_, gaussian_laguerre_points_,
                         distinct_times_, lower_time_bounds_, upper_time_bounds_, is_time_indep_,
                         x_, r_i_star_indicator_, beta, lambda, variance);
}

bool MpleForIntervalCensoredData::ProfileEmAlgorithmHasConverged(
    const double& convergence_threshold, const VectorXd& old_lambda, const VectorXd& new_lambda) {
  double lambda_distance = 0.0;
  if (!CumulativeLambdaDistance("ProfileEmAlgorithmHasConverged", old_lambda, new_lambda,
                                &lambda_distance)) {
    return false;
  }
  return lambda_distance < convergence_threshold;
}

}  // namespace regression
