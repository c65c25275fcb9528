#pragma once

// Fixtures shared by the tests of the one-event-type engine: an event type's input as the static
// operations take it, its dense set-up, the fit on either road, and a scoped setting of a
// process-wide switch.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <type_traits>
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
  CompactEventData::ForEachField(
      [](const char* name, const auto& a, const auto& b) {
        using Field = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<Field, std::vector<CompactSegmentTerm>>) {
          ASSERT_EQ(a.size(), b.size()) << name;
          for (size_t j = 0; j < b.size(); ++j) {
            EXPECT_EQ(a[j].covariate_, b[j].covariate_) << j;
            EXPECT_EQ(a[j].standardized_, b[j].standardized_) << j;
            EXPECT_EQ(a[j].earlier_value_, b[j].earlier_value_) << j;
            EXPECT_EQ(a[j].value_difference_, b[j].value_difference_) << j;
            EXPECT_EQ(a[j].earlier_time_, b[j].earlier_time_) << j;
            EXPECT_EQ(a[j].time_difference_, b[j].time_difference_) << j;
            EXPECT_EQ(a[j].mean_, b[j].mean_) << j;
            EXPECT_EQ(a[j].std_dev_, b[j].std_dev_) << j;
          }
        } else {
          EXPECT_EQ(a, b) << name;
        }
      },
      got, want);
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

// The program's fit, FitToMaximum, with PerformEmAlgorithmForParameterEstimation's arguments and
// status: the iterations and log-likelihood from what it found, then the covariance at its
// estimates (CovarianceAtMaximum) where `variance` is given and it converged (only with the
// time-dependent values as steps and segments, which the covariance takes).
inline int FitToMaximumAsTheEm(const double& r, const double& convergence_threshold,
                               const int spacing, const int max_itr,
                               const std::set<double>& distinct_times,
                               const std::vector<double>& lower_time_bounds,
                               const std::vector<double>& upper_time_bounds,
                               const std::vector<std::vector<bool>>& is_time_indep,
                               const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                               const std::vector<file_reader_utils::TimeDepValues>* time_dep,
                               int* itr, double* log_likelihood, Eigen::VectorXd* beta,
                               Eigen::VectorXd* lambda, Eigen::MatrixXd* variance,
                               const IcmFitOptions& road = IcmFitOptions()) {
  const MaximumFit found =
      time_dep == nullptr
          ? MpleForIntervalCensoredData::FitToMaximum(
                r, convergence_threshold, max_itr, distinct_times, lower_time_bounds,
                upper_time_bounds, is_time_indep, x, beta, lambda, road)
          : MpleForIntervalCensoredData::FitToMaximum(
                r, convergence_threshold, max_itr, distinct_times, lower_time_bounds,
                upper_time_bounds, is_time_indep, x, *time_dep, beta, lambda);
  if (itr != nullptr && found.iterations > 0) *itr = found.iterations;
  if (log_likelihood != nullptr && found.status == 0) *log_likelihood = found.log_likelihood;
  if (variance == nullptr || found.status != 0) return found.status;
  if (time_dep == nullptr) {
    ADD_FAILURE() << "The covariance takes the time-dependent values as steps and segments.";
    return 1;
  }
  return MpleForIntervalCensoredData::CovarianceAtMaximum(
      r, convergence_threshold, spacing, max_itr, distinct_times, lower_time_bounds,
      upper_time_bounds, is_time_indep, x, *time_dep, *beta, *lambda, variance);
}

// The fit with PerformEmAlgorithmForParameterEstimation's arguments on the E-M, or (newton) on
// the program's road, FitToMaximum, its steps as `road` asks.
inline int FitOnRoad(const bool newton, const double& r, const double& convergence_threshold,
                     const int spacing, const int max_itr, const std::set<double>& distinct_times,
                     const std::vector<double>& lower_time_bounds,
                     const std::vector<double>& upper_time_bounds,
                     const std::vector<std::vector<bool>>& is_time_indep,
                     const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x, int* itr,
                     double* log_likelihood, Eigen::VectorXd* beta, Eigen::VectorXd* lambda,
                     Eigen::MatrixXd* variance, const IcmFitOptions& road = IcmFitOptions()) {
  if (newton) {
    return FitToMaximumAsTheEm(r, convergence_threshold, spacing, max_itr, distinct_times,
                               lower_time_bounds, upper_time_bounds, is_time_indep, x, nullptr, itr,
                               log_likelihood, beta, lambda, variance, road);
  }
  return MpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
      r, convergence_threshold, spacing, max_itr, distinct_times, lower_time_bounds,
      upper_time_bounds, is_time_indep, x, itr, log_likelihood, beta, lambda, variance);
}
// The same with the time-dependent values as steps and segments.
inline int FitOnRoad(const bool newton, const double& r, const double& convergence_threshold,
                     const int spacing, const int max_itr, const std::set<double>& distinct_times,
                     const std::vector<double>& lower_time_bounds,
                     const std::vector<double>& upper_time_bounds,
                     const std::vector<std::vector<bool>>& is_time_indep,
                     const std::vector<std::pair<Eigen::VectorXd, Eigen::MatrixXd>>& x,
                     const std::vector<file_reader_utils::TimeDepValues>& time_dep, int* itr,
                     double* log_likelihood, Eigen::VectorXd* beta, Eigen::VectorXd* lambda,
                     Eigen::MatrixXd* variance) {
  if (newton) {
    return FitToMaximumAsTheEm(r, convergence_threshold, spacing, max_itr, distinct_times,
                               lower_time_bounds, upper_time_bounds, is_time_indep, x, &time_dep,
                               itr, log_likelihood, beta, lambda, variance);
  }
  return MpleForIntervalCensoredData::PerformEmAlgorithmForParameterEstimation(
      r, convergence_threshold, spacing, max_itr, distinct_times, lower_time_bounds,
      upper_time_bounds, is_time_indep, x, time_dep, itr, log_likelihood, beta, lambda, variance);
}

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
