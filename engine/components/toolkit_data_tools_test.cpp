// The toolkit's data tools (backup and restore, exports, import, filters
// and bulk changes) over tables of the engine with the program's own
// schema, through the table component as the program uses them.
#include "engine/components/table_test_support.h"

#include "toolkit/data_tools_test_support.h"
#include "toolkit/dataset_backup.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_export.h"
#include "toolkit/dataset_filters.h"
#include "toolkit/dataset_import.h"
#include "toolkit/dataset_structure.h"
#include "toolkit/dataset_work.h"
#include "toolkit/file_utils.h"
#include "toolkit/message_recorder.h"
#include "toolkit/messages.h"

#include "platform/rtl/dateutils.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

using namespace engine;
using namespace engine::table_testing;
using toolkit::testing::runCommand;
using toolkit::testing::shellQuote;

// Fixture for running the toolkit's functions on engine tables. While a test runs, messages go to
// rec, where a test can check that nothing was shown. fill writes a record whose values depend
// only on its number n, and snapshot turns a table into comparable text, so a round trip is
// checked by comparing two snapshots.
class ToolkitOnTables : public TableFixture {
protected:
    toolkit::RecordingMessageService rec;
    // Built on rec, so it has to go first: TearDown resets it before the base class cleans up, and
    // the declaration order gives the same result on destruction.
    std::unique_ptr<toolkit::ScopedMessageService> use;

    void SetUp() override
    {
        TableFixture::SetUp();
        use = std::make_unique<toolkit::ScopedMessageService>(rec);
        // The expected texts below depend on this: decimal comma ("1234,55") and dates as
        // day.month.year ("24.12.2026").
        rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
        // The list is shared by the whole process; without clearing it, errors left by an earlier
        // test would break the check for zero errors after the restore.
        toolkit::errorList().Clear();
    }
    void TearDown() override
    {
        use.reset();
        TableFixture::TearDown();
    }

    // A value of record n for every data field, by its type.
    static void fill(data::TDataSet& t, int n)
    {
        for (data::TField* f : t.Fields()) {
            const std::string name = f->FieldName();
            switch (f->DataType()) {
            case data::ftAutoInc:
                // Left unset, because the table gives out this number itself.
                break;
            case data::ftString: {
                std::string v = std::to_string(n) + " " + name.substr(0, 3) + " M\xC3\xBCller";
                // Record 2 carries a quote, an ampersand and angle brackets, which a text or XML
                // format has to escape to bring back unchanged.
                if (n == 2)
                    v = "O'Brien & <Co>";
                // Cut to the field's size, counted in bytes: for n = 1 and a field "Name" of size
                // 5, "1 Nam" is left.
                f->SetAsString(v.substr(0, std::min<size_t>(v.size(), size_t(f->Size()))));
                break;
            }
            case data::ftInteger:
            case data::ftSmallint:
            case data::ftWord:
                f->SetAsInteger(n * 7 + 1);
                break;
            case data::ftFloat:
                // 12.30 for n = 1, 24.55 for n = 2: fractions that have no exact binary form.
                f->SetAsFloat(n * 12.25 + 0.05);
                break;
            case data::ftBoolean:
                f->SetAsBoolean(n % 2 == 1);
                break;
            case data::ftDate:
            case data::ftDateTime:
                // Month and day stay valid for any n from 0 up, since the day never passes 28: n =
                // 4 gives 5 May 2026. The added 0.5 is half a day, so noon.
                f->SetAsDateTime(rtl::EncodeDate(2026, 1 + n % 12, 1 + n % 28) + 0.5);
                break;
            case data::ftMemo:
            case data::ftFmtMemo:
                f->SetAsString("Zeile 1\r\nZeile " + std::to_string(n));
                break;
            case data::ftBlob:
            case data::ftGraphic:
                // The length 3 is needed because the bytes begin with a zero, where a plain C
                // string would already end.
                f->SetAsString(std::string("\x00\x01\xFF", 3) + std::to_string(n));
                break;
            default:
                break;
            }
        }
    }

    // Every record as text, sorted.
    static std::vector<std::string> snapshot(data::TDataSet& t)
    {
        std::vector<std::string> rows;
        for (t.First(); !t.Eof(); t.Next()) {
            std::string row;
            // Null is written differently from an empty text, so a restore that turns one into the
            // other is noticed. Autoincrement fields are included, so changed key numbers show up
            // too.
            for (data::TField* f : t.Fields())
                row += f->FieldName() + "=" + (f->IsNull() ? "<null>" : f->AsString()) + "|";
            rows.push_back(row);
        }
        // Sorting makes the comparison independent of the order in which the table delivers its
        // rows.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::string file(const std::string& name) { return dir.File(name); }
};

TEST_F(ToolkitOnTables, BackupAndRestoreOfTheTwelveTablesKeepsValuesAndLinks)
{
    CreateApplicationTables();
    std::map<std::string, std::vector<std::string>> before;
    for (const app_schema::TableLayout& layout : app_schema::kSchema) {
        auto t = Table(layout.name);
        t->Open();
        // AufPos stays empty here; its rows need invoice numbers that still exist after the
        // deletion below, and are added once all tables are filled.
        const int rows = std::string(layout.name) == "AufPos" ? 0 : 4;
        for (int n = 1; n <= rows; ++n) {
            t->Append();
            fill(*t, n);
            t->Post();
        }
        if (std::string(layout.name) == "Auftrag" || std::string(layout.name) == "Adresse") {
            // A gap in the numbers: a restore must not close it.
            t->First();
            t->Next();
            t->Delete();
        }
        t->Close();
    }
    // Positions of the invoices 1, 3 and 4, with a gap in their own numbers.
    {
        auto pos = Table("AufPos");
        pos->Open();
        // Five positions, numbered 1 to 5, two each for invoices 1 and 4 and one for 3. fill puts
        // n * 7 + 1 into integer fields (8 for invoice 1), so the link is set after it.
        for (int invoice : {1, 3, 4, 4, 1}) {
            pos->Append();
            fill(*pos, invoice);
            pos->FieldByName("AuftrNr")->SetAsInteger(invoice);
            pos->Post();
        }
        // Removes position 1 and leaves 2 to 5; a restore that numbered afresh would give 1 to 4
        // and fail the snapshot comparison.
        pos->First();
        pos->Delete();
    }
    for (const app_schema::TableLayout& layout : app_schema::kSchema) {
        auto t = Table(layout.name);
        t->Open();
        // The snapshot is taken from the posted rows, so it holds what the table really stored,
        // not what fill handed over.
        before[layout.name] = snapshot(*t);
        ASSERT_TRUE(toolkit::dbBackup(t.get(), nullptr, file(std::string(layout.name) + ".cds"), false)) << layout.name;
    }
    EXPECT_TRUE(rec.shown.empty());

    // A new database file, restored table by table.
    Db.reset();
    Db.reset(NewDatabase("Firma", "neu.auf"));
    Db->CreateDatabase();
    Db->Open();
    CreateApplicationTables();
    for (const app_schema::TableLayout& layout : app_schema::kSchema) {
        SCOPED_TRACE(layout.name);
        auto t = Table(layout.name);
        t->Open();
        // The result is the number of restored records: 3 for Auftrag and Adresse after their
        // deletion, 4 for AufPos.
        EXPECT_EQ(toolkit::dbRestore(file(std::string(layout.name) + ".cds"), t.get()),
                  static_cast<int>(before[layout.name].size()));
        EXPECT_EQ(snapshot(*t), before[layout.name]);
        EXPECT_FALSE(t->ControlsDisabled());
    }
    EXPECT_EQ(toolkit::errorList().Count(), 0) << toolkit::errorList().Text();

    // The next numbers lie above the restored ones.
    auto invoices = Table("Auftrag");
    invoices->Open();
    invoices->Append();
    invoices->FieldByName("Name")->SetAsString("neu");
    invoices->Post();
    // The invoices 1, 3 and 4 were restored, so the next is 5; counting the rows would give 4, a
    // number already taken.
    EXPECT_EQ(invoices->FieldByName("AuftrNr")->AsInteger(), 5);
    auto positions = Table("AufPos");
    positions->Open();
    positions->Append();
    positions->FieldByName("AuftrNr")->SetAsInteger(5);
    positions->Post();
    // Same rule for the positions: 2 to 5 exist, so 6 follows, although there are only four rows.
    EXPECT_EQ(positions->FieldByName("PosNr")->AsInteger(), 6);
}

TEST_F(ToolkitOnTables, ExportsOfAnEngineTableReadBackByRealReaders)
{
    auto invoices = OpenInvoices({"M\xC3\xBCller & Co", "O'Brien <x>", "Meier"});
    invoices->SetName("tAuftrag");
    for (invoices->First(); !invoices->Eof(); invoices->Next()) {
        invoices->Edit();
        invoices->FieldByName("Total")->SetAsFloat(1234.55);
        invoices->FieldByName("Text")->SetAsString("a\r\nb");
        invoices->FieldByName("Erledigt")->SetAsBoolean(true);
        invoices->FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2026, 12, 24));
        invoices->Post();
    }
    // The arrow gives a column another heading: Name appears as Kunde in the workbook read below.
    const std::string fields = "AuftrNr;Name->Kunde;Total;Erledigt;Datum;Text";
    EXPECT_EQ(toolkit::exportFile(invoices.get(), file("a.xls"), fields), 3);
    EXPECT_EQ(toolkit::exportFile(invoices.get(), file("a.htm"), fields), 3);
    EXPECT_EQ(toolkit::exportFile(invoices.get(), file("a.xml"), fields), 3);
    EXPECT_EQ(toolkit::exportFile(invoices.get(), file("a.csv"), fields), 3);
    EXPECT_FALSE(invoices->ControlsDisabled());

    const std::string py = runCommand(
        "/usr/bin/python3 -c \"import xlrd,sys; s=xlrd.open_workbook(sys.argv[1], encoding_override='cp1252')"
        ".sheet_by_index(0); print([s.row_values(r) for r in range(s.nrows)])\" " +
        shellQuote(file("a.xls")));
    // Numbers come back as real numbers, while booleans and dates arrive as text and the CR LF in
    // the memo as a single line feed. Python prints the name with the apostrophe in double quotes,
    // hence the different quoting in that row.
    EXPECT_EQ(py, "[['AuftrNr', 'Kunde', 'Total', 'Erledigt', 'Datum', 'Text'], "
                  "[1.0, 'M\xC3\xBCller & Co', 1234.55, 'True', '24.12.2026', 'a\\nb'], "
                  "[2.0, \"O'Brien <x>\", 1234.55, 'True', '24.12.2026', 'a\\nb'], "
                  "[3.0, 'Meier', 1234.55, 'True', '24.12.2026', 'a\\nb']]\n");
    int status = 0;
    runCommand("xmllint --noout " + shellQuote(file("a.xml")), &status);
    EXPECT_EQ(status, 0);
    // The third tr holds the second record. The element is called Name here, not Kunde as in the
    // workbook.
    EXPECT_EQ(runCommand("xmllint --xpath 'string(//tr[3]/Name)' " + shellQuote(file("a.xml"))), "O'Brien <x>\n");
    runCommand("xmllint --html --noout " + shellQuote(file("a.htm")), &status);
    EXPECT_EQ(status, 0);
    std::ifstream html(file("a.htm"));
    std::string page((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
    // The heading is the name without the leading "t" of the component name set above.
    EXPECT_NE(page.find("<h1>Auftrag</h1>"), std::string::npos);

    // The .csv goes back into another table through the import.
    CreateApplicationTable("Adresse");
    auto addresses = Table("Adresse");
    addresses->Open();
    rtl::TStringList lines;
    // The lines come straight from the table, not from a.csv. Total is renamed to UST so that the
    // import finds a field of that name in Adresse.
    toolkit::exportText(invoices.get(), lines, "Name;Datum;Total->UST", true, 0, ";");
    EXPECT_EQ(toolkit::importText(lines, addresses.get()), 3);
    addresses->First();
    EXPECT_EQ(addresses->FieldByName("Name")->AsString(), "M\xC3\xBCller & Co");
    EXPECT_EQ(addresses->FieldByName("UST")->AsString(), "1234,55");
    EXPECT_DOUBLE_EQ(addresses->FieldByName("Datum")->AsDateTime(), rtl::EncodeDate(2026, 12, 24));
}

TEST_F(ToolkitOnTables, FiltersAndBulkToolsOnAnEngineTable)
{
    auto invoices = OpenInvoices({"M\xC3\xBCller", "M\xC3\xB6ller", "Mahler", "O'Brien", "Meier"});
    // The question mark stands for one character, not one byte: it matches the two-byte umlauts of
    // both names. "Mahler" lacks the double l and stays out.
    ASSERT_TRUE(toolkit::askFilter(invoices.get(), "Name", "M?ller"));
    EXPECT_EQ(invoices->RecordCount(), 2);
    ASSERT_TRUE(toolkit::askFilter(invoices.get(), "Name", "O'Brien"));
    EXPECT_EQ(invoices->RecordCount(), 1);
    // The quotes must remain part of the searched value. Were the text taken as a condition,
    // 'a'='a' would hold for every row and the count would be 5.
    ASSERT_TRUE(toolkit::askFilter(invoices.get(), "Name", "x' or 'a'='a"));
    EXPECT_EQ(invoices->RecordCount(), 0);
    // Numbers 4 and 5. The count also shows that a new question replaces the previous filter,
    // which matched nothing.
    ASSERT_TRUE(toolkit::askFilter(invoices.get(), "AuftrNr", ">=4"));
    EXPECT_EQ(invoices->RecordCount(), 2);
    ASSERT_TRUE(toolkit::askFilter(invoices.get(), "Name", "+Me"));
    EXPECT_EQ(invoices->RecordCount(), 1);
    // No invoice was given a Total, so all five match.
    ASSERT_TRUE(toolkit::askFilter(invoices.get(), "Total", "null"));
    EXPECT_EQ(invoices->RecordCount(), 5);
    // addFilter narrows what is already set: of the five rows, number 2 drops out.
    EXPECT_TRUE(toolkit::addFilter(invoices.get(), "[AuftrNr] <> 2"));
    EXPECT_EQ(invoices->RecordCount(), 4);
    ASSERT_TRUE(toolkit::askFilter(invoices.get(), "Name", ""));
    EXPECT_FALSE(invoices->Filtered());
    // The invoices get 20 to 24 December, so the filter "<22.12.2026" below keeps two of them, the
    // 20th and 21st.
    int day = 20;
    for (invoices->First(); !invoices->Eof(); invoices->Next()) {
        invoices->Edit();
        invoices->FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2026, 12, day++));
        invoices->Post();
    }
    ASSERT_TRUE(toolkit::askFilter(invoices.get(), "Datum", "<22.12.2026"));
    EXPECT_EQ(invoices->Filter(), "[Datum] < '22.12.2026'");
    EXPECT_EQ(invoices->RecordCount(), 2);
    ASSERT_TRUE(toolkit::askFilter(invoices.get(), "Name", ""));

    // Bulk changes on positions with an autoincrement key.
    auto positions = Table("AufPos");
    positions->Open();
    for (int i = 0; i < 4; ++i) {
        positions->Append();
        positions->FieldByName("AuftrNr")->SetAsInteger(1 + i % 2);
        positions->FieldByName("Menge")->SetAsFloat(1);
        positions->FieldByName("Bezeichnung")->SetAsString("Stift X");
        positions->Post();
    }
    std::vector<int> told;
    // The hook gets bookmarks of the changed records and moves the cursor to each. It refers to
    // the local vector, so the old hook must be put back before the test ends; an ASSERT that
    // leaves early in between would skip that.
    auto old = toolkit::setBulkChangeHook([&](data::TDataSet& d, const std::vector<data::TBookmark>& changed) {
        for (const auto& b : changed) {
            d.GotoBookmark(b);
            told.push_back(d.FieldByName("PosNr")->AsInteger());
        }
    });
    // Counts records, not assignments: two fields in four rows still give 4.
    EXPECT_EQ(toolkit::setValues(positions.get(), "Preis=10;Menge=2", 0), 4);
    EXPECT_EQ(told, (std::vector<int> {1, 2, 3, 4}));
    // Here "X" is only a part of "Stift X"; in the next call "10" is the whole value of Preis, and
    // its replacement "12,5" is read with the decimal comma.
    EXPECT_EQ(toolkit::replaceValues(positions.get(), "Bezeichnung", "X", 0, true, "Y"), 4);
    EXPECT_EQ(toolkit::replaceValues(positions.get(), "Preis", "10", 0, false, "12,5"), 4);
    toolkit::setBulkChangeHook(old);
    positions->First();
    EXPECT_EQ(positions->FieldByName("Bezeichnung")->AsString(), "Stift Y");
    EXPECT_DOUBLE_EQ(positions->FieldByName("Preis")->AsFloat(), 12.5);
    EXPECT_TRUE(toolkit::findRecord(positions.get(), "PosNr=3", 0, true));
    EXPECT_EQ(positions->FieldByName("PosNr")->AsInteger(), 3);
    // The copy of position 3 is a new record still waiting to be posted. Its key is empty until
    // Post, which gives it 5, the number after the existing 1 to 4.
    EXPECT_EQ(toolkit::dupRecord(positions.get()), 15);
    EXPECT_TRUE(positions->FieldByName("PosNr")->IsNull());
    positions->Post();
    EXPECT_EQ(positions->FieldByName("PosNr")->AsInteger(), 5);
    EXPECT_EQ(positions->FieldByName("Bezeichnung")->AsString(), "Stift Y");
}

TEST_F(ToolkitOnTables, AddressBlockAndStructureOfTheAddressTable)
{
    CreateApplicationTable("Adresse");
    auto a = Table("Adresse");
    a->Open();
    a->Append();
    // Only the first entry names std::pair; the element type of the list is deduced from it, so it
    // must stay spelled out.
    for (auto [f, v] : {std::pair {"Firma", "ACME"},
                        {"Anrede", "Herr"},
                        {"Vorname", "Max"},
                        {"Name", "Muster"},
                        {"Strasse", "Weg 1"},
                        {"Land", "AT"},
                        {"PLZ", "1010"},
                        {"Ort", "Wien"}})
        a->FieldByName(f)->SetAsString(v);
    a->Post();
    EXPECT_EQ(toolkit::getAdrBlock(a.get(), true), "ACME\r\nHerr Max Muster\r\nWeg 1\r\nAT-1010 Wien\r\n");
    rtl::TStringList lines;
    EXPECT_EQ(toolkit::listStructure(a.get(), lines), a->FieldCount());
    // Index 4 is the first field: four lines come before the field rows.
    EXPECT_EQ(lines[4], "1     Adrnr               AutoInc             A                   yes");
    rtl::TStringList sql;
    toolkit::mkCreateTable(a.get(), sql, true);
    EXPECT_EQ(sql[0], "Adrnr  AUTOINC,");
    EXPECT_EQ(sql[2], "Firma  CHAR(60),");
}

TEST_F(ToolkitOnTables, ListingsMergesAndCopiesOfAnEngineRecord)
{
    auto invoices = OpenInvoices({"Meier", "M\xC3\xBCller"});
    invoices->First();
    invoices->Edit();
    invoices->FieldByName("Ort")->SetAsString("Bern");
    invoices->FieldByName("Total")->SetAsFloat(12.5);
    invoices->Post();
    rtl::TStringList listing;
    toolkit::recordsToText(invoices.get(), listing, "AuftrNr;Name;Ort;Total", 90, 1);
    // Only the first of the two invoices is listed. Labels are padded so that values start in the
    // same column, after 14 characters.
    EXPECT_EQ(listing.Text(), "AuftrNr:      1\r\nName:         Meier\r\nOrt:          Bern\r\nTotal:        12,5\r\n");
    // Sets the row again rather than relying on where the listing left the cursor.
    invoices->First();
    // Field names in brackets are found regardless of case, as [auftrnr] and [ort] show, and the
    // result ends with a line break.
    EXPECT_EQ(toolkit::fillFieldText(invoices.get(), "Rechnung [auftrnr] an [Name] in [ort]"),
              "Rechnung 1 an Meier in Bern\r\n");

    CreateApplicationTable("Adresse");
    auto addresses = Table("Adresse");
    addresses->Open();
    invoices->First();
    // Of the four entries, Name, Ort and the constant Land=AT count. The count is what proves the
    // key was skipped, since the copied invoice also has number 1. The new record is left unposted
    // for the caller.
    EXPECT_EQ(toolkit::copyToNew(invoices.get(), addresses.get(), "Name,Ort,AuftrNr->Adrnr,Land=AT"), 3)
        << "the autoincrement key is left to the table";
    addresses->Post();
    EXPECT_EQ(addresses->FieldByName("Adrnr")->AsInteger(), 1);
    EXPECT_EQ(addresses->FieldByName("Land")->AsString(), "AT");
    EXPECT_EQ(addresses->FieldByName("Ort")->AsString(), "Bern");
}

TEST_F(ToolkitOnTables, ADatabaseInUseIsNotReplacedByACopy)
{
    auto invoices = OpenInvoices({"Meier"});
    const std::string db = dir.File("auftrag.auf");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the copy reads it.
    std::ofstream(dir.File("sicherung.auf"), std::ios::binary) << "VAD0IVEZOVAZ backup";
    const auto before = std::filesystem::file_size(db);
    EXPECT_THROW(toolkit::copyFile(dir.File("sicherung.auf"), db), rtl::EInOutError);
    // A copy that emptied the target before failing would show up here as a changed size.
    EXPECT_EQ(std::filesystem::file_size(db), before);
    // Reads the table again, so that the name checked next does not just come from the row already
    // in memory.
    invoices->Refresh();
    EXPECT_EQ(invoices->FieldByName("Name")->AsString(), "Meier") << "the open database is untouched";
}

}  // namespace
