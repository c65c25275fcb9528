/*
 * Compares data cells and turns them into text. The comparisons first reduce both cells to one of
 * three kinds and look at the content only when the kinds agree, so equality and ordering treat
 * the same cells as alike. The text functions test type_ directly and give an empty string for a
 * cell that is neither text nor number.
 */
#include "MathUtils/data_holder.h"

#include <string>

#include "StringUtils/string_utils.h"

namespace math_utils {

namespace {

// Kinds other than text and number collapse to empty so that they compare alike.
DataHolderType Kind(const DataHolder& cell) {
  if (cell.type_ == DATA_HOLDER_STRING || cell.type_ == DATA_HOLDER_NUMERIC) return cell.type_;
  return DATA_HOLDER_EMPTY;
}

}  // namespace

bool operator==(const DataHolder& lhs, const DataHolder& rhs) {
  const DataHolderType kind = Kind(lhs);
  if (kind != Kind(rhs)) return false;
  if (kind == DATA_HOLDER_STRING) return lhs.name_ == rhs.name_;
  if (kind == DATA_HOLDER_NUMERIC) return lhs.value_ == rhs.value_;
  return true;
}

bool operator!=(const DataHolder& lhs, const DataHolder& rhs) { return !(lhs == rhs); }

bool operator<(const DataHolder& lhs, const DataHolder& rhs) {
  const DataHolderType kind = Kind(lhs);
  // The enum values set the order: empty is 0, text 1 and number 2, so a text cell sorts before a
  // numeric one whatever they hold.
  if (kind != Kind(rhs)) return kind < Kind(rhs);
  if (kind == DATA_HOLDER_STRING) return lhs.name_ < rhs.name_;
  if (kind == DATA_HOLDER_NUMERIC) return lhs.value_ < rhs.value_;
  return false;
}

std::string GetDataHolderString(const DataHolder& cell) {
  if (cell.type_ == DATA_HOLDER_STRING) return cell.name_;
  if (cell.type_ == DATA_HOLDER_NUMERIC) return string_utils::Itoa(cell.value_);
  return "";
}

std::string GetDataHolderString(const DataHolder& cell, const int precision) {
  if (cell.type_ == DATA_HOLDER_STRING) return cell.name_;
  if (cell.type_ == DATA_HOLDER_NUMERIC) return string_utils::Itoa(cell.value_, precision);
  return "";
}

std::string GetDataHolderString(const DataHolder& cell, const bool prefer_text,
                                const int precision) {
  if (cell.type_ == DATA_HOLDER_STRING) return cell.name_;
  if (cell.type_ == DATA_HOLDER_NUMERIC) {
    // A cell of 1000 read from "1e3" gives 1e3 here; without prefer_text, a precision of 2 gives
    // 1000.00.
    if (prefer_text && !cell.name_.empty()) return cell.name_;
    return string_utils::Itoa(cell.value_, precision);
  }
  return "";
}

}  // namespace math_utils
