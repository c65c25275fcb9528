// Root finding for an equation f(x) = 0 written as an Expression in the single variable "x":
// the midpoint method (walk outward from a guess until the sign changes, then bisect) and
// Newton's method, which hands over to the midpoint method when the derivative cannot be used.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>

#include "MathUtils/constants.h"
#include "MathUtils/data_structures.h"

namespace math_utils {

// Settings, working state, answer and texts of one solve. DBL_MIN (or DBL_MAX for the positive
// end) marks a value that is not known yet; the solvers compare with these markers exactly.
// A caller sets initial_guess_ and guess_ to the same starting point and adjusts the settings.
struct RootFinder {
  // f at the guess of the previous midpoint iteration.
  double value_at_prev_guess_ = DBL_MIN;
  // Bracket ends: guesses where f was negative and positive.
  double neg_guess_ = DBL_MIN;
  double pos_guess_ = DBL_MAX;
  // The starting point; a restart begins here again.
  double initial_guess_ = 0.0;
  // The current guess; after success, the root.
  double guess_ = 0.0;
  double prev_guess_ = DBL_MIN;

  // The convergence test passes when every enabled test passes:
  // |f| <= value_threshold_;
  bool use_value_threshold_ = true;
  double value_threshold_ = EPSILON;
  // |a - b| <= abs_step_threshold_ for two successive guesses a and b;
  bool use_abs_step_threshold_ = false;
  double abs_step_threshold_ = EPSILON;
  // |a - b| / (min(|a|, |b|) + EPSILON) <= rel_step_threshold_.
  bool use_rel_step_threshold_ = true;
  double rel_step_threshold_ = EPSILON;
  // The midpoint method accepts a non-zero value only once both bracket ends are known.
  bool require_bracket_ = true;

  // Iterations done so far; a solver fails once it exceeds max_iterations_.
  int32_t iteration_ = 0;
  int32_t max_iterations_ = 100;

  // Only ever appended to: the completion line, the trace of the midpoint iterations, and the
  // reasons of failures (the expression evaluator appends its messages here too).
  std::string summary_;
  std::string log_;
  std::string error_msg_;
};

// The midpoint method. The derivative (may be null) only chooses the direction of the first
// step. True with the root in finder->guess_ and a line in summary_; false with the reason in
// error_msg_ (a null finder gives false and writes nothing).
bool SolveUsingMidpoint(const Expression& f, const Expression* derivative, RootFinder* finder);

// Newton's method. When the derivative cannot be evaluated or is near zero the reason is noted
// in error_msg_, the record restarts from initial_guess_ and the midpoint method's result is
// returned.
bool Solve(const Expression& f, const Expression& derivative, RootFinder* finder);

}  // namespace math_utils
