// M-step of the multivariate engine. Given the posterior means and weights, each event type's
// update is the univariate one, so the arithmetic is delegated to the univariate engine after the
// checks that carry this engine's own messages.

#include <cmath>
#include <iostream>

#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::vector;

namespace {

// Number of covariates of a subject: its time-independent values plus time-dependent rows.
Eigen::Index NumCovariates(const std::pair<VectorXd, MatrixXd>& x_i) {
  // A subject with 2 fixed values and a 1 x 5 matrix counts 3: each matrix row is one covariate
  // over time.
  return x_i.first.size() + x_i.second.rows();
}

// A subject with time-dependent covariates must have one column per distinct time.
bool HasColumnPerTime(const std::pair<VectorXd, MatrixXd>& x_i, const Eigen::Index num_times) {
  // A default MatrixXd has no rows, so a subject with fixed covariates alone passes whatever
  // num_times is.
  return x_i.second.rows() == 0 || x_i.second.cols() == num_times;
}

}  // namespace

// Scales subject i's exponentials by its posterior mean v(i), the factor ComputeSValues then sums
// over the risk sets. Each output vector keeps the length of its subject's own list: v(i) = 2 and
// values (1, 3) give (2, 6).
bool MultivariateMpleForIntervalCensoredData::ComputeSummandTerm(
    const VectorXd& v, const vector<vector<double>>& exp_beta_x, vector<VectorXd>* summand) {
  if (summand == nullptr) {
    std::cout << "ERROR in ComputeSummandTerm: Null input." << std::endl;
    return false;
  }
  if (v.size() == 0 || v.size() != static_cast<Eigen::Index>(exp_beta_x.size())) {
    std::cout << "ERROR in ComputeSummandTerm: Mismatching dimensions on inputs." << std::endl;
    return false;
  }
  summand->resize(exp_beta_x.size());
  for (size_t i = 0; i < exp_beta_x.size(); ++i) {
    const vector<double>& values = exp_beta_x[i];
    VectorXd& out = (*summand)[i];
    // Eigen does not grow a vector on out(m), so the length must be set before the inner loop
    // writes.
    out.resize(values.size());
    for (size_t m = 0; m < values.size(); ++m) out(m) = values[m] * v(i);
  }
  return true;
}

// Checks the shapes, then has the univariate engine fill the risk-set sums per distinct time. For
// one covariate with summand (1, 2), x = (0, 2) and both subjects at risk, S0 = 1 + 2 = 3, S1 = 1
// * 0 + 2 * 2 = 4 and S2 = 1 * 0 + 2 * 4 = 8.
bool MultivariateMpleForIntervalCensoredData::ComputeSValues(
    const vector<VectorXd>& summand, const vector<vector<bool>>& is_time_indep, const Covariates& x,
    const vector<vector<MatrixXd>>& x_x_transpose, const vector<vector<bool>>& r_i_star_indicator,
    vector<double>* S0, vector<VectorXd>* S1, vector<MatrixXd>* S2) {
  if (S0 == nullptr || S1 == nullptr || S2 == nullptr) {
    std::cout << "ERROR in ComputeSValues: Null input." << std::endl;
    return false;
  }
  const size_t n = summand.size();
  // x[0] and r_i_star_indicator[0] are read after the comparisons with n > 0 have passed, and &&
  // stops at the first false test; another order would index an empty vector on empty input.
  const bool consistent = n > 0 && x.size() == n && NumCovariates(x[0]) > 0 &&
                          r_i_star_indicator.size() == n && !r_i_star_indicator[0].empty() &&
                          HasColumnPerTime(x[0], r_i_star_indicator[0].size()) &&
                          is_time_indep.size() == n && x_x_transpose.size() == n;
  if (!consistent) {
    std::cout << "ERROR in ComputeSValues: Mismatching dimensions on inputs: "
              << "v_exp_beta_x_k.rows(): " << n << ", x_k.size(): " << x.size()
              << ", r_star_k.size(): " << r_i_star_indicator.size() << std::endl;
    return false;
  }
  // The class qualifier is needed: a plain ComputeSValues here would name this very method and
  // call itself without end. The same holds for the other delegating calls below.
  return MpleForIntervalCensoredData::ComputeSValues(summand, is_time_indep, x, x_x_transpose,
                                                     r_i_star_indicator, S0, S1, S2);
}

// Builds the p x p matrix for the Newton step from the sums at the current beta. For one covariate
// and a weight of 1 at a single time it is (S1 / S0)^2 - S2 / S0: with S0 = 2, S1 = 1 and S2 = 1,
// that is 1/4 - 1/2 = -1/4.
bool MultivariateMpleForIntervalCensoredData::ComputeSigma(
    const MatrixXd& weights, const vector<double>& S0, const vector<VectorXd>& S1,
    const vector<MatrixXd>& S2, const vector<vector<bool>>& r_i_star_indicator, MatrixXd* Sigma) {
  if (Sigma == nullptr) {
    std::cout << "ERROR in ComputeSigma: Null input." << std::endl;
    return false;
  }
  const Eigen::Index n = weights.rows();
  const Eigen::Index num_times = weights.cols();
  // S1[0] and S2[0] exist by the time the last line compares their shapes, since both lists were
  // first matched to num_times > 0.
  const bool consistent = n > 0 && num_times > 0 &&
                          static_cast<Eigen::Index>(S0.size()) == num_times &&
                          static_cast<Eigen::Index>(S1.size()) == num_times &&
                          static_cast<Eigen::Index>(S2.size()) == num_times &&
                          static_cast<Eigen::Index>(r_i_star_indicator.size()) == n &&
                          static_cast<Eigen::Index>(r_i_star_indicator[0].size()) == num_times &&
                          S2[0].rows() == S1[0].size() && S2[0].cols() == S1[0].size();
  if (!consistent) {
    std::cout << "ERROR in ComputeSigma: Mismatching dimensions on inputs: "
              << "S0_k.size(): " << S0.size() << ", S1_k.size(): " << S1.size()
              << ", S2_k.size(): " << S2.size() << ", weights_k.cols(): " << num_times
              << ", r_star_k.size(): " << r_i_star_indicator.size() << std::endl;
    return false;
  }
  return MpleForIntervalCensoredData::ComputeSigma(weights, S0, S1, S2, r_i_star_indicator, Sigma);
}

// Takes one Newton step, old_beta - Sigma^-1 U, where U is the score made from weights, x and S1 /
// S0. From 0 with U = -1/2 and Sigma = -1/4 the new value is -2. The message for a singular
// information matrix reports iteration.
bool MultivariateMpleForIntervalCensoredData::ComputeNewBeta(
    const int iteration, const VectorXd& old_beta, const MatrixXd& Sigma, const MatrixXd& weights,
    const vector<vector<bool>>& is_time_indep, const Covariates& x, const vector<double>& S0,
    const vector<VectorXd>& S1, const vector<vector<bool>>& r_i_star_indicator,
    VectorXd* new_beta) {
  if (new_beta == nullptr) {
    std::cout << "ERROR in ComputeNewBeta: Null input." << std::endl;
    return false;
  }
  const Eigen::Index p = old_beta.size();
  const Eigen::Index n = weights.rows();
  const Eigen::Index num_times = weights.cols();
  const bool consistent =
      p > 0 && !x.empty() && NumCovariates(x[0]) == p && n > 0 && num_times > 0 &&
      static_cast<Eigen::Index>(x.size()) == n && is_time_indep.size() == x.size() &&
      static_cast<Eigen::Index>(S0.size()) == num_times &&
      static_cast<Eigen::Index>(S1.size()) == num_times &&
      static_cast<Eigen::Index>(r_i_star_indicator.size()) == n &&
      static_cast<Eigen::Index>(r_i_star_indicator[0].size()) == num_times && Sigma.rows() == p &&
      Sigma.cols() == p && S1[0].size() == p && HasColumnPerTime(x[0], num_times);
  if (!consistent) {
    std::cout << "ERROR in ComputeNewBeta: Mismatching dimensions on inputs: "
              << "S0_k.size(): " << S0.size() << ", S1_k.size(): " << S1.size()
              << ", x_k.size(): " << x.size() << ", old_beta_k.size(): " << p
              << ", Sigma_k.rows(): " << Sigma.rows() << ", Sigma_k.cols(): " << Sigma.cols()
              << ", weights_k.rows(): " << n << ", weights_k.cols(): " << num_times << std::endl;
    return false;
  }
  return MpleForIntervalCensoredData::ComputeNewBeta(
      iteration, old_beta, Sigma, weights, is_time_indep, x, S0, S1, r_i_star_indicator, new_beta);
}

// Sums v(i) exp(beta . x_i) over the subjects at risk at each distinct time. It takes beta instead
// of stored exponentials because DoMStep calls it with the new beta, for which none are stored:
// beta = -2, v = (1, 1) and x = (0, 1) give 1 + e^-2.
bool MultivariateMpleForIntervalCensoredData::ComputeS0(
    const VectorXd& beta, const VectorXd& v, const vector<vector<bool>>& is_time_indep,
    const Covariates& x, const vector<vector<bool>>& r_i_star_indicator, vector<double>* S0) {
  if (S0 == nullptr) {
    std::cout << "ERROR in ComputeS0: Null input." << std::endl;
    return false;
  }
  const bool consistent = beta.size() > 0 && !x.empty() && NumCovariates(x[0]) == beta.size() &&
                          v.size() > 0 && v.size() == static_cast<Eigen::Index>(x.size()) &&
                          is_time_indep.size() == x.size() &&
                          r_i_star_indicator.size() == x.size() && !r_i_star_indicator[0].empty() &&
                          (x[0].second.rows() == 0 || x[0].second.cols() > 0);
  if (!consistent) {
    std::cout << "ERROR in ComputeS0: Mismatching dimensions on inputs: "
              << "beta_k.size(): " << beta.size() << ", posterior_means_k.size(): " << v.size()
              << ", x_k.size(): " << x.size() << std::endl;
    return false;
  }
  return MpleForIntervalCensoredData::ComputeS0(beta, v, is_time_indep, x, r_i_star_indicator, S0);
}

// Gives the jump at each distinct time as the total weight of the subjects at risk divided by S0
// there. Weights 1 and 2 over S0 = 3 give 1; weights that add up to 0 give a jump of 0.
bool MultivariateMpleForIntervalCensoredData::ComputeNewLambda(
    const MatrixXd& weights, const vector<double>& S0,
    const vector<vector<bool>>& r_i_star_indicator, VectorXd* lambda) {
  if (lambda == nullptr) {
    std::cout << "ERROR in ComputeNewLambda: Null input." << std::endl;
    return false;
  }
  const Eigen::Index n = weights.rows();
  const Eigen::Index num_times = weights.cols();
  // S0 has to be the one at the new beta. The sizes tested here cannot tell it from the old one,
  // as both have one entry per distinct time.
  const bool consistent = n > 0 && num_times > 0 &&
                          static_cast<Eigen::Index>(S0.size()) == num_times &&
                          static_cast<Eigen::Index>(r_i_star_indicator.size()) == n &&
                          static_cast<Eigen::Index>(r_i_star_indicator[0].size()) == num_times;
  if (!consistent) {
    std::cout << "ERROR in ComputeNewLambda: Mismatching dimensions on inputs: "
              << "S0_new_k.size(): " << S0.size() << ", weights_k.rows(): " << n
              << ", weights_k.cols(): " << num_times << std::endl;
    return false;
  }
  return MpleForIntervalCensoredData::ComputeNewLambda(weights, S0, r_i_star_indicator, lambda);
}

// Updates the event types one after the other, then sigma^2 from phi. *sigma_squared is written
// only when the whole step succeeds, whereas estimates may already hold the results of earlier
// event types when this returns false.
bool MultivariateMpleForIntervalCensoredData::DoMStep(
    const int iteration, const vector<DependentCovariateInfo>& input,
    const vector<DependentCovariateIntermediateValues>& intermediate_values, const VectorXd& phi,
    const vector<VectorXd>& posterior_means, const vector<MatrixXd>& weights, double* sigma_squared,
    vector<file_reader_utils::DependentCovariateEstimates>* estimates) {
  if (sigma_squared == nullptr || estimates == nullptr) {
    std::cout << "ERROR in DoMStep: Null input." << std::endl;
    return false;
  }
  const size_t num_event_types = input.size();
  const Eigen::Index n = phi.size();
  const bool consistent =
      n > 0 && num_event_types > 0 && intermediate_values.size() == num_event_types &&
      posterior_means.size() == num_event_types && posterior_means[0].size() == n &&
      weights.size() == num_event_types && weights[0].rows() == n && weights[0].cols() > 0;
  if (!consistent) {
    std::cout << "ERROR in DoMStep: Mismatching dimensions on inputs: "
              << "input.size(): " << num_event_types << ", phi.size(): " << n
              << ", intermediate_values.size(): " << intermediate_values.size()
              << ", posterior_means.size(): " << posterior_means.size()
              << ", weights.size(): " << weights.size() << std::endl;
    return false;
  }
  estimates->resize(num_event_types);

  for (size_t k = 0; k < num_event_types; ++k) {
    const DependentCovariateInfo& info = input[k];
    const DependentCovariateIntermediateValues& values = intermediate_values[k];
    vector<VectorXd> summand;
    vector<double> S0;
    vector<VectorXd> S1;
    vector<MatrixXd> S2;
    // Kept apart from S0, which belongs to the current beta: Sigma and the score use S0, the jumps
    // use S0_new.
    vector<double> S0_new;
    MatrixXd Sigma;
    // || stops at the first failure, so no step reads sums that were not made. values.exp_beta_x_
    // must belong to values.beta_, because Sigma and the score are taken at the beta the Newton
    // step starts from.
    if (!ComputeSummandTerm(posterior_means[k], values.exp_beta_x_, &summand) ||
        !ComputeSValues(summand, info.is_time_indep_, info.x_, info.x_x_transpose_,
                        info.r_i_star_indicator_, &S0, &S1, &S2) ||
        !ComputeSigma(weights[k], S0, S1, S2, info.r_i_star_indicator_, &Sigma)) {
      std::cout << "ERROR in performing computation for k = " << k + 1 << std::endl;
      return false;
    }
    // The result goes into estimates while values stays as it is, so the caller can still compare
    // old and new iterates.
    if (!ComputeNewBeta(iteration, values.beta_, Sigma, weights[k], info.is_time_indep_, info.x_,
                        S0, S1, info.r_i_star_indicator_, &(*estimates)[k].beta_)) {
      std::cout << "ERROR in Computing new Beta for k = " << k + 1 << std::endl;
      return false;
    }
    // Must follow ComputeNewBeta, since it reads the beta just written. With a new beta of 0.75, x
    // = (0, 2) and v = (1, 2), S0_new is 1 + 2 e^1.5, where S0 at beta = 0 was 3.
    if (!ComputeS0((*estimates)[k].beta_, posterior_means[k], info.is_time_indep_, info.x_,
                   info.r_i_star_indicator_, &S0_new)) {
      std::cout << "ERROR in ComputeS0 for k = " << k + 1 << std::endl;
      std::cout << "ERROR in performing computation for k = " << k + 1 << std::endl;
      return false;
    }
    if (!ComputeNewLambda(weights[k], S0_new, info.r_i_star_indicator_, &(*estimates)[k].lambda_)) {
      std::cout << "ERROR in Computing new Lambda for k = " << k + 1 << std::endl;
      return false;
    }
    // A non-finite iterate would pass the convergence test, whose distances skip NaN.
    if (!(*estimates)[k].beta_.allFinite() || !(*estimates)[k].lambda_.allFinite()) {
      std::cout << "ERROR in DoMStep: non-finite estimates for k = " << k + 1 << std::endl;
      return false;
    }
  }

  // phi holds one posterior mean of b^2 per subject, and sigma^2 is their average: (0.5, 1.5)
  // gives 1. The check at the top has ruled out n = 0.
  const double new_sigma_squared = phi.sum() / static_cast<double>(n);
  if (!std::isfinite(new_sigma_squared)) {
    std::cout << "ERROR in DoMStep: non-finite sigma^2." << std::endl;
    return false;
  }
  *sigma_squared = new_sigma_squared;
  return true;
}

}  // namespace regression
