/*
 * Checks which tallies and matrices the sizing routines touch, what lengths they end with and
 * which values survive. Most cases seed a record or start from an empty one, call a routine, and
 * then compare both the selected parts and the parts that should have stayed as they were. Refused
 * arguments are tried on records that already have a size, so an unwanted change would show.
 */
#include "MathUtils/iteration_data.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"

namespace math_utils {
namespace {

using file_reader_utils::AnalysisParams;

// Clearing standard_ is enough because the other flags start out false. Tests that pass a plain
// AnalysisParams rely on standard_ starting out true.
AnalysisParams NoFlags() {
  AnalysisParams params;
  params.standard_ = false;
  return params;
}

// Looks at all five vectors, so one left out of the resizing fails under the given name.
void ExpectTallyLength(const IterationTallies& t, const size_t n, const char* name) {
  EXPECT_EQ(t.counts_1_.size(), n) << name;
  EXPECT_EQ(t.counts_2_.size(), n) << name;
  EXPECT_EQ(t.counts_3_.size(), n) << name;
  EXPECT_EQ(t.counts_4_.size(), n) << name;
  EXPECT_EQ(t.sums_.size(), n) << name;
}

TEST(IterationDataTest, EachFlagSizesItsOwnTallies) {
  struct Case {
    const char* name;
    // Pointers to members pair a flag with the record it should size, which lets one loop body
    // serve all five analyses.
    bool AnalysisParams::*flag;
    IterationTallies IterationDataForModel::*tallies;
  };
  const Case cases[] = {
      {"standard", &AnalysisParams::standard_, &IterationDataForModel::standard_tallies_},
      {"log-rank", &AnalysisParams::log_rank_, &IterationDataForModel::log_rank_tallies_},
      {"peto", &AnalysisParams::peto_, &IterationDataForModel::peto_tallies_},
      {"score", &AnalysisParams::score_method_, &IterationDataForModel::score_method_tallies_},
      {"satterthwaite", &AnalysisParams::satterthwaite_,
       &IterationDataForModel::satterthwaite_tallies_},
  };
  for (const Case& c : cases) {
    AnalysisParams params = NoFlags();
    params.*c.flag = true;
    IterationDataForModel data;
    InitializeIterationDataForModel(3, params, &data);
    // Comparing addresses picks out the case under test: its record must have length 3, and the
    // other four must still be empty because data is new in each round.
    for (const Case& other : cases) {
      ExpectTallyLength(data.*other.tallies, &other == &c ? 3 : 0, c.name);
    }
    EXPECT_EQ((data.*c.tallies).counts_4_, (std::vector<int32_t>{0, 0, 0})) << c.name;
    EXPECT_EQ((data.*c.tallies).sums_, (std::vector<double>{0.0, 0.0, 0.0})) << c.name;
  }
}

TEST(IterationDataTest, FlagsWithoutTalliesAndNoFlags) {
  AnalysisParams params = NoFlags();
  params.robust_ = true;
  params.score_method_width_ = true;
  IterationDataForModel data;
  // Seeded so that a stray resize to 4 would show: sums_ would become {5, 0, 0, 0}.
  data.summary_statistics_.estimates_ = {1.0};
  data.standard_tallies_.sums_ = {5.0};
  InitializeIterationDataForModel(4, params, &data);
  EXPECT_EQ(data.standard_tallies_.sums_, (std::vector<double>{5.0}));
  EXPECT_TRUE(data.standard_tallies_.counts_1_.empty());
  EXPECT_TRUE(data.log_rank_tallies_.sums_.empty());
  EXPECT_EQ(data.summary_statistics_.estimates_, (std::vector<double>{1.0}));
}

TEST(IterationDataTest, ResizingKeepsLeadingEntries) {
  AnalysisParams params;
  // standard_ is already on by default, so two records are resized side by side.
  params.peto_ = true;
  IterationDataForModel data;
  InitializeIterationDataForModel(3, params, &data);
  data.standard_tallies_.counts_2_ = {7, 8, 9};
  data.peto_tallies_.sums_ = {1.5, 2.5, 3.5};

  InitializeIterationDataForModel(5, params, &data);
  EXPECT_EQ(data.standard_tallies_.counts_2_, (std::vector<int32_t>{7, 8, 9, 0, 0}));
  EXPECT_EQ(data.peto_tallies_.sums_, (std::vector<double>{1.5, 2.5, 3.5, 0.0, 0.0}));

  // Shrinking cuts from the end, so the 9 and the appended zeros go.
  InitializeIterationDataForModel(2, params, &data);
  EXPECT_EQ(data.standard_tallies_.counts_2_, (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(data.peto_tallies_.sums_, (std::vector<double>{1.5, 2.5}));

  // Zero is a valid length and empties the vectors, unlike a negative one, which is refused.
  InitializeIterationDataForModel(0, params, &data);
  ExpectTallyLength(data.standard_tallies_, 0, "n = 0");
  ExpectTallyLength(data.peto_tallies_, 0, "n = 0");

  // Refused: a negative length and a null record change nothing.
  InitializeIterationDataForModel(2, params, &data);
  InitializeIterationDataForModel(-1, params, &data);
  ExpectTallyLength(data.standard_tallies_, 2, "n = -1");
  InitializeIterationDataForModel(2, params, nullptr);
}

TEST(IterationDataTest, HolderShapes) {
  struct Case {
    int p;
    int q;
    size_t first_len;
    size_t second_len;
    Eigen::Index cross_rows;
    Eigen::Index cross_cols;
    Eigen::Index single_size;
  };
  // The row with p = 0 shows that an empty first model does not stop the rest: the second model
  // still gets length 2 and the cross matrices become 0 x 2.
  const Case cases[] = {
      {2, 3, 2, 3, 2, 3, 0},
      {1, 1, 1, 1, 1, 1, 1},
      {0, 2, 0, 2, 0, 2, 0},
      {4, 0, 4, 0, 0, 0, 0},  // q < 1: only the first model is sized
  };
  AnalysisParams params_p;
  // The two sides get different flags, so flags handed to the wrong model would fill the wrong
  // record.
  AnalysisParams params_q = NoFlags();
  params_q.log_rank_ = true;
  for (const Case& c : cases) {
    IterationDataHolder holder;
    InitializeIterationDataHolder(c.p, c.q, params_p, params_q, &holder);
    ExpectTallyLength(holder.first_model_.standard_tallies_, c.first_len, "first");
    EXPECT_TRUE(holder.first_model_.log_rank_tallies_.sums_.empty());
    ExpectTallyLength(holder.second_model_.log_rank_tallies_, c.second_len, "second");
    EXPECT_TRUE(holder.second_model_.standard_tallies_.sums_.empty());
    EXPECT_EQ(holder.cross_matrix_one_.rows(), c.cross_rows) << c.p << "," << c.q;
    EXPECT_EQ(holder.cross_matrix_one_.cols(), c.cross_cols) << c.p << "," << c.q;
    EXPECT_EQ(holder.cross_matrix_two_.rows(), c.cross_rows) << c.p << "," << c.q;
    EXPECT_EQ(holder.cross_matrix_two_.cols(), c.cross_cols) << c.p << "," << c.q;
    EXPECT_EQ(holder.single_value_matrix_.size(), c.single_size) << c.p << "," << c.q;
  }
}

TEST(IterationDataTest, HolderResizeKeepsValuesWhenCountUnchanged) {
  IterationDataHolder holder;
  // Stored by columns as 1, 4, 2, 5, 3, 6. Read as 3 x 2, the columns are (1, 4, 2) and (5, 3, 6),
  // hence 4 at (1, 0) and 6 at (2, 1).
  holder.cross_matrix_one_ = (Eigen::MatrixXd(2, 3) << 1, 2, 3, 4, 5, 6).finished();
  holder.single_value_matrix_ = Eigen::MatrixXd::Constant(2, 2, 7.0);
  InitializeIterationDataHolder(3, 2, AnalysisParams(), AnalysisParams(), &holder);
  // Same six elements, column-major storage read under the new shape.
  EXPECT_EQ(holder.cross_matrix_one_.rows(), 3);
  EXPECT_EQ(holder.cross_matrix_one_(0, 0), 1.0);
  EXPECT_EQ(holder.cross_matrix_one_(1, 0), 4.0);
  EXPECT_EQ(holder.cross_matrix_one_(2, 1), 6.0);
  EXPECT_EQ(holder.single_value_matrix_.rows(), 2);  // untouched when p, q are not both 1

  // Negative sizes and a null holder are refused without change.
  InitializeIterationDataHolder(-1, 2, AnalysisParams(), AnalysisParams(), &holder);
  // p is valid here, so this shows that q is checked before the first model is sized; otherwise
  // its tallies would shrink from 3 to 2.
  InitializeIterationDataHolder(2, -2, AnalysisParams(), AnalysisParams(), &holder);
  EXPECT_EQ(holder.first_model_.standard_tallies_.sums_.size(), 3u);
  EXPECT_EQ(holder.cross_matrix_one_.rows(), 3);
  // Nothing can be compared afterwards; the call passes by returning without touching the null
  // holder.
  InitializeIterationDataHolder(1, 1, AnalysisParams(), AnalysisParams(), nullptr);
}

}  // namespace
}  // namespace math_utils
