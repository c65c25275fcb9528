/*
 * Turns estimates and their variances into z statistics and two-sided p-values, tests matrices for
 * negative variances, and converts between standardized and original units. The two summary
 * functions check their arguments and then hand over to FillStatistics, which gets its p-values
 * from TwoSidedPValue. The two unstandardizing functions share ComputeFactors, which asks
 * ScalesTerm whether a normalization kind scales a given term. They build the factors in a local
 * vector before touching the output, so a refused call leaves the caller's data as it was.
 */
#include "MathUtils/statistics_utils.h"

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/gamma_fns.h"
#include "StringUtils/string_utils.h"

namespace math_utils {

using file_reader_utils::VariableNormalization;

double TwoSidedPValue(const double z) {
  if (std::isnan(z)) return std::numeric_limits<double>::quiet_NaN();
  // Halving before the second multiplication keeps the product finite as long as the half square
  // itself fits in a double. For z = 1.5e154, z * z would be 2.25e308 and overflow, while this
  // gives 1.125e308. The sign of z cancels, so z = 1.96 and z = -1.96 both give 1.9208 and p of
  // about 0.05.
  const double half_square = z * (z * 0.5);
  if (std::isinf(half_square)) return 0.0;
  return RegularizedReverseIncompleteGammaFunction(0.5, half_square);
}

namespace {

// Fills z and p from index 0 on; false at the first negative variance.
bool FillStatistics(const Eigen::VectorXd& estimates, const Eigen::VectorXd& variances,
                    Eigen::VectorXd* z, Eigen::VectorXd* p) {
  const Eigen::Index n = estimates.size();
  // Both outputs get their full length before the loop, so after an early return the entries from
  // the failing index on hold no result.
  z->resize(n);
  p->resize(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    const double variance = variances(i);
    // The comparison is false for NaN, so a NaN variance carries on and yields NaN z and p instead
    // of ending the loop.
    if (variance < 0.0) return false;
    (*z)(i) = estimates(i) / std::sqrt(variance);
    (*p)(i) = TwoSidedPValue((*z)(i));
  }
  return true;
}

bool ScalesTerm(const VariableNormalization kind, const bool flagged) {
  switch (kind) {
    case VariableNormalization::VAR_NORM_STD:
    case VariableNormalization::VAR_NORM_STD_W_N_MINUS_ONE:
      return true;
    case VariableNormalization::VAR_NORM_STD_NON_BINARY:
    case VariableNormalization::VAR_NORM_STD_W_N_MINUS_ONE_NON_BINARY:
      return flagged;
    // VAR_NORM_NONE and values outside the enumeration land here, which leaves their factors at 1.
    default:
      return false;
  }
}

// The factor 1 / sd_i (or 1) of every term. Fails on a used standard deviation that is 0 or not
// finite, whose factor would turn the estimates into infinities or NaN.
bool ComputeFactors(const VariableNormalization kind,
                    const std::vector<StandardizationFigure>& figures, const std::string& what,
                    std::vector<double>* factors, std::string* error_msg) {
  factors->assign(figures.size(), 1.0);
  for (size_t i = 0; i < figures.size(); ++i) {
    // Unscaled terms are skipped before their standard deviation is looked at, so an unflagged
    // term may carry a 0 there and keeps the factor 1 from the assign above.
    if (!ScalesTerm(kind, std::get<0>(figures[i]))) continue;
    const double sd = std::get<2>(figures[i]);
    if (sd == 0.0 || !std::isfinite(sd)) {
      string_utils::AppendIfGiven(
          error_msg, "ERROR: Unable to unstandardize " + what + ": Standard deviation of term " +
                         string_utils::Itoa(static_cast<int>(i)) + " is zero or not finite (" +
                         string_utils::Itoa(sd) + ").\n");
      return false;
    }
    (*factors)[i] = 1.0 / sd;
  }
  return true;
}

}  // namespace

bool NegativeVariance(const Eigen::MatrixXd& variances) {
  // A 1 by 1 matrix is taken as a row here; the square test below would give it the same answer.
  if (variances.rows() == 1) return (variances.array() < 0.0).any();
  // Off-diagonal entries are covariances and may be negative, so they are not looked at. A 0 by 0
  // matrix has an empty diagonal, for which any() is false.
  if (variances.rows() == variances.cols()) return (variances.diagonal().array() < 0.0).any();
  return true;
}

bool GenerateSummaryStatistics(const Eigen::VectorXd& estimates, const Eigen::VectorXd& variances,
                               Eigen::VectorXd* z_statistics, Eigen::VectorXd* p_values) {
  if (z_statistics == nullptr || p_values == nullptr) return false;
  if (variances.size() != estimates.size()) return false;
  return FillStatistics(estimates, variances, z_statistics, p_values);
}

bool GenerateSummaryStatisticsFromCovarianceMatrix(const Eigen::VectorXd& estimates,
                                                   const Eigen::MatrixXd& covariance,
                                                   Eigen::VectorXd* z_statistics,
                                                   Eigen::VectorXd* p_values) {
  if (covariance.rows() != covariance.cols()) return false;
  if (z_statistics == nullptr || p_values == nullptr) return false;
  if (estimates.size() != covariance.rows()) return false;
  // The diagonal is copied into a plain vector because FillStatistics takes a VectorXd.
  const Eigen::VectorXd variances = covariance.diagonal();
  return FillStatistics(estimates, variances, z_statistics, p_values);
}

bool UnstandardizeVector(const VariableNormalization kind, const Eigen::VectorXd& standardized,
                         const std::vector<StandardizationFigure>& figures,
                         Eigen::VectorXd* unstandardized, std::string* error_msg) {
  if (unstandardized == nullptr) {
    string_utils::AppendIfGiven(error_msg, "ERROR: Unable to unstandardize vector: Null output.\n");
    return false;
  }
  // This copy comes before the length check, so the lengths of the vector and the figures need not
  // agree on this path.
  if (kind == VariableNormalization::VAR_NORM_NONE || figures.empty()) {
    *unstandardized = standardized;
    return true;
  }
  if (static_cast<Eigen::Index>(figures.size()) != standardized.size()) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR: Unable to unstandardize vector: Mismatching dimensions of vector (" +
                       string_utils::Itoa(static_cast<long long>(standardized.size())) +
                       ") and number of standardization constants (" +
                       string_utils::Itoa(static_cast<long long>(figures.size())) + ").\n");
    return false;
  }
  std::vector<double> factors;
  // The factors are complete before the output is resized; swapping the two steps would destroy
  // the caller's vector when a standard deviation is refused.
  if (!ComputeFactors(kind, figures, "vector", &factors, error_msg)) return false;
  unstandardized->resize(standardized.size());
  for (Eigen::Index i = 0; i < standardized.size(); ++i) {
    (*unstandardized)(i) = factors[i] * standardized(i);
  }
  return true;
}

bool UnstandardizeMatrix(const VariableNormalization kind, const Eigen::MatrixXd& standardized,
                         const std::vector<StandardizationFigure>& figures,
                         Eigen::MatrixXd* unstandardized, std::string* error_msg) {
  if (unstandardized == nullptr) {
    string_utils::AppendIfGiven(error_msg, "ERROR: Unable to unstandardize matrix: Null output.\n");
    return false;
  }
  if (kind == VariableNormalization::VAR_NORM_NONE || figures.empty() || standardized.rows() == 0 ||
      standardized.cols() == 0) {
    *unstandardized = standardized;
    return true;
  }
  // The order k is taken from the figures, and both dimensions must match it, since a term has one
  // row and one column in the covariance.
  const Eigen::Index k = static_cast<Eigen::Index>(figures.size());
  if (standardized.rows() != k || standardized.cols() != k) {
    string_utils::AppendIfGiven(
        error_msg, "ERROR: Unable to unstandardize matrix: Mismatching dimensions of matrix (" +
                       string_utils::Itoa(static_cast<long long>(standardized.rows())) + ", " +
                       string_utils::Itoa(static_cast<long long>(standardized.cols())) +
                       ") and number of standardization constants (" +
                       string_utils::Itoa(static_cast<long long>(k)) + ").\n");
    return false;
  }
  std::vector<double> factors;
  if (!ComputeFactors(kind, figures, "matrix", &factors, error_msg)) return false;
  unstandardized->resize(k, k);
  for (Eigen::Index j = 0; j < k; ++j) {
    // Scaling two estimates by s_i and s_j scales their covariance by s_i * s_j, and a variance by
    // s_i squared. With standard deviations 2 and 4, an entry of 1 at (0, 1) becomes 1 * 0.5 *
    // 0.25 = 0.125.
    for (Eigen::Index i = 0; i < k; ++i) {
      (*unstandardized)(i, j) = (standardized(i, j) * factors[i]) * factors[j];
    }
  }
  return true;
}

bool StandardizeMatrix(const Eigen::MatrixXd& input,
                       std::vector<std::pair<double, double>>* column_figures,
                       Eigen::MatrixXd* standardized, std::string* /*error_msg*/) {
  if (column_figures == nullptr || standardized == nullptr) return false;
  if (input.rows() == 0 || input.cols() == 0) return true;
  const double n = static_cast<double>(input.rows());
  // The caller's vector may already hold pairs, so the position of this call's first pair is
  // remembered for the second pass.
  const size_t first = column_figures->size();
  for (Eigen::Index c = 0; c < input.cols(); ++c) {
    double total = 0.0;
    double squares = 0.0;
    for (Eigen::Index r = 0; r < input.rows(); ++r) {
      total += input(r, c);
      squares += input(r, c) * input(r, c);
    }
    const double mean = total / n;
    // This is the sum of squared deviations written with running totals. For the column 10, 10, 40
    // the total is 60 and the squares sum to 1800, so the variance is (1800 - 3600 / 3) / 2 = 300.
    const double variance = (squares - total * total / n) / (n - 1.0);
    column_figures->emplace_back(mean, std::sqrt(variance));
  }
  standardized->resize(input.rows(), input.cols());
  for (Eigen::Index c = 0; c < input.cols(); ++c) {
    // The reference stays valid because the appending loop has ended and the vector no longer
    // grows.
    const std::pair<double, double>& figure = (*column_figures)[first + c];
    for (Eigen::Index r = 0; r < input.rows(); ++r) {
      (*standardized)(r, c) = (input(r, c) - figure.first) / figure.second;
    }
  }
  return true;
}

}  // namespace math_utils
