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
// The fit of several event types takes the same walk along its jump's move (every type's cumulative
// hazard and coefficients, and sigma; SharedEffectFit::CurvatureMove).

#include <cmath>

namespace regression {

class IcmFit;

class IcmCurvatureCheck {
 public:
  // The most doublings of the move tried.
  static constexpr int kMostDoublings = 30;

  // IcmFit::CurvatureMove's work on *fit.
  static bool Take(IcmFit* fit, double least_rise, double* rise);
};

// The walk of either fit's check: value_at(factor) puts the fit's trial `factor` of the last
// iteration's moves further on and gives its log-likelihood; the walk doubles the factor from 1
// while that rises from start_value. Where the best rises by more than least_rise, the trial is
// left there, *best is its log-likelihood and the best's factor is returned; else 0 (*best
// undefined, the trial wherever the walk ended).
template <typename ValueAt>
double CurvatureWalk(const double start_value, const double least_rise, const ValueAt& value_at,
                     double* best) {
  *best = start_value;
  double best_factor = 0.0;
  double last_factor = 0.0;
  for (int k = 0; k < IcmCurvatureCheck::kMostDoublings; ++k) {
    last_factor = std::ldexp(1.0, k);
    const double value = value_at(last_factor);
    if (!(value > *best)) break;
    *best = value;
    best_factor = last_factor;
  }
  if (!(*best - start_value > least_rise)) return 0.0;
  if (last_factor != best_factor) *best = value_at(best_factor);
  return best_factor;
}

}  // namespace regression
