#include "Regression/laguerre_sum.h"

#include <cstring>
#include <limits>

namespace regression {

namespace {

using laguerre_sum_internal::kBandShift;
using laguerre_sum_internal::kNegligibleShare;
using laguerre_sum_internal::kNumBands;

double BandEdge(const size_t band) {
  const uint64_t bits = static_cast<uint64_t>(band) << kBandShift;
  double edge;
  std::memcpy(&edge, &bits, sizeof(edge));
  return edge;
}

// How many leading terms a sum needs for every |z| in [z_lo, z_hi]: the least n with
//   sum over l >= n of omega_l y_l / (exp(y_l z_lo) - 1) <= kNegligibleShare * sum(z_hi),
// where the left side bounds what adding omega_l y_l in place of the terms from n on leaves out
// anywhere in the band and sum(z_hi) is the smallest sum in the band. Bands below 1 compare both
// sides times |z| (x / expm1(x) and x / (1 - exp(-x)) stay finite at any x >= 0), bands above 1
// compare them as they are (no overflow there).
uint16_t NumTermsNeeded(const std::vector<math_utils::GaussianQuadratureTuple>& points,
                        const double z_lo, const double z_hi) {
  const size_t num_points = points.size();
  const bool scaled = z_hi <= 1.0;
  double smallest_sum = 0.0;
  for (size_t l = 0; l < num_points; ++l) {
    const double x = points[l].abscissa_ * z_hi;
    if (scaled) {
      smallest_sum += points[l].weight_ * (x == 0.0 ? 1.0 : x / -std::expm1(-x));
    } else {
      smallest_sum += points[l].weight_ * points[l].abscissa_ / -std::expm1(-x);
    }
  }
  const double allowed = kNegligibleShare * smallest_sum * (scaled ? z_lo / z_hi : 1.0);
  double left_out = 0.0;
  size_t n = num_points;
  for (; n > 0; --n) {
    const math_utils::GaussianQuadratureTuple& point = points[n - 1];
    const double x = point.abscissa_ * z_lo;
    double excess;
    if (scaled) {
      excess = point.weight_ * (x == 0.0 ? 1.0 : x / std::expm1(x));
    } else {
      excess = point.weight_ * point.abscissa_ / std::expm1(x);
    }
    if (!(left_out + excess <= allowed)) break;
    left_out += excess;
  }
  return static_cast<uint16_t>(n);
}

}  // namespace

void BuildLaguerreSumTable(const std::vector<math_utils::GaussianQuadratureTuple>& points,
                           LaguerreSumTable* table) {
  const size_t num_points = points.size();
  table->abscissa_.resize(num_points);
  table->weight_times_abscissa_.resize(num_points);
  table->tail_.assign(num_points + 1, 0.0);
  table->has_zero_abscissa_ = false;
  for (size_t l = 0; l < num_points; ++l) {
    table->abscissa_[l] = points[l].abscissa_;
    table->weight_times_abscissa_[l] = points[l].weight_ * points[l].abscissa_;
    if (points[l].abscissa_ == 0.0) table->has_zero_abscissa_ = true;
  }
  double tail = 0.0;
  for (size_t l = num_points; l-- > 0;) {
    tail += table->weight_times_abscissa_[l];
    table->tail_[l] = tail;
  }
  // Every band from the one of infinity on (infinity itself and NaN) needs no term.
  const size_t infinity_band =
      laguerre_sum_internal::BandOf(std::numeric_limits<double>::infinity());
  table->bands_.assign(kNumBands, LaguerreSumBand());
  for (size_t band = 0; band < infinity_band; ++band) {
    const double z_lo = BandEdge(band);
    const double z_hi = BandEdge(band + 1);
    LaguerreSumBand& entry = table->bands_[band];
    entry.num_terms_ = table->has_zero_abscissa_ ? static_cast<uint16_t>(num_points)
                                                 : NumTermsNeeded(points, z_lo, z_hi);
    uint16_t num_expm1 = 0;
    while (num_expm1 < entry.num_terms_ && table->abscissa_[num_expm1] * z_lo < 0.5) ++num_expm1;
    entry.num_expm1_ = num_expm1;
  }
}

}  // namespace regression
