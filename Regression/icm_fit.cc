#include "Regression/icm_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

#include "GenericUtils/output_guard.h"
#include "MathUtils/exp_array.h"
#include "MathUtils/log_array.h"
#include "Regression/engine_helpers.h"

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

void IcmSubjectDerivatives(const double r, const double s_lower, const double s_mass,
                           const double mass_probability, const bool right_censored,
                           IcmSubjectTerms* terms) {
  IcmSubjectTerms& t = *terms;
  // G'(S_L) (ga) and G'(S_U) (gb); G'' = -r G'^2.
  const double ga = r == 0.0 ? 1.0 : 1.0 / (1.0 + r * s_lower);
  // A certain interval (its mass beyond what 1 - exp(-delta) tells from 1) adds nothing in the
  // mass: the same doubles as the general terms where those are finite.
  if (right_censored || mass_probability == 1.0) {
    t.d_lower = -ga;
    t.d_mass = 0.0;
    t.d_lower_lower = r * ga * ga;
    t.d_lower_mass = 0.0;
    t.d_mass_mass = 0.0;
    return;
  }
  const double m = s_mass;
  const double gb = r == 0.0 ? 1.0 : 1.0 / (1.0 + r * (s_lower + m));
  // With delta = G(S_U) - G(S_L): l = -G(S_L) + log(1 - exp(-delta)), whose derivatives in delta
  // are q - 1 = exp(-delta) / (1 - exp(-delta)) and -h = -q (q - 1). exp(-delta) = 1 - (1 -
  // exp(-delta)) keeps its digits where delta is small; where it is large, both are far below
  // what the other terms add. d delta / d S_L = gb - ga = -r m ga gb, d delta / d m = gb.
  const double q = 1.0 / mass_probability;
  const double q_less_one = (1.0 - mass_probability) * q;
  const double h = q * q_less_one;
  const double rm = r * m;
  t.d_lower = -ga - q_less_one * rm * ga * gb;
  t.d_mass = q_less_one * gb;
  t.d_lower_lower =
      r * ga * ga - h * rm * rm * ga * ga * gb * gb + q_less_one * r * rm * ga * gb * (ga + gb);
  t.d_lower_mass = h * rm * ga * gb * gb - r * q_less_one * gb * gb;
  t.d_mass_mass = -(h + r * q_less_one) * gb * gb;
}

bool DampedNewtonDirection(const MatrixXd& information, const MatrixXd& shape, double damping,
                           const VectorXd& gradient, VectorXd* direction) {
  Eigen::LLT<MatrixXd> llt(information);
  for (int k = 0; k < IcmTolerances::kMaxDampings && llt.info() != Eigen::Success;
       ++k, damping *= 10.0) {
    llt.compute(information + damping * shape);
  }
  if (llt.info() != Eigen::Success) return false;
  Resize(direction, gradient.size()) = llt.solve(gradient);
  return direction->allFinite();
}

void IsotonicFit(const VectorXd& values, const VectorXd& weights, std::vector<double>* block_value,
                 std::vector<double>* block_weight, std::vector<int64_t>* block_end,
                 VectorXd* fit) {
  const int64_t M = values.size();
  block_value->clear();
  block_weight->clear();
  block_end->clear();
  for (int64_t m = 0; m < M; ++m) {
    double value = values(m);
    double weight = weights(m);
    // Pool with the blocks before while they lie above: their weighted mean replaces them.
    while (!block_value->empty() && block_value->back() >= value) {
      const double w = block_weight->back();
      value = (block_value->back() * w + value * weight) / (w + weight);
      weight += w;
      block_value->pop_back();
      block_weight->pop_back();
      block_end->pop_back();
    }
    block_value->push_back(value);
    block_weight->push_back(weight);
    block_end->push_back(m + 1);
  }
  Resize(fit, M);
  int64_t start = 0;
  for (size_t b = 0; b < block_value->size(); ++b) {
    for (int64_t m = start; m < (*block_end)[b]; ++m) (*fit)(m) = (*block_value)[b];
    start = (*block_end)[b];
  }
}

bool IcmFit::assemble_blocks_ = true;

bool IcmFit::Start(const CompactEventData& data, const double r, const VectorXd& beta,
                   const VectorXd& lambda) {
  if (beta.size() != data.p_ || lambda.size() != data.M_ || data.n_ == 0 || data.M_ == 0) {
    std::cout << "ERROR: the Newton road of the fit takes one coefficient per covariate and one "
              << "jump per distinct time." << endl;
    return false;
  }
  data_ = &data;
  r_ = r;
  Resize(&beta_, beta.size()) = beta;
  last_coefficient_step_.resize(0);
  last_coefficient_information_.resize(0, 0);
  last_scale_free_information_.resize(0, 0);
  last_scale_step_ = 0.0;
  const int64_t M = data.M_;
  Resize(&cumulative_, M);
  double sum = 0.0;
  // A jump held at infinity is read by no subject: the cumulative hazard stays finite from there
  // on, so that the steps never form infinity less infinity.
  const int64_t held = data.infinite_jump_ >= 0 ? data.infinite_jump_ : M;
  for (int64_t m = 0; m < M; ++m) {
    if (m < held) sum += std::max(lambda(m), 0.0);
    cumulative_(m) = sum;
  }
  const int64_t pieces = data.piece_x_.cols();
  segment_offset_.assign(pieces, -1);
  int64_t offset = 0;
  for (int64_t k = 0; k < pieces; ++k) {
    if (!IsSegment(k)) continue;
    segment_offset_[k] = offset;
    offset += 2;
  }
  ExpsAt(beta_, &exps_);
  jump_ = RoadJump();
  levels_first_ = false;
  log_likelihood_ = Evaluate(exps_, cumulative_, &point_, nullptr);
  if (!std::isfinite(log_likelihood_)) {
    std::cout << "ERROR: the log-likelihood at the start of the fit is not finite." << endl;
    return false;
  }
  return true;
}

bool IcmFit::Refresh() {
  log_likelihood_ = Evaluate(exps_, cumulative_, &point_, nullptr);
  return std::isfinite(log_likelihood_);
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
  Resize(&exps->subject_, data.x_.cols()).noalias() = data.x_.transpose() * beta;
  exps->subject_ = exps->subject_.array().exp();
  exps->beyond_ = !exps->subject_.allFinite();
  const int64_t pieces = data.piece_x_.cols();
  if (pieces == 0) {
    exps->piece_.resize(0);
    exps->segment_.resize(0);
    return;
  }
  Resize(&exps->piece_, pieces).noalias() = data.piece_x_.transpose() * beta;
  exps->piece_ = exps->piece_.array().exp();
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

template <typename Visit>
void IcmFit::ForEachSegmentTime(const int64_t k, const int32_t from, const int32_t to,
                                const Exps& exps, const Visit& visit) const {
  const double* line = exps.segment_.data() + segment_offset_[k];
  const double* times = data_->times_.data();
  const double first_time = times[data_->piece_start_[k]];
  // The exps a chunk at a time through the vector exponential, on the stack.
  constexpr int32_t kChunk = 64;
  double e[kChunk];
  for (int32_t first = from; first < to; first += kChunk) {
    const int32_t count = std::min(kChunk, to - first);
    for (int32_t j = 0; j < count; ++j) e[j] = line[0] + line[1] * (times[first + j] - first_time);
    math_utils::ExpOfEach(e, e, count);
    for (int32_t j = 0; j < count; ++j) visit(first + j, e[j]);
  }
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

namespace {

// The cumulative hazard at count c (the c-th distinct time; 0 before the first).
inline double CumulativeAt(const VectorXd& cumulative, const int32_t c) {
  return c > 0 ? cumulative(c - 1) : 0.0;
}

}  // namespace

void IcmFit::SubjectS(const int64_t i, const Exps& exps, const VectorXd& cumulative,
                      double* s_lower, double* s_mass) const {
  const CompactEventData& data = *data_;
  const int32_t lower = data.lower_count_[i];
  const int32_t upper = data.upper_count_[i];
  const bool right_censored = data.right_censored_[i] != 0;
  const int32_t slot = data.time_dep_slot_[i];
  const double at_lower = CumulativeAt(cumulative, lower);
  if (slot < 0) {
    const double e = exps.subject_(i);
    *s_lower = IcmScaledS(e, at_lower);
    *s_mass = right_censored || upper <= lower
                  ? 0.0
                  : IcmScaledS(e, CumulativeAt(cumulative, upper) - at_lower);
    return;
  }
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
      ForEachSegmentTime(k, start, lower_end, exps, add_to(&sum_lower));
      ForEachSegmentTime(k, mass_begin, mass_end, exps, add_to(&sum_mass));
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

inline IcmFit::EntrySpan IcmFit::SubjectEntries(const int64_t i, const bool segments_as_steps) {
  const CompactEventData& data = *data_;
  if (data.time_dep_slot_[i] >= 0) return PieceEntries(i, segments_as_steps);
  // Fixed covariates, the most subjects: an entry at L's coordinate and one at R's (one where they
  // meet), written straight to a pair, so that a pass of the steps keeps no vector up. Coordinate m
  // is the cumulative hazard at count m + 1; count 0 is no coordinate.
  const int32_t lower = data.lower_count_[i];
  const int32_t upper = data.upper_count_[i];
  const bool right_censored = data.right_censored_[i] != 0;
  const double e = exps_.subject_(i);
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

IcmFit::EntrySpan IcmFit::PieceEntries(const int64_t i, const bool segments_as_steps) {
  const CompactEventData& data = *data_;
  entries_.clear();
  // The entries come in ascending order of their coordinates (each piece from its start, below L
  // before above), so that one at the coordinate of the last adds to it.
  // The entry being summed stays out of the vector until the next coordinate comes, so that the
  // sums are not read back from memory at every time of a segment.
  // Each field stored in place: an Entry built whole and copied in is read back across the
  // stores that built it, which stalls the processor at every entry.
  auto push = [this](const int32_t m, const double lower_part, const double mass_part) {
    entries_.emplace_back();
    Entry& entry = entries_.back();
    entry.m = m;
    entry.lower = lower_part;
    entry.mass = mass_part;
  };
  Entry pending{-1, 0.0, 0.0};
  auto add = [&push, &pending](const int32_t count, const double lower_part,
                               const double mass_part) {
    if (count == 0) return;
    if (pending.m != count - 1) {
      if (pending.m >= 0) push(pending.m, pending.lower, pending.mass);
      pending = {count - 1, 0.0, 0.0};
    }
    pending.lower += lower_part;
    pending.mass += mass_part;
  };
  ForEachPiece(i, [&](const int64_t k, const int32_t start, const int32_t lower_end,
                      const int32_t mass_begin, const int32_t mass_end) {
    if (segment_offset_[k] >= 0 && !segments_as_steps) {
      // Each time m's jump: its exp at count m + 1, less at count m. Inside a run of times a
      // coordinate so takes the difference of two neighbouring exps, added once.
      auto add_run = [&](const int32_t from, const int32_t to, const bool in_mass) {
        double previous = 0.0;
        auto add_one = [&](const int32_t count, const double value) {
          if (in_mass) {
            add(count, 0.0, value);
          } else {
            add(count, value, 0.0);
          }
        };
        ForEachSegmentTime(k, from, to, exps_, [&](const int32_t m, const double e) {
          if (m == from) {
            add_one(m, -e);
          } else {
            // A coordinate of its own, written straight to the vector.
            if (pending.m >= 0) push(pending.m, pending.lower, pending.mass);
            pending.m = -1;
            const double jump_less_next = previous - e;
            push(m - 1, in_mass ? 0.0 : jump_less_next, in_mass ? jump_less_next : 0.0);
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
    const double e = segment_offset_[k] >= 0
                         ? SegmentExpAt(k, exps_, data.times_[(start + data.piece_end_[k] - 1) / 2])
                         : exps_.piece_(k);
    if (start < lower_end) {
      add(start, -e, 0.0);
      add(lower_end, e, 0.0);
    }
    if (mass_begin < mass_end) {
      add(mass_begin, 0.0, -e);
      add(mass_end, 0.0, e);
    }
  });
  if (pending.m >= 0) push(pending.m, pending.lower, pending.mass);
  return {entries_.data(), entries_.data() + entries_.size()};
}

namespace {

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
  for (int64_t j = 0; j < count; ++j) {
    const double a = s_lower[j];
    valid = valid && a >= 0.0 && std::isfinite(a);
    log_likelihood[j] = -a;
    mass_probability[j] = 1.0;
    if (right_censored[j] != 0) continue;
    valid = valid && s_mass[j] > 0.0;
    interval[intervals++] = static_cast<int32_t>(j);
  }
  if (!valid) return false;
  // G(S_U) - G(S_L) of each interval, then 1 - exp(-it) and its log.
  double* const delta = scratch->delta;
  double* const probability = scratch->probability;
  if (r == 0.0) {
    for (int64_t c = 0; c < intervals; ++c) delta[c] = s_mass[interval[c]];
  } else {
    // log1p of r S_L for every subject, and of r mass / (1 + r S_L) for each interval after them.
    double* const logs = scratch->logs;
    for (int64_t j = 0; j < count; ++j) logs[j] = r * s_lower[j];
    for (int64_t c = 0; c < intervals; ++c) {
      const int32_t j = interval[c];
      logs[count + c] = r * s_mass[j] / (1.0 + r * s_lower[j]);
    }
    math_utils::Log1pOfEach(logs, logs, count + intervals);
    for (int64_t j = 0; j < count; ++j) log_likelihood[j] = -logs[j] / r;
    for (int64_t c = 0; c < intervals; ++c) delta[c] = logs[count + c] / r;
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

}  // namespace

double IcmFit::Evaluate(const Exps& exps, const VectorXd& cumulative, SubjectPoint* point,
                        double* per_subject) {
  const CompactEventData& data = *data_;
  const int64_t n = data.n_;
  Resize(&point->s_lower_, n);
  Resize(&point->s_mass_, n);
  point->has_log_likelihoods_ = false;
  // A trial is judged by its rise: summed from the subjects' changes, its rounding lies far below
  // that of a sum of n log-likelihoods, which near the maximum hides the rises of the steps and
  // has them halved to nothing.
  const bool against_iterate = link_ == nullptr && point != &point_ && point_.has_log_likelihoods_;
  // Through a link the derivatives come from the kept terms, not from the mass probability.
  if (link_ != nullptr) {
    point_.has_terms_ = false;
    trial_point_.has_terms_ = false;
    kept_terms_.resize(n);
    point->mass_probability_.resize(0);
    point->subject_log_likelihood_.resize(0);
  } else {
    Resize(&point->mass_probability_, n);
    Resize(&point->subject_log_likelihood_, n);
  }
  double* const s_lower = point->s_lower_.data();
  double* const s_mass = point->s_mass_.data();
  const double* iterate_terms = point_.subject_log_likelihood_.data();
  double sum = 0.0;
  double change = 0.0;
  for (int64_t begin = 0; begin < n; begin += kIcmTermsChunk) {
    const int64_t end = std::min(n, begin + kIcmTermsChunk);
    // The run's S first, then their terms together.
    for (int64_t i = begin; i < end; ++i) SubjectS(i, exps, cumulative, s_lower + i, s_mass + i);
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
    for (int64_t i = begin; i < end; ++i) {
      const double term = terms[i];
      if (against_iterate) change += term - iterate_terms[i];
      if (per_subject != nullptr) per_subject[i] = term;
      sum += term;
    }
  }
  point->has_terms_ = link_ != nullptr;
  point->has_log_likelihoods_ = link_ == nullptr;
  if (!std::isfinite(sum)) return kMinusInfinity;
  if (!against_iterate) return sum;
  const double value = log_likelihood_ + change;
  // From an iterate whose terms are far beyond the trial's, the changes keep none of the trial's
  // digits (each term is at most 0, so the sum's rounding is a share of -sum): the plain sum.
  if (!(std::abs(value - sum) <= IcmTolerances::kTrialSumAgreement * (1.0 - sum))) return sum;
  // A fall below the last digit of the sum is still a fall.
  return change < 0.0 && value >= log_likelihood_ ? std::nextafter(log_likelihood_, kMinusInfinity)
                                                  : value;
}

template <typename Visit>
void IcmFit::ForEachSubjectDerivatives(const Visit& visit) {
  const CompactEventData& data = *data_;
  IcmSubjectTerms terms;
  const bool held = link_ != nullptr && point_.has_terms_;
  if (link_ != nullptr && !held) {
    trial_point_.has_terms_ = false;
    kept_terms_.resize(data.n_);
  }
  for (int64_t i = 0; i < data.n_; ++i) {
    const bool right_censored = data.right_censored_[i] != 0;
    if (held) {
      terms = kept_terms_[i];
    } else if (link_ != nullptr) {
      link_->Terms(i, point_.s_lower_(i), point_.s_mass_(i), right_censored, true, &terms);
      kept_terms_[i] = terms;
    } else {
      IcmSubjectDerivatives(r_, point_.s_lower_(i), point_.s_mass_(i), point_.mass_probability_(i),
                            right_censored, &terms);
    }
    visit(i, right_censored, terms);
  }
  point_.has_terms_ = link_ != nullptr;
}

bool IcmFit::BaselineStep(double* rise) {
  *rise = 0.0;
  const CompactEventData& data = *data_;
  const int64_t M = data.M_;
  Resize(&gradient_, M).setZero();
  Resize(&weights_, M).setZero();
  Resize(&outer_, M).setZero();
  const bool beyond = exps_.beyond_;
  ForEachSubjectDerivatives([&](const int64_t i, const bool, const IcmSubjectTerms& t) {
    const EntrySpan entries = SubjectEntries(i, false);
    if (beyond && t.d_mass == 0.0) {
      for (const Entry& entry : entries) {
        const double score = t.d_lower * entry.lower;
        gradient_(entry.m) += score;
        weights_(entry.m) -= t.d_lower_lower * entry.lower * entry.lower;
        outer_(entry.m) += score * score;
      }
      return;
    }
    for (const Entry& entry : entries) {
      const double score = t.d_lower * entry.lower + t.d_mass * entry.mass;
      gradient_(entry.m) += score;
      weights_(entry.m) -= t.d_lower_lower * entry.lower * entry.lower +
                           2.0 * t.d_lower_mass * entry.lower * entry.mass +
                           t.d_mass_mass * entry.mass * entry.mass;
      outer_(entry.m) += score * score;
    }
  });
  // The diagonal of the Hessian where it curves down; where it does not (a distinct time that is
  // only the left end of right-censored subjects), a small share of the squared scores, so that
  // the time follows its neighbours through the pooling. Each time keeps its own scale: where the
  // hazard is large its curvature lies many orders below that of early times, and a floor
  // relative to the largest would swamp it and shrink its steps to nothing.
  double largest = 0.0;
  double smallest = std::numeric_limits<double>::infinity();
  for (int64_t m = 0; m < M; ++m) {
    const double w = std::max(weights_(m), IcmTolerances::kWeightFloorShareOfScores * outer_(m));
    weights_(m) = w;
    largest = std::max(largest, w);
    if (w > 0.0) smallest = std::min(smallest, w);
  }
  if (!std::isfinite(largest) || !weights_.allFinite() || !gradient_.allFinite()) return false;
  if (!(largest > 0.0)) return true;
  // A time with neither curvature nor score has no step of its own; a weight below every other
  // lets it take its neighbours' value when pooled, without pulling theirs.
  const double floor = smallest * IcmTolerances::kNoCurvatureShare;
  Resize(&target_, M);
  for (int64_t m = 0; m < M; ++m) {
    const double w = weights_(m) > 0.0 ? weights_(m) : floor;
    weights_(m) = w;
    target_(m) = cumulative_(m) + gradient_(m) / w;
  }
  IsotonicFit(target_, weights_, &block_value_, &block_weight_, &block_end_, &proposal_);
  proposal_ = proposal_.cwiseMax(0.0);
  MoveBaselineTowardsProposal(gradient_.dot(proposal_ - cumulative_), rise);
  return true;
}

void IcmFit::MoveBaselineTowardsProposal(const double predicted, double* rise) {
  *rise = 0.0;
  double share = 1.0;
  double value = 0.0;
  const bool held = HalveStepUntilHeld(
      predicted, log_likelihood_,
      [&](const double s) {
        Resize(&trial_cumulative_, cumulative_.size()) =
            cumulative_ + s * (proposal_ - cumulative_);
        return Evaluate(exps_, trial_cumulative_, &trial_point_, nullptr);
      },
      &share, &value, least_tried_rise_);
  if (!held) return;
  *rise = value - log_likelihood_;
  cumulative_.swap(trial_cumulative_);
  point_.Swap(&trial_point_);
  log_likelihood_ = value;
}

bool IcmFit::BlockNewtonStep(double* rise) {
  *rise = 0.0;
  const CompactEventData& data = *data_;
  const int64_t n = data.n_;
  const int64_t M = data.M_;
  block_of_.resize(M);
  int32_t K = 0;
  for (int64_t m = 0; m < M; ++m) {
    if (cumulative_(m) == 0.0) {
      block_of_[m] = -1;
      continue;
    }
    if (m == 0 || block_of_[m - 1] < 0 || cumulative_(m) != cumulative_(m - 1)) ++K;
    block_of_[m] = K - 1;
  }
  if (K == 0) return true;
  Resize(&block_gradient_, K).setZero();
  Resize(&block_diagonal_, K).setZero();
  Resize(&block_level_, K);
  for (int64_t m = 0; m < M; ++m) {
    if (block_of_[m] >= 0) block_level_(block_of_[m]) = cumulative_(m);
  }
  // A system of few blocks is formed whole, subject by subject: its products then cost K^2 a
  // step rather than a pass over every subject's entries, and no subject's entries are kept.
  const bool assembled = assemble_blocks_ && K <= IcmTolerances::kMostAssembledBlocks;
  // Kept across iterations at its largest, so that a system of fewer blocks takes no fresh memory.
  block_hessian_storage_.assign(assembled ? static_cast<size_t>(K) * K : 0, 0.0);
  Eigen::Map<MatrixXd> block_hessian(block_hessian_storage_.data(), assembled ? K : 0,
                                     assembled ? K : 0);
  if (!assembled) {
    subject_entry_begin_.resize(n + 1);
    Resize(&subject_h_lower_, n);
    Resize(&subject_h_mass_, n);
    Resize(&subject_h_both_, n);
  }
  entry_block_.clear();
  entry_lower_.clear();
  entry_mass_.clear();
  // A subject's entries are its blocks: two for fixed covariates and about two per step or
  // segment. Should they come to more than that, the step is left out rather than hold them.
  const int64_t most_entries =
      IcmTolerances::kMostBlockEntriesPerSubjectOrPiece * (n + data.piece_x_.cols()) + M;
  const bool has_segments = !data.segment_begin_.empty();
  bool too_many = false;
  const bool beyond = exps_.beyond_;
  // The length of the lists in use: the subjects' blocks kept so far (none where the system is
  // formed whole, each subject's being scratch).
  int64_t kept = 0;
  ForEachSubjectDerivatives([&](const int64_t i, const bool, const IcmSubjectTerms& t) {
    if (too_many) return;
    const bool drop_mass = beyond && t.d_mass == 0.0;
    const int64_t begin = kept;
    if (!assembled) subject_entry_begin_[i] = begin;
    // The subject's share of the negative Hessian in (S_L, mass), made positive semi-definite
    // (r > 0 can curve it up along S_L).
    double hl = -t.d_lower_lower;
    double hm = -t.d_mass_mass;
    double hb = -t.d_lower_mass;
    if (hm > 0.0) {
      hl = std::max(hl, hb * hb / hm);
    } else {
      hm = 0.0;
      hl = std::max(hl, 0.0);
      hb = 0.0;
    }
    if (!assembled) {
      subject_h_lower_(i) = hl;
      subject_h_mass_(i) = hm;
      subject_h_both_(i) = hb;
    }
    EntrySpan entries = SubjectEntries(i, false);
    // A subject with segments: the gradient from its exact entries, the Hessian's couplings from
    // its segments taken as steps (a few entries a piece rather than one a distinct time): the
    // direction is Newton's for a nearby problem, and the halving keeps the step an ascent.
    const int32_t slot = data.time_dep_slot_[i];
    if (slot >= 0 && has_segments) {
      for (const Entry& entry : entries) {
        const int32_t block = block_of_[entry.m];
        if (block >= 0) {
          block_gradient_(block) +=
              t.d_lower * entry.lower + t.d_mass * (drop_mass ? 0.0 : entry.mass);
        }
      }
      entries = SubjectEntries(i, true);
    }
    const bool exact = !(slot >= 0 && has_segments);
    // Coordinates of one block are one variable: their coefficients add up. The subject's blocks
    // go to the lists from `begin` on, which grow only for a subject with more room to fill than
    // they have.
    const int64_t room = begin + (entries.end() - entries.begin());
    if (static_cast<int64_t>(entry_block_.size()) < room) {
      entry_block_.resize(room);
      entry_lower_.resize(room);
      entry_mass_.resize(room);
    }
    int32_t* const blocks = entry_block_.data();
    double* const lowers = entry_lower_.data();
    double* const masses = entry_mass_.data();
    int64_t end = begin;
    for (const Entry& entry : entries) {
      const int32_t block = block_of_[entry.m];
      if (block < 0) continue;
      const double mass = drop_mass ? 0.0 : entry.mass;
      if (end > begin && blocks[end - 1] == block) {
        lowers[end - 1] += entry.lower;
        masses[end - 1] += mass;
      } else {
        blocks[end] = block;
        lowers[end] = entry.lower;
        masses[end] = mass;
        ++end;
      }
    }
    if (end > most_entries) {
      too_many = true;
      return;
    }
    for (int64_t j = begin; j < end; ++j) {
      const double a = lowers[j];
      const double b = masses[j];
      if (exact) block_gradient_(blocks[j]) += t.d_lower * a + t.d_mass * b;
      block_diagonal_(blocks[j]) += hl * a * a + 2.0 * hb * a * b + hm * b * b;
    }
    if (!assembled) {
      kept = end;
      return;
    }
    // The subject's couplings between its blocks (each pair once, into the lower triangle; a
    // subject's blocks are distinct); its blocks are not kept.
    for (int64_t j = begin; j < end; ++j) {
      const double a = lowers[j];
      const double b = masses[j];
      block_hessian(blocks[j], blocks[j]) += hl * a * a + 2.0 * hb * a * b + hm * b * b;
      for (int64_t l = begin; l < j; ++l) {
        const double c = lowers[l];
        const double d = masses[l];
        const int32_t row = std::max(blocks[j], blocks[l]);
        const int32_t col = std::min(blocks[j], blocks[l]);
        block_hessian(row, col) += hl * a * c + hb * (a * d + b * c) + hm * b * d;
      }
    }
  });
  if (too_many) return true;
  if (assembled) {
    block_hessian.triangularView<Eigen::StrictlyUpper>() = block_hessian.transpose();
  } else {
    subject_entry_begin_[n] = kept;
  }
  const double largest = block_diagonal_.maxCoeff();
  if (!std::isfinite(largest) || !block_gradient_.allFinite()) return false;
  if (!(largest > 0.0)) return true;
  // A ridge that keeps the system from being singular, each block's relative to its own
  // curvature: where the hazard is large a block's curvature lies many orders below the
  // largest, and a ridge taken from the largest swamps it. A block without curvature (left ends
  // of right-censored subjects only) takes one below every other block's, so that the pooling
  // gives it its neighbours' level without pulling theirs.
  double smallest = largest;
  for (int32_t k = 0; k < K; ++k) {
    if (block_diagonal_(k) > 0.0) smallest = std::min(smallest, block_diagonal_(k));
  }
  Resize(&block_ridge_, K);
  for (int32_t k = 0; k < K; ++k) {
    block_ridge_(k) = block_diagonal_(k) > 0.0
                          ? block_diagonal_(k) * IcmTolerances::kBlockRidgeShare
                          : smallest * IcmTolerances::kNoCurvatureShare;
  }
  block_diagonal_ += block_ridge_;
  // The negative Hessian times v, subject by subject.
  auto multiply = [&](const VectorXd& v, VectorXd* out) {
    Resize(out, v.size()) = block_ridge_.cwiseProduct(v);
    if (assembled) {
      out->noalias() += block_hessian * v;
      return;
    }
    for (int64_t i = 0; i < n; ++i) {
      const int64_t begin = subject_entry_begin_[i];
      const int64_t end = subject_entry_begin_[i + 1];
      double u_lower = 0.0;
      double u_mass = 0.0;
      for (int64_t j = begin; j < end; ++j) {
        const double value = v(entry_block_[j]);
        u_lower += entry_lower_[j] * value;
        u_mass += entry_mass_[j] * value;
      }
      const double w_lower = subject_h_lower_(i) * u_lower + subject_h_both_(i) * u_mass;
      const double w_mass = subject_h_both_(i) * u_lower + subject_h_mass_(i) * u_mass;
      for (int64_t j = begin; j < end; ++j) {
        (*out)(entry_block_[j]) += entry_lower_[j] * w_lower + entry_mass_[j] * w_mass;
      }
    }
  };
  // Conjugate gradients with the diagonal as preconditioner.
  Resize(&cg_x_, K).setZero();
  Resize(&cg_r_, K) = block_gradient_;
  Resize(&cg_z_, K) = cg_r_.cwiseQuotient(block_diagonal_);
  Resize(&cg_p_, K) = cg_z_;
  double rz = cg_r_.dot(cg_z_);
  // r'z is the square of the preconditioned residual's norm.
  const double stop =
      IcmTolerances::kConjugateGradientForcing * IcmTolerances::kConjugateGradientForcing * rz;
  for (int k = 0; k < IcmTolerances::kMaxConjugateGradientSteps && rz > stop; ++k) {
    multiply(cg_p_, &cg_ap_);
    const double curvature = cg_p_.dot(cg_ap_);
    if (!(curvature > 0.0)) break;
    const double alpha = rz / curvature;
    cg_x_ += alpha * cg_p_;
    cg_r_ -= alpha * cg_ap_;
    cg_z_ = cg_r_.cwiseQuotient(block_diagonal_);
    const double rz_next = cg_r_.dot(cg_z_);
    cg_p_ = cg_z_ + (rz_next / rz) * cg_p_;
    rz = rz_next;
  }
  if (!cg_x_.allFinite()) return true;
  Resize(&target_, K) = block_level_ + cg_x_;
  IsotonicFit(target_, block_diagonal_, &block_value_, &block_weight_, &block_end_, &cg_z_);
  Resize(&proposal_, M);
  double predicted = 0.0;
  for (int64_t m = 0; m < M; ++m) {
    const int32_t block = block_of_[m];
    proposal_(m) = block < 0 ? 0.0 : std::max(cg_z_(block), 0.0);
    // Each block once, at its first time.
    if (block >= 0 && (m == 0 || block_of_[m - 1] != block)) {
      predicted += block_gradient_(block) * (proposal_(m) - block_level_(block));
    }
  }
  MoveBaselineTowardsProposal(predicted, rise);
  return true;
}

bool IcmFit::CoefficientStep(const bool scale_only, double* rise) {
  *rise = 0.0;
  const CompactEventData& data = *data_;
  const int64_t p = data.p_;
  // p x p sums gathered subject by subject, their lower triangles only: no temporary of n.
  Resize(&beta_gradient_, p).setZero();
  Resize(&information_, p, p).setZero();
  Resize(&score_outer_, p, p).setZero();
  // The same sums for a constant covariate, the baseline's log scale, which the step moves
  // together with the coefficients: its own and its products with the coefficients'.
  double scale_gradient = 0.0;
  double scale_information = 0.0;
  double scale_outer = 0.0;
  Resize(&scale_cross_, p).setZero();
  Resize(&scale_outer_cross_, p).setZero();
  Resize(&part_lower_x_, p);
  Resize(&part_mass_x_, p);
  Resize(&subject_beta_score_, p);
  const double* x_columns = data.x_.data();
  const bool beyond = exps_.beyond_;
  ForEachSubjectDerivatives([&](const int64_t i, const bool, const IcmSubjectTerms& t) {
    const bool drop_mass = beyond && t.d_mass == 0.0;
    const double a = point_.s_lower_(i);
    const double m = drop_mass ? 0.0 : point_.s_mass_(i);
    if (data.time_dep_slot_[i] < 0) {
      // d S / d beta = S x and d^2 S = S x x' for both S_L and the mass.
      const double s = t.d_lower * a + t.d_mass * m;
      const double curvature =
          s + t.d_lower_lower * a * a + 2.0 * t.d_lower_mass * a * m + t.d_mass_mass * m * m;
      const double* x = x_columns + i * p;
      scale_gradient += s;
      scale_information -= curvature;
      scale_outer += s * s;
      for (int64_t u = 0; u < p; ++u) {
        beta_gradient_(u) += s * x[u];
        scale_cross_(u) -= curvature * x[u];
        scale_outer_cross_(u) += (s * s) * x[u];
      }
      // Down each column of the lower triangle, as the matrices are stored; each entry takes the
      // same products as along the rows.
      for (int64_t v = 0; v < p; ++v) {
        for (int64_t u = v; u < p; ++u) {
          information_(u, v) -= (curvature * x[u]) * x[v];
          score_outer_(u, v) += (s * s * x[u]) * x[v];
        }
      }
      return;
    }
    part_lower_x_.setZero();
    part_mass_x_.setZero();
    double part_lower_sum = 0.0;
    double part_mass_sum = 0.0;
    // A part of S at covariates x: its share of S's first and second derivatives.
    auto add_part = [&](const double part_lower, double part_mass, const auto& x) {
      if (drop_mass) part_mass = 0.0;
      if (part_lower == 0.0 && part_mass == 0.0) return;
      part_lower_x_.noalias() += part_lower * x;
      part_mass_x_.noalias() += part_mass * x;
      part_lower_sum += part_lower;
      part_mass_sum += part_mass;
      const double weight = t.d_lower * part_lower + t.d_mass * part_mass;
      scale_information -= weight;
      scale_cross_.noalias() -= weight * x;
      for (int64_t v = 0; v < p; ++v) {
        for (int64_t u = v; u < p; ++u) information_(u, v) -= weight * x(u) * x(v);
      }
    };
    ForEachPiece(i, [&](const int64_t k, const int32_t start, const int32_t lower_end,
                        const int32_t mass_begin, const int32_t mass_end) {
      if (segment_offset_[k] >= 0) {
        // Every time of the segment has covariates of its own; only the segment's terms change
        // from time to time, the rest is the piece's.
        Resize(&piece_x_at_, p) = data.piece_x_.col(k);
        auto add_times = [&](const int32_t from, const int32_t to, const bool in_mass) {
          ForEachSegmentTime(k, from, to, exps_, [&](const int32_t m, const double e) {
            const double jump =
                IcmScaledS(e, CumulativeAt(cumulative_, m + 1) - CumulativeAt(cumulative_, m));
            if (jump == 0.0) return;
            SegmentTermsAt(k, m, &piece_x_at_);
            add_part(in_mass ? 0.0 : jump, in_mass ? jump : 0.0, piece_x_at_);
          });
        };
        add_times(start, lower_end, false);
        add_times(mass_begin, mass_end, true);
        return;
      }
      const double e = exps_.piece_(k);
      const double part_lower = start < lower_end
                                    ? IcmScaledS(e, CumulativeAt(cumulative_, lower_end) -
                                                        CumulativeAt(cumulative_, start))
                                    : 0.0;
      const double part_mass = mass_begin < mass_end
                                   ? IcmScaledS(e, CumulativeAt(cumulative_, mass_end) -
                                                       CumulativeAt(cumulative_, mass_begin))
                                   : 0.0;
      add_part(part_lower, part_mass, data.piece_x_.col(k));
    });
    subject_beta_score_.noalias() = t.d_lower * part_lower_x_ + t.d_mass * part_mass_x_;
    beta_gradient_ += subject_beta_score_;
    const double subject_scale_score = t.d_lower * part_lower_sum + t.d_mass * part_mass_sum;
    scale_gradient += subject_scale_score;
    scale_outer += subject_scale_score * subject_scale_score;
    scale_outer_cross_.noalias() += subject_scale_score * subject_beta_score_;
    scale_information -= t.d_lower_lower * part_lower_sum * part_lower_sum +
                         2.0 * t.d_lower_mass * part_lower_sum * part_mass_sum +
                         t.d_mass_mass * part_mass_sum * part_mass_sum;
    scale_cross_.noalias() -=
        (t.d_lower_lower * part_lower_sum + t.d_lower_mass * part_mass_sum) * part_lower_x_ +
        (t.d_lower_mass * part_lower_sum + t.d_mass_mass * part_mass_sum) * part_mass_x_;
    for (int64_t v = 0; v < p; ++v) {
      for (int64_t u = v; u < p; ++u) {
        information_(u, v) -= t.d_lower_lower * part_lower_x_(u) * part_lower_x_(v) +
                              t.d_lower_mass * (part_lower_x_(u) * part_mass_x_(v) +
                                                part_mass_x_(u) * part_lower_x_(v)) +
                              t.d_mass_mass * part_mass_x_(u) * part_mass_x_(v);
        score_outer_(u, v) += subject_beta_score_(u) * subject_beta_score_(v);
      }
    }
  });
  for (int64_t v = 0; v < p; ++v) {
    for (int64_t u = v + 1; u < p; ++u) {
      information_(v, u) = information_(u, v);
      score_outer_(v, u) = score_outer_(u, v);
    }
  }
  if (!beta_gradient_.allFinite() || !information_.allFinite() || !std::isfinite(scale_gradient) ||
      !std::isfinite(scale_information) || !scale_cross_.allFinite()) {
    return false;
  }
  // The system of the coefficients and the scale: where the covariates are not centred (a 0/1
  // column, or a separating one whose run-off moves the scale with it) a step with the baseline
  // held crawls along the ridge that the two make.
  Resize(&step_information_, p + 1, p + 1);
  step_information_.topLeftCorner(p, p) = information_;
  step_information_.col(p).head(p) = scale_cross_;
  step_information_.row(p).head(p) = scale_cross_.transpose();
  step_information_(p, p) = scale_information;
  Resize(&step_outer_, p + 1, p + 1);
  step_outer_.topLeftCorner(p, p) = score_outer_;
  step_outer_.col(p).head(p) = scale_outer_cross_;
  step_outer_.row(p).head(p) = scale_outer_cross_.transpose();
  step_outer_(p, p) = scale_outer;
  Resize(&step_gradient_, p + 1).head(p) = beta_gradient_;
  step_gradient_(p) = scale_gradient;
  if (scale_only) {
    // Newton's step on the scale alone where it curves down, else none.
    if (!(scale_information > 0.0)) return true;
    Resize(&step_direction_, p + 1).setZero();
    step_direction_(p) = scale_gradient / scale_information;
    step_gradient_.head(p).setZero();
  } else {
    // Damped towards the outer product of the scores where the information is not positive
    // definite.
    step_outer_.diagonal().array() += IcmTolerances::kScoresRidge;
    if (!DampedNewtonDirection(step_information_, step_outer_, IcmTolerances::kFirstDampingShare,
                               step_gradient_, &step_direction_)) {
      return true;
    }
  }
  Resize(&beta_direction_, p) = step_direction_.head(p);
  const double scale_direction = step_direction_(p);
  if (!scale_only) {
    Resize(&last_coefficient_step_, p) = beta_direction_;
    last_scale_step_ = scale_direction;
    Resize(&last_coefficient_information_, p, p) = information_;
    // The scale profiled out (where its own information is positive): what is left is the
    // information of the coefficients' contrasts over the subjects, whatever the covariates'
    // centring.
    Resize(&last_scale_free_information_, p, p) = information_;
    if (scale_information > 0.0) {
      last_scale_free_information_.noalias() -=
          (scale_cross_ / scale_information) * scale_cross_.transpose();
    }
  }
  const int64_t M = cumulative_.size();
  Resize(&trial_cumulative_, M);
  double share = 1.0;
  double value = 0.0;
  const bool held = HalveStepUntilHeld(
      step_gradient_.dot(step_direction_), log_likelihood_,
      [&](const double s) {
        Resize(&trial_beta_, p) = beta_ + s * beta_direction_;
        ExpsAt(trial_beta_, &trial_exps_);
        trial_cumulative_ = std::exp(s * scale_direction) * cumulative_;
        return Evaluate(trial_exps_, trial_cumulative_, &trial_point_, nullptr);
      },
      &share, &value);
  if (held) {
    *rise = value - log_likelihood_;
    beta_.swap(trial_beta_);
    cumulative_.swap(trial_cumulative_);
    exps_.Swap(&trial_exps_);
    point_.Swap(&trial_point_);
    log_likelihood_ = value;
  }
  return true;
}

bool IcmFit::Iterate(const bool baseline_only, double* rise) {
  // Through a link the other types' terms move the likelihood too; a profile's steps stay plain.
  const bool extrapolate = !baseline_only && link_ == nullptr;
  if (extrapolate) MarkMoveStart();
  if (baseline_only && probe_) {
    // A probe first follows its move with the scale, and takes what steps it can: far out the
    // baseline's derivatives in some jumps leave the doubles while its scale's do not.
    double scale_rise = 0.0;
    double baseline_rise = 0.0;
    double block_rise = 0.0;
    const bool scaled = CoefficientStep(true, &scale_rise);
    const bool stepped = BaselineStep(&baseline_rise) && BlockNewtonStep(&block_rise);
    *rise = scale_rise + baseline_rise + block_rise;
    return scaled || stepped;
  }
  double baseline_rise = 0.0;
  double block_rise = 0.0;
  if (levels_first_) {
    levels_first_ = false;
    if (!BlockNewtonStep(&block_rise)) return false;
    // A rise of the levels too small to try for is no sign that the baseline has none left.
    if (block_rise < least_tried_rise_ && !BaselineStep(&baseline_rise)) return false;
  } else {
    if (!BaselineStep(&baseline_rise)) return false;
    if (!BlockNewtonStep(&block_rise)) return false;
  }
  double coefficient_rise = 0.0;
  if (!baseline_only && !CoefficientStep(false, &coefficient_rise)) return false;
  const double steps_rise = baseline_rise + block_rise + coefficient_rise;
  double extrapolated_rise = 0.0;
  if (extrapolate) {
    const double factor = jump_.Factor(steps_rise);
    if (factor > 0.0) Extrapolate(factor, &extrapolated_rise);
  }
  *rise = jump_.Rise(steps_rise, extrapolated_rise);
  return true;
}

double RoadJump::Factor(const double steps_rise) {
  const double previous = previous_steps_rise_;
  // The ratio is read from two plain iterations in a row: after a jump the next iteration's rise
  // no longer shows the rate.
  previous_steps_rise_ = tried_last_ ? 0.0 : steps_rise;
  tried_last_ = false;
  if (!(previous > 0.0) || !(steps_rise > 0.0) || steps_rise >= previous) return 0.0;
  // The steps alternate between parts of the iterate and so converge linearly: the error shrinks
  // by c = sqrt(rise ratio) an iteration, and what is left lies about c / (1 - c) iterations'
  // moves further on.
  const double c = std::sqrt(steps_rise / previous);
  tried_last_ = true;
  return std::min(c / (1.0 - c), IcmTolerances::kMostExtrapolation);
}

double RoadJump::Rise(const double steps_rise, const double jump_rise) {
  const double rise = steps_rise + jump_rise + jumped_rise_;
  jumped_rise_ = jump_rise > 0.0 ? steps_rise + jump_rise : 0.0;
  return rise;
}

void IcmFit::MarkMoveStart() {
  Resize(&start_cumulative_, cumulative_.size()) = cumulative_;
  Resize(&start_beta_, beta_.size()) = beta_;
}

void IcmFit::MoveTrialAlong(const double factor) {
  const int64_t M = cumulative_.size();
  Resize(&trial_cumulative_, M);
  double level = 0.0;
  for (int64_t m = 0; m < M; ++m) {
    // Kept non-decreasing and non-negative where the move would cross.
    level = std::max(level, cumulative_(m) + factor * (cumulative_(m) - start_cumulative_(m)));
    trial_cumulative_(m) = level;
  }
  Resize(&trial_beta_, beta_.size()) = beta_ + factor * (beta_ - start_beta_);
  ExpsAt(trial_beta_, &trial_exps_);
}

void IcmFit::Extrapolate(const double factor, double* rise) {
  *rise = 0.0;
  MoveTrialAlong(factor);
  const double value = Evaluate(trial_exps_, trial_cumulative_, &trial_point_, nullptr);
  if (!(value > log_likelihood_)) return;
  *rise = value - log_likelihood_;
  cumulative_.swap(trial_cumulative_);
  beta_.swap(trial_beta_);
  exps_.Swap(&trial_exps_);
  point_.Swap(&trial_point_);
  log_likelihood_ = value;
}

void IcmFit::SetTrialAlongMove(const double factor) {
  MoveTrialAlong(factor);
  const int64_t n = data_->n_;
  Resize(&trial_point_.s_lower_, n);
  Resize(&trial_point_.s_mass_, n);
  for (int64_t i = 0; i < n; ++i) {
    SubjectS(i, trial_exps_, trial_cumulative_, &trial_point_.s_lower_(i),
             &trial_point_.s_mass_(i));
  }
}

void IcmFit::SwapTrial() {
  cumulative_.swap(trial_cumulative_);
  beta_.swap(trial_beta_);
  exps_.Swap(&trial_exps_);
  point_.Swap(&trial_point_);
  // The kept terms were formed at neither point's nodes and other types.
  point_.has_terms_ = false;
  trial_point_.has_terms_ = false;
}

bool IcmFit::StartProbe(const VectorXd& probe_beta, const VectorXd& lambda, IcmFit* probe) const {
  probe->SetLink(link_);
  probe->probe_ = true;
  // Quietly: a probe whose start has no finite likelihood is no rise.
  const generic_utils::ScopedOutputRedirect quiet(nullptr);
  return probe->Start(*data_, r_, probe_beta, lambda);
}

RunOffAnswer IcmFit::RunOff(const VectorXd& spreads, const int max_itr,
                            const bool converged) const {
  VectorXd lambda;
  Jumps(&lambda);
  RunOffQuestion question;
  question.beta = {beta_};
  question.spreads = {spreads};
  question.step = {last_coefficient_step_};
  question.information = {last_scale_free_information_};
  question.converged = converged;
  question.log_likelihood = log_likelihood_;
  // The probes start from the jumps and fit the baseline again; where the fit's own coefficients
  // so come to less than the fit's log-likelihood (digits lost between the cumulative hazard and
  // its jumps), the probes are held to that.
  question.reference = [&]() {
    IcmFit here;
    return StartProbe(beta_, lambda, &here) &&
                   !BaselineRefitReaches(log_likelihood_, max_itr, &here)
               ? here.LogLikelihood()
               : log_likelihood_;
  };
  // The last probe's jumps and power, from which the next one along the same direction starts.
  VectorXd onwards_lambda;
  double onwards_power = 1.0;
  question.refit_at = [&](const std::vector<VectorXd>& probe_beta, double, const double target,
                          const bool onwards, const double power) {
    const bool from_last = onwards && onwards_lambda.size() == lambda.size();
    VectorXd start = from_last ? onwards_lambda : lambda;
    const double from_power = from_last ? onwards_power : 1.0;
    if (power != from_power) PowerOfCumulativeHazard(power / from_power, &start);
    IcmFit probe;
    const bool started = StartProbe(probe_beta[0], start, &probe) ||
                         (from_last && StartProbe(probe_beta[0], lambda, &probe));
    if (!started) return kMinusInfinity;
    BaselineRefitReaches(target, max_itr, &probe);
    probe.Jumps(&onwards_lambda);
    onwards_power = power;
    return probe.LogLikelihood();
  };
  return FindRunOff(question);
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
  const int64_t M = cumulative_.size();
  Resize(lambda, M);
  for (int64_t m = 0; m < M; ++m) {
    (*lambda)(m) = m == 0 ? cumulative_(0) : cumulative_(m) - cumulative_(m - 1);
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
  if (link_ != nullptr || !point_.has_log_likelihoods_) {
    return std::isfinite(Evaluate(exps_, cumulative_, &trial_point_, per_subject->data()));
  }
  // The iterate holds its subjects' terms: a profile's last value costs no walk over the pieces.
  *per_subject = point_.subject_log_likelihood_;
  return std::isfinite(per_subject->sum());
}

}  // namespace regression
