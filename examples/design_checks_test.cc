#include "examples/design_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace separation_designs {
namespace {

// A subject of one event type: its visits (in tenths), the value of each column at each visit
// (in tenths; a fixed column repeats), and the visit of its event (the visit count: none).
struct SubjectCase {
  std::vector<int> visits;
  std::vector<std::vector<int>> values;
  int event;
};

// Columns x (and y when the values have two), each a term; z time-dependent where asked.
DesignData Design(const std::vector<SubjectCase>& subjects, const bool time_dependent = false,
                  const Valuation valuation = Valuation::kFixed) {
  DesignData data;
  data.visit_layout = time_dependent;
  data.valuation = valuation;
  const size_t columns = subjects[0].values[0].size();
  for (size_t c = 0; c < columns; ++c) {
    const std::string title = c == 0 ? "x" : "y";
    data.columns.push_back({title, false, time_dependent && c == 0});
    data.terms.push_back({title, static_cast<int>(c), -1, -1});
  }
  for (const SubjectCase& s : subjects) {
    Record record;
    for (size_t k = 0; k < s.visits.size(); ++k) {
      Visit visit;
      visit.time = s.visits[k] * kTicksPerUnit / 10;
      for (const int v : s.values[k < s.values.size() ? k : 0]) {
        visit.values.push_back(v * kValuesPerUnit / 10);
      }
      record.visits.push_back(visit);
    }
    record.event = s.event;
    data.subjects.push_back({record});
  }
  return data;
}

// x = 1 before the first visit, x = 0 never; optionally one x = 1 subject survives a visit.
DesignData BinarySeparated(const bool broken, const bool kept_zeros = false) {
  std::vector<SubjectCase> subjects;
  for (int i = 0; i < 6; ++i) {
    subjects.push_back({{3 + i, 10 + i, 20}, {{10}}, 0});
    // At the threshold 0 the x = 0 subjects keep whatever the model gave them.
    subjects.push_back({{2 + i, 8 + i, 15 + i}, {{0}}, kept_zeros ? i % 4 : 3});
  }
  if (broken) subjects[0].event = 2;
  return Design(subjects);
}

TEST(DesignChecksTest, RunsOffAlongASeparatingDirectionOnly) {
  const Direction complete{0, {1}, kTermPerUnit / 2};
  const Direction quasi{0, {1}, 0};
  const Direction downwards{0, {-1}, -kTermPerUnit / 2};
  struct Case {
    const char* name;
    DesignData data;
    Direction direction;
    bool runs_off;
  };
  const Case cases[] = {
      {"complete", BinarySeparated(false), complete, true},
      {"one x = 1 survives a visit", BinarySeparated(true), complete, false},
      {"x = 0 at the threshold, kept", BinarySeparated(false, true), quasi, true},
      {"x = 0 with events, not at the threshold", BinarySeparated(false, true), complete, false},
      // Along -x the x = 1 subjects would need no event and the x = 0 ones one before the first
      // visit.
      {"the other way", BinarySeparated(false), downwards, false},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(RunsOffAlong(c.data, c.direction, &why), c.runs_off) << c.name << ": " << why;
  }
}

// Only right-censored subjects are made certain: that holds the finite points below the limit
// only where one of them stays event-free past another subject's right end (before which the
// baseline must hold mass).
TEST(DesignChecksTest, RightCensoredAloneRunOffPastAnotherSubjectsEvent) {
  const Direction level{0, {-1}, 0};
  // x = 1 right-censored at 2.0; x = 0 with events in (0.5, 1.0].
  const DesignData after = Design({{{20}, {{10}}, 1},
                                   {{20}, {{10}}, 1},
                                   {{5, 10, 25}, {{0}}, 1},
                                   {{5, 10, 25}, {{0}}, 1},
                                   {{30}, {{0}}, 1}});
  std::string why;
  EXPECT_TRUE(RunsOffAlong(after, level, &why)) << why;
  // Right-censored at 0.2, before any right end: at a baseline without mass there its
  // probability is 1 at a finite point too.
  const DesignData before = Design(
      {{{2}, {{10}}, 1}, {{5, 10, 25}, {{0}}, 1}, {{5, 10, 25}, {{0}}, 1}, {{30}, {{0}}, 1}});
  EXPECT_FALSE(RunsOffAlong(before, level, &why));
}

// A subject whose time-dependent x crosses 0.5 at the visit of its event is made certain along x
// under the step valuations and linear interpolation (x at a row's time is that row's), not under
// `first`, which keeps the first row's value throughout.
TEST(DesignChecksTest, CrossingRunsOffUnlessTheFirstValueIsKept) {
  const std::vector<SubjectCase> subjects = {
      {{3, 8, 12}, {{0}, {2}, {9}}, 2},  // crosses at its third visit, its event then
      {{4, 9}, {{0}, {3}}, 2},           // never above the threshold, no event
      {{5}, {{8}}, 0},                   // above it at its first visit, its event before it
      {{6, 11, 16}, {{1}, {4}, {4}}, 3},
  };
  const Direction along_x{0, {1}, kTermPerUnit / 2};
  const Valuation valuations[] = {Valuation::kRight, Valuation::kLeft, Valuation::kNearest,
                                  Valuation::kLinInterp, Valuation::kFirst};
  for (const Valuation valuation : valuations) {
    std::string why;
    EXPECT_EQ(RunsOffAlong(Design(subjects, true, valuation), along_x, &why),
              valuation != Valuation::kFirst)
        << ValuationWord(valuation) << ": " << why;
  }
}

// The program's forced right-censoring: a right end beyond the largest left end is open.
TEST(DesignChecksTest, IntervalsOpenRightEndsBeyondTheLargestLeftEnd) {
  const DesignData data =
      Design({{{3, 10}, {{0}}, 0}, {{3, 10}, {{0}}, 1}, {{8, 12}, {{0}}, 1}, {{2, 4}, {{0}}, 2}});
  const std::vector<Interval> intervals = Intervals(data, 0);
  ASSERT_EQ(intervals.size(), 4u);
  // Left ends 0, 0.3, 0.8 and 0.4: the largest is 0.8.
  const int64_t tenth = kTicksPerUnit / 10;
  EXPECT_EQ(intervals[0].left, 0);
  EXPECT_EQ(intervals[0].right, 3 * tenth);
  EXPECT_EQ(intervals[1].left, 3 * tenth);
  EXPECT_EQ(intervals[1].right, kOpen);  // 1.0 lies beyond 0.8
  EXPECT_EQ(intervals[2].left, 8 * tenth);
  EXPECT_EQ(intervals[2].right, kOpen);  // 1.2 likewise
  EXPECT_EQ(intervals[3].left, 4 * tenth);
  EXPECT_EQ(intervals[3].right, kOpen);  // no event
}

// Two covariates, each of which overlaps on its own: subjects with x + y = 1 have their event
// before their first visit, those with x + y = 0 none. Only the combination separates.
DesignData SumSeparated(const bool broken) {
  std::vector<SubjectCase> subjects;
  const int pairs[4][2] = {{10, 0}, {0, 10}, {0, 0}, {10, -10}};
  for (int i = 0; i < 12; ++i) {
    const int* v = pairs[i % 4];
    const bool sum_one = v[0] + v[1] == 10;
    subjects.push_back({{2 + i, 10 + i, 20 + i}, {{v[0], v[1]}}, sum_one ? 0 : 3});
  }
  // One subject of each pattern turned to the other outcome: every pattern has a subject with
  // its event before its first visit and one event-free past every such event.
  for (int i = 0; broken && i < 4; ++i) subjects[i].event = subjects[i].event == 0 ? 3 : 0;
  return Design(subjects);
}

// x of both groups has events early and late: no direction separates, and the check shows it;
// a separated binary, a level without events (quasi-separated) and a separating sum are caught.
TEST(DesignChecksTest, NoSeparatingDirectionOnlyWhereEveryDirectionIsBroken) {
  std::vector<SubjectCase> overlapping;
  for (int i = 0; i < 8; ++i) {
    overlapping.push_back(
        {{2 + i, 10 + i, 20 + i}, {{i % 2 == 0 ? 10 : 0}}, i % 4 == 1 ? 3 : i % 3});
  }
  std::vector<SubjectCase> level_without_events;
  for (int i = 0; i < 8; ++i) {
    level_without_events.push_back(
        {{2 + i, 10 + i, 20 + i}, {{i % 2 == 0 ? 10 : 0}}, i % 2 == 0 ? 3 : i % 3});
  }
  struct Case {
    const char* name;
    DesignData data;
    bool finite;
  };
  const Case cases[] = {
      {"overlapping groups", Design(overlapping), true},
      {"separated binary", BinarySeparated(false), false},
      {"a separated binary broken by one subject", BinarySeparated(true), false},
      {"a level without events", Design(level_without_events), false},
      {"a separating sum", SumSeparated(false), false},
      {"every pattern on both sides", SumSeparated(true), true},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(NoSeparatingDirection(c.data, 1, &why), c.finite) << c.name << ": " << why;
  }
}

// Asked within x alone, the sum's direction is out of reach, and x has events and none on both
// sides; y alone separates weakly (y = 1 every event before the first visit, y = -1 none, y = 0
// both: quasi-separation).
TEST(DesignChecksTest, NoSeparatingDirectionWithinTheGivenTerms) {
  const DesignData data = SumSeparated(false);
  EXPECT_FALSE(NoSeparatingDirection(data, 1, nullptr, {{true, true}}));
  EXPECT_TRUE(NoSeparatingDirection(data, 1, nullptr, {{true, false}}));
  EXPECT_FALSE(NoSeparatingDirection(data, 1, nullptr, {{false, true}}));
}

// Pairs alike in covariates and visits, both events before the first visits or neither.
TEST(DesignChecksTest, SharedEffectRunsOffForPairsBothOrNeither) {
  DesignData data;
  data.type_names = {"A", "B"};
  data.columns.push_back({"x", false, false});
  data.terms.push_back({"x", 0, -1, -1});
  for (int pair = 0; pair < 4; ++pair) {
    std::vector<Record> both;
    std::vector<Record> neither;
    for (int type = 0; type < 2; ++type) {
      Record record;
      for (int k = 1; k <= 3; ++k) record.visits.push_back({k * (pair + 2) * 1000, {pair * 100}});
      record.event = 0;
      both.push_back(record);
      record.event = 3;
      neither.push_back(record);
    }
    data.subjects.push_back(both);
    data.subjects.push_back(neither);
  }
  std::string why;
  EXPECT_TRUE(SharedEffectRunsOff(data, &why)) << why;
  data.subjects[3][1].visits[0].values[0] = 7;
  EXPECT_FALSE(SharedEffectRunsOff(data, &why));
  data.subjects[3][1].visits[0].values[0] = 100;
  data.subjects[3][0].event = 1;
  EXPECT_FALSE(SharedEffectRunsOff(data, &why));
}

}  // namespace
}  // namespace separation_designs
