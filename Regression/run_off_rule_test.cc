#include "Regression/run_off_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace regression {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::vector;

// A likelihood in closed form of one event type's two coefficients and (where sigma is a number)
// the shared effect's sigma: the baseline needs no refit. Where the fit ended, and what the rule
// must answer.
struct Case {
  std::string name;
  std::function<double(double a, double b, double sigma)> log_likelihood;
  double beta[2];
  double step[2];
  // The coefficients' information where the fit ended (its diagonal; off it 0).
  double information[2];
  bool converged;
  vector<int> runs_off;
  bool together;
  double sigma = std::numeric_limits<double>::quiet_NaN();
  double sigma_information = std::numeric_limits<double>::quiet_NaN();
  bool sigma_runs_off = false;
};

RunOffAnswer Ask(const Case& c, int* refits) {
  RunOffQuestion question;
  question.beta = {(VectorXd(2) << c.beta[0], c.beta[1]).finished()};
  question.spreads = {VectorXd::Ones(2)};
  question.step = {(VectorXd(2) << c.step[0], c.step[1]).finished()};
  question.information = {
      (VectorXd(2) << c.information[0], c.information[1]).finished().asDiagonal()};
  question.converged = c.converged;
  question.sigma = c.sigma;
  question.sigma_information = c.sigma_information;
  int reference_asks = 0;
  question.reference = [&c, &reference_asks] {
    ++reference_asks;
    return c.log_likelihood(c.beta[0], c.beta[1], c.sigma);
  };
  question.refit_at = [&c, refits](const vector<VectorXd>& probe, double sigma, double, bool,
                                   double) {
    ++*refits;
    return c.log_likelihood(probe[0](0), probe[0](1), sigma);
  };
  const RunOffAnswer answer = FindRunOff(question);
  // Each ask is a refit of the baseline in a fit.
  EXPECT_LE(reference_asks, 1);
  return answer;
}

// Each term's Newton step for a term -exp(-b) is 1; for -(b - m)^2 / 2 it is m - b.
TEST(FindRunOffTest, NamesTheTermsWithoutAFiniteMaximum) {
  const double e8 = std::exp(-8.0);
  const Case cases[] = {
      // A finite maximum far out: probed (the term spans more than a move), nothing named.
      {"finite far out",
       [](double a, double b, double) { return -0.5 * (a - 30.0) * (a - 30.0) - 0.5 * b * b; },
       {30.0, 0.0},
       {1e-9, 0.0},
       {1.0, 1.0},
       true,
       {},
       false},
      // One term separates; the other sits at its maximum.
      {"one separates",
       [](double a, double b, double) { return -std::exp(-a) - 0.5 * (b - 1.0) * (b - 1.0); },
       {8.0, 1.0},
       {1.0, 0.0},
       {e8, 1.0},
       true,
       {0},
       false},
      // Two terms that separate apart, each alone.
      {"two apart",
       [](double a, double b, double) { return -std::exp(-a) - std::exp(-b); },
       {8.0, 8.0},
       {1.0, 1.0},
       {e8, e8},
       true,
       {0, 1},
       false},
      // One term separates while the other, of a finite effect, was still finding its maximum
      // where the fit stopped, so that the step moves it a little too: not named.
      {"one separates, a finite term short of its maximum",
       [](double a, double b, double) { return -std::exp(-a) - 0.005 * (b - 1.0) * (b - 1.0); },
       {8.0, 0.6},
       {1.0, 0.04},
       {e8, 0.01},
       true,
       {0},
       false},
      // Only their difference runs off: together.
      {"together",
       [](double a, double b, double) { return -std::exp(-(a - b)) - 0.5 * (a + b) * (a + b); },
       {4.0, -4.0},
       {0.5, -0.5},
       {e8, e8},
       true,
       {0, 1},
       true},
      // The data say nothing about the second term: the likelihood is flat along it.
      {"flat",
       [](double a, double, double) { return -0.5 * (a - 1.0) * (a - 1.0); },
       {1.0, 0.0},
       {0.0, 0.0},
       {1.0, 0.0},
       true,
       {1},
       false},
      // A creeping fit at its iteration limit, 13 short of a maximum along a ridge of little
      // curvature: the first move rises and the second stays above the fit, the third falls.
      {"maximum beyond the first move",
       [](double a, double b, double) { return -1e-4 * (a - 25.0) * (a - 25.0) - 0.5 * b * b; },
       {12.0, 0.0},
       {1.0, 0.0},
       {2e-4, 1.0},
       false,
       {},
       false},
      // The shared effect grows without bound; along it the coefficients, whose effects shrink
      // beside it, are all but flat too: sigma alone is named.
      {"sigma",
       [](double a, double b, double sigma) {
         return -std::exp(-sigma) - 1e-9 * ((a - 1.0) * (a - 1.0) + b * b);
       },
       {1.0, 0.0},
       {0.0, 0.0},
       {2e-9, 2e-9},
       false,
       {},
       false,
       8.0,
       e8,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int refits = 0;
    const RunOffAnswer answer = Ask(c, &refits);
    ASSERT_EQ(answer.terms.size(), 1u);
    EXPECT_EQ(answer.terms[0], c.runs_off);
    EXPECT_EQ(answer.sigma, c.sigma_runs_off);
    if (!c.runs_off.empty()) {
      EXPECT_EQ(answer.together, c.together);
    }
  }
}

// A ridge along equal moves of two terms in the log hazard across their values (spreads 0.5 and
// 2.5, so coefficients moving 2 : 0.4): the direction without information is read in those
// moves, not in the coefficients, and the probe along it holds. Both are named, together.
TEST(FindRunOffTest, ReadsTheDirectionWithoutInformationInTheLogHazard) {
  const VectorXd spreads = (VectorXd(2) << 0.5, 2.5).finished();
  auto log_likelihood = [&](const VectorXd& beta) {
    const double a = beta(0) * spreads(0);
    const double b = beta(1) * spreads(1);
    return -std::exp(-(a + b) / 2.0) - 0.5 * (a - b) * (a - b);
  };
  RunOffQuestion question;
  // 20 out along the ridge in each term's log hazard.
  question.beta = {(VectorXd(2) << 40.0, 8.0).finished()};
  question.spreads = {spreads};
  question.step = {VectorXd::Constant(2, 1e-9)};
  // The negative Hessian in the coefficients: D (I in the log hazard) D, the ridge's own
  // curvature exp(-20) / 4 all but nil.
  const MatrixXd in_log_hazard = (MatrixXd(2, 2) << 1.0, -1.0, -1.0, 1.0).finished() +
                                 MatrixXd::Constant(2, 2, std::exp(-20.0) / 4.0);
  question.information = {spreads.asDiagonal() * in_log_hazard * spreads.asDiagonal()};
  question.reference = [&] { return log_likelihood(question.beta[0]); };
  question.refit_at = [&](const vector<VectorXd>& probe, double, double, bool, double) {
    return log_likelihood(probe[0]);
  };
  const RunOffAnswer answer = FindRunOff(question);
  ASSERT_EQ(answer.terms.size(), 1u);
  EXPECT_EQ(answer.terms[0], (vector<int>{0, 1}));
  EXPECT_TRUE(answer.together);
}

// The probes are held to the fit's point as they form it (the reference), within what they
// resolve: probes outwards that come within kRunOffResolution of it hold, and the term is named;
// probes that fall by ten times that, or by 0.1, do not. The refits are stubbed with constants
// placed about the rule's resolution; every other refit (the coefficient not moved outwards)
// falls by 5, far beyond it.
TEST(FindRunOffTest, ProbesHoldWithinTheResolutionOfTheReference) {
  const struct {
    double fall;
    bool named;
  } cases[] = {{0.0, true},
               {0.5 * kRunOffResolution, true},
               {10.0 * kRunOffResolution, false},
               {0.1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fall);
    RunOffQuestion question;
    question.beta = {(VectorXd(2) << 8.0, 0.0).finished()};
    question.spreads = {VectorXd::Ones(2)};
    question.step = {(VectorXd(2) << 1.0, 0.0).finished()};
    question.information = {(VectorXd(2) << 1e-6, 1.0).finished().asDiagonal()};
    question.reference = [] { return -3.0; };
    question.refit_at = [&c](const vector<VectorXd>& probe, double, double, bool, double) {
      return probe[0](0) > 8.0 ? -3.0 - c.fall : -8.0;
    };
    const RunOffAnswer answer = FindRunOff(question);
    ASSERT_EQ(answer.terms.size(), 1u);
    EXPECT_EQ(answer.terms[0], c.named ? vector<int>{0} : vector<int>{});
  }
}

// Every fit ends with the rule: at a maximum whose terms span less than a probe's move, with
// information along every direction, it must cost no refit of the baseline, neither the
// reference nor a probe. The refits only count their calls; what they return is never read.
TEST(FindRunOffTest, AFitAtItsMaximumAsksForNoRefit) {
  int refits = 0;
  RunOffQuestion question;
  question.beta = {(VectorXd(2) << 2.0, -1.0).finished()};
  question.spreads = {VectorXd::Ones(2)};
  question.step = {VectorXd::Constant(2, 1e-9)};
  question.information = {MatrixXd::Identity(2, 2)};
  question.reference = [&refits] {
    ++refits;
    return 0.0;
  };
  question.refit_at = [&refits](const vector<VectorXd>&, double, double, bool, double) {
    ++refits;
    return 0.0;
  };
  EXPECT_FALSE(FindRunOff(question).Any());
  EXPECT_EQ(refits, 0);
}

}  // namespace
}  // namespace regression
