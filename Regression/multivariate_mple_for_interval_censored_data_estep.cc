// E-step of the multivariate engine.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <string>

#include "MathUtils/eq_solver.h"
#include "Regression/laguerre_sum.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::set;
using std::vector;

namespace {}  // namespace

// Evaluates the linear predictor of one event type on the exponential scale. Each subject gets
// exp(beta . X_im) per time column m, and a matrix with a row per node b_j and a column per time
// holding exp(beta . X_im + b_j). DoEStep does not call this. It reads such matrices from
// exp_beta_x_plus_b_, so they must already match the current beta and b when the E-step starts.
bool MultivariateMpleForIntervalCensoredData::ComputeExpBetaXPlusB(
    const VectorXd& beta, const VectorXd& b, const vector<vector<bool>>& is_time_indep,
    const Covariates& x, vector<vector<double>>* exp_beta_x, vector<MatrixXd>* exp_beta_x_plus_b) {
  if (exp_beta_x == nullptr || exp_beta_x_plus_b == nullptr) {
    std::cout << "ERROR in ComputeExpBetaXPlusB: Null input." << std::endl;
    return false;
  }
  const int n = static_cast<int>(x.size());
  const int num_nodes = static_cast<int>(b.size());
  // The conditions short-circuit, and the subject-level checks below sit behind this result, so
  // x[0] and is_time_indep[0] are read only once n is known to be positive.
  bool consistent = beta.size() > 0 && num_nodes > 0 && n > 0 && is_time_indep.size() == x.size();
  if (consistent) {
    const std::pair<VectorXd, MatrixXd>& first = x[0];
    // The coefficients cover both covariate kinds: the entries of the pair's vector plus the rows
    // of its matrix, whose columns are times. With 2 entries in the vector and 1 row in the
    // matrix, beta must have 3 elements.
    consistent = beta.size() == static_cast<Eigen::Index>(is_time_indep[0].size()) &&
                 beta.size() == first.first.size() + first.second.rows() &&
                 (first.second.rows() == 0 || first.second.cols() > 0);
  }
  if (!consistent) {
    std::cout << "ERROR in ComputeExpBetaXPlusB: Mismatching dimensions on inputs: "
              << "beta_k.size(): " << beta.size() << ", x_k.size(): " << n
              << ", b.size(): " << num_nodes << std::endl;
    return false;
  }

  // exp(beta . X + b_j) = exp(beta . X) exp(b_j): one exponential per node, not per entry.
  const VectorXd exp_b = b.array().exp();
  exp_beta_x->resize(n);
  exp_beta_x_plus_b->resize(n);
  for (int i = 0; i < n; ++i) {
    // Without time-dependent rows the predictor is the same at all times, so one column is stored.
    // With 40 nodes and 3 times a subject takes a 40 x 3 matrix, or 40 x 1 in this case. ComputeS
    // and ComputeWeights recognise the single column and apply it to every time.
    const int num_columns = x[i].second.rows() > 0 ? static_cast<int>(x[i].second.cols()) : 1;
    vector<double>& values = (*exp_beta_x)[i];
    MatrixXd& values_plus_b = (*exp_beta_x_plus_b)[i];
    // Resizing the outer vector keeps the contents of subjects left from an earlier call, and
    // push_back below would append to them.
    values.clear();
    values_plus_b.resize(num_nodes, num_columns);
    for (int m = 0; m < num_columns; ++m) {
      double dot = 0.0;
      if (!MpleForIntervalCensoredData::ComputeBetaDotXim(m, is_time_indep[i], beta, x[i], &dot)) {
        return false;
      }
      const double exp_dot = std::exp(dot);
      values.push_back(exp_dot);
      values_plus_b.col(m) = exp_dot * exp_b;
    }
  }
  return true;
}

// Fills S(i, j), the sum of lambda_m exp(beta . X_im + b_j) over the distinct times t_m at or
// before subject i's bound. With times 1, 2, 4, jumps 0.1, 0.2, 0.3, bound 2 and a single column
// holding 2.0 at node j, two times are included, the cumulative jump is 0.3 and S(i, j) is 0.6. An
// infinite bound gives a row of infinities.
bool MultivariateMpleForIntervalCensoredData::ComputeS(const set<double>& distinct_times,
                                                       const vector<double>& time_bounds,
                                                       const VectorXd& lambda,
                                                       const vector<MatrixXd>& exp_beta_x_plus_b,
                                                       MatrixXd* S) {
  if (S == nullptr) {
    std::cout << "ERROR in ComputeS: Null input." << std::endl;
    return false;
  }
  const int n = static_cast<int>(time_bounds.size());
  const int num_times = static_cast<int>(distinct_times.size());
  const bool consistent = n > 0 && num_times > 0 && lambda.size() == num_times &&
                          exp_beta_x_plus_b.size() == time_bounds.size() &&
                          exp_beta_x_plus_b[0].rows() > 0 && exp_beta_x_plus_b[0].cols() > 0;
  if (!consistent) {
    std::cout << "ERROR in ComputeS: Mismatching dimensions on inputs: "
              << "t_k.size(): " << num_times << ", time_bounds_k.size(): " << n
              << ", lambda_k.size(): " << lambda.size()
              << ", exp_beta_x_plus_b_k.size(): " << exp_beta_x_plus_b.size() << std::endl;
    return false;
  }
  const int num_nodes = static_cast<int>(exp_beta_x_plus_b[0].rows());

  // Cumulative jumps, so that a subject with one column costs one search, not a walk over M.
  const vector<double> times(distinct_times.begin(), distinct_times.end());
  // Entry m holds lambda_0 + ... + lambda_m, so the sum over the first num_included jumps is found
  // at index num_included - 1.
  vector<double> cumulative_lambda(num_times);
  double running_sum = 0.0;
  for (int m = 0; m < num_times; ++m) {
    running_sum += lambda(m);
    cumulative_lambda[m] = running_sum;
  }

  // The zeros are needed twice: a subject with no time up to its bound keeps this row as its
  // result, and the multi-column branch accumulates into it with +=.
  S->setZero(n, num_nodes);
  for (int i = 0; i < n; ++i) {
    const double bound = time_bounds[i];
    // Infinity serves as a marker here: ComputeExpTransformation turns it into exp(-G) = 0, and no
    // jump has to be summed for such a row.
    if (engine_helpers::IsInfiniteBound(bound)) {
      S->row(i).setConstant(std::numeric_limits<double>::infinity());
      continue;
    }
    // upper_bound stops at the first time strictly greater than the bound, so a time equal to the
    // bound is counted. This matches the half-open intervals (L_i, U_i] that ComputeWeights uses.
    const int num_included =
        static_cast<int>(std::upper_bound(times.begin(), times.end(), bound) - times.begin());
    if (num_included == 0) continue;
    const MatrixXd& values = exp_beta_x_plus_b[i];
    // Subjects may differ in their number of columns, so the shape is tested per subject. A matrix
    // with several columns needs one for each included time; columns beyond those are not read
    // here.
    if (values.rows() != num_nodes || (values.cols() != 1 && values.cols() < num_included)) {
      std::cout << "ERROR in ComputeS: Mismatching dimensions on inputs: "
                << "t_k.size(): " << num_times << ", time_bounds_k.size(): " << n
                << ", lambda_k.size(): " << lambda.size()
                << ", exp_beta_x_plus_b_k.size(): " << exp_beta_x_plus_b.size() << std::endl;
      return false;
    }
    if (values.cols() == 1) {
      S->row(i) = cumulative_lambda[num_included - 1] * values.col(0).transpose();
    } else {
      for (int m = 0; m < num_included; ++m) {
        S->row(i) += lambda(m) * values.col(m).transpose();
      }
    }
  }
  return true;
}

// Runs ComputeS at the lower and then the upper bounds, storing S_L_ and S_U_ in the same record
// that supplies lambda_ and exp_beta_x_plus_b_. Both must belong to the current iteration, since
// every later quantity of the E-step is derived from these two matrices.
bool MultivariateMpleForIntervalCensoredData::ComputeSAtBounds(
    const DependentCovariateInfo& info, const size_t k,
    DependentCovariateIntermediateValues* values) {
  if (!ComputeS(info.distinct_times_, info.lower_time_bounds_, values->lambda_,
                values->exp_beta_x_plus_b_, &values->S_L_)) {
    std::cout << "ERROR in Computing S^L for k = " << k + 1 << std::endl;
    return false;
  }
  if (!ComputeS(info.distinct_times_, info.upper_time_bounds_, values->lambda_,
                values->exp_beta_x_plus_b_, &values->S_U_)) {
    std::cout << "ERROR in Computing S^U for k = " << k + 1 << std::endl;
    return false;
  }
  return true;
}

// Applies exp(-G(s)) to each entry of S, with G given as an expression in the variable x. The
// result is the probability of no event up to the bound, given the node; differences of it between
// the two bounds form the likelihood factors in ComputeEis.
bool MultivariateMpleForIntervalCensoredData::ComputeExpTransformation(
    const math_utils::Expression& transformation, const MatrixXd& S, MatrixXd* out) {
  if (out == nullptr || S.rows() == 0 || S.cols() == 0) {
    std::cout << "ERROR in ComputeExpTransformation: Null input." << std::endl;
    return false;
  }
  out->resize(S.rows(), S.cols());
  std::map<std::string, double> variables;
  // A reference to a std::map element stays valid while the element exists, so assigning x_value
  // in the loop changes what the expression sees without a new lookup per entry.
  double& x_value = variables["x"];
  std::string error_msg;
  for (Eigen::Index col = 0; col < S.cols(); ++col) {
    for (Eigen::Index row = 0; row < S.rows(); ++row) {
      const double s = S(row, col);
      // The expression is not evaluated at infinity; the entry is set to 0 directly. For a
      // right-censored subject the factor exp(-G(S_L)) - exp(-G(S_U)) thereby reduces to
      // exp(-G(S_L)).
      if (engine_helpers::IsInfiniteBound(s)) {
        (*out)(row, col) = 0.0;
        continue;
      }
      x_value = s;
      double g_value = 0.0;
      if (!math_utils::EvaluateExpression(transformation, variables, &g_value, nullptr,
                                          &error_msg)) {
        std::cout << "ERROR:\n\t" << error_msg << std::endl;
        return false;
      }
      (*out)(row, col) = std::exp(-g_value);
    }
  }
  return true;
}

// Computes E(i, j), the likelihood of subject i given node j, as the product over event types of
// exp(-G(S_L)) - exp(-G(S_U)). The types multiply because they are treated as independent once the
// random effect is fixed. With two types whose factors are 0.9 - 0.5 = 0.4 and 0.8 - 0 = 0.8, the
// entry is 0.32.
bool MultivariateMpleForIntervalCensoredData::ComputeEis(
    const vector<DependentCovariateIntermediateValues>& intermediate_values, MatrixXd* E) {
  if (E == nullptr || intermediate_values.empty()) {
    std::cout << "ERROR in ComputeEis: Null input.\n" << std::flush;
    return false;
  }
  const Eigen::Index n = intermediate_values[0].exp_neg_g_S_L_.rows();
  const Eigen::Index num_nodes = intermediate_values[0].exp_neg_g_S_L_.cols();
  if (n == 0 || num_nodes == 0) {
    std::cout << "ERROR in ComputeEis: empty intermediate values." << std::endl;
    return false;
  }
  E->resize(n, num_nodes);
  for (size_t k = 0; k < intermediate_values.size(); ++k) {
    const DependentCovariateIntermediateValues& values = intermediate_values[k];
    if (values.exp_neg_g_S_L_.rows() != n || values.exp_neg_g_S_L_.cols() != num_nodes ||
        values.exp_neg_g_S_U_.rows() != n || values.exp_neg_g_S_U_.cols() != num_nodes) {
      std::cout << "ERROR in ComputeEis: Inconsistent dimensions." << std::endl;
      return false;
    }
    // E has been resized but not initialised, so the first event type must assign its factor; only
    // the later ones may multiply.
    if (k == 0) {
      *E = values.exp_neg_g_S_L_ - values.exp_neg_g_S_U_;
    } else {
      E->array() *= (values.exp_neg_g_S_L_ - values.exp_neg_g_S_U_).array();
    }
  }
  return true;
}

// Computes the same product as ComputeEis with event type k left out. It multiplies the other
// factors afresh instead of dividing E by factor k, which would give 0/0 wherever that factor is
// 0. With factors 0.4 and 0.8, leaving out k = 0 gives 0.8; with a single event type the result is
// all ones.
bool MultivariateMpleForIntervalCensoredData::ComputeEisWithout(
    const int k, const vector<DependentCovariateIntermediateValues>& intermediate_values,
    MatrixXd* E_without_k) {
  const int num_event_types = static_cast<int>(intermediate_values.size());
  if (E_without_k == nullptr || k < 0 || k >= num_event_types) {
    std::cout << "ERROR in ComputeEisWithout: Null input." << std::endl;
    return false;
  }
  const Eigen::Index n = intermediate_values[0].exp_neg_g_S_L_.rows();
  const Eigen::Index num_nodes = intermediate_values[0].exp_neg_g_S_L_.cols();
  if (n == 0 || num_nodes == 0) {
    std::cout << "ERROR in ComputeEisWithout: empty intermediate values." << std::endl;
    return false;
  }
  E_without_k->setOnes(n, num_nodes);
  for (int other = 0; other < num_event_types; ++other) {
    const DependentCovariateIntermediateValues& values = intermediate_values[other];
    if (values.exp_neg_g_S_L_.rows() != n || values.exp_neg_g_S_L_.cols() != num_nodes ||
        values.exp_neg_g_S_U_.rows() != n || values.exp_neg_g_S_U_.cols() != num_nodes) {
      std::cout << "ERROR in ComputeEisWithout: Inconsistent dimensions." << std::endl;
      return false;
    }
    // The skip comes after the shape test, so type k's matrices are checked as well although they
    // do not enter the product.
    if (other == k) continue;
    E_without_k->array() *= (values.exp_neg_g_S_L_ - values.exp_neg_g_S_U_).array();
  }
  return true;
}

// Prepares the terms of event type k for r > 0, with h = 1/r: a = S_L + h, c = S_U + h, d the
// likelihood of the other types, and f(i) = W sum_j w_j d (a^-h - c^-h). For G(x) = log(1 + r x) /
// r, exp(-G(S)) equals r^-h (S + h)^-h, so the powers stand for the two probabilities up to a
// constant. With r = 1, S_L = 0 and S_U = 1, a = 1 and c = 2 give 1 - 0.5 = 0.5.
bool MultivariateMpleForIntervalCensoredData::ComputeConstants(
    const double& h, const double& W, const QuadraturePoints& points,
    const vector<double>& upper_time_bounds, const MatrixXd& E_without_k, const MatrixXd& S_L,
    const MatrixXd& S_U, const MatrixXd& exp_neg_g_S_L, const MatrixXd& exp_neg_g_S_U, MatrixXd* a,
    MatrixXd* c, MatrixXd* d, VectorXd* f) {
  if (a == nullptr || c == nullptr || d == nullptr || f == nullptr) {
    std::cout << "ERROR in ComputeConstants: Null Input." << std::endl;
    return false;
  }
  const Eigen::Index n = static_cast<Eigen::Index>(upper_time_bounds.size());
  const Eigen::Index num_nodes = static_cast<Eigen::Index>(points.size());
  auto has_shape = [n, num_nodes](const MatrixXd& matrix) {
    return matrix.rows() == n && matrix.cols() == num_nodes;
  };
  if (n == 0 || num_nodes == 0 || !has_shape(E_without_k) || !has_shape(S_L) || !has_shape(S_U) ||
      !has_shape(exp_neg_g_S_L) || !has_shape(exp_neg_g_S_U)) {
    std::cout << "ERROR in ComputeConstants: Mismatching dimensions: "
              << "n: " << n << ", N_s: " << num_nodes << "e.rows(): " << E_without_k.rows()
              << "e.cols(): " << E_without_k.cols() << "S_L_k.rows(): " << S_L.rows()
              << "S_L_k.cols(): " << S_L.cols() << "S_U_k.rows(): " << S_U.rows()
              << "S_U_k.cols(): " << S_U.cols()
              << "exp_neg_g_S_L_k.rows(): " << exp_neg_g_S_L.rows()
              << "exp_neg_g_S_L_k.cols(): " << exp_neg_g_S_L.cols()
              << "exp_neg_g_S_U_k.rows(): " << exp_neg_g_S_U.rows()
              << "exp_neg_g_S_U_k.cols(): " << exp_neg_g_S_U.cols() << std::endl;
    return false;
  }
  // DoEStep passes h = 0 for r = 0. The posterior means and weights then work from E instead and
  // do not use these values, but they still check the shapes, so the outputs must be sized.
  if (h == 0.0) {
    a->setZero(n, num_nodes);
    c->setZero(n, num_nodes);
    d->setZero(n, num_nodes);
    f->setZero(n);
    return true;
  }
  *a = S_L.array() + h;
  *c = S_U.array() + h;
  *d = E_without_k;
  f->resize(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    const bool right_censored = engine_helpers::IsInfiniteBound(upper_time_bounds[i]);
    double sum = 0.0;
    for (Eigen::Index j = 0; j < num_nodes; ++j) {
      double difference = std::pow((*a)(i, j), -h);
      // For an infinite upper bound c is infinite and its negative power would be 0, so the term
      // is left out.
      if (!right_censored) difference -= std::pow((*c)(i, j), -h);
      sum += points[j].weight_ * (*d)(i, j) * difference;
    }
    (*f)(i) = W * sum;
  }
  return true;
}

// Computes v(i), the posterior mean that multiplies the subject's hazard. For r = 0 it is the mean
// of exp(b_j) with weights w_j E(i, j): weighted likelihoods 0.2 and 0.6 with exp(b) of 0.5 and 2
// give (0.1 + 1.2) / 0.8 = 1.625. For other r it uses a, c, d and f, so ComputeConstants must have
// run for the same event type.
bool MultivariateMpleForIntervalCensoredData::ComputePosteriorMeans(
    const double& r, const double& sum_weight_times_abscissa, const VectorXd& b,
    const QuadraturePoints& points, const vector<double>& upper_time_bounds, const MatrixXd& E,
    const MatrixXd& a, const MatrixXd& c, const MatrixXd& d, const VectorXd& f, VectorXd* v) {
  if (v == nullptr) {
    std::cout << "ERROR in ComputePosteriorMeans: Null input." << std::endl;
    return false;
  }
  const Eigen::Index n = static_cast<Eigen::Index>(upper_time_bounds.size());
  const Eigen::Index num_nodes = static_cast<Eigen::Index>(points.size());
  if (n == 0 || num_nodes == 0 || f.size() != n || b.size() != num_nodes || a.rows() != n ||
      a.cols() != num_nodes || c.rows() != n || c.cols() != num_nodes || d.rows() != n ||
      d.cols() != num_nodes || E.rows() != n || E.cols() != num_nodes) {
    std::cout << "ERROR in ComputePosteriorMeans: Mismatching dimensions: "
              << "n: " << n << ", N_s: " << num_nodes << ", b.size(): " << b.size()
              << ", f_k.size(): " << f.size() << ", a_k.rows(): " << a.rows()
              << ", a_k.cols(): " << a.cols() << ", c_k.rows(): " << c.rows()
              << ", c_k.cols(): " << c.cols() << ", d_k.rows(): " << d.rows()
              << ", d_k.cols(): " << d.cols() << std::endl;
    return false;
  }
  v->resize(n);

  if (r != 0.0) {
    // The power is one lower than the -h used in f, because the mean carries one more factor of
    // the integrated variable. For r = 0.5, f uses the power -2 and this sum uses -3.
    const double exponent = -1.0 - 1.0 / r;
    VectorXd q(num_nodes);
    // The quadrature weight times exp(b_j) does not depend on the subject, so the exponentials are
    // taken once per node rather than inside the subject loop.
    for (Eigen::Index j = 0; j < num_nodes; ++j) q(j) = points[j].weight_ * std::exp(b(j));
    for (Eigen::Index i = 0; i < n; ++i) {
      const bool right_censored = engine_helpers::IsInfiniteBound(upper_time_bounds[i]);
      double sum = 0.0;
      for (Eigen::Index j = 0; j < num_nodes; ++j) {
        double difference = std::pow(a(i, j), exponent);
        if (!right_censored) difference -= std::pow(c(i, j), exponent);
        sum += difference * q(j) * d(i, j);
      }
      if (f(i) == 0.0 || !std::isfinite(f(i))) {
        // A likelihood that underflowed at every node, or overflowed, leaves no usable mean.
        std::cout << "ERROR in Computing Posterior Mean: f_k is ";
        if (f(i) == 0.0) {
          std::cout << "0.0";
        } else {
          std::cout << "not finite (" << f(i) << ")";
        }
        std::cout << " for i = " << i + 1 << ". Note:\n\ta_k.row(i): " << a.row(i) << "\n"
                  << "\tc_k.row(i): " << c.row(i) << "\n\td_k.row(i): " << d.row(i)
                  << "\n\te.row(i): " << E.row(i) << std::endl;
        return false;
      }
      (*v)(i) = sum / f(i) * sum_weight_times_abscissa;
    }
    return true;
  }

  // Reached for r = 0, where a, c, d and f hold zeros. E already contains the factor of every
  // event type, and any constant scale of the quadrature weights cancels in the ratio.
  for (Eigen::Index i = 0; i < n; ++i) {
    double numerator = 0.0;
    double denominator = 0.0;
    for (Eigen::Index j = 0; j < num_nodes; ++j) {
      const double weighted_likelihood = points[j].weight_ * E(i, j);
      numerator += weighted_likelihood * std::exp(b(j));
      denominator += weighted_likelihood;
    }
    // The sum is 0 when the weighted likelihood vanishes at the nodes, for instance by underflow.
    // The posterior is then undefined, and the division would give NaN.
    if (denominator == 0.0) {
      std::cout << "ERROR in Computing Posterior Mean: Zero denominator for i = " << i << std::endl;
      return false;
    }
    (*v)(i) = numerator / denominator;
  }
  return true;
}

// Fills weights(i, m), the posterior expectation belonging to subject i and distinct time m, as
// lambda_m sum_j node_factor(j) exp(beta . X_im + b_j) / normaliser. Entries are nonzero only for
// times inside (L_i, U_i] of subjects with a finite upper bound. The two cases of r differ in
// node_factor and normaliser; the final step over the times is shared.
bool MultivariateMpleForIntervalCensoredData::ComputeWeights(
    const double& r, const QuadraturePoints& points,
    const QuadraturePoints& gaussian_laguerre_points, const set<double>& distinct_times,
    const vector<double>& lower_time_bounds, const vector<double>& upper_time_bounds,
    const vector<MatrixXd>& exp_beta_x_plus_b, const VectorXd& lambda, const MatrixXd& E,
    const MatrixXd& S_L, const MatrixXd& S_U, const MatrixXd& a, const MatrixXd& c,
    const MatrixXd& d, const VectorXd& f, const VectorXd& v, MatrixXd* weights) {
  if (weights == nullptr) {
    std::cout << "ERROR in Computing Weights: Null input." << std::endl;
    return false;
  }
  const Eigen::Index n = static_cast<Eigen::Index>(lower_time_bounds.size());
  const Eigen::Index num_nodes = E.cols();
  const Eigen::Index num_times = static_cast<Eigen::Index>(distinct_times.size());
  auto has_shape = [n, num_nodes](const MatrixXd& matrix) {
    return matrix.rows() == n && matrix.cols() == num_nodes;
  };
  auto print_dimensions = [&]() {
    std::cout << "ERROR in ComputeWeights: Mismatching dimensions on inputs: "
              << ", distinct_times_k.size(): " << num_times
              << ", lower_time_bounds_k.size(): " << lower_time_bounds.size()
              << ", upper_time_bounds_k.size(): " << upper_time_bounds.size()
              << ", lambda_k.size(): " << lambda.size()
              << ", exp_beta_x_plus_b_k.size(): " << exp_beta_x_plus_b.size()
              << ", v_k.size(): " << v.size() << ", f_k.size(): " << f.size()
              << ", a_k.rows(): " << a.rows() << ", a_k.cols(): " << a.cols()
              << ", c_k.rows(): " << c.rows() << ", c_k.cols(): " << c.cols()
              << ", d_k.rows(): " << d.rows() << ", d_k.cols(): " << d.cols()
              << ", e.rows(): " << E.rows() << ", e.cols(): " << E.cols()
              << ", S_L_k.rows(): " << S_L.rows() << ", S_L_k.cols(): " << S_L.cols()
              << ", S_U_k.rows(): " << S_U.rows() << ", S_U_k.cols(): " << S_U.cols() << std::endl;
  };
  // Rows are nodes and columns are distinct times, or a single column for covariates that do not
  // vary. This is stricter than ComputeS, which accepts any number of columns that reaches the
  // subject's bound.
  auto has_node_matrix_shape = [num_nodes, num_times](const MatrixXd& matrix) {
    return matrix.rows() == num_nodes && (matrix.cols() == num_times || matrix.cols() == 1);
  };
  if (n == 0 || num_nodes == 0 || num_times == 0 ||
      (r != 0.0 && gaussian_laguerre_points.empty()) ||
      static_cast<Eigen::Index>(exp_beta_x_plus_b.size()) != n ||
      !has_node_matrix_shape(exp_beta_x_plus_b[0]) || !has_shape(E) || !has_shape(S_L) ||
      !has_shape(S_U) || !has_shape(a) || !has_shape(c) || !has_shape(d) ||
      static_cast<Eigen::Index>(upper_time_bounds.size()) != n || lambda.size() != num_times ||
      f.size() != n || v.size() != n) {
    print_dimensions();
    return false;
  }

  const vector<double> times(distinct_times.begin(), distinct_times.end());
  const double h = r != 0.0 ? 1.0 / r : 0.0;
  // Right-censored subjects, and times outside a subject's interval, are skipped below and keep
  // this zero.
  weights->setZero(n, num_times);
  // Per node: the factor that multiplies lambda_m exp(beta . X_im + b_j) in the weight.
  VectorXd node_factor(num_nodes);
  for (Eigen::Index i = 0; i < n; ++i) {
    const double lower = lower_time_bounds[i];
    const double upper = upper_time_bounds[i];
    if (engine_helpers::IsInfiniteBound(upper)) continue;
    // Distinct times inside (L_i, U_i]: [first, last).
    const Eigen::Index first = std::upper_bound(times.begin(), times.end(), lower) - times.begin();
    // With times 1, 2, 4, 5 and the interval (1, 4], first is 1 and last is 3, so the loops visit
    // times 2 and 4: the left end is excluded and the right end included.
    const Eigen::Index last = std::upper_bound(times.begin(), times.end(), upper) - times.begin();
    // This must precede the checks below. Without a time in the interval S_L equals S_U, which the
    // next check rejects, and first may be one past the end, where times[first] in the messages
    // would be out of range.
    if (first >= last) continue;
    const MatrixXd& values = exp_beta_x_plus_b[i];
    if (!has_node_matrix_shape(values)) {
      print_dimensions();
      return false;
    }
    for (Eigen::Index j = 0; j < num_nodes; ++j) {
      // A strict increase keeps S_L - S_U negative, so the 1 - exp(...) divisors below are not 0
      // by equality of the two. Equality arises when all jumps inside the interval are 0. The
      // negated comparison also catches NaN, for which every ordering test is false.
      if (!(S_L(i, j) < S_U(i, j))) {
        std::cout << "ERROR in Computing Weights for i = " << i << " and time = " << times[first]
                  << ": S_L (" << S_L(i, j) << ") is not below S_U (" << S_U(i, j) << ") at node "
                  << j + 1 << "." << std::endl;
        return false;
      }
    }

    // Divided by, not multiplied with its reciprocal, which overflows for a tiny likelihood.
    double normaliser = 0.0;
    if (r != 0.0) {
      if (f(i) == 0.0 || !std::isfinite(f(i))) {
        std::cout << "ERROR in Computing Weights for i = " << i << ": f_k is " << f(i) << "."
                  << std::endl;
        return false;
      }
      // For each node the Gauss-Laguerre rule integrates x / (1 - exp(x (S_L - S_U) / scale)),
      // once with scale a for the lower bound and once with scale c for the upper. With a = 1, c =
      // 2 and S_L - S_U = -1, a point x = 1 has the divisors 1 - exp(-1) = 0.632 and 1 - exp(-0.5)
      // = 0.393.
      for (Eigen::Index j = 0; j < num_nodes; ++j) {
        const double difference = S_L(i, j) - S_U(i, j);
        double sum_a = 0.0;
        double sum_c = 0.0;
        for (const math_utils::GaussianQuadratureTuple& point : gaussian_laguerre_points) {
          const double weight_times_abscissa = point.weight_ * point.abscissa_;
          sum_a += weight_times_abscissa / OneMinusExp(point.abscissa_ * difference / a(i, j));
          sum_c += weight_times_abscissa / OneMinusExp(point.abscissa_ * difference / c(i, j));
        }
        // The powers match those in ComputePosteriorMeans. The c term needs no test for censoring
        // here, because subjects with an infinite upper bound were skipped at the top of the loop.
        const double integral =
            sum_a * std::pow(a(i, j), -1.0 - h) - sum_c * std::pow(c(i, j), -1.0 - h);
        node_factor(j) = points[j].weight_ * d(i, j) * integral;
      }
      // f already contains the quadrature over the nodes and the factor W, so it is the matching
      // likelihood for the sum over node_factor.
      normaliser = f(i);
    } else {
      // For r = 0 the normaliser is the subject's likelihood summed over the nodes, the same
      // denominator as in ComputePosteriorMeans, and it is accumulated while the node factors are
      // formed.
      double denominator = 0.0;
      for (Eigen::Index j = 0; j < num_nodes; ++j) {
        const double weighted_likelihood = points[j].weight_ * E(i, j);
        denominator += weighted_likelihood;
        // With S_U - S_L tiny, 1 - exp(S_L - S_U) would round to 0 and E is then 0 too: 0/0.
        node_factor(j) = weighted_likelihood / OneMinusExp(S_L(i, j) - S_U(i, j));
      }
      if (denominator == 0.0) {
        std::cout << "ERROR in Computing Weights for i = " << i << " and time = " << times[first]
                  << ": Zero denominator." << std::endl;
        return false;
      }
      normaliser = denominator;
    }

    // With one column the sum over the nodes is the same for all times, so it is taken once and
    // only lambda_m changes along the row. Otherwise each time needs its own dot product.
    if (values.cols() == 1) {
      const double subject_sum = node_factor.dot(values.col(0));
      for (Eigen::Index m = first; m < last; ++m) {
        (*weights)(i, m) = lambda(m) * subject_sum / normaliser;
      }
    } else {
      for (Eigen::Index m = first; m < last; ++m) {
        (*weights)(i, m) = lambda(m) * node_factor.dot(values.col(m)) / normaliser;
      }
    }
  }
  return true;
}

namespace {

// Per subject, the posterior mean of b^2 over the nodes b_j = sqrt(2) sigma x_j from the
// likelihoods E (a column per node, as ComputeConstants checked) into *phi; false where a subject's
// likelihood is 0.
bool PosteriorMeansOfBSquared(const double sigma,
                              const vector<math_utils::GaussianQuadratureTuple>& points,
                              const MatrixXd& E, VectorXd* phi) {
  const Eigen::Index n = E.rows();
  const Eigen::Index num_nodes = static_cast<Eigen::Index>(points.size());
  VectorXd b_squared(num_nodes);
  for (Eigen::Index j = 0; j < num_nodes; ++j) {
    // This is the square of sqrt(2) sigma x_j, so no square root is needed. For sigma = 0.5 and
    // x_j = 2 it gives 2 * 0.25 * 4 = 2.
    b_squared(j) = 2.0 * sigma * sigma * points[j].abscissa_ * points[j].abscissa_;
  }
  phi->resize(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    double numerator = 0.0;
    double denominator = 0.0;
    for (Eigen::Index j = 0; j < num_nodes; ++j) {
      const double weighted_likelihood = points[j].weight_ * E(i, j);
      denominator += weighted_likelihood;
      numerator += weighted_likelihood * b_squared(j);
    }
    // A zero sum would make the mean 0/0, so the whole E-step stops with an error rather than
    // passing NaN on in phi.
    if (denominator == 0.0) {
      std::cout << "ERROR in DoEStep: zero denominator for i = " << i << std::endl;
      return false;
    }
    (*phi)(i) = numerator / denominator;
  }
  return true;
}

}  // namespace

// Runs one E-step over all event types. On entry intermediate_values must hold the current lambda_
// and exp_beta_x_plus_b_, and b must be the nodes sqrt(2) sigma x_j of the given sigma and points,
// since phi is computed from sigma and the rest from b. On success there is a weight matrix and a
// vector of posterior means per event type, and one phi value per subject. After a false return
// the outputs may be partly filled.
bool MultivariateMpleForIntervalCensoredData::DoEStep(
    const double& sigma, const double& W, const VectorXd& b,
    const vector<DependentCovariateInfo>& input, const QuadraturePoints& points,
    vector<DependentCovariateIntermediateValues>* intermediate_values, vector<MatrixXd>* weights,
    vector<VectorXd>* posterior_means, VectorXd* phi) {
  if (weights == nullptr || posterior_means == nullptr || phi == nullptr ||
      intermediate_values == nullptr) {
    std::cout << "ERROR in DoEStep: Null input." << std::endl;
    return false;
  }
  const size_t num_event_types = input.size();
  // The intermediate values are checked rather than resized because they carry inputs; the pure
  // outputs are resized below.
  if (points.empty() || num_event_types == 0 || intermediate_values->size() != num_event_types) {
    std::cout << "ERROR in DoEStep: Mismatching dimensions on inputs: "
              << "input.size(): " << num_event_types
              << ", gaussian_hermite_points.size(): " << points.size()
              << ", intermediate_values.size(): " << intermediate_values->size() << std::endl;
    return false;
  }
  weights->resize(num_event_types);
  posterior_means->resize(num_event_types);

  // This pass has to finish for all event types before the next one starts: E and each
  // leave-one-out product need exp(-G) at both bounds from every type.
  for (size_t k = 0; k < num_event_types; ++k) {
    const DependentCovariateInfo& info = input[k];
    DependentCovariateIntermediateValues& values = (*intermediate_values)[k];
    if (!ComputeSAtBounds(info, k, &values)) return false;
    if (!ComputeExpTransformation(info.transformation_, values.S_L_, &values.exp_neg_g_S_L_) ||
        !ComputeExpTransformation(info.transformation_, values.S_U_, &values.exp_neg_g_S_U_)) {
      std::cout << "ERROR in performing computation for k = " << k + 1 << std::endl;
      return false;
    }
  }

  MatrixXd E;
  // E is shared by all event types, because they have the random effect b in common. It is formed
  // once and stays fixed through the second pass.
  if (!ComputeEis(*intermediate_values, &E)) return false;

  // One buffer serves all event types: ComputeEisWithout overwrites it on each pass, and
  // ComputeConstants copies it into that type's d_.
  MatrixXd E_without_k;
  for (size_t k = 0; k < num_event_types; ++k) {
    const DependentCovariateInfo& info = input[k];
    DependentCovariateIntermediateValues& values = (*intermediate_values)[k];
    // For r = 0.5 this is 2. The value 0 is no reciprocal but the signal for r = 0, on which
    // ComputeConstants only sizes its outputs.
    const double h = info.r_ != 0.0 ? 1.0 / info.r_ : 0.0;
    if (!ComputeEisWithout(static_cast<int>(k), *intermediate_values, &E_without_k) ||
        !ComputeConstants(h, W, points, info.upper_time_bounds_, E_without_k, values.S_L_,
                          values.S_U_, values.exp_neg_g_S_L_, values.exp_neg_g_S_U_, &values.a_,
                          &values.c_, &values.d_, &values.f_)) {
      std::cout << "ERROR in performing computation for k = " << k + 1 << std::endl;
      return false;
    }
    // Follows ComputeConstants because it reads the a_, c_, d_ and f_ just written for this event
    // type; the weights after it use the same four.
    if (!ComputePosteriorMeans(info.r_, info.sum_weight_times_abscissa_, b, points,
                               info.upper_time_bounds_, E, values.a_, values.c_, values.d_,
                               values.f_, &(*posterior_means)[k])) {
      std::cout << "ERROR in Computing Posterior Means for k = " << k + 1 << std::endl;
      return false;
    }
    if (!ComputeWeights(info.r_, points, info.gaussian_laguerre_points_, info.distinct_times_,
                        info.lower_time_bounds_, info.upper_time_bounds_, values.exp_beta_x_plus_b_,
                        values.lambda_, E, values.S_L_, values.S_U_, values.a_, values.c_,
                        values.d_, values.f_, (*posterior_means)[k], &(*weights)[k])) {
      std::cout << "ERROR in Computing Weights for k = " << k + 1 << std::endl;
      return false;
    }
  }

  // The random effect belongs to the subject and not to an event type, so its second moment is
  // taken once, from the full likelihood E, after the loop.
  return PosteriorMeansOfBSquared(sigma, points, E, phi);
}

}  // namespace regression
