// Runs the built ostrelund program as a process where its results could be lost or left half
// written: a file-size limit, a terminating signal, a shared sticky folder, a pipe as --out.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Programs/end_to_end_test_support.h"
#include "gtest/gtest.h"

namespace ostrelund_test {
namespace {

// The program started as a child process whose standard output and error go into a pipe that the
// test reads as the run goes on. A pipe, unlike a log file, is not bound by a file-size limit.
class RunningProgram {
 public:
  // `in_child` runs in the child before the program starts (a limit, another user); it may end
  // the child with _exit.
  explicit RunningProgram(const std::vector<std::string>& args,
                          const std::function<void()>& in_child = nullptr) {
    int ends[2];
    if (pipe(ends) != 0) return;
    std::fflush(stdout);
    pid_ = fork();
    if (pid_ == 0) {
      close(ends[0]);
      dup2(ends[1], STDOUT_FILENO);
      dup2(ends[1], STDERR_FILENO);
      const int nothing = open("/dev/null", O_RDONLY);
      dup2(nothing, STDIN_FILENO);
      if (in_child) in_child();
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(kProgram.c_str()));
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(kProgram.c_str(), argv.data());
      _exit(127);
    }
    close(ends[1]);
    output_file_ = ends[0];
  }
  ~RunningProgram() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      Finish();
    }
    if (output_file_ >= 0) close(output_file_);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return pid_ > 0 && output_file_ >= 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Reads what the program prints until `text` has appeared (true) or the output ends (false).
  bool WaitFor(const std::string& text) {
    while (output_.find(text) == std::string::npos) {
      if (!ReadSome()) return false;
    }
    return true;
  }
  // Reads the rest of the output and waits for the end; returns the wait status.
  int Finish() {
    while (ReadSome()) {
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    finished_ = true;
    return status;
  }

 private:
  bool ReadSome() {
    char buffer[4096];
    ssize_t count;
    do {
      count = read(output_file_, buffer, sizeof(buffer));
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return false;
    output_.append(buffer, static_cast<size_t>(count));
    return true;
  }

  pid_t pid_ = -1;
  int output_file_ = -1;
  bool finished_ = false;
  std::string output_;
};

bool ExitedWith(const int status, const int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// The names in `folder`, sorted, one per line ("" for an empty folder).
std::string Listing(const std::string& folder) {
  std::string listing;
  EXPECT_EQ(RunProgram("/bin/ls", {"-A", folder}, folder + "_ls.log", &listing), 0);
  return listing;
}

class ResultsSafetyTest : public EndToEndTest {
 protected:
  // A fresh folder for the results of one case, holding an earlier results file.
  static std::string FolderWithEarlierResults(const std::string& name) {
    const std::string folder = Path(name);
    EXPECT_EQ(mkdir(folder.c_str(), 0777), 0) << folder;
    std::ofstream(folder + "/out.txt") << "earlier results";
    return folder;
  }
  static std::vector<std::string> Arguments(const std::string& in, const std::string& out,
                                            const bool no_variance) {
    std::vector<std::string> args = {"--in",           in,           "--out", out,   "--model",
                                     "(L, R)=X_1+X_2", "--inf_char", "Inf",   "--r", "0"};
    if (no_variance) args.push_back("--no_variance");
    return args;
  }
};

// Under a file-size limit smaller than the results, the write fails like any other: an ERROR line
// with the system's reason naming the results file, exit status -1, the earlier results whole and
// no temporary file beside them.
TEST_F(ResultsSafetyTest, FileSizeLimitEndsWithAnErrorLine) {
  const std::string in = Generate("indep_safety.txt", "indep", 100, 0.0, 1);
  const std::string folder = FolderWithEarlierResults("size_limit");
  const std::string out = folder + "/out.txt";
  RunningProgram program(Arguments(in, out, true), [] {
    const rlimit few_bytes = {200, 200};
    setrlimit(RLIMIT_FSIZE, &few_bytes);
  });
  ASSERT_TRUE(program.started());
  const int status = program.Finish();
  EXPECT_TRUE(ExitedWith(status, 255)) << status << "\n" << program.output();
  EXPECT_NE(program.output().find("ERROR in Printing Output: Unable to write '" + out +
                                  "': " + std::strerror(EFBIG) + ".\n"),
            std::string::npos)
      << program.output();
  EXPECT_EQ(ReadFile(out), "earlier results");
  EXPECT_EQ(Listing(folder), "out.txt\n");
}

// A run ended by SIGTERM (or Ctrl-C's SIGINT) ends as the signal ends a process, and leaves no
// temporary file: before the first results the earlier results are whole; later the results file
// is a complete one, and one without the covariance says that the run ended while computing it.
// The write itself, interrupted midway, is covered where the writer is tested.
TEST_F(ResultsSafetyTest, TerminatedRunLeavesNoTemporaryFile) {
  const std::string in = Generate("indep_safety_large.txt", "indep", 400, 0.0, 1);
  // A signal sent as the fit starts must arrive before its first results are written: on a
  // loaded machine a fit of 400 subjects can be done first, one of 30,000 is not.
  const std::string in_larger = Generate("indep_safety_larger.txt", "indep", 30000, 0.0, 1);
  struct Case {
    const char* moment;  // the signal is sent once the program has printed this
    int signal_number;
    bool earlier_results_stay;
  };
  const Case cases[] = {
      {"Starting E-M Algorithm", SIGTERM, true},
      {"Now computing Covariance Matrix", SIGTERM, false},
      {"Now computing Covariance Matrix", SIGINT, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    const std::string folder = FolderWithEarlierResults("terminated_" + std::to_string(++number));
    const std::string out = folder + "/out.txt";
    RunningProgram program(Arguments(c.earlier_results_stay ? in_larger : in, out, false));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.WaitFor(c.moment)) << program.output();
    kill(program.pid(), c.signal_number);
    const int status = program.Finish();
    const std::string text = ReadFile(out);
    if (c.earlier_results_stay) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
          << c.moment << " " << status;
      EXPECT_EQ(text, "earlier results") << c.moment;
    } else if (WIFSIGNALED(status)) {
      // The provisional results, whole; or the final ones if the signal came as they were done.
      EXPECT_EQ(WTERMSIG(status), c.signal_number) << c.moment;
      const Results results = ParseResults(text);
      EXPECT_TRUE(results.provisional_rows.size() == 2u || results.events.size() == 1u) << text;
      if (results.provisional_rows.size() == 2u) {
        EXPECT_NE(text.find("The covariance matrix was being computed when this file was written: "
                            "the run was interrupted or stopped before it was done"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Variance computation failed"), std::string::npos) << text;
      }
    } else {
      // The run finished before the signal arrived.
      EXPECT_TRUE(ExitedWith(status, 0)) << c.moment << " " << status;
      EXPECT_EQ(ParseResults(text).events.size(), 1u) << text;
    }
    EXPECT_EQ(Listing(folder), "out.txt\n") << c.moment;
  }
}

// Standard output into a pipe is no place for a results file, which is renamed into place.
TEST_F(ResultsSafetyTest, StandardOutputIntoAPipeIsRefused) {
  const std::string in = Generate("indep_safety.txt", "indep", 100, 0.0, 1);
  RunningProgram program(Arguments(in, "/dev/stdout", true));
  ASSERT_TRUE(program.started());
  const int status = program.Finish();
  EXPECT_TRUE(ExitedWith(status, 255)) << status << "\n" << program.output();
  EXPECT_NE(program.output().find("ERROR: The results file '/dev/stdout' cannot be written: it is "
                                  "a pipe, not a regular file.\n"),
            std::string::npos)
      << program.output();
  EXPECT_EQ(program.output().find("Reading in data"), std::string::npos) << program.output();
}

// In a sticky folder (as /tmp), another user's results file cannot be replaced: refused before
// the data are read, and left as it was. The user's own file there is replaced as usual.
TEST_F(ResultsSafetyTest, AnotherUsersFileInAStickyFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser, to act as two users";
  const uid_t user = 65534;  // nobody; the files of the superuser are "another user's"
  TemporaryFolder base("ostrelund_sticky");
  ASSERT_FALSE(base.path().empty());
  ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
  const std::string in = base.Path("data.txt");
  std::ofstream(in) << ReadFile(Generate("indep_safety.txt", "indep", 100, 0.0, 1));
  ASSERT_EQ(chmod(in.c_str(), 0644), 0);
  const std::string shared = base.Path("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  struct Case {
    const char* owner;
    uid_t owner_id;
    bool refused;
  };
  const Case cases[] = {{"another user", 0, true}, {"the user", user, false}};
  for (const Case& c : cases) {
    const std::string out = shared + "/out.txt";
    std::ofstream(out) << "earlier results";
    ASSERT_EQ(chown(out.c_str(), c.owner_id, c.owner_id), 0);
    RunningProgram program(Arguments(in, out, true), [user] {
      if (setgid(user) != 0 || setuid(user) != 0) {
        std::printf("cannot change user\n");
        std::fflush(stdout);
        _exit(4);
      }
    });
    ASSERT_TRUE(program.started());
    const int status = program.Finish();
    if (program.output() == "cannot change user\n") GTEST_SKIP() << "cannot change user";
    const std::string text = ReadFile(out);
    if (c.refused) {
      EXPECT_TRUE(ExitedWith(status, 255)) << status << "\n" << program.output();
      EXPECT_NE(program.output().find(
                    "ERROR: The results file '" + out +
                    "' cannot be written: it belongs to another user, and its folder has the "
                    "sticky bit (as /tmp has), so only that user or the folder's owner may "
                    "replace it.\n"),
                std::string::npos)
          << program.output();
      EXPECT_EQ(program.output().find("Reading in data"), std::string::npos) << program.output();
      EXPECT_EQ(text, "earlier results");
    } else {
      EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << program.output();
      EXPECT_TRUE(StartsWith(text, "Command issued:\n")) << text;
    }
    EXPECT_EQ(Listing(shared), "out.txt\n") << c.owner;
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace ostrelund_test
