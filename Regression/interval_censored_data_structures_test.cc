#include "Regression/interval_censored_data_structures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <utility>
#include <vector>

namespace {

using file_reader_utils::EventTimeAndCause;
using file_reader_utils::SubjectInfo;
using file_reader_utils::TimeDepIntervalCensoredData;
using regression::DependentCovariateInfo;

TEST(IntervalCensoredDataStructuresTest, DefaultOutcomeIsUnset) {
  const EventTimeAndCause outcome;
  EXPECT_EQ(outcome.censoring_type_, file_reader_utils::CENSORING_NONE);
  EXPECT_EQ(outcome.lower_time_, -1.0);
  EXPECT_EQ(outcome.upper_time_, -1.0);
  EXPECT_EQ(outcome.survival_time_, 2.2250738585072014e-308);
  EXPECT_EQ(outcome.censoring_time_, 2.2250738585072014e-308);
  EXPECT_FALSE(outcome.is_right_censored_);
  EXPECT_EQ(outcome.event_cause_, -1);
  // The interval kind is 3: 2 is not used.
  EXPECT_EQ(file_reader_utils::CENSORING_RIGHT, 1);
  EXPECT_EQ(file_reader_utils::CENSORING_INTERVAL, 3);
}

TEST(IntervalCensoredDataStructuresTest, NewSubjectHasNoFamilyAndNoOutcomes) {
  const SubjectInfo subject;
  EXPECT_EQ(subject.family_index_, -1);
  EXPECT_TRUE(subject.times_.empty());
  EXPECT_TRUE(subject.linear_terms_values_.empty());
  EXPECT_TRUE(subject.is_time_indep_.empty());
}

TEST(IntervalCensoredDataStructuresTest, CopyingADataSetCopiesEverySubject) {
  TimeDepIntervalCensoredData data;
  data.distinct_times_.push_back({1.0, 2.0});
  data.event_type_index_to_name_[0] = "Status";
  data.legend_.push_back({"X_1", "X_2"});
  SubjectInfo subject;
  EventTimeAndCause outcome;
  outcome.censoring_type_ = file_reader_utils::CENSORING_INTERVAL;
  outcome.lower_time_ = 1.0;
  outcome.upper_time_ = std::numeric_limits<double>::infinity();
  subject.times_.push_back(outcome);
  Eigen::VectorXd indep(1);
  indep << 0.5;
  Eigen::MatrixXd dep(1, 2);
  dep << 3.0, 4.0;
  subject.linear_terms_values_.emplace_back(indep, dep);
  subject.is_time_indep_.push_back({true, false});
  data.subject_info_.push_back(subject);

  TimeDepIntervalCensoredData copy = data;
  data.subject_info_[0].linear_terms_values_[0].second(0, 1) = -1.0;
  data.subject_info_[0].times_[0].lower_time_ = 7.0;

  ASSERT_EQ(copy.subject_info_.size(), 1u);
  const SubjectInfo& copied = copy.subject_info_[0];
  EXPECT_EQ(copied.times_[0].lower_time_, 1.0);
  EXPECT_GT(copied.times_[0].upper_time_, DBL_MAX);
  EXPECT_EQ(copied.linear_terms_values_[0].first(0), 0.5);
  EXPECT_EQ(copied.linear_terms_values_[0].second(0, 1), 4.0);
  EXPECT_EQ(copied.is_time_indep_[0], (std::vector<bool>{true, false}));
  EXPECT_EQ(copy.event_type_index_to_name_.size(), 1u);
  EXPECT_TRUE(copy.event_cause_index_to_name_.empty());
}

TEST(IntervalCensoredDataStructuresTest, MovingPerEventRecordEmptiesTheSource) {
  DependentCovariateInfo info;
  info.r_ = 1.0;
  info.transformation_.var_name_ = "x";
  info.gaussian_laguerre_points_.resize(40);
  info.sum_weight_times_abscissa_ = 1.0;
  info.distinct_times_ = {1.0, 2.0};
  info.lower_time_bounds_ = {0.0};
  info.upper_time_bounds_ = {1.0};
  info.is_time_indep_ = {{true}};
  info.x_.emplace_back(Eigen::VectorXd::Ones(1), Eigen::MatrixXd());
  info.x_x_transpose_ = {{Eigen::MatrixXd::Ones(1, 1)}};
  info.r_i_star_indicator_ = {{true, false}};

  std::vector<DependentCovariateInfo> infos;
  infos.push_back(std::move(info));

  const DependentCovariateInfo& moved = infos[0];
  EXPECT_EQ(moved.r_, 1.0);
  EXPECT_EQ(moved.transformation_.var_name_, "x");
  EXPECT_EQ(moved.gaussian_laguerre_points_.size(), 40u);
  EXPECT_EQ(moved.distinct_times_.size(), 2u);
  EXPECT_EQ(moved.x_.size(), 1u);
  EXPECT_EQ(moved.r_i_star_indicator_[0], (std::vector<bool>{true, false}));

  EXPECT_TRUE(info.transformation_.var_name_.empty());
  EXPECT_EQ(info.transformation_.subterm_one_, nullptr);
  EXPECT_TRUE(info.gaussian_laguerre_points_.empty());
  EXPECT_TRUE(info.distinct_times_.empty());
  EXPECT_TRUE(info.lower_time_bounds_.empty());
  EXPECT_TRUE(info.upper_time_bounds_.empty());
  EXPECT_TRUE(info.is_time_indep_.empty());
  EXPECT_TRUE(info.x_.empty());
  EXPECT_TRUE(info.x_x_transpose_.empty());
  EXPECT_TRUE(info.r_i_star_indicator_.empty());
}

TEST(IntervalCensoredDataStructuresTest, DefaultRecordsAreEmpty) {
  const DependentCovariateInfo info;
  EXPECT_EQ(info.r_, 0.0);
  EXPECT_EQ(info.sum_weight_times_abscissa_, 0.0);
  EXPECT_TRUE(info.gaussian_laguerre_points_.empty());
  EXPECT_TRUE(info.transformation_.var_name_.empty());
  const regression::DependentCovariateIntermediateValues values;
  EXPECT_EQ(values.beta_.size(), 0);
  EXPECT_EQ(values.S_L_.size(), 0);
  EXPECT_TRUE(values.exp_beta_x_.empty());
  const file_reader_utils::DependentCovariateEstimates estimates;
  EXPECT_EQ(estimates.beta_.size(), 0);
  EXPECT_EQ(estimates.lambda_.size(), 0);
}

}  // namespace
