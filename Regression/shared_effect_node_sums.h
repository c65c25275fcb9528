#pragma once

// The sums over the shared effect's nodes of the fit of several event types (shared_effect_fit.h):
// a subject's log-likelihood as the log-sum-exp over the Gauss-Hermite nodes of the product of its
// event types' terms, each node's share of it (the posterior of b), and from those shares a type's
// derivatives in its S_L and mass or the derivatives in sigma and every type's log scale. The sums
// own the rule's per-node values and every per-subject and per-node scratch, and read the types'
// values on the fit's iterate; the faster roads (several nodes at a time, fixed-size locals) where
// the fit's options ask for them, the same doubles as the plain loops.

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "MathUtils/gaussian_quadrature.h"

namespace regression {

class SharedEffectFit;
struct IcmSubjectTerms;

class SharedEffectNodeSums {
 public:
  // Takes the rule's abscissas and weights for `types` event types, and forgets any held terms.
  void Start(const std::vector<math_utils::GaussianQuadratureTuple>& points, int types);
  // Sigma of the nodes b (sqrt(2) sigma times the abscissas), read at the outermost abscissa.
  double SigmaOf(const Eigen::VectorXd& b) const;
  // The nodes at sigma and their exponentials.
  void SetNodes(double sigma, Eigen::VectorXd* b, Eigen::VectorXd* exp_b) const;

  // SharedEffectFit::SubjectTerms: one entry to the three below, chosen by k, scales and
  // with_derivatives.
  bool SubjectTerms(const SharedEffectFit& fit, int64_t i, int k, double s_lower, double s_mass,
                    const double* exp_b, const double* scales, bool with_derivatives,
                    IcmSubjectTerms* terms, double* gradient, double* hessian);
  // Type k's terms: subject i's log-likelihood with type k at S_L = s_lower and mass s_mass, the
  // others at their fits' values, and (with_derivatives) its derivatives in type k's S_L and mass.
  bool TypeTerms(const SharedEffectFit& fit, int64_t i, int k, double s_lower, double s_mass,
                 const double* exp_b, bool with_derivatives, IcmSubjectTerms* terms);
  // The mixture's log-likelihood of subject i, every type at its fit's values times
  // scales[type] (unless scales is null); -infinity where it is zero or not finite.
  double MixtureLogLikelihood(const SharedEffectFit& fit, int64_t i, const double* exp_b,
                              const double* scales);
  // The sum of MixtureLogLikelihood over the subjects; -infinity where not finite.
  double LogLikelihoodAt(const SharedEffectFit& fit, const Eigen::VectorXd& exp_b,
                         const double* scales);
  // The log-likelihood of subject i and its gradient and Hessian in (sigma, c_1, ..., c_K), as
  // SharedEffectFit::SubjectTerms gives them.
  bool ScaleDerivatives(const SharedEffectFit& fit, int64_t i, const double* exp_b,
                        double* log_likelihood, double* gradient, double* hessian);

  // The terms of every type but k at every node and subject at the fit's nodes, which type k's
  // steps leave as they are: each pass of those steps then forms one type's term per node instead
  // of every type's. Held until ReleaseHeld.
  void HoldOtherTypes(const SharedEffectFit& fit, int k);
  void ReleaseHeld() { held_type_ = -1; }

 private:
  // Subject i's log-likelihood over the nodes (type k, where k >= 0, at s_lower and s_mass; every
  // type times scales[type] unless null), -infinity where it is zero or not finite; each node's
  // share of the likelihood, times *total, into node_log_.
  double NodeShares(const SharedEffectFit& fit, int64_t i, int k, double s_lower, double s_mass,
                    const double* exp_b, const double* scales, double* total);
  // NodeShares' sums (GroupTerms) from the types from first_type on, the first at r > 0, at the
  // nodes that may take part: by decreasing weight while a node's weight lies within the node cut
  // of the largest term so far. Returns the largest term.
  double TermsAboveCut(const SharedEffectFit& fit, int first_type, const double* exp_b);
  // NodeShares' sums at `count` nodes: each node's log term, node_log_ there, the sum of what it
  // holds (the log weight and the leading columns) and the terms of the types from first_type on,
  // in type order, each type's from its column in type_column_ or formed at r > 0 (their
  // probabilities into node_mass_probability_); returns the largest.
  double GroupTerms(const SharedEffectFit& fit, const int64_t* nodes, Eigen::Index count,
                    int first_type, const double* exp_b);
  // At r = 0, a type's term at every node at once for a subject at S_L = lower and mass (each
  // scaled by the node's exp(b)): terms[j] (-infinity where the node has no likelihood, as
  // IcmSubjectLogLikelihood has it) and probabilities[j], the interval's probability given
  // survival to its left end; the event probabilities and their logs four nodes at a time; two
  // nodes at a time elsewhere where `fast`.
  void NodeTermsAtZero(double lower, double mass, bool right_censored, const double* exp_b,
                       bool fast, double* terms, double* probabilities);
  // TypeTerms' sums for type k (at r) at S_L = s_lower and mass s_mass over the nodes (their
  // shares in node_log_, their probabilities in node_mass_probability_) four nodes at a time, the
  // same doubles as its loop: the gradient into *g_lower and *g_mass, the sums of the second
  // derivatives into *terms. False where the processor has no AVX2 or, at r = 0, some node that
  // takes part has a curvature beyond the doubles (the loop then).
  bool TypeSumsFourAtATime(int k, double r, double s_lower, double s_mass, const double* exp_b,
                           bool right_censored, double* g_lower, double* g_mass,
                           IcmSubjectTerms* terms) const;
  // ScaleDerivatives' sums over the nodes from node_log_ (each node's share) and the types' values
  // that NodeShares left: with kGuarded, far out (a node of negligible share left out, a
  // derivative of 0 kept 0 beside an infinite S, a node's S squared times its curvature formed as
  // the square of S times the curvature's root); kTypes the number of types where the sums are
  // fixed in size and held in registers, 0 elsewhere.
  template <bool kGuarded, int kTypes>
  void AddScaleNodeSums(const std::vector<double>& r, const double* exp_b, double* gradient,
                        double* hessian);

  // Per node: the abscissa x_j and log(w_j / sqrt(pi)); the nodes by decreasing weight.
  Eigen::VectorXd abscissa_;
  Eigen::VectorXd log_weight_;
  std::vector<int64_t> node_order_;
  // Per subject scratch: per node its log term, and per node and event type the probability of
  // the interval given survival to its left end.
  Eigen::VectorXd node_log_;
  Eigen::MatrixXd node_mass_probability_;
  // HoldOtherTypes' terms (-infinity where a node has no likelihood) for type held_type_ (-1:
  // none), per subject, other type and node in that order: each type's nodes a column.
  int held_type_ = -1;
  std::vector<double> held_terms_;
  // Per event type, its terms at every node as NodeShares sums them (null: formed at r > 0 only
  // at the nodes that may take part, GroupTerms).
  std::vector<const double*> type_column_;
  // GroupTerms' scratch, per node of a group: its exp(b), log term, a type's term and interval
  // probability, and two more.
  Eigen::MatrixXd node_group_;
  // An event type's values for the subject, as NodeShares last read them: its S_L and mass
  // (scaled where NodeShares was given scales) and whether it is right-censored.
  struct TypeValues {
    double lower = 0.0;
    double mass = 0.0;
    bool censored = false;
  };
  std::vector<TypeValues> subject_types_;
  // Per node, its log term's derivatives in (sigma, c_1, ..., c_K).
  Eigen::VectorXd node_direction_;
  // Per node and event type at r = 0, its term (NodeTermsAtZero), and its hazard over the
  // interval and that hazard's log probability (at r > 0, HoldOtherTypes' scratch).
  Eigen::MatrixXd node_term_;
  Eigen::VectorXd node_hazard_;
  Eigen::VectorXd node_log_probability_;
};

}  // namespace regression
