/*
 * Appends integers, doubles, bools, slices and pairs of slices to a byte vector and reads them
 * back. The public functions are thin overloads for unsigned char and char that pass their
 * arguments to shared templates in the unnamed namespace. Integers and slices keep the machine's
 * byte order, doubles are stored in the reverse of it, and bool lists are packed eight to a byte.
 * The bytes carry neither type nor length, so a reader has to be the counterpart of the writer and
 * must be given the right range. Readers that test their sizes report a bad one through LogFatal.
 */
#include "GenericUtils/char_casting_utils.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "GenericUtils/logging_utils.h"
#include "StringUtils/string_utils.h"

namespace {

// A slice is a single unsigned long long. A pair takes 16 bytes in a buffer, first before second.
typedef std::pair<unsigned long long, unsigned long long> SlicePair;
// Takes 32 bytes in a buffer: the four slices in order, without padding or separators.
typedef std::pair<SlicePair, SlicePair> PairSlicePair;

// Line numbers reported with each fatal error, unsigned-byte form first,
// signed-byte form second.
struct FatalLines {
  // These are constants handed to LogFatal. They do not follow the position of the code below, so
  // moving a function does not change the number that is reported.
  uint64_t unsigned_form;
  uint64_t signed_form;
};
constexpr FatalLines kBoolSizeLines = {20, 356};
constexpr FatalLines kBoolNullLines = {37, 373};
constexpr FatalLines kBoolVectorNullLines = {42, 378};
constexpr FatalLines kSlicePairStartLines = {157, 493};
constexpr FatalLines kSlicePairSizeLines = {160, 496};
constexpr FatalLines kSlicePairVectorSizeLines = {181, 520};
constexpr FatalLines kPairSlicePairStartLines = {220, 558};
constexpr FatalLines kPairSlicePairSizeLines = {223, 561};
// The one entry that is reported together with kCharCastingHeaderFile; the others go with
// kCharCastingSourceFile.
constexpr FatalLines kIntegerVectorSizeLines = {232, 429};
constexpr FatalLines kPairSlicePairVectorSizeLines = {248, 589};
constexpr FatalLines kDoubleSizeLines = {294, 634};
constexpr FatalLines kDoubleVectorSizeLines = {310, 650};
constexpr FatalLines kDoubleNullLines = {326, 666};
constexpr FatalLines kDoubleVectorNullLines = {337, 677};
// Only the signed-byte list readers test the start themselves.
constexpr uint64_t kSlicePairVectorStartLine = 511;
constexpr uint64_t kPairSlicePairVectorStartLine = 580;

// Chosen at compile time from the byte type. Anything other than unsigned char gets the signed
// form, and plain char is the only other type used here.
template <typename Byte>
constexpr uint64_t LineFor(const FatalLines &lines) {
  return std::is_same<Byte, unsigned char>::value ? lines.unsigned_form : lines.signed_form;
}

// Leaves the sentence open: each caller adds " as ..." with the type that was wanted.
std::string SizeText(const unsigned long long size) {
  return "Cannot cast a buffer of size " + string_utils::Itoa(size);
}

// Used by the bool and double writers only. The other writers test the pointer themselves and
// return false, so the two groups react differently to null.
template <typename Byte>
void CheckNotNull(const std::vector<Byte> *bytes, const FatalLines &lines) {
  if (bytes == nullptr) LogFatal(kCharCastingSourceFile, LineFor<Byte>(lines), "Null input.");
}

// The value's bytes as they lie in memory.
template <typename T, typename Byte>
void AppendNative(const T &value, std::vector<Byte> *bytes) {
  // Copying through memcpy works for any trivially copyable T without aliasing trouble. On a
  // little-endian machine the int 258 is appended as 02 01 00 00, so these bytes can only be read
  // back on a machine of the same byte order.
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i) bytes->push_back(static_cast<Byte>(raw[i]));
}

// The double's bytes from the last in memory to the first.
template <typename Byte>
void AppendDouble(const double value, std::vector<Byte> *bytes) {
  unsigned char raw[sizeof(double)];
  std::memcpy(raw, &value, sizeof(double));
  // On a little-endian machine this puts the sign and exponent first: 1.0 lies in memory as 00 00
  // 00 00 00 00 F0 3F and is appended as 3F F0 followed by six zero bytes. The index runs one
  // ahead, from 8 down to 1, because an unsigned counter could never fall below 0 to end the loop.
  for (size_t i = sizeof(double); i > 0; --i) bytes->push_back(static_cast<Byte>(raw[i - 1]));
}

// Reverses the order used by AppendDouble. It has no length to test against, so the caller must
// guarantee eight readable bytes.
template <typename Byte>
double ReadDouble(const Byte *bytes) {
  unsigned char raw[sizeof(double)];
  for (size_t k = 0; k < sizeof(double); ++k) {
    // Byte k of the buffer goes to position 7 - k. The cast matters where char is signed: F0 is
    // then held as -16 and becomes 240 again.
    raw[sizeof(double) - 1 - k] = static_cast<unsigned char>(bytes[k]);
  }
  double value;
  std::memcpy(&value, raw, sizeof(double));
  return value;
}

// Native-order read from signed bytes. Callers are to pass ranges inside the
// vector; bytes that lie beyond it are read as zero rather than past the end of
// the buffer.
template <typename T>
T ReadNative(const unsigned long long &start, const std::vector<char> &bytes) {
  // Zeroed first, so positions the loop skips keep a defined value. Two bytes 01 01 read as an int
  // on a little-endian machine give 257.
  unsigned char raw[sizeof(T)] = {};
  const unsigned long long size = bytes.size();
  for (size_t i = 0; i < sizeof(T); ++i) {
    if (start + i < size) raw[i] = static_cast<unsigned char>(bytes[start + i]);
  }
  T value;
  std::memcpy(&value, raw, sizeof(T));
  return value;
}

// The two ReadSlice overloads let the templates below work with either byte type. They must stay
// above those templates: the arguments are standard library and built-in types, so
// argument-dependent lookup would not find an overload in this namespace that is declared later.
unsigned long long ReadSlice(const unsigned long long &start,
                             const std::vector<unsigned char> &bytes) {
  return CharVectorToValue<unsigned long long>(start, start + 8, bytes);
}
// Bytes beyond the end of a char vector count as zero here, through ReadNative.
unsigned long long ReadSlice(const unsigned long long &start, const std::vector<char> &bytes) {
  return ReadNative<unsigned long long>(start, bytes);
}

// Does no range test of its own; the callers check start and width beforehand. The second slice
// starts 8 bytes after the first, which matches the order of AppendSlicePair.
template <typename Byte>
SlicePair ReadSlicePairAt(const unsigned long long &start, const std::vector<Byte> &bytes) {
  return SlicePair(ReadSlice(start, bytes), ReadSlice(start + 8, bytes));
}

// The four slices lie at start, start + 8, start + 16 and start + 24.
template <typename Byte>
PairSlicePair ReadPairSlicePairAt(const unsigned long long &start, const std::vector<Byte> &bytes) {
  return PairSlicePair(ReadSlicePairAt(start, bytes), ReadSlicePairAt(start + 16, bytes));
}

template <typename Byte>
SlicePair ReadSlicePair(const unsigned long long &start, const unsigned long long &end,
                        const std::vector<Byte> &bytes) {
  // Tested before the width, so an empty buffer is reported as a bad start and not as a bad size.
  if (start >= bytes.size()) {
    LogFatal(kCharCastingSourceFile, LineFor<Byte>(kSlicePairStartLines),
             "Start index exceeds buffer size.");
  }
  // The order of the two operands matters: the values are unsigned, so end - start is a true width
  // only when end is above start. A range from 4 to 20 passes with 16 bytes; 4 to 24 is reported,
  // as surplus bytes are not ignored.
  if (end <= start || end - start != 16) {
    LogFatal(kCharCastingSourceFile, LineFor<Byte>(kSlicePairSizeLines),
             SizeText(end - start) + " as two slices (wrong number of bytes).");
  }
  return ReadSlicePairAt(start, bytes);
}

// Same order of tests as ReadSlicePair, with a width of exactly 32 bytes and its own line numbers.
template <typename Byte>
PairSlicePair ReadPairSlicePair(const unsigned long long &start, const unsigned long long &end,
                                const std::vector<Byte> &bytes) {
  if (start >= bytes.size()) {
    LogFatal(kCharCastingSourceFile, LineFor<Byte>(kPairSlicePairStartLines),
             "Start index exceeds buffer size.");
  }
  if (end <= start || end - start != 32) {
    LogFatal(kCharCastingSourceFile, LineFor<Byte>(kPairSlicePairSizeLines),
             SizeText(end - start) + " as four slices (wrong number of bytes).");
  }
  return ReadPairSlicePairAt(start, bytes);
}

// Integer from the start of the vector, width sizeof(T).
template <typename T>
T ReadLeadingInteger(const std::vector<unsigned char> &bytes) {
  // The unsigned form leaves the range 0 to sizeof(T) to CharVectorToValue; the signed form below
  // uses ReadNative.
  return CharVectorToValue<T>(0, sizeof(T), bytes);
}
// Reads only the first sizeof(T) bytes. No size is tested: a longer vector has its tail ignored, a
// shorter one is filled up with zero bytes.
template <typename T>
T ReadLeadingInteger(const std::vector<char> &bytes) {
  return ReadNative<T>(0, bytes);
}

template <typename T, typename Byte>
std::vector<T> ReadIntegerVector(const std::vector<Byte> &bytes) {
  const unsigned long long size = bytes.size();
  // An empty buffer is reported too, unlike in ReadDoubleVector. Twelve bytes make three ints of 4
  // bytes, but are refused for long long, as 12 % 8 leaves 4.
  if (size == 0 || size % sizeof(T) != 0) {
    LogFatal(kCharCastingHeaderFile, LineFor<Byte>(kIntegerVectorSizeLines),
             SizeText(size) +
                 " as a vector of the indicated numeric type "
                 "(wrong number of bytes).");
  }
  std::vector<T> values(size / sizeof(T));
  for (size_t j = 0; j < values.size(); ++j) {
    // Because the size is a multiple of sizeof(T), the last copy ends exactly at the end of the
    // buffer. Using memcpy also avoids any demand on the alignment of the byte data.
    std::memcpy(&values[j], bytes.data() + j * sizeof(T), sizeof(T));
  }
  return values;
}

template <typename T, typename Byte>
void AppendNativeVector(const std::vector<T> &values, std::vector<Byte> *bytes) {
  // Room for the whole list is made once, so the appends below do not reallocate. Bytes already in
  // the vector stay in front.
  bytes->reserve(bytes->size() + values.size() * sizeof(T));
  for (const T &value : values) AppendNative(value, bytes);
}

// Spends a whole byte on one bool, 0 or 1, in contrast to the packed form of AppendBoolVector.
template <typename Byte>
void AppendBool(const bool value, std::vector<Byte> *bytes) {
  CheckNotNull(bytes, kBoolNullLines);
  bytes->push_back(static_cast<Byte>(value ? 1 : 0));
}

template <typename Byte>
bool ReadBool(const std::vector<Byte> &bytes) {
  if (bytes.size() != 1) {
    LogFatal(kCharCastingSourceFile, LineFor<Byte>(kBoolSizeLines),
             SizeText(bytes.size()) + " as a Bool.");
  }
  // Any byte other than 0 counts as true, although the writer only produces 1.
  return bytes[0] != 0;
}

template <typename Byte>
double ReadOneDouble(const std::vector<Byte> &bytes) {
  // Has to hold before ReadDouble, which reads eight bytes without a test of its own.
  if (bytes.size() != sizeof(double)) {
    LogFatal(kCharCastingSourceFile, LineFor<Byte>(kDoubleSizeLines),
             SizeText(bytes.size()) + " as a double (wrong number of bytes).");
  }
  return ReadDouble(bytes.data());
}

template <typename Byte>
std::vector<double> ReadDoubleVector(const std::vector<Byte> &bytes) {
  // An empty buffer passes, since 0 % 8 is 0, and gives an empty list. An empty list of doubles
  // therefore survives a round trip.
  if (bytes.size() % sizeof(double) != 0) {
    LogFatal(kCharCastingSourceFile, LineFor<Byte>(kDoubleVectorSizeLines),
             SizeText(bytes.size()) + " as a vector of doubles (wrong number of bytes).");
  }
  std::vector<double> values(bytes.size() / sizeof(double));
  for (size_t j = 0; j < values.size(); ++j) values[j] = ReadDouble(bytes.data() + 8 * j);
  return values;
}

// Packs eight values to a byte, earlier values in higher bits. When the count is not a multiple of
// 8, the short byte comes first and is filled from its low end, so the last value of the list
// always sits in bit 0 of the last byte. Ten values that are all true become 03 FF: two in the
// first byte, eight in the second.
template <typename Byte>
void AppendBoolVector(const std::vector<bool> &values, std::vector<Byte> *bytes) {
  CheckNotNull(bytes, kBoolVectorNullLines);
  const size_t n = values.size();
  const size_t partial = n % 8;
  size_t next = 0;
  if (partial > 0) {
    unsigned int byte = 0;
    for (; next < partial; ++next) {
      // With partial = 3, the values 0, 1 and 2 go to bits 2, 1 and 0, and the five bits above
      // stay 0. True, false, true gives 05.
      if (values[next]) byte |= 1u << (partial - 1 - next);
    }
    bytes->push_back(static_cast<Byte>(byte));
  }
  // From here on n - next is a multiple of 8, so the inner loop can take eight values without
  // testing the end of the list.
  while (next < n) {
    unsigned int byte = 0;
    // The bit counter has to be signed, or the test against 0 would never fail. The list index
    // advances along with it.
    for (int bit = 7; bit >= 0; --bit, ++next) {
      if (values[next]) byte |= 1u << bit;
    }
    bytes->push_back(static_cast<Byte>(byte));
  }
}

// Returns eight values for each byte, as the original count is not stored. Padding of a short
// first byte comes back as leading false values: three bools written as 05 return as eight, the
// first five of them false. A caller that knows the count n takes the last n entries. Any size is
// accepted, and an empty buffer gives an empty list.
template <typename Byte>
std::vector<bool> ReadBoolVector(const std::vector<Byte> &bytes) {
  std::vector<bool> values;
  values.reserve(8 * bytes.size());
  for (const Byte byte : bytes) {
    const unsigned int bits = static_cast<unsigned char>(byte);
    for (int bit = 7; bit >= 0; --bit) values.push_back(((bits >> bit) & 1u) != 0);
  }
  return values;
}

// Element ranges of the SlicePair and PairSlicePair list readers; `width` is 16
// or 32.
template <typename Byte>
void CheckPairListRange(const unsigned long long &start, const unsigned long long &end,
                        const std::vector<Byte> &bytes, const unsigned long long width) {
  // Selects the texts and line numbers as well; any width other than 16 is reported as a list of
  // PairSlicePairs.
  const bool pairs = width == 16;
  if (std::is_same<Byte, char>::value && start >= bytes.size()) {
    LogFatal(kCharCastingSourceFile,
             pairs ? kSlicePairVectorStartLine : kPairSlicePairVectorStartLine,
             "Start index bigger than buffer.");
  }
  // An empty range is reported, so an empty list, which the writers turn into no bytes at all,
  // cannot be read back through these readers. A caller that may have one needs to test for it
  // beforehand.
  if (end <= start || (end - start) % width != 0) {
    LogFatal(kCharCastingSourceFile,
             LineFor<Byte>(pairs ? kSlicePairVectorSizeLines : kPairSlicePairVectorSizeLines),
             SizeText(end - start) + (pairs ? " as a vector of SlicePairs (wrong number of bytes)."
                                            : " as a vector of PairSlicePairs (wrong number of "
                                              "bytes)."));
  }
}

template <typename Byte>
std::vector<SlicePair> ReadSlicePairVector(const unsigned long long &start,
                                           const unsigned long long &end,
                                           const std::vector<Byte> &bytes) {
  CheckPairListRange(start, end, bytes, 16);
  std::vector<SlicePair> values;
  values.reserve((end - start) / 16);
  // The range check made the width a multiple of 16, so the position lands exactly on end. From 8
  // to 40, pairs are read at 8 and 24.
  for (unsigned long long at = start; at < end; at += 16) {
    values.push_back(ReadSlicePairAt(at, bytes));
  }
  return values;
}

// Works as ReadSlicePairVector does, in steps of 32: a range from 0 to 64 gives two elements, at 0
// and 32.
template <typename Byte>
std::vector<PairSlicePair> ReadPairSlicePairVector(const unsigned long long &start,
                                                   const unsigned long long &end,
                                                   const std::vector<Byte> &bytes) {
  CheckPairListRange(start, end, bytes, 32);
  std::vector<PairSlicePair> values;
  values.reserve((end - start) / 32);
  for (unsigned long long at = start; at < end; at += 32) {
    values.push_back(ReadPairSlicePairAt(at, bytes));
  }
  return values;
}

// Appends the two members one by one, so the bytes do not depend on how std::pair lays them out.
// ReadSlicePairAt relies on this order.
template <typename Byte>
void AppendSlicePair(const SlicePair &value, std::vector<Byte> *bytes) {
  AppendNative(value.first, bytes);
  AppendNative(value.second, bytes);
}

// The nested calls yield the four slices in the order in which ReadPairSlicePairAt fetches them.
template <typename Byte>
void AppendPairSlicePair(const PairSlicePair &value, std::vector<Byte> *bytes) {
  AppendSlicePair(value.first, bytes);
  AppendSlicePair(value.second, bytes);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writers. Those without a null test of their own refuse a null pointer with
// false.
// ---------------------------------------------------------------------------------------------

bool BoolToCharVector(const bool value, std::vector<unsigned char> *bytes) {
  // A null vector goes to LogFatal inside AppendBool, so this writer has no path that returns
  // false.
  AppendBool(value, bytes);
  return true;
}
bool BoolToCharVector(const bool value, std::vector<char> *bytes) {
  AppendBool(value, bytes);
  return true;
}

// Appends without clearing, as all the writers do, so that several values can share one vector. An
// int followed by a SlicePair gives 20 bytes on a platform with 4-byte ints, and
// CharVectorToSlicePair with start 4 finds the pair.
bool Int32ToCharVector(const int value, std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNative(value, bytes);
  return true;
}
bool Int32ToCharVector(const int value, std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNative(value, bytes);
  return true;
}

// The same four bytes as for an int of equal bit pattern; only the choice of reader decides about
// the sign.
bool Uint32ToCharVector(const unsigned int value, std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNative(value, bytes);
  return true;
}
bool Uint32ToCharVector(const unsigned int value, std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNative(value, bytes);
  return true;
}

// Eight bytes, so it must be paired with a 64-bit reader. The 32-bit ones would take only the
// first half.
bool Int64ToCharVector(const long long &value, std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNative(value, bytes);
  return true;
}
bool Int64ToCharVector(const long long &value, std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNative(value, bytes);
  return true;
}

// The parameter is signed, and its bit pattern is stored unchanged. A value of 2^63 or more has to
// arrive as the long long with the same bits.
bool Uint64ToCharVector(const long long &value, std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNative(value, bytes);
  return true;
}
// Storing -1 gives eight bytes FF, which the char form of CharVectorToUint64 reads as
// 18446744073709551615.
bool Uint64ToCharVector(const long long &value, std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNative(value, bytes);
  return true;
}

// Byte for byte the same format as the 64-bit integers.
bool SliceToCharVector(const unsigned long long &value, std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNative(value, bytes);
  return true;
}
bool SliceToCharVector(const unsigned long long &value, std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNative(value, bytes);
  return true;
}

// Adds 16 bytes or, for a null vector, nothing at all.
bool SlicePairToCharVector(const SlicePair &value, std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  AppendSlicePair(value, bytes);
  return true;
}
bool SlicePairToCharVector(const SlicePair &value, std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  AppendSlicePair(value, bytes);
  return true;
}

// Adds 32 bytes, which is also what two SlicePairs written in a row would give.
bool PairSlicePairToCharVector(const PairSlicePair &value, std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  AppendPairSlicePair(value, bytes);
  return true;
}
bool PairSlicePairToCharVector(const PairSlicePair &value, std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  AppendPairSlicePair(value, bytes);
  return true;
}

// Null is fatal here and not a false return. The byte order is the reverse of the integer writers,
// so a double must not be read back with ReadNative or copied straight out of the buffer.
bool DoubleToCharVector(const double &value, std::vector<unsigned char> *bytes) {
  CheckNotNull(bytes, kDoubleNullLines);
  AppendDouble(value, bytes);
  return true;
}
bool DoubleToCharVector(const double &value, std::vector<char> *bytes) {
  CheckNotNull(bytes, kDoubleNullLines);
  AppendDouble(value, bytes);
  return true;
}

// No count is written in front of the elements. The reader derives it from the buffer size, so a
// list has to be alone in its vector to be read back.
bool Int32VectorToCharVector(const std::vector<int> &values, std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNativeVector(values, bytes);
  return true;
}
bool Int32VectorToCharVector(const std::vector<int> &values, std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNativeVector(values, bytes);
  return true;
}

bool Uint32VectorToCharVector(const std::vector<unsigned int> &values,
                              std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNativeVector(values, bytes);
  return true;
}
bool Uint32VectorToCharVector(const std::vector<unsigned int> &values, std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNativeVector(values, bytes);
  return true;
}

// An empty list appends nothing and still returns true.
bool Int64VectorToCharVector(const std::vector<long long> &values,
                             std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNativeVector(values, bytes);
  return true;
}
bool Int64VectorToCharVector(const std::vector<long long> &values, std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNativeVector(values, bytes);
  return true;
}

bool Uint64VectorToCharVector(const std::vector<long long> &values,
                              std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNativeVector(values, bytes);
  return true;
}
// Takes signed elements, like the single-value form, and keeps their bits;
// CharVectorToUint64Vector gives them back as unsigned.
bool Uint64VectorToCharVector(const std::vector<long long> &values, std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNativeVector(values, bytes);
  return true;
}

bool SliceVectorToCharVector(const std::vector<unsigned long long> &values,
                             std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNativeVector(values, bytes);
  return true;
}
bool SliceVectorToCharVector(const std::vector<unsigned long long> &values,
                             std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  AppendNativeVector(values, bytes);
  return true;
}

// Elements follow one another every 16 bytes, the step that ReadSlicePairVector uses.
bool SlicePairVectorToCharVector(const std::vector<SlicePair> &values,
                                 std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  for (const SlicePair &value : values) AppendSlicePair(value, bytes);
  return true;
}
bool SlicePairVectorToCharVector(const std::vector<SlicePair> &values, std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  for (const SlicePair &value : values) AppendSlicePair(value, bytes);
  return true;
}

// Elements follow one another every 32 bytes, so element k of a list that starts at s lies at s +
// 32 * k.
bool PairSlicePairVectorToCharVector(const std::vector<PairSlicePair> &values,
                                     std::vector<unsigned char> *bytes) {
  if (bytes == nullptr) return false;
  for (const PairSlicePair &value : values) AppendPairSlicePair(value, bytes);
  return true;
}
bool PairSlicePairVectorToCharVector(const std::vector<PairSlicePair> &values,
                                     std::vector<char> *bytes) {
  if (bytes == nullptr) return false;
  for (const PairSlicePair &value : values) AppendPairSlicePair(value, bytes);
  return true;
}

// Each double is reversed on its own, while the elements keep their order in the list.
bool DoubleVectorToCharVector(const std::vector<double> &values,
                              std::vector<unsigned char> *bytes) {
  CheckNotNull(bytes, kDoubleVectorNullLines);
  for (const double value : values) AppendDouble(value, bytes);
  return true;
}
bool DoubleVectorToCharVector(const std::vector<double> &values, std::vector<char> *bytes) {
  CheckNotNull(bytes, kDoubleVectorNullLines);
  for (const double value : values) AppendDouble(value, bytes);
  return true;
}

// The number of bytes is n / 8 rounded up. The count itself is lost unless the caller keeps it.
bool BoolVectorToCharVector(const std::vector<bool> &values, std::vector<unsigned char> *bytes) {
  AppendBoolVector(values, bytes);
  return true;
}
bool BoolVectorToCharVector(const std::vector<bool> &values, std::vector<char> *bytes) {
  AppendBoolVector(values, bytes);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Single-value readers.
// ---------------------------------------------------------------------------------------------

bool CharVectorToBool(const std::vector<unsigned char> &bytes) { return ReadBool(bytes); }
// Needs a vector of exactly one byte; a bool inside a larger buffer has to be cut out first.
bool CharVectorToBool(const std::vector<char> &bytes) { return ReadBool(bytes); }

int CharVectorToInt32(const std::vector<unsigned char> &bytes) {
  return ReadLeadingInteger<int>(bytes);
}
// Always starts at byte 0, so an integer further inside a buffer cannot be reached with this
// function.
int CharVectorToInt32(const std::vector<char> &bytes) { return ReadLeadingInteger<int>(bytes); }

unsigned int CharVectorToUint32(const std::vector<unsigned char> &bytes) {
  return ReadLeadingInteger<unsigned int>(bytes);
}
unsigned int CharVectorToUint32(const std::vector<char> &bytes) {
  return ReadLeadingInteger<unsigned int>(bytes);
}

long long CharVectorToInt64(const std::vector<unsigned char> &bytes) {
  return ReadLeadingInteger<long long>(bytes);
}
// Given only the four bytes of the int -1, this form fills up with zeros instead of extending the
// sign, which makes 4294967295 on a little-endian machine.
long long CharVectorToInt64(const std::vector<char> &bytes) {
  return ReadLeadingInteger<long long>(bytes);
}

unsigned long long CharVectorToUint64(const std::vector<unsigned char> &bytes) {
  return ReadLeadingInteger<unsigned long long>(bytes);
}
unsigned long long CharVectorToUint64(const std::vector<char> &bytes) {
  return ReadLeadingInteger<unsigned long long>(bytes);
}

unsigned long long CharVectorToSlice(const std::vector<unsigned char> &bytes) {
  return ReadLeadingInteger<unsigned long long>(bytes);
}
// Gives the same result as CharVectorToUint64, as both take the first eight bytes.
unsigned long long CharVectorToSlice(const std::vector<char> &bytes) {
  return ReadLeadingInteger<unsigned long long>(bytes);
}

double CharVectorToDouble(const std::vector<unsigned char> &bytes) { return ReadOneDouble(bytes); }
// Stricter than the integer readers: a tail after the eight bytes is reported, not ignored.
double CharVectorToDouble(const std::vector<char> &bytes) { return ReadOneDouble(bytes); }

// The range form is the one to use for a pair in the middle of a buffer, where end must be start +
// 16.
SlicePair CharVectorToSlicePair(const unsigned long long &start, const unsigned long long &end,
                                const std::vector<unsigned char> &bytes) {
  return ReadSlicePair(start, end, bytes);
}
// Here the range runs to the end of the buffer, so the pair has to be its last 16 bytes. In a
// buffer of 20 bytes only start 4 is accepted.
SlicePair CharVectorToSlicePair(const unsigned long long &start,
                                const std::vector<unsigned char> &bytes) {
  return ReadSlicePair(start, bytes.size(), bytes);
}
// The whole buffer has to be one pair, 16 bytes exactly.
SlicePair CharVectorToSlicePair(const std::vector<unsigned char> &bytes) {
  return ReadSlicePair(0, bytes.size(), bytes);
}
SlicePair CharVectorToSlicePair(const unsigned long long &start, const unsigned long long &end,
                                const std::vector<char> &bytes) {
  return ReadSlicePair(start, end, bytes);
}
SlicePair CharVectorToSlicePair(const unsigned long long &start, const std::vector<char> &bytes) {
  return ReadSlicePair(start, bytes.size(), bytes);
}
SlicePair CharVectorToSlicePair(const std::vector<char> &bytes) {
  return ReadSlicePair(0, bytes.size(), bytes);
}

PairSlicePair CharVectorToPairSlicePair(const unsigned long long &start,
                                        const unsigned long long &end,
                                        const std::vector<unsigned char> &bytes) {
  return ReadPairSlicePair(start, end, bytes);
}
// Accepts only a start that lies 32 bytes before the end of the buffer.
PairSlicePair CharVectorToPairSlicePair(const unsigned long long &start,
                                        const std::vector<unsigned char> &bytes) {
  return ReadPairSlicePair(start, bytes.size(), bytes);
}
PairSlicePair CharVectorToPairSlicePair(const std::vector<unsigned char> &bytes) {
  return ReadPairSlicePair(0, bytes.size(), bytes);
}
PairSlicePair CharVectorToPairSlicePair(const unsigned long long &start,
                                        const unsigned long long &end,
                                        const std::vector<char> &bytes) {
  return ReadPairSlicePair(start, end, bytes);
}
PairSlicePair CharVectorToPairSlicePair(const unsigned long long &start,
                                        const std::vector<char> &bytes) {
  return ReadPairSlicePair(start, bytes.size(), bytes);
}
PairSlicePair CharVectorToPairSlicePair(const std::vector<char> &bytes) {
  return ReadPairSlicePair(0, bytes.size(), bytes);
}

// ---------------------------------------------------------------------------------------------
// List readers.
// ---------------------------------------------------------------------------------------------

std::vector<int> CharVectorToInt32Vector(const std::vector<unsigned char> &bytes) {
  return ReadIntegerVector<int>(bytes);
}
// The vector must hold nothing but the list, and at least one element.
std::vector<int> CharVectorToInt32Vector(const std::vector<char> &bytes) {
  return ReadIntegerVector<int>(bytes);
}
std::vector<unsigned int> CharVectorToUint32Vector(const std::vector<unsigned char> &bytes) {
  return ReadIntegerVector<unsigned int>(bytes);
}
std::vector<unsigned int> CharVectorToUint32Vector(const std::vector<char> &bytes) {
  return ReadIntegerVector<unsigned int>(bytes);
}
// A list of ints with an even count also passes the size test here and would be read as half as
// many long longs, so the element type has to be known to the caller.
std::vector<long long> CharVectorToInt64Vector(const std::vector<unsigned char> &bytes) {
  return ReadIntegerVector<long long>(bytes);
}
std::vector<long long> CharVectorToInt64Vector(const std::vector<char> &bytes) {
  return ReadIntegerVector<long long>(bytes);
}
std::vector<unsigned long long> CharVectorToUint64Vector(const std::vector<unsigned char> &bytes) {
  return ReadIntegerVector<unsigned long long>(bytes);
}
std::vector<unsigned long long> CharVectorToUint64Vector(const std::vector<char> &bytes) {
  return ReadIntegerVector<unsigned long long>(bytes);
}
// Shares the format of CharVectorToUint64Vector, and also reports an empty buffer.
std::vector<unsigned long long> CharVectorToSliceVector(const std::vector<unsigned char> &bytes) {
  return ReadIntegerVector<unsigned long long>(bytes);
}
std::vector<unsigned long long> CharVectorToSliceVector(const std::vector<char> &bytes) {
  return ReadIntegerVector<unsigned long long>(bytes);
}

// Puts the bytes of each double back into the machine's order, which a plain copy of the buffer
// would not do.
std::vector<double> CharVectorToDoubleVector(const std::vector<unsigned char> &bytes) {
  return ReadDoubleVector(bytes);
}
std::vector<double> CharVectorToDoubleVector(const std::vector<char> &bytes) {
  return ReadDoubleVector(bytes);
}

// The length of the result is a multiple of 8, whatever the length of the list that was written.
std::vector<bool> CharVectorToBoolVector(const std::vector<unsigned char> &bytes) {
  return ReadBoolVector(bytes);
}
std::vector<bool> CharVectorToBoolVector(const std::vector<char> &bytes) {
  return ReadBoolVector(bytes);
}

// Reads a list that shares its buffer with other data; end - start must be a multiple of 16 above
// zero.
std::vector<SlicePair> CharVectorToSlicePairVector(const unsigned long long &start,
                                                   const unsigned long long &end,
                                                   const std::vector<unsigned char> &bytes) {
  return ReadSlicePairVector(start, end, bytes);
}
// Everything from start to the end of the buffer has to belong to the list. With 36 bytes, start 4
// gives two pairs, while start 0 is reported, because 36 % 16 is 4.
std::vector<SlicePair> CharVectorToSlicePairVector(const unsigned long long &start,
                                                   const std::vector<unsigned char> &bytes) {
  return ReadSlicePairVector(start, bytes.size(), bytes);
}
std::vector<SlicePair> CharVectorToSlicePairVector(const std::vector<unsigned char> &bytes) {
  return ReadSlicePairVector(0, bytes.size(), bytes);
}
std::vector<SlicePair> CharVectorToSlicePairVector(const unsigned long long &start,
                                                   const unsigned long long &end,
                                                   const std::vector<char> &bytes) {
  return ReadSlicePairVector(start, end, bytes);
}
std::vector<SlicePair> CharVectorToSlicePairVector(const unsigned long long &start,
                                                   const std::vector<char> &bytes) {
  return ReadSlicePairVector(start, bytes.size(), bytes);
}
// For an empty char vector the start test reports first, as 0 is not below the size 0.
std::vector<SlicePair> CharVectorToSlicePairVector(const std::vector<char> &bytes) {
  return ReadSlicePairVector(0, bytes.size(), bytes);
}

std::vector<PairSlicePair> CharVectorToPairSlicePairVector(
    const unsigned long long &start, const unsigned long long &end,
    const std::vector<unsigned char> &bytes) {
  return ReadPairSlicePairVector(start, end, bytes);
}
// The number of bytes after start must be a multiple of 32, so a list with an odd number of
// SlicePairs is refused here.
std::vector<PairSlicePair> CharVectorToPairSlicePairVector(
    const unsigned long long &start, const std::vector<unsigned char> &bytes) {
  return ReadPairSlicePairVector(start, bytes.size(), bytes);
}
std::vector<PairSlicePair> CharVectorToPairSlicePairVector(
    const std::vector<unsigned char> &bytes) {
  return ReadPairSlicePairVector(0, bytes.size(), bytes);
}
std::vector<PairSlicePair> CharVectorToPairSlicePairVector(const unsigned long long &start,
                                                           const unsigned long long &end,
                                                           const std::vector<char> &bytes) {
  return ReadPairSlicePairVector(start, end, bytes);
}
std::vector<PairSlicePair> CharVectorToPairSlicePairVector(const unsigned long long &start,
                                                           const std::vector<char> &bytes) {
  return ReadPairSlicePairVector(start, bytes.size(), bytes);
}
// The element count is the buffer size divided by 32, so 96 bytes give three elements.
std::vector<PairSlicePair> CharVectorToPairSlicePairVector(const std::vector<char> &bytes) {
  return ReadPairSlicePairVector(0, bytes.size(), bytes);
}
