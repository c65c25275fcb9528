#include "MathUtils/gamma_fns.h"

#include <unistd.h>

#include <cmath>
#include <string>

#include "gtest/gtest.h"

namespace math_utils {
namespace {

// Relative accuracy of the six-term Lanczos approximation.
const double kRelTol = 1e-10;

void ExpectRelNear(const double actual, const double expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, kRelTol * std::fabs(expected)) << what;
}

// A regular expression matching exactly the given text.
std::string Exactly(const std::string& text) {
  std::string quoted = "^";
  for (const char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) quoted += '\\';
    quoted += c;
  }
  return quoted + "$";
}

// The gamma family prints on standard output; death-test matching reads standard error.
void StdoutToStderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

TEST(GammaFnsTest, GammaAndLogGammaMatchClosedForms) {
  const double pi = 3.14159265358979323846;
  struct Case {
    double z;
    double gamma;
  };
  const Case cases[] = {
      {5.0, 24.0},                        // 4!
      {1.0, 1.0},                         // 0!
      {0.5, std::sqrt(pi)},               // Gamma(1/2)
      {1.5, 0.5 * std::sqrt(pi)},         // Gamma(3/2)
      {10.0, 362880.0},                   // 9!
      {2.5, 0.75 * std::sqrt(pi)},        // Gamma(5/2)
      {0.1, 9.513507698668731836292487},  // Abramowitz and Stegun
  };
  for (const Case& c : cases) {
    ExpectRelNear(Gamma(c.z), c.gamma, "Gamma(" + std::to_string(c.z) + ")");
    EXPECT_NEAR(LogGamma(c.z), std::log(c.gamma), kRelTol * std::fabs(std::log(c.gamma)) + 1e-12)
        << c.z;
  }
  // ln(99!) = 359.13420536957539878 (Stirling series to many terms).
  ExpectRelNear(LogGamma(100.0), 359.13420536957539878, "LogGamma(100)");
}

TEST(GammaFnsTest, RegularizedIncompleteGammaMatchesClosedForms) {
  // P(1, x) = 1 - exp(-x); P(2, x) = 1 - (1 + x) exp(-x); P(1/2, x) = erf(sqrt(x));
  // Q(3, x) = exp(-x) (1 + x + x^2 / 2). Points on both sides of a + 1 use both kernels.
  const double xs[] = {0.1, 0.9, 1.5, 2.0, 3.0, 5.0, 12.0};
  for (const double x : xs) {
    const std::string at = " at x = " + std::to_string(x);
    ExpectRelNear(RegularizedIncompleteGammaFunction(1.0, x), 1.0 - std::exp(-x), "P(1)" + at);
    ExpectRelNear(RegularizedIncompleteGammaFunction(2.0, x), 1.0 - (1.0 + x) * std::exp(-x),
                  "P(2)" + at);
    ExpectRelNear(RegularizedIncompleteGammaFunction(0.5, x), std::erf(std::sqrt(x)),
                  "P(0.5)" + at);
    ExpectRelNear(RegularizedReverseIncompleteGammaFunction(3.0, x),
                  std::exp(-x) * (1.0 + x + 0.5 * x * x), "Q(3)" + at);
    ExpectRelNear(LowerIncompleteGammaFunction(2.0, x), 1.0 - (1.0 + x) * std::exp(-x),
                  "gamma(2)" + at);
    ExpectRelNear(UpperIncompleteGammaFunction(3.0, x),
                  2.0 * std::exp(-x) * (1.0 + x + 0.5 * x * x), "Gamma(3)" + at);
    for (const double a : {0.5, 1.0, 2.5, 7.0}) {
      EXPECT_NEAR(RegularizedIncompleteGammaFunction(a, x) +
                      RegularizedReverseIncompleteGammaFunction(a, x),
                  1.0, 1e-14)
          << "P + Q at a = " << a << at;
    }
  }
  // The two-sided normal p-value of z = 1.96: erfc(1.96 / sqrt(2)) = 0.04999579029644087.
  ExpectRelNear(RegularizedReverseIncompleteGammaFunction(0.5, 1.96 * 1.96 / 2.0),
                0.04999579029644087, "Q(0.5, 1.96^2/2)");
}

TEST(GammaFnsTest, IncompleteGammaAtZeroAndAtKernelBoundary) {
  for (const double a : {0.5, 1.0, 3.0}) {
    EXPECT_EQ(RegularizedIncompleteGammaFunction(a, 0.0), 0.0);
    EXPECT_EQ(RegularizedReverseIncompleteGammaFunction(a, 0.0), 1.0);
    EXPECT_EQ(LowerIncompleteGammaFunction(a, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(UpperIncompleteGammaFunction(a, 0.0), Gamma(a));
  }
  // x = a + 1 exactly goes to the continued fraction, just below it to the series; both agree
  // with the closed form P(2, x) = 1 - (1 + x) exp(-x).
  for (const double x : {3.0, std::nextafter(3.0, 0.0)}) {
    ExpectRelNear(RegularizedIncompleteGammaFunction(2.0, x), 1.0 - (1.0 + x) * std::exp(-x),
                  "boundary");
  }
}

TEST(GammaFnsTest, KernelsReportLogGammaAndValue) {
  double p = -1.0;
  double log_gamma = -1.0;
  GammaSeries(2.0, 1.0, &p, &log_gamma);
  ExpectRelNear(p, 1.0 - 2.0 * std::exp(-1.0), "series P(2, 1)");
  EXPECT_NEAR(log_gamma, 0.0, 1e-10);  // ln Gamma(2) = ln 1
  GammaSeries(3.0, 0.0, &p, &log_gamma);
  EXPECT_EQ(p, 0.0);
  ExpectRelNear(log_gamma, std::log(2.0), "ln Gamma(3)");
  double q = -1.0;
  GammaContinuedFraction(1.0, 4.0, &q, &log_gamma);
  ExpectRelNear(q, std::exp(-4.0), "continued fraction Q(1, 4)");
  // A large shape above its mean is still handled by the continued fraction.
  GammaContinuedFraction(10000.0, 10200.0, &q, &log_gamma);
  EXPECT_GT(q, 0.0);
  EXPECT_LT(q, 0.05);  // about 2 standard deviations above the mean of Gamma(10000)
}

TEST(GammaFnsDeathTest, BadArgumentsEndTheProcessWithStatusOne) {
  const std::string gamma_message =
      "ERROR: unable to use approximation for Gamma Function on non-positive values (z = ";
  EXPECT_EXIT((StdoutToStderr(), Gamma(0.0)), ::testing::ExitedWithCode(1),
              Exactly(gamma_message + "0.0000. Aborting.\n"));
  EXPECT_EXIT((StdoutToStderr(), LogGamma(-2.5)), ::testing::ExitedWithCode(1),
              Exactly(gamma_message + "-2.5000. Aborting.\n"));
  double p = 0.0;
  double log_gamma = 0.0;
  EXPECT_EXIT((StdoutToStderr(), GammaSeries(-1.0, 1.0, &p, &log_gamma)),
              ::testing::ExitedWithCode(1), Exactly(gamma_message + "-1.0000. Aborting.\n"));
  EXPECT_EXIT((StdoutToStderr(), GammaContinuedFraction(0.0, 1.0, &p, &log_gamma)),
              ::testing::ExitedWithCode(1), Exactly(gamma_message + "0.0000. Aborting.\n"));
  EXPECT_EXIT((StdoutToStderr(), GammaSeries(1.0, -1.0, &p, &log_gamma)),
              ::testing::ExitedWithCode(1), Exactly("x less than 0 in routine GammaSeries\n"));

  const std::string lower = "Invalid arguments in routine RegularizedIncompleteGammaFunction\n";
  const std::string upper =
      "Invalid arguments in routine RegularizedReverseIncompleteGammaFunction\n";
  EXPECT_EXIT((StdoutToStderr(), RegularizedIncompleteGammaFunction(1.0, -0.5)),
              ::testing::ExitedWithCode(1), Exactly(lower));
  EXPECT_EXIT((StdoutToStderr(), RegularizedIncompleteGammaFunction(0.0, 1.0)),
              ::testing::ExitedWithCode(1), Exactly(lower));
  EXPECT_EXIT((StdoutToStderr(), LowerIncompleteGammaFunction(-1.0, 1.0)),
              ::testing::ExitedWithCode(1), Exactly(lower));
  EXPECT_EXIT((StdoutToStderr(), RegularizedReverseIncompleteGammaFunction(1.0, -0.5)),
              ::testing::ExitedWithCode(1), Exactly(upper));
  EXPECT_EXIT((StdoutToStderr(), UpperIncompleteGammaFunction(0.0, 1.0)),
              ::testing::ExitedWithCode(1), Exactly(upper));
}

TEST(GammaFnsDeathTest, NonConvergenceEndsTheProcessWithStatusOne) {
  // Near its mean a large shape needs more than 500 series terms.
  EXPECT_EXIT((StdoutToStderr(), RegularizedIncompleteGammaFunction(10000.0, 10000.0)),
              ::testing::ExitedWithCode(1),
              Exactly("z (10000.0000) too large; must increase ITMAX (500) to get convergence in "
                      "Taylor Series..\n"));
  // A NaN point passes the argument tests and never meets the tolerance.
  double q = 0.0;
  double log_gamma = 0.0;
  EXPECT_EXIT((StdoutToStderr(), GammaContinuedFraction(2.0, std::nan(""), &q, &log_gamma)),
              ::testing::ExitedWithCode(1),
              Exactly("z (2.0000) too large; must increase ITMAX (500) to get convergence using "
                      "Continued Fractions.\n"));
}

}  // namespace
}  // namespace math_utils
