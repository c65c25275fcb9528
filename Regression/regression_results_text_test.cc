/*
 * Checks the header, the statistics text, the results file and the name services by comparing
 * complete strings, so a changed blank or line feed fails a test. NoTableParams supplies records
 * for which the statistics come down to the line with the iterations and a separator, which keeps
 * the expected texts short. The file tests share a fixture that makes a temporary directory for
 * each test and removes it afterwards. The name services are tested with tables of cases, and
 * messages sent to standard output are captured around the call.
 */
#include "Regression/regression_results_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <Eigen/Dense>
#include <cfloat>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/data_structures.h"
#include "MathUtils/summary_statistics.h"
#include "MathUtils/variable_term.h"

namespace regression {
namespace {

using file_reader_utils::DepVarDescription;
using file_reader_utils::ModelAndDataParams;
using file_reader_utils::ModelType;
using math_utils::SummaryStatistics;
using math_utils::VariableTerm;

// The statistics texts expected below end with this. Its first line feed follows the one that ends
// the iterations line, which leaves an empty line above the number signs.
const std::string kSeparator = "\n" + std::string(51, '#') + "\n";

// Settings whose statistics text is the iterations line and the separator only.
ModelAndDataParams NoTableParams() {
  ModelAndDataParams params;
  params.final_model_ = "Model (...):\n\t(L, U) = B_1 * X";
  // With standard_ on, the statistics would look for estimates that these records lack, and fail.
  // The tests of that failure turn it on again.
  params.analysis_params_.standard_ = false;
  return params;
}

TEST(RegressionResultsTextTest, LinearTermTitle) {
  struct Case {
    std::vector<VariableTerm> factors;
    math_utils::MathOperation op;
    const char* expected;
    const char* printed;
  };
  // The number in a factor shows up only for a power, where 2.0 gives "y^2". The last column is
  // what goes to standard output, which is empty except for the unknown operation.
  const Case cases[] = {
      {{{"x", math_utils::MATH_OP_IDENTITY, 1.0}, {"y", math_utils::MATH_OP_LOG, 1.0}},
       math_utils::MATH_OP_MULT,
       "x * Log(y)",
       ""},
      {{{"x", math_utils::MATH_OP_EXP, 1.0}, {"y", math_utils::MATH_OP_POW, 2.0}},
       math_utils::MATH_OP_ADD,
       "exp(x) + y^2",
       ""},
      {{{"z", math_utils::MATH_OP_SQRT, 1.0}}, math_utils::MATH_OP_MULT, "sqrt(z)", ""},
      {{}, math_utils::MATH_OP_MULT, "", ""},
      // An unknown first factor prints nothing into the title, so the next has no operator.
      {{{"x", math_utils::MATH_OP_SIN, 1.0}, {"y", math_utils::MATH_OP_IDENTITY, 1.0}},
       math_utils::MATH_OP_MULT,
       "y",
       "Unknown operation or unexpected group operation: 6\n"},
  };
  for (const Case& c : cases) {
    math_utils::LinearTerm term;
    term.terms_ = c.factors;
    term.op_ = c.op;
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetLinearTermTitle(term), c.expected);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.expected;
  }
}

// The string starts with ">" to prove that the header is appended and does not replace what is
// there.
TEST(RegressionResultsTextTest, HeaderOfPlainRecordIsFinalModel) {
  std::string out = ">";
  ASSERT_TRUE(PrintRegressionHeader(NoTableParams(), SummaryStatistics(), &out));
  EXPECT_EQ(out, ">Model (...):\n\t(L, U) = B_1 * X\n\n");
  EXPECT_FALSE(PrintRegressionHeader(NoTableParams(), SummaryStatistics(), nullptr));
}

TEST(RegressionResultsTextTest, HeaderWithRowsSubgroupsStrataAndFractions) {
  ModelAndDataParams params = NoTableParams();
  params.final_model_ = "M";
  // Given as 7 and 3, the rows are printed as "3, 7".
  params.na_rows_skipped_ = {7, 3};
  params.subgroup_cols_ = {{2, "Sex"}};
  params.subgroups_ = {{"F"}, {"M"}};
  // The index into subgroups_ is the key here: subgroup 0 (F) has rows 1 and 2, subgroup 1 (M) has
  // row 4. These rows count from 1, unlike those of row_to_strata_.
  params.subgroup_rows_per_index_ = {{0, {1, 2}}, {1, {4}}};
  // Rows from 0: rows 0 and 1 are subgroup rows 1 and 2, row 3 is subgroup row 4.
  params.row_to_strata_ = {{0, 0}, {1, 1}, {3, 1}};
  SummaryStatistics stats;
  // The negative fraction of the second partition has to come out as N/A, while its range is still
  // printed.
  stats.fraction_alive_ = {{0, 9, 0.25}, {10, 19, -1.0}};
  std::string out;
  ASSERT_TRUE(PrintRegressionHeader(params, stats, &out));
  // Stratum 0 holds row 0 alone, which is row 1 of Subgroup_0. Stratum 1 holds rows 1 and 3, which
  // are row 2 of Subgroup_0 and row 4 of Subgroup_1, hence one row for each and three kept rows in
  // all.
  EXPECT_EQ(out,
            "M\n\n"
            "Skipped the following data rows due to missing/NA values:\n3, 7\n\n"
            "Subgroups {Sex}:\n\tSubgroup_0 = (Sex = F)\t(2 rows)\n"
            "\tSubgroup_1 = (Sex = M)\t(1 rows)\n\n"
            "Kept 3 input rows among 2 Strata and 2 Subgroup(s):\n"
            "\tStrata 0 (1 rows among the Subgroups):\n\t\tSubgroup_0 (1 rows)\n\n"
            "\tStrata 1 (2 rows among the Subgroups):\n\t\tSubgroup_0 (1 rows)\n"
            "\t\tSubgroup_1 (1 rows)\n\n\n"
            "Average fraction of censored samples (Delta = 0): \n"
            "\tOn Samples [0, 9]: 0.25\n\tOn Samples [10, 19]: N/A\n\n");
}

TEST(RegressionResultsTextTest, HeaderWithOneFraction) {
  struct Case {
    double fraction;
    const char* text;
  };
  // NaN fails the comparison with 0.0 just as -1.0 does, so both give N/A. Zero is a valid
  // fraction and is printed as "0".
  const Case cases[] = {
      {-1.0, "N/A"}, {std::numeric_limits<double>::quiet_NaN(), "N/A"}, {0.0, "0"}, {0.5, "0.5"}};
  for (const Case& c : cases) {
    SummaryStatistics stats;
    // The range 0 to 4 must not appear in the text, because a lone partition is printed without
    // it.
    stats.fraction_alive_ = {{0, 4, c.fraction}};
    ModelAndDataParams params = NoTableParams();
    params.final_model_ = "M";
    std::string out;
    ASSERT_TRUE(PrintRegressionHeader(params, stats, &out));
    EXPECT_EQ(out, std::string("M\n\nAverage fraction of censored samples (Delta = 0): ") + c.text +
                       "\n\n");
  }
}

TEST(RegressionResultsTextTest, HeaderStopsWhenSynopsisFails) {
  ModelAndDataParams params = NoTableParams();
  params.final_model_ = "M";
  params.subgroup_cols_ = {{2, "Sex"}};
  params.subgroups_ = {{"F"}, {"M"}};
  // Two subgroups are named but rows are given for just one, which is the mismatch that the
  // synopsis reports.
  params.subgroup_rows_per_index_ = {{0, {1}}};
  SummaryStatistics stats;
  // A fraction is supplied so that its absence from the text shows the header stopped at the
  // synopsis.
  stats.fraction_alive_ = {{0, 4, 0.5}};
  std::string out;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(PrintRegressionHeader(params, stats, &out));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in PrintSubgroupSynopsis: Mismatching number of subgroups: 1 found earlier, "
            "now 2 found\n");
  // The final model and the synopsis heading were appended before the failure, and they stay.
  EXPECT_EQ(out, "M\n\nSubgroups {Sex}:\n");
}

TEST(RegressionResultsTextTest, StatisticsFollowTheHeader) {
  ModelAndDataParams params = NoTableParams();
  params.final_model_ = "M";
  SummaryStatistics stats;
  stats.num_iterations_ = 3;
  std::string out;
  ASSERT_TRUE(PrintRegressionStatistics(params, stats, &out));
  EXPECT_EQ(out, "M\n\nRegression completed in 3 iterations.\n" + kSeparator);
  EXPECT_FALSE(PrintRegressionStatistics(params, stats, nullptr));

  // The standard table has no estimates to show: the statistics fail after the header.
  params.analysis_params_.standard_ = true;
  // The functions append, so the text of the first call has to be removed before the next check.
  out.clear();
  EXPECT_FALSE(PrintRegressionStatistics(params, stats, &out));
  // Searching backwards from position 0 can find the text only at the very start, so this tests
  // that the output begins with the header.
  EXPECT_EQ(out.rfind("M\n\n", 0), 0u);
}

// Gives each test a temporary directory of its own, settings that name a results file inside it,
// and statistics with 12 iterations. The file itself is not created here, so a test decides
// whether one exists beforehand.
class ResultsFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp requires the six X at the end and overwrites them in place with a unique name, so it
    // needs the string's own writable buffer.
    std::string pattern = testing::TempDir() + "results_text_XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
    params_ = NoTableParams();
    params_.outfile_.name_ = dir_ + "/results.txt";
    stats_.num_iterations_ = 12;
  }
  // The file must go first, as rmdir removes only an empty directory. The path is read from
  // params_, so a test that needs another output name uses a separate record and leaves this one
  // unchanged.
  void TearDown() override {
    unlink(params_.outfile_.name_.c_str());
    rmdir(dir_.c_str());
  }
  // A file that does not exist reads as empty text, the same as an empty file.
  std::string Contents() const {
    std::ifstream in(params_.outfile_.name_);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  std::string dir_;
  ModelAndDataParams params_;
  SummaryStatistics stats_;
};

TEST_F(ResultsFileTest, WritesCommandAndStatisticsWithoutHeader) {
  // A skipped row would add a section to the header, so its absence from the file shows that no
  // header is written.
  params_.na_rows_skipped_ = {1};
  ASSERT_TRUE(PrintRegressionStatistics("ostrelund --in a.txt", params_, stats_));
  EXPECT_EQ(
      Contents(),
      "Command:\n\nostrelund --in a.txt\n\nRegression completed in 12 iterations.\n" + kSeparator);

  // The second call writes to the same file. The command of the first must be gone, and an empty
  // command leaves out the "Command:" heading as well.
  ASSERT_TRUE(PrintRegressionStatistics("", params_, stats_));
  EXPECT_EQ(Contents(), "Regression completed in 12 iterations.\n" + kSeparator);
}

TEST_F(ResultsFileTest, Failures) {
  {
    // The inner block closes the stream, so the old text is on disk before the function opens the
    // file.
    std::ofstream old(params_.outfile_.name_);
    old << "previous results\n";
  }
  // The table fails for want of estimates; the file has already been emptied.
  params_.analysis_params_.standard_ = true;
  // The old results are lost and the command "cmd" is not written either, because the table is
  // built before the first write.
  EXPECT_FALSE(PrintRegressionStatistics("cmd", params_, stats_));
  EXPECT_EQ(Contents(), "");

  // Without a file name the call fails before opening anything, and it prints nothing.
  ModelAndDataParams unnamed = NoTableParams();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(PrintRegressionStatistics("cmd", unnamed, stats_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  ModelAndDataParams unwritable = NoTableParams();
  // Opening a file for writing does not create missing directories, so this path cannot be opened.
  unwritable.outfile_.name_ = dir_ + "/no_such_dir/results.txt";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(PrintRegressionStatistics("cmd", unwritable, stats_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Unable to open file '" + unwritable.outfile_.name_ + "' for writing.\n");
}

TEST(RegressionResultsTextTest, NominalExpansionString) {
  struct Case {
    const char* title;
    const char* key;
    bool expected;
  };
  // Blanks are dropped from both sides, so " Race _White" matches "Ra ce". Race2 fails for want of
  // the underscore, XRace_White because the key is not at the start, and the key " " because
  // nothing is left of it.
  const Case cases[] = {
      {"Race", "Race", true},   {"Race_White", "Race", true},   {" Race _White", "Ra ce", true},
      {"Race2", "Race", false}, {"XRace_White", "Race", false}, {"Rac", "Race", false},
      {"", "Race", false},      {"Race", " ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNominalExpansionString(c.title, c.key), c.expected) << c.title << "|" << c.key;
  }
}

TEST(RegressionResultsTextTest, BetaFromLegend) {
  struct Case {
    const char* name;
    std::map<std::string, double> betas;
    std::vector<std::string> legend;
    bool ok;
    std::vector<double> expected;
  };
  const std::map<std::string, double> with_upper = {
      {"Age", 1.5}, {"Sex", 2.0}, {"I_Subgroup", 3.0}};
  // The rows follow the order in which a value is sought: the exact key, then a key that the title
  // expands, then the subgroup coefficient. Sex_M and Sex_F both take the 2.0 of Sex, and
  // I_Subgroup2 takes 3.0 by the subgroup rule.
  const Case cases[] = {
      {"exact and expansion", with_upper, {"Age", "Sex_M", "Sex_F"}, true, {1.5, 2.0, 2.0}},
      {"subgroup rule", with_upper, {"I_Subgroup2", "Age"}, true, {3.0, 1.5}},
      {"both subgroup keys",
       {{"I_Subgroup", 3.0}, {"I_subgroup", 4.0}},
       {"I_subgroup7"},
       true,
       {3.0}},
      {"lower-case key only", {{"I_subgroup", 4.0}}, {"I_Subgroup1"}, true, {4.0}},
      // The first key in key order that the title expands wins.
      {"first expanding key", {{"A", 1.0}, {"A_B", 2.0}}, {"A_B_C"}, true, {1.0}},
      {"exact beats expansion", {{"A", 1.0}, {"A_B", 2.0}}, {"A_B"}, true, {2.0}},
      {"empty legend", with_upper, {}, true, {}},
      {"no subgroup key", {{"Age", 1.5}}, {"Age", "I_Subgroup2"}, false, {}},
      {"DBL_MIN means no subgroup coefficient",
       {{"I_Subgroup", DBL_MIN}},
       {"I_Subgroup2"},
       false,
       {}},
      {"unknown title", with_upper, {"Weight"}, false, {}},
  };
  for (const Case& c : cases) {
    // Five entries of -9 differ from each expected size, so the check shows both that the vector
    // is resized and that no old value is left.
    Eigen::VectorXd beta = Eigen::VectorXd::Constant(5, -9.0);
    // The earlier text must stay in front, as messages are appended.
    std::string error = "prior;";
    EXPECT_EQ(GetBetaFromLegend(c.betas, c.legend, &beta, &error), c.ok) << c.name;
    // The failing rows expect no values, so for them this demands an emptied vector. The assertion
    // also keeps the loop below within bounds.
    ASSERT_EQ(beta.size(), static_cast<Eigen::Index>(c.expected.size())) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(beta(i), c.expected[i]) << c.name;
    if (c.ok) {
      EXPECT_EQ(error, "prior;") << c.name;
    } else {
      // In each failing row the title without a value is the last one in the legend, which is why
      // back() names it.
      EXPECT_EQ(error, "prior;ERROR in GetBetaFromLegend: Unable to find term '" + c.legend.back() +
                           "' among the terms for which we have a beta value.\n")
          << c.name;
    }
  }
  std::string error;
  EXPECT_FALSE(GetBetaFromLegend(with_upper, {"Age"}, nullptr, &error));
  EXPECT_EQ(error, "ERROR in GetBetaFromLegend: Null input.\n");
  // The error string is optional, so a null beta must be refused without writing a message
  // anywhere.
  EXPECT_FALSE(GetBetaFromLegend(with_upper, {"Age"}, nullptr, nullptr));
}

TEST(RegressionResultsTextTest, DependentVariableNames) {
  struct Case {
    int type;
    std::vector<std::string> time_names;
    std::vector<std::string> dep_names;
    bool ok;
    std::vector<std::string> expected;
    const char* message;
  };
  // Types 1 and 2 take the branch shared by linear and logistic models, 3 the Cox branch and 6 the
  // default. In the second row the time name t is ignored. The row with "time" and no dependent
  // name expects {"time"}, as the time names are stored before that check.
  const Case cases[] = {
      {1, {}, {"y"}, true, {"y"}, ""},
      {2, {"t"}, {"z"}, true, {"z"}, ""},
      {3, {"start", "stop"}, {"status"}, true, {"start", "stop", "status"}, ""},
      {3, {"time"}, {"status"}, true, {"time", "status"}, ""},
      {1,
       {},
       {"y", "w"},
       false,
       {},
       "ERROR: Expected a single dependent variable (name) for model type 1, but found 2\n"},
      {2,
       {},
       {},
       false,
       {},
       "ERROR: Expected a single dependent variable (name) for model type 2, but found 0\n"},
      {3,
       {"a", "b", "c"},
       {"status"},
       false,
       {},
       "ERROR: Expected either one or two time variable names ((representing survival and/or "
       "censoring time) for Cox PH model, but found 3\n"},
      {3,
       {},
       {"status"},
       false,
       {},
       "ERROR: Expected either one or two time variable names ((representing survival and/or "
       "censoring time) for Cox PH model, but found 0\n"},
      {3,
       {"time"},
       {},
       false,
       {"time"},
       "ERROR: Expected a single dependent variable (name) for Cox PH model, but found 0\n"},
      {6,
       {"L", "U"},
       {"d"},
       false,
       {},
       "ERROR: GetDependentVariableNames is not supported for type 6\n"},
  };
  for (const Case& c : cases) {
    DepVarDescription lhs;
    lhs.time_vars_names_ = c.time_names;
    lhs.dep_vars_names_ = c.dep_names;
    // The old entry must be gone in each row, whether the call succeeds or fails.
    std::vector<std::string> names = {"stale"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetDependentVariableNames(static_cast<ModelType>(c.type), lhs, &names), c.ok)
        << c.type;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.type;
    EXPECT_EQ(names, c.expected) << c.type;
  }
  // A null output is refused before the names are looked at.
  EXPECT_FALSE(GetDependentVariableNames(file_reader_utils::MODEL_TYPE_LINEAR, DepVarDescription(),
                                         nullptr));
}

}  // namespace
}  // namespace regression
