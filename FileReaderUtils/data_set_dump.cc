#include "FileReaderUtils/data_set_dump.h"

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "GenericUtils/map_utils.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using std::endl;
using std::string;

namespace {

// One outcome of one subject, after the optional event-type prefix.
void DumpOutcome(const TimeDepIntervalCensoredData& data, const EventTimeAndCause& outcome,
                 std::ostream& out) {
  const bool has_causes = !data.event_cause_index_to_name_.empty();
  auto cause_text = [&]() {
    return ", with event caused by '" +
           map_utils::FindWithDefault(static_cast<int>(outcome.event_cause_),
                                      data.event_cause_index_to_name_, string("ERROR")) +
           "'";
  };
  out << "\tSubject ";
  if (outcome.censoring_type_ == CENSORING_RIGHT) {
    if (outcome.is_right_censored_) {
      out << "is Right-Censored with censoring time " << outcome.censoring_time_;
    } else {
      out << "has Survival-Time " << outcome.survival_time_;
      if (has_causes) out << cause_text();
    }
  } else if (outcome.censoring_type_ == CENSORING_INTERVAL) {
    if (std::isinf(outcome.upper_time_)) {
      out << "is Right-Censored with censoring time " << outcome.lower_time_;
    } else {
      out << "is Interval-Censored with (L, R) = (" << outcome.lower_time_ << ", "
          << outcome.upper_time_ << ")";
      if (has_causes) out << cause_text();
    }
  } else {
    out << "should not be used (no valid rows in data file).";
  }
  out << endl;
}

// The covariate values of subject subject_index for model `model`.
void DumpCovariates(const TimeDepIntervalCensoredData& data, const size_t subject_index,
                    const int model, const bool models_follow_event_types, std::ostream& out) {
  const SubjectInfo& subject = data.subject_info_[subject_index];
  // Values held by model are dumped as the subject's lists would hold them.
  std::vector<bool> listed_flags;
  std::vector<double> listed_values;
  const bool by_model = ValuesByModelOf(data, subject_index, static_cast<size_t>(model),
                                        &listed_flags, &listed_values);
  const bool has_entry =
      by_model || static_cast<size_t>(model) < subject.linear_terms_values_.size();
  // Held as steps and segments, the time-dependent values are laid out at every distinct time only
  // here.
  TimeDepValues built;
  const TimeDepValues& time_dep = TimeDepValuesOf(data, subject_index, model, &built);
  const Eigen::VectorXd indep_values =
      by_model ? Eigen::Map<const Eigen::VectorXd>(listed_values.data(),
                                                   static_cast<Eigen::Index>(listed_values.size()))
               : (has_entry ? subject.linear_terms_values_[model].first : Eigen::VectorXd());
  if (!has_entry || (indep_values.size() == 0 && time_dep.NumRows() == 0)) {
    out << "\tSubject has no covariate values for Model " << model + 1 << endl;
    return;
  }
  const size_t event_type = models_follow_event_types ? model : 0;
  const size_t num_times =
      event_type < data.distinct_times_.size() ? data.distinct_times_[event_type].size() : 0;
  const Eigen::MatrixXd dep_values = time_dep.ToColumns();
  out << "\tSubject's covariate values for Model " << model + 1 << " at each of the " << num_times
      << " distinct times:" << endl;
  if (!by_model && static_cast<size_t>(model) >= subject.is_time_indep_.size()) return;
  const std::vector<bool>& is_time_indep = by_model ? listed_flags : subject.is_time_indep_[model];
  const std::vector<string>* legend =
      static_cast<size_t>(model) < data.legend_.size() ? &data.legend_[model] : nullptr;
  Eigen::Index next_indep = 0;
  Eigen::Index next_dep = 0;
  for (size_t term = 0; term < is_time_indep.size(); ++term) {
    const string title = (legend != nullptr && term < legend->size()) ? (*legend)[term] : "";
    if (is_time_indep[term]) {
      // A value the data set lacks ends the list: never read past the vector.
      if (next_indep >= indep_values.size()) return;
      out << "\t\tFor Linear-Term '" << title << "': " << endl
          << "\t\t\t" << indep_values(next_indep++)
          << " (Time-Independent, so same value at all times)" << endl;
    } else {
      if (next_dep >= dep_values.rows()) return;
      out << "\t\tFor Linear-Term '" << title << "':" << endl
          << "\t\t\t" << dep_values.row(next_dep++) << endl;
    }
  }
}

}  // namespace

void DumpTimeDepIntervalCensoredData(const TimeDepIntervalCensoredData& data, std::ostream& out) {
  const size_t num_subjects = data.subject_info_.size();
  const size_t num_events = data.event_type_index_to_name_.size();
  const size_t num_models = data.legend_.size();
  const size_t num_causes = data.event_cause_index_to_name_.size();
  if (num_subjects == 0 || num_models == 0 || num_events == 0) {
    out << "ERROR: Empty model, number of events, or no Subjects:\n"
        << endl
        << "\tNum Models: " << num_models << endl
        << "\tNum Events: " << num_events << endl
        << "\tNum Subjects: " << num_subjects << endl;
    return;
  }

  out << endl << "Found " << num_models << " model" << (num_models == 1 ? "" : "s") << ":" << endl;
  for (size_t m = 0; m < num_models; ++m) {
    out << "\tModel " << m + 1 << " RHS: " << string_utils::Join(data.legend_[m], " + ") << endl;
  }
  out << endl;

  bool models_follow_event_types = false;
  if (num_models > 1 && num_models == num_causes) {
    out << "Model determined by event-cause:" << endl;
    for (const auto& cause : data.event_cause_index_to_name_) {
      out << "\tModel " << cause.first + 1 << " corresponds to Event-Cause '" << cause.second << "'"
          << endl;
    }
    out << endl;
  } else if (num_models > 1 && num_models != num_events) {
    out << "ERROR: Number of models (" << num_models << ") matches neither "
        << "the number of Event-Types (" << num_events << ") nor the number of "
        << "Event-Causes (" << num_causes << ")" << endl;
    return;
  } else if (num_models > 1) {
    models_follow_event_types = true;
    out << "Model determined by event-type:" << endl;
    for (const auto& type : data.event_type_index_to_name_) {
      out << "\tModel " << type.first + 1 << " corresponds to Event-Type '" << type.second << "'"
          << endl;
    }
    out << endl;
  } else {
    out << "Single-Event detected." << endl << endl;
  }

  out << "The Set of Distinct Times for " << (num_events > 1 ? "each Event-Type " : "this event ")
      << "is:" << endl;
  for (size_t j = 0; j < data.distinct_times_.size(); ++j) {
    out << "\tFor Event-Type " << j + 1 << ", distinct times: {"
        << string_utils::Join(data.distinct_times_[j], ", ") << "}" << endl;
  }
  out << endl;

  for (size_t m = 0; m < data.na_rows_skipped_.size(); ++m) {
    if (data.na_rows_skipped_[m].empty()) continue;
    out << "For Model " << m + 1 << ", the following rows "
        << "had at least one missing value:\n\t{"
        << string_utils::Join(data.na_rows_skipped_[m], ", ") << "}" << endl;
  }
  out << endl;

  out << string(66, '#') << endl
      << endl
      << "Subject Information (" << num_subjects << " Subjects)" << endl
      << endl;

  // Ids held as a list are dumped as the tree would give them.
  std::map<int, string> listed_ids;
  for (size_t i = 0; i < data.subject_ids_.size(); ++i) {
    listed_ids.emplace_hint(listed_ids.end(), static_cast<int>(i), data.subject_ids_[i]);
  }
  const std::map<int, string>& ids =
      data.subject_ids_.empty() ? data.subject_index_to_id_ : listed_ids;
  int expected_index = 0;
  for (const auto& entry : ids) {
    const int index = entry.first;
    if (index != expected_index) {
      out << "ERROR: Unexpected Subject index " << index << " should have been " << expected_index
          << endl;
      return;
    }
    out << "Info for Subject " << entry.second << ":" << endl;
    // An id without a subject record is reported like a subject without rows.
    const SubjectInfo empty_subject;
    const SubjectInfo& subject =
        static_cast<size_t>(index) < num_subjects ? data.subject_info_[index] : empty_subject;
    if (subject.times_.empty()) {
      out << "Subject should not be used (no valid rows in data file)." << endl;
    } else if (subject.times_.size() != num_events) {
      out << "ERROR: times_ field of each SubjectInfo should always match "
          << "the number of event-types. But for Subject " << index + 1
          << ", the times_ field has size " << subject.times_.size() << ", while there are "
          << num_events << " distinct event-types." << endl
          << "NOTE: This should never happen, and means there is bug in "
          << "the code. Contact Tesmar with details..." << endl;
    } else {
      if (subject.family_index_ >= 0) {
        out << "\tFamily: "
            << map_utils::FindWithDefault(static_cast<int>(subject.family_index_),
                                          data.family_index_to_name_, string("ERROR"))
            << endl;
      }
      for (size_t k = 0; k < num_events; ++k) {
        if (num_events != 1) {
          out << "\tFor Event-Type '"
              << map_utils::FindWithDefault(static_cast<int>(k), data.event_type_index_to_name_,
                                            string("ERROR"))
              << "', ";
        }
        DumpOutcome(data, subject.times_[k], out);
      }
      out << endl;
      for (size_t m = 0; m < num_models; ++m) {
        // A subject with outcomes has a record of its own.
        DumpCovariates(data, static_cast<size_t>(index), static_cast<int>(m),
                       models_follow_event_types, out);
      }
    }
    ++expected_index;
  }
  out << endl;
}

void ReadTimeDepIntervalCensoredData::PrintTimeDepIntervalCensoredData(
    const TimeDepIntervalCensoredData& data) {
  DumpTimeDepIntervalCensoredData(data, std::cout);
}

}  // namespace file_reader_utils
