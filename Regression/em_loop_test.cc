#include "Regression/em_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace regression {
namespace {

// A scripted run: which iteration each step fails at (0: never), when the convergence test first
// holds, and what the final steps return.
struct Script {
  int fail_exp_beta_x_at = 0;
  int fail_e_step_at = 0;
  int fail_m_step_at = 0;
  int converges_at = 0;
  // -1: no log-likelihood asked for; else whether it succeeds.
  int log_likelihood_ok = 1;
  // -1: no covariance asked for; else its status.
  int variance_status = 0;
  // -1: no run-off test; else the iteration from which the coefficients have run off (0: never).
  int runs_off_from = -1;
};

// What the loop did: its status, the iteration it reported, the steps it called in order (one
// letter each: x exp(beta . X), e, m, c converged, a advance, r run-off test, l log-likelihood,
// v covariance) and
// what it printed.
struct LoopRun {
  int status = -1;
  int itr = -1;
  std::string calls;
  std::string out;
};

// The steps both loops take after their iterations, as script s asks, recorded in run->calls.
template <typename Scripted, typename Steps>
void SetFinalSteps(const Scripted& s, LoopRun* run, Steps* steps) {
  if (s.log_likelihood_ok >= 0) {
    steps->log_likelihood = [&s, run]() {
      run->calls += 'l';
      return s.log_likelihood_ok == 1;
    };
  }
  if (s.runs_off_from >= 0) {
    steps->run_off = [&s, run](const int itr) {
      run->calls += 'r';
      return s.runs_off_from > 0 && itr >= s.runs_off_from;
    };
  }
  if (s.variance_status >= 0) {
    steps->variance = [&s, run]() {
      run->calls += 'v';
      return s.variance_status;
    };
  }
}

LoopRun RunScript(const Script& s, const EmLoopSettings& settings) {
  LoopRun run;
  int iteration = 0;
  EmLoopSteps steps;
  steps.exp_beta_x = [&](const int itr) {
    run.calls += 'x';
    iteration = itr;
    return itr != s.fail_exp_beta_x_at;
  };
  steps.e_step = [&]() {
    run.calls += 'e';
    return iteration != s.fail_e_step_at;
  };
  steps.m_step = [&](const int itr) {
    run.calls += 'm';
    return itr != s.fail_m_step_at;
  };
  steps.converged = [&](double* difference) {
    run.calls += 'c';
    *difference = 1.0 / iteration;
    return iteration == s.converges_at;
  };
  steps.advance = [&]() { run.calls += 'a'; };
  SetFinalSteps(s, &run, &steps);
  testing::internal::CaptureStdout();
  run.status = RunEmLoop(steps, settings, &run.itr);
  run.out = testing::internal::GetCapturedStdout();
  return run;
}

EmLoopSettings Settings(const int max_itr) {
  EmLoopSettings settings;
  settings.convergence_threshold_ = 1e-6;
  settings.max_itr_ = max_itr;
  settings.problem_size_ = 100;
  return settings;
}

TEST(EmLoopTest, StatusesAndTheStepsCalled) {
  struct Case {
    const char* name;
    Script script;
    int max_itr;
    int status;
    // The reported iteration (-1: left alone).
    int itr;
    const char* calls;
    // A line the run prints ("" for none).
    const char* message;
  };
  const Case cases[] = {
      {"converges at 3", {0, 0, 0, 3, 1, 0}, 10, 0, 3, "xemcaxemcaxemclv", ""},
      {"converges at once", {0, 0, 0, 1, 1, 0}, 10, 0, 1, "xemclv", ""},
      {"no log-likelihood nor covariance", {0, 0, 0, 2, -1, -1}, 10, 0, 2, "xemcaxemc", ""},
      {"exp(beta . X) fails", {2, 0, 0, 3, 1, 0}, 10, 2, -1, "xemcax", ""},
      {"E-step fails",
       {0, 2, 0, 3, 1, 0},
       10,
       3,
       -1,
       "xemcaxe",
       "ERROR: Failed in EStep of iteration 2\n"},
      {"M-step fails",
       {0, 0, 1, 3, 1, 0},
       10,
       4,
       -1,
       "xem",
       "ERROR: Failed in MStep of iteration 1\n"},
      // max_itr - 1 iterations at most: the limit, without a message unless asked for.
      {"limit", {0, 0, 0, 0, 1, 0}, 3, 5, -1, "xemcaxemca", ""},
      {"converges at the last iteration allowed", {0, 0, 0, 2, 1, 0}, 3, 0, 2, "xemcaxemclv", ""},
      {"converges one beyond the limit", {0, 0, 0, 3, 1, 0}, 3, 5, -1, "xemcaxemca", ""},
      {"no iteration allowed", {0, 0, 0, 1, 1, 0}, 1, 5, -1, "", ""},
      {"log-likelihood fails", {0, 0, 0, 1, 0, 0}, 10, 6, 1, "xemcl", ""},
      {"covariance status", {0, 0, 0, 1, 1, 7}, 10, 7, 1, "xemclv", ""},
      // The run-off test after a failed step and after convergence, before the log-likelihood.
      // The driver says what happened: the failed step's lines are dropped.
      {"M-step fails after the coefficients ran off",
       {0, 0, 2, 3, 1, 0, 1},
       10,
       kEmCoefficientsRunOff,
       -1,
       "xemcaxemr",
       ""},
      {"exp(beta . X) fails, coefficients sound", {2, 0, 0, 3, 1, 0, 5}, 10, 2, -1, "xemcaxr", ""},
      {"converges with the coefficients run off",
       {0, 0, 0, 2, 1, 0, 2},
       10,
       kEmCoefficientsRunOff,
       2,
       "xemcaxemcr",
       ""},
      {"converges, coefficients sound", {0, 0, 0, 1, 1, 0, 5}, 10, 0, 1, "xemcrlv", ""},
      // At the limit the run-off test comes first: rises that stay above the threshold can be a
      // likelihood rising to its bound.
      {"limit with the coefficients run off",
       {0, 0, 0, 0, 1, 0, 1},
       3,
       kEmCoefficientsRunOff,
       -1,
       "xemcaxemcar",
       ""},
      {"limit, coefficients sound", {0, 0, 0, 0, 1, 0, 9}, 3, 5, -1, "xemcaxemcar", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoopRun run = RunScript(c.script, Settings(c.max_itr));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.itr, c.itr);
    EXPECT_EQ(run.calls, c.calls);
    EXPECT_EQ(run.out, c.message);
  }
}

// What a failed step prints comes out before the loop's line, unless the coefficients ran off:
// then the driver's words say what happened, and the step's lines are dropped.
TEST(EmLoopTest, FailedStepsLinesAreDroppedOnlyWhenCoefficientsRanOff) {
  for (const bool ran_off : {false, true}) {
    SCOPED_TRACE(ran_off);
    EmLoopSteps steps;
    steps.exp_beta_x = [](const int) { return true; };
    steps.e_step = []() {
      std::cout << "step line\n";
      return true;
    };
    steps.m_step = [](const int) {
      std::cout << "sums lost their digits\n";
      return false;
    };
    steps.converged = [](double*) { return false; };
    steps.advance = []() {};
    steps.run_off = [ran_off](const int) { return ran_off; };
    testing::internal::CaptureStdout();
    const int status = RunEmLoop(steps, Settings(10), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, ran_off ? kEmCoefficientsRunOff : 4);
    EXPECT_EQ(out, ran_off ? "step line\n"
                           : "step line\nsums lost their digits\nERROR: Failed in MStep of "
                             "iteration 1\n");
  }
}

// Memory that runs out inside a step leaves standard output where it was, so that the message the
// program then prints reaches it, not a buffer of the loop that is gone.
TEST(EmLoopTest, OutputIsRestoredWhenAStepThrows) {
  EmLoopSteps steps;
  steps.exp_beta_x = [](const int) { return true; };
  steps.e_step = []() { return true; };
  steps.m_step = [](const int) -> bool { throw std::bad_alloc(); };
  steps.converged = [](double*) { return false; };
  steps.advance = []() {};
  std::streambuf* const before = std::cout.rdbuf();
  EXPECT_THROW(RunEmLoop(steps, Settings(10), nullptr), std::bad_alloc);
  EXPECT_EQ(std::cout.rdbuf(), before);
}

TEST(EmLoopTest, LimitMessageWithLoggingOrWhenAlwaysReported) {
  const std::string limit =
      "ERROR in Performing EM Algorithm: E-M algorithm exceeded maximum number of allowed "
      "iterations: 4\n";
  for (const bool logging : {false, true}) {
    for (const bool always : {false, true}) {
      SCOPED_TRACE(testing::Message() << "logging " << logging << ", always " << always);
      EmLoopSettings settings = Settings(4);
      settings.logging_on_ = logging;
      settings.always_report_limit_ = always;
      const LoopRun run = RunScript(Script(), settings);
      EXPECT_EQ(run.status, 5);
      EXPECT_EQ(run.out.find(limit) != std::string::npos, logging || always) << run.out;
    }
  }
}

// Whether every one of `lines` is in `out`, each after the one before; else the first missing.
testing::AssertionResult LinesInOrder(const std::string& out,
                                      const std::vector<std::string>& lines) {
  size_t position = 0;
  for (const std::string& line : lines) {
    const size_t found = out.find(line, position);
    if (found == std::string::npos) return testing::AssertionFailure() << line << "\n" << out;
    position = found + line.size();
  }
  return testing::AssertionSuccess();
}

// Runs run(settings) without and with logging, on a clock that gives `readings` in turn: without,
// the clock is never read; with, every reading is taken and `lines` come in order. Returns the
// logged run's output.
template <typename Run>
std::string ExpectTimedLines(const std::vector<double>& readings, EmLoopSettings settings,
                             const Run& run, const std::vector<std::string>& lines) {
  std::string logged;
  for (const bool logging : {false, true}) {
    SCOPED_TRACE(testing::Message() << "logging " << logging);
    size_t reads = 0;
    settings.logging_on_ = logging;
    settings.clock_ = [&]() { return readings[std::min(reads++, readings.size() - 1)]; };
    const LoopRun result = run(settings);
    EXPECT_EQ(result.status, 0);
    if (!logging) {
      EXPECT_EQ(reads, 0u);
      continue;
    }
    EXPECT_EQ(reads, readings.size());
    EXPECT_TRUE(LinesInOrder(result.out, lines));
    logged = result.out;
  }
  return logged;
}

// The iterations that a logged run of `iterations` names in its progress lines.
std::vector<int> ProgressIterations(const int64_t problem_size, const int iterations) {
  Script script;
  script.converges_at = iterations;
  EmLoopSettings settings = Settings(10000);
  settings.problem_size_ = problem_size;
  settings.logging_on_ = true;
  const LoopRun run = RunScript(script, settings);
  EXPECT_EQ(run.status, 0);
  std::vector<int> named;
  const std::string key = "On iteration: ";
  for (size_t at = run.out.find(key); at != std::string::npos; at = run.out.find(key, at + 1)) {
    named.push_back(std::stoi(run.out.substr(at + key.size())));
  }
  return named;
}

TEST(EmLoopTest, ProgressLinesEveryPeriodOfTheProblemSize) {
  struct Case {
    int64_t problem_size;
    int iterations;
    std::vector<int> named;
  };
  const Case cases[] = {
      {100, 1500, {1, 1001}},       {9999, 1001, {1, 1001}},     {10000, 250, {1, 101, 201}},
      {5000000, 120, {1, 51, 101}}, {50000000, 60, {1, 26, 51}}, {500000000, 25, {1, 11, 21}},
      {5000000000, 12, {1, 6, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.problem_size);
    EXPECT_EQ(ProgressIterations(c.problem_size, c.iterations), c.named);
  }
}

// With a scripted clock: from the second progress line on, each gives the time since the loop
// began and the time per iteration since the line before, and the line that ends the loop gives
// its time. The clock is read only for those lines, and never without logging.
TEST(EmLoopTest, ProgressLinesGiveTheirTimes) {
  // Read at the start, at the lines of iterations 6 and 11, and at the end of iteration 12.
  const std::vector<double> readings = {100.0, 101.0, 103.5, 104.1};
  EmLoopSettings settings = Settings(100);
  settings.problem_size_ = 5000000000;  // a line every 5 iterations
  Script script;
  script.converges_at = 12;
  const std::vector<std::string> lines = {
      "On iteration: 1\n",
      "On iteration: 6. Current iteration difference: 0.2 (will terminate when < 1e-06). "
      "Elapsed: 1.00 s (200.0 ms per iteration over the last 5 iterations).\n",
      "On iteration: 11. Current iteration difference: 0.1 (will terminate when < 1e-06). "
      "Elapsed: 3.50 s (500.0 ms per iteration over the last 5 iterations).\n",
      "Finished E-M algorithm to compute beta and lambda in 12 iterations. Time: 4.10 s "
      "(341.7 ms per iteration).\nComputing Covariance Matrix...\n"};
  ExpectTimedLines(
      readings, settings, [&](const EmLoopSettings& s) { return RunScript(script, s); }, lines);
}

// A scripted Newton fit: the iteration that fails (0: never; its own line printed first), the one
// whose rise falls below the threshold (rises 1 / itr before it), the final steps as in Script.
struct NewtonScript {
  int fail_at = 0;
  int converges_at = 0;
  int log_likelihood_ok = 1;
  int variance_status = 0;
  int runs_off_from = -1;
  // The first iteration after which the early run-off test says the coefficients run off (0: no
  // such test).
  int early_from = 0;
  // How many stops the check at the stop moves on from (-1: no such check); from converges_at on
  // every iteration's rise is 0.
  int stop_moves = -1;
};

// As RunScript, the letters: i iteration, a advance, e early run-off test, s check at the stop, r
// run-off test, l log-likelihood, v covariance.
LoopRun RunNewtonScript(const NewtonScript& s, const EmLoopSettings& settings) {
  LoopRun run;
  NewtonLoopSteps steps;
  steps.iterate = [&](const int itr, double* rise) {
    run.calls += 'i';
    if (itr == s.fail_at) {
      std::cout << "ERROR: the log-likelihood is not finite in iteration " << itr << ".\n";
      return false;
    }
    *rise = s.converges_at > 0 && itr >= s.converges_at ? 0.0 : 1.0 / itr;
    return true;
  };
  steps.advance = [&]() { run.calls += 'a'; };
  int moves = 0;
  if (s.stop_moves >= 0) {
    steps.at_stop = [&](const int, double* rise) {
      run.calls += 's';
      if (moves == s.stop_moves) return false;
      ++moves;
      *rise = 0.5;
      return true;
    };
  }
  if (s.early_from > 0) {
    steps.early_run_off = [&](const int itr) {
      run.calls += 'e';
      return itr >= s.early_from;
    };
  }
  SetFinalSteps(s, &run, &steps);
  testing::internal::CaptureStdout();
  run.status = RunNewtonLoop(steps, settings, &run.itr);
  run.out = testing::internal::GetCapturedStdout();
  return run;
}

// The Newton loop ends as the E-M's does, but a failed iteration prints its own line alone.
TEST(NewtonLoopTest, StatusesStepsAndTheFailedIterationsOwnLine) {
  const char kOwnLine[] = "ERROR: the log-likelihood is not finite in iteration 2.\n";
  struct Case {
    const char* name;
    NewtonScript script;
    int max_itr;
    int status;
    int itr;
    const char* calls;
    const char* message;
  };
  const Case cases[] = {
      {"converges at 3", {0, 3, 1, 0, -1}, 10, 0, 3, "iaiailv", ""},
      {"converges at once, nothing more asked", {0, 1, -1, -1, -1}, 10, 0, 1, "i", ""},
      {"fails at 2", {2, 3, 1, 0, -1}, 10, 4, -1, "iai", kOwnLine},
      {"fails at 2, coefficients sound", {2, 3, 1, 0, 9}, 10, 4, -1, "iair", kOwnLine},
      {"fails at 2 after the coefficients ran off",
       {2, 3, 1, 0, 1},
       10,
       kEmCoefficientsRunOff,
       -1,
       "iair",
       ""},
      {"limit", {0, 0, 1, 0, -1}, 3, 5, -1, "iaia", ""},
      {"limit with the coefficients run off",
       {0, 0, 1, 0, 1},
       3,
       kEmCoefficientsRunOff,
       -1,
       "iaiar",
       ""},
      {"converges with the coefficients run off",
       {0, 2, 1, 0, 2},
       10,
       kEmCoefficientsRunOff,
       2,
       "iair",
       ""},
      {"log-likelihood fails", {0, 1, 0, 0, -1}, 10, 6, 1, "il", ""},
      {"covariance status", {0, 1, 1, 7, -1}, 10, 7, 1, "ilv", ""},
      {"run off early, after the iteration that moved on",
       {0, 0, 1, 0, -1, 2},
       10,
       kEmCoefficientsRunOff,
       -1,
       "iaeiae",
       ""},
      {"asked early after each iteration that goes on, not where it converged",
       {0, 3, 1, 0, -1, 9},
       10,
       0,
       3,
       "iaeiaeilv",
       ""},
      {"a move at the stop goes on; the next stop stands",
       {0, 3, 1, 0, -1, 0, 1},
       10,
       0,
       4,
       "iaiaisaislv",
       ""},
      {"moves at the stops count against the limit",
       {0, 2, 1, 0, -1, 0, 9},
       4,
       5,
       -1,
       "iaisaisa",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoopRun run = RunNewtonScript(c.script, Settings(c.max_itr));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.itr, c.itr);
    EXPECT_EQ(run.calls, c.calls);
    EXPECT_EQ(run.out, c.message);
  }
}

// Logged, the Newton loop prints the E-M loop's lines, the rise as the iteration difference.
TEST(NewtonLoopTest, ProgressLinesGiveTheRise) {
  const std::vector<double> readings = {100.0, 101.0, 102.2};
  size_t reads = 0;
  EmLoopSettings settings = Settings(100);
  settings.problem_size_ = 5000000000;  // a line every 5 iterations
  settings.logging_on_ = true;
  settings.clock_ = [&]() { return readings[std::min(reads++, readings.size() - 1)]; };
  NewtonScript script;
  script.converges_at = 7;
  const LoopRun run = RunNewtonScript(script, settings);
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = {
      "Beginning E-M algorithm...\n\n", "On iteration: 1\n",
      "On iteration: 6. Current iteration difference: 0.2 (will terminate when < 1e-06). "
      "Elapsed: 1.00 s (200.0 ms per iteration over the last 5 iterations).\n",
      "Finished E-M algorithm to compute beta and lambda in 7 iterations. Time: 2.20 s "
      "(314.3 ms per iteration).\nComputing Covariance Matrix...\n",
      "Done computing Covariance Matrix.\n"};
  EXPECT_TRUE(LinesInOrder(run.out, lines));
}

// Where iterations take seconds, a line comes before any iteration that starts line_seconds_ or
// more after the line before, whatever the period; the clock is then read before every iteration
// after the first, and still never without logging.
TEST(NewtonLoopTest, ProgressLinesComeBySecondsWhereIterationsAreSlow) {
  // Read at the start, before iterations 2 to 5, and at the end of iteration 5.
  const std::vector<double> readings = {100.0, 104.0, 111.0, 115.0, 122.0, 125.0};
  EmLoopSettings settings = Settings(100);
  settings.problem_size_ = 100;  // a line every 1000 iterations
  settings.line_seconds_ = 10.0;
  NewtonScript script;
  script.converges_at = 5;
  const std::vector<std::string> lines = {
      "On iteration: 1\n",
      "On iteration: 3. Current iteration difference: 0.5 (will terminate when < 1e-06). "
      "Elapsed: 11.00 s (5.50 s per iteration over the last 2 iterations).\n",
      "On iteration: 5. Current iteration difference: 0.25 (will terminate when < 1e-06). "
      "Elapsed: 22.00 s (5.50 s per iteration over the last 2 iterations).\n",
      "Finished E-M algorithm to compute beta and lambda in 5 iterations. Time: 25.00 s "
      "(5.00 s per iteration).\n"};
  const std::string out = ExpectTimedLines(
      readings, settings, [&](const EmLoopSettings& s) { return RunNewtonScript(script, s); },
      lines);
  // Iterations 2 and 4 start within 10 s of the line before: no line.
  EXPECT_EQ(out.find("On iteration: 2"), std::string::npos) << out;
  EXPECT_EQ(out.find("On iteration: 4"), std::string::npos) << out;
}

}  // namespace
}  // namespace regression
