// Number conversions of the runtime: integers, floats and Currency to and
// from text, with the runtime's rules and the format settings passed in (or
// the process-wide ones).  Rounding of decimal output is half away from zero
// on the exact decimal value of the double: FormatFloat("0.00", 0.125) is
// "0,13" under German settings.
#pragma once

#include "platform/rtl/format_settings.h"
#include "platform/rtl/types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

enum TFloatFormat : int { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// --- floats ---------------------------------------------------------------

// General format, 15 significant digits, no trailing zeros; scientific form
// ("1E15", "1,5E-7") when the exponent is below -4 or 15 and above.
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& fs);

// precision: significant digits (1..18); digits: decimals for ffFixed,
// ffNumber and ffCurrency, minimum exponent digits (0..4) for ffGeneral and
// ffExponent.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs);

// Mask with up to three sections "positive;negative;zero": 0 and # digit
// placeholders, "." decimal point, "," grouping, E+ E- e+ e- exponent, text
// in quotes and other characters literal.  The section is chosen on the
// rounded value: a value that shows as zero uses the zero section (or the
// first) and never a minus sign.  An empty mask gives FloatToStr.  At most 15
// significant digits of a double are shown; later places read 0.
std::string FormatFloat(std::string_view mask, double value);
std::string FormatFloat(std::string_view mask, double value, const TFormatSettings& fs);
std::string FormatCurr(std::string_view mask, Currency value);
std::string FormatCurr(std::string_view mask, Currency value, const TFormatSettings& fs);

// Leading and trailing blanks, a sign, digits with the settings' decimal
// separator, an optional exponent; no grouping.  Raises EConvertError
// "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view s);
double StrToFloat(std::string_view s, const TFormatSettings& fs);
double StrToFloatDef(std::string_view s, double def);
double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs);
bool TryStrToFloat(std::string_view s, double& value);
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs);

// --- integers ---------------------------------------------------------------

std::string IntToStr(int value);
std::string IntToStr(long value);
std::string IntToStr(long long value);
std::string IntToStr(unsigned value);
std::string IntToStr(unsigned long value);
std::string IntToStr(unsigned long long value);

// The runtime's Val: leading blanks, a sign, decimal digits or hexadecimal
// after "$", "x" or "0x".  code is 0 on success, else the 1-based position
// where the parse stopped (the length + 1 when the text ended too early);
// an overflowing number stops at the digit that overflows.  Hexadecimal may
// use the full unsigned width (Val("$FFFFFFFF") of 32 bits is -1).  value
// is 0 when code is not 0.
void Val(std::string_view s, int32_t& value, int& code);
void Val(std::string_view s, int64_t& value, int& code);
// Floats: blanks, sign, digits, ".", digits, e/E with sign and digits.  An
// exponent beyond the double's range fails with code = length + 1.
void Val(std::string_view s, double& value, int& code);

// Val without anything left over; raises EConvertError
// "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);
bool TryStrToInt(std::string_view s, int32_t& value);
int64_t StrToInt64(std::string_view s);
int64_t StrToInt64Def(std::string_view s, int64_t def);
bool TryStrToInt64(std::string_view s, int64_t& value);

// --- Currency ---------------------------------------------------------------

// All digits, no trailing zeros: 1,5 or -0,0001.
std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const TFormatSettings& fs);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs);
// The grammar of StrToFloat, read exactly; more than four decimals are
// rounded half to even.  Raises EConvertError
// "'<text>' is not a valid floating point value" (also when out of range).
Currency StrToCurr(std::string_view s);
Currency StrToCurr(std::string_view s, const TFormatSettings& fs);
Currency StrToCurrDef(std::string_view s, Currency def);
Currency StrToCurrDef(std::string_view s, Currency def, const TFormatSettings& fs);
bool TryStrToCurr(std::string_view s, Currency& value);
bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& fs);

// --- Booleans ---------------------------------------------------------------

// "-1"/"0", or "True"/"False" with useBoolStrs.
std::string BoolToStr(bool value, bool useBoolStrs = false);
// "True"/"False" (any case) or a number (not 0 = true); raises
// EConvertError "'<text>' is not a valid boolean value".
bool StrToBool(std::string_view s);
bool StrToBoolDef(std::string_view s, bool def);
bool TryStrToBool(std::string_view s, bool& value);

}  // namespace rtl
