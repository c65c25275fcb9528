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
constexpr double kNegligibleShare = 0x1p-62;
static_assert(kNegligibleShare * 4611686018427387904.0 == 1.0, "2^-62 times 2^62");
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

// Two doubles handled as one value (GCC and clang vector extensions): the terms of the sum are
// computed two at a time in the vector registers every target has, without flags beyond -O2.
typedef double Doubles __attribute__((vector_size(16)));
typedef uint64_t DoubleBits __attribute__((vector_size(16)));
constexpr size_t kLanes = sizeof(Doubles) / sizeof(double);

// Below this, exp(x) counts as 0 (exp(-708) is about 3e-308, still a normal double): 1 - exp(x)
// is then 1 to far below rounding, and 2^n below stays a normal number.
constexpr double kExpUnderflowEdge = -708.0;

// exp(x) for x <= 0 as scale (1 + p): scale = 2^n with n the nearest integer to x / ln 2, p =
// expm1(x - n ln 2) from a polynomial, good to about an ulp on |x - n ln 2| <= ln 2 / 2. Below
// kExpUnderflowEdge (NaN included) x is taken as the edge.
inline void ExpParts(const Doubles& argument, Doubles* scale, Doubles* p) {
  // ln 2 in two parts, the first with enough trailing zero bits that n times it is exact.
  constexpr double kLn2Hi = 0x1.62e42fee00000p-1;
  constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
  constexpr double kLog2E = 0x1.71547652b82fep0;
  // Adding 1.5 * 2^52 rounds to an integer, which then sits in the low mantissa bits.
  constexpr double kRoundingShift = 0x1.8p52;
  const Doubles edge = Doubles{} + kExpUnderflowEdge;
  const Doubles x = argument >= edge ? argument : edge;
  const Doubles shifted = x * kLog2E + kRoundingShift;
  const Doubles n = shifted - kRoundingShift;
  const Doubles r = (x - n * kLn2Hi) - n * kLn2Lo;
  // expm1(r) = r + r^2 / 2 + r^3 q(r), q of degree 8 interpolating (expm1(r) - r - r^2 / 2) / r^3
  // at the Chebyshev points of |r| <= ln 2 / 2 (within 4e-15 of it relative, which moves
  // expm1(r) by less than an ulp), in pairs of terms so that the chain of dependent operations
  // stays short.
  const Doubles r2 = r * r;
  const Doubles r4 = r2 * r2;
  const Doubles q01 = 0x1.5555555555555p-3 + r * 0x1.5555555554cadp-5;
  const Doubles q23 = 0x1.1111111110e67p-7 + r * 0x1.6c16c17396522p-10;
  const Doubles q45 = 0x1.a01a01a4b70d0p-13 + r * 0x1.a019c985a2c24p-16;
  const Doubles q67 = 0x1.71de17d084d7fp-19 + r * 0x1.28806d2517726p-22;
  const Doubles q = (q01 + r2 * q23) + r4 * ((q45 + r2 * q67) + r4 * 0x1.af23a0dba0c20p-26);
  *p = r + r2 * (0.5 + r * q);
  // The biased exponent n + 1023 (from 2 to 1023 here) put in place; the higher bits of the
  // shifted value fall off the top.
  *scale = (Doubles)(((DoubleBits)shifted + 1023) << 52);
}

// 1 - exp(x) for x <= 0: (1 - 2^n) - 2^n p keeps the digits of expm1 for small |x| (n = 0 gives
// -p) and is within about an ulp of 1 - exp(x) for every x; 1 below kExpUnderflowEdge and for
// NaN.
inline void OneMinusExpParts(const Doubles& x, Doubles* one_minus_exp) {
  Doubles scale;
  Doubles p;
  ExpParts(x, &scale, &p);
  *one_minus_exp = (1.0 - scale) - scale * p;
}

// Scalar forms of the above, for x <= 0: exp (0 below kExpUnderflowEdge) and expm1.
inline double ExpOfNonPositive(const double x) {
  if (x < kExpUnderflowEdge) return 0.0;
  Doubles scale;
  Doubles p;
  ExpParts(Doubles{} + x, &scale, &p);
  return (scale + scale * p)[0];
}
inline double Expm1OfNonPositive(const double x) {
  Doubles one_minus_exp;
  OneMinusExpParts(Doubles{} + x, &one_minus_exp);
  return -one_minus_exp[0];
}
}  // namespace laguerre_sum_internal

// How much of a rule the sum needs for every |z| in one band.
struct LaguerreSumBand {
  // The points from num_terms_ on have terms that equal omega_l y_l to far below the rounding of
  // the sum: they add their sum of omega_l y_l at once. A multiple of kLanes.
  uint16_t num_terms_ = 0;
};

// One rule laid out for the sum: abscissas y_l (ascending) and omega_l y_l, padded to a multiple
// of kLanes entries with points that add 0 to any sum (y = infinity, omega y = 0); the sums of
// omega_l y_l from l to the last entry (one more entry, 0, past the last); and the bands of |z|.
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
// loop holds neither a test nor a branch. Terms are summed in kLanes running sums, added up in a
// fixed order.
inline double LaguerreSum(const LaguerreSumTable& table, const double z) {
  using laguerre_sum_internal::Doubles;
  using laguerre_sum_internal::kLanes;
  if (!(z <= 0.0)) return std::numeric_limits<double>::quiet_NaN();
  const size_t num_terms = table.bands_[laguerre_sum_internal::BandOf(z)].num_terms_;
  const double* abscissa = table.abscissa_.data();
  const double* weight_times_abscissa = table.weight_times_abscissa_.data();
  Doubles sums = {};
  for (size_t l = 0; l < num_terms; l += kLanes) {
    Doubles y;
    Doubles weight;
    std::memcpy(&y, abscissa + l, sizeof(y));
    std::memcpy(&weight, weight_times_abscissa + l, sizeof(weight));
    Doubles one_minus_exp;
    laguerre_sum_internal::OneMinusExpParts(y * z, &one_minus_exp);
    sums += weight / one_minus_exp;
  }
  double sum = 0.0;
  for (size_t i = 0; i < kLanes; ++i) sum += sums[i];
  return sum + table.tail_[num_terms];
}

}  // namespace regression
