/*
 * Traces the linear terms of a model back to the data columns their variables come from. Both
 * forms of the lookup empty and resize the output, reduce their own notion of a nominal column to
 * one flag per column, then share one routine that extracts variable names and files the term's
 * position under the matching columns. An index translation and a writer of delimited text stand
 * beside it. Nothing is kept between calls.
 */
#include "Regression/linear_terms_by_column.h"

#include <cstddef>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "MathUtils/data_holder.h"
#include "MathUtils/data_structures.h"
#include "Regression/model_language.h"
#include "StringUtils/string_utils.h"

namespace regression {

namespace {

// True when name is the indicator "I_(" + title + "=" + value + ")" of some value. Compares in
// place: it runs for every variable against every column.
bool IsIndicatorOf(const std::string& name, const std::string& title) {
  // For the title Sex, equals_at is 6 and I_(Sex=M) has 9 characters. The size test keeps name[6]
  // in range and makes the closing parenthesis a character after the equals sign; I_(Sex=), with
  // an empty value, still passes.
  const size_t equals_at = 3 + title.size();
  return name.size() > equals_at + 1 && name.compare(0, 3, "I_(") == 0 &&
         name.compare(3, title.size(), title) == 0 && name[equals_at] == '=' && name.back() == ')';
}

// Shared by both forms: is_nominal[i] tells whether column i may be named by indicators.
bool FillTermsPerColumn(const std::vector<math_utils::Expression>& linear_terms,
                        const std::vector<std::string>& titles, const std::vector<bool>& is_nominal,
                        std::vector<std::set<int>>* out) {
  const std::set<std::string> no_allowed_names;
  for (size_t k = 0; k < linear_terms.size(); ++k) {
    // A set, so a variable that occurs twice in a term is looked up once. A product such as Age *
    // I_(Sex=M) yields two names, and its position k goes to both columns.
    std::set<std::string> names;
    if (!ExtractVariablesFromExpression(linear_terms[k], no_allowed_names, &names, nullptr)) {
      std::cout << "ERROR parsing linear term '" << math_utils::GetExpressionString(linear_terms[k])
                << "'\n";
      return false;
    }
    for (const std::string& name : names) {
      size_t column = titles.size();
      // The first match wins, so with duplicate titles the terms gather at the earliest column.
      // The plain title is compared whether or not the column is nominal.
      for (size_t i = 0; i < titles.size(); ++i) {
        if (name == titles[i] || (is_nominal[i] && IsIndicatorOf(name, titles[i]))) {
          column = i;
          break;
        }
      }
      if (column == titles.size()) {
        std::cout << "ERROR: Unable to find which original data column the "
                  << "variable '" << name << "' came from.\n";
        return false;
      }
      (*out)[column].insert(static_cast<int>(k));
    }
  }
  return true;
}

}  // namespace

bool GetLinearTermsInvolvingEachColumn(const std::vector<math_utils::Expression>& linear_terms,
                                       const std::vector<std::string>& kept_titles,
                                       const std::vector<std::string>& header,
                                       const std::set<int>& nominal_kept_positions,
                                       std::vector<std::set<int>>* out) {
  if (out == nullptr) return true;
  // resize keeps the sets already there, so they are emptied first; otherwise positions from an
  // earlier call would mix with the new ones.
  for (std::set<int>& column_terms : *out) column_terms.clear();
  out->resize(header.size());

  // Nominal positions count along kept_titles, not along header, so a title is looked up there
  // first. With kept titles Sex, Time, Age, nominal position 0 and header Age, Sex, Time, the
  // flags become false, true, false.
  std::vector<bool> is_nominal(header.size(), false);
  for (size_t i = 0; i < header.size(); ++i) {
    size_t kept_position = 0;
    while (kept_position < kept_titles.size() && kept_titles[kept_position] != header[i]) {
      ++kept_position;
    }
    if (kept_position == kept_titles.size()) {
      std::cout << "ERROR: Unable to find original column '" << header[i]
                << "' among the columns kept.\n";
      return false;
    }
    is_nominal[i] = nominal_kept_positions.count(static_cast<int>(kept_position)) > 0;
  }
  return FillTermsPerColumn(linear_terms, header, is_nominal, out);
}

bool GetLinearTermsInvolvingEachColumn(const std::vector<math_utils::Expression>& linear_terms,
                                       const std::vector<std::string>& titles,
                                       const std::set<std::string>& nominal_titles,
                                       std::vector<std::set<int>>* out) {
  if (out == nullptr) return true;
  for (std::set<int>& column_terms : *out) column_terms.clear();
  out->resize(titles.size());

  std::vector<bool> is_nominal(titles.size(), false);
  for (size_t i = 0; i < titles.size(); ++i) {
    is_nominal[i] = nominal_titles.count(titles[i]) > 0;
  }
  return FillTermsPerColumn(linear_terms, titles, is_nominal, out);
}

bool OrigColToDataValuesCol(const std::set<int>& kept_columns, const int column, int* kept_position,
                            std::string* error_msg) {
  if (kept_position == nullptr) return false;
  if (column == -1 || kept_columns.empty()) {
    *kept_position = column;
    return true;
  }
  // The set iterates in ascending order, so the distance from its start is the position: in {2, 5,
  // 9}, column 9 gives 2.
  const std::set<int>::const_iterator found = kept_columns.find(column);
  if (found != kept_columns.end()) {
    *kept_position = static_cast<int>(std::distance(kept_columns.begin(), found));
    return true;
  }
  // On this path *kept_position stays as the caller had it.
  if (error_msg != nullptr) {
    *error_msg +=
        "ERROR in coverting original column index to the index w.r.t. the reduced data "
        "structure (where unused columns were omitted): The original column index " +
        string_utils::Itoa(column) + " is not among the list of columns that were kept: {" +
        string_utils::Join(kept_columns, ", ") + "}.\n";
  }
  return false;
}

bool PrintDataToFile(const std::string& file_name, const std::string& delimiter,
                     const std::vector<std::string>& header,
                     const std::vector<std::vector<math_utils::DataHolder>>& rows) {
  std::ofstream file(file_name, std::ios::out | std::ios::trunc);
  if (!file.is_open()) return false;
  file << string_utils::Join(header, delimiter) << "\n";
  for (const std::vector<math_utils::DataHolder>& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      const math_utils::DataHolder& cell = row[i];
      // Checked before the delimiter is written, so a row that stops here ends with its last good
      // cell. The early return still closes the file through the stream's destructor, which
      // flushes what was written.
      if (cell.type_ != math_utils::DATA_HOLDER_STRING &&
          cell.type_ != math_utils::DATA_HOLDER_NUMERIC) {
        std::cout << "ERROR: Unsupported Data type: " << static_cast<int>(cell.type_) << "\n";
        return false;
      }
      if (i > 0) file << delimiter;
      if (cell.type_ == math_utils::DATA_HOLDER_STRING) {
        file << cell.name_;
      } else {
        file << cell.value_;
      }
    }
    file << "\n";
  }
  file.close();
  return true;
}

}  // namespace regression
