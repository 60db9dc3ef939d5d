// Helpers of the differential search tests: random tables of typical
// invoicing columns, the same rows in an in-memory SQLite database that
// orders text with the runtime's collation, and filters generated in the
// engine's dialect together with an SQLite condition that selects exactly
// the same rows.
//
// The dialect's null rules, as the SQLite side models them:
// - A comparison never yields null.  With three-valued logic (numbers and
//   logical values against numbers, fields against fields, arithmetic) a
//   null side makes it false: coalesce(x op y, 0).
// - A field compared with a string, a date or a NULL constant uses
//   two-valued logic: null sorts below every value and equals null, so
//   Name < 'M' holds for a null name and N = NULL finds the null rows
//   (TwoValued below).  Function results (UPPER, LOWER) against a string
//   constant follow the same rule.
// - An empty string is stored as null, also as a constant: Name = '' is
//   Name IS NULL.
// - IN and BETWEEN compare text ignoring letter case whatever the filter's
//   flag; a null tested value or bound makes them null (SQLite agrees).
// - LIKE reads a null value as an empty string; a prefix pattern ('Mü%')
//   becomes a partial comparison with the same outcome.  A "%%" of the
//   dialect needs at least one character; generated patterns hold single
//   "%" only, which both read alike.
// - AND, OR and NOT are three-valued in both, and a final null is false.
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/strings.h"

namespace searchdiff {

// --- random source ------------------------------------------------------------

class Random {
public:
    explicit Random(uint64_t seed) : FRng(seed) {}
    int64_t Int(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(FRng); }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    template <class T> const T& Pick(const std::vector<T>& items)
    {
        return items[size_t(Int(0, int64_t(items.size()) - 1))];
    }

private:
    std::mt19937_64 FRng;
};

// --- SQLite side ----------------------------------------------------------------

// Text orders of the engine's indexes: the collation, then (for texts the
// collation finds equal but that differ) the code points; case-insensitive
// ties broken by the lower-case forms.
inline int CollateCaseSensitive(void*, int n1, const void* s1, int n2, const void* s2)
{
    std::string_view a(static_cast<const char*>(s1), size_t(n1)), b(static_cast<const char*>(s2), size_t(n2));
    int order = rtl::AnsiCompareStr(a, b);
    if (order == 0 && a != b)
        order = rtl::CompareStr(a, b);
    return order;
}

inline int CollateCaseInsensitive(void*, int n1, const void* s1, int n2, const void* s2)
{
    std::string_view a(static_cast<const char*>(s1), size_t(n1)), b(static_cast<const char*>(s2), size_t(n2));
    int order = rtl::AnsiCompareText(a, b);
    if (order == 0 && a != b)
        order = rtl::CompareStr(rtl::AnsiLowerCase(a), rtl::AnsiLowerCase(b));
    return order;
}

// The runtime's case mapping (SQLite's own upper() and lower() know ASCII only).
inline void SqlCaseMap(sqlite3_context* ctx, int, sqlite3_value** argv, bool upper)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string s(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), size_t(sqlite3_value_bytes(argv[0])));
    std::string r = upper ? rtl::AnsiUpperCase(s) : rtl::AnsiLowerCase(s);
    sqlite3_result_text(ctx, r.c_str(), int(r.size()), SQLITE_TRANSIENT);
}

class Sqlite {
public:
    Sqlite()
    {
        if (sqlite3_open(":memory:", &FDb) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open");
        sqlite3_create_collation(FDb, "DIZ", SQLITE_UTF8, nullptr, CollateCaseSensitive);
        sqlite3_create_collation(FDb, "DIZ_NOCASE", SQLITE_UTF8, nullptr, CollateCaseInsensitive);
        sqlite3_create_function(
            FDb, "dupper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            [](sqlite3_context* c, int n, sqlite3_value** v) { SqlCaseMap(c, n, v, true); }, nullptr, nullptr);
        sqlite3_create_function(
            FDb, "dlower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            [](sqlite3_context* c, int n, sqlite3_value** v) { SqlCaseMap(c, n, v, false); }, nullptr, nullptr);
        Exec("PRAGMA case_sensitive_like = ON");
    }
    ~Sqlite() { sqlite3_close(FDb); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void Exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("SQLite: " + text + " in: " + sql);
        }
    }
    // The first column of every row as integers.
    std::vector<int64_t> Ints(const std::string& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(FDb) + " in: " + sql);
        std::vector<int64_t> out;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            out.push_back(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(FDb) + " in: " + sql);
        return out;
    }
    int64_t Int(const std::string& sql)
    {
        std::vector<int64_t> v = Ints(sql);
        if (v.size() != 1)
            throw std::runtime_error("SQLite: not one row in: " + sql);
        return v[0];
    }

private:
    sqlite3* FDb = nullptr;
};

// SQL text literal ('' doubled).
inline std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// --- table model ------------------------------------------------------------------

enum class Kind { Integer, Largeint, Float, Currency, Date, Logical, Text };

struct Column {
    std::string Name;
    Kind Type;
    int32_t Size = 0;  // text: bytes
};

// The columns of every generated table (Id is unique and never null).
inline const std::vector<Column>& Columns()
{
    static const std::vector<Column> columns = {
        {"Id", Kind::Integer}, {"N", Kind::Integer},     {"G", Kind::Largeint},
        {"F", Kind::Float},    {"B", Kind::Currency},    {"D", Kind::Date},
        {"A", Kind::Logical},  {"Name", Kind::Text, 30}, {"Ort", Kind::Text, 14},
    };
    return columns;
}

inline int ColumnNo(const std::string& name)
{
    for (size_t i = 0; i < Columns().size(); ++i)
        if (Columns()[i].Name == name)
            return int(i);
    throw std::runtime_error("no column " + name);
}

struct IndexColumn {
    std::string Name;
    bool Descending = false;
    bool CaseInsensitive = false;
};

struct Index {
    std::string Name;
    std::vector<IndexColumn> Columns;
    bool Unique = false;
    bool Primary = false;
};

// A value: integers (also currency scaled by 10,000, dates as day numbers,
// logical 0/1), doubles, texts; nullopt is null.
using Value = std::optional<std::variant<int64_t, double, std::string>>;
using Row = std::vector<Value>;

inline const std::vector<std::string>& NameWords()
{
    static const std::vector<std::string> words = {
        "Müller", "müller",  "MÜLLER",   "Mueller", "Maier", "Meyer", "meyer", "Schröder", "Schroeder",
        "Straße", "STRASSE", "Strasse",  "Öztürk",  "Özil",  "Ärger", "Apfel", "apfel",    "Zander",
        "Übel",   "über",    "Bäcker",   "Backer",  "Weiß",  "Weiss", "weiss", "Groß",     "Gross",
        "Dürr",   "Duerr",   "D'Angelo", "Zoë",     "Ähre",  "ahre",  "Abt",   "ABT",      "Zu",
    };
    return words;
}

inline const std::vector<std::string>& TownWords()
{
    static const std::vector<std::string> words = {"Köln",   "köln", "KÖLN", "Berlin", "München",
                                                   "Zürich", "Graz", "Wien", "Bern",   "Ötztal"};
    return words;
}

// Random text of letters German names use, at most maxBytes bytes.
inline std::string RandomText(Random& r, size_t maxBytes)
{
    static const std::vector<std::string> letters = {"a", "A", "ä", "Ä", "o", "ö", "Ö", "u", "ü",
                                                     "Ü", "ß", "s", "S", "z", "Z", "e", " ", "-"};
    std::string s;
    size_t n = size_t(r.Int(1, 8));
    for (size_t i = 0; i < n; ++i) {
        const std::string& l = r.Pick(letters);
        if (s.size() + l.size() > maxBytes)
            break;
        s += l;
    }
    return s;
}

inline Value RandomValue(Random& r, const Column& c)
{
    if (c.Name != "Id" && r.Chance(12))
        return std::nullopt;
    switch (c.Type) {
    case Kind::Integer:
        return int64_t(r.Int(-20, 20));
    case Kind::Largeint:
        if (r.Chance(50))
            return int64_t(r.Int(-5, 5));
        return int64_t(r.Int(-(int64_t(1) << 62), int64_t(1) << 62));
    case Kind::Float:
        return double(r.Int(-160, 160)) / 4;
    case Kind::Currency:
        return int64_t(r.Int(-5000, 5000)) * 100;  // cents
    case Kind::Date:
        return int64_t(r.Int(45000, 45400));
    case Kind::Logical:
        return int64_t(r.Int(0, 1));
    case Kind::Text: {
        std::string s;
        if (c.Name == "Ort")
            s = r.Pick(TownWords());
        else if (r.Chance(75)) {
            s = r.Pick(NameWords());
            if (r.Chance(25))
                s += " GmbH & Co. KG";  // beyond the indexed part of a key
        } else
            s = RandomText(r, size_t(c.Size));
        if (r.Chance(4))
            s = "";  // stored as null
        if (s.empty())
            return std::nullopt;
        return s;
    }
    }
    return std::nullopt;
}

inline std::string SqlValue(const Value& v)
{
    if (!v)
        return "NULL";
    if (auto* i = std::get_if<int64_t>(&*v))
        return std::to_string(*i);
    if (auto* d = std::get_if<double>(&*v)) {
        char b[64];
        std::snprintf(b, sizeof b, "%.17g", *d);
        return b;
    }
    return Quote(std::get<std::string>(*v));
}

// The indexes of a random table: the unique index on Id, and a few of a
// pool of one- and multi-column, descending and case-insensitive ones.
inline std::vector<Index> RandomIndexes(Random& r)
{
    using IC = IndexColumn;
    std::vector<Index> pool = {
        {"IX_N", {IC {"N"}}},
        {"IX_N_DESC", {IC {"N", true}}},
        {"IX_NAME_CI", {IC {"Name", false, true}}},
        {"IX_NAME_DESC", {IC {"Name", true, false}}},
        {"IX_NAME_N", {IC {"Name", false, true}, IC {"N", true}}},
        {"IX_ORT_D", {IC {"Ort"}, IC {"D"}}},
        {"IX_A_B", {IC {"A"}, IC {"B", true}}},
        {"IX_F", {IC {"F"}}},
        {"IX_G_DESC", {IC {"G", true}}},
        {"IX_D", {IC {"D"}}},
        {"IX_ORT_NAME_ID", {IC {"Ort", true, true}, IC {"Name"}, IC {"Id"}}},
    };
    std::vector<Index> out;
    Index id {"IX_ID", {IC {"Id"}}, true, r.Chance(50)};
    out.push_back(id);
    for (const Index& ix : pool)
        if (r.Chance(40))
            out.push_back(ix);
    return out;
}

// ORDER BY of an index order (ties by record id); physical order without.
inline std::string SqlOrder(const Index* index, bool forward = true)
{
    std::string out;
    if (index)
        for (const IndexColumn& c : index->Columns) {
            bool text = Columns()[size_t(ColumnNo(c.Name))].Type == Kind::Text;
            out += c.Name;
            if (text)
                out += c.CaseInsensitive ? " COLLATE DIZ_NOCASE" : " COLLATE DIZ";
            out += (c.Descending != !forward) ? " DESC, " : " ASC, ";
        }
    return out + (forward ? "rid ASC" : "rid DESC");
}

// The engine's comparison of a row with a key over the first count
// columns of an index, as an SQLite expression answering -1, 0 or 1: nulls
// below every value, texts by the column's collation, descending columns
// reversed, the first unequal column decides.
inline std::string SqlKeyCompare(const Index& index, const std::vector<Value>& key, size_t count)
{
    std::string out = "0";
    for (size_t i = std::min(count, index.Columns.size()); i-- > 0;) {
        const IndexColumn& c = index.Columns[i];
        const Column& col = Columns()[size_t(ColumnNo(c.Name))];
        std::string k = SqlValue(key[i]);
        std::string collate;
        if (col.Type == Kind::Text)
            collate = c.CaseInsensitive ? " COLLATE DIZ_NOCASE" : " COLLATE DIZ";
        std::string part;
        if (!key[i])
            part = "(CASE WHEN " + c.Name + " IS NULL THEN 0 ELSE 1 END)";
        else
            part = "(CASE WHEN " + c.Name + " IS NULL THEN -1 WHEN " + c.Name + collate + " < " + k + " THEN -1 WHEN " +
                   c.Name + collate + " > " + k + " THEN 1 ELSE 0 END)";
        if (c.Descending)
            part = "(-" + part + ")";
        out = "(CASE WHEN " + part + " <> 0 THEN " + part + " ELSE " + out + " END)";
    }
    return out;
}

// The first row in the order of index of each group of rows equal in the
// first count columns of keys, in that order.
inline std::string SqlDistinct(const Index& index, const Index& keys, size_t count, const std::string& where)
{
    std::string partition;
    for (size_t i = 0; i < count; ++i) {
        const IndexColumn& c = keys.Columns[i];
        bool text = Columns()[size_t(ColumnNo(c.Name))].Type == Kind::Text;
        partition +=
            (i ? ", " : "") + c.Name + (text ? (c.CaseInsensitive ? " COLLATE DIZ_NOCASE" : " COLLATE DIZ") : "");
    }
    return "SELECT Id FROM (SELECT Id, rid, " +
           [&] {
               std::string cols;
               std::set<std::string> seen;
               for (const Index* ix : {&index, &keys})
                   for (const IndexColumn& c : ix->Columns)
                       if (seen.insert(c.Name).second)
                           cols += c.Name + ", ";
               return cols;
           }() +
           "ROW_NUMBER() OVER (PARTITION BY " + partition + " ORDER BY " + SqlOrder(&index) + ") AS rn FROM t WHERE " +
           where + ") WHERE rn = 1 ORDER BY " + SqlOrder(&index);
}

// --- filters ----------------------------------------------------------------------

struct Filter {
    std::string Engine;  // the dialect's text
    std::string Sql;  // the SQLite condition selecting the same rows
};

// Dates in both forms: the dialect's literal and SQLite's day number.
inline std::string DateLiteral(int64_t days)
{
    // Day 0 is 1899-12-30; the civil date through its Julian day number.
    int64_t jdn = days + 2415019;  // Julian day number of the date
    int64_t a = jdn + 32044;
    int64_t b = (4 * a + 3) / 146097;
    int64_t c = a - 146097 * b / 4;
    int64_t d = (4 * c + 3) / 1461;
    int64_t e = c - 1461 * d / 4;
    int64_t m = (5 * e + 2) / 153;
    int64_t day = e - (153 * m + 2) / 5 + 1;
    int64_t month = m + 3 - 12 * (m / 10);
    int64_t year = 100 * b + d - 4800 + m / 10;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", (long long)year, (long long)month, (long long)day);
    return buf;
}

// Two-valued comparison (null below every value, two nulls equal) of l
// and r in SQLite; never null.
inline std::string TwoValued(const std::string& l, const std::string& op, const std::string& r,
                             const std::string& collate = "")
{
    std::string both = (op == "=" || op == "<=" || op == ">=") ? "1" : "0";
    std::string leftOnly = (op == "<" || op == "<=" || op == "<>") ? "1" : "0";  // l null, r not
    std::string rightOnly = (op == ">" || op == ">=" || op == "<>") ? "1" : "0";  // r null, l not
    return "(CASE WHEN (" + l + ") IS NULL AND (" + r + ") IS NULL THEN " + both + " WHEN (" + l + ") IS NULL THEN " +
           leftOnly + " WHEN (" + r + ") IS NULL THEN " + rightOnly + " ELSE ((" + l + ")" + collate + " " + op + " (" +
           r + ")) END)";
}

inline std::string ThreeValued(const std::string& l, const std::string& op, const std::string& r,
                               const std::string& collate = "")
{
    return "coalesce((" + l + ")" + collate + " " + op + " (" + r + "), 0)";
}

class FilterGenerator {
public:
    // rows: values to draw constants from (so that filters select some rows).
    FilterGenerator(Random& r, const std::vector<Row>& rows, bool caseInsensitive, bool partialKey)
        : R(r), FRows(rows), FCI(caseInsensitive), FPartial(partialKey)
    {
    }

    Filter Make(int depth = 2)
    {
        if (depth == 0 || R.Chance(35))
            return Leaf();
        switch (R.Int(0, 3)) {
        case 0:
        case 1: {
            Filter a = Make(depth - 1), b = Make(depth - 1);
            return {"(" + a.Engine + ") AND (" + b.Engine + ")", "(" + a.Sql + ") AND (" + b.Sql + ")"};
        }
        case 2: {
            Filter a = Make(depth - 1), b = Make(depth - 1);
            return {"(" + a.Engine + ") OR (" + b.Engine + ")", "(" + a.Sql + ") OR (" + b.Sql + ")"};
        }
        default: {
            Filter a = Make(depth - 1);
            return {"NOT (" + a.Engine + ")", "NOT (" + a.Sql + ")"};
        }
        }
    }

    // A comparison of the column with a constant (a key condition when an
    // index begins with the column).
    Filter OnColumn(const std::string& column)
    {
        switch (Columns()[size_t(ColumnNo(column))].Type) {
        case Kind::Text:
            return R.Chance(30) ? LikePrefix(column) : TextCompare(column);
        case Kind::Date:
            return DateCompare();
        case Kind::Logical:
            return Logical(0);
        default:
            return NumberCompare(column);
        }
    }

    // Comparisons that become key conditions on one index and have to be
    // merged: two or three on its first column, or an equality on the
    // first and a comparison on the second, joined by AND.
    Filter OnIndex(const std::vector<std::string>& columns)
    {
        std::vector<Filter> parts;
        if (columns.size() >= 2 && R.Chance(40)) {
            Filter eq = OnColumn(columns[0]);
            for (int tries = 0; tries < 5 && eq.Engine.find(" = ") == std::string::npos; ++tries)
                eq = OnColumn(columns[0]);
            parts = {eq, OnColumn(columns[1])};
        } else {
            int n = int(R.Int(2, 3));
            for (int i = 0; i < n; ++i)
                parts.push_back(OnColumn(columns[0]));
        }
        Filter f = parts[0];
        for (size_t i = 1; i < parts.size(); ++i) {
            f.Engine = "(" + f.Engine + ") AND (" + parts[i].Engine + ")";
            f.Sql = "(" + f.Sql + ") AND (" + parts[i].Sql + ")";
        }
        return f;
    }

    Filter Leaf()
    {
        switch (R.Int(0, 13)) {
        case 0:
        case 1:
            return NumberCompare();
        case 2:
        case 3:
            return TextCompare();
        case 4:
            return DateCompare();
        case 5:
            return NullCompare();
        case 6:
            return IsNull();
        case 7:
            return Between();
        case 8:
            return In();
        case 9:
            return Like();
        case 10:
            return Arithmetic();
        case 11:
            return CaseFunction();
        case 12:
            return Logical();
        default:
            return FieldAgainstField();
        }
    }

private:
    std::string Op(bool withNE = true)
    {
        static const std::vector<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
        std::string op = R.Pick(ops);
        return (!withNE && op == "<>") ? "=" : op;
    }
    std::string TextCollate() const { return FCI ? " COLLATE DIZ_NOCASE" : " COLLATE DIZ"; }

    // A value of the column from a random row (null when the row has none).
    Value Sample(int column)
    {
        if (FRows.empty())
            return std::nullopt;
        return R.Pick(FRows)[size_t(column)];
    }
    int64_t IntSample(int column, int64_t lo, int64_t hi)
    {
        Value v = Sample(column);
        if (v && R.Chance(75))
            return std::get<int64_t>(*v);
        return R.Int(lo, hi);
    }
    std::string TextSample(int column)
    {
        Value v = Sample(column);
        std::string s;
        if (v && R.Chance(70))
            s = std::get<std::string>(*v);
        else if (R.Chance(50))
            s = R.Pick(column == ColumnNo("Ort") ? TownWords() : NameWords());
        else
            s = RandomText(R, 12);
        if (R.Chance(30) && !s.empty()) {
            // another letter case of a sampled text
            s = R.Chance(50) ? rtl::AnsiUpperCase(s) : rtl::AnsiLowerCase(s);
        }
        while (!s.empty() && s.back() == '*')
            s.pop_back();
        return s;
    }
    // Numeric constant of a column in both dialects.
    std::pair<std::string, std::string> NumberConstant(const std::string& column)
    {
        int no = ColumnNo(column);
        switch (Columns()[size_t(no)].Type) {
        case Kind::Float: {
            Value v = Sample(no);
            double d = v && R.Chance(70) ? std::get<double>(*v) : double(R.Int(-160, 160)) / 4;
            std::string s = SqlValue(Value(d));
            if (s.find('.') == std::string::npos && s.find('e') == std::string::npos && R.Chance(50))
                s += ".0";
            return {s, s};
        }
        case Kind::Currency: {
            Value v = Sample(no);
            int64_t scaled = v && R.Chance(70) ? std::get<int64_t>(*v) : R.Int(-5000, 5000) * 100;
            int64_t cents = scaled / 100;
            char b[64];
            std::snprintf(b, sizeof b, "%s%lld.%02lld", cents < 0 ? "-" : "", (long long)(std::llabs(cents) / 100),
                          (long long)(std::llabs(cents) % 100));
            return {b, std::to_string(scaled)};
        }
        case Kind::Largeint: {
            int64_t v = IntSample(no, -5, 5);
            return {std::to_string(v), std::to_string(v)};
        }
        default: {
            int64_t v = IntSample(no, -22, 22);
            return {std::to_string(v), std::to_string(v)};
        }
        }
    }

    // Numbers and logical values against numbers: three-valued.
    Filter NumberCompare(std::string c = "")
    {
        static const std::vector<std::string> cols = {"Id", "N", "G", "F", "B"};
        if (c.empty())
            c = R.Pick(cols);
        std::string op = Op();
        auto [e, s] = NumberConstant(c);
        return {c + " " + op + " " + e, ThreeValued(c, op, s)};
    }

    // A text field against a text constant: two-valued; the filter's case
    // flag decides the collation.  With the partial-key flag a trailing
    // asterisk makes = and <> prefix tests.
    Filter TextCompare(std::string c = "")
    {
        if (c.empty())
            c = R.Chance(70) ? "Name" : "Ort";
        std::string v = TextSample(ColumnNo(c));
        std::string op = Op();
        if (FPartial && !v.empty() && (op == "=" || op == "<>") && R.Chance(50)) {
            std::string prefix = std::string(rtl::Utf8Left(v, size_t(R.Int(1, 3))));
            if (prefix.find_first_of("%_") == std::string::npos) {
                std::string lhs = FCI ? "dlower(coalesce(" + c + ", ''))" : "coalesce(" + c + ", '')";
                std::string pat = FCI ? "dlower(" + Quote(prefix + "%") + ")" : Quote(prefix + "%");
                return {c + " " + op + " " + Quote(prefix + "*"),
                        "(" + lhs + (op == "=" ? " LIKE " : " NOT LIKE ") + pat + ")"};
            }
        }
        std::string rhs = v.empty() ? "NULL" : Quote(v);
        return {c + " " + op + " " + Quote(v), TwoValued(c, op, rhs, TextCollate())};
    }

    Filter DateCompare()
    {
        int64_t d = IntSample(ColumnNo("D"), 44990, 45410);
        std::string op = Op();
        std::string lit = DateLiteral(d);
        std::string sqlDay = "CAST(julianday('" + lit + "') - julianday('1899-12-30') AS INTEGER)";
        return {"D " + op + " DATE '" + lit + "'", TwoValued("D", op, sqlDay)};
    }

    // Any field against the NULL literal: two-valued (x = NULL finds the
    // null rows).
    Filter NullCompare()
    {
        std::string c = R.Pick(std::vector<std::string> {"N", "G", "F", "B", "D", "A", "Name", "Ort"});
        std::string op = Op();
        return {c + " " + op + " NULL", TwoValued(c, op, "NULL")};
    }

    Filter IsNull()
    {
        std::string c = R.Pick(std::vector<std::string> {"N", "G", "F", "B", "D", "A", "Name", "Ort"});
        bool no = R.Chance(50);
        std::string t = c + (no ? " IS NOT NULL" : " IS NULL");
        return {t, t};
    }

    // BETWEEN: null when any side is null; text ignoring letter case.
    Filter Between()
    {
        std::string no = R.Chance(25) ? "NOT " : "";
        switch (R.Int(0, 2)) {
        case 0: {
            std::string c = R.Pick(std::vector<std::string> {"N", "F", "B", "Id"});
            auto [e1, s1] = NumberConstant(c);
            auto [e2, s2] = NumberConstant(c);
            return {c + " " + no + "BETWEEN " + e1 + " AND " + e2, c + " " + no + "BETWEEN " + s1 + " AND " + s2};
        }
        case 1: {
            std::string a = TextSample(ColumnNo("Name")), b = TextSample(ColumnNo("Name"));
            if (a.empty() || b.empty())
                return IsNull();
            return {"Name " + no + "BETWEEN " + Quote(a) + " AND " + Quote(b),
                    "Name COLLATE DIZ_NOCASE " + no + "BETWEEN " + Quote(a) + " AND " + Quote(b)};
        }
        default: {
            int64_t a = IntSample(ColumnNo("D"), 44990, 45410), b = IntSample(ColumnNo("D"), 44990, 45410);
            return {"D " + no + "BETWEEN DATE '" + DateLiteral(a) + "' AND DATE '" + DateLiteral(b) + "'",
                    "D " + no + "BETWEEN " + std::to_string(a) + " AND " + std::to_string(b)};
        }
        }
    }

    // IN: null for a null tested value; text ignoring letter case.  The
    // lists hold no null item (the dialect ignores one, SQLite does not).
    Filter In()
    {
        std::string no = R.Chance(25) ? "NOT " : "";
        int n = int(R.Int(1, 4));
        std::string e, s;
        if (R.Chance(50)) {
            std::string c = R.Pick(std::vector<std::string> {"N", "Id", "G"});
            for (int i = 0; i < n; ++i) {
                auto [ev, sv] = NumberConstant(c);
                e += (i ? ", " : "") + ev;
                s += (i ? ", " : "") + sv;
            }
            return {c + " " + no + "IN (" + e + ")", c + " " + no + "IN (" + s + ")"};
        }
        std::string c = R.Chance(60) ? "Name" : "Ort";
        for (int i = 0; i < n; ++i) {
            std::string v = TextSample(ColumnNo(c));
            if (v.empty())
                v = "x";
            e += (i ? ", " : "") + Quote(v);
        }
        return {c + " " + no + "IN (" + e + ")", c + " COLLATE DIZ_NOCASE " + no + "IN (" + e + ")"};
    }

    // LIKE with % and _: a null value reads as an empty string; letter case
    // by the filter's flag.
    Filter Like()
    {
        std::string c = R.Chance(70) ? "Name" : "Ort";
        std::string v = TextSample(ColumnNo(c));
        std::u32string chars;
        for (size_t i = 0; i < v.size();)
            chars.push_back(rtl::DecodeUtf8(v, i));
        std::string pattern;
        for (size_t i = 0; i < chars.size(); ++i) {
            int k = int(R.Int(0, 9));
            if (k == 0)
                pattern += "_";
            else if (k == 1)
                pattern += "%";
            else if (k == 2)
                continue;  // dropped
            else
                rtl::AppendUtf8(pattern, chars[i]);
        }
        switch (R.Int(0, 3)) {
        case 0:
            pattern = "%" + pattern;
            break;
        case 1:
            pattern += "%";
            break;
        case 2:
            pattern = "%" + pattern + "%";
            break;
        default:
            break;
        }
        // The dialect's "%%" wants at least one character (a single "%" any
        // run, also none): runs of "%" are kept to one.
        for (size_t at; (at = pattern.find("%%")) != std::string::npos;)
            pattern.erase(at, 1);
        if (pattern.empty())
            pattern = "%";
        std::string no = R.Chance(25) ? " NOT" : "";
        std::string lhs = FCI ? "dlower(coalesce(" + c + ", ''))" : "coalesce(" + c + ", '')";
        std::string pat = FCI ? "dlower(" + Quote(pattern) + ")" : Quote(pattern);
        return {c + no + " LIKE " + Quote(pattern), "(" + lhs + no + " LIKE " + pat + ")"};
    }

    // LIKE with a prefix pattern ('Mü%'), which the dialect turns into a
    // partial comparison that an index can serve.
    Filter LikePrefix(const std::string& c)
    {
        std::string prefix(rtl::Utf8Left(TextSample(ColumnNo(c)), size_t(R.Int(1, 3))));
        if (prefix.empty() || prefix.find_first_of("%_") != std::string::npos)
            return TextCompare(c);
        std::string lhs = FCI ? "dlower(coalesce(" + c + ", ''))" : "coalesce(" + c + ", '')";
        std::string pat = FCI ? "dlower(" + Quote(prefix + "%") + ")" : Quote(prefix + "%");
        std::string no = R.Chance(20) ? " NOT" : "";
        return {c + no + " LIKE " + Quote(prefix + "%"), "(" + lhs + no + " LIKE " + pat + ")"};
    }

    // Arithmetic against a number: three-valued (null in, false out).
    Filter Arithmetic()
    {
        std::string op = Op();
        switch (R.Int(0, 3)) {
        case 0: {
            int64_t k = R.Int(-5, 5), c = R.Int(-25, 25);
            std::string e = "N + " + std::to_string(k);
            if (k < 0)
                e = "N - " + std::to_string(-k);
            return {e + " " + op + " " + std::to_string(c), ThreeValued(e, op, std::to_string(c))};
        }
        case 1: {
            int64_t k = R.Int(1, 4), c = R.Int(-60, 60);
            std::string e = "N * " + std::to_string(k) + " - Id";
            return {e + " " + op + " " + std::to_string(c), ThreeValued(e, op, std::to_string(c))};
        }
        case 2: {
            int64_t c = R.Int(-40, 40);
            std::string e = "F / 2 + 1";
            return {e + " " + op + " " + std::to_string(c), ThreeValued(e, op, std::to_string(c))};
        }
        default: {
            int64_t k = R.Int(1, 3), c = R.Int(-5, 5);
            std::string e = "G - " + std::to_string(k);
            return {e + " " + op + " " + std::to_string(c), ThreeValued(e, op, std::to_string(c))};
        }
        }
    }

    // UPPER / LOWER of a text field against a text constant, = and <> only:
    // two-valued, letter case by the filter's flag.
    Filter CaseFunction()
    {
        std::string c = R.Chance(60) ? "Name" : "Ort";
        bool upper = R.Chance(50);
        std::string v = TextSample(ColumnNo(c));
        if (R.Chance(70))
            v = upper ? rtl::AnsiUpperCase(v) : rtl::AnsiLowerCase(v);
        std::string op = R.Chance(70) ? "=" : "<>";
        std::string fn = upper ? "UPPER" : "LOWER";
        std::string sfn = upper ? "dupper" : "dlower";
        std::string rhs = v.empty() ? "NULL" : Quote(v);
        return {fn + "(" + c + ") " + op + " " + Quote(v), TwoValued(sfn + "(" + c + ")", op, rhs, TextCollate())};
    }

    // Logical fields: a comparison with TRUE/FALSE is three-valued; the bare
    // field stands as a condition (null is null).
    Filter Logical(int kind = -1)
    {
        switch (kind >= 0 ? kind : R.Int(0, 2)) {
        case 0: {
            bool t = R.Chance(50);
            std::string op = R.Chance(70) ? "=" : "<>";
            return {std::string("A ") + op + (t ? " TRUE" : " FALSE"), ThreeValued("A", op, t ? "1" : "0")};
        }
        case 1:
            return {"A", "A"};
        default:
            return {"NOT A", "NOT A"};
        }
    }

    Filter FieldAgainstField()
    {
        static const std::vector<std::pair<std::string, std::string>> pairs = {
            {"N", "Id"}, {"F", "N"}, {"N", "G"}, {"Id", "F"}};
        auto [a, b] = R.Pick(pairs);
        std::string op = Op();
        return {a + " " + op + " " + b, ThreeValued(a, op, b)};
    }

    Random& R;
    const std::vector<Row>& FRows;
    bool FCI;
    bool FPartial;
};

}  // namespace searchdiff
