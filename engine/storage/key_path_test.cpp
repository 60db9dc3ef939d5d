#include "engine/storage/key_path.h"

#include <gtest/gtest.h>
#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/tblcoll.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/base/value_compare.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/file_format.h"
#include "engine/storage/records_test_support.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

using namespace engine;
using enum TDIZAdvancedFieldType;
using records_test::CodeOf;
using records_test::DefineFields;

namespace {

// Records by identifier, in memory layout.
class MapRecords : public TDIZRecordSource {
public:
    std::map<std::pair<int32_t, uint16_t>, std::vector<uint8_t>> Rows;
    bool ReadRecord(int32_t, const TDIZPageItemID& id, uint8_t* buf) override
    {
        auto it = Rows.find({id.PageNo, id.PageItemNo});
        if (it == Rows.end())
            return false;
        std::memcpy(buf, it->second.data(), it->second.size());
        return true;
    }
};

std::vector<uint8_t> Ref(int32_t page, uint16_t item)
{
    std::vector<uint8_t> r(6);
    PutI32(r.data(), page);
    PutU16(r.data() + 4, item);
    return r;
}

class KeyFixture : public records_test::EngineMemory {
protected:
    // Table (Name VARCHAR(30), Nr INTEGER, WName WIDESTRING(25)).
    void MakeIndex(std::vector<TDIZIndexColumn> columns)
    {
        DefineFields(FM.FieldDefs(), {{"Name", aftString, 30}, {"Nr", aftInteger}, {"WName", aftWideString, 25}});
        TDIZIndexDef def;
        def.SetColumnCount(int32_t(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i)
            def.GetColumn(int32_t(i)) = columns[i];
        Key.Assign(def, FM, &Records);
    }
    std::vector<uint8_t> Row(const char* name, int32_t nr = 0, const char16_t* wide = nullptr)
    {
        std::vector<uint8_t> rec(size_t(FM.MemoryRecordBufferSize()), 0);
        const TDIZFieldDefs& d = FM.FieldDefs();
        if (name)
            std::memcpy(rec.data() + d.GetFieldDef(0)->MemoryOffset(), name, std::strlen(name));
        else
            SetFieldNull(rec.data(), 0, true);
        PutI32(rec.data() + d.GetFieldDef(1)->MemoryOffset(), nr);
        if (wide)
            std::memcpy(rec.data() + d.GetFieldDef(2)->MemoryOffset(), wide,
                        std::char_traits<char16_t>::length(wide) * 2);
        else
            SetFieldNull(rec.data(), 2, true);
        return rec;
    }
    TDIZKeyBuffer ShortKey(const std::vector<uint8_t>& rec)
    {
        TDIZKeyBuffer k = Key.AllocShortKeyBuffer();
        Key.MakeShortKeyFromRecordBuffer(rec.data(), k.data());
        return k;
    }
    int Cmp(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool full = false)
    {
        // The left key is made last, as a search makes its key: its record
        // is the left side of full-key comparisons.
        TDIZKeyBuffer kb = ShortKey(b);
        TDIZKeyBuffer ka = ShortKey(a);
        Records.Rows[{1, 1}] = a;
        Records.Rows[{1, 2}] = b;
        auto r1 = Ref(1, 1), r2 = Ref(1, 2);
        return Key.CompareShortKeys(ka.data(), kb.data(), full, 0, full ? r1.data() : nullptr,
                                    full ? r2.data() : nullptr);
    }

    TDIZBaseFieldManager FM;
    MapRecords Records;
    TDIZRecordKeyRef Key;
};

TEST_F(KeyFixture, ShortAndFullKeyLayout)
{
    MakeIndex({{"Name", false, false, 20}, {"Nr", false, false, 20}, {"WName", false, false, 10}});
    // VARCHAR(30): memory 31 bytes, cut to 20 + 2 added bytes; INTEGER
    // whole; WIDESTRING(25): 52 bytes, cut to 10 units.
    EXPECT_EQ(Key.Part(0).ShortSize, 23);
    EXPECT_EQ(Key.Part(0).AddedSize, 2);
    EXPECT_EQ(Key.Part(1).ShortSize, 5);
    EXPECT_EQ(Key.Part(1).OffsetInShortKeyBuffer, 23);
    EXPECT_EQ(Key.Part(2).ShortSize, 23);
    EXPECT_EQ(Key.ShortKeySize(), 23 + 5 + 23);
    EXPECT_EQ(Key.FullKeySize(), 32 + 5 + 53);
    EXPECT_EQ(Key.ReferenceSize(), 6);

    auto rec = Row("Musterfirma GmbH & Co. KG", -7, u"Köln-Süd Gewerbegebiet");
    TDIZKeyBuffer k = ShortKey(rec);
    EXPECT_EQ(k[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(k.data() + 1)), "Musterfirma GmbH & C");
    EXPECT_EQ(k[21], 0);
    EXPECT_EQ(k[22], 0);
    EXPECT_EQ(k[23], 0);
    EXPECT_EQ(GetI32(k.data() + 24), -7);
    std::u16string w = records_test::WideAt(k.data() + 29);
    EXPECT_EQ(w, u"Köln-Süd G");

    auto nulls = Row(nullptr, 1, nullptr);
    TDIZKeyBuffer kn = ShortKey(nulls);
    EXPECT_EQ(kn[0], 1);
    EXPECT_EQ(kn[28], 1);

    // A narrow value is never cut inside a character: "Müllerstraße ..."
    // keeps 11 bytes when the 12th would split the "ß".
    MakeIndex({{"Name", false, false, 12}});
    TDIZKeyBuffer ku = ShortKey(Row("Müllerstraße 5"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ku.data() + 1)), "Müllerstra");

    // BLOB columns and unknown columns are refused.
    DefineFields(FM.FieldDefs(), {{"Logo", aftBlob}});
    TDIZIndexDef bad;
    bad.SetColumnCount(1);
    bad.GetColumn(0).FieldName = "Logo";
    EXPECT_EQ(CodeOf([&] { Key.Assign(bad, FM, nullptr); }), 20295);
    bad.GetColumn(0).FieldName = "Missing";
    EXPECT_EQ(CodeOf([&] { Key.Assign(bad, FM, nullptr); }), 20043);
}

// German text in the order a reader expects, written by hand.
const char* const GermanOrder[] = {
    "10 Stück", "2 Stück", "abc",    "Abc",     "Apfel",  "Äpfel",  "Apfelsine", "Meier",  "Meier-Schulz",
    "Meier's",  "Meier2",  "Meiers", "Mueller", "Muller", "Müller", "Strasse",   "Straße", "Strassen",
};

TEST_F(KeyFixture, GermanCollationOrderDescendingAndCaseInsensitiveParts)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> icuDe(icu::Collator::createInstance(icu::Locale("de"), status));
    ASSERT_TRUE(U_SUCCESS(status));
    MakeIndex({{"Name", false, false, 20}});
    TDIZRecordKeyRef desc, noCase;
    {
        TDIZIndexDef d;
        d.SetColumnCount(1);
        d.GetColumn(0) = {"Name", true, false, 20};
        desc.Assign(d, FM, &Records);
        d.GetColumn(0) = {"Name", false, true, 20};
        noCase.Assign(d, FM, &Records);
    }
    const size_t n = std::size(GermanOrder);
    for (size_t i = 0; i + 1 < n; ++i) {
        std::string a = GermanOrder[i], b = GermanOrder[i + 1];
        status = U_ZERO_ERROR;
        EXPECT_EQ(icuDe->compareUTF8(a, b, status), UCOL_LESS) << a << " / " << b;
        EXPECT_LT(rtl::AnsiCompareStr(a, b), 0) << a << " / " << b;
        auto ra = Row(a.c_str()), rb = Row(b.c_str());
        TDIZKeyBuffer ka = ShortKey(ra), kb = ShortKey(rb);
        EXPECT_EQ(Key.CompareShortKeys(ka.data(), kb.data(), false, 0, nullptr, nullptr), -1) << a << " / " << b;
        EXPECT_EQ(Key.CompareShortKeys(kb.data(), ka.data(), false, 0, nullptr, nullptr), 1) << a << " / " << b;
        EXPECT_EQ(desc.CompareShortKeys(ka.data(), kb.data(), false, 0, nullptr, nullptr), 1) << a << " / " << b;
    }
    struct CaseRow {
        const char* A;
        const char* B;
        int Sensitive, Insensitive;
    } rows[] = {
        {"abc", "Abc", -1, 0},
        {"STRASSE", "strasse", 1, 0},
        {"Äpfel", "äpfel", 1, 0},
        {"Apfel", "Äpfel", -1, -1},
    };
    for (const CaseRow& r : rows) {
        TDIZKeyBuffer ka = ShortKey(Row(r.A)), kb = ShortKey(Row(r.B));
        EXPECT_EQ(Key.CompareShortKeys(ka.data(), kb.data(), false, 0, nullptr, nullptr), r.Sensitive) << r.A;
        EXPECT_EQ(noCase.CompareShortKeys(ka.data(), kb.data(), false, 0, nullptr, nullptr), r.Insensitive) << r.A;
    }

    // Nulls: first ascending, last descending, two nulls equal.
    TDIZKeyBuffer kn = ShortKey(Row(nullptr)), ka = ShortKey(Row("a"));
    EXPECT_EQ(Key.CompareShortKeys(kn.data(), ka.data(), false, 0, nullptr, nullptr), -1);
    EXPECT_EQ(desc.CompareShortKeys(kn.data(), ka.data(), false, 0, nullptr, nullptr), 1);
    TDIZKeyBuffer kn2 = ShortKey(Row(nullptr));
    EXPECT_EQ(Key.CompareShortKeys(kn.data(), kn2.data(), false, 0, nullptr, nullptr), 0);
}

TEST_F(KeyFixture, ShortenedPartsFallBackToFullKeys)
{
    MakeIndex({{"Name", false, false, 5}, {"Nr", false, false, 0}});
    struct Case {
        const char* A;
        const char* B;
        int Short;  // mayUseFullKeys false
        int Full;  // with the records
        int Reads;
    } cases[] = {
        {"Abc", "Abd", -1, -1, 0},  // below the cut: no record read
        {"Musterfirma", "Musterfrau", 0, -1, 1},  // equal up to the cut: the right record is read
        {"Musterfrau", "Musterfirma", 0, 1, 1},  //
        {"Musterfrau", "Musterfrau", 0, 0, 1},  // equal values: the next part decides
        {"Müller-Lüdenscheidt", "Mueller", 1, 1, 0},  // differ at primary strength before the cut
        // Prefixes that differ only in case cannot decide: the full values
        // order "abcdez" after "Abcdea", whatever the case says.
        {"abcdez", "Abcdea", 0, 1, 1},
    };
    for (const Case& c : cases) {
        int64_t before = Key.FullKeyReads();
        EXPECT_EQ(Cmp(Row(c.A, 1), Row(c.B, 1), false), c.Short) << c.A << " / " << c.B;
        EXPECT_EQ(Cmp(Row(c.A, 1), Row(c.B, 1), true), c.Full) << c.A << " / " << c.B;
        EXPECT_EQ(Key.FullKeyReads() - before, c.Reads) << c.A << " / " << c.B;
    }
    // Equal up to the cut, then the integer part decides from the full keys.
    EXPECT_EQ(Cmp(Row("Musterfrau", 1), Row("Musterfrau", 2), true), -1);
    // A record that cannot be read: 20170.
    TDIZKeyBuffer ka = ShortKey(Row("Musterfirma")), kb = ShortKey(Row("Musterfrau"));
    auto missing = Ref(9, 9);
    EXPECT_EQ(CodeOf([&] { Key.CompareShortKeys(ka.data(), kb.data(), true, 0, missing.data(), missing.data()); }),
              20170);
}

// A cut that falls inside a contraction, or just before a combining mark
// that joins the letter before it, leaves the kept letter's base weight
// unknown: Slovak "ch" sorts after "h", Danish "aa" and a Swedish "a" with
// a combining ring after "z".  Such prefixes cannot decide; where the
// letter keeps its weight whatever follows (German, or a difference before
// it) they still do, without a record read.  Narrow parts are cut at 8
// bytes, wide ones at 10 units.
TEST_F(KeyFixture, ACutInsideAContractionLeavesTheOrderToTheFullKeys)
{
    struct Case {
        const char* Locale;
        bool Wide;
        const char* A;
        const char* B;
        int Short, Full, Reads;
    } cases[] = {
        // Kept "kkkkkkkc" | "h": ASCII bytes that differ at the last kept one.
        {"sk", false, "kkkkkkkch", "kkkkkkkd", 0, 1, 1},
        {"sk", false, "kkkkkkkchz", "kkkkkkkhz", 0, 1, 1},
        {"sk", true, "kkkkkkkkkch", "kkkkkkkkkd", 0, 1, 1},
        // "aa" keeps only its first "a", which is not a letter of its own.
        {"da", false, "kkkkkkkaa", "kkkkkkkb", 0, 1, 1},
        {"da", false, "kkkkkkkaa", "kkkkkkkz", 0, 1, 1},
        {"da", true, "kkkkkkkkkaa", "kkkkkkkkkb", 0, 1, 1},
        // The combining ring does not fit (8 bytes: "kkkkkkka" or 7: the
        // ring would end at byte 9), or a dot below sits between.
        {"sv", false, "kkkkkkka\xCC\x8A", "kkkkkkkb", 0, 1, 1},
        {"sv", false, "kkkkkka\xCC\x8A", "kkkkkkb", 0, 1, 1},
        {"sv", false, "kkkkka\xCC\xA3\xCC\x8A", "kkkkkb", 0, 1, 1},
        {"sv", true, "kkkkkkkkka\xCC\x8A", "kkkkkkkkkb", 0, 1, 1},
        // A Cyrillic "и" with a combining breve is "й", a letter of its own,
        // in German as well.
        {"de", false, "kkkkkk\xD0\xB8\xCC\x86z", "kkkkkk\xD0\xB9", 0, 1, 1},
        // Decided before the contraction, or where it keeps the letter's
        // base weight: no record is read.
        {"sk", false, "kkkkkkach", "kkkkkkbc", -1, -1, 0},
        {"da", false, "kkkkkbaaa", "kkkkkcaa", -1, -1, 0},
        {"de", false, "kkkkkkka\xCC\x8A", "kkkkkkkb", -1, -1, 0},
        {"de", false, "kkkkkkkl\xC2\xB7", "kkkkkkkm", -1, -1, 0},
        {"de", true, "kkkkkkkkka\xCC\x8A", "kkkkkkkkkb", -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Locale) + (c.Wide ? " wide " : " narrow ") + c.A + " / " + c.B);
        ASSERT_TRUE(rtl::SetCollationLocale(c.Locale));
        if (c.Wide)
            MakeIndex({{"WName", false, false, 10}});
        else
            MakeIndex({{"Name", false, false, 8}});
        auto row = [&](const char* text) {
            std::u16string w = rtl::Utf8ToUtf16(text);
            return c.Wide ? Row("", 1, w.c_str()) : Row(text, 1);
        };
        const int truth = rtl::AnsiCompareStr(c.A, c.B);
        EXPECT_EQ(truth, c.Full);
        for (int dir : {1, -1}) {
            auto a = row(dir > 0 ? c.A : c.B), b = row(dir > 0 ? c.B : c.A);
            int64_t before = Key.FullKeyReads();
            EXPECT_EQ(Cmp(a, b, false), dir * c.Short);
            EXPECT_EQ(Cmp(a, b, true), dir * c.Full);
            EXPECT_EQ(Key.FullKeyReads() - before, c.Reads);
        }
    }
    rtl::SetCollationLocale("");
}

// Cut text parts against the plain form of their rule: a comparison of
// two cut values is left open (0 without the records) exactly when one of
// them reaches the cut and their first n characters, n the shorter one's
// character count, have the same base letters; otherwise the values
// decide.  Random texts of German letters, case, accents, ß/ss, 4-byte
// characters and invalid bytes, narrow and wide, cut where they fall.
TEST_F(KeyFixture, CutPartsLeaveOpenExactlyWhatTheirPrefixesCannotDecide)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> primary(icu::Collator::createInstance(icu::Locale("de"), status));
    ASSERT_TRUE(U_SUCCESS(status));
    primary->setStrength(icu::Collator::PRIMARY);
    auto basesEqual = [&](std::string_view a, std::string_view b) {
        UErrorCode st = U_ZERO_ERROR;
        return primary->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                    icu::StringPiece(b.data(), int32_t(b.size())), st) == UCOL_EQUAL;
    };
    // A text's base letters (primary weights, ignorable characters left
    // out): one character may stand for two (ß) or none.
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(primary.get());
    ASSERT_NE(rules, nullptr);
    std::unique_ptr<icu::CollationElementIterator> elements(
        rules->createCollationElementIterator(icu::UnicodeString()));
    auto bases = [&](std::string_view text) {
        std::vector<int32_t> w;
        UErrorCode st = U_ZERO_ERROR;
        elements->setText(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))), st);
        for (int32_t e = elements->next(st); U_SUCCESS(st) && e != icu::CollationElementIterator::NULLORDER;
             e = elements->next(st))
            if (icu::CollationElementIterator::primaryOrder(e) != 0)
                w.push_back(icu::CollationElementIterator::primaryOrder(e));
        return w;
    };
    // Whether the base letters of a cut text begin those of the other (or
    // both texts have the same ones): what follows the cut may then order
    // them either way.
    auto cutBasesBeginTheOther = [&](std::string_view a, std::string_view b, bool cutA, bool cutB) {
        std::vector<int32_t> wa = bases(a), wb = bases(b);
        size_t n = std::min(wa.size(), wb.size());
        if (!std::equal(wa.begin(), wa.begin() + std::ptrdiff_t(n), wb.begin()))
            return false;
        return wa.size() == wb.size() || (wa.size() < wb.size() ? cutA : cutB);
    };
    const char* const pieces[] = {
        "a",      "A",     "ä",       "Ä", "ß", "ss", "e", "é", "-", "'", " ", "1", "\xFF", "\xC3", "\xF0\x9F\x98\x80",
        "Muster", "firma", "\xCC\x81" /* a combining acute: changes the letter before it */};
    std::mt19937 rng(42);
    auto randomText = [&](size_t maxBytes) {
        std::string t;
        size_t want = rng() % (maxBytes + 1);
        while (t.size() < want) {
            std::string next = t + pieces[rng() % std::size(pieces)];
            if (next.size() > maxBytes)
                break;
            t = next;
        }
        return t;
    };
    // Narrow texts cut short and long (a common part of eight bytes and
    // more before the first difference), wide texts.
    const struct {
        bool wide;
        int32_t cut;
        int least;  // of either outcome
    } cases[] = {{false, 8, 100}, {false, 20, 50}, {true, 10, 100}};
    for (const auto& [wide, cut, least] : cases) {
        SCOPED_TRACE(testing::Message() << (wide ? "wide " : "narrow ") << cut);
        MakeIndex({{wide ? "WName" : "Name", false, false, cut}});
        const TDIZKeyPart& part = Key.Part(0);
        const int32_t area = part.ShortSize - 1;
        const int32_t room = part.ShortSize - part.AddedSize - 1;
        const int32_t whole = wide ? room / 2 - 1 : room - 3;
        int open = 0, decided = 0;
        for (int i = 0; i < 3000; ++i) {
            std::string a = randomText(wide ? 24 : 30),
                        b = i % 5 == 0 ? a.substr(0, a.size() / 2) + randomText(8) : randomText(wide ? 24 : 30);
            if (b.size() > 30)
                b.resize(30);
            std::u16string wa = rtl::Utf8ToUtf16(a), wb = rtl::Utf8ToUtf16(b);
            if (wide && (wa.size() > 25 || wb.size() > 25))
                continue;
            auto ra = wide ? Row("", 0, wa.c_str()) : Row(a.c_str()),
                 rb = wide ? Row("", 0, wb.c_str()) : Row(b.c_str());
            TDIZKeyBuffer ka = ShortKey(ra), kb = ShortKey(rb);
            const uint8_t* va = ka.data() + part.OffsetInShortKeyBuffer + 1;
            const uint8_t* vb = kb.data() + part.OffsetInShortKeyBuffer + 1;
            // The stored values, their units and their text.
            auto stored = [&](const uint8_t* v, int32_t& units) {
                if (!wide) {
                    units = int32_t(strnlen(reinterpret_cast<const char*>(v), size_t(area)));
                    return std::string(reinterpret_cast<const char*>(v), size_t(units));
                }
                std::u16string w;
                for (int32_t k = 0; k + 1 < area && (v[k] | v[k + 1]) != 0; k += 2)
                    w.push_back(char16_t(v[k] | (v[k + 1] << 8)));
                units = int32_t(w.size());
                return rtl::Utf16ToUtf8(w);
            };
            int32_t ua = 0, ub = 0;
            std::string sa = stored(va, ua), sb = stored(vb, ub);
            size_t n = std::min(rtl::Utf8Length(sa), rtl::Utf8Length(sb));
            const bool leftOpen =
                (ua >= whole || ub >= whole) && (basesEqual(rtl::Utf8Left(sa, n), rtl::Utf8Left(sb, n)) ||
                                                 cutBasesBeginTheOther(sa, sb, ua >= whole, ub >= whole));
            TDIZCompareValuesArgs args;
            args.Value1 = va;
            args.Value2 = vb;
            args.DataType1 = args.DataType2 = part.DataType;
            args.Size1 = args.Size2 = area;
            const int expected = leftOpen ? 0 : CompareValuesSign(args);
            ASSERT_EQ(Key.CompareShortKeys(ka.data(), kb.data(), false, 0, nullptr, nullptr), expected)
                << "'" << a << "' / '" << b << "'";
            (leftOpen ? open : decided) += 1;
        }
        // Both outcomes were met often.
        EXPECT_GT(open, least);
        EXPECT_GT(decided, least);
    }
}

TEST_F(KeyFixture, PartialCompareAndCompareFieldCount)
{
    MakeIndex({{"Name", false, true, 20}, {"Nr", false, false, 0}});
    auto search = Row("ab", 0);
    Key.SetPartialCompare(search.data(), true);
    Key.SetCompareFieldCount(1);
    TDIZKeyBuffer ks = ShortKey(search);
    for (const char* stored : {"ab", "abc", "ABzzz", "Abend"})
        EXPECT_EQ(Key.CompareShortKeys(ks.data(), ShortKey(Row(stored, 5)).data(), false, 0, nullptr, nullptr), 0)
            << stored;
    EXPECT_EQ(Key.CompareShortKeys(ks.data(), ShortKey(Row("a", 5)).data(), false, 0, nullptr, nullptr), 1);
    EXPECT_EQ(Key.CompareShortKeys(ks.data(), ShortKey(Row("b", 5)).data(), false, 0, nullptr, nullptr), -1);
    Key.SetPartialCompare(search.data(), false);
    EXPECT_EQ(Key.CompareShortKeys(ks.data(), ShortKey(Row("abc", 5)).data(), false, 0, nullptr, nullptr), -1);
    // Trailing parts are ignored below the part count.
    TDIZKeyBuffer k1 = ShortKey(Row("x", 1)), k2 = ShortKey(Row("x", 2));
    EXPECT_EQ(Key.CompareShortKeys(k1.data(), k2.data(), false, 0, nullptr, nullptr), 0);
    Key.SetCompareFieldCount(2);
    EXPECT_EQ(Key.CompareShortKeys(k1.data(), k2.data(), false, 0, nullptr, nullptr), -1);
}

TEST(KeyReferences, CollationIdentityFollowsTheLocale)
{
    std::string german = IndexCollationIdentity();
    EXPECT_EQ(german.rfind("de/", 0), 0u) << german;
    EXPECT_GT(german.size(), 4u);
    EXPECT_TRUE(IndexCollationMatches(german));
    ASSERT_TRUE(rtl::SetCollationLocale("sv"));
    std::string swedish = IndexCollationIdentity();
    rtl::SetCollationLocale("");
    EXPECT_NE(swedish, german);
    EXPECT_FALSE(IndexCollationMatches(swedish));
    EXPECT_TRUE(IndexCollationMatches(german));
}

TEST(KeyReferences, ReferencesAndPageKeys)
{
    auto a = Ref(-1, 5), b = Ref(0, 1), c = Ref(0, 0xFFFF);
    EXPECT_EQ(TDIZBTreeKeyRef::CompareReferences(a.data(), b.data(), 6), -1);  // signed page
    EXPECT_EQ(TDIZBTreeKeyRef::CompareReferences(c.data(), b.data(), 6), 1);  // unsigned item
    EXPECT_EQ(TDIZBTreeKeyRef::CompareReferences(b.data(), b.data(), 6), 0);
    uint8_t x[2] = {0x01, 0x02}, y[2] = {0x02, 0x01};
    EXPECT_EQ(TDIZBTreeKeyRef::CompareReferences(x, y, 2), -1);  // bytewise from byte 0

    TDIZPageKeyRef pk;
    EXPECT_EQ(pk.ShortKeySize(), 4);
    EXPECT_EQ(pk.FullKeySize(), 4);
    EXPECT_EQ(pk.ReferenceSize(), 2);
    uint8_t p1[4], p2[4];
    PutI32(p1, -3);
    PutI32(p2, 7);
    EXPECT_EQ(pk.CompareShortKeys(p1, p2, false, 0, nullptr, nullptr), -1);
    EXPECT_EQ(pk.CompareFullKeys(p2, p1), 1);
}

TEST_F(KeyFixture, WholeNumberPartsOrderBySignedValueBothWays)
{
    MakeIndex({{"Nr", false, false, 0}});
    TDIZRecordKeyRef desc;
    {
        TDIZIndexDef d;
        d.SetColumnCount(1);
        d.GetColumn(0) = {"Nr", true, false, 0};
        desc.Assign(d, FM, &Records);
    }
    // Rising values, across the sign and the byte boundaries a byte-wise
    // comparison of the little-endian form would get wrong.
    const int32_t rising[] = {std::numeric_limits<int32_t>::min(), -65536, -256, -1, 0, 1, 255, 256, 65536,
                              std::numeric_limits<int32_t>::max()};
    for (size_t i = 0; i < std::size(rising); ++i)
        for (size_t j = 0; j < std::size(rising); ++j) {
            TDIZKeyBuffer ka = ShortKey(Row("x", rising[i])), kb = ShortKey(Row("x", rising[j]));
            const int expected = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(Key.CompareShortKeys(ka.data(), kb.data(), false, 0, nullptr, nullptr), expected)
                << rising[i] << " / " << rising[j];
            EXPECT_EQ(desc.CompareShortKeys(ka.data(), kb.data(), false, 0, nullptr, nullptr), -expected)
                << rising[i] << " / " << rising[j];
            // The searches' own path for keys of numbers only says the same.
            EXPECT_EQ(Key.CompareNumberKeys(ka.data(), kb.data()), expected) << rising[i] << " / " << rising[j];
            EXPECT_EQ(desc.CompareNumberKeys(ka.data(), kb.data()), -expected) << rising[i] << " / " << rising[j];
        }
    EXPECT_TRUE(Key.NumberKeys());
    {
        TDIZRecordKeyRef withText;
        TDIZIndexDef d;
        d.SetColumnCount(2);
        d.GetColumn(0) = {"Nr", false, false, 0};
        d.GetColumn(1) = {"Name", false, false, 0};
        withText.Assign(d, FM, &Records);
        EXPECT_FALSE(withText.NumberKeys());
    }
    // A null stays before every number ascending.
    auto nullNr = Row("x", 0);
    SetFieldNull(nullNr.data(), 1, true);
    TDIZKeyBuffer kn = ShortKey(nullNr), kmin = ShortKey(Row("x", rising[0]));
    EXPECT_EQ(Key.CompareShortKeys(kn.data(), kmin.data(), false, 0, nullptr, nullptr), -1);
    EXPECT_EQ(desc.CompareShortKeys(kn.data(), kmin.data(), false, 0, nullptr, nullptr), 1);
    EXPECT_EQ(Key.CompareNumberKeys(kn.data(), kmin.data()), 2);  // nulls are left to CompareShortKeys
}

TEST(KeyPaths, CompareNumbersAndLimits)
{
    TDIZKeyPath p;
    p.AddItem(10, 1, 4);
    p.AddItem(20, 5, 10);
    EXPECT_DOUBLE_EQ(p.GetApproxRecNoInPercents(), 0.375);
    EXPECT_TRUE(p.PageExists(20));
    EXPECT_FALSE(p.PageExists(30));

    TDIZKeyPath q;
    q.AddItem(10, 1, 4);
    q.AddItem(20, 6, 10);
    EXPECT_EQ(p.Compare(q), -1);
    EXPECT_EQ(q.Compare(p), 1);
    EXPECT_EQ(p.Compare(p), 0);
    TDIZKeyPath other;
    other.AddItem(10, 1, 4);
    other.AddItem(21, 5, 10);
    EXPECT_EQ(CodeOf([&] { p.Compare(other); }), 20052);
    TDIZKeyPath shallow;
    shallow.AddItem(10, 1, 4);
    EXPECT_EQ(CodeOf([&] { p.Compare(shallow); }), 20051);

    TDIZKeyPath r;
    r.AddItem(10, 2, 3);
    r.AddItem(11, 0, 9);
    EXPECT_EQ(r.GetBitmapRecNoByIndexPosition(9), 31);
    TDIZKeyPath back;
    back.FillItemsByBitmapRecNo(31, 9);
    ASSERT_EQ(back.Count, 2);
    EXPECT_EQ(back.Items[0].EntryNo, 2);
    EXPECT_EQ(back.Items[1].EntryNo, 0);
    EXPECT_EQ(back.Items[0].PageNo, -1);
    EXPECT_EQ(back.GetApproxRecNoInPercents(), 0.0);  // no entry counts: no division by zero
    back.FillItemsByBitmapRecNo(0, 9);
    EXPECT_EQ(back.Count, 0);

    // Round trip of every position of a 3-level tree with 4 entries a page.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 4; ++c) {
                TDIZKeyPath t;
                t.AddItem(1, a, 4);
                t.AddItem(2, b, 4);
                t.AddItem(3, c, 4);
                TDIZKeyPath u;
                u.FillItemsByBitmapRecNo(t.GetBitmapRecNoByIndexPosition(4), 4);
                ASSERT_EQ(u.Count, 3);
                EXPECT_EQ(u.Items[0].EntryNo, a);
                EXPECT_EQ(u.Items[2].EntryNo, c);
            }

    // A number beyond 64 bits raises instead of wrapping; a 33rd level too.
    TDIZKeyPath deep;
    for (int i = 0; i < 32; ++i)
        deep.AddItem(i, 400, 450);
    EXPECT_THROW(deep.GetBitmapRecNoByIndexPosition(450), rtl::EIntOverflow);
    EXPECT_EQ(CodeOf([&] { deep.AddItem(99, 0, 1); }), 20051);
}

}  // namespace

namespace {

// A damaged record or index page can hold a text that fills its field
// without a terminator: keys are never made from it, and a key holding one
// is compared within its own bytes (the sanitizer build sees any read past
// them: the text is the key's last part and the key buffer ends there).
// Runs of bytes compared by words see a difference in any byte, whatever
// the run's length.
TEST(KeyBytes, SameBytesSeesADifferenceInAnyByte)
{
    std::vector<uint8_t> a(40), b;
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = uint8_t(i * 7 + 1);
    for (size_t size = 0; size <= 24; ++size) {
        b = a;
        EXPECT_TRUE(SameBytes(a.data(), b.data(), size)) << size;
        for (size_t at = 0; at < size; ++at) {
            b = a;
            b[at] ^= 0x10;
            EXPECT_FALSE(SameBytes(a.data(), b.data(), size)) << size << " at " << at;
        }
        b = a;
        b[size] ^= 0x10;  // just past the run
        EXPECT_TRUE(SameBytes(a.data(), b.data(), size)) << size;
    }
}

// A key told to hold a record's bytes without making the record's key:
// only where the made key would have exactly those bytes; a cut part, or
// bytes that differ yet compare equal, leave it to making and comparing.
TEST_F(KeyFixture, AKeyHoldsARecordsBytesOnlyWhereTheMadeKeyWouldHaveThem)
{
    struct TCase {
        const char* Name;
        int32_t Cut;  // indexed characters of Name (0: whole)
        std::vector<uint8_t> Record, KeyFrom;
        bool Holds;
    };
    MakeIndex({{"Name", false, true, 0}, {"Nr", false, false, 0}});
    const TCase cases[] = {
        {"the record's own key", 0, Row("Müller", 7), Row("Müller", 7), true},
        {"another number", 0, Row("Müller", 7), Row("Müller", 8), false},
        {"another text", 0, Row("Müller", 7), Row("Mueller", 7), false},
        {"other letter case, equal to a case-insensitive part", 0, Row("müller", 7), Row("Müller", 7), false},
        {"both texts null", 0, Row(nullptr, 7), Row(nullptr, 7), true},
        {"the record's text null", 0, Row(nullptr, 7), Row("", 7), false},
        {"the key's text null", 0, Row("", 7), Row(nullptr, 7), false},
        {"a cut text", 3, Row("Müller", 7), Row("Müller", 7), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeIndex({{"Name", false, true, c.Cut}, {"Nr", false, false, 0}});
        TDIZKeyBuffer key = ShortKey(c.KeyFrom);
        EXPECT_EQ(Key.ShortKeyHasRecordBytes(c.Record.data(), key.data()), c.Holds);
        if (c.Holds) {
            TDIZKeyBuffer made = ShortKey(c.Record);
            EXPECT_EQ(Key.CompareShortKeys(made.data(), key.data(), false, 0, nullptr, nullptr), 0);
        }
    }
    // What follows a null part's flag takes no part (the making leaves it).
    MakeIndex({{"Name", false, true, 0}, {"Nr", false, false, 0}});
    TDIZKeyBuffer key = ShortKey(Row(nullptr, 7));
    key[1] = 'x';
    EXPECT_TRUE(Key.ShortKeyHasRecordBytes(Row(nullptr, 7).data(), key.data()));
    // A text that does not end in its field never holds: against a sound
    // key it is left to the making, against a key of the same bytes it is
    // refused as the making refuses it.
    std::vector<uint8_t> damaged = Row("x", 7);
    const TDIZFieldDef* name = FM.FieldDefs().GetFieldDef(0);
    std::memset(damaged.data() + name->MemoryOffset(), 'x', size_t(name->MemoryDataSize()));
    key = ShortKey(Row("x", 7));
    EXPECT_FALSE(Key.ShortKeyHasRecordBytes(damaged.data(), key.data()));
    std::memset(key.data() + Key.Part(0).OffsetInShortKeyBuffer + 1, 'x', size_t(Key.Part(0).ShortSize - 1));
    EXPECT_EQ(CodeOf([&] { Key.ShortKeyHasRecordBytes(damaged.data(), key.data()); }), 20310);
}

TEST_F(KeyFixture, TextsWithoutTheirTerminatorAreRefusedAndNeverReadPast)
{
    for (int32_t cut : {0, 20}) {
        MakeIndex({{"Nr", false, false, 0}, {"Name", false, false, cut}});
        std::vector<uint8_t> rec = Row("x", 7);
        const TDIZFieldDef* name = FM.FieldDefs().GetFieldDef(0);
        std::memset(rec.data() + name->MemoryOffset(), 'x', size_t(name->MemoryDataSize()));
        TDIZKeyBuffer s = Key.AllocShortKeyBuffer(), f = Key.AllocFullKeyBuffer();
        EXPECT_EQ(CodeOf([&] { Key.MakeShortKeyFromRecordBuffer(rec.data(), s.data()); }), 20310) << cut;
        EXPECT_EQ(CodeOf([&] { Key.MakeFullKeyFromRecordBuffer(rec.data(), f.data()); }), 20310) << cut;
    }
    MakeIndex({{"Nr", false, false, 0}, {"Name", false, false, 0}});
    TDIZKeyBuffer good = ShortKey(Row("xxx", 7));
    std::vector<uint8_t> damaged(good.begin(), good.end());  // exactly the key's size
    std::memset(damaged.data() + Key.Part(1).OffsetInShortKeyBuffer + 1, 'x', size_t(Key.Part(1).ShortSize - 1));
    EXPECT_GT(Key.CompareShortKeys(damaged.data(), good.data(), false, 0, nullptr, nullptr), 0);
    EXPECT_LT(Key.CompareShortKeys(good.data(), damaged.data(), false, 0, nullptr, nullptr), 0);
    std::vector<uint8_t> damagedFull(size_t(Key.FullKeySize()), 'x');
    damagedFull[0] = 0;
    damagedFull[size_t(Key.Part(1).OffsetInFullKeyBuffer)] = 0;
    TDIZKeyBuffer goodFull = Key.AllocFullKeyBuffer();
    Key.MakeFullKeyFromRecordBuffer(Row("xxx", int32_t(0x78787878)).data(), goodFull.data());
    EXPECT_GT(Key.CompareFullKeys(damagedFull.data(), goodFull.data()), 0);
}

}  // namespace
