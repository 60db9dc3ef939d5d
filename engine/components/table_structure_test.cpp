// Structure maintenance through the table component: creating a table from
// the dataset model's or the advanced definitions (with their checks),
// deleting, emptying and renaming it, renaming a field, adding and deleting
// indexes, and the refusals inside a transaction.
#include "engine/base/errors.h"
#include "engine/components/database_component.h"
#include "engine/components/dialog_hooks.h"
#include "engine/components/table_component.h"
#include "engine/components/table_test_support.h"
#include "platform/db/data_links.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/stringlist.h"
#include "platform/rtl/waits.h"

namespace engine {
namespace {

using enum TDIZAdvancedFieldType;

class TableStructure : public table_testing::TableFixture {
protected:
    // A closed table "Kunde" whose advanced definitions the test fills.
    std::unique_ptr<TDIZTable> NewTable(const std::string& name = "Kunde") { return Table(name); }

    static std::string Code(const std::function<void()>& f, int32_t& code)
    {
        code = 0;
        try {
            f();
        } catch (const EDIZException& e) {
            code = e.NativeError;
            return e.Message();
        }
        return "";
    }
};

TEST_F(TableStructure, CreateFromTheDatasetModelsDefinitions)
{
    auto t = NewTable();
    t->FieldDefs().Add("Nr", data::ftAutoInc);
    t->FieldDefs().Add("Name", data::ftString, 30, true);
    t->FieldDefs().Add("Kennung", data::ftGuid);
    t->FieldDefs().Add("Notiz", data::ftMemo);
    t->IndexDefs().Add("Haupt", "Nr", data::TIndexOptions {data::ixPrimary});
    t->IndexDefs().Add("NachName", "Name", data::TIndexOptions {data::ixCaseInsensitive});
    t->CreateTable();
    EXPECT_TRUE(t->Exists());

    auto again = NewTable();
    again->Open();
    EXPECT_EQ(again->FieldCount(), 4);
    EXPECT_EQ(again->FieldByName("Kennung")->Size(), 38);
    EXPECT_EQ(again->IndexDefs().Count(), 2);
    again->SetIndexName("NachName");
    for (const char* name : {"meier", "Adler"}) {
        again->Append();
        again->FieldByName("Name")->SetAsString(name);
        again->Post();
    }
    again->First();
    EXPECT_EQ(again->FieldByName("Name")->AsString(), "Adler");
    // The required column refuses a missing name.
    again->Append();
    EXPECT_ANY_THROW(again->Post());
    again->Cancel();
    again->Close();

    // A table of that name is not replaced.
    auto twice = NewTable();
    twice->FieldDefs().Add("Nr", data::ftInteger);
    int32_t code = 0;
    Code([&] { twice->CreateTable(); }, code);
    EXPECT_EQ(code, 30395);
    // Creating needs the table closed.
    again->Open();
    EXPECT_THROW(again->CreateTable(), rtl::EDatabaseError);
}

TEST_F(TableStructure, AdvancedDefinitionsAreCheckedBeforeTheTableIsMade)
{
    struct Case {
        const char* what;
        std::function<void(TDIZAdvFieldDefs&)> fill;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"string without size", [](TDIZAdvFieldDefs& d) { d.Add("Name", aftString, 0, false); }, 30453,
         "Cannot create table 'Kunde' with field: Name STRING(0)"},
        {"bytes without size", [](TDIZAdvFieldDefs& d) { d.Add("Roh", aftBytes, -1, false); }, 30453,
         "with field: Roh BYTES(-1)"},
        {"field without name", [](TDIZAdvFieldDefs& d) { d.Add("", aftInteger, 0, false); }, 30499,
         "Missing field name. FieldNo=0, table 'Kunde'"},
        {"second field without name",
         [](TDIZAdvFieldDefs& d) {
             d.Add("Nr", aftInteger, 0, false);
             d.Add("", aftInteger, 0, false);
         },
         30499, "FieldNo=1"},
        {"compressed BLOB mode 10",
         [](TDIZAdvFieldDefs& d) { d.Add("Bild", aftBlob, 0, false, TCompressionAlgorithm::caZLIB, 10); }, 20257,
         "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'Bild'. Cannot create table 'Kunde'"},
        {"compressed BLOB mode 0",
         [](TDIZAdvFieldDefs& d) { d.Add("Text", aftMemo, 0, false, TCompressionAlgorithm::caBZIP, 0); }, 20257,
         "blob field 'Text'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = NewTable();
        c.fill(t->AdvFieldDefs());
        int32_t code = 0;
        const std::string message = Code([&] { t->CreateTable(); }, code);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_FALSE(t->Exists());
    }
    // Uncompressed BLOBs need no mode; a compressed one with mode 1..9 passes.
    auto t = NewTable();
    t->AdvFieldDefs().Add("Text", aftMemo, 0, false);
    t->AdvFieldDefs().Add("Bild", aftBlob, 0, false, TCompressionAlgorithm::caZLIB, 9);
    t->CreateTable();
    EXPECT_TRUE(t->Exists());
}

// A create refused for a bad field or index definition of the dataset
// model can be run again once the caller mended that definition: the
// definitions made from FieldDefs and IndexDefs for the refused attempt do
// not stand in for the mended ones.
TEST_F(TableStructure, ARefusedCreateRunsAgainWithTheMendedDefinitions)
{
    struct Case {
        const char* what;
        std::function<void(TDIZTable&)> fill;
        std::function<void(TDIZTable&)> mend;
        int32_t code;
    };
    const Case cases[] = {
        {"bytes field without size",
         [](TDIZTable& t) {
             t.FieldDefs().Add("Nr", data::ftInteger);
             t.FieldDefs().Add("Roh", data::ftBytes, 0);
         },
         [](TDIZTable& t) { t.FieldDefs()[1].Size = 20; }, 30453},
        {"index over a missing field",
         [](TDIZTable& t) {
             t.FieldDefs().Add("Nr", data::ftInteger);
             t.IndexDefs().Add("NachNr", "Fehlt", data::TIndexOptions {});
         },
         [](TDIZTable& t) { t.IndexDefs()[0].Fields = "Nr"; }, 20050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = NewTable();
        c.fill(*t);
        int32_t code = 0;
        Code([&] { t->CreateTable(); }, code);
        EXPECT_EQ(code, c.code);
        EXPECT_FALSE(t->Exists());
        c.mend(*t);
        const std::string message = Code([&] { t->CreateTable(); }, code);
        EXPECT_EQ(code, 0) << message;
        EXPECT_TRUE(t->Exists());
        t->DeleteTable();
    }
}

TEST_F(TableStructure, DefaultsAndIndexedSizesArePrepared)
{
    auto t = NewTable();
    TDIZAdvFieldDefs& d = t->AdvFieldDefs();
    d.Add("Nr", aftInteger, 0, false)->DefaultValue().SetAsAnsiString("5");
    d.Add("Am", aftDateTime, 0, false)->DefaultValue().SetAsAnsiString("Now");
    TDIZAdvFieldDef* leer = d.Add("Leer", aftString, 10, false);
    leer->DefaultValue().Clear(TDIZBaseFieldType::bftVarchar);
    leer->DefaultValue().SetAsAnsiString("");
    d.Add("Name", aftString, 40, false);
    d.Add("Ort", aftString, 30, false);
    d.Add("Preis", aftDouble, 12, false);  // a size on a number goes
    t->AdvIndexDefs().Add("NachNr", "Nr", data::TIndexOptions {}, false, "", "", "8");
    t->AdvIndexDefs().Add("NachName", "Name;Ort", data::TIndexOptions {}, false, "", "", "40");
    t->CreateTable();

    // The values as the table's definitions now hold them.
    EXPECT_EQ(d.Find("NR")->DefaultValue().DataType(), TDIZBaseFieldType::bftSignedInt32);
    EXPECT_EQ(d.Find("NR")->DefaultValue().AsInteger(), 5);
    EXPECT_EQ(d.Find("AM")->DefaultValue().AsAnsiString(), "Now");
    EXPECT_TRUE(d.Find("LEER")->DefaultValue().IsNull());
    EXPECT_EQ(d.Find("PREIS")->Size, 0);
    EXPECT_EQ(t->AdvIndexDefs().Find("NachNr")->MaxIndexedSizes, "20");
    EXPECT_EQ(t->AdvIndexDefs().Find("NachName")->MaxIndexedSizes, "40;20");

    // The engine stored them so.
    t->Open();
    const TDIZIndexDef* byName = t->Handle()->IndexDefs().GetIndexDefByName("NachName");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->GetColumn(0).MaxIndexedSize, 40);
    EXPECT_EQ(byName->GetColumn(1).MaxIndexedSize, 20);
    t->Append();
    EXPECT_EQ(t->FieldByName("Nr")->AsInteger(), 5);
    EXPECT_FALSE(t->FieldByName("Am")->IsNull());
    EXPECT_TRUE(t->FieldByName("Leer")->IsNull());
    t->Cancel();
}

TEST_F(TableStructure, DeleteEmptyRenameAndRenameField)
{
    CreateApplicationTable("MwSt");
    auto t = Table("MwSt");
    t->Open();
    t->Append();
    t->FieldByName("MwStC")->SetAsString("N");
    t->FieldByName("Satz")->SetAsFloat(19);
    t->FieldByName("MwStText")->SetAsString("Normal");
    t->Post();
    EXPECT_THROW(t->EmptyTable(), rtl::EDatabaseError);
    t->Close();
    t->EmptyTable();
    t->Open();
    EXPECT_EQ(t->RecordCount(), 0);
    t->Close();

    t->RenameTable("Steuer");
    EXPECT_EQ(t->TableName(), "Steuer");
    EXPECT_FALSE(Table("MwSt")->Exists());
    EXPECT_TRUE(Table("Steuer")->Exists());

    t->RenameField("Satz", "Prozent");
    EXPECT_FALSE(t->Active());
    EXPECT_FALSE(t->Exclusive());
    t->Open();
    EXPECT_NE(t->FindField("Prozent"), nullptr);
    EXPECT_EQ(t->FindField("Satz"), nullptr);

    // Deleting closes the table first.
    t->DeleteTable();
    EXPECT_FALSE(t->Active());
    EXPECT_FALSE(t->Exists());
    int32_t code = 0;
    Code([&] { t->DeleteTable(); }, code);
    EXPECT_EQ(code, 20132);
}

// RepairTable opens the table once in repair mode (the engine rebuilds its
// indexes and state from the records) and leaves it closed; the next open
// is an ordinary one again, also after a refused repair.
TEST_F(TableStructure, RepairOpensTheTableOnceInRepairMode)
{
    CreateApplicationTable("Adresse");
    CreateApplicationTable("Status");
    auto t = Table("Adresse");
    t->Open();
    for (const char* name : {"Meier", "Adler", "Zorn"}) {
        t->Append();
        t->FieldByName("Name")->SetAsString(name);
        t->Post();
    }
    // An open table cannot be repaired.
    int32_t code = 0;
    Code([&] { t->RepairTable(); }, code);
    EXPECT_EQ(code, 20242);
    EXPECT_TRUE(t->Active());
    t->Close();

    t->RepairTable();
    EXPECT_FALSE(t->Active());
    t->SetIndexName("AdrName");
    t->Open();
    EXPECT_EQ(t->RecordCount(), 3);
    EXPECT_TRUE(t->FindKey({"Zorn"}));
    t->Close();

    // Only a repair open is refused inside a transaction.
    auto holder = Table("Status");
    holder->Open();
    Db->StartTransaction();
    Code([&] { t->RepairTable(); }, code);
    EXPECT_EQ(code, 20311);
    t->Open();
    auto second = Table("Adresse");
    second->Open();  // not an exclusive (repair) open
    EXPECT_EQ(second->RecordCount(), 3);
    second->Close();
    t->Close();
    Db->Rollback();
}

TEST_F(TableStructure, IndexesAddedAndDeleted)
{
    CreateApplicationTable("Artikel");
    auto t = Table("Artikel");
    for (auto [nr, preis] : {std::pair {"A2", 5.0}, std::pair {"A1", 9.5}, std::pair {"A3", 1.0}}) {
        if (!t->Active())
            t->Open();
        t->Append();
        t->FieldByName("ArtikelNr")->SetAsString(nr);
        t->FieldByName("Preis")->SetAsFloat(preis);
        t->Post();
    }
    // On the open table, then used at once.
    t->AddIndex("NachPreis", "Preis", data::TIndexOptions {}, "Preis");
    EXPECT_FALSE(t->IndexDefs().Updated);
    t->IndexDefs().Update();
    EXPECT_EQ(t->IndexDefs().IndexOf("NachPreis"), 1);
    t->SetIndexName("NachPreis");
    t->First();
    EXPECT_EQ(t->FieldByName("ArtikelNr")->AsString(), "A1");
    t->SetIndexName("");
    t->Close();

    // On the closed table through a cursor of its own.
    t->AddIndex("NachGruppe", "ArtikelGruppe;ArtikelNr", data::TIndexOptions {data::ixCaseInsensitive});
    t->IndexDefs().Update();
    EXPECT_EQ(t->IndexDefs().Count(), 3);
    t->DeleteIndex("NachPreis");
    t->IndexDefs().Update();
    EXPECT_EQ(t->IndexDefs().IndexOf("NachPreis"), -1);

    struct Case {
        const char* name;
        const char* fields;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"", "Preis", 20046, "Invalid index name ''"},
        {"X", "", 20047, "Cannot find index field ''"},
        {"X", "Fehlt", 20050, "Cannot find index field 'Fehlt'"},
        {"Artikel", "Preis", 20022, "Index already exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string("/") + c.fields);
        int32_t code = 0;
        const std::string message = Code([&] { t->AddIndex(c.name, c.fields, data::TIndexOptions {}); }, code);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    t->DeleteAllIndexes();
    t->IndexDefs().Update();
    EXPECT_EQ(t->IndexDefs().Count(), 0);
}

TEST_F(TableStructure, RefusedInsideATransaction)
{
    CreateApplicationTable("Titel");
    CreateApplicationTable("Status");
    auto t = Table("Titel");
    auto holder = Table("Status");
    holder->Open();  // keeps the database open for the transaction
    Db->StartTransaction();
    struct Case {
        const char* operation;
        std::function<void()> run;
        int32_t code;
    };
    const Case cases[] = {
        {"RenameTable", [&] { t->RenameTable("Titel2"); }, 20181},
        {"DeleteTable", [&] { t->DeleteTable(); }, 20183},
        {"AddIndex", [&] { t->AddIndex("NachText", "Text", data::TIndexOptions {}); }, 20175},
        {"DeleteIndex", [&] { t->DeleteIndex("Titel"); }, 20177},
        {"DeleteAllIndexes", [&] { t->DeleteAllIndexes(); }, 20178},
        {"RenameField", [&] { t->RenameField("Text", "Wort"); }, 20179},
        {"CreateTable",
         [&] {
             auto n = Table("Neu");
             n->FieldDefs().Add("Nr", data::ftInteger);
             n->CreateTable();
         },
         20182},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        int32_t code = 0;
        const std::string message = Code(c.run, code);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(
            message.find("Cannot perform '" + std::string(c.operation) + "' operation on a database in transaction"),
            std::string::npos)
            << message;
    }
    Db->Rollback();
    // Nothing changed.
    EXPECT_EQ(t->TableName(), "Titel");
    EXPECT_TRUE(t->Exists());
    EXPECT_FALSE(Table("Neu")->Exists());
    t->Open();
    EXPECT_NE(t->FindField("Text"), nullptr);
    EXPECT_EQ(t->IndexDefs().Count(), 1);
}

TEST_F(TableStructure, RestructureKeepsTheRecords)
{
    CreateApplicationTable("Waehrung");
    auto t = Table("Waehrung");
    t->Open();
    for (auto [code, kurs] : {std::pair {"EUR", 1.0}, std::pair {"CHF", 0.95}, std::pair {"USD", 1.08}}) {
        t->Append();
        t->FieldByName("Waehr")->SetAsString(code);
        t->FieldByName("Kurs")->SetAsFloat(kurs);
        t->Post();
    }
    // Opening loaded the present structure; the caller edits it.
    t->Close();
    TDIZAdvFieldDef* added = t->RestructureFieldDefs().Add("Runden", aftInteger, 0, false);
    added->DefaultValue().SetAsAnsiString("2");
    t->RestructureIndexDefs().Add("NachKurs", "Kurs", data::TIndexOptions {});

    std::vector<int> progress;
    t->OnRestructureProgress = [&progress](data::TComponent&, int32_t percent, bool&) { progress.push_back(percent); };
    std::string log;
    EXPECT_TRUE(t->RestructureTable(log)) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(t->TableName(), "Waehrung");
    EXPECT_FALSE(progress.empty());
    EXPECT_LE(progress.back(), 99);

    t->Open();
    EXPECT_EQ(t->RecordCount(), 3);
    ASSERT_NE(t->FindField("Runden"), nullptr);
    EXPECT_EQ(t->FieldByName("Runden")->AsInteger(), 2);
    t->SetIndexName("NachKurs");
    t->First();
    EXPECT_EQ(t->FieldByName("Waehr")->AsString(), "CHF");
    t->Close();
    rtl::TStringList tables;
    Db->GetTablesList(tables);
    for (int i = 0; i < tables.Count(); ++i)
        EXPECT_EQ(tables[i].rfind("OLD_", 0), std::string::npos) << tables[i];
}

// A column renamed in the restructure definitions keeps its values: the
// copy follows the column's object id, not its name.
TEST_F(TableStructure, RestructureFollowsARenamedColumn)
{
    CreateApplicationTable("Waehrung");
    auto t = Table("Waehrung");
    t->Open();
    t->Append();
    t->FieldByName("Waehr")->SetAsString("CHF");
    t->FieldByName("Kurs")->SetAsFloat(0.95);
    t->Post();
    t->Close();
    TDIZAdvFieldDef* kurs = t->RestructureFieldDefs().Find("KURS");
    ASSERT_NE(kurs, nullptr);
    kurs->Name = "Faktor";
    t->RestructureFieldDefs().DeleteFieldDef("Einheit");
    std::string log;
    EXPECT_TRUE(t->RestructureTable(log)) << log;
    t->Open();
    EXPECT_EQ(t->FindField("Kurs"), nullptr);
    EXPECT_EQ(t->FindField("Einheit"), nullptr);
    EXPECT_DOUBLE_EQ(t->FieldByName("Faktor")->AsFloat(), 0.95);
    EXPECT_EQ(t->FieldByName("Waehr")->AsString(), "CHF");
}

// A detail table shows only its master's records, but a restructure copies
// every record of the table (the old table is deleted afterwards); the
// link to the master is back afterwards.
TEST_F(TableStructure, RestructureOfADetailKeepsEveryRecord)
{
    auto invoices = OpenInvoices({"Meier", "Adler"});
    auto positions = Table("AufPos");
    positions->Open();
    for (int auftr : {1, 1, 2}) {
        positions->Append();
        positions->FieldByName("AuftrNr")->SetAsInteger(auftr);
        positions->Post();
    }
    positions->Close();
    data::TDataSource source;
    source.SetDataSet(invoices.get());
    LinkPositions(*positions, source);
    invoices->First();
    positions->Open();
    ASSERT_EQ(positions->RecordCount(), 2);
    positions->Close();

    positions->RestructureFieldDefs().Add("Lager", aftInteger, 0, false);
    std::string log;
    EXPECT_TRUE(positions->RestructureTable(log)) << log;
    auto all = Table("AufPos");
    all->Open();
    EXPECT_EQ(all->RecordCount(), 3);
    EXPECT_NE(all->FindField("Lager"), nullptr);
    EXPECT_EQ(positions->MasterSource(), &source);
    positions->Open();
    EXPECT_EQ(positions->RecordCount(), 2);
    invoices->Last();
    EXPECT_EQ(positions->RecordCount(), 1);
}

TEST_F(TableStructure, AbortedRestructureLeavesTheOldTable)
{
    CreateApplicationTable("Titel");
    auto t = Table("Titel");
    t->Open();
    for (const char* text : {"Herr", "Frau"}) {
        t->Append();
        t->FieldByName("Text")->SetAsString(text);
        t->Post();
    }
    t->Close();
    t->RestructureFieldDefs().Add("Kurz", aftString, 5, false);
    t->OnRestructureProgress = [](data::TComponent&, int32_t, bool& cont) { cont = false; };
    std::string log;
    EXPECT_FALSE(t->RestructureTable(log));
    EXPECT_NE(log.find("Terminated by User."), std::string::npos) << log;
    EXPECT_EQ(t->TableName(), "Titel");
    t->Open();
    EXPECT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(t->FindField("Kurz"), nullptr);
    t->Close();

    // A structure the engine refuses: logged, the table as it was.
    t->RestructureFieldDefs().Clear();
    t->RestructureFieldDefs().Add("Text", aftString, 0, false);
    log.clear();
    t->OnRestructureProgress = nullptr;
    EXPECT_FALSE(t->RestructureTable(log));
    EXPECT_NE(log.find("Error restructuring table. Cannot create table due to error: "), std::string::npos) << log;
    EXPECT_NE(log.find("30453"), std::string::npos) << log;
    t->Open();
    EXPECT_EQ(t->RecordCount(), 2);
    t->Close();
    rtl::TStringList tables;
    Db->GetTablesList(tables);
    EXPECT_EQ(tables.IndexOf("Titel") >= 0, true);
    for (int i = 0; i < tables.Count(); ++i)
        EXPECT_EQ(tables[i].rfind("OLD_", 0), std::string::npos) << tables[i];

    // A record the new structure cannot take: the copy's error reaches the
    // caller, the log names the record and field, and the old table is
    // back under its name with its structure and data.
    t->RestructureFieldDefs().Clear();
    t->RestructureFieldDefs().Add("Text", aftInteger, 0, false);
    t->RestructureIndexDefs().Clear();
    log.clear();
    EXPECT_ANY_THROW(t->RestructureTable(log));
    EXPECT_NE(log.find("Record #1, field 'Text' was copied with Null value due to error: "), std::string::npos) << log;
    EXPECT_EQ(t->TableName(), "Titel");
    EXPECT_FALSE(t->Active());
    t->Open();
    EXPECT_EQ(t->FieldByName("Text")->DataType(), data::ftString);
    EXPECT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(t->IndexDefs().Count(), 1);
    t->Close();
    tables.Clear();
    Db->GetTablesList(tables);
    EXPECT_EQ(tables.Count(), 1);
    EXPECT_EQ(tables.IndexOf("Titel"), 0);

    // Inside a transaction nothing is renamed.
    auto holder = Table("Titel");
    holder->Open();
    Db->StartTransaction();
    int32_t code = 0;
    Code([&] { t->RestructureTable(log); }, code);
    EXPECT_EQ(code, 20181);
    Db->Rollback();
    EXPECT_EQ(t->TableName(), "Titel");
}

// Without a progress event the wait dialog shows the restructure, unless
// the database is silent.
TEST_F(TableStructure, RestructureShowsTheWaitDialog)
{
    std::vector<std::string> log;
    table_testing::RecordWaitDialogs(log, true);
    CreateApplicationTable("Titel");
    auto t = Table("Titel");
    t->Open();
    t->Append();
    t->FieldByName("Text")->SetAsString("Herr");
    t->Post();
    t->Close();
    EXPECT_TRUE(t->RestructureTable());
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "at 0");
    EXPECT_EQ(log[1], "show Restructure Table...");
    EXPECT_EQ(log.back(), "close");

    log.clear();
    Db->SetSilentMode(true);
    EXPECT_TRUE(t->RestructureTable());
    EXPECT_TRUE(log.empty());
}

// The progress protocol by the events the caller assigned: a Before event
// of its own means no dialog at all; a progress event of its own takes the
// steps from a dialog that was shown (whose timer then never fires); the
// events see this table.  An After event of the caller's own does not keep
// a dialog the Before step showed: it is closed before the event runs.
TEST_F(TableStructure, RestructureProgressFollowsTheAssignedEvents)
{
    std::vector<std::string> log;
    table_testing::RecordWaitDialogs(log, true);
    CreateApplicationTable("Titel");
    auto t = Table("Titel");
    t->Open();
    for (int i = 0; i < 40; ++i) {
        t->Append();
        t->FieldByName("Text")->SetAsString("T" + std::to_string(i));
        t->Post();
    }
    t->Close();
    // The kinds of entries (their first words) in order, repeats folded.
    auto shape = [&log] {
        std::string out, last;
        for (const std::string& entry : log) {
            const std::string kind = entry.substr(0, entry.find(' '));
            if (kind != last)
                out += (out.empty() ? "" : ",") + kind;
            last = kind;
        }
        return out;
    };
    TDIZTable* self = t.get();
    auto before = [&log, self](data::TDataSet& ds) { log.push_back(&ds == self ? "before" : "before?"); };
    auto progress = [&log, self](data::TComponent& sender, int32_t, bool&) {
        log.push_back(&sender == self ? "progress" : "progress?");
    };
    auto after = [&log, self](data::TDataSet& ds) { log.push_back(&ds == self ? "after" : "after?"); };
    struct Case {
        bool before, progress, after;
        const char* shape;
    };
    const Case cases[] = {
        {false, false, false, "at,show,at,close"},      {true, false, false, "before"},
        {false, true, false, "at,show,progress,close"}, {false, false, true, "at,show,at,close,after"},
        {true, true, true, "before,progress,after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        log.clear();
        t->BeforeRestructure = c.before ? data::TDataSetNotifyEvent(before) : nullptr;
        t->OnRestructureProgress = c.progress ? TDIZProgressEvent(progress) : nullptr;
        t->AfterRestructure = c.after ? data::TDataSetNotifyEvent(after) : nullptr;
        EXPECT_TRUE(t->RestructureTable());
        EXPECT_EQ(shape(), c.shape);
    }
}

// AddIndex needs the table to itself: a table another connection has open
// refuses it after the bounded wait, and the lock is given back.
TEST_F(TableStructure, AddIndexWaitsForTheTableThenGivesUp)
{
    rtl::FakeWaitServices fake;
    rtl::ScopedWaitServices scoped(fake);
    Db->Close();
    Db->SetMultiUser(true);
    Db->Open();
    CreateApplicationTable("Artikel");
    TDIZDatabase other(nullptr);
    other.SetDatabaseName("Zweite");
    other.SetDatabaseFileName(Db->DatabaseFileName());
    other.SetMultiUser(true);
    auto theirs = Table("Artikel", "Zweite");
    theirs->Open();

    auto mine = Table("Artikel");
    int32_t code = 0;
    const std::string message = Code([&] { mine->AddIndex("NachPreis", "Preis", data::TIndexOptions {}); }, code);
    EXPECT_EQ(code, 20228);
    EXPECT_NE(message.find("Cannot access table 'Artikel' in exclusive mode. Table is open by another user"),
              std::string::npos)
        << message;
    EXPECT_GE(fake.Sleeps().size(), 49u);

    theirs->Close();
    mine->AddIndex("NachPreis", "Preis", data::TIndexOptions {});
    mine->IndexDefs().Update();
    EXPECT_EQ(mine->IndexDefs().IndexOf("NachPreis"), 1);
    theirs->Open();  // the exclusive lock was released
    EXPECT_EQ(theirs->RecordCount(), 0);
}

// A temporary table lives in "TEMP": made, filled, restructured without a
// wait dialog, and deleted through the component.
TEST_F(TableStructure, TemporaryTableInTemp)
{
    int dialogs = 0;
    RegisterWaitDialogFactory([&dialogs]() -> std::unique_ptr<TDIZWaitDialog> {
        ++dialogs;
        return nullptr;
    });
    auto t = Table("Zwischenergebnis");
    t->SetTemporary(true);
    t->FieldDefs().Add("Nr", data::ftInteger);
    t->FieldDefs().Add("Text", data::ftString, 20);
    t->CreateTable();
    t->Open();
    EXPECT_EQ(t->DatabaseName(), "TEMP");
    for (int i = 1; i <= 3; ++i) {
        t->Append();
        t->FieldByName("Nr")->SetAsInteger(i);
        t->Post();
    }
    t->Close();
    t->RestructureFieldDefs().Add("Mehr", aftInteger, 0, false);
    std::string log;
    EXPECT_TRUE(t->RestructureTable(log)) << log;
    EXPECT_EQ(dialogs, 0);
    t->Open();
    EXPECT_EQ(t->RecordCount(), 3);
    EXPECT_NE(t->FindField("Mehr"), nullptr);
    t->DeleteTable();
    EXPECT_FALSE(t->Exists());
}

}  // namespace
}  // namespace engine
