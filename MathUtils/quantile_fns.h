// Quantiles of the chi-squared, standard normal and normal distributions, to a relative precision
// that holds into the far tails: about 1e-15 for the standard normal, and about 1e-10 for the
// chi-squared, whose precision is that of the gamma functions it inverts.
#pragma once

namespace math_utils {

// The x with chi-squared CDF(x; df) = p; 0 for p = 0. False, with no message and *x untouched, on
// a null output, p outside [0, 1] or NaN, or df not a positive finite number. False after a line
// starting "ERROR" on standard output when df is above 7546.89 (where the incomplete gamma
// function's series does not converge in its term limit), for p = 1 (an infinite quantile) or p
// between 0 and DBL_MIN (a subnormal p lacks the digits), and when the quantile itself is below
// DBL_MIN (a small p with df < 2).
bool ChiSquaredICDF(const double& p, const double& df, double* x);

// The x with Phi(x) = p. False, with no message and *x untouched, on a null output or p outside
// [0, 1] or NaN; false after a line starting "ERROR" on standard output for p below DBL_MIN
// (0 included) and for p = 1.
bool StandardNormalICDF(const double& p, double* x);

// The x with normal CDF(x; mean, variance) = p: sqrt(variance) * z + mean for the standard
// normal quantile z. Also refuses a negative variance silently.
bool NormalICDF(const double& p, const double& mean, const double& variance, double* x);

}  // namespace math_utils
