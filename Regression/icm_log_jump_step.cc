// The log-jump step: one Newton step on the logs of the jumps between the cumulative hazard's flat
// blocks, u_k = log(d_k), d_k = v_k - v_{k-1} (v_k the level of block k, v_0 = 0), the blocks
// held. Where the exps of a subject's pieces span many orders (a strong effect of a covariate
// that changes over time) and r > 0 curves -G(S) up in S, the log-likelihood is far from quadratic
// in the levels: a subject's terms follow the log of the jump that dominates its S, so that their
// curvature in the levels falls as 1 / S^2 against others' that do not, and a jump that must grow
// or shrink by a large factor moves a little an iteration, the block step's conjugate gradients
// lost in the system's condition or its move halved. In the logs each subject's terms have bounded
// slopes and curvature. With g and N the gradient and negative Hessian in the levels (each
// subject's curvature as it is, not made positive semi-definite), T the sums up to a block
// (v = T d, so that T' sums g from each block on) and D = diag(d):
//   g_u = D T' g,   N_u = D T' N T D - diag(g_u),
// and the step solves N_u delta = g_u by conjugate gradients, N_u times a vector formed through
// the subjects' blocks (a cumulative sum, the block system's product, a sum from each block on),
// preconditioned by N_u's diagonal, on which the system's condition is a few units near the
// maximum, within a trust region of kMostLogJumpMove in each log: far from the maximum N_u need
// not be positive definite, and a jump that the baseline step is pooling away has Newton's step
// head for -infinity. The jumps move to d exp(s delta), the share s halved until the
// log-likelihood does not fall.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Regression/engine_helpers.h"
#include "Regression/icm_block_step.h"
#include "Regression/icm_fit.h"

namespace regression {

using Eigen::VectorXd;
using engine_helpers::Resize;

void IcmLogJumpStep::FormLogJumpDiagonal(const IcmBlockStep& blocks, const int32_t K) {
  // Row k of T' N T at column k sums N over the blocks from k on both ways: a subject's share is
  // A' H A, A the sums of its coefficients of (S_L, mass) from block k on, the same from just
  // after one of its blocks to the next. Its shares go to those runs as differences.
  VectorXd& runs = log_jump_levels_;
  Resize(&runs, K + 1).setZero();
  const int64_t n = static_cast<int64_t>(blocks.subject_entry_begin_.size()) - 1;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t begin = blocks.subject_entry_begin_[i];
    double a_lower = 0.0;
    double a_mass = 0.0;
    for (int64_t j = blocks.subject_entry_begin_[i + 1] - 1; j >= begin; --j) {
      a_lower += blocks.entry_lower_[j];
      a_mass += blocks.entry_mass_[j];
      const double share = blocks.subject_h_lower_(i) * a_lower * a_lower +
                           2.0 * blocks.subject_h_both_(i) * a_lower * a_mass +
                           blocks.subject_h_mass_(i) * a_mass * a_mass;
      runs(j > begin ? blocks.entry_block_[j - 1] + 1 : 0) += share;
      runs(blocks.entry_block_[j] + 1) -= share;
    }
  }
  Resize(&log_jump_diagonal_, K);
  double run = 0.0;
  for (int32_t k = 0; k < K; ++k) {
    run += runs(k);
    log_jump_diagonal_(k) = jump_size_(k) * jump_size_(k) * run - log_jump_gradient_(k);
  }
}

bool IcmLogJumpStep::FormLogJumpDirection(IcmBlockStep* blocks, const int32_t K) {
  Resize(&jump_size_, K);
  Resize(&log_jump_gradient_, K);
  // The gradient in the jumps: a jump raises its block's level and every later one.
  double from_here = 0.0;
  for (int32_t k = K - 1; k >= 0; --k) {
    jump_size_(k) = blocks->block_level_(k) - (k > 0 ? blocks->block_level_(k - 1) : 0.0);
    from_here += blocks->block_gradient_(k);
    log_jump_gradient_(k) = jump_size_(k) * from_here;
  }
  FormLogJumpDiagonal(*blocks, K);
  const double largest = log_jump_diagonal_.cwiseAbs().maxCoeff();
  if (!std::isfinite(largest) || !(largest > 0.0) || !log_jump_gradient_.allFinite()) return false;
  // A log without curvature of its own takes a share of the largest, as a block does.
  Resize(&log_jump_preconditioner_, K) =
      log_jump_diagonal_.cwiseAbs().cwiseMax(IcmTolerances::kNoCurvatureShare * largest);
  auto multiply = [&](const VectorXd& v, VectorXd* out) {
    double level = 0.0;
    Resize(&log_jump_levels_, K + 1)(K) = 0.0;
    for (int32_t k = 0; k < K; ++k) {
      level += jump_size_(k) * v(k);
      log_jump_levels_(k) = level;
    }
    Resize(out, K).setZero();
    blocks->AddBlockSystemProduct(K, false, log_jump_levels_, out);
    double sum = 0.0;
    for (int32_t k = K - 1; k >= 0; --k) {
      sum += (*out)(k);
      (*out)(k) = jump_size_(k) * sum - log_jump_gradient_(k) * v(k);
    }
  };
  ConjugateGradients(multiply, log_jump_preconditioner_, log_jump_gradient_,
                     IcmTolerances::kMostLogJumpMove, &blocks->cg_);
  Resize(&log_jump_direction_, K) = blocks->cg_.x;
  return log_jump_direction_.allFinite();
}

void IcmLogJumpStep::Take(IcmFit* fit, IcmBlockStep* blocks, const IcmKeptEntries* kept_entries,
                          double* rise) {
  *rise = 0.0;
  if (blocks->Shortfalls() < IcmTolerances::kLogJumpAfterShortfalls &&
      !fit->options_.log_jumps_every_iteration) {
    return;
  }
  if (fit->current_.exps.beyond_) return;
  int32_t K = 0;
  bool assembled = false;
  blocks->FormBlockSystem(fit, true, kept_entries, &K, &assembled);
  if (K == 0 || !FormLogJumpDirection(blocks, K)) return;
  const int64_t M = fit->current_.cumulative.size();
  IcmIterate& trial = fit->trial_;
  double share = 1.0;
  double value = 0.0;
  const bool held = HalveStepUntilHeld(
      log_jump_gradient_.dot(log_jump_direction_), fit->current_.log_likelihood,
      [&](const double s) {
        Resize(&trial.cumulative, M);
        double level = 0.0;
        int32_t previous = -1;
        for (int64_t m = 0; m < M; ++m) {
          const int32_t block = blocks->block_of_[m];
          if (block != previous && block >= 0) {
            level += jump_size_(block) * std::exp(s * log_jump_direction_(block));
            previous = block;
          }
          trial.cumulative(m) = block < 0 ? 0.0 : level;
        }
        return fit->Evaluate(fit->current_.exps, trial.cumulative, &trial.point, nullptr);
      },
      &share, &value, fit->least_tried_rise_);
  if (held) fit->Accept(value, false, rise);
}

}  // namespace regression
