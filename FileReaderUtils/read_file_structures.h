#pragma once

#include <Eigen/Dense>
#include <cfloat>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "MathUtils/constants.h"
#include "StringUtils/string_utils.h"
#include "MathUtils/data_holder.h"
#include "MathUtils/data_structures.h"

namespace file_reader_utils {

// How the linear terms of a model are standardized (subtract the mean, divide by the standard
// deviation). Kinds 1 and 3 standardize every term, 2 and 4 only terms taking some value other
// than 0 and 1; kinds 1 and 2 divide the variance by n, 3 and 4 by n - 1.
enum VariableNormalization : int32_t {
  VAR_NORM_NONE = 0,
  VAR_NORM_STD = 1,
  VAR_NORM_STD_NON_BINARY = 2,
  VAR_NORM_STD_W_N_MINUS_ONE = 3,
  VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY = 4,
};

// How a time-dependent covariate is valued at a time between two of its observed times.
enum InterpolationType : int32_t {
  IT_NEAREST_LEFT = 1,
  IT_NEAREST_RIGHT = 2,
  IT_NEAREST = 3,
  // Not allowed for nominal variables.
  IT_LINEAR_INTERP = 4,
  // The subject's first observed value, at every time.
  IT_BASELINE_CONSTANT = 5,
};

// How a time-dependent covariate is valued before its first and after its last observed time.
// ET_LEFTMOST is valid only before the first time, ET_RIGHTMOST only after the last.
enum ExtrapolationType : int32_t {
  ET_CONSTANT = 1,
  ET_LEFTMOST = 2,
  ET_RIGHTMOST = 3,
};

// Kind of each side of a collapse rule. 1 and 2 equal DATA_HOLDER_STRING and DATA_HOLDER_NUMERIC,
// so a consumer may copy to_type_ into the type of the cell it produces.
enum CollapseValueType : int32_t {
  COLLAPSE_NONE = 0,
  COLLAPSE_STRING = 1,
  COLLAPSE_NUMERIC = 2,
  // Inclusive range; FROM side only.
  COLLAPSE_RANGE = 3,
};

// Model kinds. 4 is refined to 5 (a subject-id column is named) or 6 (none is) before the model
// text is parsed.
enum ModelType : int32_t {
  MODEL_TYPE_UNKNOWN = 0,
  MODEL_TYPE_LINEAR = 1,
  MODEL_TYPE_LOGISTIC = 2,
  MODEL_TYPE_RIGHT_CENSORED = 3,
  MODEL_TYPE_INTERVAL_CENSORED = 4,
  MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED = 5,
  MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED = 6,
};

// One delimited file.
struct FileInfo {
  std::string name_;
  std::string delimiter_ = "\t";
  // Lines beginning with it are skipped before the header line.
  std::string comment_char_ = "#";
  // Text that stands for +infinity in data cells and collapse ranges ("-" before it: -infinity);
  // empty means none, unless blank_is_infinity_.
  std::string infinity_char_;
  // An empty infinity text was given on purpose (--inf_char ""): a blank interval end or time is
  // +infinity, as pandas writes an open right end. Blank cells of other columns stay missing.
  bool blank_is_infinity_ = false;
  // Cell texts that mean a missing value; when empty, readers fall back to regression::NA_STRINGS.
  // An empty cell (or one of blanks only) is missing whatever this holds (IsMissingCell).
  std::set<std::string> na_strings_ = {"NA"};
};

// A data column by header index (-1 while not resolved) and title.
struct VariableColumn {
  int index_ = -1;
  std::string name_;
};

// Orders by name (byte-wise, as unsigned characters), then by index; so two columns are the same
// set element only when both name and index agree.
bool operator<(const VariableColumn& lhs, const VariableColumn& rhs);

// How a time-dependent covariate is valued outside its observed times.
struct OutsideIntervalParams {
  // Both default values are numeric 0.0, not empty cells.
  OutsideIntervalParams();

  // Set once an explicit rule for that side was parsed.
  bool outside_left_given_ = false;
  ExtrapolationType outside_left_type_ = ET_LEFTMOST;
  // Used by ET_CONSTANT before the first time; text for a quoted or non-numeric default.
  math_utils::DataHolder default_left_val_;
  ExtrapolationType outside_right_type_ = ET_RIGHTMOST;
  math_utils::DataHolder default_right_val_;
  bool outside_right_given_ = false;
};

struct TimeDependentParams {
  InterpolationType interp_type_ = IT_NEAREST_RIGHT;
  OutsideIntervalParams outside_params_;
};

// One collapse rule, always of one of three shapes: a bucket rule (num_buckets_ >= 1), a rounding
// rule (round_to_ > 0), or a mapping rule (num_buckets_ 0, round_to_ 0.0, from_type_ 1 to 3,
// to_type_ 1 or 2). Bucket and rounding rules keep both sides COLLAPSE_NONE.
struct VariableCollapseParams {
  int num_buckets_ = 0;
  double round_to_ = 0.0;
  std::string from_str_;
  // DBL_MAX and DBL_MIN mark unset numbers.
  double from_val_ = DBL_MAX;
  // Inclusive (low, high); low may be -infinity and high +infinity.
  std::pair<double, double> from_range_ = {DBL_MAX, DBL_MIN};
  CollapseValueType from_type_ = COLLAPSE_NONE;
  std::string to_str_;
  double to_val_ = DBL_MIN;
  CollapseValueType to_type_ = COLLAPSE_NONE;
};

// The settings of one variable (one header column).
struct VariableParams {
  VariableColumn col_;
  VariableNormalization norm_ = VAR_NORM_NONE;
  // In the order the collapse option gave them.
  std::vector<VariableCollapseParams> collapse_params_;
  TimeDependentParams time_params_;
};

// Which statistics families a regression computes.
struct AnalysisParams {
  bool standard_ = true;
  bool robust_ = false;
  bool peto_ = false;
  bool log_rank_ = false;
  bool score_method_ = false;
  bool score_method_width_ = false;
  bool satterthwaite_ = false;
};

// Which columns and blocks the results table prints.
struct SummaryStatisticsPrintOptions {
  bool print_est_ = true;
  bool print_var_ = true;
  bool print_robust_var_ = false;
  bool print_se_ = true;
  bool print_t_stat_ = true;
  bool print_p_value_ = true;
  bool print_ci_width_ = false;
  bool print_cov_matrix_ = false;
};

// Carried and copied with the settings; nothing reads it.
struct ToleranceParams {
  int tolerance_type_ = 0;
  double delta_ = math_utils::DELTA;
  double epsilon_ = math_utils::EPSILON;
};

// The parsed left-hand side of a model, one form per model type.
struct DepVarDescription {
  math_utils::Expression model_lhs_linear_;
  math_utils::Expression model_lhs_logistic_;
  // Time and status, or start, stop and status.
  std::vector<math_utils::Expression> model_lhs_cox_;
  // The time, then one status per dependent variable.
  std::vector<math_utils::Expression> model_lhs_time_dep_npmle_;
  // Interval ends of every dependent variable in one list: L, U, L2, U2, ...
  std::vector<math_utils::Expression> model_lhs_time_indep_npmle_;
  std::vector<std::string> time_vars_names_;
  std::vector<std::string> dep_vars_names_;
};

// Dependent values of the data rows stored in a settings record, one entry per row.
struct DepVarHolder {
  std::vector<double> dep_vars_linear_;
  std::vector<bool> dep_vars_logistic_;
  std::vector<math_utils::CensoringData> dep_vars_cox_;
};

// The E-M's iteration limit where --max_itr does not set one.
constexpr int kDefaultMaxItr = 1000;

// Everything about one model and its data file: raw option texts (error_msg_ to
// standardize_vars_), the settings parsed from them (header_ to nominal_columns_), and the
// content of data rows for callers that store them here (the rest). Copies are deep.
struct ModelAndDataParams {
  // Every parsing and data-storing step appends its messages here.
  std::string error_msg_;
  FileInfo infile_;
  // The separator, comment, infinity and missing-value options set it alike with infile_.
  FileInfo outfile_;
  ModelType model_type_ = MODEL_TYPE_UNKNOWN;
  // Whitespace removed.
  std::string model_str_;
  int max_itr_ = kDefaultMaxItr;
  AnalysisParams analysis_params_;
  SummaryStatisticsPrintOptions print_options_;
  // 1 on, 0 off.
  int kme_type_ = 0;
  // 1 makes the log-rank summary the weighted one.
  int kme_type_for_log_rank_ = 0;
  bool use_ties_constant_ = true;
  std::string subgroup_str_;
  std::string strata_str_;
  // Non-empty selects the time-dependent model type and reader.
  std::string id_str_;
  std::string weight_str_;
  std::string family_str_;
  std::string collapse_params_str_;
  std::string time_params_str_;
  std::string var_norm_params_str_;
  // Run-wide standardization of the linear terms.
  VariableNormalization standardize_vars_ = VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY;

  // Titles in file order; a trailing "$" (nominal column) is kept.
  std::vector<std::string> header_;
  // Header indices of every column the model or an option refers to.
  std::set<int> input_cols_used_;
  math_utils::Expression model_rhs_;
  DepVarDescription model_lhs_;
  ToleranceParams tolerance_params_;
  // Entry i describes header column i.
  std::vector<VariableParams> var_params_;
  std::vector<VariableColumn> subgroup_cols_;
  // One value per subgroup column per subgroup; subgroup 0 is the reference.
  std::vector<std::vector<std::string>> subgroups_;
  bool use_subgroup_as_covariate_ = false;
  std::set<VariableColumn> strata_cols_;
  VariableColumn id_col_;
  std::vector<VariableColumn> family_cols_;
  VariableColumn weight_col_;
  std::set<int> nominal_columns_;

  std::map<int, std::set<std::string>> nominal_columns_and_values_;
  // Data row to the indices of its columns that hold missing values.
  std::map<int, std::set<int>> na_rows_and_columns_;
  // One title per linear term after indicator expansion; "Constant" first when included.
  std::vector<std::string> legend_;
  std::string final_model_;
  std::vector<std::set<int>> header_index_to_legend_indices_;
  std::vector<std::set<int>> orig_linear_terms_to_legend_indices_;
  // Per linear term: (standardized, mean, standard deviation).
  std::vector<std::tuple<bool, double, double>> linear_terms_mean_and_std_dev_;
  std::map<int, std::set<int>> subgroup_rows_per_index_;
  std::map<int, int> row_to_strata_;
  std::vector<std::string> ids_;
  std::vector<double> weights_;
  std::vector<std::vector<std::string>> families_;
  std::set<int> na_rows_skipped_;
  // One row per stored data row, one column per legend term.
  Eigen::MatrixXd linear_terms_values_;
  DepVarHolder dep_vars_;
};

// The fields of one data row, as views into the text they were split from (DataRowReader,
// SplitDataRow): a row's cells are read where they stand.
using RowFields = std::vector<std::string_view>;

// True when a data cell's text means a missing value: it is empty or holds only blanks and tabs,
// as every statistics package reads a blank cell, or it is one of `na_strings` (of
// regression::NA_STRINGS when `na_strings` is empty).
bool IsMissingCell(std::string_view text, const std::set<std::string>& na_strings);

// The missing-value texts of a file made ready to be asked of every cell: Has(text) is
// IsMissingCell(text, na_strings), and a cell of a length that no such text has is told apart
// without a comparison.
class MissingTexts {
 public:
  explicit MissingTexts(const std::set<std::string>& na_strings);
  bool Has(std::string_view text) const;

 private:
  std::vector<std::string> texts_;
  // Bit n is set when a text has n characters (64 and more: bit 63).
  uint64_t lengths_ = 0;
};

// What the cells of many rows are read with, made ready once: the missing-value texts, and
// which columns of a nominal map (title to values) are nominal.
class CellReading {
 public:
  explicit CellReading(const std::set<std::string>& na_strings) : missing_(na_strings) {}

  // IsMissingCell(text, na_strings).
  bool IsMissing(std::string_view text) const { return missing_.Has(text); }
  // Whether a cell read as a short number keeps its text in the cell's name (as every cell read
  // without these settings does); a reader that never looks at the texts of numbers drops them.
  bool KeepsNumberTexts() const { return keep_number_texts_; }
  void DropNumberTexts() { keep_number_texts_ = false; }
  // Whether a cell of a nominal column adds its text to the column's values in the nominal map;
  // a reader that takes the values out again after every row (the subject ids') adds none.
  bool KeepsNominalValues() const { return keep_nominal_values_; }
  void DropNominalValues() { keep_nominal_values_ = false; }
  // Whether the cell 'text' of column 'name', which has no collapse rules, reads as the number of
  // a short decimal (string_utils::StodShortDecimal), put in *value: it is no missing-value text,
  // neither 'infinity' nor its negative, and the column is not nominal in 'nominal' (may be
  // null). ReadValue and ReadIntervalEnd read such a cell as that number; most cells are such.
  bool ShortNumber(const std::string_view text, const std::string& infinity,
                   std::map<std::string, std::set<std::string>>* nominal, const std::string& name,
                   double* value) const {
    if (!string_utils::StodShortDecimal(text, value) || missing_.Has(text)) return false;
    if (!infinity.empty() &&
        (text == infinity || (text.size() == infinity.size() + 1 && text[0] == '-' &&
                              text.compare(1, std::string_view::npos, infinity) == 0))) {
      return false;
    }
    return nominal == nullptr || NominalValues(nominal, name) == nullptr;
  }
  // nominal->find(*name) as a pointer to the column's values, null when it is not nominal. The
  // answer is kept for the string object `name` (a column's title in its settings, which stay
  // in place while rows are read) while `nominal` holds as many columns as when it was found:
  // columns are added to the map while rows are read, never taken out.
  std::set<std::string>* NominalValues(std::map<std::string, std::set<std::string>>* nominal,
                                       const std::string& name) const {
    if (nominal == map_ && nominal->size() == map_size_) {
      for (const auto& entry : known_) {
        if (entry.first == &name) return entry.second;
      }
    }
    return FindNominalValues(nominal, name);
  }

 private:
  // NominalValues when the answer is not kept yet.
  std::set<std::string>* FindNominalValues(std::map<std::string, std::set<std::string>>* nominal,
                                           const std::string& name) const;

  MissingTexts missing_;
  bool keep_number_texts_ = true;
  bool keep_nominal_values_ = true;
  mutable const void* map_ = nullptr;
  mutable size_t map_size_ = 0;
  mutable std::vector<std::pair<const std::string*, std::set<std::string>*>> known_;
};

// Whether the interval-end or time cell `text` stands for +infinity: it is the text `infinity`
// (when that is not empty), or it is blank and `blank_is_infinity` (FileInfo::blank_is_infinity_).
bool IsInfinityCell(std::string_view text, const std::string& infinity,
                    const bool blank_is_infinity);

// Whether the infinity text of `file` is also a missing-value text (NA with --inf_char NA, or the
// empty text with --inf_char ""). R's Surv(type = "interval2") writes such a text for either open
// end, so in a left-end column it means that the interval starts at time 0 (left-censored).
bool InfinityTextIsMissingText(const FileInfo& file);
// The same from the texts themselves (`blank_is_infinity`: FileInfo::blank_is_infinity_).
bool InfinityTextIsMissingText(const std::string& infinity, const bool blank_is_infinity,
                               const std::set<std::string>& na_strings);

// The number of titles of a header line split into `titles`, empty titles at its end (a trailing
// delimiter) not counted.
int HeaderWidth(const std::vector<std::string>& titles);

// The number of fields of a data row, blank fields at its end beyond the first `header_width`
// (a trailing delimiter) not counted.
int RowWidth(const std::vector<std::string>& fields, const int header_width);
int RowWidth(const std::vector<std::string_view>& fields, const int header_width);

// Refuses data row `row` (split into `fields`) when it has a non-blank field beyond the first
// `header_width`: a stray delimiter would otherwise shift its values into the wrong columns
// unseen. On failure appends to *error_msg (when given) a line naming the row.
bool CheckRowWidth(const std::vector<std::string>& fields, const int header_width, const int row,
                   std::string* error_msg);
bool CheckRowWidth(const std::vector<std::string_view>& fields, const int header_width,
                   const int row, std::string* error_msg);

// Splits data row `row` (1 being the first line after the header) into its fields, quoted fields
// read as string_utils::SplitDelimitedLine reads them. With `header_width` 0 or more, the row is
// also checked with CheckRowWidth. On failure appends to *error_msg (when given) a line naming the
// row.
bool SplitDataRow(const std::string& line, const std::string& delimiter, const int header_width,
                  const int row, std::vector<std::string>* fields, std::string* error_msg);
// The same with the fields as views into `line` and *unquoted
// (string_utils::SplitDelimitedLineInPlace).
bool SplitDataRow(std::string_view line, const std::string& delimiter, const int header_width,
                  const int row, std::vector<std::string_view>* fields, std::string* unquoted,
                  std::string* error_msg);

}  // namespace file_reader_utils

namespace regression {

// The default missing-value texts: "", "NA", "N/A", "na" and "n/a". Read-only after start-up.
extern const std::set<std::string> NA_STRINGS;

}  // namespace regression
