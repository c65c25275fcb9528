#include "Regression/icm_curvature_check.h"

#include <cmath>

#include "Regression/icm_fit.h"

namespace regression {

bool IcmFit::CurvatureMove(const double least_rise, double* rise) {
  return IcmCurvatureCheck::Take(this, least_rise, rise);
}

bool IcmCurvatureCheck::Take(IcmFit* fit, const double least_rise, double* rise) {
  *rise = 0.0;
  // Through a link the moves are the several-type fit's; an iteration that moved nothing has no
  // direction to show.
  if (fit->r_ == 0.0 || fit->link_ != nullptr || !fit->jump_step_.MovedTo(fit->current_)) {
    return false;
  }
  IcmIterate& trial = fit->trial_;
  auto value_at = [fit, &trial](const double factor) {
    fit->jump_step_.MoveTrialAlong(fit, factor);
    return fit->Evaluate(trial.exps, trial.cumulative, &trial.point, nullptr);
  };
  const double start_value = fit->current_.log_likelihood;
  double best = start_value;
  double best_factor = 0.0;
  double last_factor = 0.0;
  for (int k = 0; k < kMostDoublings; ++k) {
    last_factor = std::ldexp(1.0, k);
    const double value = value_at(last_factor);
    if (!(value > best)) break;
    best = value;
    best_factor = last_factor;
  }
  if (!(best - start_value > least_rise)) {
    // The walks read the rises of the iterate's cumulative hazard again.
    fit->FindRises(fit->current_.cumulative);
    return false;
  }
  if (last_factor != best_factor) best = value_at(best_factor);
  fit->Accept(best, true, rise);
  return true;
}

}  // namespace regression
