#pragma once

#include <Eigen/Dense>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MathUtils/data_holder.h"
#include "MathUtils/data_structures.h"

// The values of the variables that a model's linear terms name, for one data row: a numeric column
// gives its number, a nominal column 1 or 0 for each of its indicators "I_(" + title + "=" + value
// +
// ")" (the first value in ascending order is the reference and has none), and the subgroup index
// 1 or 0 for each "I_(Subgroup=" + values joined with "," + ")" after subgroup 0.
// Values are inserted only where a name is not yet present. When missing is given and na_strings
// is not empty, a cell whose text is in na_strings sets *missing to true and the call returns true
// at once. All functions return true on success and append messages to error_msg when given.
namespace regression {

// By column: reads the cell of every column of title_to_column (title to column index); a
// subgroup_index below 0 means the row has no subgroup. A row too short for a column fails.
bool GetVariableValuesFromDataRow(const int subgroup_index,
                                  const std::vector<std::vector<std::string>>& subgroups,
                                  const std::set<std::string>& na_strings,
                                  const std::map<int, std::set<std::string>>& nominal_columns,
                                  const std::map<std::string, int>& title_to_column,
                                  const std::vector<math_utils::DataHolder>& row, bool* missing,
                                  std::map<std::string, double>* values, std::string* error_msg);

// By name: reads the cell of every name of var_names from row (title to cell).
bool GetVariableValuesFromDataRow(
    const std::set<std::string>& var_names, const int subgroup_index,
    const std::vector<std::vector<std::string>>& subgroups, const std::set<std::string>& na_strings,
    const std::map<std::string, std::set<std::string>>& nominal_values,
    const std::map<std::string, math_utils::DataHolder>& row, bool* missing,
    std::map<std::string, double>* values, std::string* error_msg);

// By column without subgroups; nominal values keyed by title (titles missing from title_to_column
// are dropped).
bool GetVariableValuesFromDataRow(
    const std::set<std::string>& na_strings,
    const std::map<std::string, std::set<std::string>>& nominal_values,
    const std::map<std::string, int>& title_to_column,
    const std::vector<math_utils::DataHolder>& row, bool* missing,
    std::map<std::string, double>* values, std::string* error_msg);

// By name without subgroups and without a missing-value test.
bool GetVariableValuesFromDataRow(
    const std::set<std::string>& var_names,
    const std::map<std::string, std::set<std::string>>& nominal_values,
    const std::map<std::string, math_utils::DataHolder>& row, std::map<std::string, double>* values,
    std::string* error_msg);

// The value of every linear term for the row, into *covariate_values (resized to the number of
// terms). A row holding a missing value returns true and leaves the output untouched.
bool ComputeRowCovariateValues(const int subgroup_index,
                               const std::vector<std::vector<std::string>>& subgroups,
                               const std::set<std::string>& na_strings,
                               const std::map<int, std::set<std::string>>& nominal_columns,
                               const std::vector<math_utils::Expression>& linear_terms,
                               const std::map<std::string, int>& title_to_column,
                               const std::vector<math_utils::DataHolder>& row,
                               Eigen::VectorXd* covariate_values, std::string* error_msg);

// Whether the term applies Gamma, IncGamma or RegIncGamma anywhere.
bool ContainsGammaFunction(const math_utils::Expression& term);

// Checks that every Gamma, IncGamma and RegIncGamma of the term gets arguments in its domain under
// values: Gamma's argument and the incomplete functions' shape (first argument) above 0, their
// point (second argument) at least 0. Inner functions are checked before the arguments that hold
// them are evaluated, since the gamma routines end the process on a bad argument. An argument
// that cannot be evaluated (a variable without a value) is left to the evaluation's own message.
// Returns false and appends to *problem (when given) a description of the first argument out of
// its domain, naming the function, its printed form and the value.
bool CheckGammaArguments(const math_utils::Expression& term,
                         const std::map<std::string, double>& values, std::string* problem);

}  // namespace regression
