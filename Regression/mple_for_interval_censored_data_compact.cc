#include "Regression/mple_for_interval_censored_data_compact.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <utility>

#include "Regression/compact_sums_internal.h"
#include "Regression/em_loop.h"
#include "Regression/engine_helpers.h"
#include "Regression/icm_fit.h"
#include "Regression/maximum_fit.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_internal.h"
#include "Regression/run_off_question.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using math_utils::Expression;
using math_utils::GaussianQuadratureTuple;
using std::endl;
using std::set;
using std::string;
using std::vector;

using engine_helpers::Resize;
using mple_internal::CovariateList;
using mple_internal::EngineOptions;

namespace {

typedef MpleForIntervalCensoredData Mple;

// exp(-G(s)) (exp_of_negative) or G'(s) at every entry, 0.0 at +infinity, as the step functions
// give them; fails with their messages.
bool EvaluateAtValues(const CompactUnivariateModel& model, const bool exp_of_negative,
                      const VectorXd& values, VectorXd* out) {
  const TransformationEvaluator& formula = exp_of_negative ? model.g_ : model.g_prime_;
  const int64_t n = values.size();
  Resize(out, n);
  const double* s = values.data();
  double* result = out->data();
  string error_msg;
  for (int64_t i = 0; i < n; ++i) {
    if (mple_internal::IsInfiniteBound(s[i])) {
      result[i] = 0.0;
      continue;
    }
    double g = 0.0;
    if (!formula.Evaluate(s[i], &g, &error_msg)) {
      if (exp_of_negative) {
        mple_internal::PrintExpTransformationFailure(model.transformation_, s[i], error_msg);
      } else {
        mple_internal::PrintTransformationDerivativeFailure(error_msg);
      }
      return false;
    }
    result[i] = exp_of_negative ? std::exp(-g) : g;
  }
  return true;
}

// Whether every weight lambda_m e_im f of subject i is finite, formed one by one, naming the first
// one that is not (when `report`).
bool EachSubjectWeightIsFinite(const CompactEventData& data, const VectorXd& lambda,
                               const CompactExpBetaX& exp_beta_x, const int64_t i,
                               const double factor, const bool report) {
  return ForEachWeightExp(data, exp_beta_x, i, [&](const int32_t m, const double e) {
    if (std::isfinite(lambda(m) * e * factor)) return true;
    if (report) mple_internal::PrintWeightFailure(i, m, "Non-finite weight.");
    return false;
  });
}

// Whether every weight lambda_m e_im f of subject i is finite, the test the dense weights pass one
// by one. The largest |lambda_m| and the largest exp(beta . X_im) of the subject's weights decide
// at once: rounding is monotone, so no weight exceeds (largest * e) * |f|. Only when that bound is
// not finite are the subject's weights formed.
inline bool SubjectWeightsAreFinite(const CompactEventData& data, const VectorXd& lambda,
                                    const double largest_jump, const CompactExpBetaX& exp_beta_x,
                                    const double* segment_exps, const int64_t i,
                                    const double factor, const bool report) {
  if (std::isfinite(largest_jump * LargestWeightExp(data, exp_beta_x, i, segment_exps) *
                    std::fabs(factor))) {
    return true;
  }
  return EachSubjectWeightIsFinite(data, lambda, exp_beta_x, i, factor, report);
}

// S at both interval ends into the workspace; a lambda or exp(beta . X) that does not fit the
// layout fails with the dense E-step's size message, naming `caller`.
bool ComputeEnds(const CompactUnivariateModel& model, const VectorXd& lambda,
                 CompactEmWorkspace* workspace, const char* caller) {
  const CompactEventData& data = model.data_;
  if (ComputeCompactS(data, lambda, workspace->exp_beta_x_, &workspace->cumulative_lambda_,
                      &workspace->S_L_, &workspace->S_U_)) {
    return true;
  }
  std::cout << "ERROR in " << caller << ": Mismatching dimensions on inputs: "
            << "distinct_times.size(): " << data.M_ << ", lower_bounds.size(): " << data.n_
            << ", upper_bounds.size(): " << data.n_ << ", beta.size(): " << data.p_
            << ", lambda.size(): " << lambda.size()
            << ", exp_beta_x.rows(): " << workspace->exp_beta_x_.by_subject_.size() << endl;
  return false;
}

// The log-likelihood at lambda and the coefficients of the workspace's exp(beta . X), in the form
// the switch names.
bool CompactLogLikelihood(const CompactUnivariateModel& model, const bool sum_form,
                          const VectorXd& lambda, CompactEmWorkspace* workspace,
                          double* log_likelihood, VectorXd* per_subject) {
  if ((sum_form && log_likelihood == nullptr) || (!sum_form && per_subject == nullptr)) {
    std::cout << "ERROR in CompactLogLikelihood: Null Input." << endl;
    return false;
  }
  if (!ComputeEnds(model, lambda, workspace, "CompactLogLikelihood") ||
      !EvaluateAtValues(model, true, workspace->S_L_, &workspace->exp_neg_g_S_L_) ||
      !EvaluateAtValues(model, true, workspace->S_U_, &workspace->exp_neg_g_S_U_)) {
    return false;
  }
  if (sum_form) {
    return Mple::EvaluateLogLikelihoodFunctionAtBetaLambda(
        workspace->exp_neg_g_S_L_, workspace->exp_neg_g_S_U_, log_likelihood);
  }
  return Mple::EvaluateAlternateLogLikelihoodFunctionAtBetaLambda(
      workspace->exp_neg_g_S_L_, workspace->exp_neg_g_S_U_, per_subject);
}

// The E-M's profile likelihoods of the covariance at the final jumps `lambda`: each a lambda-only
// EM from them in the one workspace, all run to one depth, the coefficients moved one at a time.
mple_internal::ProfilePlan EmProfilePlan(const CompactUnivariateModel& model,
                                         const EngineOptions& options,
                                         const double& convergence_threshold, const int max_itr,
                                         const VectorXd& lambda, CompactEmWorkspace* workspace) {
  mple_internal::ProfilePlan plan;
  plan.profile = [&model, &options, convergence_threshold, max_itr, &lambda, workspace](
                     const VectorXd& coefficients, engine_helpers::ProfileDepth* depth,
                     double* total, VectorXd* per_subject) {
    return ComputeCompactProfileLikelihood(model, options, convergence_threshold, max_itr,
                                           coefficients, lambda, workspace, total, per_subject,
                                           depth);
  };
  plan.schedule = engine_helpers::ProfilesAtOneDepth(options.logging_on_);
  return plan;
}

// Where a subject's E-step fails, in the order of the dense E-step's stages: exp(-G) at every
// subject's S_L, then at every S_U, G' at both, the posterior means, then the weights.
enum class SubjectEStepFailure : int {
  kNone = 0,
  kExpGAtLower,
  kExpGAtUpper,
  kGPrimeAtLower,
  kGPrimeAtUpper,
  kPosteriorMean,
  kWeights,
};

// exp(-G(s)) or G'(s) (exp_of_negative or not), 0.0 at s = +infinity; false, quietly, where it
// cannot be evaluated.
inline bool TransformationTerm(const CompactUnivariateModel& model, const bool exp_of_negative,
                               const double s, double* value) {
  if (mple_internal::IsInfiniteBound(s)) {
    *value = 0.0;
    return true;
  }
  if (!exp_of_negative) return model.g_prime_.Evaluate(s, value, nullptr);
  double g = 0.0;
  if (!model.g_.Evaluate(s, &g, nullptr)) return false;
  // exp(-0) is 1 exactly. S_L is 0 for every subject whose interval starts before the first
  // distinct time, and the built-in G is 0 there.
  *value = g == 0.0 ? 1.0 : std::exp(-g);
  return true;
}

// The pass calls SubjectEStep once per subject: GCC leaves it out of line otherwise.
#if defined(__GNUC__)
#define SUBJECT_E_STEP_INLINE __attribute__((always_inline)) inline
#else
#define SUBJECT_E_STEP_INLINE inline
#endif

// One subject's E-step terms.
struct SubjectEStepTerms {
  double S_L = 0.0;
  double S_U = 0.0;
  double e_l = 0.0;
  double e_u = 0.0;
  double g_prime_l = 0.0;
  double g_prime_u = 0.0;
  // The posterior mean and the weight factor (0.0 for a subject without weights).
  double v = 1.0;
  double factor = 0.0;
};

// The roads of SubjectEStep: every model and subject, or under G(s) = s and r = 0 a subject
// without time-dependent covariates, or one with them in a layout whose pieces are all steps.
enum class SubjectRoad { kGeneric, kIdentityOneExp, kIdentitySteps };

// The E-step of subject i, the one every pass takes: S at both interval ends (from the records of
// the sums' Start), the transformation there, the posterior mean, the weight factor and
// whether every weight is finite; the first stage that fails, quietly. On the identity roads the
// subject's arrays are read through `view`, and the exps are not formed where the posterior mean
// is 1 without them; the numbers are the same on every road. kEveryStage tries every stage also
// where the posterior mean is 1.
template <SubjectRoad kRoad, bool kEveryStage = false>
SUBJECT_E_STEP_INLINE SubjectEStepFailure
SubjectEStep(const CompactUnivariateModel& model, const VectorXd& lambda, const double largest_jump,
             const CompactExpBetaX& exp_beta_x, const CompactSubjectSumsView& view,
             CompactMStepWorkspace* m_step, const int64_t i, SubjectEStepTerms* terms) {
  using Failure = SubjectEStepFailure;
  constexpr bool kIdentityRoad = kRoad != SubjectRoad::kGeneric;
  const CompactEventData& data = model.data_;
  SubjectEStepTerms& t = *terms;
  const int32_t first = view.lower_count_[i];
  const int32_t end = view.upper_count_[i];
  const bool right_censored = view.right_censored_[i] != 0;
  // The largest exp(beta . X) of the subject's weights, formed here only on the identity roads.
  double largest_exp = 0.0;
  if (kRoad == SubjectRoad::kIdentityOneExp) {
    largest_exp = view.exp_beta_x[i];
    OneExpSubjectS(largest_exp, view.records + compact_record::kCumulative, view.record_size, first,
                   end, right_censored, &t.S_L, &t.S_U);
  } else if (kRoad == SubjectRoad::kIdentitySteps) {
    StepPiecesSubjectS(view, i, view.time_dep_slot_[i], &t.S_L, &t.S_U, &largest_exp);
  } else {
    CompactSubjectSFromRecords(view, i, &t.S_L, &t.S_U);
  }
  const bool identity = !kEveryStage && (kIdentityRoad || model.identity_transformation_);
  t.v = 1.0;
  // The exps are needed by the posterior mean alone, which for G(s) = s is mostly 1 without them.
  if (!(identity && mple_internal::IdentityPosteriorMeanIsOne(t.S_L, t.S_U))) {
    if (!TransformationTerm(model, true, t.S_L, &t.e_l)) return Failure::kExpGAtLower;
    if (!TransformationTerm(model, true, t.S_U, &t.e_u)) return Failure::kExpGAtUpper;
    if (!TransformationTerm(model, false, t.S_L, &t.g_prime_l)) return Failure::kGPrimeAtLower;
    if (!TransformationTerm(model, false, t.S_U, &t.g_prime_u)) return Failure::kGPrimeAtUpper;
    if (!mple_internal::PosteriorMeanValue(t.e_l, t.e_u, t.g_prime_l, t.g_prime_u, &t.v)) {
      // Under G(s) = s the posterior mean is 1 whatever the survival values are: where both
      // round to one double (a far-out relative hazard), the interval still has its mass.
      if (!(identity && t.S_L >= 0.0 && t.S_L < t.S_U)) return Failure::kPosteriorMean;
      t.v = 1.0;
    }
  }
  t.factor = 0.0;
  if (right_censored || first >= end) return Failure::kNone;
  const double r = kIdentityRoad ? 0.0 : model.r_;
  if (!mple_internal::SubjectWeightFactorValue(t.S_L, t.S_U, t.e_l, t.e_u, r,
                                               model.integral_constant_factor_, model.laguerre_,
                                               &t.factor) ||
      !(kIdentityRoad ? std::isfinite(largest_jump * largest_exp * std::fabs(t.factor)) ||
                            EachSubjectWeightIsFinite(data, lambda, exp_beta_x, i, t.factor, false)
                      : SubjectWeightsAreFinite(data, lambda, largest_jump, exp_beta_x,
                                                LastSegmentExps(m_step), i, t.factor, false))) {
    return Failure::kWeights;
  }
  return Failure::kNone;
}

#undef SUBJECT_E_STEP_INLINE

// The largest |lambda_m|, +infinity when one is not finite: the bound of the weights' test.
double LargestJump(const VectorXd& lambda) {
  return lambda.allFinite() ? lambda.cwiseAbs().maxCoeff()
                            : std::numeric_limits<double>::infinity();
}

// The E-step's failure as the dense E-step reports it, after a pass that failed on an iterate that
// fits the layout; the records of the sums' Start hold its cumulative jumps. Subject by subject,
// the stage where each fails (without the shortcuts of the passes, so that every stage is tried);
// the first stage of the dense E-step's order, and in it the first subject, is the one it reports.
void StagedEStep(const CompactUnivariateModel& model, const VectorXd& lambda,
                 const SubjectEStepFailure pass_failure, CompactEmWorkspace* workspace) {
  using Failure = SubjectEStepFailure;
  const CompactEventData& data = model.data_;
  CompactEmWorkspace& w = *workspace;
  const CompactSubjectSumsView view = ViewCompactSubjectSums(data, w.exp_beta_x_, &w.m_step_);
  const double largest_jump = LargestJump(lambda);
  SubjectEStepTerms terms;
  Failure first = Failure::kNone;
  int64_t subject = -1;
  for (int64_t i = 0; i < data.n_ && first != Failure::kExpGAtLower; ++i) {
    const Failure failure = SubjectEStep<SubjectRoad::kGeneric, true>(
        model, lambda, largest_jump, w.exp_beta_x_, view, &w.m_step_, i, &terms);
    if (failure != Failure::kNone && (first == Failure::kNone || failure < first)) {
      first = failure;
      subject = i;
    }
  }
  if (first == Failure::kNone) {
    std::cout << "ERROR in DoEStep: the E-step failed in stage " << static_cast<int>(pass_failure)
              << "." << endl;
    return;
  }
  SubjectEStep<SubjectRoad::kGeneric, true>(model, lambda, largest_jump, w.exp_beta_x_, view,
                                            &w.m_step_, subject, &terms);
  string error_msg;
  double value = 0.0;
  switch (first) {
    case Failure::kExpGAtLower:
    case Failure::kExpGAtUpper: {
      const double s = first == Failure::kExpGAtLower ? terms.S_L : terms.S_U;
      model.g_.Evaluate(s, &value, &error_msg);
      mple_internal::PrintExpTransformationFailure(model.transformation_, s, error_msg);
      return;
    }
    case Failure::kGPrimeAtLower:
    case Failure::kGPrimeAtUpper:
      model.g_prime_.Evaluate(first == Failure::kGPrimeAtLower ? terms.S_L : terms.S_U, &value,
                              &error_msg);
      mple_internal::PrintTransformationDerivativeFailure(error_msg);
      return;
    case Failure::kPosteriorMean:
      mple_internal::PosteriorMean(subject, terms.e_l, terms.e_u, terms.g_prime_l, terms.g_prime_u,
                                   &value);
      return;
    case Failure::kWeights:
      if (mple_internal::SubjectWeightFactor(
              subject, data.lower_count_[subject], terms.S_L, terms.S_U, terms.e_l, terms.e_u,
              model.r_, model.integral_constant_factor_, model.laguerre_, &terms.factor)) {
        SubjectWeightsAreFinite(data, lambda, largest_jump, w.exp_beta_x_,
                                LastSegmentExps(&w.m_step_), subject, terms.factor, true);
      }
      return;
    case Failure::kNone:
      return;
  }
}

// The pass of FusedEStep, compiled once per kind of model and sums: SubjectEStep for each subject
// in turn, with the subject's share of the M-step's sums when kSums says so. With kIdentity
// (G(s) = s and r = 0) a subject without time-dependent covariates, and one with them in a layout
// whose pieces are all steps, reaches its arrays and records through pointers held for the whole
// pass, without the branches that only other subjects and models take.
template <bool kIdentity, CompactEStepSums kSums>
SubjectEStepFailure FusedEStepPass(const CompactUnivariateModel& model, const VectorXd& lambda,
                                   const double largest_jump, CompactEmWorkspace* workspace) {
  constexpr bool kCollect = kSums != CompactEStepSums::kNone;
  constexpr bool kScore = kSums == CompactEStepSums::kMStep;
  const CompactEventData& data = model.data_;
  CompactEmWorkspace& w = *workspace;
  const CompactExpBetaX& exp_beta_x = w.exp_beta_x_;
  CompactMStepWorkspace* m_step = &w.m_step_;
  const CompactSubjectSumsView view = ViewCompactSubjectSums(data, exp_beta_x, m_step);
  const int64_t n = data.n_;
  double* posterior_means = w.posterior_means_.data();
  double* weight_factors = w.weight_factor_.data();
  const int32_t* slots = data.time_dep_slot_.data();
  const bool steps_only = data.segment_begin_.empty();
  // How many subjects ahead the records are asked for: enough to cover a trip to memory.
  constexpr int64_t kPrefetchDistance = 16;
  for (int64_t i = 0; i < n; ++i) {
    SubjectEStepTerms terms;
    if (i + kPrefetchDistance < n) PrefetchSubjectRecords(view, i + kPrefetchDistance);
    const int32_t slot = slots[i];
    // Under G(s) = s a subject with one exp(beta . X) takes the one-exp road, also beside
    // subjects with time-dependent covariates.
    const bool one_exp = kIdentity && slot < 0;
    const bool steps = kIdentity && slot >= 0 && steps_only;
    SubjectEStepFailure failure;
    if (one_exp) {
      failure = SubjectEStep<SubjectRoad::kIdentityOneExp>(model, lambda, largest_jump, exp_beta_x,
                                                           view, m_step, i, &terms);
    } else if (steps) {
      failure = SubjectEStep<SubjectRoad::kIdentitySteps>(model, lambda, largest_jump, exp_beta_x,
                                                          view, m_step, i, &terms);
    } else {
      failure = SubjectEStep<SubjectRoad::kGeneric>(model, lambda, largest_jump, exp_beta_x, view,
                                                    m_step, i, &terms);
    }
    if (failure != SubjectEStepFailure::kNone) return failure;
    posterior_means[i] = terms.v;
    if (!kCollect) {
      weight_factors[i] = terms.factor;
    } else if (one_exp) {
      AddOneExpSubjectSums(view, kScore, i, terms.v, terms.factor);
    } else if (steps) {
      AddStepPiecesSubjectSums(view, kScore, i, slot, terms.v, terms.factor);
    } else if (kIdentity) {
      // Under G(s) = s the other roads leave this one only the subjects of a layout with segments.
      AddSegmentLayoutSubjectSumsAfterS(view, kScore, i, slot, terms.v, terms.factor);
    } else {
      AddCompactSubjectSumsAfterS(view, kScore, i, terms.v, terms.factor);
    }
  }
  return SubjectEStepFailure::kNone;
}

template <bool kIdentity>
SubjectEStepFailure FusedEStepPassFor(const CompactEStepSums sums,
                                      const CompactUnivariateModel& model, const VectorXd& lambda,
                                      const double largest_jump, CompactEmWorkspace* workspace) {
  switch (sums) {
    case CompactEStepSums::kNone:
      return FusedEStepPass<kIdentity, CompactEStepSums::kNone>(model, lambda, largest_jump,
                                                                workspace);
    case CompactEStepSums::kNewLambda:
      return FusedEStepPass<kIdentity, CompactEStepSums::kNewLambda>(model, lambda, largest_jump,
                                                                     workspace);
    case CompactEStepSums::kMStep:
      return FusedEStepPass<kIdentity, CompactEStepSums::kMStep>(model, lambda, largest_jump,
                                                                 workspace);
  }
  return SubjectEStepFailure::kNone;
}

// The E-step in one pass over the subjects: S at both ends, the transformation there, the
// posterior mean and the weight factor of each subject in turn, with the subject's share of the
// M-step's sums when `sums` says so, on an iterate that fits the layout. Returns the stage of the
// first subject that fails, quietly.
SubjectEStepFailure FusedEStep(const CompactUnivariateModel& model, const VectorXd& lambda,
                               const CompactEStepSums sums, CompactEmWorkspace* workspace) {
  const CompactEventData& data = model.data_;
  CompactEmWorkspace& w = *workspace;
  // The records hold the cumulative jumps that S is formed from, also without the sums.
  w.m_step_.Start(data, lambda, sums == CompactEStepSums::kMStep);
  const double largest_jump = LargestJump(lambda);
  Resize(&w.posterior_means_, data.n_);
  // The sums hold what the next step needs of the factors: they are kept only without the sums.
  if (sums == CompactEStepSums::kNone) Resize(&w.weight_factor_, data.n_);
  if (model.identity_transformation_) {
    return FusedEStepPassFor<true>(sums, model, lambda, largest_jump, workspace);
  }
  return FusedEStepPassFor<false>(sums, model, lambda, largest_jump, workspace);
}

}  // namespace

namespace {

// Both forms of BuildCompactUnivariateModel: the time-dependent values from time_dep, or from the
// matrices of x without it.
bool BuildModel(const double& r, const double& integral_constant_factor,
                const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
                const Expression& transformation, const Expression& transformation_derivative,
                const set<double>& distinct_times, const vector<double>& lower_time_bounds,
                const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
                const CovariateList& x, const vector<file_reader_utils::TimeDepValues>* time_dep,
                CompactUnivariateModel* model) {
  if (model == nullptr) {
    std::cout << "ERROR in BuildCompactUnivariateModel: Null input." << endl;
    return false;
  }
  model->r_ = r;
  model->integral_constant_factor_ = integral_constant_factor;
  BuildLaguerreSumTable(gaussian_laguerre_points, &model->laguerre_);
  model->transformation_ = transformation;
  model->g_ = TransformationEvaluator(transformation);
  model->g_prime_ = TransformationEvaluator(transformation_derivative);
  // The weight factor of r > 0 reads the exps.
  model->identity_transformation_ =
      r == 0.0 && model->g_.IsIdentity() && model->g_prime_.IsConstant(1.0);
  if (time_dep == nullptr) {
    return BuildCompactEventData(distinct_times, lower_time_bounds, upper_time_bounds,
                                 is_time_indep, x, &model->data_);
  }
  return BuildCompactEventData(distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep,
                               x, *time_dep, &model->data_);
}

}  // namespace

bool BuildCompactUnivariateModel(const double& r, const double& integral_constant_factor,
                                 const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
                                 const Expression& transformation,
                                 const Expression& transformation_derivative,
                                 const set<double>& distinct_times,
                                 const vector<double>& lower_time_bounds,
                                 const vector<double>& upper_time_bounds,
                                 const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                                 CompactUnivariateModel* model) {
  return BuildModel(r, integral_constant_factor, gaussian_laguerre_points, transformation,
                    transformation_derivative, distinct_times, lower_time_bounds, upper_time_bounds,
                    is_time_indep, x, nullptr, model);
}

bool BuildCompactUnivariateModel(const double& r, const double& integral_constant_factor,
                                 const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
                                 const Expression& transformation,
                                 const Expression& transformation_derivative,
                                 const set<double>& distinct_times,
                                 const vector<double>& lower_time_bounds,
                                 const vector<double>& upper_time_bounds,
                                 const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                                 const vector<file_reader_utils::TimeDepValues>& time_dep,
                                 CompactUnivariateModel* model) {
  return BuildModel(r, integral_constant_factor, gaussian_laguerre_points, transformation,
                    transformation_derivative, distinct_times, lower_time_bounds, upper_time_bounds,
                    is_time_indep, x, &time_dep, model);
}

bool CompactEStep(const CompactUnivariateModel& model, const VectorXd& lambda,
                  CompactEmWorkspace* workspace) {
  return CompactEStep(model, lambda, CompactEStepSums::kNone, workspace);
}

bool CompactEStep(const CompactUnivariateModel& model, const VectorXd& lambda,
                  const CompactEStepSums sums, CompactEmWorkspace* workspace) {
  if (workspace == nullptr) {
    std::cout << "ERROR in CompactEStep: Null input." << endl;
    return false;
  }
  const CompactEventData& data = model.data_;
  const CompactExpBetaX& exp_beta_x = workspace->exp_beta_x_;
  if (lambda.size() != data.M_ || exp_beta_x.by_subject_.size() != data.n_ ||
      exp_beta_x.time_dep_.size() != data.piece_x_.cols() ||
      (!data.segment_begin_.empty() && exp_beta_x.beta_.size() != data.p_)) {
    // A lambda that does not fit is the driver's start value: the E-step's message names the
    // E-step the program documents.
    ComputeEnds(model, lambda, workspace, "DoEStep");
    return false;
  }
  const SubjectEStepFailure failure = FusedEStep(model, lambda, sums, workspace);
  if (failure == SubjectEStepFailure::kNone) return true;
  StagedEStep(model, lambda, failure, workspace);
  return false;
}

namespace {

// The checks that open a profile likelihood, with their messages: outputs, the jumps' size and
// beta's.
bool CheckCompactProfileInput(const CompactEventData& data, const VectorXd& beta,
                              const VectorXd& final_lambda, const bool has_workspace,
                              const double* log_likelihood, const VectorXd* per_subject) {
  if ((log_likelihood == nullptr && per_subject == nullptr) || !has_workspace) {
    std::cout << "ERROR in ComputeProfileLikelihood: Null Input." << endl;
    return false;
  }
  if (beta.size() == 0 || final_lambda.size() != data.M_) {
    std::cout << "ERROR in ComputeProfileLikelihood: Empty input: "
              << "beta.size(): " << beta.size() << ", final_lambda.size(): " << final_lambda.size()
              << ", x.size(): " << data.n_ << ", distinct_times.size(): " << data.M_
              << ", lower_time_bounds.size(): " << data.n_
              << ", upper_time_bounds.size(): " << data.n_ << endl;
    return false;
  }
  return true;
}

void PrintExpBetaXFailure(const VectorXd& beta) {
  std::cout << "ERROR: Failed in Computing "
            << "exp(beta^T * X) for beta: " << beta << endl;
}

}  // namespace

bool ComputeCompactProfileLikelihood(const CompactUnivariateModel& model,
                                     const EngineOptions& options,
                                     const double& convergence_threshold, const int max_itr,
                                     const VectorXd& beta, const VectorXd& final_lambda,
                                     CompactEmWorkspace* workspace, double* log_likelihood,
                                     VectorXd* per_subject, engine_helpers::ProfileDepth* depth) {
  const CompactEventData& data = model.data_;
  if (!CheckCompactProfileInput(data, beta, final_lambda, workspace != nullptr, log_likelihood,
                                per_subject)) {
    return false;
  }
  if (!ComputeCompactExpBetaX(data, beta, &workspace->exp_beta_x_)) {
    PrintExpBetaXFailure(beta);
    return false;
  }
  auto update = [&](const int i, const VectorXd& lambda, VectorXd* new_lambda) {
    if (!CompactEStep(model, lambda, CompactEStepSums::kNewLambda, workspace)) {
      std::cout << "ERROR: Failed in EStep of iteration " << i << endl;
      return false;
    }
    return workspace->m_step_.NewLambdaFromSums(data, lambda, workspace->exp_beta_x_,
                                                workspace->posterior_means_, new_lambda);
  };
  auto finish = [&](const VectorXd& lambda) {
    return CompactLogLikelihood(model, options.no_use_pos_def_variance_, lambda, workspace,
                                log_likelihood, per_subject);
  };
  return mple_internal::IterateProfileJumps(options.logging_on_, convergence_threshold, max_itr,
                                            final_lambda, update, finish, depth);
}

bool NewtonCompactProfileLikelihood(const CompactEventData& data, const double r,
                                    const EngineOptions& options,
                                    const double& convergence_threshold, const int max_itr,
                                    const VectorXd& beta, const VectorXd& final_lambda, IcmFit* fit,
                                    double* log_likelihood, VectorXd* per_subject,
                                    engine_helpers::ProfileDepth* depth) {
  if (!CheckCompactProfileInput(data, beta, final_lambda, fit != nullptr, log_likelihood,
                                per_subject)) {
    return false;
  }
  // The fit forms its own exp(beta . X): here only the check of beta's size.
  if (beta.size() != data.p_) {
    PrintExpBetaXFailure(beta);
    return false;
  }
  if (!fit->Start(data, r, beta, final_lambda)) return false;
  // Started from the maximum's cumulative hazard at coefficients moved a little, the profile's
  // climb is nearly all in its flat blocks' levels.
  IcmIterationOptions first;
  first.levels_first = true;
  return mple_internal::NewtonProfileLikelihood(
      first, options.logging_on_, options.no_use_pos_def_variance_, convergence_threshold, max_itr,
      fit, log_likelihood, per_subject, depth);
}

namespace {

// The E-M set-up's checks of the data, with their messages, which both roads' layouts make: the
// covariates' matrices (given as steps and segments in time_dep, the layout checks them), the
// interval ends against the distinct times, and whether the estimates have somewhere to go.
bool CheckLayoutInput(const set<double>& distinct_times, const vector<double>& lower_time_bounds,
                      const vector<double>& upper_time_bounds,
                      const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                      const vector<file_reader_utils::TimeDepValues>* time_dep,
                      const bool outputs) {
  const bool dense = time_dep == nullptr;
  if ((dense && !mple_internal::CheckOuterProductInput(is_time_indep, x)) ||
      !mple_internal::CheckRiskSetInput(distinct_times, lower_time_bounds, upper_time_bounds)) {
    return false;
  }
  if (!outputs) {
    std::cout << "ERROR in Performing EM Algorithm: Null input." << endl;
    return false;
  }
  return !dense || mple_internal::CheckEmInput(distinct_times, lower_time_bounds, upper_time_bounds,
                                               is_time_indep, x, true);
}

// The E-M's model of one event type, by the set-up of the dense driver, in its order and with its
// messages, less the outer products and risk-set flags that the compact layout replaces: the
// time-dependent values from time_dep, or from the matrices of x without it (which are then checked
// as the dense driver checks them). `outputs`: whether the estimates have somewhere to go.
bool BuildEmModel(const double& r, const set<double>& distinct_times,
                  const vector<double>& lower_time_bounds, const vector<double>& upper_time_bounds,
                  const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                  const vector<file_reader_utils::TimeDepValues>* time_dep, const bool outputs,
                  CompactUnivariateModel* model) {
  vector<GaussianQuadratureTuple> gaussian_laguerre_points;
  double integral_constant_factor = 0.0;
  Expression transformation;
  Expression transformation_derivative;
  if ((r != 0.0 && !Mple::ComputeGaussianLaguerrePoints(mple_internal::kNumGaussLaguerrePoints, r,
                                                        &gaussian_laguerre_points)) ||
      !Mple::InitializeInput(r, &integral_constant_factor, &transformation,
                             &transformation_derivative) ||
      !CheckLayoutInput(distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x,
                        time_dep, outputs)) {
    return false;
  }
  return BuildModel(r, integral_constant_factor, gaussian_laguerre_points, transformation,
                    transformation_derivative, distinct_times, lower_time_bounds, upper_time_bounds,
                    is_time_indep, x, time_dep, model);
}

// The E-M on the compact layout (the time-dependent values as BuildEmModel takes them), and the
// covariance after it where `variance` is given.
int RunCompactFit(const double& r, const double& convergence_threshold, const int spacing,
                  const int max_itr, const set<double>& distinct_times,
                  const vector<double>& lower_time_bounds, const vector<double>& upper_time_bounds,
                  const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                  const vector<file_reader_utils::TimeDepValues>* time_dep, int* itr,
                  double* log_likelihood, VectorXd* beta, VectorXd* lambda, MatrixXd* variance) {
  CompactUnivariateModel model;
  if (!BuildEmModel(r, distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x,
                    time_dep, beta != nullptr && lambda != nullptr, &model)) {
    return 1;
  }
  const EngineOptions options = mple_internal::UnivariateOptions();
  const CompactEventData& data = model.data_;
  if (options.logging_on_) std::cout << DescribeTimeDependentLayout(data) << std::flush;
  CompactEmWorkspace workspace;
  mple_internal::UnivariateIterate current;
  EmLoopSteps loop;
  mple_internal::StartUnivariateIterate(convergence_threshold, data.M_, data.p_, beta, lambda,
                                        &current, &loop);
  if (variance != nullptr) {
    loop.variance = [&]() {
      return mple_internal::CovarianceFromProfiles(
          options,
          EmProfilePlan(model, options, convergence_threshold, max_itr, *lambda, &workspace),
          data.n_, spacing, *beta, variance);
    };
  }
  mple_internal::SetUnivariateRunOff([&data]() { return CompactCovariateSpreads(data); }, itr, beta,
                                     lambda, &current, &loop.run_off);
  loop.exp_beta_x = [&](const int iteration) {
    // The M-step left exp(beta . X) at the beta that the iteration starts from.
    return mple_internal::ReportExpBetaX(
        workspace.m_step_.TakeNewExpBetaX(&workspace.exp_beta_x_) ||
            ComputeCompactExpBetaX(data, current.beta_, &workspace.exp_beta_x_),
        iteration);
  };
  loop.e_step = [&]() {
    return CompactEStep(model, current.lambda_, CompactEStepSums::kMStep, &workspace);
  };
  loop.m_step = [&](const int iteration) {
    return workspace.m_step_.MStepFromSums(iteration, data, current.beta_, current.lambda_,
                                           workspace.exp_beta_x_, workspace.posterior_means_, beta,
                                           lambda);
  };
  if (log_likelihood != nullptr) {
    loop.log_likelihood = [&]() {
      return ComputeCompactProfileLikelihood(model, engine_helpers::WithSumForm(options),
                                             convergence_threshold, max_itr, *beta, *lambda,
                                             &workspace, log_likelihood, nullptr);
    };
  }
  return RunEmLoop(loop,
                   mple_internal::UnivariateLoopSettings(options, convergence_threshold, max_itr,
                                                         data.n_, data.M_, data.p_),
                   itr);
}

// The Newton road's layout of one event type: the E-M set-up's checks of the data, with their
// messages (the road reads neither a formula of G nor a quadrature rule), the time-dependent values
// from time_dep or, without it, from the matrices of x; the jump that the likelihood sends to
// infinity held there (HoldInfiniteJump). `outputs`: whether the estimates have somewhere to go.
bool BuildNewtonLayout(const set<double>& distinct_times, const vector<double>& lower_time_bounds,
                       const vector<double>& upper_time_bounds,
                       const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                       const vector<file_reader_utils::TimeDepValues>* time_dep, const bool outputs,
                       CompactEventData* data) {
  if (!CheckLayoutInput(distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x,
                        time_dep, outputs)) {
    return false;
  }
  const bool dense = time_dep == nullptr;
  const bool built =
      dense ? BuildCompactEventData(distinct_times, lower_time_bounds, upper_time_bounds,
                                    is_time_indep, x, data)
            : BuildCompactEventData(distinct_times, lower_time_bounds, upper_time_bounds,
                                    is_time_indep, x, *time_dep, data);
  if (!built) return false;
  HoldInfiniteJump(data);
  return true;
}

// The fit on the Newton road, in its own loop (RunNewtonLoop): each iteration a baseline step and a
// coefficient step (IcmFit), until one raises the log-likelihood by less than
// NewtonConvergenceRise(convergence_threshold), from (*beta, *lambda) where both are given. The
// estimates go to *beta and *lambda, the rest is returned.
MaximumFit RunNewtonFit(const CompactEventData& data, const double r, const EngineOptions& options,
                        const double& convergence_threshold, const int max_itr, VectorXd* beta,
                        VectorXd* lambda, const IcmFitOptions& road) {
  MaximumFit found;
  mple_internal::UnivariateIterate current;
  mple_internal::StartUnivariateIterate(data.M_, data.p_, *beta, *lambda, &current);
  IcmFit fit(road);
  NewtonLoopSteps loop;
  const double stop_rise = mple_internal::NewtonConvergenceRise(convergence_threshold);
  // Whether the last iteration was formed and rose by less than the stop.
  bool stopped = false;
  // The fit's own test, wherever it ended.
  mple_internal::SetUnivariateRunOff(
      [&data]() { return CompactCovariateSpreads(data); }, &found.iterations, beta, lambda,
      &current, &loop.run_off,
      [&fit, &stopped, max_itr, stop_rise](const VectorXd& spreads, const VectorXd&) {
        return fit.RunOff(spreads, mple_internal::RunOffRefitLimit(max_itr), stopped,
                          mple_internal::ContinuationToDefaultLimit(max_itr, stop_rise));
      },
      &found.run_off);
  // Separated data are told as soon as the coefficients move far (SeparationAsking).
  std::function<bool(const int)> separated;
  mple_internal::SetUnivariateRunOff(
      [&data]() { return CompactCovariateSpreads(data); }, &found.iterations, beta, lambda,
      &current, &separated,
      [&fit](const VectorXd& spreads, const VectorXd&) { return SeparationRunOff(fit, {spreads}); },
      &found.run_off);
  const VectorXd spreads = CompactCovariateSpreads(data);
  SeparationAsking asking;
  loop.early_run_off = [&](const int iteration) {
    return asking.Due({spreads}, {fit.Beta()}) && separated(iteration);
  };
  if (!fit.Start(data, r, current.beta_, current.lambda_)) return found;
  loop.iterate = [&](const int iteration, double* rise) {
    stopped = false;
    if (!fit.Iterate(kIcmWholeIteration, rise)) {
      std::cout << "ERROR: the log-likelihood is not finite in iteration " << iteration << "."
                << endl;
      return false;
    }
    stopped = *rise < stop_rise;
    *beta = fit.Beta();
    fit.Jumps(lambda);
    return true;
  };
  loop.advance = [&]() {
    current.beta_ = *beta;
    current.lambda_ = *lambda;
  };
  // At r > 0 the log-likelihood is not concave: a stop on the rise alone may be a shoulder.
  if (r > 0.0) {
    loop.at_stop = [&](const int, double* rise) {
      if (!fit.CurvatureMove(stop_rise, rise)) return false;
      *beta = fit.Beta();
      fit.Jumps(lambda);
      stopped = false;
      return true;
    };
  }
  loop.log_likelihood = [&]() {
    found.log_likelihood = fit.LogLikelihood();
    return true;
  };
  EmLoopSettings settings =
      mple_internal::UnivariateLoopSettings(options, stop_rise, max_itr, data.n_, data.M_, data.p_);
  settings.line_seconds_ = kNewtonLineSeconds;
  found.status = RunNewtonLoop(loop, settings, &found.iterations);
  // At the limit the estimates are the fit's last iterate (its start, before any iteration).
  if (found.status == 5 && beta->size() == data.p_) found.log_likelihood = fit.LogLikelihood();
  if (found.status == kEmCoefficientsRunOff) {
    found.spans.push_back(engine_helpers::TermLogHazardSpans(CompactCovariateSpreads(data), *beta));
  }
  return found;
}

// FitToMaximum on a Newton layout (its infinite jump held), with the layout's line on the console.
MaximumFit NewtonFitOnLayout(const CompactEventData& data, const double r,
                             const double& convergence_threshold, const int max_itr, VectorXd* beta,
                             VectorXd* lambda, const IcmFitOptions& road = IcmFitOptions()) {
  const EngineOptions options = mple_internal::UnivariateOptions();
  if (options.logging_on_) std::cout << DescribeTimeDependentLayout(data) << std::flush;
  return RunNewtonFit(data, r, options, convergence_threshold, max_itr, beta, lambda, road);
}

// Both forms of FitToMaximum: the time-dependent values from time_dep, or from the matrices of x.
MaximumFit NewtonFit(const double& r, const double& convergence_threshold, const int max_itr,
                     const set<double>& distinct_times, const vector<double>& lower_time_bounds,
                     const vector<double>& upper_time_bounds,
                     const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                     const vector<file_reader_utils::TimeDepValues>* time_dep, VectorXd* beta,
                     VectorXd* lambda, const IcmFitOptions& road = IcmFitOptions()) {
  CompactEventData data;
  if (!BuildNewtonLayout(distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x,
                         time_dep, beta != nullptr && lambda != nullptr, &data)) {
    return MaximumFit();
  }
  return NewtonFitOnLayout(data, r, convergence_threshold, max_itr, beta, lambda, road);
}

}  // namespace

bool InputTermKinds(const DependentCovariateInfo& info, vector<InputTermKind>* kinds) {
  vector<file_reader_utils::TimeDepValues> built;
  CompactEventData laid_out;
  if (kinds == nullptr ||
      (info.layout_ == nullptr &&
       !BuildCompactEventData(info.distinct_times_, info.lower_time_bounds_,
                              info.upper_time_bounds_, info.is_time_indep_, info.x_,
                              TimeDepValuesOf(info, &built), &laid_out))) {
    return false;
  }
  const CompactEventData& layout = info.layout_ != nullptr ? *info.layout_ : laid_out;
  // A subject that the infinite jump's hold laid out as right-censored has the interval the data
  // give it.
  auto held = layout.held_subjects_.begin();
  // The distinct values a term takes, counted up to three (three: more than two).
  struct Values {
    double first = 0.0;
    double second = 0.0;
    int count = 0;
    void Take(const double value) {
      if (count == 0) {
        first = value;
        count = 1;
      } else if (value != first && (count == 1 || value != second)) {
        if (count == 1) second = value;
        count = std::min(count + 1, 3);
      }
    }
  };
  const int64_t p = layout.p_;
  vector<Values> all(p);
  vector<Values> telling(p);
  // The values of one subject's pieces, and the terms that are lines on a piece (their column of
  // piece_x_ holds no value of theirs).
  vector<Values> subject(p);
  vector<bool> on_line(p);
  vector<bool> time_dependent(p, false);
  for (int64_t i = 0; i < layout.n_; ++i) {
    // An interval (0, Inf) has likelihood 1 whatever the coefficients.
    const bool was_held = held != layout.held_subjects_.end() && *held == i;
    if (was_held) ++held;
    const bool tells = layout.lower_count_[i] > 0 || layout.right_censored_[i] == 0 || was_held;
    auto take = [&](const int64_t c, const double value) {
      all[c].Take(value);
      if (tells) telling[c].Take(value);
    };
    const int32_t slot = layout.time_dep_slot_[i];
    if (slot < 0) {
      for (int64_t c = 0; c < p; ++c) take(c, layout.x_(c, i));
      continue;
    }
    subject.assign(p, Values());
    for (int64_t k = layout.piece_begin_[slot]; k < layout.piece_begin_[slot + 1]; ++k) {
      for (int64_t c = 0; c < p; ++c) take(c, layout.piece_x_(c, k));
      on_line.assign(p, false);
      if (compact_sums_internal::IsSegment(layout, k)) {
        for (int64_t j = layout.segment_begin_[k]; j < layout.segment_begin_[k + 1]; ++j) {
          const CompactSegmentTerm& term = layout.segment_terms_[j];
          const double earlier = term.ValueAt(term.earlier_time_);
          const double later = term.ValueAt(term.earlier_time_ + term.time_difference_);
          take(term.covariate_, earlier);
          take(term.covariate_, later);
          on_line[term.covariate_] = true;
          subject[term.covariate_].Take(earlier);
          subject[term.covariate_].Take(later);
        }
      }
      for (int64_t c = 0; c < p; ++c) {
        if (!on_line[c]) subject[c].Take(layout.piece_x_(c, k));
      }
    }
    for (int64_t c = 0; c < p; ++c) {
      if (subject[c].count > 1) time_dependent[c] = true;
    }
  }
  kinds->assign(p, InputTermKind());
  for (int64_t c = 0; c < p; ++c) {
    (*kinds)[c].two_values = all[c].count <= 2;
    (*kinds)[c].says_nothing = telling[c].count <= 1;
    (*kinds)[c].time_dependent = time_dependent[c];
  }
  return true;
}

int MpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
    const double& r, const double& convergence_threshold, const int spacing, const int max_itr,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, int* itr, double* log_likelihood, VectorXd* beta, VectorXd* lambda,
    MatrixXd* variance) {
  return RunCompactFit(r, convergence_threshold, spacing, max_itr, distinct_times,
                       lower_time_bounds, upper_time_bounds, is_time_indep, x, nullptr, itr,
                       log_likelihood, beta, lambda, variance);
}

int MpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
    const double& r, const double& convergence_threshold, const int spacing, const int max_itr,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<file_reader_utils::TimeDepValues>& time_dep, int* itr,
    double* log_likelihood, VectorXd* beta, VectorXd* lambda, MatrixXd* variance) {
  return RunCompactFit(r, convergence_threshold, spacing, max_itr, distinct_times,
                       lower_time_bounds, upper_time_bounds, is_time_indep, x, &time_dep, itr,
                       log_likelihood, beta, lambda, variance);
}

MaximumFit MpleForIntervalCensoredData::FitToMaximum(
    const double& r, const double& convergence_threshold, const int max_itr,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, VectorXd* beta, VectorXd* lambda, const IcmFitOptions& road) {
  return NewtonFit(r, convergence_threshold, max_itr, distinct_times, lower_time_bounds,
                   upper_time_bounds, is_time_indep, x, nullptr, beta, lambda, road);
}

MaximumFit MpleForIntervalCensoredData::FitToMaximum(
    const double& r, const double& convergence_threshold, const int max_itr,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<file_reader_utils::TimeDepValues>& time_dep,
    VectorXd* beta, VectorXd* lambda) {
  return NewtonFit(r, convergence_threshold, max_itr, distinct_times, lower_time_bounds,
                   upper_time_bounds, is_time_indep, x, &time_dep, beta, lambda);
}

MaximumFit MpleForIntervalCensoredData::FitToMaximum(const double& r,
                                                     const double& convergence_threshold,
                                                     const int max_itr,
                                                     const CompactEventData& layout, VectorXd* beta,
                                                     VectorXd* lambda) {
  if (beta == nullptr || lambda == nullptr) {
    std::cout << "ERROR in Performing EM Algorithm: Null input." << endl;
    return MaximumFit();
  }
  return NewtonFitOnLayout(layout, r, convergence_threshold, max_itr, beta, lambda);
}

namespace {

// Both forms of the E-M's compact covariance, the time-dependent values as RunCompactFit takes
// them.
int CompactVariance(const Expression& transformation, const Expression& transformation_derivative,
                    const double& r, const double& integral_constant_factor,
                    const double& convergence_threshold, const int spacing, const int max_itr,
                    const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
                    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
                    const vector<double>& upper_time_bounds,
                    const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                    const vector<file_reader_utils::TimeDepValues>* time_dep, const VectorXd& beta,
                    const VectorXd& lambda, MatrixXd* variance) {
  const int status = mple_internal::CheckVarianceArguments(spacing, variance);
  if (status != 0) return status;
  if (!mple_internal::CheckProfileLikelihoodsInput(beta.size(), lambda.size(), distinct_times,
                                                   lower_time_bounds, upper_time_bounds, x)) {
    return 6;
  }
  CompactUnivariateModel model;
  if (!BuildModel(r, integral_constant_factor, gaussian_laguerre_points, transformation,
                  transformation_derivative, distinct_times, lower_time_bounds, upper_time_bounds,
                  is_time_indep, x, time_dep, &model)) {
    return 6;
  }
  const EngineOptions options = mple_internal::UnivariateOptions();
  CompactEmWorkspace workspace;
  return mple_internal::CovarianceFromProfiles(
      options, EmProfilePlan(model, options, convergence_threshold, max_itr, lambda, &workspace),
      model.data_.n_, spacing, beta, variance);
}

}  // namespace

int MpleForIntervalCensoredData::ComputeVariance(
    const Expression& transformation, const Expression& transformation_derivative, const double& r,
    const double& integral_constant_factor, const double& convergence_threshold, const int spacing,
    const int max_itr, const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const VectorXd& beta, const VectorXd& lambda, MatrixXd* variance) {
  return CompactVariance(transformation, transformation_derivative, r, integral_constant_factor,
                         convergence_threshold, spacing, max_itr, gaussian_laguerre_points,
                         distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x,
                         nullptr, beta, lambda, variance);
}

int MpleForIntervalCensoredData::ComputeVariance(
    const Expression& transformation, const Expression& transformation_derivative, const double& r,
    const double& integral_constant_factor, const double& convergence_threshold, const int spacing,
    const int max_itr, const vector<GaussianQuadratureTuple>& gaussian_laguerre_points,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<file_reader_utils::TimeDepValues>& time_dep,
    const VectorXd& beta, const VectorXd& lambda, MatrixXd* variance) {
  return CompactVariance(transformation, transformation_derivative, r, integral_constant_factor,
                         convergence_threshold, spacing, max_itr, gaussian_laguerre_points,
                         distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x,
                         &time_dep, beta, lambda, variance);
}

int MpleForIntervalCensoredData::CovarianceAtMaximum(
    const double& r, const double& convergence_threshold, const int spacing, const int max_itr,
    const set<double>& distinct_times, const vector<double>& lower_time_bounds,
    const vector<double>& upper_time_bounds, const vector<vector<bool>>& is_time_indep,
    const CovariateList& x, const vector<file_reader_utils::TimeDepValues>& time_dep,
    const VectorXd& beta, const VectorXd& lambda, MatrixXd* variance) {
  const int status = mple_internal::CheckVarianceArguments(spacing, variance);
  if (status != 0) return status;
  CompactEventData data;
  if (!mple_internal::CheckProfileLikelihoodsInput(beta.size(), lambda.size(), distinct_times,
                                                   lower_time_bounds, upper_time_bounds, x) ||
      !BuildCompactEventData(distinct_times, lower_time_bounds, upper_time_bounds, is_time_indep, x,
                             time_dep, &data)) {
    return 6;
  }
  // As the fit held it: the estimates' jump there is +infinity.
  HoldInfiniteJump(&data);
  return CovarianceAtMaximum(r, convergence_threshold, spacing, max_itr, data, beta, lambda,
                             variance);
}

int MpleForIntervalCensoredData::CovarianceAtMaximum(const double& r,
                                                     const double& convergence_threshold,
                                                     const int spacing, const int max_itr,
                                                     const CompactEventData& data,
                                                     const VectorXd& beta, const VectorXd& lambda,
                                                     MatrixXd* variance) {
  const int status = mple_internal::CheckVarianceArguments(spacing, variance);
  if (status != 0) return status;
  // The check of the lists' form, on the layout's sizes.
  if (beta.size() == 0 || lambda.size() == 0 || data.n_ == 0 || lambda.size() != data.M_) {
    std::cout << "ERROR in ComputeProfileLikelihoods: Empty input: "
              << "final_beta.size(): " << beta.size() << ", final_lambda.size(): " << lambda.size()
              << ", x.size(): " << data.n_ << ", distinct_times.size(): " << data.M_
              << ", lower_time_bounds.size(): " << data.n_
              << ", upper_time_bounds.size(): " << data.n_ << endl;
    return 6;
  }
  const EngineOptions options = mple_internal::UnivariateOptions();
  // One fit, started again for each profile, so that none takes fresh memory.
  IcmFit fit;
  mple_internal::ProfilePlan plan;
  plan.profile = [&](const VectorXd& coefficients, engine_helpers::ProfileDepth* depth,
                     double* total, VectorXd* per_subject) {
    return NewtonCompactProfileLikelihood(data, r, options, convergence_threshold, max_itr,
                                          coefficients, lambda, &fit, total, per_subject, depth);
  };
  plan.schedule = engine_helpers::ProfilesEachOnce(options.logging_on_);
  // The steps move the log hazard alike across every covariate's values, whatever its units, and
  // decorrelate correlated covariates.
  plan.directions = engine_helpers::ProfileStepDirections({CompactCovariateMoments(data)});
  return mple_internal::CovarianceFromProfiles(options, plan, data.n_, spacing, beta, variance);
}

}  // namespace regression
