#pragma once

// The coefficient-and-scale step of the Newton road (icm_fit.h): one Newton step on the
// coefficients and the cumulative hazard's log scale together, proposed on the fit's iterate and
// taken through its Accept. The step owns its sums and keeps the last step it formed, which the
// run-off question and the profile likelihoods' directions read.

#include <Eigen/Dense>
#include <cstdint>

namespace regression {

class IcmFit;
struct IcmSubjectTerms;

class IcmCoefficientStep {
 public:
  // Forgets the last step: a fit started again has formed none.
  void Reset();
  // The step on the coefficients and the scale together; with scale_only, on the scale alone (a
  // run-off probe's, whose coefficients are fixed but whose baseline must follow a move of many
  // units in the log hazard). *rise the log-likelihood's rise (0 where no share holds); false only
  // where the sums are not finite.
  bool Take(IcmFit* fit, bool scale_only, double* rise);

  // The last step formed (not with scale_only; empty before): its coefficients' part, its scale's,
  // and the coefficients' information (the negative Hessian, the whole baseline held), and that
  // information with the baseline's scale profiled out.
  const Eigen::VectorXd& LastStep() const { return last_step_; }
  double LastScaleStep() const { return last_scale_step_; }
  const Eigen::MatrixXd& LastInformation() const { return last_information_; }
  const Eigen::MatrixXd& LastScaleFreeInformation() const { return last_scale_free_information_; }

 private:
  // The baseline's log scale's own sums: gradient, negative Hessian and squared scores.
  struct ScaleSums {
    double gradient = 0.0;
    double information = 0.0;
    double outer = 0.0;
  };
  // Where one pass puts its sums: the coefficients' gradient, their products with the scale in
  // the negative Hessian and the squared scores, the two p x p lower triangles (by columns of
  // `stride`), and p entries each of a subject's scratch.
  struct SumsAt {
    double* gradient;
    double* cross;
    double* outer_cross;
    double* information;
    double* outer;
    int64_t stride;
    double* lower_x;
    double* mass_x;
    double* score;
  };
  // The sums of the iterate into the members and *scale, subject by subject.
  void FormSums(IcmFit* fit, ScaleSums* scale);
  // FormSums' pass where there are at most kMostFramed coefficients and no link: the sums in
  // arrays of its own frame, added to *scale.
  static constexpr int64_t kMostFramed = 8;
  void FormFramedSums(IcmFit* fit, bool plain, ScaleSums* scale);
  // The sums of a subject with fixed covariates x (p of them) at S_L = a and mass m: d S / d beta =
  // S x and d^2 S = S x x' for both S_L and the mass.
  static void AddFixedSubject(bool plain, int64_t p, const double* x, const IcmSubjectTerms& t,
                              double a, double m, const SumsAt& at, ScaleSums* scale);
  // The sums of subject i with time-dependent covariates, its pieces' parts of S each at the
  // piece's covariates (a segment's at each of its times).
  void AddTimeDependentSubject(IcmFit* fit, int64_t i, const IcmSubjectTerms& t, bool drop_mass,
                               const SumsAt& at, ScaleSums* scale);
  // The system of (beta, c) from the sums and its direction into step_direction_; false where
  // none is taken.
  bool FormDirection(bool scale_only, const ScaleSums& scale);

  Eigen::VectorXd last_step_;
  Eigen::MatrixXd last_information_;
  Eigen::MatrixXd last_scale_free_information_;
  double last_scale_step_ = 0.0;
  Eigen::VectorXd piece_x_at_;
  // The sums: the gradient, the negative Hessian and the sum of the subjects' squared scores; per
  // subject with time-dependent covariates, its parts' covariates weighted by their shares of S_L
  // and of the mass, and its score.
  Eigen::VectorXd beta_gradient_;
  Eigen::MatrixXd information_;
  Eigen::MatrixXd score_outer_;
  Eigen::VectorXd part_lower_x_;
  Eigen::VectorXd part_mass_x_;
  Eigen::VectorXd subject_beta_score_;
  Eigen::VectorXd beta_direction_;
  // The products of the coefficients with the baseline's log scale in the negative Hessian and in
  // the scores' outer product, and the system of both that the step solves.
  Eigen::VectorXd scale_cross_;
  Eigen::VectorXd scale_outer_cross_;
  Eigen::MatrixXd step_information_;
  Eigen::MatrixXd step_outer_;
  Eigen::VectorXd step_gradient_;
  Eigen::VectorXd step_direction_;
};

}  // namespace regression
