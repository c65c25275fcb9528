#pragma once

// The road to the maximum likelihood of several event types that share a normal random effect
// b ~ N(0, sigma^2). A subject's likelihood is the Gauss-Hermite sum over the effect's nodes b_j
// of the product over event types of its interval's probability given b_j, whose S_L and mass
// are exp(b_j) times those at b = 0. Each iteration takes, event type by event type, the steps of
// IcmFit (icm_fit.h) with the other types held, their subjects' terms being the mixture over the
// nodes (so one type's steps see the others through the posterior of b), and then one Newton step
// on sigma and every type's cumulative hazard's log scale together (ScaleStep: a larger sigma
// spreads each type's survival, which its hazard's level makes up for; below sigma = 0.1, where the
// types' own steps have settled, on sigma^2, the likelihood being even in sigma); each step halved
// until the observed log-likelihood does not fall. As one type's fit, every second iteration tries
// a jump of the whole iterate (every type's cumulative hazard and coefficients, and sigma) further
// along its move (RoadJump), kept where the log-likelihood rises; not in profile likelihoods or
// run-off probes.
//
// A subject's term is formed in log space, at each node as IcmSubjectLogLikelihood forms it (from
// the project's own vector math, four nodes at a time) and summed as log-sum-exp: an interval of
// tiny probability or a node far out keeps its digits. The derivatives are the posterior means
// over the nodes of the nodes' own, plus the posterior covariance of the nodes' scores.

#include <Eigen/Dense>
#include <cstdint>
#include <limits>
#include <vector>

#include "MathUtils/gaussian_quadrature.h"
#include "Regression/compact_sums.h"
#include "Regression/icm_fit.h"
#include "Regression/run_off_rule.h"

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

 private:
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
  double SharedSigmaInformation() const { return last_sigma_information_; }
  // A quiet fit for a probe at beta, lambda (per type) and sigma with this fit's layouts, r and
  // rule; false where its log-likelihood there is not finite.
  bool StartProbeAt(const std::vector<Eigen::VectorXd>& beta,
                    const std::vector<Eigen::VectorXd>& lambda, const double sigma,
                    SharedEffectFit* probe) const {
    return StartProbe(beta, lambda, sigma, probe);
  }
  // A Newton step on every type's baseline scale together, sigma held.
  bool ProbeScaleStep(double* rise) { return ScaleStep(false, false, rise); }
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
  // finite. One entry to the three below, chosen by k, scales and with_derivatives.
  bool SubjectTerms(int64_t i, int k, double s_lower, double s_mass, const double* exp_b,
                    const double* scales, bool with_derivatives, IcmSubjectTerms* terms,
                    double* gradient, double* hessian) const;
  // Type k's terms: subject i's log-likelihood with type k at S_L = s_lower and mass s_mass, the
  // others at their fits' values, and (with_derivatives) its derivatives in type k's S_L and mass.
  bool TypeTerms(int64_t i, int k, double s_lower, double s_mass, const double* exp_b,
                 bool with_derivatives, IcmSubjectTerms* terms) const;
  // The mixture's log-likelihood of subject i, every type at its fit's values times
  // scales[type] (unless scales is null); -infinity where it is zero or not finite.
  double MixtureLogLikelihood(int64_t i, const double* exp_b, const double* scales) const;
  // The log-likelihood of subject i and its gradient and Hessian in (sigma, c_1, ..., c_K), as
  // SubjectTerms gives them.
  bool ScaleDerivatives(int64_t i, const double* exp_b, double* log_likelihood, double* gradient,
                        double* hessian) const;
  // ScaleDerivatives' sums over the nodes from node_log_ (each node's share) and the types' values
  // that NodeShares left: with kGuarded, far out (a node of negligible share left out, a
  // derivative of 0 kept 0 beside an infinite S, a node's S squared times its curvature formed as
  // the square of S times the curvature's root); kTypes the number of types where the sums are
  // fixed in size and held in registers, 0 elsewhere.
  template <bool kGuarded, int kTypes>
  void AddScaleNodeSums(const double* exp_b, double* gradient, double* hessian) const;

 private:
  // The jump moves the iterate as the steps do.
  friend class SharedEffectJumpStep;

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

  // Subject i's log-likelihood over the nodes (type k, where k >= 0, at s_lower and s_mass; every
  // type times scales[type] unless null), -infinity where it is zero or not finite; each node's
  // share of the likelihood, times *total, into node_log_.
  double NodeShares(int64_t i, int k, double s_lower, double s_mass, const double* exp_b,
                    const double* scales, double* total) const;
  // NodeShares' sums (GroupTerms) from the types from first_type on, the first at r > 0, at the
  // nodes that may take part: by decreasing weight while a node's weight lies within the node cut
  // of the largest term so far. Returns the largest term.
  double TermsAboveCut(int first_type, const double* exp_b) const;
  // NodeShares' sums at `count` nodes: each node's log term, node_log_ there, the sum of what it
  // holds (the log weight and the leading columns) and the terms of the types from first_type on,
  // in type order, each type's from its column in type_column_ or formed at r > 0 (their
  // probabilities into node_mass_probability_); returns the largest.
  double GroupTerms(const int64_t* nodes, Eigen::Index count, int first_type,
                    const double* exp_b) const;
  // The log-likelihood at the fits' values, each type's times its scale (unless scales is null),
  // and nodes exp_b; -infinity where not finite.
  double EvaluateAt(const Eigen::VectorXd& exp_b, const double* scales) const;
  // A Newton step on sigma (when with_sigma) and on the scale of every type's cumulative hazard
  // together, halved until the log-likelihood does not fall: the directions in which the types'
  // own steps and sigma's pull against each other (a larger sigma spreads each type's survival,
  // which its hazard's level makes up for).
  // With types_settled (the types' own steps rose the likelihood by little), sigma near 0 may step
  // in sigma^2 away from 0.
  bool ScaleStep(bool with_sigma, bool types_settled, double* rise);
  // The scale step's system in sigma's row: where with_sigma, sigma's information with the types'
  // scales profiled out into last_sigma_information_; the row taken out where sigma is held (not
  // with_sigma, or at 0); near 0, rising and with types_settled, put in sigma^2 (true then).
  bool SigmaRowOfScaleSystem(bool with_sigma, bool types_settled, Eigen::VectorXd* gradient,
                             Eigen::MatrixXd* information);
  // The terms of every type but k at every node and subject, which type k's steps leave as they
  // are: each pass of those steps then forms one type's term per node instead of every type's.
  void HoldOtherTypes(int k);
  // At r = 0, a type's term at every node at once for a subject at S_L = lower and mass (each
  // scaled by the node's exp(b)): terms[j] (-infinity where the node has no likelihood, as
  // IcmSubjectLogLikelihood has it) and probabilities[j], the interval's probability given
  // survival to its left end; the event probabilities and their logs four nodes at a time.
  void NodeTermsAtZero(double lower, double mass, bool right_censored, const double* exp_b,
                       double* terms, double* probabilities) const;
  // TypeTerms' sums for type k at S_L = s_lower and mass s_mass over the nodes (their shares in
  // node_log_, their probabilities in node_mass_probability_) four nodes at a time, the same
  // doubles as its loop: the gradient into *g_lower and *g_mass, the sums of the second
  // derivatives into *terms. False where the processor has no AVX2 or, at r = 0, some node that
  // takes part has a curvature beyond the doubles (the loop then).
  bool TypeSumsFourAtATime(int k, double s_lower, double s_mass, const double* exp_b,
                           bool right_censored, double* g_lower, double* g_mass,
                           IcmSubjectTerms* terms) const;
  void SetNodes(double sigma, Eigen::VectorXd* b, Eigen::VectorXd* exp_b) const;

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
  // Per node: the abscissa x_j and log(w_j / sqrt(pi)).
  Eigen::VectorXd abscissa_;
  Eigen::VectorXd log_weight_;
  double sigma_ = 0.0;
  // The least first-order gain at which the scale step is tried.
  double least_tried_rise_ = kIcmNegligibleRise;
  Eigen::VectorXd b_;
  Eigen::VectorXd exp_b_;
  Eigen::VectorXd trial_b_;
  Eigen::VectorXd trial_exp_b_;
  double log_likelihood_ = 0.0;
  // Sigma's information with the types' scales free where the last step on sigma was formed (NaN:
  // none was), which the run-off rule reads.
  double last_sigma_information_ = std::numeric_limits<double>::quiet_NaN();
  // The jump along the iteration's move.
  SharedEffectJumpStep jump_step_;
  // How many times an iteration's steps (a type's or the scale's) or its jump have moved the
  // iterate.
  int64_t moves_ = 0;
  // Per subject scratch: per node its log term, and per node and event type the probability of
  // the interval given survival to its left end.
  mutable Eigen::VectorXd node_log_;
  // Per event type, the subject's S_L, mass (scaled where NodeShares was given scales) and
  // whether it is right-censored, as NodeShares last read them.
  mutable std::vector<double> subject_lower_;
  mutable std::vector<double> subject_mass_;
  mutable std::vector<char> subject_censored_;
  // Per node, its log term's derivatives in (sigma, c_1, ..., c_K).
  mutable Eigen::VectorXd node_direction_;
  // The nodes by decreasing weight.
  std::vector<int64_t> node_order_;
  mutable Eigen::MatrixXd node_mass_probability_;
  // Per node and event type at r = 0, its term (NodeTermsAtZero), and its hazard over the
  // interval and that hazard's log probability (at r > 0, HoldOtherTypes' scratch).
  mutable Eigen::MatrixXd node_term_;
  mutable Eigen::VectorXd node_hazard_;
  mutable Eigen::VectorXd node_log_probability_;
  // GroupTerms' scratch, per node of a group: its exp(b), log term, a type's term and interval
  // probability, and two more.
  mutable Eigen::MatrixXd node_group_;
  // Per event type, its terms at every node as NodeShares sums them (null: formed at r > 0 only
  // at the nodes that may take part, GroupTerms).
  mutable std::vector<const double*> type_column_;
  // HoldOtherTypes' terms (-infinity where a node has no likelihood) for type held_type_ (-1:
  // none), per subject, other type and node in that order: each type's nodes a column.
  int held_type_ = -1;
  std::vector<double> held_terms_;
  // The kept terms' buffer that the type whose turn it is takes (IcmFit::SwapTermsBuffer).
  std::vector<IcmSubjectTerms> kept_terms_;
};

}  // namespace regression
