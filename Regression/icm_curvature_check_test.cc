#include "Regression/icm_curvature_check.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "Regression/compact_sums.h"
#include "Regression/icm_fit.h"

namespace regression {
namespace {

using Eigen::VectorXd;

const double kInf = std::numeric_limits<double>::infinity();

// 30 subjects at the times 1 .. 6, a covariate in {-1, 0, 1}, every fourth right-censored.
CompactEventData SmallLayout() {
  std::set<double> times;
  for (int m = 1; m <= 6; ++m) times.insert(m);
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<std::pair<VectorXd, Eigen::MatrixXd>> x;
  for (int i = 0; i < 30; ++i) {
    const double left = i % 5;
    lower.push_back(left);
    upper.push_back(i % 4 == 3 ? kInf : left + 1.0 + i % 2);
    x.emplace_back(VectorXd::Constant(1, i % 3 - 1.0), Eigen::MatrixXd());
  }
  CompactEventData data;
  EXPECT_TRUE(BuildCompactEventData(
      times, lower, upper, std::vector<std::vector<bool>>(30, std::vector<bool>{true}), x, &data));
  return data;
}

// The check moves only at r > 0, only where the move rises by more than the least rise asked,
// and then to a point whose log-likelihood a fit started there has too; where it does not move,
// the iterate is as it was to the last bit.
TEST(IcmCurvatureCheckTest, MovesOnlyWhereTheMoveRisesByMoreThanAsked) {
  const CompactEventData data = SmallLayout();
  struct Case {
    const char* name;
    double r;
    // Iterations before the check: 5 leave the fit far from its maximum (at r = 1 the move
    // goes on rising there, by about 0.06), 1000 at it.
    int iterations;
    double least_rise;
    bool moves;
  };
  const Case cases[] = {
      {"r = 0, far from the maximum", 0.0, 5, 0.0, false},
      {"r = 1, far from the maximum", 1.0, 5, 0.0, true},
      {"r = 1, far, asked for more than the move gives", 1.0, 5, 1.0, false},
      {"r = 1, at the maximum", 1.0, 1000, 1e-12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IcmFit fit;
    ASSERT_TRUE(fit.Start(data, c.r, VectorXd::Zero(1), VectorXd::Constant(6, 0.5)));
    double rise = kInf;
    for (int k = 0; k < c.iterations && rise > 1e-14; ++k) {
      ASSERT_TRUE(fit.Iterate(kIcmWholeIteration, &rise));
    }
    const double before = fit.LogLikelihood();
    const VectorXd beta = fit.Beta();
    VectorXd jumps;
    fit.Jumps(&jumps);
    double move_rise = -1.0;
    EXPECT_EQ(fit.CurvatureMove(c.least_rise, &move_rise), c.moves);
    VectorXd moved_jumps;
    fit.Jumps(&moved_jumps);
    if (!c.moves) {
      EXPECT_EQ(move_rise, 0.0);
      EXPECT_EQ(fit.LogLikelihood(), before);
      EXPECT_EQ(fit.Beta(), beta);
      EXPECT_EQ(moved_jumps, jumps);
      continue;
    }
    EXPECT_GT(move_rise, c.least_rise);
    EXPECT_NEAR(fit.LogLikelihood() - before, move_rise, 1e-12);
    IcmFit again;
    ASSERT_TRUE(again.Start(data, c.r, fit.Beta(), moved_jumps));
    EXPECT_NEAR(again.LogLikelihood(), fit.LogLikelihood(), 1e-10);
  }
}

}  // namespace
}  // namespace regression
