#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_structures.h"

// The model language: a model is one text "LHS=RHS". The left-hand side names the dependent
// variables in a form fixed by the model type; the right-hand side is a formula in the covariates.
// Every function returns true on success and appends its messages to error_msg when it is given
// (a null error text suppresses the message, never the failure). Nothing is printed.
namespace regression {

// Variable name that stands for subgroup membership; accepted by every check without a column.
extern const char kSubgroupIndicator[];

// Parses model_str for model_type into *model_lhs and *model_rhs (both required; *model_rhs should
// be an empty expression). An interval-censored model (types 5 and 6) needs a covariate: a
// right-hand side without a variable fails. When use_subgroup_as_covariate is given it tells
// whether the right-hand side uses kSubgroupIndicator. With a non-empty header every variable of
// both sides must be a header title; their column indices are added to input_cols_used (optional),
// and no function may be applied to a nominal column (title ending in "$"). Where no title is the
// name and some title is not UTF-8 (a file saved in Windows-1252), the message says so. An
// interval-censored model whose covariates use a column of its left-hand side, or whose interval
// ends (or time and status) name one column, fails too.
bool ParseModel(const std::string& model_str, const file_reader_utils::ModelType model_type,
                const std::vector<std::string>& header,
                file_reader_utils::DepVarDescription* model_lhs, math_utils::Expression* model_rhs,
                bool* use_subgroup_as_covariate, std::set<int>* input_cols_used,
                std::string* error_msg);

// Splits the model text at "=" and parses both sides without any header check; whitespace is
// dropped except inside a column name, which keeps it as written for the title lookup. A text
// without "=" (or with a leading "=") is a left-hand side only; *model_rhs then stays as it was.
// "==" and an empty term on the right-hand side (a trailing operator, "++", "(+") fail with a
// message that names the model text and shows the expected form.
bool ProcessUserEnteredModel(const std::string& model_str,
                             const file_reader_utils::ModelType model_type,
                             file_reader_utils::DepVarDescription* model_lhs,
                             math_utils::Expression* model_rhs, std::string* error_msg);

// Parses a left-hand side by model type into the matching member of *model_lhs, appending the
// printed names to its time_vars_names_ and dep_vars_names_. Type 4 must be refined first.
bool ParseDependentTerm(const std::string& lhs, const file_reader_utils::ModelType model_type,
                        file_reader_utils::DepVarDescription* model_lhs, std::string* error_msg);

// One formula; its printed form is appended to *dep_var_names.
bool ParseDependentTermLinearModel(const std::string& lhs, math_utils::Expression* dep_var,
                                   std::vector<std::string>* dep_var_names, std::string* error_msg);
bool ParseDependentTermLogisticModel(const std::string& lhs, math_utils::Expression* dep_var,
                                     std::vector<std::string>* dep_var_names,
                                     std::string* error_msg);

// "(time, status)" or "(start, stop, status)".
bool ParseDependentTermCoxModel(const std::string& lhs, std::vector<math_utils::Expression>* terms,
                                std::vector<std::string>* time_var_names,
                                std::vector<std::string>* dep_var_names, std::string* error_msg);
// "(time, status_1, status_2, ...)": the time, then one status per dependent variable.
bool ParseDependentTermTimeDependentNpmleModel(const std::string& lhs,
                                               std::vector<math_utils::Expression>* terms,
                                               std::vector<std::string>* time_var_names,
                                               std::vector<std::string>* dep_var_names,
                                               std::string* error_msg);
// "(L, U)" or "(Name: L, U; Name2: L2, U2; ...)": one (L, U) pair per dependent variable; an
// unnamed group k (from 0) is named "Dep_Var_" followed by k + 1.
bool ParseDependentTermTimeIndependentNpmleModel(const std::string& lhs,
                                                 std::vector<math_utils::Expression>* terms,
                                                 std::vector<std::string>* time_var_names,
                                                 std::vector<std::string>* dep_var_names,
                                                 std::string* error_msg);

// Adds the variable names of the formula to *vars. With a non-empty allowed set, a name outside it
// (other than kSubgroupIndicator) fails. Names inside an indicator, Gamma, Phi, a comparison or an
// incomplete gamma function are not collected.
bool ExtractVariablesFromExpression(const math_utils::Expression& expression,
                                    const std::set<std::string>& allowed,
                                    std::set<std::string>* vars, std::string* error_msg);
// The same over the left-hand side of the given model type.
bool ExtractVariablesFromExpression(const file_reader_utils::ModelType model_type,
                                    const file_reader_utils::DepVarDescription& model_lhs,
                                    const std::set<std::string>& allowed,
                                    std::set<std::string>* vars, std::string* error_msg);

// Checks that every variable of the formula is a title of title_to_column (title to column index),
// adds their columns to input_cols_used (optional), and forbids functions of nominal columns (the
// keys of nominal_columns).
bool SanityCheckVariables(const std::map<std::string, int>& title_to_column,
                          const std::map<int, std::set<std::string>>& nominal_columns,
                          const math_utils::Expression& expression, std::set<int>* input_cols_used,
                          std::string* error_msg);
bool SanityCheckIndependentVariables(const std::map<std::string, int>& title_to_column,
                                     const std::map<int, std::set<std::string>>& nominal_columns,
                                     const math_utils::Expression& expression,
                                     std::set<int>* input_cols_used, std::string* error_msg);
// SanityCheckVariables on every formula of the left-hand side of the model type.
bool SanityCheckDependentVariable(const file_reader_utils::ModelType model_type,
                                  const std::map<std::string, int>& title_to_column,
                                  const std::map<int, std::set<std::string>>& nominal_columns,
                                  const file_reader_utils::DepVarDescription& model_lhs,
                                  std::set<int>* input_cols_used, std::string* error_msg);
// Both sides; an empty right-hand side is not checked.
bool SanityCheckModel(const file_reader_utils::ModelType model_type,
                      const std::map<std::string, int>& title_to_column,
                      const std::map<int, std::set<std::string>>& nominal_columns,
                      const file_reader_utils::DepVarDescription& model_lhs,
                      const math_utils::Expression& model_rhs, std::set<int>* input_cols_used,
                      std::string* error_msg);

// Fails when a one-argument function or a power has a nominal variable as its operand (log(Race$),
// Race$^2). Sums, differences, products and quotients of nominal variables are allowed: they
// expand into indicators.
bool SanityCheckFunctionsAppliedToNominalVariables(const math_utils::Expression& expression,
                                                   const std::set<std::string>& nominal_vars,
                                                   std::string* error_msg);

// Notes on the products of the right-hand side whose factors are not terms of the model of their
// own: here "*" is the product alone, where R's formulas add the factors as terms too. One note
// "NOTE: ..." per such product (a product met twice is noted once), naming the factors that are
// no terms; constant factors are no factors, and a square (X_1*X_1) is noted neither. Empty when
// there is nothing to note.
std::vector<std::string> ProductFactorsNotes(const math_utils::Expression& model_rhs);
// The same notes, each ended by a newline.
std::string ProductFactorsNote(const math_utils::Expression& model_rhs);

// The names in the right-hand side of the model text `model_str` that hold ':' and name no title
// of `header` (TitleLookup), as R writes an interaction (X_1:X_2), which reads here as one
// column's name: each once, without its whitespace, from left to right. Only names among the
// formula's operators count, not those inside a function's argument (log(X_1:X_2)). Empty when
// the text has no right-hand side or it does not parse.
std::vector<std::string> InteractionNames(const std::string& model_str,
                                          const std::vector<std::string>& header);

}  // namespace regression
