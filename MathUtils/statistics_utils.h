// Statistics of estimates (z statistics, two-sided p-values, the negative-variance test) and the
// standardization of matrices with the unstandardization of estimates and covariance matrices.
#pragma once

#include <Eigen/Dense>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"

namespace math_utils {

// Two-sided p-value Q(1/2, z^2 / 2) of a standard normal statistic z. The gamma routines end the
// process on arguments they cannot converge on, so those never reach them: a NaN z gives NaN and an
// infinite z (or one whose square overflows, as from a variance of 0) gives 0.
double TwoSidedPValue(const double z);

// True when `variances` does not hold usable variances: a one-row matrix with an entry below 0,
// a square matrix (0 by 0 included) with a diagonal entry below 0, or any other shape. Zero and
// NaN entries pass.
bool NegativeVariance(const Eigen::MatrixXd& variances);

// z_i = estimate_i / sqrt(variance_i) and p_i its two-sided standard normal p-value,
// Q(1/2, z_i^2 / 2). A variance of 0 gives an infinite z and p = 0 (NaN z and p when the estimate
// is 0 too). False on a null output or different lengths (outputs untouched), and at the first
// negative variance (outputs resized, entries before it filled).
bool GenerateSummaryStatistics(const Eigen::VectorXd& estimates, const Eigen::VectorXd& variances,
                               Eigen::VectorXd* z_statistics, Eigen::VectorXd* p_values);

// As GenerateSummaryStatistics with the variances taken from the diagonal of a square
// covariance matrix; false for a matrix that is not square or not of the estimates' order.
bool GenerateSummaryStatisticsFromCovarianceMatrix(const Eigen::VectorXd& estimates,
                                                   const Eigen::MatrixXd& covariance,
                                                   Eigen::VectorXd* z_statistics,
                                                   Eigen::VectorXd* p_values);

// The standardization figures of one linear term: (standardized, mean, standard deviation).
typedef std::tuple<bool, double, double> StandardizationFigure;

// Brings standardized estimates back to the data's units: entry i is multiplied by 1 / sd_i for
// every term under kinds 1 and 3, and only for flagged terms under kinds 2 and 4; other kinds
// leave it unchanged. Kind 0 or no figures copy the input. Fails, appending a message to
// `error_msg` (when not null) and leaving the output untouched, on a null output, a length
// mismatch, or a used standard deviation that is 0 or not finite.
bool UnstandardizeVector(const file_reader_utils::VariableNormalization kind,
                         const Eigen::VectorXd& standardized,
                         const std::vector<StandardizationFigure>& figures,
                         Eigen::VectorXd* unstandardized, std::string* error_msg);

// The covariance of the unstandardized estimates from that of the standardized ones:
// out(i, j) = m(i, j) * s_i * s_j with s as in UnstandardizeVector. Kind 0, no figures or an
// empty matrix copy the input. Fails as UnstandardizeVector, and when the matrix is not k by k
// for k figures.
bool UnstandardizeMatrix(const file_reader_utils::VariableNormalization kind,
                         const Eigen::MatrixXd& standardized,
                         const std::vector<StandardizationFigure>& figures,
                         Eigen::MatrixXd* unstandardized, std::string* error_msg);

// Standardizes each column by its mean and sample standard deviation (divisor n - 1), appending
// one (mean, sd) pair per column to column_figures (not cleared first). False only on a null
// pointer; an empty matrix writes nothing. Nothing is guarded numerically: a constant column or
// a single row gives non-finite values. error_msg is never written.
bool StandardizeMatrix(const Eigen::MatrixXd& input,
                       std::vector<std::pair<double, double>>* column_figures,
                       Eigen::MatrixXd* standardized, std::string* error_msg);

}  // namespace math_utils
