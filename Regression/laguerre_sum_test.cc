#include "Regression/laguerre_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "MathUtils/gaussian_quadrature.h"

namespace regression {
namespace {

// The shortcuts (stop once the rest is negligible, the rest at once when 1 - exp rounds to 1)
// give the plain sum over every point to rounding.
TEST(LaguerreSumTest, EqualsThePlainSumOverEveryPoint) {
  for (const double r : {0.5, 1.0, 2.0}) {
    std::vector<math_utils::GaussianQuadratureTuple> points;
    ASSERT_TRUE(math_utils::ComputeGaussLaguerreQuadrature(40, 1.0 / r - 1.0, 0.0, 1.0, &points));
    LaguerreSumTable table;
    BuildLaguerreSumTable(points, &table);
    EXPECT_FALSE(table.has_zero_abscissa_);
    for (const double z : {-1e-12, -1e-6, -0.01, -0.3, -1.0, -7.5, -60.0, -1e4}) {
      double plain = 0.0;
      for (const math_utils::GaussianQuadratureTuple& point : points) {
        plain += point.weight_ * point.abscissa_ / -std::expm1(point.abscissa_ * z);
      }
      EXPECT_NEAR(LaguerreSum(table, z), plain, 1e-14 * plain) << "r = " << r << ", z = " << z;
    }
    // z = -infinity: every denominator is 1.
    double weights_times_abscissas = 0.0;
    for (const math_utils::GaussianQuadratureTuple& point : points) {
      weights_times_abscissas += point.weight_ * point.abscissa_;
    }
    EXPECT_NEAR(LaguerreSum(table, -std::numeric_limits<double>::infinity()),
                weights_times_abscissas, 1e-14 * weights_times_abscissas);
  }
  std::vector<math_utils::GaussianQuadratureTuple> with_zero = {{1.0, 0.0}, {1.0, 2.0}};
  LaguerreSumTable table;
  BuildLaguerreSumTable(with_zero, &table);
  EXPECT_TRUE(table.has_zero_abscissa_);
}

}  // namespace
}  // namespace regression
