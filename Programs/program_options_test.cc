/*
 * Checks the ostrelund program's own option handling: the settings that command words give, the
 * text of refusals and of the usage message, and the lower limit on a positive r. Command lines go
 * through Args, which builds a writable argv, and Parse, which runs the option parser on it and
 * hands back the settings in a Parsed together with the captured output. SanityCheckArgs and
 * PrintUsage are called directly between the same two capture calls. Googletest allows one capture
 * of standard output at a time, so a capture must be collected before the next one starts. The
 * quadrature test ties the limit of 0.007 to the regression code's own arithmetic.
 */
#include "Programs/program_options.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MathUtils/gaussian_quadrature.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "gtest/gtest.h"

namespace {

// Owns writable copies of the words, with the program name in front.
class Args {
 public:
  // The pointers are taken in a second pass, once storage_ has its final size: adding a string can
  // reallocate the vector, and a short string may keep its characters inside the object itself, so
  // earlier pointers would dangle. For the same reason storage_ must not change afterwards, and a
  // copied Args would still point into the original's strings.
  explicit Args(const std::vector<std::string>& words) {
    storage_.push_back("ostrelund");
    storage_.insert(storage_.end(), words.begin(), words.end());
    for (std::string& word : storage_) pointers_.push_back(&word[0]);
  }
  int argc() const { return static_cast<int>(pointers_.size()); }
  // No null pointer follows the last word, so readers must stop at argc(), as the parser does by
  // checking i + 1 >= argc before it takes a value.
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

// The starting values are what a test sees for an option that was not given, because the parser
// writes only the settings its words name. They are chosen here and do not come from the parser.
struct Parsed {
  std::vector<double> r;
  double threshold = 0.005;
  int spacing = 5;
  bool no_pos_def = false;
  bool force = true;
  bool no_variance = false;
};

// Returns the parser's verdict and fills both outputs even on failure, so a caller can check which
// values were stored before the refusal.
bool Parse(const std::vector<std::string>& words, Parsed* parsed, std::string* printed) {
  Args args(words);
  testing::internal::CaptureStdout();
  const bool ok = ParseMultivariateNpmleArgs(
      args.argc(), args.argv(), &parsed->r, &parsed->threshold, &parsed->spacing,
      &parsed->no_pos_def, &parsed->force, &parsed->no_variance);
  *printed = testing::internal::GetCapturedStdout();
  return ok;
}

TEST(ProgramOptionsTest, ParsesValuesAndSwitches) {
  // The fields after `words` give the complete expected state, not just the setting under test, so
  // a row also shows that its option leaves the other settings alone.
  struct Case {
    std::vector<std::string> words;
    std::vector<double> r;
    double threshold;
    int spacing;
    bool no_pos_def;
    bool force;
    bool no_variance;
  };
  // Where options compete the last one wins: 1e-4 from "--precision" is replaced by 0.01 from
  // "--accuracy". Repeated "--r" options add up instead, 0.5 and then 2. An empty piece, as in
  // "1,,2", is dropped. "--model" is not an option of this parser, so the word after it is looked
  // at in its own right, and "--no_variance" there sets the switch.
  const Case cases[] = {
      {{}, {}, 0.005, 5, false, true, false},
      {{"--r", "0,1"}, {0.0, 1.0}, 0.005, 5, false, true, false},
      {{"--r", "0.5", "--r", "2"}, {0.5, 2.0}, 0.005, 5, false, true, false},
      {{"--r", "(1, 2)"}, {1.0, 2.0}, 0.005, 5, false, true, false},
      {{"--r", "1,,2"}, {1.0, 2.0}, 0.005, 5, false, true, false},
      {{"--r", " { 0.5 , 2 } "}, {0.5, 2.0}, 0.005, 5, false, true, false},
      {{"--precision", "1e-4", "--accuracy", "0.01"}, {}, 0.01, 5, false, true, false},
      {{"--convergence_threshold", "0.25"}, {}, 0.25, 5, false, true, false},
      {{"--spacing", "12"}, {}, 0.005, 12, false, true, false},
      {{"--nopos_def_var", "--pos_def_var"}, {}, 0.005, 5, false, true, false},
      {{"--pos_def_var", "--nopos_def_var"}, {}, 0.005, 5, true, true, false},
      {{"--noforce_right_censored", "--no_variance"}, {}, 0.005, 5, false, false, true},
      // Other parsers' options and values are left alone.
      {{"--in", "data.txt", "--model", "(L, R)=X_1", "--r", "3"},
       {3.0},
       0.005,
       5,
       false,
       true,
       false},
      // A value taken by an option is never read as an option word.
      {{"--spacing", "7", "--model", "--no_variance"}, {}, 0.005, 7, false, true, true},
      {{"--r", "1", "--spacing", "8"}, {1.0}, 0.005, 8, false, true, false},
  };
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.words);
    Parsed parsed;
    std::string printed;
    // Stops the test at a refused command line, since the comparisons below assume a finished
    // parse.
    ASSERT_TRUE(Parse(c.words, &parsed, &printed)) << label;
    EXPECT_EQ(printed, "") << label;
    // Exact comparison works because the r values in the table, such as 0.5 and 2, have exact
    // binary forms.
    EXPECT_EQ(parsed.r, c.r) << label;
    EXPECT_DOUBLE_EQ(parsed.threshold, c.threshold) << label;
    EXPECT_EQ(parsed.spacing, c.spacing) << label;
    EXPECT_EQ(parsed.no_pos_def, c.no_pos_def) << label;
    EXPECT_EQ(parsed.force, c.force) << label;
    EXPECT_EQ(parsed.no_variance, c.no_variance) << label;
  }
}

TEST(ProgramOptionsTest, RefusesBadValuesWithTheirMessages) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // The rows reach different stages of refusal. "--spacing" alone has no value to take, "2.5" does
  // not parse as a whole number, and "0" parses but fails the range check. In "0, 0. 5" the piece
  // "0" passes, while "0. 5" differs from its blank-free form "0.5" and is reported trimmed; that
  // check covers the whole value before any number is read.
  const Case cases[] = {
      {{"--r"}, "ERROR Reading Command: Expected argument after '--r'.\nAborting.\n"},
      {{"--spacing"}, "ERROR Reading Command: Expected argument after '--spacing'.\nAborting.\n"},
      {{"--accuracy"}, "ERROR Reading Command: Expected argument after '--accuracy'.\nAborting.\n"},
      {{"--r", "1,x"},
       "ERROR Reading Command: Unable to parse r value 'x' (from --r parameter '1,x' as a numeric "
       "value.\nAborting.\n"},
      // Blanks between digits would otherwise run two numbers into one: "1 0" read as r = 10.
      {{"--r", "1 0"},
       "ERROR Reading Command: r value '1 0' (from --r parameter '1 0') has a blank inside it; "
       "separate r values with commas, as in --r 0,1.\nAborting.\n"},
      {{"--r", "0, 0. 5"},
       "ERROR Reading Command: r value '0. 5' (from --r parameter '0, 0. 5') has a blank inside "
       "it; separate r values with commas, as in --r 0,1.\nAborting.\n"},
      {{"--precision", "abc"},
       "ERROR Reading Command: Unable to parse convergence_threshold parameter 'abc' as a numeric "
       "value.\nAborting.\n"},
      {{"--spacing", "2.5"},
       "ERROR Reading Command: Unable to parse h_n parameter '2.5' as a numeric "
       "value.\nAborting.\n"},
      {{"--spacing", "0"},
       "ERROR Reading Command: h_n parameter '0' must be at least 1.\nAborting.\n"},
      {{"--spacing", "-3"},
       "ERROR Reading Command: h_n parameter '-3' must be at least 1.\nAborting.\n"},
      {{"--accuracy", "0"},
       "ERROR Reading Command: convergence_threshold parameter '0' must be a positive, finite "
       "number.\nAborting.\n"},
      {{"--convergence_threshold", "-0.1"},
       "ERROR Reading Command: convergence_threshold parameter '-0.1' must be a positive, finite "
       "number.\nAborting.\n"},
  };
  for (const Case& c : cases) {
    const std::string label = ::testing::PrintToString(c.words);
    Parsed parsed;
    std::string printed;
    EXPECT_FALSE(Parse(c.words, &parsed, &printed)) << label;
    EXPECT_EQ(printed, c.message) << label;
  }
}

TEST(ProgramOptionsTest, ValueOfAnOptionIsNotAnOptionWord) {
  Parsed parsed;
  std::string printed;
  // "--no_variance" is the value of "--r" here, and it is not a number.
  EXPECT_FALSE(Parse({"--r", "--no_variance"}, &parsed, &printed));
  // The switch stays false because "--r" consumes the word as its value and the failed parse ends
  // the loop before the word could be examined as a switch.
  EXPECT_FALSE(parsed.no_variance);
  // rfind with position 0 can match only at the start of the text, so this tests for a prefix.
  EXPECT_EQ(printed.rfind("ERROR Reading Command: Unable to parse r value '", 0), 0u) << printed;
}

TEST(ProgramOptionsTest, RefusesNonFiniteR) {
  // Only the common start of the message is checked, because a value may be refused either as
  // unparsable or as not finite; 1e400 is beyond the range of a double.
  for (const std::string value : {"inf", "nan", "1e400", "1,Inf"}) {
    Parsed parsed;
    std::string printed;
    EXPECT_FALSE(Parse({"--r", value}, &parsed, &printed)) << value;
    EXPECT_EQ(printed.rfind("ERROR Reading Command: ", 0), 0u) << printed;
    // Matters for "1,Inf", where 1 is stored before the second piece is refused; the single values
    // leave the list empty.
    for (const double r : parsed.r) EXPECT_TRUE(std::isfinite(r)) << value;
  }
}

TEST(ProgramOptionsTest, SanityCheckRefusesNegativeR) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(SanityCheckArgs({0.0, -0.5, 1.0}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: r values must be non-negative (found value -0.5).\n");

  testing::internal::CaptureStdout();
  EXPECT_TRUE(SanityCheckArgs({}));
  EXPECT_TRUE(SanityCheckArgs({0.0, 2.0}));
  // NaN passes because both range comparisons are false for it; the option parser is the place
  // that refuses a non-finite r.
  EXPECT_TRUE(SanityCheckArgs({std::numeric_limits<double>::quiet_NaN()}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Positive r below 0.007 would reach a Gauss-Laguerre set-up that fails or loses precision.
TEST(ProgramOptionsTest, SanityCheckRefusesPositiveRBelowTheQuadratureRange) {
  struct Case {
    std::vector<double> r_values;
    std::string printed;  // empty: accepted
  };
  const std::string kTail =
      " is too small: the smallest positive r is 0.007 (below it the Gauss-Laguerre quadrature of "
      "the transformation is out of double-precision range); r = 0 gives the proportional hazards "
      "model that small r approach.\n";
  // 0.007 itself is accepted because the limit is compared with a strict less-than. The message
  // prints r with the stream's default six significant digits, so a refused value needs to be
  // short: 0.0069999 appears unchanged, whereas 0.006999999 would appear as 0.007.
  const Case cases[] = {
      {{0.007}, ""},
      {{0.0, 0.007, 1.0}, ""},
      {{0.0069999}, "ERROR: r value 0.0069999" + kTail},
      {{1.0, 0.001}, "ERROR: r value 0.001" + kTail},
      {{1e-300}, "ERROR: r value 1e-300" + kTail},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(SanityCheckArgs(c.r_values), c.printed.empty()) << c.printed;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

// Where the boundary comes from: the integral constant r^(1/r) Gamma(1/r) of the univariate
// set-up, checked against exp(lgamma(1/r) + ln(r) / r), and the Gauss-Laguerre rule with
// alpha = 1/r - 1, whose weights sum to Gamma(1/r).
TEST(ProgramOptionsTest, QuadratureSetUpHoldsFromTheSmallestR) {
  // True only when both set-up steps succeed; the rule is not computed if the constant fails.
  // Whatever the steps print is captured and dropped.
  const auto set_up = [](const double r, double* constant, double* weight_sum) {
    std::vector<math_utils::GaussianQuadratureTuple> points;
    testing::internal::CaptureStdout();
    const bool ok =
        regression::MpleForIntervalCensoredData::ComputeIntegralConstantFactor(r, constant) &&
        regression::MpleForIntervalCensoredData::ComputeGaussianLaguerrePoints(40, r, &points);
    testing::internal::GetCapturedStdout();
    *weight_sum = 0.0;
    for (const math_utils::GaussianQuadratureTuple& point : points) *weight_sum += point.weight_;
    return ok;
  };
  for (const double r : {0.007, 0.0071, 0.01, 0.1}) {
    double constant = 0.0;
    double weight_sum = 0.0;
    ASSERT_TRUE(set_up(r, &constant, &weight_sum)) << r;
    // Ratios are compared because the magnitudes are extreme: Gamma(1/0.007) is about 1e245. The
    // reference adds logarithms, so it never forms the tiny power r^(1/r) on its own.
    EXPECT_NEAR(constant / std::exp(std::lgamma(1.0 / r) + std::log(r) / r), 1.0, 1e-9) << r;
    EXPECT_NEAR(weight_sum / std::tgamma(1.0 / r), 1.0, 1e-9) << r;
  }
  // Below: the constant is built from a power of r that leaves the normal double range (0.0068),
  // then underflows to 0 (0.0067).
  double constant = 0.0;
  double weight_sum = 0.0;
  // The set-up still reports success here, so its return value alone would not reveal the lost
  // precision. 0.0068^(1/0.0068) is about 2e-319, where neighbouring doubles lie about 5e-324
  // apart, a relative step of roughly 3e-5.
  ASSERT_TRUE(set_up(0.0068, &constant, &weight_sum));
  EXPECT_GT(
      std::fabs(constant / std::exp(std::lgamma(1.0 / 0.0068) + std::log(0.0068) / 0.0068) - 1.0),
      1e-6);
  EXPECT_FALSE(set_up(0.0067, &constant, &weight_sum));
}

// The whole text is compared, so a change to the wording or spacing in PrintUsage has to be
// repeated here.
TEST(ProgramOptionsTest, UsageText) {
  testing::internal::CaptureStdout();
  PrintUsage();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nProper Usage:\nostrelund --in /path/to/input.txt --out /path/to/output.txt "
            "--model \"(time, status)=X_1+X_2+...\" --r COMMA_SEP_LIST [--id_col ID_COLUMN_NAME] "
            "[--inf_char INFINITY_CHAR] [--sep INPUT_FILE_DELIMITER] [--comment_char COMMENT_CHAR] "
            "[--na_string \"{NA_1, NA_2, ...}\"] [--accuracy VALUE] [--spacing INT_VALUE] "
            "[--extrapolation TIME_PARAMS] [--collapse \"VAR_1 = "
            "{FROM_VAL_1, FROM_VAL_2, ...} -> TO_VAL; ...; VAR_N = {FROM_VAL_1, FROM_VAL_2, ...} "
            "-> TO_VAL\"]\n\n");
}

}  // namespace
