#include "Regression/shared_effect_scale_step.h"

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Regression/engine_helpers.h"
#include "Regression/icm_fit.h"
#include "Regression/icm_tolerances.h"
#include "Regression/shared_effect_fit.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using engine_helpers::Resize;

bool SharedEffectScaleStep::FormSums(SharedEffectFit* fit) {
  const Eigen::Index q = static_cast<Eigen::Index>(fit->fits_.size()) + 1;
  Resize(&gradient_, q).setZero();
  Resize(&information_, q, q).setZero();
  Resize(&subject_gradient_, q);
  Resize(&subject_hessian_, q, q);
  for (int64_t i = 0; i < fit->n_; ++i) {
    double log_likelihood = 0.0;
    if (!fit->node_sums_.ScaleDerivatives(*fit, i, fit->exp_b_.data(), &log_likelihood,
                                          subject_gradient_.data(), subject_hessian_.data())) {
      return false;
    }
    gradient_ += subject_gradient_;
    information_ -= subject_hessian_;
  }
  return gradient_.allFinite() && information_.allFinite();
}

bool SharedEffectScaleStep::SigmaRow(const double sigma, const bool with_sigma,
                                     const bool types_settled) {
  const Eigen::Index K = gradient_.size() - 1;
  VectorXd& g = gradient_;
  MatrixXd& h = information_;
  if (with_sigma) {
    // Sigma's information with the types' scales profiled out.
    const MatrixXd scales_information = h.bottomRightCorner(K, K);
    const Eigen::LDLT<MatrixXd> ldlt(scales_information);
    const VectorXd cross = h.col(0).tail(K);
    last_sigma_information_ = ldlt.info() == Eigen::Success
                                  ? h(0, 0) - cross.dot(ldlt.solve(cross))
                                  : std::numeric_limits<double>::quiet_NaN();
  }
  // Sigma held (a profile likelihood, or sigma at 0, where the likelihood is flat in it): its
  // row and column leave the system.
  if (!with_sigma || sigma == 0.0) {
    g(0) = 0.0;
    h.row(0).setZero();
    h.col(0).setZero();
    h(0, 0) = 1.0;
  } else if (sigma < SharedEffectTolerances::kSigmaSquaredStepBelow && g(0) > 0.0 &&
             types_settled) {
    // Near 0, where the likelihood rises with sigma, the step is taken in v = sigma^2: the
    // likelihood is even in sigma, so its slope in sigma vanishes as sigma -> 0 and a fit that
    // nears 0 would never leave it, while its slope in v there is what tells whether the maximum
    // lies away from 0. Towards 0 the steps in sigma already go there geometrically. Only once
    // the types' steps have settled: taken while the coefficients still run, they can send a fit
    // whose likelihood has no finite maximum along another road, where it stalls unrecognized.
    const double slope = g(0);
    g(0) = slope / (2.0 * sigma);
    h(0, 0) = (h(0, 0) + slope / sigma) / (4.0 * sigma * sigma);
    h.row(0).tail(K) /= 2.0 * sigma;
    h.col(0).tail(K) /= 2.0 * sigma;
    return true;
  }
  return false;
}

bool SharedEffectScaleStep::Take(SharedEffectFit* fit, const bool with_sigma,
                                 const bool types_settled, double* rise) {
  *rise = 0.0;
  const int K = static_cast<int>(fit->fits_.size());
  const int q = K + 1;
  if (!FormSums(fit)) return false;
  const double sigma = fit->sigma_;
  const bool in_variance = SigmaRow(sigma, with_sigma, types_settled);
  // Newton's direction where the information is positive definite; otherwise damped until it is.
  const double first_damping = SharedEffectTolerances::kScaleDampingShare *
                               (1.0 + information_.diagonal().cwiseAbs().maxCoeff());
  if (!DampedNewtonDirection(information_, MatrixXd::Identity(q, q), first_damping, gradient_,
                             &direction_)) {
    return true;
  }
  VectorXd& direction = direction_;
  // Sigma keeps at least a share of itself: where the maximum is at 0 the steps go there
  // geometrically, and the likelihood's rises stop the fit.
  const double variance = sigma * sigma;
  const double least = SharedEffectTolerances::kLeastSigmaShare;
  const double most_down = in_variance ? (1.0 - least * least) * variance : (1.0 - least) * sigma;
  if (direction(0) < -most_down) direction *= -most_down / direction(0);
  auto sigma_at = [&](const double s) {
    return in_variance ? std::sqrt(variance + s * direction(0)) : sigma + s * direction(0);
  };
  Resize(&scales_, K);
  double share = 1.0;
  double value = 0.0;
  const bool held = HalveStepUntilHeld(
      gradient_.dot(direction), fit->log_likelihood_,
      [&](const double s) {
        for (int k = 0; k < K; ++k) scales_(k) = std::exp(s * direction(k + 1));
        fit->node_sums_.SetNodes(sigma_at(s), &fit->trial_b_, &fit->trial_exp_b_);
        return fit->node_sums_.LogLikelihoodAt(*fit, fit->trial_exp_b_, scales_.data());
      },
      &share, &value, fit->least_tried_rise_);
  if (!held) return true;
  *rise = value - fit->log_likelihood_;
  for (int k = 0; k < K; ++k) fit->fits_[k].ScaleBaseline(scales_(k));
  fit->AcceptNodes(sigma_at(share), value);
  return true;
}

}  // namespace regression
