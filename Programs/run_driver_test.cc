/*
 * Drives whole runs of the program with a scripted engine and checks exit status, printed lines
 * and the results file, after testing two parts by themselves: the joining of the standardization
 * figures and the retry decisions. ScriptedCalls turns a Script of statuses and clock readings
 * into engine calls and notes in a Trace what the run asked of them. The fixture writes a small
 * data file to its own directory, and its RunWith builds the command line, captures standard
 * output and calls RunOstrelund. A test then compares the Trace, the captured text and the file
 * with its expectations. The replaced allocation operators serve the runs that must meet an
 * allocation limit while reading.
 */
#include "Programs/run_driver.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "Eigen/Dense"
#include "Regression/em_loop.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"
#include "gtest/gtest.h"

// Running out of memory cannot be provoked for real under the sanitizers, so this test program
// replaces the global operator new with one that refuses any single request above a limit while a
// test arms it.
namespace {

// 0: no limit.
size_t g_allocation_limit = 0;

// The limit is inclusive: with 1048576, a request of 1048576 bytes is served and one of 1048577
// throws. Zero bytes become one, because malloc(0) may return null, which the check below would
// take for exhausted memory.
void* Allocate(const size_t size) {
  if (g_allocation_limit != 0 && size > g_allocation_limit) throw std::bad_alloc();
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

// These operators replace the library's for the whole test program, the test framework included.
// The throwing, nothrow, array and sized forms are replaced as a set, so that a block taken from
// malloc here is also given back with free.
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
// The nothrow form promises null on failure. It is noexcept, so a bad_alloc that left it would
// terminate the program; hence the catch.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
// Going through the scalar nothrow form gives arrays the same limit and the same null on failure.
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// The deletes need no size or tag, since free finds the block by its address alone; a null pointer
// is ignored, as the language asks of delete.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

using file_reader_utils::DependentCovariateEstimates;
using file_reader_utils::TimeDepIntervalCensoredData;
using regression::DependentCovariateInfo;
// Whether the covariate was standardized, then its mean and its standard deviation. The triple
// (false, 0, 1) changes nothing: subtracting 0 and dividing by 1 give the same value back.
typedef std::tuple<bool, double, double> Figure;

// Shows how the lists join and that the first model's list alone decides whether there is a result
// at all.
TEST(ExtendFiguresTest, JoinsModelsAndAddsSigmaEntry) {
  const Figure a(true, 2.0, 0.5);
  const Figure b(false, 0.5, 0.5);
  const Figure c(true, -1.0, 3.0);
  struct Case {
    const char* label;
    std::vector<std::vector<Figure>> per_model;
    std::vector<Figure> expected;
  };
  // Two models with figures {a, b} and {c} give 3 entries plus the one for sigma^2, so 4; a single
  // model gets no such entry. With an empty first list the result is empty even though the second
  // model has a figure, while an empty second list adds nothing but keeps the entry for sigma^2.
  const Case cases[] = {
      {"one model", {{a, b}}, {a, b}},
      {"no standardization", {{}, {c}}, {}},
      {"two models", {{a, b}, {c}}, {a, b, c, Figure(false, 0.0, 1.0)}},
      {"second model empty", {{a}, {}}, {a, Figure(false, 0.0, 1.0)}},
  };
  for (const Case& c : cases) {
    // Starts with a leftover entry, so the comparison also fails if the function appends to the
    // output instead of replacing it.
    std::vector<Figure> figures = {Figure(true, 9.0, 9.0)};
    ASSERT_TRUE(ExtendLinearTermMeansAndStdDevToCovarianceMatrix(c.per_model, &figures)) << c.label;
    EXPECT_EQ(figures, c.expected) << c.label;
  }
  // On failure the caller's list must keep its old content, which a list that started empty could
  // not show.
  std::vector<Figure> untouched = {a};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ExtendLinearTermMeansAndStdDevToCovarianceMatrix({}, &untouched));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: no model.\n");
  EXPECT_EQ(untouched, std::vector<Figure>{a});
}

// Each case plays the covariance statuses of successive attempts, starting a new EM run wherever
// the policy asks for one; every decision is taken `elapsed` seconds after its EM run started.
TEST(CovarianceRetryPolicyTest, DecidesWhatFollowsEachAttempt) {
  // Short names that keep each case of the table below within a line or two.
  const CovarianceRetryAction kAccept = RETRY_ACCEPT;
  const CovarianceRetryAction kLooser = RETRY_LOOSER_SPACING;
  const CovarianceRetryAction kRerun = RETRY_RERUN_EM;
  const CovarianceRetryAction kEndNow = RETRY_END_NOW;
  const CovarianceRetryAction kGiveUp = RETRY_GIVE_UP;
  // The statuses are the input; actions and spacings run parallel to them, with one entry per
  // attempt, so the three lists of a case have equal lengths.
  struct Case {
    const char* label;
    int user_spacing;
    int max_itr;
    std::time_t elapsed;
    std::vector<int> statuses;
    std::vector<CovarianceRetryAction> actions;
    std::vector<int> spacings;  // of the attempts
    double last_threshold;      // after the last decision
    int last_max_itr;
    // How often the policy asked for the time. Accepting, loosening the spacing and status 6 must
    // not read the clock, while a decision about a new EM run reads it once, also when no run is
    // left.
    int clock_reads;
  };
  // One case a line: label, user spacing, iteration limit, elapsed seconds; statuses, actions,
  // spacings; last threshold, last iteration limit, clock reads.
  // clang-format off
  const Case cases[] = {
      {"accepted at once", 5, 1000, 0,
       {0}, {kAccept}, {5}, 0.005, 1000, 0},
      {"looser spacing helps", 5, 1000, 0,
       {7, 0}, {kLooser, kAccept}, {5, 10}, 0.005, 1000, 0},
      {"spacing 9 is loosened", 9, 1000, 0,
       {7, 0}, {kLooser, kAccept}, {9, 10}, 0.005, 1000, 0},
      {"negative at 10: EM again", 5, 1000, 0,
       {7, 7, 0}, {kLooser, kRerun, kAccept}, {5, 10, 5}, 0.0005, 2000, 1},
      {"two EM runs at most", 5, 1000, 0,
       {7, 7, 7, 7}, {kLooser, kRerun, kLooser, kGiveUp}, {5, 10, 5, 10}, 0.0005, 2000, 2},
      {"user spacing 10", 10, 1000, 0,
       {7, 7}, {kRerun, kGiveUp}, {10, 10}, 0.0005, 2000, 2},
      {"other status: EM again", 5, 1000, 0,
       {3, 0}, {kRerun, kAccept}, {5, 5}, 0.0005, 2000, 1},
      {"other status twice", 5, 1000, 0,
       {2, 4}, {kRerun, kGiveUp}, {5, 5}, 0.0005, 2000, 2},
      {"status 6 ends at once", 5, 1000, 0,
       {6}, {kEndNow}, {5}, 0.005, 1000, 0},
      {"status 6, second EM run", 5, 1000, 0,
       {7, 7, 6}, {kLooser, kRerun, kEndNow}, {5, 10, 5}, 0.0005, 2000, 1},
      {"over six hours: no re-run", 5, 1000, 21601,
       {7, 7}, {kLooser, kGiveUp}, {5, 10}, 0.005, 1000, 1},
      {"six hours exactly re-runs", 5, 1000, 21600,
       {3, 0}, {kRerun, kAccept}, {5, 5}, 0.0005, 2000, 1},
      {"doubling saturates", 5, 2000000000, 0,
       {3, 0}, {kRerun, kAccept}, {5, 5}, 0.0005, INT_MAX, 1},
  };
  // clang-format on
  // clang-format on
  for (const Case& c : cases) {
    // An arbitrary start that is not 0, so that a policy which compared the bare clock reading
    // with the limit, instead of the difference from the start, would fail at exactly 21600
    // seconds.
    const std::time_t kStart = 1000;
    int clock_reads = 0;
    // Counts its calls, so that the number of readings can be checked along with the decisions.
    const std::function<std::time_t()> now = [&]() {
      ++clock_reads;
      return kStart + c.elapsed;
    };
    CovarianceRetryPolicy policy(0.005, c.max_itr, c.user_spacing);
    policy.StartEmRun(kStart);
    std::vector<CovarianceRetryAction> actions;
    std::vector<int> spacings;
    for (const int status : c.statuses) {
      // The spacing is noted before the decision, because AfterCovariance already moves the policy
      // to the spacing of the next attempt.
      spacings.push_back(policy.spacing());
      actions.push_back(policy.AfterCovariance(status, now));
      // The policy does not start the new run by itself; its caller does. Without this call the
      // attempt after a re-run would still be at spacing 10. For the statuses 7, 7, 7, 7 from
      // spacing 5 the attempts are at 5 and 10, then again at 5 and 10, after which no run is
      // left.
      if (actions.back() == RETRY_RERUN_EM) policy.StartEmRun(kStart);
    }
    EXPECT_EQ(actions, c.actions) << c.label;
    EXPECT_EQ(spacings, c.spacings) << c.label;
    // Giving up leaves the settings of the last EM run in place: after one re-run the threshold
    // stays 0.005 / 10 = 0.0005 and the limit 2 * 1000 = 2000. Doubling 2000000000 would pass
    // INT_MAX, so there the limit stops at INT_MAX.
    EXPECT_DOUBLE_EQ(policy.threshold(), c.last_threshold) << c.label;
    EXPECT_EQ(policy.max_itr(), c.last_max_itr) << c.label;
    EXPECT_EQ(clock_reads, c.clock_reads) << c.label;
  }
}

// Six subjects; X_2 (1 or 3, mean 2, sample standard deviation sqrt(6/5)) is standardized by
// default, the binary X_1 is not.
const char kData[] =
    "L\tR\tX_1\tX_2\n"
    "0\t1\t0\t1\n"
    "1\t2\t1\t3\n"
    "2\tInf\t0\t1\n"
    "0.5\t2\t1\t3\n"
    "1\tInf\t1\t1\n"
    "0\t0.5\t0\t3\n";
// In the order of the model's terms: X_1, then X_2. X_1 is not standardized, so its 0.3 is also
// the value expected in the results file.
const double kBetaStar[] = {0.3, 0.6};  // scripted estimates on the standardized scale
const double kLambdaStar = 0.1;
// Gives a standard error of sqrt(0.04) = 0.2 on the standardized scale.
const double kVarianceStar = 0.04;  // scripted diagonal of the standardized covariance

// What the scripted engine saw.
struct Trace {
  // Together with em_max_itrs this holds one entry per EM run, in order, so its length is the
  // number of runs made.
  std::vector<double> em_thresholds;
  std::vector<int> em_max_itrs;
  // Per EM run, the covariance attempts made before it: its first attempt is the next.
  std::vector<size_t> em_first_variance;
  // One entry per single-event-type covariance attempt, counted through the whole run and not anew
  // for each EM run; the two lists after it run parallel.
  std::vector<int> variance_spacings;
  std::vector<double> variance_thresholds;
  std::vector<Eigen::VectorXd> variance_betas;
  // The estimates at which the run-off rule was asked after a failed covariance.
  std::vector<Eigen::VectorXd> run_off_betas;
};

// What the scripted engine answers. A default Script plays the plain success: status 0 from the EM
// and from the covariance, and a clock that stands still. The cases below fill it by position, so
// the order of the members matters.
struct Script {
  std::vector<int> em_statuses;        // one per EM run; missing entries are 0
  std::vector<int> variance_statuses;  // one per covariance attempt; missing entries are 0
  std::vector<std::time_t> clock;      // successive readings; the last one repeats
  bool em_writes_nothing = false;      // as an EM stopped by a limit of one iteration
  // Asked after a failed covariance, the rule finds that X_2's coefficient runs off.
  bool runs_off = false;
};

// Starts from the real calls and replaces the fit, the single-event-type covariance, the run-off
// rule and the calendar clock; the preparation of the input, the joint covariance and the steady
// clock stay real. The script is copied into the closures, but the trace is held by pointer and
// must outlive the returned calls.
RunEngineCalls ScriptedCalls(const Script& script, Trace* trace) {
  RunEngineCalls calls = DefaultRunEngineCalls();
  // The counters live on the heap because the closures may be copied, as some tests do when they
  // wrap a call: the copies then go on counting together. A counter captured by value would also
  // be const inside the lambda.
  auto em_calls = std::make_shared<size_t>(0);
  auto variance_calls = std::make_shared<size_t>(0);
  auto clock_calls = std::make_shared<size_t>(0);
  calls.fit_to_maximum = [=](const double threshold, const int max_itr,
                             const std::vector<DependentCovariateInfo>& input,
                             double* sigma_squared,
                             std::vector<DependentCovariateEstimates>* estimates) {
    trace->em_thresholds.push_back(threshold);
    // The number of attempts so far is the index that this run's first attempt will get. With two
    // attempts after the first run, the second run notes 2.
    trace->em_first_variance.push_back(trace->variance_spacings.size());
    trace->em_max_itrs.push_back(max_itr);
    const size_t call = (*em_calls)++;
    regression::MaximumFit found;
    // A script shorter than the run is completed with successes, so a case lists statuses just up
    // to its last failure.
    found.status = call < script.em_statuses.size() ? script.em_statuses[call] : 0;
    // Statuses 0 and 5 come with estimates, since a fit stopped at its iteration limit still has
    // those of its last iteration. With other statuses, or where the script says so, the outputs
    // are left as the run passed them in.
    if ((found.status != 0 && found.status != 5) || script.em_writes_nothing) return found;
    found.iterations = 3;
    found.log_likelihood = -4.5;
    *sigma_squared = 0.0;
    // Cleared first, so that the vector ends with one entry per event type whatever it held
    // before.
    estimates->clear();
    for (const DependentCovariateInfo& info : input) {
      DependentCovariateEstimates estimate;
      // Takes two coefficients for each event type, so the models that tests run through this fit
      // need exactly two covariates.
      estimate.beta_ = Eigen::Map<const Eigen::VectorXd>(kBetaStar, 2);
      // One jump per distinct time of this event type, so the length follows the data file that
      // the test wrote.
      estimate.lambda_ = Eigen::VectorXd::Constant(info.distinct_times_.size(), kLambdaStar);
      estimates->push_back(estimate);
    }
    return found;
  };
  calls.compute_univariate_variance =
      [=](const double threshold, const int spacing, const int, const DependentCovariateInfo&,
          const DependentCovariateEstimates& estimates, Eigen::MatrixXd* variance) {
        // Noted before the status is chosen, so failed attempts are in the trace as well.
        trace->variance_spacings.push_back(spacing);
        trace->variance_thresholds.push_back(threshold);
        trace->variance_betas.push_back(estimates.beta_);
        const size_t call = (*variance_calls)++;
        *variance = Eigen::MatrixXd::Identity(2, 2) * kVarianceStar;
        // The matrix above is filled whatever the status, so it is the status that must keep the
        // run from using it.
        return call < script.variance_statuses.size() ? script.variance_statuses[call] : 0;
      };
  // Looks at the first event type's estimates alone, which is enough for the runs with one event
  // type that use it.
  calls.run_off_at_estimates = [=](const std::vector<DependentCovariateInfo>&,
                                   const std::vector<DependentCovariateEstimates>& estimates,
                                   const double, const int) {
    trace->run_off_betas.push_back(estimates[0].beta_);
    regression::MaximumFit found;
    found.status = script.runs_off ? regression::kEmCoefficientsRunOff : 0;
    if (script.runs_off) {
      // The index counts from 0, so 1 is X_2, the covariate that the refusal line must name.
      found.run_off.terms = {{1}};
      // The terms' spans that the rule gives with them (here only their place matters).
      found.spans = {Eigen::Vector2d(0.0, 1.2)};
    }
    return found;
  };
  calls.now = [=]() -> std::time_t {
    const size_t call = (*clock_calls)++;
    // Without scripted readings no time passes, so the six-hour limit never stops a re-run. The
    // check must come before the next line, where size() - 1 would wrap around for an empty list.
    if (script.clock.empty()) return 1000;
    // The first reading is taken when an EM run starts and the next when a re-run is decided: {0,
    // 21601} refuses the re-run and {0, 21600} allows it.
    return script.clock[std::min(call, script.clock.size() - 1)];
  };
  return calls;
}

// What a case expects to find at the output path after the run: nothing, the final table, or one
// of three provisional forms that differ in the sentence explaining why there are no standard
// errors. The last value is for the run whose output path is its input, where the input file is
// checked instead.
enum FileForm {
  NO_FILE,
  FINAL,
  PROVISIONAL_VALID,
  PROVISIONAL_LAST_ITERATION,
  PROVISIONAL_NOT_REQUESTED,
  INPUT_UNCHANGED
};

// Gives each test a fresh directory with the six subjects as input and a path for the results.
// Tests that need other data write over the input file before they run. Cases looped over inside
// one test share the directory, so a results file stays for the next case unless the test removes
// it.
class RunDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp writes the name it chose
    // over the X's.
    char pattern[] = "/tmp/run_driver_test_XXXXXX";
    // A fatal failure here keeps the test body from running with empty paths.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    in_ = dir_ + "/data.txt";
    out_ = dir_ + "/results.txt";
    // The temporary stream is closed at the end of the statement, so the data is on disk before a
    // run opens the file.
    std::ofstream(in_) << kData;
  }
  // The files go first, since rmdir removes empty directories only. A run may have left no results
  // file; the failed remove is then ignored.
  void TearDown() override {
    std::remove(in_.c_str());
    std::remove(out_.c_str());
    rmdir(dir_.c_str());
  }
  // Runs with the scripted engine and without an allocation limit, and returns the exit status.
  int Run(const std::vector<std::string>& extra, const Script& script, Trace* trace,
          std::string* printed) {
    return RunWith(extra, ScriptedCalls(script, trace), printed);
  }
  // With the given engine calls, and no single allocation above allocation_limit (0: no limit).
  int RunWith(const std::vector<std::string>& extra, const RunEngineCalls& calls,
              std::string* printed, const size_t allocation_limit = 0) {
    // The positions matter to the erase below: --out and its value are words 3 and 4, counted from
    // 0.
    std::vector<std::string> words = {"ostrelund", "--in",           in_,          "--out", out_,
                                      "--model",   "(L, R)=X_1+X_2", "--inf_char", "Inf"};
    // An option may be given once: an --out among the extra words replaces the default one.
    if (std::find(extra.begin(), extra.end(), "--out") != extra.end()) {
      words.erase(words.begin() + 3, words.begin() + 5);
    }
    words.insert(words.end(), extra.begin(), extra.end());
    // The pointers refer to the characters inside words, so the list must be complete by now:
    // adding a word afterwards could move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    testing::internal::CaptureStdout();
    // The limit is armed around the run alone. Building the words and fetching the captured text
    // also allocate, and the test's own work must not fail in place of the run's.
    g_allocation_limit = allocation_limit;
    const int status = RunOstrelund(static_cast<int>(argv.size()), argv.data(), calls);
    g_allocation_limit = 0;
    *printed = testing::internal::GetCapturedStdout();
    return status;
  }
  // A file that cannot be opened reads as an empty string, which the tests use as the sign that no
  // results were written; an empty file would look the same.
  static std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) return "";
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string dir_;
  std::string in_;
  std::string out_;
};

// The run's last lines after a failed covariance or EM.
const char kNotPositiveDefiniteLine[] =
    "ERROR: Information Matrix is not positive definite. Try rerunning ostrelund with decreased "
    "convergence_threshold and increased max_itr.";
// Ends where the output path begins, so that tests can match the start alone or append the path of
// their run.
const char kVarianceFailedStart[] =
    "ERROR in Computing Variance. Even though Variance computation failed, estimates for beta and "
    "lambda in '";
const char kEmFailedLine[] = "ERROR in Performing E-M Algorithm for Parameter Estimation.\n";

// Plays the retry decisions through complete runs, together with the refusals that come before any
// estimation, and checks the settings of the engine calls, the messages and the form of the
// results file.
TEST_F(RunDriverTest, RetryPolicy) {
  const std::string kNotPositiveDefinite = std::string(kNotPositiveDefiniteLine) + "\n";
  const std::string kVarianceFailed = kVarianceFailedStart;
  const std::string kLooser =
      "\nNegative Variance encountered; re-running Covaraince computation with looser spacing "
      "(10)...\n\n";
  // The numbers are those of the first re-run from the default settings: 0.005 / 10 and 2 * 1000.
  // The same line is expected after status 3, so its wording does not tell a negative variance
  // from another failure.
  const std::string kRerun =
      "\nNegative Variance encountered; re-running entire E-M algorithm with stricter threshold "
      "(0.0005) and higher max_itr (2000)...\n\n";
  const std::string kEmFailed = kEmFailedLine;
  struct Case {
    const char* label;
    std::vector<std::string> extra;
    Script script;
    int exit_status;
    // Its length is also the number of EM runs expected, and that of the next list the number of
    // covariance attempts; empty lists mean that the run must end before these calls.
    std::vector<int> em_max_itrs;
    std::vector<int> variance_spacings;
    std::vector<std::string> printed;      // each must appear
    std::vector<std::string> not_printed;  // none may appear
    FileForm file;
  };
  // The inner lists of a script are the EM statuses, the covariance statuses and the clock. In
  // {{0, 5}, {7, 7}, {}} the first EM succeeds, its covariance is negative at spacings 5 and 10,
  // and the second EM stops at its limit of 2000, so no third attempt follows.
  const Case cases[] = {
      {"converges at once", {"--r", "0"}, {{}, {0}, {}}, 0, {1000}, {5}, {}, {kLooser}, FINAL},
      {"looser spacing helps",
       {"--r", "0"},
       {{}, {7, 0}, {}},
       0,
       {1000},
       {5, 10},
       {kLooser},
       {kRerun},
       FINAL},
      {"second EM run helps",
       {"--r", "0"},
       {{}, {7, 7, 0}, {}},
       0,
       {1000, 2000},
       {5, 10, 5},
       {kLooser, kRerun},
       {},
       FINAL},
      {"negative variance to the end",
       {"--r", "0"},
       {{}, {7, 7, 7, 7}, {}},
       -1,
       {1000, 2000},
       {5, 10, 5, 10},
       {kRerun, kNotPositiveDefinite},
       {},
       PROVISIONAL_VALID},
      {"status 6 ends at once",
       {"--r", "0"},
       {{}, {6}, {}},
       -1,
       {1000},
       {5},
       {kVarianceFailed},
       {kLooser, kRerun},
       PROVISIONAL_VALID},
      {"status 6 after the re-run",
       {"--r", "0"},
       {{}, {7, 7, 6}, {}},
       -1,
       {1000, 2000},
       {5, 10, 5},
       {kVarianceFailed},
       {kNotPositiveDefinite},
       PROVISIONAL_VALID},
      {"other status re-runs without looser spacing",
       {"--r", "0"},
       {{}, {3, 0}, {}},
       0,
       {1000, 2000},
       {5, 5},
       {kRerun},
       {kLooser},
       FINAL},
      {"other status to the end",
       {"--r", "0"},
       {{}, {3, 3}, {}},
       -1,
       {1000, 2000},
       {5, 5},
       {kVarianceFailed},
       {kNotPositiveDefinite},
       PROVISIONAL_VALID},
      {"six hours passed",
       {"--r", "0"},
       {{}, {7, 7}, {0, 21601}},
       -1,
       {1000},
       {5, 10},
       {kNotPositiveDefinite},
       {kRerun},
       PROVISIONAL_VALID},
      {"exactly six hours still re-runs",
       {"--r", "0"},
       {{}, {7, 7, 0}, {0, 21600}},
       0,
       {1000, 2000},
       {5, 10, 5},
       {kRerun},
       {},
       FINAL},
      {"user spacing 10 skips the looser attempt",
       {"--r", "0", "--spacing", "10"},
       {{}, {7, 0}, {}},
       0,
       {1000, 2000},
       {10, 10},
       {kRerun},
       {kLooser},
       FINAL},
      {"iteration limit",
       {"--r", "0"},
       {{5}, {}, {}},
       -1,
       {1000},
       {},
       {"ERROR in Performing E-M Algorithm for Parameter Estimation. The fit reached its "
        "iteration limit of 1000 (--max_itr) before it converged: its estimates as of the last "
        "iteration, without standard errors, are in '" +
        out_ + "'. Run it again with a higher --max_itr for the maximum.\n"},
       {},
       PROVISIONAL_LAST_ITERATION},
      {"iteration limit before any estimate",
       {"--r", "0"},
       {{5}, {}, {}, true},
       -1,
       {1000},
       {},
       {"ERROR in Performing E-M Algorithm for Parameter Estimation. The fit reached its "
        "iteration limit of 1000 (--max_itr) before its first full iteration: there are no "
        "estimates. Run it again with a higher --max_itr.\n"},
       {"Unable to unstandardize"},
       NO_FILE},
      // The limit of the re-run after a failed covariance is twice --max_itr, and said to be.
      {"iteration limit of the re-run",
       {"--r", "0"},
       {{0, 5}, {7, 7}, {}},
       -1,
       {1000, 2000},
       {5, 10},
       {"The fit reached its iteration limit of 2000 (--max_itr 1000, doubled for the re-run after "
        "the covariance failed) before it converged"},
       {},
       PROVISIONAL_LAST_ITERATION},
      {"EM failure", {"--r", "0"}, {{3}, {}, {}}, -1, {1000}, {}, {kEmFailed}, {}, NO_FILE},
      {"no variance",
       {"--r", "0", "--no_variance"},
       {{}, {}, {}},
       0,
       {1000},
       {},
       {"Done running ostrelund. Check output in: " + out_ + "\n"},
       {"Now computing Covariance Matrix"},
       PROVISIONAL_NOT_REQUESTED},
      {"doubling saturates",
       {"--r", "0", "--max_itr", "2000000000"},
       {{}, {7, 7, 0}, {}},
       0,
       {2000000000, INT_MAX},
       {5, 10, 5},
       {},
       {},
       FINAL},
      {"negative iteration limit",
       {"--r", "0", "--max_itr", "-1"},
       {},
       -1,
       {},
       {},
       {"ERROR Reading Command: max_itr parameter must not be negative (found -1).\n"},
       {},
       NO_FILE},
      {"negative r",
       {"--r", "-0.5"},
       {},
       -1,
       {},
       {},
       {"ERROR: r values must be non-negative (found value -0.5).\n"},
       {"Proper Usage"},
       NO_FILE},
      {"bad spacing prints usage",
       {"--r", "0", "--spacing", "2.5"},
       {},
       -1,
       {},
       {},
       {"Unable to parse h_n parameter '2.5'", "Proper Usage:\nostrelund "},
       {},
       NO_FILE},
      {"r count does not match event types",
       {"--r", "0,1"},
       {},
       -1,
       {},
       {},
       {"ERROR Reading Command: 2 r-values were provided, but there is one event type (no "
        "--event_type column), so --r takes one value. '--r 0,1' gives the two r-values 0 and 1: "
        "a comma separates r-values, and the number 0,1 is written 0.1.\n"},
       {"Starting E-M"},
       NO_FILE},
      {"output is the input",
       {"--r", "0", "--out", "SAME"},
       {},
       -1,
       {},
       {},
       {"is the input file"},
       {"Reading in data"},
       INPUT_UNCHANGED},
  };
  for (const Case& c : cases) {
    // The cases share one output path; without this the file of an earlier case could pass for the
    // result of this one.
    std::remove(out_.c_str());
    std::vector<std::string> extra = c.extra;
    for (std::string& word : extra) {
      // SAME stands for the input path. As the extra words then hold an --out, RunWith drops its
      // own, and the run is asked to write over its input.
      if (word == "SAME") word = in_;
    }
    Trace trace;
    std::string printed;
    EXPECT_EQ(Run(extra, c.script, &trace, &printed), c.exit_status) << c.label << "\n" << printed;
    EXPECT_EQ(trace.em_max_itrs, c.em_max_itrs) << c.label;
    EXPECT_EQ(trace.variance_spacings, c.variance_spacings) << c.label;
    // Every EM run starts from the user's spacing; the threshold tightens tenfold per re-run.
    for (size_t run = 0; run < trace.em_thresholds.size(); ++run) {
      // An EM run that failed, or whose covariance was not requested, has no attempt after it, so
      // its noted index equals the number of attempts. With {{0, 5}, {7, 7}, {}} that is the
      // second run: index 2 of 2 attempts.
      if (trace.em_first_variance[run] >= trace.variance_spacings.size()) continue;
      // The expected first spacing is the default of 5, or 10 for the case that sets it; this
      // looks for --spacing as the third extra word, so a new case must keep that place.
      EXPECT_EQ(trace.variance_spacings[trace.em_first_variance[run]],
                c.extra.size() > 3 && c.extra[2] == "--spacing" ? 10 : 5)
          << c.label;
      // Run 0 has 0.005 and run 1 has 0.0005; the tolerance leaves room for rounding in the
      // division alone.
      EXPECT_NEAR(trace.em_thresholds[run], 0.005 / std::pow(10.0, run), 1e-15) << c.label;
    }
    // The covariance always starts from the standardized estimates.
    for (const Eigen::VectorXd& beta : trace.variance_betas) {
      // Compared exactly. The provisional file is written before the covariance in the covariates'
      // own units, where X_2's coefficient is 0.6 / sqrt(1.2), about 0.548; this fails if that
      // conversion changed the estimates handed to the covariance.
      EXPECT_EQ(beta, Eigen::Map<const Eigen::VectorXd>(kBetaStar, 2)) << c.label;
    }
    for (const std::string& text : c.printed) {
      EXPECT_NE(printed.find(text), std::string::npos) << c.label << ": " << text;
    }
    for (const std::string& text : c.not_printed) {
      EXPECT_EQ(printed.find(text), std::string::npos) << c.label << ": " << text;
    }
    const std::string file = ReadFile(out_);
    switch (c.file) {
      case NO_FILE:
        EXPECT_EQ(file, "") << c.label;
        break;
      case INPUT_UNCHANGED:
        // Nothing was to be written, so the input must still hold its original text.
        EXPECT_EQ(ReadFile(in_), kData) << c.label;
        break;
      case FINAL:
        EXPECT_NE(file.find("\nCovariate\tEstimate\tStd_Error\tZ-Stat\tP-value\n"),
                  std::string::npos)
            << c.label;
        // The Beta_1 block belongs to the provisional forms; finding it here would mean that the
        // earlier text was not replaced.
        EXPECT_EQ(file.find("Beta_1:"), std::string::npos) << c.label;
        EXPECT_NE(printed.find("Done running ostrelund. Check output in:\n\t" + out_ + "\n"),
                  std::string::npos)
            << c.label;
        break;
      case PROVISIONAL_VALID:
      case PROVISIONAL_LAST_ITERATION:
      case PROVISIONAL_NOT_REQUESTED:
        // The sentence tells the reader how far to rely on the estimates, so each form must carry
        // its own: valid although the covariance failed, taken at the iteration limit, or
        // covariance not requested.
        EXPECT_NE(file.find(c.file == PROVISIONAL_VALID
                                ? "\nEven though Variance computation failed, estimates for beta "
                                  "and lambda are valid. \n\n"
                            : c.file == PROVISIONAL_LAST_ITERATION
                                ? "\nAs of the last iteration, these are the estimates for beta "
                                  "and lambda: the fit reached its iteration limit of "
                                : "\nThe covariance matrix was not requested "
                                  "(--no_variance). \n\n"),
                  std::string::npos)
            << c.label << "\n"
            << file;
        EXPECT_NE(file.find("Beta_1:"), std::string::npos) << c.label;
        break;
    }
  }
}

// The file written before the covariance holds the estimates while the covariance is computed,
// and says so; it stays thus when the run ends there (interrupted), says that the covariance ran
// out of memory when it did, and that it failed only when it did.
TEST_F(RunDriverTest, ResultsFileWhileTheCovarianceIsComputed) {
  // Expected while the covariance call is still working, whatever becomes of it afterwards. The
  // sentence must also hold true if the process is stopped at that moment.
  const std::string kUnderway =
      "\nEstimates for beta and lambda are valid. The covariance matrix was being computed when "
      "this file was written: the run was interrupted or stopped before it was done, or is still "
      "running. \n\n";
  const std::string kFailed =
      "\nEven though Variance computation failed, estimates for beta and lambda are valid. \n\n";
  const std::string kOutOfMemory =
      "\nEstimates for beta and lambda are valid. The covariance matrix was not computed: the run "
      "ran out of memory while computing it, as its ERROR line says. \n\n";
  // An empty header means that the final table has taken the place of the provisional text;
  // otherwise the provisional estimates remain under a new sentence.
  struct Case {
    const char* label;
    int variance_status;  // -1: the covariance runs out of memory
    int exit_status;
    std::string header_after;  // empty: the final form
  };
  const Case cases[] = {
      {"accepted", 0, 0, ""},
      {"failed", 6, -1, kFailed},
      {"not positive definite to the end", 7, -1, kFailed},
      {"out of memory", -1, -1, kOutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::remove(out_.c_str());
    Trace trace;
    RunEngineCalls calls = ScriptedCalls(Script(), &trace);
    std::vector<std::string> during;
    // Reads the results file from inside the covariance call, the moment at which the text for an
    // interrupted run must already be on disk. This replaces the scripted call, so the trace
    // records no attempts here.
    calls.compute_univariate_variance =
        [&](const double, const int, const int, const DependentCovariateInfo&,
            const DependentCovariateEstimates&, Eigen::MatrixXd* variance) -> int {
      during.push_back(ReadFile(out_));
      // Thrown after the file was read, so the interim text is checked in this case too.
      if (c.variance_status < 0) throw std::bad_alloc();
      *variance = Eigen::MatrixXd::Identity(2, 2) * kVarianceStar;
      return c.variance_status;
    };
    std::string printed;
    EXPECT_EQ(RunWith({"--r", "0"}, calls, &printed), c.exit_status) << printed;
    // Without a single call the loop below would check nothing and pass.
    ASSERT_FALSE(during.empty());
    for (const std::string& file : during) {
      EXPECT_NE(file.find(kUnderway), std::string::npos) << file;
      EXPECT_NE(file.find("\nBeta_1:\n"), std::string::npos) << file;
    }
    const std::string after = ReadFile(out_);
    if (c.header_after.empty()) {
      EXPECT_NE(after.find("\nCovariate\tEstimate\t"), std::string::npos) << after;
      // The provisional blocks must be gone, not merely followed by the final table.
      EXPECT_EQ(after.find("Beta_1:"), std::string::npos) << after;
    } else {
      EXPECT_NE(after.find(c.header_after), std::string::npos) << after;
      EXPECT_NE(after.find("\nBeta_1:\n"), std::string::npos) << after;
    }
  }
}

// A covariance that cannot be formed is one more end of the fit at which the run-off rule is asked,
// at the fit's estimates: where it finds that a coefficient runs off, the run is refused in its
// words and the file written before the covariance goes; where not, the covariance's own failure
// stands. A covariance that is formed does not ask.
TEST_F(RunDriverTest, AFailedCovarianceAsksWhetherTheCoefficientsRunOff) {
  // The status is repeated for each attempt, and runs_off is the answer that the rule would give
  // if it were asked.
  struct Case {
    const char* label;
    int variance_status;
    bool runs_off;
    int exit_status;
    std::string line;  // the run's ERROR line, or empty
    bool file_stays;
  };
  const Case cases[] = {
      {"formed", 0, true, 0, "", true},
      {"failed, runs off", 6, true, -1,
       "ERROR: The likelihood has no finite maximum: the coefficients run off. At iteration 3 the "
       "coefficient of 'X_2' (",
       false},
      {"not positive definite, runs off", 7, true, -1,
       "ERROR: The likelihood has no finite maximum: the coefficients run off.", false},
      {"failed, finite", 6, false, -1, kVarianceFailedStart, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::remove(out_.c_str());
    Trace trace;
    Script script;
    // One EM run: the covariance fails at the retry limit's end.
    script.variance_statuses = {c.variance_status, c.variance_status, c.variance_status};
    // The first reading starts the EM run and the second is 21601 seconds later, past the limit of
    // 21600, so no re-run follows. Status 7 still gets its second attempt at spacing 10, which
    // needs no clock; status 6 ends after one attempt.
    script.clock = {1000, 1000 + 21601};
    script.runs_off = c.runs_off;
    std::string printed;
    EXPECT_EQ(Run({"--r", "0"}, script, &trace, &printed), c.exit_status) << printed;
    // Asked once per failed run and not once per attempt: status 7 has two failed attempts here
    // but one question.
    EXPECT_EQ(trace.run_off_betas.size(), c.variance_status == 0 ? 0u : 1u);
    for (const Eigen::VectorXd& beta : trace.run_off_betas) {
      EXPECT_EQ(beta, Eigen::Map<const Eigen::VectorXd>(kBetaStar, 2));
    }
    if (!c.line.empty()) {
      // The comparison begins at the first ERROR in the output, so it also fails if another error
      // line comes before the expected one.
      const size_t at = printed.find("ERROR");
      ASSERT_NE(at, std::string::npos) << printed;
      EXPECT_EQ(printed.substr(at, c.line.size()), c.line) << printed;
    }
    // Tests that the file exists, not what it holds: a refused run must take back the provisional
    // results that it wrote before the covariance.
    EXPECT_EQ(std::ifstream(out_).good(), c.file_stays) << printed;
  }
}

// After the iteration limit the file holds the log-likelihood that the fit gives at the last
// iteration's (standardized) estimates, or says it was not computed.
TEST_F(RunDriverTest, IterationLimitWritesTheLogLikelihoodAtTheLastEstimates) {
  // Whether the fit supplies a log-likelihood, and the line that the file must then hold.
  struct Case {
    bool computed;
    std::string line;
  };
  const Case cases[] = {
      {true, "\nLog-Likelihood at the final estimates: -7.25\n"},
      {false, "\nLog-Likelihood at the final estimates: not computed\n"},
  };
  for (const Case& c : cases) {
    Trace trace;
    Script script;
    script.em_statuses = {5};
    RunEngineCalls calls = ScriptedCalls(script, &trace);
    // The estimates at which the fit gave its log-likelihood.
    std::vector<Eigen::VectorXd> betas;
    // Copied before the member is replaced; a wrapper that went through calls.fit_to_maximum would
    // call itself without end.
    const auto fit = calls.fit_to_maximum;
    calls.fit_to_maximum = [&](const double threshold, const int max_itr,
                               const std::vector<DependentCovariateInfo>& input,
                               double* sigma_squared,
                               std::vector<DependentCovariateEstimates>* estimates) {
      regression::MaximumFit found = fit(threshold, max_itr, input, sigma_squared, estimates);
      for (const DependentCovariateEstimates& estimate : *estimates) {
        betas.push_back(estimate.beta_);
      }
      // NaN is how a fit says that it has no log-likelihood, and the file must put that into words
      // instead of printing the value.
      found.log_likelihood = c.computed ? -7.25 : std::numeric_limits<double>::quiet_NaN();
      return found;
    };
    std::string printed;
    EXPECT_EQ(RunWith({"--r", "0"}, calls, &printed), -1) << printed;
    // One event type and one EM run give one entry: status 5 ends the run without a re-run.
    ASSERT_EQ(betas.size(), 1u);
    EXPECT_EQ(betas[0], Eigen::Map<const Eigen::VectorXd>(kBetaStar, 2));
    const std::string file = ReadFile(out_);
    EXPECT_NE(file.find("\nAs of the last iteration, these are the estimates for beta and "
                        "lambda: the fit reached its iteration limit of 1000 (--max_itr) before it "
                        "converged, so they are not the maximum-likelihood estimates, and there "
                        "are no standard errors. Run it again with a higher --max_itr for the "
                        "maximum. \n\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find(c.line), std::string::npos) << file;
  }
}

// The line that ends the E-M gives the time of the E-M call alone, and its time per iteration.
TEST_F(RunDriverTest, EndOfTheEmGivesItsTime) {
  Trace trace;
  RunEngineCalls calls = ScriptedCalls(Script(), &trace);
  std::vector<double> readings;
  // Gives 50 first and 51.5 afterwards, a difference of 1.5 seconds. A start other than 0 shows
  // that the difference is printed and not the reading itself.
  calls.steady_seconds = [&]() {
    readings.push_back(readings.empty() ? 50.0 : 51.5);
    return readings.back();
  };
  // The scripted fit, kept so that the wrapper can check the clock and then pass the call on.
  const auto em = calls.fit_to_maximum;
  calls.fit_to_maximum = [&](const double threshold, const int max_itr,
                             const std::vector<DependentCovariateInfo>& input,
                             double* sigma_squared,
                             std::vector<DependentCovariateEstimates>* estimates) {
    // The clock is read once before the call and once after it.
    EXPECT_EQ(readings.size(), 1u);
    return em(threshold, max_itr, input, sigma_squared, estimates);
  };
  std::string printed;
  ASSERT_EQ(RunWith({"--r", "0"}, calls, &printed), 0) << printed;
  // No further readings after the EM, so neither the covariance nor the output is part of the
  // time.
  EXPECT_EQ(readings.size(), 2u);
  // The scripted E-M makes 3 iterations in 1.5 s.
  EXPECT_NE(printed.find("Finished E-M Algorithm for Parameter Estimation in 3 iterations. Time: "
                         "1.50 s (500.0 ms per iteration).\n"),
            std::string::npos)
      << printed;
}

// Reads the numbers of the final file back and compares them with values worked out by hand from
// the scripted estimates.
TEST_F(RunDriverTest, ResultsAreInTheCovariatesUnits) {
  Trace trace;
  std::string printed;
  ASSERT_EQ(Run({"--r", "0"}, Script(), &trace, &printed), 0) << printed;
  // X_2 was standardized with mean 2 and standard deviation s = sqrt(6/5): beta = beta* / s,
  // se = sqrt(variance*) / s, the baseline is scaled by exp(-beta * 2); X_1 is left alone.
  const double s = std::sqrt(6.0 / 5.0);
  // 0.6 / 1.0954, about 0.5477.
  const double beta_2 = kBetaStar[1] / s;
  std::istringstream lines(ReadFile(out_));
  std::string line;
  // Set once the header of the baseline table is seen. From then on each line must hold a time and
  // a cumulative value; before it, lines are tried as coefficient rows.
  bool in_hazard = false;
  int rows = 0;
  double previous_time = -1.0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    if (line == "Time\tEstimate") {
      in_hazard = true;
      continue;
    }
    if (in_hazard) {
      double time = 0.0, cumulative = 0.0;
      ASSERT_TRUE(static_cast<bool>(fields >> time >> cumulative)) << line;
      ++rows;
      EXPECT_GT(time, previous_time);
      previous_time = time;
      // Centring X_2 at 2 turns beta * (x - 2) into beta * x minus 2 * beta, and the constant
      // moves into the baseline. The factor is exp(-0.5477 * 2), about 0.334, so the first time
      // has about 0.0334 and the second about 0.0669.
      EXPECT_NEAR(cumulative, rows * kLambdaStar * std::exp(-beta_2 * 2.0), 1e-9) << line;
      continue;
    }
    double beta = 0.0, se = 0.0, z = 0.0, p = 0.0;
    // Keeps the lines with a name and four numbers, which passes over the header, the blank lines
    // and other text without listing them.
    if (!(fields >> name >> beta >> se >> z >> p)) continue;
    const double expected_beta = name == "X_2" ? beta_2 : kBetaStar[0];
    // For X_2 this is 0.2 / 1.0954, about 0.1826; X_1 keeps its 0.2.
    const double expected_se = name == "X_2" ? std::sqrt(kVarianceStar) / s : 0.2;
    EXPECT_NEAR(beta, expected_beta, 1e-14) << name;
    EXPECT_NEAR(se, expected_se, 1e-14) << name;
    // The scale cancels in the ratio: X_2 has 0.6 / 0.2 = 3 in either unit, and X_1 has 0.3 / 0.2
    // = 1.5.
    EXPECT_NEAR(z, expected_beta / expected_se, 1e-12) << name;
  }
  // Guards against a file without the baseline table, for which the checks inside the loop would
  // never have run.
  EXPECT_GT(rows, 0);
  EXPECT_NE(printed.find("\tFound 6 Subjects, 1 dependent covariate(s), with corresponding number "
                         "of distinct jump points (lambda values): ("),
            std::string::npos)
      << printed;
}

// With more than one event type the run must make one covariance call for the coefficients of both
// types and sigma^2 together, and label and rescale its rows by type.
TEST_F(RunDriverTest, TwoEventTypesUseTheJointCovariance) {
  // The same six subjects, each with one row per event type.
  std::ofstream(in_) << "L\tR\tEvent\tX_1\tX_2\n"
                        "0\t1\tA\t0\t1\n1\tInf\tB\t0\t1\n"
                        "1\t2\tA\t1\t3\n0\t2\tB\t1\t3\n"
                        "2\tInf\tA\t0\t1\n0\t0.5\tB\t0\t1\n"
                        "0.5\t2\tA\t1\t3\n1\t2\tB\t1\t3\n"
                        "1\tInf\tA\t1\t1\n2\tInf\tB\t1\t1\n"
                        "0\t0.5\tA\t0\t3\n0.5\t1\tB\t0\t3\n";
  Trace trace;
  RunEngineCalls calls = ScriptedCalls(Script(), &trace);
  const auto em = calls.fit_to_maximum;
  // Wraps the scripted fit, which sets sigma^2 to 0, and gives it a value that can be recognized
  // in the covariance call and in the file.
  calls.fit_to_maximum = [em](const double threshold, const int max_itr,
                              const std::vector<DependentCovariateInfo>& input,
                              double* sigma_squared,
                              std::vector<DependentCovariateEstimates>* estimates) {
    const regression::MaximumFit found = em(threshold, max_itr, input, sigma_squared, estimates);
    *sigma_squared = 0.25;
    return found;
  };
  int seen_n = 0;
  std::vector<int> seen_p;
  double seen_sigma = 0.0;
  size_t seen_estimates = 0;
  // Notes the shape of what it receives and returns a 5 x 5 matrix: two coefficients for each of
  // two event types, then sigma^2 in the last row and column with its own variance of 0.09.
  calls.compute_multivariate_variance =
      [&](const double, const int, const int, const std::vector<DependentCovariateInfo>& input,
          const std::vector<DependentCovariateEstimates>& estimates, const double sigma_squared,
          Eigen::MatrixXd* variance) {
        seen_n = static_cast<int>(regression::NumSubjectsOf(input[0]));
        seen_p.clear();
        for (const DependentCovariateInfo& info : input) {
          seen_p.push_back(regression::NumCovariatesOf(info));
        }
        // The argument is sigma^2, so 0.25 must become 0.5 here; a run that passed sigma itself
        // would give about 0.707.
        seen_sigma = std::sqrt(sigma_squared);
        seen_estimates = estimates.size();
        *variance = Eigen::MatrixXd::Identity(5, 5) * kVarianceStar;
        (*variance)(4, 4) = 0.09;
        return 0;
      };
  // Needs one r-value per event type, hence 0,0. The event order makes A the first type and B the
  // second, which fixes the numbers at the end of the row names.
  std::vector<std::string> words = {
      "ostrelund", "--in",           in_,          "--out",         out_,
      "--model",   "(L, R)=X_1+X_2", "--inf_char", "Inf",           "--r",
      "0,0",       "--event_type",   "Event",      "--event_order", "A,B"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  testing::internal::CaptureStdout();
  const int status = RunOstrelund(static_cast<int>(argv.size()), argv.data(), calls);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << printed;
  EXPECT_EQ(seen_n, 6);
  EXPECT_EQ(seen_p, (std::vector<int>{2, 2}));
  EXPECT_DOUBLE_EQ(seen_sigma, 0.5);  // the square root of sigma^2
  EXPECT_EQ(seen_estimates, 2u);
  EXPECT_TRUE(trace.variance_spacings.empty());  // no univariate covariance

  // The X_2 rows and columns are brought back by 1 / s each (s = sqrt(6/5)); sigma^2 is not.
  const std::string file = ReadFile(out_);
  std::istringstream lines(file);
  std::string line;
  std::map<std::string, std::vector<double>> rows;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    // The rows of the matrix are the lines whose first word ends with a colon. Blank lines leave
    // the name empty, and that test must come first because back() needs a character.
    if (name.empty() || name.back() != ':') continue;
    double value = 0.0;
    while (fields >> value) rows[name].push_back(value);
  }
  // A label with no numbers after it adds no entry, since the map is touched when a value is read.
  // What remains is the five rows of the matrix.
  ASSERT_EQ(rows.size(), 5u) << file;
  EXPECT_NEAR(rows["X_1_1:"][0], kVarianceStar, 1e-15);
  // The columns go X_1_1, X_2_1, X_1_2, X_2_2, sigma^2, so the variances on the diagonal are at 1
  // and 3 for X_2. Each is divided by s twice, hence 0.04 / 1.2, about 0.0333.
  EXPECT_NEAR(rows["X_2_1:"][1], kVarianceStar / 1.2, 1e-15);
  EXPECT_NEAR(rows["X_2_2:"][3], kVarianceStar / 1.2, 1e-15);
  // The entry (false, 0, 1) for sigma^2 leaves its variance as the engine gave it.
  EXPECT_NEAR(rows["sigma^2:"][4], 0.09, 1e-15);
  EXPECT_NE(file.find("Covariance (sigma^2): 0.25\n"), std::string::npos) << file;
}

// Covariates left in their own units whose standard deviations differ 20000-fold (X_1 binary,
// sample sd sqrt(0.3); X_2 10000 or 30000, sd 10000 sqrt(6/5)): with one event type the
// covariance's profile steps follow the covariates' spreads, so there is nothing to warn of, and
// a covariance failure says nothing of the units. (Several event types scale their steps too; a
// failure of their covariance names the units.)
TEST_F(RunDriverTest, UnevenSpreadsWithoutStandardization) {
  const std::string kNote =
      "With --nostd the standard deviations of covariates 'X_2' (10954.5) and 'X_1' (0.547723) "
      "differ by more than a factor of 1000";
  // The text that must stay away: with one event type a wide difference in spreads is no reason to
  // warn.
  const std::string kWarning = "WARNING: " + kNote +
                               ", so the covariance may fail (with still wider differences, the "
                               "estimation too).\nStarting E-M Algorithm for Parameter "
                               "Estimation.\n";

  const std::string kVarianceFailed = kVarianceFailedStart + out_ + "' are valid.";
  const std::string kNotPositiveDefinite = kNotPositiveDefiniteLine;
  const std::string kEmFailed = kEmFailedLine;
  // The last line is the very end of the output, so a remark about the units printed after the
  // failure would break the match.
  struct Case {
    const char* label;
    double x2_scale;
    bool nostd;
    Script script;
    int exit_status;
    std::string last_line;
  };
  const Case cases[] = {
      {"covariance fails", 1e4, true, {{}, {6}, {}}, -1, kVarianceFailed + "\n"},
      {"never positive definite",
       1e4,
       true,
       {{}, {7, 7, 7, 7}, {}},
       -1,
       kNotPositiveDefinite + "\n"},
      {"estimation fails", 1e4, true, {{3}, {}, {}}, -1, kEmFailed},
      {"covariance succeeds", 1e4, true, {}, 0, "Check output in:\n\t" + out_ + "\n"},
      {"standardized", 1e4, false, {{}, {6}, {}}, -1, kVarianceFailed + "\n"},
      {"even spreads", 1, true, {{}, {6}, {}}, -1, kVarianceFailed + "\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream data;
    data << "L\tR\tX_1\tX_2\n";
    // Cuts off the header of the shared data, so that the loop below sees rows alone.
    std::istringstream rows(std::string(kData).substr(std::string(kData).find('\n') + 1));
    std::string l, r, x1;
    double x2 = 0.0;
    // The interval ends are read as words, which carries Inf through unchanged; X_2 is the one
    // column that is scaled, from 1 and 3 to 10000 and 30000.
    while (rows >> l >> r >> x1 >> x2) {
      data << l << "\t" << r << "\t" << x1 << "\t" << x2 * c.x2_scale << "\n";
    }
    std::ofstream(in_) << data.str();
    std::vector<std::string> extra = {"--r", "0"};
    if (c.nostd) extra.push_back("--nostd");
    Trace trace;
    std::string printed;
    EXPECT_EQ(Run(extra, c.script, &trace, &printed), c.exit_status) << c.label << "\n" << printed;
    const bool warned = false;
    EXPECT_EQ(printed.find(kWarning) != std::string::npos, warned) << c.label << "\n" << printed;
    // Wider than the check before it: no warning of any wording may appear.
    EXPECT_EQ(printed.find("WARNING") != std::string::npos, warned) << c.label;
    // Compares the tail of the output. The minimum keeps the start position from wrapping around
    // when the output is shorter than the expected line.
    EXPECT_EQ(printed.substr(printed.size() - std::min(printed.size(), c.last_line.size())),
              c.last_line)
        << c.label << "\n"
        << printed;
  }
}

// Follows the stage and its file name or sizes, and closes each of these error lines.
const char kOutOfMemoryTail[] = ": the problem is too large for the memory of this machine.\n";

// Reading: a header line, or the list of rows, larger than one allocation may be.
TEST_F(RunDriverTest, ReadingNamesTheDataFile) {
  // The stage is the part of the message before the file name, which tells a failure in the header
  // from one in the rows.
  struct Case {
    const char* label;
    std::string data;
    std::string stage;
  };
  std::string many_rows = "L\tR\tX_1\tX_2\n";
  // Makes 80000 rows of 8 bytes, about 640,000 bytes of text. That is below the limit of 1048576,
  // so no single line and not even the whole text is too large for one allocation.
  for (int i = 0; i < 40000; ++i) many_rows += "0\t1\t0\t1\n1\t2\t1\t0\n";
  const Case cases[] = {
      {"long header line", "L\tR\tX_1\tX_2\t" + std::string(3 << 20, 'x') + "\n0\t1\t0\t1\n",
       "reading the header of the data file '"},
      {"many rows", many_rows, "reading the data file '"},
  };
  for (const Case& c : cases) {
    std::ofstream(in_) << c.data;
    std::string printed;
    // The real engine calls serve here, because the run must end while it reads, before it needs
    // them.
    EXPECT_EQ(RunWith({"--r", "0"}, DefaultRunEngineCalls(), &printed, 1 << 20), -1) << c.label;
    EXPECT_NE(printed.find("ERROR: Out of memory while " + c.stage + in_ + "'" + kOutOfMemoryTail),
              std::string::npos)
        << c.label << "\n"
        << printed;
    // Running out of memory while reading must leave no results file behind.
    EXPECT_EQ(ReadFile(out_), "") << c.label;
  }
}

// Later stages: the engine calls throw as the engines would.
TEST_F(RunDriverTest, EstimationStagesNameTheirSizes) {
  // Four subjects; the distinct times are 0.5, 1, 2 and 3.
  std::ofstream(in_) << "L\tR\tX_1\tX_2\n0\t1\t0\t1\n1\t2\t1\t0\n2\tInf\t0\t0\n0.5\t3\t1\t1\n";
  // The starting time 0 and the open end Inf are not counted among the distinct times.
  const std::string kSizes = "4 subjects x 4 distinct times, 2 covariates";
  // Selects the one engine call that fails; the stages before it run as usual.
  enum Stage { PREPARE, EM, COVARIANCE };
  struct Case {
    Stage stage;
    bool length_error;
    std::string message;
    bool provisional_file;
  };
  // The provisional file is expected for the covariance alone, since the earlier stages fail
  // before there are estimates to write. One EM case throws length_error, which must lead to the
  // same message as bad_alloc.
  const Case cases[] = {
      {PREPARE, false, "preparing the estimation for " + kSizes, false},
      {EM, false, "running the estimation (Newton steps to the maximum likelihood) for " + kSizes,
       false},
      {EM, true, "running the estimation (Newton steps to the maximum likelihood) for " + kSizes,
       false},
      {COVARIANCE, true, "computing the covariance matrix for " + kSizes, true},
  };
  for (const Case& c : cases) {
    std::remove(out_.c_str());
    // Captures the case by value, so the engine calls that copy this closure hold no reference to
    // the loop's variable.
    const auto fail = [c]() {
      if (c.length_error) throw std::length_error("vector::reserve");
      throw std::bad_alloc();
    };
    // The scripted EM converges at once, so that the covariance is reached.
    Trace trace;
    RunEngineCalls calls = ScriptedCalls(Script(), &trace);
    if (c.stage == PREPARE) {
      calls.initialize_input = [fail](const std::vector<double>&, TimeDepIntervalCensoredData*,
                                      std::vector<DependentCovariateInfo>*) -> bool {
        fail();
        // Never reached, because fail() throws in either branch; it is there for the return type.
        return true;
      };
    } else if (c.stage == EM) {
      calls.fit_to_maximum = [fail](const double, const int,
                                    const std::vector<DependentCovariateInfo>&, double*,
                                    std::vector<DependentCovariateEstimates>*) {
        fail();
        return regression::MaximumFit();
      };
    } else {
      calls.compute_univariate_variance =
          [fail](const double, const int, const int, const DependentCovariateInfo&,
                 const DependentCovariateEstimates&, Eigen::MatrixXd*) -> int {
        fail();
        return 0;
      };
    }
    std::string printed;
    EXPECT_EQ(RunWith({"--r", "0"}, calls, &printed), -1) << c.message;
    EXPECT_NE(printed.find("ERROR: Out of memory while " + c.message + kOutOfMemoryTail),
              std::string::npos)
        << printed;
    // A covariance that runs out of memory leaves the provisional results of the EM.
    EXPECT_EQ(ReadFile(out_).rfind("Command issued:\n", 0) == 0, c.provisional_file) << c.message;
  }
}

}  // namespace
