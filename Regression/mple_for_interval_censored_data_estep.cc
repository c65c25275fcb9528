/*
 * Computes the E-step of the EM fit, turning the current beta and lambda into posterior means and
 * a subject-by-time weight matrix. ComputeExpBetaX has to be called beforehand, because DoEStep
 * takes its result as input. DoEStep then sums the hazard up to both bounds of each subject,
 * transforms the sums, and derives first the posterior means and then the weights. Throughout, a
 * subject's exponentials are either one value for all distinct times or one value per time. The
 * methods report failure by returning false, and their outputs may then be partly filled.
 */
#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

#include "Regression/laguerre_sum.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_internal.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using math_utils::Expression;
using math_utils::GaussianQuadratureTuple;
using std::endl;
using std::set;
using std::vector;

using mple_internal::CovariateList;
using mple_internal::EntriesHaveOneOrM;
using mple_internal::HasTimeDependentRows;
using mple_internal::IsInfiniteBound;
using mple_internal::NumTimesAtOrBelow;
using mple_internal::SortedTimes;

namespace {

// A subject's value of a per-time quantity: one value stands for every distinct time.
double ValueAt(const VectorXd& values, const int m) {
  // With a single value the index m is ignored. Callers make sure that a longer vector has one
  // entry per distinct time.
  return values.size() == 1 ? values(0) : values(m);
}

}  // namespace

// Takes the dot product of beta with the subject's covariates for each value needed and stores its
// exponential. Empty x or empty beta counts as an error, not as an empty result.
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
    // Without time-dependent rows the product is the same at every time, so one entry is enough. A
    // subject with such rows and 4 columns gets 4 entries, one per column.
    const int64_t num_values = HasTimeDependentRows(x[i]) ? x[i].second.cols() : 1;
    VectorXd& entry = (*exp_beta_x)[i];
    entry.resize(num_values);
    // is_time_indep has one flag per coefficient, so its length must match beta before the dot
    // product uses both. Subjects handled earlier keep their filled entries when this fails.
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

// S(i) is the sum of lambda(m) times the subject's exponential over the distinct times at or below
// the bound. With times {1, 3, 6}, lambda (0.1, 0.2, 0.3), a bound of 4 and a single exponential
// of 2, two times count and S is 2 * 0.3 = 0.6.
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
  // The lookups below need the times in an indexable order that matches the entries of lambda.
  const vector<double> times = SortedTimes(distinct_times);
  // A subject with one value of exp(beta . X) needs only the cumulative jumps.
  const VectorXd cumulative_lambda = engine_helpers::CumulativeHazard(lambda, false);
  // Sizes the result and also supplies the answer for subjects whose bound lies before the first
  // distinct time, since the loop skips those.
  S->setZero(n);
  for (int64_t i = 0; i < n; ++i) {
    const double bound = time_bounds[i];
    // An infinite bound gives an infinite S, not the sum of all jumps. A finite bound after the
    // last distinct time does give that full, finite sum.
    if (IsInfiniteBound(bound)) {
      (*S)(i) = std::numeric_limits<double>::infinity();
      continue;
    }
    const int end = NumTimesAtOrBelow(times, bound);
    // Besides leaving S at 0, this keeps the index end - 1 below from becoming negative.
    if (end == 0) continue;
    const VectorXd& values = exp_beta_x[i];
    if (values.size() == 1) {
      (*S)(i) = values(0) * cumulative_lambda(end - 1);
    } else {
      double sum = 0.0;
      // The exponential changes with time here, so it cannot be factored out of the cumulative sum
      // and the jumps are added one by one.
      for (int m = 0; m < end; ++m) sum += lambda(m) * values(m);
      (*S)(i) = sum;
    }
  }
  return true;
}

// Entry i of the four inputs belongs to the same subject, with the L vectors taken at the lower
// bound and the U vectors at the upper one. The loop stops at the first subject that fails, and
// since resize does not initialize, the entries of v after it hold no usable value.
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
    if (!mple_internal::PosteriorMean(i, exp_neg_g_S_L(i), exp_neg_g_S_U(i), g_prime_S_L(i),
                                      g_prime_S_U(i), &(*v)(i))) {
      return false;
    }
  }
  return true;
}

// Evaluates the integral for a single pair of sums and builds the quadrature table anew on each
// call. Code that loops over subjects should build the table once, as ComputeWeights does.
bool MpleForIntervalCensoredData::GetIntegralForWeightForTimeWithinLU(
    const double& S_L, const double& S_U, const double& r,
    const vector<GaussianQuadratureTuple>& gaussian_laguerre_points, double* integral) {
  if (integral == nullptr) {
    std::cout << "ERROR in GetIntegralForWeightForTimeWithinLU: Null input." << endl;
    return false;
  }
  LaguerreSumTable table;
  BuildLaguerreSumTable(gaussian_laguerre_points, &table);
  return mple_internal::LaguerreIntegral(S_L, S_U, r, table, integral);
}

// Each non-zero weight is lambda(m) times the subject's exponential at time m times a factor that
// depends on the subject alone. With lambda 0.2, exponential 1.5 and factor 0.8, the weight is
// 0.24.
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
  LaguerreSumTable laguerre;
  // The table depends on the quadrature points and not on the subject, so one table serves the
  // whole loop.
  BuildLaguerreSumTable(gaussian_laguerre_points, &laguerre);
  // The zeros are part of the result: rows that are skipped and times outside a subject's interval
  // keep them.
  weights->setZero(n, M);
  for (int64_t i = 0; i < n; ++i) {
    const double upper = upper_time_bounds[i];
    // Right-censored subjects keep a row of zeros, and no factor is computed from their infinite
    // S_U.
    if (IsInfiniteBound(upper)) continue;
    // Non-zero weights sit at the distinct times in (L_i, U_i].
    const int first = NumTimesAtOrBelow(times, lower_time_bounds[i]);
    // Both counts serve as indices: first is the first time after the lower bound, and end is one
    // past the last time at or below the upper bound. For times {1, 3, 6, 8} and the interval (1,
    // 6], first is 1 and end is 3, which selects times 3 and 6.
    const int end = NumTimesAtOrBelow(times, upper);
    // No distinct time falls inside the interval. S_L and S_U then cover the same jumps, so the
    // factor must not be computed from their difference.
    if (first >= end) continue;
    // The part of the weight that depends only on the subject, computed once.
    double factor = 0.0;
    if (!mple_internal::SubjectWeightFactor(i, first, S_L(i), S_U(i), exp_neg_g_S_L(i),
                                            exp_neg_g_S_U(i), r, integral_constant_factor, laguerre,
                                            &factor)) {
      return false;
    }
    const VectorXd& values = exp_beta_x[i];
    for (int m = first; m < end; ++m) {
      const double weight = lambda(m) * ValueAt(values, m) * factor;
      // An overflowing exponential or factor shows up here. Stopping at once keeps an infinity or
      // NaN out of the matrix that the M-step reads.
      if (!std::isfinite(weight)) {
        mple_internal::PrintWeightFailure(i, m, "Non-finite weight.");
        return false;
      }
      (*weights)(i, m) = weight;
    }
  }
  return true;
}

// Runs the steps in the order their inputs require and stops at the first failure. exp_beta_x must
// come from the same beta that is passed in, because only the length of beta is checked here and
// its values are not used.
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
  // Checked before any work so that the helpers can index the bounds, lambda and the exponentials
  // by the same n and M.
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
  // Both sums use the same lambda and exponentials and differ only in the bounds. S_U is infinite
  // for subjects with an infinite upper bound, and the transformation steps below receive that
  // value.
  if (!ComputeS(distinct_times, lower_time_bounds, lambda, exp_beta_x, &S_L)) return false;
  if (!ComputeS(distinct_times, upper_time_bounds, lambda, exp_beta_x, &S_U)) return false;
  if (!ComputeExpTransformation(transformation, S_L, &exp_neg_g_S_L)) return false;
  if (!ComputeExpTransformation(transformation, S_U, &exp_neg_g_S_U)) return false;
  if (!ComputeTransformationDerivative(transformation_derivative, S_L, &g_prime_S_L)) return false;
  if (!ComputeTransformationDerivative(transformation_derivative, S_U, &g_prime_S_U)) return false;
  // Written straight to the caller's vector and then passed on to ComputeWeights, so
  // posterior_means may already be updated when the weights fail.
  if (!ComputePosteriorMeans(exp_neg_g_S_L, exp_neg_g_S_U, g_prime_S_L, g_prime_S_U,
                             posterior_means)) {
    return false;
  }
  return ComputeWeights(distinct_times, lower_time_bounds, upper_time_bounds, lambda, S_L, S_U,
                        exp_neg_g_S_L, exp_neg_g_S_U, *posterior_means, exp_beta_x, r,
                        integral_constant_factor, gaussian_laguerre_points, weights);
}

}  // namespace regression
