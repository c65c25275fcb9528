#include "MathUtils/exp_array.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace math_utils {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

// The distance from `value` to the exact e^x in units of the last place of the double nearest it,
// with e^x taken in long double (64-bit mantissa: 11 bits beyond a double's).
double UlpsFromExact(const double x, const double value) {
  const long double exact = std::exp(static_cast<long double>(x));
  const double nearest = static_cast<double>(exact);
  const double ulp = std::nextafter(nearest, kInf) - nearest;
  return static_cast<double>(std::fabs(static_cast<long double>(value) - exact) / ulp);
}

bool SameBits(const double a, const double b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Within one unit in the last place over the whole range, the subnormal results and the ends of
// the reduction's intervals included, and the same double in every lane of the arrays.
TEST(ExpArrayTest, WithinOneUnitInTheLastPlace) {
  std::mt19937_64 engine(17);
  std::uniform_real_distribution<double> anywhere(-745.0, 709.7);
  std::uniform_real_distribution<double> near_zero(-3.0, 3.0);
  std::uniform_real_distribution<double> subnormal(-745.0, -708.0);
  std::vector<double> x;
  for (int j = 0; j < 20000; ++j) x.push_back(anywhere(engine));
  for (int j = 0; j < 20000; ++j) x.push_back(near_zero(engine));
  for (int j = 0; j < 2000; ++j) x.push_back(subnormal(engine));
  // Halfway between two multiples of ln 2, where the reduced argument is largest.
  for (int k = -1000; k <= 1000; k += 7) x.push_back((k + 0.5) * 0.6931471805599453);
  x.push_back(1e-300);
  x.push_back(-1e-300);
  x.push_back(709.78);
  x.push_back(-708.39);
  std::vector<double> out(x.size());
  // An odd count: the last value takes the one-value road.
  x.push_back(0.5);
  out.push_back(0.0);
  ExpOfEach(x.data(), out.data(), static_cast<int64_t>(x.size()));
  // Each road gives every value the one-value double.
  std::vector<double> two(x.size()), four(x.size());
  const int64_t n = static_cast<int64_t>(x.size());
  const int64_t by_two = exp_array_internal::ExpOfEachTwoAtATime(x.data(), two.data(), n);
  const int64_t by_four = exp_array_internal::ExpOfEachFourAtATime(x.data(), four.data(), n);
  for (int64_t j = 0; j < by_two; ++j) ASSERT_TRUE(SameBits(two[j], ExpOfOne(x[j]))) << x[j];
  for (int64_t j = 0; j < by_four; ++j) ASSERT_TRUE(SameBits(four[j], ExpOfOne(x[j]))) << x[j];
  EXPECT_EQ(by_four > 0, exp_array_internal::HasFourAtATime());
  double worst = 0.0;
  for (size_t j = 0; j < x.size(); ++j) {
    ASSERT_TRUE(SameBits(out[j], ExpOfOne(x[j]))) << x[j];
    const double ulps = UlpsFromExact(x[j], out[j]);
    worst = std::max(worst, ulps);
    EXPECT_LE(ulps, 1.0) << "x = " << x[j];
  }
  // Most values are the nearest double.
  EXPECT_LT(worst, 1.0);
}

TEST(ExpArrayTest, EndsOfTheRange) {
  struct Case {
    double x;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.0, 1.0},
      {-0.0, 1.0},
      {710.0, kInf},
      {kInf, kInf},
      {-746.0, 0.0},
      {-kInf, 0.0},
      {-745.1, std::exp(-745.1)},  // the smallest subnormal, 2^-1074
  };
  for (const Case& c : cases) {
    double out = -1.0;
    ExpOfEach(&c.x, &out, 1);
    EXPECT_EQ(out, c.expected) << c.x;
    EXPECT_EQ(ExpOfOne(c.x), c.expected) << c.x;
  }
  EXPECT_TRUE(std::isnan(ExpOfOne(nan)));
  // A NaN beside a value in range: both lanes take the one-value road.
  const double pair[2] = {nan, 2.0};
  double out[2] = {0.0, 0.0};
  ExpOfEach(pair, out, 2);
  EXPECT_TRUE(std::isnan(out[0]));
  EXPECT_TRUE(SameBits(out[1], ExpOfOne(2.0)));
  EXPECT_LE(UlpsFromExact(2.0, out[1]), 1.0);
  // In place.
  double values[3] = {0.0, 1.0, -1.0};
  ExpOfEach(values, values, 3);
  EXPECT_EQ(values[0], 1.0);
  EXPECT_TRUE(SameBits(values[2], ExpOfOne(-1.0)));
}

// 1 - e^-x within one unit in the last place, tiny hazards (where 1 - e^-x cancels) down to the
// subnormals included, the same double on every road, and its ends.
TEST(ExpArrayTest, EventProbabilityWithinOneUnitInTheLastPlace) {
  std::mt19937_64 engine(29);
  std::uniform_real_distribution<double> anywhere(0.0, 708.0);
  std::uniform_real_distribution<double> near_zero(0.0, 2.0);
  std::uniform_real_distribution<double> exponent(-1070.0, 0.0);
  std::vector<double> x;
  for (int j = 0; j < 20000; ++j) x.push_back(anywhere(engine));
  for (int j = 0; j < 20000; ++j) x.push_back(near_zero(engine));
  for (int j = 0; j < 5000; ++j) x.push_back(std::exp2(exponent(engine)));
  // Halfway between multiples of ln 2, where the reduced argument is largest.
  for (int k = 0; k <= 1000; k += 3) x.push_back((k + 0.5) * 0.6931471805599453);
  const int64_t n = static_cast<int64_t>(x.size());
  std::vector<double> out(x.size()), four(x.size());
  EventProbabilityOfEach(x.data(), out.data(), n);
  const int64_t by_four =
      exp_array_internal::HasFourAtATime()
          ? exp_array_internal::EventProbabilityOfEachFourAtATime(x.data(), four.data(), n)
          : 0;
  double worst = 0.0;
  for (int64_t j = 0; j < n; ++j) {
    ASSERT_TRUE(SameBits(out[j], EventProbabilityOfOne(x[j]))) << x[j];
    if (j < by_four) {
      ASSERT_TRUE(SameBits(four[j], out[j])) << x[j];
    }
    const long double exact = -std::expm1(-static_cast<long double>(x[j]));
    const double nearest = static_cast<double>(exact);
    const double ulp = std::nextafter(nearest, kInf) - nearest;
    worst = std::max(worst, static_cast<double>(std::fabs(out[j] - exact) / ulp));
  }
  EXPECT_LT(worst, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double ends[][2] = {{0.0, 0.0}, {kInf, 1.0}, {800.0, 1.0}, {-1.0, -std::expm1(1.0)}};
  for (const auto& c : ends) {
    const std::vector<double> same(4, c[0]);
    std::vector<double> probability(4);
    EventProbabilityOfEach(same.data(), probability.data(), 4);
    for (const double value : probability) EXPECT_DOUBLE_EQ(value, c[1]) << c[0];
  }
  EXPECT_TRUE(std::isnan(EventProbabilityOfOne(nan)));
}

}  // namespace
}  // namespace math_utils
