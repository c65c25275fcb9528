/*
 * Pins down the stopwatch and its clock text. Two tests run tables of durations against the
 * expected text; the others drive the state changes, writing fields by hand to reach cases the
 * clock would not give on demand. Timers come from a helper that resets a zero-filled one, except
 * where the state before a reset is itself under test.
 */
#include "TestUtils/timer_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace test_utils {
namespace {

// The zero fill gives start_time_ and end_time_ known values, since ResetTimer sets only the state
// and the elapsed time.
Timer ResetFilled() {
  Timer timer = {};
  EXPECT_TRUE(ResetTimer(&timer));
  return timer;
}

TEST(TimerUtilsTest, FormatTimeTable) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  // A full day, 86400000, leaves "00.000" because the zero text is kept for a duration of exactly
  // 0. 90061001 is a day plus 3661001, so 1:01:01.001 remains.
  const Case cases[] = {
      {0, "0.0 seconds"},
      {1, "00.001"},
      {7, "00.007"},
      {123, "00.123"},
      {1000, "01.000"},
      {59999, "59.999"},
      {60000, "01:00.000"},
      {754321, "12:34.321"},
      {3600000, "1:00:00.000"},
      {45296789, "12:34:56.789"},
      {86399999, "23:59:59.999"},
      {86400000, "00.000"},
      {90061001, "1:01:01.001"},
      {-5, ""},
      // Far beyond 68 years the day split still holds in 64 bits: 30000 days + 1:02:03.004.
      {30000LL * 86400000 + 3723004, "1:02:03.004"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTime(c.ms), c.text) << c.ms;
}

TEST(TimerUtilsTest, ElapsedTimeStringUsesWholeMilliseconds) {
  struct Case {
    int64_t elapsed_us;
    const char* text;
  };
  // 999 microseconds are 0 whole milliseconds and so take the zero text; the 999 beyond the full
  // hour vanish the same way.
  const Case cases[] = {{0, "0.0 seconds"},
                        {999, "0.0 seconds"},
                        {1000, "00.001"},
                        {61234000, "01:01.234"},
                        {3600000999, "1:00:00.000"}};
  for (const Case& c : cases) {
    Timer timer = ResetFilled();
    timer.elapsed_time_ = c.elapsed_us;
    EXPECT_EQ(GetElapsedTimeString(timer), c.text) << c.elapsed_us;
  }
}

TEST(TimerUtilsTest, NullTimersAreRefused) {
  EXPECT_FALSE(StartTimer(nullptr));
  EXPECT_FALSE(StopTimer(true, nullptr));
  EXPECT_FALSE(StopTimer(false, nullptr));
  EXPECT_FALSE(ResetTimer(nullptr));
}

TEST(TimerUtilsTest, StateTransitions) {
  // A zero-filled timer (state 0) can be neither started nor stopped until it is reset.
  Timer zero = {};
  EXPECT_FALSE(StartTimer(&zero));
  EXPECT_FALSE(StopTimer(false, &zero));
  EXPECT_EQ(static_cast<int>(zero.state_), 0);

  struct Case {
    TimerState from;
    bool start_ok;
    bool stop_ok;
  };
  const Case cases[] = {{TIMER_RESET, true, false},
                        {TIMER_PAUSED, true, false},
                        {TIMER_RUNNING, false, true},
                        {TIMER_STOPPED, false, false}};
  for (const Case& c : cases) {
    Timer timer = ResetFilled();
    timer.state_ = c.from;
    timer.start_time_ = 0;
    timer.end_time_ = 11;
    EXPECT_EQ(StartTimer(&timer), c.start_ok) << c.from;
    EXPECT_EQ(timer.state_, c.start_ok ? TIMER_RUNNING : c.from) << c.from;

    // A second timer is needed because a successful start has already moved the first one to
    // TIMER_RUNNING.
    Timer other = ResetFilled();
    other.state_ = c.from;
    other.start_time_ = 0;
    other.end_time_ = 11;
    EXPECT_EQ(StopTimer(false, &other), c.stop_ok) << c.from;
    if (!c.stop_ok) {
      EXPECT_EQ(other.state_, c.from);
      EXPECT_EQ(other.end_time_, 11);  // untouched
      EXPECT_EQ(other.elapsed_time_, 0);
    }
  }
}

TEST(TimerUtilsTest, RunsAccumulateTruncatedToMicroseconds) {
  Timer timer = ResetFilled();
  ASSERT_TRUE(StartTimer(&timer));
  ASSERT_TRUE(StopTimer(false, &timer));
  EXPECT_EQ(timer.state_, TIMER_PAUSED);
  // Taken now, since the second run overwrites both readings. Dividing run by run mirrors
  // StopTimer; dividing the summed nanoseconds could give one more.
  const int64_t first_run = (timer.end_time_ - timer.start_time_) / 1000;
  EXPECT_EQ(timer.elapsed_time_, first_run);

  ASSERT_TRUE(StartTimer(&timer));
  // The volatile variable keeps the compiler from dropping the loop, so the second run has work to
  // time.
  volatile double sink = 0;
  for (int i = 0; i < 100000; ++i) sink = sink + i;
  ASSERT_TRUE(StopTimer(true, &timer));
  EXPECT_EQ(timer.state_, TIMER_STOPPED);
  const int64_t second_run = (timer.end_time_ - timer.start_time_) / 1000;
  EXPECT_EQ(timer.elapsed_time_, first_run + second_run);
  EXPECT_GE(second_run, 0);

  // Stopped for good: no restart until reset.
  EXPECT_FALSE(StartTimer(&timer));
  ASSERT_TRUE(ResetTimer(&timer));
  EXPECT_EQ(timer.elapsed_time_, 0);
  EXPECT_TRUE(StartTimer(&timer));
}

TEST(TimerUtilsTest, ResetWhileRunning) {
  Timer timer = ResetFilled();
  ASSERT_TRUE(StartTimer(&timer));
  // Set by hand so that the reset has something to clear however little the clock has moved.
  timer.elapsed_time_ = 500;
  const int64_t start = timer.start_time_;
  ASSERT_TRUE(ResetTimer(&timer));
  EXPECT_EQ(timer.state_, TIMER_RESET);
  EXPECT_EQ(timer.elapsed_time_, 0);
  EXPECT_EQ(timer.start_time_, start);
  // The old start reading is still there; the state alone makes this stop fail.
  EXPECT_FALSE(StopTimer(true, &timer));
  EXPECT_TRUE(StartTimer(&timer));
}

TEST(TimerUtilsTest, StopBeforeStartReadingIsRefused) {
  Timer timer = ResetFilled();
  ASSERT_TRUE(StartTimer(&timer));
  // A start in the far future makes the stop reading earlier than the start.
  timer.start_time_ = std::numeric_limits<int64_t>::max();
  timer.end_time_ = -1;
  timer.elapsed_time_ = 42;
  EXPECT_FALSE(StopTimer(true, &timer));
  EXPECT_EQ(timer.state_, TIMER_RUNNING);
  EXPECT_EQ(timer.elapsed_time_, 42);
  // The refused stop has still stored its clock reading over the -1 marker.
  EXPECT_NE(timer.end_time_, -1);
}

}  // namespace
}  // namespace test_utils
