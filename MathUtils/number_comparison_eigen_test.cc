/*
 * Checks the Eigen vector forms against hand-worked distances. Tables cover the common-tolerance
 * forms, and wherever lengths match, the same case is repeated with constant tolerance vectors, so
 * both overloads must agree. Separate checks give elements different tolerances, which would
 * expose a mix-up of positions.
 */
#include "MathUtils/number_comparison_eigen.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <limits>

namespace math_utils {
namespace {

Eigen::VectorXd Vec(std::initializer_list<double> values) {
  // Sizing the vector leaves its entries unset; the loop below fills each one.
  Eigen::VectorXd v(values.size());
  Eigen::Index i = 0;
  for (const double x : values) v(i++) = x;
  return v;
}

const double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(NumberComparisonEigenTest, DifferenceForms) {
  struct Case {
    const char* name;
    Eigen::VectorXd v;
    Eigen::VectorXd w;
    double delta;
    double safe;      // VectorAbsoluteDifferenceSafe
    double safe_two;  // VectorAbsoluteDifferenceSafeTwo
  };
  // In the "nan" case the first pair gives 1 / 1 = 1 under both rules and the second is skipped,
  // while "all nan" leaves the starting 0.
  const Case cases[] = {
      // 100 vs 101 counts relative to 100 (0.01); 0.001 vs 0.002 absolutely (0.001). Safe-two:
      // 1 / 100.01 and 0.001 / 0.011.
      {"mixed", Vec({100, 0.001}), Vec({101, 0.002}), 0.01, 0.01, 0.001 / 0.011},
      {"safe two", Vec({2}), Vec({4}), 0.0, 1.0, 1.0},
      {"empty", Eigen::VectorXd(), Eigen::VectorXd(), 0.01, 0.0, 0.0},
      {"lengths differ", Vec({1, 2}), Vec({1, 2, 3}), 0.01, -1.0, -1.0},
      // A NaN distance is passed over.
      {"nan", Vec({1, kNan}), Vec({2, 5}), 0.0, 1.0, 1.0},
      {"all nan", Vec({kNan}), Vec({kNan}), 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(VectorAbsoluteDifferenceSafe(c.v, c.w, c.delta), c.safe) << c.name;
    EXPECT_DOUBLE_EQ(VectorAbsoluteDifferenceSafeTwo(c.v, c.w, c.delta), c.safe_two) << c.name;
    // The per-element forms with every delta equal give the same.
    if (c.v.size() == c.w.size()) {
      // Built to v's length, so this runs only for equal lengths; the mismatch case is settled by
      // the calls above.
      const Eigen::VectorXd deltas = Eigen::VectorXd::Constant(c.v.size(), c.delta);
      EXPECT_DOUBLE_EQ(VectorAbsoluteDifferenceSafe(c.v, c.w, deltas), c.safe) << c.name;
      EXPECT_DOUBLE_EQ(VectorAbsoluteDifferenceSafeTwo(c.v, c.w, deltas), c.safe_two) << c.name;
    }
  }
}

TEST(NumberComparisonEigenTest, PerElementDeltas) {
  // 100 vs 101 with delta 200 counts absolutely (1); 1 vs 3 with delta 0 relatively (2).
  const Eigen::VectorXd v = Vec({100, 1});
  const Eigen::VectorXd w = Vec({101, 3});
  EXPECT_DOUBLE_EQ(VectorAbsoluteDifferenceSafe(v, w, Vec({200, 0})), 2.0);
  // Delta 5 covers both 1 and 3, so this pair now counts absolutely, and |1 - 3| = 2 is the same
  // value reached by the other branch.
  EXPECT_DOUBLE_EQ(VectorAbsoluteDifferenceSafe(v, w, Vec({200, 5})), 2.0);
  // Alone, the first pair shows its absolute 1; relative to 100 it would be 0.01.
  EXPECT_DOUBLE_EQ(VectorAbsoluteDifferenceSafe(Vec({100}), Vec({101}), Vec({200})), 1.0);
  // A deltas vector of another length.
  EXPECT_EQ(VectorAbsoluteDifferenceSafe(v, w, Vec({0.01})), -1.0);
  // A deltas vector that is too long is refused just like one that is too short.
  EXPECT_EQ(VectorAbsoluteDifferenceSafeTwo(v, w, Vec({0.01, 0.01, 0.01})), -1.0);
}

TEST(NumberComparisonEigenTest, ConvergenceForms) {
  struct Case {
    const char* name;
    Eigen::VectorXd v;
    Eigen::VectorXd w;
    bool converged;
  };
  // With delta 0.01 and epsilon 1e-6, 2 against 2.000001 gives 1e-6 / 2 = 5e-7 and passes, while
  // 2.00001 gives 5e-6 and fails. In "near zero", 0.001 is within delta, so 1e-7 passes, though
  // relative to 0.001 it would be 1e-4 and fail.
  const Case cases[] = {
      {"relative 5e-7", Vec({1, 2}), Vec({1, 2.000001}), true},
      {"relative 5e-6", Vec({1, 2}), Vec({1, 2.00001}), false},
      {"empty", Eigen::VectorXd(), Eigen::VectorXd(), true},
      {"lengths differ", Vec({1}), Vec({1, 2}), false},
      {"nan", Vec({1, kNan}), Vec({1, 2}), false},
      // Near zero the distance is absolute: 1e-7 apart.
      {"near zero", Vec({0.001}), Vec({0.0010001}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VectorAbsoluteConvergenceSafe(c.v, c.w, 0.01, 1e-6), c.converged) << c.name;
    if (c.v.size() == c.w.size()) {
      const Eigen::VectorXd deltas = Eigen::VectorXd::Constant(c.v.size(), 0.01);
      const Eigen::VectorXd epsilons = Eigen::VectorXd::Constant(c.v.size(), 1e-6);
      EXPECT_EQ(VectorAbsoluteConvergenceSafe(c.v, c.w, deltas, epsilons), c.converged) << c.name;
    }
  }
  // Per-element epsilons: the second element needs the looser one.
  const Eigen::VectorXd v = Vec({1, 2});
  const Eigen::VectorXd w = Vec({1, 2.00001});
  // The distances are 0 and 5e-6, so only the second epsilon decides: 1e-5 admits it, and swapping
  // the two epsilons in the next call makes it fail.
  EXPECT_TRUE(VectorAbsoluteConvergenceSafe(v, w, Vec({0.01, 0.01}), Vec({1e-6, 1e-5})));
  EXPECT_FALSE(VectorAbsoluteConvergenceSafe(v, w, Vec({0.01, 0.01}), Vec({1e-5, 1e-6})));
  // One tolerance vector of the wrong length is enough for false, even though the values
  // themselves would converge.
  EXPECT_FALSE(VectorAbsoluteConvergenceSafe(v, w, Vec({0.01}), Vec({1e-6, 1e-5})));
  EXPECT_FALSE(VectorAbsoluteConvergenceSafe(v, w, Vec({0.01, 0.01}), Vec({1e-5})));
}

}  // namespace
}  // namespace math_utils
