#include "platform/rtl/float_digits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace rtl::detail {

namespace {

// The exact value of v correctly rounded (half to even) to `prec` digits
// after the point, in printf's %f or %e form; std::to_chars is locale-free
// and much faster than printf for this.
std::string Digits(std::chars_format form, int prec, double v)
{
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, v, form, prec);
    if (r.ec == std::errc())
        return std::string(buf, r.ptr);
    std::string big(400 + static_cast<size_t>(prec), '\0');
    r = std::to_chars(big.data(), big.data() + big.size(), v, form, prec);
    big.resize(static_cast<size_t>(r.ptr - big.data()));
    return big;
}

// True when a (finite, > 0) lies exactly halfway between two multiples of
// 10^-p, i.e. a * 10^p * 2 is an odd integer.  With a = m * 2^e, m odd, that
// holds exactly when e == -(p + 1) and, for p < 0, 5^-p divides m.
bool IsTie(double a, int p)
{
    if (!(a > 0) || !std::isfinite(a))
        return false;
    int e2 = 0;
    double f = std::frexp(a, &e2);  // a = f * 2^e2, f in [0.5, 1)
    auto m = static_cast<uint64_t>(std::ldexp(f, 64 - 11));
    int e = e2 - (64 - 11);
    int tz = __builtin_ctzll(m);
    m >>= tz;
    e += tz;
    if (e != -(p + 1))
        return false;
    if (p >= 0)
        return true;
    int k = -p;
    if (k > 27)
        return false;  // 5^k exceeds any 53-bit mantissa
    uint64_t pow5 = 1;
    for (int i = 0; i < k; ++i)
        pow5 *= 5;
    return m % pow5 == 0;
}

// Adds one unit in the last digit of a digit string (no sign, no point).
// Returns true when the string grew by one digit ("999" -> "1000").
bool IncrementDigits(std::string& d)
{
    for (size_t i = d.size(); i-- > 0;) {
        if (d[i] == '9') {
            d[i] = '0';
        } else {
            ++d[i];
            return false;
        }
    }
    d.insert(d.begin(), '1');
    return true;
}

DecimalDigits Normalise(bool negative, std::string digits, int exponent)
{
    DecimalDigits r;
    r.Negative = negative;
    size_t lead = 0;
    while (lead < digits.size() && digits[lead] == '0')
        ++lead;
    digits.erase(0, lead);
    exponent -= static_cast<int>(lead);
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty())
        exponent = 0;
    r.Digits = std::move(digits);
    r.Exponent = exponent;
    return r;
}

// Decimal exponent X of a (> 0): 10^X <= a < 10^(X+1).
int DecimalExponent(double a)
{
    std::string s = Digits(std::chars_format::scientific, 17, a);
    return std::atoi(s.c_str() + s.find('e') + 1);
}

}  // namespace

// Digits() gives the exact value of a double rounded half to even.  We ask
// for one digit more than needed and round that digit string ourselves: its
// last digit decides except when it is a 5, where the exact value may lie on
// either side of (or exactly on) the half; then the mantissa tells whether
// it is a tie, and otherwise the correctly rounded shorter result is taken.

DecimalDigits RoundFixed(double value, int decimals)
{
    decimals = std::clamp(decimals, 0, 340);
    bool neg = std::signbit(value);
    double a = std::fabs(value);
    if (a == 0 || !std::isfinite(a))
        return Normalise(neg, "", 0);
    std::string s = Digits(std::chars_format::fixed, decimals + 1, a);
    char last = s.back();
    s.pop_back();
    bool up = last > '5' || (last == '5' && IsTie(a, decimals));
    if (last == '5' && !up) {
        s = Digits(std::chars_format::fixed, decimals, a);
    }
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    auto dot = s.find('.');
    std::string digits = dot == std::string::npos ? s : s.substr(0, dot) + s.substr(dot + 1);
    int exponent = static_cast<int>(dot == std::string::npos ? s.size() : dot);
    if (up && IncrementDigits(digits))
        ++exponent;
    return Normalise(neg, std::move(digits), exponent);
}

DecimalDigits RoundSignificant(double value, int significant)
{
    significant = std::clamp(significant, 1, 40);
    bool neg = std::signbit(value);
    double a = std::fabs(value);
    if (a == 0 || !std::isfinite(a))
        return Normalise(neg, "", 0);
    // significant + 1 digits; the exponent is exact unless the extra digit
    // carried (then the kept digits are 1000..., and rounding them is right).
    std::string s = Digits(std::chars_format::scientific, significant, a);
    auto e = s.find('e');
    int exp10 = std::atoi(s.c_str() + e + 1);
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (s[i] != '.')
            digits += s[i];
    char last = digits.back();
    digits.pop_back();
    int exponent = exp10 + 1;
    bool up = last > '5' || (last == '5' && IsTie(a, significant - 1 - exp10));
    if (last == '5' && !up) {
        s = Digits(std::chars_format::scientific, significant - 1, a);
        e = s.find('e');
        exponent = std::atoi(s.c_str() + e + 1) + 1;
        digits.clear();
        for (size_t i = 0; i < e; ++i)
            if (s[i] != '.')
                digits += s[i];
    }
    if (up && IncrementDigits(digits)) {
        ++exponent;
        digits.pop_back();
    }
    return Normalise(neg, std::move(digits), exponent);
}

DecimalDigits RoundBoth(double value, int significant, int decimals)
{
    double a = std::fabs(value);
    if (a == 0 || !std::isfinite(a))
        return Normalise(std::signbit(value), "", 0);
    // Below 10^(significant - 1 - decimals) the decimals keep fewer digits.
    int threshold = significant - 1 - decimals;
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (threshold >= 0 && threshold <= 22 && a < kPow10[threshold])
        return RoundFixed(value, decimals);
    int x = DecimalExponent(a);
    // Decimals that `significant` digits leave after the point.
    int bySignificant = significant - 1 - x;
    if (bySignificant < decimals)
        return RoundSignificant(value, significant);
    return RoundFixed(value, decimals);
}

std::string GroupThousands(const std::string& intDigits, char sep)
{
    if (!sep || intDigits.size() <= 3)
        return intDigits;
    std::string out;
    size_t first = intDigits.size() % 3;
    if (first == 0)
        first = 3;
    out.append(intDigits, 0, first);
    for (size_t i = first; i < intDigits.size(); i += 3) {
        out += sep;
        out.append(intDigits, i, 3);
    }
    return out;
}

}  // namespace rtl::detail

#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"

namespace rtl::detail {

DecimalDigits ExactDigits(int64_t raw, int scale)
{
    bool neg = raw < 0;
    uint64_t mag = neg ? (~static_cast<uint64_t>(raw) + 1) : static_cast<uint64_t>(raw);
    std::string digits = std::to_string(mag);
    int exponent = static_cast<int>(digits.size()) - scale;
    return Normalise(neg, std::move(digits), exponent);
}

DecimalDigits RoundDigitsFixed(DecimalDigits d, int decimals)
{
    long keep = static_cast<long>(d.Exponent) + decimals;
    if (d.Digits.empty() || keep >= static_cast<long>(d.Digits.size()))
        return d;
    if (keep < 0)
        return Normalise(d.Negative, "", 0);
    bool up = d.Digits[static_cast<size_t>(keep)] >= '5';
    std::string digits = d.Digits.substr(0, static_cast<size_t>(keep));
    int exponent = d.Exponent;
    if (up) {
        if (digits.empty()) {
            digits = "1";
            ++exponent;
        } else if (IncrementDigits(digits)) {
            ++exponent;
        }
    }
    return Normalise(d.Negative, std::move(digits), exponent);
}

DecimalDigits RoundDigitsSignificant(DecimalDigits d, int significant)
{
    if (d.Digits.empty())
        return d;
    int decimals = significant - d.Exponent;
    return RoundDigitsFixed(std::move(d), decimals);
}

bool Number::IsFinite() const
{
    return IsCurrency || std::isfinite(Value);
}

DecimalDigits Number::Fixed(int decimals) const
{
    return IsCurrency ? RoundDigitsFixed(ExactDigits(Raw, 4), decimals) : RoundFixed(Value, decimals);
}

DecimalDigits Number::Significant(int significant) const
{
    return IsCurrency ? RoundDigitsSignificant(ExactDigits(Raw, 4), significant) : RoundSignificant(Value, significant);
}

namespace {

std::string NonFinite(double v)
{
    if (std::isnan(v))
        return "NAN";
    return v < 0 ? "-INF" : "INF";
}

// Integer part and `decimals` decimals of d, with grouping when sep != 0.
std::string PlainText(const DecimalDigits& d, int decimals, char decSep, char groupSep)
{
    std::string intPart;
    if (d.Exponent > 0) {
        intPart = d.Digits.substr(0, std::min<size_t>(d.Digits.size(), static_cast<size_t>(d.Exponent)));
        if (static_cast<int>(intPart.size()) < d.Exponent)
            intPart.append(static_cast<size_t>(d.Exponent) - intPart.size(), '0');
    } else {
        intPart = "0";
    }
    std::string out = GroupThousands(intPart, groupSep);
    if (decimals > 0) {
        out += decSep;
        for (int i = 0; i < decimals; ++i) {
            long idx = static_cast<long>(d.Exponent) + i;
            out += (idx >= 0 && idx < static_cast<long>(d.Digits.size())) ? d.Digits[static_cast<size_t>(idx)] : '0';
        }
    }
    return out;
}

std::string ExponentText(int e, int minDigits, bool plusSign)
{
    std::string s = std::to_string(e < 0 ? -e : e);
    if (static_cast<int>(s.size()) < minDigits)
        s.insert(0, static_cast<size_t>(minDigits) - s.size(), '0');
    if (e < 0)
        return "-" + s;
    return plusSign ? "+" + s : s;
}

std::string CurrencyWrap(const std::string& amount, bool negative, const TFormatSettings& fs)
{
    const std::string& c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 0:
            return c + amount;
        case 1:
            return amount + c;
        case 2:
            return c + " " + amount;
        default:
            return amount + " " + c;
        }
    }
    switch (fs.NegCurrFormat) {
    case 0:
        return "(" + c + amount + ")";
    case 1:
        return "-" + c + amount;
    case 2:
        return c + "-" + amount;
    case 3:
        return c + amount + "-";
    case 4:
        return "(" + amount + c + ")";
    case 5:
        return "-" + amount + c;
    case 6:
        return amount + "-" + c;
    case 7:
        return amount + c + "-";
    case 8:
        return "-" + amount + " " + c;
    case 9:
        return "-" + c + " " + amount;
    case 10:
        return amount + " " + c + "-";
    case 11:
        return c + " " + amount + "-";
    case 12:
        return c + " -" + amount;
    case 13:
        return amount + "- " + c;
    case 14:
        return "(" + c + " " + amount + ")";
    default:
        return "(" + amount + " " + c + ")";
    }
}

}  // namespace

std::string FloatText(const Number& n, TFloatFormat format, int precision, int digits, const TFormatSettings& fs)
{
    if (!n.IsFinite())
        return NonFinite(n.Value);
    const char ds = fs.DecimalSeparator;
    switch (format) {
    case ffGeneral: {
        DecimalDigits d;
        int p = std::clamp(precision, 1, 18);
        if (n.IsCurrency) {
            d = ExactDigits(n.Raw, 4);
            p = 19;  // a Currency is shown with all its digits
        } else {
            d = n.Significant(p);
        }
        if (d.Digits.empty())
            return "0";
        std::string sign = d.Negative ? "-" : "";
        if (!n.IsCurrency && (d.Exponent > p || d.Exponent < -3)) {
            std::string m(1, d.Digits[0]);
            if (d.Digits.size() > 1)
                m += ds + d.Digits.substr(1);
            return sign + m + "E" + ExponentText(d.Exponent - 1, std::clamp(digits, 0, 4), false);
        }
        int decimals = std::max(0, static_cast<int>(d.Digits.size()) - d.Exponent);
        return sign + PlainText(d, decimals, ds, 0);
    }
    case ffExponent: {
        int p = std::clamp(precision, 1, 18);
        DecimalDigits d = n.Significant(p);
        std::string mant = d.Digits;
        if (mant.empty())
            mant = "0";
        mant.resize(static_cast<size_t>(p), '0');
        std::string out = d.Negative && !d.Digits.empty() ? "-" : "";
        out += mant[0];
        if (p > 1)
            out += ds + mant.substr(1);
        int e = d.Digits.empty() ? 0 : d.Exponent - 1;
        return out + "E" + ExponentText(e, std::clamp(digits, 0, 4), true);
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
        int decimals = std::clamp(digits, 0, 18);
        DecimalDigits d;
        if (precision < 0 || n.IsCurrency) {
            d = n.Fixed(decimals);
        } else {
            d = n.IsCurrency ? n.Fixed(decimals) : RoundBoth(n.Value, std::clamp(precision, 1, 18), decimals);
        }
        bool neg = d.Negative && !d.Digits.empty();
        char group = format == ffFixed ? 0 : fs.ThousandSeparator;
        std::string amount = PlainText(d, decimals, ds, group);
        if (format == ffCurrency)
            return CurrencyWrap(amount, neg, fs);
        return neg ? "-" + amount : amount;
    }
    }
    return {};
}

}  // namespace rtl::detail
