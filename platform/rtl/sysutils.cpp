/*
 * Turns floating point numbers, currency amounts, integers and booleans into text and reads them
 * back. Plain number output hands a detail::Number to detail::FloatText, while mask output splits
 * the mask into sections, measures one, rounds the value for it and renders the digits. Float
 * reading first breaks the text into a ParsedDecimal, which becomes either a double or, digit by
 * digit, an exact Currency. Integer reading rests on Val, which reports a 1-based error position,
 * and boolean reading falls back on it. The readers come as a Try form that returns false, a
 * throwing form and one with a default.
 */
#include "platform/rtl/sysutils.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_digits.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace rtl {

using detail::DecimalDigits;
using detail::Number;

// --- float to text -----------------------------------------------------------

std::string FloatToStr(double value)
{
    return FloatToStr(value, DefaultFormatSettings());
}

std::string FloatToStr(double value, const TFormatSettings& fs)
{
    // A double can need 17 significant digits to be told from its neighbours, so text cut to 15
    // may read back as a slightly different value.
    return detail::FloatText(Number::Of(value), ffGeneral, 15, 0, fs);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    return FloatToStrF(value, format, precision, digits, DefaultFormatSettings());
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs)
{
    return detail::FloatText(Number::Of(value), format, precision, digits, fs);
}

// --- FormatFloat ----------------------------------------------------------------

namespace {

constexpr int kMaxDoubleDigits = 15;

// What a mask section asks for.
struct Section {
    // A view into the caller's mask, whose characters must outlive the Section.
    std::string_view Text;
    int IntPlaceholders = 0;  // 0 and # before the decimal point
    int MinIntDigits = 0;  // placeholders from the first 0 to the point
    int DecPlaceholders = 0;  // 0 and # after the point
    int MinDecimals = 0;  // up to the last 0 after the point
    bool Grouping = false;
    bool Scientific = false;
};

// Splits at ";" outside quotes.
std::vector<std::string_view> SplitSections(std::string_view mask)
{
    // The result holds one to three parts and is never empty, so parts[0] exists even for an empty
    // mask. "a;b;c;d" gives "a", "b" and "c;d".
    std::vector<std::string_view> out;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
        char c = mask[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            out.push_back(mask.substr(start, i - start));
            start = i + 1;
            if (out.size() == 2)
                break;  // a third ";" belongs to the zero section's text
        }
    }
    out.push_back(mask.substr(start));
    return out;
}

// Measures a section without producing output; Render later walks the same text and must agree
// with it on quotes, the point and the exponent mark. "#,##0.0#" gives 4 integer placeholders, 1
// minimum integer digit, 2 decimal placeholders, 1 minimum decimal and grouping.
Section Analyse(std::string_view text)
{
    Section s;
    s.Text = text;
    bool point = false;
    int firstZero = -1;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        switch (c) {
        case '"':
        case '\'':
            quote = c;
            break;
        case '0':
        case '#':
            if (!point) {
                // Only the first 0 matters: from there on each integer placeholder must show a
                // digit, even if it is a #. "#0##" has its first 0 at index 1, so 4 - 1 = 3 digits
                // are the minimum.
                if (c == '0' && firstZero < 0)
                    firstZero = s.IntPlaceholders;
                ++s.IntPlaceholders;
            } else {
                ++s.DecPlaceholders;
                if (c == '0')
                    s.MinDecimals = s.DecPlaceholders;
            }
            break;
        case '.':
            point = true;
            break;
        case ',':
            s.Grouping = true;
            break;
        case 'E':
        case 'e':
            // An E without a sign after it is plain text and does not make the section scientific.
            if (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) {
                s.Scientific = true;
                i = text.size();  // placeholders after the exponent mark are exponent digits
            }
            break;
        default:
            break;
        }
    }
    if (firstZero >= 0)
        s.MinIntDigits = s.IntPlaceholders - firstZero;
    return s;
}

DecimalDigits RoundForSection(const Number& n, const Section& s)
{
    if (s.Scientific) {
        // At least one digit is requested even when the section has no placeholders. Beyond 15 a
        // double gets no further digits, and Render fills the remaining places with zeros.
        int total = std::max(1, s.IntPlaceholders + s.DecPlaceholders);
        if (!n.IsCurrency)
            total = std::min(total, kMaxDoubleDigits);
        return n.Significant(total);
    }
    if (n.IsCurrency)
        return n.Fixed(s.DecPlaceholders);
    return detail::RoundBoth(n.Value, kMaxDoubleDigits, s.DecPlaceholders);
}

// Lays the rounded digits into the section's text. The digits are read as 0.DIGITS times ten to
// the power Exponent, so "125" with Exponent 2 is 12.5. The sign in d is ignored; the caller has
// to add it or choose a section that shows it.
std::string Render(const DecimalDigits& d, const Section& s, const TFormatSettings& fs)
{
    std::string intDigits, decDigits;
    int exp10 = 0;
    if (s.Scientific) {
        int shownInt = std::max(s.IntPlaceholders, 0);
        std::string all = d.Digits;
        if (all.empty()) {
            exp10 = 0;
        } else {
            // The mantissa shows shownInt digits before the point, so the exponent shrinks by as
            // many. 12345 under "0.00E+00" is rounded to "123" with Exponent 5, giving 5 - 1 = 4
            // and the text 1.23E+04.
            exp10 = d.Exponent - shownInt;
        }
        size_t total = static_cast<size_t>(shownInt + s.DecPlaceholders);
        if (all.size() < total)
            all.append(total - all.size(), '0');
        intDigits = all.substr(0, static_cast<size_t>(shownInt));
        decDigits = all.substr(static_cast<size_t>(shownInt), static_cast<size_t>(s.DecPlaceholders));
        // Leading zeros of a zero mantissa show only as far as 0 placeholders ask.
        if (d.Digits.empty()) {
            intDigits = std::string(static_cast<size_t>(std::max(1, s.MinIntDigits)), '0');
            if (s.IntPlaceholders == 0)
                intDigits.clear();
        }
    } else {
        // Zeros are appended when the digits stop short of the point: "12" with Exponent 4 becomes
        // 1200. With an Exponent of 0 or less there are no integer digits, and only the minimum
        // below can add zeros.
        if (d.Exponent > 0) {
            intDigits = d.Digits.substr(0, std::min<size_t>(d.Digits.size(), static_cast<size_t>(d.Exponent)));
            intDigits.append(static_cast<size_t>(d.Exponent) - intDigits.size(), '0');
        }
        for (int i = 0; i < s.DecPlaceholders; ++i) {
            // A negative index stands for a zero between the point and the first digit. 0.05 is
            // "5" with Exponent -1, so the first two decimals have indexes -1 and 0 and read "05".
            long idx = static_cast<long>(d.Exponent) + i;
            decDigits +=
                (idx >= 0 && idx < static_cast<long>(d.Digits.size())) ? d.Digits[static_cast<size_t>(idx)] : '0';
        }
        if (static_cast<int>(intDigits.size()) < s.MinIntDigits)
            intDigits.insert(0, static_cast<size_t>(s.MinIntDigits) - intDigits.size(), '0');
    }
    // Trailing zeros go only down to the last 0 placeholder: under "0.0#" the decimals "50" become
    // "5", while "00" keeps one zero.
    while (static_cast<int>(decDigits.size()) > s.MinDecimals && !decDigits.empty() && decDigits.back() == '0')
        decDigits.pop_back();

    std::string out;
    const std::string_view t = s.Text;
    const int P = s.IntPlaceholders;
    const int len = static_cast<int>(intDigits.size());
    int intSeen = 0;  // integer placeholders passed
    size_t decNext = 0;
    bool point = false;
    // The separator follows a digit that has a multiple of three digits to its right. In 1234567
    // that is after the 1 and the 4, however the placeholders are spread over the mask.
    auto emitInt = [&](int idx) {
        out += intDigits[static_cast<size_t>(idx)];
        int fromRight = len - 1 - idx;
        if (s.Grouping && !s.Scientific && fromRight > 0 && fromRight % 3 == 0)
            out += fs.ThousandSeparator;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        // Quoted text is copied without its quotes. If the closing quote is missing, the rest of
        // the section counts as quoted, just as Analyse sees it.
        if (c == '"' || c == '\'') {
            size_t end = t.find(c, i + 1);
            if (end == std::string_view::npos)
                end = t.size();
            out.append(t.substr(i + 1, end - i - 1));
            i = end;
            continue;
        }
        if ((c == '0' || c == '#') && !point) {
            // A number longer than its placeholders loses nothing: the first placeholder also
            // emits the surplus. 1234 under "#0" has len 4 and P 2, so "12" comes out here and the
            // two placeholders then give "3" and "4".
            if (intSeen == 0 && len > P) {
                for (int k = 0; k < len - P; ++k)
                    emitInt(k);
            }
            // Digits are aligned to the right. With one digit under "###0" the indexes run -3, -2,
            // -1, 0, so the first three placeholders print nothing.
            int idx = intSeen - (P - len);
            if (idx >= 0 && idx < len)
                emitInt(idx);
            ++intSeen;
            continue;
        }
        if ((c == '0' || c == '#') && point) {
            // Placeholders whose zeros were trimmed above print nothing, but text between them is
            // still copied.
            if (decNext < decDigits.size())
                out += decDigits[decNext];
            ++decNext;
            continue;
        }
        if (c == '.') {
            if (!point) {
                // Without integer placeholders nothing has emitted the integer digits yet, so they
                // must come out before the separator: 12.5 under ".00" gives 12.50.
                if (P == 0) {
                    for (int k = 0; k < len; ++k)
                        emitInt(k);
                }
                point = true;
                // If every decimal was trimmed the separator goes too, so 3 under "0.##" is "3"
                // and not "3.".
                if (!decDigits.empty())
                    out += fs.DecimalSeparator;
            }
            continue;
        }
        if (c == ',')
            continue;
        if ((c == 'E' || c == 'e') && s.Scientific && i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-')) {
            // The same rescue for a section that reaches its exponent with neither a point nor an
            // integer placeholder.
            if (!point && P == 0) {
                for (int k = 0; k < len; ++k)
                    emitInt(k);
            }
            bool plus = t[i + 1] == '+';
            i += 2;
            int minDigits = 0;
            // The zeros after the sign set the least number of exponent digits, four at most. They
            // are consumed here so that they are not taken for placeholders, and the step back
            // offsets the loop's own increment.
            while (i < t.size() && t[i] == '0' && minDigits < 4) {
                ++minDigits;
                ++i;
            }
            --i;
            out += c;
            if (exp10 < 0)
                out += '-';
            else if (plus)
                out += '+';
            std::string e = std::to_string(exp10 < 0 ? -exp10 : exp10);
            if (static_cast<int>(e.size()) < minDigits)
                e.insert(0, static_cast<size_t>(minDigits) - e.size(), '0');
            out += e;
            continue;
        }
        out += c;
    }
    return out;
}

// Chooses the section by the value as rounded for the first one, not by the raw value. Under
// "0.00;(0.00)" the number -0.004 rounds to nothing and prints as 0.00, without brackets or a
// minus. Values that are not finite ignore the mask.
std::string FormatNumber(std::string_view mask, const Number& n, const TFormatSettings& fs)
{
    if (!n.IsFinite())
        return detail::FloatText(n, ffGeneral, 15, 0, fs);
    if (mask.empty()) {
        if (n.IsCurrency)
            return detail::FloatText(n, ffGeneral, 19, 0, fs);
        return detail::FloatText(n, ffGeneral, 15, 0, fs);
    }
    std::vector<std::string_view> parts = SplitSections(mask);
    Section first = Analyse(parts[0]);
    DecimalDigits d = RoundForSection(n, first);
    if (d.Digits.empty()) {
        // An absent or empty zero section falls back to the first one, whose rounding is already
        // done.
        if (parts.size() >= 3 && !parts[2].empty()) {
            Section zero = Analyse(parts[2]);
            return Render(RoundForSection(n, zero), zero, fs);
        }
        return Render(d, first, fs);
    }
    if (d.Negative) {
        if (parts.size() >= 2 && !parts[1].empty()) {
            Section neg = Analyse(parts[1]);
            // Rounded again from the original number, since this section may have other decimals
            // than the first. No minus is added here: the section's own text must mark the value
            // as negative.
            return Render(RoundForSection(n, neg), neg, fs);
        }
        return "-" + Render(d, first, fs);
    }
    return Render(d, first, fs);
}

}  // namespace

std::string FormatFloat(std::string_view mask, double value)
{
    return FormatFloat(mask, value, DefaultFormatSettings());
}
std::string FormatFloat(std::string_view mask, double value, const TFormatSettings& fs)
{
    return FormatNumber(mask, Number::Of(value), fs);
}
std::string FormatCurr(std::string_view mask, Currency value)
{
    return FormatCurr(mask, value, DefaultFormatSettings());
}
std::string FormatCurr(std::string_view mask, Currency value, const TFormatSettings& fs)
{
    return FormatNumber(mask, Number::Of(value), fs);
}

// --- text to float --------------------------------------------------------------

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A decimal number split into its parts, as read from the text.
struct ParsedDecimal {
    // The parser sets this and appends to Digits without clearing either, so each parse needs a
    // fresh object. "12.5e-1" gives Digits "125", PointPos 2 and Exponent -1.
    bool Negative = false;
    std::string Digits;  // integer and fraction digits, as written
    int PointPos = 0;  // digits before the decimal point
    long Exponent = 0;  // explicit exponent
};

// Grammar of StrToFloat: blanks, sign, digits [sep digits] [e sign digits],
// blanks.  At least one digit before or after the separator.
bool ParseDecimalText(std::string_view s, char decSep, ParsedDecimal& p)
{
    size_t i = 0, n = s.size();
    // Only spaces are skipped, not tabs, and a space between the sign and the digits makes the
    // text invalid. Thousand separators are not accepted either.
    while (i < n && s[i] == ' ')
        ++i;
    while (n > i && s[n - 1] == ' ')
        --n;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        p.Negative = s[i++] == '-';
    size_t digits = 0;
    while (i < n && IsDigit(s[i])) {
        p.Digits += s[i++];
        ++digits;
    }
    p.PointPos = static_cast<int>(p.Digits.size());
    if (i < n && s[i] == decSep) {
        ++i;
        while (i < n && IsDigit(s[i])) {
            p.Digits += s[i++];
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            eneg = s[i++] == '-';
        if (i >= n || !IsDigit(s[i]))
            return false;
        long e = 0;
        while (i < n && IsDigit(s[i])) {
            // Further digits are read but no longer counted, which keeps e at 999999 or less. That
            // is far beyond a double's range and cannot overflow the sums made with it later.
            if (e < 100000)
                e = e * 10 + (s[i] - '0');
            ++i;
        }
        p.Exponent = eneg ? -e : e;
    }
    return i == n;
}

// The double nearest to the parsed number; false when it lies beyond the
// double's range (underflow gives 0).
bool DecimalToDouble(const ParsedDecimal& p, double& out)
{
    std::string text = p.Digits.empty() ? "0" : p.Digits;
    // The digits are passed on as a whole number, so the exponent drops by the count of fraction
    // digits: "12.5" becomes "125e-1". std::from_chars ignores the locale, so the result does not
    // depend on it.
    long exp = p.Exponent - (static_cast<long>(p.Digits.size()) - p.PointPos);
    text += "e" + std::to_string(exp);
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The error code is the same for too large and too small, and v is left unset by it. The place
    // of the first nonzero digit decides: "1e400" has magnitude 1 - 0 + 400 = 401 and fails,
    // "1e-400" has -399 and becomes 0.
    if (r.ec == std::errc::result_out_of_range) {
        // Which side: count the significant digits' magnitude.
        size_t lead = p.Digits.find_first_not_of('0');
        if (lead == std::string::npos) {
            v = 0;
        } else {
            long magnitude = static_cast<long>(p.PointPos) - static_cast<long>(lead) + p.Exponent;
            if (magnitude > 0)
                return false;
            v = 0;
        }
    } else if (r.ec != std::errc()) {
        return false;
    }
    // Negating last means that "-0" gives a negative zero, which still compares equal to 0.
    out = p.Negative ? -v : v;
    return true;
}

[[noreturn]] void InvalidFloat(std::string_view s)
{
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
}

}  // namespace

bool TryStrToFloat(std::string_view s, double& value)
{
    return TryStrToFloat(s, value, DefaultFormatSettings());
}

bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs)
{
    ParsedDecimal p;
    double v;
    // The caller's value is written only on success; the Def forms and the throwing forms build on
    // this result.
    if (!ParseDecimalText(s, fs.DecimalSeparator, p) || !DecimalToDouble(p, v))
        return false;
    value = v;
    return true;
}

double StrToFloat(std::string_view s)
{
    return StrToFloat(s, DefaultFormatSettings());
}
double StrToFloat(std::string_view s, const TFormatSettings& fs)
{
    double v;
    if (!TryStrToFloat(s, v, fs))
        InvalidFloat(s);
    return v;
}
double StrToFloatDef(std::string_view s, double def)
{
    return StrToFloatDef(s, def, DefaultFormatSettings());
}
double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs)
{
    double v;
    return TryStrToFloat(s, v, fs) ? v : def;
}

// --- integers -----------------------------------------------------------------

std::string IntToStr(int value)
{
    return std::to_string(value);
}
std::string IntToStr(long value)
{
    return std::to_string(value);
}
std::string IntToStr(long long value)
{
    return std::to_string(value);
}
std::string IntToStr(unsigned value)
{
    return std::to_string(value);
}
std::string IntToStr(unsigned long value)
{
    return std::to_string(value);
}
std::string IntToStr(unsigned long long value)
{
    return std::to_string(value);
}

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Integer Val for a width of `bits` (32 or 64).
void ValInteger(std::string_view s, int bits, int64_t& value, int& code)
{
    // On any failure value stays 0 and code is the 1-based position of the offending character;
    // code 0 means success. Empty text gives 1, "12x" gives 3. Trailing blanks are an error here,
    // leading ones are not.
    value = 0;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && s[i] == ' ')
        ++i;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        neg = s[i++] == '-';
    bool hex = false;
    // The prefix may follow a sign and can be "$", "x" or "0x". A prefix with no digit after it
    // fails at the position behind it.
    if (i < n && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i < n && (s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    const uint64_t umax = bits == 32 ? 0xFFFFFFFFull : ~0ull;
    const uint64_t smaxPos = bits == 32 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull;
    // Hex may fill the whole width, so "$FFFFFFFF" is accepted for 32 bits and reads as -1.
    // Decimal text stays in the signed range, with one more allowed on the negative side for the
    // minimum.
    const uint64_t limit = hex ? umax : (neg ? smaxPos + 1 : smaxPos);
    uint64_t acc = 0;
    size_t digits = 0;
    for (; i < n; ++i) {
        int d = hex ? HexValue(s[i]) : (IsDigit(s[i]) ? s[i] - '0' : -1);
        if (d < 0)
            break;
        uint64_t base = hex ? 16 : 10;
        // Tested before multiplying, so acc cannot wrap. For "2147483648" in 32 bits, acc is
        // 214748364 at the last digit and (2147483647 - 8) / 10 is 214748363, so code becomes 10.
        if (acc > (limit - static_cast<uint64_t>(d)) / base) {
            code = static_cast<int>(i) + 1;  // the digit that overflows
            return;
        }
        acc = acc * base + static_cast<uint64_t>(d);
        ++digits;
    }
    if (i < n || digits == 0) {
        code = static_cast<int>(i) + 1;
        return;
    }
    // Negation is done on unsigned bits because the minimum has no positive counterpart in the
    // signed type. -2147483648 passes through as 0x80000000.
    uint64_t bitsValue = neg ? (~acc + 1) : acc;
    if (bits == 32) {
        value = static_cast<int32_t>(static_cast<uint32_t>(bitsValue));
    } else {
        value = static_cast<int64_t>(bitsValue);
    }
    code = 0;
}

}  // namespace

void Val(std::string_view s, int32_t& value, int& code)
{
    int64_t v;
    ValInteger(s, 32, v, code);
    // No bits are lost: the 32-bit mode yields a value in int32_t range, or 0 after an error.
    value = static_cast<int32_t>(v);
}

void Val(std::string_view s, int64_t& value, int& code)
{
    ValInteger(s, 64, value, code);
}

// Reads like ParseDecimalText but reports where it stopped, takes "." as the decimal point
// whatever the format settings say, and rejects trailing blanks. "1.5x" gives code 4 and value 0.
void Val(std::string_view s, double& value, int& code)
{
    value = 0;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && s[i] == ' ')
        ++i;
    ParsedDecimal p;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        p.Negative = s[i++] == '-';
    size_t digits = 0;
    while (i < n && IsDigit(s[i])) {
        p.Digits += s[i++];
        ++digits;
    }
    p.PointPos = static_cast<int>(p.Digits.size());
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && IsDigit(s[i])) {
            p.Digits += s[i++];
            ++digits;
        }
    }
    if (digits == 0) {
        code = static_cast<int>(i) + 1;
        return;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            eneg = s[i++] == '-';
        // An exponent mark needs at least one digit: "1e" fails with code 3, just past its end.
        if (i >= n || !IsDigit(s[i])) {
            code = static_cast<int>(i) + 1;
            return;
        }
        long e = 0;
        while (i < n && IsDigit(s[i])) {
            if (e < 100000)
                e = e * 10 + (s[i] - '0');
            ++i;
        }
        p.Exponent = eneg ? -e : e;
    }
    if (i < n) {
        code = static_cast<int>(i) + 1;
        return;
    }
    double v;
    if (!DecimalToDouble(p, v)) {
        // A number too large for a double has no single wrong character, so the position after the
        // text is reported.
        code = static_cast<int>(n) + 1;
        return;
    }
    value = v;
    code = 0;
}

namespace {
[[noreturn]] void InvalidInteger(std::string_view s)
{
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}
}  // namespace

bool TryStrToInt(std::string_view s, int32_t& value)
{
    int32_t v;
    int code;
    // Val clears its output on failure, so it works on a local and the caller's value survives.
    // Its prefixes are accepted as well: "$FF" reads as 255.
    Val(s, v, code);
    if (code != 0)
        return false;
    value = v;
    return true;
}

int32_t StrToInt(std::string_view s)
{
    int32_t v;
    if (!TryStrToInt(s, v))
        InvalidInteger(s);
    return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def)
{
    int32_t v;
    return TryStrToInt(s, v) ? v : def;
}

bool TryStrToInt64(std::string_view s, int64_t& value)
{
    int64_t v;
    int code;
    // The type of v selects the 64-bit overload of Val.
    Val(s, v, code);
    if (code != 0)
        return false;
    value = v;
    return true;
}

int64_t StrToInt64(std::string_view s)
{
    int64_t v;
    if (!TryStrToInt64(s, v))
        InvalidInteger(s);
    return v;
}

int64_t StrToInt64Def(std::string_view s, int64_t def)
{
    int64_t v;
    return TryStrToInt64(s, v) ? v : def;
}

// --- Currency ---------------------------------------------------------------------

std::string CurrToStr(Currency value)
{
    return CurrToStr(value, DefaultFormatSettings());
}
std::string CurrToStr(Currency value, const TFormatSettings& fs)
{
    // Nineteen digits are enough for the largest 64-bit raw value, 9223372036854775807.
    return detail::FloatText(Number::Of(value), ffGeneral, 19, 0, fs);
}
std::string CurrToStrF(Currency value, TFloatFormat format, int digits)
{
    return CurrToStrF(value, format, digits, DefaultFormatSettings());
}
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs)
{
    return detail::FloatText(Number::Of(value), format, 19, digits, fs);
}

bool TryStrToCurr(std::string_view s, Currency& value)
{
    return TryStrToCurr(s, value, DefaultFormatSettings());
}

// Builds the raw value, which counts ten-thousandths, from the decimal digits without passing
// through a double, so no binary rounding creeps in. value is written only on success.
bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& fs)
{
    ParsedDecimal p;
    if (!ParseDecimalText(s, fs.DecimalSeparator, p))
        return false;
    // Position of the decimal point after the exponent, in digits.
    long point = p.PointPos + p.Exponent;
    std::string& d = p.Digits;
    size_t lead = d.find_first_not_of('0');
    // Zero is settled first, whatever its exponent, because the size check below needs a nonzero
    // digit to measure from.
    if (lead == std::string::npos) {
        value = Currency::FromRaw(0);
        return true;
    }
    // Integer digits count beyond 19 cannot fit.
    if (point - static_cast<long>(lead) > 19)
        return false;
    // Raw value = digits up to point + 4, then round half to even on the rest.
    long keep = point + 4;
    if (keep < 0) {  // below half of the last place
        value = Currency::FromRaw(0);
        return true;
    }
    unsigned __int128 raw = 0;
    for (long k = 0; k < keep; ++k) {
        // Places past the written digits count as zeros, which scales short numbers up: "12.5" has
        // keep 6 and gives 125000.
        int digit = (k >= 0 && k < static_cast<long>(d.size())) ? d[static_cast<size_t>(k)] - '0' : 0;
        raw = raw * 10 + static_cast<unsigned>(digit);
        // A coarse stop that keeps the 128-bit value from overflowing in the next round. The exact
        // limit is tested after rounding, since rounding up can still cross it.
        if (raw > (static_cast<unsigned __int128>(1) << 64))
            return false;
    }
    // Rounding: compare the rest with one half.
    if (static_cast<size_t>(keep) < d.size()) {
        char first = d[static_cast<size_t>(keep)];
        bool restNonZero = d.find_first_not_of('0', static_cast<size_t>(keep) + 1) != std::string::npos;
        // An exact half goes to the even neighbour: "1.00005" stays at raw 10000, while "1.00015"
        // goes from 10001 to 10002. A nonzero digit after the 5 makes it more than half and rounds
        // up.
        bool up = first > '5' || (first == '5' && (restNonZero || (raw & 1)));
        if (up)
            ++raw;
    }
    const unsigned __int128 maxPos = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
    // The negative side reaches one further than the positive, so the lowest Currency can be read;
    // the unsigned negation below handles it without signed overflow.
    if (raw > maxPos + (p.Negative ? 1 : 0))
        return false;
    auto r = static_cast<uint64_t>(raw);
    value = Currency::FromRaw(p.Negative ? static_cast<int64_t>(~r + 1) : static_cast<int64_t>(r));
    return true;
}

Currency StrToCurr(std::string_view s)
{
    return StrToCurr(s, DefaultFormatSettings());
}
Currency StrToCurr(std::string_view s, const TFormatSettings& fs)
{
    Currency c;
    if (!TryStrToCurr(s, c, fs))
        InvalidFloat(s);
    return c;
}
Currency StrToCurrDef(std::string_view s, Currency def)
{
    return StrToCurrDef(s, def, DefaultFormatSettings());
}
Currency StrToCurrDef(std::string_view s, Currency def, const TFormatSettings& fs)
{
    Currency c;
    return TryStrToCurr(s, c, fs) ? c : def;
}

// --- Booleans --------------------------------------------------------------------

std::string BoolToStr(bool value, bool useBoolStrs)
{
    if (useBoolStrs)
        return value ? "True" : "False";
    // Both numeric forms read back through TryStrToBool, which takes nonzero as true.
    return value ? "-1" : "0";
}

bool TryStrToBool(std::string_view s, bool& value)
{
    // Compares without regard to ASCII case and does not trim, so "TRUE" matches but "True " does
    // not.
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'a' && x <= 'z')
                x = static_cast<char>(x - 32);
            if (y >= 'a' && y <= 'z')
                y = static_cast<char>(y - 32);
            if (x != y)
                return false;
        }
        return true;
    };
    if (same(s, "True")) {
        value = true;
        return true;
    }
    if (same(s, "False")) {
        value = false;
        return true;
    }
    double d;
    int code;
    // Other text must be a number in Val's grammar: "0.0" is false, "2" and "-1" are true. The
    // decimal point is "." here, independent of the format settings.
    Val(s, d, code);
    if (code != 0)
        return false;
    value = d != 0;
    return true;
}

bool StrToBool(std::string_view s)
{
    bool b;
    if (!TryStrToBool(s, b))
        throw EConvertError("'" + std::string(s) + "' is not a valid boolean value");
    return b;
}

bool StrToBoolDef(std::string_view s, bool def)
{
    bool b;
    return TryStrToBool(s, b) ? b : def;
}

}  // namespace rtl
