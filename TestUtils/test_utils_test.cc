/*
 * Checks the console harness by capturing what it writes to standard output and comparing that
 * with texts written out by hand. Run times vary, so captured output first passes through a
 * masking step that checks each bracketed time and puts a fixed mark in its place. The exact-text
 * tests run their scenario in a child process, because the terminal texts settle only once and the
 * counters live as long as the process. The last two tests run in the current process and
 * therefore compare counters and total time with readings taken beforehand.
 */
#include "TestUtils/test_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "GenericUtils/init_utils.h"
#include "TestUtils/timer_utils.h"

namespace test_utils {
namespace {

// Escape sequences written out by hand, independent of the unit's own texts.
const std::string kUp = "\x1b[1A";
const std::string kErase = "\x1b[K";
const std::string kGreen = "\x1b[0;32m";
const std::string kRed = "\x1b[0;31m";
const std::string kReset = "\x1b[0m";

bool Pass() { return true; }
bool Fail() { return false; }
bool PassConst(const void *) { return true; }
bool FailConst(const void *) { return false; }
// The result depends on the argument, so a form that handed on the wrong pointer could show up as
// a wrong pass or fail count.
bool PassWhenPositive(const void *arg) { return *static_cast<const int *>(arg) > 0; }
bool CountCall(void *arg) {
  ++*static_cast<int *>(arg);
  return true;
}
bool FailAndCount(void *arg) {
  ++*static_cast<int *>(arg);
  return false;
}
bool Sleep25Ms() {
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return true;
}

// Google Test allows one capture of standard output at a time, so `write` must not call Capture
// itself.
std::string Capture(const std::function<void()> &write) {
  testing::internal::CaptureStdout();
  write();
  return testing::internal::GetCapturedStdout();
}

// True for the clock texts of FormatTime: "0.0 seconds" or [h:][mm:]ss.mmm.
bool IsClockText(const std::string &text) {
  // Taken first because the length check below would refuse it: more than three characters follow
  // its dot.
  if (text == "0.0 seconds") return true;
  const size_t dot = text.find('.');
  if (dot == std::string::npos || text.size() != dot + 4) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (i != dot && !digit && text[i] != ':') return false;
  }
  return dot >= 2 && text[dot - 1] != ':' && text[dot - 2] != ':';
}

// Replaces each run-time text " (...)]" by " (T)]" and checks that it is a
// clock text.
std::string MaskTimes(const std::string &text) {
  std::string masked;
  size_t from = 0;
  size_t open = text.find(" (");
  while (open != std::string::npos) {
    // In "[PASSED: a (00.001)]" `open` is 10 and `close` is 18, so the clock text is the 6
    // characters from 12. An opening parenthesis ends this search too, so a time that follows an
    // unclosed one is still found.
    const size_t close = text.find_first_of("()", open + 2);
    if (close == std::string::npos) break;
    // The summary's "(1)" and "(0.0 seconds)!" have no bracket after them and stay as they are.
    if (text.compare(close, 2, ")]") == 0) {
      const std::string clock = text.substr(open + 2, close - open - 2);
      EXPECT_TRUE(IsClockText(clock)) << clock;
      masked += text.substr(from, open - from) + " (T)]";
      from = close + 2;
    }
    // After a parenthesis that was left alone, `from` still lies before it; without `open + 2` the
    // search would find the same one for ever.
    open = text.find(" (", std::max(from, open + 2));
  }
  return masked + text.substr(from);
}

// Runs `scenario` in a fresh process, where the texts are not settled yet and
// the counters and total time are zero; passes when it prints `expected` (after
// MaskTimes).
void ExpectInFreshProcess(const std::function<std::string()> &scenario,
                          const std::string &expected) {
  // The threadsafe style starts the test binary anew for the child instead of only forking, so
  // nothing that an earlier test settled or counted carries over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string out = scenario();
        if (out != expected) {
          // Google Test shows the child's standard error when the exit code is wrong, so the
          // differing text reaches the report.
          std::fprintf(stderr, "got: %s", out.c_str());
          std::exit(1);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(TestUtilsTest, PassingTestOverwritesItsAnnouncement) {
  ExpectInFreshProcess(
      [] { return MaskTimes(Capture([] { TestFunction("parse", &PassConst, nullptr); })); },
      "[Testing parse...]\n" + kUp + kGreen + "[PASSED: parse (T)]" + kErase + kReset + "\n");
}

// This form passes true for `overwrite`, yet no cursor-up text is expected: a failure leaves its
// announcement standing.
TEST(TestUtilsTest, FailingTestStaysBelowItsAnnouncement) {
  ExpectInFreshProcess(
      [] {
        std::set<std::string> failed;
        std::string out =
            MaskTimes(Capture([&] { TestFunction("p", &FailConst, nullptr, &failed); }));
        // Only a string leaves the scenario, so the verdict on the set is appended to it.
        return out + (failed == std::set<std::string>({"p"}) ? "in set" : "not in set");
      },
      "[Testing p...]\n" + kRed + "[FAILED: p (T)]" + kErase + kReset + "\nin set");
}

TEST(TestUtilsTest, PassWithoutOverwriteKeepsTheAnnouncement) {
  ExpectInFreshProcess(
      [] {
        return MaskTimes(Capture([] { TestFunction(false, "q", &PassConst, nullptr, nullptr); }));
      },
      "[Testing q...]\n" + kGreen + "[PASSED: q (T)]" + kErase + kReset + "\n");
}

TEST(TestUtilsTest, ColoursOffEmptiesEveryText) {
  ExpectInFreshProcess(
      [] {
        // Must come before the TestFunction call, which settles the texts for the rest of the
        // process.
        SetUseLogColors(false);
        return MaskTimes(Capture([] { TestFunction("parse", &PassConst, nullptr); }));
      },
      "[Testing parse...]\n[PASSED: parse (T)]\n");
}

TEST(TestUtilsTest, FormWithoutArgumentDoesNotSettleTheTexts) {
  // Colours are off, but the first call does not settle the texts, so its
  // escapes remain; the summary settles them and the next call writes none.
  ExpectInFreshProcess(
      [] {
        SetUseLogColors(false);
        return MaskTimes(Capture([] {
          TestFunction("a", &Pass);
          kTotalTime.elapsed_time_ = 0;  // the summary's time text is then fixed
          PrintTestStats();
          TestFunction("b", &Pass);
        }));
      },
      "[Testing a...]\n" + kUp + kGreen + "[PASSED: a (T)]" + kErase + kReset + "\n" +
          "\nAll Tests (1) Passed (0.0 seconds)!\n\n" + "[Testing b...]\n[PASSED: b (T)]\n");
}

TEST(TestUtilsTest, SummaryWithoutFailures) {
  ExpectInFreshProcess(
      [] {
        Capture([] {
          TestFunction("a", &Pass);
          TestFunction("b", &Pass);
          TestFunction("c", &Pass);
        });
        // A known total: 61.234 seconds.
        kTotalTime.elapsed_time_ = 61234000;
        return Capture([] { PrintTestStats(); });
      },
      "\n" + kGreen + "All Tests (3) Passed (01:01.234)!" + kReset + "\n\n");
}

// b fails before a, but the set is sorted, so the summary lists "a, b". The second summary gets no
// set: it keeps the failure count and leaves out the names.
TEST(TestUtilsTest, SummaryWithFailuresNamesThemInOrder) {
  ExpectInFreshProcess(
      [] {
        std::set<std::string> failed;
        Capture([&] {
          TestFunction("x", &Pass, &failed);
          TestFunction("b", &Fail, &failed);
          TestFunction("y", &Pass, &failed);
          TestFunction("a", &Fail, &failed);
        });
        kTotalTime.elapsed_time_ = 3600000000LL;  // one hour
        // Both summaries are expected to show the same counts and time, so it does not matter
        // which operand is evaluated first.
        return Capture([&] { PrintTestStats(failed); }) + Capture([] { PrintTestStats(); });
      },
      "\n" + kGreen + "2 Tests Passed" + kReset + "\n" + kRed + "2 Tests Failed: a, b" + kReset +
          "\nTotal Test Time: 1:00:00.000\n\n" + "\n" + kGreen + "2 Tests Passed" + kReset + "\n" +
          kRed + "2 Tests Failed" + kReset + "\nTotal Test Time: 1:00:00.000\n\n");
}

TEST(TestUtilsTest, EveryFormRunsItsTestAndCounts) {
  // Other tests may already have counted in this process, so only the differences are checked.
  const uint32_t passed_before = kNumSuccessfulTests;
  const uint32_t failed_before = kNumFailedTests;
  std::set<std::string> failed;
  int calls = 0;
  const int positive = 1;
  const int negative = -1;
  const std::string out = MaskTimes(Capture([&] {
    TestFunction(false, "c1", &PassWhenPositive, &positive, &failed);
    TestFunction("c2", &PassWhenPositive, &negative, &failed);
    TestFunction("c3", &PassWhenPositive, &negative);
    TestFunction(true, "w1", &CountCall, &calls, &failed);
    TestFunction("w2", &FailAndCount, &calls, &failed);
    TestFunction("w3", &CountCall, &calls);
    TestFunction(false, "n1", &Fail, &failed);
    TestFunction("n2", &Pass, &failed);
    TestFunction("n3", &Fail);
  }));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(kNumSuccessfulTests - passed_before, 4u);  // c1, w1, w3, n2
  EXPECT_EQ(kNumFailedTests - failed_before, 5u);      // c2, c3, w2, n1, n3
  // Only the forms given a set collect names.
  EXPECT_EQ(failed, std::set<std::string>({"c2", "w2", "n1"}));
  for (const char *name : {"c1", "c2", "c3", "w1", "w2", "w3", "n1", "n2", "n3"}) {
    EXPECT_NE(out.find(std::string("[Testing ") + name + "...]\n"), std::string::npos) << name;
  }
  EXPECT_NE(out.find("[PASSED: c1 (T)]"), std::string::npos);
  EXPECT_NE(out.find("[FAILED: c3 (T)]"), std::string::npos);
}

TEST(TestUtilsTest, RunTimeIsShownAndAddedToTheTotal) {
  const int64_t total_before = kTotalTime.elapsed_time_;
  const std::string out = Capture([] { TestFunction("slow", &Sleep25Ms); });
  // This is the run's own count of whole microseconds, so dividing it by 1000 gives the printed
  // value: 25123 becomes 25, shown as 00.025.
  const int64_t added = kTotalTime.elapsed_time_ - total_before;
  // sleep_for waits at least the time asked for, hence the firm lower bound; the upper one leaves
  // ample room for a slow machine.
  EXPECT_GE(added, 25000);  // microseconds
  EXPECT_LT(added, 60000000);
  // The line shows the same run in whole milliseconds.
  EXPECT_NE(out.find("[PASSED: slow (" + FormatTime(added / 1000) + ")]"), std::string::npos)
      << out;
  EXPECT_EQ(kTotalTime.state_,
            TIMER_RESET);  // the total is never started itself
}

}  // namespace
}  // namespace test_utils
