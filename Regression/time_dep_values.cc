#include "Regression/time_dep_values.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace file_reader_utils {

TimeDepValues::TimeDepValues(const int64_t num_rows,
                             std::shared_ptr<const std::vector<double>> times)
    : num_rows_(num_rows),
      num_times_(times == nullptr ? 0 : static_cast<int64_t>(times->size())),
      times_(std::move(times)) {}

TimeDepValues::TimeDepValues(const int64_t num_rows, const int64_t num_times)
    : num_rows_(num_rows), num_times_(num_times) {}

TimeDepValues TimeDepValues::FromColumns(const Eigen::MatrixXd& columns) {
  TimeDepValues values(columns.rows(), columns.cols());
  if (columns.rows() == 0) return values;
  for (Eigen::Index m = 0; m < columns.cols(); ++m) {
    values.AppendStep(static_cast<int32_t>(m), columns.col(m).data());
  }
  return values;
}

const LinearSegmentTerm* TimeDepValues::SegmentTermsBegin(const int64_t k) const {
  if (segment_begin_.empty()) return segment_terms_.data();
  return segment_terms_.data() + segment_begin_[k];
}

const LinearSegmentTerm* TimeDepValues::SegmentTermsEnd(const int64_t k) const {
  if (segment_begin_.empty()) return segment_terms_.data();
  return segment_terms_.data() + segment_begin_[k + 1];
}

int64_t TimeDepValues::PieceAt(const int64_t m) const {
  const auto after = std::upper_bound(start_.begin(), start_.end(), m);
  return static_cast<int64_t>(after - start_.begin()) - 1;
}

double TimeDepValues::Value(const int64_t row, const int64_t m) const {
  const int64_t k = PieceAt(m);
  for (const LinearSegmentTerm* term = SegmentTermsBegin(k); term != SegmentTermsEnd(k); ++term) {
    if (term->row_ == row) return term->ValueAt((*times_)[m]);
  }
  return StepValues(k)[row];
}

void TimeDepValues::ValuesAt(const int64_t m, double* out) const {
  const int64_t k = PieceAt(m);
  std::copy(StepValues(k), StepValues(k) + num_rows_, out);
  for (const LinearSegmentTerm* term = SegmentTermsBegin(k); term != SegmentTermsEnd(k); ++term) {
    out[term->row_] = term->ValueAt((*times_)[m]);
  }
}

Eigen::MatrixXd TimeDepValues::ToColumns() const {
  Eigen::MatrixXd columns(num_rows_, Empty() ? 0 : num_times_);
  for (int64_t k = 0; k < NumPieces(); ++k) {
    for (int32_t m = Start(k); m < End(k); ++m) ValuesAt(m, columns.col(m).data());
  }
  return columns;
}

bool TimeDepValues::CanAppendAt(const int32_t start) const {
  return start >= 0 && start < num_times_ && (start_.empty() ? start == 0 : start > start_.back());
}

bool TimeDepValues::AppendStep(const int32_t start, const double* values) {
  if (!CanAppendAt(start)) return false;
  const size_t bytes = sizeof(double) * static_cast<size_t>(num_rows_);
  if (!start_.empty() && !IsSegment(NumPieces() - 1) &&
      std::memcmp(StepValues(NumPieces() - 1), values, bytes) == 0) {
    return true;
  }
  start_.push_back(start);
  values_.insert(values_.end(), values, values + num_rows_);
  if (!segment_begin_.empty()) segment_begin_.push_back(segment_begin_.back());
  return true;
}

bool TimeDepValues::AppendSegment(const int32_t start, const double* values,
                                  const std::vector<LinearSegmentTerm>& terms) {
  if (terms.empty()) return AppendStep(start, values);
  if (!CanAppendAt(start) || times_ == nullptr) return false;
  for (const LinearSegmentTerm& term : terms) {
    if (term.row_ < 0 || term.row_ >= num_rows_) return false;
  }
  if (segment_begin_.empty()) segment_begin_.assign(start_.size() + 1, 0);
  start_.push_back(start);
  values_.insert(values_.end(), values, values + num_rows_);
  segment_terms_.insert(segment_terms_.end(), terms.begin(), terms.end());
  segment_begin_.push_back(static_cast<int32_t>(segment_terms_.size()));
  return true;
}

void TimeDepValues::CutTo(const int64_t num_times) {
  if (num_times >= num_times_) return;
  num_times_ = num_times;
  int64_t kept = NumPieces();
  while (kept > 0 && start_[kept - 1] >= num_times) --kept;
  start_.resize(kept);
  values_.resize(kept * num_rows_);
  if (!segment_begin_.empty()) {
    segment_begin_.resize(kept + 1);
    segment_terms_.resize(segment_begin_.back());
  }
}

}  // namespace file_reader_utils
