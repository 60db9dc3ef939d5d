// Lenient number and Boolean parses, rounding and number texts.
#include "toolkit/convert.h"

#include "toolkit/text.h"

#include "platform/rtl/format_settings.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

static_assert(LDBL_MANT_DIG == 64, "roundTo needs the 80-bit extended precision of x86-64");

namespace toolkit {

// Val reports 0 for success, otherwise the 1-based position where it stopped. "12abc" stops at 3,
// so the first two characters are parsed again and give 12; "abc" stops at 1 and gives 0.
int32_t textToInt(std::string_view text)
{
    int32_t value = 0;
    int code = 0;
    rtl::Val(text, value, code);
    if (code == 0)
        return value;
    if (code == 1)
        return 0;
    // A number beyond 32 bits stops the parse at the digit that overflows;
    // the 64-bit parse then gets further.  It gives the nearest limit rather
    // than its first nine digits.
    int64_t wide = 0;
    int wideCode = 0;
    rtl::Val(text, wide, wideCode);
    // Getting further than the 32-bit parse is the sign of an overflow: "3000000000" parses fully
    // in 64 bits and gives the upper limit, while "12abc" stops both parses at the same place and
    // goes on below.
    if (wideCode == 0 || wideCode > code) {
        if (wideCode != 0) {
            int prefixCode = 0;
            // Parses the part before the stop again, because the sign of wide selects the limit.
            rtl::Val(text.substr(0, static_cast<size_t>(wideCode - 1)), wide, prefixCode);
        }
        return wide < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    }
    // Once more on the text before the stop; a second failure gives 0.
    rtl::Val(text.substr(0, static_cast<size_t>(code - 1)), value, code);
    return code == 0 ? value : 0;
}

namespace {

void removeAll(std::string& s, char c)
{
    std::erase(s, c);
}

void replaceAll(std::string& s, char from, char to)
{
    for (char& c : s)
        if (c == from)
            c = to;
}

double parseFloatLeniently(std::string s, char localeDecimal)
{
    const size_t dot = s.rfind('.');
    const size_t comma = s.rfind(',');
    if (dot != std::string::npos && comma != std::string::npos) {
        // Both marks: the last one is the decimal mark ("1.250,50",
        // "1,250.50"), the other one groups thousands.
        if (comma > dot) {
            removeAll(s, '.');
            replaceAll(s, ',', '.');
        }
    } else {
        if (dot == std::string::npos)
            replaceAll(s, ',', '.');  // a decimal comma
        // A comma has nothing left to change here; this matters for a locale whose decimal mark is
        // neither comma nor point.
        if (localeDecimal != '.' && localeDecimal != 0)
            replaceAll(s, localeDecimal, '.');
    }
    // What is left of these marks only groups thousands: "1,250.50" becomes "1250.50".
    removeAll(s, ',');
    removeAll(s, '\'');

    double value = 0;
    int code = 0;
    rtl::Val(s, value, code);
    if (code == 0)
        return value;
    if (code == 1)
        return 0;
    // Keeps the number in front of trailing text: "12.5kg" stops at 5 and gives 12.5.
    rtl::Val(std::string_view(s).substr(0, static_cast<size_t>(code - 1)), value, code);
    return code == 0 ? value : 0;
}

}  // namespace

double textToFloat(std::string_view text)
{
    return parseFloatLeniently(std::string(text), '.');
}

double textToFloatLoc(std::string_view text)
{
    return parseFloatLeniently(std::string(text), rtl::DefaultFormatSettings().DecimalSeparator);
}

// Words outside the list fall through to the integer parse, so "2" is true, while "nein" parses as
// 0 and is false.
bool textToBool(std::string_view text)
{
    if (text.empty() || text == "0")
        return false;
    if (inList(rtl::LowerCase(text), "j,ja,o,oui,y,yes,w,wahr,x,true,an,on"))
        return true;
    return textToInt(text) != 0;
}

// A step of 0 means 0.01. nearbyintl follows the current rounding mode, by default ties to even:
// with step 1, 2.5 gives 2 and 3.5 gives 4.
double roundTo(double value, double step)
{
    if (step == 0)
        step = 0.01;
    const long double quotient = static_cast<long double>(value) / static_cast<long double>(step);
    return static_cast<double>(std::nearbyintl(quotient) * static_cast<long double>(step));
}

// Both formats group thousands; the flag only changes zero, which is "0.00" when set and otherwise
// falls to the separate "#" section, where no digit is required.
std::string fmtMoney(bool grouped, double value)
{
    return rtl::FormatFloat(grouped ? "#,##0.00" : "#,##0.00;;#", value);
}

std::string floatToText(int decimals, std::string_view separator, double value)
{
    std::string s = decimals > 0 ? rtl::FormatFloat("#0." + std::string(static_cast<size_t>(decimals), '0'), value)
                                 : rtl::FloatToStr(value);
    // The formatted text carries the locale's own mark, which is then swapped: with a comma
    // locale, 3.5 at two decimals and separator "." goes from "3,50" to "3.50". An empty separator
    // keeps the locale's mark.
    const char own = rtl::DefaultFormatSettings().DecimalSeparator;
    if (!separator.empty() && separator != std::string_view(&own, 1))
        s = rtl::StringReplace(s, std::string_view(&own, 1), separator, rtl::rfReplaceAll);
    return s;
}

std::string intToText(int64_t value)
{
    return rtl::IntToStr(static_cast<long long>(value));
}

std::string boolToText(bool flag, std::string_view pairList)
{
    if (pairList.empty())
        pairList = "1,0";
    // Items count from 1, true first: "Ja,Nein" gives "Nein" for false.
    return getItem(pairList, "", flag ? 1 : 2);
}

std::string varToText(const rtl::Variant& value)
{
    try {
        return rtl::VarToStr(value);
    } catch (const std::exception&) {
        // A value that cannot be converted gives an empty text, so the exception does not reach
        // the caller.
        return {};
    }
}

}  // namespace toolkit
