// Helpers of the tests that run the built ostrelund program as a process on small files in a
// temporary folder.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace program_test_support {

// The program as built next to the tests.
inline const std::string& ProgramPath() {
  static const std::string path = OSTRELUND_BINARY_DIR "/Programs/ostrelund";
  return path;
}

// `word` quoted for the shell.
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

// The whole file, or an empty text when it cannot be read.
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

}  // namespace program_test_support
