/*
 * Computes the arithmetic operators, the numeric and string functions and CAST on variant values.
 * EvaluateArithmetic and EvaluateStringFunction choose by operator, fetch their operands through
 * Arg and leave the outcome in result. MathFunctionType and StringFunctionType state the result
 * type for the same operators, so a change to an evaluator usually needs one there too. Text
 * operands pass through PrepareText first; after that, wide strings are measured in UTF-16 units
 * and narrow ones in UTF-8 characters, except in CastValue, which limits narrow text by bytes.
 */
#include "engine/expression/scalar_functions.h"

#include "engine/base/constants.h"
#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/expression/decimal_rounding.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/waits.h"

#include <cmath>
#include <limits>
#include <string>

namespace engine {

using enum TDIZDataOperator;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;

namespace {

// Covers both a list that is too short and a null entry. The position in the message is 0, 0
// because no source position reaches this level. The reference points at the caller's variant, not
// at a copy.
const TDIZVariant& Arg(TDIZValueArgs args, size_t i, TDIZDataOperator op)
{
    if (i >= args.size() || args[i] == nullptr)
        throw EDIZException(ec::ArgumentExpectedFunction, "Argument expected for function '%s' at line %d, column %d",
                            {OperatorToText(op), 0, 0});
    return *args[i];
}

void StoreDouble(TDIZVariant& result, double value)
{
    result.Clear(bftDouble);
    result.SetAsDouble(value);
}

// Takes 64 bits so that lengths and positions can be passed without narrowing first; CheckedCast
// does the narrowing to 32 bits in one place.
void StoreInteger(TDIZVariant& result, int64_t value)
{
    result.Clear(bftSignedInt32);
    result.SetAsInteger(rtl::CheckedCast<int32_t>(value));
}

// The whole number nearest to x (ties to even), as a 32-bit integer.
int32_t ToInteger(long double x)
{
    // The range is tested before the cast because converting an out-of-range floating-point value
    // to an integer is undefined in C++. NaN needs its own test, since its comparisons are false.
    // The limit 2147483648 itself passes here, as -2147483648 is a valid result; CheckedCast
    // judges the value after rounding.
    if (std::isnan(x) || std::fabs(x) > 2147483648.0L)
        rtl::RaiseIntOverflow();
    return rtl::CheckedCast<int32_t>(static_cast<int64_t>(std::nearbyintl(x)));
}

// A math result that left the function's domain or range raises as the
// runtime's floating-point operations do.
double CheckedMath(double argument, double result)
{
    // A NaN argument passes through as a NaN result; only a NaN that the function itself produced
    // raises, as for the square root of -1.
    if (std::isnan(result) && !std::isnan(argument))
        throw rtl::EInvalidOp("Invalid floating point operation");
    if (std::isinf(result) && std::isfinite(argument)) {
        // An infinite result from the argument 0 is a pole, as with LOG(0); from another finite
        // argument, as with EXP(1000), it is an overflow.
        if (argument == 0)
            throw rtl::EZeroDivide("Floating point division by zero");
        throw rtl::EOverflow("Floating point overflow");
    }
    return result;
}

TDecimalRoundingMode ModeOf(const TDIZVariant& word)
{
    // The rounding mode arrives as the ordinal of its reserved word. The zeros are the line and
    // column for the error message, which are not known during evaluation.
    return static_cast<TDecimalRoundingMode>(RoundingModeOfWord(word.AsInteger(), 0, 0));
}

void Round(TDIZValueArgs args, TDIZVariant& result)
{
    const double x = Arg(args, 0, doROUND).AsDouble();
    // The number of arguments decides the result type: one gives an integer, more give a double
    // even for 0 digits. MathFunctionType makes the same distinction.
    if (args.size() == 1) {
        const long double rounded = DecimalRoundDouble(x, 0, TDecimalRoundingMode::drHalfEven);
        // Tested apart from ToInteger, because a decimal rounding that ended in NaN or infinity
        // has no whole number to store.
        if (IsNanOrInfinity(rounded))
            rtl::RaiseIntOverflow();
        StoreInteger(result, ToInteger(rounded));
        return;
    }
    const int32_t digits = Arg(args, 1, doROUND).AsInteger();
    const TDecimalRoundingMode mode =
        args.size() >= 3 ? ModeOf(Arg(args, 2, doROUND)) : TDecimalRoundingMode::drHalfEven;
    StoreDouble(result, static_cast<double>(DecimalRoundDouble(x, digits, mode)));
}

void Abs(const TDIZVariant& x, TDIZVariant& result)
{
    result.Assign(x, true);
    if (result.IsNull())
        return;
    // Text and other non-numeric values become doubles first; numeric values keep their own type,
    // which is what MathFunctionType announces for them.
    if (!result.IsNumericDataType())
        result.Cast(bftDouble);
    // The double serves only to read the sign. The value is negated in place, not written back
    // from the double, which could not hold every 64-bit integer exactly.
    if (result.AsDouble() < 0)
        result.InvertValue();
}

// --- text helpers ----------------------------------------------------------------

bool IsWide(const TDIZVariant& v)
{
    return v.IsWideStringDataType();
}

// A copy of the value as text: strings stay as they are, anything else
// becomes a narrow string.
void PrepareText(const TDIZVariant& source, TDIZVariant& result)
{
    result.Assign(source, true);
    if (!result.IsStringDataType())
        result.Cast(bftVarchar);
}

// Cuts blanks and control characters, that is, units up to 32. The cast to unsigned matters for
// narrow text: where char is signed, a UTF-8 byte such as 0xC3 is negative and would otherwise
// compare as below 32 and be cut. In a text of blanks only, begin reaches end, the second loop
// does nothing and the result is empty.
template <typename Text> Text Trimmed(const Text& s, bool left, bool right)
{
    size_t begin = 0, end = s.size();
    if (left)
        while (begin < end && static_cast<uint32_t>(s[begin]) <= 32)
            ++begin;
    if (right)
        while (end > begin && static_cast<uint32_t>(s[end - 1]) <= 32)
            --end;
    return s.substr(begin, end - begin);
}

// Byte offset of the character with the 0-based number `index` (the
// length when the text has fewer characters).
size_t Utf8Offset(std::string_view s, size_t index)
{
    return rtl::Utf8Left(s, index).size();
}

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// At most maxUnits units of s, never the first half of a surrogate pair.
std::u16string WideLeft(const std::u16string& s, size_t maxUnits)
{
    if (s.size() <= maxUnits)
        return s;
    // With maxUnits 3 and "ab" followed by a surrogate pair, unit 2 is a high surrogate, so n
    // drops to 2 and the pair is left out whole. The test n > 0 guards the index when maxUnits is
    // 0.
    size_t n = maxUnits;
    if (n > 0 && IsHighSurrogate(s[n - 1]))
        --n;
    return s.substr(0, n);
}

// The two branches count differently: a surrogate pair counts as 2 in wide text, while "Größe"
// counts as 5 in narrow text although it takes 7 bytes. Callers must apply the number to text of
// the same kind.
int64_t TextLength(const TDIZVariant& text)
{
    if (IsWide(text))
        return static_cast<int64_t>(text.AsWideString().size());
    return static_cast<int64_t>(rtl::Utf8Length(text.AsAnsiString()));
}

void Substring(TDIZValueArgs args, TDIZVariant& result)
{
    const TDIZVariant& source = Arg(args, 0, doSUBSTRING);
    const int64_t start = Arg(args, 1, doSUBSTRING).AsInteger();
    TDIZVariant prepared;
    PrepareText(source, prepared);
    // Without a third argument the length of the whole text is used, which the clipping below
    // reduces to what follows start. This argument, like the others, is read before result is
    // written.
    const int64_t length = args.size() >= 3 ? Arg(args, 2, doSUBSTRING).AsInteger() : TextLength(prepared);
    result.Assign(prepared, true);
    if (result.IsNull())
        return;
    const int64_t total = TextLength(result);
    // A start of 0 or below counts from the first character; the length is
    // not shortened for it.
    const int64_t first = start < 1 ? 0 : start - 1;
    // For "abcdef" with start 5 and length 4, first is 4 and total 6, so count is min(4, 2) = 2
    // and the result "ef". With start 0 and length 3 it is "abc". A start beyond the end or a
    // negative length gives an empty string, not an error.
    const int64_t count = (first >= total || length < 0) ? 0 : std::min(length, total - first);
    if (IsWide(result)) {
        // The copy keeps the characters alive while the setter overwrites result; a view into
        // result itself could dangle.
        const std::u16string s = result.AsWideString();
        result.SetAsWideString(std::u16string_view(s).substr(static_cast<size_t>(first), static_cast<size_t>(count)));
    } else {
        const std::string s = result.AsAnsiString();
        // first and count are characters and must become byte offsets, the second one measured
        // from the first. In "Größe" with start 3 and length 2, from is 2 and to is 2 + 4 = 6,
        // which cuts out "öß" without splitting a character.
        const size_t from = Utf8Offset(s, static_cast<size_t>(first));
        const size_t to = from + Utf8Offset(std::string_view(s).substr(from), static_cast<size_t>(count));
        result.SetAsAnsiString(std::string_view(s).substr(from, to - from));
    }
}

void Position(TDIZValueArgs args, TDIZVariant& result)
{
    TDIZVariant sought, searched;
    PrepareText(Arg(args, 0, doPOS), sought);
    PrepareText(Arg(args, 1, doPOS), searched);
    int64_t position = 0;
    // One wide operand is enough to compare both as wide text, and the position is then counted in
    // UTF-16 units.
    if (!IsWide(sought) && !IsWide(searched)) {
        const std::string sub = sought.AsAnsiString(), s = searched.AsAnsiString();
        // An empty sought text counts as not found and gives 0; find alone would report a match at
        // the start.
        const size_t at = sub.empty() ? std::string::npos : s.find(sub);
        // The byte offset is turned into a character number: "ß" in "Größe" is found at byte 4,
        // three characters precede it, so the position is 4.
        if (at != std::string::npos)
            position = static_cast<int64_t>(rtl::Utf8Length(std::string_view(s).substr(0, at))) + 1;
    } else {
        const std::u16string sub = sought.AsWideString(), s = searched.AsWideString();
        const size_t at = sub.empty() ? std::u16string::npos : s.find(sub);
        if (at != std::u16string::npos)
            position = static_cast<int64_t>(at) + 1;
    }
    StoreInteger(result, position);
}

}  // namespace

// --- arithmetic ------------------------------------------------------------------

void EvaluateArithmetic(TDIZDataOperator op, TDIZValueArgs args, TDIZVariant& result)
{
    switch (op) {
    case doADD:
        // Sums from left to right in result, which is overwritten before the later arguments are
        // read; result must therefore not be one of them. The same holds for doMUL and doDIV.
        result.Assign(Arg(args, 0, op), true);
        for (size_t i = 1; i < args.size(); ++i)
            result.Add(Arg(args, i, op));
        return;
    // This is the minus with one operand: only the first argument is read, and it is negated.
    case doSUB:
        result.Assign(Arg(args, 0, op), true);
        result.InvertValue();
        return;
    case doMUL:
        result.Assign(Arg(args, 0, op), true);
        for (size_t i = 1; i < args.size(); ++i)
            result.Mul(Arg(args, i, op));
        return;
    case doDIV:
        result.Assign(Arg(args, 0, op), true);
        result.Division(Arg(args, 1, op));
        return;
    case doABS:
        Abs(Arg(args, 0, op), result);
        return;
    // Multiplies the variant by its argument instead of going through a double, in line with the
    // type of the first argument that MathFunctionType reports.
    case doSQR:
        result.Assign(Arg(args, 0, op), true);
        result.Mul(Arg(args, 0, op));
        return;
    case doROUND:
        Round(args, result);
        return;
    case doRAND:
        StoreInteger(result, rtl::Random(Arg(args, 0, op).AsInteger()));
        return;
    // Goes to an integer, so a value outside 32 bits raises in ToInteger. Negative values differ
    // from FLOOR: -1.5 gives -1 here and -2 there.
    case doCEIL:
        StoreInteger(result, ToInteger(std::ceil(static_cast<long double>(Arg(args, 0, op).AsDouble()))));
        return;
    case doFLOOR:
        StoreInteger(result, ToInteger(std::floor(static_cast<long double>(Arg(args, 0, op).AsDouble()))));
        return;
    case doSIGN: {
        const double x = Arg(args, 0, op).AsDouble();
        // NaN is neither above nor below 0 and yields 0.
        StoreInteger(result, x > 0 ? 1 : (x < 0 ? -1 : 0));
        return;
    }
    case doPOWER: {
        const double x = Arg(args, 0, op).AsDouble(), y = Arg(args, 1, op).AsDouble();
        const double r = std::pow(x, y);
        // Makes the checks of CheckedMath for two arguments: a negative base with a fractional
        // exponent is invalid, 0 to the power -1 divides by zero, and 10 to the power 400
        // overflows. NaN or infinite arguments do not raise.
        if (std::isnan(r) && !std::isnan(x) && !std::isnan(y))
            throw rtl::EInvalidOp("Invalid floating point operation");
        if (std::isinf(r) && std::isfinite(x) && std::isfinite(y)) {
            if (x == 0)
                throw rtl::EZeroDivide("Floating point division by zero");
            throw rtl::EOverflow("Floating point overflow");
        }
        StoreDouble(result, r);
        return;
    }
    case doACOS:
    case doASIN:
    case doATAN:
    case doCOS:
    case doEXP:
    case doLOG:
    case doSIN:
    case doSQRT: {
        const double x = Arg(args, 0, op).AsDouble();
        double r = 0;
        switch (op) {
        case doACOS:
            r = std::acos(x);
            break;
        case doASIN:
            r = std::asin(x);
            break;
        case doATAN:
            r = std::atan(x);
            break;
        case doCOS:
            r = std::cos(x);
            break;
        case doEXP:
            r = std::exp(x);
            break;
        case doLOG:
            r = std::log(x);
            break;
        case doSIN:
            r = std::sin(x);
            break;
        // Stands for doSQRT, the only label of the outer case group not handled above. A function
        // added to that group without its own case here would be computed as a square root.
        default:
            r = std::sqrt(x);
            break;
        }
        StoreDouble(result, CheckedMath(x, r));
        return;
    }
    default:
        throw EDIZException(ec::EvaluateArithmeticUnknownOperator, "Unknown operator: '%s'", {OperatorToText(op)});
    }
}

// The types must agree with what EvaluateArithmetic stores. The operators +, -, * and / are not
// decided here and give aftUnknown.
TDIZAdvancedFieldType MathFunctionType(TDIZDataOperator op, int32_t argCount, TDIZAdvancedFieldType firstArgType)
{
    switch (op) {
    case doABS:
    case doSQR:
        return firstArgType;
    case doCEIL:
    case doFLOOR:
    case doRAND:
    case doSIGN:
        return aftInteger;
    case doROUND:
        return argCount <= 1 ? aftInteger : aftDouble;
    case doACOS:
    case doASIN:
    case doATAN:
    case doCOS:
    case doEXP:
    case doLOG:
    case doPOWER:
    case doSIN:
    case doSQRT:
        return aftDouble;
    default:
        return aftUnknown;
    }
}

bool IsRoundingModeWord(int32_t reservedWordOrdinal)
{
    // Relies on the rounding words standing next to each other in TReservedWord, from rwHALFEVEN
    // to rwRNDUP; another word inserted between them would be accepted as a mode.
    return reservedWordOrdinal >= static_cast<int32_t>(TReservedWord::rwHALFEVEN) &&
           reservedWordOrdinal <= static_cast<int32_t>(TReservedWord::rwRNDUP);
}

uint8_t RoundingModeOfWord(int32_t reservedWordOrdinal, int32_t line, int32_t column)
{
    if (!IsRoundingModeWord(reservedWordOrdinal))
        throw EDIZException(ec::RoundingModeOfWordArgumentExpectedFunction,
                            "Argument expected for function '%s' at line %d, column %d",
                            {std::string("ROUND"), line, column});
    // rwHALFEVEN becomes 1, the word after it 2, and so on. ModeOf casts this number straight to
    // TDecimalRoundingMode, so both enumerations have to keep the same order.
    return static_cast<uint8_t>(reservedWordOrdinal - static_cast<int32_t>(TReservedWord::rwHALFEVEN) + 1);
}

// --- strings ---------------------------------------------------------------------

void EvaluateStringFunction(TDIZDataOperator op, TDIZValueArgs args, TDIZVariant& result)
{
    switch (op) {
    case doCONCAT:
        // Making the first operand text decides that Add joins strings; on a number the same Add
        // is the arithmetic one used by doADD.
        PrepareText(Arg(args, 0, op), result);
        for (size_t i = 1; i < args.size(); ++i)
            result.Add(Arg(args, i, op));
        return;
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM: {
        PrepareText(Arg(args, 0, op), result);
        // NULL stays NULL for these functions, whereas doLENGTH below turns it into 0.
        if (result.IsNull())
            return;
        // TRIM sets both flags, LTRIM only left, RTRIM only right. UPPER and LOWER also get both,
        // but never reach Trimmed.
        const bool left = op != doRTRIM, right = op != doLTRIM;
        if (IsWide(result)) {
            const std::u16string s = result.AsWideString();
            result.SetAsWideString(op == doUPPER   ? UpperCaseWideString(s)
                                   : op == doLOWER ? LowerCaseWideString(s)
                                                   : Trimmed(s, left, right));
        } else {
            const std::string s = result.AsAnsiString();
            result.SetAsAnsiString(op == doUPPER   ? rtl::AnsiUpperCase(s)
                                   : op == doLOWER ? rtl::AnsiLowerCase(s)
                                                   : Trimmed(s, left, right));
        }
        return;
    }
    case doLENGTH: {
        TDIZVariant text;
        PrepareText(Arg(args, 0, op), text);
        StoreInteger(result, text.IsNull() ? 0 : TextLength(text));
        return;
    }
    case doPOS:
        Position(args, result);
        return;
    case doSUBSTRING:
        Substring(args, result);
        return;
    default:
        throw EDIZException(ec::EvaluateStringFunctionUnknownOperator, "Unknown operator: '%s'", {OperatorToText(op)});
    }
}

TDIZAdvancedFieldType StringFunctionType(TDIZDataOperator op, TDIZAdvancedFieldType firstArgType)
{
    switch (op) {
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM:
    case doSUBSTRING: {
        if (IsStringAdvancedFieldType(firstArgType))
            return firstArgType;
        // Text from a CLOB is announced as an ordinary string of the same width, narrow or wide;
        // real string types have already returned unchanged.
        const TDIZBaseFieldType base = AdvancedToBaseFieldType(firstArgType);
        if (base == bftClob)
            return aftString;
        if (base == bftWideClob)
            return aftWideString;
        return firstArgType;
    }
    case doLENGTH:
    case doPOS:
        return aftInteger;
    default:
        return aftUnknown;
    }
}

// --- CAST ------------------------------------------------------------------------

void CastValue(TDIZVariant& value, TDIZAdvancedFieldType castType, int32_t maxLength)
{
    const TDIZBaseFieldType target = AdvancedToBaseFieldType(castType);
    value.Cast(target);
    // Only string targets have a length to enforce, and a NULL has no text to cut.
    if (!IsStringAdvancedFieldType(castType) || value.IsNull())
        return;
    // A negative maxLength selects the default length. Zero is a real limit and leaves an empty
    // string.
    const size_t limit = static_cast<size_t>(maxLength < 0 ? DefaultCastStringLength : maxLength);
    if (IsWideStringAdvancedFieldType(castType)) {
        const std::u16string s = value.AsWideString();
        if (s.size() > limit)
            value.SetAsWideString(WideLeft(s, limit));
    } else {
        // The size compared here is in bytes, in the wide branch in UTF-16 units: "Größe" measures
        // 7 here and 5 there.
        const std::string s = value.AsAnsiString();
        if (s.size() > limit)
            value.SetAsAnsiString(rtl::Utf8Truncate(s, limit));
    }
}

int32_t CastDataSize(TDIZAdvancedFieldType castType, TDIZAdvancedFieldType operandType, int32_t operandSize)
{
    // Zero tells that the target has no text length of its own. For string targets the size
    // follows from the operand's type.
    if (!IsStringAdvancedFieldType(castType))
        return 0;
    switch (operandType) {
    case aftChar:
    case aftString:
    case aftWideChar:
    case aftWideString:
    case aftBytes:
    case aftVarBytes:
    case aftBlob:
    case aftGraphic:
        // These operands bring a size of their own, which is taken over.
        return operandSize;
    case aftShortint:
    case aftAutoIncShortint:
        return 4;
    case aftSmallint:
    case aftAutoIncSmallint:
        return 6;
    case aftInteger:
    case aftAutoInc:
    case aftAutoIncInteger:
        // Room for the longest decimal text with its sign: "-2147483648" has 11 characters. The
        // other integer widths follow the same rule, for example 6 for "-32768" and 3 for "255".
        return 11;
    case aftLargeint:
    case aftAutoIncLargeint:
        return 20;
    case aftByte:
    case aftAutoIncByte:
        return 3;
    case aftWord:
    case aftAutoIncWord:
        return 5;
    case aftCardinal:
    case aftAutoIncCardinal:
        return 10;
    case aftSingle:
    case aftDouble:
    case aftExtended:
        return 26;
    case aftBoolean:
        return 5;
    case aftCurrency:
        return 21;
    case aftDate:
    case aftTime:
    case aftDateTime:
    case aftTimeStamp:
        return 26;
    case aftMemo:
    case aftFormattedMemo:
    case aftWideMemo:
        return 4096;
    case aftGuid:
        return 38;
    case aftUnknown:
        break;
    }
    // Reached by aftUnknown and by a value without a case. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point out a new field type.
    throw EDIZException(ec::CastDataSizeUnsupportedDataType, "Unsupported data type '%s'",
                        {std::string(AdvancedFieldTypeToSQLName(operandType))});
}

TDIZAdvancedFieldType SQLTypeNameToFieldType(std::string_view name)
{
    const std::string upper = rtl::UpperCase(name);
    // Only the name is upper-cased, so the table's entries must be in upper case to match. The
    // first matching row wins, and an unknown name is answered with aftUnknown, which the caller
    // has to check.
    for (const TSQLFieldType& row : SQLFieldTypes)
        if (row.SqlName == upper)
            return row.AdvancedFieldType;
    return TDIZAdvancedFieldType::aftUnknown;
}

// --- display texts ---------------------------------------------------------------

std::string OperatorToText(TDIZDataOperator op)
{
    // The default answers with a word instead of raising, because error messages are built with
    // this function and an exception from here would replace the one being reported.
    switch (op) {
    case doEQ:
        return "=";
    case doNE:
        return "<>";
    case doGT:
        return ">";
    case doLT:
        return "<";
    case doGE:
        return ">=";
    case doLE:
        return "<=";
    case doNOT:
        return "NOT";
    case doAND:
        return "AND";
    case doOR:
        return "OR";
    case doLIKE:
        return "LIKE";
    case doNOTLIKE:
        return "NOT LIKE";
    case doISNULL:
        return "IS NULL";
    case doISNOTNULL:
        return "IS NOT NULL";
    case doADD:
        return "+";
    case doSUB:
        return "-";
    case doMUL:
        return "*";
    case doDIV:
        return "/";
    case doCONCAT:
        return "||";
    case doUPPER:
        return "UPPER";
    case doLOWER:
        return "LOWER";
    case doTRIM:
        return "TRIM";
    case doLTRIM:
        return "LTRIM";
    case doRTRIM:
        return "RTRIM";
    case doSUM:
        return "SUM";
    case doAVG:
        return "AVG";
    case doMIN:
        return "MIN";
    case doMAX:
        return "MAX";
    case doCOUNT:
        return "COUNT";
    case doCOUNTALL:
        return "COUNT(*)";
    default:
        return "unknown";
    }
}

}  // namespace engine
