#include "FileReaderUtils/read_table_with_header.h"

#include <cmath>
#include <iostream>
#include <limits>

#include "MathUtils/constants.h"
#include "StringUtils/string_utils.h"

namespace file_reader_utils {

using math_utils::DataHolder;
using math_utils::DataHolderType;
using std::set;
using std::string;
using std::vector;

namespace {

bool IsNaToken(const string& token, const set<string>& na_strings) {
  const set<string>& texts = na_strings.empty() ? regression::NA_STRINGS : na_strings;
  return texts.find(token) != texts.end();
}

// Stores the missing-value placeholder at 'index', replacing or appending.
void AddNaToken(const int index, vector<DataHolder>* row) {
  DataHolder na_cell;
  na_cell.value_ = 0.0;
  na_cell.name_ = math_utils::NA_STRING;
  na_cell.type_ = DataHolderType::DATA_HOLDER_STRING;
  if (index >= 0 && static_cast<size_t>(index) < row->size()) {
    (*row)[index] = na_cell;
  } else {
    row->push_back(na_cell);
  }
}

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
  const double quotient = std::trunc(value / round_to);
  const double down = quotient * round_to;
  if (std::fabs(value - down) < round_to / 2.0) return down;
  if (value > 0.0) return down + round_to;
  if (value < 0.0) return down - round_to;
  return down;
}

bool IsUnsetRange(const std::pair<double, double>& range) {
  return range.first == std::numeric_limits<double>::max() &&
         range.second == std::numeric_limits<double>::min();
}

}  // namespace

bool ReadTableWithHeader::CollapseValue(const DataHolder& input,
                                        const vector<VariableCollapseParams>& rules,
                                        DataHolder* output, bool* collapsed) {
  if (output == nullptr || collapsed == nullptr) return false;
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
    text = string_utils::Itoa(input.value_);
  } else if (input.type_ == DataHolderType::DATA_HOLDER_STRING) {
    text = input.name_;
    has_number = string_utils::Stod(text, &number);
  } else {
    std::cout << "ERROR: Unsupported StatsDataType for DataHolder: "
              << static_cast<int>(input.type_) << std::endl;
    return false;
  }

  for (const VariableCollapseParams& rule : rules) {
    if (rule.round_to_ > 0.0) {
      if (!is_numeric) {
        std::cout << "ERROR: Unable to round '" << text << "' to the nearest multiple of "
                  << rule.round_to_ << " as it is not a numeric value." << std::endl;
        return false;
      }
      DataHolder rounded;
      rounded.type_ = DataHolderType::DATA_HOLDER_NUMERIC;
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
      std::cout << "ERROR: Unsupported StatsDataType for VariableCollapseParams: " << to_type
                << std::endl;
      return false;
    }

    bool matches = false;
    const int from_type = static_cast<int>(rule.from_type_);
    if (from_type == static_cast<int>(CollapseValueType::COLLAPSE_STRING)) {
      matches = !rule.from_str_.empty() && rule.from_str_ == text;
    } else if (from_type == static_cast<int>(CollapseValueType::COLLAPSE_NUMERIC)) {
      matches = has_number && number == rule.from_val_;
    } else if (from_type == static_cast<int>(CollapseValueType::COLLAPSE_RANGE)) {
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

bool ReadTableWithHeader::GetBucketValue(const double value, const int num_buckets,
                                         const double min_value, const double max_value,
                                         double* output, string* /*error_msg*/) {
  if (output == nullptr || min_value > max_value || num_buckets <= 0 || value < min_value ||
      value > max_value) {
    return false;
  }
  if (min_value == max_value) {
    *output = min_value;
    return true;
  }
  const double width = (max_value - min_value) / num_buckets;
  double bucket = value == max_value ? num_buckets - 1 : std::trunc((value - min_value) / width);
  // Rounding in the division may put a value just below the top into bucket N.
  if (bucket > num_buckets - 1) bucket = num_buckets - 1;
  *output = min_value + width * (bucket + 0.5);
  return true;
}

bool ReadTableWithHeader::AddToken(
    const string& token, const bool is_first_value, const int col_index, const int /*header_index*/,
    const set<string> na_strings, const vector<VariableCollapseParams>& rules,
    vector<DataHolder>* row, std::map<int, set<string>>* nominal_columns, bool* became_nominal,
    bool* is_na, set<int>* na_columns, string* error_msg) {
  if (row == nullptr) return false;
  auto mark_missing = [&]() {
    if (is_na != nullptr) *is_na = true;
    if (na_columns != nullptr) na_columns->insert(col_index);
    AddNaToken(col_index, row);
    return true;
  };
  if (IsNaToken(token, na_strings)) return mark_missing();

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
    if (error_msg != nullptr) *error_msg += "ERROR in Adding Token: Unable to collapse value.\n";
    return false;
  }
  const string text = collapsed ? collapsed_cell.name_ : token;
  if (IsNaToken(text, na_strings)) return mark_missing();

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
        if (!is_first_value && became_nominal != nullptr) *became_nominal = true;
      }
    }
  }
  StoreCell(col_index, stored, row);
  return true;
}

}  // namespace file_reader_utils
