#include "Regression/icm_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

#include "GenericUtils/output_guard.h"
#include "MathUtils/exp_array.h"
#include "MathUtils/log_array.h"
#include "Regression/engine_helpers.h"
#include "Regression/icm_subject_walks.h"
#include "Regression/run_off_question.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using engine_helpers::Resize;
using std::endl;

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

}  // namespace

bool IcmSubjectTermsAt(const double r, const double s_lower, const double s_mass,
                       const bool right_censored, const bool with_derivatives,
                       IcmSubjectTerms* terms) {
  IcmSubjectTerms& t = *terms;
  t = IcmSubjectTerms();
  double mass_probability = 1.0;
  if (!IcmSubjectLogLikelihood(r, s_lower, s_mass, right_censored, &t.log_likelihood,
                               &mass_probability)) {
    t.log_likelihood = kMinusInfinity;
    return false;
  }
  if (with_derivatives) {
    IcmSubjectDerivatives(r, s_lower, s_mass, mass_probability, right_censored, &t);
  }
  return true;
}

namespace {

// Subjects j .. j + 3 into the chunk through IcmSubjectDerivatives's operations, lane by lane in
// the same order (none fused).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void DerivativesOfFour(
    const double r, const double* s_lower, const double* s_mass, const double* mass_probability,
    const uint8_t* right_censored, const int64_t j, IcmDerivativesChunk* chunk) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d sign = _mm256_set1_pd(-0.0);
  int32_t flags = 0;
  std::memcpy(&flags, right_censored + j, sizeof(flags));
  const __m256d censored = _mm256_castsi256_pd(
      _mm256_cmpgt_epi64(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(flags)), _mm256_setzero_si256()));
  const __m256d p = _mm256_loadu_pd(mass_probability + j);
  const __m256d certain = _mm256_or_pd(censored, _mm256_cmp_pd(p, one, _CMP_EQ_OQ));
  const __m256d m = _mm256_blendv_pd(_mm256_loadu_pd(s_mass + j), zero, certain);
  const __m256d probability = _mm256_blendv_pd(p, one, certain);
  const __m256d q = _mm256_div_pd(one, probability);
  const __m256d q_less_one = _mm256_mul_pd(_mm256_sub_pd(one, probability), q);
  if (r == 0.0) {
    _mm256_storeu_pd(chunk->d_lower + j, _mm256_set1_pd(-1.0));
    _mm256_storeu_pd(chunk->d_mass + j, q_less_one);
    _mm256_storeu_pd(chunk->d_lower_lower + j, zero);
    _mm256_storeu_pd(chunk->d_lower_mass + j, zero);
    _mm256_storeu_pd(
        chunk->d_mass_mass + j,
        _mm256_blendv_pd(_mm256_xor_pd(_mm256_mul_pd(q, q_less_one), sign), zero, certain));
    return;
  }
  const __m256d rv = _mm256_set1_pd(r);
  const __m256d a = _mm256_loadu_pd(s_lower + j);
  const __m256d ga = _mm256_div_pd(one, _mm256_add_pd(one, _mm256_mul_pd(rv, a)));
  const __m256d gb = _mm256_div_pd(one, _mm256_add_pd(one, _mm256_mul_pd(rv, _mm256_add_pd(a, m))));
  const __m256d h = _mm256_mul_pd(q, q_less_one);
  const __m256d rm = _mm256_mul_pd(rv, m);
  // -ga - q_less_one * rm * ga * gb
  _mm256_storeu_pd(
      chunk->d_lower + j,
      _mm256_sub_pd(_mm256_xor_pd(ga, sign),
                    _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(q_less_one, rm), ga), gb)));
  _mm256_storeu_pd(chunk->d_mass + j, _mm256_mul_pd(q_less_one, gb));
  // r ga ga - h rm rm ga ga gb gb + q_less_one r rm ga gb (ga + gb)
  const __m256d first = _mm256_mul_pd(_mm256_mul_pd(rv, ga), ga);
  __m256d second = _mm256_mul_pd(_mm256_mul_pd(h, rm), rm);
  second = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(second, ga), ga), gb), gb);
  __m256d third = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(q_less_one, rv), rm), ga);
  third = _mm256_mul_pd(_mm256_mul_pd(third, gb), _mm256_add_pd(ga, gb));
  _mm256_storeu_pd(chunk->d_lower_lower + j, _mm256_add_pd(_mm256_sub_pd(first, second), third));
  // h rm ga gb gb - r q_less_one gb gb
  const __m256d cross =
      _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(h, rm), ga), gb), gb);
  const __m256d pull = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(rv, q_less_one), gb), gb);
  _mm256_storeu_pd(chunk->d_lower_mass + j, _mm256_sub_pd(cross, pull));
  // -(h + r q_less_one) gb gb, 0 where certain
  const __m256d bend = _mm256_xor_pd(_mm256_add_pd(h, _mm256_mul_pd(rv, q_less_one)), sign);
  _mm256_storeu_pd(chunk->d_mass_mass + j,
                   _mm256_blendv_pd(_mm256_mul_pd(_mm256_mul_pd(bend, gb), gb), zero, certain));
}
#endif

}  // namespace

void IcmSubjectDerivativesOfEach(const double r, const double* s_lower, const double* s_mass,
                                 const double* mass_probability, const uint8_t* right_censored,
                                 const int64_t count, IcmDerivativesChunk* chunk) {
  int64_t j = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (math_utils::exp_array_internal::HasFourAtATime()) {
    for (; j + 4 <= count; j += 4) {
      DerivativesOfFour(r, s_lower, s_mass, mass_probability, right_censored, j, chunk);
    }
  }
#endif
  for (; j < count; ++j) {
    IcmSubjectTerms t;
    IcmSubjectDerivatives(r, s_lower[j], s_mass[j], mass_probability[j], right_censored[j] != 0,
                          &t);
    chunk->d_lower[j] = t.d_lower;
    chunk->d_mass[j] = t.d_mass;
    chunk->d_lower_lower[j] = t.d_lower_lower;
    chunk->d_lower_mass[j] = t.d_lower_mass;
    chunk->d_mass_mass[j] = t.d_mass_mass;
  }
}

bool IcmFit::Start(const CompactEventData& data, const double r, const VectorXd& beta,
                   const VectorXd& lambda) {
  if (beta.size() != data.p_ || lambda.size() != data.M_ || data.n_ == 0 || data.M_ == 0) {
    std::cout << "ERROR: the Newton road of the fit takes one coefficient per covariate and one "
              << "jump per distinct time." << endl;
    return false;
  }
  data_ = &data;
  r_ = r;
  Resize(&current_.beta, beta.size()) = beta;
  coefficient_step_.Reset();
  const int64_t M = data.M_;
  Resize(&current_.cumulative, M);
  double sum = 0.0;
  // A jump held at infinity is read by no subject: the cumulative hazard stays finite from there
  // on, so that the steps never form infinity less infinity.
  const int64_t held = data.infinite_jump_ >= 0 ? data.infinite_jump_ : M;
  for (int64_t m = 0; m < M; ++m) {
    if (m < held) sum += std::max(lambda(m), 0.0);
    current_.cumulative(m) = sum;
  }
  const int64_t pieces = data.piece_x_.cols();
  segment_offset_.assign(pieces, -1);
  int64_t offset = 0;
  for (int64_t k = 0; k < pieces; ++k) {
    if (!IsSegment(k)) continue;
    segment_offset_[k] = offset;
    offset += 2;
  }
  has_segments_ = offset > 0;
  ExpsAt(current_.beta, &current_.exps);
  jump_step_.Restart();
  block_step_.Restart();
  current_.log_likelihood = Evaluate(current_.exps, current_.cumulative, &current_.point, nullptr);
  if (!std::isfinite(current_.log_likelihood)) {
    std::cout << "ERROR: the log-likelihood at the start of the fit is not finite." << endl;
    return false;
  }
  return true;
}

bool IcmFit::Refresh() {
  current_.log_likelihood = Evaluate(current_.exps, current_.cumulative, &current_.point, nullptr);
  return std::isfinite(current_.log_likelihood);
}

bool IcmFit::IsSegment(const int64_t k) const {
  const CompactEventData& data = *data_;
  return !data.segment_begin_.empty() && data.segment_begin_[k + 1] > data.segment_begin_[k];
}

void IcmFit::PieceXAt(const int64_t k, const int32_t m, VectorXd* x) const {
  Resize(x, data_->piece_x_.rows()) = data_->piece_x_.col(k);
  SegmentTermsAt(k, m, x);
}

void IcmFit::SegmentTermsAt(const int64_t k, const int32_t m, VectorXd* x) const {
  const CompactEventData& data = *data_;
  for (int64_t j = data.segment_begin_[k]; j < data.segment_begin_[k + 1]; ++j) {
    const CompactSegmentTerm& term = data.segment_terms_[j];
    (*x)(term.covariate_) = term.ValueAt(data.times_[m]);
  }
}

void IcmFit::ExpsAt(const VectorXd& beta, Exps* exps) const {
  const CompactEventData& data = *data_;
  // The exps through the vector routine: a coefficient step's trial and a jump each form n.
  Resize(&exps->subject_, data.x_.cols()).noalias() = data.x_.transpose() * beta;
  math_utils::ExpOfEach(exps->subject_.data(), exps->subject_.data(), exps->subject_.size());
  exps->beyond_ = !exps->subject_.allFinite();
  const int64_t pieces = data.piece_x_.cols();
  if (pieces == 0) {
    exps->piece_.resize(0);
    exps->segment_.resize(0);
    return;
  }
  Resize(&exps->piece_, pieces).noalias() = data.piece_x_.transpose() * beta;
  math_utils::ExpOfEach(exps->piece_.data(), exps->piece_.data(), exps->piece_.size());
  exps->beyond_ = exps->beyond_ || !exps->piece_.allFinite();
  // beta . X is a straight line of time over a segment: its value at the segment's first time and
  // its slope, from which each time's exp is formed where a pass needs it. The line is anchored at
  // the first time, not at time 0, so that large absolute times cancel no digits.
  Resize(&exps->segment_, 2 * pieces);
  VectorXd x;
  for (int64_t k = 0; k < pieces; ++k) {
    if (segment_offset_[k] < 0) continue;
    PieceXAt(k, data.piece_start_[k], &x);
    double slope = 0.0;
    for (int64_t j = data.segment_begin_[k]; j < data.segment_begin_[k + 1]; ++j) {
      const CompactSegmentTerm& term = data.segment_terms_[j];
      slope += beta(term.covariate_) * term.Slope();
    }
    double* line = exps->segment_.data() + segment_offset_[k];
    line[0] = x.dot(beta);
    line[1] = slope;
    // The exp at either end of the segment beyond the doubles.
    const double span = data.times_[data.piece_end_[k] - 1] - data.times_[data.piece_start_[k]];
    exps->beyond_ = exps->beyond_ ||
                    !(std::max(line[0], line[0] + slope * span) < IcmTolerances::kMostExponent);
  }
}

double IcmFit::SegmentExpAt(const int64_t k, const Exps& exps, const double t) const {
  const double* line = exps.segment_.data() + segment_offset_[k];
  return std::exp(line[0] + line[1] * (t - data_->times_[data_->piece_start_[k]]));
}

void IcmFit::FindRises(const VectorXd& cumulative) {
  rises_.clear();
  if (!has_segments_) return;
  const int64_t M = cumulative.size();
  double previous = 0.0;
  for (int64_t m = 0; m < M; ++m) {
    const double level = cumulative(m);
    if (level != previous || !std::isfinite(level) || !options_.skip_flat_times) {
      rises_.push_back(static_cast<int32_t>(m));
    }
    previous = level;
  }
}

void IcmFit::PieceS(const int64_t i, const Exps& exps, const VectorXd& cumulative, double* s_lower,
                    double* s_mass) const {
  double sum_lower = 0.0;
  double sum_mass = 0.0;
  ForEachPiece(i, [&](const int64_t k, const int32_t start, const int32_t lower_end,
                      const int32_t mass_begin, const int32_t mass_end) {
    if (segment_offset_[k] >= 0) {
      // A jump at a time: the cumulative hazard's rise there, times that time's exp.
      auto add_to = [&cumulative](double* sum) {
        return [&cumulative, sum](const int32_t m, const double e) {
          *sum += IcmScaledS(e, CumulativeAt(cumulative, m + 1) - CumulativeAt(cumulative, m));
        };
      };
      ForEachRiseTime(k, start, lower_end, exps, add_to(&sum_lower));
      ForEachRiseTime(k, mass_begin, mass_end, exps, add_to(&sum_mass));
      return;
    }
    const double e = exps.piece_(k);
    if (start < lower_end) {
      sum_lower +=
          IcmScaledS(e, CumulativeAt(cumulative, lower_end) - CumulativeAt(cumulative, start));
    }
    if (mass_begin < mass_end) {
      sum_mass +=
          IcmScaledS(e, CumulativeAt(cumulative, mass_end) - CumulativeAt(cumulative, mass_begin));
    }
  });
  *s_lower = sum_lower;
  *s_mass = sum_mass;
}

namespace {

// Writes a subject's entries, which come in ascending order of their coordinates, summing those at
// one coordinate. The entry being summed stays out of the vector until the next coordinate comes,
// so that the sums are not read back from memory at every time of a segment.
class EntryWriter {
 public:
  explicit EntryWriter(std::vector<IcmEntry>* entries) : entries_(*entries) {}
  // An entry of its own. Each field stored in place: an entry built whole and copied in is read
  // back across the stores that built it, which stalls the processor at every entry.
  void Push(const int32_t m, const double lower_part, const double mass_part) {
    entries_.emplace_back();
    IcmEntry& entry = entries_.back();
    entry.m = m;
    entry.lower = lower_part;
    entry.mass = mass_part;
  }
  // Adds to the entry at the coordinate of `count` (count 0 is none).
  void Add(const int32_t count, const double lower_part, const double mass_part) {
    if (count == 0) return;
    if (pending_.m != count - 1) {
      if (pending_.m >= 0) Push(pending_.m, pending_.lower, pending_.mass);
      pending_ = {count - 1, 0.0, 0.0};
    }
    pending_.lower += lower_part;
    pending_.mass += mass_part;
  }
  // Writes the entry being summed; none is after it.
  void Flush() {
    if (pending_.m >= 0) Push(pending_.m, pending_.lower, pending_.mass);
    pending_.m = -1;
  }

 private:
  std::vector<IcmEntry>& entries_;
  IcmEntry pending_{-1, 0.0, 0.0};
};

}  // namespace

IcmFit::EntrySpan IcmFit::PieceEntries(const int64_t i, const bool segments_as_steps,
                                       IcmKeptEntries* keep) {
  const CompactEventData& data = *data_;
  // Kept, the entries are written where they stay, after the subjects' before.
  const bool keeping = keep != nullptr && keep->Keeps(data.time_dep_slot_[i]);
  std::vector<Entry>& entries = keeping ? *keep->Entries() : entries_;
  const size_t first = keeping ? entries.size() : 0;
  if (!keeping) entries.clear();
  // The entries come in ascending order of their coordinates (each piece from its start, below L
  // before above), so that one at the coordinate of the last adds to it.
  EntryWriter writer(&entries);
  ForEachPiece(i, [&](const int64_t k, const int32_t start, const int32_t lower_end,
                      const int32_t mass_begin, const int32_t mass_end) {
    if (segment_offset_[k] >= 0 && !segments_as_steps) {
      // Each time m's jump: its exp at count m + 1, less at count m. Inside a run of times a
      // coordinate so takes the difference of two neighbouring exps, added once.
      auto add_run = [&](const int32_t from, const int32_t to, const bool in_mass) {
        double previous = 0.0;
        auto add_one = [&](const int32_t count, const double value) {
          if (in_mass) {
            writer.Add(count, 0.0, value);
          } else {
            writer.Add(count, value, 0.0);
          }
        };
        ForEachSegmentTime(k, from, to, current_.exps, [&](const int32_t m, const double e) {
          if (m == from) {
            add_one(m, -e);
          } else {
            // A coordinate of its own, written straight to the vector.
            writer.Flush();
            const double jump_less_next = previous - e;
            writer.Push(m - 1, in_mass ? 0.0 : jump_less_next, in_mass ? jump_less_next : 0.0);
          }
          previous = e;
        });
        if (from < to) add_one(to, previous);
      };
      add_run(start, lower_end, false);
      add_run(mass_begin, mass_end, true);
      return;
    }
    // A segment taken as a step holds its exp at its middle time.
    AddStepPieceEnds(
        k, start, lower_end, mass_begin, mass_end, current_.exps,
        [&writer](const int32_t count, const double lower_part, const double mass_part) {
          writer.Add(count, lower_part, mass_part);
        });
  });
  writer.Flush();
  // Subjects come in the order of their slots, each once.
  if (keeping) keep->EndRun();
  return {entries.data() + first, entries.data() + entries.size()};
}

bool IcmFit::BaselineThenBlockStep(double* baseline_rise, double* block_rise,
                                   double* log_jump_rise) {
  // The block step reads the pieces' entries of the baseline step, at the same exps: the
  // baseline step moves the cumulative hazard alone.
  const int64_t slots = static_cast<int64_t>(data_->piece_begin_.size()) - 1;
  IcmKeptEntries* const keep = slots > 0 && !has_segments_ ? &kept_entries_ : nullptr;
  if (keep != nullptr) keep->Restart(slots);
  const bool stepped = baseline_step_.Take(this, keep, baseline_rise);
  // Handed on where the baseline step kept every subject's.
  const IcmKeptEntries* const kept = keep != nullptr && keep->Whole() ? keep : nullptr;
  const bool blocked = stepped && block_step_.Take(this, kept, block_rise);
  // At the same exps again: the block step too moved the cumulative hazard alone.
  if (blocked) log_jump_step_.Take(this, &block_step_, kept, log_jump_rise);
  return blocked;
}

namespace {

// r mass / (1 + r S_L) of each of `count` subjects, four at a time where the processor has AVX2
// (the same doubles): formed for every subject, a division of four costing less than a choice.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) int64_t RelativeMassesFourAtATime(const double r,
                                                                  const double* s_lower,
                                                                  const double* s_mass,
                                                                  const int64_t count,
                                                                  double* relative) {
  const __m256d rv = _mm256_set1_pd(r);
  const __m256d one = _mm256_set1_pd(1.0);
  int64_t j = 0;
  for (; j + 4 <= count; j += 4) {
    const __m256d lowered = _mm256_add_pd(one, _mm256_mul_pd(rv, _mm256_loadu_pd(s_lower + j)));
    _mm256_storeu_pd(relative + j,
                     _mm256_div_pd(_mm256_mul_pd(rv, _mm256_loadu_pd(s_mass + j)), lowered));
  }
  return j;
}
#endif

void RelativeMasses(const double r, const double* s_lower, const double* s_mass,
                    const int64_t count, double* relative) {
  int64_t j = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (math_utils::exp_array_internal::HasFourAtATime()) {
    j = RelativeMassesFourAtATime(r, s_lower, s_mass, count, relative);
  }
#endif
  for (; j < count; ++j) relative[j] = r * s_mass[j] / (1.0 + r * s_lower[j]);
}

// The log-likelihoods and interval probabilities of `count` subjects (at most kIcmTermsChunk)
// from their S_L and mass, as IcmSubjectLogLikelihood forms each. False where some subject's
// likelihood is zero or not finite.
bool ChunkLogLikelihoods(const double r, const double* s_lower, const double* s_mass,
                         const uint8_t* right_censored, const int64_t count,
                         IcmTermsScratch* scratch, double* log_likelihood,
                         double* mass_probability) {
  // The subjects with an interval (not right-censored), whose probability is formed.
  int32_t* const interval = scratch->interval;
  int64_t intervals = 0;
  bool valid = true;
  // Without branches: which subjects are right-censored falls at random.
  for (int64_t j = 0; j < count; ++j) {
    const double a = s_lower[j];
    const bool censored = right_censored[j] != 0;
    valid &= (a >= 0.0) & std::isfinite(a) & (censored | (s_mass[j] > 0.0));
    log_likelihood[j] = -a;
    mass_probability[j] = 1.0;
    interval[intervals] = static_cast<int32_t>(j);
    intervals += censored ? 0 : 1;
  }
  if (!valid) return false;
  // G(S_U) - G(S_L) of each interval, then 1 - exp(-it) and its log.
  double* const delta = scratch->delta;
  double* const probability = scratch->probability;
  if (r == 0.0) {
    for (int64_t c = 0; c < intervals; ++c) delta[c] = s_mass[interval[c]];
  } else {
    // log1p of r S_L for every subject whose S_L is not 0 (a left-censored subject's -G(S_L) is
    // -0, as set above), and of r mass / (1 + r S_L) for each interval after them.
    int32_t* const lowered = scratch->lowered;
    int64_t lowers = 0;
    for (int64_t j = 0; j < count; ++j) {
      lowered[lowers] = static_cast<int32_t>(j);
      lowers += s_lower[j] != 0.0 ? 1 : 0;
    }
    double* const logs = scratch->logs;
    for (int64_t k = 0; k < lowers; ++k) logs[k] = r * s_lower[lowered[k]];
    double* const relative = scratch->relative;
    RelativeMasses(r, s_lower, s_mass, count, relative);
    for (int64_t c = 0; c < intervals; ++c) logs[lowers + c] = relative[interval[c]];
    math_utils::Log1pOfEach(logs, logs, lowers + intervals);
    // Over a power of two (r = 1 and 0.5 among them) a product with its inverse is the same
    // double as the quotient, without a division per value.
    int exponent = 0;
    if (std::frexp(r, &exponent) == 0.5) {
      const double inverse = 1.0 / r;
      for (int64_t k = 0; k < lowers; ++k) log_likelihood[lowered[k]] = -logs[k] * inverse;
      for (int64_t c = 0; c < intervals; ++c) delta[c] = logs[lowers + c] * inverse;
    } else {
      for (int64_t k = 0; k < lowers; ++k) log_likelihood[lowered[k]] = -logs[k] / r;
      for (int64_t c = 0; c < intervals; ++c) delta[c] = logs[lowers + c] / r;
    }
  }
  math_utils::EventProbabilityOfEach(delta, probability, intervals);
  math_utils::LogOfEach(probability, delta, intervals);
  for (int64_t c = 0; c < intervals; ++c) {
    if (!(probability[c] > 0.0)) return false;
    const int32_t j = interval[c];
    mass_probability[j] = probability[c];
    log_likelihood[j] += delta[c];
  }
  return true;
}

// sum plus the count terms, and plus their differences from `from`, in order: out of line, so that
// the sum stays in a register through the loop rather than in the evaluation's frame.
__attribute__((noinline)) double AddTerms(const double* terms, const int64_t count, double sum) {
  for (int64_t j = 0; j < count; ++j) sum += terms[j];
  return sum;
}
__attribute__((noinline)) double AddDifferences(const double* terms, const double* from,
                                                const int64_t count, double sum) {
  for (int64_t j = 0; j < count; ++j) sum += terms[j] - from[j];
  return sum;
}

}  // namespace

double IcmFit::Evaluate(const Exps& exps, const VectorXd& cumulative, SubjectPoint* point,
                        double* per_subject, const bool s_given) {
  const CompactEventData& data = *data_;
  const int64_t n = data.n_;
  if (!s_given) {
    Resize(&point->s_lower_, n);
    Resize(&point->s_mass_, n);
  }
  point->has_log_likelihoods_ = false;
  // A trial is judged by its rise: summed from the subjects' changes, its rounding lies far below
  // that of a sum of n log-likelihoods, which near the maximum hides the rises of the steps and
  // has them halved to nothing.
  const bool against_iterate =
      link_ == nullptr && point != &current_.point && current_.point.has_log_likelihoods_;
  // Through a link the derivatives come from the kept terms, not from the mass probability.
  if (link_ != nullptr) {
    current_.point.has_terms_ = false;
    trial_.point.has_terms_ = false;
    kept_terms_.resize(n);
    point->mass_probability_.resize(0);
    point->subject_log_likelihood_.resize(0);
  } else {
    Resize(&point->mass_probability_, n);
    Resize(&point->subject_log_likelihood_, n);
  }
  double* const s_lower = point->s_lower_.data();
  double* const s_mass = point->s_mass_.data();
  const double* iterate_terms = current_.point.subject_log_likelihood_.data();
  if (!s_given) FindRises(cumulative);
  double sum = 0.0;
  double change = 0.0;
  for (int64_t begin = 0; begin < n; begin += kIcmTermsChunk) {
    const int64_t end = std::min(n, begin + kIcmTermsChunk);
    // The run's S first, then their terms together.
    if (!s_given) {
      for (int64_t i = begin; i < end; ++i) {
        PrefetchEntryLines(i, cumulative.data(), 1);
        SubjectS(i, exps, cumulative, s_lower + i, s_mass + i);
      }
    }
    if (link_ != nullptr) {
      for (int64_t i = begin; i < end; ++i) {
        IcmSubjectTerms& terms = kept_terms_[i];
        if (!link_->Terms(i, s_lower[i], s_mass[i], data.right_censored_[i] != 0, true, &terms)) {
          return kMinusInfinity;
        }
        const double term = terms.log_likelihood;
        if (per_subject != nullptr) per_subject[i] = term;
        sum += term;
      }
      continue;
    }
    double* const terms = point->subject_log_likelihood_.data();
    if (!ChunkLogLikelihoods(r_, s_lower + begin, s_mass + begin,
                             data.right_censored_.data() + begin, end - begin, &terms_scratch_,
                             terms + begin, point->mass_probability_.data() + begin)) {
      return kMinusInfinity;
    }
    if (against_iterate)
      change = AddDifferences(terms + begin, iterate_terms + begin, end - begin, change);
    if (per_subject != nullptr) {
      for (int64_t i = begin; i < end; ++i) per_subject[i] = terms[i];
    }
    sum = AddTerms(terms + begin, end - begin, sum);
  }
  point->has_terms_ = link_ != nullptr;
  point->has_log_likelihoods_ = link_ == nullptr;
  if (!std::isfinite(sum)) return kMinusInfinity;
  if (!against_iterate) return sum;
  const double value = current_.log_likelihood + change;
  // From an iterate whose terms are far beyond the trial's, the changes keep none of the trial's
  // digits (each term is at most 0, so the sum's rounding is a share of -sum): the plain sum.
  if (!(std::abs(value - sum) <= IcmTolerances::kTrialSumAgreement * (1.0 - sum))) return sum;
  // A fall below the last digit of the sum is still a fall.
  return change < 0.0 && value >= current_.log_likelihood
             ? std::nextafter(current_.log_likelihood, kMinusInfinity)
             : value;
}

bool IcmFit::Iterate(const IcmIterationOptions& wishes, double* rise) {
  const bool baseline_only = wishes.baseline_only;
  // Through a link the other types' terms move the likelihood too; a profile's steps stay plain.
  const bool extrapolate = !baseline_only && link_ == nullptr;
  if (extrapolate) MarkMoveStart();
  if (baseline_only && options_.probe) {
    // A probe first follows its move with the scale, and takes what steps it can: far out the
    // baseline's derivatives in some jumps leave the doubles while its scale's do not.
    double scale_rise = 0.0;
    double baseline_rise = 0.0;
    double block_rise = 0.0;
    double log_jump_rise = 0.0;
    const bool scaled = coefficient_step_.Take(this, true, &scale_rise);
    const bool stepped = BaselineThenBlockStep(&baseline_rise, &block_rise, &log_jump_rise);
    *rise = scale_rise + baseline_rise + block_rise + log_jump_rise;
    return scaled || stepped;
  }
  const int64_t moves_before = moves_;
  double baseline_rise = 0.0;
  double block_rise = 0.0;
  double log_jump_rise = 0.0;
  if (wishes.levels_first) {
    if (!block_step_.Take(this, nullptr, &block_rise)) return false;
    log_jump_step_.Take(this, &block_step_, nullptr, &log_jump_rise);
    // A rise of the levels too small to try for is no sign that the baseline has none left.
    if (block_rise + log_jump_rise < least_tried_rise_ &&
        !baseline_step_.Take(this, nullptr, &baseline_rise)) {
      return false;
    }
  } else {
    if (!BaselineThenBlockStep(&baseline_rise, &block_rise, &log_jump_rise)) return false;
  }
  double coefficient_rise = 0.0;
  if (!baseline_only && !coefficient_step_.Take(this, false, &coefficient_rise)) return false;
  const double steps_rise = baseline_rise + block_rise + log_jump_rise + coefficient_rise;
  double extrapolated_rise = 0.0;
  if (extrapolate) jump_step_.Take(this, steps_rise, &extrapolated_rise);
  *rise = jump_step_.Rise(steps_rise, extrapolated_rise, moves_ != moves_before);
  return true;
}

bool IcmFit::StartProbe(const VectorXd& probe_beta, const VectorXd& lambda, IcmFit* probe) const {
  probe->options_ = options_;
  probe->options_.probe = true;
  probe->SetLink(link_);
  // Quietly: a probe whose start has no finite likelihood is no rise.
  const generic_utils::ScopedOutputRedirect quiet(nullptr);
  return probe->Start(*data_, r_, probe_beta, lambda);
}

bool IcmFit::StartProbeAt(const std::vector<VectorXd>& beta, const std::vector<VectorXd>& lambda,
                          double, IcmFit* probe) const {
  return beta.size() == 1 && lambda.size() == 1 && StartProbe(beta[0], lambda[0], probe);
}

RunOffAnswer IcmFit::RunOff(const VectorXd& spreads, const int max_itr, const bool converged,
                            const RunOffContinuation& continuation) const {
  return AskRunOff(*this, {spreads}, max_itr, converged, continuation);
}

void PowerOfCumulativeHazard(const double power, VectorXd* jumps) {
  double cumulative = 0.0;
  double previous = 0.0;
  for (Eigen::Index m = 0; m < jumps->size(); ++m) {
    const double jump = (*jumps)(m);
    if (!std::isfinite(jump)) break;
    cumulative += std::max(jump, 0.0);
    const double powered = cumulative > 0.0 ? std::pow(cumulative, power) : 0.0;
    (*jumps)(m) = std::max(powered - previous, 0.0);
    previous = std::max(previous, powered);
  }
}

void IcmFit::Jumps(VectorXd* lambda) const {
  const int64_t M = current_.cumulative.size();
  Resize(lambda, M);
  for (int64_t m = 0; m < M; ++m) {
    (*lambda)(m) =
        m == 0 ? current_.cumulative(0) : current_.cumulative(m) - current_.cumulative(m - 1);
  }
  const int64_t held = data_->infinite_jump_;
  if (held < 0) return;
  (*lambda)(held) = std::numeric_limits<double>::infinity();
  // Beyond it the survival is 0 whatever the jumps: none.
  for (int64_t m = held + 1; m < M; ++m) (*lambda)(m) = 0.0;
}

bool IcmFit::PerSubjectLogLikelihood(VectorXd* per_subject) {
  const int64_t n = data_->n_;
  Resize(per_subject, n);
  if (link_ != nullptr || !current_.point.has_log_likelihoods_) {
    return std::isfinite(
        Evaluate(current_.exps, current_.cumulative, &trial_.point, per_subject->data()));
  }
  // The iterate holds its subjects' terms: a profile's last value costs no walk over the pieces.
  *per_subject = current_.point.subject_log_likelihood_;
  return std::isfinite(per_subject->sum());
}

}  // namespace regression
