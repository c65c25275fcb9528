// Storing the rows of a data file into a settings record (ReadInput, row part).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>

#include "FileReaderUtils/read_input.h"
#include "FileReaderUtils/read_table_with_header.h"
#include "GenericUtils/map_utils.h"
#include "MathUtils/constants.h"
#include "MathUtils/eq_solver.h"
#include "MathUtils/number_comparison.h"
#include "Regression/data_row_values.h"
#include "Regression/linear_terms_by_column.h"
#include "Regression/model_and_data_params_completion.h"
#include "Regression/model_language.h"
#include "Regression/model_texts.h"
#include "Regression/nominal_expansion.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using math_utils::DataHolder;
using math_utils::DataHolderType;
using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

// The text of a cell for ids, families, subgroups and strata: the token a number was read from
// when it has one, else the number with 17 decimals.
string CellText(const DataHolder& cell) { return math_utils::GetDataHolderString(cell, true, 17); }

// The row's values in `names` order (columns found by title). `kind` names the columns in the
// messages ("Subgroup", "Strata"). Prints its messages.
template <typename Columns>
bool GetRowTuple(const vector<string>& data_titles, const Columns& columns,
                 const vector<DataHolder>& row, const string& kind, vector<string>* tuple) {
  // The order is that of the container: the listed order for subgroup columns held in a vector,
  // the set's sort order for strata columns. On failure the tuple may already hold the values of
  // earlier columns, so callers use it only after true is returned.
  for (const VariableColumn& column : columns) {
    const int index = FindTitle(data_titles, column.name_);
    if (index < 0) {
      std::cout << "ERROR: Unable to find " << kind << " column '" << column.name_
                << " among the columns of the data file." << std::endl;
      return false;
    }
    // The titles and the row are separate inputs, so a title can be found at a position that a
    // short row doesn't have. This check must come before the row is indexed.
    if (static_cast<size_t>(index) >= row.size()) {
      std::cout << "\nERROR in Parsing " << kind << ": The "
                << (kind == "Strata" ? "strata" : "subgroup") << " column index (" << index
                << ") is bigger than the number of columns in "
                << "input data (" << row.size() << "). Aborting." << std::endl;
      return false;
    }
    const string text = CellText(row[index]);
    // An empty text would otherwise become a subgroup or strata value of its own.
    if (text.empty()) {
      std::cout << "\nERROR in Parsing " << kind << ": Empty column (" << index << ")."
                << std::endl;
      return false;
    }
    tuple->push_back(text);
  }
  return true;
}

// Data column of header column `column` (-1 stays -1); false with the message appended when the
// column was not read.
bool DataColumn(const set<int>& input_cols_used, const int column, int* data_column,
                string* error_msg) {
  return regression::OrigColToDataValuesCol(input_cols_used, column, data_column, error_msg);
}

// The text in `what` has to end with an open parenthesis, because the index and the closing one
// are put right after it, as in "weight_col (5) is greater than number of columns in data (2)".
string OutsideMessage(const string& what, const int index, const size_t length) {
  return what + string_utils::Itoa(index) + ") is greater than number of columns in data (" +
         string_utils::Itoa(static_cast<int>(length)) + ")";
}

}  // namespace

// Parsing the settings has to come first, since the reader is steered by the file name, header,
// used columns and variable settings in the record. The reader then fills the nominal values and
// the map of missing cells, both of which the storing step needs. Passing false says that the
// record already has its header.
bool ReadInput::FillModelAndDataParams(ModelAndDataParams* params) {
  if (params == nullptr) return false;
  if (!regression::ParseModelAndDataParams(params)) return false;
  vector<string> titles;
  vector<vector<DataHolder>> data_values;
  if (!ReadTableWithHeader::ReadDataFile(params->infile_, params->header_, params->input_cols_used_,
                                         params->var_params_, &titles, &data_values,
                                         &params->nominal_columns_and_values_,
                                         &params->na_rows_and_columns_, &params->error_msg_)) {
    return false;
  }
  return StoreDataValuesInParams(false, titles, data_values, params);
}

// Works in three stages. It first resolves titles and turns the model into linear terms, then
// makes one pass over the rows, and last standardizes the columns and writes the model text. Each
// kept row adds one entry to every per-row list in use and one row to the matrix, so position k
// means the same row in all of them. A false return can leave the record partly filled.
bool ReadInput::StoreDataValuesInParams(const bool titles_as_header,
                                        const vector<string>& data_titles,
                                        const vector<vector<DataHolder>>& data_values,
                                        ModelAndDataParams* params) {
  if (params == nullptr) return false;
  string* error_msg = &params->error_msg_;

  // With a duplicate title, emplace keeps the first column, so a variable of that name is read
  // from there.
  map<string, int> title_to_column;
  for (size_t i = 0; i < data_titles.size(); ++i) {
    title_to_column.emplace(data_titles[i], static_cast<int>(i));
  }
  map<int, int> data_to_header_column;
  for (size_t i = 0; i < data_titles.size(); ++i) {
    // In this mode the titles themselves become the header, appended to what the record holds, and
    // no index mapping is built.
    if (titles_as_header) {
      params->header_.push_back(data_titles[i]);
      continue;
    }
    // Data columns can be a subset of the file's columns, so the two numberings differ. The map
    // built here is what lets a missing cell, known by its data column, be checked against
    // input_cols_used_, which holds header columns.
    const int header_index = FindTitle(params->header_, data_titles[i]);
    if (header_index < 0) {
      *error_msg +=
          "ERROR: Unable to map column index w.r.t. data_values to column index w.r.t. "
          "original data file, for column " +
          string_utils::Itoa(static_cast<int>(i) + 1) + ": '" + data_titles[i] +
          "'. Data values header: {" + string_utils::Join(data_titles, ", ") +
          "}; input->header_: {" + string_utils::Join(params->header_, ", ") + "}\n";
      return false;
    }
    data_to_header_column[static_cast<int>(i)] = header_index;
  }

  const ModelType model_type = params->model_type_;
  // Linear and logistic models get a constant term. The censored types get none, so a
  // right-censored model with X on its right side has the single term X.
  const bool include_constant = model_type != MODEL_TYPE_RIGHT_CENSORED &&
                                model_type != MODEL_TYPE_INTERVAL_CENSORED &&
                                model_type != MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED &&
                                model_type != MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED;
  const vector<vector<string>> no_subgroups;
  vector<math_utils::Expression> linear_terms;
  // The terms and the legend come from the same call; a term's position later serves as its matrix
  // column, its slot in the sums and its index in non_binary_terms. Subgroups are passed on only
  // when they act as a covariate, otherwise an empty list stands in.
  if (!regression::GetLegendAndLinearTerms(
          include_constant, title_to_column,
          params->use_subgroup_as_covariate_ ? params->subgroups_ : no_subgroups,
          params->nominal_columns_and_values_, params->model_rhs_,
          &params->orig_linear_terms_to_legend_indices_, &linear_terms, &params->legend_,
          error_msg)) {
    return false;
  }
  if (!regression::GetLinearTermsInvolvingEachColumn(
          linear_terms, data_titles, params->header_,
          map_utils::Keys(params->nominal_columns_and_values_),
          &params->header_index_to_legend_indices_)) {
    // No part of the program reads the map, so the data are read all the same.
    std::cout << "WARNING: Unable to tell which data columns each term of the model draws on; "
                 "the data are read all the same."
              << std::endl;
  }

  const set<string> no_names;
  map<string, int> lhs_columns;
  {
    set<string> lhs_vars;
    if (!regression::ExtractVariablesFromExpression(model_type, params->model_lhs_, no_names,
                                                    &lhs_vars, error_msg)) {
      return false;
    }
    // With titles as header the dependent variable isn't computed in the row loop, so its
    // variables need no columns and may be absent from the titles.
    if (!titles_as_header) {
      for (const string& name : lhs_vars) {
        const auto itr = title_to_column.find(name);
        if (itr == title_to_column.end()) {
          *error_msg += "ERROR: Unable to find variable '" + name +
                        "' (from the LHS of the model) among the titles on the header line of "
                        "the input data file.\n";
          return false;
        }
        lhs_columns.insert(*itr);
      }
    }
  }
  map<string, int> rhs_columns;
  {
    set<string> rhs_vars;
    if (!regression::ExtractVariablesFromExpression(params->model_rhs_, no_names, &rhs_vars,
                                                    error_msg)) {
      return false;
    }
    for (const string& name : rhs_vars) {
      const auto itr = title_to_column.find(name);
      if (itr == title_to_column.end()) {
        // The subgroup indicator has no column of its own; its value follows from the subgroup
        // index handed to ComputeRowCovariateValues for each row. The name is tested only after
        // the title lookup fails, so a data column with that very title would be used instead.
        if (name == regression::kSubgroupIndicator) continue;
        *error_msg += "ERROR: Unable to find variable '" + name +
                      "' (from the RHS of the model) among the titles on the header line of the "
                      "input data file.\n";
        return false;
      }
      rhs_columns.insert(*itr);
    }
  }

  // These lists are filled by appending, so they must start empty for entry k to belong to kept
  // row k.
  params->ids_.clear();
  params->weights_.clear();
  params->families_.clear();
  const size_t num_terms = linear_terms.size();
  // Sized for the case that no row is dropped. The surplus rows at the bottom are cut off after
  // the loop.
  params->linear_terms_values_.resize(static_cast<Eigen::Index>(data_values.size()),
                                      static_cast<Eigen::Index>(num_terms));
  // Sums and sums of squares are gathered while reading, so means and deviations need no second
  // pass over the matrix.
  vector<double> sums(num_terms, 0.0);
  vector<double> sums_of_squares(num_terms, 0.0);
  set<int> non_binary_terms;
  // Lives outside the loop because the strata numbering depends on the tuples seen in earlier
  // rows.
  vector<vector<string>> strata_tuples;
  Eigen::VectorXd covariates(static_cast<Eigen::Index>(num_terms));
  // Next free matrix row. It falls behind `i` as soon as a row is skipped.
  Eigen::Index num_kept = 0;

  for (size_t i = 0; i < data_values.size(); ++i) {
    const vector<DataHolder>& row = data_values[i];
    // Row numbers in messages, na_rows_skipped_ and subgroup_rows_per_index_ count from 1, while
    // the keys of na_rows_and_columns_ and row_to_strata_ count from 0.
    const int row_num = static_cast<int>(i) + 1;

    const auto missing = params->na_rows_and_columns_.find(static_cast<int>(i));
    if (missing != params->na_rows_and_columns_.end()) {
      bool skip = false;
      // One missing value in a used column is enough to drop the row; gaps in columns the model
      // and settings don't use are ignored. For example, with Y, X and G$ used and N unused, a row
      // lacking only N is kept and a row lacking X is skipped.
      for (const int data_column : missing->second) {
        const auto header_column = data_to_header_column.find(data_column);
        const int header_index =
            header_column == data_to_header_column.end() ? 0 : header_column->second;
        if (params->input_cols_used_.count(header_index) > 0) {
          skip = true;
          break;
        }
      }
      if (skip) {
        params->na_rows_skipped_.insert(row_num);
        continue;
      }
    }

    // Must be reset to -1 for each row, because ParseSubgroup leaves the index untouched when
    // nothing matches.
    int subgroup_index = -1;
    if (!ParseSubgroup(data_titles, params->subgroup_cols_, params->subgroups_, row,
                       &subgroup_index)) {
      return false;
    }
    // When subgroup columns are given, a row outside the listed subgroups is dropped silently and
    // isn't counted in na_rows_skipped_. This has to happen before anything is appended for the
    // row, or the per-row lists would fall out of step with the matrix. Without subgroup columns
    // the index stays -1 and the row is kept.
    if (!params->subgroup_cols_.empty()) {
      if (subgroup_index < 0) continue;
      params->subgroup_rows_per_index_[subgroup_index].insert(row_num);
    }

    if (!params->strata_cols_.empty()) {
      int strata_index = -1;
      // The index returned here isn't used further; the lasting result is the entry in
      // row_to_strata_, keyed by the row's position in the data and not by its position among the
      // kept rows.
      if (!ParseStrata(static_cast<int>(i), data_titles, params->strata_cols_, row, &strata_index,
                       &strata_tuples, &params->row_to_strata_)) {
        return false;
      }
    }

    // From here on a row is either stored completely or the whole load fails. No later step may
    // skip a row, since ids, weights, families and outcomes are appended one after another and
    // have to stay aligned.
    if (!ParseSampleId(params->id_col_.index_, params->input_cols_used_, row, &params->ids_,
                       error_msg)) {
      *error_msg +=
          "ERROR in Parsing Sample Id for data row: " + string_utils::Itoa(row_num) + ".\n";
      return false;
    }
    if (!ParseSampleWeight(params->weight_col_.index_, params->input_cols_used_, row,
                           &params->weights_, error_msg)) {
      *error_msg +=
          "ERROR in Parsing Sample Weight for data row: " + string_utils::Itoa(row_num) + ".\n";
      return false;
    }
    // Adds a list for the row even when there are no family columns, so families_ has as many
    // entries as there are kept rows, whereas ids_ and weights_ stay empty without their columns.
    if (!ParseSampleFamilies(params->family_cols_, params->input_cols_used_, row,
                             &params->families_, error_msg)) {
      *error_msg +=
          "ERROR in Parsing Sample Families for data row: " + string_utils::Itoa(row_num) + ".\n";
      return false;
    }

    if (!titles_as_header && !ComputeRowDependentVariableValues(
                                 model_type, row, lhs_columns, params->nominal_columns_and_values_,
                                 params->model_lhs_, &params->dep_vars_, error_msg)) {
      *error_msg +=
          "ERROR in Parsing Dependent Variable on data row: " + string_utils::Itoa(row_num) + ".\n";
      return false;
    }

    // The covariates vector is reused from row to row and receives one value per linear term, in
    // the order of the terms.
    if (!regression::ComputeRowCovariateValues(subgroup_index, params->subgroups_, no_names,
                                               params->nominal_columns_and_values_, linear_terms,
                                               rhs_columns, row, &covariates, error_msg)) {
      *error_msg += "ERROR reading data values for row: " + string_utils::Itoa(row_num) + "\n";
      return false;
    }
    for (size_t t = 0; t < num_terms; ++t) {
      const double value = covariates(static_cast<Eigen::Index>(t));
      sums[t] += value;
      sums_of_squares[t] += value * value;
      // A term counts as binary only if each kept value is exactly 0 or 1. A constant column of
      // ones is therefore binary, and one value such as 0.5 makes the term non-binary for good.
      if (value != 1.0 && value != 0.0) non_binary_terms.insert(static_cast<int>(t));
    }
    // Written at num_kept and not at `i`, which closes the gaps left by skipped rows.
    params->linear_terms_values_.row(num_kept) = covariates.transpose();
    ++num_kept;
  }

  // A conservative resize keeps the values already stored, where a plain resize could discard
  // them. It must precede standardization, which takes the number of rows from the matrix and
  // would otherwise count rows that were never filled.
  if (num_kept < params->linear_terms_values_.rows()) {
    params->linear_terms_values_.conservativeResize(num_kept, Eigen::NoChange);
  }
  // If no row was kept, this fails for every normalization except VAR_NORM_NONE, which accepts a
  // matrix without rows.
  if (!StandardizeLinearTerms(params->standardize_vars_, non_binary_terms, sums, sums_of_squares,
                              &params->linear_terms_mean_and_std_dev_,
                              &params->linear_terms_values_, error_msg)) {
    *error_msg += "ERROR in standardizing linear terms.\n";
    return false;
  }
  regression::PrintFinalModel(model_type, params->model_lhs_, params->legend_,
                              &params->final_model_);
  return true;
}

// Finds the first listed subgroup whose leading values equal the row's texts. True only means that
// the row could be read: with no match, `subgroup_index` keeps the caller's value, so the caller
// has to preset it. With subgroups {"1"} and {"2"}, a cell "2" gives index 1 and a cell "3" leaves
// the index as it was.
bool ReadInput::ParseSubgroup(const vector<string>& data_titles,
                              const vector<VariableColumn>& subgroup_cols,
                              const vector<vector<string>>& subgroups,
                              const vector<DataHolder>& row, int* subgroup_index) {
  if (subgroup_cols.empty()) return true;
  if (subgroup_index == nullptr) return false;
  vector<string> tuple;
  if (!GetRowTuple(data_titles, subgroup_cols, row, "Subgroup", &tuple)) return false;
  for (size_t k = 0; k < subgroups.size(); ++k) {
    const vector<string>& values = subgroups[k];
    // The size test keeps std::equal from reading past the end of a shorter list. A longer list
    // matches on its first values alone. The comparison is between texts, so "1" and "1.0" are
    // different values.
    if (values.size() >= tuple.size() && std::equal(tuple.begin(), tuple.end(), values.begin())) {
      *subgroup_index = static_cast<int>(k);
      return true;
    }
  }
  return true;
}

// Numbers the strata in the order in which their value tuples first appear. The caller keeps
// `strata_tuples` and passes the same one for every row: the tuples (a, x), (b, y), (a, x) get the
// indices 0, 1, 0. The index goes both to `strata_index` and into the map under the row's index.
bool ReadInput::ParseStrata(const int row_index, const vector<string>& data_titles,
                            const set<VariableColumn>& strata_cols, const vector<DataHolder>& row,
                            int* strata_index, vector<vector<string>>* strata_tuples,
                            map<int, int>* row_to_strata) {
  // Without a map there is nothing to record, so the call succeeds and leaves the other outputs
  // alone.
  if (row_to_strata == nullptr) return true;
  const auto held = row_to_strata->find(row_index);
  // A row gets its stratum once. A second call for the same row index fails and leaves the first
  // assignment in place.
  if (held != row_to_strata->end()) {
    std::cout << "ERROR: Already have assigned a strata index (" << held->second << ") to row "
              << row_index << std::endl;
    return false;
  }
  // With no strata columns, all rows share stratum 0, and neither of the other two outputs needs
  // to be given.
  if (strata_cols.empty()) {
    (*row_to_strata)[row_index] = 0;
    if (strata_index != nullptr) *strata_index = 0;
    return true;
  }
  if (strata_index == nullptr || strata_tuples == nullptr) return false;
  vector<string> tuple;
  if (!GetRowTuple(data_titles, strata_cols, row, "Strata", &tuple)) return false;
  int index = -1;
  for (size_t k = 0; k < strata_tuples->size(); ++k) {
    if ((*strata_tuples)[k] == tuple) {
      index = static_cast<int>(k);
      break;
    }
  }
  // A tuple not seen before gets the next free index, which is the list's size before it is added.
  // The indices thus run from 0 without gaps, and index k is the position of its tuple in the
  // list.
  if (index < 0) {
    index = static_cast<int>(strata_tuples->size());
    strata_tuples->push_back(tuple);
  }
  (*row_to_strata)[row_index] = index;
  *strata_index = index;
  return true;
}

// `id_col` counts the file's header columns, whereas `row` holds the columns that were read, so
// it's translated first. With used columns {2, 5}, header column 2 is at position 0 of the row and
// 5 at position 1. A column of -1 means that there are no ids: the call succeeds and adds nothing.
bool ReadInput::ParseSampleId(const int id_col, const set<int>& input_cols_used,
                              const vector<DataHolder>& row, vector<string>* ids,
                              string* error_msg) {
  int column = -1;
  if (!DataColumn(input_cols_used, id_col, &column, error_msg)) return false;
  if (column < 0 || ids == nullptr) return true;
  if (static_cast<size_t>(column) >= row.size()) {
    string_utils::AppendIfGiven(
        error_msg, OutsideMessage("ERROR in Parsing Sample Id: id_col (", column, row.size()));
    return false;
  }
  ids->push_back(CellText(row[column]));
  return true;
}

// Follows the same path as ParseSampleId, including the silent success for column -1, but takes
// the cell's number and not its text.
bool ReadInput::ParseSampleWeight(const int weight_col, const set<int>& input_cols_used,
                                  const vector<DataHolder>& row, vector<double>* weights,
                                  string* error_msg) {
  int column = -1;
  if (!DataColumn(input_cols_used, weight_col, &column, error_msg)) return false;
  if (column < 0 || weights == nullptr) return true;
  if (static_cast<size_t>(column) >= row.size()) {
    string_utils::AppendIfGiven(
        error_msg,
        OutsideMessage("ERROR in Parsing Sample Weight: weight_col (", column, row.size()));
    return false;
  }
  const DataHolder& cell = row[column];
  // Text and empty cells are refused here, since value_ is read below without a further look at
  // the type. The message tells the two cases apart.
  if (cell.type_ != DataHolderType::DATA_HOLDER_NUMERIC) {
    string_utils::AppendIfGiven(
        error_msg,
        "ERROR in Parsing Sample Weight: the weight column holds " +
            (cell.type_ == DataHolderType::DATA_HOLDER_STRING ? "the text '" + cell.name_ + "'"
                                                              : string("no value")) +
            " where a weight is needed, and a weight is a number.\n");
    return false;
  }
  weights->push_back(cell.value_);
  return true;
}

// Adds one list to `families` for the row and fills it with one text per family column, in the
// order of `family_cols`.
bool ReadInput::ParseSampleFamilies(const vector<VariableColumn>& family_cols,
                                    const set<int>& input_cols_used, const vector<DataHolder>& row,
                                    vector<vector<string>>* families, string* error_msg) {
  if (families == nullptr) return true;
  // Done ahead of the loop so that a row without family columns still gets its empty list. If a
  // column fails, the unfinished list stays behind, and the caller gives up the whole load.
  families->emplace_back();
  for (const VariableColumn& family : family_cols) {
    int column = -1;
    if (!DataColumn(input_cols_used, family.index_, &column, error_msg)) return false;
    // Unlike an id or weight column, a listed family column must exist, so -1 is an error here and
    // not a sign to skip.
    if (column < 0 || static_cast<size_t>(column) >= row.size()) {
      string_utils::AppendIfGiven(
          error_msg,
          OutsideMessage("ERROR in Parsing Sample Families: col_index (", column, row.size()));
      return false;
    }
    families->back().push_back(CellText(row[column]));
  }
  return true;
}

// Looks up the row's values by variable name, evaluates the left side of the model with them and
// appends one outcome to the list in `dep_vars` that belongs to the model type. Interval-censored
// types are refused here.
bool ReadInput::ComputeRowDependentVariableValues(const ModelType model_type,
                                                  const vector<DataHolder>& row,
                                                  const map<string, int>& var_name_to_column,
                                                  const map<int, set<string>>& nominal_columns,
                                                  const DepVarDescription& model_lhs,
                                                  DepVarHolder* dep_vars, string* error_msg) {
  if (dep_vars == nullptr) return false;
  map<string, double> values;
  // The left side of the model has no subgroup, hence index -1 and the empty arguments.
  if (!regression::GetVariableValuesFromDataRow(-1, {}, {}, nominal_columns, var_name_to_column,
                                                row, nullptr, &values, error_msg)) {
    return false;
  }
  auto evaluate = [&](const math_utils::Expression& expression, double* value) {
    return math_utils::EvaluateExpression(expression, values, value, nullptr, error_msg);
  };

  switch (model_type) {
    case MODEL_TYPE_LINEAR:
      // The slot is added first and the expression is evaluated straight into it, so a failed
      // evaluation leaves an entry behind.
      dep_vars->dep_vars_linear_.push_back(0.0);
      return evaluate(model_lhs.model_lhs_linear_, &dep_vars->dep_vars_linear_.back());
    case MODEL_TYPE_LOGISTIC: {
      double value = 0.0;
      if (!evaluate(model_lhs.model_lhs_logistic_, &value)) return false;
      // Only exactly 1.0 counts as true; 0.9999 becomes false, as does 0.0.
      dep_vars->dep_vars_logistic_.push_back(value == 1.0);
      return true;
    }
    case MODEL_TYPE_RIGHT_CENSORED: {
      const vector<math_utils::Expression>& terms = model_lhs.model_lhs_cox_;
      // Two terms mean (time, status), three mean (survival time, censoring time, status).
      if (terms.size() != 2 && terms.size() != 3) {
        string_utils::AppendIfGiven(error_msg,
                                    "ERROR in Parsing Dependent Variables: Too many terms (" +
                                        string_utils::Itoa(static_cast<int>(terms.size())) +
                                        ") in dependent_var.\n");
        return false;
      }
      dep_vars->dep_vars_cox_.push_back(math_utils::CensoringData());
      math_utils::CensoringData& outcome = dep_vars->dep_vars_cox_.back();
      outcome.survival_time_ = DBL_MIN;
      outcome.censoring_time_ = DBL_MIN;
      outcome.is_alive_ = false;
      double time = 0.0;
      double status = 0.0;
      // First and last work for both forms, as the time leads and the status ends either of them.
      // The middle term is read only in the three-term form.
      if (!evaluate(terms.front(), &time) || !evaluate(terms.back(), &status)) return false;
      const string status_message =
          "ERROR: Status should be 0.0 (false) or 1.0 (true); found: " +
          string_utils::Itoa(status) +
          ". NOTE: If you want to specify (survival time, censoring time), you need to also "
          "include status as a third argument (set it to -1, which indicates it should be ignored "
          "and computed as min(survival time, censoring time)).\n";
      if (status != 1.0 && status != 0.0 && status != -1.0) {
        string_utils::AppendIfGiven(error_msg, status_message);
        return false;
      }
      if (terms.size() == 2) {
        // A status of -1 asks for the outcome to be worked out from the two times, which is
        // impossible when only one time is given.
        if (status == -1.0) {
          string_utils::AppendIfGiven(error_msg, status_message);
          return false;
        }
        outcome.is_alive_ = status == 0.0;
        // Only one time is known, so the other is set 1.0 later to keep the observed one the
        // smaller. Time 5 with status 1 gives survival 5 and censoring 6, not alive; time 5 with
        // status 0 gives censoring 5 and survival 6, alive.
        if (status == 1.0) {
          outcome.survival_time_ = time;
          outcome.censoring_time_ = time + 1.0;
        } else {
          outcome.censoring_time_ = time;
          outcome.survival_time_ = time + 1.0;
        }
        return true;
      }
      double censoring_time = 0.0;
      if (!evaluate(terms[1], &censoring_time)) return false;
      outcome.survival_time_ = time;
      outcome.censoring_time_ = censoring_time;
      auto status_is = [status](const double value) {
        return math_utils::FloatEq(status, value, math_utils::DELTA,
                                   math_utils::ABSOLUTE_CONVERGENCE_THRESHOLD);
      };
      // The status is derived from the times: (4, 7) is not alive and (7, 4) is alive. Equal times
      // count as not alive.
      if (status_is(-1.0)) {
        outcome.is_alive_ = time > censoring_time;
      } else if (status_is(1.0)) {
        // A given status has to agree with the order of the two times. Equal times pass this check
        // as well as the one for status 0, so there the status alone decides.
        if (time > censoring_time) {
          string_utils::AppendIfGiven(
              error_msg, "ERROR: Status indicates not alive, but survival time (" +
                             string_utils::Itoa(time) + ") is larger than censoring time (" +
                             string_utils::Itoa(censoring_time) + ").\n");
          return false;
        }
        outcome.is_alive_ = false;
      } else {
        if (time < censoring_time) {
          string_utils::AppendIfGiven(
              error_msg, "ERROR: Status indicates alive, but survival time (" +
                             string_utils::Itoa(time) + ") is less than censoring time (" +
                             string_utils::Itoa(censoring_time) + ").\n");
          return false;
        }
        outcome.is_alive_ = true;
      }
      return true;
    }
    // StoreDataValuesInParams gets here only when titles_as_header is false. With true it skips
    // the outcome, so an interval-censored record can still have its covariates stored.
    case MODEL_TYPE_INTERVAL_CENSORED:
      string_utils::AppendIfGiven(
          error_msg,
          "ERROR in parsing dep variable value: Unexpected model type MODEL_TYPE_INTERVAL_CENSORED "
          "(At this point, this model type should have been refined to either the time-dep or "
          "time-indep type.\n");
      return false;
    case MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED:
    case MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED:
      string_utils::AppendIfGiven(
          error_msg,
          "ERROR in parsing dep variable value: Unexpected model type "
          "MODEL_TYPE_TIME_[IN]DEPENDENT_INTERVAL_CENSORED: the "
          "ComputeRowDependentVariableValues() "
          "function, called by StoreDataValuesInParams(), should not be used for Interval-Censored "
          "NPMLE (rather, use PopulateSubjectInfo(), perhaps via "
          "ReadTime[In]DepIntervalCensoredData::ReadFile(), to parse Dependent (and independent) "
          "variable values.\n");
      return false;
    default:
      string_utils::AppendIfGiven(error_msg,
                                  "ERROR in parsing dep variable value: Unexpected model type " +
                                      string_utils::Itoa(static_cast<int>(model_type)) + ".\n");
      return false;
  }
}

// Centres and scales matrix columns in place, using sums gathered earlier over exactly the rows
// now in the matrix. For each term it appends (is non-binary, mean, standard deviation), so the
// output vector has to be empty on entry if entry t is to describe column t.
bool ReadInput::StandardizeLinearTerms(
    const VariableNormalization standardize_vars, const set<int>& non_binary_terms,
    const vector<double>& sums, const vector<double>& sums_of_squares,
    vector<std::tuple<bool, double, double>>* linear_terms_mean_and_std_dev,
    Eigen::MatrixXd* linear_terms_values, string* error_msg) {
  // Comes before the null checks, so with no normalization the output pointers may be null and no
  // figures are recorded.
  if (standardize_vars == VAR_NORM_NONE) return true;
  if (linear_terms_values == nullptr || linear_terms_mean_and_std_dev == nullptr) return false;
  const Eigen::Index n = linear_terms_values->rows();
  const Eigen::Index p = linear_terms_values->cols();
  // An empty matrix is refused here too, which rules out a division by n = 0 further down.
  if (n == 0 || p == 0 || sums.size() != static_cast<size_t>(p) ||
      sums_of_squares.size() != static_cast<size_t>(p)) {
    string_utils::AppendIfGiven(error_msg, "ERROR: Mismatching sizes in StandardizeLinearTerms.\n");
    return false;
  }
  const bool n_minus_one = standardize_vars == VAR_NORM_STD_W_N_MINUS_ONE ||
                           standardize_vars == VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY;
  // With a single row the divisor n - 1 would be zero.
  if (n_minus_one && n < 2) {
    string_utils::AppendIfGiven(
        error_msg,
        "ERROR: Cannot find mean and standard deviation of data, as there were no rows that were "
        "kept (after skipping rows with missing values).\n");
    return false;
  }
  // The other two kinds that reach this point standardize only non-binary terms, which leaves
  // indicator columns at 0 and 1.
  const bool all_terms =
      standardize_vars == VAR_NORM_STD || standardize_vars == VAR_NORM_STD_W_N_MINUS_ONE;
  const double divisor = n_minus_one ? static_cast<double>(n - 1) : static_cast<double>(n);
  for (Eigen::Index t = 0; t < p; ++t) {
    const double mean = sums[t] / static_cast<double>(n);
    // Rounding can make the variance of a constant term slightly negative; it is zero.
    const double variance =
        std::max(0.0, (sums_of_squares[t] - sums[t] * sums[t] / static_cast<double>(n)) / divisor);
    const double std_dev = std::sqrt(variance);
    const bool non_binary = non_binary_terms.count(static_cast<int>(t)) > 0;
    // Recorded for unchanged columns too. The flag tells whether the term is non-binary, not
    // whether it was standardized: under VAR_NORM_STD a binary column is scaled and still has
    // false here.
    linear_terms_mean_and_std_dev->emplace_back(non_binary, mean, std_dev);
    // A column without spread, such as the constant term, stays as it is; dividing by its zero
    // deviation would give values that aren't numbers.
    if ((all_terms || non_binary) && std_dev != 0.0) {
      linear_terms_values->col(t).array() = (linear_terms_values->col(t).array() - mean) / std_dev;
    }
  }
  return true;
}

}  // namespace file_reader_utils
