#include "Regression/laguerre_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "MathUtils/gaussian_quadrature.h"

namespace regression {
namespace {

// Every term of the plain sum over every point, in long double.
long double PlainSum(const std::vector<math_utils::GaussianQuadratureTuple>& points,
                     const double z) {
  long double sum = 0.0L;
  for (const math_utils::GaussianQuadratureTuple& point : points) {
    sum += static_cast<long double>(point.weight_) * point.abscissa_ /
           -std::expm1(static_cast<long double>(point.abscissa_) * z);
  }
  return sum;
}

// The sum stops after as many terms as the band of |z| asks for and adds the rest as the plain
// sum of omega_l y_l; neither shortcut may move it from the plain sum over every point by more
// than rounding. The rules span the r the E-steps take (r = 0.007: points far from 0; r = 100:
// the first point near 0), z from where every denominator needs expm1 to where none is below 1,
// band edges included, and a dense sweep reaches every band the E-steps meet.
TEST(LaguerreSumTest, EqualsThePlainSumOverEveryPoint) {
  std::mt19937_64 generator(27);
  std::uniform_real_distribution<double> log_magnitude(std::log(1e-12), std::log(1e4));
  for (const double r : {0.007, 0.1, 0.5, 1.0, 2.0, 100.0}) {
    std::vector<math_utils::GaussianQuadratureTuple> points;
    ASSERT_TRUE(math_utils::ComputeGaussLaguerreQuadrature(40, 1.0 / r - 1.0, 0.0, 1.0, &points));
    LaguerreSumTable table;
    BuildLaguerreSumTable(points, &table);
    EXPECT_FALSE(table.has_zero_abscissa_);
    std::vector<double> zs = {-1e-30, -1e-12, -1e-6, -0.01, -0.3, -1.0, -7.5, -60.0, -1e4, -1e300};
    for (const double edge :
         {1.0, 0.5, 0.25, 1.25, 3.5, std::ldexp(1.0, -64), std::ldexp(1.0, 64)}) {
      zs.push_back(-edge);
      zs.push_back(-std::nextafter(edge, 0.0));
    }
    for (int i = 0; i < 20000; ++i) zs.push_back(-std::exp(log_magnitude(generator)));
    for (const double z : zs) {
      const long double plain = PlainSum(points, z);
      const double sum = LaguerreSum(table, z);
      ASSERT_LE(std::fabs(sum - plain), 1e-14 * plain) << "r = " << r << ", z = " << z;
    }
    // z = -infinity: every denominator is 1.
    const double weights_times_abscissas = PlainSum(points, -std::numeric_limits<double>::max());
    EXPECT_NEAR(LaguerreSum(table, -std::numeric_limits<double>::infinity()),
                weights_times_abscissas, 1e-14 * weights_times_abscissas);
  }
}

// z = 0 divides by 0, as the plain sum does; z > 0 and NaN are no frailty integral's argument.
TEST(LaguerreSumTest, ArgumentsOutsideTheIntegral) {
  std::vector<math_utils::GaussianQuadratureTuple> points;
  ASSERT_TRUE(math_utils::ComputeGaussLaguerreQuadrature(40, 0.0, 0.0, 1.0, &points));
  LaguerreSumTable table;
  BuildLaguerreSumTable(points, &table);
  EXPECT_EQ(LaguerreSum(table, -0.0), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(LaguerreSum(table, 0.5)));
  EXPECT_TRUE(std::isnan(LaguerreSum(table, std::numeric_limits<double>::quiet_NaN())));

  std::vector<math_utils::GaussianQuadratureTuple> with_zero = {{1.0, 0.0}, {1.0, 2.0}};
  BuildLaguerreSumTable(with_zero, &table);
  EXPECT_TRUE(table.has_zero_abscissa_);
}

}  // namespace
}  // namespace regression
