/*
 * Tests how a single cell is collapsed, put into a bucket or stored, with no file involved.
 * CollapseValue is tried first with rounding and mapping rules and then with input it must refuse;
 * GetBucketValue follows, and the last two tests run AddToken, which joins the missing check, the
 * collapse and the storage. In those two the row, the nominal map and the missing set carry over
 * from call to call, so their steps depend on the order in which they stand.
 */
#include "FileReaderUtils/read_table_with_header.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MathUtils/constants.h"
#include "MathUtils/data_holder_test_support.h"
#include "gtest/gtest.h"

namespace file_reader_utils {
namespace {

using math_utils::DataHolder;
using math_utils::DataHolderType;
using math_utils::test_cells::Number;
using math_utils::test_cells::Text;

// Only the rounding step is set. Such a rule has no value to match, so it applies to whatever
// number reaches it.
VariableCollapseParams RoundRule(double round_to) {
  VariableCollapseParams rule;
  rule.round_to_ = round_to;
  return rule;
}

// Only the bucket count is set, so the rule names no value or text to map to. Its effect in a list
// depends on whether it comes first.
VariableCollapseParams BucketRule(int num_buckets) {
  VariableCollapseParams rule;
  rule.num_buckets_ = num_buckets;
  return rule;
}

TEST(ReadTableWithHeaderTest, RoundingGoesToNearestMultipleWithHalvesAwayFromZero) {
  struct Case {
    double value;
    double round_to;
    double expected;
    // The text expected in name_ after rounding, which is checked apart from the value.
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The quotient is rounded and multiplied back: 1.3 / 0.5 = 2.6 goes to 3 and gives 1.5, while
  // 1.2 / 0.5 = 2.4 goes to 2 and gives 1. The text is shorter than the value: 30000000001 is kept
  // in full in value_ but reads "3e+10" in name_.
  const Case cases[] = {
      {2.4, 1.0, 2.0, "2"},
      {2.5, 1.0, 3.0, "3"},
      {-1.6, 1.0, -2.0, "-2"},
      {-2.5, 1.0, -3.0, "-3"},
      {1.3, 0.5, 1.5, "1.5"},
      {1.2, 0.5, 1.0, "1"},
      {0.0, 1.0, 0.0, "0.0"},
      {inf, 1.0, inf, "inf"},
      {-inf, 1.0, -inf, "-inf"},
      // Quotients beyond 32-bit integers must not overflow.
      {30000000000.6, 1.0, 30000000001.0, "3e+10"},
      {-1e300, 7.0, -1e300, "-1e+300"},
  };
  for (const Case& c : cases) {
    DataHolder out;
    bool collapsed = false;
    ASSERT_TRUE(ReadTableWithHeader::CollapseValue(Number(c.value), {RoundRule(c.round_to)}, &out,
                                                   &collapsed))
        << c.value;
    EXPECT_TRUE(collapsed);
    EXPECT_EQ(out.type_, DataHolderType::DATA_HOLDER_NUMERIC);
    // Infinity needs a plain equality check, since dividing infinity by infinity, as the ratio
    // check below would do, gives NaN.
    if (std::isinf(c.expected)) {
      EXPECT_EQ(out.value_, c.expected);
    } else if (std::fabs(c.expected) < 1e100) {
      EXPECT_DOUBLE_EQ(out.value_, c.expected) << c.value;
    } else {
      // Dividing by 7 and multiplying back can shift the last digits of so large a number, so the
      // result is compared by ratio.
      EXPECT_NEAR(out.value_ / c.expected, 1.0, 1e-12) << c.value;
    }
    EXPECT_EQ(out.name_, c.text) << c.value;
  }
}

TEST(ReadTableWithHeaderTest, MappingRulesFirstMatchDecides) {
  VariableCollapseParams m_to_one;
  m_to_one.from_type_ = COLLAPSE_STRING;
  m_to_one.from_str_ = "M";
  m_to_one.to_type_ = COLLAPSE_NUMERIC;
  m_to_one.to_val_ = 1.0;
  VariableCollapseParams range_to_low;
  range_to_low.from_type_ = COLLAPSE_RANGE;
  // Both ends belong to the range: the cases 0 and 10 below give "low", and 10.5 is left alone.
  range_to_low.from_range_ = {0.0, 10.0};
  range_to_low.to_type_ = COLLAPSE_STRING;
  range_to_low.to_str_ = "low";
  VariableCollapseParams five_to_text;
  five_to_text.from_type_ = COLLAPSE_NUMERIC;
  // The value 50 lies outside the range 0 to 10, so the range rule before it lets it pass and this
  // rule gets its turn.
  five_to_text.from_val_ = 50.0;
  five_to_text.to_type_ = COLLAPSE_STRING;
  five_to_text.to_str_ = "fifty";
  const std::vector<VariableCollapseParams> rules = {m_to_one, range_to_low, five_to_text};

  struct Case {
    DataHolder input;
    bool collapsed;
    DataHolderType type;
    double value;
    const char* text;
  };
  // The text "3" is not "M", but it reads as the number 3, lies between 0 and 10 and becomes
  // "low". The number 10.5 meets no rule and comes back as it was, with its name_ still empty.
  const Case cases[] = {
      {Text("M"), true, DataHolderType::DATA_HOLDER_NUMERIC, 1.0, "1"},
      {Number(7.0), true, DataHolderType::DATA_HOLDER_STRING, 0.0, "low"},
      {Number(0.0), true, DataHolderType::DATA_HOLDER_STRING, 0.0, "low"},
      {Number(10.0), true, DataHolderType::DATA_HOLDER_STRING, 0.0, "low"},
      // A text that reads as a number takes part in numeric and range rules.
      {Text("3"), true, DataHolderType::DATA_HOLDER_STRING, 0.0, "low"},
      {Number(50.0), true, DataHolderType::DATA_HOLDER_STRING, 0.0, "fifty"},
      {Text("abc"), false, DataHolderType::DATA_HOLDER_STRING, 0.0, "abc"},
      {Number(10.5), false, DataHolderType::DATA_HOLDER_NUMERIC, 10.5, ""},
  };
  for (const Case& c : cases) {
    DataHolder out;
    // Starting from the opposite of the expected answer proves that the call sets the flag in both
    // directions.
    bool collapsed = !c.collapsed;
    ASSERT_TRUE(ReadTableWithHeader::CollapseValue(c.input, rules, &out, &collapsed)) << c.text;
    EXPECT_EQ(collapsed, c.collapsed) << c.text;
    EXPECT_EQ(out.type_, c.type) << c.text;
    if (c.type == DataHolderType::DATA_HOLDER_NUMERIC) {
      // The value matters only for numeric results; the 0.0 in the text cases is a filler that is
      // not compared.
      EXPECT_EQ(out.value_, c.value) << c.text;
    }
    EXPECT_EQ(out.name_, c.text) << c.text;
  }
}

TEST(ReadTableWithHeaderTest, CollapseFailuresAndBucketLists) {
  DataHolder out;
  bool collapsed = false;
  // No rules, or a bucket rule first: unchanged.
  ASSERT_TRUE(ReadTableWithHeader::CollapseValue(Number(3.0), {}, &out, &collapsed));
  EXPECT_FALSE(collapsed);
  EXPECT_EQ(out.value_, 3.0);
  // The bucket rule in first place ends the work, so the rounding rule behind it is not applied
  // either, as the cleared flag shows.
  ASSERT_TRUE(ReadTableWithHeader::CollapseValue(Number(3.0), {BucketRule(4), RoundRule(1.0)}, &out,
                                                 &collapsed));
  EXPECT_FALSE(collapsed);

  // This rule cannot match the number 3, so the value goes on to the second rule of the list.
  VariableCollapseParams unmatched;
  unmatched.from_type_ = COLLAPSE_STRING;
  unmatched.from_str_ = "zzz";
  unmatched.to_type_ = COLLAPSE_STRING;
  unmatched.to_str_ = "x";
  // A bucket rule placed second fails once a value reaches it.
  testing::internal::CaptureStdout();
  // CollapseValue has no error string and prints its messages, so the tests read them from
  // standard output.
  EXPECT_FALSE(ReadTableWithHeader::CollapseValue(Number(3.0), {unmatched, BucketRule(4)}, &out,
                                                  &collapsed));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: A --collapse rule gives no number or text to map a value to (a bucket rule is "
            "read only as the first rule of a time column).\n");
  // Rounding needs a number.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ReadTableWithHeader::CollapseValue(Text("abc"), {RoundRule(0.5)}, &out, &collapsed));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Unable to round 'abc' to the nearest multiple of 0.5 as it is not a numeric "
            "value.\n");
  // A range rule whose bounds were never set.
  VariableCollapseParams unset_range;
  unset_range.from_type_ = COLLAPSE_RANGE;
  unset_range.to_type_ = COLLAPSE_STRING;
  unset_range.to_str_ = "x";
  // This failure is silent, so there is no output to capture.
  EXPECT_FALSE(ReadTableWithHeader::CollapseValue(Number(3.0), {unset_range}, &out, &collapsed));
  // An empty cell and null outputs.
  testing::internal::CaptureStdout();
  // A default-built cell is neither text nor number, so no rule could be compared with it.
  EXPECT_FALSE(ReadTableWithHeader::CollapseValue(DataHolder(), {unmatched}, &out, &collapsed));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: A --collapse rule met an empty cell, which it cannot map: a rule maps a number "
            "or a text.\n");
  EXPECT_FALSE(ReadTableWithHeader::CollapseValue(Number(1.0), {}, nullptr, &collapsed));
  EXPECT_FALSE(ReadTableWithHeader::CollapseValue(Number(1.0), {}, &out, nullptr));
}

TEST(ReadTableWithHeaderTest, BucketMidpoints) {
  struct Case {
    double value;
    int num_buckets;
    double low;
    double high;
    bool ok;
    double expected;
  };
  // Four buckets from 0 to 10 are 2.5 wide. The value 2.5 opens the second one, with midpoint
  // 3.75, and 10 is counted in the last one, with midpoint 8.75. When lowest and highest are both
  // 3 the width is 0 and the midpoint is 3 itself.
  const Case cases[] = {
      {0.0, 4, 0.0, 10.0, true, 1.25},  {2.5, 4, 0.0, 10.0, true, 3.75},
      {10.0, 4, 0.0, 10.0, true, 8.75}, {9.99, 4, 0.0, 10.0, true, 8.75},
      {5.0, 1, 0.0, 10.0, true, 5.0},   {3.0, 3, 3.0, 3.0, true, 3.0},
      {-0.1, 4, 0.0, 10.0, false, 0.0}, {10.1, 4, 0.0, 10.0, false, 0.0},
      {5.0, 0, 0.0, 10.0, false, 0.0},  {5.0, 4, 10.0, 0.0, false, 0.0},
  };
  for (const Case& c : cases) {
    // No case expects -7, so a call that reports success without writing its output is caught.
    double out = -7.0;
    EXPECT_EQ(
        ReadTableWithHeader::GetBucketValue(c.value, c.num_buckets, c.low, c.high, &out, nullptr),
        c.ok)
        << c.value;
    // After a failed call the output is not compared; a caller should not use it.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(out, c.expected) << c.value;
    }
  }
  EXPECT_FALSE(ReadTableWithHeader::GetBucketValue(1.0, 2, 0.0, 2.0, nullptr, nullptr));
}

TEST(ReadTableWithHeaderTest, AddTokenStoresMissingNumbersAndTexts) {
  // The row starts with two cells, so columns 0 and 1 replace a cell while column 2 has to be
  // appended.
  std::vector<DataHolder> row(2);
  std::map<int, std::set<std::string>> nominal;
  std::set<int> na_columns;
  bool became_nominal = false;
  bool is_na = false;
  std::string error;

  // A missing text of the file.
  ASSERT_TRUE(ReadTableWithHeader::AddToken("NA", true, 0, 0, {"NA"}, {}, &row, &nominal,
                                            &became_nominal, &is_na, &na_columns, &error));
  EXPECT_TRUE(is_na);
  EXPECT_EQ(na_columns, std::set<int>({0}));
  EXPECT_EQ(row[0].type_, DataHolderType::DATA_HOLDER_STRING);
  EXPECT_EQ(row[0].name_, math_utils::NA_STRING);
  // The placeholder carries the value 0, so only its text tells a missing cell from others; code
  // that reads value_ alone would take it for a real zero.
  EXPECT_EQ(row[0].value_, 0.0);

  // With no missing texts of its own, the defaults hold the empty text.
  is_na = false;
  ASSERT_TRUE(ReadTableWithHeader::AddToken("", true, 1, 1, {}, {}, &row, &nominal, &became_nominal,
                                            &is_na, &na_columns, &error));
  EXPECT_TRUE(is_na);
  EXPECT_EQ(row[1].name_, math_utils::NA_STRING);

  // A number, appended past the end of the row.
  is_na = false;
  ASSERT_TRUE(ReadTableWithHeader::AddToken("2.5", true, 2, 2, {"NA"}, {}, &row, &nominal,
                                            &became_nominal, &is_na, &na_columns, &error));
  EXPECT_FALSE(is_na);
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[2].type_, DataHolderType::DATA_HOLDER_NUMERIC);
  EXPECT_EQ(row[2].value_, 2.5);
  // The token's own text is kept beside the number, so a later change of the column to text can
  // use it as written.
  EXPECT_EQ(row[2].name_, "2.5");

  // A collapse onto a missing text makes the cell missing.
  VariableCollapseParams to_na;
  // The token "unknown" is not a missing text itself. It becomes "NA" only through this rule, so
  // the missing check has to look at the collapsed result as well as at the token.
  to_na.from_type_ = COLLAPSE_STRING;
  to_na.from_str_ = "unknown";
  to_na.to_type_ = COLLAPSE_STRING;
  to_na.to_str_ = "NA";
  ASSERT_TRUE(ReadTableWithHeader::AddToken("unknown", true, 2, 2, {"NA"}, {to_na}, &row, &nominal,
                                            &became_nominal, &is_na, &na_columns, &error));
  EXPECT_TRUE(is_na);
  EXPECT_EQ(row[2].name_, math_utils::NA_STRING);

  // A numeric token is rounded as a number.
  ASSERT_TRUE(ReadTableWithHeader::AddToken("2.6", true, 0, 0, {"NA"}, {RoundRule(1.0)}, &row,
                                            &nominal, &became_nominal, &is_na, &na_columns,
                                            &error));
  // The token is turned into a number before the rules run; a text cell would have been refused by
  // the rounding rule. Rounding 2.6 to a multiple of 1 gives 3.
  EXPECT_EQ(row[0].type_, DataHolderType::DATA_HOLDER_NUMERIC);
  EXPECT_EQ(row[0].value_, 3.0);

  // Rounding a text fails with the collapse message.
  EXPECT_FALSE(ReadTableWithHeader::AddToken("abc", true, 0, 0, {"NA"}, {RoundRule(1.0)}, &row,
                                             &nominal, &became_nominal, &is_na, &na_columns,
                                             &error));
  // The error string receives only this general line, while the reason, that "abc" is not numeric,
  // is printed by CollapseValue.
  EXPECT_EQ(error, "ERROR in Adding Token: Unable to collapse value.\n");
}

TEST(ReadTableWithHeaderTest, AddTokenMakesColumnsNominal) {
  std::vector<DataHolder> row;
  std::map<int, std::set<std::string>> nominal;
  std::set<int> na_columns;
  bool is_na = false;

  // First value of a column that so far held only missing values: nominal, flag not set.
  bool became_nominal = false;
  ASSERT_TRUE(ReadTableWithHeader::AddToken("red", true, 0, 0, {"NA"}, {}, &row, &nominal,
                                            &became_nominal, &is_na, &na_columns, nullptr));
  // The call said that this was the first value, so there are no stored numbers to convert and the
  // flag stays clear.
  EXPECT_FALSE(became_nominal);
  EXPECT_EQ(nominal[0], std::set<std::string>({"red"}));
  EXPECT_EQ(row[0].type_, DataHolderType::DATA_HOLDER_STRING);

  // A number in a nominal column stays text and joins its values.
  ASSERT_TRUE(ReadTableWithHeader::AddToken("7", false, 0, 0, {"NA"}, {}, &row, &nominal,
                                            &became_nominal, &is_na, &na_columns, nullptr));
  // The entry that "red" left in the nominal map marks column 0 as text, which is why 7 is not
  // stored as a number. The map must therefore be passed on from call to call.
  EXPECT_EQ(row[0].type_, DataHolderType::DATA_HOLDER_STRING);
  EXPECT_EQ(nominal[0], std::set<std::string>({"7", "red"}));
  EXPECT_FALSE(became_nominal);

  // A text after numbers were stored in a column sets the flag.
  ASSERT_TRUE(ReadTableWithHeader::AddToken("blue", false, 1, 1, {"NA"}, {}, &row, &nominal,
                                            &became_nominal, &is_na, &na_columns, nullptr));
  // No number was stored in column 1 by this test; the false is_first_value argument alone says
  // so. The flag tells the caller that earlier cells of the column still need converting.
  EXPECT_TRUE(became_nominal);
  // Only the new text enters the set here. The texts of numbers stored earlier are added when the
  // column is converted by UpdateNominalColumns.
  EXPECT_EQ(nominal[1], std::set<std::string>({"blue"}));
}

}  // namespace
}  // namespace file_reader_utils
