#pragma once

// The road to the maximum likelihood of one event type whose covariates do not change over time:
// each iteration takes one projected Newton step on the cumulative baseline hazard over all its
// jumps (the iterative convex minorant: the diagonal of the Hessian as weights, kept
// non-decreasing and non-negative by pool-adjacent-violators) and one Newton step on the
// coefficients, each halved until the observed log-likelihood does not fall. Both steps cost
// O(n + M) (the coefficients O(n p^2)), and the iterate reaches the maximum in a few hundred
// iterations where the E-M, whose steps shrink long before it is there, needs tens of thousands.
//
// The log-likelihood of subject i with S_L = Lambda(L_i) exp(eta_i) and S_U = Lambda(U_i)
// exp(eta_i) is log(exp(-G(S_L)) - exp(-G(S_U))), G(s) = log(1 + r s) / r (G(s) = s at r = 0),
// formed as -G(S_L) + log(1 - exp(-(G(S_U) - G(S_L)))) with the difference taken from the
// interval's own mass, so that neither a tiny interval nor a huge exp(eta) cancels its digits.

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "Regression/compact_sums.h"

namespace regression {

// One subject's log-likelihood and its derivatives in S_L and S_U.
struct IcmSubjectTerms {
  double log_likelihood = 0.0;
  double d_lower = 0.0;
  double d_upper = 0.0;
  double d_lower_lower = 0.0;
  double d_upper_upper = 0.0;
  double d_lower_upper = 0.0;
};

// The terms of one subject at S_L = s_lower and interval mass S_U - S_L = s_mass (ignored when
// right_censored), derivatives only `with_derivatives`. False where the likelihood is zero or not
// finite (an interval without mass); the log-likelihood is then -infinity.
bool IcmSubjectTermsAt(double r, double s_lower, double s_mass, bool right_censored,
                       bool with_derivatives, IcmSubjectTerms* terms);
// The derivatives alone, from the probability of the interval given survival to its left end,
// 1 - exp(-(G(S_U) - G(S_L))) (1 for a right-censored subject), which the log-likelihood formed:
// no exponential or logarithm of their own.
void IcmSubjectDerivatives(double r, double s_lower, double s_mass, double mass_probability,
                           bool right_censored, IcmSubjectTerms* terms);

// The iterate and scratch of one fit, sized by Start and reused by every iteration.
class IcmFit {
 public:
  // Takes the layout (which must have no subject with time-dependent covariates and outlive the
  // fit), r, and the start: coefficients beta and jumps lambda (non-negative). False, printing
  // why, when the layout has time-dependent covariates, the sizes do not fit, or the start has
  // no finite log-likelihood.
  bool Start(const CompactEventData& data, double r, const Eigen::VectorXd& beta,
             const Eigen::VectorXd& lambda);

  // One iteration: the baseline step, then the coefficient step unless `baseline_only` (a profile
  // likelihood at fixed coefficients). Returns the rise of the log-likelihood (0 or more); false
  // only when a step has no finite number to work with.
  bool Iterate(bool baseline_only, double* rise);

  double LogLikelihood() const { return log_likelihood_; }
  const Eigen::VectorXd& Beta() const { return beta_; }
  // The jumps of the current cumulative hazard.
  void Jumps(Eigen::VectorXd* lambda) const;
  // Per subject log-likelihoods at the current iterate.
  bool PerSubjectLogLikelihood(Eigen::VectorXd* per_subject);

  // The terms along which the likelihood has no finite maximum, at an iterate where the fit
  // stopped: each term that moves the log hazard by at least kRunOffProbeSpan across its values
  // (spreads: each covariate's largest less its smallest value) is moved on by a further 10 in
  // its coefficient's direction, the baseline fitted again; the term runs off when the
  // log-likelihood there does not fall. At a finite maximum it falls by far more than the fit's
  // own precision, however strong the effect.
  std::vector<int> RunOffTerms(const Eigen::VectorXd& spreads, int max_itr) const;

 private:
  // Per subject at one iterate: S_L, S_U - S_L and 1 - exp(-(G(S_U) - G(S_L))) (1 when
  // right-censored), which the steps' derivatives are formed from.
  struct SubjectPoint {
    Eigen::VectorXd s_lower_;
    Eigen::VectorXd s_mass_;
    Eigen::VectorXd mass_probability_;
    void Swap(SubjectPoint* other) {
      s_lower_.swap(other->s_lower_);
      s_mass_.swap(other->s_mass_);
      mass_probability_.swap(other->mass_probability_);
    }
  };

  // The log-likelihood at exp(eta) `exp_eta` and cumulative hazard `cumulative`, with the point's
  // per-subject values into *point; -infinity where some subject's likelihood is zero or not
  // finite. Per subject into per_subject when not null.
  double Evaluate(const Eigen::VectorXd& exp_eta, const Eigen::VectorXd& cumulative,
                  SubjectPoint* point, double* per_subject) const;
  // visit(i, right_censored, terms) for every subject, with its derivatives at the iterate.
  template <typename Visit>
  void ForEachSubjectDerivatives(const Visit& visit) const;
  // The steps of one iteration: each writes the log-likelihood's rise (0 when it does not move),
  // and fails only where the derivatives are not finite.
  bool BaselineStep(double* rise);
  // A Newton step on the levels of the cumulative hazard's flat blocks (the runs of equal values
  // that the baseline step leaves; a block at zero stays there), with the Hessian's couplings
  // between the two ends of each interval, solved by conjugate gradients; then pooled where the
  // levels would fall out of order, and halved until the log-likelihood does not fall.
  bool BlockNewtonStep(double* rise);
  // Moves the cumulative hazard towards proposal_ (non-decreasing, non-negative): the whole way,
  // or halved until the log-likelihood does not fall; no move when no halving holds it.
  void MoveBaselineTowardsProposal(double* rise);
  bool CoefficientStep(double* rise);

  const CompactEventData* data_ = nullptr;
  double r_ = 0.0;
  Eigen::VectorXd beta_;
  Eigen::VectorXd eta_;
  Eigen::VectorXd exp_eta_;
  // Lambda(t_m), non-decreasing and non-negative.
  Eigen::VectorXd cumulative_;
  double log_likelihood_ = 0.0;
  SubjectPoint point_;
  SubjectPoint trial_point_;
  // Scratch.
  Eigen::VectorXd gradient_;
  Eigen::VectorXd weights_;
  Eigen::VectorXd outer_;
  Eigen::VectorXd target_;
  Eigen::VectorXd proposal_;
  Eigen::VectorXd trial_cumulative_;
  Eigen::VectorXd trial_beta_;
  Eigen::VectorXd trial_eta_;
  Eigen::VectorXd trial_exp_eta_;
  Eigen::VectorXd subject_score_;
  Eigen::VectorXd subject_curvature_;
  Eigen::VectorXd subject_outer_;
  // Per subject: the blocks of its two ends (-1: none, or the block fixed at zero) and its share of
  // the negative Hessian there.
  std::vector<int32_t> subject_lower_block_;
  std::vector<int32_t> subject_upper_block_;
  Eigen::VectorXd subject_h_lower_;
  Eigen::VectorXd subject_h_upper_;
  Eigen::VectorXd subject_h_both_;
  std::vector<int32_t> block_of_;
  Eigen::VectorXd block_gradient_;
  Eigen::VectorXd block_diagonal_;
  Eigen::VectorXd block_level_;
  Eigen::VectorXd cg_x_;
  Eigen::VectorXd cg_r_;
  Eigen::VectorXd cg_z_;
  Eigen::VectorXd cg_p_;
  Eigen::VectorXd cg_ap_;
  std::vector<double> block_value_;
  std::vector<double> block_weight_;
  std::vector<int64_t> block_end_;
};

// The move of the log hazard across a term's values from which the fit checks, once stopped,
// whether the likelihood keeps rising along the term (IcmFit::RunOffTerms): a hazard ratio of
// e^5, about 150, between a term's extreme values is where separating terms are found to stop.
constexpr double kRunOffProbeSpan = 5.0;

// Weighted isotonic regression by pool-adjacent-violators: the non-decreasing fit to `values`
// that minimizes sum_m weights_m (fit_m - values_m)^2 (weights positive), written to fit; the
// vectors of the block stack are scratch.
void IsotonicFit(const Eigen::VectorXd& values, const Eigen::VectorXd& weights,
                 std::vector<double>* block_value, std::vector<double>* block_weight,
                 std::vector<int64_t>* block_end, Eigen::VectorXd* fit);

}  // namespace regression
