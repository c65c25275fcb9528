/*
 * Compiles a formula in x into a postfix program once, then answers repeated evaluations from that
 * program or from a shorter closed form. Construction runs Compile, which emits the instructions,
 * then folds constant operations, then picks a shape; the shape is matched against the folded
 * program, so that order matters. RunProgram is the single interpreter, used both to fold
 * constants and to evaluate. When it declines a value, evaluation falls back to the expression
 * evaluator on the stored formula, which is why formula_ is kept after compiling.
 */
#include "Regression/transformation_evaluator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "MathUtils/eq_solver.h"

namespace regression {

using math_utils::Expression;

TransformationEvaluator::TransformationEvaluator(const Expression& formula)
    : formula_(formula), slow_values_{{"x", 0.0}} {
  Compile();
}

// Instructions hold their constants by value and no pointers into the formula tree, so the program
// is copied without recompiling. slow_values_ is scratch space that EvaluateSlowly overwrites
// before use, so it starts fresh instead of being read from the other object.
TransformationEvaluator::TransformationEvaluator(const TransformationEvaluator& other)
    : formula_(other.formula_),
      program_(other.program_),
      compiled_(other.compiled_),
      shape_(other.shape_),
      a_(other.a_),
      b_(other.b_),
      c_(other.c_),
      slow_values_{{"x", 0.0}} {}

TransformationEvaluator& TransformationEvaluator::operator=(const TransformationEvaluator& other) {
  if (this == &other) return *this;
  formula_ = other.formula_;
  program_ = other.program_;
  compiled_ = other.compiled_;
  shape_ = other.shape_;
  a_ = other.a_;
  b_ = other.b_;
  c_ = other.c_;
  slow_values_ = {{"x", 0.0}};
  return *this;
}

// Emits operands before their operation, so log(1+x) becomes 1, x, add, log. depth is the number
// of values the program so far would leave on RunProgram's stack. An early return leaves compiled_
// false and shape_ at its initial kEvaluator, so a partly filled program_ is never run.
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
    // Taken by value, because the pop and the pushes below would invalidate a reference into the
    // vector.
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
      // Only leaves raise the stack height, so checking here is enough to bound RunProgram's fixed
      // array: 32 values fit, a 33rd abandons compilation.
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
    // A one-operand operation must have no second subterm and a two-operand one must have it;
    // other trees are left to the expression evaluator.
    if (node.subterm_one_ == nullptr || (two_operands != (node.subterm_two_ != nullptr))) return;
    if (item.operands_done) {
      program_.push_back({code, 0.0});
      // Two values are replaced by one. A one-operand operation leaves the height unchanged.
      if (two_operands) --depth;
      continue;
    }
    // Pushed in reverse, since the last entry is taken first: for a - b the walk emits a, then b,
    // then comes back to this node for the subtraction.
    pending.push_back({&node, true});
    if (two_operands) pending.push_back({node.subterm_two_.get(), false});
    pending.push_back({node.subterm_one_.get(), false});
  }
  compiled_ = depth == 1;
  if (!compiled_) program_.clear();
  // Folding comes first so that "2-1" is already the single constant 1 when the shapes are
  // compared.
  FoldConstants();
  FindShape();
}

// Uses folded as a stack: constants that stand directly before an operation in postfix order are
// its operands. For "2-1", the subtraction finds 2 and 1 and replaces both by 1. In "x+0" only one
// operand is constant, so nothing changes; no algebraic simplification is tried.
void TransformationEvaluator::FoldConstants() {
  if (!compiled_) return;
  // An operation whose operands are all constants gives the same double on every evaluation:
  // apply it once, with the program's own arithmetic, where the program would not defer to the
  // expression evaluator.
  std::vector<Instruction> folded;
  folded.reserve(program_.size());
  for (const Instruction& instruction : program_) {
    const size_t size = folded.size();
    const bool one_constant = size >= 1 && folded[size - 1].code == Code::kConstant;
    const bool two_constants =
        one_constant && size >= 2 && folded[size - 2].code == Code::kConstant;
    bool fold = false;
    switch (instruction.code) {
      case Code::kConstant:
      case Code::kVariable:
        break;
      case Code::kLog:
      case Code::kExp:
      case Code::kSqrt:
        fold = one_constant;
        break;
      case Code::kAdd:
      case Code::kSub:
      case Code::kMult:
      case Code::kDiv:
      case Code::kPow:
        fold = two_constants;
        break;
    }
    if (fold) {
      // Relies on the order of Code, where the two-operand operations start at kAdd. A new
      // one-operand code must go before it.
      const size_t operands = instruction.code >= Code::kAdd ? 2 : 1;
      Instruction piece[3];
      std::copy(folded.end() - operands, folded.end(), piece);
      piece[operands] = instruction;
      double result = 0.0;
      // The piece contains no kVariable, so the 0.0 passed for x is never read. If the run is
      // declined, as for log(0-1), the operation stays in the program and each evaluation reaches
      // the evaluator's error.
      if (RunProgram(piece, operands + 1, 0.0, &result)) {
        folded.resize(size - operands);
        folded.push_back({Code::kConstant, result});
        continue;
      }
    }
    folded.push_back(instruction);
  }
  program_.swap(folded);
}

// Compares codes only, in exact order. For example, log(1+0.5*x)/0.5 gives a_ = 1, b_ = 0.5 and c_
// = 0.5, while the same formula written with x*0.5 stays a kProgram.
void TransformationEvaluator::FindShape() {
  shape_ = compiled_ ? Shape::kProgram : Shape::kEvaluator;
  if (!compiled_) return;
  // The codes of the program and where its constants sit, for each closed form; the constants
  // are taken in the order the program pushes them.
  struct Form {
    Shape shape;
    std::vector<Code> codes;
  };
  const Form forms[] = {
      {Shape::kIdentity, {Code::kVariable}},
      {Shape::kConstant, {Code::kConstant}},
      // log(a + b * x) / c
      {Shape::kLogOfLinear,
       {Code::kConstant, Code::kConstant, Code::kVariable, Code::kMult, Code::kAdd, Code::kLog,
        Code::kConstant, Code::kDiv}},
      // a / (b + c * x)
      {Shape::kReciprocalOfLinear,
       {Code::kConstant, Code::kConstant, Code::kConstant, Code::kVariable, Code::kMult, Code::kAdd,
        Code::kDiv}},
  };
  for (const Form& form : forms) {
    // Equal lengths also keep the index into form.codes in range below.
    if (form.codes.size() != program_.size()) continue;
    // Room for three is enough because no form above has more constants; a longer form needs a
    // larger array.
    double constants[3] = {0.0, 0.0, 0.0};
    int num_constants = 0;
    bool matches = true;
    for (size_t k = 0; matches && k < program_.size(); ++k) {
      matches = program_[k].code == form.codes[k];
      if (matches && program_[k].code == Code::kConstant) {
        constants[num_constants++] = program_[k].constant;
      }
    }
    if (!matches) continue;
    shape_ = form.shape;
    a_ = constants[0];
    b_ = constants[1];
    c_ = constants[2];
    return;
  }
}

bool TransformationEvaluator::EvaluateSlowly(const double x, double* value,
                                             std::string* error_msg) const {
  // Writes to a mutable member from a const method, so threads sharing one evaluator need their
  // own copies or a lock.
  slow_values_["x"] = x;
  return math_utils::EvaluateExpression(formula_, slow_values_, value, nullptr, error_msg);
}

// Does no bounds checks: the program must be well formed and need at most kMaxStack values, which
// Compile ensures and folding's pieces of two or three instructions satisfy. *value is written
// only on success.
bool TransformationEvaluator::RunProgram(const Instruction* program, const size_t size,
                                         const double x, double* value) {
  double stack[kMaxStack];
  int top = -1;
  for (size_t k = 0; k < size; ++k) {
    const Instruction& instruction = program[k];
    switch (instruction.code) {
      case Code::kConstant:
        stack[++top] = instruction.constant;
        break;
      case Code::kVariable:
        stack[++top] = x;
        break;
      case Code::kLog:
        // The evaluator refuses these.
        if (!(stack[top] > 0.0)) return false;
        // NaN also fails the comparison above, so it goes to the evaluator too.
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
        // Negative or near-zero bases are where the evaluator may refuse.
        if (!(stack[top - 1] > 1e-3)) return false;
        // The base lies under the exponent because the first operand is pushed first.
        stack[top - 1] = std::pow(stack[top - 1], stack[top]);
        --top;
        break;
    }
  }
  *value = stack[0];
  return true;
}

bool TransformationEvaluator::EvaluateProgram(const double x, double* value,
                                              std::string* error_msg) const {
  // Where the program stops, the evaluator says why.
  if (!RunProgram(program_.data(), program_.size(), x, value)) {
    // Starts again from formula_, so a value the program declined, such as a power with a tiny
    // base, can still succeed here.
    return EvaluateSlowly(x, value, error_msg);
  }
  return true;
}

}  // namespace regression
