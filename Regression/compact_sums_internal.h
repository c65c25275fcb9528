#pragma once

// The machinery behind compact_sums.h's subject sums: the layout of the per-time records, the
// plain-pointer view that the E-step's pass holds, prefetching, and the inline per-subject
// functions, with which a pass over the subjects adds each subject where it forms its E-step
// terms. Included only by the files that form the sums: compact_sums.cc, compact_segment_sums.cc
// and the E-step's pass (mple_for_interval_censored_data_compact.cc).

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "MathUtils/exp_array.h"
#include "Regression/compact_sums.h"

namespace regression {

// The sums that a subject adds at its interval ends, one record of the scratch's record_size_
// doubles per distinct time m = 0 .. M, so that a subject without time-dependent covariates
// touches two records only (record first and record end of its weights, or of its risk set when
// it is right-censored). Offsets into a record:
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
// count m): the sums of s_i = v_i exp(beta . X_i), then p values of s_i X_i and the
// p (p + 1) / 2 of the lower triangle of s_i X_i X_i^T, column by column (the matrix is
// symmetric; its entry (r, c) above the diagonal is the double of (c, r)).
constexpr int64_t kS0 = 6;
constexpr int64_t kS1 = 7;
// The doubles of a cache line: a record fills whole lines, so that a subject's record is read
// from as few lines as it can be.
constexpr int64_t kLine = 8;
inline int64_t Size(const int64_t p) {
  return (kS1 + p + p * (p + 1) / 2 + kLine - 1) / kLine * kLine;
}
}  // namespace compact_record

// The risk-set sums of the segment pieces (the scratch's segment_points_), one array of M per
// sum, so that a piece adds to consecutive doubles: S0, then the p of S1 and the p * p of S2
// (column-major, the lower triangle only: S2 is symmetric); S0 alone without the score.
namespace compact_point {
constexpr int64_t kS0 = 0;
constexpr int64_t kS1 = 1;
inline int64_t Size(const int64_t p) { return kS1 + p + p * p; }
}  // namespace compact_point

namespace compact_sums_internal {

// The door through which the files that form the sums reach CompactMStepWorkspace's scratch and
// its count of the subjects added.
struct WorkspaceAccess {
  using Scratch = CompactMStepWorkspace::Scratch;
  static Scratch* ScratchOf(CompactMStepWorkspace* workspace) { return &workspace->scratch_; }
  static int64_t* SubjectsAdded(CompactMStepWorkspace* workspace) {
    return &workspace->subjects_added_;
  }
};
// The scratch of the sums and of the steps from them.
using MStepScratch = WorkspaceAccess::Scratch;

}  // namespace compact_sums_internal

// What a pass over the subjects reads and writes for their S and sums, as plain pointers taken
// once per pass: the layout's view (CompactEventData::View), the exps, and the records and scratch
// of the sums. A pass that holds them needs not fetch them again from their containers after each
// store into the records (which, for all the compiler knows, could have changed them). Valid while
// the layout, the exps and the workspace's records (CompactMStepWorkspace::Start) are unchanged;
// u is read only by a pass with the score. Without a workspace the records and scratch are null.
struct CompactSubjectSumsView : CompactEventData::View {
  // exp(beta . X) per subject and per step piece (CompactExpBetaX), and beta, from which the
  // segments' exps are formed.
  const double* exp_beta_x = nullptr;
  const double* piece_exp = nullptr;
  const double* beta = nullptr;
  double* records = nullptr;
  int64_t record_size = 0;
  double* u = nullptr;
  // The scratch's piece_s_.
  double* piece_s = nullptr;
  // The workspace's count of the subjects added (counted in builds with assertions).
  int64_t* subjects_added = nullptr;
  // The layout and the scratch themselves, for the segment kernels.
  const CompactEventData* data = nullptr;
  compact_sums_internal::MStepScratch* scratch = nullptr;
};
// The view of a layout, its exps and, when not null, a workspace.
inline CompactSubjectSumsView ViewCompactSubjectSums(const CompactEventData& data,
                                                     const CompactExpBetaX& exp_beta_x,
                                                     CompactMStepWorkspace* workspace);

// CompactMStepWorkspace::AddSubject in the caller's pass: subject i with posterior mean v and
// weight factor f, `score` as the last Start had it.
inline void AddCompactSubjectSums(const CompactSubjectSumsView& view, const bool score,
                                  const int64_t i, const double v, const double f);
// S at the interval ends of subject i, as CompactSubjectS gives them, with the cumulative jumps
// read from the records that CompactMStepWorkspace::Start wrote: the records the subject's sums go
// to. The exps of the subject's segment pieces are left for LastSegmentExps.
inline void CompactSubjectSFromRecords(const CompactSubjectSumsView& view, const int64_t i,
                                       double* S_L, double* S_U);
// AddCompactSubjectSums for subject i right after CompactSubjectSFromRecords of the same subject:
// the exps of its segment pieces are read from what that left rather than formed again.
inline void AddCompactSubjectSumsAfterS(const CompactSubjectSumsView& view, const bool score,
                                        const int64_t i, const double v, const double f);
// AddCompactSubjectSumsAfterS for subject i, in slot, of a layout with segments.
inline void AddSegmentLayoutSubjectSumsAfterS(const CompactSubjectSumsView& view, const bool score,
                                              const int64_t i, const int32_t slot, const double v,
                                              const double f);
// The exps of the segment pieces of the subject whose S CompactSubjectSFromRecords formed last,
// at their distinct times m (entry m; the other entries are not meaningful).
inline const double* LastSegmentExps(CompactMStepWorkspace* workspace);

// S at the interval ends of subject i (as ComputeCompactS gives them), with cumulative the
// cumulative jumps (M + 1 entries, the first 0); the view's workspace is not read. In a layout
// with segments, segment_scratch holds their kernels' room (sized as the M-step's) and the
// cumulative jumps in its cumulative_; it is not read otherwise.
inline void CompactSubjectS(const CompactSubjectSumsView& view, const double* cumulative,
                            compact_sums_internal::MStepScratch* segment_scratch, const int64_t i,
                            double* S_L, double* S_U);

// Calls visit(m, exp(beta . X_im)) for each distinct time m of subject i's weights (L_i < t_m <=
// U_i < infinity), in ascending order, until visit returns false; false then.
template <typename Visit>
inline bool ForEachWeightExp(const CompactEventData& data, const CompactExpBetaX& exp_beta_x,
                             const int64_t i, Visit visit);

// The largest exp(beta . X_im) of subject i over the distinct times of its weights (0 when it has
// none; NaN when one is). segment_exps, when not null, holds the subject's exps at the times of
// its segment pieces (as its S formed them), which are then not formed again.
inline double LargestWeightExp(const CompactEventData& data, const CompactExpBetaX& exp_beta_x,
                               const int64_t i, const double* segment_exps);

// S at the interval ends of a subject without time-dependent covariates, exp(beta . X_i) = e,
// whose weights run over the records first .. end - 1: `cumulative` points at the first record's
// cumulative jump.
inline void OneExpSubjectS(const double e, const double* cumulative, const int64_t record_size,
                           const int32_t first, const int32_t end, const bool right_censored,
                           double* S_L, double* S_U);

// AddCompactSubjectSums for a subject i without time-dependent covariates.
inline void AddOneExpSubjectSums(const CompactSubjectSumsView& view, const bool score,
                                 const int64_t i, const double v, const double f);
// S at the interval ends of subject i with time-dependent covariates, in slot, in a layout whose
// pieces are all steps (no segments), as CompactSubjectS gives them, and the largest
// exp(beta . X) of its weights as LargestWeightExp gives it (NaN when one is), from one walk over
// its pieces.
inline void StepPiecesSubjectS(const CompactSubjectSumsView& view, const int64_t i,
                               const int32_t slot, double* S_L, double* S_U, double* largest_exp);
// AddCompactSubjectSums for subject i with time-dependent covariates, in slot, in a layout whose
// pieces are all steps.
inline void AddStepPiecesSubjectSums(const CompactSubjectSumsView& view, const bool score,
                                     const int64_t i, const int32_t slot, const double v,
                                     const double f);
// Asks for the records that subject i's S and sums read and write to be brought into cache: a
// pass over the subjects that calls it some subjects ahead waits less on their scattered records.
inline void PrefetchSubjectRecords(const CompactSubjectSumsView& view, const int64_t i);

// -------------------------------------------------------------------------------------------------
// Inline definitions.

namespace compact_sums_internal {

// sum + compensation: value added with the rounding error of the addition kept in the
// compensation, so that the pair holds about twice the digits of a double.
inline void AddCompensated(const double value, double* sum, double* compensation) {
  // The exact rounding error of sum + value without a branch (Knuth's two-sum): the same error
  // Neumaier's comparison of magnitudes finds, in a form that loops over many pairs vectorize.
  const double a = *sum;
  const double t = a + value;
  const double value_part = t - a;
  const double sum_part = t - value_part;
  *compensation += (a - sum_part) + (value - value_part);
  *sum = t;
}

// A running sum that keeps what cancellation would lose: weights enter and leave the sum of the
// current distinct time, and what stays may be far smaller than what passed.
class CompensatedSum {
 public:
  void Add(const double value) { AddCompensated(value, &sum_, &compensation_); }
  double Value() const { return sum_ + compensation_; }

 private:
  double sum_ = 0.0;
  double compensation_ = 0.0;
};

// Unrolls the loops over the covariates where their number is known when compiled (GCC at -O2
// leaves them as loops; clang unrolls them unasked, and warns where asked of a loop it cannot).
#if defined(__GNUC__) && !defined(__clang__)
#define COMPACT_SUMS_UNROLL _Pragma("GCC unroll 8")
#else
#define COMPACT_SUMS_UNROLL
#endif

// The weight `value` = f exp(beta . X) of a subject or piece whose weights run over the records
// first_record .. end_record - 1: it enters at the first and leaves at the end, each a
// compensated pair; with the score, its weights (value times the jumps between) times the p values
// of X go to U. kP is p when it is known when compiled, else 0 and p is runtime_p.
template <int kP>
inline void AddWeightSpan(const double value, const bool score, const double* x,
                          const int64_t runtime_p, double* first_record, double* end_record,
                          double* u) {
  namespace record = compact_record;
  const int64_t p = kP > 0 ? kP : runtime_p;
  AddCompensated(value, &first_record[record::kEntering], &first_record[record::kEnteringLow]);
  AddCompensated(value, &end_record[record::kLeaving], &end_record[record::kLeavingLow]);
  first_record[record::kActiveChange] += 1.0;
  end_record[record::kActiveChange] -= 1.0;
  if (!score) return;
  const double weight =
      value * (end_record[record::kCumulative] - first_record[record::kCumulative]);
  if constexpr (kP > 0) {
    COMPACT_SUMS_UNROLL
    for (int64_t c = 0; c < kP; ++c) u[c] += weight * x[c];
  } else {
    // Unrolled, a loop of a count known only when run costs more than it saves.
    for (int64_t c = 0; c < p; ++c) u[c] += weight * x[c];
  }
}

// The sum of term(m) over m in [begin, end) as four interleaved partial sums, ((s0 + s1) + (s2 +
// s3)): the order every sum over a segment's distinct times takes, whichever road forms its terms,
// and one that does not wait on each addition before the next.
template <typename Term>
#if defined(__GNUC__)
__attribute__((flatten))
#endif
inline double
InterleavedSum(const int32_t begin, const int32_t end, Term term) {
  double sums[4] = {0.0, 0.0, 0.0, 0.0};
  int32_t m = begin;
  for (; m + 4 <= end; m += 4) {
    sums[0] += term(m);
    sums[1] += term(m + 1);
    sums[2] += term(m + 2);
    sums[3] += term(m + 3);
  }
  for (int j = 0; m < end; ++m, ++j) sums[j] += term(m);
  return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// Whether piece k is a segment (CompactEventData::segment_begin_), in the layout or its view.
template <typename Layout>
inline bool IsSegment(const Layout& layout, const int64_t k) {
  return !layout.segment_begin_.empty() && layout.segment_begin_[k] < layout.segment_begin_[k + 1];
}

// Calls entry(c, s, j) for the risk-set shares of subject slot's step pieces, with s the v_i
// exp(beta . X) of each piece (piece_s) and j the piece: a subject at risk at the distinct times
// 0 .. R - 1 (R its risk count) holds at each of them the piece that covers it, so its shares are
// the last such piece's, entered where its risk set ends (c = R, with sign +1), and at each later
// piece's start c the earlier piece's minus that piece's (sign -1 for the later one): summed from
// the end, each time gets exactly the piece that covers it. A segment counts as a share of 0 (its
// sums go to its distinct times one by one).
template <typename Entry>
inline void ForEachPieceRiskEntry(const CompactEventData& data, const int32_t slot, Entry entry) {
  const int32_t subject = data.time_dep_subject_[slot];
  const int32_t risk_count = data.risk_count_[subject];
  int64_t last = data.piece_begin_[slot];
  if (last == data.piece_begin_[slot + 1] || risk_count == 0) return;
  while (last + 1 < data.piece_begin_[slot + 1] && data.piece_start_[last + 1] < risk_count) {
    ++last;
  }
  if (!IsSegment(data, last)) entry(risk_count, 1.0, last);
  for (int64_t k = last; k > data.piece_begin_[slot]; --k) {
    const int32_t start = data.piece_start_[k];
    if (!IsSegment(data, k)) entry(start, -1.0, k);
    if (!IsSegment(data, k - 1)) entry(start, 1.0, k - 1);
  }
}

// Adds the risk-set sums s (1, X, X X^T) to the record at `at`, from the p values of X: S2's lower
// triangle packed column by column (compact_record), each entry s (X_r X_c), rounded as the dense
// steps round s times their outer products. Loops of p known only when run, not unrolled.
inline void AddRiskEnd(const double s, const double* x, const int64_t p, double* at) {
  at[compact_record::kS0] += s;
  double* s1 = at + compact_record::kS1;
  for (int64_t r = 0; r < p; ++r) s1[r] += s * x[r];
  double* s2 = s1 + p;
  for (int64_t c = 0; c < p; ++c) {
    for (int64_t r = c; r < p; ++r) *s2++ += s * (x[r] * x[c]);
  }
}

// beta . X at distinct time m of segment piece k, summed in coefficient order as the exps of the
// steps are.
inline double SegmentDot(const CompactEventData& data, const double* beta, const int64_t k,
                         const int64_t m) {
  const int64_t p = data.p_;
  const double* base = data.piece_x_.data() + k * p;
  const CompactSegmentTerm* term = data.segment_terms_.data() + data.segment_begin_[k];
  const CompactSegmentTerm* end = data.segment_terms_.data() + data.segment_begin_[k + 1];
  const double t = data.times_[m];
  double dot = 0.0;
  for (int64_t c = 0; c < p; ++c) {
    double x = base[c];
    if (term != end && term->covariate_ == c) {
      x = term->ValueAt(t);
      ++term;
    }
    dot += beta[c] * x;
  }
  return dot;
}

// exp(beta . X) at distinct time m of segment piece k.
inline double SegmentExp(const CompactEventData& data, const double* beta, const int64_t k,
                         const int64_t m) {
  return math_utils::ExpOfOne(SegmentDot(data, beta, k, m));
}

// The values of segment piece k's terms at the distinct times [start, stop): term j's at
// values[j * M + m]. One array per term, so that the divisions of consecutive times go together.
void SegmentTermValues(const CompactEventData& data, const int64_t k, const int32_t start,
                       const int32_t stop, double* values);

// exp(beta . X) at the distinct times [start, stop) of segment piece k into exps[m], from its
// terms' values there (SegmentTermValues). The dot is summed in coefficient order, one covariate at
// a time for all the times, so that each time's sum is the one SegmentDot forms.
void SegmentExps(const CompactEventData& data, const double* beta, const int64_t k,
                 const int32_t start, const int32_t stop, const double* values, double* exps);

// Segment piece k's share of S0 at the distinct times [start, stop): v exp(beta . X) added to
// s0[m], the terms' values and the exps formed in values and exps (laid out as SegmentTermValues
// and SegmentExps lay them out).
void AddSegmentPieceS0(const CompactEventData& data, const double* beta, const int64_t k,
                       const int32_t start, const int32_t stop, const double v, double* values,
                       double* exps, double* s0);

// A step piece's share of S: its exp(beta . X) e times the jumps it covers below each interval
// end (lower, upper), each a difference of the cumulative jumps, cumulative(c) = Lambda_c.
template <typename Cumulative>
inline void AddStepPieceS(const double e, const int32_t start, const int32_t end,
                          const int32_t lower, const int32_t upper, Cumulative cumulative,
                          double* s_l, double* s_u) {
  const double base = cumulative(start);
  if (start < lower) *s_l += e * (cumulative(std::min(end, lower)) - base);
  *s_u += e * (cumulative(std::min(end, upper)) - base);
}

// The segment piece k's share of subject i's sums at the distinct times [start, stop) (stop at most
// the subject's risk count, the exps and the terms' values there in the scratch, as
// PiecesSubjectS leaves them): inside the weights' span [first, weights_end) the weight f e goes
// to the weight sums at each time and, with the score, f e jump_m X to the score; at every time
// the risk-set sums v e (1, X, X X^T) (v e alone without the score) go to the segment points.
void AddSegmentSums(const CompactEventData& data, const int64_t k, const int32_t start,
                    const int32_t stop, const int32_t first, const int32_t weights_end,
                    const bool score, const double v, const double f, MStepScratch* scratch);

}  // namespace compact_sums_internal

// The per-subject functions below run once per subject and iteration inside the E-step's pass;
// GCC leaves them out of line otherwise.
#if defined(__GNUC__)
#define COMPACT_SUMS_INLINE __attribute__((always_inline)) inline
#define COMPACT_SUMS_OUT_OF_LINE __attribute__((noinline)) inline
#else
#define COMPACT_SUMS_INLINE inline
#define COMPACT_SUMS_OUT_OF_LINE inline
#endif

namespace compact_sums_internal {

// S of subject i with time-dependent covariates, in slot: over each step piece below an interval
// end, its exp(beta . X) times the sum of the jumps it covers, a difference of the cumulative
// jumps (Lambda_c at cumulative[c * stride]); over each distinct time of a segment piece below an
// interval end, the exp there times its jump (taken as that difference). kSegments: whether the
// layout may hold segments (else the test for them is left out); scratch, read only where a
// segment is met, is the segment kernels' room, with the jumps side by side in its cumulative_: the
// segments' exps stay in its segment_exps_ and their terms' values in its segment_values_
// (SegmentTermValues), for the subject's sums. With largest_exp (not null only in a layout of
// steps), the largest exp(beta . X) of the subject's weights, as LargestWeightExp forms it.
template <bool kSegments>
COMPACT_SUMS_INLINE void PiecesSubjectS(const CompactSubjectSumsView& view,
                                        const double* cumulative, const int64_t stride,
                                        const int64_t i, const int32_t slot, MStepScratch* scratch,
                                        double* S_L, double* S_U, double* largest_exp) {
  const int32_t lower = view.lower_count_[i];
  const bool right_censored = view.right_censored_[i] != 0;
  const int32_t upper = right_censored ? lower : view.upper_count_[i];
  double s_l = 0.0;
  double s_u = 0.0;
  double largest = 0.0;
  const int64_t stop = view.piece_begin_[slot + 1];
  for (int64_t k = view.piece_begin_[slot]; k < stop; ++k) {
    const int32_t start = view.piece_start_[k];
    if (start >= upper) break;
    const int32_t end = view.piece_end_[k];
    if (kSegments && IsSegment(view, k)) {
      const CompactEventData& data = *view.data;
      const int32_t last = std::min(end, upper);
      double* exps = scratch->segment_exps_.data();
      double* terms = scratch->segment_weights_.data();
      const double* jumps = scratch->cumulative_.data();
      SegmentTermValues(data, k, start, last, scratch->segment_values_.data());
      SegmentExps(data, view.beta, k, start, last, scratch->segment_values_.data(), exps);
      for (int32_t m = start; m < last; ++m) terms[m] = exps[m] * (jumps[m + 1] - jumps[m]);
      auto term = [terms](const int32_t m) { return terms[m]; };
      s_l += InterleavedSum(start, std::min(last, lower), term);
      s_u += InterleavedSum(start, last, term);
      continue;
    }
    const double e = view.piece_exp[k];
    AddStepPieceS(
        e, start, end, lower, upper,
        [cumulative, stride](const int32_t c) { return cumulative[c * stride]; }, &s_l, &s_u);
    // A NaN is the largest and stays so: no bound holds then.
    if (largest_exp != nullptr && end > lower && !std::isnan(largest) && !(e <= largest)) {
      largest = e;
    }
  }
  *S_L = s_l;
  *S_U = right_censored ? std::numeric_limits<double>::infinity() : s_u;
  if (largest_exp != nullptr) *largest_exp = largest;
}

// Adds the risk-set sums s_a (1, X_a, X_a X_a^T) to the record at `at`, and with kPair then
// s_b (1, X_b, X_b X_b^T), each double taking the two in turn as two calls of the single form
// would. kP is p when it is known (then the loops unroll), else 0 and p is runtime_p.
template <int kP, bool kPair>
COMPACT_SUMS_INLINE void AddRiskSums(const int64_t runtime_p, const double s_a, const double* x_a,
                                     const double s_b, const double* x_b, double* at) {
  const int64_t p = kP > 0 ? kP : runtime_p;
  // With p known, the covariates are read before the record is written, so that the compiler,
  // free of the fear that a write changes them, adds the two to each sum in a register and
  // writes it once.
  constexpr int64_t kCopied = kP > 0 ? kP : 1;
  double a[kCopied];
  double b[kCopied];
  const double* xa = x_a;
  const double* xb = x_b;
  if constexpr (kP > 0) {
    COMPACT_SUMS_UNROLL
    for (int64_t r = 0; r < kP; ++r) {
      a[r] = x_a[r];
      if (kPair) b[r] = x_b[r];
    }
    xa = a;
    xb = b;
  }
  at[compact_record::kS0] += s_a;
  if (kPair) at[compact_record::kS0] += s_b;
  double* s1 = at + compact_record::kS1;
  COMPACT_SUMS_UNROLL
  for (int64_t r = 0; r < p; ++r) {
    s1[r] += s_a * xa[r];
    if (kPair) s1[r] += s_b * xb[r];
  }
  // The lower triangle, as AddRiskEnd packs it.
  double* s2 = s1 + p;
  COMPACT_SUMS_UNROLL
  for (int64_t c = 0; c < p; ++c) {
    COMPACT_SUMS_UNROLL
    for (int64_t r = c; r < p; ++r) {
      *s2 += s_a * (xa[r] * xa[c]);
      if (kPair) *s2 += s_b * (xb[r] * xb[c]);
      ++s2;
    }
  }
}

// The sums of subject i with time-dependent covariates, in slot, in one walk over its pieces, with
// kP as AddRiskSums takes it and kSegments as PiecesSubjectS does. Each step piece inside the
// interval enters and leaves the weight sums as a subject with one exp(beta . X) does; the segment
// pieces add their sums at each of their distinct times (AddSegmentSums), from the exps and values
// that PiecesSubjectS left in the scratch when exps_ready, else formed here. With the score, the
// step pieces' risk-set sums go to the records of ForEachPieceRiskEntry: at the start of each
// piece below the risk count the earlier piece's share minus the later one's (the two added
// together, the later first; a segment has none), and the last piece's at the risk count. Those
// records are distinct, so that their order does not change a sum.
template <int kP, bool kSegments>
COMPACT_SUMS_INLINE void AddPiecesSums(const CompactSubjectSumsView& view, const bool score,
                                       const int64_t i, const int32_t slot, const double v,
                                       const double f, const bool exps_ready) {
  const int32_t first = view.lower_count_[i];
  const int32_t end = view.upper_count_[i];
  const bool with_weights = view.right_censored_[i] == 0 && first < end;
  const int32_t weights_end = with_weights ? end : first;
  const int32_t risk_count = view.risk_count_[i];
  const int32_t reach = std::max(weights_end, risk_count);
  const int64_t p = kP > 0 ? kP : view.p_;
  const int64_t size = view.record_size;
  double* records = view.records;
  double* piece_s = view.piece_s;
  const double* piece_x = view.piece_x_.data();
  const int64_t begin = view.piece_begin_[slot];
  const int64_t stop = view.piece_begin_[slot + 1];
  // The last step piece that meets the risk set (none yet), and whether the piece before the
  // current one is a segment.
  int64_t last = -1;
  bool after_segment = false;
  for (int64_t k = begin; k < stop; ++k) {
    const int32_t start = view.piece_start_[k];
    if (start >= reach) break;
    if (kSegments && IsSegment(view, k)) {
      const CompactEventData& data = *view.data;
      MStepScratch* scratch = view.scratch;
      const int32_t segment_stop = std::min(view.piece_end_[k], reach);
      if (!exps_ready) {
        SegmentTermValues(data, k, start, segment_stop, scratch->segment_values_.data());
        SegmentExps(data, view.beta, k, start, segment_stop, scratch->segment_values_.data(),
                    scratch->segment_exps_.data());
      }
      AddSegmentSums(data, k, start, segment_stop, first, weights_end, score, v, f, scratch);
      if (score && start < risk_count && k > begin && !after_segment) {
        AddRiskSums<kP, false>(p, piece_s[k - 1], piece_x + (k - 1) * p, 0.0, nullptr,
                               records + start * size);
      }
      if (start < risk_count) last = -1;
      after_segment = true;
      continue;
    }
    const double e = view.piece_exp[k];
    const double* x_k = piece_x + k * p;
    if (start < risk_count) {
      piece_s[k] = v * e;
      last = k;
      // The piece's risk set starts where the one before it ends.
      if (score && k > begin) {
        if (kSegments && after_segment) {
          AddRiskSums<kP, false>(p, -piece_s[k], x_k, 0.0, nullptr, records + start * size);
        } else {
          AddRiskSums<kP, true>(p, -piece_s[k], x_k, piece_s[k - 1], x_k - p,
                                records + start * size);
        }
      }
    }
    after_segment = false;
    const int32_t piece_first = std::max(start, first);
    const int32_t piece_end = std::min(view.piece_end_[k], weights_end);
    if (piece_first >= piece_end) continue;
    AddWeightSpan<kP>(f * e, score, x_k, p, records + piece_first * size,
                      records + piece_end * size, view.u);
  }
  if (score && last >= 0) {
    AddRiskSums<kP, false>(p, piece_s[last], piece_x + last * p, 0.0, nullptr,
                           records + risk_count * size);
  }
}

// A subject's walks in a layout that may hold segments, one copy each out of line with p known
// only when run: in such a layout their time goes to the segment kernels, and a copy inlined into
// every pass, for every p, only made the passes long to compile.
COMPACT_SUMS_OUT_OF_LINE void SegmentLayoutSubjectS(const CompactSubjectSumsView& view,
                                                    const double* cumulative, const int64_t stride,
                                                    const int64_t i, const int32_t slot,
                                                    MStepScratch* scratch, double* S_L,
                                                    double* S_U) {
  PiecesSubjectS<true>(view, cumulative, stride, i, slot, scratch, S_L, S_U, nullptr);
}
COMPACT_SUMS_OUT_OF_LINE void AddSegmentLayoutSubjectSums(const CompactSubjectSumsView& view,
                                                          const bool score, const int64_t i,
                                                          const int32_t slot, const double v,
                                                          const double f, const bool exps_ready) {
#ifndef NDEBUG
  ++*view.subjects_added;
#endif
  AddPiecesSums<0, true>(view, score, i, slot, v, f, exps_ready);
}

// AddPiecesSums in a layout of steps with p known when compiled up to 4, counted among the
// subjects added.
COMPACT_SUMS_INLINE void AddStepPiecesSums(const CompactSubjectSumsView& view, const bool score,
                                           const int64_t i, const int32_t slot, const double v,
                                           const double f) {
#ifndef NDEBUG
  ++*view.subjects_added;
#endif
  // Without segments there are no exps to be ready.
  switch (view.p_) {
    case 1:
      return AddPiecesSums<1, false>(view, score, i, slot, v, f, false);
    case 2:
      return AddPiecesSums<2, false>(view, score, i, slot, v, f, false);
    case 3:
      return AddPiecesSums<3, false>(view, score, i, slot, v, f, false);
    case 4:
      return AddPiecesSums<4, false>(view, score, i, slot, v, f, false);
    default:
      return AddPiecesSums<0, false>(view, score, i, slot, v, f, false);
  }
}

// AddStepPiecesSums, one copy out of line for the roads where a subject's other terms cost far
// more than a call (the transformation's under r != 0, or a pass subject by subject).
COMPACT_SUMS_OUT_OF_LINE void AddStepPiecesSumsOutOfLine(const CompactSubjectSumsView& view,
                                                         const bool score, const int64_t i,
                                                         const int32_t slot, const double v,
                                                         const double f) {
  AddStepPiecesSums(view, score, i, slot, v, f);
}

// Both forms of AddCompactSubjectSums: exps_ready as AddPiecesSums takes it.
COMPACT_SUMS_INLINE void AddSubjectSums(const CompactSubjectSumsView& view, const bool score,
                                        const int64_t i, const double v, const double f,
                                        const bool exps_ready) {
  const int32_t slot = view.time_dep_slot_[i];
  if (slot < 0) {
    AddOneExpSubjectSums(view, score, i, v, f);
  } else if (view.segment_begin_.empty()) {
    AddStepPiecesSumsOutOfLine(view, score, i, slot, v, f);
  } else {
    AddSegmentLayoutSubjectSums(view, score, i, slot, v, f, exps_ready);
  }
}

}  // namespace compact_sums_internal

inline CompactSubjectSumsView ViewCompactSubjectSums(const CompactEventData& data,
                                                     const CompactExpBetaX& exp_beta_x,
                                                     CompactMStepWorkspace* workspace) {
  CompactSubjectSumsView view;
  static_cast<CompactEventData::View&>(view) = data.MakeView();
  view.exp_beta_x = exp_beta_x.by_subject_.data();
  view.piece_exp = exp_beta_x.time_dep_.data();
  view.beta = exp_beta_x.beta_.data();
  view.data = &data;
  if (workspace == nullptr) return view;
  compact_sums_internal::MStepScratch* scratch =
      compact_sums_internal::WorkspaceAccess::ScratchOf(workspace);
  view.records = scratch->records_.data();
  view.record_size = scratch->record_size_;
  view.u = scratch->u_.data();
  view.piece_s = scratch->piece_s_.data();
  view.subjects_added = compact_sums_internal::WorkspaceAccess::SubjectsAdded(workspace);
  view.scratch = scratch;
  return view;
}

COMPACT_SUMS_INLINE void CompactSubjectS(const CompactSubjectSumsView& view,
                                         const double* cumulative,
                                         compact_sums_internal::MStepScratch* segment_scratch,
                                         const int64_t i, double* S_L, double* S_U) {
  const int32_t slot = view.time_dep_slot_[i];
  if (slot >= 0) {
    compact_sums_internal::SegmentLayoutSubjectS(view, cumulative, 1, i, slot, segment_scratch, S_L,
                                                 S_U);
    return;
  }
  const double e = view.exp_beta_x[i];
  *S_L = e * cumulative[view.lower_count_[i]];
  *S_U = view.right_censored_[i] ? std::numeric_limits<double>::infinity()
                                 : e * cumulative[view.upper_count_[i]];
}

COMPACT_SUMS_INLINE void OneExpSubjectS(const double e, const double* cumulative,
                                        const int64_t record_size, const int32_t first,
                                        const int32_t end, const bool right_censored, double* S_L,
                                        double* S_U) {
  *S_L = e * cumulative[first * record_size];
  *S_U =
      right_censored ? std::numeric_limits<double>::infinity() : e * cumulative[end * record_size];
}

COMPACT_SUMS_INLINE void CompactSubjectSFromRecords(const CompactSubjectSumsView& view,
                                                    const int64_t i, double* S_L, double* S_U) {
  const int32_t slot = view.time_dep_slot_[i];
  const double* cumulative = view.records + compact_record::kCumulative;
  const int64_t size = view.record_size;
  if (slot < 0) {
    OneExpSubjectS(view.exp_beta_x[i], cumulative, size, view.lower_count_[i], view.upper_count_[i],
                   view.right_censored_[i] != 0, S_L, S_U);
  } else if (view.segment_begin_.empty()) {
    compact_sums_internal::PiecesSubjectS<false>(view, cumulative, size, i, slot, view.scratch, S_L,
                                                 S_U, nullptr);
  } else {
    compact_sums_internal::SegmentLayoutSubjectS(view, cumulative, size, i, slot, view.scratch, S_L,
                                                 S_U);
  }
}

inline const double* LastSegmentExps(CompactMStepWorkspace* workspace) {
  return compact_sums_internal::WorkspaceAccess::ScratchOf(workspace)->segment_exps_.data();
}

COMPACT_SUMS_INLINE void PrefetchSubjectRecords(const CompactSubjectSumsView& view,
                                                const int64_t i) {
#if defined(__GNUC__)
  const int64_t size = view.record_size;
  const double* first = view.records + view.lower_count_[i] * size;
  const double* end = view.records + view.upper_count_[i] * size;
  // Each record is read and written, every line of it: its first and last, and those between
  // when it fills more than two (p above 3).
  __builtin_prefetch(first, 1);
  __builtin_prefetch(first + size - 1, 1);
  __builtin_prefetch(end, 1);
  __builtin_prefetch(end + size - 1, 1);
  for (int64_t line = compact_record::kLine; line < size - compact_record::kLine;
       line += compact_record::kLine) {
    __builtin_prefetch(first + line, 1);
    __builtin_prefetch(end + line, 1);
  }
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
  const int64_t p = view.p_;
  const int32_t first = view.lower_count_[i];
  const int32_t end = view.upper_count_[i];
  const bool right_censored = view.right_censored_[i] != 0;
  const double e = view.exp_beta_x[i];
  const double* x_i = view.x_.data() + i * p;
  double* first_record = view.records + first * view.record_size;
  double* end_record = view.records + end * view.record_size;
  if (!right_censored && first < end) {
    // The weight sums, and the weighted covariates of the score: the same X_i at every time of
    // the interval makes its weights one sum over the cumulative jumps.
    compact_sums_internal::AddWeightSpan<0>(f * e, score, x_i, p, first_record, end_record, view.u);
  }
  // The risk-end sums: s_i = v_i exp(beta . X_i), s_i X_i and s_i X_i X_i^T go to every risk set
  // the subject belongs to, so they are collected where its risk sets end: at the record of its
  // risk count, which is one of its two (first when right-censored, else end). Record 0 holds
  // those of the subjects in no risk set, which nothing reads.
  if (!score) return;
  compact_sums_internal::AddRiskEnd(v * e, x_i, p, right_censored ? first_record : end_record);
}

COMPACT_SUMS_INLINE void StepPiecesSubjectS(const CompactSubjectSumsView& view, const int64_t i,
                                            const int32_t slot, double* S_L, double* S_U,
                                            double* largest_exp) {
  compact_sums_internal::PiecesSubjectS<false>(view, view.records + compact_record::kCumulative,
                                               view.record_size, i, slot, nullptr, S_L, S_U,
                                               largest_exp);
}

COMPACT_SUMS_INLINE void AddStepPiecesSubjectSums(const CompactSubjectSumsView& view,
                                                  const bool score, const int64_t i,
                                                  const int32_t slot, const double v,
                                                  const double f) {
  compact_sums_internal::AddStepPiecesSums(view, score, i, slot, v, f);
}

COMPACT_SUMS_INLINE void AddCompactSubjectSums(const CompactSubjectSumsView& view, const bool score,
                                               const int64_t i, const double v, const double f) {
  compact_sums_internal::AddSubjectSums(view, score, i, v, f, false);
}

COMPACT_SUMS_INLINE void AddCompactSubjectSumsAfterS(const CompactSubjectSumsView& view,
                                                     const bool score, const int64_t i,
                                                     const double v, const double f) {
  compact_sums_internal::AddSubjectSums(view, score, i, v, f, true);
}

COMPACT_SUMS_INLINE void AddSegmentLayoutSubjectSumsAfterS(const CompactSubjectSumsView& view,
                                                           const bool score, const int64_t i,
                                                           const int32_t slot, const double v,
                                                           const double f) {
  compact_sums_internal::AddSegmentLayoutSubjectSums(view, score, i, slot, v, f, true);
}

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
    const bool segment = compact_sums_internal::IsSegment(data, k);
    for (int32_t m = std::max(data.piece_start_[k], first); m < piece_end; ++m) {
      const double e = segment
                           ? compact_sums_internal::SegmentExp(data, exp_beta_x.beta_.data(), k, m)
                           : exp_beta_x.time_dep_(k);
      if (!visit(m, e)) return false;
    }
  }
  return true;
}

inline double LargestWeightExp(const CompactEventData& data, const CompactExpBetaX& exp_beta_x,
                               const int64_t i, const double* segment_exps) {
  const int32_t slot = data.time_dep_slot_[i];
  if (slot < 0) return exp_beta_x.by_subject_(i);
  const int32_t first = data.lower_count_[i];
  const int32_t end = data.right_censored_[i] != 0 ? first : data.upper_count_[i];
  double largest = 0.0;
  for (int64_t k = data.piece_begin_[slot]; k < data.piece_begin_[slot + 1]; ++k) {
    if (data.piece_start_[k] >= end) break;
    if (data.piece_end_[k] <= first) continue;
    if (compact_sums_internal::IsSegment(data, k)) {
      const int32_t stop = std::min(data.piece_end_[k], end);
      for (int32_t m = std::max(data.piece_start_[k], first); m < stop; ++m) {
        const double e = segment_exps != nullptr ? segment_exps[m]
                                                 : compact_sums_internal::SegmentExp(
                                                       data, exp_beta_x.beta_.data(), k, m);
        if (std::isnan(e)) return e;
        largest = std::max(largest, e);
      }
      continue;
    }
    const double e = exp_beta_x.time_dep_(k);
    // A NaN is the largest: no bound holds then.
    if (std::isnan(e)) return e;
    largest = std::max(largest, e);
  }
  return largest;
}

#undef COMPACT_SUMS_INLINE
#undef COMPACT_SUMS_UNROLL

}  // namespace regression
