#include "MathUtils/log_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "MathUtils/exp_array.h"

namespace math_utils {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

// The distance from `value` to `exact` in units of the last place of the double nearest it (the
// exact value in long double: 11 bits beyond a double's).
double Ulps(const long double exact, const double value) {
  const double nearest = static_cast<double>(exact);
  const double ulp = std::nextafter(std::fabs(nearest), kInf) - std::fabs(nearest);
  return static_cast<double>(std::fabs(static_cast<long double>(value) - exact) / ulp);
}

bool SameBits(const double a, const double b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(LogArrayTest, LogWithinOneUnitInTheLastPlace) {
  std::mt19937_64 engine(23);
  std::uniform_real_distribution<double> exponent(-1022.0, 1023.0);
  std::uniform_real_distribution<double> near_one(0.5, 2.0);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::vector<double> x;
  for (int j = 0; j < 20000; ++j) x.push_back(std::ldexp(mantissa(engine), exponent(engine)));
  for (int j = 0; j < 20000; ++j) x.push_back(near_one(engine));
  // Around the reduction's switch at sqrt(2) and next to 1, subnormals, the ends of the doubles.
  for (const double at : {1.4142135623730951, 0.7071067811865476, 1.0}) {
    double value = at;
    for (int j = 0; j < 50; ++j) value = std::nextafter(value, 0.0);
    for (int j = 0; j < 100; ++j, value = std::nextafter(value, kInf)) x.push_back(value);
  }
  for (const double tiny : {4.9e-324, 1e-310, 2.2250738585072e-308}) x.push_back(tiny);
  x.push_back(std::numeric_limits<double>::max());
  const int64_t n = static_cast<int64_t>(x.size());
  std::vector<double> out(x.size()), four(x.size());
  LogOfEach(x.data(), out.data(), n);
  // Every road gives a value the one-value double.
  const int64_t by_four = exp_array_internal::HasFourAtATime()
                              ? log_array_internal::LogOfEachFourAtATime(x.data(), four.data(), n)
                              : 0;
  double worst = 0.0;
  for (int64_t j = 0; j < n; ++j) {
    ASSERT_TRUE(SameBits(out[j], LogOfOne(x[j]))) << x[j];
    if (j < by_four) {
      ASSERT_TRUE(SameBits(four[j], out[j])) << x[j];
    }
    worst = std::max(worst, Ulps(std::log(static_cast<long double>(x[j])), out[j]));
  }
  EXPECT_LT(worst, 1.0);
}

// log(1 + x) over ranges of x on a log scale (both signs where x may be negative), tiny |x| among
// them, where log(1 + x) must keep the relative digits that 1 + x drops; each value at each of
// four positions, so that every road meets it and gives the same double.
TEST(LogArrayTest, Log1pWithinTwoUnitsInTheLastPlace) {
  // Sizes |x| from smallest to largest, taken positive, negative, or either in turn.
  struct Range {
    double smallest;
    double largest;
    bool positive;
    bool negative;
  };
  const Range ranges[] = {{1e-300, 1e-17, true, true}, {1e-17, 1e-8, true, true},
                          {1e-8, 0.5, true, true},     {0.5, 1.0 - 1e-12, false, true},
                          {0.5, 1e3, true, false},     {1e3, 1e300, true, false}};
  std::mt19937_64 engine(29);
  for (const Range& range : ranges) {
    SCOPED_TRACE(testing::Message() << range.smallest << " to " << range.largest);
    std::uniform_real_distribution<double> log_size(std::log(range.smallest),
                                                    std::log(range.largest));
    std::vector<double> x;
    for (int j = 0; j < 4000; ++j) {
      const double size = std::exp(log_size(engine));
      x.push_back(range.negative && (!range.positive || j % 2 == 1) ? -size : size);
    }
    const int64_t n = static_cast<int64_t>(x.size());
    std::vector<double> out(x.size()), shifted(x.size() + 3);
    Log1pOfEach(x.data(), out.data(), n);
    double worst = 0.0;
    for (int64_t j = 0; j < n; ++j) {
      worst = std::max(worst, Ulps(std::log1p(static_cast<long double>(x[j])), out[j]));
    }
    EXPECT_LT(worst, 2.0);
    // One value alone takes the one-at-a-time road.
    for (int64_t j = 0; j < n; ++j) {
      double alone = 0.0;
      Log1pOfEach(&x[j], &alone, 1);
      ASSERT_TRUE(SameBits(alone, out[j])) << x[j];
    }
    for (int64_t offset = 1; offset < 4; ++offset) {
      std::vector<double> moved(offset, 0.0);
      moved.insert(moved.end(), x.begin(), x.end());
      Log1pOfEach(moved.data(), shifted.data(), static_cast<int64_t>(moved.size()));
      for (int64_t j = 0; j < n; ++j) ASSERT_TRUE(SameBits(shifted[j + offset], out[j])) << x[j];
    }
  }
}

// Each road's special values, log's and log(1 + x)'s.
TEST(LogArrayTest, SpecialValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double largest = std::numeric_limits<double>::max();
  struct Case {
    void (*function)(const double*, double*, int64_t);
    double x;
    double expected;
  };
  const Case cases[] = {{LogOfEach, 0.0, -kInf},   {LogOfEach, kInf, kInf},
                        {LogOfEach, 1.0, 0.0},     {LogOfEach, 800.0, std::log(800.0)},
                        {LogOfEach, -1.0, nan},    {LogOfEach, nan, nan},
                        {Log1pOfEach, 0.0, 0.0},   {Log1pOfEach, -1.0, -kInf},
                        {Log1pOfEach, kInf, kInf}, {Log1pOfEach, -2.0, nan},
                        {Log1pOfEach, nan, nan},   {Log1pOfEach, largest, std::log(largest)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.function == LogOfEach ? "log " : "log1p ") << c.x);
    // Four copies, so that the four-at-a-time road meets them too.
    const std::vector<double> x(4, c.x);
    std::vector<double> log(4);
    c.function(x.data(), log.data(), 4);
    for (const double value : log) {
      if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(value));
      } else {
        EXPECT_DOUBLE_EQ(value, c.expected);
      }
    }
  }
}

// Hard inputs (zeros, subnormals, each function's four-at-a-time range's ends and the doubles just
// beyond, huge values, infinities, NaN, negatives near -1 for log(1 + x)) at each lane of a group
// of four whose other lanes are ordinary: the array road gives every lane the one-value road's
// double, and where the exact value is finite it lies within the function's stated units in the
// last place (an infinite or NaN exact value is met as it is).
TEST(LogArrayTest, HardInputsAmongOrdinaryOnesTakeTheOneValueRoad) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double largest = std::numeric_limits<double>::max();
  const double least_normal = std::numeric_limits<double>::min();
  auto below = [](const double x) { return std::nextafter(x, -kInf); };
  auto above = [](const double x) { return std::nextafter(x, kInf); };
  struct Case {
    const char* name;
    void (*each)(const double*, double*, int64_t);
    long double (*exact)(long double);
    double ulps;
    double ordinary;
    std::vector<double> hard;
  };
  const Case cases[] = {
      {"log",
       LogOfEach,
       [](const long double x) { return std::log(x); },
       1.0,
       3.0,
       {0.0, -0.0, 4.9e-324, below(least_normal), least_normal, below(1.0), 1.0, 1.4142135623730951,
        largest, kInf, -kInf, -1.0, nan}},
      {"log1p",
       Log1pOfEach,
       [](const long double x) { return std::log1p(x); },
       2.0,
       0.25,
       {0.0, -0.0, 4.9e-324, 1e-300, -1e-17, -0.5, below(-0.5), above(-1.0), -1.0, -2.0, 0x1p1000,
        above(0x1p1000), largest, kInf, -kInf, nan}},
      {"1 - exp(-x)",
       EventProbabilityOfEach,
       [](const long double x) { return -std::expm1(-x); },
       1.0,
       0.7,
       {0.0, -0.0, 4.9e-324, 1e-300, 708.0, above(708.0), 800.0, kInf, -1e-300, -1.0, nan}},
  };
  for (const Case& c : cases) {
    for (const double hard : c.hard) {
      SCOPED_TRACE(testing::Message() << c.name << " of " << hard);
      double alone = 0.0;
      c.each(&hard, &alone, 1);
      const long double exact = c.exact(static_cast<long double>(hard));
      if (std::isfinite(exact)) {
        EXPECT_LE(Ulps(exact, alone), c.ulps);
      } else if (std::isnan(exact)) {
        EXPECT_TRUE(std::isnan(alone));
      } else {
        EXPECT_EQ(alone, static_cast<double>(exact));
      }
      double ordinary = 0.0;
      c.each(&c.ordinary, &ordinary, 1);
      for (int lane = 0; lane < 4; ++lane) {
        double x[4] = {c.ordinary, c.ordinary, c.ordinary, c.ordinary};
        x[lane] = hard;
        double out[4];
        c.each(x, out, 4);
        for (int other = 0; other < 4; ++other) {
          EXPECT_TRUE(SameBits(out[other], other == lane ? alone : ordinary))
              << "lane " << lane << ", value at " << other << ": " << out[other];
        }
      }
    }
  }
}

}  // namespace
}  // namespace math_utils
