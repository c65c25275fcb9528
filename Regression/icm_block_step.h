#pragma once

// The steps of the Newton road (icm_fit.h) on the cumulative hazard's flat blocks: the block step
// (Newton on the blocks' levels) and the log-jump step (Newton on the logs of the jumps between
// them, on the block step's system). Each owns its scratch, proposes on the fit's iterate and
// takes its trial through the fit.

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "Regression/icm_baseline_step.h"
#include "Regression/icm_iterate.h"

namespace regression {

class IcmFit;
struct IcmSubjectTerms;

// The vectors of one conjugate-gradient solve: the solution, the residual, the preconditioned
// residual, the direction and A times it.
struct ConjugateGradientScratch {
  Eigen::VectorXd x;
  Eigen::VectorXd r;
  Eigen::VectorXd z;
  Eigen::VectorXd p;
  Eigen::VectorXd ap;
};

class IcmBlockStep {
 public:
  // A fit started again: no block step has fallen short.
  void Restart() { shortfalls_ = 0; }
  // How many block steps in a row, up to the last, fell short of their levels' quadratic model.
  int Shortfalls() const { return shortfalls_; }
  // A Newton step on the levels of the cumulative hazard's flat blocks (the runs of equal values
  // that the baseline step leaves; a block at zero stays there), with the Hessian's couplings
  // between the coordinates of each subject, solved by conjugate gradients; then pooled where the
  // levels would fall out of order, and halved until the log-likelihood does not fall. The
  // time-dependent subjects' entries are read from *kept_entries where it is given (the baseline
  // step's, at the same exps).
  bool Take(IcmFit* fit, const IcmKeptEntries* kept_entries, double* rise);

 private:
  friend class IcmLogJumpStep;

  // Sets block_of_ to each time's block of the cumulative hazard (-1 at zero hazard, and at the
  // coordinate beyond the times); returns the number of blocks.
  int32_t FindBlocks(const IcmFit& fit);
  // One pass that forms the block system (FormBlockSystem): its blocks, where their sums go (each
  // block's gradient and curvature side by side, kBlockSums a block, the block beyond the K taking
  // entries without one), the system formed whole (`rows` a column, the last the block beyond the
  // K) or the subjects' lists, and whether each subject's curvature stays as it is.
  struct BlockPass {
    int32_t blocks = 0;
    int64_t rows = 0;
    double* sums = nullptr;
    double* hessian = nullptr;
    bool assembled = false;
    bool exact_curvature = false;
    bool beyond = false;
    bool plain = false;
    bool has_segments = false;
    int64_t most_entries = 0;
    // The time-dependent subjects' entries, where a step before at the same exps kept them.
    const IcmKeptEntries* kept_entries = nullptr;
  };
  // Forms the system of the blocks' levels at the iterate: block_of_ and block_level_ (K blocks,
  // into *blocks: 0 where there are none or the subjects' blocks are more than the lists hold), the
  // gradient in the levels (block_gradient_), the negative Hessian's diagonal (block_diagonal_)
  // and, where *assembled, the whole (block_hessian_storage_, K + 1 rows a column), else each
  // subject's blocks in the lists. Each subject's share in (S_L, mass) is made positive
  // semi-definite unless exact_curvature, which keeps the subjects' blocks in the lists.
  void FormBlockSystem(IcmFit* fit, bool exact_curvature, const IcmKeptEntries* kept_entries,
                       int32_t* blocks, bool* assembled);
  // The pass of a system of K blocks: its settings, and the sums, levels, storage and lists made
  // ready.
  BlockPass StartBlockPass(IcmFit* fit, int32_t K, bool assembled, bool exact_curvature,
                           const IcmKeptEntries* kept_entries);
  // A subject with fixed covariates at the entries `pair`, into the system formed whole.
  void AddFixedPairToBlocks(const BlockPass& pass, const IcmFixedEntryPair& pair,
                            const IcmSubjectTerms& t);
  // Subject i into the system formed whole, or its blocks into the lists from *kept on (moved past
  // them); false where they come to more than the lists may hold.
  bool AddSubjectToBlocks(IcmFit* fit, const BlockPass& pass, int64_t i, const IcmSubjectTerms& t,
                          int64_t* kept);
  // A subject's `entries` by block into the lists from `begin` on (the mass left out where
  // drop_mass); returns where its blocks end.
  int64_t GatherSubjectBlocks(const IcmEntrySpan& entries, bool drop_mass, int64_t begin);
  // Conjugate gradients on the system of K blocks (formed whole where `assembled`), each block's
  // ridge added to its diagonal (`largest` the largest): the levels' move into cg_.x. True where
  // the residual fell to the forcing term within the cap.
  bool SolveBlockSystem(int32_t K, bool assembled, double largest);
  // Adds the block system's negative Hessian times v (K blocks, formed whole where `assembled`,
  // else from the subjects' lists) to *out.
  void AddBlockSystemProduct(int32_t K, bool assembled, const Eigen::VectorXd& v,
                             Eigen::VectorXd* out) const;
  // Adds subject i's slopes in the blocks' levels (block_of_ of the iterate's cumulative hazard,
  // whose rises are in the fit's rises_) at its derivatives d_lower and d_mass in S_L and the mass
  // (the mass left out where drop_mass) to block_gradient_. Within a piece, a level moves S by the
  // exp at the time its block begins less that at the time the next one begins: a segment needs its
  // exps at the rises alone.
  void AddBlockGradient(const IcmFit& fit, int64_t i, double d_lower, double d_mass,
                        bool drop_mass);

  // The block step's subjects: their entries by block (CSR), and each subject's share of
  // the negative Hessian in (S_L, mass).
  std::vector<int64_t> subject_entry_begin_;
  std::vector<int32_t> entry_block_;
  std::vector<double> entry_lower_;
  std::vector<double> entry_mass_;
  Eigen::VectorXd subject_h_lower_;
  Eigen::VectorXd subject_h_mass_;
  Eigen::VectorXd subject_h_both_;
  // With the curvature kept exact (the log-jump step's pass): each subject's slopes in S_L and the
  // mass.
  Eigen::VectorXd subject_d_lower_;
  Eigen::VectorXd subject_d_mass_;
  std::vector<int32_t> block_of_;
  // The block step's gradient and curvature per block, side by side (kBlockSums a block).
  static constexpr int64_t kBlockSums = 2;
  std::vector<double> block_sums_;
  Eigen::VectorXd block_gradient_;
  Eigen::VectorXd block_diagonal_;
  Eigen::VectorXd block_ridge_;
  Eigen::VectorXd block_level_;
  // The negative Hessian in the blocks' levels (K x K, by columns), where there are few enough to
  // form it.
  std::vector<double> block_hessian_storage_;
  // The conjugate gradients of the block and log-jump steps.
  ConjugateGradientScratch cg_;

  // The levels' targets and their pooling.
  IcmPooling pooling_;
  int shortfalls_ = 0;
};

class IcmLogJumpStep {
 public:
  // Where the last kLogJumpAfterShortfalls block steps in a row fell short of their levels'
  // quadratic model (or with the fit's log_jumps_every_iteration): one Newton step on the logs of
  // the jumps between the blocks, the blocks held, each subject's curvature as it is, by conjugate
  // gradients (on to the largest move along a direction without positive curvature); its largest
  // move held to kMostLogJumpMove, and halved until the log-likelihood does not fall. No step where
  // some exp is beyond the doubles or the system is not finite. The block step's pass (its entries
  // as there) gives the blocks and each subject's derivatives in (S_L, mass); the coefficients in
  // the jumps come from each subject's pieces.
  void Take(IcmFit* fit, IcmBlockStep* blocks, const IcmKeptEntries* kept_entries, double* rise);

 private:
  // The step's gradient and its direction in the logs of the K blocks' jumps (log_jump_gradient_,
  // log_jump_direction_) from the block system's pass with exact curvature and each subject's runs
  // of jumps; false where there is none.
  bool FormLogJumpDirection(IcmFit* fit, IcmBlockStep* blocks, int32_t K);
  // Each subject's runs of jumps (runs_ from run_begin_[i]) at the iterate's exps and the blocks'
  // block_of_: its entries' coefficients summed back from its last, each piece's two ends apart,
  // so that a run's coefficient is the exp of the piece it lies in to the last digit.
  void GatherJumpRuns(const IcmFit& fit, const IcmBlockStep& blocks);
  // The jumps (jump_size_) and the gradient in their logs (log_jump_gradient_) of the K blocks.
  void FormLogJumpGradient(const IcmFit& fit, const IcmBlockStep& blocks, int32_t K);
  // Into log_jump_levels_(k), k < K: share(i, run) summed over every subject's runs that hold
  // jump k.
  template <typename Share>
  void SumOverRuns(int32_t K, const Share& share);
  // The negative Hessian in the logs times v into *out.
  void MultiplyLogJumpSystem(const IcmBlockStep& blocks, const Eigen::VectorXd& v,
                             Eigen::VectorXd* out);
  // The diagonal of the negative Hessian in the logs of the K jumps into log_jump_diagonal_, from
  // the subjects' runs and log_jump_gradient_.
  void FormLogJumpDiagonal(const IcmBlockStep& blocks, int32_t K);

  // The log-jump step: the blocks' jumps, the gradient in their logs, the negative Hessian's
  // diagonal there and the preconditioner, the sums over the runs (K + 1), the step's direction,
  // the levels' move of a move in the logs (K + 1), and each subject's negative Hessian in (S_L,
  // mass) times its move there.
  Eigen::VectorXd jump_size_;
  Eigen::VectorXd log_jump_gradient_;
  Eigen::VectorXd log_jump_diagonal_;
  Eigen::VectorXd log_jump_preconditioner_;
  Eigen::VectorXd log_jump_levels_;
  Eigen::VectorXd log_jump_direction_;
  Eigen::VectorXd moves_;
  Eigen::VectorXd subject_w_lower_;
  Eigen::VectorXd subject_w_mass_;
  // A subject's coefficients of S_L and the mass in the jumps of blocks first to last.
  struct JumpRun {
    int32_t first, last;
    double lower, mass;
  };
  std::vector<int64_t> run_begin_;
  std::vector<JumpRun> runs_;
  // One subject's entries, each piece's two ends apart: its block, its coefficients.
  struct JumpEntry {
    int32_t block;
    double lower, mass;
  };
  std::vector<JumpEntry> subject_entries_;
};

}  // namespace regression
