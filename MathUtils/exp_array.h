#pragma once

#include <cstdint>

namespace math_utils {

// out[j] = e^x[j] for j = 0 .. n - 1 (out may be x), within one unit in the last place of the
// exact value, two at a time where the processor has SSE2. Every platform and every position of a
// value in the array give the same double, so that sums over these exps are the same wherever they
// are formed. A NaN gives a NaN; an exp too large for a double gives +infinity and one too small,
// 0 (values in between that are below the normal range are subnormal).
void ExpOfEach(const double* x, double* out, int64_t n);

// The same for one value: the double ExpOfEach gives for it.
double ExpOfOne(double x);

// out[j] = 1 - exp(-x[j]), the probability of an event within a cumulative hazard of x[j] >= 0,
// without the cancellation of 1 - exp(-x) for a small x (as -expm1(-x)), within one unit in the
// last place; four at a time where the processor has AVX2, the same double on every road. x = 0
// gives 0, +infinity 1; a negative value gives -expm1(-x) and a NaN a NaN.
void EventProbabilityOfEach(const double* x, double* out, int64_t n);
double EventProbabilityOfOne(double x);

namespace exp_array_internal {
// ExpOfEach's roads, which the tests hold against each other: two or four values at a time (four
// only on processors with AVX2, else none); each returns how many leading values it did.
int64_t ExpOfEachTwoAtATime(const double* x, double* out, int64_t n);
int64_t ExpOfEachFourAtATime(const double* x, double* out, int64_t n);
int64_t EventProbabilityOfEachFourAtATime(const double* x, double* out, int64_t n);
bool HasFourAtATime();
}  // namespace exp_array_internal

}  // namespace math_utils
