// The result records of the regression family (per-estimate statistics with their robust,
// log-rank, Peto and score-method parts, and the statistics comparing two models), the routines
// that derive their secondary values, merge several records into one and render them as text.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"

namespace math_utils {

// One partition of the samples: its first and last sample index and the fraction of censored
// samples (Delta = 0) in it; a negative fraction means "not available".
typedef std::tuple<int, int, double> FractionAlive;

// What a regression reports about its coefficient estimates. The producer fills the estimates,
// variances, log-rank statistic and variance, Peto estimate and variance, and whatever else its
// analysis yields; the Complete* routines derive the rest. Vectors are one entry per estimate.
struct SummaryStatistics {
  // Rendered only when above 0.
  int32_t num_iterations_ = 0;
  std::vector<FractionAlive> fraction_alive_;
  // Summed key by key when records are merged; nothing else reads it.
  std::map<std::string, double> named_values_;

  std::vector<double> estimates_;
  std::vector<double> estimates_squared_;
  std::vector<double> variances_;
  std::vector<double> standard_errors_;
  // Estimate / standard error; rendered as "Z-Statistic".
  std::vector<double> t_statistics_;
  // Two-sided standard normal p-value of each z statistic.
  std::vector<double> p_values_;
  // Full width of the two-sided 95% confidence interval.
  std::vector<double> ci_widths_;
  // Square over the estimates; rendered as the variance-covariance matrix.
  Eigen::MatrixXd info_matrix_;

  Eigen::MatrixXd w_vectors_;
  // Square over the estimates; its diagonal holds the robust variances.
  Eigen::MatrixXd robust_variance_;

  double log_rank_statistic_ = 0.0;
  double log_rank_statistic_squared_ = 0.0;
  double log_rank_variance_ = 0.0;
  double log_rank_standard_error_ = 0.0;
  Eigen::MatrixXd log_rank_w_vectors_;

  double peto_estimate_ = 0.0;
  double peto_estimate_squared_ = 0.0;
  double peto_variance_ = 0.0;
  double peto_standard_error_ = 0.0;

  // Ends of the score-method 95% confidence interval.
  double score_method_ci_lower_ = 0.0;
  double score_method_ci_upper_ = 0.0;
};

// Statistics comparing two models.
struct DualStatistics {
  Eigen::MatrixXd b_matrix_;
  Eigen::MatrixXd dual_covariance_matrix_;
  Eigen::MatrixXd dual_correlation_matrix_;
  // Printed only when above -1.0; the default marks it absent.
  double log_rank_b_ = -1.0;
  // Printed only when above -2.0; the default marks it absent.
  double log_rank_dual_correlation_ = -2.0;
};

// ---- Completion ------------------------------------------------------------------------------

// Fills estimates_squared_, standard_errors_, t_statistics_, p_values_ and ci_widths_ from
// estimates_ and variances_ (the derived vectors are resized to the number of estimates, keeping
// leading entries). False on a null record or when variances_ is not as long as estimates_
// (nothing changed), and at the first negative variance (entries before it complete, its square
// written). A variance of 0 or NaN is not refused.
bool CompleteStandardSummaryStatistics(SummaryStatistics* stats);

// Fills log_rank_statistic_squared_ and log_rank_standard_error_. False on a null record, and on
// a negative variance after the square was written.
bool CompleteLogRankSummaryStatistics(SummaryStatistics* stats);

// Fills peto_estimate_squared_ and peto_standard_error_; fails as the log-rank completion.
bool CompletePetoSummaryStatistics(SummaryStatistics* stats);

// Runs the standard, log-rank and Peto completions that the flags select, in this order; the
// first failure stops the later ones and returns false.
bool CompleteSummaryStatistics(const file_reader_utils::AnalysisParams& params,
                               SummaryStatistics* stats);

// ---- Merging ---------------------------------------------------------------------------------
// Every merge adds the incoming record's members element by element into the target's. Sizes are
// checked first; a check sets (replaces) *error_msg with the first mismatch, when error_msg is
// not null. Both records are expected to be completed. Derived values are summed, not recomputed;
// num_iterations_, ci_widths_ and the score-method interval are never merged.

// Compares the lengths of estimates_, estimates_squared_, standard_errors_, t_statistics_,
// p_values_ and the shape of info_matrix_.
bool SanityCheckCompatibleStandardSummaryStatistics(const SummaryStatistics& incoming,
                                                    const SummaryStatistics& target,
                                                    std::string* error_msg);
// Compares the shapes of w_vectors_ and robust_variance_.
bool SanityCheckCompatibleRobustSummaryStatistics(const SummaryStatistics& incoming,
                                                  const SummaryStatistics& target,
                                                  std::string* error_msg);
// Compares the shape of log_rank_w_vectors_.
bool SanityCheckCompatibleLogRankAndPetoSummaryStatistics(const SummaryStatistics& incoming,
                                                          const SummaryStatistics& target,
                                                          std::string* error_msg);

// Adds estimates_ to p_values_ (variances_ included) and info_matrix_. False, target untouched,
// on a null target or a failed check (also when variances_ lengths differ).
bool AddStandardSummaryStatistics(const SummaryStatistics& incoming, SummaryStatistics* target,
                                  std::string* error_msg);
// Adds w_vectors_ and robust_variance_.
bool AddRobustSummaryStatistics(const SummaryStatistics& incoming, SummaryStatistics* target,
                                std::string* error_msg);
// Adds log_rank_w_vectors_ and the log-rank and Peto scalars.
bool AddLogRankAndPetoSummaryStatistics(const SummaryStatistics& incoming,
                                        SummaryStatistics* target, std::string* error_msg);

// Merges the selected parts (robust only together with standard), then fraction_alive_
// (partitions must match in number and ranges; these messages are appended to *error_msg) and
// named_values_ (key by key). Not transactional: parts merged before a failing step stay merged.
bool AddSummaryStatistics(const bool standard, const bool log_rank_or_peto, const bool robust,
                          const SummaryStatistics& incoming, SummaryStatistics* target,
                          std::string* error_msg);
// As above with the flags standard_, log_rank_ || peto_ and robust_.
bool AddSummaryStatistics(const file_reader_utils::AnalysisParams& params,
                          const SummaryStatistics& incoming, SummaryStatistics* target,
                          std::string* error_msg);

// Adds b_matrix_, dual_covariance_matrix_ and dual_correlation_matrix_ after comparing the shapes
// of all three; the first mismatch replaces *error_msg.
bool AddDualRobustStatistics(const DualStatistics& incoming, DualStatistics* target,
                             std::string* error_msg);
// Adds log_rank_b_ and log_rank_dual_correlation_; false only on a null target.
bool AddDualLogRankStatistics(const DualStatistics& incoming, DualStatistics* target);

// ---- Rendering -------------------------------------------------------------------------------
// The string builders append to *out and never clear it.

// "Log-Rank Statistics:" block: statistic, variance, z statistic and p-value. Null out: nothing.
void GetLogRankSummaryStatistics(const SummaryStatistics& stats, std::string* out);
// "Peto Statistics:" block with the 95% interval from the stored standard error.
void GetPetoSummaryStatistics(const SummaryStatistics& stats, std::string* out);
// "Score Method 95% Confidence Interval:" block.
void GetScoreMethodSummaryStatistics(const SummaryStatistics& stats, std::string* out);

// The optional covariance block and the per-estimate results table, columns chosen by `options`,
// rows named by `titles` (empty: "X_0", "X_1", ...). False, leaving what was appended so far, on
// a null out, no estimates, titles of the wrong length, a member of the wrong size for a printed
// column, or a negative robust variance whose square root is printed.
bool GetStandardSummaryStatistics(const file_reader_utils::SummaryStatisticsPrintOptions& options,
                                  const std::vector<std::string>& titles,
                                  const SummaryStatistics& stats, std::string* out);

// The results text of one model: the iterations line, a separator, the model's table (when the
// standard analysis is on) and the log-rank, Peto and score-method blocks its settings select.
// False on a null out or when the table fails (the iterations line and separator stay appended).
bool PrintSummaryStatistics(const file_reader_utils::ModelAndDataParams& params,
                            const SummaryStatistics& stats, std::string* out);
// Writes the same text to `stream`; writes nothing when building it fails.
bool PrintSummaryStatistics(std::ostream& stream,
                            const file_reader_utils::ModelAndDataParams& params,
                            const SummaryStatistics& stats);

// Writes the three dual matrices and the log-rank values that are not marked absent.
void PrintDualStatistics(std::ostream& stream, const DualStatistics& dual);

}  // namespace math_utils
