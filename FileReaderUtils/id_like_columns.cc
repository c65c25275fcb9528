/*
 * Decides, row by row, which unused columns behave like subject ids, and words a warning about the
 * strongest one. Note hashes each cell and looks it up in its event type's table; a new value goes
 * through AddValue, which may call Fill, while a known one is checked against the ends it first
 * came with. Either path can end in Fail, which frees the column's tables and takes it out of the
 * count that lets Note return early. Warning reads what is left, so it belongs after the last row,
 * and Restart before a second pass.
 */
#include "FileReaderUtils/id_like_columns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "GenericUtils/keyed_hash.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

namespace {

uint64_t BitsOf(const double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// 0 marks an empty slot.
uint64_t NonZero(const uint64_t hash) { return hash == 0 ? 1 : hash; }

}  // namespace

// Columns with a negative index are dropped before the budget is shared out. With 4 columns
// watched each may keep 131,072 / 4 = 32,768 values; with 1,000 the share of 131 is raised to 256.
IdLikeColumns::IdLikeColumns(const std::vector<Column>& columns,
                             const std::set<std::string>& na_strings)
    : na_strings_(na_strings) {
  for (const Column& column : columns) {
    if (column.index < 0) continue;
    watches_.emplace_back();
    watches_.back().index = column.index;
    watches_.back().title = column.title;
  }
  num_watched_ = static_cast<int>(watches_.size());
  if (num_watched_ > 0) {
    values_per_column_ = std::max(kMinValuesPerColumn, kValuesKept / num_watched_);
  }
}

// The count is restored because Fail lowered it. The share per column stays, as it depends on how
// many columns there are, not on how many are still in play.
void IdLikeColumns::Restart() {
  for (Watch& watch : watches_) {
    Forget(&watch);
    watch.failed = false;
  }
  num_watched_ = static_cast<int>(watches_.size());
}

// Must run at most once per column and pass, or the count drops too far; Note keeps to this by
// skipping failed columns.
void IdLikeColumns::Fail(Watch* watch) {
  Forget(watch);
  watch->failed = true;
  --num_watched_;
}

// Swapping with a temporary gives the memory back, where clear() would keep the capacity. The
// failed flag is left to the caller: Fail sets it and Restart clears it.
void IdLikeColumns::Forget(Watch* watch) {
  std::vector<ValuesOfType>().swap(watch->types);
  std::string().swap(watch->repeated_value);
  watch->full = false;
  watch->shares_ends = false;
  watch->runs_broken = false;
  watch->repeated_first_row = -1;
  watch->repeated_second_row = -1;
  watch->num_values = 0;
}

bool IdLikeColumns::LooksLikeId(const Watch& watch) {
  return !watch.failed && watch.repeated_first_row >= 0 &&
         (watch.shares_ends || !watch.runs_broken);
}

// Hashing one end before mixing in the other makes the order count, so (2, 5) and (5, 2) get
// different hashes.
uint64_t IdLikeColumns::HashOfEnds(const double left, const double right) const {
  return NonZero(
      keyed_hash::HashWord(BitsOf(left) ^ keyed_hash::HashWord(BitsOf(right), key_), key_));
}

// The mask works only for a power-of-two size, and the loop ends only because an empty slot is
// left. Without match_ends the hash alone decides, since no text is kept to compare.
IdLikeColumns::Slot* IdLikeColumns::Probe(Table* table, const uint64_t hash, const bool match_ends,
                                          const double left, const double right) {
  const size_t mask = table->slots.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& slot = table->slots[at];
    if (slot.hash == 0) return &slot;
    if (slot.hash == hash && (!match_ends || (slot.left == left && slot.right == right))) {
      return &slot;
    }
  }
}

// Growth moves the entries, so 'slot' and other pointers into the table are dead afterwards. Of 16
// slots the eighth entry triggers it: 2 x 8 is not below 16, and the table goes to 32.
void IdLikeColumns::Insert(Table* table, Slot* slot, const Slot& entry) {
  *slot = entry;
  ++table->size;
  if (2 * static_cast<size_t>(table->size) < table->slots.size()) return;
  std::vector<Slot> old(2 * table->slots.size());
  old.swap(table->slots);
  const size_t mask = table->slots.size() - 1;
  for (const Slot& moved : old) {
    if (moved.hash == 0) continue;
    // The entries are already distinct, so the first free slot will do and no comparison is
    // needed.
    size_t at = moved.hash & mask;
    while (table->slots[at].hash != 0) at = (at + 1) & mask;
    table->slots[at] = moved;
  }
}

void IdLikeColumns::AddValue(Watch* watch, ValuesOfType* seen, const uint64_t hash,
                             const double left, const double right, const int row) {
  if (seen->values.slots.empty()) seen->values.slots.resize(16);
  Insert(&seen->values, Probe(&seen->values, hash, false, 0.0, 0.0), {hash, left, right, row});
  ++watch->num_values;
  if (!watch->shares_ends) {
    if (seen->ends.slots.empty()) seen->ends.slots.resize(16);
    const uint64_t ends_hash = HashOfEnds(left, right);
    Slot* slot = Probe(&seen->ends, ends_hash, true, left, right);
    if (slot->hash != 0) {
      // From here on the column is no label of the ends whatever comes: the ends go.
      watch->shares_ends = true;
      // This also empties the table 'slot' points into, so the slot must not be used from here on.
      for (ValuesOfType& type : watch->types) type.ends = Table();
    } else {
      Insert(&seen->ends, slot, {ends_hash, left, right, row});
    }
  }
  // Comes last because Fill may fail the column, which destroys the ValuesOfType that 'seen'
  // points to.
  if (watch->num_values >= values_per_column_) Fill(watch);
}

void IdLikeColumns::Fill(Watch* watch) {
  // A column of distinct values so far is what a file with one row per subject shows; one whose
  // repeated values each keep to one pair of ends, on rows apart, is a label of the ends.
  if (!LooksLikeId(*watch)) {
    Fail(watch);
    return;
  }
  watch->full = true;
  // A full column takes no new values, so the ends are not looked up again. Later rows can still
  // fail it or break its runs.
  for (ValuesOfType& type : watch->types) type.ends = Table();
}

void IdLikeColumns::Note(const RowFields& fields, const int row, const double left,
                         const double right, const int event_type) {
  if (num_watched_ == 0) return;
  const size_t type = event_type > 0 ? static_cast<size_t>(event_type) : 0;
  for (Watch& watch : watches_) {
    if (watch.failed || static_cast<size_t>(watch.index) >= fields.size()) continue;
    const std::string_view text = fields[watch.index];
    if (IsMissingCell(text, na_strings_)) continue;
    if (watch.types.size() <= type) watch.types.resize(type + 1);
    ValuesOfType& seen = watch.types[type];
    const uint64_t hash = NonZero(keyed_hash::Hash(text, key_));
    // The previous value is saved before it is overwritten. New values that a full column passes
    // over are recorded too, so they still break a run: after A, A, B, the next A finds B here.
    const uint64_t last_value = seen.last_value;
    seen.last_value = hash;
    // Probe cannot run on a table without slots, as its mask would wrap around.
    const Slot* first =
        seen.values.slots.empty() ? nullptr : Probe(&seen.values, hash, false, 0.0, 0.0);
    if (first == nullptr || first->hash == 0) {
      if (!watch.full) AddValue(&watch, &seen, hash, left, right, row);
      continue;
    }
    if (first->left != left || first->right != right) {
      Fail(&watch);
      continue;
    }
    if (last_value != hash) watch.runs_broken = true;
    if (watch.repeated_first_row < 0) {
      watch.repeated_value.assign(text);
      watch.repeated_first_row = first->row;
      watch.repeated_second_row = row;
    }
  }
}

std::string IdLikeColumns::Warning(const std::string& left_title, const std::string& right_title,
                                   const bool with_event_types) const {
  const Watch* named = nullptr;
  for (const Watch& watch : watches_) {
    if (!LooksLikeId(watch)) continue;
    // The strict comparison leaves a tie with the earlier column.
    if (named == nullptr || watch.num_values > named->num_values) named = &watch;
  }
  if (named == nullptr) return "";
  // A title with a blank or tab is quoted so that a shell passes it as one argument.
  const std::string option_value = named->title.find_first_of(" \t") == std::string::npos
                                       ? named->title
                                       : "\"" + named->title + "\"";
  return "WARNING: Column '" + named->title +
         "', which no term of the model uses, repeats each of its values " +
         (with_event_types ? "within an event type " : "") +
         "only on rows with the same interval ends ('" + left_title + "', '" + right_title +
         "'), as data rows " + string_utils::Itoa(named->repeated_first_row) + " and " +
         string_utils::Itoa(named->repeated_second_row) + " do with '" +
         ReadTimeDepIntervalCensoredData::ShortCellText(named->repeated_value) +
         "': it looks like a subject id. Without --id_col " +
         (with_event_types ? "each run of one row per event type is read as a subject"
                           : "every row is read as a subject of its own") +
         ", so a subject with several rows counts several times and the standard errors come out "
         "too small. If the column names each row's subject, --id_col " +
         option_value +
         " with the time-dependent layout ((time, status) on the model's left-hand side) reads "
         "one subject per id; the README section \"Interval ends repeated on each visit row\" "
         "turns this file into that layout.";
}

}  // namespace file_reader_utils
