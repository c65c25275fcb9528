#include "Regression/icm_curvature_check.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Regression/engine_helpers.h"
#include "Regression/icm_fit.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using engine_helpers::Resize;

bool IcmFit::CurvatureMove(const double least_rise, double* rise) {
  return IcmCurvatureCheck::Take(this, least_rise, rise);
}

bool IcmCurvatureCheck::MoveBetaTo(IcmFit* fit, const VectorXd& beta) {
  IcmIterate& current = fit->current_;
  current.beta = beta;
  fit->ExpsAt(current.beta, &current.exps);
  current.log_likelihood = fit->Evaluate(current.exps, current.cumulative, &current.point, nullptr);
  return std::isfinite(current.log_likelihood) && !current.exps.beyond_;
}

bool IcmCurvatureCheck::JointGradient(IcmFit* fit, const int32_t K, VectorXd* gradient) {
  int32_t blocks = 0;
  if (!fit->log_jump_step_.FormLogJumpSystem(fit, &fit->block_step_, &blocks) || blocks != K) {
    return false;
  }
  const VectorXd& beta_gradient = fit->coefficient_step_.Gradient(fit);
  const int64_t p = beta_gradient.size();
  Resize(gradient, p + K).head(p) = beta_gradient;
  gradient->tail(K) = fit->log_jump_step_.LogJumpGradient();
  return gradient->allFinite();
}

void IcmCurvatureCheck::Multiply(Joint* joint, const VectorXd& v, VectorXd* out) {
  const int64_t p = joint->beta_beta.rows();
  const int32_t K = joint->K;
  const VectorXd x = joint->scale.cwiseProduct(v);
  VectorXd logs;
  joint->fit->log_jump_step_.LogJumpProduct(&joint->fit->block_step_, K, x.tail(K), &logs);
  Resize(out, p + K);
  out->head(p) = joint->beta_beta * x.head(p) + joint->log_beta.transpose() * x.tail(K);
  out->tail(K) = logs + joint->log_beta * x.head(p);
  *out = out->cwiseProduct(joint->scale);
}

void IcmCurvatureCheck::LeastEigen(Joint* joint, const VectorXd& start, double* value,
                                   VectorXd* vector) {
  const int64_t d = start.size();
  const int steps = static_cast<int>(std::min<int64_t>(d, kMostLanczosSteps));
  MatrixXd q(d, steps);
  VectorXd alpha(steps);
  VectorXd off(steps);
  q.col(0) = start.normalized();
  VectorXd w;
  Eigen::SelfAdjointEigenSolver<MatrixXd> ritz;
  int taken = 0;
  for (int j = 0; j < steps; ++j) {
    Multiply(joint, q.col(j), &w);
    alpha(j) = q.col(j).dot(w);
    // Against every vector before, twice: the least Ritz vector is wanted, not only its value.
    for (int twice = 0; twice < 2; ++twice) {
      w -= q.leftCols(j + 1) * (q.leftCols(j + 1).transpose() * w);
    }
    off(j) = w.norm();
    taken = j + 1;
    ritz.computeFromTridiagonal(alpha.head(taken), off.head(taken - 1), Eigen::ComputeEigenvectors);
    // The least Ritz pair's residual is the last off-diagonal times its vector's last entry.
    const double residual = off(j) * std::abs(ritz.eigenvectors()(j, 0));
    if (residual < kTrustedCurvature || j + 1 == steps || !(off(j) > 0.0)) break;
    q.col(j + 1) = w / off(j);
  }
  *value = ritz.eigenvalues()(0);
  *vector = q.leftCols(taken) * ritz.eigenvectors().col(0);
}

double IcmCurvatureCheck::ValueAlong(IcmFit* fit, const VectorXd& direction, const double t) {
  IcmIterate& current = fit->current_;
  IcmIterate& trial = fit->trial_;
  const int64_t p = current.beta.size();
  const int64_t M = current.cumulative.size();
  const int64_t K = direction.size() - p;
  Resize(&trial.beta, p) = current.beta + t * direction.head(p);
  fit->ExpsAt(trial.beta, &trial.exps);
  // Each rise of the cumulative hazard begins a block; its jump moves by the exp of its log's move.
  Resize(&trial.cumulative, M);
  double previous = 0.0;
  double level = 0.0;
  int64_t block = -1;
  for (int64_t m = 0; m < M; ++m) {
    const double here = current.cumulative(m);
    if (here != previous) {
      if (++block >= K) return -std::numeric_limits<double>::infinity();
      level += (here - previous) * std::exp(t * direction(p + block));
      previous = here;
    }
    trial.cumulative(m) = level;
  }
  if (block + 1 != K || trial.exps.beyond_) return -std::numeric_limits<double>::infinity();
  return fit->Evaluate(trial.exps, trial.cumulative, &trial.point, nullptr);
}

bool IcmCurvatureCheck::Take(IcmFit* fit, const double least_rise, double* rise) {
  *rise = 0.0;
  if (fit->r_ == 0.0 || fit->link_ != nullptr || fit->current_.exps.beyond_) return false;
  // On a copy: the fit's own steps' scratch stays as they left it where the stop stands.
  IcmFit probe = *fit;
  const VectorXd beta = fit->current_.beta;
  const int64_t p = beta.size();
  int32_t K = 0;
  if (!probe.log_jump_step_.FormLogJumpSystem(&probe, &probe.block_step_, &K)) return false;
  // The coefficients' columns of the Hessian by forward differences of the gradient, the step a
  // share of each coefficient's standard error by the last coefficient step's information.
  const MatrixXd& information = fit->LastCoefficientInformation();
  MatrixXd columns(p + K, p);
  VectorXd gradient;
  VectorXd steps(p);
  for (int64_t c = 0; c < p; ++c) {
    const double curvature = information.rows() == p ? information(c, c) : 0.0;
    steps(c) = curvature > 0.0 ? kDifferenceStep / std::sqrt(curvature) : kDifferenceStep;
    VectorXd shifted = beta;
    shifted(c) += steps(c);
    if (!MoveBetaTo(&probe, shifted) || !JointGradient(&probe, K, &gradient)) return false;
    columns.col(c) = gradient;
  }
  // Back at the iterate, whose system the products read.
  probe.current_ = fit->current_;
  if (!JointGradient(&probe, K, &gradient)) return false;
  for (int64_t c = 0; c < p; ++c) columns.col(c) = (gradient - columns.col(c)) / steps(c);
  Joint joint{&probe, K, MatrixXd(p, p), columns.bottomRows(K), VectorXd(p + K)};
  joint.beta_beta = 0.5 * (columns.topRows(p) + columns.topRows(p).transpose());
  VectorXd diagonal(p + K);
  diagonal.head(p) = joint.beta_beta.diagonal();
  diagonal.tail(K) = probe.log_jump_step_.LogJumpDiagonal();
  diagonal = diagonal.cwiseAbs();
  const double largest = diagonal.maxCoeff();
  if (!std::isfinite(largest) || !(largest > 0.0) || !columns.allFinite()) return false;
  joint.scale = diagonal.cwiseMax(1e-12 * largest).cwiseSqrt().cwiseInverse();
  // From the scaled gradient, with every coordinate in it.
  const VectorXd start =
      joint.scale.cwiseProduct(gradient).normalized() + VectorXd::Constant(p + K, 1e-3);
  double least = 0.0;
  VectorXd vector;
  LeastEigen(&joint, start, &least, &vector);
  VectorXd direction = joint.scale.cwiseProduct(vector);
  if (direction.dot(gradient) < 0.0) direction = -direction;
  if (!(least < kTrustedCurvature)) return false;
  // The move, grown while the log-likelihood rises: with the gradient's sign first, the other
  // where its first trial falls (the gradient is all but 0 at a stop).
  const double start_value = fit->current_.log_likelihood;
  double best = start_value;
  double best_move = 0.0;
  for (const double sign : {1.0, -1.0}) {
    double move = kFirstMove;
    for (int k = 0; k < kMostDoublings; ++k, move *= 2.0) {
      const double value = ValueAlong(&probe, sign * direction, move);
      if (!(value > best)) break;
      best = value;
      best_move = sign * move;
    }
    if (best_move != 0.0) break;
  }
  if (!(best - start_value > least_rise)) return false;
  const double value = ValueAlong(fit, best_move * direction, 1.0);
  if (!(value - start_value > least_rise)) return false;
  fit->Accept(value, true, rise);
  return true;
}

}  // namespace regression
