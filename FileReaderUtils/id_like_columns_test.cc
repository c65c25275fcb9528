#include "FileReaderUtils/id_like_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace file_reader_utils {
namespace {

// A row of the watched column: its value and interval ends.
struct Row {
  std::string value;
  double left;
  double right;
};

// A column is decided on the values it keeps once it holds its share: an id keeps being checked
// past it, a column whose values never came again is let go. With enough columns watched each
// keeps the fewest values, so a few hundred rows reach the bound.
TEST(IdLikeColumnsTest, ColumnsAreDecidedOnTheValuesTheyKeep) {
  constexpr int kValues = IdLikeColumns::kMinValuesPerColumn + 44;
  std::vector<IdLikeColumns::Column> columns = {{0, "id"}};
  // Columns past the fields of every row, never noted.
  for (int k = 1; k < 2 * IdLikeColumns::kValuesKept / IdLikeColumns::kMinValuesPerColumn; ++k) {
    columns.push_back({1000 + k, "absent"});
  }
  // Subject i on two rows with ends (i, i + 1).
  std::vector<Row> visits;
  for (int i = 1; i <= kValues; ++i) {
    visits.push_back({std::to_string(i), 1.0 * i, i + 1.0});
    visits.push_back({std::to_string(i), 1.0 * i, i + 1.0});
  }
  std::vector<Row> one_row_each;
  for (int i = 1; i <= kValues; ++i) one_row_each.push_back({std::to_string(i), 1.0 * i, i + 1.0});
  const std::string kPointedOut = "as data rows 1 and 2 do with '1': it looks like a subject id.";
  struct Case {
    const char* label;
    std::vector<Row> rows;
    // The rows that follow.
    std::vector<Row> then;
    bool pointed_out;
  };
  const Case cases[] = {
      {"visit rows past the bound", visits, {}, true},
      {"a value kept, met again with other ends past the bound",
       visits,
       {{"5", 99.0, 100.0}},
       false},
      {"values that came once each up to the bound",
       one_row_each,
       {{std::to_string(kValues), 1.0 * kValues, kValues + 1.0}},
       false},
  };
  for (const Case& c : cases) {
    IdLikeColumns watched(columns, {"NA"});
    int row = 0;
    for (const std::vector<Row>* rows : {&c.rows, &c.then}) {
      for (const Row& r : *rows) watched.Note({r.value}, ++row, r.left, r.right, 0);
    }
    const std::string warning = watched.Warning("L", "R", false);
    EXPECT_EQ(!warning.empty(), c.pointed_out) << c.label << ": " << warning;
    if (c.pointed_out) {
      EXPECT_NE(warning.find(kPointedOut), std::string::npos) << c.label;
    }
  }
}

}  // namespace
}  // namespace file_reader_utils
