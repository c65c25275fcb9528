// The block step: Newton on the levels v_k of the cumulative hazard's flat blocks (the runs of
// equal values the baseline step leaves). It solves
//   (H + D) delta = g,
// g the gradient in the levels, H their negative Hessian (each subject's share in (S_L, mass) made
// positive semi-definite, carried to its blocks), D a ridge of a share of each block's own
// curvature, by conjugate gradients preconditioned by the diagonal and stopped at a forcing term;
// the levels v + delta are pooled where they fall out of order (weighted by the diagonal) and the
// iterate moves towards them, halved until the log-likelihood does not fall.

#include "Regression/icm_block_step.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Regression/engine_helpers.h"
#include "Regression/icm_fit.h"
#include "Regression/icm_subject_walks.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using engine_helpers::Resize;

void IcmBlockStep::AddBlockGradient(const IcmFit& fit, const int64_t i, const double d_lower,
                                    const double d_mass, const bool drop_mass) {
  // S moves by `slope` with the level of the block at coordinate `to` and against that of the one
  // at `from` (-1: before the first time); each block at zero stays there.
  auto add = [this](const int32_t from, const int32_t to, const double slope) {
    const int32_t rising = block_of_[to];
    const int32_t flat = from >= 0 ? block_of_[from] : -1;
    if (rising == flat) return;
    if (rising >= 0) block_sums_[kBlockSums * rising] += slope;
    if (flat >= 0) block_sums_[kBlockSums * flat] -= slope;
  };
  fit.ForEachPiece(i, [&](const int64_t k, const int32_t start, const int32_t lower_end,
                          const int32_t mass_begin, const int32_t mass_end) {
    auto add_run = [&](const int32_t from, const int32_t to, const double d) {
      if (fit.segment_offset_[k] >= 0) {
        // The sum over the run's times of exp times the cumulative hazard's rise.
        fit.ForEachRiseTime(k, from, to, fit.current_.exps,
                            [&](const int32_t m, const double e) { add(m - 1, m, d * e); });
      } else if (from < to) {
        // exp times the rise from count `from` to count `to`.
        add(from - 1, to - 1, d * fit.current_.exps.piece_(k));
      }
    };
    add_run(start, lower_end, d_lower);
    if (!drop_mass) add_run(mass_begin, mass_end, d_mass);
  });
}

int32_t IcmBlockStep::FindBlocks(const IcmFit& fit) {
  const int64_t M = fit.data_->M_;
  // One coordinate beyond the times: where a subject with fixed covariates has no entry (block_of_
  // -1, no block, there).
  block_of_.resize(M + 1);
  block_of_[M] = -1;
  int32_t K = 0;
  for (int64_t m = 0; m < M; ++m) {
    if (fit.current_.cumulative(m) == 0.0) {
      block_of_[m] = -1;
      continue;
    }
    if (m == 0 || block_of_[m - 1] < 0 ||
        fit.current_.cumulative(m) != fit.current_.cumulative(m - 1))
      ++K;
    block_of_[m] = K - 1;
  }
  return K;
}

// Each block's sums side by side, the block beyond the K taking what has none, and the couplings
// into the lower triangle: the same sums in the same order as AddSubjectToBlocks's lists. Inlined
// into the pass over the subjects, most of which take this road: a call per subject costs what its
// sums do.
__attribute__((always_inline)) inline void IcmBlockStep::AddFixedPairToBlocks(
    const BlockPass& pass, const IcmFixedEntryPair& pair, const IcmSubjectTerms& t) {
  const int32_t K = pass.blocks;
  double hl = -t.d_lower_lower;
  double hm = -t.d_mass_mass;
  double hb = -t.d_lower_mass;
  if (!pass.exact_curvature) {
    const bool curved = hm > 0.0;
    hl = std::max(hl, IcmSelect(curved, hb * hb / hm, 0.0));
    hm = IcmSelect(curved, hm, 0.0);
    hb = IcmSelect(curved, hb, 0.0);
  }
  const int32_t lower_block = block_of_[pair.lower_m];
  const int32_t upper_block = block_of_[pair.upper_m];
  const int32_t bl = lower_block < 0 ? K : lower_block;
  const int32_t upper_or_none = upper_block < 0 ? K : upper_block;
  const bool meet = bl == upper_or_none && bl != K;
  const int32_t bu = meet ? K : upper_or_none;
  // L's entry (R's added where they meet), then R's.
  const double a = pair.e;
  const double b = IcmSelect(meet, pair.lower_mass + pair.e, pair.lower_mass);
  const double c = 0.0;
  const double d = pair.e;
  double* const lower_at = pass.sums + kBlockSums * bl;
  double* const upper_at = pass.sums + kBlockSums * bu;
  double* const coupling = pass.hessian + std::min(bl, bu) * pass.rows + std::max(bl, bu);
  if (pass.plain) {
    // At r = 0 without a link d_lower is -1 and the subject's Hessian lies in the mass alone.
    lower_at[0] += -a + t.d_mass * b;
    lower_at[1] += 0.0 + hm * b * b;
    upper_at[0] += -c + t.d_mass * d;
    upper_at[1] += 0.0 + hm * d * d;
    *coupling += 0.0 + hm * d * b;
    return;
  }
  lower_at[0] += t.d_lower * a + t.d_mass * b;
  lower_at[1] += hl * a * a + 2.0 * hb * a * b + hm * b * b;
  upper_at[0] += t.d_lower * c + t.d_mass * d;
  upper_at[1] += hl * c * c + 2.0 * hb * c * d + hm * d * d;
  *coupling += hl * c * a + hb * (c * b + d * a) + hm * d * b;
}

// Inlined into the pass, as AddSubjectToBlocks is.
__attribute__((always_inline)) inline int64_t IcmBlockStep::GatherSubjectBlocks(
    const IcmEntrySpan& entries, const bool drop_mass, const int64_t begin) {
  // Coordinates of one block are one variable: their coefficients add up. The lists grow only for
  // a subject with more room to fill than they have.
  const int64_t room = begin + (entries.end() - entries.begin());
  if (static_cast<int64_t>(entry_block_.size()) < room) {
    entry_block_.resize(room);
    entry_lower_.resize(room);
    entry_mass_.resize(room);
  }
  int32_t* const blocks = entry_block_.data();
  double* const lowers = entry_lower_.data();
  double* const masses = entry_mass_.data();
  int64_t end = begin;
  for (const IcmEntry& entry : entries) {
    const int32_t block = block_of_[entry.m];
    if (block < 0) continue;
    const double mass = drop_mass ? 0.0 : entry.mass;
    if (end > begin && blocks[end - 1] == block) {
      lowers[end - 1] += entry.lower;
      masses[end - 1] += mass;
    } else {
      blocks[end] = block;
      lowers[end] = entry.lower;
      masses[end] = mass;
      ++end;
    }
  }
  return end;
}

// Inlined into the pass over the subjects: a call per subject with pieces is a share of its work
// on the switching row.
__attribute__((always_inline)) inline bool IcmBlockStep::AddSubjectToBlocks(
    IcmFit* fit, const BlockPass& pass, const int64_t i, const IcmSubjectTerms& t, int64_t* kept) {
  const CompactEventData& data = *fit->data_;
  const bool drop_mass = pass.beyond && t.d_mass == 0.0;
  const int64_t begin = *kept;
  if (!pass.assembled) subject_entry_begin_[i] = begin;
  // The subject's share of the negative Hessian in (S_L, mass), made positive semi-definite
  // (r > 0 can curve it up along S_L) unless kept exact.
  double hl = -t.d_lower_lower;
  double hm = -t.d_mass_mass;
  double hb = -t.d_lower_mass;
  if (!pass.exact_curvature) {
    if (hm > 0.0) {
      hl = std::max(hl, hb * hb / hm);
    } else {
      hm = 0.0;
      hl = std::max(hl, 0.0);
      hb = 0.0;
    }
  }
  if (!pass.assembled) {
    subject_h_lower_(i) = hl;
    subject_h_mass_(i) = hm;
    subject_h_both_(i) = hb;
    if (pass.exact_curvature) {
      subject_d_lower_(i) = t.d_lower;
      subject_d_mass_(i) = t.d_mass;
    }
  }
  // A subject with segments: the gradient exact, the Hessian's couplings from its segments taken
  // as steps (a few entries a piece rather than one a distinct time): the direction is Newton's
  // for a nearby problem, and the halving keeps the step an ascent.
  const bool exact = !(data.time_dep_slot_[i] >= 0 && pass.has_segments);
  if (!exact) AddBlockGradient(*fit, i, t.d_lower, t.d_mass, drop_mass);
  const int32_t slot = data.time_dep_slot_[i];
  const int64_t end = GatherSubjectBlocks(pass.kept_entries != nullptr && slot >= 0
                                              ? pass.kept_entries->Of(slot)
                                              : fit->SubjectEntries(i, !exact),
                                          drop_mass, begin);
  if (end > pass.most_entries) return false;
  const int32_t* const blocks = entry_block_.data();
  const double* const lowers = entry_lower_.data();
  const double* const masses = entry_mass_.data();
  for (int64_t j = begin; j < end; ++j) {
    const double a = lowers[j];
    const double b = masses[j];
    double* const at = pass.sums + kBlockSums * blocks[j];
    if (exact) at[0] += t.d_lower * a + t.d_mass * b;
    at[1] += hl * a * a + 2.0 * hb * a * b + hm * b * b;
  }
  if (!pass.assembled) {
    *kept = end;
    return true;
  }
  // The subject's couplings between its blocks (each pair once, into the lower triangle; a
  // subject's blocks are distinct); its blocks are not kept. The diagonal is the blocks' own
  // curvature, summed above in the same order.
  for (int64_t j = begin + 1; j < end; ++j) {
    const double a = lowers[j];
    const double b = masses[j];
    for (int64_t l = begin; l < j; ++l) {
      const double c = lowers[l];
      const double d = masses[l];
      const int64_t row = std::max(blocks[j], blocks[l]);
      const int64_t col = std::min(blocks[j], blocks[l]);
      pass.hessian[row + col * pass.rows] += hl * a * c + hb * (a * d + b * c) + hm * b * d;
    }
  }
  return true;
}

void IcmBlockStep::FormBlockSystem(IcmFit* fit, const bool exact_curvature,
                                   const IcmKeptEntries* kept_entries, int32_t* blocks,
                                   bool* assembled) {
  const CompactEventData& data = *fit->data_;
  const int64_t n = data.n_;
  const int64_t M = data.M_;
  *blocks = 0;
  const int32_t K = FindBlocks(*fit);
  // A system of few blocks is formed whole, subject by subject: its products then cost K^2 a
  // step rather than a pass over every subject's entries, and no subject's entries are kept.
  *assembled =
      !exact_curvature && fit->options_.assemble_blocks && K <= IcmTolerances::kMostAssembledBlocks;
  if (K == 0) return;
  const BlockPass pass = StartBlockPass(fit, K, *assembled, exact_curvature, kept_entries);
  // The length of the lists in use: the subjects' blocks kept so far (none where the system is
  // formed whole, each subject's being scratch).
  int64_t kept = 0;
  bool too_many = false;
  // Subjects with fixed covariates into a system formed whole, without a branch on where their
  // entries fall: L's and R's in one block or two, either at none or at zero hazard.
  const bool fixed_pairs = *assembled && !pass.beyond;
  fit->ForEachSubjectDerivatives([&](const int64_t i, const bool, const IcmSubjectTerms& t) {
    IcmFixedEntryPair pair;
    if (fixed_pairs) {
      // The blocks of a subject further on, and the coupling of those of one nearer, whose blocks
      // were fetched before: the system of some hundreds of blocks outgrows the nearest caches.
      fit->PrefetchEntryLines(i, block_of_.data(), 1);
      const int64_t near = i + kIcmPrefetchDistance / 2;
      if (near < n) {
        const int32_t a = block_of_[std::max(data.lower_count_[near] - 1, 0)];
        const int32_t b = block_of_[std::max(data.upper_count_[near] - 1, 0)];
        const int32_t first = a < 0 ? K : a;
        const int32_t second = b < 0 ? K : b;
        IcmPrefetch(pass.hessian + std::min(first, second) * pass.rows + std::max(first, second));
      }
    }
    if (fixed_pairs && data.time_dep_slot_[i] < 0 && fit->FixedSubjectEntries(i, M, &pair)) {
      AddFixedPairToBlocks(pass, pair, t);
      return;
    }
    if (!too_many) too_many = !AddSubjectToBlocks(fit, pass, i, t, &kept);
  });
  if (too_many) return;
  Resize(&block_gradient_, K);
  Resize(&block_diagonal_, K);
  for (int32_t k = 0; k < K; ++k) {
    block_gradient_(k) = pass.sums[kBlockSums * k];
    block_diagonal_(k) = pass.sums[kBlockSums * k + 1];
  }
  if (*assembled) {
    Eigen::Map<MatrixXd, 0, Eigen::OuterStride<>> whole(pass.hessian, K, K,
                                                        Eigen::OuterStride<>(pass.rows));
    whole.diagonal() = block_diagonal_;
    whole.triangularView<Eigen::StrictlyUpper>() = whole.transpose();
  } else {
    subject_entry_begin_[n] = kept;
  }
  *blocks = K;
}

IcmBlockStep::BlockPass IcmBlockStep::StartBlockPass(IcmFit* fit, const int32_t K,
                                                     const bool assembled,
                                                     const bool exact_curvature,
                                                     const IcmKeptEntries* kept_entries) {
  const CompactEventData& data = *fit->data_;
  const int64_t n = data.n_;
  const int64_t M = data.M_;
  BlockPass pass;
  pass.blocks = K;
  pass.assembled = assembled;
  pass.exact_curvature = exact_curvature;
  pass.beyond = fit->current_.exps.beyond_;
  pass.plain = fit->r_ == 0.0 && fit->link_ == nullptr;
  pass.has_segments = !data.segment_begin_.empty();
  pass.kept_entries = kept_entries;
  // A subject's entries are its blocks: two for fixed covariates and about two per step or
  // segment. Should they come to more than that, the step is left out rather than hold them.
  pass.most_entries =
      IcmTolerances::kMostBlockEntriesPerSubjectOrPiece * (n + data.piece_x_.cols()) + M;
  // Each block's gradient and curvature side by side, and one block beyond the K where the entries
  // that have none go (so that a subject with fixed covariates takes no branch on its entries).
  block_sums_.assign(kBlockSums * (K + 1), 0.0);
  pass.sums = block_sums_.data();
  Resize(&block_level_, K);
  for (int64_t m = 0; m < M; ++m) {
    if (block_of_[m] >= 0) block_level_(block_of_[m]) = fit->current_.cumulative(m);
  }
  // Kept across iterations at its largest, so that a system of fewer blocks takes no fresh memory.
  // Its last row is the block beyond the K: couplings with no block.
  pass.rows = assembled ? K + 1 : 0;
  block_hessian_storage_.assign(static_cast<size_t>(pass.rows) * pass.rows, 0.0);
  pass.hessian = block_hessian_storage_.data();
  if (!assembled) {
    subject_entry_begin_.resize(n + 1);
    Resize(&subject_h_lower_, n);
    Resize(&subject_h_mass_, n);
    Resize(&subject_h_both_, n);
    if (exact_curvature) {
      Resize(&subject_d_lower_, n);
      Resize(&subject_d_mass_, n);
    }
  }
  entry_block_.clear();
  entry_lower_.clear();
  entry_mass_.clear();
  fit->FindRises(fit->current_.cumulative);
  return pass;
}

void IcmBlockStep::AddBlockSystemProduct(const int32_t K, const bool assembled, const VectorXd& v,
                                         VectorXd* out) const {
  if (assembled) {
    Eigen::Map<const MatrixXd, 0, Eigen::OuterStride<>> block_hessian(
        block_hessian_storage_.data(), K, K, Eigen::OuterStride<>(K + 1));
    out->noalias() += block_hessian * v;
    return;
  }
  // Subject by subject: its coefficients of S_L and the mass in its blocks, and its share of the
  // negative Hessian in (S_L, mass).
  const int64_t n = static_cast<int64_t>(subject_entry_begin_.size()) - 1;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t begin = subject_entry_begin_[i];
    const int64_t end = subject_entry_begin_[i + 1];
    double u_lower = 0.0;
    double u_mass = 0.0;
    for (int64_t j = begin; j < end; ++j) {
      const double value = v(entry_block_[j]);
      u_lower += entry_lower_[j] * value;
      u_mass += entry_mass_[j] * value;
    }
    const double w_lower = subject_h_lower_(i) * u_lower + subject_h_both_(i) * u_mass;
    const double w_mass = subject_h_both_(i) * u_lower + subject_h_mass_(i) * u_mass;
    for (int64_t j = begin; j < end; ++j) {
      (*out)(entry_block_[j]) += entry_lower_[j] * w_lower + entry_mass_[j] * w_mass;
    }
  }
}

bool IcmBlockStep::SolveBlockSystem(const int32_t K, const bool assembled, const double largest) {
  // A ridge that keeps the system from being singular, each block's relative to its own
  // curvature: where the hazard is large a block's curvature lies many orders below the
  // largest, and a ridge taken from the largest swamps it. A block without curvature (left ends
  // of right-censored subjects only) takes one below every other block's, so that the pooling
  // gives it its neighbours' level without pulling theirs.
  double smallest = largest;
  for (int32_t k = 0; k < K; ++k) {
    if (block_diagonal_(k) > 0.0) smallest = std::min(smallest, block_diagonal_(k));
  }
  Resize(&block_ridge_, K);
  for (int32_t k = 0; k < K; ++k) {
    block_ridge_(k) = block_diagonal_(k) > 0.0
                          ? block_diagonal_(k) * IcmTolerances::kBlockRidgeShare
                          : smallest * IcmTolerances::kNoCurvatureShare;
  }
  block_diagonal_ += block_ridge_;
  // The negative Hessian with its ridge times v; the diagonal as preconditioner.
  auto multiply = [&](const VectorXd& v, VectorXd* out) {
    Resize(out, v.size()) = block_ridge_.cwiseProduct(v);
    AddBlockSystemProduct(K, assembled, v, out);
  };
  return ConjugateGradients(multiply, block_diagonal_, block_gradient_,
                            std::numeric_limits<double>::infinity(), &cg_);
}

bool IcmBlockStep::Take(IcmFit* fit, const IcmKeptEntries* kept_entries, double* rise) {
  *rise = 0.0;
  const int shortfalls = shortfalls_;
  shortfalls_ = 0;
  const int64_t M = fit->data_->M_;
  int32_t K = 0;
  bool assembled = false;
  FormBlockSystem(fit, false, kept_entries, &K, &assembled);
  if (K == 0) return true;
  const double largest = block_diagonal_.maxCoeff();
  if (!std::isfinite(largest) || !block_gradient_.allFinite()) return false;
  if (!(largest > 0.0)) return true;
  const bool solved = SolveBlockSystem(K, assembled, largest);
  if (!cg_.x.allFinite()) return true;
  Resize(&pooling_.target, K) = block_level_ + cg_.x;
  pooling_.Fit(block_diagonal_, &cg_.z);
  Resize(&fit->proposal_, M);
  double predicted = 0.0;
  for (int64_t m = 0; m < M; ++m) {
    const int32_t block = block_of_[m];
    fit->proposal_(m) = block < 0 ? 0.0 : std::max(cg_.z(block), 0.0);
    // Each block once, at its first time.
    if (block >= 0 && (m == 0 || block_of_[m - 1] != block)) {
      predicted += block_gradient_(block) * (fit->proposal_(m) - block_level_(block));
    }
  }
  const double share = fit->MoveBaselineTowardsProposal(predicted, rise);
  // The levels' quadratic model falls short where the conjugate gradients do not get through the
  // system within their cap (its condition is beyond them) or where the move it proposes does not
  // hold whole (halved, refused, or its first-order gain below zero by more than a rounding).
  const bool fell_short = !solved || (share < 1.0 && std::abs(predicted) > fit->least_tried_rise_);
  if (fell_short) shortfalls_ = shortfalls + 1;
  return true;
}

}  // namespace regression
