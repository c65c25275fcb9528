// Runs the example data generator as a process: continuous-visit data have the shape the generator
// promises. (That the program recovers the generator's truth is an end-to-end test of Programs/.)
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

  // Writes a continuous-visit data set of one event type; returns its path.
  std::string Generate(const std::string& layout, int n, const std::string& r) {
    const std::string path = dir_ + "/" + layout + "_" + r + ".txt";
    std::string output;
    EXPECT_EQ(RunCommand(kGenerator + " --visits continuous --seed 3 --n " + std::to_string(n) +
                             " --r " + r + " --layout " + layout + " --out " + path,
                         &output),
              0)
        << output;
    return path;
  }

  std::string dir_;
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

}  // namespace
