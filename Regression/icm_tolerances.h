#pragma once

// The tolerances of the Newton road to the maximum (icm_fit.h), each with where it comes from:
// the resolution of the doubles, a share of a curvature that the step has at hand, or a cap on
// the work a step may spend. Only the caps are choices; none is fitted to a data set.

#include <cstdint>

namespace regression {

struct IcmTolerances {
  // --- Resolutions of the doubles.

  // The least first-order gain for which a step is tried (a profile likelihood sets its own,
  // larger). A log-likelihood of 10^4 is held to about 2e-12; no stop rule of a fit or a profile
  // reads a rise this small, and each try costs a pass over the subjects.
  static constexpr double kNegligibleRise = 1e-12;
  // exp(x) stays within the doubles below this (log of the largest double is 709.78).
  static constexpr double kMostExponent = 709.0;
  // A trial's log-likelihood summed from its subjects' changes is trusted where it agrees with the
  // plain sum to this share of the sum: the rounding of a sum of a million terms lies near 2e-10
  // of it, so a larger gap means the changes have lost the trial's digits.
  static constexpr double kTrialSumAgreement = 1e-9;

  // --- Shares of a curvature.

  // A distinct time's weight in the baseline step is its own curvature (the diagonal of the
  // negative Hessian), at least this share of its subjects' squared scores: those are the
  // information's other estimate (equal to it in expectation at the maximum), on the time's own
  // scale. The floor bites where the time's curvature lies far below its scores', foremost where
  // its likelihood is flat or curves up (only left ends of right-censored subjects): their scores
  // all have one sign and push the time below its neighbours, and pooled with them the block's
  // step is its summed score over its summed weight, which a weight this far below theirs leaves
  // nearly theirs. So the share is no fitted value: from 0 (such a time then weighs
  // kNoCurvatureShare of the others) to 1e-2 the bench's fits reach the same maximum within 1e-8
  // relative (at 1, where the floor is the scores themselves, the fit stops 1e-6 from there).
  static constexpr double kWeightFloorShareOfScores = 1e-3;
  // A time or block with neither curvature nor score takes this share of the smallest weight of
  // the others: below every other, so that pooling gives it its neighbours' level without pulling
  // theirs, yet far above the doubles' least.
  static constexpr double kNoCurvatureShare = 1e-12;
  // The ridge of the block step's system, each block's share of its own curvature: it bounds the
  // system's condition without swamping a block whose curvature lies orders below the largest.
  static constexpr double kBlockRidgeShare = 1e-10;
  // The coefficient step's damping where its information is not positive definite: first this
  // share of the scores' outer product (the information's other estimate), tenfold at a time;
  // the outer product's diagonal takes kScoresRidge so that a covariate without scores is damped.
  static constexpr double kFirstDampingShare = 1e-6;
  static constexpr double kScoresRidge = 1e-12;

  // --- Caps on work.

  // Halvings of a step before it is given up: a Newton-type step that holds nowhere above 2^-12
  // of itself is no use to the iterate, and near the maximum each halving costs a pass over the
  // subjects for nothing.
  static constexpr int kMaxHalvings = 12;
  // Tenfold dampings before a Newton direction is given up: the last is 10^29 times the first,
  // beyond which the damping's shape swamps any information.
  static constexpr int kMaxDampings = 30;
  // Conjugate-gradient steps of one block Newton step: the Newton direction needs to be no more
  // than a good direction; the line search does the rest.
  static constexpr int kMaxConjugateGradientSteps = 20;
  // The forcing term of the block step's inexact Newton solve: the conjugate gradients stop where
  // the preconditioned residual falls to this share of its start. The direction then misses the
  // Newton step by a share of this order, which the next iteration's block step takes up. On the
  // bench's fits 1e-4 lands on the maximum of solves run to the doubles' resolution (a residual of
  // 1e-8: the same log-likelihood, estimates within 2e-9 relative) in 8 to 11 steps rather than
  // 13 to 20; the usual 0.1 of a truncated Newton method moves the estimates by 1e-5, since the
  // fit stops on its rises and a rougher block step changes where.
  static constexpr double kConjugateGradientForcing = 1e-4;
  // The most blocks whose system is formed whole (8 MB): the baseline step pools a fit's distinct
  // times into a few hundred blocks within its first iterations.
  static constexpr int32_t kMostAssembledBlocks = 1024;
  // The block step's lists hold at most this many entries per subject and piece (plus one per
  // distinct time): a subject's blocks are two for fixed covariates and about two per piece.
  static constexpr int64_t kMostBlockEntriesPerSubjectOrPiece = 4;
  // The longest jump along an iteration's move, in iterations' moves: the rate read from two
  // rises is rough, and a refused jump costs a pass.
  static constexpr double kMostExtrapolation = 8.0;
  // The log-jump step's trust region, the largest move of one jump's log (a factor of e^4, about
  // 55): far from the maximum Newton's step there sends a jump that the baseline step is pooling
  // away towards -infinity, and its conjugate gradients meet directions without positive
  // curvature. On 40 sets of a strong effect of a covariate that changes over time at r = 1 the
  // default fits took 826, 740, 727 and 734 iterations in all at 1, 2, 4 and 8.
  static constexpr double kMostLogJumpMove = 4.0;
  // The block steps in a row that must fall short before the log-jump step is taken. Far from the
  // maximum a block step is halved now and then and the next one holds whole; where the levels'
  // quadratic model fails, every one falls short. Taken after a single shortfall, the step ran in
  // fits of the bench's kind (one early halving) and changed their road for nothing. Where the
  // likelihood has more than one maximum (r > 0 and a strong effect), a step taken far out can
  // send the road to another: after two, one of 40 fits under 'nearest' at r = 1 ended 0.33 below
  // where it ends without the step (and one under 'right' 0.15 above). After four those fits take
  // the road they took without it, and the fits that crept reach the maximum in as many
  // iterations as after two (727 in all on the 40 sets above, 747 after two).
  static constexpr int kLogJumpAfterShortfalls = 4;
};

// The tolerances of the several event types' road (shared_effect_fit.h), with where each comes
// from. The first three are resolutions and shares as above; the last three shape the road near
// sigma = 0, where the likelihood is flat in sigma, and stand as measured choices: across the
// ranges given below each keeps every test's verdict and the bench's log-likelihoods within 1e-9
// relative, while the estimates on a file whose maximum lies near sigma = 0 move within the
// flat likelihood's spread (up to 1e-3 relative in sigma^2), as any change of where the fit stops
// would move them.
struct SharedEffectTolerances {
  // --- Resolutions of the doubles.

  // A node whose log weight lies this far below the largest node term so far is left out of a
  // subject's sum: every type's term is a log-probability, so the node's term is at most its log
  // weight, and the forty Gauss-Hermite nodes at e^-45 add at most 1.2e-18 of the sum, below its
  // rounding (1.1e-16). At 40 to 90 the bench's fits are the same to 1.5e-8; at 37 (e^-37 is the
  // rounding itself) sigma^2 moves by 6e-7. At 40 one two-type run-off file is fitted rather than
  // refused, at 60 and 90 every test passes.
  static constexpr double kNodeCut = 45.0;
  // Where a subject's sums over the nodes leave the doubles (an interval's probability at a node
  // below them, whose derivatives go as its inverse square), a node whose share of the posterior
  // is below this is left out: it adds nothing that the other nodes' sums can show, while its
  // own derivatives can be infinite. The bench never takes this road; from 0 to 1e-100 its fits
  // are the same doubles.
  static constexpr double kNegligibleShare = 1e-200;

  // --- Shares of a curvature.

  // The scale step's first damping where the information of (sigma, the types' scales) is not
  // positive definite, as a share of its largest diagonal entry (plus 1, so that an information
  // of zeros is damped): far below the curvature it mends, tenfold at a time from there
  // (IcmTolerances::kMaxDampings). From 1e-10 to 1e-6 the bench's fits are the same doubles (their
  // information is positive definite throughout); at 1e-6 every test passes, at 1e-10 one
  // two-type run-off file is fitted rather than refused.
  static constexpr double kScaleDampingShare = 1e-8;

  // --- The road near sigma = 0.

  // A step leaves sigma at least this share of itself (sigma^2 its square when the step is taken
  // in sigma^2): where the maximum is at sigma = 0 the steps go there geometrically, and the
  // likelihood's rises stop the fit. The share sets how fast sigma may fall and so where on the
  // flat likelihood the fit stops: from 0.01 to 0.5 the log-likelihoods hold and every test
  // passes; sigma^2 near 0 moves by up to 8e-4 relative, elsewhere by under 1e-6.
  static constexpr double kLeastSigmaShare = 0.1;
  // Below this sigma the step is taken in sigma^2 (where the likelihood rises with sigma): sigma
  // is the spread of the log hazard's shared part, which at 0.1 barely shows (a hazard ratio of
  // e^0.1 between subjects a spread apart), while farther out the steps in sigma keep their
  // slope. From 0.001 to 10 the bench's log-likelihoods hold and the estimates move by up to
  // 1.4e-6 relative (sigma^2 near 0); at 0.01 and 1 every test passes.
  static constexpr double kSigmaSquaredStepBelow = 0.1;
  // The step in sigma^2 near 0 waits until the types' steps of an iteration together raise the
  // log-likelihood by less than this: taken while the coefficients still run, it can send a fit
  // whose likelihood has no finite maximum along another road, where it stalls where the run-off
  // rule cannot tell it. A rise in log-likelihood units, as the fit's stop rule reads them, and
  // far below any that a likelihood-ratio test reads (1.92 at 5 % on one degree of freedom).
  // From 1e-5 to 1e-1 the bench's fits are the same doubles and every test passes. Never taking
  // the step leaves a fit started near sigma = 0 stuck there; always taking it moves sigma^2 near
  // 0 by 5e-4 relative (every test passes then too).
  static constexpr double kTypesSettledRise = 1e-3;
};

}  // namespace regression
