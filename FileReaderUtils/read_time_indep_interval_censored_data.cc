#include "FileReaderUtils/read_time_indep_interval_censored_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "FileReaderUtils/distinct_time_table.h"
#include "FileReaderUtils/read_file_utils.h"
#include "GenericUtils/heap_hints.h"
#include "GenericUtils/map_utils.h"
#include "MathUtils/eq_solver.h"
#include "Regression/data_row_values.h"
#include "Regression/model_language.h"
#include "Regression/nominal_expansion.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using heap_hints::HeapGrowthScope;
using math_utils::DataHolder;
using math_utils::Expression;
using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

string RowText(const int row) { return string_utils::Itoa(row); }

// Every K rows of the file make a subject (K the number of event types, at least 1); the header
// is no row.
size_t ExpectedSubjects(const string& file_name, const size_t num_event_types) {
  const size_t lines = CountLinesInFile(file_name);
  return lines > 1 ? (lines - 2) / std::max<size_t>(1, num_event_types) + 1 : 0;
}

// What the tables take per subject: its record in the table of subjects (or, in the engines'
// arrays, its interval ends) and its stored cells for each model (as wide as the model's columns).
size_t TableBytesPerSubject(const vector<set<int>>& model_columns, const bool engine_arrays,
                            const size_t num_event_types) {
  size_t bytes = engine_arrays ? 2 * sizeof(double) * std::max<size_t>(1, num_event_types)
                               : sizeof(SubjectInfo);
  for (const set<int>& columns : model_columns) {
    bytes += TimeIndepStoredCells::BytesPerSubject(static_cast<int>(columns.size()));
  }
  return bytes;
}

// Adds the distinct times that an interval (lower, upper] gives (its positive, finite ends).
void AddIntervalTimes(const double lower, const double upper, DistinctTimeTable* times) {
  if (lower > 0.0 && std::isfinite(lower)) times->Add(lower);
  if (std::isfinite(upper)) times->Add(upper);
}

// Adds the distinct times that an outcome gives (its positive, finite ends) to 'times'.
void AddOutcomeTimes(const EventTimeAndCause& outcome, DistinctTimeTable* times) {
  if (outcome.censoring_type_ == CensoringType::CENSORING_INTERVAL) {
    AddIntervalTimes(outcome.lower_time_, outcome.upper_time_, times);
  } else if (outcome.censoring_type_ == CensoringType::CENSORING_RIGHT) {
    const double t = outcome.is_right_censored_ ? outcome.censoring_time_ : outcome.survival_time_;
    if (t > 0.0 && std::isfinite(t)) times->Add(t);
  }
}

// The distinct times of each event type, from the outcomes of the data set's subjects.
void CollectDistinctTimes(const int num_event_types, TimeDepIntervalCensoredData* data) {
  data->distinct_times_.assign(num_event_types, set<double>());
  DistinctTimeTable times;
  for (int k = 0; k < num_event_types; ++k) {
    if (data->interval_ends_.empty()) {
      for (const SubjectInfo& subject : data->subject_info_) {
        AddOutcomeTimes(subject.times_[k], &times);
      }
    } else {
      const EventIntervalEnds& ends = data->interval_ends_[k];
      for (size_t i = 0; i < ends.lower_.size(); ++i) {
        AddIntervalTimes(ends.lower_[i], ends.upper_[i], &times);
      }
    }
    data->distinct_times_[k] = times.TakeSet();
  }
}

// Whether the read holds its subjects in the engines' arrays: asked for, and a file without the
// columns whose values those arrays cannot hold (a family, an event cause, a right-censored
// event type's time and status), whose models are one or follow its event types, so that every
// subject kept has values for every model.
bool HoldsEngineArrays(const TimeIndepIntervalCensoredInParams& in) {
  const size_t num_models = in.model_rhs_.size();
  return in.engine_arrays_ && in.term_values_by_model_ && in.family_var_.col_.name_.empty() &&
         in.event_cause_var_.col_.name_.empty() && in.right_censored_events_.empty() &&
         (num_models == 1 || num_models == in.event_type_to_index_.size());
}

// Whether the row holds the interval end 'column' and it stands for +infinity.
bool IsInfiniteEndCell(const VariableParams& column, const RowFields& fields,
                       const RowPassSettings& settings) {
  const int index = column.col_.index_;
  return index >= 0 && static_cast<size_t>(index) < fields.size() &&
         IsInfinityCell(fields[index], settings.infinity, settings.blank_is_infinity);
}

// Reads a required time cell (L, R or the time of a right-censored row). A
// negative time that is not a missing value fails the read: such rows are data
// errors, not missing values.
bool ReadTimeCell(const VariableParams& column, const RowFields& fields,
                  const RowPassSettings& settings, const int row, bool* is_missing, double* value,
                  string* error_msg) {
  DataHolder cell;
  if (!ReadTimeDepIntervalCensoredData::ReadIntervalEndInRow(
          row, column.col_.name_, column.col_.index_, fields, settings.infinity,
          settings.blank_is_infinity, settings.na_strings, column.collapse_params_, nullptr,
          is_missing, nullptr, &cell, error_msg, &settings.cell_reading)) {
    return false;
  }
  if (*is_missing) return true;
  if (cell.value_ < 0.0) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Negative time (" + string_utils::Itoa(cell.value_) + ") in column '" +
                    column.col_.name_ + "' on data row " + RowText(row) + ".\n";
    }
    return false;
  }
  *value = cell.value_;
  return true;
}

// The titled columns of the header that hold no interval end, role or covariate of any model.
// An untitled column (the row names that R's write.csv puts first) could not be given to --id_col.
vector<IdLikeColumns::Column> UnusedColumns(const TimeIndepIntervalCensoredInParams& in,
                                            const vector<VariableParams>& covariates) {
  vector<bool> used(in.header_titles_.size(), false);
  const auto mark = [&used](const VariableParams& column) {
    const int index = column.col_.index_;
    if (index >= 0 && static_cast<size_t>(index) < used.size()) used[index] = true;
  };
  for (const VariableParams* role : {&in.left_endpoint_var_, &in.right_endpoint_var_,
                                     &in.family_var_, &in.event_type_var_, &in.event_cause_var_}) {
    mark(*role);
  }
  for (const VariableParams& covariate : covariates) mark(covariate);
  vector<IdLikeColumns::Column> unused;
  for (size_t k = 0; k < used.size(); ++k) {
    if (!used[k] && !in.header_titles_[k].empty()) {
      unused.push_back({static_cast<int>(k), in.header_titles_[k]});
    }
  }
  return unused;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stored cells.

void TimeIndepStoredCells::Reserve(const size_t num_subjects) {
  has_row_.reserve(num_subjects);
  values_.reserve(num_subjects * width_);
  if (!all_numbers_) kinds_.reserve(num_subjects * width_);
}

void TimeIndepStoredCells::AddSubject() {
  has_row_.push_back(0);
  // Cell by cell: a resize per subject costs a call that a row of two cells does not repay.
  for (int k = 0; k < width_; ++k) values_.push_back(0.0);
  if (all_numbers_) return;
  for (int k = 0; k < width_; ++k) kinds_.push_back(kEmpty);
}

int32_t TimeIndepStoredCells::KindOf(const size_t subject, const size_t at) const {
  if (all_numbers_) return has_row_[subject] != 0 ? kNumber : kEmpty;
  return kinds_[at];
}

void TimeIndepStoredCells::WriteKinds() {
  all_numbers_ = false;
  kinds_.reserve(values_.capacity());
  for (const uint8_t has_row : has_row_)
    kinds_.insert(kinds_.end(), width_, has_row ? kNumber : kEmpty);
}

void TimeIndepStoredCells::SetCell(const size_t at, const DataHolder& cell) {
  values_[at] = cell.value_;
  if (cell.type_ == math_utils::DATA_HOLDER_NUMERIC) {
    if (!all_numbers_) kinds_[at] = kNumber;
    return;
  }
  if (all_numbers_) WriteKinds();
  if (cell.type_ == math_utils::DATA_HOLDER_STRING) {
    const auto found = text_index_.emplace(cell.name_, static_cast<int32_t>(texts_.size()));
    if (found.second) texts_.push_back(cell.name_);
    kinds_[at] = found.first->second;
  } else {
    kinds_[at] = kEmpty;
  }
}

void TimeIndepStoredCells::Store(const size_t subject, const vector<DataHolder>& cells) {
  // Marked first, so that kinds written from has_row_ while the row is stored count its cells
  // as the numbers they are until SetCell says otherwise.
  has_row_[subject] = 1;
  for (int k = 0; k < width_; ++k) SetCell(subject * width_ + k, cells[k]);
}

void TimeIndepStoredCells::StoreColumns(const size_t subject, const set<int>& columns,
                                        const vector<DataHolder>& cells) {
  has_row_[subject] = 1;
  size_t at = subject * width_;
  for (const int column : columns) SetCell(at++, cells[column]);
}

const double* TimeIndepStoredCells::NumberRow(const size_t subject) const {
  if (has_row_[subject] == 0) return nullptr;
  const size_t at = subject * width_;
  for (int k = 0; k < width_; ++k) {
    if (KindOf(subject, at + k) != kNumber) return nullptr;
  }
  return values_.data() + at;
}

void TimeIndepStoredCells::GetRow(const size_t subject, vector<DataHolder>* row) const {
  row->resize(width_);
  for (int k = 0; k < width_; ++k) {
    const size_t at = subject * width_ + k;
    DataHolder& cell = (*row)[k];
    cell.value_ = values_[at];
    const int32_t kind = KindOf(subject, at);
    if (kind >= 0) {
      cell.type_ = math_utils::DATA_HOLDER_STRING;
      cell.name_ = texts_[kind];
    } else {
      cell.type_ =
          kind == kNumber ? math_utils::DATA_HOLDER_NUMERIC : math_utils::DATA_HOLDER_EMPTY;
      cell.name_.clear();
    }
  }
}

int TimeIndepStoredCells::FirstDifference(const size_t a, const size_t b) const {
  for (int k = 0; k < width_; ++k) {
    const size_t at_a = a * width_ + k;
    const size_t at_b = b * width_ + k;
    const int32_t kind = KindOf(a, at_a);
    // A text's kind is its index among the distinct texts.
    if (kind != KindOf(b, at_b) || (kind == kNumber && values_[at_a] != values_[at_b])) return k;
  }
  return -1;
}

void TimeIndepStoredCells::MoveSubject(const size_t from, const size_t to) {
  has_row_[to] = has_row_[from];
  std::copy_n(values_.begin() + from * width_, width_, values_.begin() + to * width_);
  if (all_numbers_) return;
  std::copy_n(kinds_.begin() + from * width_, width_, kinds_.begin() + to * width_);
}

void TimeIndepStoredCells::Truncate(const size_t num_subjects) {
  has_row_.resize(num_subjects);
  values_.resize(num_subjects * width_);
  if (!all_numbers_) kinds_.resize(num_subjects * width_);
  has_row_.shrink_to_fit();
  values_.shrink_to_fit();
  kinds_.shrink_to_fit();
}

// ---------------------------------------------------------------------------------------------
// Entry.

bool ReadTimeIndepIntervalCensoredData::ReadFile(
    const set<string>& right_censored_events, const string& event_type_col,
    const string& event_cause_col, const vector<string>& event_order,
    const vector<string>& event_causes, const vector<ModelAndDataParams>& params,
    TimeDepIntervalCensoredData* data, int* num_subjects_skipped, const bool fill_subject_ids,
    const bool term_values_by_model, const bool engine_arrays) {
  if (params.empty() || data == nullptr) return false;
  TimeIndepIntervalCensoredInParams in;
  in.fill_subject_ids_ = fill_subject_ids;
  in.term_values_by_model_ = term_values_by_model;
  in.engine_arrays_ = engine_arrays;
  if (!ReadTimeDepIntervalCensoredData::SanityCheckEventTypeAndCauseConsistency(
          static_cast<int>(params.size()), event_type_col, event_cause_col, event_order,
          event_causes, right_censored_events, &in.right_censored_events_)) {
    return false;
  }
  const ModelAndDataParams& first = params[0];
  in.file_info_ = first.infile_;
  in.standardize_vars_ = first.standardize_vars_;

  const vector<string>& time_names = first.model_lhs_.time_vars_names_;
  if (time_names.size() != 2) {
    std::cout << "ERROR: Expected the names of the (Left-Endpoint, Right-Endpoint) "
              << "columns in the specification of the model LHS, found: {'"
              << string_utils::Join(time_names, "', '") << "'}" << std::endl;
    return false;
  }
  set<string> reserved;
  in.left_endpoint_var_.col_.name_ = time_names[0];
  in.right_endpoint_var_.col_.name_ = time_names[1];
  reserved.insert(time_names[0]);
  reserved.insert(time_names[1]);
  if (!first.family_str_.empty()) {
    in.family_var_.col_.name_ = first.family_str_;
    reserved.insert(first.family_str_);
  }

  if (!ReadTimeDepIntervalCensoredData::SetUpEventTypesAndCauses(
          right_censored_events, event_type_col, event_cause_col, event_order, event_causes,
          &in.event_type_var_, &in.event_cause_var_, &in.right_censored_events_,
          &in.event_type_to_index_, &in.event_cause_to_index_, &reserved, data)) {
    return false;
  }

  data->na_rows_skipped_.resize(params.size());

  for (const ModelAndDataParams& model : params) {
    const DepVarDescription& lhs = model.model_lhs_;
    const size_t num_ends = lhs.model_lhs_time_indep_npmle_.size();
    if (num_ends == 0 || num_ends % 2 != 0 || lhs.time_vars_names_.size() != num_ends ||
        lhs.dep_vars_names_.size() != num_ends / 2) {
      std::cout << "ERROR: model LHS is improperly formatted." << std::endl;
      return false;
    }
    in.model_rhs_.push_back(model.model_rhs_);
    in.covariate_params_.emplace_back();
    vector<VariableParams>& covariates = in.covariate_params_.back();
    for (const VariableParams& column : model.var_params_) {
      const string& name = column.col_.name_;
      if (!event_type_col.empty() && name == event_type_col) {
        in.event_type_var_ = column;
      } else if (!event_cause_col.empty() && name == event_cause_col) {
        in.event_cause_var_ = column;
      } else if (reserved.count(name) == 0) {
        if (model.input_cols_used_.count(column.col_.index_) > 0) covariates.push_back(column);
      } else if (name == time_names[0]) {
        in.left_endpoint_var_ = column;
      } else if (name == time_names[1]) {
        in.right_endpoint_var_ = column;
      } else if (!first.family_str_.empty() && name == first.family_str_) {
        in.family_var_ = column;
      }
    }
  }

  return ReadFile(in, data, num_subjects_skipped);
}

// ---------------------------------------------------------------------------------------------
// Header, columns and derived figures.

namespace {

// Leaves out the subjects the engines could not use (an event type without an outcome, or a
// model without covariate values) and returns how many there were.
int RemoveUnusableSubjects(const TimeIndepIntervalCensoredInParams& in, const int num_event_types,
                           TimeDepIntervalCensoredData* data,
                           TimeIndepStoredValues* stored_values) {
  const int num_models = static_cast<int>(in.model_rhs_.size());
  const bool models_follow_event_types =
      num_models == static_cast<int>(in.event_type_to_index_.size());
  const bool models_follow_event_causes =
      num_models > 1 && num_models == static_cast<int>(in.event_cause_to_index_.size());
  vector<SubjectInfo>& subjects = data->subject_info_;
  vector<EventIntervalEnds>& ends = data->interval_ends_;
  const size_t n = DataSetView(*data).NumSubjects();
  // In the engines' arrays a subject without an outcome of an event type has a NaN left end there,
  // and no record: it has no cause for its models to follow.
  const SubjectInfo no_record;
  size_t kept = 0;
  int removed = 0;
  for (size_t s = 0; s < n; ++s) {
    const SubjectInfo& subject = ends.empty() ? subjects[s] : no_record;
    bool usable = !ends.empty() || subject.times_.size() == static_cast<size_t>(num_event_types);
    for (int k = 0; k < num_event_types && usable; ++k) {
      usable = ends.empty() ? subject.times_[k].censoring_type_ != CensoringType::CENSORING_NONE
                            : !std::isnan(ends[k].lower_[s]);
    }
    usable = usable && ReadTimeDepIntervalCensoredData::HasRowsForItsModels(
                           subject, num_models, models_follow_event_types,
                           models_follow_event_causes, [stored_values, s](const int m) {
                             return static_cast<size_t>(m) < stored_values->size() &&
                                    (*stored_values)[m].HasRow(s);
                           });
    if (!usable) {
      ++removed;
      continue;
    }
    if (kept != s) {
      if (ends.empty()) subjects[kept] = std::move(subjects[s]);
      for (EventIntervalEnds& type : ends) {
        type.lower_[kept] = type.lower_[s];
        type.upper_[kept] = type.upper_[s];
      }
      for (TimeIndepStoredCells& model : *stored_values) model.MoveSubject(s, kept);
    }
    ++kept;
  }
  // At a million subjects the room of the subjects left out is worth giving back.
  if (kept == n) return removed;
  subjects.resize(ends.empty() ? kept : 0);
  subjects.shrink_to_fit();
  for (EventIntervalEnds& type : ends) {
    for (vector<double>* end : {&type.lower_, &type.upper_}) {
      end->resize(kept);
      end->shrink_to_fit();
    }
  }
  for (TimeIndepStoredCells& model : *stored_values) model.Truncate(kept);
  return removed;
}

// Checks the file name, reads the header and finds every column on it; columns that hold texts
// are marked nominal.
bool ResolveColumns(TimeIndepIntervalCensoredInParams* in, TimeDepIntervalCensoredData* data) {
  string& error = data->error_msg_;
  const string& file_name = in->file_info_.name_;
  if (file_name.empty()) {
    error += "ERROR: Empty Filename.\n";
    return false;
  }
  string header;
  if (!ReadHeaderLine(file_name, in->file_info_.comment_char_, "'.\n", "'\n", &header, &error))
    return false;
  in->header_titles_.clear();
  string_utils::SplitDelimitedLine(header, in->file_info_.delimiter_, &in->header_titles_);
  if (!ReadTimeIndepIntervalCensoredData::FillColumnIndices(header, in, &error)) {
    error += "ERROR: Failed to find all variables in the model on the header line of data file '" +
             file_name + "'.\n";
    return false;
  }
  return MarkNominalColumns(
      header, in->file_info_.delimiter_,
      {&in->family_var_, &in->event_type_var_, &in->event_cause_var_},
      {&in->left_endpoint_var_, &in->right_endpoint_var_},
      [](const VariableParams*) { return string("an interval end"); },
      &data->nominal_variables_and_values_, &error);
}

// Builds every model's legend, linear terms and standardization figures, and fills the
// subjects' values of its terms.
bool FillModels(const TimeIndepIntervalCensoredInParams& in,
                const vector<VariableParams>& covariates, const vector<string>& covariate_titles,
                const vector<set<int>>& model_var_positions,
                const vector<vector<string>>& model_variables,
                const TimeIndepStoredValues& stored_values, const bool by_model,
                TimeDepIntervalCensoredData* data) {
  string& error = data->error_msg_;
  const map<string, set<string>>& nominal = data->nominal_variables_and_values_;
  const set<string> covariate_title_set(covariate_titles.begin(), covariate_titles.end());
  for (int m = 0; m < static_cast<int>(in.model_rhs_.size()); ++m) {
    vector<VariableParams> model_covariates;
    for (const int position : model_var_positions[m]) {
      model_covariates.push_back(covariates[position]);
    }
    vector<Expression> terms;
    if (!AddModelLegend(m, covariate_title_set, in.model_rhs_[m], DataSetView(*data).NumSubjects(),
                        data, &terms)) {
      return false;
    }
    vector<StandardizationFigure>& figures = data->linear_terms_mean_and_std_dev_.back();
    if (IsStandardizing(in.standardize_vars_) &&
        (!ReadTimeIndepIntervalCensoredData::GetStatisticsForTimeIndependentLinearTerms(
             DividesByNMinusOne(in.standardize_vars_), m, nominal, model_covariates, terms,
             model_variables[m], stored_values, &figures, &error) ||
         !ReadTimeDepIntervalCensoredData::CheckStandardizationFigures(
             in.standardize_vars_, m, figures, data->legend_.back(), &error))) {
      return false;
    }
    const bool filled = by_model
                            ? ReadTimeIndepIntervalCensoredData::PopulateTermValuesByModel(
                                  m, in.standardize_vars_, figures, model_covariates, nominal,
                                  terms, stored_values, &data->term_values_by_model_[m], &error)
                            : ReadTimeIndepIntervalCensoredData::PopulateSubjectInfo(
                                  m, in.standardize_vars_, figures, model_covariates, nominal,
                                  terms, stored_values, &data->subject_info_, &error);
    if (!filled) {
      error += "ERROR filling in covariate values for linear terms in model " +
               string_utils::Itoa(m + 1) + ".\n";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReadTimeIndepIntervalCensoredData::ReadFile(TimeIndepIntervalCensoredInParams& in,
                                                 TimeDepIntervalCensoredData* data,
                                                 int* num_subjects_skipped) {
  if (data == nullptr) return false;
  string& error = data->error_msg_;
  if (!ResolveColumns(&in, data)) return false;
  const map<string, set<string>>& nominal = data->nominal_variables_and_values_;

  const int num_models = static_cast<int>(in.model_rhs_.size());
  vector<VariableParams> covariates;
  vector<string> covariate_titles;
  vector<set<int>> model_var_positions;
  vector<vector<string>> model_variables;
  if (!ReadTimeDepIntervalCensoredData::GetModelColumns(
          in.covariate_params_, in.model_rhs_, &covariates, &covariate_titles, &model_var_positions,
          &model_variables, &error)) {
    return false;
  }
  // The tables and every subject's blocks are allocated from here on, in one go: the heap grows
  // for all of them at once, once the data pass has counted the file's lines.
  const HeapGrowthScope heap_growth;
  TimeIndepStoredValues stored_values;
  if (!ReadFile(in, covariates, model_var_positions, &stored_values, data)) return false;
  if (!ReadTimeDepIntervalCensoredData::CheckEventTypeAndCauseConsistency(
          nominal, in.event_type_var_, in.event_cause_var_,
          map_utils::Keys(in.event_type_to_index_), map_utils::Keys(in.event_cause_to_index_))) {
    return false;
  }

  // The distinct times come from the subjects kept.
  const int num_event_types = static_cast<int>(data->event_type_index_to_name_.size());
  vector<SubjectInfo>& subjects = data->subject_info_;
  const int removed = RemoveUnusableSubjects(in, num_event_types, data, &stored_values);
  if (num_subjects_skipped != nullptr) *num_subjects_skipped = removed;
  // The pass gathered them from every subject; only a subject left out can change them.
  if (removed > 0) CollectDistinctTimes(num_event_types, data);
  const size_t num_subjects = DataSetView(*data).NumSubjects();

  // The values by model need a row of every subject kept for every model (in the engines' arrays
  // every subject kept has them).
  bool by_model = in.term_values_by_model_ && num_subjects > 0 &&
                  stored_values.size() == static_cast<size_t>(num_models);
  for (const TimeIndepStoredCells& model : stored_values) {
    for (size_t s = 0; s < model.num_subjects() && by_model; ++s) by_model = model.HasRow(s);
  }
  data->term_values_by_model_.assign(by_model ? num_models : 0, Eigen::MatrixXd());
  if (!by_model) {
    // Each subject's per-model lists get their final room now, in one block each, before the
    // values: blocks of like lifetime then lie together in memory. One kind of list after the
    // other, as the input preparation frees all lists of one kind before it makes a table of the
    // other's size, which then fits in their room.
    for (SubjectInfo& subject : subjects) subject.linear_terms_values_.reserve(num_models);
    for (SubjectInfo& subject : subjects) subject.is_time_indep_.reserve(num_models);
  }
  if (!FillModels(in, covariates, covariate_titles, model_var_positions, model_variables,
                  stored_values, by_model, data)) {
    return false;
  }

  TimeIndepStoredValues().swap(stored_values);

  std::map<int, string>& ids = data->subject_index_to_id_;
  ids.clear();
  if (!in.fill_subject_ids_) return true;
  for (size_t i = 0; i < num_subjects; ++i) {
    ids.emplace_hint(ids.end(), static_cast<int>(i), string_utils::Itoa(static_cast<int>(i) + 1));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Bucketing and data pass.

namespace {

// The time-independent layout in the shared row pass: K consecutive rows (one per event type)
// make a subject, a row's (L, R) or (time, status) gives its event type's outcome, and the first
// stored row of a subject and model gives its covariate values.
class TimeIndepLayout {
 public:
  static constexpr bool kIntervalEnds = true;

  TimeIndepLayout(const RowPassSettings& settings, const VariableParams& left,
                  const VariableParams& right, const vector<double>& bucketed_left,
                  const vector<double>& bucketed_right, const RowPassOutputs& out,
                  vector<set<double>>* distinct_times, TimeIndepStoredValues* stored_values,
                  const size_t expected_subjects, IdLikeColumns* id_like_columns)
      : settings_(settings),
        shape_(settings),
        left_(left),
        right_(right),
        bucketed_left_(bucketed_left),
        bucketed_right_(bucketed_right),
        out_(out),
        distinct_times_(distinct_times),
        stored_values_(stored_values),
        expected_subjects_(expected_subjects),
        id_like_columns_(id_like_columns),
        event_type_names_(shape_.num_event_types) {
    for (const auto& entry : settings.event_type_to_index) {
      if (entry.second >= 0 && entry.second < shape_.num_event_types) {
        event_type_names_[entry.second] = entry.first;
      }
    }
  }

  void StartPass() {
    distinct_times_->assign(shape_.num_event_types, set<double>());
    pass_times_.assign(shape_.num_event_types, DistinctTimeTable());
    if (out_.interval_ends != nullptr) {
      out_.interval_ends->assign(shape_.num_event_types, EventIntervalEnds());
      for (EventIntervalEnds& ends : *out_.interval_ends) {
        ends.lower_.reserve(expected_subjects_);
        ends.upper_.reserve(expected_subjects_);
      }
    } else {
      out_.subjects->reserve(expected_subjects_);
    }
    stored_values_->clear();
    for (int m = 0; m < shape_.num_models; ++m) {
      stored_values_->emplace_back(static_cast<int>(settings_.model_columns[m].size()));
      stored_values_->back().Reserve(expected_subjects_);
    }
    subject_ = -1;
    rows_in_subject_ = 0;
    event_type_seen_.assign(shape_.num_event_types, false);
    last_row_ = 0;
    if (id_like_columns_ != nullptr) id_like_columns_->Restart();
  }

  bool ReadRow(const RowFields& fields, const int row, map<string, int>* family_map,
               RowCells* cells, RowStep* step, string* error_msg);

  bool StoreCells(const int model, const set<int>& columns, const vector<DataHolder>& cells,
                  const int, string* error_msg) {
    TimeIndepStoredCells& stored = (*stored_values_)[model];
    // The first stored row of a subject and model gives its covariate values.
    if (stored.HasRow(subject_)) return true;
    if (!CellsHoldColumns(columns, cells, error_msg)) return false;
    stored.StoreColumns(subject_, columns, cells);
    return true;
  }

  bool FinishPass(string* error_msg) {
    for (int k = 0; k < shape_.num_event_types; ++k) {
      (*distinct_times_)[k] = pass_times_[k].TakeSet();
    }
    if (subject_ < 0 || rows_in_subject_ == shape_.num_event_types) return true;
    if (error_msg != nullptr) {
      *error_msg += "ERROR: The rows of the last subject are incomplete: data row " +
                    RowText(last_row_) + " is row " + string_utils::Itoa(rows_in_subject_) +
                    " of the " + string_utils::Itoa(shape_.num_event_types) +
                    " rows (one per event type) that each subject needs.\n";
    }
    return false;
  }

 private:
  // Starts the next subject when the current one has all its rows.
  void GroupRow();
  // The subjects started so far.
  size_t NumSubjectsHeld() const {
    return out_.interval_ends != nullptr ? (*out_.interval_ends)[0].lower_.size()
                                         : out_.subjects->size();
  }
  // Refuses a second row of the same event type within a subject.
  bool NoteEventType(const int event_type_index, const int row, string* error_msg);
  bool FileInterval(const RowCells& cells, const double left_value, const double right_value,
                    const int row, string* error_msg);
  // The rows of the file whose two end columns both hold a value, and those of them whose left
  // end is above the right one, or open; for a refusal only, as the file is read again.
  struct EndsCompared {
    int rows = 0;
    int left_above = 0;
    // The right end column holds only 0 and 1, as a status column does.
    bool right_is_status = true;
    bool LookSwapped() const { return !right_is_status && 2 * left_above > rows; }
  };
  EndsCompared CompareEnds() const;
  bool FileRightCensored(const RowCells& cells, const double time, const double status,
                         const int row, string* error_msg);

  const RowPassSettings& settings_;
  // The distinct times of each event type, from the outcomes as they are filed: an outcome is
  // filed once, and the subject is then at hand.
  vector<DistinctTimeTable> pass_times_;
  const RowPassShape shape_;
  const VariableParams& left_;
  const VariableParams& right_;
  const vector<double>& bucketed_left_;
  const vector<double>& bucketed_right_;
  const RowPassOutputs& out_;
  vector<set<double>>* distinct_times_;
  TimeIndepStoredValues* stored_values_;
  // Room made for subjects at the start of a pass: one per K rows of the file.
  const size_t expected_subjects_;
  // Sees every row that gives an outcome; may be null.
  IdLikeColumns* id_like_columns_;
  vector<string> event_type_names_;
  int subject_ = -1;
  int rows_in_subject_ = 0;
  vector<bool> event_type_seen_;
  int last_row_ = 0;
};

void TimeIndepLayout::GroupRow() {
  if (subject_ >= 0 && rows_in_subject_ < shape_.num_event_types) {
    ++rows_in_subject_;
    return;
  }
  ++subject_;
  rows_in_subject_ = 1;
  event_type_seen_.assign(shape_.num_event_types, false);
  for (TimeIndepStoredCells& model : *stored_values_) model.AddSubject();
  if (out_.interval_ends != nullptr) {
    // No outcome yet: a NaN left end.
    for (EventIntervalEnds& ends : *out_.interval_ends) {
      ends.lower_.push_back(std::numeric_limits<double>::quiet_NaN());
      ends.upper_.push_back(std::numeric_limits<double>::quiet_NaN());
    }
    return;
  }
  SubjectInfo& info = out_.subjects->emplace_back();
  info.family_index_ = -1;
  info.times_.resize(shape_.num_event_types);
}

bool TimeIndepLayout::NoteEventType(const int event_type_index, const int row, string* error_msg) {
  // The event type stays unknown (-1) only when the row stopped at a missing family or event
  // type; such a row is skipped.
  if (shape_.num_event_types <= 1 || event_type_index < 0) return true;
  if (event_type_seen_[event_type_index]) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Event type '" + event_type_names_[event_type_index] +
                    "' appears twice among the rows of subject " +
                    string_utils::Itoa(subject_ + 1) + " (second time on data row " + RowText(row) +
                    "); each subject needs one row per event type, " + "in consecutive rows.\n";
    }
    return false;
  }
  event_type_seen_[event_type_index] = true;
  return true;
}

bool TimeIndepLayout::ReadRow(const RowFields& fields, const int row, map<string, int>* family_map,
                              RowCells* cells, RowStep* step, string* error_msg) {
  last_row_ = row;
  GroupRow();
  double left_value = 0.0;
  double right_value = 0.0;
  if (!ReadTimeIndepIntervalCensoredData::ReadLine(settings_, left_, right_, fields, row,
                                                   family_map, out_.nominal, cells, &left_value,
                                                   &right_value, error_msg) ||
      !NoteEventType(cells->event_type_index, row, error_msg)) {
    return false;
  }
  const bool is_event_row = cells->is_right_censored_type && right_value == 1.0;
  if (cells->skip_row || (cells->cause_missing && (shape_.models_follow_causes || is_event_row))) {
    step->use = RowStep::Use::kSkipAllModels;
    return true;
  }
  const int num_subjects = static_cast<int>(NumSubjectsHeld());
  if (num_subjects != subject_ + 1) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Unexpected subject index '" + string_utils::Itoa(subject_) +
                    "' doesn't match the number of Subjects already read in (" +
                    string_utils::Itoa(num_subjects) + ").\n";
    }
    return false;
  }
  // An open left end (infinite among the bucketed times) starts at 0, as ReadLine gave it.
  if (!bucketed_left_.empty() && static_cast<size_t>(row) <= bucketed_left_.size() &&
      !std::isinf(bucketed_left_[row - 1])) {
    left_value = bucketed_left_[row - 1];
  }
  if (!bucketed_right_.empty() && static_cast<size_t>(row) <= bucketed_right_.size()) {
    right_value = bucketed_right_[row - 1];
  }
  step->use = RowStep::Use::kCovariates;
  step->model = shape_.ModelOfRow(cells->event_type_index, cells->event_cause_index);
  if (!(cells->is_right_censored_type
            ? FileRightCensored(*cells, left_value, right_value, row, error_msg)
            : FileInterval(*cells, left_value, right_value, row, error_msg))) {
    return false;
  }
  if (id_like_columns_ != nullptr) {
    id_like_columns_->Note(fields, row, left_value, right_value, cells->event_type_index);
  }
  return true;
}

bool TimeIndepLayout::FileInterval(const RowCells& cells, const double left_value,
                                   const double right_value, const int row, string* error_msg) {
  // An interval the engines could use needs L < R.
  if (!(left_value < right_value)) {
    if (error_msg != nullptr) {
      const string& left_name = left_.col_.name_;
      const string& right_name = right_.col_.name_;
      *error_msg += "ERROR: The left end L (" + string_utils::Itoa(left_value) +
                    ") is not below the right end R (" + string_utils::Itoa(right_value) +
                    ") on data row " + RowText(row) + ".";
      const EndsCompared ends = CompareEnds();
      if (ends.LookSwapped()) {
        *error_msg +=
            " The model's left-hand side names the left end first and the right end "
            "second, so '" +
            left_name + "' is read as the left end L and '" + right_name +
            "' as the right end R; but '" + left_name + "' is above '" + right_name +
            "' (or open) on " + string_utils::Itoa(ends.left_above) + " of the " +
            string_utils::Itoa(ends.rows) +
            " data rows with both ends, so the two look swapped: write (" + right_name + ", " +
            left_name + ")=... in the model.";
      } else if (std::isinf(left_value)) {
        *error_msg +=
            " An interval open on the left starts at time 0: write its L as 0 (or as NA, with "
            "--inf_char NA, as R's Surv(type = \"interval2\") writes it).";
      } else if (left_value == right_value && left_value > 0.0) {
        const string t = string_utils::Itoa(right_value);
        *error_msg +=
            " An event seen at an exact time is written here as a short interval that "
            "ends at that time, (" +
            t + " - d, " + t + "] with d the time resolution of the data";
        if (right_value >= 1.0 && right_value == std::floor(right_value)) {
          *error_msg += " (L = " + string_utils::Itoa(right_value - 1.0) + " and R = " + t +
                        " for times in whole days)";
        }
        *error_msg += "; the fit then takes the event to lie somewhere in that interval.";
      } else if (right_value == 0.0 || right_value == 1.0) {
        // A status taken for a right end: a file of the time-dependent layout read without its
        // subject ids.
        *error_msg += " The right end column '" + right_name + "' holds " +
                      string_utils::Itoa(right_value) +
                      " here, as a status column does: when the model's left-hand side names a "
                      "time and a status column, the file is in the time-dependent layout (rows " +
                      "of a subject at its times), which needs --id_col with the subject id " +
                      "column; without it each row is one subject with its interval ends (L, R).";
      }
      *error_msg += "\n";
    }
    return false;
  }
  if (out_.interval_ends != nullptr) {
    EventIntervalEnds& ends = (*out_.interval_ends)[cells.event_type_index];
    ends.lower_[subject_] = left_value;
    ends.upper_[subject_] = right_value;
    AddIntervalTimes(left_value, right_value, &pass_times_[cells.event_type_index]);
    return true;
  }
  SubjectInfo& info = (*out_.subjects)[subject_];
  if (!TakeIntervalRowFamily(cells.family_index, subject_, row, &info, error_msg)) return false;
  EventTimeAndCause& outcome = info.times_[cells.event_type_index];
  outcome.censoring_type_ = CensoringType::CENSORING_INTERVAL;
  outcome.lower_time_ = left_value;
  outcome.upper_time_ = right_value;
  if (!cells.cause_missing) outcome.event_cause_ = cells.event_cause_index;
  AddOutcomeTimes(outcome, &pass_times_[cells.event_type_index]);
  return true;
}

TimeIndepLayout::EndsCompared TimeIndepLayout::CompareEnds() const {
  EndsCompared ends;
  // Rows of a right-censored event type hold a time and a status in these columns.
  DataRowReader reader;
  if (!settings_.right_censored_events.empty() ||
      !reader.Open(settings_.file_name, settings_.delimiter, nullptr, settings_.comment)) {
    return ends;
  }
  const auto read_end = [this](const VariableParams& end, const RowFields& fields, double* value) {
    bool missing = false;
    DataHolder cell;
    if (!ReadTimeDepIntervalCensoredData::ReadIntervalEndInRow(
            0, end.col_.name_, end.col_.index_, fields, settings_.infinity,
            settings_.blank_is_infinity, settings_.na_strings, end.collapse_params_, nullptr,
            &missing, nullptr, &cell, nullptr) ||
        missing) {
      return false;
    }
    // An open left end that R writes as NA starts at 0, as the rows are read.
    *value = &end == &left_ && settings_.missing_left_end_is_zero && std::isinf(cell.value_)
                 ? 0.0
                 : cell.value_;
    return true;
  };
  RowFields fields;
  while (reader.Next(&fields, nullptr)) {
    double left = 0.0;
    double right = 0.0;
    if (!read_end(left_, fields, &left) || !read_end(right_, fields, &right)) continue;
    ++ends.rows;
    if (left > right) ++ends.left_above;
    if (right != 0.0 && right != 1.0) ends.right_is_status = false;
  }
  return ends;
}

bool TimeIndepLayout::FileRightCensored(const RowCells& cells, const double time,
                                        const double status, const int row, string* error_msg) {
  SubjectInfo& info = (*out_.subjects)[subject_];
  if (!FileRightCensoredOutcome(cells, time, status == 1.0, subject_, row, &info, error_msg)) {
    return false;
  }
  AddOutcomeTimes(info.times_[cells.event_type_index], &pass_times_[cells.event_type_index]);
  return true;
}

}  // namespace

bool ReadTimeIndepIntervalCensoredData::ReadFile(const TimeIndepIntervalCensoredInParams& in,
                                                 const vector<VariableParams>& covariates,
                                                 const vector<set<int>>& model_var_positions,
                                                 TimeIndepStoredValues* stored_values,
                                                 TimeDepIntervalCensoredData* data) {
  if (data == nullptr) return false;
  const FileInfo& file = in.file_info_;
  vector<double> bucketed_left;
  vector<double> bucketed_right;
  if (!ReadTimeDepIntervalCensoredData::BucketTimes(file, in.left_endpoint_var_, file.na_strings_,
                                                    &bucketed_left, &data->error_msg_) ||
      !ReadTimeDepIntervalCensoredData::BucketTimes(file, in.right_endpoint_var_, file.na_strings_,
                                                    &bucketed_right, &data->error_msg_)) {
    return false;
  }
  RowPassSettings settings = MakeRowPassSettings(
      in, covariates, model_var_positions,
      "'" + in.left_endpoint_var_.col_.name_ + "' or '" + in.right_endpoint_var_.col_.name_ + "'");
  // This layout reads its times and covariates through these settings and keeps only the values
  // of numbers: a copy of the text of each cell took a twentieth of the reading.
  settings.cell_reading.DropNumberTexts();
  settings.refuse_missing_ends = true;
  RowPassOutputs out = RowPassOutputsOf(data);
  if (HoldsEngineArrays(in)) out.interval_ends = &data->interval_ends_;
  IdLikeColumns id_like_columns(UnusedColumns(in, covariates), file.na_strings_);
  if (!ReadInputData(settings, in.left_endpoint_var_, in.right_endpoint_var_, bucketed_left,
                     bucketed_right, out, &data->distinct_times_, stored_values, &id_like_columns,
                     &data->error_msg_)) {
    return false;
  }
  const string warning =
      id_like_columns.Warning(in.left_endpoint_var_.col_.name_, in.right_endpoint_var_.col_.name_,
                              in.event_type_to_index_.size() > 1);
  if (!warning.empty()) std::cout << warning << std::endl;
  return true;
}

bool ReadTimeIndepIntervalCensoredData::ReadInputData(
    const RowPassSettings& settings, const VariableParams& left, const VariableParams& right,
    const vector<double>& bucketed_left, const vector<double>& bucketed_right,
    const RowPassOutputs& out, vector<set<double>>* distinct_times,
    TimeIndepStoredValues* stored_values, IdLikeColumns* id_like_columns, string* error_msg) {
  if (!RowPassInputsAreComplete(settings, out) || distinct_times == nullptr ||
      stored_values == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null values.\n";
    return false;
  }
  const size_t expected_subjects =
      ExpectedSubjects(settings.file_name, settings.event_type_to_index.size());
  // Within the reader's scope, before the tables are reserved (heap_hints): in the engines' arrays
  // the tables and the term values are all there is.
  const size_t num_event_types = settings.event_type_to_index.size();
  if (out.interval_ends != nullptr) {
    size_t bytes = TableBytesPerSubject(settings.model_columns, true, num_event_types);
    for (const set<int>& columns : settings.model_columns) bytes += sizeof(double) * columns.size();
    HeapGrowthScope::ExpectGrowth(expected_subjects * bytes);
  } else {
    heap_hints::GrowForSubjects(expected_subjects, num_event_types, settings.model_columns.size(),
                                TableBytesPerSubject(settings.model_columns, false, 0));
  }
  TimeIndepLayout layout(settings, left, right, bucketed_left, bucketed_right, out, distinct_times,
                         stored_values, expected_subjects, id_like_columns);
  return RunRowPasses(settings, out, &layout, error_msg);
}

bool ReadTimeIndepIntervalCensoredData::ReadLine(
    const RowPassSettings& settings, const VariableParams& left, const VariableParams& right,
    const RowFields& fields, const int row, map<string, int>* family_map,
    map<string, set<string>>* nominal, RowCells* cells, double* left_value, double* right_value,
    string* error_msg) {
  if (family_map == nullptr || cells == nullptr || left_value == nullptr ||
      right_value == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null values.\n";
    return false;
  }
  if (!ReadRoleCells(settings, fields, row, family_map, nominal, cells, error_msg)) return false;
  if (cells->skip_row) return true;

  const string& infinity = settings.infinity;
  const set<string>& na_strings = settings.na_strings;
  // R's Surv(type = "interval2") writes the open left end of a left-censored subject as NA, as it
  // writes the open right end: with such an infinity text, the interval starts at 0. Both ends
  // open tell nothing, and R reads the subject as missing.
  bool left_open = false;
  if (!cells->is_right_censored_type && settings.missing_left_end_is_zero &&
      IsInfiniteEndCell(left, fields, settings)) {
    if (IsInfiniteEndCell(right, fields, settings)) {
      MarkEndMissing(fields, left.col_.index_, cells);
      return true;
    }
    left_open = true;
  }
  bool is_missing = false;
  double time_value = 0.0;
  if (!left_open &&
      !ReadTimeCell(left, fields, settings, row, &is_missing, &time_value, error_msg)) {
    return false;
  }
  if (is_missing) {
    MarkEndMissing(fields, left.col_.index_, cells);
    return true;
  }
  double end_value = 0.0;
  if (!cells->is_right_censored_type) {
    if (!ReadTimeCell(right, fields, settings, row, &is_missing, &end_value, error_msg)) {
      return false;
    }
    if (is_missing) {
      MarkEndMissing(fields, right.col_.index_, cells);
      return true;
    }
  } else {
    // The status of a right-censored event type's row; the column's collapse rules do not
    // apply.
    if (!ReadStatusCell(right, nullptr, vector<VariableCollapseParams>(), fields, row, infinity,
                        na_strings, nullptr, nullptr, &is_missing, &end_value, error_msg)) {
      return false;
    }
    if (is_missing) {
      cells->skip_row = true;
      return true;
    }
  }
  *left_value = time_value;
  *right_value = end_value;
  return ReadTimeDepIntervalCensoredData::ReadCovariateCells(
      settings.covariates, row, fields, infinity, na_strings, nominal, &cells->became_nominal,
      &cells->covariates, &cells->missing_covariates, error_msg, &settings.cell_reading);
}

// ---------------------------------------------------------------------------------------------
// Standardization figures and subject values.

bool ReadTimeIndepIntervalCensoredData::GetStatisticsForTimeIndependentLinearTerms(
    const bool divide_by_n_minus_one, const int model, const map<string, set<string>>& nominal,
    const vector<VariableParams>& covariates, const vector<Expression>& terms,
    const vector<string>& model_variables, const TimeIndepStoredValues& stored_values,
    vector<StandardizationFigure>* figures, string* error_msg) {
  if (figures == nullptr || model < 0) return false;
  map<string, int> title_map;
  for (const VariableParams& covariate : covariates) {
    int position = -1;
    for (size_t j = 0; j < model_variables.size(); ++j) {
      if (model_variables[j] == covariate.col_.name_) {
        position = static_cast<int>(j);
        break;
      }
    }
    if (position < 0) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: Unable to find covariate column '" + covariate.col_.name_ +
                      "' in the input data file.\n";
      }
      return false;
    }
    title_map[covariate.col_.name_] = position;
  }

  LinearTermMoments moments(terms.size());
  if (static_cast<size_t>(model) >= stored_values.size()) {
    return moments.GetFigures(divide_by_n_minus_one, figures, error_msg);
  }
  const TimeIndepStoredCells& stored = stored_values[model];
  const set<string> kNoMissingTexts;
  map<string, double> values;
  vector<DataHolder> row;
  // The row's cells by title position, for the rows the plain terms can be read from directly.
  vector<string> names_by_position(model_variables.size());
  bool positions_fit = true;
  for (const auto& entry : title_map) {
    if (entry.second >= stored.width()) positions_fit = false;
    names_by_position[entry.second] = entry.first;
  }
  vector<int> term_cells;
  const bool plain = positions_fit &&
                     PlainTermCells(terms, names_by_position, nominal, &term_cells) &&
                     title_map.size() == model_variables.size();
  vector<double> term_values(terms.size());
  for (size_t s = 0; s < stored.num_subjects(); ++s) {
    if (!stored.HasRow(s)) continue;
    const double* numbers = plain ? stored.NumberRow(s) : nullptr;
    if (numbers != nullptr) {
      for (size_t j = 0; j < terms.size(); ++j) term_values[j] = numbers[term_cells[j]];
      moments.AddValues(term_values.data());
      continue;
    }
    stored.GetRow(s, &row);
    values.clear();
    if (!regression::GetVariableValuesFromDataRow(kNoMissingTexts, nominal, title_map, row, nullptr,
                                                  &values, error_msg)) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: failed to GetVariableValuesFromDataRow for Subject " +
                      string_utils::Itoa(static_cast<int>(s)) + " and model " +
                      string_utils::Itoa(model) + ".\n";
      }
      return false;
    }
    if (!moments.Add(terms, values, error_msg)) return false;
  }
  // Too few subjects leave the figures undefined; they are refused as the
  // time-dependent reader does.
  return moments.GetFigures(divide_by_n_minus_one, figures, error_msg);
}

namespace {

// The values of model 'model''s linear terms for each subject of 'stored', in order: 'values_of(s)'
// is called for every subject s and gives where its p values go, which is used only when the
// subject has a stored row. The checks, messages and numbers of PopulateSubjectInfo.
template <typename ValuesOf>
bool FillTermValues(const int model, const VariableNormalization normalization,
                    const vector<StandardizationFigure>& figures,
                    const vector<VariableParams>& covariates,
                    const map<string, set<string>>& nominal, const vector<Expression>& terms,
                    const TimeIndepStoredCells& stored, const ValuesOf& values_of,
                    string* error_msg) {
  const size_t p = terms.size();
  bool use_figures = false;
  if (!ReadTimeDepIntervalCensoredData::UsesStandardizationFigures(normalization, model, p, figures,
                                                                   &use_figures, error_msg)) {
    return false;
  }
  const StandardizationFigure kNoFigure(false, 0.0, 1.0);
  const set<string> kNoTimeIndepVariables;
  const set<string> kNoMissingTexts;
  if (static_cast<size_t>(stored.width()) < covariates.size()) {
    // Every subject's row has the same width, so the first one with a row is named.
    for (size_t s = 0; s < stored.num_subjects(); ++s) {
      if (!stored.HasRow(s)) continue;
      *error_msg += "ERROR: Subject " + string_utils::Itoa(static_cast<int>(s)) + " has " +
                    string_utils::Itoa(stored.width()) + " stored values for " +
                    string_utils::Itoa(static_cast<int>(covariates.size())) + " covariates.\n";
      return false;
    }
  }
  set<string> names;
  for (const VariableParams& covariate : covariates) names.insert(covariate.col_.name_);
  // The cells by title: the same titles for every subject, so the map is built once and its
  // values replaced per subject.
  map<string, DataHolder> cells;
  vector<DataHolder*> cell_of_covariate;
  for (const VariableParams& covariate : covariates) {
    cell_of_covariate.push_back(&cells[covariate.col_.name_]);
  }
  map<string, double> values;
  vector<DataHolder> row;
  vector<string> covariate_names;
  for (const VariableParams& covariate : covariates)
    covariate_names.push_back(covariate.col_.name_);
  vector<int> term_cells;
  const bool plain = PlainTermCells(terms, covariate_names, nominal, &term_cells);
  for (size_t s = 0; s < stored.num_subjects(); ++s) {
    double* const term_values = values_of(s);
    if (!stored.HasRow(s)) continue;
    const double* numbers = plain ? stored.NumberRow(s) : nullptr;
    if (numbers != nullptr) {
      for (size_t j = 0; j < p; ++j) {
        term_values[j] = ReadTimeDepIntervalCensoredData::StandardizedTermValue(
            normalization, use_figures ? figures[j] : kNoFigure, numbers[term_cells[j]]);
      }
      continue;
    }
    stored.GetRow(s, &row);
    // A title given twice keeps the later cell, as filling the map in order would.
    for (size_t k = 0; k < covariates.size(); ++k) *cell_of_covariate[k] = row[k];
    values.clear();
    if (!regression::GetVariableValuesFromDataRow(names, -1, vector<vector<string>>(),
                                                  kNoMissingTexts, nominal, cells, nullptr, &values,
                                                  error_msg)) {
      *error_msg += "ERROR: Failed to GetVariableValuesFromDataRow for Subject " +
                    string_utils::Itoa(static_cast<int>(s)) + ".\n";
      return false;
    }
    for (size_t j = 0; j < p; ++j) {
      if (!ReadTimeDepIntervalCensoredData::EvaluateLinearTerm(
              terms[j], normalization, use_figures ? figures[j] : kNoFigure, values,
              kNoTimeIndepVariables, &term_values[j], nullptr, error_msg)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool ReadTimeIndepIntervalCensoredData::PopulateSubjectInfo(
    const int model, const VariableNormalization normalization,
    const vector<StandardizationFigure>& figures, const vector<VariableParams>& covariates,
    const map<string, set<string>>& nominal, const vector<Expression>& terms,
    const TimeIndepStoredValues& stored_values, vector<SubjectInfo>* subjects, string* error_msg) {
  if (subjects == nullptr || error_msg == nullptr || model < 0 ||
      static_cast<size_t>(model) >= stored_values.size() ||
      stored_values[model].num_subjects() != subjects->size()) {
    return false;
  }
  const TimeIndepStoredCells& stored = stored_values[model];
  const size_t p = terms.size();
  return FillTermValues(
      model, normalization, figures, covariates, nominal, terms, stored,
      [subjects, &stored, p](const size_t s) -> double* {
        SubjectInfo& subject = (*subjects)[s];
        subject.linear_terms_values_.emplace_back(Eigen::VectorXd(), Eigen::MatrixXd());
        subject.is_time_indep_.emplace_back(p, true);
        if (!stored.HasRow(s)) return nullptr;
        Eigen::VectorXd& term_values = subject.linear_terms_values_.back().first;
        term_values.resize(static_cast<Eigen::Index>(p));
        return term_values.data();
      },
      error_msg);
}

bool ReadTimeIndepIntervalCensoredData::PopulateTermValuesByModel(
    const int model, const VariableNormalization normalization,
    const vector<StandardizationFigure>& figures, const vector<VariableParams>& covariates,
    const map<string, set<string>>& nominal, const vector<Expression>& terms,
    const TimeIndepStoredValues& stored_values, Eigen::MatrixXd* term_values, string* error_msg) {
  if (term_values == nullptr || error_msg == nullptr || model < 0 ||
      static_cast<size_t>(model) >= stored_values.size()) {
    return false;
  }
  const TimeIndepStoredCells& stored = stored_values[model];
  for (size_t s = 0; s < stored.num_subjects(); ++s) {
    if (!stored.HasRow(s)) return false;
  }
  term_values->resize(static_cast<Eigen::Index>(terms.size()),
                      static_cast<Eigen::Index>(stored.num_subjects()));
  return FillTermValues(
      model, normalization, figures, covariates, nominal, terms, stored,
      [term_values](const size_t s) {
        return term_values->col(static_cast<Eigen::Index>(s)).data();
      },
      error_msg);
}

bool ReadTimeIndepIntervalCensoredData::PopulateSubjectInfo(
    const VariableNormalization normalization, const vector<StandardizationFigure>& figures,
    const vector<VariableParams>& covariates, const map<string, set<string>>& nominal,
    const vector<Expression>& terms, const vector<vector<DataHolder>>& values,
    vector<SubjectInfo>* subjects, string* error_msg) {
  if (error_msg == nullptr) return false;
  const int width = static_cast<int>(covariates.size());
  TimeIndepStoredValues stored(1, TimeIndepStoredCells(width));
  for (size_t s = 0; s < values.size(); ++s) {
    stored[0].AddSubject();
    if (values[s].empty()) continue;
    if (values[s].size() < covariates.size()) {
      *error_msg += "ERROR: Subject " + string_utils::Itoa(static_cast<int>(s)) + " has " +
                    string_utils::Itoa(static_cast<int>(values[s].size())) + " stored values for " +
                    string_utils::Itoa(width) + " covariates.\n";
      return false;
    }
    stored[0].Store(s, values[s]);
  }
  return PopulateSubjectInfo(0, normalization, figures, covariates, nominal, terms, stored,
                             subjects, error_msg);
}

// ---------------------------------------------------------------------------------------------
// Column look-up and left-hand side.

bool ReadTimeIndepIntervalCensoredData::FillColumnIndices(const string& header_line,
                                                          TimeIndepIntervalCensoredInParams* in,
                                                          string* error_msg) {
  if (in == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR in FillColumnIndices: Null Input.\n";
    return false;
  }
  vector<VariableParams*> slots;
  if (!in->family_var_.col_.name_.empty() && in->family_var_.col_.index_ < 0) {
    slots.push_back(&in->family_var_);
  }
  if (in->left_endpoint_var_.col_.index_ == -1) slots.push_back(&in->left_endpoint_var_);
  if (in->right_endpoint_var_.col_.index_ == -1) slots.push_back(&in->right_endpoint_var_);
  for (VariableParams* v : {&in->event_type_var_, &in->event_cause_var_}) {
    if (!v->col_.name_.empty() && v->col_.index_ < 0) slots.push_back(v);
  }
  set<string> covariate_names;
  for (const vector<VariableParams>& model : in->covariate_params_) {
    for (const VariableParams& v : model) {
      if (v.col_.index_ == -1) covariate_names.insert(v.col_.name_);
    }
  }
  if (slots.empty() && covariate_names.empty()) return true;

  vector<string> names;
  for (const VariableParams* v : slots) names.push_back(v->col_.name_);
  names.insert(names.end(), covariate_names.begin(), covariate_names.end());
  vector<int> positions;
  if (!ReadTimeDepIntervalCensoredData::GetColumnIndices(header_line, in->file_info_.delimiter_,
                                                         names, &positions, error_msg)) {
    return false;
  }
  for (size_t i = 0; i < slots.size(); ++i) slots[i]->col_.index_ = positions[i];
  map<string, int> found;
  size_t next = slots.size();
  for (const string& name : covariate_names) found[name] = positions[next++];
  for (vector<VariableParams>& model : in->covariate_params_) {
    for (VariableParams& v : model) {
      if (v.col_.index_ == -1) v.col_.index_ = found[v.col_.name_];
    }
  }
  return true;
}

bool ReadTimeIndepIntervalCensoredData::ParseModelLhs(
    const string& model, vector<std::tuple<string, string, string>>* lhs) {
  if (lhs == nullptr) return false;
  lhs->clear();
  vector<string> sides;
  string_utils::Split(model, "=", true, &sides);
  const string text =
      sides.empty() ? "" : string_utils::StripQuotes(string_utils::RemoveAllWhitespace(sides[0]));
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
    std::cout << "ERROR: Expected model LHS to be enclosed in parentheses." << std::endl;
    return false;
  }
  vector<string> groups;
  string_utils::Split(string_utils::StripParentheses(text), ";", true, &groups);
  for (const string& group : groups) {
    vector<string> parts;
    string_utils::Split(group, ":", true, &parts);
    if (parts.empty() || parts.size() > 2) {
      std::cout << "ERROR: Unexpected term on model LHS: '" << group << "'" << std::endl;
      return false;
    }
    const string name = parts.size() == 2 ? parts[0] : "";
    const string& rest = parts.back();
    vector<string> titles;
    string_utils::Split(rest, ",", true, &titles);
    if (titles.size() != 2) {
      std::cout << "ERROR: Unexpected term on model LHS: '" << rest << "'" << std::endl;
      return false;
    }
    lhs->emplace_back(name, titles[0], titles[1]);
  }
  return true;
}

}  // namespace file_reader_utils
