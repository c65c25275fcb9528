// Quantiles of the chi-squared, standard normal and normal distributions, found by writing
// CDF(x) = p as formula text and solving it with the midpoint method. The arguments enter the
// formula at their full precision, and the search stops when two successive guesses agree to a
// relative 1e-8.
#pragma once

namespace math_utils {

// The x with chi-squared CDF(x; df) = p. False, with no message and *x untouched, on a null
// output, p outside [0, 1] or NaN, or df not a positive finite number; false after a message on
// standard output when df is above 7546.89 (where the incomplete gamma function's series does not
// converge in its term limit) or when the equation cannot be formed or solved.
bool ChiSquaredICDF(const double& p, const double& df, double* x);

// The x with Phi(x) = p; refusals and messages as ChiSquaredICDF.
bool StandardNormalICDF(const double& p, double* x);

// The x with normal CDF(x; mean, variance) = p: sqrt(variance) * z + mean for the standard
// normal quantile z. Also refuses a negative variance silently.
bool NormalICDF(const double& p, const double& mean, const double& variance, double* x);

}  // namespace math_utils
