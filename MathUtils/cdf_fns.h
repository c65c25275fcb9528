#pragma once

namespace math_utils {

// Phi(x), the standard normal distribution function; accepts any argument.
double StandardNormalCDF(const double& x);

// The normal distribution function at x. False, with nothing written, for a null result or a
// negative variance; a variance of 0 gives a step at the mean (0.0 below it, 1.0 from it on).
bool NormalCDF(const double& x, const double& mean, const double& variance, double* result);

// The chi-squared distribution function at x. False for x < 0, dof < 0 or a null result.
// A dof of 0 reaches the gamma family's invalid-argument stop (exit status 1).
bool ChiSquaredCDF(const double& x, const double& dof, double* result);

}  // namespace math_utils
