/*
 * Expands format strings such as "%-8s" or "%1:.2f" with a list of typed arguments. Formatter
 * copies plain text and hands each specifier to one routine, which reads index, width and
 * precision, has the value converted by its type letter and then pads it. Arguments are taken
 * through a shared cursor, so the order in which the parts are read decides which argument each
 * one gets. Any mismatch ends in an EConvertError that quotes the whole format string.
 */
#include "platform/rtl/format.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_digits.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"

#include <cstdio>

namespace rtl {

namespace {

[[noreturn]] void InvalidFormat(std::string_view fmt)
{
    throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

[[noreturn]] void ArgumentMissing(std::string_view fmt)
{
    throw EConvertError("No argument for format '" + std::string(fmt) + "'");
}

// UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts each character once, so
// the two bytes of "ü" count as one.
bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

size_t CodePoints(std::string_view s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if (!IsContinuation(c))
            ++n;
    return n;
}

// The first `count` code points of s.
std::string_view FirstCodePoints(std::string_view s, size_t count)
{
    size_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!IsContinuation(static_cast<unsigned char>(s[i]))) {
            // The cut falls on the first byte of the next character, so the last one kept stays
            // whole: two code points of "für" are three bytes.
            if (seen == count)
                return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

std::string Hex(uint64_t v, int minDigits)
{
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    std::string s(buf, static_cast<size_t>(n));
    if (static_cast<int>(s.size()) < minDigits)
        s.insert(0, static_cast<size_t>(minDigits) - s.size(), '0');
    return s;
}

// Expects digits without a sign, so that the caller can put the minus before the zeros: -42 with
// five digits becomes "-00042". A minDigits of -1, meaning no precision, adds nothing.
std::string ZeroPad(std::string digits, int minDigits)
{
    if (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
    return digits;
}

// Keeps only a view of the format and references to the arguments and settings, which must outlive
// it. Run moves the cursor and does not reset it, so an object serves for one run.
class Formatter {
public:
    Formatter(std::string_view fmt, const TVarRecs& args, const TFormatSettings& fs) : F(fmt), A(args), S(fs) {}

    std::string Run()
    {
        std::string out;
        out.reserve(F.size() + 16);
        size_t i = 0;
        while (i < F.size()) {
            size_t pct = F.find('%', i);
            if (pct == std::string_view::npos) {
                out.append(F.substr(i));
                break;
            }
            out.append(F.substr(i, pct - i));
            i = pct + 1;
            if (i < F.size() && F[i] == '%') {
                out += '%';
                ++i;
                continue;
            }
            i = Specifier(i, out);
        }
        return out;
    }

private:
    std::string_view F;
    const TVarRecs& A;
    const TFormatSettings& S;
    size_t Next = 0;

    const TVarRec& Arg()
    {
        // An index written as "n:" is checked only here, when the argument is fetched.
        if (Next >= A.size())
            ArgumentMissing(F);
        return A[Next++];
    }

    // A number or "*" at F[i]; -1 when there is none.
    long Number(size_t& i)
    {
        // "*" uses up an argument of its own, ahead of the value: "%*d" reads the width first,
        // then the number.
        if (i < F.size() && F[i] == '*') {
            ++i;
            const TVarRec& a = Arg();
            if (a.VType != TVarRec::vtInteger && a.VType != TVarRec::vtInt64)
                InvalidFormat(F);
            return static_cast<long>(a.VInt);
        }
        if (i >= F.size() || F[i] < '0' || F[i] > '9')
            return -1;
        long v = 0;
        while (i < F.size() && F[i] >= '0' && F[i] <= '9') {
            v = v * 10 + (F[i] - '0');
            // Checked after each digit, so a long run of digits cannot overflow v.
            if (v > 1000000)
                InvalidFormat(F);
            ++i;
        }
        return v;
    }

    size_t Specifier(size_t i, std::string& out)
    {
        bool left = false;
        long width = -1, prec = -1;
        // This number may be an index or a width; only a following ":" tells. In "%1:-8.3f" the 1
        // moves the cursor to the second argument, then 8 is read as the width. In "%8d" the 8 is
        // kept as the width. Later specifiers go on from the moved cursor.
        long n = Number(i);
        if (i < F.size() && F[i] == ':') {
            if (n < 0)
                InvalidFormat(F);
            Next = static_cast<size_t>(n);
            ++i;
            n = -1;
        }
        if (n < 0) {
            if (i < F.size() && F[i] == '-') {
                left = true;
                ++i;
            }
            n = Number(i);
        }
        width = n;
        if (i < F.size() && F[i] == '.') {
            ++i;
            prec = Number(i);
            // A point without a number, as in "%.f", means precision 0, not the default.
            if (prec < 0)
                prec = 0;
        }
        if (i >= F.size())
            InvalidFormat(F);
        char type = F[i++];
        if (type >= 'A' && type <= 'Z')
            type = static_cast<char>(type - 'A' + 'a');
        std::string text = Convert(type, prec);
        // Width counts code points, not bytes, so columns with umlauts line up. Longer text is
        // left uncut.
        if (width > 0 && static_cast<long>(CodePoints(text)) < width) {
            std::string pad(static_cast<size_t>(width) - CodePoints(text), ' ');
            text = left ? text + pad : pad + text;
        }
        out += text;
        return i;
    }

    static bool IsInteger(const TVarRec& a)
    {
        return a.VType == TVarRec::vtInteger || a.VType == TVarRec::vtInt64 || a.VType == TVarRec::vtUInt64;
    }

    // Integers are refused, not converted, so "%f" with an integer argument throws. A Currency is
    // passed on in its exact form.
    detail::Number FloatArg(const TVarRec& a)
    {
        if (a.VType == TVarRec::vtExtended)
            return detail::Number::Of(a.VExtended);
        if (a.VType == TVarRec::vtCurrency)
            return detail::Number::Of(a.VCurrency);
        InvalidFormat(F);
    }

    std::string Convert(char type, long prec)
    {
        switch (type) {
        case 'd': {
            const TVarRec& a = Arg();
            if (!IsInteger(a))
                InvalidFormat(F);
            if (a.VType == TVarRec::vtUInt64)
                return ZeroPad(std::to_string(a.VUInt), static_cast<int>(prec));
            bool neg = a.VInt < 0;
            // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose
            // magnitude does not fit a signed integer.
            uint64_t mag = neg ? ~static_cast<uint64_t>(a.VInt) + 1 : static_cast<uint64_t>(a.VInt);
            std::string digits = ZeroPad(std::to_string(mag), static_cast<int>(prec));
            return neg ? "-" + digits : digits;
        }
        case 'u': {
            const TVarRec& a = Arg();
            if (!IsInteger(a))
                InvalidFormat(F);
            // A vtInteger is cut to 32 bits, so -1 prints as 4294967295; a vtInt64 of -1 keeps all
            // 64 bits.
            uint64_t v = a.VType == TVarRec::vtUInt64    ? a.VUInt
                         : a.VType == TVarRec::vtInteger ? static_cast<uint32_t>(a.VInt)
                                                         : static_cast<uint64_t>(a.VInt);
            return ZeroPad(std::to_string(v), static_cast<int>(prec));
        }
        case 'x': {
            const TVarRec& a = Arg();
            if (!IsInteger(a))
                InvalidFormat(F);
            uint64_t v = a.VType == TVarRec::vtUInt64    ? a.VUInt
                         : a.VType == TVarRec::vtInteger ? static_cast<uint32_t>(a.VInt)
                                                         : static_cast<uint64_t>(a.VInt);
            return Hex(v, static_cast<int>(prec));
        }
        case 'e':
            return detail::FloatText(FloatArg(Arg()), ffExponent, prec < 0 ? 15 : static_cast<int>(prec), 3, S);
        case 'f':
            // The -1 makes FloatText round by decimals alone, with no limit on significant digits.
            return detail::FloatText(FloatArg(Arg()), ffFixed, -1, prec < 0 ? 2 : static_cast<int>(prec), S);
        case 'g':
            // Precision 0 also falls back to 15 here, unlike in the other float formats.
            return detail::FloatText(FloatArg(Arg()), ffGeneral, prec <= 0 ? 15 : static_cast<int>(prec), 0, S);
        case 'n':
            return detail::FloatText(FloatArg(Arg()), ffNumber, -1, prec < 0 ? 2 : static_cast<int>(prec), S);
        case 'm':
            return detail::FloatText(FloatArg(Arg()), ffCurrency, -1,
                                     prec < 0 ? S.CurrencyDecimals : static_cast<int>(prec), S);
        case 'p': {
            const TVarRec& a = Arg();
            if (a.VType != TVarRec::vtPointer)
                InvalidFormat(F);
            return Hex(reinterpret_cast<uintptr_t>(a.VPointer), 16);
        }
        case 's': {
            const TVarRec& a = Arg();
            std::string_view s;
            // Declared outside the branch because s may point into it until the result is copied.
            std::string one;
            if (a.VType == TVarRec::vtString) {
                s = a.VString;
            } else if (a.VType == TVarRec::vtChar) {
                one.assign(1, static_cast<char>(a.VInt));
                s = one;
            } else {
                InvalidFormat(F);
            }
            if (prec >= 0)
                s = FirstCodePoints(s, static_cast<size_t>(prec));
            return std::string(s);
        }
        default:
            InvalidFormat(F);
        }
    }
};

}  // namespace

std::string Format(std::string_view fmt, const TVarRecs& args)
{
    return Format(fmt, args, DefaultFormatSettings());
}

std::string Format(std::string_view fmt, const TVarRecs& args, const TFormatSettings& settings)
{
    return Formatter(fmt, args, settings).Run();
}

}  // namespace rtl
