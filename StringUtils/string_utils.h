#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Byte-wise text and number helpers. Whitespace is the classic-locale set (blank, \t, \n, \v, \f,
// \r). Writing forms take their output pointer last and do nothing (returning false where they
// return a bool) when it is null; returning forms build a fresh string.
namespace string_utils {

// ---------------------------------------------------------------------------------------------
// Prefixes, suffixes and enclosing characters.
// ---------------------------------------------------------------------------------------------

// Appends `text` to *message when message is not null: how a function whose caller may want no
// message (passing null) adds to it.
void AppendIfGiven(std::string* message, const std::string& text);

// True when `prefix` is empty; false when `text` is empty or shorter; else whether it starts so.
bool HasPrefixString(const std::string& text, const std::string& prefix);
// The same test at the end of `text`.
bool HasSuffixString(const std::string& text, const std::string& suffix);

// When both texts are non-empty and `text` begins with `prefix`, writes the rest and returns true;
// otherwise writes the whole text and returns false. Null output: false, nothing written.
bool StripPrefixString(const std::string& text, const std::string& prefix, std::string* output);
std::string StripPrefixString(const std::string& text, const std::string& prefix);
bool StripSuffixString(const std::string& text, const std::string& suffix, std::string* output);
std::string StripSuffixString(const std::string& text, const std::string& suffix);

// Remove one enclosing pair when the text both begins and ends with it; else return a copy.
std::string StripQuotes(const std::string& text);
std::string StripSingleQuotes(const std::string& text);
std::string StripBrackets(const std::string& text);
std::string StripBraces(const std::string& text);
std::string StripParentheses(const std::string& text);
// All whitespace removed, then quotes, single quotes, braces, parentheses and brackets stripped
// once each, in that order.
std::string StripAllEnclosingPunctuationAndWhitespace(const std::string& text);

// ---------------------------------------------------------------------------------------------
// Whitespace, sub-texts and case.
// ---------------------------------------------------------------------------------------------

void RemoveLeadingWhitespace(const std::string& text, std::string* output);
std::string RemoveLeadingWhitespace(const std::string& text);
void RemoveTrailingWhitespace(const std::string& text, std::string* output);
std::string RemoveTrailingWhitespace(const std::string& text);
// Leading and trailing whitespace dropped, each inner run reduced to its first byte.
void RemoveExtraWhitespace(const std::string& text, std::string* output);
std::string RemoveExtraWhitespace(const std::string& text);
void RemoveAllWhitespace(const std::string& text, std::string* output);
std::string RemoveAllWhitespace(const std::string& text);

// Removes every occurrence of `sub`, also those formed by earlier removals. An empty `sub`, or one
// longer than the text, leaves the text unchanged.
void Strip(const std::string& text, const std::string& sub, std::string* output);
std::string Strip(const std::string& text, const std::string& sub);

int CountOccurrences(const std::string& text, char target);
// Non-overlapping occurrences from the left; 0 for an empty `sub`.
int CountOccurrences(const std::string& text, const std::string& sub);
// Every non-overlapping occurrence of `from` (left to right) replaced by `to`.
std::string Replace(const std::string& text, const std::string& from, const std::string& to);

std::string ToLowerCase(const std::string& text);
std::string ToUpperCase(const std::string& text);
bool EqualsIgnoreCase(const std::string& one, const std::string& two);

std::string StrCat(const std::string& a, const std::string& b);
std::string StrCat(const std::string& a, const std::string& b, const std::string& c);
std::string StrCat(const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d);
std::string StrCat(const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d, const std::string& e);
std::string StrCat(const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d, const std::string& e, const std::string& f);

// ---------------------------------------------------------------------------------------------
// Splitting. Pieces are appended to a vector (in order) or inserted into a set; the container is
// never cleared. An empty text or empty delimiter(s) returns true without touching the output
// (even a null one); otherwise a null output returns false. With `skip_empty`, empty pieces are
// dropped. A single delimiter text or a set of texts produces a trailing empty piece after a
// final delimiter; a set of delimiter characters never does.
// ---------------------------------------------------------------------------------------------

bool Split(const std::string& text, const std::string& delimiter, bool skip_empty,
           std::vector<std::string>* output);
// The earliest delimiter wins; at equal positions the one first in set order.
bool Split(const std::string& text, const std::set<std::string>& delimiters, bool skip_empty,
           std::vector<std::string>* output);
bool Split(const std::string& text, const std::set<char>& delimiters, bool skip_empty,
           std::vector<std::string>* output);
bool Split(const std::string& text, const std::string& delimiter, bool skip_empty,
           std::set<std::string>* output);
bool Split(const std::string& text, const std::set<std::string>& delimiters, bool skip_empty,
           std::set<std::string>* output);
bool Split(const std::string& text, const std::set<char>& delimiters, bool skip_empty,
           std::set<std::string>* output);

// Splits one line of a delimited data file into its fields (empty fields kept), replacing the
// contents of *fields. A field whose first character is a double quote is quoted, as spreadsheets
// and R's write.csv write them: it runs to its closing quote and may hold the delimiter, "" inside
// it stands for one quote character, and the enclosing quotes are not part of the field (text
// between the closing quote and the next delimiter is kept as it stands). Any other field is taken
// as it stands. The strings already in *fields are reused, so splitting line after line into one
// vector allocates only for fields longer than before. An empty delimiter gives the whole line as
// one field. Returns false when a quoted field is not closed before the end of the line (then
// *unclosed_field, when given, is its 0-based position), and for a null `fields`.
bool SplitDelimitedLine(const std::string& line, const std::string& delimiter,
                        std::vector<std::string>* fields, size_t* unclosed_field = nullptr);
// The same fields as views, replacing the contents of *fields: a field without quotes is a view
// into `line`, and a quoted one a view into *unquoted, which holds the quoted fields' texts (no
// field costs a string of its own). The views stay valid while `line` and *unquoted do and
// *unquoted is not changed. False likewise, and for a null `fields` or `unquoted`.
bool SplitDelimitedLineInPlace(std::string_view line, const std::string& delimiter,
                               std::vector<std::string_view>* fields, std::string* unquoted,
                               size_t* unclosed_field = nullptr);

// ---------------------------------------------------------------------------------------------
// Joining: elements in container order with `delimiter` between neighbours. Writing forms empty
// the output first and return false only for a null output. Numbers use the Itoa texts.
// ---------------------------------------------------------------------------------------------

bool Join(const std::vector<std::string>& input, const std::string& delimiter, std::string* output);
std::string Join(const std::vector<std::string>& input, const std::string& delimiter);
bool Join(const std::set<std::string>& input, const std::string& delimiter, std::string* output);
std::string Join(const std::set<std::string>& input, const std::string& delimiter);
bool Join(const std::vector<char>& input, const std::string& delimiter, std::string* output);
std::string Join(const std::vector<char>& input, const std::string& delimiter);
bool Join(const std::vector<bool>& input, const std::string& delimiter, std::string* output);
std::string Join(const std::vector<bool>& input, const std::string& delimiter);
bool Join(const std::set<bool>& input, const std::string& delimiter, std::string* output);
std::string Join(const std::set<bool>& input, const std::string& delimiter);
bool Join(const std::vector<int>& input, const std::string& delimiter, std::string* output);
std::string Join(const std::vector<int>& input, const std::string& delimiter);
bool Join(const std::set<int>& input, const std::string& delimiter, std::string* output);
std::string Join(const std::set<int>& input, const std::string& delimiter);
bool Join(const std::vector<double>& input, const std::string& delimiter, std::string* output);
std::string Join(const std::vector<double>& input, const std::string& delimiter);
bool Join(const std::set<double>& input, const std::string& delimiter, std::string* output);
std::string Join(const std::set<double>& input, const std::string& delimiter);

// True when one insertion, deletion, substitution or swap of two neighbouring characters turns
// `a` into `b` (a name mistyped by one key: the near misses a message names).
bool OneEditApart(const std::string& a, const std::string& b);

// The words as a sentence lists them: "a", "a and b", "a, b and c" (with "or", "a, b or c"); empty
// for no words.
std::string ListInWords(const std::vector<std::string>& words,
                        const std::string& conjunction = "and");

// ---------------------------------------------------------------------------------------------
// Number tests.
// ---------------------------------------------------------------------------------------------

bool IsStringDigit(char c);
// Exactly one character, a digit.
bool IsStringDigit(const std::string& text);
// Every byte a digit; true for an empty text.
bool IsAllDigits(const std::string& text);
// The shape of a number: signs and enclosing parentheses peeled, then "0x" + hex digits, or
// digits with at most one '.', optionally followed by an exponent part.
bool IsNumeric(const std::string& text);
// A text that denotes zero ("0", "-0", "0.0", ".0", "0.e-2", ...); a leading '+' is refused.
bool IsZeroString(const std::string& text);
// An exponent part: 'e' or 'E', then an optional sign, then digits (the sign alone suffices).
bool IsScientificNotation(const std::string& text);
// A whole number with an exponent; on true and a non-null `value`, `value` is set by Stod.
bool IsScientificNotation(const std::string& text, double* value);
// As above, and the exponent carries a sign right after the exponent letter.
bool IsScientificNotationWithSign(const std::string& text, double* value);

// ---------------------------------------------------------------------------------------------
// Integer parsing. Base 10. The strtol/strtoul forms skip leading whitespace, need the whole text
// consumed, take a zero value only from the exact text "0" and check the target's range; unsigned
// targets refuse any '-'. The long long forms scan and ignore trailing characters. The bool form
// takes "0"/"false" and "1"/"true" in any letter case. On failure the fixed-width forms leave the
// output unchanged.
// ---------------------------------------------------------------------------------------------

bool Stoi(const std::string& text, char* value);
bool Stoi(const std::string& text, unsigned char* value);
bool Stoi(const std::string& text, short* value);
bool Stoi(const std::string& text, unsigned short* value);
bool Stoi(const std::string& text, int* value);
bool Stoi(const std::string& text, unsigned int* value);
bool Stoi(const std::string& text, long* value);
bool Stoi(const std::string& text, unsigned long* value);
bool Stoi(const std::string& text, long long* value);
bool Stoi(const std::string& text, unsigned long long* value);
bool Stoi(const std::string& text, bool* value);

// ---------------------------------------------------------------------------------------------
// Floating-point parsing. A text with one '/' is a quotient of two plain numbers. Otherwise the
// text must be numeric as a whole; a zero text gives 0; any other text must convert to a finite,
// non-zero value of magnitude above the smallest normal double. Output must not be null.
// ---------------------------------------------------------------------------------------------

bool Stod(const std::string& text, double* value);
// Stod of a piece of a longer text (a cell within a line), read where it stands.
bool StodText(std::string_view text, double* value);
// The value that Stod gives a short decimal, [-]digits or [-]digits.digits (a digit on either side
// of the point at least) whose digits, leading zeros aside, fit a double's mantissa and whose
// fraction has at most 22 digits, read at once by one exact division: most cells of a data file.
// False for any other text, which Stod may still read.
bool StodShortDecimal(std::string_view text, double* value);
bool Stod(const std::string& text, long double* value);
bool Stof(const std::string& text, float* value);

// Rewrites every number in scientific notation as a power-of-ten product: "1.5e-3" gives
// "1.5*10^(-3)". Text that cannot be rewritten is copied unchanged.
std::string RemoveScientificNotation(const std::string& text);
// One rewriting step on (chunk produced, text remaining); see RemoveScientificNotation.
void RemoveScientificNotationInternal(std::pair<std::string, std::string>* state);

// ---------------------------------------------------------------------------------------------
// Formatting: integers in decimal; doubles in the default stream notation (six significant
// digits), or with a positive precision in fixed notation with that many decimals.
// ---------------------------------------------------------------------------------------------

std::string Itoa(bool value);
std::string Itoa(short value);
std::string Itoa(unsigned short value);
std::string Itoa(int value);
std::string Itoa(unsigned int value);
std::string Itoa(const long& value);
std::string Itoa(const unsigned long& value);
std::string Itoa(const long long& value);
std::string Itoa(const unsigned long long& value);
std::string Itoa(const double& value);
std::string Itoa(const float& value);
std::string Itoa(const double& value, int precision);
std::string Itoa(const float& value, int precision);

// Raw readers: the value stored at `offset` (no alignment needed) in native byte order. The caller
// guarantees the bytes exist.
double ParseDouble(const char* bytes, int offset);
double ParseDouble(const unsigned char* bytes, int offset);
float ParseFloat(const char* bytes, int offset);
float ParseFloat(const unsigned char* bytes, int offset);
int ParseInt(const char* bytes, int offset);
int ParseInt(const unsigned char* bytes, int offset);

}  // namespace string_utils

// Bit strings: texts of '0' and '1', most significant bit first. Defined in bit_strings.cc.
namespace string_utils {

// Unsigned readers. False, `value` untouched, when the text has more characters than the type
// has bits. Otherwise `value` is rebuilt from the last character (bit 0) leftwards; a character
// other than '0' and '1' stops the walk with false, `value` keeping the bits to its right. The
// empty text gives 0. `unsigned long` reads as a 32-bit type.
bool BinaryStringToValue(const std::string& bits, unsigned char* value);
bool BinaryStringToValue(const std::string& bits, unsigned short* value);
bool BinaryStringToValue(const std::string& bits, unsigned int* value);
bool BinaryStringToValue(const std::string& bits, unsigned long* value);
bool BinaryStringToValue(const std::string& bits, unsigned long long* value);

// Two's-complement readers for W-bit types: a sign character followed by a tail of at most W
// bits. The tail is summed modulo 2^W; a sign of '1' subtracts 2^(W-1), any other sign character
// counts as 0. False, `value` untouched, for a text shorter than 2, a tail longer than W or a tail
// character other than '0' and '1'. `long` reads as a 32-bit type.
bool TwosComplementStringToValue(const std::string& bits, char* value);
bool TwosComplementStringToValue(const std::string& bits, short* value);
bool TwosComplementStringToValue(const std::string& bits, int* value);
bool TwosComplementStringToValue(const std::string& bits, long* value);
bool TwosComplementStringToValue(const std::string& bits, long long* value);

// Appends ceil(length / 8) bytes: the first byte takes the first (length mod 8) characters in its
// low bits (8 when the length is a multiple of 8), each later byte the next 8 characters. Any
// character other than '1' is a clear bit. A null `bytes` is a fatal error (LogFatal, throws).
void BinaryStringToCharVector(const std::string& bits, std::vector<char>* bytes);
void BinaryStringToCharVector(const std::string& bits, std::vector<unsigned char>* bytes);

// Eight characters per byte, bit 7 first; with `spaced`, one blank between neighbouring bytes.
// Signed and unsigned bytes of the same bit pattern give the same text. `count` is the number of
// bytes to read.
std::string CharVectorToBinaryString(const bool spaced, const std::vector<unsigned char>& bytes);
std::string CharVectorToBinaryString(const bool spaced, const unsigned char* bytes,
                                     const int count);
std::string CharVectorToBinaryString(const bool spaced, const std::vector<char>& bytes);
std::string CharVectorToBinaryString(const bool spaced, const char* bytes, const int count);

}  // namespace string_utils
