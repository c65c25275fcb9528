#include "FileReaderUtils/sorted_time_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace file_reader_utils {
namespace {

// Every lower bound the index gives equals the binary search's, from every start, at the times
// themselves, one bit either side of them, between them and outside the range.
TEST(SortedTimeIndexTest, GivesTheBinarySearchsLowerBound) {
  const double inf = std::numeric_limits<double>::infinity();
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> uniform(0.0, 1000.0);
  std::vector<double> spread(500);
  for (double& t : spread) t = uniform(random);
  std::sort(spread.begin(), spread.end());
  // Most times in a narrow cluster with a few far out: nearly all of them share a bucket.
  std::vector<double> bunched;
  for (int i = 0; i < 200; ++i) bunched.push_back(1.0 + 1e-9 * i);
  bunched.push_back(1e12);
  struct Case {
    const char* name;
    std::vector<double> times;
  };
  const Case cases[] = {
      {"none", {}},
      {"one", {2.5}},
      {"equal neighbours", {1.0, 2.0, 2.0, 2.0, 3.0}},
      {"whole days", {1.0, 2.0, 3.0, 7.0, 30.0, 365.0, 730.0}},
      {"below zero and subnormal", {-5.0, -0.0, std::numeric_limits<double>::denorm_min(), 1e-300}},
      {"a range wider than the doubles", {-1e308, 0.0, 1e308}},
      {"infinite ends", {-inf, 0.0, 1.0, inf}},
      {"spread", spread},
      {"bunched", bunched},
  };
  for (const Case& c : cases) {
    const SortedTimeIndex index(&c.times);
    std::vector<double> probes = {-inf, inf, std::nan(""), 0.0, -1.0, 1e300, -1e300};
    for (const double t : c.times) {
      probes.push_back(t);
      probes.push_back(std::nextafter(t, -inf));
      probes.push_back(std::nextafter(t, inf));
    }
    for (size_t i = 0; i + 1 < c.times.size(); ++i) {
      probes.push_back(c.times[i] / 2 + c.times[i + 1] / 2);
    }
    const int64_t size = static_cast<int64_t>(c.times.size());
    for (const double t : probes) {
      for (int64_t from = 0; from <= size; from += std::max<int64_t>(1, size / 7)) {
        const int64_t expected =
            std::lower_bound(c.times.begin() + from, c.times.end(), t) - c.times.begin();
        ASSERT_EQ(index.LowerBound(t, from), expected)
            << c.name << ": t = " << t << ", from " << from;
      }
      ASSERT_EQ(index.LowerBound(t, size), size) << c.name << ": t = " << t;
    }
  }
}

}  // namespace
}  // namespace file_reader_utils
