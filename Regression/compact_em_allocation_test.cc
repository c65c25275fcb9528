// An EM iteration of either compact engine takes no memory from the heap: everything it writes
// was sized by the first iteration. Counted at malloc, where Eigen's storage comes from as well as
// operator new's (its own allocator bypasses operator new).

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "Regression/multivariate_mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data_test_support.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

inline void Count() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook interface (declared here: its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
// The sanitizer's allocator sees every allocation; it calls these hooks.
void MallocHook(const volatile void*, size_t) { Count(); }
void FreeHook(const volatile void*) {}
const int kHooksInstalled = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
}  // namespace
#else
// glibc's allocator under its own names; this unit's malloc counts and passes on (free needs no
// change: the memory is glibc's either way).
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
  Count();
  return __libc_realloc(pointer, size);
}
}
#endif

namespace regression {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using file_reader_utils::DependentCovariateEstimates;
using file_reader_utils::TimeDepIntervalCensoredData;
using std::vector;
typedef MultivariateMpleForIntervalCensoredData Engine;

// Seeded subjects of `num_event_types` event types with two covariates each, interval-censored
// on a grid of half-units with right-censoring beyond 4; every fifth subject's second covariate
// in the first event type changes over time.
TimeDepIntervalCensoredData RandomData(const int n, const int num_event_types) {
  multivariate_test::HalfGridDraws draws(7);
  TimeDepIntervalCensoredData data;
  data.distinct_times_.resize(num_event_types);
  data.legend_.assign(num_event_types, vector<std::string>(2, "X"));
  vector<vector<VectorXd>> covariates(n);
  for (int i = 0; i < n; ++i) {
    file_reader_utils::SubjectInfo subject;
    for (int k = 0; k < num_event_types; ++k) {
      VectorXd values;
      file_reader_utils::EventTimeAndCause outcome;
      draws.EventType(&values, &outcome, &data.distinct_times_[k]);
      covariates[i].push_back(values);
      subject.times_.push_back(outcome);
    }
    data.subject_info_.push_back(subject);
  }
  const int M = static_cast<int>(data.distinct_times_[0].size());
  for (int i = 0; i < n; ++i) {
    file_reader_utils::SubjectInfo& subject = data.subject_info_[i];
    for (int k = 0; k < num_event_types; ++k) {
      const VectorXd& values = covariates[i][k];
      if (k == 0 && i % 5 == 2) {
        MatrixXd rows(1, M);
        for (int m = 0; m < M; ++m) rows(0, m) = values(1) + (2 * m >= M ? 0.5 : 0.0);
        subject.linear_terms_values_.emplace_back(values.head(1), rows);
        subject.is_time_indep_.push_back({true, false});
      } else {
        subject.linear_terms_values_.emplace_back(values, MatrixXd());
        subject.is_time_indep_.push_back({true, true});
      }
    }
  }
  return data;
}

// The heap allocations of a fit from the start values that stops at the iteration limit.
long AllocationsOfFit(const vector<DependentCovariateInfo>& input, const int max_itr) {
  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  allocations = 0;
  counting = true;
  const int status = Engine::PerformEmAlgorithmForParameterEstimation(
      1e-300, 10, max_itr, input, nullptr, nullptr, &sigma_squared, &estimates, nullptr);
  counting = false;
  EXPECT_EQ(status, 5);
  return allocations;
}

TEST(CompactEmAllocationTest, IterationsAfterTheFirstTakeNothingFromTheHeap) {
  Engine::logging_on_ = false;
  struct Case {
    int num_event_types;
    double r;
  };
  for (const Case& c : {Case{1, 0.0}, Case{1, 0.5}, Case{2, 0.0}, Case{2, 1.0}}) {
    SCOPED_TRACE(testing::Message() << c.num_event_types << " event types, r " << c.r);
    vector<DependentCovariateInfo> input;
    ASSERT_TRUE(Engine::InitializeCompactInput(vector<double>(c.num_event_types, c.r),
                                               RandomData(200, c.num_event_types), &input));
    // Both fits end with the same message; the second runs iterations 3 .. 6 beyond the first's
    // two, each of which must take nothing. A fit before them leaves out what the process
    // allocates once (the output stream's buffer).
    AllocationsOfFit(input, 3);
    const long two_iterations = AllocationsOfFit(input, 3);
    const long six_iterations = AllocationsOfFit(input, 7);
    EXPECT_GT(two_iterations, 0);
    EXPECT_EQ(six_iterations, two_iterations);
  }
}

}  // namespace
}  // namespace regression
