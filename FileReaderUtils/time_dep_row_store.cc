/*
 * Collects the status rows and the cell rows of time-dependent data in file order, refuses rows
 * that contradict each other, and hands them back per subject in time order with one entry per
 * time. Adding a row appends to parallel arrays under a subject number; GroupBySubject then turns
 * those numbers into groups and frees them, so every row must be added before it and the
 * per-subject lists are read after it. The const readers share the scratch members indices_ and
 * row_, so a result left there lasts only until the next such call.
 */
#include "FileReaderUtils/time_dep_row_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FileReaderUtils/interval_censored_row_pass.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using math_utils::DataHolder;
using std::map;
using std::set;
using std::string;
using std::vector;

const char kJoinedFilesHint[] =
    " If the file joins files that each number their subjects 1, 2, ... (one file per centre, "
    "say), one id names a subject of each: make the ids unique, for instance by writing the centre "
    "before the id (R: d$id <- paste(d$centre, d$id, sep = \"_\"); pandas: d[\"id\"] = "
    "d[\"centre\"].astype(str) + \"_\" + d[\"id\"].astype(str)).";

namespace {

// A cell as a refusal shows it: a text in quotes, a number to as many digits as tell it apart.
string ShownCell(const DataHolder& cell) {
  // The quoted branch takes every type but numeric, and the text is shortened before it goes into
  // the message.
  if (cell.type_ != math_utils::DATA_HOLDER_NUMERIC) {
    return "'" + ReadTimeDepIntervalCensoredData::ShortCellText(cell.name_) + "'";
  }
  char text[40];
  // Tries 6 digits first and adds one until the text reads back as the same double: 0.1 shows as
  // 0.1, while 1234567 gives 1.23457e+06 at 6 digits and needs 7. 17 digits tell any double apart,
  // and that bound also ends the loop for a NaN, which equals nothing.
  for (int digits = 6;; ++digits) {
    std::snprintf(text, sizeof(text), "%.*g", digits, cell.value_);
    if (digits >= 17 || std::strtod(text, nullptr) == cell.value_) return text;
  }
}

}  // namespace

// Numbers are compared exactly, without a tolerance, so a NaN differs even from itself. Cells of a
// type that is neither numeric nor string are equal as soon as their types are.
bool SameCellValue(const DataHolder& a, const DataHolder& b) {
  if (a.type_ != b.type_) return false;
  if (a.type_ == math_utils::DATA_HOLDER_NUMERIC) return a.value_ == b.value_;
  return a.type_ != math_utils::DATA_HOLDER_STRING || a.name_ == b.name_;
}

string RowsThatDisagreeMessage(const string& subject_id, const RowsThatDisagree& rows,
                               const string& column) {
  return "ERROR: Subject '" + subject_id + "' has two rows at time " +
         string_utils::Itoa(rows.time) + " that disagree on column '" + column + "': data row " +
         string_utils::Itoa(rows.first_row) + " holds " + ShownCell(rows.first_cell) +
         " and data row " + string_utils::Itoa(rows.row) + " holds " + ShownCell(rows.cell) +
         ". A subject's rows at one time describe one visit." + kJoinedFilesHint + "\n";
}

string SubjectInBlocksWarning(const string& id, const SubjectInBlocks& found) {
  const auto rows = [](const int first_row, const int last_row, const double first_time,
                       const double last_time) {
    return "data rows " + string_utils::Itoa(first_row) + " to " + string_utils::Itoa(last_row) +
           " (times " + string_utils::Itoa(first_time) + " to " + string_utils::Itoa(last_time) +
           ")";
  };
  // The count includes the subject described in full, so the message speaks of the others only: a
  // count of 3 gives "2 more ids", a count of 1 leaves the clause out.
  const int more = found.num_subjects - 1;
  return "WARNING: The rows of subject '" + id +
         "' come in blocks apart in the file whose times overlap: " +
         rows(found.earlier_first_row, found.earlier_last_row, found.earlier_first_time,
              found.earlier_last_time) +
         " and " + rows(found.first_row, found.last_row, found.first_time, found.last_time) +
         "; they are read as one subject" +
         (more > 0 ? ", as are the rows of " + string_utils::Itoa(more) +
                         (more == 1 ? " more id" : " more ids")
                   : string()) +
         "." + kJoinedFilesHint;
}

string IdsEqualButForBlanksWarning(const string& first, const string& second,
                                   const int extra_subjects) {
  return "WARNING: The subject ids '" + first + "' and '" + second +
         "' differ only in blanks, and are read as two subjects (" +
         string_utils::Itoa(extra_subjects) +
         (extra_subjects == 1 ? " subject is" : " subjects are") +
         " read for ids that differ from another only in blanks). If they name one subject, drop "
         "the blanks from the ids (R: d$id <- gsub(\"[[:blank:]]\", \"\", d$id); pandas: "
         "d[\"id\"] = d[\"id\"].str.replace(r\"[ \\t]\", \"\", regex=True)).";
}

// Files one status in a subject's maps, or returns false and leaves both maps as they were. `rows`
// must hold an entry for each time in `statuses`, since the message on different statuses looks
// its row up there. `error_msg` may be null, and is otherwise appended to.
bool AddStatusRow(const double time, const bool status, const std::string_view subject_id,
                  const int row, map<double, bool>* statuses, map<double, int>* rows,
                  string* error_msg) {
  // The first time with status 1 ends the subject's interval, which starts at 0 at the earliest:
  // at time 0 it would hold no time.
  if (status && time <= 0.0) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Subject '" + string(subject_id) +
                    "' has status 1 at time 0 on data row " + string_utils::Itoa(row) +
                    "; an event comes after time 0, so a status of 1 needs a time above 0.\n";
    }
    return false;
  }
  // The statuses are 0s followed by 1s in time order, so the new time's neighbours decide.
  const auto next = statuses->lower_bound(time);
  if (next != statuses->end() && next->first == time) {
    // A repeated time with the same status is accepted without being filed, so `rows` keeps the
    // data row that came first.
    if (next->second == status) return true;
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Subject '" + string(subject_id) + "' has two rows at time " +
                    string_utils::Itoa(time) + " with different statuses (data rows " +
                    string_utils::Itoa((*rows)[time]) + " and " + string_utils::Itoa(row) + ")." +
                    kJoinedFilesHint + "\n";
    }
    return false;
  }
  double event_time = 0.0;
  double event_free_time = 0.0;
  bool goes_back = false;
  // With 0 at time 2 and 1 at time 5 filed, a 1 at time 1 finds the 0 at time 2 after it, and a 0
  // at time 7 finds the 1 at time 5 before it; both are refused. A 1 at time 3 has a 0 before and
  // a 1 after, and fits. One neighbour is enough to look at because the filed statuses are already
  // in order.
  if (status && next != statuses->end() && !next->second) {
    goes_back = true;
    event_time = time;
    event_free_time = next->first;
  } else if (!status && next != statuses->begin() && std::prev(next)->second) {
    goes_back = true;
    event_time = std::prev(next)->first;
    event_free_time = time;
  }
  if (goes_back) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: The status of subject '" + string(subject_id) +
                    "' goes back from 1 (at time " + string_utils::Itoa(event_time) +
                    ") to 0 (at time " + string_utils::Itoa(event_free_time) + ") on data row " +
                    string_utils::Itoa(row) + "; once the event is seen, the status must stay 1." +
                    kJoinedFilesHint + "\n";
    }
    return false;
  }
  // `next` is the place the search found, so the insertion needs no second search.
  statuses->emplace_hint(next, time, status);
  rows->emplace(time, row);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Groups of rows by subject.

void TimeDepRowStore::Groups::Clear() {
  subjects.clear();
  begin.clear();
  order.clear();
}

// Turns the subject number of each row into group bounds: the rows of subject s take the places
// begin[s] up to, but not including, begin[s + 1]. For subjects 0, 1, 0 the counts add up to begin
// = 0, 2, 3 and order becomes 0, 2, 1. When the subjects never step back, order stays empty and a
// place is the row index itself. Numbers must lie below `num_subjects`.
void TimeDepRowStore::Groups::Group(const int num_subjects) {
  begin.assign(static_cast<size_t>(num_subjects) + 1, 0);
  bool in_order = true;
  for (size_t i = 0; i < subjects.size(); ++i) {
    // Counting one slot to the right lets the running sum below turn the counts into starts.
    ++begin[subjects[i] + 1];
    if (i > 0 && subjects[i] < subjects[i - 1]) in_order = false;
  }
  for (int s = 0; s < num_subjects; ++s) begin[s + 1] += begin[s];
  order.clear();
  if (!in_order) {
    // A subject's rows apart in the file: a counting sort by subject, stable.
    order.resize(subjects.size());
    // A copy of the starts serves as write positions, so that begin itself stays intact.
    vector<int64_t> next(begin.begin(), begin.end() - 1);
    for (size_t i = 0; i < subjects.size(); ++i) {
      order[next[subjects[i]]++] = static_cast<int32_t>(i);
    }
  }
  // The groups tell the rows' subjects from now on.
  vector<int32_t>().swap(subjects);
}

// The indices come out in file order within the subject, which the stable sorts by time rely on to
// keep the first row of equal times in front.
void TimeDepRowStore::Groups::RowsOf(const int subject, vector<int32_t>* rows) const {
  rows->clear();
  for (int64_t k = begin[subject]; k < begin[subject + 1]; ++k) {
    rows->push_back(order.empty() ? static_cast<int32_t>(k) : order[k]);
  }
}

// ---------------------------------------------------------------------------------------------
// The store.

TimeDepRowStore::TimeDepRowStore(const vector<int>& widths, const int num_event_types,
                                 const bool bucketed)
    : widths_(widths), num_event_types_(num_event_types), bucketed_(bucketed) {
  Clear();
}

// The number is remembered because Clear builds the cell rows anew and has to make room in them
// again.
void TimeDepRowStore::Reserve(const size_t num_rows) {
  reserved_rows_ = num_rows;
  statuses_.reserve(num_rows);
  if (bucketed_) raw_times_.reserve(num_rows);
  status_groups_.subjects.reserve(num_rows);
  for (CellRows& rows : cell_rows_) {
    rows.times.reserve(num_rows);
    rows.data_rows.reserve(num_rows);
    rows.groups.subjects.reserve(num_rows);
    rows.cells.Reserve(num_rows);
  }
}

// Counts one status row and one row of cells for each model, with the subject numbers kept beside
// them. It has to follow the arrays that AddStatus and AddCells append to; the group bounds and
// order are not in it.
size_t TimeDepRowStore::BytesPerRow() const {
  size_t bytes = sizeof(StatusRow) + (bucketed_ ? sizeof(double) : 0) + sizeof(int32_t);
  for (const CellRows& rows : cell_rows_) {
    bytes += sizeof(double) + 2 * sizeof(int32_t) +
             TimeIndepStoredCells::BytesPerSubject(rows.cells.width());
  }
  return bytes;
}

// Makes the store ready for a new fill, also after Release, since widths_ outlives both. An
// earlier Reserve is applied again, but not after Release, which forgets it.
void TimeDepRowStore::Clear() {
  num_subjects_ = 0;
  statuses_.clear();
  raw_times_.clear();
  status_groups_.Clear();
  cell_rows_.clear();
  for (const int width : widths_) cell_rows_.emplace_back(width);
  last_zero_.clear();
  first_one_.clear();
  if (reserved_rows_ > 0) Reserve(reserved_rows_);
}

// Subjects are numbered from 0 in the order of these calls, and a subject must be added before its
// statuses. Minus infinity stands for no 0 seen yet, so any finite time comes after it, and NaN
// for no 1 seen yet.
void TimeDepRowStore::AddSubject() {
  ++num_subjects_;
  for (int k = 0; k < num_event_types_; ++k) {
    last_zero_.push_back(-std::numeric_limits<double>::infinity());
    first_one_.push_back(std::numeric_limits<double>::quiet_NaN());
  }
}

// Rebuilds the maps that AddStatusRow expects by going through every status row filed so far,
// which is affordable because it is done only for a refused row. It reads the subject numbers that
// grouping frees, so it works only before that. Of equal times the first in the file stays, with
// its data row.
void TimeDepRowStore::RawStatusesOf(const int subject, const int type,
                                    map<double, bool>* statuses, map<double, int>* rows) const {
  for (size_t i = 0; i < statuses_.size(); ++i) {
    if (status_groups_.subjects[i] != subject || statuses_[i].type() != type) continue;
    const double time = bucketed_ ? raw_times_[i] : statuses_[i].time;
    if (statuses->emplace(time, statuses_[i].status()).second) {
      rows->emplace(time, statuses_[i].row);
    }
  }
}

// Checks the order of statuses with two numbers per subject and event type instead of a map. After
// a 0 at 2 and a 1 at 5, a 1 at 3 lowers first_one to 3, and a 0 at 4 is then refused. The check
// uses `raw_time`, while `time` is what StatusesOf returns; the raw time is kept only when
// bucketed_ is set, so otherwise the two should be equal.
bool TimeDepRowStore::AddStatus(const int subject, const int type, const double time,
                                const double raw_time, const bool status,
                                const std::string_view subject_id, const int row,
                                string* error_msg) {
  const size_t at = static_cast<size_t>(subject) * num_event_types_ + type;
  double& last_zero = last_zero_[at];
  double& first_one = first_one_[at];
  // A time equal to one filed keeps the status it was filed with, so a 1 at or after the first 1
  // and a 0 at or before the last 0 change nothing; a new first 1 must come after every 0 and a
  // new last 0 before every 1. The first of equal times stays, as in a map.
  bool fits = false;
  if (status) {
    // Repeats the test for a time above 0, so that a 1 at time 0 falls through to the refusal.
    if (raw_time > 0.0 && !std::isnan(first_one) && raw_time >= first_one) {
      fits = true;
    } else if (raw_time > 0.0 && raw_time > last_zero) {
      first_one = raw_time;
      fits = true;
    }
  } else if (raw_time <= last_zero) {
    fits = true;
  } else if (std::isnan(first_one) || raw_time < first_one) {
    last_zero = raw_time;
    fits = true;
  }
  if (!fits) {
    // Worded as the subject's statuses in a map word it.
    map<double, bool> statuses;
    map<double, int> rows;
    RawStatusesOf(subject, type, &statuses, &rows);
    return AddStatusRow(raw_time, status, subject_id, row, &statuses, &rows, error_msg);
  }
  // Type and status share one integer: type 1 with status 1 is stored as 3. The three arrays below
  // must grow together, as one index reads them all.
  statuses_.push_back({time, row, 2 * type + (status ? 1 : 0)});
  if (bucketed_) raw_times_.push_back(raw_time);
  status_groups_.subjects.push_back(subject);
  return true;
}

bool TimeDepRowStore::AddCells(const int model, const int subject, const double time,
                               const int row, const set<int>& columns,
                               const vector<DataHolder>& cells, string* error_msg) {
  // The check comes before any append, so a refused row leaves the arrays of the model equally
  // long.
  if (!CellsHoldColumns(columns, cells, error_msg)) return false;
  CellRows& rows = cell_rows_[model];
  const size_t slot = rows.times.size();
  rows.times.push_back(time);
  rows.data_rows.push_back(row);
  rows.groups.subjects.push_back(subject);
  // The cell container counts subjects, but here each of its subjects is one row, and `slot` is
  // that row's index in the other arrays too.
  rows.cells.AddSubject();
  rows.cells.StoreColumns(slot, columns, cells);
  return true;
}

// Looks for a subject whose rows stand in separate runs of the file with overlapping times, as
// when joined files reuse an id. Times 1 to 5 and later 1 to 4 overlap; 0 to 3 and later 3 to 6
// only touch and do not count. The first subject found is kept in full, the others are only
// counted.
void TimeDepRowStore::FindStatusRowsInBlocks() {
  in_blocks_ = SubjectInBlocks();
  const vector<int32_t>& subjects = status_groups_.subjects;
  // Each subject's rows in one block: nothing to look at.
  if (std::is_sorted(subjects.begin(), subjects.end())) return;
  // Per subject, what its earlier blocks of several rows span (no block: NaN times).
  const size_t n = static_cast<size_t>(num_subjects_);
  vector<double> span_first(n, std::numeric_limits<double>::quiet_NaN());
  vector<double> span_last(n, std::numeric_limits<double>::quiet_NaN());
  vector<int32_t> span_first_row(n, 0);
  vector<int32_t> span_last_row(n, 0);
  vector<bool> counted(n, false);
  const auto time_of = [this](const size_t i) {
    return bucketed_ ? raw_times_[i] : statuses_[i].time;
  };
  for (size_t begin = 0, end = 0; begin < subjects.size(); begin = end) {
    const int32_t s = subjects[begin];
    double first = time_of(begin);
    double last = first;
    for (end = begin + 1; end < subjects.size() && subjects[end] == s; ++end) {
      first = std::min(first, time_of(end));
      last = std::max(last, time_of(end));
    }
    // A lone entry spans no time, so a file sorted by time, where subjects take turns, does not
    // set off the warning through such entries.
    if (end - begin < 2) continue;
    const int first_row = statuses_[begin].row;
    const int last_row = statuses_[end - 1].row;
    if (std::isnan(span_first[s])) {
      span_first[s] = first;
      span_last[s] = last;
      span_first_row[s] = first_row;
      span_last_row[s] = last_row;
      continue;
    }
    // Strict comparisons let a block start at the very time the earlier one ended. `counted` keeps
    // a subject with three or more overlapping blocks from being counted again.
    if (first < span_last[s] && last > span_first[s] && !counted[s]) {
      counted[s] = true;
      if (in_blocks_.subject < 0) {
        // The count starts at 0 here because the increment below adds this subject as well.
        in_blocks_ = {s,
                      0,
                      span_first_row[s],
                      span_last_row[s],
                      span_first[s],
                      span_last[s],
                      first_row,
                      last_row,
                      first,
                      last};
      }
      ++in_blocks_.num_subjects;
    }
    // Later blocks are compared with the whole span so far, gaps included. The first row needs no
    // update, as blocks are met in file order.
    span_first[s] = std::min(span_first[s], first);
    span_last[s] = std::max(span_last[s], last);
    span_last_row[s] = last_row;
  }
}

void TimeDepRowStore::GroupBySubject() {
  // Must come first: it reads the subject numbers, which Group frees.
  FindStatusRowsInBlocks();
  status_groups_.Group(num_subjects_);
  for (CellRows& rows : cell_rows_) rows.groups.Group(num_subjects_);
}

bool TimeDepRowStore::FindSubjectInBlocks(SubjectInBlocks* found) const {
  *found = in_blocks_;
  return found->subject >= 0;
}

// Finds, over all models and subjects, the row lowest in the file whose cells differ from the
// first row of the same subject and time. Needs the groups, and can run only once per fill,
// because it frees the data row numbers it reports.
bool TimeDepRowStore::FindRowsThatDisagree(RowsThatDisagree* found) {
  found->row = -1;
  for (size_t m = 0; m < cell_rows_.size(); ++m) {
    CellRows& rows = cell_rows_[m];
    const vector<double>& times = rows.times;
    const auto earlier = [&times](const int32_t a, const int32_t b) {
      return times[a] < times[b];
    };
    for (int s = 0; s < num_subjects_; ++s) {
      rows.groups.RowsOf(s, &indices_);
      if (indices_.size() < 2) continue;
      if (!std::is_sorted(indices_.begin(), indices_.end(), earlier)) {
        std::stable_sort(indices_.begin(), indices_.end(), earlier);
      }
      // Within each time the rows stay in file order, so the first is the one that counts.
      size_t first = 0;
      for (size_t k = 1; k < indices_.size(); ++k) {
        // The indices are sorted by time, so equal times are adjacent and a new time starts a new
        // reference row.
        if (times[indices_[k]] != times[indices_[first]]) {
          first = k;
          continue;
        }
        const int column = rows.cells.FirstDifference(indices_[first], indices_[k]);
        const int row = rows.data_rows[indices_[k]];
        // Subjects are not visited in file order: a difference on data row 9 found first gives way
        // to one on data row 4 found later.
        if (column < 0 || (found->row >= 0 && row >= found->row)) continue;
        found->subject = s;
        found->model = static_cast<int>(m);
        found->time = times[indices_[k]];
        found->first_row = rows.data_rows[indices_[first]];
        found->row = row;
        found->column = column;
        rows.cells.GetRow(indices_[first], &row_);
        found->first_cell = row_[column];
        rows.cells.GetRow(indices_[k], &row_);
        found->cell = row_[column];
      }
    }
    // The readers that follow use only times and cells, so the memory can go before they run.
    vector<int32_t>().swap(rows.data_rows);
  }
  return found->row >= 0;
}

// Answers from the two bounds instead of the rows, so it works before grouping too, but not after
// ReleaseStatuses.
bool TimeDepRowStore::HasStatus(const int subject, const int type) const {
  const size_t at = static_cast<size_t>(subject) * num_event_types_ + type;
  return last_zero_[at] != -std::numeric_limits<double>::infinity() || !std::isnan(first_one_[at]);
}

bool TimeDepRowStore::HasCells(const int model, const int subject) const {
  return !cell_rows_[model].groups.Empty(subject);
}

// Returns the statuses of one event type with strictly rising times. AddStatus compares raw times,
// so a 0 and a 1 may be filed under one time, say 2; they merge into a single entry (2, 1), as a 1
// wins over a 0.
void TimeDepRowStore::StatusesOf(const int subject, const int type,
                                 vector<std::pair<double, bool>>* statuses) const {
  statuses->clear();
  status_groups_.RowsOf(subject, &indices_);
  for (const int32_t i : indices_) {
    if (statuses_[i].type() == type) {
      statuses->emplace_back(statuses_[i].time, statuses_[i].status());
    }
  }
  const auto earlier = [](const auto& a, const auto& b) { return a.first < b.first; };
  // A subject's rows mostly come in time order; a sort would still make room for its merges.
  if (!std::is_sorted(statuses->begin(), statuses->end(), earlier)) {
    std::stable_sort(statuses->begin(), statuses->end(), earlier);
  }
  // Compacts in place: `kept` never passes i, so no entry is overwritten before it is read.
  size_t kept = 0;
  for (size_t i = 0; i < statuses->size(); ++i) {
    if (kept > 0 && (*statuses)[kept - 1].first == (*statuses)[i].first) {
      (*statuses)[kept - 1].second = (*statuses)[kept - 1].second || (*statuses)[i].second;
      continue;
    }
    (*statuses)[kept++] = (*statuses)[i];
  }
  statuses->resize(kept);
}

// Swapping with empty vectors gives the memory back, which clear() would not. The cells stay
// readable, while the statuses can no longer be asked for.
void TimeDepRowStore::ReleaseStatuses() {
  vector<StatusRow>().swap(statuses_);
  vector<double>().swap(raw_times_);
  status_groups_ = Groups();
  vector<double>().swap(last_zero_);
  vector<double>().swap(first_one_);
}

void TimeDepRowStore::Release() {
  ReleaseStatuses();
  vector<CellRows>().swap(cell_rows_);
  num_subjects_ = 0;
  reserved_rows_ = 0;
}

// Leaves the result in indices_, where the callers read it before anything else uses that scratch
// vector. The sort has to be stable, since the step after it keeps the first index of each time
// and that must be the first row in the file.
void TimeDepRowStore::SortedCellRows(const int model, const int subject) const {
  const CellRows& rows = cell_rows_[model];
  rows.groups.RowsOf(subject, &indices_);
  const vector<double>& times = rows.times;
  const auto earlier = [&times](const int32_t a, const int32_t b) { return times[a] < times[b]; };
  if (!std::is_sorted(indices_.begin(), indices_.end(), earlier)) {
    std::stable_sort(indices_.begin(), indices_.end(), earlier);
  }
  // One row per time: the first in the file.
  const auto last =
      std::unique(indices_.begin(), indices_.end(),
                  [&times](const int32_t a, const int32_t b) { return times[a] == times[b]; });
  indices_.erase(last, indices_.end());
}

// Fills `cells` as one flat array, row after row: with a width of 3, the row at times[2] takes the
// places 6 to 8. A subject without rows leaves both vectors empty.
void TimeDepRowStore::CellRowsOf(const int model, const int subject, vector<double>* times,
                                 vector<DataHolder>* cells) const {
  SortedCellRows(model, subject);
  const CellRows& rows = cell_rows_[model];
  const size_t width = static_cast<size_t>(widths_[model]);
  times->clear();
  cells->resize(indices_.size() * width);
  for (size_t r = 0; r < indices_.size(); ++r) {
    times->push_back(rows.times[indices_[r]]);
    rows.cells.GetRow(indices_[r], &row_);
    // The cells can be moved out because row_ is scratch and is filled anew for the next row.
    std::move(row_.begin(), row_.end(), cells->begin() + r * width);
  }
}

// Gives the row with the earliest time, which need not be the subject's first in the file. Without
// any row it returns false and leaves `cells` as it was.
bool TimeDepRowStore::FirstCellRowOf(const int model, const int subject,
                                     vector<DataHolder>* cells) const {
  SortedCellRows(model, subject);
  if (indices_.empty()) return false;
  cell_rows_[model].cells.GetRow(indices_[0], cells);
  return true;
}

}  // namespace file_reader_utils
