/*
 * Supplies the steps for reading interval-censored data rows: the header line, the role and status
 * cells, the bookkeeping of each subject's family and outcome, and the legend of each model. Most
 * steps return false for an error that stops the read and add its text to a message string, while
 * a row that is merely unusable is flagged in its RowCells and the step still returns true. Rows
 * with a missing end are tallied by cell text in RowsWithoutEnd, and ReportRowsWithoutEnd later
 * turns the tally into a refusal or a warning.
 */
#include "FileReaderUtils/interval_censored_row_pass.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FileReaderUtils/option_parsers.h"
#include "FileReaderUtils/read_file_utils.h"
#include "Regression/nominal_expansion.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using math_utils::DataHolder;
using math_utils::Expression;
using std::map;
using std::set;
using std::string;
using std::vector;

// The result points into 'data', which must outlive it. The pointers are given by position, so
// their order has to follow the members of RowPassOutputs.
RowPassOutputs RowPassOutputsOf(TimeDepIntervalCensoredData* data) {
  return RowPassOutputs{&data->family_index_to_name_,
                        &data->na_rows_skipped_,
                        &data->nominal_variables_and_values_,
                        &data->subject_info_,
                        &data->num_rows_without_interval_end_,
                        &data->num_rows_missing_covariate_,
                        &data->num_rows_read_};
}

// The per-model vectors may be longer than num_models but not shorter, since a model's index is
// used to look into them.
bool RowPassInputsAreComplete(const RowPassSettings& settings, const RowPassOutputs& out) {
  return out.families != nullptr && out.na_rows_skipped != nullptr && out.nominal != nullptr &&
         out.subjects != nullptr && settings.num_models >= 1 &&
         settings.model_columns.size() >= static_cast<size_t>(settings.num_models) &&
         settings.model_rhs.size() >= static_cast<size_t>(settings.num_models);
}

// Without listed event types the file counts as having one. Models are matched to types or causes
// by number alone: 3 models and 3 listed types make the models follow the types.
RowPassShape::RowPassShape(const RowPassSettings& settings)
    : num_models(settings.num_models),
      num_event_types(settings.event_type_to_index.empty()
                          ? 1
                          : static_cast<int>(settings.event_type_to_index.size())),
      models_follow_types(settings.num_models > 1 &&
                          static_cast<int>(settings.event_type_to_index.size()) ==
                              settings.num_models),
      models_follow_causes(settings.num_models > 1 &&
                           static_cast<int>(settings.event_cause_to_index.size()) ==
                               settings.num_models) {}

// When types and causes both match the number of models, the type wins: with 2 of each, a row of
// type 1 and cause 0 goes to model 1. When neither matches, rows go to model 0.
int RowPassShape::ModelOfRow(const int event_type_index, const int event_cause_index) const {
  if (num_models == 1) return 0;
  if (models_follow_types) return event_type_index;
  if (models_follow_causes) return event_cause_index;
  return 0;
}

// A RowCells can serve row after row, so a member added to it must be reset here too, or one row's
// state leaks into the next. The cause starts at 0, not at -1 like the family and the type.
void RowCells::Reset() {
  family_index = -1;
  event_type_index = -1;
  event_cause_index = 0;
  is_right_censored_type = false;
  skip_row = false;
  cause_missing = false;
  became_nominal = false;
  end_missing = false;
  missing_end_text.clear();
  covariates.clear();
  missing_covariates.clear();
}

// A row too short to have the column is recorded with an empty text, and so is later counted
// together with the blank cells.
void MarkEndMissing(const RowFields& fields, const int column, RowCells* cells) {
  cells->skip_row = true;
  cells->end_missing = true;
  cells->missing_end_text = column >= 0 && static_cast<size_t>(column) < fields.size()
                                ? fields[static_cast<size_t>(column)]
                                : string();
}

// A size of 0 leaves the percentage out, which also avoids dividing by zero. The division rounds
// down, so 1,999 of 2,000 bytes show as 99%, and the cap keeps a byte count beyond the size at
// 100%.
string RowsReadLine(const int64_t rows, const uint64_t bytes, const uint64_t file_size,
                    const double seconds) {
  string line = "\tRead " + std::to_string(rows) + " data rows";
  if (file_size > 0) {
    line += " (" + std::to_string(std::min<uint64_t>(100, 100 * bytes / file_size)) +
            "% of the file)";
  }
  return line + " in " + string_utils::Itoa(seconds, 1) + " s.";
}

// The steady clock is used because a change of the system time would upset the spacing of the
// lines. The spacing runs from the last line printed, the seconds shown from the start.
void RowsReadProgress::Look(const DataRowReader& reader) {
  const auto now = std::chrono::steady_clock::now();
  if (std::chrono::duration<double>(now - last_line_).count() < kSecondsBetweenLines) return;
  last_line_ = now;
  std::cout << RowsReadLine(rows_, reader.bytes_read(), reader.file_size(),
                            std::chrono::duration<double>(now - start_).count())
            << std::endl;
}

// Blank cells of whatever width share the empty key; other texts are kept exactly, so ' NA' and
// 'NA' are tallied apart. emplace does nothing for a key already there, which keeps the first
// row's number.
void RowsWithoutEnd::Note(const string& text, const int row) {
  ++count;
  const string key = string_utils::RemoveAllWhitespace(text).empty() ? string() : text;
  ++rows_by_text[key];
  first_row_by_text.emplace(key, row);
}

namespace {

// How a cell text is named in a message.
string CellTextName(const string& text) {
  return text.empty() ? string("an empty cell")
                      : "'" + ReadTimeDepIntervalCensoredData::ShortCellText(text) + "'";
}

// A text of the rows without an end, how many rows hold it, and whether it is the given infinity
// text at an interval end, which then stands at both ends of its rows.
struct TextRows {
  int rows;
  string text;
  bool open;
};

// The texts of `rows`, most rows first.
vector<TextRows> TextsByRows(const RowsWithoutEnd& rows, const string& infinity,
                             const bool blank_is_infinity, const bool interval_ends) {
  // Blank cells are stored under the empty key, which equals an 'infinity' that was not given.
  // This test keeps them from passing for infinity unless blank_is_infinity says so.
  const bool infinity_given = interval_ends && (!infinity.empty() || blank_is_infinity);
  vector<TextRows> texts;
  for (const auto& entry : rows.rows_by_text) {
    texts.push_back({entry.second, entry.first, infinity_given && entry.first == infinity});
  }
  // Texts held by equally many rows stay in the order of rows_by_text.
  std::stable_sort(texts.begin(), texts.end(),
                   [](const TextRows& a, const TextRows& b) { return a.rows > b.rows; });
  return texts;
}

}  // namespace

// Returns "" when no row was skipped. Each text is listed with its row count, but advice follows
// only for interval ends, and only if some text is not already the infinity text.
string RowsWithoutEndWarning(const RowsWithoutEnd& rows, const string& end_columns,
                             const string& infinity, const bool blank_is_infinity,
                             const bool interval_ends) {
  if (rows.count <= 0) return "";
  string warning =
      "WARNING: " + string_utils::Itoa(rows.count) +
      (rows.count == 1 ? " data row was" : " data rows were") +
      (interval_ends ? " skipped because an interval end (" : " skipped because the time (") +
      end_columns + ") is missing: ";
  string advised;
  bool has_advice = false;
  bool first = true;
  for (const TextRows& text : TextsByRows(rows, infinity, blank_is_infinity, interval_ends)) {
    warning += (first ? "" : ", ") + string_utils::Itoa(text.rows) + " hold " +
               CellTextName(text.text) +
               (text.open ? " at both ends, which leaves no interval (R reads such a row as "
                            "missing too)"
                          : "");
    first = false;
    // The texts come with the most frequent first, so the advice names the commonest one that is
    // not yet read as infinity: with 3 rows of 'NA' and 1 of '.', it names 'NA'.
    if (!text.open && !has_advice) {
      advised = text.text;
      has_advice = true;
    }
  }
  warning += ".";
  if (!has_advice || !interval_ends) return warning;
  return warning + " An open interval end is not a missing value: to read " +
         CellTextName(advised) + " there as an open end, give " +
         InfCharAdvice(advised, infinity, blank_is_infinity) + ".";
}

// Rows with the infinity text at both ends are not held against the file, so the count can be
// lower than rows.count. With 5 rows of 'NA' and 2 of the infinity text it reports 5; with the 2
// alone it returns "".
string RowsWithoutEndRefusal(const RowsWithoutEnd& rows, const string& end_columns,
                             const string& infinity, const bool blank_is_infinity) {
  int count = 0;
  string held;
  string advised;
  for (const TextRows& text : TextsByRows(rows, infinity, blank_is_infinity, true)) {
    if (text.open) continue;
    if (count == 0) advised = text.text;
    count += text.rows;
    // The lookup with at() relies on RowsWithoutEnd::Note filling both maps under the same key; it
    // would throw for a text tallied without a first row.
    held += (held.empty() ? "" : ", ") + string_utils::Itoa(text.rows) +
            (text.rows == 1 ? " holds " : " hold ") + CellTextName(text.text) +
            (text.rows == 1 ? " (data row " : " (the first on data row ") +
            string_utils::Itoa(rows.first_row_by_text.at(text.text)) + ")";
  }
  if (count == 0) return "";
  return "ERROR: " + string_utils::Itoa(count) +
         (count == 1 ? " data row has" : " data rows have") + " no value at an interval end (" +
         end_columns + "): " + held +
         ". Such a cell is either an open end or a missing value, and the fit differs with the "
         "reading: for an open end (an open right end is right-censored, an open left end "
         "left-censored; R's Surv(type = \"interval2\") writes either as NA, pandas as an empty "
         "cell), give " +
         InfCharAdvice(advised, infinity, blank_is_infinity) +
         "; for a missing value, remove those rows first.";
}

// A refusal returns false even when there is no error_msg to write to. If refusing is on but finds
// nothing to refuse, the rows skipped for an infinity text at both ends still get the warning.
bool ReportRowsWithoutEnd(const RowPassSettings& settings, const RowsWithoutEnd& rows,
                          const bool interval_ends, string* error_msg) {
  if (settings.refuse_missing_ends) {
    const string refusal = RowsWithoutEndRefusal(rows, settings.end_columns, settings.infinity,
                                                 settings.blank_is_infinity);
    if (!refusal.empty()) {
      if (error_msg != nullptr) *error_msg += refusal + "\n";
      return false;
    }
  }
  const string warning = RowsWithoutEndWarning(rows, settings.end_columns, settings.infinity,
                                               settings.blank_is_infinity, interval_ends);
  if (!warning.empty()) std::cout << warning << std::endl;
  return true;
}

// True means no error, not a usable row: the caller must still look at skip_row. Family and event
// type are read first, and a row skipped for either returns before the later cells are read, which
// then keep their earlier values.
bool ReadRoleCells(const RowPassSettings& settings, const RowFields& fields, const int row,
                   map<string, int>* family_map, map<string, set<string>>* nominal, RowCells* cells,
                   string* error_msg) {
  if (!ReadTimeDepIntervalCensoredData::ReadFamilyIndex(
          settings.family, row, fields, settings.infinity, settings.na_strings, nominal, family_map,
          &cells->became_nominal, &cells->skip_row, &cells->family_index, error_msg)) {
    return false;
  }
  if (cells->skip_row) return true;
  if (!ReadTimeDepIntervalCensoredData::ReadListedRoleIndex(
          settings.event_type, "event type", row, fields, settings.infinity, settings.na_strings,
          settings.event_type_to_index, nominal, &cells->became_nominal, &cells->skip_row,
          &cells->event_type_index, error_msg)) {
    return false;
  }
  if (cells->skip_row) return true;
  // Needs the event type's index, so it has to follow the read above.
  cells->is_right_censored_type = settings.right_censored_events.count(cells->event_type_index) > 0;
  // A missing cause sets cause_missing rather than skip_row, so the row stays in use without a
  // cause.
  return ReadTimeDepIntervalCensoredData::ReadListedRoleIndex(
      settings.event_cause, "event cause", row, fields, settings.infinity, settings.na_strings,
      settings.event_cause_to_index, nominal, &cells->became_nominal, &cells->cause_missing,
      &cells->event_cause_index, error_msg);
}

namespace {

// The cast matters because tolower is undefined for negative char values, which bytes beyond ASCII
// can be. Abbreviations such as 'T' do not match.
bool IsLogicalText(const std::string_view text) {
  string lower;
  for (const char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "true" || lower == "false";
}

}  // namespace

// There are three outcomes: false with a message, true with *is_missing set and *value untouched,
// or true with *value exactly 0 or 1. Callers must therefore test *is_missing before they use
// *value.
bool ReadStatusCell(const VariableParams& status, const VariableParams* time,
                    const vector<VariableCollapseParams>& rules, const RowFields& fields,
                    const int row, const string& infinity, const set<string>& na_strings,
                    map<string, set<string>>* nominal, bool* became_nominal, bool* is_missing,
                    double* value, string* error_msg, const CellReading* reading) {
  DataHolder cell;
  if (!ReadTimeDepIntervalCensoredData::ReadValueInRow(
          row, true, status.col_.name_, status.col_.index_, fields, infinity, na_strings, rules,
          nominal, is_missing, became_nominal, &cell, error_msg, reading)) {
    // R writes a logical column as TRUE and FALSE, pandas a boolean one as True and False.
    const int at = status.col_.index_;
    // The hint is added only to a message that ends its line, and the line end is taken off so
    // that both stay on one line. The index is checked because the read may have failed on a row
    // too short for the column.
    if (error_msg != nullptr && !error_msg->empty() && error_msg->back() == '\n' && at >= 0 &&
        static_cast<size_t>(at) < fields.size() && IsLogicalText(fields[at])) {
      error_msg->pop_back();
      *error_msg +=
          " A status is 0 (no event yet) or 1 (event by then): write FALSE as 0 and TRUE "
          "as 1 (R: as.integer(" +
          status.col_.name_ + "); pandas: d[\"" + status.col_.name_ + "\"].astype(int)).\n";
    }
    return false;
  }
  if (*is_missing) return true;
  if (cell.value_ != 0.0 && cell.value_ != 1.0) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Unable to parse Status column (index " +
                    string_utils::Itoa(status.col_.index_) + ") on data row " +
                    string_utils::Itoa(row) + " as a '0' or '1':\t" +
                    string_utils::Itoa(cell.value_);
      // Callers without a time column pass null, and the message then ends without the explanation
      // of the (time, status) layout.
      if (time != nullptr) {
        *error_msg +=
            ". With --id_col the model's left-hand side names the (time, status) columns: '" +
            time->col_.name_ + "' holds the time of each of a subject's rows and '" +
            status.col_.name_ +
            "' its status then, 0 before the event and 1 from it on. To turn interval ends "
            "(L, R) repeated on each visit row into that layout, see the README section "
            "\"Interval ends repeated on each visit row\".";
      }
      *error_msg += "\n";
    }
    return false;
  }
  *value = cell.value_;
  return true;
}

// Succeeds when each term is a bare, non-nominal variable, and gives its position in 'names': for
// names age, dose and terms dose, age the cells are 1, 0. After a false return 'cells' may be
// partly filled and must not be used.
bool PlainTermCells(const vector<Expression>& terms, const vector<string>& names,
                    const map<string, set<string>>& nominal, vector<int>* cells) {
  cells->clear();
  for (const string& name : names) {
    if (nominal.count(name) > 0) return false;
  }
  for (const Expression& term : terms) {
    // A constant, an operation or a term with subterms needs evaluating, so it cannot be copied
    // from one cell.
    if (term.op_ != math_utils::MATH_OP_IDENTITY || term.is_constant_ ||
        term.subterm_one_ != nullptr || term.subterm_two_ != nullptr) {
      return false;
    }
    int cell = -1;
    for (size_t k = 0; k < names.size(); ++k) {
      if (names[k] == term.var_name_) cell = static_cast<int>(k);
    }
    if (cell < 0) return false;
    cells->push_back(cell);
  }
  return true;
}

// The set is sorted, so checking its first and last column covers those between: columns 0 and 3
// fit in 4 cells. Otherwise SelectModelCells gives the verdict and the message, and the cells it
// selects are dropped.
bool CellsHoldColumns(const set<int>& columns, const vector<DataHolder>& cells, string* error_msg) {
  if (columns.empty() ||
      (*columns.begin() >= 0 && static_cast<size_t>(*columns.rbegin()) < cells.size())) {
    return true;
  }
  vector<DataHolder> selected;
  return ReadTimeDepIntervalCensoredData::SelectModelCells(columns, cells, &selected, error_msg);
}

// Only the columns passed in count, so a row that lacks a covariate of one model can still serve
// another.
bool MissesACovariate(const set<int>& columns, const RowCells& cells) {
  if (cells.missing_covariates.empty()) return false;
  for (const int column : columns) {
    if (cells.missing_covariates.count(column) > 0) return true;
  }
  return false;
}

// A negative family index means that no row has set it yet. The first row sets it and later ones
// must agree: after family 2, a row of family 3 is an error.
bool TakeIntervalRowFamily(const int family_index, const int subject, const int row,
                           SubjectInfo* info, string* error_msg) {
  if (info->family_index_ < 0) {
    info->family_index_ = family_index;
    return true;
  }
  if (info->family_index_ == family_index) return true;
  if (error_msg != nullptr) {
    *error_msg += "ERROR: Different family values found for subject '" +
                  string_utils::Itoa(subject) + "' (second one found on row " +
                  string_utils::Itoa(row) + ").\n";
  }
  return false;
}

bool FileRightCensoredOutcome(const RowCells& cells, const double time, const bool event_seen,
                              const int subject, const int row, SubjectInfo* info,
                              string* error_msg) {
  info->family_index_ = cells.family_index;
  EventTimeAndCause& outcome = info->times_[cells.event_type_index];
  // The censoring type doubles as the mark that this event type already has its row, so a second
  // one is refused and the first outcome stays as it was.
  if (outcome.censoring_type_ != CensoringType::CENSORING_NONE) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Multiple Right-Cenosred special rows found for subject index '" +
                    string_utils::Itoa(subject) + "' (second one found on row " +
                    string_utils::Itoa(row) + ").\n";
    }
    return false;
  }
  // Set even when the event was seen; is_right_censored_ is what tells the two cases apart.
  outcome.censoring_type_ = CensoringType::CENSORING_RIGHT;
  outcome.is_right_censored_ = !event_seen;
  // The engines read a right-censored outcome from these two times.
  outcome.survival_time_ = event_seen ? time : time + 1.0;
  // The smaller of the two times is the one observed. At time 5, a seen event gives survival 5 and
  // censoring 6, and no event gives survival 6 and censoring 5.
  outcome.censoring_time_ = event_seen ? time + 1.0 : time;
  if (!cells.cause_missing) outcome.event_cause_ = cells.event_cause_index;
  return true;
}

// The two endings finish the caller's own sentences and must close the quote opened before the
// file name. Unlike the row steps, this one needs a non-null error_msg.
bool ReadHeaderLine(const string& file_name, const string& comment, const char* open_end,
                    const char* empty_end, string* header, string* error_msg) {
  std::ifstream input(file_name);
  // A read error in mid-file now throws instead of looking like the end of the file. A failed open
  // sets failbit, not badbit, so it still reaches the check below.
  input.exceptions(std::ios::badbit);
  if (!input.is_open()) {
    *error_msg += "ERROR: Unable to open file '" + file_name + open_end;
    return false;
  }
  string problem;
  // No header and no stated problem means that there was nothing to read, hence the message about
  // an empty file.
  if (!ReadHeaderAfterComments(input, comment, file_name, header, &problem)) {
    *error_msg +=
        problem.empty() ? "ERROR: Empty Input Data file '" + file_name + empty_end : problem;
    return false;
  }
  return true;
}

// Entries are appended, so models must be added in order for their positions to match. It reads
// the nominal values that the row pass gathers, so the rows come first.
bool AddModelLegend(const int model, const set<string>& covariate_names, const Expression& rhs,
                    const size_t num_subjects, TimeDepIntervalCensoredData* data,
                    vector<Expression>* terms) {
  string& error = data->error_msg_;
  // Added before the call, which fills it in place; after a failure legend_ is thus one entry
  // longer than linear_terms_mean_and_std_dev_.
  data->legend_.emplace_back();
  if (!regression::GetLegendAndLinearTerms(false, covariate_names, vector<vector<string>>(),
                                           data->nominal_variables_and_values_, rhs, terms,
                                           &data->legend_.back(), &error) ||
      !ReadTimeDepIntervalCensoredData::CheckNumberOfLinearTerms(model, terms->size(), num_subjects,
                                                                 &error)) {
    return false;
  }
  data->linear_terms_mean_and_std_dev_.emplace_back();
  return true;
}

}  // namespace file_reader_utils
