#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "FileReaderUtils/line_source.h"

namespace file_reader_utils {

// Reads the data rows of a file after its header line, without Windows line
// ends, split into fields at the delimiter (quoted fields read as SplitDataRow
// reads them). Blank lines are allowed only at the end of the file. When the
// first row has exactly one non-blank field more than the header has titles,
// every row starts with a row name (R's read.table rule, which R's write.table
// follows), and that first field is dropped from each row. The file is read in
// large blocks and a row's fields are views into them.
class DataRowReader {
 public:
  // Opens the file and reads its header line (ReadHeaderAfterComments: the
  // first line that does not begin with 'comment'), whose titles give the
  // number of fields a row may have; fails naming the file.
  bool Open(const std::string& file_name, const std::string& delimiter, std::string* error_msg,
            const std::string& comment = std::string());
  // The fields of the next non-blank row, its row name dropped. False at the
  // end of the file, and on a row after a blank line, a row that starts with
  // a byte-order mark (StartsWithByteOrderMark), a row with an unclosed
  // quote, a row with more fields than the header or, in a file with row
  // names, a row that does not have one field more than the header: then
  // failed() is true and the message went to 'error_msg'.
  bool Next(std::vector<std::string>* fields, std::string* error_msg);
  // The same with the fields as views, valid until the next call.
  bool Next(std::vector<std::string_view>* fields, std::string* error_msg);
  // Number of the row last read, 1 being the first row after the header.
  int row() const { return row_; }
  bool failed() const { return failed_; }
  // How far the rows read reach into the file: its bytes taken so far and its size (0 when it
  // has none, as a pipe).
  uint64_t bytes_read() const { return lines_.bytes_taken(); }
  uint64_t file_size() const { return lines_.file_size(); }

 private:
  enum class RowNames { kUnknown, kYes, kNo };

  // Settles from the first row whether rows start with a row name, then checks the row's width
  // and drops its row name. A first row one field wider than the header whose next row is not is
  // refused: it holds a stray delimiter, not a row name.
  bool FitToHeader(std::vector<std::string_view>* fields, std::string* error_msg);
  // The width (RowWidth) of the next non-blank row, read ahead without moving the reader, and
  // its number in *row; -1 when there is none or its quotes are not closed. The fields of the row
  // last read are kept in fields_kept_ meanwhile.
  int NextRowWidth(std::vector<std::string_view>* fields, int* row);

  LineSource lines_;
  std::string delimiter_;
  // The texts of the quoted fields of the row last read.
  std::string unquoted_;
  // The first row's fields while the row after it is looked at.
  std::vector<std::string> fields_kept_;
  std::vector<std::string_view> views_;
  int header_width_ = 0;
  int row_ = 0;
  int first_blank_row_ = 0;
  bool failed_ = false;
  RowNames row_names_ = RowNames::kUnknown;
};

}  // namespace file_reader_utils
