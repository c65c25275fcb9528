#include "Programs/log_likelihood_at_estimates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Eigen/Dense"
#include "Regression/compact_sums.h"
#include "Regression/engine_helpers.h"
#include "Regression/multivariate_mple_for_interval_censored_data.h"
#include "Regression/multivariate_mple_for_interval_censored_data_compact.h"

namespace {

using regression::MultivariateMpleForIntervalCensoredData;

// The Gauss-Hermite rule of the engines' random effect.
constexpr int kNumHermitePoints = 40;

}  // namespace

bool LogLikelihoodAtEstimates(
    const std::vector<regression::DependentCovariateInfo>& input,
    const std::vector<file_reader_utils::DependentCovariateEstimates>& estimates,
    const double sigma_squared, double* log_likelihood) {
  if (log_likelihood == nullptr || input.empty() || estimates.size() != input.size()) return false;
  for (size_t k = 0; k < input.size(); ++k) {
    if (input[k].is_time_indep_.empty() ||
        estimates[k].beta_.size() != static_cast<Eigen::Index>(input[k].is_time_indep_[0].size()) ||
        estimates[k].lambda_.size() != static_cast<Eigen::Index>(input[k].distinct_times_.size())) {
      return false;
    }
  }
  std::vector<regression::CompactMultivariateEventType> event_types;
  if (!regression::BuildCompactInput(input, &event_types)) {
    return false;
  }
  // One event type has no random effect: every node sits at b = 0, where the Hermite weights sum
  // to sqrt(pi) and the marginal likelihood is the subject's own.
  const double variance = input.size() == 1 ? 0.0 : sigma_squared;
  if (!(variance >= 0.0) || !std::isfinite(variance)) return false;
  double weight_sum = 0.0;
  MultivariateMpleForIntervalCensoredData::QuadraturePoints points;
  if (!MultivariateMpleForIntervalCensoredData::ComputeGaussianHermitePointsAndSumWeights(
          kNumHermitePoints, &weight_sum, &points)) {
    return false;
  }
  Eigen::VectorXd b(static_cast<Eigen::Index>(points.size()));
  for (size_t j = 0; j < points.size(); ++j) {
    b(static_cast<Eigen::Index>(j)) = std::sqrt(2.0 * variance) * points[j].abscissa_;
  }
  std::vector<regression::CompactMultivariateIterate> iterates(input.size());
  for (size_t k = 0; k < input.size(); ++k) {
    iterates[k].beta_ = estimates[k].beta_;
    iterates[k].lambda_ = estimates[k].lambda_;
    // A jump of +infinity: the survival from there on is 0, as the fit held it, where the
    // likelihood sends that jump there (elsewhere some subject's likelihood is 0). The layout
    // then reads no jump from it on.
    const Eigen::VectorXd& lambda = estimates[k].lambda_;
    const double* jumps = lambda.data();
    const Eigen::Index infinite =
        std::find(jumps, jumps + lambda.size(), std::numeric_limits<double>::infinity()) - jumps;
    if (infinite < lambda.size()) {
      if (!regression::HoldInfiniteJump(&event_types[k].data_) ||
          event_types[k].data_.infinite_jump_ != infinite) {
        return false;
      }
      iterates[k].lambda_.tail(lambda.size() - infinite).setZero();
    }
    if (!regression::ComputeCompactExpBetaX(event_types[k].data_, estimates[k].beta_,
                                            &iterates[k].exp_beta_x_)) {
      return false;
    }
  }
  regression::CompactMultivariateWorkspace workspace;
  double value = 0.0;
  // The reported log-likelihood is the single sum, whatever covariance form the run chose.
  const regression::engine_helpers::EngineOptions sum_form =
      regression::engine_helpers::WithSumForm(regression::engine_helpers::EngineOptions());
  if (!regression::EvaluateCompactLogLikelihood(sum_form, event_types, points, b, &iterates, &value,
                                                nullptr, &workspace)) {
    return false;
  }
  if (!std::isfinite(value)) return false;
  *log_likelihood = value;
  return true;
}
