#include "MathUtils/data_structures.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "GenericUtils/logging_utils.h"
#include "StringUtils/string_utils.h"

namespace math_utils {

namespace {

// Source name under which the parser's log messages are reported.
const char kParserSourceFile[] = "MathUtils/data_structures";

// ---------------------------------------------------------------------------------------------
// Tree ownership helpers.

// Releases a whole subtree without recursion: left children are rotated up
// until the node at the top has none, then that node is freed with no children
// attached, so no destructor descends.
void ReleaseTree(std::unique_ptr<Expression> node) {
  while (node != nullptr) {
    if (node->subterm_one_ != nullptr) {
      std::unique_ptr<Expression> left = std::move(node->subterm_one_);
      node->subterm_one_ = std::move(left->subterm_two_);
      left->subterm_two_ = std::move(node);
      node = std::move(left);
    } else {
      std::unique_ptr<Expression> right = std::move(node->subterm_two_);
      node.reset();
      node = std::move(right);
    }
  }
}

void CopyNodeFields(const Expression& source, Expression* target) {
  target->op_ = source.op_;
  target->var_name_ = source.var_name_;
  target->value_ = source.value_;
  target->is_constant_ = source.is_constant_;
}

// Deep-copies the children of source below target (whose children must be
// absent), with an explicit stack instead of recursion.
void CopyChildren(const Expression& source, Expression* target) {
  if (source.subterm_one_ == nullptr && source.subterm_two_ == nullptr) return;
  std::vector<std::pair<const Expression*, Expression*>> pending;
  pending.emplace_back(&source, target);
  while (!pending.empty()) {
    const Expression* from = pending.back().first;
    Expression* to = pending.back().second;
    pending.pop_back();
    if (from->subterm_one_ != nullptr) {
      to->subterm_one_.reset(new Expression());
      CopyNodeFields(*from->subterm_one_, to->subterm_one_.get());
      pending.emplace_back(from->subterm_one_.get(), to->subterm_one_.get());
    }
    if (from->subterm_two_ != nullptr) {
      to->subterm_two_.reset(new Expression());
      CopyNodeFields(*from->subterm_two_, to->subterm_two_.get());
      pending.emplace_back(from->subterm_two_.get(), to->subterm_two_.get());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Printer tables.

// How a node prints: prefix, then a, then middle (two-argument nodes), then b,
// then suffix.
struct PrintForm {
  const char* prefix;
  const char* middle;
  const char* suffix;
};

// Indexed by MathOperation; entry 0 (leaves) is not used.
const PrintForm kPrintForms[] = {
    {"", "", ""},                 // MATH_OP_IDENTITY
    {"|", "", "|"},               // MATH_OP_ABS
    {"exp(", "", ")"},            // MATH_OP_EXP
    {"(", "", ")!"},              // MATH_OP_FACTORIAL
    {"log(", "", ")"},            // MATH_OP_LOG
    {"sqrt(", "", ")"},           // MATH_OP_SQRT
    {"sin(", "", ")"},            // MATH_OP_SIN
    {"cos(", "", ")"},            // MATH_OP_COS
    {"tan(", "", ")"},            // MATH_OP_TAN
    {"I(", "", ")"},              // MATH_OP_INDICATOR
    {"Gamma(", "", ")"},          // MATH_OP_GAMMA
    {"Phi(", "", ")"},            // MATH_OP_PHI
    {"(", " + ", ")"},            // MATH_OP_ADD
    {"(", " - ", ")"},            // MATH_OP_SUB
    {"(", " * ", ")"},            // MATH_OP_MULT
    {"(", " / ", ")"},            // MATH_OP_DIV
    {"(", ")^(", ")"},            // MATH_OP_POW
    {"(", ")==(", ")"},           // MATH_OP_EQ
    {"(", ")!=(", ")"},           // MATH_OP_NEQ
    {"(", ")~=(", ")"},           // MATH_OP_FLOAT_EQ
    {"(", ")>(", ")"},            // MATH_OP_GT
    {"(", ")>=(", ")"},           // MATH_OP_GTE
    {"(", ")<(", ")"},            // MATH_OP_LT
    {"(", ")<=(", ")"},           // MATH_OP_LTE
    {"IncGamma(", ", ", ")"},     // MATH_OP_INC_GAMMA
    {"RegIncGamma(", ", ", ")"},  // MATH_OP_REG_INC_GAMMA
};

bool IsOneArgumentOp(const int op) { return op >= MATH_OP_ABS && op <= MATH_OP_PHI; }
bool IsTwoArgumentOp(const int op) { return op >= MATH_OP_ADD && op <= MATH_OP_REG_INC_GAMMA; }

// ---------------------------------------------------------------------------------------------
// Splitter.

// Opening and closing characters of the groups that protect operators from
// splitting. The last entry never matches text without NUL characters.
const std::pair<char, char> kGroupingSymbols[5] = {
    {'(', ')'}, {'{', '}'}, {'[', ']'}, {'|', '|'}, {'\0', '\0'}};

typedef std::vector<std::pair<std::string, int>> OperatorTextList;
typedef std::vector<std::pair<char, int>> OperatorCharList;

// Splits text at top-level operators of the list; the prefix goes in front of
// the first term. With split_all false only the first top-level operator splits
// (the text form).
// Position of the symbol closing the group that opens at text[open]; npos when there is none.
// The same rule as GetClosingSymbol, without copying the rest of the text.
size_t FindClosingSymbol(const std::string& text, const size_t open,
                         const std::pair<char, char>& symbols) {
  if (symbols.first == symbols.second) return text.find(symbols.second, open + 1);
  int depth = 1;
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == symbols.first) {
      ++depth;
    } else if (text[i] == symbols.second && --depth == 0) {
      return i;
    }
  }
  return std::string::npos;
}

// Keeps the next position of a pattern at or after a moving start, searching again only when the
// start has passed it, so that splitting a long text stays linear.
template <typename Pattern>
size_t NextPosition(const std::string& text, const Pattern& pattern, const size_t start,
                    size_t* cached) {
  if (*cached != std::string::npos && *cached < start) *cached = text.find(pattern, start);
  return *cached;
}

// Splits text at top-level operators of the list; the prefix goes in front of the first term.
// With split_all false only the first top-level operator splits (the text form).
bool GetTermsInternal(const std::string& text, const std::string& prefix,
                      const OperatorTextList& operators, const bool split_all,
                      ExpressionTermList* terms) {
  if (terms == nullptr) return false;
  const size_t npos = std::string::npos;
  std::vector<size_t> next_op(operators.size());
  for (size_t k = 0; k < operators.size(); ++k) next_op[k] = text.find(operators[k].first);
  size_t next_group[5];
  for (int k = 0; k < 5; ++k) next_group[k] = text.find(kGroupingSymbols[k].first);

  size_t start = 0;  // The rest of the text still to split begins here.
  std::string current = prefix;
  while (true) {
    if (start >= text.size()) {
      if (!current.empty()) terms->emplace_back(current, -1);
      return true;
    }
    size_t op_pos = npos;
    int op_index = -1;
    for (size_t k = 0; k < operators.size(); ++k) {
      const size_t pos = NextPosition(text, operators[k].first, start, &next_op[k]);
      if (pos != npos && (op_pos == npos || pos < op_pos)) {
        op_pos = pos;
        op_index = static_cast<int>(k);
      }
    }
    if (op_pos == npos) {
      terms->emplace_back(current + text.substr(start), -1);
      return true;
    }
    size_t group_pos = npos;
    int group_index = -1;
    for (int k = 0; k < 5; ++k) {
      const size_t pos = NextPosition(text, kGroupingSymbols[k].first, start, &next_group[k]);
      if (pos != npos && (group_pos == npos || pos < group_pos)) {
        group_pos = pos;
        group_index = k;
      }
    }
    if (group_pos == npos || group_pos > op_pos) {
      const size_t after = op_pos + operators[op_index].second;
      terms->emplace_back(current + text.substr(start, op_pos - start), op_index);
      if (!split_all) {
        terms->emplace_back(after < text.size() ? text.substr(after) : "", -1);
        return true;
      }
      start = after;
      current.clear();
      continue;
    }
    const size_t closing = FindClosingSymbol(text, group_pos, kGroupingSymbols[group_index]);
    if (closing == npos) {
      LogError(kParserSourceFile, 120,
               "Unable to GetClosingSymbol for:\n\t'" + text.substr(group_pos) +
                   "'\nOn original input:\n\t'" + text.substr(start) + "'");
      return false;
    }
    current.append(text, start, closing + 1 - start);
    start = closing + 1;
  }
}

bool GetTerms(const std::string& text, const std::string& prefix, const OperatorCharList& operators,
              ExpressionTermList* terms) {
  OperatorTextList as_text;
  as_text.reserve(operators.size());
  for (const std::pair<char, int>& op : operators) {
    as_text.emplace_back(std::string(1, op.first), op.second);
  }
  return GetTermsInternal(text, prefix, as_text, true, terms);
}

bool GetTerms(const std::string& text, const std::string& prefix, const OperatorTextList& operators,
              ExpressionTermList* terms) {
  return GetTermsInternal(text, prefix, operators, false, terms);
}

// ---------------------------------------------------------------------------------------------
// Parser tables.

struct ComparisonEntry {
  const char* text;
  ComparisonOperation comparison;
  MathOperation math_op;
};

// Tried in this order: the table order, not the position in the text, decides
// the split.
const ComparisonEntry kComparisons[] = {
    {"==", COMPARISON_OP_EQ, MATH_OP_EQ},   {"!=", COMPARISON_OP_NEQ, MATH_OP_NEQ},
    {">=", COMPARISON_OP_GTE, MATH_OP_GTE}, {"<=", COMPARISON_OP_LTE, MATH_OP_LTE},
    {">", COMPARISON_OP_GT, MATH_OP_GT},    {"<", COMPARISON_OP_LT, MATH_OP_LT},
};

struct BooleanEntry {
  const char* text;
  BooleanOperation op;
};

// Longer keywords come before the shorter ones they contain.
const BooleanEntry kBooleanKeywords[] = {
    {"NOR", BOOL_OP_NOR}, {"XOR", BOOL_OP_XOR}, {"OR", BOOL_OP_OR},   {"NAND", BOOL_OP_NAND},
    {"AND", BOOL_OP_AND}, {"EQ", BOOL_OP_EQ},   {"GTE", BOOL_OP_GTE}, {"GT", BOOL_OP_GT},
    {"LTE", BOOL_OP_LTE}, {"LT", BOOL_OP_LT},
};

struct FunctionEntry {
  const char* prefix;
  MathOperation op;
  int num_args;
};

const FunctionEntry kFunctions[] = {
    {"LOG(", MATH_OP_LOG, 1},
    {"Log(", MATH_OP_LOG, 1},
    {"log(", MATH_OP_LOG, 1},
    {"LN(", MATH_OP_LOG, 1},
    {"Ln(", MATH_OP_LOG, 1},
    {"ln(", MATH_OP_LOG, 1},
    {"EXP(", MATH_OP_EXP, 1},
    {"Exp(", MATH_OP_EXP, 1},
    {"exp(", MATH_OP_EXP, 1},
    {"ABS(", MATH_OP_ABS, 1},
    {"Abs(", MATH_OP_ABS, 1},
    {"abs(", MATH_OP_ABS, 1},
    {"SQRT(", MATH_OP_SQRT, 1},
    {"Sqrt(", MATH_OP_SQRT, 1},
    {"sqrt(", MATH_OP_SQRT, 1},
    {"SIN(", MATH_OP_SIN, 1},
    {"Sin(", MATH_OP_SIN, 1},
    {"sin(", MATH_OP_SIN, 1},
    {"COS(", MATH_OP_COS, 1},
    {"Cos(", MATH_OP_COS, 1},
    {"cos(", MATH_OP_COS, 1},
    {"TAN(", MATH_OP_TAN, 1},
    {"Tan(", MATH_OP_TAN, 1},
    {"tan(", MATH_OP_TAN, 1},
    {"I(", MATH_OP_INDICATOR, 1},
    {"Phi(", MATH_OP_PHI, 1},
    {"Gamma(", MATH_OP_GAMMA, 1},
    {"IncGamma(", MATH_OP_INC_GAMMA, 2},
    {"RegIncGamma(", MATH_OP_REG_INC_GAMMA, 2},
    {"POW(", MATH_OP_POW, 2},
    {"Pow(", MATH_OP_POW, 2},
    {"pow(", MATH_OP_POW, 2},
};

bool HasPrefix(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsNameChar(const char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsNameStart(const char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// True for the characters that end a name in a formula: operators, groups and separators.
bool IsFormulaSyntax(const char c) { return std::strchr("+-*/^()[]{},!<>=~|&:;", c) != nullptr; }

bool IsWhitespace(const char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Whitespace matters in a formula only inside a column name such as "dose level": a run of it
// between two characters of a name is kept as written, and every other run is dropped.
std::string DropWhitespaceOutsideNames(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!IsWhitespace(text[i])) {
      out += text[i++];
      continue;
    }
    const size_t start = i;
    while (i < text.size() && IsWhitespace(text[i])) ++i;
    const bool inside_name = !out.empty() && !IsFormulaSyntax(out.back()) && i < text.size() &&
                             !IsFormulaSyntax(text[i]);
    if (inside_name) out.append(text, start, i - start);
  }
  return out;
}

// Whitespace dropped outside names and scientific notation rewritten as products with a power
// of ten. A rewritten number that stands on its own is put in parentheses (so
// that "x/1e-07" still divides by the whole number) and, when a name follows it
// directly, a "*" is put in between (so that "1e-07x" is still that number
// times x).
std::string CleanFormulaText(const std::string& text) {
  const std::string compact = DropWhitespaceOutsideNames(text);
  const std::string rewritten = string_utils::RemoveScientificNotation(compact);
  if (rewritten == compact) return rewritten;
  // The two texts agree except where a number was rewritten: there compact
  // holds the exponent letter, sign and digits, and rewritten holds "*10^("
  // exponent ")".
  std::string out;
  out.reserve(rewritten.size() + 8);
  size_t i = 0;
  size_t j = 0;
  while (j < rewritten.size()) {
    if (i < compact.size() && compact[i] == rewritten[j]) {
      out += rewritten[j];
      ++i;
      ++j;
      continue;
    }
    const size_t close = rewritten.find(')', j);
    if (i >= compact.size() || (compact[i] != 'e' && compact[i] != 'E') ||
        rewritten.compare(j, 5, "*10^(") != 0 || close == std::string::npos) {
      return rewritten;  // Not a rewrite this function understands: keep the
                         // plain rewrite.
    }
    size_t start = out.size();
    bool seen_point = false;
    while (start > 0) {
      const char c = out[start - 1];
      if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
        --start;
      } else if (c == '.' && !seen_point) {
        seen_point = true;
        --start;
      } else {
        break;
      }
    }
    const bool inside_name = start > 0 && IsNameChar(out[start - 1]);
    const std::string number = out.substr(start) + rewritten.substr(j, close + 1 - j);
    out.resize(start);
    ++i;
    if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) ++i;
    while (i < compact.size() && std::isdigit(static_cast<unsigned char>(compact[i])) != 0) ++i;
    j = close + 1;
    if (inside_name) {
      out += number;
      continue;
    }
    out += "(" + number + ")";
    if (j < rewritten.size() && IsNameStart(rewritten[j])) out += '*';
  }
  return out;
}

// One piece of text still to be parsed into a node that is already part of the
// tree, at depth 1 for the root.
struct ParseItem {
  std::string text;
  Expression* node;
  size_t depth;
};

Expression* NewSubterm(std::unique_ptr<Expression>* slot) {
  slot->reset(new Expression());
  return slot->get();
}

// Fills node (at 'depth') as the head of a right-leaning chain over terms (at least two);
// the terms still to be parsed are pushed so that the leftmost comes off the
// stack first.
void BuildChain(const ExpressionTermList& terms, const bool is_sum, Expression* node,
                const size_t depth, std::vector<ParseItem>* work) {
  const size_t n = terms.size();
  std::vector<ParseItem> items;
  items.reserve(n);
  bool inverted = false;
  Expression* chain = node;
  for (size_t k = 0; k + 1 < n; ++k) {
    // The operator after term k is list entry 0 ("+" or "*") or 1 ("-" or "/").
    const bool is_plain = terms[k].second == 0;
    if (is_sum) {
      chain->op_ = (is_plain != inverted) ? MATH_OP_ADD : MATH_OP_SUB;
    } else {
      chain->op_ = (is_plain != inverted) ? MATH_OP_MULT : MATH_OP_DIV;
    }
    // The rest of the chain hangs below this node, so its signs are relative to the operator
    // just used: after a "-" (or "/") the next "+" must become a subtraction.
    inverted = !is_plain;
    items.push_back({terms[k].first, NewSubterm(&chain->subterm_one_), depth + k + 1});
    Expression* next = NewSubterm(&chain->subterm_two_);
    if (k + 2 == n) {
      items.push_back({terms[n - 1].first, next, depth + k + 1});
    } else {
      chain = next;
    }
  }
  for (size_t k = items.size(); k > 0; --k) work->push_back(std::move(items[k - 1]));
}

void PushTwoSubterms(const std::string& left, const std::string& right, Expression* node,
                     const size_t depth, std::vector<ParseItem>* work) {
  Expression* one = NewSubterm(&node->subterm_one_);
  Expression* two = NewSubterm(&node->subterm_two_);
  work->push_back({right, two, depth + 1});
  work->push_back({left, one, depth + 1});
}

// Applies the parse rules to one piece of text (cleaned first when `clean`), for the node at
// 'depth'; the pieces for the node's children are pushed onto work. Returns false when the text
// cannot be parsed.
bool ParseNode(std::string text, const bool clean, const bool enforce_var_names,
               const std::set<std::string>& var_names, Expression* node, const size_t depth,
               std::vector<ParseItem>* work) {
  // Loops only for redundant parentheses, which are parsed into this same node.
  while (true) {
    // Sums.
    ExpressionTermList terms;
    if (!GetAdditiveTerms(text, "", &terms)) return false;
    if (terms.size() >= 2) {
      BuildChain(terms, true, node, depth, work);
      return true;
    }

    // Products.
    terms.clear();
    if (!GetMultiplicativeTerms(text, "", &terms)) return false;
    if (terms.size() >= 2) {
      BuildChain(terms, false, node, depth, work);
      return true;
    }

    // Powers.
    terms.clear();
    if (!GetExponentTerms(text, "", &terms)) return false;
    if (terms.size() == 2) {
      node->op_ = MATH_OP_POW;
      PushTwoSubterms(terms[0].first, terms[1].first, node, depth, work);
      return true;
    }
    if (terms.size() > 2) return false;

    // Comparisons.
    std::string left;
    std::string right;
    ComparisonOperation comparison = COMPARISON_OP_NONE;
    if (!GetComparisonTerms(text, &left, &right, &comparison)) return false;
    if (comparison != COMPARISON_OP_NONE) {
      if (left.empty() || right.empty()) return false;
      for (const ComparisonEntry& entry : kComparisons) {
        if (entry.comparison == comparison) node->op_ = entry.math_op;
      }
      PushTwoSubterms(left, right, node, depth, work);
      return true;
    }

    // Approximate equality.
    terms.clear();
    if (!GetTerms(text, "", OperatorTextList{{"~=", 2}}, &terms)) return false;
    if (terms.empty()) return false;
    if (terms.size() == 2) {
      if (terms[0].first.empty() || terms[1].first.empty()) return false;
      node->op_ = MATH_OP_FLOAT_EQ;
      PushTwoSubterms(terms[0].first, terms[1].first, node, depth, work);
      return true;
    }

    // Functions.
    for (const FunctionEntry& function : kFunctions) {
      if (!HasPrefix(text, function.prefix)) continue;
      if (text.back() != ')') return false;
      const size_t prefix_length = std::char_traits<char>::length(function.prefix);
      const std::string argument = text.substr(prefix_length, text.size() - prefix_length - 1);
      node->op_ = function.op;
      if (function.num_args == 1) {
        work->push_back({argument, NewSubterm(&node->subterm_one_), depth + 1});
        return true;
      }
      std::string first;
      std::string second;
      if (!GetCommaTerms(StripExtraneousParentheses(argument), &first, &second)) return false;
      PushTwoSubterms(first, second, node, depth, work);
      return true;
    }

    // Factorial.
    if (!text.empty() && text.back() == '!') {
      if (text.size() < 2) return false;
      node->op_ = MATH_OP_FACTORIAL;
      std::string operand;
      if (text[text.size() - 2] != ')') {
        operand = text.substr(0, text.size() - 1);
      } else {
        if (text[0] != '(') return false;
        operand = text.substr(1, text.size() - 3);
      }
      work->push_back({operand, NewSubterm(&node->subterm_one_), depth + 1});
      return true;
    }

    // Redundant parentheses add no node.
    if (!text.empty() && text[0] == '(') {
      if (text.back() != ')') return false;
      text = text.substr(1, text.size() - 2);
      continue;
    }

    // Negation, as -1 times the rest.
    if (!text.empty() && text[0] == '-') {
      node->op_ = MATH_OP_MULT;
      Expression* minus_one = NewSubterm(&node->subterm_one_);
      minus_one->value_ = -1.0;
      minus_one->is_constant_ = true;
      work->push_back({text.substr(1), NewSubterm(&node->subterm_two_), depth + 1});
      return true;
    }

    // Leaves: a known name, a number written before a known name, a number, or
    // (without enforcement) any other text as a variable name. Cleaning leaves whitespace only
    // inside a leaf, for a name such as "dose level": a number, and a known name written with
    // blanks, are read without it.
    if (var_names.count(text) > 0) {
      node->var_name_ = text;
      return true;
    }
    const std::string compact = clean ? string_utils::RemoveAllWhitespace(text) : text;
    if (compact != text && var_names.count(compact) > 0) {
      node->var_name_ = compact;
      return true;
    }
    for (const std::string& name : var_names) {
      const size_t pos = compact.find(name);
      if (pos == std::string::npos) continue;
      double factor = 0.0;
      if (!string_utils::Stod(compact.substr(0, pos), &factor)) return false;
      node->op_ = MATH_OP_MULT;
      Expression* constant = NewSubterm(&node->subterm_one_);
      constant->value_ = factor;
      constant->is_constant_ = true;
      work->push_back({compact.substr(pos), NewSubterm(&node->subterm_two_), depth + 1});
      return true;
    }
    double number = 0.0;
    if (string_utils::Stod(compact, &number)) {
      node->value_ = number;
      node->is_constant_ = true;
      return true;
    }
    if (enforce_var_names) return false;
    node->var_name_ = text;
    return true;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Expression.

Expression::Expression(const Expression& other)
    : op_(other.op_),
      var_name_(other.var_name_),
      value_(other.value_),
      is_constant_(other.is_constant_) {
  CopyChildren(other, this);
}

Expression::Expression(Expression&& other) noexcept
    : op_(other.op_),
      var_name_(std::move(other.var_name_)),
      value_(other.value_),
      is_constant_(other.is_constant_),
      subterm_one_(std::move(other.subterm_one_)),
      subterm_two_(std::move(other.subterm_two_)) {
  other.op_ = MATH_OP_IDENTITY;
  other.var_name_.clear();
  other.value_ = 0.0;
  other.is_constant_ = false;
}

Expression& Expression::operator=(const Expression& other) {
  if (this != &other) *this = Expression(other);
  return *this;
}

Expression& Expression::operator=(Expression&& other) noexcept {
  if (this == &other) return *this;
  // Take the source's content before releasing the old children: the source may
  // lie inside them.
  std::unique_ptr<Expression> one = std::move(other.subterm_one_);
  std::unique_ptr<Expression> two = std::move(other.subterm_two_);
  std::string name = std::move(other.var_name_);
  const MathOperation op = other.op_;
  const double value = other.value_;
  const bool is_constant = other.is_constant_;
  other.op_ = MATH_OP_IDENTITY;
  other.var_name_.clear();
  other.value_ = 0.0;
  other.is_constant_ = false;
  ReleaseTree(std::move(subterm_two_));
  ReleaseTree(std::move(subterm_one_));
  op_ = op;
  var_name_ = std::move(name);
  value_ = value;
  is_constant_ = is_constant;
  subterm_one_ = std::move(one);
  subterm_two_ = std::move(two);
  return *this;
}

Expression::~Expression() {
  ReleaseTree(std::move(subterm_two_));
  ReleaseTree(std::move(subterm_one_));
}

bool IsEmptyExpression(const Expression& expression) {
  return expression.op_ == MATH_OP_IDENTITY && expression.var_name_.empty() &&
         !expression.is_constant_;
}

int GetExpressionDepth(const Expression& expression) {
  std::vector<std::pair<const Expression*, int>> pending = {{&expression, 1}};
  int depth = 0;
  while (!pending.empty()) {
    const std::pair<const Expression*, int> item = pending.back();
    pending.pop_back();
    depth = std::max(depth, item.second);
    if (item.first->subterm_one_ != nullptr) {
      pending.push_back({item.first->subterm_one_.get(), item.second + 1});
    }
    if (item.first->subterm_two_ != nullptr) {
      pending.push_back({item.first->subterm_two_.get(), item.second + 1});
    }
  }
  return depth;
}

void CopyExpression(const Expression& source, Expression* target) {
  if (target == nullptr || target == &source) return;
  *target = Expression(source);
}

Expression CopyExpression(const Expression& source) { return Expression(source); }

// ---------------------------------------------------------------------------------------------
// Printer.

std::string GetExpressionString(const Expression& expression) {
  // Work items are either a node still to print or a literal text (node null)
  // to append; a node's text is produced left to right without recursion.
  struct Piece {
    const Expression* node;
    const char* text;
  };
  std::string out;
  std::vector<Piece> pending;
  pending.push_back({&expression, nullptr});
  while (!pending.empty()) {
    const Piece piece = pending.back();
    pending.pop_back();
    if (piece.node == nullptr) {
      out += piece.text;
      continue;
    }
    const Expression& node = *piece.node;
    const int op = node.op_;
    if (op == MATH_OP_IDENTITY) {
      out += node.is_constant_ ? string_utils::Itoa(node.value_) : node.var_name_;
    } else if (IsOneArgumentOp(op)) {
      if (node.subterm_one_ == nullptr) {
        out += "Unable to perform evaluation: subterm_one_ is null";
      } else if (node.subterm_two_ != nullptr) {
        out += "Unable to perform evaluation: subterm_two_ is non-null";
      } else {
        out += kPrintForms[op].prefix;
        pending.push_back({nullptr, kPrintForms[op].suffix});
        pending.push_back({node.subterm_one_.get(), nullptr});
      }
    } else if (IsTwoArgumentOp(op)) {
      if (node.subterm_one_ == nullptr || node.subterm_two_ == nullptr) {
        out += "Unable to perform add/mult/pow: one of the subterms is null.";
      } else {
        out += kPrintForms[op].prefix;
        pending.push_back({nullptr, kPrintForms[op].suffix});
        pending.push_back({node.subterm_two_.get(), nullptr});
        pending.push_back({nullptr, kPrintForms[op].middle});
        pending.push_back({node.subterm_one_.get(), nullptr});
      }
    } else {
      out += "ERROR: Unsupported operation: " + string_utils::Itoa(op);
    }
  }
  return out;
}

std::string GetOpString(const MathOperation op) {
  switch (op) {
    case MATH_OP_ADD:
      return " + ";
    case MATH_OP_SUB:
      return " - ";
    case MATH_OP_MULT:
      return " * ";
    case MATH_OP_DIV:
      return " / ";
    case MATH_OP_POW:
      return "^";
    case MATH_OP_EQ:
      return " == ";
    case MATH_OP_NEQ:
      return " != ";
    case MATH_OP_FLOAT_EQ:
      return " ~= ";
    case MATH_OP_GT:
      return " > ";
    case MATH_OP_GTE:
      return " >= ";
    case MATH_OP_LT:
      return " < ";
    case MATH_OP_LTE:
      return " <= ";
    case MATH_OP_INC_GAMMA:
      return "IncGamma";
    case MATH_OP_REG_INC_GAMMA:
      return "RegIncGamma";
    default:
      std::cout << "Unknown operation, or unexpected self-operation: " << static_cast<int>(op)
                << std::endl;
      return "";
  }
}

std::string GetOpString(const MathOperation op, const std::string& argument) {
  // The indicator is written "I_(" here, unlike the tree printer; callers use
  // both forms.
  if (op == MATH_OP_INDICATOR) return "I_(" + argument + ")";
  if (!IsOneArgumentOp(op)) return "";
  return kPrintForms[op].prefix + argument + kPrintForms[op].suffix;
}

// ---------------------------------------------------------------------------------------------
// Parser.

namespace {

// ParseExpression giving up, with *too_deep set, at the first node deeper than max_depth.
bool ParseTree(const bool clean, const std::string& text, const bool enforce_var_names,
               const std::set<std::string>& var_names, const size_t max_depth, Expression* output,
               bool* too_deep) {
  *too_deep = false;
  if (output == nullptr) return false;
  // Children are parsed from an explicit stack, leftmost first, so that long
  // chains and deep nesting do not grow the call stack.
  std::vector<ParseItem> work;
  work.push_back({clean ? CleanFormulaText(text) : text, output, 1});
  while (!work.empty()) {
    ParseItem item = std::move(work.back());
    work.pop_back();
    // Every node lies at most as deep as a piece pushed with it (a chain's links and a constant
    // factor sit beside or above one), so checking the pieces bounds the whole tree.
    if (item.depth > max_depth) {
      *too_deep = true;
      return false;
    }
    if (!ParseNode(std::move(item.text), clean, enforce_var_names, var_names, item.node, item.depth,
                   &work)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseExpression(const bool clean, const std::string& text, const bool enforce_var_names,
                     const std::set<std::string>& var_names, Expression* output) {
  bool too_deep = false;
  return ParseTree(clean, text, enforce_var_names, var_names, std::numeric_limits<size_t>::max(),
                   output, &too_deep);
}

bool ParseExpressionWithinDepth(const std::string& text, const bool enforce_var_names,
                                const int max_depth, Expression* output, bool* too_deep) {
  static const std::set<std::string> kNoNames;
  bool deep = false;
  const bool parsed = ParseTree(true, text, enforce_var_names, kNoNames,
                                static_cast<size_t>(std::max(max_depth, 1)), output, &deep);
  if (too_deep != nullptr) *too_deep = deep;
  return parsed;
}

bool ParseExpression(const std::string& text, Expression* output) {
  static const std::set<std::string> kVarNames = {"x"};
  return ParseExpression(true, text, true, kVarNames, output);
}

bool ParseExpression(const std::string& text, const bool enforce_var_names, Expression* output) {
  static const std::set<std::string> kNoNames;
  return ParseExpression(true, text, enforce_var_names, kNoNames, output);
}

bool GetAdditiveTerms(const std::string& text, const std::string& /*unused*/,
                      ExpressionTermList* terms) {
  static const OperatorCharList kOperators = {{'+', 1}, {'-', 1}};
  // A leading minus stays on the first term instead of opening an empty one.
  if (!text.empty() && text[0] == '-') return GetTerms(text.substr(1), "-", kOperators, terms);
  return GetTerms(text, "", kOperators, terms);
}

bool GetMultiplicativeTerms(const std::string& text, const std::string& /*unused*/,
                            ExpressionTermList* terms) {
  static const OperatorCharList kOperators = {{'*', 1}, {'/', 1}};
  return GetTerms(text, "", kOperators, terms);
}

bool GetExponentTerms(const std::string& text, const std::string& /*unused*/,
                      ExpressionTermList* terms) {
  static const OperatorCharList kOperators = {{'^', 1}};
  return GetTerms(text, "", kOperators, terms);
}

bool GetArgumentTerms(const std::string& text, const std::string& /*unused*/,
                      ExpressionTermList* terms) {
  static const OperatorCharList kOperators = {{',', 1}};
  return GetTerms(text, "", kOperators, terms);
}

namespace {

// Splits 'text' at the operator 'op_text'; 'found' tells whether that gave exactly two terms, which
// then go to 'left' and 'right'. False when the text cannot be split or gives no term at all.
bool SplitAtOperator(const std::string& text, const std::string& op_text, std::string* left,
                     std::string* right, bool* found) {
  ExpressionTermList terms;
  if (!GetTerms(text, "", OperatorTextList{{op_text, static_cast<int>(op_text.size())}}, &terms)) {
    return false;
  }
  if (terms.empty()) return false;
  *found = terms.size() == 2;
  if (*found) {
    *left = terms[0].first;
    *right = terms[1].first;
  }
  return true;
}

}  // namespace

bool GetComparisonTerms(const std::string& text, std::string* left, std::string* right,
                        ComparisonOperation* op) {
  if (left == nullptr || right == nullptr || op == nullptr) return false;
  for (const ComparisonEntry& entry : kComparisons) {
    bool found = false;
    if (!SplitAtOperator(text, entry.text, left, right, &found)) return false;
    if (found) {
      *op = entry.comparison;
      return true;
    }
  }
  return true;
}

bool GetBooleanTerms(const std::string& text, std::string* left, std::string* right,
                     BooleanOperation* op) {
  if (left == nullptr || right == nullptr || op == nullptr) return false;
  for (const BooleanEntry& entry : kBooleanKeywords) {
    bool found = false;
    if (!SplitAtOperator(text, entry.text, left, right, &found)) return false;
    if (found) {
      *op = entry.op;
      return true;
    }
  }
  return true;
}

bool GetCommaTerms(const std::string& text, std::string* first, std::string* second) {
  if (first == nullptr || second == nullptr) return false;
  std::string rest = text;
  while (true) {
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) {
      *first += rest;
      return true;
    }
    const size_t paren = rest.find('(');
    if (paren == std::string::npos || paren > comma) {
      *first += rest.substr(0, comma);
      *second = rest.substr(comma + 1);
      return true;
    }
    // A parenthesised part before the comma is taken whole, commas inside it
    // included.
    const std::string sub = rest.substr(paren);
    int closing = 0;
    if (!GetClosingParentheses(sub, &closing)) {
      std::cout << "ERROR: Unable to GetClosingParentheses for: '" << sub << "'" << std::endl;
      return false;
    }
    *first += rest.substr(0, paren) + sub.substr(0, closing + 1);
    rest = sub.substr(closing + 1);
  }
}

std::string StripExtraneousParentheses(const std::string& text) {
  std::string stripped = text;
  while (stripped.size() >= 2 && stripped.front() == '(' && stripped.back() == ')') {
    stripped = stripped.substr(1, stripped.size() - 2);
  }
  return stripped;
}

bool GetClosingSymbol(const std::string& text, const std::pair<char, char>& symbols,
                      int* position) {
  if (position == nullptr || text.empty() || text[0] != symbols.first) return false;
  if (symbols.first == symbols.second) {
    const size_t pos = text.find(symbols.second, 1);
    if (pos == std::string::npos) return false;
    *position = static_cast<int>(pos);
    return true;
  }
  int depth = 1;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == symbols.first) {
      ++depth;
    } else if (text[i] == symbols.second) {
      --depth;
      if (depth == 0) {
        *position = static_cast<int>(i);
        return true;
      }
    }
  }
  return false;
}

bool GetClosingParentheses(const std::string& text, int* position) {
  if (text.size() < 2) return false;
  return GetClosingSymbol(text, {'(', ')'}, position);
}

bool CountOpenCloseParentheses(const bool check_negative, const std::string& text, int32_t* count) {
  if (count == nullptr || (check_negative && *count < 0)) {
    LogFatal(kParserSourceFile, 2945, "Mismatching parentheses");
  }
  for (const char c : text) {
    if (c == '(') {
      ++(*count);
    } else if (c == ')') {
      --(*count);
      if (check_negative && *count < 0) return false;
    }
  }
  return true;
}

bool StripEnclosingGroupingSymbols(const std::string& text, std::string* output) {
  if (output == nullptr) return false;
  *output = text;
  for (int k = 0; k < 4; ++k) {
    if (text.empty() || text[0] != kGroupingSymbols[k].first) continue;
    if (text.back() != kGroupingSymbols[k].second) return false;
    *output = text.size() >= 2 ? text.substr(1, text.size() - 2) : "";
    return true;
  }
  return true;
}

}  // namespace math_utils
