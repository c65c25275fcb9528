#include "FileReaderUtils/read_time_indep_interval_censored_data.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "FileReaderUtils/read_file_utils.h"
#include "GenericUtils/map_utils.h"
#include "MathUtils/eq_solver.h"
#include "Regression/data_row_values.h"
#include "Regression/model_language.h"
#include "Regression/nominal_expansion.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using math_utils::DataHolder;
using math_utils::Expression;
using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

bool IsStandardizing(const VariableNormalization kind) {
  const int k = static_cast<int>(kind);
  return k >= 1 && k <= 4;
}

string RowText(const int row) { return string_utils::Itoa(row); }

// Reads a required time cell (L, R or the time of a right-censored row). A
// negative time that is not a missing value fails the read: such rows are data
// errors, not missing values.
bool ReadTimeCell(const VariableParams& column, const vector<string>& fields,
                  const string& infinity, const set<string>& na_strings,
                  const vector<VariableCollapseParams>& rules, const int row, bool* is_missing,
                  double* value, string* error_msg) {
  DataHolder cell;
  if (!ReadTimeDepIntervalCensoredData::ReadIntervalEnd(
          row, column.col_.name_, column.col_.index_, fields, infinity, na_strings, rules, nullptr,
          is_missing, nullptr, &cell, error_msg)) {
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry.

bool ReadTimeIndepIntervalCensoredData::ReadFile(
    const set<string>& right_censored_events, const string& event_type_col,
    const string& event_cause_col, const vector<string>& event_order,
    const vector<string>& event_causes, const vector<ModelAndDataParams>& params,
    TimeDepIntervalCensoredData* data, int* num_subjects_skipped) {
  if (params.empty() || data == nullptr) return false;
  TimeIndepIntervalCensoredInParams in;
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

bool ReadTimeIndepIntervalCensoredData::ReadFile(TimeIndepIntervalCensoredInParams& in,
                                                 TimeDepIntervalCensoredData* data,
                                                 int* num_subjects_skipped) {
  if (data == nullptr) return false;
  string& error = data->error_msg_;
  const string& file_name = in.file_info_.name_;
  if (file_name.empty()) {
    error += "ERROR: Empty Filename.\n";
    return false;
  }
  string header;
  {
    std::ifstream input(file_name);
    input.exceptions(std::ios::badbit);
    if (!input.is_open()) {
      error += "ERROR: Unable to open file '" + file_name + "'.\n";
      return false;
    }
    if (!std::getline(input, header)) {
      error += "ERROR: Empty Input Data file '" + file_name + "'\n";
      return false;
    }
  }
  RemoveWindowsTrailingCharacters(&header);

  if (!FillColumnIndices(header, &in, &error)) {
    error +=
        "ERROR: Failed to find all variables in the model on the header "
        "line of data file '" +
        file_name + "'.\n";
    return false;
  }

  map<string, set<string>>& nominal = data->nominal_variables_and_values_;
  for (const VariableParams* role : {&in.family_var_, &in.event_type_var_, &in.event_cause_var_}) {
    if (role->col_.index_ >= 0) nominal[role->col_.name_];
  }
  if (!ReadTimeDepIntervalCensoredData::GetNominalVariablesFromHeader(
          header, in.file_info_.delimiter_, &nominal)) {
    return false;
  }
  // Interval ends are numbers; a nominal title would silently read them all as
  // 0.
  for (const VariableParams* role : {&in.left_endpoint_var_, &in.right_endpoint_var_}) {
    if (nominal.count(role->col_.name_) > 0) {
      error += "ERROR: Column '" + role->col_.name_ +
               "' holds an interval end and must be numeric, but it is marked "
               "as NOMINAL (a "
               "title ending in '$', or a role column).\n";
      return false;
    }
  }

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
  const set<string> covariate_title_set(covariate_titles.begin(), covariate_titles.end());
  vector<vector<VariableParams>> model_covariates(num_models);
  for (int m = 0; m < num_models; ++m) {
    for (const int position : model_var_positions[m]) {
      model_covariates[m].push_back(covariates[position]);
    }
  }

  TimeIndepStoredValues stored_values;
  if (!ReadFile(in, covariates, model_var_positions, &stored_values, data)) return false;

  if (!ReadTimeDepIntervalCensoredData::CheckEventTypeAndCauseConsistency(
          nominal, in.event_type_var_, in.event_cause_var_,
          map_utils::Keys(in.event_type_to_index_), map_utils::Keys(in.event_cause_to_index_))) {
    return false;
  }

  // Subjects the engines could not use (an event type without an outcome, or a
  // model without covariate values) are left out and counted; the distinct
  // times then come from the rest.
  const int num_event_types = static_cast<int>(data->event_type_index_to_name_.size());
  const bool models_follow_event_types =
      num_models == static_cast<int>(in.event_type_to_index_.size());
  const bool models_follow_event_causes =
      num_models > 1 && num_models == static_cast<int>(in.event_cause_to_index_.size());
  vector<SubjectInfo>& subjects = data->subject_info_;
  size_t kept = 0;
  int removed = 0;
  for (size_t s = 0; s < subjects.size(); ++s) {
    bool usable = subjects[s].times_.size() == static_cast<size_t>(num_event_types);
    for (int k = 0; k < num_event_types && usable; ++k) {
      usable = subjects[s].times_[k].censoring_type_ != CensoringType::CENSORING_NONE;
    }
    const auto& stored = stored_values[s];
    usable = usable && ReadTimeDepIntervalCensoredData::HasRowsForItsModels(
                           subjects[s], num_models, models_follow_event_types,
                           models_follow_event_causes, [&stored](const int m) {
                             return static_cast<size_t>(m) < stored.size() && !stored[m].empty();
                           });
    if (!usable) {
      ++removed;
      continue;
    }
    if (kept != s) {
      subjects[kept] = std::move(subjects[s]);
      stored_values[kept] = std::move(stored_values[s]);
    }
    ++kept;
  }
  subjects.resize(kept);
  stored_values.resize(kept);
  if (num_subjects_skipped != nullptr) *num_subjects_skipped = removed;
  data->distinct_times_.assign(num_event_types, set<double>());
  for (const SubjectInfo& subject : subjects) {
    for (int k = 0; k < num_event_types; ++k) {
      const EventTimeAndCause& outcome = subject.times_[k];
      set<double>& times = data->distinct_times_[k];
      if (outcome.censoring_type_ == CensoringType::CENSORING_INTERVAL) {
        if (outcome.lower_time_ > 0.0 && std::isfinite(outcome.lower_time_)) {
          times.insert(outcome.lower_time_);
        }
        if (std::isfinite(outcome.upper_time_)) times.insert(outcome.upper_time_);
      } else if (outcome.censoring_type_ == CensoringType::CENSORING_RIGHT) {
        const double t =
            outcome.is_right_censored_ ? outcome.censoring_time_ : outcome.survival_time_;
        if (t > 0.0 && std::isfinite(t)) times.insert(t);
      }
    }
  }

  for (int m = 0; m < num_models; ++m) {
    data->legend_.emplace_back();
    vector<Expression> terms;
    if (!regression::GetLegendAndLinearTerms(false, covariate_title_set, vector<vector<string>>(),
                                             nominal, in.model_rhs_[m], &terms,
                                             &data->legend_.back(), &error) ||
        !ReadTimeDepIntervalCensoredData::CheckNumberOfLinearTerms(m, terms.size(), subjects.size(),
                                                                   &error)) {
      return false;
    }
    data->linear_terms_mean_and_std_dev_.emplace_back();
    vector<StandardizationFigure>& figures = data->linear_terms_mean_and_std_dev_.back();
    if (IsStandardizing(in.standardize_vars_)) {
      const int kind = static_cast<int>(in.standardize_vars_);
      if (!GetStatisticsForTimeIndependentLinearTerms(
              kind == 3 || kind == 4, m, nominal, model_covariates[m], terms, model_variables[m],
              stored_values, &figures, &error)) {
        return false;
      }
      if (!ReadTimeDepIntervalCensoredData::CheckStandardizationFigures(
              in.standardize_vars_, m, figures, data->legend_.back(), &error)) {
        return false;
      }
    }
    if (!PopulateSubjectInfo(m, in.standardize_vars_, figures, model_covariates[m], nominal, terms,
                             stored_values, &subjects, &error)) {
      error += "ERROR filling in covariate values for linear terms in model " +
               string_utils::Itoa(m + 1) + ".\n";
      return false;
    }
  }

  data->subject_index_to_id_.clear();
  for (size_t i = 0; i < subjects.size(); ++i) {
    data->subject_index_to_id_[static_cast<int>(i)] = string_utils::Itoa(static_cast<int>(i) + 1);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Bucketing and data pass.

bool ReadTimeIndepIntervalCensoredData::ReadFile(const TimeIndepIntervalCensoredInParams& in,
                                                 const vector<VariableParams>& covariates,
                                                 const vector<set<int>>& model_var_positions,
                                                 TimeIndepStoredValues* stored_values,
                                                 TimeDepIntervalCensoredData* data) {
  if (data == nullptr) return false;
  const set<string>& na_strings = in.file_info_.na_strings_;
  vector<double> bucketed_left;
  vector<double> bucketed_right;
  if (!ReadTimeDepIntervalCensoredData::BucketTimes(
          in.file_info_, in.left_endpoint_var_, na_strings, &bucketed_left, &data->error_msg_) ||
      !ReadTimeDepIntervalCensoredData::BucketTimes(
          in.file_info_, in.right_endpoint_var_, na_strings, &bucketed_right, &data->error_msg_)) {
    return false;
  }
  return ReadInputData(
      static_cast<int>(in.covariate_params_.size()), in.file_info_.name_, in.file_info_.delimiter_,
      in.file_info_.infinity_char_, in.left_endpoint_var_, in.right_endpoint_var_, in.family_var_,
      in.event_type_var_, in.event_cause_var_, covariates, model_var_positions, in.model_rhs_,
      in.right_censored_events_, na_strings, bucketed_left, bucketed_right, in.event_type_to_index_,
      in.event_cause_to_index_, &data->family_index_to_name_, &data->na_rows_skipped_,
      &data->nominal_variables_and_values_, &data->distinct_times_, stored_values,
      &data->subject_info_, &data->error_msg_);
}

bool ReadTimeIndepIntervalCensoredData::ReadInputData(
    const int num_models, const string& file_name, const string& delimiter, const string& infinity,
    const VariableParams& left, const VariableParams& right, const VariableParams& family,
    const VariableParams& event_type, const VariableParams& event_cause,
    const vector<VariableParams>& covariates, const vector<set<int>>& model_var_positions,
    const vector<Expression>& model_rhs, const set<int>& right_censored_events,
    const set<string>& na_strings, const vector<double> bucketed_left,
    const vector<double> bucketed_right, const map<string, int>& event_type_to_index,
    const map<string, int>& event_cause_to_index, map<int, string>* families,
    vector<set<int>>* na_rows_skipped, map<string, set<string>>* nominal,
    vector<set<double>>* distinct_times, TimeIndepStoredValues* stored_values,
    vector<SubjectInfo>* subjects, string* error_msg) {
  if (subjects == nullptr || nominal == nullptr || stored_values == nullptr ||
      families == nullptr || na_rows_skipped == nullptr || distinct_times == nullptr ||
      num_models < 1 || model_var_positions.size() < static_cast<size_t>(num_models) ||
      model_rhs.size() < static_cast<size_t>(num_models)) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null values.\n";
    return false;
  }
  if (na_rows_skipped->size() < static_cast<size_t>(num_models)) {
    na_rows_skipped->resize(num_models);
  }
  const int num_event_types =
      event_type_to_index.empty() ? 1 : static_cast<int>(event_type_to_index.size());
  const bool models_follow_types =
      num_models >= 2 && static_cast<int>(event_type_to_index.size()) == num_models;
  const bool models_follow_causes =
      num_models >= 2 && static_cast<int>(event_cause_to_index.size()) == num_models;
  const double kInfinity = std::numeric_limits<double>::infinity();
  vector<string> event_type_names(num_event_types);
  for (const auto& entry : event_type_to_index) {
    if (entry.second >= 0 && entry.second < num_event_types) {
      event_type_names[entry.second] = entry.first;
    }
  }

  ColumnsTurnedNominal turned_nominal(covariates, *nominal);
  vector<bool> has_gamma;
  for (int m = 0; m < num_models; ++m) {
    has_gamma.push_back(regression::ContainsGammaFunction(model_rhs[m]));
  }
  // Rows of the last pass skipped for a missing L or R.
  int rows_without_end = 0;
  bool read_again = true;
  // Each pass that asks for another one has made one more column nominal, so
  // this ends.
  while (read_again) {
    read_again = false;
    DataRowReader reader;
    if (!reader.Open(file_name, delimiter, error_msg)) return false;

    distinct_times->assign(num_event_types, set<double>());
    stored_values->clear();
    subjects->clear();
    vector<bool> no_row_yet(num_models, true);
    map<string, int> family_map;
    int subject = -1;
    int rows_in_subject = 0;
    vector<bool> event_type_seen(num_event_types, false);

    int last_row = 0;
    rows_without_end = 0;
    vector<DataHolder> values;
    set<int> missing_columns;
    vector<string> fields;
    while (reader.Next(&fields, error_msg)) {
      const int row = reader.row();
      last_row = row;

      if (subject < 0 || rows_in_subject == num_event_types) {
        ++subject;
        rows_in_subject = 0;
        event_type_seen.assign(num_event_types, false);
        stored_values->emplace_back(num_models);
        SubjectInfo info;
        info.family_index_ = -1;
        info.times_.resize(num_event_types);
        subjects->push_back(std::move(info));
      }
      ++rows_in_subject;

      double left_value = 0.0;
      double right_value = 0.0;
      int family_index = -1;
      int event_type_index = -1;
      int event_cause_index = 0;
      bool is_right_censored_type = false;
      bool skip_row = false;
      bool cause_missing = false;
      bool became_nominal = false;
      bool end_missing = false;
      values.clear();
      missing_columns.clear();
      if (!ReadLine(fields, infinity, row, left, right, family, event_type, event_cause, covariates,
                    right_censored_events, na_strings, event_type_to_index, event_cause_to_index,
                    &family_map, &left_value, &right_value, &family_index, &event_type_index,
                    &event_cause_index, &values, nominal, &is_right_censored_type, &skip_row,
                    &cause_missing, &became_nominal, &end_missing, &missing_columns, error_msg)) {
        return false;
      }
      if (end_missing) ++rows_without_end;
      if (became_nominal) turned_nominal.Note(values, row, *nominal);
      // The event type stays unknown (-1) only when the row stopped at a
      // missing family or event type; such a row is skipped.
      if (num_event_types > 1 && event_type_index >= 0) {
        if (event_type_seen[event_type_index]) {
          if (error_msg != nullptr) {
            *error_msg += "ERROR: Event type '" + event_type_names[event_type_index] +
                          "' appears twice among the rows of subject " +
                          string_utils::Itoa(subject + 1) + " (second time on data row " +
                          RowText(row) + "); each subject needs one row per event type, " +
                          "in consecutive rows.\n";
          }
          return false;
        }
        event_type_seen[event_type_index] = true;
      }

      const bool is_event_row = is_right_censored_type && right_value == 1.0;
      if (skip_row || (cause_missing && (models_follow_causes || is_event_row))) {
        for (int m = 0; m < num_models; ++m) (*na_rows_skipped)[m].insert(row);
        continue;
      }

      if (static_cast<int>(subjects->size()) != subject + 1) {
        if (error_msg != nullptr) {
          *error_msg += "ERROR: Unexpected subject index '" + string_utils::Itoa(subject) +
                        "' doesn't match the number of Subjects already read in (" +
                        string_utils::Itoa(static_cast<int>(subjects->size())) + ").\n";
        }
        return false;
      }
      if (!bucketed_left.empty() && static_cast<size_t>(row) <= bucketed_left.size()) {
        left_value = bucketed_left[row - 1];
      }
      if (!bucketed_right.empty() && static_cast<size_t>(row) <= bucketed_right.size()) {
        right_value = bucketed_right[row - 1];
      }

      const int model = num_models == 1        ? 0
                        : models_follow_types  ? event_type_index
                        : models_follow_causes ? event_cause_index
                                               : 0;
      SubjectInfo& info = (*subjects)[subject];
      EventTimeAndCause& outcome = info.times_[event_type_index];
      if (!is_right_censored_type) {
        // An interval the engines could use needs L < R.
        if (!(left_value < right_value)) {
          if (error_msg != nullptr) {
            *error_msg += "ERROR: The left end L (" + string_utils::Itoa(left_value) +
                          ") is not below the right end R (" + string_utils::Itoa(right_value) +
                          ") on data row " + RowText(row) + ".\n";
          }
          return false;
        }
        if (info.family_index_ < 0) {
          info.family_index_ = family_index;
        } else if (info.family_index_ != family_index) {
          if (error_msg != nullptr) {
            *error_msg += "ERROR: Different family values found for subject '" +
                          string_utils::Itoa(subject) + "' (second one found on row " +
                          RowText(row) + ").\n";
          }
          return false;
        }
        outcome.censoring_type_ = CensoringType::CENSORING_INTERVAL;
        outcome.lower_time_ = left_value;
        outcome.upper_time_ = right_value;
        if (!cause_missing) outcome.event_cause_ = event_cause_index;
        if (left_value > 0.0) (*distinct_times)[event_type_index].insert(left_value);
        if (right_value != kInfinity) (*distinct_times)[event_type_index].insert(right_value);
      } else {
        info.family_index_ = family_index;
        if (outcome.censoring_type_ != CensoringType::CENSORING_NONE) {
          if (error_msg != nullptr) {
            *error_msg +=
                "ERROR: Multiple Right-Cenosred special rows found "
                "for subject index '" +
                string_utils::Itoa(subject) + "' (second one found on row " + RowText(row) + ").\n";
          }
          return false;
        }
        const bool event_seen = right_value == 1.0;
        outcome.censoring_type_ = CensoringType::CENSORING_RIGHT;
        outcome.is_right_censored_ = !event_seen;
        outcome.survival_time_ = event_seen ? left_value : left_value + 1.0;
        outcome.censoring_time_ = event_seen ? left_value + 1.0 : left_value;
        if (!cause_missing) outcome.event_cause_ = event_cause_index;
        if (left_value > 0.0 && std::isfinite(left_value)) {
          (*distinct_times)[event_type_index].insert(left_value);
        }
      }

      const set<int>& positions = model_var_positions[model];
      bool has_missing = false;
      for (const int position : positions) {
        if (missing_columns.count(position) > 0) {
          has_missing = true;
          break;
        }
      }
      if (has_missing) {
        (*na_rows_skipped)[model].insert(row);
      } else {
        vector<DataHolder>& stored = (*stored_values)[subject][model];
        // The first stored row of a subject and model gives its covariate
        // values.
        if (stored.empty() && !ReadTimeDepIntervalCensoredData::SelectModelCells(
                                  positions, values, &stored, error_msg)) {
          return false;
        }
        if (has_gamma[model] &&
            !ReadTimeDepIntervalCensoredData::CheckGammaArgumentsOfRow(
                model_rhs[model], covariates, positions, values, row, error_msg)) {
          return false;
        }
      }

      if (!no_row_yet[model] && became_nominal) read_again = true;
      no_row_yet[model] = false;
    }
    if (reader.failed()) return false;
    if (read_again) continue;

    if (subject >= 0 && rows_in_subject != num_event_types) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: The rows of the last subject are incomplete: data row " +
                      RowText(last_row) + " is row " + string_utils::Itoa(rows_in_subject) +
                      " of the " + string_utils::Itoa(num_event_types) +
                      " rows (one per event type) that each subject needs.\n";
      }
      return false;
    }
    families->clear();
    for (const auto& entry : family_map) (*families)[entry.second] = entry.first;
  }
  turned_nominal.Report(*nominal);
  ReadTimeDepIntervalCensoredData::ReportRowsWithoutIntervalEnd(
      rows_without_end, "'" + left.col_.name_ + "' or '" + right.col_.name_ + "'");
  return true;
}

bool ReadTimeIndepIntervalCensoredData::ReadLine(
    const vector<string>& fields, const string& infinity, const int row, const VariableParams& left,
    const VariableParams& right, const VariableParams& family, const VariableParams& event_type,
    const VariableParams& event_cause, const vector<VariableParams>& covariates,
    const set<int>& right_censored_events, const set<string>& na_strings,
    const map<string, int>& event_type_to_index, const map<string, int>& event_cause_to_index,
    map<string, int>* family_map, double* left_value, double* right_value, int* family_index,
    int* event_type_index, int* event_cause_index, vector<DataHolder>* values,
    map<string, set<string>>* nominal, bool* is_right_censored_type, bool* skip_row,
    bool* cause_missing, bool* became_nominal, bool* end_missing, set<int>* missing_columns,
    string* error_msg) {
  if (family_map == nullptr || left_value == nullptr || right_value == nullptr ||
      family_index == nullptr || event_type_index == nullptr || event_cause_index == nullptr ||
      values == nullptr || is_right_censored_type == nullptr || skip_row == nullptr ||
      cause_missing == nullptr || end_missing == nullptr || missing_columns == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null values.\n";
    return false;
  }
  DataHolder cell;

  if (!ReadTimeDepIntervalCensoredData::ReadFamilyIndex(family, row, fields, infinity, na_strings,
                                                        nominal, family_map, became_nominal,
                                                        skip_row, family_index, error_msg)) {
    return false;
  }
  if (*skip_row) return true;

  if (!ReadTimeDepIntervalCensoredData::ReadEventTypeIndex(
          event_type, row, fields, infinity, na_strings, event_type_to_index, nominal,
          became_nominal, skip_row, event_type_index, error_msg)) {
    return false;
  }
  if (*skip_row) return true;
  *is_right_censored_type = right_censored_events.count(*event_type_index) > 0;

  if (!ReadTimeDepIntervalCensoredData::ReadEventCauseIndex(
          event_cause, row, fields, infinity, na_strings, event_cause_to_index, nominal,
          became_nominal, cause_missing, event_cause_index, error_msg)) {
    return false;
  }

  bool is_missing = false;
  double time_value = 0.0;
  if (!ReadTimeCell(left, fields, infinity, na_strings, left.collapse_params_, row, &is_missing,
                    &time_value, error_msg)) {
    return false;
  }
  if (is_missing) {
    *skip_row = true;
    *end_missing = true;
    return true;
  }
  if (!*is_right_censored_type) {
    double right_end = 0.0;
    if (!ReadTimeCell(right, fields, infinity, na_strings, right.collapse_params_, row, &is_missing,
                      &right_end, error_msg)) {
      return false;
    }
    if (is_missing) {
      *skip_row = true;
      *end_missing = true;
      return true;
    }
    *left_value = time_value;
    *right_value = right_end;
  } else {
    const vector<VariableCollapseParams> kNoRules;
    if (!ReadTimeDepIntervalCensoredData::ReadValue(row, true, right.col_.name_, right.col_.index_,
                                                    fields, infinity, na_strings, kNoRules, nullptr,
                                                    &is_missing, nullptr, &cell, error_msg)) {
      return false;
    }
    if (is_missing) {
      *skip_row = true;
      return true;
    }
    if (cell.value_ != 0.0 && cell.value_ != 1.0) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: Unable to parse Status column (index " +
                      string_utils::Itoa(right.col_.index_) + ") on data row " + RowText(row) +
                      " as a '0' or '1':\t" + string_utils::Itoa(cell.value_) + "\n";
      }
      return false;
    }
    *left_value = time_value;
    *right_value = cell.value_;
  }

  values->clear();
  return ReadTimeDepIntervalCensoredData::ReadCovariateCells(covariates, row, fields, infinity,
                                                             na_strings, nominal, became_nominal,
                                                             values, missing_columns, error_msg);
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
  const set<string> kNoMissingTexts;
  map<string, double> values;
  for (size_t s = 0; s < stored_values.size(); ++s) {
    if (static_cast<size_t>(model) >= stored_values[s].size() || stored_values[s][model].empty()) {
      continue;
    }
    values.clear();
    if (!regression::GetVariableValuesFromDataRow(kNoMissingTexts, nominal, title_map,
                                                  stored_values[s][model], nullptr, &values,
                                                  error_msg)) {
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

bool ReadTimeIndepIntervalCensoredData::PopulateSubjectInfo(
    const int model, const VariableNormalization normalization,
    const vector<StandardizationFigure>& figures, const vector<VariableParams>& covariates,
    const map<string, set<string>>& nominal, const vector<Expression>& terms,
    const TimeIndepStoredValues& stored_values, vector<SubjectInfo>* subjects, string* error_msg) {
  if (subjects == nullptr || error_msg == nullptr || model < 0 ||
      stored_values.size() != subjects->size()) {
    return false;
  }
  const size_t p = terms.size();
  bool use_figures = false;
  if (!ReadTimeDepIntervalCensoredData::UsesStandardizationFigures(normalization, model, p, figures,
                                                                   &use_figures, error_msg)) {
    return false;
  }
  const StandardizationFigure kNoFigure(false, 0.0, 1.0);
  const set<string> kNoTimeIndepVariables;
  const set<string> kNoMissingTexts;
  set<string> names;
  for (const VariableParams& covariate : covariates) names.insert(covariate.col_.name_);
  map<string, DataHolder> cells;
  map<string, double> values;
  for (size_t s = 0; s < subjects->size(); ++s) {
    SubjectInfo& subject = (*subjects)[s];
    subject.linear_terms_values_.emplace_back(Eigen::VectorXd(), Eigen::MatrixXd());
    subject.is_time_indep_.emplace_back(p, true);
    if (static_cast<size_t>(model) >= stored_values[s].size() || stored_values[s][model].empty()) {
      continue;
    }
    const vector<DataHolder>& stored = stored_values[s][model];
    if (stored.size() < covariates.size()) {
      *error_msg += "ERROR: Subject " + string_utils::Itoa(static_cast<int>(s)) + " has " +
                    string_utils::Itoa(static_cast<int>(stored.size())) + " stored values for " +
                    string_utils::Itoa(static_cast<int>(covariates.size())) + " covariates.\n";
      return false;
    }
    cells.clear();
    for (size_t k = 0; k < covariates.size(); ++k) cells[covariates[k].col_.name_] = stored[k];
    values.clear();
    if (!regression::GetVariableValuesFromDataRow(names, -1, vector<vector<string>>(),
                                                  kNoMissingTexts, nominal, cells, nullptr, &values,
                                                  error_msg)) {
      *error_msg += "ERROR: Failed to GetVariableValuesFromDataRow for Subject " +
                    string_utils::Itoa(static_cast<int>(s)) + ".\n";
      return false;
    }
    Eigen::VectorXd& vector_values = subject.linear_terms_values_.back().first;
    vector_values.resize(static_cast<Eigen::Index>(p));
    for (size_t j = 0; j < p; ++j) {
      if (!ReadTimeDepIntervalCensoredData::EvaluateLinearTerm(
              terms[j], normalization, use_figures ? figures[j] : kNoFigure, values,
              kNoTimeIndepVariables, &vector_values(static_cast<Eigen::Index>(j)), nullptr,
              error_msg)) {
        return false;
      }
    }
  }
  return true;
}

bool ReadTimeIndepIntervalCensoredData::PopulateSubjectInfo(
    const VariableNormalization normalization, const vector<StandardizationFigure>& figures,
    const vector<VariableParams>& covariates, const map<string, set<string>>& nominal,
    const vector<Expression>& terms, const vector<vector<DataHolder>>& values,
    vector<SubjectInfo>* subjects, string* error_msg) {
  TimeIndepStoredValues stored;
  stored.reserve(values.size());
  for (const vector<DataHolder>& subject_values : values) {
    stored.emplace_back(1, subject_values);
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
