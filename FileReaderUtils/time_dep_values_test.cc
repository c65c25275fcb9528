#include "FileReaderUtils/time_dep_values.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace file_reader_utils {
namespace {

using std::vector;

// Distinct times 1, 2, 3, 3.5, 4, 5 and a covariate seen at 2 (value 1) and at 4 (value 3): on a
// straight line between them it is 2 at 3 and 2.5 at 3.5.
LinearSegmentTerm LineFrom2To4(const bool standardized) {
  LinearSegmentTerm line;
  line.earlier_time_ = 2.0;
  line.earlier_value_ = 1.0;
  line.later_time_ = 4.0;
  line.later_value_ = 3.0;
  line.standardized_ = standardized;
  line.mean_ = 1.0;
  line.std_dev_ = 2.0;
  return line;
}

TimeDepValues StepsAndSegment(const bool standardized) {
  const auto times = std::make_shared<const vector<double>>(vector<double>{1, 2, 3, 3.5, 4, 5});
  // Two terms: a step term (row 0) and the line (row 1).
  TimeDepValues values(2, times);
  const double before[2] = {7.0, standardized ? 0.0 : 1.0};
  EXPECT_TRUE(values.AppendStep(0, before));
  const double at_start[2] = {7.0, LineFrom2To4(standardized).ValueAt(3.0)};
  LinearSegmentTerm line = LineFrom2To4(standardized);
  line.row_ = 1;
  EXPECT_TRUE(values.AppendSegment(2, at_start, {line}));
  const double after[2] = {8.0, standardized ? 1.0 : 3.0};
  EXPECT_TRUE(values.AppendStep(4, after));
  return values;
}

TEST(TimeDepValuesTest, SegmentsGiveTheStraightLineBetweenTheirRows) {
  struct Case {
    bool standardized;
    double at_3;
    double at_3_5;
  };
  // Standardized by mean 1 and standard deviation 2: (2 - 1) / 2 and (2.5 - 1) / 2.
  for (const Case& c : {Case{false, 2.0, 2.5}, Case{true, 0.5, 0.75}}) {
    const TimeDepValues values = StepsAndSegment(c.standardized);
    ASSERT_EQ(values.NumPieces(), 3);
    EXPECT_EQ(values.NumTimes(), 6);
    EXPECT_FALSE(values.IsSegment(0));
    EXPECT_TRUE(values.IsSegment(1));
    EXPECT_EQ(values.Start(1), 2);
    EXPECT_EQ(values.End(1), 4);
    EXPECT_EQ(values.End(2), 6);
    EXPECT_EQ(values.Value(1, 2), c.at_3);
    EXPECT_EQ(values.Value(1, 3), c.at_3_5);
    EXPECT_EQ(values.Value(0, 3), 7.0);
    EXPECT_EQ(values.Value(0, 4), 8.0);
    Eigen::MatrixXd expected(2, 6);
    expected << 7, 7, 7, 7, 8, 8, (c.standardized ? 0.0 : 1.0), (c.standardized ? 0.0 : 1.0),
        c.at_3, c.at_3_5, (c.standardized ? 1.0 : 3.0), (c.standardized ? 1.0 : 3.0);
    EXPECT_EQ(values.ToColumns(), expected);
  }
}

TEST(TimeDepValuesTest, StepsMergeOnlyWhenEqualBitForBit) {
  Eigen::MatrixXd columns(1, 5);
  columns << 1.0, 1.0, 0.0, -0.0, 2.0;
  const TimeDepValues values = TimeDepValues::FromColumns(columns);
  // 0 and -0 compare equal but are kept apart, so that every value is the column's double.
  ASSERT_EQ(values.NumPieces(), 4);
  EXPECT_EQ(values.Start(1), 2);
  EXPECT_EQ(values.Start(2), 3);
  EXPECT_TRUE(std::signbit(values.Value(0, 3)));
  EXPECT_EQ(values.ToColumns(), columns);
  EXPECT_EQ(values.PieceAt(1), 0);
  EXPECT_EQ(values.PieceAt(4), 3);
  // No rows: no pieces, the form of a subject without time-dependent terms.
  EXPECT_TRUE(TimeDepValues::FromColumns(Eigen::MatrixXd()).Empty());
}

TEST(TimeDepValuesTest, RefusesPiecesThatDoNotFit) {
  TimeDepValues values(1, 3);
  const double value = 1.0;
  EXPECT_FALSE(values.AppendStep(1, &value));  // the first must start at 0
  EXPECT_TRUE(values.AppendStep(0, &value));
  const double other = 2.0;
  EXPECT_FALSE(values.AppendStep(0, &other));  // starts ascend
  EXPECT_FALSE(values.AppendStep(3, &other));  // within the distinct times
  // A segment needs the times it is valued at.
  LinearSegmentTerm line = LineFrom2To4(false);
  EXPECT_FALSE(values.AppendSegment(1, &other, {line}));
  line.row_ = 1;
  TimeDepValues with_times(1, std::make_shared<const vector<double>>(vector<double>{1, 3, 5}));
  EXPECT_TRUE(with_times.AppendStep(0, &value));
  EXPECT_FALSE(with_times.AppendSegment(1, &other, {line}));  // no such row
  EXPECT_EQ(with_times.NumPieces(), 1);
}

// A copy holds its own pieces and segments: cutting or appending to one leaves the other whole.
TEST(TimeDepValuesTest, CopiesAreIndependent) {
  const TimeDepValues original = StepsAndSegment(false);
  const Eigen::MatrixXd columns = original.ToColumns();
  TimeDepValues cut = original;
  cut.CutTo(2);
  TimeDepValues assigned(1, 6);
  assigned = original;
  const double later[2] = {9.0, 9.0};
  EXPECT_TRUE(assigned.AppendStep(5, later));
  EXPECT_EQ(original.NumPieces(), 3);
  EXPECT_TRUE(original.HasSegments());
  EXPECT_EQ(original.ToColumns(), columns);
  EXPECT_EQ(cut.ToColumns(), columns.leftCols(2));
  EXPECT_EQ(assigned.NumPieces(), 4);
  EXPECT_EQ(assigned.Value(1, 3), 2.5);
  EXPECT_EQ(assigned.Value(0, 5), 9.0);
  const TimeDepValues moved = std::move(assigned);
  EXPECT_EQ(moved.NumPieces(), 4);
  EXPECT_EQ(moved.Times(), original.Times());
  // A value made empty has no rows, times or pieces.
  const TimeDepValues empty;
  EXPECT_EQ(TimeDepValues(empty).NumRows(), 0);
  EXPECT_EQ(empty.NumTimes(), 0);
  EXPECT_EQ(empty.Times(), nullptr);
  EXPECT_FALSE(empty.HasSegments());
}

// Forcing keeps the first distinct times: pieces that start later go, segments too, and the
// piece before them ends at the last kept time.
TEST(TimeDepValuesTest, CutKeepsTheLeadingTimes) {
  struct Case {
    int64_t num_times;
    int64_t pieces;
    bool segment_kept;
  };
  for (const Case& c : {Case{6, 3, true}, Case{5, 3, true}, Case{4, 2, true}, Case{3, 2, true},
                        Case{2, 1, false}}) {
    TimeDepValues values = StepsAndSegment(false);
    const Eigen::MatrixXd before = values.ToColumns();
    values.CutTo(c.num_times);
    EXPECT_EQ(values.NumTimes(), c.num_times);
    ASSERT_EQ(values.NumPieces(), c.pieces) << c.num_times;
    EXPECT_EQ(values.End(values.NumPieces() - 1), c.num_times);
    EXPECT_EQ(values.HasSegments(), c.segment_kept);
    EXPECT_EQ(values.ToColumns(), before.leftCols(c.num_times));
  }
}

// A subject's values per model: growing keeps the earlier models' values and adds empty ones,
// shrinking drops the later ones, and a copy holds its own values. Without models it is one null
// pointer, so a subject without time-dependent terms costs no room beyond it.
TEST(TimeDepValuesTest, ValuesByModelKeepTheirModels) {
  static_assert(sizeof(TimeDepValuesByModel) == sizeof(void*), "one pointer per subject");
  const Eigen::MatrixXd columns = StepsAndSegment(false).ToColumns();
  TimeDepValuesByModel by_model;
  EXPECT_TRUE(by_model.empty());
  EXPECT_EQ(by_model.begin(), by_model.end());
  by_model.resize(2);
  by_model[1] = StepsAndSegment(false);
  by_model.push_back(StepsAndSegment(true));
  ASSERT_EQ(by_model.size(), 3u);
  EXPECT_TRUE(by_model[0].Empty());
  EXPECT_EQ(by_model[1].ToColumns(), columns);
  EXPECT_EQ(by_model[2].ToColumns(), StepsAndSegment(true).ToColumns());
  TimeDepValuesByModel copy = by_model;
  copy[1].CutTo(2);
  copy.resize(2);
  TimeDepValuesByModel assigned;
  assigned = copy;
  assigned.resize(0);
  EXPECT_TRUE(assigned.empty());
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[1].ToColumns(), columns.leftCols(2));
  ASSERT_EQ(by_model.size(), 3u);
  EXPECT_EQ(by_model[1].ToColumns(), columns);
  int64_t pieces = 0;
  for (const TimeDepValues& values : by_model) pieces += values.NumPieces();
  EXPECT_EQ(pieces, 2 * StepsAndSegment(false).NumPieces());
}

}  // namespace
}  // namespace file_reader_utils
