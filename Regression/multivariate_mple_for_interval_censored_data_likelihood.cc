// Log-likelihood, profile likelihoods and covariance of the multivariate engine.

#include <cmath>
#include <functional>
#include <iostream>
#include <string>

#include "MathUtils/constants.h"
#include "MathUtils/gaussian_quadrature.h"
#include "MathUtils/number_comparison_eigen.h"
#include "MathUtils/statistics_utils.h"
#include "Regression/engine_helpers.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data_compact.h"
#include "Regression/multivariate_mple_for_interval_censored_data_internal.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using file_reader_utils::DependentCovariateEstimates;
using std::vector;

using multivariate_internal::NodesForStandardDeviation;
using multivariate_internal::ProfileLikelihoodFunction;

namespace multivariate_internal {

// Turns Gauss-Hermite abscissas into values of a normal random effect with standard deviation s.
// Under the rule's weight exp(-x^2), the substitution b = sqrt(2) s x turns the sum into an
// expectation over N(0, s^2), once it is divided by sqrt(pi) as ComputeSubjectLikelihoods does.
// Only the nodes depend on s, the weights do not, so moving sigma^2 needs nothing but a new node
// vector. With s = 2, the abscissa 0.5 becomes 1.4142.
VectorXd NodesForStandardDeviation(const double& s, const QuadraturePoints& points) {
  constexpr double kSqrtTwo = 1.4142135623730951;
  VectorXd b(points.size());
  for (size_t j = 0; j < points.size(); ++j) b(j) = s * kSqrtTwo * points[j].abscissa_;
  return b;
}

}  // namespace multivariate_internal

namespace {

// The inverse of m into *inverse; false, printing m to full precision, where m is singular.
bool InverseOrSay(const MatrixXd& m, MatrixXd* inverse) {
  // Full pivoting reveals the rank, which the test for singularity needs, and the same
  // factorization then yields the inverse. On failure *inverse keeps what it held.
  const Eigen::FullPivLU<MatrixXd> lu(m);
  if (!lu.isInvertible()) {
    std::cout << "ERROR: variance matrix is not invertible:" << std::endl
              << m.format(Eigen::IOFormat(Eigen::FullPrecision, Eigen::DontAlignCols, " ", "\n"))
              << std::endl;
    return false;
  }
  *inverse = lu.inverse();
  return true;
}

// Shared by the total and per-subject forms: sum over nodes of w_j prod_k (eL - eU) / sqrt(pi) for
// every subject, after the size checks that carry the caller's name.
bool ComputeSubjectLikelihoods(
    const char* name, const vector<math_utils::GaussianQuadratureTuple>& points,
    const vector<DependentCovariateIntermediateValues>& intermediate_values,
    VectorXd* likelihoods) {
  // The first event type sets n, so callers must have ruled out an empty vector before they come
  // here. The loop below holds the other types to the same n.
  const Eigen::Index n =
      static_cast<Eigen::Index>(intermediate_values[0].exp_beta_x_plus_b_.size());
  if (n == 0) {
    std::cout << "ERROR in " << name << ": n = 0.\n" << std::flush;
    return false;
  }
  const Eigen::Index num_nodes = static_cast<Eigen::Index>(points.size());
  for (const DependentCovariateIntermediateValues& values : intermediate_values) {
    // The sums below read the same (i, j) from every event type, so both matrices of each type
    // must be subjects by nodes. One type with fewer rows or columns would be read out of range.
    if (values.exp_neg_g_S_L_.rows() != n || values.exp_neg_g_S_L_.cols() != num_nodes ||
        values.exp_neg_g_S_U_.rows() != n || values.exp_neg_g_S_U_.cols() != num_nodes) {
      std::cout << "ERROR in " << name << ": "
                << "Mismatching dimensions: "
                << "exp_neg_g_S_L[k].rows(): " << values.exp_neg_g_S_L_.rows()
                << "exp_neg_g_S_L[k].cols(): " << values.exp_neg_g_S_L_.cols()
                << "exp_neg_g_S_U[k].rows(): " << values.exp_neg_g_S_U_.rows()
                << "exp_neg_g_S_U[k].cols(): " << values.exp_neg_g_S_U_.cols() << std::endl;
      return false;
    }
  }
  // The weights belong to exp(-x^2), whose integral is sqrt(pi). Dividing by it makes each
  // subject's sum an average over the normal random effect.
  const double sqrt_pi = std::sqrt(math_utils::PI);
  likelihoods->resize(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    double sum = 0.0;
    for (Eigen::Index j = 0; j < num_nodes; ++j) {
      // The types are multiplied within a node and only then summed over nodes: they are
      // independent only given the shared random effect, so a product of per-type sums would be a
      // different likelihood. With weight 0.5 and differences 0.4 and 0.5 for two types, this node
      // adds 0.5 * 0.4 * 0.5 = 0.1.
      double product = points[j].weight_;
      for (const DependentCovariateIntermediateValues& values : intermediate_values) {
        // The difference of exp(-G(S)) at the two ends of the subject's interval is the
        // probability, given the node, that the event falls inside it.
        product *= values.exp_neg_g_S_L_(i, j) - values.exp_neg_g_S_U_(i, j);
      }
      sum += product;
    }
    (*likelihoods)(i) = sum / sqrt_pi;
  }
  return true;
}

// theta = (beta_1, ..., beta_K, sigma^2) around the final estimates, moved by h_n one or two
// coordinates at a time. Coordinate c < q - 1 is coefficient index[c] of event type event[c]; the
// last one is sigma^2, whose moves are taken by the nodes b1 (at sigma^2 + h_n) and b2 (at
// sigma^2 + 2 h_n).
struct Theta {
  vector<VectorXd> betas;
  // The jumps from which each profile run starts, one vector for each event type. No move changes
  // them, so every run starts from the same jumps.
  vector<VectorXd> lambdas;
  // Together with index this maps a flat coordinate to its coefficient. For p = (2, 1), event is
  // (0, 0, 1), index is (0, 1, 0) and q is 4, with coordinate 3 being sigma^2.
  vector<int> event;
  vector<int> index;
  int q = 0;
  double h_n = 0.0;
  VectorXd b1;
  VectorXd b2;

  // The coefficients' step directions, column c for coordinate c (empty: coefficient c alone),
  // and the final coefficients, to which every move returns.
  MatrixXd directions;
  vector<VectorXd> final_betas;

  // Moves the coefficients by h_n along coordinate c (sigma^2's moves are taken by the nodes).
  void Move(const int c) {
    // sigma^2 has no entry in betas. Its move is made by passing other nodes to the profile run,
    // so nothing changes here.
    if (c >= q - 1) return;
    if (directions.size() == 0) {
      // Moves add up: two calls with the same c shift the coefficient by 2 h_n, which the diagonal
      // second differences rely on.
      betas[event[c]](index[c]) += h_n;
      return;
    }
    // With directions given, one coordinate can shift several coefficients, even of different
    // event types if the column has entries there. The matrix must have at least q - 1 rows and
    // columns.
    for (int d = 0; d < q - 1; ++d) {
      if (directions(d, c) != 0.0) betas[event[d]](index[d]) += h_n * directions(d, c);
    }
  }
  // Copies the saved values back instead of subtracting h_n, since (x + h) - h need not equal x in
  // floating point and the error would build up over the runs.
  void Return() { betas = final_betas; }
  // The nodes for a point that has moved sigma^2 num_on_sigma times.
  const VectorXd& Nodes(const int num_on_sigma, const VectorXd& b) const {
    return num_on_sigma == 2 ? b2 : (num_on_sigma == 1 ? b1 : b);
  }
};

// Flattens the coefficients by event type and then by covariate, an order that the rows and
// columns of the covariance share. It appends to event and index, so theta must be newly made, and
// p must match the sizes of the estimates, which CheckCovarianceInput establishes beforehand.
void StartTheta(const vector<DependentCovariateEstimates>& estimates, const vector<int>& p,
                Theta* theta) {
  const size_t num_event_types = estimates.size();
  theta->betas.resize(num_event_types);
  theta->lambdas.resize(num_event_types);
  for (size_t k = 0; k < num_event_types; ++k) {
    theta->betas[k] = estimates[k].beta_;
    theta->lambdas[k] = estimates[k].lambda_;
    for (int index = 0; index < p[k]; ++index) {
      theta->event.push_back(static_cast<int>(k));
      theta->index.push_back(index);
    }
  }
  // The extra coordinate is sigma^2, last in the order.
  theta->q = static_cast<int>(theta->event.size()) + 1;
  // Saved before any move, as these are the values Return brings back.
  theta->final_betas = theta->betas;
}

// h_n = spacing / sqrt(n) and the nodes of the moved sigma^2; fails when they are not finite.
bool SetThetaSteps(const int n, const int spacing, const double sigma,
                   const vector<math_utils::GaussianQuadratureTuple>& points, Theta* theta) {
  // With spacing = 5 and n = 100 the step is 5 / 10 = 0.5. The conversion to double comes before
  // the root and the division, so nothing is truncated.
  const double h_n = static_cast<double>(spacing) / std::sqrt(static_cast<double>(n));
  const double sigma_squared = sigma * sigma;
  // The step is taken on sigma^2 and not on sigma, hence the root after the addition. With sigma =
  // 1 and h_n = 0.5, s1 is sqrt(1.5) = 1.2247 and s2 is sqrt(2) = 1.4142.
  const double s1 = std::sqrt(sigma_squared + h_n);
  const double s2 = std::sqrt(sigma_squared + 2.0 * h_n);
  // Catches an infinite or NaN sigma, and a square that overflows, before such a value spreads
  // into the nodes. Theta is left without steps in that case.
  if (!std::isfinite(s1) || !std::isfinite(s2)) {
    std::cout << "ERROR in ComputeProfileLikelihoods: invalid step for "
                 "sigma^2: sigma = "
              << sigma << ", h_n = " << h_n << std::endl;
    return false;
  }
  theta->h_n = h_n;
  theta->b1 = NodesForStandardDeviation(s1, points);
  theta->b2 = NodesForStandardDeviation(s2, points);
  return true;
}

// The progress line of profile log-likelihood k of the covariance's `count` moved ones (below),
// q coordinates; none for k = 0, the one at theta.
std::string CovarianceLine(const int q, const int64_t count, const int64_t k) {
  // An empty string stands for no progress line. The other lines count from 1, so with q = 3 and
  // count = 9 the last one reads "Finished 9 of 9".
  if (k == 0) return "";
  return "Finished " + std::to_string(k) + " of " + std::to_string(count) +
         (k <= q ? " computations for covariance matrix." : " computations for Covariance Matrix.");
}

// The kind of profile log-likelihood k of the covariance (below), q coordinates, for the time
// left: 0 at theta; one coordinate moved, 1, or 3 for sigma^2, whose moved nodes weigh every type;
// two coordinates moved, 2, or 4 with sigma^2 among them.
int CovarianceRunKind(const int q, const int64_t k) {
  // For q = 3 the kinds for k = 0 to 9 are 0, then 1, 1, 3 for single moves, then 2, 2, 2 for the
  // pairs without sigma^2 and 4, 4, 4 for the row of sigma^2.
  if (k == 0) return 0;
  if (k <= q) return k == q ? 3 : 1;
  // Finds the row of a packed lower triangle: the largest r with r (r + 1) / 2 not above k - q -
  // 1. For k - q - 1 = 4 the loop stops at r = 2, as 3 <= 4 < 6, and c below is 4 - 3 = 1.
  // MovedThetaLikelihood must decode k in the same way, or the kinds would describe other runs.
  int64_t r = 0;
  while ((r + 1) * (r + 2) / 2 <= k - q - 1) ++r;
  const int64_t c = k - q - 1 - r * (r + 1) / 2;
  return r == q - 1 || c == q - 1 ? 4 : 2;
}

// Profile log-likelihood k of the covariance, theta moved by h_n: coordinate c = k - 1 for
// k = 1 .. q, into entry c of pl_toggle_one_dim (total) with second differences, else per subject
// into column c of pl_toggle_two_dim; with second differences, coordinates r and c <= r for
// k = q + 1 + r (r + 1) / 2 + c, into entry (r, c) of pl_toggle_two_dim. k counts the progress
// lines, which the schedule prints.
bool MovedThetaLikelihood(const engine_helpers::EngineOptions& options,
                          const ProfileLikelihoodFunction& profile_likelihood, const VectorXd& b,
                          const int n, const int64_t k, engine_helpers::ProfileDepth* depth,
                          Theta* theta, VectorXd* pl_toggle_one_dim, MatrixXd* pl_toggle_two_dim) {
  // Each call moves theta, makes one profile run and puts the coefficients back, so calls may
  // follow each other in any order once the steps are set, but may not overlap on the same theta.
  const int q = theta->q;
  if (k <= q) {
    const int c = static_cast<int>(k - 1);
    theta->Move(c);
    // A single move of sigma^2 uses the nodes b1 with unmoved coefficients; any other single move
    // keeps the nodes b of the final sigma.
    const VectorXd& nodes = theta->Nodes(c == q - 1 ? 1 : 0, b);
    bool ok = false;
    // Second differences need only the total at each point. The other form needs every subject's
    // log-likelihood, so that a difference can be taken subject by subject. The output not wanted
    // is passed as null.
    if (options.no_use_pos_def_variance_) {
      ok = profile_likelihood(theta->betas, theta->lambdas, nodes, depth, &(*pl_toggle_one_dim)(c),
                              nullptr);
    } else {
      // Sized to n beforehand because the evaluation refuses an output whose size differs from the
      // number of subjects. A separate vector is needed since a matrix column is not a VectorXd
      // that can be pointed to.
      VectorXd per_subject = VectorXd::Zero(n);
      ok = profile_likelihood(theta->betas, theta->lambdas, nodes, depth, nullptr, &per_subject);
      if (ok) pl_toggle_two_dim->col(c) = per_subject;
    }
    // Comes before the test of ok, so a failed run also leaves theta at the final estimates.
    theta->Return();
    if (!ok) {
      // The messages count coordinates from 1, the code from 0.
      std::cout << "ERROR: Failed to compute Profile "
                << "Likelihood for i = " << c + 1 << "." << std::endl;
      return false;
    }
    return true;
  }
  // Only second differences reach this part, as the other form has no k above q. The widening to
  // 64 bits keeps the product from overflowing.
  int r = 0;
  while (static_cast<int64_t>(r + 1) * (r + 2) / 2 <= k - q - 1) ++r;
  const int c = static_cast<int>(k - q - 1 - static_cast<int64_t>(r) * (r + 1) / 2);
  // On the diagonal r equals c, and the two moves put the coordinate at 2 h_n.
  theta->Move(r);
  theta->Move(c);
  // Gives 2 only for r = c = q - 1, which selects b2. The rest of the last row moves sigma^2 once
  // and a coefficient once, so it takes b1.
  const int num_on_sigma = (r == q - 1 ? 1 : 0) + (c == q - 1 ? 1 : 0);
  // Only entries with c <= r are written. Those above the diagonal keep the zeros they were given
  // when the matrix was sized.
  const bool ok = profile_likelihood(theta->betas, theta->lambdas, theta->Nodes(num_on_sigma, b),
                                     depth, &(*pl_toggle_two_dim)(r, c), nullptr);
  theta->Return();
  if (!ok) {
    std::cout << "ERROR: Failed to compute Profile "
              << "Likelihood for coordinate (i, j) = (" << r + 1 << ", " << c + 1 << ")."
              << std::endl;
    return false;
  }
  return true;
}

}  // namespace

// Brings S and exp(-G(S)) at the interval ends up to date with the jumps held in
// intermediate_values, then hands over to the total or the per-subject form. It changes
// intermediate_values on the way, even if a later step fails.
bool MultivariateMpleForIntervalCensoredData::EvaluateLogLikelihoodFunctionAtBetaLambda(
    const QuadraturePoints& points, const vector<DependentCovariateInfo>& input,
    vector<DependentCovariateIntermediateValues>* intermediate_values, double* log_likelihood,
    VectorXd* per_subject) {
  // Only one output is used, so one may be null. The form chosen at the end checks that its own
  // output is present.
  if (log_likelihood == nullptr && per_subject == nullptr) {
    std::cout << "ERROR in EvaluateLogLikelihoodFunctionAtBetaLambda: Null Input." << std::endl;
    return false;
  }
  if (intermediate_values == nullptr || points.empty() || intermediate_values->empty() ||
      input.size() != intermediate_values->size()) {
    std::cout << "ERROR in EvaluateLogLikelihoodFunctionAtBetaLambda: Empty input: "
              << "intermediate_values.size(): "
              << (intermediate_values == nullptr ? 0 : intermediate_values->size())
              << ", input.size(): " << input.size() << std::endl;
    return false;
  }
  for (size_t k = 0; k < input.size(); ++k) {
    const DependentCovariateInfo& info = input[k];
    DependentCovariateIntermediateValues& values = (*intermediate_values)[k];
    // Must come before the two transformations, which read S_L_ and S_U_. Leaving it out would
    // evaluate the likelihood at the jumps of an earlier update.
    if (!ComputeSAtBounds(info, k, &values)) return false;
    if (!ComputeExpTransformation(info.transformation_, values.S_L_, &values.exp_neg_g_S_L_)) {
      std::cout << "ERROR in Computing exp(G(S^L) for k = " << k + 1 << std::endl;
      return false;
    }
    if (!ComputeExpTransformation(info.transformation_, values.S_U_, &values.exp_neg_g_S_U_)) {
      std::cout << "ERROR in Computing exp(G(S^U) for k = " << k + 1 << std::endl;
      return false;
    }
  }
  // The variance method decides the form: second differences work on totals, outer products on one
  // value for each subject.
  if (no_use_pos_def_variance_) {
    return EvaluateLogLikelihoodFunctionAtBetaLambda(points, *intermediate_values, log_likelihood);
  }
  return EvaluateAlternateLogLikelihoodFunctionAtBetaLambda(points, *intermediate_values,
                                                            per_subject);
}

// Uses the stored exp(-G(S)) matrices as they are, so they must already match the current
// coefficients, jumps and nodes. The output is written only after the likelihoods have been
// computed.
bool MultivariateMpleForIntervalCensoredData::EvaluateLogLikelihoodFunctionAtBetaLambda(
    const QuadraturePoints& points,
    const vector<DependentCovariateIntermediateValues>& intermediate_values,
    double* log_likelihood) {
  if (log_likelihood == nullptr) {
    std::cout << "ERROR in EvaluateLogLikelihoodFunctionAtBetaLambda: Null Input." << std::endl;
    return false;
  }
  if (points.empty() || intermediate_values.empty()) {
    std::cout << "ERROR in EvaluateLogLikelihoodFunctionAtBetaLambda: Empty Input.\n" << std::flush;
    return false;
  }
  VectorXd likelihoods;
  if (!ComputeSubjectLikelihoods("EvaluateLogLikelihoodFunctionAtBetaLambda", points,
                                 intermediate_values, &likelihoods)) {
    return false;
  }
  *log_likelihood = 0.0;
  // Adding logs avoids the product of n probabilities, which would underflow for a large sample:
  // 0.1 multiplied 400 times is already below the range of a double.
  for (Eigen::Index i = 0; i < likelihoods.size(); ++i) *log_likelihood += std::log(likelihoods(i));
  return true;
}

// The per-subject counterpart of the total form, with the same integration over nodes. Adding up
// its entries gives that total, but the outer-product covariance needs them apart.
bool MultivariateMpleForIntervalCensoredData::EvaluateAlternateLogLikelihoodFunctionAtBetaLambda(
    const QuadraturePoints& points,
    const vector<DependentCovariateIntermediateValues>& intermediate_values,
    VectorXd* per_subject) {
  if (per_subject == nullptr) {
    std::cout << "ERROR in EvaluateAltLogLikelihoodFunctionAtBetaLambda: Null Input." << std::endl;
    return false;
  }
  if (points.empty() || intermediate_values.empty()) {
    std::cout << "ERROR in EvaluateAltLogLikelihoodFunctionAtBetaLambda: Empty "
                 "Input.\n"
              << std::flush;
    return false;
  }
  VectorXd likelihoods;
  if (!ComputeSubjectLikelihoods("EvaluateAltLogLikelihoodFunctionAtBetaLambda", points,
                                 intermediate_values, &likelihoods)) {
    return false;
  }
  // The caller sizes the output; writing past a smaller one would corrupt memory.
  if (per_subject->size() != likelihoods.size()) {
    std::cout << "ERROR in EvaluateAltLogLikelihoodFunctionAtBetaLambda: "
                 "Mismatching dimensions: "
              << "per_subject.size(): " << per_subject->size() << ", n: " << likelihoods.size()
              << std::endl;
    return false;
  }
  for (Eigen::Index i = 0; i < likelihoods.size(); ++i) {
    (*per_subject)(i) = std::log(likelihoods(i));
  }
  return true;
}

// Maximizes over the jumps alone by an EM that starts from lambda, with the coefficients and the
// random effect's nodes held fixed. The result is the profile log-likelihood at that beta and
// sigma. Each iteration makes one E-step for all event types and then a closed update of each
// type's jumps; the likelihood is evaluated once, after the last update.
bool MultivariateMpleForIntervalCensoredData::ComputeProfileLikelihood(
    const int max_itr, const double& convergence_threshold, const double& W,
    const QuadraturePoints& points, const VectorXd& b, const vector<DependentCovariateInfo>& input,
    const vector<VectorXd>& beta, const vector<VectorXd>& lambda, double* log_likelihood,
    VectorXd* per_subject, engine_helpers::ProfileDepth* depth) {
  const size_t num_event_types = input.size();
  if (!multivariate_internal::CheckProfileLikelihoodInput(num_event_types, points, b, beta, lambda,
                                                          log_likelihood, per_subject)) {
    return false;
  }

  // Coefficients and nodes stay fixed, so exp(beta . X + b) is computed once.
  vector<DependentCovariateIntermediateValues> intermediate_values(num_event_types);
  // Each type works on its own copy of the coefficients and jumps, so the caller's vectors stay
  // unchanged and can start the next run.
  for (size_t k = 0; k < num_event_types; ++k) {
    DependentCovariateIntermediateValues& values = intermediate_values[k];
    values.beta_ = beta[k];
    values.lambda_ = lambda[k];
    if (!ComputeExpBetaXPlusB(beta[k], b, input[k].is_time_indep_, input[k].x_, &values.exp_beta_x_,
                              &values.exp_beta_x_plus_b_)) {
      std::cout << "ERROR: Failed in Computing exp(beta^T * X + b) for k = " << k + 1
                << " while Computing Profile Likelihood.\n"
                << std::flush;
      return false;
    }
  }

  // Declared outside the update so that the storage is kept from one iteration to the next.
  vector<MatrixXd> weights;
  vector<VectorXd> posterior_means;
  VectorXd phi;
  vector<double> S0;
  // One EM iteration. The E-step covers all event types jointly, since they share the random
  // effect, and finishes before any jumps change, so each type's update rests on the same
  // posterior.
  const auto update = [&](const int i) {
    if (!DoEStep(1.0, W, b, input, points, &intermediate_values, &weights, &posterior_means,
                 &phi)) {
      std::cout << "ERROR: Failed in EStep of iteration " << i << std::endl;
      return false;
    }
    for (size_t k = 0; k < num_event_types; ++k) {
      const DependentCovariateInfo& info = input[k];
      // One buffer serves every type, so it is emptied to keep the previous type's sums out of
      // this one's.
      S0.clear();
      if (!ComputeS0(beta[k], posterior_means[k], info.is_time_indep_, info.x_,
                     info.r_i_star_indicator_, &S0)) {
        std::cout << "ERROR in computation for k = " << k + 1 << std::endl;
        return false;
      }
      // Writes the new jumps in place, where the next E-step, the convergence test and the final
      // evaluation read them.
      if (!ComputeNewLambda(weights[k], S0, info.r_i_star_indicator_,
                            &intermediate_values[k].lambda_)) {
        std::cout << "ERROR in Computing new Lambda for k = " << k + 1 << std::endl;
        return false;
      }
    }
    return true;
  };
  // Uses the overload that takes the input, because the last update changed the jumps after the
  // E-step and the values at the interval ends have to be computed again.
  const auto finish = [&]() {
    return EvaluateLogLikelihoodFunctionAtBetaLambda(points, input, &intermediate_values,
                                                     log_likelihood, per_subject);
  };
  // intermediate_values is passed by reference and update changes it, so the loop sees the new
  // jumps after each call. A copy would never appear to move.
  return multivariate_internal::IterateProfileJumps(CurrentOptions(), max_itr,
                                                    convergence_threshold, lambda,
                                                    intermediate_values, update, finish, depth);
}

bool MultivariateMpleForIntervalCensoredData::ComputeProfileLikelihoods(
    const int n, const vector<int>& p, const int spacing, const int max_itr,
    const double& convergence_threshold, const double& sigma, const double& W,
    const QuadraturePoints& points, const VectorXd& b, const vector<DependentCovariateInfo>& input,
    const vector<DependentCovariateEstimates>& estimates, double* pl, VectorXd* pl_toggle_one_dim,
    MatrixXd* pl_toggle_two_dim) {
  // Binds what stays the same across the runs and leaves open the coefficients, jumps, nodes,
  // depth and outputs. The captures are by reference, which holds because the callable is used
  // only within this call.
  const ProfileLikelihoodFunction profile_likelihood =
      [&](const vector<VectorXd>& beta, const vector<VectorXd>& lambda, const VectorXd& nodes,
          engine_helpers::ProfileDepth* depth, double* log_likelihood, VectorXd* per_subject) {
        return ComputeProfileLikelihood(max_itr, convergence_threshold, W, points, nodes, input,
                                        beta, lambda, log_likelihood, per_subject, depth);
      };
  const engine_helpers::EngineOptions options = CurrentOptions();
  return multivariate_internal::ProfileLikelihoodsAroundTheta(
      options, engine_helpers::ProfilesAtOneDepth(options.logging_on_), profile_likelihood, n, p,
      spacing, sigma, points, b, input, estimates, pl, pl_toggle_one_dim, pl_toggle_two_dim);
}

// Covariance from second differences of the total profile log-likelihood: pl at theta, one total
// for each single move and a matrix of totals for the double moves. It inverts the matrix of
// differences and changes the sign.
bool MultivariateMpleForIntervalCensoredData::ComputeVarianceFromProfileLikelihoods(
    const int n, const int spacing, const double& pl, const VectorXd& pl_toggle_one_dim,
    const MatrixXd& pl_toggle_two_dim, MatrixXd* variance) {
  if (variance == nullptr) {
    std::cout << "ERROR in ComputeVarianceFromProfileLikelihoods: Null input." << std::endl;
    return false;
  }
  const Eigen::Index q = pl_toggle_one_dim.size();
  if (q == 0 || pl_toggle_two_dim.rows() != q || pl_toggle_two_dim.cols() != q) {
    std::cout << "ERROR in ComputeVarianceFromProfileLikelihoods: Mismatching "
              << "dimensions: pl_toggle_one_dim.size(): " << q
              << ", pl_toggle_two_dim.rows(): " << pl_toggle_two_dim.rows()
              << ", pl_toggle_two_dim.cols(): " << pl_toggle_two_dim.cols() << std::endl;
    return false;
  }
  // Despite its name this matrix has the sign of the log-likelihood's curvature, which is negative
  // at a maximum, so the inverse is negated below. With q = 1 and an entry of -4, the inverse is
  // -0.25 and the variance 0.25.
  const MatrixXd information = engine_helpers::ProfileSecondDifferences(
      n, spacing, pl, pl_toggle_one_dim, pl_toggle_two_dim);
  if (!InverseOrSay(information, variance)) return false;
  *variance = -*variance;
  return true;
}

// Covariance from per-subject differences. pl_toggle_none holds each subject's value at theta, and
// column c of pl_toggle_one_dim holds the values with coordinate c moved, so rows are subjects and
// columns are coordinates.
bool MultivariateMpleForIntervalCensoredData::ComputeAlternateVarianceFromProfileLikelihoods(
    const int n, const int spacing, const VectorXd& pl_toggle_none,
    const MatrixXd& pl_toggle_one_dim, MatrixXd* variance) {
  if (variance == nullptr) {
    std::cout << "ERROR in ComputeAltVarianceFromProfileLikelihoods: Null input." << std::endl;
    return false;
  }
  if (n <= 0 || pl_toggle_one_dim.rows() != n || pl_toggle_one_dim.cols() == 0 ||
      pl_toggle_none.size() != n) {
    std::cout << "ERROR in ComputeAltVarianceFromProfileLikelihoods: empty matrix "
              << "pl_toggle_one_dim.rows(): " << pl_toggle_one_dim.rows()
              << ", pl_toggle_one_dim.cols(): " << pl_toggle_one_dim.cols()
              << ", pl_toggle_none.size(): " << pl_toggle_none.size() << std::endl;
    return false;
  }
  // Unlike the second-difference form, the inverse keeps its sign, because a sum of outer products
  // has no negative diagonal entry. Its rank is at most n, so fewer subjects than coordinates make
  // it singular and the call fails.
  return InverseOrSay(
      engine_helpers::ProfileScoreOuterProducts(n, spacing, pl_toggle_none, pl_toggle_one_dim),
      variance);
}

// Covariance with EM profile runs on the compact layout. Returns 0 on success, 1 for unusable
// input, 6 when a profile run or the inversion fails or an entry is not finite, and 7 when the
// finished matrix is judged to have a negative variance.
int MultivariateMpleForIntervalCensoredData::ComputeVariance(
    const int n, const vector<int>& p, const int spacing, const int max_itr,
    const double& convergence_threshold, const double& sigma, const double& W,
    const QuadraturePoints& points, const VectorXd& b, const vector<DependentCovariateInfo>& input,
    const vector<DependentCovariateEstimates>& estimates, MatrixXd* variance) {
  vector<CompactMultivariateEventType> event_types;
  const int status = CovarianceLayout(n, p, input, estimates, variance, &event_types);
  if (status != 0) return status;
  const engine_helpers::EngineOptions options = CurrentOptions();
  // The plan keeps references to event_types and points, so both have to live until this call
  // returns.
  return multivariate_internal::CovarianceFromProfiles(
      options,
      multivariate_internal::EmProfilePlan(event_types, options, convergence_threshold, max_itr, W,
                                           points),
      n, p, spacing, sigma, points, b, input, estimates, variance);
}

// For callers without a quadrature rule: builds a 40-point one, its total weight W and the nodes
// for sigma, then calls the overload above. Adds status 2 for a rule that could not be computed.
int MultivariateMpleForIntervalCensoredData::ComputeVariance(
    const int n, const vector<int>& p, const int spacing, const int max_itr,
    const double& convergence_threshold, const double& sigma,
    const vector<DependentCovariateInfo>& input,
    const vector<DependentCovariateEstimates>& estimates, MatrixXd* variance) {
  QuadraturePoints points;
  if (!math_utils::ComputeGaussHermiteQuadrature(40, 0.0, 0.0, 1.0, &points)) return 2;
  double W = 0.0;
  for (const math_utils::GaussianQuadratureTuple& point : points) W += point.weight_;
  return ComputeVariance(n, p, spacing, max_itr, convergence_threshold, sigma, W, points,
                         NodesForStandardDeviation(sigma, points), input, estimates, variance);
}

// Covariance with Newton profile runs in place of EM ones. It takes sigma^2 rather than sigma, and
// reads n and p from the input instead of being told them. The status codes are those of
// ComputeVariance.
int MultivariateMpleForIntervalCensoredData::CovarianceAtMaximum(
    const double& convergence_threshold, const int spacing, const int max_itr,
    const vector<DependentCovariateInfo>& input,
    const vector<DependentCovariateEstimates>& estimates, const double sigma_squared,
    MatrixXd* variance) {
  // Empty input must not be indexed. It gives n = 0, which the input check then turns into status
  // 1.
  const int n = input.empty() ? 0 : static_cast<int>(NumSubjectsOf(input[0]));
  vector<int> p;
  for (const DependentCovariateInfo& info : input) p.push_back(NumCovariatesOf(info));
  // As the fit held them: the estimates' jumps there are +infinity.
  NewtonLayouts layouts;
  const int status = CovarianceLayout(n, p, input, estimates, variance, &layouts);
  // The layout comes before the quadrature, so unusable input is reported as 1 and never as 2.
  if (status != 0) return status;
  QuadraturePoints points;
  if (!math_utils::ComputeGaussHermiteQuadrature(40, 0.0, 0.0, 1.0, &points)) return 2;
  // The nodes and the step both start from the standard deviation; SetThetaSteps squares it again
  // before it adds h_n.
  const double sigma = std::sqrt(sigma_squared);
  const engine_helpers::EngineOptions options = CurrentOptions();
  return multivariate_internal::CovarianceFromProfiles(
      options,
      multivariate_internal::NewtonProfilePlan(layouts, options, convergence_threshold, max_itr,
                                               points),
      n, p, spacing, sigma, points, NodesForStandardDeviation(sigma, points), input, estimates,
      variance);
}

namespace {

// Whether a covariance's output and input fit, with their messages.
bool CovarianceInputFits(const int n, const vector<int>& p,
                         const vector<DependentCovariateInfo>& input,
                         const vector<DependentCovariateEstimates>& estimates,
                         const MatrixXd* variance) {
  // variance is only tested for null here, which is why a pointer to const is enough.
  if (variance == nullptr) {
    std::cout << "ERROR in ComputeVariance: Null Input." << std::endl;
    return false;
  }
  // Estimates left empty by an EM stopped at its limit must not be indexed.
  return multivariate_internal::CheckCovarianceInput(n, p, input, estimates);
}

}  // namespace

int MultivariateMpleForIntervalCensoredData::CovarianceLayout(
    const int n, const vector<int>& p, const vector<DependentCovariateInfo>& input,
    const vector<DependentCovariateEstimates>& estimates, const MatrixXd* variance,
    vector<CompactMultivariateEventType>* event_types) {
  // The order matters: the layout is built only from input that has passed the check. The
  // qualified name makes the compiler look in the namespace and not among the members of the
  // class.
  return CovarianceInputFits(n, p, input, estimates, variance) &&
                 regression::BuildCompactInput(input, event_types)
             ? 0
             : 1;
}

// The same two steps for the Newton layouts; the type of the last argument picks the overload.
int MultivariateMpleForIntervalCensoredData::CovarianceLayout(
    const int n, const vector<int>& p, const vector<DependentCovariateInfo>& input,
    const vector<DependentCovariateEstimates>& estimates, const MatrixXd* variance,
    NewtonLayouts* layouts) {
  return CovarianceInputFits(n, p, input, estimates, variance) && NewtonLayoutsOf(input, layouts)
             ? 0
             : 1;
}

// Supplies the engine's own setting for how jumps are compared; the comparison itself is the
// shared function.
bool MultivariateMpleForIntervalCensoredData::ProfileEmAlgorithmHasConverged(
    const double& convergence_threshold, const vector<VectorXd>& old_lambda,
    const vector<DependentCovariateIntermediateValues>& intermediate_values) {
  return multivariate_internal::ProfileJumpsHaveConverged(
      KZW_use_exp_lambda_convergence_, convergence_threshold, old_lambda, intermediate_values);
}

namespace multivariate_internal {

// One of the two outputs may be null, but not both. Every event type needs its own coefficients
// and jumps, and b needs one node for each quadrature point, since nodes and weights are paired by
// position.
bool CheckProfileLikelihoodInput(const size_t num_event_types, const QuadraturePoints& points,
                                 const VectorXd& b, const vector<VectorXd>& beta,
                                 const vector<VectorXd>& lambda, const double* log_likelihood,
                                 const VectorXd* per_subject) {
  if (log_likelihood == nullptr && per_subject == nullptr) {
    std::cout << "ERROR in ComputeProfileLikelihood: Null Input." << std::endl;
    return false;
  }
  if (num_event_types == 0 || points.empty() || beta.size() != num_event_types ||
      lambda.size() != num_event_types || b.size() != static_cast<Eigen::Index>(points.size())) {
    std::cout << "ERROR in ComputeProfileLikelihood: Empty input: "
              << "input.size(): " << num_event_types << ", beta.size(): " << beta.size()
              << ", lambda.size(): " << lambda.size()
              << ", gaussian_hermite_points.size(): " << points.size() << ", b.size(): " << b.size()
              << std::endl;
    return false;
  }
  return true;
}

// The loop around an EM profile run: update makes iteration i and changes what jumps refers to,
// and finish evaluates the likelihood at the jumps reached. The count starts at 1 and stays below
// max_itr, so max_itr = 100 allows at most 99 updates.
bool IterateProfileJumps(const engine_helpers::EngineOptions& options, const int max_itr,
                         const double& convergence_threshold, const vector<VectorXd>& lambda,
                         const vector<DependentCovariateIntermediateValues>& jumps,
                         const std::function<bool(const int i)>& update,
                         const std::function<bool()>& finish, engine_helpers::ProfileDepth* depth) {
  // Starts as the jumps the run began from, so the first update already has something to be
  // compared with.
  vector<VectorXd> old_lambda(lambda);
  for (int i = 1; i < max_itr; ++i) {
    if (!update(i)) return false;
    bool converged = false;
    // The convergence test is handed over as a callable, and ProfileRunEnds decides whether the
    // run stops. converged is set only if the test was made and passed, so a run ended for another
    // reason prints no convergence line.
    if (engine_helpers::ProfileRunEnds(i, depth, [&]() {
          converged = ProfileJumpsHaveConverged(options.use_exp_lambda_convergence_,
                                                convergence_threshold, old_lambda, jumps);
          return converged;
        })) {
      if (options.logging_on_ && converged) std::cout << "PL converged in: " << i << std::endl;
      return finish();
    }
    // Saved only after the test. Saving earlier would compare the new jumps with themselves and
    // find a distance of zero.
    for (size_t k = 0; k < jumps.size(); ++k) old_lambda[k] = jumps[k].lambda_;
  }
  // Reached when the iterations run out. finish has not been called, so the outputs hold no result
  // of this run.
  std::cout << "ERROR in ComputeProfileLikelihood: "
            << "E-M algorithm exceeded maximum number of allowed "
            << "iterations: " << max_itr << std::endl;
  return false;
}

// Numbers the profile runs around theta and gives them to the schedule: k = 0 at theta, 1 to q
// with one coordinate moved and, for second differences only, the double moves. The outputs change
// meaning with the method. With second differences they are totals; without them pl_toggle_one_dim
// holds the subjects' values at theta and pl_toggle_two_dim those with one coordinate moved.
bool ProfileLikelihoodsAroundTheta(const engine_helpers::EngineOptions& options,
                                   const engine_helpers::ProfileSchedule& schedule,
                                   const ProfileLikelihoodFunction& profile_likelihood, const int n,
                                   const vector<int>& p, const int spacing, const double& sigma,
                                   const QuadraturePoints& points, const VectorXd& b,
                                   const vector<DependentCovariateInfo>& input,
                                   const vector<DependentCovariateEstimates>& estimates, double* pl,
                                   VectorXd* pl_toggle_one_dim, MatrixXd* pl_toggle_two_dim,
                                   const MatrixXd* step_directions) {
  if (pl == nullptr || pl_toggle_one_dim == nullptr || pl_toggle_two_dim == nullptr ||
      estimates.empty()) {
    std::cout << "ERROR in ComputeProfileLikelihoods: Null Input." << std::endl;
    return false;
  }
  if (!CheckCovarianceInput(n, p, input, estimates)) return false;
  // With spacing 0 each moved point would coincide with theta and no difference could be formed; a
  // negative spacing would step sigma^2 toward values without a real root.
  if (spacing <= 0) {
    std::cout << "ERROR in ComputeProfileLikelihoods: spacing (" << spacing << ") must be positive."
              << std::endl;
    return false;
  }

  // One theta serves all the runs, each of which restores the coefficients before it returns. The
  // run must therefore not be called for two values of k at once.
  Theta theta;
  StartTheta(estimates, p, &theta);
  if (step_directions != nullptr) theta.directions = *step_directions;
  const int q = theta.q;
  const bool use_second_differences = options.no_use_pos_def_variance_;
  // The shapes follow the method: q totals and a q by q matrix, or n subjects and an n by q
  // matrix. The matrix is zeroed because the double moves fill only its lower triangle.
  if (use_second_differences) {
    pl_toggle_one_dim->resize(q);
    pl_toggle_two_dim->setZero(q, q);
  } else {
    pl_toggle_one_dim->setZero(n);
    pl_toggle_two_dim->setZero(n, q);
  }
  // The q single moves and q (q + 1) / 2 double moves add up to q (q + 3) / 2. For q = 4 that is 4
  // + 10 = 14.
  const int64_t num_computations =
      use_second_differences ? static_cast<int64_t>(q) * (q + 3) / 2 : q;
  auto run = [&](const int64_t k, engine_helpers::ProfileDepth* depth) {
    // Runs with k > 0 need h_n, b1 and b2, which the run at theta sets, so the schedule has to
    // finish k = 0 before any of them. Until then the step is 0 and the moved nodes are empty.
    if (k > 0) {
      return MovedThetaLikelihood(options, profile_likelihood, b, n, k, depth, &theta,
                                  pl_toggle_one_dim, pl_toggle_two_dim);
    }
    // Both forms pass pl, but only second differences have the total written to it. The other form
    // reads its values at theta from pl_toggle_one_dim.
    if (!profile_likelihood(theta.betas, theta.lambdas, b, depth, pl,
                            use_second_differences ? nullptr : pl_toggle_one_dim)) {
      std::cout << "ERROR: Failed to compute Profile "
                << "Likelihood at final beta." << std::endl;
      return false;
    }
    // The steps are set up after the first run at theta, whose failure is reported first.
    return depth->updates_to_make > 0 || SetThetaSteps(n, spacing, sigma, points, &theta);
  };
  // One more than the progress count, as the run at theta is not among the moved ones.
  return schedule(
      num_computations + 1, run,
      [q, num_computations](const int64_t k) { return CovarianceLine(q, num_computations, k); },
      [q](const int64_t k) { return CovarianceRunKind(q, k); });
}

// Establishes what the later code indexes without asking again: n equals the number of subjects,
// each event type has at least one coefficient, and p, the estimates and the input agree in size.
bool CheckCovarianceInput(const int n, const vector<int>& p,
                          const vector<DependentCovariateInfo>& input,
                          const vector<DependentCovariateEstimates>& estimates) {
  const size_t num_event_types = input.size();
  const int num_subjects = input.empty() ? 0 : static_cast<int>(NumSubjectsOf(input[0]));
  if (n <= 0 || n != num_subjects) {
    std::cout << "ERROR in ComputeVariance: n (" << n << ") differs from the number of subjects ("
              << num_subjects << ")." << std::endl;
    return false;
  }
  // The vector lengths are compared first, and the loop runs only while consistent holds, so p[k]
  // and estimates[k] are never read past their ends.
  bool consistent =
      num_event_types > 0 && p.size() == num_event_types && estimates.size() == num_event_types;
  for (size_t k = 0; consistent && k < num_event_types; ++k) {
    // Each distinct time of a type carries one jump, so lambda_ must be as long as
    // distinct_times_.
    consistent =
        p[k] > 0 && estimates[k].beta_.size() == p[k] &&
        estimates[k].lambda_.size() == static_cast<Eigen::Index>(input[k].distinct_times_.size());
  }
  if (!consistent) {
    std::cout << "ERROR in ComputeVariance: Mismatching dimensions: "
              << "input.size(): " << num_event_types << ", p.size(): " << p.size()
              << ", estimates.size(): " << estimates.size() << std::endl;
    return false;
  }
  return true;
}

// Judges all event types together by the largest distance between the old and new cumulative
// hazards, so the slowest type decides. With distances 0.002 and 0.0004 and a threshold of 0.001,
// the run goes on.
bool ProfileJumpsHaveConverged(
    const bool use_exp_lambda, const double& convergence_threshold,
    const vector<VectorXd>& old_lambda,
    const vector<DependentCovariateIntermediateValues>& intermediate_values) {
  // A mismatch prints its message and returns false, which the iteration cannot tell from jumps
  // that still move.
  if (old_lambda.size() != intermediate_values.size()) {
    std::cout << "ERROR in ProfileEmAlgorithmHasConverged: Mismatching dimensions: "
              << "old_lambda (" << old_lambda.size() << ") vs. intermediate_values ("
              << intermediate_values.size() << ")." << std::endl;
    return false;
  }
  double max_difference = 0.0;
  for (size_t k = 0; k < old_lambda.size(); ++k) {
    const VectorXd& new_lambda = intermediate_values[k].lambda_;
    if (old_lambda[k].size() != new_lambda.size()) {
      std::cout << "ERROR: Mismatching sizes for lambda "
                << "for k = " << k + 1 << std::endl;
      return false;
    }
    const double difference =
        engine_helpers::CumulativeHazardDistance(old_lambda[k], new_lambda, use_exp_lambda);
    if (difference > max_difference) max_difference = difference;
  }
  // The comparison is strict, so a distance equal to the threshold does not count as converged.
  return max_difference < convergence_threshold;
}

}  // namespace multivariate_internal

namespace multivariate_internal {

// Pairs the EM profile run with its schedule. The directions stay empty, which makes each step
// move a single coefficient.
ProfilePlan EmProfilePlan(const vector<CompactMultivariateEventType>& event_types,
                          const engine_helpers::EngineOptions& options,
                          const double& convergence_threshold, const int max_itr, const double& W,
                          const QuadraturePoints& points) {
  ProfilePlan plan;
  // event_types and points are captured by reference and must outlive the plan. The options and
  // numbers are copied, so they may go out of scope.
  plan.profile = [&event_types, options, convergence_threshold, max_itr, W, &points](
                     const vector<VectorXd>& beta, const vector<VectorXd>& lambda,
                     const VectorXd& nodes, engine_helpers::ProfileDepth* depth,
                     double* log_likelihood, VectorXd* per_subject) {
    return ComputeCompactProfileLikelihood(event_types, options, convergence_threshold, max_itr, W,
                                           points, nodes, beta, lambda, log_likelihood, per_subject,
                                           depth);
  };
  plan.schedule = engine_helpers::ProfilesAtOneDepth(options.logging_on_);
  return plan;
}

// The Newton counterpart of the EM plan. It takes no total weight W, and it also fills the step
// directions, so a coordinate here can be a combination of coefficients.
ProfilePlan NewtonProfilePlan(const NewtonLayouts& layouts,
                              const engine_helpers::EngineOptions& options,
                              const double& convergence_threshold, const int max_itr,
                              const QuadraturePoints& points) {
  ProfilePlan plan;
  // As in the EM plan, layouts and points are held by reference and must stay alive while the plan
  // is used.
  plan.profile = [&layouts, options, convergence_threshold, max_itr, &points](
                     const vector<VectorXd>& beta, const vector<VectorXd>& lambda,
                     const VectorXd& nodes, engine_helpers::ProfileDepth* depth,
                     double* log_likelihood, VectorXd* per_subject) {
    return NewtonCompactProfileLikelihood(layouts, options, convergence_threshold, max_itr, points,
                                          nodes, beta, lambda, log_likelihood, per_subject, depth);
  };
  plan.schedule = engine_helpers::ProfilesEachOnce(options.logging_on_);
  // As for one event type: steps alike across every covariate's values, correlated covariates
  // decorrelated (each type's apart), the difference quotients the covariance in the steps'
  // coordinates (sigma^2's its own).
  vector<engine_helpers::CovariateMoments> moments;
  // The moments are gathered in the order of the event types, so the columns of the directions
  // line up with the coordinates that StartTheta lays out.
  for (const CompactEventData* data : layouts.data)
    moments.push_back(CompactCovariateMoments(*data));
  plan.directions = engine_helpers::ProfileStepDirections(moments);
  return plan;
}

// The part common to the EM and Newton covariances: make the profile runs of the plan, turn them
// into a matrix, bring it back to the original coefficients and judge it. The plan supplies the
// profile function, the schedule and the directions, so nothing here depends on the algorithm.
int CovarianceFromProfiles(const engine_helpers::EngineOptions& options, const ProfilePlan& plan,
                           const int n, const vector<int>& p, const int spacing,
                           const double& sigma, const QuadraturePoints& points, const VectorXd& b,
                           const vector<DependentCovariateInfo>& input,
                           const vector<DependentCovariateEstimates>& estimates,
                           MatrixXd* variance) {
  if (variance == nullptr) {
    std::cout << "ERROR in ComputeVariance: Null Input." << std::endl;
    return 1;
  }
  // ProfileLikelihoodsAroundTheta makes this check too, but a failure there would come back as 6.
  // Checking here first keeps 1 as the status for unusable input.
  if (!CheckCovarianceInput(n, p, input, estimates)) return 1;
  double pl = 0.0;
  VectorXd pl_toggle_one_dim;
  MatrixXd pl_toggle_two_dim;
  // Empty directions are passed on as null, so that each coordinate moves its own coefficient.
  if (!ProfileLikelihoodsAroundTheta(options, plan.schedule, plan.profile, n, p, spacing, sigma,
                                     points, b, input, estimates, &pl, &pl_toggle_one_dim,
                                     &pl_toggle_two_dim,
                                     plan.directions.size() > 0 ? &plan.directions : nullptr)) {
    return 6;
  }
  // The arguments shift with the method. Without second differences pl_toggle_one_dim is the
  // per-subject vector at theta and pl_toggle_two_dim has the single moves, so they go in as
  // pl_toggle_none and pl_toggle_one_dim of the alternate form, and pl is not used.
  const bool ok =
      options.no_use_pos_def_variance_
          ? MultivariateMpleForIntervalCensoredData::ComputeVarianceFromProfileLikelihoods(
                n, spacing, pl, pl_toggle_one_dim, pl_toggle_two_dim, variance)
          : MultivariateMpleForIntervalCensoredData::ComputeAlternateVarianceFromProfileLikelihoods(
                n, spacing, pl_toggle_one_dim, pl_toggle_two_dim, variance);
  if (!ok) return 6;
  // The matrix is still in the coordinates of the steps and has to be returned to the coefficients
  // before the checks below, which are about the reported covariance.
  engine_helpers::UnscaleCovariance(plan.directions, variance);
  // Tested before the sign, because a comparison with NaN is false and a NaN variance could
  // otherwise pass as not negative.
  if (!variance->allFinite()) {
    std::cout << "ERROR in ComputeVariance: the covariance matrix has a "
                 "non-finite entry."
              << std::endl;
    return 6;
  }
  // With status 7 the matrix is still left in *variance, so a caller has to look at the status
  // before using it.
  return math_utils::NegativeVariance(*variance) ? 7 : 0;
}

}  // namespace multivariate_internal

}  // namespace regression
