// Whether a data file's text is UTF-8, and what to tell a user whose file is not: a spreadsheet's
// "CSV (Comma delimited)" export writes Windows-1252, in which a title such as "Dosis µg" holds
// the byte B5 where UTF-8 holds C2 B5, so the title matches no model text typed in a UTF-8
// console, and a refused cell shows as an unreadable character.
#pragma once

#include <string>

namespace file_reader_utils {

// True when `text` is well-formed UTF-8 (ASCII included): no stray continuation byte, no
// truncated or overlong sequence, no surrogate and nothing above U+10FFFF.
bool IsUtf8(const std::string& text);

// `text` with each byte that is not part of a well-formed UTF-8 sequence written as \xHH (two
// upper-case hex digits), so that a message shows it on any console.
std::string EscapeNonUtf8(const std::string& text);

// `text` with each byte that is not part of a well-formed UTF-8 sequence read as Windows-1252
// (Latin-1, with printable characters in 80-9F) and written in UTF-8; the five bytes that
// Windows-1252 leaves undefined become U+FFFD. Well-formed sequences stay as they are.
std::string NonUtf8AsWindows1252(const std::string& text);

// The hint after a message that quotes `text`, which is not UTF-8: `what` (such as "The title")
// and the text escaped, what it reads as in Windows-1252, and how to save the file as UTF-8.
// Ends with a full stop, without a line break.
std::string NotUtf8Hint(const std::string& what, const std::string& text);

}  // namespace file_reader_utils
