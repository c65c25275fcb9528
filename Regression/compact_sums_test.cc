#include "Regression/compact_sums.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Regression/mple_for_interval_censored_data.h"
#include "Regression/mple_for_interval_censored_data_test_support.h"

namespace regression {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using std::pair;
using std::set;
using std::vector;

const double kInf = std::numeric_limits<double>::infinity();

// One event type's input in the engines' dense layout.
struct DenseInput {
  set<double> distinct_times;
  vector<double> lower;
  vector<double> upper;
  vector<vector<bool>> is_time_indep;
  vector<pair<VectorXd, MatrixXd>> x;
};

// Seeded random subjects on a coarse time grid, so that bounds tie: left-censored (L = 0),
// interior and right-censored intervals, and every fifth subject with a time-dependent covariate
// (flags true, false, true) among subjects whose three covariates are all time-independent.
DenseInput RandomInput(const int n, const unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> grid(1, 12);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  DenseInput in;
  for (int i = 0; i < n; ++i) {
    const double u = unit(rng);
    double lower = 0.5 * grid(rng);
    double upper = lower + 0.5 * grid(rng);
    if (u < 0.2) lower = 0.0;
    if (u > 0.8) upper = kInf;
    in.lower.push_back(lower);
    in.upper.push_back(upper);
    if (lower > 0.0) in.distinct_times.insert(lower);
    if (upper < kInf) in.distinct_times.insert(upper);
  }
  const int M = static_cast<int>(in.distinct_times.size());
  for (int i = 0; i < n; ++i) {
    if (i % 5 == 3) {
      VectorXd values(2);
      values << (unit(rng) < 0.5 ? 1.0 : 0.0), normal(rng);
      MatrixXd rows(1, M);
      for (int m = 0; m < M; ++m) rows(0, m) = 0.3 * m / M + 0.5 * normal(rng);
      in.x.emplace_back(values, rows);
      in.is_time_indep.push_back({true, false, true});
    } else {
      VectorXd values(3);
      values << (unit(rng) < 0.5 ? 1.0 : 0.0), normal(rng), normal(rng);
      in.x.emplace_back(values, MatrixXd());
      in.is_time_indep.push_back({true, true, true});
    }
  }
  return in;
}

// The dense weights of the factored form, built from the times rather than the layout's counts:
// w_im = f_i lambda_m exp(beta . X_im) for L_i < t_m <= U_i < infinity.
MatrixXd DenseWeights(const DenseInput& in, const VectorXd& lambda,
                      const vector<VectorXd>& exp_beta_x, const VectorXd& factor) {
  const vector<double> times(in.distinct_times.begin(), in.distinct_times.end());
  MatrixXd weights = MatrixXd::Zero(in.lower.size(), times.size());
  for (size_t i = 0; i < in.lower.size(); ++i) {
    if (in.upper[i] == kInf) continue;
    for (size_t m = 0; m < times.size(); ++m) {
      if (in.lower[i] < times[m] && times[m] <= in.upper[i]) {
        const double e = exp_beta_x[i].size() == 1 ? exp_beta_x[i](0) : exp_beta_x[i](m);
        weights(i, m) = lambda(m) * e * factor(i);
      }
    }
  }
  return weights;
}

// exp(beta . X_im) of the subject in slot at every distinct time, from its pieces.
VectorXd PieceExpAtEveryTime(const CompactEventData& data, const CompactExpBetaX& e,
                             const int32_t slot) {
  VectorXd values(data.M_);
  for (int64_t k = data.piece_begin_[slot]; k < data.piece_begin_[slot + 1]; ++k) {
    for (int32_t m = data.piece_start_[k]; m < data.piece_end_[k]; ++m) values(m) = e.time_dep_(k);
  }
  return values;
}

void ExpectClose(const VectorXd& actual, const VectorXd& expected, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  const double scale = std::max(1.0, expected.cwiseAbs().maxCoeff());
  for (Eigen::Index k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(actual(k), expected(k), 1e-10 * scale) << what << " entry " << k;
  }
}

class CompactSumsTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(CompactSumsTest, MatchDenseStepsOnRandomData) {
  const DenseInput in = RandomInput(80, GetParam());
  const int64_t M = static_cast<int64_t>(in.distinct_times.size());
  CompactEventData data;
  ASSERT_TRUE(
      BuildCompactEventData(in.distinct_times, in.lower, in.upper, in.is_time_indep, in.x, &data));
  std::mt19937_64 rng(GetParam() + 1000);
  std::uniform_real_distribution<double> unit(0.5, 1.5);
  VectorXd beta(3);
  beta << 0.4, -0.3, 0.2;
  VectorXd lambda(M);
  for (int64_t m = 0; m < M; ++m) lambda(m) = 0.1 * unit(rng);
  VectorXd v(in.lower.size());
  VectorXd factor(in.lower.size());
  for (Eigen::Index i = 0; i < v.size(); ++i) {
    v(i) = unit(rng);
    factor(i) = unit(rng);
  }

  vector<VectorXd> dense_e;
  ASSERT_TRUE(MpleForIntervalCensoredData::ComputeExpBetaX(beta, in.is_time_indep, in.x, &dense_e));
  CompactExpBetaX e;
  ASSERT_TRUE(ComputeCompactExpBetaX(data, beta, &e));
  for (size_t i = 0; i < dense_e.size(); ++i) {
    const int32_t slot = data.time_dep_slot_[i];
    ExpectClose(
        slot < 0 ? VectorXd::Constant(1, e.by_subject_(i)) : PieceExpAtEveryTime(data, e, slot),
        dense_e[i], "exp(beta . X)");
  }

  VectorXd dense_s_l, dense_s_u, s_l, s_u, cumulative;
  ASSERT_TRUE(MpleForIntervalCensoredData::ComputeS(in.distinct_times, in.lower, lambda, dense_e,
                                                    &dense_s_l));
  ASSERT_TRUE(MpleForIntervalCensoredData::ComputeS(in.distinct_times, in.upper, lambda, dense_e,
                                                    &dense_s_u));
  ASSERT_TRUE(ComputeCompactS(data, lambda, e, &cumulative, &s_l, &s_u));
  ExpectClose(s_l, dense_s_l, "S_L");
  for (Eigen::Index i = 0; i < s_u.size(); ++i) {
    if (in.upper[i] == kInf) {
      EXPECT_EQ(s_u(i), kInf);
    } else {
      EXPECT_NEAR(s_u(i), dense_s_u(i), 1e-10 * std::max(1.0, dense_s_u(i))) << i;
    }
  }

  const MatrixXd weights = DenseWeights(in, lambda, dense_e, factor);
  MatrixXd expanded;
  ExpandCompactWeights(data, lambda, e, factor, &expanded);
  EXPECT_NEAR((expanded - weights).cwiseAbs().maxCoeff(), 0.0, 1e-15);

  vector<vector<MatrixXd>> x_x_transpose;
  vector<vector<bool>> risk;
  ASSERT_TRUE(
      MpleForIntervalCensoredData::ComputeXTimesXTranspose(in.is_time_indep, in.x, &x_x_transpose));
  ASSERT_TRUE(MpleForIntervalCensoredData::ComputeRiStarIndicator(in.distinct_times, in.lower,
                                                                  in.upper, &risk));
  VectorXd dense_beta, dense_lambda;
  ASSERT_TRUE(MpleForIntervalCensoredData::DoMStep(3, beta, v, weights, dense_e, in.is_time_indep,
                                                   in.x, x_x_transpose, risk, &dense_beta,
                                                   &dense_lambda));
  CompactMStepWorkspace workspace;
  VectorXd new_beta, new_lambda;
  ASSERT_TRUE(
      CompactMStep(3, data, beta, lambda, e, v, factor, &workspace, &new_beta, &new_lambda));
  ExpectClose(new_beta, dense_beta, "new beta");
  ExpectClose(new_lambda, dense_lambda, "new lambda");

  // Jumps at fixed coefficients, as a profile-likelihood iteration forms them.
  vector<double> s0;
  VectorXd dense_profile_lambda, profile_lambda;
  ASSERT_TRUE(MpleForIntervalCensoredData::ComputeS0(beta, v, in.is_time_indep, in.x, risk, &s0));
  ASSERT_TRUE(
      MpleForIntervalCensoredData::ComputeNewLambda(weights, s0, risk, &dense_profile_lambda));
  ASSERT_TRUE(CompactNewLambda(data, lambda, e, v, factor, &workspace, &profile_lambda));
  ExpectClose(profile_lambda, dense_profile_lambda, "profile lambda");
}

INSTANTIATE_TEST_SUITE_P(Seeds, CompactSumsTest, ::testing::Values(1u, 2u, 3u, 4u));

// Weights enter a running sum where intervals start and leave it where they end. Times {1, 2, 3}:
// A = (0, 1] with weight 1, B = (0, 2] with weight 1e-16, C right-censored at 3, all in every risk
// set they reach, v = 1, beta = 0 and jumps 1: W = (1 + 1e-16, 1e-16, 0) and S0 = (3, 2, 1), so
// the new jumps are (1/3, 1e-16/2, 0). B's weight is below the rounding of A's, yet it must stay
// after A leaves, and the time that no interval holds gets a jump of exactly 0, never the negative
// rounding left over from what entered and left before it.
TEST(CompactSumsTest, SmallWeightsSurviveLargeOnesLeavingTheRunningSum) {
  const set<double> times = {1.0, 2.0, 3.0};
  const vector<double> lower = {0.0, 0.0, 3.0};
  const vector<double> upper = {1.0, 2.0, kInf};
  const vector<vector<bool>> flags(3, vector<bool>{true});
  vector<pair<VectorXd, MatrixXd>> x;
  for (int i = 0; i < 3; ++i) x.emplace_back(VectorXd::Constant(1, 0.5 * i), MatrixXd());
  CompactEventData data;
  ASSERT_TRUE(BuildCompactEventData(times, lower, upper, flags, x, &data));
  CompactExpBetaX e;
  ASSERT_TRUE(ComputeCompactExpBetaX(data, VectorXd::Zero(1), &e));
  const VectorXd factor = (VectorXd(3) << 1.0, 1e-16, 1.0).finished();
  CompactMStepWorkspace workspace;
  VectorXd new_lambda;
  ASSERT_TRUE(CompactNewLambda(data, VectorXd::Ones(3), e, VectorXd::Ones(3), factor, &workspace,
                               &new_lambda));
  EXPECT_DOUBLE_EQ(new_lambda(0), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(new_lambda(1), 0.5e-16);
  EXPECT_EQ(new_lambda(2), 0.0);
}

// A kept buffer that cannot grow is left empty: Eigen frees the old buffer before it allocates the
// new one and keeps the freed pointer when that allocation throws, for the owner's destructor to
// free again. A layout that claims more subjects than the address space holds makes the allocation
// throw before it is tried.
TEST(CompactSumsFailureTest, BufferThatCannotGrowIsLeftEmpty) {
  const vector<vector<bool>> flags(2, vector<bool>{true});
  vector<pair<VectorXd, MatrixXd>> x(2, {VectorXd::Ones(1), MatrixXd()});
  CompactEventData data;
  ASSERT_TRUE(BuildCompactEventData({1.0, 2.0}, {0.0, 1.0}, {1.0, 2.0}, flags, x, &data));
  CompactExpBetaX e;
  ASSERT_TRUE(ComputeCompactExpBetaX(data, VectorXd::Zero(1), &e));
  ASSERT_EQ(e.by_subject_.size(), 2);
  data.n_ = int64_t{1} << 61;
  EXPECT_THROW(ComputeCompactExpBetaX(data, VectorXd::Zero(1), &e), std::bad_alloc);
  EXPECT_EQ(e.by_subject_.size(), 0);
  EXPECT_EQ(e.by_subject_.data(), nullptr);
}

TEST(CompactSumsLayoutTest, CountsOfBoundsAndRiskSets) {
  // Times {1, 2, 3, 4}: (1, 3] has weights at 2 and 3 and is at risk through 3; (0, 2] at 1 and
  // 2; a subject right-censored at 2 has no weights and is at risk through 2; (4, inf) at risk
  // through 4; a bound equal to a distinct time counts that time.
  const set<double> times = {1.0, 2.0, 3.0, 4.0};
  const vector<double> lower = {1.0, 0.0, 2.0, 4.0};
  const vector<double> upper = {3.0, 2.0, kInf, kInf};
  const vector<vector<bool>> flags(4, vector<bool>{true});
  vector<pair<VectorXd, MatrixXd>> x;
  for (int i = 0; i < 4; ++i) x.emplace_back(VectorXd::Constant(1, i), MatrixXd());
  CompactEventData data;
  ASSERT_TRUE(BuildCompactEventData(times, lower, upper, flags, x, &data));
  EXPECT_EQ(data.lower_count_, (vector<int32_t>{1, 0, 2, 4}));
  EXPECT_EQ(data.upper_count_, (vector<int32_t>{3, 2, 4, 4}));
  EXPECT_EQ(data.risk_count_, (vector<int32_t>{3, 2, 2, 4}));
  EXPECT_EQ(data.right_censored_, (vector<uint8_t>{0, 0, 1, 1}));
  EXPECT_EQ(data.subjects_by_risk_end_, (vector<int32_t>{3, 0, 1, 2}));
}

// The jump that the likelihood sends to infinity, worked by hand: the first distinct time beyond
// every left end, where some interval that is not right-censored reaches it. Holding it lays out
// the subjects whose intervals reach it as right-censored at their left ends (their likelihood is
// the survival to L, the survival from that time on being 0), and leaves the others as they were.
TEST(CompactSumsLayoutTest, InfiniteJumpIsTheFirstTimeBeyondEveryLeftEnd) {
  struct Case {
    const char* what;
    vector<double> lower;
    vector<double> upper;
    int64_t jump;
    vector<uint8_t> held_right_censored;
  };
  const Case cases[] = {
      {"exact times (t - 1, t]: the last time", {0, 1, 2}, {1, 2, 3}, 2, {0, 0, 1}},
      {"a subject right-censored at the last time needs survival there",
       {0, 1, 3},
       {1, 2, kInf},
       -1,
       {}},
      {"right-censored at an earlier time; (1, 3] reaches 3", {2, 1}, {kInf, 3}, 2, {1, 1}},
      {"two times beyond the largest left end: the first", {0, 1, 0}, {1, 3, 5}, 1, {0, 1, 1}},
      {"every interval reaches the last left end's time only", {0, 2}, {2, kInf}, -1, {}},
      {"all left ends 0: the first time", {0, 0}, {1, 2}, 0, {1, 1}},
  };
  for (const Case& c : cases) {
    set<double> times;
    vector<pair<VectorXd, MatrixXd>> x;
    for (size_t i = 0; i < c.lower.size(); ++i) {
      if (c.lower[i] > 0.0) times.insert(c.lower[i]);
      if (c.upper[i] < kInf) times.insert(c.upper[i]);
      x.emplace_back(VectorXd::Constant(1, 1.0), MatrixXd());
    }
    const vector<vector<bool>> flags(c.lower.size(), vector<bool>{true});
    CompactEventData data;
    ASSERT_TRUE(BuildCompactEventData(times, c.lower, c.upper, flags, x, &data)) << c.what;
    const CompactEventData before = data;
    EXPECT_EQ(InfiniteJumpOf(data), c.jump) << c.what;
    EXPECT_EQ(HoldInfiniteJump(&data), c.jump >= 0) << c.what;
    EXPECT_EQ(data.infinite_jump_, c.jump) << c.what;
    if (c.jump < 0) {
      EXPECT_EQ(data.right_censored_, before.right_censored_) << c.what;
      continue;
    }
    EXPECT_EQ(data.right_censored_, c.held_right_censored) << c.what;
    vector<int32_t> held;
    for (int64_t i = 0; i < data.n_; ++i) {
      if (before.right_censored_[i] == 0 && data.right_censored_[i] != 0) {
        held.push_back(static_cast<int32_t>(i));
        EXPECT_EQ(data.upper_count_[i], data.M_) << c.what << " subject " << i;
        EXPECT_EQ(data.risk_count_[i], data.lower_count_[i]) << c.what << " subject " << i;
      } else {
        EXPECT_EQ(data.upper_count_[i], before.upper_count_[i]) << c.what << " subject " << i;
        EXPECT_EQ(data.risk_count_[i], before.risk_count_[i]) << c.what << " subject " << i;
      }
    }
    // The risk ends moved: the subjects by risk end follow them.
    for (size_t j = 1; j < data.subjects_by_risk_end_.size(); ++j) {
      EXPECT_GE(data.risk_count_[data.subjects_by_risk_end_[j - 1]],
                data.risk_count_[data.subjects_by_risk_end_[j]])
          << c.what;
    }
    // The subjects moved are on record.
    EXPECT_EQ(data.held_subjects_, held) << c.what;
    // Held once, nothing is left for the likelihood to send to infinity.
    EXPECT_EQ(InfiniteJumpOf(data), -1) << c.what;
  }
}

// Time-dependent values given as steps (some consecutive ones equal) lay out as the same values
// given at every distinct time.
TEST(CompactSumsLayoutTest, PiecesLayOutAsTheValuesAtEveryTime) {
  for (const unsigned seed : {5u, 6u, 7u}) {
    DenseInput in = RandomInput(60, seed);
    const int32_t M = static_cast<int32_t>(in.distinct_times.size());
    std::mt19937_64 rng(seed);
    vector<file_reader_utils::TimeDepValues> pieces(in.x.size());
    vector<pair<VectorXd, MatrixXd>> x_without_rows;
    vector<int32_t> time_indep_subjects;
    for (size_t i = 0; i < in.x.size(); ++i) {
      x_without_rows.emplace_back(in.x[i].first, MatrixXd());
      MatrixXd& rows = in.x[i].second;
      if (rows.size() == 0) {
        time_indep_subjects.push_back(static_cast<int32_t>(i));
        continue;
      }
      file_reader_utils::TimeDepValues& held = pieces[i];
      held = file_reader_utils::TimeDepValues(1, M);
      double value = 0.0;
      for (int32_t m = 0; m < M; ++m) {
        if (m == 0 || rng() % 4 == 0) {
          value = static_cast<double>(rng() % 3);
          ASSERT_TRUE(held.AppendStep(m, &value));
        }
        rows(0, m) = value;
      }
    }
    CompactEventData dense;
    CompactEventData from_pieces;
    ASSERT_TRUE(BuildCompactEventData(in.distinct_times, in.lower, in.upper, in.is_time_indep, in.x,
                                      &dense));
    ASSERT_TRUE(BuildCompactEventData(in.distinct_times, in.lower, in.upper, in.is_time_indep,
                                      x_without_rows, pieces, &from_pieces));
    mple_test::ExpectSameLayout(from_pieces, dense);
    // Beside subjects with time-dependent covariates, the others are listed in subject order.
    ASSERT_LT(time_indep_subjects.size(), in.x.size());
    EXPECT_EQ(from_pieces.time_indep_subjects_, time_indep_subjects);
  }

  // Pieces that do not start at 0, or step back, or start past the distinct times cannot be held;
  // values over other distinct times than the layout's are refused.
  const set<double> times = {1.0, 2.0, 3.0};
  const vector<vector<bool>> flags = {{false}};
  const vector<pair<VectorXd, MatrixXd>> x = {{VectorXd(), MatrixXd()}};
  for (const vector<int32_t>& starts :
       {vector<int32_t>{1, 2}, vector<int32_t>{0, 2, 1}, vector<int32_t>{0, 3}}) {
    file_reader_utils::TimeDepValues values(1, 3);
    bool all_taken = true;
    for (const int32_t start : starts) {
      const double value = static_cast<double>(start);
      all_taken = values.AppendStep(start, &value) && all_taken;
    }
    EXPECT_FALSE(all_taken);
  }
  for (const int64_t num_times : {2, 4}) {
    vector<file_reader_utils::TimeDepValues> pieces(1,
                                                    file_reader_utils::TimeDepValues(1, num_times));
    const double value = 0.0;
    ASSERT_TRUE(pieces[0].AppendStep(0, &value));
    CompactEventData data;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(BuildCompactEventData(times, {0.0}, {2.0}, flags, x, pieces, &data));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR in BuildCompactEventData: subject 1 has bounds (0, 2], 1 covariates and 1 "
              "flags (expected 1), and time-dependent values over " +
                  std::to_string(num_times) + " distinct times (expected 3).\n");
  }
}

// The program's preparation hands a layout tables (the time-independent values at their terms'
// places, p x n, and flags, p x n): subjects with steps, segments and none lay out as from the
// subjects' lists, the table taken over as the values of the subjects without pieces.
TEST(CompactSumsLayoutTest, TablesLayOutAsTheLists) {
  for (const unsigned seed : {8u, 9u}) {
    const DenseInput in = RandomInput(50, seed);
    const int64_t n = static_cast<int64_t>(in.x.size());
    const int64_t p = 3;
    auto times =
        std::make_shared<const vector<double>>(in.distinct_times.begin(), in.distinct_times.end());
    const int32_t M = static_cast<int32_t>(times->size());
    MatrixXd table = MatrixXd::Zero(p, n);
    vector<uint8_t> flags(p * n, 1);
    vector<file_reader_utils::TimeDepValues> pieces(n);
    vector<pair<VectorXd, MatrixXd>> x_without_rows;
    for (int64_t i = 0; i < n; ++i) {
      const VectorXd& fixed = in.x[i].first;
      x_without_rows.emplace_back(fixed, MatrixXd());
      if (in.x[i].second.size() == 0) {
        table.col(i) = fixed;
        continue;
      }
      // Covariate 1 varies: a step to time M / 2, then a line to the last time.
      table(0, i) = fixed(0);
      table(2, i) = fixed(1);
      flags[i * p + 1] = 0;
      pieces[i] = file_reader_utils::TimeDepValues(1, times, 2);
      const double first = 0.25 * static_cast<double>(i % 7);
      file_reader_utils::LinearSegmentTerm line;
      line.earlier_time_ = (*times)[M / 2];
      line.earlier_value_ = first;
      line.later_time_ = times->back() + 1.0;
      line.later_value_ = first + 2.0;
      ASSERT_TRUE(pieces[i].AppendStep(0, &first));
      ASSERT_TRUE(pieces[i].AppendSegment(M / 2, &first, {line}));
    }
    CompactEventData from_lists;
    ASSERT_TRUE(BuildCompactEventData(in.distinct_times, in.lower, in.upper, in.is_time_indep,
                                      x_without_rows, pieces, &from_lists));
    ASSERT_GT(from_lists.segment_times_, 0);
    CompactEventData from_tables;
    const CompactSubjectTables tables{&in.lower, &in.upper, &flags, &pieces};
    ASSERT_TRUE(BuildCompactEventData(in.distinct_times, tables, &table, &from_tables));
    mple_test::ExpectSameLayout(from_tables, from_lists);
  }
  // A term flagged time-dependent without its steps: the subject's terms do not make p covariates.
  const set<double> times = {1.0, 2.0};
  MatrixXd table = MatrixXd::Ones(2, 2);
  const vector<uint8_t> flags = {1, 1, 1, 0};
  const vector<double> lower = {0.0, 1.0};
  const vector<double> upper = {1.0, kInf};
  CompactEventData data;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(BuildCompactEventData(times, {&lower, &upper, &flags, nullptr}, &table, &data));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in BuildCompactEventData: subject 2 has bounds (1, inf], 1 covariates and 2 "
            "flags (expected 2), and time-dependent values over 0 distinct times (expected 2).\n");
}

TEST(CompactSumsLayoutTest, RefusesInconsistentInput) {
  const set<double> times = {1.0, 2.0};
  const vector<vector<bool>> flags = {{true}, {false}};
  struct Case {
    const char* name;
    vector<double> lower;
    int64_t time_dep_columns;
    const char* message;
  };
  const Case cases[] = {
      {"three columns for two times",
       {0.0, 1.0},
       3,
       "ERROR in BuildCompactEventData: subject 2 has bounds (1, 2], 1 covariates and 1 flags "
       "(expected 1), and 3 time-dependent columns (expected 2).\n"},
      {"one lower bound for two subjects",
       {0.0},
       2,
       "ERROR in BuildCompactEventData: Mismatching dimensions on inputs: distinct_times.size(): "
       "2, lower_time_bounds.size(): 1, upper_time_bounds.size(): 2, is_time_indep.size(): 2, "
       "x.size(): 2, p: 1\n"},
      {"a NaN bound",
       {0.0, std::nan("")},
       2,
       "ERROR in BuildCompactEventData: subject 2 has bounds (nan, 2], 1 covariates and 1 flags "
       "(expected 1), and 2 time-dependent columns (expected 2).\n"},
  };
  for (const Case& c : cases) {
    vector<pair<VectorXd, MatrixXd>> x;
    x.emplace_back(VectorXd::Constant(1, 1.0), MatrixXd());
    x.emplace_back(VectorXd(), MatrixXd::Zero(1, c.time_dep_columns));
    CompactEventData data;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(BuildCompactEventData(times, c.lower, {1.0, 2.0}, flags, x, &data)) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
  }
}

TEST(CompactSumsFailureTest, SingularInformationAndEmptyRiskSet) {
  // A covariate that is 0 for everyone gives a singular information matrix.
  const set<double> times = {1.0, 2.0};
  const vector<vector<bool>> flags(2, vector<bool>{true, true});
  vector<pair<VectorXd, MatrixXd>> x;
  for (int i = 0; i < 2; ++i) x.emplace_back(VectorXd::Constant(2, 0.0), MatrixXd());
  x[1].first(0) = 1.0;
  CompactEventData data;
  ASSERT_TRUE(BuildCompactEventData(times, {0.0, 1.0}, {1.0, 2.0}, flags, x, &data));
  CompactExpBetaX e;
  ASSERT_TRUE(ComputeCompactExpBetaX(data, VectorXd::Zero(2), &e));
  CompactMStepWorkspace workspace;
  VectorXd new_beta, new_lambda;
  const VectorXd ones = VectorXd::Ones(2);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(CompactMStep(7, data, VectorXd::Zero(2), VectorXd::Constant(2, 0.5), e, ones, ones,
                            &workspace, &new_beta, &new_lambda));
  // Posterior means of 0 leave the risk set of the first time with S0 = 0.
  EXPECT_FALSE(CompactNewLambda(data, VectorXd::Constant(2, 0.5), e, VectorXd::Zero(2), ones,
                                &workspace, &new_lambda));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR: E-M algorithm failed on iteration 7 due to singular information "
                     "matrix.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ERROR: The relative hazards of the subjects at risk at distinct time 1 (1) "
                     "add up to 0, not a positive number: no subject at risk there has a hazard "
                     "above zero.\n"),
            std::string::npos)
      << out;
}

// Four subjects whose covariate steps from 0 to 1, 1.1, 1.2 and 1.3 at the third of the times
// {1, 2, 3, 4} and one whose covariate is 0 throughout, in (0, 3] or (0, 4], v = 1, weight factors
// 1 and jumps 1/4. Each step subject's share of S0 enters where its risk set ends as
// exp(beta X) and leaves at the step as exp(beta X) - 1, so S0 at the first two times is 5 only as
// a difference of running sums. Every weight is at risk, W_m = lambda_m S0_m, and the new jumps
// are the old ones. With exp(beta X) beyond 2^53 the 1s are lost in the difference (what is left
// was -4.29497e+09): the steps must refuse, naming the time, rather than divide by it.
TEST(CompactSumsFailureTest, RiskSetSumLostToCancellationIsRefused) {
  const set<double> times = {1.0, 2.0, 3.0, 4.0};
  vector<vector<bool>> flags;
  vector<pair<VectorXd, MatrixXd>> x;
  for (int i = 0; i < 4; ++i) {
    flags.push_back({false});
    const double step = 1.0 + 0.1 * i;
    x.emplace_back(VectorXd(), (MatrixXd(1, 4) << 0.0, 0.0, step, step).finished());
  }
  flags.push_back({true});
  x.emplace_back(VectorXd::Zero(1), MatrixXd());
  CompactEventData data;
  ASSERT_TRUE(BuildCompactEventData(times, vector<double>(5, 0.0), {3.0, 4.0, 3.0, 4.0, 4.0}, flags,
                                    x, &data));
  const VectorXd lambda = VectorXd::Constant(4, 0.25);
  const VectorXd ones = VectorXd::Ones(5);
  struct Case {
    double beta;
    bool sound;
  };
  // exp(1) keeps every digit of the difference; exp(45) is about 3.5e19.
  const Case cases[] = {{1.0, true}, {45.0, false}};
  for (const Case& c : cases) {
    const VectorXd beta = VectorXd::Constant(1, c.beta);
    CompactExpBetaX e;
    ASSERT_TRUE(ComputeCompactExpBetaX(data, beta, &e));
    CompactMStepWorkspace workspace;
    VectorXd new_beta, new_lambda;
    testing::internal::CaptureStdout();
    const bool jumps = CompactNewLambda(data, lambda, e, ones, ones, &workspace, &new_lambda);
    const bool step =
        CompactMStep(3, data, beta, lambda, e, ones, ones, &workspace, &new_beta, &new_lambda);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(jumps, c.sound) << c.beta << "\n" << out;
    EXPECT_EQ(step, c.sound) << c.beta << "\n" << out;
    if (c.sound) {
      EXPECT_EQ(out, "") << c.beta;
      continue;
    }
    // The jumps check the times from the first, the sweep of the M-step from the last.
    for (const char* failure :
         {"ERROR: The relative hazards of the subjects at risk at distinct time 1 (",
          "ERROR: The relative hazards of the subjects at risk at distinct time 2 ("}) {
      EXPECT_NE(out.find(" left the risk set: they lost their digits, as they do when coefficients "
                         "grow without bound.\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find(failure), std::string::npos) << failure << "\n" << out;
    }
  }
  // The sound case's jumps, from the sums that kept their digits.
  CompactExpBetaX e;
  ASSERT_TRUE(ComputeCompactExpBetaX(data, VectorXd::Ones(1), &e));
  CompactMStepWorkspace workspace;
  VectorXd new_lambda;
  ASSERT_TRUE(CompactNewLambda(data, lambda, e, ones, ones, &workspace, &new_lambda));
  ExpectClose(new_lambda, lambda, "jumps");
}

TEST(CompactSumsOrderTest, StepsFromTheSumsCheckTheirCalls) {
  const DenseInput in = RandomInput(20, 3);
  CompactEventData data;
  ASSERT_TRUE(
      BuildCompactEventData(in.distinct_times, in.lower, in.upper, in.is_time_indep, in.x, &data));
  CompactExpBetaX e;
  ASSERT_TRUE(ComputeCompactExpBetaX(data, VectorXd::Zero(3), &e));
  const VectorXd lambda = VectorXd::Constant(data.M_, 0.1);
  const VectorXd ones = VectorXd::Ones(data.n_);
  struct Case {
    const char* name;
    bool start;
    bool score;
    // Subjects added after the start.
    int64_t added;
    // The step: MStepFromSums, else NewLambdaFromSums.
    bool m_step;
    const char* message;
  };
  const Case cases[] = {
      {"full M-step", true, true, data.n_, true, nullptr},
      {"full jumps", true, false, data.n_, false, nullptr},
      {"jumps from sums with the score", true, true, data.n_, false, nullptr},
      {"no start", false, false, 0, false, "were not started before the step"},
      {"subjects added without a start", false, false, data.n_, false,
       "were not started before the step"},
      {"M-step without the score", true, false, data.n_, true,
       "were not started with the score before the step"},
#ifndef NDEBUG
      {"a subject missing", true, true, data.n_ - 1, true, "subjects were added to the sums of"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompactMStepWorkspace workspace;
    if (c.start) workspace.Start(data, lambda, c.score);
    for (int64_t i = 0; i < c.added; ++i) workspace.AddSubject(data, e, i, 1.0, 1.0);
    VectorXd new_beta, new_lambda;
    const auto step = [&]() {
      return c.m_step ? workspace.MStepFromSums(1, data, VectorXd::Zero(3), lambda, e, ones,
                                                &new_beta, &new_lambda)
                      : workspace.NewLambdaFromSums(data, lambda, e, ones, &new_lambda);
    };
    testing::internal::CaptureStdout();
    const bool first = step();
    // The step took the sums: a second one finds them not started.
    const bool second = step();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, c.message == nullptr) << out;
    if (c.message != nullptr) {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    EXPECT_FALSE(second);
    EXPECT_NE(out.find("were not started"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace regression
