#include "GenericUtils/keyed_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace keyed_hash {
namespace {

// The key 00 01 ... 0f of the SipHash paper's test vectors, as two little-endian words.
constexpr HashKey kPaperKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

// Bytes 00 01 ... (count - 1), the messages of the test vectors.
std::string CountingBytes(const int count) {
  std::string bytes;
  for (int k = 0; k < count; ++k) bytes.push_back(static_cast<char>(k));
  return bytes;
}

// SipHash-2-4 against the published vectors (the paper's worked 15-byte example, and the first
// entry of its reference vectors): the rounds, the block loading and the length byte that the
// tables' SipHash-1-3 shares.
TEST(KeyedHashTest, SipHash24MatchesPublishedVectors) {
  struct Case {
    int length;
    uint64_t expected;
  };
  const Case cases[] = {{0, 0x726fdb47dd0e0e31ULL}, {15, 0xa129ca6149be45e5ULL}};
  for (const Case& c : cases) {
    EXPECT_EQ((SipHash<2, 4>(CountingBytes(c.length), kPaperKey)), c.expected) << c.length;
  }
}

// The word form hashes the same 8 bytes as the text form, whichever the word and the key.
TEST(KeyedHashTest, WordHashIsTheHashOfItsBytes) {
  const HashKey keys[] = {kPaperKey, {0, 0}, ProcessKey()};
  const uint64_t words[] = {
      0, 1, 0x3FF0000000000000ULL, 0x8000000000000000ULL, 0x0123456789abcdefULL, ~uint64_t{0}};
  for (const HashKey& key : keys) {
    for (const uint64_t word : words) {
      std::string bytes;
      for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<char>((word >> (8 * k)) & 0xff));
      EXPECT_EQ(HashWord(word, key), Hash(bytes, key)) << word;
    }
  }
}

// Texts of every length up to two blocks, against the same SipHash-1-3 fed with words put
// together a byte at a time: the loads of whole blocks and of the last, short one put each byte in
// its place. Bytes above 0x7f as well, which a signed char would spread into the higher bytes.
TEST(KeyedHashTest, TextHashTakesEachByteInItsPlace) {
  const HashKey key = ProcessKey();
  for (int length = 0; length <= 16; ++length) {
    std::string text;
    for (int k = 0; k < length; ++k) text.push_back(static_cast<char>(k % 2 == 0 ? 0x81 + k : k));
    internal::SipState state(key);
    uint64_t word = 0;
    int in_word = 0;
    for (const char byte : text) {
      word |= static_cast<uint64_t>(static_cast<unsigned char>(byte)) << (8 * in_word);
      if (++in_word == 8) {
        state.Absorb<1>(word);
        word = 0;
        in_word = 0;
      }
    }
    state.Absorb<1>(word | (static_cast<uint64_t>(length) << 56));
    EXPECT_EQ(Hash(text, key), state.Finish<3>()) << length;
  }
}

// One key for the whole process, and a key, not a constant: the key changes the hash.
TEST(KeyedHashTest, ProcessKeyIsFixedWithinTheProcess) {
  const HashKey& first = ProcessKey();
  const HashKey& second = ProcessKey();
  EXPECT_EQ(first.k0_, second.k0_);
  EXPECT_EQ(first.k1_, second.k1_);
  EXPECT_NE(Hash("S1", kPaperKey), Hash("S1", HashKey{kPaperKey.k0_, kPaperKey.k1_ + 1}));
}

}  // namespace
}  // namespace keyed_hash
