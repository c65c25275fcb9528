// Runs the built ostrelund program as a user meets it: the command line it echoes is pasted back
// into a shell, column titles with blanks are named in every option, and a refusal names the
// option that fixes it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/end_to_end_test_support.h"
#include "gtest/gtest.h"

namespace ostrelund_test {
namespace {

// The line after "Command issued:" in a results file.
std::string CommandIssued(const std::string& results) {
  const std::string kTitle = "Command issued:\n";
  const size_t start = results.find(kTitle);
  if (start == std::string::npos) return "";
  const size_t from = start + kTitle.size();
  return results.substr(from, results.find('\n', from) - from);
}

// `results` without its command line.
std::string WithoutCommand(const std::string& results) {
  const std::string command = CommandIssued(results);
  std::string rest = results;
  const size_t at = rest.find(command);
  if (!command.empty() && at != std::string::npos) rest.erase(at, command.size());
  return rest;
}

// `text` with its first line replaced by `header`.
std::string WithHeader(const std::string& text, const std::string& header) {
  return header + text.substr(text.find('\n'));
}

class MessagesTest : public EndToEndTest {
 protected:
  // Runs a fit without the covariance on `data` (written to a file of its own) with `args`;
  // returns the rows of the results file, or nothing when the run fails.
  static std::vector<std::vector<double>> Fit(const std::string& name, const std::string& data,
                                              const std::vector<std::string>& args) {
    const std::string in = Path(name + ".txt");
    const std::string out = Path(name + "_out.txt");
    std::ofstream(in) << data;
    std::vector<std::string> all = {"--in", in, "--out", out, "--no_variance"};
    all.insert(all.end(), args.begin(), args.end());
    std::string output;
    const int status = Run(kProgram, all, &output);
    EXPECT_EQ(status, 0) << name << "\n" << output;
    if (status != 0) return {};
    return ParseResults(ReadFile(out)).provisional_rows;
  }
};

// The echoed command, pasted into a shell, runs the same fit: values with blanks, "$", an empty
// value and a path with a blank survive the shell.
TEST_F(MessagesTest, CommandIssuedPastesBack) {
  const std::string folder = Path("with blank");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::string data = ReadFile(Generate("paste_source.txt", "dep", 200, 0.0, 1));
  // A nominal copy of X_1, so the model holds a "$".
  std::istringstream lines(data);
  std::ostringstream with_group;
  std::string line;
  for (int row = 0; std::getline(lines, line); ++row) {
    const std::string x_1 = line.substr(0, line.rfind('\t'));
    with_group << line << "\t"
               << (row == 0 ? std::string("Group$") : (x_1.back() == '1' ? "b" : "a")) << "\n";
  }
  const std::string in = folder + "/data set.txt";
  std::ofstream(in) << with_group.str();
  const std::string out = folder + "/results.txt";
  std::string output;
  ASSERT_EQ(Run(kProgram,
                {"--in", in, "--out", out, "--id_col", "id", "--model",
                 "(time, status) = X_2 + Group$", "--extrapolation",
                 "X_2 = lin_interp, outside_left:first", "--na_string", "", "--r", "0"},
                &output),
            0)
      << output;
  const std::string first = ReadFile(out);
  const std::string command = CommandIssued(first);
  ASSERT_FALSE(command.empty()) << first;
  // The console echoes the same line.
  EXPECT_NE(output.find("Starting ostrelund via command:\n\t" + command + "\n"), std::string::npos)
      << output;
  ASSERT_EQ(std::remove(out.c_str()), 0);
  const int status = std::system(
      ("sh -c " + Quote(command) + " > " + Quote(Path("paste.log")) + " 2>&1 < /dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(Path("paste.log"));
  const std::string second = ReadFile(out);
  EXPECT_EQ(CommandIssued(second), command);
  EXPECT_EQ(WithoutCommand(second), WithoutCommand(first));
  EXPECT_NE(first.find("Covariate\tEstimate"), std::string::npos) << first;
}

// A title with blanks is named with or without them in the model and in every option that names
// a column, and the fit is that of the same file with plain titles.
TEST_F(MessagesTest, TitlesWithBlanksInEveryOption) {
  const std::string one = ReadFile(Generate("blanks_one.txt", "dep", 200, 0.0, 1));
  ASSERT_EQ(one.substr(0, one.find('\n')), "id\ttime\tstatus\tX_1\tX_2");
  const std::string blanks = WithHeader(one, "subject id\tvisit time\tstatus\tarm\tdose level");
  const std::vector<std::string> common = {"--r", "0"};
  struct Case {
    const char* label;
    std::string data;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"plain titles",
       one,
       {"--id_col", "id", "--model", "(time, status)=X_1+X_2", "--extrapolation",
        "X_2 = lin_interp", "--collapse", "X_2 = round(1)"}},
      {"titles with blanks",
       blanks,
       {"--id_col", "subject id", "--model", "(visit time, status)=arm+dose level",
        "--extrapolation", "dose level = lin_interp", "--collapse", "dose level = round(1)"}},
      {"titles named without their blanks",
       blanks,
       {"--id_col", "subjectid", "--model", "(visittime, status)=arm+doselevel", "--extrapolation",
        "doselevel = lin_interp", "--collapse", "doselevel = round(1)"}},
  };
  std::vector<std::vector<double>> reference;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), common.begin(), common.end());
    const std::vector<std::vector<double>> rows = Fit("blanks", c.data, args);
    ASSERT_EQ(rows.size(), 2u) << c.label;
    if (reference.empty()) {
      reference = rows;
      continue;
    }
    EXPECT_EQ(rows, reference) << c.label;
  }
  // The rounding took effect: without it the fit differs.
  const std::vector<std::vector<double>> unrounded =
      Fit("unrounded", one, {"--id_col", "id", "--model", "(time, status)=X_1+X_2", "--r", "0"});
  ASSERT_EQ(unrounded.size(), 2u);
  EXPECT_NE(unrounded[0], reference[0]);

  // The event-type column too, with and without its blanks.
  const std::string two = ReadFile(Generate("blanks_two.txt", "dep", 200, 0.0, 2));
  ASSERT_EQ(two.substr(0, two.find('\n')), "id\ttime\tstatus\tEvent\tX_1\tX_2");
  const std::vector<std::string> two_args = {
      "--id_col", "id", "--model", "(time, status)=X_1+X_2", "--event_order", "A,B", "--r", "0,0"};
  std::vector<std::string> args = two_args;
  args.insert(args.end(), {"--event_type", "Event"});
  const std::vector<std::vector<double>> plain = Fit("event_plain", two, args);
  ASSERT_EQ(plain.size(), 4u);
  const std::string event_blanks = WithHeader(two, "id\ttime\tstatus\tevent kind\tX_1\tX_2");
  for (const std::string name : {"event kind", "eventkind"}) {
    args = two_args;
    args.insert(args.end(), {"--event_type", name});
    EXPECT_EQ(Fit("event_blanks", event_blanks, args), plain) << name;
  }
}

// A name written as a title names that title, also beside a title that is the same without its
// blanks: the id column and the covariate the fit takes are the ones named.
TEST_F(MessagesTest, NameWrittenAsATitleNamesIt) {
  const std::string one = ReadFile(Generate("blanks_one.txt", "dep", 200, 0.0, 1));
  ASSERT_EQ(one.substr(0, one.find('\n')), "id\ttime\tstatus\tX_1\tX_2");
  // The file with a second id column that holds the row's number (so that, taken for the id, it
  // makes each row a subject), and X_2 and X_1 as "dose level" and "doselevel".
  const auto rearranged = [&one](const bool real_id_has_blank) {
    std::istringstream lines(one);
    std::ostringstream out;
    std::string line;
    std::getline(lines, line);
    out << "subject id\tsubjectid\ttime\tstatus\tdose level\tdoselevel\n";
    for (int row = 1; std::getline(lines, line); ++row) {
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
      const std::string row_id = "r" + std::to_string(row);
      out << (real_id_has_blank ? fields[0] : row_id) << "\t"
          << (real_id_has_blank ? row_id : fields[0]) << "\t" << fields[1] << "\t" << fields[2]
          << "\t" << fields[4] << "\t" << fields[3] << "\n";
    }
    return out.str();
  };
  struct Case {
    const char* label;
    bool real_id_has_blank;
    std::vector<std::string> args;
    const char* plain_covariate;
  };
  const Case cases[] = {
      {"names with blanks",
       true,
       {"--id_col", "subject id", "--model", "(time, status)=dose level"},
       "X_2"},
      {"names without blanks",
       false,
       {"--id_col", "subjectid", "--model", "(time, status)=doselevel"},
       "X_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--r", "0"});
    const std::vector<std::vector<double>> rows =
        Fit("named", rearranged(c.real_id_has_blank), args);
    const std::vector<std::vector<double>> plain =
        Fit("named_plain", one,
            {"--id_col", "id", "--model", std::string("(time, status)=") + c.plain_covariate, "--r",
             "0"});
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(rows, plain);
  }
}

// A name written as none of the titles that are the same without their blanks cannot tell them
// apart: the option is refused, naming both.
TEST_F(MessagesTest, NameOfTwoTitlesIsRefused) {
  const std::string one = ReadFile(Generate("blanks_one.txt", "dep", 200, 0.0, 1));
  const std::string in = Path("two_titles.txt");
  std::ofstream(in) << WithHeader(one, "id\ttime\tstatus\tdose level\tdoselevel");
  const std::string kTitles =
      " could name the columns 'dose level' and 'doselevel': it is written as none of them, and "
      "is each of them once the blanks are dropped. Write the name as its title is written, "
      "blanks included.\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--model", "(time, status)=dosel evel", "--id_col", "id"},
       "ERROR: Variable 'dosel evel' in the model" + kTitles},
      {{"--model", "(time, status)=id", "--id_col", "dose  level"},
       "ERROR: Column 'dose  level' of --id_col" + kTitles},
      {{"--model", "(time, status)=doselevel", "--id_col", "id", "--extrapolation",
        "do selevel = left"},
       "ERROR: Variable 'do selevel', appearing in the --extrapolation argument," + kTitles},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--in", in, "--out", Path("two_titles_out.txt"), "--r", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string output;
    EXPECT_EQ(Run(kProgram, args, &output), 255) << output;
    EXPECT_NE(output.find("ERROR in Parsing Model:\n" + c.message), std::string::npos) << output;
  }
}

// `text` with every tab replaced by `delimiter`.
std::string Delimited(std::string text, const char delimiter) {
  for (char& c : text) {
    if (c == '\t') c = delimiter;
  }
  return text;
}

// `text` with `field` inserted before the second field of data row `row`.
std::string WithFieldOnRow(const std::string& text, const int row, const std::string& field) {
  size_t start = 0;
  for (int line = 0; line < row; ++line) start = text.find('\n', start) + 1;
  const size_t second = text.find('\t', start) + 1;
  return text.substr(0, second) + field + "\t" + text.substr(second);
}

// A refusal names what is wrong and the option, or the edit of the file, that fixes it.
TEST_F(MessagesTest, RefusalsNameWhatFixesThem) {
  const std::string indep = ReadFile(Generate("refusals_indep.txt", "indep", 100, 0.0, 1));
  const std::string dep = ReadFile(Generate("refusals_dep.txt", "dep", 100, 0.0, 1));
  ASSERT_EQ(indep.substr(0, indep.find('\n')), "L\tR\tX_1\tX_2");
  ASSERT_EQ(dep.substr(0, dep.find('\n')), "id\ttime\tstatus\tX_1\tX_2");
  const std::vector<std::string> kIndep = {"--model", "(L, R)=X_1+X_2", "--inf_char", "Inf"};
  const std::vector<std::string> kDep = {"--id_col", "id", "--model", "(time, status)=X_1+X_2"};
  // Each subject whose event was seen on two visit rows; the first interval is (0, 0.5].
  const std::string visits = RewriteRows(indep, [](int row, const std::vector<std::string>& f) {
    if (row == 0) return std::vector<std::string>{"id\t" + JoinTabs(f)};
    if (f[1] == "Inf") return std::vector<std::string>();
    return std::vector<std::string>(2, std::to_string(row) + "\t" + JoinTabs(f));
  });
  ASSERT_EQ(visits.substr(visits.find('\n') + 1, 8), "2\t0\t0.5\t");
  const auto with_zero_byte = [](const std::string& text, const int column) {
    return RewriteRows(text, [column](int row, std::vector<std::string> f) {
      if (row == 3) f[column] += std::string(1, '\0');
      return std::vector<std::string>{JoinTabs(f)};
    });
  };
  struct Case {
    const char* label;
    std::string data;
    std::vector<std::string> args;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"comma-separated file without --sep",
       Delimited(indep, ','),
       kIndep,
       {"ERROR: Variable 'L' in the model does not appear on header line of input data file, "
        "which has column names: {'L,R,X_1,X_2'}\n",
        "' reads as the one title 'L,R,X_1,X_2', which holds commas: the file looks separated by "
        "them, while the delimiter is a tab: give --sep , to read it.\n"}},
      {"semicolon-separated file without --sep",
       Delimited(indep, ';'),
       kIndep,
       {"' reads as the one title 'L;R;X_1;X_2', which holds semicolons: the file looks separated "
        "by them, while the delimiter is a tab: give --sep \";\" to read it.\n"}},
      // Read as (L, R) = (time, status), the first row has L = 0.75 and R = 0.
      {"time-dependent file without --id_col",
       dep,
       {"--model", "(time, status)=X_1+X_2"},
       {"ERROR: The left end L (0.75) is not below the right end R (0) on data row 1. The right "
        "end "
        "column 'status' holds 0 here, as a status column does: when the model's left-hand side "
        "names a time and a status column, the file is in the time-dependent layout (rows of a "
        "subject at its times), which needs --id_col with the subject id column; without it each "
        "row is one subject with its interval ends (L, R).\n"}},
      // R's rule would take row 1's first field for a row name; row 2 shows it is none.
      {"stray field on data row 1 only",
       WithFieldOnRow(indep, 1, "7"),
       kIndep,
       {"ERROR: Data row 1 has 5 fields, one more than the 4 titles of the header, but data row 2 "
        "has 4: a delimiter too many on data row 1 would shift its values into the wrong columns. "
        "(Only when every row has one field more than the header is its first field a row name, "
        "as R's write.table writes them.)\n"}},
      // With --id_col the left-hand side is (time, status), and R is read as a status.
      {"interval ends as the left-hand side",
       visits,
       {"--id_col", "id", "--model", "(L, R)=X_1+X_2", "--inf_char", "Inf"},
       {"ERROR: Unable to parse Status column (index 2) on data row 1 as a '0' or '1':\t0.5. With "
        "--id_col the model's left-hand side names the (time, status) columns: 'L' holds the time "
        "of each of a subject's rows and 'R' its status then, 0 before the event and 1 from it "
        "on. To turn interval ends (L, R) repeated on each visit row into that layout, see the "
        "README section \"Interval ends repeated on each visit row\".\n"}},
      {"zero byte in an id cell",
       with_zero_byte(dep, 0),
       kDep,
       {"ERROR in Reading data value: Unable to parse '",
        "\\0' as an id or name: it holds a zero "
        "byte (shown as \\0), which no text of a data file holds (column 'id', data row 3).\n"}},
      {"zero byte in a time cell",
       with_zero_byte(dep, 1),
       kDep,
       {"ERROR in Reading data value: Unable to parse '",
        "' as a numeric value (column 'time', "
        "data row 3).\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string in = Path("refused.txt");
    std::ofstream(in) << c.data;
    std::vector<std::string> args = {"--in", in, "--out", Path("refused_out.txt"), "--r", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string output;
    EXPECT_EQ(Run(kProgram, args, &output), 255) << output;
    for (const std::string& message : c.messages) {
      EXPECT_NE(output.find(message), std::string::npos) << output;
    }
  }
}

// A file with a subject's interval ends repeated on each of its visit rows, read without --id_col,
// is fitted as one subject per row: the column that names the subjects is pointed out. Files with
// one row per subject, or one row per subject and event type, and columns that repeat their values
// across subjects stay silent.
TEST_F(MessagesTest, SubjectsRepeatedOnVisitRowsArePointedOut) {
  const std::string indep = ReadFile(Generate("visits_indep.txt", "indep", 100, 0.0, 1));
  const std::string two_types = ReadFile(Generate("visits_two_types.txt", "indep", 100, 0.0, 2));
  ASSERT_EQ(indep.substr(0, indep.find('\n')), "L\tR\tX_1\tX_2");
  ASSERT_EQ(two_types.substr(0, two_types.find('\n')), "L\tR\tEvent\tX_1\tX_2");
  // Subject i on 1 + i % 3 visit rows, each with its own visit number and marker value.
  int marker = 0;
  const std::string visits = RewriteRows(indep, [&marker](int row, std::vector<std::string> f) {
    if (row == 0) return std::vector<std::string>{"id\t" + JoinTabs(f) + "\tvisit\tmarker"};
    std::vector<std::string> lines;
    for (int visit = 0; visit <= row % 3; ++visit) {
      lines.push_back(std::to_string(row) + "\t" + JoinTabs(f) + "\t" + std::to_string(visit) +
                      "\t0." + std::to_string(++marker));
    }
    return lines;
  });
  const std::string one_row_each =
      RewriteRows(indep, [](int row, const std::vector<std::string>& f) {
        return std::vector<std::string>{(row == 0 ? std::string("id") : std::to_string(row)) +
                                        "\t" + JoinTabs(f) + "\t" +
                                        (row == 0       ? "sex"
                                         : row % 2 == 0 ? "F"
                                                        : "M")};
      });
  // Rows come in pairs, event types A and B, one pair per subject.
  const std::string pairs = RewriteRows(two_types, [](int row, const std::vector<std::string>& f) {
    return std::vector<std::string>{(row == 0 ? std::string("id") : std::to_string((row + 1) / 2)) +
                                    "\t" + JoinTabs(f)};
  });
  const std::vector<std::string> kModel = {"--model", "(L, R)=X_1+X_2", "--inf_char", "Inf"};
  const std::string kPointedOut = "looks like a subject id";
  struct Case {
    const char* label;
    const std::string& data;
    std::vector<std::string> args;
    // Empty: the run must say nothing of a subject id.
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"interval ends repeated on visit rows",
       visits,
       {"--r", "0"},
       {"WARNING: Column 'id', which no term of the model uses, repeats each of its values only "
        "on rows with the same interval ends ('L', 'R'), as data rows 1 and 2 do with '1': it "
        "looks like a subject id. Without --id_col every row is read as a subject of its own, so "
        "a subject with several rows counts several times and the standard errors come out too "
        "small. If the column names each row's subject, --id_col id with the time-dependent "
        "layout ((time, status) on the model's left-hand side) reads one subject per id; the "
        "README section \"Interval ends repeated on each visit row\" turns this file into that "
        "layout.\n"}},
      {"one row per subject, with a sex column", one_row_each, {"--r", "0"}, {}},
      {"one row per subject and event type",
       pairs,
       {"--r", "0,0", "--event_type", "Event", "--event_order", "A,B"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string in = Path("visits.txt");
    std::ofstream(in) << c.data;
    std::vector<std::string> args = {"--in", in, "--out", Path("visits_out.txt"), "--no_variance"};
    args.insert(args.end(), kModel.begin(), kModel.end());
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string output;
    EXPECT_EQ(Run(kProgram, args, &output), 0) << output;
    if (c.messages.empty()) {
      EXPECT_EQ(output.find(kPointedOut), std::string::npos) << output;
    }
    for (const std::string& message : c.messages) {
      EXPECT_NE(output.find(message), std::string::npos) << output;
    }
  }
}

// A valuation of a column that is no covariate: refused for the columns of the model's left-hand
// side and the id, a warning for a column no term uses; a valuation that text cannot take is
// refused in words. A valuation of a covariate stays silent.
TEST_F(MessagesTest, ValuationsOfColumns) {
  const std::string dep = ReadFile(Generate("valued_dep.txt", "dep", 100, 0.0, 1));
  const std::string indep = ReadFile(Generate("valued_indep.txt", "indep", 100, 0.0, 1));
  ASSERT_EQ(dep.substr(0, dep.find('\n')), "id\ttime\tstatus\tX_1\tX_2");
  ASSERT_EQ(indep.substr(0, indep.find('\n')), "L\tR\tX_1\tX_2");
  // A numeric column that no term uses, and a text column.
  std::istringstream lines(dep);
  std::ostringstream extended;
  std::string line;
  for (int row = 0; std::getline(lines, line); ++row) {
    extended << line << "\t"
             << (row == 0 ? std::string("visit\tstage")
                          : std::to_string(row % 4) + (row % 3 == 0 ? "\tlate" : "\tearly"))
             << "\n";
  }
  const std::vector<std::string> kDep = {"--id_col", "id", "--model", "(time, status)=X_1+X_2"};
  const std::vector<std::string> kText = {"--id_col", "id", "--model", "(time, status)=X_1+stage"};
  const std::vector<std::string> kIndep = {"--model", "(L, R)=X_1+X_2", "--inf_char", "Inf"};
  const std::string kRefused =
      "ERROR Reading Command: Option '--extrapolation' gives a valuation to the column '";
  struct Case {
    const char* label;
    std::string data;
    std::vector<std::string> args;
    std::string valuation;
    int exit_status;
    std::string message;  // empty: no WARNING or ERROR line at all
  };
  const Case cases[] = {
      {"time column", extended.str(), kDep, "time = lin_interp", 255,
       kRefused + "time', which is the model's time column: only covariates are valued between a "
                  "subject's rows. Remove 'time' from --extrapolation.\nAborting.\n"},
      {"status column", extended.str(), kDep, "status = left", 255,
       kRefused + "status', which is the model's status column"},
      {"id column", extended.str(), kDep, "id = nearest", 255,
       kRefused + "id', which is the model's id column (--id_col)"},
      {"interval end", indep, kIndep, "R = right", 255,
       kRefused + "R', which is the model's interval-end column"},
      {"column no term uses", extended.str(), kDep, "visit = left", 0,
       "WARNING: Option '--extrapolation' gives a valuation to the column 'visit', which no term "
       "of the model uses: it changes nothing in the fit.\n"},
      {"linear interpolation of text", extended.str(), kText, "stage = lin_interp", 255,
       "ERROR: Unable to apply linear interpolation (lin_interp) to the column 'stage': linear "
       "interpolation needs numbers, and the column holds text. Value it with 'left', 'right' or "
       "'nearest' instead.\n"},
      {"number before the first row of text", extended.str(), kText,
       "stage = left, outside_left:const(3)", 255,
       "ERROR: Unable to use the number 3 as the value before the subject's first row "
       "(outside_left) of the column 'stage', which holds text: write it as a text in single "
       "quotes, const('3').\n"},
      {"number after the last row of text", extended.str(), kText,
       "stage = left, outside_right:const(2)", 255,
       "value after the subject's last row (outside_right) of the column 'stage'"},
      {"covariate", extended.str(), kDep, "X_2 = lin_interp", 0, ""},
      {"covariate of text", extended.str(), kText, "stage = nearest, outside_left:const('late')", 0,
       ""},
      {"covariate of the interval layout", indep, kIndep, "X_1 = left", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string in = Path("valued.txt");
    std::ofstream(in) << c.data;
    std::vector<std::string> args = {"--in",     in,  "--out",         Path("valued_out.txt"),
                                     "--r",      "0", "--no_variance", "--extrapolation",
                                     c.valuation};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string output;
    EXPECT_EQ(Run(kProgram, args, &output), c.exit_status) << output;
    if (c.message.empty()) {
      EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
      EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    } else {
      EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
  }
}

// A row whose time-dependent covariate cell is missing keeps its status: the fit is the one with
// the cell filled as the valuation rule fills it (by default the value of the subject's next row),
// not the one without the row.
TEST_F(MessagesTest, MissingCovariateCellKeepsTheRowsStatus) {
  const std::string source = Path("switch.txt");
  std::string output;
  ASSERT_EQ(Run(kGenerator,
                {"--n", "300", "--r", "0", "--seed", "11", "--layout", "dep", "--x3", "switch",
                 "--visits", "continuous", "--out", source},
                &output),
            0)
      << output;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(ReadFile(source));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) fields.push_back(cell);
    rows.push_back(fields);
  }
  ASSERT_EQ(rows[0], (std::vector<std::string>{"id", "time", "status", "X_1", "X_2", "X_3"}));
  // A subject's last row with status 0 that has rows before and after it: it ends the subject's
  // event-free time, so the fit without it differs.
  size_t chosen = 0;
  for (size_t i = 2; i + 1 < rows.size() && chosen == 0; ++i) {
    if (rows[i][0] == rows[i - 1][0] && rows[i][0] == rows[i + 1][0] && rows[i][2] == "0" &&
        rows[i + 1][2] == "1" && rows[i][5] != rows[i + 1][5]) {
      chosen = i;
    }
  }
  ASSERT_NE(chosen, 0u);
  const auto joined = [](const std::vector<std::vector<std::string>>& table) {
    std::string written;
    for (const std::vector<std::string>& fields : table) {
      for (size_t j = 0; j < fields.size(); ++j) written += (j > 0 ? "\t" : "") + fields[j];
      written += "\n";
    }
    return written;
  };
  std::vector<std::vector<std::string>> blank = rows;
  blank[chosen][5] = "";
  std::vector<std::vector<std::string>> filled = rows;
  filled[chosen][5] = rows[chosen + 1][5];
  std::vector<std::vector<std::string>> deleted = rows;
  deleted.erase(deleted.begin() + static_cast<std::ptrdiff_t>(chosen));
  const std::vector<std::string> args = {"--id_col", "id",  "--model", "(time, status)=X_1+X_2+X_3",
                                         "--nostd",  "--r", "0"};
  const std::vector<std::vector<double>> with_blank = Fit("cell_blank", joined(blank), args);
  const std::vector<std::vector<double>> with_filled = Fit("cell_filled", joined(filled), args);
  const std::vector<std::vector<double>> without_row = Fit("row_deleted", joined(deleted), args);
  ASSERT_EQ(with_blank.size(), 2u);
  ASSERT_EQ(with_filled.size(), 2u);
  ASSERT_EQ(without_row.size(), 2u);
  ASSERT_EQ(with_blank[0].size(), 3u);
  ASSERT_EQ(with_blank[1].size(), with_filled[1].size());
  for (size_t i = 0; i < 2; ++i) {
    for (size_t j = 0; j < with_blank[i].size(); ++j) {
      EXPECT_NEAR(with_blank[i][j], with_filled[i][j], 1e-12 * (1.0 + std::fabs(with_filled[i][j])))
          << i << " " << j;
    }
  }
  // Without the row the subject's interval starts at its row before: other distinct times, other
  // estimates.
  double largest_difference = 0.0;
  for (size_t j = 0; j < 3; ++j) {
    largest_difference =
        std::max(largest_difference, std::fabs(without_row[0][j] - with_blank[0][j]));
  }
  EXPECT_TRUE(without_row[1].size() != with_blank[1].size() || largest_difference > 1e-6)
      << largest_difference;
}

// A profile likelihood of the standard errors at its iteration limit, the fit converged: the
// ERROR says what reached the limit and names --max_itr; the estimates stay in the results file.
TEST_F(MessagesTest, ProfileLikelihoodAtItsLimitNamesMaxItr) {
  const std::string in = Generate("profile_limit.txt", "indep", 300, 1.0, 1);
  const std::string out = Path("profile_limit_out.txt");
  std::string output;
  EXPECT_EQ(Run(kProgram,
                {"--in", in, "--out", out, "--model", "(L, R)=X_1+X_2", "--inf_char", "Inf", "--r",
                 "1", "--max_itr", "10"},
                &output),
            255);
  EXPECT_NE(output.find("\nERROR in ComputeProfileLikelihood: a profile likelihood of the "
                        "standard errors reached its iteration limit of 10 (--max_itr) before it "
                        "converged, after the fit converged. --max_itr is the limit of the fit and "
                        "of each profile likelihood: run it again with a higher --max_itr for the "
                        "standard errors.\n"),
            std::string::npos)
      << output;
  const std::string results = ReadFile(out);
  EXPECT_NE(results.find("Even though Variance computation failed, estimates for beta and lambda "
                         "are valid."),
            std::string::npos)
      << results;
  EXPECT_EQ(ParseResults(results).provisional_rows.size(), 2u) << results;
}

}  // namespace
}  // namespace ostrelund_test
