/*
 * Checks EvaluateExpression on its results, its failure messages and its reuse of stacks between
 * calls. Formula texts go through ParseExpression first, so a wrong tree shape from the parser
 * also shows up here as a wrong value; the malformed trees are assembled node by node instead.
 * Each case then compares the return value with what was written to the value, the set of used
 * names or the error text. The evaluator's stack storage is thread-local and outlives a call, so
 * tests run on one thread share it, yet none depends on what another left there.
 */
#include "MathUtils/eq_solver.h"

#include <unistd.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "MathUtils/data_structures.h"
#include "gtest/gtest.h"

namespace math_utils {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kPi = 3.14159265358979323846;

// The node keeps its default operation, MATH_OP_IDENTITY, and is not marked constant, so the
// evaluator treats it as a leaf and looks its name up in the map.
std::unique_ptr<Expression> Variable(const std::string& name) {
  std::unique_ptr<Expression> e(new Expression());
  e->var_name_ = name;
  return e;
}

TEST(EvaluateExpressionTest, ValuesOfFormulas) {
  struct Case {
    const char* text;
    double x;
    double expected;
    double tolerance;  // relative; 0 asks for the exact double
  };
  const Case cases[] = {
      {"log(1+0.5x)/0.5", 2.0, 2.0 * std::log(2.0), 1e-15},  // G at r = 0.5
      {"1/(1+0.5x)", 2.0, 0.5, 0},                           // G' at r = 0.5
      {"log(1+1e-07x)/1e-07", 2.0, std::log1p(2e-7) / 1e-7, 1e-9},
      {"1/(1+1e-07x)", 2.0, 1.0 / (1.0 + 2e-7), 1e-15},
      {"x/0", 1.0, kInf, 0},
      {"(-2)^3", 0.0, -8.0, 0},
      {"0^2", 0.0, 0.0, 0},
      {"x^0.5", 9.0, 3.0, 0},
      {"3!", 0.0, 6.0, 0},
      {"0!", 0.0, 1.0, 0},
      {"x!", 20.0, 2432902008176640000.0, 0},
      {"x!", 170.0, 7.257415615307998967e306, 1e-13},
      {"x!", 171.0, kInf, 0},
      {"x!", 1e12, kInf, 0},  // beyond the integer range: still infinite, not undefined
      {"abs(x)", -3.0, 3.0, 0},
      {"exp(x)", 1.0, std::exp(1.0), 0},
      {"sin(x)", kPi / 6.0, 0.5, 1e-15},
      {"cos(x)", kPi / 3.0, 0.5, 1e-15},
      {"tan(x)", kPi / 4.0, 1.0, 1e-15},
      {"Phi(x)", 1.96, 0.9750021048517796, 1e-15},
      {"Gamma(x)", 5.0, 24.0, 1e-10},
      {"IncGamma(1,x)", 2.0, 1.0 - std::exp(-2.0), 1e-10},
      {"RegIncGamma(2,x)", 1.0, 1.0 - 2.0 / std::exp(1.0), 1e-10},
      {"I(x>1)", 2.0, 1.0, 0},
      {"I(x>1)", 0.0, 0.0, 0},
      {"I(x>1)*3+I(x<=1)", 1.0, 1.0, 0},
      {"x>=2", 2.0, 1.0, 0},
      {"x>2", 2.0, 0.0, 0},
      {"x<2", 2.0, 0.0, 0},
      {"x<=2", 2.0, 1.0, 0},
      {"x==1", 1.0, 1.0, 0},
      {"x==1", 1.0000001, 0.0, 0},
      {"x!=3", 3.0, 0.0, 0},
      {"x!=3", 2.0, 1.0, 0},
      {"x~=1", 1.0000005, 1.0, 0},  // relative difference 5e-7
      {"x~=1", 1.00001, 0.0, 0},
      {"x~=0.005", 0.0050005, 1.0, 0},  // absolute test near zero
      {"x-1-2", 10.0, 7.0, 0},          // left to right despite the right-leaning tree
      {"x/2*4", 10.0, 20.0, 0},
      {"x/2/5", 10.0, 1.0, 0},
      {"x-1-2-3", 10.0, 4.0, 0},
      {"x-1+2-3+4", 10.0, 12.0, 0},
      {"x/2/5/4", 10.0, 0.25, 0},
      {"x/2*4/8*3", 10.0, 7.5, 0},
      {"-x^2", 3.0, 9.0, 0},  // the minus binds tighter than the power
  };
  for (const Case& c : cases) {
    Expression e;
    ASSERT_TRUE(ParseExpression(c.text, &e)) << c.text;
    double value = -12345.0;
    std::string error;
    ASSERT_TRUE(EvaluateExpression(e, {{"x", c.x}}, &value, nullptr, &error))
        << c.text << " at " << c.x << ": " << error;
    EXPECT_EQ(error, "") << c.text;
    // Infinite expectations need the exact branch: a tolerance of 0 times infinity is NaN, and no
    // difference compares as within NaN.
    if (c.tolerance == 0) {
      EXPECT_EQ(value, c.expected) << c.text << " at " << c.x;
    } else {
      // The bound scales with the expected value: for 170! it is 1e-13 times about 7.26e306,
      // whereas a fixed small bound would demand the exact double.
      EXPECT_NEAR(value, c.expected, c.tolerance * std::fabs(c.expected)) << c.text;
    }
  }

  // This case stands outside the table because NaN equals nothing, itself included, so neither
  // comparison in the loop could accept it. The empty map suffices, as the formula has no
  // variable.
  Expression root_of_minus_one;
  ASSERT_TRUE(ParseExpression("sqrt(-1)", &root_of_minus_one));
  double value = 0.0;
  EXPECT_TRUE(EvaluateExpression(root_of_minus_one, {}, &value, nullptr, nullptr));
  EXPECT_TRUE(std::isnan(value));
}

TEST(EvaluateExpressionTest, FailuresAndTheirMessages) {
  struct Case {
    const char* text;
    double x;
    const char* message;
  };
  // The power cases pin down two rules. A negative base needs a whole exponent, so (-8)^(1/3)
  // fails although -2 is a real cube root. A base is tested for zero with FloatEq, so 1e-7 to the
  // power -1 is refused like 0^(-1). In the last row the log argument is 1 + 0.5 * -4 = -1, so an
  // error deep in the tree fails the whole formula.
  const Case cases[] = {
      {"(-8)^(1/3)", 0.0,
       "Unable to raise a negative base (-8) to a non-integer exponent (0.333333)"},
      {"0^0", 0.0, "Unable to evaluate 0^0 or 0^negative\n"},
      {"0^(-1)", 0.0, "Unable to evaluate 0^0 or 0^negative\n"},
      {"x^(-1)", 1e-7, "Unable to evaluate 0^0 or 0^negative\n"},
      {"2.5!", 0.0, "Unable to do factorial of negative value or non-integer: 2.5"},
      {"(-1)!", 0.0, "Unable to do factorial of negative value or non-integer: -1"},
      {"log(0)", 0.0, "Unable to take log of negative value: 0"},
      {"log(x)", -2.0, "Unable to take log of negative value: -2"},
      {"1+log(1+0.5x)/0.5", -4.0, "Unable to take log of negative value: -1"},
  };
  for (const Case& c : cases) {
    Expression e;
    ASSERT_TRUE(ParseExpression(c.text, &e)) << c.text;
    double value = -12345.0;
    // Starting from existing text proves that the message is appended, not assigned.
    std::string error = "earlier|";
    EXPECT_FALSE(EvaluateExpression(e, {{"x", c.x}}, &value, nullptr, &error)) << c.text;
    EXPECT_EQ(error, std::string("earlier|") + c.message) << c.text;
    EXPECT_EQ(value, -12345.0) << c.text;  // not written on failure
    EXPECT_FALSE(EvaluateExpression(e, {{"x", c.x}}, &value, nullptr, nullptr)) << c.text;
  }
}

TEST(EvaluateExpressionTest, VariablesAndMissingNames) {
  Expression e;
  ASSERT_TRUE(ParseExpression("a-b-c+a/b*c", false, &e));
  double value = 0.0;
  // The name already in the set must survive, since the evaluator only inserts.
  std::set<std::string> used = {"earlier"};
  ASSERT_TRUE(EvaluateExpression(e, {{"a", 10.0}, {"b", 4.0}, {"c", 2.0}, {"d", 1.0}}, &value,
                                 &used, nullptr));
  // By hand: 10 - 4 - 2 = 4 and 10 / 4 * 2 = 5, giving 9. The name d is in the map but never
  // looked up, so it must not be reported as used.
  EXPECT_EQ(value, 10.0 - 4.0 - 2.0 + 10.0 / 4.0 * 2.0);
  EXPECT_EQ(used, (std::set<std::string>{"a", "b", "c", "earlier"}));

  Expression sum;
  ASSERT_TRUE(ParseExpression("x+y", false, &sum));
  used.clear();
  std::string error;
  EXPECT_FALSE(EvaluateExpression(sum, {{"x", 1.0}}, &value, &used, &error));
  EXPECT_EQ(error,
            "ERROR: Failed to evaluate expression 'y': Could not find var name 'y' in "
            "var_values.\n");
  // The left operand is evaluated first, so x is recorded before the lookup of y fails; a failed
  // call can leave names in the set.
  EXPECT_EQ(used, (std::set<std::string>{"x"}));

  // A default expression passes as a variable leaf, so it fails at the name lookup and not as a
  // malformed node.
  Expression empty;
  error.clear();
  EXPECT_FALSE(EvaluateExpression(empty, {{"x", 1.0}}, &value, nullptr, &error));
  EXPECT_EQ(error,
            "ERROR: Failed to evaluate expression '': Could not find var name '' in "
            "var_values.\n");
  EXPECT_TRUE(EvaluateExpression(empty, {{"", 4.0}}, &value, nullptr, &error));
  EXPECT_EQ(value, 4.0);

  EXPECT_FALSE(EvaluateExpression(sum, {{"x", 1.0}, {"y", 2.0}}, nullptr, nullptr, nullptr));
}

TEST(EvaluateExpressionTest, MalformedTrees) {
  std::string error;
  double value = 0.0;

  Expression log_with_two;
  log_with_two.op_ = MATH_OP_LOG;
  log_with_two.subterm_one_ = Variable("x");
  log_with_two.subterm_two_ = Variable("x");
  EXPECT_FALSE(EvaluateExpression(log_with_two, {{"x", 1.0}}, &value, nullptr, &error));
  EXPECT_EQ(error, "Unable to perform evaluation: subterm_two_ is non-null");

  // Messages accumulate, so the text must be cleared before each exact comparison.
  error.clear();
  Expression log_without_child;
  log_without_child.op_ = MATH_OP_LOG;
  // The missing child is detected before any lookup, so the empty map plays no part in this
  // failure.
  EXPECT_FALSE(EvaluateExpression(log_without_child, {}, &value, nullptr, &error));
  EXPECT_EQ(error, "Unable to perform evaluation: subterm_one_ is null");

  error.clear();
  Expression half_sum;
  half_sum.op_ = MATH_OP_ADD;
  half_sum.subterm_one_ = Variable("x");
  EXPECT_FALSE(EvaluateExpression(half_sum, {{"x", 1.0}}, &value, nullptr, &error));
  EXPECT_EQ(error, "Unable to perform add/mult/pow: one of the subterms is null.");

  error.clear();
  Expression unknown;
  // 30 lies above MATH_OP_REG_INC_GAMMA (25), the last operation the evaluator accepts, so it is
  // rejected before the child is visited.
  unknown.op_ = static_cast<MathOperation>(30);
  unknown.subterm_one_ = Variable("x");
  EXPECT_FALSE(EvaluateExpression(unknown, {{"x", 1.0}}, &value, nullptr, &error));
  EXPECT_EQ(error, "Unsupported operation: 30");
}

TEST(EvaluateExpressionTest, RepeatedCallsGiveTheSameValues) {
  // The engines evaluate G value by value with one map, reusing the evaluator's stacks.
  Expression g;
  ASSERT_TRUE(ParseExpression("log(1+0.5x)/0.5", &g));
  Expression deep;
  std::string text = "x";
  // Each round adds an addition and a multiplication on the left side, so 400 operations wait on
  // the work stack before x is reached. That is beyond its first allocation of 64 entries and
  // forces it to grow.
  for (int i = 0; i < 200; ++i) text = "(" + text + "+1)*1";
  ASSERT_TRUE(ParseExpression(text, &deep));
  std::map<std::string, double> values = {{"x", 0.0}};
  // References to map elements stay valid, so assigning x changes the input without rebuilding the
  // map.
  double& x = values["x"];
  for (int i = 0; i < 1000; ++i) {
    x = 0.01 * i;
    double value = 0.0;
    ASSERT_TRUE(EvaluateExpression(g, values, &value, nullptr, nullptr));
    EXPECT_NEAR(value, 2.0 * std::log1p(0.5 * x), 1e-15);
    ASSERT_TRUE(EvaluateExpression(deep, values, &value, nullptr, nullptr));
    // Multiplying by 1 changes nothing and the 200 additions remain; the tolerance leaves room for
    // their rounding.
    EXPECT_NEAR(value, x + 200.0, 1e-12);
  }
}

TEST(EvaluateExpressionDeathTest, GammaOutsideItsDomainEndsTheProcess) {
  Expression e;
  ASSERT_TRUE(ParseExpression("Gamma(x)", &e));
  double value = 0.0;
  // The statement runs in a child process, so the exit does not end the test program. Only stderr
  // is matched, hence stdout is redirected there first, and the anchors require the message to be
  // the entire output.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        EvaluateExpression(e, {{"x", -1.0}}, &value, nullptr, nullptr);
      },
      ::testing::ExitedWithCode(1),
      "^ERROR: unable to use approximation for Gamma Function on non-positive values \\(z = "
      "-1\\.0000\\. Aborting\\.\n$");
}

}  // namespace
}  // namespace math_utils
