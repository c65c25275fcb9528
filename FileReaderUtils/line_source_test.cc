#include "FileReaderUtils/line_source.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "FileReaderUtils/reader_test_fixtures.h"

namespace file_reader_utils {
namespace {

using reader_test::TempFiles;

std::vector<std::string> AllLines(LineSource* lines) {
  std::vector<std::string> all;
  std::string_view line;
  while (lines->NextLine(&line)) all.emplace_back(line);
  return all;
}

TEST(LineSourceTest, GivesTheLinesThatGetlineGivesWithoutTheirLineEnds) {
  TempFiles files;
  struct Case {
    std::string contents;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n\r\n", {"a", "b", ""}},
      // One carriage return before the line end goes; others stay.
      {"a\r\r\nb\rc\n\r", {"a\r", "b\rc", ""}},
      {std::string("x\0y\nz", 5), {std::string("x\0y", 3), "z"}},
  };
  for (const Case& c : cases) {
    LineSource lines;
    ASSERT_TRUE(lines.Open(files.Write("lines.txt", c.contents)));
    EXPECT_EQ(AllLines(&lines), c.lines) << c.contents;
    EXPECT_EQ(lines.bytes_taken(), c.contents.size()) << c.contents;
    EXPECT_EQ(lines.file_size(), c.contents.size()) << c.contents;
  }
  LineSource missing;
  EXPECT_FALSE(missing.Open(files.Write("gone.txt", "") + ".absent"));
}

TEST(LineSourceTest, LinesAcrossBlocksAndLongerThanABlockArriveWhole) {
  // Lines of many lengths, so that line ends fall on every side of the block boundaries, and
  // lines longer than a block, which the buffer must grow to hold.
  std::vector<std::string> expected;
  std::string contents;
  const auto add = [&](const std::string& line, const bool windows) {
    expected.push_back(line);
    contents += line + (windows ? "\r\n" : "\n");
  };
  for (int i = 0; i < 40000; ++i) {
    add(std::string(i % 97, static_cast<char>('a' + i % 26)) + std::to_string(i), i % 3 == 0);
    if (i % 10000 == 5000) add(std::string(3 << 20, 'L') + std::to_string(i), false);
  }
  contents.pop_back();
  TempFiles files;
  LineSource lines;
  ASSERT_TRUE(lines.Open(files.Write("long.txt", contents)));
  const std::vector<std::string> got = AllLines(&lines);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "line " << i;
  EXPECT_EQ(lines.bytes_taken(), contents.size());
}

TEST(LineSourceTest, LookingAheadTakesNoLine) {
  // The lines looked at lie beyond the first block, so the look reads more before it finds them.
  std::string contents = "first\n";
  for (int i = 0; i < 200000; ++i) contents += "\n";
  contents += "after the blank ones\nlast";
  TempFiles files;
  LineSource lines;
  ASSERT_TRUE(lines.Open(files.Write("ahead.txt", contents)));
  std::string_view line;
  ASSERT_TRUE(lines.NextLine(&line));
  EXPECT_EQ(line, "first");
  int looked = 0;
  std::string found;
  lines.LookAhead([&](const std::string_view ahead) {
    ++looked;
    if (ahead.empty()) return false;
    found = std::string(ahead);
    return true;
  });
  EXPECT_EQ(looked, 200001);
  EXPECT_EQ(found, "after the blank ones");
  std::vector<std::string> rest = AllLines(&lines);
  ASSERT_EQ(rest.size(), 200002u);
  EXPECT_EQ(rest[200000], "after the blank ones");
  EXPECT_EQ(rest[200001], "last");
  // At the end, a look finds nothing.
  looked = 0;
  lines.LookAhead([&](std::string_view) { return ++looked > 0; });
  EXPECT_EQ(looked, 0);
}

}  // namespace
}  // namespace file_reader_utils
