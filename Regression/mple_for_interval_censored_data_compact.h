#pragma once

#include <Eigen/Dense>
#include <set>
#include <utility>
#include <vector>

#include "MathUtils/data_structures.h"
#include "MathUtils/gaussian_quadrature.h"
#include "Regression/compact_sums.h"
#include "Regression/engine_helpers.h"
#include "Regression/icm_fit.h"
#include "Regression/laguerre_sum.h"
#include "Regression/transformation_evaluator.h"

namespace regression {

// The one-event-type EM without an n x M matrix, that of the fourteen- and fifteen-argument
// drivers of MpleForIntervalCensoredData and of its covariance overloads without risk-set flags
// (the dense step functions of mple_for_interval_censored_data.h are the reference it is tested
// against). The program's Newton fit (FitToMaximum) lays out only the data (CompactEventData).
//
// The E-step gives each subject its posterior mean v_i and the factor f_i of its weights
// w_im = f_i lambda_m exp(beta . X_im) (L_i < t_m <= U_i < infinity, zero elsewhere), the numbers
// that the dense step functions give, in the same order of operations; the M-step and the jump
// updates of the profile likelihoods take them in that factored form (compact_sums.h). A subject
// costs O(1) per E-step for r = 0 and O(40) for r > 0 (the Gauss-Laguerre sum), plus O(p) per
// piece of its covariates when they depend on time. Failures print the messages the program
// documents for its steps; messages of the road's own checks name the road's functions.

// Everything a compact E-step reads besides the iterate, built once per fit or covariance.
struct CompactUnivariateModel {
  double r_ = 0.0;
  double integral_constant_factor_ = 0.0;
  // The Gauss-Laguerre rule, laid out for the weights' integrals.
  LaguerreSumTable laguerre_;
  // G, named in the message when it cannot be evaluated.
  math_utils::Expression transformation_;
  TransformationEvaluator g_;
  TransformationEvaluator g_prime_;
  // r = 0 and the evaluators give G(s) = s and G'(s) = 1 exactly (the built-in transformation).
  bool identity_transformation_ = false;
  CompactEventData data_;
};

// Lays out one event type (the engine's event-type input and its finished set-up: r, the integral
// constant, the Gauss-Laguerre points, G and G'); the time-dependent values from the matrices of
// 'x', or, in the second form, from time_dep (one per subject; the matrices are not read). Fails
// with BuildCompactEventData's messages.
bool BuildCompactUnivariateModel(
    const double& r, const double& integral_constant_factor,
    const std::vector<math_utils::GaussianQuadratureTuple>& gaussian_laguerre_points,
    const math_utils::Expression& transformation,
    const math_utils::Expression& transformation_derivative, const std::set<double>& distinct_times,
    const std::vector<double>& lower_time_bounds, const std::vector<double>& upper_time_bounds,
    const std::vector<std::vector<bool>>& is_time_indep,
    const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
    CompactUnivariateModel* model);
bool BuildCompactUnivariateModel(
    const double& r, const double& integral_constant_factor,
    const std::vector<math_utils::GaussianQuadratureTuple>& gaussian_laguerre_points,
    const math_utils::Expression& transformation,
    const math_utils::Expression& transformation_derivative, const std::set<double>& distinct_times,
    const std::vector<double>& lower_time_bounds, const std::vector<double>& upper_time_bounds,
    const std::vector<std::vector<bool>>& is_time_indep,
    const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
    const std::vector<file_reader_utils::TimeDepValues>& time_dep, CompactUnivariateModel* model);

// The per-subject values of one E-step and the scratch of the steps around it; sized on first use
// and reused by every iteration.
struct CompactEmWorkspace {
  // exp(beta . X_im) at the iterate's coefficients (ComputeCompactExpBetaX), read by the E-step and
  // by the M-step that follows it.
  CompactExpBetaX exp_beta_x_;
  // The cumulative jumps, and S, exp(-G) and G' at both interval ends: kept only by the
  // log-likelihood; the E-step reads the jumps from m_step_'s records.
  Eigen::VectorXd cumulative_lambda_;
  Eigen::VectorXd S_L_;
  Eigen::VectorXd S_U_;
  Eigen::VectorXd exp_neg_g_S_L_;
  Eigen::VectorXd exp_neg_g_S_U_;
  Eigen::VectorXd g_prime_S_L_;
  Eigen::VectorXd g_prime_S_U_;
  Eigen::VectorXd posterior_means_;
  // f_i; 0.0 for a subject without weights (right-censored, or no distinct time in its interval).
  // An E-step that collects subject sums need not write it: the sums carry the factors.
  Eigen::VectorXd weight_factor_;
  CompactMStepWorkspace m_step_;
};

// What an E-step also collects, in workspace->m_step_, for the step that follows it: nothing, the
// subject sums of its NewLambdaFromSums, or those of its MStepFromSums.
enum class CompactEStepSums { kNone, kNewLambda, kMStep };

// The E-step at the jumps lambda and the coefficients of workspace->exp_beta_x_: the posterior
// means and the weight factors (not necessarily written when sums are collected), from S, exp(-G)
// and G' at both interval ends, in one pass over the subjects that also collects the subject sums
// `sums` names. Fails with the messages of the dense
// E-step (a lambda of the wrong size, G or G' that cannot be evaluated, a subject with equal
// survival at both ends, a failed or non-finite weight naming the subject and distinct time).
bool CompactEStep(const CompactUnivariateModel& model, const Eigen::VectorXd& lambda,
                  const CompactEStepSums sums, CompactEmWorkspace* workspace);
// The same without the sums.
bool CompactEStep(const CompactUnivariateModel& model, const Eigen::VectorXd& lambda,
                  CompactEmWorkspace* workspace);

// The profile log-likelihood at fixed coefficients beta: the jumps re-estimated from final_lambda
// until the profile convergence test holds, then the log-likelihood there, as one sum into
// log_likelihood when options.no_use_pos_def_variance_ is set, else per subject into per_subject
// (the other output may be null); progress lines with options.logging_on_. The same numbers and
// messages as MpleForIntervalCensoredData::ComputeProfileLikelihood with those switches. A depth
// that asks for a number of updates replaces the test by that number (a covariance's runs).
bool ComputeCompactProfileLikelihood(
    const CompactUnivariateModel& model, const engine_helpers::EngineOptions& options,
    const double& convergence_threshold, const int max_itr, const Eigen::VectorXd& beta,
    const Eigen::VectorXd& final_lambda, CompactEmWorkspace* workspace, double* log_likelihood,
    Eigen::VectorXd* per_subject, engine_helpers::ProfileDepth* depth = nullptr);

// The profile log-likelihood of the program's road (FitToMaximum's layout `data`, its infinite
// jump held, and r): *fit, started at beta and final_lambda, takes the blocks' levels first and
// then its baseline steps (mple_internal::NewtonProfileLikelihood) until what is left of the rise
// is below mple_internal::NewtonProfileStop(convergence_threshold); the outputs, the form, the
// lines and the input checks' messages as ComputeCompactProfileLikelihood's. The fit keeps its
// buffers from one profile to the next, so that the covariance's profiles take no fresh memory.
bool NewtonCompactProfileLikelihood(const CompactEventData& data, double r,
                                    const engine_helpers::EngineOptions& options,
                                    const double& convergence_threshold, int max_itr,
                                    const Eigen::VectorXd& beta,
                                    const Eigen::VectorXd& final_lambda, IcmFit* fit,
                                    double* log_likelihood, Eigen::VectorXd* per_subject,
                                    engine_helpers::ProfileDepth* depth = nullptr);

// What a term of an event type's input is, for the words on a term that runs off: whether it takes
// at most two values (a level or group), whether it takes one value only over the subjects
// whose interval is not (0, Inf), the only ones whose likelihood its coefficient moves (then the
// data say nothing about it), and whether it changes over time for some subject (a covariate of
// several rows with different values, or a line between two of them).
struct InputTermKind {
  bool two_values = false;
  bool says_nothing = false;
  bool time_dependent = false;
};
// Per term of the input; false, with the layout's message, when the input cannot be laid out.
bool InputTermKinds(const DependentCovariateInfo& info, std::vector<InputTermKind>* kinds);

}  // namespace regression
