/*
 * Completes, merges and renders summary statistics of regression, log-rank and Peto analyses. The
 * Complete functions derive squares, standard errors, z statistics, p-values and interval widths
 * from estimates and variances. The Add functions sum an incoming set into a target after
 * comparing sizes, so the two must have been built with the same layout. The Get functions append
 * text blocks, which PrintSummaryStatistics joins according to the analysis flags. Apart from the
 * log-rank z and p and the Peto interval bounds, rendering mostly prints stored figures, so
 * completion has to come first.
 */
#include "MathUtils/summary_statistics.h"

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/constants.h"
#include "MathUtils/gamma_fns.h"
#include "MathUtils/statistics_utils.h"
#include "StringUtils/string_utils.h"

namespace math_utils {

using file_reader_utils::AnalysisParams;
using file_reader_utils::ModelAndDataParams;
using file_reader_utils::ModelType;
using file_reader_utils::SummaryStatisticsPrintOptions;
using string_utils::Itoa;

namespace {

// Sets *error_msg (when given) to "<what> (<incoming> <separator> <target>)" and returns false
// when the two sizes differ.
bool SameSize(const int64_t incoming, const int64_t target, const std::string& what,
              const std::string& separator, std::string* error_msg) {
  if (incoming == target) return true;
  // The message replaces whatever the string held, unlike the fraction messages in
  // AddSummaryStatistics, which are appended.
  if (error_msg != nullptr) {
    *error_msg = what + " (" + Itoa(static_cast<long long>(incoming)) + " " + separator + " " +
                 Itoa(static_cast<long long>(target)) + ")";
  }
  return false;
}

bool SameShape(const Eigen::MatrixXd& incoming, const Eigen::MatrixXd& target,
               const std::string& rows_what, const std::string& cols_what, std::string* error_msg) {
  // The columns are compared only when the rows agree, so the message describes the first mismatch
  // and is not overwritten by a second one.
  return SameSize(incoming.rows(), target.rows(), rows_what, "vs", error_msg) &&
         SameSize(incoming.cols(), target.cols(), cols_what, "vs", error_msg);
}

void AddInto(const std::vector<double>& incoming, std::vector<double>* target) {
  // Indexes the target by the length of the incoming vector without a check, so callers must have
  // compared the sizes first.
  for (size_t i = 0; i < incoming.size(); ++i) (*target)[i] += incoming[i];
}

// Appends the square of `value` and, for a non-negative variance, its square root; false on a
// negative variance (the square is written all the same).
bool CompleteScalar(const double value, const double variance, double* squared,
                    double* standard_error) {
  *squared = value * value;
  // On this return *standard_error keeps its old value. A NaN variance is not below 0 and goes on
  // to give a NaN standard error.
  if (variance < 0.0) return false;
  *standard_error = std::sqrt(variance);
  return true;
}

// The words end in a space because PrintSummaryStatistics puts "Statistics:" directly behind them.
// A type without a case yields the bare heading.
const char* ModelWord(const ModelType type) {
  switch (type) {
    case ModelType::MODEL_TYPE_LINEAR:
      return "Linear ";
    case ModelType::MODEL_TYPE_LOGISTIC:
      return "Logistic ";
    case ModelType::MODEL_TYPE_RIGHT_CENSORED:
      return "Cox ";
    case ModelType::MODEL_TYPE_TIME_DEPENDENT_INTERVAL_CENSORED:
    case ModelType::MODEL_TYPE_TIME_INDEPENDENT_INTERVAL_CENSORED:
      return "NPMLE ";
    default:
      return "";
  }
}

bool HasLength(const std::vector<double>& values, const size_t n) { return values.size() == n; }

bool IsSquareOfOrder(const Eigen::MatrixXd& m, const size_t n) {
  // Eigen's dimensions are signed, so they are cast before being compared with the unsigned n.
  return static_cast<size_t>(m.rows()) == n && static_cast<size_t>(m.cols()) == n;
}

}  // namespace

// ---- Completion ------------------------------------------------------------------------------

bool CompleteStandardSummaryStatistics(SummaryStatistics* stats) {
  if (stats == nullptr) return false;
  const int32_t n = static_cast<int32_t>(stats->estimates_.size());
  if (stats->variances_.size() != static_cast<size_t>(n)) return false;
  // Resizing before the loop fills added entries with 0 and keeps existing ones. After a return on
  // a negative variance, the later entries therefore hold zeros or the values of an earlier
  // completion.
  stats->estimates_squared_.resize(n, 0.0);
  stats->standard_errors_.resize(n, 0.0);
  stats->t_statistics_.resize(n, 0.0);
  stats->p_values_.resize(n, 0.0);
  stats->ci_widths_.resize(n, 0.0);
  // The stored width is the full length of the interval, from the estimate minus z standard errors
  // to the estimate plus z standard errors, hence the factor 2.
  const double width_factor = 2.0 * Z_SCORE_FOR_TWO_TAILED_FIVE_PERCENT;
  for (int32_t i = 0; i < n; ++i) {
    const double estimate = stats->estimates_[i];
    stats->estimates_squared_[i] = estimate * estimate;
    const double variance = stats->variances_[i];
    // The square of this estimate has been written by now, but its other derived values have not.
    if (variance < 0.0) return false;
    const double se = std::sqrt(variance);
    stats->standard_errors_[i] = se;
    // For an estimate of 2 with variance 4, se is 2, t is 1 and the p-value is about 0.317. A
    // variance of 0 makes t infinite and p 0, or both NaN if the estimate is 0 as well.
    const double t = estimate / se;
    stats->t_statistics_[i] = t;
    stats->p_values_[i] = TwoSidedPValue(t);
    stats->ci_widths_[i] = se * width_factor;
  }
  return true;
}

bool CompleteLogRankSummaryStatistics(SummaryStatistics* stats) {
  if (stats == nullptr) return false;
  // Needs the log-rank statistic and its variance to be set. The z statistic and p-value are not
  // stored here; GetLogRankSummaryStatistics works them out while rendering.
  return CompleteScalar(stats->log_rank_statistic_, stats->log_rank_variance_,
                        &stats->log_rank_statistic_squared_, &stats->log_rank_standard_error_);
}

bool CompletePetoSummaryStatistics(SummaryStatistics* stats) {
  if (stats == nullptr) return false;
  // The standard error written here is what GetPetoSummaryStatistics later builds its confidence
  // interval from.
  return CompleteScalar(stats->peto_estimate_, stats->peto_variance_,
                        &stats->peto_estimate_squared_, &stats->peto_standard_error_);
}

bool CompleteSummaryStatistics(const AnalysisParams& params, SummaryStatistics* stats) {
  if (stats == nullptr) return false;
  // The requested parts run in a fixed order and the first failure ends the call, so parts
  // completed before it keep their new values while later ones are not computed.
  if (params.standard_ && !CompleteStandardSummaryStatistics(stats)) return false;
  if (params.log_rank_ && !CompleteLogRankSummaryStatistics(stats)) return false;
  if (params.peto_ && !CompletePetoSummaryStatistics(stats)) return false;
  return true;
}

// ---- Merging ---------------------------------------------------------------------------------

bool SanityCheckCompatibleStandardSummaryStatistics(const SummaryStatistics& incoming,
                                                    const SummaryStatistics& target,
                                                    std::string* error_msg) {
  // The chain stops at the first difference, so error_msg names a single cause. Equal sizes are
  // enough: the values are not compared, and two empty members count as compatible. ci_widths_
  // takes no part in this check or in the addition.
  return SameSize(incoming.estimates_.size(), target.estimates_.size(), "estimates size mismatch",
                  "vs.", error_msg) &&
         SameSize(incoming.estimates_squared_.size(), target.estimates_squared_.size(),
                  "estimates_squared size mismatch", "vs.", error_msg) &&
         SameSize(incoming.standard_errors_.size(), target.standard_errors_.size(),
                  "SEE size mismatch", "vs", error_msg) &&
         SameSize(incoming.t_statistics_.size(), target.t_statistics_.size(),
                  "t-statistic size mismatch", "vs", error_msg) &&
         SameSize(incoming.p_values_.size(), target.p_values_.size(), "p_values size mismatch",
                  "vs", error_msg) &&
         SameShape(incoming.info_matrix_, target.info_matrix_, "Info Matrix num rows mismatch",
                   "Info Matrix num cols mismatch", error_msg);
}

bool SanityCheckCompatibleRobustSummaryStatistics(const SummaryStatistics& incoming,
                                                  const SummaryStatistics& target,
                                                  std::string* error_msg) {
  // Both matrices are compared before AddRobustSummaryStatistics adds either, so a mismatch in the
  // second cannot leave the first already summed.
  return SameShape(incoming.w_vectors_, target.w_vectors_, "W-Vectors num rows mismatch",
                   "W-Vectors num cols mismatch", error_msg) &&
         SameShape(incoming.robust_variance_, target.robust_variance_,
                   "Robust Variance num rows mismatch", "Robust Variance num cols mismatch",
                   error_msg);
}

bool SanityCheckCompatibleLogRankAndPetoSummaryStatistics(const SummaryStatistics& incoming,
                                                          const SummaryStatistics& target,
                                                          std::string* error_msg) {
  // The w-vectors are the one member of this group with a shape; the other log-rank and Peto
  // members are scalars and can be added without a check.
  return SameShape(incoming.log_rank_w_vectors_, target.log_rank_w_vectors_,
                   "Log-Rank W-Vectors num rows mismatch", "Log-Rank W-Vectors num cols mismatch",
                   error_msg);
}

bool AddStandardSummaryStatistics(const SummaryStatistics& incoming, SummaryStatistics* target,
                                  std::string* error_msg) {
  if (target == nullptr) return false;
  // The checks come before the first addition, so a refusal by this function leaves the target
  // unchanged.
  if (!SanityCheckCompatibleStandardSummaryStatistics(incoming, *target, error_msg)) return false;
  // The check leaves variances_ out, but adding unequal lengths would write past the target.
  if (!SameSize(incoming.variances_.size(), target->variances_.size(), "variances size mismatch",
                "vs", error_msg)) {
    return false;
  }
  AddInto(incoming.estimates_, &target->estimates_);
  AddInto(incoming.estimates_squared_, &target->estimates_squared_);
  AddInto(incoming.variances_, &target->variances_);
  // Derived members are summed as they are and not recomputed from the summed variances. Two sets
  // with variance 4 and standard error 2 merge to variance 8 and standard error 4, not sqrt(8).
  AddInto(incoming.standard_errors_, &target->standard_errors_);
  AddInto(incoming.t_statistics_, &target->t_statistics_);
  AddInto(incoming.p_values_, &target->p_values_);
  // Eigen requires equal shapes here, which the check above has established; two empty matrices
  // simply stay empty.
  target->info_matrix_ += incoming.info_matrix_;
  return true;
}

bool AddRobustSummaryStatistics(const SummaryStatistics& incoming, SummaryStatistics* target,
                                std::string* error_msg) {
  if (target == nullptr) return false;
  if (!SanityCheckCompatibleRobustSummaryStatistics(incoming, *target, error_msg)) return false;
  // A plain sum entry by entry, so the order in which several sets are merged affects the result
  // by rounding alone.
  target->w_vectors_ += incoming.w_vectors_;
  target->robust_variance_ += incoming.robust_variance_;
  return true;
}

bool AddLogRankAndPetoSummaryStatistics(const SummaryStatistics& incoming,
                                        SummaryStatistics* target, std::string* error_msg) {
  if (target == nullptr) return false;
  if (!SanityCheckCompatibleLogRankAndPetoSummaryStatistics(incoming, *target, error_msg)) {
    return false;
  }
  // Log-rank and Peto members are merged together whichever of the two was requested. Members that
  // were not computed are added too, so they need initialized values in both sets.
  target->log_rank_w_vectors_ += incoming.log_rank_w_vectors_;
  target->log_rank_statistic_ += incoming.log_rank_statistic_;
  target->log_rank_statistic_squared_ += incoming.log_rank_statistic_squared_;
  target->log_rank_variance_ += incoming.log_rank_variance_;
  target->log_rank_standard_error_ += incoming.log_rank_standard_error_;
  target->peto_estimate_ += incoming.peto_estimate_;
  target->peto_estimate_squared_ += incoming.peto_estimate_squared_;
  target->peto_variance_ += incoming.peto_variance_;
  target->peto_standard_error_ += incoming.peto_standard_error_;
  return true;
}

bool AddSummaryStatistics(const bool standard, const bool log_rank_or_peto, const bool robust,
                          const SummaryStatistics& incoming, SummaryStatistics* target,
                          std::string* error_msg) {
  if (target == nullptr) return false;
  // The robust flag takes effect inside the standard branch; without standard, the log-rank and
  // Peto members are the ones the flags can select.
  if (standard) {
    if (!AddStandardSummaryStatistics(incoming, target, error_msg)) return false;
    // Earlier groups have been added by the time a later group is checked, so a false result can
    // leave the target partly merged and it should not be used as a sum.
    if (log_rank_or_peto && !AddLogRankAndPetoSummaryStatistics(incoming, target, error_msg)) {
      return false;
    }
    if (robust && !AddRobustSummaryStatistics(incoming, target, error_msg)) return false;
  } else if (log_rank_or_peto) {
    if (!AddLogRankAndPetoSummaryStatistics(incoming, target, error_msg)) return false;
  }

  // The fractions and the named values below are merged whatever the three flags say, so two sets
  // with different fraction lists are refused even when no flag is set.
  const std::vector<FractionAlive>& in_fractions = incoming.fraction_alive_;
  std::vector<FractionAlive>& target_fractions = target->fraction_alive_;
  if (in_fractions.size() != target_fractions.size()) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR in merging fraction_alive_: Mismatching sizes (" +
                    Itoa(static_cast<unsigned long long>(in_fractions.size())) + " vs. " +
                    Itoa(static_cast<unsigned long long>(target_fractions.size())) + ").\n";
    }
    return false;
  }
  for (size_t k = 0; k < in_fractions.size(); ++k) {
    const FractionAlive& in = in_fractions[k];
    FractionAlive& out = target_fractions[k];
    // The first two tuple elements bound a range and must match exactly, without tolerance,
    // because fractions of different ranges cannot be summed. Entries before k have been added
    // already when this fails. The message counts from 1, so index 0 is reported as 1.
    if (std::get<0>(in) != std::get<0>(out) || std::get<1>(in) != std::get<1>(out)) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR in merging fraction_alive_: Mismatching ranges for parition " +
                      Itoa(static_cast<unsigned long long>(k + 1)) + ": [" + Itoa(std::get<0>(in)) +
                      ", " + Itoa(std::get<1>(in)) + "] vs. [" + Itoa(std::get<0>(out)) + ", " +
                      Itoa(std::get<1>(out)) + "].\n";
      }
      return false;
    }
    std::get<2>(out) += std::get<2>(in);
  }

  for (const auto& name_and_value : incoming.named_values_) {
    // The subscript inserts a name the target lacks with a zero value, so its sum starts from the
    // incoming one. Names found only in the target keep their value.
    target->named_values_[name_and_value.first] += name_and_value.second;
  }
  return true;
}

bool AddSummaryStatistics(const AnalysisParams& params, const SummaryStatistics& incoming,
                          SummaryStatistics* target, std::string* error_msg) {
  // One flag covers log-rank and Peto because their members are merged by a single function.
  return AddSummaryStatistics(params.standard_, params.log_rank_ || params.peto_, params.robust_,
                              incoming, target, error_msg);
}

bool AddDualRobustStatistics(const DualStatistics& incoming, DualStatistics* target,
                             std::string* error_msg) {
  if (target == nullptr) return false;
  // The three shapes are compared before the first addition, so a mismatch leaves the target as it
  // was. The || chain stops at the first failing comparison, which keeps its message in error_msg.
  if (!SameShape(incoming.b_matrix_, target->b_matrix_, "Mismatch in num rows for B-Matrix",
                 "Mismatch in num cols for B-Matrix", error_msg) ||
      !SameShape(incoming.dual_covariance_matrix_, target->dual_covariance_matrix_,
                 "Mismatch in num rows for Dual Covariance Matrix",
                 "Mismatch in num cols for Dual Covariance Matrix", error_msg) ||
      // Adding matrices of unequal shapes is undefined, so this one is compared too.
      !SameShape(incoming.dual_correlation_matrix_, target->dual_correlation_matrix_,
                 "Mismatch in num rows for Dual Correlation Matrix",
                 "Mismatch in num cols for Dual Correlation Matrix", error_msg)) {
    return false;
  }
  target->b_matrix_ += incoming.b_matrix_;
  target->dual_covariance_matrix_ += incoming.dual_covariance_matrix_;
  target->dual_correlation_matrix_ += incoming.dual_correlation_matrix_;
  return true;
}

bool AddDualLogRankStatistics(const DualStatistics& incoming, DualStatistics* target) {
  if (target == nullptr) return false;
  // Both members are scalars, so there is no shape to compare and no message to report; a null
  // target is the one reason for failure.
  target->log_rank_b_ += incoming.log_rank_b_;
  target->log_rank_dual_correlation_ += incoming.log_rank_dual_correlation_;
  return true;
}

// ---- Rendering -------------------------------------------------------------------------------

void GetLogRankSummaryStatistics(const SummaryStatistics& stats, std::string* out) {
  if (out == nullptr) return;
  // Uses the variance directly, so the text is right even if the stored standard error was not
  // completed. A variance of 0 gives an infinite z and p = 0. For a statistic of 2 with variance 4
  // the line shows 2.000000, 4.000000, 1.000000 and 0.317311.
  const double z = stats.log_rank_statistic_ / std::sqrt(stats.log_rank_variance_);
  const double p = TwoSidedPValue(z);
  const char* format = "%0.06f\t%0.06f\t%0.06f\t%0.06f";
  // Sized from the text itself, so huge magnitudes are never cut off.
  const int length =
      std::snprintf(nullptr, 0, format, stats.log_rank_statistic_, stats.log_rank_variance_, z, p);
  // The extra character is room for the terminating null that the second snprintf writes. A
  // negative length means a formatting error and leaves room for the null alone.
  std::string line(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  std::snprintf(&line[0], line.size(), format, stats.log_rank_statistic_, stats.log_rank_variance_,
                z, p);
  // Drops the terminating null, which would otherwise become part of the text appended to *out.
  line.resize(length > 0 ? static_cast<size_t>(length) : 0);
  *out += "Log-Rank Statistics:\nStatistic\tVariance\tZ-Statistic\tp-value\n" + line + "\n";
}

void GetPetoSummaryStatistics(const SummaryStatistics& stats, std::string* out) {
  if (out == nullptr) return;
  const double z = Z_SCORE_FOR_TWO_TAILED_FIVE_PERCENT;
  // The bounds rest on the stored standard error, so CompletePetoSummaryStatistics has to run
  // before this. An estimate of 1 with a standard error of 0 gives an interval that shrinks to [1,
  // 1].
  const double upper = stats.peto_standard_error_ * z + stats.peto_estimate_;
  const double lower = stats.peto_estimate_ - z * stats.peto_standard_error_;
  *out += "Peto Statistics:\nEstimate\tVariance\tSE     \t95%_CI\n" + Itoa(stats.peto_estimate_) +
          "\t" + Itoa(stats.peto_variance_) + "\t" + Itoa(stats.peto_standard_error_) + "\t[" +
          Itoa(lower) + ", " + Itoa(upper) + "]\n";
}

void GetScoreMethodSummaryStatistics(const SummaryStatistics& stats, std::string* out) {
  // The bounds are printed as stored; neither their order nor whether they were computed is
  // checked here.
  if (out == nullptr) return;
  *out += "Score Method 95% Confidence Interval:\n[" + Itoa(stats.score_method_ci_lower_) + ", " +
          Itoa(stats.score_method_ci_upper_) + "]\n";
}

bool GetStandardSummaryStatistics(const SummaryStatisticsPrintOptions& options,
                                  const std::vector<std::string>& titles,
                                  const SummaryStatistics& stats, std::string* out) {
  if (out == nullptr) return false;
  const size_t n = stats.estimates_.size();
  // The number of estimates sets the size of the whole table, and an empty set counts as a
  // failure, not as an empty table.
  if (n == 0) return false;

  std::vector<std::string> default_titles;
  if (titles.empty()) {
    default_titles.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      // Default names count from 0, so three estimates are called X_0, X_1 and X_2.
      default_titles.push_back("X_" + Itoa(static_cast<unsigned long long>(i)));
    }
  } else if (titles.size() != n) {
    // Names are optional, but when given there must be one per estimate, because the loops below
    // index them up to n.
    return false;
  }
  const std::vector<std::string>& names = titles.empty() ? default_titles : titles;

  if (options.print_cov_matrix_) {
    const Eigen::MatrixXd& m =
        options.print_robust_var_ ? stats.robust_variance_ : stats.info_matrix_;
    // The order is checked before the matrix text starts, since the loops read m(i, j) up to n
    // without further checks. The failures further down can come after text has been appended,
    // which is why PrintSummaryStatistics passes in a temporary string.
    if (!IsSquareOfOrder(m, n)) return false;
    *out +=
        options.print_robust_var_ ? "Robust Variance:\n\t\t" : "Variance-Covariance Matrix:\n\t\t";
    *out += string_utils::Join(names, "\t") + "\n";
    for (size_t i = 0; i < n; ++i) {
      *out += names[i];
      for (size_t j = 0; j < n; ++j) {
        *out += "\t" + Itoa(m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)));
      }
      *out += "\n";
    }
    *out += "\n";
  }

  *out += "Variable_Name";
  // The headings are written in the order in which the row loop below writes its values: estimate,
  // variance, robust variance, standard error, z, p and width. A column added or moved here needs
  // the same change there, or values end up under the wrong heading.
  if (options.print_est_) *out += "\tEstimate";
  if (options.print_var_) {
    // The length of a requested column is checked along with its heading, which lets the row loop
    // index the vector freely. Columns that are not requested may be empty.
    if (!HasLength(stats.variances_, n)) return false;
    *out += "\tVariance";
  }
  if (options.print_robust_var_) {
    if (!IsSquareOfOrder(stats.robust_variance_, n)) return false;
    *out += "\tRobust_Var";
  }
  if (options.print_se_) {
    // With robust variances requested, the column is renamed and its values come from the robust
    // matrix, but standard_errors_ must still have n entries.
    if (!HasLength(stats.standard_errors_, n)) return false;
    *out += options.print_robust_var_ ? "\tRobust_SE" : "\tSE     ";
  }
  if (options.print_t_stat_) {
    // The t statistics, p-values and interval widths are printed as stored, also when the robust
    // columns are shown.
    if (!HasLength(stats.t_statistics_, n)) return false;
    *out += "\tZ-Statistic";
  }
  if (options.print_p_value_) {
    if (!HasLength(stats.p_values_, n)) return false;
    *out += "\tp-value";
  }
  if (options.print_ci_width_) {
    if (!HasLength(stats.ci_widths_, n)) return false;
    *out += "\tCI_Width";
  }
  *out += "\n";

  for (size_t i = 0; i < n; ++i) {
    *out += names[i];
    if (options.print_est_) *out += "\t" + Itoa(stats.estimates_[i], 6);
    if (options.print_var_) *out += "\t" + Itoa(stats.variances_[i], 6);
    if (options.print_robust_var_) {
      // The robust variance of estimate i is the diagonal entry (i, i); the other entries appear
      // only in the matrix block above.
      const Eigen::Index d = static_cast<Eigen::Index>(i);
      const double robust_variance = stats.robust_variance_(d, d);
      *out += "\t" + Itoa(robust_variance, 6);
      if (options.print_se_) {
        // The square root of a negative value would print as NaN, so the table is abandoned.
        // Without the standard error column, a negative robust variance is printed as it is.
        if (robust_variance < 0.0) return false;
        *out += "\t" + Itoa(std::sqrt(robust_variance), 6);
      }
    } else if (options.print_se_) {
      *out += "\t" + Itoa(stats.standard_errors_[i], 6);
    }
    if (options.print_t_stat_) *out += "\t" + Itoa(stats.t_statistics_[i], 6);
    if (options.print_p_value_) *out += "\t" + Itoa(stats.p_values_[i], 6);
    if (options.print_ci_width_) *out += "\t" + Itoa(stats.ci_widths_[i], 6);
    *out += "\n";
  }
  *out += "\n";
  return true;
}

bool PrintSummaryStatistics(const ModelAndDataParams& params, const SummaryStatistics& stats,
                            std::string* out) {
  if (out == nullptr) return false;
  // A count of 0 or less leaves the sentence out, so statistics without iterations start directly
  // with the separator.
  if (stats.num_iterations_ > 0) {
    *out += "Regression completed in " + Itoa(static_cast<int>(stats.num_iterations_)) +
            " iterations.\n";
  }
  *out += "\n###################################################\n";

  const AnalysisParams& analysis = params.analysis_params_;
  if (analysis.standard_) {
    // The table is built in its own string, so a failure halfway does not put a broken table into
    // *out. The iteration sentence and the separator have been appended by then and remain.
    std::string model_text = std::string(ModelWord(params.model_type_)) + "Statistics:\n";
    if (!GetStandardSummaryStatistics(params.print_options_, params.legend_, stats, &model_text)) {
      return false;
    }
    *out += model_text;
  }
  if (analysis.log_rank_) {
    // The word runs straight into the block's own heading, so the result reads "Weighted Log-Rank
    // Statistics:" when the type is 1 and "Unweighted Log-Rank Statistics:" for other values.
    std::string log_rank_text = params.kme_type_for_log_rank_ == 1 ? "Weighted " : "Unweighted ";
    GetLogRankSummaryStatistics(stats, &log_rank_text);
    *out += "\n" + log_rank_text;
  }
  if (analysis.peto_) {
    *out += "\n";
    // Writes straight to *out, which is fine here because this block has no failing path once the
    // pointer is known to be non-null.
    GetPetoSummaryStatistics(stats, out);
  }
  // Either flag prints the same block, and setting both still prints it once.
  if (analysis.score_method_ || analysis.score_method_width_) {
    *out += "\n";
    GetScoreMethodSummaryStatistics(stats, out);
  }
  return true;
}

bool PrintSummaryStatistics(std::ostream& stream, const ModelAndDataParams& params,
                            const SummaryStatistics& stats) {
  std::string text;
  // The text is collected first, so the stream receives nothing when rendering fails.
  if (!PrintSummaryStatistics(params, stats, &text)) return false;
  stream << text;
  return true;
}

void PrintDualStatistics(std::ostream& stream, const DualStatistics& dual) {
  // Eigen prints no line break after the last row, so the first endl ends that row and the second
  // leaves a blank line.
  stream << "B-Matrix:\n" << dual.b_matrix_ << std::endl << std::endl;
  stream << "Dual Covariance Matrix:\n" << dual.dual_covariance_matrix_ << std::endl << std::endl;
  stream << "Dual Correlation Matrix:\n" << dual.dual_correlation_matrix_ << std::endl << std::endl;
  // Values of -1 or below are treated as not set and their line is left out.
  if (dual.log_rank_b_ > -1.0) stream << "Log-Rank B-Matrix: " << dual.log_rank_b_ << std::endl;
  // A correlation lies between -1 and 1, so the limit of -2 lets every real correlation through,
  // including -1 itself, and leaves lower values to mean that none was computed.
  if (dual.log_rank_dual_correlation_ > -2.0) {
    stream << "Log-Rank Dual Correlation: " << dual.log_rank_dual_correlation_ << std::endl;
  }
  stream << std::endl;
}

}  // namespace math_utils
