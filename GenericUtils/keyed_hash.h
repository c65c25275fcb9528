#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Hashes that a data file cannot aim at, for hash tables filled from its values. A table indexed
// by an unkeyed hash (std::hash, a fixed bit mixer) can be handed values made to share one slot,
// and every look-up then walks a chain as long as the file: reading turns quadratic. SipHash under
// a key drawn once per process from the system's random source cannot be aimed at without the key.
// The slot order of such a table changes from run to run, so nothing read out of one may follow
// it: hand out indices in order of arrival, or sort.
namespace keyed_hash {

struct HashKey {
  uint64_t k0_ = 0;
  uint64_t k1_ = 0;
};

// This process's key, drawn at the first call from std::random_device (where that fails, from the
// clocks and addresses of the process) and the same at every later call.
const HashKey& ProcessKey();

namespace internal {

inline uint64_t RotateLeft(const uint64_t x, const int bits) {
  return (x << bits) | (x >> (64 - bits));
}

struct SipState {
  explicit SipState(const HashKey& key)
      : v0(key.k0_ ^ 0x736f6d6570736575ULL),
        v1(key.k1_ ^ 0x646f72616e646f6dULL),
        v2(key.k0_ ^ 0x6c7967656e657261ULL),
        v3(key.k1_ ^ 0x7465646279746573ULL) {}

  void Round() {
    v0 += v1;
    v1 = RotateLeft(v1, 13);
    v1 ^= v0;
    v0 = RotateLeft(v0, 32);
    v2 += v3;
    v3 = RotateLeft(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = RotateLeft(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = RotateLeft(v1, 17);
    v1 ^= v2;
    v2 = RotateLeft(v2, 32);
  }

  // Spelled out at compile time: -O2 keeps a counted loop, which halves the speed of a hash of
  // one word.
  template <int kRounds>
  void Rounds() {
    if constexpr (kRounds > 0) {
      Round();
      Rounds<kRounds - 1>();
    }
  }

  template <int kRounds>
  void Absorb(const uint64_t word) {
    v3 ^= word;
    Rounds<kRounds>();
    v0 ^= word;
  }

  template <int kRounds>
  uint64_t Finish() {
    v2 ^= 0xff;
    Rounds<kRounds>();
    return v0 ^ v1 ^ v2 ^ v3;
  }

  uint64_t v0, v1, v2, v3;
};

// The 8 bytes at 'bytes' as a little-endian number; compilers make it one load.
inline uint64_t Load64(const unsigned char* bytes) {
  uint64_t word = 0;
  for (int k = 0; k < 8; ++k) word |= static_cast<uint64_t>(bytes[k]) << (8 * k);
  return word;
}

inline uint64_t Load32(const unsigned char* bytes) {
  return static_cast<uint64_t>(bytes[0]) | (static_cast<uint64_t>(bytes[1]) << 8) |
         (static_cast<uint64_t>(bytes[2]) << 16) | (static_cast<uint64_t>(bytes[3]) << 24);
}

// The 'count' (below 8) bytes at 'bytes' as a little-endian number. Two overlapping loads instead
// of a byte at a time: ids are mostly shorter than a block, so this is most of their hash. Where
// the loads overlap they hold the same bytes at the same places.
inline uint64_t LoadTail(const unsigned char* bytes, const size_t count) {
  if (count >= 4) return Load32(bytes) | (Load32(bytes + count - 4) << (8 * (count - 4)));
  if (count == 0) return 0;
  return static_cast<uint64_t>(bytes[0]) |
         (static_cast<uint64_t>(bytes[count / 2]) << (8 * (count / 2))) |
         (static_cast<uint64_t>(bytes[count - 1]) << (8 * (count - 1)));
}

}  // namespace internal

// SipHash with kCompressionRounds rounds per 8-byte block and kFinalRounds at the end (the
// published SipHash-c-d), of the bytes of 'text' under 'key'.
template <int kCompressionRounds, int kFinalRounds>
uint64_t SipHash(const std::string_view text, const HashKey& key) {
  internal::SipState state(key);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t whole = text.size() & ~size_t{7};
  for (size_t at = 0; at < whole; at += 8) {
    state.Absorb<kCompressionRounds>(internal::Load64(bytes + at));
  }
  const uint64_t last = (static_cast<uint64_t>(text.size() & 0xff) << 56) |
                        internal::LoadTail(bytes + whole, text.size() - whole);
  state.Absorb<kCompressionRounds>(last);
  return state.Finish<kFinalRounds>();
}

// SipHash-1-3 of a text: the form the hash tables use, fast on short texts and, keyed, out of an
// input's reach.
inline uint64_t Hash(const std::string_view text, const HashKey& key) {
  return SipHash<1, 3>(text, key);
}

// Hash of the 8 bytes of 'word' in little-endian order, without going through memory: the same
// number as Hash of those 8 bytes.
inline uint64_t HashWord(const uint64_t word, const HashKey& key) {
  internal::SipState state(key);
  state.Absorb<1>(word);
  state.Absorb<1>(uint64_t{8} << 56);
  return state.Finish<3>();
}

}  // namespace keyed_hash
