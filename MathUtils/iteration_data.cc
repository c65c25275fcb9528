/*
 * Gives the tallies and matrices of an iteration record their lengths, one analysis flag at a
 * time. The routine for a pair runs the one-model routine on each side with that side's own flags,
 * then shapes the matrices from the same p and q, so tallies and matrices agree.
 */
#include "MathUtils/iteration_data.h"

#include <Eigen/Dense>

#include "FileReaderUtils/read_file_structures.h"

namespace math_utils {

using file_reader_utils::AnalysisParams;

namespace {

// n must not be negative, since resize would read it as a huge unsigned length; the caller checks
// this first. The fill value reaches appended positions only.
void ResizeTallies(const int n, IterationTallies* tallies) {
  tallies->counts_1_.resize(n, 0);
  tallies->counts_2_.resize(n, 0);
  tallies->counts_3_.resize(n, 0);
  tallies->counts_4_.resize(n, 0);
  tallies->sums_.resize(n, 0.0);
}

}  // namespace

void InitializeIterationDataForModel(const int n, const AnalysisParams& params,
                                     IterationDataForModel* data) {
  if (data == nullptr || n < 0) return;
  if (params.standard_) ResizeTallies(n, &data->standard_tallies_);
  if (params.log_rank_) ResizeTallies(n, &data->log_rank_tallies_);
  if (params.peto_) ResizeTallies(n, &data->peto_tallies_);
  if (params.score_method_) ResizeTallies(n, &data->score_method_tallies_);
  if (params.satterthwaite_) ResizeTallies(n, &data->satterthwaite_tallies_);
}

void InitializeIterationDataHolder(const int p, const int q, const AnalysisParams& params_p,
                                   const AnalysisParams& params_q, IterationDataHolder* holder) {
  // Refused before anything is sized, so a bad call leaves the holder whole.
  if (holder == nullptr || p < 0 || q < 0) return;
  InitializeIterationDataForModel(p, params_p, &holder->first_model_);
  // With q = 0 the second model and the matrices keep the sizes they had before the call.
  if (q < 1) return;
  InitializeIterationDataForModel(q, params_q, &holder->second_model_);
  holder->cross_matrix_one_.resize(p, q);
  holder->cross_matrix_two_.resize(p, q);
  if (p == 1 && q == 1) holder->single_value_matrix_.resize(1, 1);
}

}  // namespace math_utils
