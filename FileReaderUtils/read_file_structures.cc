#include "FileReaderUtils/read_file_structures.h"

#include "StringUtils/string_utils.h"

namespace file_reader_utils {
namespace {

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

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

bool IsMissingCell(const std::string& text, const std::set<std::string>& na_strings) {
  if (IsBlank(text)) return true;
  const std::set<std::string>& texts = na_strings.empty() ? regression::NA_STRINGS : na_strings;
  return texts.count(text) > 0;
}

bool IsInfinityCell(const std::string& text, const std::string& infinity,
                    const bool blank_is_infinity) {
  return infinity.empty() ? blank_is_infinity && IsBlank(text) : text == infinity;
}

bool InfinityTextIsMissingText(const std::string& infinity, const bool blank_is_infinity,
                               const std::set<std::string>& na_strings) {
  return infinity.empty() ? blank_is_infinity : IsMissingCell(infinity, na_strings);
}

bool InfinityTextIsMissingText(const FileInfo& file) {
  return InfinityTextIsMissingText(file.infinity_char_, file.blank_is_infinity_, file.na_strings_);
}

int HeaderWidth(const std::vector<std::string>& titles) {
  int width = static_cast<int>(titles.size());
  while (width > 0 && titles[width - 1].empty()) --width;
  return width;
}

int RowWidth(const std::vector<std::string>& fields, const int header_width) {
  int width = static_cast<int>(fields.size());
  while (width > header_width && IsBlank(fields[width - 1])) --width;
  return width;
}

bool CheckRowWidth(const std::vector<std::string>& fields, const int header_width, const int row,
                   std::string* error_msg) {
  const int width = RowWidth(fields, header_width);
  if (width <= header_width) return true;
  if (error_msg != nullptr) {
    *error_msg += "ERROR: Data row " + string_utils::Itoa(row) + " has " +
                  string_utils::Itoa(width) + " fields, but the header has " +
                  string_utils::Itoa(header_width) +
                  " titles; a delimiter too many would shift its values into the wrong columns.\n";
  }
  return false;
}

bool SplitDataRow(const std::string& line, const std::string& delimiter, const int header_width,
                  const int row, std::vector<std::string>* fields, std::string* error_msg) {
  if (fields == nullptr) return false;
  size_t unclosed = 0;
  if (!string_utils::SplitDelimitedLine(line, delimiter, fields, &unclosed)) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Data row " + string_utils::Itoa(row) + " has a double quote that is " +
                    "not closed: field " + string_utils::Itoa(static_cast<int>(unclosed) + 1) +
                    " starts with a quote that does not end on that line.\n";
    }
    return false;
  }
  return header_width < 0 || CheckRowWidth(*fields, header_width, row, error_msg);
}

}  // namespace file_reader_utils

namespace regression {

const std::set<std::string> NA_STRINGS = {"", "NA", "N/A", "na", "n/a"};

}  // namespace regression
