/*
 * The term routines are checked for what they return and for the exact text they print, mostly
 * through tables of cases. Printed runs a call with standard output captured, while the lambda
 * given to it stores the return value in an outer variable, so a single call yields both. An empty
 * expected text therefore also pins that a valid call stays silent. Term builds the inputs.
 */
#include "MathUtils/variable_term.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "MathUtils/data_structures.h"

namespace math_utils {
namespace {

// Captures cannot be nested, because googletest allows one stdout capture at a time, so f must not
// call Printed itself. Whatever f computes has to leave through variables it holds by reference,
// as only the text is returned.
std::string Printed(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// The exponent is set for every operation, though only MATH_OP_POW uses it; the other rows pass
// 0.0.
VariableTerm Term(const std::string& name, const MathOperation op, const double exponent) {
  VariableTerm term;
  term.term_ = name;
  term.op_ = op;
  term.exponent_ = exponent;
  return term;
}

TEST(VariableTermTest, TermTexts) {
  struct Case {
    VariableTerm term;
    std::string text;
    std::string printed;
  };
  // The exponent 1234567 is expected as 1.23457e+06, so a printed power can be rounded to six
  // significant digits and need not read back as the same number. The numbers 12 and 1 in the
  // messages are the enumerators' values, so renumbering MathOperation breaks these rows.
  const Case cases[] = {
      {Term("age", MATH_OP_IDENTITY, 0.0), "age", ""},
      {Term("age", MATH_OP_EXP, 0.0), "exp(age)", ""},
      {Term("age", MATH_OP_LOG, 0.0), "Log(age)", ""},
      {Term("age", MATH_OP_SQRT, 0.0), "sqrt(age)", ""},
      {Term("age", MATH_OP_POW, 2.0), "age^2", ""},
      {Term("age", MATH_OP_POW, 0.5), "age^0.5", ""},
      {Term("age", MATH_OP_POW, -1.25), "age^-1.25", ""},
      {Term("age", MATH_OP_POW, 1234567.0), "age^1.23457e+06", ""},
      {Term("age", MATH_OP_ADD, 0.0), "", "Unknown operation or unexpected group operation: 12\n"},
      {Term("age", MATH_OP_ABS, 0.0), "", "Unknown operation or unexpected group operation: 1\n"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(Printed([&] { text = GetTermString(c.term); }), c.printed) << c.text;
    EXPECT_EQ(text, c.text);
  }
}

TEST(VariableTermTest, SelfOperations) {
  struct Case {
    const char* name;
    VariableTerm term;
    double x;
    double result;
    std::string printed;
  };
  const Case cases[] = {
      {"identity", Term("x", MATH_OP_IDENTITY, 0.0), -2.5, -2.5, ""},
      {"exp", Term("x", MATH_OP_EXP, 0.0), 1.0, std::exp(1.0), ""},
      {"log e^2", Term("x", MATH_OP_LOG, 0.0), std::exp(2.0), 2.0, ""},
      {"log 0", Term("x", MATH_OP_LOG, 0.0), 0.0, 0.0,
       "Unable to compute log of a non-positive value: 0. Using log(0) = 0.0.\n"},
      {"log -1.5", Term("x", MATH_OP_LOG, 0.0), -1.5, 0.0,
       "Unable to compute log of a non-positive value: -1.5. Using log(-1.5) = 0.0.\n"},
      {"sqrt 2.25", Term("x", MATH_OP_SQRT, 0.0), 2.25, 1.5, ""},
      {"sqrt 0", Term("x", MATH_OP_SQRT, 0.0), 0.0, 0.0, ""},
      {"sqrt -4", Term("x", MATH_OP_SQRT, 0.0), -4.0, 0.0,
       "Unable to compute sqrt of a negative value: -4. Using 0.0 instead.\n"},
      {"pow 3^2", Term("x", MATH_OP_POW, 2.0), 3.0, 9.0, ""},
      {"pow 8^(1/3)", Term("x", MATH_OP_POW, 1.0 / 3.0), 8.0, 2.0, ""},
      {"pow -8^2", Term("x", MATH_OP_POW, 2.0), -8.0, 64.0, ""},
      {"unknown", Term("x", MATH_OP_DIV, 0.0), 3.0, 0.0,
       "Unknown operation or unexpected group operation: 15\n"},
  };
  for (const Case& c : cases) {
    // No row expects -99, so a result that was never assigned cannot pass.
    double result = -99.0;
    EXPECT_EQ(Printed([&] { result = ComputeSelfOperation(c.term, c.x); }), c.printed) << c.name;
    // The tolerance scales with the expected value: 2.0 allows an error of 2e-15, a few units in
    // the last place. Where 0.0 is expected it shrinks to zero, so the fallback results must match
    // exactly.
    EXPECT_NEAR(result, c.result, 1e-15 * std::fabs(c.result)) << c.name;
  }
}

TEST(VariableTermTest, PowerErrorsReportedByTheRuntime) {
  // Overflow is a range error, a negative base with a fractional exponent a domain error. The
  // runtime's own words follow the colon, so only the text around them is pinned.
  struct Case {
    double x;
    double exponent;
    std::string prefix;
  };
  // Zero to a negative power is a pole error, which is reported as a range error too. All three
  // rows need a runtime that reports math errors through errno.
  const Case cases[] = {
      {10.0, 400.0, "Attempting to compute pow(10, 400) resulted in error: "},
      {-8.0, 0.5, "Attempting to compute pow(-8, 0.5) resulted in error: "},
      {0.0, -1.0, "Attempting to compute pow(0, -1) resulted in error: "},
  };
  for (const Case& c : cases) {
    double result = -99.0;
    const std::string printed =
        Printed([&] { result = ComputeSelfOperation(Term("x", MATH_OP_POW, c.exponent), c.x); });
    EXPECT_EQ(result, 0.0) << c.prefix;
    // A reverse search limited to position 0 can match only at the very start, so this is a
    // "begins with" test.
    EXPECT_EQ(printed.rfind(c.prefix, 0), 0u) << printed;
    const std::string suffix = ". Using 0.0 instead.\n";
    // Strictly greater means that some error text stands between prefix and suffix. ASSERT ends
    // the test here on shorter output, where the subtraction below could wrap around and make
    // substr throw.
    ASSERT_GT(printed.size(), c.prefix.size() + suffix.size()) << printed;
    EXPECT_EQ(printed.substr(printed.size() - suffix.size()), suffix) << printed;
  }
  // Non-finite results that the runtime does not flag come back unchanged.
  const double inf = std::numeric_limits<double>::infinity();
  double result = 0.0;
  EXPECT_EQ(Printed([&] { result = ComputeSelfOperation(Term("x", MATH_OP_POW, 2.0), inf); }), "");
  EXPECT_EQ(result, inf);
  EXPECT_EQ(Printed([&] {
              result = ComputeSelfOperation(Term("x", MATH_OP_POW, 2.0),
                                            std::numeric_limits<double>::quiet_NaN());
            }),
            "");
  EXPECT_TRUE(std::isnan(result));
  // A NaN passes the log test and gives the runtime's result.
  EXPECT_EQ(Printed([&] {
              result = ComputeSelfOperation(Term("x", MATH_OP_LOG, 0.0),
                                            std::numeric_limits<double>::quiet_NaN());
            }),
            "");
  EXPECT_TRUE(std::isnan(result));
}

TEST(VariableTermTest, GroupOperations) {
  double result = 7.0;
  EXPECT_TRUE(ComputeGroupOperation(MATH_OP_ADD, 2.5, 4.0, &result));
  EXPECT_EQ(result, 6.5);
  EXPECT_TRUE(ComputeGroupOperation(MATH_OP_MULT, 2.5, 4.0, &result));
  EXPECT_EQ(result, 10.0);
  // Resetting to 7.0, which is neither the sum 6.5, the product 10 nor the difference -1.5, shows
  // that a rejected operation writes nothing. In the same way ok starts as true, so the false must
  // come from the call.
  result = 7.0;
  bool ok = true;
  EXPECT_EQ(Printed([&] { ok = ComputeGroupOperation(MATH_OP_SUB, 2.5, 4.0, &result); }),
            "Unknown operation, or unexpected self-operation: 13\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(result, 7.0);
  EXPECT_FALSE(ComputeGroupOperation(MATH_OP_ADD, 1.0, 2.0, nullptr));
}

TEST(VariableTermTest, RewriteVariables) {
  struct Case {
    std::string name;
    std::string text;
    std::string rewritten;
  };
  // In "2xx" both rules apply in turn: the digit before the first x gives "2*xx", then the second
  // x directly follows a copy of the name and gives "2*x*x".
  const Case cases[] = {
      {"x", "3x+x", "3*x+x"},
      {"x", "x2x", "x2*x"},
      {"x", "xxx", "x*x*x"},
      {"x", "2xx", "2*x*x"},
      {"x", "12x", "12*x"},
      {"x", "y+z", "y+z"},
      {"x", "x", "x"},
      {"x", "", ""},
      {"x", "(x)*x", "(x)*x"},
      {"ab", "abab", "ab*ab"},
      {"ab", "2ab+ab", "2*ab+ab"},
      // The text before the second occurrence is shorter than the name: no copy there.
      {"ab", "bab", "bab"},
      {"aa", "aaa", "aaa"},
      {"aa", "aaaa", "aa*aa"},
      {"", "2x", "2x"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    RewriteVariables(c.name, &text);
    EXPECT_EQ(text, c.rewritten) << c.name << " in " << c.text;
  }
  // Nothing to compare here: the check is that the call returns without dereferencing the null
  // pointer.
  RewriteVariables("x", nullptr);
}

}  // namespace
}  // namespace math_utils
