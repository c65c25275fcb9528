#pragma once

// Helpers shared by the sources of the multivariate engine, for both roads; not part of its
// interface.

#include <Eigen/Dense>
#include <cstddef>
#include <functional>
#include <vector>

#include "MathUtils/gaussian_quadrature.h"
#include "Regression/engine_helpers.h"
#include "Regression/interval_censored_data_structures.h"
#include "Regression/multivariate_mple_for_interval_censored_data_compact.h"

namespace regression {
namespace multivariate_internal {

typedef std::vector<math_utils::GaussianQuadratureTuple> QuadraturePoints;

// The Gauss-Hermite rule of the random effect.
constexpr int kNumHermiteNodes = 40;

// Nodes b_j = s sqrt(2) x_j of the random effect for standard deviation s (_likelihood.cc).
Eigen::VectorXd NodesForStandardDeviation(const double& s, const QuadraturePoints& points);

// -------------------------------------------------------------------------------------------------
// The compact E-step (multivariate_mple_for_interval_censored_data_compact.cc).

// The weight factor's sum over the nodes j for event type k with r > 0 (h = 1/r), of the subject
// whose node values the workspace holds (s_lower_ < s_upper_, a_, c_, a_power_, c_power_,
// weight_times_exp_b_, others_):
//   sum_j w_j exp(b_j) d(i, j) (L(z_a) a^-h / a - L(z_c) c^-h / c),  z_a = (S_L - S_U) / a,
// z_c = (S_L - S_U) / c, L the Gauss-Laguerre sum. Nodes whose terms together stay below 2^-56 of
// the sum, by a bound that needs no Gauss-Laguerre sum, are left out.
double PositiveRWeightSum(const CompactMultivariateEventType& event_type, const size_t k,
                          CompactMultivariateWorkspace* workspace);

// -------------------------------------------------------------------------------------------------
// The EM's convergence test (multivariate_mple_for_interval_censored_data_driver.cc).

// EmAlgorithmHasConverged with the exp(-cumulative lambda) switch given.
bool EmHasConverged(const bool use_exp_lambda, const double& convergence_threshold,
                    const double& old_sigma_squared, const double& new_sigma_squared,
                    const std::vector<DependentCovariateIntermediateValues>& intermediate_values,
                    const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
                    double* difference);

// -------------------------------------------------------------------------------------------------
// Profile likelihoods and covariance (multivariate_mple_for_interval_censored_data_likelihood.cc).

// A profile log-likelihood at coefficients beta (one vector per event type), started from the
// jumps lambda, with nodes b, run as deep as `depth` asks; total into the double or per subject
// into the vector.
typedef std::function<bool(const std::vector<Eigen::VectorXd>& beta,
                           const std::vector<Eigen::VectorXd>& lambda, const Eigen::VectorXd& b,
                           engine_helpers::ProfileDepth* depth, double* log_likelihood,
                           Eigen::VectorXd* per_subject)>
    ProfileLikelihoodFunction;

// ProfileEmAlgorithmHasConverged with the exp(-cumulative lambda) switch given.
bool ProfileJumpsHaveConverged(
    const bool use_exp_lambda, const double& convergence_threshold,
    const std::vector<Eigen::VectorXd>& old_lambda,
    const std::vector<DependentCovariateIntermediateValues>& intermediate_values);
// The null-output and size checks of a profile likelihood, with their messages.
bool CheckProfileLikelihoodInput(const size_t num_event_types, const QuadraturePoints& points,
                                 const Eigen::VectorXd& b, const std::vector<Eigen::VectorXd>& beta,
                                 const std::vector<Eigen::VectorXd>& lambda,
                                 const double* log_likelihood, const Eigen::VectorXd* per_subject);
// The lambda-only EM of a profile likelihood, from lambda: update(i) writes iteration i's new
// jumps into (*jumps)[k].lambda_ for every event type, until the profile convergence test holds
// or depth's number of updates is made (then finish() evaluates the log-likelihood) or the
// iteration limit is reached (a message, false).
bool IterateProfileJumps(const engine_helpers::EngineOptions& options, const int max_itr,
                         const double& convergence_threshold,
                         const std::vector<Eigen::VectorXd>& lambda,
                         const std::vector<DependentCovariateIntermediateValues>& jumps,
                         const std::function<bool(const int i)>& update,
                         const std::function<bool()>& finish,
                         engine_helpers::ProfileDepth* depth = nullptr);
// Prints why and returns false unless n is the records' subject count and p, the estimates and
// the records agree on the event types and their sizes.
bool CheckCovarianceInput(
    const int n, const std::vector<int>& p, const std::vector<DependentCovariateInfo>& input,
    const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates);
// ComputeProfileLikelihoods with the profile likelihood and the options given, run as `schedule`
// runs them (the E-M's all after the same number of lambda updates, the Newton road's each at its
// maximum). Coordinate c (in theta's order) moves the coefficients by h_n times column c of
// *step_directions (engine_helpers::ProfileStepDirections) where it is given, coefficient c alone
// by h_n otherwise; sigma^2 always by h_n.
bool ProfileLikelihoodsAroundTheta(
    const engine_helpers::EngineOptions& options, const engine_helpers::ProfileSchedule& schedule,
    const ProfileLikelihoodFunction& profile_likelihood, const int n, const std::vector<int>& p,
    const int spacing, const double& sigma, const QuadraturePoints& points,
    const Eigen::VectorXd& b, const std::vector<DependentCovariateInfo>& input,
    const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates, double* pl,
    Eigen::VectorXd* pl_toggle_one_dim, Eigen::MatrixXd* pl_toggle_two_dim,
    const Eigen::MatrixXd* step_directions = nullptr);

// What a covariance's profile likelihoods are, handed over by the entry that computes it: the
// profile likelihood, how the profiles are run, and the directions of the coefficients' steps
// (empty: each coefficient alone).
struct ProfilePlan {
  ProfileLikelihoodFunction profile;
  engine_helpers::ProfileSchedule schedule;
  Eigen::MatrixXd directions;
};

// The E-M's plan on the compact layouts: each profile a lambda-only EM
// (ComputeCompactProfileLikelihood), all run to one depth, the coefficients moved one at a time.
ProfilePlan EmProfilePlan(const std::vector<CompactMultivariateEventType>& event_types,
                          const engine_helpers::EngineOptions& options,
                          const double& convergence_threshold, int max_itr, const double& W,
                          const QuadraturePoints& points);
// The Newton road's (NewtonCompactProfileLikelihood), once each, the coefficients moved along each
// type's standardized, decorrelated covariates.
ProfilePlan NewtonProfilePlan(const NewtonLayouts& layouts,
                              const engine_helpers::EngineOptions& options,
                              const double& convergence_threshold, int max_itr,
                              const QuadraturePoints& points);

// The covariance of theta = (beta_1, ..., beta_K, sigma^2) at the estimates and nodes b (at
// sigma), from the profile likelihoods of `plan` in the form `options` names, brought back from
// the steps' coordinates; input gives the sizes the estimates are checked against. Returns the
// status of MultivariateMpleForIntervalCensoredData::ComputeVariance.
int CovarianceFromProfiles(
    const engine_helpers::EngineOptions& options, const ProfilePlan& plan, const int n,
    const std::vector<int>& p, const int spacing, const double& sigma,
    const QuadraturePoints& points, const Eigen::VectorXd& b,
    const std::vector<DependentCovariateInfo>& input,
    const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
    Eigen::MatrixXd* variance);

}  // namespace multivariate_internal
}  // namespace regression
