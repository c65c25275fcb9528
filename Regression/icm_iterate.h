#pragma once

// The values of the Newton road (icm_fit.h) that its steps read and propose on: the iterate (the
// coefficients, their exps, the cumulative hazard, the subjects' point and the log-likelihood),
// and a subject's entries in the cumulative hazard.

#include <Eigen/Dense>
#include <cstdint>
#include <utility>

namespace regression {

// Per subject at one iterate: S_L, S_U - S_L and 1 - exp(-(G(S_U) - G(S_L))) (1 when
// right-censored), which the steps' derivatives are formed from. Through a link, whose terms
// cost a pass over the nodes, the point's terms themselves, derivatives and all, are in
// the fit's kept terms where has_terms_: they hold while the link's other values stand, so the
// steps after the first in an iteration read them from the trial that was taken. Without a link,
// each subject's log-likelihood where has_log_likelihoods_, which a trial's are set against.
struct IcmSubjectPoint {
  Eigen::VectorXd s_lower_;
  Eigen::VectorXd s_mass_;
  Eigen::VectorXd mass_probability_;
  Eigen::VectorXd subject_log_likelihood_;
  bool has_terms_ = false;
  bool has_log_likelihoods_ = false;
  void Swap(IcmSubjectPoint* other) {
    s_lower_.swap(other->s_lower_);
    s_mass_.swap(other->s_mass_);
    mass_probability_.swap(other->mass_probability_);
    subject_log_likelihood_.swap(other->subject_log_likelihood_);
    std::swap(has_terms_, other->has_terms_);
    std::swap(has_log_likelihoods_, other->has_log_likelihoods_);
  }
};

// exp(beta . X) at one beta: per subject with fixed covariates and per step piece; for each
// segment piece beta . X = a + b (t - t0), t0 its first time, as (a, b) from the fit's segment
// offsets on. beyond_: some exp(beta . X) is beyond the doubles (+infinity). A subject's
// derivatives in a certain interval are 0, and its entries times them must stay 0 rather than give
// infinity times 0: the steps then drop a part whose derivative is 0 (elsewhere nothing changes).
struct IcmExps {
  Eigen::VectorXd subject_;
  Eigen::VectorXd piece_;
  Eigen::VectorXd segment_;
  bool beyond_ = false;
  void Swap(IcmExps* other) {
    subject_.swap(other->subject_);
    piece_.swap(other->piece_);
    segment_.swap(other->segment_);
    std::swap(beyond_, other->beyond_);
  }
};

// One point of the road: the coefficients and their exps, the cumulative hazard Lambda(t_m)
// (non-decreasing and non-negative), the subjects' point there and its log-likelihood.
struct IcmIterate {
  Eigen::VectorXd beta;
  IcmExps exps;
  Eigen::VectorXd cumulative;
  IcmSubjectPoint point;
  double log_likelihood = 0.0;
  // Exchanges the two points; the coefficients and exps too where with_coefficients (the
  // baseline's steps move the cumulative hazard alone, at the iterate's exps).
  void Swap(IcmIterate* other, const bool with_coefficients) {
    cumulative.swap(other->cumulative);
    if (with_coefficients) {
      beta.swap(other->beta);
      exps.Swap(&other->exps);
    }
    point.Swap(&other->point);
    std::swap(log_likelihood, other->log_likelihood);
  }
};

// A coordinate of the cumulative hazard that a subject's S_L and mass depend on, with their
// coefficients there.
struct IcmEntry {
  int32_t m;
  double lower;
  double mass;
};

// A run of entries, read in order.
struct IcmEntrySpan {
  const IcmEntry* first;
  const IcmEntry* last;
  const IcmEntry* begin() const { return first; }
  const IcmEntry* end() const { return last; }
};

// The entries of the subjects with time-dependent covariates that one pass formed, kept for a
// later pass at the same exps: one run per subject, in the order of their slots.
class IcmKeptEntries {
 public:
  // Starts keeping the runs of `slots` subjects, none held.
  void Restart(const int64_t slots) {
    entries_.clear();
    begin_.assign(slots + 1, 0);
    held_ = 0;
  }
  // Whether the run of the subject at `slot` is the next to keep.
  bool Keeps(const int32_t slot) const { return slot == held_; }
  // Where that run is written: after the runs kept before.
  std::vector<IcmEntry>* Entries() { return &entries_; }
  // Ends the run just written.
  void EndRun() {
    begin_[held_ + 1] = static_cast<int64_t>(entries_.size());
    ++held_;
  }
  // Whether every subject's run is kept.
  bool Whole() const { return held_ + 1 == static_cast<int64_t>(begin_.size()); }
  IcmEntrySpan Of(const int32_t slot) const {
    return {entries_.data() + begin_[slot], entries_.data() + begin_[slot + 1]};
  }

 private:
  std::vector<IcmEntry> entries_;
  std::vector<int64_t> begin_;
  int64_t held_ = 0;
};

// A subject with fixed covariates as the steps' passes take it without branches: the coordinates
// of its entry at L's count ((e, -e), or (e, 0) when right-censored) and of its entry at R's
// ((0, e)), each `none` where it has no such entry.
struct IcmFixedEntryPair {
  int32_t lower_m;
  int32_t upper_m;
  double e;
  double lower_mass;
};

}  // namespace regression
