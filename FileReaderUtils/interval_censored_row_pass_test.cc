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
    for (size_t i = 0; i < c.texts.size(); ++i) rows.Note(c.texts[i], static_cast<int>(i) + 1);
    EXPECT_EQ(rows.count, static_cast<int>(c.texts.size())) << c.label;
    EXPECT_EQ(RowsWithoutEndWarning(rows, "'L' or 'R'", c.infinity, c.blank_is_infinity), c.warning)
        << c.label;
  }
}

// A visit's time is no interval end: no --inf_char reads a missing one, and the infinity text
// there is no open end.
TEST(RowsWithoutEndWarningTest, MissingTimesOfVisitsAreNamedWithoutAdvice) {
  RowsWithoutEnd rows;
  rows.Note("", 4);
  rows.Note("NA", 9);
  rows.Note(" ", 12);
  EXPECT_EQ(RowsWithoutEndWarning(rows, "'time'", "NA", false, false),
            "WARNING: 3 data rows were skipped because the time ('time') is missing: 2 hold an "
            "empty cell, 1 hold 'NA'.");
}

// Interval ends that are missing, as R and pandas write open ends, refuse the file: the message
// names the rows by what they hold and where each text first stands, and the two readings of such
// a cell. Rows open at both ends tell nothing and are no reason to refuse.
TEST(RowsWithoutEndRefusalTest, NamesTheRowsAndBothReadingsOfTheirCells) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, int>> rows;  // text, data row
    std::string infinity;
    bool blank_is_infinity;
    std::string refusal;
  };
  const std::string kReadings =
      ". Such a cell is either an open end or a missing value, and the fit differs with the "
      "reading: for an open end (an open right end is right-censored, an open left end "
      "left-censored; R's Surv(type = \"interval2\") writes either as NA, pandas as an empty "
      "cell), give ";
  const std::string kRemove = "; for a missing value, remove those rows first.";
  const Case cases[] = {
      {"none", {}, "Inf", false, ""},
      {"R's NA right ends under --inf_char Inf",
       {{"NA", 3}, {"NA", 5}, {"NA", 11}},
       "Inf",
       false,
       "ERROR: 3 data rows have no value at an interval end ('L' or 'R'): 3 hold 'NA' (the first "
       "on data row 3)" +
           kReadings + "--inf_char NA (given now: --inf_char Inf)" + kRemove},
      {"one empty cell, no --inf_char",
       {{"  ", 7}},
       "",
       false,
       "ERROR: 1 data row has no value at an interval end ('L' or 'R'): 1 holds an empty cell "
       "(data row 7)" +
           kReadings + "--inf_char \"\"" + kRemove},
      // pandas' empty cells beside a NA the user read as open: the commonest text is advised.
      {"empty cells under --inf_char NA",
       {{"", 2}, {"NA", 4}, {"", 6}},
       "NA",
       false,
       "ERROR: 2 data rows have no value at an interval end ('L' or 'R'): 2 hold an empty cell "
       "(the first on data row 2)" +
           kReadings + "--inf_char \"\" (given now: --inf_char NA)" + kRemove},
      {"open at both ends only", {{"NA", 2}, {"NA", 8}}, "NA", false, ""},
      {"two texts",
       {{"N/A", 9}, {"", 3}, {"", 4}},
       "",
       false,
       "ERROR: 3 data rows have no value at an interval end ('L' or 'R'): 2 hold an empty cell "
       "(the first on data row 3), 1 holds 'N/A' (data row 9)" +
           kReadings + "--inf_char \"\"" + kRemove},
  };
  for (const Case& c : cases) {
    RowsWithoutEnd rows;
    for (const auto& row : c.rows) rows.Note(row.first, row.second);
    EXPECT_EQ(RowsWithoutEndRefusal(rows, "'L' or 'R'", c.infinity, c.blank_is_infinity), c.refusal)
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
