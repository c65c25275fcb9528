#include "FileReaderUtils/text_encoding.h"

#include <cstdint>
#include <string>

namespace file_reader_utils {
namespace {

// The length of the well-formed UTF-8 sequence that starts at text[at], or 0 when none does.
size_t SequenceLength(const std::string& text, const size_t at) {
  const auto byte = [&text](const size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // The range of the second byte, which rules out overlong forms, surrogates and values above
  // U+10FFFF; the later bytes are 80-BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = at + 2; i < at + length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Code point `value` in UTF-8.
void AppendUtf8(const uint32_t value, std::string* out) {
  if (value < 0x80) {
    out->push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (value >> 6)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (value >> 12)));
    out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

// Windows-1252's characters for the bytes 80 to 9F; 0xFFFD where it defines none.
constexpr uint32_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Copies the well-formed sequences of `text` and hands every other byte to `other`.
template <typename Other>
std::string MapNonUtf8(const std::string& text, const Other& other) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = SequenceLength(text, at);
    if (length == 0) {
      other(static_cast<unsigned char>(text[at]), &out);
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

}  // namespace

bool IsUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string EscapeNonUtf8(const std::string& text) {
  return MapNonUtf8(text, [](const unsigned char byte, std::string* out) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out->append("\\x");
    out->push_back(kHex[byte >> 4]);
    out->push_back(kHex[byte & 0xF]);
  });
}

std::string NonUtf8AsWindows1252(const std::string& text) {
  return MapNonUtf8(text, [](const unsigned char byte, std::string* out) {
    AppendUtf8(byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte, out);
  });
}

std::string NotUtf8Hint(const std::string& what, const std::string& text) {
  return what + " '" + EscapeNonUtf8(text) + "' is not UTF-8 text ('" + NonUtf8AsWindows1252(text) +
         "' in Windows-1252, as a spreadsheet's \"CSV (Comma delimited)\" saves it): save the file "
         "as \"CSV UTF-8\", or convert it with iconv -f WINDOWS-1252 -t UTF-8 FILE > NEW_FILE.";
}

}  // namespace file_reader_utils
