/*
 * Holds a subject's time-dependent values as pieces over the distinct times, in a single
 * allocation whose header is followed by the doubles of each piece. Appending checks that a start
 * fits, enlarges the block when it is full and writes the piece; lookups find the piece by binary
 * search, take its stored values and overwrite those that are straight lines of time. Segment
 * terms sit in a separate list that stays null until the first segment, and its offsets must keep
 * step with the piece count. The per-model container uses the same header-then-values layout.
 */
#include "FileReaderUtils/time_dep_values.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace file_reader_utils {

void TimeDepValues::BlockDeleter::operator()(Block* block) const {
  // The block was built by placement new in raw memory, so its destructor, which frees the
  // segments and drops the shared times, is called by hand; the doubles behind it need none.
  block->~Block();
  ::operator delete(block);
}

TimeDepValues::BlockPtr TimeDepValues::NewBlock(const int64_t capacity, const int64_t stride) {
  const size_t bytes =
      sizeof(Block) + static_cast<size_t>(capacity) * static_cast<size_t>(stride) * sizeof(double);
  BlockPtr block(new (::operator new(bytes)) Block());
  block->capacity = static_cast<int32_t>(capacity);
  return block;
}

TimeDepValues::TimeDepValues(const int64_t num_rows,
                             std::shared_ptr<const std::vector<double>> times, const int64_t pieces)
    : block_(NewBlock(std::max<int64_t>(0, pieces), num_rows + 1)) {
  block_->num_rows = static_cast<int32_t>(num_rows);
  // The size has to be read before the next line moves the pointer away.
  block_->num_times = times == nullptr ? 0 : static_cast<int32_t>(times->size());
  block_->times = std::move(times);
}

TimeDepValues::TimeDepValues(const int64_t num_rows, const int64_t num_times)
    : block_(NewBlock(0, num_rows + 1)) {
  block_->num_rows = static_cast<int32_t>(num_rows);
  block_->num_times = static_cast<int32_t>(num_times);
}

TimeDepValues::BlockPtr TimeDepValues::WithRoomFor(const int64_t capacity) const {
  BlockPtr block = NewBlock(capacity, Stride());
  block->num_rows = block_->num_rows;
  block->num_times = block_->num_times;
  block->num_pieces = block_->num_pieces;
  // Goes by Stride(), so each piece's start is copied along with its values.
  std::copy(Pieces(), Pieces() + NumPieces() * Stride(), PiecesOf(block.get()));
  return block;
}

TimeDepValues::TimeDepValues(const TimeDepValues& other) {
  if (other.block_ == nullptr) return;
  block_ = other.WithRoomFor(other.NumPieces());
  block_->times = other.block_->times;
  if (other.block_->segments != nullptr) {
    block_->segments = std::make_unique<Segments>(*other.block_->segments);
  }
}

TimeDepValues& TimeDepValues::operator=(const TimeDepValues& other) {
  // The copy is finished before it is moved in, so a failed allocation leaves this value as it
  // was.
  if (this != &other) *this = TimeDepValues(other);
  return *this;
}

TimeDepValues TimeDepValues::FromColumns(const Eigen::MatrixXd& columns) {
  TimeDepValues values(columns.rows(), columns.cols());
  if (columns.rows() == 0) return values;
  for (Eigen::Index m = 0; m < columns.cols(); ++m) {
    // A column can be passed as a plain pointer because MatrixXd stores columns contiguously.
    // Columns 1, 1, 0, -0, 2 give pieces starting at 0, 2, 3 and 4.
    values.AppendStep(static_cast<int32_t>(m), columns.col(m).data());
  }
  return values;
}

const LinearSegmentTerm* TimeDepValues::SegmentTermsBegin(const int64_t k) const {
  // Both ends are null without segments, so loops over the terms end at once.
  if (block_ == nullptr || block_->segments == nullptr) return nullptr;
  return block_->segments->terms_.data() + block_->segments->begin_[k];
}

const LinearSegmentTerm* TimeDepValues::SegmentTermsEnd(const int64_t k) const {
  if (block_ == nullptr || block_->segments == nullptr) return nullptr;
  return block_->segments->terms_.data() + block_->segments->begin_[k + 1];
}

int64_t TimeDepValues::PieceAt(const int64_t m) const {
  // The last piece that starts at or before m.
  int64_t low = 0;
  int64_t high = NumPieces();
  // The answer stays in [low, high). With starts 0, 2, 4 and m = 3: middle 1 starts at 2, so low =
  // 1; middle 2 starts at 4, so high = 2; the result is 1.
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
    if (term->row_ == row) return term->ValueAt((*block_->times)[m]);
  }
  return StepValues(k)[row];
}

void TimeDepValues::ValuesAt(const int64_t m, double* out) const {
  const int64_t k = PieceAt(m);
  std::copy(StepValues(k), StepValues(k) + NumRows(), out);
  for (const LinearSegmentTerm* term = SegmentTermsBegin(k); term != SegmentTermsEnd(k); ++term) {
    out[term->row_] = term->ValueAt((*block_->times)[m]);
  }
}

Eigen::MatrixXd TimeDepValues::ToColumns() const {
  // Without pieces the matrix has no columns, even if NumTimes() is positive.
  Eigen::MatrixXd columns(NumRows(), Empty() ? 0 : NumTimes());
  for (int64_t k = 0; k < NumPieces(); ++k) {
    for (int32_t m = Start(k); m < End(k); ++m) ValuesAt(m, columns.col(m).data());
  }
  return columns;
}

bool TimeDepValues::CanAppendAt(const int32_t start) const {
  return start >= 0 && start < NumTimes() &&
         (Empty() ? start == 0 : start > Start(NumPieces() - 1));
}

void TimeDepValues::AppendPiece(const int32_t start, const double* values) {
  if (block_->num_pieces == block_->capacity) {
    // Room for twice the pieces (a subject's few rows give a few pieces, FromColumns many), and
    // never for more than one per distinct time.
    BlockPtr grown = WithRoomFor(
        std::min<int64_t>(NumTimes(), std::max<int64_t>(1, 2 * int64_t{block_->capacity})));
    // WithRoomFor leaves these two behind, so they must move over before the old block is freed.
    grown->times = std::move(block_->times);
    grown->segments = std::move(block_->segments);
    block_ = std::move(grown);
  }
  double* const piece = Pieces() + NumPieces() * Stride();
  // A double holds every int32_t exactly, so Start() gets the same number back.
  piece[0] = static_cast<double>(start);
  std::copy(values, values + NumRows(), piece + 1);
  ++block_->num_pieces;
}

bool TimeDepValues::AppendStep(const int32_t start, const double* values) {
  if (!CanAppendAt(start)) return false;
  const size_t bytes = sizeof(double) * static_cast<size_t>(NumRows());
  if (!Empty() && !IsSegment(NumPieces() - 1) &&
      std::memcmp(StepValues(NumPieces() - 1), values, bytes) == 0) {
    // Nothing needs storing: the last piece's End() is NumTimes() until another piece follows.
    return true;
  }
  AppendPiece(start, values);
  Segments* const segments = block_->segments.get();
  // Repeating the last offset gives the new step an empty range of terms.
  if (segments != nullptr) segments->begin_.push_back(segments->begin_.back());
  return true;
}

bool TimeDepValues::AppendSegment(const int32_t start, const double* values,
                                  const std::vector<LinearSegmentTerm>& terms) {
  if (terms.empty()) return AppendStep(start, values);
  if (!CanAppendAt(start) || Times() == nullptr) return false;
  // Every check comes before the first change, so a refusal leaves the value untouched.
  for (const LinearSegmentTerm& term : terms) {
    if (term.row_ < 0 || term.row_ >= NumRows()) return false;
  }
  if (block_->segments == nullptr) {
    block_->segments = std::make_unique<Segments>();
    // Gives the steps appended so far empty ranges. After two steps this is 0, 0, 0, and a segment
    // with one term makes it 0, 0, 0, 1.
    block_->segments->begin_.assign(NumPieces() + 1, 0);
  }
  AppendPiece(start, values);
  Segments& segments = *block_->segments;
  segments.terms_.insert(segments.terms_.end(), terms.begin(), terms.end());
  segments.begin_.push_back(static_cast<int32_t>(segments.terms_.size()));
  return true;
}

void TimeDepValues::CutTo(const int64_t num_times) {
  if (num_times >= NumTimes()) return;
  if (block_ == nullptr) block_ = NewBlock(0, 1);
  // The shared times are not shortened, so Times() may then hold more entries than NumTimes().
  block_->num_times = static_cast<int32_t>(num_times);
  int64_t kept = NumPieces();
  while (kept > 0 && Start(kept - 1) >= num_times) --kept;
  block_->num_pieces = static_cast<int32_t>(kept);
  Segments* const segments = block_->segments.get();
  if (segments != nullptr) {
    // The offsets are cut first, since their new last entry is the number of terms to keep.
    segments->begin_.resize(kept + 1);
    segments->terms_.resize(segments->begin_.back());
  }
}

void TimeDepValuesByModel::BlockDeleter::operator()(Block* block) const {
  TimeDepValues* values = ValuesOf(block);
  for (size_t m = 0; m < block->size; ++m) values[m].~TimeDepValues();
  block->~Block();
  ::operator delete(block);
}

TimeDepValuesByModel& TimeDepValuesByModel::operator=(const TimeDepValuesByModel& other) {
  if (this == &other) return *this;
  TimeDepValuesByModel copy;
  copy.resize(other.size());
  for (size_t m = 0; m < other.size(); ++m) copy[m] = other[m];
  *this = std::move(copy);
  return *this;
}

void TimeDepValuesByModel::resize(const size_t size) {
  if (size == this->size()) return;
  BlockPtr block;
  if (size > 0) {
    block.reset(new (::operator new(sizeof(Block) + size * sizeof(TimeDepValues))) Block());
    TimeDepValues* values = ValuesOf(block.get());
    const size_t kept = std::min(size, this->size());
    for (size_t m = 0; m < size; ++m) {
      new (values + m) TimeDepValues(m < kept ? std::move((*this)[m]) : TimeDepValues());
    }
    // Set only once all values are constructed, because the deleter destroys as many as this count
    // says.
    block->size = size;
  }
  block_ = std::move(block);
}

// Taking the argument by value keeps it intact when resize moves the old elements, even if it was
// copied from one of them.
void TimeDepValuesByModel::push_back(TimeDepValues values) {
  const size_t model = size();
  resize(model + 1);
  (*this)[model] = std::move(values);
}

}  // namespace file_reader_utils
