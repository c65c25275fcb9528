#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <vector>

#include "MathUtils/gaussian_quadrature.h"
#include "Regression/compact_sums.h"
#include "Regression/engine_helpers.h"
#include "Regression/interval_censored_data_structures.h"
#include "Regression/laguerre_sum.h"
#include "Regression/transformation_evaluator.h"

namespace regression {

class SharedEffectFit;

// The EM of two or more event types without an n x M or n x nodes matrix, that of
// MultivariateMpleForIntervalCensoredData's driver and covariance (its dense step functions are
// the reference it is tested against); its layout also carries the program's Newton fit
// (FitToMaximum, shared_effect_fit.h).
//
// The E-step runs subject by subject: the node values of one subject (random-effect nodes x event
// types) live in a small scratch, and what the M-step needs of a subject is one posterior mean and
// one weight factor per event type, w_ikm = f_ik lambda_km exp(beta_k . X_ikm) (compact_sums.h
// takes them in that factored form). The same values, failures and messages as the dense steps.
// Event types are counted from 0 in arguments and from 1 in messages.

// One event type laid out once per driver call or covariance computation and then only read.
struct CompactMultivariateEventType {
  CompactEventData data_;
  // G of the event type, evaluated without the expression services' map.
  TransformationEvaluator transformation_;
  double r_ = 0.0;
  // 1/r, 0 for r = 0.
  double h_ = 0.0;
  // Sums over the Gauss-Laguerre points of weight times abscissa and of weight.
  double sum_weight_times_abscissa_ = 0.0;
  double sum_laguerre_weights_ = 0.0;
  // The Gauss-Laguerre rule laid out for the integral terms.
  LaguerreSumTable laguerre_;
};

// One event type's iterate and what the E-step gives the M-step.
struct CompactMultivariateIterate {
  Eigen::VectorXd beta_;
  Eigen::VectorXd lambda_;
  // exp(beta . X_im), filled by the caller for beta_.
  CompactExpBetaX exp_beta_x_;
  // S at the interval ends at b = 0, and the cumulative jumps they come from.
  Eigen::VectorXd cumulative_lambda_;
  Eigen::VectorXd S_L_;
  Eigen::VectorXd S_U_;
  // Per subject: v_ik, and f_ik of the factored weights (0 where the subject has no weights).
  Eigen::VectorXd posterior_means_;
  Eigen::VectorXd weight_factor_;
  CompactMStepWorkspace m_step_;
};

// Per-subject scratch of the E-step and the log-likelihood: node values per event type, sized on
// first use.
struct CompactMultivariateWorkspace {
  // Per node j: exp(b_j), w_j exp(b_j), b_j^2.
  Eigen::VectorXd exp_b_;
  Eigen::VectorXd weight_times_exp_b_;
  Eigen::VectorXd b_squared_;
  // nodes x event types: S at both ends and exp(-G) at both ends (0 for S_U = +infinity).
  Eigen::MatrixXd s_lower_;
  Eigen::MatrixXd s_upper_;
  Eigen::MatrixXd exp_neg_g_lower_;
  Eigen::MatrixXd exp_neg_g_upper_;
  // Per node: E(i, j), the other event types' product d(i, j), a^-h, c^-h, a, c.
  Eigen::VectorXd likelihood_;
  // w_j E(i, j).
  Eigen::VectorXd weighted_likelihood_;
  Eigen::VectorXd others_;
  Eigen::VectorXd a_;
  Eigen::VectorXd c_;
  Eigen::VectorXd a_power_;
  Eigen::VectorXd c_power_;
  // Per node, for the weight factor of an event type with r > 0: the Gauss-Laguerre integral
  // term (0 where left out), a bound on its size, the nodes by decreasing bound, and the sums of
  // the bounds from each place in that order to the last.
  Eigen::VectorXd integral_term_;
  Eigen::VectorXd term_bound_;
  std::vector<int> nodes_by_bound_;
  Eigen::VectorXd remaining_bound_;
};

// The Gauss-Hermite rule of the random effect, one tuple per node.
typedef std::vector<math_utils::GaussianQuadratureTuple> HermitePoints;

// Lays out every record once (records of equal subject counts). False with a message on
// inconsistent records.
bool BuildCompactInput(const std::vector<DependentCovariateInfo>& input,
                       std::vector<CompactMultivariateEventType>* event_types);
// The event types of the program's road (FitToMaximum, CovarianceAtMaximum, RunOffAtEstimates):
// each one's layout, its infinite jump held (the estimates carry that jump as +infinity), and r.
// The layouts are those the input's preparation built (DependentCovariateInfo::layout_), read in
// place, or, for records without one, laid out here and owned.
struct NewtonLayouts {
  std::vector<const CompactEventData*> data;
  std::vector<double> r;
  std::vector<CompactEventData> owned;
};
// The layouts of `input` (records of equal subject counts); false with BuildCompactInput's
// messages.
bool NewtonLayoutsOf(const std::vector<DependentCovariateInfo>& input, NewtonLayouts* layouts);

// The E-step at the iterates' beta_ (exp_beta_x_ filled for it) and lambda_, with nodes b: fills
// each iterate's S at b = 0, posterior means v_ik and weight factors f_ik, and phi_i at sigma.
bool DoCompactEStep(const std::vector<CompactMultivariateEventType>& event_types,
                    const HermitePoints& points, const double& W, const Eigen::VectorXd& b,
                    const double& sigma, std::vector<CompactMultivariateIterate>* iterates,
                    Eigen::VectorXd* phi, CompactMultivariateWorkspace* workspace);

// The log-likelihood at the iterates' lambda_ and exp_beta_x_ with nodes b, in the form `options`
// names: total into log_likelihood, else per subject into a vector the caller has sized to n.
bool EvaluateCompactLogLikelihood(const engine_helpers::EngineOptions& options,
                                  const std::vector<CompactMultivariateEventType>& event_types,
                                  const HermitePoints& points, const Eigen::VectorXd& b,
                                  std::vector<CompactMultivariateIterate>* iterates,
                                  double* log_likelihood, Eigen::VectorXd* per_subject,
                                  CompactMultivariateWorkspace* workspace);

// SharedEffectFit::Start on the event types' layouts and r.
bool StartSharedEffectFit(const NewtonLayouts& layouts, const HermitePoints& points,
                          const std::vector<Eigen::VectorXd>& beta,
                          const std::vector<Eigen::VectorXd>& lambda, const Eigen::VectorXd& b,
                          SharedEffectFit* fit);

// The profile log-likelihood at fixed coefficients beta (one vector per event type) and nodes b:
// the jumps re-estimated from lambda until the profile convergence test holds (or for as many
// updates as depth asks for), then the log-likelihood there in the form `options` names (the
// other output may be null).
bool ComputeCompactProfileLikelihood(const std::vector<CompactMultivariateEventType>& event_types,
                                     const engine_helpers::EngineOptions& options,
                                     const double& convergence_threshold, const int max_itr,
                                     const double& W, const HermitePoints& points,
                                     const Eigen::VectorXd& b,
                                     const std::vector<Eigen::VectorXd>& beta,
                                     const std::vector<Eigen::VectorXd>& lambda,
                                     double* log_likelihood, Eigen::VectorXd* per_subject,
                                     engine_helpers::ProfileDepth* depth = nullptr);

// The profile log-likelihood of the program's road at fixed coefficients beta and nodes b, on
// FitToMaximum's layouts (their infinite jumps held): a SharedEffectFit started at beta and lambda
// takes the types' baseline steps and the scale step, each run once, until what is left of the
// rise is below mple_internal::NewtonProfileStop(convergence_threshold); outputs, form and input
// checks as ComputeCompactProfileLikelihood's.
bool NewtonCompactProfileLikelihood(const NewtonLayouts& layouts,
                                    const engine_helpers::EngineOptions& options,
                                    const double& convergence_threshold, int max_itr,
                                    const HermitePoints& points, const Eigen::VectorXd& b,
                                    const std::vector<Eigen::VectorXd>& beta,
                                    const std::vector<Eigen::VectorXd>& lambda,
                                    double* log_likelihood, Eigen::VectorXd* per_subject,
                                    engine_helpers::ProfileDepth* depth = nullptr);

}  // namespace regression
