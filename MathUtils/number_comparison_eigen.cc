/*
 * Applies the safe and safe-two rules to Eigen vectors by handing each element pair to the scalar
 * functions of number_comparison.h, so the arithmetic lives in one place. Each function first
 * compares lengths. Convergence forms then stop at the first failing pair, while difference forms
 * pass a per-element distance to a shared loop that keeps the largest.
 */
#include "MathUtils/number_comparison_eigen.h"

#include <Eigen/Dense>

#include "MathUtils/number_comparison.h"

namespace math_utils {

namespace {

// The running maximum starts at 0 and takes a distance only when it is larger, so a NaN
// distance never replaces it.
template <typename Distance>
double LargestDistance(const Eigen::Index size, Distance distance) {
  double largest = 0.0;
  for (Eigen::Index i = 0; i < size; ++i) {
    const double d = distance(i);
    // With distances 1 and NaN the result stays 1; with NaN alone it stays 0.
    if (d > largest) largest = d;
  }
  return largest;
}

}  // namespace

bool VectorAbsoluteConvergenceSafe(const Eigen::VectorXd& v, const Eigen::VectorXd& w,
                                   const Eigen::VectorXd& deltas, const Eigen::VectorXd& epsilons) {
  // Lengths come first because Eigen checks the index in v(i) only by an assertion, which release
  // builds may turn off.
  if (v.size() != w.size() || v.size() != deltas.size() || v.size() != epsilons.size()) {
    return false;
  }
  for (Eigen::Index i = 0; i < v.size(); ++i) {
    // The scalar test is false for a NaN operand, so such a pair ends the loop as not converged.
    if (!AbsoluteConvergenceSafe(v(i), w(i), deltas(i), epsilons(i))) return false;
  }
  return true;
}

bool VectorAbsoluteConvergenceSafe(const Eigen::VectorXd& v, const Eigen::VectorXd& w,
                                   const double& delta, const double& epsilon) {
  if (v.size() != w.size()) return false;
  for (Eigen::Index i = 0; i < v.size(); ++i) {
    if (!AbsoluteConvergenceSafe(v(i), w(i), delta, epsilon)) return false;
  }
  return true;
}

double VectorAbsoluteDifferenceSafe(const Eigen::VectorXd& v, const Eigen::VectorXd& w,
                                    const Eigen::VectorXd& deltas) {
  if (v.size() != w.size() || v.size() != deltas.size()) return -1.0;
  // The lambda holds references to the arguments, which is enough because LargestDistance calls it
  // only before returning.
  return LargestDistance(
      v.size(), [&](Eigen::Index i) { return AbsoluteDifferenceSafe(v(i), w(i), deltas(i)); });
}

double VectorAbsoluteDifferenceSafe(const Eigen::VectorXd& v, const Eigen::VectorXd& w,
                                    const double& delta) {
  // A mismatch gives a negative value that the loop itself, starting from 0, cannot return.
  if (v.size() != w.size()) return -1.0;
  return LargestDistance(v.size(),
                         [&](Eigen::Index i) { return AbsoluteDifferenceSafe(v(i), w(i), delta); });
}

double VectorAbsoluteDifferenceSafeTwo(const Eigen::VectorXd& v, const Eigen::VectorXd& w,
                                       const Eigen::VectorXd& deltas) {
  if (v.size() != w.size() || v.size() != deltas.size()) return -1.0;
  return LargestDistance(
      v.size(), [&](Eigen::Index i) { return AbsoluteDifferenceSafeTwo(v(i), w(i), deltas(i)); });
}

double VectorAbsoluteDifferenceSafeTwo(const Eigen::VectorXd& v, const Eigen::VectorXd& w,
                                       const double& delta) {
  if (v.size() != w.size()) return -1.0;
  return LargestDistance(
      v.size(), [&](Eigen::Index i) { return AbsoluteDifferenceSafeTwo(v(i), w(i), delta); });
}

}  // namespace math_utils
