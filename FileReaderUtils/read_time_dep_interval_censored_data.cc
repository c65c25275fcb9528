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

#include "FileReaderUtils/distinct_time_table.h"
#include "FileReaderUtils/interval_censored_row_pass.h"
#include "FileReaderUtils/read_file_utils.h"
#include "FileReaderUtils/subject_ids.h"
#include "FileReaderUtils/time_dep_row_store.h"
#include "GenericUtils/heap_hints.h"
#include "GenericUtils/map_utils.h"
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
    const TimeDepForm form, TimeDepIntervalCensoredData* data, int* num_subjects_skipped,
    const bool term_values_by_model, const bool engine_arrays) {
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
  in.term_values_by_model_ = term_values_by_model;
  in.engine_arrays_ = engine_arrays;
  in.file_info_ = first.infile_;
  in.standardize_vars_ = first.standardize_vars_;

  set<string> role_names;
  // The title that the settings found for the id, which may differ from the name by its blanks.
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
        *error += "ERROR: Unable to apply linear interpolation (lin_interp) to the column '" +
                  name +
                  "': linear interpolation needs numbers, and the column holds text. Value it "
                  "with 'left', 'right' or 'nearest' instead.\n";
        return false;
      }
      const std::pair<const char*, const math_utils::DataHolder*> sides[] = {
          {"before the subject's first row (outside_left)",
           outside.outside_left_type_ == ExtrapolationType::ET_CONSTANT ? &outside.default_left_val_
                                                                        : nullptr},
          {"after the subject's last row (outside_right)",
           outside.outside_right_type_ == ExtrapolationType::ET_CONSTANT
               ? &outside.default_right_val_
               : nullptr}};
      for (const auto& side : sides) {
        if (side.second == nullptr ||
            side.second->type_ == math_utils::DataHolderType::DATA_HOLDER_STRING) {
          continue;
        }
        const string value = string_utils::Itoa(side.second->value_);
        *error += "ERROR: Unable to use the number " + value + " as the value " + side.first +
                  " of the column '" + name +
                  "', which holds text: write it as a text in single quotes, const('" + value +
                  "').\n";
        return false;
      }
    }
  }
  return true;
}

// Builds every model's legend and linear terms and, when the normalization asks for it, its
// standardization figures from the subjects' first rows. 'kept' holds the store's index of each
// subject of the data set.
bool BuildLegendsAndFigures(const TimeDepIntervalCensoredInParams& in,
                            const vector<string>& covariate_names,
                            const vector<vector<string>>& model_column_names,
                            const TimeDepRowStore& store, const vector<int>& kept,
                            TimeDepIntervalCensoredData* data,
                            vector<vector<Expression>>* linear_terms) {
  const int num_models = static_cast<int>(in.covariate_params_.size());
  string& error = data->error_msg_;
  const map<string, set<string>>& nominal = data->nominal_variables_and_values_;
  const set<string> covariate_name_set(covariate_names.begin(), covariate_names.end());
  linear_terms->assign(num_models, vector<Expression>());
  vector<DataHolder> first_row;
  for (int m = 0; m < num_models; ++m) {
    if (!AddModelLegend(m, covariate_name_set, in.model_rhs_[m], kept.size(), data,
                        &(*linear_terms)[m])) {
      return false;
    }
    if (!IsStandardizing(in.standardize_vars_)) continue;
    vector<StandardizationFigure>& figures = data->linear_terms_mean_and_std_dev_.back();
    const auto first_row_of = [&](const size_t s) -> const vector<DataHolder>* {
      return store.FirstCellRowOf(m, kept[s], &first_row) ? &first_row : nullptr;
    };
    if (!ReadTimeDepIntervalCensoredData::GetStatisticsOfFirstRows(
            DividesByNMinusOne(in.standardize_vars_), m, in.file_info_.na_strings_, nominal,
            in.covariate_params_[m], (*linear_terms)[m], model_column_names[m], kept.size(),
            first_row_of, &figures, &error)) {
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

// Whether the read holds its subjects in the engines' arrays: asked for, the time-dependent values
// as steps and segments, and a file without the columns whose values those arrays cannot hold (a
// family, an event cause, a right-censored event type's special rows), whose models are one or
// follow its event types, so that every subject kept has cells of every model.
bool HoldsEngineArrays(const TimeDepIntervalCensoredInParams& in) {
  const size_t num_models = in.covariate_params_.size();
  return in.engine_arrays_ && in.term_values_by_model_ &&
         in.time_dep_form_ == TimeDepForm::kStepsAndSegments && in.family_var_.col_.name_.empty() &&
         in.event_cause_var_.col_.name_.empty() && in.right_censored_events_.empty() &&
         (num_models == 1 || num_models == in.event_type_to_index_.size());
}

// The subjects the engines can use, by their index in the store: each needs a status row (for a
// right-censored event type, its special row) of every event type and cells for its models. The
// others are left out of 'subjects', which keeps the usable ones in order (in the engines' arrays
// the subjects have no records, and 'subjects' stays empty).
vector<int> KeepUsableSubjects(const TimeDepIntervalCensoredInParams& in, const int num_event_types,
                               const TimeDepRowStore& store, vector<SubjectInfo>* subjects) {
  const int num_models = static_cast<int>(in.covariate_params_.size());
  const bool models_follow_event_types =
      num_models == static_cast<int>(in.event_type_to_index_.size());
  const bool models_follow_event_causes =
      num_models > 1 && num_models == static_cast<int>(in.event_cause_to_index_.size());
  const int stored_types = std::max<int>(1, static_cast<int>(in.event_type_to_index_.size()));
  const bool records = !HoldsEngineArrays(in);
  const size_t n = records ? subjects->size() : static_cast<size_t>(store.num_subjects());
  const SubjectInfo no_record;
  vector<int> kept;
  for (size_t s = 0; s < n; ++s) {
    const int subject = static_cast<int>(s);
    const SubjectInfo& info = records ? (*subjects)[s] : no_record;
    bool usable = true;
    for (int k = 0; k < num_event_types && usable; ++k) {
      if (in.right_censored_events_.count(k) > 0) {
        usable = static_cast<size_t>(k) < info.times_.size() &&
                 info.times_[k].censoring_type_ != CensoringType::CENSORING_NONE;
      } else {
        usable = k < stored_types && store.HasStatus(subject, k);
      }
    }
    usable = usable && ReadTimeDepIntervalCensoredData::HasRowsForItsModels(
                           info, num_models, models_follow_event_types, models_follow_event_causes,
                           [&store, num_models, subject](const int m) {
                             return m >= 0 && m < num_models && store.HasCells(m, subject);
                           });
    if (!usable) continue;
    if (records && kept.size() != s) (*subjects)[kept.size()] = std::move((*subjects)[s]);
    kept.push_back(subject);
  }
  if (records) subjects->resize(kept.size());
  return kept;
}

// Every subject's interval per event type and the distinct times of each event type, from the
// statuses in the store: into the subjects' records, or with 'arrays' into the engines' arrays.
void FillIntervals(const set<int>& right_censored_events, const int num_event_types,
                   const TimeDepRowStore& store, const vector<int>& kept, const bool arrays,
                   TimeDepIntervalCensoredData* data) {
  const int stored_types = store.num_event_types();
  vector<DistinctTimeTable> times(num_event_types);
  vector<std::pair<double, bool>> statuses;
  vector<double> ends;
  if (arrays) {
    data->interval_ends_.assign(num_event_types, EventIntervalEnds());
    for (EventIntervalEnds& type : data->interval_ends_) {
      type.lower_.resize(kept.size());
      type.upper_.resize(kept.size());
    }
  }
  EventTimeAndCause outcome;
  for (size_t s = 0; s < kept.size(); ++s) {
    SubjectInfo* subject = arrays ? nullptr : &data->subject_info_[s];
    if (subject != nullptr && subject->times_.size() < static_cast<size_t>(num_event_types)) {
      subject->times_.resize(num_event_types);
    }
    for (int k = 0; k < num_event_types; ++k) {
      statuses.clear();
      if (k < stored_types) store.StatusesOf(kept[s], k, &statuses);
      ends.clear();
      EventTimeAndCause& filed = subject != nullptr ? subject->times_[k] : outcome;
      ReadTimeDepIntervalCensoredData::SetOutcome(right_censored_events.count(k) > 0, statuses,
                                                  &filed, &ends);
      for (const double t : ends) times[k].Add(t);
      if (subject != nullptr) continue;
      data->interval_ends_[k].lower_[s] = filed.lower_time_;
      data->interval_ends_[k].upper_[s] = filed.upper_time_;
    }
  }
  data->distinct_times_.resize(num_event_types);
  for (int k = 0; k < num_event_types; ++k) {
    set<double> taken = times[k].TakeSet();
    data->distinct_times_[k].insert(taken.begin(), taken.end());
  }
}

// Fills every model's linear-term values at the distinct times of its event type.
bool FillCovariateValues(const TimeDepIntervalCensoredInParams& in,
                         const bool models_follow_event_types,
                         const vector<vector<string>>& model_column_names,
                         const vector<vector<Expression>>& linear_terms,
                         const TimeDepRowStore& store, const vector<int>& kept, const bool by_model,
                         TimeDepIntervalCensoredData* data) {
  string& error = data->error_msg_;
  vector<double> times;
  vector<DataHolder> cells;
  const size_t num_models = in.covariate_params_.size();
  data->term_values_by_model_.assign(by_model ? num_models : 0, Eigen::MatrixXd());
  data->time_indep_by_model_.assign(by_model ? num_models : 0, vector<uint8_t>());
  // In the engines' arrays each model's time-dependent values stand beside the tables.
  const bool arrays = !data->interval_ends_.empty();
  data->time_dep_values_by_model_.assign(arrays ? num_models : 0, vector<TimeDepValues>());
  for (vector<TimeDepValues>& values : data->time_dep_values_by_model_) values.resize(kept.size());
  for (size_t m = 0; m < num_models; ++m) {
    const int model = static_cast<int>(m);
    const int event_type = models_follow_event_types ? model : 0;
    const auto rows_of = [&](const size_t s, SubjectRows* rows) {
      if (!store.HasCells(model, kept[s])) return false;
      store.CellRowsOf(model, kept[s], &times, &cells);
      rows->times = times.data();
      rows->cells = cells.data();
      rows->size = static_cast<int64_t>(times.size());
      rows->width = static_cast<int>(model_column_names[m].size());
      rows->row_widths = nullptr;
      return true;
    };
    if (!ReadTimeDepIntervalCensoredData::PopulateModelValues(
            in.find_time_indep_terms_, model, in.standardize_vars_,
            data->linear_terms_mean_and_std_dev_[m], in.covariate_params_[m], model_column_names[m],
            data->nominal_variables_and_values_, linear_terms[m], data->distinct_times_[event_type],
            rows_of, in.time_dep_form_, &data->subject_info_, &error,
            by_model ? &data->term_values_by_model_[m] : nullptr,
            by_model ? &data->time_indep_by_model_[m] : nullptr,
            arrays ? &data->time_dep_values_by_model_[m] : nullptr)) {
      error += "ERROR filling in covariate values for linear terms in model " +
               string_utils::Itoa(model + 1) + ".\n";
      return false;
    }
    // A model whose subjects all lack time-dependent values holds none.
    if (arrays && std::none_of(data->time_dep_values_by_model_[m].begin(),
                               data->time_dep_values_by_model_[m].end(),
                               [](const TimeDepValues& held) { return held.NumRows() > 0; })) {
      vector<TimeDepValues>().swap(data->time_dep_values_by_model_[m]);
    }
  }
  return true;
}

// After the row pass, with the subjects kept ('kept': their indices in the store): checks the
// nominal columns and the event options against the data, then builds the legends, figures,
// intervals, distinct times and covariate values.
bool BuildFromRows(const TimeDepIntervalCensoredInParams& in, const vector<string>& covariate_names,
                   const vector<vector<string>>& model_column_names, const int num_event_types,
                   const vector<int>& kept, TimeDepRowStore* store,
                   TimeDepIntervalCensoredData* data) {
  string& error = data->error_msg_;
  const map<string, set<string>>& nominal = data->nominal_variables_and_values_;
  if (!CheckNominalColumnSettings(in.covariate_params_, nominal, &error)) return false;
  if (!ReadTimeDepIntervalCensoredData::CheckEventTypeAndCauseConsistency(
          nominal, in.event_type_var_, in.event_cause_var_,
          map_utils::Keys(in.event_type_to_index_), map_utils::Keys(in.event_cause_to_index_))) {
    error += "ERROR: Inconsistent Event type and cause.\n";
    return false;
  }

  vector<vector<Expression>> linear_terms;
  if (!BuildLegendsAndFigures(in, covariate_names, model_column_names, *store, kept, data,
                              &linear_terms)) {
    return false;
  }

  FillIntervals(in.right_censored_events_, num_event_types, *store, kept, HoldsEngineArrays(in),
                data);
  store->ReleaseStatuses();
  // The values by model need rows of every subject kept for every model.
  const size_t num_models = in.covariate_params_.size();
  bool by_model = in.term_values_by_model_ && in.time_dep_form_ == TimeDepForm::kStepsAndSegments &&
                  !kept.empty();
  for (size_t m = 0; m < num_models && by_model; ++m) {
    for (size_t s = 0; s < kept.size() && by_model; ++s) {
      by_model = store->HasCells(static_cast<int>(m), kept[s]);
    }
  }
  // Otherwise each subject's per-model lists get their final room now, kind after kind, so that
  // blocks of like lifetime lie together in memory: the engines take the values out and may give
  // back what holds nothing.
  if (!by_model) {
    for (SubjectInfo& subject : data->subject_info_) {
      subject.linear_terms_values_.reserve(num_models);
      subject.is_time_indep_.reserve(num_models);
    }
  }
  const bool models_follow_event_types =
      in.covariate_params_.size() == in.event_type_to_index_.size();
  return FillCovariateValues(in, models_follow_event_types, model_column_names, linear_terms,
                             *store, kept, by_model, data);
}

}  // namespace

bool ReadTimeDepIntervalCensoredData::ReadFile(TimeDepIntervalCensoredInParams& in,
                                               TimeDepIntervalCensoredData* data,
                                               int* num_subjects_skipped) {
  if (data == nullptr) return false;
  const HeapGrowthScope heap_growth;
  string& error = data->error_msg_;
  if (!ResolveColumns(&in, data)) return false;

  vector<VariableParams> covariates;
  vector<string> covariate_names;
  vector<set<int>> model_columns;
  vector<vector<string>> model_column_names;
  if (!GetModelColumns(in.covariate_params_, in.model_rhs_, &covariates, &covariate_names,
                       &model_columns, &model_column_names, &error)) {
    return false;
  }
  const FileInfo& file = in.file_info_;
  vector<double> bucketed_times;
  if (!BucketTimes(file, in.time_var_, file.na_strings_, &bucketed_times, &error)) return false;
  RowPassSettings settings =
      MakeRowPassSettings(in, covariates, model_columns, "'" + in.time_var_.col_.name_ + "'");
  // The row store keeps only the values of numbers (their times, statuses and covariates): a copy
  // of the text of each such cell took a twentieth of the reading.
  settings.cell_reading.DropNumberTexts();
  // Unless kept, the ids are taken out of the id column's values after every row: a tree node
  // made and freed per subject.
  const bool keep_id_values = in.time_dep_form_ == TimeDepForm::kColumnPerTime;
  if (!keep_id_values) settings.id_reading.DropNominalValues();
  vector<int> widths;
  for (const set<int>& columns : model_columns) widths.push_back(static_cast<int>(columns.size()));
  const RowPassShape shape(settings);
  TimeDepRowStore store(widths, shape.num_event_types, !bucketed_times.empty());
  // Every data row may be kept, and may be a subject of its own: the room is made for that many
  // (address space; only what is filled is touched).
  const size_t lines = CountLinesInFile(file.name_);
  const size_t max_rows = lines > 1 ? lines - 1 : 0;
  // In the engines' arrays a subject has its interval ends instead of a record.
  const bool arrays = HoldsEngineArrays(in);
  const size_t subject_bytes =
      arrays ? 2 * sizeof(double) * std::max(1, shape.num_event_types) : sizeof(SubjectInfo);
  heap_hints::GrowForSubjects(max_rows, shape.num_event_types, shape.num_models,
                              subject_bytes + store.BytesPerRow());
  store.Reserve(max_rows);
  if (!arrays) data->subject_info_.reserve(max_rows);
  SubjectIds ids;
  RowPassOutputs out = RowPassOutputsOf(data);
  if (arrays) out.interval_ends = &data->interval_ends_;
  // The subjects of the rows that lost only covariate cells: such a row of a subject left out is
  // valued from no other row.
  vector<int32_t> subjects_missing_covariate;
  out.subjects_missing_covariate = &subjects_missing_covariate;
  if (!ReadInputData(settings, in.id_var_, in.time_var_, in.status_var_, bucketed_times, out,
                     keep_id_values, &ids, &store, &error)) {
    return false;
  }
  // The texts stay in their compact list until the kept subjects' ids are made from them.
  ids.ReleaseTable();

  const int num_event_types = static_cast<int>(data->event_type_index_to_name_.size());
  const vector<int> kept = KeepUsableSubjects(in, num_event_types, store, &data->subject_info_);
  if (num_subjects_skipped != nullptr) {
    *num_subjects_skipped = store.num_subjects() - static_cast<int>(kept.size());
  }
  data->num_rows_covariate_valued_ = 0;
  for (const int32_t subject : subjects_missing_covariate) {
    if (std::binary_search(kept.begin(), kept.end(), subject)) ++data->num_rows_covariate_valued_;
  }
  const bool built =
      BuildFromRows(in, covariate_names, model_column_names, num_event_types, kept, &store, data);
  // The ids of the subjects kept, by their new numbers, once the rows are given back: a tree of
  // a million ids takes more room than their list. Steps and segments keep the list itself.
  store.Release();
  map<int, string>& subject_ids = data->subject_index_to_id_;
  subject_ids.clear();
  data->subject_ids_.clear();
  if (in.time_dep_form_ == TimeDepForm::kStepsAndSegments) {
    data->subject_ids_.reserve(kept.size());
    for (const int s : kept) data->subject_ids_.emplace_back(ids.Text(s));
  } else {
    for (size_t s = 0; s < kept.size(); ++s) {
      subject_ids.emplace_hint(subject_ids.end(), static_cast<int>(s), ids.Text(kept[s]));
    }
  }
  return built;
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
