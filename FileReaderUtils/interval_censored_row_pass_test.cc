#include "FileReaderUtils/interval_censored_row_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace file_reader_utils {
namespace {

// The warning on rows without an interval end names what their cells hold and the --inf_char
// that reads the commonest of them, written as a shell reads it back.
TEST(RowsWithoutEndWarningTest, NamesTheCellsAndTheInfCharThatReadsThem) {
  struct Case {
    const char* label;
    std::vector<std::string> texts;
    std::string infinity;
    bool blank_is_infinity;
    std::string warning;
  };
  const Case cases[] = {
      {"none", {}, "", false, ""},
      {"one empty cell, no --inf_char",
       {""},
       "",
       false,
       "WARNING: 1 data row was skipped because an interval end ('L' or 'R') is missing: 1 hold "
       "an empty cell. An open interval end is not a missing value: to read an empty cell there as "
       "an open end, give --inf_char \"\"."},
      // Blank cells are empty ones; the commonest text is advised.
      {"pandas blanks under --inf_char NA",
       {"", "  ", "N/A", ""},
       "NA",
       false,
       "WARNING: 4 data rows were skipped because an interval end ('L' or 'R') is missing: 3 hold "
       "an empty cell, 1 hold 'N/A'. An open interval end is not a missing value: to read an "
       "empty cell there as an open end, give --inf_char \"\" (given now: --inf_char NA)."},
      {"a text a shell would split",
       {"not seen", "not seen"},
       "Inf",
       false,
       "WARNING: 2 data rows were skipped because an interval end ('L' or 'R') is missing: 2 hold "
       "'not seen'. An open interval end is not a missing value: to read 'not seen' there as an "
       "open end, give --inf_char \"not seen\" (given now: --inf_char Inf)."},
      // Both ends open tell nothing; R reads such a row as missing too.
      {"both ends open",
       {"NA"},
       "NA",
       false,
       "WARNING: 1 data row was skipped because an interval end ('L' or 'R') is missing: 1 hold "
       "'NA' at both ends, which leaves no interval (R reads such a row as missing too)."},
      {"both ends blank and a NA",
       {"", "", "NA"},
       "",
       true,
       "WARNING: 3 data rows were skipped because an interval end ('L' or 'R') is missing: 2 hold "
       "an empty cell at both ends, which leaves no interval (R reads such a row as missing too), "
       "1 hold 'NA'. An open interval end is not a missing value: to read 'NA' there as an open "
       "end, give --inf_char NA (given now: --inf_char \"\")."},
  };
  for (const Case& c : cases) {
    RowsWithoutEnd rows;
    for (const std::string& text : c.texts) rows.Note(text);
    EXPECT_EQ(rows.count, static_cast<int>(c.texts.size())) << c.label;
    EXPECT_EQ(RowsWithoutEndWarning(rows, "'L' or 'R'", c.infinity, c.blank_is_infinity), c.warning)
        << c.label;
  }
}

TEST(RowsReadLineTest, SaysHowFarTheFileIsRead) {
  struct Case {
    int64_t rows;
    uint64_t bytes;
    uint64_t file_size;
    double seconds;
    std::string line;
  };
  const Case cases[] = {
      {1048576, 20000000, 60000000, 5.04, "\tRead 1048576 data rows (33% of the file) in 5.0 s."},
      {3000000, 60000000, 60000000, 12.96, "\tRead 3000000 data rows (100% of the file) in 13.0 s."},
      // A pipe's size is not known.
      {65536, 1000000, 0, 7.25, "\tRead 65536 data rows in 7.2 s."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RowsReadLine(c.rows, c.bytes, c.file_size, c.seconds), c.line);
  }
}

}  // namespace
}  // namespace file_reader_utils
