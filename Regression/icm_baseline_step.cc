// The baseline step: one projected Newton step on the cumulative hazard Lambda_m = Lambda(t_m)
// over all its jumps at once (the iterative convex minorant). With the log-likelihood's gradient
// g_m in Lambda_m and a weight w_m, the diagonal of its negative Hessian (floored by a share of the
// subjects' squared scores), the proposal is the Lambda that minimizes
//   sum_m w_m (Lambda_m - (Lambda_m + g_m / w_m))^2
// among the non-decreasing, non-negative ones (pool-adjacent-violators); the iterate moves
// towards it, halved until the log-likelihood does not fall.

#include "Regression/icm_baseline_step.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Regression/engine_helpers.h"
#include "Regression/icm_fit.h"
#include "Regression/icm_subject_walks.h"

namespace regression {

using Eigen::VectorXd;
using engine_helpers::Resize;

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

void IcmPooling::Fit(const VectorXd& weights, VectorXd* fit) {
  IsotonicFit(target, weights, &value, &weight, &end, fit);
}

void IcmBaselineStep::FormSums(IcmFit* fit, IcmKeptEntries* keep) {
  const CompactEventData& data = *fit->data_;
  const int64_t M = data.M_;
  // The three sums of a time side by side from a cache line's start, so that a subject's entry
  // touches one line rather than three scattered over the times; and one time beyond the M, where
  // the entries that a subject with fixed covariates does not have go.
  constexpr int64_t kLine = 64 / sizeof(double);
  baseline_sums_.assign(kBaselineSums * (M + 1) + kLine, 0.0);
  double* const sums =
      baseline_sums_.data() +
      (kLine - reinterpret_cast<uintptr_t>(baseline_sums_.data()) / sizeof(double) % kLine) % kLine;
  const bool beyond = fit->current_.exps.beyond_;
  // The sums of an entry, in the order the terms are written below.
  auto add_entry = [&](const int32_t m, const IcmSubjectTerms& t, const double lower,
                       const double mass) {
    double* const at = sums + kBaselineSums * m;
    const double score = t.d_lower * lower + t.d_mass * mass;
    at[0] += score;
    at[1] -= t.d_lower_lower * lower * lower + 2.0 * t.d_lower_mass * lower * mass +
             t.d_mass_mass * mass * mass;
    at[2] += score * score;
  };
  // The same at r = 0 without a link, where d_lower is -1 and the derivatives in S_L's second order
  // are 0: without their products, which add nothing.
  auto add_plain_entry = [&](const int32_t m, const IcmSubjectTerms& t, const double lower,
                             const double mass) {
    double* const at = sums + kBaselineSums * m;
    const double score = -lower + t.d_mass * mass;
    at[0] += score;
    at[1] -= 0.0 + t.d_mass_mass * mass * mass;
    at[2] += score * score;
  };
  const bool plain = fit->r_ == 0.0 && fit->link_ == nullptr;
  fit->ForEachSubjectDerivatives([&](const int64_t i, const bool, const IcmSubjectTerms& t) {
    fit->PrefetchEntryLines(i, sums, kBaselineSums);
    IcmFixedEntryPair pair;
    if (!beyond && data.time_dep_slot_[i] < 0 && fit->FixedSubjectEntries(i, M, &pair)) {
      if (plain) {
        add_plain_entry(pair.lower_m, t, pair.e, pair.lower_mass);
        add_plain_entry(pair.upper_m, t, 0.0, pair.e);
      } else {
        add_entry(pair.lower_m, t, pair.e, pair.lower_mass);
        add_entry(pair.upper_m, t, 0.0, pair.e);
      }
      return;
    }
    const IcmEntrySpan entries = fit->SubjectEntries(i, false, keep);
    if (beyond && t.d_mass == 0.0) {
      for (const IcmEntry& entry : entries) {
        double* const at = sums + kBaselineSums * entry.m;
        const double score = t.d_lower * entry.lower;
        at[0] += score;
        at[1] -= t.d_lower_lower * entry.lower * entry.lower;
        at[2] += score * score;
      }
      return;
    }
    for (const IcmEntry& entry : entries) add_entry(entry.m, t, entry.lower, entry.mass);
  });
  Resize(&gradient_, M);
  Resize(&weights_, M);
  Resize(&outer_, M);
  for (int64_t m = 0; m < M; ++m) {
    const double* const at = sums + kBaselineSums * m;
    gradient_(m) = at[0];
    weights_(m) = at[1];
    outer_(m) = at[2];
  }
}

bool IcmBaselineStep::Take(IcmFit* fit, IcmKeptEntries* keep, double* rise) {
  *rise = 0.0;
  FormSums(fit, keep);
  const int64_t M = gradient_.size();
  // The diagonal of the Hessian where it curves down; where it does not (a distinct time that is
  // only the left end of right-censored subjects), a small share of the squared scores, so that
  // the time follows its neighbours through the pooling. Each time keeps its own scale: where the
  // hazard is large its curvature lies many orders below that of early times, and a floor
  // relative to the largest would swamp it and shrink its steps to nothing.
  // A time held at no hazard whose score would lower it further is at its bound: its step is 0.
  // Its curvature can leave the doubles (a subject whose interval is certain there, its exp(beta .
  // X) squared beyond them) while its score does not; the largest weight keeps it in place.
  for (int64_t m = 0; m < M; ++m) {
    if (fit->current_.cumulative(m) == 0.0 && gradient_(m) <= 0.0 && std::isfinite(gradient_(m)) &&
        !(std::isfinite(weights_(m)) && std::isfinite(outer_(m)))) {
      weights_(m) = std::numeric_limits<double>::max();
      outer_(m) = 0.0;
    }
  }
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
  Resize(&pooling_.target, M);
  for (int64_t m = 0; m < M; ++m) {
    const double w = weights_(m) > 0.0 ? weights_(m) : floor;
    weights_(m) = w;
    pooling_.target(m) = fit->current_.cumulative(m) + gradient_(m) / w;
  }
  pooling_.Fit(weights_, &fit->proposal_);
  fit->proposal_ = fit->proposal_.cwiseMax(0.0);
  fit->MoveBaselineTowardsProposal(gradient_.dot(fit->proposal_ - fit->current_.cumulative), rise);
  return true;
}

namespace {

// *trial halfway towards `iterate`.
void HalveTowardsIterate(VectorXd* trial, const VectorXd& iterate) {
  *trial = iterate + 0.5 * (*trial - iterate);
}

}  // namespace

double IcmFit::MoveBaselineTowardsProposal(const double predicted, double* rise) {
  *rise = 0.0;
  double share = 1.0;
  double value = 0.0;
  // At fixed exps each subject's S_L and mass are linear in the cumulative hazard, so that a
  // halved trial's lie halfway between the iterate's and the last trial's: no walk over the
  // subjects' pieces after the first trial, unless that one stopped short of the last subject
  // (its likelihood zero somewhere) or some exp is beyond the doubles (infinity less infinity).
  const bool along_line = !current_.exps.beyond_;
  bool walked = false;
  const bool held = HalveStepUntilHeld(
      predicted, current_.log_likelihood,
      [&](const double s) {
        Resize(&trial_.cumulative, current_.cumulative.size()) =
            current_.cumulative + s * (proposal_ - current_.cumulative);
        if (!walked) {
          const double trial = Evaluate(current_.exps, trial_.cumulative, &trial_.point, nullptr);
          walked = along_line && std::isfinite(trial);
          return trial;
        }
        HalveTowardsIterate(&trial_.point.s_lower_, current_.point.s_lower_);
        HalveTowardsIterate(&trial_.point.s_mass_, current_.point.s_mass_);
        return Evaluate(current_.exps, trial_.cumulative, &trial_.point, nullptr, true);
      },
      &share, &value, least_tried_rise_);
  if (!held) return 0.0;
  Accept(value, false, rise);
  return share;
}

}  // namespace regression
