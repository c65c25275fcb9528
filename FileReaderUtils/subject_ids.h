#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "GenericUtils/keyed_hash.h"

namespace file_reader_utils {

// The subject ids met while the rows of a file are read: each id text with its index, handed out
// in order of first appearance. A hash table of indices into the texts, so that a million subjects
// cost their texts and a few bytes each, and a row finds its subject without string comparisons
// along a tree. The hash is keyed per process, so that no file of ids can pile them into one probe
// chain; the indices follow arrival, never the slots.
class SubjectIds {
 public:
  // The ids of 'ids' (text to index), whose indices must be 0 to ids.size() - 1.
  static SubjectIds FromMap(const std::map<std::string, int>& ids);

  // The index of 'text', or -1 when it has none yet.
  int Find(std::string_view text) const;
  // As Find, and sets *hash to the hash of 'text', which Add can take instead of hashing it again.
  int Find(std::string_view text, uint64_t* hash) const;
  // The hash of 'text' on this table, and Find with it.
  uint64_t HashOf(std::string_view text) const { return Hash(text); }
  int FindHashed(std::string_view text, uint64_t hash) const;
  // Asks for the slot where a text of hash 'hash' is looked for, so that a Find a little later
  // finds it at hand rather than waiting for memory.
  void Prefetch(const uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[HomeOf(TagOf(hash))]);
  }
  // Gives 'text', which must be new, the next index and returns it.
  int Add(std::string_view text);
  // As Add, with the hash that Find gave 'text' on this table.
  int Add(std::string_view text, uint64_t hash);
  int size() const { return static_cast<int>(ends_.size()); }
  // Makes the table hold 'num_ids' ids in all without growing again (it never shrinks): one step
  // instead of a doubling after another, each with a fresh table, when the count can be foreseen.
  void Reserve(size_t num_ids);
  // Valid until the next Add.
  std::string_view Text(const int index) const {
    const size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(chars_.data() + begin, ends_[index] - begin);
  }
  void Clear();
  // Gives back the room of the table once no id is looked up any more: the texts stay (Text and
  // size), and Find finds none.
  void ReleaseTable();

  // The slots passed over, summed over the ids, when each id is looked up once: 0 when every id
  // sits in the slot its hash names. For tests: ids spread by the hash keep it below their number;
  // ids piled into one probe chain make it grow with the square of their number.
  size_t ProbeSteps() const;

 private:
  // A slot of the table: the index of an id (-1: empty) and the upper half of the id's
  // hash, its tag. A probe passes over the slots of other ids without looking at their texts, and
  // the table grows without hashing an id again: an id's home slot is the top bits of its tag.
  struct Slot {
    int32_t index = -1;
    uint32_t tag = 0;
  };
  static uint32_t TagOf(const uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  size_t HomeOf(const uint32_t tag) const { return tag >> (32 - slot_bits_); }

  uint64_t Hash(std::string_view text) const { return keyed_hash::Hash(text, key_); }
  // The slot that holds 'text' or, when it has no index, the empty slot where it would go.
  size_t SlotOf(std::string_view text, uint64_t hash) const;
  // To 2^bits slots, which must hold every id.
  void GrowTo(int bits);

  keyed_hash::HashKey key_ = keyed_hash::ProcessKey();
  // The texts one after another, and where each ends: a string object per id took several times
  // the room of short ids, and its growth zeroed fresh pages for all of it.
  std::string chars_;
  std::vector<size_t> ends_;
  // Open addressing with linear probing from an id's home slot. The size is 2^slot_bits_, at
  // least twice the number of texts.
  std::vector<Slot> slots_;
  int slot_bits_ = 0;
};

// Ids of a SubjectIds that are equal once their blanks (spaces and tabs) are dropped, as
// 'Patient 001 ' and 'Patient 001': each is read as a subject of its own.
struct IdsEqualButForBlanks {
  // A pair of such ids, the later as early in the order of the ids as any; -1 for none.
  int first = -1;
  int second = -1;
  // The subjects more than one per id without its blanks: 163 where 463 ids hold 300 such.
  int extra_subjects = 0;
};

// The ids of `ids` equal but for blanks. Ids without a blank cost a look at their characters;
// each id with one, a look-up of its text without blanks and a sort by its hash.
IdsEqualButForBlanks FindIdsEqualButForBlanks(const SubjectIds& ids);

}  // namespace file_reader_utils
