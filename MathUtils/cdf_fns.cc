/*
 * Normal and chi-squared distribution functions, the first by rescaling std::erf, the second by
 * passing half the degrees of freedom and half of x to RegularizedIncompleteGammaFunction.
 */
#include "MathUtils/cdf_fns.h"

#include <cmath>

#include "MathUtils/gamma_fns.h"

namespace math_utils {

namespace {
const double kSqrtTwo = 1.4142135623730951;
}  // namespace

double StandardNormalCDF(const double& x) { return (std::erf(x / kSqrtTwo) + 1.0) * 0.5; }

bool NormalCDF(const double& x, const double& mean, const double& variance, double* result) {
  if (result == nullptr || variance < 0.0) return false;
  // Handled apart because the division below would give 0/0, a NaN, at x equal to the mean.
  if (variance == 0.0) {
    *result = mean > x ? 0.0 : 1.0;
    return true;
  }
  *result = (1.0 + std::erf((x - mean) / std::sqrt(variance) / kSqrtTwo)) * 0.5;
  return true;
}

bool ChiSquaredCDF(const double& x, const double& dof, double* result) {
  if (x < 0.0) return false;
  if (dof < 0.0 || result == nullptr) return false;
  *result = RegularizedIncompleteGammaFunction(0.5 * dof, x * 0.5);
  return true;
}

}  // namespace math_utils
