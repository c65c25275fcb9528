// Row reading of the time-dependent layout: subjects, outcomes, status and
// covariate tables.

#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FileReaderUtils/interval_censored_row_pass.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "FileReaderUtils/subject_ids.h"
#include "FileReaderUtils/time_dep_row_store.h"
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

// Reads a role cell (id, family, event type or cause), which is read as text. A zero byte in it
// fails the read naming the row and column: "3\0" beside "3" would silently make a subject (or
// family) of its own.
bool ReadRoleIndex(const VariableParams& column, const int row, const RowFields& fields,
                   const string& infinity, const set<string>& na_strings,
                   map<string, set<string>>* nominal, bool* became_nominal, bool* is_missing,
                   DataHolder* cell, string* error_msg, const CellReading* reading = nullptr) {
  const int at = column.col_.index_;
  if (at >= 0 && static_cast<size_t>(at) < fields.size() &&
      !ReadTimeDepIntervalCensoredData::HasNoZeroByte(fields[at], "an id or name",
                                                      column.col_.name_, row, error_msg)) {
    return false;
  }
  return ReadTimeDepIntervalCensoredData::ReadValueInRow(
      row, false, column.col_.name_, column.col_.index_, fields, infinity, na_strings,
      column.collapse_params_, nominal, is_missing, became_nominal, cell, error_msg, reading);
}

// The text of a role cell: its own text, or the number's text when it has none.
string RoleCellText(const DataHolder& cell) {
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
  const string text = RoleCellText(cell);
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

}  // namespace

bool ReadTimeDepIntervalCensoredData::ReadFamilyIndex(
    const VariableParams& family, const int row, const RowFields& fields, const string& infinity,
    const set<string>& na_strings, map<string, set<string>>* nominal, map<string, int>* family_map,
    bool* became_nominal, bool* is_missing, int* family_index, string* error_msg) {
  if (family_map == nullptr || is_missing == nullptr || family_index == nullptr) return false;
  if (family.col_.index_ < 0) return true;
  DataHolder cell;
  if (!ReadRoleIndex(family, row, fields, infinity, na_strings, nominal, became_nominal, is_missing,
                     &cell, error_msg)) {
    return false;
  }
  if (*is_missing) return true;
  const string text = RoleCellText(cell);
  auto it = family_map->find(text);
  if (it == family_map->end()) {
    it = family_map->insert({text, static_cast<int>(family_map->size())}).first;
  }
  *family_index = it->second;
  return true;
}

bool ReadTimeDepIntervalCensoredData::ReadListedRoleIndex(
    const VariableParams& column, const char* what, const int row, const RowFields& fields,
    const string& infinity, const set<string>& na_strings, const map<string, int>& to_index,
    map<string, set<string>>* nominal, bool* became_nominal, bool* is_missing, int* index,
    string* error_msg) {
  if (is_missing == nullptr || index == nullptr) return false;
  if (column.col_.index_ < 0) {
    *index = 0;
    return true;
  }
  DataHolder cell;
  if (!ReadRoleIndex(column, row, fields, infinity, na_strings, nominal, became_nominal, is_missing,
                     &cell, error_msg)) {
    return false;
  }
  if (*is_missing) return true;
  return LookUpRoleIndex(cell, to_index, what, row, index);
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
    const vector<VariableParams>& covariates, const int row, const RowFields& fields,
    const string& infinity, const set<string>& na_strings, map<string, set<string>>* nominal,
    bool* became_nominal, vector<DataHolder>* cells, set<int>* missing_columns, string* error_msg,
    const CellReading* reading) {
  if (cells == nullptr || missing_columns == nullptr) return false;
  cells->reserve(cells->size() + covariates.size());
  for (size_t k = 0; k < covariates.size(); ++k) {
    const VariableParams& covariate = covariates[k];
    bool is_missing = false;
    // Read in place, as a copy per cell would cost a string per cell; a missing cell is left
    // untouched, that is empty.
    cells->emplace_back();
    if (!ReadValueInRow(row, false, covariate.col_.name_, covariate.col_.index_, fields, infinity,
                        na_strings, covariate.collapse_params_, nominal, &is_missing,
                        became_nominal, &cells->back(), error_msg, reading)) {
      return false;
    }
    if (is_missing) missing_columns->insert(static_cast<int>(k));
  }
  return true;
}

namespace {

// Reads the row's subject: its id text (the subject's number when there is no id column) and its
// index, a new id taking the next one. The index of an id that is not the last row's is found in
// 'ids' by FindRowSubject once the rest of the row is read (*find_later set): the table's slot,
// asked for now, is then at hand.
bool ReadRowSubject(const RowPassSettings& settings, const VariableParams& id,
                    const RowFields& fields, const int row, const SubjectIds& ids,
                    map<string, set<string>>* nominal, RowCells* cells, TimeDepRowValues* values,
                    DataHolder* cell, bool* is_missing, string* id_text, bool* find_later,
                    string* error_msg) {
  const int at = id.col_.index_;
  bool repeated = false;
  if (at < 0) {
    *id_text = string_utils::Itoa(ids.size());
  } else if (values->has_last_id_field && static_cast<size_t>(at) < fields.size() &&
             fields[at] == values->last_id_field) {
    *id_text = values->last_id_text;
    repeated = true;
  } else {
    if (!ReadRoleIndex(id, row, fields, settings.infinity, settings.na_strings, nominal,
                       &cells->became_nominal, is_missing, cell, error_msg, &settings.id_reading)) {
      return false;
    }
    if (*is_missing) return true;
    *id_text = RoleCellText(*cell);
    values->has_last_id_field = cell->type_ == DataHolderType::DATA_HOLDER_STRING;
    if (values->has_last_id_field) {
      values->last_id_field = fields[at];
      values->last_id_text = *id_text;
      values->last_id_subject = -1;
    }
  }
  *find_later = !(repeated && values->last_id_subject >= 0);
  if (*find_later) {
    values->new_subject_hash = ids.HashOf(*id_text);
    ids.Prefetch(values->new_subject_hash);
    return true;
  }
  values->subject = values->last_id_subject;
  values->new_subject_id.clear();
  return true;
}

// The index of the row's subject, whose id text ReadRowSubject read and hashed.
void FindRowSubject(const SubjectIds& ids, const string& id_text, TimeDepRowValues* values) {
  values->subject = ids.FindHashed(id_text, values->new_subject_hash);
  // A new id's subject is noted once a kept row brings it (AddSubjectIfNew).
  if (values->has_last_id_field) values->last_id_subject = values->subject;
  if (values->subject >= 0) {
    values->new_subject_id.clear();
  } else {
    values->subject = ids.size();
    values->new_subject_id = id_text;
  }
}

// Reads the row's time, which may not be negative. A missing time skips the row.
bool ReadRowTime(const RowPassSettings& settings, const VariableParams& time,
                 const RowFields& fields, const int row, map<string, set<string>>* nominal,
                 RowCells* cells, TimeDepRowValues* values, DataHolder* cell, string* error_msg) {
  bool is_missing = false;
  if (!ReadTimeDepIntervalCensoredData::ReadIntervalEndInRow(
          row, time.col_.name_, time.col_.index_, fields, settings.infinity,
          settings.blank_is_infinity, settings.na_strings, time.collapse_params_, nominal,
          &is_missing, &cells->became_nominal, cell, error_msg, &settings.cell_reading)) {
    return false;
  }
  if (is_missing) {
    MarkEndMissing(fields, time.col_.index_, cells);
    return true;
  }
  if (cell->value_ < 0.0) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Negative time (" + string_utils::Itoa(cell->value_) +
                    ") found on data row " + string_utils::Itoa(row) + ".\n";
    }
    return false;
  }
  values->time = cell->value_;
  return true;
}

// The rest of a row after its subject: role cells, time, status and covariate cells (ReadLine).
bool ReadRowCells(const RowPassSettings& settings, const VariableParams& id,
                  const VariableParams& time, const VariableParams& status, const RowFields& fields,
                  const int row, const string& id_text, map<string, int>* family_map,
                  set<std::pair<string, int>>* special_rows_seen, map<string, set<string>>* nominal,
                  RowCells* cells, TimeDepRowValues* values, string* error_msg) {
  DataHolder cell;

  if (!ReadRoleCells(settings, fields, row, family_map, nominal, cells, error_msg)) return false;
  if (cells->skip_row) return true;
  if (cells->is_right_censored_type) {
    // Marked by id text, not by subject index: a subject is created only by a kept row, so the
    // index of a new id is handed out again after a skipped row. Without an id column every row
    // is a subject of its own.
    values->is_special_row =
        id.col_.index_ < 0 || special_rows_seen->insert({id_text, cells->event_type_index}).second;
  }

  if (!ReadRowTime(settings, time, fields, row, nominal, cells, values, &cell, error_msg)) {
    return false;
  }
  if (cells->skip_row) return true;

  // Status: on every row but the covariate rows of a right-censored event type.
  if (!cells->is_right_censored_type || values->is_special_row) {
    double status_value = 0.0;
    if (!ReadStatusCell(status, &time, status.collapse_params_, fields, row, settings.infinity,
                        settings.na_strings, nominal, &cells->became_nominal,
                        &values->status_missing, &status_value, error_msg,
                        &settings.cell_reading)) {
      values->status_refused = true;
      return false;
    }
    values->status = !values->status_missing && status_value == 1.0;
    if (values->is_special_row) return true;
  }

  return ReadTimeDepIntervalCensoredData::ReadCovariateCells(settings.covariates, row, fields, settings.infinity,
                            settings.na_strings, nominal, &cells->became_nominal,
                            &cells->covariates, &cells->missing_covariates, error_msg,
                            &settings.cell_reading);
}

}  // namespace

bool ReadTimeDepIntervalCensoredData::ReadLine(const RowPassSettings& settings,
                                               const VariableParams& id, const VariableParams& time,
                                               const VariableParams& status,
                                               const RowFields& fields, const int row,
                                               const SubjectIds& ids, map<string, int>* family_map,
                                               set<std::pair<string, int>>* special_rows_seen,
                                               map<string, set<string>>* nominal, RowCells* cells,
                                               TimeDepRowValues* values, string* error_msg) {
  if (family_map == nullptr || special_rows_seen == nullptr || cells == nullptr ||
      values == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null values.\n";
    return false;
  }
  DataHolder cell;
  bool id_missing = false;
  string id_text;
  bool find_subject = false;
  if (!ReadRowSubject(settings, id, fields, row, ids, nominal, cells, values, &cell, &id_missing,
                      &id_text, &find_subject, error_msg)) {
    return false;
  }
  if (id_missing) {
    cells->skip_row = true;
    return true;
  }
  const bool read = ReadRowCells(settings, id, time, status, fields, row, id_text, family_map,
                                 special_rows_seen, nominal, cells, values, error_msg);
  if (find_subject) FindRowSubject(ids, id_text, values);
  return read;
}

namespace {

// Where the time-dependent layout files a kept row: the statuses and covariate cells of the
// subjects in the status and covariate tables.
class TableStore {
 public:
  TableStore(const RowPassShape& shape, const bool bucketed, StatusTable* status_table,
             CovariateTable* covariate_table)
      : shape_(shape),
        bucketed_(bucketed),
        status_table_(status_table),
        covariate_table_(covariate_table) {}

  void Clear() {
    status_table_->clear();
    covariate_table_->clear();
    raw_status_table_.clear();
    status_rows_.clear();
    cell_rows_.clear();
    disagree_ = RowsThatDisagree();
  }

  int num_subjects() const { return static_cast<int>(status_table_->size()); }

  void AddSubject() {
    status_table_->emplace_back(shape_.num_event_types);
    if (bucketed_) raw_status_table_.emplace_back(shape_.num_event_types);
    status_rows_.emplace_back(shape_.num_event_types);
    covariate_table_->emplace_back(shape_.num_models);
    cell_rows_.emplace_back(shape_.num_models);
  }

  bool AddStatus(const int subject, const int type, const double time, const double raw_time,
                 const bool status, const std::string_view subject_id, const int row,
                 string* error_msg) {
    map<double, int>* rows = &status_rows_[subject][type];
    if (!bucketed_) {
      return AddStatusRow(time, status, subject_id, row, &(*status_table_)[subject][type], rows,
                          error_msg);
    }
    // The rows are checked at their own times; a bucket's status is 1 when the event was seen at
    // any of its times.
    if (!AddStatusRow(raw_time, status, subject_id, row, &raw_status_table_[subject][type], rows,
                      error_msg)) {
      return false;
    }
    (*status_table_)[subject][type][time] |= status;
    return true;
  }

  bool AddCells(const int model, const int subject, const double time, const int row,
                const set<int>& columns, const vector<DataHolder>& cells, string* error_msg) {
    vector<DataHolder>& at_time = (*covariate_table_)[subject][model][time];
    const size_t width = at_time.size();
    if (!ReadTimeDepIntervalCensoredData::SelectModelCells(columns, cells, &at_time, error_msg)) {
      return false;
    }
    const int first_row = cell_rows_[subject][model].emplace(time, row).first->second;
    // Rows come in file order, so the first that disagrees is kept.
    if (width == 0 || disagree_.row >= 0) return true;
    for (size_t k = 0; k < columns.size() && width + k < at_time.size(); ++k) {
      if (SameCellValue(at_time[k], at_time[width + k])) continue;
      disagree_ = {subject, model, time, first_row, row, static_cast<int>(k), at_time[k],
                   at_time[width + k]};
      break;
    }
    return true;
  }

  void GroupBySubject() {}

  // The tables keep no order of the rows.
  bool FindSubjectInBlocks(SubjectInBlocks* /*found*/) const { return false; }

  bool FindRowsThatDisagree(RowsThatDisagree* found) {
    *found = disagree_;
    return found->row >= 0;
  }

 private:
  const RowPassShape& shape_;
  const bool bucketed_;
  StatusTable* status_table_;
  CovariateTable* covariate_table_;
  // With bucketed times: per subject, its statuses at the rows' own times.
  StatusTable raw_status_table_;
  // Per subject, per event type (model): the data row of each time's status (first cells).
  vector<vector<map<double, int>>> status_rows_;
  vector<vector<map<double, int>>> cell_rows_;
  // The first row that disagrees with the row before it at the same time; row -1 while none.
  RowsThatDisagree disagree_;
};

// Whether the status column of the file holds only 1 and 2 among its cells with a value, a 2
// among them: R's Surv(time, status) coding (1 censored, 2 event). Reads the file again; for a
// refusal only.
bool StatusColumnHoldsOneAndTwo(const RowPassSettings& settings, const VariableParams& status) {
  DataRowReader reader;
  if (!reader.Open(settings.file_name, settings.delimiter, nullptr, settings.comment)) return false;
  const int at = status.col_.index_;
  bool has_two = false;
  RowFields fields;
  while (reader.Next(&fields, nullptr)) {
    if (at < 0 || static_cast<size_t>(at) >= fields.size() ||
        IsMissingCell(fields[at], settings.na_strings)) {
      continue;
    }
    double value = 0.0;
    if (!string_utils::StodText(fields[at], &value) || (value != 1.0 && value != 2.0)) return false;
    has_two = has_two || value == 2.0;
  }
  return has_two && !reader.failed();
}

// Adds to the refusal of a row's status, at the end of 'error_msg', how a status column coded as
// R's Surv(time, status) codes it is written here.
void AddOneTwoStatusHint(const RowPassSettings& settings, const VariableParams& status,
                         string* error_msg) {
  if (error_msg == nullptr || error_msg->empty() || !StatusColumnHoldsOneAndTwo(settings, status)) {
    return;
  }
  if (error_msg->back() == '\n') error_msg->pop_back();
  *error_msg += " The column '" + status.col_.name_ +
                "' holds only 1 and 2, as R's Surv(time, status) codes censored (1) and event (2): "
                "here a status is 0 (no event yet) or 1 (event by then), so write the column as " +
                status.col_.name_ + " - 1.\n";
}

// The time-dependent layout in the shared row pass: rows are grouped into subjects by their id,
// a row's (time, status) goes to the subject's statuses of its event type (or, for the first row
// of a right-censored event type, gives that type's outcome), and its covariate cells are filed
// under its time, both in 'Store' (TableStore or TimeDepRowStore).
template <typename Store>
class TimeDepLayout {
 public:
  static constexpr bool kIntervalEnds = false;

  // Without 'keep_id_values' the ids read are taken out of the id column's nominal values again.
  TimeDepLayout(const RowPassSettings& settings, const VariableParams& id,
                const VariableParams& time, const VariableParams& status,
                const vector<double>& bucketed_times, const RowPassOutputs& out,
                const bool keep_id_values, SubjectIds* ids, Store* store)
      : settings_(settings),
        shape_(settings),
        id_(id),
        time_column_(time),
        status_column_(status),
        bucketed_times_(bucketed_times),
        out_(out),
        ids_(ids),
        store_(store) {
    const auto id_values = out.nominal->find(id.col_.name_);
    if (!keep_id_values && id.col_.index_ >= 0 && id_values != out.nominal->end()) {
      id_values_to_drop_ = &id_values->second;
    }
  }

  void StartPass() {
    store_->Clear();
    ids_->Clear();
    special_rows_seen_.clear();
    values_.has_last_id_field = false;
    values_.last_id_subject = -1;
  }

  bool ReadRow(const RowFields& fields, const int row, map<string, int>* family_map,
               RowCells* cells, RowStep* step, string* error_msg);

  // The file's data rows, when known: the id table is then sized once from the ids of its first
  // rows rather than doubled again and again.
  void ExpectRows(const size_t rows) { expected_rows_ = rows; }

  bool StoreCells(const int model, const set<int>& columns, const vector<DataHolder>& cells,
                  const int row, string* error_msg) {
    return store_->AddCells(model, subject_, time_, row, columns, cells, error_msg);
  }

  // Groups the rows by subject and refuses two rows of a subject at one time that disagree on a
  // covariate (with bucketed times the rows of a bucket need not agree); warns of ids whose rows
  // look like those of two subjects, or two ids that look like one.
  bool FinishPass(string* error_msg) {
    store_->GroupBySubject();
    RowsThatDisagree rows;
    if (store_->FindRowsThatDisagree(&rows) && bucketed_times_.empty()) {
      if (error_msg != nullptr) {
        const set<int>& columns = settings_.model_columns[rows.model];
        const int column = *std::next(columns.begin(), rows.column);
        *error_msg += RowsThatDisagreeMessage(string(ids_->Text(rows.subject)), rows,
                                              settings_.covariates[column].col_.name_);
      }
      return false;
    }
    if (id_.col_.index_ < 0) return true;
    SubjectInBlocks in_blocks;
    if (store_->FindSubjectInBlocks(&in_blocks)) {
      std::cout << SubjectInBlocksWarning(string(ids_->Text(in_blocks.subject)), in_blocks)
                << std::endl;
    }
    const IdsEqualButForBlanks blanks = FindIdsEqualButForBlanks(*ids_);
    if (blanks.first >= 0) {
      std::cout << IdsEqualButForBlanksWarning(string(ids_->Text(blanks.first)),
                                               string(ids_->Text(blanks.second)),
                                               blanks.extra_subjects)
                << std::endl;
    }
    return true;
  }

 private:
  // Makes the row's subject when its id is new; the id is registered only now that a kept row
  // brings the subject.
  bool AddSubjectIfNew(string* error_msg);
  // Files the status of a row of an interval event type.
  bool FileStatus(const RowCells& cells, const double raw_time, const int model, const int row,
                  string* error_msg);

  const RowPassSettings& settings_;
  const RowPassShape shape_;
  const VariableParams& id_;
  const VariableParams& time_column_;
  const VariableParams& status_column_;
  const vector<double>& bucketed_times_;
  const RowPassOutputs& out_;
  SubjectIds* ids_;
  Store* store_;
  // The id column's nominal values when the ids are not kept there.
  set<string>* id_values_to_drop_ = nullptr;
  set<std::pair<string, int>> special_rows_seen_;
  // The row being read: its values, subject and (bucketed) time, and its data row.
  TimeDepRowValues values_;
  int subject_ = -1;
  double time_ = 0.0;
  int row_ = 0;
  size_t expected_rows_ = 0;
};

template <typename Store>
bool TimeDepLayout<Store>::ReadRow(const RowFields& fields, const int row,
                                   map<string, int>* family_map, RowCells* cells, RowStep* step,
                                   string* error_msg) {
  values_.Reset();
  row_ = row;
  const bool read = ReadTimeDepIntervalCensoredData::ReadLine(
      settings_, id_, time_column_, status_column_, fields, row, *ids_, family_map,
      &special_rows_seen_, out_.nominal, cells, &values_, error_msg);
  if (id_values_to_drop_ != nullptr) id_values_to_drop_->clear();
  if (!read) {
    if (values_.status_refused) AddOneTwoStatusHint(settings_, status_column_, error_msg);
    return false;
  }
  step->model = shape_.ModelOfRow(cells->event_type_index, cells->event_cause_index);
  if (cells->skip_row ||
      (cells->cause_missing && (shape_.models_follow_causes || values_.status))) {
    step->use = RowStep::Use::kSkipAllModels;
    return true;
  }
  if (values_.is_special_row && values_.status_missing) {
    step->use = RowStep::Use::kSkipModel;
    return true;
  }
  if (values_.subject < 0 || !AddSubjectIfNew(error_msg)) return false;
  subject_ = values_.subject;
  time_ = values_.time;
  if (!bucketed_times_.empty()) {
    if (static_cast<size_t>(row) > bucketed_times_.size()) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: No bucketed time for data row " + string_utils::Itoa(row) + ".\n";
      }
      return false;
    }
    time_ = bucketed_times_[row - 1];
  }
  if (values_.is_special_row) {
    step->use = RowStep::Use::kOutcomeOnly;
    return FileRightCensoredOutcome(*cells, time_, values_.status, subject_, row,
                                    &(*out_.subjects)[subject_], error_msg);
  }
  if (!cells->is_right_censored_type &&
      !FileStatus(*cells, values_.time, step->model, row, error_msg)) {
    return false;
  }
  step->use = RowStep::Use::kCovariates;
  step->status_missing = values_.status_missing;
  step->subject = subject_;
  return true;
}

template <typename Store>
bool TimeDepLayout<Store>::AddSubjectIfNew(string* error_msg) {
  const int subject = values_.subject;
  // In the engines' arrays a subject has no record: the store counts them.
  const bool records = out_.interval_ends == nullptr;
  const int num_subjects =
      records ? static_cast<int>(out_.subjects->size()) : store_->num_subjects();
  if (subject > num_subjects) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Unexpected subject index '" + string_utils::Itoa(subject) +
                    "' is bigger than the number of Subjects already read in (" +
                    string_utils::Itoa(num_subjects) + ").\n";
    }
    return false;
  }
  if (subject < num_subjects) return true;
  if (values_.has_last_id_field && values_.last_id_text == values_.new_subject_id) {
    values_.last_id_subject = subject;
  }
  // The ids of the first rows foretell those of the file; a quarter more, so that a file whose
  // later subjects have fewer rows rarely needs another step (one is taken when it does).
  constexpr int kIdsForeseeing = 4096;
  if (ids_->size() == kIdsForeseeing && expected_rows_ > 0 && row_ > 0) {
    const double ids_per_row = static_cast<double>(kIdsForeseeing) / row_;
    ids_->Reserve(static_cast<size_t>(std::min(1.0, 1.25 * ids_per_row) *
                                      static_cast<double>(expected_rows_)));
  }
  ids_->Add(values_.new_subject_id, values_.new_subject_hash);
  store_->AddSubject();
  if (!records) return true;
  SubjectInfo& info = out_.subjects->emplace_back();
  info.family_index_ = -1;
  info.times_.resize(shape_.num_event_types);
  return true;
}

template <typename Store>
bool TimeDepLayout<Store>::FileStatus(const RowCells& cells, const double raw_time, const int model,
                                      const int row, string* error_msg) {
  const int type = cells.event_type_index;
  // In the engines' arrays (no family or cause column) the statuses alone make the outcome.
  if (out_.interval_ends == nullptr) {
    SubjectInfo& info = (*out_.subjects)[subject_];
    if (!TakeIntervalRowFamily(cells.family_index, subject_, row, &info, error_msg)) return false;
    EventTimeAndCause& outcome = info.times_[type];
    outcome.censoring_type_ = CensoringType::CENSORING_INTERVAL;
    if (!cells.cause_missing) outcome.event_cause_ = cells.event_cause_index;
  }
  if (values_.status_missing) {
    (*out_.na_rows_skipped)[model].insert(row);
    return true;
  }
  if (!store_->AddStatus(subject_, type, time_, raw_time, values_.status, ids_->Text(subject_), row,
                         error_msg)) {
    AddOneTwoStatusHint(settings_, status_column_, error_msg);
    return false;
  }
  return true;
}

}  // namespace

bool ReadTimeDepIntervalCensoredData::ReadInputData(
    const RowPassSettings& settings, const VariableParams& id, const VariableParams& time,
    const VariableParams& status, const vector<double>& bucketed_times, const RowPassOutputs& out,
    map<int, string>* subject_ids, StatusTable* status_table, CovariateTable* covariate_table,
    string* error_msg) {
  if (!RowPassInputsAreComplete(settings, out) || subject_ids == nullptr ||
      status_table == nullptr || covariate_table == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null values.\n";
    return false;
  }
  const RowPassShape shape(settings);
  TableStore store(shape, !bucketed_times.empty(), status_table, covariate_table);
  SubjectIds ids;
  TimeDepLayout<TableStore> layout(settings, id, time, status, bucketed_times, out, true, &ids,
                                   &store);
  if (!RunRowPasses(settings, out, &layout, error_msg)) return false;
  subject_ids->clear();
  for (int s = 0; s < ids.size(); ++s)
    subject_ids->emplace_hint(subject_ids->end(), s, ids.Text(s));
  return true;
}

bool ReadTimeDepIntervalCensoredData::ReadInputData(
    const RowPassSettings& settings, const VariableParams& id, const VariableParams& time,
    const VariableParams& status, const vector<double>& bucketed_times, const RowPassOutputs& out,
    const bool keep_id_values, SubjectIds* ids, TimeDepRowStore* store, string* error_msg) {
  if (!RowPassInputsAreComplete(settings, out) || ids == nullptr || store == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null values.\n";
    return false;
  }
  TimeDepLayout<TimeDepRowStore> layout(settings, id, time, status, bucketed_times, out,
                                        keep_id_values, ids, store);
  layout.ExpectRows(store->reserved_rows());
  return RunRowPasses(settings, out, &layout, error_msg);
}

}  // namespace file_reader_utils
