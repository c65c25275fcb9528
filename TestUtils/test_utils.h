#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "TestUtils/timer_utils.h"

// A small console harness: each test function is announced, timed, reported as
// passed or failed in colour and counted; PrintTestStats closes with the
// totals. Everything goes to standard output, and the counters and total time
// live as long as the process.
namespace test_utils {

// Terminal controls and colours of the harness (separate from the logging
// colours). Writable so that SetColors can empty them in place.
extern char kTerminalPromptHome[];  // erase the rest of the line
extern char kTerminalPromptUp[];    // cursor up one line
extern char kColorGreen[];
extern char kColorRed[];
extern char kColorBlack[];
extern bool kIsColorToggleSet;
// Running time of all tests so far; only its elapsed time is ever touched.
extern Timer kTotalTime;
extern uint32_t kNumSuccessfulTests;
extern uint32_t kNumFailedTests;

// Settles the five texts once per process: with log colours off at that moment
// they all become empty. Later changes of the colour setting have no effect.
void SetColors();

// Runs `test` on `arg`, announcing it with "[Testing <name>...]" and then
// writing a green PASSED or red FAILED line with the run time. On a pass with
// `overwrite`, the result line moves up over the announcement. A failed test's
// name goes into `failed` when that is not null. Overloads without `overwrite`
// pass true; those without `failed` pass null.
void TestFunction(const bool overwrite, const std::string &name, bool (*test)(const void *),
                  const void *arg, std::set<std::string> *failed);
void TestFunction(const std::string &name, bool (*test)(const void *), const void *arg,
                  std::set<std::string> *failed);
void TestFunction(const std::string &name, bool (*test)(const void *), const void *arg);
void TestFunction(const bool overwrite, const std::string &name, bool (*test)(void *), void *arg,
                  std::set<std::string> *failed);
void TestFunction(const std::string &name, bool (*test)(void *), void *arg,
                  std::set<std::string> *failed);
void TestFunction(const std::string &name, bool (*test)(void *), void *arg);
// The forms for a test without an argument write the texts as they stand: they
// do not settle them first.
void TestFunction(const bool overwrite, const std::string &name, bool (*test)(),
                  std::set<std::string> *failed);
void TestFunction(const std::string &name, bool (*test)(), std::set<std::string> *failed);
void TestFunction(const std::string &name, bool (*test)());

// Closing summary of the counts so far and the total test time; the names in
// `failed` are listed after the failure count.
void PrintTestStats(const std::set<std::string> &failed);
void PrintTestStats();

}  // namespace test_utils
