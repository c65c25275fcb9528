#include "Programs/run_setup.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "FileReaderUtils/read_time_indep_interval_censored_data.h"
#include "FileReaderUtils/title_lookup.h"
#include "Programs/known_options.h"
#include "Programs/program_options.h"
#include "Regression/model_and_data_params_completion.h"
#include "Regression/regression_command_line.h"
#include "StringUtils/string_utils.h"

namespace {

// Options of the shared command-line parser that these models and readers have no place for: a
// fit would leave them out and look like one that used them, so a run that asks for them ends
// here instead.
bool RefuseOptionsTheModelsIgnore(
    const std::vector<file_reader_utils::ModelAndDataParams>& params) {
  std::string option;
  std::string reason;
  std::string advice = "a column that should matter can enter the model as a covariate";
  if (!params[0].var_norm_params_str_.empty()) {
    option = "'--standardization'";
    reason = "sets the standardization of single covariates, which the readers do not apply";
    advice = "--std, --std_all and --nostd set the standardization of all covariates";
  } else if (!params[0].weight_str_.empty()) {
    option = "'--weight_col'";
    reason = "names a column of subject weights, which these models do not take";
  } else if (!params[0].family_str_.empty()) {
    option = "'--family_col'";
    reason =
        "names a family column, but these models share a random effect only between the event "
        "types of one subject, not within a family";
  }
  for (size_t k = 0; option.empty() && k < params.size(); ++k) {
    const std::string model = params.size() > 1 ? " (model " + std::to_string(k + 1) + ")" : "";
    if (!params[k].strata_str_.empty()) {
      option = "'--strata'" + model;
      reason = "names strata columns, which these models do not take";
    } else if (!params[k].subgroup_str_.empty()) {
      option = "'--subgroup'" + model;
      reason = "names subgroup columns, which these models do not take";
    }
  }
  if (option.empty()) return true;
  std::cout << "ERROR Reading Command: Option " << option << " " << reason
            << ": the fit would ignore it. Remove the option (" << advice << ").\nAborting."
            << std::endl;
  return false;
}

// The readers split only the time columns into buckets, and only by a bucket rule that comes
// first: a bucket rule anywhere else would leave its column as it is while the fit looked like one
// of bucketed values, so a run that asks for one ends here instead.
bool RefuseBucketRulesTheReadersIgnore(
    const std::vector<file_reader_utils::ModelAndDataParams>& params) {
  for (const file_reader_utils::ModelAndDataParams& record : params) {
    const std::vector<std::string>& time_names = record.model_lhs_.time_vars_names_;
    for (const file_reader_utils::VariableParams& column : record.var_params_) {
      const std::vector<file_reader_utils::VariableCollapseParams>& rules = column.collapse_params_;
      for (size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].num_buckets_ <= 0) continue;
        const bool is_time =
            std::find(time_names.begin(), time_names.end(), column.col_.name_) != time_names.end();
        if (i == 0 && is_time) continue;
        std::cout << "ERROR Reading Command: Option '--collapse' gives column '"
                  << column.col_.name_ << "' a bucket rule";
        if (is_time) {
          std::cout << " after another rule, but a bucket rule is read only as the first rule "
                       "of its column";
        } else {
          std::cout << ", but only the time columns (" << string_utils::Join(time_names, ", ")
                    << ") are split into buckets";
        }
        std::cout << ": the fit would read the column without it. Write the bucketed values "
                     "into the data file, or use a rounding or mapping rule.\nAborting."
                  << std::endl;
        return false;
      }
    }
  }
  return true;
}

// Turns the names of the event-type and event-cause columns into the header titles they name
// (TitleLookup), as the names in every other option are. A name of no title is left for the
// reader to refuse. False, after the message, for a name that could name several titles.
bool NameEventColumns(const std::vector<std::string>& header, RunOptions* options) {
  const file_reader_utils::TitleLookup titles(header);
  const std::pair<const char*, std::string*> columns[] = {
      {"--event_type", &options->event_type_col}, {"--event_cause", &options->event_cause_col}};
  for (const auto& [option, name] : columns) {
    if (name->empty()) continue;
    int column = -1;
    std::vector<std::string> candidates;
    const file_reader_utils::TitleMatch match = titles.Find(*name, &column, &candidates);
    if (match == file_reader_utils::TitleMatch::kAmbiguous) {
      std::cout << "ERROR in Parsing Model:\n"
                << file_reader_utils::AmbiguousTitleMessage("Column '" + *name + "' of " + option,
                                                            candidates, "a name without its blanks")
                << std::flush;
      return false;
    }
    if (match == file_reader_utils::TitleMatch::kFound) *name = header[column];
  }
  return true;
}

}  // namespace

bool ParseRunOptions(int argc, char** argv, RunOptions* options) {
  // The three parsers each skip the others' words, so typos and repeats are found here.
  std::string option_error;
  if (!CheckCommandLineOptions(argc, argv, &option_error)) {
    std::cout << option_error << std::flush;
    PrintUsage();
    return false;
  }
  std::vector<file_reader_utils::ModelAndDataParams>& params = options->params;
  params.assign(1, file_reader_utils::ModelAndDataParams());
  params[0].model_type_ = file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED;
  if (!regression::ParseRegressionCommandLineArgs(argc, argv, true, &params, nullptr)) return false;
  if (!file_reader_utils::ReadTimeDepIntervalCensoredData::
          ParseIntervalCensoredCommandLineArguments(argc, argv, &options->event_type_col,
                                                    &options->event_cause_col,
                                                    &options->event_order, &options->event_causes,
                                                    &options->right_censored_events, &params)) {
    return false;
  }
  if (!ParseMultivariateNpmleArgs(argc, argv, &options->r_values, &options->convergence_threshold,
                                  &options->spacing, &options->no_use_pos_def_variance,
                                  &options->force_one_right_censored, &options->no_variance)) {
    PrintUsage();
    return false;
  }
  if (!SanityCheckArgs(options->r_values)) return false;
  if (!RefuseOptionsTheModelsIgnore(params)) return false;
  if (params[0].max_itr_ < 0) {
    std::cout << "ERROR Reading Command: max_itr parameter must not be negative (found "
              << params[0].max_itr_ << ").\nAborting." << std::endl;
    return false;
  }
  return true;
}

bool CompleteRunSettings(RunOptions* options, std::string* stage) {
  *stage = "reading the header of the data file '" + options->params[0].infile_.name_ + "'";
  for (file_reader_utils::ModelAndDataParams& record : options->params) {
    if (!regression::ParseModelAndDataParams(&record)) {
      std::cout << "ERROR in Parsing Model:" << std::endl << record.error_msg_ << std::endl;
      return false;
    }
  }
  return NameEventColumns(options->params[0].header_, options) &&
         RefuseBucketRulesTheReadersIgnore(options->params);
}

bool ReadRunDataSet(const RunOptions& options, file_reader_utils::TimeDepIntervalCensoredData* data,
                    int* num_subjects_skipped) {
  const bool read_ok =
      options.params[0].id_str_.empty()
          ? file_reader_utils::ReadTimeIndepIntervalCensoredData::ReadFile(
                options.right_censored_events, options.event_type_col, options.event_cause_col,
                options.event_order, options.event_causes, options.params, data,
                num_subjects_skipped,
                /*fill_subject_ids=*/false)
          : file_reader_utils::ReadTimeDepIntervalCensoredData::ReadFile(
                true, options.right_censored_events, options.event_type_col,
                options.event_cause_col, options.event_order, options.event_causes, options.params,
                file_reader_utils::TimeDepForm::kStepsAndSegments, data, num_subjects_skipped,
                /*keep_unread_parts=*/false);
  if (!read_ok) {
    std::cout << "ERROR in reading data file:\n" << data->error_msg_ << std::endl;
    return false;
  }
  return true;
}
