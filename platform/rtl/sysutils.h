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

}  // namespace rtl
