/*
 * Turns a delimited text table with a title row into rows of typed cells and copies separately
 * held columns into DataRow records. ReadDataFile drives the reading: it takes the title line,
 * then passes each non-empty line to a ReadLine overload, which splits it and sends each wanted
 * field through AddToken and, from there, CollapseValue. The map of nominal columns is shared by
 * all rows, because one text value changes how the whole column must be stored. Work that needs
 * the complete table comes last: UpdateNominalColumns turns earlier numbers into text, then
 * UpdateBucketColumns replaces values by bucket midpoints. Cells are addressed by data column, the
 * position among the columns read, while collapse rules are looked up by the column's position in
 * the file.
 */
#include "FileReaderUtils/read_table_with_header.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>

#include "FileReaderUtils/read_file_utils.h"
#include "GenericUtils/map_utils.h"
#include "MathUtils/constants.h"
#include "Regression/linear_terms_by_column.h"
#include "Regression/model_and_data_params_completion.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using math_utils::DataHolder;
using math_utils::DataHolderType;
using std::set;
using std::string;
using std::vector;

namespace {

// Stores the missing-value placeholder at 'index', replacing or appending.
void AddNaToken(const int index, vector<DataHolder>* row) {
  // A missing cell is a string cell whose name is NA_STRING; IsMissingPlaceholder tests for
  // exactly this pair, so the two must change together.
  DataHolder na_cell;
  na_cell.value_ = 0.0;
  na_cell.name_ = math_utils::NA_STRING;
  na_cell.type_ = DataHolderType::DATA_HOLDER_STRING;
  // An index outside the row appends at the end without padding, so the cell lands at 'index' only
  // if the row already holds exactly that many cells.
  if (index >= 0 && static_cast<size_t>(index) < row->size()) {
    (*row)[index] = na_cell;
  } else {
    row->push_back(na_cell);
  }
}

// Follows the same replace-or-append rule as AddNaToken, so a row built without preset slots still
// grows in field order, whether its cells are missing or not.
void StoreCell(const int index, const DataHolder& cell, vector<DataHolder>* row) {
  if (index >= 0 && static_cast<size_t>(index) < row->size()) {
    (*row)[index] = cell;
  } else {
    row->push_back(cell);
  }
}

// Nearest multiple of 'round_to'; halves go away from zero. Works on doubles throughout so that
// huge quotients cannot overflow an integer.
double RoundToMultiple(const double value, const double round_to) {
  // Truncation goes toward zero, so 'down' is the multiple on the zero side of the value. With
  // round_to 5, 7.5 gives down 5 and a distance of 2.5, which is not below 2.5, so the result is
  // 10; -7.5 gives -5 and then -10 in the same way.
  const double quotient = std::trunc(value / round_to);
  const double down = quotient * round_to;
  if (std::fabs(value - down) < round_to / 2.0) return down;
  if (value > 0.0) return down + round_to;
  if (value < 0.0) return down - round_to;
  // NaN fails each comparison above and comes back as NaN, since 'down' is NaN too.
  return down;
}

// The unset mark is an inverted pair: min() of a double is the smallest positive normal number,
// not the most negative one, so first lies above second and no number could fall inside.
bool IsUnsetRange(const std::pair<double, double>& range) {
  return range.first == std::numeric_limits<double>::max() &&
         range.second == std::numeric_limits<double>::min();
}

}  // namespace

// Tries the rules in order and applies the first one that fits; later rules do not see the
// replaced value. The return value tells only whether the rules could be evaluated, while
// 'collapsed' tells whether one applied. When none fits, the output is a copy of the input.
bool ReadTableWithHeader::CollapseValue(const DataHolder& input,
                                        const vector<VariableCollapseParams>& rules,
                                        DataHolder* output, bool* collapsed) {
  if (output == nullptr || collapsed == nullptr) return false;
  // Bucket rules pass the value through unchanged, because a bucket depends on the column's
  // minimum and maximum, which are known only after the last row. UpdateBucketColumns applies them
  // then. Only the first rule is looked at for this.
  if (rules.empty() || rules[0].num_buckets_ > 0) {
    *output = input;
    *collapsed = false;
    return true;
  }

  string text;
  double number = 0.0;
  bool has_number = false;
  const bool is_numeric = input.type_ == DataHolderType::DATA_HOLDER_NUMERIC;
  if (is_numeric) {
    number = input.value_;
    has_number = true;
    // The text is made anew from the number, so a string rule is compared with this printed form
    // and not with the spelling in the cell's name.
    text = string_utils::Itoa(input.value_);
  } else if (input.type_ == DataHolderType::DATA_HOLDER_STRING) {
    text = input.name_;
    // A string cell that parses as a number can still match numeric and range rules, but not a
    // rounding rule, which asks for a numeric cell.
    has_number = string_utils::Stod(text, &number);
  } else {
    std::cout << "ERROR: A --collapse rule met an empty cell, which it cannot map: a rule maps a "
                 "number or a text."
              << std::endl;
    return false;
  }

  for (const VariableCollapseParams& rule : rules) {
    // A rounding rule either handles the cell or fails, so rules placed after it are never
    // reached. Rules placed before it still get their chance, for instance to replace one special
    // number first.
    if (rule.round_to_ > 0.0) {
      if (!is_numeric) {
        std::cout << "ERROR: Unable to round '" << text << "' to the nearest multiple of "
                  << rule.round_to_ << " as it is not a numeric value." << std::endl;
        return false;
      }
      DataHolder rounded;
      rounded.type_ = DataHolderType::DATA_HOLDER_NUMERIC;
      // The name matters as much as the value here, because AddToken goes on with the name of a
      // collapsed cell and parses it again. Negative zero also compares equal to 0.0 and so loses
      // its sign.
      if (number == 0.0) {
        rounded.value_ = 0.0;
        rounded.name_ = "0.0";
      } else if (std::isinf(number)) {
        rounded.value_ = number;
        rounded.name_ = number > 0.0 ? "inf" : "-inf";
      } else {
        rounded.value_ = RoundToMultiple(number, rule.round_to_);
        rounded.name_ = string_utils::Itoa(rounded.value_);
      }
      *output = rounded;
      *collapsed = true;
      return true;
    }

    // The replacement is built before the match is tested, so a rule without a usable target fails
    // on the first value that reaches it, even one it would not have matched.
    DataHolder replacement;
    const int to_type = static_cast<int>(rule.to_type_);
    if (to_type == static_cast<int>(DataHolderType::DATA_HOLDER_NUMERIC)) {
      replacement.type_ = DataHolderType::DATA_HOLDER_NUMERIC;
      replacement.value_ = rule.to_val_;
      replacement.name_ = string_utils::Itoa(rule.to_val_);
    } else if (to_type == static_cast<int>(DataHolderType::DATA_HOLDER_STRING)) {
      replacement.type_ = DataHolderType::DATA_HOLDER_STRING;
      replacement.name_ = rule.to_str_;
    } else {
      std::cout << "ERROR: A --collapse rule gives no number or text to map a value to (a bucket "
                   "rule is read only as the first rule of a time column)."
                << std::endl;
      return false;
    }

    bool matches = false;
    const int from_type = static_cast<int>(rule.from_type_);
    if (from_type == static_cast<int>(CollapseValueType::COLLAPSE_STRING)) {
      // The comparison is exact, including case, and an empty from_str_ matches nothing.
      matches = !rule.from_str_.empty() && rule.from_str_ == text;
    } else if (from_type == static_cast<int>(CollapseValueType::COLLAPSE_NUMERIC)) {
      // This is exact equality of doubles with no tolerance, so a value that differs in its last
      // digit is left for the next rule.
      matches = has_number && number == rule.from_val_;
    } else if (from_type == static_cast<int>(CollapseValueType::COLLAPSE_RANGE)) {
      // A range rule whose range was not set is an error, not a rule that matches nothing. For a
      // set range both ends belong to it: 10 to 20 matches 10 and 20 themselves.
      if (IsUnsetRange(rule.from_range_)) return false;
      matches = has_number && rule.from_range_.first <= number && number <= rule.from_range_.second;
    }
    if (matches) {
      *output = replacement;
      *collapsed = true;
      return true;
    }
  }

  *output = input;
  *collapsed = false;
  return true;
}

// Replaces a value by the midpoint of its bucket among num_buckets equal slices of the range. With
// range 0 to 10 and 5 buckets the width is 2: 2.5 falls in bucket 1 (counted from 0) and becomes 0
// + 2 * 1.5 = 3. Values outside the range are refused, not clamped.
bool ReadTableWithHeader::GetBucketValue(const double value, const int num_buckets,
                                         const double min_value, const double max_value,
                                         double* output, string* /*error_msg*/) {
  if (output == nullptr || min_value > max_value || num_buckets <= 0 || value < min_value ||
      value > max_value) {
    return false;
  }
  // With a single distinct value the width would be 0 and the division below would be 0 by 0, so
  // the value stands for itself.
  if (min_value == max_value) {
    *output = min_value;
    return true;
  }
  const double width = (max_value - min_value) / num_buckets;
  // Buckets include their lower edge only, so the maximum needs its own case: in the range 0 to 10
  // with 5 buckets, 10 / 2 would give bucket 5, one past the last. It goes to bucket 4 with
  // midpoint 9.
  double bucket = value == max_value ? num_buckets - 1 : std::trunc((value - min_value) / width);
  // Rounding in the division may put a value just below the top into bucket N.
  if (bucket > num_buckets - 1) bucket = num_buckets - 1;
  *output = min_value + width * (bucket + 0.5);
  return true;
}

// Turns one field into a stored cell: test for missing, collapse, test again, then choose number
// or text. col_index is the data column and serves as the slot in the row and as the key in
// nominal_columns and na_columns. Only 'row' must be non-null; the other pointers are optional
// outputs.
bool ReadTableWithHeader::AddToken(
    const string& token, const bool is_first_value, const int col_index, const int /*header_index*/,
    const set<string>& na_strings, const vector<VariableCollapseParams>& rules,
    vector<DataHolder>* row, std::map<int, set<string>>* nominal_columns, bool* became_nominal,
    bool* is_na, set<int>* na_columns, string* error_msg) {
  if (row == nullptr) return false;
  // A missing cell counts as success. It neither makes the column nominal nor adds to its texts,
  // so a numeric column may contain missing cells and stay numeric.
  auto mark_missing = [&]() {
    if (is_na != nullptr) *is_na = true;
    if (na_columns != nullptr) na_columns->insert(col_index);
    AddNaToken(col_index, row);
    return true;
  };
  // Testing before the collapse keeps missing tokens away from the rules; a rounding rule, for
  // one, would fail on a token that is not a number.
  if (IsMissingCell(token, na_strings)) return mark_missing();

  // A numeric token is collapsed as a number, so that rounding rules can apply to it.
  DataHolder cell;
  cell.name_ = token;
  double token_number = 0.0;
  if (string_utils::Stod(token, &token_number)) {
    cell.type_ = DataHolderType::DATA_HOLDER_NUMERIC;
    cell.value_ = token_number;
  } else {
    cell.type_ = DataHolderType::DATA_HOLDER_STRING;
  }
  DataHolder collapsed_cell;
  bool collapsed = false;
  if (!CollapseValue(cell, rules, &collapsed_cell, &collapsed)) {
    // CollapseValue writes its details to standard output, so error_msg receives only this general
    // line.
    if (error_msg != nullptr) *error_msg += "ERROR in Adding Token: Unable to collapse value.\n";
    return false;
  }
  // A token that no rule changed keeps its spelling from the file, such as "1.50", and does not
  // take on a reprinted form of the number.
  const string text = collapsed ? collapsed_cell.name_ : token;
  // The second test lets a rule turn a value into a missing one, by mapping it to a text that
  // counts as missing.
  if (IsMissingCell(text, na_strings)) return mark_missing();

  // Once a column is nominal, tokens that look like numbers are stored as text too, so the column
  // does not mix types from there on.
  const bool is_nominal_column =
      nominal_columns != nullptr && nominal_columns->find(col_index) != nominal_columns->end();
  double number = 0.0;
  DataHolder stored;
  if (!is_nominal_column && string_utils::Stod(text, &number)) {
    stored.type_ = DataHolderType::DATA_HOLDER_NUMERIC;
    stored.value_ = number;
    stored.name_ = text;
  } else {
    stored.type_ = DataHolderType::DATA_HOLDER_STRING;
    stored.name_ = text;
    if (nominal_columns != nullptr) {
      auto it = nominal_columns->find(col_index);
      if (it != nominal_columns->end()) {
        it->second.insert(text);
      } else {
        (*nominal_columns)[col_index].insert(text);
        // The first text in a column not yet nominal registers the column. If real values came
        // before it, as in 3, 4, x, they were stored as numbers and the caller has to convert
        // them, which became_nominal signals. If x is the first real value, nothing needs
        // converting.
        if (!is_first_value && became_nominal != nullptr) *became_nominal = true;
      }
    }
  }
  StoreCell(col_index, stored, row);
  return true;
}

namespace {

// The collapse rules of header column `column`; none when the settings do not reach it.
const vector<VariableCollapseParams>& RulesOf(const vector<VariableParams>& var_params,
                                              const int column) {
  // Allocated once and never deleted, so the returned reference stays valid even while other
  // static objects are destroyed at exit.
  static const vector<VariableCollapseParams>* const kNoRules =
      new vector<VariableCollapseParams>();
  if (column < 0 || static_cast<size_t>(column) >= var_params.size()) return *kNoRules;
  return var_params[column].collapse_params_;
}

}  // namespace

// Both parts are needed: a default or numeric cell is not a missing one, whatever its name.
bool IsMissingPlaceholder(const DataHolder& cell) {
  return cell.type_ == DataHolderType::DATA_HOLDER_STRING && cell.name_ == math_utils::NA_STRING;
}

// An empty cols_to_read means all columns. The header is filled from the caller's titles; the
// titles parsed from the file serve to count fields and to find nominal columns. 'nominal_columns'
// and 'na_columns' are added to without being cleared first, and after a failure the outputs may
// hold part of the table.
bool ReadTableWithHeader::ReadDataFile(const FileInfo& file_info, const vector<string>& titles,
                                       const set<int>& cols_to_read,
                                       const vector<VariableParams>& var_params,
                                       vector<string>* header,
                                       vector<vector<DataHolder>>* data_values,
                                       std::map<int, set<string>>* nominal_columns,
                                       std::map<int, set<int>>* na_columns, string* error_msg) {
  if (header == nullptr || data_values == nullptr) {
    if (error_msg != nullptr) {
      *error_msg +=
          "ERROR: Null header and/or data_values; check API for call to ReadDataFile(). "
          "Aborting.\n";
    }
    return false;
  }
  // Nominal columns must be tracked even if the caller does not want them: without a map, AddToken
  // would type each cell by itself and a column could mix numbers and text.
  std::map<int, set<string>> local_nominal_columns;
  std::map<int, set<string>>* nominal =
      nominal_columns != nullptr ? nominal_columns : &local_nominal_columns;

  std::ifstream file(file_info.name_);
  if (!file.is_open()) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Unable to find file '" + file_info.name_ +
                    "'. Make sure that it is present in your current directory.\n";
    }
    return false;
  }
  string line;
  string problem;
  if (!ReadHeaderAfterComments(file, file_info.comment_char_, file_info.name_, &line, &problem)) {
    if (error_msg != nullptr) {
      *error_msg +=
          problem.empty() ? "ERROR: Empty input file '" + file_info.name_ + ".\n" : problem;
    }
    return false;
  }
  vector<string> file_titles;
  set<int> nominal_header_columns;
  if (!regression::GetTitles(line, file_info.delimiter_, &file_titles, &nominal_header_columns)) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Improper format in data file '" + file_info.name_ + ".\n" +
                    PrintInputFormat() + "\n";
    }
    return false;
  }

  // Creating an empty set for a column is enough to mark it: AddToken tests only for the key, so
  // these columns hold text from their first row on.
  for (const int column : nominal_header_columns) {
    int data_column = column;
    if (!cols_to_read.empty()) {
      const auto itr = cols_to_read.find(column);
      if (itr == cols_to_read.end()) {
        std::cout << "ERROR: Unexpected original index " << column
                  << " is not present in cols_to_read: " << string_utils::Join(cols_to_read, ", ")
                  << std::endl;
        return false;
      }
      // The data column is the rank of the file column within the ordered set: with cols_to_read
      // {2, 5, 7}, file column 5 becomes data column 1.
      data_column = static_cast<int>(std::distance(cols_to_read.begin(), itr));
    }
    (*nominal)[data_column];
  }

  header->clear();
  if (cols_to_read.empty()) {
    *header = titles;
  } else {
    for (const int column : cols_to_read) {
      if (column >= 0 && static_cast<size_t>(column) < titles.size()) {
        header->push_back(titles[column]);
      }
    }
  }
  data_values->clear();

  // One flag per data column, kept across rows. Both ReadLine overloads refuse a vector whose size
  // does not fit their columns.
  vector<bool> is_first_value(cols_to_read.empty() ? var_params.size() : cols_to_read.size(), true);
  bool file_became_nominal = false;
  const int num_titles = static_cast<int>(file_titles.size());
  // Counting starts at 1 after the title line and includes blank lines, so line_num can run ahead
  // of the index of the row in data_values.
  int line_num = 1;
  for (; std::getline(file, line); ++line_num) {
    RemoveWindowsTrailingCharacters(&line);
    if (line.empty()) continue;
    if (StartsWithByteOrderMark(line)) {
      if (error_msg != nullptr) *error_msg += ByteOrderMarkRowMessage(line_num);
      return false;
    }
    vector<DataHolder> row;
    set<int> row_na_columns;
    bool row_became_nominal = false;
    const bool read_ok =
        cols_to_read.empty()
            ? ReadLine(line, file_info.delimiter_, num_titles, line_num, file_info.na_strings_,
                       var_params, &row, nominal, &row_na_columns, &is_first_value,
                       &row_became_nominal, error_msg)
            : ReadLine(line, file_info.delimiter_, cols_to_read, line_num, file_info.na_strings_,
                       var_params, &row, nominal, &row_na_columns, &is_first_value,
                       &row_became_nominal, error_msg);
    if (!read_ok) return false;
    file_became_nominal |= row_became_nominal;
    // The key is the index the row is about to get, so this has to come before push_back. Rows
    // without missing cells get no entry.
    if (na_columns != nullptr && !row_na_columns.empty()) {
      (*na_columns)[static_cast<int>(data_values->size())] = row_na_columns;
    }
    data_values->push_back(std::move(row));
  }
  // getline reports a line it could not hold (out of memory) as a bad stream, not as the end.
  if (file.bad()) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Unable to read data row " + string_utils::Itoa(line_num) +
                    " of file '" + file_info.name_ + "' (a line too long for memory).\n";
    }
    return false;
  }

  // Rows read before a column turned nominal still hold numbers in it. The whole table is
  // converted once at the end instead of at each change.
  if (file_became_nominal &&
      !UpdateNominalColumns(map_utils::Keys(*nominal), data_values, nominal, error_msg)) {
    return false;
  }
  // Buckets come last because they need the full range of each column, and after the nominal pass
  // so that a bucket column that turned into text is refused.
  return UpdateBucketColumns(cols_to_read, var_params, data_values, error_msg);
}

// Reads only the chosen file columns, which become data columns 0, 1, 2 and so on in ascending
// order. A row may have more fields than are needed; it fails only if a chosen index lies beyond
// its end. An empty line succeeds and leaves 'values' as it was.
bool ReadTableWithHeader::ReadLine(
    const string& line, const string& delimiter, const set<int>& cols_to_read, const int line_num,
    const set<string>& na_strings, const vector<VariableParams>& var_params,
    vector<DataHolder>* values, std::map<int, set<string>>* nominal_columns, set<int>* na_columns,
    vector<bool>* is_first_value, bool* became_nominal, string* error_msg) {
  if (values == nullptr) {
    if (error_msg != nullptr) *error_msg += "Null values.\n";
    return false;
  }
  if (line.empty()) return true;
  if (is_first_value == nullptr || is_first_value->size() != cols_to_read.size()) {
    if (error_msg != nullptr) *error_msg += "Null values.\n";
    return false;
  }
  // Presetting one slot per column makes AddToken replace by index instead of appending, and drops
  // whatever the vector held before.
  values->assign(cols_to_read.size(), DataHolder());
  vector<string> fields;
  if (!SplitDataRow(line, delimiter, -1, line_num, &fields, error_msg)) return false;
  const int num_fields = static_cast<int>(fields.size());

  int data_column = 0;
  for (const int column : cols_to_read) {
    if (column < 0 || column >= num_fields) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: Cannot find column index " + string_utils::Itoa(column) + ", line " +
                      string_utils::Itoa(line_num) + " has only " + string_utils::Itoa(num_fields) +
                      " columns:\n" + line + "\n";
      }
      return false;
    }
    bool is_na = false;
    // The two indices differ on purpose: data_column says where the cell goes, while 'column'
    // picks the field and its rules, since var_params follows the file's columns.
    if (!AddToken(fields[column], (*is_first_value)[data_column], data_column, column, na_strings,
                  RulesOf(var_params, column), values, nominal_columns, became_nominal, &is_na,
                  na_columns, error_msg)) {
      return false;
    }
    // Missing cells leave the flag set, because a column with nothing but placeholders so far
    // holds no numbers to convert if a text follows.
    if (!is_na) (*is_first_value)[data_column] = false;
    ++data_column;
  }
  return true;
}

// Reads every field, so file column and data column are the same. It is stricter than the overload
// for chosen columns: the number of fields must equal the expected count as well as the sizes of
// var_params and is_first_value.
bool ReadTableWithHeader::ReadLine(
    const string& line, const string& delimiter, const int num_expected_values, const int line_num,
    const set<string>& na_strings, const vector<VariableParams>& var_params,
    vector<DataHolder>* values, std::map<int, set<string>>* nominal_columns, set<int>* na_columns,
    vector<bool>* is_first_value, bool* became_nominal, string* error_msg) {
  if (values == nullptr) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: NULL 'values'; Check API call to ReadLine(). Aborting.";
    }
    return false;
  }
  if (line.empty()) return true;
  // A negative count switches off the check against the title line and leaves 'values' at its
  // size; starting from an empty vector, AddToken then appends the cells in order.
  if (num_expected_values >= 0) values->resize(num_expected_values);
  vector<string> fields;
  if (!SplitDataRow(line, delimiter, -1, line_num, &fields, error_msg)) return false;
  const int num_fields = static_cast<int>(fields.size());
  if (num_expected_values >= 0 && num_expected_values != num_fields) {
    if (error_msg != nullptr) {
      *error_msg +=
          "ERROR: Unable to parse line " + string_utils::Itoa(line_num) +
          ": Wrong number of entries: expected " + string_utils::Itoa(num_expected_values) +
          " entries (based on TITLE line), but found " + string_utils::Itoa(num_fields) + ".\n";
    }
    return false;
  }
  if (var_params.size() != fields.size() || is_first_value == nullptr ||
      is_first_value->size() != fields.size()) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Unable to parse line " + string_utils::Itoa(line_num) +
                    ": Wrong number of entries. Col strs size: " + string_utils::Itoa(num_fields) +
                    ", num var params: " + string_utils::Itoa(static_cast<int>(var_params.size())) +
                    ".\n";
    }
    return false;
  }
  for (int i = 0; i < num_fields; ++i) {
    bool is_na = false;
    if (!AddToken(fields[i], (*is_first_value)[i], i, i, na_strings, var_params[i].collapse_params_,
                  values, nominal_columns, became_nominal, &is_na, na_columns, error_msg)) {
      return false;
    }
    if (!is_na) (*is_first_value)[i] = false;
  }
  return true;
}

// Converts the given columns to text in all rows and collects their distinct values. Running it on
// a column that is already text changes nothing in the cells, so the caller can pass all nominal
// columns and not just the new ones.
bool ReadTableWithHeader::UpdateNominalColumns(const set<int>& columns,
                                               vector<vector<DataHolder>>* data_values,
                                               std::map<int, set<string>>* nominal_columns,
                                               string* /*error_msg*/) {
  if (data_values == nullptr || nominal_columns == nullptr) return false;
  // Each column gets an entry even if its cells are all missing, so it still counts as nominal.
  for (const int column : columns) (*nominal_columns)[column];
  for (vector<DataHolder>& row : *data_values) {
    for (const int column : columns) {
      if (column < 0 || static_cast<size_t>(column) >= row.size()) continue;
      DataHolder& cell = row[column];
      // A missing cell is no value of the column: it keeps the placeholder and stays out of the
      // column's texts.
      if (IsMissingPlaceholder(cell)) continue;
      // Cells stored by AddToken carry their text in the name, so "1.50" stays "1.50". Only a cell
      // without a name is rendered from its content, which must happen before the type and value
      // are overwritten below.
      if (cell.name_.empty()) cell.name_ = math_utils::GetDataHolderString(cell, 17);
      cell.type_ = DataHolderType::DATA_HOLDER_STRING;
      cell.value_ = 0.0;
      (*nominal_columns)[column].insert(cell.name_);
    }
  }
  return true;
}

// Works in two passes over the table: the first finds each bucket column's minimum and maximum,
// the second replaces the values. One pass would not do, as the range is not final until the last
// row has been seen.
bool ReadTableWithHeader::UpdateBucketColumns(const set<int>& cols_read,
                                              const vector<VariableParams>& var_params,
                                              vector<vector<DataHolder>>* data_values,
                                              string* error_msg) {
  if (data_values == nullptr) return false;
  // Data column to its number of buckets; the first setting wins for a data column.
  std::map<int, int> bucket_columns;
  for (size_t i = 0; i < var_params.size(); ++i) {
    const vector<VariableCollapseParams>& rules = var_params[i].collapse_params_;
    if (rules.empty() || rules[0].num_buckets_ <= 0) continue;
    int data_column = -1;
    // var_params is indexed by file column while the rows are indexed by data column, so the index
    // is translated before use.
    if (!regression::OrigColToDataValuesCol(cols_read, static_cast<int>(i), &data_column,
                                            error_msg)) {
      return false;
    }
    bucket_columns.emplace(data_column, rules[0].num_buckets_);
  }
  if (bucket_columns.empty()) return true;

  std::map<int, std::pair<double, double>> ranges;
  for (const vector<DataHolder>& row : *data_values) {
    for (const auto& bucket : bucket_columns) {
      const int column = bucket.first;
      if (column < 0 || static_cast<size_t>(column) >= row.size()) return false;
      const DataHolder& cell = row[column];
      // Each cell of a bucket column must be a finite number. The missing-value placeholder has
      // string type, so a single missing cell makes the call fail. This happens before any value
      // is changed.
      if (cell.type_ != DataHolderType::DATA_HOLDER_NUMERIC || !std::isfinite(cell.value_)) {
        return false;
      }
      // The first row seeds both ends of the range with its own value; later rows find the entry
      // present and widen it.
      auto inserted = ranges.emplace(column, std::make_pair(cell.value_, cell.value_));
      if (!inserted.second) {
        std::pair<double, double>& range = inserted.first->second;
        range.first = std::min(range.first, cell.value_);
        range.second = std::max(range.second, cell.value_);
      }
    }
  }
  // Column indices need no second check, since the first pass has tested them against every row.
  // For a column 0, 2.5, 10 with 5 buckets the values become 1, 3 and 9.
  for (vector<DataHolder>& row : *data_values) {
    for (const auto& bucket : bucket_columns) {
      const std::pair<double, double>& range = ranges[bucket.first];
      DataHolder& cell = row[bucket.first];
      double midpoint = 0.0;
      if (!GetBucketValue(cell.value_, bucket.second, range.first, range.second, &midpoint,
                          error_msg)) {
        return false;
      }
      cell.value_ = midpoint;
    }
  }
  return true;
}

namespace {

// Takes plain counts rather than the vectors, so both overloads of CopyDataFromOldFormatToNew can
// use it despite their different dependent types.
string MismatchingSizesMessage(const size_t ids, const size_t weights, const size_t families,
                               const size_t dep_vars, const Eigen::Index indep_rows) {
  return "ERROR in CopyDataFromOldFormatToNew: mismatching vector sizes: ids (" +
         string_utils::Itoa(static_cast<int>(ids)) + "), weights (" +
         string_utils::Itoa(static_cast<int>(weights)) + "), families (" +
         string_utils::Itoa(static_cast<int>(families)) + "), dep var (" +
         string_utils::Itoa(static_cast<int>(dep_vars)) + "), indep vars (" +
         string_utils::Itoa(static_cast<int>(indep_rows)) + ").\n";
}

// Fills everything but the dependent value of n default rows.
void FillRows(const vector<string>& ids, const vector<double>& weights,
              const vector<vector<string>>& families, const Eigen::MatrixXd& indep_vars,
              const size_t n, vector<math_utils::DataRow>* output) {
  // Clearing before resizing gives default rows throughout; resizing alone would keep fields of
  // rows already in the output.
  output->clear();
  output->resize(n);
  for (size_t i = 0; i < n; ++i) {
    math_utils::DataRow& row = (*output)[i];
    // An empty input leaves the field at its default. A non-empty one must have n entries, which
    // the callers check beforehand, as nothing is tested here.
    if (!ids.empty()) row.id_ = ids[i];
    if (!weights.empty()) row.weight_ = weights[i];
    if (!families.empty()) row.families_ = families[i];
    row.indep_vars_.resize(indep_vars.cols());
    for (Eigen::Index j = 0; j < indep_vars.cols(); ++j) {
      row.indep_vars_[j] = indep_vars(static_cast<Eigen::Index>(i), j);
    }
  }
}

}  // namespace

// Joins parallel columns into one record per row, with the row count taken from dep_vars. The ids,
// weights and families may each be left empty, but a partly filled one is refused. On a mismatch
// the output is left untouched.
bool ReadTableWithHeader::CopyDataFromOldFormatToNew(
    const vector<string>& ids, const vector<double>& weights,
    const vector<vector<string>>& families, const vector<double>& dep_vars,
    const Eigen::MatrixXd& indep_vars, vector<math_utils::DataRow>* output, string* error_msg) {
  const size_t n = dep_vars.size();
  auto empty_or_n = [n](const size_t size) { return size == 0 || size == n; };
  if (output == nullptr || static_cast<size_t>(indep_vars.rows()) != n || !empty_or_n(ids.size()) ||
      !empty_or_n(weights.size()) || !empty_or_n(families.size())) {
    if (error_msg != nullptr) {
      *error_msg += MismatchingSizesMessage(ids.size(), weights.size(), families.size(), n,
                                            indep_vars.rows());
    }
    return false;
  }
  FillRows(ids, weights, families, indep_vars, n, output);
  for (size_t i = 0; i < n; ++i) (*output)[i].dep_var_ = dep_vars[i];
  return true;
}

// Stores censored outcomes in cox_dep_var_ instead of dep_var_. Unlike the overload for plain
// numbers, it requires ids, weights and families to have one entry per row, so empty ones are
// accepted only when there are no rows at all.
bool ReadTableWithHeader::CopyDataFromOldFormatToNew(
    const vector<string>& ids, const vector<double>& weights,
    const vector<vector<string>>& families, const vector<math_utils::CensoringData>& dep_vars,
    const Eigen::MatrixXd& indep_vars, vector<math_utils::DataRow>* output, string* error_msg) {
  const size_t n = dep_vars.size();
  if (output == nullptr || static_cast<size_t>(indep_vars.rows()) != n || ids.size() != n ||
      weights.size() != n || families.size() != n) {
    if (error_msg != nullptr) {
      *error_msg += MismatchingSizesMessage(ids.size(), weights.size(), families.size(), n,
                                            indep_vars.rows());
    }
    return false;
  }
  FillRows(ids, weights, families, indep_vars, n, output);
  for (size_t i = 0; i < n; ++i) (*output)[i].cox_dep_var_ = dep_vars[i];
  return true;
}

// Returns the help text and prints nothing itself; ReadDataFile appends it to its error message
// when the title line cannot be parsed.
string ReadTableWithHeader::PrintInputFormat() {
  return "\nNote that input.txt should have format:\n  \tX_1\tX_2$\t...\tX_p\n\tX_1,1\tX_2,1\t..."
         "\tX_p,1\n\tX_1,2\tX_2,2\t...\tX_p,2\n\t...\t...\t...\t...\n\tX_1,n\tX_2,n\t...\tX_p,n\n"
         "Where the first row is the 'TITLE' row, with titles for each of the (in)dependent "
         "variables. Titles that have a '$' suffix are considered NOMINAL variables. The "
         "distinction between independent vs. dependent variables, as well as the model (linear "
         "formula) specifying the relationship between the variables, can be specified once "
         "input data file has been read. \n  You can use simply X_1, ..., X_p for the title names "
         "in the first row, if you don't want to explicitly name them; but the first row MUST be "
         "the 'TITLE' row (i.e. it must not contain the actual data). The next n rows should be "
         "filled with the appropriate data.\n  The input/output file names cannot contain "
         "spaces.\n";
}

}  // namespace file_reader_utils
