/*
 * Measures how far apart two numbers or two vectors are, and decides whether that is close enough.
 * Every function rests on one of three distances: the plain one, the safe one or the safe-two one.
 * Convergence forms compare the distance with epsilon, while difference forms return it, and the
 * vector forms apply the same rule per element. The two vector families treat NaN differently: a
 * convergence form fails on it, whereas a difference form skips it and reports the largest of the
 * remaining distances.
 */
#include "MathUtils/number_comparison.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace math_utils {

namespace {

// The safe distance: absolute near zero (either operand within delta, or the smaller magnitude
// itself negligible), relative to the smaller magnitude otherwise.
double SafeDistance(const double a, const double b, const double delta) {
  const double d = std::fabs(a - b);
  const double abs_a = std::fabs(a);
  const double abs_b = std::fabs(b);
  // Equality with delta already counts as near zero. For 100 and 101, delta 0.01 leads on to 1 /
  // 100 = 0.01, but delta 200 returns the plain 1.
  if (delta >= abs_a || delta >= abs_b) return d;
  const double m = std::min(abs_a, abs_b);
  // Matters when delta is smaller than the threshold: 1e-9 and 2e-9 with delta 0 give 1e-9 here,
  // where dividing would give 1. It also keeps a zero m from becoming the divisor.
  if (m <= ABSOLUTE_CONVERGENCE_THRESHOLD) return d;
  return d / m;
}

// Has no switch between absolute and relative: delta is added to the smaller magnitude, so the
// result changes smoothly as the operands near zero. With delta 0.01, 0.001 and 0.002 give 0.001 /
// 0.011, about 0.09. A positive delta keeps the divisor above zero.
double SafeTwoDistance(const double a, const double b, const double delta) {
  return std::fabs(a - b) / (std::min(std::fabs(a), std::fabs(b)) + delta);
}

// Replaces the running maximum only by a larger distance, so NaN distances are passed over.
void KeepLarger(const double distance, double* largest) {
  if (distance > *largest) *largest = distance;
}

}  // namespace

bool AbsoluteConvergence(const double& a, const double& b, const double& epsilon) {
  // Two equal infinities do not converge either, because their difference is NaN and the
  // comparison is then false.
  return std::fabs(a - b) <= epsilon;
}

bool AbsoluteConvergenceSafe(const double& a, const double& b, const double& delta,
                             const double& epsilon) {
  return SafeDistance(a, b, delta) <= epsilon;
}

// Applies the same rule as AbsoluteConvergenceSafe, so a change to SafeDistance moves both
// together.
bool FloatEq(const double& a, const double& b, const double& delta, const double& epsilon) {
  return SafeDistance(a, b, delta) <= epsilon;
}

bool FloatEq(const float& a, const float& b, const double& delta, const double& epsilon) {
  return SafeDistance(static_cast<double>(a), static_cast<double>(b), delta) <= epsilon;
}

bool AbsoluteConvergenceSafeTwo(const double& a, const double& b, const double& delta,
                                const double& epsilon) {
  return SafeTwoDistance(a, b, delta) <= epsilon;
}

bool VectorAbsoluteConvergence(const std::vector<double>& v, const std::vector<double>& w,
                               const std::vector<double>& epsilons) {
  // The lengths must agree before the loop, since one index reads all three vectors unchecked.
  if (v.size() != w.size() || v.size() != epsilons.size()) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    // Written as a negated <= and not as >, because a NaN distance makes both comparisons false
    // and > would let it pass as converged. The other vector convergence loops rely on the same
    // form.
    if (!(std::fabs(v[i] - w[i]) <= epsilons[i])) return false;
  }
  return true;
}

bool VectorAbsoluteConvergence(const std::vector<double>& v, const std::vector<double>& w,
                               const double& epsilon) {
  if (v.size() != w.size()) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    if (!(std::fabs(v[i] - w[i]) <= epsilon)) return false;
  }
  return true;
}

bool VectorAbsoluteConvergenceSafe(const std::vector<double>& v, const std::vector<double>& w,
                                   const std::vector<double>& deltas,
                                   const std::vector<double>& epsilons) {
  if (v.size() != w.size() || v.size() != deltas.size() || v.size() != epsilons.size()) {
    return false;
  }
  for (size_t i = 0; i < v.size(); ++i) {
    // Each element chooses absolute or relative by its own delta, so one vector can mix both kinds
    // of distance.
    if (!(SafeDistance(v[i], w[i], deltas[i]) <= epsilons[i])) return false;
  }
  return true;
}

bool VectorAbsoluteConvergenceSafe(const std::vector<double>& v, const std::vector<double>& w,
                                   const double& delta, const double& epsilon) {
  if (v.size() != w.size()) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    if (!(SafeDistance(v[i], w[i], delta) <= epsilon)) return false;
  }
  return true;
}

bool VectorAbsoluteConvergenceSafeTwo(const std::vector<double>& v, const std::vector<double>& w,
                                      const std::vector<double>& deltas,
                                      const std::vector<double>& epsilons) {
  if (v.size() != w.size() || v.size() != deltas.size() || v.size() != epsilons.size()) {
    return false;
  }
  for (size_t i = 0; i < v.size(); ++i) {
    // The tolerances are paired by position: deltas[i] enters the divisor and epsilons[i] bounds
    // the quotient.
    if (!(SafeTwoDistance(v[i], w[i], deltas[i]) <= epsilons[i])) return false;
  }
  return true;
}

bool VectorAbsoluteConvergenceSafeTwo(const std::vector<double>& v, const std::vector<double>& w,
                                      const double& delta, const double& epsilon) {
  if (v.size() != w.size()) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    if (!(SafeTwoDistance(v[i], w[i], delta) <= epsilon)) return false;
  }
  return true;
}

double AbsoluteDifference(const double& a, const double& b) { return std::fabs(a - b); }

double AbsoluteDifferenceSafe(const double& a, const double& b, const double& delta) {
  return SafeDistance(a, b, delta);
}

double AbsoluteDifferenceSafeTwo(const double& a, const double& b, const double& delta) {
  return SafeTwoDistance(a, b, delta);
}

double VectorAbsoluteDifference(const std::vector<double>& v, const std::vector<double>& w) {
  // The -1.0 would pass a test such as result <= epsilon, so a caller has to rule it out before
  // comparing.
  if (v.size() != w.size()) return -1.0;
  double largest = 0.0;
  for (size_t i = 0; i < v.size(); ++i) KeepLarger(std::fabs(v[i] - w[i]), &largest);
  return largest;
}

double VectorAbsoluteDifferenceSafe(const std::vector<double>& v, const std::vector<double>& w,
                                    const std::vector<double>& deltas) {
  if (v.size() != w.size() || v.size() != deltas.size()) return -1.0;
  // Starting at 0.0 gives empty vectors their result and is also what remains when every distance
  // is NaN.
  double largest = 0.0;
  for (size_t i = 0; i < v.size(); ++i) KeepLarger(SafeDistance(v[i], w[i], deltas[i]), &largest);
  return largest;
}

double VectorAbsoluteDifferenceSafe(const std::vector<double>& v, const std::vector<double>& w,
                                    const double& delta) {
  if (v.size() != w.size()) return -1.0;
  double largest = 0.0;
  for (size_t i = 0; i < v.size(); ++i) KeepLarger(SafeDistance(v[i], w[i], delta), &largest);
  return largest;
}

double VectorAbsoluteDifferenceSafeTwo(const std::vector<double>& v, const std::vector<double>& w,
                                       const std::vector<double>& deltas) {
  if (v.size() != w.size() || v.size() != deltas.size()) return -1.0;
  double largest = 0.0;
  for (size_t i = 0; i < v.size(); ++i) {
    // Distances with different deltas are compared directly here, so the largest one need not
    // belong to the pair that is furthest apart in plain terms.
    KeepLarger(SafeTwoDistance(v[i], w[i], deltas[i]), &largest);
  }
  return largest;
}

double VectorAbsoluteDifferenceSafeTwo(const std::vector<double>& v, const std::vector<double>& w,
                                       const double& delta) {
  if (v.size() != w.size()) return -1.0;
  double largest = 0.0;
  for (size_t i = 0; i < v.size(); ++i) KeepLarger(SafeTwoDistance(v[i], w[i], delta), &largest);
  return largest;
}

}  // namespace math_utils
