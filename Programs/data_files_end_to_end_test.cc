// Runs the built ostrelund program on data files written the way R, spreadsheets and pandas write
// them: blank cells, quoted titles and cells, trailing delimiters, stray delimiters, and R's
// coding of right-censored subjects.
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/end_to_end_test_support.h"
#include "gtest/gtest.h"

namespace ostrelund_test {
namespace {

using Edit = std::function<void(int row, std::vector<std::string>* fields)>;

std::vector<std::string> SplitOn(const std::string& line, const char delimiter) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(line);
  while (std::getline(stream, field, delimiter)) fields.push_back(field);
  if (!line.empty() && line.back() == delimiter) fields.push_back("");
  return fields;
}

// The tab-separated `text` with every line (row 0 the header) passed through `edit` and joined
// again with `sep`.
std::string Rewrite(const std::string& text, const std::string& sep, const Edit& edit) {
  std::istringstream lines(text);
  std::ostringstream out;
  std::string line;
  for (int row = 0; std::getline(lines, line); ++row) {
    std::vector<std::string> fields = SplitOn(line, '\t');
    if (edit) edit(row, &fields);
    for (size_t i = 0; i < fields.size(); ++i) out << (i > 0 ? sep : "") << fields[i];
    out << "\n";
  }
  return out.str();
}

// Sets the cell of `column` on data rows 2 and 5 to `text`.
Edit CellsOfRows2And5(const size_t column, const std::string& text) {
  return [column, text](const int row, std::vector<std::string>* fields) {
    if (row == 2 || row == 5) (*fields)[column] = text;
  };
}

// The covariate X_2 of rows 2 and 3 and the id of row 7 of the time-dependent layout as `text`.
Edit CellsOfRows2And3AndIdOfRow7(const std::string& text) {
  return [text](const int row, std::vector<std::string>* fields) {
    if (row == 2 || row == 3) (*fields)[4] = text;
    if (row == 7) (*fields)[0] = text;
  };
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

void QuoteAll(int, std::vector<std::string>* fields) {
  for (std::string& field : *fields) field = Quoted(field);
}

// Comment lines before the header, which R's read.table skips.
void CommentLinesFirst(int row, std::vector<std::string>* fields) {
  if (row == 0) {
    (*fields)[0] = "# simulated subjects\n# written by make_example_data\n" + (*fields)[0];
  }
}

// A UTF-8 byte-order mark at the start of data row 4, as where a second file was joined on.
void MarkOfAJoinedFile(int row, std::vector<std::string>* fields) {
  if (row == 4) (*fields)[0] = "\xEF\xBB\xBF" + (*fields)[0];
}

// R's Surv(type = "interval2") writes the open end of a right-censored subject as NA.
void RCoded(int, std::vector<std::string>* fields) {
  if ((*fields)[1] == "Inf") (*fields)[1] = "NA";
}

// Puts `name(row)` before the fields of every data row and `title` before the titles, as R and
// pandas write row names or an index; no title at all (nullptr) leaves the header one short.
Edit WithRowNames(const char* title, const std::function<std::string(int row)>& name) {
  return [title, name](const int row, std::vector<std::string>* fields) {
    if (row > 0) {
      fields->insert(fields->begin(), name(row));
    } else if (title != nullptr) {
      fields->insert(fields->begin(), title);
    }
  };
}

// R's write.csv and write.table: titles and row names quoted, the row names counted from 1.
Edit RWritten(const char* row_names_title) {
  const Edit row_names =
      WithRowNames(row_names_title, [](const int row) { return Quoted(std::to_string(row)); });
  return [row_names](const int row, std::vector<std::string>* fields) {
    if (row == 0) QuoteAll(row, fields);
    row_names(row, fields);
  };
}

// Replaces `from` by `to` in the cells of `column` on the data rows.
Edit Recode(const size_t column, const std::string& from, const std::string& to) {
  return [column, from, to](const int row, std::vector<std::string>* fields) {
    if (row > 0 && (*fields)[column] == from) (*fields)[column] = to;
  };
}

Edit Both(const Edit& first, const Edit& second) {
  return [first, second](const int row, std::vector<std::string>* fields) {
    first(row, fields);
    second(row, fields);
  };
}

class DataFilesTest : public EndToEndTest {};

// The cases of each layout are a test of their own: all of them, each a run of the sanitized
// program, took about as long as one test may.
class FilesAsUsersWriteThemTest : public DataFilesTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(FilesAsUsersWriteThemTest, FilesAsUsersWriteThem) {
  // Simulated data with known truth: (L, R, X_1, X_2) per subject, and the same subjects in the
  // time-dependent layout (id, time, status, X_1, X_2).
  const std::string indep = ReadFile(Generate("files_indep.txt", "indep", 300, 0.0, 1));
  const std::string dep = ReadFile(Generate("files_dep.txt", "dep", 300, 0.0, 1));
  int right_censored = 0;
  for (size_t at = indep.find("\tInf\t"); at != std::string::npos;
       at = indep.find("\tInf\t", at + 1)) {
    ++right_censored;
  }
  ASSERT_GT(right_censored, 0);
  // The data row of the first right-censored subject (the header is no data row).
  const std::string before_first = indep.substr(0, indep.find("\tInf\t"));
  const std::string first_right_censored =
      std::to_string(std::count(before_first.begin(), before_first.end(), '\n'));
  // How the refusal of missing interval ends goes on after what the rows hold.
  const std::string kReadings =
      ". Such a cell is either an open end or a missing value, and the fit differs with the "
      "reading: for an open end (an open right end is right-censored, an open left end "
      "left-censored; R's Surv(type = \"interval2\") writes either as NA, pandas as an empty "
      "cell), give ";

  // Right-censored ends are "Inf" unless a case gives its own --inf_char.
  const std::vector<std::string> kIndepModel = {"--model", "(L, R)=X_1+X_2"};
  const std::vector<std::string> kDepModel = {"--id_col", "id", "--model",
                                              "(time, status)=X_1+X_2"};
  const std::string kMarkOfAJoinedFile =
      "ERROR: Data row 4 starts with a UTF-8 byte-order mark, which stands at the start of a file: "
      "the file looks like two files joined (as cat joins them). Remove the mark, and the second "
      "file's header line if it has one.\n";
  const std::string kNoQuote =
      "ERROR: Data row 3 has a double quote that is not closed: field 4 "
      "starts with a quote that does not end on that line.\n";
  // The results file's counts of rows, as the console gives them.
  const std::string kMissingTimes = "Num data rows skipped for a missing time ('time'): ";
  const std::string kValued =
      "Num data rows that lost only a missing covariate cell (status kept, the covariate valued "
      "from the subject's other rows): ";
  struct Case {
    const char* label;
    bool time_dependent;
    Edit edit;
    std::string sep;
    std::vector<std::string> extra_args;
    int exit_status;
    // A line the run prints (verbatim), or nothing.
    std::string message;
    // Label of the case whose estimates this run must give; none when empty.
    std::string same_as;
    // Line the results file must hold; none when empty.
    std::string results_line;
  };
  const Case cases[] = {
      {"as generated",
       false,
       nullptr,
       "\t",
       {},
       0,
       "",
       "",
       "Num Subjects skipped for missing "
       "values: 0 (of 300 read)"},
      {"NA cells",
       false,
       CellsOfRows2And5(3, "NA"),
       "\t",
       {},
       0,
       "",
       "",
       "Num Subjects skipped for missing values: 2 (of 300 read)"},
      // One blank cell must not turn X_2 into 41 indicator terms: it is missing, like NA.
      {"empty cells",
       false,
       CellsOfRows2And5(3, ""),
       "\t",
       {},
       0,
       "",
       "NA cells",
       "Num Subjects skipped for missing values: 2 (of 300 read)"},
      {"blank cells", false, CellsOfRows2And5(3, "  "), "\t", {}, 0, "", "NA cells", ""},
      {"empty cells, comma-separated",
       false,
       CellsOfRows2And5(3, ""),
       ",",
       {},
       0,
       "",
       "NA cells",
       ""},
      {"trailing delimiter",
       false,
       [](int, std::vector<std::string>* fields) { fields->push_back(""); },
       ",",
       {},
       0,
       "",
       "as generated",
       ""},
      // R's write.csv: quoted titles; quoted numbers stay numbers.
      {"quoted titles",
       false,
       [](int row, std::vector<std::string>* fields) {
         if (row == 0) QuoteAll(row, fields);
       },
       ",",
       {},
       0,
       "",
       "as generated",
       ""},
      {"quoted cells", false, QuoteAll, ",", {}, 0, "", "as generated", ""},
      {"quoted delimiter",
       false,
       [](int row, std::vector<std::string>* fields) {
         fields->insert(fields->begin() + 2, row == 0 ? "city" : Quoted("New York, NY"));
       },
       ",",
       {},
       0,
       "",
       "as generated",
       ""},
      {"unclosed quote",
       false,
       [](int row, std::vector<std::string>* fields) {
         if (row == 3) (*fields)[3] = "\"0.5";
       },
       ",",
       {},
       255,
       "ERROR in reading data file:\n" + kNoQuote,
       "",
       ""},
      // A stray delimiter shifts the row's values; the row is refused, not fitted.
      {"extra field",
       false,
       [](int row, std::vector<std::string>* fields) {
         if (row == 3) fields->insert(fields->begin() + 2, "");
       },
       ",",
       {},
       255,
       "ERROR: Data row 3 has 5 fields, but the header has 4 titles; a delimiter too many would "
       "shift its values into the wrong columns.\n",
       "",
       ""},
      // R's open right ends, NA, read as missing would leave out every right-censored subject:
      // a fit of another study. The file is refused, saying which reading to give.
      {"R coding",
       false,
       RCoded,
       "\t",
       {},
       255,
       "ERROR in reading data file:\nERROR: " + std::to_string(right_censored) +
           " data rows have no value at an interval end ('L' or 'R'): " +
           std::to_string(right_censored) + " hold 'NA' (the first on data row " +
           first_right_censored + ")" + kReadings +
           "--inf_char NA (given now: --inf_char Inf); for a missing value, remove those rows "
           "first.\n",
       "",
       ""},
      // pandas writes an open right end as an empty cell, which an R user's --inf_char NA does
      // not read.
      {"pandas to_csv, blank right ends, --inf_char NA",
       false,
       Recode(1, "Inf", ""),
       ",",
       {"--inf_char", "NA"},
       255,
       "ERROR: " + std::to_string(right_censored) +
           " data rows have no value at an interval end ('L' or 'R'): " +
           std::to_string(right_censored) + " hold an empty cell (the first on data row " +
           first_right_censored + ")" + kReadings +
           "--inf_char \"\" (given now: --inf_char NA); for a missing value, remove those rows "
           "first.\n",
       "",
       ""},
      {"R coding with --inf_char NA",
       false,
       RCoded,
       "\t",
       {"--inf_char", "NA"},
       0,
       "",
       "as generated",
       ""},
      // NA stays missing in a covariate when it also stands for infinity.
      {"--inf_char NA keeps NA cells missing",
       false,
       [](int row, std::vector<std::string>* fields) {
         RCoded(row, fields);
         CellsOfRows2And5(3, "NA")(row, fields);
       },
       "\t",
       {"--inf_char", "NA"},
       0,
       "",
       "NA cells",
       ""},
      // R's write.csv default: a first column of quoted row names under an empty title.
      {"R write.csv default", false, RWritten("\"\""), ",", {}, 0, "", "as generated", ""},
      // R's write.table default: the header has no title over the row names.
      {"R write.table default", false, RWritten(nullptr), "\t", {}, 0, "", "as generated", ""},
      {"pandas to_csv with its index",
       false,
       WithRowNames("", [](const int row) { return std::to_string(row - 1); }),
       ",",
       {},
       0,
       "",
       "as generated",
       ""},
      // pandas writes np.inf as inf, which the R user's --inf_char Inf does not read.
      {"pandas to_csv, inf right ends, --inf_char Inf",
       false,
       Recode(1, "Inf", "inf"),
       ",",
       {},
       255,
       "ERROR in Reading data value: Unable to parse 'inf' as a numeric value (column 'R', data "
       "row 1). To read 'inf' as an open interval end (right-censored), give --inf_char inf (given "
       "now: --inf_char Inf).\n",
       "",
       ""},
      {"pandas to_csv, inf right ends, --inf_char inf",
       false,
       Recode(1, "Inf", "inf"),
       ",",
       {"--inf_char", "inf"},
       0,
       "",
       "as generated",
       ""},
      // pandas writes an open right end (NaN) as an empty cell.
      {"pandas to_csv, blank right ends, --inf_char \"\"",
       false,
       Recode(1, "Inf", ""),
       ",",
       {"--inf_char", ""},
       0,
       "",
       "as generated",
       ""},
      {"pandas to_csv, blank left and right ends, --inf_char \"\"",
       false,
       Both(Recode(0, "0", ""), Recode(1, "Inf", "")),
       ",",
       {"--inf_char", ""},
       0,
       "",
       "as generated",
       ""},
      // R's Surv(type = "interval2") writes NA for an open left end too: the generated file has
      // L = 0 there.
      {"R coding of open left and right ends with --inf_char NA",
       false,
       Both(Recode(0, "0", "NA"), RCoded),
       "\t",
       {"--inf_char", "NA"},
       0,
       "",
       "as generated",
       ""},
      {"byte-order mark",
       false,
       [](int row, std::vector<std::string>* fields) {
         if (row == 0) (*fields)[0] = "\xEF\xBB\xBF" + (*fields)[0];
       },
       ",",
       {},
       0,
       "",
       "as generated",
       ""},
      {"comment lines before the header", false, CommentLinesFirst, "\t", {}, 0, "", "as generated",
       ""},
      // Two exports joined with cat: the second one's byte-order mark starts a later row.
      {"byte-order mark on a later row",
       false,
       MarkOfAJoinedFile,
       "\t",
       {},
       255,
       "ERROR in reading data file:\n" + kMarkOfAJoinedFile,
       "",
       ""},
      {"row names, a row without its name",
       false,
       [](int row, std::vector<std::string>* fields) {
         if (row != 3) RWritten(nullptr)(row, fields);
       },
       "\t",
       {},
       255,
       "ERROR: Data row 3 has 4 fields, but the rows before it have 5: a row name, then one field "
       "for each of the header's 4 titles (as R's write.table writes them).\n",
       "",
       ""},
      {"infinite left end",
       false,
       Recode(0, "0", "Inf"),
       "\t",
       {},
       255,
       "is not below the right end R (0.5) on data row 2. An interval open on the left starts at "
       "time 0: write its L as 0 (or as NA, with --inf_char NA, as R's Surv(type = "
       "\"interval2\") writes it).\n",
       "",
       ""},
      {"time-dependent, as generated", true, nullptr, "\t", {}, 0, "", "", ""},
      {"time-dependent, comment lines before the header",
       true,
       CommentLinesFirst,
       "\t",
       {},
       0,
       "",
       "time-dependent, as generated",
       ""},
      // The mark would otherwise start the id of a new subject.
      {"time-dependent, byte-order mark on a later row",
       true,
       MarkOfAJoinedFile,
       "\t",
       {},
       255,
       "ERROR in reading data file:\n" + kMarkOfAJoinedFile,
       "",
       ""},
      {"time-dependent, R write.table default",
       true,
       RWritten(nullptr),
       "\t",
       {},
       0,
       "",
       "time-dependent, as generated",
       ""},
      // Subject S2 has only row 5; S1 keeps its other rows.
      {"time-dependent, NA cells",
       true,
       CellsOfRows2And5(4, "NA"),
       "\t",
       {},
       0,
       "\tFound 299 Subjects (754 data rows read; 1 Subjects skipped due to missing values; 1 data "
       "row with missing covariate cells kept its status, the cells valued at its time from the "
       "subject's other rows by the --extrapolation rule), ",
       "",
       "Num data rows skipped for missing values: 0\n" + kMissingTimes + "0\n" + kValued + "1"},
      // A row skipped while its subject stays is counted too.
      {"time-dependent, one NA cell",
       true,
       [](int row, std::vector<std::string>* fields) {
         if (row == 2) (*fields)[4] = "NA";
       },
       "\t",
       {},
       0,
       "\tFound 300 Subjects (754 data rows read; no data row skipped due to missing values; 1 "
       "data row with missing covariate cells kept its status, the cells valued at its time from "
       "the subject's other rows by the --extrapolation rule), ",
       "",
       "Num data rows that lost only a missing covariate cell (status kept, the covariate valued "
       "from the subject's other rows): 1"},
      // Rows 2 and 3 of S1 valued from its other rows; row 7 has no subject and is skipped.
      {"time-dependent, NA cells and an NA id",
       true,
       CellsOfRows2And3AndIdOfRow7("NA"),
       "\t",
       {},
       0,
       "\tFound 300 Subjects (754 data rows read; 1 data row skipped due to missing values; 2 data "
       "rows with missing covariate cells kept their status, the cells valued at their time from "
       "the subject's other rows by the --extrapolation rule), ",
       "",
       "Num data rows skipped for missing values: 1\n" + kMissingTimes + "0\n" + kValued + "2"},
      {"time-dependent, empty cells",
       true,
       CellsOfRows2And5(4, ""),
       "\t",
       {},
       0,
       "",
       "time-dependent, NA cells",
       ""},
      {"time-dependent, empty times",
       true,
       CellsOfRows2And5(1, ""),
       "\t",
       {},
       0,
       "WARNING: 2 data rows were skipped because the time ('time') is missing: 2 hold an empty "
       "cell.\n",
       "",
       "Num data rows skipped for a missing time ('time'): 2"},
      // Subject S2's only row, status 1, moved to time 0: its interval (0, 0] holds no time.
      {"time-dependent, event at time 0",
       true,
       [](int row, std::vector<std::string>* fields) {
         if (row == 5) (*fields)[1] = "0";
       },
       "\t",
       {},
       255,
       "ERROR: Subject 'S2' has status 1 at time 0 on data row 5; an event comes after time 0, so "
       "a status of 1 needs a time above 0.\n",
       "",
       ""},
      {"time-dependent, quoted cells",
       true,
       QuoteAll,
       ",",
       {},
       0,
       "",
       "time-dependent, as generated",
       ""},
  };
  std::map<std::string, std::vector<std::vector<double>>> estimates;
  for (const Case& c : cases) {
    // A case's estimates are compared only with those of a case of the same layout.
    if (c.time_dependent != GetParam()) continue;
    const std::string in = Path("file.txt");
    std::ofstream(in) << Rewrite(c.time_dependent ? dep : indep, c.sep, c.edit);
    const std::string out = Path("file_out.txt");
    std::remove(out.c_str());
    std::vector<std::string> args = {"--in", in,  "--out",        out, "--sep", c.sep,
                                     "--r",  "0", "--no_variance"};
    const std::vector<std::string>& model = c.time_dependent ? kDepModel : kIndepModel;
    args.insert(args.end(), model.begin(), model.end());
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    if (!c.time_dependent && c.extra_args.empty()) args.insert(args.end(), {"--inf_char", "Inf"});
    std::string output;
    EXPECT_EQ(Run(kProgram, args, &output), c.exit_status) << c.label << "\n" << output;
    if (!c.message.empty()) {
      EXPECT_NE(output.find(c.message), std::string::npos) << c.label << "\n" << output;
    }
    if (c.exit_status != 0) {
      EXPECT_FALSE(FileExists(out)) << c.label;
      continue;
    }
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << c.label << "\n" << output;
    const std::string results = ReadFile(out);
    if (!c.results_line.empty()) {
      EXPECT_NE(results.find("\n" + c.results_line + "\n"), std::string::npos) << c.label << "\n"
                                                                               << results;
    }
    // Beta and lambda rows of the provisional form; beta has one value per covariate.
    const std::vector<std::vector<double>> rows = ParseResults(results).provisional_rows;
    ASSERT_EQ(rows.size(), 2u) << c.label;
    EXPECT_EQ(rows[0].size(), 2u) << c.label;
    estimates[c.label] = rows;
    if (c.same_as.empty()) continue;
    const auto reference = estimates.find(c.same_as);
    ASSERT_NE(reference, estimates.end()) << c.label;
    ASSERT_EQ(rows[1].size(), reference->second[1].size()) << c.label;
    for (size_t i = 0; i < 2; ++i) {
      for (size_t j = 0; j < rows[i].size(); ++j) {
        EXPECT_NEAR(rows[i][j], reference->second[i][j], 1e-12) << c.label;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FilesAsUsersWriteThemTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "TimeDependent" : "TimeIndependent");
                         });

TEST_F(DataFilesTest, RCodedRightCensoringWithInfCharRecoversTheTruth) {
  // A larger sample than the table's, so that the estimates can be held to the truth.
  const std::string in = Path("r_coded.txt");
  std::ofstream(in) << Rewrite(
      ReadFile(Generate("r_coded_source.txt", "indep", 1000, 0.0, 1, "continuous", "3")), ",",
      [](int row, std::vector<std::string>* fields) {
        RCoded(row, fields);
        QuoteAll(row, fields);
      });
  const std::string out = Path("r_coded_out.txt");
  std::string output;
  ASSERT_EQ(Run(kProgram,
                {"--in", in, "--out", out, "--sep", ",", "--model", "(L, R)=X_1+X_2", "--inf_char",
                 "NA", "--r", "0"},
                &output),
            0)
      << output;
  EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
  const Results results = ParseResults(ReadFile(out));
  ASSERT_EQ(results.events.size(), 1u);
  const EventResults& fit = results.events[0];
  ASSERT_EQ(fit.beta.size(), 2u);
  for (int j = 0; j < 2; ++j) {
    EXPECT_GT(fit.se[j], 0.0);
    EXPECT_LT(std::fabs(fit.beta[j] - kTrueBeta[j]), 4.0 * fit.se[j]) << "j=" << j;
  }
}

// A compressed file is named as one, with the commands that read it; its text given through a
// pipe (the shell's <(zcat file.gz), or the standard input) is fitted as the file is, though the
// program reads its input more than once; a named pipe, which would give its text to the first
// open only, is refused.
TEST_F(DataFilesTest, CompressedFilesAndPipes) {
  // More text than a pipe holds at once.
  const std::string plain = Generate("piped.txt", "indep", 5000, 0.0, 1, "continuous");
  const std::string gz = plain + ".gz";
  ASSERT_EQ(Run("/bin/sh", {"-c", "gzip -c \"$0\" > \"$1\"", plain, gz}, nullptr), 0);
  const std::vector<std::string> model = {"--model", "(L, R)=X_1+X_2", "--inf_char", "Inf",
                                          "--r",     "0",              "--no_variance"};
  // Runs the program with `command` under `shell` ("$0" the program, "$@" the output and the
  // model's options) and gives its results file from the line after the command; empty when the
  // run fails.
  const auto results_of = [&](const std::string& shell, const std::string& command,
                              std::string* output) -> std::string {
    const std::string out = Path("piped_out.txt");
    std::remove(out.c_str());
    std::vector<std::string> args = {"-c", command, kProgram, "--out", out};
    args.insert(args.end(), model.begin(), model.end());
    if (Run(shell, args, output) != 0) return "";
    const std::string results = ReadFile(out);
    return results.substr(results.find('\n', results.find("--in")));
  };
  std::string output;
  const std::string from_file =
      results_of("/bin/sh", "exec \"$0\" --in '" + plain + "' \"$@\"", &output);
  ASSERT_FALSE(from_file.empty()) << output;
  EXPECT_EQ(results_of("/bin/sh", "gzip -dc '" + gz + "' | exec \"$0\" --in /dev/stdin \"$@\"",
                       &output),
            from_file)
      << output;
  // bash names the pipe of <(...) /dev/fd/N.
  EXPECT_EQ(
      results_of("/bin/bash", "exec \"$0\" --in <(gzip -dc '" + gz + "') \"$@\"", &output),
      from_file)
      << output;

  struct Refused {
    std::string in;
    std::string message;
  };
  const std::string fifo = Path("named_pipe");
  ASSERT_EQ(Run("/bin/sh", {"-c", "rm -f \"$0\" && mkfifo \"$0\"", fifo}, nullptr), 0);
  const Refused refused[] = {
      {gz, "ERROR: Data file '" + gz +
               "' is compressed (gzip), and the program reads text: decompress it first (gunzip "
               "-k " +
               gz + "), or give the decompressed text as the input: --in <(zcat " + gz + ").\n"},
      {fifo, "ERROR: Data file '" + fifo +
                 "' is a named pipe, whose text goes to whoever opens it first, and the data file "
                 "is read more than once (its header, then its rows): the input must be a file "
                 "that can be read twice."},
  };
  for (const Refused& r : refused) {
    std::vector<std::string> refused_args = {"--in", r.in, "--out", Path("refused_out.txt")};
    refused_args.insert(refused_args.end(), model.begin(), model.end());
    EXPECT_EQ(Run(kProgram, refused_args, &output), 255) << r.in << "\n" << output;
    EXPECT_NE(output.find(r.message), std::string::npos) << r.in << "\n" << output;
    EXPECT_FALSE(FileExists(Path("refused_out.txt"))) << r.in;
  }
}

}  // namespace
}  // namespace ostrelund_test
