/*
 * Checks the distribution functions against closed forms and known quantiles, and checks that a
 * refused call returns false and leaves the result alone. For the refusals the result starts at
 * -1.0, which no distribution function can return, so an unwanted write shows. The last test is a
 * death test, since the call it makes ends the process.
 */
#include "MathUtils/cdf_fns.h"

#include <unistd.h>

#include <cmath>
#include <limits>

#include "gtest/gtest.h"

namespace math_utils {
namespace {

TEST(CdfFnsTest, StandardNormalCDF) {
  EXPECT_EQ(StandardNormalCDF(0.0), 0.5);
  // Phi(1.96) = 1 - erfc(1.96 / sqrt 2) / 2 = 0.9750021048517796; Phi(-1) = 0.15865525393145707.
  EXPECT_NEAR(StandardNormalCDF(1.96), 0.9750021048517796, 1e-15);
  EXPECT_NEAR(StandardNormalCDF(-1.0), 0.15865525393145707, 1e-15);
  // The normal distribution is symmetric about 0, so the two tails must add up to 1.
  EXPECT_NEAR(StandardNormalCDF(2.5) + StandardNormalCDF(-2.5), 1.0, 1e-15);
  EXPECT_TRUE(std::isnan(StandardNormalCDF(std::nan(""))));
}

TEST(CdfFnsTest, NormalCDF) {
  double result = -1.0;
  ASSERT_TRUE(NormalCDF(13.92, 10.0, 4.0, &result));  // z = (13.92 - 10) / 2 = 1.96
  EXPECT_NEAR(result, 0.9750021048517796, 1e-15);
  ASSERT_TRUE(NormalCDF(10.0, 10.0, 9.0, &result));
  EXPECT_EQ(result, 0.5);

  struct StepCase {
    double x;
    double expected;
  };
  // The mean is 1.0, so x = 1.0 sits on the step itself and must already give 1.0, while 0.5 lies
  // below it.
  const StepCase steps[] = {{1.0, 1.0}, {2.0, 1.0}, {0.5, 0.0}};
  for (const StepCase& c : steps) {
    result = -1.0;
    EXPECT_TRUE(NormalCDF(c.x, 1.0, 0.0, &result)) << c.x;
    EXPECT_EQ(result, c.expected) << c.x;
  }

  result = -1.0;
  EXPECT_FALSE(NormalCDF(1.0, 0.0, -1.0, &result));
  EXPECT_EQ(result, -1.0);
  EXPECT_FALSE(NormalCDF(1.0, 0.0, 1.0, nullptr));
}

TEST(CdfFnsTest, ChiSquaredCDF) {
  double result = -1.0;
  // With 2 degrees of freedom the distribution function is 1 - exp(-x / 2).
  for (const double x : {0.5, 2.0, 5.991464547107979}) {
    ASSERT_TRUE(ChiSquaredCDF(x, 2.0, &result));
    EXPECT_NEAR(result, 1.0 - std::exp(-x / 2.0), 1e-10) << x;
  }
  // With 1 degree of freedom it is erf(sqrt(x / 2)): 3.841458820694124 is its 95% point.
  ASSERT_TRUE(ChiSquaredCDF(3.841458820694124, 1.0, &result));
  EXPECT_NEAR(result, 0.95, 1e-10);
  ASSERT_TRUE(ChiSquaredCDF(0.0, 3.0, &result));
  EXPECT_EQ(result, 0.0);

  result = -1.0;
  EXPECT_FALSE(ChiSquaredCDF(-0.1, 2.0, &result));
  EXPECT_FALSE(ChiSquaredCDF(1.0, -2.0, &result));
  EXPECT_EQ(result, -1.0);
  EXPECT_FALSE(ChiSquaredCDF(1.0, 2.0, nullptr));
}

TEST(CdfFnsDeathTest, ChiSquaredWithoutDegreesOfFreedomEndsTheProcess) {
  double result = 0.0;
  // EXPECT_EXIT matches its pattern against stderr only, so dup2 first sends stdout there too; the
  // pattern then holds whichever stream carries the message.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        ChiSquaredCDF(1.0, 0.0, &result);
      },
      ::testing::ExitedWithCode(1),
      "^Invalid arguments in routine RegularizedIncompleteGammaFunction\n$");
}

}  // namespace
}  // namespace math_utils
