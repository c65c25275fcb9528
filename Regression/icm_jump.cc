// The jump (RoadJump): the steps alternate between parts of the iterate and so converge
// linearly. After two plain iterations in a row that rose the log-likelihood by a and then b < a,
// the error shrinks by c = sqrt(b / a) an iteration, and what is left lies about c / (1 - c)
// iterations' moves on: the trial
//   x + min(c / (1 - c), most) (x - x_start),
// the cumulative hazard kept non-decreasing and non-negative, is kept where the log-likelihood
// rises.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Regression/engine_helpers.h"
#include "Regression/icm_fit.h"
#include "Regression/icm_subject_walks.h"

namespace regression {

using Eigen::VectorXd;
using engine_helpers::Resize;

double RoadJump::Factor(const double steps_rise) {
  const double previous = previous_steps_rise_;
  // The ratio is read from two plain iterations in a row: after a jump the next iteration's rise
  // no longer shows the rate.
  previous_steps_rise_ = tried_last_ ? 0.0 : steps_rise;
  tried_last_ = false;
  if (!(previous > 0.0) || !(steps_rise > 0.0) || steps_rise >= previous) return 0.0;
  // The steps alternate between parts of the iterate and so converge linearly: the error shrinks
  // by c = sqrt(rise ratio) an iteration, and what is left lies about c / (1 - c) iterations'
  // moves further on.
  const double c = std::sqrt(steps_rise / previous);
  tried_last_ = true;
  return std::min(c / (1.0 - c), IcmTolerances::kMostExtrapolation);
}

double RoadJump::Rise(const double steps_rise, const double jump_rise, const bool moved) {
  const double rise = steps_rise + jump_rise + jumped_rise_;
  jumped_rise_ = jump_rise > 0.0 ? steps_rise + jump_rise : 0.0;
  return moved ? rise : 0.0;
}

void IcmJumpStep::MarkStart(const IcmIterate& current) {
  Resize(&start_cumulative_, current.cumulative.size()) = current.cumulative;
  Resize(&start_beta_, current.beta.size()) = current.beta;
}

void IcmJumpStep::MoveTrialAlong(IcmFit* fit, const double factor) const {
  const IcmIterate& current = fit->current_;
  IcmIterate& trial = fit->trial_;
  const int64_t M = current.cumulative.size();
  Resize(&trial.cumulative, M);
  double level = 0.0;
  for (int64_t m = 0; m < M; ++m) {
    // Kept non-decreasing and non-negative where the move would cross.
    level = std::max(
        level, current.cumulative(m) + factor * (current.cumulative(m) - start_cumulative_(m)));
    trial.cumulative(m) = level;
  }
  Resize(&trial.beta, current.beta.size()) = current.beta + factor * (current.beta - start_beta_);
  fit->ExpsAt(trial.beta, &trial.exps);
}

void IcmJumpStep::Take(IcmFit* fit, const double steps_rise, double* rise) {
  *rise = 0.0;
  const double factor = rate_.Factor(steps_rise);
  if (!(factor > 0.0)) return;
  MoveTrialAlong(fit, factor);
  IcmIterate& trial = fit->trial_;
  const double value = fit->Evaluate(trial.exps, trial.cumulative, &trial.point, nullptr);
  if (value > fit->current_.log_likelihood) fit->Accept(value, true, rise);
}

void IcmFit::MarkMoveStart() { jump_step_.MarkStart(current_); }

void IcmFit::Accept(const double value, const bool with_coefficients, double* rise) {
  *rise = value - current_.log_likelihood;
  trial_.log_likelihood = value;
  current_.Swap(&trial_, with_coefficients);
  ++moves_;
}

void IcmFit::SetTrialAlongMove(const double factor) {
  jump_step_.MoveTrialAlong(this, factor);
  FindRises(trial_.cumulative);
  const int64_t n = data_->n_;
  Resize(&trial_.point.s_lower_, n);
  Resize(&trial_.point.s_mass_, n);
  for (int64_t i = 0; i < n; ++i) {
    SubjectS(i, trial_.exps, trial_.cumulative, &trial_.point.s_lower_(i),
             &trial_.point.s_mass_(i));
  }
}

void IcmFit::SwapTrial() {
  current_.Swap(&trial_, true);
  // The kept terms were formed at neither point's nodes and other types.
  current_.point.has_terms_ = false;
  trial_.point.has_terms_ = false;
}

}  // namespace regression
