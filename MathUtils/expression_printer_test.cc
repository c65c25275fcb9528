/*
 * Checks that formulas become text correctly, and that the text can be read back as an equivalent
 * formula. One test parses strings with ParseExpression and compares the output of
 * GetExpressionString with fixed texts. Another builds broken trees by hand, because what it needs
 * are nodes with missing or surplus operands. The operator texts are tested on their own through
 * both forms of GetOpString, together with what they write to standard output. The last test goes
 * parse, print, parse, and then evaluates both trees at the same points.
 */
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "MathUtils/data_structures.h"
#include "MathUtils/eq_solver.h"
#include "gtest/gtest.h"

namespace math_utils {
namespace {

// Sets only the name and leaves the operation at its default; such a node prints as the bare name.
// The caller owns the node, normally by moving it into a parent's subterm.
std::unique_ptr<Expression> Leaf(const std::string& name) {
  std::unique_ptr<Expression> e(new Expression());
  e->var_name_ = name;
  return e;
}

TEST(ExpressionPrinterTest, PrintsParsedFormulas) {
  struct Case {
    const char* text;
    const char* printed;
  };
  // A leading minus becomes a product with -1, and scientific notation becomes a product with a
  // power of ten, so 1e-07 prints as 1 times 10 to the (-1 * 7). Constants print with six
  // significant digits: 1234567 comes out as 1.23457e+06.
  const Case cases[] = {
      {"log(1+0.5x)/0.5", "(log((1 + (0.5 * x))) / 0.5)"},
      {"-3", "(-1 * 3)"},
      {"x^2", "(x)^(2)"},
      {"x>=2", "(x)>=(2)"},
      {"x>2", "(x)>(2)"},
      {"x<=2", "(x)<=(2)"},
      {"x<2", "(x)<(2)"},
      {"x==2", "(x)==(2)"},
      {"x!=2", "(x)!=(2)"},
      {"x~=2", "(x)~=(2)"},
      {"3!", "(3)!"},
      {"sqrt(x)", "sqrt(x)"},
      {"abs(x-1)", "|(x - 1)|"},
      {"exp(x)+log(x)", "(exp(x) + log(x))"},
      {"sin(x)-cos(x)*tan(x)", "(sin(x) - (cos(x) * tan(x)))"},
      {"I(x>1)", "I((x)>(1))"},
      {"Gamma(x)/Phi(x)", "(Gamma(x) / Phi(x))"},
      {"IncGamma(2,x)", "IncGamma(2, x)"},
      {"RegIncGamma(2,x)", "RegIncGamma(2, x)"},
      {"x/1e-07", "(x / (1 * (10)^((-1 * 7))))"},
      {"1234567x", "(1.23457e+06 * x)"},
  };
  for (const Case& c : cases) {
    Expression e;
    // A failed parse ends the test here, since the tree would not be worth printing; a wrong text
    // only marks its case and the loop goes on.
    ASSERT_TRUE(ParseExpression(c.text, &e)) << c.text;
    EXPECT_EQ(GetExpressionString(e), c.printed) << c.text;
  }
}

TEST(ExpressionPrinterTest, MalformedNodesPrintAsErrorTexts) {
  Expression empty;
  EXPECT_EQ(GetExpressionString(empty), "");

  Expression sum;
  sum.op_ = MATH_OP_ADD;
  sum.subterm_one_ = Leaf("x");
  // The error text of an inner node is placed inside the outer formula, so the sum still prints
  // its own brackets, the x and the plus sign.
  sum.subterm_two_.reset(new Expression());
  sum.subterm_two_->op_ = MATH_OP_LOG;
  EXPECT_EQ(GetExpressionString(sum), "(x + Unable to perform evaluation: subterm_one_ is null)");

  // A surplus operand is an error too: the whole text is replaced, and neither x nor y appears.
  Expression log_with_two;
  log_with_two.op_ = MATH_OP_LOG;
  log_with_two.subterm_one_ = Leaf("x");
  log_with_two.subterm_two_ = Leaf("y");
  EXPECT_EQ(GetExpressionString(log_with_two),
            "Unable to perform evaluation: subterm_two_ is non-null");

  Expression half_product;
  half_product.op_ = MATH_OP_MULT;
  half_product.subterm_one_ = Leaf("x");
  EXPECT_EQ(GetExpressionString(half_product),
            "Unable to perform add/mult/pow: one of the subterms is null.");

  Expression unknown;
  // The cast yields an operation the printer has no text for; the message carries its plain
  // number.
  unknown.op_ = static_cast<MathOperation>(30);
  EXPECT_EQ(GetExpressionString(unknown), "ERROR: Unsupported operation: 30");
}

TEST(ExpressionPrinterTest, OperatorTexts) {
  struct Case {
    MathOperation op;
    const char* text;
  };
  const Case two_argument[] = {
      {MATH_OP_ADD, " + "},
      {MATH_OP_SUB, " - "},
      {MATH_OP_MULT, " * "},
      {MATH_OP_DIV, " / "},
      {MATH_OP_POW, "^"},
      {MATH_OP_EQ, " == "},
      {MATH_OP_NEQ, " != "},
      {MATH_OP_FLOAT_EQ, " ~= "},
      {MATH_OP_GT, " > "},
      {MATH_OP_GTE, " >= "},
      {MATH_OP_LT, " < "},
      {MATH_OP_LTE, " <= "},
      {MATH_OP_INC_GAMMA, "IncGamma"},
      {MATH_OP_REG_INC_GAMMA, "RegIncGamma"},
  };
  ::testing::internal::CaptureStdout();
  // Output is captured around the loop to show that known operators print nothing. Reading the
  // captured text also ends the capture, so each later check has to start a new one.
  for (const Case& c : two_argument) EXPECT_EQ(GetOpString(c.op), c.text) << c.op;
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  ::testing::internal::CaptureStdout();
  // A one-argument operation has no infix text, so this form returns an empty string and reports
  // the operation's number on standard output.
  EXPECT_EQ(GetOpString(MATH_OP_LOG), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Unknown operation, or unexpected self-operation: 4\n");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(GetOpString(MATH_OP_IDENTITY), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Unknown operation, or unexpected self-operation: 0\n");

  // The argument text is inserted unchanged. The indicator reads I_(x>1) here, while a printed
  // formula has I((x)>(1)), so the two texts must not be assumed equal.
  const Case one_argument[] = {
      {MATH_OP_ABS, "|x>1|"},        {MATH_OP_EXP, "exp(x>1)"},   {MATH_OP_FACTORIAL, "(x>1)!"},
      {MATH_OP_LOG, "log(x>1)"},     {MATH_OP_SQRT, "sqrt(x>1)"}, {MATH_OP_SIN, "sin(x>1)"},
      {MATH_OP_COS, "cos(x>1)"},     {MATH_OP_TAN, "tan(x>1)"},   {MATH_OP_INDICATOR, "I_(x>1)"},
      {MATH_OP_GAMMA, "Gamma(x>1)"}, {MATH_OP_PHI, "Phi(x>1)"},   {MATH_OP_ADD, ""},
      {MATH_OP_IDENTITY, ""},
  };
  for (const Case& c : one_argument) EXPECT_EQ(GetOpString(c.op, "x>1"), c.text) << c.op;
}

// Printing and parsing again gives back the same formula: the same printed text and the same
// values. (The absolute value, printed with bars, is not read back.)
TEST(ExpressionPrinterTest, ParseAndPrintRoundTrip) {
  // A negative constant prints as "-1" and comes back as a product with -1: same value, a
  // different text.
  struct Case {
    // When false, only the values are compared.
    const char* formula;
    bool same_text;
  };
  const Case cases[] = {
      {"log(1+0.5*x)/0.5", true},
      {"log(1+0.5x)/0.5", true},
      {"1/(1+0.5x)", true},
      {"log(1+1e-07x)/1e-07", false},
      {"1e-07", false},
      {"2.5e+12*x", true},
      {"3x - 2x/4 + x^2", true},
      {"x-1-2+3", true},
      {"x/2/4*8", true},
      {"I(x>=2)*3 + I(x<2)", true},
      {"(x>1)+(x<=1)*2", true},
      {"(x==2) + (x!=2)", true},
      {"x~=2", true},
      {"(x+1)!", true},
      {"pow(x,2) + sqrt(x)", true},
      {"exp(-x) * sin(x) + cos(x) / tan(x)", false},
      {"IncGamma(2, x) + RegIncGamma(0.5, x)", true},
      {"Phi(x) - Gamma(x+1)", true},
      {"-x^2", false},
  };
  // The points lie below, at and above 2, so comparisons with 2 are seen both true and false;
  // whole numbers also suit the factorial case.
  const double points[] = {1.0, 2.0, 3.0};
  for (const Case& c : cases) {
    const char* formula = c.formula;
    Expression first;
    ASSERT_TRUE(ParseExpression(formula, &first)) << formula;
    const std::string printed = GetExpressionString(first);
    Expression second;
    ASSERT_TRUE(ParseExpression(printed, &second)) << formula << " printed as " << printed;
    if (c.same_text) {
      EXPECT_EQ(GetExpressionString(second), printed) << formula;
    }
    for (const double x : points) {
      const std::map<std::string, double> values = {{"x", x}};
      double v1 = 0.0;
      double v2 = 0.0;
      std::string error;
      ASSERT_TRUE(EvaluateExpression(first, values, &v1, nullptr, &error)) << formula << error;
      ASSERT_TRUE(EvaluateExpression(second, values, &v2, nullptr, &error)) << formula << error;
      // Equality is exact, with no tolerance. A constant that loses digits in print, such as
      // 1234567, would fail here, so new cases need constants of at most six significant digits.
      EXPECT_EQ(v1, v2) << formula << " at " << x;
    }
  }
}

}  // namespace
}  // namespace math_utils
