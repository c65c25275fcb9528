#pragma once

#include <map>
#include <string>
#include <vector>

#include "MathUtils/data_structures.h"

namespace regression {

// Evaluates a formula in the one variable "x" (the transformation G or its derivative G') many
// times, with the same results as math_utils::EvaluateExpression, without its per-call map of
// variable values.
//
// A formula made of constants, x, log, exp, sqrt, +, -, *, / and ^ is compiled once into a postfix
// program that applies the same operations, in the same order, to the same constants as the
// expression evaluator, so every value is the same double. Any other formula, and any value where
// an operation would fail (the log of a value <= 0, a bad power), is handed to the expression
// evaluator itself, which also supplies the error text.
class TransformationEvaluator {
 public:
  TransformationEvaluator() = default;
  // Keeps a copy of the formula.
  explicit TransformationEvaluator(const math_utils::Expression& formula);
  TransformationEvaluator(const TransformationEvaluator& other);
  TransformationEvaluator& operator=(const TransformationEvaluator& other);

  // The formula's value at x. On failure appends the expression evaluator's message to
  // *error_msg (may be null) and returns false.
  bool Evaluate(const double x, double* value, std::string* error_msg) const;

  // True when the formula was compiled (else every value goes through the expression evaluator).
  bool IsCompiled() const { return compiled_; }

 private:
  enum class Code { kConstant, kVariable, kLog, kExp, kSqrt, kAdd, kSub, kMult, kDiv, kPow };
  struct Instruction {
    Code code;
    double constant;
  };
  // The deepest value stack a compiled program may use.
  static constexpr int kMaxStack = 32;

  void Compile();
  bool EvaluateSlowly(const double x, double* value, std::string* error_msg) const;

  math_utils::Expression formula_;
  std::vector<Instruction> program_;
  bool compiled_ = false;
  // Variable values for the expression evaluator; only the value of "x" changes.
  mutable std::map<std::string, double> slow_values_;
};

}  // namespace regression
