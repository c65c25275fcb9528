#include "MathUtils/quantile_fns.h"

#include <cmath>
#include <iostream>
#include <set>
#include <string>

#include "MathUtils/data_structures.h"
#include "MathUtils/root_finder.h"
#include "StringUtils/string_utils.h"

namespace math_utils {

namespace {

bool IsProbability(const double p) { return p >= 0.0 && p <= 1.0; }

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
  const std::string equation =
      "RegIncGamma(0.5 * " + string_utils::Itoa(df) + ", 0.5 * x) - " + string_utils::Itoa(p);
  return SolveQuantileEquation(equation, "Chi-Squared", x);
}

bool StandardNormalICDF(const double& p, double* x) {
  if (x == nullptr || !IsProbability(p)) return false;
  const std::string equation = string_utils::Itoa(p) + " - Phi(x)";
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
