#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Eigen/Dense"
#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_holder.h"

namespace file_reader_utils {

// Whether a stored cell is the placeholder that the table reader stores for a missing token.
bool IsMissingPlaceholder(const math_utils::DataHolder& cell);

// Static operations that turn one text cell of a delimited table into a stored
// math_utils::DataHolder: collapse rules, bucket midpoints and token storage.
class ReadTableWithHeader {
 public:
  // Applies a column's collapse rules to 'input'. The first rule that applies decides; a rule
  // list that is empty or starts with a bucket rule leaves the cell unchanged (buckets are
  // computed over whole columns elsewhere). On success 'output' holds the (possibly unchanged)
  // cell and 'collapsed' tells whether a rule applied. Returns false on a null output, an input
  // cell that is neither text nor number, a rounding rule met by a text cell, a replacement of
  // an unsupported kind or an unset range (the first three print a message).
  static bool CollapseValue(const math_utils::DataHolder& input,
                            const std::vector<VariableCollapseParams>& rules,
                            math_utils::DataHolder* output, bool* collapsed);

  // The midpoint of the one of 'num_buckets' equal buckets between 'min_value' and 'max_value'
  // that 'value' falls in (the highest value falls in the last bucket). Returns false, without
  // a message, on a null output, min > max, num_buckets <= 0 or a value outside the range.
  static bool GetBucketValue(const double value, const int num_buckets, const double min_value,
                             const double max_value, double* output, std::string* error_msg);

  // Stores one token of a table row at 'col_index' of 'row' (replacing or appending). A missing
  // token (in 'na_strings', or in the default missing texts when that set is empty) is stored as
  // the missing placeholder and flagged. Other tokens are collapsed, then stored as numbers, or
  // as text when not numeric or when the column is nominal; a column that receives its first
  // text becomes nominal, and 'became_nominal' is set when numbers had already been stored in it
  // ('is_first_value' false). Returns false (with a message) only when collapsing fails.
  static bool AddToken(const std::string& token, const bool is_first_value, const int col_index,
                       const int header_index, const std::set<std::string>& na_strings,
                       const std::vector<VariableCollapseParams>& rules,
                       std::vector<math_utils::DataHolder>* row,
                       std::map<int, std::set<std::string>>* nominal_columns, bool* became_nominal,
                       bool* is_na, std::set<int>* na_columns, std::string* error_msg);

  // ---- Reading a whole table. Data column k is the k-th column of cols_to_read (ascending), or
  // header column k when cols_to_read is empty; rows, the nominal map and the missing cells are
  // indexed by data column. var_params holds one entry per header column. Line numbers in
  // messages count data lines from 1. ----

  // Reads file_info.name_ (delimiter, comment text and missing texts from file_info) into
  // *data_values, one row per non-empty data line, applying each column's collapse and bucket
  // rules. The header line is found as the settings find it (ReadHeaderAfterComments: comment
  // lines before it are skipped); a data line that starts with a byte-order mark is refused.
  // *header receives the titles of the data columns (taken from `titles`, the header read
  // beforehand). Nominal header columns (title ending in "$") and columns that meet a text enter
  // *nominal_columns with their texts; a column that turned nominal after numbers were stored in it
  // is converted to text at the end. na_columns (optional) receives, per stored row with missing
  // cells, the data columns that are missing. Messages go to error_msg (optional), except that a
  // nominal header column outside cols_to_read is printed. False on any failure, the outputs then
  // partly filled.
  static bool ReadDataFile(const FileInfo& file_info, const std::vector<std::string>& titles,
                           const std::set<int>& cols_to_read,
                           const std::vector<VariableParams>& var_params,
                           std::vector<std::string>* header,
                           std::vector<std::vector<math_utils::DataHolder>>* data_values,
                           std::map<int, std::set<std::string>>* nominal_columns,
                           std::map<int, std::set<int>>* na_columns, std::string* error_msg);

  // Reads the fields of `line` at the header columns cols_to_read into *values (refilled with one
  // cell per column to read). is_first_value holds one flag per data column; a flag is cleared
  // once a non-missing value is stored in its column. An empty line reads nothing. False, with a
  // message, on null values or flags, a flag list of the wrong size, a line too short for a column
  // or a token that cannot be stored.
  static bool ReadLine(const std::string& line, const std::string& delimiter,
                       const std::set<int>& cols_to_read, const int line_num,
                       const std::set<std::string>& na_strings,
                       const std::vector<VariableParams>& var_params,
                       std::vector<math_utils::DataHolder>* values,
                       std::map<int, std::set<std::string>>* nominal_columns,
                       std::set<int>* na_columns, std::vector<bool>* is_first_value,
                       bool* became_nominal, std::string* error_msg);
  // Reads every field of `line`, field i into data column i. With num_expected_values >= 0 the
  // line must have exactly that many fields (*values is resized to it); var_params and
  // is_first_value must hold one entry per field.
  static bool ReadLine(const std::string& line, const std::string& delimiter,
                       const int num_expected_values, const int line_num,
                       const std::set<std::string>& na_strings,
                       const std::vector<VariableParams>& var_params,
                       std::vector<math_utils::DataHolder>* values,
                       std::map<int, std::set<std::string>>* nominal_columns,
                       std::set<int>* na_columns, std::vector<bool>* is_first_value,
                       bool* became_nominal, std::string* error_msg);

  // Turns every cell of the given data columns into a text cell (a number without its text is
  // written with 17 decimals) and adds the texts to the column's set in *nominal_columns. Missing
  // cells keep the missing placeholder, which stays out of the set. False only on null pointers.
  static bool UpdateNominalColumns(const std::set<int>& columns,
                                   std::vector<std::vector<math_utils::DataHolder>>* data_values,
                                   std::map<int, std::set<std::string>>* nominal_columns,
                                   std::string* error_msg);

  // Replaces the value of every cell of a bucket column (a header column whose first collapse rule
  // is bucket(N)) by the midpoint of its bucket among N equal buckets between the column's lowest
  // and highest value; text and kind stay. False on a null pointer, a bucket column that was not
  // read (message appended), or, silently, a bucket cell that is missing, text or not finite.
  static bool UpdateBucketColumns(const std::set<int>& cols_read,
                                  const std::vector<VariableParams>& var_params,
                                  std::vector<std::vector<math_utils::DataHolder>>* data_values,
                                  std::string* error_msg);

  // One math_utils::DataRow per dependent value (n of them), with id, weight and families when
  // those lists are given (each empty or of size n) and the row's independent values from the
  // matrix (n rows). False, with a message, on a null output or mismatching sizes.
  static bool CopyDataFromOldFormatToNew(const std::vector<std::string>& ids,
                                         const std::vector<double>& weights,
                                         const std::vector<std::vector<std::string>>& families,
                                         const std::vector<double>& dep_vars,
                                         const Eigen::MatrixXd& indep_vars,
                                         std::vector<math_utils::DataRow>* output,
                                         std::string* error_msg);
  // The same with survival outcomes; here every list must have one entry per matrix row.
  static bool CopyDataFromOldFormatToNew(const std::vector<std::string>& ids,
                                         const std::vector<double>& weights,
                                         const std::vector<std::vector<std::string>>& families,
                                         const std::vector<math_utils::CensoringData>& dep_vars,
                                         const Eigen::MatrixXd& indep_vars,
                                         std::vector<math_utils::DataRow>* output,
                                         std::string* error_msg);

  // The note on the expected layout of a data file that the reader's format message quotes.
  static std::string PrintInputFormat();
};

}  // namespace file_reader_utils
