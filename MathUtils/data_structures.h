#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace math_utils {

// Operations of the typed-value library. Values are fixed: stored and printed numbers keep their
// meaning.
enum BooleanOperation : int32_t {
  BOOL_OP_UNKNOWN = 0,
  BOOL_OP_IDENTITY = 1,
  BOOL_OP_NOT = 2,
  BOOL_OP_AND = 3,
  BOOL_OP_NAND = 4,
  BOOL_OP_OR = 5,
  BOOL_OP_NOR = 6,
  BOOL_OP_XOR = 7,
  BOOL_OP_EQ = 8,
  BOOL_OP_GT = 9,
  BOOL_OP_GTE = 10,
  BOOL_OP_LT = 11,
  BOOL_OP_LTE = 12,
};

enum ComparisonOperation : int32_t {
  COMPARISON_OP_NONE = 0,
  COMPARISON_OP_EQ = 1,
  COMPARISON_OP_NEQ = 2,
  COMPARISON_OP_GT = 3,
  COMPARISON_OP_GTE = 4,
  COMPARISON_OP_LT = 5,
  COMPARISON_OP_LTE = 6,
};

enum ArithmeticOperation : int32_t {
  ARITHMETIC_OP_NONE = 0,
  ARITHMETIC_OP_ABS = 1,
  ARITHMETIC_OP_NEGATE = 2,
  ARITHMETIC_OP_FACTORIAL = 3,
  ARITHMETIC_OP_SQRT = 4,
  ARITHMETIC_OP_ADD = 5,
  ARITHMETIC_OP_SUB = 6,
  ARITHMETIC_OP_MULT = 7,
  ARITHMETIC_OP_DIV = 8,
  ARITHMETIC_OP_MIN = 9,
  ARITHMETIC_OP_MAX = 10,
  ARITHMETIC_OP_POW = 11,
};

enum OperationType : int32_t {
  OPERATION_TYPE_NONE = 0,
  OPERATION_TYPE_MATH = 1,
  OPERATION_TYPE_BOOLEAN = 2,
  OPERATION_TYPE_COMPARISON = 3,
  OPERATION_TYPE_ARITHMETIC = 4,
};

// What a node of a formula tree does. 1 to 11 take one argument (subterm_one_), 12 to 25 two.
enum MathOperation : int32_t {
  MATH_OP_IDENTITY = 0,  // Leaf: constant or variable.
  MATH_OP_ABS = 1,
  MATH_OP_EXP = 2,
  MATH_OP_FACTORIAL = 3,
  MATH_OP_LOG = 4,
  MATH_OP_SQRT = 5,
  MATH_OP_SIN = 6,
  MATH_OP_COS = 7,
  MATH_OP_TAN = 8,
  MATH_OP_INDICATOR = 9,
  MATH_OP_GAMMA = 10,
  MATH_OP_PHI = 11,
  MATH_OP_ADD = 12,
  MATH_OP_SUB = 13,
  MATH_OP_MULT = 14,
  MATH_OP_DIV = 15,
  MATH_OP_POW = 16,
  MATH_OP_EQ = 17,
  MATH_OP_NEQ = 18,
  MATH_OP_FLOAT_EQ = 19,
  MATH_OP_GT = 20,
  MATH_OP_GTE = 21,
  MATH_OP_LT = 22,
  MATH_OP_LTE = 23,
  MATH_OP_INC_GAMMA = 24,
  MATH_OP_REG_INC_GAMMA = 25,
};

// One operation of any family; only the member that type_ names is meaningful.
struct OperationHolder {
  OperationType type_ = OPERATION_TYPE_NONE;
  MathOperation math_op_ = MATH_OP_IDENTITY;
  BooleanOperation bool_op_ = BOOL_OP_UNKNOWN;
  ComparisonOperation comparison_op_ = COMPARISON_OP_NONE;
  ArithmeticOperation arithmetic_op_ = ARITHMETIC_OP_NONE;
};

// One node of a formula tree; it owns its two children, so the root owns the whole tree.
// Well-formed shapes: a leaf (op_ MATH_OP_IDENTITY, no children) is a constant when is_constant_
// is set, else the variable var_name_; a one-argument node has only subterm_one_; a
// two-argument node has both children.
// Copying is deep. Copy and destruction walk the tree without recursion, so a deeply nested
// formula cannot overflow the call stack.
struct Expression {
  MathOperation op_ = MATH_OP_IDENTITY;
  std::string var_name_;
  double value_ = 0.0;
  bool is_constant_ = false;
  std::unique_ptr<Expression> subterm_one_;
  std::unique_ptr<Expression> subterm_two_;

  // An empty leaf (see IsEmptyExpression).
  Expression() = default;
  Expression(const Expression& other);
  // Leaves the source an empty node without children.
  Expression(Expression&& other) noexcept;
  Expression& operator=(const Expression& other);
  Expression& operator=(Expression&& other) noexcept;
  ~Expression();
};

// True when the node is MATH_OP_IDENTITY with an empty var_name_ and is_constant_ false: a
// formula that was not given. value_ and the children are not looked at.
bool IsEmptyExpression(const Expression& expression);

// The number of nodes on the longest path from the root to a leaf: 1 for a leaf, n for a sum of n
// terms (chains lean to the right). Counted without recursion; a malformed node counts with the
// children it has.
int GetExpressionDepth(const Expression& expression);

// Writes a deep copy of source into *target (not null). Old children of the target are released,
// also where the source has none. Safe when source lies inside *target.
void CopyExpression(const Expression& source, Expression* target);
// A new tree equal to source.
Expression CopyExpression(const Expression& source);

// ---------------------------------------------------------------------------------------------
// Printer.

// The formula, fully parenthesised: "(a + b)", "(a)^(b)", "(a)>=(b)", "log(a)", "|a|",
// "IncGamma(a, b)"; constants by string_utils::Itoa. Never fails: a malformed node, or an
// operation without a print form, prints as an error text in place of its own text.
std::string GetExpressionString(const Expression& expression);

// The operator text of a two-argument operation (" + ", "^", " != ", "IncGamma", ...). Any other
// operation prints "Unknown operation, or unexpected self-operation: " and its number on standard
// output and gives "".
std::string GetOpString(const MathOperation op);
// The argument text wrapped in a one-argument operation ("exp(x)", "|x|", "(x)!", "I_(x)", ...);
// "" for any other operation.
std::string GetOpString(const MathOperation op, const std::string& argument);

// ---------------------------------------------------------------------------------------------
// Parser.

// A piece of text and the position, in the operator list, of the operator that follows it (-1 for
// the last piece).
typedef std::vector<std::pair<std::string, int>> ExpressionTermList;

// Builds the tree of text into *output (the caller's empty node). With clean set, whitespace is
// removed, except between two characters of a name ("dose level" stays one name), and scientific
// notation rewritten first. With enforce_var_names set, every leaf must be
// a number or one of var_names; a number written directly before a name is their product ("2x").
// False on any syntax error; the output is then partly built and unusable. Only an unclosed group
// before an operator and an unclosed "(" before a comma print a message.
bool ParseExpression(const bool clean, const std::string& text, const bool enforce_var_names,
                     const std::set<std::string>& var_names, Expression* output);
// Cleaning on, names enforced, the single variable "x".
bool ParseExpression(const std::string& text, Expression* output);
// Cleaning on, no known names; enforce_var_names is passed on as the flag (every leaf must then be
// a number).
bool ParseExpression(const std::string& text, const bool enforce_var_names, Expression* output);
// As the form above, but a tree deeper than max_depth (GetExpressionDepth; at least 1) is not
// built: the parse stops at the first node below that depth and returns false with *too_deep
// (optional) set. Parsing takes time in proportion to the depth times the length of the text, so
// a caller that refuses deep formulas anyway is spared the time the rest would take. An error met
// before that node still ends the parse with *too_deep false.
bool ParseExpressionWithinDepth(const std::string& text, const bool enforce_var_names,
                                const int max_depth, Expression* output, bool* too_deep);

// Splitters at top-level operators (outside groups); the second text is not read. Terms are
// appended. GetAdditiveTerms keeps a leading "-" on the first term.
bool GetAdditiveTerms(const std::string& text, const std::string& unused,
                      ExpressionTermList* terms);
bool GetMultiplicativeTerms(const std::string& text, const std::string& unused,
                            ExpressionTermList* terms);
bool GetExponentTerms(const std::string& text, const std::string& unused,
                      ExpressionTermList* terms);
bool GetArgumentTerms(const std::string& text, const std::string& unused,
                      ExpressionTermList* terms);

// Splits at the first comparison operator found, trying "==", "!=", ">=", "<=", ">", "<" in
// turn. True with the outputs unchanged when none occurs; false when the splitter fails or the
// text is empty.
bool GetComparisonTerms(const std::string& text, std::string* left, std::string* right,
                        ComparisonOperation* op);
// As GetComparisonTerms over the keywords NOR, XOR, OR, NAND, AND, EQ, GTE, GT, LTE, LT.
bool GetBooleanTerms(const std::string& text, std::string* left, std::string* right,
                     BooleanOperation* op);

// Splits a function's argument text at its first comma outside parentheses: the text before it
// is appended to *first, the text after it written to *second. Without a comma the whole text goes
// to *first. Prints a message and returns false for a "(" left open before a comma.
bool GetCommaTerms(const std::string& text, std::string* first, std::string* second);

// Removes first and last characters while the text begins with "(" and ends with ")", without
// checking that they match.
std::string StripExtraneousParentheses(const std::string& text);

// Position of the symbol that closes the group opening at text[0], by the pair (opening,
// closing); for equal characters the next occurrence. False when there is none or text does not
// begin with the opening character.
bool GetClosingSymbol(const std::string& text, const std::pair<char, char>& symbols, int* position);
bool GetClosingParentheses(const std::string& text, int* position);

// Adds 1 to *count for every "(" and subtracts 1 for every ")". With check_negative set, false as
// soon as the count drops below 0. A null count, or a negative count on entry with the flag set,
// is a fatal error.
bool CountOpenCloseParentheses(const bool check_negative, const std::string& text, int32_t* count);

// *output = text without one pair of enclosing grouping symbols ("()", "{}", "[]", "||"), when
// text begins with one; false when the opening one is not matched by the last character.
bool StripEnclosingGroupingSymbols(const std::string& text, std::string* output);

}  // namespace math_utils
