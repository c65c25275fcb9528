// What the tests that run the built ostrelund program share: running it (and the example data
// generator) as a process on files in a temporary folder, and reading its results file.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace ostrelund_test {

inline const std::string kProgram = OSTRELUND_BINARY_DIR "/Programs/ostrelund";
inline const std::string kGenerator = OSTRELUND_BINARY_DIR "/examples/make_example_data";
// The generator's true coefficients and baseline cumulative hazard Lambda(t) = t.
inline const double kTrueBeta[] = {0.5, -0.5};

inline std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "";
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

inline bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A refusal for want of a finite maximum: exit 255 and an ERROR that says so as the output's last
// line. Its text from "ERROR" on, checked; "" (a failure) where the output holds no ERROR.
inline std::string RefusalError(const int status, const std::string& output) {
  EXPECT_EQ(status, 255) << output;
  const size_t at = output.find("ERROR");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no ERROR in: " << output;
    return "";
  }
  const std::string error = output.substr(at);
  EXPECT_TRUE(StartsWith(error, "ERROR: The likelihood has no finite maximum: ")) << error;
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
  return error;
}

// One event type's tables in a final results file.
struct EventResults {
  std::vector<std::string> names;
  std::vector<double> beta, se, z, p;
  std::vector<double> times, cumulative_hazard;
};

// The log-likelihood a results file gives, NaN where it gives none.
inline double LogLikelihood(const std::string& results) {
  const std::string kLine = "Log-Likelihood at the final estimates: ";
  const size_t at = results.find(kLine);
  return at == std::string::npos ? NAN : std::stod(results.substr(at + kLine.size()));
}

// The numbers of a results file, read with a parser of the test's own.
struct Results {
  std::vector<int> num_distinct_times;
  bool has_sigma_squared = false;
  double sigma_squared = 0.0;
  std::vector<std::string> matrix_header;  // the names after the two leading tabs
  std::vector<std::string> matrix_row_names;
  std::vector<std::vector<double>> matrix;
  std::vector<EventResults> events;
  std::vector<std::vector<double>> provisional_rows;  // Beta_k and Lambda_k rows in order
};

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(line);
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  return fields;
}

inline Results ParseResults(const std::string& text) {
  Results results;
  std::istringstream lines(text);
  std::string line;
  enum { HEAD, MATRIX, TABLE, HAZARD, PROVISIONAL_ROW } state = HEAD;
  while (std::getline(lines, line)) {
    if (StartsWith(line, "\tFor ")) {
      results.num_distinct_times.push_back(std::stoi(line.substr(line.rfind(": ") + 2)));
    } else if (StartsWith(line, "Covariance (sigma^2): ")) {
      results.has_sigma_squared = true;
      results.sigma_squared = std::stod(line.substr(22));
    } else if (line == "Covariance Matrix for the Estimates:" || line == "Variance:") {
      state = MATRIX;
      if (line != "Variance:" && std::getline(lines, line)) {
        const std::vector<std::string> fields = SplitTabs(line);
        results.matrix_header.assign(fields.begin() + std::min<size_t>(2, fields.size()),
                                     fields.end());
      }
    } else if (StartsWith(line, "Estimates and Hazard Function for k = ")) {
      results.events.emplace_back();
      state = TABLE;
    } else if (StartsWith(line, "Covariate\t") || line == "Time\tEstimate" || line.empty()) {
      if (line == "Time\tEstimate") state = HAZARD;
    } else if (StartsWith(line, "Beta_") || StartsWith(line, "Lambda_")) {
      state = PROVISIONAL_ROW;
    } else if (state == PROVISIONAL_ROW) {
      std::istringstream values(line);
      std::vector<double> row;
      double value = 0.0;
      while (values >> value) row.push_back(value);
      results.provisional_rows.push_back(row);
    } else if (state == MATRIX && line[0] != '#') {
      const std::vector<std::string> fields = SplitTabs(line);
      results.matrix_row_names.push_back(fields[0]);
      std::vector<double> row;
      for (size_t i = 1; i < fields.size(); ++i) row.push_back(std::stod(fields[i]));
      results.matrix.push_back(row);
    } else if (state == TABLE && !StartsWith(line, "Cummulative")) {
      const std::vector<std::string> fields = SplitTabs(line);
      if (fields.size() != 5) continue;
      EventResults& event = results.events.back();
      event.names.push_back(fields[0]);
      event.beta.push_back(std::stod(fields[1]));
      event.se.push_back(std::stod(fields[2]));
      event.z.push_back(std::stod(fields[3]));
      event.p.push_back(std::stod(fields[4]));
    } else if (state == HAZARD && line[0] != '#') {
      const std::vector<std::string> fields = SplitTabs(line);
      if (fields.size() != 2) continue;
      results.events.back().times.push_back(std::stod(fields[0]));
      results.events.back().cumulative_hazard.push_back(std::stod(fields[1]));
    }
  }
  return results;
}

// `text` (tab-separated, its header first) rewritten row by row: `edit` gets each data row's
// number from 1 and its fields, and gives the lines that replace it; the header's fields come with
// row 0.
inline std::string RewriteRows(
    const std::string& text,
    const std::function<std::vector<std::string>(int row, const std::vector<std::string>& fields)>&
        edit) {
  std::istringstream lines(text);
  std::string line;
  std::string written;
  for (int row = 0; std::getline(lines, line); ++row) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) fields.push_back(cell);
    for (const std::string& out : edit(row, fields)) written += out + "\n";
  }
  return written;
}

inline std::string JoinTabs(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t j = 0; j < fields.size(); ++j) line += (j > 0 ? "\t" : "") + fields[j];
  return line;
}

// Runs `program` with `args` (standard input empty), standard output and error going to the file
// `log`; returns the exit status (-1000 when the process did not exit) and puts what it printed in
// *output (when not null).
inline int RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& log, std::string* output) {
  std::string command = Quote(program);
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " > " + Quote(log) + " 2>&1 < /dev/null";
  const int status = std::system(command.c_str());
  if (output != nullptr) *output = ReadFile(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

// A new folder under /tmp, removed with everything in it when the object goes.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
  }
  ~TemporaryFolder() {
    if (!path_.empty()) std::system(("rm -rf " + Quote(path_)).c_str());
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/ostrelund_end_to_end_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = new std::string(pattern);
  }
  static void TearDownTestSuite() {
    std::system(("rm -rf " + Quote(*dir_)).c_str());
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return *dir_ + "/" + name; }

  // Runs `program` with `args`; returns the exit status and puts standard output and error in
  // *output.
  static int Run(const std::string& program, const std::vector<std::string>& args,
                 std::string* output) {
    return RunProgram(program, args, Path("run.log"), output);
  }

  // A simulated data set with known truth, made once per name.
  static std::string Generate(const std::string& name, const std::string& layout, int n, double r,
                              int event_types, const std::string& visits = "grid",
                              const std::string& seed = "7") {
    const std::string path = Path(name);
    if (!FileExists(path)) {
      const int status = Run(
          kGenerator,
          {"--n", std::to_string(n), "--r", std::to_string(r), "--seed", seed, "--layout", layout,
           "--event_types", std::to_string(event_types), "--visits", visits, "--out", path},
          nullptr);
      EXPECT_EQ(status, 0) << "generator failed for " << name;
    }
    return path;
  }

  static inline std::string* dir_ = nullptr;
};

}  // namespace ostrelund_test
