#pragma once

#include <Eigen/Dense>
#include <set>
#include <utility>
#include <vector>

#include "MathUtils/data_structures.h"
#include "MathUtils/gaussian_quadrature.h"
#include "Regression/engine_helpers.h"
#include "Regression/interval_censored_data_structures.h"
#include "Regression/maximum_fit.h"
#include "Regression/multivariate_mple_for_interval_censored_data_compact.h"
#include "TestUtils/timer_utils.h"

namespace regression {

// Estimation engine for K >= 1 event types whose subjects share a normal random effect
// b ~ N(0, sigma^2): given b the event types are independent, each following the transformation
// model of the univariate engine. The integral over b uses the 40-point Gauss-Hermite rule (nodes
// b_j = sqrt(2) sigma x_j); event types with r > 0 also use their Gauss-Laguerre rule.
//
// Three roads (docs/development.md, "Three roads"), of the same shape as the univariate engine's:
//   - the program's: FitToMaximum and CovarianceAtMaximum, Newton steps to the maximum
//     (SharedEffectFit, shared_effect_fit.h; one event type goes to the univariate engine's), on
//     the records and estimates alone; the fit returns what it found by value (maximum_fit.h);
//   - the compact E-M: free functions over the per-event-type layout
//     CompactMultivariateEventType, declared in multivariate_mple_for_interval_censored_data_
//     compact.h (E-step, log-likelihood and profile likelihood in _compact.cc, the EM run on the
//     shared EM loop of em_loop.h in _driver.cc, the covariance in _likelihood.cc, the M-step in
//     compact_sums.h). The members here that run it, PerformEmAlgorithmForParameterEstimation and
//     ComputeVariance, only check their input and read the switches, as FitToMaximum and
//     CovarianceAtMaximum do for the program's road;
//   - the dense step functions are the reference kept for tests: set-up in
//     multivariate_mple_for_interval_censored_data.cc, E-step in _estep.cc, M-step in _mstep.cc,
//     likelihoods and ComputeProfileLikelihood(s) in _likelihood.cc.
//   Both roads share the profile likelihoods around theta and the covariance from them
//   (multivariate_mple_for_interval_censored_data_internal.h), to which each entry hands its own
//   profile likelihood, schedule and steps' directions (multivariate_internal::ProfilePlan).
//
// Everything is static: the switches below are process-wide, so engine runs must not overlap. The
// public operations read them once and pass them down as engine_helpers::EngineOptions.
// Operations return bool (or an int status for the drivers and covariance: 0 success, 1 bad input,
// 2 failed set-up, 3 failed E-step, 4 failed M-step, 5 iteration limit, 6 failed likelihood or
// covariance, 7 negative variance), deliver results through the trailing pointer arguments and
// print the reason of a failure to standard output. Outputs may be partly written on failure. Event
// types are counted from 0 in arguments and from 1 in messages.
class MultivariateMpleForIntervalCensoredData {
 public:
  // Per-subject covariates of one event type: time-independent values, and time-dependent ones (one
  // row per covariate, one column per distinct time).
  typedef std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>> Covariates;
  typedef std::vector<math_utils::GaussianQuadratureTuple> QuadraturePoints;

  // Progress and milestone lines.
  static bool logging_on_;
  // Input preparation treats every interval ending beyond the largest left end as right-censored.
  static bool force_one_right_censored_;
  // true: total log-likelihood and the second-difference covariance; false: per-subject
  // log-likelihoods and the outer-product covariance.
  static bool no_use_pos_def_variance_;
  // The driver computes no covariance even when given an output matrix.
  static bool KZW_no_variance_;
  // Convergence tests compare exp(-cumulative lambda) instead of cumulative lambda.
  static bool KZW_use_exp_lambda_convergence_;
  // Covariate count per event type, refilled by InitializeInput.
  static std::vector<int> p_;
  static std::vector<test_utils::Timer> timers_;

  // Does nothing; the timer list is never filled.
  static void InitializeTimers();
  // Prints "Timer i: <elapsed>" for every timer.
  static void PrintTimers();

  // ------------------------------------------------------------------------------------------
  // Input preparation.

  // Builds one record per event type from one r per event type and the data set, and refills p_.
  // Every subject must carry one outcome, covariate pair and flag list per event type. With
  // force_one_right_censored_, an interval whose upper end lies beyond the largest left end L_max
  // of its event type becomes right-censored, and the distinct times are the positive finite left
  // ends and the positive finite upper ends up to L_max; these must be the leading times of the
  // data set's own set, whose extra columns are then cut from the time-dependent covariates.
  static bool InitializeInput(const std::vector<double>& r_values,
                              const file_reader_utils::TimeDepIntervalCensoredData& data,
                              std::vector<DependentCovariateInfo>* input);
  // The same records without r_i_star_indicator_ and x_x_transpose_ (n x M and per-subject p x p
  // sums that only the dense step functions read): the input of the compact E-M.
  static bool InitializeCompactInput(const std::vector<double>& r_values,
                                     const file_reader_utils::TimeDepIntervalCensoredData& data,
                                     std::vector<DependentCovariateInfo>* input);
  // The same, taking each subject's covariate values and flags over from the data set instead of
  // copying them (a large data set is then not held twice); on success the data set's subject
  // list is left empty. On failure it may have lost covariates.
  static bool InitializeCompactInput(const std::vector<double>& r_values,
                                     file_reader_utils::TimeDepIntervalCensoredData* data,
                                     std::vector<DependentCovariateInfo>* input);
  // The program's input, of the Newton road (FitToMaximum, CovarianceAtMaximum, RunOffAtEstimates):
  // per event type r, the distinct times (forced as InitializeInput forces them) and the event
  // type's layout (DependentCovariateInfo::layout_, its infinite jump held), built once here from
  // the data set's values read in place; the per-subject lists, G and the Gauss-Laguerre rule,
  // which that road never reads, are left empty. Refills p_. Takes the data set's subjects and
  // tables by model over, leaving them empty on success; on failure the data set may have lost
  // values. The messages of InitializeInput and of BuildCompactEventData.
  static bool InitializeNewtonInput(const std::vector<double>& r_values,
                                    file_reader_utils::TimeDepIntervalCensoredData* data,
                                    std::vector<DependentCovariateInfo>* input);
  // G(x) = log(1 + r x)/r, or x for r = 0, parsed from its text.
  static bool ConstructTransformation(const double& r, math_utils::Expression* transformation);
  // The n-point rule for the weight x^(1/r - 1) e^(-x) on (0, infinity); r must be positive.
  static bool ComputeGaussianLaguerrePoints(const int n, const double& r, QuadraturePoints* points);
  // X_im X_im^T per subject (one matrix per distinct time with time-dependent covariates).
  static bool ComputeXTimesXTranspose(const std::vector<std::vector<bool>>& is_time_indep,
                                      const Covariates& x,
                                      std::vector<std::vector<Eigen::MatrixXd>>* x_x_transpose);
  // The n-point rule for e^(-x^2); adds the weights to *sum. Silent false on a null output.
  static bool ComputeGaussianHermitePointsAndSumWeights(const int n, double* sum,
                                                        QuadraturePoints* points);
  static bool ComputeGaussianHermitePoints(const int n, QuadraturePoints* points);

  // ------------------------------------------------------------------------------------------
  // E-step.

  // Per subject: exp(beta . X_im) per distinct time (one value without time-dependent covariates),
  // and the nodes x columns matrix exp(beta . X_im + b_j).
  static bool ComputeExpBetaXPlusB(const Eigen::VectorXd& beta, const Eigen::VectorXd& b,
                                   const std::vector<std::vector<bool>>& is_time_indep,
                                   const Covariates& x,
                                   std::vector<std::vector<double>>* exp_beta_x,
                                   std::vector<Eigen::MatrixXd>* exp_beta_x_plus_b);
  // S(i, j) = sum over t_m <= bound_i of lambda_m exp(beta . X_im + b_j); +infinity rows for
  // infinite bounds.
  static bool ComputeS(const std::set<double>& distinct_times,
                       const std::vector<double>& time_bounds, const Eigen::VectorXd& lambda,
                       const std::vector<Eigen::MatrixXd>& exp_beta_x_plus_b, Eigen::MatrixXd* S);
  // Event type k's S at its intervals' lower and upper ends (ComputeS) into values->S_L_ and
  // values->S_U_; false, saying which, where either fails.
  static bool ComputeSAtBounds(const DependentCovariateInfo& info, size_t k,
                               DependentCovariateIntermediateValues* values);
  // exp(-G(s)) entry by entry; 0.0 for infinite s.
  static bool ComputeExpTransformation(const math_utils::Expression& transformation,
                                       const Eigen::MatrixXd& S, Eigen::MatrixXd* out);
  // E(i, j) = product over event types of exp_neg_g_S_L - exp_neg_g_S_U: the likelihood of subject
  // i at node j.
  static bool ComputeEis(
      const std::vector<DependentCovariateIntermediateValues>& intermediate_values,
      Eigen::MatrixXd* E);
  // The same product leaving out event type k (all ones for a single event type). Formed directly
  // rather than as E divided by event type k's factor, which may underflow to 0.
  static bool ComputeEisWithout(
      const int k, const std::vector<DependentCovariateIntermediateValues>& intermediate_values,
      Eigen::MatrixXd* E_without_k);
  // For one event type with h = 1/r (h = 0 for r = 0, which zeroes all four outputs): a = S_L + h,
  // c = S_U + h, d = E_without_k, and f_i = W sum_j w_j d(i, j) (a^-h - c^-h), the c term left out
  // for right-censored subjects.
  static bool ComputeConstants(const double& h, const double& W, const QuadraturePoints& points,
                               const std::vector<double>& upper_time_bounds,
                               const Eigen::MatrixXd& E_without_k, const Eigen::MatrixXd& S_L,
                               const Eigen::MatrixXd& S_U, const Eigen::MatrixXd& exp_neg_g_S_L,
                               const Eigen::MatrixXd& exp_neg_g_S_U, Eigen::MatrixXd* a,
                               Eigen::MatrixXd* c, Eigen::MatrixXd* d, Eigen::VectorXd* f);
  // Posterior means v_i of the frailty times exp(b) of one event type. For r > 0 they carry a
  // constant factor shared with the weights, which cancels in the M-step. Fails when f_i is 0 or
  // not finite, or (r = 0) when the likelihood of a subject is 0 at every node.
  static bool ComputePosteriorMeans(const double& r, const double& sum_weight_times_abscissa,
                                    const Eigen::VectorXd& b, const QuadraturePoints& points,
                                    const std::vector<double>& upper_time_bounds,
                                    const Eigen::MatrixXd& E, const Eigen::MatrixXd& a,
                                    const Eigen::MatrixXd& c, const Eigen::MatrixXd& d,
                                    const Eigen::VectorXd& f, Eigen::VectorXd* v);
  // The n x M weights of one event type: 0 outside (L_i, U_i] and for right-censored subjects. For
  // r = 0 a node with S_L = S_U inside a subject's interval fails.
  static bool ComputeWeights(
      const double& r, const QuadraturePoints& points,
      const QuadraturePoints& gaussian_laguerre_points, const std::set<double>& distinct_times,
      const std::vector<double>& lower_time_bounds, const std::vector<double>& upper_time_bounds,
      const std::vector<Eigen::MatrixXd>& exp_beta_x_plus_b, const Eigen::VectorXd& lambda,
      const Eigen::MatrixXd& E, const Eigen::MatrixXd& S_L, const Eigen::MatrixXd& S_U,
      const Eigen::MatrixXd& a, const Eigen::MatrixXd& c, const Eigen::MatrixXd& d,
      const Eigen::VectorXd& f, const Eigen::VectorXd& v, Eigen::MatrixXd* weights);
  // One E-step at the iterate held by the working records (beta_, lambda_, exp_beta_x_ and
  // exp_beta_x_plus_b_ filled). Fills their E-step members, one weight matrix and one
  // posterior-mean vector per event type, and phi_i, the posterior mean of b^2 at sigma.
  static bool DoEStep(const double& sigma, const double& W, const Eigen::VectorXd& b,
                      const std::vector<DependentCovariateInfo>& input,
                      const QuadraturePoints& points,
                      std::vector<DependentCovariateIntermediateValues>* intermediate_values,
                      std::vector<Eigen::MatrixXd>* weights,
                      std::vector<Eigen::VectorXd>* posterior_means, Eigen::VectorXd* phi);

  // ------------------------------------------------------------------------------------------
  // M-step. Per event type one Newton step for beta and closed-form jumps; sigma^2 = mean(phi).

  // summand[i][m] = exp_beta_x[i][m] v_i.
  static bool ComputeSummandTerm(const Eigen::VectorXd& v,
                                 const std::vector<std::vector<double>>& exp_beta_x,
                                 std::vector<Eigen::VectorXd>* summand);
  // Risk-set sums S0, S1, S2 of the summand; the caller passes empty lists.
  static bool ComputeSValues(const std::vector<Eigen::VectorXd>& summand,
                             const std::vector<std::vector<bool>>& is_time_indep,
                             const Covariates& x,
                             const std::vector<std::vector<Eigen::MatrixXd>>& x_x_transpose,
                             const std::vector<std::vector<bool>>& r_i_star_indicator,
                             std::vector<double>* S0, std::vector<Eigen::VectorXd>* S1,
                             std::vector<Eigen::MatrixXd>* S2);
  // The p x p information matrix sum_m sum_{i in R_m} w_im ((S1/S0)(S1/S0)^T - S2/S0).
  static bool ComputeSigma(const Eigen::MatrixXd& weights, const std::vector<double>& S0,
                           const std::vector<Eigen::VectorXd>& S1,
                           const std::vector<Eigen::MatrixXd>& S2,
                           const std::vector<std::vector<bool>>& r_i_star_indicator,
                           Eigen::MatrixXd* Sigma);
  // old_beta - Sigma^-1 U; fails on a singular Sigma.
  static bool ComputeNewBeta(const int iteration, const Eigen::VectorXd& old_beta,
                             const Eigen::MatrixXd& Sigma, const Eigen::MatrixXd& weights,
                             const std::vector<std::vector<bool>>& is_time_indep,
                             const Covariates& x, const std::vector<double>& S0,
                             const std::vector<Eigen::VectorXd>& S1,
                             const std::vector<std::vector<bool>>& r_i_star_indicator,
                             Eigen::VectorXd* new_beta);
  // S0_m = sum_{i in R_m} v_i exp(beta . X_im); the caller passes an empty list.
  static bool ComputeS0(const Eigen::VectorXd& beta, const Eigen::VectorXd& v,
                        const std::vector<std::vector<bool>>& is_time_indep, const Covariates& x,
                        const std::vector<std::vector<bool>>& r_i_star_indicator,
                        std::vector<double>* S0);
  // lambda_m = sum_{i in R_m} w_im / S0_m.
  static bool ComputeNewLambda(const Eigen::MatrixXd& weights, const std::vector<double>& S0,
                               const std::vector<std::vector<bool>>& r_i_star_indicator,
                               Eigen::VectorXd* lambda);
  // The whole M-step: the next iterate goes to *estimates (resized to K) and *sigma_squared; the
  // working records are only read.
  static bool DoMStep(const int iteration, const std::vector<DependentCovariateInfo>& input,
                      const std::vector<DependentCovariateIntermediateValues>& intermediate_values,
                      const Eigen::VectorXd& phi,
                      const std::vector<Eigen::VectorXd>& posterior_means,
                      const std::vector<Eigen::MatrixXd>& weights, double* sigma_squared,
                      std::vector<file_reader_utils::DependentCovariateEstimates>* estimates);

  // ------------------------------------------------------------------------------------------
  // EM driver.

  // Estimates every event type. One event type goes to the univariate driver (after copying the
  // switches). Otherwise EM from *estimates (empty: beta 0, lambda 1/M, sigma 1) or from the given
  // estimates and *sigma_squared. On convergence writes *iterations, the profile log-likelihood
  // (when log_likelihood is not null) and the covariance (when variance is not null and
  // KZW_no_variance_ is off). Returns the status; at an iteration limit <= 1 nothing is written.
  static int PerformEmAlgorithmForParameterEstimation(
      const double& convergence_threshold, const int spacing, const int max_itr,
      const std::vector<DependentCovariateInfo>& input, int* iterations, double* log_likelihood,
      double* sigma_squared, std::vector<file_reader_utils::DependentCovariateEstimates>* estimates,
      Eigen::MatrixXd* variance);
  // The program's fit: Newton steps to the maximum likelihood in place of the E-M, on the records
  // and the estimates alone (the road reads no formula of G nor Gauss-Laguerre rule): one event
  // type goes to MpleForIntervalCensoredData::FitToMaximum (after copying the switches), several
  // to SharedEffectFit (shared_effect_fit.h). Starts from *estimates (empty: beta 0, lambda 1/M,
  // sigma 1) or from the given estimates and *sigma_squared, writes the estimates there after
  // every iteration (sigma^2 0 for one event type), and returns what it found (maximum_fit.h),
  // with the statuses of PerformEmAlgorithmForParameterEstimation. Stops when an iteration raises
  // the log-likelihood by less than convergence_threshold / 10,000; a failed iteration prints its
  // own line alone. A jump that the likelihood sends to infinity is held there and written as
  // +infinity.
  static MaximumFit FitToMaximum(
      const double& convergence_threshold, const int max_itr,
      const std::vector<DependentCovariateInfo>& input, double* sigma_squared,
      std::vector<file_reader_utils::DependentCovariateEstimates>* estimates);
  // Whether the likelihood has no finite maximum at estimates of a fit on the program's road (one
  // event type or several, sigma^2 the random effect's variance), asked where their covariance
  // could not be formed: one more iteration from them forms the step and information that the
  // run-off rule (run_off_rule.h) reads. Status kEmCoefficientsRunOff where it finds a run-off,
  // with what ran off and the spans at the estimates as FitToMaximum gives them; 0 otherwise (and
  // where the estimates do not fit the input), quietly.
  static MaximumFit RunOffAtEstimates(
      const std::vector<DependentCovariateInfo>& input,
      const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
      double sigma_squared, int max_itr);
  // Converged when the largest cumulative-lambda distance plus the largest beta distance over the
  // event types plus the sigma^2 distance is below the threshold; writes that sum to *difference
  // (may be null).
  static bool EmAlgorithmHasConverged(
      const double& convergence_threshold, const double& old_sigma_squared,
      const double& new_sigma_squared,
      const std::vector<DependentCovariateIntermediateValues>& intermediate_values,
      const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
      double* difference);

  // ------------------------------------------------------------------------------------------
  // Log-likelihood, profile likelihoods and covariance. theta = (beta_1, ..., beta_K, sigma^2).

  // Rebuilds the E-step matrices of the working records from their lambda_ and exp_beta_x_plus_b_,
  // then the total (no_use_pos_def_variance_ on) or per-subject (off) log-likelihood; the matching
  // output must not be null.
  static bool EvaluateLogLikelihoodFunctionAtBetaLambda(
      const QuadraturePoints& points, const std::vector<DependentCovariateInfo>& input,
      std::vector<DependentCovariateIntermediateValues>* intermediate_values,
      double* log_likelihood, Eigen::VectorXd* per_subject);
  // sum_i log(sum_j w_j prod_k (exp_neg_g_S_L_k - exp_neg_g_S_U_k)(i, j) / sqrt(pi)).
  static bool EvaluateLogLikelihoodFunctionAtBetaLambda(
      const QuadraturePoints& points,
      const std::vector<DependentCovariateIntermediateValues>& intermediate_values,
      double* log_likelihood);
  // The same per subject, into a vector the caller has sized to n.
  static bool EvaluateAlternateLogLikelihoodFunctionAtBetaLambda(
      const QuadraturePoints& points,
      const std::vector<DependentCovariateIntermediateValues>& intermediate_values,
      Eigen::VectorXd* per_subject);
  // Log-likelihood maximised over the jumps (started at lambda) with beta and the nodes b fixed.
  static bool ComputeProfileLikelihood(const int max_itr, const double& convergence_threshold,
                                       const double& W, const QuadraturePoints& points,
                                       const Eigen::VectorXd& b,
                                       const std::vector<DependentCovariateInfo>& input,
                                       const std::vector<Eigen::VectorXd>& beta,
                                       const std::vector<Eigen::VectorXd>& lambda,
                                       double* log_likelihood, Eigen::VectorXd* per_subject,
                                       engine_helpers::ProfileDepth* depth = nullptr);
  // Profile likelihoods at theta and at theta moved by h_n = spacing / sqrt(n) along one coordinate
  // (and, with no_use_pos_def_variance_ on, along two). n must be the records' subject count and
  // spacing positive.
  static bool ComputeProfileLikelihoods(
      const int n, const std::vector<int>& p, const int spacing, const int max_itr,
      const double& convergence_threshold, const double& sigma, const double& W,
      const QuadraturePoints& points, const Eigen::VectorXd& b,
      const std::vector<DependentCovariateInfo>& input,
      const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates, double* pl,
      Eigen::VectorXd* pl_toggle_one_dim, Eigen::MatrixXd* pl_toggle_two_dim);
  // -(second-difference information)^-1.
  static bool ComputeVarianceFromProfileLikelihoods(const int n, const int spacing,
                                                    const double& pl,
                                                    const Eigen::VectorXd& pl_toggle_one_dim,
                                                    const Eigen::MatrixXd& pl_toggle_two_dim,
                                                    Eigen::MatrixXd* variance);
  // (sum over subjects of g_i g_i^T)^-1 with g_i the per-subject score differences.
  static bool ComputeAlternateVarianceFromProfileLikelihoods(
      const int n, const int spacing, const Eigen::VectorXd& pl_toggle_none,
      const Eigen::MatrixXd& pl_toggle_one_dim, Eigen::MatrixXd* variance);
  // Covariance of theta at the given nodes, from compact profile likelihoods; returns the status
  // (6 also for a non-finite entry).
  static int ComputeVariance(
      const int n, const std::vector<int>& p, const int spacing, const int max_itr,
      const double& convergence_threshold, const double& sigma, const double& W,
      const QuadraturePoints& points, const Eigen::VectorXd& b,
      const std::vector<DependentCovariateInfo>& input,
      const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
      Eigen::MatrixXd* variance);
  // The same, building the Gauss-Hermite points and the nodes for sigma itself.
  static int ComputeVariance(
      const int n, const std::vector<int>& p, const int spacing, const int max_itr,
      const double& convergence_threshold, const double& sigma,
      const std::vector<DependentCovariateInfo>& input,
      const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
      Eigen::MatrixXd* variance);
  // The covariance at FitToMaximum's estimates and sigma^2 (K > 1), with the statuses of the
  // ComputeVariance above: each profile likelihood taken to its own maximum by Newton steps
  // (NewtonCompactProfileLikelihood), once each, the coefficients' steps those of the
  // standardized, decorrelated covariates (engine_helpers::ProfileStepDirections).
  static int CovarianceAtMaximum(
      const double& convergence_threshold, const int spacing, const int max_itr,
      const std::vector<DependentCovariateInfo>& input,
      const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
      double sigma_squared, Eigen::MatrixXd* variance);
  // Converged when the largest cumulative-lambda distance over the event types is below the
  // threshold.
  static bool ProfileEmAlgorithmHasConverged(
      const double& convergence_threshold, const std::vector<Eigen::VectorXd>& old_lambda,
      const std::vector<DependentCovariateIntermediateValues>& intermediate_values);

 private:
  // The engine's switches, read by its entry points.
  static engine_helpers::EngineOptions CurrentOptions();
  // The checks of a fit's input with their messages, shared by both roads' drivers: status 0, or 1.
  static int CheckFitInput(
      const std::vector<DependentCovariateInfo>& input, const double* sigma_squared,
      const std::vector<file_reader_utils::DependentCovariateEstimates>* estimates);
  // The checks of a covariance's input with their messages (status 0, or 1) and the layouts of its
  // records, the E-M's or the Newton road's.
  static int CovarianceLayout(
      const int n, const std::vector<int>& p, const std::vector<DependentCovariateInfo>& input,
      const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
      const Eigen::MatrixXd* variance, std::vector<CompactMultivariateEventType>* event_types);
  static int CovarianceLayout(
      const int n, const std::vector<int>& p, const std::vector<DependentCovariateInfo>& input,
      const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
      const Eigen::MatrixXd* variance, NewtonLayouts* layouts);
  // The consistency of the r values, the data set's event types, models and subjects, with the
  // messages of InitializeInput.
  static bool CheckPreparationInput(const std::vector<double>& r_values,
                                    const file_reader_utils::TimeDepIntervalCensoredData& data);
  // InitializeInput, with or without the dense sums. Given 'taken' (which must be &data), the
  // covariates are moved out of its subjects and time-dependent values rather than copied, each
  // subject's outcomes and lists are freed as soon as they have been read, and the subjects are
  // emptied at the end.
  static bool PrepareInput(const std::vector<double>& r_values,
                           const file_reader_utils::TimeDepIntervalCensoredData& data,
                           const bool with_dense_sums,
                           file_reader_utils::TimeDepIntervalCensoredData* taken,
                           std::vector<DependentCovariateInfo>* input);
};

}  // namespace regression
