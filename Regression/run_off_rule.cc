#include "Regression/run_off_rule.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::vector;

bool RunOffAnswer::Any() const { return NumRunOffTerms(terms) > 0; }

size_t NumRunOffTerms(const vector<vector<int>>& terms) {
  size_t named = 0;
  for (const vector<int>& type_terms : terms) named += type_terms.size();
  return named;
}

namespace {

// Term j of one event type, flagged, and its probe's direction in the log hazard across its values.
struct Flagged {
  size_t k;
  int j;
  double move;
  // Flagged as flat only: where exp(beta . X) is out of reach, a term that the likelihood needs
  // and one that drifted along are both flat; the one needed is the one whose coefficient the
  // likelihood cannot do without (at zero it falls).
  bool flat_only;
};

// Per term of one event type, its share of the directions of the coefficients, in the log hazard
// across their values, along which the information is below kRunOffFlatCurvature: oriented
// outwards (the way the coefficients already lie), the largest share of each direction 1, zero
// for a term that takes no part.
VectorXd FlatShares(const VectorXd& beta, const VectorXd& spreads, const MatrixXd& information) {
  const Eigen::Index p = beta.size();
  VectorXd shares = VectorXd::Zero(p);
  // The information of moves in the log hazard across the terms' values (beta_j = move_j /
  // spread_j).
  const VectorXd per_spread =
      spreads.unaryExpr([](const double spread) { return spread > 0.0 ? 1.0 / spread : 0.0; });
  const MatrixXd scaled = per_spread.asDiagonal() * information * per_spread.asDiagonal();
  if (!scaled.allFinite()) return shares;
  const Eigen::SelfAdjointEigenSolver<MatrixXd> eigen(scaled);
  if (eigen.info() != Eigen::Success) return shares;
  const VectorXd at = beta.cwiseProduct(spreads);
  for (Eigen::Index d = 0; d < p; ++d) {
    if (eigen.eigenvalues()(d) > kRunOffFlatCurvature) continue;
    VectorXd direction = eigen.eigenvectors().col(d);
    direction /= direction.cwiseAbs().maxCoeff();
    if (direction.dot(at) < 0.0) direction = -direction;
    for (Eigen::Index j = 0; j < p; ++j) {
      if (std::abs(direction(j)) >= kRunOffFlatShare) shares(j) += direction(j);
    }
  }
  return shares;
}

}  // namespace

RunOffAnswer FindRunOff(const RunOffQuestion& question) {
  const size_t K = question.beta.size();
  RunOffAnswer answer;
  answer.terms.assign(K, {});
  if (question.spreads.size() != K || question.step.size() != K ||
      question.information.size() != K || !question.reference || !question.refit_at) {
    return answer;
  }
  // Each flagged term's move in the log hazard across its values: its step's, or (flat only) its
  // share of a flat direction.
  vector<Flagged> flagged;
  double largest = 0.0;
  for (size_t k = 0; k < K; ++k) {
    const VectorXd& beta = question.beta[k];
    const VectorXd& spreads = question.spreads[k];
    const VectorXd& step = question.step[k];
    const MatrixXd& information = question.information[k];
    const Eigen::Index p = beta.size();
    if (spreads.size() != p || step.size() != p || information.rows() != p ||
        information.cols() != p) {
      continue;
    }
    const VectorXd flat = FlatShares(beta, spreads, information);
    for (Eigen::Index j = 0; j < p; ++j) {
      const double move = step(j) * spreads(j);
      const double span = std::abs(beta(j)) * spreads(j);
      if (!(spreads(j) > 0.0) || !std::isfinite(span)) continue;
      const bool steps_on = std::isfinite(move) &&
                            std::abs(move) > kRunOffStepShare * std::min(std::max(span, 1.0), 10.0);
      if (steps_on) {
        flagged.push_back({k, static_cast<int>(j), move, false});
        largest = std::max(largest, std::abs(move));
      } else if (flat(j) != 0.0) {
        flagged.push_back({k, static_cast<int>(j), kRunOffProbeMove * flat(j), true});
      }
    }
  }
  if (flagged.empty()) return answer;
  const double reference = question.reference();
  // What the probes resolve: no finer than the fit's own point is formed again from its estimates
  // (far out along a ridge that rises without end, where exp(beta . X) spans hundreds of units of
  // the log hazard, that loses units; at a finite maximum nothing).
  const double resolution =
      std::isfinite(question.log_likelihood)
          ? std::max(kRunOffLikelihoodSlack, question.log_likelihood - reference)
          : kRunOffLikelihoodSlack;
  auto holds_at = [&](const vector<VectorXd>& probe_beta, const double target) {
    return question.refit_at(probe_beta, target) >= target - resolution;
  };
  // The flagged terms moved on together by `moves` (in the log hazard across their values). When
  // the likelihood holds there, answer gets the terms it needs moved on: those with which moved
  // back as far instead (a flat one: to zero) it falls by more than kRunOffNeedSlack. A term that
  // only drifted along (as a term may once the others have made every interval certain) can go back
  // without loss, and terms of two event types that run off each on their own are each needed,
  // which leaving one where it is would not show (the other's rise would make up for it).
  // A term already further out than the probe's move may have made its own intervals certain to
  // the last digit: its share of what the likelihood lacks is then below anything the probes
  // resolve, and moved back by the probe's move it costs nothing, needed or not (one event type
  // run far, beside another whose terms still leave a few millionths). Such a term is moved back to
  // zero as well: one that is needed then takes every interval's certainty with it, while one that
  // only drifted along still costs nothing.
  auto run_off_together = [&](const vector<double>& moves) {
    vector<VectorXd> joint = question.beta;
    for (size_t f = 0; f < flagged.size(); ++f) {
      joint[flagged[f].k](flagged[f].j) += moves[f] / question.spreads[flagged[f].k](flagged[f].j);
    }
    const double at_joint = question.refit_at(joint, reference);
    if (!(at_joint >= reference - resolution)) return false;
    auto needed_back_at = [&](const Flagged& flag, const double value) {
      vector<VectorXd> back = joint;
      back[flag.k](flag.j) = value;
      return !(question.refit_at(back, at_joint) >= at_joint - kRunOffNeedSlack);
    };
    double widest_move = 0.0;
    for (const double move : moves) widest_move = std::max(widest_move, std::abs(move));
    for (size_t f = 0; f < flagged.size(); ++f) {
      const Flagged& flag = flagged[f];
      // A term the move left where it was is not one it found running off.
      if (moves[f] == 0.0) continue;
      const double beta = question.beta[flag.k](flag.j);
      const double spread = question.spreads[flag.k](flag.j);
      bool needed = flag.flat_only ? needed_back_at(flag, 0.0)
                                   : needed_back_at(flag, beta - moves[f] / spread) ||
                                         (std::abs(beta) * spread > kRunOffProbeMove &&
                                          needed_back_at(flag, 0.0));
      // A term with a minor share of the move, still finding its own finite maximum where the
      // fit stopped, costs something moved back too (far out along such a ridge the probes'
      // baselines creep and resolve little): it runs off only if, moved on by the probe's whole
      // move, the likelihood holds there as well.
      if (needed && !flag.flat_only && std::abs(moves[f]) < kRunOffFlatShare * widest_move) {
        vector<VectorXd> on = joint;
        on[flag.k](flag.j) += std::copysign(kRunOffProbeMove, moves[f]) / spread;
        needed = question.refit_at(on, at_joint) >= at_joint - resolution;
      }
      if (needed) answer.terms[flag.k].push_back(flag.j);
    }
    return answer.Any();
  };
  // Along their step, the largest step's move kRunOffProbeMove, turned outwards (the way the
  // coefficients already lie: where the likelihood is all but flat the step's sign is noise);
  // else outwards along their own values, the largest kRunOffProbeMove further (where the step,
  // formed with the baseline held, turns before the likelihood does).
  vector<double> along_step(flagged.size());
  vector<double> outwards(flagged.size());
  double widest = 0.0;
  double step_outwards = 0.0;
  for (const Flagged& f : flagged) {
    const double at = question.beta[f.k](f.j) * question.spreads[f.k](f.j);
    widest = std::max(widest, std::abs(at));
    if (!f.flat_only) step_outwards += f.move * at;
  }
  const double step_scale = (step_outwards < 0.0 ? -kRunOffProbeMove : kRunOffProbeMove) / largest;
  for (size_t f = 0; f < flagged.size(); ++f) {
    const Flagged& flag = flagged[f];
    along_step[f] = flag.flat_only ? flag.move : flag.move * step_scale;
    // A flat term still near zero is one whose intervals the others have made certain more often
    // than one that runs off (which the fit takes far out): it stays where it is.
    if (flag.flat_only &&
        std::abs(question.beta[flag.k](flag.j)) * question.spreads[flag.k](flag.j) <=
            kRunOffProbeMove) {
      along_step[f] = 0.0;
    }
    outwards[f] = question.beta[flag.k](flag.j) * question.spreads[flag.k](flag.j) *
                  kRunOffProbeMove / widest;
  }
  // The moves that held: each term alone is probed as far along them.
  const vector<double>* held = nullptr;
  if (largest > 0.0 && run_off_together(along_step)) {
    held = &along_step;
  } else if (widest > 0.0 && run_off_together(outwards)) {
    held = &outwards;
  }
  if (held != nullptr) {
    const size_t named = NumRunOffTerms(answer.terms);
    // One term that the likelihood needs moved separates the data alone; several move together,
    // unless each also runs off alone.
    bool each_alone = named > 1;
    for (size_t k = 0; k < K && each_alone; ++k) {
      for (const int j : answer.terms[k]) {
        vector<VectorXd> alone = question.beta;
        for (size_t f = 0; f < flagged.size(); ++f) {
          if (flagged[f].k == k && flagged[f].j == j) {
            alone[k](j) += (*held)[f] / question.spreads[k](j);
          }
        }
        if (!holds_at(alone, reference)) {
          each_alone = false;
          break;
        }
      }
    }
    answer.together = named > 1 && !each_alone;
    return answer;
  }
  // Each flagged term alone: one that separates the data while another flagged term, at a finite
  // maximum the fit had not reached, makes the joint move fall.
  for (const Flagged& f : flagged) {
    vector<VectorXd> alone = question.beta;
    alone[f.k](f.j) += std::copysign(kRunOffProbeMove, f.move) / question.spreads[f.k](f.j);
    if (holds_at(alone, reference)) answer.terms[f.k].push_back(f.j);
  }
  if (answer.Any()) return answer;
  // Where no probe shows it, the terms of a direction without information that the fit has
  // already taken further out than the probe's move: there, with exp(beta . X) spanning hundreds
  // of units of the log hazard, the fit's own log-likelihood is not formed again from its
  // estimates to within units, and no probe resolves the rise; no finite maximum lies that far
  // out along a direction whose standard error is a thousand.
  for (const Flagged& f : flagged) {
    if (f.flat_only &&
        std::abs(question.beta[f.k](f.j)) * question.spreads[f.k](f.j) > kRunOffProbeMove) {
      answer.terms[f.k].push_back(f.j);
    }
  }
  answer.together = NumRunOffTerms(answer.terms) > 1;
  return answer;
}

}  // namespace regression
