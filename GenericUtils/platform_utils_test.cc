#include "GenericUtils/platform_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace platform_utils {
namespace {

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
  EXPECT_EQ(rmdir(root.c_str()), 0);
}

TEST(PlatformUtilsTest, ProcessorCount) { EXPECT_GE(GetLogicalProcessorCount(), 1); }

}  // namespace
}  // namespace platform_utils
