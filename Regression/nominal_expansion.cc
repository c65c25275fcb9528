/*
 * Turns a parsed model formula into a list of linear terms with matching titles, replacing
 * text-valued variables by indicator variables. The formula is first cut at its top-level
 * additions. Each piece is then passed to ExpandTerm, which finds the variables to expand, counts
 * the combinations of their indicators, and has a recursive copier write one renamed expression
 * and one title per combination. The two ExpandExpression overloads differ only in the lookup they
 * hand to ExpandTerm: by column index or by name. Terms and titles are appended in step, so equal
 * positions belong together, and after a failure the output vectors may hold partial results.
 */
#include "Regression/nominal_expansion.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GenericUtils/map_utils.h"
#include "MathUtils/data_structures.h"
#include "Regression/model_language.h"
#include "StringUtils/string_utils.h"

namespace regression {

using math_utils::Expression;
using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

// These ranges rest on the numeric values of the MATH_OP_ constants. An operation that is neither
// the identity nor inside one of the two ranges counts as opaque and is copied whole, so
// renumbering or adding operations means revisiting both tests.
bool IsOneArgumentFunction(const int op) { return op >= 1 && op <= 8; }
bool IsArithmetic(const int op) { return op >= 12 && op <= 16; }
bool IsOpaque(const int op) {
  return op != math_utils::MATH_OP_IDENTITY && !IsOneArgumentFunction(op) && !IsArithmetic(op);
}

// An expanded variable and the names of its indicators (one per level after the reference).
struct ExpandedVariable {
  // The name as it stands in the term; it serves as the key when the term is copied with
  // replacements.
  string name;
  vector<string> indicators;
};

// Nominal values of a variable, or null when the variable is numeric. Sets *ok false (after
// appending a message) when the variable cannot be resolved.
typedef std::function<const set<string>*(const string& name, bool* ok)> NominalLookup;

// The first variable inside an opaque node (indicator, comparison, Gamma, Phi, incomplete gamma)
// for which is_expandable holds, or null.
const string* FindExpandableInsideOpaque(const Expression& node, const bool inside_opaque,
                                         const std::function<bool(const string&)>& is_expandable) {
  // The returned pointer refers to a name stored in the tree itself, so it is valid only as long
  // as the expression is.
  const int op = node.op_;
  if (op == math_utils::MATH_OP_IDENTITY) {
    if (inside_opaque && !node.is_constant_ && is_expandable(node.var_name_)) {
      return &node.var_name_;
    }
    return nullptr;
  }
  // Once set, the flag stays set for the whole subtree. In Phi(Race + Age) the addition is
  // arithmetic, but it lies below Phi, so Race is still reported; in Race + Phi(Age) Race is not.
  const bool now_opaque = inside_opaque || IsOpaque(op);
  for (const Expression* child : {node.subterm_one_.get(), node.subterm_two_.get()}) {
    if (child == nullptr) continue;
    const string* found = FindExpandableInsideOpaque(*child, now_opaque, is_expandable);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// Shared by the check made before expansion and the one made while copying, so both report the
// same text.
string OpaqueMessage(const Expression& term, const string& name) {
  return "ERROR in expanding term '" + math_utils::GetExpressionString(term) + "': variable '" +
         name +
         "' takes text values (or is the subgroup indicator), so it cannot be used inside an "
         "indicator, comparison, Gamma, Phi or incomplete gamma function.\n";
}

string SubgroupIndicatorName(const vector<string>& subgroup) {
  return "I_(Subgroup=" + string_utils::Join(subgroup, ",") + ")";
}

// Works in three stages: gather the expandable variables with their indicators, check that the
// term can be expanded and how large the result is, then write one copy of the term per
// combination. The first two stages append nothing to the outputs, so a term refused there leaves
// them as they were.
bool ExpandTerm(const Expression& term, const set<string>& allowed,
                const vector<vector<string>>& subgroups, const NominalLookup& nominal_lookup,
                vector<Expression>* terms, vector<string>* legend, string* error_msg) {
  if (terms == nullptr || legend == nullptr) return false;
  // The set removes duplicates and fixes the order. In Race * Race the variable is expanded once
  // and both occurrences receive the same indicator, so no mixed pairs of levels arise.
  set<string> vars;
  if (!ExtractVariablesFromExpression(term, allowed, &vars, error_msg)) return false;

  vector<ExpandedVariable> expanded;
  for (const string& name : vars) {
    // Handled ahead of the lookup because its levels come from the subgroups, not from a data
    // column.
    if (name == kSubgroupIndicator) {
      // The first subgroup is the reference, so fewer than two would leave no indicator.
      if (subgroups.size() < 2) {
        string_utils::AppendIfGiven(
            error_msg, "ERROR: Unable to use I_Subgroup as a covariate, as there are only " +
                           string_utils::Itoa(static_cast<int>(subgroups.size())) + "subgroups.\n");
        return false;
      }
      expanded.push_back(ExpandedVariable{name, {}});
      for (size_t i = 1; i < subgroups.size(); ++i) {
        expanded.back().indicators.push_back(SubgroupIndicatorName(subgroups[i]));
      }
      continue;
    }
    bool ok = true;
    const set<string>* values = nominal_lookup(name, &ok);
    // Must be tested before the null check below: an unresolved name also comes back as null and
    // would otherwise pass as numeric.
    if (!ok) {
      string_utils::AppendIfGiven(
          error_msg, "ERROR: No column in header line of data file has name '" + name +
                         "' from term on model RHS:\n\t" + math_utils::GetExpressionString(term) +
                         "\n");
      return false;
    }
    if (values == nullptr) continue;
    expanded.push_back(ExpandedVariable{name, {}});
    for (auto itr = values->begin(); itr != values->end(); ++itr) {
      // The set is sorted, so the reference is the smallest value as text: the values a, b, c of
      // Race yield I_(Race=b) and I_(Race=c). A row with the value a is the one for which both
      // indicators are zero.
      if (itr == values->begin()) continue;  // The reference level.
      expanded.back().indicators.push_back("I_(" + name + "=" + *itr + ")");
    }
  }

  // The ok flag can be ignored here, since a name that does not resolve yields null and so counts
  // as not expandable.
  const auto is_expandable = [&](const string& name) {
    if (name == kSubgroupIndicator) return true;
    bool ok = true;
    return nominal_lookup(name, &ok) != nullptr;
  };
  // Runs before the level counts are examined, so a nominal variable inside an opaque function is
  // reported as such even when it has only one value.
  const string* hidden = FindExpandableInsideOpaque(term, false, is_expandable);
  if (hidden != nullptr) {
    string_utils::AppendIfGiven(error_msg, OpaqueMessage(term, *hidden));
    return false;
  }

  // Mixed radix: variable k advances every radix[k] combinations.
  vector<int64_t> radix(1, 1);
  for (const ExpandedVariable& variable : expanded) {
    const int64_t count = static_cast<int64_t>(variable.indicators.size());
    // A single level gives no indicator and the term no combination: the term would leave the
    // model without a word. (The subgroup indicator has at least two levels here.)
    if (count == 0) {
      // Looked up again only to word the message, which tells an empty set of values from a single
      // one.
      bool ok = true;
      const set<string>* values = nominal_lookup(variable.name, &ok);
      string level_text = "has no value";
      if (values != nullptr && !values->empty()) {
        level_text = "has the single value '" + *values->begin() + "'";
      }
      string_utils::AppendIfGiven(
          error_msg, "ERROR: The term '" +
                         string_utils::StripParentheses(math_utils::GetExpressionString(term)) +
                         "' of the model gives no covariate: its nominal column '" + variable.name +
                         "' " + level_text +
                         " among the rows read, and a nominal covariate needs at least two "
                         "values.\n");
      return false;
    }
    // Dividing instead of multiplying tests the limit without forming a product that could
    // overflow. With 400 combinations so far and 300 more levels, 100000 / 300 is 333, and 400
    // exceeds it, so the term is refused (400 * 300 = 120000). The zero case above has to return
    // first, or this would divide by zero.
    if (radix.back() > kMaxLinearTermsPerTerm / count) {
      string_utils::AppendIfGiven(
          error_msg, "ERROR in expanding non-numeric covariate to indicator function: term '" +
                         math_utils::GetExpressionString(term) + "' expands into more than " +
                         string_utils::Itoa(static_cast<int>(kMaxLinearTermsPerTerm)) +
                         " linear terms.\n");
      return false;
    }
    // Afterwards radix has one entry more than expanded: radix[k] is the product of the counts
    // before variable k, and the last entry is the total.
    radix.push_back(radix.back() * count);
  }
  // A term with no expandable variable leaves radix at its initial 1, so the loop below runs once
  // and produces a plain copy.
  const int64_t num_combinations = radix.back();

  // Kept across combinations: each pass overwrites the same keys, so no entry from an earlier pass
  // survives.
  map<string, string> var_to_indicator;
  for (int64_t c = 0; c < num_combinations; ++c) {
    for (size_t k = 0; k < expanded.size(); ++k) {
      // Extracts digit k of c. With 2 and 3 indicators radix is 1, 2, 6; for c = 3 the first
      // variable gets (3 % 2) / 1 = 1 and the second (3 % 6) / 2 = 1, so both take their second
      // indicator. The digit is always below the variable's count, which keeps the index in range.
      const int64_t choice = (c % radix[k + 1]) / radix[k];
      var_to_indicator[expanded[k].name] = expanded[k].indicators[choice];
    }
    // The copier needs an empty node and appends to the title, so both slots are created fresh. If
    // it fails, these unfinished last entries stay in the vectors.
    terms->emplace_back();
    legend->emplace_back();
    if (!ReplaceVariableInExpressionWithIndicatorExpansion(term, var_to_indicator, &terms->back(),
                                                           &legend->back(), error_msg)) {
      return false;
    }
  }
  return true;
}

// The first variable of the tree that names holds, or null.
const string* FindVariable(const Expression& node, const map<string, string>& names) {
  // Unlike FindExpandableInsideOpaque, this reports a match at any depth, because it is called on
  // a node already known to be opaque.
  if (node.op_ == math_utils::MATH_OP_IDENTITY) {
    return !node.is_constant_ && names.count(node.var_name_) > 0 ? &node.var_name_ : nullptr;
  }
  for (const Expression* child : {node.subterm_one_.get(), node.subterm_two_.get()}) {
    if (child == nullptr) continue;
    const string* found = FindVariable(*child, names);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// Appends a message and returns false when an additive term is written twice: its linear terms
// would be identical columns, whose coefficients cannot be told apart. 'seen' holds the printed
// forms of the terms before it.
bool CheckTermNotRepeated(const Expression& term, set<string>* seen, string* error_msg) {
  // Terms are compared by printed form, not by meaning, so two different spellings of the same
  // product are caught only if they print alike.
  const string printed = math_utils::GetExpressionString(term);
  if (seen->insert(printed).second) return true;
  string_utils::AppendIfGiven(
      error_msg, "ERROR: The term '" + string_utils::StripParentheses(printed) +
                     "' appears more than once on the right-hand side of the model.\n");
  return false;
}

}  // namespace

// Recurses into the left operand before the right, which keeps the written order: (A + B) + C
// gives A, B, C.
bool GetLinearTermsInExpression(const Expression& expression, vector<Expression>* terms,
                                string* error_msg) {
  if (terms == nullptr) return false;
  if (math_utils::IsEmptyExpression(expression)) return true;
  // Only additions at the top of the tree are split. A product such as (A + B) * C is not
  // multiplied out and stays one term.
  if (expression.op_ != math_utils::MATH_OP_ADD) {
    terms->push_back(math_utils::CopyExpression(expression));
    return true;
  }
  if (expression.subterm_one_ == nullptr || expression.subterm_two_ == nullptr) {
    string_utils::AppendIfGiven(error_msg,
                                "ERROR in parsing Model RHS: one of the subterms is null.\n\t" +
                                    math_utils::GetExpressionString(expression) + "\n");
    return false;
  }
  return GetLinearTermsInExpression(*expression.subterm_one_, terms, error_msg) &&
         GetLinearTermsInExpression(*expression.subterm_two_, terms, error_msg);
}

// The lookup takes two steps, from name to column index and from index to values. A missing title
// is an error, while a column without an entry in nominal_columns is numeric.
bool ExpandExpression(const Expression& term, const map<string, int>& title_to_column,
                      const vector<vector<string>>& subgroups,
                      const map<int, set<string>>& nominal_columns, vector<Expression>* terms,
                      vector<string>* legend, string* error_msg) {
  const NominalLookup lookup = [&](const string& name, bool* ok) -> const set<string>* {
    const auto column = title_to_column.find(name);
    if (column == title_to_column.end()) {
      *ok = false;
      return nullptr;
    }
    const auto values = nominal_columns.find(column->second);
    // The pointer refers into the caller's map, which is not modified while ExpandTerm uses it.
    return values == nominal_columns.end() ? nullptr : &values->second;
  };
  return ExpandTerm(term, map_utils::Keys(title_to_column), subgroups, lookup, terms, legend,
                    error_msg);
}

bool ExpandExpression(const Expression& term, const set<string>& titles,
                      const vector<vector<string>>& subgroups,
                      const map<string, set<string>>& nominal_values, vector<Expression>* terms,
                      vector<string>* legend, string* error_msg) {
  // This lookup never clears ok: a name without an entry is simply numeric. Unknown names can
  // therefore be rejected only by the check against titles in ExtractVariablesFromExpression.
  const NominalLookup lookup = [&](const string& name, bool*) -> const set<string>* {
    const auto values = nominal_values.find(name);
    return values == nominal_values.end() ? nullptr : &values->second;
  };
  return ExpandTerm(term, titles, subgroups, lookup, terms, legend, error_msg);
}

// Builds the copy and its title together in one recursion. For Race * Age with Race mapped to
// I_(Race=b), the leaves give the titles "I_(Race=b)" and "Age", and the product node wraps each
// in parentheses around its operator.
bool ReplaceVariableInExpressionWithIndicatorExpansion(const Expression& term,
                                                       const map<string, string>& var_to_indicator,
                                                       Expression* output, string* legend,
                                                       string* error_msg) {
  if (output == nullptr || legend == nullptr) return false;
  const int op = term.op_;
  output->op_ = term.op_;
  if (op == math_utils::MATH_OP_IDENTITY) {
    const string text = term.is_constant_ ? string_utils::Itoa(term.value_) : term.var_name_;
    const auto itr = var_to_indicator.find(text);
    const string& replacement = itr == var_to_indicator.end() ? text : itr->second;
    legend->append(replacement);
    // The indicator takes the place of the variable's name in an ordinary variable leaf, so
    // whatever evaluates the copy must supply a value under that name. Constants carry no name.
    output->var_name_ = term.is_constant_ ? string() : replacement;
    output->value_ = term.value_;
    output->is_constant_ = term.is_constant_;
    return true;
  }
  if (IsOneArgumentFunction(op)) {
    // A function node must have exactly one operand, in the first slot; a filled second slot is
    // refused as well.
    if (term.subterm_one_ == nullptr || term.subterm_two_ != nullptr) {
      string_utils::AppendIfGiven(
          error_msg,
          "ERROR in parsing model RHS: Unable to perform operation: one of the subterms is "
          "null.\n\t" +
              math_utils::GetExpressionString(term) + "\n");
      return false;
    }
    output->subterm_one_.reset(new Expression());
    // Collected apart from legend because the function's name has to be written around the
    // finished argument.
    string argument;
    if (!ReplaceVariableInExpressionWithIndicatorExpansion(*term.subterm_one_, var_to_indicator,
                                                           output->subterm_one_.get(), &argument,
                                                           error_msg)) {
      return false;
    }
    legend->append(math_utils::GetOpString(term.op_, argument));
    return true;
  }
  if (IsArithmetic(op)) {
    if (term.subterm_one_ == nullptr || term.subterm_two_ == nullptr) {
      string_utils::AppendIfGiven(
          error_msg,
          "ERROR in parsing model RHS: Unable to perform add/mult/pow: one of the subterms is "
          "null.\n\t" +
              math_utils::GetExpressionString(term) + "\n");
      return false;
    }
    // The recursion writes into existing nodes and refuses a null output, so both children are
    // allocated first.
    output->subterm_one_.reset(new Expression());
    output->subterm_two_.reset(new Expression());
    string left;
    string right;
    if (!ReplaceVariableInExpressionWithIndicatorExpansion(
            *term.subterm_one_, var_to_indicator, output->subterm_one_.get(), &left, error_msg) ||
        !ReplaceVariableInExpressionWithIndicatorExpansion(
            *term.subterm_two_, var_to_indicator, output->subterm_two_.get(), &right, error_msg)) {
      return false;
    }
    legend->append("(" + left + ")" + math_utils::GetOpString(term.op_) + "(" + right + ")");
    return true;
  }
  // An indicator, comparison, Gamma, Phi or incomplete gamma node evaluates as written; it cannot
  // carry an indicator expansion inside it.
  const string* hidden = FindVariable(term, var_to_indicator);
  if (hidden != nullptr) {
    string_utils::AppendIfGiven(error_msg, OpaqueMessage(term, *hidden));
    return false;
  }
  math_utils::CopyExpression(term, output);
  legend->append(math_utils::GetExpressionString(term));
  return true;
}

bool GetLegendAndLinearTerms(const bool include_constant, const map<string, int>& title_to_column,
                             const vector<vector<string>>& subgroups,
                             const map<int, set<string>>& nominal_columns,
                             const Expression& model_rhs,
                             vector<set<int>>* orig_terms_to_legend_indices,
                             vector<Expression>* terms, vector<string>* legend, string* error_msg) {
  if (terms == nullptr || legend == nullptr) return false;
  vector<Expression> additive_terms;
  // Splitting into a local vector before clearing means a malformed formula leaves the caller's
  // terms and legend untouched.
  if (!GetLinearTermsInExpression(model_rhs, &additive_terms, error_msg)) return false;
  terms->clear();
  legend->clear();
  if (include_constant) {
    legend->push_back("Constant");
    terms->emplace_back();
    math_utils::ParseExpression("1.0", false, &terms->back());
  }
  set<string> seen;
  for (const Expression& additive_term : additive_terms) {
    // Checked on the term as written, before expansion, so the message names what stands in the
    // formula rather than one of its indicator columns.
    if (!CheckTermNotRepeated(additive_term, &seen, error_msg)) return false;
    // Marks where this term's block begins. With a constant, Race (values a, b, c) + Age gives
    // Race the positions 1 and 2 and Age the position 3.
    const size_t first_new = terms->size();
    if (!ExpandExpression(additive_term, title_to_column, subgroups, nominal_columns, terms, legend,
                          error_msg)) {
      return false;
    }
    if (orig_terms_to_legend_indices != nullptr) {
      // This vector is not cleared, unlike the other outputs, so it must be passed empty if entry
      // k is to describe additive term k.
      orig_terms_to_legend_indices->emplace_back();
      for (size_t i = first_new; i < terms->size(); ++i) {
        orig_terms_to_legend_indices->back().insert(static_cast<int>(i));
      }
    }
  }
  return true;
}

// Follows the same steps as the overload above but does not record which linear terms came from
// which additive term.
bool GetLegendAndLinearTerms(const bool include_constant, const set<string>& titles,
                             const vector<vector<string>>& subgroups,
                             const map<string, set<string>>& nominal_values,
                             const Expression& model_rhs, vector<Expression>* terms,
                             vector<string>* legend, string* error_msg) {
  if (terms == nullptr || legend == nullptr) return false;
  vector<Expression> additive_terms;
  if (!GetLinearTermsInExpression(model_rhs, &additive_terms, error_msg)) return false;
  terms->clear();
  legend->clear();
  if (include_constant) {
    legend->push_back("Constant");
    terms->emplace_back();
    math_utils::ParseExpression("1.0", false, &terms->back());
  }
  set<string> seen;
  for (const Expression& additive_term : additive_terms) {
    if (!CheckTermNotRepeated(additive_term, &seen, error_msg)) return false;
    if (!ExpandExpression(additive_term, titles, subgroups, nominal_values, terms, legend,
                          error_msg)) {
      return false;
    }
  }
  return true;
}

// Here legend may be null, and terms are neither expanded nor checked for repetition. The outputs
// are cleared before the formula is split, so a failure leaves them without their earlier
// contents.
bool GetLegendAndLinearTermsForSimulation(const bool include_constant, const Expression& model_rhs,
                                          vector<Expression>* terms, vector<string>* legend,
                                          string* error_msg) {
  if (terms == nullptr) return false;
  terms->clear();
  if (legend != nullptr) legend->clear();
  if (include_constant) {
    terms->emplace_back();
    math_utils::ParseExpression("1.0", false, &terms->back());
    if (legend != nullptr) legend->push_back("Constant");
  }
  // Skips the constant, whose title is already in place, when titles are made from the printed
  // terms.
  const size_t first_new = terms->size();
  if (!GetLinearTermsInExpression(model_rhs, terms, error_msg)) return false;
  if (legend != nullptr) {
    for (size_t i = first_new; i < terms->size(); ++i) {
      legend->push_back(
          string_utils::StripParentheses(math_utils::GetExpressionString((*terms)[i])));
    }
  }
  return true;
}

// Appends to legend without clearing it. Keys of nominal_columns are zero-based positions in
// header, and the titles have the form I_Race_b, unlike the I_(Race=b) that term expansion writes,
// so the two cannot be matched as text.
bool ConstructLegend(const vector<string>& header, const map<int, set<string>>& nominal_columns,
                     vector<string>* legend, string* error_msg) {
  if (legend == nullptr) return false;
  for (size_t i = 0; i < header.size(); ++i) {
    const auto values = nominal_columns.find(static_cast<int>(i));
    if (values == nominal_columns.end()) {
      legend->push_back(header[i]);
      continue;
    }
    // Only a count of exactly one is refused; an empty set passes and adds no title. Titles of the
    // columns before a refused one remain in legend.
    if (values->second.size() == 1) {
      string_utils::AppendIfGiven(
          error_msg, "ERROR in data input: Found only one distinct nominal value in column " +
                         string_utils::Itoa(static_cast<int>(i)) +
                         " (this will lead to non-invertible matrix).\n");
      return false;
    }
    for (auto itr = values->second.begin(); itr != values->second.end(); ++itr) {
      // Omits the reference level, the same smallest value that ExpandTerm leaves out.
      if (itr == values->second.begin()) continue;
      legend->push_back("I_" + header[i] + "_" + *itr);
    }
  }
  return true;
}

}  // namespace regression
