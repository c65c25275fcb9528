// Preparing the engines' input from a data set it takes over holds, beyond that data set, no more
// than the interval ends it adds: every table that replaces the subjects' own blocks is made after
// blocks of at least its size were given back. Had the subjects kept their outcomes and lists
// until the end, a run's peak memory would hold both forms of the covariates at once. Counted as
// the heap's live bytes at malloc and free.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "Regression/multivariate_mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data_test_support.h"

namespace {

std::atomic<bool> counting{false};
// One thread allocates while counting.
long long live_bytes = 0;
long long peak_bytes = 0;

void Allocated(const size_t bytes) {
  if (!counting.load(std::memory_order_relaxed)) return;
  live_bytes += static_cast<long long>(bytes);
  peak_bytes = std::max(peak_bytes, live_bytes);
}

void Freed(const size_t bytes) {
  if (counting.load(std::memory_order_relaxed)) live_bytes -= static_cast<long long>(bytes);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook and size interfaces (declared here: its header is not always
// installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* pointer);

namespace {
// The sanitizer's allocator sees every allocation and free; it calls these hooks, the free hook
// while the block still has its size.
void MallocHook(const volatile void*, const size_t size) { Allocated(size); }
void FreeHook(const volatile void* pointer) {
  if (pointer != nullptr) Freed(__sanitizer_get_allocated_size(pointer));
}
const int kHooksInstalled = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
}  // namespace
#else
// glibc's allocator under its own names; this unit's functions count a block's usable size and
// pass on.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
size_t malloc_usable_size(void* pointer);
void* malloc(size_t size) {
  void* pointer = __libc_malloc(size);
  if (pointer != nullptr) Allocated(malloc_usable_size(pointer));
  return pointer;
}
void* calloc(size_t count, size_t size) {
  void* pointer = __libc_calloc(count, size);
  if (pointer != nullptr) Allocated(malloc_usable_size(pointer));
  return pointer;
}
void* realloc(void* pointer, size_t size) {
  if (pointer != nullptr) Freed(malloc_usable_size(pointer));
  void* moved = __libc_realloc(pointer, size);
  // A failed realloc keeps the old block.
  if (moved != nullptr) {
    Allocated(malloc_usable_size(moved));
  } else if (pointer != nullptr && size > 0) {
    Allocated(malloc_usable_size(pointer));
  }
  return moved;
}
void free(void* pointer) {
  if (pointer != nullptr) Freed(malloc_usable_size(pointer));
  __libc_free(pointer);
}
}
#endif

namespace regression {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using file_reader_utils::TimeDepIntervalCensoredData;
using std::vector;
typedef MultivariateMpleForIntervalCensoredData Engine;

// n subjects of `num_event_types` event types with two time-independent covariates each, laid
// out as the time-independent reader leaves them: an outcome list, a list of values and a list of
// flags per subject, one entry per event type. Interval-censored on a grid of half-units with
// right-censoring beyond 4, so the distinct times are few.
TimeDepIntervalCensoredData ReaderLikeData(const int n, const int num_event_types) {
  multivariate_test::HalfGridDraws draws(3);
  TimeDepIntervalCensoredData data;
  data.distinct_times_.resize(num_event_types);
  data.legend_.assign(num_event_types, vector<std::string>{"X_1", "X_2"});
  data.subject_info_.resize(n);
  for (file_reader_utils::SubjectInfo& subject : data.subject_info_) {
    subject.times_.resize(num_event_types);
    subject.linear_terms_values_.reserve(num_event_types);
    subject.is_time_indep_.reserve(num_event_types);
    for (int k = 0; k < num_event_types; ++k) {
      VectorXd values;
      file_reader_utils::EventTimeAndCause& outcome = subject.times_[k];
      outcome.censoring_type_ = file_reader_utils::CENSORING_INTERVAL;
      draws.EventType(&values, &outcome, &data.distinct_times_[k]);
      subject.linear_terms_values_.emplace_back(std::move(values), MatrixXd());
      subject.is_time_indep_.emplace_back(2, true);
    }
  }
  return data;
}

TEST(InputPreparationMemoryTest, TakenDataSetHoldsNoSecondCopyOfTheCovariates) {
  Engine::logging_on_ = false;
  const bool force = Engine::force_one_right_censored_;
  const int n = 20000;
  for (const bool forced : {false, true}) {
    for (const int num_event_types : {1, 2}) {
      SCOPED_TRACE(testing::Message() << num_event_types << " event types, forcing " << forced);
      Engine::force_one_right_censored_ = forced;
      TimeDepIntervalCensoredData data = ReaderLikeData(n, num_event_types);
      vector<DependentCovariateInfo> input;
      live_bytes = 0;
      peak_bytes = 0;
      counting = true;
      const bool prepared =
          Engine::InitializeCompactInput(vector<double>(num_event_types, 0.0), &data, &input);
      counting = false;
      ASSERT_TRUE(prepared);
      ASSERT_EQ(input.size(), static_cast<size_t>(num_event_types));
      EXPECT_TRUE(data.subject_info_.empty());
      // What the input adds: both interval ends of every subject and event type. A table of one
      // entry per subject beyond them would mean that some subject's own blocks were still held
      // when a table replacing them was made.
      const long long interval_ends =
          static_cast<long long>(num_event_types) * 2 * n * static_cast<long long>(sizeof(double));
      const long long table = static_cast<long long>(n) * sizeof(std::pair<VectorXd, MatrixXd>);
      EXPECT_LT(peak_bytes, interval_ends + table);
      // And the subjects' values and flags are all in it.
      for (const DependentCovariateInfo& info : input) {
        ASSERT_EQ(info.x_.size(), static_cast<size_t>(n));
        ASSERT_EQ(info.is_time_indep_.size(), static_cast<size_t>(n));
        EXPECT_EQ(info.x_[n - 1].first.size(), 2);
        EXPECT_EQ(info.is_time_indep_[n - 1], vector<bool>(2, true));
      }
    }
  }
  Engine::force_one_right_censored_ = force;
}

}  // namespace
}  // namespace regression
