#include "Regression/icm_curvature_check.h"

#include "Regression/icm_fit.h"

namespace regression {

bool IcmFit::CurvatureMove(const double least_rise, double* rise) {
  return IcmCurvatureCheck::Take(this, least_rise, rise);
}

bool IcmCurvatureCheck::Take(IcmFit* fit, const double least_rise, double* rise) {
  *rise = 0.0;
  // Through a link the moves are the several-type fit's; an iteration that moved nothing has no
  // direction to show.
  if (fit->r_ == 0.0 || fit->link_ != nullptr || !fit->MovedSinceMark()) {
    return false;
  }
  IcmIterate& trial = fit->trial_;
  auto value_at = [fit, &trial](const double factor) {
    fit->jump_step_.MoveTrialAlong(fit, factor);
    return fit->Evaluate(trial.exps, trial.cumulative, &trial.point, nullptr);
  };
  double best = 0.0;
  if (!(CurvatureWalk(fit->current_.log_likelihood, least_rise, value_at, &best) > 0.0)) {
    // The walks read the rises of the iterate's cumulative hazard again.
    fit->FindRises(fit->current_.cumulative);
    return false;
  }
  fit->Accept(best, true, rise);
  return true;
}

}  // namespace regression
