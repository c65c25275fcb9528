#pragma once

// Fixtures shared by the tests of the one-event-type engine: an event type's input as the static
// operations take it, its dense set-up, and a scoped setting of a process-wide switch.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "MathUtils/data_structures.h"
#include "MathUtils/gaussian_quadrature.h"
#include "Regression/compact_sums.h"
#include "Regression/mple_for_interval_censored_data.h"

namespace regression {
namespace mple_test {

// Two compact layouts of the same data, built two ways, are the same field by field.
inline void ExpectSameLayout(const CompactEventData& got, const CompactEventData& want) {
  EXPECT_EQ(got.n_, want.n_);
  EXPECT_EQ(got.M_, want.M_);
  EXPECT_EQ(got.p_, want.p_);
  EXPECT_EQ(got.times_, want.times_);
  EXPECT_EQ(got.lower_count_, want.lower_count_);
  EXPECT_EQ(got.upper_count_, want.upper_count_);
  EXPECT_EQ(got.right_censored_, want.right_censored_);
  EXPECT_EQ(got.risk_count_, want.risk_count_);
  EXPECT_EQ(got.x_, want.x_);
  EXPECT_EQ(got.time_dep_slot_, want.time_dep_slot_);
  EXPECT_EQ(got.time_dep_subject_, want.time_dep_subject_);
  EXPECT_EQ(got.time_indep_subjects_, want.time_indep_subjects_);
  EXPECT_EQ(got.piece_begin_, want.piece_begin_);
  EXPECT_EQ(got.piece_start_, want.piece_start_);
  EXPECT_EQ(got.piece_end_, want.piece_end_);
  EXPECT_EQ(got.piece_subject_, want.piece_subject_);
  EXPECT_EQ(got.piece_x_, want.piece_x_);
  EXPECT_EQ(got.subjects_by_risk_end_, want.subjects_by_risk_end_);
  EXPECT_EQ(got.segment_begin_, want.segment_begin_);
  EXPECT_EQ(got.segment_times_, want.segment_times_);
  ASSERT_EQ(got.segment_terms_.size(), want.segment_terms_.size());
  for (size_t j = 0; j < want.segment_terms_.size(); ++j) {
    const CompactSegmentTerm& a = got.segment_terms_[j];
    const CompactSegmentTerm& b = want.segment_terms_[j];
    EXPECT_EQ(a.covariate_, b.covariate_) << j;
    EXPECT_EQ(a.standardized_, b.standardized_) << j;
    EXPECT_EQ(a.earlier_value_, b.earlier_value_) << j;
    EXPECT_EQ(a.value_difference_, b.value_difference_) << j;
    EXPECT_EQ(a.earlier_time_, b.earlier_time_) << j;
    EXPECT_EQ(a.time_difference_, b.time_difference_) << j;
    EXPECT_EQ(a.mean_, b.mean_) << j;
    EXPECT_EQ(a.std_dev_, b.std_dev_) << j;
  }
}

// A covariate seen at rows (row_times ascending, row_values) and interpolated linearly between
// them, as the reader values it with its defaults outside the rows (the first row's value before
// it, the last row's after it), at the distinct times `times`: steps and segments, the term
// standardized by (mean, std_dev) when `standardized`.
inline file_reader_utils::TimeDepValues LinearCovariate(
    const std::shared_ptr<const std::vector<double>>& times, const std::vector<double>& row_times,
    const std::vector<double>& row_values, const bool standardized, const double mean,
    const double std_dev) {
  file_reader_utils::TimeDepValues values(1, times);
  auto term_value = [&](const double x) {
    return standardized ? file_reader_utils::StandardizedValue(x, mean, std_dev) : x;
  };
  const size_t last = row_times.size() - 1;
  for (int32_t m = 0; m < static_cast<int32_t>(times->size()); ++m) {
    const double t = (*times)[m];
    const size_t after = std::upper_bound(row_times.begin(), row_times.end(), t) -
                         row_times.begin();  // rows at or before t
    const bool on_row = after > 0 && row_times[after - 1] == t;
    if (after == 0 || after > last || on_row) {
      const double step = term_value(row_values[after == 0 ? 0 : after - 1]);
      values.AppendStep(m, &step);
      continue;
    }
    // Strictly between rows after - 1 and after: a segment from the first such time on.
    const bool starts_here = m == 0 || (*times)[m - 1] <= row_times[after - 1];
    if (!starts_here) continue;
    file_reader_utils::LinearSegmentTerm line;
    line.standardized_ = standardized;
    line.earlier_time_ = row_times[after - 1];
    line.earlier_value_ = row_values[after - 1];
    line.later_time_ = row_times[after];
    line.later_value_ = row_values[after];
    line.mean_ = mean;
    line.std_dev_ = std_dev;
    const double at_start = line.ValueAt(t);
    values.AppendSegment(m, &at_start, {line});
  }
  return values;
}

// One event type's input, as the static operations take it.
struct EventData {
  std::set<double> times;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<std::vector<bool>> flags;
  std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>> x;

  // A subject with interval (l, u] and time-independent covariates; its finite positive bounds
  // become distinct times.
  void Add(double l, double u, const Eigen::VectorXd& covariates) {
    lower.push_back(l);
    upper.push_back(u);
    flags.emplace_back(covariates.size(), true);
    x.emplace_back(covariates, Eigen::MatrixXd());
    if (l > 0.0) times.insert(l);
    if (u != std::numeric_limits<double>::infinity()) times.insert(u);
  }
};

// Everything a fit on a finished dense set-up needs besides the data (40 Gauss-Laguerre points).
struct EngineSetUp {
  double constant = 0.0;
  std::vector<math_utils::GaussianQuadratureTuple> points;
  math_utils::Expression g, g_prime;
  std::vector<std::vector<Eigen::MatrixXd>> xxt;
  std::vector<std::vector<bool>> risk;

  bool Build(double r, const EventData& d) {
    return MpleForIntervalCensoredData::InitializeInput(40, r, d.times, d.lower, d.upper, d.flags,
                                                        d.x, &constant, &points, &g, &g_prime, &xxt,
                                                        &risk);
  }
};

// Sets a process-wide switch for one scope and puts it back.
class ScopedSwitch {
 public:
  ScopedSwitch(bool* target, bool value) : target_(target), saved_(*target) { *target = value; }
  ~ScopedSwitch() { *target_ = saved_; }
  ScopedSwitch(const ScopedSwitch&) = delete;
  ScopedSwitch& operator=(const ScopedSwitch&) = delete;

 private:
  bool* target_;
  bool saved_;
};

}  // namespace mple_test
}  // namespace regression
