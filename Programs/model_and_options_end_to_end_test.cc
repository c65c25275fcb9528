// Runs the built ostrelund program on small files: model texts that must be refused before any
// fit (the messages name the model as it was given) and their sound neighbours, titles with
// blanks, the help text, a missing --r, and the results file after the iteration limit and
// without the covariance.
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/end_to_end_test_support.h"
#include "gtest/gtest.h"

namespace {

using ostrelund_test::FileExists;
using ostrelund_test::kProgram;
using ostrelund_test::ReadFile;
using ostrelund_test::RunProgram;
using ostrelund_test::StartsWith;
using ostrelund_test::TemporaryFolder;

// One subject of the test data: covariates and the censoring interval (L, R].
struct Subject {
  double x_1, x_2, x_3;
  bool in_group_b;
  double left, right;  // right is +infinity for a right-censored subject
};

// 24 subjects monitored at the times 1 to 5, with event times from the model
// Lambda(t) = t exp(0.5 x_1 - 0.5 x_2) at fixed uniform quantiles. Every finite right end is at
// most the largest left end (5), so no interval is changed into a right-censored one.
std::vector<Subject> MakeSubjects() {
  std::vector<Subject> subjects;
  for (int i = 0; i < 24; ++i) {
    Subject s;
    s.x_1 = (i % 5) * 0.4 - 0.8;
    s.x_2 = ((i * 7) % 11) / 5.0;
    s.x_3 = 1.0 + (i % 4) * 0.5;
    s.in_group_b = i % 3 == 0;
    const double u = ((i * 37) % 23 + 0.5) / 23.0;
    const double t = -std::log(u) * std::exp(-(0.5 * s.x_1 - 0.5 * s.x_2));
    s.left = std::min(std::floor(t), 5.0);
    s.right = s.left < 5.0 ? s.left + 1.0 : std::numeric_limits<double>::infinity();
    subjects.push_back(s);
  }
  return subjects;
}

// The data file: G$ is nominal (a, b) and D its 0/1 indicator; LogX_3 is log(X_3); S$ has one
// value only.
std::string DataText(const std::vector<Subject>& subjects) {
  std::ostringstream text;
  text.precision(17);
  text << "L\tR\tX_1\tX_2\tX_3\tLogX_3\tG$\tD\tS$\n";
  for (const Subject& s : subjects) {
    text << s.left << "\t";
    if (std::isinf(s.right)) {
      text << "Inf";
    } else {
      text << s.right;
    }
    text << "\t" << s.x_1 << "\t" << s.x_2 << "\t" << s.x_3 << "\t" << std::log(s.x_3) << "\t"
         << (s.in_group_b ? "b" : "a") << "\t" << (s.in_group_b ? 1 : 0) << "\tx\n";
  }
  return text.str();
}

// The row of values on the line after the line `label` in a results file.
std::vector<double> RowAfter(const std::string& text, const std::string& label) {
  std::vector<double> row;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line != label) continue;
    if (!std::getline(lines, line)) break;
    std::istringstream values(line);
    double value = 0.0;
    while (values >> value) row.push_back(value);
    break;
  }
  return row;
}

// The text after `prefix` on its line, or "(none)".
std::string LineValue(const std::string& text, const std::string& prefix) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return "(none)";
  const size_t start = at + prefix.size();
  return text.substr(start, text.find('\n', start) - start);
}

class ModelAndOptionsEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TemporaryFolder("ostrelund_model_and_options");
    ASSERT_FALSE(folder_->path().empty());
    std::ofstream(folder_->Path("data.txt")) << DataText(MakeSubjects());
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string Path(const std::string& name) { return folder_->Path(name); }
  static int Run(const std::vector<std::string>& args, std::string* output) {
    return RunProgram(kProgram, args, Path("run.log"), output);
  }
  // The usual command line on the test data with `model`, then `extra`.
  static std::vector<std::string> Arguments(const std::string& model, const std::string& out,
                                            const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--in", Path("data.txt"), "--out", out, "--model",
                                     model,  "--inf_char",     "Inf"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  static TemporaryFolder* folder_;
};

TemporaryFolder* ModelAndOptionsEndToEndTest::folder_ = nullptr;

const char kUsageStart[] = "\nProper Usage:\nostrelund --in /path/to/input.txt ";

TEST_F(ModelAndOptionsEndToEndTest, ModelsAndOptions) {
  const std::string kForm = "; write it as (L, R)=X_1+X_2.\n";
  const std::string kNoCovariate =
      "' has no covariate: at least one covariate is needed, as in (L, R)=X_1+X_2.\n";
  const std::string kSingleLevel =
      "ERROR: The term 'S$' of the model gives no covariate: its nominal column 'S$' has the "
      "single value 'x' among the rows read, and a nominal covariate needs at least two values.\n";
  struct Case {
    const char* label;
    std::string model;
    std::vector<std::string> extra;
    int exit_status;
    std::string printed;  // a line printed, verbatim
    // For a fit: a model of the same covariates written another way, whose estimates must match.
    std::string same_fit_as;
  };
  const Case cases[] = {
      {"trailing plus",
       "(L, R)=X_1+X_2+",
       {"--r", "0"},
       255,
       "ERROR: The model '(L, R)=X_1+X_2+' ends with an operator and no term after it near "
       "'X_1+X_2+'" +
           kForm,
       ""},
      {"double equals",
       "(L, R)==X_1+X_2",
       {"--r", "0"},
       255,
       "ERROR: The model '(L, R)==X_1+X_2' has '==' where one '=' is expected" + kForm,
       ""},
      {"empty term",
       "(L, R)=X_1++X_2",
       {"--r", "0"},
       255,
       "ERROR: The model '(L, R)=X_1++X_2' has an empty term near 'X_1++'" + kForm,
       ""},
      {"no right-hand side",
       "(L, R)=",
       {"--r", "0"},
       255,
       "ERROR: The model '(L, R)=" + kNoCovariate,
       ""},
      {"constant only",
       "(L, R)=1",
       {"--r", "0"},
       255,
       "ERROR: The model '(L, R)=1" + kNoCovariate,
       ""},
      {"nominal column with one value", "(L, R)=X_1+S$", {"--r", "0"}, 255, kSingleLevel, ""},
      {"written as R writes it",
       "Surv(L, R) ~ X_1 + X_2",
       {"--r", "0"},
       255,
       "ERROR: The model 'Surv(L, R) ~ X_1 + X_2' has '~' where '=' is expected, and R's Surv( ) "
       "around its left-hand side, which is written without it" +
           kForm,
       ""},
      {"unclosed parenthesis",
       "(L, R)=log(X_3",
       {"--r", "0"},
       255,
       "ERROR: The model '(L, R)=log(X_3' has a '(' that is not closed at character 11: '(X_3'" +
           kForm,
       ""},
      {"no r",
       "(L, R)=X_1+X_2",
       {},
       255,
       "ERROR Reading Command: No --r given: --r takes one value per event type (for example "
       "--r 0 for one event type, --r 0,1 for two).\n",
       ""},
      // The readers split only the interval ends into buckets; any other bucket rule would leave
      // its column as it is while the fit looked like one of bucketed values.
      {"bucket rule on a covariate",
       "(L, R)=X_1+X_2",
       {"--r", "0", "--collapse", "X_2 = bucket(3)"},
       255,
       "ERROR Reading Command: Option '--collapse' gives column 'X_2' a bucket rule, but only the "
       "time columns (L, R) are split into buckets",
       ""},
      // A word of other programs for a valuation: the system's message, the translation and
      // every word.
      {"extrapolation word of other programs",
       "(L, R)=X_1+X_2",
       {"--r", "0", "--extrapolation", "X_2 = locf"},
       255,
       "ERROR: Unable to parse 'locf' as an interpolation word.\nHere, carrying the last value "
       "forward (locf) is 'left'. The words between a covariate's rows are: left or nearest_left "
       "(the value of the row before, carrying the last value forward); right or nearest_right",
       ""},
      {"bucket rule after another rule",
       "(L, R)=X_1+X_2",
       {"--r", "0", "--collapse", "L = {0} -> 0; L = bucket(3)"},
       255,
       "ERROR Reading Command: Option '--collapse' gives column 'L' a bucket rule after another "
       "rule",
       ""},
      // Sound neighbours, which fit.
      {"sum", "(L, R)=X_1+X_2", {"--r", "0", "--no_variance"}, 0, "", "(L, R) = X_2 + X_1"},
      {"bucket rules on the interval ends",
       "(L, R)=X_1+X_2",
       {"--r", "0", "--no_variance", "--collapse", "L = bucket(5); R = bucket(5)"},
       0,
       "",
       "(L, R)=X_1+X_2"},
      {"function of a column",
       "(L, R)=log(X_3)",
       {"--r", "0", "--no_variance"},
       0,
       "",
       "(L, R)=LogX_3"},
      {"nominal column with two values",
       "(L, R)=X_1+G$",
       {"--r", "0", "--no_variance"},
       0,
       "",
       "(L, R)=X_1+D"},
      {"signed term", "(L, R)=-X_1+X_2", {"--r", "0", "--no_variance"}, 0, "", "(L, R)=X_1+X_2"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = Path("models_" + std::to_string(index++) + ".txt");
    std::string output;
    EXPECT_EQ(Run(Arguments(c.model, out, c.extra), &output), c.exit_status) << output;
    if (c.exit_status != 0) {
      EXPECT_NE(output.find(c.printed), std::string::npos) << output;
      // Refused before the data are read, and nothing written.
      if (c.printed != kSingleLevel) {
        EXPECT_EQ(output.find("Reading in data"), std::string::npos) << output;
      }
      EXPECT_EQ(output.find("E-M Algorithm"), std::string::npos) << output;
      EXPECT_FALSE(FileExists(out));
      continue;
    }
    const std::string results = ReadFile(out);
    const std::vector<double> beta = RowAfter(results, "Beta_1:");
    const std::string reference_out = out + ".reference";
    ASSERT_EQ(Run(Arguments(c.same_fit_as, reference_out, c.extra), &output), 0) << output;
    const std::vector<double> reference_beta = RowAfter(ReadFile(reference_out), "Beta_1:");
    ASSERT_FALSE(beta.empty()) << results;
    ASSERT_EQ(beta.size(), reference_beta.size());
    // The same covariates in another order come out in that order.
    const bool reversed = c.same_fit_as == "(L, R) = X_2 + X_1";
    const double sign = c.model == "(L, R)=-X_1+X_2" ? -1.0 : 1.0;
    for (size_t j = 0; j < beta.size(); ++j) {
      const double expected =
          (j == 0 ? sign : 1.0) * reference_beta[reversed ? beta.size() - 1 - j : j];
      EXPECT_NEAR(beta[j], expected, 1e-9 * (1.0 + std::fabs(expected))) << j;
    }
    EXPECT_EQ(RowAfter(results, "Lambda_1:").size(),
              RowAfter(ReadFile(reference_out), "Lambda_1:").size());
  }
}

// Titles with blanks, as spreadsheets and R's check.names = FALSE write them: the model names them
// as they are written, and the fit is that of the plain titles.
TEST_F(ModelAndOptionsEndToEndTest, TitlesWithBlanks) {
  std::string text = DataText(MakeSubjects());
  const std::string plain_header = "L\tR\tX_1\tX_2\tX_3\tLogX_3\tG$\tD\tS$";
  ASSERT_TRUE(StartsWith(text, plain_header + "\n"));
  text.replace(0, plain_header.size(),
               "Left end\tRight end\tX 1\tX_2\tX_3\tLogX_3\tArm group$\tD\tS$");
  std::ofstream(Path("blanks.txt")) << text;

  std::string output;
  const std::string plain_out = Path("blanks_plain.txt");
  ASSERT_EQ(Run(Arguments("(L, R)=X_1+X_2+G$", plain_out, {"--r", "0"}), &output), 0) << output;
  const std::string blanks_out = Path("blanks_results.txt");
  ASSERT_EQ(Run({"--in", Path("blanks.txt"), "--out", blanks_out, "--model",
                 "(Left end, Right end)=X 1+X_2+Arm group$", "--inf_char", "Inf", "--r", "0"},
                &output),
            0)
      << output;
  const ostrelund_test::Results plain = ostrelund_test::ParseResults(ReadFile(plain_out));
  const ostrelund_test::Results blanks = ostrelund_test::ParseResults(ReadFile(blanks_out));
  ASSERT_EQ(plain.events.size(), 1u);
  ASSERT_EQ(blanks.events.size(), 1u);
  EXPECT_EQ(blanks.events[0].names, (std::vector<std::string>{"X 1", "X_2", "I_(Arm group$=b)"}));
  ASSERT_EQ(blanks.events[0].beta.size(), 3u);
  ASSERT_EQ(plain.events[0].beta.size(), 3u);
  for (size_t j = 0; j < 3; ++j) {
    EXPECT_NEAR(blanks.events[0].beta[j], plain.events[0].beta[j], 1e-12) << j;
    EXPECT_NEAR(blanks.events[0].se[j], plain.events[0].se[j], 1e-12) << j;
  }
  EXPECT_EQ(blanks.events[0].cumulative_hazard, plain.events[0].cumulative_hazard);
}

TEST_F(ModelAndOptionsEndToEndTest, HelpAndUsage) {
  for (const std::string word : {"--help", "-h"}) {
    std::string output;
    EXPECT_EQ(Run({word}, &output), 0) << word;
    EXPECT_TRUE(StartsWith(output, kUsageStart)) << output;
    // Each option on a line of its own, with its value and default.
    EXPECT_NE(output.find("\n  --r LIST "), std::string::npos) << output;
    EXPECT_NE(output.find("\n  --spacing INT "), std::string::npos) << output;
    EXPECT_NE(output.find("(default: 5).\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\n  --no_variance "), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    // A refused option keeps its entry, which says why, and is not offered in the usage line.
    const size_t options = output.find("\nOptions:\n");
    EXPECT_EQ(output.substr(0, options).find("--standardization"), std::string::npos) << output;
    EXPECT_NE(output.find("\n  --standardization RULES "), std::string::npos) << output;
    EXPECT_NE(output.find("Standardization per covariate: refused, since "), std::string::npos)
        << output;
    // The valuation words of --extrapolation, between rows and outside them.
    for (const std::string words :
         {"left or nearest_left: ", "right or nearest_right: ", "nearest: ",
          "lin_interp, lin_int, linear_int, linear_interp or linear_interpolation: ",
          "first, baseline, baseline_const or baseline_constant: ", "first, left or leftmost ",
          "last, right or rightmost ", "const(V), constant(V) or default(V): "}) {
      EXPECT_NE(output.find("\n    " + words), std::string::npos) << words;
    }
    // The switches that only the library's other regressions read share the last paragraph.
    const size_t no_effect = output.find("no effect");
    EXPECT_NE(no_effect, std::string::npos) << output;
    EXPECT_EQ(output.find("no effect", no_effect + 1), std::string::npos) << output;
    EXPECT_GT(no_effect, output.rfind("\n\n")) << output;
    EXPECT_NE(output.find("--noprint_cov_matrix.\n", no_effect), std::string::npos) << output;
  }
  // Asked for among other options, help is all that is done.
  std::string output;
  EXPECT_EQ(Run(Arguments("(L, R)=X_1", Path("help_out.txt"), {"--r", "0", "--help"}), &output), 0);
  EXPECT_TRUE(StartsWith(output, kUsageStart)) << output;
  EXPECT_FALSE(FileExists(Path("help_out.txt")));
  // Without arguments the usage text follows the error line.
  EXPECT_EQ(Run({}, &output), 255);
  EXPECT_TRUE(StartsWith(output,
                         "ERROR Reading Command: No arguments given. Run 'ostrelund "
                         "--help' for the list of options.\n" +
                             std::string(kUsageStart)))
      << output;
}

// The results file of a run that stopped at its iteration limit, and of one without the
// covariance: the header sentence and the log-likelihood at the estimates it holds.
TEST_F(ModelAndOptionsEndToEndTest, ProvisionalResultsFiles) {
  const std::vector<Subject> subjects = MakeSubjects();
  struct Case {
    const char* label;
    std::vector<std::string> extra;
    int exit_status;
    std::string header_sentence;
    // After the iteration limit: the log-likelihood at the written estimates. After convergence:
    // the profile log-likelihood, maximised over the jumps at the written coefficients, so at
    // least the value at the written jumps and, as they have converged, close to it.
    bool at_written_estimates;
  };
  const Case cases[] = {
      {"iteration limit",
       {"--max_itr", "2"},
       255,
       "\nAs of the last iteration, these are the estimates for beta and lambda: the fit reached "
       "its iteration limit of 2 (--max_itr) before it converged, so they are not the "
       "maximum-likelihood estimates, and there are no standard errors. Run it again with a "
       "higher --max_itr for the maximum. \n\n",
       true},
      {"no variance",
       {"--no_variance"},
       0,
       "\nThe covariance matrix was not requested (--no_variance). \n\n",
       false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = Path("provisional_" + std::to_string(index++) + ".txt");
    std::vector<std::string> extra = {"--r", "0"};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    std::string output;
    EXPECT_EQ(Run(Arguments("(L, R)=X_1+X_2", out, extra), &output), c.exit_status) << output;
    const std::string results = ReadFile(out);
    EXPECT_NE(results.find(c.header_sentence), std::string::npos) << results;
    EXPECT_EQ(results.find("Variance computation failed"), std::string::npos) << results;
    const std::vector<double> beta = RowAfter(results, "Beta_1:");
    const std::vector<double> lambda = RowAfter(results, "Lambda_1:");
    ASSERT_EQ(beta.size(), 2u) << results;

    // The log-likelihood at these estimates, by hand: at r = 0 subject i contributes
    // log(exp(-S_L) - exp(-S_U)), S = exp(beta . x_i) times the jumps at the distinct times up to
    // the interval end; the distinct times are the positive finite interval ends.
    std::set<double> times;
    for (const Subject& s : subjects) {
      if (s.left > 0.0) times.insert(s.left);
      if (std::isfinite(s.right)) times.insert(s.right);
    }
    ASSERT_EQ(lambda.size(), times.size()) << results;
    EXPECT_NE(results.find(": " + std::to_string(times.size()) + "\nLog-Likelihood"),
              std::string::npos)
        << results;
    double expected = 0.0;
    for (const Subject& s : subjects) {
      const double risk = std::exp(beta[0] * s.x_1 + beta[1] * s.x_2);
      double s_left = 0.0;
      double s_right = 0.0;
      size_t m = 0;
      for (const double time : times) {
        if (time <= s.left) s_left += lambda[m] * risk;
        if (time <= s.right) s_right += lambda[m] * risk;
        ++m;
      }
      expected += std::log(std::exp(-s_left) - (std::isinf(s.right) ? 0.0 : std::exp(-s_right)));
    }
    const std::string written = LineValue(results, "Log-Likelihood at the final estimates: ");
    // Twelve significant digits (a last 0 is not written).
    size_t digits = 0;
    for (const char digit : written)
      digits += std::isdigit(static_cast<unsigned char>(digit)) ? 1 : 0;
    EXPECT_GE(digits, 11u) << written;
    if (c.at_written_estimates) {
      EXPECT_NEAR(std::stod(written), expected, 1e-10 * std::fabs(expected)) << written;
    } else {
      EXPECT_GE(std::stod(written), expected - 1e-9) << written;
      EXPECT_NEAR(std::stod(written), expected, 1e-3) << written;
    }
  }
}

}  // namespace
