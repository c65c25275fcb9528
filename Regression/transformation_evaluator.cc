#include "Regression/transformation_evaluator.h"

#include <cmath>
#include <utility>

#include "MathUtils/eq_solver.h"

namespace regression {

using math_utils::Expression;

TransformationEvaluator::TransformationEvaluator(const Expression& formula)
    : formula_(formula), slow_values_{{"x", 0.0}} {
  Compile();
}

TransformationEvaluator::TransformationEvaluator(const TransformationEvaluator& other)
    : formula_(other.formula_),
      program_(other.program_),
      compiled_(other.compiled_),
      slow_values_{{"x", 0.0}} {}

TransformationEvaluator& TransformationEvaluator::operator=(const TransformationEvaluator& other) {
  if (this == &other) return *this;
  formula_ = other.formula_;
  program_ = other.program_;
  compiled_ = other.compiled_;
  slow_values_ = {{"x", 0.0}};
  return *this;
}

void TransformationEvaluator::Compile() {
  program_.clear();
  compiled_ = false;
  // Post-order walk with an explicit stack: each node is visited before its operands are done
  // and once after; operands in the evaluator's order, first before second.
  struct Pending {
    const Expression* node;
    bool operands_done;
  };
  std::vector<Pending> pending = {{&formula_, false}};
  int depth = 0;
  while (!pending.empty()) {
    const Pending item = pending.back();
    pending.pop_back();
    const Expression& node = *item.node;
    if (node.op_ == math_utils::MATH_OP_IDENTITY) {
      if (node.subterm_one_ != nullptr || node.subterm_two_ != nullptr) return;
      if (node.is_constant_) {
        program_.push_back({Code::kConstant, node.value_});
      } else if (node.var_name_ == "x") {
        program_.push_back({Code::kVariable, 0.0});
      } else {
        return;
      }
      if (++depth > kMaxStack) return;
      continue;
    }
    Code code;
    bool two_operands = true;
    switch (node.op_) {
      case math_utils::MATH_OP_LOG:
        code = Code::kLog;
        two_operands = false;
        break;
      case math_utils::MATH_OP_EXP:
        code = Code::kExp;
        two_operands = false;
        break;
      case math_utils::MATH_OP_SQRT:
        code = Code::kSqrt;
        two_operands = false;
        break;
      case math_utils::MATH_OP_ADD:
        code = Code::kAdd;
        break;
      case math_utils::MATH_OP_SUB:
        code = Code::kSub;
        break;
      case math_utils::MATH_OP_MULT:
        code = Code::kMult;
        break;
      case math_utils::MATH_OP_DIV:
        code = Code::kDiv;
        break;
      case math_utils::MATH_OP_POW:
        code = Code::kPow;
        break;
      default:
        return;
    }
    if (node.subterm_one_ == nullptr || (two_operands != (node.subterm_two_ != nullptr))) return;
    if (item.operands_done) {
      program_.push_back({code, 0.0});
      if (two_operands) --depth;
      continue;
    }
    pending.push_back({&node, true});
    if (two_operands) pending.push_back({node.subterm_two_.get(), false});
    pending.push_back({node.subterm_one_.get(), false});
  }
  compiled_ = depth == 1;
  if (!compiled_) program_.clear();
}

bool TransformationEvaluator::EvaluateSlowly(const double x, double* value,
                                             std::string* error_msg) const {
  slow_values_["x"] = x;
  return math_utils::EvaluateExpression(formula_, slow_values_, value, nullptr, error_msg);
}

bool TransformationEvaluator::Evaluate(const double x, double* value,
                                       std::string* error_msg) const {
  if (!compiled_) return EvaluateSlowly(x, value, error_msg);
  double stack[kMaxStack];
  int top = -1;
  for (const Instruction& instruction : program_) {
    switch (instruction.code) {
      case Code::kConstant:
        stack[++top] = instruction.constant;
        break;
      case Code::kVariable:
        stack[++top] = x;
        break;
      case Code::kLog:
        // The evaluator refuses these; let it say why.
        if (!(stack[top] > 0.0)) return EvaluateSlowly(x, value, error_msg);
        stack[top] = std::log(stack[top]);
        break;
      case Code::kExp:
        stack[top] = std::exp(stack[top]);
        break;
      case Code::kSqrt:
        stack[top] = std::sqrt(stack[top]);
        break;
      case Code::kAdd:
        stack[top - 1] = stack[top - 1] + stack[top];
        --top;
        break;
      case Code::kSub:
        stack[top - 1] = stack[top - 1] - stack[top];
        --top;
        break;
      case Code::kMult:
        stack[top - 1] = stack[top - 1] * stack[top];
        --top;
        break;
      case Code::kDiv:
        stack[top - 1] = stack[top - 1] / stack[top];
        --top;
        break;
      case Code::kPow:
        // Negative or near-zero bases are where the evaluator may refuse: defer to it.
        if (!(stack[top - 1] > 1e-3)) return EvaluateSlowly(x, value, error_msg);
        stack[top - 1] = std::pow(stack[top - 1], stack[top]);
        --top;
        break;
    }
  }
  *value = stack[0];
  return true;
}

}  // namespace regression
