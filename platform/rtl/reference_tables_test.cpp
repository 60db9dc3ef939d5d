// Compares the conversions with reference tables that the Free Pascal
// runtime computed (testdata/oracle/gen.pas, output committed as
// testdata/fpc_*.tsv).  Where our rules deliberately differ from that
// runtime, the row is listed in kDecided with our result and the reason;
// a listed row must then give exactly that result.
#include "platform/rtl/dateutils.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace rtl {
namespace {

using Row = std::vector<std::string>;

std::vector<Row> ReadTable(const std::string& name)
{
    std::vector<Row> rows;
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/" + name);
    EXPECT_TRUE(in) << name << " missing";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        Row r;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            r.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

double FromBits(const std::string& hex)
{
    uint64_t bits = std::stoull(hex, nullptr, 16);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

TFormatSettings Pinned()
{
    TFormatSettings fs = GermanFormatSettings();
    fs.CurrencyString = "EUR";
    return fs;
}

std::string Key(const Row& r, size_t from)
{
    std::string k;
    for (size_t i = from; i < r.size(); ++i)
        k += (i > from ? "|" : "") + r[i];
    return k;
}

// Rows where the decision of this runtime holds over the reference: key
// (the input columns joined by "|") -> our result.
struct Decided {
    const char* table;
    const char* key;
    const char* ours;
    const char* reason;
};

const Decided kDecided[] = {
    // %g is the general format with 15 significant digits, as FloatToStr
    // (the reference shows 17 by default).
    {"fpc_format.tsv", "%g|f:3FD5555555555555", "0,333333333333333", "15 significant digits"},
    // The precision of %e is the number of significant digits, also for 1.
    {"fpc_format.tsv", "%.1e|f:4004000000000000", "3E+000", "one digit, tie away from zero"},

    // The general format uses the exponent form below 1E-4 (the reference
    // only below 1E-5).
    {"fpc_floattostr.tsv", "3EE4F8B588E368F1", "1E-5", "0.00001"},
    {"fpc_floattostr.tsv", "3EEF75104D551D69", "1,5E-5", "0.000015"},
    {"fpc_floattostr.tsv", "BF0537E0BFE057D8", "-4,047064429373E-5", ""},
    {"fpc_floattostr.tsv", "BF19884356BEF244", "-9,73979092E-5", ""},
    {"fpc_floattostr.tsv", "BF006B4B896DC562", "-3,131698866E-5", ""},

    // Rounding works on the exact value of the double: 1000.05 is stored as
    // 1000.04999999999995..., so one decimal gives 1000,0.  The reference
    // rounds a 15-digit approximation first.
    {"fpc_formatfloat.tsv", "#,##0.0|C0C9645333333333", "-13.000,6", "-13000.65 stored below the tie"},
    {"fpc_formatfloat.tsv", "#,##0.0|C08F406666666666", "-1.000,0", "-1000.05 stored below the tie"},
    {"fpc_formatfloat.tsv", "#,##0.0|408F406666666666", "1.000,0", "1000.05 stored below the tie"},
    {"fpc_formatfloat.tsv", "#,##0.0|40C9645333333333", "13.000,6", "13000.65 stored below the tie"},

    // A date needs at least day and month; the reference reads a lone
    // number as a day of the current month.
    {"fpc_strtodate.tsv", "de|1", "!", "one number is not a date"},

    // A 32-bit Val stops at the digit that overflows (the reference wraps
    // around silently), and an exponent needs at least one digit.
    {"fpc_val.tsv", "9223372036854775807", "10|0|0|9223372036854775807|0|43E0000000000000", "overflow"},
    {"fpc_val.tsv", "-9223372036854775808", "11|0|0|-9223372036854775808|0|C3E0000000000000", "overflow"},
    {"fpc_val.tsv", "99999999999", "10|0|0|99999999999|0|42374876E7FF0000", "overflow"},
    {"fpc_val.tsv", "123456789012345678901234567890", "11|0|20|0|0|45F8EE90FF6C373E", "overflow"},
    {"fpc_val.tsv", "1.5e+", "2|0|2|0|6|0000000000000000", "exponent without digits"},
};

std::map<std::string, std::string> DecidedFor(const std::string& table)
{
    std::map<std::string, std::string> m;
    for (const auto& d : kDecided)
        if (table == d.table)
            m[d.key] = d.ours;
    return m;
}

// Every decided row must exist in its table, or the list has gone stale.
void ExpectAllDecidedRowsSeen(const std::string& table, const std::map<std::string, int>& seen)
{
    for (const auto& d : kDecided)
        if (table == d.table) {
            EXPECT_EQ(seen.count(d.key), 1u) << "decided row not in " << table << ": " << d.key;
        }
}

TVarRec DecodeArg(const std::string& a)
{
    const std::string v = a.substr(2);
    switch (a[0]) {
    case 'i':
        return TVarRec(static_cast<int>(std::stol(v)));
    case 'I':
        return TVarRec(static_cast<long long>(std::stoll(v)));
    case 'f':
        return TVarRec(FromBits(v));
    case 'c':
        return TVarRec(Currency::FromRaw(std::stoll(v)));
    case 's':
        return TVarRec(v);
    case 'h':
        return TVarRec(v.empty() ? ' ' : v[0]);
    case 'b':
        return TVarRec(v == "1");
    default:
        ADD_FAILURE() << "bad argument " << a;
        return TVarRec(0);
    }
}

std::string Join(const Row& r, size_t from, size_t to)
{
    std::string k;
    for (size_t i = from; i < to && i < r.size(); ++i)
        k += (i > from ? "|" : "") + r[i];
    return k;
}

// Runs every row of a table: columns [0, keyFrom) are the reference result,
// the rest the input.  Returns the number of rows.
template <class Ours> int RunTable(const std::string& table, size_t keyFrom, Ours ours)
{
    auto decided = DecidedFor(table);
    std::map<std::string, int> seen;
    int rows = 0;
    for (const Row& r : ReadTable(table)) {
        const std::string key = Key(r, keyFrom);
        seen[key] = 1;
        auto d = decided.find(key);
        const std::string expected = d != decided.end() ? d->second : Join(r, 0, keyFrom);
        EXPECT_EQ(ours(r), expected) << table << ": " << key;
        ++rows;
    }
    ExpectAllDecidedRowsSeen(table, seen);
    return rows;
}

std::string DoubleBits(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(bits));
    return buf;
}

TEST(ReferenceTables, Format)
{
    const TFormatSettings fs = Pinned();
    int rows = RunTable("fpc_format.tsv", 1, [&](const Row& r) {
        TVarRecs args;
        for (size_t i = 2; i < r.size(); ++i)
            args.push_back(DecodeArg(r[i]));
        try {
            return Format(r[1], args, fs);
        } catch (const EConvertError&) {
            return std::string("!EConvertError");
        }
    });
    EXPECT_GT(rows, 300);
}

TEST(ReferenceTables, FloatToStr)
{
    const TFormatSettings fs = Pinned();
    int rows = RunTable("fpc_floattostr.tsv", 1, [&](const Row& r) { return FloatToStr(FromBits(r[1]), fs); });
    EXPECT_GT(rows, 250);
}

TEST(ReferenceTables, FormatFloat)
{
    const TFormatSettings fs = Pinned();
    int rows = RunTable("fpc_formatfloat.tsv", 1, [&](const Row& r) { return FormatFloat(r[1], FromBits(r[2]), fs); });
    EXPECT_GT(rows, 350);
}

TEST(ReferenceTables, StrToDate)
{
    TFormatSettings de = Pinned(), us = Pinned(), iso = Pinned();
    us.ShortDateFormat = "m/d/yyyy";
    us.DateSeparator = '/';
    iso.ShortDateFormat = "yyyy-mm-dd";
    iso.DateSeparator = '-';
    int rows = RunTable("fpc_strtodate.tsv", 1, [&](const Row& r) {
        const TFormatSettings& fs = r[1] == "us" ? us : r[1] == "iso" ? iso : de;
        TDateTime v;
        if (!TryStrToDate(r.size() > 2 ? r[2] : "", v, fs))
            return std::string("!");
        return FormatDateTime("yyyy-mm-dd", v, fs);
    });
    EXPECT_GT(rows, 30);
}

TEST(ReferenceTables, Currency)
{
    const TFormatSettings fs = Pinned();
    RunTable("fpc_currtostr.tsv", 1, [&](const Row& r) { return CurrToStr(Currency::FromRaw(std::stoll(r[1])), fs); });
    RunTable("fpc_strtocurr.tsv", 1, [&](const Row& r) {
        Currency c;
        if (!TryStrToCurr(r.size() > 1 ? r[1] : "", c, fs))
            return std::string("!");
        return std::to_string(c.Raw);
    });
}

TEST(ReferenceTables, Val)
{
    RunTable("fpc_val.tsv", 6, [&](const Row& r) {
        const std::string text = r.size() > 6 ? r[6] : "";
        int32_t i32;
        int64_t i64;
        double d;
        int c1, c2, c3;
        Val(text, i32, c1);
        if (c1)
            i32 = 0;
        Val(text, i64, c2);
        if (c2)
            i64 = 0;
        Val(text, d, c3);
        if (c3)
            d = 0;
        return std::to_string(c1) + "|" + std::to_string(i32) + "|" + std::to_string(c2) + "|" + std::to_string(i64) +
               "|" + std::to_string(c3) + "|" + DoubleBits(d);
    });
}

}  // namespace
}  // namespace rtl
