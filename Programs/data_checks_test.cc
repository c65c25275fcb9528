#include "Programs/data_checks.h"

#include <map>
#include <set>
#include <string>
#include <vector>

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

}  // namespace
