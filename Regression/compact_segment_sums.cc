// The segment kernels of the compact sums: a piece's values, exps and sums at each of its distinct
// times, one array of times at a time, which the compiler turns into vector operations (each
// element gets the operations the one-at-a-time form would give it).
#include <algorithm>
#include <cstdint>

#include "MathUtils/exp_array.h"
#include "Regression/compact_sums.h"
#include "Regression/compact_sums_internal.h"

// Each kernel is compiled twice, for the baseline processor and for one with AVX2, and the copy
// that fits is called where the processor has it: wider vectors, the same operations on every
// element (nothing is fused or reordered), so the same doubles either way. The copies are chosen by
// a branch at each call (a call covers a piece's distinct times), not by the loader, so that a test
// can run the default copies on a processor with AVX2 and hold both to the same reference.
#if defined(__x86_64__) && defined(__GNUC__)
#define SEGMENT_KERNELS_HAVE_AVX2_COPY 1
#define SEGMENT_KERNEL_AVX2 __attribute__((target("avx2"), noinline))
#else
#define SEGMENT_KERNELS_HAVE_AVX2_COPY 0
#define SEGMENT_KERNEL_AVX2
#endif
// A kernel's body, compiled into each copy; the copies stay out of line, so that the kernel that
// calls them is a test and a jump.
#if defined(__GNUC__)
#define SEGMENT_KERNEL_BODY __attribute__((always_inline)) inline
#define SEGMENT_KERNEL_DEFAULT __attribute__((noinline))
#else
#define SEGMENT_KERNEL_BODY inline
#define SEGMENT_KERNEL_DEFAULT
#endif

namespace regression {
namespace compact_sums_internal {

namespace {

bool ProcessorHasAvx2() {
#if SEGMENT_KERNELS_HAVE_AVX2_COPY
  // Also right when asked before the runtime's own start-up code has looked at the processor.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Whether the kernels call their AVX2 copies. Read at every call: a load and a branch that is
// always taken the same way.
bool run_avx2_copies = ProcessorHasAvx2();

// Covariate c of segment piece k at the distinct times: its array of term values (values as
// SegmentTermValues lays them out), or null where it keeps the piece's value *constant.
const double* SegmentCovariate(const CompactEventData& data, const int64_t k, const int64_t c,
                               const double* values, double* constant) {
  const CompactSegmentTerm* begin = data.segment_terms_.data() + data.segment_begin_[k];
  const CompactSegmentTerm* end = data.segment_terms_.data() + data.segment_begin_[k + 1];
  for (const CompactSegmentTerm* term = begin; term != end; ++term) {
    if (term->covariate_ == c) return values + (term - begin) * data.M_;
  }
  *constant = data.piece_x_(c, k);
  return nullptr;
}

// The values of segment piece k's terms at the distinct times [start, stop): term j's at
// values[j * M + m]. One array per term, so that the divisions of consecutive times go together.
SEGMENT_KERNEL_BODY void SegmentTermValuesBody(const CompactEventData& data, const int64_t k,
                                               const int32_t start, const int32_t stop,
                                               double* values) {
  const double* times = data.times_.data();
  const CompactSegmentTerm* begin = data.segment_terms_.data() + data.segment_begin_[k];
  const CompactSegmentTerm* end = data.segment_terms_.data() + data.segment_begin_[k + 1];
  for (const CompactSegmentTerm* term = begin; term != end; ++term) {
    const CompactSegmentTerm line = *term;
    double* out = values + (term - begin) * data.M_;
    if (line.standardized_) {
      for (int32_t m = start; m < stop; ++m) {
        out[m] = file_reader_utils::StandardizedValue(
            file_reader_utils::LinearlyInterpolated(line.earlier_value_, line.value_difference_,
                                                    line.earlier_time_, line.time_difference_,
                                                    times[m]),
            line.mean_, line.std_dev_);
      }
    } else {
      for (int32_t m = start; m < stop; ++m) {
        out[m] = file_reader_utils::LinearlyInterpolated(line.earlier_value_,
                                                         line.value_difference_, line.earlier_time_,
                                                         line.time_difference_, times[m]);
      }
    }
  }
}

// exp(beta . X) at the distinct times [start, stop) of segment piece k into exps[m], from its
// terms' values there (SegmentTermValues). The dot is summed in coefficient order, one covariate at
// a time for all the times, so that each time's sum is the one SegmentDot forms.
SEGMENT_KERNEL_BODY void SegmentExpsBody(const CompactEventData& data, const double* beta,
                                         const int64_t k, const int32_t start, const int32_t stop,
                                         const double* values, double* exps) {
  const int64_t p = data.p_;
  const int64_t M = data.M_;
  const double* base = data.piece_x_.data() + k * p;
  const CompactSegmentTerm* begin = data.segment_terms_.data() + data.segment_begin_[k];
  const CompactSegmentTerm* end = data.segment_terms_.data() + data.segment_begin_[k + 1];
  double* dots = exps;
  // The covariates before the first term add the same at every time.
  double prefix = 0.0;
  int64_t c = 0;
  for (; c < begin->covariate_; ++c) prefix += beta[c] * base[c];
  for (int32_t m = start; m < stop; ++m) dots[m] = prefix;
  const CompactSegmentTerm* term = begin;
  for (; c < p; ++c) {
    if (term != end && term->covariate_ == c) {
      const double coefficient = beta[c];
      const double* line = values + (term - begin) * M;
      for (int32_t m = start; m < stop; ++m) dots[m] += coefficient * line[m];
      ++term;
    } else {
      const double added = beta[c] * base[c];
      for (int32_t m = start; m < stop; ++m) dots[m] += added;
    }
  }
  math_utils::ExpOfEach(dots + start, exps + start, stop - start);
}

// The segment piece k's share of subject i's sums at the distinct times [start, stop) (stop at most
// the subject's risk count, the exps and the terms' values there in the scratch, as
// PiecesSubjectS leaves them): inside the weights' span [first, weights_end) the weight f e goes
// to the weight sums at each time and, with the score, f e jump_m X to the score; at every time
// the risk-set sums v e (1, X, X X^T) (v e alone without the score) go to the segment points.
SEGMENT_KERNEL_BODY void AddSegmentSumsBody(const CompactEventData& data, const int64_t k,
                                            const int32_t start, const int32_t stop,
                                            const int32_t first, const int32_t weights_end,
                                            const bool score, const double v, const double f,
                                            MStepScratch* scratch) {
  const int64_t p = data.p_;
  const int64_t M = data.M_;
  const double* exps = scratch->segment_exps_.data();
  const double* values = scratch->segment_values_.data();
  double* weight_sums = scratch->weight_sums_.data();
  double* points = scratch->segment_points_.data();
  const int32_t weights_first = std::max(start, first);
  const int32_t weights_stop = std::min(stop, weights_end);
  for (int32_t m = weights_first; m < weights_stop; ++m) weight_sums[m] += f * exps[m];
  double* s0 = points + compact_point::kS0 * M;
  for (int32_t m = start; m < stop; ++m) s0[m] += v * exps[m];
  if (!score) return;
  // The score: the weight of each time times its jump (a difference of the cumulative jumps),
  // times X there.
  const double* cumulative = scratch->cumulative_.data();
  double* weights = scratch->segment_weights_.data();
  for (int32_t m = weights_first; m < weights_stop; ++m) {
    weights[m] = f * exps[m] * (cumulative[m + 1] - cumulative[m]);
  }
  double* U = scratch->u_.data();
  for (int64_t c = 0; c < p; ++c) {
    double constant = 0.0;
    const double* x = SegmentCovariate(data, k, c, values, &constant);
    if (x == nullptr) {
      U[c] += InterleavedSum(weights_first, weights_stop, [weights, constant](const int32_t m) {
        return weights[m] * constant;
      });
    } else {
      U[c] += InterleavedSum(weights_first, weights_stop,
                             [weights, x](const int32_t m) { return weights[m] * x[m]; });
    }
  }
  // The risk-set sums v e X and v e X X^T, each of its own array.
  double* s = scratch->segment_weights_.data();
  for (int32_t m = start; m < stop; ++m) s[m] = v * exps[m];
  for (int64_t c = 0; c < p; ++c) {
    double x_c = 0.0;
    const double* column_c = SegmentCovariate(data, k, c, values, &x_c);
    double* s1 = points + (compact_point::kS1 + c) * M;
    if (column_c == nullptr) {
      for (int32_t m = start; m < stop; ++m) s1[m] += s[m] * x_c;
    } else {
      for (int32_t m = start; m < stop; ++m) s1[m] += s[m] * column_c[m];
    }
    for (int64_t r = c; r < p; ++r) {
      double x_r = 0.0;
      const double* column_r = SegmentCovariate(data, k, r, values, &x_r);
      double* s2 = points + (compact_point::kS1 + p + c * p + r) * M;
      if (column_r == nullptr && column_c == nullptr) {
        const double product = x_r * x_c;
        for (int32_t m = start; m < stop; ++m) s2[m] += s[m] * product;
      } else if (column_c == nullptr) {
        for (int32_t m = start; m < stop; ++m) s2[m] += s[m] * (column_r[m] * x_c);
      } else if (column_r == nullptr) {
        for (int32_t m = start; m < stop; ++m) s2[m] += s[m] * (x_r * column_c[m]);
      } else {
        for (int32_t m = start; m < stop; ++m) s2[m] += s[m] * (column_r[m] * column_c[m]);
      }
    }
  }
}

// Segment piece k's share of S0 at the distinct times [start, stop): v exp(beta . X) added to
// s0[m], the values and exps formed in the scratch arrays given.
SEGMENT_KERNEL_BODY void AddSegmentPieceS0Body(const CompactEventData& data, const double* beta,
                                               const int64_t k, const int32_t start,
                                               const int32_t stop, const double v, double* values,
                                               double* exps, double* s0) {
  SegmentTermValuesBody(data, k, start, stop, values);
  SegmentExpsBody(data, beta, k, start, stop, values, exps);
  for (int32_t m = start; m < stop; ++m) s0[m] += v * exps[m];
}

// The two copies of each kernel.
SEGMENT_KERNEL_AVX2 void SegmentTermValuesAvx2(const CompactEventData& data, const int64_t k,
                                               const int32_t start, const int32_t stop,
                                               double* values) {
  SegmentTermValuesBody(data, k, start, stop, values);
}
SEGMENT_KERNEL_DEFAULT void SegmentTermValuesDefault(const CompactEventData& data, const int64_t k,
                                                     const int32_t start, const int32_t stop,
                                                     double* values) {
  SegmentTermValuesBody(data, k, start, stop, values);
}

SEGMENT_KERNEL_AVX2 void SegmentExpsAvx2(const CompactEventData& data, const double* beta,
                                         const int64_t k, const int32_t start, const int32_t stop,
                                         const double* values, double* exps) {
  SegmentExpsBody(data, beta, k, start, stop, values, exps);
}
SEGMENT_KERNEL_DEFAULT void SegmentExpsDefault(const CompactEventData& data, const double* beta,
                                               const int64_t k, const int32_t start,
                                               const int32_t stop, const double* values,
                                               double* exps) {
  SegmentExpsBody(data, beta, k, start, stop, values, exps);
}

SEGMENT_KERNEL_AVX2 void AddSegmentSumsAvx2(const CompactEventData& data, const int64_t k,
                                            const int32_t start, const int32_t stop,
                                            const int32_t first, const int32_t weights_end,
                                            const bool score, const double v, const double f,
                                            MStepScratch* scratch) {
  AddSegmentSumsBody(data, k, start, stop, first, weights_end, score, v, f, scratch);
}
SEGMENT_KERNEL_DEFAULT void AddSegmentSumsDefault(const CompactEventData& data, const int64_t k,
                                                  const int32_t start, const int32_t stop,
                                                  const int32_t first, const int32_t weights_end,
                                                  const bool score, const double v, const double f,
                                                  MStepScratch* scratch) {
  AddSegmentSumsBody(data, k, start, stop, first, weights_end, score, v, f, scratch);
}

SEGMENT_KERNEL_AVX2 void AddSegmentPieceS0Avx2(const CompactEventData& data, const double* beta,
                                               const int64_t k, const int32_t start,
                                               const int32_t stop, const double v, double* values,
                                               double* exps, double* s0) {
  AddSegmentPieceS0Body(data, beta, k, start, stop, v, values, exps, s0);
}
SEGMENT_KERNEL_DEFAULT void AddSegmentPieceS0Default(const CompactEventData& data,
                                                     const double* beta, const int64_t k,
                                                     const int32_t start, const int32_t stop,
                                                     const double v, double* values, double* exps,
                                                     double* s0) {
  AddSegmentPieceS0Body(data, beta, k, start, stop, v, values, exps, s0);
}

}  // namespace

// Each kernel calls the copy in force.
void SegmentTermValues(const CompactEventData& data, const int64_t k, const int32_t start,
                       const int32_t stop, double* values) {
  if (run_avx2_copies) return SegmentTermValuesAvx2(data, k, start, stop, values);
  SegmentTermValuesDefault(data, k, start, stop, values);
}

void SegmentExps(const CompactEventData& data, const double* beta, const int64_t k,
                 const int32_t start, const int32_t stop, const double* values, double* exps) {
  if (run_avx2_copies) return SegmentExpsAvx2(data, beta, k, start, stop, values, exps);
  SegmentExpsDefault(data, beta, k, start, stop, values, exps);
}

void AddSegmentSums(const CompactEventData& data, const int64_t k, const int32_t start,
                    const int32_t stop, const int32_t first, const int32_t weights_end,
                    const bool score, const double v, const double f, MStepScratch* scratch) {
  if (run_avx2_copies) {
    return AddSegmentSumsAvx2(data, k, start, stop, first, weights_end, score, v, f, scratch);
  }
  AddSegmentSumsDefault(data, k, start, stop, first, weights_end, score, v, f, scratch);
}

void AddSegmentPieceS0(const CompactEventData& data, const double* beta, const int64_t k,
                       const int32_t start, const int32_t stop, const double v, double* values,
                       double* exps, double* s0) {
  if (run_avx2_copies) {
    return AddSegmentPieceS0Avx2(data, beta, k, start, stop, v, values, exps, s0);
  }
  AddSegmentPieceS0Default(data, beta, k, start, stop, v, values, exps, s0);
}

}  // namespace compact_sums_internal

bool SegmentKernelsRunAvx2() { return compact_sums_internal::run_avx2_copies; }

void UseDefaultSegmentKernels(const bool use_default) {
  compact_sums_internal::run_avx2_copies =
      !use_default && compact_sums_internal::ProcessorHasAvx2();
}

}  // namespace regression
