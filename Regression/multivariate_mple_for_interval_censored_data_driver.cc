// The multivariate engine's drivers and convergence test: the E-M of the engine's own operation
// (PerformEmAlgorithmForParameterEstimation, RunCompactFit on the shared EM loop) and the program's
// fit (FitToMaximum, RunSharedEffectFit: SharedEffectFit's iterations in RunNewtonLoop, each the
// types' baseline and coefficient steps, the step on sigma and the types' scales together, and
// every second one a jump along its move), returning what it found by value; one event type goes
// to the univariate engine on either road.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "GenericUtils/output_guard.h"
#include "MathUtils/number_comparison.h"
#include "MathUtils/number_comparison_eigen.h"
#include "Regression/em_loop.h"
#include "Regression/engine_helpers.h"
#include "Regression/icm_fit.h"
#include "Regression/maximum_fit.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_internal.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data_compact.h"
#include "Regression/multivariate_mple_for_interval_censored_data_internal.h"
#include "Regression/run_off_question.h"
#include "Regression/shared_effect_fit.h"

namespace regression {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using file_reader_utils::DependentCovariateEstimates;
using std::vector;

namespace {

constexpr double kSqrtTwo = 1.4142135623730951;

// Start values into the working records (estimates empty: beta 0, lambda 1/M) and the problem
// size sum_k n M_k p_k; status 2 with a message for an event type without covariates or times.
int StartValues(const vector<DependentCovariateInfo>& input,
                const vector<DependentCovariateEstimates>& estimates, const int n,
                vector<DependentCovariateIntermediateValues>* current, int64_t* problem_size) {
  for (size_t k = 0; k < input.size(); ++k) {
    const DependentCovariateInfo& info = input[k];
    DependentCovariateIntermediateValues& values = (*current)[k];
    const int p_k = NumCovariatesOf(info);
    const int num_times = static_cast<int>(info.distinct_times_.size());
    if (estimates.empty()) {
      if (p_k == 0) {
        std::cout << "ERROR in Performing EM Algorithm: "
                  << "p is zero for k = " << k + 1 << std::endl;
        return 2;
      }
      if (num_times == 0) {
        std::cout << "ERROR in Performing EM Algorithm: "
                  << "M_k is zero for k = " << k + 1 << std::endl;
        return 2;
      }
      values.beta_ = VectorXd::Zero(p_k);
      values.lambda_ = VectorXd::Constant(num_times, 1.0 / num_times);
    } else {
      values.beta_ = estimates[k].beta_;
      values.lambda_ = estimates[k].lambda_;
    }
    *problem_size += static_cast<int64_t>(n) * num_times * p_k;
  }
  return 0;
}

// What the steps of one compact EM run share. The compact iterates hold the current iterate with
// everything the E-step gives the M-step; `current` keeps its coefficients and jumps for the
// convergence test.
struct CompactEmRun {
  double W = 0.0;
  HermitePoints points;
  // The nodes at sigma during the iterations, at the final sigma^2 after them.
  VectorXd b;
  double sigma = 0.0;
  // The E-M's event types, or the Newton road's layouts.
  vector<CompactMultivariateEventType> event_types;
  NewtonLayouts layouts;
  vector<DependentCovariateIntermediateValues> current;
  vector<CompactMultivariateIterate> iterates;
  VectorXd phi;
  CompactMultivariateWorkspace workspace;
};

// The start values, the Gauss-Hermite rule and the layout of the event types (the E-M's, or with
// `newton` the Newton road's); returns the status.
int SetUpCompactEm(const vector<DependentCovariateInfo>& input,
                   const vector<DependentCovariateEstimates>& estimates, const double sigma_squared,
                   const bool newton, CompactEmRun* run, int64_t* problem_size) {
  const size_t num_event_types = input.size();
  const int n = static_cast<int>(NumSubjectsOf(input[0]));
  run->current.resize(num_event_types);
  const int status = StartValues(input, estimates, n, &run->current, problem_size);
  if (status != 0) return status;
  run->sigma = estimates.empty() ? 1.0 : std::sqrt(sigma_squared);
  if (!MultivariateMpleForIntervalCensoredData::ComputeGaussianHermitePointsAndSumWeights(
          multivariate_internal::kNumHermiteNodes, &run->W, &run->points)) {
    return 2;
  }
  if (!(newton ? NewtonLayoutsOf(input, &run->layouts)
               : BuildCompactInput(input, &run->event_types))) {
    return 1;
  }
  run->iterates.resize(num_event_types);
  run->b.resize(static_cast<Eigen::Index>(run->points.size()));
  return 0;
}

// The current iterate into the compact iterates with exp(beta_k . X) (formed at iteration 1,
// taken from the M-step after it); prints the failure of iteration i.
bool IterateExpBetaX(const vector<CompactMultivariateEventType>& event_types,
                     const vector<DependentCovariateIntermediateValues>& current, const int i,
                     vector<CompactMultivariateIterate>* iterates) {
  for (size_t k = 0; k < event_types.size(); ++k) {
    CompactMultivariateIterate& iterate = (*iterates)[k];
    iterate.beta_ = current[k].beta_;
    iterate.lambda_ = current[k].lambda_;
    // After the first iteration the M-step has formed exp(beta . X) at these coefficients.
    if (!iterate.m_step_.TakeNewExpBetaX(&iterate.exp_beta_x_) &&
        !ComputeCompactExpBetaX(event_types[k].data_, iterate.beta_, &iterate.exp_beta_x_)) {
      std::cout << "ERROR in ComputeExpBetaXPlusB: Mismatching dimensions on inputs: "
                << "beta_k.size(): " << iterate.beta_.size()
                << ", x_k.size(): " << event_types[k].data_.n_
                << ", b.size(): " << multivariate_internal::kNumHermiteNodes << std::endl;
      std::cout << "ERROR: Failed in Computing exp(beta^T * X + b) for k = " << k + 1
                << " of iteration " << i << std::endl;
      return false;
    }
  }
  return true;
}

// The compact M-step of every event type into *estimates, and sigma^2 = mean(phi).
bool CompactMStepAll(const int i, const vector<CompactMultivariateEventType>& event_types,
                     const VectorXd& phi, vector<CompactMultivariateIterate>* iterates,
                     double* sigma_squared, vector<DependentCovariateEstimates>* estimates) {
  estimates->resize(event_types.size());
  for (size_t k = 0; k < event_types.size(); ++k) {
    CompactMultivariateIterate& iterate = (*iterates)[k];
    if (!CompactMStep(i, event_types[k].data_, iterate.beta_, iterate.lambda_, iterate.exp_beta_x_,
                      iterate.posterior_means_, iterate.weight_factor_, &iterate.m_step_,
                      &(*estimates)[k].beta_, &(*estimates)[k].lambda_)) {
      std::cout << "ERROR in Computing new Beta for k = " << k + 1 << std::endl;
      return false;
    }
  }
  const double new_sigma_squared = phi.sum() / static_cast<double>(phi.size());
  if (!std::isfinite(new_sigma_squared)) {
    std::cout << "ERROR in CompactMStepAll: non-finite sigma^2." << std::endl;
    return false;
  }
  *sigma_squared = new_sigma_squared;
  return true;
}

// The steps of one iteration: exp(beta . X) and the nodes at the current sigma, the E-step, the
// M-step into *sigma_squared and *estimates, the convergence test and the move to the next
// iterate.
void SetIterationSteps(const bool use_exp_lambda, const double convergence_threshold,
                       CompactEmRun* run, double* sigma_squared,
                       vector<DependentCovariateEstimates>* estimates, EmLoopSteps* loop) {
  loop->exp_beta_x = [=](const int i) {
    for (size_t j = 0; j < run->points.size(); ++j) {
      run->b(j) = run->sigma * kSqrtTwo * run->points[j].abscissa_;
    }
    return IterateExpBetaX(run->event_types, run->current, i, &run->iterates);
  };
  loop->e_step = [=]() {
    return DoCompactEStep(run->event_types, run->points, run->W, run->b, run->sigma, &run->iterates,
                          &run->phi, &run->workspace);
  };
  loop->m_step = [=](const int i) {
    return CompactMStepAll(i, run->event_types, run->phi, &run->iterates, sigma_squared, estimates);
  };
  loop->converged = [=](double* difference) {
    return multivariate_internal::EmHasConverged(use_exp_lambda, convergence_threshold,
                                                 run->sigma * run->sigma, *sigma_squared,
                                                 run->current, *estimates, difference);
  };
  loop->advance = [=]() {
    run->sigma = std::sqrt(*sigma_squared);
    for (size_t k = 0; k < run->current.size(); ++k) {
      run->current[k].beta_ = (*estimates)[k].beta_;
      run->current[k].lambda_ = (*estimates)[k].lambda_;
    }
  };
}

// The log-likelihood at the current jumps and sigma with every coefficient multiplied by `scale`
// but term held_term of event type held_type (none when held_type < 0); false, quietly, where it
// cannot be formed.
bool LogLikelihoodAlongCoefficients(const engine_helpers::EngineOptions& options,
                                    const CompactEmRun& run, const double scale,
                                    double* log_likelihood, const int held_type = -1,
                                    const int held_term = -1) {
  const size_t num_event_types = run.event_types.size();
  vector<CompactMultivariateIterate> probe(num_event_types);
  for (size_t k = 0; k < num_event_types; ++k) {
    probe[k].beta_ = run.current[k].beta_ * scale;
    if (static_cast<int>(k) == held_type)
      probe[k].beta_(held_term) = run.current[k].beta_(held_term);
    probe[k].lambda_ = run.current[k].lambda_;
    if (!ComputeCompactExpBetaX(run.event_types[k].data_, probe[k].beta_, &probe[k].exp_beta_x_)) {
      return false;
    }
  }
  const VectorXd b = multivariate_internal::NodesForStandardDeviation(run.sigma, run.points);
  CompactMultivariateWorkspace workspace;
  const generic_utils::ScopedOutputRedirect quiet(nullptr);
  const bool formed =
      EvaluateCompactLogLikelihood(engine_helpers::WithSumForm(options), run.event_types,
                                   run.points, b, &probe, log_likelihood, nullptr, &workspace);
  return formed && std::isfinite(*log_likelihood);
}

// Gives *loop its run_off step on the E-M road, at the iterate that the failed or last iteration
// started from: the terms whose coefficients move the log hazard by kRunOffLogHazard or more across
// their values, when the likelihood also keeps rising along the coefficients (all of them scaled
// until the largest such move is 10 more, the jumps and sigma held: at a finite maximum, however
// strong the effect or far out a value, it falls). When they ran off, the terms the likelihood
// needs moved are found, *estimates get that iterate and *iterations its iteration (the E-M's
// entry returns no more than its status).
void SetRunOff(const engine_helpers::EngineOptions& options, CompactEmRun* run, int* iterations,
               double* sigma_squared, vector<DependentCovariateEstimates>* estimates,
               EmLoopSteps* loop) {
  loop->run_off = [=](const int iteration) {
    const size_t num_event_types = run->event_types.size();
    vector<vector<int>> terms(num_event_types);
    bool ran_off = false;
    double largest = 0.0;
    for (size_t k = 0; k < num_event_types && k < run->current.size(); ++k) {
      const VectorXd spreads = CompactCovariateSpreads(run->event_types[k].data_);
      if (spreads.size() != run->current[k].beta_.size()) continue;
      const VectorXd spans = engine_helpers::TermLogHazardSpans(spreads, run->current[k].beta_);
      terms[k] = engine_helpers::TermsAtRunOffSpan(spans);
      ran_off = ran_off || !terms[k].empty();
      for (Eigen::Index j = 0; j < spans.size(); ++j) {
        if (std::isfinite(spans(j))) largest = std::max(largest, spans(j));
      }
    }
    if (!ran_off) return false;
    double here = 0.0;
    double further = 0.0;
    if (!LogLikelihoodAlongCoefficients(options, *run, 1.0, &here) ||
        !LogLikelihoodAlongCoefficients(options, *run, 1.0 + 10.0 / largest, &further) ||
        further < here - 1e-6) {
      return false;
    }
    // Of those, the terms the likelihood needs moved: one whose staying put lets it rise all the
    // same only drifted along (as a term may once the others have made every interval certain).
    const double scale = 1.0 + 10.0 / largest;
    for (size_t k = 0; k < num_event_types; ++k) {
      vector<int> needed;
      for (const int term : terms[k]) {
        double held = 0.0;
        if (!LogLikelihoodAlongCoefficients(options, *run, scale, &held, static_cast<int>(k),
                                            term) ||
            held < here - 1e-6) {
          needed.push_back(term);
        }
      }
      terms[k] = std::move(needed);
    }
    for (size_t k = 0; k < num_event_types && k < estimates->size(); ++k) {
      (*estimates)[k].beta_ = run->current[k].beta_;
      (*estimates)[k].lambda_ = run->current[k].lambda_;
    }
    *sigma_squared = run->sigma * run->sigma;
    if (iterations != nullptr) *iterations = iteration;
    return true;
  };
}

// The final log-likelihood and covariance take the nodes at the final sigma^2.
void SetFinalNodes(const double sigma_squared, CompactEmRun* run) {
  for (size_t j = 0; j < run->points.size(); ++j) {
    run->b(j) = std::sqrt(2.0 * sigma_squared) * run->points[j].abscissa_;
  }
}

// The profile log-likelihood, in the sum form, at the final estimates and sigma^2.
bool FinalLogLikelihood(const engine_helpers::EngineOptions& options,
                        const double& convergence_threshold, const int max_itr,
                        const double sigma_squared,
                        const vector<DependentCovariateEstimates>& estimates, CompactEmRun* run,
                        double* log_likelihood) {
  SetFinalNodes(sigma_squared, run);
  const size_t num_event_types = run->event_types.size();
  vector<VectorXd> betas(num_event_types);
  vector<VectorXd> lambdas(num_event_types);
  for (size_t k = 0; k < num_event_types; ++k) {
    betas[k] = estimates[k].beta_;
    lambdas[k] = estimates[k].lambda_;
  }
  if (ComputeCompactProfileLikelihood(run->event_types, engine_helpers::WithSumForm(options),
                                      convergence_threshold, max_itr, run->W, run->points, run->b,
                                      betas, lambdas, log_likelihood, nullptr)) {
    return true;
  }
  std::cout << "ERROR: Failed to compute Profile "
            << "Likelihood at final beta." << std::endl;
  return false;
}

// The iterations on the Newton road (shared_effect_fit.h): each one of *fit's, its iterate
// written to *estimates and *sigma_squared and kept in run->current and run->sigma for the
// run-off test, *stopped whether it rose by less than stop_rise, and at a stop the fit's check
// (SharedEffectFit::CurvatureMove); the log-likelihood at the end is the fit's own. False, printing
// why, where the start does not fit.
bool SetNewtonSteps(CompactEmRun* run, SharedEffectFit* fit, const double stop_rise, bool* stopped,
                    double* sigma_squared, vector<DependentCovariateEstimates>* estimates,
                    NewtonLoopSteps* loop) {
  const size_t num_event_types = run->layouts.data.size();
  vector<VectorXd> betas(num_event_types);
  vector<VectorXd> lambdas(num_event_types);
  for (size_t k = 0; k < num_event_types; ++k) {
    betas[k] = run->current[k].beta_;
    lambdas[k] = run->current[k].lambda_;
  }
  SetFinalNodes(run->sigma * run->sigma, run);
  if (!StartSharedEffectFit(run->layouts, run->points, betas, lambdas, run->b, fit)) {
    return false;
  }
  auto write_estimates = [=]() {
    estimates->resize(num_event_types);
    for (size_t k = 0; k < num_event_types; ++k) {
      (*estimates)[k].beta_ = fit->Beta(k);
      fit->Jumps(k, &(*estimates)[k].lambda_);
    }
    *sigma_squared = fit->SigmaSquared();
  };
  loop->iterate = [=](const int i, double* rise) {
    *stopped = false;
    if (!fit->Iterate(kIcmWholeIteration, rise)) {
      std::cout << "ERROR: the log-likelihood is not finite in iteration " << i << "." << std::endl;
      return false;
    }
    *stopped = *rise < stop_rise;
    write_estimates();
    return true;
  };
  // The mixture's log-likelihood is not concave: at r > 0 a stop on the rise alone may be a
  // shoulder (the check leaves a fit at r = 0 for every type as it stopped).
  loop->at_stop = [=](const int, double* rise) {
    if (!fit->CurvatureMove(stop_rise, rise)) return false;
    write_estimates();
    *stopped = false;
    return true;
  };
  loop->advance = [=]() {
    run->sigma = std::sqrt(*sigma_squared);
    for (size_t k = 0; k < num_event_types; ++k) {
      run->current[k].beta_ = (*estimates)[k].beta_;
      run->current[k].lambda_ = (*estimates)[k].lambda_;
    }
  };
  return true;
}

// The layouts' spans at the estimates (engine_helpers::TermLogHazardSpans), one per event type.
vector<VectorXd> SpansAtEstimates(const NewtonLayouts& layouts,
                                  const vector<DependentCovariateEstimates>& estimates) {
  vector<VectorXd> spans;
  for (size_t k = 0; k < layouts.data.size() && k < estimates.size(); ++k) {
    spans.push_back(engine_helpers::TermLogHazardSpans(CompactCovariateSpreads(*layouts.data[k]),
                                                       estimates[k].beta_));
  }
  return spans;
}

// Gives *loop its run_off step on the Newton road: the fit's own rule at its iterate
// (SharedEffectFit::RunOff); and its early_run_off step, the rule's separations alone, asked as
// soon as the coefficients move far (SeparationAsking). When something ran off, found->run_off
// says what and found->spans the terms' spans there, *estimates and *sigma_squared get that
// iterate and found->iterations its iteration.
void SetNewtonRunOff(const int max_itr, const double stop_rise, const CompactEmRun* run,
                     const SharedEffectFit* fit, const bool* stopped, MaximumFit* found,
                     double* sigma_squared, vector<DependentCovariateEstimates>* estimates,
                     NewtonLoopSteps* loop) {
  const size_t num_event_types = run->layouts.data.size();
  auto spreads = std::make_shared<vector<VectorXd>>(num_event_types);
  for (size_t k = 0; k < num_event_types; ++k) {
    (*spreads)[k] = CompactCovariateSpreads(*run->layouts.data[k]);
  }
  // Takes the answer where something ran off.
  auto found_at = [=](const int iteration, RunOffAnswer answer) {
    if (!answer.Any()) return false;
    found->run_off = std::move(answer);
    estimates->resize(num_event_types);
    found->spans.clear();
    for (size_t k = 0; k < num_event_types; ++k) {
      (*estimates)[k].beta_ = fit->Beta(k);
      fit->Jumps(k, &(*estimates)[k].lambda_);
      found->spans.push_back(engine_helpers::TermLogHazardSpans((*spreads)[k], fit->Beta(k)));
    }
    *sigma_squared = fit->SigmaSquared();
    found->iterations = iteration;
    return true;
  };
  loop->run_off = [=](const int iteration) {
    return found_at(iteration,
                    fit->RunOff(*spreads, mple_internal::RunOffRefitLimit(max_itr), *stopped,
                                mple_internal::ContinuationToDefaultLimit(max_itr, stop_rise)));
  };
  auto asking = std::make_shared<SeparationAsking>();
  loop->early_run_off = [=](const int iteration) {
    vector<VectorXd> beta;
    for (size_t k = 0; k < num_event_types; ++k) beta.push_back(fit->Beta(k));
    return asking->Due(*spreads, beta) && found_at(iteration, SeparationRunOff(*fit, *spreads));
  };
}

// Tells the time-dependent layout of each event type, with logging.
void DescribeLayouts(const engine_helpers::EngineOptions& options,
                     const vector<const CompactEventData*>& data) {
  if (!options.logging_on_) return;
  for (size_t k = 0; k < data.size(); ++k) {
    const std::string layout = DescribeTimeDependentLayout(*data[k]);
    if (!layout.empty()) std::cout << "Event type " << k + 1 << ": " << layout << std::flush;
  }
}

// The loop's settings for a fit of several event types, stopping on `threshold`.
EmLoopSettings MultivariateLoopSettings(const engine_helpers::EngineOptions& options,
                                        const double threshold, const int max_itr,
                                        const int64_t problem_size) {
  EmLoopSettings settings;
  settings.convergence_threshold_ = threshold;
  settings.max_itr_ = max_itr;
  settings.problem_size_ = problem_size;
  settings.logging_on_ = options.logging_on_;
  settings.always_report_limit_ = true;
  return settings;
}

// The E-M of two or more event types on checked records with p covariates each: from *estimates
// (empty: beta 0, lambda 1/M, sigma 1) or from the given estimates and *sigma_squared. Writes what
// the driver MultivariateMpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation
// writes (variance null: no covariance) and returns its status.
int RunCompactFit(const engine_helpers::EngineOptions& options, const vector<int>& p,
                  const double& convergence_threshold, const int spacing, const int max_itr,
                  const vector<DependentCovariateInfo>& input, int* iterations,
                  double* log_likelihood, double* sigma_squared,
                  vector<DependentCovariateEstimates>* estimates, MatrixXd* variance) {
  CompactEmRun run;
  int64_t problem_size = 0;
  const int status = SetUpCompactEm(input, *estimates, *sigma_squared, false, &run, &problem_size);
  if (status != 0) return status;
  vector<const CompactEventData*> laid_out;
  for (const CompactMultivariateEventType& event_type : run.event_types) {
    laid_out.push_back(&event_type.data_);
  }
  DescribeLayouts(options, laid_out);
  EmLoopSteps loop;
  if (variance != nullptr) {
    loop.variance = [&]() {
      SetFinalNodes(*sigma_squared, &run);
      const int n = static_cast<int>(NumSubjectsOf(input[0]));
      return multivariate_internal::CovarianceFromProfiles(
          options,
          multivariate_internal::EmProfilePlan(run.event_types, options, convergence_threshold,
                                               max_itr, run.W, run.points),
          n, p, spacing, std::sqrt(*sigma_squared), run.points, run.b, input, *estimates, variance);
    };
  }
  SetIterationSteps(options.use_exp_lambda_convergence_, convergence_threshold, &run, sigma_squared,
                    estimates, &loop);
  SetRunOff(options, &run, iterations, sigma_squared, estimates, &loop);
  if (log_likelihood != nullptr) {
    loop.log_likelihood = [&]() {
      return FinalLogLikelihood(options, convergence_threshold, max_itr, *sigma_squared, *estimates,
                                &run, log_likelihood);
    };
  }
  return RunEmLoop(loop,
                   MultivariateLoopSettings(options, convergence_threshold, max_itr, problem_size),
                   iterations);
}

// The program's fit of two or more event types on checked records (SharedEffectFit), from the
// start RunCompactFit takes, the estimates into *estimates and *sigma_squared; returns what it
// found.
MaximumFit RunSharedEffectFit(const engine_helpers::EngineOptions& options,
                              const double& convergence_threshold, const int max_itr,
                              const vector<DependentCovariateInfo>& input, double* sigma_squared,
                              vector<DependentCovariateEstimates>* estimates) {
  MaximumFit found;
  CompactEmRun run;
  int64_t problem_size = 0;
  found.status = SetUpCompactEm(input, *estimates, *sigma_squared, true, &run, &problem_size);
  if (found.status != 0) return found;
  DescribeLayouts(options, run.layouts.data);
  // The Newton road stops on the log-likelihood's rise, the E-M on the size of its step.
  EmLoopSettings settings = MultivariateLoopSettings(
      options, mple_internal::NewtonConvergenceRise(convergence_threshold), max_itr, problem_size);
  settings.line_seconds_ = kNewtonLineSeconds;
  SharedEffectFit fit;
  NewtonLoopSteps loop;
  // Whether the last iteration was formed and rose by less than the stop.
  bool stopped = false;
  if (!SetNewtonSteps(&run, &fit, settings.convergence_threshold_, &stopped, sigma_squared,
                      estimates, &loop)) {
    found.status = 2;
    return found;
  }
  SetNewtonRunOff(max_itr, settings.convergence_threshold_, &run, &fit, &stopped, &found,
                  sigma_squared, estimates, &loop);
  loop.log_likelihood = [&]() {
    found.log_likelihood = fit.LogLikelihood();
    return true;
  };
  found.status = RunNewtonLoop(loop, settings, &found.iterations);
  // At the limit the estimates are the fit's last iterate (its start, before any iteration).
  if (found.status == 5 && estimates->size() == input.size()) {
    found.log_likelihood = fit.LogLikelihood();
  }
  return found;
}

}  // namespace

MaximumFit MultivariateMpleForIntervalCensoredData::RunOffAtEstimates(
    const vector<DependentCovariateInfo>& input,
    const vector<DependentCovariateEstimates>& estimates, const double sigma_squared,
    const int max_itr) {
  MaximumFit found;
  found.status = 0;
  const size_t num_event_types = input.size();
  if (num_event_types == 0 || estimates.size() != num_event_types) return found;
  const generic_utils::ScopedOutputRedirect quiet(nullptr);
  NewtonLayouts layouts;
  if (!NewtonLayoutsOf(input, &layouts)) return found;
  vector<VectorXd> betas(num_event_types);
  vector<VectorXd> lambdas(num_event_types);
  vector<VectorXd> spreads(num_event_types);
  for (size_t k = 0; k < num_event_types; ++k) {
    betas[k] = estimates[k].beta_;
    lambdas[k] = estimates[k].lambda_;
    spreads[k] = CompactCovariateSpreads(*layouts.data[k]);
  }
  // One iteration from the estimates forms the step and information that the rule reads; one
  // that cannot be formed leaves what it got to.
  double rise = 0.0;
  RunOffAnswer answer;
  if (num_event_types == 1) {
    IcmFit fit;
    if (!fit.Start(*layouts.data[0], layouts.r[0], betas[0], lambdas[0])) return found;
    fit.Iterate(kIcmWholeIteration, &rise);
    answer = fit.RunOff(spreads[0], mple_internal::RunOffRefitLimit(max_itr), false);
  } else {
    double weight_sum = 0.0;
    QuadraturePoints points;
    if (!(sigma_squared >= 0.0) ||
        !ComputeGaussianHermitePointsAndSumWeights(multivariate_internal::kNumHermiteNodes,
                                                   &weight_sum, &points)) {
      return found;
    }
    SharedEffectFit fit;
    if (!StartSharedEffectFit(
            layouts, points, betas, lambdas,
            multivariate_internal::NodesForStandardDeviation(std::sqrt(sigma_squared), points),
            &fit)) {
      return found;
    }
    fit.Iterate(kIcmWholeIteration, &rise);
    answer = fit.RunOff(spreads, mple_internal::RunOffRefitLimit(max_itr), false);
  }
  if (!answer.Any()) return found;
  found.status = kEmCoefficientsRunOff;
  found.run_off = std::move(answer);
  found.spans = SpansAtEstimates(layouts, estimates);
  return found;
}

int MultivariateMpleForIntervalCensoredData::CheckFitInput(
    const vector<DependentCovariateInfo>& input, const double* sigma_squared,
    const vector<DependentCovariateEstimates>* estimates) {
  if (sigma_squared == nullptr || estimates == nullptr) {
    std::cout << "ERROR in Performing EM Algorithm: Null input." << std::endl;
    return 1;
  }
  const size_t num_event_types = input.size();
  if (num_event_types == 0 || NumSubjectsOf(input[0]) == 0 ||
      (!estimates->empty() && estimates->size() != num_event_types)) {
    std::cout << "ERROR in Performing EM Algorithm: Mismatching dimensions on "
                 "inputs: "
              << "input.size(): " << num_event_types << std::endl;
    return 1;
  }
  const int n = static_cast<int>(NumSubjectsOf(input[0]));
  if (n == 0 ||
      (input[0].layout_ == nullptr && input[0].x_.size() != input[0].is_time_indep_.size())) {
    std::cout << "ERROR in Performing EM Algorithm: No subjects (" << n
              << ") or mismatching number of subjects (" << input[0].is_time_indep_.size() << ")"
              << std::endl;
    return 1;
  }
  if (num_event_types == 1) return 0;
  // Every record is read by subject index, so all must describe the same subjects.
  for (size_t k = 0; k < num_event_types; ++k) {
    const DependentCovariateInfo& info = input[k];
    const bool lists_fit =
        info.layout_ != nullptr || (info.is_time_indep_.size() == info.x_.size() &&
                                    info.lower_time_bounds_.size() == info.x_.size() &&
                                    info.upper_time_bounds_.size() == info.x_.size());
    if (NumSubjectsOf(info) != NumSubjectsOf(input[0]) || !lists_fit) {
      std::cout << "ERROR: Missing input to Perform EM Algorithm." << std::endl;
      return 1;
    }
  }
  return 0;
}

namespace {

// One event type goes to the univariate engine with this engine's switches, its estimates started
// (sigma^2 0) where none are given.
void HandOverOneEventType(double* sigma_squared, vector<DependentCovariateEstimates>* estimates) {
  using Engine = MultivariateMpleForIntervalCensoredData;
  if (estimates->empty()) {
    *sigma_squared = 0.0;
    estimates->push_back(DependentCovariateEstimates());
  }
  MpleForIntervalCensoredData::logging_on_ = Engine::logging_on_;
  MpleForIntervalCensoredData::force_one_right_censored_ = Engine::force_one_right_censored_;
  MpleForIntervalCensoredData::no_use_pos_def_variance_ = Engine::no_use_pos_def_variance_;
}

}  // namespace

int MultivariateMpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
    const double& convergence_threshold, const int spacing, const int max_itr,
    const vector<DependentCovariateInfo>& input, int* iterations, double* log_likelihood,
    double* sigma_squared, vector<DependentCovariateEstimates>* estimates, MatrixXd* variance) {
  const int status = CheckFitInput(input, sigma_squared, estimates);
  if (status != 0) return status;
  // The E-M reads the records' lists, which the program's input leaves empty.
  for (const DependentCovariateInfo& info : input) {
    if (info.x_.empty()) {
      std::cout << "ERROR: Missing input to Perform EM Algorithm." << std::endl;
      return 1;
    }
  }
  if (input.size() == 1) {
    HandOverOneEventType(sigma_squared, estimates);
    const DependentCovariateInfo& info = input[0];
    vector<file_reader_utils::TimeDepValues> built;
    return MpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
        info.r_, convergence_threshold, spacing, max_itr, info.distinct_times_,
        info.lower_time_bounds_, info.upper_time_bounds_, info.is_time_indep_, info.x_,
        TimeDepValuesOf(info, &built), iterations, log_likelihood, &(*estimates)[0].beta_,
        &(*estimates)[0].lambda_, variance);
  }
  // The E-M's weights of r > 0 take the Gauss-Laguerre rule that the input preparation built.
  for (const DependentCovariateInfo& info : input) {
    if (info.r_ != 0.0 && info.gaussian_laguerre_points_.empty()) {
      std::cout << "ERROR: Missing input to Perform EM Algorithm." << std::endl;
      return 1;
    }
  }
  return RunCompactFit(CurrentOptions(), p_, convergence_threshold, spacing, max_itr, input,
                       iterations, log_likelihood, sigma_squared, estimates,
                       KZW_no_variance_ ? nullptr : variance);
}

MaximumFit MultivariateMpleForIntervalCensoredData::FitToMaximum(
    const double& convergence_threshold, const int max_itr,
    const vector<DependentCovariateInfo>& input, double* sigma_squared,
    vector<DependentCovariateEstimates>* estimates) {
  MaximumFit found;
  found.status = CheckFitInput(input, sigma_squared, estimates);
  if (found.status != 0) return found;
  if (input.size() > 1) {
    return RunSharedEffectFit(CurrentOptions(), convergence_threshold, max_itr, input,
                              sigma_squared, estimates);
  }
  HandOverOneEventType(sigma_squared, estimates);
  const DependentCovariateInfo& info = input[0];
  if (info.layout_ != nullptr) {
    return MpleForIntervalCensoredData::FitToMaximum(info.r_, convergence_threshold, max_itr,
                                                     *info.layout_, &(*estimates)[0].beta_,
                                                     &(*estimates)[0].lambda_);
  }
  vector<file_reader_utils::TimeDepValues> built;
  return MpleForIntervalCensoredData::FitToMaximum(
      info.r_, convergence_threshold, max_itr, info.distinct_times_, info.lower_time_bounds_,
      info.upper_time_bounds_, info.is_time_indep_, info.x_, TimeDepValuesOf(info, &built),
      &(*estimates)[0].beta_, &(*estimates)[0].lambda_);
}

bool MultivariateMpleForIntervalCensoredData::EmAlgorithmHasConverged(
    const double& convergence_threshold, const double& old_sigma_squared,
    const double& new_sigma_squared,
    const vector<DependentCovariateIntermediateValues>& intermediate_values,
    const vector<DependentCovariateEstimates>& estimates, double* difference) {
  return multivariate_internal::EmHasConverged(
      KZW_use_exp_lambda_convergence_, convergence_threshold, old_sigma_squared, new_sigma_squared,
      intermediate_values, estimates, difference);
}

namespace multivariate_internal {

bool EmHasConverged(const bool use_exp_lambda, const double& convergence_threshold,
                    const double& old_sigma_squared, const double& new_sigma_squared,
                    const vector<DependentCovariateIntermediateValues>& intermediate_values,
                    const vector<DependentCovariateEstimates>& estimates, double* difference) {
  if (intermediate_values.empty() || intermediate_values.size() != estimates.size()) {
    std::cout << "ERROR in EmAlgorithmHasConverged: Mismatching dimensions.\n" << std::flush;
    return false;
  }
  const size_t num_event_types = intermediate_values.size();
  for (size_t k = 0; k < num_event_types; ++k) {
    if (intermediate_values[k].lambda_.size() != estimates[k].lambda_.size()) {
      std::cout << "ERROR: Mismatching sizes for lambda "
                << "for k = " << k + 1 << std::endl;
      return false;
    }
  }
  double max_beta_difference = 0.0;
  double max_lambda_difference = 0.0;
  for (size_t k = 0; k < num_event_types; ++k) {
    if (intermediate_values[k].beta_.size() != estimates[k].beta_.size()) {
      std::cout << "ERROR: Mismatching sizes for beta "
                << "for k = " << k + 1 << std::endl;
      return false;
    }
    const double beta_difference = math_utils::VectorAbsoluteDifferenceSafe(
        intermediate_values[k].beta_, estimates[k].beta_, 0.01);
    const double lambda_difference = engine_helpers::CumulativeHazardDistance(
        intermediate_values[k].lambda_, estimates[k].lambda_, use_exp_lambda);
    if (beta_difference > max_beta_difference) max_beta_difference = beta_difference;
    if (lambda_difference > max_lambda_difference) max_lambda_difference = lambda_difference;
  }
  const double total =
      max_lambda_difference + max_beta_difference +
      math_utils::AbsoluteDifferenceSafe(old_sigma_squared, new_sigma_squared, 0.01);
  if (difference != nullptr) *difference = total;
  return total < convergence_threshold;
}

}  // namespace multivariate_internal

}  // namespace regression
