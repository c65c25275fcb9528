/*
 * Pins the exact text that the logging functions put on standard output and the string that the
 * fatal ones throw. Each call runs inside a capture helper, and its output is compared with text
 * built from the escapes below; timed lines first have their stamp masked, since its value changes
 * from run to run. Two settings are shared by the whole process: the verbosity threshold, which
 * its test puts back, and the colour choice, which the first written line fixes. The case with
 * colours off therefore runs in a child process.
 */
#include "GenericUtils/logging_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "GenericUtils/init_utils.h"

namespace {

// Escape sequences written out by hand, independent of the unit's own tables.
const std::string kGreen = "\x1b[0;32m";
const std::string kOrange = "\x1b[0;33m";
const std::string kRed = "\x1b[0;31m";
const std::string kPurple = "\x1b[0;35m";
const std::string kReset = "\x1b[0m";

// `write` must neither throw nor start a capture itself: an exception would skip the call that
// ends the capture, and googletest allows one capture of standard output at a time. Throwing calls
// go through CaptureFatal.
std::string Capture(const std::function<void()>& write) {
  testing::internal::CaptureStdout();
  write();
  return testing::internal::GetCapturedStdout();
}

// Replaces the first run of 13 digits (an epoch millisecond count) by "T" and stores the number.
std::string MaskStamp(const std::string& text, long long* stamp) {
  for (size_t i = 0; i + 13 <= text.size(); ++i) {
    size_t n = 0;
    while (i + n < text.size() && text[i + n] >= '0' && text[i + n] <= '9') ++n;
    // Only a run of exactly 13 counts. Epoch milliseconds have that length from 2001 to 2286,
    // while the digits in the colour codes are far fewer.
    if (n == 13) {
      if (stamp != nullptr) *stamp = std::stoll(text.substr(i, n));
      return text.substr(0, i) + "T" + text.substr(i + n);
    }
    // Jumps over the whole run, so that a longer one is not matched from its second digit. In the
    // green escape the run "32" starts at index 4: `i` becomes 6, the 'm', and the loop's
    // increment moves on to 7, where the stamp begins.
    i += n;
  }
  return text;
}

// Runs `write` and returns the thrown text, or "no throw".
std::string CaptureFatal(const std::function<void()>& write, std::string* output) {
  std::string thrown = "no throw";
  // The capture encloses the try block, so what was written before the throw is still collected
  // after the catch.
  testing::internal::CaptureStdout();
  try {
    write();
  } catch (const std::string& text) {
    thrown = text;
  }
  *output = testing::internal::GetCapturedStdout();
  return thrown;
}

// These tests run with colours on (the default), which the first line settles for the process.
TEST(LoggingUtilsTest, InformationAndWarningLines) {
  EXPECT_EQ(Capture([] { LOG_INFO("hello"); }), kGreen + "INFO: " + kReset + "hello\n");
  EXPECT_EQ(Capture([] { DLOG_INFO("a\nb"); }), kGreen + "INFO: " + kReset + "a\nb\n");
  EXPECT_EQ(Capture([] { LOG_WARNING("w"); }), "\n" + kOrange + "WARNING: " + kReset + "w\n");
  EXPECT_EQ(Capture([] { DLOG_WARNING("w"); }), "\n" + kOrange + "WARNING: " + kReset + "w\n");
  EXPECT_EQ(Capture([] { LOG_LINE(); }), "\n");
}

TEST(LoggingUtilsTest, TimeStampedLinesCarryEpochMillisecondsBeforeInitMain) {
  // The stamps below are expected to be epoch counts only while no start time is set, so the test
  // stops here otherwise.
  ASSERT_LE(kProgramStartTimeMs, 0);
  for (const auto& write : {std::function<void()>([] { TLOG_INFO("m"); }),
                            std::function<void()>([] { TDLOG_INFO("m"); })}) {
    long long stamp = 0;
    EXPECT_EQ(MaskStamp(Capture(write), &stamp), kGreen + "T INFO: " + kReset + "m\n");
    // The stamp is a current epoch count: within a minute of now.
    EXPECT_LT(std::llabs(stamp - GetMsTime()), 60000);
  }
  const std::string warning = "\n" + kOrange + "T WARNING: " + kReset + "w\n";
  EXPECT_EQ(MaskStamp(Capture([] { TLOG_WARNING("w"); }), nullptr), warning);
  EXPECT_EQ(MaskStamp(Capture([] { DTLOG_WARNING("w"); }), nullptr), warning);
  const std::string error = "\n" + kRed + "T ERROR in f, line 2 (G):\n" + kReset + "msg\n";
  EXPECT_EQ(MaskStamp(Capture([] { TLogError("x/f", 2, "G", "msg"); }), nullptr), error);
  EXPECT_EQ(MaskStamp(Capture([] { DTLogError("x/f", 2, "G", "msg"); }), nullptr), error);
}

TEST(LoggingUtilsTest, ErrorBlockNamesFileLineAndFunction) {
  struct Case {
    const char* file;
    uint64_t line;
    const char* function;
    const char* header;
  };
  // The name is cut after the last '/', and a backslash separates only when there is no '/'. A
  // path ending in a separator leaves the name empty. The largest line number is 2^64 - 1, which a
  // signed or narrower conversion would alter.
  const Case cases[] = {
      {"src/parser", 7, "", "ERROR in parser, line 7:"},
      {"src/parser", 7, "Parse", "ERROR in parser, line 7 (Parse):"},
      {"dir/", 3, "", "ERROR in , line 3:"},
      {"a\\b/c", 1, "", "ERROR in c, line 1:"},
      {"a/b\\c", 1, "", "ERROR in b\\c, line 1:"},
      {"C:\\code\\data_structures", 88, "", "ERROR in data_structures, line 88:"},
      {"plain", 18446744073709551615ULL, "", "ERROR in plain, line 18446744073709551615:"},
  };
  for (const Case& c : cases) {
    const std::string expected = "\n" + kRed + c.header + "\n" + kReset + "Too many bits.\n";
    EXPECT_EQ(Capture([&] { LogError(c.file, c.line, c.function, "Too many bits."); }), expected);
    EXPECT_EQ(Capture([&] { DLogError(c.file, c.line, c.function, "Too many bits."); }), expected);
  }
  EXPECT_EQ(Capture([] { LogError("a/data_structures", 88, "Too many bits."); }),
            "\n" + kRed + "ERROR in data_structures, line 88:\n" + kReset + "Too many bits.\n");
}

TEST(LoggingUtilsTest, FatalBlocksThrowTheQuotedMessage) {
  std::string out;
  EXPECT_EQ(CaptureFatal([] { LogFatal("a/b.cc", 5, "F", "boom"); }, &out), "LOG_FATAL 'boom'");
  EXPECT_EQ(out, "\n" + kPurple + "FATAL ERROR in b.cc, line 5 (F):\n" + kReset + "boom\n");
  EXPECT_EQ(CaptureFatal([] { DLogFatal("a/b.cc", 5, "", "boom"); }, &out), "LOG_FATAL 'boom'");
  EXPECT_EQ(out, "\n" + kPurple + "FATAL ERROR in b.cc, line 5:\n" + kReset + "boom\n");
  // An empty message ends the header with "." and the reset on the same line.
  EXPECT_EQ(CaptureFatal([] { LogFatal("b.cc", 6, ""); }, &out), "LOG_FATAL ''");
  EXPECT_EQ(out, "\n" + kPurple + "FATAL ERROR in b.cc, line 6." + kReset + "\n");

  const std::string timed = "\n" + kPurple + "T FATAL ERROR in b.cc, line 5:\n" + kReset + "x\n";
  EXPECT_EQ(CaptureFatal([] { TLogFatal("b.cc", 5, "", "x"); }, &out), "LOG_FATAL 'x'");
  EXPECT_EQ(MaskStamp(out, nullptr), timed);
  EXPECT_EQ(CaptureFatal([] { DTLogFatal("b.cc", 5, "", "x"); }, &out), "LOG_FATAL 'x'");
  EXPECT_EQ(MaskStamp(out, nullptr), timed);
  const std::string timed_empty = "\n" + kPurple + "T FATAL ERROR in b.cc, line 5." + kReset + "\n";
  EXPECT_EQ(CaptureFatal([] { TLogFatal("b.cc", 5, "", ""); }, &out), "LOG_FATAL ''");
  EXPECT_EQ(MaskStamp(out, nullptr), timed_empty);
}

TEST(LoggingUtilsTest, ChecksAreFatalOnlyWhenFalse) {
  std::string out;
  using CheckFn = void (*)(const std::string&, const uint64_t&, const std::string&, const bool,
                           const std::string&);
  for (CheckFn check : {&Check, &DCheck, &TCheck, &DTCheck}) {
    EXPECT_EQ(CaptureFatal([&] { check("f.cc", 1, "", true, "m"); }, &out), "no throw");
    EXPECT_EQ(out, "");
    EXPECT_EQ(CaptureFatal([&] { check("f.cc", 1, "", false, "m"); }, &out), "LOG_FATAL 'm'");
    // Searched for rather than compared whole, because the timed forms put a changing stamp before
    // these words.
    EXPECT_NE(out.find("FATAL ERROR in f.cc, line 1:"), std::string::npos) << out;
  }
}

TEST(LoggingUtilsTest, VerboseLinesFollowTheThreshold) {
  const int saved = GetVerbosity();
  struct Case {
    int verbosity;
    int level;
    bool written;
  };
  // Each row is verbosity, level, outcome. A line is written when level >= verbosity, so equal
  // values (1, 1) write and a level one below (2, 1) does not.
  const Case cases[] = {{1, 1, true}, {0, 1, true}, {2, 1, false}, {1, 0, false}, {3, 5, true}};
  for (const Case& c : cases) {
    SetVerbosity(c.verbosity);
    EXPECT_EQ(Capture([&] { VLOG(c.level, "v"); }),
              c.written ? kGreen + "INFO: " + kReset + "v\n" : "")
        << c.verbosity << " " << c.level;
    // Only emptiness is compared, since a written line carries a changing stamp.
    EXPECT_EQ(Capture([&] { VTLOG(c.level, "v"); }).empty(), !c.written);
  }
  SetVerbosity(saved);
}

// Needs a line written earlier in this process with colours on; if the call below were the first,
// it would settle them off.
TEST(LoggingUtilsTest, ColoursAreSettledOnce) {
  // Colours are already on from the lines above: turning them off has no effect now.
  SetUseLogColors(false);
  EXPECT_EQ(Capture([] { LOG_INFO("x"); }), kGreen + "INFO: " + kReset + "x\n");
  SetUseLogColors(true);
}

// A fresh process is needed to watch colours settle off, so this runs in a child.
TEST(LoggingUtilsDeathTest, ColoursOffBeforeTheFirstLine) {
  // The threadsafe style starts the test program afresh for the child, where no line has been
  // written yet; a plain fork would inherit a colour choice already settled here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetUseLogColors(false);
        std::string out = Capture([] { LOG_WARNING("w"); });
        // Turning colours back on later changes nothing.
        SetUseLogColors(true);
        out += Capture([] { LogError("p/parser", 7, "Parse", "m"); });
        out += Capture([] { LOG_INFO("i"); });
        std::exit(out == "\nWARNING: w\n\nERROR in parser, line 7 (Parse):\nm\nINFO: i\n" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
