#pragma once

#include <string>

#include "MathUtils/data_structures.h"
#include "MathUtils/generic_values.h"

namespace math_utils {

// ---------------------------------------------------------------------------------------------
// Names and operator texts.
// ---------------------------------------------------------------------------------------------

// "IDENTITY", "NOT", "AND", ..., "LTE"; "UNKNOWN" for any value outside 1..12.
std::string GetBooleanOperationString(const BooleanOperation op);
// The operation whose name equals text exactly. "UNKNOWN" gives BOOL_OP_UNKNOWN silently; any
// other text logs "Unable to GetBooleanOperation() for input: '<text>'." and gives
// BOOL_OP_UNKNOWN.
BooleanOperation GetBooleanOperation(const std::string& text);

// Operator texts: " AND ", " == ", " + ", "sqrt", "^", ... Any value without a text (0 included) is
// a fatal error "Unknown operation, or unexpected self-operation: <number>".
std::string GetOpString(const BooleanOperation op);
std::string GetOpString(const ComparisonOperation op);
std::string GetOpString(const ArithmeticOperation op);
// The text of the member that type_ names (math_op_ through the formula printer); "" for
// OPERATION_TYPE_NONE and unknown types.
std::string GetOpString(const OperationHolder& op);
// The argument wrapped in a single-term operation: "|x|", "-(x)", "(x)!", "sqrt(x)"; for Boolean
// operations IDENTITY gives x and NOT "!(x)". Any other operation is the fatal error above.
std::string GetOpString(const ArithmeticOperation op, const std::string& argument);
std::string GetOpString(const BooleanOperation op, const std::string& argument);

// ---------------------------------------------------------------------------------------------
// Single-term operations: *output = op(operand). False (output untouched) for a null output or an
// operand the operation does not take.
// ---------------------------------------------------------------------------------------------

// IDENTITY copies the operand. NOT inverts every bit of its byte string within the operand's own
// type (strings keep their capacity; -v-1 for signed integers, max-v for unsigned ones); a DOUBLE
// is refused. Two-term operations log "Operator is not a single-term op: <op text>".
bool ApplyOperator(const BooleanOperation& op, const GenericValue& operand, GenericValue* output);
// Numeric operands only. DOUBLE gives DOUBLE (factorial of a non-negative whole number; square
// root of a non-negative value; both log their refusals). Two's-complement operands give INT64
// (ABS, NEGATE, SQRT truncated) or UINT64 (FACTORIAL, modulo 2^64; a negative operand fails
// silently); other integers UINT64 (ABS, FACTORIAL, SQRT) or INT64 (NEGATE). Arithmetic wraps in
// 64 bits. Two-term operations log "Operator is not a single-term op: <op text>".
bool ApplyOperator(const ArithmeticOperation& op, const GenericValue& operand,
                   GenericValue* output);
// Dispatches on type_ to the MATH, BOOLEAN or ARITHMETIC form; false for any other type_.
bool ApplyOperator(const OperationHolder& op, const GenericValue& operand, GenericValue* output);
// Not available: a fatal error "This method not yet implemented.".
bool ApplyOperator(const MathOperation& op, const GenericValue& operand, GenericValue* output);

// ---------------------------------------------------------------------------------------------
// Two-term operations: *output = one op two. False (output untouched) for a null output or
// operands the operation does not take.
// ---------------------------------------------------------------------------------------------

// Bitwise on the two byte strings, the shorter widened with leading zero bytes. Refuses DOUBLE
// and a string paired with a non-string. A string first operand gives a string of the longer
// capacity; otherwise the result is signed when either type is signed, typed by the byte count
// (INT16/UINT16, INT32/UINT32, INT64/UINT64) or, for one byte, by the larger bit count of the two
// types (INT8, INT4, INT2 or UINT8, UINT4, UINT2, BOOL).
bool MergeValuesViaOperator(const BooleanOperation& op, const GenericValue& one,
                            const GenericValue& two, GenericValue* output);
// A BOOL answer. Strings compare byte-wise with strings only, DOUBLE with DOUBLE only (NaN is
// unordered: only NEQ holds); integers of any types compare by value, a negative signed value
// lying below every UINT64 or SLICE value.
bool MergeValuesViaOperator(const ComparisonOperation& op, const GenericValue& one,
                            const GenericValue& two, GenericValue* output);
// Refuses strings. With a DOUBLE on either side both must be numeric and the result is DOUBLE;
// POW refuses a negative base with a non-integer exponent and 0 to a power not above 0 (both
// logged). Otherwise integers: INT64 results in 64-bit two's-complement arithmetic, UINT64 when
// both operands are UINT64/SLICE or one is and the other is not negative (SUB then gives INT64);
// DIV truncates toward zero, POW is the double power truncated toward zero. Integer division by
// zero, and a power or quotient that does not fit the result type, log an error and fail.
bool MergeValuesViaOperator(const ArithmeticOperation& op, const GenericValue& one,
                            const GenericValue& two, GenericValue* output);
// Dispatches on type_ to the family's form; false for OPERATION_TYPE_NONE and unknown types.
bool MergeValuesViaOperator(const OperationHolder& op, const GenericValue& one,
                            const GenericValue& two, GenericValue* output);
// Not available: a fatal error "This method not yet implemented.".
bool MergeValuesViaOperator(const MathOperation& op, const GenericValue& one,
                            const GenericValue& two, GenericValue* output);

}  // namespace math_utils
