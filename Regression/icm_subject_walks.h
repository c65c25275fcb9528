#pragma once

// The walks over a subject's pieces and terms that the steps of the Newton road (icm_fit.h) share
// with its evaluation: the distinct times of a segment with their exps, a subject's pieces, its
// entries in the cumulative hazard, and every subject's derivatives at the iterate. Templates and
// inline functions, so that each step's file inlines them into its own pass.

#include <Eigen/Dense>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "MathUtils/exp_array.h"
#include "Regression/icm_fit.h"

namespace regression {

using Eigen::VectorXd;

template <typename TimeOf, typename Visit>
void IcmFit::ForEachSegmentExp(const int64_t k, const int64_t count, const TimeOf& time_of,
                               const Exps& exps, const Visit& visit) const {
  const double* line = exps.segment_.data() + segment_offset_[k];
  const double* times = data_->times_.data();
  const double first_time = times[data_->piece_start_[k]];
  // The exps a chunk at a time through the vector exponential, on the stack; it gives each value
  // the same double wherever it stands in a chunk.
  constexpr int64_t kChunk = 64;
  double e[kChunk];
  for (int64_t first = 0; first < count; first += kChunk) {
    const int64_t size = std::min(kChunk, count - first);
    for (int64_t j = 0; j < size; ++j) {
      e[j] = line[0] + line[1] * (times[time_of(first + j)] - first_time);
    }
    math_utils::ExpOfEach(e, e, size);
    for (int64_t j = 0; j < size; ++j) visit(time_of(first + j), e[j]);
  }
}

template <typename Visit>
void IcmFit::ForEachSegmentTime(const int64_t k, const int32_t from, const int32_t to,
                                const Exps& exps, const Visit& visit) const {
  ForEachSegmentExp(
      k, std::max(to - from, 0), [from](const int64_t j) { return from + static_cast<int32_t>(j); },
      exps, visit);
}

template <typename Visit>
void IcmFit::ForEachRiseTime(const int64_t k, const int32_t from, const int32_t to,
                             const Exps& exps, const Visit& visit) const {
  if (from >= to) return;
  const int32_t* const begin = rises_.data();
  const int32_t* const end = begin + rises_.size();
  const int32_t* const first = std::lower_bound(begin, end, from);
  const int32_t* const last = std::lower_bound(first, end, to);
  ForEachSegmentExp(
      k, last - first, [first](const int64_t j) { return first[j]; }, exps, visit);
}

template <typename Visit>
void IcmFit::ForEachPiece(const int64_t i, const Visit& visit) const {
  const CompactEventData& data = *data_;
  const int32_t lower = data.lower_count_[i];
  // A right-censored subject's interval holds no coordinate.
  const int32_t upper = data.right_censored_[i] != 0 ? lower : data.upper_count_[i];
  const int32_t slot = data.time_dep_slot_[i];
  for (int64_t k = data.piece_begin_[slot]; k < data.piece_begin_[slot + 1]; ++k) {
    const int32_t start = data.piece_start_[k];
    const int32_t end = data.piece_end_[k];
    visit(k, start, std::min(end, lower), std::max(start, lower), std::min(end, upper));
  }
}

// The cumulative hazard at count c (the c-th distinct time; 0 before the first).
inline double CumulativeAt(const VectorXd& cumulative, const int32_t c) {
  return c > 0 ? cumulative(c - 1) : 0.0;
}

inline void IcmFit::SubjectS(const int64_t i, const Exps& exps, const VectorXd& cumulative,
                             double* s_lower, double* s_mass) const {
  const CompactEventData& data = *data_;
  if (data.time_dep_slot_[i] >= 0) {
    PieceS(i, exps, cumulative, s_lower, s_mass);
    return;
  }
  const int32_t lower = data.lower_count_[i];
  const int32_t upper = data.upper_count_[i];
  const bool right_censored = data.right_censored_[i] != 0;
  // Both levels read whatever the counts, and the choices selected: which subjects are censored
  // on either side falls at random.
  const double* const levels = cumulative.data();
  const double at_lower = IcmSelect(lower > 0, levels[std::max(lower - 1, 0)], 0.0);
  const double at_upper = levels[std::max(upper - 1, 0)];
  const double rise = IcmSelect(right_censored || upper <= lower, 0.0, at_upper - at_lower);
  const double e = exps.subject_(i);
  if (!exps.beyond_) {
    // A finite exp times no hazard is 0 already.
    *s_lower = e * at_lower;
    *s_mass = e * rise;
    return;
  }
  *s_lower = IcmScaledS(e, at_lower);
  *s_mass = IcmScaledS(e, rise);
}

template <typename Add>
inline void IcmFit::AddStepPieceEnds(const int64_t k, const int32_t start, const int32_t lower_end,
                                     const int32_t mass_begin, const int32_t mass_end,
                                     const Exps& exps, const Add& add) const {
  const CompactEventData& data = *data_;
  const double e = segment_offset_[k] >= 0
                       ? SegmentExpAt(k, exps, data.times_[(start + data.piece_end_[k] - 1) / 2])
                       : exps.piece_(k);
  if (start < lower_end) {
    add(start, -e, 0.0);
    add(lower_end, e, 0.0);
  }
  if (mass_begin < mass_end) {
    add(mass_begin, 0.0, -e);
    add(mass_end, 0.0, e);
  }
}

inline IcmFit::EntrySpan IcmFit::SubjectEntries(const int64_t i, const bool segments_as_steps,
                                                IcmKeptEntries* keep) {
  const CompactEventData& data = *data_;
  if (data.time_dep_slot_[i] >= 0) return PieceEntries(i, segments_as_steps, keep);
  // Fixed covariates, the most subjects: an entry at L's coordinate and one at R's (one where they
  // meet), written straight to a pair, so that a pass of the steps keeps no vector up. Coordinate m
  // is the cumulative hazard at count m + 1; count 0 is no coordinate.
  const int32_t lower = data.lower_count_[i];
  const int32_t upper = data.upper_count_[i];
  const bool right_censored = data.right_censored_[i] != 0;
  const double e = current_.exps.subject_(i);
  Entry* next = fixed_entries_;
  if (lower > 0) *next++ = {lower - 1, e, right_censored ? 0.0 : -e};
  if (!right_censored && upper > 0) {
    if (next != fixed_entries_ && upper == lower) {
      next[-1].mass += e;
    } else {
      *next++ = {upper - 1, 0.0, e};
    }
  }
  return {fixed_entries_, next};
}

// How many subjects ahead a pass fetches the lines of the per-time tables that a subject's entries
// touch: the tables of some 20,000 times outgrow the nearest caches, and each subject's two lines
// lie at random in them.
constexpr int64_t kIcmPrefetchDistance = 16;

// Fetches the cache line at p ahead of its use, as an instruction of its own: the compiler drops
// the built-in prefetch from these passes.
inline void IcmPrefetch(const void* p) {
#if defined(__GNUC__) && defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  (void)p;
#endif
}

template <typename T>
inline void IcmFit::PrefetchEntryLines(const int64_t i, const T* table,
                                       const int64_t stride) const {
  const CompactEventData& data = *data_;
  const int64_t ahead = i + kIcmPrefetchDistance;
  if (ahead >= data.n_) return;
  IcmPrefetch(table + stride * std::max(data.lower_count_[ahead] - 1, 0));
  IcmPrefetch(table + stride * std::max(data.upper_count_[ahead] - 1, 0));
}

inline bool IcmFit::FixedSubjectEntries(const int64_t i, const int32_t none,
                                        FixedEntryPair* pair) const {
  const CompactEventData& data = *data_;
  const int32_t lower = data.lower_count_[i];
  const int32_t upper = data.upper_count_[i];
  const bool right_censored = data.right_censored_[i] != 0;
  const double e = current_.exps.subject_(i);
  pair->lower_m = lower > 0 ? lower - 1 : none;
  pair->upper_m = !right_censored && upper > 0 ? upper - 1 : none;
  pair->e = e;
  pair->lower_mass = IcmSelect(right_censored, 0.0, -e);
  return right_censored || upper != lower || lower == 0;
}

template <typename Visit>
void IcmFit::ForEachSubjectDerivatives(const Visit& visit) {
  const CompactEventData& data = *data_;
  const uint8_t* const right_censored = data.right_censored_.data();
  if (link_ == nullptr) {
    // A run's derivatives first, then its visits.
    IcmDerivativesChunk chunk;
    for (int64_t begin = 0; begin < data.n_; begin += kIcmDerivativesChunk) {
      const int64_t count = std::min(kIcmDerivativesChunk, data.n_ - begin);
      IcmSubjectDerivativesOfEach(
          r_, current_.point.s_lower_.data() + begin, current_.point.s_mass_.data() + begin,
          current_.point.mass_probability_.data() + begin, right_censored + begin, count, &chunk);
      for (int64_t j = 0; j < count; ++j) {
        IcmSubjectTerms terms;
        terms.d_lower = chunk.d_lower[j];
        terms.d_mass = chunk.d_mass[j];
        terms.d_lower_lower = chunk.d_lower_lower[j];
        terms.d_lower_mass = chunk.d_lower_mass[j];
        terms.d_mass_mass = chunk.d_mass_mass[j];
        visit(begin + j, right_censored[begin + j] != 0, terms);
      }
    }
    current_.point.has_terms_ = false;
    return;
  }
  IcmSubjectTerms terms;
  const bool held = current_.point.has_terms_;
  if (!held) {
    trial_.point.has_terms_ = false;
    kept_terms_.resize(data.n_);
  }
  for (int64_t i = 0; i < data.n_; ++i) {
    const bool censored = right_censored[i] != 0;
    if (held) {
      terms = kept_terms_[i];
    } else {
      link_->Terms(i, current_.point.s_lower_(i), current_.point.s_mass_(i), censored, true,
                   &terms);
      kept_terms_[i] = terms;
    }
    visit(i, censored, terms);
  }
  current_.point.has_terms_ = true;
}

}  // namespace regression
