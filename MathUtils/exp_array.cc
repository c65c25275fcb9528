#include "MathUtils/exp_array.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "MathUtils/array_roads_internal.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace math_utils {

namespace {

// e^x = 2^k e^r with k = round(x / ln 2) and r = x - k ln 2, |r| <= ln(2) / 2, ln 2 split into a
// high part whose product with k is exact and a low part. On r, e^r = 1 + r + r c / (2 - c) with
// c = r - r^2 (P1 + r^2 (P2 + r^2 (P3 + r^2 (P4 + r^2 P5)))), the rational form whose coefficients
// make the error of the last steps below one unit in the last place (the classic reduction of
// Cody and Waite with Remez-fitted P1..P5).
constexpr double kInverseLn2 = 1.44269504088896338700e+00;
constexpr double kP1 = 1.66666666666666019037e-01;
constexpr double kP2 = -2.77777777770155933842e-03;
constexpr double kP3 = 6.61375632143793436117e-05;
constexpr double kP4 = -1.65339022054652515390e-06;
constexpr double kP5 = 4.13813679705723846039e-08;
using array_roads_internal::kLn2High;
using array_roads_internal::kLn2Low;
using array_roads_internal::kRoundingShift;
// Beyond these e^x is +infinity or rounds to 0; between them and the normal range (k in -1021 ..
// 1023) the vector path hands over to the scalar one.
constexpr double kOverflow = 7.09782712893383973096e+02;
constexpr double kUnderflow = -7.45133219101941108420e+02;
constexpr double kVectorLow = -708.0;
constexpr double kVectorHigh = 709.0;

double PowerOfTwo(const int64_t k) {
  const uint64_t bits = static_cast<uint64_t>(k + 1023) << 52;
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// The bits of kRoundingShift.
int64_t ShiftBits() {
  const double shift = kRoundingShift;
  int64_t bits = 0;
  std::memcpy(&bits, &shift, sizeof(bits));
  return bits;
}

// The reduced argument of e^x in two parts, high - low, its k, and the ratio r c / (2 - c) of
// e^r = 1 + r + r c / (2 - c), from which e^r is 1 - ((low - ratio) - high) and e^r - 1 is
// high - (low - ratio).
struct Reduced {
  double k;
  double high;
  double low;
  double ratio;
};

inline Reduced Reduce(const double x) {
  Reduced reduced;
  reduced.k = (x * kInverseLn2 + kRoundingShift) - kRoundingShift;
  reduced.high = x - reduced.k * kLn2High;
  reduced.low = reduced.k * kLn2Low;
  const double r = reduced.high - reduced.low;
  const double t = r * r;
  const double c = r - t * (kP1 + t * (kP2 + t * (kP3 + t * (kP4 + t * kP5))));
  reduced.ratio = (r * c) / (2.0 - c);
  return reduced;
}

// Up to here e^-x's 2^k is a normal double; beyond it 1 - e^-x is 1 to the last place.
constexpr double kMostVectorHazard = 708.0;

// 1 - e^-x for x in [0, kMostVectorHazard]: (1 - 2^k) - 2^k (e^r - 1), each step exact but the
// last two roundings.
double EventProbabilityInRange(const double x) {
  const Reduced reduced = Reduce(-x);
  const double less_one = reduced.high - (reduced.low - reduced.ratio);
  const double scale = PowerOfTwo(static_cast<int64_t>(reduced.k));
  return (1.0 - scale) - scale * less_one;
}

}  // namespace

double ExpOfOne(const double x) {
  if (std::isnan(x)) return x;
  if (x > kOverflow) return std::numeric_limits<double>::infinity();
  if (x < kUnderflow) return 0.0;
  const Reduced reduced = Reduce(x);
  const double y = 1.0 - ((reduced.low - reduced.ratio) - reduced.high);
  const int64_t power = static_cast<int64_t>(reduced.k);
  // 2^k itself may not be a normal double: scale in two steps, the first exact.
  if (power > 1023) return y * PowerOfTwo(power - 1) * 2.0;
  if (power < -1021) return y * PowerOfTwo(power + 1000) * PowerOfTwo(-1000);
  return y * PowerOfTwo(power);
}

double EventProbabilityOfOne(const double x) {
  if (x >= 0.0 && x <= kMostVectorHazard) return EventProbabilityInRange(x);
  if (x > kMostVectorHazard) return 1.0;
  return -std::expm1(-x);
}

namespace exp_array_internal {

int64_t ExpOfEachTwoAtATime(const double* x, double* out, const int64_t n) {
  int64_t j = 0;
#if defined(__SSE2__)
  const __m128d inverse_ln2 = _mm_set1_pd(kInverseLn2);
  const __m128d shift = _mm_set1_pd(kRoundingShift);
  const __m128d ln2_high = _mm_set1_pd(kLn2High);
  const __m128d ln2_low = _mm_set1_pd(kLn2Low);
  const __m128d low_limit = _mm_set1_pd(kVectorLow);
  const __m128d high_limit = _mm_set1_pd(kVectorHigh);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128i exponent_bias = _mm_set1_epi64x(1023);
  // The bits of the shift, whose low bits then hold k.
  const __m128i shift_bits = _mm_set1_epi64x(ShiftBits());
  for (; j + 2 <= n; j += 2) {
    const __m128d v = _mm_loadu_pd(x + j);
    // Both within the normal range of 2^k (a NaN fails the comparisons), else the scalar road.
    const __m128d inside = _mm_and_pd(_mm_cmpge_pd(v, low_limit), _mm_cmple_pd(v, high_limit));
    if (_mm_movemask_pd(inside) != 3) {
      out[j] = ExpOfOne(x[j]);
      out[j + 1] = ExpOfOne(x[j + 1]);
      continue;
    }
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(v, inverse_ln2), shift);
    const __m128d k = _mm_sub_pd(shifted, shift);
    const __m128d high = _mm_sub_pd(v, _mm_mul_pd(k, ln2_high));
    const __m128d low = _mm_mul_pd(k, ln2_low);
    const __m128d r = _mm_sub_pd(high, low);
    const __m128d t = _mm_mul_pd(r, r);
    __m128d polynomial = _mm_set1_pd(kP5);
    polynomial = _mm_add_pd(_mm_set1_pd(kP4), _mm_mul_pd(t, polynomial));
    polynomial = _mm_add_pd(_mm_set1_pd(kP3), _mm_mul_pd(t, polynomial));
    polynomial = _mm_add_pd(_mm_set1_pd(kP2), _mm_mul_pd(t, polynomial));
    polynomial = _mm_add_pd(_mm_set1_pd(kP1), _mm_mul_pd(t, polynomial));
    const __m128d c = _mm_sub_pd(r, _mm_mul_pd(t, polynomial));
    const __m128d ratio = _mm_div_pd(_mm_mul_pd(r, c), _mm_sub_pd(two, c));
    const __m128d y = _mm_sub_pd(one, _mm_sub_pd(_mm_sub_pd(low, ratio), high));
    // 2^k from the integer in the shifted value's low bits.
    const __m128i k_bits = _mm_sub_epi64(_mm_castpd_si128(shifted), shift_bits);
    const __m128i power = _mm_slli_epi64(_mm_add_epi64(k_bits, exponent_bias), 52);
    _mm_storeu_pd(out + j, _mm_mul_pd(y, _mm_castsi128_pd(power)));
  }
#else
  (void)x;
  (void)out;
  (void)n;
#endif
  return j;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Reduce's steps four at a time: each lane takes the operations of the scalar and two-at-a-time
// roads (no operation is fused), so a value gives the same double on every road. `shifted` keeps
// k in its low bits.
struct ReducedFour {
  __m256d shifted;
  __m256d high;
  __m256d low;
  __m256d ratio;
};

__attribute__((target("avx2"))) inline ReducedFour ReduceFour(const __m256d v) {
  const __m256d shift = _mm256_set1_pd(kRoundingShift);
  ReducedFour reduced;
  reduced.shifted = _mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(kInverseLn2)), shift);
  const __m256d k = _mm256_sub_pd(reduced.shifted, shift);
  reduced.high = _mm256_sub_pd(v, _mm256_mul_pd(k, _mm256_set1_pd(kLn2High)));
  reduced.low = _mm256_mul_pd(k, _mm256_set1_pd(kLn2Low));
  const __m256d r = _mm256_sub_pd(reduced.high, reduced.low);
  const __m256d t = _mm256_mul_pd(r, r);
  __m256d polynomial = _mm256_set1_pd(kP5);
  polynomial = _mm256_add_pd(_mm256_set1_pd(kP4), _mm256_mul_pd(t, polynomial));
  polynomial = _mm256_add_pd(_mm256_set1_pd(kP3), _mm256_mul_pd(t, polynomial));
  polynomial = _mm256_add_pd(_mm256_set1_pd(kP2), _mm256_mul_pd(t, polynomial));
  polynomial = _mm256_add_pd(_mm256_set1_pd(kP1), _mm256_mul_pd(t, polynomial));
  const __m256d c = _mm256_sub_pd(r, _mm256_mul_pd(t, polynomial));
  reduced.ratio = _mm256_div_pd(_mm256_mul_pd(r, c), _mm256_sub_pd(_mm256_set1_pd(2.0), c));
  return reduced;
}

// 2^k, k from the low bits of a ReducedFour's shifted value.
__attribute__((target("avx2"))) inline __m256d PowerOfTwoFour(const __m256d shifted) {
  const __m256i k_bits = _mm256_sub_epi64(_mm256_castpd_si256(shifted),
                                          _mm256_set1_epi64x(ShiftBits()));
  return _mm256_castsi256_pd(
      _mm256_slli_epi64(_mm256_add_epi64(k_bits, _mm256_set1_epi64x(1023)), 52));
}

struct ExpFour {
  __attribute__((target("avx2"))) __m256d operator()(const __m256d v) const {
    const ReducedFour reduced = ReduceFour(v);
    const __m256d y =
        _mm256_sub_pd(_mm256_set1_pd(1.0),
                      _mm256_sub_pd(_mm256_sub_pd(reduced.low, reduced.ratio), reduced.high));
    return _mm256_mul_pd(y, PowerOfTwoFour(reduced.shifted));
  }
};

struct EventProbabilityFour {
  __attribute__((target("avx2"))) __m256d operator()(const __m256d hazard) const {
    const ReducedFour reduced = ReduceFour(_mm256_sub_pd(_mm256_setzero_pd(), hazard));
    const __m256d less_one =
        _mm256_sub_pd(reduced.high, _mm256_sub_pd(reduced.low, reduced.ratio));
    const __m256d scale = PowerOfTwoFour(reduced.shifted);
    return _mm256_sub_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), scale),
                         _mm256_mul_pd(scale, less_one));
  }
};

__attribute__((target("avx2"))) int64_t ExpOfEachFourAtATime(const double* x, double* out,
                                                             const int64_t n) {
  return array_roads_internal::FourAtATimeWithin(kVectorLow, kVectorHigh, x, out, n, ExpFour(),
                                                 ExpOfOne);
}

__attribute__((target("avx2"))) int64_t EventProbabilityOfEachFourAtATime(const double* x,
                                                                          double* out,
                                                                          const int64_t n) {
  return array_roads_internal::FourAtATimeWithin(0.0, kMostVectorHazard, x, out, n,
                                                 EventProbabilityFour(), EventProbabilityOfOne);
}

bool HasFourAtATime() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#else
int64_t ExpOfEachFourAtATime(const double*, double*, const int64_t) { return 0; }
int64_t EventProbabilityOfEachFourAtATime(const double*, double*, const int64_t) { return 0; }
bool HasFourAtATime() { return false; }
#endif

}  // namespace exp_array_internal

void ExpOfEach(const double* x, double* out, const int64_t n) {
  int64_t j = exp_array_internal::HasFourAtATime()
                  ? exp_array_internal::ExpOfEachFourAtATime(x, out, n)
                  : 0;
  j += exp_array_internal::ExpOfEachTwoAtATime(x + j, out + j, n - j);
  for (; j < n; ++j) out[j] = ExpOfOne(x[j]);
}

void EventProbabilityOfEach(const double* x, double* out, const int64_t n) {
  int64_t j = exp_array_internal::HasFourAtATime()
                  ? exp_array_internal::EventProbabilityOfEachFourAtATime(x, out, n)
                  : 0;
  for (; j < n; ++j) out[j] = EventProbabilityOfOne(x[j]);
}

}  // namespace math_utils
