/*
 * Checks the default, copy and move behaviour of the interval-censored data records, then checks
 * that a view over a data set gives the same answers however the data is stored. The three storage
 * forms are built in a chain: the listed form is made first, the tabled form starts from it, and
 * the arrayed form starts from the tabled one, so a change to the first reaches the others. The
 * tabled step writes its term values out again by hand, so new values must be entered in both
 * places and in the expected arrays of the view test.
 */
#include "Regression/interval_censored_data_structures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using Eigen::MatrixXd;
using file_reader_utils::DataSetView;
using file_reader_utils::EventTimeAndCause;
using file_reader_utils::SubjectInfo;
using file_reader_utils::SubjectTerms;
using file_reader_utils::TimeDepIntervalCensoredData;
using regression::DependentCovariateInfo;

const double kInf = std::numeric_limits<double>::infinity();

TEST(IntervalCensoredDataStructuresTest, DefaultOutcomeIsUnset) {
  const EventTimeAndCause outcome;
  EXPECT_EQ(outcome.censoring_type_, file_reader_utils::CENSORING_NONE);
  EXPECT_EQ(outcome.lower_time_, -1.0);
  EXPECT_EQ(outcome.upper_time_, -1.0);
  // This literal is DBL_MIN, the smallest positive normal double and not the most negative one. An
  // unset survival or censoring time is therefore just above zero, while an unset interval end is
  // -1.0.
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
  // The first part holds the values of the time-independent terms, the second one row per
  // time-dependent term with one column per distinct time. Here X_1 is 0.5, and X_2 is 3.0 at time
  // 1.0 and 4.0 at time 2.0.
  subject.linear_terms_values_.emplace_back(indep, dep);
  subject.is_time_indep_.push_back({true, false});
  data.subject_info_.push_back(subject);

  TimeDepIntervalCensoredData copy = data;
  // The source is changed only after the copy is made. If the two shared storage, the checks below
  // would read -1.0 and 7.0 where they expect 4.0 and 1.0.
  data.subject_info_[0].linear_terms_values_[0].second(0, 1) = -1.0;
  data.subject_info_[0].times_[0].lower_time_ = 7.0;

  ASSERT_EQ(copy.subject_info_.size(), 1u);
  const SubjectInfo& copied = copy.subject_info_[0];
  EXPECT_EQ(copied.times_[0].lower_time_, 1.0);
  // Only infinity is greater than DBL_MAX, so this shows that the open upper end survived the
  // copy.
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
  // Passing an rvalue lets the vector move the record in, which is what empties the source. A
  // record that could only be copied would keep its contents and fail the second group of checks.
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
  // A double has no default value of its own, so the zero checks hold only because the record
  // initializes these members.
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

// Three subjects of one model with terms (X, T, Z), T time-dependent for the second subject only,
// held in each subject's own lists with the ids in a map.
TimeDepIntervalCensoredData ListedDataSet() {
  TimeDepIntervalCensoredData data;
  data.distinct_times_ = {{1.0, 2.0, 3.0}};
  data.legend_ = {{"X", "T", "Z"}};
  data.subject_index_to_id_ = {{0, "a"}, {1, "b"}, {2, "c"}};
  data.subject_info_.resize(3);
  // Lower and upper interval end for each subject. The last subject's interval has no finite upper
  // end.
  const double ends[3][2] = {{0.0, 1.0}, {1.0, 3.0}, {2.0, kInf}};
  for (size_t i = 0; i < 3; ++i) {
    SubjectInfo& subject = data.subject_info_[i];
    EventTimeAndCause outcome;
    outcome.censoring_type_ = file_reader_utils::CENSORING_INTERVAL;
    outcome.lower_time_ = ends[i][0];
    outcome.upper_time_ = ends[i][1];
    subject.times_ = {outcome};
  }
  data.subject_info_[0].linear_terms_values_ = {{Eigen::Vector3d(1.0, 5.0, -2.0), MatrixXd()}};
  data.subject_info_[0].is_time_indep_ = {{true, true, true}};
  // One row for T, one column per distinct time: T is 0 at times 1 and 2, and 4 at time 3.
  MatrixXd steps(1, 3);
  steps << 0.0, 0.0, 4.0;
  // Only X = 0.5 and Z = 7.0 are stored here. T has no slot in this vector, so Z sits at index 1
  // although it is the third term.
  data.subject_info_[1].linear_terms_values_ = {{Eigen::Vector2d(0.5, 7.0), steps}};
  data.subject_info_[1].is_time_indep_ = {{true, false, true}};
  data.subject_info_[2].linear_terms_values_ = {{Eigen::Vector3d(2.0, 6.0, 0.25), MatrixXd()}};
  data.subject_info_[2].is_time_indep_ = {{true, true, true}};
  return data;
}

// The same data set as the program's reading holds it: the time-independent values and their
// flags in tables by model, the time-dependent values as steps, the ids in a list.
TimeDepIntervalCensoredData TabledDataSet() {
  TimeDepIntervalCensoredData data = ListedDataSet();
  MatrixXd values(3, 3);
  // Eigen fills the matrix row by row, so each row is a term and each column a subject: X is 1.0,
  // 0.5, 2.0. The 0.0 in the middle holds the place of the second subject's T, whose real values
  // are in the steps.
  values << 1.0, 0.5, 2.0, 5.0, 0.0, 6.0, -2.0, 7.0, 0.25;
  data.term_values_by_model_ = {values};
  // The single 0 is at index 4, the centre of the 3 by 3 layout, and marks T of the second
  // subject. The centre has the same index by rows and by columns, so these flags do not show
  // which order is used.
  data.time_indep_by_model_ = {{1, 1, 1, 1, 0, 1, 1, 1, 1}};
  // The per-subject lists are emptied so that a view of this form cannot get its answers from
  // them.
  for (SubjectInfo& subject : data.subject_info_) {
    subject.linear_terms_values_.clear();
    subject.is_time_indep_.clear();
  }
  MatrixXd steps(1, 3);
  steps << 0.0, 0.0, 4.0;
  data.subject_info_[1].time_dep_values_.push_back(
      file_reader_utils::TimeDepValues::FromColumns(steps));
  data.subject_ids_ = {"a", "b", "c"};
  data.subject_index_to_id_.clear();
  return data;
}

// The same in the engines' arrays alone: the interval ends by event type, the time-dependent
// values by model, no subject records.
TimeDepIntervalCensoredData ArrayedDataSet() {
  TimeDepIntervalCensoredData data = TabledDataSet();
  data.interval_ends_.resize(1);
  data.time_dep_values_by_model_.resize(1);
  // Each subject appends one entry to every array, so the position in an array is the subject
  // index. A subject without time-dependent values still adds an empty entry, or later subjects
  // would shift down.
  for (const SubjectInfo& subject : data.subject_info_) {
    data.interval_ends_[0].lower_.push_back(subject.times_[0].lower_time_);
    data.interval_ends_[0].upper_.push_back(subject.times_[0].upper_time_);
    data.time_dep_values_by_model_[0].push_back(subject.time_dep_values_.empty()
                                                    ? file_reader_utils::TimeDepValues()
                                                    : subject.time_dep_values_[0]);
  }
  // This has to follow the loop, which reads the interval ends and steps from these records.
  data.subject_info_.clear();
  return data;
}

TEST(DataSetViewTest, EveryFormGivesTheSameSubjects) {
  const TimeDepIntervalCensoredData listed = ListedDataSet();
  const TimeDepIntervalCensoredData tabled = TabledDataSet();
  const TimeDepIntervalCensoredData arrayed = ArrayedDataSet();
  const std::vector<bool> fixed[3] = {{true, true, true}, {true, false, true}, {true, true, true}};
  // Values have one slot per term in model order, with 0.0 where the term is time-dependent. For
  // the second subject the listed form's {0.5, 7.0} must come out as {0.5, 0.0, 7.0}.
  const std::vector<double> values[3] = {{1.0, 5.0, -2.0}, {0.5, 0.0, 7.0}, {2.0, 6.0, 0.25}};
  const double lower[3] = {0.0, 1.0, 2.0};
  for (const TimeDepIntervalCensoredData* data : {&listed, &tabled, &arrayed}) {
    const DataSetView view(*data);
    ASSERT_EQ(view.NumSubjects(), 3u);
    EXPECT_EQ(view.InArrays(), data == &arrayed);
    const Eigen::MatrixXd* table = nullptr;
    const uint8_t* flags = nullptr;
    EXPECT_EQ(view.TermTable(0, &table, &flags), data != &listed);
    if (data != &listed) {
      EXPECT_EQ(*table, data->term_values_by_model_[0]);
      // This compares addresses, so the view must hand out the data set's own flags and not a
      // copy.
      EXPECT_EQ(flags, data->time_indep_by_model_[0].data());
    }
    // One object serves all subjects and forms, so each call must replace what the last one left.
    // The third subject, for example, must not keep the second one's steps.
    SubjectTerms terms;
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << (data == &listed   ? "listed"
                                          : data == &tabled ? "tabled"
                                                            : "arrayed")
                                      << ", " << i);
      EXPECT_EQ(view.Id(i), std::string(1, static_cast<char>('a' + i)));
      ASSERT_EQ(view.NumOutcomes(i), 1u);
      EXPECT_EQ(view.Outcome(i, 0).censoring_type_, file_reader_utils::CENSORING_INTERVAL);
      EXPECT_EQ(view.Outcome(i, 0).lower_time_, lower[i]);
      EXPECT_EQ(view.FamilyIndex(i), -1);
      ASSERT_TRUE(view.Terms(i, 0, &terms));
      EXPECT_TRUE(terms.Fit(3));
      EXPECT_EQ(terms.time_indep, fixed[i]);
      EXPECT_EQ(terms.values, values[i]);
      // Counts the time-independent values, not the slots: 2 for the second subject, although its
      // values have three entries.
      EXPECT_EQ(terms.num_values, i == 1 ? 2 : 3);
      const MatrixXd steps = terms.time_dep->ToColumns();
      if (i != 1) {
        EXPECT_EQ(steps.rows(), 0);
        continue;
      }
      ASSERT_EQ(steps.rows(), 1);
      EXPECT_EQ(steps, (MatrixXd(1, 3) << 0.0, 0.0, 4.0).finished());
    }
    // The data has a single model, so asking for model 1 is refused through the return value.
    EXPECT_FALSE(view.Terms(0, 1, &terms));
  }
  // Values by model whose every term is time-independent are one table without flags.
  TimeDepIntervalCensoredData fixed_only = TabledDataSet();
  fixed_only.time_indep_by_model_.clear();
  fixed_only.subject_info_[1].time_dep_values_.resize(0);
  const Eigen::MatrixXd* table = nullptr;
  // The pointer starts out non-null, so finding it null afterwards proves that the call wrote it.
  const uint8_t not_written = 1;
  const uint8_t* flags = &not_written;
  // The view is a temporary that is gone after this statement. The table is read later, so it must
  // point into the data set, which is still alive.
  ASSERT_TRUE(DataSetView(fixed_only).TermTable(0, &table, &flags));
  EXPECT_EQ(*table, fixed_only.term_values_by_model_[0]);
  EXPECT_EQ(flags, nullptr);
}

TEST(DataSetViewTest, TermsThatDoNotFitTheModelAreTold) {
  // The three cases share this data set but each alters a different subject, so they do not affect
  // one another.
  TimeDepIntervalCensoredData data = ListedDataSet();
  SubjectTerms terms;
  // Fewer values than flags: the flagged terms take those there are.
  data.subject_info_[0].linear_terms_values_[0].first = Eigen::Vector2d(1.0, 5.0);
  // Terms still succeeds for a misfit; the caller learns of it only by asking Fit.
  ASSERT_TRUE(DataSetView(data).Terms(0, 0, &terms));
  EXPECT_EQ(terms.num_values, 2);
  // Three flags meet two values: X takes 1.0, T takes 5.0, and Z is left at 0.0. The count of 2 is
  // what tells this 0.0 from a stored one.
  EXPECT_EQ(terms.values, (std::vector<double>{1.0, 5.0, 0.0}));
  EXPECT_FALSE(terms.Fit(3));
  // A time-dependent term without its row.
  data.subject_info_[1].linear_terms_values_[0].second = MatrixXd();
  ASSERT_TRUE(DataSetView(data).Terms(1, 0, &terms));
  EXPECT_FALSE(terms.Fit(3));
  // Values without flags.
  data.subject_info_[2].is_time_indep_.clear();
  ASSERT_TRUE(DataSetView(data).Terms(2, 0, &terms));
  EXPECT_FALSE(terms.has_flags);
  EXPECT_FALSE(terms.Fit(3));
}

}  // namespace
