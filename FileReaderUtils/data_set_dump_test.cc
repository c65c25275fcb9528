/*
 * Checks the dump by building small data sets by hand and comparing the text they give, mostly in
 * full, so that tabs and blank lines count too. The cases cover the early stop on empty data, each
 * way of mapping models, the kinds of outcome and the two ways of holding covariate values. Dump
 * turns the stream output into a string for them, and Interval fills in an interval-censored
 * outcome. A change to the wording or layout of the dump has to be matched in the expected strings
 * here.
 */
#include "FileReaderUtils/data_set_dump.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "gtest/gtest.h"

namespace file_reader_utils {
namespace {

std::string Dump(const TimeDepIntervalCensoredData& data) {
  std::ostringstream out;
  DumpTimeDepIntervalCensoredData(data, out);
  return out.str();
}

// The tests that use this name no causes, so the -1 they pass as cause never reaches the text.
EventTimeAndCause Interval(double lower, double upper, int cause) {
  EventTimeAndCause outcome;
  outcome.censoring_type_ = CENSORING_INTERVAL;
  outcome.lower_time_ = lower;
  outcome.upper_time_ = upper;
  outcome.event_cause_ = cause;
  return outcome;
}

TEST(DataSetDumpTest, EmptyDataSetWritesOnlyTheCounts) {
  TimeDepIntervalCensoredData data;
  // One model and one event type are given, so the missing subjects alone must cause the stop.
  data.legend_ = {{"X"}};
  data.event_type_index_to_name_ = {{0, "Status"}};
  EXPECT_EQ(Dump(data),
            "ERROR: Empty model, number of events, or no Subjects:\n\n"
            "\tNum Models: 1\n\tNum Events: 1\n\tNum Subjects: 0\n");
}

TEST(DataSetDumpTest, SingleEventWithUnusableSubjectFamilyAndBothTermKinds) {
  TimeDepIntervalCensoredData data;
  data.legend_ = {{"X", "Age"}};
  data.event_type_index_to_name_ = {{0, "Status"}};
  data.distinct_times_ = {{0.5, 2.0, 10.0}};
  data.na_rows_skipped_ = {{3, 7}};
  data.subject_index_to_id_ = {{0, "s1"}, {1, "s2"}, {2, "s3"}};
  data.family_index_to_name_ = {{0, "famA"}};
  // All three records exist, but the first is left as made: it has no outcomes and must be
  // reported as unusable.
  data.subject_info_.resize(3);
  // s1: no valid rows; the next subject must still be written normally.
  SubjectInfo& s2 = data.subject_info_[1];
  // Only this subject is given a family, so the expected text has a single Family line.
  s2.family_index_ = 0;
  s2.times_ = {Interval(0.5, 2.0, -1)};
  Eigen::VectorXd indep(1);
  indep << 1.5;
  // One row for the one time-dependent term and one column for each of the 3 distinct times.
  Eigen::MatrixXd dep(1, 3);
  dep << 4, 5, 6;
  s2.linear_terms_values_ = {{indep, dep}};
  // The flags follow the legend: X takes 1.5 from indep, and Age takes the row 4 5 6 from dep.
  s2.is_time_indep_ = {{true, false}};
  SubjectInfo& s3 = data.subject_info_[2];
  // The infinite upper time must come out as right-censoring at 10, the lower time.
  s3.times_ = {Interval(10.0, std::numeric_limits<double>::infinity(), -1)};
  // One model entry is present but holds no values, which must read the same as having no entry.
  s3.linear_terms_values_.resize(1);
  s3.is_time_indep_ = {{}};

  const std::string expected =
      "\nFound 1 model:\n"
      "\tModel 1 RHS: X + Age\n\n"
      "Single-Event detected.\n\n"
      "The Set of Distinct Times for this event is:\n"
      "\tFor Event-Type 1, distinct times: {0.5, 2, 10}\n\n"
      "For Model 1, the following rows had at least one missing value:\n\t{3, 7}\n\n" +
      std::string(66, '#') +
      "\n\nSubject Information (3 Subjects)\n\n"
      "Info for Subject s1:\n"
      "Subject should not be used (no valid rows in data file).\n"
      "Info for Subject s2:\n"
      "\tFamily: famA\n"
      "\tSubject is Interval-Censored with (L, R) = (0.5, 2)\n\n"
      "\tSubject's covariate values for Model 1 at each of the 3 distinct times:\n"
      "\t\tFor Linear-Term 'X': \n"
      "\t\t\t1.5 (Time-Independent, so same value at all times)\n"
      "\t\tFor Linear-Term 'Age':\n"
      "\t\t\t4 5 6\n"
      "Info for Subject s3:\n"
      "\tSubject is Right-Censored with censoring time 10\n\n"
      "\tSubject has no covariate values for Model 1\n"
      "\n";
  EXPECT_EQ(Dump(data), expected);
}

// The program reads its files with the time-independent values by model, a subject with
// time-dependent values keeping its steps: the dump gives the same as from the subjects' lists.
TEST(DataSetDumpTest, ValuesHeldByModelDumpAsTheListsWould) {
  TimeDepIntervalCensoredData lists;
  lists.legend_ = {{"X", "Age"}};
  lists.event_type_index_to_name_ = {{0, "Status"}};
  lists.distinct_times_ = {{0.5, 2.0, 10.0}};
  // The ids are given as a list here, not as the index-to-id map of the other tests, so the dump's
  // other way through the subjects is run as well.
  lists.subject_ids_ = {"s1", "s2"};
  lists.subject_info_.resize(2);
  for (SubjectInfo& subject : lists.subject_info_) subject.times_ = {Interval(0.5, 2.0, -1)};
  // Both terms of s1 are time-independent, so its matrix of time-dependent values stays empty.
  lists.subject_info_[0].linear_terms_values_ = {{Eigen::Vector2d(2.0, 30.0), Eigen::MatrixXd()}};
  lists.subject_info_[0].is_time_indep_ = {{true, true}};
  Eigen::MatrixXd dep(1, 3);
  dep << 4, 5, 6;
  lists.subject_info_[1].linear_terms_values_ = {{Eigen::VectorXd::Constant(1, 1.5), dep}};
  lists.subject_info_[1].is_time_indep_ = {{true, false}};

  TimeDepIntervalCensoredData by_model = lists;
  Eigen::MatrixXd values(2, 2);
  // Eigen fills the matrix row by row: X is 2.0 and 1.5, Age is 30.0 and 0.0, with one column per
  // subject. The 0.0 only fills the place of s2's Age, which varies in time.
  values << 2.0, 1.5, 30.0, 0.0;
  by_model.term_values_by_model_ = {values};
  // Two flags for s1 come first, then two for s2; the last one, 0, marks s2's Age as
  // time-dependent.
  by_model.time_indep_by_model_ = {{1, 1, 1, 0}};
  for (SubjectInfo& subject : by_model.subject_info_) {
    // With the lists emptied, the values can reach the dump only from the by-model fields.
    subject.linear_terms_values_.clear();
    subject.is_time_indep_.clear();
  }
  // Only s2 has a time-dependent term, so only s2 gets an entry.
  by_model.subject_info_[1].time_dep_values_.push_back(TimeDepValues::FromColumns(dep));

  const std::string dumped = Dump(by_model);
  EXPECT_EQ(dumped, Dump(lists));
  // Equal texts would also result if both dumps left the values out, so one value of each kind is
  // looked for as well.
  EXPECT_NE(dumped.find("\t\t\t30 (Time-Independent"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("\t\t\t4 5 6\n"), std::string::npos) << dumped;
}

TEST(DataSetDumpTest, TwoModelsFollowCausesAndNameTheCauseOfEachEvent) {
  TimeDepIntervalCensoredData data;
  data.legend_ = {{"X"}, {"Y"}};
  data.event_type_index_to_name_ = {{0, "Status"}};
  // Two causes and one event type for two models: only the number of causes fits, so the mapping
  // must go by cause.
  data.event_cause_index_to_name_ = {{0, "Heart"}, {1, "Lung"}};
  data.distinct_times_ = {{1.0}};
  // Neither model skipped rows, so this part of the expected text shrinks to a lone blank line.
  data.na_rows_skipped_ = {{}, {}};
  data.subject_index_to_id_ = {{0, "a"}};
  data.subject_info_.resize(1);
  EventTimeAndCause right;
  right.censoring_type_ = CENSORING_RIGHT;
  right.survival_time_ = 3.25;
  right.is_right_censored_ = false;
  // Index 1 is the second name in the map, so the outcome must end with 'Lung'.
  right.event_cause_ = 1;
  data.subject_info_[0].times_ = {right};

  const std::string expected =
      "\nFound 2 models:\n"
      "\tModel 1 RHS: X\n\tModel 2 RHS: Y\n\n"
      "Model determined by event-cause:\n"
      "\tModel 1 corresponds to Event-Cause 'Heart'\n"
      "\tModel 2 corresponds to Event-Cause 'Lung'\n\n"
      "The Set of Distinct Times for this event is:\n"
      "\tFor Event-Type 1, distinct times: {1}\n\n"
      "\n" +
      std::string(66, '#') +
      "\n\nSubject Information (1 Subjects)\n\n"
      "Info for Subject a:\n"
      "\tSubject has Survival-Time 3.25, with event caused by 'Lung'\n\n"
      "\tSubject has no covariate values for Model 1\n"
      "\tSubject has no covariate values for Model 2\n"
      "\n";
  EXPECT_EQ(Dump(data), expected);
}

// Two event types with one model each: the event-type prefix stands before every outcome, the
// covariate count of model 2 is that of event type 2, and a wrong-sized outcome list is reported.
TEST(DataSetDumpTest, TwoEventTypesPrefixOutcomesAndReportBadSubjects) {
  TimeDepIntervalCensoredData data;
  data.legend_ = {{"X"}, {"X"}};
  data.event_type_index_to_name_ = {{0, "A"}, {1, "B"}};
  // The lists differ in length so that the count shows which one was used: model 2 must report 2
  // times, not 1.
  data.distinct_times_ = {{1.0}, {1.0, 2.0}};
  data.subject_index_to_id_ = {{0, "p"}, {1, "q"}};
  data.subject_info_.resize(2);
  EventTimeAndCause censored;
  censored.censoring_type_ = CENSORING_RIGHT;
  censored.is_right_censored_ = true;
  censored.censoring_time_ = 7.0;
  SubjectInfo& p = data.subject_info_[0];
  // The second outcome is left as made, without a censoring type, and must be written as unusable
  // under event type B.
  p.times_ = {censored, EventTimeAndCause()};
  Eigen::VectorXd x(1);
  x << 2.0;
  // Model 1 has no values and model 2 has one, so the two cases stand side by side in one subject.
  p.linear_terms_values_ = {{Eigen::VectorXd(), Eigen::MatrixXd()}, {x, Eigen::MatrixXd()}};
  p.is_time_indep_ = {{true}, {true}};
  // One outcome against two event types: the error must replace this subject's block and the dump
  // still reach its closing blank line.
  data.subject_info_[1].times_ = {censored};

  const std::string expected =
      "\nFound 2 models:\n"
      "\tModel 1 RHS: X\n\tModel 2 RHS: X\n\n"
      "Model determined by event-type:\n"
      "\tModel 1 corresponds to Event-Type 'A'\n"
      "\tModel 2 corresponds to Event-Type 'B'\n\n"
      "The Set of Distinct Times for each Event-Type is:\n"
      "\tFor Event-Type 1, distinct times: {1}\n"
      "\tFor Event-Type 2, distinct times: {1, 2}\n\n"
      "\n" +
      std::string(66, '#') +
      "\n\nSubject Information (2 Subjects)\n\n"
      "Info for Subject p:\n"
      "\tFor Event-Type 'A', \tSubject is Right-Censored with censoring time 7\n"
      "\tFor Event-Type 'B', \tSubject should not be used (no valid rows in data file).\n\n"
      "\tSubject has no covariate values for Model 1\n"
      "\tSubject's covariate values for Model 2 at each of the 2 distinct times:\n"
      "\t\tFor Linear-Term 'X': \n"
      "\t\t\t2 (Time-Independent, so same value at all times)\n"
      "Info for Subject q:\n"
      "ERROR: times_ field of each SubjectInfo should always match the number of event-types. "
      "But for Subject 2, the times_ field has size 1, while there are 2 distinct event-types.\n"
      "NOTE: This should never happen, and means there is bug in the code. Contact Tesmar with "
      "details...\n"
      "\n";
  EXPECT_EQ(Dump(data), expected);
}

TEST(DataSetDumpTest, StopsOnModelCountMismatchAndOnSubjectIndexGap) {
  TimeDepIntervalCensoredData data;
  data.legend_ = {{"X"}, {"Y"}, {"Z"}};
  data.event_type_index_to_name_ = {{0, "A"}, {1, "B"}};
  data.event_cause_index_to_name_ = {{0, "c"}};
  // A subject is needed to get past the check for empty data, which would otherwise stop the dump
  // before the models are compared.
  data.subject_info_.resize(1);
  const std::string mismatch = Dump(data);
  EXPECT_NE(mismatch.find("Event-Causes (1)\n"), std::string::npos);
  // Taking everything from the first ERROR to the end also proves that nothing is written after
  // the message.
  EXPECT_EQ(mismatch.substr(mismatch.find("ERROR")),
            "ERROR: Number of models (3) matches neither the number of Event-Types (2) nor the "
            "number of Event-Causes (1)\n");

  TimeDepIntervalCensoredData gap;
  gap.legend_ = {{"X"}};
  gap.event_type_index_to_name_ = {{0, "Status"}};
  gap.distinct_times_ = {{1.0}};
  gap.subject_info_.resize(2);
  // The map's only key is 1, so the walk finds 1 where it expects 0 and stops before any subject
  // is written.
  gap.subject_index_to_id_ = {{1, "late"}};
  const std::string text = Dump(gap);
  EXPECT_EQ(text.substr(text.find("ERROR")),
            "ERROR: Unexpected Subject index 1 should have been 0\n");
}

TEST(DataSetDumpTest, MemberWritesToStandardOutput) {
  TimeDepIntervalCensoredData data;
  // Capturing must start before the call, or the text would go to the real standard output.
  testing::internal::CaptureStdout();
  ReadTimeDepIntervalCensoredData::PrintTimeDepIntervalCensoredData(data);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), Dump(data));
}

}  // namespace
}  // namespace file_reader_utils
