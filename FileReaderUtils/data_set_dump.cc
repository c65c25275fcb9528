/*
 * Writes a data set as text in a fixed order: model formulas, model mapping, distinct times,
 * skipped rows, then one block per subject. DumpModelMapping decides whether models go with event
 * types, and that flag travels through DumpSubject to DumpCovariates, where it picks the list of
 * times to count. Subjects are read through a DataSetView, so the same code serves values held per
 * subject and values held by model. Problems are written into the output itself: a model count
 * that fits nothing or a gap in the subject indices ends the dump, while a subject with a wrong
 * number of outcomes loses only its own block.
 */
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
  // Called only in the branches where an event took place, so a right-censored outcome never names
  // a cause. A cause index without a name shows as 'ERROR'.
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
    // An interval without an upper end means the event was not seen: (10, inf) is written as
    // right-censored at 10.
    if (std::isinf(outcome.upper_time_)) {
      out << "is Right-Censored with censoring time " << outcome.lower_time_;
    } else {
      out << "is Interval-Censored with (L, R) = (" << outcome.lower_time_ << ", "
          << outcome.upper_time_ << ")";
      if (has_causes) out << cause_text();
    }
  } else {
    // An outcome whose censoring type was never set ends up here, as a default-made
    // EventTimeAndCause does.
    out << "should not be used (no valid rows in data file).";
  }
  out << endl;
}

// The covariate values of subject subject_index for model `model`.
void DumpCovariates(const DataSetView& view, const size_t subject_index, const int model,
                    const bool models_follow_event_types, SubjectTerms* terms, std::ostream& out) {
  const TimeDepIntervalCensoredData& data = view.data();
  const bool has_entry = view.Terms(subject_index, static_cast<size_t>(model), terms);
  // The order matters: *terms is looked at only when the view reported an entry for this model.
  if (!has_entry || (terms->num_values == 0 && terms->time_dep->NumRows() == 0)) {
    out << "\tSubject has no covariate values for Model " << model + 1 << endl;
    return;
  }
  // Unless models follow event types, every model uses the times of the first event type. With two
  // models for two causes, model index 1 still reads distinct_times_[0].
  const size_t event_type = models_follow_event_types ? model : 0;
  const size_t num_times =
      event_type < data.distinct_times_.size() ? data.distinct_times_[event_type].size() : 0;
  // Held as steps and segments, the time-dependent values are laid out at every distinct time only
  // here.
  const Eigen::MatrixXd dep_values = terms->time_dep->ToColumns();
  out << "\tSubject's covariate values for Model " << model + 1 << " at each of the " << num_times
      << " distinct times:" << endl;
  // Without the flags nothing tells which terms are time-independent, so the heading stands alone.
  if (!terms->has_flags) return;
  const std::vector<string>* legend =
      static_cast<size_t>(model) < data.legend_.size() ? &data.legend_[model] : nullptr;
  int next_indep = 0;
  // Counts time-dependent terms only, since dep_values has one row for each of them. With flags
  // {true, false}, the second term is read from row 0.
  Eigen::Index next_dep = 0;
  for (size_t term = 0; term < terms->time_indep.size(); ++term) {
    // A legend shorter than the list of terms gives an empty title and the value is still written.
    const string title = (legend != nullptr && term < legend->size()) ? (*legend)[term] : "";
    if (terms->time_indep[term]) {
      // A value the data set lacks ends the list: never read past the values.
      if (next_indep++ >= terms->num_values) return;
      out << "\t\tFor Linear-Term '" << title << "': " << endl
          << "\t\t\t" << terms->values[term] << " (Time-Independent, so same value at all times)"
          << endl;
    } else {
      if (next_dep >= dep_values.rows()) return;
      out << "\t\tFor Linear-Term '" << title << "':" << endl
          << "\t\t\t" << dep_values.row(next_dep++) << endl;
    }
  }
}

// One subject's outcomes and covariate values.
void DumpSubject(const DataSetView& view, const size_t index, const bool models_follow_event_types,
                 SubjectTerms* terms, std::ostream& out) {
  const TimeDepIntervalCensoredData& data = view.data();
  const size_t num_events = data.event_type_index_to_name_.size();
  // An id without a subject record is reported like a subject without rows.
  const size_t num_outcomes = index < view.NumSubjects() ? view.NumOutcomes(index) : 0;
  if (num_outcomes == 0) {
    out << "Subject should not be used (no valid rows in data file)." << endl;
    return;
  }
  // The loop below asks for one outcome per event type, so a shorter list would be read past its
  // end; this check has to come before it.
  if (num_outcomes != num_events) {
    out << "ERROR: times_ field of each SubjectInfo should always match "
        << "the number of event-types. But for Subject " << index + 1
        << ", the times_ field has size " << num_outcomes << ", while there are " << num_events
        << " distinct event-types." << endl
        << "NOTE: This should never happen, and means there is bug in "
        << "the code. Contact Tesmar with details..." << endl;
    return;
  }
  // A negative index means the subject has no family, and the line is left out.
  const int32_t family = view.FamilyIndex(index);
  if (family >= 0) {
    out << "\tFamily: "
        << map_utils::FindWithDefault(static_cast<int>(family), data.family_index_to_name_,
                                      string("ERROR"))
        << endl;
  }
  for (size_t k = 0; k < num_events; ++k) {
    // The prefix leaves its line open and DumpOutcome finishes it, starting with a tab of its own.
    // With a single event type the prefix would say nothing new, so it is omitted.
    if (num_events != 1) {
      out << "\tFor Event-Type '"
          << map_utils::FindWithDefault(static_cast<int>(k), data.event_type_index_to_name_,
                                        string("ERROR"))
          << "', ";
    }
    DumpOutcome(data, view.Outcome(index, k), out);
  }
  out << endl;
  for (size_t m = 0; m < data.legend_.size(); ++m) {
    DumpCovariates(view, index, static_cast<int>(m), models_follow_event_types, terms, out);
  }
}

// How the models map to event causes or types; false, after the error, when they map to neither.
// *models_follow_event_types says whether model k belongs to event type k.
bool DumpModelMapping(const TimeDepIntervalCensoredData& data, bool* models_follow_event_types,
                      std::ostream& out) {
  const size_t num_events = data.event_type_index_to_name_.size();
  const size_t num_models = data.legend_.size();
  const size_t num_causes = data.event_cause_index_to_name_.size();
  *models_follow_event_types = false;
  // Causes are tested before event types, so 2 models with 2 causes and 2 event types are mapped
  // to the causes and the flag stays false.
  if (num_models > 1 && num_models == num_causes) {
    out << "Model determined by event-cause:" << endl;
    for (const auto& cause : data.event_cause_index_to_name_) {
      // The map's keys count from 0 and the printed model numbers from 1: key 0 is shown as Model
      // 1.
      out << "\tModel " << cause.first + 1 << " corresponds to Event-Cause '" << cause.second << "'"
          << endl;
    }
    out << endl;
  } else if (num_models > 1 && num_models != num_events) {
    out << "ERROR: Number of models (" << num_models << ") matches neither "
        << "the number of Event-Types (" << num_events << ") nor the number of "
        << "Event-Causes (" << num_causes << ")" << endl;
    return false;
  } else if (num_models > 1) {
    *models_follow_event_types = true;
    out << "Model determined by event-type:" << endl;
    for (const auto& type : data.event_type_index_to_name_) {
      out << "\tModel " << type.first + 1 << " corresponds to Event-Type '" << type.second << "'"
          << endl;
    }
    out << endl;
  } else {
    out << "Single-Event detected." << endl << endl;
  }
  return true;
}

}  // namespace

void DumpTimeDepIntervalCensoredData(const TimeDepIntervalCensoredData& data, std::ostream& out) {
  const size_t num_subjects = DataSetView(data).NumSubjects();
  const size_t num_events = data.event_type_index_to_name_.size();
  const size_t num_models = data.legend_.size();
  // One zero is enough to stop. All three counts are written, so the reader can see which one is
  // missing.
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
  if (!DumpModelMapping(data, &models_follow_event_types, out)) return;

  out << "The Set of Distinct Times for " << (num_events > 1 ? "each Event-Type " : "this event ")
      << "is:" << endl;
  for (size_t j = 0; j < data.distinct_times_.size(); ++j) {
    out << "\tFor Event-Type " << j + 1 << ", distinct times: {"
        << string_utils::Join(data.distinct_times_[j], ", ") << "}" << endl;
  }
  out << endl;

  for (size_t m = 0; m < data.na_rows_skipped_.size(); ++m) {
    // Models without skipped rows get no line, but the blank line after the loop is written either
    // way.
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

  // The subjects in order of their ids' indices, as the tree of ids gives them.
  const DataSetView view(data);
  // The ids come from the subject_ids_ list when it is filled, and otherwise from the index-to-id
  // map.
  const bool ids_listed = !data.subject_ids_.empty();
  auto id_entry = data.subject_index_to_id_.begin();
  // Made once and handed to every subject, each Terms call filling it anew.
  SubjectTerms terms;
  // The loop has no condition of its own because its end depends on which source of ids is in use.
  for (size_t expected_index = 0;; ++expected_index) {
    if (ids_listed ? expected_index >= data.subject_ids_.size()
                   : id_entry == data.subject_index_to_id_.end()) {
      break;
    }
    // The list's position is the index itself, so only the map can give a mismatch below. The
    // post-increment reads the current key and moves on to the next entry.
    const int index = ids_listed ? static_cast<int>(expected_index) : (id_entry++)->first;
    // Indices must run 0, 1, 2 without a gap, because expected_index is what looks up both the id
    // and the record. A map that starts at key 1 stops here, with 0 expected.
    if (index != static_cast<int>(expected_index)) {
      out << "ERROR: Unexpected Subject index " << index << " should have been " << expected_index
          << endl;
      return;
    }
    out << "Info for Subject " << view.Id(expected_index) << ":" << endl;
    DumpSubject(view, expected_index, models_follow_event_types, &terms, out);
  }
  out << endl;
}

void ReadTimeDepIntervalCensoredData::PrintTimeDepIntervalCensoredData(
    const TimeDepIntervalCensoredData& data) {
  DumpTimeDepIntervalCensoredData(data, std::cout);
}

}  // namespace file_reader_utils
