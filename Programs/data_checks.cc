#include "Programs/data_checks.h"

#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_time_dep_interval_censored_data.h"

using file_reader_utils::ReadTimeDepIntervalCensoredData;
using file_reader_utils::TimeDepIntervalCensoredData;

namespace {

void Append(std::string* error_msg, const std::string& text) {
  if (error_msg != nullptr) error_msg->append(text);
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

bool CheckDataForEstimation(const TimeDepIntervalCensoredData& data,
                            const std::set<std::string>& right_censored_events,
                            const std::vector<std::string>& event_order, std::string* error_msg) {
  return CheckNoRightCensoredEventTypes(data, right_censored_events, event_order, error_msg);
}
