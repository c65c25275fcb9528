/*
 * Implements a stopwatch that keeps all its state in the caller's Timer: a start stores a clock
 * reading, a stop adds the time since then to the total, and the total is turned into text in
 * whole milliseconds.
 */
#include "TestUtils/timer_utils.h"

#include <chrono>

#include "GenericUtils/init_utils.h"

namespace test_utils {
namespace {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool StartTimer(Timer* timer) {
  if (timer == nullptr) return false;
  if (timer->state_ != TIMER_RESET && timer->state_ != TIMER_PAUSED) return false;
  timer->state_ = TIMER_RUNNING;
  timer->start_time_ = SteadyNowNs();
  return true;
}

bool StopTimer(const bool stop_for_good, Timer* timer) {
  if (timer == nullptr || timer->state_ != TIMER_RUNNING) return false;
  timer->end_time_ = SteadyNowNs();
  if (timer->end_time_ < timer->start_time_) return false;
  timer->state_ = stop_for_good ? TIMER_STOPPED : TIMER_PAUSED;
  // Each run is cut to whole microseconds before it is added: two runs of 1500 ns add 1 + 1 = 2,
  // not 3.
  timer->elapsed_time_ += (timer->end_time_ - timer->start_time_) / 1000;
  return true;
}

bool ResetTimer(Timer* timer) {
  if (timer == nullptr) return false;
  timer->state_ = TIMER_RESET;
  timer->elapsed_time_ = 0;
  return true;
}

std::string FormatTime(const int64_t& ms) { return FormatDurationMs(ms); }

std::string GetElapsedTimeString(const Timer& timer) {
  return FormatTime(timer.elapsed_time_ / 1000);
}

}  // namespace test_utils
