#pragma once

// Whether a fit's likelihood has no finite maximum. One event type or several, every valuation,
// with or without the covariance, the question is put the same way, wherever the fit ended:
//
// The likelihood has no finite maximum when along some direction of the coefficients (per event
// type, in the log hazard across the covariates' values; with several event types sigma, the
// spread of their shared effect in the log hazard, counts as a direction too) the log-likelihood,
// the baseline fitted again, does not fall as the fit moves on without end. The candidate
// directions come from the fit itself: those where its information with the baseline's scale free
// is next to nil, its last Newton step, the coefficients' own direction (all together, and each
// term far out alone) and sigma's. A fit at a finite maximum costs no probe: only directions along
// which the fit's curvature says a first move would cost little are probed, and where the fit did
// not stop on its rises (the iteration limit, a step that could not be formed) its step and own
// direction, and terms already far out. A candidate holds when the log-likelihood at moves of 10,
// 20 and 40 in the log hazard comes within what the probes resolve of the fit's, formed as the
// probes form theirs: the moves grow, so the answer does not hang on where the fit stopped. At a
// finite maximum a move of 10 lowers the likelihood by far more than its doubles resolve. A
// direction that holds names its terms: those it cannot do without (left out smallest share first
// while the rest still holds), and any other that the likelihood needs where the fit is (moved back
// to zero, it falls).

#include <Eigen/Dense>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <iostream>
#include <limits>
#include <vector>

#include "GenericUtils/output_guard.h"
#include "Regression/icm_fit_options.h"

namespace regression {

// The rule's constants, all of them.
//
// A probe's first move along a direction, in the log hazard across the terms' values (sigma: in
// the spread of the shared effect's log hazard); the later probes move kRunOffMoveGrowth times as
// far as the one before, kRunOffProbes in all (10, 20 and 40): a maximum that the first move
// passes is found by the later ones, wherever the fit stopped.
constexpr double kRunOffProbeMove = 10.0;
constexpr double kRunOffMoveGrowth = 2.0;
constexpr int kRunOffProbes = 3;
// A direction is probed when the fit's curvature along it says the first move would lower the
// log-likelihood by less than this (at a finite maximum the fall is the information times 50, in
// the log hazard across the values: units for any term the data inform).
constexpr double kRunOffProbedFall = 1.0;
// What the probes resolve: a probe within this of the fit's log-likelihood has not fallen. Their
// baseline refits stop within a tenth of it of their target, or where they creep (far out, where a
// refit's rises shrink slowly, a few millionths short). At a finite maximum a move of
// kRunOffProbeMove falls by 50 times the information along it (in the log hazard across the
// values): by this much only where its standard error is some 2,000.
constexpr double kRunOffResolution = 1e-5;
// Shares of a direction, its largest 1: below kRunOffRoundingShare a share is the rounding of the
// step or eigenvector it came from; below kRunOffMinorShare it is a term that the direction moves
// only a little along (a term of a finite effect beside one that runs off).
constexpr double kRunOffRoundingShare = 1e-3;
constexpr double kRunOffMinorShare = 0.1;
// Two candidate directions whose cosine is above this are one (the same direction twice).
constexpr double kRunOffSameDirection = 1.0 - 1e-9;
// A probe's baseline refit (BaselineRefitReaches) goes on until it reaches its target or its rises
// show it will not: once they shrink, by at most a ratio rho an iteration over the last
// kRunOffRateIterations, the rise left is at most the last rise times rho / (1 - rho), and a gap
// to the target kRunOffRefitMargin times that is out of its reach. Below kRunOffRefitLeastRise a
// probe's scale steps stop.
constexpr int kRunOffRateIterations = 3;
constexpr double kRunOffRefitMargin = 10.0;
constexpr double kRunOffRefitLeastRise = 1e-9;

// Where a fit stopped, per event type: its coefficients, each covariate's spread (its largest
// less its smallest value) and the coefficients' last Newton step (empty: none was formed).
struct RunOffQuestion {
  std::vector<Eigen::VectorXd> beta;
  std::vector<Eigen::VectorXd> spreads;
  std::vector<Eigen::VectorXd> step;
  // The coefficients' information (the negative Hessian) where that step was formed, with the
  // baseline's scale free (IcmFit::LastScaleFreeInformation), so that centring a column changes
  // nothing; empty or not finite: not known.
  std::vector<Eigen::MatrixXd> information;
  // With several event types, sigma (NaN: one type) and its information with the types' scales
  // free where the last step on it was formed (NaN: not known).
  double sigma = std::numeric_limits<double>::quiet_NaN();
  double sigma_information = std::numeric_limits<double>::quiet_NaN();
  // Whether the fit stopped on its rises (not at the iteration limit or after a step that could
  // not be formed).
  bool converged = true;
  // The log-likelihood where the fit stopped as the probes form it: at the fit's coefficients
  // from its baseline, not fitted again (a probe there holds as it starts). Far out that can lie
  // below the fit's own log-likelihood, which the probes cannot form again. Asked at most once,
  // and only where some direction is probed.
  std::function<double()> reference;
  // The log-likelihood at coefficients probe_beta (per event type) and sigma probe_sigma, the
  // baseline fitted again until it comes within a tenth of kRunOffResolution of target (a
  // probe's: the least value at which it holds) or stops rising (BaselineRefitReaches), from the
  // fit's baseline or (onwards) from the last probe's, which lay a shorter way along the same
  // direction; -infinity where it is not finite. `power`: how many times the fit's the move makes
  // the log hazard (along the coefficients' own direction, or sigma's), so that the baseline
  // starts from the fit's cumulative hazard raised to that power: far out, where the likelihood
  // rises without end as the log hazard is stretched, the baseline's log stretches with it, which
  // its steps alone would take long to find.
  std::function<double(const std::vector<Eigen::VectorXd>& probe_beta, double probe_sigma,
                       double target, bool onwards, double power)>
      refit_at;
};

// The terms that run off, per event type (all empty: none do), whether they do only together
// (terms that move together over time) rather than each alone (a level or group, a threshold in a
// covariate), and whether sigma, the event types' shared effect, grows without bound.
struct RunOffAnswer {
  std::vector<std::vector<int>> terms;
  bool together = false;
  bool sigma = false;
  bool Any() const;
};

// The terms named over every event type of `terms` (as RunOffAnswer::terms holds them).
size_t NumRunOffTerms(const std::vector<std::vector<int>>& terms);

RunOffAnswer FindRunOff(const RunOffQuestion& question);

// A fit that ended short of its stop (at the iteration limit, or after a step that could not be
// formed) may lie any way below a finite maximum: ended after a few iterations, its probes climb
// toward a maximum that lies hundreds out in the log hazard. Where a direction holds there, the
// fit is continued for the question alone, by at most `iterations` more (what a low --max_itr
// left of the default limit), until an iteration rises by less than `stop_rise`, and the answer
// is the one where it ended then: a run-off found early is one the fit, carried on, confirms.
struct RunOffContinuation {
  int iterations = 0;
  double stop_rise = 0.0;
};

// Whether the answer `found`, asked where a fit ended (`converged`: on its rises), is asked again
// where the fit, continued as `continuation` says, ends.
inline bool AskedAgainWhereContinued(const bool converged, const RunOffAnswer& found,
                                     const RunOffContinuation& continuation) {
  return !converged && found.Any() && continuation.iterations > 0;
}

// Where AskedAgainWhereContinued: the answer `ask_at(converged)` gives where *continued, a fit
// started where that one ended, ends. Fit: bool Iterate(const IcmIterationOptions&, double* rise).
template <typename Fit, typename Ask>
RunOffAnswer ContinuedRunOff(const RunOffContinuation& continuation, Fit* continued,
                             const Ask& ask_at) {
  // At a large file that can take minutes: said, so that the wait is not taken for a hang.
  std::cout << "Note: the fit ended before it converged, with coefficients that seem to grow "
               "without bound. To tell whether the likelihood has a finite maximum it goes on "
               "for at most "
            << continuation.iterations
            << " more iterations; the estimates reported stay those where it ended." << std::endl;
  const generic_utils::ScopedOutputRedirect quiet(nullptr);
  double rise = 0.0;
  for (int i = 0; i < continuation.iterations; ++i) {
    if (!continued->Iterate(kIcmWholeIteration, &rise)) return ask_at(false);
    if (rise < continuation.stop_rise) return ask_at(true);
  }
  return ask_at(false);
}

// Takes a probe, a fit started at the probe's coefficients, through its baseline-only iterations
// until its log-likelihood reaches within a tenth of kRunOffResolution of `target`, or a bound on
// what the baseline can reach lies below it (where the fit has one: the log-likelihood concave in
// the jumps), or its rises show that it will not (see kRunOffRefitMargin), or an iteration moves
// nothing or fails, at most max_itr of them; returns whether it got there. Fit: bool
// Iterate(const IcmIterationOptions&, double* rise), double LogLikelihood() and double
// BaselineMaximumBound() (+infinity where there is none).
template <typename Fit>
bool BaselineRefitReaches(const double target, const int max_itr, Fit* probe) {
  const double reached = target - 0.1 * kRunOffResolution;
  double rises[kRunOffRateIterations + 1] = {};
  for (int i = 1; i < max_itr && probe->LogLikelihood() < reached; ++i) {
    if (probe->BaselineMaximumBound() < reached) break;
    double rise = 0.0;
    if (!probe->Iterate(kIcmBaselineOnly, &rise) || !(rise > 0.0)) break;
    for (int k = kRunOffRateIterations; k > 0; --k) rises[k] = rises[k - 1];
    rises[0] = rise;
    if (i <= kRunOffRateIterations) continue;
    // The largest ratio of a rise to the one before it, over the last few.
    double rate = 0.0;
    for (int k = 0; k < kRunOffRateIterations; ++k) rate = std::max(rate, rises[k] / rises[k + 1]);
    if (rate < 1.0 &&
        reached - probe->LogLikelihood() > kRunOffRefitMargin * rise * rate / (1.0 - rate)) {
      break;
    }
  }
  return probe->LogLikelihood() >= reached;
}

}  // namespace regression
