#pragma once

// The pass over the data rows that both interval-censored readers run. What the two layouts
// share (role cells, covariate cells, which model a row serves, rows skipped for missing values,
// the check of gamma-family arguments, passes repeated while a column turns nominal) lives here
// once; each layout brings its own row step, outcome handling and covariate store.

#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "MathUtils/data_holder.h"
#include "MathUtils/data_structures.h"
#include "Regression/data_row_values.h"
#include "Regression/interval_censored_data_structures.h"

namespace file_reader_utils {

// The columns and look-ups that every data row of either layout is read with.
struct RowPassSettings {
  int num_models;
  const std::string& file_name;
  const std::string& delimiter;
  const std::string& infinity;
  const std::set<std::string>& na_strings;
  const VariableParams& family;
  const VariableParams& event_type;
  const VariableParams& event_cause;
  // The distinct covariate columns of all models.
  const std::vector<VariableParams>& covariates;
  // Per model, the positions in 'covariates' of the columns it uses.
  const std::vector<std::set<int>>& model_columns;
  const std::vector<math_utils::Expression>& model_rhs;
  const std::set<int>& right_censored_events;
  const std::map<std::string, int>& event_type_to_index;
  const std::map<std::string, int>& event_cause_to_index;
  // The quoted titles of the interval-end or time columns, for the message on rows whose end or
  // time is missing.
  std::string end_columns;
  // FileInfo::blank_is_infinity_: a blank interval end or time is +infinity.
  bool blank_is_infinity = false;
  // The infinity text is also a missing-value text (InfinityTextIsMissingText): in the left-end
  // column it means that the interval starts at time 0.
  bool missing_left_end_is_zero = false;
  // Lines before the header that begin with it are comments; empty: none.
  std::string comment{};
  // A column of numbers turned nominal by a few texts fails the read (ColumnsTurnedNominal) rather
  // than being read as categories with a warning. The file readers set it.
  bool refuse_numbers_with_texts = false;
  // What the cells are read with, made ready once.
  CellReading cell_reading{na_strings};
  // What the subject ids are read with: their texts are the ids, kept wherever cell_reading drops
  // the texts of numbers.
  CellReading id_reading{na_strings};
  // The columns of `end_columns` are interval ends, not visit times: a missing one fails the read
  // (RowsWithoutEndRefusal) rather than skipping its row, since R and pandas write an open end as
  // a missing value and a fit without those rows is not the study's. Both ends open stay skipped.
  bool refuse_missing_ends = false;
};

// The parts of the data set that the pass fills for both layouts.
struct RowPassOutputs {
  std::map<int, std::string>* families;
  std::vector<std::set<int>>* na_rows_skipped;
  std::map<std::string, std::set<std::string>>* nominal;
  std::vector<SubjectInfo>* subjects;
  // The rows skipped because an interval end or time is missing; may be null.
  int* rows_without_end = nullptr;
  // The rows skipped for their model only because a covariate cell it uses is missing; may be
  // null.
  int* rows_missing_covariate = nullptr;
  // The data rows read; may be null.
  int* rows_read = nullptr;
  // The subject of each of those rows (RowStep::subject), where the layout knows it; may be null.
  std::vector<int32_t>* subjects_missing_covariate = nullptr;
  // Where the layout holds its subjects in the engines' arrays instead of `subjects` (left empty):
  // their interval ends by event type (TimeDepIntervalCensoredData::interval_ends_); else null.
  std::vector<EventIntervalEnds>* interval_ends = nullptr;
};

// The settings of a row pass from a reader's settings record ('in', of either layout), its
// distinct covariate columns and each model's positions among them.
template <typename InParams>
RowPassSettings MakeRowPassSettings(const InParams& in,
                                    const std::vector<VariableParams>& covariates,
                                    const std::vector<std::set<int>>& model_columns,
                                    std::string end_columns) {
  const FileInfo& file = in.file_info_;
  return RowPassSettings{static_cast<int>(in.covariate_params_.size()),
                         file.name_,
                         file.delimiter_,
                         file.infinity_char_,
                         file.na_strings_,
                         in.family_var_,
                         in.event_type_var_,
                         in.event_cause_var_,
                         covariates,
                         model_columns,
                         in.model_rhs_,
                         in.right_censored_events_,
                         in.event_type_to_index_,
                         in.event_cause_to_index_,
                         std::move(end_columns),
                         file.blank_is_infinity_,
                         InfinityTextIsMissingText(file),
                         file.comment_char_,
                         true};
}

// The outputs of a row pass in 'data'.
RowPassOutputs RowPassOutputsOf(TimeDepIntervalCensoredData* data);

// Whether the outputs are all given and the settings hold every model's columns and right-hand
// side.
bool RowPassInputsAreComplete(const RowPassSettings& settings, const RowPassOutputs& out);

// How the models and event types of one read meet the rows.
struct RowPassShape {
  explicit RowPassShape(const RowPassSettings& settings);
  // The model that a row of this event type and cause serves.
  int ModelOfRow(const int event_type_index, const int event_cause_index) const;

  int num_models;
  // 1 without a list of event types.
  int num_event_types;
  bool models_follow_types;
  bool models_follow_causes;
};

// What one row holds in the columns that both layouts share.
struct RowCells {
  // Back to the state before any cell of a row is read; keeps the buffers.
  void Reset();

  int family_index = -1;
  // -1 until the event-type cell is read (a row skipped before it keeps -1).
  int event_type_index = -1;
  int event_cause_index = 0;
  bool is_right_censored_type = false;
  // A required cell is missing: the row is skipped for every model.
  bool skip_row = false;
  bool cause_missing = false;
  // The row turned a covariate column nominal.
  bool became_nominal = false;
  // The row is skipped because an interval end or time is missing (MarkEndMissing), whose cell
  // held this text.
  bool end_missing = false;
  std::string missing_end_text;
  // The covariate cells, in the order of RowPassSettings::covariates; a missing one is empty
  // and its position is in 'missing_covariates'.
  std::vector<math_utils::DataHolder> covariates;
  std::set<int> missing_covariates;
};

// What a layout's row step made of a row, for the shared rest of the pass.
struct RowStep {
  enum class Use {
    // Skipped for every model.
    kSkipAllModels,
    // Skipped for 'model' only.
    kSkipModel,
    // The row gave an outcome and nothing more.
    kOutcomeOnly,
    // The row's covariate cells go to 'model' (or the row is skipped for it when one it uses is
    // missing).
    kCovariates,
  };
  Use use = Use::kSkipAllModels;
  int model = 0;
  // The row's status is missing, so it is skipped for its model whatever its covariates hold.
  bool status_missing = false;
  // The index of the row's subject where the layout knows it when the row is read; -1 otherwise.
  int subject = -1;
};

// Skips the row because its interval end or time, the field `column` of `fields`, is missing.
void MarkEndMissing(const RowFields& fields, int column, RowCells* cells);

// The line that says how far the rows of a file have been read: 'rows' rows, 'bytes' of the
// file's 'file_size' bytes (0: a size not known, as of a pipe), in 'seconds'.
std::string RowsReadLine(int64_t rows, uint64_t bytes, uint64_t file_size, double seconds);

// Says on standard output how far the rows of a large file have been read, every
// kSecondsBetweenLines while they are: a file of millions of rows takes seconds, which should not
// pass without a line. Looks at the clock once every 65,536 rows.
class RowsReadProgress {
 public:
  static constexpr double kSecondsBetweenLines = 5.0;

  RowsReadProgress() : start_(std::chrono::steady_clock::now()), last_line_(start_) {}
  void Row(const DataRowReader& reader) {
    if ((++rows_ & 0xffff) == 0) Look(reader);
  }

 private:
  void Look(const DataRowReader& reader);

  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_line_;
  int64_t rows_ = 0;
};

// The rows of a pass skipped because an interval end or time is missing, by the text of the cell.
struct RowsWithoutEnd {
  // Notes data row `row`, whose missing cell holds `text`.
  void Note(const std::string& text, int row);

  int count = 0;
  // Cells of blanks alone count as the empty text.
  std::map<std::string, int> rows_by_text;
  // The first data row of each text.
  std::map<std::string, int> first_row_by_text;
};

// The WARNING line on the rows skipped because an interval end or time (of the quoted titles
// `end_columns`) is missing: how many and what their cells hold. With `interval_ends`, rows whose
// text is the given infinity text (`infinity`, or the empty text when `blank_is_infinity`) stand
// open at both ends, which R reads as missing too, and for any other text the --inf_char that
// reads the commonest as an open end, with the one given now. Without it the columns hold visit
// times, which no --inf_char reads. Empty when no row was skipped so.
std::string RowsWithoutEndWarning(const RowsWithoutEnd& rows, const std::string& end_columns,
                                  const std::string& infinity, bool blank_is_infinity,
                                  bool interval_ends = true);

// The refusal of the rows whose interval end (of the quoted titles `end_columns`) is missing,
// other than rows open at both ends (the given infinity text, as for RowsWithoutEndWarning): how
// many, what their cells hold and where each text is first, and the two readings of such a cell:
// an open end (the --inf_char that reads the commonest text, with the one given now) or a value
// not known (rows to remove first). Empty when there are no such rows.
std::string RowsWithoutEndRefusal(const RowsWithoutEnd& rows, const std::string& end_columns,
                                  const std::string& infinity, bool blank_is_infinity);

// After a pass, the rows skipped because an interval end (`interval_ends`) or time is missing:
// refused where the settings say so (RowsWithoutEndRefusal, appended to error_msg; false), else
// warned of on standard output (RowsWithoutEndWarning).
bool ReportRowsWithoutEnd(const RowPassSettings& settings, const RowsWithoutEnd& rows,
                          bool interval_ends, std::string* error_msg);

// Reads the family, event-type and event-cause cells of a row into 'cells' (reset by the
// caller). A missing family or event type sets 'skip_row' and stops there; a missing cause sets
// 'cause_missing' and does not. A new family text gets the next index in 'family_map'.
bool ReadRoleCells(const RowPassSettings& settings, const RowFields& fields, const int row,
                   std::map<std::string, int>* family_map,
                   std::map<std::string, std::set<std::string>>* nominal, RowCells* cells,
                   std::string* error_msg);

// Reads the status cell of data row 'row', which must be 0 or 1 (anything else fails naming the
// column index and the row). A missing status sets 'is_missing'. 'time' is the time column of the
// time-dependent layout, null in the other: given, the refusal of a status other than 0 and 1 adds
// what that layout reads in the two columns and where the README turns (L, R) repeated on visit
// rows into it, since such a status is most often a right interval end.
bool ReadStatusCell(const VariableParams& status, const VariableParams* time,
                    const std::vector<VariableCollapseParams>& rules, const RowFields& fields,
                    const int row, const std::string& infinity,
                    const std::set<std::string>& na_strings,
                    std::map<std::string, std::set<std::string>>* nominal, bool* became_nominal,
                    bool* is_missing, double* value, std::string* error_msg,
                    const CellReading* reading = nullptr);

// Gives the subject (index 'subject') the family of a row of an interval event type: the first
// such row sets it, a later one must match (else it fails naming the row).
bool TakeIntervalRowFamily(const int family_index, const int subject, const int row,
                           SubjectInfo* info, std::string* error_msg);

// Files the (time, status) row of a right-censored event type as the subject's outcome for that
// type (status 1: the event at 'time'; 0: censored at 'time'); the row's family becomes the
// subject's. A second such row of the same type fails naming the row.
bool FileRightCensoredOutcome(const RowCells& cells, const double time, const bool event_seen,
                              const int subject, const int row, SubjectInfo* info,
                              std::string* error_msg);

// Reads the header line of 'file_name' (ReadHeaderAfterComments: the first line that does not begin
// with 'comment'). The two layouts word the two failures slightly differently, so each gives its
// own message endings ('open_end' after the quoted name when the file cannot be opened,
// 'empty_end' when it has no header line).
bool ReadHeaderLine(const std::string& file_name, const std::string& comment, const char* open_end,
                    const char* empty_end, std::string* header, std::string* error_msg);

// Puts the located role columns and the "$" titles of the header into 'nominal', then refuses
// a column of 'numeric' (the interval ends, times or statuses) that is nominal: its cells would
// all read as 0. 'what(column)' says what the column holds, for the message.
template <typename What>
bool MarkNominalColumns(const std::string& header, const std::string& delimiter,
                        const std::vector<const VariableParams*>& roles,
                        const std::vector<const VariableParams*>& numeric, const What& what,
                        std::map<std::string, std::set<std::string>>* nominal,
                        std::string* error_msg) {
  for (const VariableParams* role : roles) {
    if (role->col_.index_ >= 0) (*nominal)[role->col_.name_];
  }
  if (!ReadTimeDepIntervalCensoredData::GetNominalVariablesFromHeader(header, delimiter, nominal)) {
    return false;
  }
  for (const VariableParams* column : numeric) {
    if (nominal->count(column->col_.name_) == 0) continue;
    *error_msg += "ERROR: Column '" + column->col_.name_ + "' holds " + what(column) +
                  " and must be numeric, but it is read as categories (a title ending in '$', " +
                  "or a role column).\n";
    return false;
  }
  return true;
}

// Appends model 'model''s legend and an empty list of standardization figures to 'data' and
// gives its linear terms; refuses a model with no fewer terms than 'num_subjects'.
bool AddModelLegend(const int model, const std::set<std::string>& covariate_names,
                    const math_utils::Expression& rhs, const size_t num_subjects,
                    TimeDepIntervalCensoredData* data, std::vector<math_utils::Expression>* terms);

// Where every linear term is one of the variables 'names' and none of them is nominal, the cell
// of each term: the last position of its variable in 'names' (a title given twice keeps the later
// cell). A row of number cells then gives the terms' values as they stand, which is what the
// expression services make of such terms and rows. False for any other model.
bool PlainTermCells(const std::vector<math_utils::Expression>& terms,
                    const std::vector<std::string>& names,
                    const std::map<std::string, std::set<std::string>>& nominal,
                    std::vector<int>* cells);

// Whether `cells`, a row's covariate cells, hold every position of `columns`; if not, fails with
// SelectModelCells's message.
bool CellsHoldColumns(const std::set<int>& columns,
                      const std::vector<math_utils::DataHolder>& cells, std::string* error_msg);

// Whether a cell of `columns` (positions among the covariates) is missing in the row.
bool MissesACovariate(const std::set<int>& columns, const RowCells& cells);

// The shared rest of one row after the layout's row step: files the row among the skipped rows
// or hands its model's cells to the layout, and checks the model's gamma-family arguments.
// 'no_row_yet' and 'read_again' follow whether a column turned nominal after rows of the model
// were stored.
template <typename Layout>
bool FileRow(const RowPassSettings& settings, const std::vector<bool>& has_gamma,
             const RowCells& cells, const RowStep& step, const int row, Layout* layout,
             std::vector<std::set<int>>* na_rows_skipped, std::vector<bool>* no_row_yet,
             bool* read_again, std::string* error_msg) {
  switch (step.use) {
    case RowStep::Use::kSkipAllModels:
      for (int m = 0; m < settings.num_models; ++m) (*na_rows_skipped)[m].insert(row);
      return true;
    case RowStep::Use::kSkipModel:
      (*na_rows_skipped)[step.model].insert(row);
      return true;
    case RowStep::Use::kOutcomeOnly:
      return true;
    case RowStep::Use::kCovariates:
      break;
  }
  const int model = step.model;
  const std::set<int>& columns = settings.model_columns[model];
  if (MissesACovariate(columns, cells)) {
    (*na_rows_skipped)[model].insert(row);
  } else {
    if (!layout->StoreCells(model, columns, cells.covariates, row, error_msg)) return false;
    if (has_gamma[model] && !ReadTimeDepIntervalCensoredData::CheckGammaArgumentsOfRow(
                                settings.model_rhs[model], settings.covariates, columns,
                                cells.covariates, row, error_msg)) {
      return false;
    }
  }
  if (!(*no_row_yet)[model] && cells.became_nominal) *read_again = true;
  (*no_row_yet)[model] = false;
  return true;
}

// Reads every data row into the subjects and the layout's tables, in passes repeated while a
// column turns nominal after rows of its model were stored (each such pass has made one more
// column nominal, so this ends). Every pass starts from an empty subject list and family map.
// At the end a column of numbers turned nominal by a few text cells fails the read where the
// settings say so; other columns of numbers turned nominal, and the rows skipped for a missing
// interval end or time, are reported on standard output.
//
// The layout provides:
//   static constexpr bool kIntervalEnds;  // its rows hold interval ends, not visit times
//   void StartPass();  // empties its own tables
//   bool ReadRow(const RowFields& fields, int row,
//                std::map<std::string, int>* family_map, RowCells* cells, RowStep* step,
//                std::string* error_msg);  // reads the row (cells reset) and files its outcome
//   bool StoreCells(int model, const std::set<int>& columns,
//                   const std::vector<math_utils::DataHolder>& cells, int row,
//                   std::string* error_msg);  // files the row's cells of the model
//   bool FinishPass(std::string* error_msg);  // after the last row of a pass that is kept
template <typename Layout>
bool RunRowPasses(const RowPassSettings& settings, const RowPassOutputs& out, Layout* layout,
                  std::string* error_msg) {
  if (out.na_rows_skipped->size() < static_cast<size_t>(settings.num_models)) {
    out.na_rows_skipped->resize(settings.num_models);
  }
  ColumnsTurnedNominal turned_nominal(settings.covariates, *out.nominal);
  std::vector<bool> has_gamma;
  for (int m = 0; m < settings.num_models; ++m) {
    has_gamma.push_back(regression::ContainsGammaFunction(settings.model_rhs[m]));
  }
  // Rows of the last pass skipped for a missing interval end or time, and for a missing
  // covariate cell alone.
  RowsWithoutEnd rows_without_end;
  int rows_missing_covariate = 0;
  int rows_read = 0;
  std::map<std::string, int> family_map;
  RowCells cells;
  RowFields fields;
  bool read_again = true;
  while (read_again) {
    read_again = false;
    DataRowReader reader;
    if (!reader.Open(settings.file_name, settings.delimiter, error_msg, settings.comment)) {
      return false;
    }
    rows_without_end = RowsWithoutEnd();
    rows_missing_covariate = 0;
    rows_read = 0;
    if (out.subjects_missing_covariate != nullptr) out.subjects_missing_covariate->clear();
    family_map.clear();
    out.subjects->clear();
    layout->StartPass();
    turned_nominal.StartPass();
    std::vector<bool> no_row_yet(settings.num_models, true);
    RowsReadProgress progress;
    while (reader.Next(&fields, error_msg)) {
      const int row = reader.row();
      ++rows_read;
      progress.Row(reader);
      cells.Reset();
      RowStep step;
      if (!layout->ReadRow(fields, row, &family_map, &cells, &step, error_msg)) return false;
      if (cells.end_missing) rows_without_end.Note(cells.missing_end_text, row);
      turned_nominal.Tally(cells.covariates, cells.missing_covariates, row);
      if (step.use == RowStep::Use::kCovariates && !step.status_missing &&
          MissesACovariate(settings.model_columns[step.model], cells)) {
        ++rows_missing_covariate;
        if (out.subjects_missing_covariate != nullptr && step.subject >= 0) {
          out.subjects_missing_covariate->push_back(step.subject);
        }
      }
      if (!FileRow(settings, has_gamma, cells, step, row, layout, out.na_rows_skipped, &no_row_yet,
                   &read_again, error_msg)) {
        return false;
      }
    }
    if (reader.failed()) return false;
    if (read_again) continue;
    if (!layout->FinishPass(error_msg)) return false;
    out.families->clear();
    for (const auto& entry : family_map) (*out.families)[entry.second] = entry.first;
  }
  if (!turned_nominal.Check(*out.nominal, settings.refuse_numbers_with_texts, error_msg)) {
    return false;
  }
  if (!ReportRowsWithoutEnd(settings, rows_without_end, Layout::kIntervalEnds, error_msg)) {
    return false;
  }
  if (out.rows_without_end != nullptr) *out.rows_without_end = rows_without_end.count;
  if (out.rows_missing_covariate != nullptr) *out.rows_missing_covariate = rows_missing_covariate;
  if (out.rows_read != nullptr) *out.rows_read = rows_read;
  return true;
}

}  // namespace file_reader_utils
