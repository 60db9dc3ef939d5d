// Random masks, format strings and texts from a fixed seed: every routine
// must either answer or raise EConvertError, never read or write out of
// bounds (the sanitizer build runs this too) or loop.
#include "platform/rtl/dateutils.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace rtl {
namespace {

// Returns 0 to maxLen characters, both ends included. The alphabet must not be empty, because
// size() - 1 would wrap around. A character listed twice is drawn twice as often, as '%' is in the
// format test below.
std::string RandomText(std::mt19937& rng, std::string_view alphabet, size_t maxLen)
{
    std::uniform_int_distribution<size_t> len(0, maxLen), pick(0, alphabet.size() - 1);
    std::string s;
    for (size_t n = len(rng); n > 0; --n)
        s += alphabet[pick(rng)];
    return s;
}

// Five of the 21 draws give an edge value: zero, negative zero, nearly the largest double, the
// smallest subnormal or NaN. The rest spread over about sixty powers of ten, so both tiny and huge
// numbers occur.
double RandomDouble(std::mt19937& rng)
{
    std::uniform_real_distribution<double> m(-1, 1);
    std::uniform_int_distribution<int> e(-30, 30), special(0, 20);
    switch (special(rng)) {
    case 0:
        return 0;
    case 1:
        return -0.0;
    case 2:
        return 1e308;
    case 3:
        return 5e-324;
    case 4:
        return std::nan("");
    default:
        return m(rng) * std::pow(10.0, e(rng));
    }
}

TEST(TextRobustness, RandomMasksAndFormats)
{
    // The fixed seed makes a failure repeatable. Adding or removing a draw shifts all later cases.
    std::mt19937 rng(20111231);
    const TFormatSettings fs = GermanFormatSettings();
    for (int i = 0; i < 20000; ++i) {
        const double v = RandomDouble(rng);
        std::string mask = RandomText(rng, "0#.,;Ee+-\"' x%", 12);
        std::string out = FormatFloat(mask, v, fs);
        EXPECT_TRUE(IsValidUtf8(out));
        const uint64_t raw = (static_cast<uint64_t>(rng()) << 32) | rng();
        FormatCurr(mask, Currency::FromRaw(static_cast<int64_t>(raw)), fs);

        std::string fmt = RandomText(rng, "%-*.:0123456789dsfgenmxup%a ", 10);
        // The string literal is split because a hex escape takes in as many hex digits as follow,
        // and b and c are hex digits.
        TVarRecs args = {static_cast<int>(rng() % 40), v,
                         std::string("\xC3\xA4"
                                     "bc"),
                         static_cast<int>(rng() % 5)};
        // EConvertError is the one accepted failure; another exception type ends the test as
        // failed. The calls outside this block may not raise at all.
        try {
            Format(fmt, args, fs);
        } catch (const EConvertError&) {
        }

        std::string dmask = RandomText(rng, "dmyhnsztcaAMP/:\"' ", 12);
        EXPECT_TRUE(IsValidUtf8(FormatDateTime(dmask, RandomDouble(rng), fs)));
    }
}

TEST(TextRobustness, RandomTextsToParse)
{
    std::mt19937 rng(31121999);
    const TFormatSettings fs = GermanFormatSettings();
    for (int i = 0; i < 20000; ++i) {
        std::string s = RandomText(rng, "0123456789 .,:-+$xXeE/APMapm\t", 14);
        int32_t i32;
        int64_t i64;
        double d;
        int code;
        Val(s, i32, code);
        // A code is zero or a position counted from 1, at most one past the end of the text.
        EXPECT_GE(code, 0);
        EXPECT_LE(code, static_cast<int>(s.size()) + 1);
        Val(s, i64, code);
        EXPECT_LE(code, static_cast<int>(s.size()) + 1);
        Val(s, d, code);
        EXPECT_LE(code, static_cast<int>(s.size()) + 1);
        Currency c;
        TryStrToFloat(s, d, fs);
        TryStrToCurr(s, c, fs);
        TDateTime t;
        if (TryStrToDate(s, t, fs)) {
            // A text accepted as a date must land within these day numbers, counted from
            // 1899-12-30.
            EXPECT_GE(t, -693593.0);
            EXPECT_LE(t, 2958465.0);
        }
        TryStrToTime(s, t, fs);
        TryStrToDateTime(s, t, fs);
    }
}

TEST(TextRobustness, RandomBytesThroughUtf8Helpers)
{
    std::mt19937 rng(4711);
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        for (size_t n = rng() % 12; n > 0; --n)
            s += static_cast<char>(rng() & 0xFF);
        // The cut runs from 0 to 13 while the text has at most 11 bytes, so cuts at and beyond the
        // end occur too.
        size_t cut = rng() % 14;
        std::string t = Utf8Truncate(s, cut);
        EXPECT_LE(t.size(), cut);
        // Only valid input carries a promise: truncation must not split a character, and the trip
        // through UTF-16 must be lossless.
        if (IsValidUtf8(s)) {
            EXPECT_TRUE(IsValidUtf8(t));
            EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
        }
        AnsiUpperCase(s);
        AnsiLowerCase(s);
        AnsiCompareText(s, "abc");
        // The pattern is a single byte, possibly one part of a longer UTF-8 sequence; 'a' stands
        // in for an empty text so that the pattern is never empty.
        StringReplace(s, std::string(1, s.empty() ? 'a' : s[0]), "xy", rfReplaceAll | rfIgnoreCase);
        FindNoCase(s, "\xC3\x84");
    }
}

}  // namespace
}  // namespace rtl
