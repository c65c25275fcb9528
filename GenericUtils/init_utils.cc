/*
 * Holds the process-wide run settings, changes them from the command line at start-up, and turns
 * clock readings into texts. InitMain stamps the start time, takes its own options out of argv,
 * then sets the core count and installs the terminate handler. The elapsed-time texts depend on
 * that stamp: while it is 0 they give the raw epoch count, afterwards FormatDurationMs lays out
 * the difference. The settings carry no lock, so set them before other threads read them.
 */
#include "GenericUtils/init_utils.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>

#include "GenericUtils/platform_utils.h"

bool kUseLogColors = true;
int32_t kNumCores = 1;
int32_t kVerbosityLevel = 1;
int64_t kProgramStartTimeUs = 0;
int64_t kProgramStartTimeMs = 0;
int32_t endianness = 0;

namespace {

std::string DigitToString(const int32_t digit) {
  return std::string(1, static_cast<char>('0' + digit));
}

// Needs a value from 0 to 99: 7 gives "07", while 100 would push the tens place past '9'.
std::string TwoDigits(const int64_t value) {
  return DigitToString(static_cast<int32_t>(value / 10)) +
         DigitToString(static_cast<int32_t>(value % 10));
}

// Leaves the level untouched on failure. The length test comes first, so an empty text is refused
// before its first character is read, and "03" is refused as well.
bool ReadVerbosityLevel(const std::string& text, int32_t* level) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '5') return false;
  *level = text[0] - '0';
  return true;
}

// Removes `count` entries of argv starting at `index`, moving the later ones down.
void RemoveArguments(const int index, const int count, int& argc, char* argv[]) {
  // Only pointers move. Slots from the new argc on keep their old entries, so readers must go by
  // argc.
  for (int i = index; i + count < argc; ++i) argv[i] = argv[i + count];
  argc -= count;
}

std::tm CurrentLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  platform_utils::ToLocalTime(now, &local);
  return local;
}

}  // namespace

// Kept in 64 bits throughout so that long durations cannot overflow the day split.
std::string FormatDurationMs(const int64_t& ms) {
  if (ms < 0) return "";
  if (ms == 0) return "0.0 seconds";
  const int64_t days = ms / 86400000;
  // Takes the whole days off in seconds: 90061000 ms is 1 day and 3661 s, shown as "1:01:01.000".
  const int64_t s = ms / 1000 - days * 86400;
  const int64_t hours = s / 3600;
  const int64_t minutes = (s - 3600 * hours) / 60;
  const int64_t seconds = s - 3600 * hours - 60 * minutes;
  const int64_t millis = ms % 1000;
  if (days < 0 || hours > 23 || minutes > 59 || seconds > 59) return "";
  std::string result;
  if (hours > 0) {
    result += hours < 10 ? DigitToString(static_cast<int32_t>(hours)) : TwoDigits(hours);
    result += ":";
  }
  // Minutes appear even at zero once hours are shown: 3600000 ms gives "1:00:00.000".
  if (hours > 0 || minutes > 0) result += TwoDigits(minutes) + ":";
  result += TwoDigits(seconds) + ".";
  result += DigitToString(static_cast<int32_t>(millis / 100));
  result += TwoDigits(millis % 100);
  return result;
}

void SetNumCores() { kNumCores = platform_utils::GetLogicalProcessorCount(); }

int GetNumCores() { return kNumCores; }

int GetEndianness() {
  static bool system_evaluated_yet = false;
  if (!system_evaluated_yet) {
    const uint16_t probe = 1;
    // A little-endian machine stores the low byte of the probe, the 1, first.
    const unsigned char first = *reinterpret_cast<const unsigned char*>(&probe);
    endianness = first == 1 ? 2 : 1;
    system_evaluated_yet = true;
  }
  return endianness;
}

int GetVerbosity() { return kVerbosityLevel; }

void SetVerbosity(const int32_t level) { kVerbosityLevel = level; }

void SetUseLogColors(const bool on) { kUseLogColors = on; }

bool GetUseLogColors() { return kUseLogColors; }

std::string GetDateAndTime() { return platform_utils::FormatAscTime(CurrentLocalTime()); }

std::string GetTime() {
  const std::tm local = CurrentLocalTime();
  return TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min) + ":" + TwoDigits(local.tm_sec);
}

int64_t GetMsTime() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t GetMicroTime() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string GetMsTimeStr() {
  const int64_t now = GetMsTime();
  if (kProgramStartTimeMs <= 0) return std::to_string(now);
  // A wall clock set back to before the start makes the difference negative, which gives an empty
  // text.
  return FormatDurationMs(now - kProgramStartTimeMs);
}

std::string GetMicroTimeStr() {
  const int64_t now = GetMicroTime();
  if (kProgramStartTimeUs <= 0) return std::to_string(now);
  return FormatDurationMs((now - kProgramStartTimeUs) / 1000);
}

bool InitMain(int& argc, char* argv[]) {
  kProgramStartTimeUs = GetMicroTime();
  kProgramStartTimeMs = GetMsTime();
  int i = 1;
  while (i < argc) {
    const std::string arg = argv[i];
    if (arg == "--v") {
      // This return comes before the core count and the terminate handler are set.
      if (i == argc - 1) return false;
      const std::string level_text = argv[i + 1];
      int32_t level = 0;
      if (ReadVerbosityLevel(level_text, &level)) {
        kVerbosityLevel = level;
      } else {
        std::cout << "ERROR: Unsupported verbosity (--v) level: '" << level_text << "'"
                  << std::endl;
      }
      // The value goes too, even when refused: in "--v --nlog_color" the second word is used up as
      // a level and colours stay on. The index stays put because the next argument has moved into
      // its slot.
      RemoveArguments(i, 2, argc, argv);
    } else if (arg == "--nlog_color") {
      kUseLogColors = false;
      RemoveArguments(i, 1, argc, argv);
    } else {
      ++i;
    }
  }
  SetNumCores();
  std::set_terminate(global_terminate_fn);
  return true;
}

bool InitTestMain(int& argc, char* argv[]) {
  // Set before InitMain parses, so that a "--v" on the command line still wins.
  SetVerbosity(2);
  return InitMain(argc, argv);
}

void global_terminate_fn() { std::abort(); }
