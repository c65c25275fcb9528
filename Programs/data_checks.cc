#include "Programs/data_checks.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Eigen/Dense"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "FileReaderUtils/text_encoding.h"
#include "StringUtils/string_utils.h"

using file_reader_utils::ReadTimeDepIntervalCensoredData;
using file_reader_utils::TimeDepIntervalCensoredData;

namespace {

// An eigenvalue of the scaled cross-product matrix at most this times the largest counts as 0.
constexpr double kCollinearityTolerance = 1e-10;
// A covariate belongs to a collinear combination when its weight in the null vector is at least
// this times the largest weight.
constexpr double kNullVectorWeight = 1e-6;
// Standard deviations of covariates left in their own units that differ by more than this factor
// are reported: one profile-likelihood step cannot suit coefficients of such different sizes.
constexpr double kSpreadRatio = 1000.0;

std::string EventTypeName(const TimeDepIntervalCensoredData& data, const int k) {
  const auto name = data.event_type_index_to_name_.find(k);
  return name == data.event_type_index_to_name_.end() ? string_utils::Itoa(k + 1) : name->second;
}

// The model that event type k is estimated with.
int ModelOfEventType(const TimeDepIntervalCensoredData& data, const int k) {
  return data.legend_.size() == data.distinct_times_.size() ? k : 0;
}

// Model m's terms subject by subject through the view: in place from the model's table where the
// data set holds one (read per subject into lists, the tables of a million subjects slowed the
// checks by a few percent of a run), else from each subject's terms.
class ModelTerms {
 public:
  ModelTerms(const file_reader_utils::DataSetView& view, const int m, const int p)
      : view_(view), m_(m), p_(p) {
    if (!view.TermTable(m, &table_, &flags_)) table_ = nullptr;
  }

  // Every term of every subject time-independent, in the model's table (p x n).
  const Eigen::MatrixXd* FixedTable() const {
    return table_ != nullptr && flags_ == nullptr && table_->rows() == p_ ? table_ : nullptr;
  }

  // Reads subject i's terms; false when it has no whole terms of the model (SubjectTerms::Fit).
  bool Read(const size_t i) {
    if (table_ == nullptr) {
      if (!view_.Terms(i, m_, &terms_) || !terms_.Fit(p_)) return false;
      varying_ = terms_.time_dep;
      return true;
    }
    if (table_->rows() != p_) return false;
    column_ = table_->data() + i * p_;
    own_flags_ = flags_ == nullptr ? nullptr : flags_ + i * p_;
    int fixed = p_;
    if (own_flags_ != nullptr) fixed = static_cast<int>(std::count(own_flags_, own_flags_ + p_, 1));
    varying_ = &view_.TimeDep(i, m_, &built_);
    return fixed == p_ || varying_->NumRows() == p_ - fixed;
  }
  bool Fixed(const int j) const {
    if (table_ == nullptr) return terms_.time_indep[j];
    return own_flags_ == nullptr || own_flags_[j] != 0;
  }
  double Value(const int j) const { return table_ == nullptr ? terms_.values[j] : column_[j]; }
  // The terms that are not time-independent, one row each in order.
  const file_reader_utils::TimeDepValues& Varying() const { return *varying_; }

 private:
  const file_reader_utils::DataSetView& view_;
  const int m_;
  const int p_;
  const Eigen::MatrixXd* table_ = nullptr;
  const uint8_t* flags_ = nullptr;
  const double* column_ = nullptr;
  const uint8_t* own_flags_ = nullptr;
  file_reader_utils::SubjectTerms terms_;
  file_reader_utils::TimeDepValues built_;
  const file_reader_utils::TimeDepValues* varying_ = nullptr;
};

// Calls visit(term, value, subject index, count) for every value of model m's terms, where count is
// how many of the subject's values it stands for: a term fixed in time gives one value per
// subject, one that varies in time one per subject and distinct time, a step standing for the
// distinct times it covers (a straight line of time on a segment gives its value at each of them).
// A subject without whole terms for the model has none.
template <typename Visit>
void ForEachValue(const TimeDepIntervalCensoredData& data, const int m, Visit visit) {
  const file_reader_utils::DataSetView view(data);
  const int p = static_cast<int>(data.legend_[m].size());
  ModelTerms terms(view, m, p);
  for (size_t i = 0; i < view.NumSubjects(); ++i) {
    if (!terms.Read(i)) continue;
    const file_reader_utils::TimeDepValues& varying = terms.Varying();
    int32_t row = 0;
    for (int j = 0; j < p; ++j) {
      if (terms.Fixed(j)) {
        visit(j, terms.Value(j), i, 1.0);
        continue;
      }
      for (int64_t k = 0; k < varying.NumPieces(); ++k) {
        const file_reader_utils::LinearSegmentTerm* line = varying.SegmentTermsBegin(k);
        while (line != varying.SegmentTermsEnd(k) && line->row_ != row) ++line;
        if (line == varying.SegmentTermsEnd(k)) {
          visit(j, varying.StepValues(k)[row], i,
                static_cast<double>(varying.End(k) - varying.Start(k)));
          continue;
        }
        for (int32_t t = varying.Start(k); t < varying.End(k); ++t) {
          visit(j, line->ValueAt((*varying.Times())[t]), i, 1.0);
        }
      }
      ++row;
    }
  }
}

// The values of model m's terms that are fixed in time for every subject: one row per subject
// that has values for the model, one column per such term; their indices go to *terms.
void TimeFixedValues(const TimeDepIntervalCensoredData& data, const int m, std::vector<int>* terms,
                     Eigen::MatrixXd* values) {
  const file_reader_utils::DataSetView view(data);
  const int p = static_cast<int>(data.legend_[m].size());
  ModelTerms subject_terms(view, m, p);
  if (const Eigen::MatrixXd* fixed_table = subject_terms.FixedTable()) {
    terms->clear();
    for (int j = 0; j < p; ++j) terms->push_back(j);
    *values = fixed_table->transpose();
    return;
  }
  std::vector<bool> fixed(p, true);
  // Flags rather than a list of the subjects: at a million subjects a list of their indices would
  // add to the peak memory of the run, which these checks reach.
  std::vector<bool> has_values(view.NumSubjects(), false);
  Eigen::Index num_subjects = 0;
  for (size_t i = 0; i < view.NumSubjects(); ++i) {
    if (!subject_terms.Read(i)) continue;
    has_values[i] = true;
    ++num_subjects;
    for (int j = 0; j < p; ++j) fixed[j] = fixed[j] && subject_terms.Fixed(j);
  }
  terms->clear();
  for (int j = 0; j < p; ++j) {
    if (fixed[j]) terms->push_back(j);
  }
  values->resize(num_subjects, static_cast<Eigen::Index>(terms->size()));
  Eigen::Index row = 0;
  for (size_t i = 0; i < view.NumSubjects(); ++i) {
    if (!has_values[i]) continue;
    subject_terms.Read(i);
    for (size_t column = 0; column < terms->size(); ++column) {
      (*values)(row, static_cast<Eigen::Index>(column)) = subject_terms.Value((*terms)[column]);
    }
    ++row;
  }
}

// Refuses a value of model m that is not a number, or whose square is not finite: the engines
// form the products of the covariates, and the checks below would see NaN.
bool CheckValuesCanBeSquared(const TimeDepIntervalCensoredData& data, const int m,
                             const std::string& event_type, std::string* error_msg) {
  bool ok = true;
  ForEachValue(data, m, [&](const int j, const double value, const size_t subject, double) {
    if (!ok || std::isfinite(value * value)) return;
    ok = false;
    std::string subject_name = file_reader_utils::DataSetView(data).Id(subject);
    if (subject_name.empty()) subject_name = string_utils::Itoa(static_cast<int>(subject) + 1);
    string_utils::AppendIfGiven(
        error_msg,
        "ERROR: Covariate '" + data.legend_[m][j] + "' of event type '" + event_type +
            "' has the value " + string_utils::Itoa(value) + " for subject '" + subject_name +
            "', " +
            (std::isnan(value) ? "which is not a number"
                               : "whose square is not a finite number in double precision") +
            ", so the model cannot be estimated. Correct or rescale the value.\n");
  });
  return ok;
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
    string_utils::AppendIfGiven(
        error_msg, "ERROR: Event type '" + shown +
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
    const file_reader_utils::DataSetView view(data);
    for (size_t i = 0; i < view.NumSubjects(); ++i) {
      if (static_cast<size_t>(k) >= view.NumOutcomes(i)) continue;
      const file_reader_utils::EventTimeAndCause& outcome = view.Outcome(i, k);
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
      string_utils::AppendIfGiven(
          error_msg, "ERROR: No event is observed for event type '" + name +
                         "': every subject is right-censored (no interval has a finite right "
                         "end), so the model cannot be estimated.\n");
      return false;
    }
    if (has_interval && !positive_left_end) {
      string_utils::AppendIfGiven(
          error_msg, "ERROR: Every interval of event type '" + name +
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
    const std::string name = EventTypeName(data, k);
    if (!CheckValuesCanBeSquared(data, m, name, error_msg)) return false;
    std::vector<int> terms;
    Eigen::MatrixXd values;
    TimeFixedValues(data, m, &terms, &values);
    if (terms.empty() || values.rows() < 2) continue;

    for (size_t c = 0; c < terms.size(); ++c) {
      const Eigen::Index column = static_cast<Eigen::Index>(c);
      const double first = values(0, column);
      if ((values.col(column).array() != first).any()) continue;
      string_utils::AppendIfGiven(
          error_msg, "ERROR: Covariate '" + legend[terms[c]] + "' of event type '" + name +
                         "' takes the same value (" + string_utils::Itoa(first) +
                         ") for every subject: the models have no intercept (the baseline "
                         "hazard plays that role), so its coefficient cannot be estimated. "
                         "Remove it from the model.\n");
      return false;
    }
    if (terms.size() < 2) continue;

    // Each column divided by its largest absolute value first, so that no sum below can
    // overflow, whatever the covariates' units (every value's square is finite, see above).
    for (Eigen::Index c = 0; c < values.cols(); ++c) {
      const double largest = values.col(c).cwiseAbs().maxCoeff();
      values.col(c) /= largest;  // not 0: the column is not constant
    }
    const Eigen::RowVectorXd means = values.colwise().mean();
    values.rowwise() -= means;
    const Eigen::VectorXd squares = values.colwise().squaredNorm();
    // Scaled to unit diagonal, so that the tolerance does not depend on the covariates' units.
    const Eigen::VectorXd scale = squares.cwiseSqrt().cwiseInverse();
    Eigen::MatrixXd cross = Eigen::MatrixXd::Zero(values.cols(), values.cols());
    cross.selfadjointView<Eigen::Lower>().rankUpdate(values.transpose());
    cross = scale.asDiagonal() * cross * scale.asDiagonal();
    // The solver reads the lower triangle only.
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(cross);
    if (solver.info() != Eigen::Success) continue;
    const Eigen::VectorXd& eigenvalues = solver.eigenvalues();
    // A NaN would fail every comparison and pass for collinearity.
    if (!eigenvalues.allFinite()) {
      std::vector<std::string> titles;
      for (const int term : terms) titles.push_back(legend[term]);
      string_utils::AppendIfGiven(error_msg,
                                  "ERROR: The products of covariates " + QuotedTitles(titles) +
                                      " of event type '" + name +
                                      "' are not all numbers, so the model cannot be estimated.\n");
      return false;
    }
    if (eigenvalues(0) > kCollinearityTolerance * eigenvalues(eigenvalues.size() - 1)) continue;
    const Eigen::VectorXd null_vector = solver.eigenvectors().col(0);
    const double largest = null_vector.cwiseAbs().maxCoeff();
    std::vector<std::string> collinear;
    for (size_t c = 0; c < terms.size(); ++c) {
      if (std::fabs(null_vector(c)) >= kNullVectorWeight * largest) {
        collinear.push_back(legend[terms[c]]);
      }
    }
    string_utils::AppendIfGiven(
        error_msg, "ERROR: Covariates " + QuotedTitles(collinear) + " of event type '" + name +
                       "' are collinear: a combination of them takes the same value for every "
                       "subject, so their coefficients cannot be told apart. Remove one of "
                       "them from the model.\n");
    return false;
  }
  return true;
}

std::string NotUtf8LevelWarning(const TimeDepIntervalCensoredData& data) {
  for (const std::vector<std::string>& legend : data.legend_) {
    for (const std::string& term : legend) {
      if (file_reader_utils::IsUtf8(term)) continue;
      for (const auto& column : data.nominal_variables_and_values_) {
        for (const std::string& level : column.second) {
          if (file_reader_utils::IsUtf8(level) || term.find(level) == std::string::npos) continue;
          // R shows a byte that is no UTF-8 as its code, <e9> for the \xE9 of 'Caf\xE9'.
          const std::string escaped = file_reader_utils::EscapeNonUtf8(level);
          const size_t at = escaped.find("\\x");
          const std::string code =
              at == std::string::npos ? "" : string_utils::ToLowerCase(escaped.substr(at + 2, 2));
          return "WARNING: Column '" + column.first +
                 "' holds a level that is not UTF-8, which the results file names as the data "
                 "file writes it: R shows it with <" +
                 code + ">, and Python's open() refuses the file. " +
                 file_reader_utils::NotUtf8Hint("The level", level);
        }
      }
    }
  }
  return "";
}

std::string DescribeUnevenSpreads(const TimeDepIntervalCensoredData& data) {
  std::string widest;
  std::string narrowest;
  double widest_std_dev = 0.0;
  double narrowest_std_dev = 0.0;
  for (size_t m = 0; m < data.legend_.size(); ++m) {
    const int model = static_cast<int>(m);
    const size_t p = data.legend_[m].size();
    // Values divided by the term's largest absolute value, so that squares cannot overflow.
    std::vector<double> largest(p, 0.0);
    ForEachValue(data, model, [&](const int j, const double value, size_t, double) {
      largest[j] = std::max(largest[j], std::fabs(value));
    });
    // Welford's running mean and sum of squared deviations, a value that stands for several
    // counted as often.
    std::vector<double> count(p, 0.0);
    std::vector<double> mean(p, 0.0);
    std::vector<double> deviations(p, 0.0);
    ForEachValue(data, model, [&](const int j, const double value, size_t, const double times) {
      if (!(largest[j] > 0.0) || !(times > 0.0)) return;
      const double scaled = value / largest[j];
      count[j] += times;
      const double delta = scaled - mean[j];
      mean[j] += delta * times / count[j];
      deviations[j] += times * delta * (scaled - mean[j]);
    });
    for (size_t j = 0; j < p; ++j) {
      if (count[j] < 2.0 || !(deviations[j] > 0.0)) continue;
      const double std_dev = largest[j] * std::sqrt(deviations[j] / (count[j] - 1.0));
      if (widest.empty() || std_dev > widest_std_dev) {
        widest = data.legend_[m][j];
        widest_std_dev = std_dev;
      }
      if (narrowest.empty() || std_dev < narrowest_std_dev) {
        narrowest = data.legend_[m][j];
        narrowest_std_dev = std_dev;
      }
    }
  }
  if (widest.empty() || !(widest_std_dev > kSpreadRatio * narrowest_std_dev)) return "";
  return "the standard deviations of covariates '" + widest + "' (" +
         string_utils::Itoa(widest_std_dev) + ") and '" + narrowest + "' (" +
         string_utils::Itoa(narrowest_std_dev) + ") differ by more than a factor of " +
         string_utils::Itoa(kSpreadRatio);
}

bool CheckDataForEstimation(const TimeDepIntervalCensoredData& data,
                            const std::set<std::string>& right_censored_events,
                            const std::vector<std::string>& event_order, std::string* error_msg) {
  return CheckNoRightCensoredEventTypes(data, right_censored_events, event_order, error_msg) &&
         CheckEventTimes(data, error_msg) && CheckCovariates(data, error_msg);
}
