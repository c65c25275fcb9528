/*
 * Compares TransformationEvaluator with math_utils::EvaluateExpression, which serves as the
 * reference. The built-in transformations must take a closed form and match it bit for bit. The
 * other tests cover the fallback to the evaluator with its error text, and which formulas count as
 * the identity or as the constant one.
 */
#include "Regression/transformation_evaluator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "MathUtils/eq_solver.h"
#include "Regression/mple_for_interval_censored_data.h"

namespace regression {
namespace {

using math_utils::Expression;

// Bitwise equality: the compiled program must give the expression evaluator's very doubles.
bool SameBits(const double a, const double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// The built-in transformations take their closed forms, which must give the very doubles of the
// expression evaluator.
TEST(TransformationEvaluatorTest, TransformationsGiveTheEvaluatorsDoubles) {
  const double inf = std::numeric_limits<double>::infinity();
  // Zero selects the formulas x and 1, the rest the log and reciprocal forms. Values such as 1.0 /
  // 3.0 are not exact in binary, so a changed order of operations can show up as different
  // rounding.
  const double rs[] = {0.0, 1e-07, 0.001, 0.123456789, 1.0 / 3.0, 0.5, 1.0, 2.0, 7.25, 1234.5};
  // Runs from zero through tiny and huge values to infinity. All points must evaluate
  // successfully; failures have their own test.
  const double xs[] = {0.0,   1e-300, 1e-12,      1e-6, 0.3,   1.0, 2.0 / 3.0,
                       17.25, 1e4,    123456.789, 1e15, 1e300, inf};
  for (const double r : rs) {
    Expression g;
    Expression g_prime;
    ASSERT_TRUE(MpleForIntervalCensoredData::ConstructTransformation(r, &g, &g_prime)) << r;
    const TransformationEvaluator fast_g(g);
    const TransformationEvaluator fast_g_prime(g_prime);
    EXPECT_TRUE(fast_g.IsClosedForm()) << r;
    EXPECT_TRUE(fast_g_prime.IsClosedForm()) << r;
    for (const double x : xs) {
      const std::map<std::string, double> values = {{"x", x}};
      for (const auto& pair :
           {std::make_pair(&g, &fast_g), std::make_pair(&g_prime, &fast_g_prime)}) {
        double expected = 0.0;
        double actual = 0.0;
        ASSERT_TRUE(
            math_utils::EvaluateExpression(*pair.first, values, &expected, nullptr, nullptr));
        ASSERT_TRUE(pair.second->Evaluate(x, &actual, nullptr));
        // Unlike ==, comparing bits tells 0.0 from -0.0.
        EXPECT_TRUE(SameBits(actual, expected))
            << "r = " << r << ", x = " << x << ": " << actual << " vs " << expected;
      }
    }
  }
}

TEST(TransformationEvaluatorTest, OtherFormulasAndFailuresGoThroughTheEvaluator) {
  Expression with_other_name;
  // Compile gives up at the leaf y, so evaluation goes to the expression evaluator, whose map
  // holds only x.
  ASSERT_TRUE(math_utils::ParseExpression(true, "log(1+y)", true, {"y"}, &with_other_name));
  const TransformationEvaluator other(with_other_name);
  EXPECT_FALSE(other.IsCompiled());
  double value = 0.0;
  std::string error;
  EXPECT_FALSE(other.Evaluate(1.0, &value, &error));
  EXPECT_NE(error.find("Could not find var name 'y'"), std::string::npos) << error;

  Expression log_x;
  ASSERT_TRUE(math_utils::ParseExpression("log(x)", &log_x));
  const TransformationEvaluator fast_log(log_x);
  EXPECT_TRUE(fast_log.IsCompiled());
  EXPECT_FALSE(fast_log.IsClosedForm());
  // Messages are appended, so the text of the previous failure must be removed first.
  error.clear();
  // log(x) compiles to two instructions that match no closed form. RunProgram declines -1 and
  // EvaluateSlowly supplies the message.
  EXPECT_FALSE(fast_log.Evaluate(-1.0, &value, &error));
  EXPECT_NE(error.find("Unable to take log of negative value"), std::string::npos) << error;
  ASSERT_TRUE(fast_log.Evaluate(std::exp(2.0), &value, nullptr));
  EXPECT_DOUBLE_EQ(value, 2.0);

  // The closed form of G refuses what the evaluator refuses, in its words.
  Expression g;
  Expression g_prime;
  ASSERT_TRUE(MpleForIntervalCensoredData::ConstructTransformation(0.5, &g, &g_prime));
  const TransformationEvaluator fast_g(g);
  ASSERT_TRUE(fast_g.IsClosedForm());
  error.clear();
  // At -2 the log's argument is not above zero, so the closed form itself hands over to
  // EvaluateSlowly.
  EXPECT_FALSE(fast_g.Evaluate(-2.0, &value, &error));
  EXPECT_NE(error.find("Unable to take log of negative value"), std::string::npos) << error;

  // A copy evaluates on its own.
  const TransformationEvaluator copy = fast_log;
  // The source's last fallback ran at -1; the copy must not be affected by it. log(1) is exactly
  // 0, so plain equality is enough.
  ASSERT_TRUE(copy.Evaluate(1.0, &value, nullptr));
  EXPECT_EQ(value, 0.0);
}

// Only formulas whose every value is x, or 1, may let the E-step skip evaluating them.
TEST(TransformationEvaluatorTest, IdentityAndConstantFormulasAreRecognised) {
  struct Case {
    const char* formula;
    bool identity;
    bool constant_one;
  };
  // "2-1" counts as one because its constants are folded. "x*1" and "x+0" keep their operations
  // and so are not the identity, although they equal x for ordinary values. "0.5" is a constant,
  // but not one.
  const Case cases[] = {
      {"x", true, false},         {"1", false, true},    {"2-1", false, true},
      {"0.5", false, false},      {"x*1", false, false}, {"x+0", false, false},
      {"log(1+x)", false, false},
  };
  for (const Case& c : cases) {
    math_utils::Expression formula;
    ASSERT_TRUE(math_utils::ParseExpression(c.formula, &formula)) << c.formula;
    const TransformationEvaluator evaluator(formula);
    EXPECT_EQ(evaluator.IsIdentity(), c.identity) << c.formula;
    EXPECT_EQ(evaluator.IsConstant(1.0), c.constant_one) << c.formula;
  }
}

}  // namespace
}  // namespace regression
