// Reading levels of the time-dependent reader: entry, middle (header, columns,
// derived values) and inner (bucketing and rows).

#include "FileReaderUtils/read_time_dep_interval_censored_data.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/interval_censored_row_pass.h"
#include "FileReaderUtils/read_file_utils.h"
#include "GenericUtils/map_utils.h"
#include "Regression/model_language.h"
#include "Regression/nominal_expansion.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using math_utils::Expression;
using std::map;
using std::set;
using std::string;
using std::vector;

bool ReadTimeDepIntervalCensoredData::HasRowsForItsModels(
    const SubjectInfo& subject, const int num_models, const bool models_follow_event_types,
    const bool models_follow_event_causes, const std::function<bool(int)>& has_rows) {
  if (models_follow_event_types) {
    for (int m = 0; m < num_models; ++m) {
      if (!has_rows(m)) return false;
    }
    return true;
  }
  if (models_follow_event_causes) {
    // Rows without a cause are skipped when models follow causes, so a kept row
    // always gave its subject one.
    const int cause = subject.times_.empty() ? -1 : subject.times_[0].event_cause_;
    return cause >= 0 && cause < num_models && has_rows(cause);
  }
  return has_rows(0);
}

bool ReadTimeDepIntervalCensoredData::RemoveSubjectsWithoutUsableData(
    const int num_event_types, const int num_models, const bool models_follow_event_types,
    const bool models_follow_event_causes, const set<int>& right_censored_events,
    StatusTable* status_table, CovariateTable* covariate_table, vector<SubjectInfo>* subjects,
    map<int, string>* subject_ids, int* num_removed) {
  if (status_table == nullptr || covariate_table == nullptr || subjects == nullptr ||
      subject_ids == nullptr || status_table->size() != subjects->size() ||
      covariate_table->size() != subjects->size()) {
    return false;
  }
  size_t kept = 0;
  int removed = 0;
  map<int, string> kept_ids;
  for (size_t s = 0; s < subjects->size(); ++s) {
    bool usable = true;
    for (int k = 0; k < num_event_types && usable; ++k) {
      if (right_censored_events.count(k) > 0) {
        usable = static_cast<size_t>(k) < (*subjects)[s].times_.size() &&
                 (*subjects)[s].times_[k].censoring_type_ != CensoringType::CENSORING_NONE;
      } else {
        usable =
            static_cast<size_t>(k) < (*status_table)[s].size() && !(*status_table)[s][k].empty();
      }
    }
    const auto& tables = (*covariate_table)[s];
    usable = usable && HasRowsForItsModels((*subjects)[s], num_models, models_follow_event_types,
                                           models_follow_event_causes, [&tables](const int m) {
                                             return static_cast<size_t>(m) < tables.size() &&
                                                    !tables[m].empty();
                                           });
    if (!usable) {
      ++removed;
      continue;
    }
    if (kept != s) {
      (*subjects)[kept] = std::move((*subjects)[s]);
      (*status_table)[kept] = std::move((*status_table)[s]);
      (*covariate_table)[kept] = std::move((*covariate_table)[s]);
    }
    auto id = subject_ids->find(static_cast<int>(s));
    kept_ids[static_cast<int>(kept)] = id == subject_ids->end() ? "" : id->second;
    ++kept;
  }
  subjects->resize(kept);
  status_table->resize(kept);
  covariate_table->resize(kept);
  subject_ids->swap(kept_ids);
  if (num_removed != nullptr) *num_removed = removed;
  return true;
}

bool ReadTimeDepIntervalCensoredData::GetModelColumns(
    const vector<vector<VariableParams>>& covariate_params, const vector<Expression>& model_rhs,
    vector<VariableParams>* covariates, vector<string>* covariate_names,
    vector<set<int>>* model_columns, vector<vector<string>>* model_column_names,
    string* error_msg) {
  if (covariates == nullptr || covariate_names == nullptr || model_columns == nullptr ||
      model_column_names == nullptr || model_rhs.size() != covariate_params.size()) {
    return false;
  }
  covariates->clear();
  covariate_names->clear();
  set<string> listed;
  for (const vector<VariableParams>& model : covariate_params) {
    for (const VariableParams& column : model) {
      if (listed.insert(column.col_.name_).second) {
        covariates->push_back(column);
        covariate_names->push_back(column.col_.name_);
      }
    }
  }

  const size_t num_models = covariate_params.size();
  model_columns->assign(num_models, set<int>());
  model_column_names->assign(num_models, vector<string>());
  for (size_t m = 0; m < num_models; ++m) {
    set<string> variables;
    if (!regression::ExtractVariablesFromExpression(model_rhs[m], set<string>(), &variables,
                                                    error_msg)) {
      return false;
    }
    for (const string& variable : variables) {
      for (size_t j = 0; j < covariate_names->size(); ++j) {
        if ((*covariate_names)[j] == variable) {
          (*model_columns)[m].insert(static_cast<int>(j));
          break;
        }
      }
    }
    if ((*model_columns)[m].size() != variables.size()) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: Unable to find all variables in model " +
                      string_utils::Itoa(static_cast<int>(m) + 1) +
                      " in the header of the input data file. Variables in the model: {'" +
                      string_utils::Join(variables, "', '") +
                      "'}; Variables in the input data file: {'" +
                      string_utils::Join(*covariate_names, "', '") + "'}.\n";
        // A title of the file is missing here only when another role took it, which the list
        // above does not show.
        set<string> missing;
        for (const string& variable : variables) {
          if (std::find(covariate_names->begin(), covariate_names->end(), variable) ==
              covariate_names->end()) {
            missing.insert(variable);
          }
        }
        *error_msg += "Not among the covariate columns: '" + string_utils::Join(missing, "', '") +
                      "'. A column given to --id_col, --family_col, --event_type or "
                      "--event_cause, or one that holds the interval ends, times or statuses, "
                      "cannot also be a covariate.\n";
      }
      return false;
    }
    for (const int position : (*model_columns)[m]) {
      (*model_column_names)[m].push_back((*covariate_names)[position]);
    }
  }
  return true;
}

bool ReadTimeDepIntervalCensoredData::ReadFile(
    const bool find_time_indep_terms, const set<string>& right_censored_events,
    const string& event_type_col, const string& event_cause_col, const vector<string>& event_order,
    const vector<string>& event_causes, const vector<ModelAndDataParams>& params,
    TimeDepIntervalCensoredData* data, int* num_subjects_skipped) {
  return ReadFile(find_time_indep_terms, right_censored_events, event_type_col, event_cause_col,
                  event_order, event_causes, params, TimeDepForm::kColumnPerTime, data,
                  num_subjects_skipped);
}

bool ReadTimeDepIntervalCensoredData::ReadFile(
    const bool find_time_indep_terms, const set<string>& right_censored_events,
    const string& event_type_col, const string& event_cause_col, const vector<string>& event_order,
    const vector<string>& event_causes, const vector<ModelAndDataParams>& params,
    const TimeDepForm form, TimeDepIntervalCensoredData* data, int* num_subjects_skipped) {
  if (params.empty() || data == nullptr) return false;
  TimeDepIntervalCensoredInParams in;
  if (!SanityCheckEventTypeAndCauseConsistency(static_cast<int>(params.size()), event_type_col,
                                               event_cause_col, event_order, event_causes,
                                               right_censored_events, &in.right_censored_events_)) {
    return false;
  }

  const ModelAndDataParams& first = params[0];
  in.id_lookup_mode_ = 1;
  in.find_time_indep_terms_ = find_time_indep_terms;
  in.time_dep_form_ = form;
  in.file_info_ = first.infile_;
  in.standardize_vars_ = first.standardize_vars_;

  set<string> role_names;
  // The title that the settings found for the id (its blanks are lost on the command line).
  in.id_var_.col_.name_ = first.id_col_.index_ >= 0 ? first.id_col_.name_ : first.id_str_;
  in.id_var_.col_.index_ = -1;
  role_names.insert(in.id_var_.col_.name_);

  const DepVarDescription& lhs = first.model_lhs_;
  if (lhs.time_vars_names_.size() != 1 || lhs.dep_vars_names_.size() != 1) {
    std::cout << "ERROR: The model specification's LHS should have format: \n\t"
              << "(Time, Status)\nWhere 'Time' and 'Status' refer to the names "
              << "of the columns that hold the Monitoring Time and Status." << std::endl;
    return false;
  }
  const string& time_name = lhs.time_vars_names_[0];
  in.time_var_.col_.name_ = time_name;
  in.status_var_.col_.name_ = lhs.dep_vars_names_[0];
  role_names.insert(time_name);
  role_names.insert(lhs.dep_vars_names_[0]);
  if (!first.family_str_.empty()) {
    in.family_var_.col_.name_ = first.family_str_;
    role_names.insert(first.family_str_);
  }

  if (!SetUpEventTypesAndCauses(right_censored_events, event_type_col, event_cause_col, event_order,
                                event_causes, &in.event_type_var_, &in.event_cause_var_,
                                &in.right_censored_events_, &in.event_type_to_index_,
                                &in.event_cause_to_index_, &role_names, data)) {
    return false;
  }

  data->na_rows_skipped_.resize(params.size());

  for (const ModelAndDataParams& model : params) {
    in.model_rhs_.push_back(model.model_rhs_);
    in.covariate_params_.emplace_back();
    vector<VariableParams>& covariates = in.covariate_params_.back();
    for (const VariableParams& column : model.var_params_) {
      const string& name = column.col_.name_;
      if (!event_type_col.empty() && name == event_type_col) {
        in.event_type_var_ = column;
      } else if (!event_cause_col.empty() && name == event_cause_col) {
        in.event_cause_var_ = column;
      } else if (role_names.count(name) == 0 &&
                 model.input_cols_used_.count(column.col_.index_) > 0) {
        covariates.push_back(column);
      } else if (name == time_name) {
        in.time_var_ = column;
      } else if (!first.family_str_.empty() && name == first.family_str_) {
        in.family_var_ = column;
      }
    }
  }

  return ReadFile(in, data, num_subjects_skipped);
}

namespace {

// Refuses a nominal covariate column whose interpolation or extrapolation settings need
// numbers.
bool CheckNominalColumnSettings(const vector<vector<VariableParams>>& covariate_params,
                                const map<string, set<string>>& nominal, string* error) {
  for (const vector<VariableParams>& model : covariate_params) {
    for (const VariableParams& column : model) {
      if (nominal.count(column.col_.name_) == 0) continue;
      const string& name = column.col_.name_;
      const TimeDependentParams& time_params = column.time_params_;
      const OutsideIntervalParams& outside = time_params.outside_params_;
      if (static_cast<int>(time_params.interp_type_) ==
          static_cast<int>(InterpolationType::IT_LINEAR_INTERP)) {
        *error +=
            "ERROR: Unable to apply interpolation type 'IT_LINEAR_INTERP' for NOMINAL "
            "variable '" +
            name + "'.\n";
        return false;
      }
      const std::pair<const char*, const math_utils::DataHolder*> sides[] = {
          {"left", outside.outside_left_type_ == ExtrapolationType::ET_CONSTANT
                       ? &outside.default_left_val_
                       : nullptr},
          {"right", outside.outside_right_type_ == ExtrapolationType::ET_CONSTANT
                        ? &outside.default_right_val_
                        : nullptr}};
      for (const auto& side : sides) {
        if (side.second == nullptr ||
            side.second->type_ == math_utils::DataHolderType::DATA_HOLDER_STRING) {
          continue;
        }
        *error += "ERROR: Unable to apply 'ET_CONSTANT' with default numeric value " +
                  string_utils::Itoa(side.second->value_) + " as the outside " + side.first +
                  " extrapolation type, for variable '" + name + "'.\n";
        return false;
      }
    }
  }
  return true;
}

// Builds every model's legend and linear terms and, when the normalization asks for it, its
// standardization figures from the subjects' first rows.
bool BuildLegendsAndFigures(const TimeDepIntervalCensoredInParams& in,
                            const vector<string>& covariate_names,
                            const vector<vector<string>>& model_column_names,
                            const CovariateTable& covariate_table,
                            TimeDepIntervalCensoredData* data,
                            vector<vector<Expression>>* linear_terms) {
  const int num_models = static_cast<int>(in.covariate_params_.size());
  string& error = data->error_msg_;
  const map<string, set<string>>& nominal = data->nominal_variables_and_values_;
  const set<string> covariate_name_set(covariate_names.begin(), covariate_names.end());
  linear_terms->assign(num_models, vector<Expression>());
  for (int m = 0; m < num_models; ++m) {
    if (!AddModelLegend(m, covariate_name_set, in.model_rhs_[m], data->subject_info_.size(), data,
                        &(*linear_terms)[m])) {
      return false;
    }
    if (!IsStandardizing(in.standardize_vars_)) continue;
    vector<StandardizationFigure>& figures = data->linear_terms_mean_and_std_dev_.back();
    if (!ReadTimeDepIntervalCensoredData::GetStatisticsForLinearTerms(
            DividesByNMinusOne(in.standardize_vars_), m, in.id_var_.col_.index_,
            in.file_info_.na_strings_, nominal, in.covariate_params_[m], (*linear_terms)[m],
            model_column_names[m], covariate_table, &figures, &error)) {
      error +=
          "ERROR getting statistics for linear terms in model " + string_utils::Itoa(m + 1) + ".\n";
      return false;
    }
    if (!ReadTimeDepIntervalCensoredData::CheckStandardizationFigures(
            in.standardize_vars_, m, figures, data->legend_.back(), &error)) {
      return false;
    }
  }

  return true;
}

// Checks the file settings, reads the header and finds every column on it; columns that hold
// texts are marked nominal.
bool ResolveColumns(TimeDepIntervalCensoredInParams* in, TimeDepIntervalCensoredData* data) {
  string& error = data->error_msg_;
  const string& file_name = in->file_info_.name_;
  if (file_name.empty()) {
    error += "ERROR: Empty Filename.\n";
    return false;
  }
  if (!in->right_censored_events_.empty() && in->id_var_.col_.index_ < 0 &&
      in->id_var_.col_.name_.empty()) {
    error +=
        "ERROR: Input files with Right-censored event types must have a Subject ID column "
        "(this is necessary to link a Subject's special Time/Status row to the rest of that "
        "Subject's rows holding the covariate values at each Observation time).\n";
    return false;
  }
  string header;
  if (!ReadHeaderLine(file_name, in->file_info_.comment_char_, "'\n", "'.\n", &header, &error))
    return false;
  if (!ReadTimeDepIntervalCensoredData::FillColumnIndices(header, in, &error)) {
    error += "ERROR: Failed to find column indices for all of the variables in the model.\n";
    return false;
  }
  return MarkNominalColumns(
      header, in->file_info_.delimiter_,
      {&in->id_var_, &in->family_var_, &in->event_type_var_, &in->event_cause_var_},
      {&in->time_var_, &in->status_var_},
      [in](const VariableParams* column) {
        return column == &in->time_var_ ? string("the Time") : string("the Status");
      },
      &data->nominal_variables_and_values_, &error);
}

// Fills every model's linear-term values at the distinct times of its event type.
bool FillCovariateValues(const TimeDepIntervalCensoredInParams& in,
                         const bool models_follow_event_types,
                         const vector<vector<string>>& model_column_names,
                         const vector<vector<Expression>>& linear_terms,
                         const CovariateTable& covariate_table, TimeDepIntervalCensoredData* data) {
  string& error = data->error_msg_;
  for (size_t m = 0; m < in.covariate_params_.size(); ++m) {
    const int model = static_cast<int>(m);
    const int event_type = models_follow_event_types ? model : 0;
    const bool steps = in.time_dep_form_ == TimeDepForm::kStepsAndSegments;
    if (steps) data->time_dep_values_.resize(in.covariate_params_.size());
    const bool filled =
        steps
            ? ReadTimeDepIntervalCensoredData::PopulateTimeDepValues(
                  in.find_time_indep_terms_, model, in.standardize_vars_,
                  data->linear_terms_mean_and_std_dev_[m], in.covariate_params_[m],
                  model_column_names[m], data->nominal_variables_and_values_, linear_terms[m],
                  data->distinct_times_[event_type], covariate_table, &data->subject_info_,
                  &data->time_dep_values_[m], &error)
            : ReadTimeDepIntervalCensoredData::PopulateIndependentVariableValues(
                  in.find_time_indep_terms_, model, in.standardize_vars_,
                  data->linear_terms_mean_and_std_dev_[m], in.covariate_params_[m],
                  model_column_names[m], data->nominal_variables_and_values_, linear_terms[m],
                  data->distinct_times_[event_type], covariate_table, &data->subject_info_, &error);
    if (!filled) {
      error += "ERROR filling in covariate values for linear terms in model " +
               string_utils::Itoa(model + 1) + ".\n";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReadTimeDepIntervalCensoredData::ReadFile(TimeDepIntervalCensoredInParams& in,
                                               TimeDepIntervalCensoredData* data,
                                               int* num_subjects_skipped) {
  if (data == nullptr) return false;
  string& error = data->error_msg_;
  if (!ResolveColumns(&in, data)) return false;
  map<string, set<string>>& nominal = data->nominal_variables_and_values_;

  const int num_models = static_cast<int>(in.covariate_params_.size());
  vector<VariableParams> covariates;
  vector<string> covariate_names;
  vector<set<int>> model_columns;
  vector<vector<string>> model_column_names;
  if (!GetModelColumns(in.covariate_params_, in.model_rhs_, &covariates, &covariate_names,
                       &model_columns, &model_column_names, &error)) {
    return false;
  }
  StatusTable status_table;
  CovariateTable covariate_table;
  if (!ReadFile(in, covariates, model_columns, &status_table, &covariate_table, data)) {
    return false;
  }

  const int num_event_types = static_cast<int>(data->event_type_index_to_name_.size());
  const bool models_follow_event_types =
      num_models == static_cast<int>(in.event_type_to_index_.size());
  const bool models_follow_event_causes =
      num_models > 1 && num_models == static_cast<int>(in.event_cause_to_index_.size());
  int num_removed = 0;
  if (!RemoveSubjectsWithoutUsableData(num_event_types, num_models, models_follow_event_types,
                                       models_follow_event_causes, in.right_censored_events_,
                                       &status_table, &covariate_table, &data->subject_info_,
                                       &data->subject_index_to_id_, &num_removed)) {
    return false;
  }
  if (num_subjects_skipped != nullptr) *num_subjects_skipped = num_removed;
  if (!CheckNominalColumnSettings(in.covariate_params_, nominal, &error)) return false;
  if (!CheckEventTypeAndCauseConsistency(nominal, in.event_type_var_, in.event_cause_var_,
                                         map_utils::Keys(in.event_type_to_index_),
                                         map_utils::Keys(in.event_cause_to_index_))) {
    error += "ERROR: Inconsistent Event type and cause.\n";
    return false;
  }

  vector<vector<Expression>> linear_terms;
  if (!BuildLegendsAndFigures(in, covariate_names, model_column_names, covariate_table, data,
                              &linear_terms)) {
    return false;
  }

  if (!PopulateTimes(num_event_types, in.right_censored_events_, status_table, &data->subject_info_,
                     &data->distinct_times_)) {
    return false;
  }
  return FillCovariateValues(in, models_follow_event_types, model_column_names, linear_terms,
                             covariate_table, data);
}

bool ReadTimeDepIntervalCensoredData::ReadFile(const TimeDepIntervalCensoredInParams& in,
                                               const vector<VariableParams>& covariates,
                                               const vector<set<int>>& model_columns,
                                               StatusTable* status_table,
                                               CovariateTable* covariate_table,
                                               TimeDepIntervalCensoredData* data) {
  if (data == nullptr) return false;
  const FileInfo& file = in.file_info_;
  vector<double> bucketed_times;
  if (!BucketTimes(file, in.time_var_, file.na_strings_, &bucketed_times, &data->error_msg_)) {
    return false;
  }
  const RowPassSettings settings =
      MakeRowPassSettings(in, covariates, model_columns, "'" + in.time_var_.col_.name_ + "'");
  const RowPassOutputs out = RowPassOutputsOf(data);
  return ReadInputData(settings, in.id_var_, in.time_var_, in.status_var_, bucketed_times, out,
                       &data->subject_index_to_id_, status_table, covariate_table,
                       &data->error_msg_);
}

}  // namespace file_reader_utils
