/*
 * Text helpers that trim, search, split, join, test and convert strings; the only state kept
 * between calls is a pair of per-thread buffers used when splitting lines. Templates and small
 * predicates in the unnamed namespaces do most of the work, while the overloads outside them check
 * pointers, fix a type and delegate. Parsing a double goes in stages: a cheap exact path for short
 * decimals, then tests of the text's form, then a library conversion whose result is checked for
 * range. Parsers report failure by returning false, and those that consult errno clear it before
 * the library call.
 */
#include "StringUtils/string_utils.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>

namespace string_utils {
namespace {

// The smallest positive normal double; a converted magnitude at or below it is refused.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// Compares against fixed characters instead of calling isspace, so the answer does not depend on
// the locale and a negative char is harmless.
bool IsWhitespace(const char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsSign(const char c) { return c == '+' || c == '-'; }

bool IsExponentLetter(const char c) { return c == 'e' || c == 'E'; }

bool IsHexDigit(const char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether text[begin, end) is an exponent part: an exponent letter, an optional sign, digits; at
// least two characters in all.
bool IsExponentPart(const std::string_view text, const size_t begin, const size_t end) {
  // The length test comes first because it makes text[begin + 1] below a valid read.
  if (end < begin + 2 || !IsExponentLetter(text[begin])) return false;
  // When a sign is present the digit loop may have nothing to check, so "e+" passes here. For a
  // number such as "5e+" the conversion refuses it later, since strtod stops before the letter.
  const size_t digits_from = IsSign(text[begin + 1]) ? begin + 2 : begin + 1;
  for (size_t i = digits_from; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Removes one enclosing pair of `open`/`close` when the text starts and ends with them.
std::string StripEnclosing(const std::string& text, const char open, const char close) {
  if (text.empty() || text.front() != open || text.back() != close) return text;
  // A lone character of a pair whose ends are equal both opens and closes it.
  if (text.size() == 1) return "";
  // Only one layer goes: "[[a]]" has size 5, so the three characters from index 1 remain, giving
  // "[a]".
  return text.substr(1, text.size() - 2);
}

// Adds one piece under the skip-empty rule.
void AddPiece(const std::string& text, const size_t start, const size_t end, const bool skip_empty,
              std::vector<std::string>* output) {
  // Equal bounds mean two delimiters met, or one stood at an end of the text. The vector keeps
  // such a piece as an empty string unless skip_empty is set.
  if (start == end) {
    if (!skip_empty) output->emplace_back();
    return;
  }
  output->emplace_back(text, start, end - start);
}

// The set version follows the same rule, but equal pieces collapse into one and the order in the
// text gives way to the set's order.
void AddPiece(const std::string& text, const size_t start, const size_t end, const bool skip_empty,
              std::set<std::string>* output) {
  if (start == end) {
    if (!skip_empty) output->emplace();
    return;
  }
  output->emplace(text, start, end - start);
}

// Cuts at each occurrence from left to right, with p at the start of the current piece. The
// delimiter must not be empty, since p would then stand still; the Split overloads see to that.
// "a,,b," cut at "," gives "a", "", "b" and "", or just "a" and "b" with skip_empty.
template <typename Container>
void SplitOnText(const std::string& text, const std::string& delimiter, const bool skip_empty,
                 Container* output) {
  size_t p = 0;
  for (size_t q = text.find(delimiter); q != std::string::npos; q = text.find(delimiter, p)) {
    AddPiece(text, p, q, skip_empty, output);
    p = q + delimiter.size();
  }
  AddPiece(text, p, text.size(), skip_empty, output);
}

// Cuts at whichever delimiter comes next. For "a;b,c" with "," and ";" the cached positions start
// as 3 and 1, so "a" is cut at 1 and p becomes 2. Only ";" has fallen behind, and its new search
// finds nothing; "," at 3 then yields "b", and "c" remains as the last piece.
template <typename Container>
void SplitOnTexts(const std::string& text, const std::set<std::string>& delimiters,
                  const bool skip_empty, Container* output) {
  // Cached next position of each delimiter; refreshed only once it falls behind p.
  std::vector<const std::string*> delims;
  // Runs parallel to delims: next[i] is where *delims[i] was last found, or npos once it no longer
  // occurs, after which it is not searched for again.
  std::vector<size_t> next;
  delims.reserve(delimiters.size());
  next.reserve(delimiters.size());
  for (const std::string& d : delimiters) {
    // Pointers into the caller's set avoid copying the delimiters; they hold because the set is
    // not changed during the call.
    delims.push_back(&d);
    next.push_back(text.find(d));
  }
  size_t p = 0;
  while (true) {
    size_t best = std::string::npos;
    size_t winner = 0;
    for (size_t i = 0; i < delims.size(); ++i) {
      if (next[i] != std::string::npos && next[i] < p) next[i] = text.find(*delims[i], p);
      // Strictly smaller only: at equal positions the delimiter first in set order wins.
      if (next[i] < best) {
        best = next[i];
        winner = i;
      }
    }
    // An empty delimiter sorts first in the set and is found at position 0, so it wins the first
    // round and the text stays in one piece. Without this test p would not advance and the loop
    // would not end.
    if (best == std::string::npos || delims[winner]->empty()) break;
    AddPiece(text, p, best, skip_empty, output);
    p = best + delims[winner]->size();
  }
  AddPiece(text, p, text.size(), skip_empty, output);
}

// Unlike the text-delimiter versions, this one yields nothing after a final delimiter: "a,b,"
// gives two pieces here even when skip_empty is false, where SplitOnText gives three.
template <typename Container>
void SplitOnChars(const std::string& text, const std::set<char>& delimiters, const bool skip_empty,
                  Container* output) {
  // One table lookup per character replaces a set search. The casts to unsigned char keep bytes
  // above 127 from becoming negative indexes.
  bool is_delimiter[256] = {false};
  for (const char c : delimiters) is_delimiter[static_cast<unsigned char>(c)] = true;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!is_delimiter[static_cast<unsigned char>(text[i])]) continue;
    AddPiece(text, start, i, skip_empty, output);
    start = i + 1;
  }
  // No trailing empty piece after a final delimiter character.
  if (start < text.size()) AddPiece(text, start, text.size(), true, output);
}

// Shared body of the Join overloads: `to_text` turns one element into text, and the delimiter goes
// between elements only, so an empty input gives an empty output and true.
template <typename Container, typename ToText>
bool JoinWith(const Container& input, const std::string& delimiter, ToText to_text,
              std::string* output) {
  if (output == nullptr) return false;
  // Clearing comes before the delimiter and the elements are read, so neither of them may be the
  // string that `output` points at.
  output->clear();
  bool first = true;
  for (const auto& element : input) {
    if (!first) output->append(delimiter);
    first = false;
    output->append(to_text(element));
  }
  return true;
}

// These wrappers give each element type one plain function to pass as `to_text`. Itoa itself
// cannot be passed, because a template parameter cannot be deduced from an overloaded name.
std::string StringText(const std::string& s) { return s; }
std::string CharText(const char c) { return std::string(1, c); }
std::string BoolText(const bool b) { return b ? "1" : "0"; }
std::string IntText(const int i) { return Itoa(i); }
std::string DoubleText(const double d) { return Itoa(d); }

// The result of JoinWith can be dropped here: it is false only for a null output, and this one is
// a local.
template <typename Container, typename ToText>
std::string JoinToString(const Container& input, const std::string& delimiter, ToText to_text) {
  std::string output;
  JoinWith(input, delimiter, to_text, &output);
  return output;
}

// Runs strtol/strtoul and applies the checks they share: the whole text consumed, a zero value
// only from "0", no range error. `value` receives the converted value in any case.
bool ParseSignedLong(const std::string& text, long* value) {
  const char* start = text.c_str();
  char* end = nullptr;
  // strtol sets errno on a range error but does not reset it on success, so a value left by
  // earlier code would look like an error here.
  errno = 0;
  *value = std::strtol(start, &end, 10);
  if (errno == ERANGE) {
    // Reset again so that a refused number leaves no stale error behind for the caller's own errno
    // checks.
    errno = 0;
    return false;
  }
  // Catches trailing text such as "12a", and also an embedded null character, at which strtol
  // stops before the full size is reached.
  if (end != start + text.size()) return false;
  // strtol returns 0 when it converts nothing, so a zero has to be backed by the exact text "0".
  // This refuses the empty text, and also "00" and "-0".
  return *value != 0 || text == "0";
}

// strtoul accepts a minus sign and wraps the value into the unsigned range, so both callers refuse
// any text with '-' before they come here.
bool ParseUnsignedLong(const std::string& text, unsigned long* value) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  *value = std::strtoul(start, &end, 10);
  if (errno == ERANGE) {
    errno = 0;
    return false;
  }
  if (end != start + text.size()) return false;
  return *value != 0 || text == "0";
}

// Parses at the width of long, then narrows. *value is written only on success, so a caller's
// default survives a refused text.
template <typename T>
bool StoiSigned(const std::string& text, T* value) {
  if (value == nullptr) return false;
  long parsed = 0;
  if (!ParseSignedLong(text, &parsed)) return false;
  // The bounds come from T: "40000" parses as a long but exceeds 32767 and is refused for a 16-bit
  // short. Using numeric_limits also covers char, whose signedness depends on the platform.
  if (parsed < static_cast<long>(std::numeric_limits<T>::min()) ||
      parsed > static_cast<long>(std::numeric_limits<T>::max())) {
    return false;
  }
  *value = static_cast<T>(parsed);
  return true;
}

// The unsigned counterpart of StoiSigned. One upper bound is enough because '-' anywhere in the
// text has already been refused; "256" is too large for an 8-bit unsigned char.
template <typename T>
bool StoiUnsigned(const std::string& text, T* value) {
  if (value == nullptr || text.find('-') != std::string::npos) return false;
  unsigned long parsed = 0;
  if (!ParseUnsignedLong(text, &parsed)) return false;
  if (parsed > static_cast<unsigned long>(std::numeric_limits<T>::max())) return false;
  *value = static_cast<T>(parsed);
  return true;
}

// Fraction rule shared by the floating-point parsers: false in `*handled` when the text has no
// '/'; otherwise the quotient of both sides (each parsed by `parse`) and the parse result.
template <typename T, typename Parse>
bool ParseFraction(const std::string& text, Parse parse, T* value, bool* handled) {
  const size_t slash = text.find('/');
  *handled = slash != std::string::npos;
  if (!*handled) return false;
  const std::string numerator = text.substr(0, slash);
  const std::string denominator = text.substr(slash + 1);
  // With `*handled` already true, a second slash makes the whole text invalid: "1/2/3" leaves
  // "2/3" as the denominator, and the caller returns false instead of trying the text as a plain
  // number.
  if (denominator.find('/') != std::string::npos) return false;
  T top = 0;
  T bottom = 0;
  // Both sides go into locals, so *value stays as it was unless both parse. "1/4" gives 1 and 4,
  // hence 0.25.
  if (!parse(numerator, &top) || !parse(denominator, &bottom)) return false;
  *value = top / bottom;
  return true;
}

// Scan-based parse for long double and float. Unlike strtod the scan ignores trailing text; it
// must however convert something, so that a stale output is never reported as a result.
template <typename T>
bool ScanFloating(const std::string& text, const char* format, const long double max_value,
                  T* value) {
  bool handled = false;
  // The lambda calls this function again for each side. The recursion ends after one level,
  // because neither side can still contain a slash when it is parsed.
  const bool fraction = ParseFraction<T>(
      text,
      [format, max_value](const std::string& s, T* v) {
        return ScanFloating<T>(s, format, max_value, v);
      },
      value, &handled);
  if (handled) return fraction;
  // The form is tested before scanning because sscanf would accept less, for example the leading
  // "12" of "12abc".
  if (!IsNumeric(text)) return false;
  // Zero is settled before the scan, so a zero that comes out of it can only mean underflow or an
  // unusable form and may be refused at the end.
  if (IsZeroString(text)) {
    *value = 0;
    return true;
  }
  errno = 0;
  T scanned = 0;
  // A text can pass IsNumeric and still convert nothing here, such as "(5)", whose parenthesis the
  // scan cannot read.
  if (std::sscanf(text.c_str(), format, &scanned) != 1) {
    errno = 0;
    return false;
  }
  *value = scanned;
  // Widening to long double lets one comparison serve both float and long double. By this point
  // *value has been assigned, so a caller must not read it as untouched when the result is false.
  const long double magnitude = std::fabs(static_cast<long double>(scanned));
  if (errno == ERANGE || magnitude > max_value) {
    errno = 0;
    return false;
  }
  // A float too small to represent, such as "1e-50", scans as 0 and is refused. The lower limit is
  // that of double for both types.
  return scanned != 0 && magnitude > kSmallestNormal;
}

// memcpy allows any alignment and avoids reading the bytes through a pointer of another type. The
// bytes are taken in the machine's own order, and the caller must guarantee that sizeof(T) bytes
// are readable at `offset`.
template <typename T>
T ReadRaw(const void* bytes, const int offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(bytes) + offset, sizeof(T));
  return value;
}

}  // namespace

// ----- Prefixes, suffixes, enclosing characters. -----

void AppendIfGiven(std::string* message, const std::string& text) {
  if (message != nullptr) message->append(text);
}

bool HasPrefixString(const std::string& text, const std::string& prefix) {
  // An empty prefix matches every text, whereas StripPrefixString reports false for it because
  // nothing is removed.
  if (prefix.empty()) return true;
  if (text.size() < prefix.size()) return false;
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool HasSuffixString(const std::string& text, const std::string& suffix) {
  if (suffix.empty()) return true;
  // Must precede the subtraction below: sizes are unsigned, so a suffix longer than the text would
  // wrap to a huge position and compare would throw.
  if (text.size() < suffix.size()) return false;
  return text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StripPrefixString(const std::string& text, const std::string& prefix, std::string* output) {
  if (output == nullptr) return false;
  // True means that something was removed; otherwise *output receives the whole text. substr
  // builds a temporary before the assignment, so `output` may point at `text` itself.
  if (!text.empty() && !prefix.empty() && HasPrefixString(text, prefix)) {
    *output = text.substr(prefix.size());
    return true;
  }
  *output = text;
  return false;
}

// Gives up the found-or-not answer in exchange for a direct result: a text without the prefix
// comes back unchanged.
std::string StripPrefixString(const std::string& text, const std::string& prefix) {
  std::string output;
  StripPrefixString(text, prefix, &output);
  return output;
}

bool StripSuffixString(const std::string& text, const std::string& suffix, std::string* output) {
  if (output == nullptr) return false;
  // Same contract as the prefix version: a full copy and false when the suffix is empty or absent.
  if (!text.empty() && !suffix.empty() && HasSuffixString(text, suffix)) {
    *output = text.substr(0, text.size() - suffix.size());
    return true;
  }
  *output = text;
  return false;
}

std::string StripSuffixString(const std::string& text, const std::string& suffix) {
  std::string output;
  StripSuffixString(text, suffix, &output);
  return output;
}

// Each of these removes at most one pair, and only when both ends match, so "(a" and "[a)" come
// back unchanged.
std::string StripQuotes(const std::string& text) { return StripEnclosing(text, '"', '"'); }
std::string StripSingleQuotes(const std::string& text) { return StripEnclosing(text, '\'', '\''); }
std::string StripBrackets(const std::string& text) { return StripEnclosing(text, '[', ']'); }
std::string StripBraces(const std::string& text) { return StripEnclosing(text, '{', '}'); }
std::string StripParentheses(const std::string& text) { return StripEnclosing(text, '(', ')'); }

// The calls run from the inside out: whitespace, double quotes, single quotes, braces,
// parentheses, brackets, each once. The order matters: "([a])" loses its parentheses and then its
// brackets, giving "a", while "[(a)]" starts with a bracket when parentheses are tried and ends as
// "(a)". Whitespace inside the text goes too.
std::string StripAllEnclosingPunctuationAndWhitespace(const std::string& text) {
  return StripBrackets(
      StripParentheses(StripBraces(StripSingleQuotes(StripQuotes(RemoveAllWhitespace(text))))));
}

// ----- Whitespace, sub-texts, case. -----

void RemoveLeadingWhitespace(const std::string& text, std::string* output) {
  if (output == nullptr) return;
  // For a text of whitespace alone this index reaches size(), where substr still returns an empty
  // string instead of throwing.
  size_t first = 0;
  while (first < text.size() && IsWhitespace(text[first])) ++first;
  *output = text.substr(first);
}

std::string RemoveLeadingWhitespace(const std::string& text) {
  std::string output;
  RemoveLeadingWhitespace(text, &output);
  return output;
}

void RemoveTrailingWhitespace(const std::string& text, std::string* output) {
  if (output == nullptr) return;
  // An exclusive end, so the test end > 0 both protects text[end - 1] and lets an all-whitespace
  // text shrink to nothing.
  size_t end = text.size();
  while (end > 0 && IsWhitespace(text[end - 1])) --end;
  *output = text.substr(0, end);
}

std::string RemoveTrailingWhitespace(const std::string& text) {
  std::string output;
  RemoveTrailingWhitespace(text, &output);
  return output;
}

// Shrinks each inner run to its first character, whichever kind that is, so a tab followed by a
// space leaves the tab. Leading and trailing runs vanish. `output` must not be the text itself,
// since it is cleared before the text is read.
void RemoveExtraWhitespace(const std::string& text, std::string* output) {
  if (output == nullptr) return;
  output->clear();
  output->reserve(text.size());
  bool after_whitespace = false;
  bool seen_text = false;
  for (const char c : text) {
    if (IsWhitespace(c)) {
      // Without seen_text a leading run would leave one character at the front.
      if (!after_whitespace && seen_text) output->push_back(c);
      after_whitespace = true;
    } else {
      output->push_back(c);
      after_whitespace = false;
      seen_text = true;
    }
  }
  // When a run begins it is not yet known whether text follows, so a trailing run has left one
  // character, which is dropped here.
  if (!output->empty() && IsWhitespace(output->back())) output->pop_back();
}

std::string RemoveExtraWhitespace(const std::string& text) {
  std::string output;
  RemoveExtraWhitespace(text, &output);
  return output;
}

// As with RemoveExtraWhitespace, the output is cleared before the input is read, so the two must
// be different strings.
void RemoveAllWhitespace(const std::string& text, std::string* output) {
  if (output == nullptr) return;
  output->clear();
  output->reserve(text.size());
  for (const char c : text) {
    if (!IsWhitespace(c)) output->push_back(c);
  }
}

std::string RemoveAllWhitespace(const std::string& text) {
  std::string output;
  RemoveAllWhitespace(text, &output);
  return output;
}

// Removes occurrences until none is left, including those that a removal creates. `sub` must not
// be the output string, which is overwritten first.
void Strip(const std::string& text, const std::string& sub, std::string* output) {
  if (output == nullptr) return;
  *output = text;
  // An empty `sub` would match forever; a longer one cannot match.
  if (sub.empty() || sub.size() > text.size()) return;
  // Taking "ab" out of "aabb" erases at 1 and leaves "ab"; `from` steps back from 1 to 0, so the
  // newly joined "ab" is found as well and the result is empty.
  size_t from = 0;
  for (size_t q = output->find(sub); q != std::string::npos; q = output->find(sub, from)) {
    output->erase(q, sub.size());
    // A removal can join two parts into a new occurrence starting at most len - 1 bytes earlier;
    // nothing before that changed, so the search resumes there.
    from = q >= sub.size() - 1 ? q - (sub.size() - 1) : 0;
  }
}

std::string Strip(const std::string& text, const std::string& sub) {
  std::string output;
  Strip(text, sub, &output);
  return output;
}

int CountOccurrences(const std::string& text, const char target) {
  int count = 0;
  for (const char c : text) {
    if (c == target) ++count;
  }
  return count;
}

// Counts occurrences that do not overlap, since the search resumes after each match: "aa" occurs
// once in "aaa". Split relies on this matching its own way of cutting.
int CountOccurrences(const std::string& text, const std::string& sub) {
  // An empty `sub` is found at every position without moving forward, so it is defined to occur
  // zero times.
  if (sub.empty()) return 0;
  int count = 0;
  for (size_t q = text.find(sub); q != std::string::npos; q = text.find(sub, q + sub.size())) {
    ++count;
  }
  return count;
}

// Works in one pass over the original text, so inserted text is not searched again; replacing "a"
// by "aa" therefore ends, and "aba" becomes "aabaa".
std::string Replace(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::string result;
  size_t p = 0;
  for (size_t q = text.find(from); q != std::string::npos; q = text.find(from, p)) {
    result.append(text, p, q - p);
    result.append(to);
    p = q + from.size();
  }
  result.append(text, p, std::string::npos);
  return result;
}

// Changes only the letters A to Z, whatever the locale, so the bytes of multi-byte UTF-8
// characters pass through unchanged.
std::string ToLowerCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string ToUpperCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

// Inherits the limits of ToLowerCase: letters outside A to Z must match byte for byte.
bool EqualsIgnoreCase(const std::string& one, const std::string& two) {
  return ToLowerCase(one) == ToLowerCase(two);
}

std::string StrCat(const std::string& a, const std::string& b) { return a + b; }
std::string StrCat(const std::string& a, const std::string& b, const std::string& c) {
  return a + b + c;
}
std::string StrCat(const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d) {
  return a + b + c + d;
}
std::string StrCat(const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d, const std::string& e) {
  return a + b + c + d + e;
}
std::string StrCat(const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d, const std::string& e, const std::string& f) {
  return a + b + c + d + e + f;
}

// ----- Splitting. -----

bool Split(const std::string& text, const std::string& delimiter, const bool skip_empty,
           std::vector<std::string>* output) {
  // Nothing to split counts as success, even with a null output, and leaves *output alone.
  // Otherwise pieces are appended after whatever the vector already holds; it is not cleared.
  if (text.empty() || delimiter.empty()) return true;
  if (output == nullptr) return false;
  // Room for every piece at once: occurrences + 1.
  output->reserve(output->size() + CountOccurrences(text, delimiter) + 1);
  SplitOnText(text, delimiter, skip_empty, output);
  return true;
}

// An empty string among the delimiters keeps the text whole, because SplitOnTexts stops at it.
bool Split(const std::string& text, const std::set<std::string>& delimiters, const bool skip_empty,
           std::vector<std::string>* output) {
  if (text.empty() || delimiters.empty()) return true;
  if (output == nullptr) return false;
  SplitOnTexts(text, delimiters, skip_empty, output);
  return true;
}

// Here a final delimiter adds no empty piece, in contrast to the overloads that take text
// delimiters.
bool Split(const std::string& text, const std::set<char>& delimiters, const bool skip_empty,
           std::vector<std::string>* output) {
  if (text.empty() || delimiters.empty()) return true;
  if (output == nullptr) return false;
  SplitOnChars(text, delimiters, skip_empty, output);
  return true;
}

// The set overloads need no reserve step. Pieces join those already in the set, so its size says
// nothing about how many pieces the text had.
bool Split(const std::string& text, const std::string& delimiter, const bool skip_empty,
           std::set<std::string>* output) {
  if (text.empty() || delimiter.empty()) return true;
  if (output == nullptr) return false;
  SplitOnText(text, delimiter, skip_empty, output);
  return true;
}

bool Split(const std::string& text, const std::set<std::string>& delimiters, const bool skip_empty,
           std::set<std::string>* output) {
  if (text.empty() || delimiters.empty()) return true;
  if (output == nullptr) return false;
  SplitOnTexts(text, delimiters, skip_empty, output);
  return true;
}

// Keeps the SplitOnChars rule for the end of the text: "a," adds only "a", even without
// skip_empty.
bool Split(const std::string& text, const std::set<char>& delimiters, const bool skip_empty,
           std::set<std::string>* output) {
  if (text.empty() || delimiters.empty()) return true;
  if (output == nullptr) return false;
  SplitOnChars(text, delimiters, skip_empty, output);
  return true;
}

// Splits one line with double-quoted fields and hands out views: plain fields point into `line`,
// quoted ones into *unquoted. Both must stay alive and unchanged while the views are used. False
// means a null argument or a quote that was never closed; in the latter case the fields found so
// far, with the open one last, are still delivered.
bool SplitDelimitedLineInPlace(const std::string_view line, const std::string& delimiter,
                               std::vector<std::string_view>* fields, std::string* unquoted,
                               size_t* unclosed_field) {
  if (fields == nullptr || unquoted == nullptr) return false;
  fields->clear();
  // Reusing the buffer invalidates the quoted views from an earlier call, so those must be
  // finished with by now.
  unquoted->clear();
  // Without a delimiter the line is a single field, with any quotes left in it.
  if (delimiter.empty()) {
    fields->push_back(line);
    return true;
  }
  // A delimiter of one character, the common case, is found by a scan for that character.
  const std::string_view separator = delimiter;
  const auto next_delimiter = [line, separator](const size_t from) {
    return separator.size() == 1 ? line.find(separator[0], from) : line.find(separator, from);
  };
  // Start of the next field; it may equal line.size() when the line ends with a delimiter.
  size_t p = 0;
  while (true) {
    // A quote counts only as the first character of a field; in a field such as a"b it is ordinary
    // text.
    if (p < line.size() && line[p] == '"') {
      // The texts of a line's quoted fields are never longer than the line, so once room for it
      // is made, *unquoted never moves and the views into it stay valid.
      if (unquoted->empty()) unquoted->reserve(line.size());
      // All quoted fields of the line share one buffer, so each remembers where its own text
      // begins.
      const size_t start = unquoted->size();
      // The view is built on demand, after the last append, so that its length covers the whole
      // field.
      const auto quoted_field = [unquoted, start]() {
        return std::string_view(unquoted->data() + start, unquoted->size() - start);
      };
      size_t q = p + 1;
      while (true) {
        const size_t quote = line.find('"', q);
        if (quote == std::string_view::npos) {
          fields->push_back(quoted_field());
          if (unclosed_field != nullptr) *unclosed_field = fields->size() - 1;
          return false;
        }
        unquoted->append(line.data() + q, quote - q);
        // A doubled quote stands for one quote character. In "a""b" the quote at 2 is followed by
        // one at 3, so a single quote is stored and the search goes on at 4; the quote at 5 has no
        // partner and closes the field, whose text is a"b.
        if (quote + 1 < line.size() && line[quote + 1] == '"') {
          unquoted->push_back('"');
          q = quote + 2;
          continue;
        }
        p = quote + 1;
        break;
      }
      const size_t end = next_delimiter(p);
      // Text between the closing quote and the next delimiter belongs to the field, so "a"x yields
      // ax. Delimiters inside the quotes have been passed over, because the search for one starts
      // only here.
      unquoted->append(line.data() + p, (end == std::string_view::npos ? line.size() : end) - p);
      fields->push_back(quoted_field());
      if (end == std::string_view::npos) break;
      p = end + separator.size();
      continue;
    }
    const size_t end = next_delimiter(p);
    // After a trailing delimiter p equals line.size() and this adds an empty field, so "a," has
    // two fields; an empty line has one.
    fields->push_back(line.substr(p, (end == std::string_view::npos ? line.size() : end) - p));
    if (end == std::string_view::npos) break;
    p = end + separator.size();
  }
  return true;
}

// Copying counterpart of SplitDelimitedLineInPlace: the fields own their text and outlive the
// line. `line` must not be an element of *fields, because the views still point into it while the
// elements are overwritten.
bool SplitDelimitedLine(const std::string& line, const std::string& delimiter,
                        std::vector<std::string>* fields, size_t* unclosed_field) {
  if (fields == nullptr) return false;
  // Kept from call to call, so that splitting line after line allocates nothing once they have
  // room.
  thread_local std::vector<std::string_view> views;
  thread_local std::string unquoted;
  const bool closed = SplitDelimitedLineInPlace(line, delimiter, &views, &unquoted, unclosed_field);
  // Resizing and then assigning reuses the strings already in the vector along with their
  // capacity, and drops fields left over from a longer line.
  fields->resize(views.size());
  for (size_t i = 0; i < views.size(); ++i) (*fields)[i].assign(views[i]);
  return closed;
}

// ----- Joining. -----

bool Join(const std::vector<std::string>& input, const std::string& delimiter,
          std::string* output) {
  return JoinWith(input, delimiter, StringText, output);
}
std::string Join(const std::vector<std::string>& input, const std::string& delimiter) {
  return JoinToString(input, delimiter, StringText);
}
// Elements of a set come out in the set's order, each once, whatever order they were inserted in.
bool Join(const std::set<std::string>& input, const std::string& delimiter, std::string* output) {
  return JoinWith(input, delimiter, StringText, output);
}
std::string Join(const std::set<std::string>& input, const std::string& delimiter) {
  return JoinToString(input, delimiter, StringText);
}
bool Join(const std::vector<char>& input, const std::string& delimiter, std::string* output) {
  return JoinWith(input, delimiter, CharText, output);
}
std::string Join(const std::vector<char>& input, const std::string& delimiter) {
  return JoinToString(input, delimiter, CharText);
}
bool Join(const std::vector<bool>& input, const std::string& delimiter, std::string* output) {
  return JoinWith(input, delimiter, BoolText, output);
}
std::string Join(const std::vector<bool>& input, const std::string& delimiter) {
  return JoinToString(input, delimiter, BoolText);
}
// A set of bool holds at most two elements, so with "," the longest possible result is "0,1".
bool Join(const std::set<bool>& input, const std::string& delimiter, std::string* output) {
  return JoinWith(input, delimiter, BoolText, output);
}
std::string Join(const std::set<bool>& input, const std::string& delimiter) {
  return JoinToString(input, delimiter, BoolText);
}
bool Join(const std::vector<int>& input, const std::string& delimiter, std::string* output) {
  return JoinWith(input, delimiter, IntText, output);
}
std::string Join(const std::vector<int>& input, const std::string& delimiter) {
  return JoinToString(input, delimiter, IntText);
}
// The order is numeric because the set compares ints, not their texts: 2 comes before 10.
bool Join(const std::set<int>& input, const std::string& delimiter, std::string* output) {
  return JoinWith(input, delimiter, IntText, output);
}
std::string Join(const std::set<int>& input, const std::string& delimiter) {
  return JoinToString(input, delimiter, IntText);
}
// Elements are written by Itoa with six significant digits, so joining is not a lossless way to
// store doubles: 1234567 becomes 1.23457e+06.
bool Join(const std::vector<double>& input, const std::string& delimiter, std::string* output) {
  return JoinWith(input, delimiter, DoubleText, output);
}
std::string Join(const std::vector<double>& input, const std::string& delimiter) {
  return JoinToString(input, delimiter, DoubleText);
}
bool Join(const std::set<double>& input, const std::string& delimiter, std::string* output) {
  return JoinWith(input, delimiter, DoubleText, output);
}
std::string Join(const std::set<double>& input, const std::string& delimiter) {
  return JoinToString(input, delimiter, DoubleText);
}

// True when one insertion, deletion, substitution or swap of two neighbouring characters turns one
// text into the other. Equal texts give false, as they are no edit apart.
bool OneEditApart(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  // `longer` is at least as long as `shorter`, so the unsigned subtraction cannot wrap. Ruling out
  // equal texts here also guarantees that texts of equal length differ at some valid index below.
  if (longer.size() - shorter.size() > 1 || a == b) return false;
  size_t start = 0;
  while (start < shorter.size() && shorter[start] == longer[start]) ++start;
  if (shorter.size() < longer.size()) {
    // Skips the one extra character of the longer text: "cat" and "cart" first differ at 2, and
    // "t" matches what follows the "r".
    return shorter.compare(start, std::string::npos, longer, start + 1, std::string::npos) == 0;
  }
  if (shorter.compare(start + 1, std::string::npos, longer, start + 1, std::string::npos) == 0) {
    return true;
  }
  // What remains is the swap: "form" and "from" first differ at 1, the pairs "or" and "ro" mirror
  // each other, and the rest, "m", agrees. The bound check keeps start + 1 inside both texts.
  return start + 1 < shorter.size() && shorter[start] == longer[start + 1] &&
         shorter[start + 1] == longer[start] &&
         shorter.compare(start + 2, std::string::npos, longer, start + 2, std::string::npos) == 0;
}

std::string ListInWords(const std::vector<std::string>& words, const std::string& conjunction) {
  std::string text;
  for (size_t k = 0; k < words.size(); ++k) {
    // The last word gets the conjunction and the earlier ones a comma: three words a, b, c with
    // "and" give "a, b and c", with no comma before "and". A single word stands alone, and an
    // empty list gives an empty text.
    if (k > 0) text += k + 1 == words.size() ? " " + conjunction + " " : ", ";
    text += words[k];
  }
  return text;
}

// ----- Number tests. -----

bool IsStringDigit(const char c) { return c >= '0' && c <= '9'; }

bool IsStringDigit(const std::string& text) { return text.size() == 1 && IsStringDigit(text[0]); }

// An empty text gives true, because no character contradicts it; a caller that needs at least one
// digit must check for that itself.
bool IsAllDigits(const std::string& text) {
  for (const char c : text) {
    if (!IsStringDigit(c)) return false;
  }
  return true;
}

namespace {

// Judges form only, not whether the text can be converted: "(5)" is numeric here, yet Stod refuses
// it because strtod cannot read the parentheses.
bool IsNumericText(const std::string_view text) {
  // Peel signs and enclosing parentheses, one layer at a time, by index rather than by copy.
  size_t begin = 0;
  size_t end = text.size();
  // Signs and parentheses may alternate: "(-(5))" shrinks to "-(5)", "(5)" and then "5". An
  // opening parenthesis without a closing one at the far end stops the peeling and fails the digit
  // scan below.
  while (begin < end) {
    if (IsSign(text[begin])) {
      ++begin;
    } else if (text[begin] == '(' && end - begin >= 2 && text[end - 1] == ')') {
      ++begin;
      --end;
    } else {
      break;
    }
  }
  // Nothing is left of "", "+" or "()" after peeling, and a lone point has no digit.
  if (begin == end || (end - begin == 1 && text[begin] == '.')) return false;
  // Only a lower-case x marks a hexadecimal text; "0X1F" goes on to the decimal scan and fails at
  // the X.
  if (end - begin >= 2 && text[begin] == '0' && text[begin + 1] == 'x') {
    for (size_t i = begin + 2; i < end; ++i) {
      if (!IsHexDigit(text[i])) return false;
    }
    return true;
  }
  bool seen_point = false;
  for (size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (IsStringDigit(c)) continue;
    if (c == '.') {
      if (seen_point) return false;
      seen_point = true;
      continue;
    }
    // An exponent has to run to the end of the peeled text: in "1.5e-3" the letter at 3 leaves
    // "e-3", which qualifies.
    if (IsExponentLetter(c)) return IsExponentPart(text, i, end);
    return false;
  }
  return true;
}

// Recognises the zero forms that the range checks of the converters would otherwise refuse, since
// they treat a zero result as underflow.
bool IsZeroText(const std::string_view text) {
  if (text.empty()) return false;
  // Worked on by index: Stod asks this of every data cell, so it must not allocate.
  const size_t begin = text[0] == '-' ? 1 : 0;
  const size_t size = text.size() - begin;
  // Settles the most common spellings before the general walk over the pieces.
  if (text.substr(begin, size) == "0.0" || text.substr(begin, size) == "0") return true;
  // The body's pieces between dots, empty pieces skipped.
  size_t piece_begin[2] = {0, 0};
  size_t piece_end[2] = {0, 0};
  int pieces = 0;
  for (size_t i = begin; i < text.size();) {
    if (text[i] == '.') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] != '.') ++j;
    // A third piece, as in "0.0.0", means more than one point between digits, so the text is no
    // zero.
    if (pieces == 2) return false;
    piece_begin[pieces] = i;
    piece_end[pieces] = j;
    ++pieces;
    i = j;
  }
  if (pieces == 0) return false;
  // The first piece may hold zeros only; an exponent is accepted just in the second. For
  // "000.00e5" the pieces are "000" and "00e5", and the letter at 6 starts the valid exponent
  // "e5".
  for (size_t i = piece_begin[0]; i < piece_end[0]; ++i) {
    if (text[i] != '0') return false;
  }
  if (pieces == 1) return true;
  for (size_t k = piece_begin[1]; k < piece_end[1]; ++k) {
    if (text[k] == '0') continue;
    if (IsExponentLetter(text[k])) return IsExponentPart(text, k, piece_end[1]);
    return false;
  }
  return true;
}

// Converts a decimal text with at most a leading '-' in place with from_chars, which rounds as
// strtod does. True when it took the whole text and gave a finite value of magnitude above the
// smallest normal double: the value Stod gives such a text (a zero text only ever converts to
// zero). Other forms (hexadecimal, a leading '+') are left to strtod.
bool ConvertPlainDecimal(const std::string_view text, double* value) {
  const size_t body = !text.empty() && text[0] == '-' ? 1 : 0;
  // Requiring a digit or point first keeps out words such as "inf" and "nan", which from_chars
  // would accept.
  if (body >= text.size() || !(IsStringDigit(text[body]) || text[body] == '.') ||
      (text.size() >= body + 2 && text[body + 1] == 'x')) {
    return false;
  }
  // The result stays in a local until every check has passed, so a refused text leaves *value
  // alone for the next attempt.
  double parsed = 0.0;
  const char* const last = text.data() + text.size();
  const std::from_chars_result result =
      std::from_chars(text.data(), last, parsed, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != last || std::fabs(parsed) <= kSmallestNormal ||
      std::isinf(parsed)) {
    return false;
  }
  *value = parsed;
  return true;
}

// The value of a text that is numeric and not a zero text, by strtod on a terminated copy.
bool ConvertNonZero(const std::string_view text, double* value) {
  // strtod needs a terminated text and a view has no terminator. Up to 63 characters fit on the
  // stack with theirs; longer texts pay for a heap copy.
  char buffer[64];
  std::string long_copy;
  const char* start = buffer;
  if (text.size() < sizeof(buffer)) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
  } else {
    long_copy.assign(text.data(), text.size());
    start = long_copy.c_str();
  }
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(start, &end);
  // The range is judged from the value itself, so errno is merely put back to zero: overflow shows
  // up as infinity, underflow as zero or a magnitude at or below the limit. *value has been
  // written even when the result is false.
  errno = 0;
  if (*value == 0.0 || std::fabs(*value) <= kSmallestNormal || std::isinf(*value)) return false;
  return end == start + text.size();
}

}  // namespace

bool IsNumeric(const std::string& text) { return IsNumericText(text); }

bool IsZeroString(const std::string& text) { return IsZeroText(text); }

// Tests only the exponent part by itself, such as "e-5"; the overload with a value takes a whole
// number such as "1.5e-5".
bool IsScientificNotation(const std::string& text) { return IsExponentPart(text, 0, text.size()); }

bool IsScientificNotation(const std::string& text, double* value) {
  if (!IsNumeric(text)) return false;
  size_t letter = text.find('e');
  if (letter == std::string::npos) letter = text.find('E');
  // The letter needs something on both sides, which also keeps the two substr calls below from
  // being given empty parts.
  if (letter == std::string::npos || letter == 0 || letter == text.size() - 1) return false;
  // The mantissa has to be numeric without its exponent: "+e5" as a whole passes IsNumeric, but
  // "+" alone does not.
  if (!IsNumeric(text.substr(0, letter))) return false;
  if (!IsScientificNotation(text.substr(letter))) return false;
  // The return value speaks for the form alone; whether Stod could convert the number is not part
  // of it.
  if (value != nullptr) Stod(text, value);
  return true;
}

// Stricter than IsScientificNotation: the exponent must carry an explicit sign. "1e+5" qualifies,
// "1e5" does not.
bool IsScientificNotationWithSign(const std::string& text, double* value) {
  const size_t lower = text.find('e');
  const size_t upper = text.find('E');
  // The comparison is true when both letters occur or neither does, so exactly one kind gets
  // through. The signs are tested the same way below.
  if ((lower == std::string::npos) == (upper == std::string::npos)) return false;
  const size_t plus = text.find('+');
  const size_t minus = text.find('-');
  if ((plus == std::string::npos) == (minus == std::string::npos)) return false;
  const size_t letter = lower != std::string::npos ? lower : upper;
  const size_t sign = plus != std::string::npos ? plus : minus;
  // find returns the first sign, so a signed mantissa fails here: in "-1e-5" the sign is at 0
  // while the letter is at 2.
  if (sign != letter + 1) return false;
  return IsScientificNotation(text, value);
}

// ----- Integer parsing. -----

bool Stoi(const std::string& text, char* value) { return StoiSigned(text, value); }
// The pointer type selects both the range and the signedness: "300" is refused for an 8-bit
// unsigned char and accepted for unsigned short. The char overloads store the number, not the
// digit character.
bool Stoi(const std::string& text, unsigned char* value) { return StoiUnsigned(text, value); }
bool Stoi(const std::string& text, short* value) { return StoiSigned(text, value); }
bool Stoi(const std::string& text, unsigned short* value) { return StoiUnsigned(text, value); }
bool Stoi(const std::string& text, int* value) { return StoiSigned(text, value); }
bool Stoi(const std::string& text, unsigned int* value) { return StoiUnsigned(text, value); }

// Parses straight into *value, so unlike the narrower types it may change the target even when it
// returns false.
bool Stoi(const std::string& text, long* value) {
  if (value == nullptr) return false;
  return ParseSignedLong(text, value);
}

bool Stoi(const std::string& text, unsigned long* value) {
  if (value == nullptr || text.find('-') != std::string::npos) return false;
  return ParseUnsignedLong(text, value);
}

// sscanf is content with a leading number, so "12abc" gives 12 here, while the overload for long
// refuses it.
bool Stoi(const std::string& text, long long* value) {
  if (value == nullptr) return false;
  errno = 0;
  if (std::sscanf(text.c_str(), "%lld", value) != 1) return false;
  if (errno == ERANGE) {
    errno = 0;
    return false;
  }
  return true;
}

bool Stoi(const std::string& text, unsigned long long* value) {
  // %llu, like strtoul, would accept a minus sign and wrap the value, so '-' is refused before
  // scanning.
  if (value == nullptr || text.find('-') != std::string::npos) return false;
  errno = 0;
  if (std::sscanf(text.c_str(), "%llu", value) != 1) return false;
  if (errno == ERANGE) {
    errno = 0;
    return false;
  }
  return true;
}

// Accepts just 0, 1, true and false, the words in any letter case. Anything else, including "2" or
// surrounding blanks, returns false and leaves *value alone.
bool Stoi(const std::string& text, bool* value) {
  if (value == nullptr) return false;
  const std::string lower = ToLowerCase(text);
  if (lower == "0" || lower == "false") {
    *value = false;
    return true;
  }
  if (lower == "1" || lower == "true") {
    *value = true;
    return true;
  }
  return false;
}

// ----- Floating-point parsing. -----

bool Stod(const std::string& text, double* value) { return StodText(text, value); }

bool StodText(const std::string_view text, double* value) {
  if (value == nullptr) return false;
  // Tried first because it needs neither allocation nor a library call; it writes *value only when
  // it succeeds, so falling through is harmless.
  if (StodShortDecimal(text, value)) return true;
  const size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view denominator = text.substr(slash + 1);
    if (denominator.find('/') != std::string_view::npos) return false;
    double top = 0.0;
    double bottom = 0.0;
    // Each side goes through the full parser again, but only one level deep, since a second slash
    // has just been refused. "3/4" gives 0.75.
    if (!StodText(text.substr(0, slash), &top) || !StodText(denominator, &bottom)) return false;
    *value = top / bottom;
    return true;
  }
  if (!IsNumericText(text)) return false;
  // Comes before the zero test because non-zero numbers are settled here; zeros are turned down by
  // its magnitude check and then caught by IsZeroText.
  if (ConvertPlainDecimal(text, value)) return true;
  if (IsZeroText(text)) {
    *value = 0.0;
    return true;
  }
  // What arrives here includes forms that from_chars does not take as a whole, such as "+5" or
  // "0x1F", which strtod reads as 5 and 31.
  return ConvertNonZero(text, value);
}

// False means only that this path does not apply, not that the text is no number; the caller then
// has to try the general one.
bool StodShortDecimal(const std::string_view text, double* value) {
  // The digits as a whole number that a double holds exactly, divided by a power of ten that a
  // double holds exactly: one correctly rounded division gives the double nearest to the text, as
  // from_chars and strtod give it. Every zero text gives +0, as Stod gives it.
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr size_t kMostFractionDigits = 22;
  // 19 digits always fit 64 bits.
  constexpr size_t kMostDigits = 19;
  // For "-12.5" the sign is noted and skipped, the mantissa becomes 125 with one fraction digit,
  // and 125 / 10 gives 12.5, negated at the end. ".5" works as well, with no digits before the
  // point.
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  p += negative ? 1 : 0;
  const char* const digits_begin = p;
  uint64_t mantissa = 0;
  while (p != end && IsStringDigit(*p)) mantissa = 10 * mantissa + static_cast<uint64_t>(*p++ - '0');
  size_t digits = static_cast<size_t>(p - digits_begin);
  size_t fraction = 0;
  if (p != end && *p == '.') {
    const char* const fraction_begin = ++p;
    while (p != end && IsStringDigit(*p)) {
      mantissa = 10 * mantissa + static_cast<uint64_t>(*p++ - '0');
    }
    fraction = static_cast<size_t>(p - fraction_begin);
    // A point without digits after it, as in "5.", is left to the general path.
    if (fraction == 0) return false;
    digits += fraction;
  }
  // Any other character, such as an exponent letter or a slash, stops the scan before the end.
  // More fraction digits than the table has powers for are turned away here, which keeps the index
  // into it valid.
  if (p != end || digits == 0 || fraction > kMostFractionDigits) return false;
  if (digits > kMostDigits) {
    // Leading zeros add nothing; the mantissa of more digits than that has wrapped.
    size_t leading_zeros = 0;
    // Zeros directly after the point count as leading too, because they do not enlarge the
    // mantissa either. A text of 21 zeros and a 1 has 22 digits but one significant digit, so its
    // mantissa is still exact.
    for (const char* q = digits_begin; q != end && (*q == '0' || *q == '.'); ++q) {
      leading_zeros += *q == '0' ? 1 : 0;
    }
    if (digits - leading_zeros > kMostDigits) return false;
  }
  // Up to 2^53 a double holds every whole number; 9007199254740993 is the first it cannot, and
  // goes to the general path.
  if (mantissa > (uint64_t{1} << 53)) return false;
  if (mantissa == 0) {
    *value = 0.0;
    return true;
  }
  const double magnitude = static_cast<double>(mantissa) / kPowersOfTen[fraction];
  *value = negative ? -magnitude : magnitude;
  return true;
}

// The null check belongs here because ScanFloating writes through `value` unchecked. Format and
// type must change together: %Lf makes sscanf store a long double.
bool Stod(const std::string& text, long double* value) {
  if (value == nullptr) return false;
  return ScanFloating<long double>(text, "%Lf", LDBL_MAX, value);
}

// Parses and divides in float, so "1/3" is rounded to float at each step rather than once from a
// double.
bool Stof(const std::string& text, float* value) {
  if (value == nullptr) return false;
  return ScanFloating<float>(text, "%f", FLT_MAX, value);
}

// ----- Rewriting scientific notation. -----

namespace {

// One rewriting step on the text remaining: appends the chunk it produces (the text up to and
// including the next number in scientific notation, rewritten, or up to a letter e or E that
// starts none) to *out and returns how much of the text the chunk took. Reads the text where it
// stands, so that a text with many such letters is rewritten in one pass.
size_t RewriteNextScientificNumber(const std::string_view r, std::string* out) {
  const size_t d = r.find_first_of("eE");
  // A letter at the very end has no room for an exponent, so the remaining text is finished in one
  // step.
  if (d == std::string_view::npos || d == r.size() - 1) {
    out->append(r);
    return r.size();
  }
  // Takes the letter along with the text before it, so each step consumes at least one character
  // and the next one starts past this letter.
  const auto pass_over_letter = [&]() {
    out->append(r.substr(0, d + 1));
    return d + 1;
  };
  // Must come before r[d - 1] is read. It also settles "1e2e3": after "1e2" has been taken, the
  // rest "e3" has no mantissa left and passes unchanged.
  if (d == 0) return pass_over_letter();
  const char next = r[d + 1];
  const char prev = r[d - 1];
  if (!(IsSign(next) || IsStringDigit(next)) || !(prev == '.' || IsStringDigit(prev))) {
    return pass_over_letter();
  }
  // Mantissa: digits and at most one '.', leftwards from the letter.
  size_t m_start = d;
  bool m_point = false;
  bool m_digit = false;
  // Stops at a second point, so for "1.2.3e5" the mantissa is "2.3" and the "1." before it is
  // plain text.
  while (m_start > 0) {
    const char c = r[m_start - 1];
    if (IsStringDigit(c)) {
      m_digit = true;
    } else if (c == '.' && !m_point) {
      m_point = true;
    } else {
      break;
    }
    --m_start;
  }
  // A lone point before the letter, as in ".e5", is no mantissa.
  if (!m_digit) return pass_over_letter();
  // Exponent: one sign right after the letter, then digits.
  size_t e_end = d + 1;
  const bool negative = r[e_end] == '-';
  if (IsSign(r[e_end])) ++e_end;
  const size_t digits_from = e_end;
  while (e_end < r.size() && IsStringDigit(r[e_end])) ++e_end;
  // A sign without digits, as in "2e+x", is no exponent.
  if (e_end == digits_from) return pass_over_letter();
  const std::string_view mantissa = r.substr(m_start, d - m_start);
  double unused = 0.0;
  // The mantissa is parsed only to see whether it converts; if it does not, the whole remaining
  // text is copied unchanged.
  if (!Stod(std::string(mantissa), &unused)) {
    out->append(r);
    return r.size();
  }
  // For "v=1.5e-3m" the letter is at 5: "v=1.5" is copied, then "*10^(", "-", "3" and ")", and 8
  // is returned, so "m" is left for the next step. A plus sign is dropped: "2e+6" becomes
  // "2*10^(6)".
  out->append(r.substr(0, d));
  out->append("*10^(");
  if (negative) out->push_back('-');
  out->append(r.substr(digits_from, e_end - digits_from));
  out->push_back(')');
  return e_end;
}

}  // namespace

// Performs one step on a pair: `first` receives the rewritten chunk and `second` keeps the text
// still to do. `first` is replaced on each call, so a caller that repeats this until `second` is
// empty has to collect the chunks itself.
void RemoveScientificNotationInternal(std::pair<std::string, std::string>* state) {
  if (state == nullptr) return;
  // The text moves into a local because `second` is reassigned from it while the rewriting step
  // reads it through a view.
  const std::string rest = std::move(state->second);
  state->first.clear();
  state->second = rest.substr(RewriteNextScientificNumber(rest, &state->first));
}

// The view only moves forward over `text`, and each step takes at least one character from a
// non-empty rest, so the loop ends.
std::string RemoveScientificNotation(const std::string& text) {
  std::string result;
  std::string_view rest = text;
  while (!rest.empty()) rest.remove_prefix(RewriteNextScientificNumber(rest, &result));
  return result;
}

// ----- Formatting. -----

std::string Itoa(const bool value) { return value ? "1" : "0"; }
std::string Itoa(const short value) { return std::to_string(value); }
std::string Itoa(const unsigned short value) { return std::to_string(value); }
std::string Itoa(const int value) { return std::to_string(value); }
std::string Itoa(const unsigned int value) { return std::to_string(value); }
std::string Itoa(const long& value) { return std::to_string(value); }
std::string Itoa(const unsigned long& value) { return std::to_string(value); }
std::string Itoa(const long long& value) { return std::to_string(value); }
std::string Itoa(const unsigned long long& value) { return std::to_string(value); }

std::string Itoa(const double& value) {
  // %g with precision 6 is the default stream notation, without a stream per call.
  char buffer[32];
  // 32 bytes are ample: six significant digits with sign, point and a three-digit exponent, such
  // as -1.23457e-308, take 13 characters. An error reported by snprintf gives an empty string.
  const int length = std::snprintf(buffer, sizeof(buffer), "%g", value);
  return std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}

// Widening a float to double is exact, and six digits hide the binary remainder, so 0.1f prints as
// 0.1.
std::string Itoa(const float& value) { return Itoa(static_cast<double>(value)); }

// `precision` counts digits after the point, and trailing zeros stay: 2.5 with 3 gives "2.500".
std::string Itoa(const double& value, const int precision) {
  // Zero or less selects the default notation rather than no decimals, so 2.5 with 0 stays "2.5".
  if (precision <= 0) return Itoa(value);
  std::ostringstream stream;
  stream << std::fixed << std::setprecision(precision) << value;
  return stream.str();
}

std::string Itoa(const float& value, const int precision) {
  return Itoa(static_cast<double>(value), precision);
}

// ----- Raw readers. -----

double ParseDouble(const char* bytes, const int offset) { return ReadRaw<double>(bytes, offset); }
// The two pointer types serve callers with either kind of byte buffer. `offset` counts bytes, not
// elements, and need not be a multiple of the value's size.
double ParseDouble(const unsigned char* bytes, const int offset) {
  return ReadRaw<double>(bytes, offset);
}
float ParseFloat(const char* bytes, const int offset) { return ReadRaw<float>(bytes, offset); }
float ParseFloat(const unsigned char* bytes, const int offset) {
  return ReadRaw<float>(bytes, offset);
}
// Reads exactly 32 bits whatever the width of int, so the stored layout does not change with the
// platform's int.
int ParseInt(const char* bytes, const int offset) { return ReadRaw<int32_t>(bytes, offset); }
int ParseInt(const unsigned char* bytes, const int offset) {
  return ReadRaw<int32_t>(bytes, offset);
}

}  // namespace string_utils
