#pragma once

// What the array functions (exp_array.cc, log_array.cc) share: the split of ln 2, the rounding
// shift, and the four-at-a-time road.

#include <cstdint>

namespace math_utils {
namespace array_roads_internal {

// ln 2 split into a high part whose product with an exponent k is exact, and a low part.
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;
// Adding it rounds a double below 2^51 in magnitude to an integer, held in the low bits.
constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52

}  // namespace array_roads_internal
}  // namespace math_utils

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace math_utils {
namespace array_roads_internal {

// Applies `four` to each group of four values of which all lie in [low, high] (a NaN does not):
// four(v) gives their four results; `one` to the values of any other group. Returns how many
// leading values it did. `four` is a type whose call operator takes AVX2 (so that no vector
// crosses a call without it).
template <typename Four, typename One>
__attribute__((target("avx2"))) inline int64_t FourAtATimeWithin(
    const double low, const double high, const double* x, double* out, const int64_t n,
    const Four& four, const One& one) {
  int64_t j = 0;
  const __m256d low_limit = _mm256_set1_pd(low);
  const __m256d high_limit = _mm256_set1_pd(high);
  for (; j + 4 <= n; j += 4) {
    const __m256d v = _mm256_loadu_pd(x + j);
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(v, low_limit, _CMP_GE_OQ),
                                         _mm256_cmp_pd(v, high_limit, _CMP_LE_OQ));
    if (_mm256_movemask_pd(inside) != 15) {
      for (int64_t lane = 0; lane < 4; ++lane) out[j + lane] = one(x[j + lane]);
      continue;
    }
    _mm256_storeu_pd(out + j, four(v));
  }
  return j;
}

}  // namespace array_roads_internal
}  // namespace math_utils

#endif
