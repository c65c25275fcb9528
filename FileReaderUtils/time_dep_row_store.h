#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FileReaderUtils/read_time_indep_interval_censored_data.h"
#include "MathUtils/data_holder.h"

namespace file_reader_utils {

// Adds one status row of a subject and event type to 'statuses' (time -> status) and its data row
// 'row' to 'rows' (time -> the row that gave the time's status), refusing a status that
// contradicts the others: a status 1 at a time not above 0, a different status at the same time,
// or a 0 later than a 1 (once seen, the event stays seen). The message names the subject by
// 'subject_id' and the data rows; the last two add that ids may repeat across joined files.
bool AddStatusRow(const double time, const bool status, std::string_view subject_id, const int row,
                  std::map<double, bool>* statuses, std::map<double, int>* rows,
                  std::string* error_msg);

// Said after the refusals of a subject's rows that contradict each other: ids may repeat across
// files that were joined.
extern const char kJoinedFilesHint[];

// Two rows of one subject at one time whose cells of a model differ (the first in the file gives
// the cells that are read): their data rows, the first column where they differ (its position
// among the model's columns) and its two cells.
struct RowsThatDisagree {
  int subject = -1;
  int model = -1;
  double time = 0.0;
  int first_row = 0;
  // -1 for none.
  int row = -1;
  int column = -1;
  math_utils::DataHolder first_cell;
  math_utils::DataHolder cell;
};

// Whether two cells hold the same value: the same number, or the same text.
bool SameCellValue(const math_utils::DataHolder& a, const math_utils::DataHolder& b);

// The refusal of two rows of subject 'subject_id' that disagree in column 'column'.
std::string RowsThatDisagreeMessage(const std::string& subject_id, const RowsThatDisagree& rows,
                                    const std::string& column);

// A subject whose status rows come in blocks apart in the file, each of several rows, where a
// block's times overlap (beyond touching) those of the subject's earlier such blocks: one id of
// two joined files that each number their subjects 1, 2, ..., whose visits differ a little.
// Subjects whose rows interleave one at a time, as a file sorted by time has them, are none.
struct SubjectInBlocks {
  // The first such subject in the file, -1 for none, and how many there are.
  int subject = -1;
  int num_subjects = 0;
  // The data rows and times that the subject's earlier blocks span, and those of the block that
  // overlaps them.
  int earlier_first_row = 0;
  int earlier_last_row = 0;
  double earlier_first_time = 0.0;
  double earlier_last_time = 0.0;
  int first_row = 0;
  int last_row = 0;
  double first_time = 0.0;
  double last_time = 0.0;
};

// The WARNING on the subjects whose rows come in overlapping blocks (`found`), the first of them
// with the id `id`.
std::string SubjectInBlocksWarning(const std::string& id, const SubjectInBlocks& found);

// The WARNING on ids equal but for blanks: `first` and `second` such a pair, `extra_subjects` the
// subjects read beyond one per id without its blanks (IdsEqualButForBlanks).
std::string IdsEqualButForBlanksWarning(const std::string& first, const std::string& second,
                                        int extra_subjects);

// The rows that one pass over a file in the time-dependent layout keeps, held flat rather than in
// a container per subject, row or cell: every status row with its subject, event type and time,
// and per model every row of cells with its subject and time. A status is checked against the
// subject's others as it comes (AddStatusRow's refusals, decided from two numbers per subject and
// event type); intervals and covariate rows are gathered per subject after the pass. Rows of one
// subject need not be adjacent in the file: GroupBySubject groups them with one stable counting
// sort of the row indices where they are not.
class TimeDepRowStore {
 public:
  // 'widths' holds each model's number of columns; with 'bucketed' the rows' times are bucketed,
  // and the statuses are checked at the rows' own times.
  TimeDepRowStore(const std::vector<int>& widths, int num_event_types, bool bucketed);

  // Makes room for 'num_rows' rows of each kind, now and after every Clear.
  void Reserve(size_t num_rows);
  // The room Reserve makes per row.
  size_t BytesPerRow() const;
  // The rows Reserve made room for.
  size_t reserved_rows() const { return reserved_rows_; }
  // Back to no subjects and no rows.
  void Clear();
  // Makes the next subject, with no rows.
  void AddSubject();
  int num_subjects() const { return num_subjects_; }
  int num_event_types() const { return num_event_types_; }

  // Files the status of data row 'row' of 'subject' for event type 'type' at 'time' ('raw_time'
  // the row's own time before bucketing). A status that contradicts the subject's others of that
  // type is refused with AddStatusRow's message.
  bool AddStatus(int subject, int type, double time, double raw_time, bool status,
                 std::string_view subject_id, int row, std::string* error_msg);
  // Files the cells at 'columns' of 'cells' (a row's covariate cells), of data row 'row', as a
  // row of 'subject' for model 'model' at 'time'. A position outside 'cells' fails
  // (SelectModelCells).
  bool AddCells(int model, int subject, double time, int row, const std::set<int>& columns,
                const std::vector<math_utils::DataHolder>& cells, std::string* error_msg);

  // Groups the rows by subject, keeping their order in the file. Once, after the pass.
  void GroupBySubject();
  // After GroupBySubject: the subjects whose rows come in overlapping blocks (SubjectInBlocks),
  // into *found; false when there is none. Found while grouping, and only where a subject's rows
  // are apart in the file.
  bool FindSubjectInBlocks(SubjectInBlocks* found) const;
  // After GroupBySubject: of the rows of cells that differ from the first row (in the file) of
  // their subject and model at the same time, the one that comes first in the file, into *found;
  // false when there is none. Then the rows' numbers are given back.
  bool FindRowsThatDisagree(RowsThatDisagree* found);

  // After GroupBySubject:
  // Whether 'subject' has a status row of event type 'type' (until ReleaseStatuses).
  bool HasStatus(int subject, int type) const;
  // Whether 'subject' has cells stored for model 'model'.
  bool HasCells(int model, int subject) const;
  // The statuses of 'subject' and event type 'type' by ascending time, one per time (1 when a
  // row at that time says 1), each time as its first row in the file gave it.
  void StatusesOf(int subject, int type, std::vector<std::pair<double, bool>>* statuses) const;
  // The rows of cells of 'subject' and model 'model' by ascending time, one per time (the first
  // in the file at that time): their times, and their cells row after row (a number without its
  // text).
  void CellRowsOf(int model, int subject, std::vector<double>* times,
                  std::vector<math_utils::DataHolder>* cells) const;
  // The cells of the earliest of those rows; false when there is none.
  bool FirstCellRowOf(int model, int subject, std::vector<math_utils::DataHolder>* cells) const;
  // Gives back the memory of the status rows (after the intervals are made).
  void ReleaseStatuses();
  // Gives back the memory of every row; the store then holds no subjects.
  void Release();

 private:
  // Rows of one kind, grouped by subject after the pass: the rows of subject s are
  // order[begin[s]] .. order[begin[s + 1] - 1], order being the identity when it is empty.
  struct Groups {
    // Until Group: each row's subject.
    std::vector<int32_t> subjects;
    std::vector<int64_t> begin;
    std::vector<int32_t> order;

    void Clear();
    // Makes the groups from 'subjects', each row's subject, and gives that list back.
    void Group(int num_subjects);
    // The rows of 'subject' in file order, into *rows.
    void RowsOf(int subject, std::vector<int32_t>* rows) const;
    bool Empty(int subject) const { return begin[subject] == begin[subject + 1]; }
  };
  struct StatusRow {
    double time;
    // The data row.
    int32_t row;
    // The event type and the status, as 2 * type + status: sixteen bytes a row.
    int32_t type_and_status;

    int type() const { return type_and_status >> 1; }
    bool status() const { return (type_and_status & 1) != 0; }
  };
  // The rows of cells of one model.
  struct CellRows {
    explicit CellRows(const int width) : cells(width) {}

    std::vector<double> times;
    // Each row's data row, until FindRowsThatDisagree.
    std::vector<int32_t> data_rows;
    Groups groups;
    // One slot of cells per row.
    TimeIndepStoredCells cells;
  };

  // The rows of cells of 'subject' and model 'model' by ascending time, one per time, into
  // indices_ (indices among the model's rows).
  void SortedCellRows(int model, int subject) const;
  // Finds the subjects of SubjectInBlocks among the status rows, into in_blocks_; before their
  // groups are made.
  void FindStatusRowsInBlocks();
  // The subject's statuses of event type 'type' filed so far, at the rows' own times, and the
  // data row of each.
  void RawStatusesOf(int subject, int type, std::map<double, bool>* statuses,
                     std::map<double, int>* rows) const;

  const std::vector<int> widths_;
  const int num_event_types_;
  const bool bucketed_;
  size_t reserved_rows_ = 0;
  int num_subjects_ = 0;
  std::vector<StatusRow> statuses_;
  // The rows' own times, kept only with bucketed times.
  std::vector<double> raw_times_;
  Groups status_groups_;
  std::vector<CellRows> cell_rows_;
  // Per subject and event type (at subject * num_event_types_ + type): the latest time with status
  // 0 (-infinity for none) and the earliest with status 1 (NaN for none), at the rows' own times.
  // The statuses filed are consistent (every 0 before every 1), so these two decide whether a new
  // one contradicts them.
  std::vector<double> last_zero_;
  std::vector<double> first_one_;
  SubjectInBlocks in_blocks_;
  // Scratch room.
  mutable std::vector<int32_t> indices_;
  mutable std::vector<math_utils::DataHolder> row_;
};

}  // namespace file_reader_utils
