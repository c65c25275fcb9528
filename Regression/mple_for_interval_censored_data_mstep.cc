/*
 * Performs the M-step of the EM algorithm: given the E-step's weights and posterior means, it
 * takes one Newton step for beta and then computes lambda in closed form. DoMStep fixes the order:
 * scaled exponentials, the risk-set sums S0, S1 and S2 at the old beta, Sigma, the new beta, S0
 * again at the new beta, and finally lambda. Risk-set flags are first reduced to the length of
 * their leading run, which lets subjects with constant covariates be added once and spread over
 * time by a backward sum. ComputeS0 and ComputeNewLambda also work without the beta step, as when
 * lambda is iterated at a fixed beta.
 */
#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_internal.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::endl;
using std::set;
using std::vector;

using mple_internal::CovariateCountsMatch;
using mple_internal::CovariateList;
using mple_internal::HasTimeDependentRows;
using mple_internal::NumCovariates;
using mple_internal::TimeDependentColumnsMatch;

namespace {

// Number of leading true flags. The risk-set flags of a subject are true exactly for the distinct
// times up to R*_i, so they form a leading run and a binary search finds its end.
int RiskEnd(const vector<bool>& flags) {
  // For {true, true, false, false}, mid = 2 is false and sets hi = 2, then mid = 1 is true and
  // sets lo = 2, so the result is 2. All false or an empty list gives 0, and all true gives the
  // full size. The flags must really be one leading run: in {true, false, true} the last flag
  // would be ignored and the result would be 1.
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

// Rejects inf as well as NaN in any entry.
bool AllFinite(const VectorXd& v) { return v.allFinite(); }

// Risk-set ends of all subjects; false when a subject's flag list is not M long.
bool RiskEnds(const vector<vector<bool>>& r_i_star_indicator, const int64_t M, vector<int>* ends) {
  // When this returns false, the entries from the offending subject onwards are not filled in, so
  // callers must not read *ends.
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
  // Resizes to one entry per distinct time as well as clearing.
  sums->setZero(weights.cols());
  for (int64_t m = 0; m < weights.cols(); ++m) {
    // Valid because MatrixXd stores columns contiguously by default, so column[i] is the weight of
    // subject i at time m.
    const double* column = weights.col(m).data();
    double sum = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      // Equivalent to testing flag m of subject i: an end of 2 covers times 0 and 1. Weights
      // outside the risk set are skipped whatever their value.
      if (risk_ends[i] > m) sum += column[i];
    }
    (*sums)(m) = sum;
  }
}

// Turns per-end-point buckets into risk-set sums: a subject whose risk set ends before distinct
// time k (bucket k - 1) belongs to the risk sets of times 0 .. k - 1.
template <typename T>
void SuffixSums(vector<T>* buckets) {
  // Buckets {1, 0, 4} become {5, 4, 4}: index 1 takes 0 + 4, then index 0 takes 1 + 4. Going
  // backwards is essential, as each step needs the finished sum to its right. The signed cast
  // makes the loop do nothing for zero or one bucket, where an unsigned size minus 2 would wrap
  // around.
  for (int64_t m = static_cast<int64_t>(buckets->size()) - 2; m >= 0; --m) {
    (*buckets)[m] += (*buckets)[m + 1];
  }
}

}  // namespace

// Multiplies each subject's exp(beta^T X) values by that subject's posterior mean. The length of
// each entry is preserved, so a subject with a single value for all times still has a single value
// afterwards.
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

// For each distinct time m, sums over the subjects at risk: S0 adds the scaled exponential v, S1
// adds v times the covariate vector, and S2 adds v times its outer product. S1 / S0 and S2 / S0
// are then the weighted mean and second moment of the covariates at time m, which ComputeSigma and
// ComputeNewBeta rely on.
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
  // M is read from the first subject's flags; RiskEnds then insists that every other subject's
  // list has the same length.
  const int64_t M = r_i_star_indicator.empty() ? 0 : r_i_star_indicator[0].size();
  const int64_t p = n > 0 ? NumCovariates(x[0]) : 0;
  vector<int> risk_ends;
  // The && chain stops at the first mismatch, so risk_ends is filled only if everything before it
  // agreed. The loop below also tests sizes_ok first, which keeps it from indexing vectors of the
  // wrong length.
  bool sizes_ok = n > 0 && static_cast<int64_t>(v_exp_beta_x.size()) == n &&
                  static_cast<int64_t>(r_i_star_indicator.size()) == n &&
                  static_cast<int64_t>(x_x_transpose.size()) == n &&
                  TimeDependentColumnsMatch(x, M) && CovariateCountsMatch(is_time_indep, x, p) &&
                  RiskEnds(r_i_star_indicator, M, &risk_ends);
  for (int64_t i = 0; sizes_ok && i < n; ++i) {
    // A subject without time-dependent rows needs only the value at index 0, while any other
    // subject needs one value per distinct time.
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
    // A subject with an empty risk set contributes nowhere, and end - 1 would be -1. For end = 3
    // the terms go into bucket 2, and the backward sums carry them to times 1 and 0.
    if (end == 0 || HasTimeDependentRows(x[i])) continue;
    const double s = v_exp_beta_x[i](0);
    (*S0)[end - 1] += s;
    (*S1)[end - 1] += s * x[i].first;
    (*S2)[end - 1] += s * x_x_transpose[i][0];
  }
  // These sums have to run between the two loops. Had the time-dependent terms been added already,
  // each would be carried to all earlier times as well, although it is valid for its own time
  // only.
  SuffixSums(S0);
  SuffixSums(S1);
  SuffixSums(S2);
  for (int64_t i = 0; i < n; ++i) {
    if (!HasTimeDependentRows(x[i])) continue;
    for (int m = 0; m < risk_ends[i]; ++m) {
      const double s = v_exp_beta_x[i](m);
      (*S0)[m] += s;
      // Adds s times the covariates of subject i at time m to S1[m], taking account of which
      // covariates are constant in time.
      if (!AddConstantTimesXim(m, is_time_indep[i], s, x[i], &(*S1)[m])) return false;
      (*S2)[m] += s * x_x_transpose[i][m];
    }
  }
  return true;
}

// Sums over the distinct times W_m * (r r^T - S2 / S0) with r = S1 / S0, which is minus the
// weighted covariance of the covariates in the risk set. With one covariate, W = 2, S0 = 4, S1 = 2
// and S2 = 3, the ratio is 0.5 and the term is 2 * (0.25 - 0.75) = -1. The negative sign is
// intended: Sigma is the derivative of U, and ComputeNewBeta subtracts accordingly.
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
  // S1[0] is read only once the sizes are known to agree, because S1 could otherwise be empty.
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
    // S0 is a divisor below. A distinct time with nobody at risk has S0 = 0 and is reported here
    // instead of filling Sigma with NaN. By then *Sigma may hold a partial sum.
    if (!engine_helpers::IsFinitePositive(S0[m])) {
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

// Takes one full Newton step, new_beta = old_beta - Sigma^-1 U, where U is the score. With one
// covariate, old_beta = 0.1, Sigma = -4 and U = 2, the result is 0.1 + 0.5 = 0.6. S0, S1 and Sigma
// must all have been computed at old_beta, or the step does not belong to the point it starts
// from. The step is not shortened or checked for size.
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
  // Sigma becomes singular when a covariate does not vary within the risk sets: if a single
  // covariate equals c for everyone, S2 / S0 and the squared ratio are both c * c and each term is
  // 0. No step can be computed then.
  const Eigen::FullPivLU<MatrixXd> lu(Sigma);
  if (!lu.isInvertible()) {
    std::cout << "ERROR: E-M algorithm failed on iteration " << itr
              << " due to singular information matrix.\n";
    return false;
  }
  // U = sum over m of [sum over the risk set of w_im X_im] - W_m S1_m / S0_m. A subject without
  // time-dependent covariates contributes (its weights summed over its risk set) times X_i.
  VectorXd U = VectorXd::Zero(p);
  // Collects the weights of subjects with constant covariates so that each covariate vector is
  // multiplied once at the end rather than once per distinct time.
  vector<double> subject_weight_sums(n, 0.0);
  for (int64_t m = 0; m < M; ++m) {
    if (!engine_helpers::IsFinitePositive(S0[m])) {
      std::cout << "ERROR in ComputeNewBeta: S0 at distinct time " << m + 1
                << " is not a finite positive number: " << S0[m] << endl;
      return false;
    }
    const double* column = weights.col(m).data();
    double weight_sum = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      // Subjects whose risk set ended before time m count neither towards the weight sum nor
      // towards U.
      if (risk_ends[i] <= m) continue;
      const double w = column[i];
      weight_sum += w;
      if (HasTimeDependentRows(x[i])) {
        // The covariates differ from one time to the next here, so the product has to be added
        // time by time. A zero weight skips the call, as it would add nothing.
        if (w != 0.0 && !AddConstantTimesXim(static_cast<int>(m), is_time_indep[i], w, x[i], &U)) {
          return false;
        }
      } else {
        subject_weight_sums[i] += w;
      }
    }
    // Subtracts the weighted covariate mean at time m once for all subjects at risk: a weight sum
    // of 2 with S0 = 4 and S1 = 2 removes 1 from U.
    U -= (weight_sum / S0[m]) * S1[m];
  }
  for (int64_t i = 0; i < n; ++i) {
    // Subjects with time-dependent rows still have the initial sum of 0 and are passed over, so
    // their covariates, already added above, are not counted twice.
    if (subject_weight_sums[i] != 0.0) U += subject_weight_sums[i] * x[i].first;
  }
  *new_beta = old_beta - lu.inverse() * U;
  return true;
}

// Computes S0 alone, directly from beta instead of from precomputed exponentials, since it is
// needed at a beta for which those may not exist yet. It uses the same two passes as
// ComputeSValues: constant subjects through buckets, then the others time by time.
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
    // An end of 0 means that the subject is at risk at no distinct time and has no bucket to go
    // into.
    if (end == 0 || HasTimeDependentRows(x[i])) continue;
    double dot = 0.0;
    // Time index 0 can stand for every time because none of this subject's covariates change.
    if (!ComputeBetaDotXim(0, is_time_indep[i], beta, x[i], &dot)) return false;
    (*S0)[end - 1] += posterior_means(i) * std::exp(dot);
  }
  // Must come before the next loop, whose terms apply to a single time and must not be carried to
  // earlier ones.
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

// Sets lambda at each distinct time to the risk set's weight sum divided by S0: a weight sum of 2
// and S0 = 4 give 0.5. The result belongs to the beta at which S0_new was computed, so the two
// have to be used as a pair.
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
  // The output is resized before the loop, so a rejected S0 further on leaves *lambda with only
  // its earlier entries set.
  lambda->resize(M);
  for (int64_t m = 0; m < M; ++m) {
    if (!engine_helpers::IsFinitePositive(S0_new[m])) {
      std::cout << "ERROR in ComputeNewLambda: S0 at distinct time " << m + 1
                << " is not a finite positive number: " << S0_new[m] << endl;
      return false;
    }
    (*lambda)(m) = weight_sums(m) / S0_new[m];
  }
  return true;
}

// Runs one M-step from the estimate beta to *new_beta and *new_lambda. The exp_beta_x passed in
// must have been computed at this same beta, because S0, S1 and S2 are built from it. A false
// return can come after *new_beta has been written, so both outputs count only on success.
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
  // Covers the sizes that relate the main inputs to one another; the risk-set flags, outer
  // products and exponentials are checked by the methods called below.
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
  // Tested before beta is used again: a NaN would spread through exp() into S0, and the failure
  // would then be reported as a bad S0 at some distinct time instead of a bad beta.
  if (!AllFinite(*new_beta)) {
    std::cout << "ERROR in DoMStep: the new beta of iteration " << itr << " is not finite." << endl;
    return false;
  }
  // Kept apart from S0 above, which belongs to the old beta. Lambda has to be divided by the sum
  // at the new beta, while the weights and posterior means stay those of the last E-step.
  vector<double> S0_new;
  if (!ComputeS0(*new_beta, posterior_means, is_time_indep, x, r_i_star_indicator, &S0_new)) {
    return false;
  }
  if (!ComputeNewLambda(weights, S0_new, r_i_star_indicator, new_lambda)) return false;
  // A positive, finite S0 does not rule out a non-finite lambda, since the weight sums can
  // themselves be inf or NaN.
  if (!AllFinite(*new_lambda)) {
    std::cout << "ERROR in DoMStep: the new lambda of iteration " << itr << " is not finite."
              << endl;
    return false;
  }
  return true;
}

}  // namespace regression
