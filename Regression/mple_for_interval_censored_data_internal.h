#pragma once

// Helpers shared by the sources of the one-event-type engine; not part of its interface.

#include <Eigen/Dense>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MathUtils/data_structures.h"
#include "MathUtils/gaussian_quadrature.h"
#include "MathUtils/number_comparison.h"
#include "MathUtils/number_comparison_eigen.h"
#include "Regression/em_loop.h"
#include "Regression/engine_helpers.h"
#include "Regression/icm_fit_options.h"
#include "Regression/laguerre_sum.h"
#include "Regression/run_off_rule.h"

namespace regression {
namespace mple_internal {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::endl;
using std::pair;
using std::set;
using std::string;
using std::vector;

typedef vector<pair<VectorXd, MatrixXd>> CovariateList;

constexpr int kNumGaussLaguerrePoints = 40;

using engine_helpers::EngineOptions;
using engine_helpers::IsInfiniteBound;
using engine_helpers::TimeLine;

inline vector<double> SortedTimes(const set<double>& distinct_times) {
  return vector<double>(distinct_times.begin(), distinct_times.end());
}

// Number of distinct times t_m <= bound (the times are ascending).
inline int NumTimesAtOrBelow(const vector<double>& times, const double& bound) {
  return static_cast<int>(std::upper_bound(times.begin(), times.end(), bound) - times.begin());
}

inline int NumCovariates(const pair<VectorXd, MatrixXd>& x_i) {
  return static_cast<int>(x_i.first.size() + x_i.second.rows());
}

inline bool HasTimeDependentRows(const pair<VectorXd, MatrixXd>& x_i) {
  return x_i.second.rows() > 0;
}

// Every per-time entry must hold one value or one per distinct time.
inline bool EntriesHaveOneOrM(const vector<VectorXd>& entries, const int64_t M) {
  for (const VectorXd& entry : entries) {
    if (entry.size() != 1 && entry.size() != M) return false;
  }
  return true;
}

// Every subject with time-dependent covariates must have one column per distinct time.
inline bool TimeDependentColumnsMatch(const CovariateList& x, const int64_t M) {
  for (const pair<VectorXd, MatrixXd>& x_i : x) {
    if (HasTimeDependentRows(x_i) && x_i.second.cols() != M) return false;
  }
  return true;
}

// Every subject must have p covariates and p flags.
inline bool CovariateCountsMatch(const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                                 const int64_t p) {
  if (is_time_indep.size() != x.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (NumCovariates(x[i]) != p || static_cast<int64_t>(is_time_indep[i].size()) != p) {
      return false;
    }
  }
  return true;
}

// Distance between the cumulative sums of two lambda vectors; false (with a message naming the
// caller) when their lengths differ.
inline bool CumulativeLambdaDistance(const char* caller, const VectorXd& old_lambda,
                                     const VectorXd& new_lambda, double* distance) {
  if (old_lambda.size() != new_lambda.size()) {
    std::cout << "ERROR in " << caller << ": Mismatching dimensions: "
              << "old_lambda (" << old_lambda.size() << ") vs. new_lambda (" << new_lambda.size()
              << ")." << endl;
    return false;
  }
  *distance = engine_helpers::CumulativeHazardDistance(old_lambda, new_lambda, false);
  return true;
}

// The univariate engine's switches, read by its entry points (mple_profile_covariance.cc), on the
// E-M road.
EngineOptions UnivariateOptions();

// The rise of the log-likelihood in one Newton iteration below which the Newton road stops, from
// the --accuracy threshold.
inline double NewtonConvergenceRise(const double& convergence_threshold) {
  return convergence_threshold * 1e-4;
}

// -------------------------------------------------------------------------------------------------
// Set-up (mple_for_interval_censored_data.cc).

// The checks that ComputeXTimesXTranspose makes before and while it forms the products, with its
// messages, without forming them.
bool CheckOuterProductInput(const vector<vector<bool>>& is_time_indep, const CovariateList& x);
// The size checks of ComputeRiStarIndicator, with its message.
bool CheckRiskSetInput(const set<double>& distinct_times, const vector<double>& lower_time_bounds,
                       const vector<double>& upper_time_bounds);
// The messages of ComputeExpTransformation and ComputeTransformationDerivative when G or G' cannot
// be evaluated at s.
void PrintExpTransformationFailure(const math_utils::Expression& transformation, const double s,
                                   const string& error_msg);
void PrintTransformationDerivativeFailure(const string& error_msg);

// -------------------------------------------------------------------------------------------------
// E-step terms per subject i, for both roads (mple_subject_terms.cc; messages count from 1).

// The terms alone, for a pass that must not print: false where the functions below fail (the
// integral is written all the same).
inline bool PosteriorMeanValue(const double e_l, const double e_u, const double g_prime_l,
                               const double g_prime_u, double* v) {
  const double difference = e_l - e_u;
  if (!(difference > 0.0) || !std::isfinite(difference)) return false;
  *v = (e_l * g_prime_l - e_u * g_prime_u) / difference;
  return std::isfinite(*v);
}
// For G(s) = s and G' = 1: whether the posterior mean (e_L - e_U) / (e_L - e_U), e = exp(-S) (e_U
// = 0 at S_U = +infinity), is a finite positive number over itself, and so exactly 1, without
// forming the exps. It is when 0 <= S_L <= 700 and S_U - S_L >= 1e-6 (or S_U = +infinity):
//   - exp(-S_L) lies in [e^-700, 1] (1 exactly at 0), normal doubles, so the computed e_L is
//     within a few units in the last place of the true one, i.e. e_L >= e^-S_L (1 - 2^-50);
//   - the rounded difference is at least 1e-6 (1 - 2^-52), and e^-1e-6 < 1 - 9.99e-7, so
//     e^-S_U < e^-S_L (1 - 9.99e-7); the computed e_U is at most e^-S_U (1 + 2^-50), or below
//     e^-708 plus a subnormal step when it is no longer normal. Either way e_U < e_L;
//   - then 0 < e_L - e_U <= 1, and (e_L 1 - e_U 1) is the same subtraction as the denominator.
// False says only that the exps must be formed; NaN and negative S fall there.
inline bool IdentityPosteriorMeanIsOne(const double S_L, const double S_U) {
  return S_L >= 0.0 && S_L <= 700.0 && S_U - S_L >= 1e-6;
}
// 1 / (1 - e^-D) = -1 / expm1(-D) for D > 0 (+infinity at a D so small that 1 / D overflows), to
// within about two units in the last place, without expm1's cost. Below 2 it is
// 1/2 + (y coth y) / D with y = D / 2, and y coth y = sum over k of 4^k B_2k y^2k / (2k)! (B the
// Bernoulli numbers), a series in z = y^2 <= 1 whose terms fall by about 1 / pi^2 each: the
// eighteen below leave less than 3e-18. From 2 on, 1 - e^-D loses nothing.
inline double IdentityWeightFactor(const double D) {
  if (D < 2.0) {
    static constexpr double c[] = {
        0x1.0000000000000p+0,   0x1.5555555555555p-2,   -0x1.6c16c16c16c17p-6,
        0x1.1566abc011567p-9,   -0x1.bbd779334ef0bp-13, 0x1.66a8f2bf70ebep-16,
        -0x1.22805d644267fp-19, 0x1.d6db2c4e09162p-23,  -0x1.7da4e1f79955cp-26,
        0x1.355871d652e9ep-29,  -0x1.f57d968caacf1p-33, 0x1.967e1f09c376fp-36,
        -0x1.497d9033a2b5cp-39, 0x1.0b132d7c6ad06p-42,  -0x1.b0f72d59f1c16p-46,
        0x1.5ef2da4cca26dp-49,  -0x1.1c77df96de38bp-52, 0x1.cd299de521b62p-56};
    // Pairs, then pairs of pairs (Estrin's scheme): a short chain of dependent operations.
    const double z = 0.25 * D * D;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double z8 = z4 * z4;
    const double low = ((c[0] + c[1] * z) + (c[2] + c[3] * z) * z2) +
                       ((c[4] + c[5] * z) + (c[6] + c[7] * z) * z2) * z4;
    const double high = ((c[8] + c[9] * z) + (c[10] + c[11] * z) * z2) +
                        ((c[12] + c[13] * z) + (c[14] + c[15] * z) * z2) * z4;
    const double y_coth_y = (low + high * z8) + (c[16] + c[17] * z) * (z8 * z8);
    return 0.5 + y_coth_y / D;
  }
  return 1.0 / (1.0 - std::exp(-D));
}
inline bool LaguerreIntegralValue(const double S_L, const double S_U, const double r,
                                  const LaguerreSumTable& laguerre, double* integral) {
  if (!(S_L < S_U) || laguerre.has_zero_abscissa_) return false;
  const double h = 1.0 / r;
  const double a_plus_h = S_L + h;
  const double b_plus_h = S_U + h;
  const double difference = S_L - S_U;
  // x^-(h + 1) as exp(-(h + 1) log x), cheaper than pow: its relative error, about
  // |(h + 1) log x| 2^-53, stays far below what the estimates need. For r = 1 (proportional odds)
  // simply 1 / x^2.
  const auto power = [h](const double x) {
    return h == 1.0 ? 1.0 / (x * x) : std::exp(-(h + 1.0) * std::log(x));
  };
  const double value = LaguerreSum(laguerre, difference / a_plus_h) * power(a_plus_h) -
                       LaguerreSum(laguerre, difference / b_plus_h) * power(b_plus_h);
  *integral = value;
  // A NaN (inf - inf when the sums overflow) is a failure too, not a weight.
  return std::isfinite(value) && !(value < 0.0);
}
inline bool SubjectWeightFactorValue(const double S_L, const double S_U, const double e_l,
                                     const double e_u, const double r,
                                     const double integral_constant_factor,
                                     const LaguerreSumTable& laguerre, double* factor) {
  if (r != 0.0) {
    double integral = 0.0;
    if (!LaguerreIntegralValue(S_L, S_U, r, laguerre, &integral)) return false;
    *factor = integral / ((e_l - e_u) * integral_constant_factor);
    return true;
  }
  if (!(S_L < S_U)) return false;
  *factor = IdentityWeightFactor(S_U - S_L);
  return true;
}

// v_i from the survival values and G' at both interval ends; fails with ComputePosteriorMeans's
// messages when e_L - e_U is not a finite positive number or v_i is not finite.
bool PosteriorMean(const int64_t i, const double e_l, const double e_u, const double g_prime_l,
                   const double g_prime_u, double* v);
// The factor f_i of the weights w_im = lambda_m exp(beta . X_im) f_i of a subject with distinct
// times in its finite interval, `first` the first of them: the Gauss-Laguerre integral over
// ((e_L - e_U) c) for r > 0, -1 / expm1(S_L - S_U) for r = 0. Fails with ComputeWeights's messages.
bool SubjectWeightFactor(const int64_t i, const int64_t first, const double S_L, const double S_U,
                         const double e_l, const double e_u, const double r,
                         const double integral_constant_factor, const LaguerreSumTable& laguerre,
                         double* factor);
// The frailty integral of GetIntegralForWeightForTimeWithinLU from a laid-out rule: false (after
// its messages) for S_L >= S_U or a point at 0, and false without a message when the integral is
// negative or not finite (written all the same).
bool LaguerreIntegral(const double S_L, const double S_U, const double r,
                      const LaguerreSumTable& laguerre, double* integral);
// The two lines of a failed weight of subject i at distinct time m.
void PrintWeightFailure(const int64_t i, const int64_t m, const char* reason);

// -------------------------------------------------------------------------------------------------
// The EM run of both roads around the shared loop of em_loop.h (mple_em_run.cc).

// The size checks of the EM proper, with its message; `set_up_matches` adds the caller's own
// conditions on its set-up.
bool CheckEmInput(const set<double>& distinct_times, const vector<double>& lower_time_bounds,
                  const vector<double>& upper_time_bounds,
                  const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                  const bool set_up_matches);

// The current iterate of a one-event-type EM run, which the steps read. The M-step writes the
// next one into the run's outputs, which hold the estimates at the end.
struct UnivariateIterate {
  VectorXd beta_;
  VectorXd lambda_;
};

// Starts *current at (beta, lambda) where both are given, else at beta = 0 and lambda = 1/M
// (p covariates, M distinct times).
void StartUnivariateIterate(const int64_t M, const int64_t p, const VectorXd& beta,
                            const VectorXd& lambda, UnivariateIterate* current);
// The same from (*beta, *lambda), giving *loop the E-M's convergence test of *current against
// (*beta, *lambda) and the move from one to the other. The caller fills the other steps.
void StartUnivariateIterate(const double& convergence_threshold, const int64_t M, const int64_t p,
                            VectorXd* beta, VectorXd* lambda, UnivariateIterate* current,
                            EmLoopSteps* loop);

// Which terms ran off at coefficients beta, given the covariates' spreads (run_off_rule.h): none
// when none did.
using RunOffRule = std::function<RunOffAnswer(const VectorXd& spreads, const VectorXd& beta)>;

// The E-M's rule: the terms whose coefficients move the log hazard by kRunOffLogHazard or more
// across their values (engine_helpers::TermLogHazardSpans), together when more than one does.
RunOffAnswer TermsBeyondRunOffSpan(const VectorXd& spreads, const VectorXd& beta);

// Sets *run_off, a loop's run-off test: the iterate that the failed or last iteration started from
// (*current) against the covariates' spreads (formed by `spreads` when first asked; an empty
// vector says nothing ran off), judged by `rule` (TermsBeyondRunOffSpan when empty). When some
// term's coefficient ran off, *found (when not null; emptied here) gets the rule's answer, *beta
// and *lambda that iterate and *itr (when not null) its iteration.
void SetUnivariateRunOff(const std::function<VectorXd()>& spreads, int* itr, VectorXd* beta,
                         VectorXd* lambda, const UnivariateIterate* current,
                         std::function<bool(const int itr)>* run_off,
                         const RunOffRule& rule = RunOffRule(), RunOffAnswer* found = nullptr);

// How a Newton fit limited to max_itr iterations, which stops on a rise below stop_rise, is
// continued for the run-off question where it ended short of its stop: to the default limit.
RunOffContinuation ContinuationToDefaultLimit(int max_itr, double stop_rise);
// The iterations a run-off probe's refit may take where the fit's limit is max_itr: the default
// limit at least, since a low --max_itr bounds the fit, not the question its end is put.
int RunOffRefitLimit(int max_itr);

// The exp(beta . X) step's outcome: prints the failure of iteration itr when `computed` is false.
bool ReportExpBetaX(const bool computed, const int itr);

// The loop's settings for n subjects, M distinct times and p covariates.
EmLoopSettings UnivariateLoopSettings(const EngineOptions& options,
                                      const double& convergence_threshold, const int max_itr,
                                      const int64_t n, const int64_t M, const int64_t p);

// -------------------------------------------------------------------------------------------------
// Profile likelihoods and covariance. The step functions' log-likelihood and profile likelihood
// in a given form are the reference's (mple_for_interval_censored_data_likelihood.cc); the rest
// serves both roads (mple_profile_covariance.cc).

// The step functions' log-likelihood at (beta, lambda) (beta through exp_beta_x) and profile
// log-likelihood at fixed beta, in the form `options` names; the public operations of the same
// names read that form from the switch.
bool LogLikelihoodAtBetaLambda(const EngineOptions& options, const math_utils::Expression& g,
                               const set<double>& distinct_times,
                               const vector<double>& lower_time_bounds,
                               const vector<double>& upper_time_bounds, const VectorXd& lambda,
                               const vector<VectorXd>& exp_beta_x, double* log_likelihood,
                               VectorXd* per_subject);
bool ProfileLikelihood(const EngineOptions& options, const math_utils::Expression& transformation,
                       const math_utils::Expression& transformation_derivative, const double& r,
                       const double& integral_constant_factor, const double& convergence_threshold,
                       const int max_itr,
                       const vector<math_utils::GaussianQuadratureTuple>& gaussian_laguerre_points,
                       const set<double>& distinct_times, const vector<double>& lower_time_bounds,
                       const vector<double>& upper_time_bounds,
                       const vector<vector<bool>>& is_time_indep, const CovariateList& x,
                       const vector<vector<bool>>& r_i_star_indicator, const VectorXd& beta,
                       const VectorXd& final_lambda, double* log_likelihood, VectorXd* per_subject,
                       engine_helpers::ProfileDepth* depth = nullptr);

// A profile log-likelihood at the given coefficients, run as deep as `depth` asks: the sum form
// into *total or the per-subject form into *per_subject, as the options it was made with say.
typedef std::function<bool(const VectorXd& beta, engine_helpers::ProfileDepth* depth, double* total,
                           VectorXd* per_subject)>
    ProfileFunction;

// The message of a profile likelihood that reached the iteration limit max_itr.
void PrintProfileIterationLimit(int max_itr);
// The same on the Newton road, the program's: what reached the limit (a profile likelihood of the
// standard errors, after the fit converged) and the option that raises it, --max_itr.
void PrintNewtonProfileIterationLimit(int max_itr);

// A profile likelihood's jumps at fixed coefficients are at their maximum on the Newton road when
// what is left of its rise is less than this, or than the fit's own stop where that is less (a
// tight fit holds its covariance as tight): far below what its differences over the profile step
// h resolve. Those differences come to units (h^2 times the information), and the standard errors
// move by a few millionths between this and 1e-9.
constexpr double kNewtonProfileRise = 1e-7;

// The stop of the Newton road's profile likelihoods at the fit's convergence threshold.
inline double NewtonProfileStop(const double& convergence_threshold) {
  return std::min(kNewtonProfileRise, NewtonConvergenceRise(convergence_threshold));
}

// What is left of a climb whose iterations rose the log-likelihood by `previous`, then `rise`:
// converging linearly, by rise c / (1 - c), c = rise / previous; +infinity where the rises do not
// shrink or there is no previous rise (+infinity) to read the rate from.
inline double NewtonRiseLeft(const double previous, const double rise) {
  if (!std::isfinite(previous) || !(rise < previous)) {
    return std::numeric_limits<double>::infinity();
  }
  const double c = rise / previous;
  return rise * c / (1.0 - c);
}

// The baseline steps of a profile likelihood on the Newton road (fit: IcmFit or SharedEffectFit,
// started at the fixed coefficients), until one raises the log-likelihood by less than
// NewtonProfileStop(convergence_threshold), or what is left after it (NewtonRiseLeft) is less, or
// as many as depth asks for; then the log-likelihood in the form `total` names into the matching
// output. False, printing why, at max_itr or where a step fails. With logging_on, a progress line
// comes before any iteration that starts kNewtonLineSeconds or more after the line before (or
// after the profile began): on a large data set one profile likelihood can take a minute.
// `clock` (seconds on a steady clock) is read before every iteration only with logging_on. The
// first iteration takes first_iteration's wishes (with the coefficients held), the rest hold the
// coefficients alone.
template <typename Fit>
bool NewtonProfileLikelihood(const IcmIterationOptions& first_iteration, const bool logging_on,
                             const bool total, const double& convergence_threshold,
                             const int max_itr, Fit* fit, double* log_likelihood,
                             VectorXd* per_subject, engine_helpers::ProfileDepth* depth,
                             const std::function<double()>& clock = engine_helpers::SteadySeconds) {
  IcmIterationOptions first = first_iteration;
  first.baseline_only = true;
  const double stop = NewtonProfileStop(convergence_threshold);
  // A step that could not rise the profile by what its stop looks at is not worth a pass.
  fit->SetLeastTriedRise(stop);
  double previous_rise = std::numeric_limits<double>::infinity();
  const double start = logging_on ? clock() : 0.0;
  double last_line_time = start;
  for (int i = 1;; ++i) {
    if (i >= max_itr) {
      PrintNewtonProfileIterationLimit(max_itr);
      return false;
    }
    if (logging_on && i > 1) {
      const double now = clock();
      if (now - last_line_time >= kNewtonLineSeconds) {
        std::cout << engine_helpers::TimeLine() << "On profile likelihood iteration: " << i
                  << ". Last rise: " << previous_rise << " (will terminate when < " << stop
                  << "). Elapsed: " << engine_helpers::DurationText(now - start) << "." << endl;
        last_line_time = now;
      }
    }
    double rise = 0.0;
    if (!fit->Iterate(i == 1 ? first : kIcmBaselineOnly, &rise)) {
      std::cout << "ERROR in ComputeProfileLikelihood: the log-likelihood is not finite at "
                << "step " << i << "." << endl;
      return false;
    }
    bool converged = false;
    if (engine_helpers::ProfileRunEnds(i, depth, [&]() {
          // Where the rises shrink fast, the iteration that would only show the stop is spared.
          converged = rise < stop || NewtonRiseLeft(previous_rise, rise) < stop;
          return converged;
        })) {
      if (logging_on && converged) std::cout << "PL converged in: " << i << endl;
      break;
    }
    previous_rise = rise;
  }
  if (total) {
    if (log_likelihood == nullptr) return false;
    *log_likelihood = fit->LogLikelihood();
    return true;
  }
  return per_subject != nullptr && fit->PerSubjectLogLikelihood(per_subject);
}
// The same with every iteration alike.
template <typename Fit>
bool NewtonProfileLikelihood(const bool logging_on, const bool total,
                             const double& convergence_threshold, const int max_itr, Fit* fit,
                             double* log_likelihood, VectorXd* per_subject,
                             engine_helpers::ProfileDepth* depth,
                             const std::function<double()>& clock = engine_helpers::SteadySeconds) {
  return NewtonProfileLikelihood(kIcmBaselineOnly, logging_on, total, convergence_threshold,
                                 max_itr, fit, log_likelihood, per_subject, depth, clock);
}

// The lambda-only EM of a profile likelihood, from final_lambda: update(i, lambda, new_lambda)
// computes the next jumps of iteration i, until the profile convergence test holds (or, when
// depth asks for a number of updates, until that many are made) or the limit is reached; then
// finish(new_lambda) evaluates the log-likelihood.
bool IterateProfileJumps(
    const bool logging_on, const double& convergence_threshold, const int max_itr,
    const VectorXd& final_lambda,
    const std::function<bool(const int i, const VectorXd& lambda, VectorXd* new_lambda)>& update,
    const std::function<bool(const VectorXd& lambda)>& finish,
    engine_helpers::ProfileDepth* depth = nullptr);
// The size checks of ComputeProfileLikelihoods, with its message.
bool CheckProfileLikelihoodsInput(const int64_t p, const int64_t M,
                                  const set<double>& distinct_times,
                                  const vector<double>& lower_time_bounds,
                                  const vector<double>& upper_time_bounds, const CovariateList& x);
// The profile log-likelihoods of ComputeProfileLikelihoods at the final and the perturbed
// coefficients (n subjects), in the form the switch names, run as `schedule` runs them (the E-M's
// all after the same number of lambda updates, the Newton road's each at its own maximum). The
// coefficients move by h times column k of *step_directions (engine_helpers::ProfileStepDirections)
// where it is given, coefficient k alone by h otherwise.
bool ProfileLikelihoodsAroundBeta(const EngineOptions& options,
                                  const engine_helpers::ProfileSchedule& schedule,
                                  const ProfileFunction& profile, const int64_t n,
                                  const int spacing, const VectorXd& final_beta, double* pl,
                                  VectorXd* pl_toggle_one_dim, MatrixXd* pl_toggle_two_dim,
                                  const MatrixXd* step_directions = nullptr);

// What a covariance's profile likelihoods are, handed over by the entry that computes it: the
// profile likelihood, how the profiles are run, and the directions of the coefficients' steps
// (engine_helpers::ProfileStepDirections; empty: each coefficient alone).
struct ProfilePlan {
  ProfileFunction profile;
  engine_helpers::ProfileSchedule schedule;
  MatrixXd directions;
};

// The covariance at the final coefficients beta (n subjects) from the profile likelihoods of
// `plan`, in the form options.no_use_pos_def_variance_ names, brought back from the steps'
// coordinates: the status of CheckVarianceArguments, 6 where a profile likelihood fails, else that
// of VarianceFromProfileLikelihoods.
int CovarianceFromProfiles(const EngineOptions& options, const ProfilePlan& plan, int64_t n,
                           int spacing, const VectorXd& beta, MatrixXd* variance);

// Status of a covariance computation before its profile likelihoods: 1 (with a message) for a
// null output, 6 (with a message) for a spacing that is not positive, else 0.
int CheckVarianceArguments(const int spacing, const MatrixXd* variance);
// The covariance from those profile log-likelihoods in the form the switch names: status 0, 6 (a
// failed formula or a non-finite entry) or 7 (a negative variance).
int VarianceFromProfileLikelihoods(const bool second_differences, const int64_t n,
                                   const int spacing, const double pl,
                                   const VectorXd& pl_toggle_one_dim,
                                   const MatrixXd& pl_toggle_two_dim, MatrixXd* variance);

}  // namespace mple_internal
}  // namespace regression
