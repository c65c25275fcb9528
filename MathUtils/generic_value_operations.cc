/*
 * Applies boolean, comparison and arithmetic operators to GenericValue operands whose types are
 * known only at run time, and renders operators as text. The public overloads check the output
 * pointer, the operator and the operand types, then read the operands as bytes, strings, doubles
 * or 64-bit integers and pass them to the helpers in the anonymous namespace. Those compute the
 * result and store its type and value together through the Set functions. The range checks rely on
 * the order of the operator enums, and the helpers' default cases rely on those checks having run
 * first. A false return comes before any result is stored.
 */
#include "MathUtils/generic_value_operations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "GenericUtils/char_casting_utils.h"
#include "GenericUtils/logging_utils.h"
#include "StringUtils/string_utils.h"

namespace math_utils {
namespace {

using string_utils::Itoa;

// 2^63 and 2^64 as doubles, the bounds of the 64-bit integer results.
constexpr double kTwoToThe63 = 9223372036854775808.0;
constexpr double kTwoToThe64 = 18446744073709551616.0;

// Being noreturn lets the value-returning switches below end in this call without a return
// statement. Callers pass their own __func__, so the log names the function that met the operator.
[[noreturn]] void FatalUnknownOperation(const int32_t op, const char* function) {
  LogFatal(__FILE__, __LINE__, function,
           "Unknown operation, or unexpected self-operation: " + Itoa(static_cast<int>(op)));
}

// Marks the types whose values may exceed INT64_MAX. Two-term arithmetic and comparison read the
// other integer types, narrow unsigned ones included, as int64_t.
bool IsUnsigned64(const DataType type) {
  return type == DATA_TYPE_UINT64 || type == DATA_TYPE_SLICE;
}

// Gives null when the type tag is not a string type and also when the held object is not a
// StringDataType, so tag and object must agree. The pointer refers into value and lasts only as
// long as the object held there.
const std::string* HeldText(const GenericValue& value) {
  if (!IsStringDataType(value.type_)) return nullptr;
  const StringDataType* held = dynamic_cast<const StringDataType*>(value.value_.get());
  return held == nullptr ? nullptr : &held->value_;
}

// Same contract as HeldText: null on a mismatch of tag and object, otherwise a pointer into value
// that must not outlive the held object.
const double* HeldDouble(const GenericValue& value) {
  if (value.type_ != DATA_TYPE_DOUBLE) return nullptr;
  const DoubleDataType* held = dynamic_cast<const DoubleDataType*>(value.value_.get());
  return held == nullptr ? nullptr : &held->value_;
}

// Replaces the object held by output. Callers pass numbers already copied out of their operands,
// so nothing read afterwards depends on the old object.
void SetDouble(const double value, GenericValue* output) {
  output->type_ = DATA_TYPE_DOUBLE;
  output->value_ = std::make_unique<DoubleDataType>(value);
}

// Takes the two's-complement pattern as unsigned so that callers can compute in uint64_t, where
// overflow wraps instead of being undefined. For example, 2^64 - 1 stands for -1.
void SetInt64(const uint64_t bits, GenericValue* output) {
  SetIntegerGenericValue(DATA_TYPE_INT64, bits, output);
}

void SetUint64(const uint64_t value, GenericValue* output) {
  SetIntegerGenericValue(DATA_TYPE_UINT64, value, output);
}

// A numeric operand as a double: DOUBLE as it is, two's-complement types signed, others unsigned.
bool ToDouble(const GenericValue& value, double* output) {
  if (value.type_ == DATA_TYPE_DOUBLE) {
    const double* held = HeldDouble(value);
    if (held == nullptr) return false;
    *output = *held;
    return true;
  }
  // Integers beyond 2^53 in magnitude may be rounded by the conversion to double: 2^53 + 1 becomes
  // 2^53.
  if (IsDataTypeTwosComplement(value.type_)) {
    int64_t signed_value = 0;
    if (!GetSignedIntegerValue(value, &signed_value)) return false;
    *output = static_cast<double>(signed_value);
    return true;
  }
  uint64_t unsigned_value = 0;
  if (!GetUnsignedIntegerValue(value, &unsigned_value)) return false;
  *output = static_cast<double>(unsigned_value);
  return true;
}

// n! modulo 2^64. From 66 on the product holds 2^64 as a factor, so it is 0; stopping there also
// keeps a huge operand from looping for ages.
uint64_t FactorialModulo64(const uint64_t n) {
  // The factors of two in 66! number 33 + 16 + 8 + 4 + 2 + 1 = 64, one more than in 65!, so 66 is
  // the first operand whose product vanishes.
  if (n >= 66) return 0;
  uint64_t product = 1;
  // For 0 and 1 the loop does not run and the result is 1. Up to 20 the product is exact; from 21
  // on it wraps.
  for (uint64_t k = 2; k <= n; ++k) product *= k;
  return product;
}

// The double power truncated toward zero as an integer of [low, high); false when it is not a
// number or falls outside.
bool TruncatedPower(const double base, const double exponent, const double low, const double high,
                    double* output) {
  // The fraction is dropped before the range test, so 2^-1 = 0.5 becomes 0 and is accepted. The
  // power carries double precision only: 3^34 is odd and above 2^53, so it comes out rounded.
  const double power = std::trunc(std::pow(base, exponent));
  // Written as a negated test so that NaN, which fails both comparisons, is rejected too. The
  // upper bound is exclusive because 2^63 and 2^64 are themselves one past the largest integer.
  // Callers cast only after a true return, since casting an out-of-range double is undefined.
  if (!(power >= low && power < high)) {
    LogError(__FILE__, __LINE__, __func__,
             "Result of " + Itoa(base) + "^" + Itoa(exponent) + " does not fit a 64-bit integer.");
    return false;
  }
  *output = power;
  return true;
}

void LogDivisionByZero() { LogError(__FILE__, __LINE__, __func__, "Integer division by zero."); }

// Works bit by bit, so GT and its kin compare single bits rather than whole numbers. With x = 1100
// and y = 1010, GT yields 0100 and LT yields 0010. The operands are promoted to int, and the
// return type drops the high bits that ~ sets there.
unsigned char CombineBytes(const BooleanOperation op, const unsigned char x,
                           const unsigned char y) {
  switch (op) {
    case BOOL_OP_AND:
      return x & y;
    case BOOL_OP_NAND:
      return ~(x & y);
    case BOOL_OP_OR:
      return x | y;
    case BOOL_OP_NOR:
      return ~(x | y);
    case BOOL_OP_XOR:
      return x ^ y;
    case BOOL_OP_EQ:
      return ~(x ^ y);
    case BOOL_OP_GT:
      return x & ~y;
    case BOOL_OP_GTE:
      return x | ~y;
    case BOOL_OP_LT:
      return ~x & y;
    default:  // BOOL_OP_LTE
      return ~x | y;
  }
}

// kUnordered is needed for doubles, where NaN is neither less than, equal to nor greater than
// another value.
enum class Ordering { kLess, kEqual, kGreater, kUnordered };

// Equality is tested rather than assumed after the two < tests fail, because a NaN operand fails
// all three and must end as kUnordered.
template <typename T>
Ordering Compare(const T& one, const T& two) {
  if (one < two) return Ordering::kLess;
  if (two < one) return Ordering::kGreater;
  if (one == two) return Ordering::kEqual;
  return Ordering::kUnordered;
}

// For kUnordered only NEQ holds. GTE and LTE therefore list the orderings they accept instead of
// negating the opposite one, which would make them true for NaN.
bool Answer(const ComparisonOperation op, const Ordering ordering) {
  switch (op) {
    case COMPARISON_OP_EQ:
      return ordering == Ordering::kEqual;
    case COMPARISON_OP_NEQ:
      return ordering != Ordering::kEqual;
    case COMPARISON_OP_GT:
      return ordering == Ordering::kGreater;
    case COMPARISON_OP_GTE:
      return ordering == Ordering::kGreater || ordering == Ordering::kEqual;
    case COMPARISON_OP_LT:
      return ordering == Ordering::kLess;
    default:  // COMPARISON_OP_LTE
      return ordering == Ordering::kLess || ordering == Ordering::kEqual;
  }
}

// Two-term arithmetic on signed 64-bit operands; results are INT64, sums and products wrapping.
bool SignedArithmetic(const ArithmeticOperation op, const int64_t one, const int64_t two,
                      GenericValue* output) {
  // The sums, differences and products are formed on unsigned copies, as signed overflow is
  // undefined. INT64_MAX + 1 then wraps to the pattern of INT64_MIN.
  const uint64_t x = static_cast<uint64_t>(one);
  const uint64_t y = static_cast<uint64_t>(two);
  switch (op) {
    case ARITHMETIC_OP_ADD:
      SetInt64(x + y, output);
      return true;
    case ARITHMETIC_OP_SUB:
      SetInt64(x - y, output);
      return true;
    case ARITHMETIC_OP_MULT:
      SetInt64(x * y, output);
      return true;
    // Two cases must be kept away from one / two because the division would be undefined: a zero
    // divisor, and INT64_MIN by -1. Other quotients truncate toward zero, so -7 / 2 gives -3.
    case ARITHMETIC_OP_DIV:
      if (two == 0) {
        LogDivisionByZero();
        return false;
      }
      // The one quotient that overflows wraps, as negation of INT64_MIN does.
      SetInt64(two == -1 ? 0 - x : static_cast<uint64_t>(one / two), output);
      return true;
    // MIN and MAX compare the signed operands, not x and y, since the pattern of -1 would count as
    // the largest unsigned value.
    case ARITHMETIC_OP_MIN:
      SetInt64(static_cast<uint64_t>(std::min(one, two)), output);
      return true;
    case ARITHMETIC_OP_MAX:
      SetInt64(static_cast<uint64_t>(std::max(one, two)), output);
      return true;
    default: {  // ARITHMETIC_OP_POW
      double power = 0.0;
      if (!TruncatedPower(static_cast<double>(one), static_cast<double>(two), -kTwoToThe63,
                          kTwoToThe63, &power)) {
        return false;
      }
      // The cast goes through int64_t because converting a negative double such as -8.0 straight
      // to uint64_t is undefined.
      SetInt64(static_cast<uint64_t>(static_cast<int64_t>(power)), output);
      return true;
    }
  }
}

// Two-term arithmetic on unsigned 64-bit operands: UINT64 results, except SUB, which is INT64.
bool UnsignedArithmetic(const ArithmeticOperation op, const uint64_t one, const uint64_t two,
                        GenericValue* output) {
  switch (op) {
    case ARITHMETIC_OP_ADD:
      SetUint64(one + two, output);
      return true;
    // The difference wraps modulo 2^64 and its pattern is read as signed: 3 - 5 gives -2, and 2^63
    // - 0 gives INT64_MIN.
    case ARITHMETIC_OP_SUB:
      SetInt64(one - two, output);
      return true;
    case ARITHMETIC_OP_MULT:
      SetUint64(one * two, output);
      return true;
    case ARITHMETIC_OP_DIV:
      if (two == 0) {
        LogDivisionByZero();
        return false;
      }
      SetUint64(one / two, output);
      return true;
    case ARITHMETIC_OP_MIN:
      SetUint64(std::min(one, two), output);
      return true;
    case ARITHMETIC_OP_MAX:
      SetUint64(std::max(one, two), output);
      return true;
    default: {  // ARITHMETIC_OP_POW
      double power = 0.0;
      // With these bounds 2^63 is accepted, though the signed variant refuses it, while 2^64 is
      // refused here.
      if (!TruncatedPower(static_cast<double>(one), static_cast<double>(two), 0.0, kTwoToThe64,
                          &power)) {
        return false;
      }
      SetUint64(static_cast<uint64_t>(power), output);
      return true;
    }
  }
}

// A negative signed operand s against an unsigned 64-bit operand u, in the order given.
bool NegativeAgainstUnsigned(const ArithmeticOperation op, const bool signed_first, const int64_t s,
                             const uint64_t u, GenericValue* output) {
  const uint64_t s_bits = static_cast<uint64_t>(s);
  // Requires s < 0, so the magnitude lies between 1 and 2^63. Negating the unsigned pattern also
  // works for INT64_MIN, where -s would overflow.
  const uint64_t magnitude = 0 - s_bits;
  // x and y restore the caller's operand order, which matters for SUB.
  const uint64_t x = signed_first ? s_bits : u;
  const uint64_t y = signed_first ? u : s_bits;
  switch (op) {
    // Addition, subtraction and multiplication modulo 2^64 give the same bits for signed and
    // unsigned readings. For -3 + 5 the sum (2^64 - 3) + 5 wraps to 2.
    case ARITHMETIC_OP_ADD:
      SetInt64(x + y, output);
      return true;
    case ARITHMETIC_OP_SUB:
      SetInt64(x - y, output);
      return true;
    case ARITHMETIC_OP_MULT:
      SetInt64(x * y, output);
      return true;
    // s is negative and u is not, so s is the minimum without a comparison.
    case ARITHMETIC_OP_MIN:
      SetInt64(s_bits, output);
      return true;
    case ARITHMETIC_OP_MAX:
      // An INT64 would turn an unsigned value above 2^63 - 1 negative; that one stays UINT64.
      if (u > static_cast<uint64_t>(INT64_MAX)) {
        SetUint64(u, output);
      } else {
        SetInt64(u, output);
      }
      return true;
    case ARITHMETIC_OP_DIV: {
      // The quotient is never positive; its magnitude is |s| / u or u / |s|.
      if (signed_first && u == 0) {
        LogDivisionByZero();
        return false;
      }
      // Dividing magnitudes and negating afterwards truncates toward zero, as signed division
      // does: -7 by 2 gives 7 / 2 = 3, stored as -3.
      const uint64_t quotient = signed_first ? magnitude / u : u / magnitude;
      // A magnitude of exactly 2^63 is allowed because its negation is INT64_MIN. So 2^63 by -1
      // passes and 2^63 + 1 by -1 is refused.
      if (quotient > uint64_t{1} << 63) {
        LogError(__FILE__, __LINE__, __func__,
                 "Quotient of " + Itoa(static_cast<unsigned long long>(u)) + " by " +
                     Itoa(static_cast<long long>(s)) + " does not fit a 64-bit integer.");
        return false;
      }
      SetInt64(0 - quotient, output);
      return true;
    }
    default: {  // ARITHMETIC_OP_POW
      double power = 0.0;
      const double base = signed_first ? static_cast<double>(s) : static_cast<double>(u);
      const double exponent = signed_first ? static_cast<double>(u) : static_cast<double>(s);
      // The bounds are signed because a negative base can give a negative power, as (-2)^3 = -8.
      // With a negative exponent, 2^-1 truncates to 0, whereas 0^-1 is infinite and refused.
      if (!TruncatedPower(base, exponent, -kTwoToThe63, kTwoToThe63, &power)) return false;
      SetInt64(static_cast<uint64_t>(static_cast<int64_t>(power)), output);
      return true;
    }
  }
}

// Only POW can fail here. Division has no zero test, unlike the integer variants, so with IEEE
// doubles 1.0 / 0.0 gives infinity.
bool DoubleArithmetic(const ArithmeticOperation op, const double one, const double two,
                      GenericValue* output) {
  switch (op) {
    case ARITHMETIC_OP_ADD:
      SetDouble(one + two, output);
      return true;
    case ARITHMETIC_OP_SUB:
      SetDouble(one - two, output);
      return true;
    case ARITHMETIC_OP_MULT:
      SetDouble(one * two, output);
      return true;
    case ARITHMETIC_OP_DIV:
      SetDouble(one / two, output);
      return true;
    // MIN and MAX return the first operand when the comparison is false, so with a NaN on either
    // side the first operand is the result.
    case ARITHMETIC_OP_MIN:
      SetDouble(one > two ? two : one, output);
      return true;
    case ARITHMETIC_OP_MAX:
      SetDouble(two > one ? two : one, output);
      return true;
    default:  // ARITHMETIC_OP_POW
      // std::pow has no real result for such operands, so (-8)^0.5 fails while (-8)^2 gives 64. A
      // NaN exponent also differs from its ceiling and is refused with a negative base.
      if (one < 0.0 && two != std::ceil(two)) {
        LogError(__FILE__, __LINE__, __func__,
                 "Unable to raise a negative base (" + Itoa(one) + ") to a non-integer exponent (" +
                     Itoa(two) + ")");
        return false;
      }
      // std::pow would return 1 for 0^0, and the integer variants do give 1 there. Double operands
      // treat it as an error.
      if (one == 0.0 && two <= 0.0) {
        LogError(__FILE__, __LINE__, __func__, "Unable to evaluate 0^0 or 0^negative.");
        return false;
      }
      SetDouble(std::pow(one, two), output);
      return true;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names and operator texts.
// ---------------------------------------------------------------------------------------------

namespace {
// Indexed by the numeric value of BooleanOperation, so the entries must stay in enum order.
const char* const kBooleanOperationNames[] = {"UNKNOWN", "IDENTITY", "NOT", "AND", "NAND",
                                              "OR",      "NOR",      "XOR", "EQ",  "GT",
                                              "GTE",     "LT",       "LTE"};
// Must equal the number of names above, because GetBooleanOperation uses it as its loop bound.
constexpr int kNumBooleanOperations = 13;
}  // namespace

// An operator outside the range gives a text here, while GetOpString treats it as fatal. The check
// also keeps the index within the table.
std::string GetBooleanOperationString(const BooleanOperation op) {
  if (op < BOOL_OP_IDENTITY || op > BOOL_OP_LTE) return "UNKNOWN";
  return kBooleanOperationNames[op];
}

// The match is exact, including case. The text UNKNOWN matches entry 0 and so returns without an
// error being logged.
BooleanOperation GetBooleanOperation(const std::string& text) {
  for (int i = 0; i < kNumBooleanOperations; ++i) {
    if (text == kBooleanOperationNames[i]) return static_cast<BooleanOperation>(i);
  }
  LogError(__FILE__, __LINE__, __func__,
           "Unable to GetBooleanOperation() for input: '" + text + "'.");
  return BOOL_OP_UNKNOWN;
}

// The surrounding spaces let the text stand directly between two operands, as in "a AND b".
std::string GetOpString(const BooleanOperation op) {
  if (op < BOOL_OP_IDENTITY || op > BOOL_OP_LTE) FatalUnknownOperation(op, __func__);
  return std::string(" ") + kBooleanOperationNames[op] + " ";
}

std::string GetOpString(const ComparisonOperation op) {
  switch (op) {
    case COMPARISON_OP_EQ:
      return " == ";
    case COMPARISON_OP_NEQ:
      return " != ";
    case COMPARISON_OP_GT:
      return " > ";
    case COMPARISON_OP_GTE:
      return " >= ";
    case COMPARISON_OP_LT:
      return " < ";
    case COMPARISON_OP_LTE:
      return " <= ";
    default:
      FatalUnknownOperation(op, __func__);
  }
}

// The four basic signs carry spaces and the other texts do not, so joining operands around them
// gives "a + b" but "a^b".
std::string GetOpString(const ArithmeticOperation op) {
  switch (op) {
    case ARITHMETIC_OP_ABS:
      return "abs";
    case ARITHMETIC_OP_NEGATE:
      return "-";
    case ARITHMETIC_OP_FACTORIAL:
      return "!";
    case ARITHMETIC_OP_SQRT:
      return "sqrt";
    case ARITHMETIC_OP_ADD:
      return " + ";
    case ARITHMETIC_OP_SUB:
      return " - ";
    case ARITHMETIC_OP_MULT:
      return " * ";
    case ARITHMETIC_OP_DIV:
      return " / ";
    case ARITHMETIC_OP_MIN:
      return "min";
    case ARITHMETIC_OP_MAX:
      return "max";
    case ARITHMETIC_OP_POW:
      return "^";
    default:
      FatalUnknownOperation(op, __func__);
  }
}

// Reads only the operator member selected by type_. A type not listed gives an empty text instead
// of a fatal error.
std::string GetOpString(const OperationHolder& op) {
  switch (op.type_) {
    case OPERATION_TYPE_MATH:
      return GetOpString(op.math_op_);
    case OPERATION_TYPE_BOOLEAN:
      return GetOpString(op.bool_op_);
    case OPERATION_TYPE_COMPARISON:
      return GetOpString(op.comparison_op_);
    case OPERATION_TYPE_ARITHMETIC:
      return GetOpString(op.arithmetic_op_);
    default:
      return "";
  }
}

// Parentheses keep a compound argument together: "a + b" negated reads "-(a + b)". Two-term
// operators are fatal in this overload.
std::string GetOpString(const ArithmeticOperation op, const std::string& argument) {
  switch (op) {
    case ARITHMETIC_OP_ABS:
      return "|" + argument + "|";
    case ARITHMETIC_OP_NEGATE:
      return "-(" + argument + ")";
    case ARITHMETIC_OP_FACTORIAL:
      return "(" + argument + ")!";
    case ARITHMETIC_OP_SQRT:
      return "sqrt(" + argument + ")";
    default:
      FatalUnknownOperation(op, __func__);
  }
}

std::string GetOpString(const BooleanOperation op, const std::string& argument) {
  switch (op) {
    case BOOL_OP_IDENTITY:
      return argument;
    case BOOL_OP_NOT:
      return "!(" + argument + ")";
    default:
      FatalUnknownOperation(op, __func__);
  }
}

// ---------------------------------------------------------------------------------------------
// Single-term operations.
// ---------------------------------------------------------------------------------------------

bool ApplyOperator(const BooleanOperation& op, const GenericValue& operand, GenericValue* output) {
  if (output == nullptr) return false;
  // Identity is handled before the type checks, so it also accepts operands that NOT refuses, such
  // as a DOUBLE.
  if (op == BOOL_OP_IDENTITY) {
    *output = operand;
    return true;
  }
  if (op != BOOL_OP_NOT) {
    LogError(__FILE__, __LINE__, __func__, "Operator is not a single-term op: " + GetOpString(op));
    return false;
  }
  if (operand.type_ == DATA_TYPE_DOUBLE) return false;
  std::vector<unsigned char> bytes = GetTwosComplementByteString(operand);
  for (unsigned char& byte : bytes) byte = ~byte;
  // The result keeps the operand's type, so an inverted INT16 is again an INT16.
  const DataType type = operand.type_;
  if (IsStringDataType(type)) {
    output->SetStringGenericValue(std::string(bytes.begin(), bytes.end()));
    return true;
  }
  uint64_t bits = 0;
  // The byte count chooses the integer type the pattern is assembled in. It is read as unsigned,
  // and the type passed to SetIntegerGenericValue settles the sign.
  switch (bytes.size()) {
    case 1:
      bits = bytes[0];
      break;
    case 2:
      bits = ByteStringToValue<unsigned short>(0, 2, bytes);
      break;
    case 4:
      bits = ByteStringToValue<unsigned int>(0, 4, bytes);
      break;
    default:
      bits = ByteStringToValue<unsigned long long>(0, 8, bytes);
      break;
  }
  SetIntegerGenericValue(type, bits, output);
  return true;
}

bool ApplyOperator(const ArithmeticOperation& op, const GenericValue& operand,
                   GenericValue* output) {
  if (output == nullptr || !IsNumericDataType(operand.type_)) return false;
  // The range test needs the single-term operators to stay contiguous in the enum, from ABS to
  // SQRT. After it, the default cases below stand for SQRT alone.
  if (op < ARITHMETIC_OP_ABS || op > ARITHMETIC_OP_SQRT) {
    LogError(__FILE__, __LINE__, __func__, "Operator is not a single-term op: " + GetOpString(op));
    return false;
  }

  if (operand.type_ == DATA_TYPE_DOUBLE) {
    const double* held = HeldDouble(operand);
    if (held == nullptr) return false;
    // Copied out because SetDouble replaces the held object, which would leave the pointer
    // dangling if output and operand were the same object.
    const double value = *held;
    switch (op) {
      case ARITHMETIC_OP_ABS:
        SetDouble(std::fabs(value), output);
        return true;
      case ARITHMETIC_OP_NEGATE:
        SetDouble(-value, output);
        return true;
      case ARITHMETIC_OP_FACTORIAL: {
        // Lets through only whole, non-negative values; the negated form also refuses NaN.
        // Infinity passes, and the loop below stops once the product is infinite.
        if (!(value >= 0.0 && value == std::ceil(value))) {
          LogError(__FILE__, __LINE__, __func__,
                   "Unable to do factorial of negative value: " + Itoa(value));
          return false;
        }
        // Past 170 the product is infinite; stopping there bounds the loop for huge values.
        double product = 1.0;
        for (double k = 2.0; k <= value && !std::isinf(product); k += 1.0) product *= k;
        SetDouble(product, output);
        return true;
      }
      default:  // ARITHMETIC_OP_SQRT
        if (value < 0.0) {
          LogError(__FILE__, __LINE__, __func__,
                   "Unable to take square root of negative value: " + Itoa(value));
          return false;
        }
        SetDouble(std::sqrt(value), output);
        return true;
    }
  }

  if (IsDataTypeTwosComplement(operand.type_)) {
    int64_t value = 0;
    if (!GetSignedIntegerValue(operand, &value)) return false;
    const uint64_t bits = static_cast<uint64_t>(value);
    switch (op) {
      // The result is INT64 whatever the operand's width, so an INT8 of -128 gives 128. INT64_MIN
      // has no positive counterpart and keeps its pattern.
      case ARITHMETIC_OP_ABS:
        SetInt64(value < 0 ? 0 - bits : bits, output);
        return true;
      case ARITHMETIC_OP_NEGATE:
        SetInt64(0 - bits, output);
        return true;
      case ARITHMETIC_OP_FACTORIAL:
        if (value < 0) return false;
        // Stored as UINT64, the type whose range matches the modulo 2^64 result.
        SetUint64(FactorialModulo64(bits), output);
        return true;
      default:  // ARITHMETIC_OP_SQRT
        if (value < 0) {
          LogError(__FILE__, __LINE__, __func__,
                   "Unable to take square root of negative value: " +
                       Itoa(static_cast<long long>(value)));
          return false;
        }
        // The cast drops the fraction, so the root of 10 is 3.
        SetInt64(static_cast<uint64_t>(std::sqrt(static_cast<double>(value))), output);
        return true;
    }
  }

  uint64_t value = 0;
  if (!GetUnsignedIntegerValue(operand, &value)) return false;
  switch (op) {
    case ARITHMETIC_OP_ABS:
      SetUint64(value, output);
      return true;
    // The negated pattern is read as signed: 5 gives -5, while operands above 2^63 wrap, so 2^64 -
    // 1 gives 1.
    case ARITHMETIC_OP_NEGATE:
      SetInt64(0 - value, output);
      return true;
    case ARITHMETIC_OP_FACTORIAL:
      SetUint64(FactorialModulo64(value), output);
      return true;
    default:  // ARITHMETIC_OP_SQRT
      SetUint64(static_cast<uint64_t>(std::sqrt(static_cast<double>(value))), output);
      return true;
  }
}

// Comparisons take two operands, so they fall to the default case and return false.
bool ApplyOperator(const OperationHolder& op, const GenericValue& operand, GenericValue* output) {
  switch (op.type_) {
    case OPERATION_TYPE_MATH:
      return ApplyOperator(op.math_op_, operand, output);
    case OPERATION_TYPE_BOOLEAN:
      return ApplyOperator(op.bool_op_, operand, output);
    case OPERATION_TYPE_ARITHMETIC:
      return ApplyOperator(op.arithmetic_op_, operand, output);
    default:
      return false;
  }
}

bool ApplyOperator(const MathOperation&, const GenericValue&, GenericValue*) {
  LogFatal(__FILE__, __LINE__, __func__, "This method not yet implemented.");
}

// ---------------------------------------------------------------------------------------------
// Two-term operations.
// ---------------------------------------------------------------------------------------------

bool MergeValuesViaOperator(const BooleanOperation& op, const GenericValue& one,
                            const GenericValue& two, GenericValue* output) {
  // Relies on the enum placing UNKNOWN, IDENTITY and NOT before the two-term operators.
  if (output == nullptr || op <= BOOL_OP_NOT) return false;
  if (one.type_ == DATA_TYPE_DOUBLE || two.type_ == DATA_TYPE_DOUBLE) return false;
  // Strings combine only with strings, which is why later code checks the type of the first
  // operand alone.
  if (IsStringDataType(one.type_) != IsStringDataType(two.type_)) return false;
  if (op > BOOL_OP_LTE) {
    LogError(__FILE__, __LINE__, __func__, "Unexpected op: " + GetOpString(op));
    return false;
  }

  std::vector<unsigned char> x = GetTwosComplementByteString(one);
  std::vector<unsigned char> y = GetTwosComplementByteString(two);
  // Zero bytes in front: a narrower pattern is widened with zero bits, not sign-extended.
  if (x.size() < y.size()) x.insert(x.begin(), y.size() - x.size(), 0);
  if (y.size() < x.size()) y.insert(y.begin(), x.size() - y.size(), 0);
  // Both patterns now have equal length. An INT8 of -1 against an INT16 of 256 is 0x00FF with
  // 0x0100, so AND gives 0, where sign extension would have given 256.
  std::vector<unsigned char> result(x.size());
  for (size_t i = 0; i < x.size(); ++i) result[i] = CombineBytes(op, x[i], y[i]);

  if (IsStringDataType(one.type_)) {
    output->SetStringGenericValue(std::string(result.begin(), result.end()));
    return true;
  }
  // One signed operand makes the result signed: INT8 with UINT8 gives INT8.
  const bool is_signed = IsSignedDataType(one.type_) || IsSignedDataType(two.type_);
  const size_t num_bytes = result.size();
  switch (num_bytes) {
    case 8:
      SetIntegerGenericValue(is_signed ? DATA_TYPE_INT64 : DATA_TYPE_UINT64,
                             ByteStringToValue<unsigned long long>(0, 8, result), output);
      return true;
    case 4:
      SetIntegerGenericValue(is_signed ? DATA_TYPE_INT32 : DATA_TYPE_UINT32,
                             ByteStringToValue<unsigned int>(0, 4, result), output);
      return true;
    case 2:
      SetIntegerGenericValue(is_signed ? DATA_TYPE_INT16 : DATA_TYPE_UINT16,
                             ByteStringToValue<unsigned short>(0, 2, result), output);
      return true;
    case 1:
      break;
    default:
      LogError(__FILE__, __LINE__, __func__,
               "Unexpected result size: " + Itoa(static_cast<unsigned long long>(num_bytes)));
      return false;
  }
  // Types of 8 bits and fewer share a one-byte pattern, so the byte count cannot tell them apart.
  // The wider declared width decides: BOOL with UINT4 gives UINT4.
  const int max_bits = std::max(GetValueNumBits(one.type_), GetValueNumBits(two.type_));
  // Stays UNKNOWN when no width matches, which the check after the selection turns into a failure.
  DataType type = DATA_TYPE_UNKNOWN;
  if (is_signed) {
    if (max_bits == 8) type = DATA_TYPE_INT8;
    if (max_bits == 4) type = DATA_TYPE_INT4;
    if (max_bits == 2) type = DATA_TYPE_INT2;
  } else {
    if (max_bits == 8) type = DATA_TYPE_UINT8;
    if (max_bits == 4) type = DATA_TYPE_UINT4;
    if (max_bits == 2) type = DATA_TYPE_UINT2;
    if (max_bits == 1) type = DATA_TYPE_BOOL;
  }
  if (type == DATA_TYPE_UNKNOWN) {
    LogError(__FILE__, __LINE__, __func__, "Unexpected max_length: " + Itoa(max_bits));
    return false;
  }
  SetIntegerGenericValue(type, result[0], output);
  return true;
}

// The return value says whether the operands could be compared; the answer itself is stored in
// output as a BOOL. A DOUBLE compares only with another DOUBLE, and a string only with another
// string.
bool MergeValuesViaOperator(const ComparisonOperation& op, const GenericValue& one,
                            const GenericValue& two, GenericValue* output) {
  if (output == nullptr || op == COMPARISON_OP_NONE) return false;
  const bool one_string = IsStringDataType(one.type_);
  const bool two_string = IsStringDataType(two.type_);
  const bool one_double = one.type_ == DATA_TYPE_DOUBLE;
  const bool two_double = two.type_ == DATA_TYPE_DOUBLE;
  if (one_string != two_string || one_double != two_double) return false;
  if (op < COMPARISON_OP_EQ || op > COMPARISON_OP_LTE) {
    LogError(__FILE__, __LINE__, __func__, "Unexpected op: " + GetOpString(op));
    return false;
  }

  Ordering ordering = Ordering::kUnordered;
  // Strings compare lexicographically, so "10" is less than "9".
  if (one_string) {
    const std::string* x = HeldText(one);
    const std::string* y = HeldText(two);
    if (x == nullptr || y == nullptr) return false;
    ordering = Compare(*x, *y);
  } else if (one_double) {
    const double* x = HeldDouble(one);
    const double* y = HeldDouble(two);
    if (x == nullptr || y == nullptr) return false;
    ordering = Compare(*x, *y);
  } else if (!IsUnsigned64(one.type_) && !IsUnsigned64(two.type_)) {
    int64_t x = 0;
    int64_t y = 0;
    if (!GetSignedIntegerValue(one, &x) || !GetSignedIntegerValue(two, &y)) return false;
    ordering = Compare(x, y);
  } else if (IsUnsigned64(one.type_) && IsUnsigned64(two.type_)) {
    uint64_t x = 0;
    uint64_t y = 0;
    if (!GetUnsignedIntegerValue(one, &x) || !GetUnsignedIntegerValue(two, &y)) return false;
    ordering = Compare(x, y);
  } else {
    // Exactly one operand is an unsigned 64-bit type here, so the type of the second tells which
    // side holds the signed value.
    const bool signed_first = IsUnsigned64(two.type_);
    int64_t s = 0;
    uint64_t u = 0;
    if (!GetSignedIntegerValue(signed_first ? one : two, &s) ||
        !GetUnsignedIntegerValue(signed_first ? two : one, &u)) {
      return false;
    }
    // The sign is settled before any conversion, because -1 cast to uint64_t would become the
    // largest value and compare as greater.
    if (s < 0) {
      // A negative value lies below every unsigned one.
      ordering = signed_first ? Ordering::kLess : Ordering::kGreater;
    } else {
      const uint64_t s_value = static_cast<uint64_t>(s);
      ordering = signed_first ? Compare(s_value, u) : Compare(u, s_value);
    }
  }
  SetIntegerGenericValue(DATA_TYPE_BOOL, Answer(op, ordering) ? 1 : 0, output);
  return true;
}

bool MergeValuesViaOperator(const ArithmeticOperation& op, const GenericValue& one,
                            const GenericValue& two, GenericValue* output) {
  // Relies on the enum placing the single-term operators, up to SQRT, before the two-term ones.
  if (output == nullptr || op <= ARITHMETIC_OP_SQRT) return false;
  if (IsStringDataType(one.type_) || IsStringDataType(two.type_)) return false;
  if (op > ARITHMETIC_OP_POW) {
    LogError(__FILE__, __LINE__, __func__, "Unexpected op: " + GetOpString(op));
    return false;
  }

  // One DOUBLE operand moves the whole calculation to doubles: an integer 3 divided by 2.0 gives
  // 1.5, while 3 by 2 as integers gives 1.
  if (one.type_ == DATA_TYPE_DOUBLE || two.type_ == DATA_TYPE_DOUBLE) {
    if (!IsNumericDataType(one.type_) || !IsNumericDataType(two.type_)) return false;
    double x = 0.0;
    double y = 0.0;
    if (!ToDouble(one, &x) || !ToDouble(two, &y)) return false;
    return DoubleArithmetic(op, x, y, output);
  }

  const bool one_unsigned = IsUnsigned64(one.type_);
  const bool two_unsigned = IsUnsigned64(two.type_);
  // Narrow operands are widened before the calculation and the result is INT64, so UINT8 200 plus
  // UINT8 100 gives 300 without wrapping at 8 bits.
  if (!one_unsigned && !two_unsigned) {
    int64_t x = 0;
    int64_t y = 0;
    if (!GetSignedIntegerValue(one, &x) || !GetSignedIntegerValue(two, &y)) return false;
    return SignedArithmetic(op, x, y, output);
  }
  if (one_unsigned && two_unsigned) {
    uint64_t x = 0;
    uint64_t y = 0;
    if (!GetUnsignedIntegerValue(one, &x) || !GetUnsignedIntegerValue(two, &y)) return false;
    return UnsignedArithmetic(op, x, y, output);
  }
  const bool signed_first = two_unsigned;
  int64_t s = 0;
  uint64_t u = 0;
  if (!GetSignedIntegerValue(signed_first ? one : two, &s) ||
      !GetUnsignedIntegerValue(signed_first ? two : one, &u)) {
    return false;
  }
  // A non-negative s converts to uint64_t unchanged, so the unsigned rules apply. The result type
  // thus depends on the value's sign: INT64 1 plus UINT64 2 gives a UINT64 3, while -1 plus 2
  // gives an INT64 1.
  if (s >= 0) {
    const uint64_t s_value = static_cast<uint64_t>(s);
    return signed_first ? UnsignedArithmetic(op, s_value, u, output)
                        : UnsignedArithmetic(op, u, s_value, output);
  }
  return NegativeAgainstUnsigned(op, signed_first, s, u, output);
}

// Forwards the operands in their given order, which matters for operators such as SUB, DIV and GT.
// An unlisted operation type returns false without a log entry.
bool MergeValuesViaOperator(const OperationHolder& op, const GenericValue& one,
                            const GenericValue& two, GenericValue* output) {
  switch (op.type_) {
    case OPERATION_TYPE_MATH:
      return MergeValuesViaOperator(op.math_op_, one, two, output);
    case OPERATION_TYPE_BOOLEAN:
      return MergeValuesViaOperator(op.bool_op_, one, two, output);
    case OPERATION_TYPE_COMPARISON:
      return MergeValuesViaOperator(op.comparison_op_, one, two, output);
    case OPERATION_TYPE_ARITHMETIC:
      return MergeValuesViaOperator(op.arithmetic_op_, one, two, output);
    default:
      return false;
  }
}

// Ends in LogFatal, so an OperationHolder of type OPERATION_TYPE_MATH yields no result through the
// overload above.
bool MergeValuesViaOperator(const MathOperation&, const GenericValue&, const GenericValue&,
                            GenericValue*) {
  LogFatal(__FILE__, __LINE__, __func__, "This method not yet implemented.");
}

}  // namespace math_utils
