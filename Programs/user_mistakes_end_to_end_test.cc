// Runs the built ostrelund program on the mistakes that files written with R, pandas and
// spreadsheets bring: each is refused naming the cell and what to write instead, and the same file
// written as the refusal says is read without a word about it.
#include <algorithm>
#include <string>
#include <vector>

#include "Programs/end_to_end_test_support.h"
#include "gtest/gtest.h"

namespace ostrelund_test {
namespace {

// `text` with the field `column` of data row `row` replaced by `value`.
std::string WithCell(const std::string& text, const int row, const size_t column,
                     const std::string& value) {
  return RewriteRows(text, [&](int r, std::vector<std::string> fields) {
    if (r == row) fields[column] = value;
    return std::vector<std::string>{JoinTabs(fields)};
  });
}

// `text` with the field `column` of every data row passed through `edit` (data rows numbered from
// 1).
std::string WithColumnEdited(const std::string& text, const size_t column,
                             const std::function<std::string(int row, const std::string&)>& edit) {
  return RewriteRows(text, [&](int r, std::vector<std::string> fields) {
    if (r > 0) fields[column] = edit(r, fields[column]);
    return std::vector<std::string>{JoinTabs(fields)};
  });
}

// `text` with a last column titled `title`, valued on each data row by `value` from the row's
// number (from 1) and fields.
std::string WithColumnAdded(
    const std::string& text, const std::string& title,
    const std::function<std::string(int row, const std::vector<std::string>&)>& value) {
  return RewriteRows(text, [&](int r, std::vector<std::string> fields) {
    fields.push_back(r == 0 ? title : value(r, fields));
    return std::vector<std::string>{JoinTabs(fields)};
  });
}

std::string WithDecimalComma(int, std::string number) {
  const size_t point = number.find('.');
  if (point != std::string::npos) number[point] = ',';
  return number;
}

// The tab-separated `text` separated by semicolons, as R's write.csv2 writes it.
std::string WithSemicolons(std::string text) {
  std::replace(text.begin(), text.end(), '\t', ';');
  return text;
}

class UserMistakesTest : public EndToEndTest {
 protected:
  struct Case {
    const char* label;
    std::string data;
    // Beside --in, --out, --r 0 and, unless the results file is read, --no_variance.
    std::vector<std::string> args;
    int status;
    // Texts that the console must show, and texts that it must not.
    std::vector<std::string> named;
    std::vector<std::string> unsaid;
    // Texts that the results file must hold (with the covariance, whose tables name the terms).
    std::vector<std::string> in_results;
  };

  static void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      const std::string in = Path("mistake.txt");
      const std::string out = Path("mistake_out.txt");
      std::remove(out.c_str());
      std::ofstream(in, std::ios::binary) << c.data;
      std::vector<std::string> args = {"--in", in, "--out", out, "--r", "0"};
      if (c.in_results.empty()) args.push_back("--no_variance");
      args.insert(args.end(), c.args.begin(), c.args.end());
      std::string output;
      EXPECT_EQ(Run(kProgram, args, &output), c.status) << output;
      for (const std::string& text : c.named) {
        EXPECT_NE(output.find(text), std::string::npos) << "'" << text << "' not in:\n" << output;
      }
      for (const std::string& text : c.unsaid) {
        EXPECT_EQ(output.find(text), std::string::npos) << "'" << text << "' in:\n" << output;
      }
      const std::string results = ReadFile(out);
      for (const std::string& text : c.in_results) {
        EXPECT_NE(results.find(text), std::string::npos) << "'" << text << "' not in:\n" << results;
      }
    }
  }
};

// One row per subject: interval ends and covariate columns.
TEST_F(UserMistakesTest, IntervalEndsAndCovariatesOfOneRowPerSubject) {
  const std::string indep = ReadFile(Generate("mistakes_indep.txt", "indep", 200, 0.0, 1));
  ASSERT_EQ(indep.substr(0, indep.find('\n')), "L\tR\tX_1\tX_2");
  // Data row 2 is (0, 0.5], data row 1 (3, Inf).
  ASSERT_EQ(indep.substr(indep.find('\n') + 1, 21), "3\tInf\t0\t-0.264\n0\t0.5\t");
  const std::vector<std::string> kInf = {"--inf_char", "Inf"};
  const auto args = [&kInf](const std::string& model) {
    std::vector<std::string> all = kInf;
    all.push_back("--model");
    all.push_back(model);
    return all;
  };
  const std::string model = "(L, R)=X_1+X_2";
  const std::string with_crp =
      WithColumnAdded(indep, "CRP", [](int row, const std::vector<std::string>& f) {
        return row % 20 == 0 ? std::string("<0.1") : f[3];
      });
  const std::string with_arm = WithColumnAdded(
      indep, "Arm",
      [](int row, const std::vector<std::string>&) { return std::string(1, "abc"[row % 3]); });
  const std::string with_group =
      WithColumnAdded(indep, "Group$", [](int row, const std::vector<std::string>&) {
        return row == 3 ? std::string("b") + '\0' : std::string(row % 2 == 0 ? "a" : "b");
      });
  Check({
      {"ends named the other way round",
       indep,
       args("(R, L)=X_1+X_2"),
       255,
       {"ERROR: The left end L (inf) is not below the right end R (3) on data row 1.",
        "'R' is read as the left end L and 'L' as the right end R; but 'R' is above 'L' (or "
        "open) on 200 of the 200 data rows with both ends, so the two look swapped: write (L, "
        "R)=... in the model.\n"},
       {"write its L as 0"},
       {}},
      // One open left end among intervals in order is no swap.
      {"an open left end",
       WithCell(indep, 2, 0, "Inf"),
       args(model),
       255,
       {"ERROR: The left end L (inf) is not below the right end R (0.5) on data row 2.",
        "write its L as 0"},
       {"swapped"},
       {}},
      {"an exact event time",
       WithCell(indep, 2, 0, "0.5"),
       args(model),
       255,
       {"ERROR: The left end L (0.5) is not below the right end R (0.5) on data row 2. An event "
        "seen at an exact time is written here as a short interval that ends at that time, (0.5 "
        "- d, 0.5] with d the time resolution of the data; the fit then takes the event to lie "
        "somewhere in that interval.\n"},
       {"swapped"},
       {}},
      {"the exact event time as a short interval",
       WithCell(indep, 2, 0, "0.45"),
       args(model),
       0,
       {},
       {"ERROR"},
       {}},
      {"a date as an interval end",
       WithCell(indep, 1, 0, "2021-01-04"),
       args(model),
       255,
       {"ERROR in Reading data value: Unable to parse '2021-01-04' as a numeric value (column "
        "'L', data row 1). Times are numbers, such as the days since a start date (R: "
        "as.numeric(date - start); pandas: (date - start).dt.days).\n"},
       {},
       {}},
      {"a time with its unit",
       WithCell(indep, 1, 1, "3 days"),
       args(model),
       255,
       {"ERROR in Reading data value: Unable to parse '3 days' as a numeric value (column 'R', "
        "data row 1). A cell holds a number alone: write 3 and put the unit in the column's title "
        "(such as 'R_days', named so in the model).\n"},
       {},
       {}},
      {"numbers with a decimal comma",
       WithColumnEdited(indep, 3, WithDecimalComma),
       args(model),
       255,
       {"ERROR: Column 'X_2' holds numbers, ",
        " cells with a value written with a decimal comma, "
        "such as '-0,264' on data row 1: numbers are read with a decimal point (0.5, not 0,5)",
        "not write.csv2", "('X_2$' in the file's header and in the model)"},
       {"WARNING"},
       {}},
      // A name one key from a title, and R's factor(X_1) written with the '$' of a category
      // column's title, name what to write.
      {"a name one edit from a title",
       indep,
       args("(L, R)=X1+X_2"),
       255,
       {"ERROR: Variable 'X1' in the model does not appear on header line of input data file, "
        "which has column names: {'L', 'R', 'X_1', 'X_2'}\nDid you mean 'X_1'?\n"},
       {},
       {}},
      {"a '$' the title lacks",
       indep,
       args("(L, R)=X_1$+X_2"),
       255,
       {"\nThe file's column is titled 'X_1': a title that ends in '$' marks a column of "
        "categories. Write 'X_1' in the model"},
       {},
       {}},
      // R's X_1:X_2 is the product alone; a title that holds ':' is no interaction.
      {"R's interaction",
       indep,
       args("(L, R)=X_1+X_2+X_1:X_2"),
       255,
       {"ERROR: Variable 'X_1:X_2' in the model does not appear on header line of input data file",
        "\nNOTE: X_1:X_2 is R's interaction, written X_1*X_2 here ('*' is the product; ':' is read "
        "as part of a column's name).\n"},
       {},
       {}},
      {"the interaction written here",
       indep,
       args("(L, R)=X_1+X_2+X_1*X_2"),
       0,
       {},
       {"ERROR", "R's interaction"},
       {}},
      {"a title with ':' beside a missing column",
       WithColumnAdded(indep, "dose:mg",
                       [](int, const std::vector<std::string>& f) { return f[3]; }),
       args("(L, R)=dose:mg+Z"),
       255,
       {"ERROR: Variable 'Z' in the model does not appear"},
       {"R's interaction"},
       {}},
      // The note names the column name that holds ':', wherever it stands among the model's
      // operators; inside a function's argument ':' is R's sequence, not its interaction, and a '+'
      // inside parentheses or a function separates no terms.
      {"R's interaction as a factor",
       indep,
       args("(L, R)=X_1+X_2+2*X_1:X_2"),
       255,
       {"\nNOTE: X_1:X_2 is R's interaction, written X_1*X_2 here ('*' is the product; ':' is "
        "read as part of a column's name).\n"},
       {"NOTE: 2*"},
       {}},
      {"':' inside a function",
       indep,
       args("(L, R)=X_1+log(X_1:X_2+3)"),
       255,
       {"ERROR: Variable 'X_1:X_2' in the model does not appear"},
       {"R's interaction"},
       {}},
      {"a title with ':' inside parentheses with '+'",
       WithColumnAdded(indep, "dose:mg",
                       [](int, const std::vector<std::string>& f) { return f[3]; }),
       args("(L, R)=(dose:mg+X_1)*X_2+Z"),
       255,
       {"ERROR: Variable 'Z' in the model does not appear"},
       {"R's interaction"},
       {}},
      {"a detection limit among numbers",
       with_crp,
       args("(L, R)=X_1+CRP"),
       255,
       {"ERROR: Column 'CRP' holds numbers in 190 of its 200 cells with a value, but text in 10, "
        "such as '<0.1' on data row 20: a term without '$' takes numbers",
        "--na_string \"<0.1\" reads it as one", "('CRP$' in the file's header and in the model)"},
       {},
       {}},
      {"the detection limit read as missing",
       with_crp,
       {"--inf_char", "Inf", "--model", "(L, R)=X_1+CRP", "--na_string", "<0.1"},
       0,
       {},
       {"ERROR", "WARNING: Column"},
       {"\nCRP\t"}},
      // Texts without '$' become indicators, as with it.
      {"a column of texts",
       with_arm,
       args("(L, R)=X_1+Arm"),
       0,
       {},
       {"ERROR", "WARNING"},
       {"\nI_(Arm=b)\t", "\nI_(Arm=c)\t"}},
      {"a zero byte in a category cell",
       with_group,
       args("(L, R)=X_1+Group$"),
       255,
       {"ERROR in Reading data value: Unable to parse 'b\\0' as a category: it holds a zero byte "
        "(shown as \\0), which no text of a data file holds (column 'Group$', data row 3).\n"},
       {},
       {}},
  });
}

// One row per subject and visit: times and statuses.
TEST_F(UserMistakesTest, TimesAndStatusesOfOneRowPerVisit) {
  const std::string dep = ReadFile(Generate("mistakes_dep.txt", "dep", 200, 0.0, 1));
  ASSERT_EQ(dep.substr(0, dep.find('\n')), "id\ttime\tstatus\tX_1\tX_2");
  const std::vector<std::string> kDep = {"--id_col", "id", "--model", "(time, status)=X_1+X_2"};
  const std::string one_two = WithColumnEdited(dep, 2, [](int, const std::string& status) {
    return status == "1" ? std::string("2") : std::string("1");
  });
  const std::string logical = WithColumnEdited(dep, 2, [](int, const std::string& status) {
    return status == "1" ? std::string("TRUE") : std::string("FALSE");
  });
  const std::string kOneTwo =
      " The column 'status' holds only 1 and 2, as R's Surv(time, status) codes censored (1) and "
      "event (2): here a status is 0 (no event yet) or 1 (event by then), so write the column as "
      "status - 1.\n";
  const std::string with_group =
      WithColumnAdded(dep, "Group$", [](int row, const std::vector<std::string>& f) {
        return row == 3 ? std::string("b") + '\0' : f[3] == "1" ? std::string("b") : "a";
      });
  Check({
      {"a date as a time",
       WithCell(dep, 1, 1, "2021-01-04"),
       kDep,
       255,
       {"ERROR in Reading data value: Unable to parse '2021-01-04' as a numeric value (column "
        "'time', data row 1). Times are numbers, such as the days since a start date (R: "
        "as.numeric(date - start); pandas: (date - start).dt.days).\n"},
       {},
       {}},
      // R's write.csv2, read with --sep ";": decimal commas in the times.
      {"times with a decimal comma",
       WithSemicolons(WithColumnEdited(dep, 1, WithDecimalComma)),
       {"--id_col", "id", "--model", "(time, status)=X_1+X_2", "--sep", ";"},
       255,
       {"ERROR in Reading data value: Unable to parse '0,75' as a numeric value (column 'time', "
        "data row 1). Numbers are read with a decimal point (0.5, not 0,5): write the file with "
        "decimal points (R: write.csv or write.table(dec = \".\"), not write.csv2; pandas: "
        "to_csv(decimal=\".\"); a spreadsheet: a language setting whose decimal mark is a "
        "point).\n"},
       {},
       {}},
      // S1's rows at 0.75, 1, 1.5 and 3, all censored: status 1 first.
      {"statuses coded 1 and 2",
       one_two,
       kDep,
       255,
       {"ERROR: Unable to parse Status column (index 2) on data row 5 as a '0' or '1':\t2.",
        "\"Interval ends repeated on each visit row\"." + kOneTwo},
       {},
       {}},
      {"statuses coded 1 and 2, the first row at time 0",
       WithCell(one_two, 1, 1, "0"),
       kDep,
       255,
       {"ERROR: Subject 'S1' has status 1 at time 0 on data row 1; an event comes after time 0, so "
        "a status of 1 needs a time above 0." +
        kOneTwo},
       {},
       {}},
      // Coded 0 and 1, the same row says nothing of status - 1.
      {"an event at time 0",
       WithCell(WithCell(dep, 5, 1, "0"), 5, 2, "1"),
       kDep,
       255,
       {"ERROR: Subject 'S2' has status 1 at time 0 on data row 5; an event comes after time 0, so "
        "a status of 1 needs a time above 0.\n"},
       {"status - 1"},
       {}},
      {"statuses TRUE and FALSE",
       logical,
       kDep,
       255,
       {"ERROR in Reading data value: Unable to parse 'FALSE' as a numeric value (column "
        "'status', data row 1). A status is 0 (no event yet) or 1 (event by then): write FALSE as "
        "0 and TRUE as 1 (R: as.integer(status); pandas: d[\"status\"].astype(int)).\n"},
       {},
       {}},
      {"a zero byte in a category cell",
       with_group,
       {"--id_col", "id", "--model", "(time, status)=X_2+Group$"},
       255,
       {"ERROR in Reading data value: Unable to parse 'b\\0' as a category: it holds a zero byte "
        "(shown as \\0), which no text of a data file holds (column 'Group$', data row 3).\n"},
       {},
       {}},
  });
}

}  // namespace
}  // namespace ostrelund_test
