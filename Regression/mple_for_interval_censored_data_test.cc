// Set-up, E-step and M-step of the one-event-type engine, checked against closed forms and small
// cases worked by hand.
#include "Regression/mple_for_interval_censored_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MathUtils/eq_solver.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using math_utils::Expression;
using math_utils::GaussianQuadratureTuple;
using regression::MpleForIntervalCensoredData;
using std::pair;
using std::vector;

// Short name for the engine under test; its steps are static functions, so each test calls one
// directly without building an object.
typedef MpleForIntervalCensoredData Mple;
// One entry per subject: the vector holds the values that stay constant over time, the matrix one
// row per time-dependent covariate and one column per distinct time.
typedef vector<pair<VectorXd, MatrixXd>> CovariateList;

const double kInf = std::numeric_limits<double>::infinity();
const double kPi = 3.14159265358979323846;

// Binds x and evaluates the parsed formula. The result starts as NaN, so if evaluation fails, a
// later EXPECT_NEAR on it fails too instead of comparing a leftover number.
double Evaluate(const Expression& expression, double x) {
  std::map<std::string, double> values{{"x", x}};
  double out = std::nan("");
  std::string error;
  EXPECT_TRUE(math_utils::EvaluateExpression(expression, values, &out, nullptr, &error)) << error;
  return out;
}

VectorXd Vec(std::initializer_list<double> values) {
  VectorXd out(values.size());
  int i = 0;
  for (double v : values) out(i++) = v;
  return out;
}

// A subject without time-dependent covariates. The empty matrix matters: the engine then keeps a
// single entry for the subject, as the tests of ComputeXTimesXTranspose and ComputeExpBetaX show,
// rather than one per distinct time.
pair<VectorXd, MatrixXd> Indep(std::initializer_list<double> values) {
  return {Vec(values), MatrixXd()};
}

// -------------------------------------------------------------------------------------------------
// Set-up.

TEST(MpleSetUpTest, TransformationConstantAndLaguerreRuleByR) {
  struct Case {
    double r;
    double constant;
  };
  // For r > 0 the constant is r^(1/r) Gamma(1/r), the normalising factor of a gamma density with
  // shape 1/r and scale r. With r = 0.5 it is 0.25 * Gamma(2) = 0.25; with r = 2 it is sqrt(2) *
  // sqrt(pi). For r = 0 there is no integral and the constant is 0.
  const Case cases[] = {{0.0, 0.0}, {0.5, 0.25}, {1.0, 1.0}, {2.0, std::sqrt(2.0 * kPi)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    // Starts at a value no case expects, so the r = 0 case passes only if the function really
    // writes 0.
    double constant = -1.0;
    Expression g, g_prime;
    ASSERT_TRUE(Mple::InitializeInput(c.r, &constant, &g, &g_prime));
    // The tolerance is absolute for constants below 1 and relative above.
    EXPECT_NEAR(constant, c.constant, 1e-8 * std::max(1.0, c.constant));
    for (double x : {0.0, 0.3, 2.0, 17.5}) {
      // G(x) = log(1 + r x) / r tends to x as r goes to 0, which is why r = 0 needs its own
      // branch: the general formula would be 0/0.
      const double expected_g = c.r == 0.0 ? x : std::log1p(c.r * x) / c.r;
      EXPECT_NEAR(Evaluate(g, x), expected_g, 1e-12 * (1.0 + expected_g));
      EXPECT_NEAR(Evaluate(g_prime, x), 1.0 / (1.0 + c.r * x), 1e-12);
    }
    // The quadrature weight has exponent 1/r - 1, which does not exist for r = 0.
    if (c.r == 0.0) continue;
    // Moments of the weight x^(1/r - 1) e^(-x): Gamma(1/r) and Gamma(1/r + 1).
    vector<GaussianQuadratureTuple> points;
    ASSERT_TRUE(Mple::ComputeGaussianLaguerrePoints(40, c.r, &points));
    ASSERT_EQ(points.size(), 40u);
    double sum = 0.0, first_moment = 0.0;
    for (const GaussianQuadratureTuple& point : points) {
      sum += point.weight_;
      first_moment += point.weight_ * point.abscissa_;
    }
    // For r = 2 the two moments are Gamma(0.5) = 1.772 and Gamma(1.5) = 0.886. Checking both tests
    // the abscissas as well as the weights, since the plain sum would not notice misplaced points.
    EXPECT_NEAR(sum, std::tgamma(1.0 / c.r), 1e-9 * std::tgamma(1.0 / c.r));
    EXPECT_NEAR(first_moment, std::tgamma(1.0 / c.r + 1.0), 1e-9 * std::tgamma(1.0 / c.r + 1.0));
  }
}

TEST(MpleSetUpTest, FormulaCarriesRToSixDigits) {
  // G holds r rounded to 0.123457 while the constant uses the exact r.
  const double r = 0.123456789;
  double constant = 0.0;
  Expression g, g_prime;
  ASSERT_TRUE(Mple::InitializeInput(r, &constant, &g, &g_prime));
  EXPECT_NEAR(Evaluate(g, 5.0), std::log1p(0.123457 * 5.0) / 0.123457, 1e-13);
  // Shows that the rounding is real: at x = 5 the two versions of G differ by about 1.4e-6, far
  // above the 1e-13 allowed on the line before. A change that writes r with more digits breaks
  // this test.
  EXPECT_GT(std::fabs(Evaluate(g, 5.0) - std::log1p(r * 5.0) / r), 1e-8);
  EXPECT_NEAR(constant, std::pow(r, 1.0 / r) * std::tgamma(1.0 / r), 1e-9 * constant);
}

TEST(MpleSetUpTest, ScientificNotationRParses) {
  Expression g, g_prime;
  // Here r reaches the formula text in exponent form, so the expression parser has to accept that
  // notation.
  ASSERT_TRUE(Mple::ConstructTransformation(1e-07, &g, &g_prime));
  // The tolerance is loose because the rounding error of 1 + 2e-07 is divided by 1e-07, which
  // magnifies it to the order of 1e-9.
  EXPECT_NEAR(Evaluate(g, 2.0), std::log1p(1e-07 * 2.0) / 1e-07, 1e-6);
  EXPECT_NEAR(Evaluate(g_prime, 2.0), 1.0 / (1.0 + 2e-07), 1e-15);
}

TEST(MpleSetUpTest, VerySmallRFailsInsteadOfGoingOnWithInfinity) {
  double constant = 0.0;
  // Only one stdout capture can be open at a time in googletest. Both failing calls therefore
  // share this one, and their messages are searched for in the combined text.
  testing::internal::CaptureStdout();
  // With 1/r = 1e7 the factor r^(1/r) underflows to 0 while Gamma(1/r) overflows, so the product
  // cannot be a finite positive double.
  EXPECT_FALSE(Mple::ComputeIntegralConstantFactor(1e-07, &constant));
  vector<GaussianQuadratureTuple> points;
  EXPECT_FALSE(Mple::ComputeGaussianLaguerrePoints(40, 1e-03, &points));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR in ComputeIntegralConstantFactor: the integral constant for r = 1e-07 "
                     "is not a finite positive number (r is too small).\n"),
            std::string::npos)
      << out;
  // The quadrature itself refuses a rule whose zeroth moment Gamma(1000) overflows.
  EXPECT_NE(out.find("ERROR in ComputeGaussLaguerreQuadrature"), std::string::npos) << out;
}

TEST(MpleSetUpTest, WholeSetUpWithZeroAndNegativeR) {
  const std::set<double> times = {1.0, 2.0};
  const vector<double> lower = {0.0, 1.0};
  const vector<double> upper = {1.0, kInf};
  const vector<vector<bool>> flags = {{true}, {true}};
  const CovariateList x = {Indep({1.0}), Indep({2.0})};
  // The 5.0 here and the 9.0 below are markers: after the r = 0 call the constant must have been
  // overwritten with 0, while the points must still hold what the caller put there.
  double constant = 5.0;
  vector<GaussianQuadratureTuple> points(3);
  points[0].weight_ = 9.0;
  Expression g, g_prime;
  vector<vector<MatrixXd>> xxt;
  vector<vector<bool>> risk;
  ASSERT_TRUE(Mple::InitializeInput(40, 0.0, times, lower, upper, flags, x, &constant, &points, &g,
                                    &g_prime, &xxt, &risk));
  EXPECT_EQ(constant, 0.0);
  ASSERT_EQ(points.size(), 3u);  // untouched for r = 0
  EXPECT_EQ(points[0].weight_, 9.0);
  EXPECT_EQ(Evaluate(g, 3.5), 3.5);
  EXPECT_EQ(Evaluate(g_prime, 3.5), 1.0);

  testing::internal::CaptureStdout();
  // The outputs from the successful call are reused on purpose; a negative r has to be refused
  // whatever they already contain.
  EXPECT_FALSE(Mple::InitializeInput(40, -1.0, times, lower, upper, flags, x, &constant, &points,
                                     &g, &g_prime, &xxt, &risk));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Bad value for r: -1 (must have r >= 0)\n");
}

TEST(MpleSetUpTest, ExpTransformationAndDerivativeEndPoints) {
  for (double r : {0.0, 0.5, 3.0}) {
    SCOPED_TRACE(r);
    Expression g, g_prime;
    ASSERT_TRUE(Mple::ConstructTransformation(r, &g, &g_prime));
    VectorXd e, d;
    // Covers the start of the time axis, an interior point and the infinite bound of a
    // right-censored subject in one call.
    ASSERT_TRUE(Mple::ComputeExpTransformation(g, Vec({0.0, 1.5, kInf}), &e));
    ASSERT_TRUE(Mple::ComputeTransformationDerivative(g_prime, Vec({0.0, 1.5, kInf}), &d));
    EXPECT_EQ(e(0), 1.0);
    // exp(-G(x)) is (1 + r x)^(-1/r). For r = 0.5 and x = 1.5 that is 1.75^(-2) = 0.3265.
    const double survival = r == 0.0 ? std::exp(-1.5) : std::pow(1.0 + 1.5 * r, -1.0 / r);
    EXPECT_NEAR(e(1), survival, 1e-14);
    EXPECT_EQ(e(2), 0.0);
    EXPECT_NEAR(d(1), 1.0 / (1.0 + 1.5 * r), 1e-15);
    // The derivative is 0 at infinity even for r = 0, where G' is 1 at every finite point. The
    // upper-end term of the posterior mean then drops out for right-censored subjects whatever r
    // is.
    EXPECT_EQ(d(2), 0.0);
  }
}

TEST(MpleSetUpTest, NullAndEmptyInputMessages) {
  Expression g;
  VectorXd out;
  testing::internal::CaptureStdout();
  // An empty vector is reported with the same text as a null pointer, so callers cannot tell the
  // two apart from the message.
  Mple::ComputeExpTransformation(g, VectorXd(), &out);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ComputeExpTransformation: Null input.\n");
  testing::internal::CaptureStdout();
  Mple::ComputeTransformationDerivative(g, Vec({1.0}), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ComputeTransformationDerivative: Null input.\n");
  testing::internal::CaptureStdout();
  Mple::ConstructTransformation(1.0, nullptr, &g);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ConstructTransformation: Null input.\n");
  testing::internal::CaptureStdout();
  vector<vector<bool>> risk;
  // Two lower bounds against one upper bound: the sizes must agree per subject, and the message
  // lists all three so the odd one can be seen.
  Mple::ComputeRiStarIndicator({1.0}, {0.0, 1.0}, {2.0}, &risk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ComputeRiStarIndicator: Mismatching dimensions on inputs: "
            "distinct_times.size(): 1, lower_time_bounds.size(): 2, upper_time_bounds.size(): 1\n");
}

TEST(MpleSetUpTest, EvaluationFailureNamesFormulaAndPoint) {
  // G' = 1/(1 + r x) is fine, but G = log(1 + x)/1 has no value at x = -2.
  Expression g, g_prime;
  ASSERT_TRUE(Mple::ConstructTransformation(1.0, &g, &g_prime));
  VectorXd out;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Mple::ComputeExpTransformation(g, Vec({-2.0}), &out));
  const std::string text = testing::internal::GetCapturedStdout();
  // rfind with start position 0 finds the text only at the very beginning, so this is a prefix
  // check. The rest of the message is the evaluator's own wording and is left open.
  EXPECT_EQ(text.rfind("ERROR: Unable to evaluate:\n\tG(x) = " +
                           math_utils::GetExpressionString(g) + "\nat x = -2. Error Message:\n\t",
                       0),
            0u)
      << text;
}

TEST(MpleSetUpTest, CovariateVectorFollowsTheFlags) {
  // Flags (true, false, true), values (a, b) and one time-dependent row.
  const pair<VectorXd, MatrixXd> x_i = {Vec({1.5, -2.0}),
                                        (MatrixXd(1, 3) << 10, 20, 30).finished()};
  // A true flag takes the next time-independent value, a false flag the next matrix row at column
  // m. The constant values therefore need not come first in the assembled vector.
  const vector<bool> flags = {true, false, true};
  for (int m = 0; m < 3; ++m) {
    VectorXd x_im;
    ASSERT_TRUE(Mple::GetXim(m, flags, x_i, &x_im));
    EXPECT_EQ(x_im, Vec({1.5, 10.0 * (m + 1), -2.0}));
    double dot = 0.0;
    ASSERT_TRUE(Mple::ComputeBetaDotXim(m, flags, Vec({2.0, 0.5, 1.0}), x_i, &dot));
    // For m = 1 the vector is (1.5, 20, -2), so the product with (2, 0.5, 1) is 3 + 10 - 2 = 11.
    EXPECT_DOUBLE_EQ(dot, 3.0 + 5.0 * (m + 1) - 2.0);
    VectorXd sum = Vec({1.0, 1.0, 1.0});
    ASSERT_TRUE(Mple::AddConstantTimesXim(m, flags, 2.0, x_i, &sum));
    // The function adds to what the vector already holds. For m = 1, (1, 1, 1) + 2 * (1.5, 20, -2)
    // = (4, 41, -3).
    EXPECT_EQ(sum, Vec({4.0, 1.0 + 20.0 * (m + 1), -3.0}));
    VectorXd centred = VectorXd::Zero(3);
    ASSERT_TRUE(
        Mple::AddConstantTimesXimMinusVector(m, flags, -1.0, Vec({1.0, 1.0, 1.0}), x_i, &centred));
    // The constant multiplies the difference, not just the covariates: for m = 1, -1 * ((1.5, 20,
    // -2) - (1, 1, 1)) = (-0.5, -19, 3).
    EXPECT_EQ(centred, Vec({-0.5, 1.0 - 10.0 * (m + 1), 3.0}));
  }
  // Only time-dependent values: the column itself.
  VectorXd column;
  const pair<VectorXd, MatrixXd> dep_only = {VectorXd(), (MatrixXd(2, 2) << 1, 2, 3, 4).finished()};
  ASSERT_TRUE(Mple::GetXim(1, {false, false}, dep_only, &column));
  EXPECT_EQ(column, Vec({2.0, 4.0}));

  testing::internal::CaptureStdout();
  VectorXd out;
  // Two flags cannot describe a subject with two constant values and one time-dependent row, that
  // is, three covariates.
  EXPECT_FALSE(Mple::GetXim(0, {true, false}, x_i, &out));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Number of indep vars found (2) does not equal p (3)\n");
  double dot = 0.0;
  // A beta of length 1 does not fit three covariates and must fail rather than be read past its
  // end.
  EXPECT_FALSE(Mple::ComputeBetaDotXim(0, flags, Vec({1.0}), x_i, &dot));
}

TEST(MpleSetUpTest, OuterProductsAndRiskSets) {
  const vector<vector<bool>> flags = {{true, true}, {true, false}};
  const CovariateList x = {Indep({1.0, 2.0}), {Vec({3.0}), (MatrixXd(1, 3) << 1, 2, 3).finished()}};
  vector<vector<MatrixXd>> xxt;
  ASSERT_TRUE(Mple::ComputeXTimesXTranspose(flags, x, &xxt));
  ASSERT_EQ(xxt.size(), 2u);
  // With constant covariates the product is the same at each time and is stored once. Code that
  // indexes this structure by time has to allow for the shorter list.
  ASSERT_EQ(xxt[0].size(), 1u);
  EXPECT_EQ(xxt[0][0], (MatrixXd(2, 2) << 1, 2, 2, 4).finished());
  ASSERT_EQ(xxt[1].size(), 3u);
  // At the third time the second subject's vector is (3, 3), so all four products are 9.
  EXPECT_EQ(xxt[1][2], (MatrixXd(2, 2) << 9, 9, 9, 9).finished());

  // R* is U when finite, L when right-censored; a time equal to R* is in the risk set.
  vector<vector<bool>> risk;
  // The three subjects give R* = 2 (finite U), 2 (right-censored, so L) and 0.9. The last lies
  // before the first distinct time, which leaves that subject in no risk set.
  ASSERT_TRUE(
      Mple::ComputeRiStarIndicator({1.0, 2.0, 3.0}, {0.0, 2.0, 0.5}, {2.0, kInf, 0.9}, &risk));
  EXPECT_EQ(risk[0], (vector<bool>{true, true, false}));
  EXPECT_EQ(risk[1], (vector<bool>{true, true, false}));
  EXPECT_EQ(risk[2], (vector<bool>{false, false, false}));
}

// -------------------------------------------------------------------------------------------------
// E-step.

// The Gauss-Laguerre integral, divided by the integral constant, is exp(-G(S_L)) G'(S_L) =
// (1 + r S_L)^(-1/r - 1) for every S_U > S_L (the series in the integrand telescopes).
TEST(MpleEStepTest, LaguerreIntegralMatchesClosedForm) {
  struct Case {
    double r, s_l, s_u;
  };
  // The upper sums range from barely above the lower one (0.3 and 0.31) to far above it, because
  // the result must not depend on S_U. For r = 1 and S_L = 2 it is 3^(-2) = 1/9.
  const Case cases[] = {{0.5, 0.0, 0.4},  {0.5, 1.2, 3.0}, {1.0, 0.1, 0.2},  {1.0, 2.0, 9.0},
                        {2.0, 0.3, 0.31}, {2.0, 5.0, 6.0}, {0.25, 0.7, 1.9}, {4.0, 0.0, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << " " << c.s_l << " " << c.s_u);
    vector<GaussianQuadratureTuple> points;
    double constant = 0.0;
    ASSERT_TRUE(Mple::ComputeGaussianLaguerrePoints(40, c.r, &points));
    ASSERT_TRUE(Mple::ComputeIntegralConstantFactor(c.r, &constant));
    double integral = 0.0;
    ASSERT_TRUE(Mple::GetIntegralForWeightForTimeWithinLU(c.s_l, c.s_u, c.r, points, &integral));
    const double expected = std::pow(1.0 + c.r * c.s_l, -1.0 / c.r - 1.0);
    EXPECT_NEAR(integral / constant, expected, 1e-6 * expected);
  }
}

// Two distinct times inside one subject's interval, one at its left end, one past it.
struct EStepFixture {
  // The intervals are (1, 3], (0, 4] and (2, inf). At its two ends subject 0 has S = 0.1 * 2 = 0.2
  // and 0.6 * 2 = 1.2; subject 1 has 0 and 1.4.
  std::set<double> times = {1.0, 2.0, 3.0, 4.0};
  vector<double> lower = {1.0, 0.0, 2.0};
  vector<double> upper = {3.0, 4.0, kInf};
  VectorXd lambda = Vec({0.1, 0.2, 0.3, 0.4});
  // Subject 0 has one value, subject 1 one per time, subject 2 one value.
  vector<VectorXd> exp_beta_x = {Vec({2.0}), Vec({1.0, 0.5, 2.0, 1.5}), Vec({0.7})};

  // S at a bound, summed straight from the definition.
  double S(int i, double bound) const {
    // An infinite bound means an infinite sum, hence survival 0. Adding up the four finite jumps
    // would give a finite value and a survival above 0.
    if (bound == kInf) return kInf;
    double sum = 0.0;
    int m = 0;
    for (double t : times) {
      // A vector of length 1 stands for a value that holds at each time; otherwise the entry for
      // time m is used. The index m therefore has to advance even for times past the bound.
      const double e = exp_beta_x[i].size() == 1 ? exp_beta_x[i](0) : exp_beta_x[i](m);
      if (t <= bound) sum += lambda(m) * e;
      ++m;
    }
    return sum;
  }
};

TEST(MpleEStepTest, WeightsAndPosteriorMeansMatchClosedForm) {
  const EStepFixture f;
  for (double r : {0.0, 0.5, 1.0, 2.0}) {
    SCOPED_TRACE(r);
    double constant = 0.0;
    Expression g, g_prime;
    vector<GaussianQuadratureTuple> points;
    ASSERT_TRUE(Mple::InitializeInput(r, &constant, &g, &g_prime));
    // The r = 0 case runs with an empty point list, so its weights have to come from a closed form
    // and not from the quadrature.
    if (r != 0.0) {
      ASSERT_TRUE(Mple::ComputeGaussianLaguerrePoints(40, r, &points));
    }
    MatrixXd weights;
    VectorXd v;
    // The expected values below rest on the exp_beta_x passed in. Recomputing it from the beta of
    // 0 would give 1 for each entry and fail the comparison.
    ASSERT_TRUE(Mple::DoEStep(g, g_prime, f.times, f.lower, f.upper, Vec({0.0}), f.lambda,
                              f.exp_beta_x, r, constant, points, &weights, &v));
    ASSERT_EQ(weights.rows(), 3);
    ASSERT_EQ(weights.cols(), 4);
    auto survival = [r](double s) {
      if (s == kInf) return 0.0;
      return r == 0.0 ? std::exp(-s) : std::pow(1.0 + r * s, -1.0 / r);
    };
    // The guard at infinity is needed for r = 0, where 0 * inf would make the expression NaN.
    auto g_prime_of = [r](double s) { return s == kInf ? 0.0 : 1.0 / (1.0 + r * s); };
    for (int i = 0; i < 3; ++i) {
      const double s_l = f.S(i, f.lower[i]);
      const double s_u = f.S(i, f.upper[i]);
      const double e_l = survival(s_l), e_u = survival(s_u);
      // For r = 1, subject 0 has S = 0.2 and 1.2, and survival and G' both equal 1/1.2 = 0.8333
      // and 1/2.2 = 0.4545. The mean is (0.6944 - 0.2066) / 0.3788 = 1.288.
      EXPECT_NEAR(v(i), (e_l * g_prime_of(s_l) - e_u * g_prime_of(s_u)) / (e_l - e_u), 1e-12);
      int m = 0;
      for (double t : f.times) {
        double expected = 0.0;
        // Weights exist only for times in (L, U] with U finite: the left end is excluded, the
        // right end included. Subject 0 has them at times 2 and 3 but not at 1.
        if (f.lower[i] < t && t <= f.upper[i] && f.upper[i] != kInf) {
          const double e = f.exp_beta_x[i].size() == 1 ? f.exp_beta_x[i](0) : f.exp_beta_x[i](m);
          // For r = 1, subject 0 at time 2 gets 0.2 * 2 * 0.6944 / 0.3788 = 0.7333.
          expected = f.lambda(m) * e * e_l * g_prime_of(s_l) / (e_l - e_u);
        }
        // The relative part leaves room for quadrature error; the tiny absolute part means that a
        // weight expected to be 0 must be practically 0.
        EXPECT_NEAR(weights(i, m), expected, 1e-7 * std::fabs(expected) + 1e-15)
            << "subject " << i << " time " << t;
        ++m;
      }
    }
    // Right-censored subject: posterior mean G'(S_L), every weight 0.
    EXPECT_NEAR(v(2), 1.0 / (1.0 + r * f.S(2, 2.0)), 1e-12);
    if (r == 0.0) {
      // Exact equality is intended: with G' = 1 at both finite ends, numerator and denominator are
      // the same difference.
      EXPECT_EQ(v(0), 1.0);
    }
  }
}

TEST(MpleEStepTest, SizeOfExpBetaXEntriesIsChecked) {
  EStepFixture f;
  // Two entries fit neither allowed shape, which is 1 (constant) or 4 (one per distinct time).
  f.exp_beta_x[0] = Vec({1.0, 2.0});
  VectorXd S;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Mple::ComputeS(f.times, f.lower, f.lambda, f.exp_beta_x, &S));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ComputeS: Mismatching dimensions on inputs: distinct_times.size(): 4, "
            "time_bounds.size(): 3, lambda.size(): 4, exp_beta_x.rows(): 3\n");
  // A short entry that is not the first is caught too, not read past its end.
  f.exp_beta_x[0] = Vec({1.0});
  f.exp_beta_x[2] = Vec({1.0, 2.0});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Mple::ComputeS(f.times, f.upper, f.lambda, f.exp_beta_x, &S));
  // The text is fetched only to end the capture; this case checks the return value alone.
  testing::internal::GetCapturedStdout();
}

TEST(MpleEStepTest, EqualSumsAtBothEndsFail) {
  // S_L = S_U with r > 0: the integral's line, then the two lines naming subject and time.
  vector<GaussianQuadratureTuple> points;
  ASSERT_TRUE(Mple::ComputeGaussianLaguerrePoints(40, 1.0, &points));
  MatrixXd weights;
  testing::internal::CaptureStdout();
  // Subject 1, with interval (0, 1] and sums 0 and 1, passes, so the failure falls on subject 2,
  // whose sums are both 0.5. Time 2 is the first one inside its interval (1, 3]. Subjects are
  // numbered from 1 in the message.
  EXPECT_FALSE(Mple::ComputeWeights({1.0, 2.0, 3.0}, {0.0, 1.0}, {1.0, 3.0}, Vec({1, 1, 1}),
                                    Vec({0.0, 0.5}), Vec({1.0, 0.5}), Vec({1.0, 0.5}),
                                    Vec({0.5, 0.4}), Vec({1.0, 1.0}), {Vec({1.0}), Vec({1.0})}, 1.0,
                                    1.0, points, &weights));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Invalid (L_i, U_i) values: 0.5, 0.5\n"
            "ERROR: Failed to compute weight for subject 2 at distinct time 2: Negative weight.\n"
            "If this error occured during computation of Covariance matrix, try modifying "
            "--spacing.\n");

  // A zero abscissa fails every weight.
  points[3].abscissa_ = 0.0;
  double integral = 0.0;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Mple::GetIntegralForWeightForTimeWithinLU(0.0, 1.0, 1.0, points, &integral));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Gaussian-Laguerre point is zero.\n");

  // Equal survival at both ends stops the posterior means.
  VectorXd v;
  testing::internal::CaptureStdout();
  // The mean divides by the difference of the two survival values: 0.5 - 0.2 for subject 1, but
  // 0.3 - 0.3 = 0 for subject 2.
  EXPECT_FALSE(
      Mple::ComputePosteriorMeans(Vec({0.5, 0.3}), Vec({0.2, 0.3}), Vec({1, 1}), Vec({1, 1}), &v));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ComputePosteriorMeans: the survival values at the two interval ends of "
            "subject 2 do not differ: exp(-G(S_L)) = 0.3, exp(-G(S_U)) = 0.3.\n");
}

TEST(MpleEStepTest, ExpBetaXPerSubjectShape) {
  const vector<vector<bool>> flags = {{true, true}, {true, false}};
  const CovariateList x = {Indep({1.0, 2.0}), {Vec({3.0}), (MatrixXd(1, 2) << 1, -1).finished()}};
  vector<VectorXd> exp_beta_x;
  // The exponents are 0.5 + 0.5 = 1 for the first subject and 1.5 + 0.25 and 1.5 - 0.25 for the
  // second, whose second covariate changes sign between the two times.
  ASSERT_TRUE(Mple::ComputeExpBetaX(Vec({0.5, 0.25}), flags, x, &exp_beta_x));
  ASSERT_EQ(exp_beta_x[0].size(), 1);
  EXPECT_NEAR(exp_beta_x[0](0), std::exp(1.0), 1e-14);
  ASSERT_EQ(exp_beta_x[1].size(), 2);
  EXPECT_NEAR(exp_beta_x[1](0), std::exp(1.75), 1e-14);
  EXPECT_NEAR(exp_beta_x[1](1), std::exp(1.25), 1e-14);
}

// -------------------------------------------------------------------------------------------------
// M-step.

// Three subjects, one covariate, two distinct times (1, 2); worked by hand:
//   subject 1: (0, 1], x = 0, risk sets {t_1};  subject 2: (0, 2], x = 1, {t_1, t_2};
//   subject 3: (1, inf), x = 2, {t_1}.
// With beta = 0 and v = (1, 0.8, 0.5): S0 = (2.3, 0.8), S1 = (1.8, 0.8), S2 = (2.8, 0.8);
// weights w = [[1, 0], [0.5, 0.5], [0, 0]] give W = (1.5, 0.5),
// Sigma = 1.5 ((1.8/2.3)^2 - 2.8/2.3) + 0.5 (1 - 1),
// U = 1 (0 - 1.8/2.3) + 0.5 (1 - 1.8/2.3) + 0.5 (1 - 1), beta' = -U / Sigma,
// lambda' = (1.5 / (1 + 0.8 e^b' + 0.5 e^(2b')), 0.5 / (0.8 e^b')).
struct MStepFixture {
  vector<vector<bool>> flags = {{true}, {true}, {true}};
  CovariateList x = {Indep({0.0}), Indep({1.0}), Indep({2.0})};
  vector<vector<bool>> risk = {{true, false}, {true, true}, {true, false}};
  // Rows are subjects and columns are distinct times. The last row is 0 because subject 3 is
  // right-censored, yet that subject still counts in S0, S1 and S2 through its risk set.
  MatrixXd weights = (MatrixXd(3, 2) << 1, 0, 0.5, 0.5, 0, 0).finished();
  VectorXd v = Vec({1.0, 0.8, 0.5});
  // All ones, which agrees with the beta of 0 that the tests pass in; the two have to be changed
  // together.
  vector<VectorXd> exp_beta_x = {Vec({1.0}), Vec({1.0}), Vec({1.0})};
};

TEST(MpleMStepTest, OneCovariateStepWorkedByHand) {
  const MStepFixture f;
  vector<vector<MatrixXd>> xxt;
  ASSERT_TRUE(Mple::ComputeXTimesXTranspose(f.flags, f.x, &xxt));
  VectorXd beta, lambda;
  ASSERT_TRUE(Mple::DoMStep(1, Vec({0.0}), f.v, f.weights, f.exp_beta_x, f.flags, f.x, xxt, f.risk,
                            &beta, &lambda));
  const double q = 1.8 / 2.3;
  // Only time 1 contributes. At time 2 the risk set holds subject 2 alone, so the covariate has no
  // spread there and both the Sigma and U terms vanish.
  const double sigma = 1.5 * (q * q - 2.8 / 2.3);
  const double u = (0.0 - q) + 0.5 * (1.0 - q);
  // The numbers are sigma = -0.9074 and u = -0.6739, so b = -0.7427. Sigma is negative, and the
  // minus sign belongs to the Newton step.
  const double b = -u / sigma;
  ASSERT_EQ(beta.size(), 1);
  EXPECT_NEAR(beta(0), b, 1e-13);
  ASSERT_EQ(lambda.size(), 2);
  // Lambda is computed with the new beta, not the one passed in: about 1.0041 here and 1.3135 at
  // time 2. Using the old beta would give 1.5 / 2.3 = 0.652 instead.
  EXPECT_NEAR(lambda(0), 1.5 / (1.0 + 0.8 * std::exp(b) + 0.5 * std::exp(2.0 * b)), 1e-13);
  EXPECT_NEAR(lambda(1), 0.5 / (0.8 * std::exp(b)), 1e-13);
}

TEST(MpleMStepTest, ZeroCovariateGivesSingularMatrixWithItsIteration) {
  MStepFixture f;
  // With every covariate 0, S1 and S2 are 0 and so is the 1 x 1 matrix Sigma, which cannot be
  // inverted.
  f.x = {Indep({0.0}), Indep({0.0}), Indep({0.0})};
  vector<vector<MatrixXd>> xxt;
  ASSERT_TRUE(Mple::ComputeXTimesXTranspose(f.flags, f.x, &xxt));
  // Marker values that show whether a failed step touches the outputs. The caller's previous
  // estimates must survive the failure.
  VectorXd beta = Vec({9.0}), lambda = Vec({9.0, 9.0});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Mple::DoMStep(7, Vec({0.0}), f.v, f.weights, f.exp_beta_x, f.flags, f.x, xxt, f.risk,
                             &beta, &lambda));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: E-M algorithm failed on iteration 7 due to singular information matrix.\n");
  EXPECT_EQ(beta(0), 9.0);  // nothing written before the failure
  EXPECT_EQ(lambda(0), 9.0);
}

TEST(MpleMStepTest, EmptyRiskSetFailsInsteadOfDividingByZero) {
  const MStepFixture f;
  VectorXd lambda;
  testing::internal::CaptureStdout();
  // The weights of time 2 add up to 0.5, so an S0 of 0 there would make the new lambda infinite.
  EXPECT_FALSE(Mple::ComputeNewLambda(f.weights, {1.0, 0.0}, f.risk, &lambda));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ComputeNewLambda: S0 at distinct time 2 is not a finite positive number: "
            "0\n");
}

// Risk-set sums with mixed time-independent and time-dependent subjects, against the
// definitions summed subject by subject.
TEST(MpleMStepTest, RiskSetSumsMatchDefinition) {
  const vector<vector<bool>> flags = {{true, false}, {true, false}, {true, false}, {true, false}};
  const CovariateList x = {
      {Vec({1.0}), (MatrixXd(1, 3) << 0.5, 1.0, 1.5).finished()},
      {Vec({-1.0}), (MatrixXd(1, 3) << 2.0, 0.0, -2.0).finished()},
      {Vec({0.3}), (MatrixXd(1, 3) << 1.0, 1.0, 1.0).finished()},
      {Vec({2.0}), (MatrixXd(1, 3) << -1.0, 0.0, 4.0).finished()},
  };
  // The risk sets shrink over time from three subjects to two to one. The last subject is in none
  // of them, and its large summand of 7 would show up at once if it were added.
  const vector<vector<bool>> risk = {
      {true, true, true}, {true, false, false}, {true, true, false}, {false, false, false}};
  const vector<VectorXd> summand = {Vec({0.2, 0.4, 0.6}), Vec({1.0, 2.0, 3.0}),
                                    Vec({0.5, 0.5, 0.5}), Vec({7.0, 7.0, 7.0})};
  vector<vector<MatrixXd>> xxt;
  ASSERT_TRUE(Mple::ComputeXTimesXTranspose(flags, x, &xxt));
  vector<double> S0;
  vector<VectorXd> S1;
  vector<MatrixXd> S2;
  ASSERT_TRUE(Mple::ComputeSValues(summand, flags, x, xxt, risk, &S0, &S1, &S2));
  // At the first time S0 is 0.2 + 1.0 + 0.5 = 1.7; at the third only subject 0 remains, giving
  // 0.6.
  for (int m = 0; m < 3; ++m) {
    double s0 = 0.0;
    VectorXd s1 = VectorXd::Zero(2);
    MatrixXd s2 = MatrixXd::Zero(2, 2);
    for (int i = 0; i < 4; ++i) {
      if (!risk[i][m]) continue;
      const VectorXd x_im = Vec({x[i].first(0), x[i].second(0, m)});
      s0 += summand[i](m);
      s1 += summand[i](m) * x_im;
      s2 += summand[i](m) * x_im * x_im.transpose();
    }
    EXPECT_NEAR(S0[m], s0, 1e-14);
    // isApprox measures the error relative to the size of the vectors, which works because subject
    // 0 keeps the expected sums nonzero at each time.
    EXPECT_TRUE(S1[m].isApprox(s1, 1e-14)) << m;
    EXPECT_TRUE(S2[m].isApprox(s2, 1e-14)) << m;
  }
  // S0 at a given beta computed from the covariates, with v = 1.
  const VectorXd beta = Vec({0.3, -0.2});
  vector<double> s0_beta;
  // This route takes beta and the posterior means instead of ready-made summands. With means of 1
  // each subject at risk adds just exp(beta . x).
  ASSERT_TRUE(Mple::ComputeS0(beta, VectorXd::Ones(4), flags, x, risk, &s0_beta));
  for (int m = 0; m < 3; ++m) {
    double expected = 0.0;
    for (int i = 0; i < 4; ++i) {
      if (risk[i][m]) expected += std::exp(0.3 * x[i].first(0) - 0.2 * x[i].second(0, m));
    }
    EXPECT_NEAR(s0_beta[m], expected, 1e-13);
  }
}

// The switches are static members shared by the whole process. A test that sets one and does not
// restore it makes this one fail if it runs earlier in the same binary.
TEST(MpleSwitchesTest, FreshProcessHasEverySwitchOff) {
  EXPECT_FALSE(Mple::force_one_right_censored_);
  EXPECT_FALSE(Mple::no_use_pos_def_variance_);
  EXPECT_FALSE(Mple::logging_on_);
  EXPECT_EQ(Mple::max_itr_, 0);
  EXPECT_EQ(Mple::convergence_threshold_, 0.0);
  EXPECT_TRUE(Mple::timers_.empty());
  // Setting up the timers must not by itself make PrintTimers write anything.
  Mple::InitializeTimers();
  testing::internal::CaptureStdout();
  Mple::PrintTimers();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
