#pragma once

#include <cstdint>
#include <string>

namespace test_utils {

// Where a stopwatch stands. No value 0: a zero-filled Timer must be reset before it starts.
enum TimerState : int32_t {
  TIMER_RESET = 1,
  TIMER_PAUSED = 2,
  TIMER_RUNNING = 3,
  TIMER_STOPPED = 4,
};

// A stopwatch on the steady clock. Plain data; bring it into a defined state with ResetTimer.
struct Timer {
  TimerState state_;
  int64_t start_time_;    // steady-clock nanoseconds at the last start
  int64_t end_time_;      // steady-clock nanoseconds at the last stop of a running timer
  int64_t elapsed_time_;  // accumulated running time, whole microseconds
};

// From TIMER_RESET or TIMER_PAUSED to TIMER_RUNNING; false (nothing changed) otherwise or if null.
bool StartTimer(Timer* timer);
// From TIMER_RUNNING to TIMER_STOPPED (`stop_for_good`) or TIMER_PAUSED, adding the run's whole
// microseconds. False, changing nothing, when null or not running; false with only end_time_
// moved when the clock reads earlier than the start.
bool StopTimer(const bool stop_for_good, Timer* timer);
// To TIMER_RESET with elapsed_time_ 0, from any state; false only when null.
bool ResetTimer(Timer* timer);

// Clock text of a duration in milliseconds: "0.0 seconds" for 0, else [h:][mm:]ss.mmm with whole
// days dropped; empty for a negative duration.
std::string FormatTime(const int64_t& ms);
// FormatTime of the accumulated whole milliseconds.
std::string GetElapsedTimeString(const Timer& timer);

}  // namespace test_utils
