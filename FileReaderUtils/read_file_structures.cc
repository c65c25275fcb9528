#include "FileReaderUtils/read_file_structures.h"

namespace file_reader_utils {

OutsideIntervalParams::OutsideIntervalParams() {
  default_left_val_.type_ = math_utils::DATA_HOLDER_NUMERIC;
  default_right_val_.type_ = math_utils::DATA_HOLDER_NUMERIC;
}

bool operator<(const VariableColumn& lhs, const VariableColumn& rhs) {
  // std::string compares through char_traits<char>, which orders bytes as unsigned characters.
  const int by_name = lhs.name_.compare(rhs.name_);
  if (by_name != 0) return by_name < 0;
  return lhs.index_ < rhs.index_;
}

}  // namespace file_reader_utils

namespace regression {

const std::set<std::string> NA_STRINGS = {"", "NA", "N/A", "na", "n/a"};

}  // namespace regression
