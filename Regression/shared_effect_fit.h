#pragma once

// The road to the maximum likelihood of several event types that share a normal random effect
// b ~ N(0, sigma^2). A subject's likelihood is the Gauss-Hermite sum over the effect's nodes b_j
// of the product over event types of its interval's probability given b_j, whose S_L and mass
// are exp(b_j) times those at b = 0. Each iteration takes, event type by event type, the steps of
// IcmFit (icm_fit.h) with the other types held, their subjects' terms being the mixture over the
// nodes (so one type's steps see the others through the posterior of b, SharedEffectNodeSums), and
// then one Newton step on sigma and every type's cumulative hazard's log scale together
// (SharedEffectScaleStep: a larger sigma
// spreads each type's survival, which its hazard's level makes up for; below sigma = 0.1, where the
// types' own steps have settled, on sigma^2, the likelihood being even in sigma); each step halved
// until the observed log-likelihood does not fall. As one type's fit, every second iteration tries
// a jump of the whole iterate (every type's cumulative hazard and coefficients, and sigma) further
// along its move (RoadJump), kept where the log-likelihood rises; not in profile likelihoods or
// run-off probes. The fit holds the iterate of sigma and the nodes; each type's own iterate is in
// its IcmFit.

#include <Eigen/Dense>
#include <cstdint>
#include <limits>
#include <vector>

#include "MathUtils/gaussian_quadrature.h"
#include "Regression/compact_sums.h"
#include "Regression/icm_fit.h"
#include "Regression/run_off_rule.h"
#include "Regression/shared_effect_node_sums.h"
#include "Regression/shared_effect_scale_step.h"

namespace regression {

// What a caller of the fit of several event types asks of it, handed to the fit when it is made.
struct SharedEffectFitOptions {
  // Whether the sums over the nodes take their faster roads (two or four nodes at a time, at r > 0
  // the nodes that may take part in two runs, two event types' sums in fixed-size locals) rather
  // than the plain loops node by node (the same doubles either way).
  bool fast_node_sums = true;
  // A run-off probe: its iterations take whatever steps they can.
  bool probe = false;
};

class SharedEffectFit;

// The jump of the fit of several event types: every type's trial along the iteration's move (as
// each type's own jump moves it) and sigma's, from sigma where the iteration began, which it keeps,
// at the rate that RoadJump reads from the iterations' rises.
class SharedEffectJumpStep {
 public:
  // A fit started again: no rise read yet.
  void Restart() { rate_ = RoadJump(); }
  // Keeps the fit's iterate (every type's, and sigma) where an iteration begins.
  void MarkStart(SharedEffectFit* fit);
  // After an iteration whose steps rose the log-likelihood by steps_rise: one trial of the whole
  // iterate further along its move where the rate calls for one, kept where the log-likelihood
  // rises; *rise its rise (0 where none).
  void Take(SharedEffectFit* fit, double steps_rise, double* rise);
  // The rise the iteration reports (RoadJump::Rise).
  double Rise(const double steps_rise, const double jump_rise, const bool moved) {
    return rate_.Rise(steps_rise, jump_rise, moved);
  }
  // SharedEffectFit::CurvatureMove's work on *fit.
  bool CurvatureMove(SharedEffectFit* fit, double least_rise, double* rise) const;

 private:
  // Puts the fit's trial nodes (at *sigma) and every type's iterate `factor` of the iteration's
  // moves further on, the types' trials swapped in for the mixture to read; its log-likelihood.
  double SwapInTrialAlong(SharedEffectFit* fit, double factor, double* sigma) const;
  // Takes the types' iterates back from the trials that SwapInTrialAlong swapped in.
  static void SwapBack(SharedEffectFit* fit);

  double start_sigma_ = 0.0;
  RoadJump rate_;
};

class SharedEffectFit {
 public:
  explicit SharedEffectFit(const SharedEffectFitOptions& options = SharedEffectFitOptions())
      : options_(options) {}
  SharedEffectFit(const SharedEffectFit&) = delete;
  SharedEffectFit& operator=(const SharedEffectFit&) = delete;

  // Takes the event types' layouts (of the same subjects; they must outlive the fit) and r, the
  // Gauss-Hermite rule for e^(-x^2), and the start: per event type coefficients and jumps, and the
  // nodes b (the rule's abscissas times sqrt(2) sigma). False, printing why, when the sizes do not
  // fit or the start has no finite log-likelihood.
  bool Start(const std::vector<const CompactEventData*>& data, const std::vector<double>& r,
             const std::vector<math_utils::GaussianQuadratureTuple>& points,
             const std::vector<Eigen::VectorXd>& beta, const std::vector<Eigen::VectorXd>& lambda,
             const Eigen::VectorXd& b);

  // One iteration as `wishes` asks (each event type's steps take them): every event type's
  // baseline steps, then (unless baseline_only, a profile likelihood at fixed coefficients and
  // nodes) its coefficient step, and the step on sigma. Writes the rise of the log-likelihood;
  // false only where a step has no finite number to work with.
  bool Iterate(const IcmIterationOptions& wishes, double* rise);
  // At a stop of the fit where some type has r > 0 (icm_curvature_check.h): a move of the whole
  // iterate further along the last iteration's move, grown while the log-likelihood rises, taken
  // where it rises by more than least_rise (*rise its rise). True where it moved the iterate.
  bool CurvatureMove(double least_rise, double* rise) {
    return jump_step_.CurvatureMove(this, least_rise, rise);
  }

  // As IcmFit::SetLeastTriedRise, for every event type's baseline steps and the step on the
  // types' scales; after Start.
  void SetLeastTriedRise(const double rise) {
    least_tried_rise_ = rise;
    for (IcmFit& fit : fits_) fit.SetLeastTriedRise(rise);
  }
  double LogLikelihood() const { return log_likelihood_; }
  double SigmaSquared() const { return sigma_ * sigma_; }
  const Eigen::VectorXd& Beta(size_t k) const { return fits_[k].Beta(); }
  void Jumps(size_t k, Eigen::VectorXd* lambda) const { fits_[k].Jumps(lambda); }
  bool PerSubjectLogLikelihood(Eigen::VectorXd* per_subject) {
    return fits_[0].PerSubjectLogLikelihood(per_subject);
  }

  // The terms, per event type, along which the likelihood has no finite maximum, at an iterate
  // where the fit ended (run_off_rule.h), given each type's covariates' spreads and whether the
  // fit stopped on its rises; the probes fit the baselines again at the coefficients and sigma
  // they are given.
  RunOffAnswer RunOff(const std::vector<Eigen::VectorXd>& spreads, int max_itr, bool converged,
                      const RunOffContinuation& continuation = RunOffContinuation()) const;

  // The fit as the run-off question reads it (run_off_question.h).
  size_t NumTypes() const { return fits_.size(); }
  const CompactEventData& TypeLayout(const size_t k) const { return *data_[k]; }
  const Eigen::VectorXd& TypeBeta(const size_t k) const { return fits_[k].Beta(); }
  void TypeJumps(const size_t k, Eigen::VectorXd* lambda) const { fits_[k].Jumps(lambda); }
  const Eigen::VectorXd& TypeStep(const size_t k) const { return fits_[k].LastCoefficientStep(); }
  const Eigen::MatrixXd& TypeInformation(const size_t k) const {
    return fits_[k].LastScaleFreeInformation();
  }
  double SharedSigma() const { return sigma_; }
  double SharedSigmaInformation() const { return scale_step_.LastSigmaInformation(); }
  // A quiet fit for a probe at beta, lambda (per type) and sigma with this fit's layouts, r and
  // rule; false where its log-likelihood there is not finite.
  bool StartProbeAt(const std::vector<Eigen::VectorXd>& beta,
                    const std::vector<Eigen::VectorXd>& lambda, const double sigma,
                    SharedEffectFit* probe) const {
    return StartProbe(beta, lambda, sigma, probe);
  }
  // A Newton step on every type's baseline scale together, sigma held.
  bool ProbeScaleStep(double* rise) { return scale_step_.Take(this, false, false, rise); }
  // A fit that goes on from this one's iterate as this one would.
  bool StartContinuation(SharedEffectFit* continued) const;
  // None: through the shared effect's nodes the likelihood is not concave in the jumps.
  double BaselineMaximumBound() const { return std::numeric_limits<double>::infinity(); }

  // Subject i's log-likelihood at nodes with exponentials exp_b, event type `k` taking S_L =
  // s_lower and mass s_mass (k < 0: every type at its fit's values, each times scales[type]
  // unless scales is null). With derivatives, those in type k's S_L and mass (k >= 0) into
  // *terms, or (k < 0, scales null) the gradient (K + 1 values) and Hessian ((K + 1)^2,
  // column-major) in (sigma, c_1, ..., c_K), the nodes being the abscissas times sqrt(2) sigma and
  // type k's cumulative hazard scaled by exp(c_k). False where the likelihood is zero or not
  // finite.
  bool SubjectTerms(int64_t i, int k, double s_lower, double s_mass, const double* exp_b,
                    const double* scales, bool with_derivatives, IcmSubjectTerms* terms,
                    double* gradient, double* hessian) const;
  // Type k's terms: subject i's log-likelihood with type k at S_L = s_lower and mass s_mass, the
  // others at their fits' values, and (with_derivatives) its derivatives in type k's S_L and mass.
  bool TypeTerms(int64_t i, int k, double s_lower, double s_mass, const double* exp_b,
                 bool with_derivatives, IcmSubjectTerms* terms) const {
    return node_sums_.TypeTerms(*this, i, k, s_lower, s_mass, exp_b, with_derivatives, terms);
  }
  // The mixture's log-likelihood of subject i, every type at its fit's values times
  // scales[type] (unless scales is null); -infinity where it is zero or not finite.
  double MixtureLogLikelihood(int64_t i, const double* exp_b, const double* scales) const {
    return node_sums_.MixtureLogLikelihood(*this, i, exp_b, scales);
  }

 private:
  // The steps read the fit's iterate and move it through AcceptNodes; the node sums read the
  // types' values.
  friend class SharedEffectJumpStep;
  friend class SharedEffectNodeSums;
  friend class SharedEffectScaleStep;

  // One event type's subject terms, for its IcmFit.
  class Link : public IcmSubjectLink {
   public:
    Link(const SharedEffectFit* fit, int k) : fit_(fit), k_(k) {}
    bool Terms(int64_t i, double s_lower, double s_mass, bool right_censored, bool with_derivatives,
               IcmSubjectTerms* terms) const override;

   private:
    const SharedEffectFit* fit_;
    int k_;
  };

  // Takes the trial nodes, at sigma, as the iterate's, and value as its log-likelihood: a step or
  // the jump that rose it.
  void AcceptNodes(double sigma, double value);

  // Starts *probe, quietly, at probe_beta, lambda (per type) and sigma with this fit's layouts, r
  // and rule; false where its log-likelihood there is not finite.
  bool StartProbe(const std::vector<Eigen::VectorXd>& probe_beta,
                  const std::vector<Eigen::VectorXd>& lambda, double sigma,
                  SharedEffectFit* probe) const;

  SharedEffectFitOptions options_;
  std::vector<const CompactEventData*> data_;
  std::vector<double> r_;
  std::vector<math_utils::GaussianQuadratureTuple> points_;
  std::vector<IcmFit> fits_;
  std::vector<Link> links_;
  int64_t n_ = 0;
  double sigma_ = 0.0;
  // The least first-order gain at which the scale step is tried.
  double least_tried_rise_ = kIcmNegligibleRise;
  Eigen::VectorXd b_;
  Eigen::VectorXd exp_b_;
  Eigen::VectorXd trial_b_;
  Eigen::VectorXd trial_exp_b_;
  double log_likelihood_ = 0.0;
  // The step on sigma and the types' scales.
  SharedEffectScaleStep scale_step_;
  // The jump along the iteration's move.
  SharedEffectJumpStep jump_step_;
  // How many times an iteration's steps (a type's or the scale's) or its jump have moved the
  // iterate.
  int64_t moves_ = 0;
  // The sums over the nodes, which the types' steps (through their links), the scale step, the
  // jump and the tests' SubjectTerms form at the iterate; their scratch changes with each.
  mutable SharedEffectNodeSums node_sums_;
  // The kept terms' buffer that the type whose turn it is takes (IcmFit::SwapTermsBuffer).
  std::vector<IcmSubjectTerms> kept_terms_;
};

}  // namespace regression
