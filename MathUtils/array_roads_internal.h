#pragma once

// The four-at-a-time road shared by the array functions (exp_array.cc, log_array.cc).

#include <cstdint>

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
