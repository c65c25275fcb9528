/*
 * Tests the text, defaults, copying and comparison of data cells and rows. One table runs each
 * cell through the three overloads of GetDataHolderString, so a row shows side by side where they
 * differ. The comparison test gives cells contents that their kind should ignore, then uses a
 * std::set to show that equality and ordering agree on which cells are duplicates.
 */
#include "MathUtils/data_holder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <set>
#include <string>

namespace math_utils {
namespace {

// Sets all three members whatever the type, so that a test can fill one the kind should ignore,
// such as a number in a text cell.
DataHolder Cell(const DataHolderType type, const double value, const std::string& name) {
  DataHolder cell;
  cell.type_ = type;
  cell.value_ = value;
  cell.name_ = name;
  return cell;
}

TEST(DataHolderTest, TextOfACellByOverload) {
  struct Case {
    const char* name;
    DataHolder cell;
    std::string plain;           // GetDataHolderString(cell)
    int precision;               // for the other two overloads
    std::string with_precision;  // GetDataHolderString(cell, precision)
    std::string prefer_text;     // GetDataHolderString(cell, true, precision)
    std::string prefer_number;   // GetDataHolderString(cell, false, precision)
  };
  // Precisions 0 and -1 are not above 0, so those rows expect the six-digit form in the number
  // columns too: 1234567 becomes 1.23457e+06. The row of kind 3 has both a value and a name, yet
  // each form must give an empty string.
  const Case cases[] = {
      {"empty", DataHolder(), "", 3, "", "", ""},
      {"text with a value", Cell(DATA_HOLDER_STRING, 7.0, "abc"), "abc", 3, "abc", "abc", "abc"},
      {"0.5 at 3", Cell(DATA_HOLDER_NUMERIC, 0.5, ""), "0.5", 3, "0.500", "0.500", "0.500"},
      {"0.5 at 17", Cell(DATA_HOLDER_NUMERIC, 0.5, ""), "0.5", 17, "0.50000000000000000",
       "0.50000000000000000", "0.50000000000000000"},
      {"0.5 at 0", Cell(DATA_HOLDER_NUMERIC, 0.5, ""), "0.5", 0, "0.5", "0.5", "0.5"},
      {"1000 read as 1e3", Cell(DATA_HOLDER_NUMERIC, 1000.0, "1e3"), "1000", 2, "1000.00", "1e3",
       "1000.00"},
      {"1 at 17", Cell(DATA_HOLDER_NUMERIC, 1.0, ""), "1", 17, "1.00000000000000000",
       "1.00000000000000000", "1.00000000000000000"},
      {"large number", Cell(DATA_HOLDER_NUMERIC, 1234567.0, ""), "1.23457e+06", -1, "1.23457e+06",
       "1.23457e+06", "1.23457e+06"},
      {"kind 3", Cell(static_cast<DataHolderType>(3), 2.0, "x"), "", 3, "", "", ""},
      {"missing", Cell(DATA_HOLDER_STRING, 0.0, "KZW_NA_KZW"), "KZW_NA_KZW", 17, "KZW_NA_KZW",
       "KZW_NA_KZW", "KZW_NA_KZW"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDataHolderString(c.cell), c.plain) << c.name;
    EXPECT_EQ(GetDataHolderString(c.cell, c.precision), c.with_precision) << c.name;
    // Differs from the call below only for a numeric cell with a name_: the row read as 1e3
    // expects 1e3 here and 1000.00 there.
    EXPECT_EQ(GetDataHolderString(c.cell, true, c.precision), c.prefer_text) << c.name;
    EXPECT_EQ(GetDataHolderString(c.cell, false, c.precision), c.prefer_number) << c.name;
  }
}

TEST(DataHolderTest, DefaultsOfNewRecords) {
  const DataHolder cell;
  EXPECT_EQ(cell.value_, 0.0);
  EXPECT_TRUE(cell.name_.empty());
  EXPECT_EQ(cell.type_, DATA_HOLDER_EMPTY);

  const DataRow row;
  EXPECT_TRUE(row.id_.empty());
  EXPECT_EQ(row.weight_, -1.0);
  EXPECT_TRUE(row.families_.empty());
  // The literal is DBL_MIN, the smallest positive normal double and not the most negative one, so
  // an outcome of 0 or below stays distinct from unset.
  EXPECT_EQ(row.dep_var_, 2.2250738585072014e-308);
  EXPECT_EQ(row.cox_dep_var_.survival_time_, DBL_MIN);
  EXPECT_EQ(row.cox_dep_var_.censoring_time_, DBL_MIN);
  EXPECT_TRUE(row.indep_vars_.empty());
}

TEST(DataHolderTest, CopiesAreIndependent) {
  DataRow row;
  row.id_ = "s1";
  row.families_ = {"f"};
  row.indep_vars_ = {1.0, 2.0};
  // Taken before row changes, so the copy must keep "f" and 2.0; shared vectors would show "g" and
  // 5.0.
  DataRow copy = row;
  row.families_[0] = "g";
  row.indep_vars_[1] = 5.0;
  EXPECT_EQ(copy.id_, "s1");
  EXPECT_EQ(copy.families_[0], "f");
  EXPECT_EQ(copy.indep_vars_[1], 2.0);
}

TEST(DataHolderTest, CellsCompareByKindThenContent) {
  const DataHolder empty;
  // The enum has a fixed underlying type, so it can hold 7 although no enumerator has that value.
  const DataHolder odd_kind = Cell(static_cast<DataHolderType>(7), 3.0, "z");
  const DataHolder text_a = Cell(DATA_HOLDER_STRING, 9.0, "a");
  const DataHolder text_a_other_value = Cell(DATA_HOLDER_STRING, 1.0, "a");
  const DataHolder text_b = Cell(DATA_HOLDER_STRING, 0.0, "b");
  const DataHolder one = Cell(DATA_HOLDER_NUMERIC, 1.0, "1.0");
  const DataHolder one_other_text = Cell(DATA_HOLDER_NUMERIC, 1.0, "1");
  const DataHolder two = Cell(DATA_HOLDER_NUMERIC, 2.0, "");

  EXPECT_TRUE(empty == odd_kind);
  EXPECT_TRUE(text_a == text_a_other_value);
  EXPECT_TRUE(one == one_other_text);
  EXPECT_TRUE(text_a != text_b);
  EXPECT_TRUE(one != two);
  EXPECT_TRUE(text_a != one);
  // Order: empty < text < number; within a kind by content.
  EXPECT_TRUE(empty < text_b);
  EXPECT_TRUE(text_b < one);
  EXPECT_TRUE(text_a < text_b);
  EXPECT_TRUE(one < two);
  EXPECT_FALSE(two < one);
  // Neither cell is less than the other, so a set takes them as one key even though their texts
  // differ.
  EXPECT_FALSE(one < one_other_text);
  // Usable as set keys: the duplicates collapse.
  const std::set<DataHolder> cells = {two, one, text_b, one_other_text, text_a, empty, odd_kind};
  // Seven cells go in and five stay: odd_kind merges with empty and one_other_text with one,
  // leaving empty, a, b, 1 and 2.
  EXPECT_EQ(cells.size(), 5u);
}

}  // namespace
}  // namespace math_utils
