#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "GenericUtils/init_utils.h"
#include "GenericUtils/logging_utils.h"
#include "StringUtils/string_utils.h"

// Values to bytes and back, with no type tag, length or count written: a reader must be told
// what the bytes hold. Every misuse is a fatal error (LogFatal prints and throws).
//
// Encodings: Bool 1 byte (reader: nonzero is true); Int32, Uint32 4 bytes and Int64, Uint64,
// Slice 8 bytes, all in native byte order; SlicePair 16 and PairSlicePair 32 bytes, their Slices
// in order; Double the 8 bytes of the IEEE value in the reverse of their memory order (big-endian
// on little-endian machines). Lists are their elements' encodings back to back, except lists of
// bools, which pack 8 to a byte: a partial first byte holds the first (n mod 8) bools in its low
// bits, then every byte holds the next 8 bools from bit 7 down. A packed list reads back with
// leading false entries up to a multiple of 8.

// Source names reported with the fatal errors; the line numbers are fixed per message so that a
// reported failure can be told apart from the others.
constexpr char kCharCastingHeaderFile[] = "GenericUtils/char_casting_utils.h";
constexpr char kCharCastingSourceFile[] = "GenericUtils/char_casting_utils.cc";

// The integer of type T held big-endian (first byte most significant) in bytes [start, end), on
// any machine. Fatal when start >= bytes.size(), or when end <= start or end - start is not
// sizeof(T). Bytes that the vector lacks at the end of the range count as zero low-order bytes.
template <typename T>
T ByteStringToValue(const unsigned long long& start, const unsigned long long& end,
                    const std::vector<unsigned char>& bytes) {
  static_assert(std::is_integral<T>::value, "ByteStringToValue reads integers");
  using Unsigned = typename std::make_unsigned<T>::type;
  const unsigned long long size = bytes.size();
  const unsigned long long width = sizeof(T);
  if (start >= size) LogFatal(kCharCastingHeaderFile, 51, "Start index exceeds buffer size.");
  if (end <= start || end - start != width) {
    LogFatal(kCharCastingHeaderFile, 56,
             "Cannot cast a buffer of size " + string_utils::Itoa(end - start) +
                 " as the indicated numeric type of " + string_utils::Itoa(width) +
                 " bytes (wrong number of bytes).");
  }
  const unsigned long long present = std::min(end, size) - start;
  // Assembled unsigned so that the top byte wraps into the sign instead of overflowing.
  unsigned long long sum = 0;
  for (unsigned long long i = 0; i < present; ++i) {
    sum |= static_cast<unsigned long long>(bytes[start + i]) << (8 * (width - 1 - i));
  }
  return static_cast<T>(static_cast<Unsigned>(sum));
}

// The integer of type T as it lay in memory (native byte order) in bytes [start, end). Same fatal
// errors as ByteStringToValue. When the vector ends inside the range the missing bytes count as
// zero, as if the vector were extended with zero bytes up to end.
template <typename T>
T CharVectorToValue(const unsigned long long& start, const unsigned long long& end,
                    const std::vector<unsigned char>& bytes) {
  static_assert(std::is_integral<T>::value, "CharVectorToValue reads integers");
  using Unsigned = typename std::make_unsigned<T>::type;
  const unsigned long long size = bytes.size();
  const unsigned long long width = sizeof(T);
  if (start >= size) LogFatal(kCharCastingHeaderFile, 184, "Start index exceeds buffer size.");
  if (end <= start || end - start != width) {
    LogFatal(kCharCastingHeaderFile, 189,
             "Cannot cast a buffer of size " + string_utils::Itoa(end - start) +
                 " as the indicated numeric type of " + string_utils::Itoa(width) +
                 " bytes (wrong number of bytes).");
  }
  if (end <= size) {
    T value;
    std::memcpy(&value, bytes.data() + start, sizeof(T));
    return value;
  }
  const unsigned long long present = size - start;
  const bool big_endian = GetEndianness() == 1;
  unsigned long long sum = 0;
  for (unsigned long long i = 0; i < present; ++i) {
    const unsigned long long shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
    sum |= static_cast<unsigned long long>(bytes[start + i]) << shift;
  }
  return static_cast<T>(static_cast<Unsigned>(sum));
}

// ---------------------------------------------------------------------------------------------
// Writers: append the value's encoding to `bytes` and return true. The Bool, Double, Double-list
// and Bool-list writers treat a null `bytes` as the fatal "Null input."; the others require a
// non-null pointer.
// ---------------------------------------------------------------------------------------------

bool BoolToCharVector(const bool value, std::vector<unsigned char>* bytes);
bool BoolToCharVector(const bool value, std::vector<char>* bytes);
bool Int32ToCharVector(const int value, std::vector<unsigned char>* bytes);
bool Int32ToCharVector(const int value, std::vector<char>* bytes);
bool Uint32ToCharVector(const unsigned int value, std::vector<unsigned char>* bytes);
bool Uint32ToCharVector(const unsigned int value, std::vector<char>* bytes);
bool Int64ToCharVector(const long long& value, std::vector<unsigned char>* bytes);
bool Int64ToCharVector(const long long& value, std::vector<char>* bytes);
bool Uint64ToCharVector(const long long& value, std::vector<unsigned char>* bytes);
bool Uint64ToCharVector(const long long& value, std::vector<char>* bytes);
bool SliceToCharVector(const unsigned long long& value, std::vector<unsigned char>* bytes);
bool SliceToCharVector(const unsigned long long& value, std::vector<char>* bytes);
bool SlicePairToCharVector(const std::pair<unsigned long long, unsigned long long>& value,
                           std::vector<unsigned char>* bytes);
bool SlicePairToCharVector(const std::pair<unsigned long long, unsigned long long>& value,
                           std::vector<char>* bytes);
bool PairSlicePairToCharVector(
    const std::pair<std::pair<unsigned long long, unsigned long long>,
                    std::pair<unsigned long long, unsigned long long>>& value,
    std::vector<unsigned char>* bytes);
bool PairSlicePairToCharVector(
    const std::pair<std::pair<unsigned long long, unsigned long long>,
                    std::pair<unsigned long long, unsigned long long>>& value,
    std::vector<char>* bytes);
bool DoubleToCharVector(const double& value, std::vector<unsigned char>* bytes);
bool DoubleToCharVector(const double& value, std::vector<char>* bytes);

bool Int32VectorToCharVector(const std::vector<int>& values, std::vector<unsigned char>* bytes);
bool Int32VectorToCharVector(const std::vector<int>& values, std::vector<char>* bytes);
bool Uint32VectorToCharVector(const std::vector<unsigned int>& values,
                              std::vector<unsigned char>* bytes);
bool Uint32VectorToCharVector(const std::vector<unsigned int>& values, std::vector<char>* bytes);
bool Int64VectorToCharVector(const std::vector<long long>& values,
                             std::vector<unsigned char>* bytes);
bool Int64VectorToCharVector(const std::vector<long long>& values, std::vector<char>* bytes);
bool Uint64VectorToCharVector(const std::vector<long long>& values,
                              std::vector<unsigned char>* bytes);
bool Uint64VectorToCharVector(const std::vector<long long>& values, std::vector<char>* bytes);
bool SliceVectorToCharVector(const std::vector<unsigned long long>& values,
                             std::vector<unsigned char>* bytes);
bool SliceVectorToCharVector(const std::vector<unsigned long long>& values,
                             std::vector<char>* bytes);
bool SlicePairVectorToCharVector(
    const std::vector<std::pair<unsigned long long, unsigned long long>>& values,
    std::vector<unsigned char>* bytes);
bool SlicePairVectorToCharVector(
    const std::vector<std::pair<unsigned long long, unsigned long long>>& values,
    std::vector<char>* bytes);
bool PairSlicePairVectorToCharVector(
    const std::vector<std::pair<std::pair<unsigned long long, unsigned long long>,
                                std::pair<unsigned long long, unsigned long long>>>& values,
    std::vector<unsigned char>* bytes);
bool PairSlicePairVectorToCharVector(
    const std::vector<std::pair<std::pair<unsigned long long, unsigned long long>,
                                std::pair<unsigned long long, unsigned long long>>>& values,
    std::vector<char>* bytes);
bool DoubleVectorToCharVector(const std::vector<double>& values, std::vector<unsigned char>* bytes);
bool DoubleVectorToCharVector(const std::vector<double>& values, std::vector<char>* bytes);
bool BoolVectorToCharVector(const std::vector<bool>& values, std::vector<unsigned char>* bytes);
bool BoolVectorToCharVector(const std::vector<bool>& values, std::vector<char>* bytes);

// ---------------------------------------------------------------------------------------------
// Readers. Single values:
// - Bool needs exactly 1 byte, Double exactly 8 (fatal otherwise, naming the size).
// - Integers and Slices from unsigned bytes go through CharVectorToValue over [0, width): an
//   empty vector is fatal, a short one is completed with zero bytes, extra bytes are ignored.
//   From signed bytes the first width bytes are read; the vector must hold them.
// - SlicePair / PairSlicePair read [start, end) (end defaults to the size, start to 0): fatal
//   when start >= size, or when end - start is not 16 / 32. From unsigned bytes each Slice goes
//   through CharVectorToValue; from signed bytes the range must lie inside the vector.
// ---------------------------------------------------------------------------------------------

bool CharVectorToBool(const std::vector<unsigned char>& bytes);
bool CharVectorToBool(const std::vector<char>& bytes);
int CharVectorToInt32(const std::vector<unsigned char>& bytes);
int CharVectorToInt32(const std::vector<char>& bytes);
unsigned int CharVectorToUint32(const std::vector<unsigned char>& bytes);
unsigned int CharVectorToUint32(const std::vector<char>& bytes);
long long CharVectorToInt64(const std::vector<unsigned char>& bytes);
long long CharVectorToInt64(const std::vector<char>& bytes);
unsigned long long CharVectorToUint64(const std::vector<unsigned char>& bytes);
unsigned long long CharVectorToUint64(const std::vector<char>& bytes);
unsigned long long CharVectorToSlice(const std::vector<unsigned char>& bytes);
unsigned long long CharVectorToSlice(const std::vector<char>& bytes);
double CharVectorToDouble(const std::vector<unsigned char>& bytes);
double CharVectorToDouble(const std::vector<char>& bytes);

std::pair<unsigned long long, unsigned long long> CharVectorToSlicePair(
    const unsigned long long& start, const unsigned long long& end,
    const std::vector<unsigned char>& bytes);
std::pair<unsigned long long, unsigned long long> CharVectorToSlicePair(
    const unsigned long long& start, const std::vector<unsigned char>& bytes);
std::pair<unsigned long long, unsigned long long> CharVectorToSlicePair(
    const std::vector<unsigned char>& bytes);
std::pair<unsigned long long, unsigned long long> CharVectorToSlicePair(
    const unsigned long long& start, const unsigned long long& end, const std::vector<char>& bytes);
std::pair<unsigned long long, unsigned long long> CharVectorToSlicePair(
    const unsigned long long& start, const std::vector<char>& bytes);
std::pair<unsigned long long, unsigned long long> CharVectorToSlicePair(
    const std::vector<char>& bytes);

std::pair<std::pair<unsigned long long, unsigned long long>,
          std::pair<unsigned long long, unsigned long long>>
CharVectorToPairSlicePair(const unsigned long long& start, const unsigned long long& end,
                          const std::vector<unsigned char>& bytes);
std::pair<std::pair<unsigned long long, unsigned long long>,
          std::pair<unsigned long long, unsigned long long>>
CharVectorToPairSlicePair(const unsigned long long& start, const std::vector<unsigned char>& bytes);
std::pair<std::pair<unsigned long long, unsigned long long>,
          std::pair<unsigned long long, unsigned long long>>
CharVectorToPairSlicePair(const std::vector<unsigned char>& bytes);
std::pair<std::pair<unsigned long long, unsigned long long>,
          std::pair<unsigned long long, unsigned long long>>
CharVectorToPairSlicePair(const unsigned long long& start, const unsigned long long& end,
                          const std::vector<char>& bytes);
std::pair<std::pair<unsigned long long, unsigned long long>,
          std::pair<unsigned long long, unsigned long long>>
CharVectorToPairSlicePair(const unsigned long long& start, const std::vector<char>& bytes);
std::pair<std::pair<unsigned long long, unsigned long long>,
          std::pair<unsigned long long, unsigned long long>>
CharVectorToPairSlicePair(const std::vector<char>& bytes);

// ---------------------------------------------------------------------------------------------
// List readers.
// - Integer and Slice lists: the size must be a nonzero multiple of the element width (fatal
//   otherwise, an empty vector included).
// - Double lists: the size must be a multiple of 8; an empty vector gives an empty list.
// - Bool lists: every byte gives 8 bools, bit 7 first; never fails.
// - SlicePair / PairSlicePair lists read (end - start) / W elements of W = 16 / 32 bytes from
//   [start, end): fatal when end <= start or end - start is not a multiple of W. Signed bytes
//   first refuse start >= size; unsigned bytes read every Slice through CharVectorToValue, so a
//   Slice beginning past the end is fatal there and one cut short is completed with zeros.
// ---------------------------------------------------------------------------------------------

std::vector<int> CharVectorToInt32Vector(const std::vector<unsigned char>& bytes);
std::vector<int> CharVectorToInt32Vector(const std::vector<char>& bytes);
std::vector<unsigned int> CharVectorToUint32Vector(const std::vector<unsigned char>& bytes);
std::vector<unsigned int> CharVectorToUint32Vector(const std::vector<char>& bytes);
std::vector<long long> CharVectorToInt64Vector(const std::vector<unsigned char>& bytes);
std::vector<long long> CharVectorToInt64Vector(const std::vector<char>& bytes);
std::vector<unsigned long long> CharVectorToUint64Vector(const std::vector<unsigned char>& bytes);
std::vector<unsigned long long> CharVectorToUint64Vector(const std::vector<char>& bytes);
std::vector<unsigned long long> CharVectorToSliceVector(const std::vector<unsigned char>& bytes);
std::vector<unsigned long long> CharVectorToSliceVector(const std::vector<char>& bytes);
std::vector<double> CharVectorToDoubleVector(const std::vector<unsigned char>& bytes);
std::vector<double> CharVectorToDoubleVector(const std::vector<char>& bytes);
std::vector<bool> CharVectorToBoolVector(const std::vector<unsigned char>& bytes);
std::vector<bool> CharVectorToBoolVector(const std::vector<char>& bytes);

std::vector<std::pair<unsigned long long, unsigned long long>> CharVectorToSlicePairVector(
    const unsigned long long& start, const unsigned long long& end,
    const std::vector<unsigned char>& bytes);
std::vector<std::pair<unsigned long long, unsigned long long>> CharVectorToSlicePairVector(
    const unsigned long long& start, const std::vector<unsigned char>& bytes);
std::vector<std::pair<unsigned long long, unsigned long long>> CharVectorToSlicePairVector(
    const std::vector<unsigned char>& bytes);
std::vector<std::pair<unsigned long long, unsigned long long>> CharVectorToSlicePairVector(
    const unsigned long long& start, const unsigned long long& end, const std::vector<char>& bytes);
std::vector<std::pair<unsigned long long, unsigned long long>> CharVectorToSlicePairVector(
    const unsigned long long& start, const std::vector<char>& bytes);
std::vector<std::pair<unsigned long long, unsigned long long>> CharVectorToSlicePairVector(
    const std::vector<char>& bytes);

std::vector<std::pair<std::pair<unsigned long long, unsigned long long>,
                      std::pair<unsigned long long, unsigned long long>>>
CharVectorToPairSlicePairVector(const unsigned long long& start, const unsigned long long& end,
                                const std::vector<unsigned char>& bytes);
std::vector<std::pair<std::pair<unsigned long long, unsigned long long>,
                      std::pair<unsigned long long, unsigned long long>>>
CharVectorToPairSlicePairVector(const unsigned long long& start,
                                const std::vector<unsigned char>& bytes);
std::vector<std::pair<std::pair<unsigned long long, unsigned long long>,
                      std::pair<unsigned long long, unsigned long long>>>
CharVectorToPairSlicePairVector(const std::vector<unsigned char>& bytes);
std::vector<std::pair<std::pair<unsigned long long, unsigned long long>,
                      std::pair<unsigned long long, unsigned long long>>>
CharVectorToPairSlicePairVector(const unsigned long long& start, const unsigned long long& end,
                                const std::vector<char>& bytes);
std::vector<std::pair<std::pair<unsigned long long, unsigned long long>,
                      std::pair<unsigned long long, unsigned long long>>>
CharVectorToPairSlicePairVector(const unsigned long long& start, const std::vector<char>& bytes);
std::vector<std::pair<std::pair<unsigned long long, unsigned long long>,
                      std::pair<unsigned long long, unsigned long long>>>
CharVectorToPairSlicePairVector(const std::vector<char>& bytes);
