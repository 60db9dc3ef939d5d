/*
 * Forwards conversions between text and numbers, currency, dates and UTF-16 to the rtl functions,
 * and fixes a few choices itself, such as the digits of a float and the width of a hex number. The
 * calls are qualified with rtl:: because the wrappers carry the same names: unqualified, such a
 * wrapper would call itself without end.
 */
#include "platform/rtl/variant_text.h"

#include "platform/rtl/dateutils.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

#include <cstdio>

namespace rtl::text {

bool TryStrToInt64(const std::string& s, int64_t& out)
{
    return rtl::TryStrToInt64(s, out);
}

bool TryStrToFloat(const std::string& s, double& out)
{
    return rtl::TryStrToFloat(s, out);
}
bool TryStrToCurr(const std::string& s, Currency& out)
{
    return rtl::TryStrToCurr(s, out);
}
bool TryStrToDate(const std::string& s, TDateTime& out)
{
    return rtl::TryStrToDate(s, out);
}
bool TryStrToTime(const std::string& s, TDateTime& out)
{
    return rtl::TryStrToTime(s, out);
}
bool TryStrToDateTime(const std::string& s, TDateTime& out)
{
    return rtl::TryStrToDateTime(s, out);
}

std::string FloatToStr(double v)
{
    return rtl::FloatToStr(v);
}

std::string FloatToStrF(double v, int format, int precision, int digits)
{
    return rtl::FloatToStrF(v, static_cast<TFloatFormat>(format), precision, digits);
}

std::string FormatFloat(const std::string& mask, double v)
{
    return rtl::FormatFloat(mask, v);
}
std::string SingleToStr(float v)
{
    // Seven significant digits are about what a float holds: 0.1f widened to double is
    // 0.10000000149, which rounds to 0.1 again at seven digits.
    return rtl::FloatToStrF(v, ffGeneral, 7, 0);
}
std::string FormatDateTime(const std::string& mask, TDateTime v)
{
    return rtl::FormatDateTime(mask, v);
}
std::string DateToStr(TDateTime v)
{
    return rtl::DateToStr(v);
}
std::string TimeToStr(TDateTime v)
{
    return rtl::TimeToStr(v);
}
std::string DateTimeToStr(TDateTime v)
{
    return rtl::DateTimeToStr(v);
}
std::string CurrToStr(Currency v)
{
    return rtl::CurrToStr(v);
}
int CurrencyDecimals()
{
    return DefaultFormatSettings().CurrencyDecimals;
}
std::string Utf16ToUtf8(const std::u16string& s)
{
    return rtl::Utf16ToUtf8(s);
}
std::u16string Utf8ToUtf16(const std::string& s)
{
    return rtl::Utf8ToUtf16(s);
}

std::string HexOf(unsigned v)
{
    char buf[16];
    // Four is a minimum width, not a limit: 10 gives 000A, 0x12345 gives 12345.
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

}  // namespace rtl::text
