// The data module over the engine: opening the database, the table events
// and the invoice arithmetic on the current invoice, as event traces and
// stored values.
#include "app/data_module_test_support.h"

#include "engine/components/session_component.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_import.h"

#include <filesystem>
#include <fstream>

namespace app::testing {
namespace {

using toolkit::getFieldFloat;
using toolkit::getFieldInt;
using toolkit::getFieldText;

// The base class depends on Store, so the test bodies have to reach its members through this->.
// The subclass adds nothing but the suite name; set-up, helpers and recorders come from
// DataModuleTest.
template <class Store> class DataModuleRules : public DataModuleTest<Store> {
};
TYPED_TEST_SUITE(DataModuleRules, Stores);

TYPED_TEST(DataModuleRules, FirstStartCreatesTheDatabaseWithTheVersionRow)
{
    const std::string file = toolkit::dataDir + "auftrag.auf";
    // SetUp already ran DataModuleCreate, so the file has to be on disk before open() is called.
    ASSERT_TRUE(std::filesystem::exists(file));
    this->open();
    // The downcast holds because both stores of the suite derive from EngineStore.
    engine::TDIZDatabase& db = static_cast<EngineStore&>(this->dm->store()).database();
    rtl::TStringList names;
    db.GetTablesList(names);
    // Sorting makes the comparison independent of the order in which the engine lists its tables.
    names.Sort();
    EXPECT_EQ(names.CommaText(), "Adresse,Artikel,AufPos,Auftrag,Firma,Kat,Kontxt,MwSt,Status,Titel,Version,Waehrung");
    // A table component of its own reads the row through the database name, so the check does not
    // lean on the data module's datasets.
    engine::TDIZTable version;
    version.SetDatabaseName("Database");
    version.SetTableName("Version");
    version.Open();
    ASSERT_EQ(version.RecordCount(), 1);
    EXPECT_EQ(getFieldInt(&version, "ID"), 1);
    EXPECT_EQ(getFieldText(&version, "Bez"), "Auf");
    EXPECT_EQ(getFieldFloat(&version, "Nr"), 4);
    EXPECT_TRUE(version.FieldByName("Date")->IsNull());
    version.Close();
    for (data::TDataSet* ds : {&this->dm->aFirma(), &this->dm->aMwst(), &this->dm->aAuftrag(), &this->dm->aAdresse()})
        EXPECT_TRUE(ds->IsEmpty());
}

TYPED_TEST(DataModuleRules, SetActiveOpensInOrderAndShowsTheLastInvoice)
{
    // The first opening supplies three invoices, numbered 1 to 3. The database is then closed so
    // that the handlers below are in place before the opening under test.
    this->open();
    for (int i = 0; i < 3; ++i)
        this->newInvoice();
    this->dm->CloseDB();
    std::vector<std::string> opened;
    DataModule& dm = *this->dm;
    // The handlers hold a reference to the local list, so these datasets must not be opened again
    // after the test body ends. aKontxt is watched although the expected list lacks it: SetActive
    // has to leave it unopened.
    for (data::TDataSet* ds : {&dm.aAuftrag(), &dm.aPos(), &dm.aMwst(), &dm.aFirma(), &dm.aTitel(), &dm.aArtikel(),
                               &dm.aAdresse(), &dm.aKontxt()})
        ds->AfterOpen = [&opened](data::TDataSet& d) { opened.push_back(d.Name()); };
    // Forgets the captions and counts of the first opening. The data module holds a pointer to
    // this member, so it is overwritten in place.
    this->window = RecordingWindow();
    this->dm->SetActive();
    // The company table comes first, before the invoices; the handlers were attached in a
    // different order, so the list shows the order of opening.
    EXPECT_EQ(opened,
              (std::vector<std::string> {"aFirma", "aAuftrag", "aPos", "aMwst", "aTitel", "aArtikel", "aAdresse"}));
    // Three invoices were posted, so standing on number 3 means the last one is shown.
    EXPECT_EQ(getFieldInt(&dm.aAuftrag(), "AuftrNr"), 3);
    // The plain title is set first; the file path, shortened to 60 characters, is added by a
    // second call.
    ASSERT_EQ(this->window.captions.size(), 2u);
    EXPECT_EQ(this->window.captions[0], "Ostrafin");
    EXPECT_EQ(this->window.captions[1], "Ostrafin [" + toolkit::shortPath(dm.dbFile, 60) + "]");
    EXPECT_EQ(this->window.paramReads, 1);
    EXPECT_GE(this->window.shown, 1);
    EXPECT_EQ(dm.dbAdresse.DataSet(), &dm.aAdresse());
    EXPECT_TRUE(this->rec.shown.empty());
}

TYPED_TEST(DataModuleRules, SetActiveRefusesAFileThatIsNoDatabase)
{
    const std::string text = this->writeFile("daten/notiz.txt", "nur ein Text\n");
    // The INI value "DB" names the file that SetActive opens, so this points the data module at
    // the text file.
    toolkit::writeIni("", "DB", text);
    this->dm->SetActive();
    EXPECT_FALSE(this->dm->store().connected());
    ASSERT_EQ(this->rec.shown.size(), 1u);
    // The bytes \xC3\xA4 are the UTF-8 form of the a-umlaut, and the line break inside the message
    // is CR LF.
    EXPECT_EQ(this->rec.shown[0].text,
              "Datenbank mit Trasbel konvertieren oder\r\nein anderes DB Verzeichnis w\xC3\xA4hlen");
    EXPECT_EQ(this->rec.shown[0].kind, toolkit::MsgKind::Information);
    EXPECT_GE(this->window.shown, 1);  // the pages are hidden again
    EXPECT_FALSE(this->dm->aAuftrag().Active());
}

TYPED_TEST(DataModuleRules, SetActiveCreatesAMissingFolderThenAsks)
{
    const std::string file = (this->root / "neu" / "ordner" / "rechnungen.auf").string();
    toolkit::writeIni("", "DB", file);
    // Answers are queued before the call that asks; the recorder hands this one to the question
    // whether to create the database.
    this->rec.answers.push_back(toolkit::mrNo);
    this->dm->SetActive();
    // The folder is made before the question, so it exists even after a "No"; the answer decides
    // about the file alone.
    EXPECT_TRUE(std::filesystem::is_directory(this->root / "neu" / "ordner"));
    EXPECT_EQ(this->rec.texts(), std::vector<std::string> {"Datenbank neu erstellen"});
    EXPECT_FALSE(this->dm->store().connected());
    EXPECT_FALSE(std::filesystem::exists(file));

    this->rec.clear();
    // The same path again, now with "Yes": the folder is already there, and the file is created
    // and opened in one call.
    this->rec.answers.push_back(toolkit::mrYes);
    this->dm->SetActive();
    EXPECT_TRUE(this->dm->store().connected());
    EXPECT_TRUE(std::filesystem::exists(file));
}

TYPED_TEST(DataModuleRules, NewInvoiceDefaultsAndNumbers)
{
    this->open();
    data::TDataSet& a = this->dm->aAuftrag();
    a.Append();
    EXPECT_EQ(a.FieldByName("Datum")->AsDateTime(), rtl::Date());
    EXPECT_EQ(getFieldText(&a, "Titel"), "Rechnung");
    EXPECT_EQ(getFieldText(&a, "Land"), "");  // no INI value "Land"
    // SetUp switched autoRechNr off, so neither Append nor Post fills in the invoice number.
    EXPECT_TRUE(a.FieldByName("Rechnung")->IsNull());
    // AuftrNr stays null while the record is being inserted and is assigned by the post: null
    // here, 1 after Post.
    EXPECT_TRUE(a.FieldByName("AuftrNr")->IsNull());
    a.Post();
    EXPECT_TRUE(a.FieldByName("Rechnung")->IsNull());
    EXPECT_EQ(getFieldInt(&a, "AuftrNr"), 1);

    toolkit::writeIni("", "Land", "CH");
    // autoRechNr is a global switch; TearDown turns it off again, so it does not leak into the
    // next test.
    autoRechNr = true;
    a.Append();
    EXPECT_EQ(getFieldText(&a, "Land"), "CH");
    // The invoice posted above has a null Rechnung, so there is no largest number yet and counting
    // starts at 1.
    EXPECT_EQ(getFieldInt(&a, "Rechnung"), 1);  // the first number
    a.Post();
    a.Append();
    EXPECT_EQ(getFieldInt(&a, "Rechnung"), 2);
    // A cancelled invoice uses up no number: 2 was offered, nothing was stored, and 2 is offered
    // again.
    a.Cancel();
    EXPECT_EQ(this->dm->getNextRechNr(), 2);
    a.Edit();
    a.FieldByName("Rechnung")->SetAsInteger(12);
    a.Post();
    // The next number follows the largest one stored, 12 + 1 = 13; the gap from 2 to 11 is not
    // filled.
    EXPECT_EQ(this->dm->getNextRechNr(), 13);

    data::TDataSet& adr = this->dm->aAdresse();
    adr.Append();
    EXPECT_EQ(adr.FieldByName("Datum")->AsDateTime(), rtl::Date());
    adr.Cancel();
}

TYPED_TEST(DataModuleRules, FirstPositionOfAnUnpostedInvoicePostsTheInvoiceFirst)
{
    this->open();
    // The trace is attached after open(), so the events of opening the tables are not in the log.
    EventTrace trace;
    trace.attach(this->dm->aAuftrag(), "aAuftrag");
    trace.attach(this->dm->aPos(), "aPos");
    this->dm->aAuftrag().Append();
    data::TDataSet& p = this->dm->aPos();
    p.Append();
    // The invoice's post is nested in the position's BeforeInsert: a position needs the AuftrNr of
    // its invoice, and that number exists only once the invoice is posted. The trace writes a name
    // before it runs the handler, so nested events follow the outer one.
    EXPECT_EQ(trace.take(),
              (std::vector<std::string> {"aAuftrag.BeforeInsert", "aAuftrag.NewRecord", "aPos.BeforeInsert",
                                         "aAuftrag.BeforePost", "aAuftrag.AfterPost", "aPos.NewRecord"}));
    EXPECT_EQ(this->dm->aAuftrag().State(), data::dsBrowse);
    EXPECT_EQ(getFieldInt(&p, "AuftrNr"), 1);
    // Sort numbers run in steps of ten, so the first position gets 10. Menge starts at 1, which is
    // why setting the price alone gives a total of 19.90 below.
    EXPECT_EQ(getFieldInt(&p, "SortNr"), 10);
    EXPECT_EQ(getFieldFloat(&p, "Menge"), 1);
    p.FieldByName("Preis")->SetAsFloat(19.90);
    p.Post();
    // The invoice is recomputed and written once.
    EXPECT_EQ(trace.take(), (std::vector<std::string> {"aPos.BeforePost", "aPos.AfterPost", "aAuftrag.BeforeEdit",
                                                       "aAuftrag.BeforePost", "aAuftrag.AfterPost"}));
    EXPECT_DOUBLE_EQ(this->invoiceField("Total"), 19.90);
    // A post that changes no amount leaves the invoice alone.
    p.Edit();
    // Bezeichnung takes no part in the arithmetic, so the trace must show the position's own
    // events and none of the invoice.
    p.FieldByName("Bezeichnung")->SetAsString("Schraube");
    p.Post();
    EXPECT_EQ(trace.take(), (std::vector<std::string> {"aPos.BeforeEdit", "aPos.BeforePost", "aPos.AfterPost"}));
}

TYPED_TEST(DataModuleRules, PositionWithoutInvoiceIsRefused)
{
    this->open();
    data::TDataSet& p = this->dm->aPos();
    try {
        p.Append();
        // FAIL() returns from the test instead of throwing, so the handler below cannot swallow
        // it.
        FAIL() << "no error";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "Auftrag fehlt!");
    }
    // The refused Append must leave the table browsing, with no half-inserted record behind.
    EXPECT_EQ(p.State(), data::dsBrowse);
    EXPECT_TRUE(p.IsEmpty());
}

TYPED_TEST(DataModuleRules, PositionTotalsSortNumbersAndInvoiceTotals)
{
    this->open();
    this->addRate("N", 7.7);
    this->newInvoice();
    this->addPosition(3, 19.90, "N", 10);
    // 3 × 19.90 = 59.70, less 10 % = 53.73. The comparison is exact on purpose: the stored double
    // is 53.730000000000004, a neighbour of the literal 53.73, so a change in the order of
    // calculation or rounding shows up here.
    EXPECT_EQ(getFieldFloat(&this->dm->aPos(), "Total"), 53.730000000000004);
    this->addPosition(2, 10, "N");
    this->addPosition(1, 5, "X");  // no such rate: counted, no VAT
    EXPECT_EQ(this->sortNumbers(), (std::vector<int> {10, 20, 30}));
    // VAT added (no mode anywhere): 73.73 × 7.7 % = 5.677... → 5.68.
    EXPECT_DOUBLE_EQ(this->invoiceField("Netto"), 78.73);
    // Netto holds all three positions, 53.73 + 20 + 5 = 78.73, but the 5 with the unknown code "X"
    // stays out of the VAT base. The total is 78.73 + 5.68 = 84.41.
    EXPECT_DOUBLE_EQ(this->invoiceField("BetrMwst"), 5.68);
    EXPECT_DOUBLE_EQ(this->invoiceField("Total"), 84.41);

    // Deleting the middle one renumbers and recomputes.
    data::TDataSet& p = this->dm->aPos();
    p.First();
    p.Next();
    p.Delete();
    // The position numbered 30 moves up to 20. What remains is 53.73 + 5 = 58.73 net, and 53.73 ×
    // 7.7 % = 4.137 gives 4.14 VAT.
    EXPECT_EQ(this->sortNumbers(), (std::vector<int> {10, 20}));
    EXPECT_DOUBLE_EQ(this->invoiceField("Netto"), 58.73);
    EXPECT_DOUBLE_EQ(this->invoiceField("BetrMwst"), 4.14);

    // Rounding to 0.05 applies to the next computed totals.
    this->company.round05 = true;
    // Menge was 3 before, so writing it again changes no input; the post still computes the total
    // anew, and 53.73 becomes 53.75 at the coarser rounding.
    p.First();
    p.Edit();
    p.FieldByName("Menge")->SetAsFloat(3);
    p.Post();
    EXPECT_EQ(getFieldFloat(&p, "Total"), 53.75);

    // After the last position is gone the invoice holds zeros.
    while (!p.IsEmpty())
        p.Delete();
    EXPECT_EQ(this->invoiceField("Total"), 0);
    EXPECT_EQ(this->invoiceField("Netto"), 0);
    EXPECT_EQ(this->invoiceField("BetrMwst"), 0);
    // The zeros are written values: an invoice without positions gets 0 stored, not a null field.
    EXPECT_FALSE(this->dm->aAuftrag().FieldByName("Total")->IsNull());
}

TYPED_TEST(DataModuleRules, VatIncludedOrAddedAndTheReportLines)
{
    this->open();
    this->addRate("A", 7.7);
    this->addRate("B", 2.5);
    this->newInvoice();
    this->company.mode = 2;  // prices with VAT
    this->addPosition(1, 100, "A");
    // With the VAT inside the price, it is taken out of the gross amount: 100 × 7.7 / 107.7 =
    // 7.149..., rounded 7.15. The total stays 100 and the net is what remains, 92.85.
    EXPECT_DOUBLE_EQ(this->invoiceField("BetrMwst"), 7.15);
    EXPECT_DOUBLE_EQ(this->invoiceField("Total"), 100);
    EXPECT_DOUBLE_EQ(this->invoiceField("Netto"), 92.85);

    // The invoice's own mode 1 overrides the company's 2.
    data::TDataSet& a = this->dm->aAuftrag();
    a.Edit();
    a.FieldByName("MwStArt")->SetAsInteger(1);
    a.Post();
    // No position changes here, so the test calls calcAuftrag itself to bring the stored amounts
    // in line with the new mode: 100 net plus 7.70.
    EXPECT_TRUE(this->dm->calcAuftrag());
    EXPECT_DOUBLE_EQ(this->invoiceField("BetrMwst"), 7.7);
    EXPECT_DOUBLE_EQ(this->invoiceField("Total"), 107.7);
    EXPECT_DOUBLE_EQ(this->invoiceField("Netto"), 100);

    // Two rates: the rounded amounts are summed (0.51 + 0.51, not 1.03).
    data::TDataSet& p = this->dm->aPos();
    // The cursor still stands on the position of rate "A", so its price drops from 100 to 6.68.
    p.Edit();
    p.FieldByName("Preis")->SetAsFloat(6.68);
    p.Post();
    this->addPosition(1, 20.57, "B");
    // 6.68 × 7.7 % = 0.514 and 20.57 × 2.5 % = 0.514 are rounded to 0.51 per rate before they are
    // added. Rounding the sum 1.0286 once would give 1.03 and disagree with the printed lines.
    EXPECT_DOUBLE_EQ(this->invoiceField("BetrMwst"), 1.02);

    // getMwst fills parallel texts for the report: line n of each belongs to the same rate,
    // separated by CR LF. MwstBx is net plus VAT, as in 6.68 + 0.51 = 7.19. The decimal commas
    // come from the German format that SetUp installs.
    this->dm->getMwst();
    EXPECT_EQ(this->dm->MwstCx, "A\r\nB");
    EXPECT_EQ(this->dm->MwstSx, "7,70%\r\n2,50%");
    EXPECT_EQ(this->dm->MwstNx, "6,68\r\n20,57");
    EXPECT_EQ(this->dm->MwstBx, "7,19\r\n21,08");
    EXPECT_EQ(this->dm->Mwstx, "0,51\r\n0,51");
    EXPECT_EQ(this->dm->getWaehrung(), "CHF");
}

TYPED_TEST(DataModuleRules, PositionMoves)
{
    this->open();
    this->newInvoice();
    // The four different prices serve as names for the positions, since their sort numbers change
    // with each move.
    for (double preis : {1.0, 2.0, 3.0, 4.0})
        this->addPosition(1, preis);
    data::TDataSet& p = this->dm->aPos();
    // Walking the table leaves the cursor at the end, so a position has to be located again before
    // the next move.
    auto order = [&] {
        std::vector<int> out;
        for (p.First(); !p.Eof(); p.Next())
            out.push_back(static_cast<int>(getFieldFloat(&p, "Preis")));
        return out;
    };
    // ASSERT_TRUE needs a function returning void, and on failure it leaves the lambda but not the
    // test.
    auto gotoPreis = [&](double preis) { ASSERT_TRUE(p.Locate("Preis", rtl::Variant(preis), {})); };

    gotoPreis(3);
    // The position with price 3 changes places with the one before it, and the sort numbers are
    // dealt out again as 10, 20, 30, 40.
    this->dm->btUpClick();
    EXPECT_EQ(order(), (std::vector<int> {1, 3, 2, 4}));
    EXPECT_EQ(this->sortNumbers(), (std::vector<int> {10, 20, 30, 40}));
    gotoPreis(1);
    this->dm->btUpClick();  // the first stays first
    EXPECT_EQ(order(), (std::vector<int> {1, 3, 2, 4}));
    gotoPreis(1);
    this->dm->btDownClick();
    EXPECT_EQ(order(), (std::vector<int> {3, 1, 2, 4}));

    // Neither 0 nor a text that is no number is a valid target; both must leave the order as it
    // was.
    for (const char* answer : {"0", "abc"}) {
        this->rec.inputs.push_back(std::string(answer));
        gotoPreis(4);
        this->dm->btPosChgClick();
        EXPECT_EQ(order(), (std::vector<int> {3, 1, 2, 4})) << answer;
    }
    this->rec.inputs.push_back(std::string("1"));
    gotoPreis(4);
    this->dm->btPosChgClick();
    EXPECT_EQ(order(), (std::vector<int> {4, 3, 1, 2}));
    // A target past the end means the last place: with four positions, 99 moves the first one to
    // the end.
    this->rec.inputs.push_back(std::string("99"));
    gotoPreis(4);
    this->dm->btPosChgClick();
    EXPECT_EQ(order(), (std::vector<int> {3, 1, 2, 4}));
    ASSERT_FALSE(this->rec.asked.empty());
    EXPECT_EQ(this->rec.asked[0].caption, "Datensatz verschieben");
    EXPECT_EQ(this->rec.asked[0].prompt, "Auf Position (Nr)?");
}

TYPED_TEST(DataModuleRules, DeletingAnInvoiceDeletesItsPositionsWithoutRecomputing)
{
    this->open();
    this->newInvoice();
    for (int i = 0; i < 5; ++i)
        this->addPosition(1, 10);
    // The second invoice has a position too, so the test can tell whether the delete stays within
    // the first invoice.
    this->newInvoice();
    this->addPosition(2, 7);
    data::TDataSet& a = this->dm->aAuftrag();
    ASSERT_TRUE(a.Locate("AuftrNr", rtl::Variant(1), {}));
    EventTrace trace;
    trace.attach(a, "aAuftrag");
    trace.attach(this->dm->aPos(), "aPos");
    a.Delete();
    // The positions go while the invoice's BeforeDelete is running: their events lie between its
    // BeforeDelete and its AfterDelete, one pair for each of the five.
    std::vector<std::string> expected {"aAuftrag.BeforeDelete"};
    for (int i = 0; i < 5; ++i) {
        expected.push_back("aPos.BeforeDelete");
        expected.push_back("aPos.AfterDelete");
    }
    expected.push_back("aAuftrag.AfterDelete");
    EXPECT_EQ(trace.take(), expected);  // no invoice post, no renumbering
    EXPECT_FALSE(this->dm->store().inTransaction());
    // A table opened separately is not tied to the current invoice and shows the rows of every
    // invoice, so leftover positions of invoice 1 would be counted.
    engine::TDIZTable all;
    all.SetDatabaseName("Database");
    all.SetTableName("AufPos");
    all.Open();
    ASSERT_EQ(all.RecordCount(), 1);
    EXPECT_EQ(getFieldInt(&all, "AuftrNr"), 2);
}

TYPED_TEST(DataModuleRules, AFailedInvoiceDeleteKeepsItsPositions)
{
    this->open();
    this->newInvoice();
    this->addPosition(1, 10);
    this->addPosition(1, 20);
    data::TDataSet& a = this->dm->aAuftrag();
    // Another workstation holds the invoice: its own delete fails after
    // its positions went.
    engine::TDIZSession otherSession;
    // The second table gets a session and a database component of its own on the same file, so
    // that its lock belongs to someone other than the data module.
    otherSession.SetSessionName("Zweit");
    otherSession.Open();
    engine::TDIZDatabase otherDb;
    otherDb.SetDatabaseName("Zweit");
    otherDb.SetSessionName("Zweit");
    otherDb.SetMultiUser(true);
    otherDb.SetDatabaseFileName(this->dm->dbFile);
    engine::TDIZTable other;
    other.SetDatabaseName("Zweit");
    other.SetSessionName("Zweit");
    other.SetTableName("Auftrag");
    other.Open();
    // There is just one invoice, so the row the table opens on is the one deleted below. The edit
    // holds it until Cancel.
    other.Edit();
    EXPECT_THROW(a.Delete(), rtl::Exception);
    other.Cancel();
    other.Close();
    // The failed delete must roll its transaction back: none is left open, both positions are
    // there again, and the total is still 10 + 20 = 30.
    EXPECT_FALSE(this->dm->store().inTransaction());
    EXPECT_EQ(a.RecordCount(), 1);
    EXPECT_EQ(this->dm->aPos().RecordCount(), 2);
    EXPECT_DOUBLE_EQ(this->invoiceField("Total"), 30);
}

TYPED_TEST(DataModuleRules, APositionWhoseTotalCannotBeComputedIsNotPosted)
{
    this->open();
    this->newInvoice();
    this->addPosition(1, 10);
    data::TDataSet& p = this->dm->aPos();
    p.Edit();
    // 1e300 × 1e300 exceeds the largest double, about 1.8e308, so the product is no finite number
    // and cannot be stored as a total.
    p.FieldByName("Menge")->SetAsFloat(1e300);
    p.FieldByName("Preis")->SetAsFloat(1e300);
    // dbCmd reports the failure by returning false and showing the message, where a direct Post
    // would leave the exception to the caller.
    EXPECT_FALSE(toolkit::dbCmd(&p, "post", true));
    ASSERT_EQ(this->rec.shown.size(), 1u);
    EXPECT_NE(this->rec.shown[0].text.find("Das Total der Position kann nicht berechnet werden"), std::string::npos);
    // The refused post leaves the record in edit mode; Cancel drops the huge values and the stored
    // total of 10 is back.
    p.Cancel();
    EXPECT_EQ(getFieldFloat(&p, "Total"), 10);
    EXPECT_DOUBLE_EQ(this->invoiceField("Total"), 10);
}

TYPED_TEST(DataModuleRules, BulkChangedPositionsAreRecomputedOnceAtTheEnd)
{
    this->open();
    this->newInvoice();
    data::TDataSet& p = this->dm->aPos();
    EventTrace trace;
    trace.attach(this->dm->aAuftrag(), "aAuftrag");
    // Disabled controls mark a bulk change: positions still get their own totals, while the
    // invoice waits for EnableControls.
    p.DisableControls();
    for (double preis : {1.5, 2.25, 3.0}) {
        p.Append();
        p.FieldByName("Menge")->SetAsFloat(2);
        p.FieldByName("Preis")->SetAsFloat(preis);
        p.Post();
        EXPECT_EQ(getFieldFloat(&p, "Total"), 2 * preis);  // each gets its total
    }
    EXPECT_TRUE(trace.log.empty());  // the invoice is not touched meanwhile
    p.EnableControls();
    EXPECT_EQ(trace.take(),
              (std::vector<std::string> {"aAuftrag.BeforeEdit", "aAuftrag.BeforePost", "aAuftrag.AfterPost"}));
    // The positions are 2 × 1.5, 2 × 2.25 and 2 × 3, that is 3 + 4.5 + 6 = 13.5, written in a
    // single edit of the invoice.
    EXPECT_DOUBLE_EQ(this->invoiceField("Total"), 13.5);

    // A bulk delete renumbers the rest and recomputes once.
    p.DisableControls();
    p.First();
    p.Delete();
    p.EnableControls();
    // Deleting the position worth 3 leaves 4.5 + 6 = 10.5, and the two others move up to 10 and
    // 20.
    EXPECT_EQ(this->sortNumbers(), (std::vector<int> {10, 20}));
    EXPECT_DOUBLE_EQ(this->invoiceField("Total"), 10.5);

    // The toolkit's bulk tool: a discount on every position.
    trace.take();
    // The result is the number of changed positions. Half of 4.5 and 6 gives 2.25 + 3 = 5.25,
    // again with one write of the invoice; the log was emptied before so that the bulk delete does
    // not count.
    EXPECT_EQ(toolkit::setValues(&p, "Rabatt=50"), 2);
    EXPECT_EQ(trace.take(),
              (std::vector<std::string> {"aAuftrag.BeforeEdit", "aAuftrag.BeforePost", "aAuftrag.AfterPost"}));
    EXPECT_DOUBLE_EQ(this->invoiceField("Total"), 5.25);
    p.First();
    EXPECT_EQ(getFieldFloat(&p, "Total"), 2.25);
}

TYPED_TEST(DataModuleRules, ATakenInvoiceNumberIsReplacedByTheNextFreeOne)
{
    this->open();
    autoRechNr = true;
    this->newInvoice();  // number 1
    data::TDataSet& a = this->dm->aAuftrag();
    a.Append();
    // Append has already proposed 2; overwriting it with 1 produces a number that another invoice
    // holds at the time of the post.
    a.FieldByName("Rechnung")->SetAsInteger(1);  // as a second workstation would have got it
    a.Post();
    // The clash is settled inside the post: the invoice is stored under the next free number and
    // the user is told, instead of the post failing.
    EXPECT_EQ(getFieldInt(&a, "Rechnung"), 2);
    EXPECT_EQ(this->rec.texts(),
              std::vector<std::string> {
                  "Die Rechnungsnummer 1 ist schon vergeben; die Rechnung erh\xC3\xA4lt die Nummer 2."});
    EXPECT_FALSE(this->dm->store().inTransaction());
    // Editing the invoice without touching its number checks nothing.
    this->rec.clear();
    a.Edit();
    a.FieldByName("Name")->SetAsString("Muster");
    a.Post();
    EXPECT_TRUE(this->rec.shown.empty());
}

TYPED_TEST(DataModuleRules, AufFilterKeepsTheCurrentInvoice)
{
    this->open();
    for (int i = 0; i < 4; ++i)
        this->newInvoice();
    data::TDataSet& a = this->dm->aAuftrag();
    // The filter hides invoice 1, so three of four are visible. Standing on 3, neither the first
    // nor the last, shows that the position is truly kept.
    a.SetFilter("AuftrNr > 1");
    a.SetFilteredProp(true);
    ASSERT_TRUE(a.Locate("AuftrNr", rtl::Variant(3), {}));
    this->dm->AufFilter();
    EXPECT_FALSE(a.Filtered());
    EXPECT_EQ(getFieldInt(&a, "AuftrNr"), 3);
    EXPECT_EQ(a.RecordCount(), 4);
    // The second call finds no filter and must not move the cursor.
    this->dm->AufFilter();  // unfiltered: untouched
    EXPECT_EQ(getFieldInt(&a, "AuftrNr"), 3);
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

TYPED_TEST(DataModuleRules, IndexesOfAnotherCollationAreRebuiltWhenTheUserAgrees)
{
    // A database whose indexes were built under another collation.
    this->dm->CloseDB();
    // The file made by SetUp has indexes of the default collation. It is closed and removed so
    // that a new one can be built under another.
    const std::string file = toolkit::dataDir + "auftrag.auf";
    std::filesystem::remove(file);
    {
        // The destructor puts the default collation back at the end of the block, after CloseDB,
        // so everything done under "sv" is finished by then. The constructor uses EXPECT because
        // ASSERT cannot be used in one.
        struct Swedish {
            Swedish() { EXPECT_TRUE(rtl::SetCollationLocale("sv")); }
            ~Swedish() { rtl::SetCollationLocale(""); }
        } collation;
        this->dm->store().setFileName(file);
        this->dm->CreaDB();
        this->dm->SetActive();
        // One row of data, so that the record count after the rebuild shows that the contents were
        // kept.
        this->addRate("N", 8.1);
        this->dm->CloseDB();
    }

    this->rec.clear();
    // Declining leaves the database closed, with one question asked; the file is still in its old
    // state for the second try.
    this->rec.answers.push_back(toolkit::mrNo);
    this->dm->SetActive();
    EXPECT_FALSE(this->dm->store().connected());
    ASSERT_EQ(this->rec.shown.size(), 1u);
    EXPECT_NE(this->rec.shown[0].text.find("Indizes jetzt neu aufbauen?"), std::string::npos);
    EXPECT_EQ(this->rec.shown[0].kind, toolkit::MsgKind::Confirmation);

    this->rec.clear();
    this->rec.answers.push_back(toolkit::mrYes);
    this->dm->SetActive();
    EXPECT_TRUE(this->dm->store().connected());
    EXPECT_EQ(this->dm->aMwst().RecordCount(), 1);
    // Once rebuilt, the next open asks nothing.
    this->rec.clear();
    // SetActive opens the same file again; a second question here would mean that the rebuild did
    // not record the new collation.
    this->dm->SetActive();
    EXPECT_TRUE(this->dm->store().connected());
    EXPECT_TRUE(this->rec.shown.empty());
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

// The VAT query fails after the position was posted.
class FailingVatStore : public ComputedQueryStore {
public:
    // Only the VAT query fails, and only while the flag is set; the other two still answer, so the
    // sum of the positions is available when the VAT is not.
    data::TDataSet& runQuery(Query which, std::optional<int> nr) override
    {
        if (which == Query::MwstPos && fail)
            throw rtl::EDatabaseError("Tabelle MwSt ist gesperrt");
        return ComputedQueryStore::runQuery(which, nr);
    }
    bool fail = false;
};

using FailingVat = DataModuleTest<FailingVatStore>;

TEST_F(FailingVat, AFailedVatComputationStoresNothingAndIsShown)
{
    open();
    addRate("N", 8.1);
    newInvoice();
    addPosition(1, 100, "N");
    EXPECT_DOUBLE_EQ(invoiceField("Total"), 108.1);
    // The flag is set after a first good computation, 100 + 8.10 = 108.10, so there are stored
    // amounts that must survive the failure.
    static_cast<FailingVatStore&>(dm->store()).fail = true;
    rec.clear();
    addPosition(1, 50, "N");
    EXPECT_DOUBLE_EQ(invoiceField("Total"), 108.1);  // not a partial 158.1
    EXPECT_DOUBLE_EQ(invoiceField("BetrMwst"), 8.1);
    // No edit of the invoice may be left pending; otherwise a later post could write half-computed
    // amounts.
    EXPECT_EQ(dm->aAuftrag().State(), data::dsBrowse);
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_NE(rec.shown[0].text.find("Tabelle MwSt ist gesperrt"), std::string::npos);
    static_cast<FailingVatStore&>(dm->store()).fail = false;
    // With the query working again, a recomputation catches up on the position posted meanwhile:
    // 150 × 8.1 % = 12.15, in total 162.15.
    EXPECT_TRUE(dm->calcAuftrag());
    EXPECT_DOUBLE_EQ(invoiceField("Total"), 162.15);
}

// Without a company page the company record's own values count.
using CompanyRecord = DataModuleTest<ComputedQueryStore>;

TEST_F(CompanyRecord, RoundingAndVatModeComeFromTheCompanyRecord)
{
    // Without a settings object the data module turns to aFirma, which is still empty for the
    // first position.
    dm->setCompanySettings(nullptr);
    open();
    addRate("N", 7.7);
    newInvoice();
    addPosition(3, 19.90, "N", 10);  // no company record: 0.01, VAT added
    EXPECT_EQ(toolkit::getFieldFloat(&dm->aPos(), "Total"), 53.730000000000004);
    // 53.73 × 7.7 % = 4.137, rounded 4.14, added to 53.73 gives 57.87.
    EXPECT_DOUBLE_EQ(invoiceField("Total"), 57.87);
    data::TDataSet& firma = dm->aFirma();
    firma.Append();
    firma.FieldByName("Waehrung")->SetAsString("EUR");
    firma.Post();  // Rund05 null: still 0.01
    addPosition(3, 19.90, "N", 10);
    EXPECT_EQ(toolkit::getFieldFloat(&dm->aPos(), "Total"), 53.730000000000004);
    // The record just posted is still current, so this changes the same company instead of adding
    // one.
    firma.Edit();
    firma.FieldByName("Rund05")->SetAsBoolean(true);
    firma.FieldByName("MwStArt")->SetAsInteger(2);
    firma.Post();
    // Settings apply when a position is posted, so a new position is needed to see them;
    // addPosition leaves it current for the check below.
    addPosition(3, 19.90, "N", 10);
    EXPECT_EQ(toolkit::getFieldFloat(&dm->aPos(), "Total"), 53.75);
    EXPECT_TRUE(dm->isMwstInkl());
    EXPECT_EQ(dm->getWaehrung(), "EUR");
}

}  // namespace
}  // namespace app::testing
