/*
 * Checks the median of one list and the medians per coordinate against tables of worked cases.
 * Outputs start with marker values, which shows whether a refused call wrote anything, and inputs
 * are compared with copies taken beforehand, which shows that sorting never reaches the caller's
 * data.
 */
#include "MathUtils/medians.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace math_utils {
namespace {

TEST(MediansTest, MedianOfOneList) {
  struct Case {
    std::vector<double> values;
    bool ok;
    double median;
  };
  const Case cases[] = {
      {{3.0, 1.0, 2.0}, true, 2.0},
      {{4.0, 1.0, 3.0, 2.0}, true, 2.5},
      {{7.0}, true, 7.0},
      {{}, false, -99.0},
      {{-1.0, -1.0, 5.0, 100.0, -3.0}, true, -1.0},
  };
  for (const Case& c : cases) {
    // The refused empty list expects this same -99.0 back, so the one comparison below covers both
    // results and untouched output.
    double median = -99.0;
    const std::vector<double> before = c.values;
    EXPECT_EQ(ComputeMedian(c.values, &median), c.ok) << c.values.size();
    EXPECT_EQ(median, c.median) << c.values.size();
    EXPECT_EQ(c.values, before);
  }
  EXPECT_FALSE(ComputeMedian({1.0}, nullptr));
}

TEST(MediansTest, NanSortsLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double median = 0.0;
  ASSERT_TRUE(ComputeMedian({nan, 3.0, 1.0, nan, 2.0}, &median));
  // The sorted order is 1, 2, 3, NaN, NaN, so index 5 / 2 = 2 holds 3: NaN values still count
  // towards the length.
  EXPECT_EQ(median, 3.0);
}

TEST(MediansTest, MediansPerCoordinate) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> samples;
    std::vector<double> medians;
  };
  const Case cases[] = {
      {"odd", {{1, 10}, {3, 30}, {2, 20}}, {2, 20}},
      {"even", {{1, 10}, {3, 40}}, {2, 25}},
      {"single", {{5, 6, 7}}, {5, 6, 7}},
      {"no coordinates", {{}, {}}, {}},
      // Longer samples are read up to the first sample's length.
      {"longer later", {{4}, {2, 99}, {8, 99}}, {4}},
  };
  for (const Case& c : cases) {
    // Four old entries, more than any case expects, so leftovers from an output that was not
    // resized would show.
    std::vector<double> medians = {-1.0, -1.0, -1.0, -1.0};
    const auto before = c.samples;
    ASSERT_TRUE(ComputeMedians(c.samples, &medians)) << c.name;
    EXPECT_EQ(medians, c.medians) << c.name;
    EXPECT_EQ(c.samples, before) << c.name;
  }
}

TEST(MediansTest, MediansRefusals) {
  std::vector<double> medians = {9.0};
  EXPECT_FALSE(ComputeMedians({}, &medians));
  EXPECT_FALSE(ComputeMedians({{1.0, 2.0}, {3.0}}, &medians));
  EXPECT_EQ(medians, (std::vector<double>{9.0}));
  EXPECT_FALSE(ComputeMedians({{1.0}}, nullptr));
}

}  // namespace
}  // namespace math_utils
