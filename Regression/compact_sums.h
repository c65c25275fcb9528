#pragma once

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace regression {

// The sums of one event type's EM iteration in O(n + M) work and memory.
//
// A subject's E-step weights are non-zero only at the distinct times inside its interval
// (L_i, U_i] (none when U_i = +infinity), and there they factor as
//   w_im = f_i lambda_m exp(beta . X_im),
// f_i a per-subject factor of the E-step. With that, the sums over subjects per distinct time of
// the M-step become running sums over interval ends (the weight sums W_m) and suffix sums over
// where each risk set ends (S0, S1 and S2), and no n x M matrix is ever formed. A subject whose
// covariates do not change over time costs O(p^2) per iteration. A time-dependent covariate is a
// step function of the distinct-time index: a subject with one costs O(p^2) per piece (the times
// between two changes of its covariates), entering and leaving the sums where its pieces start and
// end, as a subject without one enters and leaves them at its interval ends.
//
// Index conventions as in the engines: subjects i = 0 .. n - 1, distinct times m = 0 .. M - 1 in
// ascending order, covariates k = 0 .. p - 1 in coefficient order.

// One event type's subjects laid out against its distinct times; built once per fit and then only
// read.
struct CompactEventData {
  int64_t n_ = 0;
  int64_t M_ = 0;
  int64_t p_ = 0;
  // t_1 < ... < t_M.
  std::vector<double> times_;
  // Numbers of distinct times at or below L_i, at or below U_i (M for U_i = +infinity), and at or
  // below R*_i (R*_i = U_i when finite, else L_i): subject i's weights sit at the times
  // lower_count_[i] .. upper_count_[i] - 1, and it belongs to the risk sets of the times
  // 0 .. risk_count_[i] - 1.
  std::vector<int32_t> lower_count_;
  std::vector<int32_t> upper_count_;
  std::vector<int32_t> risk_count_;
  // 1 when U_i = +infinity.
  std::vector<uint8_t> right_censored_;
  // p x n: column i is X_i for a subject without time-dependent covariates (zeros for the others).
  Eigen::MatrixXd x_;
  // Per subject: its slot among the subjects with time-dependent covariates, or -1.
  std::vector<int32_t> time_dep_slot_;
  // Per slot: the subject.
  std::vector<int32_t> time_dep_subject_;
  // The X_im of a subject with time-dependent covariates, a step function of m held as its pieces
  // (the times between two changes): slot s owns pieces piece_begin_[s] .. piece_begin_[s + 1] - 1,
  // in ascending order; piece k holds X (column k of piece_x_) at the distinct times
  // piece_start_[k] .. piece_end_[k] - 1, the first of a slot starting at 0 and the last ending at
  // M; piece_subject_[k] is its subject.
  std::vector<int64_t> piece_begin_;
  std::vector<int32_t> piece_start_;
  std::vector<int32_t> piece_end_;
  std::vector<int32_t> piece_subject_;
  Eigen::MatrixXd piece_x_;
  // The pieces that meet their subject's risk set (times 0 .. risk count - 1), by where that part
  // ends (min(piece end, risk count)) and, for those that start after time 0, by where it starts:
  // key c owns entries key_begin[c] .. key_begin[c + 1] - 1 (c = 0 .. M; M + 2 offsets), in
  // ascending piece order. The backward sweep of the M-step takes a piece in and lets it go there.
  std::vector<int64_t> risk_end_begin_;
  std::vector<int32_t> pieces_by_risk_end_;
  std::vector<int64_t> risk_start_begin_;
  std::vector<int32_t> pieces_by_risk_start_;
  // Subjects without time-dependent covariates in descending order of their risk counts (ties in
  // ascending order). (Their sums are collected per risk end in storage order, which reads memory
  // in sequence.)
  std::vector<int32_t> subjects_by_risk_end_;
};

// exp(beta . X_im) of every subject: one value for a subject without time-dependent covariates, one
// per piece for a subject with them.
struct CompactExpBetaX {
  // Per subject; unused (0.0) for subjects with time-dependent covariates.
  Eigen::VectorXd by_subject_;
  // Per piece (CompactEventData's piece order).
  Eigen::VectorXd time_dep_;
};

// The sums that a subject adds at its interval ends, one record of CompactMStepWorkspace's
// record_size_ doubles per distinct time m = 0 .. M, so that a subject without time-dependent
// covariates touches two records only (record first and record end of its weights, or of its risk
// set when it is right-censored). Offsets into a record:
namespace compact_record {
// Lambda_m = lambda_1 + ... + lambda_m (Lambda_0 = 0).
constexpr int64_t kCumulative = 0;
// The change in the number of subjects whose weights are running (an integer held exactly).
constexpr int64_t kActiveChange = 1;
// Sums of f_i exp(beta . X_i) over the subjects whose weights start and stop at m, each with the
// rounding error of its additions.
constexpr int64_t kEntering = 2;
constexpr int64_t kEnteringLow = 3;
constexpr int64_t kLeaving = 4;
constexpr int64_t kLeavingLow = 5;
// Over the subjects without time-dependent covariates whose risk sets end just before m (risk
// count m): the sums of s_i = v_i exp(beta . X_i), then p values of s_i X_i and p * p of
// s_i X_i X_i^T (column-major).
constexpr int64_t kS0 = 6;
constexpr int64_t kS1 = 7;
inline int64_t Size(const int64_t p) { return kS1 + p + p * p; }
}  // namespace compact_record

// Scratch of the M-step of one event type, sized on first use and reused by every iteration.
// Nothing in it is allocated again while the sizes stay the same.
struct CompactMStepWorkspace {
  // (M + 1) records of record_size_ doubles (compact_record).
  std::vector<double> records_;
  int64_t record_size_ = 0;
  // W_m: the sum of the weights at distinct time m (over its risk set).
  Eigen::VectorXd weight_sums_;
  // exp(new beta . X_im), for the jumps at the new coefficients.
  CompactExpBetaX new_exp_beta_x_;
  // p x p and p-sized sums of the sweeps.
  Eigen::MatrixXd sigma_;
  Eigen::MatrixXd s2_;
  Eigen::MatrixXd s2_time_dep_;
  Eigen::VectorXd s1_;
  Eigen::VectorXd s1_time_dep_;
  // The running S1 and S2 (column-major) of the pieces at risk in the backward sweep, each entry
  // with the rounding error of its additions: pieces enter and leave them.
  Eigen::VectorXd piece_s1_;
  Eigen::VectorXd piece_s1_low_;
  Eigen::VectorXd piece_s2_;
  Eigen::VectorXd piece_s2_low_;
  Eigen::VectorXd u_;
  Eigen::VectorXd ratio_;
  // S0_m at the coefficients of the new jumps.
  Eigen::VectorXd s0_;
  // The Newton step: the factorisation of Sigma, the scratch of its solve, the inverse and
  // Sigma^-1 U.
  Eigen::FullPivLU<Eigen::MatrixXd> lu_;
  Eigen::MatrixXd lu_scratch_;
  Eigen::MatrixXd sigma_inverse_;
  Eigen::VectorXd newton_step_;
};

// Lays out one event type's input (the engines' event-type input: distinct times, interval ends,
// covariate flags and values, a time-dependent matrix with one column per distinct time, which is
// held as its pieces: equal consecutive columns are one piece). Fails with a message when the
// sizes disagree, a bound is NaN, the subjects' covariate counts differ, or a time-dependent matrix
// does not have one column per distinct time.
bool BuildCompactEventData(const std::set<double>& distinct_times,
                           const std::vector<double>& lower_time_bounds,
                           const std::vector<double>& upper_time_bounds,
                           const std::vector<std::vector<bool>>& is_time_indep,
                           const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                           CompactEventData* data);

// exp(beta . X_im) at beta (p entries). Allocates only on the first call for a layout. False (no
// message) on a null output or a beta of the wrong size.
bool ComputeCompactExpBetaX(const CompactEventData& data, const Eigen::VectorXd& beta,
                            CompactExpBetaX* out);

// S at the interval ends: S_L(i) = sum over t_m <= L_i of lambda_m exp(beta . X_im), S_U(i) the
// same at U_i, +infinity for U_i = +infinity. cumulative_lambda is scratch (M + 1 entries). False
// (no message) on null outputs or a lambda of the wrong size.
bool ComputeCompactS(const CompactEventData& data, const Eigen::VectorXd& lambda,
                     const CompactExpBetaX& exp_beta_x, Eigen::VectorXd* cumulative_lambda,
                     Eigen::VectorXd* S_L, Eigen::VectorXd* S_U);

// One M-step from the E-step in factored form: w_im = weight_factor(i) lambda_m exp(beta . X_im)
// inside subject i's interval (right-censored subjects carry no weights; their factor is not
// read), and the posterior means. exp_beta_x must belong to beta. Writes the Newton step
// beta - Sigma^-1 U and the jumps W_m / S0_m(new beta), the numbers that the dense M-step forms
// from the n x M weight matrix (up to rounding). In the steps of the formulas: the weight sums
// W_m, the weighted covariates of the score U, the risk-end sums, the backward sweep that forms
// the information matrix Sigma and the rest of U, the Newton step, and the jumps at the new beta.
// Fails with a message: an S0_m that is not a finite positive number, a singular information
// matrix (naming iteration itr, in the dense M-step's words), or new estimates that are not
// finite.
bool CompactMStep(const int itr, const CompactEventData& data, const Eigen::VectorXd& beta,
                  const Eigen::VectorXd& lambda, const CompactExpBetaX& exp_beta_x,
                  const Eigen::VectorXd& posterior_means, const Eigen::VectorXd& weight_factor,
                  CompactMStepWorkspace* workspace, Eigen::VectorXd* new_beta,
                  Eigen::VectorXd* new_lambda);

// The jumps at fixed coefficients, W_m / S0_m(beta) (a profile-likelihood iteration), from the
// same factored weights; exp_beta_x belongs to the fixed beta. Fails like CompactMStep.
bool CompactNewLambda(const CompactEventData& data, const Eigen::VectorXd& lambda,
                      const CompactExpBetaX& exp_beta_x, const Eigen::VectorXd& posterior_means,
                      const Eigen::VectorXd& weight_factor, CompactMStepWorkspace* workspace,
                      Eigen::VectorXd* new_lambda);

// The M-step's sums over subjects, collected one subject at a time by a pass that produces the
// subject's E-step terms, so that no further pass over the subjects is needed. Subjects added in
// subject order give every sum the double that CompactMStep and CompactNewLambda form.
//
// StartCompactSubjectSums readies the workspace for the subjects of an iteration at lambda: the
// records with the cumulative jumps and zero sums, and the weight sums; with `score` the subjects
// also add the weighted covariates of the score and the risk-end sums (what CompactMStepFromSums
// needs beyond CompactNewLambdaFromSums). AddCompactSubjectSums then takes subject i with
// posterior mean v and weight factor f (its weights f lambda_m exp(beta . X_im) inside its
// interval; not read for a subject without weights).
void StartCompactSubjectSums(const CompactEventData& data, const Eigen::VectorXd& lambda,
                             const bool score, CompactMStepWorkspace* workspace);
inline void AddCompactSubjectSums(const CompactEventData& data, const CompactExpBetaX& exp_beta_x,
                                  const bool score, const int64_t i, const double v, const double f,
                                  CompactMStepWorkspace* workspace);
// S at the interval ends of subject i, as CompactSubjectS gives them, with the cumulative jumps
// read from the records that StartCompactSubjectSums wrote: the records the subject's sums go to.
inline void CompactSubjectSFromRecords(const CompactEventData& data,
                                       const CompactExpBetaX& exp_beta_x,
                                       const CompactMStepWorkspace& workspace, const int64_t i,
                                       double* S_L, double* S_U);

// S at the interval ends of a subject without time-dependent covariates, exp(beta . X_i) = e,
// whose weights run over the records first .. end - 1: `cumulative` points at the first record's
// cumulative jump.
inline void OneExpSubjectS(const double e, const double* cumulative, const int64_t record_size,
                           const int32_t first, const int32_t end, const bool right_censored,
                           double* S_L, double* S_U);

// What the sums of a subject without time-dependent covariates read and write, as plain pointers
// taken once per pass: a pass that holds them needs not fetch them again from their containers
// after each store into the records (which, for all the compiler knows, could have changed them).
// Valid while the layout and the workspace's records (StartCompactSubjectSums) are unchanged; u is
// read only by a pass with the score.
struct CompactSubjectSumsView {
  const int32_t* lower_count = nullptr;
  const int32_t* upper_count = nullptr;
  const uint8_t* right_censored = nullptr;
  const double* exp_beta_x = nullptr;
  // Column i holds X_i (p values).
  const double* x = nullptr;
  int64_t p = 0;
  double* records = nullptr;
  int64_t record_size = 0;
  double* u = nullptr;
};
inline CompactSubjectSumsView ViewCompactSubjectSums(const CompactEventData& data,
                                                     const CompactExpBetaX& exp_beta_x,
                                                     CompactMStepWorkspace* workspace);
// AddCompactSubjectSums for a subject i without time-dependent covariates.
inline void AddOneExpSubjectSums(const CompactSubjectSumsView& view, const bool score,
                                 const int64_t i, const double v, const double f);
// Asks for the records that subject i's S and sums read and write to be brought into cache: a
// pass over the subjects that calls it some subjects ahead waits less on their scattered records.
inline void PrefetchSubjectRecords(const CompactSubjectSumsView& view, const int64_t i);
// CompactMStep and CompactNewLambda after every subject has been added (with `score` for the
// former); the same checks of their input, results and failures.
bool CompactMStepFromSums(const int itr, const CompactEventData& data, const Eigen::VectorXd& beta,
                          const Eigen::VectorXd& lambda, const CompactExpBetaX& exp_beta_x,
                          const Eigen::VectorXd& posterior_means, CompactMStepWorkspace* workspace,
                          Eigen::VectorXd* new_beta, Eigen::VectorXd* new_lambda);
bool CompactNewLambdaFromSums(const CompactEventData& data, const Eigen::VectorXd& lambda,
                              const CompactExpBetaX& exp_beta_x,
                              const Eigen::VectorXd& posterior_means,
                              CompactMStepWorkspace* workspace, Eigen::VectorXd* new_lambda);

// Lambda_0 = 0 and Lambda_m = lambda_1 + ... + lambda_m (M + 1 entries): S at an interval end of
// a subject without time-dependent covariates is exp(beta . X_i) times one of them.
void CompactCumulativeJumps(const Eigen::VectorXd& lambda, Eigen::VectorXd* cumulative);

// S at the interval ends of subject i (as ComputeCompactS gives them), with cumulative the
// cumulative jumps (M + 1 entries, the first 0).
inline void CompactSubjectS(const CompactEventData& data, const Eigen::VectorXd& cumulative,
                            const CompactExpBetaX& exp_beta_x, const int64_t i, double* S_L,
                            double* S_U);

// The dense n x M weight matrix of the factored form, for checking the compact sums against the
// dense step functions on small data. Never used by a fit.
void ExpandCompactWeights(const CompactEventData& data, const Eigen::VectorXd& lambda,
                          const CompactExpBetaX& exp_beta_x, const Eigen::VectorXd& weight_factor,
                          Eigen::MatrixXd* weights);

// -------------------------------------------------------------------------------------------------
// Inline definitions.

namespace compact_sums_internal {

// sum + compensation: value added with the rounding error of the addition kept in the
// compensation (Neumaier's form), so that the pair holds about twice the digits of a double.
inline void AddCompensated(const double value, double* sum, double* compensation) {
  const double t = *sum + value;
  if (std::fabs(*sum) >= std::fabs(value)) {
    *compensation += (*sum - t) + value;
  } else {
    *compensation += (value - t) + *sum;
  }
  *sum = t;
}

// Adds s X X^T to the p x p column-major sum, from the p values of X; s (X_r X_c), rounded as the
// dense steps round s times their outer products.
inline void AddOuterProduct(const double s, const double* x, const int64_t p, double* sum) {
  for (int64_t c = 0; c < p; ++c) {
    double* column = sum + c * p;
    for (int64_t r = 0; r < p; ++r) column[r] += s * (x[r] * x[c]);
  }
}

// S of subject i with time-dependent covariates, in slot: over each piece below an interval end,
// its exp(beta . X) times the sum of the jumps it covers, a difference of the cumulative jumps
// (cumulative[c * stride] = Lambda_c).
inline void TimeDependentS(const CompactEventData& data, const double* cumulative,
                           const int64_t stride, const CompactExpBetaX& exp_beta_x, const int64_t i,
                           const int32_t slot, double* S_L, double* S_U) {
  const int32_t lower = data.lower_count_[i];
  const bool right_censored = data.right_censored_[i] != 0;
  const int32_t upper = right_censored ? lower : data.upper_count_[i];
  double s_l = 0.0;
  double s_u = 0.0;
  for (int64_t k = data.piece_begin_[slot]; k < data.piece_begin_[slot + 1]; ++k) {
    const int32_t start = data.piece_start_[k];
    if (start >= upper) break;
    const int32_t end = data.piece_end_[k];
    const double e = exp_beta_x.time_dep_(k);
    const double base = cumulative[start * stride];
    if (start < lower) s_l += e * (cumulative[std::min(end, lower) * stride] - base);
    s_u += e * (cumulative[std::min(end, upper) * stride] - base);
  }
  *S_L = s_l;
  *S_U = right_censored ? std::numeric_limits<double>::infinity() : s_u;
}

}  // namespace compact_sums_internal

// The per-subject functions below run once per subject and iteration inside the E-step's pass;
// GCC leaves them out of line otherwise.
#if defined(__GNUC__)
#define COMPACT_SUMS_INLINE __attribute__((always_inline)) inline
#else
#define COMPACT_SUMS_INLINE inline
#endif

COMPACT_SUMS_INLINE void CompactSubjectS(const CompactEventData& data,
                                         const Eigen::VectorXd& cumulative,
                                         const CompactExpBetaX& exp_beta_x, const int64_t i,
                                         double* S_L, double* S_U) {
  const int32_t slot = data.time_dep_slot_[i];
  if (slot >= 0) {
    compact_sums_internal::TimeDependentS(data, cumulative.data(), 1, exp_beta_x, i, slot, S_L,
                                          S_U);
    return;
  }
  const double e = exp_beta_x.by_subject_(i);
  *S_L = e * cumulative(data.lower_count_[i]);
  *S_U = data.right_censored_[i] ? std::numeric_limits<double>::infinity()
                                 : e * cumulative(data.upper_count_[i]);
}

COMPACT_SUMS_INLINE void OneExpSubjectS(const double e, const double* cumulative,
                                        const int64_t record_size, const int32_t first,
                                        const int32_t end, const bool right_censored, double* S_L,
                                        double* S_U) {
  *S_L = e * cumulative[first * record_size];
  *S_U =
      right_censored ? std::numeric_limits<double>::infinity() : e * cumulative[end * record_size];
}

COMPACT_SUMS_INLINE void CompactSubjectSFromRecords(const CompactEventData& data,
                                                    const CompactExpBetaX& exp_beta_x,
                                                    const CompactMStepWorkspace& workspace,
                                                    const int64_t i, double* S_L, double* S_U) {
  const int32_t slot = data.time_dep_slot_[i];
  const double* records = workspace.records_.data() + compact_record::kCumulative;
  const int64_t size = workspace.record_size_;
  if (slot >= 0) {
    compact_sums_internal::TimeDependentS(data, records, size, exp_beta_x, i, slot, S_L, S_U);
    return;
  }
  OneExpSubjectS(exp_beta_x.by_subject_(i), records, size, data.lower_count_[i],
                 data.upper_count_[i], data.right_censored_[i] != 0, S_L, S_U);
}

inline CompactSubjectSumsView ViewCompactSubjectSums(const CompactEventData& data,
                                                     const CompactExpBetaX& exp_beta_x,
                                                     CompactMStepWorkspace* workspace) {
  CompactSubjectSumsView view;
  view.lower_count = data.lower_count_.data();
  view.upper_count = data.upper_count_.data();
  view.right_censored = data.right_censored_.data();
  view.exp_beta_x = exp_beta_x.by_subject_.data();
  view.x = data.x_.data();
  view.p = data.p_;
  view.records = workspace->records_.data();
  view.record_size = workspace->record_size_;
  view.u = workspace->u_.data();
  return view;
}

COMPACT_SUMS_INLINE void PrefetchSubjectRecords(const CompactSubjectSumsView& view,
                                                const int64_t i) {
#if defined(__GNUC__)
  const int64_t size = view.record_size;
  const double* first = view.records + view.lower_count[i] * size;
  const double* end = view.records + view.upper_count[i] * size;
  // Each record is read and written; its last double may lie one cache line on.
  __builtin_prefetch(first, 1);
  __builtin_prefetch(first + size - 1, 1);
  __builtin_prefetch(end, 1);
  __builtin_prefetch(end + size - 1, 1);
#else
  (void)view;
  (void)i;
#endif
}

COMPACT_SUMS_INLINE void AddOneExpSubjectSums(const CompactSubjectSumsView& view, const bool score,
                                              const int64_t i, const double v, const double f) {
  using compact_sums_internal::AddCompensated;
  namespace record = compact_record;
  const int64_t p = view.p;
  const int32_t first = view.lower_count[i];
  const int32_t end = view.upper_count[i];
  const bool right_censored = view.right_censored[i] != 0;
  const double e = view.exp_beta_x[i];
  const double* x_i = view.x + i * p;
  double* first_record = view.records + first * view.record_size;
  double* end_record = view.records + end * view.record_size;
  if (!right_censored && first < end) {
    // The weight sums: a subject with one exp(beta . X) enters where its weights start and leaves
    // where they stop, each end a compensated pair.
    const double value = f * e;
    AddCompensated(value, &first_record[record::kEntering], &first_record[record::kEnteringLow]);
    AddCompensated(value, &end_record[record::kLeaving], &end_record[record::kLeavingLow]);
    first_record[record::kActiveChange] += 1.0;
    end_record[record::kActiveChange] -= 1.0;
    // The weighted covariates of the score; the same X_i at every time of the interval makes its
    // weights one sum over the cumulative jumps.
    if (score) {
      const double subject_weight =
          f * e * (end_record[record::kCumulative] - first_record[record::kCumulative]);
      for (int64_t k = 0; k < p; ++k) view.u[k] += subject_weight * x_i[k];
    }
  }
  // The risk-end sums: s_i = v_i exp(beta . X_i), s_i X_i and s_i X_i X_i^T go to every risk set
  // the subject belongs to, so they are collected where its risk sets end: at the record of its
  // risk count, which is one of its two (first when right-censored, else end). Record 0 holds
  // those of the subjects in no risk set, which nothing reads.
  if (!score) return;
  double* risk_record = right_censored ? first_record : end_record;
  const double s = v * e;
  risk_record[record::kS0] += s;
  double* s1_end = risk_record + record::kS1;
  for (int64_t k = 0; k < p; ++k) s1_end[k] += s * x_i[k];
  compact_sums_internal::AddOuterProduct(s, x_i, p, s1_end + p);
}

COMPACT_SUMS_INLINE void AddCompactSubjectSums(const CompactEventData& data,
                                               const CompactExpBetaX& exp_beta_x, const bool score,
                                               const int64_t i, const double v, const double f,
                                               CompactMStepWorkspace* workspace) {
  const int32_t slot = data.time_dep_slot_[i];
  if (slot < 0) {
    AddOneExpSubjectSums(ViewCompactSubjectSums(data, exp_beta_x, workspace), score, i, v, f);
    return;
  }
  // Time-dependent covariates: each piece inside the interval enters and leaves the weight sums as
  // a subject with one exp(beta . X) does; the risk sets are swept from the pieces by the M-step.
  using compact_sums_internal::AddCompensated;
  namespace record = compact_record;
  const int32_t first = data.lower_count_[i];
  const int32_t end = data.upper_count_[i];
  if (data.right_censored_[i] != 0 || first >= end) return;
  const int64_t p = data.p_;
  const int64_t size = workspace->record_size_;
  double* records = workspace->records_.data();
  double* U = workspace->u_.data();
  for (int64_t k = data.piece_begin_[slot]; k < data.piece_begin_[slot + 1]; ++k) {
    const int32_t start = data.piece_start_[k];
    if (start >= end) break;
    const int32_t piece_first = std::max(start, first);
    const int32_t piece_end = std::min(data.piece_end_[k], end);
    if (piece_first >= piece_end) continue;
    double* first_record = records + piece_first * size;
    double* end_record = records + piece_end * size;
    const double value = f * exp_beta_x.time_dep_(k);
    AddCompensated(value, &first_record[record::kEntering], &first_record[record::kEnteringLow]);
    AddCompensated(value, &end_record[record::kLeaving], &end_record[record::kLeavingLow]);
    first_record[record::kActiveChange] += 1.0;
    end_record[record::kActiveChange] -= 1.0;
    if (score) {
      const double weight =
          value * (end_record[record::kCumulative] - first_record[record::kCumulative]);
      const double* x_k = data.piece_x_.col(k).data();
      for (int64_t c = 0; c < p; ++c) U[c] += weight * x_k[c];
    }
  }
}

// Calls visit(m, exp(beta . X_im)) for each distinct time m of subject i's weights (L_i < t_m <=
// U_i < infinity), in ascending order, until visit returns false; false then.
template <typename Visit>
inline bool ForEachWeightExp(const CompactEventData& data, const CompactExpBetaX& exp_beta_x,
                             const int64_t i, Visit visit) {
  if (data.right_censored_[i] != 0) return true;
  const int32_t first = data.lower_count_[i];
  const int32_t end = data.upper_count_[i];
  const int32_t slot = data.time_dep_slot_[i];
  if (slot < 0) {
    for (int32_t m = first; m < end; ++m) {
      if (!visit(m, exp_beta_x.by_subject_(i))) return false;
    }
    return true;
  }
  for (int64_t k = data.piece_begin_[slot]; k < data.piece_begin_[slot + 1]; ++k) {
    const int32_t piece_end = std::min(data.piece_end_[k], end);
    for (int32_t m = std::max(data.piece_start_[k], first); m < piece_end; ++m) {
      if (!visit(m, exp_beta_x.time_dep_(k))) return false;
    }
  }
  return true;
}

// The largest exp(beta . X_im) of subject i over the distinct times of its weights (0 when it has
// none; NaN when one is).
inline double LargestWeightExp(const CompactEventData& data, const CompactExpBetaX& exp_beta_x,
                               const int64_t i) {
  const int32_t slot = data.time_dep_slot_[i];
  if (slot < 0) return exp_beta_x.by_subject_(i);
  const int32_t first = data.lower_count_[i];
  const int32_t end = data.right_censored_[i] != 0 ? first : data.upper_count_[i];
  double largest = 0.0;
  for (int64_t k = data.piece_begin_[slot]; k < data.piece_begin_[slot + 1]; ++k) {
    if (data.piece_start_[k] >= end) break;
    if (data.piece_end_[k] <= first) continue;
    const double e = exp_beta_x.time_dep_(k);
    // A NaN is the largest: no bound holds then.
    if (std::isnan(e)) return e;
    largest = std::max(largest, e);
  }
  return largest;
}

#undef COMPACT_SUMS_INLINE

}  // namespace regression
