// The built-in functions over the columns of a table: filters that use
// them, the types and sizes they declare for columns, aggregates over the
// rows, and LASTAUTOINC through a table opener.
#include "engine/base/errors.h"
#include "engine/base/metadata.h"
#include "engine/base/testsupport/fake_cursor.h"
#include "engine/expression/expression.h"
#include "engine/expression/function_nodes.h"
#include "engine/expression/sql_lexer.h"
#include "platform/db/client_dataset.h"
#include "platform/rtl/dateutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <tuple>

namespace engine {
namespace {

using enum TDIZAdvancedFieldType;
using enum TDIZBaseFieldType;

// Table "Posten": Nr INTEGER, Name VARCHAR(10), Betrag CURRENCY, Tag DATE.
class FunctionColumns : public ::testing::Test {
protected:
    // An empty optional stands for NULL in that column.
    struct Row {
        int32_t Nr;
        std::optional<std::string> Name;
        std::optional<double> Betrag;
        std::optional<rtl::TDateTime> Tag;
    };

    // The order matters: the cursor needs the session, the table must be created before it is
    // opened, and Insert writes through the record buffer allocated here.
    void SetUp() override
    {
        session = std::make_unique<TDIZFakeSession>();
        session->FSessionID = 1;
        TDIZFieldDefs fields;
        for (auto [name, type, size] : {std::tuple {"Nr", aftInteger, 0}, std::tuple {"Name", aftString, 10},
                                        std::tuple {"Betrag", aftCurrency, 0}, std::tuple {"Tag", aftDate, 0}}) {
            TDIZFieldDef* def = fields.AddCreated();
            def->SetName(name);
            def->SetFieldDefDataType(type, size);
        }
        cursor = std::make_unique<TDIZFakeCursor>(session.get());
        cursor->FTableName = "Posten";
        cursor->CreateTable(fields, TDIZIndexDefs(), TDIZConstraintDefs());
        cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        cursor->FCurrentRecordBuffer = cursor->AllocateRecordBuffer();
        // The rows are chosen for the expected results below: rows 2 and 5 share a name and rows 1
        // and 5 an amount for the DISTINCT cases, Name, Betrag and Tag each have one NULL, and the
        // amount of row 4 is the largest 32-bit integer. Changing a row means working through the
        // expected lists again.
        const Row rows[] = {
            {1, "Schmidt", 10.55, rtl::EncodeDate(2024, 3, 7)},
            {2, "bauer", std::nullopt, rtl::EncodeDate(2023, 12, 31)},
            {3, std::nullopt, 7.25, std::nullopt},
            {4, "Adler", 2147483647.0, rtl::EncodeDate(2024, 1, 1)},
            {5, "bauer", 10.55, rtl::EncodeDate(2024, 3, 7)},
        };
        for (const Row& r : rows)
            Insert(r);
    }

    void TearDown() override
    {
        // Goes backwards through SetUp: the cursor frees the buffer, so it must still exist, and
        // the session goes last because the cursor was created on it.
        cursor->FreeRecordBuffer(cursor->FCurrentRecordBuffer);
        cursor.reset();
        session.reset();
    }

    // Starts from a fresh record and sets only the values that are present; the others keep the
    // state InternalInitRecord gave them, which the tests read as NULL.
    void Insert(const Row& r)
    {
        TDIZCursor& c = *cursor;
        c.InternalInitRecord(c.FCurrentRecordBuffer, true);
        TDIZVariant v;
        v.SetAsInteger(r.Nr);
        c.SetFieldValue(v, 0, true);
        if (r.Name) {
            TDIZVariant s;
            s.SetAsAnsiString(*r.Name);
            c.SetFieldValue(s, 1, true);
        }
        if (r.Betrag) {
            TDIZVariant d(bftCurrency);
            d.SetAsCurrency(*r.Betrag);
            c.SetFieldValue(d, 2, true);
        }
        if (r.Tag) {
            TDIZVariant d(bftDate);
            d.SetAsTDate(*r.Tag);
            c.SetFieldValue(d, 3, true);
        }
        c.InternalPost(true);
        // ASSERT_EQ returns from Insert only, so after a failed post SetUp still goes on with the
        // next row.
        ASSERT_EQ(c.FErrorCode, 0) << c.FErrorMessage;
    }

    // A reference to the table's own rows, which the helpers read as raw record buffers without
    // moving the cursor.
    std::vector<TDIZFakeTable::Row>& Rows() { return session->FindTable("Posten")->Rows; }

    // Returns the Nr of each matching row, joined by commas in stored order, such as "2,5"; no
    // match gives an empty string. Errors from parsing or evaluation pass through to the test.
    std::string Filter(const std::string& text)
    {
        TDIZExpression e;
        e.ParseForFilter(cursor.get(), text, false, false);
        std::string out;
        for (auto& row : Rows()) {
            // The expression is parsed once; for each row only the buffer it reads its columns
            // from is changed.
            e.AssignCursorBuffer(row.Data.data(), false);
            if (e.GetResult()) {
                int32_t nr;
                // Nr is read straight from the record bytes at the offset of field 0. Copying with
                // memcpy works whatever the alignment of that position, and 4 is the size of nr.
                std::memcpy(&nr, row.Data.data() + cursor->FieldDefs().GetFieldDef(0)->MemoryOffset(), 4);
                out += (out.empty() ? "" : ",") + std::to_string(nr);
            }
        }
        return out;
    }

    // A value expression over the table's columns.
    std::unique_ptr<TDIZExpression> Value(const std::string& text)
    {
        // The lexer must stand on the first token before the parser is called. The text is parsed
        // without a dataset, and the columns are tied to the cursor afterwards.
        TDIZLexer lexer(text, nullptr, false);
        EXPECT_TRUE(lexer.GetNextCommand());
        auto e = std::make_unique<TDIZExpression>();
        e->ParseForValueExpression(nullptr, &lexer);
        e->AssignCursor(cursor.get(), nullptr, nullptr);
        return e;
    }

    // The aggregate of the expression over all rows, as the grouping
    // operator drives it.
    std::string Aggregate(const std::string& text)
    {
        // Init comes before the first row, Accumulate once for each row, and GetValue only after
        // the last. An expression without an aggregate may be passed as well, which
        // AggregatesOverTheRows uses to compute an expected value.
        auto e = Value(text);
        e->Init();
        for (auto& row : Rows()) {
            e->AssignCursorBuffer(row.Data.data(), false);
            e->Accumulate();
        }
        TDIZVariant* v = e->GetValue(true);
        // NULL is spelled out so that a test can tell it from an empty string.
        return v->IsNull() ? "NULL" : v->AsAnsiString();
    }

    std::unique_ptr<TDIZFakeSession> session;
    std::unique_ptr<TDIZFakeCursor> cursor;
};

TEST_F(FunctionColumns, FiltersWithFunctions)
{
    struct Case {
        const char* filter;
        const char* rows;
    };
    // Some results hang on NULL: the missing name in row 3 has length 0, and the missing amount in
    // row 2 makes Betrag > 10 not true, so that row falls to ELSE. The ROUND cases rule out row 2
    // with IS NOT NULL first. For 10.55 the default rounding gives 10.6, while RNDDOWN gives 10.5.
    const Case cases[] = {
        {"UPPER(Name) = 'BAUER'", "2,5"},
        {"LOWER(Name) = 'schmidt'", "1"},
        {"LENGTH(Name) > 5", "1"},
        {"LENGTH(Name) = 0", "3"},
        {"SUBSTRING(Name FROM 2 FOR 3) = 'aue'", "2,5"},
        {"POS('d', Name) > 0", "1,4"},
        {"Name || '!' = 'Adler!'", "4"},
        {"EXTRACT(YEAR FROM Tag) = 2024", "1,4,5"},
        {"EXTRACT(MONTH FROM Tag) = 12", "2"},
        {"TOSTRING(Tag, 'DD.MM.YYYY') = '07.03.2024'", "1,5"},
        {"Betrag IS NOT NULL AND ROUND(Betrag, 1) = 10.6", "1,5"},
        {"Betrag IS NOT NULL AND ROUND(Betrag, 1, RNDDOWN) = 10.5", "1,5"},
        {"COALESCE(Name, 'ohne') = 'ohne'", "3"},
        {"CASE WHEN Betrag > 10 THEN 'hoch' ELSE 'niedrig' END = 'niedrig'", "2,3"},
        {"CASE Name WHEN 'BAUER' THEN 1 ELSE 0 END = 1", "2,5"},  // the simple CASE ignores letter case
        {"Nr * 2 + 1 = 7", "3"},
        {"CAST(Nr AS VARCHAR(1)) || Name = '1Schmidt'", "1"},
    };
    for (const Case& c : cases) {
        // Adds the filter text to a failure message, since all cases share one EXPECT_EQ.
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(Filter(c.filter), c.rows);
    }
}

// A math function of a null column fails the evaluation (the dialect's
// rule), while ABS and arithmetic give null.
TEST_F(FunctionColumns, MathOfANullColumnRaises)
{
    // The error comes from evaluating row 2, whose amount is NULL, and not from parsing. FAIL ends
    // the test if no exception arrives.
    try {
        Filter("SQRT(Betrag) > 0");
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 30016);
    }
    // Row 2 is missing here because null > 0 is not true, so the row is filtered out without an
    // error.
    EXPECT_EQ(Filter("ABS(Betrag) > 0"), "1,3,4,5");
    EXPECT_EQ(Filter("Betrag + 1 > 0"), "1,3,4,5");
}

TEST_F(FunctionColumns, TypesAndSizesOfColumns)
{
    // A sum of integers is declared wider than its column, so that it has room for more than 32
    // bits; the last case of AggregatesOverTheRows depends on that.
    EXPECT_EQ(Value("SUM(Nr)")->GetDataType(), aftLargeint);
    EXPECT_EQ(Value("SUM(Betrag)")->GetDataType(), aftCurrency);
    EXPECT_EQ(Value("AVG(Nr)")->GetDataType(), aftDouble);
    EXPECT_EQ(Value("MIN(Tag)")->GetDataType(), aftDate);
    // Compared with the size of the column itself, so the test doesn't depend on how that size is
    // counted.
    EXPECT_EQ(Value("MAX(Name)")->GetDataSize(), Value("Name")->GetDataSize());
    EXPECT_EQ(Value("UPPER(Name)")->GetDataType(), aftString);
    EXPECT_EQ(Value("UPPER(Name)")->GetDataSize(), Value("Name")->GetDataSize());
    EXPECT_EQ(Value("ABS(Betrag)")->GetDataType(), aftCurrency);
    // Eleven characters hold the longest 32-bit value, -2147483648 with its sign.
    EXPECT_EQ(Value("CAST(Nr AS VARCHAR)")->GetDataSize(), 11);
    EXPECT_EQ(Value("CAST(Tag AS VARCHAR)")->GetDataSize(), 26);
    EXPECT_EQ(Value("CAST(Name AS VARCHAR(3))")->GetDataSize(), 3);
    EXPECT_EQ(Value("LENGTH(Name)")->GetDataType(), aftInteger);
    // Mixed arguments take the type that can hold both: an integer fits into a currency value, but
    // not the other way round.
    EXPECT_EQ(Value("COALESCE(Nr, Betrag)")->GetDataType(), aftCurrency);
}

TEST_F(FunctionColumns, AggregatesOverTheRows)
{
    // COUNT(*) counts all five rows, COUNT(Name) leaves out the NULL in row 3, and DISTINCT also
    // counts the two "bauer" rows once, which leaves 3.
    EXPECT_EQ(Aggregate("COUNT(*)"), "5");
    EXPECT_EQ(Aggregate("COUNT(Name)"), "4");
    EXPECT_EQ(Aggregate("COUNT(DISTINCT Name)"), "3");
    EXPECT_EQ(Aggregate("SUM(Nr)"), "15");
    // The amount 10.55 occurs twice but is added once. The right side goes through the same
    // helper, so both results are turned into text in the same way.
    EXPECT_EQ(Aggregate("SUM(DISTINCT Betrag) * 100"), Aggregate("(10.55 + 7.25 + 2147483647) * 100"));
    EXPECT_EQ(Aggregate("MIN(Name)"), "Adler");
    // By byte value a small b sorts after a capital S, so "Schmidt" as the maximum shows that
    // names aren't compared by their bytes.
    EXPECT_EQ(Aggregate("MAX(Name)"), "Schmidt");
    EXPECT_EQ(Aggregate("MIN(Tag)"), Value("DATE '2023-12-31'")->GetValue(true)->AsAnsiString());
    // 32-bit values sum in 64 bits.
    EXPECT_EQ(Aggregate("SUM(Nr + 2147483647)"), "10737418250");
}

// Knows the single column ID; the answer aftUnknown for other names is what leads to the "not
// found" error tested below. The fixed value 42 makes results easy to work out.
class StubAutoincTable : public TDIZAutoincTable {
public:
    TDIZAdvancedFieldType FieldType(const std::string& column) override
    {
        return column == "ID" ? aftAutoInc : aftUnknown;
    }
    int64_t LastAutoincValue(const std::string&) override { return 42; }
};

// Holds the names of the latest opening as session/database/table, with "/memory" added for an
// in-memory table. Empty names leave their slashes, as in "//Auftrag".
std::string OpenedWith;

std::unique_ptr<TDIZAutoincTable> OpenStub(const std::string& session, const std::string& database,
                                           const std::string& table, bool inMemory)
{
    OpenedWith = session + "/" + database + "/" + table + (inMemory ? "/memory" : "");
    return std::make_unique<StubAutoincTable>();
}

TEST_F(FunctionColumns, LastAutoincThroughTheTableOpener)
{
    // The opener is a global setting, so the previous one is kept and put back at the end for the
    // tests that follow.
    const TDIZAutoincTableOpener saved = AutoincTableOpener();
    RegisterAutoincTableOpener(OpenStub);
    auto e = Value("LASTAUTOINC(Auftrag, ID) + 1");
    // Checked before any GetValue call: the table is opened while the text is parsed. Without a
    // dataset, session and database are empty.
    EXPECT_EQ(OpenedWith, "//Auftrag");
    // The stub's 42 plus 1.
    EXPECT_EQ(e->GetValue(true)->AsInt64(), 43);
    Value("LASTAUTOINC(Auftrag MEMORY, ID)");
    EXPECT_EQ(OpenedWith, "//Auftrag/memory");
    EXPECT_EQ(Value("LASTAUTOINC(Auftrag, ID)")->GetDataType(), aftAutoInc);
    try {
        // Value only parses and binds the cursor, so the unknown column is reported before
        // anything is evaluated.
        Value("LASTAUTOINC(Auftrag, nosuch)");
        FAIL();
    } catch (const EDIZException& ex) {
        EXPECT_EQ(ex.NativeError, 30337);
        EXPECT_NE(ex.Message().find("Field 'nosuch' not found"), std::string::npos);
    }
    RegisterAutoincTableOpener(saved);
}

// The dataset components tell the expression which database and session
// a dataset belongs to; LASTAUTOINC opens its table there.
data::TClientDataSet* NamedDataset = nullptr;
data::TClientDataSet* OtherDataset = nullptr;

// Knows datasets by their address. Returning false without touching the strings lets the caller
// keep the names it had.
bool ReadNames(const data::TDataSet* dataset, std::string& databaseName, std::string& sessionName)
{
    if (dataset != NamedDataset)
        return false;
    databaseName = "Firma";
    sessionName = "S1";
    return true;
}

TEST_F(FunctionColumns, LastAutoincOpensItsTableInTheDatasetsDatabase)
{
    const TDIZAutoincTableOpener saved = AutoincTableOpener();
    RegisterAutoincTableOpener(OpenStub);
    RegisterDatasetNamesReader(ReadNames);
    // Both datasets are local, so every pointer to them, in the globals and in the cursor, has to
    // be cleared before the test ends.
    data::TClientDataSet named;
    data::TClientDataSet other;
    NamedDataset = &named;
    OtherDataset = &other;

    auto valueIn = [](data::TDataSet* dataset, const std::string& text) {
        TDIZLexer lexer(text, nullptr, false);
        EXPECT_TRUE(lexer.GetNextCommand());
        TDIZExpression e;
        // The preset name shows whether parsing replaces it: "S1/Firma/Auftrag" means it was
        // replaced, "/preset/Auftrag" that it was kept.
        e.FDatabaseName = "preset";
        e.ParseForValueExpression(dataset, &lexer);
    };
    // A value expression always takes the dataset's names.
    valueIn(&named, "LASTAUTOINC(Auftrag, ID)");
    EXPECT_EQ(OpenedWith, "S1/Firma/Auftrag");
    // A dataset the components do not know leaves the names alone.
    valueIn(&other, "LASTAUTOINC(Auftrag, ID)");
    EXPECT_EQ(OpenedWith, "/preset/Auftrag");

    // A filter takes the names of its cursor's dataset, unless set.
    cursor->Dataset = &named;
    // 42 - 39 = 3, so the rows with Nr 1 and 2 match.
    EXPECT_EQ(Filter("Nr < LASTAUTOINC(Auftrag, ID) - 39"), "1,2");
    EXPECT_EQ(OpenedWith, "S1/Firma/Auftrag");
    {
        TDIZExpression e;
        // With the database name set beforehand, the dataset's session name isn't taken either, so
        // the part before the first slash stays empty.
        e.FDatabaseName = "Lager";
        e.ParseForFilter(cursor.get(), "Nr = LASTAUTOINC(Auftrag, ID)", false, false);
        EXPECT_EQ(OpenedWith, "/Lager/Auftrag");
    }
    // The cursor lives until TearDown, longer than the local dataset it points to.
    cursor->Dataset = nullptr;

    // A search condition of a statement: the query's names when unset.
    {
        TDIZLexer lexer("Nr = LASTAUTOINC(Auftrag, ID)", nullptr, false);
        EXPECT_TRUE(lexer.GetNextCommand());
        TDIZExpression e;
        e.ParseForBooleanExpression(&named, &lexer);
        EXPECT_EQ(OpenedWith, "S1/Firma/Auftrag");
    }

    // The reader is global like the opener, and later tests must not be answered from datasets
    // that no longer exist.
    RegisterDatasetNamesReader(nullptr);
    NamedDataset = OtherDataset = nullptr;
    RegisterAutoincTableOpener(saved);
}

}  // namespace
}  // namespace engine
