// The coefficient-and-scale step: one Newton step on the coefficients beta and the cumulative
// hazard's log scale c together (Lambda -> exp(c) Lambda, the rest of its shape held). A part of
// S at covariates x moves as d S / d beta = S x and d S / d c = S, so the step solves
//   I (delta beta, delta c) = U,
// U the scores and I the negative Hessian in (beta, c), damped towards the scores' outer product
// where I is not positive definite; beta + s delta beta and exp(s delta c) Lambda, the share s
// halved until the log-likelihood does not fall.

#include "Regression/icm_coefficient_step.h"

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>

#include "Regression/engine_helpers.h"
#include "Regression/icm_fit.h"
#include "Regression/icm_subject_walks.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using engine_helpers::Resize;

bool DampedNewtonDirection(const MatrixXd& information, const MatrixXd& shape, double damping,
                           const VectorXd& gradient, VectorXd* direction) {
  Eigen::LLT<MatrixXd> llt(information);
  for (int k = 0; k < IcmTolerances::kMaxDampings && llt.info() != Eigen::Success;
       ++k, damping *= 10.0) {
    llt.compute(information + damping * shape);
  }
  if (llt.info() != Eigen::Success) return false;
  Resize(direction, gradient.size()) = llt.solve(gradient);
  return direction->allFinite();
}

void IcmCoefficientStep::Reset() {
  last_step_.resize(0);
  last_information_.resize(0, 0);
  last_scale_free_information_.resize(0, 0);
  last_scale_step_ = 0.0;
}

// Out of line: a subject's walk over its pieces costs far more than a call, and inlined into the
// pass it crowds the registers of the fixed subjects that most fits hold.
__attribute__((noinline)) void IcmCoefficientStep::AddTimeDependentSubject(
    IcmFit* fit, const int64_t i, const IcmSubjectTerms& t, const bool drop_mass, const SumsAt& at,
    ScaleSums* scale) {
  const CompactEventData& data = *fit->data_;
  const int64_t p = data.p_;
  for (int64_t u = 0; u < p; ++u) {
    at.lower_x[u] = 0.0;
    at.mass_x[u] = 0.0;
  }
  double part_lower_sum = 0.0;
  double part_mass_sum = 0.0;
  // A part of S at covariates x: its share of S's first and second derivatives.
  auto add_part = [&](const double part_lower, double part_mass, const double* x) {
    if (drop_mass) part_mass = 0.0;
    if (part_lower == 0.0 && part_mass == 0.0) return;
    for (int64_t u = 0; u < p; ++u) at.lower_x[u] += part_lower * x[u];
    for (int64_t u = 0; u < p; ++u) at.mass_x[u] += part_mass * x[u];
    part_lower_sum += part_lower;
    part_mass_sum += part_mass;
    const double weight = t.d_lower * part_lower + t.d_mass * part_mass;
    scale->information -= weight;
    for (int64_t u = 0; u < p; ++u) at.cross[u] -= weight * x[u];
    for (int64_t v = 0; v < p; ++v) {
      for (int64_t u = v; u < p; ++u) at.information[u + v * at.stride] -= weight * x[u] * x[v];
    }
  };
  fit->ForEachPiece(i, [&](const int64_t k, const int32_t start, const int32_t lower_end,
                           const int32_t mass_begin, const int32_t mass_end) {
    if (fit->segment_offset_[k] >= 0) {
      // Every time of the segment has covariates of its own; only the segment's terms change
      // from time to time, the rest is the piece's.
      Resize(&piece_x_at_, p) = data.piece_x_.col(k);
      auto add_times = [&](const int32_t from, const int32_t to, const bool in_mass) {
        fit->ForEachRiseTime(k, from, to, fit->current_.exps, [&](const int32_t m, const double e) {
          const double jump = IcmScaledS(e, CumulativeAt(fit->current_.cumulative, m + 1) -
                                                CumulativeAt(fit->current_.cumulative, m));
          if (jump == 0.0) return;
          fit->SegmentTermsAt(k, m, &piece_x_at_);
          add_part(in_mass ? 0.0 : jump, in_mass ? jump : 0.0, piece_x_at_.data());
        });
      };
      add_times(start, lower_end, false);
      add_times(mass_begin, mass_end, true);
      return;
    }
    const double e = fit->current_.exps.piece_(k);
    const double part_lower =
        start < lower_end ? IcmScaledS(e, CumulativeAt(fit->current_.cumulative, lower_end) -
                                              CumulativeAt(fit->current_.cumulative, start))
                          : 0.0;
    const double part_mass =
        mass_begin < mass_end
            ? IcmScaledS(e, CumulativeAt(fit->current_.cumulative, mass_end) -
                                CumulativeAt(fit->current_.cumulative, mass_begin))
            : 0.0;
    add_part(part_lower, part_mass, data.piece_x_.data() + k * p);
  });
  for (int64_t u = 0; u < p; ++u) at.score[u] = t.d_lower * at.lower_x[u] + t.d_mass * at.mass_x[u];
  for (int64_t u = 0; u < p; ++u) at.gradient[u] += at.score[u];
  const double subject_scale_score = t.d_lower * part_lower_sum + t.d_mass * part_mass_sum;
  scale->gradient += subject_scale_score;
  scale->outer += subject_scale_score * subject_scale_score;
  for (int64_t u = 0; u < p; ++u) at.outer_cross[u] += subject_scale_score * at.score[u];
  scale->information -= t.d_lower_lower * part_lower_sum * part_lower_sum +
                        2.0 * t.d_lower_mass * part_lower_sum * part_mass_sum +
                        t.d_mass_mass * part_mass_sum * part_mass_sum;
  const double lower_weight = t.d_lower_lower * part_lower_sum + t.d_lower_mass * part_mass_sum;
  const double mass_weight = t.d_lower_mass * part_lower_sum + t.d_mass_mass * part_mass_sum;
  for (int64_t u = 0; u < p; ++u)
    at.cross[u] -= lower_weight * at.lower_x[u] + mass_weight * at.mass_x[u];
  for (int64_t v = 0; v < p; ++v) {
    for (int64_t u = v; u < p; ++u) {
      at.information[u + v * at.stride] -=
          t.d_lower_lower * at.lower_x[u] * at.lower_x[v] +
          t.d_lower_mass * (at.lower_x[u] * at.mass_x[v] + at.mass_x[u] * at.lower_x[v]) +
          t.d_mass_mass * at.mass_x[u] * at.mass_x[v];
      at.outer[u + v * at.stride] += at.score[u] * at.score[v];
    }
  }
}

// Inlined into the passes over the subjects, as AddTimeDependentSubject is.
__attribute__((always_inline)) inline void IcmCoefficientStep::AddFixedSubject(
    const bool plain, const int64_t p, const double* x, const IcmSubjectTerms& t, const double a,
    const double m, const SumsAt& at, ScaleSums* scale) {
  const int64_t stride = at.stride;
  const double s = t.d_lower * a + t.d_mass * m;
  const double curvature =
      plain ? s + t.d_mass_mass * m * m
            : s + t.d_lower_lower * a * a + 2.0 * t.d_lower_mass * a * m + t.d_mass_mass * m * m;
  scale->gradient += s;
  scale->information -= curvature;
  scale->outer += s * s;
  for (int64_t u = 0; u < p; ++u) {
    at.gradient[u] += s * x[u];
    at.cross[u] -= curvature * x[u];
    at.outer_cross[u] += (s * s) * x[u];
  }
  // Down each column of the lower triangle, as the matrices are stored; each entry takes the
  // same products as along the rows.
  for (int64_t v = 0; v < p; ++v) {
    for (int64_t u = v; u < p; ++u) {
      at.information[u + v * stride] -= (curvature * x[u]) * x[v];
      at.outer[u + v * stride] += (s * s * x[u]) * x[v];
    }
  }
}

void IcmCoefficientStep::FormFramedSums(IcmFit* fit, const bool plain, ScaleSums* scale) {
  const CompactEventData& data = *fit->data_;
  const int64_t p = data.p_;
  double gradient[kMostFramed] = {};
  double cross[kMostFramed] = {};
  double outer_cross[kMostFramed] = {};
  double information[kMostFramed * kMostFramed] = {};
  double outer[kMostFramed * kMostFramed] = {};
  double lower_x[kMostFramed];
  double mass_x[kMostFramed];
  double score[kMostFramed];
  ScaleSums local = *scale;
  const double* const s_lower = fit->current_.point.s_lower_.data();
  const double* const s_mass = fit->current_.point.s_mass_.data();
  const bool any_time_dep = data.piece_x_.cols() > 0;
  const double* const x_columns = data.x_.data();
  const SumsAt at{gradient,    cross,   outer_cross, information, outer,
                  kMostFramed, lower_x, mass_x,      score};
  fit->ForEachSubjectDerivatives([&](const int64_t i, const bool, const IcmSubjectTerms& t) {
    if (any_time_dep && data.time_dep_slot_[i] >= 0) {
      AddTimeDependentSubject(fit, i, t, false, at, &local);
      return;
    }
    AddFixedSubject(plain, p, x_columns + i * p, t, s_lower[i], s_mass[i], at, &local);
  });
  for (int64_t v = 0; v < p; ++v) {
    beta_gradient_(v) = gradient[v];
    scale_cross_(v) = cross[v];
    scale_outer_cross_(v) = outer_cross[v];
    for (int64_t u = v; u < p; ++u) {
      information_(u, v) = information[u + v * kMostFramed];
      score_outer_(u, v) = outer[u + v * kMostFramed];
    }
  }
  *scale = local;
}

void IcmCoefficientStep::FormSums(IcmFit* fit, ScaleSums* scale) {
  const CompactEventData& data = *fit->data_;
  const int64_t p = data.p_;
  // p x p sums gathered subject by subject, their lower triangles only: no temporary of n.
  Resize(&beta_gradient_, p).setZero();
  Resize(&information_, p, p).setZero();
  Resize(&score_outer_, p, p).setZero();
  // The same sums for a constant covariate, the baseline's log scale, which the step moves
  // together with the coefficients: its own and its products with the coefficients'.
  ScaleSums local;
  Resize(&scale_cross_, p).setZero();
  Resize(&scale_outer_cross_, p).setZero();
  Resize(&part_lower_x_, p);
  Resize(&part_mass_x_, p);
  Resize(&subject_beta_score_, p);
  const bool beyond = fit->current_.exps.beyond_;
  // At r = 0 without a link the derivatives in S_L's second order are 0: no products with them.
  const bool plain = fit->r_ == 0.0 && fit->link_ == nullptr && !beyond;
  fit->FindRises(fit->current_.cumulative);
  // A few covariates without a link (the most common fit): the sums in arrays of the pass's own,
  // which it keeps near and whose places the compiler knows, rather than in the members through a
  // call per subject. The same sums in the same order as below.
  if (fit->link_ == nullptr && !beyond && p <= kMostFramed) {
    FormFramedSums(fit, plain, &local);
  } else {
    const double* const x_columns = data.x_.data();
    const SumsAt at{beta_gradient_.data(), scale_cross_.data(), scale_outer_cross_.data(),
                    information_.data(),   score_outer_.data(), p,
                    part_lower_x_.data(),  part_mass_x_.data(), subject_beta_score_.data()};
    fit->ForEachSubjectDerivatives([&](const int64_t i, const bool, const IcmSubjectTerms& t) {
      const bool drop_mass = beyond && t.d_mass == 0.0;
      if (data.time_dep_slot_[i] < 0) {
        AddFixedSubject(plain, p, x_columns + i * p, t, fit->current_.point.s_lower_(i),
                        drop_mass ? 0.0 : fit->current_.point.s_mass_(i), at, &local);
        return;
      }
      AddTimeDependentSubject(fit, i, t, drop_mass, at, &local);
    });
  }
  for (int64_t v = 0; v < p; ++v) {
    for (int64_t u = v + 1; u < p; ++u) {
      information_(v, u) = information_(u, v);
      score_outer_(v, u) = score_outer_(u, v);
    }
  }
  *scale = local;
}

bool IcmCoefficientStep::FormDirection(const bool scale_only, const ScaleSums& scale) {
  const int64_t p = beta_gradient_.size();
  // The system of the coefficients and the scale: where the covariates are not centred (a 0/1
  // column, or a separating one whose run-off moves the scale with it) a step with the baseline
  // held crawls along the ridge that the two make.
  Resize(&step_information_, p + 1, p + 1);
  step_information_.topLeftCorner(p, p) = information_;
  step_information_.col(p).head(p) = scale_cross_;
  step_information_.row(p).head(p) = scale_cross_.transpose();
  step_information_(p, p) = scale.information;
  Resize(&step_outer_, p + 1, p + 1);
  step_outer_.topLeftCorner(p, p) = score_outer_;
  step_outer_.col(p).head(p) = scale_outer_cross_;
  step_outer_.row(p).head(p) = scale_outer_cross_.transpose();
  step_outer_(p, p) = scale.outer;
  Resize(&step_gradient_, p + 1).head(p) = beta_gradient_;
  step_gradient_(p) = scale.gradient;
  if (scale_only) {
    // Newton's step on the scale alone where it curves down, else none.
    if (!(scale.information > 0.0)) return false;
    Resize(&step_direction_, p + 1).setZero();
    step_direction_(p) = scale.gradient / scale.information;
    step_gradient_.head(p).setZero();
    return true;
  }
  // Damped towards the outer product of the scores where the information is not positive
  // definite.
  step_outer_.diagonal().array() += IcmTolerances::kScoresRidge;
  return DampedNewtonDirection(step_information_, step_outer_, IcmTolerances::kFirstDampingShare,
                               step_gradient_, &step_direction_);
}

bool IcmCoefficientStep::Take(IcmFit* fit, const bool scale_only, double* rise) {
  *rise = 0.0;
  ScaleSums scale;
  FormSums(fit, &scale);
  if (!beta_gradient_.allFinite() || !information_.allFinite() || !std::isfinite(scale.gradient) ||
      !std::isfinite(scale.information) || !scale_cross_.allFinite()) {
    return false;
  }
  if (!FormDirection(scale_only, scale)) return true;
  const int64_t p = beta_gradient_.size();
  Resize(&beta_direction_, p) = step_direction_.head(p);
  const double scale_direction = step_direction_(p);
  if (!scale_only) {
    Resize(&last_step_, p) = beta_direction_;
    last_scale_step_ = scale_direction;
    Resize(&last_information_, p, p) = information_;
    // The scale profiled out (where its own information is positive): what is left is the
    // information of the coefficients' contrasts over the subjects, whatever the covariates'
    // centring.
    Resize(&last_scale_free_information_, p, p) = information_;
    if (scale.information > 0.0) {
      last_scale_free_information_.noalias() -=
          (scale_cross_ / scale.information) * scale_cross_.transpose();
    }
  }
  IcmIterate& current = fit->current_;
  IcmIterate& trial = fit->trial_;
  const int64_t M = current.cumulative.size();
  Resize(&trial.cumulative, M);
  double share = 1.0;
  double value = 0.0;
  const bool held = HalveStepUntilHeld(
      step_gradient_.dot(step_direction_), current.log_likelihood,
      [&](const double s) {
        Resize(&trial.beta, p) = current.beta + s * beta_direction_;
        fit->ExpsAt(trial.beta, &trial.exps);
        trial.cumulative = std::exp(s * scale_direction) * current.cumulative;
        return fit->Evaluate(trial.exps, trial.cumulative, &trial.point, nullptr);
      },
      &share, &value);
  if (held) fit->Accept(value, true, rise);
  return true;
}

}  // namespace regression
