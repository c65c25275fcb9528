// Records that keep, per analysis, counters and sums of one model or of a pair of models beside
// their summary statistics, and the routines that size them from the analysis flags.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "MathUtils/summary_statistics.h"

namespace math_utils {

// The tallies of one analysis: four counters and one real accumulator, all of a common length.
struct IterationTallies {
  std::vector<int32_t> counts_1_;
  std::vector<int32_t> counts_2_;
  std::vector<int32_t> counts_3_;
  std::vector<int32_t> counts_4_;
  std::vector<double> sums_;
};

// One model's statistics with one set of tallies per analysis (robust and score-method width
// have none of their own).
struct IterationDataForModel {
  SummaryStatistics summary_statistics_;
  IterationTallies standard_tallies_;
  IterationTallies log_rank_tallies_;
  IterationTallies peto_tallies_;
  IterationTallies score_method_tallies_;
  IterationTallies satterthwaite_tallies_;
};

// A pair of models with matrices whose rows follow the first model's tally positions (p) and
// whose columns follow the second's (q).
struct IterationDataHolder {
  IterationDataForModel first_model_;
  IterationDataForModel second_model_;
  Eigen::MatrixXd cross_matrix_one_;
  Eigen::MatrixXd cross_matrix_two_;
  // Sized 1 x 1 only when p = q = 1.
  Eigen::MatrixXd single_value_matrix_;
};

// Resizes the five vectors of every tally selected by the flags standard_, log_rank_, peto_,
// score_method_ and satterthwaite_ to n, keeping leading entries and appending zeros. Other
// tallies and the summary statistics are left alone. A null record or a negative n does nothing.
void InitializeIterationDataForModel(const int n, const file_reader_utils::AnalysisParams& params,
                                     IterationDataForModel* data);

// Sizes the first model's tallies to p by params_p; when q >= 1 also the second model's to q by
// params_q, both cross matrices to p x q and, when p = q = 1, the single-value matrix to 1 x 1.
// A matrix whose element count changes loses its values. A null holder or a negative p or q does
// nothing.
void InitializeIterationDataHolder(const int p, const int q,
                                   const file_reader_utils::AnalysisParams& params_p,
                                   const file_reader_utils::AnalysisParams& params_q,
                                   IterationDataHolder* holder);

}  // namespace math_utils
