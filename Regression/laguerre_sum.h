#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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

namespace laguerre_sum_internal {
// The sum is cut where what it leaves out is below this share of it: far below the rounding of
// the sum (2^-53), so the sum is the full one to rounding.
const double kNegligibleShare = std::ldexp(1.0, -62);
// |z| is placed in a band by the top bits of its representation: the exponent and the leading
// kSubBandBits bits of the mantissa, so a band spans at most a factor 1 + 2^-kSubBandBits.
constexpr int kSubBandBits = 2;
constexpr int kBandShift = 52 - kSubBandBits;
constexpr size_t kNumBands = size_t{1} << (64 - 1 - kBandShift);
// The band of |z| for z not NaN.
inline size_t BandOf(const double z) {
  uint64_t bits;
  std::memcpy(&bits, &z, sizeof(bits));
  return static_cast<size_t>((bits & ~(uint64_t{1} << 63)) >> kBandShift);
}
}  // namespace laguerre_sum_internal

// How much of a rule the sum needs for every |z| in one band.
struct LaguerreSumBand {
  // The points before num_expm1_ may have |y_l z| < 0.5, where 1 - exp loses digits: they take
  // expm1. The points from num_terms_ on have terms that equal omega_l y_l to far below the
  // rounding of the sum: they add their sum of omega_l y_l at once.
  uint16_t num_expm1_ = 0;
  uint16_t num_terms_ = 0;
};

// One rule laid out for the sum: abscissas y_l (ascending), omega_l y_l, the sums of omega_l y_l
// from l to the last point (one more entry, 0, past the last point), and the bands of |z|.
struct LaguerreSumTable {
  std::vector<double> abscissa_;
  std::vector<double> weight_times_abscissa_;
  std::vector<double> tail_;
  std::vector<LaguerreSumBand> bands_;
  // A point at 0 makes every term infinite; the E-steps refuse such a rule.
  bool has_zero_abscissa_ = false;
};

void BuildLaguerreSumTable(const std::vector<math_utils::GaussianQuadratureTuple>& points,
                           LaguerreSumTable* table);

// The sum for z <= 0 (z = -infinity gives the plain sum of omega_l y_l); NaN for z > 0 or NaN.
// Every term exceeds omega_l y_l by omega_l y_l / (exp(y_l |z|) - 1), which falls with l and |z|:
// the band of |z| says, once per call, after how many terms that excess is negligible, so the
// loops hold neither a test nor a branch.
inline double LaguerreSum(const LaguerreSumTable& table, const double z) {
  if (!(z <= 0.0)) return std::numeric_limits<double>::quiet_NaN();
  const LaguerreSumBand band = table.bands_[laguerre_sum_internal::BandOf(z)];
  const double* abscissa = table.abscissa_.data();
  const double* weight_times_abscissa = table.weight_times_abscissa_.data();
  double sum = 0.0;
  size_t l = 0;
  for (; l < band.num_expm1_; ++l) sum += weight_times_abscissa[l] / -std::expm1(abscissa[l] * z);
  for (; l < band.num_terms_; ++l)
    sum += weight_times_abscissa[l] / (1.0 - std::exp(abscissa[l] * z));
  return sum + table.tail_[l];
}

}  // namespace regression
