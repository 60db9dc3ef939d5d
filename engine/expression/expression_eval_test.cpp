// Expressions evaluated over the records of an in-memory fake table: the
// entry points the storage engine uses (filters, Locate, record-match
// tests, defaults), the three-valued logic, and the index scan conditions.
#include "engine/base/containers.h"
#include "engine/base/errors.h"
#include "engine/base/expression_hooks.h"
#include "engine/base/metadata.h"
#include "engine/base/testsupport/fake_cursor.h"
#include "engine/expression/expression.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace engine {
namespace {

using enum TDIZDataOperator;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;
using enum TDIZSearchCondition;

// Expressions are parsed from text or built node by node, then judged by the rows they accept, by
// their tree printed with ExprTreeText, or by the error code that CodeOf catches (0 when nothing
// is thrown). FakeTable fills a six-row table for each of its tests, and Filter parses a text and
// passes it to Matching, which rebinds the tree to each row's buffer. The plan tests need no
// table: Condition parses without a cursor, and FakeAO plays the table or join operator to which
// the columns are bound afterwards.
template <typename F> int32_t CodeOf(F&& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e.NativeError;
    }
    return 0;
}

// Table "Kunden": Nr INTEGER, Name VARCHAR(20), Ort VARCHAR(20), Betrag
// FLOAT, Aktiv LOGICAL; indexes on Name (case-sensitive), on Nr
// (descending) and on (Ort, Name).
class FakeTable : public ::testing::Test {
protected:
    // An unset optional is a field that Insert does not write, which leaves it null in the stored
    // record.
    struct Row {
        int32_t Nr;
        std::optional<std::string> Name, Ort;
        std::optional<double> Betrag;
        std::optional<bool> Aktiv;
    };

    // The order counts: the cursor needs its session and table name before CreateTable, and Insert
    // writes through FCurrentRecordBuffer, so the buffer must exist before the first row goes in.
    void SetUp() override
    {
        session = std::make_unique<TDIZFakeSession>();
        session->FSessionID = 1;
        TDIZFieldDefs fields;
        for (auto [name, type, size] :
             {std::tuple {"Nr", aftInteger, 0}, std::tuple {"Name", aftString, 20}, std::tuple {"Ort", aftString, 20},
              std::tuple {"Betrag", aftDouble, 0}, std::tuple {"Aktiv", aftBoolean, 0}}) {
            // The order of creation fixes the field numbers Insert uses: Nr is 0, Name 1, Ort 2,
            // Betrag 3 and Aktiv 4.
            TDIZFieldDef* def = fields.AddCreated();
            def->SetName(name);
            def->SetFieldDefDataType(type, size);
        }
        TDIZIndexDefs indexes;
        AddIndex(indexes, "IdxName", {"Name"}, {"ASC"}, {"CASE"});
        AddIndex(indexes, "IdxNr", {"Nr"}, {"DESC"}, {"CASE"});
        AddIndex(indexes, "IdxOrtName", {"Ort", "Name"}, {"ASC", "ASC"}, {"CASE", "CASE"});
        cursor = std::make_unique<TDIZFakeCursor>(session.get());
        cursor->FTableName = "Kunden";
        cursor->CreateTable(fields, indexes, TDIZConstraintDefs());
        cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        cursor->FCurrentRecordBuffer = cursor->AllocateRecordBuffer();
        // Nr is set in each row, while every other column is null in exactly one: Betrag in row 2,
        // Name and Aktiv in row 3, Ort in row 6. Many expected results below turn on these nulls,
        // so a changed row means rechecking the lists.
        const Row rows[] = {
            {1, "Smith", "Berlin", 10.5, true},
            {2, "Smyth", "Bonn", std::nullopt, false},
            {3, std::nullopt, "Köln", 7, std::nullopt},
            {4, "abcd", "Berlin", 0, true},
            {5, "50%", "Bonn", 1, true},
            {6, "Müller", std::nullopt, 2, false},
        };
        for (const Row& r : rows)
            Insert(r);
    }

    void TearDown() override
    {
        // The buffer is given back through the cursor, and the cursor goes before the session it
        // was built on.
        cursor->FreeRecordBuffer(cursor->FCurrentRecordBuffer);
        cursor.reset();
        session.reset();
    }

    // The three lists run in parallel: entry i of each describes column i of the index, so they
    // must be equally long.
    static void AddIndex(TDIZIndexDefs& defs, const char* name, std::initializer_list<const char*> fields,
                         std::initializer_list<const char*> ascDesc, std::initializer_list<const char*> cases)
    {
        rtl::TStringList f, a, c;
        for (const char* s : fields)
            f.Add(s);
        for (const char* s : ascDesc)
            a.Add(s);
        for (const char* s : cases)
            c.Add(s);
        TDIZIndexDef* def = defs.AddCreated();
        def->SetName(name);
        def->AssignByNames(f, a, c);
    }

    void Insert(const Row& r)
    {
        TDIZCursor& c = *cursor;
        // One buffer serves all rows, so it is reset first; otherwise row 3, which sets no name,
        // would keep 'Smyth' from row 2.
        c.InternalInitRecord(c.FCurrentRecordBuffer, true);
        TDIZVariant v;
        v.SetAsInteger(r.Nr);
        c.SetFieldValue(v, 0, true);
        if (r.Name) {
            TDIZVariant s;
            s.SetAsAnsiString(*r.Name);
            c.SetFieldValue(s, 1, true);
        }
        if (r.Ort) {
            TDIZVariant s;
            s.SetAsAnsiString(*r.Ort);
            c.SetFieldValue(s, 2, true);
        }
        if (r.Betrag) {
            TDIZVariant d;
            d.SetAsDouble(*r.Betrag);
            c.SetFieldValue(d, 3, true);
        }
        if (r.Aktiv) {
            TDIZVariant b;
            b.SetAsBoolean(*r.Aktiv);
            c.SetFieldValue(b, 4, true);
        }
        c.InternalPost(true);
        // A failed post shows in FErrorCode. ASSERT_EQ leaves only Insert, so SetUp still goes on
        // to the next row.
        ASSERT_EQ(c.FErrorCode, 0) << c.FErrorMessage;
    }

    // The numbers of the rows the expression accepts, as the table scan
    // tests them: the buffer is rebound per record.
    std::string Matching(TDIZExpression& e)
    {
        std::string out;
        for (auto& row : session->FindTable("Kunden")->Rows) {
            e.AssignCursorBuffer(row.Data.data(), false);
            // GetResult counts an unknown result as False, so a row is listed only when the
            // condition is definitely true for it.
            if (e.GetResult()) {
                int32_t nr;
                // Nr is read straight from the record bytes at its offset; memcpy avoids any
                // demand on alignment.
                std::memcpy(&nr, row.Data.data() + cursor->FieldDefs().GetFieldDef(0)->MemoryOffset(), 4);
                out += (out.empty() ? "" : ",") + std::to_string(nr);
            }
        }
        return out;
    }

    std::string Filter(const std::string& text, bool caseInsensitive = false, bool partialKey = false)
    {
        TDIZExpression e;
        e.ParseForFilter(cursor.get(), text, caseInsensitive, partialKey);
        return Matching(e);
    }

    std::unique_ptr<TDIZFakeSession> session;
    std::unique_ptr<TDIZFakeCursor> cursor;
};

// Some results need the evaluation rules to be understood. NOT (Betrag > 5) accepts row 2 because
// a comparison with null gives False, which NOT turns into True, whereas NOT Aktiv leaves out row
// 3 because the null field itself stays null. Name IN ('SMITH') finds 'Smith' although = would
// not: IN ignores letter case. Strings are ordered by letter, not by character code, so 'abcd' is
// at most 'B' and not above 'N'. LIKE '%' also accepts the null name in row 3.
TEST_F(FakeTable, FiltersOverRecords)
{
    struct Case {
        const char* filter;
        const char* rows;
    } cases[] = {
        {"Name = 'Smith'", "1"},
        {"Name = 'Müller'", "6"},
        {"Name LIKE 'Sm%'", "1,2"},
        // "_" is any one character, also in a prefix pattern.
        {"Name LIKE 'a_c%'", "4"},
        {"Name LIKE 'a_c'", ""},
        {"Name LIKE '50!%' ESCAPE '!'", "5"},
        {"Name LIKE '%'", "1,2,3,4,5,6"},
        {"Name NOT LIKE 'Sm%'", "3,4,5,6"},
        // Field against a string constant is two-valued: a null is lowest.
        {"Name > 'N'", "1,2"},
        {"Name <= 'B'", "3,4,5"},
        {"Name = NULL", "3"},
        {"Name <> NULL", "1,2,4,5,6"},
        // Against a number three-valued: a null side never compares true.
        {"Betrag > 5", "1,3"},
        {"NOT (Betrag > 5)", "2,4,5,6"},
        {"Betrag IS NULL", "2"},
        {"Ort IS NOT NULL AND Betrag < 5", "4,5"},
        {"Nr IN (1, 3, 5)", "1,3,5"},
        {"Nr NOT IN (1 3 5)", "2,4,6"},
        {"Name IN ('SMITH')", "1"},
        {"Nr BETWEEN 2 AND 4", "2,3,4"},
        {"Betrag BETWEEN 0 AND 8", "3,4,5,6"},
        {"Aktiv", "1,4,5"},
        {"NOT Aktiv", "2,6"},
        {"Aktiv IS UNKNOWN", "3"},
        {"Aktiv = TRUE OR Nr = 6", "1,4,5,6"},
        {"Ort = 'Berlin' OR Nr = 6", "1,4,6"},
        {"Ort = 'Berlin' AND (Nr = 1 OR Nr = 4) AND Aktiv", "1,4"},
        {"[Name] >= 'Smith' AND `Name` < 'Sn'", "1,2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Filter(c.filter), c.rows) << c.filter;

    // The same text finds nothing or row 1 depending on the letter-case flag alone; the default is
    // case-sensitive.
    EXPECT_EQ(Filter("Name = 'SMITH'"), "");
    EXPECT_EQ(Filter("Name = 'SMITH'", true), "1");
    EXPECT_EQ(Filter("Name LIKE 'sm%'", true), "1,2");
    // In a filter text the trailing asterisk marks a prefix only with partialKey on; without it
    // the asterisk is an ordinary character and no name matches.
    EXPECT_EQ(Filter("Name = 'Sm*'", false, true), "1,2");
    EXPECT_EQ(Filter("Name = 'Sm*'"), "");
}

TEST_F(FakeTable, PrefixRewriteMatchesWhatLikeMatches)
{
    // The rewritten prefix comparison and the LIKE the rewrite stands for
    // (kept a LIKE by an ESCAPE clause) accept the same records, in both
    // letter-case modes and negated, nulls included.
    for (const char* pattern : {"Sm%", "sm%", "M%", "50%", "a_%", "abcd%", "Smith%", "x%"}) {
        for (bool caseInsensitive : {false, true}) {
            for (const char* op : {"LIKE", "NOT LIKE"}) {
                const std::string rewritten = std::string("Name ") + op + " '" + pattern + "'";
                // No pattern contains '~', so the clause leaves the meaning of the pattern alone
                // and only keeps the rewrite from happening.
                const std::string like = rewritten + " ESCAPE '~'";
                EXPECT_EQ(Filter(rewritten, caseInsensitive), Filter(like, caseInsensitive))
                    << rewritten << " ci=" << caseInsensitive;
            }
        }
    }
}

// The failures are an unknown column, LIKE on an INTEGER column, and words after a complete
// condition. The last text must not be cut down to its first part, which would be a valid filter.
TEST_F(FakeTable, FilterErrors)
{
    EXPECT_EQ(CodeOf([&] { Filter("Nix = 1"); }), 30115);
    EXPECT_EQ(CodeOf([&] { Filter("Nr LIKE 'x'"); }), 30120);
    EXPECT_EQ(CodeOf([&] { Filter("Name = 'x' Ort = 'y'"); }), 20260);
}

TEST_F(FakeTable, LocateAndRecordMatch)
{
    // One object takes all the parses below; each parse replaces the tree before it, so Matching
    // tests the latest condition alone.
    TDIZExpression e;
    e.ParseForLocate(cursor.get(), "Name;Ort", rtl::VarArrayOf({rtl::Variant("Smith"), rtl::Variant("Berlin")}), false,
                     false);
    // Locate puts the field names into the tree in upper case, while a filter keeps them as
    // written.
    EXPECT_EQ(ExprTreeText(e.Root()), "doAND(doEQ(NAME, 'Smith'), doEQ(ORT, 'Berlin'))");
    EXPECT_EQ(Matching(e), "1");

    // Unlike a filter text, a Locate key needs no asterisk: with partialKey on, 'sm' itself is the
    // prefix and finds 'Smith' and 'Smyth' when case is ignored.
    e.ParseForLocate(cursor.get(), "Name", rtl::Variant("sm"), true, true);
    EXPECT_EQ(Matching(e), "1,2");
    // An integer key is compared with a FLOAT column by value, so 7 finds the 7 stored in row 3.
    e.ParseForLocate(cursor.get(), "Betrag", rtl::Variant(7), false, false);
    EXPECT_EQ(Matching(e), "3");

    // CodeOf would lose the message, so the exception is caught here; FAIL reports the case where
    // none is thrown.
    try {
        e.ParseForLocate(cursor.get(), "Name;Ort", rtl::Variant("x"), false, false);
        FAIL();
    } catch (const EDIZException& ex) {
        EXPECT_EQ(ex.NativeError, 30112);
        // Only the first 57 characters, the length of the expected sentence, are compared, so the
        // message may carry more after it.
        EXPECT_EQ(ex.Message().substr(0, 57), "Count of FieldNames (2) not equal counts of KeyValues (1)");
    }

    TDIZVariant five(bftDouble);
    five.SetAsDouble(5);
    // Betrag is 10.5 in row 1 and 7 in row 3; the null in row 2 ranks lowest and so is not above
    // 5.
    e.ParseForIsAnyRecordMatchCondition(cursor.get(), "Betrag", doGT, five);
    EXPECT_EQ(Matching(e), "1,3");
    TDIZVariant name;
    name.SetAsAnsiString("Smyth");
    e.ParseForIsAnyRecordMatchCondition(cursor.get(), "Name", doLE, name);
    EXPECT_EQ(Matching(e), "1,2,3,4,5,6");  // two-valued: the null name is lowest
}

TEST(ExpressionLogic, BooleanTruthTables)
{
    // Three-valued AND, OR, NOT over constants; "-" is null.
    const char* values[] = {"TRUE", "FALSE", "NULL"};
    // The first index is the left operand and the second the right, both in the order of values:
    // andTable[1][2] is FALSE AND NULL, which is F because one False settles an AND.
    const char* andTable[3][3] = {{"T", "F", "-"}, {"F", "F", "F"}, {"-", "F", "-"}};
    const char* orTable[3][3] = {{"T", "T", "T"}, {"T", "F", "-"}, {"T", "-", "-"}};
    const char* notTable[3] = {"F", "T", "-"};
    // No column occurs in these texts, so they parse without a cursor. threeValued reaches
    // GetValue only: it decides whether a final null is kept, not how the operators inside combine
    // nulls.
    auto eval = [](const std::string& text, bool threeValued) {
        TDIZExpression e;
        e.ParseForFilter(nullptr, text, false, false);
        TDIZVariant* v = e.GetValue(threeValued);
        return std::string(v->IsNull() ? "-" : v->AsBoolean() ? "T" : "F");
    };
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            const std::string l = values[a], r = values[b];
            EXPECT_EQ(eval(l + " AND " + r, true), andTable[a][b]) << l << " AND " << r;
            EXPECT_EQ(eval(l + " OR " + r, true), orTable[a][b]) << l << " OR " << r;
            // Where a final answer is needed a null counts as False.
            const std::string two = std::string(andTable[a][b]) == "-" ? "F" : andTable[a][b];
            EXPECT_EQ(eval(l + " AND " + r, false), two) << l << " AND " << r;
        }
        EXPECT_EQ(eval("NOT " + std::string(values[a]), true), notTable[a]) << values[a];
    }
    // A null in the list counts as no match, so the answer is False where standard SQL says
    // unknown; only a null to the left of IN makes the result null.
    EXPECT_EQ(eval("1 IN (2, NULL)", true), "F");
    EXPECT_EQ(eval("NULL IN (1, 2)", true), "-");
    EXPECT_EQ(eval("'abc' IN ('ABC')", true), "T");
    // The bounds are not swapped when reversed: 5 is at least 5 but not at most 3, so the result
    // is False.
    EXPECT_EQ(eval("5 BETWEEN 5 AND 3", true), "F");
    // The upper bound holds, but the comparison with the null lower bound is open, so the whole
    // BETWEEN stays null.
    EXPECT_EQ(eval("5 BETWEEN NULL AND 9", true), "-");
    EXPECT_EQ(eval("NULL IS NULL", true), "T");
    EXPECT_EQ(eval("'a' LIKE NULL", true), "-");
}

TEST(ExpressionLogic, ComparisonUnderBothLogics)
{
    // NULL = NULL, NULL <> 1, NULL < 1, 1 <> 2, 1 < 2 with and without
    // three-valued logic.
    struct Case {
        bool leftNull, rightNull;
        TDIZDataOperator op;
        // Expected results with and without three-valued logic. Without it null equals null and
        // ranks below every value, so NULL < 2 is True and NULL >= 2 False; with it each
        // comparison that has a null side is False. Sides that are not null hold 1 on the left and
        // 2 on the right.
        bool with, without;
    } cases[] = {
        {true, true, doEQ, false, true},  {true, false, doNE, false, true},   {true, false, doLT, false, true},
        {false, true, doGT, false, true}, {true, false, doGE, false, false},  {false, false, doNE, true, true},
        {false, false, doLT, true, true}, {false, false, doEQ, false, false},
    };
    for (const Case& c : cases) {
        for (bool threeValued : {true, false}) {
            auto left = std::make_unique<TDIZExprNodeConst>();
            auto right = std::make_unique<TDIZExprNodeConst>();
            if (c.leftNull)
                left->Value.Clear(bftSignedInt32);
            else
                left->Value.SetAsInteger(1);
            if (c.rightNull)
                right->Value.Clear(bftSignedInt32);
            else
                right->Value.SetAsInteger(2);
            // The node is built by hand because the parser chooses the logic from the operands,
            // whereas here the same operands must run under both.
            TDIZExprNodeComparison cmp(c.op, std::move(left), std::move(right), threeValued, false, false);
            TDIZVariant& v = cmp.GetDataValue();
            ASSERT_FALSE(v.IsNull());  // a comparison is never null
            EXPECT_EQ(v.AsBoolean(), threeValued ? c.with : c.without)
                << DataOperatorName(c.op) << " " << c.leftNull << c.rightNull << " 3VL=" << threeValued;
        }
    }
}

TEST(ExpressionDefaults, DefaultValueTexts)
{
    // Parsing and being computed are separate answers. 'abc' in quotes is computed because its
    // value abc differs from the text with its quotes; bare abc parses as a column reference and
    // 123 has itself as value, so neither is computed. 1 2 and 1;2 fail because something follows
    // the first value.
    struct Case {
        const char* text;
        bool parses;
        bool computed;
    } cases[] = {
        {"123", true, false},  {"'abc'", true, true}, {"abc", true, false}, {"", false, false},  {"1 2", false, false},
        {"1;2", false, false}, {"'x", false, false},  {"TRUE", true, true}, {"NOW", true, true},
    };
    for (const Case& c : cases) {
        TDIZExpression e;
        EXPECT_EQ(e.ParseForDefaultValueExpression(c.text), c.parses) << c.text;
        // For the empty text v stays null, so that case tests a null default rather than an empty
        // string.
        TDIZVariant v;
        if (*c.text)
            v.SetAsAnsiString(c.text);
        EXPECT_EQ(IsComputedDefaultValue(v), c.computed) << c.text;
    }
    // The metadata layer reaches the same test through the registered
    // services.
    ASSERT_NE(ExpressionServices(), nullptr);
    TDIZFieldDef def;
    TDIZVariant quoted;
    quoted.SetAsAnsiString("'abc'");
    def.SetDefaultValue(quoted);
    ASSERT_NE(def.DefaultValueExpr(), nullptr);
    TDIZVariant result;
    def.DefaultValueExpr()->GetValue(result);
    EXPECT_EQ(result.AsAnsiString(), "abc");
    TDIZVariant plain;
    plain.SetAsAnsiString("123");
    // The same definition is used again, which shows that a plain default also drops the
    // expression left by the quoted one.
    def.SetDefaultValue(plain);
    EXPECT_EQ(def.DefaultValueExpr(), nullptr);
}

TEST_F(FakeTable, IndexScanConditions)
{
    TDIZIndexDefs& indexes = cursor->IndexDefs();
    // Expression and conditions are returned together because the conditions point to nodes of the
    // tree through ParentExpressionNodes; losing the expression first would leave those pointers
    // dangling.
    auto conditionsOf = [&](const std::string& text, bool caseInsensitive = false) {
        auto e = std::make_unique<TDIZExpression>();
        e->ParseForFilter(cursor.get(), text, caseInsensitive, false);
        auto array = std::make_unique<TDIZScanSearchConditionArray>();
        e->CreateIndexScanConditions(&indexes, *array, session->FSessionID);
        return std::pair(std::move(e), std::move(array));
    };
    const int32_t idxName = indexes.GetIndexDefByName("IdxName")->ObjectID();
    const int32_t idxNr = indexes.GetIndexDefByName("IdxNr")->ObjectID();
    const int32_t idxOrt = indexes.GetIndexDefByName("IdxOrtName")->ObjectID();

    {
        auto [e, a] = conditionsOf("Name = 'Smith' AND Betrag > 1");
        // Betrag has no index, so of the two AND parts only the one on Name gives a condition.
        ASSERT_EQ(a->Count(), 1);
        const TDIZScanSearchCondition& c = *a->Items(0);
        EXPECT_EQ(c.IndexID, idxName);
        EXPECT_EQ(c.Condition, scEqual);
        EXPECT_EQ(c.KeyFieldCount, 1);
        EXPECT_TRUE(c.CreatedFromExpression);
        TDIZVariant key;
        // The key is stored in record layout, and GetFieldValue reads from the cursor's current
        // buffer, so the key buffer is put there for a moment. The old pointer must be put back:
        // TearDown frees whatever FCurrentRecordBuffer holds.
        uint8_t* saved = cursor->FCurrentRecordBuffer;
        cursor->FCurrentRecordBuffer = c.KeyRecordBuffer;
        cursor->GetFieldValue(key, 1, true);
        cursor->FCurrentRecordBuffer = saved;
        EXPECT_EQ(key.AsAnsiString(), "Smith");

        // Taken out for the scan and given back afterwards.
        e->RemoveExtractedNodes(*a, 0, -1);
        // The AND node stays even with a single child left; taking nodes out does not collapse it.
        EXPECT_EQ(ExprTreeText(e->Root()), "doAND(doGT(Betrag, 1))");
        e->AddNode(c.ParentExpressionNodes[0]);
        // AddNode appends, so the returned part now stands last; callers cannot count on the old
        // order of AND parts.
        EXPECT_EQ(ExprTreeText(e->Root()), "doAND(doGT(Betrag, 1), doEQ(Name, 'Smith'))");
    }
    {
        // The first column of IdxNr descends: > becomes "lower".
        auto [e, a] = conditionsOf("Nr > 5");
        ASSERT_EQ(a->Count(), 1);
        EXPECT_EQ(a->Items(0)->IndexID, idxNr);
        EXPECT_EQ(a->Items(0)->Condition, scLower);
        e->RemoveExtractedNodes(*a, 0, 0);
        // The extracted comparison was the root itself, so nothing is left; given back to the
        // empty tree, it becomes the root again without an AND around it.
        EXPECT_EQ(e->Root(), nullptr);
        e->AddNode(a->Items(0)->ParentExpressionNodes[0]);
        EXPECT_EQ(ExprTreeText(e->Root()), "doGT(Nr, 5)");
    }
    // count is the number of conditions expected, and first the search condition of the first one.
    // Null ranks lowest, so IS NOT NULL means greater than null: scGreater on the ascending Ort,
    // but scLower on the descending Nr. In the same way Nr <= 3 becomes scGreaterEqual. A string
    // key must be shorter than its field: 19 characters serve the VARCHAR(20) index, 20 do not.
    // The parts of an OR are not used, since neither alone limits the result.
    struct Case {
        const char* filter;
        bool caseInsensitive;
        int count;
        TDIZSearchCondition first;
    } cases[] = {
        {"Nr = 1 OR Nr = 2", false, 0, scNone},
        {"NOT Nr = 1", false, 0, scNone},
        {"Nr <> 1", false, 0, scNone},
        {"Name LIKE 'Sm%'", false, 0, scNone},  // a partial key serves no index
        {"Name = 'Smith'", true, 0, scNone},  // the index is case-sensitive
        {"Name = '123456789012345678901'", false, 0, scNone},  // longer than the field
        {"Name = '12345678901234567890'", false, 0, scNone},  // as long as the field
        {"Name = '1234567890123456789'", false, 1, scEqual},
        {"Name IS NULL", false, 1, scEqual},
        {"Nr IS NOT NULL", false, 1, scLower},
        {"Ort IS NOT NULL", false, 1, scGreater},
        {"Nr <= 3 AND Name IS NULL", false, 2, scGreaterEqual},
    };
    for (const Case& c : cases) {
        auto [e, a] = conditionsOf(c.filter, c.caseInsensitive);
        EXPECT_EQ(a->Count(), c.count) << c.filter;
        // Item 0 is read only if it is both expected and there, so a wrong count is reported
        // without reading past the end.
        if (c.count > 0 && a->Count() > 0) {
            EXPECT_EQ(a->Items(0)->Condition, c.first) << c.filter;
        }
    }
    {
        // A second column of (Ort, Name) is added for an equality on it.
        auto [e, a] = conditionsOf("Ort = 'Berlin' AND Name = 'Smith'");
        TDIZScanSearchCondition* onOrt = nullptr;
        // The equality on Name suits IdxName as well, so the condition on IdxOrtName is found by
        // its index ID and not by position.
        for (int32_t i = 0; i < a->Count(); ++i)
            if (a->Items(i)->IndexID == idxOrt)
                onOrt = a->Items(i);
        ASSERT_NE(onOrt, nullptr);
        const TDIZIndexDef& def = *indexes.GetIndexDefByName("IdxOrtName");
        EXPECT_TRUE(e->ExtendMultiFieldIndexCondition(*onOrt, def));
        EXPECT_EQ(onOrt->KeyFieldCount, 2);
        // Both columns of the index are in the key after the first call, so a second call has
        // nothing to add and answers false.
        EXPECT_FALSE(e->ExtendMultiFieldIndexCondition(*onOrt, def));
    }
}

TEST_F(FakeTable, UpperOfAColumnCanUseACaseInsensitiveIndex)
{
    // A separate index list is needed because the fixture's indexes are all case-sensitive.
    TDIZIndexDefs indexes;
    AddIndex(indexes, "IdxNameNoCase", {"Name"}, {"ASC"}, {"NO_CASE"});
    // UPPER(Name) = 'ABC' accepts just the names that equal 'ABC' when case is ignored, which is
    // what the index finds. UPPER(Name) = 'Abc' can never be true, yet the index would still find
    // 'abc', so it must be refused.
    for (auto [constant, usable] : {std::pair {"ABC", true}, std::pair {"Abc", false}}) {
        auto upper = std::make_unique<TDIZExprNodeUnsupported>(doUPPER, true, false);
        upper->AddChild(std::make_unique<TDIZExprNodeField>(cursor.get(), "Name", ""));
        auto value = std::make_unique<TDIZExprNodeConst>();
        value->Value.SetAsAnsiString(constant);
        TDIZExprNodeComparison cmp(doEQ, std::move(upper), std::move(value), false, false, false);
        EXPECT_EQ(cmp.CanUseIndex(0, scNone, *indexes.GetIndexDef(0), 1), usable) << constant;
    }
}

// ---------------------------------------------------------------------------
// Plan services over operators

// A table operator (columns of one table, maybe aliased) or an inner or
// outer join of two.
class FakeAO : public TDIZAO {
public:
    FakeAO(std::string table, std::string alias, std::vector<std::string> columns)
        : Table(std::move(table)), Alias(std::move(alias)), Columns(std::move(columns))
    {
    }
    // The join borrows its operands; they must outlive it.
    FakeAO(FakeAO* left, FakeAO* right, bool outer) : Left(left), Right(right), Outer(outer) {}

    struct Column {
        std::string Table, Alias, Name;
    };
    // Columns in number order: the position in this list is the column number used by the other
    // methods. A join puts its left columns before its right ones, so over a(x, id) and b(y, id)
    // column 2 is b.y.
    std::vector<Column> All() const
    {
        if (Left == nullptr) {
            std::vector<Column> out;
            for (const std::string& c : Columns)
                out.push_back({Table, Alias, c});
            return out;
        }
        std::vector<Column> out = Left->All();
        for (const Column& c : Right->All())
            out.push_back(c);
        return out;
    }
    // Each match is appended to columns, and more than one means an ambiguous name: over a(x, id)
    // and b(y, id) an unqualified id gives 1 and 3. The result is the size of columns, so the
    // caller should pass it in empty.
    int32_t FieldExists(const std::string& fieldName, const std::string& tableName, bool, std::vector<int32_t>& columns,
                        bool, bool) override
    {
        const std::vector<Column> all = All();
        for (size_t i = 0; i < all.size(); ++i)
            if (rtl::UpperCase(all[i].Name) == rtl::UpperCase(fieldName) &&
                QualifierNamesTable(tableName, all[i].Table, all[i].Alias))
                columns.push_back(static_cast<int32_t>(i));
        return static_cast<int32_t>(columns.size());
    }
    std::string GetFieldNameByColumnNo(int32_t columnNo) override { return All()[columnNo].Name; }
    TDIZAdvancedFieldType GetFieldType(int32_t) override { return aftInteger; }
    int32_t GetFieldSize(int32_t) override { return 4; }
    int32_t GetFieldPrecision(int32_t) override { return 0; }
    // The value of a column is its own number, so a value read shows which column it came from.
    void GetFieldValue(TDIZVariant& value, int32_t columnNo, bool, bool) override { value.SetAsInteger(columnNo); }
    TDIZAO* LeftOperand() override { return Left; }
    TDIZAO* RightOperand() override { return Right; }
    bool IsOuterJoin() const override { return Outer; }
    void SetFilter(std::unique_ptr<TDIZExpression> filter) override
    {
        // Filter parts may arrive one after another, so later ones are ANDed to the first;
        // replacing it would drop conditions already handed down.
        if (Filter)
            Filter->AddAndMoveNodesFromExpression(*filter);
        else
            Filter = std::move(filter);
    }
    // A dash marks an operator that was given no filter.
    std::string FilterText() const { return Filter ? ExprTreeText(Filter->Root()) : "-"; }

    std::string Table, Alias;
    std::vector<std::string> Columns;
    FakeAO* Left = nullptr;
    FakeAO* Right = nullptr;
    bool Outer = false;
    std::unique_ptr<TDIZExpression> Filter;
};

std::unique_ptr<TDIZExpression> Condition(const std::string& text)
{
    auto e = std::make_unique<TDIZExpression>();
    // Without a cursor the column names are kept as written and not checked; they are resolved
    // once operators are assigned.
    e->ParseForFilter(nullptr, text, false, false);
    return e;
}

TEST(ExpressionPlan, FilterPartsGoToTheLowestOperator)
{
    for (bool outer : {false, true}) {
        FakeAO a("a", "", {"x", "id"}), b("b", "", {"y", "id"});
        FakeAO join(&a, &b, outer);
        auto e = Condition("a.x = 1 AND b.y = 2 AND a.x = b.y");
        e->ApplyFilterParts(&join, nullptr, nullptr, true, false);
        // Each part found an operator, so nothing remains for the caller to evaluate.
        EXPECT_TRUE(e->IsEmpty());
        if (!outer) {
            EXPECT_EQ(a.FilterText(), "doEQ(a.x, 1)");
            EXPECT_EQ(b.FilterText(), "doEQ(b.y, 2)");
            EXPECT_EQ(join.FilterText(), "doEQ(a.x, b.y)");
        } else {
            // A filter below an outer join could change which rows are padded with nulls, so all
            // three parts stay at the join.
            EXPECT_EQ(a.FilterText(), "-");
            EXPECT_EQ(join.FilterText(), "doAND(doEQ(a.x, 1), doEQ(b.y, 2), doEQ(a.x, b.y))");
        }
    }
    // A part no operator can evaluate stays behind.
    FakeAO a("a", "", {"x"});
    auto e = Condition("a.x = 1 AND c.z = 2");
    e->ApplyFilterParts(&a, nullptr, nullptr, true, false);
    // The part on a was taken and the one on c stays, still under its AND node, for the caller to
    // deal with.
    EXPECT_EQ(ExprTreeText(e->Root()), "doAND(doEQ(c.z, 2))");
    EXPECT_FALSE(e->IsEmpty());
}

TEST(ExpressionPlan, AnAliasedTableAnswersToItsAliasOnly)
{
    // The arguments are the qualifier, the table name and the alias. An empty qualifier fits any
    // table, letter case does not count, and an alias hides the table name: t1 no longer names t1
    // AS x.
    EXPECT_TRUE(QualifierNamesTable("", "t1", "x"));
    EXPECT_TRUE(QualifierNamesTable("X", "t1", "x"));
    EXPECT_FALSE(QualifierNamesTable("t1", "t1", "x"));
    EXPECT_TRUE(QualifierNamesTable("T1", "t1", ""));

    // FROM t1 ... EXISTS (SELECT 1 FROM t1 AS x WHERE x.b < t1.b): t1.b is
    // the outer table's column, so the subquery is correlated.
    FakeAO outer("t1", "", {"b"}), inner("t1", "x", {"b"});
    auto e = Condition("x.b < t1.b");
    TDIZExprNode* cmp = e->Root();
    auto* innerB = static_cast<TDIZExprNodeField*>(cmp->Child(0));
    auto* outerB = static_cast<TDIZExprNodeField*>(cmp->Child(1));
    // Besides answering, CanBeAssigned marks in FGetFromParent which columns come from the outer
    // query. Here x.b is found in the inner operator and t1.b only in the outer one.
    EXPECT_TRUE(cmp->CanBeAssigned(&inner, &outer, nullptr, false));
    EXPECT_FALSE(innerB->FGetFromParent);
    EXPECT_TRUE(outerB->FGetFromParent);
    // AssignAO then binds each column to the operator that owns it.
    e->AssignAO(&inner, &outer, nullptr);
    EXPECT_EQ(innerB->LAO, &inner);
    EXPECT_EQ(outerB->LAO, &outer);

    // t9 is known to neither the inner nor the outer operator, so the assignment fails.
    auto missing = Condition("t9.b = 1");
    EXPECT_EQ(CodeOf([&] { missing->AssignAO(&inner, &outer, nullptr); }), 30197);
}

TEST(ExpressionPlan, JoinConditions)
{
    FakeAO a("a", "", {"id", "x"}), b("b", "", {"id", "y", "x"});
    // Only the first part is an equality between the two operands: a.x > 5 and a.x < b.y are no
    // equalities, and a.x = a.id stays within a.
    auto e = Condition("a.id = b.id AND a.x > 5 AND a.x = a.id AND a.x < b.y");
    TDIZFields l1, l2;
    EXPECT_EQ(e->ExtractJoinConditions(&a, &b, l1, l2), 1);
    ASSERT_EQ(l1.size(), 1u);
    EXPECT_EQ(l1[0].TableName + "." + l1[0].FieldName, "a.id");
    EXPECT_EQ(l2[0].TableName + "." + l2[0].FieldName, "b.id");
    EXPECT_EQ(ExprTreeText(e->Root()), "doAND(doGT(a.x, 5), doEQ(a.x, a.id), doLT(a.x, b.y))");

    auto mirrored = Condition("b.id = a.id");
    l1.clear();
    l2.clear();
    EXPECT_EQ(mirrored->ExtractJoinConditions(&a, &b, l1, l2), 1);
    // The lists follow the order in which the equality was written, so l1 names b although a was
    // passed first; a caller cannot assume that l1 belongs to the first operand.
    EXPECT_EQ(l1[0].TableName, "b");
    EXPECT_EQ(mirrored->Root(), nullptr);

    // Both tables have a column x, so without a qualifier the name is ambiguous and raises an
    // error.
    auto ambiguous = Condition("x = b.y");
    EXPECT_EQ(CodeOf([&] { ambiguous->ExtractJoinConditions(&a, &b, l1, l2); }), 10404);
}

TEST(ExpressionPlan, MergingExpressions)
{
    auto r = Condition("r = 1");
    auto pq = Condition("p = 1 AND q = 1");
    // The root of r is a plain comparison, so an AND is put above it, and the two children of the
    // other AND are moved in directly instead of forming a nested AND.
    r->AddAndMoveNodesFromExpression(*pq);
    EXPECT_EQ(ExprTreeText(r->Root()), "doAND(doEQ(r, 1), doEQ(p, 1), doEQ(q, 1))");
    EXPECT_EQ(pq->Root(), nullptr);

    TDIZExpression empty;
    // TakeRoot detaches the tree before the temporary expression dies at the end of this
    // statement; release hands the bare pointer to AddNode, which takes over ownership.
    empty.AddNode(Condition("z = 1")->TakeRoot().release());
    EXPECT_EQ(ExprTreeText(empty.Root()), "doEQ(z, 1)");
}

}  // namespace
}  // namespace engine
