/*
 * Evaluates the log-likelihood of interval-censored data at a given beta and lambda, and derives a
 * covariance matrix for beta from profile likelihoods, in which beta is held fixed while lambda is
 * re-estimated. ComputeVariance drives the whole path: DenseProfileLikelihoods runs
 * ProfileLikelihood for the coefficient vectors it is asked for, that iterates E-steps and lambda
 * updates, and LogLikelihoodAtBetaLambda turns the resulting lambda into a likelihood. The
 * likelihood comes either as one total or as one value per subject, as
 * options.no_use_pos_def_variance_ says, and the variance formula has to match that form. Failures
 * print a message and travel up as false or as a non-zero status.
 */
#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "MathUtils/statistics_utils.h"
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
using mple_internal::CumulativeLambdaDistance;
using mple_internal::EngineOptions;
using mple_internal::EntriesHaveOneOrM;
using mple_internal::TimeDependentColumnsMatch;

namespace {

// The inverse of m into *inverse; false, printing m, where m is singular.
bool InverseOrSay(const MatrixXd& m, MatrixXd* inverse) {
  // Full pivoting reveals the rank, so isInvertible() also rejects matrices that are singular only
  // up to rounding. On that path *inverse keeps its former contents.
  const Eigen::FullPivLU<MatrixXd> lu(m);
  if (!lu.isInvertible()) {
    std::cout << "ERROR: variance_inverse is not invertible:" << endl << m << endl;
    return false;
  }
  *inverse = lu.inverse();
  return true;
}

// log(e_L - e_U) of one subject; false (with a message naming the caller) when the difference is
// not positive, so no -inf or NaN enters a sum.
bool SubjectLogLikelihood(const char* caller, const int64_t i, const double& e_l, const double& e_u,
                          double* out) {
  // With e_l = 0.8 and e_u = 0.3 the subject contributes log(0.5), about -0.693. Equal values give
  // a difference of 0 and are rejected, since log(0) is -inf.
  const double difference = e_l - e_u;
  // Written as !(difference > 0.0) rather than difference <= 0.0 because every comparison with NaN
  // is false, so this form catches NaN too. The second test is there for +inf, which passes the
  // first.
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
  // Zero subjects is an error here because the summing caller would otherwise return 0.0, which
  // reads like a valid log-likelihood.
  if (exp_neg_g_S_L.size() == 0 || exp_neg_g_S_L.size() != exp_neg_g_S_U.size()) {
    std::cout << "ERROR in " << caller << ": Mismatching "
              << "dimensions: exp_neg_g_S_L.size(): " << exp_neg_g_S_L.size()
              << ", exp_neg_g_S_U.size(): " << exp_neg_g_S_U.size() << endl;
    return false;
  }
  return true;
}

}  // namespace

// Sums the subjects' log terms: differences of 0.5 and 0.25 give -0.693 - 1.386 = -2.079, which is
// log(0.125). The sum is kept in a local and stored only after the last subject succeeds, so a
// failure leaves *log_likelihood as the caller had it.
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

// The per-subject counterpart of the sum above: entry i holds the log term of subject i, and
// adding up the entries gives the same total. Results go straight into *per_subject, so if subject
// index 2 fails, entries 0 and 1 have already been overwritten and the vector must not be used.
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
    // The address of entry i is stable here because any resizing took place before the loop.
    if (!SubjectLogLikelihood("EvaluateAlternateLogLikelihoodFunctionAtBetaLambda", i,
                              exp_neg_g_S_L(i), exp_neg_g_S_U(i), &(*per_subject)(i))) {
      return false;
    }
  }
  return true;
}

// This overload starts from time bounds and lambda instead of ready-made exp(-G(S)) values. Which
// of the two output pointers has to be non-null follows from the univariate options, as checked in
// LogLikelihoodAtBetaLambda.
bool MpleForIntervalCensoredData::EvaluateLogLikelihoodFunctionAtBetaLambda(
    const Expression& transformation, const set<double>& distinct_times,
    const vector<double>& lower_time_bounds, const vector<double>& upper_time_bounds,
    const VectorXd& lambda, const vector<VectorXd>& exp_beta_x, double* log_likelihood,
    VectorXd* per_subject) {
  return mple_internal::LogLikelihoodAtBetaLambda(
      mple_internal::UnivariateOptions(), transformation, distinct_times, lower_time_bounds,
      upper_time_bounds, lambda, exp_beta_x, log_likelihood, per_subject);
}

// Computes S at each subject's lower and upper time bound, maps both through exp(-G(S)), and
// passes the pair to the evaluator for the chosen form. The two S vectors share lambda and
// exp_beta_x and differ only in the time bound, so their difference belongs to the interval
// between the bounds.
bool mple_internal::LogLikelihoodAtBetaLambda(
    const EngineOptions& options, const Expression& transformation,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const VectorXd& lambda,
    const vector<VectorXd>& exp_beta_x, double* log_likelihood, VectorXd* per_subject) {
  typedef MpleForIntervalCensoredData Mple;
  const bool sum_form = options.no_use_pos_def_variance_;
  // Only the output that the chosen form writes has to be present; the other pointer is never
  // dereferenced here and may be null.
  if ((sum_form && log_likelihood == nullptr) || (!sum_form && per_subject == nullptr)) {
    std::cout << "ERROR in EvaluateLogLikelihoodFunctionAtBetaLambda: Null Input." << endl;
    return false;
  }
  const int64_t M = lambda.size();
  const int64_t n = static_cast<int64_t>(exp_beta_x.size());
  // Lambda has one entry per distinct time, so the sizes must agree for entry m to pair with the
  // m-th smallest time of the ordered set. The bounds and exp_beta_x are indexed by subject and
  // must all have length n.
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
  if (!Mple::ComputeS(distinct_times, lower_time_bounds, lambda, exp_beta_x, &S_L)) return false;
  if (!Mple::ComputeS(distinct_times, upper_time_bounds, lambda, exp_beta_x, &S_U)) return false;
  if (!Mple::ComputeExpTransformation(transformation, S_L, &exp_neg_g_S_L)) return false;
  if (!Mple::ComputeExpTransformation(transformation, S_U, &exp_neg_g_S_U)) return false;
  // This has to branch on the same flag as the null check at the top, which vouches only for the
  // pointer used by that branch.
  if (sum_form) {
    return Mple::EvaluateLogLikelihoodFunctionAtBetaLambda(exp_neg_g_S_L, exp_neg_g_S_U,
                                                           log_likelihood);
  }
  return Mple::EvaluateAlternateLogLikelihoodFunctionAtBetaLambda(exp_neg_g_S_L, exp_neg_g_S_U,
                                                                  per_subject);
}

// Forwards with the univariate options and leaves out the last parameter, depth, so the
// declaration's default applies.
bool MpleForIntervalCensoredData::ComputeProfileLikelihood(
    const Expression& transformation, const Expression& transformation_derivative, const double& r,
    const double& integral_constant_factor, const double& convergence_threshold, const int max_itr,
    const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<vector<bool>>& r_i_star_indicator, const VectorXd& beta,
    const VectorXd& final_lambda, double* log_likelihood, VectorXd* per_subject) {
  return mple_internal::ProfileLikelihood(
      mple_internal::UnivariateOptions(), transformation, transformation_derivative, r,
      integral_constant_factor, convergence_threshold, max_itr, gaussian_laguerre_points,
      distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x, r_i_star_indicator,
      beta, final_lambda, log_likelihood, per_subject);
}

// Beta stays fixed for the whole call. Each update runs an E-step at the current lambda and then
// computes a new lambda from its weights and posterior means; IterateProfileJumps is given this
// update, the starting point final_lambda, and the final evaluation of the likelihood. It is the
// EM iteration without the beta step that DoMStep performs.
bool mple_internal::ProfileLikelihood(
    const EngineOptions& options, const Expression& transformation,
    const Expression& transformation_derivative, const double& r,
    const double& integral_constant_factor, const double& convergence_threshold, const int max_itr,
    const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<vector<bool>>& r_i_star_indicator, const VectorXd& beta,
    const VectorXd& final_lambda, double* log_likelihood, VectorXd* per_subject,
    engine_helpers::ProfileDepth* depth) {
  typedef MpleForIntervalCensoredData Mple;
  // This rejects only the case in which both outputs are missing. Whether the one needed by the
  // chosen form is present is tested by LogLikelihoodAtBetaLambda, which runs from finish.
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
  // Depends on beta and the covariates but not on lambda, so it is computed once and reused by
  // each E-step and by the final likelihood.
  vector<VectorXd> exp_beta_x;
  if (!Mple::ComputeExpBetaX(beta, is_time_indep, x, &exp_beta_x)) {
    std::cout << "ERROR: Failed in Computing "
              << "exp(beta^T * X) for beta: " << beta << endl;
    return false;
  }
  // These buffers sit outside the lambda below so that successive iterations can reuse them. They
  // also carry data between its steps: DoEStep fills weights and posterior_means, ComputeS0 reads
  // the means, and ComputeNewLambda reads the weights and S0.
  MatrixXd weights;
  VectorXd posterior_means;
  vector<double> S0;
  // Captures by reference, so neither this nor finish may be kept beyond the return of this
  // function. The index i serves only the error message.
  auto update = [&](const int i, const VectorXd& lambda, VectorXd* new_lambda) {
    if (!Mple::DoEStep(transformation, transformation_derivative, distinct_times, lower_time_bounds,
                       upper_time_bounds, beta, lambda, exp_beta_x, r, integral_constant_factor,
                       gaussian_laguerre_points, &weights, &posterior_means)) {
      std::cout << "ERROR: Failed in EStep of iteration " << i << endl;
      return false;
    }
    // The order matters: && evaluates ComputeS0 first, and ComputeNewLambda divides by the S0 it
    // has just filled. If ComputeS0 fails, the second call is skipped and no lambda is formed from
    // a stale S0. S0 has to be recomputed in each iteration although beta is fixed, because the
    // posterior means change with lambda.
    return Mple::ComputeS0(beta, posterior_means, is_time_indep, x, r_i_star_indicator, &S0) &&
           Mple::ComputeNewLambda(weights, S0, r_i_star_indicator, new_lambda);
  };
  // Evaluates the likelihood at the lambda passed in, using the same exp_beta_x as the updates, so
  // that beta and lambda belong together.
  auto finish = [&](const VectorXd& lambda) {
    return LogLikelihoodAtBetaLambda(options, transformation, distinct_times, lower_time_bounds,
                                     upper_time_bounds, lambda, exp_beta_x, log_likelihood,
                                     per_subject);
  };
  return IterateProfileJumps(options.logging_on_, convergence_threshold, max_itr, final_lambda,
                             update, finish, depth);
}

namespace {

// ComputeProfileLikelihoods in the form `options` names.
bool DenseProfileLikelihoods(
    const EngineOptions& options, const Expression& transformation,
    const Expression& transformation_derivative, const double& r,
    const double& integral_constant_factor, const double& convergence_threshold, const int spacing,
    const int max_itr, const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<vector<bool>>& r_i_star_indicator,
    const VectorXd& final_beta, const VectorXd& final_lambda, double* pl,
    VectorXd* pl_toggle_one_dim, MatrixXd* pl_toggle_two_dim) {
  // All three outputs are required whichever form the options name, because they are passed on
  // together.
  if (pl == nullptr || pl_toggle_one_dim == nullptr || pl_toggle_two_dim == nullptr) {
    std::cout << "ERROR in ComputeProfileLikelihoods: Null Input." << endl;
    return false;
  }
  // Checking the shared input once here stops a size error before any of the costly profile
  // iterations begins.
  if (!mple_internal::CheckProfileLikelihoodsInput(final_beta.size(), final_lambda.size(),
                                                   distinct_times, lower_time_bounds,
                                                   upper_time_bounds, x)) {
    return false;
  }
  // Only the coefficients, the depth and the outputs vary between calls. Each profile starts from
  // the same final_lambda, not from the lambda reached by a previous profile, so the starting
  // point does not depend on the order of evaluation.
  auto profile = [&](const VectorXd& coefficients, engine_helpers::ProfileDepth* depth,
                     double* total, VectorXd* per_subject) {
    return mple_internal::ProfileLikelihood(
        options, transformation, transformation_derivative, r, integral_constant_factor,
        convergence_threshold, max_itr, gaussian_laguerre_points, distinct_times, lower_time_bounds,
        upper_time_bounds, is_time_indep, x, r_i_star_indicator, coefficients, final_lambda, total,
        per_subject, depth);
  };
  return mple_internal::ProfileLikelihoodsAroundBeta(
      options, engine_helpers::ProfilesAtOneDepth(options.logging_on_), profile,
      static_cast<int64_t>(x.size()), spacing, final_beta, pl, pl_toggle_one_dim,
      pl_toggle_two_dim);
}

}  // namespace

// Runs the profiles with the univariate options. The outputs must later go to the variance formula
// of the same form: ComputeVarianceFromProfileLikelihoods expects a vector of p entries and a p by
// p matrix, while ComputeAlternateVarianceFromProfileLikelihoods expects a vector of n entries and
// a matrix with n rows.
bool MpleForIntervalCensoredData::ComputeProfileLikelihoods(
    const Expression& transformation, const Expression& transformation_derivative, const double& r,
    const double& integral_constant_factor, const double& convergence_threshold, const int spacing,
    const int max_itr, const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<vector<bool>>& r_i_star_indicator,
    const VectorXd& final_beta, const VectorXd& final_lambda, double* pl,
    VectorXd* pl_toggle_one_dim, MatrixXd* pl_toggle_two_dim) {
  return DenseProfileLikelihoods(
      mple_internal::UnivariateOptions(), transformation, transformation_derivative, r,
      integral_constant_factor, convergence_threshold, spacing, max_itr, gaussian_laguerre_points,
      distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x, r_i_star_indicator,
      final_beta, final_lambda, pl, pl_toggle_one_dim, pl_toggle_two_dim);
}

// The covariance is the negated inverse of the second differences of the profile log-likelihood.
// Around a maximum these are negative, so with one coefficient a second difference of -4 has the
// inverse -0.25 and yields a variance of 0.25. The values of n and spacing must be the ones used
// to compute the profiles, since both enter the differences.
bool MpleForIntervalCensoredData::ComputeVarianceFromProfileLikelihoods(
    const int n, const int spacing, const double& pl, const VectorXd& pl_toggle_one_dim,
    const MatrixXd& pl_toggle_two_dim, MatrixXd* variance) {
  if (variance == nullptr) {
    std::cout << "ERROR in ComputeVarianceFromProfileLikelihoods: Null input." << endl;
    return false;
  }
  const int64_t p = pl_toggle_one_dim.size();
  // p is taken from the vector and the matrix has to agree with it, one row and one column per
  // coefficient.
  if (p == 0 || n <= 0 || pl_toggle_two_dim.rows() != p || pl_toggle_two_dim.cols() != p) {
    std::cout << "ERROR in ComputeVarianceFromProfileLikelihoods: Mismatching "
              << "dimensions: pl_toggle_one_dim.size(): " << p
              << ", pl_toggle_two_dim.rows(): " << pl_toggle_two_dim.rows()
              << ", pl_toggle_two_dim.cols(): " << pl_toggle_two_dim.cols() << endl;
    return false;
  }
  const MatrixXd second_differences = engine_helpers::ProfileSecondDifferences(
      n, spacing, pl, pl_toggle_one_dim, pl_toggle_two_dim);
  // Returning here leaves *variance unchanged when the matrix is singular. The negation that
  // follows works entry by entry, so doing it in place is fine.
  if (!InverseOrSay(second_differences, variance)) return false;
  *variance = -*variance;
  return true;
}

// Builds the matrix from per-subject likelihoods, with one row per subject in pl_toggle_one_dim.
// Unlike the second differences, the outer products are inverted without a change of sign: with
// one coefficient, a value of 4 gives a variance of 0.25 directly.
bool MpleForIntervalCensoredData::ComputeAlternateVarianceFromProfileLikelihoods(
    const int n, const int spacing, const VectorXd& pl_toggle_none,
    const MatrixXd& pl_toggle_one_dim, MatrixXd* variance) {
  if (variance == nullptr) {
    std::cout << "ERROR in ComputeVarianceAlternateFromProfileLikelihoods: Null input." << endl;
    return false;
  }
  // Both inputs are indexed by subject, so each must have exactly n rows; the number of columns is
  // free as long as there is at least one.
  if (n <= 0 || pl_toggle_one_dim.rows() != n || pl_toggle_one_dim.cols() == 0 ||
      pl_toggle_none.size() != n) {
    std::cout << "ERROR in ComputeAltVarianceFromProfileLikelihoods: n: " << n
              << ", pl_toggle_one_dim.rows(): " << pl_toggle_one_dim.rows()
              << ", pl_toggle_one_dim.cols(): " << pl_toggle_one_dim.cols()
              << ", pl_toggle_none.size(): " << pl_toggle_none.size() << endl;
    return false;
  }
  return InverseOrSay(
      engine_helpers::ProfileScoreOuterProducts(n, spacing, pl_toggle_none, pl_toggle_one_dim),
      variance);
}

// Returns a status rather than a bool: a non-zero code from the argument check is passed through,
// 6 means that the profile likelihoods failed, and otherwise the result is whatever
// VarianceFromProfileLikelihoods reports.
int MpleForIntervalCensoredData::ComputeVariance(
    const Expression& transformation, const Expression& transformation_derivative, const double& r,
    const double& integral_constant_factor, const double& convergence_threshold, const int spacing,
    const int max_itr, const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<vector<bool>>& r_i_star_indicator, const VectorXd& beta,
    const VectorXd& lambda, MatrixXd* variance) {
  const int status = mple_internal::CheckVarianceArguments(spacing, variance);
  if (status != 0) return status;
  // One options object serves both the profiles and the variance formula. Taking the flag from two
  // places could pair totals with the per-subject formula, which reads the vector and matrix with
  // different dimensions.
  const EngineOptions options = mple_internal::UnivariateOptions();
  double pl = 0.0;
  VectorXd pl_vector;
  MatrixXd pl_matrix;
  if (!DenseProfileLikelihoods(options, transformation, transformation_derivative, r,
                               integral_constant_factor, convergence_threshold, spacing, max_itr,
                               gaussian_laguerre_points, distinct_times, lower_time_bounds,
                               upper_time_bounds, is_time_indep, x, r_i_star_indicator, beta,
                               lambda, &pl, &pl_vector, &pl_matrix)) {
    return 6;
  }
  return mple_internal::VarianceFromProfileLikelihoods(options.no_use_pos_def_variance_,
                                                       static_cast<int64_t>(x.size()), spacing, pl,
                                                       pl_vector, pl_matrix, variance);
}

// Uses the data and settings held in the object's fields, with beta and lambda supplied by the
// caller. Status 1 signals that the times, bounds or covariates have not been filled in.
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

// A false result can mean either that the lambdas are still too far apart or that the distance
// could not be computed, so a caller cannot tell the two apart from the return value.
bool MpleForIntervalCensoredData::ProfileEmAlgorithmHasConverged(
    const double& convergence_threshold, const VectorXd& old_lambda, const VectorXd& new_lambda) {
  double lambda_distance = 0.0;
  if (!CumulativeLambdaDistance("ProfileEmAlgorithmHasConverged", old_lambda, new_lambda,
                                &lambda_distance)) {
    return false;
  }
  // The comparison is strict: a distance equal to the threshold does not count as converged, and a
  // threshold of 0 is not met even by a distance of 0.
  return lambda_distance < convergence_threshold;
}

}  // namespace regression
