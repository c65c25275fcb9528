/*
 * Runs the midpoint and Newton solvers on small equations with known answers and checks what they
 * leave in the RootFinder record: root, bracket ends, iteration count, trace and messages. A
 * typical test parses its expressions, builds a record with StartAt, hands it to one solver and
 * reads the outcome from that same record. Many texts are compared word for word, so rewording a
 * message or changing a step rule breaks tests here even when the root stays right. Where
 * evaluator messages may come first, only the end of error_msg_ is compared.
 */
#include "MathUtils/root_finder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "MathUtils/data_structures.h"

namespace math_utils {
namespace {

// Uses EXPECT because an ASSERT macro returns without a value and would not compile in a function
// that returns an Expression. A text that does not parse is reported, and the test goes on with
// whatever the expression then holds.
Expression Parse(const std::string& text) {
  Expression expression;
  EXPECT_TRUE(ParseExpression(text, &expression)) << text;
  return expression;
}

// Both fields must agree: the solve begins at guess_, while a restart goes back to initial_guess_.
RootFinder StartAt(const double guess) {
  RootFinder finder;
  finder.initial_guess_ = guess;
  finder.guess_ = guess;
  return finder;
}

// The search moves on by one character after a match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int Count(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++count;
  return count;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test has to come first: with a suffix longer than the text the unsigned subtraction
  // would wrap and compare would throw std::out_of_range.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(RootFinderTest, MidpointBracketsThenBisects) {
  const Expression f = Parse("x - 3");
  RootFinder finder = StartAt(0.0);
  ASSERT_TRUE(SolveUsingMidpoint(f, nullptr, &finder)) << finder.error_msg_;
  EXPECT_NEAR(finder.guess_, 3.0, 1e-6);
  EXPECT_TRUE(finder.error_msg_.empty()) << finder.error_msg_;
  // rfind with position 0 can match only at the very start, which makes this a prefix test. The
  // value at 1e-06 is really -2.999999; in six significant digits it prints as -3, the same as at
  // 0.
  EXPECT_EQ(finder.log_.rfind("For iteration 1, guess 0 evaluates to -3\n"
                              "Found first negative value (-3) at iteration 1 for guess 0\n"
                              // The nudge of about 1e-6 to the right.
                              "For iteration 2, guess 1e-06 evaluates to -3\n",
                              0),
            0u)
      << finder.log_;
  EXPECT_EQ(Count(finder.log_, "Found first negative value ("), 1);
  EXPECT_EQ(Count(finder.log_, "Found first positive value ("), 1);
  // One trace line per iteration that did not finish the solve.
  const int iterations = finder.iteration_ + 1;
  // iteration_ leaves out the iteration that succeeded, hence the + 1 above, while the completion
  // text counts it.
  EXPECT_EQ(Count(finder.log_, "For iteration "), iterations - 1);
  EXPECT_EQ(finder.summary_,
            "MidpointMethod completed after " + std::to_string(iterations) + " iterations.");
  EXPECT_NE(finder.neg_guess_, DBL_MIN);
  EXPECT_NE(finder.pos_guess_, DBL_MAX);
  // f rises through 3, so the negative end must lie strictly left of the root and the positive end
  // strictly right of it.
  EXPECT_LT(finder.neg_guess_, 3.0);
  EXPECT_GT(finder.pos_guess_, 3.0);
}

TEST(RootFinderTest, MidpointStoppingRules) {
  struct Case {
    const char* name;
    std::string f;
    double start;
    bool require_bracket;
    bool use_value;
    double root;
    // With 0.0 EXPECT_NEAR demands the exact root.
    double tolerance;
    // Left empty where the number of iterations is not pinned down.
    std::string summary;
  };
  const Case cases[] = {
      // f is exactly 0 at the start: done at once, guess unchanged.
      {"zero at start", "x - 2", 2.0, true, true, 2.0, 0.0,
       "MidpointMethod completed after 1 iterations."},
      // Without a bracket requirement the relative step from the unset previous guess (DBL_MIN)
      // to 0 is tiny, so the start is accepted.
      {"no bracket needed", "x - 3", 0.0, false, false, 0.0, 0.0,
       "MidpointMethod completed after 1 iterations."},
      // Root to the left of a start where f is positive and rising.
      {"root on the left", "x + 2.5", 1.0, true, true, -2.5, 1e-6, ""},
      // Decreasing f, root to the right.
      {"decreasing", "7 - 2 * x", -4.0, true, true, 3.5, 1e-6, ""},
  };
  for (const Case& c : cases) {
    RootFinder finder = StartAt(c.start);
    finder.require_bracket_ = c.require_bracket;
    // The "no bracket needed" case depends on both switches. With the value test on, |f(0)| = 3
    // would be far above 1e-6. With it off only the relative step counts: about 2.2e-308 / (0 +
    // 1e-6), or 2.2e-302, which passes.
    finder.use_value_threshold_ = c.use_value;
    ASSERT_TRUE(SolveUsingMidpoint(Parse(c.f), nullptr, &finder)) << c.name << finder.error_msg_;
    EXPECT_NEAR(finder.guess_, c.root, c.tolerance) << c.name;
    if (!c.summary.empty()) {
      EXPECT_EQ(finder.summary_, c.summary) << c.name;
    }
  }
}

// The step goes toward the side where the slope says f approaches zero. Its length is 1 from a
// start near zero and 2|g| otherwise, so 5 goes to 5 - 10 = -5 and 1 goes to 1 + 2 = 3.
TEST(RootFinderTest, DerivativeChoosesTheFirstStep) {
  struct Case {
    const char* name;
    std::string f;
    std::string derivative;
    double start;
    std::string second_line;
    double root;
  };
  const Case cases[] = {
      // f < 0 and f' < 0: step left, to -1 from a start near zero.
      {"negative slope at zero", "-x - 2", "-1", 0.0, "For iteration 2, guess -1 ", -2.0},
      // Away from zero a left step goes to g - 2|g|.
      {"negative slope at 5", "-x - 2", "-1", 5.0, "For iteration 2, guess -5 ", -2.0},
      // f > 0 and f' > 0: step left too.
      {"positive side", "x + 10", "1", 4.0, "For iteration 2, guess -4 ", -10.0},
      // f > 0 and f' < 0: step right.
      {"positive side, falling", "4 - x", "-1", 1.0, "For iteration 2, guess 3 ", 4.0},
  };
  for (const Case& c : cases) {
    RootFinder finder = StartAt(c.start);
    // Kept in a named variable because the solver takes the derivative by address.
    const Expression derivative = Parse(c.derivative);
    ASSERT_TRUE(SolveUsingMidpoint(Parse(c.f), &derivative, &finder)) << c.name;
    // The space that ends second_line closes the number, so "guess -1 " cannot match a guess of
    // -10 or -1.5.
    EXPECT_NE(finder.log_.find(c.second_line), std::string::npos) << c.name << "\n" << finder.log_;
    EXPECT_NEAR(finder.guess_, c.root, 1e-6) << c.name;
  }
}

TEST(RootFinderTest, MidpointFallsBackWhenTheDerivativeCannotBeEvaluated) {
  const Expression f = Parse("x - 3");
  // At the start this is log(-10), which has no real value, so the very first direction choice
  // fails.
  const Expression derivative = Parse("log(x - 10)");
  RootFinder finder = StartAt(0.0);
  // The solve succeeds although error_msg_ is not empty: after a fallback that text is only a
  // note, so the return value is what tells success from failure.
  ASSERT_TRUE(SolveUsingMidpoint(f, &derivative, &finder));
  EXPECT_TRUE(EndsWith(finder.error_msg_,
                       "Unable to compute derivative at current guess: 0.\n"
                       "Attempting to solve using Midpoint Method...\n"))
      << finder.error_msg_;
  EXPECT_NEAR(finder.guess_, 3.0, 1e-6);
  // The restart starts the trace over from the initial guess.
  EXPECT_EQ(Count(finder.log_, "For iteration 1, guess 0 evaluates to -3\n"), 2);
}

TEST(RootFinderTest, NewtonZeroDerivativeFallsBackToMidpoint) {
  const Expression f = Parse("x^2 - 4");
  const Expression derivative = Parse("2 * x");
  RootFinder finder = StartAt(0.0);
  // The slope 2 * x is 0 at the start, so Newton has nothing to divide by. The midpoint run then
  // sees f(0) = -4, f(1) = -3, f(3) = 5 and f(2) = 0.
  ASSERT_TRUE(Solve(f, derivative, &finder));
  EXPECT_EQ(finder.error_msg_,
            "Encountered derivative equals zero at iteration 1, where current guess was: 0 and "
            "value at that guess: -4");
  // Midpoint with the derivative: 0 -> +1 (slope 0 steps right) -> 3 (doubling) -> bisect to 2,
  // where f is exactly 0.
  EXPECT_EQ(finder.guess_, 2.0);
  // Four guesses, four iterations: the count starts afresh on the restart and leaves out the
  // failed Newton iteration.
  EXPECT_EQ(finder.summary_, "MidpointMethod completed after 4 iterations.");
}

TEST(RootFinderTest, NewtonConvergesAndRecordsBracketEnds) {
  const Expression f = Parse("x^2 - 2");
  const Expression derivative = Parse("2 * x");
  RootFinder finder = StartAt(1.0);
  ASSERT_TRUE(Solve(f, derivative, &finder)) << finder.error_msg_;
  EXPECT_NEAR(finder.guess_, std::sqrt(2.0), 1e-12);
  // The fifth iteration is needed because f(577/408) = 1/408^2, about 6e-6, is still above the
  // 1e-6 threshold. The next iterate has f near 4.5e-12 and passes; one more step is taken from
  // it, which is why the root is good to 1e-12.
  EXPECT_EQ(finder.summary_, "Newton's Method completed after 5 iterations.");
  // Iterates 1, 3/2, 17/12, 577/408: the first is below the root, the last above and closest.
  EXPECT_EQ(finder.neg_guess_, 1.0);
  EXPECT_NEAR(finder.pos_guess_, 577.0 / 408.0, 1e-15);
  // Newton leaves prev_guess_ at its marker; only the bracket ends are recorded along the way.
  EXPECT_EQ(finder.prev_guess_, DBL_MIN);

  // Newton's value test uses f before the step; a root hit exactly ends at once.
  RootFinder exact = StartAt(2.0);
  // f(2) = 0 makes the step 4 - 4 over a slope of 4, that is 0, so the value test and the step
  // test both pass at the first guess.
  ASSERT_TRUE(Solve(Parse("x^2 - 4"), derivative, &exact));
  EXPECT_EQ(exact.summary_, "Newton's Method completed after 1 iterations.");
  EXPECT_EQ(exact.guess_, 2.0);
}

TEST(RootFinderTest, NewtonFallsBackWhenTheDerivativeCannotBeEvaluated) {
  const Expression f = Parse("x - 3");
  const Expression derivative = Parse("log(x)");
  RootFinder finder = StartAt(0.0);
  ASSERT_TRUE(Solve(f, derivative, &finder));
  EXPECT_TRUE(EndsWith(finder.error_msg_,
                       "Unable to compute derivative at current guess: 0.\n"
                       "Attempting to solve using Midpoint Method...\n"))
      << finder.error_msg_;
  EXPECT_NEAR(finder.guess_, 3.0, 1e-6);
  // Only the start of the summary is compared: it shows which method finished, while the iteration
  // count is left open.
  EXPECT_EQ(finder.summary_.rfind("MidpointMethod completed after ", 0), 0u);
}

TEST(RootFinderTest, Failures) {
  struct Case {
    const char* name;
    bool newton;
    std::string f;
    RootFinder finder;
    std::string message_end;
  };
  RootFinder over_limit = StartAt(0.0);
  // One above the default limit of 100, since a solver stops only when iteration_ exceeds the
  // limit. Newton's message reports iteration_ + 1, hence 102.
  over_limit.iteration_ = 101;
  RootFinder small_limit = StartAt(0.0);
  // iteration_ values 0 to 3 are allowed, so Newton takes four steps on exp(x), from 0 to -4, and
  // stops with iteration_ at 4, reported as 5. exp(-4) is about 0.018, too large to pass as a
  // root.
  small_limit.max_iterations_ = 3;
  // A start equal to a marker cannot be told from a value that was never set, so DBL_MIN and
  // DBL_MAX are both refused.
  RootFinder unset_guess = StartAt(DBL_MIN);
  RootFinder huge_guess = StartAt(DBL_MAX);
  RootFinder preset_end = StartAt(0.0);
  // A known bracket end with no value from a previous guess is a state the solver does not reach
  // by itself; it reports this instead of going on.
  preset_end.neg_guess_ = -1.0;
  const Case cases[] = {
      // The limit is tested before anything is evaluated (log(x) fails at 0).
      {"midpoint over limit", false, "log(x)", over_limit,
       "ERROR in SolveUsingMidpoint: Exceeded max number of iterations for Midpoint method "
       "(100)."},
      {"newton over limit", true, "log(x)", over_limit,
       "Aborting Newton's Method after 102 iterations. Current guess: 0"},
      {"midpoint reaches limit", false, "x - 1000", small_limit,
       "ERROR in SolveUsingMidpoint: Exceeded max number of iterations for Midpoint method (3)."},
      // exp has no root: each Newton step moves exactly 1 to the left.
      {"newton reaches limit", true, "exp(x)", small_limit,
       "Aborting Newton's Method after 5 iterations. Current guess: -4"},
      {"unset guess", false, "x", unset_guess,
       "ERROR in SolveUsingMidpoint: either no value was provided for initial guess, or "
       "MidpointMethod failed to find an interval within [DBL_MIN, DBL_MAX] that contained a root "
       "(in which case, try again using a different initial guess)."},
      {"huge guess", false, "x", huge_guess,
       "ERROR in SolveUsingMidpoint: either no value was provided for initial guess, or "
       "MidpointMethod failed to find an interval within [DBL_MIN, DBL_MAX] that contained a root "
       "(in which case, try again using a different initial guess)."},
      {"midpoint f fails", false, "log(x)", StartAt(0.0),
       "Unable to compute function at current guess: 0.\n"},
      {"newton f fails", true, "log(x - 1)", StartAt(0.5),
       "Unable to compute function at current guess: 0.5.\n"},
      {"preset bracket end", false, "x - 10", preset_end,
       "Should not reach here: solution->value_at_prev_guess_ should have been set in previous "
       "iteration. Current iteration: 1, current guess: 0.\n"},
  };
  // Used by the Newton cases only. It can be evaluated and is well away from zero at the guesses
  // reached, so no fallback hides the failure under test.
  const Expression derivative = Parse("exp(x)");
  for (const Case& c : cases) {
    // The solver writes into its record, so each case works on a copy.
    RootFinder finder = c.finder;
    const Expression f = Parse(c.f);
    const bool ok =
        c.newton ? Solve(f, derivative, &finder) : SolveUsingMidpoint(f, nullptr, &finder);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_TRUE(EndsWith(finder.error_msg_, c.message_end)) << c.name << ": " << finder.error_msg_;
    EXPECT_TRUE(finder.summary_.empty()) << c.name;
  }
  const Expression f = Parse("x");
  // Without a record there is nowhere to put a reason, so the return value is all there is to
  // check.
  EXPECT_FALSE(SolveUsingMidpoint(f, nullptr, nullptr));
  EXPECT_FALSE(Solve(f, f, nullptr));
}

// Exact comparison matters for the markers, because the solvers test for DBL_MIN and DBL_MAX
// exactly.
TEST(RootFinderTest, DefaultSettings) {
  const RootFinder finder;
  EXPECT_EQ(finder.value_at_prev_guess_, DBL_MIN);
  EXPECT_EQ(finder.neg_guess_, DBL_MIN);
  EXPECT_EQ(finder.pos_guess_, DBL_MAX);
  EXPECT_EQ(finder.prev_guess_, DBL_MIN);
  EXPECT_EQ(finder.initial_guess_, 0.0);
  EXPECT_EQ(finder.guess_, 0.0);
  EXPECT_TRUE(finder.use_value_threshold_);
  EXPECT_FALSE(finder.use_abs_step_threshold_);
  EXPECT_TRUE(finder.use_rel_step_threshold_);
  EXPECT_TRUE(finder.require_bracket_);
  // Written as a number, not as EPSILON, so a change to that constant shows up here.
  EXPECT_EQ(finder.value_threshold_, 1e-6);
  EXPECT_EQ(finder.rel_step_threshold_, 1e-6);
  EXPECT_EQ(finder.abs_step_threshold_, 1e-6);
  EXPECT_EQ(finder.iteration_, 0);
  EXPECT_EQ(finder.max_iterations_, 100);
}

}  // namespace
}  // namespace math_utils
