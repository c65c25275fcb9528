// The row reading of both interval-censored readers with every setting and output as an argument
// of its own: each entry fills the row pass's records, runs the record form and hands back what
// it read.

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FileReaderUtils/interval_censored_row_pass.h"
#include "FileReaderUtils/read_file_structures.h"
#include "FileReaderUtils/read_file_utils.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "FileReaderUtils/read_time_indep_interval_censored_data.h"
#include "FileReaderUtils/subject_ids.h"
#include "MathUtils/data_holder.h"
#include "MathUtils/data_structures.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using math_utils::DataHolder;
using math_utils::Expression;
using std::map;
using std::pair;
using std::set;
using std::string;
using std::vector;

namespace {

// The row pass's settings from their parts. The settings refer to the parts, which must outlive
// them.
RowPassSettings SettingsOf(
    const int num_models, const string& file_name, const string& delimiter, const string& infinity,
    const set<string>& na_strings, const VariableParams& family, const VariableParams& event_type,
    const VariableParams& event_cause, const vector<VariableParams>& covariates,
    const vector<set<int>>& model_columns, const vector<Expression>& model_rhs,
    const set<int>& right_censored_events, const map<string, int>& event_type_to_index,
    const map<string, int>& event_cause_to_index, string end_columns) {
  // These argument lists carry no flag for blank ends as +infinity, so an empty infinity text
  // means none; an infinity text that is also a missing-value text opens the left end at 0, as
  // it does for the program.
  return RowPassSettings{num_models,
                         file_name,
                         delimiter,
                         infinity,
                         na_strings,
                         family,
                         event_type,
                         event_cause,
                         covariates,
                         model_columns,
                         model_rhs,
                         right_censored_events,
                         event_type_to_index,
                         event_cause_to_index,
                         std::move(end_columns),
                         /*blank_is_infinity=*/false,
                         InfinityTextIsMissingText(infinity, false, na_strings)};
}

// What a single row is read with: no file, and no models whose columns or right-hand sides the
// row reading would look at.
struct NoPass {
  string file_name;
  vector<set<int>> model_columns;
  vector<Expression> model_rhs;
};

// The settings of reading one row: one model, no file and no model columns; they refer to a
// NoPass that lives for the whole process.
RowPassSettings SingleRowSettings(const string& delimiter, const string& infinity,
                                  const set<string>& na_strings, const VariableParams& family,
                                  const VariableParams& event_type,
                                  const VariableParams& event_cause,
                                  const vector<VariableParams>& covariates,
                                  const set<int>& right_censored_events,
                                  const map<string, int>& event_type_to_index,
                                  const map<string, int>& event_cause_to_index) {
  static const NoPass no_pass{};
  return SettingsOf(1, no_pass.file_name, delimiter, infinity, na_strings, family, event_type,
                    event_cause, covariates, no_pass.model_columns, no_pass.model_rhs,
                    right_censored_events, event_type_to_index, event_cause_to_index, string());
}

// Splits a data row given as its line into 'fields'. 'is_empty' tells a line that holds nothing
// once its line ends are removed; such a line has no fields.
bool SplitLine(const string& line, const string& delimiter, const int row, vector<string>* fields,
               bool* is_empty, string* error_msg) {
  string text = line;
  RemoveWindowsTrailingCharacters(&text);
  *is_empty = text.empty();
  if (*is_empty) return true;
  // No header width: a caller of a single row may give it any number of fields.
  return SplitDataRow(text, delimiter, -1, row, fields, error_msg);
}

// The record form of the time-dependent row reading marks special rows by id text; a caller of
// the entry marks them by subject index. Gives 'by_id' the pairs of 'special_rows_seen' that
// belong to the row's subject, keyed by its id text. The id cell is read as the record form then
// reads it again (a text cell may make the column nominal here, which 'became_nominal' tells); a
// cell that fails or is missing leaves 'by_id' empty, and the record form reports or skips the
// row.
void SpecialRowsOfRowSubject(const VariableParams& id, const vector<string>& fields, const int row,
                             const string& infinity, const set<string>& na_strings,
                             const set<int>& right_censored_events, const map<string, int>& id_map,
                             const set<pair<int, int>>& special_rows_seen,
                             map<string, set<string>>* nominal, bool* became_nominal,
                             set<pair<string, int>>* by_id) {
  DataHolder cell;
  bool is_missing = false;
  if (!ReadTimeDepIntervalCensoredData::ReadValue(
          row, false, id.col_.name_, id.col_.index_, fields, infinity, na_strings,
          id.collapse_params_, nominal, &is_missing, became_nominal, &cell, nullptr) ||
      is_missing) {
    return;
  }
  // A role cell's text: its own, or the number's when it has none.
  const string text = cell.type_ == math_utils::DATA_HOLDER_STRING || !cell.name_.empty()
                          ? cell.name_
                          : string_utils::Itoa(cell.value_);
  const auto subject = id_map.find(text);
  if (subject == id_map.end()) return;
  for (const int type : right_censored_events) {
    if (special_rows_seen.count({subject->second, type}) > 0) by_id->insert({text, type});
  }
}

// Hands back what both layouts' row readings share: the role indices, the flags and the
// covariate cells. The event type is left as the caller set it when the row was skipped before
// it was read.
void CopyRowCells(RowCells* cells, int* family_index, int* event_type_index, int* event_cause_index,
                  vector<DataHolder>* covariate_cells, bool* is_right_censored_type, bool* skip_row,
                  bool* cause_missing, bool* became_nominal, set<int>* missing_covariates) {
  *family_index = cells->family_index;
  if (cells->event_type_index >= 0) *event_type_index = cells->event_type_index;
  *event_cause_index = cells->event_cause_index;
  covariate_cells->insert(covariate_cells->end(),
                          std::make_move_iterator(cells->covariates.begin()),
                          std::make_move_iterator(cells->covariates.end()));
  *is_right_censored_type = cells->is_right_censored_type;
  *skip_row = cells->skip_row;
  *cause_missing = cells->cause_missing;
  *became_nominal = *became_nominal || cells->became_nominal;
  missing_covariates->insert(cells->missing_covariates.begin(), cells->missing_covariates.end());
}

bool NullOutputs(string* error_msg) {
  if (error_msg != nullptr) *error_msg += "ERROR: Null values.\n";
  return false;
}

}  // namespace

bool ReadTimeDepIntervalCensoredData::ReadInputData(
    const int num_models, const string& file_name, const string& delimiter, const string& infinity,
    const VariableParams& id, const VariableParams& family, const VariableParams& event_type,
    const VariableParams& event_cause, const VariableParams& time, const VariableParams& status,
    const vector<VariableParams>& covariates, const vector<set<int>>& model_columns,
    const vector<Expression>& model_rhs, const set<int>& right_censored_events,
    const set<string>& na_strings, vector<double> bucketed_times,
    const map<string, int>& event_type_to_index, const map<string, int>& event_cause_to_index,
    map<int, string>* subject_ids, map<int, string>* families, vector<set<int>>* na_rows_skipped,
    map<string, set<string>>* nominal, StatusTable* status_table, CovariateTable* covariate_table,
    vector<SubjectInfo>* subjects, string* error_msg) {
  const RowPassSettings settings =
      SettingsOf(num_models, file_name, delimiter, infinity, na_strings, family, event_type,
                 event_cause, covariates, model_columns, model_rhs, right_censored_events,
                 event_type_to_index, event_cause_to_index, "'" + time.col_.name_ + "'");
  const RowPassOutputs out{families, na_rows_skipped, nominal, subjects};
  return ReadInputData(settings, id, time, status, bucketed_times, out, subject_ids, status_table,
                       covariate_table, error_msg);
}

bool ReadTimeDepIntervalCensoredData::ReadLine(
    const string& line, const string& delimiter, const string& infinity, const int row,
    const VariableParams& id, const VariableParams& family, const VariableParams& event_type,
    const VariableParams& event_cause, const VariableParams& time, const VariableParams& status,
    const vector<VariableParams>& covariates, const set<int>& right_censored_events,
    const set<string>& na_strings, const map<string, int>& event_type_to_index,
    const map<string, int>& event_cause_to_index, map<string, int>* id_map,
    map<string, int>* family_map, int* subject, bool* status_value, double* time_value,
    int* family_index, int* event_type_index, int* event_cause_index,
    set<pair<int, int>>* special_rows_seen, vector<DataHolder>* covariate_cells,
    map<string, set<string>>* nominal, bool* is_special_row, bool* is_right_censored_type,
    bool* skip_row, bool* status_missing, bool* cause_missing, bool* became_nominal,
    set<int>* missing_covariates, string* error_msg) {
  if (id_map == nullptr || family_map == nullptr || subject == nullptr || status_value == nullptr ||
      time_value == nullptr || family_index == nullptr || event_type_index == nullptr ||
      event_cause_index == nullptr || special_rows_seen == nullptr || covariate_cells == nullptr ||
      is_special_row == nullptr || is_right_censored_type == nullptr || skip_row == nullptr ||
      status_missing == nullptr || cause_missing == nullptr || became_nominal == nullptr ||
      missing_covariates == nullptr) {
    return NullOutputs(error_msg);
  }
  vector<string> fields;
  bool is_empty = false;
  if (!SplitLine(line, delimiter, row, &fields, &is_empty, error_msg)) return false;
  if (is_empty) return true;
  const RowPassSettings settings = SingleRowSettings(
      delimiter, infinity, na_strings, family, event_type, event_cause, covariates,
      right_censored_events, event_type_to_index, event_cause_to_index);
  set<pair<string, int>> special_by_id;
  if (id.col_.index_ >= 0 && !right_censored_events.empty()) {
    SpecialRowsOfRowSubject(id, fields, row, infinity, na_strings, right_censored_events, *id_map,
                            *special_rows_seen, nominal, became_nominal, &special_by_id);
  }
  RowCells cells;
  TimeDepRowValues values;
  const RowFields views(fields.begin(), fields.end());
  const bool read = ReadLine(settings, id, time, status, views, row, SubjectIds::FromMap(*id_map),
                             family_map, &special_by_id, nominal, &cells, &values, error_msg);

  if (values.subject >= 0) {
    *subject = values.subject;
    if (values.subject == static_cast<int>(id_map->size())) {
      id_map->emplace(values.new_subject_id, values.subject);
    }
  }
  *is_special_row = values.is_special_row;
  if (values.is_special_row) special_rows_seen->insert({values.subject, cells.event_type_index});
  if (!cells.skip_row) {
    *time_value = values.time;
    if (!cells.is_right_censored_type || values.is_special_row) *status_value = values.status;
  }
  *status_missing = values.status_missing;
  CopyRowCells(&cells, family_index, event_type_index, event_cause_index, covariate_cells,
               is_right_censored_type, skip_row, cause_missing, became_nominal, missing_covariates);
  return read;
}

bool ReadTimeIndepIntervalCensoredData::ReadInputData(
    const int num_models, const string& file_name, const string& delimiter, const string& infinity,
    const VariableParams& left, const VariableParams& right, const VariableParams& family,
    const VariableParams& event_type, const VariableParams& event_cause,
    const vector<VariableParams>& covariates, const vector<set<int>>& model_var_positions,
    const vector<Expression>& model_rhs, const set<int>& right_censored_events,
    const set<string>& na_strings, vector<double> bucketed_left, vector<double> bucketed_right,
    const map<string, int>& event_type_to_index, const map<string, int>& event_cause_to_index,
    map<int, string>* families, vector<set<int>>* na_rows_skipped,
    map<string, set<string>>* nominal, vector<set<double>>* distinct_times,
    vector<vector<vector<DataHolder>>>* stored_values, vector<SubjectInfo>* subjects,
    string* error_msg) {
  if (stored_values == nullptr) return NullOutputs(error_msg);
  const RowPassSettings settings = SettingsOf(
      num_models, file_name, delimiter, infinity, na_strings, family, event_type, event_cause,
      covariates, model_var_positions, model_rhs, right_censored_events, event_type_to_index,
      event_cause_to_index, "'" + left.col_.name_ + "' or '" + right.col_.name_ + "'");
  const RowPassOutputs out{families, na_rows_skipped, nominal, subjects};
  TimeIndepStoredValues stored;
  const bool read = ReadInputData(settings, left, right, bucketed_left, bucketed_right, out,
                                  distinct_times, &stored, nullptr, error_msg);

  // Per model and subject in the record form; per subject and model here.
  const size_t num_subjects = stored.empty() ? 0 : stored[0].num_subjects();
  stored_values->assign(num_subjects, vector<vector<DataHolder>>(stored.size()));
  for (size_t m = 0; m < stored.size(); ++m) {
    const TimeIndepStoredCells& cells = stored[m];
    for (size_t s = 0; s < cells.num_subjects() && s < num_subjects; ++s) {
      if (cells.HasRow(s)) cells.GetRow(s, &(*stored_values)[s][m]);
    }
  }
  return read;
}

bool ReadTimeIndepIntervalCensoredData::ReadLine(
    const string& line, const string& delimiter, const string& infinity, const int row,
    const VariableParams& left, const VariableParams& right, const VariableParams& family,
    const VariableParams& event_type, const VariableParams& event_cause,
    const vector<VariableParams>& covariates, const set<int>& right_censored_events,
    const set<string>& na_strings, const map<string, int>& event_type_to_index,
    const map<string, int>& event_cause_to_index, map<string, int>* family_map, double* left_value,
    double* right_value, int* family_index, int* event_type_index, int* event_cause_index,
    vector<DataHolder>* covariate_values, map<string, set<string>>* nominal,
    bool* is_right_censored_type, bool* skip_row, bool* cause_missing, bool* became_nominal,
    set<int>* missing_covariates, string* error_msg) {
  if (family_map == nullptr || left_value == nullptr || right_value == nullptr ||
      family_index == nullptr || event_type_index == nullptr || event_cause_index == nullptr ||
      covariate_values == nullptr || is_right_censored_type == nullptr || skip_row == nullptr ||
      cause_missing == nullptr || became_nominal == nullptr || missing_covariates == nullptr) {
    return NullOutputs(error_msg);
  }
  vector<string> fields;
  bool is_empty = false;
  if (!SplitLine(line, delimiter, row, &fields, &is_empty, error_msg)) return false;
  if (is_empty) return true;
  const RowPassSettings settings = SingleRowSettings(
      delimiter, infinity, na_strings, family, event_type, event_cause, covariates,
      right_censored_events, event_type_to_index, event_cause_to_index);
  RowCells cells;
  const RowFields views(fields.begin(), fields.end());
  const bool read = ReadLine(settings, left, right, views, row, family_map, nominal, &cells,
                             left_value, right_value, error_msg);
  CopyRowCells(&cells, family_index, event_type_index, event_cause_index, covariate_values,
               is_right_censored_type, skip_row, cause_missing, became_nominal, missing_covariates);
  return read;
}

}  // namespace file_reader_utils
