/*
 * Checks the typed values largely through tables: a test walks rows of input and expected result
 * and streams the row into the failure message, so that a failing row can be told from its
 * neighbours. Values are mostly built from decimal text and read back through
 * GetGenericValueString, so a fault in parsing or printing shows up in several tests at once.
 * Fatal errors are compared as text, FatalText of a lambda against Fatal of the expected message,
 * and logged errors are read from captured standard output. The tests share no state and can run
 * in any order.
 */
#include "MathUtils/generic_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MathUtils/generic_values_test_support.h"
#include "StringUtils/string_utils.h"

namespace math_utils {
namespace {

// A value built around the parsers, for contents they would refuse.
template <typename Held, typename Value>
GenericValue Raw(const DataType type, const Value& held) {
  // Nothing here checks that Held belongs to type or that the content is in range:
  // Raw<Int2DataType>(DATA_TYPE_INT2, 2) holds a 2 although INT2 ends at 1. The caller must name
  // the class that goes with the type, because a held object of another class breaks the invariant
  // of GenericValue.
  return GenericValue(type, std::make_unique<Held>(held));
}

// One row for each enumerator, 0 to 21. The rows give plain numbers instead of enumerator names,
// so renumbering the enumeration fails here even if every name still compiles.
TEST(DataTypeTest, NamesSizesAndGroups) {
  struct Case {
    int number;
    const char* name;
    // Bytes are the bits rounded up to whole bytes: INT2 has 2 bits and takes 1 byte, INT16 has 16
    // bits and takes 2.
    int bits, bytes;
    // The groups overlap without nesting neatly: BOOL counts as an integer, and DOUBLE is signed
    // and numeric but neither an integer nor two's complement.
    bool is_string, is_integer, is_numeric, is_twos_complement, is_signed;
  };
  const Case cases[] = {
      {0, "UNKNOWN", 0, 0, false, false, false, false, false},
      {1, "STRING8", 64, 8, true, false, false, false, false},
      {2, "STRING16", 128, 16, true, false, false, false, false},
      {3, "STRING24", 192, 24, true, false, false, false, false},
      {4, "STRING32", 256, 32, true, false, false, false, false},
      {5, "STRING64", 512, 64, true, false, false, false, false},
      {6, "STRING128", 1024, 128, true, false, false, false, false},
      {7, "BOOL", 1, 1, false, true, true, false, false},
      {8, "INT2", 2, 1, false, true, true, true, true},
      {9, "UINT2", 2, 1, false, true, true, false, false},
      {10, "INT4", 4, 1, false, true, true, true, true},
      {11, "UINT4", 4, 1, false, true, true, false, false},
      {12, "INT8", 8, 1, false, true, true, true, true},
      {13, "UINT8", 8, 1, false, true, true, false, false},
      {14, "INT16", 16, 2, false, true, true, true, true},
      {15, "UINT16", 16, 2, false, true, true, false, false},
      {16, "INT32", 32, 4, false, true, true, true, true},
      {17, "UINT32", 32, 4, false, true, true, false, false},
      {18, "INT64", 64, 8, false, true, true, true, true},
      {19, "UINT64", 64, 8, false, true, true, false, false},
      {20, "SLICE", 64, 8, false, true, true, false, false},
      {21, "DOUBLE", 64, 8, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    // The enumeration has the fixed underlying type int32_t, so the cast is well defined for
    // numbers that have no enumerator too; the test of unknown numbers below depends on that.
    const DataType type = static_cast<DataType>(c.number);
    EXPECT_EQ(GetDataTypeString(type), c.name);
    // For row 0 this holds through the fallback: "UNKNOWN" gives DATA_TYPE_UNKNOWN just as an
    // unrecognised text does.
    EXPECT_EQ(StringToDataType(c.name), type) << c.name;
    EXPECT_EQ(GetValueNumBits(type), c.bits) << c.name;
    EXPECT_EQ(GetValueNumBytes(type), c.bytes) << c.name;
    EXPECT_EQ(IsStringDataType(type), c.is_string) << c.name;
    EXPECT_EQ(IsIntegerDataType(type), c.is_integer) << c.name;
    EXPECT_EQ(IsNumericDataType(type), c.is_numeric) << c.name;
    EXPECT_EQ(IsDataTypeTwosComplement(type), c.is_twos_complement) << c.name;
    EXPECT_EQ(IsSignedDataType(type), c.is_signed) << c.name;
  }
  // The overloads for values answer for the type, not the content: "abc" is a STRING8 and so
  // occupies 64 bits, not the 24 of its three letters.
  EXPECT_EQ(GetValueNumBits(Text("abc")), 64);
  EXPECT_EQ(GetValueNumBytes(Parsed(DATA_TYPE_INT4, "3")), 1);
}

TEST(DataTypeTest, UnknownNamesAndNumbers) {
  // Near misses of real print forms: wrong case and a trailing blank must not be forgiven, since
  // the match is exact.
  for (const char* text : {"int8", "UNKNOWN", "", "INT8 ", "Double"}) {
    EXPECT_EQ(StringToDataType(text), DATA_TYPE_UNKNOWN) << text;
  }
  // The first number above the enumeration, one below it and one far away. The name and group
  // functions must answer quietly for these, while the size functions must stop with a fatal
  // error.
  for (const int number : {22, -1, 1000}) {
    const DataType type = static_cast<DataType>(number);
    EXPECT_EQ(GetDataTypeString(type), "UNKNOWN");
    EXPECT_FALSE(IsStringDataType(type));
    EXPECT_FALSE(IsIntegerDataType(type));
    EXPECT_FALSE(IsNumericDataType(type));
    EXPECT_FALSE(IsDataTypeTwosComplement(type));
    EXPECT_FALSE(IsSignedDataType(type));
    // The message carries the number in decimal, sign included, so -1 expects "Unsupported
    // DataType: -1".
    const std::string message = Fatal("Unsupported DataType: " + string_utils::Itoa(number));
    EXPECT_EQ(FatalText([type] { GetValueNumBits(type); }), message);
    EXPECT_EQ(FatalText([type] { GetValueNumBytes(type); }), message);
  }
}

// Two rules are at work, and a false row breaks at least one of them. INT16 in INT8 fails on
// width, 16 bits against 8; INT8 in UINT16 has room enough but fails because the super-type is not
// two's complement.
TEST(DataTypeTest, SubTypes) {
  struct Case {
    DataType sub, super;
    bool expected;
  };
  const Case cases[] = {
      {DATA_TYPE_INT8, DATA_TYPE_UINT16, false},  // A signed type needs a signed super-type.
      {DATA_TYPE_INT8, DATA_TYPE_UINT8, false},   {DATA_TYPE_UINT8, DATA_TYPE_INT16, true},
      {DATA_TYPE_UINT8, DATA_TYPE_INT8, true},  // Only the widths decide for unsigned types.
      {DATA_TYPE_INT16, DATA_TYPE_INT8, false},   {DATA_TYPE_INT4, DATA_TYPE_INT4, true},
      {DATA_TYPE_BOOL, DATA_TYPE_INT2, true},     {DATA_TYPE_DOUBLE, DATA_TYPE_INT64, true},
      {DATA_TYPE_DOUBLE, DATA_TYPE_UINT64, true}, {DATA_TYPE_DOUBLE, DATA_TYPE_STRING8, true},
      {DATA_TYPE_DOUBLE, DATA_TYPE_INT32, false}, {DATA_TYPE_STRING16, DATA_TYPE_STRING8, false},
      {DATA_TYPE_INT64, DATA_TYPE_DOUBLE, false},  // DOUBLE is not two's complement.
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDataTypeSubType(c.sub, c.super), c.expected)
        << GetDataTypeString(c.sub) << " in " << GetDataTypeString(c.super);
  }
}

TEST(DataTypeTest, IntegerTypeForBitCount) {
  struct Case {
    bool is_signed;
    int bits;
    DataType expected;
  };
  // Counts between two widths round up: 3 gives a four-bit type, 9 gives 16 bits, 17 gives 32 and
  // 33 gives 64. Zero and negative counts land on the four-bit types, not on BOOL, and a count of
  // 1 gives BOOL even when a signed type is asked for.
  const Case cases[] = {
      {true, 1, DATA_TYPE_BOOL},     {false, 1, DATA_TYPE_BOOL},    {true, 2, DATA_TYPE_INT2},
      {false, 2, DATA_TYPE_UINT2},   {true, 3, DATA_TYPE_INT4},     {false, 0, DATA_TYPE_UINT4},
      {true, -5, DATA_TYPE_INT4},    {false, 5, DATA_TYPE_UINT8},   {true, 8, DATA_TYPE_INT8},
      {true, 9, DATA_TYPE_INT16},    {false, 16, DATA_TYPE_UINT16}, {true, 17, DATA_TYPE_INT32},
      {false, 33, DATA_TYPE_UINT64}, {true, 64, DATA_TYPE_INT64},
  };
  for (const Case& c : cases) {
    // Starts as a type that no row expects, so a call that returns true without writing its result
    // is caught.
    DataType type = DATA_TYPE_DOUBLE;
    EXPECT_TRUE(GetIntegerDataType(c.is_signed, c.bits, &type)) << c.bits;
    EXPECT_EQ(type, c.expected) << c.is_signed << " " << c.bits;
  }
  DataType type = DATA_TYPE_DOUBLE;
  // The capture has to start before the call that logs, and GetCapturedStdout has to end it, since
  // gtest allows one capture of standard output at a time.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(GetIntegerDataType(true, 65, &type));
  // Searching for the message instead of comparing the whole output leaves room for anything the
  // logger puts in front of it.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Too many bits.\n"), std::string::npos);
  // A failed call still overwrites the output: the DOUBLE set above must be gone. This differs
  // from the functions for single values, which leave their output untouched on failure.
  EXPECT_EQ(type, DATA_TYPE_UNKNOWN);
  EXPECT_FALSE(GetIntegerDataType(true, 8, nullptr));
}

TEST(DataTypeTest, IntegerLiterals) {
  struct Case {
    // The sign travels apart from the text: -8 is written as true with "8", and no row has a '-'
    // in its text.
    bool negative;
    const char* text;
    bool ok;
    // The type and value of a refused row are placeholders; the loop leaves before it compares
    // them.
    DataType type;
    const char* value;
  };
  // For negative numbers the magnitude is held against the largest positive value of the type. So
  // -2 becomes INT4, although INT2 reaches down to -2, because 2 exceeds 1; -8 becomes INT8 and
  // -128 becomes INT16 in the same way. At the top, the magnitude 9223372036854775808 exceeds the
  // INT64 limit of 9223372036854775807 and is refused, although that negative number itself
  // exists. A negative zero takes INT2, since BOOL is not offered for negative input.
  const Case cases[] = {
      // Without a suffix: the narrowest type that holds the number.
      {false, "0", true, DATA_TYPE_BOOL, "0"},
      {false, "1", true, DATA_TYPE_BOOL, "1"},
      {false, "2", true, DATA_TYPE_UINT2, "2"},
      {false, "15", true, DATA_TYPE_UINT4, "15"},
      {false, "16", true, DATA_TYPE_UINT8, "16"},
      {false, "255", true, DATA_TYPE_UINT8, "255"},
      {false, "256", true, DATA_TYPE_UINT16, "256"},
      {false, "65536", true, DATA_TYPE_UINT32, "65536"},
      {false, "4294967296", true, DATA_TYPE_UINT64, "4294967296"},
      {true, "0", true, DATA_TYPE_INT2, "0"},
      {true, "1", true, DATA_TYPE_INT2, "-1"},
      {true, "2", true, DATA_TYPE_INT4, "-2"},
      {true, "8", true, DATA_TYPE_INT8, "-8"},
      {true, "128", true, DATA_TYPE_INT16, "-128"},
      {true, "32768", true, DATA_TYPE_INT32, "-32768"},
      {true, "2147483648", true, DATA_TYPE_INT64, "-2147483648"},
      {true, "9223372036854775807", true, DATA_TYPE_INT64, "-9223372036854775807"},
      {true, "9223372036854775808", false, DATA_TYPE_UNKNOWN, ""},
      {false, "18446744073709551616", false, DATA_TYPE_UNKNOWN, ""},
      {false, "", false, DATA_TYPE_UNKNOWN, ""},
      {false, "12a", false, DATA_TYPE_UNKNOWN, ""},
      {false, "+3", false, DATA_TYPE_UNKNOWN, ""},
      // With a suffix: the suffix's type, the same limit for both signs.
      {false, "1_INT2", true, DATA_TYPE_INT2, "1"},
      {true, "1_INT2", true, DATA_TYPE_INT2, "-1"},
      {true, "2_INT2", false, DATA_TYPE_UNKNOWN, ""},
      {false, "3_UINT2", true, DATA_TYPE_UINT2, "3"},
      {false, "7_INT4", true, DATA_TYPE_INT4, "7"},
      {false, "8_INT4", false, DATA_TYPE_UNKNOWN, ""},
      {true, "8_INT4", false, DATA_TYPE_UNKNOWN, ""},
      {false, "15_UINT4", true, DATA_TYPE_UINT4, "15"},
      {false, "16_UINT4", false, DATA_TYPE_UNKNOWN, ""},
      {false, "1_BIT", true, DATA_TYPE_BOOL, "1"},
      {false, "0_BOOL", true, DATA_TYPE_BOOL, "0"},
      {false, "2_BIT", false, DATA_TYPE_UNKNOWN, ""},
      {true, "1_BIT", false, DATA_TYPE_UNKNOWN, ""},
      {true, "127_INT8", true, DATA_TYPE_INT8, "-127"},
      {true, "128_INT8", false, DATA_TYPE_UNKNOWN, ""},
      {false, "0_UINT8", true, DATA_TYPE_UINT8, "0"},
      {false, "32767_INT16", true, DATA_TYPE_INT16, "32767"},
      {false, "65536_UINT16", false, DATA_TYPE_UNKNOWN, ""},
      {true, "2147483647_INT32", true, DATA_TYPE_INT32, "-2147483647"},
      {false, "4294967295_UINT32", true, DATA_TYPE_UINT32, "4294967295"},
      {false, "9223372036854775808_INT64", false, DATA_TYPE_UNKNOWN, ""},
      {false, "18446744073709551615_UINT64", true, DATA_TYPE_UINT64, "18446744073709551615"},
      {true, "5_UINT64", false, DATA_TYPE_UNKNOWN, ""},
      {false, "7_SLICE", true, DATA_TYPE_SLICE, "7"},
      {true, "7_SLICE", false, DATA_TYPE_UNKNOWN, ""},
      {false, "_INT8", false, DATA_TYPE_UNKNOWN, ""},
      {false, "12a_INT8", false, DATA_TYPE_UNKNOWN, ""},
      {false, "5_int8", false, DATA_TYPE_UNKNOWN, ""},
  };
  for (const Case& c : cases) {
    GenericValue value;
    EXPECT_EQ(IsInteger(c.negative, c.text, &value), c.ok) << c.negative << " " << c.text;
    // The same text without an output must get the same verdict, so callers can use the function
    // as a pure test.
    EXPECT_EQ(IsInteger(c.negative, c.text, nullptr), c.ok) << c.negative << " " << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(value.type_, c.type) << c.text;
    // Comparing the printed text also proves that the separate sign was applied to the stored
    // number.
    EXPECT_EQ(GetGenericValueString(value), c.value) << c.text;
  }
}

TEST(DataTypeTest, DoubleLiterals) {
  struct Case {
    // Unlike the integer rows, the '-' stays in the text here; the flag merely says whether it is
    // accepted, so "-2.5" fails when the flag is false.
    bool allow_negative;
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {false, "2.5", true, 2.5},          {false, "-2.5", false, 0.0},
      {true, "-2.5_DOUBLE", true, -2.5},  {true, "1e3", true, 1000.0},
      {false, "3_DOUBLE", true, 3.0},     {false, "abc", false, 0.0},
      {false, "2.5_DOUBLEX", false, 0.0}, {false, "", false, 0.0},
  };
  for (const Case& c : cases) {
    GenericValue value;
    EXPECT_EQ(IsDouble(c.allow_negative, c.text, &value), c.ok) << c.text;
    EXPECT_EQ(IsDouble(c.allow_negative, c.text, nullptr), c.ok) << c.text;
    if (!c.ok) continue;
    // This has to be an ASSERT: the next line dereferences the held object and casts it to
    // DoubleDataType without a check, which is valid only for a DOUBLE that holds something.
    ASSERT_EQ(value.type_, DATA_TYPE_DOUBLE);
    // Exact comparison is fine for these rows, because 2.5, -2.5, 1000 and 3 have exact binary
    // representations.
    EXPECT_EQ(static_cast<const DoubleDataType&>(*value.value_).value_, c.value) << c.text;
  }
}

TEST(GenericValueTest, StringTypeFollowsLength) {
  struct Case {
    size_t length;
    DataType type;
  };
  // The lengths sit on both sides of the type limits: 8 stays STRING8 and 9 moves on to STRING16,
  // 64 stays STRING64 and 65 moves on to STRING128. The empty text is a STRING8.
  const Case cases[] = {
      {0, DATA_TYPE_STRING8},     {8, DATA_TYPE_STRING8},   {9, DATA_TYPE_STRING16},
      {16, DATA_TYPE_STRING16},   {17, DATA_TYPE_STRING24}, {25, DATA_TYPE_STRING32},
      {33, DATA_TYPE_STRING64},   {64, DATA_TYPE_STRING64}, {65, DATA_TYPE_STRING128},
      {128, DATA_TYPE_STRING128},
  };
  for (const Case& c : cases) {
    const std::string text(c.length, 'x');
    const GenericValue value = Text(text);
    EXPECT_EQ(value.type_, c.type) << c.length;
    EXPECT_EQ(GetGenericValueString(value), text);
  }
  // 129 is the first length that no string type can take, so typing by length ends in a fatal
  // error instead of cutting the text.
  EXPECT_EQ(FatalText([] { Text(std::string(129, 'x')); }),
            Fatal("Unsupported string length: 129"));
}

TEST(GenericValueTest, CopiesAreIndependent) {
  const GenericValue original = Text("abc");
  GenericValue copy = original;
  // Writes straight into the held object of the copy. If copying shared that object instead of
  // cloning it, the original would read "xyz" as well.
  static_cast<StringDataType&>(*copy.value_).value_ = "xyz";
  EXPECT_EQ(GetGenericValueString(original), "abc");
  EXPECT_EQ(GetGenericValueString(copy), "xyz");

  // A value may have a type and no held object. Assigning such a value must drop the old 5 and
  // leave value_ null, so the copy code has to test for null before it clones.
  GenericValue empty;
  empty.type_ = DATA_TYPE_INT8;
  GenericValue assigned = Parsed(DATA_TYPE_INT8, "5");
  assigned = empty;
  EXPECT_EQ(assigned.type_, DATA_TYPE_INT8);
  EXPECT_EQ(assigned.value_, nullptr);

  // Destroyed through the base; the sanitizer build reports a leaked text.
  std::unique_ptr<GenericDataType> held = std::make_unique<StringDataType>(std::string(100, 'y'));
  // Only the base class is visible at this call, so the copy must come from the virtual clone().
  // The hundred characters exceed the small buffer of the usual std::string implementations, so
  // the text lives on the heap and a destructor that is not virtual would leave it behind.
  std::unique_ptr<GenericDataType> cloned = held->clone();
  EXPECT_EQ(static_cast<StringDataType&>(*cloned).value_, std::string(100, 'y'));
}

TEST(GenericValueTest, IntegerFromLowBits) {
  struct Case {
    DataType type;
    uint64_t bits;
    const char* value;
  };
  // Bits above the width of the type are dropped before the sign is read. For INT4, 0xFD keeps
  // 1101, which is 13 - 16 = -3; for INT8, 0x180 keeps 0x80, which is -128; for UINT4, 0x1F keeps
  // 15. BOOL looks at bit 0 alone, so 2 reads as 0 and 3 as 1.
  const Case cases[] = {
      {DATA_TYPE_BOOL, 2, "0"},
      {DATA_TYPE_BOOL, 3, "1"},
      {DATA_TYPE_INT2, 0xFE, "-2"},
      {DATA_TYPE_UINT2, 7, "3"},
      {DATA_TYPE_INT4, 0xFD, "-3"},
      {DATA_TYPE_UINT4, 0x1F, "15"},
      {DATA_TYPE_INT8, 0x180, "-128"},
      {DATA_TYPE_UINT8, 0x1FF, "255"},
      {DATA_TYPE_INT16, 0xFFFF, "-1"},
      {DATA_TYPE_UINT32, 0x100000001, "1"},
      {DATA_TYPE_INT32, 0x80000000, "-2147483648"},
      {DATA_TYPE_INT64, UINT64_MAX, "-1"},
      {DATA_TYPE_SLICE, UINT64_MAX, "18446744073709551615"},
  };
  for (const Case& c : cases) {
    // Starts as a string, so the call must replace both the type and the held object; changing one
    // alone would break the invariant of GenericValue.
    GenericValue value = Text("old");
    SetIntegerGenericValue(c.type, c.bits, &value);
    EXPECT_EQ(value.type_, c.type);
    EXPECT_EQ(GetGenericValueString(value), c.value) << GetDataTypeString(c.type) << " " << c.bits;
  }
  // There is no result to compare: the line passes if the call returns without touching the null
  // pointer.
  SetIntegerGenericValue(DATA_TYPE_INT8, 1, nullptr);
  EXPECT_EQ(FatalText([] {
              GenericValue value;
              SetIntegerGenericValue(DATA_TYPE_DOUBLE, 1, &value);
            }),
            Fatal("Unsupported DataType: 21"));
}

TEST(GenericValueTest, ParseDecimalText) {
  struct Case {
    DataType type;
    const char* text;
    bool ok;
    const char* value;
  };
  // Most integer types appear at a limit and one step beyond it, as with INT4 at -8 and 8 or UINT8
  // at 255 and 256. A value out of range is refused, not wrapped: "-1" as UINT8 must not become
  // 255. BOOL takes just the digits, not "true".
  const Case cases[] = {
      {DATA_TYPE_BOOL, "1", true, "1"},
      {DATA_TYPE_BOOL, "0", true, "0"},
      {DATA_TYPE_BOOL, "true", false, ""},
      {DATA_TYPE_BOOL, "2", false, ""},
      {DATA_TYPE_INT2, "-2", true, "-2"},
      {DATA_TYPE_INT2, "1", true, "1"},
      {DATA_TYPE_INT2, "2", false, ""},
      {DATA_TYPE_INT2, "-3", false, ""},
      {DATA_TYPE_UINT2, "3", true, "3"},
      {DATA_TYPE_UINT2, "4", false, ""},
      {DATA_TYPE_UINT2, "-1", false, ""},
      {DATA_TYPE_INT4, "-8", true, "-8"},
      {DATA_TYPE_INT4, "8", false, ""},
      {DATA_TYPE_UINT4, "15", true, "15"},
      {DATA_TYPE_UINT4, "16", false, ""},
      {DATA_TYPE_INT8, "-128", true, "-128"},
      {DATA_TYPE_INT8, "128", false, ""},
      {DATA_TYPE_UINT8, "255", true, "255"},
      {DATA_TYPE_UINT8, "256", false, ""},
      {DATA_TYPE_UINT8, "-1", false, ""},
      {DATA_TYPE_INT16, "-32768", true, "-32768"},
      {DATA_TYPE_INT16, "32768", false, ""},
      {DATA_TYPE_UINT16, "65535", true, "65535"},
      {DATA_TYPE_UINT16, "65536", false, ""},
      {DATA_TYPE_INT32, "-2147483648", true, "-2147483648"},
      {DATA_TYPE_INT32, "2147483648", false, ""},
      {DATA_TYPE_UINT32, "4294967295", true, "4294967295"},
      {DATA_TYPE_UINT32, "4294967296", false, ""},
      {DATA_TYPE_INT64, "-9223372036854775808", true, "-9223372036854775808"},
      {DATA_TYPE_INT64, "9223372036854775808", false, ""},
      {DATA_TYPE_INT64, "12abc", false, ""},
      {DATA_TYPE_UINT64, "18446744073709551615", true, "18446744073709551615"},
      {DATA_TYPE_UINT64, "18446744073709551616", false, ""},
      {DATA_TYPE_SLICE, "7", true, "7"},
      {DATA_TYPE_DOUBLE, "2.5", true, "2.5"},
      {DATA_TYPE_DOUBLE, "x", false, ""},
      {DATA_TYPE_STRING128, "ab", true, "ab"},
      {DATA_TYPE_STRING8, "12345678", true, "12345678"},
      {DATA_TYPE_INT8, "", false, ""},
  };
  for (const Case& c : cases) {
    // A known old content makes the failure branch meaningful: after a refused text the value must
    // still read "keep".
    GenericValue value = Text("keep");
    EXPECT_EQ(ParseGenericValue(c.type, c.text, &value), c.ok)
        << GetDataTypeString(c.type) << " " << c.text;
    if (c.ok) {
      EXPECT_EQ(value.type_, c.type) << c.text;
      EXPECT_EQ(GetGenericValueString(value), c.value) << c.text;
    } else {
      EXPECT_EQ(GetGenericValueString(value), "keep") << c.text;
    }
  }
  EXPECT_FALSE(ParseGenericValue(DATA_TYPE_INT8, "5", nullptr));
  // A text beyond the capacity of the named string type is fatal, while bad number texts merely
  // return false. Nine characters are one more than a STRING8 takes.
  EXPECT_EQ(FatalText([] {
              GenericValue value;
              ParseGenericValue(DATA_TYPE_STRING8, "123456789", &value);
            }),
            Fatal("length too big."));
  EXPECT_EQ(FatalText([] {
              GenericValue value;
              ParseGenericValue(DATA_TYPE_UNKNOWN, "5", &value);
            }),
            Fatal("Unsupported DataType: 0"));
}

TEST(GenericValueTest, ParseBitStrings) {
  struct Case {
    DataType type;
    // A std::string instead of a plain pointer, because the long rows are built by concatenation,
    // such as a "1" followed by 31 zeros.
    std::string bits;
    bool ok;
    const char* value;
  };
  // The same bits read differently by type: "1101" is 8 + 4 + 1 = 13 as UINT4 and 13 - 16 = -3 as
  // INT4. Strings may fill less than their capacity: the sixteen bits of the STRING8 row are the
  // bytes 97 and 98, which is "ab".
  const Case cases[] = {
      {DATA_TYPE_BOOL, "1", true, "1"},
      {DATA_TYPE_BOOL, "0", true, "0"},
      {DATA_TYPE_BOOL, "01", false, ""},
      {DATA_TYPE_INT2, "10", true, "-2"},
      {DATA_TYPE_INT2, "11", true, "-1"},
      {DATA_TYPE_INT2, "01", true, "1"},
      {DATA_TYPE_INT2, "1x", false, ""},
      {DATA_TYPE_UINT2, "10", true, "2"},
      {DATA_TYPE_UINT2, "11", true, "3"},
      {DATA_TYPE_INT4, "1101", true, "-3"},
      {DATA_TYPE_INT4, "0111", true, "7"},
      {DATA_TYPE_INT4, "1000", true, "-8"},
      {DATA_TYPE_INT4, "x111", true, "7"},  // Only a '1' in front marks the sign.
      {DATA_TYPE_INT4, "11x1", false, ""},
      {DATA_TYPE_UINT4, "1101", true, "13"},
      {DATA_TYPE_INT8, "10000000", true, "-128"},
      {DATA_TYPE_INT8, "11111110", true, "-2"},
      {DATA_TYPE_UINT8, "11111110", true, "254"},
      {DATA_TYPE_INT16, "1111111111111111", true, "-1"},
      {DATA_TYPE_UINT16, "1000000000000001", true, "32769"},
      {DATA_TYPE_INT32, "1" + std::string(31, '0'), true, "-2147483648"},
      {DATA_TYPE_UINT32, std::string(32, '1'), true, "4294967295"},
      {DATA_TYPE_INT64, "0" + std::string(63, '1'), true, "9223372036854775807"},
      {DATA_TYPE_UINT64, "1" + std::string(63, '0'), true, "9223372036854775808"},
      {DATA_TYPE_SLICE, std::string(61, '0') + "101", true, "5"},
      {DATA_TYPE_STRING8, "0110000101100010", true, "ab"},
  };
  for (const Case& c : cases) {
    GenericValue value;
    EXPECT_EQ(ParseGenericValueFromTwosComplementString(c.type, c.bits, &value), c.ok)
        << GetDataTypeString(c.type) << " " << c.bits;
    if (!c.ok) continue;
    EXPECT_EQ(value.type_, c.type) << c.bits;
    EXPECT_EQ(GetGenericValueString(value), c.value) << c.bits;
  }
  GenericValue value;
  EXPECT_FALSE(ParseGenericValueFromTwosComplementString(DATA_TYPE_INT8, "", &value));
  // The bit string is valid for INT8, so the null output is the one reason for the refusal.
  EXPECT_FALSE(ParseGenericValueFromTwosComplementString(DATA_TYPE_INT8, "00000001", nullptr));
  EXPECT_EQ(FatalText([] {
              GenericValue value;
              ParseGenericValueFromTwosComplementString(DATA_TYPE_DOUBLE, "0", &value);
            }),
            Fatal("Unsupported DataType: 21"));
}

TEST(GenericValueTest, BitStringOfWrongLengthIsLogged) {
  struct Case {
    DataType type;
    const char* bits;
    const char* message;
  };
  // The wording depends on the type: "2's complement" for the signed types, "binary string" for
  // the unsigned ones and for strings, where the message says "a string" instead of the type name.
  // Four bits fail for STRING8 because they do not make a whole byte.
  const Case cases[] = {
      {DATA_TYPE_INT4, "111", "Unexpected 2's complement representation of a INT4: 111"},
      {DATA_TYPE_INT2, "1", "Unexpected 2's complement representation of a INT2: 1"},
      {DATA_TYPE_UINT4, "11111", "Unexpected binary string representation of a UINT4: 11111"},
      {DATA_TYPE_INT8, "0101", "Unexpected 2's complement representation of a INT8: 0101"},
      {DATA_TYPE_UINT64, "01", "Unexpected binary string representation of a UINT64: 01"},
      {DATA_TYPE_SLICE, "1", "Unexpected binary string representation of a SLICE: 1"},
      {DATA_TYPE_STRING8, "0110", "Unexpected binary string representation of a string: 0110"},
      // More bytes than the type holds.
      {DATA_TYPE_STRING8,
       "011000010110000101100001011000010110000101100001011000010110000101100001",
       "Unexpected binary string representation of a string: "
       "011000010110000101100001011000010110000101100001011000010110000101100001"},
  };
  for (const Case& c : cases) {
    GenericValue value;
    // Each row has its own capture, closed before the next begins, so a message left over from an
    // earlier row cannot satisfy a later one.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ParseGenericValueFromTwosComplementString(c.type, c.bits, &value)) << c.bits;
    const std::string out = testing::internal::GetCapturedStdout();
    // The line break is part of the search, so the message must end right after the bits.
    EXPECT_NE(out.find(std::string(c.message) + "\n"), std::string::npos) << out;
  }
}

TEST(GenericValueTest, ByteStrings) {
  struct Case {
    GenericValue value;
    std::vector<unsigned char> bytes;
  };
  // A STRING16 gives 16 bytes whatever the length of its text: 13 zero bytes, then the three
  // letters at the end.
  std::vector<unsigned char> abc(13, 0);
  abc.insert(abc.end(), {97, 98, 99});
  // INT16 -2 is 0xFFFE, hence 255 then 254, and UINT64 258 is 1 * 256 + 2, hence a 1 before the
  // final 2. The narrow signed types do not fill the byte with sign bits: INT2 -2 is 10 and gives
  // 2, INT4 -1 is 1111 and gives 15, where INT8 -1 would give 255.
  const Case cases[] = {
      {Parsed(DATA_TYPE_INT16, "-2"), {255, 254}},
      {Parsed(DATA_TYPE_UINT32, "1"), {0, 0, 0, 1}},
      {Parsed(DATA_TYPE_INT2, "0"), {0}},
      {Parsed(DATA_TYPE_INT2, "-2"), {2}},
      {Parsed(DATA_TYPE_INT2, "-1"), {3}},
      {Parsed(DATA_TYPE_INT4, "-1"), {15}},
      {Parsed(DATA_TYPE_INT4, "-8"), {8}},
      {Parsed(DATA_TYPE_INT4, "7"), {7}},
      {Parsed(DATA_TYPE_UINT4, "9"), {9}},
      {Parsed(DATA_TYPE_BOOL, "1"), {1}},
      {Parsed(DATA_TYPE_INT8, "-128"), {128}},
      {Parsed(DATA_TYPE_INT32, "-2147483648"), {128, 0, 0, 0}},
      {Parsed(DATA_TYPE_INT64, "-1"), std::vector<unsigned char>(8, 255)},
      {Parsed(DATA_TYPE_UINT64, "258"), {0, 0, 0, 0, 0, 0, 1, 2}},
      {Parsed(DATA_TYPE_SLICE, "18446744073709551615"), std::vector<unsigned char>(8, 255)},
      {Text("abc"), std::vector<unsigned char>{0, 0, 0, 0, 0, 97, 98, 99}},
      {Parsed(DATA_TYPE_STRING16, "abc"), abc},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetTwosComplementByteString(c.value), c.bytes) << GetGenericValueString(c.value);
  }
}

TEST(GenericValueTest, ByteStringsOfAllEightBitPatternsReadBack) {
  // Every INT8 and INT4 value survives the way out to bits and back in.
  for (int v = -128; v <= 127; ++v) {
    const GenericValue value = Parsed(DATA_TYPE_INT8, string_utils::Itoa(v));
    // An INT8 has one byte, so this must come out as exactly eight digits; the parser below
    // refuses any other length.
    const std::string bits =
        string_utils::CharVectorToBinaryString(false, GetTwosComplementByteString(value));
    GenericValue back;
    ASSERT_TRUE(ParseGenericValueFromTwosComplementString(DATA_TYPE_INT8, bits, &back)) << bits;
    // The comparison covers the type as well as the number, since values of different types are
    // never equal.
    EXPECT_TRUE(back == value) << v;
    // INT4 covers just -8 to 7, so the second half of the loop body is skipped for the other
    // numbers.
    if (v < -8 || v > 7) continue;
    GenericValue int4;
    // The last four of the eight bits are the INT4 pattern of the same number: -3 is 11111101, and
    // its tail 1101 reads back as -3. This works because, inside the INT4 range, the dropped bits
    // merely repeat the sign.
    ASSERT_TRUE(ParseGenericValueFromTwosComplementString(DATA_TYPE_INT4, bits.substr(4), &int4));
    EXPECT_EQ(GetGenericValueString(int4), string_utils::Itoa(v));
  }
}

TEST(GenericValueTest, ByteStringRefusals) {
  EXPECT_EQ(FatalText([] { GetTwosComplementByteString(Parsed(DATA_TYPE_DOUBLE, "1.5")); }),
            Fatal("GetTwosComplementByteString() for double is currently unsupported."));
  // One above the top of INT2, and in the next check one below the bottom of INT4. Raw is needed
  // because ParseGenericValue would refuse both numbers.
  EXPECT_EQ(FatalText([] { GetTwosComplementByteString(Raw<Int2DataType>(DATA_TYPE_INT2, 2)); }),
            Fatal("Invalid value for INT2: 2"));
  EXPECT_EQ(FatalText([] { GetTwosComplementByteString(Raw<Int4DataType>(DATA_TYPE_INT4, -9)); }),
            Fatal("Invalid value for INT4: -9"));
  // Text() would type nine characters as STRING16, so the type is forced here. The expected
  // message has no final period, which tells it apart from the "length too big." of
  // ParseGenericValue.
  EXPECT_EQ(FatalText([] {
              GetTwosComplementByteString(
                  Raw<StringDataType>(DATA_TYPE_STRING8, std::string("123456789")));
            }),
            Fatal("length too big"));
  EXPECT_EQ(FatalText([] { GetTwosComplementByteString(GenericValue()); }),
            Fatal("Unsupported DataType: 0"));
  // Unsigned two- and four-bit values are copied without a range test.
  EXPECT_EQ(GetTwosComplementByteString(Raw<Uint2DataType>(DATA_TYPE_UINT2, 9)),
            std::vector<unsigned char>{9});
}

TEST(GenericValueTest, Bits) {
  struct Case {
    GenericValue value;
    uint64_t index;
    bool expected;
  };
  // Indexes count from the end of the byte string. In "ab" the 'b' covers bits 0 to 7 and the 'a'
  // bits 8 to 15, so bit 1 comes from 98 = 64 + 32 + 2, and bit 63 lies in the zero bytes in
  // front. INT16 256 is 0x0100, so bit 8 is set and bit 0 is clear.
  const Case cases[] = {
      {Parsed(DATA_TYPE_INT4, "-3"), 3, true},  // 1101
      {Parsed(DATA_TYPE_INT4, "-3"), 2, true},
      {Parsed(DATA_TYPE_INT4, "-3"), 1, false},
      {Parsed(DATA_TYPE_INT4, "-3"), 0, true},
      {Parsed(DATA_TYPE_INT2, "-2"), 1, true},
      {Parsed(DATA_TYPE_INT2, "-2"), 0, false},
      {Parsed(DATA_TYPE_BOOL, "1"), 0, true},
      {Parsed(DATA_TYPE_INT16, "256"), 8, true},
      {Parsed(DATA_TYPE_INT16, "256"), 0, false},
      {Parsed(DATA_TYPE_INT64, "-1"), 63, true},
      {Parsed(DATA_TYPE_UINT64, "9223372036854775808"), 63, true},
      {Parsed(DATA_TYPE_UINT64, "9223372036854775808"), 62, false},
      {Text("a"), 0, true},  // 'a' is 97, odd.
      {Text("a"), 5, true},  // 97 = 64 + 32 + 1.
      {Text("a"), 8, false},
      {Text("ab"), 8, true},  // bit 0 of 'a', one byte before the end.
      {Text("ab"), 1, true},  // 'b' is 98.
      {Text("ab"), 63, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetBit(c.index, c.value), c.expected)
        << GetGenericValueString(c.value) << " bit " << c.index;
  }
  const std::string too_high = Fatal("bit index too high.");
  // The limit is the bit count of the type, not of its bytes: index 4 would still lie inside the
  // single byte of an INT4, yet it is refused. BOOL has the same byte and stops after bit 0.
  EXPECT_EQ(FatalText([] { GetBit(4, Parsed(DATA_TYPE_INT4, "1")); }), too_high);
  EXPECT_EQ(FatalText([] { GetBit(1, Parsed(DATA_TYPE_BOOL, "1")); }), too_high);
  EXPECT_EQ(FatalText([] { GetBit(64, Text("a")); }), too_high);
  // A DOUBLE has 64 bits, so index 0 is not too high; the refusal comes from the type.
  EXPECT_EQ(FatalText([] { GetBit(0, Parsed(DATA_TYPE_DOUBLE, "1")); }),
            Fatal("Unsupported DataType: 21"));
  EXPECT_EQ(FatalText([] { GetBit(0, GenericValue()); }), Fatal("Unsupported DataType: 0"));
}

TEST(GenericValueTest, Texts) {
  struct Case {
    GenericValue value;
    int precision;
    const char* expected;
  };
  // A precision of 3 prints three decimals, "2.500". With -1 the number gets six significant
  // digits, so 1234567 rounds to 1.23457e+06 and its last digit is lost.
  const Case cases[] = {
      {Parsed(DATA_TYPE_INT8, "-5"), -1, "-5"},
      {Parsed(DATA_TYPE_UINT8, "250"), -1, "250"},
      {Parsed(DATA_TYPE_BOOL, "0"), -1, "0"},
      {Parsed(DATA_TYPE_UINT16, "65535"), -1, "65535"},
      {Parsed(DATA_TYPE_DOUBLE, "2.5"), 3, "2.500"},
      {Parsed(DATA_TYPE_DOUBLE, "1234567"), -1, "1.23457e+06"},
      {GenericValue(), -1, "UNKNOWN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetGenericValueString(c.value, c.precision), c.expected);
  }
  // The value also lacks a held object, which for a known type would print as an empty text. The
  // fatal error shows that the type number is judged regardless of that.
  GenericValue bad;
  bad.type_ = static_cast<DataType>(22);
  EXPECT_EQ(FatalText([&bad] { GetGenericValueString(bad); }), Fatal("Unsupported DataType: 22"));
}

TEST(GenericValueTest, IntegerReadings) {
  struct Case {
    GenericValue value;
    bool signed_ok;
    int64_t signed_value;
    bool unsigned_ok;
    uint64_t unsigned_value;
  };
  // Signed reading goes by type: UINT64 5 is refused although 5 would fit. Unsigned reading of a
  // two's-complement type goes by value: INT8 1 is accepted and INT8 -1 is not. UINT32 4294967295
  // must come out positive in the signed reading, which shows that it is widened with zeros.
  const Case cases[] = {
      {Parsed(DATA_TYPE_UINT64, "5"), false, 0, true, 5},
      {Parsed(DATA_TYPE_SLICE, "7"), false, 0, true, 7},
      {Parsed(DATA_TYPE_INT8, "-1"), true, -1, false, 0},
      {Parsed(DATA_TYPE_INT8, "1"), true, 1, true, 1},
      {Parsed(DATA_TYPE_INT2, "-2"), true, -2, false, 0},
      {Parsed(DATA_TYPE_UINT32, "4294967295"), true, 4294967295LL, true, 4294967295ULL},
      {Parsed(DATA_TYPE_INT64, "-9223372036854775808"), true, INT64_MIN, false, 0},
      {Parsed(DATA_TYPE_BOOL, "1"), true, 1, true, 1},
      {Parsed(DATA_TYPE_DOUBLE, "1"), false, 0, false, 0},
      {Text("1"), false, 0, false, 0},
      {GenericValue(), false, 0, false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 42, so finding it after a refused reading proves that the output was left
    // alone.
    int64_t s = 42;
    uint64_t u = 42;
    EXPECT_EQ(GetSignedIntegerValue(c.value, &s), c.signed_ok) << GetGenericValueString(c.value);
    EXPECT_EQ(s, c.signed_ok ? c.signed_value : 42);
    EXPECT_EQ(GetUnsignedIntegerValue(c.value, &u), c.unsigned_ok);
    EXPECT_EQ(u, c.unsigned_ok ? c.unsigned_value : 42u);
  }
  // INT8 1 can be read both ways, so here and in the next line the null output alone causes the
  // refusal.
  EXPECT_FALSE(GetSignedIntegerValue(Parsed(DATA_TYPE_INT8, "1"), nullptr));
  EXPECT_FALSE(GetUnsignedIntegerValue(Parsed(DATA_TYPE_INT8, "1"), nullptr));
}

TEST(GenericValueTest, ComparisonOperators) {
  struct Case {
    GenericValue one, two;
    bool eq, lt;  // The other four follow from these.
  };
  const GenericValue nan = Raw<DoubleDataType>(DATA_TYPE_DOUBLE, std::nan(""));
  // The UINT8 and INT8 rows guard against mixing up signedness: 200 and -56 share one bit pattern,
  // but 200 is above 100 and -56 below it. UINT64 likewise must not read its largest value as -1.
  // Strings are decided by the first differing byte, so "ab" is below "b" although it is longer.
  const Case cases[] = {
      {Parsed(DATA_TYPE_INT8, "5"), Parsed(DATA_TYPE_INT16, "5"), false, false},
      {nan, Parsed(DATA_TYPE_DOUBLE, "1"), false, false},
      {nan, nan, false, false},
      {Parsed(DATA_TYPE_UINT8, "200"), Parsed(DATA_TYPE_UINT8, "100"), false, false},
      {Parsed(DATA_TYPE_INT8, "-56"), Parsed(DATA_TYPE_INT8, "100"), false, true},
      {Parsed(DATA_TYPE_UINT64, "18446744073709551615"), Parsed(DATA_TYPE_UINT64, "1"), false,
       false},
      {Parsed(DATA_TYPE_SLICE, "3"), Parsed(DATA_TYPE_SLICE, "3"), true, false},
      {Parsed(DATA_TYPE_INT64, "-9223372036854775808"), Parsed(DATA_TYPE_INT64, "0"), false, true},
      {Parsed(DATA_TYPE_BOOL, "0"), Parsed(DATA_TYPE_BOOL, "1"), false, true},
      {Text("ab"), Text("b"), false, true},
      {Text("ab"), Text("ab"), true, false},
      {Parsed(DATA_TYPE_DOUBLE, "-1.5"), Parsed(DATA_TYPE_DOUBLE, "-1.5"), true, false},
  };
  for (const Case& c : cases) {
    const std::string label = GetGenericValueString(c.one) + " vs " + GetGenericValueString(c.two);
    EXPECT_EQ(c.one == c.two, c.eq) << label;
    EXPECT_EQ(c.one < c.two, c.lt) << label;
    EXPECT_EQ(c.one != c.two, !c.eq) << label;
    // The expected results for the four derived operators come from eq and lt alone. For INT8 5
    // against INT16 5 both are false, so <= is false while > and >= are true; a NaN against 1
    // gives the same picture, unlike a plain comparison of doubles.
    EXPECT_EQ(c.one <= c.two, c.eq || c.lt) << label;
    EXPECT_EQ(c.one > c.two, !c.eq && !c.lt) << label;
    EXPECT_EQ(c.one >= c.two, c.eq || !c.lt) << label;
  }
  // Both sides have the same type, so the early false for different types does not apply and the
  // comparison reaches the fatal error for DATA_TYPE_UNKNOWN. The cast to void marks the result as
  // deliberately unused.
  EXPECT_EQ(FatalText([] { (void)(GenericValue() == GenericValue()); }),
            Fatal("Unsupported DataType: 0"));
  EXPECT_EQ(FatalText([] { (void)(GenericValue() < GenericValue()); }),
            Fatal("Unsupported DataType: 0"));
}

}  // namespace
}  // namespace math_utils
