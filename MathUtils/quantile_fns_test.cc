#include "MathUtils/quantile_fns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "MathUtils/gamma_fns.h"

namespace math_utils {
namespace {

std::string Printed(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

TEST(QuantileFnsTest, ChiSquaredMatchesReferenceQuantiles) {
  struct Case {
    double p;
    double df;
    double quantile;
  };
  const Case cases[] = {
      // Published chi-squared tables.
      {0.95, 1.0, 3.841458820694},
      {0.95, 2.0, 5.991464547108},
      {0.95, 10.0, 18.307038053275},
      {0.05, 1.0, 0.003932140000019522},
      // With two degrees of freedom the quantile is -2 ln(1 - p).
      {0.1, 2.0, -2.0 * std::log(0.9)},
      {0.5, 2.0, -2.0 * std::log(0.5)},
      {0.99, 2.0, -2.0 * std::log(0.01)},
  };
  for (const Case& c : cases) {
    double x = -1.0;
    std::string printed = Printed([&] { EXPECT_TRUE(ChiSquaredICDF(c.p, c.df, &x)); });
    EXPECT_EQ(printed, "");
    EXPECT_NEAR(x, c.quantile, 1e-6 * c.quantile) << "p " << c.p << ", df " << c.df;
  }
}

TEST(QuantileFnsTest, StandardNormalMatchesReferenceQuantiles) {
  struct Case {
    double p;
    double quantile;
  };
  // Reference quantiles from Wichura's algorithm AS 241 (double precision).
  const Case cases[] = {
      {0.975, 1.9599639845400536},
      {0.025, -1.9599639845400536},
      {0.9, 1.2815515655446008},
      {0.1, -1.2815515655446008},
      {0.99, 2.3263478740408408},
      // Probabilities that differ from a six-digit number beyond its sixth digit.
      {0.97500001, 1.959964155640914},
      {0.9999999, 5.199337582290662},
      {1e-7, -5.199337582192817},
      {0.500000001, 2.506628203738712e-09},
  };
  for (const Case& c : cases) {
    double x = 0.0;
    ASSERT_TRUE(StandardNormalICDF(c.p, &x)) << c.p;
    // The search stops once two guesses a, b satisfy |a - b| <= 1e-8 (min(|a|, |b|) + 1e-6).
    EXPECT_NEAR(x, c.quantile, 3e-8 * (std::fabs(c.quantile) + 1e-6)) << c.p;
  }
}

TEST(QuantileFnsTest, ChiSquaredKeepsTheFullPrecisionOfItsArguments) {
  struct Case {
    double p;
    double df;
    double quantile;
  };
  const Case cases[] = {
      // Two degrees of freedom: -2 ln(1 - p).
      {0.9999999, 2.0, -2.0 * std::log1p(-0.9999999)},
      {0.97500001, 2.0, -2.0 * std::log1p(-0.97500001)},
      // One degree of freedom: the square of the standard normal quantile of (1 + p) / 2
      // (AS 241 for 0.99999995).
      {0.9999999, 1.0, 5.326723886681889 * 5.326723886681889},
  };
  for (const Case& c : cases) {
    double x = 0.0;
    ASSERT_TRUE(ChiSquaredICDF(c.p, c.df, &x)) << c.p << " " << c.df;
    EXPECT_NEAR(x, c.quantile, 3e-8 * c.quantile) << c.p << " " << c.df;
  }
  // A degrees-of-freedom value with more than six significant digits: the quantile's CDF is p.
  for (const double df : {12.3456789, 123.456789}) {
    double x = 0.0;
    ASSERT_TRUE(ChiSquaredICDF(0.95, df, &x)) << df;
    EXPECT_NEAR(RegularizedIncompleteGammaFunction(0.5 * df, 0.5 * x), 0.95, 2e-8) << df;
  }
}

// Above df/2 = 3773.446 the incomplete gamma series needs more than its 500 terms for x/2 just
// below df/2 + 1, where the search for any central quantile passes; the gamma routines would end
// the process there.
TEST(QuantileFnsTest, ChiSquaredRefusesDegreesOfFreedomBeyondTheGammaSeriesLimit) {
  for (const double p : {0.5, 1e-6, 0.999999}) {
    double x = 0.0;
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(ChiSquaredICDF(p, 7546.89, &x)) << p; }), "");
    EXPECT_NEAR(RegularizedIncompleteGammaFunction(0.5 * 7546.89, 0.5 * x), p, 1e-6 * p) << p;
  }
  struct Case {
    double df;
    const char* text;
  };
  const Case cases[] = {{7546.9, "7546.9"}, {10000.0, "10000"}, {1e9, "1000000000"}};
  for (const Case& c : cases) {
    double x = 42.0;
    bool ok = true;
    const std::string printed = Printed([&] { ok = ChiSquaredICDF(0.5, c.df, &x); });
    EXPECT_FALSE(ok) << c.text;
    EXPECT_EQ(x, 42.0) << c.text;
    EXPECT_EQ(printed, std::string("ERROR: Unable to compute ICDF for Chi-Squared with ") + c.text +
                           " degrees of freedom: the incomplete gamma function does not converge "
                           "for more than 7546.89.\n");
  }
}

TEST(QuantileFnsTest, ExactZerosAtTheStart) {
  double x = -1.0;
  // p - Phi(0) is exactly 0 for p = 0.5, and P(df/2, 0) - 0 for p = 0.
  ASSERT_TRUE(StandardNormalICDF(0.5, &x));
  EXPECT_EQ(x, 0.0);
  x = -1.0;
  ASSERT_TRUE(ChiSquaredICDF(0.0, 3.0, &x));
  EXPECT_EQ(x, 0.0);
}

TEST(QuantileFnsTest, NormalScalesTheStandardQuantile) {
  struct Case {
    double p;
    double mean;
    double variance;
    double quantile;
  };
  const Case cases[] = {
      {0.975, 1.0, 4.0, 1.0 + 2.0 * 1.959963984540},
      {0.1, -3.0, 0.25, -3.0 - 0.5 * 1.2815515655446004},
      {0.5, 7.0, 9.0, 7.0},
      // A variance of 0 gives the mean for any p.
      {0.975, 2.5, 0.0, 2.5},
      {0.1, -1.0, 0.0, -1.0},
  };
  for (const Case& c : cases) {
    double x = 0.0;
    ASSERT_TRUE(NormalICDF(c.p, c.mean, c.variance, &x)) << c.p;
    EXPECT_NEAR(x, c.quantile, 1e-6 * std::fabs(c.quantile)) << c.p;
  }
}

TEST(QuantileFnsTest, BadArgumentsFailSilently) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<bool(double*)> call;
  };
  const Case cases[] = {
      {"chi p 1.5", [](double* x) { return ChiSquaredICDF(1.5, 1.0, x); }},
      {"chi p -0.1", [](double* x) { return ChiSquaredICDF(-0.1, 1.0, x); }},
      {"chi p nan", [nan](double* x) { return ChiSquaredICDF(nan, 1.0, x); }},
      // The incomplete gamma function would end the process on a shape of 0.
      {"chi df 0", [](double* x) { return ChiSquaredICDF(0.5, 0.0, x); }},
      {"chi df -2", [](double* x) { return ChiSquaredICDF(0.5, -2.0, x); }},
      {"chi df inf",
       [](double* x) { return ChiSquaredICDF(0.5, std::numeric_limits<double>::infinity(), x); }},
      {"normal p 1.5", [](double* x) { return StandardNormalICDF(1.5, x); }},
      {"normal p -0.1", [](double* x) { return StandardNormalICDF(-0.1, x); }},
      {"normal p nan", [nan](double* x) { return StandardNormalICDF(nan, x); }},
      {"general p 1.5", [](double* x) { return NormalICDF(1.5, 0.0, 1.0, x); }},
      {"negative variance", [](double* x) { return NormalICDF(0.5, 0.0, -1.0, x); }},
  };
  for (const Case& c : cases) {
    double x = 42.0;
    bool ok = true;
    EXPECT_EQ(Printed([&] { ok = c.call(&x); }), "") << c.name;
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(x, 42.0) << c.name;
  }
  EXPECT_FALSE(ChiSquaredICDF(0.5, 1.0, nullptr));
  EXPECT_FALSE(StandardNormalICDF(0.5, nullptr));
  EXPECT_FALSE(NormalICDF(0.5, 0.0, 1.0, nullptr));
}

TEST(QuantileFnsTest, ProbabilityOneEndsWhereTheCdfRoundsToOne) {
  // 1 - Phi(x) is exactly 0 once Phi rounds to 1; the search stops there instead of running on.
  double x = 0.0;
  ASSERT_TRUE(StandardNormalICDF(1.0, &x));
  EXPECT_GT(x, 5.0);
  EXPECT_EQ(std::erf(x / std::sqrt(2.0)), 1.0);
}

}  // namespace
}  // namespace math_utils
