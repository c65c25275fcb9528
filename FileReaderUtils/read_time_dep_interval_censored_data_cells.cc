// Header look-ups, the cell reader and the time bucketing of the
// interval-censored readers.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReaderUtils/option_parsers.h"
#include "FileReaderUtils/read_file_utils.h"
#include "FileReaderUtils/read_input.h"
#include "FileReaderUtils/read_table_with_header.h"
#include "FileReaderUtils/read_time_dep_interval_censored_data.h"
#include "FileReaderUtils/text_encoding.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using math_utils::DataHolder;
using math_utils::DataHolderType;
using std::map;
using std::set;
using std::string;
using std::vector;

namespace {

// Messages quote at most this much of a cell, cut to kQuotedPrefix characters.
constexpr size_t kLongestQuotedCell = 80;
// The cut is shorter than the limit so that the cut form stays short as well: a cell of 81
// characters becomes 60 characters plus "... [81 characters]", 79 in all, while one of 80 is
// quoted whole.
constexpr size_t kQuotedPrefix = 60;

// Header fields, empty titles kept and quotes removed, so that positions and
// titles match the fields of data rows. A quote left open has been refused with
// the header already; what was split is used.
vector<string> HeaderFields(const string& header_line, const string& delimiter) {
  vector<string> fields;
  string_utils::SplitDelimitedLine(header_line, delimiter, &fields);
  return fields;
}

// Error messages list these titles. Positions must not be taken from the result, because dropping
// the empty titles shifts the ones after them.
vector<string> NonEmptyTitles(const vector<string>& fields) {
  vector<string> titles;
  for (const string& field : fields) {
    if (!field.empty()) titles.push_back(field);
  }
  return titles;
}

// Whether 'text' is the infinity text after a minus sign, compared in place: every cell is asked.
bool IsNegativeInfinity(const std::string_view text, const string& infinity) {
  // With infinity "Inf" only "-Inf" matches: 4 characters, a minus sign, then the same 3. The test
  // for an empty infinity text is needed because a lone "-" would otherwise pass every other
  // condition and read as minus infinity.
  return !infinity.empty() && text.size() == infinity.size() + 1 && text[0] == '-' &&
         text.compare(1, string::npos, infinity) == 0;
}

// Views of the fields of a row given as strings.
vector<std::string_view> FieldViews(const vector<string>& fields) {
  // The views point into the strings of 'fields', so they hold only as long as the caller's row is
  // alive and unchanged.
  return vector<std::string_view>(fields.begin(), fields.end());
}

// The column of a title that `name` names exactly; an empty name names none, also where a title
// is empty.
int FindNamedTitle(const vector<string>& fields, const string& name) {
  // A result below zero means that the title was not found; the callers test for that and not for
  // one particular value.
  return name.empty() ? -1 : FindTitle(fields, name);
}

}  // namespace

// Sets up parallel vectors, where position k stands for the k-th covariate in names_, watched_,
// has_rules_ and tallied_. Columns that are nominal already, such as those whose title ends in
// '$', are not watched, since only a column that turns nominal during reading is of interest to
// Check.
ColumnsTurnedNominal::ColumnsTurnedNominal(const vector<VariableParams>& covariates,
                                           const map<string, set<string>>& nominal) {
  for (const VariableParams& covariate : covariates) {
    names_.push_back(covariate.col_.name_);
    const bool is_nominal = nominal.count(covariate.col_.name_) > 0;
    if (is_nominal) nominal_before_.insert(covariate.col_.name_);
    watched_.push_back(!is_nominal);
    has_rules_.push_back(!covariate.collapse_params_.empty());
  }
  tallied_.resize(names_.size());
}

// Clears the counts and first examples but keeps which columns are watched, so that a second pass
// over the same rows does not count them twice.
void ColumnsTurnedNominal::StartPass() { tallied_.assign(names_.size(), Tallied()); }

namespace {

// Keep this many distinct texts of a column to name them in a refusal.
constexpr size_t kTextsNamed = 3;

// Whether 'text' is a number written with a decimal comma, such as "0,5" or "-12,25".
bool IsDecimalCommaNumber(const std::string_view text) {
  // Exactly one comma and no point are accepted, so "1,234,567" and "1,234.5" are refused here.
  // "0,5" is tried as "0.5". A single comma between thousands cannot be told apart: "1,234" counts
  // as 1.234.
  const size_t comma = text.find(',');
  if (comma == string::npos || text.find(',', comma + 1) != string::npos ||
      text.find('.') != string::npos) {
    return false;
  }
  string with_point(text);
  with_point[comma] = '.';
  double number = 0.0;
  return string_utils::Stod(with_point, &number) && !std::isnan(number);
}

// A cell of a number and its unit, as in "3 days" or "12.5mg": the number, blanks or none, then a
// word that starts with a letter (or with a character beyond ASCII, such as the micro sign).
struct NumberAndUnit {
  string number;
  string unit;
};

// 'text' as a number and its unit; false for any other text, for a text longer than a number and
// a unit are (kLongestNumberAndUnit), which the message would repeat whole, and for one that is
// not UTF-8, whose hint is of its encoding ('0\xB5' is a micro sign in Windows-1252).
bool SplitNumberAndUnit(const std::string_view text, NumberAndUnit* split) {
  constexpr size_t kLongestNumberAndUnit = 40;
  // The length is tested first, so that a long cell is not copied for the encoding test.
  if (text.size() > kLongestNumberAndUnit || !IsUtf8(string(text))) return false;
  // At most one sign may lead. For "+-5" the first other character is at 2, and for an empty text
  // or a lone "-" the search gives npos; both are above 1 and refused.
  size_t digits = text.find_first_not_of("+-");
  if (digits > 1 || digits >= text.size()) return false;
  // A leading point is stepped over so that ".5mg" passes the digit test. That test has to come
  // before strtod, which would also take words such as "inf" and "nan" as numbers.
  if (text[digits] == '.') ++digits;
  if (digits >= text.size() || !std::isdigit(static_cast<unsigned char>(text[digits]))) {
    return false;
  }
  const string whole(text);
  char* end = nullptr;
  std::strtod(whole.c_str(), &end);
  // For "12.5mg" strtod stops at 4, where the unit begins too, giving "12.5" and "mg". For "3
  // days" it stops at 1 and the unit begins at 2, after the blank. A plain number leaves nothing
  // after it and is refused on the npos test.
  const size_t number_end = static_cast<size_t>(end - whole.c_str());
  const size_t unit = whole.find_first_not_of(" \t", number_end);
  if (unit == string::npos) return false;
  const auto in_word = [](const char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
  };
  if (!in_word(whole[unit]) || std::isdigit(static_cast<unsigned char>(whole[unit]))) return false;
  // The unit is the first word only, so "3 days ago" gives "days". Bytes from 0x80 up count as
  // part of the word, which keeps a multibyte UTF-8 character in one piece.
  size_t unit_end = unit;
  while (unit_end < whole.size() && in_word(whole[unit_end])) ++unit_end;
  split->number = whole.substr(0, number_end);
  split->unit = whole.substr(unit, unit_end - unit);
  return true;
}

// What to write for the cell 'text' of column 'column' when it holds a number and its unit; empty
// for any other text.
string UnitAdvice(const std::string_view text, const string& column) {
  // For the cell "12.5mg" of column "dose" the advice is to write 12.5 and to title the column
  // "dose_mg".
  NumberAndUnit split;
  if (!SplitNumberAndUnit(text, &split)) return "";
  return " A cell holds a number alone: write " + split.number +
         " and put the unit in the column's title (such as '" + column + "_" + split.unit +
         "', named so in the model).";
}

// What to write instead of decimal commas, after "write" or "Write".
constexpr char kDecimalPointsAdvice[] =
    " the file with decimal points (R: write.csv or write.table(dec = \".\"), not write.csv2; "
    "pandas: to_csv(decimal=\".\"); a spreadsheet: a language setting whose decimal mark is a "
    "point).";

// Whether 'text' is +infinity as programs write it: inf (pandas), Inf (R), INF, Infinity, with or
// without a plus sign. Such a text is read only as the --inf_char text.
bool IsInfinityWord(const std::string_view text) {
  // Only a plus sign is stripped, so "-inf" does not match and is not offered as an open interval
  // end.
  const string lower =
      string_utils::ToLowerCase(string(!text.empty() && text[0] == '+' ? text.substr(1) : text));
  return lower == "inf" || lower == "infinity";
}

}  // namespace

// Counts one row, where cells[k] must belong to the k-th covariate given to the constructor and
// 'missing' holds such positions k. Each watched cell with a value is counted once, as a number, a
// decimal-comma number or a text, and the first example of the last two is kept with its row for
// the messages of Check.
void ColumnsTurnedNominal::Tally(const vector<DataHolder>& cells, const set<int>& missing,
                                 const int row) {
  for (size_t k = 0; k < names_.size() && k < cells.size(); ++k) {
    if (!watched_[k] || missing.count(static_cast<int>(k)) > 0) continue;
    Tallied& tally = tallied_[k];
    const DataHolder& cell = cells[k];
    // A column that is still numeric costs no look at its text.
    if (cell.type_ == DataHolderType::DATA_HOLDER_NUMERIC) {
      ++tally.numbers;
      continue;
    }
    double number = 0.0;
    // Once a column has turned nominal its later numbers arrive as texts, since ReadPresentCell
    // stores them so. They are parsed again here, or a single stray text early in the file would
    // make the rest of a numeric column count as text. NaN is not counted as a number, in line
    // with CellNumber.
    if (string_utils::Stod(cell.name_, &number) && !std::isnan(number)) {
      ++tally.numbers;
    } else if (IsDecimalCommaNumber(cell.name_)) {
      if (tally.comma_numbers++ == 0) {
        tally.first_comma_number = cell.name_;
        tally.first_comma_number_row = row;
      }
    } else {
      if (tally.texts++ == 0) {
        tally.first_text = cell.name_;
        tally.first_text_row = row;
      }
      // The test is <= so that one text more than kTextsNamed is kept, four in all. The fourth is
      // never shown: it only tells MostlyNumbersMessage that there are more, which it marks with
      // "...". The bound also keeps the linear search short in a column with many different texts.
      if (tally.distinct_texts.size() <= kTextsNamed &&
          std::find(tally.distinct_texts.begin(), tally.distinct_texts.end(), cell.name_) ==
              tally.distinct_texts.end()) {
        tally.distinct_texts.push_back(cell.name_);
      }
    }
  }
}

namespace {

// The refusal of column 'name', whose cells hold numbers mostly.
string MostlyNumbersMessage(const string& name, const int numbers, const int comma_numbers,
                            const int texts, const string& first_comma_number,
                            const int first_comma_number_row, const string& first_text,
                            const int first_text_row, const vector<string>& distinct_texts) {
  const auto cell = [](const string& text, const int row) {
    return "'" + ReadTimeDepIntervalCensoredData::ShortCellText(text) + "' on data row " +
           string_utils::Itoa(row);
  };
  // Missing cells are left out of this total because Tally skips them: 95 numbers, 3 decimal-comma
  // numbers and 2 texts give "100 cells with a value", however many rows the file has.
  const string with_value = string_utils::Itoa(numbers + comma_numbers + texts);
  const string as_categories =
      ", and the column would be fitted as categories (one indicator per distinct value).";
  string message = "ERROR: Column '" + name + "' holds numbers";
  // Decimal commas take precedence as the likelier cause for the whole column, and texts are then
  // only mentioned. Without commas the caller guarantees at least one text, so first_text and its
  // row are set in the other branch.
  if (comma_numbers > 0) {
    message += ", " + string_utils::Itoa(comma_numbers) + " of its " + with_value +
               " cells with a value written with a decimal comma, such as " +
               cell(first_comma_number, first_comma_number_row) +
               ": numbers are read with a decimal point (0.5, not 0,5)" + as_categories + " Write" +
               kDecimalPointsAdvice;
    if (texts > 0) {
      message += " It also holds text, such as " + cell(first_text, first_text_row) + ".";
    }
  } else {
    message += " in " + string_utils::Itoa(numbers) + " of its " + with_value +
               " cells with a value, but text in " + string_utils::Itoa(texts) + ", such as " +
               cell(first_text, first_text_row) + ": a term without '$' takes numbers" +
               as_categories;
    message += UnitAdvice(first_text, name);
  }
  if (texts > 0) {
    // With four distinct texts kept, three are joined and ",..." follows; with two, both are
    // joined and nothing follows.
    const size_t shown = std::min(kTextsNamed, distinct_texts.size());
    message += " If the text stands for a missing value (a detection limit, say), --na_string \"" +
               string_utils::Join(
                   vector<string>(distinct_texts.begin(), distinct_texts.begin() + shown), ",") +
               (distinct_texts.size() > shown ? ",..." : "") + "\" reads it as one.";
  }
  message += " A column meant as categories is marked by a title ending in '$' ('" + name +
             "$' in the file's header and in the model).";
  if (texts > 0 && !IsUtf8(first_text)) message += " " + NotUtf8Hint("The cell", first_text);
  message += "\n";
  return message;
}

}  // namespace

// Judges the counts of a whole pass, so it belongs after the last Tally of that pass. It returns
// false at the first column to be refused, with the message appended to error_msg; columns that
// are tolerated get a warning on standard output instead.
bool ColumnsTurnedNominal::Check(const map<string, set<string>>& nominal, const bool refuse,
                                 string* error_msg) const {
  for (size_t k = 0; k < names_.size(); ++k) {
    const string& name = names_[k];
    const Tallied& tally = tallied_[k];
    // Three kinds of column pass without a word: those that were nominal from the start, those
    // that did not turn nominal, and those without a non-numeric cell in this pass.
    if (!watched_[k] || nominal.count(name) == 0 || tally.texts + tally.comma_numbers == 0) {
      continue;
    }
    // The texts of a column with --collapse rules may be what the rules map numbers to.
    if (refuse && !has_rules_[k] && tally.numbers + tally.comma_numbers > tally.texts) {
      if (error_msg != nullptr) {
        *error_msg +=
            MostlyNumbersMessage(name, tally.numbers, tally.comma_numbers, tally.texts,
                                 tally.first_comma_number, tally.first_comma_number_row,
                                 tally.first_text, tally.first_text_row, tally.distinct_texts);
      }
      return false;
    }
    // A column without a single plain number has nothing that was unexpectedly turned into a
    // category, so no warning is due.
    if (tally.numbers == 0) continue;
    // The warning names whichever non-numeric cell came first. The counts are tested before the
    // rows are compared, because the first row of a kind that did not occur means nothing.
    const bool comma_first =
        tally.texts == 0 ||
        (tally.comma_numbers > 0 && tally.first_comma_number_row < tally.first_text_row);
    std::cout << "WARNING: Column '" << name << "' holds numbers, but data row "
              << (comma_first ? tally.first_comma_number_row : tally.first_text_row)
              << " holds the non-numeric value '"
              << ReadTimeDepIntervalCensoredData::ShortCellText(
                     comma_first ? tally.first_comma_number : tally.first_text)
              << "': the column is read as categories (one indicator per distinct value)."
              << std::endl;
  }
  return true;
}

string ReadTimeDepIntervalCensoredData::ShortCellText(const std::string_view text) {
  if (text.size() <= kLongestQuotedCell) return string(text);
  return string(text.substr(0, kQuotedPrefix)) + "... [" +
         string_utils::Itoa(static_cast<int>(text.size())) + " characters]";
}

// Form for callers that do not know the row. Row 0 stands for "not known", and CellPlace then
// leaves the place out of the messages.
bool ReadTimeDepIntervalCensoredData::ReadValue(
    const bool numeric_required, const string& column_name, const int column,
    const vector<string>& fields, const string& infinity, const set<string>& na_strings,
    const vector<VariableCollapseParams>& rules, map<string, set<string>>* nominal,
    bool* is_missing, bool* became_nominal, DataHolder* value, string* error_msg) {
  return ReadValue(0, numeric_required, column_name, column, fields, infinity, na_strings, rules,
                   nominal, is_missing, became_nominal, value, error_msg);
}

bool ReadTimeDepIntervalCensoredData::ReadValue(
    const int row, const bool numeric_required, const string& column_name, const int column,
    const vector<string>& fields, const string& infinity, const set<string>& na_strings,
    const vector<VariableCollapseParams>& rules, map<string, set<string>>* nominal,
    bool* is_missing, bool* became_nominal, DataHolder* value, string* error_msg) {
  // The views built here last until the call returns and point into the caller's strings, so no
  // field is copied.
  return ReadValueInRow(row, numeric_required, column_name, column, FieldViews(fields), infinity,
                        na_strings, rules, nominal, is_missing, became_nominal, value, error_msg);
}

// Reads a cell that is not an interval end: a missing-value text is tested before the infinity
// text, and a blank is not taken as infinity. With numeric_required false, a text that is no
// number turns the column nominal instead of failing.
bool ReadTimeDepIntervalCensoredData::ReadValueInRow(
    const int row, const bool numeric_required, const string& column_name, const int column,
    const vector<std::string_view>& fields, const string& infinity, const set<string>& na_strings,
    const vector<VariableCollapseParams>& rules, map<string, set<string>>* nominal,
    bool* is_missing, bool* became_nominal, DataHolder* value, string* error_msg,
    const CellReading* reading) {
  return ReadCell(row, numeric_required, false, column_name, column, fields, infinity, false,
                  na_strings, rules, nominal, is_missing, became_nominal, value, error_msg,
                  reading);
}

bool ReadTimeDepIntervalCensoredData::ReadIntervalEnd(
    const int row, const string& column_name, const int column, const vector<string>& fields,
    const string& infinity, const bool blank_is_infinity, const set<string>& na_strings,
    const vector<VariableCollapseParams>& rules, map<string, set<string>>* nominal,
    bool* is_missing, bool* became_nominal, DataHolder* value, string* error_msg) {
  return ReadIntervalEndInRow(row, column_name, column, FieldViews(fields), infinity,
                              blank_is_infinity, na_strings, rules, nominal, is_missing,
                              became_nominal, value, error_msg);
}

// Differs from ReadValueInRow in three ways: the cell must be a number, the infinity text wins
// over an equal missing-value text, and a blank may stand for infinity when blank_is_infinity asks
// for it.
bool ReadTimeDepIntervalCensoredData::ReadIntervalEndInRow(
    const int row, const string& column_name, const int column,
    const vector<std::string_view>& fields, const string& infinity, const bool blank_is_infinity,
    const set<string>& na_strings, const vector<VariableCollapseParams>& rules,
    map<string, set<string>>* nominal, bool* is_missing, bool* became_nominal, DataHolder* value,
    string* error_msg, const CellReading* reading) {
  return ReadCell(row, true, true, column_name, column, fields, infinity, blank_is_infinity,
                  na_strings, rules, nominal, is_missing, became_nominal, value, error_msg,
                  reading);
}

namespace {

// Where a cell stands, for messages; nothing when the row is not known.
string CellPlace(const int row, const string& column_name) {
  return row > 0 ? " (column '" + column_name + "', data row " + string_utils::Itoa(row) + ")"
                 : string();
}

// Whether the row holds the cell 'column'; if not, says so.
bool HasColumn(const int row, const string& column_name, const int column,
               const vector<std::string_view>& fields, string* error_msg) {
  // The sign is tested before the cast to an unsigned type. A column that was never looked up
  // still has the index -1 and ends here with a message instead of reading outside the row.
  if (column >= 0 && static_cast<size_t>(column) < fields.size()) return true;
  if (error_msg == nullptr) return false;
  const string count = string_utils::Itoa(static_cast<int>(fields.size()));
  *error_msg += row > 0 ? "ERROR in Reading data value: Cannot find column '" + column_name +
                              "' (index " + string_utils::Itoa(column) + "), data row " +
                              string_utils::Itoa(row) + " has only " + count + " columns:\n"
                        : "ERROR in Reading data value: Cannot find id column (index " +
                              string_utils::Itoa(column) + "), data row has only " + count +
                              " columns:\n";
  *error_msg += ReadTimeDepIntervalCensoredData::ShortCellText(
                    string_utils::Join(vector<string>(fields.begin(), fields.end()), ", ")) +
                "\n";
  return false;
}

// Applies the collapse rules to the cell 'text'. They see it in 'cell', typed as a number where it
// reads as one; 'collapsed' tells whether a rule gave 'collapsed_cell'.
bool CollapseCell(const string& text, const string& infinity,
                  const vector<VariableCollapseParams>& rules, DataHolder* cell,
                  DataHolder* collapsed_cell, bool* collapsed) {
  // The cell keeps its text beside the typed value. The infinity text and its negative are typed
  // as numbers, so that a rule on numbers can apply to them too.
  cell->name_ = text;
  double number = 0.0;
  if (string_utils::Stod(text, &number)) {
    cell->type_ = DataHolderType::DATA_HOLDER_NUMERIC;
    cell->value_ = number;
  } else if (!infinity.empty() && text == infinity) {
    cell->type_ = DataHolderType::DATA_HOLDER_NUMERIC;
    cell->value_ = std::numeric_limits<double>::infinity();
  } else if (IsNegativeInfinity(text, infinity)) {
    cell->type_ = DataHolderType::DATA_HOLDER_NUMERIC;
    cell->value_ = -std::numeric_limits<double>::infinity();
  } else {
    cell->type_ = DataHolderType::DATA_HOLDER_STRING;
  }
  return ReadTableWithHeader::CollapseValue(*cell, rules, collapsed_cell, collapsed);
}

// Whether the text 'k' reads as a number, and which. 'typed' (the collapsed cell, or the cell as
// the rules saw it) keeps a number's exact value rather than its six-digit text.
bool CellNumber(const std::string_view k, const string& infinity, const DataHolder* typed,
                double* number) {
  // The infinity text is tested before the typed value. If the infinity text is itself a number,
  // such as "999", CollapseCell has typed the cell as 999, and the order here still makes it
  // infinity.
  bool is_number = true;
  if (!infinity.empty() && k == infinity) {
    *number = std::numeric_limits<double>::infinity();
  } else if (IsNegativeInfinity(k, infinity)) {
    *number = -std::numeric_limits<double>::infinity();
  } else if (typed != nullptr && typed->type_ == DataHolderType::DATA_HOLDER_NUMERIC) {
    *number = typed->value_;
  } else {
    is_number = string_utils::StodText(k, number);
  }
  // The fraction 0/0 parses as NaN, which no comparison orders: as a time or a covariate value it
  // would corrupt the sorted times and the sums of the engines. It is read as a text.
  return is_number && !std::isnan(*number);
}

// Whether 'text' is written as a date: three groups of digits joined by one of "-", "/" and "."
// with the year first (2021-01-04) or last (04/01/2021, 4.1.21), perhaps followed by a time of
// day.
bool LooksLikeDate(const std::string_view text) {
  // Holds the digit count of each group: "2021-01-04" gives 4, 2, 2 and "4.1.21" gives 1, 1, 2.
  // Reading stops at a blank or a 'T', so a time of day after the date is not looked at.
  vector<size_t> lengths(1, 0);
  char separator = '\0';
  for (size_t i = 0; i < text.size() && text[i] != ' ' && text[i] != 'T'; ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      ++lengths.back();
    } else if ((c == '-' || c == '/' || c == '.') && (separator == '\0' || c == separator) &&
               lengths.back() > 0 && lengths.size() < 3) {
      separator = c;
      lengths.push_back(0);
    } else {
      return false;
    }
  }
  // A decimal number such as "3.14" has two groups only and ends here; "1.2.3" has three, but its
  // last group is too short for a year and fails the tests below.
  if (lengths.size() != 3 || lengths[2] == 0) return false;
  const auto day_or_month = [](const size_t length) { return length == 1 || length == 2; };
  const bool year_first = lengths[0] == 4 && day_or_month(lengths[1]) && day_or_month(lengths[2]);
  const bool year_last =
      day_or_month(lengths[0]) && day_or_month(lengths[1]) && (lengths[2] == 2 || lengths[2] == 4);
  return year_first || year_last;
}

void SetText(const std::string_view k, DataHolder* value) {
  // All three members are set because callers reuse one DataHolder for many cells; a number left
  // over from an earlier cell would otherwise stay beside the new text.
  value->type_ = DataHolderType::DATA_HOLDER_STRING;
  value->value_ = 0.0;
  value->name_.assign(k);
}

}  // namespace

// Guards texts that are about to become categories. The message writes each zero byte as the two
// characters \0, so that it stays visible and cannot end the output early where the message is
// handled as a C string.
bool ReadTimeDepIntervalCensoredData::HasNoZeroByte(const std::string_view text,
                                                    const string& read_as,
                                                    const string& column_name, const int row,
                                                    string* error_msg) {
  if (text.find('\0') == string::npos) return true;
  if (error_msg != nullptr) {
    string shown;
    for (const char c : ShortCellText(text)) {
      if (c == '\0') {
        shown += "\\0";
      } else {
        shown += c;
      }
    }
    *error_msg += "ERROR in Reading data value: Unable to parse '" + shown + "' as " + read_as +
                  ": it holds a zero byte (shown as \\0), which no text of a data file holds" +
                  CellPlace(row, column_name) + ".\n";
  }
  return false;
}

namespace {

// The rest of ReadCell once the text 'k' is known not to be missing: 'typed' is the cell as the
// collapse rules saw or gave it (null without rules).
bool ReadPresentCell(const int row, const bool numeric_required, const bool infinity_before_missing,
                     const string& column_name, const std::string_view k, const DataHolder* typed,
                     const string& infinity, const bool blank_is_infinity,
                     map<string, set<string>>* nominal, bool* became_nominal, DataHolder* value,
                     string* error_msg, const CellReading* reading) {
  // A column listed in 'nominal' is decided first, before any attempt to read a number: in a '$'
  // column the cell "1" becomes the category "1". Being listed is what counts, so an empty set of
  // values is enough.
  if (nominal != nullptr) {
    set<string>* values = nullptr;
    if (reading != nullptr) {
      values = reading->NominalValues(nominal, column_name);
    } else if (const auto found = nominal->find(column_name); found != nominal->end()) {
      values = &found->second;
    }
    if (values != nullptr) {
      if (!ReadTimeDepIntervalCensoredData::HasNoZeroByte(k, "a category", column_name, row, error_msg)) return false;
      SetText(k, value);
      // The value is added to the column's set unless the given 'reading' says that the values are
      // not kept; without a 'reading' they are.
      if (reading == nullptr || reading->KeepsNominalValues()) values->insert(value->name_);
      return true;
    }
  }

  double k_number = 0.0;
  // The name keeps the text as well as the number, so that a cell can still be named or compared
  // by what the file holds.
  if (CellNumber(k, infinity, typed, &k_number)) {
    value->type_ = DataHolderType::DATA_HOLDER_NUMERIC;
    value->value_ = k_number;
    value->name_.assign(k);
    return true;
  }

  if (numeric_required) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR in Reading data value: Unable to parse '" + ReadTimeDepIntervalCensoredData::ShortCellText(k) +
                    "' as a numeric value" + CellPlace(row, column_name) + ".";
      // At most one hint is added, the first that fits: date, decimal comma, infinity word, unit,
      // encoding. The infinity hint is for interval ends only, since an infinite covariate value
      // is not an open end.
      if (LooksLikeDate(k)) {
        *error_msg +=
            " Times are numbers, such as the days since a start date (R: as.numeric(date - "
            "start); pandas: (date - start).dt.days).";
      } else if (IsDecimalCommaNumber(k)) {
        *error_msg += string(" Numbers are read with a decimal point (0.5, not 0,5): write") +
                      kDecimalPointsAdvice;
      } else if (infinity_before_missing && IsInfinityWord(k)) {
        // pandas writes np.inf as inf, R writes Inf: either is an open end once named.
        *error_msg += " To read '" + string(k) +
                      "' as an open interval end (right-censored), give " +
                      InfCharAdvice(string(k), infinity, blank_is_infinity) + ".";
      } else if (const string advice = UnitAdvice(k, column_name); !advice.empty()) {
        *error_msg += advice;
      } else if (!IsUtf8(string(k))) {
        *error_msg += " " + NotUtf8Hint("The cell", string(k));
      }
      *error_msg += "\n";
    }
    return false;
  }
  // Reached by a text in a column that was not nominal so far. Adding the column to 'nominal'
  // makes its later cells take the first branch above, numbers included. Cells read before this
  // one may have been stored as numbers, and became_nominal is how the caller learns of the
  // change.
  if (!ReadTimeDepIntervalCensoredData::HasNoZeroByte(k, "a category", column_name, row, error_msg)) return false;
  SetText(k, value);
  if (nominal != nullptr) (*nominal)[column_name].insert(value->name_);
  if (became_nominal != nullptr) *became_nominal = true;
  return true;
}


}  // namespace

// Steps in order: the quick path for short numbers, a blank interval end, the missing test, the
// collapse rules, the missing test again for a collapsed value, then ReadPresentCell. The order
// decides what a text means when it fits several of them, so moving a step changes the data that
// is read.
bool ReadTimeDepIntervalCensoredData::ReadCell(
    const int row, const bool numeric_required, const bool infinity_before_missing,
    const string& column_name, const int column, const vector<std::string_view>& fields,
    const string& infinity, const bool blank_is_infinity, const set<string>& na_strings,
    const vector<VariableCollapseParams>& rules, map<string, set<string>>* nominal,
    bool* is_missing, bool* became_nominal, DataHolder* value, string* error_msg,
    const CellReading* reading) {
  // is_missing is only ever set to true here and became_nominal likewise, so the caller has to set
  // them to false before a cell whose answer it wants. A missing cell leaves 'value' as it was;
  // test is_missing before using it.
  if (is_missing == nullptr || value == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR in Reading data value: Null Input.\n";
    return false;
  }
  if (!HasColumn(row, column_name, column, fields, error_msg)) return false;
  const std::string_view text = fields[column];
  // Most cells: a short decimal number in a column of numbers without collapse rules.
  double number = 0.0;
  // Collapse rules exclude this path because they have to see the cell before its value is
  // settled.
  if (reading != nullptr && rules.empty() &&
      reading->ShortNumber(text, infinity, nominal, column_name, &number)) {
    value->type_ = DataHolderType::DATA_HOLDER_NUMERIC;
    value->value_ = number;
    // When number texts are not kept, the name is cleared rather than left alone, as a reused
    // 'value' would still carry the text of an earlier cell.
    if (reading->KeepsNumberTexts()) {
      value->name_.assign(text);
    } else {
      value->name_.clear();
    }
    return true;
  }
  // A blank end read as +infinity is so before the collapse rules, as a missing one is.
  if (infinity_before_missing && infinity.empty() &&
      IsInfinityCell(text, infinity, blank_is_infinity)) {
    value->type_ = DataHolderType::DATA_HOLDER_NUMERIC;
    value->value_ = std::numeric_limits<double>::infinity();
    value->name_.assign(text);
    return true;
  }
  const auto missing = [&](const std::string_view cell_text) {
    // For an interval end, if "." is both the infinity text and a missing-value text, the cell is
    // an open end. For other cells this line does not apply and "." is missing.
    if (infinity_before_missing && !infinity.empty() && cell_text == infinity) return false;
    return reading != nullptr ? reading->IsMissing(cell_text)
                              : IsMissingCell(cell_text, na_strings);
  };
  if (missing(text)) {
    *is_missing = true;
    return true;
  }

  // Without collapse rules the cell's own text is the value's: no copy of it is made, and no cells
  // for the rules either.
  if (rules.empty()) {
    return ReadPresentCell(row, numeric_required, infinity_before_missing, column_name, text,
                           nullptr, infinity, blank_is_infinity, nominal, became_nominal, value,
                           error_msg, reading);
  }
  DataHolder cell;
  DataHolder collapsed_cell;
  bool collapsed = false;
  if (!CollapseCell(string(text), infinity, rules, &cell, &collapsed_cell, &collapsed)) {
    if (error_msg != nullptr) {
      *error_msg += row > 0 ? "ERROR Failed to Collapse Value" + CellPlace(row, column_name) + ".\n"
                            : "ERROR Failed to Collapse Value.";
    }
    return false;
  }
  // The view points either into the row or into collapsed_cell, which therefore has to live until
  // ReadPresentCell has returned.
  const std::string_view k = collapsed ? std::string_view(collapsed_cell.name_) : text;
  // A rule may map a value to a missing-value text, which makes the cell missing. Without a change
  // the text has passed this test already, so it is not repeated.
  if (collapsed && missing(k)) {
    *is_missing = true;
    return true;
  }
  return ReadPresentCell(row, numeric_required, infinity_before_missing, column_name, k,
                         collapsed ? &collapsed_cell : &cell, infinity, blank_is_infinity, nominal,
                         became_nominal, value, error_msg, reading);
}

// Appends one position per name, in the order of 'names', and does not clear 'positions' first. It
// stops at the first name not found, when the positions of earlier names have been appended
// already. An empty name counts as not found.
bool ReadTimeDepIntervalCensoredData::GetColumnIndices(const string& header_line,
                                                       const string& delimiter,
                                                       const vector<string>& names,
                                                       vector<int>* positions, string* error_msg) {
  if (positions == nullptr) return false;
  if (names.empty()) return true;
  const vector<string> fields = HeaderFields(header_line, delimiter);
  for (const string& name : names) {
    const int position = FindNamedTitle(fields, name);
    if (position < 0) {
      if (error_msg != nullptr) {
        *error_msg += "ERROR: Unable to find column '" + name +
                      "' among the titles in Header:\n\t" +
                      string_utils::Join(NonEmptyTitles(fields), ", ") + "\n";
      }
      return false;
    }
    positions->push_back(position);
  }
  return true;
}

// Look-up of a single title. 'position' is written only on success, so a caller's default survives
// a failure.
bool ReadTimeDepIntervalCensoredData::GetColumnIndex(const string& header_line,
                                                     const string& delimiter, const string& name,
                                                     int* position, string* error_msg) {
  if (position == nullptr) {
    if (error_msg != nullptr) *error_msg += "ERROR in GetColumnIndex: Null input.\n";
    return false;
  }
  const int found = FindNamedTitle(HeaderFields(header_line, delimiter), name);
  if (found < 0) {
    if (error_msg != nullptr) {
      *error_msg += "ERROR: Unable to find column '" + name + "' among the titles in Header:\n\t" +
                    header_line + "\n";
    }
    return false;
  }
  *position = found;
  return true;
}

bool ReadTimeDepIntervalCensoredData::GetNominalVariablesFromHeader(
    const string& header_line, const string& delimiter, map<string, set<string>>* nominal) {
  if (nominal == nullptr) return true;
  for (const string& title : HeaderFields(header_line, delimiter)) {
    // operator[] creates an empty set for the title and leaves an existing one untouched. That
    // entry alone makes ReadPresentCell read the whole column as categories.
    if (!title.empty() && title.back() == '$') (*nominal)[title];
  }
  return true;
}

// Turns the titles in 'in' into column indices with a single split of the header. It has to run
// before rows are read by index. All names are looked up before the first index is written, so a
// title that is not found leaves 'in' unchanged.
bool ReadTimeDepIntervalCensoredData::FillColumnIndices(const string& header_line,
                                                        TimeDepIntervalCensoredInParams* in,
                                                        string* error_msg) {
  if (in == nullptr) return false;
  vector<VariableParams*> roles;
  auto needs_lookup = [](const VariableParams& v) {
    // An index that is set already is kept, and a role without a name is taken as not in use.
    return v.col_.index_ < 0 && !v.col_.name_.empty();
  };
  if (in->id_lookup_mode_ != 2 && needs_lookup(in->id_var_)) roles.push_back(&in->id_var_);
  for (VariableParams* v :
       {&in->status_var_, &in->family_var_, &in->event_type_var_, &in->event_cause_var_}) {
    if (needs_lookup(*v)) roles.push_back(v);
  }
  // The time column is looked up without a test for an empty name, so a time variable with neither
  // index nor name makes the look-up fail, unlike the optional roles above.
  if (in->time_var_.col_.index_ == -1) roles.push_back(&in->time_var_);
  // A set, because the same covariate may occur in several models: it is looked up once and its
  // position is given to each occurrence.
  set<string> covariate_names;
  for (const vector<VariableParams>& model : in->covariate_params_) {
    for (const VariableParams& v : model) {
      if (v.col_.index_ == -1) covariate_names.insert(v.col_.name_);
    }
  }
  if (roles.empty() && covariate_names.empty()) return true;

  vector<string> names;
  for (const VariableParams* v : roles) names.push_back(v->col_.name_);
  // Roles come first and covariates follow in the sorted order of the set; 'positions' has the
  // same order. With 2 roles and the covariates "age" and "dose", positions 0 and 1 belong to the
  // roles, 2 to "age" and 3 to "dose", which is why 'next' starts at roles.size().
  names.insert(names.end(), covariate_names.begin(), covariate_names.end());
  vector<int> positions;
  if (!GetColumnIndices(header_line, in->file_info_.delimiter_, names, &positions, error_msg)) {
    return false;
  }
  for (size_t i = 0; i < roles.size(); ++i) roles[i]->col_.index_ = positions[i];
  map<string, int> covariate_positions;
  size_t next = roles.size();
  for (const string& name : covariate_names) covariate_positions[name] = positions[next++];
  for (vector<VariableParams>& model : in->covariate_params_) {
    for (VariableParams& v : model) {
      if (v.col_.index_ == -1) v.col_.index_ = covariate_positions[v.col_.name_];
    }
  }
  return true;
}

// Takes the names from the left side of a model: "(time, s1, s2) = x" gives the time name "time"
// and the status names "s1" and "s2". On failure status_names is left empty, time_name is
// unchanged, and the message goes to standard output.
bool ReadTimeDepIntervalCensoredData::ParseModelLhs(const string& model, string* time_name,
                                                    vector<string>* status_names) {
  if (time_name == nullptr || status_names == nullptr) return false;
  status_names->clear();
  vector<string> sides;
  string_utils::Split(model, "=", true, &sides);
  const string lhs =
      sides.empty() ? "" : string_utils::StripQuotes(string_utils::RemoveAllWhitespace(sides[0]));
  // The length is tested first because front() and back() may not be called on an empty string,
  // and the substr below takes two characters off.
  if (lhs.size() < 2 || lhs.front() != '(' || lhs.back() != ')') {
    std::cout << "ERROR: Expected model LHS to be enclosed in parentheses." << std::endl;
    return false;
  }
  const string inner = lhs.substr(1, lhs.size() - 2);
  vector<string> pieces;
  string_utils::Split(inner, ",", true, &pieces);
  // The first piece is the time, so at least one more is needed for a status.
  if (pieces.size() < 2) {
    std::cout << "ERROR: Model LHS is improperly formatted: '" << inner << "'" << std::endl;
    return false;
  }
  *time_name = pieces[0];
  status_names->assign(pieces.begin() + 1, pieces.end());
  return true;
}

// Reads the time column and gives one bucketed time per data row, in file order. The file is read
// to its end first, since the bucket bounds depend on the smallest and largest finite time. The
// column index in 'time' must have been filled in before, or the first row fails.
bool ReadTimeDepIntervalCensoredData::BucketTimes(const FileInfo& file, const VariableParams& time,
                                                  const set<string>& na_strings,
                                                  vector<double>* times, string* error_msg) {
  if (times == nullptr) return false;
  const vector<VariableCollapseParams>& rules = time.collapse_params_;
  // Without buckets this is a success that leaves 'times' untouched; only the first rule is
  // consulted for the number of buckets.
  if (rules.empty() || rules[0].num_buckets_ <= 0) return true;

  DataRowReader reader;
  if (!reader.Open(file.name_, file.delimiter_, error_msg, file.comment_char_)) return false;

  double min_time = std::numeric_limits<double>::max();
  double max_time = std::numeric_limits<double>::lowest();
  bool warned = false;
  vector<double> raw;
  vector<std::string_view> fields;
  DataHolder cell;
  while (reader.Next(&fields, error_msg)) {
    const int row = reader.row();
    // Declared inside the loop so that it starts false for each row, as ReadCell does not reset
    // it.
    bool is_missing = false;
    if (!ReadIntervalEndInRow(row, time.col_.name_, time.col_.index_, fields, file.infinity_char_,
                              file.blank_is_infinity_, na_strings, rules, nullptr, &is_missing,
                              nullptr, &cell, error_msg)) {
      return false;
    }
    // A missing time is held as -1.0, so that the positions in 'raw' keep matching the data rows;
    // the marker is passed on to 'times'.
    const double value = is_missing ? -1.0 : cell.value_;
    raw.push_back(value);
    if (is_missing) continue;
    // An infinite time would stretch the range so that no bucket had a finite width. It is left
    // out of the bounds but stays in 'raw'. The note goes to error_msg once, even though the
    // function may still succeed.
    if (std::isinf(value)) {
      if (!warned && error_msg != nullptr) {
        *error_msg += "WARNING: Found infinite time on line " + string_utils::Itoa(row) +
                      " (and possibly others); will ignore such values for the "
                      "time bucketing.\n";
      }
      warned = true;
      continue;
    }
    if (value < min_time) min_time = value;
    if (value > max_time) max_time = value;
  }

  // Next returns false at the end of the file and on a read error alike; only this test tells them
  // apart, and it keeps a partly read file from being bucketed.
  if (reader.failed()) return false;

  times->clear();
  times->reserve(raw.size());
  for (const double value : raw) {
    // Missing and infinite times pass through unchanged. If the file holds no others, min_time and
    // max_time still have their starting values, but they are then not used.
    if (value == -1.0 || std::isinf(value)) {
      times->push_back(value);
      continue;
    }
    double bucketed = 0.0;
    if (!ReadTableWithHeader::GetBucketValue(value, rules[0].num_buckets_, min_time, max_time,
                                             &bucketed, error_msg)) {
      return false;
    }
    times->push_back(bucketed);
  }
  return true;
}

}  // namespace file_reader_utils
