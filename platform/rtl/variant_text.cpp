#include "platform/rtl/variant_text.h"

#include "platform/rtl/format_settings.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rtl::text {

namespace {

std::string_view Blanks(std::string_view s)
{
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

bool TryStrToInt64(const std::string& s, int64_t& out)
{
    std::string_view v = Blanks(s);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

bool TryStrToFloat(const std::string& s, double& out)
{
    // The locale's decimal separator; "." is read as well when it is not the
    // thousands separator of the settings.
    const TFormatSettings& fs = DefaultFormatSettings();
    std::string t(Blanks(s));
    if (t.empty()) return false;
    for (char& c : t) {
        if (c == fs.DecimalSeparator) c = '.';
        else if (c == '.' && fs.ThousandSeparator == '.' && fs.DecimalSeparator != '.') return false;
    }
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (*b == '+') ++b;
    if (b == e) return false;
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

bool TryStrToCurr(const std::string& s, Currency& out)
{
    double d;
    if (!TryStrToFloat(s, d)) return false;
    double scaled = std::nearbyint(d * Currency::Scale);
    if (!(scaled < 9.2233720368547758e18 && scaled >= -9.2233720368547758e18)) return false;
    out = Currency::FromRaw(static_cast<int64_t>(scaled));
    return true;
}

// Dates: the short date pattern's order of day, month and year with the
// date separator, and an optional time "hh:nn[:ss[.zzz]]".
namespace {

bool ParseDatePart(std::string_view s, double& out)
{
    const TFormatSettings& fs = DefaultFormatSettings();
    int parts[3];
    int n = 0;
    size_t i = 0;
    while (n < 3) {
        size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start || i - start > 4) return false;
        parts[n++] = std::atoi(std::string(s.substr(start, i - start)).c_str());
        if (n < 3) {
            if (i >= s.size() || (s[i] != fs.DateSeparator && s[i] != '.' && s[i] != '/' && s[i] != '-'))
                return n == 2 ? false : false;
            ++i;
        }
    }
    if (i != s.size()) return false;
    // Order from the pattern's first letter.
    int d, m, y;
    char first = 'd';
    for (char c : fs.ShortDateFormat)
        if (c == 'd' || c == 'D' || c == 'm' || c == 'M' || c == 'y' || c == 'Y') { first = static_cast<char>(c | 0x20); break; }
    if (first == 'y') { y = parts[0]; m = parts[1]; d = parts[2]; }
    else if (first == 'm') { m = parts[0]; d = parts[1]; y = parts[2]; }
    else { d = parts[0]; m = parts[1]; y = parts[2]; }
    if (y < 100) y += y < 50 ? 2000 : 1900;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    // Days from 1899-12-30.
    int64_t yy = y - (m <= 2);
    int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    unsigned yoe = static_cast<unsigned>(yy - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;
    out = static_cast<double>(days);
    return true;
}

bool ParseTimePart(std::string_view s, double& out)
{
    const TFormatSettings& fs = DefaultFormatSettings();
    int parts[4] = {0, 0, 0, 0};
    int n = 0;
    size_t i = 0;
    while (true) {
        size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start || i - start > 3) return false;
        parts[n++] = std::atoi(std::string(s.substr(start, i - start)).c_str());
        if (i == s.size()) break;
        if (n < 3 && (s[i] == fs.TimeSeparator || s[i] == ':')) { ++i; continue; }
        if (n == 3 && (s[i] == '.' || s[i] == ',')) { ++i; continue; }
        return false;
    }
    if (n < 2) return false;
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59 || parts[3] > 999) return false;
    out = ((parts[0] * 60.0 + parts[1]) * 60.0 + parts[2] + parts[3] / 1000.0) / 86400.0;
    return true;
}

}  // namespace

bool TryStrToDate(const std::string& s, TDateTime& out) { return ParseDatePart(Blanks(s), out); }

bool TryStrToTime(const std::string& s, TDateTime& out) { return ParseTimePart(Blanks(s), out); }

bool TryStrToDateTime(const std::string& s, TDateTime& out)
{
    std::string_view v = Blanks(s);
    size_t sp = v.find(' ');
    double d, t;
    if (sp == std::string_view::npos) {
        if (ParseDatePart(v, d)) { out = d; return true; }
        if (ParseTimePart(v, t)) { out = t; return true; }
        return false;
    }
    if (!ParseDatePart(v.substr(0, sp), d) || !ParseTimePart(Blanks(v.substr(sp + 1)), t)) return false;
    out = d >= 0 ? d + t : d - t;
    return true;
}

std::string FloatToStr(double v) { return rtl::FloatToStr(v); }

std::string FloatToStrF(double v, int format, int precision, int digits)
{
    return rtl::FloatToStrF(v, static_cast<TFloatFormat>(format), precision, digits);
}

std::string FormatFloat(const std::string& mask, double v)
{
    // Masks are not interpreted yet: fixed decimals by the count of "0"
    // after the decimal point of the mask.
    size_t dot = mask.find('.');
    int decimals = 0;
    if (dot != std::string::npos)
        for (size_t i = dot + 1; i < mask.size() && (mask[i] == '0' || mask[i] == '#'); ++i) ++decimals;
    return rtl::FloatToStrF(v, mask.find(',') != std::string::npos ? ffNumber : ffFixed, 15, decimals);
}

std::string SingleToStr(float v) { return rtl::FloatToStrF(v, ffGeneral, 7, 0); }

namespace {

void Decode(TDateTime v, int& y, int& mo, int& d, int& h, int& mi, int& s, int& ms)
{
    double day = std::trunc(v);
    double frac = std::fabs(v - day);
    int64_t msec = std::llround(frac * 86400000.0);
    int64_t days = static_cast<int64_t>(day);
    if (msec >= 86400000) { msec -= 86400000; days += v < 0 ? -1 : 1; }
    int64_t z = days - 25569 + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    mo = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (mo <= 2));
    ms = static_cast<int>(msec % 1000);
    msec /= 1000;
    s = static_cast<int>(msec % 60);
    msec /= 60;
    mi = static_cast<int>(msec % 60);
    h = static_cast<int>(msec / 60);
}

std::string Pad(int v, int width)
{
    std::string s = std::to_string(v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}

}  // namespace

std::string FormatDateTime(const std::string& mask, TDateTime v)
{
    const TFormatSettings& fs = DefaultFormatSettings();
    int y, mo, d, h, mi, s, ms;
    Decode(v, y, mo, d, h, mi, s, ms);
    std::string out;
    bool lastWasHour = false;
    for (size_t i = 0; i < mask.size();) {
        char c = mask[i];
        char lc = static_cast<char>(c | 0x20);
        size_t n = 1;
        while (i + n < mask.size() && (mask[i + n] | 0x20) == lc) ++n;
        if (c == '"' || c == '\'') {
            size_t end = mask.find(c, i + 1);
            if (end == std::string::npos) end = mask.size();
            out += mask.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        switch (lc) {
        case 'd':
            if (n == 1) out += std::to_string(d);
            else out += Pad(d, 2);
            break;
        case 'm':
            if (lastWasHour) out += n == 1 ? std::to_string(mi) : Pad(mi, 2);
            else if (n == 1) out += std::to_string(mo);
            else if (n == 2) out += Pad(mo, 2);
            else if (n == 3) out += fs.ShortMonthNames[static_cast<size_t>(mo - 1)];
            else out += fs.LongMonthNames[static_cast<size_t>(mo - 1)];
            break;
        case 'y': out += n <= 2 ? Pad(y % 100, 2) : Pad(y, 4); break;
        case 'h': out += n == 1 ? std::to_string(h) : Pad(h, 2); break;
        case 'n': out += n == 1 ? std::to_string(mi) : Pad(mi, 2); break;
        case 's': out += n == 1 ? std::to_string(s) : Pad(s, 2); break;
        case 'z': out += n == 1 ? std::to_string(ms) : Pad(ms, 3); break;
        case '/': out += std::string(n, fs.DateSeparator); break;
        case ':': out += std::string(n, fs.TimeSeparator); break;
        default: out += mask.substr(i, n); break;
        }
        if (lc == 'h') lastWasHour = true;
        else if (lc != ':' && lc != ' ') lastWasHour = false;
        i += n;
    }
    return out;
}

std::string DateToStr(TDateTime v) { return FormatDateTime(DefaultFormatSettings().ShortDateFormat, v); }
std::string TimeToStr(TDateTime v) { return FormatDateTime(DefaultFormatSettings().LongTimeFormat, v); }

std::string DateTimeToStr(TDateTime v)
{
    std::string s = DateToStr(v);
    if (v != std::trunc(v)) s += " " + TimeToStr(v);
    return s;
}

std::string CurrToStr(Currency v) { return rtl::FloatToStr(static_cast<double>(v.Raw) / Currency::Scale); }

int CurrencyDecimals() { return DefaultFormatSettings().CurrencyDecimals; }

std::string Utf16ToUtf8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }
std::u16string Utf8ToUtf16(const std::string& s) { return rtl::Utf8ToUtf16(s); }

std::string HexOf(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

}  // namespace rtl::text
