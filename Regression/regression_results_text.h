#pragma once

#include <Eigen/Dense>
#include <map>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_structures.h"
#include "MathUtils/summary_statistics.h"
#include "MathUtils/variable_term.h"

// The text around the results of a regression of any model type, and small services on the
// names of its results.
namespace regression {

// The factors' texts (math_utils::GetTermString) joined by the operator text of op_, such as
// "x * Log(y)". A factor the term printer does not know contributes the empty text.
std::string GetLinearTermTitle(const math_utils::LinearTerm& term);

// Appends the final model, the data rows skipped for missing values, the subgroup synopsis, the
// rows kept per stratum and subgroup, and the fractions of censored samples. False on a null
// output or when the subgroup synopsis fails (it prints why); what was appended stays.
bool PrintRegressionHeader(const file_reader_utils::ModelAndDataParams& params,
                           const math_utils::SummaryStatistics& stats, std::string* out);

// Appends the header and then math_utils::PrintSummaryStatistics; false when either fails.
bool PrintRegressionStatistics(const file_reader_utils::ModelAndDataParams& params,
                               const math_utils::SummaryStatistics& stats, std::string* out);

// Writes params.outfile_.name_ (replacing it): "Command:\n\n" and the command with two line feeds
// when the command is not empty, then the statistics text; no header. False without a message when
// no file is named, after printing a message when it cannot be opened, and when the statistics
// text fails (the file is then left empty).
bool PrintRegressionStatistics(const std::string& command,
                               const file_reader_utils::ModelAndDataParams& params,
                               const math_utils::SummaryStatistics& stats);

// True when the legend title, whitespace ignored, is the key itself or the key followed by "_"
// (an indicator of one value of a nominal key, such as Race_White for Race).
bool IsNominalExpansionString(const std::string& title, const std::string& key);

// Fills *beta in legend order from a term-name-to-coefficient map: a title takes the value of the
// key equal to it, else of the first key (in key order) it is a nominal expansion of, else, for a
// title beginning with "I_Subgroup" or "I_subgroup", the subgroup coefficient (the value of key
// "I_Subgroup", else of "I_subgroup"; DBL_MIN means none). False, with a message appended to
// error_msg (when given), on a null beta or a title that takes no value (beta is then emptied).
bool GetBetaFromLegend(const std::map<std::string, double>& var_name_to_beta,
                       const std::vector<std::string>& legend, Eigen::VectorXd* beta,
                       std::string* error_msg);

// The dependent-variable names of a linear or logistic model (its one dependent name) or of a
// Cox model (its one or two time names, then its one dependent name). False on a null output,
// and after printing a message for any other model type or a wrong number of names.
bool GetDependentVariableNames(const file_reader_utils::ModelType& model_type,
                               const file_reader_utils::DepVarDescription& model_lhs,
                               std::vector<std::string>* names);

}  // namespace regression
