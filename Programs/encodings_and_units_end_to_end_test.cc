// Runs the built ostrelund program on files a new user brings: a spreadsheet's file in
// Windows-1252 rather than UTF-8, a model whose left-hand side columns come back as covariates,
// and a covariate in units far from 1, whose figures leave the doubles' range in its own units.
#include <cmath>
#include <string>
#include <vector>

#include "Programs/end_to_end_test_support.h"
#include "gtest/gtest.h"

namespace ostrelund_test {
namespace {

class EncodingsAndUnitsTest : public EndToEndTest {
 protected:
  // Runs the program on `data` (written to a file of its own) with `args` after --in and --out.
  static int RunOn(const std::string& name, const std::string& data,
                   const std::vector<std::string>& args, std::string* output,
                   std::string* results = nullptr) {
    const std::string in = Path(name + ".txt");
    const std::string out = Path(name + "_out.txt");
    std::ofstream(in, std::ios::binary) << data;
    std::remove(out.c_str());
    std::vector<std::string> all = {"--in", in, "--out", out};
    all.insert(all.end(), args.begin(), args.end());
    const int status = Run(kProgram, all, output);
    if (results != nullptr) *results = ReadFile(out);
    return status;
  }
};

// `text` with the field `column` of every data row passed through `edit` (the header is row 0).
std::string WithColumn(const std::string& text, const size_t column,
                       const std::function<std::string(int row, const std::string&)>& edit) {
  return RewriteRows(text, [&](int row, std::vector<std::string> fields) {
    fields[column] = edit(row, fields[column]);
    return std::vector<std::string>{JoinTabs(fields)};
  });
}

// Each refusal keeps its first words and adds what is wrong and what to do; the same file saved
// as UTF-8 (or the model written right) fits.
TEST_F(EncodingsAndUnitsTest, RefusalsOfFilesNotInUtf8AndOfLeftSideColumnsUsedTwice) {
  const std::string indep = ReadFile(Generate("encodings_indep.txt", "indep", 100, 0.0, 1));
  const std::string dep = ReadFile(Generate("encodings_dep.txt", "dep", 100, 0.0, 1));
  ASSERT_EQ(indep.substr(0, indep.find('\n')), "L\tR\tX_1\tX_2");
  ASSERT_EQ(dep.substr(0, dep.find('\n')), "id\ttime\tstatus\tX_1\tX_2");
  const std::vector<std::string> kIndep = {"--inf_char", "Inf", "--r", "0"};
  const std::vector<std::string> kDep = {"--id_col", "id", "--r", "0"};
  // X_2 titled "Dosis µg", its micro sign in Windows-1252 (one byte B5) or UTF-8 (C2 B5).
  const auto titled = [&indep](const std::string& micro) {
    return WithColumn(indep, 3, [&micro](int row, const std::string& cell) {
      return row == 0 ? "Dosis " + micro + "g" : cell;
    });
  };
  // Data row 2's cell in `column` as Windows-1252 writes a micro sign after `before`.
  const auto cell = [](const std::string& text, const size_t column, const std::string& before) {
    return WithColumn(text, column, [&before](int row, const std::string& value) {
      return row == 2 ? before + "\xB5" : value;
    });
  };
  const std::string kSave =
      " in Windows-1252, as a spreadsheet's \"CSV (Comma delimited)\" saves it): save the file as "
      "\"CSV UTF-8\", or convert it with iconv -f WINDOWS-1252 -t UTF-8 FILE > NEW_FILE.";
  struct Case {
    const char* label;
    std::string data;
    std::string model;
    std::vector<std::string> options;
    std::vector<std::string> messages;  // empty: it fits
    // The run fits, saying `messages`.
    bool fits = false;
  };
  // A nominal covariate whose levels are Windows-1252: one café in three.
  const auto levels = [&indep](const std::string& cafe) {
    return RewriteRows(indep, [&cafe](int row, std::vector<std::string> fields) {
      fields.push_back(row == 0 ? "Place" : row % 3 == 0 ? cafe : row % 3 == 1 ? "Bar" : "Pub");
      return std::vector<std::string>{JoinTabs(fields)};
    });
  };
  const Case cases[] = {
      {"title in Windows-1252",
       titled("\xB5"),
       "(L, R)=X_1+Dosis \xC2\xB5g",
       kIndep,
       {"ERROR in Parsing Model:\nERROR: Variable 'Dosis \xC2\xB5g' in the model does not appear "
        "on header line of input data file, which has column names: {'Dosis \xB5g', 'L', 'R', "
        "'X_1'}\nThe title 'Dosis \\xB5g' is not UTF-8 text ('Dosis \xC2\xB5g'" +
        kSave + "\n"}},
      {"the same title in UTF-8", titled("\xC2\xB5"), "(L, R)=X_1+Dosis \xC2\xB5g", kIndep, {}},
      {"interval end in Windows-1252",
       cell(indep, 0, "0"),
       "(L, R)=X_1+X_2",
       kIndep,
       {"ERROR in Reading data value: Unable to parse '0\xB5' as a numeric value (column 'L', "
        "data row 2). The cell '0\\xB5' is not UTF-8 text ('0\xC2\xB5'" +
        kSave + "\n"}},
      {"covariate cell in Windows-1252",
       cell(indep, 3, "5 "),
       "(L, R)=X_1+X_2",
       kIndep,
       {"ERROR: Column 'X_2' holds numbers in 99 of its 100 cells with a value, but text in 1",
        "('X_2$' in the file's header and in the model). The cell '5 \\xB5' is not UTF-8 text "
        "('5 \xC2\xB5'" +
            kSave + "\n"}},
      {"status in Windows-1252",
       cell(dep, 2, ""),
       "(time, status)=X_1+X_2",
       kDep,
       {"(column 'status', data row 2). The cell '\\xB5' is not UTF-8 text ('\xC2\xB5'" + kSave +
        "\n"}},
      // The fit stands; the results file would name the level as the file writes it.
      {"level in Windows-1252",
       levels("Caf\xE9"),
       "(L, R)=X_1+Place",
       kIndep,
       {"WARNING: Column 'Place' holds a level that is not UTF-8, which the results file names as "
        "the data file writes it: R shows it with <e9>, and Python's open() refuses the file. The "
        "level 'Caf\\xE9' is not UTF-8 text ('Caf\xC3\xA9'" +
        kSave + "\n"},
       true},
      {"the same level in UTF-8", levels("Caf\xC3\xA9"), "(L, R)=X_1+Place", kIndep, {}},
      {"interval end as a covariate",
       indep,
       "(L, R)=X_1+X_2+L",
       kIndep,
       {"ERROR in Parsing Model:\nERROR: In the model '(L, R)=X_1+X_2+L', 'L' is the left "
        "interval end (left of '='), and cannot also be a covariate: drop it from the right of "
        "'='.\n"}},
      {"one column as both ends",
       indep,
       "(L, L)=X_1+X_2",
       kIndep,
       {"ERROR in Parsing Model:\nERROR: In the model '(L, L)=X_1+X_2', both interval ends name "
        "the one column 'L': write the column of the left end, then that of the right end, as in "
        "(L, R)=X_1+X_2.\n"}},
      {"status as a covariate",
       dep,
       "(time, status)=X_1+status",
       kDep,
       {"ERROR: In the model '(time, status)=X_1+status', 'status' is the status column (left of "
        "'='), and cannot also be a covariate: drop it from the right of '='.\n"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"--model", c.model};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string output;
    const int status = RunOn("refusal_" + std::to_string(index++), c.data, args, &output);
    EXPECT_EQ(status, c.messages.empty() || c.fits ? 0 : 255) << output;
    if (c.messages.empty()) {
      EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    }
    for (const std::string& message : c.messages) {
      EXPECT_NE(output.find(message), std::string::npos) << message << "\n" << output;
    }
  }
}

// X_2 in units of 1e-160 (values near 1e-160, or --nostd's fit of them): its coefficient near
// -5e159 is estimated right, but its variance in these units is beyond the doubles. The Z-Stat and
// P-value stay those of X_2 in its usual units, which the standardized fit gives; without it they
// are NaN. Either way a note after the command and a WARNING name X_2 and how to rescale it, and
// no figure is a bare inf or nan.
TEST_F(EncodingsAndUnitsTest, CovariateInTinyUnitsKeepsItsZStatistic) {
  const std::string indep = ReadFile(Generate("units_indep.txt", "indep", 300, 0.0, 1));
  const std::string tiny = WithColumn(indep, 3, [](int row, const std::string& value) {
    if (row == 0) return value;
    std::ostringstream text;
    text.precision(17);
    text << std::stod(value) * 1e-160;
    return text.str();
  });
  const std::vector<std::string> kArgs = {"--model", "(L, R)=X_1+X_2", "--inf_char", "Inf", "--r",
                                          "0"};
  std::string output;
  std::string text;
  ASSERT_EQ(RunOn("units_usual", indep, kArgs, &output, &text), 0) << output;
  const Results usual = ParseResults(text);
  ASSERT_EQ(usual.events.size(), 1u) << text;
  const std::string kNote =
      "In the covariates' own units, figures of 'X_2' are out of the range of doubles (written "
      "Inf, NaN or 0).";
  const std::string kRescale =
      " Rescale 'X_2' to values near 1 (divide it by its standard deviation) for figures in "
      "range.";
  struct Case {
    const char* label;
    std::vector<std::string> options;
    bool z_of_the_fit;
    std::string note;
  };
  const Case cases[] = {
      {"standardized fit",
       {},
       true,
       kNote +
           " Its Z-Stat and P-value are those of the fit in standardized units, which do not "
           "depend on the unit." +
           kRescale},
      {"fit in the covariates' units",
       {"--nostd"},
       false,
       kNote +
           " Its Z-Stat and P-value cannot be formed in these units (written NaN); the fit with "
           "standardized covariates (--std, the default) gives them, since they do not depend on "
           "the unit." +
           kRescale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = kArgs;
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(RunOn("units_tiny", tiny, args, &output, &text), 0) << output;
    EXPECT_NE(output.find("WARNING: " + c.note + "\n"), std::string::npos) << output;
    EXPECT_NE(text.find("\nNote: " + c.note + "\n\nNum Subjects: 300\n"), std::string::npos)
        << text;
    // After the command, which holds --inf_char.
    const std::string figures = text.substr(text.find("\nNum Subjects: "));
    EXPECT_EQ(figures.find("inf"), std::string::npos) << text;
    EXPECT_EQ(figures.find("nan"), std::string::npos) << text;
    const Results results = ParseResults(text);
    ASSERT_EQ(results.events.size(), 1u) << text;
    const EventResults& event = results.events[0];
    const EventResults& expected = usual.events[0];
    ASSERT_EQ(event.names, expected.names);
    // X_1 is as in the usual units; X_2's estimate is the usual one in the new units.
    EXPECT_NEAR(event.z[0], expected.z[0], 1e-6 * std::fabs(expected.z[0]));
    EXPECT_NEAR(event.beta[1] * 1e-160, expected.beta[1], 1e-6 * std::fabs(expected.beta[1]));
    EXPECT_TRUE(std::isinf(event.se[1])) << text;
    if (c.z_of_the_fit) {
      EXPECT_NEAR(event.z[1], expected.z[1], 1e-6 * std::fabs(expected.z[1]));
      EXPECT_NEAR(event.p[1], expected.p[1], 1e-4 * expected.p[1]);
    } else {
      EXPECT_TRUE(std::isnan(event.z[1]) && std::isnan(event.p[1])) << text;
    }
  }
}

}  // namespace
}  // namespace ostrelund_test
