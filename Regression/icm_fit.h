#pragma once

// The road to the maximum likelihood of one event type: each iteration takes one projected Newton
// step on the cumulative baseline hazard over all its jumps (the iterative convex minorant: the
// diagonal of the Hessian as weights, kept non-decreasing and non-negative by
// pool-adjacent-violators), one Newton step on the levels of its flat blocks (where those keep
// falling short of their quadratic model, one more on the logs of the blocks' jumps), and one
// Newton step on the coefficients and the cumulative hazard's log scale together (the scale a
// constant covariate: with the baseline held, a step on coefficients of covariates that are not
// centred crawls along the ridge the two make), each halved until the observed log-likelihood does
// not fall. Every second iteration then tries a jump of the whole iterate further along the
// iteration's move (RoadJump, c / (1 - c) of it, c the ratio of the last two rises), kept where
// the log-likelihood rises; profile likelihoods and run-off probes take no jump. Each step costs
// O(n + M) plus O(p) per step of a subject's covariates and per distinct time of a linearly
// interpolated one (the coefficients O(p^2)), and the iterate reaches the maximum in a few dozen
// iterations where the E-M, whose steps shrink long before it is there, needs tens of thousands.
//
// Subject i's S at an interval end c is the sum over its pieces (the times between two changes
// of its covariates; one piece over all times when they are fixed) of exp(beta . X) times the
// cumulative hazard's rise over the piece's part below c: linear in the cumulative hazard at the
// pieces' ends. Its log-likelihood is log(exp(-G(S_L)) - exp(-G(S_U))), G(s) = log(1 + r s) / r
// (G(s) = s at r = 0), formed from S_L and the interval's own mass S_U - S_L as
// -G(S_L) + log(1 - exp(-(G(S_U) - G(S_L)))), so that neither a tiny interval nor a huge
// exp(beta . X) cancels its digits.

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "Regression/compact_sums.h"
#include "Regression/icm_baseline_step.h"
#include "Regression/icm_block_step.h"
#include "Regression/icm_coefficient_step.h"
#include "Regression/icm_fit_options.h"
#include "Regression/icm_iterate.h"
#include "Regression/icm_tolerances.h"
#include "Regression/run_off_rule.h"

namespace regression {

// One subject's log-likelihood and its derivatives in S_L (at a fixed mass) and in the mass
// S_U - S_L (at a fixed S_L).
struct IcmSubjectTerms {
  double log_likelihood = 0.0;
  double d_lower = 0.0;
  double d_mass = 0.0;
  double d_lower_lower = 0.0;
  double d_lower_mass = 0.0;
  double d_mass_mass = 0.0;
};

// A subject's log-likelihood -G(S_L) + log(1 - exp(-(G(S_U) - G(S_L)))) and the probability of
// its interval given survival to its left end, 1 - exp(-(G(S_U) - G(S_L))) (1 when
// right-censored), from S_L and the interval's mass, so that neither cancels. False where the
// likelihood is zero or not finite.
inline bool IcmSubjectLogLikelihood(const double r, const double s_lower, const double s_mass,
                                    const bool right_censored, double* log_likelihood,
                                    double* mass_probability) {
  if (!(s_lower >= 0.0) || !std::isfinite(s_lower)) return false;
  *log_likelihood = r == 0.0 ? -s_lower : -std::log1p(r * s_lower) / r;
  *mass_probability = 1.0;
  if (right_censored) return true;
  // An infinite mass makes the interval certain.
  if (!(s_mass > 0.0)) return false;
  // G(S_U) - G(S_L) = log((1 + r S_U) / (1 + r S_L)) / r, from the mass.
  const double delta = r == 0.0 ? s_mass : std::log1p(r * s_mass / (1.0 + r * s_lower)) / r;
  // 1 - exp(-delta) without cancellation for a small delta.
  *mass_probability = -std::expm1(-delta);
  if (!(*mass_probability > 0.0)) return false;
  *log_likelihood += std::log(*mass_probability);
  return true;
}

// a where `condition`, else b, without a branch: where the condition falls at random from
// subject to subject, a mispredicted branch costs more than the rest of the subject's terms.
inline double IcmSelect(const bool condition, const double a, const double b) {
  uint64_t bits_a;
  uint64_t bits_b;
  std::memcpy(&bits_a, &a, sizeof(a));
  std::memcpy(&bits_b, &b, sizeof(b));
  const uint64_t mask = uint64_t{0} - static_cast<uint64_t>(condition);
  const uint64_t bits = (bits_a & mask) | (bits_b & ~mask);
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// factor times s, a part of S or an S, 0 where s is (so that an infinite exp(beta . X), or a node's
// exp(b), over no hazard adds nothing).
inline double IcmScaledS(const double factor, const double s) {
  return s == 0.0 ? 0.0 : factor * s;
}

// The terms of one subject at S_L = s_lower and interval mass S_U - S_L = s_mass (ignored when
// right_censored), derivatives only `with_derivatives`. False where the likelihood is zero or not
// finite (an interval without mass); the log-likelihood is then -infinity.
bool IcmSubjectTermsAt(double r, double s_lower, double s_mass, bool right_censored,
                       bool with_derivatives, IcmSubjectTerms* terms);
// The derivatives alone, from the probability of the interval given survival to its left end,
// 1 - exp(-(G(S_U) - G(S_L))) (1 for a right-censored subject), which the log-likelihood formed:
// no exponential or logarithm of their own. Inline: each step's pass over the subjects forms them.
inline void IcmSubjectDerivatives(const double r, const double s_lower, const double s_mass,
                                  const double mass_probability, const bool right_censored,
                                  IcmSubjectTerms* terms) {
  IcmSubjectTerms& t = *terms;
  // A certain interval (its mass beyond what 1 - exp(-delta) tells from 1) adds nothing in the
  // mass: its terms are the general ones at no mass and probability 1, where they are finite and
  // the same doubles (d_mass_mass aside, -0 there). Selected rather than branched on: which
  // subjects are right-censored falls at random.
  const bool certain = right_censored || mass_probability == 1.0;
  const double m = IcmSelect(certain, 0.0, s_mass);
  const double probability = IcmSelect(certain, 1.0, mass_probability);
  if (r == 0.0) {
    // G the identity: the terms below at ga = gb = 1 and r = 0, without their products with 0.
    const double q = 1.0 / probability;
    const double q_less_one = (1.0 - probability) * q;
    t.d_lower = -1.0;
    t.d_mass = q_less_one;
    t.d_lower_lower = 0.0;
    t.d_lower_mass = 0.0;
    t.d_mass_mass = IcmSelect(certain, 0.0, -(q * q_less_one));
    return;
  }
  // G'(S_L) (ga) and G'(S_U) (gb); G'' = -r G'^2.
  const double ga = r == 0.0 ? 1.0 : 1.0 / (1.0 + r * s_lower);
  const double gb = r == 0.0 ? 1.0 : 1.0 / (1.0 + r * (s_lower + m));
  // With delta = G(S_U) - G(S_L): l = -G(S_L) + log(1 - exp(-delta)), whose derivatives in delta
  // are q - 1 = exp(-delta) / (1 - exp(-delta)) and -h = -q (q - 1). exp(-delta) = 1 - (1 -
  // exp(-delta)) keeps its digits where delta is small; where it is large, both are far below
  // what the other terms add. d delta / d S_L = gb - ga = -r m ga gb, d delta / d m = gb.
  const double q = 1.0 / probability;
  const double q_less_one = (1.0 - probability) * q;
  const double h = q * q_less_one;
  const double rm = r * m;
  t.d_lower = -ga - q_less_one * rm * ga * gb;
  t.d_mass = q_less_one * gb;
  t.d_lower_lower =
      r * ga * ga - h * rm * rm * ga * ga * gb * gb + q_less_one * r * rm * ga * gb * (ga + gb);
  t.d_lower_mass = h * rm * ga * gb * gb - r * q_less_one * gb * gb;
  t.d_mass_mass = IcmSelect(certain, 0.0, -(h + r * q_less_one) * gb * gb);
}

// The derivatives of a run of subjects (at most kIcmDerivativesChunk), side by side: what
// IcmSubjectDerivatives gives each, the same doubles, four subjects at a time where the processor
// has AVX2 (each pass over the subjects needs three divisions of each at r > 0).
constexpr int64_t kIcmDerivativesChunk = 64;
struct IcmDerivativesChunk {
  double d_lower[kIcmDerivativesChunk];
  double d_mass[kIcmDerivativesChunk];
  double d_lower_lower[kIcmDerivativesChunk];
  double d_lower_mass[kIcmDerivativesChunk];
  double d_mass_mass[kIcmDerivativesChunk];
};
void IcmSubjectDerivativesOfEach(double r, const double* s_lower, const double* s_mass,
                                 const double* mass_probability, const uint8_t* right_censored,
                                 int64_t count, IcmDerivativesChunk* chunk);

// A subject's log-likelihood as a function of this event type's S_L and interval mass where it is
// not the transformation model's own: with other event types sharing a random effect, the mixture
// over the effect's nodes, the other types held (shared_effect_fit.h).
class IcmSubjectLink {
 public:
  virtual ~IcmSubjectLink() = default;
  // The terms of subject i at S_L = s_lower and mass s_mass (as IcmSubjectTermsAt).
  virtual bool Terms(int64_t i, double s_lower, double s_mass, bool right_censored,
                     bool with_derivatives, IcmSubjectTerms* terms) const = 0;
};

// The least first-order gain for which a step is tried, by default.
constexpr double kIcmNegligibleRise = IcmTolerances::kNegligibleRise;

// The first of the shares 1, 1/2, ..., 2^-IcmTolerances::kMaxHalvings of a step, while the step's
// first-order gain `predicted` times the share is above `negligible`, at which the log-likelihood
// try_at(share) does not fall below `current`: true with that share and the value there, false
// where none holds.
template <typename TryAt>
bool HalveStepUntilHeld(const double predicted, const double current, const TryAt& try_at,
                        double* share, double* value,
                        const double negligible = kIcmNegligibleRise) {
  double s = 1.0;
  for (int halving = 0; halving <= IcmTolerances::kMaxHalvings && s * predicted > negligible;
       ++halving, s *= 0.5) {
    const double v = try_at(s);
    if (v >= current) {
      *share = s;
      *value = v;
      return true;
    }
  }
  return false;
}

// Newton's direction, information^-1 gradient, where the information is positive definite;
// otherwise that of information + d * shape, d from `damping` up tenfold (at most
// IcmTolerances::kMaxDampings times) until
// it is. False where none is, or the direction is not finite.
bool DampedNewtonDirection(const Eigen::MatrixXd& information, const Eigen::MatrixXd& shape,
                           double damping, const Eigen::VectorXd& gradient,
                           Eigen::VectorXd* direction);

// Preconditioned conjugate gradients on A x = b from x = 0 (multiply(v, &out) sets out to A v), the
// preconditioner the positive `diagonal`: until the preconditioned residual falls to
// IcmTolerances::kConjugateGradientForcing of its start, or for at most
// IcmTolerances::kMaxConjugateGradientSteps steps; the solution in s->x. True where the residual
// fell to the forcing term. A direction without positive curvature ends the steps; with a finite
// `radius` (a trust region: no coordinate of x beyond it in size), so does a step that would leave
// the region, and either takes x along the direction to the region's edge (Steihaug's rule: the
// quadratic model rises along it up to there).
template <typename Multiply>
bool ConjugateGradients(const Multiply& multiply, const Eigen::VectorXd& diagonal,
                        const Eigen::VectorXd& b, const double radius,
                        ConjugateGradientScratch* s) {
  // How far along p from x the largest coordinate reaches the radius.
  auto to_edge = [radius](const Eigen::VectorXd& x, const Eigen::VectorXd& p) {
    double tau = std::numeric_limits<double>::infinity();
    for (Eigen::Index k = 0; k < x.size(); ++k) {
      if (p(k) != 0.0) tau = std::min(tau, (radius - std::copysign(x(k), p(k))) / std::abs(p(k)));
    }
    return std::max(tau, 0.0);
  };
  const bool bounded = std::isfinite(radius);
  s->x.setZero(b.size());
  s->r = b;
  s->z = s->r.cwiseQuotient(diagonal);
  s->p = s->z;
  double rz = s->r.dot(s->z);
  // r'z is the square of the preconditioned residual's norm.
  const double stop =
      IcmTolerances::kConjugateGradientForcing * IcmTolerances::kConjugateGradientForcing * rz;
  for (int k = 0; k < IcmTolerances::kMaxConjugateGradientSteps && rz > stop; ++k) {
    multiply(s->p, &s->ap);
    const double curvature = s->p.dot(s->ap);
    const double alpha = curvature > 0.0 ? rz / curvature : 0.0;
    if (!(curvature > 0.0) || (bounded && alpha > to_edge(s->x, s->p))) {
      if (bounded) s->x += to_edge(s->x, s->p) * s->p;
      return false;
    }
    s->x += alpha * s->p;
    s->r -= alpha * s->ap;
    s->z = s->r.cwiseQuotient(diagonal);
    const double rz_next = s->r.dot(s->z);
    s->p = s->z + (rz_next / rz) * s->p;
    rz = rz_next;
  }
  return !(rz > stop);
}

// The jump of a Newton road that converges linearly (its steps alternate between parts of the
// iterate): after every second plain iteration, a trial further along the iteration's move.
class RoadJump {
 public:
  // After an iteration whose steps rose the log-likelihood by steps_rise: how many of the
  // iteration's moves to jump further on, 0 for no jump (then or after a jump, the rate is not
  // read). Once per iteration that may jump; a positive answer counts as a jump tried.
  double Factor(double steps_rise);
  // The rise the iteration reports, jump_rise being the jump's (0 where refused or not tried) and
  // `moved` whether any step or the jump moved the iterate: the iteration after a kept jump rises
  // little where the jump took the slowest direction's way, while the others are as far from the
  // maximum as before, so it counts the jump's iteration too and the fit does not stop on it. An
  // iteration that moved nothing reports 0: the next would start from the same iterate and repeat
  // it to the last double.
  double Rise(double steps_rise, double jump_rise, bool moved);

 private:
  // The rise of the last plain iteration's steps, and whether the last iteration tried a jump.
  double previous_steps_rise_ = 0.0;
  bool tried_last_ = false;
  // The last iteration's rise where it ended in a jump that was kept, else 0.
  double jumped_rise_ = 0.0;
};

class IcmFit;

// The jump of one fit: its trial along the iteration's move, from the copy of the iterate where
// the iteration began that it keeps, at the rate that RoadJump reads from the iterations' rises.
class IcmJumpStep {
 public:
  // A fit started again: no rise read yet.
  void Restart() { rate_ = RoadJump(); }
  // Keeps the iterate where an iteration begins.
  void MarkStart(const IcmIterate& current);
  // Whether the iteration moved from there to `current`.
  bool MovedTo(const IcmIterate& current) const {
    return start_beta_.size() == current.beta.size() &&
           start_cumulative_.size() == current.cumulative.size() &&
           (start_beta_ != current.beta || start_cumulative_ != current.cumulative);
  }
  // The fit's trial cumulative hazard, coefficients and exps `factor` of the iteration's moves
  // further on from its iterate (the cumulative hazard kept non-decreasing and non-negative).
  void MoveTrialAlong(IcmFit* fit, double factor) const;
  // After an iteration whose steps rose the log-likelihood by steps_rise: one trial further along
  // its move where the rate calls for one, kept where it rises; *rise its rise (0 where none).
  void Take(IcmFit* fit, double steps_rise, double* rise);
  // The rise the iteration reports (RoadJump::Rise).
  double Rise(const double steps_rise, const double jump_rise, const bool moved) {
    return rate_.Rise(steps_rise, jump_rise, moved);
  }

 private:
  Eigen::VectorXd start_cumulative_;
  Eigen::VectorXd start_beta_;
  RoadJump rate_;
};

// The subjects whose log-likelihoods are formed together, their S first and then their
// exponentials and logarithms through the vector routines; and the scratch of one such run.
constexpr int64_t kIcmTermsChunk = 256;
struct IcmTermsScratch {
  int32_t interval[kIcmTermsChunk];
  int32_t lowered[kIcmTermsChunk];
  double delta[kIcmTermsChunk];
  double probability[kIcmTermsChunk];
  double relative[kIcmTermsChunk];
  double logs[2 * kIcmTermsChunk];
};

// The iterate and scratch of one fit, sized by Start and reused by every iteration.
class IcmFit {
 public:
  explicit IcmFit(const IcmFitOptions& options = IcmFitOptions()) : options_(options) {}

  // Takes the layout (which must outlive the fit), r, and the start:
  // coefficients beta and jumps lambda (a negative jump counts as none; from the layout's
  // infinite_jump_ on, any value stands for the jump held at infinity). False, printing why, when
  // the layout is not taken, the sizes do not fit, or the start has no finite log-likelihood.
  // Started again, a fit keeps its buffers, its link and its least tried rise, and nothing of the
  // iterate it had.
  bool Start(const CompactEventData& data, double r, const Eigen::VectorXd& beta,
             const Eigen::VectorXd& lambda);
  // Subjects' terms from `link` (which must outlive the fit) in place of the transformation
  // model's; set before Start. After the link's other values move, Refresh.
  void SetLink(const IcmSubjectLink* link) {
    link_ = link;
    current_.point.has_terms_ = false;
  }
  // The least first-order gain at which a baseline step is tried (kIcmNegligibleRise unless set).
  // A profile likelihood, which stops on rises far above that, sets its own: at its maximum every
  // try of a step that cannot rise it costs a pass over the subjects.
  void SetLeastTriedRise(const double rise) { least_tried_rise_ = rise; }
  // The log-likelihood again at the current iterate; false where it is not finite.
  bool Refresh();
  // Swaps the buffer of the kept terms (through a link) with *terms, the terms forgotten: a fit of
  // several event types lends one buffer to the type whose turn it is.
  void SwapTermsBuffer(std::vector<IcmSubjectTerms>* terms) {
    kept_terms_.swap(*terms);
    current_.point.has_terms_ = false;
    trial_.point.has_terms_ = false;
  }
  // The log-likelihood at the current iterate, formed by the caller after the link's other values
  // moved.
  void AdoptLogLikelihood(double log_likelihood) {
    current_.log_likelihood = log_likelihood;
    current_.point.has_terms_ = false;
  }
  // Multiplies the cumulative hazard, and with it every subject's S_L and mass, by factor.
  void ScaleBaseline(double factor) {
    current_.cumulative *= factor;
    current_.point.s_lower_ *= factor;
    current_.point.s_mass_ *= factor;
    current_.point.has_terms_ = false;
    current_.point.has_log_likelihoods_ = false;
  }

  // One iteration as `wishes` asks: the baseline steps, then the coefficient step unless
  // baseline_only (a profile likelihood at fixed coefficients). Writes the rise of the
  // log-likelihood (0 or more); false only where a step has no finite number to work with.
  bool Iterate(const IcmIterationOptions& wishes, double* rise);
  // At a stop of the fit at r > 0 through no link (icm_curvature_check.h): a move further along
  // the last iteration's move, grown while the log-likelihood rises, taken where it rises by more
  // than least_rise (*rise its rise). True where it moved the iterate.
  bool CurvatureMove(double least_rise, double* rise);
  // How many times a step or the jump of Iterate has moved the iterate since the fit was made.
  int64_t Moves() const { return moves_; }

  double LogLikelihood() const { return current_.log_likelihood; }
  const Eigen::VectorXd& Beta() const { return current_.beta; }
  // Subject i's S_L and interval mass at the current iterate.
  double SubjectLower(int64_t i) const { return current_.point.s_lower_(i); }
  double SubjectMass(int64_t i) const { return current_.point.s_mass_(i); }
  // The jumps of the current cumulative hazard: where the layout holds one at infinity
  // (infinite_jump_), +infinity there and 0 after it.
  void Jumps(Eigen::VectorXd* lambda) const;
  // Per subject log-likelihoods at the current iterate.
  bool PerSubjectLogLikelihood(Eigen::VectorXd* per_subject);
  // At r = 0 through no link, a bound above the log-likelihood at the current coefficients over
  // every baseline, from the current one: the likelihood is concave in the jumps there, and a
  // point of its dual bounds it. Each subject's interval's dual share, e^-mass / (1 - e^-mass) at
  // the current baseline, is scaled as far as its interval's times allow; the bound tightens to
  // the maximum as the baseline reaches it. +infinity elsewhere (r > 0, a link, an exp(beta . X)
  // beyond the doubles).
  double BaselineMaximumBound();

  // The last coefficient step, in the last iteration that formed one (empty before): Newton's on
  // the coefficients and the baseline's log scale together, the rest of the baseline held. Its
  // coefficients' part, its scale's, and the coefficients' information (the negative Hessian, the
  // whole baseline held).
  const Eigen::VectorXd& LastCoefficientStep() const { return coefficient_step_.LastStep(); }
  double LastScaleStep() const { return coefficient_step_.LastScaleStep(); }
  const Eigen::MatrixXd& LastCoefficientInformation() const {
    return coefficient_step_.LastInformation();
  }
  // That information with the baseline's scale free as well (profiled out): a constant added to
  // every covariate changes the scale, not this. Along a direction that runs off with the scale
  // (a separating covariate, centred) it vanishes where the held information does not.
  const Eigen::MatrixXd& LastScaleFreeInformation() const {
    return coefficient_step_.LastScaleFreeInformation();
  }
  // The terms along which the likelihood has no finite maximum, at an iterate where the fit
  // ended (run_off_rule.h), given each covariate's spread (its largest less smallest value) and
  // whether the fit stopped on its rises; where it did not and something holds, asked again
  // where the fit, continued as `continuation` says, ends.
  RunOffAnswer RunOff(const Eigen::VectorXd& spreads, int max_itr, bool converged,
                      const RunOffContinuation& continuation = RunOffContinuation()) const;

  // The fit as the run-off question reads it (run_off_question.h), for one event type.
  size_t NumTypes() const { return 1; }
  const CompactEventData& TypeLayout(size_t) const { return *data_; }
  const Eigen::VectorXd& TypeBeta(size_t) const { return current_.beta; }
  void TypeJumps(size_t, Eigen::VectorXd* lambda) const { Jumps(lambda); }
  const Eigen::VectorXd& TypeStep(size_t) const { return LastCoefficientStep(); }
  const Eigen::MatrixXd& TypeInformation(size_t) const { return LastScaleFreeInformation(); }
  double SharedSigma() const { return std::numeric_limits<double>::quiet_NaN(); }
  double SharedSigmaInformation() const { return std::numeric_limits<double>::quiet_NaN(); }
  // A quiet fit for a probe at beta[0] and lambda[0] (sigma unread); false where its
  // log-likelihood there is not finite.
  bool StartProbeAt(const std::vector<Eigen::VectorXd>& beta,
                    const std::vector<Eigen::VectorXd>& lambda, double sigma, IcmFit* probe) const;
  // A Newton step on the baseline's log scale alone.
  bool ProbeScaleStep(double* rise) { return coefficient_step_.Take(this, true, rise); }
  // A fit that goes on from this one's iterate as this one would.
  bool StartContinuation(IcmFit* continued) const {
    *continued = *this;
    return true;
  }

  // A jump of several fits together (shared_effect_fit.h), whose likelihood the caller forms:
  // MarkMoveStart where an iteration begins; after it, SetTrialAlongMove puts the trial `factor`
  // of the iteration's moves further on (as Iterate's own jump) with its subjects' S_L and mass,
  // and SwapTrial exchanges the trial and the iterate (again to take it back). The log-likelihood
  // is the caller's to adopt.
  void MarkMoveStart();
  void SetTrialAlongMove(double factor);
  void SwapTrial();
  // Whether the iterate moved since MarkMoveStart.
  bool MovedSinceMark() const { return jump_step_.MovedTo(current_); }

 private:
  // The steps propose on the iterate and take their trials through Accept.
  friend class IcmBaselineStep;
  friend class IcmBlockStep;
  friend class IcmCoefficientStep;
  friend class IcmCurvatureCheck;
  friend class IcmJumpStep;
  friend class IcmLogJumpStep;
  using SubjectPoint = IcmSubjectPoint;
  using Exps = IcmExps;
  using Entry = IcmEntry;
  using EntrySpan = IcmEntrySpan;
  using FixedEntryPair = IcmFixedEntryPair;

  // Takes the trial, whose log-likelihood is `value`, as the iterate (its coefficients and exps
  // too where with_coefficients); *rise its rise. Every step and the jump accept here.
  void Accept(double value, bool with_coefficients, double* rise);

  // --- The subject point and its evaluation (icm_fit.cc; the walks in icm_subject_walks.h).

  // Whether piece k is a segment (a covariate linearly interpolated over it).
  bool IsSegment(int64_t k) const;
  // The covariates of piece k at distinct time m (a segment's interpolated there) into *x.
  void PieceXAt(int64_t k, int32_t m, Eigen::VectorXd* x) const;
  // Only the segment terms of piece k at distinct time m into *x (the piece's covariates).
  void SegmentTermsAt(int64_t k, int32_t m, Eigen::VectorXd* x) const;
  // exp(beta . X) of every subject, piece and segment time at beta.
  void ExpsAt(const Eigen::VectorXd& beta, Exps* exps) const;
  // visit(m, e) for each distinct time m in [from, to) of piece k with its exp(beta . X) e; the
  // jumps' sum there is what S takes from the piece.
  template <typename Visit>
  void ForEachSegmentTime(int64_t k, int32_t from, int32_t to, const Exps& exps,
                          const Visit& visit) const;
  // The same for the times in [from, to) of rises_ alone: where the cumulative hazard does not
  // rise, a time adds nothing to S or to its slopes in the coefficients.
  template <typename Visit>
  void ForEachRiseTime(int64_t k, int32_t from, int32_t to, const Exps& exps,
                       const Visit& visit) const;
  // visit(m, e) for the times m = time_of(j), j = 0 .. count - 1 (ascending) of segment piece k.
  template <typename TimeOf, typename Visit>
  void ForEachSegmentExp(int64_t k, int64_t count, const TimeOf& time_of, const Exps& exps,
                         const Visit& visit) const;
  // Sets rises_ to the distinct times where `cumulative` rises (without options_.skip_flat_times,
  // every time); left empty where the layout has no segment, whose walks never read it.
  void FindRises(const Eigen::VectorXd& cumulative);
  // visit(k, start, lower_end, mass_begin, mass_end) for each piece k of subject i (one with
  // time-dependent covariates): the piece's counts below L are [start, lower_end) and those in the
  // interval [mass_begin, mass_end), either empty where the piece has none there.
  template <typename Visit>
  void ForEachPiece(int64_t i, const Visit& visit) const;
  // S_L and S_U - S_L of subject i at the exps and the cumulative hazard, whose rises are in
  // rises_: inline for fixed covariates, through PieceS for time-dependent ones.
  void SubjectS(int64_t i, const Exps& exps, const Eigen::VectorXd& cumulative, double* s_lower,
                double* s_mass) const;
  void PieceS(int64_t i, const Exps& exps, const Eigen::VectorXd& cumulative, double* s_lower,
              double* s_mass) const;
  // A subject with fixed covariates as the steps' passes take it without branches: the coordinates
  // of its entry at L's count ((e, -e), or (e, 0) when right-censored) and of its entry at R's
  // ((0, e)), each `none` where it has no such entry. False where the two meet (L's and R's counts
  // equal, which only a subject without likelihood has): SubjectEntries then.
  bool FixedSubjectEntries(int64_t i, int32_t none, FixedEntryPair* pair) const;
  // Fetches ahead the lines of `table` (stride values a coordinate) at the coordinates of L's and
  // R's counts of the subject some way after i.
  template <typename T>
  void PrefetchEntryLines(int64_t i, const T* table, int64_t stride) const;
  // Subject i's entries at the current exps, in ascending order of m, each m once: with fixed
  // covariates (at most two) in fixed_entries_, else in entries_ (PieceEntries), or kept in *keep
  // where it is given and keeps the subject's next; with segments_as_steps, each segment as a step
  // holding its exp at its middle time. Valid until the next call, or while *keep holds them.
  EntrySpan SubjectEntries(int64_t i, bool segments_as_steps, IcmKeptEntries* keep = nullptr);
  EntrySpan PieceEntries(int64_t i, bool segments_as_steps, IcmKeptEntries* keep);
  // exp(beta . X) of segment piece k at time t, at the exps' beta.
  double SegmentExpAt(int64_t k, const Exps& exps, double t) const;
  // Piece k (as ForEachPiece gives it) taken as a step at the exps, a segment holding its exp e at
  // its middle time: add(count, lower, mass) at the two ends of its run in S_L, (-e, 0) and (e, 0),
  // then at those of its run in the mass, (0, -e) and (0, e); a run without times adds nothing.
  template <typename Add>
  void AddStepPieceEnds(int64_t k, int32_t start, int32_t lower_end, int32_t mass_begin,
                        int32_t mass_end, const Exps& exps, const Add& add) const;
  // The log-likelihood at the exps and the cumulative hazard, with the point's per-subject values
  // into *point; -infinity where some subject's likelihood is zero or not finite. Per subject into
  // per_subject when not null. A trial point's value is the iterate's plus the sum of its
  // subjects' changes, where the iterate holds its subjects' log-likelihoods.
  // With s_given, the point's S_L and mass are taken as they stand (the exps and the cumulative
  // hazard unread).
  double Evaluate(const Exps& exps, const Eigen::VectorXd& cumulative, SubjectPoint* point,
                  double* per_subject, bool s_given = false);
  // visit(i, right_censored, terms) for every subject, with its derivatives at the iterate.
  template <typename Visit>
  void ForEachSubjectDerivatives(const Visit& visit);

  // --- The baseline's line search (icm_baseline_step.cc).

  // Moves the cumulative hazard towards proposal_ (non-decreasing, non-negative): the whole way,
  // or halved until the log-likelihood does not fall; no move when no halving holds it or when
  // the move's first-order gain `predicted` is negligible. Returns the share of the move taken (0
  // where none).
  double MoveBaselineTowardsProposal(double predicted, double* rise);

  // --- The baseline's steps in turn (icm_fit.cc).

  // The baseline step, then the block step, then the log-jump step where the block steps fall
  // short: false where the baseline or the block step fails (the block step not taken after a
  // failed baseline step).
  bool BaselineThenBlockStep(double* baseline_rise, double* block_rise, double* log_jump_rise);

  // --- Run-off probes (icm_fit.cc).

  // Starts *probe, quietly, at probe_beta and lambda with this fit's layout, r and link; false
  // where its log-likelihood there is not finite.
  bool StartProbe(const Eigen::VectorXd& probe_beta, const Eigen::VectorXd& lambda,
                  IcmFit* probe) const;

  // The fit's settings.
  IcmFitOptions options_;
  const CompactEventData* data_ = nullptr;
  double r_ = 0.0;
  const IcmSubjectLink* link_ = nullptr;
  double least_tried_rise_ = kIcmNegligibleRise;

  // The iterate, and the trial that a step or the jump proposes from it.
  IcmIterate current_;
  IcmIterate trial_;
  // Per piece, where its line is in Exps::segment_ (-1: a step piece).
  std::vector<int64_t> segment_offset_;
  // Whether some piece is a segment.
  bool has_segments_ = false;
  // The distinct times m, ascending, where the cumulative hazard of the walk at hand rises
  // (Lambda(t_m) differs from the value before it, 0 before the first time): after the first
  // iterations the pooling leaves a few hundred among tens of thousands of times, and a segment's
  // walk for S needs its exps there alone. Any non-finite level counts, so that the walks give
  // the same doubles as over every time.
  std::vector<int32_t> rises_;
  // The terms of whichever point has_terms_ (one buffer: a trial overwrites the iterate's, which a
  // refused trial leaves to be formed again).
  std::vector<IcmSubjectTerms> kept_terms_;
  // Scratch of the evaluation.
  IcmTermsScratch terms_scratch_;
  std::vector<Entry> entries_;
  Entry fixed_entries_[2];
  // The pieces' entries that a baseline step keeps and hands to the block and log-jump steps
  // that follow it at the same exps (steps alone: a segment's entries differ between the two).
  IcmKeptEntries kept_entries_;
  // The cumulative hazard that the baseline and block steps propose, which the line search moves
  // towards.
  Eigen::VectorXd proposal_;

  // The block and log-jump steps on the baseline's flat blocks, and the coefficient-and-scale step
  // with the last step it formed.
  IcmBaselineStep baseline_step_;
  IcmBlockStep block_step_;
  IcmLogJumpStep log_jump_step_;
  IcmCoefficientStep coefficient_step_;

  // The jump along the iteration's move.
  IcmJumpStep jump_step_;
  // How many times a step or the jump of Iterate has moved the iterate.
  int64_t moves_ = 0;
};

// The jumps of the cumulative hazard H^power, H the cumulative hazard of `jumps` (a jump held at
// infinity, and none after it, stay as they are): a run-off probe's start where its move stretches
// the whole log hazard (run_off_rule.h).
void PowerOfCumulativeHazard(double power, Eigen::VectorXd* jumps);

// Weighted isotonic regression by pool-adjacent-violators: the non-decreasing fit to `values`
// that minimizes sum_m weights_m (fit_m - values_m)^2 (weights positive), written to fit; the
// vectors of the block stack are scratch.
void IsotonicFit(const Eigen::VectorXd& values, const Eigen::VectorXd& weights,
                 std::vector<double>* block_value, std::vector<double>* block_weight,
                 std::vector<int64_t>* block_end, Eigen::VectorXd* fit);

}  // namespace regression
