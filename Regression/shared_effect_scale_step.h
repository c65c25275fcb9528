#pragma once

// The coefficients-and-scale step of the fit of several event types (shared_effect_fit.h): one
// Newton step on sigma and every type's cumulative hazard's log scale together, the directions in
// which the types' own steps and sigma's pull against each other (a larger sigma spreads each
// type's survival, which its hazard's level makes up for), proposed on the fit's nodes and taken
// through its Accept. The step owns its sums and keeps sigma's information where it last formed
// one, which the run-off question reads.

#include <Eigen/Dense>
#include <limits>

namespace regression {

class SharedEffectFit;

class SharedEffectScaleStep {
 public:
  // Forgets sigma's information: a fit started again has formed none.
  void Reset() { last_sigma_information_ = std::numeric_limits<double>::quiet_NaN(); }
  // The step on sigma (when with_sigma) and every type's scale, halved until the log-likelihood
  // does not fall. With types_settled (the types' own steps rose the likelihood by little), sigma
  // near 0 may step in sigma^2 away from 0. *rise the log-likelihood's rise (0 where no share
  // holds); false only where the sums are not finite.
  bool Take(SharedEffectFit* fit, bool with_sigma, bool types_settled, double* rise);
  // Sigma's information with the types' scales free where the last step on sigma was formed (NaN:
  // none was).
  double LastSigmaInformation() const { return last_sigma_information_; }

 private:
  // The system's sums over the fit's subjects into gradient_ and information_; false where a
  // subject's are not finite.
  bool FormSums(SharedEffectFit* fit);
  // The system in sigma's row: where with_sigma, sigma's information with the types' scales
  // profiled out into last_sigma_information_; the row taken out where sigma is held (not
  // with_sigma, or at 0); near 0, rising and with types_settled, put in sigma^2 (true then).
  bool SigmaRow(double sigma, bool with_sigma, bool types_settled);

  double last_sigma_information_ = std::numeric_limits<double>::quiet_NaN();
  // The gradient and negative Hessian in (sigma, c_1, ..., c_K), a subject's gradient and
  // Hessian, the step's direction and the types' scales at a trial.
  Eigen::VectorXd gradient_;
  Eigen::MatrixXd information_;
  Eigen::VectorXd subject_gradient_;
  Eigen::MatrixXd subject_hessian_;
  Eigen::VectorXd direction_;
  Eigen::VectorXd scales_;
};

}  // namespace regression
