#include "Programs/data_checks.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Eigen/Dense"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "StringUtils/string_utils.h"

using file_reader_utils::ReadTimeDepIntervalCensoredData;
using file_reader_utils::TimeDepIntervalCensoredData;

namespace {

// An eigenvalue of the scaled cross-product matrix at most this times the largest counts as 0.
constexpr double kCollinearityTolerance = 1e-10;
// A covariate belongs to a collinear combination when its weight in the null vector is at least
// this times the largest weight.
constexpr double kNullVectorWeight = 1e-6;

void Append(std::string* error_msg, const std::string& text) {
  if (error_msg != nullptr) error_msg->append(text);
}

std::string EventTypeName(const TimeDepIntervalCensoredData& data, const int k) {
  const auto name = data.event_type_index_to_name_.find(k);
  return name == data.event_type_index_to_name_.end() ? string_utils::Itoa(k + 1) : name->second;
}

// The model that event type k is estimated with.
int ModelOfEventType(const TimeDepIntervalCensoredData& data, const int k) {
  return data.legend_.size() == data.distinct_times_.size() ? k : 0;
}

// The values of model m's terms that are fixed in time for every subject: one row per subject
// that has values for the model, one column per such term; their indices go to *terms.
void TimeFixedValues(const TimeDepIntervalCensoredData& data, const int m, std::vector<int>* terms,
                     Eigen::MatrixXd* values) {
  const int p = static_cast<int>(data.legend_[m].size());
  std::vector<bool> fixed(p, true);
  std::vector<const file_reader_utils::SubjectInfo*> subjects;
  for (const file_reader_utils::SubjectInfo& subject : data.subject_info_) {
    if (static_cast<size_t>(m) >= subject.is_time_indep_.size() ||
        static_cast<size_t>(m) >= subject.linear_terms_values_.size()) {
      continue;
    }
    const std::vector<bool>& flags = subject.is_time_indep_[m];
    const Eigen::Index num_fixed = std::count(flags.begin(), flags.end(), true);
    // A subject without rows for the model has no values at all.
    if (static_cast<int>(flags.size()) != p ||
        subject.linear_terms_values_[m].first.size() != num_fixed) {
      continue;
    }
    subjects.push_back(&subject);
    for (int j = 0; j < p; ++j) fixed[j] = fixed[j] && flags[j];
  }
  terms->clear();
  for (int j = 0; j < p; ++j) {
    if (fixed[j]) terms->push_back(j);
  }
  values->resize(static_cast<Eigen::Index>(subjects.size()),
                 static_cast<Eigen::Index>(terms->size()));
  for (size_t i = 0; i < subjects.size(); ++i) {
    const std::vector<bool>& flags = subjects[i]->is_time_indep_[m];
    const Eigen::VectorXd& vector = subjects[i]->linear_terms_values_[m].first;
    // A flagged term's value stands in the vector at its place among the flagged terms.
    Eigen::Index position = 0;
    size_t column = 0;
    for (int j = 0; j < p && column < terms->size(); ++j) {
      if (!flags[j]) continue;
      if ((*terms)[column] == j) {
        (*values)(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(column)) =
            vector(position);
        ++column;
      }
      ++position;
    }
  }
}

std::string QuotedTitles(const std::vector<std::string>& titles) {
  return "'" + string_utils::Join(titles, "', '") + "'";
}

}  // namespace

bool CheckNoRightCensoredEventTypes(const TimeDepIntervalCensoredData& data,
                                    const std::set<std::string>& right_censored_events,
                                    const std::vector<std::string>& event_order,
                                    std::string* error_msg) {
  for (const int k : ReadTimeDepIntervalCensoredData::RightCensoredEventIndices(
           event_order, right_censored_events)) {
    const auto name = data.event_type_index_to_name_.find(k);
    // Without --event_order the data set calls its one event type "Status"; the user's own word
    // says which option made it right-censored.
    const std::string shown = event_order.empty() || name == data.event_type_index_to_name_.end()
                                  ? *right_censored_events.begin()
                                  : name->second;
    Append(error_msg, "ERROR: Event type '" + shown +
                          "' is listed in --right_censored_events, but only interval-censored "
                          "event types can be estimated.\n");
    return false;
  }
  return true;
}

bool CheckEventTimes(const TimeDepIntervalCensoredData& data, std::string* error_msg) {
  const int num_event_types = static_cast<int>(data.distinct_times_.size());
  for (int k = 0; k < num_event_types; ++k) {
    bool event_seen = false;
    bool positive_left_end = false;
    bool has_interval = false;
    for (const file_reader_utils::SubjectInfo& subject : data.subject_info_) {
      if (static_cast<size_t>(k) >= subject.times_.size()) continue;
      const file_reader_utils::EventTimeAndCause& outcome = subject.times_[k];
      if (outcome.censoring_type_ == file_reader_utils::CENSORING_INTERVAL) {
        has_interval = true;
        if (std::isfinite(outcome.upper_time_)) event_seen = true;
        if (outcome.lower_time_ > 0.0) positive_left_end = true;
      } else if (outcome.censoring_type_ == file_reader_utils::CENSORING_RIGHT &&
                 !outcome.is_right_censored_) {
        event_seen = true;
      }
    }
    const std::string name = EventTypeName(data, k);
    if (!event_seen) {
      Append(error_msg, "ERROR: No event is observed for event type '" + name +
                            "': every subject is right-censored (no interval has a finite right "
                            "end), so the model cannot be estimated.\n");
      return false;
    }
    if (has_interval && !positive_left_end) {
      Append(error_msg, "ERROR: Every interval of event type '" + name +
                            "' starts at 0 (no subject has a positive left end L), so the data "
                            "hold no information to estimate the model.\n");
      return false;
    }
  }
  return true;
}

bool CheckCovariates(const TimeDepIntervalCensoredData& data, std::string* error_msg) {
  const int num_event_types = static_cast<int>(data.distinct_times_.size());
  for (int k = 0; k < num_event_types; ++k) {
    const int m = ModelOfEventType(data, k);
    // Event types that share one model share its check.
    if (m < k || static_cast<size_t>(m) >= data.legend_.size()) continue;
    const std::vector<std::string>& legend = data.legend_[m];
    std::vector<int> terms;
    Eigen::MatrixXd values;
    TimeFixedValues(data, m, &terms, &values);
    if (terms.empty() || values.rows() < 2) continue;
    const std::string name = EventTypeName(data, k);

    const Eigen::RowVectorXd means = values.colwise().mean();
    values.rowwise() -= means;
    const Eigen::VectorXd squares = values.colwise().squaredNorm();
    for (size_t c = 0; c < terms.size(); ++c) {
      if (squares(c) > 0.0) continue;
      Append(error_msg, "ERROR: Covariate '" + legend[terms[c]] + "' of event type '" + name +
                            "' takes the same value (" + string_utils::Itoa(means(c)) +
                            ") for every subject: the models have no intercept (the baseline "
                            "hazard plays that role), so its coefficient cannot be estimated. "
                            "Remove it from the model.\n");
      return false;
    }
    if (terms.size() < 2) continue;

    // Scaled to unit diagonal, so that the tolerance does not depend on the covariates' units.
    const Eigen::VectorXd scale = squares.cwiseSqrt().cwiseInverse();
    Eigen::MatrixXd cross = Eigen::MatrixXd::Zero(values.cols(), values.cols());
    cross.selfadjointView<Eigen::Lower>().rankUpdate(values.transpose());
    cross = scale.asDiagonal() * cross * scale.asDiagonal();
    // The solver reads the lower triangle only.
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(cross);
    if (solver.info() != Eigen::Success) continue;
    const Eigen::VectorXd& eigenvalues = solver.eigenvalues();
    if (eigenvalues(0) > kCollinearityTolerance * eigenvalues(eigenvalues.size() - 1)) continue;
    const Eigen::VectorXd null_vector = solver.eigenvectors().col(0);
    const double largest = null_vector.cwiseAbs().maxCoeff();
    std::vector<std::string> collinear;
    for (size_t c = 0; c < terms.size(); ++c) {
      if (std::fabs(null_vector(c)) >= kNullVectorWeight * largest) {
        collinear.push_back(legend[terms[c]]);
      }
    }
    Append(error_msg, "ERROR: Covariates " + QuotedTitles(collinear) + " of event type '" + name +
                          "' are collinear: a combination of them takes the same value for every "
                          "subject, so their coefficients cannot be told apart. Remove one of "
                          "them from the model.\n");
    return false;
  }
  return true;
}

bool CheckDataForEstimation(const TimeDepIntervalCensoredData& data,
                            const std::set<std::string>& right_censored_events,
                            const std::vector<std::string>& event_order, std::string* error_msg) {
  return CheckNoRightCensoredEventTypes(data, right_censored_events, event_order, error_msg) &&
         CheckEventTimes(data, error_msg) && CheckCovariates(data, error_msg);
}
