#include "TestUtils/timer_utils.h"

#include <chrono>

#include "StringUtils/string_utils.h"

namespace test_utils {
namespace {

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string TwoDigits(const int64_t value) {
  return string_utils::Itoa(static_cast<int>(value / 10)) +
         string_utils::Itoa(static_cast<int>(value % 10));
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
  timer->elapsed_time_ += (timer->end_time_ - timer->start_time_) / 1000;
  return true;
}

bool ResetTimer(Timer* timer) {
  if (timer == nullptr) return false;
  timer->state_ = TIMER_RESET;
  timer->elapsed_time_ = 0;
  return true;
}

// 64-bit throughout, so that the day split cannot overflow for long durations.
std::string FormatTime(const int64_t& ms) {
  if (ms < 0) return "";
  if (ms == 0) return "0.0 seconds";
  const int64_t days = ms / 86400000;
  const int64_t s = ms / 1000 - days * 86400;
  const int64_t hours = s / 3600;
  const int64_t minutes = (s - 3600 * hours) / 60;
  const int64_t seconds = s - 3600 * hours - 60 * minutes;
  const int64_t millis = ms % 1000;
  if (days < 0 || hours > 23 || minutes > 59 || seconds > 59) return "";
  std::string result;
  if (hours > 0) result += string_utils::Itoa(static_cast<int>(hours)) + ":";
  if (hours > 0 || minutes > 0) result += TwoDigits(minutes) + ":";
  result += TwoDigits(seconds) + ".";
  result += string_utils::Itoa(static_cast<int>(millis / 100));
  result += TwoDigits(millis % 100);
  return result;
}

std::string GetElapsedTimeString(const Timer& timer) {
  return FormatTime(timer.elapsed_time_ / 1000);
}

}  // namespace test_utils
