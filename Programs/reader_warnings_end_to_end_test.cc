// Runs the built ostrelund program on files that R, pandas and users write, for the warnings the
// reader gives about the file's layout.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Programs/end_to_end_test_support.h"
#include "gtest/gtest.h"

namespace ostrelund_test {
namespace {

class ReaderWarningsTest : public EndToEndTest {};

// A file with one row per visit, each subject's interval ends repeated on its rows, is pointed out
// as R and pandas write it (row names or an index column first); files with one row per subject
// stay silent whatever columns no term uses: a label of the interval, a detection date on a weekly
// schedule, a site, or a column whose repeated cells are missing values.
TEST_F(ReaderWarningsTest, SubjectIdsAreLookedForOnlyInFilesOfVisitRows) {
  const std::string indep = ReadFile(Generate("warnings_indep.txt", "indep", 100, 0.0, 1));
  ASSERT_EQ(indep.substr(0, indep.find('\n')), "L\tR\tX_1\tX_2");
  // Subject i on 1 + i % 3 visit rows, each row named by its number from 1: `names_title` is the
  // header's title over the names (null: the header has no field there), `quote` wraps the titles
  // and names as R writes them, `sep` is the delimiter.
  const auto visits = [&indep](const char* names_title, const std::string& quote, const char sep) {
    int line = 0;
    std::string text = RewriteRows(indep, [&](int row, const std::vector<std::string>& f) {
      std::vector<std::string> lines;
      if (row == 0) {
        std::vector<std::string> titles = {"id"};
        titles.insert(titles.end(), f.begin(), f.end());
        titles.push_back("visit");
        for (std::string& title : titles) title = quote + title + quote;
        if (names_title != nullptr) titles.insert(titles.begin(), names_title);
        return std::vector<std::string>{JoinTabs(titles)};
      }
      for (int visit = 0; visit <= row % 3; ++visit) {
        std::vector<std::string> cells = {std::to_string(row)};
        cells.insert(cells.end(), f.begin(), f.end());
        cells.push_back(std::to_string(visit));
        cells.insert(cells.begin(), quote + std::to_string(++line) + quote);
        lines.push_back(JoinTabs(cells));
      }
      return lines;
    });
    std::replace(text.begin(), text.end(), '\t', sep);
    return text;
  };
  // One row per subject with columns that no term uses; the generated ends come on a grid of
  // visit times, so many subjects share them.
  const std::string labelled = RewriteRows(indep, [](int row, const std::vector<std::string>& f) {
    std::vector<std::string> cells = f;
    if (row == 0) {
      cells.insert(cells.end(), {"interval", "site"});
    } else {
      cells.push_back("(" + f[0] + "," + f[1] + "]");
      cells.push_back("site " + std::to_string(row % 5));
    }
    return std::vector<std::string>{JoinTabs(cells)};
  });
  // Seen every week, detected at the first visit after the event: the date follows from the ends.
  const std::string weekly = RewriteRows(indep, [](int row, const std::vector<std::string>& f) {
    if (row == 0) return std::vector<std::string>{JoinTabs(f) + "\tdetected"};
    const int week = 1 + row % 8;
    return std::vector<std::string>{std::to_string(week - 1) + "\t" + std::to_string(week) + "\t" +
                                    f[2] + "\t" + f[3] + "\t2024-03-0" + std::to_string(week)};
  });
  // A sample code, missing on the rows with the first row's ends.
  std::string first_ends;
  const std::string sampled = RewriteRows(indep, [&](int row, const std::vector<std::string>& f) {
    if (row == 0) return std::vector<std::string>{JoinTabs(f) + "\tsample"};
    const std::string ends = f[0] + "\t" + f[1];
    if (row == 1) first_ends = ends;
    return std::vector<std::string>{JoinTabs(f) + "\t" +
                                    (ends == first_ends ? "NA" : "S" + std::to_string(row))};
  });
  const std::string kPointedOut =
      "WARNING: Column 'id', which no term of the model uses, repeats each of its values only on "
      "rows with the same interval ends ('L', 'R'), as data rows 1 and 2 do with '1': it looks "
      "like a subject id.";
  struct Case {
    const char* label;
    std::string data;
    std::vector<std::string> args;
    bool pointed_out;
  };
  const Case cases[] = {
      {"visit rows as R's write.csv writes them", visits("\"\"", "\"", ','), {"--sep", ","}, true},
      {"visit rows as pandas' to_csv writes them", visits("", "", ','), {"--sep", ","}, true},
      {"visit rows as R's write.table writes them", visits(nullptr, "\"", '\t'), {}, true},
      {"an interval label and a site", labelled, {}, false},
      {"a detection date on a weekly schedule", weekly, {}, false},
      {"missing cells on rows with the same ends", sampled, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string in = Path("layout.txt");
    std::ofstream(in) << c.data;
    std::vector<std::string> args = {
        "--in",           in,           "--out", Path("layout_out.txt"),
        "--no_variance",  "--r",        "0",     "--model",
        "(L, R)=X_1+X_2", "--inf_char", "Inf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string output;
    EXPECT_EQ(Run(kProgram, args, &output), 0) << output;
    if (c.pointed_out) {
      EXPECT_NE(output.find(kPointedOut), std::string::npos) << output;
    } else {
      EXPECT_EQ(output.find("looks like a subject id"), std::string::npos) << output;
    }
  }
}

// Two centres' files joined, each numbering its subjects S1, S2, ..., the second's visits a
// little later: one id's rows of both are read as one subject, which a WARNING names with its
// rows. Ids that differ only by a trailing blank, as a spreadsheet's cells may hold them, are read
// as two subjects, which a WARNING names. A file sorted by time, its subjects' rows interleaved
// one at a time, fits without a word.
TEST_F(ReaderWarningsTest, IdsOfJoinedFilesAndIdsWithBlanksAreNamed) {
  const std::string dep = ReadFile(Generate("warnings_dep.txt", "dep", 100, 0.0, 1));
  ASSERT_EQ(dep.substr(0, dep.find('\n')), "id\ttime\tstatus\tX_1\tX_2");
  const std::string rows = dep.substr(dep.find('\n') + 1);
  const int num_rows = static_cast<int>(std::count(rows.begin(), rows.end(), '\n'));
  // The second centre's rows: the same ids, each visit 0.001 later.
  const std::string later = RewriteRows(dep, [](int row, std::vector<std::string> fields) {
    if (row > 0) fields[1] = std::to_string(std::stod(fields[1]) + 0.001);
    return std::vector<std::string>{JoinTabs(fields)};
  });
  const std::string joined = dep + later.substr(later.find('\n') + 1);
  // Every third data row's id with a trailing blank.
  const std::string blanks = RewriteRows(dep, [](int row, std::vector<std::string> fields) {
    if (row > 0 && row % 3 == 0) fields[0] += " ";
    return std::vector<std::string>{JoinTabs(fields)};
  });
  // The data rows by time, a subject's rows in their order.
  std::vector<std::pair<double, std::string>> by_time;
  std::istringstream lines(rows);
  for (std::string line; std::getline(lines, line);) {
    by_time.emplace_back(std::stod(SplitTabs(line)[1]), line);
  }
  std::stable_sort(by_time.begin(), by_time.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string sorted = dep.substr(0, dep.find('\n') + 1);
  for (const auto& row : by_time) sorted += row.second + "\n";
  struct Case {
    const char* label;
    std::string data;
    std::vector<std::string> warnings;  // empty: none
  };
  const Case cases[] = {
      {"two centres joined",
       joined,
       {"WARNING: The rows of subject 'S1' come in blocks apart in the file whose times overlap: "
        "data rows 1 to ",
        "; they are read as one subject, as are the rows of ",
        " more ids. If the file joins files that each number their subjects 1, 2, ... (one file "
        "per centre, say)",
        "and data rows " + std::to_string(num_rows + 1) + " to "}},
      {"trailing blanks",
       blanks,
       {"WARNING: The subject ids 'S", "' differ only in blanks, and are read as two subjects ("}},
      {"sorted by time", sorted, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string in = Path("ids.txt");
    std::ofstream(in) << c.data;
    std::string output;
    EXPECT_EQ(Run(kProgram,
                  {"--in", in, "--out", Path("ids_out.txt"), "--no_variance", "--r", "0",
                   "--id_col", "id", "--model", "(time, status)=X_1+X_2"},
                  &output),
              0)
        << output;
    for (const std::string& warning : c.warnings) {
      EXPECT_NE(output.find(warning), std::string::npos) << warning << "\n" << output;
    }
    if (c.warnings.empty()) {
      EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    }
  }
}

}  // namespace
}  // namespace ostrelund_test
