// Data cells and rows: the values read from data files, and the text of a cell.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

namespace math_utils {

// Which member of a DataHolder holds the cell. Any other value counts as empty. The values 1 and
// 2 also name the kind of value that a collapse rule produces.
enum DataHolderType : int32_t {
  DATA_HOLDER_EMPTY = 0,
  DATA_HOLDER_STRING = 1,
  DATA_HOLDER_NUMERIC = 2,
};

// One data cell: empty, text (name_) or a number (value_). A numeric cell may also carry in
// name_ the text from which it was read. A missing value is a text cell holding NA_STRING.
struct DataHolder {
  double value_ = 0.0;
  std::string name_;
  DataHolderType type_ = DATA_HOLDER_EMPTY;
};

// Cells compare by kind first, then text cells by text and numeric cells by number; every empty
// cell (any kind other than text and number) equals every other one.
bool operator==(const DataHolder& lhs, const DataHolder& rhs);
bool operator!=(const DataHolder& lhs, const DataHolder& rhs);
bool operator<(const DataHolder& lhs, const DataHolder& rhs);

// The survival outcome of one row. DBL_MIN marks a time that is not set.
struct CensoringData {
  double survival_time_ = DBL_MIN;
  double censoring_time_ = DBL_MIN;
  // True when the subject was still event-free at the censoring time.
  bool is_alive_ = false;
};

// One data row in the row-per-subject form. Only one of dep_var_ and cox_dep_var_ is filled for
// a data set; DBL_MIN marks it unset.
struct DataRow {
  std::string id_;
  // -1.0: the row has no weight.
  double weight_ = -1.0;
  std::vector<std::string> families_;
  double dep_var_ = DBL_MIN;
  CensoringData cox_dep_var_;
  // Covariate values in column order.
  std::vector<double> indep_vars_;
};

// The text of a cell: name_ for a text cell, the number by string_utils::Itoa (six significant
// digits) for a numeric cell, the empty string otherwise.
std::string GetDataHolderString(const DataHolder& cell);
// As above, but a numeric cell is written in fixed notation with `precision` decimals when
// precision is above 0.
std::string GetDataHolderString(const DataHolder& cell, const int precision);
// As the form with a precision, except that a numeric cell with prefer_text set and a non-empty
// name_ gives name_.
std::string GetDataHolderString(const DataHolder& cell, const bool prefer_text,
                                const int precision);

}  // namespace math_utils
