#pragma once

namespace math_utils {

// The gamma family. Shapes a (and z) must be > 0, points x >= 0. On a bad argument, or when a
// kernel has not converged after 500 terms, these print their own message on standard output and
// end the process with exit status 1; they never return an error.

// Gamma(z) and ln Gamma(z) by the six-term Lanczos approximation (not exact at integers:
// Gamma(5) is 24 only to about 1e-10 relative).
double Gamma(const double& z);
double LogGamma(const double& z);

// Series kernel: *p_value = P(a, x), *log_gamma = ln Gamma(a).
void GammaSeries(const double& a, const double& x, double* p_value, double* log_gamma);
// Continued-fraction kernel (modified Lentz): *q_value = Q(a, x), *log_gamma = ln Gamma(a).
void GammaContinuedFraction(const double& a, const double& x, double* q_value, double* log_gamma);

// P(a, x), the regularized lower incomplete gamma function.
double RegularizedIncompleteGammaFunction(const double& a, const double& x);
// Q(a, x) = 1 - P(a, x), the regularized upper incomplete gamma function.
double RegularizedReverseIncompleteGammaFunction(const double& a, const double& x);
// gamma(a, x) = Gamma(a) * P(a, x).
double LowerIncompleteGammaFunction(const double& a, const double& x);
// Gamma(a, x) = Gamma(a) * Q(a, x).
double UpperIncompleteGammaFunction(const double& a, const double& x);

}  // namespace math_utils
