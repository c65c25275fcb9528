#include "GenericUtils/keyed_hash.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <random>

namespace keyed_hash {
namespace {

HashKey DrawKey() {
  HashKey key;
  try {
    std::random_device device;
    key.k0_ = (static_cast<uint64_t>(device()) << 32) ^ device();
    key.k1_ = (static_cast<uint64_t>(device()) << 32) ^ device();
    return key;
  } catch (const std::exception&) {
    // No random source: the clocks, the process id and where the program and its stack were
    // placed still differ from run to run, and a file cannot know them in advance.
  }
  int on_stack = 0;
  const HashKey mixing{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  const uint64_t now =
      static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  const uint64_t wall =
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  key.k0_ = HashWord(now ^ (static_cast<uint64_t>(getpid()) << 40), mixing);
  key.k1_ = HashWord(
      wall ^ reinterpret_cast<uintptr_t>(&on_stack) ^ reinterpret_cast<uintptr_t>(&DrawKey),
      mixing);
  return key;
}

}  // namespace

const HashKey& ProcessKey() {
  static const HashKey key = DrawKey();
  return key;
}

}  // namespace keyed_hash
