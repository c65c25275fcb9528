#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <vector>

#include "Regression/compact_sums.h"
#include "Regression/laguerre_sum.h"
#include "Regression/transformation_evaluator.h"

namespace regression {

// The records of the multivariate engine's compact path (the program's road for two or more event
// types). The E-step runs subject by subject: the node values of one subject (random-effect nodes
// x event types) live in a small scratch, and what the M-step needs of a subject is one posterior
// mean and one weight factor per event type, w_ikm = f_ik lambda_km exp(beta_k . X_ikm). Nothing
// of size n x M or n x nodes is formed.

// One event type laid out once per driver call or covariance computation and then only read.
struct CompactMultivariateEventType {
  CompactEventData data_;
  // G of the event type, evaluated without the expression services' map.
  TransformationEvaluator transformation_;
  double r_ = 0.0;
  // 1/r, 0 for r = 0.
  double h_ = 0.0;
  // Sum over the Gauss-Laguerre points of weight times abscissa.
  double sum_weight_times_abscissa_ = 0.0;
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
};

}  // namespace regression
