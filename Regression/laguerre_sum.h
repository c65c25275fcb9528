#pragma once

#include <cmath>
#include <vector>

#include "MathUtils/gaussian_quadrature.h"

namespace regression {

// The Gauss-Laguerre sums of the E-steps with r > 0, shared by both engines: for a subject with
// interval sums S_L < S_U and a = S + 1/r at either end, the frailty integral needs
//   sum over the points (omega_l, y_l) of omega_l y_l / (1 - exp(y_l z)),  z = (S_L - S_U) / a < 0,
// once or twice per subject and random-effect node: the dominant cost of those E-steps.

// 1 - exp(x) for x <= 0 without the cancellation that turns a tiny |x| into 0; expm1 only where
// it is needed, as it costs more than exp.
inline double OneMinusExp(const double x) { return x > -0.5 ? -std::expm1(x) : 1.0 - std::exp(x); }

// One rule laid out for the sum: abscissas y_l (ascending), omega_l y_l, and the sums of
// omega_l y_l from l to the last point (a bound on what the remaining points can add).
struct LaguerreSumTable {
  std::vector<double> abscissa_;
  std::vector<double> weight_times_abscissa_;
  std::vector<double> tail_;
  // A point at 0 makes every term infinite; the E-steps refuse such a rule.
  bool has_zero_abscissa_ = false;
};

void BuildLaguerreSumTable(const std::vector<math_utils::GaussianQuadratureTuple>& points,
                           LaguerreSumTable* table);

namespace laguerre_sum_internal {
// A share of the sum below which the remaining points are left out: far below the rounding of
// the sum (2^-53), so the sum is the full one to rounding.
const double kNegligibleShare = std::ldexp(1.0, -62);
// Below this x, exp(x) < 2^-54 and 1 - exp(x) rounds to exactly 1.
const double kOneMinusExpIsOne = std::log(std::ldexp(1.0, -54));
}  // namespace laguerre_sum_internal

// The sum for z < 0 (z = -infinity gives the plain sum of omega_l y_l). Every term is positive
// and, the abscissas ascending, the denominators grow with l: what the points from l on can add
// is at most tail_l / (1 - exp(y_l z)), and once that is negligible the sum stops. Once the
// denominator is exactly 1 it stays 1, and the rest of the sum is tail_l.
inline double LaguerreSum(const LaguerreSumTable& table, const double z) {
  const double* abscissa = table.abscissa_.data();
  const double* weight_times_abscissa = table.weight_times_abscissa_.data();
  const double* tail = table.tail_.data();
  const size_t num_points = table.abscissa_.size();
  double sum = 0.0;
  for (size_t l = 0; l < num_points; ++l) {
    const double x = abscissa[l] * z;
    if (x < laguerre_sum_internal::kOneMinusExpIsOne) return sum + tail[l];
    const double denominator = OneMinusExp(x);
    if (tail[l] < laguerre_sum_internal::kNegligibleShare * sum * denominator) break;
    sum += weight_times_abscissa[l] / denominator;
  }
  return sum;
}

}  // namespace regression
