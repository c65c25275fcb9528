// Bit-string conversions declared in string_utils.h. They live in a unit of their own because
// BinaryStringToCharVector reports a null vector through LogFatal, which sits in a library above
// this one: executables that use only the rest of string_utils never need it.

#include <cstdint>
#include <string>
#include <vector>

#include "GenericUtils/logging_utils.h"
#include "StringUtils/string_utils.h"

namespace string_utils {
namespace {

// Reported as the source of the fatal errors below. This name and the number passed with each call
// appear in the printed message that the tests check, so they are fixed labels and do not follow
// the position of the code here.
const char kStringUtilsSourceFile[] = "StringUtils/string_utils.cc";

// Reads `bits` into an unsigned value of `width` bits; see BinaryStringToValue.
template <typename T>
bool ReadUnsigned(const std::string& bits, const size_t width, T* value) {
  // Null or overlong input leaves *value untouched. Past this point it is overwritten even on
  // failure. An empty string reads as 0.
  if (value == nullptr || bits.size() > width) return false;
  *value = 0;
  const size_t length = bits.size();
  // Walks from the last character, so position is the power of two: "101" gives 1 + 4 = 5.
  for (size_t position = 0; position < length; ++position) {
    const char c = bits[length - 1 - position];
    if (c == '1') {
      *value = static_cast<T>(*value + (static_cast<T>(1) << position));
    } else if (c != '0') {
      // *value keeps the sum of the bits to the right of the bad character: "x11" fails but leaves
      // 3.
      return false;
    }
  }
  return true;
}

// Reads a sign character and a tail of at most `width` bits into a `width`-bit two's-complement
// value held in the low bits of a 64-bit result.
bool ReadTwosComplement(const std::string& bits, const size_t width, int64_t* value) {
  // Needs the sign and at least one tail digit.
  if (bits.size() < 2) return false;
  const size_t tail_length = bits.size() - 1;
  // The tail alone may fill the width, so a string of width + 1 characters is still accepted.
  if (tail_length > width) return false;
  // Unsigned, so the subtraction below wraps modulo 2^64 instead of overflowing.
  uint64_t sum = 0;
  for (size_t position = 0; position < tail_length; ++position) {
    const char c = bits[bits.size() - 1 - position];
    if (c == '1') {
      sum += static_cast<uint64_t>(1) << position;
    } else if (c != '0') {
      return false;
    }
  }
  // The sign weighs 2^(width - 1) however short the tail is: at width 8, "11" is 1 - 128 = -127. A
  // sign character other than '1' counts as 0 and is not refused.
  if (bits[0] == '1') sum -= static_cast<uint64_t>(1) << (width - 1);
  // Keep the low `width` bits and sign-extend from bit width - 1.
  if (width < 64) {
    // At width 8, "011111111" sums to 255, whose bit 7 is set, so it becomes -1; "111111111" gives
    // 255 - 128 = 127 and stays positive. Width 64 skips this, as shifting by 64 is undefined and
    // there are no higher bits to fill.
    const uint64_t mask = (static_cast<uint64_t>(1) << width) - 1;
    sum &= mask;
    if (sum & (static_cast<uint64_t>(1) << (width - 1))) sum |= ~mask;
  }
  *value = static_cast<int64_t>(sum);
  return true;
}

// Parses into a local first, so unlike ReadUnsigned every failure leaves *value unchanged.
template <typename T>
bool ReadSigned(const std::string& bits, const size_t width, T* value) {
  if (value == nullptr) return false;
  int64_t result = 0;
  if (!ReadTwosComplement(bits, width, &result)) return false;
  *value = static_cast<T>(result);
  return true;
}

// Appends after the bytes already present, grouping the bits from the right so that only the first
// new byte can be short. Characters other than '1' count as clear bits; nothing is refused.
template <typename Byte>
void AppendBytes(const std::string& bits, std::vector<Byte>* bytes) {
  const size_t length = bits.size();
  if (length == 0) return;
  const size_t num_new = (length + 7) / 8;
  const size_t first_new = bytes->size();
  bytes->resize(first_new + num_new, 0);
  // Nine bits split into groups of 1 and 8, so "100000001" gives the bytes 1 and 1; sixteen bits
  // split into 8 and 8.
  const size_t first_group = length % 8 == 0 ? 8 : length % 8;
  size_t group_begin = 0;
  for (size_t b = 0; b < num_new; ++b) {
    const size_t group_length = b == 0 ? first_group : 8;
    unsigned int byte = 0;
    for (size_t k = 0; k < group_length; ++k) {
      // The group's last character is bit 0.
      if (bits[group_begin + k] == '1') byte |= 1u << (group_length - 1 - k);
    }
    (*bytes)[first_new + b] = static_cast<Byte>(byte);
    group_begin += group_length;
  }
}

// Writes each byte with its highest bit first. A null pointer or a count of zero or less gives an
// empty string, which also covers an empty vector whose data() is null.
template <typename Byte>
std::string BytesToBits(const bool spaced, const Byte* bytes, const int count) {
  std::string result;
  if (bytes == nullptr || count <= 0) return result;
  result.reserve(static_cast<size_t>(count) * (spaced ? 9 : 8));
  for (int i = 0; i < count; ++i) {
    // Gives char and unsigned char input the same bits, whether or not char is signed.
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    for (int bit = 7; bit >= 0; --bit) result.push_back(((byte >> bit) & 1) ? '1' : '0');
    // Separates bytes only, so there is no trailing space.
    if (spaced && i + 1 < count) result.push_back(' ');
  }
  return result;
}

}  // namespace

bool BinaryStringToValue(const std::string& bits, unsigned char* value) {
  return ReadUnsigned(bits, 8, value);
}
bool BinaryStringToValue(const std::string& bits, unsigned short* value) {
  return ReadUnsigned(bits, 16, value);
}
bool BinaryStringToValue(const std::string& bits, unsigned int* value) {
  return ReadUnsigned(bits, 32, value);
}
bool BinaryStringToValue(const std::string& bits, unsigned long* value) {
  // `unsigned long` is read as a 32-bit type whatever its size here.
  if (value == nullptr || bits.size() > 32) return false;
  // ReadUnsigned works on exactly 32 bits here. The result is stored even on failure, so a bad
  // character leaves the same partial sum as in the other overloads.
  uint32_t narrow = static_cast<uint32_t>(*value);
  const bool ok = ReadUnsigned(bits, 32, &narrow);
  *value = narrow;
  return ok;
}
bool BinaryStringToValue(const std::string& bits, unsigned long long* value) {
  return ReadUnsigned(bits, 64, value);
}

bool TwosComplementStringToValue(const std::string& bits, char* value) {
  return ReadSigned(bits, 8, value);
}
bool TwosComplementStringToValue(const std::string& bits, short* value) {
  return ReadSigned(bits, 16, value);
}
bool TwosComplementStringToValue(const std::string& bits, int* value) {
  return ReadSigned(bits, 32, value);
}
// The sign comes from bit 31 even where long has 64 bits: '1' followed by 31 zeros gives -2^31.
bool TwosComplementStringToValue(const std::string& bits, long* value) {
  return ReadSigned(bits, 32, value);
}
bool TwosComplementStringToValue(const std::string& bits, long long* value) {
  return ReadSigned(bits, 64, value);
}

void BinaryStringToCharVector(const std::string& bits, std::vector<char>* bytes) {
  // AppendBytes dereferences the pointer, so this check relies on LogFatal not returning.
  if (bytes == nullptr) {
    LogFatal(kStringUtilsSourceFile, 886, "Null input to BinaryStringToCharVector.");
  }
  AppendBytes(bits, bytes);
}
void BinaryStringToCharVector(const std::string& bits, std::vector<unsigned char>* bytes) {
  if (bytes == nullptr) {
    LogFatal(kStringUtilsSourceFile, 914, "Null input to BinaryStringToCharVector.");
  }
  AppendBytes(bits, bytes);
}

std::string CharVectorToBinaryString(const bool spaced, const std::vector<unsigned char>& bytes) {
  return BytesToBits(spaced, bytes.data(), static_cast<int>(bytes.size()));
}
std::string CharVectorToBinaryString(const bool spaced, const unsigned char* bytes,
                                     const int count) {
  return BytesToBits(spaced, bytes, count);
}
std::string CharVectorToBinaryString(const bool spaced, const std::vector<char>& bytes) {
  return BytesToBits(spaced, bytes.data(), static_cast<int>(bytes.size()));
}
std::string CharVectorToBinaryString(const bool spaced, const char* bytes, const int count) {
  return BytesToBits(spaced, bytes, count);
}

}  // namespace string_utils
