/*
 * Checks the lookup against one header that mixes spaced, unspaced, tabbed, blank and
 * case-differing titles, then the wording of the ambiguity message. A table drives most lookups,
 * and each row states the result, the column and the candidates together.
 */
#include "FileReaderUtils/title_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace file_reader_utils {
namespace {

TEST(TitleLookupTest, ExactTitleThenTitleWithoutItsBlanks) {
  // Columns count from 0: "ab", "a b" and "a\tb" are 3, 4 and 5 and share one form, while the two
  // blank titles at 6 and 7 still take up a position, which puts "X" at 8.
  const std::vector<std::string> header = {"id",   "dose level", "Left time", "ab", "a b",
                                           "a\tb", "",           " ",         "X",  "x"};
  struct Case {
    const char* name;
    TitleMatch match;
    int column;
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      {"id", TitleMatch::kFound, 0, {}},
      {"doselevel", TitleMatch::kFound, 1, {}},
      {"dose level", TitleMatch::kFound, 1, {}},
      {"dose  level", TitleMatch::kFound, 1, {}},
      {"Lefttime", TitleMatch::kFound, 2, {}},
      // A name written as a title is that title; one written as none of them cannot tell apart
      // the titles that are the same without their blanks.
      {"a b", TitleMatch::kFound, 4, {}},
      {"a\tb", TitleMatch::kFound, 5, {}},
      {"ab", TitleMatch::kFound, 3, {}},
      {"a  b", TitleMatch::kAmbiguous, -1, {"ab", "a b", "a\tb"}},
      {" ab", TitleMatch::kAmbiguous, -1, {"ab", "a b", "a\tb"}},
      // Letter case matters.
      {"X", TitleMatch::kFound, 8, {}},
      {"x", TitleMatch::kFound, 9, {}},
      {"ID", TitleMatch::kNotFound, -1, {}},
      {"", TitleMatch::kNotFound, -1, {}},
      {" ", TitleMatch::kNotFound, -1, {}},
  };
  const TitleLookup lookup(header);
  for (const Case& c : cases) {
    // Reset for each row, so that an expected -1 proves that Find left the column alone.
    int column = -1;
    std::vector<std::string> candidates;
    EXPECT_EQ(lookup.Find(c.name, &column, &candidates), c.match) << c.name;
    EXPECT_EQ(column, c.column) << c.name;
    EXPECT_EQ(candidates, c.candidates) << c.name;
  }
  // A title given twice is one column: the first.
  int column = -1;
  // The form "ab" holds column 1 alone, since column 2 repeats its title.
  EXPECT_EQ(TitleLookup({"t", "a b", "a b"}).Find("ab", &column), TitleMatch::kFound);
  EXPECT_EQ(column, 1);
  // Neither a header without titles nor a null column may trip the lookup.
  EXPECT_EQ(TitleLookup({}).Find("ab", nullptr), TitleMatch::kNotFound);
}

// Three titles exercise both separators.
TEST(TitleLookupTest, AmbiguousTitleMessageListsTheTitles) {
  EXPECT_EQ(AmbiguousTitleMessage("Variable 'a  b' in the model", {"a b", "ab", "a\tb"}),
            "ERROR: Variable 'a  b' in the model could name the columns 'a b', 'ab' and 'a\tb': it "
            "is written as none of them, and is each of them once the blanks are dropped. Write "
            "the name as its title is written, blanks included.\n");
  // With two titles only the "and" separator is used, without a comma.
  EXPECT_EQ(AmbiguousTitleMessage("X", {"a b", "ab"}),
            "ERROR: X could name the columns 'a b' and 'ab': it is written as none of them, and is "
            "each of them once the blanks are dropped. Write the name as its title is written, "
            "blanks included.\n");
}

}  // namespace
}  // namespace file_reader_utils
