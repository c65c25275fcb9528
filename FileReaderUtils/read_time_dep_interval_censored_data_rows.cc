// Row reading of the time-dependent layout: subjects, outcomes, status and
// covariate tables.

#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "Regression/data_row_values.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using math_utils::DataHolder;
using math_utils::DataHolderType;
using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

// Reads a role cell (id, family, event type or cause), which is read as text.
bool ReadRoleIndex(const VariableParams& column, const int row, const vector<string>& fields,
                   const string& infinity, const set<string>& na_strings,
                   map<string, set<string>>* nominal, bool* became_nominal, bool* is_missing,
                   DataHolder* cell, string* error_msg) {
  return ReadTimeDepIntervalCensoredData::ReadValue(
      row, false, column.col_.name_, column.col_.index_, fields, infinity, na_strings,
      column.collapse_params_, nominal, is_missing, became_nominal, cell, error_msg);
}

// The text of a role cell: its own text, or the number's text when it has none.
string CellText(const DataHolder& cell) {
  if (cell.type_ == DataHolderType::DATA_HOLDER_STRING || !cell.name_.empty()) return cell.name_;
  return string_utils::Itoa(cell.value_);
}

// The index of a role cell's text in 'to_index'; 0 when there is no list.
bool LookUpRoleIndex(const DataHolder& cell, const map<string, int>& to_index, const char* what,
                     const int row, int* index) {
  if (to_index.empty()) {
    *index = 0;
    return true;
  }
  const string text = CellText(cell);
  auto it = to_index.find(text);
  if (it == to_index.end()) {
    std::cout << "ERROR: Unexpected " << what << " '"
              << ReadTimeDepIntervalCensoredData::ShortCellText(text) << "' found on line " << row
              << " of the input data file." << std::endl;
    return false;
  }
  *index = it->second;
  return true;
}

// Adds one status row of a subject and event type to 'statuses' (time -> status), refusing a
// status that contradicts the others: a different status at the same time, or a 0 later than a 1
// (once seen, the event stays seen). The statuses are then 0s followed by 1s in time order, so
// the new time's neighbours decide.
bool AddStatus(const double time, const bool status, const string& subject_id, const int row,
               map<double, bool>* statuses, string* error_msg) {
  const auto next = statuses->lower_bound(time);
  if (next != statuses->end() && next->first == time) {
    if (next->second == status) return true;
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Subject '" + subject_id + "' has two rows at time " +
                    string_utils::Itoa(time) + " with different statuses (the second on data row " +
                    string_utils::Itoa(row) + ").\n";
    }
    return false;
  }
  double event_time = 0.0;
  double event_free_time = 0.0;
  bool goes_back = false;
  if (status && next != statuses->end() && !next->second) {
    goes_back = true;
    event_time = time;
    event_free_time = next->first;
  } else if (!status && next != statuses->begin() && std::prev(next)->second) {
    goes_back = true;
    event_time = std::prev(next)->first;
    event_free_time = time;
  }
  if (goes_back) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: The status of subject '" + subject_id + "' goes back from 1 (at time " +
                    string_utils::Itoa(event_time) + ") to 0 (at time " +
                    string_utils::Itoa(event_free_time) + ") on data row " +
                    string_utils::Itoa(row) + "; once the event is seen, the status must stay 1.\n";
    }
    return false;
  }
  statuses->emplace_hint(next, time, status);
  return true;
}

}  // namespace

bool ReadTimeDepIntervalCensoredData::ReadFamilyIndex(
    const VariableParams& family, const int row, const vector<string>& fields,
    const string& infinity, const set<string>& na_strings, map<string, set<string>>* nominal,
    map<string, int>* family_map, bool* became_nominal, bool* is_missing, int* family_index,
    string* error_msg) {
  if (family_map == nullptr || is_missing == nullptr || family_index == nullptr) return false;
  if (family.col_.index_ < 0) return true;
  DataHolder cell;
  if (!ReadRoleIndex(family, row, fields, infinity, na_strings, nominal, became_nominal, is_missing,
                     &cell, error_msg)) {
    return false;
  }
  if (*is_missing) return true;
  const string text = CellText(cell);
  auto it = family_map->find(text);
  if (it == family_map->end()) {
    it = family_map->insert({text, static_cast<int>(family_map->size())}).first;
  }
  *family_index = it->second;
  return true;
}

bool ReadTimeDepIntervalCensoredData::ReadEventTypeIndex(
    const VariableParams& event_type, const int row, const vector<string>& fields,
    const string& infinity, const set<string>& na_strings,
    const map<string, int>& event_type_to_index, map<string, set<string>>* nominal,
    bool* became_nominal, bool* is_missing, int* event_type_index, string* error_msg) {
  if (is_missing == nullptr || event_type_index == nullptr) return false;
  if (event_type.col_.index_ < 0) {
    *event_type_index = 0;
    return true;
  }
  DataHolder cell;
  if (!ReadRoleIndex(event_type, row, fields, infinity, na_strings, nominal, became_nominal,
                     is_missing, &cell, error_msg)) {
    return false;
  }
  if (*is_missing) return true;
  return LookUpRoleIndex(cell, event_type_to_index, "event type", row, event_type_index);
}

bool ReadTimeDepIntervalCensoredData::ReadEventCauseIndex(
    const VariableParams& event_cause, const int row, const vector<string>& fields,
    const string& infinity, const set<string>& na_strings,
    const map<string, int>& event_cause_to_index, map<string, set<string>>* nominal,
    bool* became_nominal, bool* is_missing, int* event_cause_index, string* error_msg) {
  if (is_missing == nullptr || event_cause_index == nullptr) return false;
  if (event_cause.col_.index_ < 0) return true;
  DataHolder cell;
  if (!ReadRoleIndex(event_cause, row, fields, infinity, na_strings, nominal, became_nominal,
                     is_missing, &cell, error_msg)) {
    return false;
  }
  if (*is_missing) return true;
  return LookUpRoleIndex(cell, event_cause_to_index, "event cause", row, event_cause_index);
}

bool ReadTimeDepIntervalCensoredData::SelectModelCells(const set<int>& columns,
                                                       const vector<DataHolder>& cells,
                                                       vector<DataHolder>* stored,
                                                       string* error_msg) {
  if (stored == nullptr) return false;
  for (const int column : columns) {
    if (column < 0 || static_cast<size_t>(column) >= cells.size()) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: Invalid column index " + string_utils::Itoa(column) +
                      " is larger than the number of independent covariates (" +
                      string_utils::Itoa(static_cast<int>(cells.size())) + ").\n";
      }
      return false;
    }
    stored->push_back(cells[column]);
  }
  return true;
}

bool ReadTimeDepIntervalCensoredData::CheckGammaArgumentsOfRow(
    const math_utils::Expression& rhs, const vector<VariableParams>& covariates,
    const set<int>& columns, const vector<DataHolder>& cells, const int row, string* error_msg) {
  map<string, double> values;
  for (const int column : columns) {
    if (column < 0 || static_cast<size_t>(column) >= cells.size() ||
        static_cast<size_t>(column) >= covariates.size() ||
        cells[column].type_ != DataHolderType::DATA_HOLDER_NUMERIC) {
      continue;
    }
    values[covariates[column].col_.name_] = cells[column].value_;
  }
  string problem;
  if (regression::CheckGammaArguments(rhs, values, &problem)) return true;
  if (error_msg != nullptr) {
    *error_msg += "ERROR: Unable to evaluate the model on data row " + string_utils::Itoa(row) +
                  ": " + problem + ".\n";
  }
  return false;
}

bool ReadTimeDepIntervalCensoredData::ReadCovariateCells(
    const vector<VariableParams>& covariates, const int row, const vector<string>& fields,
    const string& infinity, const set<string>& na_strings, map<string, set<string>>* nominal,
    bool* became_nominal, vector<DataHolder>* cells, set<int>* missing_columns, string* error_msg) {
  if (cells == nullptr || missing_columns == nullptr) return false;
  cells->reserve(cells->size() + covariates.size());
  for (size_t k = 0; k < covariates.size(); ++k) {
    const VariableParams& covariate = covariates[k];
    bool is_missing = false;
    DataHolder value;
    if (!ReadValue(row, false, covariate.col_.name_, covariate.col_.index_, fields, infinity,
                   na_strings, covariate.collapse_params_, nominal, &is_missing, became_nominal,
                   &value, error_msg)) {
      return false;
    }
    if (is_missing) {
      missing_columns->insert(static_cast<int>(k));
      cells->push_back(DataHolder());
    } else {
      cells->push_back(value);
    }
  }
  return true;
}

bool ReadTimeDepIntervalCensoredData::ReadLine(
    const vector<string>& fields, const string& infinity, const int row, const VariableParams& id,
    const VariableParams& family, const VariableParams& event_type,
    const VariableParams& event_cause, const VariableParams& time, const VariableParams& status,
    const vector<VariableParams>& covariates, const set<int>& right_censored_events,
    const set<string>& na_strings, const map<string, int>& event_type_to_index,
    const map<string, int>& event_cause_to_index, const map<string, int>* id_map,
    map<string, int>* family_map, int* subject, bool* status_value, double* time_value,
    int* family_index, int* event_type_index, int* event_cause_index,
    set<std::pair<string, int>>* special_rows_seen, vector<DataHolder>* covariate_cells,
    map<string, set<string>>* nominal, bool* is_special_row, bool* is_right_censored_type,
    bool* skip_row, bool* status_missing, bool* cause_missing, bool* became_nominal,
    bool* time_missing, set<int>* missing_covariates, string* new_subject_id, string* error_msg) {
  if (id_map == nullptr || family_map == nullptr || subject == nullptr || status_value == nullptr ||
      time_value == nullptr || family_index == nullptr || event_type_index == nullptr ||
      event_cause_index == nullptr || special_rows_seen == nullptr || covariate_cells == nullptr ||
      is_special_row == nullptr || is_right_censored_type == nullptr || skip_row == nullptr ||
      status_missing == nullptr || cause_missing == nullptr || time_missing == nullptr ||
      missing_covariates == nullptr || new_subject_id == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null values.\n";
    return false;
  }

  DataHolder cell;
  bool is_missing = false;

  // Subject.
  string id_text;
  if (id.col_.index_ < 0) {
    id_text = string_utils::Itoa(static_cast<int>(id_map->size()));
  } else {
    if (!ReadRoleIndex(id, row, fields, infinity, na_strings, nominal, became_nominal, &is_missing,
                       &cell, error_msg)) {
      return false;
    }
    if (is_missing) {
      *skip_row = true;
      return true;
    }
    id_text = CellText(cell);
  }
  auto id_it = id_map->find(id_text);
  if (id_it != id_map->end()) {
    *subject = id_it->second;
    new_subject_id->clear();
  } else {
    *subject = static_cast<int>(id_map->size());
    *new_subject_id = id_text;
  }

  // Family.
  if (!ReadFamilyIndex(family, row, fields, infinity, na_strings, nominal, family_map,
                       became_nominal, &is_missing, family_index, error_msg)) {
    return false;
  }
  if (is_missing) {
    *skip_row = true;
    return true;
  }

  // Event type.
  if (!ReadEventTypeIndex(event_type, row, fields, infinity, na_strings, event_type_to_index,
                          nominal, became_nominal, &is_missing, event_type_index, error_msg)) {
    return false;
  }
  if (is_missing) {
    *skip_row = true;
    return true;
  }
  if (right_censored_events.count(*event_type_index) > 0) {
    *is_right_censored_type = true;
    // Marked by id text, not by subject index: a subject is created only by a kept row, so the
    // index of a new id is handed out again after a skipped row. Without an id column every row
    // is a subject of its own.
    *is_special_row =
        id.col_.index_ < 0 || special_rows_seen->insert({id_text, *event_type_index}).second;
  }

  // Event cause: a missing cause does not end the row.
  if (!ReadEventCauseIndex(event_cause, row, fields, infinity, na_strings, event_cause_to_index,
                           nominal, became_nominal, cause_missing, event_cause_index, error_msg)) {
    return false;
  }

  // Time.
  is_missing = false;
  if (!ReadIntervalEnd(row, time.col_.name_, time.col_.index_, fields, infinity, na_strings,
                       time.collapse_params_, nominal, &is_missing, became_nominal, &cell,
                       error_msg)) {
    return false;
  }
  if (is_missing) {
    *skip_row = true;
    *time_missing = true;
    return true;
  }
  if (cell.value_ < 0.0) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Negative time (" + string_utils::Itoa(cell.value_) +
                    ") found on data row " + string_utils::Itoa(row) + ".\n";
    }
    return false;
  }
  *time_value = cell.value_;

  // Status.
  if (!*is_right_censored_type || *is_special_row) {
    is_missing = false;
    if (!ReadValue(row, true, status.col_.name_, status.col_.index_, fields, infinity, na_strings,
                   status.collapse_params_, nominal, &is_missing, became_nominal, &cell,
                   error_msg)) {
      return false;
    }
    if (is_missing) {
      *status_missing = true;
    } else if (cell.value_ == 1.0) {
      *status_value = true;
    } else if (cell.value_ == 0.0) {
      *status_value = false;
    } else {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: Unable to parse Status column (index " +
                      string_utils::Itoa(status.col_.index_) + ") on data row " +
                      string_utils::Itoa(row) + " as a '0' or '1':\t" +
                      string_utils::Itoa(cell.value_) + "\n";
      }
      return false;
    }
    if (*is_special_row) return true;
  }

  // Covariates.
  return ReadCovariateCells(covariates, row, fields, infinity, na_strings, nominal, became_nominal,
                            covariate_cells, missing_covariates, error_msg);
}

bool ReadTimeDepIntervalCensoredData::ReadInputData(
    const int num_models, const string& file_name, const string& delimiter, const string& infinity,
    const VariableParams& id, const VariableParams& family, const VariableParams& event_type,
    const VariableParams& event_cause, const VariableParams& time, const VariableParams& status,
    const vector<VariableParams>& covariates, const vector<set<int>>& model_columns,
    const vector<math_utils::Expression>& model_rhs, const set<int>& right_censored_events,
    const set<string>& na_strings, const vector<double> bucketed_times,
    const map<string, int>& event_type_to_index, const map<string, int>& event_cause_to_index,
    map<int, string>* subject_ids, map<int, string>* families, vector<set<int>>* na_rows_skipped,
    map<string, set<string>>* nominal, StatusTable* status_table, CovariateTable* covariate_table,
    vector<SubjectInfo>* subjects, string* error_msg) {
  if (subjects == nullptr || nominal == nullptr || covariate_table == nullptr ||
      status_table == nullptr || subject_ids == nullptr || families == nullptr ||
      na_rows_skipped == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null values.\n";
    return false;
  }
  if (num_models < 1 || model_columns.size() < static_cast<size_t>(num_models) ||
      model_rhs.size() < static_cast<size_t>(num_models)) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null values.\n";
    return false;
  }
  if (na_rows_skipped->size() < static_cast<size_t>(num_models)) {
    na_rows_skipped->resize(num_models);
  }

  ColumnsTurnedNominal turned_nominal(covariates, *nominal);
  vector<bool> has_gamma;
  for (int m = 0; m < num_models; ++m) {
    has_gamma.push_back(regression::ContainsGammaFunction(model_rhs[m]));
  }
  // Rows of the last pass skipped for a missing time.
  int rows_without_time = 0;
  bool second_pass = true;
  // Each pass that asks for another one has made one more column nominal, so
  // this ends.
  while (second_pass) {
    second_pass = false;
    DataRowReader reader;
    if (!reader.Open(file_name, delimiter, error_msg)) return false;
    rows_without_time = 0;

    const int num_event_types =
        event_type_to_index.empty() ? 1 : static_cast<int>(event_type_to_index.size());
    const bool models_follow_types =
        num_models > 1 && num_models == static_cast<int>(event_type_to_index.size());
    const bool models_follow_causes =
        num_models > 1 && num_models == static_cast<int>(event_cause_to_index.size());

    status_table->clear();
    covariate_table->clear();
    subjects->clear();
    vector<bool> no_row_yet(num_models, true);
    map<string, int> id_map;
    map<string, int> family_map;
    set<std::pair<string, int>> special_rows_seen;
    // Per subject: its id text, and with bucketed times its statuses at the rows' own times.
    vector<string> id_texts;
    StatusTable raw_status_table;

    vector<DataHolder> cells;
    set<int> missing_covariates;
    string new_subject_id;
    vector<string> fields;
    while (reader.Next(&fields, error_msg)) {
      const int row = reader.row();

      int subject = -1;
      int family_index = -1;
      int event_type_index = 0;
      int event_cause_index = 0;
      bool status_value = false;
      double time_value = 0.0;
      bool is_special_row = false;
      bool is_right_censored_type = false;
      bool skip_row = false;
      bool status_missing = false;
      bool cause_missing = false;
      bool became_nominal = false;
      bool time_missing = false;
      cells.clear();
      missing_covariates.clear();
      if (!ReadLine(fields, infinity, row, id, family, event_type, event_cause, time, status,
                    covariates, right_censored_events, na_strings, event_type_to_index,
                    event_cause_to_index, &id_map, &family_map, &subject, &status_value,
                    &time_value, &family_index, &event_type_index, &event_cause_index,
                    &special_rows_seen, &cells, nominal, &is_special_row, &is_right_censored_type,
                    &skip_row, &status_missing, &cause_missing, &became_nominal, &time_missing,
                    &missing_covariates, &new_subject_id, error_msg)) {
        return false;
      }
      if (time_missing) ++rows_without_time;
      if (became_nominal) turned_nominal.Note(cells, row, *nominal);
      const int model = num_models == 1        ? 0
                        : models_follow_types  ? event_type_index
                        : models_follow_causes ? event_cause_index
                                               : 0;

      const bool skip_all = skip_row || (cause_missing && (models_follow_causes || status_value));
      if (skip_all || (is_special_row && status_missing)) {
        if (skip_all) {
          for (int m = 0; m < num_models; ++m) (*na_rows_skipped)[m].insert(row);
        } else {
          (*na_rows_skipped)[model].insert(row);
        }
        continue;
      }
      if (subject < 0) return false;
      const int num_subjects = static_cast<int>(subjects->size());
      if (subject > num_subjects) {
        if (error_msg != nullptr) {
          *error_msg += "ERROR: Unexpected subject index '" + string_utils::Itoa(subject) +
                        "' is bigger than the number of Subjects already read in (" +
                        string_utils::Itoa(num_subjects) + ").\n";
        }
        return false;
      }
      if (subject == num_subjects) {
        // The id is registered only now that a kept row brings the subject.
        id_map.insert({new_subject_id, subject});
        id_texts.push_back(new_subject_id);
        status_table->emplace_back(num_event_types);
        if (!bucketed_times.empty()) raw_status_table.emplace_back(num_event_types);
        covariate_table->emplace_back(num_models);
        SubjectInfo info;
        info.family_index_ = -1;
        info.times_.resize(num_event_types);
        subjects->push_back(std::move(info));
      }
      SubjectInfo& info = (*subjects)[subject];
      const double raw_time = time_value;
      if (!bucketed_times.empty()) {
        if (static_cast<size_t>(row) > bucketed_times.size()) {
          if (error_msg != nullptr) {
            *error_msg += "ERROR: No bucketed time for data row " + string_utils::Itoa(row) + ".\n";
          }
          return false;
        }
        time_value = bucketed_times[row - 1];
      }

      if (is_special_row) {
        info.family_index_ = family_index;
        EventTimeAndCause& outcome = info.times_[event_type_index];
        if (outcome.censoring_type_ != CensoringType::CENSORING_NONE) {
          if (error_msg != nullptr) {
            *error_msg +=
                "ERROR: Multiple Right-Cenosred special rows found "
                "for subject index '" +
                string_utils::Itoa(subject) + "' (second one found on row " +
                string_utils::Itoa(row) + ").\n";
          }
          return false;
        }
        outcome.censoring_type_ = CensoringType::CENSORING_RIGHT;
        if (!cause_missing) outcome.event_cause_ = event_cause_index;
        outcome.is_right_censored_ = !status_value;
        outcome.survival_time_ = status_value ? time_value : time_value + 1.0;
        outcome.censoring_time_ = status_value ? time_value + 1.0 : time_value;
        continue;
      }

      if (!is_right_censored_type) {
        if (info.family_index_ < 0) {
          info.family_index_ = family_index;
        } else if (info.family_index_ != family_index) {
          if (error_msg != nullptr) {
            *error_msg += "ERROR: Different family values found for subject '" +
                          string_utils::Itoa(subject) + "' (second one found on row " +
                          string_utils::Itoa(row) + ").\n";
          }
          return false;
        }
        EventTimeAndCause& outcome = info.times_[event_type_index];
        outcome.censoring_type_ = CensoringType::CENSORING_INTERVAL;
        if (!cause_missing) outcome.event_cause_ = event_cause_index;
        if (status_missing) {
          (*na_rows_skipped)[model].insert(row);
        } else if (bucketed_times.empty()) {
          if (!AddStatus(time_value, status_value, id_texts[subject], row,
                         &(*status_table)[subject][event_type_index], error_msg)) {
            return false;
          }
        } else {
          // The rows are checked at their own times; a bucket's status is 1 when the event was
          // seen at any of its times.
          if (!AddStatus(raw_time, status_value, id_texts[subject], row,
                         &raw_status_table[subject][event_type_index], error_msg)) {
            return false;
          }
          (*status_table)[subject][event_type_index][time_value] |= status_value;
        }
      }

      // Covariates of the row's model.
      const set<int>& columns = model_columns[model];
      bool has_missing = false;
      for (const int column : columns) {
        if (missing_covariates.count(column) > 0) {
          has_missing = true;
          break;
        }
      }
      if (has_missing) {
        (*na_rows_skipped)[model].insert(row);
      } else {
        if (!SelectModelCells(columns, cells, &(*covariate_table)[subject][model][time_value],
                              error_msg)) {
          return false;
        }
        if (has_gamma[model] && !CheckGammaArgumentsOfRow(model_rhs[model], covariates, columns,
                                                          cells, row, error_msg)) {
          return false;
        }
      }

      if (!no_row_yet[model] && became_nominal) second_pass = true;
      no_row_yet[model] = false;
    }
    if (reader.failed()) return false;
    if (second_pass) continue;

    subject_ids->clear();
    for (const auto& entry : id_map) (*subject_ids)[entry.second] = entry.first;
    families->clear();
    for (const auto& entry : family_map) (*families)[entry.second] = entry.first;
  }
  turned_nominal.Report(*nominal);
  ReportRowsWithoutIntervalEnd(rows_without_time, "'" + time.col_.name_ + "'");
  return true;
}

}  // namespace file_reader_utils
