#include "MathUtils/log_array.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "MathUtils/array_roads_internal.h"
#include "MathUtils/exp_array.h"

namespace math_utils {

namespace {

// log x = k ln 2 + log m with x = 2^k m, m in [sqrt(2) / 2, sqrt(2)); with f = m - 1 and
// s = f / (2 + f), log m = f - f^2 / 2 + s (f^2 / 2 + R(s^2)), R a Remez-fitted polynomial whose
// error lies below one unit in the last place (the classic reduction of the BSD library), ln 2
// split into a high part whose product with k is exact and a low part.
constexpr double kLg1 = 6.666666666666735130e-01;
constexpr double kLg2 = 3.999999999940941908e-01;
constexpr double kLg3 = 2.857142874366239149e-01;
constexpr double kLg4 = 2.222219843214978396e-01;
constexpr double kLg5 = 1.818357216161805012e-01;
constexpr double kLg6 = 1.531383769920937332e-01;
constexpr double kLg7 = 1.479819860511658591e-01;
constexpr double kSqrt2 = 1.41421356237309514547e+00;
using array_roads_internal::kLn2High;
using array_roads_internal::kLn2Low;
using array_roads_internal::kRoundingShift;
constexpr double kSmallestNormal = std::numeric_limits<double>::min();
constexpr uint64_t kMantissaBits = 0x000FFFFFFFFFFFFFULL;
constexpr uint64_t kExponentOne = 0x3FF0000000000000ULL;

uint64_t Bits(const double x) {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof(bits));
  return bits;
}

double FromBits(const uint64_t bits) {
  double x = 0.0;
  std::memcpy(&x, &bits, sizeof(x));
  return x;
}

// log of a positive normal x, the operations of the four-at-a-time road in the same order.
double LogOfNormal(const double x) {
  const uint64_t bits = Bits(x);
  int64_t k = static_cast<int64_t>(bits >> 52) - 1023;
  double m = FromBits((bits & kMantissaBits) | kExponentOne);
  if (m > kSqrt2) {
    m = m * 0.5;
    k += 1;
  }
  const double dk = static_cast<double>(k);
  const double f = m - 1.0;
  const double s = f / (2.0 + f);
  const double z = s * s;
  const double w = z * z;
  const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
  const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  const double r = t2 + t1;
  const double half_square = 0.5 * f * f;
  return dk * kLn2High - ((half_square - (s * (half_square + r) + dk * kLn2Low)) - f);
}

}  // namespace

double LogOfOne(const double x) {
  if (x >= kSmallestNormal && x <= std::numeric_limits<double>::max()) return LogOfNormal(x);
  if (std::isnan(x) || x < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (std::isinf(x)) return x;
  // Subnormal: scaled into the normal range by 2^54, exactly.
  return LogOfNormal(x * 18014398509481984.0) - 54.0 * kLn2High - 54.0 * kLn2Low;
}

namespace {

// log(1 + x) = log(u) + log(1 + e / u) with u = 1 + x rounded and e = x - (u - 1) its rounding
// error (u - 1 and the difference both exact): log(1 + e / u) is e / u within a unit of the last
// place of e / u, itself below half a unit of log(u)'s where the two differ.
double Log1pOfOne(const double x) {
  const double u = 1.0 + x;
  const double log_u = LogOfOne(u);
  const double error = x - (u - 1.0);
  // No correction where there is no error (x = -1 among them, whose u is 0) or none to take (an
  // infinite x, whose error is not a number).
  return error != 0.0 && std::isfinite(error) ? log_u + error / u : log_u;
}

// Where x lies between these, u = 1 + x is a finite normal and its error finite: the four-at-a-time
// road's range.
constexpr double kLog1pLow = -0.5;
constexpr double kLog1pHigh = 0x1p1000;

}  // namespace

namespace log_array_internal {

#if defined(__x86_64__) && defined(__GNUC__)
// The scalar roads' operations, lane by lane (none fused): a value gives the same double on either.
struct LogFour {
  __attribute__((target("avx2"))) __m256d operator()(const __m256d v) const {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d shift = _mm256_set1_pd(kRoundingShift);
    const __m256i bits = _mm256_castpd_si256(v);
    __m256i k = _mm256_sub_epi64(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(1023));
    __m256d m = _mm256_castsi256_pd(_mm256_or_si256(
        _mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<int64_t>(kMantissaBits))),
        _mm256_set1_epi64x(static_cast<int64_t>(kExponentOne))));
    const __m256d big = _mm256_cmp_pd(m, _mm256_set1_pd(kSqrt2), _CMP_GT_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, half), big);
    // The mask is -1 in a lane that halved m.
    k = _mm256_sub_epi64(k, _mm256_castpd_si256(big));
    const __m256d dk = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_add_epi64(k, _mm256_castpd_si256(shift))), shift);
    const __m256d f = _mm256_sub_pd(m, one);
    const __m256d s = _mm256_div_pd(f, _mm256_add_pd(_mm256_set1_pd(2.0), f));
    const __m256d z = _mm256_mul_pd(s, s);
    const __m256d w = _mm256_mul_pd(z, z);
    __m256d t1 = _mm256_add_pd(_mm256_set1_pd(kLg4), _mm256_mul_pd(w, _mm256_set1_pd(kLg6)));
    t1 = _mm256_mul_pd(w, _mm256_add_pd(_mm256_set1_pd(kLg2), _mm256_mul_pd(w, t1)));
    __m256d t2 = _mm256_add_pd(_mm256_set1_pd(kLg5), _mm256_mul_pd(w, _mm256_set1_pd(kLg7)));
    t2 = _mm256_add_pd(_mm256_set1_pd(kLg3), _mm256_mul_pd(w, t2));
    t2 = _mm256_mul_pd(z, _mm256_add_pd(_mm256_set1_pd(kLg1), _mm256_mul_pd(w, t2)));
    const __m256d r = _mm256_add_pd(t2, t1);
    const __m256d half_square = _mm256_mul_pd(_mm256_mul_pd(half, f), f);
    const __m256d inner = _mm256_add_pd(_mm256_mul_pd(s, _mm256_add_pd(half_square, r)),
                                        _mm256_mul_pd(dk, _mm256_set1_pd(kLn2Low)));
    return _mm256_sub_pd(_mm256_mul_pd(dk, _mm256_set1_pd(kLn2High)),
                         _mm256_sub_pd(_mm256_sub_pd(half_square, inner), f));
  }
};

// Log1pOfOne's operations, lane by lane; the correction selected rather than branched on, since
// which values have a rounding error falls at random.
struct Log1pFour {
  __attribute__((target("avx2"))) __m256d operator()(const __m256d x) const {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d u = _mm256_add_pd(one, x);
    const __m256d log_u = LogFour()(u);
    const __m256d error = _mm256_sub_pd(x, _mm256_sub_pd(u, one));
    const __m256d corrected = _mm256_add_pd(log_u, _mm256_div_pd(error, u));
    const __m256d has_error = _mm256_cmp_pd(error, _mm256_setzero_pd(), _CMP_NEQ_UQ);
    return _mm256_blendv_pd(log_u, corrected, has_error);
  }
};

__attribute__((target("avx2"))) int64_t Log1pOfEachFourAtATime(const double* x, double* out,
                                                               const int64_t n) {
  return array_roads_internal::FourAtATimeWithin(kLog1pLow, kLog1pHigh, x, out, n, Log1pFour(),
                                                 Log1pOfOne);
}

__attribute__((target("avx2"))) int64_t LogOfEachFourAtATime(const double* x, double* out,
                                                             const int64_t n) {
  return array_roads_internal::FourAtATimeWithin(
      kSmallestNormal, std::numeric_limits<double>::max(), x, out, n, LogFour(), LogOfOne);
}

#else
int64_t LogOfEachFourAtATime(const double*, double*, const int64_t) { return 0; }
int64_t Log1pOfEachFourAtATime(const double*, double*, const int64_t) { return 0; }
#endif

}  // namespace log_array_internal

void LogOfEach(const double* x, double* out, const int64_t n) {
  int64_t j = exp_array_internal::HasFourAtATime()
                  ? log_array_internal::LogOfEachFourAtATime(x, out, n)
                  : 0;
  for (; j < n; ++j) out[j] = LogOfOne(x[j]);
}

void Log1pOfEach(const double* x, double* out, const int64_t n) {
  int64_t j = exp_array_internal::HasFourAtATime()
                  ? log_array_internal::Log1pOfEachFourAtATime(x, out, n)
                  : 0;
  for (; j < n; ++j) out[j] = Log1pOfOne(x[j]);
}

}  // namespace math_utils
