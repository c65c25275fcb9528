/*
 * Builds the text that goes with regression results and relates result names to coefficients and
 * variables. The string form of PrintRegressionStatistics puts the header in front of the
 * statistics, while the file form writes the command and the statistics without a header. The
 * string functions append to the caller's text, so what was added before a failure stays there.
 * GetBetaFromLegend relies on IsNominalExpansionString to give a title such as Race_White the
 * coefficient of Race. The functions keep no state between calls.
 */
#include "Regression/regression_results_text.h"

#include <Eigen/Dense>
#include <cfloat>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_structures.h"
#include "MathUtils/summary_statistics.h"
#include "MathUtils/variable_term.h"
#include "Regression/model_texts.h"
#include "StringUtils/string_utils.h"

namespace regression {

using file_reader_utils::DepVarDescription;
using file_reader_utils::ModelAndDataParams;
using file_reader_utils::ModelType;
using math_utils::SummaryStatistics;
using string_utils::Itoa;

namespace {

// Negative (and NaN) fractions mark a partition whose fraction is not available.
std::string FractionText(const double fraction) { return fraction >= 0.0 ? Itoa(fraction) : "N/A"; }

// Position 0 is valid for any string, and a text shorter than the prefix compares unequal, so
// "Rac" does not have the prefix "Race" and nothing is thrown.
bool HasPrefix(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string GetLinearTermTitle(const math_utils::LinearTerm& term) {
  std::string title;
  for (const math_utils::VariableTerm& factor : term.terms_) {
    // The operator depends on text being there already, not on the factor's position. For x and
    // Log(y) the title grows from "x" to "x * " to "x * Log(y)"; a first factor without text
    // leaves no operator at the front.
    if (!title.empty()) title += math_utils::GetOpString(term.op_);
    title += math_utils::GetTermString(factor);
  }
  return title;
}

bool PrintRegressionHeader(const ModelAndDataParams& params, const SummaryStatistics& stats,
                           std::string* out) {
  if (out == nullptr) return false;
  *out += params.final_model_ + "\n\n";
  // A section with nothing to show is left out together with its heading.
  if (!params.na_rows_skipped_.empty()) {
    *out += "Skipped the following data rows due to missing/NA values:\n" +
            string_utils::Join(params.na_rows_skipped_, ", ") + "\n\n";
  }
  // The synopsis is appended straight to *out, so its heading remains if it fails partway.
  if (!PrintSubgroupSynopsis(params.subgroup_cols_, params.subgroups_,
                             params.subgroup_rows_per_index_, out)) {
    return false;
  }
  // This part is built in a local string first, so nothing of it reaches *out when it fails.
  std::string description;
  if (!GetModelAndDataParamsSubgroupsAndStrata(params, &description)) return false;
  *out += description;

  // Each entry holds the first sample, the last sample and the fraction: {0, 9, 0.25} becomes "On
  // Samples [0, 9]: 0.25".
  const std::vector<math_utils::FractionAlive>& fractions = stats.fraction_alive_;
  if (!fractions.empty()) {
    *out += "Average fraction of censored samples (Delta = 0): ";
    // A single partition needs no range, so its fraction goes on the heading's own line.
    if (fractions.size() == 1) {
      *out += FractionText(std::get<2>(fractions[0])) + "\n\n";
    } else {
      *out += "\n";
      for (const math_utils::FractionAlive& partition : fractions) {
        *out += "\tOn Samples [" + Itoa(std::get<0>(partition)) + ", " +
                Itoa(std::get<1>(partition)) + "]: " + FractionText(std::get<2>(partition)) + "\n";
      }
      *out += "\n";
    }
  }
  return true;
}

bool PrintRegressionStatistics(const ModelAndDataParams& params, const SummaryStatistics& stats,
                               std::string* out) {
  if (out == nullptr) return false;
  // When the header fails, the statistics are not attempted.
  if (!PrintRegressionHeader(params, stats, out)) return false;
  return math_utils::PrintSummaryStatistics(params, stats, out);
}

bool PrintRegressionStatistics(const std::string& command, const ModelAndDataParams& params,
                               const SummaryStatistics& stats) {
  const std::string& file_name = params.outfile_.name_;
  if (file_name.empty()) return false;
  // Opening the file empties it at once, before it is known whether the statistics can be
  // produced.
  std::ofstream file(file_name, std::ios::out | std::ios::trunc);
  if (!file.is_open()) {
    std::cout << "ERROR: Unable to open file '" << file_name << "' for writing.\n";
    return false;
  }
  // The whole text is built before anything is written. If that fails, the file holds neither the
  // command nor part of a table.
  std::string text;
  if (!math_utils::PrintSummaryStatistics(params, stats, &text)) return false;
  if (!command.empty()) file << "Command:\n\n" << command << "\n\n";
  file << text;
  file.close();
  return true;
}

bool IsNominalExpansionString(const std::string& title, const std::string& key) {
  const std::string clean_title = string_utils::RemoveAllWhitespace(title);
  const std::string clean_key = string_utils::RemoveAllWhitespace(key);
  // An empty key would count as a prefix of every title, so it must be ruled out first. A key of
  // blanks alone is empty by now too.
  if (clean_title.empty() || clean_key.empty()) return false;
  if (!HasPrefix(clean_title, clean_key)) return false;
  // The title starts with the key here, so it is at least as long. If the lengths differ, the
  // index is inside the title: Race_White has '_' at position 4 and matches Race, while Race2 has
  // '2' there and does not.
  return clean_title.size() == clean_key.size() || clean_title[clean_key.size()] == '_';
}

bool GetBetaFromLegend(const std::map<std::string, double>& var_name_to_beta,
                       const std::vector<std::string>& legend, Eigen::VectorXd* beta,
                       std::string* error_msg) {
  if (beta == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR in GetBetaFromLegend: Null input.\n";
    return false;
  }
  // Old contents are given up here; below, either each row is written or the vector is emptied.
  beta->resize(static_cast<Eigen::Index>(legend.size()));

  std::map<std::string, double>::const_iterator subgroup = var_name_to_beta.find("I_Subgroup");
  // The lower-case key is looked up only if the other is absent. An I_Subgroup that holds DBL_MIN
  // does not lead on to I_subgroup.
  if (subgroup == var_name_to_beta.end()) subgroup = var_name_to_beta.find("I_subgroup");
  // Producers store DBL_MIN when there was no subgroup coefficient to estimate.
  const bool has_subgroup_beta = subgroup != var_name_to_beta.end() && subgroup->second != DBL_MIN;

  for (size_t i = 0; i < legend.size(); ++i) {
    const std::string& title = legend[i];
    const Eigen::Index row = static_cast<Eigen::Index>(i);
    // The exact key is tried first: with keys A and A_B, the title A_B must take the value of A_B,
    // though it is also an expansion of A.
    std::map<std::string, double>::const_iterator match = var_name_to_beta.find(title);
    if (match == var_name_to_beta.end()) {
      // The map runs in ascending key order, so for A_B_C the key A is met before A_B and wins.
      // Without a match the iterator stops at end(), which the test below relies on.
      for (match = var_name_to_beta.begin(); match != var_name_to_beta.end(); ++match) {
        if (IsNominalExpansionString(title, match->first)) break;
      }
    }
    // I_Subgroup2 is no expansion of I_Subgroup, as no '_' follows the key, so such titles get
    // their value in the second branch.
    if (match != var_name_to_beta.end()) {
      (*beta)(row) = match->second;
    } else if (has_subgroup_beta &&
               (HasPrefix(title, "I_Subgroup") || HasPrefix(title, "I_subgroup"))) {
      (*beta)(row) = subgroup->second;
    } else {
      if (error_msg != nullptr) {
        *error_msg += "ERROR in GetBetaFromLegend: Unable to find term '" + title +
                      "' among the terms for which we have a beta value.\n";
      }
      // An empty vector keeps callers from using rows filled before the unknown title.
      beta->resize(0);
      return false;
    }
  }
  return true;
}

bool GetDependentVariableNames(const ModelType& model_type, const DepVarDescription& model_lhs,
                               std::vector<std::string>* names) {
  if (names == nullptr) return false;
  // Clearing before the checks means that names from an earlier call do not survive a failure.
  names->clear();
  switch (model_type) {
    case file_reader_utils::MODEL_TYPE_LINEAR:
    case file_reader_utils::MODEL_TYPE_LOGISTIC:
      // Time names are not looked at for these two types.
      if (model_lhs.dep_vars_names_.size() != 1) {
        std::cout << "ERROR: Expected a single dependent variable (name) for "
                  << "model type " << static_cast<int>(model_type) << ", but found "
                  << model_lhs.dep_vars_names_.size() << "\n";
        return false;
      }
      *names = model_lhs.dep_vars_names_;
      return true;
    case file_reader_utils::MODEL_TYPE_RIGHT_CENSORED: {
      const size_t num_times = model_lhs.time_vars_names_.size();
      if (num_times != 1 && num_times != 2) {
        std::cout << "ERROR: Expected either one or two time variable names ("
                  << "(representing survival and/or censoring time) for "
                  << "Cox PH model, but found " << num_times << "\n";
        return false;
      }
      *names = model_lhs.time_vars_names_;
      // The time names are already in *names at this point, so a failure here leaves them there.
      // Callers should go by the return value.
      if (model_lhs.dep_vars_names_.size() != 1) {
        std::cout << "ERROR: Expected a single dependent variable (name) for "
                  << "Cox PH model, but found " << model_lhs.dep_vars_names_.size() << "\n";
        return false;
      }
      // The dependent name must come last: start, stop and status give exactly that order.
      names->push_back(model_lhs.dep_vars_names_[0]);
      return true;
    }
    default:
      std::cout << "ERROR: GetDependentVariableNames is not supported for type "
                << static_cast<int>(model_type) << "\n";
      return false;
  }
}

}  // namespace regression
