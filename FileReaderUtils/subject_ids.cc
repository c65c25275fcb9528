#include "FileReaderUtils/subject_ids.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace file_reader_utils {

SubjectIds SubjectIds::FromMap(const std::map<std::string, int>& ids) {
  std::vector<const std::string*> by_index(ids.size(), nullptr);
  for (const auto& entry : ids) {
    if (entry.second >= 0 && static_cast<size_t>(entry.second) < by_index.size()) {
      by_index[entry.second] = &entry.first;
    }
  }
  SubjectIds result;
  for (const std::string* text : by_index) result.Add(text == nullptr ? std::string() : *text);
  return result;
}

size_t SubjectIds::SlotOf(const std::string_view text, const uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = TagOf(hash);
  for (size_t slot = HomeOf(tag);; slot = (slot + 1) & mask) {
    const Slot& entry = slots_[slot];
    if (entry.index < 0 || (entry.tag == tag && Text(entry.index) == text)) return slot;
  }
}

int SubjectIds::Find(const std::string_view text) const {
  uint64_t hash = 0;
  return Find(text, &hash);
}

int SubjectIds::Find(const std::string_view text, uint64_t* hash) const {
  *hash = Hash(text);
  return FindHashed(text, *hash);
}

int SubjectIds::FindHashed(const std::string_view text, const uint64_t hash) const {
  if (slots_.empty()) return -1;
  return slots_[SlotOf(text, hash)].index;
}

void SubjectIds::GrowTo(const int bits) {
  std::vector<Slot> old(size_t{1} << bits);
  old.swap(slots_);
  slot_bits_ = bits;
  const size_t mask = slots_.size() - 1;
  // The old slots in order give their ids' new home slots in order: the writes run along the
  // table.
  for (const Slot& entry : old) {
    if (entry.index < 0) continue;
    size_t slot = HomeOf(entry.tag);
    while (slots_[slot].index >= 0) slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
}

void SubjectIds::Reserve(const size_t num_ids) {
  // At least twice as many slots as ids, as Add keeps them.
  int bits = std::max(slot_bits_, 6);
  while ((size_t{1} << bits) < 2 * num_ids) ++bits;
  if (bits > slot_bits_) GrowTo(bits);
  ends_.reserve(num_ids);
}

int SubjectIds::Add(const std::string_view text) {
  const uint64_t hash = Hash(text);
  return Add(text, hash);
}

int SubjectIds::Add(const std::string_view text, const uint64_t hash) {
  if (2 * (ends_.size() + 1) > slots_.size()) GrowTo(slot_bits_ == 0 ? 6 : slot_bits_ + 1);
  const size_t slot = SlotOf(text, hash);
  const int index = static_cast<int>(ends_.size());
  slots_[slot] = {index, TagOf(hash)};
  chars_.append(text);
  ends_.push_back(chars_.size());
  return index;
}

void SubjectIds::Clear() {
  chars_.clear();
  ends_.clear();
  slots_.clear();
  slot_bits_ = 0;
}

size_t SubjectIds::ProbeSteps() const {
  const size_t mask = slots_.size() - 1;
  size_t steps = 0;
  for (size_t slot = 0; slot < slots_.size(); ++slot) {
    if (slots_[slot].index >= 0) steps += (slot - HomeOf(slots_[slot].tag)) & mask;
  }
  return steps;
}

void SubjectIds::ReleaseTable() {
  std::vector<Slot>().swap(slots_);
  slot_bits_ = 0;
}

namespace {

bool IsBlank(const char c) { return c == ' ' || c == '\t'; }

// `text` without its blanks, into *bare.
void DropBlanks(const std::string_view text, std::string* bare) {
  bare->clear();
  for (const char c : text) {
    if (!IsBlank(c)) bare->push_back(c);
  }
}

// Where the pair (a, b) is met earlier than *found's: by the later of its two ids.
void KeepEarlierPair(int a, int b, IdsEqualButForBlanks* found) {
  if (a > b) std::swap(a, b);
  if (found->second < 0 || b < found->second) {
    found->first = a;
    found->second = b;
  }
}

}  // namespace

IdsEqualButForBlanks FindIdsEqualButForBlanks(const SubjectIds& ids) {
  IdsEqualButForBlanks found;
  // The ids with a blank, by the hash of their text without blanks, with the id without blanks
  // that equals that text (-1: none).
  struct Blanked {
    uint64_t hash;
    int id;
    int bare_id;
  };
  std::vector<Blanked> blanked;
  std::string bare;
  for (int id = 0; id < ids.size(); ++id) {
    const std::string_view text = ids.Text(id);
    if (std::none_of(text.begin(), text.end(), IsBlank)) continue;
    DropBlanks(text, &bare);
    // The table's keyed hash: no file of ids can pile them into one run below.
    uint64_t hash = 0;
    const int bare_id = ids.Find(bare, &hash);
    blanked.push_back({hash, id, bare_id});
  }
  std::sort(blanked.begin(), blanked.end(), [](const Blanked& a, const Blanked& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.id < b.id;
  });
  std::string other;
  for (size_t begin = 0, end = 0; begin < blanked.size(); begin = end) {
    DropBlanks(ids.Text(blanked[begin].id), &bare);
    // The ids of the run whose text without blanks is the first's (a hash shared by other texts
    // leaves them out).
    std::vector<int> same = {blanked[begin].id};
    for (end = begin + 1; end < blanked.size() && blanked[end].hash == blanked[begin].hash; ++end) {
      DropBlanks(ids.Text(blanked[end].id), &other);
      if (other == bare) same.push_back(blanked[end].id);
    }
    const int bare_id = blanked[begin].bare_id;
    if (bare_id >= 0) same.push_back(bare_id);
    if (same.size() < 2) continue;
    found.extra_subjects += static_cast<int>(same.size()) - 1;
    std::sort(same.begin(), same.end());
    KeepEarlierPair(same[0], same[1], &found);
  }
  return found;
}

}  // namespace file_reader_utils
