/*
 * Checks scalar and vector comparison helpers at the edges of their rules: the switch between
 * absolute and relative difference, thresholds that count equality as converged, NaN operands, and
 * lists of unequal length. The scalar tests come first, and the vector tests then apply the same
 * rules element by element, with either one shared setting or one per element. Expected values are
 * small enough to work out by hand, and the tests share nothing but a constant NaN.
 */
#include "MathUtils/number_comparison.h"

#include <cmath>
#include <limits>
#include <vector>

#include "gtest/gtest.h"

namespace math_utils {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The third argument sets how near zero an operand may be before the plain difference is used. For
// 100 and 101 both magnitudes exceed 0.01, giving 1/100 = 0.01; for 0.005 and 1 the first is
// within 0.01, giving 0.995 rather than 0.995/0.005 = 199.
TEST(NumberComparisonTest, SafeDifferenceSwitchesBetweenAbsoluteAndRelative) {
  struct Case {
    double a;
    double b;
    double delta;
    double expected;
  };
  const Case cases[] = {
      {100.0, 101.0, 0.01, 0.01},  // relative to the smaller magnitude
      {101.0, 100.0, 0.01, 0.01},  // symmetric
      {0.005, 1.0, 0.01, 0.995},   // an operand within delta: absolute
      {1.0, 0.005, 0.01, 0.995},   // either operand counts
      {1e-7, 2e-7, 0.0, 1e-7},     // smaller magnitude negligible: absolute
      {1e-5, 2e-5, 0.0, 1.0},      // above the negligible magnitude: relative
      {-3.0, 3.0, 0.01, 2.0},      // relative to |-3|
      {0.01, 0.02, 0.01, 0.01},    // |a| equal to delta is still absolute
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(AbsoluteDifferenceSafe(c.a, c.b, c.delta), c.expected, 1e-12)
        << c.a << " " << c.b << " " << c.delta;
  }
}

// The divisor is the smaller magnitude plus delta: 2/(2+0) = 1, 2/(2+2) = 0.5, and for -4 and 2 it
// is 6/(2+1) = 2.
TEST(NumberComparisonTest, SafeTwoDifferenceDividesBySmallerPlusDelta) {
  EXPECT_DOUBLE_EQ(AbsoluteDifferenceSafeTwo(2.0, 4.0, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(AbsoluteDifferenceSafeTwo(2.0, 4.0, 2.0), 0.5);
  EXPECT_DOUBLE_EQ(AbsoluteDifferenceSafeTwo(-4.0, 2.0, 1.0), 2.0);
  EXPECT_TRUE(AbsoluteConvergenceSafeTwo(2.0, 4.0, 2.0, 0.5));
  EXPECT_FALSE(AbsoluteConvergenceSafeTwo(2.0, 4.0, 2.0, 0.49));
}

TEST(NumberComparisonTest, ConvergenceIsInclusiveAndNaNNeverConverges) {
  EXPECT_TRUE(AbsoluteConvergence(1.0, 1.0 + 1e-7, 1e-6));
  EXPECT_TRUE(AbsoluteConvergence(1.0, 1.5, 0.5));  // a difference equal to epsilon converges
  EXPECT_FALSE(AbsoluteConvergence(1.0, 1.5000001, 0.5));
  // The epsilon of 1e9 is huge so that only the NaN can be what fails the comparison; two NaNs do
  // not match each other either.
  EXPECT_FALSE(AbsoluteConvergence(kNaN, 1.0, 1e9));
  EXPECT_FALSE(AbsoluteConvergenceSafe(kNaN, kNaN, 0.01, 1e9));
  EXPECT_TRUE(std::isnan(AbsoluteDifferenceSafe(kNaN, 1.0, 0.01)));
  EXPECT_TRUE(std::isnan(AbsoluteDifference(1.0, kNaN)));
  EXPECT_TRUE(AbsoluteConvergenceSafe(100.0, 101.0, 0.01, 0.01));
  EXPECT_FALSE(AbsoluteConvergenceSafe(100.0, 101.0, 0.01, 0.0099));
}

TEST(NumberComparisonTest, FloatEq) {
  // Equal magnitudes with opposite signs must not match: the relative difference is 6/3 = 2.
  EXPECT_FALSE(FloatEq(-3.0, 3.0, 0.01, 1e-6));
  EXPECT_TRUE(FloatEq(1.0, 1.0000005, 0.01, 1e-6));
  EXPECT_FALSE(FloatEq(1.0, 1.00001, 0.01, 1e-6));
  // The gap of 5e-7 passes as an absolute difference; divided by 0.005 it would be 1e-4 and fail.
  EXPECT_TRUE(FloatEq(0.005, 0.0050005, 0.01, 1e-6));  // absolute near zero
  // The float form widens first: 1.0000001f is stored as 1.00000011920929, 1.19e-7 apart.
  const float one = 1.0f;
  const float near_one = 1.0000001f;
  EXPECT_TRUE(FloatEq(one, near_one, 0.01, 1e-6));
  EXPECT_FALSE(FloatEq(one, near_one, 0.01, 1e-7));
}

TEST(NumberComparisonTest, VectorConvergenceForms) {
  const std::vector<double> empty;
  const std::vector<double> v = {1.0, 100.0};
  const std::vector<double> w = {1.0 + 1e-7, 101.0};
  // Two empty vectors have no pair that could differ, so they converge, while a length mismatch
  // fails even under an epsilon of 10.
  EXPECT_TRUE(VectorAbsoluteConvergence(empty, empty, 1e-6));
  EXPECT_FALSE(VectorAbsoluteConvergence(v, {1.0}, 10.0));
  EXPECT_TRUE(VectorAbsoluteConvergence(v, w, 1.0));
  EXPECT_FALSE(VectorAbsoluteConvergence(v, w, 0.5));
  EXPECT_TRUE(VectorAbsoluteConvergence(v, w, std::vector<double>{1e-6, 1.0}));
  // Epsilons pair with elements by index: the 1.0 covers only the first pair, and the second
  // pair's difference of 1 exceeds 0.5.
  EXPECT_FALSE(VectorAbsoluteConvergence(v, w, std::vector<double>{1.0, 0.5}));
  EXPECT_FALSE(VectorAbsoluteConvergence(v, w, std::vector<double>{1.0}));  // short epsilons

  EXPECT_TRUE(VectorAbsoluteConvergenceSafe(v, w, 0.01, 0.01));  // 1e-7 and 1/100
  EXPECT_FALSE(VectorAbsoluteConvergenceSafe(v, w, 0.01, 0.009));
  // The delta of 200 is above both 100 and 101, so the second pair is compared absolutely, 1
  // against an epsilon of 1.0.
  EXPECT_TRUE(VectorAbsoluteConvergenceSafe(v, w, std::vector<double>{0.01, 200.0},
                                            std::vector<double>{1e-6, 1.0}));
  EXPECT_FALSE(VectorAbsoluteConvergenceSafe(v, w, std::vector<double>{0.01},
                                             std::vector<double>{1e-6, 1.0}));
  EXPECT_TRUE(VectorAbsoluteConvergenceSafeTwo(v, w, 0.0, 0.01));
  EXPECT_FALSE(VectorAbsoluteConvergenceSafeTwo(v, w, 0.0, 0.0099));
  // The second pair gives 1/(100+100) = 0.005, equal to its epsilon.
  EXPECT_TRUE(VectorAbsoluteConvergenceSafeTwo(v, w, std::vector<double>{0.0, 100.0},
                                               std::vector<double>{1e-6, 0.005}));
  EXPECT_FALSE(VectorAbsoluteConvergenceSafeTwo(v, w, std::vector<double>{0.0, 100.0},
                                                std::vector<double>{1e-6}));
  EXPECT_FALSE(VectorAbsoluteConvergence({kNaN}, {kNaN}, 1.0));
}

TEST(NumberComparisonTest, VectorDifferenceForms) {
  const std::vector<double> empty;
  // A length mismatch is reported as -1, which no absolute difference can equal, so it stays
  // distinct from the 0 of two empty vectors.
  EXPECT_EQ(VectorAbsoluteDifference({1.0, 2.0}, {1.0, 2.0, 3.0}), -1.0);
  EXPECT_EQ(VectorAbsoluteDifference(empty, empty), 0.0);
  EXPECT_EQ(VectorAbsoluteDifference({1.0, kNaN}, {2.0, 5.0}), 1.0);  // NaN passed over
  EXPECT_EQ(VectorAbsoluteDifference({1.0, 7.0}, {2.0, 4.0}), 3.0);

  const std::vector<double> v = {100.0, 0.005};
  const std::vector<double> w = {101.0, 1.0};
  EXPECT_NEAR(VectorAbsoluteDifferenceSafe(v, w, 0.01), 0.995, 1e-12);
  // A delta of 200 makes the first pair absolute, giving 1, and a delta of 0 makes the second
  // relative, giving 0.995/0.005 = 199; the larger is returned.
  EXPECT_NEAR(VectorAbsoluteDifferenceSafe(v, w, std::vector<double>{200.0, 0.0}), 199.0, 1e-9);
  EXPECT_EQ(VectorAbsoluteDifferenceSafe(v, w, std::vector<double>{0.01}), -1.0);
  EXPECT_EQ(VectorAbsoluteDifferenceSafe(v, w, std::vector<double>{0.01, 0.01, 0.01}), -1.0);
  EXPECT_EQ(VectorAbsoluteDifferenceSafe(v, {1.0}, 0.01), -1.0);
  EXPECT_EQ(VectorAbsoluteDifferenceSafe(empty, empty, 0.01), 0.0);

  EXPECT_DOUBLE_EQ(VectorAbsoluteDifferenceSafeTwo({2.0, 1.0}, {4.0, 1.5}, 0.0), 1.0);
  // Both pairs come to 0.5 here: 2/(2+2) and 0.5/(1+0).
  EXPECT_DOUBLE_EQ(
      VectorAbsoluteDifferenceSafeTwo({2.0, 1.0}, {4.0, 1.5}, std::vector<double>{2.0, 0.0}), 0.5);
  EXPECT_EQ(VectorAbsoluteDifferenceSafeTwo({2.0}, {4.0}, std::vector<double>{}), -1.0);
}

}  // namespace
}  // namespace math_utils
