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
  using laguerre_sum_internal::kLanes;
  const size_t num_points = points.size();
  const size_t padded_size = (num_points + kLanes - 1) / kLanes * kLanes;
  table->abscissa_.assign(padded_size, std::numeric_limits<double>::infinity());
  table->weight_times_abscissa_.assign(padded_size, 0.0);
  table->tail_.assign(padded_size + 1, 0.0);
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
  // Every band from the one of infinity on (infinity itself and NaN) needs no term. Each band
  // from 2^-64 to 2^64 gets its own count; the bands above share one count, good from 2^64 to
  // infinity, and the bands below (|z| that small means S_L and S_U agree to 19 digits) take
  // every term, which is always right; so the set-up stays short.
  using laguerre_sum_internal::BandOf;
  const size_t infinity_band = BandOf(std::numeric_limits<double>::infinity());
  const size_t first_own_band = BandOf(std::ldexp(1.0, -64));
  const size_t first_shared_band = BandOf(std::ldexp(1.0, 64));
  const uint16_t all_terms = static_cast<uint16_t>(num_points);
  const uint16_t shared_num_terms = table->has_zero_abscissa_
                                        ? all_terms
                                        : NumTermsNeeded(points, BandEdge(first_shared_band),
                                                         std::numeric_limits<double>::infinity());
  table->bands_.assign(kNumBands, LaguerreSumBand());
  for (size_t band = 0; band < infinity_band; ++band) {
    const double z_lo = BandEdge(band);
    LaguerreSumBand& entry = table->bands_[band];
    size_t num_terms = all_terms;
    if (!table->has_zero_abscissa_ && band >= first_own_band) {
      num_terms = band < first_shared_band ? NumTermsNeeded(points, z_lo, BandEdge(band + 1))
                                           : shared_num_terms;
    }
    // Whole groups of kLanes: a term computed in place of its share of the tail is as good.
    entry.num_terms_ = static_cast<uint16_t>((num_terms + kLanes - 1) / kLanes * kLanes);
  }
}

}  // namespace regression
