#pragma once

#include <vector>

namespace math_utils {

// Magnitude at or below which a number counts as zero inside the safe distance rule.
constexpr double ABSOLUTE_CONVERGENCE_THRESHOLD = 1e-6;

// Distances between two numbers a and b, with d = |a - b| and m = min(|a|, |b|):
//   absolute:  d
//   safe:      d when |a| <= delta or |b| <= delta, or when m <= ABSOLUTE_CONVERGENCE_THRESHOLD;
//              d / m otherwise
//   safe-two:  d / (m + delta)
// A convergence form holds when its distance is at most epsilon. A NaN operand never converges
// and its distance is NaN.

bool AbsoluteConvergence(const double& a, const double& b, const double& epsilon);
bool AbsoluteConvergenceSafe(const double& a, const double& b, const double& delta,
                             const double& epsilon);
bool FloatEq(const double& a, const double& b, const double& delta, const double& epsilon);
// Widens both floats to double before the safe rule.
bool FloatEq(const float& a, const float& b, const double& delta, const double& epsilon);
bool AbsoluteConvergenceSafeTwo(const double& a, const double& b, const double& delta,
                                const double& epsilon);

// Element-wise forms: false when the lengths of the vectors (and of per-element tolerance
// vectors) differ; true for empty vectors; false at the first element that fails.
bool VectorAbsoluteConvergence(const std::vector<double>& v, const std::vector<double>& w,
                               const std::vector<double>& epsilons);
bool VectorAbsoluteConvergence(const std::vector<double>& v, const std::vector<double>& w,
                               const double& epsilon);
bool VectorAbsoluteConvergenceSafe(const std::vector<double>& v, const std::vector<double>& w,
                                   const std::vector<double>& deltas,
                                   const std::vector<double>& epsilons);
bool VectorAbsoluteConvergenceSafe(const std::vector<double>& v, const std::vector<double>& w,
                                   const double& delta, const double& epsilon);
bool VectorAbsoluteConvergenceSafeTwo(const std::vector<double>& v, const std::vector<double>& w,
                                      const std::vector<double>& deltas,
                                      const std::vector<double>& epsilons);
bool VectorAbsoluteConvergenceSafeTwo(const std::vector<double>& v, const std::vector<double>& w,
                                      const double& delta, const double& epsilon);

double AbsoluteDifference(const double& a, const double& b);
double AbsoluteDifferenceSafe(const double& a, const double& b, const double& delta);
double AbsoluteDifferenceSafeTwo(const double& a, const double& b, const double& delta);

// Largest element distance; -1.0 when the lengths differ, 0.0 for empty vectors. A NaN element
// distance is passed over, so the result is never negative for equal lengths.
double VectorAbsoluteDifference(const std::vector<double>& v, const std::vector<double>& w);
double VectorAbsoluteDifferenceSafe(const std::vector<double>& v, const std::vector<double>& w,
                                    const std::vector<double>& deltas);
double VectorAbsoluteDifferenceSafe(const std::vector<double>& v, const std::vector<double>& w,
                                    const double& delta);
double VectorAbsoluteDifferenceSafeTwo(const std::vector<double>& v, const std::vector<double>& w,
                                       const std::vector<double>& deltas);
double VectorAbsoluteDifferenceSafeTwo(const std::vector<double>& v, const std::vector<double>& w,
                                       const double& delta);

}  // namespace math_utils
