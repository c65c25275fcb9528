/*
 * Checks the quadrature routines against independent truths: reference nodes and weights, closed
 * forms through the gamma function, and Eigen's symmetric eigen-solver. A typical test builds a
 * rule, turns it into integrals with Moment, and compares them by RelativeError, or by an absolute
 * bound where the true value can be zero. Failure tests run the call inside Printed and compare
 * both the whole printed text and the false result. The tests share just one constant and three
 * helpers, so they do not depend on their order.
 */
#include "MathUtils/gaussian_quadrature.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace math_utils {
namespace {

using Rule = std::vector<GaussianQuadratureTuple>;

// The integral of e^(-x^2) over the real line, Gamma(1/2), and so the sum of the weights of a
// standard Hermite rule with alpha 0.
const double kSqrtPi = 1.7724538509055160273;

// Applies the rule to x^k. An n-point Gauss rule gives the exact integral up to degree 2n - 1, so
// comparing this sum with the true moment tests nodes and weights together.
double Moment(const Rule &rule, const int k) {
  double sum = 0.0;
  // For k = 0 std::pow returns 1 even at a node of 0, so the sum is then the plain total of the
  // weights.
  for (const GaussianQuadratureTuple &node : rule)
    sum += node.weight_ * std::pow(node.abscissa_, k);
  return sum;
}

// Needs a nonzero truth; moments that vanish by symmetry are compared with EXPECT_NEAR or skipped
// instead. A NaN value gives a NaN error, which fails EXPECT_LT rather than passing unnoticed.
double RelativeError(const double value, const double truth) {
  return std::fabs(value - truth) / std::fabs(truth);
}

// Calls f with standard output captured and returns what it printed.
std::string Printed(const std::function<void()> &f) {
  // GoogleTest allows one capture of standard output at a time, so f must not call Printed itself.
  // An assertion failing inside f reports to standard output too, and that report ends up in the
  // returned text.
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Pins both ends of the rule, where the weights differ by about 60 orders of magnitude, in the
// standard form: a = 0 adds no shift and b = 1 no scaling.
TEST(GaussianQuadratureTest, LaguerreFortyPointsMatchesReferenceValues) {
  // Reference nodes and weights of the 40-point Gauss-Laguerre rule for e^-x.
  Rule rule;
  ASSERT_TRUE(ComputeGaussLaguerreQuadrature(40, 0.0, 0.0, 1.0, &rule));
  // Fatal on purpose: the lines below index up to 39 and would read out of bounds on a shorter
  // rule.
  ASSERT_EQ(rule.size(), 40u);
  EXPECT_LT(RelativeError(rule[0].abscissa_, 0.035700394308888385), 1e-12);
  EXPECT_LT(RelativeError(rule[1].abscissa_, 0.18816228315869852), 1e-12);
  EXPECT_LT(RelativeError(rule[0].weight_, 0.088412106190342441), 1e-12);
  EXPECT_LT(RelativeError(rule[1].weight_, 0.1768147390957223), 1e-12);
  EXPECT_LT(RelativeError(rule[39].abscissa_, 142.28004446916000), 1e-12);
  // The bound is looser here because the weight is the square of an eigenvector component of only
  // about 5e-31, which carries a larger relative error than the components of the first nodes.
  EXPECT_LT(RelativeError(rule[39].weight_, 2.7003609402170336e-61), 1e-9);
  // Strict order also rules out duplicate nodes, which a Gauss rule cannot have.
  for (size_t i = 1; i < rule.size(); ++i) EXPECT_LT(rule[i - 1].abscissa_, rule[i].abscissa_);
}

// Tests the full degree of exactness for several alphas, including a negative one, where the
// weight function is unbounded at 0.
TEST(GaussianQuadratureTest, LaguerreIntegratesPolynomialsExactly) {
  // sum w x^k = Gamma(alpha + k + 1) up to degree 2n - 1 = 79; alpha = 1/r - 1
  // for the r values the engines meet (r = 1, 0.5, 2, 0.25, 1/1.5).
  const double alphas[] = {0.0, 1.0, -0.5, 3.0, 0.5};
  for (const double alpha : alphas) {
    Rule rule;
    ASSERT_TRUE(ComputeGaussLaguerreQuadrature(40, alpha, 0.0, 1.0, &rule)) << alpha;
    // The last exact degree is 2 * 40 - 1 = 79. The largest truth, Gamma(83) for alpha = 3, is
    // still far below the overflow limit of a double.
    for (int k = 0; k <= 79; ++k) {
      EXPECT_LT(RelativeError(Moment(rule, k), std::tgamma(alpha + k + 1.0)), 1e-12)
          << "alpha " << alpha << ", degree " << k;
    }
  }
}

// Covers the upper end of the usable alpha range; the failure table further down covers alpha =
// 199, where the moment overflows.
TEST(GaussianQuadratureTest, LaguerreNearTheOverflowOfItsScaleFactor) {
  // r = 0.006 gives alpha = 1/r - 1 = 165.67, where Gamma(alpha + 1) is still finite (about
  // 1e298): the rule must stay usable. Moments of degree k: Gamma(alpha + k + 1), computed as
  // Gamma(alpha + 1) times the rising product to stay in range.
  const double alpha = 1.0 / 0.006 - 1.0;
  Rule rule;
  ASSERT_TRUE(ComputeGaussLaguerreQuadrature(40, alpha, 0.0, 1.0, &rule));
  double truth = std::tgamma(alpha + 1.0);
  // With an infinite truth the relative error would be NaN and the loop would fail without showing
  // why, so this stops first.
  ASSERT_TRUE(std::isfinite(truth));
  for (int k = 0; k <= 3; ++k) {
    EXPECT_LT(RelativeError(Moment(rule, k), truth), 1e-12) << k;
    // Gamma(z + 1) = z Gamma(z) with z = alpha + k + 1 turns the moment of degree k into that of
    // degree k + 1. The first step multiplies by alpha + 1, about 166.67, and the few steps taken
    // stay below overflow.
    truth *= alpha + k + 1.0;
  }
}

// The weight e^(-x^2) is even, so besides the reference values the test can demand mirrored nodes,
// equal paired weights and vanishing odd moments.
TEST(GaussianQuadratureTest, HermiteFortyPointsMatchesReferenceValues) {
  Rule rule;
  ASSERT_TRUE(ComputeGaussHermiteQuadrature(40, 0.0, 0.0, 1.0, &rule));
  ASSERT_EQ(rule.size(), 40u);
  EXPECT_LT(RelativeError(rule[0].abscissa_, -8.0987611392508501), 1e-12);
  EXPECT_LT(RelativeError(rule[39].abscissa_, 8.0987611392508501), 1e-12);
  // The outermost weights need their own relative check: at about 1e-29 they would pass the
  // absolute symmetry bound below even if they were zero.
  EXPECT_LT(RelativeError(rule[0].weight_, 2.5910437138470815e-29), 1e-9);
  EXPECT_LT(RelativeError(rule[39].weight_, 2.5910437138470815e-29), 1e-9);
  // Node i is paired with node 39 - i, so the ascending order of the rule is needed for the mirror
  // images to line up.
  for (int i = 0; i < 40; ++i) {
    EXPECT_NEAR(rule[i].abscissa_, -rule[39 - i].abscissa_, 1e-12) << i;
    EXPECT_NEAR(rule[i].weight_, rule[39 - i].weight_, 1e-14) << i;
  }
  // Even moments: integral of x^2k e^-x^2 = Gamma(k + 1/2); odd moments vanish.
  for (int k = 0; k < 40; ++k) {
    // The pair of checks covers degrees 0 to 79, the whole exact range of 40 points.
    EXPECT_LT(RelativeError(Moment(rule, 2 * k), std::tgamma(k + 0.5)), 1e-11) << 2 * k;
    // The odd sum cancels terms that grow very large, so it is divided by the next even moment,
    // Gamma(k + 3/2), before the absolute check. At k = 39 that divisor is around 1e47, and an
    // unscaled bound of 1e-12 could not be met.
    EXPECT_NEAR(Moment(rule, 2 * k + 1) / std::tgamma(k + 1.5), 0.0, 1e-12) << 2 * k + 1;
  }
  EXPECT_NEAR(Moment(rule, 0), kSqrtPi, 1e-14);
}

// Nodes and weights against Eigen's symmetric eigen-solver on the same Jacobi
// matrix.
TEST(GaussianQuadratureTest, AgreesWithEigenSolverOnJacobiMatrix) {
  struct Case {
    QuadratureType kind;
    int n;
    double alpha;
    double beta;
  };
  // The rational row has to respect its parameter bound: alpha + beta + 2n + 1 = 0.5 - 15 + 8 + 1
  // = -5.5, which is negative and above beta.
  const Case cases[] = {{QT_LEGENDRE, 12, 0.0, 0.0},
                        {QT_CHEBYSHEV_FIRST_KIND, 9, 0.0, 0.0},
                        {QT_GEGENBAUER, 10, 0.7, 0.0},
                        {QT_JACOBI, 11, -0.3, 2.5},
                        {QT_GENERALIZED_LAGUERRE, 40, 0.0, 0.0},
                        {QT_GENERALIZED_LAGUERRE, 40, 1.0, 0.0},
                        {QT_GENERALIZED_HERMITE, 40, 0.0, 0.0},
                        {QT_GENERALIZED_HERMITE, 15, 1.5, 0.0},
                        {QT_EXPONENTIAL, 8, 2.0, 0.0},
                        {QT_RATIONAL, 4, 0.5, -15.0}};
  for (const Case &c : cases) {
    // Both arrays have n entries although an n by n tridiagonal matrix has only n - 1 couplings;
    // the last off-diagonal entry is a spare.
    std::vector<double> diagonal(c.n);
    std::vector<double> off_diagonal(c.n);
    double mu0 = 0.0;
    ASSERT_TRUE(ComputeJacobiMatrix(c.kind, c.n, c.alpha, c.beta, &diagonal, &off_diagonal, &mu0))
        << c.kind;
    Eigen::MatrixXd jacobi = Eigen::MatrixXd::Zero(c.n, c.n);
    for (int i = 0; i < c.n; ++i) {
      jacobi(i, i) = diagonal[i];
      // Entry i couples rows i and i + 1 and is mirrored into both triangles. The bound check
      // leaves out the spare last entry, which would write outside the matrix.
      if (i + 1 < c.n) jacobi(i, i + 1) = jacobi(i + 1, i) = off_diagonal[i];
    }
    // Eigen returns the eigenvalues in ascending order with normalized eigenvectors in matching
    // columns, so index i means the same node here and in the rule.
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(jacobi);
    ASSERT_EQ(solver.info(), Eigen::Success);

    Rule rule;
    ASSERT_TRUE(ComputeDefaultGaussianQuadrature(c.n, c.kind, c.alpha, c.beta, &rule)) << c.kind;
    ASSERT_EQ(rule.size(), static_cast<size_t>(c.n));
    // Errors of an eigen-solver scale with the size of the whole matrix, not with each eigenvalue,
    // so the node tolerance is taken relative to the largest one. A node near 0 could not meet a
    // bound relative to itself.
    const double scale = solver.eigenvalues().cwiseAbs().maxCoeff();
    for (int i = 0; i < c.n; ++i) {
      EXPECT_NEAR(rule[i].abscissa_, solver.eigenvalues()(i), 1e-13 * scale)
          << "kind " << c.kind << " node " << i;
      // Row 0 of column i is the first component of eigenvector i. Its sign is arbitrary, but
      // squaring it for the weight removes the sign.
      const double v0 = solver.eigenvectors()(0, i);
      EXPECT_NEAR(rule[i].weight_, mu0 * v0 * v0, 1e-13 * mu0)
          << "kind " << c.kind << " node " << i;
    }
  }
}

// Each standard rule integrates x^k exactly against its weight function up to
// degree 2n - 1; the integrals are closed forms through the gamma function.
TEST(GaussianQuadratureTest, StandardRulesIntegrateMomentsExactly) {
  const auto g = [](double x) { return std::tgamma(x); };
  // Integral of x^k (1 - x)^a (1 + x)^b over (-1, 1), by writing x = (1 + x)
  // - 1.
  const auto jacobi_moment = [&g](int k, double a, double b) {
    // Expands x^k = ((1 + x) - 1)^k by the binomial theorem and integrates term by term. With a =
    // b = 0 and k = 2 the terms are 2 - 4 + 8/3 = 2/3, the integral of x^2 over (-1, 1).
    double sum = 0.0;
    double binomial = 1.0;
    for (int j = 0; j <= k; ++j) {
      // Integral of (1 - x)^a (1 + x)^(b + j) over (-1, 1), which is 2^(a + b + j + 1) times the
      // beta function of a + 1 and b + j + 1.
      const double term = std::pow(2.0, a + b + j + 1) * g(a + 1) * g(b + j + 1) / g(a + b + j + 2);
      sum += ((k - j) % 2 == 0 ? 1.0 : -1.0) * binomial * term;
      // Steps from C(k, j) to C(k, j + 1); for k = 2 the values run 1, 2, 1. It must follow the
      // use of binomial in the sum.
      binomial = binomial * (k - j) / (j + 1);
    }
    return sum;
  };
  struct Case {
    const char *name;
    QuadratureType kind;
    int n;
    double alpha;
    double beta;
    bool symmetric;  // odd moments vanish and are skipped
    std::function<double(int)> moment;
  };
  // Formulas in the symmetric rows hold for even k only, and k / 2 in them is an integer division.
  // Chebyshev at k = 2 gives g(1.5) g(0.5) / g(2) = pi / 2. A new row with symmetric set to false
  // needs a formula valid for odd k as well.
  const Case cases[] = {
      {"legendre", QT_LEGENDRE, 6, 0.0, 0.0, true, [](int k) { return 2.0 / (k + 1); }},
      {"chebyshev", QT_CHEBYSHEV_FIRST_KIND, 6, 0.0, 0.0, true,
       [&g](int k) { return g(k / 2 + 0.5) * g(0.5) / g(k / 2 + 1.0); }},
      {"gegenbauer", QT_GEGENBAUER, 6, 0.5, 0.0, true,
       [&g](int k) { return g(k / 2 + 0.5) * g(1.5) / g(k / 2 + 2.0); }},
      {"jacobi", QT_JACOBI, 4, 1.5, 0.5, false,
       [&jacobi_moment](int k) { return jacobi_moment(k, 1.5, 0.5); }},
      {"laguerre", QT_GENERALIZED_LAGUERRE, 6, 0.25, 0.0, false,
       [&g](int k) { return g(k + 1.25); }},
      {"hermite", QT_GENERALIZED_HERMITE, 6, 1.0, 0.0, true,
       [&g](int k) { return g((k + 2) * 0.5); }},
      {"exponential", QT_EXPONENTIAL, 6, 2.0, 0.0, true, [](int k) { return 2.0 / (k + 3.0); }},
      // x^(k + 1/2) (1 + x)^-12 over (0, inf) is Beta(k + 3/2, 21/2 - k).
      {"rational", QT_RATIONAL, 3, 0.5, -12.0, false,
       [&g](int k) { return g(k + 1.5) * g(10.5 - k) / g(12.0); }},
  };
  for (const Case &c : cases) {
    Rule rule;
    ASSERT_TRUE(ComputeDefaultGaussianQuadrature(c.n, c.kind, c.alpha, c.beta, &rule)) << c.name;
    // Stops at degree 2n - 1; from degree 2n on, an n-point rule is no longer exact.
    for (int k = 0; k < 2 * c.n; ++k) {
      // The true odd moments are 0, so a relative error would divide by zero.
      if (c.symmetric && k % 2 == 1) continue;
      EXPECT_LT(RelativeError(Moment(rule, k), c.moment(k)), 1e-12) << c.name << " degree " << k;
    }
  }
}

// Compares node by node with hand-derived rules, which also catches errors that could cancel in a
// moment sum.
TEST(GaussianQuadratureTest, SmallRulesHaveClosedForms) {
  struct Case {
    const char *name;
    QuadratureType kind;
    int n;
    std::vector<double> nodes;
    std::vector<double> weights;
  };
  const double pi = 3.141592653589793;
  // The expected nodes must be listed in ascending order, since they are compared by position.
  const Case cases[] = {
      {"legendre 2", QT_LEGENDRE, 2, {-1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}, {1.0, 1.0}},
      {"chebyshev 3",
       QT_CHEBYSHEV_FIRST_KIND,
       3,
       {-std::sqrt(0.75), 0.0, std::sqrt(0.75)},
       {pi / 3, pi / 3, pi / 3}},
      {"laguerre 1", QT_GENERALIZED_LAGUERRE, 1, {1.0}, {1.0}},
      {"hermite 1", QT_GENERALIZED_HERMITE, 1, {0.0}, {kSqrtPi}},
      // Roots of x^2 - 4x + 2 with weights (2 -+ sqrt 2) / 4.
      {"laguerre 2",
       QT_GENERALIZED_LAGUERRE,
       2,
       {2 - std::sqrt(2.0), 2 + std::sqrt(2.0)},
       {(2 + std::sqrt(2.0)) / 4, (2 - std::sqrt(2.0)) / 4}},
  };
  for (const Case &c : cases) {
    Rule rule;
    // The choice of a makes the scaling neutral: (-1, 1) is the standard interval of Legendre and
    // Chebyshev, while for Laguerre and Hermite a = 0 is no shift and b = 1 leaves the decay rate
    // alone.
    ASSERT_TRUE(ComputeGaussianQuadrature(
        c.n, c.kind, 0.0, 0.0,
        c.kind == QT_LEGENDRE || c.kind == QT_CHEBYSHEV_FIRST_KIND ? -1.0 : 0.0, 1.0, &rule))
        << c.name;
    ASSERT_EQ(rule.size(), c.nodes.size()) << c.name;
    for (size_t i = 0; i < rule.size(); ++i) {
      // An absolute bound, because some expected nodes are exactly 0; the weights are positive and
      // take a relative bound.
      EXPECT_NEAR(rule[i].abscissa_, c.nodes[i], 1e-15) << c.name;
      EXPECT_NEAR(rule[i].weight_, c.weights[i], 4e-15 * c.weights[i]) << c.name;
    }
  }
  Rule one;
  ASSERT_TRUE(ComputeGaussHermiteQuadrature(1, 0.0, 0.0, 1.0, &one));
  // A 1 by 1 Jacobi matrix has its only entry as the node, so no rounding is tolerated here.
  EXPECT_EQ(one[0].abscissa_, 0.0);
  EXPECT_NEAR(one[0].weight_, 1.7724538509055159, 1e-15);
}

// Checks the moments of degree 0 and 1 after scaling: the first exposes a wrong weight factor, the
// second also a wrong shift or slope of the nodes.
TEST(GaussianQuadratureTest, ScalingMapsRulesOntoTheCallersInterval) {
  struct Case {
    const char *name;
    QuadratureType kind;
    double alpha;
    double a;
    double b;
    double moment0;  // integral of the scaled weight
    double moment1;  // integral of x times the scaled weight
  };
  // With u = 2(x - 1) the Laguerre row's moment 0 is Gamma(1.5) / 2^1.5. Writing x = 1 + (x - 1)
  // adds Gamma(2.5) / 2^2.5 for moment 1.
  const double g15 = std::tgamma(1.5);
  const double g25 = std::tgamma(2.5);
  const Case cases[] = {
      // (x - 1)^0.5 e^(-2(x - 1)) on (1, inf).
      {"laguerre", QT_GENERALIZED_LAGUERRE, 0.5, 1.0, 2.0, g15 / std::pow(2.0, 1.5),
       g15 / std::pow(2.0, 1.5) + g25 / std::pow(2.0, 2.5)},
      // e^(-4(x - 1)^2) on the real line.
      {"hermite", QT_GENERALIZED_HERMITE, 0.0, 1.0, 4.0, kSqrtPi / 2, kSqrtPi / 2},
      // 1 on (0, 2).
      {"legendre", QT_LEGENDRE, 0.0, 0.0, 2.0, 2.0, 2.0},
      // Integrating from 2 down to 0 reverses the sign.
      {"legendre reversed", QT_LEGENDRE, 0.0, 2.0, 0.0, -2.0, -2.0},
  };
  for (const Case &c : cases) {
    Rule rule;
    ASSERT_TRUE(ComputeGaussianQuadrature(8, c.kind, c.alpha, 0.0, c.a, c.b, &rule)) << c.name;
    EXPECT_NEAR(Moment(rule, 0), c.moment0, 1e-14) << c.name;
    EXPECT_NEAR(Moment(rule, 1), c.moment1, 1e-14) << c.name;
    for (size_t i = 1; i < rule.size(); ++i) {
      // For Legendre b < a reverses the interval, so ascending standard nodes come out descending.
      // For Laguerre and Hermite b is a rate, not an end point, so a new row of those kinds needs
      // b > a to reach the ascending branch.
      if (c.b > c.a) {
        EXPECT_LT(rule[i - 1].abscissa_, rule[i].abscissa_) << c.name;
      } else {
        EXPECT_GT(rule[i - 1].abscissa_, rule[i].abscissa_) << c.name;
      }
    }
  }
  // The dedicated entry points agree with the general one.
  Rule general;
  Rule laguerre;
  ASSERT_TRUE(ComputeGaussianQuadrature(8, QT_GENERALIZED_LAGUERRE, 0.5, 0.0, 1.0, 2.0, &general));
  ASSERT_TRUE(ComputeGaussLaguerreQuadrature(8, 0.5, 1.0, 2.0, &laguerre));
  for (size_t i = 0; i < general.size(); ++i) {
    // Exact equality is intended: both entry points must do the same arithmetic in the same order,
    // so a change to one path alone can fail here.
    EXPECT_EQ(general[i].abscissa_, laguerre[i].abscissa_);
    EXPECT_EQ(general[i].weight_, laguerre[i].weight_);
  }
}

// Calls the scaling step directly, with index and multiplicity lists other than one plain entry
// per node.
TEST(GaussianQuadratureTest, StandAloneScalingUsesIndicesAndMultiplicities) {
  // Each pair is weight first, abscissa second, the member order of the tuple.
  const Rule rule = {{1.0, 0.0}, {2.0, 1.0}, {3.0, 2.0}};
  // The output must already have n entries, as the scaling step expects it at full size.
  Rule scaled(3);
  // Node 1 scales entries 1 and 2 (factors p and p * slope); node 2 is skipped
  // (index 0); node 3 scales entry 3. Laguerre, b = 0.5: slope 2, exponent
  // alpha + 1 = 2, so p = 4.
  ASSERT_TRUE(ScaleQuadratureForNonStandardInterval(3, QT_GENERALIZED_LAGUERRE, {2, 1, 1},
                                                    {1, 0, -3}, 1.0, 0.0, 5.0, 0.5, rule, &scaled));
  // Each node moves to a + slope * x, so 0, 1, 2 become 5, 7, 9. The index of 0 holds back weight
  // scaling only; entry 2 is still moved.
  EXPECT_EQ(scaled[0].abscissa_, 5.0);
  EXPECT_EQ(scaled[1].abscissa_, 7.0);
  EXPECT_EQ(scaled[2].abscissa_, 9.0);
  // The three weights are 1 * 4, 2 * (4 * 2) and 3 * 4. The last shows that index -3 acts by its
  // absolute value.
  EXPECT_EQ(scaled[0].weight_, 4.0);
  EXPECT_EQ(scaled[1].weight_, 16.0);
  EXPECT_EQ(scaled[2].weight_, 12.0);
  // A multiplicity reaching past the rule is refused instead of writing out of
  // bounds.
  EXPECT_EQ(
      Printed([&] {
        // Node 3 with multiplicity 2 would scale entries 3 and 4 of a rule that has only three.
        EXPECT_FALSE(ScaleQuadratureForNonStandardInterval(
            3, QT_GENERALIZED_LAGUERRE, {1, 1, 2}, {1, 2, 3}, 1.0, 0.0, 5.0, 0.5, rule, &scaled));
      }),
      "ERROR in ScaleQuadratureForNonStandardInterval: Mismatching "
      "dimensions.\n");
}

// Each row is one failing call and its exact output, so the name of the reporting function, the
// number format and the presence of a final line break are all part of what is checked.
TEST(GaussianQuadratureTest, FailuresPrintTheirMessage) {
  struct Case {
    const char *name;
    // Wrapping the call delays it until the capture of standard output is running.
    std::function<bool()> call;
    const char *message;
  };
  // Shared by the rows as an output argument. A failure in the scaling step can leave it resized,
  // so its contents are not checked here.
  Rule rule;
  // In the row "rational" the printed 4 is alpha + beta + highest moment + 1 = 0 - 5 + 8 + 1,
  // which is not negative as required.
  const Case cases[] = {
      {"null rule", [] { return ComputeGaussLaguerreQuadrature(40, 0.0, 0.0, 1.0, nullptr); },
       "ERROR in ComputeGaussLaguerreQuadrature: Null input.\n"},
      {"hermite null rule",
       [] { return ComputeGaussHermiteQuadrature(40, 0.0, 0.0, 1.0, nullptr); },
       "ERROR in ComputeGaussLaguerreQuadrature: Null input.\n"},
      {"order 0", [&] { return ComputeGaussLaguerreQuadrature(0, 0.0, 0.0, 1.0, &rule); },
       "ERROR in ComputeGaussLaguerreQuadrature: order (0) must be at least "
       "1.\n"},
      {"general order -2",
       [&] { return ComputeGaussianQuadrature(-2, QT_LEGENDRE, 0.0, 0.0, -1.0, 1.0, &rule); },
       "ERROR in ComputeGaussLaguerreQuadrature: order (-2) must be at least "
       "1.\n"},
      {"laguerre alpha -1",
       [&] { return ComputeGaussLaguerreQuadrature(40, -1.0, 0.0, 1.0, &rule); },
       "ERROR in CheckParameters: alpha (-1) must be greater than -1.0 for "
       "quadrature_type 5\n"},
      {"hermite alpha -2", [&] { return ComputeGaussHermiteQuadrature(40, -2.0, 0.0, 1.0, &rule); },
       "ERROR in CheckParameters: alpha (-2) must be greater than -1.0 for "
       "quadrature_type 6\n"},
      {"gegenbauer alpha -1",
       [&] { return ComputeGaussianQuadrature(4, QT_GEGENBAUER, -1.0, 0.0, -1.0, 1.0, &rule); },
       "ERROR in CheckParameters: alpha (-1) must be greater than -1.0 for "
       "quadrature_type 3\n"},
      {"jacobi beta -1",
       [&] { return ComputeGaussianQuadrature(4, QT_JACOBI, 0.0, -1.0, -1.0, 1.0, &rule); },
       "ERROR in CheckParameters: beta (-1) must be greater than -1.0 for "
       "Jacobi Quadrature.\n"},
      {"kind 9",
       [&] {
         // Kind 9 passes the parameter check, so the refusal comes from the Jacobi matrix step.
         return ComputeGaussianQuadrature(4, QT_CHEBYSHEV_SECOND_KIND, 0.0, 0.0, -1.0, 1.0, &rule);
       },
       "ERROR in ComputeJacobiMatrix: QuadratureType 9 is not supported at "
       "this time.\n"},
      {"kind 10", [] { return CheckParameters(static_cast<QuadratureType>(10), 1, 0.0, 0.0); },
       "ERROR in CheckParameters: Unexpected value for quadrature_type:10\n"},
      {"highest moment 0", [] { return CheckParameters(QT_LEGENDRE, 0, 0.0, 0.0); },
       "ERROR in CheckParameters: non-positive 'highest_moment': 0"},
      {"rational", [] { return CheckParameters(QT_RATIONAL, 8, 0.0, -5.0); },
       "ERROR in CheckParameters: alpha (0), beta (-5), and highest moment (8) "
       "must obey certain "
       "properties for Rational Quadrature, but they fail to do so: Value '4' "
       "should be between "
       "0.0 and -5\n"},
      {"laguerre b 0", [&] { return ComputeGaussLaguerreQuadrature(4, 0.0, 0.0, 0.0, &rule); },
       "ERROR in ScaleQuadratureForNonStandardInterval: b is zero.\n"},
      {"hermite b -1", [&] { return ComputeGaussHermiteQuadrature(4, 0.0, 0.0, -1.0, &rule); },
       "ERROR in ScaleQuadratureForNonStandardInterval: b is zero.\n"},
      {"legendre a = b",
       [&] { return ComputeGaussianQuadrature(4, QT_LEGENDRE, 0.0, 0.0, 1.0, 1.0, &rule); },
       "ERROR in ScaleQuadratureForNonStandardInterval: |B - A| is too small; "
       "B: 1, A: 1, "
       "epsilon: 2.22045e-16.\n"},
      {"rational a + b",
       [&] { return ComputeGaussianQuadrature(2, QT_RATIONAL, 0.0, -10.0, 1.0, -1.0, &rule); },
       "ERROR in ScaleQuadratureForNonStandardInterval: a (1) + b (-1) is "
       "non-positive.\n"},
      {"unknown kind in scaling",
       [&] {
         // The values 0 and 10 used in this table name no kind but fit the enum's value range of 0
         // to 15, so the casts are well defined.
         return ScaleQuadratureForNonStandardInterval(1, static_cast<QuadratureType>(0), {1}, {1},
                                                      0.0, 0.0, 0.0, 1.0, {{1.0, 0.0}}, &rule);
       },
       "ERROR in CheckParameters: Unexpected value for quadrature_type:0\n"},
      // r = 0.005 gives alpha = 199, where Gamma(alpha + 1) overflows.
      {"laguerre alpha 199",
       [&] { return ComputeGaussLaguerreQuadrature(40, 199.0, 0.0, 1.0, &rule); },
       "ERROR in ComputeGaussLaguerreQuadrature: zeroth moment is not finite "
       "(inf) for alpha "
       "(199).\n"},
      {"hermite alpha 400",
       [&] { return ComputeGaussHermiteQuadrature(40, 400.0, 0.0, 1.0, &rule); },
       "ERROR in ComputeGaussHermiteQuadrature: zeroth moment is not finite "
       "(inf) for alpha "
       "(400).\n"},
      {"laguerre alpha nan",
       [&] {
         // A NaN compares false with -1.0, so the range check does not stop it and the test of the
         // zeroth moment has to.
         return ComputeGaussLaguerreQuadrature(4, std::numeric_limits<double>::quiet_NaN(), 0.0,
                                               1.0, &rule);
       },
       "ERROR in ComputeGaussLaguerreQuadrature: zeroth moment is not finite "
       "(nan) for alpha "
       "(nan).\n"},
      {"general entry moment overflow",
       [&] {
         // Same alpha as the dedicated Laguerre row above, but through the general entry point the
         // overflow is reported by the later weight computation.
         return ComputeGaussianQuadrature(4, QT_GENERALIZED_LAGUERRE, 199.0, 0.0, 0.0, 1.0, &rule);
       },
       "ERROR in ComputeAbscissaAndWeights: non-finite zeroth-moment: inf\n"},
      // A tiny b makes the scale factor (1/b)^(alpha + 1) overflow.
      {"laguerre scale overflow",
       [&] { return ComputeGaussLaguerreQuadrature(4, 100.0, 0.0, 1e-5, &rule); },
       "ERROR in ScaleQuadratureForNonStandardInterval: scaled rule is not "
       "finite (slope: "
       "100000, exponent: 101).\n"},
      {"weights null",
       [] {
         return ComputeAbscissaAndWeights(2, 1.0, {0, 0}, {1, 0}, nullptr);
       },
       "ERROR in ComputeAbscissaAndWeights: Null input."},
      {"weights moment 0",
       [&] {
         return ComputeAbscissaAndWeights(2, 0.0, {0, 0}, {1, 0}, &rule);
       },
       "ERROR in ComputeAbscissaAndWeights: non-positive zeroth-moment: 0 or "
       "order: 2"},
      {"diagonalize null", [] { return DiagonalizeTriDiagonalSymmetricMatrix({1.0}, nullptr); },
       "ERROR in DiagonalizeTriDiagonalSymmetricMatrix: Null input."},
      {"diagonalize sizes",
       [] {
         // Two diagonal entries against three couplings: the routine wants equal lengths, counting
         // the ignored last coupling.
         Rule two(2);
         return DiagonalizeTriDiagonalSymmetricMatrix({1.0, 0.0, 0.0}, &two);
       },
       "ERROR in DiagonalizeTriDiagonalSymmetricMatrix: Mismatching "
       "dimensions: Main-diagonal: 2, "
       "sub-diagonal: 3\n"},
      // A NaN coupling never deflates, so the iteration limit is reached.
      {"diagonalize nan",
       [] {
         // The weights start as (1, 0), the first row of the identity, and the diagonal is (0, 1).
         Rule two = {{1.0, 0.0}, {0.0, 1.0}};
         return DiagonalizeTriDiagonalSymmetricMatrix(
             {std::numeric_limits<double>::quiet_NaN(), 0.0}, &two);
       },
       "ERROR in DiagonalizeTriDiagonalSymmetricMatrix: Exceeded iteration "
       "limit (30).\n"},
  };
  for (const Case &c : cases) {
    // Starts as true so that the check below passes only if the call really ran and returned
    // false.
    bool ok = true;
    // The call happens while this line is evaluated, so the check of ok must come after it.
    EXPECT_EQ(Printed([&] { ok = c.call(); }), c.message) << c.name;
    EXPECT_FALSE(ok) << c.name;
  }
}

// Probes both sides of the strict parameter limits, what happens to the output after an early
// failure, and the smallest matrices.
TEST(GaussianQuadratureTest, ParameterBoundariesAndUntouchedOutput) {
  Rule rule;
  EXPECT_TRUE(ComputeGaussLaguerreQuadrature(10, -0.999, 0.0, 1.0, &rule));
  EXPECT_TRUE(CheckParameters(QT_EXPONENTIAL, 1, -0.999, 0.0));
  // Rational rules need t = alpha + beta + 2n + 1 < 0 and beta < t.
  EXPECT_TRUE(CheckParameters(QT_RATIONAL, 4, 0.0, -6.0));
  // Here t = 0 - 5 + 4 + 1 = 0, which is refused because the bound is strict; beta = -6 above
  // gives -1 and passes. Printed serves only to keep the message out of the test log.
  Printed([] { EXPECT_FALSE(CheckParameters(QT_RATIONAL, 4, 0.0, -5.0)); });

  // A failure before the scaling leaves the caller's rule as it was.
  Rule kept = {{7.0, 8.0}};
  Printed([&] { EXPECT_FALSE(ComputeGaussLaguerreQuadrature(5, -2.0, 0.0, 1.0, &kept)); });
  // The size stays 1 rather than the requested 5, which shows that the rule was not resized.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].weight_, 7.0);

  // The eigen-solve of an empty matrix does nothing; of a 1 by 1 matrix it
  // changes nothing.
  Rule empty;
  EXPECT_TRUE(DiagonalizeTriDiagonalSymmetricMatrix({}, &empty));
  Rule single = {{0.5, 3.0}};
  // The 9.0 is the spare last coupling; using it would change the node or the weight.
  EXPECT_TRUE(DiagonalizeTriDiagonalSymmetricMatrix({9.0}, &single));
  EXPECT_EQ(single[0].abscissa_, 3.0);
  EXPECT_EQ(single[0].weight_, 0.5);
}

// Isolates the final sort: with all couplings zero the diagonal entries already are the
// eigenvalues.
TEST(GaussianQuadratureTest, SortMovesOnlyStrictlySmallerNodes) {
  // A diagonal matrix with a repeated entry: the sort moves only strictly
  // smaller nodes forward.
  Rule rule = {{1.0, 2.0}, {2.0, 1.0}, {3.0, 2.0}, {4.0, 1.0}};
  ASSERT_TRUE(DiagonalizeTriDiagonalSymmetricMatrix({0.0, 0.0, 0.0, 0.0}, &rule));
  const double nodes[] = {1.0, 1.0, 2.0, 2.0};
  // Swapping the first smallest later node into place gives weights 2, 1, 3, 4 and then 2, 4, 3,
  // 1; the last two nodes are equal and stay. A stable sort would end in 1, 3 and fail here.
  const double weights[] = {2.0, 4.0, 3.0, 1.0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rule[i].abscissa_, nodes[i]) << i;
    EXPECT_EQ(rule[i].weight_, weights[i]) << i;
  }
}

// Covers the small helpers and the layout of the printed time; the time itself is not compared
// with a clock.
TEST(GaussianQuadratureTest, HelpersAndTimestamp) {
  EXPECT_EQ(r8_epsilon(), std::numeric_limits<double>::epsilon());
  EXPECT_EQ(r8_sign(-0.5), -1.0);
  // Zero counts as positive, so the function does not return 0.
  EXPECT_EQ(r8_sign(0.0), 1.0);
  EXPECT_EQ(r8_sign(2.0), 1.0);
  const std::string text = Printed([] { Timestamp(); });
  // "%d %B %Y %I:%M:%S %p": day, month name, year, 12-hour clock, AM or PM.
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The widths 15 and 2 in the scan format leave one char in each buffer for the terminating null.
  char month[16] = {0}, half[3] = {0};
  // Seven is the number of converted fields; a missing or malformed field gives a smaller count
  // and ends the test.
  ASSERT_EQ(std::sscanf(text.c_str(), "%2d %15s %4d %2d:%2d:%2d %2s", &day, month, &year, &hour,
                        &minute, &second, half),
            7)
      << text;
  EXPECT_TRUE(std::string(half) == "AM" || std::string(half) == "PM") << text;
  // A 12-hour clock shows midnight and noon as 12, so 0 would be wrong.
  EXPECT_GE(hour, 1);
  EXPECT_LE(hour, 12);
  // The fatal check above has already ruled out an empty text, on which back() would be undefined.
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace math_utils
