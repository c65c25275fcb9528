/*
 * Exercises the multivariate engine through its static methods, from input preparation over the
 * E-step to the M-step, against hand-worked numbers, the univariate engine and exact message
 * texts. The later stages build on the earlier ones: MakeData makes a data set, InitializeInput
 * turns it into one record per event type, Nodes and MakeWorkingRecords supply the random-effect
 * nodes and exponentials, and DoEStep yields the weights, posterior means and phi that DoMStep
 * takes. The engine's switches and timers are static state shared by the tests, so EngineTest
 * resets the switches around each test and the timer test empties its list itself.
 */
#include "Regression/multivariate_mple_for_interval_censored_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MathUtils/eq_solver.h"
#include "Regression/mple_for_interval_censored_data.h"
#include "TestUtils/timer_utils.h"

namespace regression {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using file_reader_utils::DependentCovariateEstimates;
using file_reader_utils::TimeDepIntervalCensoredData;
using std::vector;
typedef MultivariateMpleForIntervalCensoredData Engine;

// As an upper end this marks a right-censored outcome.
const double kInf = std::numeric_limits<double>::infinity();
// The integral of e^(-x^2) over the real line, hence the total weight of a Gauss-Hermite rule.
const double kSqrtPi = std::sqrt(3.14159265358979323846);

// Sets the engine switches for one test and restores them afterwards.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::logging_on_ = false;
    Engine::force_one_right_censored_ = false;
    Engine::no_use_pos_def_variance_ = false;
  }
  // SetUp is virtual, so in a derived fixture this call runs the derived version. MStepTest's
  // version calls EngineTest::SetUp first, so the switches are reset there too, at the cost of
  // building its data once more.
  void TearDown() override { SetUp(); }
};

// The event falls after lower and no later than upper: a distinct time equal to lower gets no
// weight in the E-step, one equal to upper does. A lower end of 0 means the event may have come at
// any time up to upper.
struct Interval {
  double lower;
  double upper;
};

// A data set with K event types and time-independent covariates: subject i has outcome
// intervals[i][k] and covariates covariates[i][k] for event type k. The distinct times are the
// positive finite interval ends, as the readers make them.
TimeDepIntervalCensoredData MakeData(const vector<vector<Interval>>& intervals,
                                     const vector<vector<vector<double>>>& covariates) {
  TimeDepIntervalCensoredData data;
  // The number of event types, and below it the number of terms per event type, is read from the
  // first subject, so intervals and covariates must not be empty and the subjects must agree in
  // shape.
  const size_t num_event_types = intervals[0].size();
  data.distinct_times_.resize(num_event_types);
  data.legend_.resize(num_event_types);
  for (size_t k = 0; k < num_event_types; ++k) {
    for (size_t c = 0; c < covariates[0][k].size(); ++c) {
      data.legend_[k].push_back("X_" + std::to_string(c + 1));
    }
  }
  for (size_t i = 0; i < intervals.size(); ++i) {
    file_reader_utils::SubjectInfo subject;
    for (size_t k = 0; k < num_event_types; ++k) {
      file_reader_utils::EventTimeAndCause outcome;
      // The type is the same for right-censored outcomes; an infinite upper_time_ is what sets
      // them apart.
      outcome.censoring_type_ = file_reader_utils::CENSORING_INTERVAL;
      outcome.lower_time_ = intervals[i][k].lower;
      outcome.upper_time_ = intervals[i][k].upper;
      subject.times_.push_back(outcome);
      for (const double end : {outcome.lower_time_, outcome.upper_time_}) {
        // Drops 0, negative ends such as -1, and infinity; the set merges repeated ends. Intervals
        // (1, 3), (2, 5) and (4, infinity) give the times 1, 2, 3, 4, 5.
        if (end > 0.0 && std::isfinite(end)) data.distinct_times_[k].insert(end);
      }
      const vector<double>& values = covariates[i][k];
      // The Map only views the caller's numbers, but the pair stores a VectorXd, so the values are
      // copied. The empty matrix says that the subject has no time-dependent terms.
      subject.linear_terms_values_.emplace_back(
          Eigen::Map<const VectorXd>(values.data(), values.size()), MatrixXd());
      subject.is_time_indep_.push_back(vector<bool>(values.size(), true));
    }
    data.subject_info_.push_back(subject);
  }
  return data;
}

// Evaluates the transformation at x, the variable name its expression uses. A failed evaluation is
// reported with EXPECT_TRUE, because ASSERT_TRUE returns without a value and cannot be used in a
// function returning double.
double EvaluateG(const math_utils::Expression& g, const double x) {
  double value = 0.0;
  std::string error;
  EXPECT_TRUE(math_utils::EvaluateExpression(g, {{"x", x}}, &value, nullptr, &error)) << error;
  return value;
}

// ---------------------------------------------------------------------------------------------
// Input preparation.

TEST_F(EngineTest, InitializeInputRejectsInconsistentCounts) {
  const TimeDepIntervalCensoredData data =
      MakeData({{{1, 2}}, {{2, 3}}, {{1, kInf}}}, {{{1.0}}, {{0.0}}, {{1.0}}});
  vector<DependentCovariateInfo> input;
  testing::internal::CaptureStdout();
  // Two r-values against a data set with one event type. The whole printed text is compared, so a
  // change of wording in the engine has to be made here as well.
  EXPECT_FALSE(Engine::InitializeInput({0.0, 1.0}, data, &input));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in Preparing Data: 2 r-values were provided, but only found 1 sets of "
            "distinct times, 3 subjects, and 1 model legends. Give --r one value per event type "
            "(1 here), separated by commas.\n");

  EXPECT_FALSE(Engine::InitializeInput({0.0}, data, nullptr));

  // A later subject short of an entry is caught too, not only the first one.
  TimeDepIntervalCensoredData short_subject =
      MakeData({{{1, 2}, {1, 2}}, {{2, 3}, {2, 3}}}, {{{1.0}, {1.0}}, {{0.0}, {0.0}}});
  // Index 1 is the second subject, and the expected message counts from one, so it names subject
  // 2. Its outcomes and covariate sets still number 2; the flag lists alone drop to 1.
  short_subject.subject_info_[1].is_time_indep_.pop_back();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Engine::InitializeInput({0.0, 0.0}, short_subject, &input));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in Preparing Data: subject 2 has 2 outcomes, 2 covariate sets and 1 covariate "
            "flag lists; expected 2 of each.\n");
}

// The data set with its subjects' values held by model instead, as the program reads its files:
// each model's time-independent values at their terms' places, and, where a subject has
// time-dependent terms, the flags of its terms (its steps stay its own).
TimeDepIntervalCensoredData HeldByModel(TimeDepIntervalCensoredData data) {
  // data is a copy made by the caller's pass by value, so clearing the subjects' lists at the end
  // leaves the caller's data set whole for the comparison.
  const size_t n = data.subject_info_.size();
  for (size_t k = 0; k < data.legend_.size(); ++k) {
    const Eigen::Index p = static_cast<Eigen::Index>(data.legend_[k].size());
    // One row per term and one column per subject. The zeros stay in place at the terms that vary
    // in time.
    MatrixXd values = MatrixXd::Zero(p, static_cast<Eigen::Index>(n));
    // Laid out subject by subject, p flags each: with p = 2, term 0 of subject 1 is at 1 * 2 + 0 =
    // 2.
    vector<uint8_t> flags(static_cast<size_t>(p) * n, 0);
    bool all_fixed = true;
    for (size_t i = 0; i < n; ++i) {
      const vector<bool>& fixed = data.subject_info_[i].is_time_indep_[k];
      // From here to the end of the loop body this name hides std::vector, so a vector type can be
      // named in the body only above this line.
      const VectorXd& vector = data.subject_info_[i].linear_terms_values_[k].first;
      // The subject's list holds its fixed terms without gaps, so it needs its own index next to
      // j. With flags (true, false, true) the list has two values, and term 2 is read from
      // position 1.
      Eigen::Index position = 0;
      for (Eigen::Index j = 0; j < p; ++j) {
        // Has to come before the continue, which would otherwise skip the very terms that make
        // all_fixed false.
        all_fixed = all_fixed && fixed[j];
        if (!fixed[j]) continue;
        values(j, static_cast<Eigen::Index>(i)) = vector(position++);
        flags[i * p + j] = 1;
      }
    }
    data.term_values_by_model_.push_back(values);
    // An empty flag list stands for a model whose terms are fixed for all subjects; the flags are
    // handed over only if some term varies in time.
    data.time_indep_by_model_.push_back(all_fixed ? vector<uint8_t>() : flags);
  }
  // With the lists gone, the engine can take the values from nowhere but the model matrices. The
  // subjects' outcomes and time_dep_values_ stay.
  for (file_reader_utils::SubjectInfo& subject : data.subject_info_) {
    subject.linear_terms_values_.clear();
    subject.is_time_indep_.clear();
  }
  return data;
}

// The program reads its files with the values held by model: the input made from them must be the
// input made from the subjects' own lists, with forcing too, and with subjects whose second term
// of the first model varies in time (held as steps).
TEST_F(EngineTest, CompactInputIsTheSameFromValuesHeldByModel) {
  const vector<vector<Interval>> intervals = {
      {{1, 3}, {0, 2}}, {{2, 5}, {1, kInf}}, {{4, kInf}, {2, 4}}, {{0, 2}, {3, 5}}};
  const vector<vector<vector<double>>> covariates = {
      {{1.0, 0.5}, {2.0}}, {{0.0, -1.5}, {1.0}}, {{1.0, 2.5}, {-3.0}}, {{0.0, 0.25}, {4.0}}};
  // Four runs: the forcing switch off and on, each with fixed terms alone and with a
  // time-dependent term.
  for (const bool force : {false, true}) {
    for (const bool time_dep : {false, true}) {
      Engine::force_one_right_censored_ = force;
      TimeDepIntervalCensoredData lists = MakeData(intervals, covariates);
      if (time_dep) {
        // The first event type has the ends 1, 2, 3, 4 and 5, so there are 5 times and the second
        // step below starts at column 5 / 2 = 2.
        const int64_t num_times = static_cast<int64_t>(lists.distinct_times_[0].size());
        for (const size_t i : {size_t{1}, size_t{3}}) {
          file_reader_utils::SubjectInfo& subject = lists.subject_info_[i];
          // Has to be read before the resize on the next line cuts the second term off the fixed
          // values.
          const double second = subject.linear_terms_values_[0].first(1);
          subject.linear_terms_values_[0].first.conservativeResize(1);
          subject.is_time_indep_[0] = {true, false};
          file_reader_utils::TimeDepValues steps(1, num_times);
          // Subject 1 starts at -1.5 and goes to -0.5, so steps that were lost or moved would
          // change the columns compared below.
          const double later = second + 1.0;
          ASSERT_TRUE(steps.AppendStep(0, &second));
          ASSERT_TRUE(steps.AppendStep(static_cast<int32_t>(num_times / 2), &later));
          subject.time_dep_values_.push_back(std::move(steps));
        }
      }
      // Made before either call below, because InitializeCompactInput takes its data by pointer
      // and empties what it has read, as the check on by_model shows. HeldByModel works on a copy,
      // so lists is still whole here.
      TimeDepIntervalCensoredData by_model = HeldByModel(lists);
      ASSERT_EQ(by_model.time_indep_by_model_[0].empty(), !time_dep);
      vector<DependentCovariateInfo> expected;
      vector<DependentCovariateInfo> found;
      ASSERT_TRUE(Engine::InitializeCompactInput({0.0, 1.0}, &lists, &expected));
      ASSERT_TRUE(Engine::InitializeCompactInput({0.0, 1.0}, &by_model, &found));
      EXPECT_TRUE(by_model.subject_info_.empty() && by_model.term_values_by_model_.empty() &&
                  by_model.time_indep_by_model_.empty());
      ASSERT_EQ(found.size(), expected.size());
      for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(testing::Message() << force << time_dep << k);
        EXPECT_EQ(found[k].distinct_times_, expected[k].distinct_times_);
        EXPECT_EQ(found[k].lower_time_bounds_, expected[k].lower_time_bounds_);
        EXPECT_EQ(found[k].upper_time_bounds_, expected[k].upper_time_bounds_);
        EXPECT_EQ(found[k].is_time_indep_, expected[k].is_time_indep_);
        ASSERT_EQ(found[k].time_dep_values_.size(), expected[k].time_dep_values_.size());
        // Steps were added for the first event type alone, so the second one must have none in
        // either run.
        EXPECT_EQ(found[k].time_dep_values_.empty(), !time_dep || k > 0);
        for (size_t i = 0; i < expected[k].time_dep_values_.size(); ++i) {
          // Compared as expanded columns, one per distinct time, so with forcing on this also
          // covers the columns that were cut.
          EXPECT_EQ(found[k].time_dep_values_[i].ToColumns(),
                    expected[k].time_dep_values_[i].ToColumns())
              << i;
        }
        ASSERT_EQ(found[k].x_.size(), expected[k].x_.size());
        for (size_t i = 0; i < expected[k].x_.size(); ++i) {
          EXPECT_EQ(found[k].x_[i].first, expected[k].x_[i].first) << i;
          // In the compact input the time-dependent values stay in time_dep_values_, and the
          // matrix half of x_ remains empty.
          EXPECT_EQ(found[k].x_[i].second.size(), 0) << i;
        }
      }
    }
  }
}

// With the switch on, a finite upper end beyond maxL, the largest left end, becomes infinite, and
// the times past maxL go. In the first case maxL is 4: the upper end 5 turns into infinity, time 5
// is dropped, and 3 stays as it is. The columns of time-dependent covariates, the risk indicators
// and the covariate products must shrink to the kept times.
TEST_F(EngineTest, ForcingRuleKeepsLeadingTimesAndCutsColumns) {
  struct Case {
    const char* name;
    bool force;
    vector<Interval> intervals;
    std::set<double> expected_times;
    vector<double> expected_upper;
  };
  const Case cases[] = {
      {"example", true, {{1, 3}, {2, 5}, {4, kInf}}, {1, 2, 3, 4}, {3, kInf, kInf}},
      // A left end of 0 is no time; a finite upper end below the largest left end stays.
      {"zero left end", true, {{0, 2}, {3, 6}, {3, kInf}}, {2, 3}, {2, kInf, kInf}},
      // An upper end of -1 is not a real end: never a time, and it is not beyond maxL.
      {"upper end -1", true, {{1, 3}, {2, -1}, {4, kInf}}, {1, 2, 3, 4}, {3, -1, kInf}},
      {"switch off", false, {{1, 3}, {2, 5}, {4, kInf}}, {1, 2, 3, 4, 5}, {3, 5, kInf}},
  };
  for (const Case& c : cases) {
    vector<vector<Interval>> intervals;
    vector<vector<vector<double>>> covariates;
    for (const Interval& interval : c.intervals) {
      intervals.push_back({interval});
      covariates.push_back({{1.0}});
    }
    TimeDepIntervalCensoredData data = MakeData(intervals, covariates);
    // One time-dependent covariate: column m holds 10 (m + 1), so a cut is visible.
    const int num_times = static_cast<int>(data.distinct_times_[0].size());
    // The matrices get a column for each time of the data set before any cut: 5 in the first case,
    // ending in 50. Once 4 times are kept, the last column must hold 40.
    for (file_reader_utils::SubjectInfo& subject : data.subject_info_) {
      subject.linear_terms_values_[0].second.resize(1, num_times);
      for (int m = 0; m < num_times; ++m)
        subject.linear_terms_values_[0].second(0, m) = 10 * (m + 1);
      subject.is_time_indep_[0].push_back(false);
    }
    // The legend has to grow along with the covariates, since the counts of terms must agree.
    data.legend_[0].push_back("X_t");
    Engine::force_one_right_censored_ = c.force;
    vector<DependentCovariateInfo> input;
    ASSERT_TRUE(Engine::InitializeInput({0.0}, data, &input)) << c.name;
    ASSERT_EQ(input.size(), 1u);
    const DependentCovariateInfo& info = input[0];
    EXPECT_EQ(info.distinct_times_, c.expected_times) << c.name;
    EXPECT_EQ(info.upper_time_bounds_, c.expected_upper) << c.name;
    const int num_kept = static_cast<int>(c.expected_times.size());
    for (size_t i = 0; i < info.x_.size(); ++i) {
      ASSERT_EQ(info.x_[i].second.cols(), num_kept) << c.name;
      EXPECT_EQ(info.x_[i].second(0, num_kept - 1), 10.0 * num_kept) << c.name;
      EXPECT_EQ(info.x_x_transpose_[i].size(), static_cast<size_t>(num_kept)) << c.name;
      EXPECT_EQ(info.r_i_star_indicator_[i].size(), static_cast<size_t>(num_kept)) << c.name;
    }
    // One event type with two covariates, the fixed one and the time-dependent one.
    EXPECT_EQ(Engine::p_, vector<int>({2})) << c.name;
  }
}

// The interval ends keep the times 1, 2, 3 and 4, while the data set holds 1, 2, 2.5, 3, 4 and 5,
// whose first four are 1, 2, 2.5 and 3. Cutting the covariate matrices to four columns would pair
// the value at 2.5 with time 3, so the engine has to refuse.
TEST_F(EngineTest, ForcingRuleFailsWhenKeptTimesAreNotLeading) {
  TimeDepIntervalCensoredData data =
      MakeData({{{1, 3}}, {{2, 5}}, {{4, kInf}}}, {{{1.0}}, {{0.0}}, {{1.0}}});
  // A time of the data set's own set that no interval end explains shifts the columns.
  data.distinct_times_[0].insert(2.5);
  Engine::force_one_right_censored_ = true;
  vector<DependentCovariateInfo> input;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Engine::InitializeInput({0.0}, data, &input));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in Preparing Data: the 4 distinct times kept for k = 1 are not the leading "
            "times of the data set's 6 distinct times.\n");
}

TEST_F(EngineTest, InitializeInputBuildsTransformationAndQuadrature) {
  const TimeDepIntervalCensoredData data =
      MakeData({{{1, 2}, {0, 3}}, {{2, kInf}, {1, 2}}, {{0, 1}, {3, kInf}}},
               {{{1.0, 2.0}, {0.5}}, {{0.0, 1.0}, {1.5}}, {{1.0, 0.0}, {-1.0}}});
  vector<DependentCovariateInfo> input;
  ASSERT_TRUE(Engine::InitializeInput({0.0, 0.5}, data, &input));
  ASSERT_EQ(input.size(), 2u);
  // p_ holds the number of covariates per event type, in the order of the input.
  EXPECT_EQ(Engine::p_, vector<int>({2, 1}));

  // r = 0: G(x) = x, no Gauss-Laguerre rule.
  EXPECT_EQ(math_utils::GetExpressionString(input[0].transformation_), "x");
  EXPECT_TRUE(input[0].gaussian_laguerre_points_.empty());
  EXPECT_EQ(input[0].sum_weight_times_abscissa_, 0.0);

  // r = 0.5: G(2) = log(2) / 0.5; the rule integrates y against y e^(-y), giving Gamma(3) = 2.
  EXPECT_NEAR(EvaluateG(input[1].transformation_, 2.0), 2.0 * std::log(2.0), 1e-12);
  EXPECT_EQ(input[1].gaussian_laguerre_points_.size(), 40u);
  // The rule's weight function is y^(1/r - 1) e^(-y), with power 1 for r = 0.5. The further factor
  // y makes the integrand y^2 e^(-y).
  EXPECT_NEAR(input[1].sum_weight_times_abscissa_, 2.0, 1e-9);

  // Risk sets: R*_i is U_i when finite, else L_i.
  EXPECT_EQ(input[0].distinct_times_, std::set<double>({1, 2}));
  // Rows are subjects, columns the times 1 and 2. Subject 0 has U = 2, subject 1 has no finite U
  // and L = 2, so both are at risk at both times; subject 2 has U = 1 and leaves after the first.
  EXPECT_EQ(input[0].r_i_star_indicator_,
            vector<vector<bool>>({{true, true}, {true, true}, {true, false}}));
  // Indexed by subject, then by time. For x = (1, 2) the product x x^T has the rows (1, 2) and (2,
  // 4).
  EXPECT_EQ(input[0].x_x_transpose_[0][0], (MatrixXd(2, 2) << 1, 2, 2, 4).finished());
}

TEST_F(EngineTest, InitializeInputPrintsMilestonesWhenLogging) {
  const TimeDepIntervalCensoredData data = MakeData({{{1, 2}}, {{0, 1}}}, {{{1.0}}, {{0.0}}});
  Engine::logging_on_ = true;
  vector<DependentCovariateInfo> input;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(Engine::InitializeInput({0.0}, data, &input));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, 1), "\n");
  const size_t first = out.find("Preparing data structures to run E-M algorithm.\n");
  const size_t second = out.find("Done preparing input for E-M algorithm.\n");
  // Both searches must succeed before the order can be judged: npos is the largest size_t, so a
  // missing second message would pass the comparison below.
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

TEST_F(EngineTest, SetUpOperationMessages) {
  struct Case {
    const char* name;
    // The lambdas in this table capture nothing, so they convert to plain function pointers; one
    // that used a local variable of the test would not compile here.
    bool (*call)();
    const char* message;
  };
  const Case cases[] = {
      {"transformation", [] { return Engine::ConstructTransformation(1.0, nullptr); },
       "ERROR in ConstructTransformation: Null input.\n"},
      {"laguerre null", [] { return Engine::ComputeGaussianLaguerrePoints(40, 1.0, nullptr); },
       "ERROR in ComputeGaussianLaguerrePoints: Null input.\n"},
      {"laguerre r",
       [] {
         Engine::QuadraturePoints points;
         return Engine::ComputeGaussianLaguerrePoints(40, -1.0, &points);
       },
       "ERROR: Bad value for r: -1 (must have r >= 0)\n"},
      {"hermite null", [] { return Engine::ComputeGaussianHermitePoints(40, nullptr); },
       "ERROR in ComputeGaussianHermitePoints: Null input.\n"},
      {"hermite sum null",
       [] { return Engine::ComputeGaussianHermitePointsAndSumWeights(40, nullptr, nullptr); }, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.call()) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
  }
}

TEST_F(EngineTest, GaussHermiteWeightsAddUpToSqrtPi) {
  // Starts at 0.5 instead of 0 so that a method that overwrites the sum differs from one that adds
  // to it.
  double sum = 0.5;
  Engine::QuadraturePoints points;
  ASSERT_TRUE(Engine::ComputeGaussianHermitePointsAndSumWeights(40, &sum, &points));
  ASSERT_EQ(points.size(), 40u);
  // Added to what the caller had; the second moment of e^(-x^2) is sqrt(pi) / 2.
  EXPECT_NEAR(sum, 0.5 + kSqrtPi, 1e-12);
  double second_moment = 0.0;
  // A rule with 40 nodes is exact for polynomials up to degree 79, so for x^2 only rounding error
  // is left.
  for (const math_utils::GaussianQuadratureTuple& point : points) {
    second_moment += point.weight_ * point.abscissa_ * point.abscissa_;
  }
  EXPECT_NEAR(second_moment, kSqrtPi / 2.0, 1e-12);
}

TEST_F(EngineTest, PrintTimersPrintsOneLinePerTimer) {
  // The list is static and EngineTest does not reset it, so this test needs it empty at the start
  // and clears it at the end.
  ASSERT_TRUE(Engine::timers_.empty());
  Engine::InitializeTimers();
  testing::internal::CaptureStdout();
  Engine::PrintTimers();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  test_utils::Timer timer;
  ASSERT_TRUE(test_utils::ResetTimer(&timer));
  // The list gets a copy of the timer after its reset. Nothing runs on either of them afterwards,
  // so the text made from the local one must match the printed line.
  Engine::timers_.push_back(timer);
  testing::internal::CaptureStdout();
  Engine::PrintTimers();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Timer 0: " + test_utils::GetElapsedTimeString(timer) + "\n");
  Engine::timers_.clear();
}

// ---------------------------------------------------------------------------------------------
// E-step.

// Working records at (beta_k, lambda_k) with nodes b, ready for DoEStep.
vector<DependentCovariateIntermediateValues> MakeWorkingRecords(
    const vector<DependentCovariateInfo>& input, const vector<VectorXd>& beta,
    const vector<VectorXd>& lambda, const VectorXd& b) {
  vector<DependentCovariateIntermediateValues> values(input.size());
  for (size_t k = 0; k < input.size(); ++k) {
    values[k].beta_ = beta[k];
    values[k].lambda_ = lambda[k];
    // DoEStep reads the exponentials from the records, so they are computed from the same beta and
    // nodes that the caller goes on to use.
    EXPECT_TRUE(Engine::ComputeExpBetaXPlusB(beta[k], b, input[k].is_time_indep_, input[k].x_,
                                             &values[k].exp_beta_x_,
                                             &values[k].exp_beta_x_plus_b_));
  }
  return values;
}

// Turns Gauss-Hermite abscissas into values of a normal random effect b with standard deviation
// sigma. Setting b = sigma sqrt(2) x makes e^(-x^2) equal to e^(-b^2 / (2 sigma^2)): for sigma = 1
// and x = 1, b^2 / 2 = 1 = x^2.
VectorXd Nodes(const double sigma, const Engine::QuadraturePoints& points) {
  VectorXd b(points.size());
  for (size_t j = 0; j < points.size(); ++j) b(j) = sigma * std::sqrt(2.0) * points[j].abscissa_;
  return b;
}

TEST_F(EngineTest, ExpBetaXPlusBAndSOnHandWorkedValues) {
  // Subject 0: time-independent x = 2; subject 1: time-dependent x = (1, 3) at t = (1, 2).
  vector<vector<bool>> flags = {{true}, {false}};
  Engine::Covariates x = {{(VectorXd(1) << 2.0).finished(), MatrixXd()},
                          {VectorXd(), (MatrixXd(1, 2) << 1.0, 3.0).finished()}};
  const VectorXd beta = (VectorXd(1) << 0.5).finished();
  const VectorXd b = (VectorXd(2) << -1.0, 1.0).finished();
  vector<vector<double>> exp_beta_x;
  vector<MatrixXd> exp_beta_x_plus_b;
  ASSERT_TRUE(Engine::ComputeExpBetaXPlusB(beta, b, flags, x, &exp_beta_x, &exp_beta_x_plus_b));
  // A subject with fixed covariates gets a single value for all times, here e^(0.5 * 2) = e.
  EXPECT_EQ(exp_beta_x[0].size(), 1u);
  EXPECT_NEAR(exp_beta_x[0][0], std::exp(1.0), 1e-12);
  ASSERT_EQ(exp_beta_x_plus_b[1].rows(), 2);
  ASSERT_EQ(exp_beta_x_plus_b[1].cols(), 2);
  // Rows are nodes and columns are times. Entry (0, 1) has b = -1 and x = 3, so the exponent is
  // 0.5 * 3 - 1 = 0.5; entry (1, 0) has b = 1 and x = 1, so it is 1.5.
  EXPECT_NEAR(exp_beta_x_plus_b[1](0, 1), std::exp(1.5 - 1.0), 1e-12);
  EXPECT_NEAR(exp_beta_x_plus_b[1](1, 0), std::exp(0.5 + 1.0), 1e-12);

  const std::set<double> times = {1.0, 2.0};
  const VectorXd lambda = (VectorXd(2) << 0.25, 0.5).finished();
  MatrixXd S;
  // S adds up the jumps times the exponentials at the distinct times not later than each subject's
  // bound, with a row per subject and a column per node. The bounds are 2 for subject 0 and 1.5
  // for subject 1.
  ASSERT_TRUE(Engine::ComputeS(times, {2.0, 1.5}, lambda, exp_beta_x_plus_b, &S));
  // Subject 0 sums both jumps with its one column; subject 1 stops at t = 1.
  EXPECT_NEAR(S(0, 1), 0.75 * std::exp(1.0 + 1.0), 1e-12);
  EXPECT_NEAR(S(1, 0), 0.25 * std::exp(0.5 - 1.0), 1e-12);
  // A bound of 0.5 lies before the first time, so the sum is empty and exactly 0. An infinite
  // bound gives an infinite S, not the finite sum over the known times.
  ASSERT_TRUE(Engine::ComputeS(times, {0.5, kInf}, lambda, exp_beta_x_plus_b, &S));
  EXPECT_EQ(S(0, 0), 0.0);
  EXPECT_EQ(S(1, 0), kInf);
  EXPECT_EQ(S(1, 1), kInf);

  testing::internal::CaptureStdout();
  // One bound for two subjects is a mismatch, and S must not be computed from it.
  EXPECT_FALSE(Engine::ComputeS(times, {1.0}, lambda, exp_beta_x_plus_b, &S));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in ComputeS: Mismatching dimensions on inputs: t_k.size(): 2, "
            "time_bounds_k.size(): 1, lambda_k.size(): 2, exp_beta_x_plus_b_k.size(): 2\n");
}

TEST_F(EngineTest, EStepOfRightCensoredSubjectAndRZero) {
  // Event type 1 (r = 0): subject 2 is right-censored; event type 2 (r = 1).
  const TimeDepIntervalCensoredData data =
      MakeData({{{0, 1}, {1, 2}}, {{1, 2}, {0, 2}}, {{2, kInf}, {1, kInf}}},
               {{{1.0}, {0.5}}, {{0.0}, {-0.5}}, {{1.0}, {1.0}}});
  vector<DependentCovariateInfo> input;
  ASSERT_TRUE(Engine::InitializeInput({0.0, 1.0}, data, &input));
  Engine::QuadraturePoints points;
  double W = 0.0;
  ASSERT_TRUE(Engine::ComputeGaussianHermitePointsAndSumWeights(40, &W, &points));
  // The value 0.8 has to be the sigma passed to DoEStep below, since the nodes already carry it.
  const VectorXd b = Nodes(0.8, points);
  // Each lambda has one jump per distinct time; both event types have the times 1 and 2.
  vector<DependentCovariateIntermediateValues> values =
      MakeWorkingRecords(input, {VectorXd::Constant(1, 0.3), VectorXd::Constant(1, -0.2)},
                         {VectorXd::Constant(2, 0.4), VectorXd::Constant(2, 0.3)}, b);
  vector<MatrixXd> weights;
  vector<VectorXd> posterior_means;
  VectorXd phi;
  ASSERT_TRUE(Engine::DoEStep(0.8, W, b, input, points, &values, &weights, &posterior_means, &phi));

  for (int k = 0; k < 2; ++k) {
    // The last subject is right-censored for both event types. Its infinite S_U makes the survival
    // term at U exactly 0, and its weights must be exactly 0 too, so these comparisons need no
    // tolerance.
    EXPECT_TRUE((values[k].S_U_.row(2).array() == kInf).all()) << k;
    EXPECT_TRUE((values[k].exp_neg_g_S_U_.row(2).array() == 0.0).all()) << k;
    EXPECT_TRUE((weights[k].row(2).array() == 0.0).all()) << k;
  }
  // r = 0 leaves the r > 0 helpers at zero.
  EXPECT_TRUE(values[0].a_.isZero(0.0));
  EXPECT_TRUE(values[0].c_.isZero(0.0));
  EXPECT_TRUE(values[0].d_.isZero(0.0));
  EXPECT_TRUE(values[0].f_.isZero(0.0));
  // A distinct time equal to L_i gets no weight, one equal to U_i does.
  EXPECT_EQ(weights[0](1, 0), 0.0);
  EXPECT_GT(weights[0](1, 1), 0.0);
  // r > 0: the c term drops out of f for the right-censored subject: f = W sum_j w_j d a^-1.
  double f_right_censored = 0.0;
  for (size_t j = 0; j < points.size(); ++j) {
    f_right_censored += points[j].weight_ * values[1].d_(2, j) / values[1].a_(2, j);
  }
  // The tolerance is scaled by the expected value, so the test is relative and does not depend on
  // how large f is.
  EXPECT_NEAR(values[1].f_(2), W * f_right_censored, 1e-12 * std::abs(W * f_right_censored));

  // phi is the posterior mean of b^2: with equal likelihood at every node it would be sigma^2.
  // Each subject's phi is a weighted mean of the b_j^2, so it lies between their extremes.
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(phi(i), 0.0);
    EXPECT_LT(phi(i), b.array().square().maxCoeff());
  }
}

TEST_F(EngineTest, PosteriorMeanOfBSquaredMatchesSigmaWithoutInformation) {
  // A subject whose every outcome has likelihood 1 at every node (L = 0, U = +infinity) tells
  // nothing about b, so phi is the prior mean of b^2, sigma^2, and the r = 0 posterior mean of
  // exp(b) is its prior mean exp(sigma^2 / 2).
  const TimeDepIntervalCensoredData data =
      MakeData({{{0, kInf}, {0, kInf}}, {{1, 2}, {0, 1}}}, {{{1.0}, {1.0}}, {{0.0}, {2.0}}});
  // The second subject is there to supply distinct times, since the first has no positive finite
  // end. It yields 1 and 2 for the first event type and 1 for the second, hence jumps of length 2
  // and 1 below.
  vector<DependentCovariateInfo> input;
  ASSERT_TRUE(Engine::InitializeInput({0.0, 0.0}, data, &input));
  Engine::QuadraturePoints points;
  double W = 0.0;
  ASSERT_TRUE(Engine::ComputeGaussianHermitePointsAndSumWeights(40, &W, &points));
  const double sigma = 0.7;
  const VectorXd b = Nodes(sigma, points);
  vector<DependentCovariateIntermediateValues> values =
      MakeWorkingRecords(input, {VectorXd::Zero(1), VectorXd::Zero(1)},
                         {VectorXd::Constant(2, 0.5), VectorXd::Constant(1, 0.5)}, b);
  vector<MatrixXd> weights;
  vector<VectorXd> posterior_means;
  VectorXd phi;
  ASSERT_TRUE(
      Engine::DoEStep(sigma, W, b, input, points, &values, &weights, &posterior_means, &phi));
  // The rule integrates b^2 exactly up to rounding. It only approximates exp(b), so the two checks
  // that follow allow a wider error; with sigma = 0.7 their target is e^0.245.
  EXPECT_NEAR(phi(0), sigma * sigma, 1e-12);
  EXPECT_NEAR(posterior_means[0](0), std::exp(sigma * sigma / 2.0), 1e-10);
  EXPECT_NEAR(posterior_means[1](0), std::exp(sigma * sigma / 2.0), 1e-10);
}

// One event type of the multivariate engine with a tiny sigma must agree with the univariate
// engine on the same input; for r > 0 the multivariate posterior means and weights carry the
// common factor Gamma(1/r) / sqrt(pi).
TEST_F(EngineTest, TinySigmaEStepMatchesUnivariateEStepsAndMStep) {
  // Both event types have the distinct times 1, 2 and 3, so each lambda below has three jumps. The
  // first has two covariates and r = 0, the second has one covariate and r = 0.25, which covers
  // both branches of the posterior mean.
  const TimeDepIntervalCensoredData data = MakeData({{{0, 1}, {1, 3}},
                                                     {{1, 3}, {0, 2}},
                                                     {{2, kInf}, {3, kInf}},
                                                     {{1, 2}, {2, 3}},
                                                     {{0, 2}, {1, kInf}}},
                                                    {{{1.0, 0.2}, {0.5}},
                                                     {{0.0, -1.0}, {-0.5}},
                                                     {{1.0, 0.7}, {1.0}},
                                                     {{0.0, 0.1}, {0.0}},
                                                     {{1.0, -0.4}, {2.0}}});
  const vector<double> r_values = {0.0, 0.25};
  vector<DependentCovariateInfo> input;
  ASSERT_TRUE(Engine::InitializeInput(r_values, data, &input));
  Engine::QuadraturePoints points;
  double W = 0.0;
  ASSERT_TRUE(Engine::ComputeGaussianHermitePointsAndSumWeights(40, &W, &points));
  // The abscissas of the 40-point rule are below 9 in size, so each node b is below 1.3e-8 and
  // exp(b) is 1 to about that precision. The random effect then has next to no influence, and 1e-7
  // is enough tolerance for the comparisons.
  const double sigma = 1e-9;
  const VectorXd b = Nodes(sigma, points);
  const vector<VectorXd> beta = {(VectorXd(2) << 0.3, -0.6).finished(),
                                 (VectorXd(1) << 0.4).finished()};
  const vector<VectorXd> lambda = {(VectorXd(3) << 0.2, 0.3, 0.25).finished(),
                                   (VectorXd(3) << 0.1, 0.35, 0.2).finished()};
  vector<DependentCovariateIntermediateValues> values = MakeWorkingRecords(input, beta, lambda, b);
  vector<MatrixXd> weights;
  vector<VectorXd> posterior_means;
  VectorXd phi;
  ASSERT_TRUE(
      Engine::DoEStep(sigma, W, b, input, points, &values, &weights, &posterior_means, &phi));
  vector<DependentCovariateEstimates> estimates;
  // Starts at a value no variance can have, so an output left unwritten would be noticed.
  double sigma_squared = -1.0;
  ASSERT_TRUE(
      Engine::DoMStep(1, input, values, phi, posterior_means, weights, &sigma_squared, &estimates));
  // phi is of the order sigma^2 = 1e-18 here, so an absolute tolerance has to be far smaller than
  // that to test anything.
  EXPECT_NEAR(sigma_squared, phi.mean(), 1e-30);

  for (int k = 0; k < 2; ++k) {
    const DependentCovariateInfo& info = input[k];
    const double r = r_values[k];
    double constant = 0.0;
    math_utils::Expression g;
    math_utils::Expression g_prime;
    // The univariate engine makes its own constant, G and G' from r. Its DoEStep below shares only
    // the quadrature points and the prepared input with the multivariate run.
    ASSERT_TRUE(MpleForIntervalCensoredData::InitializeInput(r, &constant, &g, &g_prime));
    vector<VectorXd> exp_beta_x;
    ASSERT_TRUE(MpleForIntervalCensoredData::ComputeExpBetaX(beta[k], info.is_time_indep_, info.x_,
                                                             &exp_beta_x));
    MatrixXd uni_weights;
    VectorXd uni_means;
    ASSERT_TRUE(MpleForIntervalCensoredData::DoEStep(
        g, g_prime, info.distinct_times_, info.lower_time_bounds_, info.upper_time_bounds_, beta[k],
        lambda[k], exp_beta_x, r, constant, info.gaussian_laguerre_points_, &uni_weights,
        &uni_means));
    // For r = 0.25 this is Gamma(4) / sqrt(pi) = 6 / 1.772, about 3.385.
    const double factor = r == 0.0 ? 1.0 : std::tgamma(1.0 / r) / kSqrtPi;
    EXPECT_TRUE(posterior_means[k].isApprox(factor * uni_means, 1e-7))
        << k << "\n"
        << posterior_means[k].transpose() << "\n"
        << uni_means.transpose();
    EXPECT_TRUE(weights[k].isApprox(factor * uni_weights, 1e-7)) << k << "\n"
                                                                 << weights[k] << "\n"
                                                                 << uni_weights;

    // The factor cancels in the M-step.
    VectorXd uni_beta;
    VectorXd uni_lambda;
    // The posterior means scale S0, S1 and S2 alike, so S1 / S0 and S2 / S0 do not change. The
    // weights scale the score and Sigma by the same factor, which cancels in the Newton step, and
    // the jumps divide weights by S0.
    ASSERT_TRUE(MpleForIntervalCensoredData::DoMStep(
        1, beta[k], uni_means, uni_weights, exp_beta_x, info.is_time_indep_, info.x_,
        info.x_x_transpose_, info.r_i_star_indicator_, &uni_beta, &uni_lambda));
    EXPECT_TRUE(estimates[k].beta_.isApprox(uni_beta, 1e-7)) << k;
    EXPECT_TRUE(estimates[k].lambda_.isApprox(uni_lambda, 1e-7)) << k;
  }
}

TEST_F(EngineTest, EisWithoutOneEventTypeSurvivesUnderflow) {
  vector<DependentCovariateIntermediateValues> values(3);
  const double tiny = 1e-200;
  // Each factor of the product is exp_neg_g_S_L_ - exp_neg_g_S_U_: 1e-200 for the first two event
  // types and 0.75 - 0.25 = 0.5 for the third.
  values[0].exp_neg_g_S_L_ = MatrixXd::Constant(1, 2, tiny);
  values[0].exp_neg_g_S_U_ = MatrixXd::Zero(1, 2);
  values[1].exp_neg_g_S_L_ = MatrixXd::Constant(1, 2, tiny);
  values[1].exp_neg_g_S_U_ = MatrixXd::Zero(1, 2);
  values[2].exp_neg_g_S_L_ = MatrixXd::Constant(1, 2, 0.75);
  values[2].exp_neg_g_S_U_ = MatrixXd::Constant(1, 2, 0.25);
  MatrixXd E;
  ASSERT_TRUE(Engine::ComputeEis(values, &E));
  EXPECT_EQ(E(0, 0), 0.0);  // 1e-400 underflows.
  MatrixXd without;
  // Leaving out the third event type still multiplies the two tiny factors, so this result
  // underflows as well.
  ASSERT_TRUE(Engine::ComputeEisWithout(2, values, &without));
  EXPECT_EQ(without(0, 1), 0.0);
  // Without the first event type the product is 1e-200 * 0.5 = 5e-201, which a double can hold.
  // Dividing the full product by the left-out factor would give 0 / 1e-200 = 0 instead, so the
  // product has to be formed from the remaining factors.
  ASSERT_TRUE(Engine::ComputeEisWithout(0, values, &without));
  EXPECT_DOUBLE_EQ(without(0, 1), tiny * 0.5);
}

TEST_F(EngineTest, EStepFailureMessages) {
  const VectorXd b = VectorXd::Zero(2);
  // Two nodes and one subject: the 1 x 2 matrices below have the subject as their row and the
  // nodes as their columns.
  Engine::QuadraturePoints points(2);
  points[0].weight_ = points[1].weight_ = 1.0;
  points[0].abscissa_ = -1.0;
  points[1].abscissa_ = 1.0;
  const MatrixXd ones = MatrixXd::Ones(1, 2);
  const MatrixXd zeros = MatrixXd::Zero(1, 2);
  const VectorXd one = VectorXd::Ones(1);
  const VectorXd f_zero = VectorXd::Zero(1);
  const VectorXd f_infinite = VectorXd::Constant(1, kInf);
  const std::set<double> times = {1.0};
  // One row per node, one column shared by every distinct time.
  const vector<MatrixXd> exp_beta_x_plus_b = {MatrixXd::Ones(2, 1)};
  const vector<MatrixXd> transposed = {ones};
  VectorXd v;
  MatrixXd weights;
  struct Case {
    const char* name;
    // These calls capture the matrices above by reference, so the table needs std::function
    // instead of a plain function pointer.
    std::function<bool()> call;
    std::string message;
  };
  const Case cases[] = {
      {"r = 0, zero likelihood at every node",
       [&] {
         return Engine::ComputePosteriorMeans(0.0, 0.0, b, points, {2.0}, zeros, zeros, zeros,
                                              zeros, f_zero, &v);
       },
       "ERROR in Computing Posterior Mean: Zero denominator for i = 0\n"},
      {"r > 0, f = 0",
       [&] {
         // The matrices go in as e, a, c and d. Giving c the value 2 and e the value 0 lets the
         // printed rows show that each ends up under its own name. The messages for r > 0 count
         // subjects from one, the one for r = 0 counts from zero.
         return Engine::ComputePosteriorMeans(1.0, 1.0, b, points, {2.0}, zeros, ones, 2 * ones,
                                              ones, f_zero, &v);
       },
       "ERROR in Computing Posterior Mean: f_k is 0.0 for i = 1. Note:\n\ta_k.row(i): 1 1\n"
       "\tc_k.row(i): 2 2\n\td_k.row(i): 1 1\n\te.row(i): 0 0\n"},
      {"r > 0, f not finite",
       [&] {
         return Engine::ComputePosteriorMeans(1.0, 1.0, b, points, {2.0}, zeros, ones, 2 * ones,
                                              ones, f_infinite, &v);
       },
       "ERROR in Computing Posterior Mean: f_k is not finite (inf) for i = 1. Note:\n"
       "\ta_k.row(i): 1 1\n\tc_k.row(i): 2 2\n\td_k.row(i): 1 1\n\te.row(i): 0 0\n"},
      {"r = 0, S_L = S_U inside the interval",
       [&] {
         // Time 1 lies inside the interval from 0 to 2, yet S_L and S_U are both 1. The difference
         // exp(-S_L) - exp(-S_U) that the weight divides by would be 0, so the engine stops.
         return Engine::ComputeWeights(0.0, points, {}, times, {0.0}, {2.0}, exp_beta_x_plus_b, one,
                                       ones, ones, ones, zeros, zeros, zeros, f_zero, one,
                                       &weights);
       },
       "ERROR in Computing Weights for i = 0 and time = 1: S_L (1) is not below S_U (1) at node "
       "1.\n"},
      {"r = 0, zero denominator",
       [&] {
         // S_L = 0 is below S_U = 1 here, so the node test passes; the likelihoods in E are 0 at
         // both nodes, and so is their sum.
         return Engine::ComputeWeights(0.0, points, {}, times, {0.0}, {2.0}, exp_beta_x_plus_b, one,
                                       zeros, zeros, ones, zeros, zeros, zeros, f_zero, one,
                                       &weights);
       },
       "ERROR in Computing Weights for i = 0 and time = 1: Zero denominator.\n"},
      {"null weights",
       [&] {
         return Engine::ComputeWeights(0.0, points, {}, times, {0.0}, {2.0}, exp_beta_x_plus_b, one,
                                       zeros, zeros, ones, zeros, zeros, zeros, f_zero, one,
                                       nullptr);
       },
       "ERROR in Computing Weights: Null input.\n"},
      {"node matrix with one row per time",
       [&] {
         // The matrix is 1 x 2 while two nodes call for two rows. The call must fail on that shape
         // before any entry is read.
         return Engine::ComputeWeights(0.0, points, {}, times, {0.0}, {2.0}, transposed, one, zeros,
                                       zeros, ones, zeros, zeros, zeros, f_zero, one, &weights);
       },
       "ERROR in ComputeWeights: Mismatching dimensions on inputs: , distinct_times_k.size(): 1, "
       "lower_time_bounds_k.size(): 1, upper_time_bounds_k.size(): 1, lambda_k.size(): 1, "
       "exp_beta_x_plus_b_k.size(): 1, v_k.size(): 1, f_k.size(): 1, a_k.rows(): 1, a_k.cols(): "
       "2, c_k.rows(): 1, c_k.cols(): 2, d_k.rows(): 1, d_k.cols(): 2, e.rows(): 1, e.cols(): 2, "
       "S_L_k.rows(): 1, S_L_k.cols(): 2, S_U_k.rows(): 1, S_U_k.cols(): 2\n"},
      {"null E", [&] { return Engine::ComputeEis({}, nullptr); },
       "ERROR in ComputeEis: Null input.\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.call()) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
  }
}

// S_L is still strictly below S_U at the first node, so the check for equal values does not fire,
// but 1e-17 is lost next to 1 and the difference of the exponentials comes out as 0. A plain
// quotient would be 0 / 0 there, and one NaN would spoil the whole weight.
TEST_F(EngineTest, WeightOfATinyIntervalIsFinite) {
  // At the first node S_U - S_L is so small that exp(-S_L) - exp(-S_U) rounds to 0.
  Engine::QuadraturePoints points(2);
  points[0].weight_ = points[1].weight_ = 1.0;
  const MatrixXd S_L = MatrixXd::Zero(1, 2);
  const MatrixXd S_U = (MatrixXd(1, 2) << 1e-17, 1.0).finished();
  // The likelihoods fit S_L and S_U: 0 at the first node after rounding, and 1 - e^-1, about
  // 0.632, at the second. The expected weight is thus about 1.582.
  const MatrixXd E = (MatrixXd(1, 2) << 0.0, 1.0 - std::exp(-1.0)).finished();
  const MatrixXd zeros = MatrixXd::Zero(1, 2);
  MatrixXd weights;
  ASSERT_TRUE(Engine::ComputeWeights(0.0, points, {}, {1.0}, {0.0}, {1.0}, {MatrixXd::Ones(2, 1)},
                                     VectorXd::Ones(1), E, S_L, S_U, zeros, zeros, zeros,
                                     VectorXd::Zero(1), VectorXd::Ones(1), &weights));
  // Only the second node carries likelihood: the weight is E / (1 - e^-1) / E = 1 / (1 - e^-1).
  EXPECT_NEAR(weights(0, 0), 1.0 / (1.0 - std::exp(-1.0)), 1e-12);
}

TEST_F(EngineTest, EStepStopsWhenGCannotBeEvaluated) {
  const TimeDepIntervalCensoredData data =
      MakeData({{{0, 1}, {0, 1}}, {{1, kInf}, {1, kInf}}}, {{{1.0}, {1.0}}, {{0.0}, {0.0}}});
  vector<DependentCovariateInfo> input;
  // The first event type has r = 0.5, whose G contains a logarithm; the second has G(x) = x. The
  // failure must therefore be reported for k = 1.
  ASSERT_TRUE(Engine::InitializeInput({0.5, 0.0}, data, &input));
  Engine::QuadraturePoints points;
  double W = 0.0;
  ASSERT_TRUE(Engine::ComputeGaussianHermitePointsAndSumWeights(40, &W, &points));
  const VectorXd b = Nodes(0.5, points);
  // A negative jump makes 1 + 0.5 S negative, outside the domain of the logarithm.
  vector<DependentCovariateIntermediateValues> values =
      MakeWorkingRecords(input, {VectorXd::Zero(1), VectorXd::Zero(1)},
                         {VectorXd::Constant(1, -100.0), VectorXd::Constant(1, 0.5)}, b);
  vector<MatrixXd> weights;
  vector<VectorXd> posterior_means;
  VectorXd phi;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(
      Engine::DoEStep(0.5, W, b, input, points, &values, &weights, &posterior_means, &phi));
  const std::string out = testing::internal::GetCapturedStdout();
  // Only the start and the end of the output are fixed here; the text between them comes from the
  // expression evaluator.
  EXPECT_EQ(out.substr(0, 8), "ERROR:\n\t") << out;
  const std::string tail = "\nERROR in performing computation for k = 1\n";
  // Keeps the subtraction below from wrapping around if the output is shorter than the expected
  // ending.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
}

// ---------------------------------------------------------------------------------------------
// M-step.

// Two event types, one distinct time each, with both subjects at risk; Newton step and jump
// worked by hand from the score and information of each event type.
class MStepTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Subject 1 fails by t = 1, subject 2 is censored there: both are at risk at t = 1.
    const TimeDepIntervalCensoredData data =
        MakeData({{{0, 1}, {0, 1}}, {{1, kInf}, {1, kInf}}}, {{{0.0}, {0.0}}, {{1.0}, {2.0}}});
    ASSERT_TRUE(Engine::InitializeInput({0.0, 0.0}, data, &input_));
    values_.resize(2);
    // beta is 0, so the exponentials are 1 for both subjects whatever their covariates. Changing
    // beta_ in a test means changing exp_beta_x_ with it.
    for (DependentCovariateIntermediateValues& values : values_) {
      values.beta_ = VectorXd::Zero(1);
      values.lambda_ = VectorXd::Constant(1, 0.5);
      values.exp_beta_x_ = {{1.0}, {1.0}};
    }
    posterior_means_ = {(VectorXd(2) << 1.0, 1.0).finished(), (VectorXd(2) << 1.0, 2.0).finished()};
    // Picked by hand, not taken from an E-step: the first event type has its weight of 1 on
    // subject 1, the second on subject 2. Each score is therefore that subject's covariate minus
    // S1 / S0.
    weights_ = {(MatrixXd(2, 1) << 1.0, 0.0).finished(), (MatrixXd(2, 1) << 0.0, 1.0).finished()};
    phi_ = (VectorXd(2) << 0.5, 1.5).finished();
  }

  vector<DependentCovariateInfo> input_;
  vector<DependentCovariateIntermediateValues> values_;
  vector<VectorXd> posterior_means_;
  vector<MatrixXd> weights_;
  VectorXd phi_;
};

// The scores are 0 - 1/2 = -1/2 and 2 - 4/3 = 2/3. With Sigma = -1/4 the first step is -(-1/2) /
// (-1/4) = -2, and with Sigma = 16/9 - 24/9 = -8/9 the second is (2/3) / (8/9) = 0.75.
TEST_F(MStepTest, NewtonStepJumpsAndSigmaByHand) {
  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  ASSERT_TRUE(Engine::DoMStep(1, input_, values_, phi_, posterior_means_, weights_, &sigma_squared,
                              &estimates));
  ASSERT_EQ(estimates.size(), 2u);
  // Event type 1: S0 = 2, S1 = 1, S2 = 1; Sigma = 1/4 - 1/2; U = -1/2; beta = -U / Sigma.
  EXPECT_NEAR(estimates[0].beta_(0), -2.0, 1e-12);
  // The denominator is S0 at the new beta, e^0 + e^-2. Using the S0 of the old beta would give
  // 1/2.
  EXPECT_NEAR(estimates[0].lambda_(0), 1.0 / (1.0 + std::exp(-2.0)), 1e-12);
  // Event type 2: S0 = 3, S1 = 4, S2 = 8; Sigma = 16/9 - 8/3; U = 2/3.
  EXPECT_NEAR(estimates[1].beta_(0), 0.75, 1e-12);
  EXPECT_NEAR(estimates[1].lambda_(0), 1.0 / (1.0 + 2.0 * std::exp(1.5)), 1e-12);
  // The mean of 0.5 and 1.5 has no rounding error in binary, so equality can be exact.
  EXPECT_EQ(sigma_squared, 1.0);
  // The current iterate is left alone.
  EXPECT_EQ(values_[0].beta_(0), 0.0);
}

TEST_F(MStepTest, SingularInformationNamesIteration) {
  // A covariate that is 0 for every subject carries no information.
  DependentCovariateInfo& info = input_[0];
  // The products x x^T were computed when the input was prepared, so they must be cleared together
  // with x. S1, S2 and Sigma are then 0 and Sigma cannot be inverted.
  for (size_t i = 0; i < info.x_.size(); ++i) {
    info.x_[i].first(0) = 0.0;
    info.x_x_transpose_[i][0].setZero();
  }
  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Engine::DoMStep(7, input_, values_, phi_, posterior_means_, weights_, &sigma_squared,
                               &estimates));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: E-M algorithm failed on iteration 7 due to singular information matrix.\n"
            "ERROR in Computing new Beta for k = 1\n");
  // The step fails in the first event type, before sigma^2 is reached, so the caller's value has
  // to survive although phi was usable.
  EXPECT_EQ(sigma_squared, 0.0);
}

TEST_F(MStepTest, MessagesOfMissingOrMismatchedInput) {
  vector<DependentCovariateEstimates> estimates;
  double sigma_squared = 0.0;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(
      Engine::DoMStep(1, input_, values_, phi_, posterior_means_, weights_, nullptr, &estimates));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR in DoMStep: Null input.\n");
  testing::internal::CaptureStdout();
  // phi sets the number of subjects, 3 here, and the posterior means have 2 entries. The size
  // check comes before any computation, so its message must be the only output.
  EXPECT_FALSE(Engine::DoMStep(1, input_, values_, VectorXd::Zero(3), posterior_means_, weights_,
                               &sigma_squared, &estimates));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in DoMStep: Mismatching dimensions on inputs: input.size(): 2, phi.size(): 3, "
            "intermediate_values.size(): 2, posterior_means.size(): 2, weights.size(): 2\n");
}

TEST_F(EngineTest, JumpIsZeroWhereNoSubjectHasWeight) {
  // Rows are subjects and columns are times: the weights add up to 0 at the first time and to 1 +
  // 2 = 3 at the second. Divided by S0 = (2, 3) that gives exactly 0 and 1.
  const MatrixXd weights = (MatrixXd(2, 2) << 0.0, 1.0, 0.0, 2.0).finished();
  const vector<vector<bool>> at_risk = {{true, true}, {true, true}};
  VectorXd lambda;
  ASSERT_TRUE(Engine::ComputeNewLambda(weights, {2.0, 3.0}, at_risk, &lambda));
  EXPECT_EQ(lambda, (VectorXd(2) << 0.0, 1.0).finished());
}

}  // namespace
}  // namespace regression
