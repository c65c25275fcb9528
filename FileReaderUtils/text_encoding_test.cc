/*
 * Checks the UTF-8 test and the two byte-by-byte rewrites of the text encoding helpers against one
 * table of byte strings, then the user hint that is built from both rewrites. The table holds text
 * that must pass through unchanged beside text whose bad bytes must be escaped or converted one at
 * a time.
 */
#include "FileReaderUtils/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace file_reader_utils {
namespace {

TEST(TextEncodingTest, WellFormedUtf8AndTheBytesOutsideIt) {
  struct Case {
    const char* label;
    std::string text;
    bool utf8;
    std::string escaped;
    std::string as_windows_1252;
  };
  // In the row above U+10FFFF, 90 is too high a second byte after F4, so F4 fails alone, and then
  // 90, 80 and 80 each fail as lead bytes: Windows-1252 leaves 90 undefined (EF BF BD) and reads
  // 80 as the euro sign. Literals are split before an "a" because a hex escape would take it in as
  // another digit.
  const Case cases[] = {
      {"ASCII", "Dose", true, "Dose", "Dose"},
      {"empty", "", true, "", ""},
      {"two-byte sequence (micro sign)", "Dosis \xC2\xB5g", true, "Dosis \xC2\xB5g",
       "Dosis \xC2\xB5g"},
      {"three-byte sequence (euro sign)", "\xE2\x82\xAC", true, "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"four-byte sequence", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"Windows-1252 micro sign", "Dosis \xB5g", false, "Dosis \\xB5g", "Dosis \xC2\xB5g"},
      {"Windows-1252 euro sign, from the bytes 80-9F", "\x80", false, "\\x80", "\xE2\x82\xAC"},
      {"byte Windows-1252 leaves undefined", "\x81", false, "\\x81", "\xEF\xBF\xBD"},
      {"Latin-1 e acute next to a UTF-8 one", "\xE9 \xC3\xA9", false, "\\xE9 \xC3\xA9",
       "\xC3\xA9 \xC3\xA9"},
      {"sequence cut at the end", "a\xC2", false, "a\\xC2", "a\xC3\x82"},
      {"sequence cut by ASCII",
       "\xE2\x82"
       "a",
       false, "\\xE2\\x82a",
       "\xC3\xA2\xE2\x80\x9A"
       "a"},
      {"overlong two-byte form", "\xC0\x80", false, "\\xC0\\x80", "\xC3\x80\xE2\x82\xAC"},
      {"overlong three-byte form", "\xE0\x80\x80", false, "\\xE0\\x80\\x80",
       "\xC3\xA0\xE2\x82\xAC\xE2\x82\xAC"},
      {"surrogate", "\xED\xA0\x80", false, "\\xED\\xA0\\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80",
       "\xC3\xB4\xEF\xBF\xBD\xE2\x82\xAC\xE2\x82\xAC"},
      {"lead byte beyond F4", "\xF5", false, "\\xF5", "\xC3\xB5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsUtf8(c.text), c.utf8);
    EXPECT_EQ(EscapeNonUtf8(c.text), c.escaped);
    EXPECT_EQ(NonUtf8AsWindows1252(c.text), c.as_windows_1252);
    // Both rewrites must give UTF-8 even for input that is not.
    EXPECT_TRUE(IsUtf8(c.escaped));
    EXPECT_TRUE(IsUtf8(c.as_windows_1252));
  }
}

TEST(TextEncodingTest, HintShowsTheTextTwiceAndHowToSaveTheFile) {
  EXPECT_EQ(NotUtf8Hint("The title", "Dosis \xB5g"),
            "The title 'Dosis \\xB5g' is not UTF-8 text ('Dosis \xC2\xB5g' in Windows-1252, as a "
            "spreadsheet's \"CSV (Comma delimited)\" saves it): save the file as \"CSV UTF-8\", or "
            "convert it with iconv -f WINDOWS-1252 -t UTF-8 FILE > NEW_FILE.");
}

}  // namespace
}  // namespace file_reader_utils
