// Convergence and difference tests on Eigen vectors, element by element, with the safe and
// safe-two distance rules of number_comparison.h. They print nothing and keep no state.
#pragma once

#include <Eigen/Dense>

namespace math_utils {

// True when every element pair passes AbsoluteConvergenceSafe with its own delta and epsilon;
// false when the lengths of v, w and the tolerance vectors differ. Empty vectors give true.
bool VectorAbsoluteConvergenceSafe(const Eigen::VectorXd& v, const Eigen::VectorXd& w,
                                   const Eigen::VectorXd& deltas, const Eigen::VectorXd& epsilons);
// As above with one delta and one epsilon for every element.
bool VectorAbsoluteConvergenceSafe(const Eigen::VectorXd& v, const Eigen::VectorXd& w,
                                   const double& delta, const double& epsilon);

// The largest AbsoluteDifferenceSafe over the element pairs (each with its own delta); -1.0 when
// the lengths differ, 0.0 for empty vectors. NaN distances are passed over.
double VectorAbsoluteDifferenceSafe(const Eigen::VectorXd& v, const Eigen::VectorXd& w,
                                    const Eigen::VectorXd& deltas);
// As above with one delta for every element; the EM convergence test of the engines.
double VectorAbsoluteDifferenceSafe(const Eigen::VectorXd& v, const Eigen::VectorXd& w,
                                    const double& delta);

// The largest AbsoluteDifferenceSafeTwo over the element pairs; -1.0 and 0.0 as above.
double VectorAbsoluteDifferenceSafeTwo(const Eigen::VectorXd& v, const Eigen::VectorXd& w,
                                       const Eigen::VectorXd& deltas);
double VectorAbsoluteDifferenceSafeTwo(const Eigen::VectorXd& v, const Eigen::VectorXd& w,
                                       const double& delta);

}  // namespace math_utils
