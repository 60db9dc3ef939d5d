// The evaluation of arithmetic, the math functions, the string functions
// and CAST over typed values: what the expression nodes compute, apart from
// the tree.  Each routine writes its result into `result` (the node's own
// value) and leaves its arguments unchanged.
//
// Nulls: arithmetic propagates them; the math functions other than ABS and
// SQR read their argument as a number and so raise 30016 "Value is Null"
// for a null one, as do SUBSTRING's start and length; the string functions
// treat a null text as empty where the dialect says so (LENGTH(NULL) = 0,
// 'a' || NULL = 'a').
//
// Narrow text is UTF-8: LENGTH, POS and SUBSTRING count characters, CAST
// to a narrow string type of n keeps at most n bytes and never cuts a
// character in half.  Wide text counts UTF-16 units and keeps surrogate
// pairs whole.
#pragma once

#include "engine/base/engine_types.h"
#include "engine/base/typed_value.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

using TDIZValueArgs = std::span<const TDIZVariant* const>;

// +, negation, *, /, ABS .. SQRT, RAND and ROUND.  Arguments as the parser
// gives them: doADD two or more terms (each subtracted term a negation),
// doSUB one, doMUL and doDIV two, POWER two, ROUND one to three (the third
// the reserved-word ordinal of the mode word), the others one.  Another
// operator raises 30121 "Unknown operator: '%s'".  A division by zero
// raises 30128; math results outside the function's domain raise the
// runtime's floating-point errors (EInvalidOp, EZeroDivide, EOverflow);
// CEIL, FLOOR and one-argument ROUND give 32-bit integers and raise
// EIntOverflow beyond them.
void EvaluateArithmetic(TDIZDataOperator op, TDIZValueArgs args, TDIZVariant& result);

// The result type of a math function (ABS .. SQRT), given its first
// argument's type and its argument count; aftUnknown for +, -, * and /,
// whose type follows the common type of their operands.
TDIZAdvancedFieldType MathFunctionType(TDIZDataOperator op, int32_t argCount, TDIZAdvancedFieldType firstArgType);

// The mode of ROUND's third argument (a reserved-word ordinal): HALFEVEN
// .. RNDUP give modes 1 .. 9.  Any other word raises 30505 "Argument
// expected for function 'ROUND' at line %d, column %d" with the position.
uint8_t RoundingModeOfWord(int32_t reservedWordOrdinal, int32_t line, int32_t column);
bool IsRoundingModeWord(int32_t reservedWordOrdinal);

// ||, UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POS (sought, searched) and
// SUBSTRING (text, start [, length]).  Another operator raises 30131
// "Unknown operator: '%s'".
void EvaluateStringFunction(TDIZDataOperator op, TDIZValueArgs args, TDIZVariant& result);

// UPPER .. RTRIM and SUBSTRING keep a string argument's type (a memo gives
// aftString, a wide memo aftWideString); LENGTH and POS are aftInteger;
// aftUnknown for || (the common type of its operands).
TDIZAdvancedFieldType StringFunctionType(TDIZDataOperator op, TDIZAdvancedFieldType firstArgType);

// CAST of value (in place) to castType.  String targets cut the text to
// maxLength (negative: 4096); other targets convert, and a conversion the
// value cannot take raises the typed value's error.
void CastValue(TDIZVariant& value, TDIZAdvancedFieldType castType, int32_t maxLength);
inline constexpr int32_t DefaultCastStringLength = 4096;

// The declared size of a CAST to a string type without a size, from the
// operand's type and size; 0 for other targets.  An operand of unknown
// type raises 30466 "Unsupported data type '%s'".
int32_t CastDataSize(TDIZAdvancedFieldType castType, TDIZAdvancedFieldType operandType, int32_t operandSize);

// The column type of an SQL type name (any letter case): the first row of
// the type table with that name; aftUnknown when there is none.
TDIZAdvancedFieldType SQLTypeNameToFieldType(std::string_view name);

// The display text of an operator in messages: "=", "<>", ..., "COUNT(*)"
// for the operators from doEQ to doCOUNTALL that have one, "unknown" for
// every other.
std::string OperatorToText(TDIZDataOperator op);

}  // namespace engine
