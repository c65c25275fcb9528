#include "MathUtils/sorted_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace math_utils {
namespace {

using std::vector;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every entry, its neighbours, the midpoints between entries and values far outside must count
// as std::upper_bound counts, and below them as std::lower_bound counts.
void ExpectUpperBoundCounts(const vector<double>& sorted) {
  const SortedCounts counts(sorted);
  vector<double> queries = {kInf, -kInf, kNaN, 0.0, -0.0, 1.0, -1.0, 1e308, -1e308};
  for (size_t j = 0; j < sorted.size(); ++j) {
    queries.push_back(sorted[j]);
    queries.push_back(std::nextafter(sorted[j], kInf));
    queries.push_back(std::nextafter(sorted[j], -kInf));
    if (j + 1 < sorted.size()) queries.push_back(sorted[j] + (sorted[j + 1] - sorted[j]) / 2);
  }
  for (const double q : queries) {
    const int64_t expected = std::upper_bound(sorted.begin(), sorted.end(), q) - sorted.begin();
    ASSERT_EQ(counts.AtOrBelow(q), expected) << "query " << q << " over " << sorted.size();
    const int64_t below = std::lower_bound(sorted.begin(), sorted.end(), q) - sorted.begin();
    ASSERT_EQ(counts.Below(q), below) << "query " << q << " over " << sorted.size();
  }
}

// The index refers to its list: built over a caller's list, never over a temporary one.
static_assert(std::is_constructible_v<SortedCounts, vector<double>&>);
static_assert(std::is_constructible_v<SortedCounts, const vector<double>&>);
static_assert(!std::is_constructible_v<SortedCounts, vector<double>>);
static_assert(!std::is_constructible_v<SortedCounts, vector<double>&&>);
static_assert(!std::is_constructible_v<SortedCounts, const vector<double>&&>);

TEST(SortedCountsTest, CountsAsUpperAndLowerBoundDo) {
  const vector<vector<double>> lists = {
      {},
      {2.5},
      {1.0, 1.0, 1.0},
      {0.0, 1.0, 1.0, 2.0, 2.0, 2.0, 10.0},
      // Crowded at one end: most entries share a bucket.
      {1e-300, 2e-300, 3e-300, 1.0, 1e300},
      // A span that overflows, and infinite entries.
      {-1e308, 0.0, 1e308},
      {-kInf, -1.0, 0.5, kInf},
      {-kInf, -kInf, kInf, kInf},
      {0.1, 0.2, 0.30000000000000004, 0.4, 0.5},
  };
  for (const vector<double>& list : lists) ExpectUpperBoundCounts(list);

  std::mt19937_64 engine(7);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int shape = 0; shape < 4; ++shape) {
    vector<double> list(2000);
    for (double& value : list) {
      const double u = uniform(engine);
      switch (shape) {
        case 0:
          value = 100.0 * u;
          break;
        case 1:
          value = std::pow(10.0, 20.0 * u - 10.0);
          break;  // spread over 20 decades
        case 2:
          value = std::round(30.0 * u) / 7.0;
          break;  // many repeats
        default:
          value = -std::log(u);
          break;  // crowded near 0
      }
    }
    std::sort(list.begin(), list.end());
    SCOPED_TRACE(testing::Message() << "shape " << shape);
    ExpectUpperBoundCounts(list);
  }
}

}  // namespace
}  // namespace math_utils
