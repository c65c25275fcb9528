#include "MathUtils/quantile_fns.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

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
  // Reference quantiles from 50-digit arithmetic (bisection of erfc(-x / sqrt 2) / 2 = p at the
  // double p). The value at 1e-10 is also the published -6.3613409024040557.
  const Case cases[] = {
      {0.975, 1.9599639845400539},
      {0.025, -1.9599639845400542},
      {0.9, 1.2815515655446006},
      {0.1, -1.2815515655446004},
      {0.99, 2.3263478740408408},
      // Probabilities that differ from a six-digit number beyond its sixth digit.
      {0.97500001, 1.9599641556409142},
      {0.9999999, 5.1993375822906611},
      {1e-7, -5.1993375821928169},
      {0.500000001, 2.5066282037387114e-09},
      // The far tails, down to the smallest normal double and up to the largest double below 1.
      {1e-10, -6.3613409024040562},
      {1e-15, -7.9413453261709968},
      {1e-20, -9.2623400897984076},
      {1e-100, -21.273453560965324},
      {1e-300, -37.047096299361199},
      {DBL_MIN, -37.519379347144500},
      {1 - 1e-10, 6.3613408896974219},
      {1 - 1e-16, 8.2095361516013869},
  };
  for (const Case& c : cases) {
    double x = 0.0;
    ASSERT_TRUE(StandardNormalICDF(c.p, &x)) << c.p;
    EXPECT_NEAR(x, c.quantile, 1e-12 * std::fabs(c.quantile)) << c.p;
  }
}

// The relative error of x as the standard normal quantile of p, by one Newton step on the tail
// that p lies in: erfc keeps its relative precision far out, and beside the centre p - 0.5 (exact
// there) against erf keeps that of a small x.
double StandardNormalQuantileError(const double p, const double x) {
  const double q = p <= 0.5 ? p : 1.0 - p;
  const double z = p <= 0.5 ? x : -x;
  const double residual = q >= 0.25 ? 0.5 * std::erf(z / std::sqrt(2.0)) - (q - 0.5)
                                    : 0.5 * std::erfc(-z / std::sqrt(2.0)) - q;
  const double density = std::exp(-0.5 * z * z) / std::sqrt(2.0 * M_PI);
  return std::fabs(residual / density / z);
}

TEST(QuantileFnsTest, StandardNormalKeepsItsPrecisionAcrossTheRange) {
  std::vector<double> probabilities = {DBL_MIN, std::nextafter(1.0, 0.0), 0.25, 0.75};
  for (double exponent = -307.6; exponent < 0.0; exponent += 0.05) {
    probabilities.push_back(std::pow(10.0, exponent));
    probabilities.push_back(1.0 - std::pow(10.0, exponent));
  }
  for (const double p : probabilities) {
    if (!(p < 1.0)) continue;
    double x = 0.0;
    ASSERT_TRUE(StandardNormalICDF(p, &x)) << p;
    EXPECT_LT(StandardNormalQuantileError(p, x), 1e-12) << p << " " << x;
  }
}

TEST(QuantileFnsTest, StandardNormalRefusesProbabilitiesWithoutAFullPrecisionQuantile) {
  struct Case {
    double p;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {1e-310, "1e-310"},
      {std::nextafter(DBL_MIN, 0.0), "2.225073858507201e-308"},
      {1.0, "1"},
  };
  for (const Case& c : cases) {
    double x = 42.0;
    bool ok = true;
    const std::string printed = Printed([&] { ok = StandardNormalICDF(c.p, &x); });
    EXPECT_FALSE(ok) << c.text;
    EXPECT_EQ(x, 42.0) << c.text;
    EXPECT_EQ(printed, std::string("ERROR: Unable to compute ICDF for Standard Normal at p = ") +
                           c.text + ": p must be at least 2.2250738585072014e-308 and below 1.\n");
  }
  double x = 42.0;
  bool ok = true;
  EXPECT_EQ(Printed([&] { ok = NormalICDF(1.0, 3.0, 4.0, &x); }),
            "ERROR: Unable to compute ICDF for Standard Normal at p = 1: p must be at least "
            "2.2250738585072014e-308 and below 1.\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(x, 42.0);
}

TEST(QuantileFnsTest, ChiSquaredKeepsItsPrecisionInTheTails) {
  struct Case {
    double p;
    double df;
    double quantile;
  };
  const double kHalfPi = 0.5 * M_PI;
  const Case cases[] = {
      // Two degrees of freedom: -2 ln(1 - p), with 1 - p exact near 1.
      {1e-10, 2.0, -2.0 * std::log1p(-1e-10)},
      {1e-100, 2.0, 2e-100},
      {1 - 1e-10, 2.0, -2.0 * std::log(1.0 - (1 - 1e-10))},
      // One degree of freedom: the square of the normal quantile of (1 - p) / 2, which is
      // (pi / 2) p^2 (1 + pi p^2 / 6 + ...) for a small p; near 1 the normal quantile of
      // 5.000000413701855e-11 (50-digit arithmetic).
      {1e-10, 1.0, kHalfPi * 1e-20},
      {1e-100, 1.0, kHalfPi * 1e-200},
      {1 - 1e-10, 1.0, 6.4669510747324191 * 6.4669510747324191},
      // Ten degrees of freedom: 50-digit arithmetic.
      {1e-10, 10.0, 0.052331065631905410},
      {1e-100, 10.0, 5.2103421693947038e-20},
      {1 - 1e-10, 10.0, 68.167617951904135},
  };
  for (const Case& c : cases) {
    double x = 0.0;
    std::string printed = Printed([&] { EXPECT_TRUE(ChiSquaredICDF(c.p, c.df, &x)); });
    EXPECT_EQ(printed, "");
    // The gamma functions' ln Gamma is good to about 1e-10.
    EXPECT_NEAR(x, c.quantile, 1e-10 * c.quantile) << c.p << " " << c.df;
  }
}

TEST(QuantileFnsTest, ChiSquaredRefusesProbabilitiesWithoutAFullPrecisionQuantile) {
  struct Case {
    double p;
    double df;
    std::string message;
  };
  const std::string kRange = "p must be 0, or at least 2.2250738585072014e-308 and below 1.\n";
  const Case cases[] = {
      {1.0, 2.0, "at p = 1 with 2 degrees of freedom: " + kRange},
      {1e-310, 2.0, "at p = 1e-310 with 2 degrees of freedom: " + kRange},
      // (pi / 2) 1e-400.
      {1e-200, 1.0,
       "at p = 1e-200 with 1 degrees of freedom: the quantile is below "
       "2.2250738585072014e-308.\n"},
  };
  for (const Case& c : cases) {
    double x = 42.0;
    bool ok = true;
    const std::string printed = Printed([&] { ok = ChiSquaredICDF(c.p, c.df, &x); });
    EXPECT_FALSE(ok) << c.message;
    EXPECT_EQ(x, 42.0) << c.message;
    EXPECT_EQ(printed, "ERROR: Unable to compute ICDF for Chi-Squared " + c.message);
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
  // The centre of the normal, and the lower end of the chi-squared.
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

}  // namespace
}  // namespace math_utils
