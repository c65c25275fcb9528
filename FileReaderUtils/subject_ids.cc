#include "FileReaderUtils/subject_ids.h"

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
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const int32_t index = slots_[slot];
    if (index < 0 || (hashes_[index] == hash && texts_[index] == text)) return slot;
  }
}

int SubjectIds::Find(const std::string_view text) const {
  uint64_t hash = 0;
  return Find(text, &hash);
}

int SubjectIds::Find(const std::string_view text, uint64_t* hash) const {
  *hash = Hash(text);
  if (slots_.empty()) return -1;
  return slots_[SlotOf(text, *hash)];
}

void SubjectIds::Grow() {
  slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), -1);
  const size_t mask = slots_.size() - 1;
  for (size_t index = 0; index < texts_.size(); ++index) {
    size_t slot = hashes_[index] & mask;
    while (slots_[slot] >= 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<int32_t>(index);
  }
}

int SubjectIds::Add(std::string text) {
  const uint64_t hash = Hash(text);
  return Add(std::move(text), hash);
}

int SubjectIds::Add(std::string text, const uint64_t hash) {
  if (2 * (texts_.size() + 1) > slots_.size()) Grow();
  const size_t slot = SlotOf(text, hash);
  const int index = static_cast<int>(texts_.size());
  slots_[slot] = index;
  texts_.push_back(std::move(text));
  hashes_.push_back(hash);
  return index;
}

void SubjectIds::Clear() {
  texts_.clear();
  hashes_.clear();
  slots_.clear();
}

size_t SubjectIds::ProbeSteps() const {
  const size_t mask = slots_.size() - 1;
  size_t steps = 0;
  for (size_t slot = 0; slot < slots_.size(); ++slot) {
    if (slots_[slot] >= 0) steps += (slot - hashes_[slots_[slot]]) & mask;
  }
  return steps;
}

std::vector<std::string> SubjectIds::TakeTexts() {
  std::vector<std::string> texts = std::move(texts_);
  Clear();
  return texts;
}

}  // namespace file_reader_utils
