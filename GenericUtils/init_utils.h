#pragma once

#include <cstdint>
#include <string>

// Process-wide run settings (plain globals, one thread) with their defaults at load.
extern bool kUseLogColors;           // true
extern int32_t kNumCores;            // 1
extern int32_t kVerbosityLevel;      // 1
extern int64_t kProgramStartTimeUs;  // 0: InitMain has not run
extern int64_t kProgramStartTimeMs;  // 0: InitMain has not run
extern int32_t endianness;           // 0 until GetEndianness; then 1 big, 2 little endian

// Number of logical processors the operating system reports.
void SetNumCores();
int GetNumCores();
// 1 big-endian, 2 little-endian; determined once and memoised.
int GetEndianness();
int GetVerbosity();
void SetVerbosity(const int32_t level);
// Only effective before the first log line settles the colours.
void SetUseLogColors(const bool on);
bool GetUseLogColors();

// Local time in the asctime layout, "Www Mmm dd hh:mm:ss yyyy\n" (day blank-padded).
std::string GetDateAndTime();
// Local time of day as "hh:mm:ss".
std::string GetTime();
// Wall-clock milliseconds / microseconds since the Unix epoch.
int64_t GetMsTime();
int64_t GetMicroTime();
// Epoch milliseconds in decimal before InitMain; afterwards the elapsed time since start-up as a
// clock text ("12:34.567").
std::string GetMsTimeStr();
std::string GetMicroTimeStr();
// Clock text of a duration in milliseconds: "0.0 seconds" for 0, else [h:][mm:]ss.mmm with whole
// days dropped; empty for a negative duration.
std::string FormatDurationMs(const int64_t& ms);

// Records the start time and takes out its own options: "--v" followed by a level "0".."5", and
// "--nlog_color"; both are removed from argv (argc lowered). An unsupported level is reported on
// standard output and ignored. Returns false only for a "--v" without a value, changing nothing.
// On success also sets the core count and installs global_terminate_fn.
bool InitMain(int& argc, char* argv[]);
// InitMain with a default verbosity of 2.
bool InitTestMain(int& argc, char* argv[]);
// Terminate handler: aborts at once without output.
[[noreturn]] void global_terminate_fn();
