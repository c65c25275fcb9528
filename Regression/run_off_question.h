#pragma once

// The run-off question, written once for a fit of one event type (IcmFit) and of several that
// share a random effect (SharedEffectFit): where the fit ended, does its likelihood have no finite
// maximum, and along which terms?
//
// First, each event type's data are asked whether they are separated (separation.h): a direction
// of its terms along which no subject's likelihood falls whatever the baseline, and some subject's
// rises. That answer is the data's, not the fit's: wherever and however the fit ended, it is the
// same. A direction found is checked along its own moves at the fit's baseline (its jumps moved
// to the intervals' right ends, where the separation's claim holds), and every independent one is
// found (a type's terms of one are left out and the data asked again). Its terms are named: those
// it cannot do without. Where no type is separated, the run-off probes (run_off_rule.h) ask for
// what a separation of one threshold does not cover: events ordered by a covariate across
// several thresholds, and a shared effect that grows without bound. A probe's baseline refit first
// takes its scale alone (a move along the coefficients shifts the log hazard's level, which the
// scale follows in a Newton step or two, where the baseline's own steps may reshape it away from
// there first), then its baseline iterations, until it reaches its target, stops rising or its
// rises show it will not.
//
// The fit (IcmFit or SharedEffectFit) gives, per event type k < NumTypes(): TypeLayout(k),
// TypeBeta(k), TypeJumps(k, &lambda), TypeStep(k) and TypeInformation(k) (its last coefficient
// step and the information there, the baseline's scale free); SharedSigma() and
// SharedSigmaInformation() (NaN with one type); LogLikelihood(); StartProbeAt(beta, lambda, sigma,
// &probe), a quiet fit started there for the probes; ProbeScaleStep(&rise), a Newton step on the
// baseline's scale alone; Iterate(wishes, &rise); and StartContinuation(&continued), a fit
// that goes on from where this one is as it would.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Regression/run_off_rule.h"
#include "Regression/separation.h"

namespace regression {

// A probe's Newton steps on its baseline's scale alone before its baseline iterations, at most:
// the scale's likelihood is smooth and one-dimensional, and Newton's steps settle it in a few.
constexpr int kRunOffScaleSteps = 50;

// Takes a probe's baseline towards `target`: its scale alone first, then its baseline iterations
// (BaselineRefitReaches, at most max_itr).
template <typename Fit>
void RefitTowards(const double target, const int max_itr, Fit* probe) {
  double rise = 0.0;
  for (int i = 0;
       i < kRunOffScaleSteps && probe->LogLikelihood() < target - 0.1 * kRunOffResolution; ++i) {
    if (!probe->ProbeScaleStep(&rise) || !(rise > kRunOffRefitLeastRise)) break;
  }
  BaselineRefitReaches(target, max_itr, probe);
}

// Whether the log-likelihood along `direction` of type k's terms (its level moving the baseline's
// scale) does not fall at moves of kRunOffProbeMove, twice and four times that, from the fit's
// coefficients and its baseline moved to the intervals' right ends, nothing fitted again: the
// separation's claim, checked where the fit is.
template <typename Fit>
bool HoldsAlongSeparation(const Fit& fit, const size_t k, const SeparatingDirection& direction) {
  const size_t K = fit.NumTypes();
  std::vector<Eigen::VectorXd> beta(K);
  std::vector<Eigen::VectorXd> lambda(K);
  for (size_t kk = 0; kk < K; ++kk) {
    beta[kk] = fit.TypeBeta(kk);
    fit.TypeJumps(kk, &lambda[kk]);
  }
  MoveJumpsToRightEnds(fit.TypeLayout(k), &lambda[k]);
  const Eigen::VectorXd start_beta = beta[k];
  const Eigen::VectorXd start_lambda = lambda[k];
  double reference = -std::numeric_limits<double>::infinity();
  double move = 0.0;
  for (int probe = 0; probe <= kRunOffProbes; ++probe) {
    beta[k] = start_beta + move * direction.direction;
    lambda[k] = start_lambda * std::exp(-move * direction.level);
    Fit at;
    if (!fit.StartProbeAt(beta, lambda, fit.SharedSigma(), &at)) return false;
    if (probe == 0) {
      reference = at.LogLikelihood();
    } else if (!(at.LogLikelihood() >= reference - kRunOffResolution)) {
      return false;
    }
    move = probe == 0 ? kRunOffProbeMove : move * kRunOffMoveGrowth;
  }
  return true;
}

// The terms of each event type that separate its data (see above), every independent separation
// found; answer->together where one of them needs more than one term. A separation that holds
// from every baseline is asked for first, then one that holds from a baseline with jumps at the
// intervals' right ends (the two differ only for time-dependent covariates).
template <typename Fit>
void SeparatedTerms(const Fit& fit, const std::vector<Eigen::VectorXd>& spreads,
                    RunOffAnswer* answer) {
  for (size_t k = 0; k < fit.NumTypes(); ++k) {
    const CompactEventData& data = fit.TypeLayout(k);
    std::vector<SeparationClaim> claims = {SeparationClaim::kEveryBaseline};
    if (!data.time_dep_subject_.empty()) claims.push_back(SeparationClaim::kRightEnds);
    std::vector<bool> allowed(data.p_, true);
    // Per claim, the rows that the separations found so far leave where they are (empty: all):
    // a further one is asked among them (a second level without events among the subjects the
    // first leaves, where a group and its interaction with x would separate only because x did).
    std::vector<std::vector<uint8_t>> tied(claims.size());
    for (bool first = true;; first = false) {
      SeparatingDirection direction;
      bool separated = false;
      for (size_t c = 0; c < claims.size() && !separated; ++c) {
        // A further one separates the data on its own too, not only the rows tied at the first's
        // threshold.
        separated = FindSeparation(data, spreads[k], &allowed, &direction, claims[c], &tied[c]) ==
                        SeparationAnswer::kSeparated &&
                    (first || SeparatesEveryRow(data, spreads[k], claims[c], &direction)) &&
                    HoldsAlongSeparation(fit, k, direction);
      }
      if (!separated) break;
      int terms = 0;
      for (Eigen::Index j = 0; j < direction.shares.size(); ++j) {
        if (direction.shares(j) == 0.0) continue;
        answer->terms[k].push_back(static_cast<int>(j));
        allowed[j] = false;
        ++terms;
      }
      answer->together = answer->together || terms > 1;
      for (size_t c = 0; c < claims.size(); ++c) {
        KeepTiedRows(data, spreads[k], direction, claims[c], &tied[c]);
      }
    }
    std::sort(answer->terms[k].begin(), answer->terms[k].end());
  }
}

// The terms of each event type that separate its data, the question's first part alone: it reads
// the data and checks the directions it finds at the fit's iterate, which it costs no refit. The
// fits ask it as soon as their coefficients move far, rather than after the iterations that creep
// along a run-off.
template <typename Fit>
RunOffAnswer SeparationRunOff(const Fit& fit, const std::vector<Eigen::VectorXd>& spreads) {
  RunOffAnswer answer;
  answer.terms.assign(fit.NumTypes(), {});
  if (spreads.size() == fit.NumTypes()) SeparatedTerms(fit, spreads, &answer);
  return answer;
}

// When a fit that goes on asks SeparationRunOff: once its coefficients move the log hazard by a
// probe's move across some term's values, and again each time that largest move has doubled
// since it last asked (a strong effect at a finite maximum asks a few times; separated data are
// told by the first).
class SeparationAsking {
 public:
  // Whether to ask at coefficients beta (per event type, each term's spread in spreads).
  bool Due(const std::vector<Eigen::VectorXd>& spreads, const std::vector<Eigen::VectorXd>& beta) {
    double largest = 0.0;
    for (size_t k = 0; k < beta.size() && k < spreads.size(); ++k) {
      if (beta[k].size() != spreads[k].size()) continue;
      for (Eigen::Index j = 0; j < beta[k].size(); ++j) {
        largest = std::max(largest, std::abs(beta[k](j)) * spreads[k](j));
      }
    }
    if (!(largest >= next_)) return false;
    next_ = 2.0 * largest;
    return true;
  }

 private:
  double next_ = kRunOffProbeMove;
};

// The run-off probes' question at the fit's iterate (run_off_rule.h), each probe's baseline refit
// at most max_itr iterations.
template <typename Fit>
RunOffAnswer ProbedRunOff(const Fit& fit, const std::vector<Eigen::VectorXd>& spreads,
                          const int max_itr, const bool converged) {
  const size_t K = fit.NumTypes();
  RunOffQuestion question;
  question.converged = converged;
  question.spreads = spreads;
  question.sigma = fit.SharedSigma();
  question.sigma_information = fit.SharedSigmaInformation();
  std::vector<Eigen::VectorXd> lambda(K);
  for (size_t k = 0; k < K; ++k) {
    question.beta.push_back(fit.TypeBeta(k));
    question.step.push_back(fit.TypeStep(k));
    question.information.push_back(fit.TypeInformation(k));
    fit.TypeJumps(k, &lambda[k]);
  }
  // The probes start from the jumps: they are held to what the fit's own coefficients and sigma
  // give from there. Far out that can lie units below the fit's log-likelihood: a scale step
  // scales each subject's interval mass, while the cumulative hazard it scales cannot hold a rise
  // of a few of its last digits that an exp(beta . X) of e^100 makes a whole mass.
  question.reference = [&]() {
    Fit here;
    return fit.StartProbeAt(question.beta, lambda, question.sigma, &here) ? here.LogLikelihood()
                                                                          : fit.LogLikelihood();
  };
  // The last probe's jumps and power, from which the next one along the same direction starts.
  std::vector<Eigen::VectorXd> onwards_lambda;
  double onwards_power = 1.0;
  question.refit_at = [&](const std::vector<Eigen::VectorXd>& probe_beta, const double sigma,
                          const double target, const bool onwards, const double power) {
    const bool from_last = onwards && onwards_lambda.size() == lambda.size();
    std::vector<Eigen::VectorXd> start = from_last ? onwards_lambda : lambda;
    const double from_power = from_last ? onwards_power : 1.0;
    if (power != from_power) {
      for (Eigen::VectorXd& jumps : start) PowerOfCumulativeHazard(power / from_power, &jumps);
    }
    Fit probe;
    const bool started = fit.StartProbeAt(probe_beta, start, sigma, &probe) ||
                         (from_last && fit.StartProbeAt(probe_beta, lambda, sigma, &probe));
    if (!started) return -std::numeric_limits<double>::infinity();
    RefitTowards(target, max_itr, &probe);
    onwards_lambda.resize(K);
    for (size_t k = 0; k < K; ++k) probe.TypeJumps(k, &onwards_lambda[k]);
    onwards_power = power;
    return probe.LogLikelihood();
  };
  return FindRunOff(question);
}

// The terms along which the fit's likelihood has no finite maximum, where it ended (`converged`:
// on its rises), given each type's terms' spreads; each probe's refit takes at most max_itr
// iterations. Where the probes found something at an end short of the stop, they are asked again
// where the fit, continued as `continuation` says, ends (ContinuedRunOff); a separation needs no
// continuing.
template <typename Fit>
RunOffAnswer AskRunOff(const Fit& fit, const std::vector<Eigen::VectorXd>& spreads,
                       const int max_itr, const bool converged,
                       const RunOffContinuation& continuation) {
  if (spreads.size() != fit.NumTypes()) return SeparationRunOff(fit, spreads);
  RunOffAnswer answer = SeparationRunOff(fit, spreads);
  if (answer.Any()) return answer;
  answer = ProbedRunOff(fit, spreads, max_itr, converged);
  if (!AskedAgainWhereContinued(converged, answer, continuation)) return answer;
  Fit continued;
  if (!fit.StartContinuation(&continued)) return answer;
  return ContinuedRunOff(continuation, &continued, [&](const bool stopped) {
    return AskRunOff(continued, spreads, max_itr, stopped, RunOffContinuation());
  });
}

}  // namespace regression
