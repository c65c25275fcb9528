#include "Programs/data_checks.h"

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Eigen/Dense"
#include "gtest/gtest.h"

namespace {

using file_reader_utils::TimeDepIntervalCensoredData;

TEST(DataChecksTest, RefusesRightCensoredEventTypes) {
  const std::string kTail =
      "' is listed in --right_censored_events, but only interval-censored event types can be "
      "estimated.\n";
  struct Case {
    const char* label;
    std::map<int, std::string> names;
    std::set<std::string> right_censored;
    std::vector<std::string> event_order;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"none listed", {{0, "A"}, {1, "B"}}, {}, {"A", "B"}, ""},
      {"one of two", {{0, "A"}, {1, "B"}}, {"B"}, {"A", "B"}, "ERROR: Event type 'B" + kTail},
      {"ALL without an event-type column",
       {{0, "Status"}},
       {"ALL"},
       {},
       "ERROR: Event type 'ALL" + kTail},
      {"one name without --event_order",
       {{0, "Status"}},
       {"B"},
       {},
       "ERROR: Event type 'B" + kTail},
  };
  for (const Case& c : cases) {
    TimeDepIntervalCensoredData data;
    data.event_type_index_to_name_ = c.names;
    std::string error;
    EXPECT_EQ(CheckNoRightCensoredEventTypes(data, c.right_censored, c.event_order, &error),
              c.message.empty())
        << c.label;
    EXPECT_EQ(error, c.message) << c.label;
  }
}

// One event type; subject i has the interval (lower[i], upper[i]] and the time-fixed term values
// values[i], named by legend.
TimeDepIntervalCensoredData MakeData(const std::vector<double>& lower,
                                     const std::vector<double>& upper,
                                     const std::vector<std::vector<double>>& values,
                                     const std::vector<std::string>& legend) {
  TimeDepIntervalCensoredData data;
  data.event_type_index_to_name_ = {{0, "Status"}};
  data.legend_ = {legend};
  data.distinct_times_.resize(1);
  for (size_t i = 0; i < lower.size(); ++i) {
    file_reader_utils::SubjectInfo subject;
    subject.times_.resize(1);
    subject.times_[0].censoring_type_ = file_reader_utils::CENSORING_INTERVAL;
    subject.times_[0].lower_time_ = lower[i];
    subject.times_[0].upper_time_ = upper[i];
    const Eigen::VectorXd vector =
        Eigen::Map<const Eigen::VectorXd>(values[i].data(), values[i].size());
    subject.linear_terms_values_.emplace_back(vector, Eigen::MatrixXd());
    subject.is_time_indep_.emplace_back(legend.size(), true);
    data.subject_info_.push_back(subject);
  }
  return data;
}

// The data set with its subjects' values held by model instead, as the program reads its files:
// each model's time-independent values at their terms' places and, where a subject has
// time-dependent terms, the flags of its terms, its values at the distinct times becoming its
// steps. The checks must find the same in either form.
TimeDepIntervalCensoredData HeldByModel(TimeDepIntervalCensoredData data) {
  const size_t n = data.subject_info_.size();
  const size_t p = data.legend_[0].size();
  Eigen::MatrixXd values = Eigen::MatrixXd::Zero(p, n);
  std::vector<uint8_t> flags(p * n, 0);
  bool all_fixed = true;
  for (size_t i = 0; i < n; ++i) {
    file_reader_utils::SubjectInfo& subject = data.subject_info_[i];
    Eigen::Index position = 0;
    for (size_t j = 0; j < p; ++j) {
      all_fixed = all_fixed && subject.is_time_indep_[0][j];
      if (!subject.is_time_indep_[0][j]) continue;
      values(j, i) = subject.linear_terms_values_[0].first(position++);
      flags[i * p + j] = 1;
    }
    const Eigen::MatrixXd& at_times = subject.linear_terms_values_[0].second;
    if (at_times.rows() > 0) {
      subject.time_dep_values_.push_back(file_reader_utils::TimeDepValues::FromColumns(at_times));
    }
    subject.linear_terms_values_.clear();
    subject.is_time_indep_.clear();
  }
  data.term_values_by_model_ = {values};
  if (!all_fixed) data.time_indep_by_model_ = {flags};
  return data;
}

const double kInf = std::numeric_limits<double>::infinity();

TEST(DataChecksTest, RefusesEventTypesWithoutInformation) {
  const std::vector<std::vector<double>> values = {{1}, {2}, {3}, {5}};
  struct Case {
    const char* label;
    std::vector<double> lower;
    std::vector<double> upper;
    std::string message;
  };
  const Case cases[] = {
      {"usable", {0, 1, 2, 0.5}, {1, 3, kInf, 2}, ""},
      // One left end above 0 and one finite right end suffice.
      {"one of each", {0, 0, 2, 0}, {1, kInf, kInf, kInf}, ""},
      {"no event",
       {0, 1, 2, 0.5},
       {kInf, kInf, kInf, kInf},
       "ERROR: No event is observed for event type 'Status': every subject is right-censored (no "
       "interval has a finite right end), so the model cannot be estimated.\n"},
      {"every interval from 0",
       {0, 0, 0, 0},
       {1, 3, kInf, 2},
       "ERROR: Every interval of event type 'Status' starts at 0 (no subject has a positive left "
       "end L), so the data hold no information to estimate the model.\n"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(CheckEventTimes(MakeData(c.lower, c.upper, values, {"X"}), &error), c.message.empty())
        << c.label;
    EXPECT_EQ(error, c.message) << c.label;
  }

  // An event seen on a right-censored outcome counts.
  TimeDepIntervalCensoredData data = MakeData({1, 2}, {kInf, kInf}, {{1}, {2}}, {"X"});
  data.subject_info_[1].times_[0].censoring_type_ = file_reader_utils::CENSORING_RIGHT;
  data.subject_info_[1].times_[0].is_right_censored_ = false;
  EXPECT_TRUE(CheckEventTimes(data, nullptr));
}

TEST(DataChecksTest, RefusesConstantAndCollinearCovariates) {
  const std::vector<double> lower = {0, 1, 2, 0.5, 1.5};
  const std::vector<double> upper = {1, 3, kInf, 2, 4};
  const std::string kCollinearTail =
      " of event type 'Status' are collinear: a combination of them takes the same value for "
      "every subject, so their coefficients cannot be told apart. Remove one of them from the "
      "model.\n";
  struct Case {
    const char* label;
    std::vector<std::string> legend;
    std::vector<std::vector<double>> values;  // per subject
    std::string message;
  };
  const Case cases[] = {
      {"independent", {"X", "Y"}, {{1, 0}, {2, 1}, {3, 1}, {5, 0}, {4, 0}}, ""},
      {"constant binary term",
       {"X", "B"},
       {{1, 1}, {2, 1}, {3, 1}, {5, 1}, {4, 1}},
       "ERROR: Covariate 'B' of event type 'Status' takes the same value (1) for every subject: "
       "the models have no intercept (the baseline hazard plays that role), so its coefficient "
       "cannot be estimated. Remove it from the model.\n"},
      // Y = 2 X + 1 in very different units; Z is unrelated.
      {"two collinear",
       {"X", "Z", "Y"},
       {{1e-6, 0, 1 + 2e-6},
        {2e-6, 1, 1 + 4e-6},
        {3e-6, 1, 1 + 6e-6},
        {5e-6, 0, 1 + 10e-6},
        {4e-6, 0, 1 + 8e-6}},
       "ERROR: Covariates 'X', 'Y'" + kCollinearTail},
      // W = X + Y - 3: no two of them are collinear, all three are.
      {"three collinear",
       {"X", "Y", "W"},
       {{1, 0, -2}, {2, 1, 0}, {3, 1, 1}, {5, 0, 2}, {4, 2, 3}},
       "ERROR: Covariates 'X', 'Y', 'W'" + kCollinearTail},
  };
  for (const Case& c : cases) {
    for (const bool by_model : {false, true}) {
      TimeDepIntervalCensoredData data = MakeData(lower, upper, c.values, c.legend);
      if (by_model) data = HeldByModel(std::move(data));
      std::string error;
      EXPECT_EQ(CheckCovariates(data, &error), c.message.empty()) << c.label << by_model;
      EXPECT_EQ(error, c.message) << c.label << by_model;
    }
  }
}

// Values the engines cannot square are named instead of being taken for collinearity; values
// whose squares are finite but whose sums of squares are not are checked without overflow.
TEST(DataChecksTest, NamesValuesThatCannotBeSquared) {
  const std::vector<double> lower = {0, 1, 2, 0.5, 1.5};
  const std::vector<double> upper = {1, 3, kInf, 2, 4};
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const std::string kSquareTail =
      ", whose square is not a finite number in double precision, so the model cannot be "
      "estimated. Correct or rescale the value.\n";
  struct Case {
    const char* label;
    std::vector<std::vector<double>> values;  // per subject, terms X and Y
    std::string message;
  };
  const Case cases[] = {
      {"square overflows",
       {{1, 0}, {2, 1}, {3, 1e300}, {5, 0}, {4, 0}},
       "ERROR: Covariate 'Y' of event type 'Status' has the value 1e+300 for subject 's3'" +
           kSquareTail},
      {"infinite",
       {{1, 0}, {-kInf, 1}, {3, 1}, {5, 0}, {4, 0}},
       "ERROR: Covariate 'X' of event type 'Status' has the value -inf for subject 's2'" +
           kSquareTail},
      {"not a number",
       {{1, 0}, {2, 1}, {3, 1}, {5, 0}, {4, kNan}},
       "ERROR: Covariate 'Y' of event type 'Status' has the value nan for subject 's5', which is "
       "not a number, so the model cannot be estimated. Correct or rescale the value.\n"},
      // Each square is finite (at most 1.44e308), their sum is not.
      {"sums beyond the double range",
       {{0.2e154, 0}, {-1.2e154, 1}, {1.2e154, 1}, {0.5e154, 0}, {-0.3e154, 2}},
       ""},
      {"collinear at that scale",
       {{0.2e154, 1.4}, {-1.2e154, -1.4}, {1.2e154, 3.4}, {0.5e154, 2}, {-0.3e154, 0.4}},
       "ERROR: Covariates 'X', 'Y' of event type 'Status' are collinear: a combination of them "
       "takes the same value for every subject, so their coefficients cannot be told apart. "
       "Remove one of them from the model.\n"},
  };
  for (const Case& c : cases) {
    for (const bool by_model : {false, true}) {
      // The ids as the tree of most readers or as the list of the program's road.
      for (const bool listed_ids : {false, true}) {
        TimeDepIntervalCensoredData data = MakeData(lower, upper, c.values, {"X", "Y"});
        if (by_model) data = HeldByModel(std::move(data));
        if (listed_ids) {
          data.subject_ids_ = {"s1", "s2", "s3", "s4", "s5"};
        } else {
          data.subject_index_to_id_ = {{0, "s1"}, {1, "s2"}, {2, "s3"}, {3, "s4"}, {4, "s5"}};
        }
        std::string error;
        EXPECT_EQ(CheckCovariates(data, &error), c.message.empty())
            << c.label << by_model << listed_ids;
        EXPECT_EQ(error, c.message) << c.label << by_model << listed_ids;
      }
    }
  }
}

TEST(DataChecksTest, TermsVaryingInTimeAreLeftOut) {
  // Y = 2 X for the time-fixed values, but subject 3's Y varies in time (a matrix row), so Y is
  // not checked; X alone is fine.
  for (const bool by_model : {false, true}) {
    TimeDepIntervalCensoredData data =
        MakeData({0, 1, 2}, {1, 3, kInf}, {{1, 2}, {2, 4}, {3, 6}}, {"X", "Y"});
    file_reader_utils::SubjectInfo& third = data.subject_info_[2];
    third.is_time_indep_[0] = {true, false};
    third.linear_terms_values_[0].first = Eigen::VectorXd::Constant(1, 3.0);
    third.linear_terms_values_[0].second = Eigen::MatrixXd::Constant(1, 2, 6.0);
    third.linear_terms_values_[0].second(0, 1) = 7.0;
    std::string error;
    EXPECT_TRUE(CheckCovariates(by_model ? HeldByModel(data) : data, &error)) << error << by_model;
    // Its values are still looked at for numbers that cannot be used; without ids a subject is
    // named by its number.
    third.linear_terms_values_[0].second(0, 1) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(CheckCovariates(by_model ? HeldByModel(data) : data, &error)) << by_model;
    EXPECT_EQ(error,
              "ERROR: Covariate 'Y' of event type 'Status' has the value nan for subject '3', "
              "which is not a number, so the model cannot be estimated. Correct or rescale the "
              "value.\n")
        << by_model;
  }
  std::string error;

  // Two event types with a model each: the second model's constant term names its event type.
  TimeDepIntervalCensoredData two = MakeData({0, 1, 2}, {1, 3, kInf}, {{1}, {2}, {3}}, {"X"});
  two.event_type_index_to_name_ = {{0, "A"}, {1, "B"}};
  two.distinct_times_.resize(2);
  two.legend_.push_back({"C"});
  for (file_reader_utils::SubjectInfo& subject : two.subject_info_) {
    subject.times_.push_back(subject.times_[0]);
    subject.linear_terms_values_.emplace_back(Eigen::VectorXd::Constant(1, 0.0), Eigen::MatrixXd());
    subject.is_time_indep_.push_back({true});
  }
  EXPECT_FALSE(CheckCovariates(two, &error));
  EXPECT_EQ(error,
            "ERROR: Covariate 'C' of event type 'B' takes the same value (0) for every subject: "
            "the models have no intercept (the baseline hazard plays that role), so its "
            "coefficient cannot be estimated. Remove it from the model.\n");
}

// Sample standard deviations against the closed form: a * {0, 1, 2, 3, 4} has a * sqrt(2.5).
TEST(DataChecksTest, DescribesUnevenSpreads) {
  const std::vector<double> lower = {0, 1, 2, 0.5, 1.5};
  const std::vector<double> upper = {1, 3, kInf, 2, 4};
  const std::vector<double> base = {0, 1, 2, 3, 4};
  struct Case {
    const char* label;
    std::vector<double> scales;  // per term; 0 makes a constant term of 7
    std::string text;
  };
  const std::string kTail = " differ by more than a factor of 1000";
  const Case cases[] = {
      {"same spread", {1, 1}, ""},
      {"factor 999", {1, 999}, ""},
      {"factor 1001",
       {1, 1001},
       "the standard deviations of covariates 'T1' (1582.72) and 'T0' (1.58114)" + kTail},
      {"widest and narrowest of three",
       {1e4, 2, 0.5},
       "the standard deviations of covariates 'T0' (15811.4) and 'T2' (0.790569)" + kTail},
      // Squares of these overflow unless scaled first.
      {"huge values",
       {1e300, 1},
       "the standard deviations of covariates 'T0' (1.58114e+300) "
       "and 'T1' (1.58114)" +
           kTail},
      {"constant term left out", {0, 1, 2}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<double>> values(base.size());
    std::vector<std::string> legend;
    for (size_t j = 0; j < c.scales.size(); ++j) {
      legend.push_back("T" + std::to_string(j));
      for (size_t i = 0; i < base.size(); ++i) {
        values[i].push_back(c.scales[j] == 0 ? 7.0 : c.scales[j] * base[i]);
      }
    }
    EXPECT_EQ(DescribeUnevenSpreads(MakeData(lower, upper, values, legend)), c.text) << c.label;
    EXPECT_EQ(DescribeUnevenSpreads(HeldByModel(MakeData(lower, upper, values, legend))), c.text)
        << c.label << " (held by model)";
  }
}

}  // namespace
