/*
 * Holds the parts of the time table that run seldom: emptying the queue of pending times, handing
 * out the sorted set, counting probe steps and doubling the slots.
 */
#include "FileReaderUtils/distinct_time_table.h"

#include <algorithm>

namespace file_reader_utils {

void DistinctTimeTable::InsertPending() {
  for (int k = 0; k < num_pending_; ++k) Insert(pending_[k].bits, pending_[k].hash);
  num_pending_ = 0;
  next_pending_ = 0;
}

std::set<double> DistinctTimeTable::TakeSet() {
  InsertPending();
  std::vector<double> times;
  times.reserve(count_);
  for (const uint64_t bits : slots_) {
    if (bits == kEmpty) continue;
    double time = 0.0;
    std::memcpy(&time, &bits, sizeof(time));
    times.push_back(time);
  }
  // Sorted first: the set then takes each time at its end, in constant time.
  std::sort(times.begin(), times.end());
  slots_.assign(kFirstSize, kEmpty);
  count_ = 0;
  return std::set<double>(times.begin(), times.end());
}

size_t DistinctTimeTable::ProbeSteps() {
  InsertPending();
  const size_t mask = slots_.size() - 1;
  size_t steps = 0;
  for (size_t at = 0; at < slots_.size(); ++at) {
    // The mask makes the distance wrap around the end: in 1024 slots, a time hashed to slot 1023
    // but held in slot 2 counts (2 - 1023) & 1023 = 3 steps.
    if (slots_[at] != kEmpty) steps += (at - Hash(slots_[at])) & mask;
  }
  return steps;
}

void DistinctTimeTable::Grow() {
  std::vector<uint64_t> old(slots_.size() * 2, kEmpty);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const uint64_t bits : old) {
    if (bits == kEmpty) continue;
    // Every time is placed anew because the wider mask uses one more bit of its hash.
    size_t at = Hash(bits) & mask;
    while (slots_[at] != kEmpty) at = (at + 1) & mask;
    slots_[at] = bits;
  }
}

}  // namespace file_reader_utils
