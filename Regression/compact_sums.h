#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace regression {

// The sums of one event type's EM iteration in O(n + M) work and memory.
//
// A subject's E-step weights are non-zero only at the distinct times inside its interval
// (L_i, U_i] (none when U_i = +infinity), and there they factor as
//   w_im = f_i lambda_m exp(beta . X_im),
// f_i a per-subject factor of the E-step. With that, the sums over subjects per distinct time of
// the M-step become running sums over interval ends (the weight sums W_m) and suffix sums over
// where each risk set ends (S0, S1 and S2), and no n x M matrix is ever formed. A subject whose
// covariates do not change over time costs O(p^2) per iteration; one with time-dependent
// covariates costs the size of its own covariate matrix.
//
// Index conventions as in the engines: subjects i = 0 .. n - 1, distinct times m = 0 .. M - 1 in
// ascending order, covariates k = 0 .. p - 1 in coefficient order.

// One event type's subjects laid out against its distinct times; built once per fit and then only
// read.
struct CompactEventData {
  int64_t n_ = 0;
  int64_t M_ = 0;
  int64_t p_ = 0;
  // t_1 < ... < t_M.
  std::vector<double> times_;
  // Numbers of distinct times at or below L_i, at or below U_i (M for U_i = +infinity), and at or
  // below R*_i (R*_i = U_i when finite, else L_i): subject i's weights sit at the times
  // lower_count_[i] .. upper_count_[i] - 1, and it belongs to the risk sets of the times
  // 0 .. risk_count_[i] - 1.
  std::vector<int32_t> lower_count_;
  std::vector<int32_t> upper_count_;
  std::vector<int32_t> risk_count_;
  // 1 when U_i = +infinity.
  std::vector<uint8_t> right_censored_;
  // p x n: column i is X_i for a subject without time-dependent covariates (zeros for the others).
  Eigen::MatrixXd x_;
  // Per subject: its slot among the subjects with time-dependent covariates, or -1.
  std::vector<int32_t> time_dep_slot_;
  // Per slot: the subject, and its X_im as a p x M matrix (column m).
  std::vector<int32_t> time_dep_subject_;
  std::vector<Eigen::MatrixXd> time_dep_x_;
  // Subjects without time-dependent covariates, and the slots, in descending order of their risk
  // counts (ties in ascending order): the slots in the order in which the backward sweep of the
  // M-step takes them into the risk sets. (The sums of the other subjects are collected per risk
  // end in storage order instead, which reads memory in sequence.)
  std::vector<int32_t> subjects_by_risk_end_;
  std::vector<int32_t> slots_by_risk_end_;
};

// exp(beta . X_im) of every subject: one value for a subject without time-dependent covariates, M
// values (one per distinct time) for a subject with them.
struct CompactExpBetaX {
  // Per subject; unused (0.0) for subjects with time-dependent covariates.
  Eigen::VectorXd by_subject_;
  // Per slot: M values.
  std::vector<Eigen::VectorXd> time_dep_;
};

// Scratch of the M-step of one event type, sized on first use and reused by every iteration.
struct CompactMStepWorkspace {
  // Per distinct time (M + 1 entries): sums of f_i exp(beta . X_i) over the subjects whose weights
  // start and stop there, each with the rounding error of its additions, and the change in the
  // number of subjects whose weights are running.
  std::vector<double> entering_;
  std::vector<double> leaving_;
  std::vector<double> entering_low_;
  std::vector<double> leaving_low_;
  std::vector<int32_t> active_change_;
  // W_m: the sum of the weights at distinct time m (over its risk set).
  Eigen::VectorXd weight_sums_;
  // Lambda_m = lambda_1 + ... + lambda_m, Lambda_0 = 0 (M + 1 entries).
  Eigen::VectorXd cumulative_lambda_;
  // exp(new beta . X_im), for the jumps at the new coefficients.
  CompactExpBetaX new_exp_beta_x_;
  // Per distinct time m (column m): the sums of s_i = v_i exp(beta . X_i), s_i X_i and
  // s_i X_i X_i^T (p * p values, column-major) over the subjects without time-dependent
  // covariates whose risk sets end at m.
  Eigen::VectorXd s0_by_risk_end_;
  Eigen::MatrixXd s1_by_risk_end_;
  Eigen::MatrixXd s2_by_risk_end_;
  // p x p and p-sized sums of the sweeps.
  Eigen::MatrixXd sigma_;
  Eigen::MatrixXd s2_;
  Eigen::MatrixXd s2_time_dep_;
  Eigen::VectorXd s1_;
  Eigen::VectorXd s1_time_dep_;
  Eigen::VectorXd u_;
  Eigen::VectorXd ratio_;
};

// Lays out one event type's input (the engines' event-type input: distinct times, interval ends,
// covariate flags and values). Fails with a message when the sizes disagree, a bound is NaN, the
// subjects' covariate counts differ, or a time-dependent matrix does not have one column per
// distinct time.
bool BuildCompactEventData(const std::set<double>& distinct_times,
                           const std::vector<double>& lower_time_bounds,
                           const std::vector<double>& upper_time_bounds,
                           const std::vector<std::vector<bool>>& is_time_indep,
                           const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                           CompactEventData* data);

// exp(beta . X_im) at beta (p entries). Allocates only on the first call for a layout. False (no
// message) on a null output or a beta of the wrong size.
bool ComputeCompactExpBetaX(const CompactEventData& data, const Eigen::VectorXd& beta,
                            CompactExpBetaX* out);

// S at the interval ends: S_L(i) = sum over t_m <= L_i of lambda_m exp(beta . X_im), S_U(i) the
// same at U_i, +infinity for U_i = +infinity. cumulative_lambda is scratch (M + 1 entries). False
// (no message) on null outputs or a lambda of the wrong size.
bool ComputeCompactS(const CompactEventData& data, const Eigen::VectorXd& lambda,
                     const CompactExpBetaX& exp_beta_x, Eigen::VectorXd* cumulative_lambda,
                     Eigen::VectorXd* S_L, Eigen::VectorXd* S_U);

// One M-step from the E-step in factored form: w_im = weight_factor(i) lambda_m exp(beta . X_im)
// inside subject i's interval (right-censored subjects carry no weights; their factor is not
// read), and the posterior means. exp_beta_x must belong to beta. Writes the Newton step
// beta - Sigma^-1 U and the jumps W_m / S0_m(new beta), the numbers that the dense M-step forms
// from the n x M weight matrix (up to rounding). In the steps of the formulas: the weight sums
// W_m, the weighted covariates of the score U, the risk-end sums, the backward sweep that forms
// the information matrix Sigma and the rest of U, the Newton step, and the jumps at the new beta.
// Fails with a message: an S0_m that is not a finite positive number, a singular information
// matrix (naming iteration itr, in the dense M-step's words), or new estimates that are not
// finite.
bool CompactMStep(const int itr, const CompactEventData& data, const Eigen::VectorXd& beta,
                  const Eigen::VectorXd& lambda, const CompactExpBetaX& exp_beta_x,
                  const Eigen::VectorXd& posterior_means, const Eigen::VectorXd& weight_factor,
                  CompactMStepWorkspace* workspace, Eigen::VectorXd* new_beta,
                  Eigen::VectorXd* new_lambda);

// The jumps at fixed coefficients, W_m / S0_m(beta) (a profile-likelihood iteration), from the
// same factored weights; exp_beta_x belongs to the fixed beta. Fails like CompactMStep.
bool CompactNewLambda(const CompactEventData& data, const Eigen::VectorXd& lambda,
                      const CompactExpBetaX& exp_beta_x, const Eigen::VectorXd& posterior_means,
                      const Eigen::VectorXd& weight_factor, CompactMStepWorkspace* workspace,
                      Eigen::VectorXd* new_lambda);

// The dense n x M weight matrix of the factored form, for checking the compact sums against the
// dense step functions on small data. Never used by a fit.
void ExpandCompactWeights(const CompactEventData& data, const Eigen::VectorXd& lambda,
                          const CompactExpBetaX& exp_beta_x, const Eigen::VectorXd& weight_factor,
                          Eigen::MatrixXd* weights);

}  // namespace regression
