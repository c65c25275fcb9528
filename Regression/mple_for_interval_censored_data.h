#pragma once

#include <Eigen/Dense>
#include <set>
#include <utility>
#include <vector>

#include "MathUtils/data_structures.h"
#include "Regression/icm_fit_options.h"
#include "Regression/interval_censored_data_structures.h"
#include "Regression/maximum_fit.h"
#include "TestUtils/timer_utils.h"

namespace regression {

// Semiparametric transformation model for one interval-censored event type, fitted by EM.
//
// Three roads (docs/development.md, "Three roads"):
//   - the program's: FitToMaximum and CovarianceAtMaximum, Newton steps to the maximum (icm_fit.h)
//     on the compact layout of the data (CompactEventData) alone;
//   - the compact E-M: the fourteen- and fifteen-argument
//     PerformEmAlgorithmForParameterEstimation and the ComputeVariance overloads without risk-set
//     flags (mple_for_interval_censored_data_compact.cc), on the free functions of
//     mple_for_interval_censored_data_compact.h over the layout CompactUnivariateModel and on
//     compact_sums.h (the multivariate road has the same shape);
//   - everything else here is the reference kept for tests: the dense step functions that follow
//     the formulas (set-up in mple_for_interval_censored_data.cc, E-step in _estep.cc, M-step in
//     _mstep.cc, likelihoods and covariance in _likelihood.cc), the twenty-argument driver and the
//     instance form (_driver.cc).
//   The compact roads share the loop's progress lines, run-off test and ends (em_loop.h) and the
//   profile likelihoods around the final coefficients (mple_profile_covariance.cc), to which each
//   entry hands its own profile likelihood, its schedule and its steps' directions
//   (mple_internal::ProfilePlan); the E-M's also share the per-subject E-step terms
//   (mple_subject_terms.cc). The switches below are read once by the public operations and passed
//   down as engine_helpers::EngineOptions.
//
// Subject i has interval (L_i, U_i] (U_i = +infinity when right-censored) and a covariate vector
// X_im at each distinct time t_m. With S_i(t) = sum over t_m <= t of lambda_m exp(beta . X_im), the
// survival is exp(-G(S_i(t))), G(x) = log(1 + r x)/r (G(x) = x for r = 0).
//
// Event-type input, as passed to the static operations (n subjects, M distinct times, p
// covariates):
//   distinct_times      t_1 < ... < t_M.
//   lower/upper_time_bounds  L_i and U_i; U_i above the largest finite double is right-censored.
//   is_time_indep       per subject, p flags; true: the covariate is time-independent.
//   x                   per subject: the time-independent values (covariate order) and the
//                       time-dependent ones (one row per covariate, one column per distinct time).
//   x_x_transpose       per subject: X_im X_im^T per distinct time with time-dependent
//                       covariates, else the single X_i X_i^T.
//   r_i_star_indicator  flag (i, m): t_m <= R*_i, R*_i = U_i when finite, else L_i. Built by
//                       ComputeRiStarIndicator; the flags of a subject are true for a leading run
//                       of distinct times and false after it, which the M-step relies on.
//   exp_beta_x          per subject: exp(beta . X_im) per distinct time, or one value without
//                       time-dependent covariates.
//
// Operations return true (or status 0) on success. On failure they print one message to standard
// output and leave their outputs partly written. Indices are counted from 0; messages count them
// from 1. The class keeps process-wide switches in static members: engine runs must not overlap.
class MpleForIntervalCensoredData {
 public:
  // ---------------------------------------------------------------------------------------------
  // Process-wide switches.
  static std::vector<test_utils::Timer> timers_;
  // Read only by InitializeData: subjects whose upper bound lies beyond the largest lower bound
  // become right-censored at their lower bound.
  static bool force_one_right_censored_;
  // True: log-likelihood as one sum and covariance by second differences. False: per-subject
  // log-likelihoods and the outer-product covariance.
  static bool no_use_pos_def_variance_;
  // Progress and milestone lines of the driver and the profile likelihoods.
  static bool logging_on_;
  // Used only by the instance forms.
  static int max_itr_;
  static double convergence_threshold_;

  // ---------------------------------------------------------------------------------------------
  // Instance data, used only by the instance forms. The user sets r_, spacing_ and
  // num_gaussian_laguerre_points_; InitializeData fills the event-type input and InitializeInput()
  // the derived members.
  double r_ = 0.0;
  double integral_constant_factor_ = 0.0;
  int spacing_ = 0;
  int num_gaussian_laguerre_points_ = 0;
  std::vector<math_utils::GaussianQuadratureTuple> gaussian_laguerre_points_;
  math_utils::Expression transformation_;
  math_utils::Expression transformation_derivative_;
  std::set<double> distinct_times_;
  std::vector<double> lower_time_bounds_;
  std::vector<double> upper_time_bounds_;
  std::vector<std::vector<bool>> is_time_indep_;
  std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>> x_;
  std::vector<std::vector<Eigen::MatrixXd>> x_x_transpose_;
  std::vector<std::vector<bool>> r_i_star_indicator_;

  // ---------------------------------------------------------------------------------------------
  // Model set-up.

  // Builds G and G' as formulas in "x": "x" and "1" for r = 0, else log(1 + r x)/r and
  // 1/(1 + r x) with r written to six significant digits.
  static bool ConstructTransformation(const double& r, math_utils::Expression* transformation,
                                      math_utils::Expression* transformation_derivative);
  // The n-point generalized Gauss-Laguerre rule for the weight x^(1/r - 1) e^(-x), ascending
  // abscissas. Fails for r <= 0 and when the weights are not finite (r too small).
  static bool ComputeGaussianLaguerrePoints(
      const int n, const double& r,
      std::vector<math_utils::GaussianQuadratureTuple>* gaussian_laguerre_points);
  // c = r^(1/r) Gamma(1/r). Fails for r <= 0 and when c is not a finite positive number.
  static bool ComputeIntegralConstantFactor(const double& r, double* integral_constant_factor);
  // The transformation alone: c (0.0 for r = 0), G and G'.
  static bool InitializeInput(const double& r, double* integral_constant_factor,
                              math_utils::Expression* transformation,
                              math_utils::Expression* transformation_derivative);
  // The whole set-up of one event type with n Gauss-Laguerre points (none built for r = 0; the
  // points then keep what they held).
  static bool InitializeInput(
      const int n, const double& r, const std::set<double>& distinct_times,
      const std::vector<double>& lower_time_bounds, const std::vector<double>& upper_time_bounds,
      const std::vector<std::vector<bool>>& is_time_indep,
      const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
      double* integral_constant_factor,
      std::vector<math_utils::GaussianQuadratureTuple>* gaussian_laguerre_points,
      math_utils::Expression* transformation, math_utils::Expression* transformation_derivative,
      std::vector<std::vector<Eigen::MatrixXd>>* x_x_transpose,
      std::vector<std::vector<bool>>* r_i_star_indicator);
  // Instance form: checks the instance data (false without a message), then the whole set-up with
  // num_gaussian_laguerre_points_.
  bool InitializeInput();

  // exp(-G(s)) per entry; 0.0 for s = +infinity.
  static bool ComputeExpTransformation(const math_utils::Expression& transformation,
                                       const Eigen::VectorXd& values, Eigen::VectorXd* out);
  // G'(s) per entry; 0.0 for s = +infinity.
  static bool ComputeTransformationDerivative(
      const math_utils::Expression& transformation_derivative, const Eigen::VectorXd& values,
      Eigen::VectorXd* out);

  // X_im of one subject (flags, (vector, matrix) pair) at distinct time m.
  static bool GetXim(const int m, const std::vector<bool>& is_time_indep_i,
                     const std::pair<Eigen::VectorXd, Eigen::MatrixXd>& x_i, Eigen::VectorXd* out);
  // beta . X_im without building X_im. False (no message) on a null output or size mismatch.
  static bool ComputeBetaDotXim(const int m, const std::vector<bool>& is_time_indep_i,
                                const Eigen::VectorXd& beta,
                                const std::pair<Eigen::VectorXd, Eigen::MatrixXd>& x_i,
                                double* out);
  // *out += c X_im. False (no message) on a null output or size mismatch.
  static bool AddConstantTimesXim(const int m, const std::vector<bool>& is_time_indep_i,
                                  const double& c,
                                  const std::pair<Eigen::VectorXd, Eigen::MatrixXd>& x_i,
                                  Eigen::VectorXd* out);
  // *out += c (X_im - v). False (no message) on a null output or size mismatch.
  static bool AddConstantTimesXimMinusVector(const int m, const std::vector<bool>& is_time_indep_i,
                                             const double& c, const Eigen::VectorXd& v,
                                             const std::pair<Eigen::VectorXd, Eigen::MatrixXd>& x_i,
                                             Eigen::VectorXd* out);
  static bool ComputeXTimesXTranspose(
      const std::vector<std::vector<bool>>& is_time_indep,
      const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
      std::vector<std::vector<Eigen::MatrixXd>>* x_x_transpose);
  static bool ComputeRiStarIndicator(const std::set<double>& distinct_times,
                                     const std::vector<double>& lower_time_bounds,
                                     const std::vector<double>& upper_time_bounds,
                                     std::vector<std::vector<bool>>* r_i_star_indicator);

  // ---------------------------------------------------------------------------------------------
  // E-step.

  static bool ComputeExpBetaX(const Eigen::VectorXd& beta,
                              const std::vector<std::vector<bool>>& is_time_indep,
                              const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                              std::vector<Eigen::VectorXd>* exp_beta_x);
  // S_i = sum over t_m <= time_bounds[i] of lambda_m exp(beta . X_im); +infinity for an infinite
  // bound.
  static bool ComputeS(const std::set<double>& distinct_times,
                       const std::vector<double>& time_bounds, const Eigen::VectorXd& lambda,
                       const std::vector<Eigen::VectorXd>& exp_beta_x, Eigen::VectorXd* S);
  // v_i = (e_L G'(S_L) - e_U G'(S_U)) / (e_L - e_U). Fails when e_L - e_U is not a finite
  // positive number for some subject.
  static bool ComputePosteriorMeans(const Eigen::VectorXd& exp_neg_g_S_L,
                                    const Eigen::VectorXd& exp_neg_g_S_U,
                                    const Eigen::VectorXd& g_prime_S_L,
                                    const Eigen::VectorXd& g_prime_S_U, Eigen::VectorXd* v);
  // The frailty integral of one subject by Gauss-Laguerre quadrature. Writes the value also when
  // it is negative, but then returns false (without a message).
  static bool GetIntegralForWeightForTimeWithinLU(
      const double& S_L, const double& S_U, const double& r,
      const std::vector<math_utils::GaussianQuadratureTuple>& gaussian_laguerre_points,
      double* integral);
  // n x M weights: w_im for L_i < t_m <= U_i < infinity, 0 elsewhere.
  static bool ComputeWeights(
      const std::set<double>& distinct_times, const std::vector<double>& lower_time_bounds,
      const std::vector<double>& upper_time_bounds, const Eigen::VectorXd& lambda,
      const Eigen::VectorXd& S_L, const Eigen::VectorXd& S_U, const Eigen::VectorXd& exp_neg_g_S_L,
      const Eigen::VectorXd& exp_neg_g_S_U, const Eigen::VectorXd& v,
      const std::vector<Eigen::VectorXd>& exp_beta_x, const double& r,
      const double& integral_constant_factor,
      const std::vector<math_utils::GaussianQuadratureTuple>& gaussian_laguerre_points,
      Eigen::MatrixXd* weights);
  // The whole E-step; exp_beta_x must belong to beta.
  static bool DoEStep(
      const math_utils::Expression& transformation,
      const math_utils::Expression& transformation_derivative,
      const std::set<double>& distinct_times, const std::vector<double>& lower_time_bounds,
      const std::vector<double>& upper_time_bounds, const Eigen::VectorXd& beta,
      const Eigen::VectorXd& lambda, const std::vector<Eigen::VectorXd>& exp_beta_x,
      const double& r, const double& integral_constant_factor,
      const std::vector<math_utils::GaussianQuadratureTuple>& gaussian_laguerre_points,
      Eigen::MatrixXd* weights, Eigen::VectorXd* posterior_means);

  // ---------------------------------------------------------------------------------------------
  // M-step.

  // Entry i: v_i times entry i of exp_beta_x.
  static bool ComputeSummandTerm(const std::vector<Eigen::VectorXd>& exp_beta_x,
                                 const Eigen::VectorXd& posterior_means,
                                 std::vector<Eigen::VectorXd>* v_exp_beta_x);
  // Risk-set sums S0_m, S1_m, S2_m of the summand s_jm, s_jm X_jm and s_jm X_jm X_jm^T.
  static bool ComputeSValues(const std::vector<Eigen::VectorXd>& v_exp_beta_x,
                             const std::vector<std::vector<bool>>& is_time_indep,
                             const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                             const std::vector<std::vector<Eigen::MatrixXd>>& x_x_transpose,
                             const std::vector<std::vector<bool>>& r_i_star_indicator,
                             std::vector<double>* S0, std::vector<Eigen::VectorXd>* S1,
                             std::vector<Eigen::MatrixXd>* S2);
  // Sigma = sum over m of W_m ((S1/S0)(S1/S0)^T - S2/S0), W_m the risk-set sum of weights.
  // Fails when some S0_m is zero or not finite.
  static bool ComputeSigma(const Eigen::MatrixXd& weights, const std::vector<double>& S0,
                           const std::vector<Eigen::VectorXd>& S1,
                           const std::vector<Eigen::MatrixXd>& S2,
                           const std::vector<std::vector<bool>>& r_i_star_indicator,
                           Eigen::MatrixXd* Sigma);
  // One Newton-Raphson step: old_beta - Sigma^(-1) U. itr names the EM iteration in the message
  // on a singular Sigma.
  static bool ComputeNewBeta(const int itr, const Eigen::VectorXd& old_beta,
                             const Eigen::MatrixXd& Sigma, const Eigen::MatrixXd& weights,
                             const std::vector<std::vector<bool>>& is_time_indep,
                             const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                             const std::vector<double>& S0, const std::vector<Eigen::VectorXd>& S1,
                             const std::vector<std::vector<bool>>& r_i_star_indicator,
                             Eigen::VectorXd* new_beta);
  // S0_m at beta, from the covariates.
  static bool ComputeS0(const Eigen::VectorXd& beta, const Eigen::VectorXd& posterior_means,
                        const std::vector<std::vector<bool>>& is_time_indep,
                        const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                        const std::vector<std::vector<bool>>& r_i_star_indicator,
                        std::vector<double>* S0);
  // lambda_m = W_m / S0_new_m. Fails when some S0_new_m is zero or not finite.
  static bool ComputeNewLambda(const Eigen::MatrixXd& weights, const std::vector<double>& S0_new,
                               const std::vector<std::vector<bool>>& r_i_star_indicator,
                               Eigen::VectorXd* lambda);
  // The whole M-step; exp_beta_x must belong to beta. Fails when the new estimates are not
  // finite.
  static bool DoMStep(const int itr, const Eigen::VectorXd& beta,
                      const Eigen::VectorXd& posterior_means, const Eigen::MatrixXd& weights,
                      const std::vector<Eigen::VectorXd>& exp_beta_x,
                      const std::vector<std::vector<bool>>& is_time_indep,
                      const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                      const std::vector<std::vector<Eigen::MatrixXd>>& x_x_transpose,
                      const std::vector<std::vector<bool>>& r_i_star_indicator,
                      Eigen::VectorXd* new_beta, Eigen::VectorXd* new_lambda);

  // ---------------------------------------------------------------------------------------------
  // EM driver. Status codes: 0 converged, 1 bad input or set-up, 2 exp(beta . X) failed,
  // 3 E-step failed, 4 M-step failed, 5 iteration limit, 6 likelihood or covariance failed,
  // 7 negative variance.

  // Builds the set-up (40 Gauss-Laguerre points) and runs the EM. beta and lambda: start values
  // when both are non-empty; receive the estimates. log_likelihood and variance may be null.
  // Runs on the compact layout (mple_for_interval_censored_data_compact.h): the same iterations,
  // estimates, statuses and messages as the EM on the dense set-up below, without its outer
  // products, risk-set flags and n x M weights.
  static int PerformEmAlgorithmForParameterEstimation(
      const double& r, const double& convergence_threshold, const int spacing, const int max_itr,
      const std::set<double>& distinct_times, const std::vector<double>& lower_time_bounds,
      const std::vector<double>& upper_time_bounds,
      const std::vector<std::vector<bool>>& is_time_indep,
      const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x, int* itr,
      double* log_likelihood, Eigen::VectorXd* beta, Eigen::VectorXd* lambda,
      Eigen::MatrixXd* variance);
  // The same with the time-dependent values as steps and segments, time_dep (one per subject; the
  // matrices of 'x' are not read), as the readers hold them. The layout checks the
  // covariates with its own messages.
  static int PerformEmAlgorithmForParameterEstimation(
      const double& r, const double& convergence_threshold, const int spacing, const int max_itr,
      const std::set<double>& distinct_times, const std::vector<double>& lower_time_bounds,
      const std::vector<double>& upper_time_bounds,
      const std::vector<std::vector<bool>>& is_time_indep,
      const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
      const std::vector<file_reader_utils::TimeDepValues>& time_dep, int* itr,
      double* log_likelihood, Eigen::VectorXd* beta, Eigen::VectorXd* lambda,
      Eigen::MatrixXd* variance);
  // The EM on a finished set-up.
  static int PerformEmAlgorithmForParameterEstimation(
      const double& r, const double& convergence_threshold, const double& integral_constant_factor,
      const int spacing, const int max_itr,
      const std::vector<math_utils::GaussianQuadratureTuple>& gaussian_laguerre_points,
      const math_utils::Expression& transformation,
      const math_utils::Expression& transformation_derivative,
      const std::set<double>& distinct_times, const std::vector<double>& lower_time_bounds,
      const std::vector<double>& upper_time_bounds,
      const std::vector<std::vector<bool>>& is_time_indep,
      const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
      const std::vector<std::vector<Eigen::MatrixXd>>& x_x_transpose,
      const std::vector<std::vector<bool>>& r_i_star_indicator, int* itr, double* log_likelihood,
      Eigen::VectorXd* beta, Eigen::VectorXd* lambda, Eigen::MatrixXd* variance);
  // Instance form on the instance data, max_itr_ and convergence_threshold_.
  int PerformEmAlgorithmForParameterEstimation(int* itr, double* log_likelihood,
                                               Eigen::VectorXd* beta, Eigen::VectorXd* lambda,
                                               Eigen::MatrixXd* variance);
  // ---------------------------------------------------------------------------------------------
  // The program's fit: Newton steps to the maximum likelihood (icm_fit.h) in place of the E-M, on
  // the data alone (r, the event-type input and the estimates: the road reads neither a formula of
  // G nor a quadrature rule). Starts from (*beta, *lambda) where both are given, else from beta 0
  // and jumps 1/M; writes the estimates there after every iteration and returns what it found
  // (maximum_fit.h): the status of the E-M's driver (1 for input it cannot lay out, with the
  // E-M's messages), the iterations, the log-likelihood at the estimates (converged or at the
  // limit), and where the likelihood has no finite maximum (kEmCoefficientsRunOff, the estimates
  // those of the iterate where that was found) the terms that run off with their spans. Stops when
  // an iteration raises the log-likelihood by less than convergence_threshold / 10,000; a failed
  // iteration prints its own line alone. A jump that the likelihood sends to infinity (without
  // forced right-censoring) is held there and written as +infinity. `road`: what the road's steps
  // take (icm_fit_options.h).
  static MaximumFit FitToMaximum(const double& r, const double& convergence_threshold,
                                 const int max_itr, const std::set<double>& distinct_times,
                                 const std::vector<double>& lower_time_bounds,
                                 const std::vector<double>& upper_time_bounds,
                                 const std::vector<std::vector<bool>>& is_time_indep,
                                 const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                                 Eigen::VectorXd* beta, Eigen::VectorXd* lambda,
                                 const IcmFitOptions& road = IcmFitOptions());
  // The same with the time-dependent values as steps and segments (time_dep, one per subject), as
  // the readers hold them.
  static MaximumFit FitToMaximum(const double& r, const double& convergence_threshold,
                                 const int max_itr, const std::set<double>& distinct_times,
                                 const std::vector<double>& lower_time_bounds,
                                 const std::vector<double>& upper_time_bounds,
                                 const std::vector<std::vector<bool>>& is_time_indep,
                                 const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                                 const std::vector<file_reader_utils::TimeDepValues>& time_dep,
                                 Eigen::VectorXd* beta, Eigen::VectorXd* lambda);
  // The same on the event type's layout as the program's input preparation built it
  // (MultivariateMpleForIntervalCensoredData::InitializeNewtonInput; its infinite jump held).
  static MaximumFit FitToMaximum(const double& r, const double& convergence_threshold,
                                 const int max_itr, const CompactEventData& layout,
                                 Eigen::VectorXd* beta, Eigen::VectorXd* lambda);
  // The covariance at FitToMaximum's estimates (beta, lambda), with the statuses of the compact
  // ComputeVariance: each profile likelihood taken to its own maximum by Newton steps
  // (NewtonCompactProfileLikelihood), once each, the coefficients' steps those of the
  // standardized, decorrelated covariates (engine_helpers::ProfileStepDirections).
  static int CovarianceAtMaximum(const double& r, const double& convergence_threshold,
                                 const int spacing, const int max_itr,
                                 const std::set<double>& distinct_times,
                                 const std::vector<double>& lower_time_bounds,
                                 const std::vector<double>& upper_time_bounds,
                                 const std::vector<std::vector<bool>>& is_time_indep,
                                 const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                                 const std::vector<file_reader_utils::TimeDepValues>& time_dep,
                                 const Eigen::VectorXd& beta, const Eigen::VectorXd& lambda,
                                 Eigen::MatrixXd* variance);
  // The same on the event type's layout as the program's input preparation built it.
  static int CovarianceAtMaximum(const double& r, const double& convergence_threshold,
                                 const int spacing, const int max_itr,
                                 const CompactEventData& layout, const Eigen::VectorXd& beta,
                                 const Eigen::VectorXd& lambda, Eigen::MatrixXd* variance);

  // Largest change of beta plus largest change of the cumulative lambda (relative where both
  // magnitudes are large enough); converged when below the threshold. difference may be null.
  static bool EmAlgorithmHasConverged(const double& convergence_threshold,
                                      const Eigen::VectorXd& old_beta,
                                      const Eigen::VectorXd& new_beta,
                                      const Eigen::VectorXd& old_lambda,
                                      const Eigen::VectorXd& new_lambda, double* difference);
  // Loads the instance event-type input from a data set with one event type.
  bool InitializeData(const file_reader_utils::TimeDepIntervalCensoredData& data);
  static void InitializeTimers();
  static void PrintTimers();

  // ---------------------------------------------------------------------------------------------
  // Log-likelihood, profile likelihoods, covariance.

  // Sum over i of log(e_L,i - e_U,i). Fails when some difference is not positive.
  static bool EvaluateLogLikelihoodFunctionAtBetaLambda(const Eigen::VectorXd& exp_neg_g_S_L,
                                                        const Eigen::VectorXd& exp_neg_g_S_U,
                                                        double* log_likelihood);
  // Entry i of per_subject (already of size n) = log(e_L,i - e_U,i).
  static bool EvaluateAlternateLogLikelihoodFunctionAtBetaLambda(
      const Eigen::VectorXd& exp_neg_g_S_L, const Eigen::VectorXd& exp_neg_g_S_U,
      Eigen::VectorXd* per_subject);
  // The log-likelihood at (beta, lambda), beta given through exp_beta_x: the sum form into
  // log_likelihood when no_use_pos_def_variance_ is set, else the per-subject form into
  // per_subject (of size n). The unused output may be null.
  static bool EvaluateLogLikelihoodFunctionAtBetaLambda(
      const math_utils::Expression& transformation, const std::set<double>& distinct_times,
      const std::vector<double>& lower_time_bounds, const std::vector<double>& upper_time_bounds,
      const Eigen::VectorXd& lambda, const std::vector<Eigen::VectorXd>& exp_beta_x,
      double* log_likelihood, Eigen::VectorXd* per_subject);
  // Profile log-likelihood at fixed beta: lambda re-estimated by EM from final_lambda.
  static bool ComputeProfileLikelihood(
      const math_utils::Expression& transformation,
      const math_utils::Expression& transformation_derivative, const double& r,
      const double& integral_constant_factor, const double& convergence_threshold,
      const int max_itr,
      const std::vector<math_utils::GaussianQuadratureTuple>& gaussian_laguerre_points,
      const std::set<double>& distinct_times, const std::vector<double>& lower_time_bounds,
      const std::vector<double>& upper_time_bounds,
      const std::vector<std::vector<bool>>& is_time_indep,
      const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
      const std::vector<std::vector<bool>>& r_i_star_indicator, const Eigen::VectorXd& beta,
      const Eigen::VectorXd& final_lambda, double* log_likelihood, Eigen::VectorXd* per_subject);
  // The profile log-likelihoods at the final and the perturbed coefficients (step
  // h = spacing / sqrt(n)). Standard form (switch set): pl, p values at beta + h e_i, and the
  // lower triangle at beta + h e_i + h e_j. Alternate form: per-subject values at the final
  // coefficients (n) and at beta + h e_j (n x p).
  static bool ComputeProfileLikelihoods(
      const math_utils::Expression& transformation,
      const math_utils::Expression& transformation_derivative, const double& r,
      const double& integral_constant_factor, const double& convergence_threshold,
      const int spacing, const int max_itr,
      const std::vector<math_utils::GaussianQuadratureTuple>& gaussian_laguerre_points,
      const std::set<double>& distinct_times, const std::vector<double>& lower_time_bounds,
      const std::vector<double>& upper_time_bounds,
      const std::vector<std::vector<bool>>& is_time_indep,
      const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
      const std::vector<std::vector<bool>>& r_i_star_indicator, const Eigen::VectorXd& final_beta,
      const Eigen::VectorXd& final_lambda, double* pl, Eigen::VectorXd* pl_toggle_one_dim,
      Eigen::MatrixXd* pl_toggle_two_dim);
  // -A^(-1), A the second differences of the profile log-likelihood divided by h^2.
  static bool ComputeVarianceFromProfileLikelihoods(const int n, const int spacing,
                                                    const double& pl,
                                                    const Eigen::VectorXd& pl_toggle_one_dim,
                                                    const Eigen::MatrixXd& pl_toggle_two_dim,
                                                    Eigen::MatrixXd* variance);
  // B^(-1), B the sum over subjects of g_i g_i^T, g_i the per-subject differences divided by h.
  static bool ComputeAlternateVarianceFromProfileLikelihoods(
      const int n, const int spacing, const Eigen::VectorXd& pl_toggle_none,
      const Eigen::MatrixXd& pl_toggle_one_dim, Eigen::MatrixXd* variance);
  // Status 0, 1 (null output), 6 (failure, a spacing <= 0 or a non-finite entry) or 7 (negative
  // variance; the matrix stays in the output).
  static int ComputeVariance(
      const math_utils::Expression& transformation,
      const math_utils::Expression& transformation_derivative, const double& r,
      const double& integral_constant_factor, const double& convergence_threshold,
      const int spacing, const int max_itr,
      const std::vector<math_utils::GaussianQuadratureTuple>& gaussian_laguerre_points,
      const std::set<double>& distinct_times, const std::vector<double>& lower_time_bounds,
      const std::vector<double>& upper_time_bounds,
      const std::vector<std::vector<bool>>& is_time_indep,
      const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
      const std::vector<std::vector<bool>>& r_i_star_indicator, const Eigen::VectorXd& beta,
      const Eigen::VectorXd& lambda, Eigen::MatrixXd* variance);
  // The same covariance without the risk-set flags: the profile likelihoods run on the compact
  // layout (mple_for_interval_censored_data_compact.h), built once for all of them, so no n x M
  // matrix is formed. Same statuses and messages. The second form takes the time-dependent values
  // as steps and segments, as the EM above.
  static int ComputeVariance(
      const math_utils::Expression& transformation,
      const math_utils::Expression& transformation_derivative, const double& r,
      const double& integral_constant_factor, const double& convergence_threshold,
      const int spacing, const int max_itr,
      const std::vector<math_utils::GaussianQuadratureTuple>& gaussian_laguerre_points,
      const std::set<double>& distinct_times, const std::vector<double>& lower_time_bounds,
      const std::vector<double>& upper_time_bounds,
      const std::vector<std::vector<bool>>& is_time_indep,
      const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
      const Eigen::VectorXd& beta, const Eigen::VectorXd& lambda, Eigen::MatrixXd* variance);
  static int ComputeVariance(
      const math_utils::Expression& transformation,
      const math_utils::Expression& transformation_derivative, const double& r,
      const double& integral_constant_factor, const double& convergence_threshold,
      const int spacing, const int max_itr,
      const std::vector<math_utils::GaussianQuadratureTuple>& gaussian_laguerre_points,
      const std::set<double>& distinct_times, const std::vector<double>& lower_time_bounds,
      const std::vector<double>& upper_time_bounds,
      const std::vector<std::vector<bool>>& is_time_indep,
      const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
      const std::vector<file_reader_utils::TimeDepValues>& time_dep, const Eigen::VectorXd& beta,
      const Eigen::VectorXd& lambda, Eigen::MatrixXd* variance);
  // Instance form; 1 without a message when the instance data is empty.
  int ComputeVariance(const Eigen::VectorXd& beta, const Eigen::VectorXd& lambda,
                      Eigen::MatrixXd* variance);
  // Converged when the cumulative sums of the two jump vectors differ by less than the
  // threshold.
  static bool ProfileEmAlgorithmHasConverged(const double& convergence_threshold,
                                             const Eigen::VectorXd& old_lambda,
                                             const Eigen::VectorXd& new_lambda);
};

// Debugging aid: fills beta with five stored values and lambda (519 entries, zero where the file
// has no line) from "OutputFiles/mple_for_interval_censored_data_lambda.txt".
void KZWGetFinalBetaLambda(Eigen::VectorXd* beta, Eigen::VectorXd* lambda);

}  // namespace regression
