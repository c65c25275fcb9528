#include "MathUtils/quantile_fns.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <set>
#include <string>
#include <system_error>

#include "MathUtils/data_structures.h"
#include "MathUtils/root_finder.h"

namespace math_utils {

namespace {

bool IsProbability(const double p) { return p >= 0.0 && p <= 1.0; }

// Above this the series of the regularized incomplete gamma function P(df/2, x/2) needs more than
// its 500 terms for x/2 just below df/2 + 1 (at df/2 = 3773.446), a region that the search for a
// central quantile passes through; the gamma routines end the process there. Up to it both the
// series and the continued fraction converge for every x >= 0.
constexpr double kMaxChiSquaredDegreesOfFreedom = 7546.89;

// The shortest plain decimal text that reads back as exactly `value`. Plain, because the
// expression parser turns exponent notation into a product with a power of ten, which can be off
// by a unit in the last place; and exact, because a probability such as 0.9999999 rounded to six
// digits is 1, whose quantile is a different number altogether.
std::string ExactDecimalText(const double value) {
  // Enough for any finite double: a sign and 309 integer digits, or "0.", 323 zeros and 17
  // significant digits.
  char buffer[400];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
  if (result.ec != std::errc()) return "";
  return std::string(buffer, result.ptr);
}

// Parses `equation` (in x, increasing or decreasing through a single root) and solves it from 0
// by the midpoint method. `distribution` names the quantile in the messages.
bool SolveQuantileEquation(const std::string& equation, const std::string& distribution,
                           double* x) {
  Expression expression;
  if (!ParseExpression(true, equation, true, std::set<std::string>{"x"}, &expression)) {
    std::cout << "ERROR: Unable to form equation from equation '" << equation
              << "' while attempting to compute ICDF for " << distribution << "\n";
    return false;
  }
  RootFinder finder;
  finder.initial_guess_ = 0.0;
  finder.guess_ = 0.0;
  finder.max_iterations_ = 1000;
  finder.rel_step_threshold_ = 1e-8;
  finder.use_value_threshold_ = false;
  finder.use_abs_step_threshold_ = false;
  finder.use_rel_step_threshold_ = true;
  if (!SolveUsingMidpoint(expression, nullptr, &finder)) {
    std::cout << "Unable to find " << distribution << " ICDF; process aborted with Error:\n"
              << finder.error_msg_ << "\n";
    return false;
  }
  *x = finder.guess_;
  return true;
}

}  // namespace

bool ChiSquaredICDF(const double& p, const double& df, double* x) {
  if (x == nullptr || !IsProbability(p)) return false;
  // The incomplete gamma function ends the process on a shape that is not positive.
  if (!(df > 0.0) || !std::isfinite(df)) return false;
  if (df > kMaxChiSquaredDegreesOfFreedom) {
    std::cout << "ERROR: Unable to compute ICDF for Chi-Squared with " << ExactDecimalText(df)
              << " degrees of freedom: the incomplete gamma function does not converge for more "
                 "than "
              << kMaxChiSquaredDegreesOfFreedom << ".\n";
    return false;
  }
  const std::string equation =
      "RegIncGamma(0.5 * " + ExactDecimalText(df) + ", 0.5 * x) - " + ExactDecimalText(p);
  return SolveQuantileEquation(equation, "Chi-Squared", x);
}

bool StandardNormalICDF(const double& p, double* x) {
  if (x == nullptr || !IsProbability(p)) return false;
  const std::string equation = ExactDecimalText(p) + " - Phi(x)";
  return SolveQuantileEquation(equation, "Standard Normal", x);
}

bool NormalICDF(const double& p, const double& mean, const double& variance, double* x) {
  if (x == nullptr || !IsProbability(p) || variance < 0.0) return false;
  double z = 0.0;
  if (!StandardNormalICDF(p, &z)) return false;
  *x = std::sqrt(variance) * z + mean;
  return true;
}

}  // namespace math_utils
