/*
 * Checks the string_utils functions with GoogleTest, text helpers in the suite StringUtilsTest and
 * number helpers in StringUtilsNumberTest. A typical test keeps a local table of rows, each
 * pairing an input with the results wanted, and loops over it, streaming the input into the
 * failure message so that the failing row can be told. Outputs usually start from a marker such as
 * "stale", -99.0 or 7, which tells a value that was written from one left alone. The tests share
 * no variables, so each can run by itself and new rows can be added freely.
 */
#include "StringUtils/string_utils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace string_utils {
namespace {

using StrVec = std::vector<std::string>;

// One table serves both ends of the text, so each row states two answers. An empty affix matches
// every text, the empty one included, while an empty text matches no affix but the empty one. In
// "aXa" the same "a" counts at both ends.
TEST(StringUtilsTest, PrefixAndSuffixTests) {
  struct Case {
    const char* text;
    const char* affix;
    bool has_prefix;
    bool has_suffix;
  };
  const Case cases[] = {
      {"", "", true, true},        {"abc", "", true, true},    {"", "a", false, false},
      {"abc", "ab", true, false},  {"abc", "bc", false, true}, {"abc", "abc", true, true},
      {"ab", "abc", false, false}, {"abc", "b", false, false}, {"aXa", "a", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasPrefixString(c.text, c.affix), c.has_prefix) << c.text << " / " << c.affix;
    EXPECT_EQ(HasSuffixString(c.text, c.affix), c.has_suffix) << c.text << " / " << c.affix;
  }
}

// Stripping differs from the Has tests on an empty affix: HasPrefixString("abc", "") is true, but
// StripPrefixString reports false there because nothing was removed. The returning forms have no
// flag, so they must give the same text as the writing forms in both outcomes.
TEST(StringUtilsTest, StripPrefixAndSuffixWritingForms) {
  struct Case {
    const char* text;
    const char* affix;
    bool prefix_ok;
    const char* prefix_out;
    bool suffix_ok;
    const char* suffix_out;
  };
  const Case cases[] = {
      {"--model", "--", true, "model", false, "--model"},
      {"file.txt", ".txt", false, "file.txt", true, "file"},
      {"abc", "", false, "abc", false, "abc"},
      {"", "a", false, "", false, ""},
      {"abc", "abc", true, "", true, ""},
      {"ab", "abc", false, "ab", false, "ab"},
  };
  for (const Case& c : cases) {
    // The marker must be gone even in the rows that return false, since a failed strip still
    // writes the whole text.
    std::string out = "stale";
    EXPECT_EQ(StripPrefixString(c.text, c.affix, &out), c.prefix_ok) << c.text;
    EXPECT_EQ(out, c.prefix_out) << c.text;
    EXPECT_EQ(StripPrefixString(c.text, c.affix), c.prefix_out) << c.text;
    // Filled again because a row such as "abc" with "" expects the same text from both calls;
    // without this, a suffix call that wrote nothing would pass on what the prefix call left.
    out = "stale";
    EXPECT_EQ(StripSuffixString(c.text, c.affix, &out), c.suffix_ok) << c.text;
    EXPECT_EQ(out, c.suffix_out) << c.text;
    EXPECT_EQ(StripSuffixString(c.text, c.affix), c.suffix_out) << c.text;
  }
  // Here the affix does match, so the false answer can come only from the null output.
  EXPECT_FALSE(StripPrefixString("abc", "a", nullptr));
  EXPECT_FALSE(StripSuffixString("abc", "c", nullptr));
}

TEST(StringUtilsTest, StripEnclosingPairsRemovesOneLayer) {
  struct Case {
    std::string (*strip)(const std::string&);
    const char* text;
    const char* expected;
  };
  // A lone quote character both begins and ends its text, so it is reduced to the empty text. A
  // lone "[" is kept, because its closing partner is a different character. Doubled pairs lose one
  // layer per call: ((a)) gives (a).
  const Case cases[] = {
      {StripQuotes, "\"a\"", "a"},     {StripQuotes, "\"\"a\"\"", "\"a\""},
      {StripQuotes, "\"a", "\"a"},     {StripQuotes, "\"", ""},
      {StripQuotes, "", ""},           {StripSingleQuotes, "'x y'", "x y"},
      {StripSingleQuotes, "'", ""},    {StripSingleQuotes, "\"x\"", "\"x\""},
      {StripBrackets, "[1,2]", "1,2"}, {StripBrackets, "[", "["},
      {StripBrackets, "]a[", "]a["},   {StripBraces, "{a}", "a"},
      {StripBraces, "{}", ""},         {StripParentheses, "(a)", "a"},
      {StripParentheses, "(a", "(a"},  {StripParentheses, "((a))", "(a)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.strip(c.text), c.expected) << c.text;
}

TEST(StringUtilsTest, StripAllEnclosingPunctuationAndWhitespaceOrder) {
  // Whitespace goes first, giving ([a]); the parentheses are then stripped, and the brackets,
  // tried last, find [a] and leave a.
  EXPECT_EQ(StripAllEnclosingPunctuationAndWhitespace("( [a] )"), "a");
  // Parentheses are tried before brackets, so the inner pair stays.
  EXPECT_EQ(StripAllEnclosingPunctuationAndWhitespace("[(a)]"), "(a)");
  // Without its blanks the text is a quote, a single quote, {x}, and the two closing quotes. The
  // pairs are nested in just the order in which they are tried, so one pass removes all three.
  EXPECT_EQ(StripAllEnclosingPunctuationAndWhitespace(" \"'{ x }'\" "), "x");
  // Single quotes are tried before braces, so quotes inside braces stay.
  EXPECT_EQ(StripAllEnclosingPunctuationAndWhitespace("{'x'}"), "'x'");
  EXPECT_EQ(StripAllEnclosingPunctuationAndWhitespace("\t"), "");
}

TEST(StringUtilsTest, WhitespaceRemoval) {
  struct Case {
    std::string text;
    std::string leading;
    std::string trailing;
    std::string extra;
    std::string all;
  };
  // An inner run is reduced to its own first byte, not to a blank: "a \t b" gives "a b", but "a\t
  // b" keeps the tab. In the last row the letter x is not a hex digit and so ends the escape \xa0;
  // a letter from a to f in its place would be read as part of the escape.
  const Case cases[] = {
      {"", "", "", "", ""},
      {" \t\n\v\f\r", "", "", "", ""},
      {"  a \t b  ", "a \t b  ", "  a \t b", "a b", "ab"},
      {"a\t  b", "a\t  b", "a\t  b", "a\tb", "ab"},
      {"\r\na b\n", "a b\n", "\r\na b", "a b", "ab"},
      // Bytes of 128 and above are not whitespace.
      {"\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveLeadingWhitespace(c.text), c.leading) << c.text;
    EXPECT_EQ(RemoveTrailingWhitespace(c.text), c.trailing) << c.text;
    EXPECT_EQ(RemoveExtraWhitespace(c.text), c.extra) << c.text;
    EXPECT_EQ(RemoveAllWhitespace(c.text), c.all) << c.text;
    // The marker is put back before each writing form, so that a call that wrote nothing cannot
    // pass on the result of the one before it.
    std::string out = "stale";
    RemoveExtraWhitespace(c.text, &out);
    EXPECT_EQ(out, c.extra) << c.text;
    out = "stale";
    RemoveAllWhitespace(c.text, &out);
    EXPECT_EQ(out, c.all) << c.text;
    out = "stale";
    RemoveLeadingWhitespace(c.text, &out);
    EXPECT_EQ(out, c.leading) << c.text;
    out = "stale";
    RemoveTrailingWhitespace(c.text, &out);
    EXPECT_EQ(out, c.trailing) << c.text;
  }
  // Null outputs are ignored.
  RemoveExtraWhitespace("a", nullptr);
  // These calls return nothing to compare; the test passes when they come back without writing
  // through the null pointer.
  RemoveAllWhitespace("a", nullptr);
  RemoveLeadingWhitespace("a", nullptr);
  RemoveTrailingWhitespace("a", nullptr);
}

TEST(StringUtilsTest, StripRemovesEveryOccurrenceIncludingNewlyFormedOnes) {
  struct Case {
    const char* text;
    const char* sub;
    const char* expected;
  };
  // Removal goes on until no occurrence is left: "aaabbb" becomes "aabb", then "ab", then empty. A
  // single pass from left to right, as Replace makes, would stop at "aabb".
  const Case cases[] = {
      {"aXbXc", "X", "abc"},  {"aabb", "ab", ""},    {"aaabbb", "ab", ""},
      {"xaabby", "ab", "xy"}, {"abc", "", "abc"},    {"ab", "abc", "ab"},
      {"", "a", ""},          {"abcabc", "abc", ""}, {"aXYXYb", "XY", "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Strip(c.text, c.sub), c.expected) << c.text << " / " << c.sub;
    std::string out = "stale";
    Strip(c.text, c.sub, &out);
    EXPECT_EQ(out, c.expected) << c.text << " / " << c.sub;
  }
}

TEST(StringUtilsTest, CountReplaceAndCase) {
  EXPECT_EQ(CountOccurrences("a,b,,c", ','), 3);
  EXPECT_EQ(CountOccurrences("", ','), 0);
  // After a match the count resumes behind it. "aaaa" matches at 0 and 2; "aaa" matches at 0, and
  // the one character left is too short for another.
  EXPECT_EQ(CountOccurrences("aaaa", "aa"), 2);
  EXPECT_EQ(CountOccurrences("aaa", "aa"), 1);
  EXPECT_EQ(CountOccurrences("abc", ""), 0);
  EXPECT_EQ(CountOccurrences("abc", "abcd"), 0);

  // The match at 0 is replaced and the last a is left over, giving "ba". Working from the right
  // would give "ab", so this row fixes the direction.
  EXPECT_EQ(Replace("aaa", "aa", "b"), "ba");
  EXPECT_EQ(Replace("a.b.c", ".", "::"), "a::b::c");
  EXPECT_EQ(Replace("abc", "", "x"), "abc");
  EXPECT_EQ(Replace("abc", "z", "x"), "abc");
  EXPECT_EQ(Replace("abab", "ab", ""), "");

  // Letter case covers the ASCII letters only. Bytes of 128 and above pass through unchanged, so
  // \xc4 and \xe4 stay different for EqualsIgnoreCase too, although they are 32 apart like an
  // ASCII pair.
  EXPECT_EQ(ToLowerCase("AbC-9\xc4"), "abc-9\xc4");
  EXPECT_EQ(ToUpperCase("AbC-9\xe4"), "ABC-9\xe4");
  EXPECT_TRUE(EqualsIgnoreCase("NA", "na"));
  EXPECT_TRUE(EqualsIgnoreCase("", ""));
  EXPECT_FALSE(EqualsIgnoreCase("NA", "nan"));
  EXPECT_FALSE(EqualsIgnoreCase("\xc4", "\xe4"));

  EXPECT_EQ(StrCat("a", "b"), "ab");
  EXPECT_EQ(StrCat("a", "b", "c", "d", "e", "f"), "abcdef");
}

TEST(StringUtilsTest, SplitOnOneDelimiterText) {
  struct Case {
    const char* text;
    const char* delimiter;
    bool skip_empty;
    StrVec expected;
  };
  // With no skipping, n delimiters give n + 1 pieces, so "," alone gives two empty ones. The
  // leftmost match is taken: in "a:::b" the delimiter "::" is found at 1, and the third colon
  // starts the next piece.
  const Case cases[] = {
      {"a,b,", ",", false, {"a", "b", ""}},
      {"a,b,", ",", true, {"a", "b"}},
      {",a", ",", false, {"", "a"}},
      {",a", ",", true, {"a"}},
      {"abc", ",", false, {"abc"}},
      {"abc", ",", true, {"abc"}},
      {",", ",", false, {"", ""}},
      {",", ",", true, {}},
      {"a::b:c", "::", false, {"a", "b:c"}},
      {"a:::b", "::", false, {"a", ":b"}},
      {"a\t\tb", "\t", false, {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    // An element already in the vector must survive in front, because Split appends and leaves
    // clearing to the caller.
    StrVec out = {"kept"};
    EXPECT_TRUE(Split(c.text, c.delimiter, c.skip_empty, &out)) << c.text;
    StrVec expected = {"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(out, expected) << c.text << " skip=" << c.skip_empty;
  }
}

TEST(StringUtilsTest, SplitEmptyInputsAndNullOutput) {
  // The null pointers carry a type because Split has overloads for a vector and for a set; a bare
  // nullptr would fit both and not compile.
  StrVec* null_vec = nullptr;
  std::set<std::string>* null_set = nullptr;
  const std::set<std::string> texts = {","};
  const std::set<char> chars = {','};
  // Empty text or delimiter: true without touching the output, even a null one.
  EXPECT_TRUE(Split("", ",", false, null_vec));
  EXPECT_TRUE(Split("a", "", false, null_vec));
  EXPECT_TRUE(Split("a", std::set<std::string>(), false, null_vec));
  EXPECT_TRUE(Split("a", std::set<char>(), false, null_set));
  EXPECT_TRUE(Split("", texts, false, null_set));
  StrVec out = {"x"};
  // An empty text adds no piece at all, not even an empty one. SplitDelimitedLine differs here: it
  // gives one empty field for an empty line.
  EXPECT_TRUE(Split("", ",", false, &out));
  EXPECT_EQ(out, StrVec({"x"}));
  // Otherwise a null output fails.
  EXPECT_FALSE(Split("a", ",", false, null_vec));
  EXPECT_FALSE(Split("a", texts, false, null_vec));
  EXPECT_FALSE(Split("a", chars, false, null_vec));
  EXPECT_FALSE(Split("a", ",", false, null_set));
  EXPECT_FALSE(Split("a", texts, false, null_set));
  EXPECT_FALSE(Split("a", chars, false, null_set));
}

TEST(StringUtilsTest, SplitOnSetOfDelimiterTexts) {
  struct Case {
    const char* text;
    std::set<std::string> delimiters;
    bool skip_empty;
    StrVec expected;
  };
  // A std::set sorts a text before any longer text that begins with it, so at one position the
  // shorter delimiter wins. In "a--b-c" the "-" is taken at 1 and again at 2, which leaves an
  // empty piece between a and b; "--" is not used.
  const Case cases[] = {
      // ',' sorts before ',,' and is found at the same place, so it wins.
      {"a,,b", {",", ",,"}, false, {"a", "", "b"}},
      {"a,,b", {",", ",,"}, true, {"a", "b"}},
      {"a;b,c", {",", ";"}, false, {"a", "b", "c"}},
      {"a;b,", {",", ";"}, false, {"a", "b", ""}},
      {"a--b-c", {"--", "-"}, false, {"a", "", "b", "c"}},
      {"x", {",", ";"}, false, {"x"}},
      // An empty delimiter ends the search: the whole text is one piece.
      {"a,b", {"", ","}, false, {"a,b"}},
  };
  for (const Case& c : cases) {
    StrVec out;
    EXPECT_TRUE(Split(c.text, c.delimiters, c.skip_empty, &out)) << c.text;
    EXPECT_EQ(out, c.expected) << c.text << " skip=" << c.skip_empty;
  }
}

TEST(StringUtilsTest, SplitOnSetOfDelimiterCharacters) {
  struct Case {
    const char* text;
    bool skip_empty;
    StrVec expected;
  };
  const std::set<char> delimiters = {',', ';'};
  // A text of "," alone gives one empty piece here, against two when the delimiter is a text: what
  // follows the last delimiter character is added only when it is not empty. Empty pieces at the
  // front and between neighbouring delimiters are kept as usual.
  const Case cases[] = {
      // No trailing empty piece after a final delimiter character.
      {"a,", false, {"a"}},       {",a", false, {"", "a"}},
      {",a", true, {"a"}},        {"a,;b", false, {"a", "", "b"}},
      {"a,;b", true, {"a", "b"}}, {",", false, {""}},
      {"abc", false, {"abc"}},
  };
  for (const Case& c : cases) {
    StrVec out;
    EXPECT_TRUE(Split(c.text, delimiters, c.skip_empty, &out)) << c.text;
    EXPECT_EQ(out, c.expected) << c.text << " skip=" << c.skip_empty;
  }
}

TEST(StringUtilsTest, SplitIntoSetCollapsesAndKeepsMembers) {
  std::set<std::string> out = {"z"};
  // The pieces are b, a, b and two empty ones; the set keeps one of each, beside the member it
  // held before.
  EXPECT_TRUE(Split("b,a,b,,", ",", false, &out));
  EXPECT_EQ(out, std::set<std::string>({"", "a", "b", "z"}));
  out = {"z"};
  EXPECT_TRUE(Split("b,a,b,,", ",", true, &out));
  EXPECT_EQ(out, std::set<std::string>({"a", "b", "z"}));
  out.clear();
  EXPECT_TRUE(Split("a;b,a", std::set<std::string>({",", ";"}), true, &out));
  EXPECT_EQ(out, std::set<std::string>({"a", "b"}));
  out.clear();
  // Empty pieces are not skipped here, yet none appears: a set of delimiter characters adds
  // nothing after the final comma.
  EXPECT_TRUE(Split("a;b,a,", std::set<char>({',', ';'}), false, &out));
  EXPECT_EQ(out, std::set<std::string>({"a", "b"}));
}

TEST(StringUtilsTest, SplitDelimitedLineReadsQuotedFields) {
  struct Case {
    const char* line;
    const char* delimiter;
    bool ok;
    StrVec fields;
  };
  // The rows with false show what is left in the vector: the fields before the open quote, then an
  // empty one for the field that was not closed. An empty delimiter is no error here and gives the
  // whole line as one field.
  const Case cases[] = {
      {"a,b,,c,", ",", true, {"a", "b", "", "c", ""}},
      {"", ",", true, {""}},
      // R's write.csv header and a spreadsheet cell holding the delimiter.
      {"\"left\",\"right\",\"arm\"", ",", true, {"left", "right", "arm"}},
      {"1,\"New York, NY\",2", ",", true, {"1", "New York, NY", "2"}},
      {"\"say \"\"hi\"\"\",\"\"", ",", true, {"say \"hi\"", ""}},
      {"\"a\tb\"\tc", "\t", true, {"a\tb", "c"}},
      {"\"x::y\"::z", "::", true, {"x::y", "z"}},
      // Quotes count only at the start of a field; text after a closing quote stays.
      {"12\" pipe,\"5\" ,x", ",", true, {"12\" pipe", "5 ", "x"}},
      {"a,b", "", true, {"a,b"}},
      {"1,\"open,2", ",", false, {"1", ""}},
      {"\"", ",", false, {""}},
  };
  for (const Case& c : cases) {
    // Seven old strings, more than any row expects, so that the test fails both when surplus
    // fields are not dropped and when a reused string keeps its earlier text.
    StrVec fields = {"left over", "from", "an", "earlier", "line", "x", "y"};
    size_t unclosed = 99;
    EXPECT_EQ(SplitDelimitedLine(c.line, c.delimiter, &fields, &unclosed), c.ok) << c.line;
    EXPECT_EQ(fields, c.fields) << c.line;
    if (!c.ok) {
      EXPECT_EQ(unclosed, c.fields.size() - 1) << c.line;
    }
  }
  EXPECT_FALSE(SplitDelimitedLine("a", ",", nullptr));
}

TEST(StringUtilsTest, JoinForms) {
  EXPECT_EQ(Join(StrVec(), ","), "");
  // Empty elements still take part: the delimiter stands between all neighbours, so one empty
  // element in front gives a leading delimiter and two at the end give two trailing ones.
  EXPECT_EQ(Join(StrVec({"", "a"}), "-"), "-a");
  EXPECT_EQ(Join(StrVec({"a", "", ""}), "-"), "a--");
  EXPECT_EQ(Join(StrVec({"x"}), ", "), "x");
  EXPECT_EQ(Join(std::set<std::string>({"b", "a"}), ", "), "a, b");
  EXPECT_EQ(Join(std::vector<char>({'a', 'b'}), ""), "ab");
  EXPECT_EQ(Join(std::vector<bool>({true, false}), ","), "1,0");
  // A set is joined in its sorted order, where false comes before true; the vector above keeps the
  // order given.
  EXPECT_EQ(Join(std::set<bool>({true, false}), ","), "0,1");
  EXPECT_EQ(Join(std::vector<int>({3, -1, 0}), " "), "3 -1 0");
  EXPECT_EQ(Join(std::set<int>({3, -1, 0}), " "), "-1 0 3");
  // Doubles go through the six-digit Itoa form, so 1234567 loses its last digit and the joined
  // text cannot be read back to the same value.
  EXPECT_EQ(Join(std::vector<double>({0.5, 1234567, 0.00001}), ","), "0.5,1.23457e+06,1e-05");
  EXPECT_EQ(Join(std::set<double>({1e6, 10, 0.5}), ","), "0.5,10,1e+06");
  EXPECT_EQ(Join(std::set<double>(), ","), "");

  std::string out = "stale";
  EXPECT_TRUE(Join(std::vector<int>({1, 2}), "+", &out));
  EXPECT_EQ(out, "1+2");
  // The output still holds "1+2", so this shows that Join empties it even when there is nothing to
  // join, where Split would have left it alone.
  EXPECT_TRUE(Join(std::vector<int>(), "+", &out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(Join(StrVec({"a"}), ",", nullptr));
  EXPECT_FALSE(Join(std::set<double>({1.0}), ",", nullptr));
}

TEST(StringUtilsTest, OneEditApart) {
  struct Case {
    const char* a;
    const char* b;
    bool one_edit;
  };
  // Equal texts are no edits apart, not one, and so give false. A swap counts as one edit only
  // between neighbours: "time" and "tmie" pass, "abc" and "cba" do not. Letter case counts as a
  // difference, so "Age" is one substitution from "age" but two from "AGE".
  const Case cases[] = {
      {"X1", "X_1", true},    {"X_1", "X1", true},    {"age", "aged", true}, {"Age", "age", true},
      {"X_1", "X_2", true},   {"X_12", "X_21", true}, {"ab", "ba", true},    {"", "a", true},
      {"X_1", "X_1", false},  {"X1", "X__1", false},  {"abc", "cba", false}, {"Age", "AGE", false},
      {"time", "tmie", true}, {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OneEditApart(c.a, c.b), c.one_edit) << c.a << " / " << c.b;
    // The relation holds both ways, since an insertion seen from the other side is a deletion;
    // each row is therefore tried with its texts exchanged.
    EXPECT_EQ(OneEditApart(c.b, c.a), c.one_edit) << c.b << " / " << c.a;
  }
}

TEST(StringUtilsTest, ListInWords) {
  struct Case {
    StrVec words;
    const char* conjunction;
    const char* text;
  };
  // Commas separate all words but the last two, which the conjunction joins without a comma before
  // it. With two words no comma is left.
  const Case cases[] = {
      {{}, "and", ""},
      {{"a"}, "and", "a"},
      {{"a", "b"}, "and", "a and b"},
      {{"a", "b", "c"}, "and", "a, b and c"},
      {{"'--a'", "'--b'", "'--c'"}, "or", "'--a', '--b' or '--c'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListInWords(c.words, c.conjunction), c.text) << Join(c.words, "|");
  }
  EXPECT_EQ(ListInWords({"a", "b"}), "a and b");
}

}  // namespace
}  // namespace string_utils

namespace string_utils {
namespace {

TEST(StringUtilsNumberTest, DigitTests) {
  EXPECT_TRUE(IsStringDigit('0'));
  EXPECT_TRUE(IsStringDigit('9'));
  EXPECT_FALSE(IsStringDigit('a'));
  EXPECT_TRUE(IsStringDigit(std::string("7")));
  EXPECT_FALSE(IsStringDigit(std::string("77")));
  EXPECT_FALSE(IsStringDigit(std::string("")));
  // The empty text passes here but fails the one-character test above, so a caller that needs at
  // least one digit must check for emptiness itself.
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigits("0123456789"));
  EXPECT_FALSE(IsAllDigits("12a"));
  EXPECT_FALSE(IsAllDigits("-1"));
}

TEST(StringUtilsNumberTest, IsNumeric) {
  // The test judges shape, not whether a value can be read: "e5", "0x" and "1e+" pass though they
  // lack digits a number would need. Signs and parentheses are peeled in turn, so "-(+(3))" comes
  // down to 3.
  const char* numeric[] = {"-(+(3))", "(5)", "0x1f", "-0x1A", ".5",  "5.", "1e5",   "1.5E-3",
                           "e5",      "1e+", "0x",   "+-3",   "007", "0",  "-.5e-1"};
  for (const char* text : numeric) EXPECT_TRUE(IsNumeric(text)) << text;
  // Parentheses must come in pairs and hold something, the hex prefix must have a lower-case x,
  // and an exponent letter needs a sign or a digit after it. Blanks are not skipped at either end.
  const char* not_numeric[] = {"",   ".",  "+",  " 5",  "5 ", "1.2.3", "1e5.5", "0X1A", "0x1.8",
                               "(5", "5)", "()", "abc", "1e", "1,5",   "-(.)",  "0x1g", "1e5e5"};
  for (const char* text : not_numeric) EXPECT_FALSE(IsNumeric(text)) << text;
}

TEST(StringUtilsNumberTest, IsZeroString) {
  const char* zero[] = {"0", "-0", "0.0", "00.000", "0.", ".0", "0..0", "0.0e5", "0.e-2", "-0.0"};
  for (const char* text : zero) EXPECT_TRUE(IsZeroString(text)) << text;
  // "0e5" is refused although "0.0e5" passes above: a zero with an exponent needs its point. Stod
  // depends on this answer, and so refuses "0e5" as well.
  const char* not_zero[] = {"", "+0", "0e5", "0.01", "1.0", "0.0.0", "-", ".", "--0", "0.0x"};
  for (const char* text : not_zero) EXPECT_FALSE(IsZeroString(text)) << text;
}

TEST(StringUtilsNumberTest, ExponentPartTest) {
  // A sign is enough after the letter, so "e+" passes, while a bare "e" does not. Nothing may
  // stand before the letter, so "5e" fails.
  const char* yes[] = {"e5", "E-12", "e+", "E-", "e007"};
  for (const char* text : yes) EXPECT_TRUE(IsScientificNotation(std::string(text))) << text;
  const char* no[] = {"e", "5e", "e5+", "e+-5", "", "x5", "e 5"};
  for (const char* text : no) EXPECT_FALSE(IsScientificNotation(std::string(text))) << text;
}

TEST(StringUtilsNumberTest, WholeScientificNotation) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"1e5", true, 100000.0}, {"-1.5E-3", true, -0.0015}, {"2.5e+2", true, 250.0},
      {"123", false, 0},       {"e5", false, 0},           {"1e", false, 0},
      {"1e5.5", false, 0},     {"x1e5", false, 0},
  };
  for (const Case& c : cases) {
    // Rows that are refused must leave this marker in place, because the value is set only when
    // the text is accepted.
    double value = -99.0;
    EXPECT_EQ(IsScientificNotation(c.text, &value), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(value, c.ok ? c.value : -99.0) << c.text;
    EXPECT_EQ(IsScientificNotation(c.text, nullptr), c.ok) << c.text;
  }
  struct SignCase {
    const char* text;
    bool ok;
  };
  // The sign wanted is the one directly after the exponent letter, so "1e5" fails. A sign in front
  // of the number does not stand in for it: "-1e-5" is refused here, though the plain form accepts
  // "-1.5E-3".
  const SignCase sign_cases[] = {{"1e-5", true},   {"2E+3", true},   {"1e5", false},
                                 {"-1e-5", false}, {"1e-5E", false}, {"1E+5-", false}};
  for (const SignCase& c : sign_cases) {
    double value = 0.0;
    EXPECT_EQ(IsScientificNotationWithSign(c.text, &value), c.ok) << c.text;
  }
  double value = 0.0;
  ASSERT_TRUE(IsScientificNotationWithSign("2E+3", &value));
  EXPECT_DOUBLE_EQ(value, 2000.0);
}

TEST(StringUtilsNumberTest, StoiIntoInt) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // strtol also returns 0 when it can read nothing, so a zero counts only from the text "0"; "00",
  // "-0" and "+0" are refused. 2147483648 is one above the largest int. The smallest int is
  // written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
  const Case cases[] = {
      {"42", true, 42},
      {"+42", true, 42},
      {" 42", true, 42},
      {"-17", true, -17},
      {"0", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"42 ", false, 0},
      {"4e2", false, 0},
      {"0x10", false, 0},
      {"", false, 0},
      {"00", false, 0},
      {"-0", false, 0},
      {"+0", false, 0},
      {"abc", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 1234, so a refused text that changed the output would show.
    int value = 1234;
    EXPECT_EQ(Stoi(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 1234) << c.text;
  }
  // The cast picks the int overload; a bare nullptr would match the pointer of every Stoi form.
  EXPECT_FALSE(Stoi("1", static_cast<int*>(nullptr)));
}

TEST(StringUtilsNumberTest, StoiIntoNarrowAndUnsignedTypes) {
  struct Case {
    const char* text;
    bool ok;
    // Wide enough for the expected values of all the types below, 4294967295 included, so one row
    // type serves each table.
    long long value;
  };
  // strtoul takes a minus sign and wraps the result around, so "-1" would become a huge number; a
  // '-' is therefore refused outright, even in "-0".
  const Case uchar_cases[] = {
      {"255", true, 255}, {"0", true, 0}, {"256", false, 0}, {"-1", false, 0}, {"-0", false, 0}};
  for (const Case& c : uchar_cases) {
    unsigned char v = 7;
    EXPECT_EQ(Stoi(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 7) << c.text;
  }
  // The limits -128 and 127 hold where plain char is signed, which this table takes for granted.
  const Case char_cases[] = {
      {"-128", true, -128}, {"127", true, 127}, {"128", false, 0}, {"-129", false, 0}};
  for (const Case& c : char_cases) {
    char v = 7;
    EXPECT_EQ(Stoi(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 7) << c.text;
  }
  const Case short_cases[] = {
      {"-32768", true, -32768}, {"32767", true, 32767}, {"32768", false, 0}, {"-32769", false, 0}};
  for (const Case& c : short_cases) {
    short v = 7;
    EXPECT_EQ(Stoi(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 7) << c.text;
  }
  const Case ushort_cases[] = {{"65535", true, 65535}, {"65536", false, 0}, {"-5", false, 0}};
  for (const Case& c : ushort_cases) {
    unsigned short v = 7;
    EXPECT_EQ(Stoi(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 7) << c.text;
  }
  const Case uint_cases[] = {{"4294967295", true, 4294967295LL},
                             {"4294967296", false, 0},
                             {"-1", false, 0},
                             {"+8", true, 8}};
  for (const Case& c : uint_cases) {
    unsigned int v = 7;
    EXPECT_EQ(Stoi(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 7) << c.text;
  }
}

TEST(StringUtilsNumberTest, StoiIntoLongForms) {
  long l = 0;
  // This value needs more than 32 bits, so the test expects a long of 64 bits.
  EXPECT_TRUE(Stoi("-9000000000", &l));
  EXPECT_EQ(l, -9000000000L);
  EXPECT_FALSE(Stoi("99999999999999999999", &l));
  EXPECT_FALSE(Stoi("5x", &l));
  // The converted value is stored before the checks refuse it.
  EXPECT_EQ(l, 5);
  unsigned long ul = 0;
  EXPECT_TRUE(Stoi("18446744073709551615", &ul));
  EXPECT_EQ(ul, std::numeric_limits<unsigned long>::max());
  EXPECT_FALSE(Stoi("-1", &ul));
  EXPECT_FALSE(Stoi("00", &ul));

  struct Case {
    const char* text;
    bool ok;
    long long value;
  };
  // The long long form scans: it stops at the first character it cannot use and still succeeds, so
  // "12abc" gives 12 and "00" is a valid zero, both of which the int form refuses.
  // 9223372036854775808 is one above the largest value and fails.
  const Case ll_cases[] = {{"12abc", true, 12},
                           {"00", true, 0},
                           {"-9223372036854775808", true, std::numeric_limits<long long>::min()},
                           {"9223372036854775808", false, 0},
                           {"", false, 0},
                           {"x", false, 0}};
  for (const Case& c : ll_cases) {
    long long v = 5;
    EXPECT_EQ(Stoi(c.text, &v), c.ok) << c.text;
    // The value is compared only on success; what a refused scan leaves in the output is not fixed
    // by this test.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  unsigned long long ull = 0;
  EXPECT_TRUE(Stoi("18446744073709551615", &ull));
  EXPECT_EQ(ull, std::numeric_limits<unsigned long long>::max());
  EXPECT_FALSE(Stoi("18446744073709551616", &ull));
  EXPECT_FALSE(Stoi("-1", &ull));
  EXPECT_FALSE(Stoi("", &ull));
}

TEST(StringUtilsNumberTest, StoiIntoBool) {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  };
  // Letter case is ignored, but the text must match as a whole: " 1" is refused, while the int
  // form skips the blank in " 42".
  const Case cases[] = {{"TRUE", true, true},   {"1", true, true},  {"true", true, true},
                        {"False", true, false}, {"0", true, false}, {" 1", false, false},
                        {"yes", false, false},  {"", false, false}, {"10", false, false}};
  for (const Case& c : cases) {
    // Starting from the opposite of the row's value means that an accepted text must really write.
    // Refused rows list false, so they start from true and must keep it.
    bool value = !c.value;
    const bool before = value;
    EXPECT_EQ(Stoi(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : before) << c.text;
  }
}

TEST(StringUtilsNumberTest, StodIntoDouble) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // The range check covers plain numbers, not the quotient, so "1/0" gives infinity. "+0", "0e5"
  // and "0x0" have a numeric shape but convert to zero without being zero texts, and are refused.
  // 2.2250738585072014e-308 is the smallest normal double itself; the limit excludes it. "(1)"
  // passes the shape test, but strtod cannot read it.
  const Case cases[] = {
      {"1/4", true, 0.25},
      {"-3/4", true, -0.75},
      {"1/0", true, inf},
      {"1e5", true, 100000.0},
      {"0x1A", true, 26.0},
      {"-0.0", true, 0.0},
      {"3.25", true, 3.25},
      {"-.5", true, -0.5},
      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      {"1/2/3", false, 0},
      {"/2", false, 0},
      {"2/", false, 0},
      {"+0", false, 0},
      {"0e5", false, 0},
      {"0x0", false, 0},
      {"1e-400", false, 0},
      {"2.2250738585072014e-308", false, 0},
      {"1e400", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"(1)", false, 0},
      {"", false, 0},
      {"nan", false, 0},
  };
  for (const Case& c : cases) {
    double value = -99.0;
    EXPECT_EQ(Stod(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // 0/0 is accepted and gives not-a-number.
  double value = 0.0;
  EXPECT_TRUE(Stod("0/0", &value));
  // Not-a-number is unequal even to itself, so this case needs isnan and could not be a row of the
  // table.
  EXPECT_TRUE(std::isnan(value));
  EXPECT_FALSE(Stod("1", static_cast<double*>(nullptr)));
  // Refused by the shape test: the output keeps its value.
  value = 8.0;
  EXPECT_FALSE(Stod("abc", &value));
  EXPECT_EQ(value, 8.0);
}

TEST(StringUtilsNumberTest, StodTextReadsACellWhereItStands) {
  // Each cell sits in a line whose next characters would change the number if the parse ran on
  // past the cell's end; the values are the compiler's own readings of the same texts.
  struct Case {
    const char* line;
    size_t begin;
    size_t size;
    bool ok;
    double value;
  };
  // The size decides what is read. The first three characters of "1/45" are 1/4, hence 0.25; those
  // of "0x1F" are 0x1, hence 1; those of "0.05" are a zero text. "1e5" cut to "1e" loses its
  // exponent digits and is refused, and "1e3095" cut to "1e309" is too large for a double.
  const Case cases[] = {
      {"12\t5", 0, 2, true, 12.0},
      {"x\t0.1\t7", 2, 3, true, 0.1},
      {"12.5e-3\t9", 0, 7, true, 12.5e-3},
      {"-7.0E+2,1", 0, 7, true, -700.0},
      {"123456789.123456789|", 0, 19, true, 123456789.123456789},
      {"2.5e15e", 0, 6, true, 2.5e15},
      {"+1.5 2", 0, 4, true, 1.5},
      {"0x1F", 0, 3, true, 1.0},
      {"-0x10;", 0, 5, true, -16.0},
      {"1/45", 0, 3, true, 0.25},
      {"3/4/5", 0, 3, true, 0.75},
      {"1e5", 0, 2, false, 0},
      {"1e+5", 0, 3, false, 0},
      {"0.05", 0, 3, true, 0.0},
      {"4.9e-324", 0, 8, false, 0},
      {"1e3095", 0, 5, false, 0},
      {"5.x", 0, 2, true, 5.0},
      {".5.", 0, 2, true, 0.5},
      {"-", 0, 1, false, 0},
  };
  for (const Case& c : cases) {
    const std::string line = c.line;
    double value = -99.0;
    EXPECT_EQ(StodText(std::string_view(line).substr(c.begin, c.size), &value), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
  // A cell longer than any buffer of the parser, followed by an exponent that would overflow.
  const std::string cell = "+1." + std::string(70, '0') + "1";
  const std::string line = cell + "e999";
  double value = 0.0;
  // Read to its end, the line is about 10^999 and overflows. The next call passes the same
  // characters without the exponent and must succeed.
  EXPECT_FALSE(StodText(line, &value));
  EXPECT_TRUE(StodText(std::string_view(line).substr(0, cell.size()), &value));
  // The final 1 stands 71 places after the point, far below the gap between neighbouring doubles
  // near 1, so the cell rounds to exactly 1.
  EXPECT_EQ(value, 1.0);
}

TEST(StringUtilsNumberTest, StodGivesTheDoubleNearestToADecimalAsStrtodDoes) {
  // Data cells are mostly short decimals; whatever road Stod takes for them, each must give the
  // double that the correctly rounded strtod gives. The texts run across the widths where the
  // digits stop fitting a double's mantissa and the fraction a power of ten that a double holds.
  uint64_t state = 12345;
  // A linear congruential generator whose arithmetic wraps modulo 2^64. The shift keeps the upper
  // 31 bits, since the lowest bits of such a generator repeat after short periods. The starting
  // state is fixed, so each run tests the same texts; adding or reordering calls changes all the
  // texts that follow. The bound must not be zero.
  const auto next = [&state](const uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  const auto digits = [&next](const size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += static_cast<char>('0' + next(10));
    return text;
  };
  // 9007199254740992 is 2^53, above which a double cannot hold odd integers: ...993 lies midway
  // between two doubles and rounds to the even one, ...992. The texts with 21 and 22 zeros after
  // the point have 22 and 23 fraction digits, on either side of the limit of StodShortDecimal,
  // because 10^22 is the largest power of ten that a double holds exactly.
  std::vector<std::string> texts = {"9007199254740992",
                                    "9007199254740993",
                                    "9007199254740995",
                                    "0.9007199254740993",
                                    "1.0000000000000002",
                                    "0.1",
                                    "0.30000000000000004",
                                    "123456789012345678",
                                    "1" + std::string(22, '0'),
                                    "0." + std::string(21, '0') + "1",
                                    "0." + std::string(22, '0') + "1",
                                    "-0.000",
                                    "000.5",
                                    "-.25"};
  for (int i = 0; i < 200000; ++i) {
    std::string text = next(4) == 0 ? "-" : "";
    // Up to 19 digits before the point and up to 25 after it, so the texts fall on both sides of
    // the mantissa limit and of the 22 fraction digits. About a quarter of them get no fraction at
    // all.
    const size_t whole = next(20);
    const size_t fraction = next(4) == 0 ? 0 : next(26);
    // Without any digit the text would be empty or a lone "-", which Stod rightly refuses, and the
    // assertion below would fail.
    if (whole == 0 && fraction == 0) continue;
    text += digits(whole);
    if (fraction > 0) text += "." + digits(fraction);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double value = -99.0;
    const double expected = std::strtod(text.c_str(), nullptr);
    // An assertion rather than an expectation: the first refused text ends the test, and the
    // comparisons below it are not run on a marker value.
    ASSERT_TRUE(StodText(text, &value)) << text;
    // Every zero text gives +0.
    EXPECT_EQ(std::signbit(value), expected != 0.0 && std::signbit(expected)) << text;
    // Exact equality is meant, with no tolerance, since a result one step away from the nearest
    // double is an error. It treats +0 and -0 as equal, which is why the sign is compared
    // separately.
    EXPECT_EQ(value, expected) << text;
  }
}

TEST(StringUtilsNumberTest, StodIntoLongDoubleAndStof) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // The values 2.5, 0.25 and 0 are exact in float, double and long double, so one column serves
  // both parsers with exact comparison. "1e-400" is refused for the long double too, even where
  // that type could hold it, because the lower limit is that of a double.
  const Case cases[] = {
      {"2.5", true, 2.5},
      {"1/4", true, 0.25},
      {"-0", true, 0.0},
      {"3abc", false, 0},
      {"0e5", false, 0},
      {"1e-400", false, 0},
      {"", false, 0},
      {"1/2/3", false, 0},
      // Numeric in shape but unreadable by the scan: must fail rather than keep a stale value.
      {"(5)", false, 0},
      {"-(5)", false, 0},
  };
  for (const Case& c : cases) {
    long double ld = 7.0L;
    EXPECT_EQ(Stod(c.text, &ld), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(static_cast<double>(ld), c.value) << c.text;
    }
    float f = 7.0f;
    EXPECT_EQ(Stof(c.text, &f), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(static_cast<double>(f), c.value) << c.text;
    }
  }
  // Ranges differ: 1e300 fits a long double but overflows a float; 1e5000 overflows both.
  long double ld = 0;
  EXPECT_TRUE(Stod("1e300", &ld));
  EXPECT_FALSE(Stod("1e5000", &ld));
  float f = 0;
  EXPECT_FALSE(Stof("1e300", &f));
  EXPECT_FALSE(Stof("1e5000", &f));
  // Just below the largest float, about 3.4028e38, so the upper limit must not be set too low.
  EXPECT_TRUE(Stof("3.4e38", &f));
  EXPECT_FALSE(Stof("1", nullptr));
}

TEST(StringUtilsNumberTest, RemoveScientificNotation) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // A plus sign in the exponent is dropped, a minus kept within the parentheses. An exponent ends
  // at the first character that is not a digit, so in "5e-3-2" the second minus stays an operator.
  // In "1e5e2" the digits before the second e are already used up, so "e2" is copied. A letter e
  // needs a number before it and digits after it: "x.e5" and "1e+" stay as they are.
  const Case cases[] = {
      {"1.5e-3", "1.5*10^(-3)"},
      {"x*2E+10+y", "x*2*10^(10)+y"},
      {"5e-3-2", "5*10^(-3)-2"},
      {"1e5e2", "1*10^(5)e2"},
      {"x2e5", "x2*10^(5)"},
      {"log(1+0.5e1*x)", "log(1+0.5*10^(1)*x)"},
      {"1.5.2e3", "1.5.2*10^(3)"},
      {"Age+1", "Age+1"},
      {"exp(x)", "exp(x)"},
      {"x.e5", "x.e5"},
      {"x*1e+", "x*1e+"},
      {"e", "e"},
      {"", ""},
      {"a+b", "a+b"},
      // Several numbers and stray letters in one text.
      {"exp(2.5e3*x)+E-1e-2/ye1", "exp(2.5*10^(3)*x)+E-1*10^(-2)/ye1"},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoveScientificNotation(c.text), c.expected) << c.text;

  // One step moves the text up to and including the first rewritten number into the first member
  // and leaves the rest, "cd", in the second for a later step.
  std::pair<std::string, std::string> state("", "ab1e2cd");
  RemoveScientificNotationInternal(&state);
  EXPECT_EQ(state.first, "ab1*10^(2)");
  EXPECT_EQ(state.second, "cd");
}

TEST(StringUtilsNumberTest, Itoa) {
  EXPECT_EQ(Itoa(true), "1");
  EXPECT_EQ(Itoa(false), "0");
  EXPECT_EQ(Itoa(-7), "-7");
  EXPECT_EQ(Itoa(static_cast<short>(-32768)), "-32768");
  EXPECT_EQ(Itoa(static_cast<unsigned short>(65535)), "65535");
  EXPECT_EQ(Itoa(4294967295u), "4294967295");
  EXPECT_EQ(Itoa(-9000000000L), "-9000000000");
  EXPECT_EQ(Itoa(18446744073709551615ULL), "18446744073709551615");
  EXPECT_EQ(Itoa(static_cast<size_t>(12)), "12");
  struct Case {
    double value;
    const char* expected;
  };
  // Six significant digits with trailing zeros dropped. The exponent form is used when the decimal
  // exponent is below -4 or at least 6, so 0.0001 stays plain and 0.00001 does not. The choice is
  // made after rounding: 999999.5 becomes 1000000 at six digits and so prints as 1e+06.
  const Case cases[] = {
      {0.1, "0.1"},         {1234567.0, "1.23457e+06"}, {0.00001, "1e-05"}, {0.0001, "0.0001"},
      {100000.0, "100000"}, {999999.5, "1e+06"},        {0.5, "0.5"},       {1.0, "1"},
      {1e-07, "1e-07"},     {0.123456789, "0.123457"},  {-2.5, "-2.5"},     {0.0, "0"},
      {1e100, "1e+100"},
  };
  for (const Case& c : cases) EXPECT_EQ(Itoa(c.value), c.expected) << c.expected;
  EXPECT_EQ(Itoa(0.25f), "0.25");
  EXPECT_EQ(Itoa(3.14159, 2), "3.14");
  // A precision of 0 is not positive, so it does not mean "no decimals": the default notation is
  // used and the half is kept. The negative precision below falls back in the same way.
  EXPECT_EQ(Itoa(2.5, 0), "2.5");
  EXPECT_EQ(Itoa(2.0, 3), "2.000");
  EXPECT_EQ(Itoa(-0.125, 2), "-0.12");  // 0.125 is exact, ties go to even
  EXPECT_EQ(Itoa(1234567.0, -1), "1.23457e+06");
  EXPECT_EQ(Itoa(0.5f, 1), "0.5");
}

TEST(StringUtilsNumberTest, RawReadersReadUnalignedNativeBytes) {
  // Build the buffers from known values rather than assuming a byte order.
  unsigned char buffer[16] = {0};
  const int32_t one = 1;
  // Offset 1 is not aligned for a four-byte integer. Copying the bytes with memcpy is valid at any
  // address, whereas storing through a cast pointer would not be.
  std::memcpy(buffer + 1, &one, sizeof(one));
  EXPECT_EQ(ParseInt(buffer, 1), 1);
  const double d = -3.75;
  // The double takes bytes 3 to 10 and overwrites the last two bytes of the integer at 1 to 4, so
  // the integer must be read before this copy.
  std::memcpy(buffer + 3, &d, sizeof(d));
  EXPECT_EQ(ParseDouble(buffer, 3), -3.75);
  const float f = 6.5f;
  char chars[8] = {0};
  std::memcpy(chars + 3, &f, sizeof(f));
  EXPECT_EQ(ParseFloat(chars, 3), 6.5f);
  const char little_one[4] = {1, 0, 0, 0};
  const uint16_t probe = 1;
  // The first byte of the probe is 1 only on a little-endian machine. There the bytes 1, 0, 0, 0
  // read as 1; a big-endian machine would read 16777216, so the check is left out on it.
  if (*reinterpret_cast<const unsigned char*>(&probe) == 1) {
    EXPECT_EQ(ParseInt(little_one, 0), 1);
  }
}

}  // namespace
}  // namespace string_utils
