// Brings estimates made on standardized linear terms back to the covariates' own units.
#include <cmath>
#include <string>
#include <vector>

#include "Eigen/Dense"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "MathUtils/statistics_utils.h"

namespace file_reader_utils {

// Coefficients were fitted on (x - m) / s, so each standardized one is divided by s and the
// baseline takes up what the centring removed. With beta 1.5, m = 4 and s = 3, beta becomes 0.5,
// the shift is 0.5 * 4 = 2 and lambda is multiplied by exp(-2).
bool ReadTimeDepIntervalCensoredData::UnstandardizeBetaAndLambda(
    const VariableNormalization kind, const Eigen::VectorXd& beta, const Eigen::VectorXd& lambda,
    const std::vector<StandardizationFigure>& figures, Eigen::VectorXd* beta_out,
    Eigen::VectorXd* lambda_out, std::string* error_msg) {
  if (beta_out == nullptr || lambda_out == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null output in UnstandardizeBetaAndLambda.\n";
    return false;
  }
  if (kind == VAR_NORM_NONE || figures.empty()) {
    *beta_out = beta;
    *lambda_out = lambda;
    return true;
  }
  // Held in a local so that a failed conversion leaves both outputs untouched.
  Eigen::VectorXd unstandardized_beta;
  if (!math_utils::UnstandardizeVector(kind, beta, figures, &unstandardized_beta, error_msg)) {
    return false;
  }
  // The baseline absorbs exp(-beta . m) of the terms that were centred.
  double shift = 0.0;
  for (size_t i = 0; i < figures.size(); ++i) {
    // A term that was left as it is has no centring to undo, so its mean must stay out of the
    // shift. The product uses the coefficient already divided by s, because the mean is in the
    // covariate's own units.
    if (TermIsStandardized(kind, std::get<0>(figures[i]))) {
      shift += unstandardized_beta(static_cast<Eigen::Index>(i)) * std::get<1>(figures[i]);
    }
  }
  *beta_out = unstandardized_beta;
  *lambda_out = lambda / std::exp(shift);
  return true;
}

// Converts one model after the other with the overload above, pairing estimates and figures by
// position.
bool ReadTimeDepIntervalCensoredData::UnstandardizeBetaAndLambda(
    const VariableNormalization kind, const std::vector<DependentCovariateEstimates>& estimates,
    const std::vector<std::vector<StandardizationFigure>>& figures,
    std::vector<DependentCovariateEstimates>* unstandardized, std::string* error_msg) {
  if (unstandardized == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null output in UnstandardizeBetaAndLambda.\n";
    return false;
  }
  if (kind == VAR_NORM_NONE || figures.empty()) {
    *unstandardized = estimates;
    return true;
  }
  // No estimates with figures present is a mismatch too; no figures at all was already handled as
  // a plain copy.
  if (estimates.empty() || estimates.size() != figures.size()) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Mismatching number of models in provided estimates (" +
                    std::to_string(estimates.size()) +
                    ") vs. provided mean and standard deviation info (" +
                    std::to_string(figures.size()) + ").\n";
    }
    return false;
  }
  // Cleared only after the counts agree, so a mismatch keeps the caller's list. The output must
  // not be the estimates list itself, which is still read below.
  unstandardized->clear();
  for (size_t model = 0; model < estimates.size(); ++model) {
    unstandardized->push_back(DependentCovariateEstimates());
    DependentCovariateEstimates& out = unstandardized->back();
    if (figures[model].empty()) {
      out = estimates[model];
      continue;
    }
    // A failure here leaves the list partly filled, with an entry for the failing model at its
    // end.
    if (!UnstandardizeBetaAndLambda(kind, estimates[model].beta_, estimates[model].lambda_,
                                    figures[model], &out.beta_, &out.lambda_, error_msg)) {
      return false;
    }
  }
  return true;
}

// Adds the covariance matrix to the conversion of a single model.
bool ReadTimeDepIntervalCensoredData::UnstandardizeResults(
    const VariableNormalization kind, const Eigen::VectorXd& beta, const Eigen::VectorXd& lambda,
    const Eigen::MatrixXd& covariance, const std::vector<StandardizationFigure>& figures,
    Eigen::VectorXd* beta_out, Eigen::VectorXd* lambda_out, Eigen::MatrixXd* covariance_out,
    std::string* error_msg) {
  if (beta_out == nullptr || lambda_out == nullptr || covariance_out == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR: Null output in UnstandardizeResults.\n";
    return false;
  }
  if (kind == VAR_NORM_NONE || figures.empty()) {
    *beta_out = beta;
    *lambda_out = lambda;
    *covariance_out = covariance;
    return true;
  }
  // The matrix goes first: if it fails, beta and lambda have not been written.
  if (!math_utils::UnstandardizeMatrix(kind, covariance, figures, covariance_out, error_msg)) {
    return false;
  }
  return UnstandardizeBetaAndLambda(kind, beta, lambda, figures, beta_out, lambda_out, error_msg);
}

}  // namespace file_reader_utils
