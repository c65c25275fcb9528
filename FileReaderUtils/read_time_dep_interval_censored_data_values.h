#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "MathUtils/data_holder.h"
#include "MathUtils/sorted_counts.h"

// What the time-dependent reader's valuation of covariate columns gives its evaluation of terms:
// the cells a column of a subject takes at the distinct times, or as steps and segments, from the
// subject's rows. Internal to the reader.

namespace file_reader_utils {
namespace column_values {

// The rows of a map from time to cells as SubjectRows, held in 'times', 'cells' and
// 'row_widths': a row holds the cells of its own vector (rows that came at one time are one
// vector), the shorter rows filled up with empty cells.
SubjectRows RowsOfMap(const std::map<double, std::vector<math_utils::DataHolder>>& rows,
                      std::vector<double>* times, std::vector<math_utils::DataHolder>* cells,
                      std::vector<int>* row_widths);

// The cell that every row holds at 'column' (the first row's, in place), when they all hold the
// same one and no constant default is used outside the rows; else null.
const math_utils::DataHolder* SameCellInAllRows(int column, const TimeDependentParams& params,
                                                const SubjectRows& rows);

// The numeric cell of the covariate interpolated linearly at time t between the numbers of the
// rows at times ta and tb.
math_utils::DataHolder InterpolatedCell(double a, double b, double ta, double tb, double t);

// Whether two cells hold the same value bit for bit (0 and -0 compare equal but need not give
// equal terms): numbers by their bits alone, as the text a number was read from ("1", "1.0") is
// no part of its value; other cells by their text as well.
bool SameCell(const math_utils::DataHolder& a, const math_utils::DataHolder& b);

// GetTimeDependentValues on the rows as SubjectRows.
bool TimeDependentValues(int column, const TimeDependentParams& params,
                         const std::set<double>& times, const SubjectRows& rows, bool* is_constant,
                         std::vector<math_utils::DataHolder>* values, std::string* error_msg);

// GetTimeDependentPieces on the rows as SubjectRows; the rows' places among the times are found
// through 'index' (an index of 'times') when not null.
bool TimeDependentPieces(int column, const TimeDependentParams& params,
                         const std::vector<double>& times, const SubjectRows& rows,
                         bool with_segments, bool* is_constant,
                         std::vector<TimeDepColumnPiece>* pieces, std::string* error_msg,
                         const math_utils::SortedCounts* index = nullptr);

}  // namespace column_values
}  // namespace file_reader_utils
