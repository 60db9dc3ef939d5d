// Tests of the query component.  The statement classes of the SQL engine
// are registered by the test itself: a small SELECT whose result is a
// cursor over a real table of the test database (optionally restricted by
// "WHERE field = value"), and an INSERT that only counts: "INSERT n ..."
// claims n rows and writes down the parameters it was given.
#include "engine/components/query_component.h"

#include "engine/base/cursor.h"
#include "engine/base/errors.h"
#include "engine/components/table_test_support.h"
#include "engine/expression/expression.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_startup.h"
#include "engine/storage/cursor_test_support.h"
#include "platform/db/data_links.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

using storage_test::ExpectDIZ;

// What the test statements saw.
struct SeenParam {
    std::string Name;
    std::shared_ptr<TDIZVariant> Value;
};
struct StatementLog {
    std::vector<std::string> Runs;  // "SELECT Artikel", "INSERT 3", ...
    std::vector<SeenParam> Params;  // of the last INSERT
    int LiveResults = 0;  // SELECT objects (with their cursor) alive
    bool SilentDuringOpen = false;  // the database's silent mode while a SELECT ran
};
StatementLog gLog;

std::string FilterValue(const TDIZVariant* value)
{
    if (value == nullptr || value->IsNull())
        return "";
    if (value->IsStringDataType()) {
        std::string quoted = "'";
        for (char c : value->AsAnsiString())
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return quoted + "'";
    }
    return std::to_string(value->AsInt64());
}

class TestSelect : public TDIZSQLCommand {
public:
    TestSelect(TDIZLexer& lexer, data::TDataSet* query) : TDIZSQLCommand(lexer, query) { ++gLog.LiveResults; }
    ~TestSelect() override
    {
        if (FCursor) {
            FCursor->SetSQLFilter(nullptr, nullptr, nullptr);
            FCursor.reset();
        }
        --gLog.LiveResults;
    }

    void Parse() override
    {
        while (ReadNextToken()) {
            if (IsReservedWord(Token, TReservedWord::rwFROM)) {
                ReadNextToken();
                FTable = Token.Text;
            } else if (IsReservedWord(Token, TReservedWord::rwWHERE)) {
                ReadNextToken();
                FField = Token.Text;
                ReadNextToken();  // "="
                ReadNextToken();
                FValueToken = Token;
            }
        }
    }

    void ExecSQL(data::TDataSet* query, bool, bool requestLive, bool& readOnly, TDIZAO*, TDIZCursor*) override
    {
        gLog.Runs.push_back("SELECT " + FTable);
        auto* dataset = dynamic_cast<TDIZDataSet*>(query);
        gLog.SilentDuringOpen = dataset->Database()->SilentMode();
        auto* session = dynamic_cast<TDIZLocalSession*>(dataset->Database()->Handle());
        FCursor = std::make_unique<TDIZLocalCursor>(session);
        FCursor->FTableName = FTable;
        FCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        if (!FField.empty()) {
            const std::string value = FValueToken.TokenType == TTokenType::tktParameter
                                          ? FilterValue(FValueToken.ParamValue)
                                          : FValueToken.Text;
            FFilter.ParseForFilter(FCursor.get(), value.empty() ? FField + " IS NULL" : FField + " = " + value, false,
                                   false);
            FCursor->SetSQLFilter(&FFilter, nullptr, nullptr);
        }
        readOnly = !requestLive;
    }
    TDIZCursor* GetResultCursor() override { return FCursor.get(); }

private:
    std::string FTable, FField;
    TToken FValueToken;
    TDIZExpression FFilter;
    std::unique_ptr<TDIZLocalCursor> FCursor;
};

class TestInsert : public TDIZSQLCommand {
public:
    using TDIZSQLCommand::TDIZSQLCommand;
    void Parse() override
    {
        ReadNextToken();
        FCount = std::stoi(Token.Text);
        while (ReadNextToken())
            if (Token.TokenType == TTokenType::tktParameter)
                FParams.push_back(Token);
    }
    void ExecSQL(data::TDataSet*, bool, bool, bool&, TDIZAO*, TDIZCursor*) override
    {
        gLog.Runs.push_back("INSERT " + std::to_string(FCount));
        gLog.Params.clear();
        for (const TToken& token : FParams) {
            auto copy = std::make_shared<TDIZVariant>();
            if (token.ParamValue)
                copy->Assign(*token.ParamValue, true);
            gLog.Params.push_back({token.Text, copy});
        }
        RowsAffected = FCount;
    }

private:
    int32_t FCount = 0;
    std::vector<TToken> FParams;
};

class QueryTest : public table_testing::TableFixture {
protected:
    void SetUp() override
    {
        RegisterSqlEngine();
        table_testing::TableFixture::SetUp();
        gLog = StatementLog {};
        // Only the test's own statements: the engine's are forgotten.
        ClearStatementRegistry();
        RegisterStatement(TDIZStatementKind::Query,
                          [](TDIZLexer& l, data::TDataSet* q) -> std::unique_ptr<TDIZSQLCommand> {
                              return std::make_unique<TestSelect>(l, q);
                          });
        RegisterStatement(TDIZStatementKind::Insert,
                          [](TDIZLexer& l, data::TDataSet* q) -> std::unique_ptr<TDIZSQLCommand> {
                              return std::make_unique<TestInsert>(l, q);
                          });
        CreateTables();
    }
    void TearDown() override
    {
        RegisterStatement(TDIZStatementKind::Query, nullptr);
        RegisterStatement(TDIZStatementKind::Insert, nullptr);
        // The copied values live in engine memory: they go before the engine.
        gLog = StatementLog {};
        table_testing::TableFixture::TearDown();
    }

    // Gruppen (Gruppe, Bez): 1 Schrauben, 2 Muttern, 3 Leer.
    // Artikel (Nr, Gruppe, Name): three of group 1, two of group 2.
    void CreateTables()
    {
        TDIZFieldDefs gruppen;
        AddField(gruppen, "Gruppe", TDIZAdvancedFieldType::aftInteger, 0);
        AddField(gruppen, "Bez", TDIZAdvancedFieldType::aftString, 20);
        cursor_test::CreateTable(Session(), "Gruppen", gruppen);
        TDIZFieldDefs artikel;
        AddField(artikel, "Nr", TDIZAdvancedFieldType::aftInteger, 0);
        AddField(artikel, "Gruppe", TDIZAdvancedFieldType::aftInteger, 0);
        AddField(artikel, "Name", TDIZAdvancedFieldType::aftString, 20);
        cursor_test::CreateTable(Session(), "Artikel", artikel);
        {
            cursor_test::RecordCursor c(Session(), "Gruppen");
            c.Open();
            const std::vector<std::pair<int, std::string>> rows = {{1, "Schrauben"}, {2, "Muttern"}, {3, "Leer"}};
            for (const auto& [nr, bez] : rows)
                ASSERT_EQ(c.Insert([&] {
                    c.SetInt(0, nr);
                    c.SetText(1, bez);
                }),
                          0);
        }
        for (const auto& [nr, gruppe, name] : std::vector<std::tuple<int, int, std::string>> {
                 {10, 1, "M4"}, {11, 1, "M5"}, {12, 1, "M6"}, {20, 2, "Hutmutter"}, {21, 2, "Flügelmutter"}})
            AddArtikel(nr, gruppe, name);
    }
    void AddArtikel(int nr, int gruppe, const std::string& name)
    {
        cursor_test::RecordCursor c(Session(), "Artikel");
        c.Open();
        ASSERT_EQ(c.Insert([&] {
            c.SetInt(0, nr);
            c.SetInt(1, gruppe);
            c.SetText(2, name);
        }),
                  0);
    }
    static void AddField(TDIZFieldDefs& defs, const std::string& name, TDIZAdvancedFieldType type, int32_t size)
    {
        TDIZFieldDef* def = defs.AddCreated();
        def->SetName(name);
        def->SetFieldDefDataType(type, size);
        defs.RecalcFieldOffsets();
    }

    std::unique_ptr<TDIZQuery> Query(const std::string& sql)
    {
        auto query = std::make_unique<TDIZQuery>(nullptr);
        query->SetDatabaseName("Firma");
        query->SQL().SetText(sql);
        return query;
    }

    // The values of one field over all records, from the first.
    static std::vector<std::string> Column(data::TDataSet& ds, const std::string& field)
    {
        std::vector<std::string> values;
        ds.First();
        while (!ds.Eof()) {
            values.push_back(ds.FieldByName(field)->AsString());
            ds.Next();
        }
        return values;
    }

    // Nothing held: no statement, no database.
    static void ExpectReleased(const TDIZQuery& q)
    {
        EXPECT_FALSE(q.Prepared());
        EXPECT_EQ(q.StmtHandle(), nullptr);
        EXPECT_EQ(q.DBFlags(), 0);
        EXPECT_EQ(q.Database(), nullptr);
    }
};

TEST_F(QueryTest, ParametersReachTheProcessorByNameAndType)
{
    auto q = Query("INSERT 1 :Nr, :Name, :Betrag, :Tag, :Zeit, :Notiz, :Bild, :Leer, :Breit, :Ohne");
    ASSERT_EQ(q->ParamCount(), 10);
    q->ParamByName("Nr").SetAsInteger(4711);
    q->ParamByName("Name").SetAsString("Müller");
    q->ParamByName("Betrag").SetAsCurrency(rtl::Currency::FromRaw(12345000));
    q->ParamByName("Tag").SetAsDate(46000.0);
    q->ParamByName("Zeit").SetAsTime(0.75);
    q->ParamByName("Notiz").SetAsMemo("lange Notiz");
    q->ParamByName("Bild").SetAsBlob(std::string("\x00\x01\xff", 3));
    q->ParamByName("Leer").DataType = data::ftInteger;  // typed, no value
    q->ParamByName("Breit").SetAsWideString(u"Grüße");
    q->ExecSQL();

    ASSERT_EQ(gLog.Params.size(), 10u);
    using B = TDIZBaseFieldType;
    struct Expected {
        const char* name;
        B type;
        bool isNull;
    };
    const Expected expected[] = {
        {"Nr", B::bftSignedInt32, false}, {"Name", B::bftVarchar, false},    {"Betrag", B::bftCurrency, false},
        {"Tag", B::bftDate, false},       {"Zeit", B::bftTime, false},       {"Notiz", B::bftVarchar, false},
        {"Bild", B::bftBlob, false},      {"Leer", B::bftSignedInt32, true}, {"Breit", B::bftWideChar, false},
        {"Ohne", B::bftUnknown, true},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(gLog.Params[i].Name, expected[i].name);
        EXPECT_EQ(gLog.Params[i].Value->DataType(), expected[i].type);
        EXPECT_EQ(gLog.Params[i].Value->IsNull(), expected[i].isNull);
    }
    EXPECT_EQ(gLog.Params[0].Value->AsInteger(), 4711);
    EXPECT_EQ(gLog.Params[1].Value->AsAnsiString(), "Müller");
    EXPECT_DOUBLE_EQ(gLog.Params[2].Value->AsCurrency(), 1234.5);
    EXPECT_DOUBLE_EQ(gLog.Params[3].Value->AsTDate(), 46000.0);
    EXPECT_NEAR(gLog.Params[4].Value->AsTTime(), 0.75, 1e-9);
    EXPECT_EQ(gLog.Params[5].Value->AsAnsiString(), "lange Notiz");
    const TDIZVariant& bild = *gLog.Params[6].Value;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bild.pData()), size_t(bild.DataSize())),
              std::string("\x00\x01\xff", 3));
    EXPECT_EQ(gLog.Params[8].Value->AsWideString(), u"Grüße");

    // Every run hands the current values.
    q->ParamByName("Nr").SetAsInteger(4712);
    q->ExecSQL();
    EXPECT_EQ(gLog.Params[0].Value->AsInteger(), 4712);
}

TEST_F(QueryTest, ScriptOfSeveralStatementsRunsThemAllAndSumsTheRows)
{
    auto q = Query("INSERT 2;\nINSERT 3 ;\n-- dritte\nINSERT 5");
    EXPECT_EQ(q->RowsAffected(), -1);
    q->ExecSQL();
    EXPECT_EQ(gLog.Runs, (std::vector<std::string> {"INSERT 2", "INSERT 3", "INSERT 5"}));
    EXPECT_EQ(q->RowsAffected(), 10);
    ExpectReleased(*q);
    EXPECT_EQ(Db->DataSetCount(), 0);

    // Prepared explicitly: the live count, kept when unprepared, -1 after
    // the next prepare.
    q->Prepare();
    EXPECT_EQ(q->RowsAffected(), 0);  // the statement's count: nothing run yet
    TDIZQueryProcessor* statement = q->StmtHandle();
    q->ExecSQL();
    EXPECT_EQ(q->StmtHandle(), statement);
    EXPECT_EQ(q->RowsAffected(), 10);
    EXPECT_EQ(q->DBFlags(), 1u << dbfPrepared);
    q->UnPrepare();
    EXPECT_EQ(q->RowsAffected(), 10);
    ExpectReleased(*q);
    q->Prepare();
    EXPECT_EQ(q->RowsAffected(), 0);
    q->UnPrepare();
    EXPECT_EQ(q->RowsAffected(), 0);
    // A result set opened and closed leaves no count.
    q->SQL().SetText("SELECT * FROM Artikel");
    q->Open();
    q->Close();
    EXPECT_EQ(q->RowsAffected(), -1);
}

TEST_F(QueryTest, ARowCountBeyondThe32BitRangeIsNotWrapped)
{
    auto q = Query("INSERT 2000000000; INSERT 2000000000");
    q->Prepare();
    q->ExecSQL();
    EXPECT_EQ(q->RowsAffected(), std::numeric_limits<int32_t>::max());
    q->UnPrepare();
    EXPECT_EQ(q->RowsAffected(), std::numeric_limits<int32_t>::max());
}

TEST_F(QueryTest, FormStreamingKeepsTheStoredParametersAndData)
{
    // While read from a form the text only parses: the parameters come with
    // the form.
    TDIZQuery q(nullptr);
    q.BeginLoading();
    q.SQL().SetText("SELECT * FROM Artikel WHERE Nr = :Nr");
    EXPECT_EQ(q.ParamCount(), 0);
    EXPECT_EQ(q.Text(), "SELECT * FROM Artikel WHERE Nr = ?\r\n");
    EXPECT_FALSE(q.ParamDataStored(nullptr));
    q.Params().CreateParam(data::ftUnknown, "Nr", data::ptUnknown);
    EXPECT_TRUE(q.ParamDataStored(nullptr));
    rtl::TStringStream stored(std::string("\x01\x02\x00\x03", 4));
    q.ReadBinaryData(stored);
    q.Loaded();
    ASSERT_TRUE(q.HasBinaryData());
    rtl::TStringStream written;
    q.WriteBinaryData(written);
    EXPECT_EQ(written.DataString(), std::string("\x01\x02\x00\x03", 4));

    TDIZQuery ancestor(nullptr);
    ancestor.SQL().SetText("SELECT * FROM Artikel WHERE Nr = :Nr");
    ancestor.Params()[0].ParamType = data::ptUnknown;
    EXPECT_FALSE(q.ParamDataStored(&ancestor));
    ancestor.Params()[0].SetAsInteger(1);
    EXPECT_TRUE(q.ParamDataStored(&ancestor));

    // Any change of the text drops the data.
    q.SQL().Add("ORDER BY Nr");
    EXPECT_FALSE(q.HasBinaryData());
    EXPECT_EQ(q.ParamCount(), 1);
}

TEST_F(QueryTest, OpenShowsTheResultCursorsRowsAndFieldsAndClosingFreesIt)
{
    auto q = Query("SELECT * FROM Artikel");
    q->Open();
    EXPECT_EQ(gLog.LiveResults, 1);
    EXPECT_TRUE(q->Prepared());
    ASSERT_EQ(q->FieldCount(), 3);
    EXPECT_EQ(q->GetFieldNames(), (std::vector<std::string> {"Nr", "Gruppe", "Name"}));
    EXPECT_EQ(q->RecordCount(), 5);
    EXPECT_EQ(Column(*q, "Name"), (std::vector<std::string> {"M4", "M5", "M6", "Hutmutter", "Flügelmutter"}));
    EXPECT_TRUE(q->ReadOnly());  // not asked for a live result
    EXPECT_FALSE(q->CanModify());
    EXPECT_EQ(q->Database(), Db.get());
    // The statement ran with the database silent; the setting is back.
    EXPECT_TRUE(gLog.SilentDuringOpen);
    EXPECT_FALSE(Db->SilentMode());

    q->Close();
    EXPECT_EQ(gLog.LiveResults, 0);
    EXPECT_EQ(q->RowsAffected(), -1);
    ExpectReleased(*q);

    // ReadOnly follows each open's result, not what was set before.
    q->SetRequestLive(true);
    q->SetReadOnly(true);
    q->Open();
    EXPECT_FALSE(q->ReadOnly());
    // A new text closes the open query first.
    q->SQL().SetText("SELECT * FROM Gruppen");
    EXPECT_FALSE(q->Active());
    ExpectReleased(*q);
    EXPECT_EQ(gLog.LiveResults, 0);
    q->Open();
    EXPECT_EQ(q->RecordCount(), 3);
    q.reset();  // destroying an open query frees its result
    EXPECT_EQ(gLog.LiveResults, 0);
    EXPECT_EQ(Db->DataSetCount(), 0);
}

// A query opened again and again shows fields as a fresh open makes them:
// the right names and values every time, none while closed, a setting or
// handler the program gave a field gone at the next open, a control's link
// told at close and open, and other columns giving other fields.
TEST_F(QueryTest, EveryReopenShowsFieldsAsAFreshOpenMakesThem)
{
    auto q = Query("SELECT * FROM Artikel WHERE Gruppe = :Gruppe");
    q->Prepare();
    data::TDataSource source;
    source.SetDataSet(q.get());
    data::TFieldDataLink link;
    link.SetDataSource(&source);
    link.SetFieldName("Name");
    const std::vector<std::vector<std::string>> names = {{"M4", "M5", "M6"}, {"Hutmutter", "Flügelmutter"}, {}};
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        q->ParamByName("Gruppe").SetAsInteger(run % 3 + 1);
        q->Open();
        ASSERT_EQ(q->GetFieldNames(), (std::vector<std::string> {"Nr", "Gruppe", "Name"}));
        EXPECT_EQ(Column(*q, "Name"), names[static_cast<size_t>(run % 3)]);
        EXPECT_EQ(link.Field(), q->FieldByName("Name"));
        data::TField* nr = q->FieldByName("Nr");
        EXPECT_EQ(nr->FieldNo(), 1);
        EXPECT_EQ(nr->DisplayLabel(), "Nr");
        EXPECT_TRUE(nr->DisplayFormat.empty());
        EXPECT_FALSE(q->FieldByName("Gruppe")->OnChange);
        EXPECT_EQ(q->FieldByName("Name")->Size(), 20);
        // What the program does to the fields of this run only.
        nr->SetDisplayLabel("Artikel-Nr.");
        nr->DisplayFormat = "0000";
        if (run % 2 == 1)
            q->FieldByName("Gruppe")->OnChange = [](data::TField&) {};
        q->Close();
        EXPECT_EQ(q->FieldCount(), 0);
        EXPECT_EQ(link.Field(), nullptr);
        EXPECT_EQ(q->ComponentCount(), 0);
    }
    link.SetDataSource(nullptr);
    q->SQL().SetText("SELECT * FROM Gruppen");
    q->Open();
    EXPECT_EQ(q->GetFieldNames(), (std::vector<std::string> {"Gruppe", "Bez"}));
    EXPECT_EQ(Column(*q, "Bez"), (std::vector<std::string> {"Schrauben", "Muttern", "Leer"}));
    EXPECT_EQ(q->FindField("Name"), nullptr);
}

TEST_F(QueryTest, ClosingTheDatabaseClosesAndUnpreparesItsQueries)
{
    auto open = Query("SELECT * FROM Artikel");
    open->Prepare();
    open->Open();
    auto prepared = Query("INSERT 1");
    prepared->Prepare();
    auto table = Table("Artikel");
    table->Open();
    EXPECT_EQ(Db->DataSetCount(), 3);
    Db->Close();
    EXPECT_FALSE(open->Active());
    ExpectReleased(*open);
    ExpectReleased(*prepared);
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(Db->DataSetCount(), 0);
    EXPECT_EQ(gLog.LiveResults, 0);
    // Opening again connects the database again.
    open->Open();
    EXPECT_EQ(open->RecordCount(), 5);
}

TEST_F(QueryTest, ClosingTheDatabaseClosesAQueryThatCannotClose)
{
    // A query whose pending edit cannot be given up, or whose BeforeClose
    // refuses, stays open on a plain Close; the database's close closes it
    // all the same and frees its statement, because the result cursor must
    // not outlive the engine session.  The failure still reaches the caller.
    struct CancelFails : TDIZQuery {
        bool Fail = false;
        void InternalCancel() override
        {
            if (Fail)
                throw EDIZException(30001, "cancel failed");
            TDIZQuery::InternalCancel();
        }
    };
    struct Case {
        const char* name;
        bool prepared;  // explicitly: the close alone would keep the statement
        bool editing;  // a pending edit whose cancel fails; else BeforeClose refuses
    };
    const Case cases[] = {
        {"cancel fails", false, true},
        {"cancel fails, prepared", true, true},
        {"BeforeClose refuses", false, false},
        {"BeforeClose refuses, prepared", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!Db->Connected())
            Db->Open();
        CancelFails q;
        q.SetDatabaseName("Firma");
        q.SetRequestLive(true);
        q.SQL().SetText("SELECT * FROM Artikel");
        if (c.prepared)
            q.Prepare();
        q.Open();
        auto failingClose = [&] {
            if (c.editing) {
                EXPECT_EQ(ExpectDIZ([&] { q.Close(); }), 30001);
            } else {
                EXPECT_THROW(q.Close(), rtl::EAbort);
            }
        };
        if (c.editing) {
            q.Edit();
            q.FieldByName("Name")->SetAsString("M4 verzinkt");
            q.Fail = true;
        } else {
            q.BeforeClose = [](data::TDataSet&) { throw rtl::EAbort("bleibt offen"); };
        }
        failingClose();
        EXPECT_TRUE(q.Active()) << "a plain close stays open";
        EXPECT_TRUE(q.Prepared());
        if (!c.editing) {
            // So does a new text, which is refused and not taken.
            rtl::TStringList other;
            other.Add("SELECT * FROM Gruppen");
            EXPECT_THROW(q.SetSQL(other), rtl::EAbort);
            EXPECT_TRUE(q.Active());
            EXPECT_TRUE(q.Prepared());
            EXPECT_EQ(q.SQL().Text(), "SELECT * FROM Artikel\r\n");
        }

        if (c.editing) {
            EXPECT_EQ(ExpectDIZ([&] { Db->Close(); }), 30001);
        } else {
            EXPECT_THROW(Db->Close(), rtl::EAbort);
        }
        EXPECT_FALSE(Db->Connected());
        EXPECT_FALSE(q.Active());
        EXPECT_EQ(q.Handle(), nullptr);
        ExpectReleased(q);
        EXPECT_EQ(gLog.LiveResults, 0);
        EXPECT_EQ(Db->DataSetCount(), 0);

        // Nothing of the failed edit was written; the query opens again.
        q.Fail = false;
        q.BeforeClose = nullptr;
        q.Open();
        EXPECT_EQ(Column(q, "Name"), (std::vector<std::string> {"M4", "M5", "M6", "Hutmutter", "Flügelmutter"}));
        q.Close();
    }
}

TEST_F(QueryTest, AProjectionLeavesTheResultCursorToItsStatement)
{
    rtl::TStringList names, aliases;
    names.Add("Name");
    names.Add("Nr");
    aliases.Add("Bezeichnung");
    aliases.Add("");

    // The query shows the projected fields of its result; closing lets the
    // statement free its cursor, and only the statement.
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "not prepared");
        auto q = Query("SELECT * FROM Artikel");
        if (prepared)
            q->Prepare();
        q->Open();
        TDIZCursor* result = q->Handle();
        q->ApplyProjection(names, aliases);
        EXPECT_TRUE(q->Active());
        EXPECT_EQ(q->Handle(), result);
        EXPECT_EQ(q->GetFieldNames(), (std::vector<std::string> {"Bezeichnung", "Nr"}));
        EXPECT_EQ(Column(*q, "Bezeichnung"),
                  (std::vector<std::string> {"M4", "M5", "M6", "Hutmutter", "Flügelmutter"}));
        EXPECT_EQ(gLog.LiveResults, 1);
        q->Close();
        EXPECT_EQ(gLog.LiveResults, prepared ? 1 : 0);
        // A prepared query runs its statement again over a new result.
        q->Open();
        EXPECT_EQ(q->FieldCount(), 3);
        q.reset();
        EXPECT_EQ(gLog.LiveResults, 0);
        EXPECT_EQ(Db->DataSetCount(), 0);
    }

    // The dataset cannot be opened again over the projected cursor: it is
    // left closed and the cursor freed once, by whoever owns it (the
    // statement of a query, the table component its own cursor).
    auto query = Query("SELECT * FROM Artikel");
    auto table = Table("Artikel");
    auto preparedQuery = Query("SELECT * FROM Artikel");
    preparedQuery->Prepare();
    struct Case {
        const char* name;
        TDIZDataSet* dataset;
    };
    const Case cases[] = {{"query", query.get()}, {"table", table.get()}, {"prepared query", preparedQuery.get()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDIZDataSet& ds = *c.dataset;
        ds.Open();
        int refusals = 0;
        ds.BeforeOpen = [&](data::TDataSet&) {
            ++refusals;
            throw rtl::EAbort("nicht jetzt");
        };
        EXPECT_THROW(ds.ApplyProjection(names, aliases), rtl::EAbort);
        EXPECT_EQ(refusals, 2) << "the open without projection was tried as well";
        EXPECT_FALSE(ds.Active());
        EXPECT_EQ(ds.Handle(), nullptr);
        const bool heldByStatement = &ds == preparedQuery.get();
        EXPECT_EQ(gLog.LiveResults, heldByStatement ? 1 : 0);
        EXPECT_EQ(ds.DBFlags(), heldByStatement ? 1u << dbfPrepared : 0u);
        ds.BeforeOpen = nullptr;
        ds.Open();
        EXPECT_EQ(ds.FieldCount(), 3) << "opened again: every field";
        EXPECT_EQ(ds.RecordCount(), 5);
        ds.Close();
    }
    preparedQuery->UnPrepare();
    ExpectReleased(*preparedQuery);
    EXPECT_EQ(gLog.LiveResults, 0);
    EXPECT_EQ(Db->DataSetCount(), 0);
}

TEST_F(QueryTest, ParameterRestrictsTheResultAndARefreshRunsTheTextAgain)
{
    auto q = Query("SELECT * FROM Artikel WHERE Gruppe = :Gruppe");
    q->ParamByName("Gruppe").SetAsInteger(2);
    q->Open();
    EXPECT_EQ(Column(*q, "Nr"), (std::vector<std::string> {"20", "21"}));

    AddArtikel(22, 2, "Mutter M8");
    q->Refresh();
    EXPECT_EQ(gLog.Runs.size(), 2u);
    EXPECT_EQ(Column(*q, "Nr"), (std::vector<std::string> {"20", "21", "22"}));
}

TEST_F(QueryTest, DetailQueryFollowsItsMastersMoves)
{
    auto master = Table("Gruppen");
    data::TDataSource source;
    source.SetDataSet(master.get());
    auto detail = Query("SELECT * FROM Artikel WHERE Gruppe = :Gruppe");
    detail->SetDataSource(&source);
    master->Open();
    detail->Open();
    EXPECT_EQ(Column(*detail, "Nr"), (std::vector<std::string> {"10", "11", "12"}));

    std::vector<data::TField*> masterFields, detailFields;
    detail->GetDetailLinkFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0], master->FieldByName("Gruppe"));
    ASSERT_EQ(detailFields.size(), 1u);
    EXPECT_EQ(detailFields[0], detail->FieldByName("Gruppe"));

    master->Next();
    EXPECT_EQ(Column(*detail, "Nr"), (std::vector<std::string> {"20", "21"}));
    master->Next();
    EXPECT_TRUE(detail->IsEmpty());

    // Editing a master field does not run the query again.
    size_t runs = gLog.Runs.size();
    master->Prior();
    EXPECT_EQ(gLog.Runs.size(), runs + 1);
    master->Edit();
    runs = gLog.Runs.size();
    master->FieldByName("Bez")->SetAsString("Muttern und Scheiben");
    EXPECT_EQ(gLog.Runs.size(), runs);
    master->Cancel();
    EXPECT_EQ(Column(*detail, "Nr"), (std::vector<std::string> {"20", "21"}));
    // Nor while the master edits a key.
    runs = gLog.Runs.size();
    master->SetKey();
    EXPECT_EQ(gLog.Runs.size(), runs);
    master->Cancel();

    // A parameter with a value of its own keeps it.
    detail->ParamByName("Gruppe").SetAsInteger(1);
    detail->Close();
    detail->Open();
    EXPECT_EQ(Column(*detail, "Nr"), (std::vector<std::string> {"10", "11", "12"}));

    // A master without a field of the parameter's name.
    auto other = Query("SELECT * FROM Artikel WHERE Gruppe = :Warengruppe");
    other->SetDataSource(&source);
    EXPECT_NE(components_test::ErrorText([&] { other->Open(); }).find("Warengruppe"), std::string::npos);
    ExpectReleased(*other);

    // A circle of links is refused.
    data::TDataSource own;
    own.SetDataSet(detail.get());
    EXPECT_THROW(detail->SetDataSource(&own), rtl::EDatabaseError);
    detail->SetDataSource(nullptr);
}

TEST_F(QueryTest, TextChangesUnprepareAndRebuildTheParameters)
{
    auto q = Query("SELECT * FROM Artikel WHERE Gruppe = :Gruppe");
    q->ParamByName("Gruppe").SetAsInteger(1);
    q->Prepare();
    ASSERT_NE(q->StmtHandle(), nullptr);
    EXPECT_EQ(q->Database(), Db.get());
    EXPECT_EQ(q->Text(), "SELECT * FROM Artikel WHERE Gruppe = ?\r\n");

    // Prepared explicitly: the statement stays over Close and Open.
    TDIZQueryProcessor* statement = q->StmtHandle();
    q->Open();
    q->Close();
    EXPECT_EQ(q->StmtHandle(), statement);
    EXPECT_TRUE(q->Prepared());
    EXPECT_EQ(gLog.LiveResults, 1);  // the last result lives with its statement

    // A new text unprepares; a parameter name still used keeps its value,
    // a colon between double quotes is no parameter.
    q->SQL().SetText("SELECT * FROM Artikel WHERE Gruppe = :Gruppe AND Name <> \":\" OR Nr = :Nr");
    ExpectReleased(*q);
    EXPECT_EQ(gLog.LiveResults, 0);
    ASSERT_EQ(q->ParamCount(), 2);
    EXPECT_EQ(q->Params()[0].Name, "Gruppe");
    EXPECT_EQ(q->Params()[0].AsInteger(), 1);
    EXPECT_EQ(q->Params()[1].Name, "Nr");
    EXPECT_TRUE(q->Params()[1].IsNull());
    EXPECT_NE(q->Text().find("\":\""), std::string::npos);

    // The same text assigned again changes nothing.
    q->Prepare();
    rtl::TStringList same;
    same.SetText(q->SQL().Text());
    q->SetSQL(same);
    EXPECT_TRUE(q->Prepared());

    // Without ParamCheck the parameters stay as they are.
    q->SetParamCheck(false);
    q->SQL().SetText("INSERT 1");
    EXPECT_FALSE(q->Prepared());
    EXPECT_EQ(q->ParamCount(), 2);
    EXPECT_EQ(q->Text(), "INSERT 1\r\n");
}

TEST_F(QueryTest, EmptyTextsOpenQueriesAndResultlessOpensFailCleanly)
{
    auto q = Query("");
    EXPECT_EQ(ExpectDIZ([&] { q->Open(); }), 20034);
    ExpectReleased(*q);
    EXPECT_EQ(ExpectDIZ([&] { q->ExecSQL(); }), 20034);
    ExpectReleased(*q);
    EXPECT_EQ(ExpectDIZ([&] { q->Prepare(); }), 30142);
    ExpectReleased(*q);
    // Lines without a statement fail in the processor.
    q->SQL().SetText("-- nichts");
    EXPECT_EQ(ExpectDIZ([&] { q->ExecSQL(); }), 30145);
    ExpectReleased(*q);

    // Preparing while a result is shown; the open query stays as it was.
    q->SQL().SetText("SELECT * FROM Artikel");
    q->Open();
    EXPECT_EQ(ExpectDIZ([&] { q->Prepare(); }), 30141);
    EXPECT_TRUE(q->Active());
    EXPECT_THROW(q->ExecSQL(), rtl::EDatabaseError);
    q->Close();
    ExpectReleased(*q);

    // Unpreparing an open query that was prepared explicitly closes it
    // before its result goes.
    q->Prepare();
    q->Open();
    q->UnPrepare();
    EXPECT_FALSE(q->Active());
    ExpectReleased(*q);
    EXPECT_EQ(gLog.LiveResults, 0);

    // A text whose last statement gives no result cannot be opened; what
    // it did stays done.
    q->SQL().SetText("INSERT 4");
    EXPECT_EQ(ExpectDIZ([&] { q->Open(); }), 20001);
    EXPECT_EQ(gLog.Runs.back(), "INSERT 4");
    EXPECT_FALSE(q->Active());
    ExpectReleased(*q);
}

TEST_F(QueryTest, AStatementWithoutItsClassReachesTheCallerUnchanged)
{
    auto q = Query("UPDATE Artikel SET Name = 'x'");
    try {
        q->ExecSQL();
        FAIL() << "no error";
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 30912);
        EXPECT_STREQ(e.what(), "Statement 'UPDATE' is not supported yet at line 1, column 1 - Native error: 30912");
    }
    EXPECT_EQ(q->RowsAffected(), 0);  // nothing claimed done
    ExpectReleased(*q);

    // The statements before it stay done and are counted; the one after
    // it never runs.
    q->SQL().SetText("INSERT 2;\nDELETE FROM Artikel;\nINSERT 3");
    EXPECT_EQ(ExpectDIZ([&] { q->ExecSQL(); }), 30912);
    EXPECT_EQ(gLog.Runs, (std::vector<std::string> {"INSERT 2"}));
    EXPECT_EQ(q->RowsAffected(), 2);
    ExpectReleased(*q);

    q->SQL().SetText("CREATE TABLE Neu (Nr INTEGER)");
    EXPECT_EQ(ExpectDIZ([&] { q->Open(); }), 30912);
    EXPECT_FALSE(q->Active());
    ExpectReleased(*q);
    EXPECT_EQ(Db->DataSetCount(), 0);
}

TEST_F(QueryTest, ProviderStatementRunsThroughAQueryOfTheDataSet)
{
    auto table = Table("Artikel");
    data::TParams params;
    params.CreateParam(data::ftInteger, "Nr", data::ptInput).SetAsInteger(99);
    EXPECT_EQ(table->PSExecuteStatement("INSERT 4 :Nr", &params), 4);
    ASSERT_EQ(gLog.Params.size(), 1u);
    EXPECT_EQ(gLog.Params[0].Value->AsInteger(), 99);
    EXPECT_EQ(table->DBFlags(), 0);
    EXPECT_EQ(Db->DataSetCount(), 0);

    // A failing statement gives the database back as well.
    EXPECT_EQ(ExpectDIZ([&] { table->PSExecuteStatement("UPDATE Artikel SET Nr = 1", nullptr); }), 30912);
    EXPECT_EQ(table->DBFlags(), 0);
    EXPECT_EQ(Db->DataSetCount(), 0);

    // An open table keeps its own hold.
    table->Open();
    EXPECT_EQ(table->PSExecuteStatement("INSERT 1", nullptr), 1);
    EXPECT_EQ(table->DBFlags(), 1u << dbfOpened);
}

TEST_F(QueryTest, ProviderQuestionsAboutTheText)
{
    auto q = Query("SELECT Nr, Name FROM Artikel a WHERE Gruppe = :G ORDER BY a.Name DESC, Nr");
    EXPECT_EQ(q->PSGetTableName(), "Artikel");
    std::unique_ptr<data::TIndexDef> order = q->PSGetDefaultOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Fields, "Name;Nr");
    EXPECT_EQ(order->DescFields, "Name");
    q->SQL().SetText("SELECT * FROM Artikel, Gruppen");
    EXPECT_EQ(q->PSGetTableName(), "");
    EXPECT_EQ(q->PSGetDefaultOrder(), nullptr);
    q->PSSetCommandText("");
    EXPECT_EQ(q->SQL().Text(), "SELECT * FROM Artikel, Gruppen\r\n");
    q->PSSetCommandText("INSERT 1 :A");
    ASSERT_EQ(q->PSGetParams().Count(), 1);
    data::TParams given;
    given.CreateParam(data::ftInteger, "A", data::ptInput).SetAsInteger(5);
    q->PSSetParams(given);
    q->PSExecute();
    EXPECT_EQ(gLog.Params[0].Value->AsInteger(), 5);
}

}  // namespace
}  // namespace engine
