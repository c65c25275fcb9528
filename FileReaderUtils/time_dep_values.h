#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <memory>
#include <vector>

namespace file_reader_utils {

// The value of a covariate interpolated linearly at time t between a row at time earlier_time with
// value earlier_value and the next row, later_value - earlier_value and later_time - earlier_time
// apart: earlier_value + (later_value - earlier_value) (t - earlier_time) / (later_time -
// earlier_time), evaluated in that order. Every place that values such a covariate (the reader's
// cells, a segment, the engines' sweeps) calls it, so that all of them give the same double.
inline double LinearlyInterpolated(const double earlier_value, const double value_difference,
                                   const double earlier_time, const double time_difference,
                                   const double t) {
  return earlier_value + value_difference * (t - earlier_time) / time_difference;
}

// A linear term's value x standardized by its mean and standard deviation.
inline double StandardizedValue(const double x, const double mean, const double std_dev) {
  return (x - mean) / std_dev;
}

// One time-dependent linear term that is a straight line of time over a segment: a covariate
// interpolated linearly between two of the subject's rows, standardized when standardized_.
struct LinearSegmentTerm {
  // The term's row among the subject's time-dependent terms.
  int32_t row_ = 0;
  bool standardized_ = false;
  double earlier_time_ = 0.0;
  double earlier_value_ = 0.0;
  double later_time_ = 1.0;
  double later_value_ = 0.0;
  // Used only when standardized_.
  double mean_ = 0.0;
  double std_dev_ = 1.0;

  // The term at time t (between the two rows).
  double ValueAt(const double t) const {
    const double x = LinearlyInterpolated(earlier_value_, later_value_ - earlier_value_,
                                          earlier_time_, later_time_ - earlier_time_, t);
    return standardized_ ? StandardizedValue(x, mean_, std_dev_) : x;
  }
};

// One subject's time-dependent linear terms of one model over the distinct times of its event type,
// held as pieces: a piece covers the distinct times Start(k) .. End(k) - 1 and is either a step,
// where every term keeps one value, or a segment, where some terms are straight lines of time
// (LinearSegmentTerm) and the others keep one value. Memory follows the subject's rows, not the
// number of distinct times. The first piece starts at 0, the last ends at NumTimes(); an empty
// value (no pieces) stands for a subject without time-dependent terms.
class TimeDepValues {
 public:
  TimeDepValues() = default;
  TimeDepValues(const TimeDepValues& other);
  TimeDepValues(TimeDepValues&& other) noexcept = default;
  TimeDepValues& operator=(const TimeDepValues& other);
  TimeDepValues& operator=(TimeDepValues&& other) noexcept = default;
  ~TimeDepValues() = default;
  // num_rows time-dependent terms over the distinct times `times` (ascending; shared by the
  // subjects of a model). A segment reads the times; steps alone need none (times may be null, and
  // then num_times says how many there are). With room for `pieces` pieces before the first
  // append that needs more (a reader that knows a subject's pieces allocates once).
  TimeDepValues(int64_t num_rows, std::shared_ptr<const std::vector<double>> times,
                int64_t pieces = 0);
  TimeDepValues(int64_t num_rows, int64_t num_times);

  // The steps of a matrix with one row per term and one column per distinct time: one step per run
  // of columns that are equal bit for bit.
  static TimeDepValues FromColumns(const Eigen::MatrixXd& columns);

  int64_t NumRows() const { return block_ == nullptr ? 0 : block_->num_rows; }
  int64_t NumTimes() const { return block_ == nullptr ? 0 : block_->num_times; }
  int64_t NumPieces() const { return block_ == nullptr ? 0 : block_->num_pieces; }
  bool Empty() const { return NumPieces() == 0; }
  bool HasSegments() const {
    return block_ != nullptr && block_->segments != nullptr && !block_->segments->terms_.empty();
  }

  // Where piece k starts and ends (one past its last distinct time).
  int32_t Start(const int64_t k) const { return static_cast<int32_t>(Pieces()[k * Stride()]); }
  int32_t End(const int64_t k) const {
    return k + 1 < NumPieces() ? Start(k + 1) : static_cast<int32_t>(NumTimes());
  }
  // The NumRows() values of piece k: each term's value on a step; a segment term's value at the
  // piece's first time.
  const double* StepValues(const int64_t k) const { return Pieces() + k * Stride() + 1; }
  // The terms that are straight lines on piece k: [SegmentTermsBegin(k), SegmentTermsEnd(k)),
  // empty on a step.
  const LinearSegmentTerm* SegmentTermsBegin(const int64_t k) const;
  const LinearSegmentTerm* SegmentTermsEnd(const int64_t k) const;
  bool IsSegment(const int64_t k) const { return SegmentTermsBegin(k) != SegmentTermsEnd(k); }

  // The piece that holds distinct time m (0 <= m < NumTimes(), with pieces).
  int64_t PieceAt(int64_t m) const;
  // Term `row`'s value at distinct time m.
  double Value(int64_t row, int64_t m) const;
  // Every term's value at distinct time m into out (NumRows() values).
  void ValuesAt(int64_t m, double* out) const;
  // The value of every term at every distinct time: one row per term, one column per time.
  Eigen::MatrixXd ToColumns() const;

  // Appending, in ascending order of start (the first at 0, every start below NumTimes()). A step
  // equal bit for bit to a step before it only extends that one. False, changing nothing, when the
  // start does not fit or a segment has no times to read.
  bool AppendStep(int32_t start, const double* values);
  bool AppendSegment(int32_t start, const double* values,
                     const std::vector<LinearSegmentTerm>& terms);

  // Keeps the first num_times distinct times (forcing drops the last ones): the pieces that start
  // at or after them go, the one before them then ends at the last kept time.
  void CutTo(int64_t num_times);

  // The distinct times the segments are valued at; null when there is none.
  const std::vector<double>* Times() const {
    return block_ == nullptr ? nullptr : block_->times.get();
  }

 private:
  // Piece k's segment terms are terms_[begin_[k] .. begin_[k + 1] - 1].
  struct Segments {
    std::vector<int32_t> begin_;
    std::vector<LinearSegmentTerm> terms_;
  };

  // The value's fields with its pieces right after them, in one allocation: a data set holds one
  // value per subject and model, most of them without time-dependent terms, so an empty value
  // (default-made) is one null pointer, and one with a few pieces one small block.
  struct Block {
    int32_t num_rows = 0;
    int32_t num_times = 0;
    // Pieces held, and pieces the block has room for.
    int32_t num_pieces = 0;
    int32_t capacity = 0;
    std::shared_ptr<const std::vector<double>> times;
    // Null while no piece is a segment.
    std::unique_ptr<Segments> segments;
  };
  static_assert(sizeof(Block) % alignof(double) == 0, "the pieces follow the block's fields");
  struct BlockDeleter {
    void operator()(Block* block) const;
  };
  using BlockPtr = std::unique_ptr<Block, BlockDeleter>;

  // A block with room for 'capacity' pieces of 'stride' doubles, its fields default.
  static BlockPtr NewBlock(int64_t capacity, int64_t stride);
  // Piece after piece: its start, then its NumRows() values.
  static double* PiecesOf(Block* block) {
    return reinterpret_cast<double*>(reinterpret_cast<char*>(block) + sizeof(Block));
  }
  double* Pieces() const { return PiecesOf(block_.get()); }
  // A block with this value's counts and pieces and room for 'capacity' pieces (at least
  // NumPieces()); its times and segments are left to the caller.
  BlockPtr WithRoomFor(int64_t capacity) const;
  bool CanAppendAt(int32_t start) const;
  int64_t Stride() const { return NumRows() + 1; }
  void AppendPiece(int32_t start, const double* values);

  BlockPtr block_;
};

// One subject's time-dependent values, a TimeDepValues per model. A data set holds one per
// subject, most of them without time-dependent terms, so an empty one is a null pointer (no room)
// and one with values a single block of its count and its values.
class TimeDepValuesByModel {
 public:
  TimeDepValuesByModel() = default;
  TimeDepValuesByModel(const TimeDepValuesByModel& other) { *this = other; }
  TimeDepValuesByModel(TimeDepValuesByModel&& other) noexcept = default;
  TimeDepValuesByModel& operator=(const TimeDepValuesByModel& other);
  TimeDepValuesByModel& operator=(TimeDepValuesByModel&& other) noexcept = default;
  ~TimeDepValuesByModel() = default;

  size_t size() const { return block_ == nullptr ? 0 : block_->size; }
  bool empty() const { return size() == 0; }
  TimeDepValues& operator[](const size_t model) { return ValuesOf(block_.get())[model]; }
  const TimeDepValues& operator[](const size_t model) const {
    return ValuesOf(block_.get())[model];
  }
  const TimeDepValues* begin() const { return ValuesOf(block_.get()); }
  const TimeDepValues* end() const { return begin() + size(); }

  // Keeps the values of the first 'size' models, those of the models added empty; size 0 frees
  // the block.
  void resize(size_t size);
  void push_back(TimeDepValues values);

 private:
  struct Block {
    size_t size = 0;
  };
  static_assert(sizeof(Block) % alignof(TimeDepValues) == 0, "the values follow the count");
  struct BlockDeleter {
    void operator()(Block* block) const;
  };
  using BlockPtr = std::unique_ptr<Block, BlockDeleter>;

  static TimeDepValues* ValuesOf(Block* block) {
    return block == nullptr
               ? nullptr
               : reinterpret_cast<TimeDepValues*>(reinterpret_cast<char*>(block) + sizeof(Block));
  }

  BlockPtr block_;
};

}  // namespace file_reader_utils
