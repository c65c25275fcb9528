#include "Regression/shared_effect_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

#include "GenericUtils/output_guard.h"
#include "Regression/engine_helpers.h"
#include "Regression/icm_curvature_check.h"
#include "Regression/icm_tolerances.h"
#include "Regression/run_off_question.h"

namespace regression {

using Eigen::VectorXd;
using engine_helpers::Resize;
using std::endl;

bool SharedEffectFit::Link::Terms(const int64_t i, const double s_lower, const double s_mass,
                                  const bool, const bool with_derivatives,
                                  IcmSubjectTerms* terms) const {
  return fit_->node_sums_.TypeTerms(*fit_, i, k_, s_lower, s_mass, fit_->exp_b_.data(),
                                    with_derivatives, terms);
}

bool SharedEffectFit::Start(const std::vector<const CompactEventData*>& data,
                            const std::vector<double>& r,
                            const std::vector<math_utils::GaussianQuadratureTuple>& points,
                            const std::vector<VectorXd>& beta, const std::vector<VectorXd>& lambda,
                            const VectorXd& b) {
  const size_t K = data.size();
  bool fits = K > 0 && r.size() == K && beta.size() == K && lambda.size() == K && !points.empty() &&
              b.size() == static_cast<Eigen::Index>(points.size());
  for (size_t k = 0; fits && k < K; ++k) fits = data[k] != nullptr && data[k]->n_ == data[0]->n_;
  if (!fits) {
    std::cout << "ERROR: the Newton road of the fit takes one layout, r, coefficient vector and "
              << "jump vector per event type, of the same subjects, and one node per "
              << "Gauss-Hermite point." << endl;
    return false;
  }
  data_ = data;
  r_ = r;
  points_ = points;
  n_ = data[0]->n_;
  node_sums_.Start(points, static_cast<int>(K));
  sigma_ = node_sums_.SigmaOf(b);
  Resize(&b_, b.size()) = b;
  Resize(&exp_b_, b.size()) = b.array().exp();
  jump_step_.Restart();
  scale_step_.Reset();
  least_tried_rise_ = kIcmNegligibleRise;
  fits_.clear();
  fits_.resize(K);
  links_.clear();
  for (size_t k = 0; k < K; ++k) links_.emplace_back(this, static_cast<int>(k));
  // Each type starts on its own, so that every type has its values before the mixture reads them.
  for (size_t k = 0; k < K; ++k) {
    if (!fits_[k].Start(*data[k], r[k], beta[k], lambda[k])) return false;
  }
  for (size_t k = 0; k < K; ++k) fits_[k].SetLink(&links_[k]);
  if (!fits_[0].Refresh()) {
    std::cout << "ERROR: the log-likelihood at the start of the fit is not finite." << endl;
    return false;
  }
  log_likelihood_ = fits_[0].LogLikelihood();
  return true;
}

bool SharedEffectFit::Iterate(const IcmIterationOptions& wishes, double* rise) {
  const bool baseline_only = wishes.baseline_only;
  const double before = log_likelihood_;
  // A profile's and a probe's steps stay plain.
  const bool jump = !baseline_only;
  if (jump) jump_step_.MarkStart(this);
  const int64_t moves_before = moves_;
  for (size_t k = 0; k < fits_.size(); ++k) {
    // The likelihood that type k's steps climb has moved with the others' steps and sigma.
    // The subjects' terms are the same doubles whichever type's fit forms them, so the current
    // value carries over.
    fits_[k].AdoptLogLikelihood(log_likelihood_);
    node_sums_.HoldOtherTypes(*this, static_cast<int>(k));
    // One buffer for the kept terms serves the types in turn: a type's terms do not outlast its
    // turn.
    fits_[k].SwapTermsBuffer(&kept_terms_);
    double type_rise = 0.0;
    const int64_t type_moves = fits_[k].Moves();
    const bool iterated = fits_[k].Iterate(wishes, &type_rise);
    if (fits_[k].Moves() != type_moves) ++moves_;
    fits_[k].SwapTermsBuffer(&kept_terms_);
    node_sums_.ReleaseHeld();
    // A run-off probe takes what steps it can: far out some derivatives leave the doubles while
    // others' do not. A step that failed moved nothing.
    if (!iterated && !options_.probe) return false;
    log_likelihood_ = fits_[k].LogLikelihood();
  }
  double scale_rise = 0.0;
  const bool types_settled = log_likelihood_ - before < SharedEffectTolerances::kTypesSettledRise;
  if (!scale_step_.Take(this, !baseline_only, types_settled, &scale_rise) && !options_.probe) {
    return false;
  }
  const double steps_rise = std::max(0.0, log_likelihood_ - before);
  double jump_rise = 0.0;
  if (jump) jump_step_.Take(this, steps_rise, &jump_rise);
  *rise = jump_step_.Rise(steps_rise, jump_rise, moves_ != moves_before);
  return true;
}

void SharedEffectJumpStep::MarkStart(SharedEffectFit* fit) {
  for (IcmFit& type_fit : fit->fits_) type_fit.MarkMoveStart();
  start_sigma_ = fit->sigma_;
}

void SharedEffectJumpStep::Take(SharedEffectFit* fit, const double steps_rise, double* rise) {
  *rise = 0.0;
  const double factor = rate_.Factor(steps_rise);
  if (!(factor > 0.0)) return;
  double sigma = 0.0;
  const double value = SwapInTrialAlong(fit, factor, &sigma);
  if (!(value > fit->log_likelihood_)) {
    SwapBack(fit);
    return;
  }
  *rise = value - fit->log_likelihood_;
  fit->AcceptNodes(sigma, value);
}

double SharedEffectJumpStep::SwapInTrialAlong(SharedEffectFit* fit, const double factor,
                                              double* sigma) const {
  const double sigma_now = fit->sigma_;
  // Sigma keeps a share of itself, as in the scale step.
  *sigma = std::max(sigma_now + factor * (sigma_now - start_sigma_),
                    SharedEffectTolerances::kLeastSigmaShare * sigma_now);
  fit->node_sums_.SetNodes(*sigma, &fit->trial_b_, &fit->trial_exp_b_);
  for (IcmFit& type_fit : fit->fits_) {
    type_fit.SetTrialAlongMove(factor);
    type_fit.SwapTrial();
  }
  return fit->node_sums_.LogLikelihoodAt(*fit, fit->trial_exp_b_, nullptr);
}

void SharedEffectJumpStep::SwapBack(SharedEffectFit* fit) {
  for (IcmFit& type_fit : fit->fits_) type_fit.SwapTrial();
}

bool SharedEffectJumpStep::CurvatureMove(SharedEffectFit* fit, const double least_rise,
                                         double* rise) const {
  *rise = 0.0;
  bool curved = false;
  bool moved = fit->sigma_ != start_sigma_;
  for (size_t k = 0; k < fit->fits_.size(); ++k) {
    curved = curved || fit->r_[k] > 0.0;
    moved = moved || fit->fits_[k].MovedSinceMark();
  }
  // At r = 0 for every type no stop short of the maximum was found (60 drawn sets of two types
  // with late crossings each stopped within 3e-7 of it), so those fits stay as they were; an
  // iteration that moved nothing has no direction to show.
  if (!curved || !moved) return false;
  bool swapped = false;
  double sigma = 0.0;
  auto value_at = [this, fit, &swapped, &sigma](const double factor) {
    if (swapped) SwapBack(fit);
    swapped = true;
    return SwapInTrialAlong(fit, factor, &sigma);
  };
  double best = 0.0;
  if (!(CurvatureWalk(fit->log_likelihood_, least_rise, value_at, &best) > 0.0)) {
    if (swapped) SwapBack(fit);
    return false;
  }
  *rise = best - fit->log_likelihood_;
  fit->AcceptNodes(sigma, best);
  return true;
}

void SharedEffectFit::AcceptNodes(const double sigma, const double value) {
  sigma_ = sigma;
  b_.swap(trial_b_);
  exp_b_.swap(trial_exp_b_);
  log_likelihood_ = value;
  ++moves_;
}

bool SharedEffectFit::SubjectTerms(const int64_t i, const int k, const double s_lower,
                                   const double s_mass, const double* exp_b, const double* scales,
                                   const bool with_derivatives, IcmSubjectTerms* terms,
                                   double* gradient, double* hessian) const {
  return node_sums_.SubjectTerms(*this, i, k, s_lower, s_mass, exp_b, scales, with_derivatives,
                                 terms, gradient, hessian);
}

bool SharedEffectFit::StartProbe(const std::vector<VectorXd>& probe_beta,
                                 const std::vector<VectorXd>& lambda, const double sigma,
                                 SharedEffectFit* probe) const {
  VectorXd b;
  VectorXd exp_b;
  node_sums_.SetNodes(sigma, &b, &exp_b);
  probe->options_ = options_;
  probe->options_.probe = true;
  // Quietly: a probe whose start has no finite likelihood is no rise.
  const generic_utils::ScopedOutputRedirect quiet(nullptr);
  return probe->Start(data_, r_, points_, probe_beta, lambda, b);
}

RunOffAnswer SharedEffectFit::RunOff(const std::vector<VectorXd>& spreads, const int max_itr,
                                     const bool converged,
                                     const RunOffContinuation& continuation) const {
  return AskRunOff(*this, spreads, max_itr, converged, continuation);
}

bool SharedEffectFit::StartContinuation(SharedEffectFit* continued) const {
  std::vector<VectorXd> beta;
  std::vector<VectorXd> lambda(fits_.size());
  for (size_t k = 0; k < fits_.size(); ++k) {
    beta.push_back(fits_[k].Beta());
    fits_[k].Jumps(&lambda[k]);
  }
  if (!StartProbe(beta, lambda, sigma_, continued)) return false;
  // Continued as the fit itself goes on, not as a probe that takes what steps it can.
  continued->options_.probe = false;
  return true;
}

}  // namespace regression
