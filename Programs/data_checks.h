// Checks of the data set that a run has read, made before estimation. Each refusal says what in
// the data keeps a model from being estimated, where the engines would only fail on mismatching
// dimensions or a singular information matrix.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "Regression/interval_censored_data_structures.h"

// Refuses every event type that a read took as right-censored (from --right_censored_events and
// --event_order, as the readers do): the engines read only interval ends, so such an event type
// cannot be estimated. The message names the event type ("ALL" or the listed name when there is
// no --event_order). Appends the message to error_msg and returns false.
bool CheckNoRightCensoredEventTypes(const file_reader_utils::TimeDepIntervalCensoredData& data,
                                    const std::set<std::string>& right_censored_events,
                                    const std::vector<std::string>& event_order,
                                    std::string* error_msg);

// Every check of this file in turn, stopping at the first refusal, whose message is appended to
// error_msg (one line beginning "ERROR").
bool CheckDataForEstimation(const file_reader_utils::TimeDepIntervalCensoredData& data,
                            const std::set<std::string>& right_censored_events,
                            const std::vector<std::string>& event_order, std::string* error_msg);
