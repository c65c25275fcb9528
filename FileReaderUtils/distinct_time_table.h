#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "GenericUtils/keyed_hash.h"

namespace file_reader_utils {

// The distinct values among many times, gathered in an open-addressing hash table on their bits and
// sorted once at the end: data sets repeat few distinct times over many outcomes, so the table
// stays small where a sort of every time or a tree insert per time would cost a step per outcome.
// Equal times are one entry; 0.0 and -0.0, the one pair of equal values whose bits differ, are one
// entry, +0.0. Times must not be NaN (one NaN marks the table's empty slots). The slot order
// changes from run to run with the hash's key; the times come out sorted.
class DistinctTimeTable {
 public:
  DistinctTimeTable() : slots_(kFirstSize, kEmpty) {}

  // Inline: the reader calls it once or twice per outcome. The time's slot is asked for now and
  // filled kPending times later, so that its memory arrives while the rows between are read: the
  // table is larger than the caches, and waiting for it took a tenth of a reading of a file.
  void Add(double time) {
    time += 0.0;  // -0.0 becomes +0.0
    uint64_t bits = 0;
    std::memcpy(&bits, &time, sizeof(bits));
    const uint64_t hash = Hash(bits);
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    Pending& oldest = pending_[next_pending_];
    if (num_pending_ == kPending) {
      Insert(oldest.bits, oldest.hash);
    } else {
      ++num_pending_;
    }
    oldest = {bits, hash};
    next_pending_ = (next_pending_ + 1) % kPending;
  }

  // The number of distinct times added since the table was made or last taken.
  size_t size() {
    InsertPending();
    return count_;
  }

  // The times added, in increasing order; the table is left empty.
  std::set<double> TakeSet();

  // The slots passed over, summed over the times held, when each is looked up once: 0 when every
  // time sits in the slot its hash names. For tests: times spread by the hash keep it below their
  // number; times piled into one probe chain make it grow with the square of their number.
  size_t ProbeSteps();

  // The hash the slots follow: keyed per process, so that no file of times can pile them into one
  // probe chain, and mixing every bit into the low bits the table indexes by (whole-number times
  // differ only in their top bits).
  uint64_t Hash(const uint64_t bits) const { return keyed_hash::HashWord(bits, key_); }

 private:
  // The bits of a NaN, which is never added.
  static constexpr uint64_t kEmpty = 0x7FF8000000000001ULL;
  static constexpr size_t kFirstSize = 1024;

  static constexpr int kPending = 8;
  struct Pending {
    uint64_t bits;
    uint64_t hash;
  };

  // Puts the time of bits 'bits' and hash 'hash' in its slot, unless it is there already.
  void Insert(const uint64_t bits, const uint64_t hash) {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      if (slots_[at] == bits) return;
      if (slots_[at] == kEmpty) {
        slots_[at] = bits;
        if (++count_ * 2 > slots_.size()) Grow();
        return;
      }
    }
  }
  // Inserts the times whose slots were asked for and not yet filled.
  void InsertPending();
  // Doubles the table, keeping it at most half full.
  void Grow();

  keyed_hash::HashKey key_ = keyed_hash::ProcessKey();
  std::vector<uint64_t> slots_;
  size_t count_ = 0;
  // The last times added, up to kPending, not yet in their slots; the next to go in (the oldest,
  // once there are kPending) at next_pending_.
  Pending pending_[kPending] = {};
  int num_pending_ = 0;
  int next_pending_ = 0;
};

}  // namespace file_reader_utils
