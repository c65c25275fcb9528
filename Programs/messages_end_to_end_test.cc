// Runs the built ostrelund program as a user meets it: the command line it echoes is pasted back
// into a shell, column titles with blanks are named in every option, and a refusal names the
// option that fixes it.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Programs/end_to_end_test_support.h"
#include "gtest/gtest.h"

namespace ostrelund_test {
namespace {

// The line after "Command issued:" in a results file.
std::string CommandIssued(const std::string& results) {
  const std::string kTitle = "Command issued:\n";
  const size_t start = results.find(kTitle);
  if (start == std::string::npos) return "";
  const size_t from = start + kTitle.size();
  return results.substr(from, results.find('\n', from) - from);
}

// `results` without its command line.
std::string WithoutCommand(const std::string& results) {
  const std::string command = CommandIssued(results);
  std::string rest = results;
  const size_t at = rest.find(command);
  if (!command.empty() && at != std::string::npos) rest.erase(at, command.size());
  return rest;
}

class MessagesTest : public EndToEndTest {};

// The echoed command, pasted into a shell, runs the same fit: values with blanks, "$", an empty
// value and a path with a blank survive the shell.
TEST_F(MessagesTest, CommandIssuedPastesBack) {
  const std::string folder = Path("with blank");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::string data = ReadFile(Generate("paste_source.txt", "dep", 200, 0.0, 1));
  // A nominal copy of X_1, so the model holds a "$".
  std::istringstream lines(data);
  std::ostringstream with_group;
  std::string line;
  for (int row = 0; std::getline(lines, line); ++row) {
    const std::string x_1 = line.substr(0, line.rfind('\t'));
    with_group << line << "\t"
               << (row == 0 ? std::string("Group$") : (x_1.back() == '1' ? "b" : "a")) << "\n";
  }
  const std::string in = folder + "/data set.txt";
  std::ofstream(in) << with_group.str();
  const std::string out = folder + "/results.txt";
  std::string output;
  ASSERT_EQ(Run(kProgram,
                {"--in", in, "--out", out, "--id_col", "id", "--model",
                 "(time, status) = X_2 + Group$", "--extrapolation",
                 "X_2 = lin_interp, outside_left:first", "--na_string", "", "--r", "0"},
                &output),
            0)
      << output;
  const std::string first = ReadFile(out);
  const std::string command = CommandIssued(first);
  ASSERT_FALSE(command.empty()) << first;
  // The console echoes the same line.
  EXPECT_NE(output.find("Starting vornask via command:\n\t" + command + "\n"), std::string::npos)
      << output;
  ASSERT_EQ(std::remove(out.c_str()), 0);
  const int status = std::system(
      ("sh -c " + Quote(command) + " > " + Quote(Path("paste.log")) + " 2>&1 < /dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(Path("paste.log"));
  const std::string second = ReadFile(out);
  EXPECT_EQ(CommandIssued(second), command);
  EXPECT_EQ(WithoutCommand(second), WithoutCommand(first));
  EXPECT_NE(first.find("Covariate\tEstimate"), std::string::npos) << first;
}

}  // namespace
}  // namespace ostrelund_test
