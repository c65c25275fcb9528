/*
 * Turns one data row into a map from variable name to number, then evaluates a model's linear
 * terms against that map to get the row's covariate vector. Rows come either as a vector read
 * through a title-to-column map or as a map keyed by title, and both forms pass each cell through
 * StoreCell, so missing, nominal and numeric cells are treated alike. Subgroup indicators go in
 * before the cells, and insertion keeps whatever entry is already there. Two further functions
 * find gamma functions in a term and test their arguments against such a map, ahead of evaluation.
 */
#include "Regression/data_row_values.h"

#include <Eigen/Dense>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MathUtils/data_holder.h"
#include "MathUtils/eq_solver.h"
#include "StringUtils/string_utils.h"

namespace regression {

using math_utils::DataHolder;
using math_utils::Expression;
using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

// Subgroup 0 is the reference and gets no entry. With three subgroups, index 2 stores 0 for
// subgroup 1 and 1 for subgroup 2, while index 0 stores 0 for both. A negative index stores
// nothing at all.
void AddSubgroupIndicators(const int subgroup_index, const vector<vector<string>>& subgroups,
                           map<string, double>* values) {
  if (subgroup_index < 0) return;
  for (size_t i = 1; i < subgroups.size(); ++i) {
    values->emplace("I_(Subgroup=" + string_utils::Join(subgroups[i], ",") + ")",
                    static_cast<int>(i) == subgroup_index ? 1.0 : 0.0);
  }
}

// A missing cell is kept apart from a failed one because the callers end the row in both cases but
// return true for the first and false for the second.
enum class CellOutcome { kStored, kMissing, kFailed };

// Steps shared by both row forms once the cell's kind is known to be text or number: the missing
// test, then the nominal indicators or the number.
CellOutcome StoreCell(const string& title, const DataHolder& cell, const set<string>* nominal,
                      const set<string>& na_strings, bool* missing, map<string, double>* values,
                      string* error_msg) {
  const bool is_text = cell.type_ == math_utils::DATA_HOLDER_STRING;
  // This test precedes the checks on the cell's kind, so a text such as "NA" listed in na_strings
  // marks a numeric column's cell as missing instead of raising the error further down. A null
  // missing pointer turns the test off.
  if (missing != nullptr && !na_strings.empty()) {
    // A number is compared by its printed form, so an entry of na_strings matches it only when
    // spelled exactly as Itoa writes that number.
    const string text = is_text ? cell.name_ : string_utils::Itoa(cell.value_);
    if (na_strings.count(text) > 0) {
      *missing = true;
      return CellOutcome::kMissing;
    }
  }
  // A non-null set marks the column as nominal, even if the set is empty; null means the column is
  // numeric.
  if (nominal != nullptr) {
    if (!is_text) {
      string_utils::AppendIfGiven(error_msg,
                                  "ERROR: Expected a text in the column '" + title +
                                      "', which holds categories, but found the number " +
                                      string_utils::Itoa(cell.value_) + ".\n");
      return CellOutcome::kFailed;
    }
    // The set iterates in ascending order, so its first element is the reference. For title T with
    // values a, b and c, a cell "b" stores I_(T=b) as 1 and I_(T=c) as 0, and a cell "a" stores 0
    // for both. A set of one value stores nothing and still succeeds.
    for (auto itr = nominal->begin(); itr != nominal->end(); ++itr) {
      if (itr == nominal->begin()) continue;  // The reference level has no indicator.
      values->emplace("I_(" + title + "=" + *itr + ")", cell.name_ == *itr ? 1.0 : 0.0);
    }
    return CellOutcome::kStored;
  }
  if (is_text) {
    string_utils::AppendIfGiven(error_msg, "ERROR: Expected a number in the numeric column '" +
                                               title + "', but found the text '" + cell.name_ +
                                               "'.\n");
    return CellOutcome::kFailed;
  }
  // emplace leaves an existing entry of this name unchanged, so a value the caller put in the map
  // beforehand wins over the cell.
  values->emplace(title, cell.value_);
  return CellOutcome::kStored;
}

// Callers must test this before StoreCell, which treats every cell that is not a text as a number.
bool IsTextOrNumber(const DataHolder& cell) {
  return cell.type_ == math_utils::DATA_HOLDER_STRING ||
         cell.type_ == math_utils::DATA_HOLDER_NUMERIC;
}

// The by-column reading; nominal_of(title, column) gives the column's nominal values or null.
template <typename NominalOf>
bool ReadRowByColumn(const int subgroup_index, const vector<vector<string>>& subgroups,
                     const set<string>& na_strings, const NominalOf& nominal_of,
                     const map<string, int>& title_to_column, const vector<DataHolder>& row,
                     bool* missing, map<string, double>* values, string* error_msg) {
  if (values == nullptr) {
    string_utils::AppendIfGiven(error_msg, "ERROR in GetVariableValuesFromDataRow: Null values.\n");
    return false;
  }
  AddSubgroupIndicators(subgroup_index, subgroups, values);
  // Columns are visited in order of title, not of position, so when several cells are bad the
  // error names the one whose title sorts first.
  for (const auto& title_and_column : title_to_column) {
    const string& title = title_and_column.first;
    const int column = title_and_column.second;
    // Guards the unchecked row[column] below. The message counts columns from 1, so index 4 is
    // reported as column 5.
    if (column < 0 || static_cast<size_t>(column) >= row.size()) {
      string_utils::AppendIfGiven(
          error_msg, "ERROR: Data row has " + string_utils::Itoa(static_cast<int>(row.size())) +
                         " columns, too few to hold column '" + title + "' (column " +
                         string_utils::Itoa(column + 1) + ").\n");
      return false;
    }
    const DataHolder& cell = row[column];
    if (!IsTextOrNumber(cell)) {
      string_utils::AppendIfGiven(error_msg, "ERROR: The cell of the column '" + title +
                                                 "' holds neither a number nor a text.\n");
      return false;
    }
    const CellOutcome outcome =
        StoreCell(title, cell, nominal_of(title, column), na_strings, missing, values, error_msg);
    if (outcome == CellOutcome::kFailed) return false;
    // The remaining columns are neither read nor checked, and values keeps what was stored so far.
    // The caller must therefore look at *missing before using the map; this code only ever sets it
    // to true, so it has to be false on entry.
    if (outcome == CellOutcome::kMissing) return true;
  }
  return true;
}

}  // namespace

bool GetVariableValuesFromDataRow(const int subgroup_index, const vector<vector<string>>& subgroups,
                                  const set<string>& na_strings,
                                  const map<int, set<string>>& nominal_columns,
                                  const map<string, int>& title_to_column,
                                  const vector<DataHolder>& row, bool* missing,
                                  map<string, double>* values, string* error_msg) {
  // Looks nominal columns up by index and ignores the title. The pointer returned refers into the
  // caller's map, so no set is copied.
  const auto nominal_of = [&nominal_columns](const string&, const int column) {
    const auto itr = nominal_columns.find(column);
    return itr == nominal_columns.end() ? nullptr : &itr->second;
  };
  return ReadRowByColumn(subgroup_index, subgroups, na_strings, nominal_of, title_to_column, row,
                         missing, values, error_msg);
}

bool GetVariableValuesFromDataRow(const set<string>& var_names, const int subgroup_index,
                                  const vector<vector<string>>& subgroups,
                                  const set<string>& na_strings,
                                  const map<string, set<string>>& nominal_values,
                                  const map<string, DataHolder>& row, bool* missing,
                                  map<string, double>* values, string* error_msg) {
  if (values == nullptr) {
    string_utils::AppendIfGiven(error_msg, "ERROR in GetVariableValuesFromDataRow: Null values.\n");
    return false;
  }
  AddSubgroupIndicators(subgroup_index, subgroups, values);
  // Only the names asked for are read; other columns in row are ignored, whatever they hold. Names
  // are taken in ascending order and the first failure or missing cell ends the loop.
  for (const string& name : var_names) {
    const auto cell = row.find(name);
    if (cell == row.end()) {
      string_utils::AppendIfGiven(error_msg, "ERROR: Unable to find column '" + name +
                                                 "' among the columns of the data file.\n");
      return false;
    }
    if (!IsTextOrNumber(cell->second)) {
      string_utils::AppendIfGiven(
          error_msg, "ERROR: Unsupported Datatype: " +
                         string_utils::Itoa(static_cast<int>(cell->second.type_)) + ".\n");
      return false;
    }
    // A name without an entry in nominal_values is read as a numeric column.
    const auto nominal = nominal_values.find(name);
    const CellOutcome outcome =
        StoreCell(name, cell->second, nominal == nominal_values.end() ? nullptr : &nominal->second,
                  na_strings, missing, values, error_msg);
    if (outcome == CellOutcome::kFailed) return false;
    if (outcome == CellOutcome::kMissing) return true;
  }
  return true;
}

bool GetVariableValuesFromDataRow(const set<string>& na_strings,
                                  const map<string, set<string>>& nominal_values,
                                  const map<string, int>& title_to_column,
                                  const vector<DataHolder>& row, bool* missing,
                                  map<string, double>* values, string* error_msg) {
  // Looked up by title, so the caller's value sets are not copied for every row.
  const auto nominal_of = [&nominal_values](const string& title, const int) {
    const auto itr = nominal_values.find(title);
    return itr == nominal_values.end() ? nullptr : &itr->second;
  };
  // The index -1 makes AddSubgroupIndicators return at once, so the empty subgroup list is never
  // looked at.
  return ReadRowByColumn(-1, vector<vector<string>>(), na_strings, nominal_of, title_to_column, row,
                         missing, values, error_msg);
}

bool GetVariableValuesFromDataRow(const set<string>& var_names,
                                  const map<string, set<string>>& nominal_values,
                                  const map<string, DataHolder>& row, map<string, double>* values,
                                  string* error_msg) {
  // With a null missing pointer no cell can count as missing, so a text in a numeric column is an
  // error here, whatever the text is.
  return GetVariableValuesFromDataRow(var_names, -1, vector<vector<string>>(), set<string>(),
                                      nominal_values, row, nullptr, values, error_msg);
}

bool ComputeRowCovariateValues(const int subgroup_index, const vector<vector<string>>& subgroups,
                               const set<string>& na_strings,
                               const map<int, set<string>>& nominal_columns,
                               const vector<math_utils::Expression>& linear_terms,
                               const map<string, int>& title_to_column,
                               const vector<DataHolder>& row, Eigen::VectorXd* covariate_values,
                               string* error_msg) {
  if (covariate_values == nullptr) {
    string_utils::AppendIfGiven(error_msg, "ERROR in ComputeRowCovariateValues: Null output.\n");
    return false;
  }
  // A fresh map for each call matters because insertion never overwrites: a map reused across rows
  // would keep the first row's numbers.
  map<string, double> values;
  bool missing = false;
  if (!GetVariableValuesFromDataRow(subgroup_index, subgroups, na_strings, nominal_columns,
                                    title_to_column, row, &missing, &values, error_msg)) {
    return false;
  }
  // Leaves before the resize, which is what keeps the output untouched. The flag is local, so an
  // unchanged output is the caller's only sign that the row was skipped.
  if (missing) return true;
  covariate_values->resize(static_cast<Eigen::Index>(linear_terms.size()));
  for (size_t i = 0; i < linear_terms.size(); ++i) {
    double value = 0.0;
    // A failure at term i leaves the vector already resized, with only the entries before i
    // written, so its contents are meaningless when the result is false.
    if (!math_utils::EvaluateExpression(linear_terms[i], values, &value, nullptr, error_msg)) {
      return false;
    }
    (*covariate_values)(static_cast<Eigen::Index>(i)) = value;
  }
  return true;
}

bool ContainsGammaFunction(const Expression& term) {
  // Walked with an explicit stack: a formula may be nested deeper than the call stack allows.
  std::vector<const Expression*> pending = {&term};
  while (!pending.empty()) {
    const Expression* node = pending.back();
    pending.pop_back();
    if (node->op_ == math_utils::MATH_OP_GAMMA || node->op_ == math_utils::MATH_OP_INC_GAMMA ||
        node->op_ == math_utils::MATH_OP_REG_INC_GAMMA) {
      return true;
    }
    // Null children are filtered out here, so a popped node can be dereferenced without a test.
    // The pointers only borrow from term, and the order of the visits does not affect the answer.
    if (node->subterm_one_ != nullptr) pending.push_back(node->subterm_one_.get());
    if (node->subterm_two_ != nullptr) pending.push_back(node->subterm_two_.get());
  }
  return false;
}

namespace {

// Appends the description of an argument out of its domain; always false.
bool OutOfDomain(const Expression& node, const string& which, const double value,
                 const string& bound, string* problem) {
  // The printed name falls through to RegIncGamma for any other operation, so only nodes of the
  // three gamma kinds may be passed in.
  if (problem != nullptr) {
    const string name = node.op_ == math_utils::MATH_OP_GAMMA       ? "Gamma"
                        : node.op_ == math_utils::MATH_OP_INC_GAMMA ? "IncGamma"
                                                                    : "RegIncGamma";
    *problem += "the " + which + " of " + name + " in '" + math_utils::GetExpressionString(node) +
                "' is " + string_utils::Itoa(value) + ", but it must be " + bound;
  }
  return false;
}

}  // namespace

bool CheckGammaArguments(const Expression& term, const map<string, double>& values,
                         string* problem) {
  // Children come first: in Gamma(Gamma(x)) with x = -1 the inner call is reported and the outer
  // argument is never evaluated.
  for (const Expression* child : {term.subterm_one_.get(), term.subterm_two_.get()}) {
    if (child != nullptr && !CheckGammaArguments(*child, values, problem)) return false;
  }
  const int op = term.op_;
  const bool gamma = op == math_utils::MATH_OP_GAMMA;
  const bool incomplete =
      op == math_utils::MATH_OP_INC_GAMMA || op == math_utils::MATH_OP_REG_INC_GAMMA;
  // For any other operation the result rests on the children alone, which have passed by now.
  if ((!gamma && !incomplete) || term.subterm_one_ == nullptr) return true;
  double first = 0.0;
  // The negated comparison also rejects NaN, which first <= 0.0 would let through. Zero is
  // rejected too. If the evaluation fails, the condition is false and the argument is passed over
  // without a message.
  if (math_utils::EvaluateExpression(*term.subterm_one_, values, &first, nullptr, nullptr) &&
      !(first > 0.0)) {
    return OutOfDomain(term, gamma ? "argument" : "shape (first argument)", first, "above 0",
                       problem);
  }
  double second = 0.0;
  // Here zero is allowed: a shape of 2 with a point of 0 passes, and a point of -1 does not. A bad
  // shape has already returned above, so at most one problem is described.
  if (incomplete && term.subterm_two_ != nullptr &&
      math_utils::EvaluateExpression(*term.subterm_two_, values, &second, nullptr, nullptr) &&
      !(second >= 0.0)) {
    return OutOfDomain(term, "point (second argument)", second, "at least 0", problem);
  }
  return true;
}

}  // namespace regression
