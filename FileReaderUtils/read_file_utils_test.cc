#include "FileReaderUtils/read_file_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace file_reader_utils {
namespace {

using StrVec = std::vector<std::string>;
using StrSet = std::set<std::string>;

// A fresh temporary folder that is also the current directory for the test; relative paths
// below land inside it.
class ReadFileUtilsTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/read_file_utils_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    saved_cwd_ = cwd;
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    const std::string command = "rm -rf '" + root_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  static void Touch(const std::string& path) { std::ofstream(path) << "x\n"; }
  static bool IsDir(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  std::string root_;
  std::string saved_cwd_;
};

TEST(ReadFileUtilsPathTest, FileNameAndDirectory) {
  struct Case {
    const char* path;
    const char* name;
    const char* directory;
  };
  const Case cases[] = {{"a/b/c", "c", "a/b"},   {"a\\b\\c", "c", "a\\b"},
                        {"a/b\\c", "b\\c", "a"}, {"a\\b/c", "c", "a\\b"},
                        {"abc", "abc", "."},     {"a/b/", "", "a/b"},
                        {"/x", "x", ""},         {"", "", "."}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
    EXPECT_EQ(GetDirectory(false, c.path), c.directory) << c.path;
  }
  // This executable's path uses '/', so that is the separator appended.
  EXPECT_TRUE(PathsUseForwardSlash());
  EXPECT_EQ(GetDirectory(true, "c"), "./");
  EXPECT_EQ(GetDirectory(true, "a/b/c"), "a/b/");
}

TEST(ReadFileUtilsPathTest, WorkingDirectoryIsTheExecutablesFolder) {
  char resolved[4096];
  ASSERT_NE(realpath(OSTRELUND_BINARY_DIR "/FileReaderUtils", resolved), nullptr);
  EXPECT_EQ(GetWorkingDirectory(false), resolved);
  EXPECT_EQ(GetWorkingDirectory(true), std::string(resolved) + "/");
  // No code-base candidate folder exists on a build machine, so the fallback applies.
  if (!DirectoryExists("/opt/ostrelund") && !DirectoryExists("/usr/local/share/ostrelund") &&
      !DirectoryExists("/home/ostrelund")) {
    EXPECT_EQ(GetCodeBaseDirectory(true), GetWorkingDirectory(true));
    EXPECT_EQ(GetCodeBaseDirectory(false), GetWorkingDirectory(false));
  }
}

// Folders named like drive-letter paths are ordinary relative folders here; the code-base folder
// must not change with the current folder that holds them.
TEST_F(ReadFileUtilsTest, CodeBaseFolderDoesNotDependOnTheCurrentFolder) {
  const std::string before = GetCodeBaseDirectory(false);
  ASSERT_EQ(mkdir("C:", 0777), 0);
  ASSERT_EQ(mkdir("C:/ostrelund", 0777), 0);
  ASSERT_EQ(mkdir("C:\\ostrelund", 0777), 0);
  ASSERT_EQ(mkdir("home", 0777), 0);
  ASSERT_EQ(mkdir("home/ostrelund", 0777), 0);
  for (const bool with_separator : {false, true}) {
    const std::string folder = GetCodeBaseDirectory(with_separator);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder[0], '/') << folder;
    EXPECT_EQ(folder, before + (with_separator ? "/" : "")) << folder;
  }
}

TEST(ReadFileUtilsPathTest, RemoveWindowsTrailingCharacters) {
  struct Case {
    const char* line;
    const char* expected;
  };
  const Case cases[] = {{"ab\r\n", "ab"}, {"ab\n", "ab"},     {"ab\r", "ab"}, {"ab\n\r", "ab\n"},
                        {"\n", ""},       {"ab\n\n", "ab\n"}, {"", ""},       {"\r\n", ""}};
  for (const Case& c : cases) {
    std::string line = c.line;
    RemoveWindowsTrailingCharacters(&line);
    EXPECT_EQ(line, c.expected);
  }
  RemoveWindowsTrailingCharacters(nullptr);
}

TEST(ReadFileUtilsPathTest, RemoveByteOrderMark) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // Only a whole UTF-8 mark at the start goes; a part of one, or one later, stays.
  const Case cases[] = {{"\xEF\xBB\xBF"
                         "a\tb",
                         "a\tb"},
                        {"\xEF\xBB\xBF", ""},
                        {"\xEF\xBB"
                         "a",
                         "\xEF\xBB"
                         "a"},
                        {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
                        {"\xEF\xBB\xBF\xEF\xBB\xBF"
                         "a",
                         "\xEF\xBB\xBF"
                         "a"},
                        {"", ""}};
  for (const Case& c : cases) {
    std::string line = c.line;
    RemoveByteOrderMark(&line);
    EXPECT_EQ(line, c.expected) << c.line;
  }
  RemoveByteOrderMark(nullptr);
}

// The header is the first line that is not a comment, as R's read.table finds it; the byte-order
// mark of the file's start is dropped before the comment text is looked for.
TEST(ReadFileUtilsPathTest, ReadHeaderAfterComments) {
  struct Case {
    const char* name;
    std::string text;
    std::string comment;
    bool found;
    std::string header;
  };
  const Case cases[] = {
      {"no comments", "a\tb\n1\t2\n", "#", true, "a\tb"},
      {"comment lines with Windows line ends", "# made by R\r\n#\r\na\tb\r\n1\t2\r\n", "#", true,
       "a\tb"},
      {"byte-order mark before a comment", "\xEF\xBB\xBF# notes\na,b\n", "#", true, "a,b"},
      {"a longer comment text", "// notes\n/ title\n", "//", true, "/ title"},
      {"no comment text: the first line", "# a\tb\n1\t2\n", "", true, "# a\tb"},
      {"an empty first line is the header", "\n# a\n", "#", true, ""},
      {"comments only", "# one\n# two\n", "#", false, ""},
      {"empty file", "", "#", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream input(c.text);
    std::string header;
    EXPECT_EQ(ReadHeaderAfterComments(input, c.comment, &header), c.found);
    if (c.found) {
      EXPECT_EQ(header, c.header);
    }
  }
}

// A line up to the header that is no text line ends the search, and the message names its line
// among all lines of the file, comment lines included.
TEST(ReadFileUtilsPathTest, ReadHeaderAfterCommentsRefusesLinesThatAreNoText) {
  struct Case {
    std::string text;
    bool found;
    std::string problem;
  };
  const std::string kZeroByte =
      "has a zero byte: the file is not ASCII or UTF-8 text. UTF-16 text, which a spreadsheet's "
      "\"Unicode Text\" export writes, has one beside every ASCII character; save the file as CSV "
      "or CSV UTF-8.\n";
  const std::string kCarriageReturn =
      "has a carriage return before its end: the file's line ends are carriage returns alone, as "
      "classic Mac OS programs (Excel's \"CSV (Macintosh)\") write them, or hold more than one. "
      "Save it with line feeds (or a carriage return and a line feed) as line ends.\n";
  const Case cases[] = {
      {std::string("# one\n# t\0wo\na\tb\n", 15), false,
       "ERROR: Line 2 of data file 'f.txt' " + kZeroByte},
      {"# one\na\tb\r\r\n1\t2\n", false, "ERROR: Line 2 of data file 'f.txt' " + kCarriageReturn},
      {"a\tb\r1\t2\r", false, "ERROR: Line 1 of data file 'f.txt' " + kCarriageReturn},
      // Only the lines up to the header are read here.
      {"a\tb\n1\r2\n", true, ""},
      {"# one\n", false, ""},
  };
  for (const Case& c : cases) {
    std::istringstream input(c.text);
    std::string header;
    std::string problem;
    EXPECT_EQ(ReadHeaderAfterComments(input, "#", "f.txt", &header, &problem), c.found) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

TEST(ReadFileUtilsPathTest, ReadHeaderAfterCommentsNamesACompressedFile) {
  const auto compressed = [](const std::string& format, const std::string& decompress,
                             const std::string& to_output) {
    return "ERROR: Data file 'd.gz' is compressed (" + format +
           "), and the program reads text: decompress it first (" + decompress +
           " d.gz), or give the decompressed text as the input: --in <(" + to_output + " d.gz).\n";
  };
  struct Case {
    std::string start;
    bool found;
    std::string problem;
  };
  const Case cases[] = {
      {std::string("\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03", 10), false,
       compressed("gzip", "gunzip -k", "zcat")},
      {"BZh91AY&SY\x12\x34", false, compressed("bzip2", "bunzip2 -k", "bzcat")},
      {std::string("\xfd" "7zXZ\0\0\x04", 8), false, compressed("xz", "unxz -k", "xzcat")},
      {std::string("\x28\xb5\x2f\xfd\x24", 5), false, compressed("zstd", "unzstd", "zstdcat")},
      {std::string("PK\x03\x04\x14\0\x06\0", 8), false,
       "ERROR: Data file 'd.gz' is a zip archive, not text: a spreadsheet's workbook (.xlsx, .ods) "
       "is one. Save the sheet as CSV or CSV UTF-8 from the spreadsheet, or unzip the archive and "
       "give the data file in it to --in.\n"},
      // Titles that start as bzip2's mark does are titles.
      {"BZh\tL\tR", true, ""},
      {"BZh9 and more", true, ""},
  };
  for (const Case& c : cases) {
    std::istringstream input(c.start + "\n1\t2\t3\n");
    std::string header;
    std::string problem;
    EXPECT_EQ(ReadHeaderAfterComments(input, "#", "d.gz", &header, &problem), c.found) << c.start;
    EXPECT_EQ(problem, c.problem) << c.start;
  }
}

TEST(ReadFileUtilsPathTest, StartsWithByteOrderMark) {
  EXPECT_TRUE(
      StartsWithByteOrderMark("\xEF\xBB\xBF"
                              "S1\t1\t0"));
  EXPECT_TRUE(StartsWithByteOrderMark("\xEF\xBB\xBF"));
  EXPECT_FALSE(
      StartsWithByteOrderMark("\xEF\xBB"
                              "S1"));
  EXPECT_FALSE(StartsWithByteOrderMark("S1\xEF\xBB\xBF"));
  EXPECT_FALSE(StartsWithByteOrderMark(""));
}

TEST_F(ReadFileUtilsTest, DirectoryAndFileExistence) {
  ASSERT_EQ(mkdir("d", 0777), 0);
  Touch("d/x.txt");
  Touch("d/.hidden");
  EXPECT_TRUE(DirectoryExists("d"));
  EXPECT_TRUE(DirectoryExists("d/"));
  EXPECT_TRUE(DirectoryExists(""));
  EXPECT_TRUE(DirectoryExists(root_));
  EXPECT_FALSE(DirectoryExists("d/x.txt"));
  EXPECT_FALSE(DirectoryExists("missing"));
  // "/" loses its one separator and tests the empty path.
  EXPECT_FALSE(DirectoryExists("/"));

  EXPECT_TRUE(FileExists("d/x.txt"));
  EXPECT_TRUE(FileExists(root_ + "/d/x.txt"));
  EXPECT_FALSE(FileExists("d/X.txt"));
  EXPECT_FALSE(FileExists("d/.hidden"));
  EXPECT_FALSE(FileExists("d"));
  EXPECT_FALSE(FileExists("missing/x.txt"));
  Touch("top.txt");
  EXPECT_TRUE(FileExists("top.txt"));
}

TEST_F(ReadFileUtilsTest, CountLinesInFile) {
  // Lines of 16 bytes fill 1 MiB exactly, so that every read block of a power-of-two size ends on
  // a line end; the counts then hold across block boundaries, also for a last line left open.
  const std::string full_line = std::string(15, 'x') + "\n";
  std::string one_mebibyte;
  for (int i = 0; i < 65536; ++i) one_mebibyte += full_line;
  struct Case {
    std::string contents;
    size_t lines;
  };
  const Case cases[] = {{"", 0},
                        {"a", 1},
                        {"a\n", 1},
                        {"a\nb", 2},
                        {"a\r\nb\r\n", 2},
                        {"\n\n\n", 3},
                        {"a\n\nb", 3},
                        {std::string("a\0b\n", 4), 1},
                        // Bytes with the top bit set, and bytes one off a line end, beside line
                        // ends within one eight-byte word and across two.
                        {"\x8a\n\xff\x0b\x09\n\x8a\x0a\x80\n\n", 5},
                        {one_mebibyte, 65536},
                        {one_mebibyte + "tail", 65537},
                        {one_mebibyte + one_mebibyte + "\n", 131073}};
  for (const Case& c : cases) {
    std::ofstream("f.txt", std::ios::binary | std::ios::trunc) << c.contents;
    EXPECT_EQ(CountLinesInFile("f.txt"), c.lines) << c.contents.substr(0, 20);
  }
  EXPECT_EQ(CountLinesInFile("missing.txt"), 0u);
  EXPECT_EQ(CountLinesInFile("."), 0u);
}

TEST_F(ReadFileUtilsTest, ListingsFilterSortAndAppend) {
  ASSERT_EQ(mkdir("d", 0777), 0);
  ASSERT_EQ(mkdir("d/sub", 0777), 0);
  ASSERT_EQ(mkdir("d/.git", 0777), 0);
  Touch("d/y.txt");
  Touch("d/x.txt");
  Touch("d/.hidden");
  struct Case {
    bool with_path;
    bool files;
    bool folders;
    const char* directory;
    StrVec expected;
  };
  const Case cases[] = {
      {false, true, false, "d", {"x.txt", "y.txt"}},
      {true, false, true, "d/", {"d/sub"}},
      {true, true, true, "d", {"d/sub", "d/x.txt", "d/y.txt"}},
      {false, false, false, "d", {}},
      {true, true, false, "d\\", {}},  // "d\" loses its separator and names d
  };
  for (const Case& c : cases) {
    StrVec out = {"kept"};
    EXPECT_TRUE(GetFilesInDirectory(c.with_path, c.files, c.folders, c.directory, &out));
    StrVec expected = {"kept"};
    if (std::string(c.directory) == "d\\") {
      expected.insert(expected.end(), {"d/x.txt", "d/y.txt"});
    } else {
      expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    }
    EXPECT_EQ(out, expected) << c.directory << " " << c.files << c.folders;
  }

  StrVec out;
  EXPECT_TRUE(GetFilesInDirectory(false, "d", &out));
  EXPECT_TRUE(GetFilesInDirectory(false, "d", &out));  // appends again
  EXPECT_EQ(out, StrVec({"x.txt", "y.txt", "x.txt", "y.txt"}));
  StrSet set_out = {"x.txt"};
  EXPECT_TRUE(GetFilesInDirectory(false, "d", &set_out));
  EXPECT_EQ(set_out, StrSet({"x.txt", "y.txt"}));
  out.clear();
  EXPECT_TRUE(GetFoldersInDirectory(true, "d", &out));
  EXPECT_EQ(out, StrVec({"d/sub"}));
  set_out.clear();
  EXPECT_TRUE(GetFoldersInDirectory(false, "d", &set_out));
  EXPECT_EQ(set_out, StrSet({"sub"}));
  out.clear();
  EXPECT_TRUE(GetFilesAndFoldersInDirectory(false, "d", &out));
  EXPECT_EQ(out, StrVec({"sub", "x.txt", "y.txt"}));
  set_out.clear();
  EXPECT_TRUE(GetFilesAndFoldersInDirectory(false, "d/", &set_out));
  EXPECT_EQ(set_out, StrSet({"sub", "x.txt", "y.txt"}));
  // The empty folder name lists the current folder.
  out.clear();
  EXPECT_TRUE(GetFoldersInDirectory(false, "", &out));
  EXPECT_EQ(out, StrVec({"d"}));

  // Failures: a null output, a missing folder, a plain file.
  EXPECT_FALSE(GetFilesInDirectory(false, true, true, "d", static_cast<StrVec*>(nullptr)));
  EXPECT_FALSE(GetFilesInDirectory(false, true, true, "d", static_cast<StrSet*>(nullptr)));
  out = {"kept"};
  EXPECT_FALSE(GetFilesInDirectory(false, "missing", &out));
  EXPECT_FALSE(GetFilesInDirectory(false, "d/x.txt", &out));
  EXPECT_EQ(out, StrVec({"kept"}));
}

TEST_F(ReadFileUtilsTest, CreateDirBuildsEachComponent) {
  EXPECT_TRUE(CreateDir("a/b/c"));
  EXPECT_TRUE(IsDir("a"));
  EXPECT_TRUE(IsDir("a/b"));
  EXPECT_TRUE(IsDir("a/b/c"));
  EXPECT_TRUE(CreateDir("a/b/c"));  // existing: nothing to do
  EXPECT_TRUE(CreateDir("e/"));
  EXPECT_TRUE(IsDir("e"));
  EXPECT_TRUE(CreateDir(""));  // names the current folder, which exists

  // An absolute path is created where it says, not below the current folder.
  const std::string absolute = root_ + "/abs/x";
  ASSERT_EQ(chdir("a"), 0);
  EXPECT_TRUE(CreateDir(absolute));
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_TRUE(IsDir(absolute));
  EXPECT_FALSE(IsDir("a" + root_));

  // A plain file in the way makes the creation fail.
  Touch("f");
  EXPECT_FALSE(CreateDir("f/g"));
  EXPECT_FALSE(CreateDir("f"));
}

TEST_F(ReadFileUtilsTest, CreateDirOfMixedSeparators) {
  // Components are taken by file name, so mixed separators are not rebuilt to the same path.
  EXPECT_TRUE(CreateDir("a\\b/c"));
  EXPECT_TRUE(IsDir("b"));
  EXPECT_TRUE(IsDir("b/c"));
  EXPECT_FALSE(IsDir("a\\b"));
  EXPECT_TRUE(CreateDir("p/q\\r"));
  EXPECT_TRUE(IsDir("p"));
  EXPECT_TRUE(IsDir("p/q"));
  EXPECT_TRUE(IsDir("p/q/q\\r"));
}

}  // namespace
}  // namespace file_reader_utils
