#pragma once

// The second-order check where a fit at r > 0 stops (IcmFit::CurvatureMove). There the
// log-likelihood is not concave: a point where the rises fall as at a maximum can be a shoulder,
// its least curvature small and falling towards a region of negative curvature beyond which the
// likelihood rises again, and a stop on the rise alone cannot tell it from the maximum. At the stop
// the check forms the least eigenvalue and its vector of the negated Hessian in the coefficients
// and the logs of the jumps between the baseline's flat blocks together, scaled by its diagonal,
// by Lanczos: the logs' block through the log-jump step's exact products, the coefficients' rows
// and their products with the logs from forward differences of the exact gradient in each
// coefficient. Where that eigenvalue is below kTrustedCurvature, a move along its vector (the
// sign by the gradient, else the other), grown while the log-likelihood rises, is taken where it
// rises by more than the fit's stop; the fit then goes on. Cost: one pass over the subjects for
// each of the gradient's and the differences' points (p + 1 of them), the products over the block
// system's lists, and one pass for each trial of the move.

#include <Eigen/Dense>
#include <cstdint>

namespace regression {

class IcmFit;

class IcmCurvatureCheck {
 public:
  // The scaled least eigenvalue below which a move along its vector is tried: the curvature along
  // it below a hundredth of its coordinates' own, where a third-order term soon outweighs it. The
  // shoulder that called for the check had 2.4e-3; maxima of the step-valued sets 0.03 and more.
  static constexpr double kTrustedCurvature = 1e-2;
  // The forward differences' step in each coefficient, in units of its standard error from the
  // last coefficient step's information.
  static constexpr double kDifferenceStep = 1e-4;
  // The most Lanczos steps.
  static constexpr int kMostLanczosSteps = 40;
  // The most doublings of the move, and its first length in the scaled coordinates (those in
  // which the system's diagonal is 1).
  static constexpr int kMostDoublings = 40;
  static constexpr double kFirstMove = 1e-3;

  // IcmFit::CurvatureMove's work on *fit.
  static bool Take(IcmFit* fit, double least_rise, double* rise);

 private:
  // The negated joint Hessian: the coefficients' p x p block and their products with the logs
  // (K x p) from the differences, the logs' own through the log-jump step. Scaled by `scale`
  // (diagonal's inverse roots) on both sides.
  struct Joint {
    IcmFit* fit;
    int32_t K;
    Eigen::MatrixXd beta_beta;
    Eigen::MatrixXd log_beta;
    Eigen::VectorXd scale;
  };
  // The scaled product of the joint system with v into *out.
  static void Multiply(Joint* joint, const Eigen::VectorXd& v, Eigen::VectorXd* out);
  // The gradient in (coefficients, logs) at the fit's iterate into *gradient; false where the
  // system has not K blocks or is not finite.
  static bool JointGradient(IcmFit* fit, int32_t K, Eigen::VectorXd* gradient);
  // Moves the fit's iterate (coefficients alone) to beta; false where its log-likelihood is not
  // finite.
  static bool MoveBetaTo(IcmFit* fit, const Eigen::VectorXd& beta);
  // Lanczos on the scaled system from `start`: the least Ritz value and its unit vector.
  static void LeastEigen(Joint* joint, const Eigen::VectorXd& start, double* value,
                         Eigen::VectorXd* vector);
  // The log-likelihood at t times `direction` (coefficients, logs) from the fit's iterate, formed
  // in its trial; -infinity where the cumulative hazard's rises are not K blocks.
  static double ValueAlong(IcmFit* fit, const Eigen::VectorXd& direction, double t);
};

}  // namespace regression
