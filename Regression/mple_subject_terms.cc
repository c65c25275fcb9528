// Per-subject terms of the one-event-type E-step: the posterior mean and the factor of the
// weights. The compact road computes them subject by subject; the dense E-step of the reference
// step functions takes the same terms.

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

#include "MathUtils/number_comparison_eigen.h"
#include "MathUtils/statistics_utils.h"
#include "Regression/engine_helpers.h"
#include "Regression/laguerre_sum.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_internal.h"

namespace regression {

using std::endl;

namespace mple_internal {

// Computes one subject's posterior mean and weight factor, and prints why when a value cannot be
// formed. The arithmetic mostly sits in the matching Value functions; the code here adds input
// checks and messages around them. SubjectWeightFactor goes through LaguerreIntegral when r is not
// zero and calls SubjectWeightFactorValue directly when it is. A false return means the output
// must not be used.
bool PosteriorMean(const int64_t i, const double e_l, const double e_u, const double g_prime_l,
                   const double g_prime_u, double* v) {
  if (PosteriorMeanValue(e_l, e_u, g_prime_l, g_prime_u, v)) return true;
  // The subject's likelihood; every E-step quantity divides by it.
  const double difference = e_l - e_u;
  // The negated comparison also catches NaN, so the other message is left for a usable difference
  // with a failed mean.
  if (!(difference > 0.0) || !std::isfinite(difference)) {
    std::cout << "ERROR in ComputePosteriorMeans: the survival values at the two interval ends "
              << "of subject " << i + 1 << " do not differ: exp(-G(S_L)) = " << e_l
              << ", exp(-G(S_U)) = " << e_u << "." << endl;
  } else {
    std::cout << "ERROR in ComputePosteriorMeans: the posterior mean of subject " << i + 1
              << " is not finite." << endl;
  }
  return false;
}

bool LaguerreIntegral(const double S_L, const double S_U, const double r,
                      const LaguerreSumTable& laguerre, double* integral) {
  // Written as a negation so that NaN is refused along with equal or reversed ends.
  if (!(S_L < S_U)) {
    std::cout << "ERROR: Invalid (L_i, U_i) values: " << S_L << ", " << S_U << endl;
    return false;
  }
  if (laguerre.has_zero_abscissa_) {
    std::cout << "ERROR: Gaussian-Laguerre point is zero." << endl;
    return false;
  }
  return LaguerreIntegralValue(S_L, S_U, r, laguerre, integral);
}

// Requires e_l > e_u from the caller, since the branch for nonzero r divides by the difference
// untested. There, an integral of 0.6 with e_l = 0.9, e_u = 0.4 and a constant of 3 gives 0.6 /
// (0.5 * 3) = 0.4. first serves only to name a distinct time in the messages.
bool SubjectWeightFactor(const int64_t i, const int64_t first, const double S_L, const double S_U,
                         const double e_l, const double e_u, const double r,
                         const double integral_constant_factor, const LaguerreSumTable& laguerre,
                         double* factor) {
  if (r != 0.0) {
    double integral = 0.0;
    if (!LaguerreIntegral(S_L, S_U, r, laguerre, &integral)) {
      PrintWeightFailure(i, first, "Negative weight.");
      return false;
    }
    *factor = integral / ((e_l - e_u) * integral_constant_factor);
    return true;
  }
  if (!SubjectWeightFactorValue(S_L, S_U, e_l, e_u, r, integral_constant_factor, laguerre,
                                factor)) {
    std::cout << "ERROR: Invalid (L_i, U_i) values: " << S_L << ", " << S_U << endl;
    PrintWeightFailure(i, first, "Non-finite weight.");
    return false;
  }
  return true;
}

// i and m count from zero and are printed from one: i = 0, m = 4 reads as subject 1 at distinct
// time 5.
void PrintWeightFailure(const int64_t i, const int64_t m, const char* reason) {
  std::cout << "ERROR: Failed to compute weight for subject " << i + 1 << " at distinct time "
            << m + 1 << ": " << reason << endl
            << "If this error occured during computation of "
            << "Covariance matrix, try modifying --spacing." << endl;
}

}  // namespace mple_internal

}  // namespace regression
