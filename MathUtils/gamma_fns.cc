/*
 * Computes the gamma function and its incomplete forms. The public functions test their arguments
 * and then use two kernels: a power series for P(a, x) when x is below a + 1, and a continued
 * fraction for Q(a, x) from there on. The missing one of the pair is found as 1 minus the other.
 * Both kernels scale their result with the same Lanczos logarithm of Gamma(a). Bad arguments and
 * failed convergence end the process.
 */
#include "MathUtils/gamma_fns.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace math_utils {

namespace {

// Most terms of either kernel before giving up.
const int kMaxIterations = 500;
// Relative stop test of both kernels; deliberately a hair below the machine epsilon.
const double kConvergenceTolerance = 2.2204460492503e-16;
// Floor of the continued fraction's intermediate values, keeping its divisions finite.
const double kSmallestMagnitude = 1.00208e-292;
// Lanczos approximation with gamma parameter 5 and six terms.
const double kLanczosLeadTerm = 1.000000000190015;
const double kLanczosCoefficients[6] = {76.18009172947146,    -86.50532032941678,
                                        24.01409824083091,    -1.231739572450155,
                                        0.001208650973866179, -5.395239384953e-06};
const double kLanczosFactor = 2.5066282746310007;

// Bad arguments end the process: callers of the gamma family have no error path.
[[noreturn]] void ExitOnNonPositive(const double z) {
  printf(
      "ERROR: unable to use approximation for Gamma Function on non-positive values (z = "
      "%0.04f. Aborting.\n",
      z);
  exit(1);
}

[[noreturn]] void ExitWithMessage(const char* message) {
  printf("%s", message);
  exit(1);
}

// ln Gamma(z) for z > 0, without the argument test.
double LanczosLogGamma(const double z) {
  // The sum stays in logarithms so that large z does not overflow. For z = 1, t is 6.5 and the two
  // parts are about 3.6923 and -3.6923, giving ln Gamma(1) = 0.
  const double t = (z + 5.0) + 0.5;
  double s = kLanczosLeadTerm;
  for (int j = 0; j < 6; ++j) s += kLanczosCoefficients[j] / (z + (j + 1));
  return std::log(s * kLanczosFactor / z) + ((z + 0.5) * std::log(t) - t);
}

// A NaN passes, since both comparisons are then false.
void CheckIncompleteArguments(const double& a, const double& x, const char* message) {
  if (x < 0.0 || a <= 0.0) ExitWithMessage(message);
}

const char kLowerInvalid[] = "Invalid arguments in routine RegularizedIncompleteGammaFunction\n";
const char kUpperInvalid[] =
    "Invalid arguments in routine RegularizedReverseIncompleteGammaFunction\n";

}  // namespace

double LogGamma(const double& z) {
  if (z <= 0.0) ExitOnNonPositive(z);
  return LanczosLogGamma(z);
}

double Gamma(const double& z) {
  if (z <= 0.0) ExitOnNonPositive(z);
  // The result overflows to infinity from about z = 172, where LogGamma is still finite.
  return std::exp(LanczosLogGamma(z));
}

void GammaSeries(const double& a, const double& x, double* p_value, double* log_gamma) {
  if (a <= 0.0) ExitOnNonPositive(a);
  const double ln_gamma = LanczosLogGamma(a);
  // Stored before x is looked at, so it is also set when x is 0.
  if (log_gamma != nullptr) *log_gamma = ln_gamma;
  if (x < 0.0) ExitWithMessage("x less than 0 in routine GammaSeries\n");
  if (x == 0.0) {
    if (p_value != nullptr) *p_value = 0.0;
    return;
  }
  // Each term is the previous one times x / (a + n). For a = 2, x = 1 the terms 1/2, 1/6, 1/24 and
  // so on add up to e - 2, and the factor exp(-1) turns that into P = 0.2642.
  double ap = a;
  double term = 1.0 / a;
  double sum = term;
  for (int n = 0; n < kMaxIterations; ++n) {
    ap += 1.0;
    term *= x / ap;
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * kConvergenceTolerance) {
      if (p_value != nullptr) *p_value = sum * std::exp(a * std::log(x) - x - ln_gamma);
      return;
    }
  }
  // The value shown as z is the shape a.
  printf("z (%0.04f) too large; must increase ITMAX (%d) to get convergence in Taylor Series..\n",
         a, kMaxIterations);
  exit(1);
}

void GammaContinuedFraction(const double& a, const double& x, double* q_value, double* log_gamma) {
  if (a <= 0.0) ExitOnNonPositive(a);
  const double ln_gamma = LanczosLogGamma(a);
  if (log_gamma != nullptr) *log_gamma = ln_gamma;
  // The public functions come here only with x >= a + 1, so b starts at 2 or more and 1 / b is
  // finite. For a = 1, x = 4: h starts at 1/4, the first an is 0, del is 1, and the result is
  // exp(-4).
  double b = (x + 1.0) - a;
  // A huge start value makes an / c negligible in the first pass.
  double c = 1.0 / kSmallestMagnitude;
  double d = 1.0 / b;
  double h = d;
  bool converged = false;
  for (int i = 1; i <= kMaxIterations; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kSmallestMagnitude) d = kSmallestMagnitude;
    c = b + an / c;
    if (std::fabs(c) < kSmallestMagnitude) c = kSmallestMagnitude;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    // With a NaN this test never holds, so the loop runs to its limit and the process ends.
    if (std::fabs(del - 1.0) <= kConvergenceTolerance) {
      converged = true;
      break;
    }
  }
  if (!converged) {
    printf(
        "z (%0.04f) too large; must increase ITMAX (%d) to get convergence using Continued "
        "Fractions.\n",
        a, kMaxIterations);
    exit(1);
  }
  if (q_value != nullptr) *q_value = std::exp(a * std::log(x) - x - ln_gamma) * h;
}

double RegularizedIncompleteGammaFunction(const double& a, const double& x) {
  CheckIncompleteArguments(a, x, kLowerInvalid);
  double value = 0.0;
  double log_gamma = 0.0;
  // For a = 2, x = 2.9 uses the series and x = 3 the fraction. The reverse function must split at
  // the same point, so that P and Q come from one kernel value and add up to 1 within rounding.
  if (x < a + 1.0) {
    GammaSeries(a, x, &value, &log_gamma);
    return value;
  }
  GammaContinuedFraction(a, x, &value, &log_gamma);
  return 1.0 - value;
}

double RegularizedReverseIncompleteGammaFunction(const double& a, const double& x) {
  CheckIncompleteArguments(a, x, kUpperInvalid);
  double value = 0.0;
  double log_gamma = 0.0;
  if (x < a + 1.0) {
    GammaSeries(a, x, &value, &log_gamma);
    return 1.0 - value;
  }
  GammaContinuedFraction(a, x, &value, &log_gamma);
  return value;
}

double LowerIncompleteGammaFunction(const double& a, const double& x) {
  CheckIncompleteArguments(a, x, kLowerInvalid);
  // The check above runs before Gamma, so a bad shape is reported with the incomplete function's
  // message and not with Gamma's.
  return Gamma(a) * RegularizedIncompleteGammaFunction(a, x);
}

double UpperIncompleteGammaFunction(const double& a, const double& x) {
  CheckIncompleteArguments(a, x, kUpperInvalid);
  return Gamma(a) * RegularizedReverseIncompleteGammaFunction(a, x);
}

}  // namespace math_utils
