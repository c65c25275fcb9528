#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_holder.h"

namespace file_reader_utils {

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
                       const int header_index, const std::set<std::string> na_strings,
                       const std::vector<VariableCollapseParams>& rules,
                       std::vector<math_utils::DataHolder>* row,
                       std::map<int, std::set<std::string>>* nominal_columns, bool* became_nominal,
                       bool* is_na, std::set<int>* na_columns, std::string* error_msg);
};

}  // namespace file_reader_utils
