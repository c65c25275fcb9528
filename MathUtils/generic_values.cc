/*
 * Keeps values whose type is chosen at run time, as a DataType tag paired with an object of the
 * matching class. Parsers turn decimal literals or bit strings into a tag and a 64-bit pattern,
 * which SetIntegerGenericValue narrows to the width of the type; strings and doubles are stored
 * directly through SetHeld. Comparison, printing, byte output and bit access go the other way:
 * they branch on the tag and read the object back with a checked cast, widening integers to 64
 * bits. Malformed numbers give false, while an unsupported type usually ends in a fatal log, so
 * callers must settle the type first.
 */
#include "MathUtils/generic_values.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GenericUtils/logging_utils.h"
#include "StringUtils/string_utils.h"

namespace math_utils {
namespace {

using string_utils::Itoa;

// Sizes both tables below and bounds IsKnownDataTypeNumber. A new type needs an entry in each
// table at the position of its enum number, because both are indexed directly by DataType.
constexpr int kNumDataTypes = 22;

// Indexed by DataType for printing and searched by StringToDataType, so a name must be unique to
// be read back as the same type.
const char* const kDataTypeNames[kNumDataTypes] = {
    "UNKNOWN", "STRING8", "STRING16", "STRING24", "STRING32", "STRING64", "STRING128", "BOOL",
    "INT2",    "UINT2",   "INT4",     "UINT4",    "INT8",     "UINT8",    "INT16",     "UINT16",
    "INT32",   "UINT32",  "INT64",    "UINT64",   "SLICE",    "DOUBLE"};

// For strings this is the capacity, not the length of the text: STRING24 has 192 bits, which
// GetValueNumBytes turns into the 24 bytes that the parsers check against.
const int kDataTypeBits[kNumDataTypes] = {0, 64, 128, 192, 256, 512, 1024, 1,  2,  2,  4,
                                          4, 8,  8,   16,  16,  32,  32,   64, 64, 64, 64};

// Guards the table lookups. Number 0 passes as well, so functions that cannot handle UNKNOWN test
// for it separately.
bool IsKnownDataTypeNumber(const DataType type) { return type >= 0 && type < kNumDataTypes; }

// Logs the number rather than the name, since GetDataTypeString shows a number outside the table
// as UNKNOWN. Callers continue as if the type were valid after this check, so it must not return.
[[noreturn]] void FatalUnsupportedType(const DataType type, const char* function) {
  LogFatal(__FILE__, __LINE__, function, "Unsupported DataType: " + Itoa(static_cast<int>(type)));
}

// For readers that have no way to report a missing object, such as GetBit and
// GetTwosComplementByteString; others return false or an empty text instead.
[[noreturn]] void FatalNoHeldObject(const DataType type, const char* function) {
  LogFatal(__FILE__, __LINE__, function,
           "GenericValue of type " + GetDataTypeString(type) + " holds no value.");
}

// The held object as its class, or null when it is missing or of another class.
template <typename Held>
const Held* HeldAs(const GenericValue& value) {
  // A dynamic_cast of null gives null, so callers need one test for both cases. The object still
  // belongs to value, and the pointer dies when value_ is replaced.
  return dynamic_cast<const Held*>(value.value_.get());
}

// Writes tag and object together so that they agree. Nothing checks that Held is the class for
// type: with a wrong pair, HeldAs would later return null and the value would look empty. The
// output must not be null.
template <typename Held, typename Value>
void SetHeld(const DataType type, const Value& held, GenericValue* output) {
  output->type_ = type;
  output->value_ = std::make_unique<Held>(held);
}

// The low `width` bits of `bits` as a two's-complement number.
int64_t SignExtend(const uint64_t bits, const int width) {
  // Shifting a 64-bit number by 64 is undefined, so the full width returns before the mask is
  // built.
  if (width >= 64) return static_cast<int64_t>(bits);
  const uint64_t mask = (uint64_t{1} << width) - 1;
  uint64_t low = bits & mask;
  // Copies the sign bit into all the higher bits. With width 4 and bits 1110, low is 14 and bit 3
  // is set, so the upper 60 bits become ones and the result is -2.
  if ((low >> (width - 1)) & 1) low |= ~mask;
  return static_cast<int64_t>(low);
}

// The largest magnitude a literal with the suffix of `type` may carry.
uint64_t LiteralLimit(const DataType type) {
  // The same limit serves both signs, so a suffixed negative literal reaches down to minus the
  // maximum: 127 is the largest magnitude for _INT8. UINT64 and SLICE fall to the default, where
  // any 64-bit magnitude fits.
  switch (type) {
    case DATA_TYPE_BOOL:
    case DATA_TYPE_INT2:
      return 1;
    case DATA_TYPE_UINT2:
      return 3;
    case DATA_TYPE_INT4:
      return 7;
    case DATA_TYPE_UINT4:
      return 15;
    case DATA_TYPE_INT8:
      return INT8_MAX;
    case DATA_TYPE_UINT8:
      return UINT8_MAX;
    case DATA_TYPE_INT16:
      return INT16_MAX;
    case DATA_TYPE_UINT16:
      return UINT16_MAX;
    case DATA_TYPE_INT32:
      return INT32_MAX;
    case DATA_TYPE_UINT32:
      return UINT32_MAX;
    case DATA_TYPE_INT64:
      return INT64_MAX;
    default:
      return UINT64_MAX;
  }
}

// Ties a literal's ending to its type. The leading underscore is part of the text and keeps signed
// and unsigned apart: "5_UINT8" does not end in "_INT8", because a U stands before INT8.
struct LiteralSuffix {
  const char* text;
  DataType type;
};

// Tested in this order; the first match wins.
const LiteralSuffix kLiteralSuffixes[] = {
    {"_BIT", DATA_TYPE_BOOL},      {"_BOOL", DATA_TYPE_BOOL},     {"_INT2", DATA_TYPE_INT2},
    {"_UINT2", DATA_TYPE_UINT2},   {"_INT4", DATA_TYPE_INT4},     {"_UINT4", DATA_TYPE_UINT4},
    {"_INT8", DATA_TYPE_INT8},     {"_UINT8", DATA_TYPE_UINT8},   {"_INT16", DATA_TYPE_INT16},
    {"_UINT16", DATA_TYPE_UINT16}, {"_INT32", DATA_TYPE_INT32},   {"_UINT32", DATA_TYPE_UINT32},
    {"_INT64", DATA_TYPE_INT64},   {"_UINT64", DATA_TYPE_UINT64}, {"_SLICE", DATA_TYPE_SLICE},
};

// Reads text with Stoi into T and keeps it when it lies in [low, high].
template <typename T>
bool ParseIntegerInRange(const std::string& text, const int64_t low, const int64_t high,
                         int64_t* value) {
  // T selects the Stoi overload, while low and high may be tighter than T, as for INT2 and INT4,
  // which are read as int. The output is left untouched on failure.
  T parsed;
  if (!string_utils::Stoi(text, &parsed)) return false;
  if (static_cast<int64_t>(parsed) < low || static_cast<int64_t>(parsed) > high) return false;
  *value = static_cast<int64_t>(parsed);
  return true;
}

// Needs no range arguments because each T used with it is as wide as its data type. UINT2 and
// UINT4 have no such C++ type and go through ParseIntegerInRange instead.
template <typename T>
bool ParseUnsignedInteger(const std::string& text, uint64_t* value) {
  T parsed;
  if (!string_utils::Stoi(text, &parsed)) return false;
  *value = static_cast<uint64_t>(parsed);
  return true;
}

// Fails when the object is missing or its class does not fit the tag, and then leaves output
// unchanged.
template <typename Held>
bool ReadHeld(const GenericValue& value, int64_t* output) {
  const Held* held = HeldAs<Held>(value);
  if (held == nullptr) return false;
  *output = held->value_;
  return true;
}

// BOOL, INT2 .. INT64 and UINT2 .. UINT32 widened to 64 bits; false for any other type and for a
// missing held object.
bool ReadSigned(const GenericValue& value, int64_t* output) {
  // UINT64 and SLICE are left to GetUnsignedIntegerValue, since their upper half does not fit in
  // int64_t. UINT32 does fit, so it can be widened here without loss.
  switch (value.type_) {
    case DATA_TYPE_BOOL:
      return ReadHeld<BoolDataType>(value, output);
    case DATA_TYPE_INT2:
      return ReadHeld<Int2DataType>(value, output);
    case DATA_TYPE_UINT2:
      return ReadHeld<Uint2DataType>(value, output);
    case DATA_TYPE_INT4:
      return ReadHeld<Int4DataType>(value, output);
    case DATA_TYPE_UINT4:
      return ReadHeld<Uint4DataType>(value, output);
    case DATA_TYPE_INT8:
      return ReadHeld<Int8DataType>(value, output);
    case DATA_TYPE_UINT8:
      return ReadHeld<Uint8DataType>(value, output);
    case DATA_TYPE_INT16:
      return ReadHeld<Int16DataType>(value, output);
    case DATA_TYPE_UINT16:
      return ReadHeld<Uint16DataType>(value, output);
    case DATA_TYPE_INT32:
      return ReadHeld<Int32DataType>(value, output);
    case DATA_TYPE_UINT32:
      return ReadHeld<Uint32DataType>(value, output);
    case DATA_TYPE_INT64:
      return ReadHeld<Int64DataType>(value, output);
    default:
      return false;
  }
}

// The text of a string value, null when the value is not a string or holds nothing.
const std::string* HeldText(const GenericValue& value) {
  // The returned pointer refers into the held object, so it must not outlive value or a change to
  // it.
  if (!IsStringDataType(value.type_)) return nullptr;
  const StringDataType* held = HeldAs<StringDataType>(value);
  return held == nullptr ? nullptr : &held->value_;
}

// Big-endian bytes of the low `num_bytes` bytes of pattern.
std::vector<unsigned char> BigEndianBytes(const uint64_t pattern, const int num_bytes) {
  std::vector<unsigned char> bytes(num_bytes);
  for (int i = 0; i < num_bytes; ++i) {
    // Fills from the back: for pattern 0x1234 and two bytes, i = 0 puts 0x34 in bytes[1] and i = 1
    // puts 0x12 in bytes[0]. Callers pass at most 8 bytes, which keeps the shift below 64.
    bytes[num_bytes - 1 - i] = static_cast<unsigned char>((pattern >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// Chooses the wording by the kind of type and does nothing but log; the caller still has to return
// false itself.
void LogWrongBitStringLength(const DataType type, const std::string& bits) {
  const std::string name = GetDataTypeString(type);
  if (IsStringDataType(type)) {
    LogError(__FILE__, __LINE__, __func__,
             "Unexpected binary string representation of a string: " + bits);
  } else if (IsDataTypeTwosComplement(type)) {
    LogError(__FILE__, __LINE__, __func__,
             "Unexpected 2's complement representation of a " + name + ": " + bits);
  } else {
    LogError(__FILE__, __LINE__, __func__,
             "Unexpected binary string representation of a " + name + ": " + bits);
  }
}

// T selects the BinaryStringToValue overload and therefore the width being read. The result is
// widened to 64 bits so that all unsigned cases share one variable.
template <typename T>
bool ReadBinary(const std::string& bits, uint64_t* value) {
  T parsed = 0;
  if (!string_utils::BinaryStringToValue(bits, &parsed)) return false;
  *value = parsed;
  return true;
}

// Signed counterpart of ReadBinary. Assigning parsed to int64_t keeps its sign, which
// SetIntegerGenericValue later relies on when it gets the pattern.
template <typename T>
bool ReadTwosComplement(const std::string& bits, int64_t* value) {
  T parsed = 0;
  if (!string_utils::TwosComplementStringToValue(bits, &parsed)) return false;
  *value = parsed;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GenericValue.
// ---------------------------------------------------------------------------------------------

GenericValue::GenericValue(const GenericValue& other)
    : type_(other.type_), value_(other.value_ == nullptr ? nullptr : other.value_->clone()) {}

// Copies the held object through clone(), which keeps its concrete class without a switch over the
// types here. A value that holds nothing stays empty but still takes over the tag.
GenericValue& GenericValue::operator=(const GenericValue& other) {
  if (this != &other) {
    type_ = other.type_;
    value_ = other.value_ == nullptr ? nullptr : other.value_->clone();
  }
  return *this;
}

// Picks the smallest string type whose capacity holds the text: 17 bytes give STRING24, and an
// empty text gives STRING8. Text above 128 bytes is fatal; that branch leaves type unset, so
// LogFatal must not return.
void GenericValue::SetStringGenericValue(const std::string& text) {
  const size_t length = text.size();
  DataType type;
  if (length <= 8) {
    type = DATA_TYPE_STRING8;
  } else if (length <= 16) {
    type = DATA_TYPE_STRING16;
  } else if (length <= 24) {
    type = DATA_TYPE_STRING24;
  } else if (length <= 32) {
    type = DATA_TYPE_STRING32;
  } else if (length <= 64) {
    type = DATA_TYPE_STRING64;
  } else if (length <= 128) {
    type = DATA_TYPE_STRING128;
  } else {
    LogFatal(__FILE__, __LINE__, __func__,
             "Unsupported string length: " + Itoa(static_cast<unsigned long long>(length)));
  }
  SetHeld<StringDataType>(type, text, this);
}

// Values of different types are unequal even when their numbers match, such as an INT8 5 and an
// INT16 5. A value without a held object equals nothing, not even itself.
bool GenericValue::operator==(const GenericValue& other) const {
  if (type_ != other.type_) return false;
  // Comes after the tag comparison, so UNKNOWN against another type is simply unequal, whereas two
  // UNKNOWN values are fatal.
  if (type_ == DATA_TYPE_UNKNOWN || !IsKnownDataTypeNumber(type_)) {
    FatalUnsupportedType(type_, __func__);
  }
  if (IsStringDataType(type_)) {
    const std::string* one = HeldText(*this);
    const std::string* two = HeldText(other);
    return one != nullptr && two != nullptr && *one == *two;
  }
  if (type_ == DATA_TYPE_DOUBLE) {
    const DoubleDataType* one = HeldAs<DoubleDataType>(*this);
    const DoubleDataType* two = HeldAs<DoubleDataType>(other);
    return one != nullptr && two != nullptr && one->value_ == two->value_;
  }
  uint64_t one = 0;
  uint64_t two = 0;
  // These two must bypass ReadSigned, which returns false for them and would make equal values
  // compare as different.
  if (type_ == DATA_TYPE_UINT64 || type_ == DATA_TYPE_SLICE) {
    return GetUnsignedIntegerValue(*this, &one) && GetUnsignedIntegerValue(other, &two) &&
           one == two;
  }
  int64_t signed_one = 0;
  int64_t signed_two = 0;
  return ReadSigned(*this, &signed_one) && ReadSigned(other, &signed_two) &&
         signed_one == signed_two;
}

// Orders values of the same type; a differing tag or a missing object gives false.
bool GenericValue::operator<(const GenericValue& other) const {
  if (type_ != other.type_) return false;
  if (type_ == DATA_TYPE_UNKNOWN || !IsKnownDataTypeNumber(type_)) {
    FatalUnsupportedType(type_, __func__);
  }
  // Strings are ordered by character rather than by numeric content, so "10" comes before "9".
  if (IsStringDataType(type_)) {
    const std::string* one = HeldText(*this);
    const std::string* two = HeldText(other);
    return one != nullptr && two != nullptr && *one < *two;
  }
  if (type_ == DATA_TYPE_DOUBLE) {
    const DoubleDataType* one = HeldAs<DoubleDataType>(*this);
    const DoubleDataType* two = HeldAs<DoubleDataType>(other);
    return one != nullptr && two != nullptr && one->value_ < two->value_;
  }
  // Signed types need a signed comparison, because GetUnsignedIntegerValue refuses negative
  // numbers. BOOL, the unsigned types and SLICE continue below.
  if (IsDataTypeTwosComplement(type_)) {
    int64_t one = 0;
    int64_t two = 0;
    return ReadSigned(*this, &one) && ReadSigned(other, &two) && one < two;
  }
  uint64_t one = 0;
  uint64_t two = 0;
  return GetUnsignedIntegerValue(*this, &one) && GetUnsignedIntegerValue(other, &two) && one < two;
}

// Built on ==, so comparing two UNKNOWN values is fatal here too.
bool GenericValue::operator!=(const GenericValue& other) const { return !(*this == other); }
bool GenericValue::operator<=(const GenericValue& other) const {
  return *this == other || *this < other;
}
bool GenericValue::operator>(const GenericValue& other) const {
  return !(*this == other) && !(*this < other);
}
bool GenericValue::operator>=(const GenericValue& other) const {
  return *this == other || !(*this < other);
}

// ---------------------------------------------------------------------------------------------
// Data types.
// ---------------------------------------------------------------------------------------------

DataType StringToDataType(const std::string& text) {
  // Starts at 1 because entry 0 is the UNKNOWN name, which the fallthrough returns anyway. The
  // match is exact, including case.
  for (int i = 1; i < kNumDataTypes; ++i) {
    if (text == kDataTypeNames[i]) return static_cast<DataType>(i);
  }
  return DATA_TYPE_UNKNOWN;
}

// A number outside the table also gives "UNKNOWN", so this can be called on a damaged tag while
// building an error message.
std::string GetDataTypeString(const DataType type) {
  return IsKnownDataTypeNumber(type) ? kDataTypeNames[type] : kDataTypeNames[0];
}

// This and the next two tests rely on the enum order that the tables mirror: strings first, then
// BOOL up to SLICE, then DOUBLE. A type inserted in the wrong place would change its group.
bool IsStringDataType(const DataType type) {
  return type >= DATA_TYPE_STRING8 && type <= DATA_TYPE_STRING128;
}

bool IsIntegerDataType(const DataType type) {
  return type >= DATA_TYPE_BOOL && type <= DATA_TYPE_SLICE;
}

bool IsNumericDataType(const DataType type) {
  return type >= DATA_TYPE_BOOL && type <= DATA_TYPE_DOUBLE;
}

// BOOL is not in the list: its one bit is a plain 0 or 1, not a sign.
bool IsDataTypeTwosComplement(const DataType& type) {
  return type == DATA_TYPE_INT2 || type == DATA_TYPE_INT4 || type == DATA_TYPE_INT8 ||
         type == DATA_TYPE_INT16 || type == DATA_TYPE_INT32 || type == DATA_TYPE_INT64;
}

bool IsSignedDataType(const DataType type) {
  return IsDataTypeTwosComplement(type) || type == DATA_TYPE_DOUBLE;
}

// Compares width and signedness alone. INT8 counts as a subtype of INT16 but not of UINT16, since
// a two's-complement type needs a two's-complement supertype.
bool IsDataTypeSubType(const DataType sub, const DataType super) {
  if (GetValueNumBits(sub) > GetValueNumBits(super)) return false;
  return !IsDataTypeTwosComplement(sub) || IsDataTypeTwosComplement(super);
}

int GetValueNumBits(const DataType type) {
  if (!IsKnownDataTypeNumber(type)) FatalUnsupportedType(type, __func__);
  return kDataTypeBits[type];
}

// Rounds up to whole bytes, so types narrower than a byte still take one: INT4 gives (4 + 7) / 8 =
// 1.
int GetValueNumBytes(const DataType type) {
  if (!IsKnownDataTypeNumber(type)) FatalUnsupportedType(type, __func__);
  return (kDataTypeBits[type] + 7) / 8;
}

// The size follows from the tag alone: a STRING16 holding three characters still counts as 16
// bytes, and no held object is needed.
int GetValueNumBits(const GenericValue& value) { return GetValueNumBits(value.type_); }
int GetValueNumBytes(const GenericValue& value) { return GetValueNumBytes(value.type_); }

// Rounds up to the next available width, so 5 bits signed give INT8. One bit gives BOOL whatever
// is_signed says. Above 64 bits the call fails and type is left as UNKNOWN.
bool GetIntegerDataType(const bool is_signed, const int num_bits, DataType* type) {
  if (type == nullptr) return false;
  *type = DATA_TYPE_UNKNOWN;
  if (num_bits == 1) {
    *type = DATA_TYPE_BOOL;
  } else if (num_bits == 2) {
    *type = is_signed ? DATA_TYPE_INT2 : DATA_TYPE_UINT2;
  } else if (num_bits <= 4) {
    *type = is_signed ? DATA_TYPE_INT4 : DATA_TYPE_UINT4;
  } else if (num_bits <= 8) {
    *type = is_signed ? DATA_TYPE_INT8 : DATA_TYPE_UINT8;
  } else if (num_bits <= 16) {
    *type = is_signed ? DATA_TYPE_INT16 : DATA_TYPE_UINT16;
  } else if (num_bits <= 32) {
    *type = is_signed ? DATA_TYPE_INT32 : DATA_TYPE_UINT32;
  } else if (num_bits <= 64) {
    *type = is_signed ? DATA_TYPE_INT64 : DATA_TYPE_UINT64;
  } else {
    LogError(__FILE__, __LINE__, __func__, "Too many bits.");
    return false;
  }
  return true;
}

// Keeps the low bits that fit the type and silently drops the rest, so callers check the range
// first. Negative numbers arrive as 64-bit two's-complement patterns: -7 for INT4 ends in 1001,
// which SignExtend turns back into -7. A null output is ignored, which IsInteger uses when it
// merely tests a literal.
void SetIntegerGenericValue(const DataType type, const uint64_t bits, GenericValue* output) {
  if (output == nullptr) return;
  switch (type) {
    case DATA_TYPE_BOOL:
      SetHeld<BoolDataType>(type, (bits & 1) != 0, output);
      return;
    case DATA_TYPE_INT2:
      SetHeld<Int2DataType>(type, static_cast<int8_t>(SignExtend(bits, 2)), output);
      return;
    case DATA_TYPE_UINT2:
      SetHeld<Uint2DataType>(type, static_cast<uint8_t>(bits & 0x03), output);
      return;
    case DATA_TYPE_INT4:
      SetHeld<Int4DataType>(type, static_cast<int8_t>(SignExtend(bits, 4)), output);
      return;
    case DATA_TYPE_UINT4:
      SetHeld<Uint4DataType>(type, static_cast<uint8_t>(bits & 0x0F), output);
      return;
    case DATA_TYPE_INT8:
      SetHeld<Int8DataType>(type, static_cast<int8_t>(SignExtend(bits, 8)), output);
      return;
    case DATA_TYPE_UINT8:
      SetHeld<Uint8DataType>(type, static_cast<uint8_t>(bits), output);
      return;
    case DATA_TYPE_INT16:
      SetHeld<Int16DataType>(type, static_cast<int16_t>(SignExtend(bits, 16)), output);
      return;
    case DATA_TYPE_UINT16:
      SetHeld<Uint16DataType>(type, static_cast<uint16_t>(bits), output);
      return;
    case DATA_TYPE_INT32:
      SetHeld<Int32DataType>(type, static_cast<int32_t>(SignExtend(bits, 32)), output);
      return;
    case DATA_TYPE_UINT32:
      SetHeld<Uint32DataType>(type, static_cast<uint32_t>(bits), output);
      return;
    case DATA_TYPE_INT64:
      SetHeld<Int64DataType>(type, static_cast<int64_t>(bits), output);
      return;
    case DATA_TYPE_UINT64:
      SetHeld<Uint64DataType>(type, bits, output);
      return;
    case DATA_TYPE_SLICE:
      SetHeld<SliceDataType>(type, bits, output);
      return;
    default:
      FatalUnsupportedType(type, __func__);
  }
}

// The sign comes in is_negative and text carries digits plus an optional type suffix. A suffix
// fixes the type and the number must fit it; without one the narrowest suitable type is chosen.
// The value may be null to test a literal without storing it.
bool IsInteger(const bool is_negative, const std::string& text, GenericValue* value) {
  const LiteralSuffix* suffix = nullptr;
  for (const LiteralSuffix& candidate : kLiteralSuffixes) {
    if (string_utils::HasSuffixString(text, candidate.text)) {
      suffix = &candidate;
      break;
    }
  }
  // A minus sign with an unsigned, BOOL or SLICE suffix is refused, even for zero.
  if (suffix != nullptr && is_negative && !IsDataTypeTwosComplement(suffix->type)) return false;
  const std::string digits =
      suffix == nullptr ? text : string_utils::StripSuffixString(text, suffix->text);

  uint64_t magnitude = 0;
  if (!string_utils::IsAllDigits(digits) || !string_utils::Stoi(digits, &magnitude)) return false;
  // Keeps the negated pattern within int64_t; a larger magnitude would wrap round to a positive
  // number.
  if (is_negative && magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
  // The two's-complement pattern of the number; the magnitude of a negative one is below 2^63.
  const uint64_t bits = is_negative ? 0 - magnitude : magnitude;

  if (suffix != nullptr) {
    // Without this test SetIntegerGenericValue would cut off the high bits, and "300_UINT8" would
    // be stored as 44.
    if (magnitude > LiteralLimit(suffix->type)) return false;
    SetIntegerGenericValue(suffix->type, bits, value);
    return true;
  }
  if (value == nullptr) return true;

  DataType type;
  if (is_negative) {
    // The thresholds are the positive maxima, so the lowest number of a type moves to the next
    // wider one: -1 becomes INT2, -2 becomes INT4 and -128 becomes INT16.
    if (magnitude <= 1) {
      type = DATA_TYPE_INT2;
    } else if (magnitude <= 7) {
      type = DATA_TYPE_INT4;
    } else if (magnitude <= INT8_MAX) {
      type = DATA_TYPE_INT8;
    } else if (magnitude <= INT16_MAX) {
      type = DATA_TYPE_INT16;
    } else if (magnitude <= INT32_MAX) {
      type = DATA_TYPE_INT32;
    } else {
      type = DATA_TYPE_INT64;
    }
  } else if (magnitude <= 1) {
    // Without a minus sign the result is BOOL or an unsigned type: 1 becomes BOOL, 3 UINT2 and 200
    // UINT8. A non-negative literal gets a signed type just through its suffix.
    type = DATA_TYPE_BOOL;
  } else if (magnitude <= 3) {
    type = DATA_TYPE_UINT2;
  } else if (magnitude <= 15) {
    type = DATA_TYPE_UINT4;
  } else if (magnitude <= UINT8_MAX) {
    type = DATA_TYPE_UINT8;
  } else if (magnitude <= UINT16_MAX) {
    type = DATA_TYPE_UINT16;
  } else if (magnitude <= UINT32_MAX) {
    type = DATA_TYPE_UINT32;
  } else {
    type = DATA_TYPE_UINT64;
  }
  SetIntegerGenericValue(type, bits, value);
  return true;
}

bool IsDouble(const bool allow_negative, const std::string& text, GenericValue* value) {
  if (!allow_negative && string_utils::HasPrefixString(text, "-")) return false;
  const std::string number = string_utils::StripSuffixString(text, "_DOUBLE");
  if (!string_utils::IsNumeric(number)) return false;
  // A null value asks whether the text is numeric, so the answer then rests on IsNumeric and no
  // conversion is tried.
  if (value == nullptr) return true;
  double parsed = 0.0;
  if (!string_utils::Stod(number, &parsed)) return false;
  SetHeld<DoubleDataType>(DATA_TYPE_DOUBLE, parsed, value);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Single values.
// ---------------------------------------------------------------------------------------------

bool ParseGenericValue(const DataType type, const std::string& text, GenericValue* value) {
  // Reads text as the given type without picking a narrower one, so "abc" parsed as STRING32 stays
  // STRING32. Empty text is refused for string types as well.
  if (value == nullptr || text.empty()) return false;
  if (type == DATA_TYPE_UNKNOWN || !IsKnownDataTypeNumber(type)) {
    FatalUnsupportedType(type, __func__);
  }
  if (IsStringDataType(type)) {
    // Text over the capacity is fatal here, unlike a number out of range, which returns false.
    if (text.size() > static_cast<size_t>(GetValueNumBytes(type))) {
      LogFatal(__FILE__, __LINE__, __func__, "length too big.");
    }
    SetHeld<StringDataType>(type, text, value);
    return true;
  }
  if (type == DATA_TYPE_DOUBLE) {
    double parsed = 0.0;
    if (!string_utils::Stod(text, &parsed)) return false;
    SetHeld<DoubleDataType>(type, parsed, value);
    return true;
  }
  // Two's-complement types leave their result in signed_value and the others in magnitude; the
  // call after the switch picks one by type. A case that fills the wrong variable would store 0.
  int64_t signed_value = 0;
  uint64_t magnitude = 0;
  bool ok = false;
  switch (type) {
    case DATA_TYPE_BOOL:
      ok = text == "0" || text == "1";
      magnitude = text == "1" ? 1 : 0;
      break;
    case DATA_TYPE_INT2:
      ok = ParseIntegerInRange<int>(text, -2, 1, &signed_value);
      break;
    case DATA_TYPE_UINT2:
      ok = ParseIntegerInRange<int>(text, 0, 3, &signed_value);
      // UINT2 and UINT4 are parsed through the signed range check, so their result has to be moved
      // to the variable used for unsigned types.
      magnitude = static_cast<uint64_t>(signed_value);
      break;
    case DATA_TYPE_INT4:
      ok = ParseIntegerInRange<int>(text, -8, 7, &signed_value);
      break;
    case DATA_TYPE_UINT4:
      ok = ParseIntegerInRange<int>(text, 0, 15, &signed_value);
      magnitude = static_cast<uint64_t>(signed_value);
      break;
    case DATA_TYPE_INT8:
      ok = ParseIntegerInRange<char>(text, INT8_MIN, INT8_MAX, &signed_value);
      break;
    case DATA_TYPE_UINT8:
      ok = ParseUnsignedInteger<unsigned char>(text, &magnitude);
      break;
    case DATA_TYPE_INT16:
      ok = ParseIntegerInRange<short>(text, INT16_MIN, INT16_MAX, &signed_value);
      break;
    case DATA_TYPE_UINT16:
      ok = ParseUnsignedInteger<unsigned short>(text, &magnitude);
      break;
    case DATA_TYPE_INT32:
      ok = ParseIntegerInRange<int>(text, INT32_MIN, INT32_MAX, &signed_value);
      break;
    case DATA_TYPE_UINT32:
      ok = ParseUnsignedInteger<unsigned int>(text, &magnitude);
      break;
    case DATA_TYPE_INT64:
      ok = ParseIntegerInRange<int64_t>(text, INT64_MIN, INT64_MAX, &signed_value);
      break;
    default:  // UINT64 and SLICE.
      ok = ParseUnsignedInteger<uint64_t>(text, &magnitude);
      break;
  }
  if (!ok) return false;
  SetIntegerGenericValue(
      type, IsDataTypeTwosComplement(type) ? static_cast<uint64_t>(signed_value) : magnitude,
      value);
  return true;
}

// Reads characters '0' and '1' with the most significant bit first. Numbers must have exactly the
// width of their type, while strings may be shorter than their capacity but must consist of whole
// bytes.
bool ParseGenericValueFromTwosComplementString(const DataType type, const std::string& bits,
                                               GenericValue* value) {
  if (value == nullptr || bits.empty()) return false;
  if (type == DATA_TYPE_UNKNOWN || type == DATA_TYPE_DOUBLE || !IsKnownDataTypeNumber(type)) {
    FatalUnsupportedType(type, __func__);
  }
  if (IsStringDataType(type)) {
    // A text of more bytes than the capacity would break the type, so it is refused like a
    // length that is not a whole number of bytes.
    if (bits.size() % 8 != 0 || bits.size() / 8 > static_cast<size_t>(GetValueNumBytes(type))) {
      LogWrongBitStringLength(type, bits);
      return false;
    }
    std::vector<unsigned char> bytes;
    string_utils::BinaryStringToCharVector(bits, &bytes);
    SetHeld<StringDataType>(type, std::string(bytes.begin(), bytes.end()), value);
    return true;
  }
  if (type == DATA_TYPE_BOOL) {
    // Tested before the general length check, so a bad BOOL returns false without a log entry.
    if (bits != "0" && bits != "1") return false;
    SetHeld<BoolDataType>(type, bits == "1", value);
    return true;
  }
  // There is no padding or sign extension of short input: an INT16 given as eight characters is
  // refused, since its sign bit would be unclear.
  if (bits.size() != static_cast<size_t>(GetValueNumBits(type))) {
    LogWrongBitStringLength(type, bits);
    return false;
  }
  int64_t signed_value = 0;
  uint64_t magnitude = 0;
  bool ok = false;
  switch (type) {
    case DATA_TYPE_INT2:
    case DATA_TYPE_UINT2: {
      // The index is the unsigned reading, and subtracting 4 from the upper half gives the signed
      // one: "10" is 2 for UINT2 and -2 for INT2, "11" is 3 and -1.
      const char* const patterns[] = {"00", "01", "10", "11"};
      for (int i = 0; i < 4; ++i) {
        if (bits == patterns[i]) {
          ok = true;
          magnitude = i;
          signed_value = i < 2 ? i : i - 4;
        }
      }
      break;
    }
    case DATA_TYPE_INT4:
      // Reads the lower three bits and gives the top bit the weight -8: "1011" yields 3 from
      // "011", then 3 - 8 = -5. Here magnitude is just a scratch value, as INT4 is stored from
      // signed_value.
      ok = ReadBinary<unsigned char>(bits.substr(1), &magnitude);
      signed_value = static_cast<int64_t>(magnitude) - (bits[0] == '1' ? 8 : 0);
      break;
    case DATA_TYPE_UINT4:
    case DATA_TYPE_UINT8:
      ok = ReadBinary<unsigned char>(bits, &magnitude);
      break;
    case DATA_TYPE_INT8:
      ok = ReadTwosComplement<char>(bits, &signed_value);
      break;
    case DATA_TYPE_UINT16:
      ok = ReadBinary<unsigned short>(bits, &magnitude);
      break;
    case DATA_TYPE_INT16:
      ok = ReadTwosComplement<short>(bits, &signed_value);
      break;
    case DATA_TYPE_UINT32:
      ok = ReadBinary<unsigned int>(bits, &magnitude);
      break;
    case DATA_TYPE_INT32:
      ok = ReadTwosComplement<int>(bits, &signed_value);
      break;
    case DATA_TYPE_INT64:
      ok = ReadTwosComplement<long long>(bits, &signed_value);
      break;
    default:  // UINT64 and SLICE.
      ok = ReadBinary<unsigned long long>(bits, &magnitude);
      break;
  }
  if (!ok) return false;
  SetIntegerGenericValue(
      type, IsDataTypeTwosComplement(type) ? static_cast<uint64_t>(signed_value) : magnitude,
      value);
  return true;
}

// Returns exactly GetValueNumBytes(type) bytes, most significant first; INT16 -2 gives FF FE. It
// has no failure result, so an unsupported type, a missing object or a value too large for its
// type is fatal.
std::vector<unsigned char> GetTwosComplementByteString(const GenericValue& value) {
  const DataType type = value.type_;
  if (type == DATA_TYPE_DOUBLE) {
    LogFatal(__FILE__, __LINE__, __func__,
             "GetTwosComplementByteString() for double is currently unsupported.");
  }
  if (type == DATA_TYPE_UNKNOWN || !IsKnownDataTypeNumber(type)) {
    FatalUnsupportedType(type, __func__);
  }
  const int num_bytes = GetValueNumBytes(type);
  if (IsStringDataType(type)) {
    const std::string* text = HeldText(value);
    if (text == nullptr) FatalNoHeldObject(type, __func__);
    if (text->size() > static_cast<size_t>(num_bytes)) {
      LogFatal(__FILE__, __LINE__, __func__, "length too big");
    }
    // Text is right-aligned behind zero bytes: "ab" as STRING8 gives six zeros, then 'a' and 'b'.
    // GetBit counts from the end of the text to agree with this layout.
    std::vector<unsigned char> bytes(num_bytes - text->size(), 0);
    bytes.insert(bytes.end(), text->begin(), text->end());
    return bytes;
  }
  if (type == DATA_TYPE_UINT64 || type == DATA_TYPE_SLICE) {
    uint64_t unsigned_value = 0;
    if (!GetUnsignedIntegerValue(value, &unsigned_value)) FatalNoHeldObject(type, __func__);
    return BigEndianBytes(unsigned_value, num_bytes);
  }
  int64_t signed_value = 0;
  if (!ReadSigned(value, &signed_value)) FatalNoHeldObject(type, __func__);
  // INT2 and INT4 are held in wider integers, so an object set without SetIntegerGenericValue
  // could be out of range. The masks below would then turn it into another number, such as 5 into
  // 1 for INT2.
  if (type == DATA_TYPE_INT2 && (signed_value < -2 || signed_value > 1)) {
    LogFatal(__FILE__, __LINE__, __func__,
             "Invalid value for INT2: " + Itoa(static_cast<int>(signed_value)));
  }
  if (type == DATA_TYPE_INT4 && (signed_value < -8 || signed_value > 7)) {
    LogFatal(__FILE__, __LINE__, __func__,
             "Invalid value for INT4: " + Itoa(static_cast<int>(signed_value)));
  }
  uint64_t pattern = static_cast<uint64_t>(signed_value);
  // INT2 and INT4 keep only their own bits; the high bits of the byte stay zero.
  if (type == DATA_TYPE_INT2) pattern &= 0x03;
  // For example, -5 becomes 0x0B instead of 0xFB.
  if (type == DATA_TYPE_INT4) pattern &= 0x0F;
  return BigEndianBytes(pattern, num_bytes);
}

// The precision affects DOUBLE alone. UNKNOWN is printed by name instead of being fatal, and a
// missing object gives an empty text, which for string types looks the same as a held empty
// string.
std::string GetGenericValueString(const GenericValue& value, const int precision) {
  const DataType type = value.type_;
  if (type == DATA_TYPE_UNKNOWN) return "UNKNOWN";
  if (!IsKnownDataTypeNumber(type)) FatalUnsupportedType(type, __func__);
  if (IsStringDataType(type)) {
    const std::string* text = HeldText(value);
    return text == nullptr ? "" : *text;
  }
  if (type == DATA_TYPE_DOUBLE) {
    const DoubleDataType* held = HeldAs<DoubleDataType>(value);
    return held == nullptr ? "" : Itoa(held->value_, precision);
  }
  if (type == DATA_TYPE_BOOL) {
    const BoolDataType* held = HeldAs<BoolDataType>(value);
    return held == nullptr ? "" : (held->value_ ? "1" : "0");
  }
  if (type == DATA_TYPE_UINT64 || type == DATA_TYPE_SLICE) {
    uint64_t unsigned_value = 0;
    if (!GetUnsignedIntegerValue(value, &unsigned_value)) return "";
    return Itoa(static_cast<unsigned long long>(unsigned_value));
  }
  int64_t signed_value = 0;
  if (!ReadSigned(value, &signed_value)) return "";
  return Itoa(static_cast<long long>(signed_value));
}

std::string GetGenericValueString(const GenericValue& value) {
  return GetGenericValueString(value, -1);
}

// Index 0 is the least significant bit, in the last byte of the byte string. The index must be
// below the bit width of the type, so BOOL accepts just 0 and INT4 accepts 0 to 3.
bool GetBit(const uint64_t& index, const GenericValue& value) {
  const DataType type = value.type_;
  if (type == DATA_TYPE_UNKNOWN || type == DATA_TYPE_DOUBLE || !IsKnownDataTypeNumber(type)) {
    FatalUnsupportedType(type, __func__);
  }
  if (index >= static_cast<uint64_t>(GetValueNumBits(type))) {
    LogFatal(__FILE__, __LINE__, __func__, "bit index too high.");
  }
  // Strings are read in place, which avoids building the padded byte vector for a single bit.
  if (IsStringDataType(type)) {
    const std::string* text = HeldText(value);
    if (text == nullptr) FatalNoHeldObject(type, __func__);
    // Bits beyond the text lie in the zero bytes that precede it in the byte string.
    if (index >= 8 * static_cast<uint64_t>(text->size())) return false;
    // For "ab" and index 8 the position is 2 - 1 - 1 = 0, so this is the lowest bit of 'a'.
    const unsigned char byte = static_cast<unsigned char>((*text)[text->size() - 1 - index / 8]);
    return ((byte >> (index % 8)) & 1) != 0;
  }
  const std::vector<unsigned char> bytes = GetTwosComplementByteString(value);
  // For INT16 -2, bytes FF FE, index 0 reads the lowest bit of FE, which is 0, and index 9 reads
  // bit 1 of FF, which is 1.
  const unsigned char byte = bytes[bytes.size() - 1 - index / 8];
  return ((byte >> (index % 8)) & 1) != 0;
}

// Returns false for UINT64 and SLICE even when the number is small, because ReadSigned does not
// cover them.
bool GetSignedIntegerValue(const GenericValue& value, int64_t* output) {
  if (output == nullptr) return false;
  return ReadSigned(value, output);
}

// Covers all integer types. UINT64 and SLICE are read directly to keep their full range; the rest
// pass through ReadSigned, and a negative number returns false with output unchanged.
bool GetUnsignedIntegerValue(const GenericValue& value, uint64_t* output) {
  if (output == nullptr) return false;
  if (value.type_ == DATA_TYPE_UINT64) {
    const Uint64DataType* held = HeldAs<Uint64DataType>(value);
    if (held == nullptr) return false;
    *output = held->value_;
    return true;
  }
  if (value.type_ == DATA_TYPE_SLICE) {
    const SliceDataType* held = HeldAs<SliceDataType>(value);
    if (held == nullptr) return false;
    *output = held->value_;
    return true;
  }
  int64_t signed_value = 0;
  if (!ReadSigned(value, &signed_value) || signed_value < 0) return false;
  *output = static_cast<uint64_t>(signed_value);
  return true;
}

}  // namespace math_utils
