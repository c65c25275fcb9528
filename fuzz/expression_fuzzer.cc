// Formula parser, printer, copier and evaluator. The first byte picks the parser's form ("0": the
// one variable "x" with names enforced; "1": a few names enforced; "2": no names, as the model
// language parses); the rest is the formula. Every parsed tree, also a partly built one, is
// printed, copied and, unless it holds a gamma-family node, evaluated.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MathUtils/data_structures.h"
#include "MathUtils/eq_solver.h"
#include "Regression/data_row_values.h"
#include "fuzz/fuzz_support.h"

namespace {

using math_utils::Expression;

void ExerciseSplitters(const std::string& text) {
  math_utils::ExpressionTermList terms;
  math_utils::GetAdditiveTerms(text, "", &terms);
  math_utils::GetMultiplicativeTerms(text, "", &terms);
  math_utils::GetExponentTerms(text, "", &terms);
  math_utils::GetArgumentTerms(text, "", &terms);
  std::string left;
  std::string right;
  math_utils::ComparisonOperation comparison = math_utils::COMPARISON_OP_NONE;
  math_utils::GetComparisonTerms(text, &left, &right, &comparison);
  math_utils::BooleanOperation boolean = math_utils::BOOL_OP_UNKNOWN;
  math_utils::GetBooleanTerms(text, &left, &right, &boolean);
  std::string first;
  std::string second;
  math_utils::GetCommaTerms(text, &first, &second);
  math_utils::StripExtraneousParentheses(text);
  std::string stripped;
  math_utils::StripEnclosingGroupingSymbols(text, &stripped);
  int position = 0;
  math_utils::GetClosingParentheses(text, &position);
  math_utils::GetClosingSymbol(text, {'[', ']'}, &position);
  math_utils::GetClosingSymbol(text, {'|', '|'}, &position);
  int32_t count = 0;
  math_utils::CountOpenCloseParentheses(true, text, &count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text = fuzz_support::AsText(data + 1, size - 1);
  Expression tree;
  switch (fuzz_support::Selector(data[0], 3)) {
    case 0:
      math_utils::ParseExpression(text, &tree);
      break;
    case 1:
      math_utils::ParseExpression(true, text, true, {"X_1", "X_2", "t", "x", "y"}, &tree);
      break;
    default:
      math_utils::ParseExpression(text, false, &tree);
      break;
  }
  ExerciseSplitters(text);

  const std::string printed = math_utils::GetExpressionString(tree);
  const Expression copy = math_utils::CopyExpression(tree);
  if (math_utils::GetExpressionString(copy) != printed) std::abort();

  if (!regression::ContainsGammaFunction(tree)) {
    const std::map<std::string, double> points[] = {
        {{"x", 2.0}, {"y", -1.5}, {"t", 0.0}, {"X_1", 1.0}, {"X_2", 1e300}},
        {{"x", -0.5}, {"y", 0.0}, {"t", 3.0}, {"X_1", -7.0}, {"X_2", 1e-300}},
    };
    for (const std::map<std::string, double>& values : points) {
      double value = 0.0;
      std::set<std::string> used;
      std::string error;
      math_utils::EvaluateExpression(tree, values, &value, &used, &error);
    }
  }
  return 0;
}
