/*
 * Runs boolean test functions, times them, and prints a coloured result line for each, followed by
 * a summary on request. The TestFunction overloads wrap the different test signatures in a lambda
 * and hand it to one shared runner, which updates the file-level counters and total time.
 * PrintTestStats later reads those same totals, so it belongs after the last test.
 */
#include "TestUtils/test_utils.h"

#include <iostream>
#include <set>
#include <string>

#include "GenericUtils/init_utils.h"
#include "StringUtils/string_utils.h"
#include "TestUtils/timer_utils.h"

namespace test_utils {

// These escape strings are writable arrays rather than const pointers because SetColors blanks
// them in place.
char kTerminalPromptHome[] = "\033[K";
char kTerminalPromptUp[] = "\033[1A";
char kColorGreen[] = "\033[0;32m";
char kColorRed[] = "\033[0;31m";
char kColorBlack[] = "\033[0m";
bool kIsColorToggleSet = false;
Timer kTotalTime = {TIMER_RESET, 0, 0, 0};
uint32_t kNumSuccessfulTests = 0;
uint32_t kNumFailedTests = 0;

namespace {

// Times one call of `run`, adds it to the total, and writes the result line.
template <typename Run>
void RunAndReport(const bool overwrite, const std::string &name, const Run &run,
                  std::set<std::string> *failed) {
  std::cout << "[Testing " << name << "...]" << std::endl;
  Timer timer = {TIMER_RESET, 0, 0, 0};
  StartTimer(&timer);
  const bool passed = run();
  StopTimer(false, &timer);
  // Only time spent inside the tests is summed, so the total excludes printing and any work
  // between tests.
  kTotalTime.elapsed_time_ += timer.elapsed_time_;

  if (passed) {
    // The cursor sits at the start of the line below "[Testing ...]", so moving up one line lets
    // the result replace it. If the test printed something itself, its last line is overwritten
    // instead. Failures skip this step, which keeps their output intact.
    if (overwrite) std::cout << kTerminalPromptUp;
    ++kNumSuccessfulTests;
    std::cout << kColorGreen << "[PASSED: " << name;
  } else {
    ++kNumFailedTests;
    std::cout << kColorRed << "[FAILED: " << name;
    // The set keeps one entry per name, so two failures under the same name raise the counter by 2
    // but list the name once.
    if (failed != nullptr) failed->insert(name);
  }
  // The erase code follows the text to clear whatever remains of a longer overwritten line.
  std::cout << " (" << FormatTime(timer.elapsed_time_ / 1000) << ")]" << kTerminalPromptHome
            << kColorBlack << std::endl;
}

}  // namespace

void SetColors() {
  // The first call decides for the whole run, since blanked strings are never restored.
  if (kIsColorToggleSet) return;
  kIsColorToggleSet = true;
  if (!GetUseLogColors()) {
    // A terminator in the first position makes the array print as an empty string.
    kTerminalPromptHome[0] = '\0';
    kTerminalPromptUp[0] = '\0';
    kColorGreen[0] = '\0';
    kColorRed[0] = '\0';
    kColorBlack[0] = '\0';
  }
}

void TestFunction(const bool overwrite, const std::string &name, bool (*test)(const void *),
                  const void *arg, std::set<std::string> *failed) {
  SetColors();
  RunAndReport(
      overwrite, name, [test, arg] { return test(arg); }, failed);
}
void TestFunction(const std::string &name, bool (*test)(const void *), const void *arg,
                  std::set<std::string> *failed) {
  TestFunction(true, name, test, arg, failed);
}
void TestFunction(const std::string &name, bool (*test)(const void *), const void *arg) {
  TestFunction(true, name, test, arg, nullptr);
}

void TestFunction(const bool overwrite, const std::string &name, bool (*test)(void *), void *arg,
                  std::set<std::string> *failed) {
  SetColors();
  RunAndReport(
      overwrite, name, [test, arg] { return test(arg); }, failed);
}
void TestFunction(const std::string &name, bool (*test)(void *), void *arg,
                  std::set<std::string> *failed) {
  TestFunction(true, name, test, arg, failed);
}
void TestFunction(const std::string &name, bool (*test)(void *), void *arg) {
  TestFunction(true, name, test, arg, nullptr);
}

void TestFunction(const bool overwrite, const std::string &name, bool (*test)(),
                  std::set<std::string> *failed) {
  RunAndReport(
      overwrite, name, [test] { return test(); }, failed);
}
void TestFunction(const std::string &name, bool (*test)(), std::set<std::string> *failed) {
  TestFunction(true, name, test, failed);
}
void TestFunction(const std::string &name, bool (*test)()) {
  TestFunction(true, name, test, nullptr);
}

void PrintTestStats(const std::set<std::string> &failed) {
  SetColors();
  const std::string total = GetElapsedTimeString(kTotalTime);
  // The counter decides the outcome, not the set, because failures may have been run with a null
  // set.
  if (kNumFailedTests == 0) {
    std::cout << std::endl;
    std::cout << kColorGreen << "All Tests (" << kNumSuccessfulTests << ") Passed (" << total
              << ")!" << kColorBlack << std::endl
              << std::endl;
    return;
  }
  std::cout << std::endl;
  std::cout << kColorGreen << kNumSuccessfulTests << " Tests Passed" << kColorBlack << std::endl;
  std::cout << kColorRed << kNumFailedTests << " Tests Failed";
  if (!failed.empty()) std::cout << ": " << string_utils::Join(failed, ", ");
  std::cout << kColorBlack << std::endl;
  std::cout << "Total Test Time: " << total << std::endl << std::endl;
}

// Failures are still counted here, but without their names.
void PrintTestStats() { PrintTestStats(std::set<std::string>()); }

}  // namespace test_utils
