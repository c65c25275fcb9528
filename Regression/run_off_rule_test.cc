#include "Regression/run_off_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace regression {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::vector;

// A likelihood in closed form of one event type's two coefficients (the baseline needs no refit),
// where the fit stopped, and what the rule must answer.
struct Case {
  std::string name;
  std::function<double(double, double)> log_likelihood;
  double beta[2];
  double step[2];
  // The coefficients' information where the fit stopped (its diagonal; off it 0).
  double information[2];
  vector<int> runs_off;
  bool together;
};

RunOffAnswer Ask(const Case& c) {
  RunOffQuestion question;
  question.beta = {(VectorXd(2) << c.beta[0], c.beta[1]).finished()};
  question.spreads = {VectorXd::Ones(2)};
  question.step = {(VectorXd(2) << c.step[0], c.step[1]).finished()};
  question.information = {
      (VectorXd(2) << c.information[0], c.information[1]).finished().asDiagonal()};
  int reference_asks = 0;
  question.reference = [&c, &reference_asks] {
    ++reference_asks;
    return c.log_likelihood(c.beta[0], c.beta[1]);
  };
  question.refit_at = [&c](const vector<VectorXd>& probe, double) {
    return c.log_likelihood(probe[0](0), probe[0](1));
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
      // A finite maximum, however far out: nothing steps on, nothing is named.
      {"finite",
       [](double a, double b) { return -0.5 * (a - 30.0) * (a - 30.0) - 0.5 * b * b; },
       {30.0, 0.0},
       {1e-9, 0.0},
       {1.0, 1.0},
       {},
       false},
      // One term separates; the other sits at its maximum.
      {"one separates",
       [](double a, double b) { return -std::exp(-a) - 0.5 * (b - 1.0) * (b - 1.0); },
       {8.0, 1.0},
       {1.0, 0.0},
       {e8, 1.0},
       {0},
       false},
      // Two terms that separate apart; the second's step, all but nil, points back in. The
      // probe outwards holds, and each term alone runs off along it.
      {"two apart, one step inwards",
       [](double a, double b) { return -std::exp(-a) - std::exp(-b); },
       {8.0, 8.0},
       {1.0, -0.5},
       {e8, e8},
       {0, 1},
       false},
      // Two terms that separate apart, the first so far out that its intervals are certain to
      // the last digit: moved back by the probe's move it costs nothing, moved back to zero all.
      {"two apart, one far out",
       [](double a, double b) { return -std::exp(-a) - std::exp(-b); },
       {40.0, 8.0},
       {1.0, 1.0},
       {std::exp(-40.0), e8},
       {0, 1},
       false},
      // One term separates while the other, of a finite effect, was still finding its maximum
      // where the fit stopped (a tenth of its step taken): moved back it costs too, but moved on
      // by the probe's move it falls. Not named.
      {"one separates, the other short of its maximum",
       [](double a, double b) { return -std::exp(-a) - 0.005 * (b - 1.0) * (b - 1.0); },
       {8.0, 0.6},
       {1.0, 0.04},
       {e8, 0.01},
       {0},
       false},
      // The same minor share of the step, in a term that runs off too: named.
      {"two apart, one with a minor share of the step",
       [](double a, double b) { return -std::exp(-a) - std::exp(-b); },
       {8.0, 8.0},
       {1.0, 0.05},
       {e8, e8},
       {0, 1},
       false},
      // Only their difference runs off: together.
      {"together",
       [](double a, double b) { return -std::exp(-(a - b)) - 0.5 * (a + b) * (a + b); },
       {4.0, -4.0},
       {0.5, -0.5},
       {e8, e8},
       {0, 1},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunOffAnswer answer = Ask(c);
    ASSERT_EQ(answer.terms.size(), 1u);
    EXPECT_EQ(answer.terms[0], c.runs_off);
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
  question.refit_at = [&](const vector<VectorXd>& probe, double) {
    return log_likelihood(probe[0]);
  };
  const RunOffAnswer answer = FindRunOff(question);
  ASSERT_EQ(answer.terms.size(), 1u);
  EXPECT_EQ(answer.terms[0], (vector<int>{0, 1}));
  EXPECT_TRUE(answer.together);
}

// Where no probe holds (far out the baselines fitted again creep and resolve nothing), the terms
// of a direction without information are named when the fit has taken them further out than the
// probe's move, and not nearer in.
TEST(FindRunOffTest, NamesTheFlatTermsFarOutWhereNoProbeResolves) {
  for (const double at : {40.0, 5.0}) {
    SCOPED_TRACE(at);
    RunOffQuestion question;
    question.beta = {(VectorXd(2) << at, 0.5).finished()};
    question.spreads = {VectorXd::Ones(2)};
    question.step = {VectorXd::Constant(2, 1e-9)};
    question.information = {(VectorXd(2) << 1e-9, 1.0).finished().asDiagonal()};
    question.reference = [] { return 0.0; };
    question.refit_at = [](const vector<VectorXd>&, double) { return -1.0; };
    const RunOffAnswer answer = FindRunOff(question);
    ASSERT_EQ(answer.terms.size(), 1u);
    EXPECT_EQ(answer.terms[0], at > 10.0 ? vector<int>{0} : vector<int>{});
  }
}

// The probes resolve no finer than the fit's own point is formed again from its estimates: where
// that falls 0.5 short of the fit's log-likelihood, a joint move that comes 0.1 below the reference
// holds, and its terms are named; where the fit's point is formed again exactly, it falls.
TEST(FindRunOffTest, ProbesResolveNoFinerThanTheFitIsFormedAgain) {
  for (const bool lossy : {true, false}) {
    SCOPED_TRACE(lossy);
    RunOffQuestion question;
    question.beta = {(VectorXd(2) << 8.0, 0.0).finished()};
    question.spreads = {VectorXd::Ones(2)};
    question.step = {(VectorXd(2) << 1.0, 0.0).finished()};
    question.information = {MatrixXd::Identity(2, 2)};
    question.log_likelihood = lossy ? 0.5 : 0.0;
    question.reference = [] { return 0.0; };
    // Every probe 0.1 below the reference, and moved back from the joint move 5 lower again.
    question.refit_at = [](const vector<VectorXd>& probe, double) {
      return probe[0](0) > 8.0 ? -0.1 : -5.0;
    };
    const RunOffAnswer answer = FindRunOff(question);
    ASSERT_EQ(answer.terms.size(), 1u);
    EXPECT_EQ(answer.terms[0], lossy ? vector<int>{0} : vector<int>{});
  }
}

// Every fit ends with the rule: at a maximum, where nothing is flagged, it must cost no refit of
// the baseline, neither the reference nor a probe.
TEST(FindRunOffTest, AFitAtItsMaximumAsksForNoRefit) {
  int refits = 0;
  RunOffQuestion question;
  question.beta = {VectorXd::Constant(2, 30.0)};
  question.spreads = {VectorXd::Ones(2)};
  question.step = {VectorXd::Constant(2, 1e-9)};
  question.information = {MatrixXd::Identity(2, 2)};
  question.reference = [&refits] {
    ++refits;
    return 0.0;
  };
  question.refit_at = [&refits](const vector<VectorXd>&, double) {
    ++refits;
    return 0.0;
  };
  EXPECT_FALSE(FindRunOff(question).Any());
  EXPECT_EQ(refits, 0);
}

}  // namespace
}  // namespace regression
