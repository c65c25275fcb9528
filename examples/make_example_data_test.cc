// Runs the example data generator as a process: continuous-visit data, the time-dependent X_3,
// whole-day times and nearly collinear covariates have the shape the generator promises. (That the
// program recovers the generator's truth is an end-to-end test of Programs/.)
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

const std::string kGenerator = OSTRELUND_BINARY_DIR "/examples/make_example_data";
// Times are whole ten-thousandths; gaps between visits lie in [0.1, 0.5], visits in (0, 2].
constexpr int kMinGapTicks = 1000;
constexpr int kMaxGapTicks = 5000;
constexpr int kLastVisitTicks = 20000;

// Runs `command` through the shell; returns its exit status (-1 when it did not exit) and puts
// its standard output and error in *output.
int RunCommand(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t count = 0;
  while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output->append(buffer, count);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::vector<std::string>> ReadRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

// A time text with at most four decimals, as whole ten-thousandths; -1 for any other text.
int Ticks(const std::string& text) {
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string decimals = point == std::string::npos ? "" : text.substr(point + 1);
  if (whole.empty() || decimals.size() > 4 || (point != std::string::npos && decimals.empty())) {
    return -1;
  }
  for (const char c : whole + decimals) {
    if (c < '0' || c > '9') return -1;
  }
  return std::stoi(whole) * 10000 +
         (decimals.empty() ? 0 : std::stoi(decimals + std::string(4 - decimals.size(), '0')));
}

class MakeExampleDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/make_example_data_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::string output;
    RunCommand("rm -rf '" + dir_ + "'", &output);
  }

  // Writes a continuous-visit data set (one event type unless `options` say otherwise); returns
  // its path.
  std::string Generate(const std::string& layout, int n, const std::string& r,
                       const std::string& options = "") {
    const std::string path = dir_ + "/" + layout + "_" + r + std::to_string(files_++) + ".txt";
    std::string output;
    EXPECT_EQ(RunCommand(kGenerator + " --visits continuous --seed 3 --n " + std::to_string(n) +
                             " --r " + r + " --layout " + layout + " " + options + " --out " + path,
                         &output),
              0)
        << output;
    return path;
  }

  std::string dir_;
  int files_ = 0;
};

TEST_F(MakeExampleDataTest, ContinuousVisitsHaveTheStatedShape) {
  constexpr int kSubjects = 2000;
  const std::vector<std::vector<std::string>> visits = ReadRows(Generate("dep", kSubjects, "0"));
  const std::vector<std::vector<std::string>> intervals =
      ReadRows(Generate("indep", kSubjects, "0"));
  ASSERT_EQ(intervals.size(), kSubjects + 1u);
  ASSERT_EQ(intervals[0], (std::vector<std::string>{"L", "R", "X_1", "X_2"}));
  ASSERT_EQ(visits[0], (std::vector<std::string>{"id", "time", "status", "X_1", "X_2"}));

  // Walks the visits subject by subject; each ends at its first status 1 or its last visit.
  std::set<int> distinct_times;
  size_t row = 1;
  for (int subject = 1; subject <= kSubjects; ++subject) {
    const std::string id = "S" + std::to_string(subject);
    int previous = 0;
    int left = 0;
    int right = -1;
    for (; row < visits.size() && !visits[row].empty() && visits[row][0] == id; ++row) {
      ASSERT_EQ(visits[row].size(), 5u) << id;
      const int ticks = Ticks(visits[row][1]);
      ASSERT_GT(ticks, 0) << id << " time " << visits[row][1];
      EXPECT_GE(ticks - previous, kMinGapTicks) << id;
      EXPECT_LE(ticks - previous, kMaxGapTicks) << id;
      EXPECT_LE(ticks, kLastVisitTicks) << id;
      ASSERT_EQ(right, -1) << id << ": a visit after the event";
      if (visits[row][2] == "1") {
        right = ticks;
      } else {
        EXPECT_EQ(visits[row][2], "0") << id;
        left = ticks;
      }
      previous = ticks;
    }
    ASSERT_GT(previous, 0) << id << " has no visits";
    // Another gap of at most 0.5 would still have fitted before 2.
    if (right == -1) {
      EXPECT_GT(previous, kLastVisitTicks - kMaxGapTicks) << id;
    }

    // The same subject's interval row holds the visits around its event.
    const std::vector<std::string>& interval = intervals[subject];
    ASSERT_EQ(interval.size(), 4u) << id;
    EXPECT_EQ(Ticks(interval[0]), left) << id << " L " << interval[0];
    if (right == -1) {
      EXPECT_EQ(interval[1], "Inf") << id;
    } else {
      EXPECT_EQ(Ticks(interval[1]), right) << id << " R " << interval[1];
      distinct_times.insert(right);
    }
    if (left > 0) distinct_times.insert(left);
  }
  EXPECT_EQ(row, visits.size());
  // Each subject adds at most two times, one fewer when its event comes before the first visit
  // (a third of them at r = 0) or after the last (one in eight); few of the times coincide among
  // the 19,001 possible values at this size.
  const double per_subject = static_cast<double>(distinct_times.size()) / kSubjects;
  EXPECT_GT(per_subject, 1.2);
  EXPECT_LT(per_subject, 1.6);
}

// The rows of one subject and event type in the time-dependent layout, in file order.
struct SubjectRows {
  std::string id;
  std::string event;
  std::vector<const std::vector<std::string>*> rows;
};

std::vector<SubjectRows> GroupRows(const std::vector<std::vector<std::string>>& rows,
                                   int event_column) {
  std::vector<SubjectRows> groups;
  for (size_t row = 1; row < rows.size(); ++row) {
    const std::string event = event_column < 0 ? "" : rows[row][event_column];
    if (groups.empty() || groups.back().id != rows[row][0] || groups.back().event != event) {
      groups.push_back({rows[row][0], event, {}});
    }
    groups.back().rows.push_back(&rows[row]);
  }
  return groups;
}

TEST_F(MakeExampleDataTest, SwitchingCovariateIsZeroUpToTheSwitchAndOneAfter) {
  constexpr int kSubjects = 2000;
  struct Case {
    int event_types;
    std::vector<std::string> header;
  };
  const Case cases[] = {
      {1, {"id", "time", "status", "X_1", "X_2", "X_3"}},
      {2, {"id", "time", "status", "Event", "X_1", "X_2", "X_3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event_types);
    const std::vector<std::vector<std::string>> rows = ReadRows(Generate(
        "dep", kSubjects, "0.5", "--x3 switch --event_types " + std::to_string(c.event_types)));
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows[0], c.header);
    const size_t columns = c.header.size();
    const int x3 = static_cast<int>(columns) - 1;
    const std::vector<SubjectRows> groups = GroupRows(rows, c.event_types == 2 ? 3 : -1);
    ASSERT_EQ(groups.size(), static_cast<size_t>(kSubjects * c.event_types));

    // X_3 at a subject's visits, from all its event types: one switch shared by both.
    std::vector<int> x3_at_visit;
    int switched_from_start = 0;
    int switching = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
      const SubjectRows& group = groups[g];
      const int subject = static_cast<int>(g) / c.event_types;
      ASSERT_EQ(group.id, "S" + std::to_string(subject + 1));
      if (g % c.event_types == 0) x3_at_visit.clear();
      int previous = 0;
      for (size_t v = 0; v < group.rows.size(); ++v) {
        const std::vector<std::string>& row = *group.rows[v];
        ASSERT_EQ(row.size(), columns) << group.id;
        ASSERT_TRUE(row[x3] == "0" || row[x3] == "1") << group.id << " X_3 " << row[x3];
        const int value = row[x3] == "1" ? 1 : 0;
        // Once switched, a subject stays switched, and the covariates that do not change stay.
        EXPECT_GE(value, previous) << group.id << " at " << row[1];
        EXPECT_EQ(row[x3 - 2], (*group.rows[0])[x3 - 2]) << group.id;
        EXPECT_EQ(row[x3 - 1], (*group.rows[0])[x3 - 1]) << group.id;
        // Both event types see the subject's visits in the same order.
        if (v < x3_at_visit.size()) {
          EXPECT_EQ(value, x3_at_visit[v]) << group.id << " at " << row[1];
        } else {
          x3_at_visit.push_back(value);
        }
        previous = value;
      }
      if (g % c.event_types == 0) {
        switched_from_start += (*group.rows[0])[x3] == "1" ? 1 : 0;
        switching += (*group.rows[0])[x3] != (*group.rows.back())[x3] ? 1 : 0;
      }
    }
    // X_3 is 1 from the first visit when W ~ Unif(0, 1) comes before it, the first visit being
    // Unif(0.1, 0.5): probability 0.3 (a standard deviation of 0.01 at this size).
    const double from_start = static_cast<double>(switched_from_start) / kSubjects;
    EXPECT_GT(from_start, 0.26);
    EXPECT_LT(from_start, 0.34);
    // Enough subjects change within their rows for X_3 to be time-dependent in a fit.
    EXPECT_GT(switching, kSubjects / 5);
  }
}

TEST_F(MakeExampleDataTest, WholeDaysRoundTheVisits) {
  constexpr int kSubjects = 500;
  const std::vector<std::vector<std::string>> intervals =
      ReadRows(Generate("indep", kSubjects, "0", "--time_unit days"));
  const std::vector<std::vector<std::string>> visits =
      ReadRows(Generate("dep", kSubjects, "0", "--time_unit days"));
  ASSERT_EQ(intervals.size(), kSubjects + 1u);
  // Gaps of 0.1 to 0.5 of 365 days, rounded; the last visit by day 730.
  const std::vector<SubjectRows> groups = GroupRows(visits, -1);
  ASSERT_EQ(groups.size(), static_cast<size_t>(kSubjects));
  for (int subject = 0; subject < kSubjects; ++subject) {
    const SubjectRows& group = groups[subject];
    int previous = 0;
    int left = 0;
    std::string right = "Inf";
    for (const std::vector<std::string>* row : group.rows) {
      const int ticks = Ticks((*row)[1]);
      ASSERT_GT(ticks, 0) << group.id << " time " << (*row)[1];
      ASSERT_EQ(ticks % 10000, 0) << group.id << " time " << (*row)[1];
      const int day = ticks / 10000;
      EXPECT_GE(day - previous, 36) << group.id;
      EXPECT_LE(day - previous, 183) << group.id;
      EXPECT_LE(day, 730) << group.id;
      if ((*row)[2] == "1") {
        right = (*row)[1];
      } else {
        left = day;
      }
      previous = day;
    }
    // The interval layout, from the same draws, holds the same days around the event.
    EXPECT_EQ(intervals[subject + 1][0], std::to_string(left)) << group.id;
    EXPECT_EQ(intervals[subject + 1][1], right) << group.id;
  }
}

// X_3 - X_1 - X_2 is the noise: mean 0, standard deviation as asked, X_1 and X_2 standard normal.
TEST_F(MakeExampleDataTest, CollinearCovariatesDifferByTheNoise) {
  const int n = 2000;
  const auto rows = ReadRows(Generate("indep", n, "0", "--collinear 0.01"));
  ASSERT_EQ(rows.size(), n + 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"L", "R", "X_1", "X_2", "X_3"}));
  double sums[3] = {0.0, 0.0, 0.0};
  double squares[3] = {0.0, 0.0, 0.0};
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 5u) << i;
    const double x_1 = std::stod(rows[i][2]);
    const double x_2 = std::stod(rows[i][3]);
    const double values[3] = {x_1, x_2, std::stod(rows[i][4]) - x_1 - x_2};
    for (int k = 0; k < 3; ++k) {
      sums[k] += values[k];
      squares[k] += values[k] * values[k];
    }
  }
  // Mean and standard deviation of each, within about four standard errors at n = 2000.
  const double sd[3] = {1.0, 1.0, 0.01};
  for (int k = 0; k < 3; ++k) {
    const double mean = sums[k] / n;
    EXPECT_NEAR(mean, 0.0, 0.1 * sd[k]) << k;
    EXPECT_NEAR(std::sqrt(squares[k] / n - mean * mean), sd[k], 0.07 * sd[k]) << k;
  }
  std::string output;
  EXPECT_EQ(RunCommand(kGenerator + " --n 10 --r 0 --seed 1 --layout dep --collinear 0.01 --out " +
                           dir_ + "/refused.txt",
                       &output),
            1);
}

TEST_F(MakeExampleDataTest, RefusesTheSwitchInTheIntervalLayout) {
  std::string output;
  EXPECT_EQ(RunCommand(kGenerator + " --n 10 --r 0 --seed 1 --layout indep --x3 switch --out " +
                           dir_ + "/refused.txt",
                       &output),
            1);
  EXPECT_NE(output.find("Usage: make_example_data"), std::string::npos) << output;
  // The usage states the truth a fit should recover.
  ASSERT_EQ(RunCommand(kGenerator + " --help", &output), 0);
  EXPECT_NE(output.find("beta = (0.5, -0.5, 0.5)"), std::string::npos) << output;
}

}  // namespace
