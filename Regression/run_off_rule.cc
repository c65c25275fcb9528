#include "Regression/run_off_rule.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::vector;

bool RunOffAnswer::Any() const { return sigma || NumRunOffTerms(terms) > 0; }

size_t NumRunOffTerms(const vector<vector<int>>& terms) {
  size_t named = 0;
  for (const vector<int>& type_terms : terms) named += type_terms.size();
  return named;
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A direction of the fit: per event type, each term's move in the log hazard across its values,
// and sigma's.
struct Direction {
  vector<VectorXd> terms;
  double sigma = 0.0;

  double Largest() const {
    double largest = std::abs(sigma);
    for (const VectorXd& t : terms) {
      if (t.size() > 0) largest = std::max(largest, t.cwiseAbs().maxCoeff());
    }
    return largest;
  }
  double Dot(const Direction& other) const {
    double dot = sigma * other.sigma;
    for (size_t k = 0; k < terms.size(); ++k) dot += terms[k].dot(other.terms[k]);
    return dot;
  }
  // Scaled so that its largest share is 1, its shares below kRunOffRoundingShare dropped; false
  // where it has none (or is not finite).
  bool Normalize() {
    const double largest = Largest();
    if (!(largest > 0.0) || !std::isfinite(largest)) return false;
    sigma /= largest;
    if (std::abs(sigma) < kRunOffRoundingShare) sigma = 0.0;
    for (VectorXd& t : terms) {
      t /= largest;
      for (Eigen::Index j = 0; j < t.size(); ++j) {
        if (std::abs(t(j)) < kRunOffRoundingShare) t(j) = 0.0;
      }
    }
    return true;
  }
};

// No move, shaped as `like`.
Direction NoMove(const Direction& like) {
  Direction d;
  for (const VectorXd& t : like.terms) d.terms.push_back(VectorXd::Zero(t.size()));
  return d;
}

// Term j of event type k alone, outwards along `sign` (sigma where j < 0).
Direction Alone(const Direction& like, const size_t k, const Eigen::Index j, const double sign) {
  Direction d = NoMove(like);
  if (j < 0) {
    d.sigma = sign;
  } else {
    d.terms[k](j) = sign;
  }
  return d;
}

class Prober {
 public:
  explicit Prober(const RunOffQuestion& question) : q_(question) {
    const size_t K = q_.beta.size();
    at_.sigma = std::isfinite(q_.sigma) ? q_.sigma : 0.0;
    for (size_t k = 0; k < K; ++k) {
      at_.terms.push_back(q_.beta[k].cwiseProduct(q_.spreads[k]));
      // The information of moves in the log hazard across the terms' values (beta_j = move_j /
      // spread_j); a term without spread has no move.
      const VectorXd per_spread = q_.spreads[k].unaryExpr(
          [](const double spread) { return spread > 0.0 ? 1.0 / spread : 0.0; });
      const MatrixXd& information = q_.information[k];
      const Eigen::Index p = q_.beta[k].size();
      information_.push_back(
          information.rows() == p && information.cols() == p
              ? MatrixXd(per_spread.asDiagonal() * information * per_spread.asDiagonal())
              : MatrixXd());
    }
  }

  const Direction& At() const { return at_; }
  const MatrixXd& Information(const size_t k) const { return information_[k]; }
  size_t NumTypes() const { return at_.terms.size(); }

  // What a move of kRunOffProbeMove along d would cost by the fit's own curvature; NaN where the
  // curvature is not known.
  double PredictedFall(const Direction& d) const {
    double curvature = 0.0;
    for (size_t k = 0; k < d.terms.size(); ++k) {
      if (!(d.terms[k].cwiseAbs().maxCoeff() > 0.0)) continue;
      const MatrixXd& information = information_[k];
      if (information.size() == 0 || !information.allFinite()) return kNaN;
      curvature += d.terms[k].dot(information * d.terms[k]);
    }
    if (d.sigma != 0.0) {
      if (!std::isfinite(q_.sigma_information)) return kNaN;
      curvature += d.sigma * d.sigma * q_.sigma_information;
    }
    return 0.5 * kRunOffProbeMove * kRunOffProbeMove * curvature;
  }

  // Whether the log-likelihood at beta and sigma, the baseline fitted again from the fit's, does
  // not fall below the fit's.
  bool HoldsAt(const vector<VectorXd>& beta, const double sigma) {
    return Reaches(RefitAt(beta, sigma), Least(Reference()));
  }
  // The log-likelihood at beta and sigma, the baseline fitted again from the fit's; each point
  // once (the naming asks for some twice).
  double RefitAt(const vector<VectorXd>& beta, const double sigma) {
    for (const Refitted& done : refitted_) {
      const bool same_sigma = done.sigma == sigma || (std::isnan(done.sigma) && std::isnan(sigma));
      if (same_sigma && done.beta == beta) return done.log_likelihood;
    }
    refitted_.push_back({beta, sigma, q_.refit_at(beta, sigma, Reference(), false, 1.0)});
    return refitted_.back().log_likelihood;
  }

  // Whether probes measured against `log_likelihood` can tell anything at the fit's scale: the
  // fit's whole log-likelihood must not be lost in its rounding. Far below, where some subject's
  // interval has left the doubles, a refit creeps up by halves until it stops, and where it
  // stopped, not the likelihood, decides what probes from there reach.
  bool Resolves(const double log_likelihood) {
    return std::isfinite(log_likelihood) &&
           -log_likelihood * std::numeric_limits<double>::epsilon() <= -Reference();
  }

  // Whether the log-likelihood, the baseline fitted again, does not fall along d (normalized)
  // at any of the growing moves.
  bool Holds(const Direction& d) { return HoldsFrom(q_.beta, Reference(), d); }

  // The same from coefficients `from` (the fit's sigma), whose log-likelihood is `reference`;
  // each once (the naming asks again along directions the candidates held or failed along).
  bool HoldsFrom(const vector<VectorXd>& from, const double reference, const Direction& d) {
    for (const Probed& done : probed_) {
      if (done.reference == reference && done.sigma == d.sigma && done.terms == d.terms &&
          done.from == from) {
        return done.holds;
      }
    }
    probed_.push_back({from, reference, d.terms, d.sigma, ProbesHold(from, reference, d)});
    return probed_.back().holds;
  }

 private:
  bool ProbesHold(const vector<VectorXd>& from, const double reference, const Direction& d) {
    // Along the coefficients' own direction (with sigma), or sigma's alone, a move stretches the
    // whole log hazard: by (widest + move) / widest.
    Direction own = at_;
    double widest = 0.0;
    if (d.sigma != 0.0 && d.Dot(d) == d.sigma * d.sigma) {
      widest = at_.sigma;
    } else if (own.Normalize() &&
               d.Dot(own) > kRunOffSameDirection * std::sqrt(d.Dot(d) * own.Dot(own))) {
      widest = at_.Largest();
    }
    bool onwards = false;
    double move = kRunOffProbeMove;
    for (int probe = 0; probe < kRunOffProbes; ++probe, move *= kRunOffMoveGrowth) {
      const double power = widest > 0.0 ? (widest + move) / widest : 1.0;
      vector<VectorXd> beta = from;
      for (size_t k = 0; k < beta.size(); ++k) {
        for (Eigen::Index j = 0; j < beta[k].size(); ++j) {
          if (d.terms[k](j) != 0.0) beta[k](j) += move * d.terms[k](j) / q_.spreads[k](j);
        }
      }
      const double sigma = std::isfinite(q_.sigma) ? q_.sigma + move * d.sigma : q_.sigma;
      // Each probe starts from the last one's baseline: a shorter way along the same direction.
      const bool holds =
          Reaches(q_.refit_at(beta, sigma, Least(reference), onwards, power), Least(reference));
      onwards = true;
      if (!holds) return false;
    }
    return true;
  }

  // The least log-likelihood at which a probe holds against `reference`: a probe's refit aims no
  // higher, since what it would rise beyond that decides nothing.
  static double Least(const double reference) { return reference - kRunOffResolution; }
  // Whether a refit aimed at `target` got there (as BaselineRefitReaches has it).
  static bool Reaches(const double log_likelihood, const double target) {
    return log_likelihood >= target - 0.1 * kRunOffResolution;
  }

  double Reference() {
    if (std::isnan(reference_)) reference_ = q_.reference();
    return reference_;
  }

  struct Probed {
    vector<VectorXd> from;
    double reference;
    vector<VectorXd> terms;
    double sigma;
    bool holds;
  };
  struct Refitted {
    vector<VectorXd> beta;
    double sigma;
    double log_likelihood;
  };

  const RunOffQuestion& q_;
  Direction at_;
  vector<Refitted> refitted_;
  vector<Probed> probed_;
  vector<MatrixXd> information_;
  double reference_ = kNaN;
};

// A candidate direction, normalized, and whether it is probed.
struct Candidate {
  Direction direction;
  bool probed;
};

// The fit's candidate directions (see run_off_rule.h). Probed are those along which the fit's
// curvature says a move would cost little; where the fit did not stop on its rises (at the
// iteration limit, or after a step that could not be formed), its step and its coefficients' own
// direction too; and its coefficients' own directions where they already move the log hazard by
// a probe's move or more: the curvature with the baseline held (all but its scale) is no guide
// to the likelihood with the baseline fitted again, which along a ridge that rises without end
// can stay all but flat where the held curvature is large.
vector<Candidate> Candidates(const RunOffQuestion& q, const Prober& prober) {
  const size_t K = prober.NumTypes();
  const Direction& at = prober.At();
  const Direction zero = NoMove(at);
  vector<Candidate> candidates;
  auto add = [&](Direction d, const bool probed) {
    if (!d.Normalize()) return;
    const bool cheap = !(prober.PredictedFall(d) >= kRunOffProbedFall);
    // Each direction once.
    for (Candidate& c : candidates) {
      const Direction& e = c.direction;
      if (d.Dot(e) > kRunOffSameDirection * std::sqrt(d.Dot(d) * e.Dot(e))) {
        c.probed = c.probed || probed || cheap;
        return;
      }
    }
    candidates.push_back({std::move(d), probed || cheap});
  };
  const bool stopped = q.converged;
  // The last Newton step, turned outwards (the way the coefficients already lie: where the
  // likelihood is all but flat its sign is noise).
  Direction step = zero;
  bool has_step = false;
  for (size_t k = 0; k < K; ++k) {
    if (q.step[k].size() == at.terms[k].size() && q.step[k].allFinite()) {
      step.terms[k] = q.step[k].cwiseProduct(q.spreads[k]);
      has_step = true;
    }
  }
  Direction along_step = step;
  if (has_step && along_step.Normalize()) {
    if (along_step.Dot(at) < 0.0) {
      for (VectorXd& t : along_step.terms) t = -t;
    }
    add(along_step, !stopped);
    // Its major shares alone: a term of a finite effect that the step moves a little along with
    // one that runs off makes the likelihood fall where the other alone would not.
    for (VectorXd& t : along_step.terms) t = (t.array().abs() >= kRunOffMinorShare).select(t, 0.0);
    add(along_step, !stopped);
  }
  // The directions without information, per event type.
  for (size_t k = 0; k < K; ++k) {
    const MatrixXd& information = prober.Information(k);
    if (information.size() == 0 || !information.allFinite()) continue;
    const Eigen::SelfAdjointEigenSolver<MatrixXd> eigen(information);
    if (eigen.info() != Eigen::Success) continue;
    for (Eigen::Index e = 0; e < information.rows(); ++e) {
      Direction d = zero;
      d.terms[k] = eigen.eigenvectors().col(e);
      // Outwards, or along the step where the coefficients lie across it.
      const double out = d.terms[k].dot(at.terms[k]);
      const double along = d.terms[k].dot(step.terms[k]);
      if ((out != 0.0 ? out : along) < 0.0) d.terms[k] = -d.terms[k];
      if (prober.PredictedFall(d) < kRunOffProbedFall) add(d, true);
    }
  }
  // The coefficients' own direction, all together and each term far out alone.
  const double widest = at.Largest();
  add(Direction{at.terms, 0.0}, !stopped || widest >= kRunOffProbeMove);
  // Where the fit did not stop on its rises, each term alone too, however near zero it still is: a
  // fit ended after a few iterations has not yet moved a separating term far, and the step and the
  // own direction carry the other terms' moves, which alone can make their probes fall.
  for (size_t k = 0; k < K; ++k) {
    for (Eigen::Index j = 0; j < at.terms[k].size(); ++j) {
      const double term = at.terms[k](j);
      if (std::abs(term) >= kRunOffProbeMove || (!stopped && term != 0.0)) {
        add(Alone(at, k, j, term > 0.0 ? 1.0 : -1.0), true);
      }
    }
  }
  // Sigma, outwards: alone, and with the coefficients in proportion (a covariate's share of the
  // types' concordance, which a larger shared effect spreads, keeps its place among the nodes).
  if (std::isfinite(q.sigma)) {
    add(Alone(at, 0, -1, 1.0), !stopped || q.sigma >= kRunOffProbeMove);
    add(at, !stopped || q.sigma >= kRunOffProbeMove);
  }
  return candidates;
}

// The shares of d, smallest first, each left out while the rest still holds: what is left are
// the shares the run-off cannot do without.
Direction Needed(Direction d, Prober* prober) {
  struct Share {
    size_t k;
    Eigen::Index j;  // -1: sigma
    double size;
  };
  vector<Share> shares;
  if (d.sigma != 0.0) shares.push_back({0, -1, std::abs(d.sigma)});
  for (size_t k = 0; k < d.terms.size(); ++k) {
    for (Eigen::Index j = 0; j < d.terms[k].size(); ++j) {
      if (d.terms[k](j) != 0.0) shares.push_back({k, j, std::abs(d.terms[k](j))});
    }
  }
  std::stable_sort(shares.begin(), shares.end(),
                   [](const Share& a, const Share& b) { return a.size < b.size; });
  // The minor shares all at once first: terms of a finite effect that the direction moves a
  // little along, each of which would cost a probe of its own.
  Direction major = d;
  size_t minor = 0;
  for (; minor + 1 < shares.size() && shares[minor].size < kRunOffMinorShare; ++minor) {
    if (shares[minor].j < 0) {
      major.sigma = 0.0;
    } else {
      major.terms[shares[minor].k](shares[minor].j) = 0.0;
    }
  }
  size_t first = 0;
  if (minor > 1 && major.Normalize() && prober->Holds(major)) {
    d = major;
    first = minor;
  }
  for (size_t s = first; s + 1 < shares.size(); ++s) {
    Direction without = d;
    if (shares[s].j < 0) {
      without.sigma = 0.0;
    } else {
      without.terms[shares[s].k](shares[s].j) = 0.0;
    }
    if (without.Normalize() && prober->Holds(without)) d = without;
  }
  return d;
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
  for (size_t k = 0; k < K; ++k) {
    if (question.spreads[k].size() != question.beta[k].size() || !question.spreads[k].allFinite() ||
        !question.beta[k].allFinite()) {
      return answer;
    }
  }
  Prober prober(question);
  // Every candidate that the fit's curvature does not rule out is probed (at a finite maximum
  // none is, and the rule costs no refit). Of each that holds, the terms it cannot do without are
  // named.
  vector<vector<bool>> named(K);
  for (size_t k = 0; k < K; ++k) named[k].assign(question.beta[k].size(), false);
  vector<Candidate> candidates = Candidates(question, prober);
  // Sigma's directions first: where the shared effect grows without bound, the likelihood is all
  // but flat along the coefficients too (their effects shrink beside it), and it alone is named.
  std::stable_partition(candidates.begin(), candidates.end(),
                        [](const Candidate& c) { return c.direction.sigma != 0.0; });
  for (const Candidate& candidate : candidates) {
    const Direction& d = candidate.direction;
    // A direction whose major shares are all named already names nothing new: a term it moves
    // only a minor share along is a finite effect drifted along, or one that runs off along a
    // candidate where it is major (alone, or along a direction without information).
    bool new_terms = d.sigma != 0.0;
    for (size_t k = 0; k < K; ++k) {
      for (Eigen::Index j = 0; j < d.terms[k].size(); ++j) {
        new_terms = new_terms || (std::abs(d.terms[k](j)) >= kRunOffMinorShare && !named[k][j]);
      }
    }
    if (!new_terms || !candidate.probed || !prober.Holds(d)) continue;
    const Direction needed = Needed(d, &prober);
    if (needed.sigma != 0.0) {
      answer.sigma = true;
      return answer;
    }
    for (size_t k = 0; k < K; ++k) {
      int terms = 0;
      for (Eigen::Index j = 0; j < needed.terms[k].size(); ++j) {
        if (needed.terms[k](j) == 0.0) continue;
        named[k][j] = true;
        ++terms;
      }
      // Terms that run off only together (moving together over time, a combination that
      // separates), rather than each alone.
      answer.together = answer.together || terms > 1;
    }
  }
  for (size_t k = 0; k < K; ++k) {
    for (size_t j = 0; j < named[k].size(); ++j) {
      if (named[k][j]) answer.terms[k].push_back(static_cast<int>(j));
    }
  }
  return answer;
}

}  // namespace regression
