/*
 * Tests the option parsing, the run settings and the time texts against the real globals and the
 * real clock. Args builds an argv that InitMain can rearrange, and the fixture saves the globals
 * before each test and puts them back after it. Time checks set the start stamp a known distance
 * into the past and compare only the parts of the text that a short delay cannot change.
 */
#include "GenericUtils/init_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

// Owns writable argument texts and the argv array that InitMain rearranges.
struct Args {
  // The texts are copied so that the pointers aim at writable memory owned here. A null entry
  // follows the last one, as in a real argv, and argc does not count it.
  explicit Args(const std::vector<std::string>& texts) : storage(texts) {
    for (std::string& text : storage) pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    argc = static_cast<int>(texts.size());
  }
  // Reads only the first argc entries, which is what InitMain leaves to the program; the slots
  // behind them may hold stale pointers.
  std::vector<std::string> Remaining() const {
    return std::vector<std::string>(pointers.begin(), pointers.begin() + argc);
  }
  std::vector<std::string> storage;
  // Addresses into storage, whose strings must therefore stay in place while InitMain works on the
  // array.
  std::vector<char*> pointers;
  int argc = 0;
};

// Restores the run settings that InitMain and SetNumCores change, so that every test (the
// load-time defaults one included) sees them as loaded, in any order.
class InitUtilsTest : public testing::Test {
 protected:
  // The endianness global is not saved: GetEndianness computes it once, and its value is the same
  // for the whole run.
  void SetUp() override {
    verbosity_ = kVerbosityLevel;
    colors_ = kUseLogColors;
    start_ms_ = kProgramStartTimeMs;
    start_us_ = kProgramStartTimeUs;
    cores_ = kNumCores;
  }
  void TearDown() override {
    kVerbosityLevel = verbosity_;
    kUseLogColors = colors_;
    kProgramStartTimeMs = start_ms_;
    kProgramStartTimeUs = start_us_;
    kNumCores = cores_;
  }
  int verbosity_ = 0;
  bool colors_ = true;
  int64_t start_ms_ = 0;
  int64_t start_us_ = 0;
  int32_t cores_ = 1;
};

// Needs a test program that has not run InitMain before the tests, because the fixture restores
// what it found, not fixed defaults.
TEST_F(InitUtilsTest, DefaultsAtLoad) {
  EXPECT_TRUE(GetUseLogColors());
  EXPECT_EQ(GetVerbosity(), 1);
  EXPECT_EQ(GetNumCores(), 1);
  EXPECT_EQ(kProgramStartTimeMs, 0);
  EXPECT_EQ(kProgramStartTimeUs, 0);
}

TEST_F(InitUtilsTest, InitMainTakesOutItsOwnOptions) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> remaining;
    int verbosity;
    bool colors;
    const char* printed;
  };
  // Options match as whole words, so "--V" and "--v=3" stay in argv. A level must be a single
  // character, so "03" and " 3" are reported and removed with the verbosity left at 1. Of two
  // valid levels the later one holds: "--v 0 --v 5" ends at 5.
  const Case cases[] = {
      {{"prog", "--v", "3", "x"}, true, {"prog", "x"}, 3, true, ""},
      {{"prog", "--v"}, false, {"prog", "--v"}, 1, true, ""},
      {{"prog", "--v", "6"},
       true,
       {"prog"},
       1,
       true,
       "ERROR: Unsupported verbosity (--v) level: '6'\n"},
      {{"prog", "--v", "--nlog_color"},
       true,
       {"prog"},
       1,
       true,
       "ERROR: Unsupported verbosity (--v) level: '--nlog_color'\n"},
      {{"prog", "--v", "03"},
       true,
       {"prog"},
       1,
       true,
       "ERROR: Unsupported verbosity (--v) level: '03'\n"},
      {{"prog", "--v", " 3"},
       true,
       {"prog"},
       1,
       true,
       "ERROR: Unsupported verbosity (--v) level: ' 3'\n"},
      {{"prog", "--V", "3", "--v=3"}, true, {"prog", "--V", "3", "--v=3"}, 1, true, ""},
      {{"prog", "--nlog_color", "a", "--nlog_color"}, true, {"prog", "a"}, 1, false, ""},
      {{"prog", "a", "--v", "0", "--v", "5", "b"}, true, {"prog", "a", "b"}, 5, true, ""},
      {{"prog"}, true, {"prog"}, 1, true, ""},
  };
  for (const Case& c : cases) {
    // The fixture resets only between tests, so each case must start from the defaults itself;
    // otherwise the level 3 of the first case would show up in the second.
    kVerbosityLevel = 1;
    kUseLogColors = true;
    Args args(c.args);
    testing::internal::CaptureStdout();
    EXPECT_EQ(InitMain(args.argc, args.pointers.data()), c.ok) << c.args[1];
    // Fetching the output also ends the capture, which has to happen in every pass before the next
    // one can start.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(args.Remaining(), c.remaining);
    EXPECT_EQ(GetVerbosity(), c.verbosity);
    EXPECT_EQ(GetUseLogColors(), c.colors);
  }
}

TEST_F(InitUtilsTest, FailedInitMainLeavesCoresUntouched) {
  kNumCores = 1;
  Args args({"prog", "--v"});
  EXPECT_FALSE(InitMain(args.argc, args.pointers.data()));
  EXPECT_EQ(GetNumCores(), 1);
  Args good({"prog"});
  EXPECT_TRUE(InitMain(good.argc, good.pointers.data()));
  // The standard library may return 0 when it cannot tell the number, and then only the lower
  // bound below is checked.
  const unsigned hardware = std::thread::hardware_concurrency();
  if (hardware > 0) {
    EXPECT_EQ(GetNumCores(), static_cast<int>(hardware));
  }
  EXPECT_GE(GetNumCores(), 1);
}

TEST_F(InitUtilsTest, InitTestMainDefaultsToVerbosityTwo) {
  Args plain({"prog_test"});
  EXPECT_TRUE(InitTestMain(plain.argc, plain.pointers.data()));
  EXPECT_EQ(GetVerbosity(), 2);
  Args quiet({"prog_test", "--v", "0"});
  EXPECT_TRUE(InitTestMain(quiet.argc, quiet.pointers.data()));
  EXPECT_EQ(GetVerbosity(), 0);
  EXPECT_EQ(quiet.argc, 1);
}

bool AllDigits(const std::string& text) {
  // Without this an empty text would pass, as the loop would find nothing to refuse.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

TEST_F(InitUtilsTest, ElapsedTimeTexts) {
  // Zero stamps choose the branch that prints the raw epoch count, even if an earlier call had set
  // them.
  kProgramStartTimeMs = 0;
  kProgramStartTimeUs = 0;
  const std::string ms = GetMsTimeStr();
  EXPECT_TRUE(AllDigits(ms)) << ms;
  // Epoch milliseconds have 13 digits from 2001 until 2286, and microseconds have 16 over the same
  // span.
  EXPECT_EQ(ms.size(), 13u);
  EXPECT_LT(std::abs(std::stoll(ms) - GetMsTime()), 60000);
  const std::string us = GetMicroTimeStr();
  EXPECT_TRUE(AllDigits(us)) << us;
  EXPECT_EQ(us.size(), 16u);
  // Both clocks read the same wall clock.
  EXPECT_LT(std::abs(GetMicroTime() / 1000 - GetMsTime()), 1000);

  // With a start time set, the texts are the elapsed clock time. A start one hour, two minutes
  // and three seconds ago reads "1:02:03." and then the milliseconds since.
  kProgramStartTimeMs = GetMsTime() - 3723000;
  std::string elapsed = GetMsTimeStr();
  EXPECT_EQ(elapsed.substr(0, 8), "1:02:03.") << elapsed;
  // Eight characters for "1:02:03." and three for the milliseconds.
  EXPECT_EQ(elapsed.size(), 11u);
  // Leaves a second of slack: 60 s or more would read "01:00." with a minutes part.
  kProgramStartTimeUs = GetMicroTime() - 59000000;
  elapsed = GetMicroTimeStr();
  EXPECT_EQ(elapsed.substr(0, 3), "59.") << elapsed;
  EXPECT_EQ(elapsed.size(), 6u);
  // Exactly a day drops to zero hours: the whole-day part is not shown.
  kProgramStartTimeMs = GetMsTime() - 86400000 - 61000;
  // 86461000 ms is one day and 61 s; with the day dropped, one minute and one second remain.
  elapsed = GetMsTimeStr();
  EXPECT_EQ(elapsed.substr(0, 6), "01:01.") << elapsed;
}

TEST_F(InitUtilsTest, RightAfterInitMainTheStampIsNearZero) {
  Args args({"prog"});
  ASSERT_TRUE(InitMain(args.argc, args.pointers.data()));
  // The prefix accepted below allows up to 99 ms since the stamp: 42 ms reads "00.042".
  const std::string elapsed = GetMsTimeStr();
  // "0.0 seconds" within the first millisecond, else "00.00n".
  EXPECT_TRUE(elapsed == "0.0 seconds" || elapsed.substr(0, 4) == "00.0") << elapsed;
}

TEST_F(InitUtilsTest, DateAndTimeTextsFollowTheLocalClock) {
  // Readings before and after bracket the calls, so a second that ticks over in between does not
  // fail the test.
  const std::time_t before = std::time(nullptr);
  const std::string date = GetDateAndTime();
  const std::string clock = GetTime();
  const std::time_t after = std::time(nullptr);
  // The runtime's own asctime gives the reference layout.
  std::tm local_before{};
  std::tm local_after{};
  localtime_r(&before, &local_before);
  localtime_r(&after, &local_after);
  char reference_before[64];
  char reference_after[64];
  asctime_r(&local_before, reference_before);
  asctime_r(&local_after, reference_after);
  EXPECT_TRUE(date == reference_before || date == reference_after) << date;
  ASSERT_EQ(clock.size(), 8u);
  // The time of day starts at offset 11 of the asctime layout, after "Www Mmm dd ", and takes 8
  // characters.
  EXPECT_TRUE(clock == date.substr(11, 8) || clock == std::string(reference_after).substr(11, 8))
      << clock;
}

TEST_F(InitUtilsTest, EndiannessMatchesTheMachine) {
  const uint32_t probe = 0x01020304;
  unsigned char first = 0;
  // Copies the byte at the lowest address, which is 0x04 when the low byte is stored first.
  std::memcpy(&first, &probe, 1);
  const int expected = first == 0x04 ? 2 : 1;
  EXPECT_EQ(GetEndianness(), expected);
  // The second call takes the memoised path and must agree with the first.
  EXPECT_EQ(GetEndianness(), expected);
  EXPECT_EQ(endianness, expected);
}

}  // namespace
