/*
 * Checks the results writer on real files: the text of both forms, the refusal of bad input, and
 * what is left on disk when a write is refused, fails or is killed. The tests work in a temporary
 * folder made by the fixture, feed the writer small hand-made estimates, and compare the file read
 * back, the captured standard output and the folder's listing. Where a file-size limit, a fatal
 * signal or a change of user is needed, a forked child does the writing and the parent judges it
 * by its wait status and the files it leaves. Only one capture of standard output can be open at a
 * time, so a test must end its own before it calls a helper that captures.
 */
#include "Programs/results_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Eigen/Dense"
#include "GenericUtils/platform_utils.h"
#include "gtest/gtest.h"

namespace {

using file_reader_utils::DependentCovariateEstimates;
using regression::DependentCovariateInfo;

// The separator line between sections. The expected texts are compared byte by byte, so its length
// matters as much as its character.
const std::string kHashes = "###############################################################";

// Gives a test an empty folder of its own, so that a listing of dir_ shows exactly what the test
// and the writer left there, a stray temporary file included.
class ResultsFileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a string
  // literal. The file at path_ is only named here, not created.
  void SetUp() override {
    char pattern[] = "/tmp/results_file_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/results.txt";
  }
  // Removes subfolders, links and leftover temporary files too; rm does not follow the links it
  // meets inside the folder, so a link's target elsewhere is not touched.
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  // The names in dir_ (without "." and ".."), sorted.
  std::set<std::string> Names(const std::string& folder) const {
    // A folder that cannot be opened gives the empty set. Collecting into a set makes the
    // comparison independent of the order in which readdir returns the entries, and names that
    // start with a dot are kept, so a hidden leftover would show up.
    std::set<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return names;
    for (dirent* entry = readdir(listing); entry != nullptr; entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(listing);
    return names;
  }
  // Uses lstat because stat would follow the link and describe its target. A path that does not
  // exist gives false.
  static bool IsLink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }
  // Writes the smallest valid provisional file: one event type, one coefficient, one jump. It
  // opens its own capture of standard output, so it must not be called while a test is capturing.
  // The messages are dropped; only the result is returned.
  bool WriteProvisional(const std::string& path) {
    testing::internal::CaptureStdout();
    const bool ok = PrintOutput(path, "cmd", 1, {}, {{"X"}}, 0.0, 0.0, {Input({1.0})},
                                {Estimates({1.0}, {1.0})}, nullptr);
    testing::internal::GetCapturedStdout();
    return ok;
  }

  // A file that cannot be opened reads as "<missing>", which keeps it apart from an empty file,
  // read as an empty string. Binary mode leaves the line ends as they were written.
  static std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "<missing>";
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // The stream is a temporary that is closed at the end of the statement, so the text is in the
  // file before the next line of the test runs.
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Fills in the distinct times alone, since the writer reads nothing else of this record. The set
  // keeps them sorted and without duplicates, so its size is the count the file reports.
  static DependentCovariateInfo Input(const std::set<double>& times) {
    DependentCovariateInfo info;
    info.distinct_times_ = times;
    return info;
  }
  // The maps only view the vectors' memory; assigning them copies the values, so the result may
  // outlive the arguments. Empty lists give vectors of size 0, which some tests need.
  static DependentCovariateEstimates Estimates(const std::vector<double>& beta,
                                               const std::vector<double>& lambda) {
    DependentCovariateEstimates estimates;
    estimates.beta_ = Eigen::Map<const Eigen::VectorXd>(beta.data(), beta.size());
    estimates.lambda_ = Eigen::Map<const Eigen::VectorXd>(lambda.data(), lambda.size());
    return estimates;
  }

  // Both are set in SetUp. path_ lies inside dir_, so TearDown removes the results file along with
  // the folder.
  std::string dir_;
  std::string path_;
};

// With one coefficient the matrix section shrinks to a single "Variance:" line. The label X_1_1
// there is the covariate name X_1 followed by the event type's number, while the coefficient table
// uses the bare name.
TEST_F(ResultsFileTest, FinalFormOneCovariate) {
  Eigen::MatrixXd variance(1, 1);
  variance << 0.25;
  testing::internal::CaptureStdout();
  // The standard error is sqrt(0.25) = 0.5. In doubles 0.1 + 0.2 is 0.30000000000000004, so the
  // expected 0.3 also fixes that the hazard column is rounded to fewer than the 17 digits used for
  // estimates.
  ASSERT_TRUE(PrintOutput(path_, "cmd --in x", 7, {"Status"}, {{"X_1"}}, -12.5, 0.0,
                          {Input({0.5, 1.0, 2.25})}, {Estimates({0.0}, {0.1, 0.2, 0.3})},
                          &variance));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // beta 0 gives z = 0 and p = 1; the hazard is the running sum of the jumps.
  EXPECT_EQ(ReadFile(path_),
            "Command issued:\ncmd --in x\n\n"
            "Num Subjects: 7\n"
            "Num dependent variables: 1\n"
            "Num distinct time points:\n\tFor Status: 3\n"
            "Log-Likelihood at the final estimates: -12.5\n\n" +
                kHashes +
                "\n"
                "\nVariance:\nX_1_1:\t0.25\n" +
                kHashes +
                "\nEstimates and Hazard Function for k = 1 (Status)\n"
                "\nCovariate\tEstimate\tStd_Error\tZ-Stat\tP-value\n"
                "X_1\t0\t0.5\t0\t1\n"
                "\nCummulative Hazard Function for 1 (Status):\nTime\tEstimate\n"
                "0.5\t0.1\n1\t0.3\n2.25\t0.6\n");
}

TEST_F(ResultsFileTest, FinalFormTwoEventTypes) {
  // p_1 = 2, p_2 = 1: S = 4, the last row and column belong to sigma^2.
  Eigen::MatrixXd variance(4, 4);
  // Symmetric, with differing diagonal entries, so a swapped row or column changes the text. The
  // first three diagonal entries have the exact roots 1, 2 and 0.25, the standard errors checked
  // below; the last belongs to sigma^2 and appears in no coefficient table.
  variance << 1.0, 0.5, 0.0, 0.25,  //
      0.5, 4.0, 0.0, 0.0,           //
      0.0, 0.0, 0.0625, 0.0,        //
      0.25, 0.0, 0.0, 2.0;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(PrintOutput(
      path_, "cmd", 3, {}, {{"A", "B"}, {"C"}}, -1.0, 0.1, {Input({1.0, 2.0}), Input({3.0})},
      {Estimates({1.96, -2.0}, {0.5, 0.25}), Estimates({0.125}, {1.0})}, &variance));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::string text = ReadFile(path_);
  // 0.1 is not exact in binary: 17 digits show it.
  EXPECT_NE(text.find(kHashes +
                      "\nCovariance (sigma^2): 0.10000000000000001\n"
                      "\nCovariance Matrix for the Estimates:\n"
                      "\t\tA_1\tB_1\tC_2\tsigma^2\n"
                      "A_1:\t1\t0.5\t0\t0.25\n"
                      "B_1:\t0.5\t4\t0\t0\n"
                      "C_2:\t0\t0\t0.0625\t0\n"
                      "sigma^2:\t0.25\t0\t0\t2\n" +
                      kHashes + "\nEstimates and Hazard Function for k = 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\tFor Dependent Variable 1: 2\n\tFor Dependent Variable 2: 1\n"),
            std::string::npos);
  EXPECT_NE(text.find("Cummulative Hazard Function for 2:\nTime\tEstimate\n3\t1"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "3\t1\n");  // no empty line after the last hazard row

  // Std_Error = sqrt of the diagonal, z = beta / se, p two-sided normal.
  std::istringstream lines(text);
  std::string line;
  // Counts the table rows that were really compared; without it the loop would pass on a file in
  // which no row was recognized.
  int rows_checked = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    double beta = 0.0, se = 0.0, z = 0.0, p = 0.0;
    // Keeps only lines made of a name and four numbers. Titles and column headings fail at the
    // first number, and hazard rows have too few fields.
    if (!(fields >> name >> beta >> se >> z >> p)) continue;
    if (name == "A") {
      // 2 (1 - Phi(1.96)) = 0.04999579029644087 (standard normal table).
      EXPECT_DOUBLE_EQ(se, 1.0);
      EXPECT_NEAR(z, 1.96, 1e-15);
      EXPECT_NEAR(p, 0.04999579029644087, 1e-12);
    } else if (name == "B") {
      // z = -2 / 2 = -1; 2 (1 - Phi(1)) = 0.31731050786291404.
      EXPECT_DOUBLE_EQ(se, 2.0);
      EXPECT_DOUBLE_EQ(z, -1.0);
      EXPECT_NEAR(p, 0.31731050786291404, 1e-12);
    } else if (name == "C") {
      EXPECT_DOUBLE_EQ(se, 0.25);
      EXPECT_DOUBLE_EQ(z, 0.5);
      EXPECT_NEAR(p, 0.6170750774519738, 1e-12);  // 2 (1 - Phi(0.5))
    } else {
      // Rows of the 4 x 4 covariance matrix also parse as a name and four numbers, but their names
      // carry a suffix, as in "A_1:", so they end up here and are not counted.
      continue;
    }
    ++rows_checked;
  }
  EXPECT_EQ(rows_checked, 3);
}

// The whole final form with two event types, from the counts to the last hazard row: the matrix
// with sigma^2's row and column, then each event type's tables in turn.
TEST_F(ResultsFileTest, FinalFormTwoEventTypesWholeFile) {
  // The diagonal roots are 0.5, 2 and 1 for A, B and C. The last entry, 0.5, is the variance of
  // sigma^2 and is printed in the matrix; the line "Covariance (sigma^2)" takes its value from the
  // separate argument, which happens to be 0.5 as well.
  Eigen::MatrixXd variance(4, 4);
  variance << 0.25, 0.125, 0.0, 0.0,  //
      0.125, 4.0, 0.0, 0.0,           //
      0.0, 0.0, 1.0, 0.0,             //
      0.0, 0.0, 0.0, 0.5;
  // The fields left at -1 must add no line to the expected text. The total in "2 (of 5 read)" is
  // the 3 subjects used plus the 2 skipped; the 5 data rows are a separate count that has the same
  // value here.
  MissingValueCounts missing;
  missing.subjects = 2;
  missing.rows = 5;
  testing::internal::CaptureStdout();
  // The hazard sum starts again for each event type: 0.25 and 0.25 + 0.5 = 0.75 for S1, then 0.125
  // for S2 with nothing carried over.
  ASSERT_TRUE(PrintOutput(path_, "cmd", 3, {"S1", "S2"}, {{"A", "B"}, {"C"}}, -20.25, 0.5,
                          {Input({1.0, 2.5}), Input({3.0})},
                          {Estimates({0.0, 0.0}, {0.25, 0.5}), Estimates({0.0}, {0.125})},
                          &variance, missing));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // beta 0 gives z = 0 and p = 1; the standard errors are the roots of the diagonal.
  EXPECT_EQ(ReadFile(path_),
            "Command issued:\ncmd\n\n"
            "Num Subjects: 3\n"
            "Num Subjects skipped for missing values: 2 (of 5 read)\n"
            "Num data rows skipped for missing values: 5\n"
            "Num dependent variables: 2\n"
            "Num distinct time points:\n\tFor S1: 2\n\tFor S2: 1\n"
            "Log-Likelihood at the final estimates: -20.25\n\n" +
                kHashes +
                "\nCovariance (sigma^2): 0.5\n"
                "\nCovariance Matrix for the Estimates:\n"
                "\t\tA_1\tB_1\tC_2\tsigma^2\n"
                "A_1:\t0.25\t0.125\t0\t0\n"
                "B_1:\t0.125\t4\t0\t0\n"
                "C_2:\t0\t0\t1\t0\n"
                "sigma^2:\t0\t0\t0\t0.5\n" +
                kHashes +
                "\nEstimates and Hazard Function for k = 1 (S1)\n"
                "\nCovariate\tEstimate\tStd_Error\tZ-Stat\tP-value\n"
                "A\t0\t0.5\t0\t1\n"
                "B\t0\t2\t0\t1\n"
                "\nCummulative Hazard Function for 1 (S1):\nTime\tEstimate\n"
                "1\t0.25\n2.5\t0.75\n" +
                kHashes +
                "\nEstimates and Hazard Function for k = 2 (S2)\n"
                "\nCovariate\tEstimate\tStd_Error\tZ-Stat\tP-value\n"
                "C\t0\t1\t0\t1\n"
                "\nCummulative Hazard Function for 2 (S2):\nTime\tEstimate\n"
                "3\t0.125\n");
}

// With one event type the matrix is 2 x 2, with no row or column for sigma^2, although there are
// several coefficients.
TEST_F(ResultsFileTest, FinalFormSeveralCovariatesOneEventType) {
  Eigen::MatrixXd variance = Eigen::MatrixXd::Identity(2, 2);
  testing::internal::CaptureStdout();
  // A nonzero sigma^2 of 5.0 is passed on purpose of the last check: with one event type it must
  // leave no mention in the file.
  ASSERT_TRUE(PrintOutput(path_, "cmd", 3, {"Status"}, {{"X_1", "X_2"}}, 0.0, 5.0, {Input({1.0})},
                          {Estimates({1.0, 2.0}, {1.0})}, &variance));
  testing::internal::GetCapturedStdout();
  const std::string text = ReadFile(path_);
  EXPECT_NE(text.find("\n\nCovariance Matrix for the Estimates:\n\t\tX_1_1\tX_2_1\n"
                      "X_1_1:\t1\t0\nX_2_1:\t0\t1\n" +
                      kHashes),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("sigma^2"), std::string::npos);
}

// The provisional form writes beta and lambda as they come and does not hold them to the covariate
// names: the first event type has one name and three values, the second two names and none.
TEST_F(ResultsFileTest, ProvisionalForm) {
  testing::internal::CaptureStdout();
  // The header contains a line break and ends in a space; both must come out unchanged. The widest
  // beta, -1.25, takes 5 characters, so 0.5 is padded to "  0.5" and 10 to "   10", with one space
  // between the columns.
  ASSERT_TRUE(PrintOutput(path_, "cmd\nAs of the last iteration, ", 4, {"A", "B"},
                          {{"X"}, {"Y", "Z"}}, -3.25, 0.0, {Input({1.0}), Input({})},
                          {Estimates({0.5, -1.25, 10.0}, {1.0 / 3.0}), Estimates({}, {})},
                          nullptr));
  testing::internal::GetCapturedStdout();
  // Values right-aligned to the widest one, 16 significant digits; an empty vector is an empty
  // line; the file ends with an empty line.
  EXPECT_EQ(ReadFile(path_),
            "Command issued:\ncmd\nAs of the last iteration, \n\n"
            "Num Subjects: 4\nNum dependent variables: 2\n"
            "Num distinct time points:\n\tFor A: 1\n\tFor B: 0\n"
            "Log-Likelihood at the final estimates: -3.25\n\n" +
                kHashes +
                "\nCovariance (sigma^2): 0.0\n"
                "Beta_1:\n  0.5 -1.25    10\n"
                "Lambda_1:\n0.3333333333333333\n"
                "Beta_2:\n\n"
                "Lambda_2:\n\n\n");
}

// A jump held at infinity is written "Inf", which R's read.table and pandas read as infinite: in
// the provisional row, and in the cumulative hazard from its time on.
TEST_F(ResultsFileTest, InfiniteJumpIsWrittenInf) {
  const double inf = std::numeric_limits<double>::infinity();
  // The finite jump after the infinite one matters: the running sum goes 0.25, Inf, Inf + 0 = Inf,
  // so the hazard stays infinite and does not turn into NaN.
  const std::vector<double> lambda = {0.25, inf, 0.0};
  testing::internal::CaptureStdout();
  ASSERT_TRUE(PrintOutput(path_, "cmd", 3, {}, {{"X"}}, -2.5, 0.0, {Input({1.0, 2.0, 3.0})},
                          {Estimates({0.5}, lambda)}, nullptr));
  std::string text = ReadFile(path_);
  // The widest value, 0.25, sets the column width to 4, which is why "Inf" has two spaces before
  // it and "0" four.
  EXPECT_NE(text.find("Lambda_1:\n0.25  Inf    0\n"), std::string::npos) << text;
  Eigen::MatrixXd variance(1, 1);
  variance << 0.25;
  // Writes to the same path again, so the final form replaces the provisional one, as it does at
  // the end of a run.
  ASSERT_TRUE(PrintOutput(path_, "cmd", 3, {}, {{"X"}}, -2.5, 0.0, {Input({1.0, 2.0, 3.0})},
                          {Estimates({0.5}, lambda)}, &variance));
  testing::internal::GetCapturedStdout();
  text = ReadFile(path_);
  EXPECT_NE(text.find("Time\tEstimate\n1\t0.25\n2\tInf\n3\tInf\n"), std::string::npos) << text;
}

// At 10^6 subjects a log-likelihood near -10^6 needs 12 digits to resolve differences below 1.
TEST_F(ResultsFileTest, LogLikelihoodLine) {
  struct Case {
    double log_likelihood;
    std::string line;
  };
  // Twelve significant digits leave 5 decimals after the 7 leading digits of 1234567 and 10 after
  // the 2 of 98, the last one rounded. A short value such as -0.5 is not padded with zeros.
  const Case cases[] = {
      {-1234567.891234567, "Log-Likelihood at the final estimates: -1234567.89123\n"},
      {-98.7654321098765, "Log-Likelihood at the final estimates: -98.7654321099\n"},
      {-0.5, "Log-Likelihood at the final estimates: -0.5\n"},
      // Not computed (an iteration limit where the value cannot be had): never a number.
      {std::numeric_limits<double>::quiet_NaN(),
       "Log-Likelihood at the final estimates: not computed\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(PrintOutput(path_, "cmd", 1, {}, {{"X"}}, c.log_likelihood, 0.0, {Input({1.0})},
                            {Estimates({0.5}, {0.25})}, nullptr));
    testing::internal::GetCapturedStdout();
    // The newline in front and the empty line behind make this match the whole line, so extra
    // digits or trailing text would fail.
    EXPECT_NE(ReadFile(path_).find("\n" + c.line + "\n"), std::string::npos) << ReadFile(path_);
  }
}

// These sizes are checked before anything is written: the call must return false, print the exact
// message, and leave the text already at path_ in place.
TEST_F(ResultsFileTest, BadInputLeavesTheFileAlone) {
  struct Case {
    const char* label;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> covariates;
    std::vector<DependentCovariateInfo> input;
    std::vector<DependentCovariateEstimates> estimates;
    int matrix_size;  // -1: no matrix
    std::string message;
  };
  // cov_size in the messages is the matrix size the writer expects, printed even when no matrix is
  // given: the number of coefficients, plus one unless there is exactly one event type. No event
  // type gives 0 + 1 = 1, one with one covariate gives 1, and two with one each give 2 + 1 = 3,
  // which the 2 x 2 matrix fails to meet. Only with a matrix does the message add its dimensions.
  const Case cases[] = {
      {"no event type",
       {},
       {},
       {},
       {},
       -1,
       "ERROR in Printing Output: Bad input.\nK: 0, cov_size: 1, status_var_names.size(): 0\n"},
      {"records do not match",
       {},
       {{"X"}},
       {Input({1.0}), Input({1.0})},
       {Estimates({1.0}, {1.0})},
       -1,
       "ERROR in Printing Output: Bad input.\nK: 1, cov_size: 1, status_var_names.size(): 0\n"},
      {"names do not match",
       {"A", "B"},
       {{"X"}},
       {Input({1.0})},
       {Estimates({1.0}, {1.0})},
       -1,
       "ERROR in Printing Output: Bad input.\nK: 1, cov_size: 1, status_var_names.size(): 2\n"},
      {"matrix too small",
       {},
       {{"X"}, {"Y"}},
       {Input({1.0}), Input({1.0})},
       {Estimates({1.0}, {1.0}), Estimates({1.0}, {1.0})},
       2,
       "ERROR in Printing Output: Bad input.\nK: 2, cov_size: 3, status_var_names.size(): 0\n"
       ", variance->rows(): 2, variance->cols(): 2\n"},
  };
  for (const Case& c : cases) {
    WriteFile(path_, "provisional");
    // Eigen does not accept negative sizes, so -1 becomes an empty matrix here; it is never used,
    // because the call below passes a null pointer for that case.
    const Eigen::MatrixXd matrix =
        Eigen::MatrixXd::Identity(std::max(c.matrix_size, 0), std::max(c.matrix_size, 0));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PrintOutput(path_, "cmd", 1, c.names, c.covariates, 0.0, 0.0, c.input, c.estimates,
                             c.matrix_size < 0 ? nullptr : &matrix))
        << c.label;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.label;
    EXPECT_EQ(ReadFile(path_), "provisional") << c.label;
  }
}

// Here the overall sizes agree and the fault lies in the contents, found only while the final form
// is being put together. The provisional text must survive that too, which holds because the file
// is not touched until the text is complete.
TEST_F(ResultsFileTest, FailureInFinalFormKeepsProvisionalFile) {
  struct Case {
    const char* label;
    DependentCovariateEstimates estimates;
    double variance;
    std::string message;
  };
  // In turn: two beta values for one covariate name, a variance of -4 that has no real root for a
  // standard error, and one distinct time without a jump to go with it. The last message counts
  // models from 0, unlike the results file, which counts event types from 1.
  const Case cases[] = {
      {"beta too long", Estimates({1.0, 2.0}, {1.0}), 1.0,
       "ERROR in Printing Output: Bad beta size: 2 does not match 1\n"},
      {"negative variance", Estimates({1.5}, {1.0}), -4.0,
       "ERROR: Failed to generate summary statistics for estimates:\n1.5\nand Covariance "
       "Matrix:\n-4\nERROR: NEGATIVE VARIANCE DETECTED\n"},
      {"lambda too short", Estimates({1.0}, {}), 1.0,
       "ERROR: Mismatching number of distinct times for model 0(1) and size of lambda (0).\n"},
  };
  for (const Case& c : cases) {
    WriteFile(path_, "provisional");
    Eigen::MatrixXd matrix(1, 1);
    matrix << c.variance;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(
        PrintOutput(path_, "cmd", 1, {}, {{"X"}}, 0.0, 0.0, {Input({1.0})}, {c.estimates}, &matrix))
        << c.label;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.label;
    EXPECT_EQ(ReadFile(path_), "provisional") << c.label;
  }
}

// A covariate in units far from 1 (values near 1e-160) has figures beyond the doubles in its own
// units, while its effect is well estimated: its Z-Stat and P-value come from the fit in its own
// units, or are NaN without one, and a note after the command names it.
TEST_F(ResultsFileTest, FiguresOutOfRangeAreNotedAndTakeTheFitsZ) {
  const double inf = std::numeric_limits<double>::infinity();
  // The expected note is put together from three parts: which figures are out of range, where the
  // Z-Stat and P-value come from, and how to rescale. Only the middle part depends on whether the
  // fit's z statistics were passed.
  const std::string kOut =
      "In the covariates' own units, figures of 'X_2' are out of the range of doubles (written "
      "Inf, NaN or 0).";
  const std::string kFromFit =
      " Its Z-Stat and P-value are those of the fit in standardized units, which do not depend on "
      "the unit.";
  const std::string kNotFormed =
      " Its Z-Stat and P-value cannot be formed in these units (written NaN); the fit with "
      "standardized covariates (--std, the default) gives them, since they do not depend on the "
      "unit.";
  const std::string kRescaleX2 =
      " Rescale 'X_2' to values near 1 (divide it by its standard deviation) for figures in "
      "range.";
  struct Case {
    const char* label;
    double beta_2;
    double variance_2;      // X_2's variance; its covariance with X_1 is -1.0
    std::vector<double> z;  // The fit's; empty: none.
    std::string row_2;      // X_2's row of the table: its estimate and standard error
    std::string z_and_p;    // The end of that row
    std::string note;       // After "Note: "; empty: no note
  };
  // An estimate of -4.78e159 with z = -6.2 has a standard error near 7.7e158, whose square, about
  // 5.9e317, exceeds the largest double (about 1.8e308): the variance overflows although the
  // estimate does not.
  const Case cases[] = {
      {"variance beyond the doubles, the fit's z at hand",
       -4.78e159,
       inf,
       {1.5, -6.2},
       "X_2\t-4.7799999999999997e+159\tInf\t",
       "\t-6.2000000000000002\t5.646316074086",
       kOut + kFromFit + kRescaleX2},
      {"variance beyond the doubles, no fit's z",
       -4.78e159,
       inf,
       {},
       "X_2\t-4.7799999999999997e+159\tInf\t",
       "\tNaN\tNaN",
       kOut + kNotFormed + kRescaleX2},
      // Values near 1e+160: the variance falls below the smallest normal double.
      {"variance below the doubles",
       2.0e-160,
       1e-320,
       {1.5, 3.0},
       "X_2\t2e-160\t",
       "\t3\t0.0026997960632",
       kOut + kFromFit + kRescaleX2},
      {"estimate beyond the doubles",
       -inf,
       4.0,
       {1.5, -6.2},
       "X_2\t-Inf\t2\t",
       "\t-6.2000000000000002\t5.646316074086",
       kOut + kFromFit + kRescaleX2},
      {"in range", -0.5, 0.0625, {1.5, -6.2}, "X_2\t-0.5\t0.25\t", "\t-2\t0.0455002638963", ""},
  };
  // In the case with variance 1e-320 the figures in the file's units would give z = 2e-160 /
  // 1e-160 = 2, so the expected 3 shows that the fit's value was taken. The case in range shows
  // the reverse: -0.5 / 0.25 = -2 is written although the fit's z of -6.2 is at hand.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Eigen::MatrixXd variance(2, 2);
    variance << 1.0, -1.0, -1.0, c.variance_2;
    // For a case without z statistics this is an empty vector, and a null pointer is passed in its
    // place below.
    const Eigen::VectorXd z = Eigen::Map<const Eigen::VectorXd>(c.z.data(), c.z.size());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(PrintOutput(path_, "cmd", 3, {}, {{"X_1", "X_2"}}, -2.5, 0.0, {Input({1.0})},
                            {Estimates({1.5, c.beta_2}, {0.5})}, &variance, {},
                            c.z.empty() ? nullptr : &z));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string text = ReadFile(path_);
    EXPECT_NE(text.find("\nX_2\t"), std::string::npos) << text;
    // The search includes the newline so that only a line beginning with X_2 and a tab matches,
    // not the matrix label X_2_1; adding 1 then steps past that newline.
    const size_t row = text.find("\nX_2\t") + 1;
    const std::string line = text.substr(row, text.find('\n', row) - row);
    EXPECT_EQ(line.substr(0, c.row_2.size()), c.row_2) << text;
    // The expected text stops before the P-value's last digits, so that rounding differences there
    // do not matter.
    EXPECT_NE(line.find(c.z_and_p), std::string::npos) << text;
    // X_1 keeps its own figures: z = 1.5 / 1.
    EXPECT_NE(text.find("\nX_1\t1.5\t1\t1.5\t"), std::string::npos) << text;
    // Compares all that precedes the subject count, so a note in the wrong place, or one written
    // when the figures are in range, fails as well.
    EXPECT_EQ(text.substr(0, text.find("\n\nNum Subjects")),
              "Command issued:\ncmd" + (c.note.empty() ? "" : "\nNote: " + c.note));
    EXPECT_EQ(OutOfRangeNote({}, {{"X_1", "X_2"}}, {Estimates({1.5, c.beta_2}, {0.5})}, &variance,
                             c.z.empty() ? nullptr : &z),
              c.note);
    // C++ streams write "inf" and "nan" in lower case by default; finding either would mean that a
    // value bypassed the writer's own spelling of "Inf" and "NaN".
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  }
}

// Without a covariance only an estimate can leave the doubles; with several event types the note
// names each covariate's.
TEST_F(ResultsFileTest, OutOfRangeNoteNamesEventTypesAndFitsTheProvisionalForm) {
  const double inf = std::numeric_limits<double>::infinity();
  testing::internal::CaptureStdout();
  // With a null variance the note has no sentence on the Z-Stat and P-value, as the provisional
  // form has no such columns. It follows the whole header, here two lines long, and names X and Z
  // but not Y, whose estimate is finite.
  ASSERT_TRUE(PrintOutput(path_, "cmd\nAs of the last iteration, ...", 3, {"A", "B"},
                          {{"X"}, {"Y", "Z"}}, -2.5, 0.5, {Input({1.0}), Input({2.0})},
                          {Estimates({inf}, {0.5}), Estimates({1.0, -inf}, {0.25})}, nullptr));
  testing::internal::GetCapturedStdout();
  const std::string text = ReadFile(path_);
  EXPECT_EQ(text.substr(0, text.find("\n\nNum Subjects")),
            "Command issued:\ncmd\nAs of the last iteration, ...\nNote: In the covariates' own "
            "units, figures of 'X' of event type 'A' and 'Z' of event type 'B' are out of the "
            "range of doubles (written Inf, NaN or 0). Rescale 'X' and 'Z' to values near 1 "
            "(divide each by its standard deviation) for figures in range.");
  EXPECT_NE(text.find("Beta_1:\nInf\nLambda_1:"), std::string::npos) << text;
  EXPECT_NE(text.find("Beta_2:\n   1 -Inf\n"), std::string::npos) << text;
}

TEST_F(ResultsFileTest, UnwritablePathFails) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(PrintOutput(dir_ + "/no_such_folder/results.txt", "cmd", 1, {}, {{"X"}}, 0.0, 0.0,
                           {Input({1.0})}, {Estimates({1.0}, {1.0})}, nullptr));
  // rfind with position 0 can match only at the start, so this is a prefix test; the reason that
  // follows the prefix is left open.
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("ERROR in Printing Output: ", 0), 0u);
}

// Writing to a symbolic link replaces the file it points to, through any chain of links, and
// leaves the links as they were.
TEST_F(ResultsFileTest, WritesThroughSymbolicLinks) {
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0777), 0);
  WriteFile(dir_ + "/target.txt", "earlier results");
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> links;  // link path, text it holds
    std::string written;                                     // path handed to the writer
    std::string target;                                      // file that must get the results
  };
  // A relative link is resolved from the folder that holds it, not from the working directory:
  // "../target.txt" in sub leads back to dir_. In the chain, one leads to two and on to
  // sub/new.txt, which does not exist before the write, just as made.txt does not.
  const Case cases[] = {
      {"absolute", {{dir_ + "/abs", dir_ + "/target.txt"}}, dir_ + "/abs", dir_ + "/target.txt"},
      {"relative to the link's folder",
       {{dir_ + "/sub/rel", "../target.txt"}},
       dir_ + "/sub/rel",
       dir_ + "/target.txt"},
      {"chain",
       {{dir_ + "/one", "two"}, {dir_ + "/two", "sub/new.txt"}},
       dir_ + "/one",
       dir_ + "/sub/new.txt"},
      {"dangling",
       {{dir_ + "/dangling", dir_ + "/made.txt"}},
       dir_ + "/dangling",
       dir_ + "/made.txt"},
  };
  for (const Case& c : cases) {
    for (const auto& link : c.links) {
      ASSERT_EQ(symlink(link.second.c_str(), link.first.c_str()), 0) << c.label;
    }
    std::string error_msg;
    // The check must accept a link whose target does not exist yet, since the write that follows
    // creates it.
    EXPECT_TRUE(CheckResultsFileCanBeWritten(c.written, &error_msg)) << c.label << error_msg;
    ASSERT_TRUE(WriteProvisional(c.written)) << c.label;
    EXPECT_EQ(ReadFile(c.target).rfind("Command issued:\ncmd\n", 0), 0u) << c.label;
    for (const auto& link : c.links) {
      EXPECT_TRUE(IsLink(link.first)) << c.label << " " << link.first;
      char text[4096];
      const ssize_t length = readlink(link.first.c_str(), text, sizeof(text));
      // readlink does not end the text with a null character, so the string is built from the
      // returned length. A failure returns -1 and gives an empty string, which differs from the
      // expected text.
      EXPECT_EQ(std::string(text, length > 0 ? length : 0), link.second) << c.label;
    }
  }
  // No temporary file is left beside the targets.
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"abs", "dangling", "made.txt", "one", "sub",
                                                "target.txt", "two"}));
  // The chain's link lies in dir_ but its target in sub, so both folders are listed to catch a
  // leftover temporary file next to either one.
  EXPECT_EQ(Names(dir_ + "/sub"), (std::set<std::string>{"new.txt", "rel"}));
}

// Found before any work: a results file that cannot be created. The check leaves nothing behind
// and does not touch an existing results file.
TEST_F(ResultsFileTest, CheckResultsFileCanBeWritten) {
  WriteFile(dir_ + "/plain.txt", "a file");
  WriteFile(dir_ + "/earlier.txt", "earlier results");
  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0777), 0);
  ASSERT_EQ(symlink((dir_ + "/missing/x.txt").c_str(), (dir_ + "/to_missing").c_str()), 0);
  // The two links point at each other, so following them never reaches a file; the check has to
  // stop and report the loop.
  ASSERT_EQ(symlink("loop_b", (dir_ + "/loop_a").c_str()), 0);
  ASSERT_EQ(symlink("loop_a", (dir_ + "/loop_b").c_str()), 0);
  // Taken once all the files and links are in place, as the listing that must be found unchanged
  // after each check.
  const std::set<std::string> names = Names(dir_);
  struct Case {
    std::string path;
    std::string problem;  // empty: writable
  };
  const Case cases[] = {
      {dir_ + "/new.txt", ""},
      {dir_ + "/earlier.txt", ""},
      {dir_ + "/missing/results.txt",
       "'" + dir_ + "/missing/results.txt' cannot be written: its folder does not exist."},
      {dir_ + "/plain.txt/results.txt",
       "'" + dir_ +
           "/plain.txt/results.txt' cannot be written: a part of its folder path is not "
           "a folder."},
      {dir_ + "/folder", "'" + dir_ + "/folder' cannot be written: it is a folder."},
      {dir_ + "/folder/", "'" + dir_ + "/folder/' cannot be written: it is a folder."},
      {dir_ + "/to_missing", "'" + dir_ + "/to_missing' (a link to '" + dir_ +
                                 "/missing/x.txt') cannot be written: its folder does not exist."},
      {dir_ + "/loop_a",
       "'" + dir_ + "/loop_a' cannot be written: it is a symbolic link in a loop of links."},
      {"", "'' cannot be written: it names no file."},
  };
  for (const Case& c : cases) {
    // The text already in the string shows that a problem is appended after it and that success
    // leaves it unchanged.
    std::string error_msg = "before\n";
    EXPECT_EQ(CheckResultsFileCanBeWritten(c.path, &error_msg), c.problem.empty()) << c.path;
    EXPECT_EQ(error_msg, c.problem.empty() ? "before\n"
                                           : "before\nERROR: The results file " + c.problem + "\n")
        << c.path;
    EXPECT_EQ(Names(dir_), names) << c.path;
  }
  EXPECT_EQ(ReadFile(dir_ + "/earlier.txt"), "earlier results");
  // Permissions do not bind the superuser.
  if (geteuid() != 0) {
    // Without write permission on the folder no file can be created in it, whatever the
    // permissions of the files there.
    ASSERT_EQ(chmod((dir_ + "/folder").c_str(), 0555), 0);
    std::string error_msg;
    EXPECT_FALSE(CheckResultsFileCanBeWritten(dir_ + "/folder/results.txt", &error_msg));
    EXPECT_EQ(error_msg, "ERROR: The results file '" + dir_ +
                             "/folder/results.txt' cannot be written: no permission to create a "
                             "file in its folder.\n");
    // Gives the write permission back, without which an ordinary user could not delete an entry
    // inside the folder during TearDown. The checks above do not end the test when they fail, so
    // this line is still reached.
    ASSERT_EQ(chmod((dir_ + "/folder").c_str(), 0755), 0);
  }
}

// A device, a named pipe or a socket at the results path, directly or at the end of a link, is
// refused before any work and by the writer itself, and stays what it was.
TEST_F(ResultsFileTest, RefusesNodesThatAreNotRegularFiles) {
  const std::string fifo = dir_ + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const std::string socket_path = dir_ + "/socket";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The socket address holds its path in a small fixed array. A strictly smaller size leaves room
  // for the terminating null that strcpy writes.
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socket_path.c_str());
  // Binding is what creates the socket's node in the folder; no connection is ever made.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // A private copy of /dev/null (character device 1, 3); making one needs the superuser.
  const std::string device = dir_ + "/null";
  // A refused mknod is not a failure: the pipe and the socket are still tested, and the test
  // reports itself as skipped at the end.
  const bool have_device = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  struct Case {
    std::string node;
    std::string kind;
  };
  std::vector<Case> cases = {{fifo, "named pipe"}, {socket_path, "socket"}};
  if (have_device) cases.push_back({device, "character device"});
  for (const Case& c : cases) {
    const std::string link = c.node + "_link";
    ASSERT_EQ(symlink(c.node.c_str(), link.c_str()), 0) << c.kind;
    struct stat before;
    ASSERT_EQ(lstat(c.node.c_str(), &before), 0);
    // Goes through the node itself and then a link to it. The messages name the path as given and,
    // for the link, add the node it leads to.
    for (const std::string& path : {c.node, link}) {
      const std::string through = path == link ? " (a link to '" + c.node + "')" : "";
      std::string error_msg;
      EXPECT_FALSE(CheckResultsFileCanBeWritten(path, &error_msg)) << path;
      EXPECT_EQ(error_msg, "ERROR: The results file '" + path + "'" + through +
                               " cannot be written: it is a " + c.kind + ", not a regular file.\n");
      // The writer is called although the check has already refused the path, since it must refuse
      // by itself: a rename over the node would replace it with a regular file.
      testing::internal::CaptureStdout();
      EXPECT_FALSE(PrintOutput(path, "cmd", 1, {}, {{"X"}}, 0.0, 0.0, {Input({1.0})},
                               {Estimates({1.0}, {1.0})}, nullptr))
          << path;
      EXPECT_EQ(testing::internal::GetCapturedStdout(),
                "ERROR in Printing Output: Unable to write '" + path + "': it is a " + c.kind +
                    ", not a regular file.\n");
      struct stat after;
      // The mode includes the node's type, the inode number would change if the node were
      // replaced, and st_rdev is the device number. Together they show that the same node is still
      // there.
      ASSERT_EQ(lstat(c.node.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode) << path;
      EXPECT_EQ(after.st_ino, before.st_ino) << path;
      EXPECT_EQ(after.st_rdev, before.st_rdev) << path;
      EXPECT_TRUE(IsLink(link));
    }
  }
  close(listener);
  // Closing a bound socket does not remove its node, so "socket" is still in the folder.
  std::set<std::string> expected = {"pipe", "pipe_link", "socket", "socket_link"};
  if (have_device) expected.insert({"null", "null_link"});
  EXPECT_EQ(Names(dir_), expected);  // no temporary file left behind
  // Comes last so that the pipe and the socket have been checked before the test is marked as
  // skipped.
  if (!have_device) GTEST_SKIP() << "mknod of a character device needs the superuser";
}

// The temporary file is not at a name a local user can foresee: a link planted at the name the
// process id would give never receives the results, and its target stays as it was.
TEST_F(ResultsFileTest, PlantedLinkAtTemporaryNameIsNotFollowed) {
  const std::string victim = dir_ + "/victim.txt";
  WriteFile(victim, "not yours");
  // For process 123 this would be results.txt.tmp.123. A writer that opened this name for writing
  // would follow the link and overwrite victim.txt.
  const std::string planted = path_ + ".tmp." + std::to_string(getpid());
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  WriteFile(path_, "earlier results");
  ASSERT_TRUE(WriteProvisional(path_));
  EXPECT_EQ(ReadFile(victim), "not yours");
  EXPECT_EQ(ReadFile(path_).rfind("Command issued:\ncmd\n", 0), 0u);
  EXPECT_FALSE(IsLink(path_));
  EXPECT_TRUE(IsLink(planted));
  // The planted link is the only entry with a temporary name, so the writer's own temporary file
  // is gone.
  EXPECT_EQ(Names(dir_),
            (std::set<std::string>{"results.txt", "results.txt.tmp." + std::to_string(getpid()),
                                   "victim.txt"}));
}

// A replaced results file has the permissions of a new file under the umask, not the temporary
// file's private 0600.
TEST_F(ResultsFileTest, ReplacementFollowsTheUmask) {
  WriteFile(path_, "earlier results");
  // The earlier file is made private so that its permissions differ from the expected ones:
  // neither they nor the temporary file's may carry over.
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  const mode_t saved_mask = umask(027);
  const bool written = WriteProvisional(path_);
  // The umask belongs to the whole process and ASSERT_TRUE leaves the test on failure, so it is
  // restored before the result is looked at.
  umask(saved_mask);
  ASSERT_TRUE(written);
  struct stat info;
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  // A new file asks for 0666, and the umask 027 takes away group write and all rights of others:
  // 0666 without 027 is 0640.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A writer stopped while it writes (killed by the file-size limit's signal) leaves the earlier
// results file whole; a write that fails (the signal ignored) also removes its temporary file.
TEST_F(ResultsFileTest, InterruptedWriteKeepsTheEarlierFile) {
  struct Case {
    const char* label;
    bool ignore_signal;
  };
  // The order matters: a killed writer cannot clean up and may leave its temporary file, so the
  // case that expects a folder with nothing but the results file runs first.
  const Case cases[] = {{"write fails", true}, {"killed", false}};
  for (const Case& c : cases) {
    WriteFile(path_, "earlier results");
    // The limits, the signal setting and the redirected output last as long as the process, so
    // they are set in a child and the test process keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The default action of SIGXFSZ also dumps core; a limit of 0 prevents a core file.
      const rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      // Ten bytes are fewer than the header line "Command issued:" needs, so the writer is stopped
      // partway through the text. Past the limit the kernel sends SIGXFSZ, and if that is ignored
      // the write fails with an error instead.
      const rlimit few_bytes = {10, 10};
      signal(SIGXFSZ, c.ignore_signal ? SIG_IGN : SIG_DFL);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      setrlimit(RLIMIT_FSIZE, &few_bytes);
      const bool ok = PrintOutput(path_, "cmd", 1, {}, {{"X"}}, 0.0, 0.0, {Input({1.0})},
                                  {Estimates({1.0}, {1.0})}, nullptr);
      // _exit ends the child without running the test program's exit handlers or flushing buffers
      // copied from the parent. Status 3 means that PrintOutput returned false.
      _exit(ok ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ignore_signal) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << c.label << " " << status;
      EXPECT_EQ(Names(dir_), (std::set<std::string>{"results.txt"})) << c.label;
    } else {
      // Only the signal is checked here, not the folder's listing, since a process killed this way
      // has no chance to remove its temporary file.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << c.label << " " << status;
    }
    EXPECT_EQ(ReadFile(path_), "earlier results") << c.label;
  }
}

// A terminating signal that arrives while the results are being written (here raised from the
// file-size limit's signal, in the middle of the write) removes the temporary file and ends the
// writer as that signal does; the earlier results file stays whole.
TEST_F(ResultsFileTest, TerminatingSignalWhileWritingRemovesTheTemporaryFile) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    WriteFile(path_, "earlier results");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      // Must come before the write: the handling of the terminating signals has to be in place
      // when one of them arrives.
      platform_utils::RemoveTemporaryFileOnTerminatingSignals();
      // A signal handler has to be a plain function, so the lambda below cannot capture
      // signal_number. A static variable can be used without a capture and carries the value over.
      static int raised;
      raised = signal_number;
      // Turns the moment the size limit is hit into the chosen signal, so it arrives during the
      // write on each run, without any timing.
      signal(SIGXFSZ, [](int) { raise(raised); });
      const rlimit few_bytes = {10, 10};
      setrlimit(RLIMIT_FSIZE, &few_bytes);
      PrintOutput(path_, "cmd", 1, {}, {{"X"}}, 0.0, 0.0, {Input({1.0})}, {Estimates({1.0}, {1.0})},
                  nullptr);
      // Reached only if the signal did not end the child; the parent then sees a normal exit and
      // the test fails.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << signal_number << " " << status;
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"results.txt"})) << signal_number;
    EXPECT_EQ(ReadFile(path_), "earlier results") << signal_number;
  }
}

// Another user's results file in a sticky folder (as in /tmp): the check before the run refuses
// it, saying why; a writer that tries anyway keeps its complete temporary file, which the message
// names, and the other user's file stays as it was.
TEST_F(ResultsFileTest, FileOfAnotherUserInAStickyFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser, to act as two users";
  const uid_t other_user = 65534;  // nobody
  // mkdtemp makes the folder accessible to its owner alone, so the other user could not reach the
  // shared folder inside it.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const std::string shared = dir_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  // The mode given to mkdir is reduced by the umask, so the full rights and the sticky bit are set
  // explicitly.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string path = shared + "/results.txt";
  WriteFile(path, "earlier results");  // the superuser's
  const std::string expected = dir_ + "/expected.txt";
  // The child passes the same arguments to PrintOutput, so this file holds the exact text its kept
  // temporary file must have.
  ASSERT_TRUE(WriteProvisional(expected));
  const std::string log = dir_ + "/log.txt";
  std::fflush(stdout);  // nothing of this process's output goes to the child's log
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Opened while the child is still the superuser, because the other user may not create files
    // in dir_. The descriptor stays usable after the change of user.
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(output, STDOUT_FILENO);
    // The group has to change first, since after setuid the process no longer has the right to do
    // so. Status 4 tells the parent to skip the test and not to fail it.
    if (setgid(other_user) != 0 || setuid(other_user) != 0) _exit(4);
    std::string error_msg;
    const bool checked = CheckResultsFileCanBeWritten(path, &error_msg);
    std::cout << error_msg;
    // Goes ahead in spite of the failed check. The sticky bit lets the other user create a file in
    // the folder but not replace one he does not own, so the write succeeds and only the rename is
    // refused.
    const bool written = PrintOutput(path, "cmd", 1, {}, {{"X"}}, 0.0, 0.0, {Input({1.0})},
                                     {Estimates({1.0}, {1.0})}, nullptr);
    // _exit does not write out buffered output, so the messages would be missing from the log
    // without this flush.
    std::cout << std::flush;
    _exit(!checked && !written ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 4) GTEST_SKIP() << "cannot change user";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(path), "earlier results");
  std::set<std::string> names = Names(shared);
  // Exactly the earlier file and one temporary file. This stops the test before names.begin() is
  // read from a set that the erase has emptied.
  ASSERT_EQ(names.size(), 2u);
  names.erase("results.txt");
  const std::string kept = shared + "/" + *names.begin();
  // The random part of the name cannot be known, so only the start is compared: the path and the 5
  // characters of ".tmp.".
  EXPECT_EQ(kept.compare(0, path.size() + 5, path + ".tmp."), 0) << kept;
  EXPECT_EQ(ReadFile(kept), ReadFile(expected));
  // The log holds the check's message first and then the writer's, which gives the name of the
  // kept file as found in the folder.
  EXPECT_EQ(ReadFile(log),
            "ERROR: The results file '" + path +
                "' cannot be written: it belongs to another user, and its folder has the sticky "
                "bit (as /tmp has), so only that user or the folder's owner may replace it.\n"
                "ERROR in Printing Output: Unable to replace '" +
                path + "': " + std::strerror(EPERM) + ". The results are kept whole in '" + kept +
                "'.\n");
}

}  // namespace
