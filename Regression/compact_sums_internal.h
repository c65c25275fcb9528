#pragma once

// The machinery behind compact_sums.h's subject sums: the layout of the per-time records, the
// plain-pointer view that the E-step's pass holds, prefetching, and the inline definitions of the
// per-subject functions. Included by compact_sums.h; a pass over the subjects that reaches into
// the records includes it by name.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Regression/compact_sums.h"

namespace regression {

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
  // The workspace's count of the subjects added (counted in builds with assertions).
  int64_t* subjects_added = nullptr;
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
  view.subjects_added = &workspace->subjects_added_;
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
#ifndef NDEBUG
  ++*view.subjects_added;
#endif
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
#ifndef NDEBUG
  ++workspace->subjects_added_;
#endif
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

#undef COMPACT_SUMS_INLINE

}  // namespace regression
