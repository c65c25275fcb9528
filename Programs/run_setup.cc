#include "Programs/run_setup.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FileReaderUtils/option_parsers.h"
#include "FileReaderUtils/piped_input.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "FileReaderUtils/read_time_indep_interval_censored_data.h"
#include "FileReaderUtils/title_lookup.h"
#include "MathUtils/data_structures.h"
#include "Programs/known_options.h"
#include "Programs/program_options.h"
#include "Regression/model_and_data_params_completion.h"
#include "Regression/model_language.h"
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

// Adds to *names the variables of every leaf of the formula, also those inside functions and
// indicators.
void AddLeafVariables(const math_utils::Expression& expression, std::set<std::string>* names) {
  std::vector<const math_utils::Expression*> pending = {&expression};
  while (!pending.empty()) {
    const math_utils::Expression* node = pending.back();
    pending.pop_back();
    if (node->op_ == math_utils::MATH_OP_IDENTITY && !node->is_constant_ &&
        !node->var_name_.empty()) {
      names->insert(node->var_name_);
    }
    for (const math_utils::Expression* child :
         {node->subterm_one_.get(), node->subterm_two_.get()}) {
      if (child != nullptr) pending.push_back(child);
    }
  }
}

// A valuation says how a covariate is valued between a subject's rows. The model's time, status,
// interval-end and id columns are never valued that way, so a valuation for one of them is
// refused; one for a column that no term uses changes nothing, and says so, since the user may
// have meant another column.
bool CheckValuedColumns(const std::vector<file_reader_utils::ModelAndDataParams>& params) {
  const file_reader_utils::ModelAndDataParams& first = params[0];
  if (first.time_params_str_.empty()) return true;
  std::map<std::string, file_reader_utils::TimeDependentParams> valued;
  if (!file_reader_utils::ParseTimeDependentParams(first.time_params_str_, &valued, nullptr)) {
    return true;
  }
  std::set<std::string> roles;
  std::set<std::string> used;
  for (const file_reader_utils::ModelAndDataParams& record : params) {
    regression::ExtractVariablesFromExpression(record.model_type_, record.model_lhs_, {}, &roles,
                                               nullptr);
    AddLeafVariables(record.model_rhs_, &used);
  }
  if (first.id_col_.index_ >= 0) roles.insert(first.id_col_.name_);
  const file_reader_utils::TitleLookup titles(first.header_);
  for (const auto& entry : valued) {
    int column = -1;
    if (titles.Find(entry.first, &column) != file_reader_utils::TitleMatch::kFound) continue;
    const std::string& title = first.header_[column];
    if (roles.count(title) > 0) {
      const bool time_dependent = first.id_col_.index_ >= 0;
      const std::vector<std::string>& times = first.model_lhs_.time_vars_names_;
      const char* role = "status column";
      if (time_dependent && title == first.id_col_.name_) {
        role = "id column (--id_col)";
      } else if (std::find(times.begin(), times.end(), title) != times.end()) {
        role = time_dependent ? "time column" : "interval-end column";
      }
      std::cout << "ERROR Reading Command: Option '--extrapolation' gives a valuation to the "
                   "column '"
                << title << "', which is the model's " << role
                << ": only covariates are valued between a subject's rows. Remove '" << entry.first
                << "' from --extrapolation.\nAborting." << std::endl;
      return false;
    }
    if (used.count(title) == 0) {
      std::cout << "WARNING: Option '--extrapolation' gives a valuation to the column '" << title
                << "', which no term of the model uses: it changes nothing in the fit."
                << std::endl;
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
                                                            candidates)
                << std::flush;
      return false;
    }
    if (match == file_reader_utils::TitleMatch::kFound) *name = header[column];
  }
  return true;
}

// True when the --r argument `value` is two whole numbers joined by a comma ("0,5"): likely a
// decimal comma, which reads as two r values. *whole and *fraction receive the two numbers.
bool HasDecimalComma(const std::string& value, std::string* whole, std::string* fraction) {
  std::vector<std::string> pieces;
  string_utils::Split(string_utils::StripAllEnclosingPunctuationAndWhitespace(value), ",", false,
                      &pieces);
  if (pieces.size() != 2) return false;
  for (const std::string& piece : pieces) {
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos) return false;
  }
  *whole = pieces[0];
  *fraction = pieces[1];
  return true;
}

// The number of event types is known before the data are read: one per --event_order value, or
// else one (an event-type column with several values needs --event_order). The r values must
// match it, one each, so the run ends here rather than after reading the data. No r values at all
// are left to the caller's own message.
bool CheckRCount(int argc, char** argv, const RunOptions& options) {
  const size_t num_r = options.r_values.size();
  const size_t num_types = std::max<size_t>(options.event_order.size(), 1);
  if (num_r == 0 || num_r == num_types) return true;
  // A decimal comma adds one r value for each --r argument that has one.
  size_t num_decimal_commas = 0;
  std::string decimal_comma;
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == nullptr || argv[i + 1] == nullptr || std::string(argv[i]) != "--r") continue;
    std::string whole;
    std::string fraction;
    if (!HasDecimalComma(argv[i + 1], &whole, &fraction)) continue;
    if (num_decimal_commas++ > 0) continue;
    decimal_comma = " '--r " + std::string(argv[i + 1]) + "' gives the two r-values " + whole +
                    " and " + fraction + ": a comma separates r-values, and the number " + whole +
                    "," + fraction + " is written " + whole + "." + fraction + ".";
  }
  if (num_r < num_types || num_r - num_types > num_decimal_commas) decimal_comma.clear();
  std::string reason;
  std::string otherwise;
  if (!options.event_order.empty()) {
    const std::string count = num_types == 1 ? "one" : std::to_string(num_types);
    reason = "--event_order lists " + count + " event type" + (num_types == 1 ? "" : "s") + " (" +
             string_utils::Join(options.event_order, ", ") + "), so --r takes " + count +
             (num_types == 1 ? " value" : " values, one per event type in that order");
    otherwise = num_types == 1 ? ", as in --r 0." : ", separated by commas.";
  } else if (options.event_type_col.empty()) {
    reason = "there is one event type (no --event_type column), so --r takes one value";
    otherwise = ", as in --r 0.";
  } else {
    reason = "there is one event type (--event_type without --event_order), so --r takes one value";
    otherwise = "; list several event types with --event_order.";
  }
  std::cout << "ERROR Reading Command: " << num_r << " r-values were provided, but " << reason
            << (decimal_comma.empty() ? otherwise : "." + decimal_comma) << "\nAborting."
            << std::endl;
  return false;
}

// R writes the product of two columns as X_1:X_2, which reads here as the name of one column. A
// note for each such name in the model text `model` that names no column of `header`.
std::string InteractionNotes(const std::string& model, const std::vector<std::string>& header) {
  std::string notes;
  for (const std::string& name : regression::InteractionNames(model, header)) {
    std::string product = name;
    std::replace(product.begin(), product.end(), ':', '*');
    notes += "NOTE: " + name + " is R's interaction, written " + product +
             " here ('*' is the product; ':' is read as part of a column's name).\n";
  }
  return notes;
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
  if (!CheckRCount(argc, argv, *options)) return false;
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
  const std::string& input = options->params[0].infile_.name_;
  *stage = "reading the data file '" + input + "'";
  std::string input_error;
  if (!file_reader_utils::KeepPipedInputReadable(input, &input_error)) {
    std::cout << input_error << std::flush;
    return false;
  }
  *stage = "reading the header of the data file '" + input + "'";
  for (file_reader_utils::ModelAndDataParams& record : options->params) {
    if (!regression::ParseModelAndDataParams(&record)) {
      std::cout << "ERROR in Parsing Model:" << std::endl
                << record.error_msg_ << std::endl
                << InteractionNotes(record.model_str_, record.header_) << std::flush;
      return false;
    }
  }
  // Said before the long fit: a user of R may have meant the factors as terms too.
  std::set<std::string> notes;
  for (const file_reader_utils::ModelAndDataParams& record : options->params) {
    for (const std::string& line : regression::ProductFactorsNotes(record.model_rhs_)) {
      if (notes.insert(line).second) std::cout << line << std::endl;
    }
  }
  return NameEventColumns(options->params[0].header_, options) &&
         RefuseBucketRulesTheReadersIgnore(options->params) && CheckValuedColumns(options->params);
}

bool ReadRunDataSet(const RunOptions& options, file_reader_utils::TimeDepIntervalCensoredData* data,
                    int* num_subjects_skipped) {
  const bool read_ok =
      options.params[0].id_str_.empty()
          ? file_reader_utils::ReadTimeIndepIntervalCensoredData::ReadFile(
                options.right_censored_events, options.event_type_col, options.event_cause_col,
                options.event_order, options.event_causes, options.params, data,
                num_subjects_skipped,
                /*fill_subject_ids=*/false, /*term_values_by_model=*/true, /*engine_arrays=*/true)
          : file_reader_utils::ReadTimeDepIntervalCensoredData::ReadFile(
                true, options.right_censored_events, options.event_type_col,
                options.event_cause_col, options.event_order, options.event_causes, options.params,
                file_reader_utils::TimeDepForm::kStepsAndSegments, data, num_subjects_skipped,
                /*term_values_by_model=*/true, /*engine_arrays=*/true);
  if (!read_ok) {
    std::cout << "ERROR in reading data file:\n" << data->error_msg_ << std::endl;
    return false;
  }
  return true;
}
