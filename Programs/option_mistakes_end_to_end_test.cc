// Runs the built ostrelund program on a small file with the mistakes a new user makes on the
// command line: r values that do not match the event types (a decimal comma among them), option
// words near a known one, a product written as R writes main effects and their interaction, and
// options given blank values. Each mistake must be named in the user's terms, and its sound
// neighbour must stay silent.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/end_to_end_test_support.h"
#include "gtest/gtest.h"

namespace {

using ostrelund_test::kProgram;
using ostrelund_test::RunProgram;
using ostrelund_test::TemporaryFolder;

// 24 subjects monitored at the times 1 to 5, with event times from the model
// Lambda(t) = t exp(0.5 x_1 - 0.5 x_2) at fixed uniform quantiles, and an event-type column E
// with the one value a. An open right end is written `open_end`.
std::string DataText(const std::string& open_end) {
  std::ostringstream text;
  text.precision(17);
  text << "L\tR\tX_1\tX_2\tX_3\tE\n";
  for (int i = 0; i < 24; ++i) {
    const double x_1 = (i % 5) * 0.4 - 0.8;
    const double x_2 = ((i * 7) % 11) / 5.0;
    const double x_3 = 1.0 + (i % 4) * 0.5;
    const double u = ((i * 37) % 23 + 0.5) / 23.0;
    const double t = -std::log(u) * std::exp(-(0.5 * x_1 - 0.5 * x_2));
    const double left = std::min(std::floor(t), 5.0);
    text << left << "\t";
    if (left < 5.0) {
      text << left + 1.0;
    } else {
      text << open_end;
    }
    text << "\t" << x_1 << "\t" << x_2 << "\t" << x_3 << "\ta\n";
  }
  return text.str();
}

// A run and what it must print: each of `printed` as a whole line, none of `absent` anywhere.
struct Case {
  const char* label;
  std::vector<std::string> args;  // after --in, --out, --model and --inf_char Inf
  int exit_status;
  std::vector<std::string> printed;
  std::vector<std::string> absent;
  std::string model = "(L, R)=X_1+X_2";
  std::string data = "data.txt";
};

// Printed once the options are read, before the data file is.
const char kReading[] = "Reading in data from file";

class OptionMistakesEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TemporaryFolder("ostrelund_option_mistakes");
    ASSERT_FALSE(folder_->path().empty());
    std::ofstream(folder_->Path("data.txt")) << DataText("Inf");
    // As pandas writes an open end.
    std::ofstream(folder_->Path("blank_ends.txt")) << DataText("");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  static void Check(const Case& c) {
    std::vector<std::string> args = {
        "--in", folder_->Path(c.data), "--out", folder_->Path("out.txt"), "--model", c.model};
    // The usual open end, unless the case is about it.
    if (std::find(c.args.begin(), c.args.end(), "--inf_char") == c.args.end()) {
      args.insert(args.end(), {"--inf_char", "Inf"});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string output;
    EXPECT_EQ(RunProgram(kProgram, args, folder_->Path("run.log"), &output), c.exit_status)
        << c.label << "\n"
        << output;
    for (const std::string& line : c.printed) {
      EXPECT_NE(("\n" + output).find("\n" + line + "\n"), std::string::npos)
          << c.label << ": no line\n"
          << line << "\nin\n"
          << output;
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(output.find(text), std::string::npos) << c.label << ": " << text << "\n" << output;
    }
  }

  static TemporaryFolder* folder_;
};

TemporaryFolder* OptionMistakesEndToEndTest::folder_ = nullptr;

// The count of r values is held to the event types before the data are read; a decimal comma is
// named where it explains the extra value.
TEST_F(OptionMistakesEndToEndTest, RValuesAgainstTheEventTypes) {
  const std::string kOneType =
      "ERROR Reading Command: 2 r-values were provided, but there is one event type (no "
      "--event_type column), so --r takes one value";
  const Case cases[] = {
      {"decimal comma",
       {"--r", "0,5", "--no_variance"},
       255,
       {kOneType + ". '--r 0,5' gives the two r-values 0 and 5: a comma separates r-values, and "
                   "the number 0,5 is written 0.5."},
       {kReading, "Preparing Data"}},
      {"two r values, no decimal comma",
       {"--r", "0", "--r", "1", "--no_variance"},
       255,
       {kOneType + ", as in --r 0."},
       {kReading, "written"}},
      {"event type column without an order",
       {"--r", "1,25", "--event_type", "E", "--no_variance"},
       255,
       {"ERROR Reading Command: 2 r-values were provided, but there is one event type "
        "(--event_type without --event_order), so --r takes one value. '--r 1,25' gives the two "
        "r-values 1 and 25: a comma separates r-values, and the number 1,25 is written 1.25."},
       {kReading}},
      {"fewer than the listed event types",
       {"--r", "0", "--event_type", "E", "--event_order", "a,b", "--no_variance"},
       255,
       {"ERROR Reading Command: 1 r-values were provided, but --event_order lists 2 event types "
        "(a, b), so --r takes 2 values, one per event type in that order, separated by commas."},
       {kReading}},
      // Three pieces are no decimal comma.
      {"more than the listed event types",
       {"--r", "0,1,5", "--event_type", "E", "--event_order", "a,b", "--no_variance"},
       255,
       {"ERROR Reading Command: 3 r-values were provided, but --event_order lists 2 event types "
        "(a, b), so --r takes 2 values, one per event type in that order, separated by commas."},
       {kReading}},
      {"one r, written with a point",
       {"--r", "0.5", "--no_variance"},
       0,
       {},
       {"ERROR", "r-values"}},
      {"one listed event type",
       {"--r", "0", "--event_type", "E", "--event_order", "a", "--no_variance"},
       0,
       {},
       {"ERROR", "r-values"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(OptionMistakesEndToEndTest, UnknownWordsNameTheOptionMeant) {
  const Case cases[] = {
      {"the iteration limit by its long name, a letter short",
       {"--r", "0", "--max_iteration", "50"},
       255,
       {"ERROR Reading Command: Unknown option '--max_iteration'. Did you mean "
        "'--max_iterations'?"},
       {kReading}},
      {"hyphens for underscores",
       {"--r", "0", "--no-variance"},
       255,
       {"ERROR Reading Command: Unknown option '--no-variance'. Did you mean '--no_variance'?"},
       {kReading}},
      {"one dash",
       {"--r", "0", "-accuracy", "0.01"},
       255,
       {"ERROR Reading Command: Unknown option '-accuracy'. Did you mean '--accuracy'?"},
       {kReading}},
      {"a letter left out",
       {"--r", "0", "--spacng", "5"},
       255,
       {"ERROR Reading Command: Unknown option '--spacng'. Did you mean '--spacing'?"},
       {kReading}},
      {"nothing near",
       {"--r", "0", "--iterations", "50"},
       255,
       {"ERROR Reading Command: Unknown option '--iterations'."},
       {kReading, "Did you mean"}},
      // The word without dashes stays accepted, and so does the word with them.
      {"max_iterations", {"--r", "0", "max_iterations", "50", "--no_variance"}, 0, {}, {"ERROR"}},
      {"--max_iterations",
       {"--r", "0", "--max_iterations", "50", "--no_variance"},
       0,
       {},
       {"ERROR"}},
  };
  for (const Case& c : cases) Check(c);
}

// "*" is the product alone; where its factors are no terms of their own, a note says so and the
// fit goes on.
TEST_F(OptionMistakesEndToEndTest, ProductsWhoseFactorsAreNoTerms) {
  const Case cases[] = {
      {"product alone",
       {"--r", "0", "--no_variance"},
       0,
       {"NOTE: The term X_1*X_2 is fitted as the product of X_1 and X_2 alone, and X_1 and X_2 "
        "are not terms of the model themselves: '*' is the product only. R's meaning of X_1*X_2 "
        "is written X_1+X_2+X_1*X_2."},
       {},
       "(L, R)=X_1*X_2"},
      {"one factor a term",
       {"--r", "0", "--no_variance"},
       0,
       {"NOTE: The term X_1*X_2 is fitted as the product of X_1 and X_2 alone, and X_2 is not a "
        "term of the model itself: '*' is the product only. R's meaning of X_1*X_2 is written "
        "X_1+X_2+X_1*X_2."},
       {},
       "(L, R)=X_1+X_1*X_2"},
      {"three factors",
       {"--r", "0", "--no_variance"},
       0,
       {"NOTE: The term X_1*X_2*X_3 is fitted as the product of X_1, X_2 and X_3 alone, and X_2 "
        "and X_3 are not terms of the model themselves: '*' is the product only. If the model "
        "should have them, add +X_2+X_3."},
       {},
       "(L, R)=X_1+X_1*X_2*X_3"},
      {"inside a function",
       {"--r", "0", "--no_variance"},
       0,
       {"NOTE: The product X_1*X_3 within the term exp((X_1 * X_3)) is fitted as the product of "
        "X_1 and X_3 alone, and X_3 is not a term of the model itself: '*' is the product only. "
        "If the model should have it, add +X_3."},
       {},
       "(L, R)=X_1+X_2+exp(X_1*X_3)"},
      {"factors are terms",
       {"--r", "0", "--no_variance"},
       0,
       {},
       {"NOTE"},
       "(L, R)=X_1+X_2+X_1*X_2"},
      {"a constant factor", {"--r", "0", "--no_variance"}, 0, {}, {"NOTE"}, "(L, R)=X_1+2*X_2"},
      {"a square", {"--r", "0", "--no_variance"}, 0, {}, {"NOTE"}, "(L, R)=X_1+X_2+X_2*X_2"},
  };
  for (const Case& c : cases) Check(c);
}

// A blank value is refused as a missing one, where the option gives it no meaning of its own.
TEST_F(OptionMistakesEndToEndTest, BlankValues) {
  const Case cases[] = {
      {"blank event type",
       {"--r", "0", "--event_type", "   "},
       255,
       {"ERROR Reading Command: Expected argument after '--event_type', found only blanks "
        "('   '). Write its value after it, as in --event_type COLUMN."},
       {kReading}},
      {"empty r",
       {"--r", ""},
       255,
       {"ERROR Reading Command: Expected argument after '--r', found an empty value. Write its "
        "value after it, as in --r LIST."},
       {kReading}},
      {"blank infinity text",
       {"--r", "0", "--inf_char", " "},
       255,
       {"ERROR Reading Command: Expected argument after '--inf_char', found only blanks (' '). "
        "Write its value after it, as in --inf_char TEXT, or --inf_char \"\" for the empty text."},
       {kReading}},
      // The empty text is the open end pandas writes; a tab is the file's delimiter.
      {"empty infinity text",
       {"--r", "0", "--inf_char", "", "--sep", "\t", "--no_variance"},
       0,
       {},
       {"ERROR", "WARNING"},
       "(L, R)=X_1+X_2",
       "blank_ends.txt"},
      {"no comment lines", {"--r", "0", "--comment_char", "", "--no_variance"}, 0, {}, {"ERROR"}},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
