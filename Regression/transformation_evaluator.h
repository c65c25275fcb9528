#pragma once

#include <cmath>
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
//
// The formulas of the built-in transformations (x and 1 for r = 0; log(a + b x) / c and
// a / (b + c x) for r > 0) are recognised in the compiled program and evaluated in closed form:
// the same operations on the same constants, without the interpreter's dispatch.
class TransformationEvaluator {
 public:
  TransformationEvaluator() = default;
  // Keeps a copy of the formula.
  explicit TransformationEvaluator(const math_utils::Expression& formula);
  TransformationEvaluator(const TransformationEvaluator& other);
  TransformationEvaluator& operator=(const TransformationEvaluator& other);

  // The formula's value at x. On failure appends the expression evaluator's message to
  // *error_msg (may be null) and returns false.
  inline bool Evaluate(const double x, double* value, std::string* error_msg) const;

  // True when the formula was compiled (else every value goes through the expression evaluator).
  bool IsCompiled() const { return compiled_; }
  // True when the compiled formula is one of the closed forms.
  bool IsClosedForm() const { return shape_ != Shape::kProgram && shape_ != Shape::kEvaluator; }
  // True when every value is x itself: the formula is "x".
  bool IsIdentity() const { return shape_ == Shape::kIdentity; }
  // True when every value is `value`: the formula is constants alone that come to it.
  bool IsConstant(const double value) const { return shape_ == Shape::kConstant && a_ == value; }

 private:
  // How Evaluate computes: a closed form with the constants a_, b_, c_, the postfix program, or
  // the expression evaluator.
  enum class Shape {
    kIdentity,
    kConstant,
    kLogOfLinear,
    kReciprocalOfLinear,
    kProgram,
    kEvaluator
  };
  enum class Code { kConstant, kVariable, kLog, kExp, kSqrt, kAdd, kSub, kMult, kDiv, kPow };
  struct Instruction {
    Code code;
    double constant;
  };
  // The deepest value stack a compiled program may use.
  static constexpr int kMaxStack = 32;

  void Compile();
  // Replaces every operation on constants alone by its value.
  void FoldConstants();
  // Recognises the closed forms in program_.
  void FindShape();
  // Runs size instructions at x; false where the expression evaluator may refuse a value.
  static bool RunProgram(const Instruction* program, const size_t size, const double x,
                         double* value);
  bool EvaluateProgram(const double x, double* value, std::string* error_msg) const;
  bool EvaluateSlowly(const double x, double* value, std::string* error_msg) const;

  math_utils::Expression formula_;
  std::vector<Instruction> program_;
  bool compiled_ = false;
  Shape shape_ = Shape::kEvaluator;
  double a_ = 0.0;
  double b_ = 0.0;
  double c_ = 0.0;
  // Variable values for the expression evaluator; only the value of "x" changes.
  mutable std::map<std::string, double> slow_values_;
};

bool TransformationEvaluator::Evaluate(const double x, double* value,
                                       std::string* error_msg) const {
  switch (shape_) {
    case Shape::kIdentity:
      *value = x;
      return true;
    case Shape::kConstant:
      *value = a_;
      return true;
    case Shape::kLogOfLinear: {
      const double argument = a_ + b_ * x;
      // The evaluator refuses these; let it say why.
      if (!(argument > 0.0)) return EvaluateSlowly(x, value, error_msg);
      *value = std::log(argument) / c_;
      return true;
    }
    case Shape::kReciprocalOfLinear:
      *value = a_ / (b_ + c_ * x);
      return true;
    case Shape::kProgram:
      return EvaluateProgram(x, value, error_msg);
    case Shape::kEvaluator:
      break;
  }
  return EvaluateSlowly(x, value, error_msg);
}

}  // namespace regression
