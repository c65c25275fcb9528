#pragma once

// Whether a fit's coefficients have run off: the likelihood has no finite maximum, and rises
// towards its bound as a term, or a combination of terms, moves on without end. One event type or
// several, every valuation, with or without the covariance, the question is put the same way.
//
// The trigger does not look at how far a coefficient got before the fit stopped (that depends on
// the data's time scale and on where the rises fell below the stop: a separating term stops at a
// log hazard ratio of 4 on one file and of 190 on another). It looks, as R's coxph does, at the
// coefficients' Newton step where the fit stopped. At a finite maximum the fit stops once that
// step is a sliver of the coefficient's standard error; along a ridge that rises without end the
// curvature fades with the slope, so the step stays a sizeable share of the coefficient, or,
// where exp(beta . X) is beyond the doubles, the information along some direction is nil. The
// terms so flagged are probed, the baseline fitted again at each probe: moved on together 10
// further in the log hazard (along their step, else outwards along their own values), a term runs
// off when the log-likelihood does not fall there and does fall with that term moved back instead
// (a term already further out than that move: back, or back to zero); where no such joint move
// holds, each flagged term alone. At a finite maximum, however strong
// the effect, a move of 10 makes the likelihood fall by far more than the fit's precision.

#include <Eigen/Dense>
#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

namespace regression {

// A term is flagged when its Newton step moves the log hazard across its values by more than
// this share of the term's own move, counted from one unit (a coefficient near zero) up to ten
// (at a finite maximum the fit stops once the step is a sliver of the standard error; a step of
// a hundredth of a unit in the log hazard there means a standard error in the hundreds).
constexpr double kRunOffStepShare = 1e-3;
// Terms are flagged, too, along a direction of the coefficients (in the log hazard across their
// values) where the information is below this (a standard error a thousand times the spread):
// where exp(beta . X) is out of reach of the doubles, the derivatives and the step vanish with
// it, and two terms that move together over time can run off along their difference alone.
constexpr double kRunOffFlatCurvature = 1e-6;
// A term takes part in such a flat direction when its share of the direction is at least this.
constexpr double kRunOffFlatShare = 0.1;
// How far the probe moves a flagged term on, in the log hazard across its values.
constexpr double kRunOffProbeMove = 10.0;
// Baseline iterations of a probe before the size of its rises may end it.
constexpr int kRunOffProbeCreep = 20;
// A probe's log-likelihood that comes within this of the fit's counts as not having fallen.
constexpr double kRunOffLikelihoodSlack = 1e-6;
// A term is needed for the rise when moving it back makes the likelihood fall by more than this:
// ten times what the probes resolve, whose baseline refits stop within kRunOffLikelihoodSlack of
// their target and creep where the likelihood lies within a few times that of its bound (there a
// term that only drifted along costs a few millionths moved back, one that is needed far more).
constexpr double kRunOffNeedSlack = 10.0 * kRunOffLikelihoodSlack;

// Where a fit stopped, per event type: its coefficients, each covariate's spread (its largest
// less its smallest value) and the coefficients' last Newton step (empty: none was formed).
struct RunOffQuestion {
  std::vector<Eigen::VectorXd> beta;
  std::vector<Eigen::VectorXd> spreads;
  std::vector<Eigen::VectorXd> step;
  // The coefficients' information (the negative Hessian) where that step was formed, with the
  // baseline's scale free (IcmFit::LastScaleFreeInformation): where covariates are centred, a
  // separating term runs off with the scale, and the information with the baseline held does not
  // fade along it.
  std::vector<Eigen::MatrixXd> information;
  // The log-likelihood where the fit stopped, as the probes form it (see refit_at). Asked once,
  // and only where some term is flagged: forming it fits the baseline again, which costs a fit's
  // memory and iterations that a fit at its maximum has no use for.
  std::function<double()> reference;
  // The fit's own log-likelihood where it stopped (NaN: not known).
  double log_likelihood = std::numeric_limits<double>::quiet_NaN();
  // The log-likelihood at coefficients probe_beta (per event type), the baseline fitted again from
  // the fit's until it comes within kRunOffLikelihoodSlack of target or stops rising
  // (BaselineRefitReaches); -infinity where it is not finite.
  std::function<double(const std::vector<Eigen::VectorXd>& probe_beta, double target)> refit_at;
};

// The terms that run off, per event type (all empty: none do), and whether they do only together
// (terms that move together over time) rather than each alone (a level or group that separates
// the data).
struct RunOffAnswer {
  std::vector<std::vector<int>> terms;
  bool together = false;
  bool Any() const;
};

// The terms named over every event type of `terms` (as RunOffAnswer::terms holds them).
size_t NumRunOffTerms(const std::vector<std::vector<int>>& terms);

RunOffAnswer FindRunOff(const RunOffQuestion& question);

// Takes a probe, a fit started at the probe's coefficients, through its baseline-only iterations
// until its log-likelihood reaches within kRunOffLikelihoodSlack of `target`, stops rising, or
// plainly will not get there; returns whether it got there. Fit: bool Iterate(bool baseline_only,
// double* rise) and double LogLikelihood().
template <typename Fit>
bool BaselineRefitReaches(const double target, const int max_itr, Fit* probe) {
  double rise = 0.0;
  for (int i = 1; i < max_itr && probe->LogLikelihood() < target; ++i) {
    if (!probe->Iterate(true, &rise) || rise < 1e-9) break;
    // Once under way the baseline's rises shrink at least geometrically: a gap a thousand times
    // the last rise is one the probe will not close (at a finite maximum the gap is many units).
    // The first steps from a probe's start can creep before the baseline finds its way.
    if (i >= kRunOffProbeCreep && target - probe->LogLikelihood() > 1000.0 * rise) break;
  }
  return probe->LogLikelihood() >= target - kRunOffLikelihoodSlack;
}

}  // namespace regression
