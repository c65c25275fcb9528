/*
 * Tells missing and infinite cells of a delimited file from ordinary ones, and splits data rows
 * while refusing those wider than the header. SplitDataRow has string_utils cut the line, then
 * passes the fields to CheckRowWidth; one template serves owned strings and views, so both count
 * alike. MissingTexts gives the answers of IsMissingCell from texts copied once. CellReading keeps
 * its map lookups between rows, so that cache must follow changes of the map.
 */
#include "FileReaderUtils/read_file_structures.h"

#include <algorithm>
#include <cstdint>

#include "StringUtils/string_utils.h"

namespace file_reader_utils {
namespace {

// Only space and tab are blank, so a carriage return counts as content; empty text is blank
// because the loop never runs.
bool IsBlank(const std::string_view text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// Drops blank fields from the end but stops at header_width. With a header of 3, five fields
// ending in "" and " " give 3; if the fifth is "7" the result is 5, since the blank fourth is no
// longer last. A shorter row keeps its own size.
template <typename Field>
int WidthOf(const std::vector<Field>& fields, const int header_width) {
  int width = static_cast<int>(fields.size());
  while (width > header_width && IsBlank(fields[width - 1])) --width;
  return width;
}

template <typename Field>
bool CheckWidthOf(const std::vector<Field>& fields, const int header_width, const int row,
                  std::string* error_msg) {
  const int width = WidthOf(fields, header_width);
  // Rows with fewer fields than the header pass here as well.
  if (width <= header_width) return true;
  if (error_msg != nullptr) {
    *error_msg += "ERROR: Data row " + string_utils::Itoa(row) + " has " +
                  string_utils::Itoa(width) + " fields, but the header has " +
                  string_utils::Itoa(header_width) +
                  " titles; a delimiter too many would shift its values into the wrong columns.\n";
  }
  return false;
}

// The message on data row `row` whose quoted field `unclosed` (from 0) is not closed.
std::string UnclosedQuoteMessage(const int row, const size_t unclosed) {
  return "ERROR: Data row " + string_utils::Itoa(row) + " has a double quote that is " +
         "not closed: field " + string_utils::Itoa(static_cast<int>(unclosed) + 1) +
         " starts with a quote that does not end on that line.\n";
}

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

bool IsMissingCell(const std::string_view text, const std::set<std::string>& na_strings) {
  if (IsBlank(text)) return true;
  // A handful of texts, compared by length first: every cell of a file is asked.
  for (const std::string& missing : na_strings.empty() ? regression::NA_STRINGS : na_strings) {
    if (missing.size() == text.size() && text.compare(missing) == 0) return true;
  }
  return false;
}

namespace {

// Lengths from 63 up share the top bit, because shifting a 64-bit value by 64 or more is
// undefined.
uint64_t LengthBit(const size_t length) { return uint64_t{1} << std::min<size_t>(length, 63); }

}  // namespace

MissingTexts::MissingTexts(const std::set<std::string>& na_strings) {
  for (const std::string& text : na_strings.empty() ? regression::NA_STRINGS : na_strings) {
    texts_.push_back(text);
    // The default texts have lengths 0, 2 and 3, which gives 1 + 4 + 8 = 13.
    lengths_ |= LengthBit(text.size());
  }
}

bool MissingTexts::Has(const std::string_view text) const {
  if (IsBlank(text)) return true;
  // A clear bit rules out every text; a set bit only allows a match, so the loop still has to
  // compare. With mask 13, "-9999" (length 5, value 32) stops here.
  if ((lengths_ & LengthBit(text.size())) == 0) return false;
  for (const std::string& missing : texts_) {
    if (missing == text) return true;
  }
  return false;
}

std::set<std::string>* CellReading::FindNominalValues(
    std::map<std::string, std::set<std::string>>* nominal, const std::string& name) const {
  // A column added to the map can make a kept null answer wrong, so a changed size drops them all.
  // `nominal` must not be null.
  if (nominal != map_ || nominal->size() != map_size_) {
    map_ = nominal;
    map_size_ = nominal->size();
    known_.clear();
  }
  const auto found = nominal->find(name);
  std::set<std::string>* values = found == nominal->end() ? nullptr : &found->second;
  // Null is kept too, which spares later lookups for columns that are not nominal. Kept pointers
  // outlast insertions because std::map never moves its elements.
  known_.emplace_back(&name, values);
  return values;
}

bool IsInfinityCell(const std::string_view text, const std::string& infinity,
                    const bool blank_is_infinity) {
  return infinity.empty() ? blank_is_infinity && IsBlank(text) : text == infinity;
}

bool InfinityTextIsMissingText(const std::string& infinity, const bool blank_is_infinity,
                               const std::set<std::string>& na_strings) {
  // A blank cell is missing whatever na_strings holds, so with an empty infinity text the flag
  // alone decides.
  return infinity.empty() ? blank_is_infinity : IsMissingCell(infinity, na_strings);
}

bool InfinityTextIsMissingText(const FileInfo& file) {
  return InfinityTextIsMissingText(file.infinity_char_, file.blank_is_infinity_, file.na_strings_);
}

int HeaderWidth(const std::vector<std::string>& titles) {
  // Empty titles inside the line still count: "a", "", "b", "" gives 3.
  int width = static_cast<int>(titles.size());
  while (width > 0 && titles[width - 1].empty()) --width;
  return width;
}

int RowWidth(const std::vector<std::string>& fields, const int header_width) {
  return WidthOf(fields, header_width);
}

int RowWidth(const std::vector<std::string_view>& fields, const int header_width) {
  return WidthOf(fields, header_width);
}

bool CheckRowWidth(const std::vector<std::string>& fields, const int header_width, const int row,
                   std::string* error_msg) {
  return CheckWidthOf(fields, header_width, row, error_msg);
}

bool CheckRowWidth(const std::vector<std::string_view>& fields, const int header_width,
                   const int row, std::string* error_msg) {
  return CheckWidthOf(fields, header_width, row, error_msg);
}

bool SplitDataRow(const std::string& line, const std::string& delimiter, const int header_width,
                  const int row, std::vector<std::string>* fields, std::string* error_msg) {
  if (fields == nullptr) return false;
  size_t unclosed = 0;
  if (!string_utils::SplitDelimitedLine(line, delimiter, fields, &unclosed)) {
    if (error_msg != nullptr) *error_msg += UnclosedQuoteMessage(row, unclosed);
    return false;
  }
  // A negative header_width skips the check. When the width is refused, *fields still holds the
  // split row.
  return header_width < 0 || CheckRowWidth(*fields, header_width, row, error_msg);
}

bool SplitDataRow(const std::string_view line, const std::string& delimiter, const int header_width,
                  const int row, std::vector<std::string_view>* fields, std::string* unquoted,
                  std::string* error_msg) {
  // The views point into `line` and *unquoted, so both must stay alive and unchanged for as long
  // as the fields are read.
  if (fields == nullptr || unquoted == nullptr) return false;
  size_t unclosed = 0;
  if (!string_utils::SplitDelimitedLineInPlace(line, delimiter, fields, unquoted, &unclosed)) {
    if (error_msg != nullptr) *error_msg += UnclosedQuoteMessage(row, unclosed);
    return false;
  }
  return header_width < 0 || CheckRowWidth(*fields, header_width, row, error_msg);
}

}  // namespace file_reader_utils

namespace regression {

// The extern declaration in the header gives this const object external linkage; without it each
// const at namespace scope is local to its file.
const std::set<std::string> NA_STRINGS = {"", "NA", "N/A", "na", "n/a"};

}  // namespace regression
