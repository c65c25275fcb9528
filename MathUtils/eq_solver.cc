#include "MathUtils/eq_solver.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MathUtils/cdf_fns.h"
#include "MathUtils/constants.h"
#include "MathUtils/data_structures.h"
#include "MathUtils/gamma_fns.h"
#include "MathUtils/number_comparison.h"
#include "StringUtils/string_utils.h"

namespace math_utils {

namespace {

// One pending work item. With node_ null: apply op_ to the operand(s) on top of the value stack.
// With node_ set: the left operand of the two-argument node node_ (operation op_) is on the value
// stack, and its right operand is still to be evaluated.
struct StackParameters {
  const Expression* node_;
  MathOperation op_;
};

// A last-in, first-out stack over storage that outlives the call: pushes and pops are plain
// index moves, and the storage only grows when a tree is deeper than any seen before.
template <typename T>
class ReusableStack {
 public:
  explicit ReusableStack(std::vector<T>* storage)
      : storage_(storage), data_(storage->data()), capacity_(storage->size()) {}

  bool Empty() const { return size_ == 0; }
  void Push(const T& item) {
    if (size_ == capacity_) Grow();
    data_[size_++] = item;
  }
  T Pop() { return data_[--size_]; }
  T& Top() { return data_[size_ - 1]; }

 private:
  void Grow() {
    storage_->resize(capacity_ < 32 ? 64 : 2 * capacity_);
    data_ = storage_->data();
    capacity_ = storage_->size();
  }

  std::vector<T>* storage_;
  T* data_;
  size_t capacity_;
  size_t size_ = 0;
};

// Largest n whose factorial is finite in a double (170! is about 7.3e306).
const double kLargestFiniteFactorial = 170.0;

bool IsWholeNumber(const double t) { return !std::isnan(t) && t == std::ceil(t); }

// Applies a one-argument operation to t; false (with a message) outside its domain.
bool ApplyOneArgument(const MathOperation op, const double t, double* result,
                      std::string* error_msg) {
  switch (op) {
    case MATH_OP_ABS:
      *result = std::fabs(t);
      return true;
    case MATH_OP_EXP:
      *result = std::exp(t);
      return true;
    case MATH_OP_FACTORIAL: {
      if (t < 0.0 || !IsWholeNumber(t)) {
        string_utils::AppendIfGiven(
            error_msg,
            "Unable to do factorial of negative value or non-integer: " + string_utils::Itoa(t));
        return false;
      }
      // Beyond 170 the product overflows anyway; answering at once also keeps the count of
      // factors inside the integer range.
      if (t > kLargestFiniteFactorial) {
        *result = std::numeric_limits<double>::infinity();
        return true;
      }
      const int n = static_cast<int>(t);
      double product = 1.0;
      for (int i = 2; i <= n; ++i) product *= i;
      *result = product;
      return true;
    }
    case MATH_OP_LOG:
      if (t <= 0.0) {
        string_utils::AppendIfGiven(
            error_msg, "Unable to take log of negative value: " + string_utils::Itoa(t));
        return false;
      }
      *result = std::log(t);
      return true;
    case MATH_OP_SQRT:
      *result = std::sqrt(t);
      return true;
    case MATH_OP_SIN:
      *result = std::sin(t);
      return true;
    case MATH_OP_COS:
      *result = std::cos(t);
      return true;
    case MATH_OP_TAN:
      *result = std::tan(t);
      return true;
    case MATH_OP_INDICATOR:
      *result = t;
      return true;
    case MATH_OP_GAMMA:
      *result = Gamma(t);
      return true;
    case MATH_OP_PHI:
      *result = StandardNormalCDF(t);
      return true;
    default:
      string_utils::AppendIfGiven(
          error_msg, "Unsupported operation: " + string_utils::Itoa(static_cast<int>(op)));
      return false;
  }
}

// Applies a two-argument operation to the left operand u and the right operand t.
bool ApplyTwoArguments(const MathOperation op, const double u, const double t, double* result,
                       std::string* error_msg) {
  switch (op) {
    case MATH_OP_ADD:
      *result = u + t;
      return true;
    case MATH_OP_SUB:
      *result = u - t;
      return true;
    case MATH_OP_MULT:
      *result = u * t;
      return true;
    case MATH_OP_DIV:
      *result = u / t;
      return true;
    case MATH_OP_POW:
      if (u < 0.0 && !IsWholeNumber(t)) {
        string_utils::AppendIfGiven(
            error_msg, "Unable to raise a negative base (" + string_utils::Itoa(u) +
                           ") to a non-integer exponent (" + string_utils::Itoa(t) + ")");
        return false;
      }
      if (FloatEq(u, 0.0, DELTA, ABSOLUTE_CONVERGENCE_THRESHOLD) && t <= 0.0) {
        string_utils::AppendIfGiven(error_msg, "Unable to evaluate 0^0 or 0^negative\n");
        return false;
      }
      *result = std::pow(u, t);
      return true;
    case MATH_OP_EQ:
      *result = u == t ? 1.0 : 0.0;
      return true;
    case MATH_OP_NEQ:
      *result = u != t ? 1.0 : 0.0;
      return true;
    case MATH_OP_FLOAT_EQ:
      *result = FloatEq(u, t, DELTA, ABSOLUTE_CONVERGENCE_THRESHOLD) ? 1.0 : 0.0;
      return true;
    case MATH_OP_GT:
      *result = u > t ? 1.0 : 0.0;
      return true;
    case MATH_OP_GTE:
      *result = u >= t ? 1.0 : 0.0;
      return true;
    case MATH_OP_LT:
      *result = u < t ? 1.0 : 0.0;
      return true;
    case MATH_OP_LTE:
      *result = u <= t ? 1.0 : 0.0;
      return true;
    case MATH_OP_INC_GAMMA:
      *result = LowerIncompleteGammaFunction(u, t);
      return true;
    case MATH_OP_REG_INC_GAMMA:
      *result = RegularizedIncompleteGammaFunction(u, t);
      return true;
    default:
      string_utils::AppendIfGiven(
          error_msg, "Unsupported operation: " + string_utils::Itoa(static_cast<int>(op)));
      return false;
  }
}

// The value of a leaf: its constant, or its variable's value from var_values.
inline bool LeafValue(const Expression& leaf, const std::map<std::string, double>& var_values,
                      std::set<std::string>* vars_used, double* value, std::string* error_msg) {
  if (leaf.is_constant_) {
    *value = leaf.value_;
    return true;
  }
  // The engines pass a one-entry map: one comparison of the name replaces the tree search.
  const auto found =
      var_values.size() == 1
          ? (var_values.begin()->first == leaf.var_name_ ? var_values.begin() : var_values.end())
          : var_values.find(leaf.var_name_);
  if (found == var_values.end()) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR: Failed to evaluate expression '" + GetExpressionString(leaf) +
                       "': Could not find var name '" + leaf.var_name_ + "' in var_values.\n");
    return false;
  }
  *value = found->second;
  if (vars_used != nullptr) vars_used->insert(leaf.var_name_);
  return true;
}

}  // namespace

bool EvaluateExpression(const Expression& expression,
                        const std::map<std::string, double>& var_values, double* value,
                        std::set<std::string>* vars_used, std::string* error_msg) {
  if (value == nullptr) {
    string_utils::AppendIfGiven(error_msg, "ERROR: Null output value in EvaluateExpression.\n");
    return false;
  }
  // The stacks' storage lives on between calls of the thread, so the steady state allocates
  // nothing.
  thread_local std::vector<StackParameters> work_storage;
  thread_local std::vector<double> value_storage;
  ReusableStack<StackParameters> work(&work_storage);
  ReusableStack<double> values(&value_storage);

  // Depth first, left operand before right operand: walk down first arguments, leaving the
  // pending operations on the work stack, until a leaf gives a value; then unwind the work stack
  // until a right operand that is not a leaf needs the same walk.
  const Expression* node = &expression;
  while (node != nullptr) {
    while (true) {
      const int op = node->op_;
      if (op == MATH_OP_IDENTITY) {
        double leaf = 0.0;
        if (!LeafValue(*node, var_values, vars_used, &leaf, error_msg)) return false;
        values.Push(leaf);
        break;
      }
      if (op >= MATH_OP_ADD && op <= MATH_OP_REG_INC_GAMMA) {
        if (node->subterm_one_ == nullptr || node->subterm_two_ == nullptr) {
          string_utils::AppendIfGiven(
              error_msg, "Unable to perform add/mult/pow: one of the subterms is null.");
          return false;
        }
        work.Push({node, node->op_});
      } else if (op >= MATH_OP_ABS && op <= MATH_OP_PHI) {
        if (node->subterm_one_ == nullptr) {
          string_utils::AppendIfGiven(error_msg,
                                      "Unable to perform evaluation: subterm_one_ is null");
          return false;
        }
        if (node->subterm_two_ != nullptr) {
          string_utils::AppendIfGiven(error_msg,
                                      "Unable to perform evaluation: subterm_two_ is non-null");
          return false;
        }
        work.Push({nullptr, node->op_});
      } else {
        string_utils::AppendIfGiven(error_msg, "Unsupported operation: " + string_utils::Itoa(op));
        return false;
      }
      node = node->subterm_one_.get();
    }

    node = nullptr;
    while (!work.Empty()) {
      const StackParameters item = work.Pop();
      double result = 0.0;
      if (item.node_ == nullptr) {
        if (item.op_ >= MATH_OP_ADD) {
          const double t = values.Pop();
          if (!ApplyTwoArguments(item.op_, values.Top(), t, &result, error_msg)) return false;
        } else {
          if (!ApplyOneArgument(item.op_, values.Top(), &result, error_msg)) return false;
        }
        values.Top() = result;
        continue;
      }
      const Expression* right = item.node_->subterm_two_.get();
      if (right->op_ == MATH_OP_IDENTITY) {
        // A leaf on the right is applied at once, without a trip through the stacks.
        double t = 0.0;
        if (!LeafValue(*right, var_values, vars_used, &t, error_msg)) return false;
        if (!ApplyTwoArguments(item.op_, values.Top(), t, &result, error_msg)) return false;
        values.Top() = result;
        continue;
      }
      work.Push({nullptr, item.op_});
      node = right;
      break;
    }
  }

  *value = values.Top();
  return true;
}

}  // namespace math_utils
