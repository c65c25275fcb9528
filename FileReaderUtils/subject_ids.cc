#include "FileReaderUtils/subject_ids.h"

#include <map>
#include <string>
#include <string_view>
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

void SubjectIds::Grow() {
  std::vector<Slot> old(size_t{1} << (slot_bits_ == 0 ? 6 : slot_bits_ + 1));
  old.swap(slots_);
  slot_bits_ = slot_bits_ == 0 ? 6 : slot_bits_ + 1;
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

int SubjectIds::Add(const std::string_view text) {
  const uint64_t hash = Hash(text);
  return Add(text, hash);
}

int SubjectIds::Add(const std::string_view text, const uint64_t hash) {
  if (2 * (ends_.size() + 1) > slots_.size()) Grow();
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

std::vector<std::string> SubjectIds::TakeTexts() {
  std::vector<std::string> texts;
  texts.reserve(ends_.size());
  for (int index = 0; index < size(); ++index) texts.emplace_back(Text(index));
  std::string().swap(chars_);
  std::vector<size_t>().swap(ends_);
  // The table's room goes too: the ids are all that is read of it from here on.
  std::vector<Slot>().swap(slots_);
  slot_bits_ = 0;
  return texts;
}

}  // namespace file_reader_utils
