#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace math_utils {

// The type of a typed value. Values are fixed; each type's print form is its name without the
// "DATA_TYPE_" prefix ("INT4", "STRING128").
enum DataType : int32_t {
  DATA_TYPE_UNKNOWN = 0,
  // Texts of at most 8, 16, 24, 32, 64 and 128 characters.
  DATA_TYPE_STRING8 = 1,
  DATA_TYPE_STRING16 = 2,
  DATA_TYPE_STRING24 = 3,
  DATA_TYPE_STRING32 = 4,
  DATA_TYPE_STRING64 = 5,
  DATA_TYPE_STRING128 = 6,
  DATA_TYPE_BOOL = 7,
  // INT2 and INT4 hold -2..1 and -8..7; UINT2 and UINT4 0..3 and 0..15; each in one byte.
  DATA_TYPE_INT2 = 8,
  DATA_TYPE_UINT2 = 9,
  DATA_TYPE_INT4 = 10,
  DATA_TYPE_UINT4 = 11,
  DATA_TYPE_INT8 = 12,
  DATA_TYPE_UINT8 = 13,
  DATA_TYPE_INT16 = 14,
  DATA_TYPE_UINT16 = 15,
  DATA_TYPE_INT32 = 16,
  DATA_TYPE_UINT32 = 17,
  DATA_TYPE_INT64 = 18,
  DATA_TYPE_UINT64 = 19,
  // An unsigned 64-bit quantity told apart from UINT64 by its type alone.
  DATA_TYPE_SLICE = 20,
  DATA_TYPE_DOUBLE = 21,
};

// ---------------------------------------------------------------------------------------------
// Held objects. GenericDataType is the base of sixteen final classes, each holding one value in
// value_. clone() returns a new copy owned by the caller.
// ---------------------------------------------------------------------------------------------

class GenericDataType {
 public:
  virtual ~GenericDataType() = default;
  virtual std::unique_ptr<GenericDataType> clone() const = 0;

 protected:
  GenericDataType() = default;
  GenericDataType(const GenericDataType&) = default;
  GenericDataType& operator=(const GenericDataType&) = default;
};

// BOOL.
class BoolDataType final : public GenericDataType {
 public:
  explicit BoolDataType(bool value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<BoolDataType>(*this);
  }
  bool value_;
};

// INT2, -2..1.
class Int2DataType final : public GenericDataType {
 public:
  explicit Int2DataType(int8_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<Int2DataType>(*this);
  }
  int8_t value_;
};

// INT4, -8..7.
class Int4DataType final : public GenericDataType {
 public:
  explicit Int4DataType(int8_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<Int4DataType>(*this);
  }
  int8_t value_;
};

// INT8.
class Int8DataType final : public GenericDataType {
 public:
  explicit Int8DataType(int8_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<Int8DataType>(*this);
  }
  int8_t value_;
};

// INT16.
class Int16DataType final : public GenericDataType {
 public:
  explicit Int16DataType(int16_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<Int16DataType>(*this);
  }
  int16_t value_;
};

// INT32.
class Int32DataType final : public GenericDataType {
 public:
  explicit Int32DataType(int32_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<Int32DataType>(*this);
  }
  int32_t value_;
};

// INT64.
class Int64DataType final : public GenericDataType {
 public:
  explicit Int64DataType(int64_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<Int64DataType>(*this);
  }
  int64_t value_;
};

// UINT2, 0..3.
class Uint2DataType final : public GenericDataType {
 public:
  explicit Uint2DataType(uint8_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<Uint2DataType>(*this);
  }
  uint8_t value_;
};

// UINT4, 0..15.
class Uint4DataType final : public GenericDataType {
 public:
  explicit Uint4DataType(uint8_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<Uint4DataType>(*this);
  }
  uint8_t value_;
};

// UINT8.
class Uint8DataType final : public GenericDataType {
 public:
  explicit Uint8DataType(uint8_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<Uint8DataType>(*this);
  }
  uint8_t value_;
};

// UINT16.
class Uint16DataType final : public GenericDataType {
 public:
  explicit Uint16DataType(uint16_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<Uint16DataType>(*this);
  }
  uint16_t value_;
};

// UINT32.
class Uint32DataType final : public GenericDataType {
 public:
  explicit Uint32DataType(uint32_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<Uint32DataType>(*this);
  }
  uint32_t value_;
};

// UINT64.
class Uint64DataType final : public GenericDataType {
 public:
  explicit Uint64DataType(uint64_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<Uint64DataType>(*this);
  }
  uint64_t value_;
};

// SLICE.
class SliceDataType final : public GenericDataType {
 public:
  explicit SliceDataType(uint64_t value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<SliceDataType>(*this);
  }
  uint64_t value_;
};

// DOUBLE.
class DoubleDataType final : public GenericDataType {
 public:
  explicit DoubleDataType(double value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<DoubleDataType>(*this);
  }
  double value_;
};

// STRING8 .. STRING128.
class StringDataType final : public GenericDataType {
 public:
  explicit StringDataType(const std::string& value) : value_(value) {}
  std::unique_ptr<GenericDataType> clone() const override {
    return std::make_unique<StringDataType>(*this);
  }
  std::string value_;
};

// ---------------------------------------------------------------------------------------------
// One typed value. Invariant: a held object is of the class that type_ names (StringDataType for
// the six string types); value_ may be empty. Copies clone the held object.
// ---------------------------------------------------------------------------------------------

struct GenericValue {
  DataType type_ = DATA_TYPE_UNKNOWN;
  std::unique_ptr<GenericDataType> value_;

  GenericValue() = default;
  GenericValue(const DataType type, std::unique_ptr<GenericDataType> value)
      : type_(type), value_(std::move(value)) {}
  GenericValue(const GenericValue& other);
  GenericValue& operator=(const GenericValue& other);
  GenericValue(GenericValue&& other) = default;
  GenericValue& operator=(GenericValue&& other) = default;

  // Holds a copy of text, typed by its length: up to 8 characters STRING8, up to 16 STRING16, ...,
  // up to 128 STRING128. A longer text is a fatal error "Unsupported string length: <length>".
  void SetStringGenericValue(const std::string& text);

  // Both operands must have the same type, else == and < are false. Strings compare byte-wise,
  // BOOL and the unsigned types unsigned, the two's-complement types signed, DOUBLE as ordered
  // doubles (a NaN equals nothing and is below nothing). A value without held object compares
  // false. DATA_TYPE_UNKNOWN or a number outside the enumeration is a fatal error.
  // The other four are built from == and <: so NaN > 1 and INT8 5 > INT16 5 are true.
  bool operator==(const GenericValue& other) const;
  bool operator<(const GenericValue& other) const;
  bool operator!=(const GenericValue& other) const;
  bool operator<=(const GenericValue& other) const;
  bool operator>(const GenericValue& other) const;
  bool operator>=(const GenericValue& other) const;
};

// ---------------------------------------------------------------------------------------------
// Data types.
// ---------------------------------------------------------------------------------------------

// The type whose print form equals text exactly (case-sensitive); DATA_TYPE_UNKNOWN otherwise.
DataType StringToDataType(const std::string& text);
// The print form; "UNKNOWN" for DATA_TYPE_UNKNOWN and any number outside 1..21.
std::string GetDataTypeString(const DataType type);

// Type groups; false for any number outside the enumeration.
bool IsStringDataType(const DataType type);           // STRING8 .. STRING128
bool IsIntegerDataType(const DataType type);          // BOOL, INT2 .. UINT64, SLICE
bool IsNumericDataType(const DataType type);          // BOOL .. DOUBLE
bool IsDataTypeTwosComplement(const DataType& type);  // INT2, INT4, ..., INT64
bool IsSignedDataType(const DataType type);           // the two's-complement types and DOUBLE

// True when sub's bit count is at most super's and, for a two's-complement sub, super is one too.
// For any other sub the widths alone decide (UINT8 is a subtype of INT8; DOUBLE of STRING8).
bool IsDataTypeSubType(const DataType sub, const DataType super);

// Bits and bytes a value of the type occupies (INT4: 4 bits in 1 byte; STRING24: 192 bits in 24
// bytes; DATA_TYPE_UNKNOWN: 0). A number outside the enumeration is a fatal error
// "Unsupported DataType: <number>".
int GetValueNumBits(const DataType type);
int GetValueNumBytes(const DataType type);
int GetValueNumBits(const GenericValue& value);
int GetValueNumBytes(const GenericValue& value);

// The narrowest integer type of at least num_bits bits: 1 gives BOOL whatever the sign, 2 INT2 or
// UINT2, up to 4 (and 0 or below) INT4 or UINT4, then 8, 16, 32, 64. Above 64 logs "Too many
// bits." and returns false. *type is DATA_TYPE_UNKNOWN unless the call succeeds; null: false.
bool GetIntegerDataType(const bool is_signed, const int num_bits, DataType* type);

// Reads an unsigned decimal integer with an optional type suffix ("_BIT", "_BOOL", "_INT2" ...
// "_UINT64", "_SLICE"); a caller that met a leading '-' strips it and sets is_negative. With a
// suffix the magnitude must fit the type (the same limit for both signs, so "8_INT4" negative
// fails), and a negative BOOL, SLICE or unsigned type fails. Without a suffix the value takes the
// narrowest type that holds it: BOOL, UINT2, UINT4, UINT8, ... when not negative, INT2, INT4,
// INT8, ... when negative. A null value only tests the text. False for any refused text.
bool IsInteger(const bool is_negative, const std::string& text, GenericValue* value);
// Reads a decimal number with an optional "_DOUBLE" suffix into a DOUBLE; a leading '-' only when
// allow_negative. A null value only tests the text. False for any refused text.
bool IsDouble(const bool allow_negative, const std::string& text, GenericValue* value);

// ---------------------------------------------------------------------------------------------
// Reading, writing and inspecting single values. On a false result the output is untouched.
// ---------------------------------------------------------------------------------------------

// Gives *output the integer type `type` holding the low bits of `bits`: the type's width read as
// two's complement for INT2 .. INT64, as unsigned for UINT2 .. UINT64 and SLICE, bit 0 for BOOL.
// Nothing happens for a null output; any other type is a fatal error "Unsupported DataType: <n>".
void SetIntegerGenericValue(const DataType type, const uint64_t bits, GenericValue* output);

// Reads decimal text as a value of the given type: a string type stores the text itself (fatal
// "length too big." beyond its capacity); BOOL takes "0" or "1"; the integer types must parse and
// lie in the type's range; DOUBLE through string_utils::Stod. False for a null output, an empty
// text or a refused text. DATA_TYPE_UNKNOWN or a number outside the enumeration is fatal.
bool ParseGenericValue(const DataType type, const std::string& text, GenericValue* value);

// Reads a bit string (most significant bit first) as a value of the given type. The text must
// have the type's bit count (INT2: 2, INT4: 4, ... 64), a multiple of 8 for the string types (at
// most their capacity), any length for BOOL ("0" or "1"); a wrong length logs
// "Unexpected 2's complement representation of a <type>: <bits>" (signed types) or "Unexpected
// binary string representation of a <type>: <bits>" (unsigned types; "... of a string: " for
// strings) and returns false. Other refused texts return false silently. DOUBLE, UNKNOWN and
// numbers outside the enumeration are fatal.
bool ParseGenericValueFromTwosComplementString(const DataType type, const std::string& bits,
                                               GenericValue* value);

// The value's bit pattern as GetValueNumBytes(type) bytes, most significant first: strings
// right-aligned behind zero bytes, INT2 and INT4 in the low bits of one byte, wider integers
// big-endian two's complement. Fatal: DOUBLE, a string longer than its capacity, an INT2 or INT4
// out of range, a missing held object, DATA_TYPE_UNKNOWN or a number outside the enumeration.
std::vector<unsigned char> GetTwosComplementByteString(const GenericValue& value);

// The value as text: the string itself, "1"/"0" for BOOL, integers in decimal, DOUBLE through
// string_utils::Itoa with precision (-1: six significant digits), "UNKNOWN" for
// DATA_TYPE_UNKNOWN, "" for a missing held object. A number outside the enumeration is fatal.
std::string GetGenericValueString(const GenericValue& value, const int precision);
std::string GetGenericValueString(const GenericValue& value);

// Bit `index` of the byte string (bit 0 = least significant bit of the last byte). Fatal: an
// index at or beyond the type's bit count ("bit index too high."), DOUBLE, DATA_TYPE_UNKNOWN, a
// number outside the enumeration, a missing held object.
bool GetBit(const uint64_t& index, const GenericValue& value);

// The value as a 64-bit integer: sign-extended for the two's-complement types, zero-extended for
// BOOL and UINT2 .. UINT32. False for UINT64, SLICE, non-integer types, a missing held object
// and a null output.
bool GetSignedIntegerValue(const GenericValue& value, int64_t* output);
// As unsigned: BOOL, UINT2 .. UINT64 and SLICE, and two's-complement values that are not
// negative. False otherwise.
bool GetUnsignedIntegerValue(const GenericValue& value, uint64_t* output);

}  // namespace math_utils
