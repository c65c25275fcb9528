/*
 * Tests for naming operators and applying them to typed values, covering one-operand and
 * two-operand forms of the Boolean, comparison and arithmetic families. Most tests walk a table:
 * each row's operands are parsed from text, the operator runs, and the output is turned back into
 * a "TYPE value" string, so a wrong result type fails just as a wrong number does. An empty
 * expected string marks a row whose call must return false. Rows that expect logging run with
 * standard output captured, and fatal errors are compared by their text. Small value ranges are
 * also checked exhaustively against plain integer formulas.
 */
#include "MathUtils/generic_value_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "MathUtils/data_structures.h"
#include "MathUtils/generic_values.h"
#include "MathUtils/generic_values_test_support.h"
#include "StringUtils/string_utils.h"

namespace math_utils {
namespace {

// The parsed value, short for the tables below.
GenericValue V(const DataType type, const std::string& text) { return Parsed(type, text); }

// Wraps a NaN directly in a DOUBLE value instead of going through the text parser that V uses. The
// comparison and ABS tests need it because NaN equals nothing, itself included.
GenericValue Nan() {
  return GenericValue(DATA_TYPE_DOUBLE, std::make_unique<DoubleDataType>(std::nan("")));
}

// Joins type name and printed value, for example "INT64 -2", so that one string comparison checks
// both. DOUBLE values appear in their short printed form: 10! shows as "DOUBLE 3.6288e+06", so
// large results are only compared to the digits printed.
std::string Describe(const GenericValue& value) {
  return GetDataTypeString(value.type_) + " " + GetGenericValueString(value);
}

// Runs call with standard output captured; *log receives what was printed.
bool Logged(const std::function<bool()>& call, std::string* log) {
  // The capture has to begin before the call and be collected after it, and googletest allows one
  // standard output capture at a time, so calls to Logged must not be nested. The log string is
  // replaced on each use, which lets a test reuse one variable for several calls.
  testing::internal::CaptureStdout();
  const bool ok = call();
  *log = testing::internal::GetCapturedStdout();
  return ok;
}

// Sets type_ alone. The caller must then fill the member that this type selects (bool_op_,
// comparison_op_, arithmetic_op_ or math_op_) before passing the holder on, unless the test is
// about the type being rejected.
OperationHolder Holder(const OperationType type) {
  OperationHolder holder;
  holder.type_ = type;
  return holder;
}

// Checks the name lookup in both directions, then the operator texts family by family, then the
// choice of text by a holder's type_, and last the texts wrapped around an argument.
TEST(GenericValueOperationsTest, NamesAndOperatorTexts) {
  EXPECT_EQ(GetBooleanOperation("XOR"), BOOL_OP_XOR);
  EXPECT_EQ(GetBooleanOperation("LTE"), BOOL_OP_LTE);
  std::string log;
  // Starts at a real operation so that the check after the call proves the lookup itself produced
  // BOOL_OP_UNKNOWN.
  BooleanOperation op = BOOL_OP_AND;
  // The lambda stores the answer in op and returns a bool only because Logged expects one. The
  // result is judged by the checks on op and log that follow.
  Logged([&op] { return (op = GetBooleanOperation("UNKNOWN")) == BOOL_OP_UNKNOWN; }, &log);
  EXPECT_EQ(op, BOOL_OP_UNKNOWN);
  EXPECT_EQ(log, "");
  // Same letters as a valid name but in lower case: the match is case-sensitive, so this counts as
  // unknown text and is logged, unlike the literal "UNKNOWN" above.
  Logged([&op] { return (op = GetBooleanOperation("xor")) == BOOL_OP_UNKNOWN; }, &log);
  EXPECT_EQ(op, BOOL_OP_UNKNOWN);
  EXPECT_NE(log.find("Unable to GetBooleanOperation() for input: 'xor'.\n"), std::string::npos);

  // Indexed by the numeric value of the operation, with one value on each side of the valid range
  // 1..12. Renumbering or inserting an enumerator shifts every later entry and breaks the loop
  // below.
  const char* const names[] = {"UNKNOWN", "IDENTITY", "NOT", "AND", "NAND", "OR",  "NOR",
                               "XOR",     "EQ",       "GT",  "GTE", "LT",   "LTE", "UNKNOWN"};
  for (int i = 0; i <= 13; ++i) {
    EXPECT_EQ(GetBooleanOperationString(static_cast<BooleanOperation>(i)), names[i]);
    // The operator text is the name between two spaces, so 7 gives " XOR ". Values 0 and 13 must
    // be kept out because asking for their text is a fatal error, which the next test covers.
    if (i >= 1 && i <= 12) {
      EXPECT_EQ(GetOpString(static_cast<BooleanOperation>(i)), std::string(" ") + names[i] + " ");
    }
  }

  // Enumerators start at 1 and the array at 0, hence the i - 1 in the loop. The same holds for the
  // arithmetic table below.
  const char* const comparison_texts[] = {" == ", " != ", " > ", " >= ", " < ", " <= "};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(GetOpString(static_cast<ComparisonOperation>(i)), comparison_texts[i - 1]);
  }
  // Single-term operators and the named or tight ones carry no spaces, while the infix ones do.
  // That is what tells negation "-" at value 2 from subtraction " - " at value 6.
  const char* const arithmetic_texts[] = {"abs", "-",   "!",   "sqrt", " + ", " - ",
                                          " * ", " / ", "min", "max",  "^"};
  for (int i = 1; i <= 11; ++i) {
    EXPECT_EQ(GetOpString(static_cast<ArithmeticOperation>(i)), arithmetic_texts[i - 1]);
  }

  OperationHolder holder = Holder(OPERATION_TYPE_COMPARISON);
  holder.comparison_op_ = COMPARISON_OP_LTE;
  EXPECT_EQ(GetOpString(holder), " <= ");
  holder = Holder(OPERATION_TYPE_ARITHMETIC);
  holder.arithmetic_op_ = ARITHMETIC_OP_POW;
  EXPECT_EQ(GetOpString(holder), "^");
  holder = Holder(OPERATION_TYPE_BOOLEAN);
  holder.bool_op_ = BOOL_OP_NOR;
  EXPECT_EQ(GetOpString(holder), " NOR ");
  holder = Holder(OPERATION_TYPE_MATH);
  holder.math_op_ = MATH_OP_ADD;
  EXPECT_EQ(GetOpString(holder), " + ");
  // An arithmetic operation is filled in on purpose although the type is NONE. The empty text
  // shows that type_ alone decides which member is read.
  holder = Holder(OPERATION_TYPE_NONE);
  holder.arithmetic_op_ = ARITHMETIC_OP_ADD;
  EXPECT_EQ(GetOpString(holder), "");

  EXPECT_EQ(GetOpString(ARITHMETIC_OP_ABS, "x"), "|x|");
  EXPECT_EQ(GetOpString(ARITHMETIC_OP_NEGATE, "x"), "-(x)");
  EXPECT_EQ(GetOpString(ARITHMETIC_OP_FACTORIAL, "x"), "(x)!");
  EXPECT_EQ(GetOpString(ARITHMETIC_OP_SQRT, "x"), "sqrt(x)");
  EXPECT_EQ(GetOpString(BOOL_OP_IDENTITY, "a + b"), "a + b");
  EXPECT_EQ(GetOpString(BOOL_OP_NOT, "a"), "!(a)");
}

// The number in the message is the enumerator's numeric value, so these expectations depend on the
// enum order: ADD appears as 5 and the Boolean AND as 3.
TEST(GenericValueOperationsTest, OperationsWithoutTextAreFatal) {
  const std::string prefix = "Unknown operation, or unexpected self-operation: ";
  EXPECT_EQ(FatalText([] { GetOpString(BOOL_OP_UNKNOWN); }), Fatal(prefix + "0"));
  EXPECT_EQ(FatalText([] { GetOpString(static_cast<BooleanOperation>(13)); }),
            Fatal(prefix + "13"));
  EXPECT_EQ(FatalText([] { GetOpString(COMPARISON_OP_NONE); }), Fatal(prefix + "0"));
  EXPECT_EQ(FatalText([] { GetOpString(static_cast<ArithmeticOperation>(12)); }),
            Fatal(prefix + "12"));
  // ADD and AND do have operator texts, but only as two-term operators. Asking for the form that
  // wraps a single argument is therefore fatal for them too.
  EXPECT_EQ(FatalText([] { GetOpString(ARITHMETIC_OP_ADD, "x"); }), Fatal(prefix + "5"));
  EXPECT_EQ(FatalText([] { GetOpString(BOOL_OP_AND, "x"); }), Fatal(prefix + "3"));
  // An operation above the family's range reaches the missing operator text.
  EXPECT_EQ(FatalText([] {
              GenericValue out;
              MergeValuesViaOperator(static_cast<BooleanOperation>(13), V(DATA_TYPE_UINT8, "1"),
                                     V(DATA_TYPE_UINT8, "1"), &out);
            }),
            Fatal(prefix + "13"));
  // The value 7 lies one past COMPARISON_OP_LTE and is fatal, whereas COMPARISON_OP_NONE only
  // makes the merge return false, as the comparison test checks. The Boolean family draws the same
  // line between 13 and BOOL_OP_UNKNOWN.
  EXPECT_EQ(FatalText([] {
              GenericValue out;
              MergeValuesViaOperator(static_cast<ComparisonOperation>(7), V(DATA_TYPE_UINT8, "1"),
                                     V(DATA_TYPE_UINT8, "1"), &out);
            }),
            Fatal(prefix + "7"));
  // Passing a MathOperation selects that overload directly. The case after it reaches the two-term
  // counterpart through a holder, so the dispatcher must forward the MATH type rather than answer
  // false.
  EXPECT_EQ(FatalText([] {
              GenericValue out;
              ApplyOperator(MATH_OP_ABS, V(DATA_TYPE_UINT8, "1"), &out);
            }),
            Fatal("This method not yet implemented."));
  EXPECT_EQ(FatalText([] {
              GenericValue out;
              MergeValuesViaOperator(Holder(OPERATION_TYPE_MATH), V(DATA_TYPE_UINT8, "1"),
                                     V(DATA_TYPE_UINT8, "1"), &out);
            }),
            Fatal("This method not yet implemented."));
}

// NOT has to stay inside the operand's own width, which the types narrower than a byte show best:
// UINT4 5 becomes 15 - 5 = 10, INT4 5 becomes -5 - 1 = -6, and BOOL 1 becomes 0 instead of 254.
TEST(GenericValueOperationsTest, SingleTermBoolean) {
  struct Case {
    BooleanOperation op;
    GenericValue operand;
    const char* expected;  // Type and value; "" when the call fails.
  };
  const Case cases[] = {
      {BOOL_OP_NOT, V(DATA_TYPE_INT4, "5"), "INT4 -6"},
      {BOOL_OP_NOT, V(DATA_TYPE_INT4, "-8"), "INT4 7"},
      {BOOL_OP_NOT, V(DATA_TYPE_UINT4, "5"), "UINT4 10"},
      {BOOL_OP_NOT, V(DATA_TYPE_INT2, "1"), "INT2 -2"},
      {BOOL_OP_NOT, V(DATA_TYPE_UINT2, "1"), "UINT2 2"},
      {BOOL_OP_NOT, V(DATA_TYPE_BOOL, "1"), "BOOL 0"},
      {BOOL_OP_NOT, V(DATA_TYPE_UINT8, "0"), "UINT8 255"},
      {BOOL_OP_NOT, V(DATA_TYPE_INT16, "0"), "INT16 -1"},
      {BOOL_OP_NOT, V(DATA_TYPE_UINT16, "1"), "UINT16 65534"},
      {BOOL_OP_NOT, V(DATA_TYPE_INT32, "-2147483648"), "INT32 2147483647"},
      {BOOL_OP_NOT, V(DATA_TYPE_UINT32, "0"), "UINT32 4294967295"},
      {BOOL_OP_NOT, V(DATA_TYPE_INT64, "9223372036854775807"), "INT64 -9223372036854775808"},
      {BOOL_OP_NOT, V(DATA_TYPE_SLICE, "0"), "SLICE 18446744073709551615"},
      {BOOL_OP_NOT, V(DATA_TYPE_DOUBLE, "1"), ""},
      {BOOL_OP_IDENTITY, V(DATA_TYPE_UINT16, "7"), "UINT16 7"},
      {BOOL_OP_IDENTITY, V(DATA_TYPE_DOUBLE, "2.5"), "DOUBLE 2.5"},
      {BOOL_OP_IDENTITY, Text("hello"), "STRING8 hello"},
  };
  for (const Case& c : cases) {
    // A recognisable starting value lets the DOUBLE row prove that a refused call leaves the
    // output as it was. In successful rows it must be replaced, including its type.
    GenericValue out = Text("keep");
    EXPECT_EQ(ApplyOperator(c.op, c.operand, &out), *c.expected != '\0') << Describe(c.operand);
    EXPECT_EQ(Describe(out), *c.expected != '\0' ? c.expected : "STRING8 keep");
  }

  // NOT of a string: every byte of the zero-padded pattern inverted, capacity kept.
  GenericValue out;
  // The letter 'a' is 0x61 and inverts to 0x9E. It sits in the last of eight bytes, and the seven
  // zero bytes in front of it each turn into 0xFF.
  ASSERT_TRUE(ApplyOperator(BOOL_OP_NOT, Text("a"), &out));
  EXPECT_EQ(out.type_, DATA_TYPE_STRING8);
  EXPECT_EQ(GetGenericValueString(out), std::string(7, '\xFF') + '\x9E');

  // NOT is -v-1 for signed and 255-v for unsigned bytes, over every value.
  for (int v = 0; v < 256; ++v) {
    ASSERT_TRUE(ApplyOperator(BOOL_OP_NOT, V(DATA_TYPE_UINT8, string_utils::Itoa(v)), &out));
    EXPECT_EQ(GetGenericValueString(out), string_utils::Itoa(255 - v));
    // Shifts 0..255 to -128..127 so one loop covers both byte types. At v = 0 the unsigned check
    // expects 255, and the signed one takes -128 to 127.
    const int s = v - 128;
    ASSERT_TRUE(ApplyOperator(BOOL_OP_NOT, V(DATA_TYPE_INT8, string_utils::Itoa(s)), &out));
    EXPECT_EQ(GetGenericValueString(out), string_utils::Itoa(-s - 1));
  }

  // An empty holder stays empty under IDENTITY.
  GenericValue empty;
  // Only the type is set, leaving value_ null. IDENTITY must accept this and pass on both the type
  // and the null pointer, not fail or dereference it.
  empty.type_ = DATA_TYPE_INT8;
  ASSERT_TRUE(ApplyOperator(BOOL_OP_IDENTITY, empty, &out));
  EXPECT_EQ(out.type_, DATA_TYPE_INT8);
  EXPECT_EQ(out.value_, nullptr);

  EXPECT_FALSE(ApplyOperator(BOOL_OP_NOT, V(DATA_TYPE_INT8, "1"), nullptr));
  std::string log;
  EXPECT_FALSE(
      Logged([&out] { return ApplyOperator(BOOL_OP_AND, V(DATA_TYPE_INT8, "1"), &out); }, &log));
  // The two spaces before AND are intended: one ends the message and the other belongs to the
  // operator text " AND ".
  EXPECT_NE(log.find("Operator is not a single-term op:  AND \n"), std::string::npos) << log;
}

// Covers the bitwise results and the choice of result type. The operation names that sound like
// comparisons are bitwise here: GT is x & ~y, so 12 GT 10 is 1100 & 0101 = 4, and LT is ~x & y,
// giving 2 for the same numbers.
TEST(GenericValueOperationsTest, TwoTermBoolean) {
  struct Case {
    BooleanOperation op;
    GenericValue one, two;
    const char* expected;  // "" when the call fails.
  };
  // The result type follows width and sign together: INT2 with BOOL gives INT2, UINT4 with UINT8
  // gives UINT8, and INT64 with SLICE gives INT64 because one side is signed. Results are also cut
  // to the narrow type, so NAND of two BOOL zeros is 1 although every bit was inverted.
  const Case cases[] = {
      {BOOL_OP_AND, V(DATA_TYPE_UINT8, "12"), V(DATA_TYPE_UINT8, "10"), "UINT8 8"},
      // The one-byte pattern of -1 is widened with a zero byte, not sign-extended.
      {BOOL_OP_OR, V(DATA_TYPE_INT8, "-1"), V(DATA_TYPE_UINT16, "0"), "INT16 255"},
      {BOOL_OP_NAND, V(DATA_TYPE_BOOL, "0"), V(DATA_TYPE_BOOL, "0"), "BOOL 1"},
      {BOOL_OP_EQ, V(DATA_TYPE_BOOL, "1"), V(DATA_TYPE_BOOL, "0"), "BOOL 0"},
      {BOOL_OP_OR, V(DATA_TYPE_INT4, "-1"), V(DATA_TYPE_INT4, "0"), "INT4 -1"},
      {BOOL_OP_XOR, V(DATA_TYPE_INT2, "1"), V(DATA_TYPE_BOOL, "1"), "INT2 0"},
      {BOOL_OP_NOR, V(DATA_TYPE_UINT2, "1"), V(DATA_TYPE_BOOL, "0"), "UINT2 2"},
      {BOOL_OP_GT, V(DATA_TYPE_UINT4, "12"), V(DATA_TYPE_UINT8, "10"), "UINT8 4"},
      {BOOL_OP_LT, V(DATA_TYPE_UINT32, "12"), V(DATA_TYPE_UINT32, "10"), "UINT32 2"},
      {BOOL_OP_AND, V(DATA_TYPE_INT64, "-1"), V(DATA_TYPE_SLICE, "5"), "INT64 5"},
      {BOOL_OP_OR, V(DATA_TYPE_UINT64, "1"), V(DATA_TYPE_SLICE, "2"), "UINT64 3"},
      {BOOL_OP_AND, Text("ab"), V(DATA_TYPE_INT8, "1"), ""},
      {BOOL_OP_AND, V(DATA_TYPE_INT8, "1"), Text("ab"), ""},
      {BOOL_OP_AND, V(DATA_TYPE_DOUBLE, "1"), V(DATA_TYPE_INT8, "1"), ""},
      {BOOL_OP_NOT, V(DATA_TYPE_INT8, "1"), V(DATA_TYPE_INT8, "1"), ""},
      {BOOL_OP_UNKNOWN, V(DATA_TYPE_INT8, "1"), V(DATA_TYPE_INT8, "1"), ""},
  };
  for (const Case& c : cases) {
    GenericValue out;
    // The failure message uses GetBooleanOperationString because the table contains
    // BOOL_OP_UNKNOWN, for which GetOpString would be a fatal error.
    EXPECT_EQ(MergeValuesViaOperator(c.op, c.one, c.two, &out), *c.expected != '\0')
        << GetBooleanOperationString(c.op) << " " << Describe(c.one) << ", " << Describe(c.two);
    if (*c.expected != '\0') {
      EXPECT_EQ(Describe(out), c.expected);
    }
  }

  GenericValue out;
  // XOR of equal strings clears all eight bytes, and the printed form must still have all eight:
  // zero bytes are neither trimmed nor taken as the end of the text.
  ASSERT_TRUE(MergeValuesViaOperator(BOOL_OP_XOR, Text("ab"), Text("ab"), &out));
  EXPECT_EQ(out.type_, DATA_TYPE_STRING8);
  EXPECT_EQ(GetGenericValueString(out), std::string(8, '\0'));
  // Strings of two capacities give the longer one.
  ASSERT_TRUE(MergeValuesViaOperator(BOOL_OP_OR, Text("a"), Text(std::string(10, '@')), &out));
  EXPECT_EQ(out.type_, DATA_TYPE_STRING16);
  // The single letter is widened at the front, so it lines up with the last of the ten '@'
  // characters. There 0x61 | 0x40 is 0x61, again 'a'; the nine other '@' meet zeros, and six bytes
  // of padding fill the sixteen.
  EXPECT_EQ(GetGenericValueString(out), std::string(6, '\0') + std::string(9, '@') + 'a');

  // Every rule against the bitwise formula, on all pairs of four-bit values.
  struct Rule {
    BooleanOperation op;
    int (*bits)(int, int);
  };
  const Rule rules[] = {
      {BOOL_OP_AND, [](int x, int y) { return x & y; }},
      {BOOL_OP_NAND, [](int x, int y) { return ~(x & y); }},
      {BOOL_OP_OR, [](int x, int y) { return x | y; }},
      {BOOL_OP_NOR, [](int x, int y) { return ~(x | y); }},
      {BOOL_OP_XOR, [](int x, int y) { return x ^ y; }},
      {BOOL_OP_EQ, [](int x, int y) { return ~(x ^ y); }},
      {BOOL_OP_GT, [](int x, int y) { return x & ~y; }},
      {BOOL_OP_GTE, [](int x, int y) { return x | ~y; }},
      {BOOL_OP_LT, [](int x, int y) { return ~x & y; }},
      {BOOL_OP_LTE, [](int x, int y) { return ~x | y; }},
  };
  for (const Rule& rule : rules) {
    for (int x = 0; x < 16; ++x) {
      for (int y = 0; y < 16; ++y) {
        ASSERT_TRUE(MergeValuesViaOperator(rule.op, V(DATA_TYPE_UINT4, string_utils::Itoa(x)),
                                           V(DATA_TYPE_UINT4, string_utils::Itoa(y)), &out));
        // The formulas work on int, so an inversion also sets the bits above the low four. The
        // mask drops them: NAND of 0 and 0 is ~0 = -1, and -1 & 0x0F is 15, the UINT4 answer.
        EXPECT_EQ(Describe(out), "UINT4 " + string_utils::Itoa(rule.bits(x, y) & 0x0F))
            << GetBooleanOperationString(rule.op) << " " << x << " " << y;
      }
    }
  }
}

TEST(GenericValueOperationsTest, Comparisons) {
  struct Case {
    GenericValue one, two;
    bool ok;
    // Answers of EQ, NEQ, GT, GTE, LT, LTE.
    bool answers[6];
  };
  // The answer rows follow the enumerator order EQ, NEQ, GT, GTE, LT, LTE. The unordered row
  // differs from the others in that even GTE and LTE are false, as NaN requires. The row named
  // none only fills the slot for pairs that are refused.
  const bool less[6] = {false, true, false, false, true, true};
  const bool equal[6] = {true, false, false, true, false, true};
  const bool greater[6] = {false, true, true, true, false, false};
  const bool unordered[6] = {false, true, false, false, false, false};
  const bool none[6] = {};
  // An array member cannot be initialised from another array, so the answers are copied one by
  // one. Taking them by reference to bool[6] makes the compiler reject a row of another length.
  auto make = [](GenericValue one, GenericValue two, bool ok, const bool(&answers)[6]) {
    Case c{std::move(one), std::move(two), ok, {}};
    for (int i = 0; i < 6; ++i) c.answers[i] = answers[i];
    return c;
  };
  // The mixed-sign rows guard against comparing after a plain cast: -1 cast to unsigned would
  // exceed 0, and the largest SLICE value cast to signed would be -1 and fall below the INT64
  // maximum. The string row with "ab" is decided at the second byte, not by length.
  const Case cases[] = {
      make(V(DATA_TYPE_UINT64, "5"), V(DATA_TYPE_UINT64, "3"), true, greater),
      make(Text("b"), Text("a"), true, greater),
      make(Text("ab"), Text(std::string(20, 'a')), true, greater),  // Byte-wise, any capacity.
      make(V(DATA_TYPE_INT8, "-1"), V(DATA_TYPE_UINT64, "0"), true, less),
      make(V(DATA_TYPE_UINT64, "0"), V(DATA_TYPE_INT8, "-1"), true, greater),
      make(V(DATA_TYPE_INT8, "3"), V(DATA_TYPE_INT64, "3"), true, equal),
      make(V(DATA_TYPE_UINT8, "255"), V(DATA_TYPE_INT2, "-2"), true, greater),
      make(V(DATA_TYPE_SLICE, "18446744073709551615"), V(DATA_TYPE_INT64, "9223372036854775807"),
           true, greater),
      make(V(DATA_TYPE_INT16, "7"), V(DATA_TYPE_SLICE, "7"), true, equal),
      make(V(DATA_TYPE_BOOL, "1"), V(DATA_TYPE_UINT4, "2"), true, less),
      make(V(DATA_TYPE_DOUBLE, "1.5"), V(DATA_TYPE_DOUBLE, "2.5"), true, less),
      make(Nan(), Nan(), true, unordered),
      make(Nan(), V(DATA_TYPE_DOUBLE, "1"), true, unordered),
      make(V(DATA_TYPE_INT8, "1"), V(DATA_TYPE_DOUBLE, "1"), false, none),
      make(Text("1"), V(DATA_TYPE_INT8, "1"), false, none),
      make(Text("1"), V(DATA_TYPE_DOUBLE, "1"), false, none),
      make(GenericValue(), V(DATA_TYPE_INT8, "1"), false, none),
  };
  for (const Case& c : cases) {
    // Relies on the six comparisons being numbered without gaps from 1, since op - 1 also picks
    // the expected answer.
    for (int op = COMPARISON_OP_EQ; op <= COMPARISON_OP_LTE; ++op) {
      GenericValue out = Text("keep");
      const ComparisonOperation comparison = static_cast<ComparisonOperation>(op);
      EXPECT_EQ(MergeValuesViaOperator(comparison, c.one, c.two, &out), c.ok)
          << Describe(c.one) << GetOpString(comparison) << Describe(c.two);
      if (!c.ok) continue;
      EXPECT_EQ(Describe(out), c.answers[op - 1] ? "BOOL 1" : "BOOL 0")
          << Describe(c.one) << GetOpString(comparison) << Describe(c.two);
    }
  }
  GenericValue out;
  EXPECT_FALSE(MergeValuesViaOperator(COMPARISON_OP_NONE, V(DATA_TYPE_INT8, "1"),
                                      V(DATA_TYPE_INT8, "1"), &out));
  EXPECT_FALSE(MergeValuesViaOperator(COMPARISON_OP_EQ, V(DATA_TYPE_INT8, "1"),
                                      V(DATA_TYPE_INT8, "1"), nullptr));
}

// Integer results come back in 64 bits whatever the operand's width, so INT8 -5 gives INT64 5, and
// negating UINT8 5 switches to the signed type. FACTORIAL goes the other way and is unsigned even
// for an INT8 operand.
TEST(GenericValueOperationsTest, SingleTermArithmetic) {
  struct Case {
    ArithmeticOperation op;
    GenericValue operand;
    const char* expected;  // "" when the call fails.
    const char* message;   // Logged text, "" for none.
  };
  // Square roots are truncated, not rounded: the root of 65535 is about 255.998 and gives 255. The
  // factorial of the largest UINT64 can only finish in reasonable time if the multiplication stops
  // early, which is sound because the wrapped product stays 0 once it has reached 0.
  const Case cases[] = {
      {ARITHMETIC_OP_ABS, V(DATA_TYPE_INT8, "-5"), "INT64 5", ""},
      {ARITHMETIC_OP_ABS, V(DATA_TYPE_INT64, "-9223372036854775808"), "INT64 -9223372036854775808",
       ""},  // Wraps to itself.
      {ARITHMETIC_OP_ABS, V(DATA_TYPE_UINT8, "5"), "UINT64 5", ""},
      {ARITHMETIC_OP_ABS, V(DATA_TYPE_DOUBLE, "-2.5"), "DOUBLE 2.5", ""},
      {ARITHMETIC_OP_NEGATE, V(DATA_TYPE_UINT8, "5"), "INT64 -5", ""},
      {ARITHMETIC_OP_NEGATE, V(DATA_TYPE_INT2, "-2"), "INT64 2", ""},
      {ARITHMETIC_OP_NEGATE, V(DATA_TYPE_DOUBLE, "2.5"), "DOUBLE -2.5", ""},
      {ARITHMETIC_OP_FACTORIAL, V(DATA_TYPE_UINT8, "5"), "UINT64 120", ""},
      {ARITHMETIC_OP_FACTORIAL, V(DATA_TYPE_INT8, "20"), "UINT64 2432902008176640000", ""},
      // 21! = 51090942171709440000 = 2^64 * 2 + 14197454024290336768.
      {ARITHMETIC_OP_FACTORIAL, V(DATA_TYPE_UINT8, "21"), "UINT64 14197454024290336768", ""},
      // 66! holds 2^64 as a factor.
      {ARITHMETIC_OP_FACTORIAL, V(DATA_TYPE_UINT64, "18446744073709551615"), "UINT64 0", ""},
      {ARITHMETIC_OP_FACTORIAL, V(DATA_TYPE_BOOL, "0"), "UINT64 1", ""},
      {ARITHMETIC_OP_FACTORIAL, V(DATA_TYPE_INT8, "-1"), "", ""},
      {ARITHMETIC_OP_FACTORIAL, V(DATA_TYPE_DOUBLE, "0"), "DOUBLE 1", ""},
      {ARITHMETIC_OP_FACTORIAL, V(DATA_TYPE_DOUBLE, "10"), "DOUBLE 3.6288e+06", ""},
      {ARITHMETIC_OP_FACTORIAL, V(DATA_TYPE_DOUBLE, "1e300"), "DOUBLE inf", ""},
      {ARITHMETIC_OP_FACTORIAL, V(DATA_TYPE_DOUBLE, "2.5"), "",
       "Unable to do factorial of negative value: 2.5"},
      {ARITHMETIC_OP_FACTORIAL, V(DATA_TYPE_DOUBLE, "-3"), "",
       "Unable to do factorial of negative value: -3"},
      {ARITHMETIC_OP_SQRT, V(DATA_TYPE_INT32, "10"), "INT64 3", ""},
      {ARITHMETIC_OP_SQRT, V(DATA_TYPE_UINT16, "65535"), "UINT64 255", ""},
      {ARITHMETIC_OP_SQRT, V(DATA_TYPE_DOUBLE, "2.25"), "DOUBLE 1.5", ""},
      {ARITHMETIC_OP_SQRT, V(DATA_TYPE_DOUBLE, "-1"), "",
       "Unable to take square root of negative value: -1"},
      {ARITHMETIC_OP_SQRT, V(DATA_TYPE_INT8, "-4"), "",
       "Unable to take square root of negative value: -4"},
      {ARITHMETIC_OP_ADD, V(DATA_TYPE_INT8, "1"), "", "Operator is not a single-term op:  + "},
      {ARITHMETIC_OP_ABS, Text("1"), "", ""},
  };
  for (const Case& c : cases) {
    GenericValue out;
    std::string log;
    const bool ok = Logged([&c, &out] { return ApplyOperator(c.op, c.operand, &out); }, &log);
    EXPECT_EQ(ok, *c.expected != '\0') << GetOpString(c.op) << " " << Describe(c.operand);
    if (ok) {
      EXPECT_EQ(Describe(out), c.expected) << GetOpString(c.op);
    }
    // The trailing newline checks that the message ends where expected. An empty message demands
    // an empty log, so a silent refusal, such as the factorial of INT8 -1, must stay silent.
    if (*c.message != '\0') {
      EXPECT_NE(log.find(std::string(c.message) + "\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "") << GetOpString(c.op) << " " << Describe(c.operand);
    }
  }
  GenericValue out;
  // NaN is kept out of the table because it is tested with isnan rather than through printed text.
  // The cast is valid only because ABS of a DOUBLE yields a DOUBLE.
  ASSERT_TRUE(ApplyOperator(ARITHMETIC_OP_ABS, Nan(), &out));
  EXPECT_TRUE(std::isnan(static_cast<const DoubleDataType&>(*out.value_).value_));
  EXPECT_FALSE(ApplyOperator(ARITHMETIC_OP_ABS, V(DATA_TYPE_INT8, "1"), nullptr));
}

// The rows are grouped by how the result type is chosen: ordinary integers, two UINT64 or SLICE
// operands, one of them beside a non-negative or a negative value, and finally a DOUBLE on either
// side.
TEST(GenericValueOperationsTest, TwoTermArithmetic) {
  struct Case {
    ArithmeticOperation op;
    GenericValue one, two;
    const char* expected;  // "" when the call fails.
    const char* message;   // Logged text, "" for none.
  };
  // The type can depend on the values. MAX of UINT64 3 and INT8 -5 is INT64 3, but MAX of -1 and
  // 18446744073709551615 stays UINT64 because that number does not fit INT64. Likewise 2^63 is
  // refused for INT8 operands yet accepted for two UINT64 ones. Dividing 2^63 by -1 gives exactly
  // the INT64 minimum, while any larger dividend has no signed quotient. Sums and products wrap
  // instead of failing: 2^64 - 1 plus 2 is 1.
  const Case cases[] = {
      // Signed integers.
      {ARITHMETIC_OP_ADD, V(DATA_TYPE_BOOL, "1"), V(DATA_TYPE_BOOL, "1"), "INT64 2", ""},
      {ARITHMETIC_OP_DIV, V(DATA_TYPE_INT32, "7"), V(DATA_TYPE_INT8, "-2"), "INT64 -3", ""},
      {ARITHMETIC_OP_POW, V(DATA_TYPE_INT8, "2"), V(DATA_TYPE_INT8, "10"), "INT64 1024", ""},
      {ARITHMETIC_OP_POW, V(DATA_TYPE_INT8, "2"), V(DATA_TYPE_INT8, "-1"), "INT64 0", ""},
      {ARITHMETIC_OP_POW, V(DATA_TYPE_INT8, "-3"), V(DATA_TYPE_INT8, "3"), "INT64 -27", ""},
      {ARITHMETIC_OP_MIN, V(DATA_TYPE_INT8, "-3"), V(DATA_TYPE_UINT32, "3"), "INT64 -3", ""},
      {ARITHMETIC_OP_MAX, V(DATA_TYPE_INT8, "-3"), V(DATA_TYPE_UINT32, "3"), "INT64 3", ""},
      {ARITHMETIC_OP_SUB, V(DATA_TYPE_INT16, "-5"), V(DATA_TYPE_UINT8, "250"), "INT64 -255", ""},
      {ARITHMETIC_OP_MULT, V(DATA_TYPE_INT64, "4611686018427387904"), V(DATA_TYPE_INT8, "2"),
       "INT64 -9223372036854775808", ""},  // 2^62 * 2 wraps.
      {ARITHMETIC_OP_DIV, V(DATA_TYPE_INT64, "-9223372036854775808"), V(DATA_TYPE_INT8, "-1"),
       "INT64 -9223372036854775808", ""},
      {ARITHMETIC_OP_DIV, V(DATA_TYPE_INT8, "1"), V(DATA_TYPE_INT8, "0"), "",
       "Integer division by zero."},
      {ARITHMETIC_OP_POW, V(DATA_TYPE_INT8, "2"), V(DATA_TYPE_INT8, "63"), "",
       "Result of 2^63 does not fit a 64-bit integer."},
      // Both UINT64 or SLICE.
      {ARITHMETIC_OP_SUB, V(DATA_TYPE_UINT64, "3"), V(DATA_TYPE_UINT64, "5"), "INT64 -2", ""},
      {ARITHMETIC_OP_ADD, V(DATA_TYPE_UINT64, "18446744073709551615"), V(DATA_TYPE_SLICE, "2"),
       "UINT64 1", ""},
      {ARITHMETIC_OP_DIV, V(DATA_TYPE_SLICE, "7"), V(DATA_TYPE_UINT64, "2"), "UINT64 3", ""},
      {ARITHMETIC_OP_MAX, V(DATA_TYPE_SLICE, "7"), V(DATA_TYPE_UINT64, "9"), "UINT64 9", ""},
      {ARITHMETIC_OP_POW, V(DATA_TYPE_UINT64, "2"), V(DATA_TYPE_UINT64, "63"),
       "UINT64 9223372036854775808", ""},
      {ARITHMETIC_OP_DIV, V(DATA_TYPE_UINT64, "7"), V(DATA_TYPE_UINT64, "0"), "",
       "Integer division by zero."},
      // One UINT64 or SLICE, the other not negative.
      {ARITHMETIC_OP_SUB, V(DATA_TYPE_UINT8, "3"), V(DATA_TYPE_UINT64, "5"), "INT64 -2", ""},
      {ARITHMETIC_OP_MULT, V(DATA_TYPE_UINT64, "3"), V(DATA_TYPE_INT8, "5"), "UINT64 15", ""},
      {ARITHMETIC_OP_MIN, V(DATA_TYPE_INT8, "5"), V(DATA_TYPE_SLICE, "3"), "UINT64 3", ""},
      // One UINT64 or SLICE, the other negative.
      {ARITHMETIC_OP_ADD, V(DATA_TYPE_INT8, "-5"), V(DATA_TYPE_UINT64, "3"), "INT64 -2", ""},
      {ARITHMETIC_OP_SUB, V(DATA_TYPE_UINT64, "3"), V(DATA_TYPE_INT8, "-5"), "INT64 8", ""},
      {ARITHMETIC_OP_SUB, V(DATA_TYPE_INT8, "-5"), V(DATA_TYPE_UINT64, "3"), "INT64 -8", ""},
      {ARITHMETIC_OP_MULT, V(DATA_TYPE_INT8, "-5"), V(DATA_TYPE_SLICE, "3"), "INT64 -15", ""},
      {ARITHMETIC_OP_MIN, V(DATA_TYPE_UINT64, "3"), V(DATA_TYPE_INT8, "-5"), "INT64 -5", ""},
      {ARITHMETIC_OP_MAX, V(DATA_TYPE_UINT64, "3"), V(DATA_TYPE_INT8, "-5"), "INT64 3", ""},
      {ARITHMETIC_OP_MAX, V(DATA_TYPE_INT8, "-1"), V(DATA_TYPE_UINT64, "18446744073709551615"),
       "UINT64 18446744073709551615", ""},
      {ARITHMETIC_OP_DIV, V(DATA_TYPE_INT8, "-7"), V(DATA_TYPE_UINT64, "2"), "INT64 -3", ""},
      {ARITHMETIC_OP_DIV, V(DATA_TYPE_UINT64, "7"), V(DATA_TYPE_INT8, "-2"), "INT64 -3", ""},
      {ARITHMETIC_OP_DIV, V(DATA_TYPE_UINT64, "9223372036854775808"), V(DATA_TYPE_INT8, "-1"),
       "INT64 -9223372036854775808", ""},
      {ARITHMETIC_OP_DIV, V(DATA_TYPE_UINT64, "18446744073709551615"), V(DATA_TYPE_INT8, "-1"), "",
       "Quotient of 18446744073709551615 by -1 does not fit a 64-bit integer."},
      {ARITHMETIC_OP_DIV, V(DATA_TYPE_INT8, "-7"), V(DATA_TYPE_UINT64, "0"), "",
       "Integer division by zero."},
      {ARITHMETIC_OP_POW, V(DATA_TYPE_INT8, "-2"), V(DATA_TYPE_UINT64, "3"), "INT64 -8", ""},
      {ARITHMETIC_OP_POW, V(DATA_TYPE_UINT64, "2"), V(DATA_TYPE_INT8, "-1"), "INT64 0", ""},
      // DOUBLE on either side.
      {ARITHMETIC_OP_MIN, V(DATA_TYPE_DOUBLE, "2"), V(DATA_TYPE_INT8, "1"), "DOUBLE 1", ""},
      {ARITHMETIC_OP_MAX, V(DATA_TYPE_UINT64, "3"), V(DATA_TYPE_DOUBLE, "2.5"), "DOUBLE 3", ""},
      {ARITHMETIC_OP_ADD, V(DATA_TYPE_INT8, "-2"), V(DATA_TYPE_DOUBLE, "0.5"), "DOUBLE -1.5", ""},
      {ARITHMETIC_OP_DIV, V(DATA_TYPE_DOUBLE, "1"), V(DATA_TYPE_DOUBLE, "0"), "DOUBLE inf", ""},
      {ARITHMETIC_OP_POW, V(DATA_TYPE_DOUBLE, "-8"), V(DATA_TYPE_DOUBLE, "0.5"), "",
       "Unable to raise a negative base (-8) to a non-integer exponent (0.5)"},
      {ARITHMETIC_OP_POW, V(DATA_TYPE_DOUBLE, "-2"), V(DATA_TYPE_DOUBLE, "3"), "DOUBLE -8", ""},
      {ARITHMETIC_OP_POW, V(DATA_TYPE_DOUBLE, "0"), V(DATA_TYPE_INT8, "0"), "",
       "Unable to evaluate 0^0 or 0^negative."},
      {ARITHMETIC_OP_POW, V(DATA_TYPE_DOUBLE, "4"), V(DATA_TYPE_DOUBLE, "0.5"), "DOUBLE 2", ""},
      // Refusals without a message.
      {ARITHMETIC_OP_ADD, V(DATA_TYPE_INT8, "1"), Text("1"), "", ""},
      {ARITHMETIC_OP_ADD, V(DATA_TYPE_DOUBLE, "1"), GenericValue(), "", ""},
      {ARITHMETIC_OP_ADD, V(DATA_TYPE_INT8, "1"), GenericValue(), "", ""},
      {ARITHMETIC_OP_SQRT, V(DATA_TYPE_INT8, "1"), V(DATA_TYPE_INT8, "1"), "", ""},
  };
  for (const Case& c : cases) {
    GenericValue out;
    std::string log;
    const bool ok =
        Logged([&c, &out] { return MergeValuesViaOperator(c.op, c.one, c.two, &out); }, &log);
    // Built for every row, not just failing ones, so each operation in the table must have an
    // operator text; a value such as 12 would end in a fatal error here. Empty values must be
    // describable as well.
    const std::string label = Describe(c.one) + GetOpString(c.op) + Describe(c.two);
    EXPECT_EQ(ok, *c.expected != '\0') << label;
    if (ok) {
      EXPECT_EQ(Describe(out), c.expected) << label;
    }
    if (*c.message != '\0') {
      EXPECT_NE(log.find(std::string(c.message) + "\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "") << label;
    }
  }
  GenericValue out;
  EXPECT_FALSE(MergeValuesViaOperator(ARITHMETIC_OP_ADD, V(DATA_TYPE_INT8, "1"),
                                      V(DATA_TYPE_INT8, "1"), nullptr));
}

// Runs each family through the OperationHolder overloads. The same holder serves both forms: the
// function called decides between one and two operands, while type_ picks the family.
TEST(GenericValueOperationsTest, HolderDispatch) {
  const GenericValue five = V(DATA_TYPE_UINT8, "5");
  const GenericValue three = V(DATA_TYPE_UINT8, "3");
  GenericValue out;

  OperationHolder holder = Holder(OPERATION_TYPE_BOOLEAN);
  holder.bool_op_ = BOOL_OP_NOT;
  ASSERT_TRUE(ApplyOperator(holder, five, &out));
  EXPECT_EQ(Describe(out), "UINT8 250");
  // Only the operation changes and type_ stays BOOLEAN, so the holder can go straight to the
  // two-term form: 101 | 011 is 111, or 7.
  holder.bool_op_ = BOOL_OP_OR;
  ASSERT_TRUE(MergeValuesViaOperator(holder, five, three, &out));
  EXPECT_EQ(Describe(out), "UINT8 7");

  holder = Holder(OPERATION_TYPE_ARITHMETIC);
  holder.arithmetic_op_ = ARITHMETIC_OP_NEGATE;
  ASSERT_TRUE(ApplyOperator(holder, five, &out));
  EXPECT_EQ(Describe(out), "INT64 -5");
  // The operands are passed as three, five, so the expected -2 also shows that the dispatcher
  // keeps their order.
  holder.arithmetic_op_ = ARITHMETIC_OP_SUB;
  ASSERT_TRUE(MergeValuesViaOperator(holder, three, five, &out));
  EXPECT_EQ(Describe(out), "INT64 -2");

  holder = Holder(OPERATION_TYPE_COMPARISON);
  holder.comparison_op_ = COMPARISON_OP_GT;
  ASSERT_TRUE(MergeValuesViaOperator(holder, five, three, &out));
  EXPECT_EQ(Describe(out), "BOOL 1");
  // Comparisons have no single-term form.
  EXPECT_FALSE(ApplyOperator(holder, five, &out));

  EXPECT_FALSE(ApplyOperator(Holder(OPERATION_TYPE_NONE), five, &out));
  EXPECT_FALSE(MergeValuesViaOperator(Holder(OPERATION_TYPE_NONE), five, three, &out));
  // The value 9 stands for a type the dispatcher does not know. It answers false, in contrast to
  // an out-of-range operation inside a known family, which is fatal.
  EXPECT_FALSE(MergeValuesViaOperator(Holder(static_cast<OperationType>(9)), five, three, &out));
}

}  // namespace
}  // namespace math_utils
