#pragma once

// The check where a fit at r > 0 stops on its rises (IcmFit::CurvatureMove). There the
// log-likelihood is not concave: a point where the rises fall as at a maximum can be a shoulder,
// the least curvature small and falling towards a region of negative curvature beyond which the
// likelihood rises again to a maximum far from the stop. The road's iterations there line up with
// the direction of least curvature, which is the slowest for them (on the step-valued set that
// called for the check, the road's way on from its stop had a cosine of 0.97 to 0.99 with the least
// eigenvector of the negated Hessian in the coefficients and the logs of the jumps): further along
// the last iteration's move the log-likelihood's rise grows faster than the move, the curvature
// there negative, where at a maximum it falls from one move on. So the check tries the iterate 1,
// 2, 4, ... of the last iteration's moves further on (the cumulative hazard kept non-decreasing and
// non-negative, as the road's jump keeps it) while the log-likelihood rises, and takes the best
// where it rises by more than the stop; the fit then goes on from there. The least eigenvector
// itself served less: a straight move along it rose 2e-6 there, against 5e-4 along the move, and
// forming it by Lanczos cost half the time of a fit of a million subjects. Cost: one pass over the
// subjects per trial (one more for the move taken); none where the last iteration moved nothing.

namespace regression {

class IcmFit;

class IcmCurvatureCheck {
 public:
  // The most doublings of the move tried.
  static constexpr int kMostDoublings = 30;

  // IcmFit::CurvatureMove's work on *fit.
  static bool Take(IcmFit* fit, double least_rise, double* rise);
};

}  // namespace regression
