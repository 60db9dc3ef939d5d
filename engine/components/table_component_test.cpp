// The table component over a real database file: the application's
// tables, the current index by name and by fields, key searches, ranges,
// master-detail (an invoice with its positions), the index services the
// SQL engine calls, and the structure operations.
#include "engine/base/errors.h"
#include "engine/base/unique_names.h"
#include "engine/components/command_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/table_component.h"
#include "engine/components/table_test_support.h"
#include "engine/expression/expression.h"
#include "engine/storage/application_schema_support.h"
#include "platform/db/data_links.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace engine {
namespace {

using table_testing::TableFixture;
using V = std::vector<rtl::Variant>;

// The values of one field in the dataset's order, from the first record.
std::string Column(TDIZTable& t, const std::string& field)
{
    std::string out;
    t.First();
    while (!t.Eof()) {
        out += (out.empty() ? "" : ",") + t.FieldByName(field)->AsString();
        t.Next();
    }
    return out;
}

class TableComponent : public TableFixture {};

TEST_F(TableComponent, OpensEveryApplicationTable)
{
    CreateApplicationTables();
    for (const app_schema::TableLayout& layout : app_schema::kSchema) {
        SCOPED_TRACE(layout.name);
        auto t = Table(layout.name);
        EXPECT_TRUE(t->Exists());
        t->Open();
        EXPECT_EQ(t->FieldCount(), int(app_schema::Split(layout.columns, ", ").size()));
        const auto indexes = app_schema::Split(layout.indexes, "; ");
        EXPECT_EQ(t->IndexDefs().Count(), int(indexes.size()));
        EXPECT_EQ(t->RecordCount(), 0);
        t->Close();
    }
    EXPECT_FALSE(Table("Fehlt")->Exists());
    // A table whose database file is missing does not exist, without an error.
    TDIZDatabase other(nullptr);
    other.SetDatabaseName("Weg");
    other.SetDatabaseFileName(dir.File("weg.auf"));
    auto lost = Table("Artikel");
    lost->SetDatabaseName("Weg");
    EXPECT_FALSE(lost->Exists());
    auto unnamed = Table("Artikel");
    unnamed->SetDatabaseName("");
    EXPECT_FALSE(unnamed->Exists());
}

TEST_F(TableComponent, CurrentIndexByNameOrByFields)
{
    CreateApplicationTable("Adresse");
    auto t = Table("Adresse");
    t->Open();
    for (auto [name, vorname, firma] : {std::tuple {"Meier", "Karl", "Zimmerei"}, std::tuple {"adler", "Eva", "Bau"},
                                        std::tuple {"Meier", "Anna", "Apotheke"}}) {
        t->Append();
        t->FieldByName("Name")->SetAsString(name);
        t->FieldByName("Vorname")->SetAsString(vorname);
        t->FieldByName("Firma")->SetAsString(firma);
        t->Post();
    }
    EXPECT_EQ(Column(*t, "Adrnr"), "1,2,3");

    t->SetIndexName("AdrName");
    EXPECT_EQ(t->IndexName(), "AdrName");
    EXPECT_EQ(t->IndexFieldNames(), "");
    EXPECT_EQ(t->IndexFieldCount(), 2);
    EXPECT_EQ(Column(*t, "Vorname"), "Eva,Anna,Karl");

    // Field names find the index over them; IndexName then reads empty.
    t->SetIndexFieldNames("Firma;Name");
    EXPECT_EQ(t->IndexName(), "");
    EXPECT_EQ(t->IndexFieldNames(), "Firma;Name");
    EXPECT_EQ(Column(*t, "Firma"), "Apotheke,Bau,Zimmerei");
    EXPECT_EQ(t->GetIndexField(0)->FieldName(), "Firma");
    EXPECT_THROW(t->GetIndexField(2), rtl::EDatabaseError);

    // No index over these fields: the dataset model's error, index unchanged.
    EXPECT_THROW(t->SetIndexFieldNames("Ort"), rtl::EDatabaseError);
    EXPECT_EQ(t->IndexFieldNames(), "Firma;Name");

    // Empty field names: no index, the cursor's own order.
    t->SetIndexFieldNames("");
    EXPECT_EQ(t->IndexFieldCount(), 0);
    EXPECT_EQ(Column(*t, "Adrnr"), "1,2,3");

    // A projection reopens the table over the same cursor, in the same order.
    t->SetIndexName("AdrName");
    rtl::TStringList shown, aliases;
    shown.Add("Vorname");
    aliases.Add("Rufname");
    t->ApplyProjection(shown, aliases);
    EXPECT_EQ(t->FieldCount(), 1);
    EXPECT_EQ(Column(*t, "Rufname"), "Eva,Anna,Karl");

    // An index chosen while closed applies at the next open.
    t->Close();
    t->SetIndexName("AdrFirma");
    t->Open();
    EXPECT_EQ(Column(*t, "Firma"), "Apotheke,Bau,Zimmerei");
}

// An index the table cannot switch to (unknown to the cursor, or one
// without the master's link fields on a detail) is refused, and the table
// stays on the index it had: order, key fields and the master's range.
TEST_F(TableComponent, AFailedIndexSwitchKeepsTheIndexItHad)
{
    auto invoices = OpenInvoices({"Meier", "Adler"});
    auto positions = Table("AufPos");
    positions->Open();
    for (auto [auftr, sort] : {std::pair {1, 20}, std::pair {2, 10}, std::pair {1, 10}}) {
        positions->Append();
        positions->FieldByName("AuftrNr")->SetAsInteger(auftr);
        positions->FieldByName("SortNr")->SetAsInteger(sort);
        positions->Post();
    }
    positions->Close();
    data::TDataSource source;
    source.SetDataSet(invoices.get());
    LinkPositions(*positions, source);
    positions->Open();
    invoices->First();
    ASSERT_EQ(Column(*positions, "SortNr"), "10,20");

    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"unknown index name", [&] { positions->SetIndexName("Fehlt"); }},
        {"no index: the link fields are gone", [&] { positions->SetIndexName(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_ANY_THROW(c.run());
        EXPECT_EQ(positions->IndexName(), "AufPos");
        EXPECT_EQ(positions->IndexFieldCount(), 4);
        EXPECT_EQ(Column(*positions, "SortNr"), "10,20");
        // The detail still follows its master.
        invoices->Last();
        EXPECT_EQ(Column(*positions, "AuftrNr"), "2");
        invoices->First();
        EXPECT_EQ(Column(*positions, "SortNr"), "10,20");
    }
}

TEST_F(TableComponent, KeySearchesOverTheCurrentIndex)
{
    CreateApplicationTable("Adresse");
    auto t = Table("Adresse");
    t->Open();
    for (auto [name, vorname] : {std::pair {"Meier", "Karl"}, std::pair {"Adler", "Eva"}, std::pair {"Meier", "Anna"},
                                 std::pair {"Schulz", "Otto"}}) {
        t->Append();
        t->FieldByName("Name")->SetAsString(name);
        t->FieldByName("Vorname")->SetAsString(vorname);
        t->Post();
    }
    t->SetIndexName("AdrName");

    struct Case {
        V key;
        bool found;
        const char* vorname;  // where the table stands afterwards
    };
    t->First();
    const Case cases[] = {
        {{"Meier", "Karl"}, true, "Karl"},  {{"meier", "anna"}, true, "Anna"},  // the index ignores case
        {{"Meier"}, true, "Anna"},  // fewer values: leading fields only
        {{"Mayer"}, false, "Anna"},  // not found: stays where it was
        {{"Schulz", "Otto"}, true, "Otto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key[0].ToString());
        EXPECT_EQ(t->FindKey(c.key), c.found);
        EXPECT_EQ(t->FieldByName("Vorname")->AsString(), c.vorname);
    }

    t->FindNearest({"Mb"});
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Meier");
    EXPECT_EQ(t->FieldByName("Vorname")->AsString(), "Anna");
    // Past the last key: the last record.
    t->FindNearest({"Zander"});
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Schulz");

    // Through the key-editing state; an exclusive key skips equal keys.
    t->SetKey();
    EXPECT_EQ(t->State(), data::dsSetKey);
    t->FieldByName("Name")->SetAsString("Meier");
    t->SetKeyExclusive(true);
    EXPECT_TRUE(t->KeyExclusive());
    t->SetKeyFieldCount(1);
    t->GotoNearest();
    EXPECT_EQ(t->State(), data::dsBrowse);
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Schulz");
    // Cancel gives the key buffer back as it was; EditKey shows it.
    t->EditKey();
    t->FieldByName("Name")->SetAsString("Adler");
    t->Cancel();
    t->EditKey();
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Meier");
    EXPECT_TRUE(t->KeyExclusive());
    t->Cancel();
    // Only index fields can take a key value.
    t->SetKey();
    EXPECT_ANY_THROW(t->FieldByName("Ort")->SetAsString("Bern"));
    t->Cancel();
    // KeyExclusive outside the key state is a usage error.
    EXPECT_THROW(t->KeyExclusive(), rtl::EDatabaseError);

    // Without a current index there is no key to search.
    t->SetIndexName("");
    EXPECT_THROW(t->FindKey({"Meier"}), rtl::EDatabaseError);
}

TEST_F(TableComponent, RangesOverTheCurrentIndex)
{
    CreateApplicationTable("AufPos");
    auto t = Table("AufPos");
    t->Open();
    for (int auftr : {1, 2, 2, 3, 2}) {
        t->Append();
        t->FieldByName("AuftrNr")->SetAsInteger(auftr);
        t->FieldByName("SortNr")->SetAsInteger(10 * t->RecordCount());
        t->Post();
    }
    t->SetIndexName("AufPos");
    t->SetRange({2}, {2});
    EXPECT_EQ(Column(*t, "PosNr"), "2,3,5");
    EXPECT_EQ(t->RecordCount(), 3);

    // The same bounds again do not re-read the records.
    int scrolls = 0;
    t->AfterScroll = [&scrolls](data::TDataSet&) { ++scrolls; };
    t->Last();
    scrolls = 0;
    t->SetRange({2}, {2});
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(t->FieldByName("PosNr")->AsInteger(), 5);
    t->SetRange({1}, {2});
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(t->FieldByName("PosNr")->AsInteger(), 1);
    t->AfterScroll = nullptr;

    // Through the key-editing state with an exclusive start.
    t->SetRangeStart();
    t->FieldByName("AuftrNr")->SetAsInteger(1);
    t->SetKeyExclusive(true);
    t->SetKeyFieldCount(1);
    t->SetRangeEnd();
    t->FieldByName("AuftrNr")->SetAsInteger(3);
    t->SetKeyFieldCount(1);
    t->ApplyRange();
    EXPECT_EQ(Column(*t, "AuftrNr"), "2,2,2,3");

    t->CancelRange();
    EXPECT_EQ(t->RecordCount(), 5);
    // The same range again after a cancel applies again.
    t->SetRange({2}, {2});
    EXPECT_EQ(t->RecordCount(), 3);
    t->CancelRange();
    EXPECT_EQ(Column(*t, "PosNr"), "1,2,3,5,4");
    // A new index drops the range.
    t->SetRange({3}, {3});
    EXPECT_EQ(t->RecordCount(), 1);
    t->SetIndexName("");
    EXPECT_EQ(t->RecordCount(), 5);
}

// A walk along a range reads records ahead of its steps.  Bounds written in
// the key state without applying the range again (the range's own buffers)
// hold from the next step on: the records read ahead for the old bounds
// are shown only where they lie in the new ones.
TEST_F(TableComponent, RangeBoundsWrittenWithoutApplyingHoldFromTheNextStep)
{
    CreateApplicationTable("AufPos");
    auto t = Table("AufPos");
    t->Open();
    for (int auftr : {1, 2, 2, 2, 2, 3, 3, 4}) {
        t->Append();
        t->FieldByName("AuftrNr")->SetAsInteger(auftr);
        t->FieldByName("SortNr")->SetAsInteger(10 * t->RecordCount());
        t->Post();
    }
    t->SetIndexName("AufPos");
    auto rest = [&t] {
        std::string out;
        for (; !t->Eof(); t->Next())
            out += (out.empty() ? "" : ",") + t->FieldByName("PosNr")->AsString();
        return out;
    };
    struct Case {
        const char* name;
        bool end;  // the end bound written (else the start bound)
        bool edit;  // EditRangeEnd/EditRangeStart (else SetRangeEnd/SetRangeStart)
        int value;
        const char* expected;  // the records after the second one of the old range
    };
    for (const Case& c :
         {Case {"narrower end", true, false, 2, "4,5"}, Case {"narrower end, edited", true, true, 2, "4,5"},
          Case {"wider end", true, false, 4, "4,5,6,7,8"}, Case {"start past the walk", false, false, 3, "6,7"}}) {
        SCOPED_TRACE(c.name);
        t->SetRange({2}, {3});
        t->First();
        ASSERT_EQ(t->FieldByName("PosNr")->AsInteger(), 2);
        t->Next();
        if (c.end)
            c.edit ? t->EditRangeEnd() : t->SetRangeEnd();
        else
            c.edit ? t->EditRangeStart() : t->SetRangeStart();
        t->FieldByName("AuftrNr")->SetAsInteger(c.value);
        t->SetKeyFieldCount(1);
        t->Post();
        // The record shown stays; the steps from it show the new bounds.
        ASSERT_EQ(t->FieldByName("PosNr")->AsInteger(), 3);
        t->Next();
        EXPECT_EQ(rest(), c.expected);
        t->CancelRange();
    }
}

TEST_F(TableComponent, DetailFollowsTheMaster)
{
    auto invoices = OpenInvoices({"Meier", "Adler"});
    data::TDataSource source;
    source.SetDataSet(invoices.get());

    auto positions = Table("AufPos");
    LinkPositions(*positions, source);
    // The master's key is there before the application's new-record event.
    int seenInNewRecord = -1;
    positions->OnNewRecord = [&seenInNewRecord](data::TDataSet& ds) {
        seenInNewRecord = ds.FieldByName("AuftrNr")->AsInteger();
        ds.FieldByName("SortNr")->SetAsInteger(ds.RecordCount() * 10 + 10);
    };
    positions->Open();

    invoices->First();
    for (const char* article : {"A-1", "A-2"}) {
        positions->Append();
        positions->FieldByName("ArtikelNr")->SetAsString(article);
        positions->Post();
    }
    EXPECT_EQ(seenInNewRecord, 1);
    invoices->Next();
    EXPECT_EQ(positions->RecordCount(), 0);
    positions->Append();
    EXPECT_EQ(seenInNewRecord, 2);
    positions->FieldByName("ArtikelNr")->SetAsString("B-1");
    positions->Post();

    invoices->First();
    EXPECT_EQ(Column(*positions, "ArtikelNr"), "A-1,A-2");
    EXPECT_EQ(Column(*positions, "SortNr"), "10,20");
    invoices->Last();
    EXPECT_EQ(Column(*positions, "ArtikelNr"), "B-1");
    EXPECT_EQ(positions->FieldByName("AuftrNr")->AsInteger(), 2);
    // The positions' autoincrement column is not the first one.
    EXPECT_EQ(positions->LastAutoincValue("PosNr"), 3);

    // A closed master shows every position again.
    invoices->Close();
    EXPECT_EQ(positions->RecordCount(), 3);

    // A source that shows this table or one of its details is refused.
    data::TDataSource own;
    own.SetDataSet(positions.get());
    EXPECT_THROW(positions->SetMasterSource(&own), rtl::EDatabaseError);
    invoices->Open();
    EXPECT_THROW(invoices->SetMasterSource(&own), rtl::EDatabaseError);
}

TEST_F(TableComponent, IndexServicesOfTheSqlEngine)
{
    CreateApplicationTable("Adresse");
    auto t = Table("Adresse");
    t->Open();
    for (const char* ort : {"Bern", "Basel", "Bern", "Chur", "Basel"}) {
        t->Append();
        t->FieldByName("Ort")->SetAsString(ort);
        t->Post();
    }
    rtl::TStringList names, dirs, cases;
    names.Add("Ort");
    dirs.Add("ASC");
    cases.Add("CASE");
    EXPECT_FALSE(t->IndexExists(names, dirs, cases));
    bool created = false;
    const std::string index = t->FindOrCreateIndex(names, dirs, cases, created);
    EXPECT_TRUE(created);
    EXPECT_TRUE(IsTemporaryIndexName(index)) << index;
    EXPECT_TRUE(t->IndexExists(names, dirs, cases));
    EXPECT_EQ(t->FindOrCreateIndex(names, dirs, cases, created), index);
    EXPECT_FALSE(created);

    // An index of the table answers for its own fields.
    rtl::TStringList nameFields, nameDirs, nameCases;
    for (const char* f : {"Name", "Vorname"}) {
        nameFields.Add(f);
        nameDirs.Add("ASC");
        nameCases.Add("NO_CASE");
    }
    EXPECT_EQ(t->FindOrCreateIndex(nameFields, nameDirs, nameCases, created), "AdrName");
    EXPECT_FALSE(created);

    t->ApplyDistinct(names, dirs, cases);
    EXPECT_EQ(t->IndexName(), t->Handle()->IndexName());
    EXPECT_EQ(Column(*t, "Ort"), "Basel,Bern,Chur");
    EXPECT_EQ(t->RecordCount(), 3);

    // A second table takes over the first one's distinct view.
    auto other = Table("Adresse");
    other->Open();
    rtl::TStringList again, againDirs, againCases;
    again.Add("Ort");
    againDirs.Add("ASC");
    againCases.Add("CASE");
    other->FindOrCreateIndex(again, againDirs, againCases, created);
    other->ApplyDistinct(*t);
    EXPECT_TRUE(other->IsDistinctApplied());
    EXPECT_EQ(Column(*other, "Ort"), "Basel,Bern,Chur");
}

TEST_F(TableComponent, LastAutoincOfTheSessionSeenByAnotherComponent)
{
    CreateApplicationTable("Adresse");
    auto writer = Table("Adresse");
    writer->Open();
    for (int i = 0; i < 3; ++i) {
        writer->Append();
        writer->FieldByName("Name")->SetAsString("N" + std::to_string(i));
        writer->Post();
    }
    auto reader = Table("Adresse");
    reader->Open();
    EXPECT_EQ(reader->LastAutoincValue("Adrnr"), 3);
    EXPECT_EQ(reader->LastAutoincValue(0), 3);
    EXPECT_THROW(reader->LastAutoincValue("Fehlt"), rtl::EDatabaseError);

    // Through the SQL engine: a filter with LASTAUTOINC opens the table in
    // the filtered table's own database and session.
    reader->SetFilter("Adrnr = LASTAUTOINC(Adresse, Adrnr)");
    reader->SetFilteredProp(true);
    EXPECT_EQ(Column(*reader, "Name"), "N2");
    // A column the table lacks fails while the filter is parsed.
    try {
        reader->SetFilter("Adrnr < LASTAUTOINC(Adresse, Fehlt)");
        ADD_FAILURE();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 30337);
    }
}

TEST_F(TableComponent, ClosedTableOperationsNameTheirCode)
{
    CreateApplicationTable("Adresse");
    auto t = Table("Adresse");
    rtl::TStringList a, b, c;
    a.Add("Ort");
    b.Add("ASC");
    c.Add("CASE");
    bool created = false;
    struct Case {
        const char* what;
        std::function<void()> run;
        int32_t code;
    };
    const Case cases[] = {
        {"FindOrCreateIndex", [&] { t->FindOrCreateIndex(a, b, c, created); }, 10311},
        {"IndexExists", [&] { t->IndexExists(a, b, c); }, 10514},
        {"ApplyDistinct", [&] { t->ApplyDistinct(a, b, c); }, 10319},
        {"LastAutoincValue", [&] { t->LastAutoincValue(0); }, 10313},
        {"SetKey", [&] { t->SetKey(); }, 10286},
        {"GotoKey", [&] { t->GotoKey(); }, 10290},
        {"GotoNearest", [&] { t->GotoNearest(); }, 10291},
        {"KeyExclusive", [&] { t->KeyExclusive(); }, 10282},
        {"KeyFieldCount", [&] { t->SetKeyFieldCount(1); }, 10285},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        try {
            k.run();
            ADD_FAILURE() << "no error";
        } catch (const EDIZException& e) {
            EXPECT_EQ(e.NativeError, k.code);
            EXPECT_NE(e.Message().find("Nil pointer occured"), std::string::npos);
        }
    }

    // Temporary tables live in "TEMP"; the flag needs a closed table.
    t->SetTemporary(true);
    EXPECT_EQ(t->DatabaseName(), "TEMP");
    t->SetTemporary(false);
    t->SetDatabaseName("Firma");
    t->Open();
    try {
        t->SetTemporary(true);
        ADD_FAILURE();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot perform this operation on an open dataset"), std::string::npos);
    }
    t->Close();
    t->SetTableName(" ");
    try {
        t->Open();
        ADD_FAILURE();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Missing TableName property"), std::string::npos);
    }
}

TEST_F(TableComponent, ProviderCalls)
{
    CreateApplicationTable("Adresse");
    CreateApplicationTable("Version");
    auto t = Table("Adresse");
    EXPECT_EQ(t->PSGetTableName(), "Adresse");
    t->PSSetCommandText("");
    EXPECT_EQ(t->TableName(), "Adresse");
    EXPECT_EQ(t->PSGetIndexDefs(data::TIndexOptions {data::ixPrimary})->Count(), 1);
    EXPECT_EQ(t->PSGetIndexDefs(data::TIndexOptions {})->Count(), 3);
    EXPECT_EQ(t->PSGetKeyFields(), "Adrnr");
    // Without field objects no index can give the order.
    EXPECT_EQ(t->PSGetDefaultOrder(), nullptr);

    t->Open();
    ASSERT_NE(t->PSGetDefaultOrder(), nullptr);
    EXPECT_EQ(t->PSGetDefaultOrder()->Name, "Adresse");
    t->SetIndexName("AdrName");
    EXPECT_EQ(t->PSGetDefaultOrder()->Name, "AdrName");
    t->SetIndexName("");
    for (int i = 0; i < 3; ++i) {
        t->Append();
        t->FieldByName("Name")->SetAsString("N" + std::to_string(i));
        t->Post();
    }
    t->SetIndexName("Adresse");
    data::TParams params;
    params.Add().SetValue(2);
    t->PSSetParams(params);
    EXPECT_EQ(Column(*t, "Name"), "N1");
    t->PSSetParams(data::TParams());
    EXPECT_EQ(t->RecordCount(), 3);

    // Without a unique index every field is part of the key.
    auto v = Table("Version");
    EXPECT_EQ(v->PSGetKeyFields(), "");
    v->Open();
    EXPECT_EQ(v->PSGetKeyFields(), "ID;Bez;Nr;Date");
    EXPECT_EQ(v->PSGetDefaultOrder(), nullptr);
}

TEST_F(TableComponent, DefinitionsCopiedAtOpenStayAsTheOpenReadThem)
{
    auto t = Table("Notiz");
    t->AdvFieldDefs().Add("Nr", TDIZAdvancedFieldType::aftAutoInc, 0, false);
    t->AdvFieldDefs().Add("Text", TDIZAdvancedFieldType::aftMemo, 0, false);
    t->AdvFieldDefs().Add("Wert", TDIZAdvancedFieldType::aftDouble, 0, false);
    t->CreateTable();

    auto open = Table("Notiz");
    open->Open();
    ASSERT_EQ(open->DIZFieldDefs().Count(), 3);
    EXPECT_EQ(open->DIZFieldDefs().GetFieldDef(2)->Name(), "Wert");
    // What is done to the advanced definitions afterwards leaves the
    // restructure definitions as the open read them, open or closed.
    open->AdvFieldDefs().Add("Mehr", TDIZAdvancedFieldType::aftInteger, 0, false);
    EXPECT_EQ(open->RestructureFieldDefs().Count(), 3);
    open->Close();
    EXPECT_EQ(open->RestructureFieldDefs().Count(), 3);
    EXPECT_EQ(open->DIZFieldDefs().Count(), 0);
    EXPECT_EQ(open->AdvFieldDefs().Count(), 0);

    // Opened and closed without a look at them: they are the open's.
    open->RestructureFieldDefs().Clear();
    open->Open();
    open->Close();
    ASSERT_EQ(open->RestructureFieldDefs().Count(), 3);
    EXPECT_EQ(open->RestructureFieldDefs().GetFieldDef(1)->Name, "Text");
    // Reading the definitions again while open replaces them.
    open->Open();
    open->RestructureFieldDefs().Clear();
    open->FieldDefs().Updated = false;
    open->FieldDefs().Update();
    EXPECT_EQ(open->RestructureFieldDefs().Count(), 3);
}

TEST_F(TableComponent, DefinitionsOfAClosedTableAndBlobDefaults)
{
    auto t = Table("Notiz");
    t->AdvFieldDefs().Add("Nr", TDIZAdvancedFieldType::aftAutoInc, 0, false);
    t->AdvFieldDefs().Add("Text", TDIZAdvancedFieldType::aftMemo, 0, false)->DefaultValue().SetAsAnsiString("Neu");
    t->AdvFieldDefs().Add("Leer", TDIZAdvancedFieldType::aftMemo, 0, false);
    t->CreateTable();

    // Field definitions are read through a cursor of their own.
    auto closed = Table("Notiz");
    closed->FieldDefs().Update();
    EXPECT_FALSE(closed->Active());
    ASSERT_EQ(closed->FieldDefs().Count(), 3);
    EXPECT_EQ(closed->FieldDefs()[1].DataType, data::ftMemo);
    EXPECT_EQ(closed->RestructureFieldDefs().Count(), 3);
    EXPECT_EQ(closed->RestructureFieldDefs().Find("TEXT")->DefaultValue().AsAnsiString(), "Neu");

    // A new record's memo takes its default text.
    closed->Open();
    closed->Append();
    EXPECT_EQ(closed->FieldByName("Text")->AsString(), "Neu");
    EXPECT_TRUE(closed->FieldByName("Leer")->IsNull());
    closed->Post();
    closed->Append();
    closed->FieldByName("Text")->SetAsString("Anders");
    closed->Post();
    EXPECT_EQ(Column(*closed, "Text"), "Neu,Anders");
    // An autoincrement column anywhere in the table.
    EXPECT_EQ(closed->LastAutoincValue("Nr"), 2);
}

TEST_F(TableComponent, RecordWindowReadsRowsByNumberWithoutMovingTheCurrentRecord)
{
    CreateApplicationTable("Adresse");
    auto t = Table("Adresse");
    t->Open();
    for (int i = 1; i <= 40; ++i) {
        t->Append();
        const int n = 41 - i;
        t->FieldByName("Name")->SetAsString("N" + std::string(n < 10 ? "0" : "") + std::to_string(n));
        t->Post();
    }
    t->SetIndexName("AdrName");  // Name ascending: record 1 holds N01 (AdrNr 40)
    t->SetRecNo(5);
    const int current = t->FieldByName("AdrNr")->AsInteger();
    std::vector<std::string> names;
    EXPECT_EQ(t->ReadRecordWindow(30, 20,
                                  [&](int recNo) {
                                      names.push_back(t->FieldByName("Name")->AsString());
                                      EXPECT_EQ(recNo, 29 + int(names.size()));
                                  }),
              11);
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names.front(), "N30");
    EXPECT_EQ(names.back(), "N40");
    EXPECT_EQ(t->RecNo(), 5);
    EXPECT_EQ(t->FieldByName("AdrNr")->AsInteger(), current);
    // The next edit changes the current record, not the last one read.
    t->Edit();
    t->FieldByName("Vorname")->SetAsString("Eva");
    t->Post();
    t->Next();
    t->Prior();
    EXPECT_EQ(t->FieldByName("AdrNr")->AsInteger(), current);
    EXPECT_EQ(t->FieldByName("Vorname")->AsString(), "Eva");

    t->SetFilter("AdrNr <= 10");
    t->SetFilteredProp(true);
    t->First();
    ASSERT_EQ(t->RecordCount(), 10);
    names.clear();
    t->ReadRecordWindow(9, 5, [&](int) { names.push_back(t->FieldByName("Name")->AsString()); });
    EXPECT_EQ(names, (std::vector<std::string> {"N39", "N40"}));
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "N31");
}

}  // namespace
}  // namespace engine
