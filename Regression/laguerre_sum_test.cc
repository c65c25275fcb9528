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

// Distance from `value` to `reference` in units of the spacing of doubles at `reference`.
double UlpsApart(const double value, const double reference) {
  const double spacing =
      std::nextafter(std::fabs(reference), std::numeric_limits<double>::infinity()) -
      std::fabs(reference);
  return std::fabs(value - reference) / spacing;
}

// The sum's own exp and expm1 for x <= 0 against the library's, densely over the range they
// serve: linear steps over [-708, 0] (every reduction n, both sides of every half-way point),
// and steps by a constant factor from near 0 (where expm1 must keep its digits and exp must
// give exactly 1 or its neighbour) to the underflow edge.
TEST(LaguerreSumTest, ExpAndExpm1OfNonPositiveArguments) {
  using laguerre_sum_internal::Expm1OfNonPositive;
  using laguerre_sum_internal::ExpOfNonPositive;
  using laguerre_sum_internal::kExpUnderflowEdge;
  std::vector<double> xs = {0.0, -0.0, -std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::min(), kExpUnderflowEdge};
  for (int i = 1; i < 400000; ++i) xs.push_back(kExpUnderflowEdge * i / 400000.0);
  for (double x = -1e-300; x > kExpUnderflowEdge; x *= 1.001) xs.push_back(x);
  for (int k = 1; k < 1022; ++k) {
    const double half_way = -(k + 0.5) * std::log(2.0);
    xs.push_back(std::nextafter(half_way, 0.0));
    xs.push_back(std::nextafter(half_way, -1.0));
  }
  for (const double x : xs) {
    if (x < kExpUnderflowEdge) continue;
    ASSERT_LE(UlpsApart(ExpOfNonPositive(x), std::exp(x)), 2.0) << "x = " << x;
    ASSERT_LE(UlpsApart(Expm1OfNonPositive(x), std::expm1(x)), 2.0) << "x = " << x;
  }
  // Below the edge exp is 0 and expm1 -1 (both true to far below rounding), down to -infinity.
  for (const double x : {std::nextafter(kExpUnderflowEdge, -1e3), -745.2, -1e300,
                         -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(ExpOfNonPositive(x), 0.0) << "x = " << x;
    EXPECT_EQ(Expm1OfNonPositive(x), -1.0) << "x = " << x;
  }
}

// The sum stops after as many terms as the band of |z| asks for and adds the rest as the plain
// sum of omega_l y_l; neither that nor its own exp may move it from the plain sum over every point
// by more than rounding. The rules span the r the E-steps take (r = 0.007: points far from 0;
// r = 100: the first point near 0), with the 40 points the E-steps use and an odd number; z from
// where every denominator loses digits to 1 - exp to where none is below 1, band edges included,
// a sweep in small steps that reaches every band the E-steps meet and a random one.
TEST(LaguerreSumTest, EqualsThePlainSumOverEveryPoint) {
  std::mt19937_64 generator(27);
  std::uniform_real_distribution<double> log_magnitude(std::log(1e-12), std::log(1e4));
  struct Rule {
    int num_points;
    double r;
  };
  const Rule rules[] = {{40, 0.007}, {40, 0.1},   {40, 0.5}, {40, 1.0},
                        {40, 2.0},   {40, 100.0}, {15, 0.5}, {15, 100.0}};
  for (const Rule& rule : rules) {
    const double r = rule.r;
    std::vector<math_utils::GaussianQuadratureTuple> points;
    ASSERT_TRUE(math_utils::ComputeGaussLaguerreQuadrature(rule.num_points, 1.0 / r - 1.0, 0.0, 1.0,
                                                           &points));
    LaguerreSumTable table;
    BuildLaguerreSumTable(points, &table);
    EXPECT_FALSE(table.has_zero_abscissa_);
    std::vector<double> zs = {-1e-30, -1e-12, -1e-6, -0.01, -0.3, -1.0, -7.5, -60.0, -1e4, -1e300};
    for (const double edge :
         {1.0, 0.5, 0.25, 1.25, 3.5, std::ldexp(1.0, -64), std::ldexp(1.0, 64)}) {
      zs.push_back(-edge);
      zs.push_back(-std::nextafter(edge, 0.0));
    }
    for (double z = -1e-18; z > -1e3; z *= 1.003) zs.push_back(z);
    for (int i = 0; i < 20000; ++i) zs.push_back(-std::exp(log_magnitude(generator)));
    for (const double z : zs) {
      const long double plain = PlainSum(points, z);
      const double sum = LaguerreSum(table, z);
      ASSERT_LE(std::fabs(sum - plain), 1e-14 * plain)
          << rule.num_points << " points, r = " << r << ", z = " << z;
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
