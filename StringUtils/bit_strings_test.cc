/*
 * Pins down the bit-string conversions in both directions, including what each reader leaves in
 * its output after a failure. Tables of small cases fix the edge behaviour, while seeded random
 * input is checked against std::stoull and by converting bytes to bits and back. Outputs are often
 * preset to a marker value so that an untouched result can be told from a written one.
 */
#include <gtest/gtest.h>

#include <bitset>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "GenericUtils/logging_utils.h"
#include "StringUtils/string_utils.h"

namespace string_utils {
namespace {

TEST(BitStringsTest, UnsignedEightBitReader) {
  struct Case {
    const char *bits;
    bool ok;
    unsigned char value;  // expected afterwards, also on failure
  };
  // "x11" has already summed 1 + 2 when it meets the bad character, so 3 remains. The
  // nine-character string is refused before anything is written.
  const Case cases[] = {
      {"101", true, 5},  {"11111111", true, 255},  {"00000000", true, 0},
      {"", true, 0},     {"0001", true, 1},        {"1x1", false, 1},  // bit 0 only
      {"x11", false, 3}, {"100000000", false, 77},                     // too long: untouched
  };
  for (const Case &c : cases) {
    // No successful case yields 77, so finding it means that nothing was stored.
    unsigned char value = 77;
    EXPECT_EQ(BinaryStringToValue(c.bits, &value), c.ok) << c.bits;
    EXPECT_EQ(value, c.value) << c.bits;
  }
  // The cast is needed to choose an overload; a bare nullptr would be ambiguous.
  EXPECT_FALSE(BinaryStringToValue("1", static_cast<unsigned char *>(nullptr)));
}

TEST(BitStringsTest, UnsignedReadersTakeUpToTheirWidth) {
  const std::string ones16(16, '1');
  const std::string ones32(32, '1');
  unsigned short u16 = 0;
  EXPECT_TRUE(BinaryStringToValue(ones16, &u16));
  EXPECT_EQ(u16, 65535);
  // Seventeen characters are one too many for 16 bits.
  EXPECT_FALSE(BinaryStringToValue(ones16 + "0", &u16));
  unsigned int u32 = 0;
  EXPECT_TRUE(BinaryStringToValue(ones32, &u32));
  EXPECT_EQ(u32, 4294967295u);
  EXPECT_FALSE(BinaryStringToValue(ones32 + "0", &u32));
  // unsigned long is read as a 32-bit type whatever its size on this machine.
  unsigned long ul = 9;
  EXPECT_TRUE(BinaryStringToValue(ones32, &ul));
  EXPECT_EQ(ul, 4294967295ul);
  // Set again so that the next check can show that an overlong string leaves the value alone.
  ul = 9;
  EXPECT_FALSE(BinaryStringToValue(ones32 + "0", &ul));
  EXPECT_EQ(ul, 9ul);
  unsigned long long u64 = 0;
  // Only bit 63 is set, which requires the shift to be done in a 64-bit type.
  EXPECT_TRUE(BinaryStringToValue("1" + std::string(63, '0'), &u64));
  EXPECT_EQ(u64, 9223372036854775808ull);
  EXPECT_TRUE(BinaryStringToValue(std::string(64, '1'), &u64));
  EXPECT_EQ(u64, ULLONG_MAX);
  // Length decides, not magnitude: 65 zeros are refused although their value would fit.
  EXPECT_FALSE(BinaryStringToValue(std::string(65, '0'), &u64));
}

TEST(BitStringsTest, UnsignedReaderAgreesWithBaseTwoConversion) {
  // A fixed seed makes every run use the same strings.
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    // Lengths run from 1 to 64. std::stoull throws on an empty string and on values beyond 64
    // bits, so neither may be generated.
    const size_t length = 1 + rng() % 64;
    std::string bits;
    for (size_t i = 0; i < length; ++i) bits.push_back((rng() & 1) ? '1' : '0');
    unsigned long long value = 0;
    ASSERT_TRUE(BinaryStringToValue(bits, &value)) << bits;
    EXPECT_EQ(value, std::stoull(bits, nullptr, 2)) << bits;
  }
}

TEST(BitStringsTest, TwosComplementEightBitReader) {
  struct Case {
    const char *bits;
    bool ok;
    int value;  // expected afterwards; 99 means untouched
  };
  // The first character is the sign and the rest the tail. "10000000" is 0 - 128 and "111111111"
  // is 255 - 128 = 127. "10x1" fails after reading a valid last bit, yet the output keeps 99,
  // unlike with the unsigned reader.
  const Case cases[] = {
      {"1", false, 99},         {"", false, 99},
      {"01", true, 1},          {"11", true, -127},  // 1 - 128
      {"10000000", true, -128}, {"01111111", true, 127},
      {"11111111", true, -1},   {"x0101", true, 5},         // a sign other than '1' counts as 0
      {"10x1", false, 99},      {"011111111", true, -1},    // a full 8-bit tail wraps
      {"111111111", true, 127}, {"0111111111", false, 99},  // tail of 9
  };
  for (const Case &c : cases) {
    char value = 99;
    EXPECT_EQ(TwosComplementStringToValue(c.bits, &value), c.ok) << c.bits;
    // Widened to int so that a mismatch is printed as a number, not as a character. The negative
    // expectations assume a platform where plain char is signed.
    EXPECT_EQ(static_cast<int>(value), c.value) << c.bits;
  }
  EXPECT_FALSE(TwosComplementStringToValue("01", static_cast<char *>(nullptr)));
}

TEST(BitStringsTest, TwosComplementReadsEveryEightBitPattern) {
  for (int v = -128; v <= 127; ++v) {
    // The cast yields the two's-complement pattern: -1 becomes 255, written "11111111". These
    // eight characters are read as a sign and a seven-bit tail.
    const std::string bits = std::bitset<8>(static_cast<unsigned char>(v)).to_string();
    char value = 0;
    ASSERT_TRUE(TwosComplementStringToValue(bits, &value)) << bits;
    EXPECT_EQ(static_cast<int>(value), v) << bits;
  }
}

TEST(BitStringsTest, TwosComplementWiderReaders) {
  short s = 0;
  EXPECT_TRUE(TwosComplementStringToValue(std::string(16, '1'), &s));
  EXPECT_EQ(s, -1);
  // The sign with 15 zeros gives 0 - 2^15, the smallest short.
  EXPECT_TRUE(TwosComplementStringToValue("1" + std::string(15, '0'), &s));
  EXPECT_EQ(s, SHRT_MIN);
  // The tail has 17 digits here, one more than the width allows.
  EXPECT_FALSE(TwosComplementStringToValue("0" + std::string(17, '0'), &s));

  int i = 0;
  EXPECT_TRUE(TwosComplementStringToValue("1" + std::string(31, '0'), &i));
  EXPECT_EQ(i, INT_MIN);
  EXPECT_TRUE(TwosComplementStringToValue("0" + std::string(31, '1'), &i));
  EXPECT_EQ(i, INT_MAX);
  EXPECT_FALSE(TwosComplementStringToValue("0" + std::string(33, '0'), &i));

  // long is read as a 32-bit type: the sign comes from bit 31, and a tail of 33
  // is refused.
  long l = 5;
  EXPECT_TRUE(TwosComplementStringToValue("1" + std::string(31, '0'), &l));
  EXPECT_EQ(l, static_cast<long>(INT_MIN));
  // A tail of 32 ones is 2^32 - 1. Cut to 32 bits and sign-extended from bit 31 it becomes -1,
  // even where long is wider.
  EXPECT_TRUE(TwosComplementStringToValue("0" + std::string(32, '1'), &l));
  EXPECT_EQ(l, -1L);
  l = 5;
  EXPECT_FALSE(TwosComplementStringToValue("0" + std::string(33, '0'), &l));
  EXPECT_EQ(l, 5L);

  long long ll = 0;
  // Width 64 takes the path without masking, where unsigned wraparound alone must give -2^63.
  EXPECT_TRUE(TwosComplementStringToValue("1" + std::string(63, '0'), &ll));
  EXPECT_EQ(ll, LLONG_MIN);
  EXPECT_TRUE(TwosComplementStringToValue("0" + std::string(63, '1'), &ll));
  EXPECT_EQ(ll, LLONG_MAX);
  // Tail of 64 ones is 2^64 - 1; minus 2^63 modulo 2^64 is 2^63 - 1.
  EXPECT_TRUE(TwosComplementStringToValue("1" + std::string(64, '1'), &ll));
  EXPECT_EQ(ll, LLONG_MAX);
  // A tail of 65 is refused even though all its digits are zero.
  EXPECT_FALSE(TwosComplementStringToValue("0" + std::string(65, '0'), &ll));
}

TEST(BitStringsTest, BitsToBytes) {
  struct Case {
    const char *bits;
    std::vector<unsigned char> appended;
  };
  // The last case has 19 bits, grouped from the right as 101, 11111110 and 00000010, hence 5, 0xFE
  // and 0x02. "2" is one clear bit and still produces a byte.
  const Case cases[] = {
      {"101", {5}},
      {"100000001", {1, 1}},
      {"11111111", {255}},
      {"2", {0}},
      {"", {}},
      {"1x0000001", {1, 1}},  // anything but '1' is a clear bit
      {"1011111111000000010", {5, 0xFE, 0x02}},
  };
  for (const Case &c : cases) {
    // Starts with one byte to show that the result is appended and the old content kept.
    std::vector<unsigned char> unsigned_bytes = {0xAA};
    BinaryStringToCharVector(c.bits, &unsigned_bytes);
    std::vector<unsigned char> expected = {0xAA};
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(unsigned_bytes, expected) << c.bits;

    std::vector<char> signed_bytes;
    BinaryStringToCharVector(c.bits, &signed_bytes);
    ASSERT_EQ(signed_bytes.size(), c.appended.size()) << c.bits;
    for (size_t k = 0; k < signed_bytes.size(); ++k) {
      // Compared as unsigned char, since 255 stored in a signed char reads back as -1.
      EXPECT_EQ(static_cast<unsigned char>(signed_bytes[k]), c.appended[k]) << c.bits;
    }
  }
}

TEST(BitStringsTest, BitsToBytesRefusesNullVector) {
  struct Case {
    bool signed_form;
    uint64_t line;
  };
  // These are the literals each overload passes to LogFatal; a change there has to be made here as
  // well.
  const Case cases[] = {{true, 886}, {false, 914}};
  for (const Case &c : cases) {
    std::string thrown;
    // LogFatal both prints to stdout and throws a std::string, so the two are collected
    // separately.
    testing::internal::CaptureStdout();
    try {
      if (c.signed_form) {
        BinaryStringToCharVector("1", static_cast<std::vector<char> *>(nullptr));
      } else {
        BinaryStringToCharVector("1", static_cast<std::vector<unsigned char> *>(nullptr));
      }
    } catch (const std::string &text) {
      thrown = text;
    }
    // Ends the capture on every pass; googletest allows only one stdout capture at a time.
    const std::string printed = testing::internal::GetCapturedStdout();
    // If nothing was thrown, the string is still empty and this check fails.
    EXPECT_EQ(thrown, "LOG_FATAL 'Null input to BinaryStringToCharVector.'");
    // Only the base name is expected here, without the directory that the source passes.
    EXPECT_NE(printed.find("FATAL ERROR in string_utils.cc, line " + std::to_string(c.line)),
              std::string::npos)
        << printed;
  }
}

TEST(BitStringsTest, BytesToBits) {
  struct Case {
    std::vector<unsigned char> bytes;
    bool spaced;
    const char *bits;
  };
  // The single byte with spacing on shows that no separator follows the last byte; the empty list
  // must give an empty string.
  const Case cases[] = {
      {{5, 255}, false, "0000010111111111"},
      {{5, 255}, true, "00000101 11111111"},
      {{0x80}, true, "10000000"},
      {{1, 2, 3}, true, "00000001 00000010 00000011"},
      {{}, true, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CharVectorToBinaryString(c.spaced, c.bytes), c.bits);
    EXPECT_EQ(CharVectorToBinaryString(c.spaced, c.bytes.data(), static_cast<int>(c.bytes.size())),
              c.bits);
    // Where char is signed, 0x80 and 255 become negative here and must still give the same bits.
    const std::vector<char> signed_bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(CharVectorToBinaryString(c.spaced, signed_bytes), c.bits);
    EXPECT_EQ(CharVectorToBinaryString(c.spaced, signed_bytes.data(),
                                       static_cast<int>(signed_bytes.size())),
              c.bits);
  }
  // The pointer forms read only `count` bytes.
  const unsigned char three[] = {1, 2, 3};
  // The third byte must not appear in the output.
  EXPECT_EQ(CharVectorToBinaryString(false, three, 2), "0000000100000010");
}

TEST(BitStringsTest, BytesSurviveTheRoundTrip) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 50; ++trial) {
    // Lengths run from 0 to 11, so the empty vector is covered too.
    std::vector<unsigned char> bytes(rng() % 12);
    for (unsigned char &b : bytes) b = static_cast<unsigned char>(rng());
    std::vector<unsigned char> back;
    // The unspaced form is required: a space would be read as a clear bit and shift the grouping.
    // back starts empty because the conversion appends.
    BinaryStringToCharVector(CharVectorToBinaryString(false, bytes), &back);
    EXPECT_EQ(back, bytes);
  }
}

}  // namespace
}  // namespace string_utils
