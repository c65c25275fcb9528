/*
 * Exercises the operating-system helpers against the real file system, clock and signals. Tests
 * that need files work in a fresh folder under /tmp and remove it at the end. The umask, the
 * signal actions and the held temporary file belong to the whole process: the umask test saves and
 * restores the mask, and the signal test does its work in a forked child, which passes the
 * temporary file's name back through a pipe so that the parent can look at what is left after the
 * child ends.
 */
#include "GenericUtils/platform_utils.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace platform_utils {
namespace {

// mkdtemp replaces the six X in place and creates the folder, so the pattern must be a writable
// array. On failure the result is empty, which callers must check before building paths from it.
std::string MakeTempDir() {
  char pattern[] = "/tmp/platform_utils_test_XXXXXX";
  const char* made = mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  return made == nullptr ? "" : made;
}

TEST(PlatformUtilsTest, FileNameTakesTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {{"a/b/c", "c"}, {"a\\b\\c", "c"}, {"a/b\\c", "b\\c"}, {"a\\b/c", "c"},
                        {"abc", "abc"}, {"a/b/", ""},     {"", ""},           {"/", ""}};
  for (const Case& c : cases) EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
}

TEST(PlatformUtilsTest, AttributesListingAndCreation) {
  const std::string root = MakeTempDir();
  ASSERT_FALSE(root.empty());
  bool is_dir = false;
  EXPECT_TRUE(GetPathAttributes(root, &is_dir));
  EXPECT_TRUE(is_dir);
  EXPECT_FALSE(GetPathAttributes(root + "/missing", &is_dir));
  EXPECT_FALSE(GetPathAttributes("", &is_dir));

  // Created in reverse order, so that the sorted listing below does not merely repeat the order of
  // creation.
  std::ofstream(root + "/b.txt") << "x";
  std::ofstream(root + "/a.txt") << "x";
  EXPECT_TRUE(GetPathAttributes(root + "/a.txt", &is_dir));
  EXPECT_FALSE(is_dir);
  EXPECT_TRUE(GetPathAttributes(root + "/a.txt", nullptr));

  // Parents are made as needed.
  EXPECT_TRUE(MakeDirectory(root + "/c/d/e"));
  EXPECT_TRUE(GetPathAttributes(root + "/c/d/e", &is_dir));
  EXPECT_TRUE(is_dir);
  EXPECT_TRUE(MakeDirectory(root + "/c"));  // already there
  EXPECT_FALSE(MakeDirectory(root + "/a.txt"));
  // The parent exists but is a file, so mkdir itself fails, with an error other than EEXIST.
  EXPECT_FALSE(MakeDirectory(root + "/a.txt/sub"));
  EXPECT_FALSE(MakeDirectory(""));

  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(ListDirectory(root, &entries));
  std::vector<std::string> names;
  std::vector<bool> dirs;
  for (const DirectoryEntry& entry : entries) {
    names.push_back(entry.name_);
    dirs.push_back(entry.is_directory_);
  }
  EXPECT_EQ(names, std::vector<std::string>({".", "..", "a.txt", "b.txt", "c"}));
  EXPECT_EQ(dirs, std::vector<bool>({true, true, false, false, true}));
  EXPECT_FALSE(ListDirectory(root + "/missing", &entries));
  EXPECT_FALSE(ListDirectory(root, nullptr));

  std::remove((root + "/a.txt").c_str());
  std::remove((root + "/b.txt").c_str());
  rmdir((root + "/c/d/e").c_str());
  rmdir((root + "/c/d").c_str());
  rmdir((root + "/c").c_str());
  rmdir(root.c_str());
}

TEST(PlatformUtilsTest, ExecutablePathIsThisProgram) {
  const std::string path = GetExecutablePath();
  EXPECT_EQ(GetFileName(path), "platform_utils_test");
  EXPECT_EQ(path[0], '/');
}

TEST(PlatformUtilsTest, AscTimeLayout) {
  struct Case {
    int year, month, day, hour, minute, second, weekday;
    const char* text;
  };
  // Weekdays from the calendar: 5 March 2026 is a Thursday, 31 December 1999 a Friday.
  const Case cases[] = {{2026, 3, 5, 7, 5, 9, 4, "Thu Mar  5 07:05:09 2026\n"},
                        {1999, 12, 31, 23, 59, 60, 5, "Fri Dec 31 23:59:60 1999\n"}};
  for (const Case& c : cases) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2. The
    // weekday must be set too: strftime prints tm_wday and does not work it out from the date.
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    t.tm_wday = c.weekday;
    EXPECT_EQ(FormatAscTime(t), c.text);
  }
  std::tm local{};
  EXPECT_TRUE(ToLocalTime(std::time(nullptr), &local));
  EXPECT_FALSE(ToLocalTime(std::time(nullptr), nullptr));
}

// Names that a local user cannot foresee (two in one process differ, so the process id does not
// give them), with the permissions the umask gives an ordinary new file rather than mkstemp's 0600.
TEST(PlatformUtilsTest, UniqueFilesFollowTheUmask) {
  const std::string root = MakeTempDir();
  ASSERT_FALSE(root.empty());
  const std::string prefix = root + "/results.txt.tmp.";
  const mode_t saved_mask = umask(022);
  struct Case {
    mode_t mask;
    mode_t mode;
  };
  // The mode is 0666 with the mask's bits cleared: for 027, the group loses write (6 to 4) and
  // others lose everything, giving 0640.
  const Case cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {002, 0664}};
  std::vector<std::string> names;
  for (const Case& c : cases) {
    umask(c.mask);
    EXPECT_EQ(GetFileCreationMask(), c.mask);
    std::string path;
    const int file = CreateUniqueFile(prefix, &path);
    ASSERT_GE(file, 0) << std::oct << c.mask;
    EXPECT_EQ(write(file, "x", 1), 1);
    close(file);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.mode) << std::oct << c.mask;
    EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
    EXPECT_EQ(path.size(), prefix.size() + 6) << path;
    for (const std::string& earlier : names) EXPECT_NE(path, earlier);
    names.push_back(path);
  }
  umask(saved_mask);
  EXPECT_NE(names[0], prefix + std::to_string(getpid()));

  std::string path = "unchanged";
  errno = 0;
  EXPECT_EQ(CreateUniqueFile(root + "/missing/results.txt.tmp.", &path), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(path, "unchanged");
  EXPECT_EQ(CreateUniqueFile(prefix, nullptr), -1);

  for (const std::string& name : names) std::remove(name.c_str());
  // Succeeds only on an empty folder, so it also shows that the failed calls left no file behind.
  EXPECT_EQ(rmdir(root.c_str()), 0);
}

// A terminating signal removes the temporary file the process holds, and only that: not a file
// already renamed into place, not one whose rename was refused, and nothing when the signal was
// ignored on entry. The process still ends as the signal ends it.
TEST(PlatformUtilsTest, TerminatingSignalRemovesTheHeldTemporaryFile) {
  const std::string root = MakeTempDir();
  ASSERT_FALSE(root.empty());
  const std::string target = root + "/results.txt";
  enum Then { HOLD, RENAME, RENAME_REFUSED, REMOVE };
  struct Case {
    const char* label;
    int signal_number;
    Then then;
    bool ignored_on_entry;
    bool temporary_stays;  // after the signal
  };
  // A refused rename leaves the file in place because RenameTemporaryFile lets go of it either
  // way, and the handler then has nothing to remove. With SIGHUP ignored on entry no handler is
  // installed for it, and the held file stays.
  const Case cases[] = {
      {"held, SIGTERM", SIGTERM, HOLD, false, false},
      {"held, SIGINT", SIGINT, HOLD, false, false},
      {"held, SIGHUP", SIGHUP, HOLD, false, false},
      {"renamed", SIGTERM, RENAME, false, false},
      {"rename refused", SIGTERM, RENAME_REFUSED, false, true},
      {"removed", SIGTERM, REMOVE, false, false},
      {"held, SIGHUP ignored on entry", SIGHUP, HOLD, true, true},
  };
  for (const Case& c : cases) {
    // Two cases leave a temporary file behind, and the target may be a folder. The `*` stays
    // outside the quotes so that the shell expands it.
    ASSERT_EQ(std::system(("rm -rf '" + target + "' '" + target + "'.tmp.*").c_str()), 0);
    // The refused rename: a folder that is not empty cannot be replaced by a file.
    if (c.then == RENAME_REFUSED) {
      ASSERT_TRUE(MakeDirectory(target + "/inside"));
    } else {
      std::ofstream(target) << "earlier";
    }
    int names[2];
    ASSERT_EQ(pipe(names), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(names[0]);
      // Must come before the next call, which looks at the current action and leaves an ignored
      // signal alone.
      signal(c.signal_number, c.ignored_on_entry ? SIG_IGN : SIG_DFL);
      RemoveTemporaryFileOnTerminatingSignals();
      std::string path;
      const int file = CreateTemporaryFile(target + ".tmp.", &path);
      // _exit ends the forked copy without running the exit handlers or flushing the buffers it
      // inherited. Status 3 marks a failed step, distinct from the 0 expected when the signal is
      // ignored.
      if (file < 0 || write(file, "new", 3) != 3 || close(file) != 0) _exit(3);
      if (write(names[1], path.c_str(), path.size()) != static_cast<ssize_t>(path.size())) {
        _exit(3);
      }
      close(names[1]);
      if (c.then == RENAME && !RenameTemporaryFile(path, target)) _exit(3);
      if (c.then == RENAME_REFUSED && RenameTemporaryFile(path, target)) _exit(3);
      if (c.then == REMOVE) RemoveTemporaryFile(path);
      // An unblocked signal that this process sends itself is delivered before kill returns, so
      // the _exit below is reached only when the signal is ignored.
      kill(getpid(), c.signal_number);
      _exit(0);
    }
    // With this copy of the write end closed, the read below returns 0 if the child ends without
    // writing, instead of waiting forever.
    close(names[1]);
    char text[4096];
    const ssize_t length = read(names[0], text, sizeof(text));
    close(names[0]);
    const std::string path(text, length > 0 ? static_cast<size_t>(length) : 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ignored_on_entry) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.label << " " << status;
    } else {
      // The handler restores the default action and raises the signal again, so the parent sees a
      // death by that signal, not an exit status.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
          << c.label << " " << status;
    }
    ASSERT_FALSE(path.empty()) << c.label;
    EXPECT_EQ(GetPathAttributes(path, nullptr), c.temporary_stays) << c.label;
    if (c.then == RENAME) {
      std::ifstream renamed(target);
      std::string content;
      renamed >> content;
      EXPECT_EQ(content, "new") << c.label;
    }
  }
  ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

TEST(PlatformUtilsTest, ProcessorCount) { EXPECT_GE(GetLogicalProcessorCount(), 1); }

}  // namespace
}  // namespace platform_utils
