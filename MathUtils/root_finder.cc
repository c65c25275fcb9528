/*
 * Finds a root of an expression in x, either by Newton's method or by a search that widens until
 * the function changes sign and then bisects. Newton's method hands over to the second search,
 * restarted from the initial guess, when the derivative cannot be evaluated or is nearly zero.
 * Progress lives in the caller's RootFinder: the current guess, the ends with negative and
 * positive values, the iteration count and the message texts. Both loops continue from whatever
 * state it holds on entry, with DBL_MIN and DBL_MAX marking fields not yet set.
 */
#include "MathUtils/root_finder.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <string>

#include "MathUtils/constants.h"
#include "MathUtils/data_structures.h"
#include "MathUtils/eq_solver.h"
#include "MathUtils/number_comparison.h"
#include "StringUtils/string_utils.h"

namespace math_utils {

namespace {

using string_utils::Itoa;

// Evaluates an expression at x; the evaluator's messages go to the finder's error text.
class PointEvaluator {
 public:
  // The finder is borrowed and dereferenced on each evaluation, so it must be non-null and outlive
  // this object; both solvers check for null before constructing one.
  explicit PointEvaluator(RootFinder* finder) : finder_(finder) { values_["x"] = 0.0; }

  bool Evaluate(const Expression& expression, const double x, double* value) {
    values_["x"] = x;
    return EvaluateExpression(expression, values_, value, nullptr, &finder_->error_msg_);
  }

  // Evaluate at the finder's current guess; a failure also names the guess.
  bool EvaluateAtGuess(const Expression& expression, double* value) {
    const double g = finder_->guess_;
    if (Evaluate(expression, g, value)) return true;
    finder_->error_msg_ += "Unable to compute function at current guess: " + Itoa(g) + ".\n";
    return false;
  }

 private:
  RootFinder* finder_;
  std::map<std::string, double> values_;
};

// Each enabled criterion must hold, not just one of them, and with none enabled the result is
// true. The value is measured against 0, the step between the guesses a and b.
bool Converged(const RootFinder& finder, const double value, const double a, const double b) {
  if (finder.use_value_threshold_ && !AbsoluteConvergence(value, 0.0, finder.value_threshold_)) {
    return false;
  }
  // The step is divided by the smaller guess magnitude plus EPSILON, which matters when a guess is
  // at or near 0.
  if (finder.use_rel_step_threshold_ &&
      !AbsoluteConvergenceSafeTwo(a, b, EPSILON, finder.rel_step_threshold_)) {
    return false;
  }
  if (finder.use_abs_step_threshold_ && !AbsoluteConvergence(a, b, finder.abs_step_threshold_)) {
    return false;
  }
  return true;
}

// The 0.0 operand makes the comparison absolute, so this tests |d| against
// ABSOLUTE_CONVERGENCE_THRESHOLD.
bool NearZero(const double d) { return FloatEq(d, 0.0, DELTA, ABSOLUTE_CONVERGENCE_THRESHOLD); }

// Discards the bracket and guesses and grants a full iteration budget again. The error, log and
// summary texts are kept, so a run that succeeds after a restart still carries the earlier error
// message.
void Restart(RootFinder* finder) {
  finder->iteration_ = 0;
  finder->neg_guess_ = DBL_MIN;
  finder->pos_guess_ = DBL_MAX;
  finder->value_at_prev_guess_ = DBL_MIN;
  finder->guess_ = finder->initial_guess_;
  finder->prev_guess_ = DBL_MIN;
}

// The first step away from g: left to -1 or g - 2|g|, right to +1 or g + 2|g|.
double StepAway(const double g, const bool left) {
  // A step proportional to |g| would vanish at 0, hence the fixed ±1. Otherwise g = 3 moves to -3
  // or 9.
  if (NearZero(g)) return left ? -1.0 : 1.0;
  return left ? g - 2.0 * std::fabs(g) : g + 2.0 * std::fabs(g);
}

}  // namespace

// Works in three phases chosen by which ends are known: a first step from the starting guess,
// expansion while the sign of f stays the same, then bisection once both signs have been seen. The
// derivative may be null; it only picks the direction of the first step. On success the root is
// left in guess_.
bool SolveUsingMidpoint(const Expression& f, const Expression* derivative, RootFinder* finder) {
  if (finder == nullptr) return false;
  PointEvaluator evaluator(finder);
  // Only the first iteration may use the derivative.
  const Expression* first_derivative = derivative;
  while (true) {
    const Expression* d_expression = first_derivative;
    first_derivative = nullptr;

    // Counting from 0, a limit of 10 lets iterations 0 to 10 run, which is 11 evaluations.
    if (finder->iteration_ > finder->max_iterations_) {
      finder->error_msg_ +=
          "ERROR in SolveUsingMidpoint: Exceeded max number of iterations for Midpoint method (" +
          Itoa(finder->max_iterations_) + ").";
      return false;
    }
    if (finder->guess_ == DBL_MIN || finder->guess_ == DBL_MAX) {
      finder->error_msg_ +=
          "ERROR in SolveUsingMidpoint: either no value was provided for initial guess, or "
          "MidpointMethod failed to find an interval within [DBL_MIN, DBL_MAX] that contained a "
          "root (in which case, try again using a different initial guess).";
      return false;
    }
    const double g = finder->guess_;
    double v = 0.0;
    if (!evaluator.EvaluateAtGuess(f, &v)) return false;

    // With require_bracket_ set, the thresholds are ignored until both signs have been seen, so a
    // small value or step cannot end the search early; an exact zero is still accepted.
    const bool bracketed = finder->neg_guess_ != DBL_MIN && finder->pos_guess_ != DBL_MAX;
    const bool success = (finder->require_bracket_ && !bracketed)
                             ? v == 0.0
                             : v == 0.0 || Converged(*finder, v, finder->prev_guess_, g);
    if (success) {
      finder->summary_ +=
          "MidpointMethod completed after " + Itoa(finder->iteration_ + 1) + " iterations.";
      return true;
    }
    finder->log_ += "For iteration " + Itoa(finder->iteration_ + 1) + ", guess " + Itoa(g) +
                    " evaluates to " + Itoa(v) + "\n";
    // The previous value must be read before it is overwritten, because the expansion phase
    // compares it with v.
    const double w = finder->value_at_prev_guess_;
    finder->value_at_prev_guess_ = v;

    // The negative side works on neg_guess_; the positive side (v > 0 or NaN) is its mirror
    // image on pos_guess_.
    const bool negative = v < 0.0;
    // This is a reference, so assigning own_end updates the finder's field, while other_end is
    // only a copy to read.
    double& own_end = negative ? finder->neg_guess_ : finder->pos_guess_;
    const double own_unset = negative ? DBL_MIN : DBL_MAX;
    const double other_end = negative ? finder->pos_guess_ : finder->neg_guess_;
    const double other_unset = negative ? DBL_MAX : DBL_MIN;

    if (own_end == own_unset) {
      finder->log_ +=
          std::string(negative ? "Found first negative value (" : "Found first positive value (") +
          Itoa(v) + ") at iteration " + Itoa(finder->iteration_ + 1) + " for guess " + Itoa(g) +
          "\n";
    }
    if (other_end != other_unset) {
      // Bisection.
      finder->prev_guess_ = g;
      own_end = g;
      // Because g replaces the end of its own sign, the ends keep opposite signs. For x*x - 2 with
      // ends 1 and 2 the guess is 1.5, whose value 0.25 is positive, so 1.5 replaces 2 and the
      // next guess is 1.25.
      finder->guess_ = (other_end + g) / 2.0;
    } else if (own_end == own_unset) {
      // First step.
      own_end = g;
      finder->prev_guess_ = g;
      if (d_expression != nullptr) {
        double d = 0.0;
        if (!evaluator.Evaluate(*d_expression, g, &d)) {
          finder->error_msg_ += "Unable to compute derivative at current guess: " + Itoa(g) +
                                ".\nAttempting to solve using Midpoint Method...\n";
          // The retry finds first_derivative already cleared, so it takes the step without a
          // derivative instead of failing here again.
          Restart(finder);
          continue;
        }
        // Head downhill in |f|: against the slope on the negative side, with it on the positive.
        const bool left = negative ? d < 0.0 : d > 0.0;
        finder->guess_ = StepAway(g, left);
      } else {
        // Adding EPSILON before scaling moves a guess of 0, which the factor alone would leave in
        // place.
        finder->guess_ = (g + EPSILON) * (1.0 + EPSILON);
      }
    } else {
      // Expansion away from the best point so far, doubling the step.
      finder->prev_guess_ = g;
      if (w == DBL_MIN) {
        finder->error_msg_ +=
            "Should not reach here: solution->value_at_prev_guess_ should have been set in "
            "previous iteration. Current iteration: " +
            Itoa(finder->iteration_ + 1) + ", current guess: " + Itoa(g) + ".\n";
        return false;
      }
      if (std::fabs(v) > std::fabs(w)) {
        // The last move went the wrong way: mirror g beyond the best point.
        finder->guess_ = own_end - (g - own_end) * (1.0 + EPSILON);
      } else {
        // The guess must be computed before own_end moves, or the step would be zero. With own_end
        // 1 and g 3 the next guess is 7 and own_end becomes 3; the one after is 15, so steps run
        // 2, 4, 8.
        finder->guess_ = g + 2.0 * (g - own_end);
        own_end = g;
      }
    }
    ++finder->iteration_;
  }
}

// Iterates from the finder's current guess_ without resetting it first. When it falls back, the
// result is that of SolveUsingMidpoint.
bool Solve(const Expression& f, const Expression& derivative, RootFinder* finder) {
  if (finder == nullptr) return false;
  PointEvaluator evaluator(finder);
  while (true) {
    if (finder->iteration_ > finder->max_iterations_) {
      finder->error_msg_ += "Aborting Newton's Method after " + Itoa(finder->iteration_ + 1) +
                            " iterations. Current guess: " + Itoa(finder->guess_);
      return false;
    }
    const double g = finder->guess_;
    double v = 0.0;
    if (!evaluator.EvaluateAtGuess(f, &v)) return false;
    // Testing for an exact root before the derivative lets x*x succeed at 0, where the slope is 0
    // too and would otherwise force the fallback.
    if (v == 0.0) {
      finder->summary_ +=
          "Newton's Method completed after " + Itoa(finder->iteration_ + 1) + " iterations.";
      return true;
    }
    double d = 0.0;
    if (!evaluator.Evaluate(derivative, g, &d)) {
      finder->error_msg_ += "Unable to compute derivative at current guess: " + Itoa(g) +
                            ".\nAttempting to solve using Midpoint Method...\n";
      Restart(finder);
      // The derivative has just failed to evaluate, so it is not passed on.
      return SolveUsingMidpoint(f, nullptr, finder);
    }
    if (NearZero(d)) {
      finder->error_msg_ += "Encountered derivative equals zero at iteration " +
                            Itoa(finder->iteration_ + 1) + ", where current guess was: " + Itoa(g) +
                            " and value at that guess: " + Itoa(v);
      Restart(finder);
      // Here the derivative does evaluate and is merely too flat to divide by, so it is still
      // passed on to choose the first direction from the initial guess.
      return SolveUsingMidpoint(f, &derivative, finder);
    }
    // For x*x - 2 at g = 1, v is -1 and d is 2, so the next guess is 1.5.
    finder->guess_ = g - v / d;
    // The value tested is the one at g, while guess_ already holds the stepped point, which is
    // what the caller receives on success.
    if (Converged(*finder, v, g, finder->guess_)) {
      finder->summary_ +=
          "Newton's Method completed after " + Itoa(finder->iteration_ + 1) + " iterations.";
      return true;
    }
    // Keep g as a bracket end when it is closer to the other end (or, with only this end known,
    // closer to zero) than the current one.
    double& neg = finder->neg_guess_;
    double& pos = finder->pos_guess_;
    if (v > 0.0) {
      if (pos == DBL_MAX) {
        pos = g;
      } else if (neg != DBL_MIN) {
        // With neg at 1 and pos at 3, a positive value at 2 moves pos to 2, while one at 5 is
        // ignored because it would widen the bracket.
        if (std::fabs(neg - pos) > std::fabs(neg - g)) pos = g;
      } else if (std::fabs(pos) > std::fabs(g)) {
        pos = g;
      }
    } else {
      if (neg == DBL_MIN) {
        neg = g;
      } else if (pos != DBL_MAX) {
        if (std::fabs(pos - neg) > std::fabs(pos - g)) neg = g;
      } else if (std::fabs(neg) > std::fabs(g)) {
        neg = g;
      }
    }
    ++finder->iteration_;
  }
}

}  // namespace math_utils
