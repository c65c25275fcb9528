#pragma once

// Cells as a reader leaves them, for tests that build tables of read values.

#include <string>

#include "MathUtils/data_holder.h"

namespace math_utils {
namespace test_cells {

// A numeric cell; `text` is the token it was read from, when the test needs one.
inline DataHolder Number(const double value, const std::string& text = "") {
  DataHolder cell;
  cell.type_ = DATA_HOLDER_NUMERIC;
  cell.value_ = value;
  cell.name_ = text;
  return cell;
}

// A text cell.
inline DataHolder Text(const std::string& text) {
  DataHolder cell;
  cell.type_ = DATA_HOLDER_STRING;
  cell.name_ = text;
  return cell;
}

}  // namespace test_cells
}  // namespace math_utils
