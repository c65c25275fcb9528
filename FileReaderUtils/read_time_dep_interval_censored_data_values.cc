// Intervals and distinct times of the time-dependent reader, and the valuation of its covariate
// columns: the cells a column takes at the distinct times, or as steps and segments.

#include "FileReaderUtils/read_time_dep_interval_censored_data_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FileReaderUtils/interval_censored_row_pass.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "MathUtils/eq_solver.h"
#include "Regression/data_row_values.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using column_values::InterpolatedCell;
using column_values::RowsOfMap;
using column_values::SameCell;
using column_values::SameCellInAllRows;
using column_values::TimeDependentPieces;
using column_values::TimeDependentValues;
using math_utils::DataHolder;
using math_utils::DataHolderType;
using math_utils::Expression;
using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

// Whether 'cell' holds the value of 'reference', a cell that is not empty.
bool HoldsValueOf(const DataHolder& cell, const DataHolder& reference) {
  if (cell.type_ != reference.type_) return false;
  if (cell.type_ == DataHolderType::DATA_HOLDER_STRING) return cell.name_ == reference.name_;
  if (cell.type_ == DataHolderType::DATA_HOLDER_NUMERIC) return cell.value_ == reference.value_;
  return false;
}

// Whether 'cell' matches the first cell seen ('reference', which takes a copy
// of the first).
bool ValuesMatch(const DataHolder& cell, DataHolder* reference) {
  if (reference == nullptr || cell.type_ == DataHolderType::DATA_HOLDER_EMPTY) return false;
  if (reference->type_ == DataHolderType::DATA_HOLDER_EMPTY) {
    *reference = cell;
    return true;
  }
  return HoldsValueOf(cell, *reference);
}

// Whether a time outside the rows takes the column's constant default under `rule`.
bool TakesConstantDefault(const ExtrapolationType rule) {
  switch (rule) {
    case ET_CONSTANT:
      return true;
    case ET_LEFTMOST:
    case ET_RIGHTMOST:
      return false;
  }
  // Not one of the rules: the valuation refuses it where it is met.
  return false;
}

// Under IT_NEAREST, whether time t strictly between rows at earlier and later takes the earlier
// row's cell: only when the later row is strictly farther (a tie takes the later). Distances that
// differ by no more than the rounding of the times as read are a tie: a midpoint written in
// decimals (0.2 between 0.1 and 0.3) is one in any unit of time the file is written in.
bool NearestTakesEarlier(const double t, const double earlier, const double later) {
  const double rounding =
      4.0 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(earlier), std::fabs(later));
  return (later - t) - (t - earlier) > rounding;
}

// Refuses what GetTimeDependentValues cannot read: no rows, a cell beyond a row's cells (nothing
// may read past them) or an unknown interpolation.
bool CheckTimeDependentColumn(const int column, const TimeDependentParams& params,
                              const SubjectRows& rows, string* error_msg) {
  if (rows.empty()) {
    if (error_msg != nullptr) *error_msg += "ERROR in SetTimeDepValues: empty time_to_values.";
    return false;
  }
  for (int64_t i = 0; i < rows.size; ++i) {
    if (column < 0 || column >= rows.RowWidth(i)) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR in GetTimeDependentValues: cell " + string_utils::Itoa(column) +
                      " is beyond the " + string_utils::Itoa(rows.RowWidth(i)) +
                      " cells of the row at time " + string_utils::Itoa(rows.Time(i)) + ".";
      }
      return false;
    }
  }
  const int interp = static_cast<int>(params.interp_type_);
  if (interp == 0) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR in extrapolation argument: Unknown interpolation type " +
                    string_utils::Itoa(interp) + " for indep variable " +
                    string_utils::Itoa(column);
    }
    return false;
  }
  return true;
}

// The cell taken at a time before the first row (left) or after the last: the nearest row's under
// the side's nearest rule, the constant default under ET_CONSTANT; null for a rule that does not
// apply on that side.
const DataHolder* CellOutsideRows(const ExtrapolationType rule, const bool left,
                                  const DataHolder& nearest, const DataHolder& constant,
                                  string* error_msg) {
  switch (rule) {
    case ET_CONSTANT:
      return &constant;
    case ET_LEFTMOST:
      if (left) return &nearest;
      break;
    case ET_RIGHTMOST:
      if (!left) return &nearest;
      break;
  }
  if (error_msg != nullptr) {
    *error_msg += "ERROR: Unrecognized extrapolation:outside type: " +
                  string_utils::Itoa(static_cast<int>(rule));
  }
  return nullptr;
}

// The cell taken before the first row.
const DataHolder* CellBeforeRows(const OutsideIntervalParams& outside, const SubjectRows& rows,
                                 const int column, string* error_msg) {
  return CellOutsideRows(outside.outside_left_type_, true, rows.Cell(0, column),
                         outside.default_left_val_, error_msg);
}

// The cell taken after the last row.
const DataHolder* CellAfterRows(const OutsideIntervalParams& outside, const SubjectRows& rows,
                                const int column, string* error_msg) {
  return CellOutsideRows(outside.outside_right_type_, false, rows.Cell(rows.size - 1, column),
                         outside.default_right_val_, error_msg);
}

// Whether both rows hold numbers at 'column', as linear interpolation needs; says so otherwise.
bool NumbersToInterpolate(const SubjectRows& rows, const int64_t earlier, const int column,
                          string* error_msg) {
  if (rows.Cell(earlier, column).type_ == DataHolderType::DATA_HOLDER_NUMERIC &&
      rows.Cell(earlier + 1, column).type_ == DataHolderType::DATA_HOLDER_NUMERIC) {
    return true;
  }
  if (error_msg != nullptr) {
    *error_msg +=
        "ERROR in GetTimeDependentValues: linear interpolation needs "
        "numeric values.";
  }
  return false;
}

// The cell taken at time 't' strictly between the rows 'earlier' and the one after it; a linear
// interpolation is written to 'interpolated'. Null when it cannot be had.
const DataHolder* CellBetweenRows(const InterpolationType kind, const double t,
                                  const SubjectRows& rows, const int64_t earlier, const int column,
                                  DataHolder* interpolated, string* error_msg) {
  const int64_t later = earlier + 1;
  switch (kind) {
    case IT_NEAREST_LEFT:
      return &rows.Cell(earlier, column);
    case IT_NEAREST_RIGHT:
      return &rows.Cell(later, column);
    case IT_NEAREST:
      return NearestTakesEarlier(t, rows.Time(earlier), rows.Time(later))
                 ? &rows.Cell(earlier, column)
                 : &rows.Cell(later, column);
    case IT_LINEAR_INTERP:
      if (!NumbersToInterpolate(rows, earlier, column, error_msg)) return nullptr;
      *interpolated =
          InterpolatedCell(rows.Cell(earlier, column).value_, rows.Cell(later, column).value_,
                           rows.Time(earlier), rows.Time(later), t);
      return interpolated;
    case IT_BASELINE_CONSTANT:
      // Valued from the first row before any time is visited.
      break;
  }
  if (error_msg != nullptr) {
    *error_msg +=
        "ERROR in GetTimeDependentValues: Invalid "
        "interp_type_.This should "
        "never happen.";
  }
  return nullptr;
}

// Appends the step of 'cell' from time index 'start' on, unless it only continues the last step.
void AppendStep(const int64_t start, const DataHolder& cell, vector<TimeDepColumnPiece>* pieces) {
  if (!pieces->empty() && !pieces->back().segment_ && SameCell(pieces->back().cell_, cell)) return;
  pieces->emplace_back();
  pieces->back().start_ = static_cast<int32_t>(start);
  pieces->back().cell_ = cell;
}

// The pieces of a column over the distinct times [at, gap_end) strictly between the rows 'row'
// and the one after it (at is the first of them, `first` the first of all): a step per cell they
// take, or under linear interpolation one segment.
bool AppendGap(const InterpolationType kind, const vector<double>::const_iterator first,
               const vector<double>::const_iterator at,
               const vector<double>::const_iterator gap_end, const SubjectRows& rows,
               const int64_t row, const int column, const bool with_segments,
               vector<TimeDepColumnPiece>* pieces, string* error_msg) {
  if (at == gap_end) return true;
  DataHolder interpolated;
  auto append_cell_at = [&](const vector<double>::const_iterator time) {
    const DataHolder* cell =
        CellBetweenRows(kind, *time, rows, row, column, &interpolated, error_msg);
    if (cell == nullptr) return false;
    AppendStep(time - first, *cell, pieces);
    return true;
  };
  const double row_time = rows.Time(row);
  const double next_time = rows.Time(row + 1);
  switch (kind) {
    case IT_NEAREST_LEFT:
    case IT_NEAREST_RIGHT:
      return append_cell_at(at);
    case IT_NEAREST: {
      // The cell switches at most once, from the earlier row's to the later's.
      const auto split = std::partition_point(at, gap_end, [row_time, next_time](const double t) {
        return NearestTakesEarlier(t, row_time, next_time);
      });
      return (at == split || append_cell_at(at)) && (split == gap_end || append_cell_at(split));
    }
    case IT_LINEAR_INTERP: {
      if (!NumbersToInterpolate(rows, row, column, error_msg)) return false;
      const double a = rows.Cell(row, column).value_;
      const double b = rows.Cell(row + 1, column).value_;
      if (!with_segments || !std::isfinite(a) || !std::isfinite(b)) {
        for (auto time = at; time != gap_end; ++time) {
          if (!append_cell_at(time)) return false;
        }
        return true;
      }
      // Equal numbers interpolate to one value at every time between them.
      if (a == b) return append_cell_at(at);
      TimeDepColumnPiece segment;
      segment.start_ = static_cast<int32_t>(at - first);
      segment.cell_ = InterpolatedCell(a, b, row_time, next_time, *at);
      segment.segment_ = true;
      segment.earlier_time_ = row_time;
      segment.earlier_value_ = a;
      segment.later_time_ = next_time;
      segment.later_value_ = b;
      pieces->push_back(segment);
      return true;
    }
    case IT_BASELINE_CONSTANT:
      break;
  }
  return append_cell_at(at);
}

}  // namespace

namespace column_values {

SubjectRows RowsOfMap(const map<double, vector<DataHolder>>& rows, vector<double>* times,
                      vector<DataHolder>* cells, vector<int>* row_widths) {
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.second.size());
  times->clear();
  cells->assign(rows.size() * width, DataHolder());
  row_widths->clear();
  size_t at = 0;
  for (const auto& row : rows) {
    times->push_back(row.first);
    row_widths->push_back(static_cast<int>(row.second.size()));
    std::copy(row.second.begin(), row.second.end(), cells->begin() + at);
    at += width;
  }
  SubjectRows view;
  view.times = times->data();
  view.cells = cells->data();
  view.size = static_cast<int64_t>(rows.size());
  view.width = static_cast<int>(width);
  view.row_widths = row_widths->data();
  return view;
}

const DataHolder* SameCellInAllRows(const int column, const TimeDependentParams& params,
                                    const SubjectRows& rows) {
  if (rows.empty() || column < 0 ||
      TakesConstantDefault(params.outside_params_.outside_left_type_) ||
      TakesConstantDefault(params.outside_params_.outside_right_type_)) {
    return nullptr;
  }
  const DataHolder* reference = nullptr;
  for (int64_t i = 0; i < rows.size; ++i) {
    if (column >= rows.RowWidth(i)) return nullptr;
    const DataHolder& cell = rows.Cell(i, column);
    if (reference == nullptr) {
      if (cell.type_ == DataHolderType::DATA_HOLDER_EMPTY) return nullptr;
      reference = &cell;
    } else if (!HoldsValueOf(cell, *reference)) {
      return nullptr;
    }
  }
  return reference;
}

DataHolder InterpolatedCell(const double a, const double b, const double ta, const double tb,
                            const double t) {
  DataHolder cell;
  cell.type_ = DataHolderType::DATA_HOLDER_NUMERIC;
  cell.value_ = LinearlyInterpolated(a, b - a, ta, tb - ta, t);
  return cell;
}

bool SameCell(const DataHolder& a, const DataHolder& b) {
  return a.type_ == b.type_ &&
         (a.type_ == DataHolderType::DATA_HOLDER_NUMERIC || a.name_ == b.name_) &&
         std::memcmp(&a.value_, &b.value_, sizeof(double)) == 0;
}

bool TimeDependentValues(const int column, const TimeDependentParams& params,
                         const set<double>& times, const SubjectRows& rows, bool* is_constant,
                         vector<DataHolder>* values, string* error_msg) {
  if (values == nullptr || is_constant == nullptr) return false;
  if (!CheckTimeDependentColumn(column, params, rows, error_msg)) return false;
  values->clear();
  if (params.interp_type_ == IT_BASELINE_CONSTANT) {
    values->push_back(rows.Cell(0, column));
    *is_constant = true;
    return true;
  }

  values->reserve(times.size());
  const double first_time = rows.Time(0);
  const double last_time = rows.Time(rows.size - 1);
  const OutsideIntervalParams& outside = params.outside_params_;
  DataHolder reference;
  bool constant = true;
  int64_t next_row = 0;
  for (const double t : times) {
    const DataHolder* taken = nullptr;
    DataHolder interpolated;
    if (t < first_time) {
      taken = CellBeforeRows(outside, rows, column, error_msg);
    } else if (t > last_time) {
      taken = CellAfterRows(outside, rows, column, error_msg);
    } else {
      // Times ascend, so the first row at or after t only moves forward.
      while (next_row < rows.size && rows.Time(next_row) < t) ++next_row;
      taken = rows.Time(next_row) == t ? &rows.Cell(next_row, column)
                                       : CellBetweenRows(params.interp_type_, t, rows, next_row - 1,
                                                         column, &interpolated, error_msg);
    }
    if (taken == nullptr) return false;
    if (!ValuesMatch(*taken, &reference)) constant = false;
    values->push_back(*taken);
  }
  *is_constant = constant;
  return true;
}

bool TimeDependentPieces(const int column, const TimeDependentParams& params,
                         const vector<double>& times, const SubjectRows& rows,
                         const bool with_segments, bool* is_constant,
                         vector<TimeDepColumnPiece>* pieces, string* error_msg,
                         const math_utils::SortedCounts* index) {
  if (is_constant == nullptr || pieces == nullptr) return false;
  if (!CheckTimeDependentColumn(column, params, rows, error_msg)) return false;
  pieces->clear();
  if (params.interp_type_ == IT_BASELINE_CONSTANT) {
    AppendStep(0, rows.Cell(0, column), pieces);
    *is_constant = true;
    return true;
  }
  const OutsideIntervalParams& outside = params.outside_params_;
  const auto first = times.begin();
  const auto last = times.end();
  // The times ascend: the first at or after `from` not below t.
  const auto lower_bound = [&](const vector<double>::const_iterator from, const double t) {
    return index == nullptr ? std::lower_bound(from, last, t)
                            : std::max(from, first + index->Below(t));
  };
  // The first time at or after the row being visited.
  auto at = lower_bound(first, rows.Time(0));
  if (at != first) {
    const DataHolder* cell = CellBeforeRows(outside, rows, column, error_msg);
    if (cell == nullptr) return false;
    AppendStep(0, *cell, pieces);
  }
  for (int64_t row = 0; row < rows.size; ++row) {
    if (at != last && *at == rows.Time(row)) {
      AppendStep(at - first, rows.Cell(row, column), pieces);
      ++at;
    }
    if (row + 1 == rows.size) break;
    const auto gap_end = lower_bound(at, rows.Time(row + 1));
    if (!AppendGap(params.interp_type_, first, at, gap_end, rows, row, column, with_segments,
                   pieces, error_msg)) {
      return false;
    }
    at = gap_end;
  }
  if (at != last) {
    const DataHolder* cell = CellAfterRows(outside, rows, column, error_msg);
    if (cell == nullptr) return false;
    AppendStep(at - first, *cell, pieces);
  }
  DataHolder reference;
  *is_constant = true;
  for (const TimeDepColumnPiece& piece : *pieces) {
    if (piece.segment_ || !ValuesMatch(piece.cell_, &reference)) *is_constant = false;
  }
  return true;
}

}  // namespace column_values

void ReadTimeDepIntervalCensoredData::SetOutcome(const bool right_censored,
                                                 const vector<std::pair<double, bool>>& statuses,
                                                 EventTimeAndCause* outcome, vector<double>* ends) {
  if (right_censored) {
    if (outcome->censoring_type_ != CensoringType::CENSORING_NONE) {
      const double t =
          outcome->is_right_censored_ ? outcome->censoring_time_ : outcome->survival_time_;
      if (t > 0.0 && std::isfinite(t)) ends->push_back(t);
    }
    return;
  }
  outcome->censoring_type_ = CensoringType::CENSORING_INTERVAL;
  if (statuses.empty()) return;
  double upper = std::numeric_limits<double>::infinity();
  double lower = statuses.back().first;
  double previous = 0.0;
  for (const auto& entry : statuses) {
    if (entry.second) {
      upper = entry.first;
      lower = previous;
      break;
    }
    previous = entry.first;
  }
  if (std::isfinite(upper)) ends->push_back(upper);
  if (lower > 0.0) ends->push_back(lower);
  outcome->lower_time_ = lower;
  outcome->upper_time_ = upper;
}

bool ReadTimeDepIntervalCensoredData::PopulateTimes(const int num_event_types,
                                                    const set<int>& right_censored_events,
                                                    const StatusTable& status_table,
                                                    vector<SubjectInfo>* subjects,
                                                    vector<set<double>>* distinct_times) {
  if (subjects == nullptr || distinct_times == nullptr || num_event_types < 0 ||
      subjects->size() != status_table.size()) {
    return false;
  }
  distinct_times->resize(num_event_types);
  vector<std::pair<double, bool>> statuses;
  vector<double> ends;
  for (size_t s = 0; s < subjects->size(); ++s) {
    SubjectInfo& subject = (*subjects)[s];
    if (subject.times_.size() < static_cast<size_t>(num_event_types)) {
      subject.times_.resize(num_event_types);
    }
    for (int k = 0; k < num_event_types; ++k) {
      statuses.clear();
      if (static_cast<size_t>(k) < status_table[s].size()) {
        statuses.assign(status_table[s][k].begin(), status_table[s][k].end());
      }
      ends.clear();
      SetOutcome(right_censored_events.count(k) > 0, statuses, &subject.times_[k], &ends);
      (*distinct_times)[k].insert(ends.begin(), ends.end());
    }
  }
  return true;
}

bool ReadTimeDepIntervalCensoredData::GetTimeDependentValues(
    const int column, const TimeDependentParams& params, const set<double>& times,
    const map<double, vector<DataHolder>>& rows, bool* is_constant, vector<DataHolder>* values,
    string* error_msg) {
  vector<double> row_times;
  vector<DataHolder> cells;
  vector<int> row_widths;
  return TimeDependentValues(column, params, times,
                             RowsOfMap(rows, &row_times, &cells, &row_widths), is_constant, values,
                             error_msg);
}

bool ReadTimeDepIntervalCensoredData::GetTimeDependentPieces(
    const int column, const TimeDependentParams& params, const vector<double>& times,
    const map<double, vector<DataHolder>>& rows, const bool with_segments, bool* is_constant,
    vector<TimeDepColumnPiece>* pieces, string* error_msg) {
  vector<double> row_times;
  vector<DataHolder> cells;
  vector<int> row_widths;
  return TimeDependentPieces(column, params, times,
                             RowsOfMap(rows, &row_times, &cells, &row_widths), with_segments,
                             is_constant, pieces, error_msg);
}

}  // namespace file_reader_utils
