/*
 * Stores a rows-by-times table as pieces along the time index, each holding one value per row from
 * its start index on, with optional linear terms that override single rows. The append calls build
 * it from left to right, and reads search for the piece covering an index, then apply its terms.
 * Pieces lie one after another in a flat array, the start index stored as a double ahead of the
 * row values. The term table exists only once a segment with terms has been appended, and from
 * then on its offsets must grow and shrink with the pieces.
 */
#include "Regression/time_dep_values.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace file_reader_utils {

// Members initialize in declaration order, so num_times_ must be declared before times_: once the
// move has emptied the pointer, the count would come out as 0.
TimeDepValues::TimeDepValues(const int64_t num_rows,
                             std::shared_ptr<const std::vector<double>> times)
    : num_rows_(static_cast<int32_t>(num_rows)),
      num_times_(times == nullptr ? 0 : static_cast<int32_t>(times->size())),
      times_(std::move(times)) {}

// Without a time vector only steps can be stored; AppendSegment refuses terms here, since
// evaluating one needs the actual times.
TimeDepValues::TimeDepValues(const int64_t num_rows, const int64_t num_times)
    : num_rows_(static_cast<int32_t>(num_rows)), num_times_(static_cast<int32_t>(num_times)) {}

// The times stay shared between copies, while the term table is cloned so that appending to or
// cutting one copy leaves the other's terms alone.
TimeDepValues::TimeDepValues(const TimeDepValues& other)
    : num_rows_(other.num_rows_),
      num_times_(other.num_times_),
      times_(other.times_),
      pieces_(other.pieces_),
      segments_(other.segments_ == nullptr ? nullptr
                                           : std::make_unique<Segments>(*other.segments_)) {}

TimeDepValues& TimeDepValues::operator=(const TimeDepValues& other) {
  if (this != &other) *this = TimeDepValues(other);
  return *this;
}

// Runs of bytewise equal columns collapse into one piece through AppendStep. With zero rows the
// result holds no pieces.
TimeDepValues TimeDepValues::FromColumns(const Eigen::MatrixXd& columns) {
  TimeDepValues values(columns.rows(), columns.cols());
  if (columns.rows() == 0) return values;
  for (Eigen::Index m = 0; m < columns.cols(); ++m) {
    values.AppendStep(static_cast<int32_t>(m), columns.col(m).data());
  }
  return values;
}

const LinearSegmentTerm* TimeDepValues::SegmentTermsBegin(const int64_t k) const {
  if (segments_ == nullptr) return nullptr;
  return segments_->terms_.data() + segments_->begin_[k];
}

const LinearSegmentTerm* TimeDepValues::SegmentTermsEnd(const int64_t k) const {
  if (segments_ == nullptr) return nullptr;
  return segments_->terms_.data() + segments_->begin_[k + 1];
}

// Binary search that relies on strictly increasing starts, the first being 0. With starts 0, 3, 7
// and m = 5, low moves to 1, high drops to 2, and piece 1 is returned.
int64_t TimeDepValues::PieceAt(const int64_t m) const {
  // The last piece that starts at or before m.
  int64_t low = 0;
  int64_t high = NumPieces();
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    if (Start(middle) <= m) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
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
  return start >= 0 && start < num_times_ &&
         (Empty() ? start == 0 : start > Start(NumPieces() - 1));
}

void TimeDepValues::AppendPiece(const int32_t start, const double* values) {
  pieces_.push_back(static_cast<double>(start));
  pieces_.insert(pieces_.end(), values, values + num_rows_);
}

bool TimeDepValues::AppendStep(const int32_t start, const double* values) {
  if (!CanAppendAt(start)) return false;
  const size_t bytes = sizeof(double) * static_cast<size_t>(num_rows_);
  // Bytes are compared, so identical NaNs merge while 0.0 and -0.0 do not. A piece with terms
  // never absorbs a step, as its stored values alone do not describe it.
  if (!Empty() && !IsSegment(NumPieces() - 1) &&
      std::memcmp(StepValues(NumPieces() - 1), values, bytes) == 0) {
    return true;
  }
  AppendPiece(start, values);
  // Repeating the last offset gives the new step an empty term range.
  if (segments_ != nullptr) segments_->begin_.push_back(segments_->begin_.back());
  return true;
}

bool TimeDepValues::AppendSegment(const int32_t start, const double* values,
                                  const std::vector<LinearSegmentTerm>& terms) {
  if (terms.empty()) return AppendStep(start, values);
  if (!CanAppendAt(start) || times_ == nullptr) return false;
  for (const LinearSegmentTerm& term : terms) {
    if (term.row_ < 0 || term.row_ >= num_rows_) return false;
  }
  // Earlier steps get empty ranges, which must be set up before AppendPiece raises the piece
  // count. After two steps, a segment with 3 terms turns offsets 0, 0, 0 into 0, 0, 0, 3.
  if (segments_ == nullptr) {
    segments_ = std::make_unique<Segments>();
    segments_->begin_.assign(NumPieces() + 1, 0);
  }
  AppendPiece(start, values);
  segments_->terms_.insert(segments_->terms_.end(), terms.begin(), terms.end());
  segments_->begin_.push_back(static_cast<int32_t>(segments_->terms_.size()));
  return true;
}

void TimeDepValues::CutTo(const int64_t num_times) {
  if (num_times >= num_times_) return;
  num_times_ = static_cast<int32_t>(num_times);
  int64_t kept = NumPieces();
  while (kept > 0 && Start(kept - 1) >= num_times) --kept;
  pieces_.resize(kept * Stride());
  if (segments_ != nullptr) {
    // Offsets are cut first because their new last entry is the number of terms to keep.
    segments_->begin_.resize(kept + 1);
    segments_->terms_.resize(segments_->begin_.back());
  }
}

}  // namespace file_reader_utils
