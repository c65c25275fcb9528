/*
 * Reads a delimited text file row by row and holds each row to the width set by the header. Open
 * comes first, since it stores the delimiter and header width that the later steps use. Each row
 * then passes through the view form of Next, which takes a line, splits it and hands the fields to
 * FitToHeader. The first row also settles whether rows carry names, with NextRowWidth looking one
 * row ahead. Once a row is refused, failed_ stays set and no later call returns a row.
 */
#include "FileReaderUtils/data_row_reader.h"

#include <string>
#include <string_view>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "FileReaderUtils/read_file_utils.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using std::string;
using std::string_view;
using std::vector;

bool DataRowReader::Open(const string& file_name, const string& delimiter, string* error_msg,
                         const string& comment) {
  if (!lines_.Open(file_name)) {
    if (error_msg != nullptr) *error_msg += "ERROR: Unable to open file '" + file_name + "'.\n";
    return false;
  }
  string header;
  string problem;
  // An empty 'problem' after a failure stands for a file without a header line; otherwise its text
  // is passed on as the message.
  if (!ReadHeaderAfterComments(&lines_, comment, file_name, &header, &problem)) {
    if (error_msg != nullptr) {
      *error_msg +=
          problem.empty() ? "ERROR: Empty Input Data file '" + file_name + "'\n" : problem;
    }
    return false;
  }
  delimiter_ = delimiter;
  vector<string> titles;
  string_utils::SplitDelimitedLine(header, delimiter_, &titles);
  header_width_ = HeaderWidth(titles);
  // A header with a trailing delimiter is not one short of its rows.
  if (header_width_ < static_cast<int>(titles.size())) row_names_ = RowNames::kNo;
  return true;
}

bool DataRowReader::FitToHeader(vector<string_view>* fields, string* error_msg) {
  if (row_names_ == RowNames::kUnknown) {
    // R's read.table rule: a header one title short of the first row means that every row starts
    // with its name (R's write.table writes them so). A blank extra field is a trailing delimiter.
    row_names_ = header_width_ > 0 && RowWidth(*fields, header_width_) == header_width_ + 1
                     ? RowNames::kYes
                     : RowNames::kNo;
    // A stray delimiter on the first row alone looks the same; the next row tells them apart.
    int next_row = 0;
    // The look-ahead runs only when the first row seems to carry a name. With 3 titles and a first
    // row of 4 fields, a next row of 3 is refused here. A next row of 5, or none at all (-1),
    // leaves the names accepted, and the row of 5 then fails the width check on its own turn.
    if (row_names_ == RowNames::kYes && NextRowWidth(fields, &next_row) == header_width_) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: Data row " + string_utils::Itoa(row_) + " has " +
                      string_utils::Itoa(header_width_ + 1) + " fields, one more than the " +
                      string_utils::Itoa(header_width_) + " titles of the header, but data row " +
                      string_utils::Itoa(next_row) + " has " + string_utils::Itoa(header_width_) +
                      ": a delimiter too many on data row " + string_utils::Itoa(row_) +
                      " would shift its values into the wrong columns. (Only when every row has " +
                      "one field more than the header is its first field a row name, as R's " +
                      "write.table writes them.)\n";
      }
      return false;
    }
  }
  if (row_names_ == RowNames::kNo) return CheckRowWidth(*fields, header_width_, row_, error_msg);
  const int width = RowWidth(*fields, header_width_ + 1);
  if (width != header_width_ + 1) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Data row " + string_utils::Itoa(row_) + " has " +
                    string_utils::Itoa(width) + " fields, but the rows before it have " +
                    string_utils::Itoa(header_width_ + 1) + ": a row name, then one field for " +
                    "each of the header's " + string_utils::Itoa(header_width_) +
                    " titles (as R's write.table writes them).\n";
    }
    return false;
  }
  // The name is dropped only after the width check, which counts it.
  fields->erase(fields->begin());
  return true;
}

int DataRowReader::NextRowWidth(vector<string_view>* fields, int* row) {
  // Reading ahead may move the buffer the row's fields point into.
  fields_kept_.assign(fields->begin(), fields->end());
  // The views must point at the copies before LookAhead runs, and they stay good afterwards
  // because fields_kept_ is not written again while this row is in use.
  fields->assign(fields_kept_.begin(), fields_kept_.end());
  int width = -1;
  *row = row_;
  vector<string_view> next_fields;
  string next_unquoted;
  lines_.LookAhead([&](const string_view line) {
    // Blank lines count too, so the number agrees with the one Next will give that row.
    ++*row;
    if (line.empty()) return false;
    if (string_utils::SplitDelimitedLineInPlace(line, delimiter_, &next_fields, &next_unquoted)) {
      width = RowWidth(next_fields, header_width_ + 1);
    }
    return true;
  });
  return width;
}

bool DataRowReader::Next(vector<string_view>* fields, string* error_msg) {
  if (fields == nullptr || failed_) return false;
  string_view line;
  while (lines_.NextLine(&line)) {
    ++row_;
    if (line.empty()) {
      // A blank line is no error yet: only a later non-blank row makes it one. With rows 2 and 3
      // blank and row 4 filled, the message names row 2.
      if (first_blank_row_ == 0) first_blank_row_ = row_;
      continue;
    }
    if (StartsWithByteOrderMark(line)) {
      if (error_msg != nullptr) *error_msg += ByteOrderMarkRowMessage(row_);
      failed_ = true;
      return false;
    }
    if (first_blank_row_ != 0) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: Empty line on data row " + string_utils::Itoa(first_blank_row_) +
                      " of the input data file.\n";
      }
      failed_ = true;
      return false;
    }
    if (!SplitDataRow(line, delimiter_, -1, row_, fields, &unquoted_, error_msg) ||
        !FitToHeader(fields, error_msg)) {
      failed_ = true;
      return false;
    }
    return true;
  }
  // Reached at the end of the file, trailing blank lines included; failed_ is still false, which
  // tells this from a refused row.
  return false;
}

bool DataRowReader::Next(vector<string>* fields, string* error_msg) {
  // Checked here because the call below gets &views_, which is never null.
  if (fields == nullptr) return false;
  if (!Next(&views_, error_msg)) return false;
  fields->resize(views_.size());
  for (size_t i = 0; i < views_.size(); ++i) (*fields)[i].assign(views_[i]);
  return true;
}

}  // namespace file_reader_utils
