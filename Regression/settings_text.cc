/*
 * Renders a settings record as tab-indented text by appending one block after another to a single
 * string. The public printer writes the short lines itself and leaves longer parts to block
 * helpers, whose text already ends in a newline, so the blocks join without separators. Core lines
 * appear even when their value is blank, while optional settings are printed only when their
 * source text or container is not empty. The collapse rule printer also serves the per-variable
 * blocks, where its error text becomes part of the report.
 */
#include "Regression/settings_text.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_holder.h"
#include "MathUtils/data_structures.h"
#include "Regression/model_texts.h"
#include "StringUtils/string_utils.h"

namespace regression {

using file_reader_utils::ModelAndDataParams;
using file_reader_utils::VariableCollapseParams;
using file_reader_utils::VariableColumn;
using file_reader_utils::VariableParams;
using string_utils::Itoa;
using string_utils::Join;

namespace {

// Long lists are cut to this many entries.
constexpr size_t kMaxListed = 100;

std::string YesNo(const bool flag) { return flag ? "Yes" : "No"; }

// The terms L and U give "(L, U)" and a newline; an empty list gives "()".
std::string ExpressionList(const std::vector<math_utils::Expression>& terms) {
  std::vector<std::string> texts;
  texts.reserve(terms.size());
  for (const math_utils::Expression& term : terms) {
    texts.push_back(math_utils::GetExpressionString(term));
  }
  return "(" + Join(texts, ", ") + ")\n";
}

// The model type alone decides which member is read; the others are ignored even if filled. Each
// branch ends with a newline because the caller adds none.
std::string LeftHandSide(const ModelAndDataParams& params) {
  const file_reader_utils::DepVarDescription& lhs = params.model_lhs_;
  switch (params.model_type_) {
    case file_reader_utils::MODEL_TYPE_LINEAR:
      return math_utils::GetExpressionString(lhs.model_lhs_linear_) + "\n";
    case file_reader_utils::MODEL_TYPE_LOGISTIC:
      return math_utils::GetExpressionString(lhs.model_lhs_logistic_) + "\n";
    case file_reader_utils::MODEL_TYPE_RIGHT_CENSORED:
      return ExpressionList(lhs.model_lhs_cox_);
    case file_reader_utils::MODEL_TYPE_INTERVAL_CENSORED:
      // This type does not tell which list was filled, so the time-dependent one wins if it has
      // entries. With (t, s) and (L, U) both present the result is (t, s).
      return ExpressionList(lhs.model_lhs_time_dep_npmle_.empty() ? lhs.model_lhs_time_indep_npmle_
                                                                  : lhs.model_lhs_time_dep_npmle_);
    case file_reader_utils::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED:
      return ExpressionList(lhs.model_lhs_time_dep_npmle_);
    case file_reader_utils::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED:
      return ExpressionList(lhs.model_lhs_time_indep_npmle_);
    default:
      return "??? (Unknown ModelType).\n";
  }
}

// The Join separator closes one quote and opens the next, and the outer pair completes the list:
// an empty string and NA become {"", "NA"}.
std::string DataFileBlock(const file_reader_utils::FileInfo& file) {
  return "\tData File:\n\t\t'" + file.name_ + "'\n\t\tdelimiter: '" + file.delimiter_ +
         "'\n\t\tcomment char: '" + file.comment_char_ + "'\n\t\tinfinity_char_: '" +
         file.infinity_char_ + "'\n\t\tna strings: {\"" + Join(file.na_strings_, "\", \"") +
         "\"}\n";
}

// Both containers are sorted, so columns come out by index and values in string order. The plain
// form needs fewer than kMaxListed values: 99 are simply joined, while 100 or more take the
// counted form, where each entry carries a trailing comma and space.
std::string NominalColumnsBlock(const std::map<int, std::set<std::string>>& columns) {
  std::string text = "\tNominal Columns And Values:\n";
  for (const auto& [column, values] : columns) {
    text += "\t\tColumn " + Itoa(column);
    if (values.size() < kMaxListed) {
      text += ": {" + Join(values, ", ") + "}\n";
      continue;
    }
    text += " has " + Itoa(values.size()) + " distinct values, (Printing top 100): {";
    size_t listed = 0;
    for (const std::string& value : values) {
      // The old count is compared, so the first 100 values pass with 0 to 99 and the 101st ends
      // the loop.
      if (listed++ == kMaxListed) break;
      text += value + ", ";
    }
    text += "}\n";
  }
  return text;
}

// Here the limit is inclusive: 100 rows are joined in full, and 101 are cut to the 100 lowest
// numbers. The title counts the whole set in both forms.
std::string SkippedRowsBlock(const std::set<int>& rows) {
  std::string text = "\t" + Itoa(rows.size()) + " Rows Skipped due to Missing Values";
  if (rows.size() <= kMaxListed) return text + ":\n\t\t" + Join(rows, ", ") + "\n";
  text += " (Printing first 100 of them):\n\t\t";
  size_t listed = 0;
  for (const int row : rows) {
    if (listed++ == kMaxListed) break;
    text += Itoa(row) + ", ";
  }
  return text + "\n";
}

// The title changes at 100 rows. With 150 rows it still says 150, but only the 100 lowest are
// listed. The columns within a row are not limited.
std::string MissingValueRowsBlock(const std::map<int, std::set<int>>& rows) {
  std::string text = "\t" + Itoa(rows.size()) + " Rows With Missing Values";
  text += rows.size() < kMaxListed ? ":\n" : " (Printing top 100):\n";
  size_t listed = 0;
  for (const auto& [row, columns] : rows) {
    if (listed++ == kMaxListed) break;
    text +=
        "\t\tRow " + Itoa(row) + " has missing values in columns: " + Join(columns, ", ") + "\n";
  }
  return text;
}

// Each tuple holds the standardize flag, the mean and the standard deviation, in that order. Terms
// are identified only by position, counted from 1, so figures[0] is Linear Term 1.
std::string LinearTermStatisticsBlock(
    const std::vector<std::tuple<bool, double, double>>& figures) {
  if (figures.empty()) return "\tLinear Term Statistics: None (no standardization performed).\n";
  std::string text = "\tLinear Term Statistics:\n";
  for (size_t i = 0; i < figures.size(); ++i) {
    text += "\t\tLinear Term " + Itoa(i + 1) + ": Standardize: " + YesNo(std::get<0>(figures[i])) +
            ", Mean: " + Itoa(std::get<1>(figures[i])) +
            ", Std Dev: " + Itoa(std::get<2>(figures[i])) + "\n";
  }
  return text;
}

// The two KME settings are kinds, not flags: 0 reads No and anything else, such as 2, reads Yes.
std::string AnalysisBlock(const ModelAndDataParams& params) {
  const file_reader_utils::AnalysisParams& analysis = params.analysis_params_;
  return "\tAnalysis to run:\n\t\tStandard: " + YesNo(analysis.standard_) +
         "\n\t\tRobust: " + YesNo(analysis.robust_) + "\n\t\tPeto: " + YesNo(analysis.peto_) +
         "\n\t\tLog-Rank: " + YesNo(analysis.log_rank_) +
         "\n\t\tScoreMethod: " + YesNo(analysis.score_method_) +
         "; ScoreMethodWidth: " + YesNo(analysis.score_method_width_) +
         "\n\t\tKME: " + YesNo(params.kme_type_ != 0) +
         "; KME for Log-Rank: " + YesNo(params.kme_type_for_log_rank_ != 0) +
         "\n\t\tUse Ties Constant: " + YesNo(params.use_ties_constant_) +
         "\n\t\tSubgroup as Covariate: " + YesNo(params.use_subgroup_as_covariate_) + "\n";
}

std::string ColumnLine(const std::string& title, const VariableColumn& col) {
  return "\t" + title + " Col Name: " + col.name_ + ", Col Index: " + Itoa(col.index_) + "\n";
}

// Enum settings are printed as integers, so renumbering an enum changes this text. A collapse rule
// that cannot be printed puts its error text on its own line, and the rules after it are still
// printed.
std::string VariableBlock(const VariableParams& var) {
  const file_reader_utils::OutsideIntervalParams& outside = var.time_params_.outside_params_;
  std::string text = "\t\t====================================================\n";
  text += "\t\tVariable Name: " + var.col_.name_ +
          ", Variable Column Index: " + Itoa(var.col_.index_) + "\n";
  text += "\t\tVariable Normalization: " + Itoa(static_cast<int>(var.norm_)) + "\n";
  text +=
      "\t\tVariable TimeDependentParams:\n\t\t\tinterp_type_: " +
      Itoa(static_cast<int>(var.time_params_.interp_type_)) +
      "\n\t\t\toutside_params_: outside_left_type_: " +
      Itoa(static_cast<int>(outside.outside_left_type_)) +
      "\n\t\t\tdefault_left_val_: " + math_utils::GetDataHolderString(outside.default_left_val_) +
      "\n\t\t\toutside_right_type_: " + Itoa(static_cast<int>(outside.outside_right_type_)) +
      "\n\t\t\tdefault_right_val_: " + math_utils::GetDataHolderString(outside.default_right_val_) +
      "\n";
  text += "\t\tVariable Collapse Params:\n";
  for (const VariableCollapseParams& rule : var.collapse_params_) {
    text += "\t\t\t" + GetVariableCollapseParamsString(rule) + "\n";
  }
  return text;
}

}  // namespace

// The order of the appends is the order of the report, and tests compare the whole text, so moving
// or rewording a line breaks them.
std::string PrintModelAndDataParams(const ModelAndDataParams& params) {
  const file_reader_utils::DepVarDescription& lhs = params.model_lhs_;
  std::string text = "\tModel Type: " + Itoa(static_cast<int>(params.model_type_)) + "\n";
  if (!params.model_str_.empty()) text += "\tModel String: " + params.model_str_ + "\n";
  text += "\tModel LHS: " + LeftHandSide(params);
  if (!lhs.time_vars_names_.empty()) {
    text += "\tModel LHS Time Vars: " + Join(lhs.time_vars_names_, ",") + "\n";
  }
  if (!lhs.dep_vars_names_.empty()) {
    text += "\tModel LHS Dependent Vars Names: " + Join(lhs.dep_vars_names_, ",") + "\n";
  }
  text += "\tModel RHS: " + math_utils::GetExpressionString(params.model_rhs_) + "\n";
  text += "\tFinal Model: " + params.final_model_ + "\n";
  text += "\tLegend: " + Join(params.legend_, ", ") + "\n";
  text += DataFileBlock(params.infile_);
  if (!params.header_.empty()) text += "\tHeader: " + Join(params.header_, ", ") + "\n";
  text += "\tData Columns used: " + Join(params.input_cols_used_, ", ") + "\n";
  text += "\tNominal Columns: " + Join(params.nominal_columns_, ", ") + "\n";
  text += NominalColumnsBlock(params.nominal_columns_and_values_);
  text += SkippedRowsBlock(params.na_rows_skipped_);
  text += MissingValueRowsBlock(params.na_rows_and_columns_);
  text += LinearTermStatisticsBlock(params.linear_terms_mean_and_std_dev_);
  text += AnalysisBlock(params);

  // The option text decides, not the column: with an empty id_str_ a filled id_col_ stays
  // unprinted. Weight, family, subgroup and strata follow the same rule.
  if (!params.id_str_.empty()) {
    text += "\tid_str_: " + params.id_str_ + "\n" + ColumnLine("Id", params.id_col_);
  }
  if (!params.weight_str_.empty()) {
    text +=
        "\tweight_str_: " + params.weight_str_ + "\n" + ColumnLine("Weight", params.weight_col_);
  }
  if (!params.family_str_.empty()) {
    text += "\tfamily_str_: " + params.family_str_ + "\n";
    for (const VariableColumn& col : params.family_cols_) text += ColumnLine("Family", col);
  }
  if (!params.subgroup_str_.empty()) {
    text += "\tsubgroup_str_: " + params.subgroup_str_ + "\n";
    for (const VariableColumn& col : params.subgroup_cols_) text += ColumnLine("Subgroup", col);
    // This list counts from 1, while the membership labels further down start at Subgroup_0, so
    // the numbers differ by one.
    for (size_t k = 0; k < params.subgroups_.size(); ++k) {
      text +=
          "\tSubgroup " + Itoa(k + 1) + " Description: " + Join(params.subgroups_[k], ", ") + "\n";
    }
  }
  if (!params.strata_str_.empty()) {
    text += "\tstrata_str_: " + params.strata_str_ + "\n";
    for (const VariableColumn& col : params.strata_cols_) text += ColumnLine("Strata", col);
  }
  // Either container is enough, so a record with strata but no subgroups gets this section too.
  // The tab after the heading indents the first line of the membership text, which is used only
  // when the call returns true.
  if (!params.subgroup_rows_per_index_.empty() || !params.row_to_strata_.empty()) {
    text += "\tSubgroup and Strata row membership information:\n\t";
    std::string membership;
    if (GetModelAndDataParamsSubgroupsAndStrata(params, &membership)) text += membership;
  }
  text += "\tVariableNormalization: " + Itoa(static_cast<int>(params.standardize_vars_)) + "\n";
  if (!params.collapse_params_str_.empty()) {
    text += "\tCollapse Params String: " + params.collapse_params_str_ + "\n";
  }
  if (!params.time_params_str_.empty()) {
    text += "\tTime Params String: " + params.time_params_str_ + "\n";
  }
  if (!params.var_norm_params_str_.empty()) {
    text += "\tVariable Normalization Params String: " + params.var_norm_params_str_ + "\n";
  }
  if (!params.var_params_.empty()) {
    text += "\tvar_params_:\n";
    for (const VariableParams& var : params.var_params_) text += VariableBlock(var);
  }
  return text;
}

// Each kind reads only its own value member. An unsupported kind returns at once and drops the
// text built so far. FROM is checked first, so a rule with both kinds unsupported reports
// from_type_.
std::string GetVariableCollapseParamsString(const VariableCollapseParams& rule) {
  std::string text = "From: ";
  switch (rule.from_type_) {
    case file_reader_utils::COLLAPSE_STRING:
      text += rule.from_str_;
      break;
    case file_reader_utils::COLLAPSE_NUMERIC:
      text += Itoa(rule.from_val_);
      break;
    case file_reader_utils::COLLAPSE_RANGE:
      text += "[" + Itoa(rule.from_range_.first) + ".." + Itoa(rule.from_range_.second) + "]";
      break;
    default:
      return "ERROR Printing VariableCollapseParams: Unsupported from_type_ " +
             Itoa(static_cast<int>(rule.from_type_));
  }
  text += ", To: ";
  // A range can be a source but not a target, so COLLAPSE_RANGE falls to the default branch here.
  switch (rule.to_type_) {
    case file_reader_utils::COLLAPSE_STRING:
      text += rule.to_str_;
      break;
    case file_reader_utils::COLLAPSE_NUMERIC:
      text += Itoa(rule.to_val_);
      break;
    default:
      return "ERROR Printing VariableCollapseParams: Unsupported to_type_ " +
             Itoa(static_cast<int>(rule.to_type_));
  }
  return text;
}

}  // namespace regression
