#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_file_structures.h"
#include "GenericUtils/keyed_hash.h"

namespace file_reader_utils {

// Watches, while the rows of the time-independent layout are read, the columns that no model
// term uses for a subject id in disguise: a file that holds several rows per subject, the
// subject's interval ends repeated on each, which this layout fits as that many subjects. Within
// each event type, a column is taken for such an id when
//   - every value that comes again comes with the same interval ends as on its first row, and
//     some value comes on two or more rows;
//   - it is no label of the ends: two values share one pair of ends (two subjects seen on the
//     same schedule), or else each value's rows follow one another. A column whose value follows
//     from the ends (an interval written as "(2,5]", a detection date on a fixed schedule) repeats
//     each value only with the same ends too, but on the rows of different subjects, which a file
//     with one row per subject does not keep together (unless it is sorted by its ends, where such
//     a column cannot be told from an id).
// Missing cells (the file's missing-value texts, blank cells) are passed over. Ordinary data stay
// silent: a column such as sex or site repeats its values across different ends, a file with one
// row per subject repeats no id, and one with a row per subject and event type repeats each id
// only in another event type.
//
// The cost is bounded. A column stops being watched, and gives back its memory, at the first value
// met again with other ends. Each column keeps at most kValuesKept / (number of columns) values
// (no fewer than kMinValuesPerColumn), 32 bytes each before the table's slack and no text; when a
// column reaches that many it is decided on what it has shown: one that repeated no value, or
// whose repeated values are a label of the ends, is let go, and the others keep checking the
// values they hold to the end of the file.
class IdLikeColumns {
 public:
  // A column to watch: its position among a row's fields and its title.
  struct Column {
    int index;
    std::string title;
  };

  // The values kept over all columns, and the fewest kept for one column.
  static constexpr int kValuesKept = 1 << 17;
  static constexpr int kMinValuesPerColumn = 256;

  IdLikeColumns() = default;
  // Watches 'columns'; a cell that IsMissingCell finds missing under 'na_strings' is passed over.
  IdLikeColumns(const std::vector<Column>& columns, const std::set<std::string>& na_strings);

  // Forgets every row noted; each column is watched again (a new pass over the rows).
  void Restart();
  // Notes data row 'row', split into 'fields', whose outcome for event type 'event_type' is
  // (left, right): its interval ends, or its time and status. A field the row lacks is passed
  // over.
  void Note(const RowFields& fields, int row, double left, double right, int event_type);
  // The WARNING line (no line end) on the column that looks like subject ids, naming two of its
  // rows that share a value and the interval-end columns 'left_title' and 'right_title', and
  // worded for a file of several event types with 'with_event_types'; "" when no column does. Of
  // several such columns, the one with the most distinct values (then the first) is named.
  std::string Warning(const std::string& left_title, const std::string& right_title,
                      bool with_event_types) const;

 private:
  // A slot of an open-addressing table keyed by a 64-bit keyed hash (0: empty). In a table of
  // values, the hash of the value's text (no text is kept) with the ends and row it first came
  // with; in a table of ends, the hash of the ends with the ends.
  struct Slot {
    uint64_t hash = 0;
    double left = 0.0;
    double right = 0.0;
    int32_t row = 0;
  };
  struct Table {
    // A power of two in size, at most half full; empty until the first insertion.
    std::vector<Slot> slots;
    int size = 0;
  };
  // What a column has shown among the rows of one event type.
  struct ValuesOfType {
    Table values;
    // The ends of the values, while no two values have shared ends.
    Table ends;
    // The hash of the value on the last row of this type with one; 0 before the first.
    uint64_t last_value = 0;
  };
  struct Watch {
    int index = -1;
    std::string title;
    // Shown to be no id: no longer watched.
    bool failed = false;
    // Holds as many values as it may: new values are passed over.
    bool full = false;
    // Two values came with the same ends.
    bool shares_ends = false;
    // A value came again after a row of another value.
    bool runs_broken = false;
    // By event type.
    std::vector<ValuesOfType> types;
    // The first value met on a second row, and the two rows; empty and -1 while none.
    std::string repeated_value;
    int32_t repeated_first_row = -1;
    int32_t repeated_second_row = -1;
    // The distinct values kept over all event types.
    int num_values = 0;
  };

  // The slot of 'hash' in 'table' whose ends are (left, right) when 'match_ends', or the empty
  // slot where it would go. The table must have room.
  static Slot* Probe(Table* table, uint64_t hash, bool match_ends, double left, double right);
  // Adds an entry at 'slot' (from Probe), growing the table when it is half full.
  static void Insert(Table* table, Slot* slot, const Slot& entry);
  uint64_t HashOfEnds(double left, double right) const;

  // Notes the new value of hash 'hash' in 'seen'.
  void AddValue(Watch* watch, ValuesOfType* seen, uint64_t hash, double left, double right,
                int row);
  // Decides a column that holds as many values as it may.
  void Fill(Watch* watch);
  // Stops watching a column that is no id, giving back its memory.
  void Fail(Watch* watch);
  // Empties what was noted of a column.
  static void Forget(Watch* watch);
  // Whether a column watched to the end is taken for an id.
  static bool LooksLikeId(const Watch& watch);

  keyed_hash::HashKey key_ = keyed_hash::ProcessKey();
  std::vector<Watch> watches_;
  std::set<std::string> na_strings_;
  int values_per_column_ = kMinValuesPerColumn;
  // The columns not failed yet; no row is looked at once none is left.
  int num_watched_ = 0;
};

}  // namespace file_reader_utils
