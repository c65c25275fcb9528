#pragma once

#include <set>
#include <string>
#include <vector>

#include "MathUtils/data_holder.h"
#include "MathUtils/data_structures.h"

// Which data columns the linear terms of a model draw on, and two small column services.
namespace regression {

// Resizes *out to one set per header title (column i at position i) and puts in the set of each
// column the positions of the linear terms whose variables come from it. A variable "I_(T=v)" is
// traced to the column titled T when that column is nominal: nominal_kept_positions holds
// positions among kept_titles, the titles of the columns the stored rows hold, which must include
// every header title. A null output does nothing and gives true. False, after printing a message,
// when a header title is not kept, a term cannot be parsed or a variable matches no column; the
// output then keeps the insertions made so far.
bool GetLinearTermsInvolvingEachColumn(const std::vector<math_utils::Expression>& linear_terms,
                                       const std::vector<std::string>& kept_titles,
                                       const std::vector<std::string>& header,
                                       const std::set<int>& nominal_kept_positions,
                                       std::vector<std::set<int>>* out);
// The same with columns keyed by title: a title is nominal when it is in nominal_titles.
bool GetLinearTermsInvolvingEachColumn(const std::vector<math_utils::Expression>& linear_terms,
                                       const std::vector<std::string>& titles,
                                       const std::set<std::string>& nominal_titles,
                                       std::vector<std::set<int>>* out);

// The position of `column` among the kept columns (in ascending order). A column of -1, or an
// empty set of kept columns, gives the column itself. False on a null output, or when the column
// is not kept (message appended to error_msg when given).
bool OrigColToDataValuesCol(const std::set<int>& kept_columns, const int column, int* kept_position,
                            std::string* error_msg);

// Writes the header line and one line per row of cells, separated by delimiter, replacing the
// file. Text cells are written unchanged, numeric cells with six significant digits. False when
// the file cannot be opened (no message), or after printing a message at the first cell that is
// neither text nor number (the lines and cells before it stay in the file).
bool PrintDataToFile(const std::string& file_name, const std::string& delimiter,
                     const std::vector<std::string>& header,
                     const std::vector<std::vector<math_utils::DataHolder>>& rows);

}  // namespace regression
