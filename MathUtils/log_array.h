#pragma once

#include <cstdint>

namespace math_utils {

// out[j] = log(x[j]) for j = 0 .. n - 1 (out may be x), within one unit in the last place of the
// exact value, four at a time where the processor has AVX2. Every processor and every position of
// a value in the array give the same double (no operation is fused), so that sums over these logs
// are the same wherever they are formed. log(0) is -infinity, a negative value or a NaN gives a
// NaN, +infinity gives +infinity.
void LogOfEach(const double* x, double* out, int64_t n);

// The same for one value: the double LogOfEach gives for it.
double LogOfOne(double x);

// out[j] = log(1 + x[j]) (out may be x), keeping the relative digits of a tiny x[j], within two
// units in the last place; the same double on every processor and at every position, as
// LogOfEach's. -1 gives -infinity, below -1 or a NaN a NaN, +infinity +infinity.
void Log1pOfEach(const double* x, double* out, int64_t n);

namespace log_array_internal {
// The four-at-a-time road, which the tests hold against the scalar one: returns how many
// leading values it did (call only where exp_array_internal::HasFourAtATime()).
int64_t LogOfEachFourAtATime(const double* x, double* out, int64_t n);
int64_t Log1pOfEachFourAtATime(const double* x, double* out, int64_t n);
}  // namespace log_array_internal

}  // namespace math_utils
