#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileReaderUtils/subject_ids.h"

namespace file_reader_utils {

// Watches, while the rows of the time-independent layout are read, the columns that no model
// term uses for a subject id in disguise: a column whose every value that repeats within an event
// type comes with the same interval ends on each of its rows of that type, with at least one value
// on two or more rows of a type. Such a file most likely holds several rows per subject, the
// subject's ends repeated on each, which this layout fits as that many subjects. Ordinary data
// stay silent: a column such as sex repeats its values across different ends, a file with one row
// per subject repeats no id, and one with a row per subject and event type repeats each id only
// in another event type.
// A column stops being watched, and gives back its memory, at the first value met again with
// other ends, so that an ordinary column costs a few rows; a column of distinct values is watched
// to the end, at a hash look-up per row and its texts.
class IdLikeColumns {
 public:
  // A column to watch: its position among a row's fields and its title.
  struct Column {
    int index;
    std::string title;
  };

  IdLikeColumns() = default;
  explicit IdLikeColumns(const std::vector<Column>& columns);

  // Forgets every row noted; each column is watched again (a new pass over the rows).
  void Restart();
  // Notes data row 'row', split into 'fields', whose outcome for event type 'event_type' is
  // (left, right): its interval ends, or its time and status. A field the row lacks is passed
  // over.
  void Note(const std::vector<std::string>& fields, int row, double left, double right,
            int event_type);
  // The WARNING line (no line end) on the column that looks like subject ids, naming two of its
  // rows that share a value and the interval-end columns 'left_title' and 'right_title', and
  // worded for a file of several event types with 'with_event_types'; "" when no column does. Of
  // several such columns, the one with the most distinct values (then the first) is named.
  std::string Warning(const std::string& left_title, const std::string& right_title,
                      bool with_event_types) const;

 private:
  // A value's first row of an event type and the ends it came with there.
  struct FirstRow {
    double left;
    double right;
    int32_t row;
  };
  // The values of a column met among the rows of one event type.
  struct ValuesOfType {
    // The distinct values, with their first rows at the same index.
    SubjectIds values;
    std::vector<FirstRow> first_rows;
  };
  struct Watch {
    int index = -1;
    std::string title;
    bool failed = false;
    // By event type.
    std::vector<ValuesOfType> types;
    // The first value met on a second row, and the two rows; empty and -1 while none.
    std::string repeated_value;
    int32_t repeated_first_row = -1;
    int32_t repeated_second_row = -1;
    // The distinct values over all event types.
    int num_values = 0;
  };

  // Stops watching a column that is no id, giving back its memory.
  void Fail(Watch* watch);
  // Empties what was noted of a column.
  void Forget(Watch* watch);

  std::vector<Watch> watches_;
  // The columns not failed yet; no row is looked at once none is left.
  int num_watched_ = 0;
};

}  // namespace file_reader_utils
