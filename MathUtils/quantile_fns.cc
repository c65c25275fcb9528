#include "MathUtils/quantile_fns.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <iostream>
#include <string>
#include <system_error>

#include "MathUtils/constants.h"
#include "MathUtils/gamma_fns.h"

namespace math_utils {

namespace {

bool IsProbability(const double p) { return p >= 0.0 && p <= 1.0; }

// The probabilities whose quantiles are solved to full relative precision. Below DBL_MIN, p and the
// tail it is compared with are subnormal, with fewer significant digits than the quantile needs;
// 1 has an infinite quantile.
bool WithinResolvedRange(const double p) { return p >= DBL_MIN && p < 1.0; }

// Above this the series of the regularized incomplete gamma function P(df/2, x/2) needs more than
// its 500 terms for x/2 just below df/2 + 1 (at df/2 = 3773.446), a region that the search for a
// central quantile passes through; the gamma routines end the process there. Up to it both the
// series and the continued fraction converge for every x >= 0.
constexpr double kMaxChiSquaredDegreesOfFreedom = 7546.89;

// The shortest text in `format` that reads back as exactly `value`, for messages.
std::string ExactText(const double value, const std::chars_format format) {
  // Enough for any finite double: a sign and 309 integer digits, or "0.", 323 zeros and 17
  // significant digits.
  char buffer[400];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value, format);
  if (result.ec != std::errc()) return "";
  return std::string(buffer, result.ptr);
}

// For probabilities, which may be as small as DBL_MIN.
std::string ShortestText(const double value) {
  return ExactText(value, std::chars_format::general);
}

// A polynomial's value by Horner's rule; coefficients from the constant term up.
template <size_t N>
double Polynomial(const double (&coefficients)[N], const double t) {
  double value = coefficients[N - 1];
  for (size_t i = N - 1; i > 0; --i) value = value * t + coefficients[i - 1];
  return value;
}

// The x <= 0 with Phi(x) = q for q in [DBL_MIN, 0.5], to about one unit in the last place:
// Wichura's rational approximations (algorithm AS 241, Applied Statistics 37, 1988), followed by
// Newton steps on Phi(x) - q. The residual keeps its relative precision everywhere: in the tail
// Phi comes from erfc (1 + erf(x / sqrt 2) has no digits left below about 1e-16), and near the
// centre q - 0.5, which is exact, is compared with erf(x / sqrt 2) / 2, so that a small x keeps
// its relative precision too.
double LowerStandardNormalQuantile(const double q) {
  static constexpr double kCentralNumerator[] = {
      3.3871328727963666080e0,  1.3314166789178437745e+2, 1.9715909503065514427e+3,
      1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
      3.3430575583588128105e+4, 2.5090809287301226727e+3};
  static constexpr double kCentralDenominator[] = {1.0,
                                                   4.2313330701600911252e+1,
                                                   6.8718700749205790830e+2,
                                                   5.3941960214247511077e+3,
                                                   2.1213794301586595867e+4,
                                                   3.9307895800092710610e+4,
                                                   2.8729085735721942674e+4,
                                                   5.2264952788528545610e+3};
  static constexpr double kNearNumerator[] = {1.42343711074968357734e0,  4.63033784615654529590e0,
                                              5.76949722146069140550e0,  3.64784832476320460504e0,
                                              1.27045825245236838258e0,  2.41780725177450611770e-1,
                                              2.27238449892691845833e-2, 7.74545014278341407640e-4};
  static constexpr double kNearDenominator[] = {1.0,
                                                2.05319162663775882187e0,
                                                1.67638483018380384940e0,
                                                6.89767334985100004550e-1,
                                                1.48103976427480074590e-1,
                                                1.51986665636164571966e-2,
                                                5.47593808499534494600e-4,
                                                1.05075007164441684324e-9};
  static constexpr double kFarNumerator[] = {6.65790464350110377720e0,  5.46378491116411436990e0,
                                             1.78482653991729133580e0,  2.96560571828504891230e-1,
                                             2.65321895265761230930e-2, 1.24266094738807843860e-3,
                                             2.71155556874348757815e-5, 2.01033439929228813265e-7};
  static constexpr double kFarDenominator[] = {1.0,
                                               5.99832206555887937690e-1,
                                               1.36929880922735805310e-1,
                                               1.48753612908506148525e-2,
                                               7.86869131145613259100e-4,
                                               1.84631831751005468180e-5,
                                               1.42151175831644588870e-7,
                                               2.04426310338993978564e-15};
  const double kSqrtHalf = std::sqrt(0.5);
  const double kInvSqrtTwoPi = 1.0 / std::sqrt(2.0 * PI);

  // Exact for q >= 0.25 (Sterbenz's lemma), where the residual uses it; below, it only seeds the
  // approximation.
  const double centred = q - 0.5;
  double x = 0.0;
  if (centred >= -0.425) {
    const double t = 0.180625 - centred * centred;
    x = centred * Polynomial(kCentralNumerator, t) / Polynomial(kCentralDenominator, t);
  } else {
    double t = std::sqrt(-std::log(q));
    if (t <= 5.0) {
      t -= 1.6;
      x = -Polynomial(kNearNumerator, t) / Polynomial(kNearDenominator, t);
    } else {
      t -= 5.0;
      x = -Polynomial(kFarNumerator, t) / Polynomial(kFarDenominator, t);
    }
  }
  const bool central = q >= 0.25;
  for (int i = 0; i < 3; ++i) {
    const double residual =
        central ? 0.5 * std::erf(x * kSqrtHalf) - centred : 0.5 * std::erfc(-x * kSqrtHalf) - q;
    const double step = residual / (kInvSqrtTwoPi * std::exp(-0.5 * x * x));
    x -= step;
    if (std::fabs(step) <= 1e-15 * std::fabs(x)) break;
  }
  return x;
}

// ln t for the t with P(a, t) = p, p in (0, 1), where P is the regularized lower incomplete
// gamma function. Newton steps on s = ln t, kept inside a bracket by bisection, on the logarithm
// of the tail that p lies in: ln P(a, e^s) - ln p, or ln(1 - p) - ln Q(a, e^s) above 1/2, with
// 1 - p exact there. Both are increasing and keep their relative precision far into the tails,
// where P - p has none left: near 1, P = 1 - Q holds only an absolute 1e-16.
double LogGammaQuantile(const double a, const double p) {
  const bool upper = p > 0.5;
  const double log_target = std::log(upper ? 1.0 - p : p);
  const double log_gamma = LogGamma(a);
  // The residual at s, and its slope: t times the gamma density, over the tail.
  const auto residual = [&](const double s, double* slope) {
    const double t = std::exp(s);
    const double tail = upper ? RegularizedReverseIncompleteGammaFunction(a, t)
                              : RegularizedIncompleteGammaFunction(a, t);
    *slope = std::exp(a * s - t - log_gamma) / tail;
    return upper ? log_target - std::log(tail) : std::log(tail) - log_target;
  };

  // Bracket the root by doubling steps from the centre of the distribution; s, value and slope
  // follow the inner end. Past either end the tail underflows to 0 and the residual is infinite,
  // which brackets as well as any number.
  double s = std::log(a);
  double slope = 0.0;
  double value = residual(s, &slope);
  if (value == 0.0) return s;
  const bool rightwards = value < 0.0;
  double low = s;
  double high = s;
  for (double step = 1.0; step < 0x1p20; step *= 2.0) {
    double next_slope = 0.0;
    const double next = rightwards ? s + step : s - step;
    const double next_value = residual(next, &next_slope);
    if (next_value == 0.0) return next;
    if ((next_value > 0.0) == rightwards) {
      (rightwards ? high : low) = next;
      break;
    }
    (rightwards ? low : high) = next;
    s = next;
    value = next_value;
    slope = next_slope;
  }

  // A relative 1e-13 in t is far below what the gamma functions resolve (about 1e-10).
  constexpr double kLogStep = 1e-13;
  for (int i = 0; i < 200 && high - low > kLogStep; ++i) {
    const double newton = s - value / slope;
    const double next =
        std::isfinite(newton) && newton > low && newton < high ? newton : 0.5 * (low + high);
    const double moved = std::fabs(next - s);
    s = next;
    value = residual(s, &slope);
    if (value == 0.0 || moved <= kLogStep) break;
    (value < 0.0 ? low : high) = s;
  }
  return s;
}

}  // namespace

bool ChiSquaredICDF(const double& p, const double& df, double* x) {
  if (x == nullptr || !IsProbability(p)) return false;
  // The incomplete gamma function ends the process on a shape that is not positive.
  if (!(df > 0.0) || !std::isfinite(df)) return false;
  if (df > kMaxChiSquaredDegreesOfFreedom) {
    std::cout << "ERROR: Unable to compute ICDF for Chi-Squared with "
              << ExactText(df, std::chars_format::fixed)
              << " degrees of freedom: the incomplete gamma function does not converge for more "
                 "than "
              << kMaxChiSquaredDegreesOfFreedom << ".\n";
    return false;
  }
  if (p == 0.0) {
    *x = 0.0;
    return true;
  }
  const auto refuse = [&p, &df](const std::string& reason) {
    std::cout << "ERROR: Unable to compute ICDF for Chi-Squared at p = " << ShortestText(p)
              << " with " << ShortestText(df) << " degrees of freedom: " << reason << ".\n";
    return false;
  };
  if (!WithinResolvedRange(p)) {
    return refuse("p must be 0, or at least " + ShortestText(DBL_MIN) + " and below 1");
  }
  const double quantile = 2.0 * std::exp(LogGammaQuantile(0.5 * df, p));
  // Where df < 2 the quantile of a small p can lie below the doubles of full precision.
  if (!(quantile >= DBL_MIN)) return refuse("the quantile is below " + ShortestText(DBL_MIN));
  *x = quantile;
  return true;
}

bool StandardNormalICDF(const double& p, double* x) {
  if (x == nullptr || !IsProbability(p)) return false;
  if (!WithinResolvedRange(p)) {
    std::cout << "ERROR: Unable to compute ICDF for Standard Normal at p = " << ShortestText(p)
              << ": p must be at least " << ShortestText(DBL_MIN) << " and below 1.\n";
    return false;
  }
  // 1 - p is exact for p >= 0.5.
  *x = p <= 0.5 ? LowerStandardNormalQuantile(p) : -LowerStandardNormalQuantile(1.0 - p);
  return true;
}

bool NormalICDF(const double& p, const double& mean, const double& variance, double* x) {
  if (x == nullptr || !IsProbability(p) || variance < 0.0) return false;
  double z = 0.0;
  if (!StandardNormalICDF(p, &z)) return false;
  *x = std::sqrt(variance) * z + mean;
  return true;
}

}  // namespace math_utils
