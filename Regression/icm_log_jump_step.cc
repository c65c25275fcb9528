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
// each subject's runs of jumps (a cumulative sum, each subject's share, a sum over each run),
// preconditioned by N_u's diagonal, on which the system's condition is a few units near the
// maximum, within a trust region of kMostLogJumpMove in each log: far from the maximum N_u need
// not be positive definite, and a jump that the baseline step is pooling away has Newton's step
// head for -infinity. The jumps move to d exp(s delta), the share s halved until the
// log-likelihood does not fall. A subject's coefficient in a jump is the exp of the piece the jump
// lies in, taken from its pieces as they are: summed from the block system's entries, where the
// ends of two pieces at one time are one entry, an exp e^70 below the next is lost to the last
// digit, and with it the subject's slope in every jump before its step.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Regression/engine_helpers.h"
#include "Regression/icm_block_step.h"
#include "Regression/icm_fit.h"
#include "Regression/icm_subject_walks.h"

namespace regression {

using Eigen::VectorXd;
using engine_helpers::Resize;

void IcmLogJumpStep::GatherJumpRuns(const IcmFit& fit, const IcmBlockStep& blocks) {
  const CompactEventData& data = *fit.data_;
  const int64_t n = data.n_;
  const IcmExps& exps = fit.current_.exps;
  run_begin_.resize(n + 1);
  runs_.clear();
  // An entry at `count` (0 is none) reads the cumulative hazard at its coordinate: the jumps of the
  // blocks up to that coordinate's, none where the hazard there is zero.
  auto add = [&](const int32_t count, const double lower, const double mass) {
    if (count == 0) return;
    const int32_t block = blocks.block_of_[count - 1];
    if (block >= 0) subject_entries_.push_back({block, lower, mass});
  };
  for (int64_t i = 0; i < n; ++i) {
    run_begin_[i] = static_cast<int64_t>(runs_.size());
    subject_entries_.clear();
    if (data.time_dep_slot_[i] < 0) {
      const bool right_censored = data.right_censored_[i] != 0;
      const double e = exps.subject_(i);
      add(data.lower_count_[i], e, right_censored ? 0.0 : -e);
      if (!right_censored) add(data.upper_count_[i], 0.0, e);
    } else {
      // Each piece's two ends apart, in the order of the pieces, as the block step's lists take
      // them (a segment as a step holding its exp at its middle time).
      fit.ForEachPiece(i, [&](const int64_t k, const int32_t start, const int32_t lower_end,
                              const int32_t mass_begin, const int32_t mass_end) {
        fit.AddStepPieceEnds(k, start, lower_end, mass_begin, mass_end, exps, add);
      });
    }
    // From the last entry back: each piece's two ends cancel to the last digit, so the sums are
    // the exp of the piece a jump lies in, however far the subject's exps spread.
    double a_lower = 0.0;
    double a_mass = 0.0;
    for (int64_t j = static_cast<int64_t>(subject_entries_.size()) - 1; j >= 0; --j) {
      a_lower += subject_entries_[j].lower;
      a_mass += subject_entries_[j].mass;
      const int32_t first = j > 0 ? subject_entries_[j - 1].block + 1 : 0;
      const int32_t last = subject_entries_[j].block;
      if (first <= last && (a_lower != 0.0 || a_mass != 0.0)) {
        runs_.push_back({first, last, a_lower, a_mass});
      }
    }
  }
  run_begin_[n] = static_cast<int64_t>(runs_.size());
}

template <typename Share>
void IcmLogJumpStep::SumOverRuns(const int32_t K, const Share& share) {
  // Each run's share added at its first jump and taken off after its last, summed from the first
  // jump on.
  VectorXd& sums = log_jump_levels_;
  Resize(&sums, K + 1).setZero();
  const int64_t n = static_cast<int64_t>(run_begin_.size()) - 1;
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t j = run_begin_[i]; j < run_begin_[i + 1]; ++j) {
      const JumpRun& run = runs_[j];
      const double value = share(i, run);
      sums(run.first) += value;
      sums(run.last + 1) -= value;
    }
  }
  double sum = 0.0;
  for (int32_t k = 0; k < K; ++k) {
    sum += sums(k);
    sums(k) = sum;
  }
}

void IcmLogJumpStep::FormLogJumpDiagonal(const IcmBlockStep& blocks, const int32_t K) {
  // Row k of T' N T at column k: a subject's share a' H a, a its coefficients of (S_L, mass) in
  // jump k.
  SumOverRuns(K, [&](const int64_t i, const JumpRun& run) {
    return blocks.subject_h_lower_(i) * run.lower * run.lower +
           2.0 * blocks.subject_h_both_(i) * run.lower * run.mass +
           blocks.subject_h_mass_(i) * run.mass * run.mass;
  });
  Resize(&log_jump_diagonal_, K) =
      jump_size_.cwiseProduct(jump_size_).cwiseProduct(log_jump_levels_.head(K)) -
      log_jump_gradient_;
}

void IcmLogJumpStep::FormLogJumpGradient(const IcmFit& fit, const IcmBlockStep& blocks,
                                         const int32_t K) {
  Resize(&jump_size_, K);
  Resize(&log_jump_gradient_, K);
  for (int32_t k = 0; k < K; ++k) {
    jump_size_(k) = blocks.block_level_(k) - (k > 0 ? blocks.block_level_(k - 1) : 0.0);
  }
  if (fit.has_segments_) {
    // The block step's gradient is exact where segments are taken as steps in the runs: a jump
    // raises its block's level and every later one.
    double from_here = 0.0;
    for (int32_t k = K - 1; k >= 0; --k) {
      from_here += blocks.block_gradient_(k);
      log_jump_gradient_(k) = jump_size_(k) * from_here;
    }
    return;
  }
  SumOverRuns(K, [&](const int64_t i, const JumpRun& run) {
    return blocks.subject_d_lower_(i) * run.lower + blocks.subject_d_mass_(i) * run.mass;
  });
  log_jump_gradient_ = jump_size_.cwiseProduct(log_jump_levels_.head(K));
}

void IcmLogJumpStep::MultiplyLogJumpSystem(const IcmBlockStep& blocks, const VectorXd& v,
                                           VectorXd* out) {
  const int32_t K = static_cast<int32_t>(v.size());
  // The levels' move of v up to each block (moves_(k + 1) up to block k), and each subject's
  // negative Hessian in (S_L, mass) times its move there.
  Resize(&moves_, K + 1)(0) = 0.0;
  for (int32_t k = 0; k < K; ++k) moves_(k + 1) = moves_(k) + jump_size_(k) * v(k);
  const int64_t n = static_cast<int64_t>(run_begin_.size()) - 1;
  Resize(&subject_w_lower_, n);
  Resize(&subject_w_mass_, n);
  for (int64_t i = 0; i < n; ++i) {
    double u_lower = 0.0;
    double u_mass = 0.0;
    for (int64_t j = run_begin_[i]; j < run_begin_[i + 1]; ++j) {
      const JumpRun& run = runs_[j];
      const double move = moves_(run.last + 1) - moves_(run.first);
      u_lower += run.lower * move;
      u_mass += run.mass * move;
    }
    subject_w_lower_(i) = blocks.subject_h_lower_(i) * u_lower + blocks.subject_h_both_(i) * u_mass;
    subject_w_mass_(i) = blocks.subject_h_both_(i) * u_lower + blocks.subject_h_mass_(i) * u_mass;
  }
  SumOverRuns(K, [&](const int64_t i, const JumpRun& run) {
    return run.lower * subject_w_lower_(i) + run.mass * subject_w_mass_(i);
  });
  Resize(out, K) =
      jump_size_.cwiseProduct(log_jump_levels_.head(K)) - log_jump_gradient_.cwiseProduct(v);
}

bool IcmLogJumpStep::FormLogJumpDirection(IcmFit* fit, IcmBlockStep* blocks, const int32_t K) {
  GatherJumpRuns(*fit, *blocks);
  FormLogJumpGradient(*fit, *blocks, K);
  FormLogJumpDiagonal(*blocks, K);
  const double largest = log_jump_diagonal_.cwiseAbs().maxCoeff();
  if (!std::isfinite(largest) || !(largest > 0.0) || !log_jump_gradient_.allFinite()) return false;
  // A log without curvature of its own takes a share of the largest, as a block does.
  Resize(&log_jump_preconditioner_, K) =
      log_jump_diagonal_.cwiseAbs().cwiseMax(IcmTolerances::kNoCurvatureShare * largest);
  auto multiply = [&](const VectorXd& v, VectorXd* out) { MultiplyLogJumpSystem(*blocks, v, out); };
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
  if (K == 0 || !FormLogJumpDirection(fit, blocks, K)) return;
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
