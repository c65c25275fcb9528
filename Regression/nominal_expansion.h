#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MathUtils/data_structures.h"

// Expansion of a model's right-hand side into linear terms (one coefficient each) and their titles
// (the legend). A nominal variable (one with an entry in the nominal values) is replaced by the
// indicators "I_(" + name + "=" + value + ")" of its values after the first in ascending order;
// kSubgroupIndicator by "I_(Subgroup=" + the subgroup's values joined with "," + ")" for every
// subgroup after the first. A term with several such variables yields one linear term per
// combination, the variable first in name order varying fastest.
// All functions return true on success and append messages to error_msg when it is given.
namespace regression {

// A term may expand into at most this many linear terms; more is surely a mistaken column (an id
// or a free-text column marked nominal), and would exhaust memory.
constexpr int64_t kMaxLinearTermsPerTerm = 100000;

// Appends the additive terms of the formula, in written order, as copies; a subtraction is one
// term. An empty expression adds nothing.
bool GetLinearTermsInExpression(const math_utils::Expression& expression,
                                std::vector<math_utils::Expression>* terms, std::string* error_msg);

// Expands one additive term; appends its linear terms and legend texts. Variables must be titles
// (keys of title_to_column); a variable is nominal when its column index has an entry in
// nominal_columns. Fails when a nominal variable has fewer than two values (the term would yield
// no linear term), naming the term and the value, and when a nominal variable stands inside an
// indicator, comparison, Gamma, Phi or incomplete gamma function, which cannot be expanded.
bool ExpandExpression(const math_utils::Expression& term,
                      const std::map<std::string, int>& title_to_column,
                      const std::vector<std::vector<std::string>>& subgroups,
                      const std::map<int, std::set<std::string>>& nominal_columns,
                      std::vector<math_utils::Expression>* terms, std::vector<std::string>* legend,
                      std::string* error_msg);
// The same with nominal values keyed by variable name.
bool ExpandExpression(const math_utils::Expression& term, const std::set<std::string>& titles,
                      const std::vector<std::vector<std::string>>& subgroups,
                      const std::map<std::string, std::set<std::string>>& nominal_values,
                      std::vector<math_utils::Expression>* terms, std::vector<std::string>* legend,
                      std::string* error_msg);

// Writes into *output (an empty node) a copy of term in which every variable named in
// var_to_indicator is renamed to its indicator, and appends the term's title to *legend:
// "(I_(Race=b)) * (Age)", "log(Age)". An indicator, comparison, Gamma, Phi or incomplete gamma
// node is copied whole and titled by its printed form; it must not contain a renamed variable.
bool ReplaceVariableInExpressionWithIndicatorExpansion(
    const math_utils::Expression& term, const std::map<std::string, std::string>& var_to_indicator,
    math_utils::Expression* output, std::string* legend, std::string* error_msg);

// Clears *terms and *legend and fills them from the whole right-hand side: "Constant" with the
// term 1.0 first when include_constant is set, then the expansion of each additive term in order.
// When orig_terms_to_legend_indices is given, one set per additive term is appended to it, holding
// the positions (the constant counting as position 0) of the linear terms that term produced.
// An additive term written twice (the same printed form) fails, naming it; the outputs keep the
// terms before it.
bool GetLegendAndLinearTerms(const bool include_constant,
                             const std::map<std::string, int>& title_to_column,
                             const std::vector<std::vector<std::string>>& subgroups,
                             const std::map<int, std::set<std::string>>& nominal_columns,
                             const math_utils::Expression& model_rhs,
                             std::vector<std::set<int>>* orig_terms_to_legend_indices,
                             std::vector<math_utils::Expression>* terms,
                             std::vector<std::string>* legend, std::string* error_msg);
// The same with nominal values keyed by variable name.
bool GetLegendAndLinearTerms(const bool include_constant, const std::set<std::string>& titles,
                             const std::vector<std::vector<std::string>>& subgroups,
                             const std::map<std::string, std::set<std::string>>& nominal_values,
                             const math_utils::Expression& model_rhs,
                             std::vector<math_utils::Expression>* terms,
                             std::vector<std::string>* legend, std::string* error_msg);

// The additive terms without expansion (a simulation knows no nominal values); each legend entry
// (when legend is given) is the term's printed form without one pair of enclosing parentheses.
bool GetLegendAndLinearTermsForSimulation(const bool include_constant,
                                          const math_utils::Expression& model_rhs,
                                          std::vector<math_utils::Expression>* terms,
                                          std::vector<std::string>* legend, std::string* error_msg);

// A legend straight from the header: a numeric column gives its title, a nominal column
// "I_" + title + "_" + value for each value after the first. A nominal column with exactly one
// value fails (its indicator would be constant).
bool ConstructLegend(const std::vector<std::string>& header,
                     const std::map<int, std::set<std::string>>& nominal_columns,
                     std::vector<std::string>* legend, std::string* error_msg);

}  // namespace regression
