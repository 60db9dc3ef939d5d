// Copy, import, export and batch move of table components: the
// application's tables into another encrypted file and back, the in-memory
// database, the six batch-move modes, import from and export into the
// platform's in-memory dataset, and the progress protocol.
#include "engine/base/errors.h"
#include "engine/components/database_component.h"
#include "engine/components/dialog_hooks.h"
#include "engine/components/table_component.h"
#include "engine/components/table_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "platform/db/client_dataset.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

// Runs each kind of transfer on small tables and compares what arrives with what was sent. Kunden
// builds a table from a map of numbers and names, Content reads one back into such a map, and Rows
// and IndexNames turn a table of any layout into comparable text. Tests with events collect the
// calls in vectors, and refusals are checked both as raised errors and as log text. Kunden and
// Content leave their table closed, so a transfer or a DeleteTable can follow directly.
class TableTransfer : public table_testing::TableFixture {
protected:
    // Row n's value of a field, by the field's type; BLOBs hold bytes of
    // every value (zeros included), texts umlauts.
    static void FillField(data::TField& field, int n)
    {
        using namespace data;
        // The values follow from n, so a lost or swapped row shows up in the comparison. A type
        // without a case, such as ftGuid, gets no value and its field stays null.
        switch (field.DataType()) {
        case ftString:
        case ftWideString:
            field.SetAsString(std::string("Ä") + std::to_string(n) + "ö");
            break;
        case ftSmallint:
        case ftWord:
            // Stays between 0 and 299, inside the range of both small types.
            field.SetAsInteger(n % 300);
            break;
        case ftInteger:
            field.SetAsInteger(n * 1000 + 7);
            break;
        case ftLargeint:
            // Needs more than 32 bits from n = 1 on: 10000000000 is above 4294967295, so a cut to
            // 32 bits would change the value.
            field.SetAsLargeInt(int64_t(n) * 10000000000LL);
            break;
        case ftFloat:
            // Quarters and halves have an exact binary form, so no rounding can blur the
            // comparison after a copy.
            field.SetAsFloat(n + 0.25);
            break;
        case ftCurrency:
            field.SetAsFloat(n * 1.5);
            break;
        case ftBoolean:
            field.SetAsBoolean(n % 2 == 1);
            break;
        case ftDate:
            field.SetAsDateTime(45000 + n);
            break;
        case ftTime:
            // A time is a fraction of a day: n = 5 gives 5/24, five o'clock.
            field.SetAsDateTime((n % 24) / 24.0);
            break;
        case ftDateTime:
            // The half adds noon to the day, so a lost time part would be noticed.
            field.SetAsDateTime(45000.5 + n);
            break;
        case ftMemo:
        case ftFmtMemo:
            field.SetAsString("Zeile " + std::to_string(n) + "\r\nüber zwei Zeilen");
            break;
        case ftBlob:
        case ftGraphic: {
            std::string bytes;
            // Row 1 gets 3001 bytes. As 7 and 256 have no common factor, 256 bytes in a row take
            // 256 different values; in row 1 byte 73 is zero, since 73 * 7 + 1 = 512.
            for (int i = 0; i < 3000 + n; ++i)
                bytes.push_back(static_cast<char>((i * 7 + n) & 0xFF));
            field.SetAsString(bytes);
            break;
        }
        default:
            break;  // autoincrement values come from the engine
        }
    }

    static void AppendRows(TDIZTable& table, int from, int count)
    {
        // Writes the rows from to from + count - 1: AppendRows(t, 1, 5) gives 1 to 5.
        for (int n = from; n < from + count; ++n) {
            table.Append();
            for (int f = 0; f < table.FieldCount(); ++f)
                FillField(*table.Fields()[f], n);
            table.Post();
        }
    }

    // Every record as text, field by field, in the table's order.
    static std::vector<std::string> Rows(TDIZTable& table)
    {
        std::vector<std::string> rows;
        // A table that came in open stays open but ends behind its last record; a closed one is
        // closed again.
        const bool wasActive = table.Active();
        table.Open();
        table.First();
        while (!table.Eof()) {
            std::string row;
            for (int f = 0; f < table.FieldCount(); ++f) {
                data::TField* field = table.Fields()[f];
                // Null gets a text of its own, so that it differs from an empty string in the
                // comparison.
                row += field->FieldName() + "=" + (field->IsNull() ? std::string("<null>") : field->AsString()) + "|";
            }
            rows.push_back(row);
            table.Next();
        }
        if (!wasActive)
            table.Close();
        return rows;
    }

    static std::vector<std::string> IndexNames(TDIZTable& table)
    {
        std::vector<std::string> names;
        // Refreshed first, since the component's list can be older than the stored table.
        table.IndexDefs().Update();
        for (int i = 0; i < table.IndexDefs().Count(); ++i)
            names.push_back(table.IndexDefs()[i].Name + ":" + table.IndexDefs()[i].Fields);
        // Sorted, so that two tables compare equal regardless of the order in which their indexes
        // are listed.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A table "Kunde" (Nr integer primary key, Name, Ort) with rows.
    std::unique_ptr<TDIZTable> Kunden(const std::string& name, const std::map<int, std::string>& rows,
                                      bool primary = true)
    {
        auto t = Table(name);
        t->FieldDefs().Add("Nr", data::ftInteger, 0, true);
        t->FieldDefs().Add("Name", data::ftString, 30);
        t->FieldDefs().Add("Ort", data::ftString, 30);
        // The index name contains the name of the table it was made for, and a copy keeps it:
        // KundeKopie still has pkKunde.
        if (primary)
            t->IndexDefs().Add("pk" + name, "Nr", data::TIndexOptions {data::ixPrimary});
        t->CreateTable();
        t->Open();
        // A map runs in ascending order and holds a key once, so the records are appended by
        // rising Nr without repeats.
        for (const auto& [nr, text] : rows) {
            t->Append();
            t->FieldByName("Nr")->SetAsInteger(nr);
            t->FieldByName("Name")->SetAsString(text);
            t->FieldByName("Ort")->SetAsString("Ort" + std::to_string(nr));
            t->Post();
        }
        t->Close();
        return t;
    }

    static std::map<int, std::string> Content(TDIZTable& t)
    {
        // Records with equal Nr would fall together here, so this suits only tables where Nr is
        // unique. Ort is not compared.
        std::map<int, std::string> out;
        t.Open();
        t.First();
        while (!t.Eof()) {
            out[t.FieldByName("Nr")->AsInteger()] = t.FieldByName("Name")->AsString();
            t.Next();
        }
        t.Close();
        return out;
    }
};

TEST_F(TableTransfer, ApplicationTablesToAnotherEncryptedFileAndBack)
{
    CreateApplicationTables();
    // One table of our own with the remaining field types.
    {
        auto t = Table("Typen");
        t->FieldDefs().Add("Klein", data::ftSmallint);
        t->FieldDefs().Add("Gross", data::ftLargeint);
        t->FieldDefs().Add("Betrag", data::ftCurrency);
        t->FieldDefs().Add("Zeit", data::ftTime);
        t->FieldDefs().Add("Kennung", data::ftGuid);
        // The unique index accepts the rows because AppendRows gives Gross a different value in
        // each.
        t->IndexDefs().Add("TypGross", "Gross", data::TIndexOptions {data::ixUnique});
        t->CreateTable();
    }
    std::vector<std::string> names;
    for (const app_schema::TableLayout& layout : app_schema::kSchema)
        names.push_back(layout.name);
    names.push_back("Typen");
    for (const std::string& name : names) {
        auto t = Table(name);
        t->Open();
        AppendRows(*t, 1, 5);
        // FillField leaves the GUID field null. One row gets a value by hand and four keep null,
        // so both cases are copied.
        if (name == "Typen") {
            t->First();
            t->Edit();
            t->FieldByName("Kennung")->SetAsString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
            t->Post();
        }
        t->Close();
    }

    std::unique_ptr<TDIZDatabase> other(NewDatabase("Other", "other.auf"));
    other->SetPassword("anderes Kennwort");
    other->SetCryptoAlgorithm(TDIZCryptoAlgorithm::craTwofish_256);
    other->CreateDatabase();

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto source = Table(name);
        // The destination is given as file and password, so CopyTable opens it through a component
        // of its own, although Other already stands for that file.
        ASSERT_TRUE(source->CopyTable(name, other->DatabaseFileName(), "anderes Kennwort"));
        auto copied = Table(name, "Other");
        EXPECT_EQ(Rows(*copied), Rows(*source));
        EXPECT_EQ(IndexNames(*copied), IndexNames(*source));
        EXPECT_EQ(copied->FieldCount(), source->FieldCount());

        // And back into the first file under another name.
        ASSERT_TRUE(copied->CopyTable(name + "Zurueck", Db->DatabaseFileName(), ""));
        // The suffix is needed because the original still exists in the first file, and a copy
        // does not overwrite by default.
        auto back = Table(name + "Zurueck");
        EXPECT_EQ(Rows(*back), Rows(*source));
        EXPECT_EQ(IndexNames(*back).size(), IndexNames(*source).size());
    }
    other->Close();

    // The other file is encrypted with its own password.
    std::unique_ptr<TDIZDatabase> wrong(NewDatabase("Wrong", "other.auf"));
    wrong->SetSilentMode(true);
    wrong->SetPassword("");
    EXPECT_THROW(wrong->Open(), EDIZException);
}

TEST_F(TableTransfer, CopyInsideTheDatabaseAndIntoMemory)
{
    auto source = Kunden("Kunde", {{1, "Meier"}, {2, "Müller"}, {3, "Schulz"}});
    EXPECT_TRUE(source->CopyTable("KundeKopie"));
    auto copy = Table("KundeKopie");
    EXPECT_EQ(Content(*copy), Content(*source));
    EXPECT_EQ(IndexNames(*copy), std::vector<std::string> {"pkKunde:Nr"});

    // An existing table without overwrite is refused; with it replaced.
    int32_t code = 0;
    // code stays 0 if nothing is raised, so the check after the handler also fails for a copy that
    // goes through.
    try {
        source->CopyTable("KundeKopie");
    } catch (const EDIZException& e) {
        code = e.NativeError;
        EXPECT_EQ(e.Message(),
                  "Table '" + Db->DatabaseFileName() + ".KundeKopie' already exists - Native error: 30448");
    }
    EXPECT_EQ(code, 30448);
    // Takes one record away, so that the 3 records found after overwriting prove a fresh copy and
    // not the old table.
    copy->Open();
    copy->First();
    copy->Delete();
    copy->Close();
    std::string log;
    bool cont = true;
    EXPECT_TRUE(
        source->CopyTable("KundeKopie", log, cont, "", "", TDIZTable::TCopyOptions {.OverwriteExistingTable = true}));
    EXPECT_EQ(log, "");
    EXPECT_EQ(Content(*copy).size(), 3u);

    // With ignoreErrors the refusal is logged and the result is false.
    log.clear();
    EXPECT_FALSE(source->CopyTable("KundeKopie", log, cont, "", "", TDIZTable::TCopyOptions {.IgnoreErrors = true}));
    EXPECT_NE(log.find("already exists"), std::string::npos);

    // MEMORY: created in the in-memory database; twice raises 10515.
    EXPECT_TRUE(source->CopyTable("KundeMem", "MEMORY", ""));
    auto mem = Table("KundeMem", "MEMORY");
    EXPECT_EQ(Content(*mem), Content(*source));
    code = 0;
    // The MEMORY target has an error code of its own, and the message shows MEMORY in the place of
    // the file name.
    try {
        source->CopyTable("KundeMem", "MEMORY", "");
    } catch (const EDIZException& e) {
        code = e.NativeError;
        EXPECT_EQ(e.Message(), "Table 'MEMORY.KundeMem' already exists - Native error: 10515");
    }
    EXPECT_EQ(code, 10515);
    mem->DeleteTable();

    // An open table keeps its place; a closed one stays closed.
    source->SetIndexName("pkKunde");
    source->Open();
    // FindKey searches the active index, hence the selection of pkKunde. Record 2 is in the
    // middle, so a table left at its start or end would not pass.
    ASSERT_TRUE(source->FindKey({rtl::Variant(2)}));
    EXPECT_TRUE(source->CopyTable("KundeZwei"));
    EXPECT_TRUE(source->Active());
    EXPECT_EQ(source->FieldByName("Nr")->AsInteger(), 2);
    source->Close();

    // A destination file that cannot be opened: raised, or logged with
    // ignoreErrors.
    EXPECT_THROW(source->CopyTable("X", dir.File("fehlt.auf"), ""), std::exception);
    log.clear();
    EXPECT_FALSE(
        source->CopyTable("X", log, cont, dir.File("fehlt.auf"), "", TDIZTable::TCopyOptions {.IgnoreErrors = true}));
    EXPECT_NE(log.find("fehlt.auf"), std::string::npos);
    // The early return after the failed open also has to close the table, which CopyTable had
    // opened for itself.
    EXPECT_FALSE(source->Active());
}

TEST_F(TableTransfer, CopyReportsProgressAndCanBeStopped)
{
    std::map<int, std::string> rows;
    for (int i = 1; i <= 100; ++i)
        rows[i] = "N" + std::to_string(i);
    auto source = Kunden("Kunde", rows);
    std::vector<std::string> events;
    source->BeforeCopy = [&](data::TDataSet&) { events.push_back("before"); };
    source->AfterCopy = [&](data::TDataSet&) { events.push_back("after"); };
    std::vector<int32_t> steps;
    // The first step at 50 or more turns cont off. In the window from 20 to 80 that falls before
    // the end, so part of the 100 records is missing.
    source->OnCopyProgress = [&](data::TComponent& sender, int32_t percent, bool& cont) {
        EXPECT_EQ(&sender, source.get());
        steps.push_back(percent);
        cont = percent < 50;
    };
    std::string log;
    bool cont = true;
    // A stopped copy still returns true; the stop shows in cont and in the log.
    EXPECT_TRUE(
        source->CopyTable("Teil", log, cont, "", "", TDIZTable::TCopyOptions {.MinProgress = 20, .MaxProgress = 80}));
    EXPECT_FALSE(cont);
    EXPECT_NE(log.find("Terminated by User."), std::string::npos);
    EXPECT_EQ(events, (std::vector<std::string> {"before", "after"}));
    ASSERT_FALSE(steps.empty());
    // The steps have to stay in the window given by MinProgress and MaxProgress instead of running
    // from 0 to 100.
    EXPECT_GE(steps.front(), 20);
    EXPECT_LE(steps.back(), 80);
    auto part = Table("Teil");
    EXPECT_LT(Content(*part).size(), 100u);
}

TEST_F(TableTransfer, BatchMoveModes)
{
    using enum TDIZBatchMoveType;
    // Key 1 exists only in the destination, 3 only in the source, and 2 and 5 in both with
    // different names, so each mode leaves a different result.
    const std::map<int, std::string> destination {{1, "alt1"}, {2, "alt2"}, {5, "alt5"}};
    const std::map<int, std::string> source {{2, "neu2"}, {3, "neu3"}, {5, "neu5"}};
    struct Case {
        TDIZBatchMoveType mode;
        std::map<int, std::string> expected;
    };
    // bmtAppend adds 3 and keeps alt2 and alt5; bmtAppendUpdate also renames 2 and 5; bmtDelete
    // removes 2 and 5 and leaves 1; bmtUpdate renames without adding 3; bmtSynchronize renames,
    // adds 3 and drops 1.
    const Case cases[] = {
        {bmtAppend, {{1, "alt1"}, {2, "alt2"}, {3, "neu3"}, {5, "alt5"}}},
        {bmtAppendUpdate, {{1, "alt1"}, {2, "neu2"}, {3, "neu3"}, {5, "neu5"}}},
        {bmtDelete, {{1, "alt1"}}},
        {bmtUpdate, {{1, "alt1"}, {2, "neu2"}, {5, "neu5"}}},
        {bmtSynchronize, {{2, "neu2"}, {3, "neu3"}, {5, "neu5"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        auto dst = Kunden("Ziel", destination);
        auto src = Kunden("Quelle", source);
        src->Open();
        dst->BatchMove(*src, c.mode);
        EXPECT_EQ(Content(*dst), c.expected);
        // The move must leave the source's records as they were, also when the second pass of a
        // synchronization searches them.
        EXPECT_EQ(Content(*src), source);
        // The next round creates both tables under the same names, so they have to go first.
        dst->DeleteTable();
        src->DeleteTable();
    }

    // bmtCopy: a missing table is created from the source, even from an
    // empty one; an existing table fails at the create.
    auto src = Kunden("Quelle", source);
    auto created = Table("Neu");
    // The component has no definitions of its own; BatchMove takes fields and indexes from the
    // source before it creates the table.
    created->BatchMove(*src, bmtCopy);
    EXPECT_EQ(Content(*created), source);
    auto empty = Kunden("Leer", {});
    auto fromEmpty = Table("NeuLeer");
    fromEmpty->BatchMove(*empty, bmtCopy);
    EXPECT_TRUE(fromEmpty->Exists());
    EXPECT_TRUE(Content(*fromEmpty).empty());
    EXPECT_THROW(fromEmpty->BatchMove(*empty, bmtCopy), EDIZException);

    // A missing destination in another mode is created too.
    auto appended = Table("NeuAppend");
    appended->BatchMove(*src, bmtAppend);
    EXPECT_EQ(Content(*appended), source);
}

TEST_F(TableTransfer, BatchMoveWithoutIndexesUsesATemporaryOneAndRestoresTheTable)
{
    using enum TDIZBatchMoveType;
    // The last argument leaves out the primary key, so BatchMove finds no index and has to make
    // one over Nr, Name and Ort.
    auto dst = Kunden("Ziel", {{1, "a"}, {2, "b"}}, false);
    auto src = Kunden("Quelle", {{2, "b"}, {3, "c"}}, false);
    src->Open();
    dst->Open();
    dst->Last();
    // Read from the table instead of written down, because without an index the order of the
    // records does not follow from the key.
    const std::string lastName = dst->FieldByName("Name")->AsString();
    std::vector<std::string> events;
    // The events belong to the destination but receive the source as their dataset; the texts make
    // that visible.
    dst->BeforeBatchMove = [&](data::TDataSet& ds) { events.push_back(&ds == src.get() ? "before(src)" : "before"); };
    dst->AfterBatchMove = [&](data::TDataSet& ds) { events.push_back(&ds == src.get() ? "after(src)" : "after"); };
    int steps = 0;
    dst->OnBatchMoveProgress = [&](data::TComponent& sender, int32_t percent, bool&) {
        EXPECT_EQ(&sender, src.get());
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
        ++steps;
    };
    // Record 2 agrees in Nr, Name and Ort, so it counts as present and is left alone; record 3 is
    // inserted.
    dst->BatchMove(*src, bmtAppend);
    EXPECT_EQ(events, (std::vector<std::string> {"before(src)", "after(src)"}));
    // One step for each of the two source records, at 50 and 100 percent.
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(dst->Active());
    EXPECT_EQ(dst->FieldByName("Name")->AsString(), lastName);
    // The temporary index must be neither selected nor left behind.
    EXPECT_EQ(dst->IndexName(), "");
    EXPECT_TRUE(IndexNames(*dst).empty());
    dst->Close();
    EXPECT_EQ(Content(*dst), (std::map<int, std::string> {{1, "a"}, {2, "b"}, {3, "c"}}));

    // Synchronizing two tables without indexes: the source gets a
    // temporary index for the look-ups, and loses it again.
    dst->BatchMove(*src, bmtSynchronize);
    EXPECT_EQ(Content(*dst), (std::map<int, std::string> {{2, "b"}, {3, "c"}}));
    EXPECT_TRUE(IndexNames(*src).empty());
}

TEST_F(TableTransfer, AFailedUpdateEndsTheMoveButRestoresTheTables)
{
    // The destination requires a name; the source has none for key 2, so
    // updating that record fails.  The move raises, and both datasets get
    // their display, index selection and master source back.
    auto dst = Table("Ziel");
    dst->FieldDefs().Add("Nr", data::ftInteger, 0, true);
    dst->FieldDefs().Add("Name", data::ftString, 30, true);
    // NachName is the selection that has to come back, NachNr the key for the move. Neither is
    // primary, so the move has to be told which one to use.
    dst->IndexDefs().Add("NachName", "Name", data::TIndexOptions {});
    dst->IndexDefs().Add("NachNr", "Nr", data::TIndexOptions {});
    dst->CreateTable();
    dst->Open();
    for (int nr : {1, 2}) {
        dst->Append();
        dst->FieldByName("Nr")->SetAsInteger(nr);
        dst->FieldByName("Name")->SetAsString("n" + std::to_string(nr));
        dst->Post();
    }
    dst->Close();
    auto src = Kunden("Quelle", {{2, ""}}, false);
    src->Open();
    src->First();
    src->Edit();
    // Makes the name null, the value that the destination's required field refuses.
    src->FieldByName("Name")->Clear();
    src->Post();

    dst->SetIndexName("NachName");
    int after = 0;
    dst->AfterBatchMove = [&](data::TDataSet&) { ++after; };
    // NachNr finds key 2, and the update fails on the null name. A failed insert would only have
    // been skipped, so the test needs a mode that updates.
    EXPECT_THROW(dst->BatchMove(*src, TDIZBatchMoveType::bmtUpdate, "NachNr"), std::exception);
    // The event comes from the failure guard, and once only, because the call at the normal end
    // was not reached.
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(dst->ControlsDisabled());
    EXPECT_FALSE(src->ControlsDisabled());
    EXPECT_EQ(dst->IndexName(), "NachName");
    // The caller named the key index, so no temporary one was made, and both permanent ones must
    // remain.
    EXPECT_EQ(IndexNames(*dst), (std::vector<std::string> {"NachName:Name", "NachNr:Nr"}));
    // Whatever state the failed move left, the table goes back to browsing and is closed, so that
    // Content reads the stored records.
    if (dst->Active()) {
        if (dst->State() != data::dsBrowse)
            dst->Cancel();
        dst->Close();
    }
    EXPECT_EQ(Content(*dst), (std::map<int, std::string> {{1, "n1"}, {2, "n2"}}));
}

TEST_F(TableTransfer, ExportIntoAnEngineTable)
{
    auto source = Kunden("Kunde", {{1, "Meier"}, {2, "Müller"}});
    // Has no definitions yet: ExportTable assigns the fields before it runs the callback, so
    // CreateTable finds them there.
    auto destination = Table("Export");
    std::string log;
    EXPECT_TRUE(source->ExportTable(
        *destination, [&] { destination->CreateTable(); }, log));
    EXPECT_EQ(log, "");
    // The export leaves its destination open for the caller, who has to close it.
    EXPECT_TRUE(destination->Active());
    destination->Close();
    EXPECT_EQ(Content(*destination), Content(*source));
}

TEST_F(TableTransfer, BatchMoveStopsWhenTheProgressSaysSo)
{
    std::map<int, std::string> rows;
    for (int i = 1; i <= 10; ++i)
        rows[i] = "x";
    auto src = Kunden("Quelle", rows);
    auto dst = Kunden("Ziel", {});
    // The step is asked before its record is moved, so the refusal at 40 percent keeps record 4
    // out.
    dst->OnBatchMoveProgress = [&](data::TComponent&, int32_t percent, bool& cont) { cont = percent < 40; };
    dst->BatchMove(*src, TDIZBatchMoveType::bmtAppend);
    // 10%, 20%, 30% moved; the step at 40% stops.
    EXPECT_EQ(Content(*dst).size(), 3u);
}

TEST_F(TableTransfer, ImportFromTheInMemoryDataset)
{
    data::TClientDataSet client;
    client.FieldDefs().Add("Nr", data::ftInteger, 0, true);
    client.FieldDefs().Add("Name", data::ftString, 20);
    client.FieldDefs().Add("Notiz", data::ftMemo);
    client.CreateDataSet();
    for (int i = 1; i <= 4; ++i) {
        client.Append();
        client.FieldByName("Nr")->SetAsInteger(i);
        client.FieldByName("Name")->SetAsString("Kunde ä" + std::to_string(i));
        client.FieldByName("Notiz")->SetAsString("Notiz " + std::to_string(i));
        client.Post();
    }
    data::TIndexDefs indexes;
    // Comes without a name, so the import has to call it idxPrimaryKey.
    indexes.Add("", "Nr", data::TIndexOptions {data::ixPrimary});
    // Has an expression but no fields; the import cannot take it over and has to log it.
    data::TIndexDef& expression = indexes.Add("NachAusdruck", "", data::TIndexOptions {});
    expression.Expression = "Upper(Name)";
    indexes.Add("NachName", "Name", data::TIndexOptions {data::ixCaseInsensitive});

    auto t = Table("Import");
    // Text from before the call has to stay in front of what the import adds.
    std::string log = "vorher;";
    // False because of the skipped index alone; the four records arrive all the same.
    EXPECT_FALSE(t->ImportTable(client, log, &indexes));
    EXPECT_EQ(log, "vorher;Cannot import index 'NachAusdruck'. Index type is not supported, index skipped");
    EXPECT_FALSE(t->Active());
    EXPECT_EQ(IndexNames(*t), (std::vector<std::string> {"NachName:Name", "idxPrimaryKey:Nr"}));
    t->SetIndexName("idxPrimaryKey");
    t->Open();
    EXPECT_EQ(t->RecordCount(), 4);
    ASSERT_TRUE(t->FindKey({rtl::Variant(3)}));
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Kunde ä3");
    EXPECT_EQ(t->FieldByName("Notiz")->AsString(), "Notiz 3");
    t->Close();

    // Without index definitions nothing is logged: true.
    auto plain = Table("ImportOhne");
    EXPECT_TRUE(plain->ImportTable(client));

    // A create error is logged, not raised.
    auto again = Table("Import");
    log.clear();
    // The table exists since the first import, so CreateTable fails.
    EXPECT_FALSE(again->ImportTable(client, log, nullptr));
    EXPECT_NE(log.find("Error importing table. Cannot create table due to error: "), std::string::npos);
}

// A BeforeImport that refuses ends the import with its error and leaves
// the database lock that the copy took free again: another thread of the
// process can take it.
TEST_F(TableTransfer, ARefusedImportGivesTheDatabaseLockBack)
{
    data::TClientDataSet client;
    client.FieldDefs().Add("Nr", data::ftInteger, 0, true);
    client.CreateDataSet();
    client.Append();
    client.FieldByName("Nr")->SetAsInteger(1);
    client.Post();

    auto t = Table("ImportAbgelehnt");
    // Raises when the table is already created, opened and locked, which is the moment at which
    // the lock could stay behind.
    t->BeforeImport = [](data::TDataSet&) { throw std::runtime_error("abgelehnt"); };
    std::string log;
    EXPECT_THROW(t->ImportTable(client, log, nullptr), std::runtime_error);
    // The error passed over the Close at the end of ImportTable, so the table is still open and
    // has its cursor.
    auto* cursor = dynamic_cast<TDIZLocalCursor*>(t->Handle());
    ASSERT_NE(cursor, nullptr);
    bool free = false;
    // The attempt needs another thread, because on the thread that took the lock try_lock would
    // tell nothing reliable. join comes before free is read, so the two threads do not use it at
    // the same time.
    std::thread([&] {
        free = cursor->DatabaseData()->Mutex().try_lock();
        if (free)
            cursor->DatabaseData()->Mutex().unlock();
    }).join();
    EXPECT_TRUE(free);
    t->Close();
}

TEST_F(TableTransfer, ImportLogsARecordThatCannotBeStored)
{
    // The third record repeats the primary key: it is logged by number and
    // left out, the others arrive.
    data::TClientDataSet client;
    client.FieldDefs().Add("Nr", data::ftInteger);
    client.FieldDefs().Add("Name", data::ftString, 10);
    client.CreateDataSet();
    // Number 2 comes twice. The client dataset has no index and takes both, so the clash arises
    // only in the import.
    for (int nr : {1, 2, 2, 3}) {
        client.Append();
        client.FieldByName("Nr")->SetAsInteger(nr);
        client.FieldByName("Name")->SetAsString("n" + std::to_string(nr));
        client.Post();
    }
    data::TIndexDefs indexes;
    indexes.Add("", "Nr", data::TIndexOptions {data::ixPrimary});
    auto t = Table("Doppelt");
    std::string log;
    EXPECT_FALSE(t->ImportTable(client, log, &indexes));
    // rfind from position 0 can match only at the very start, so this asks whether the log begins
    // with the text.
    EXPECT_EQ(log.rfind("Error importing table. Cannot copy data due to error: ", 0), 0u) << log;
    EXPECT_NE(log.find("Record #3 was not imported"), std::string::npos) << log;
    t->Open();
    // Records 1, 2 and 3 are there; only the repeated 2 is missing.
    EXPECT_EQ(t->RecordCount(), 3);
    t->Close();
}

TEST_F(TableTransfer, ExportIntoTheInMemoryDataset)
{
    auto source = Kunden("Kunde", {{1, "Meier"}, {2, "Müller"}});
    data::TClientDataSet client;
    bool created = false;
    std::string log;
    EXPECT_TRUE(source->ExportTable(
        client,
        [&] {
            created = true;
            // The definitions are assigned before the callback runs, so the three fields are
            // already there to create from.
            EXPECT_EQ(client.FieldDefs().Count(), 3);
            client.CreateDataSet();
        },
        log));
    EXPECT_TRUE(created);
    EXPECT_EQ(log, "");
    EXPECT_TRUE(client.Active());
    // Nr is required in the source; the export lifts that for the destination.
    EXPECT_FALSE(client.FieldByName("Nr")->Required);
    EXPECT_EQ(client.RecordCount(), 2);
    client.First();
    client.Next();
    EXPECT_EQ(client.FieldByName("Name")->AsString(), "Müller");
    // The source was closed before the export, so it has to be closed again afterwards.
    EXPECT_FALSE(source->Active());

    // A failing create is logged and the result is false.
    data::TClientDataSet other;
    log.clear();
    EXPECT_FALSE(source->ExportTable(
        other, [] { throw rtl::Exception("kein Platz"); }, log));
    // A failing create ends the export at once, so the log holds this one entry with its line
    // break and nothing from a copy.
    EXPECT_EQ(log, "Error exporting table. Cannot create table due to error: kein Platz\r\n");
}

// An export whose destination refuses a record logs it and answers false;
// the caller's events see the export in order, After also after the error.
TEST_F(TableTransfer, ExportLogsARecordTheDestinationRefuses)
{
    // Records 1 and 2 share the name Meier, so the unique index on Name refuses one of them.
    auto source = Kunden("Kunde", {{1, "Meier"}, {2, "Meier"}, {3, "Schulz"}});
    std::vector<std::string> events;
    source->BeforeExport = [&events](data::TDataSet&) { events.push_back("before"); };
    source->OnExportProgress = [&events](data::TComponent&, int32_t, bool&) {
        // Repeated steps become one entry, so the comparison does not depend on how often progress
        // is reported. back() needs an entry, and the Before event has made one.
        if (events.back() != "progress")
            events.push_back("progress");
    };
    source->AfterExport = [&events](data::TDataSet&) { events.push_back("after"); };
    auto target = Table("Ziel");
    std::string log;
    EXPECT_FALSE(source->ExportTable(
        *target,
        [&] {
            // The fields come from ExportTable; the callback adds only the index before it creates
            // the table.
            target->IndexDefs().Add("uName", "Name", data::TIndexOptions {data::ixUnique});
            target->CreateTable();
        },
        log));
    EXPECT_EQ(log.rfind("Error exporting table. Cannot copy data due to error: ", 0), 0u) << log;
    EXPECT_EQ(events, (std::vector<std::string> {"before", "progress", "after"}));
    target->Close();
    target->Open();
    // Two of the three records arrive: one Meier and Schulz.
    EXPECT_EQ(target->RecordCount(), 2);
}

TEST_F(TableTransfer, WaitDialogShowsLongOperationsUnlessSilent)
{
    std::vector<std::string> log;
    table_testing::RecordWaitDialogs(log);
    auto source = Kunden("Kunde", {{1, "a"}});
    // No events are set, so the Before step falls back to the dialog, for the batch move below as
    // well.
    source->CopyTable("Kopie");
    auto dst = Kunden("Ziel", {});
    dst->BatchMove(*source, TDIZBatchMoveType::bmtAppend);
    // Each show has its close, and the copy's dialog is gone before the batch move shows its own.
    EXPECT_EQ(log, (std::vector<std::string> {"show Copy Table...", "close", "show Batch Moving...", "close"}));
    log.clear();
    // Silent mode is set on the database and also holds for a table component made earlier.
    Db->SetSilentMode(true);
    source->CopyTable("Kopie2");
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace engine
