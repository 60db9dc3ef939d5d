// The invoice and position pages over a real database: the commands of
// their tool bars, the article lookup by number, the head labels, the
// copies between invoices, addresses and articles (a copy into a shorter
// field says what was cut), and pictures of both pages (screenshots/ beside
// the test program).
#include "app/ui/invoice_page.h"
#include "app/ui/main_window.h"
#include "app/ui/position_page.h"
#include "app/ui/program_windows.h"

#include "app/data_module_test_support.h"
#include "platform/rtl/dateutils.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/widget_test_support.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/db_form_qt.h"
#include "toolkit/field_access.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace app::testing {
namespace {

// Runs the real main window over a test database. The record form belongs to the fixture, so a
// test can press its buttons while a command waits for it, and messages are collected in rec,
// which also supplies the queued answers.
class InvoicePages : public DataModuleTest<ProgramStore> {
protected:
    void SetUp() override
    {
        DataModuleTest<ProgramStore>::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so the missing data module
        // has to be noticed here before the window uses it.
        if (!dm)
            return;
        // The page commands fetch the record form from appForms() and do nothing when it is not
        // set.
        appForms().recordForm = &pick;
        form = std::make_unique<TMainForm>();
        form->setDataModule(dm.get());
        form->show();
        QApplication::processEvents();
        // The pages are taken only once the store is connected; a failure here ends SetUp and
        // gtest skips the test body.
        ASSERT_TRUE(dm->store().connected());
        inv = form->invoicePage;
        pos = form->positionPage;
    }
    void TearDown() override
    {
        // The order matters: the window goes first because it uses the data module, then
        // appForms() drops its pointer to the fixture's pick, and last the base class cleans up. A
        // test that failed early may have no window, hence the check.
        if (form)
            form->close();
        form.reset();
        appForms() = AppForms();
        DataModuleTest<ProgramStore>::TearDown();
    }

    void addArticle(const std::string& nr, const std::string& text, double preis, const std::string& mwst,
                    const std::string& bemerkung = "")
    {
        data::TDataSet& a = dm->aArtikel();
        a.Append();
        a.FieldByName("ArtikelNr")->SetAsString(nr);
        a.FieldByName("Bezeichnung")->SetAsString(text);
        a.FieldByName("Preis")->SetAsFloat(preis);
        a.FieldByName("MwstC")->SetAsString(mwst);
        a.FieldByName("Einheit")->SetAsString("Stk");
        // Without a remark the field is left unset, not filled with an empty text.
        if (!bemerkung.empty())
            a.FieldByName("Bemerkung")->SetAsString(bemerkung);
        a.Post();
    }

    // Answers the record form's next pick with OK on the record its
    // dataset stands on.
    void pickCurrentRecord()
    {
        // Must be called before the command that opens the form: the command blocks in the form's
        // modal loop, and the queued click runs there.
        QTimer::singleShot(0, &pick, [this] { pick.btOk->click(); });
    }

    static void shoot(QWidget& w, const QString& name)
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        // Beside the test program (the test runs in a folder of its own).
        const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / name.toStdString()).string())));
    }

    toolkit::TDBForm pick;
    std::unique_ptr<TMainForm> form;
    TInvoicePage* inv = nullptr;
    TPositionPage* pos = nullptr;
};

TEST_F(InvoicePages, NewInvoiceNumberAndHeadLabels)
{
    data::TDataSet& a = dm->aAuftrag();
    newInvoice();
    toolkit::setFieldText(&a, "Rechnung", 7);
    a.Post();
    newInvoice();
    // The number is noted so that the filter below can match exactly this invoice.
    const int second = toolkit::getFieldInt(&a, "AuftrNr");
    // "Neue Rechnung" on a filtered list: the filter goes, the new invoice shows.
    a.SetFilter("AuftrNr = " + std::to_string(second));
    a.SetFilteredProp(true);
    // The new invoice gets another number and would be hidden by the filter, so the command has to
    // lift it.
    inv->Auftragleer1->trigger();
    EXPECT_FALSE(a.Filtered());
    EXPECT_EQ(a.State(), data::dsInsert);
    EXPECT_EQ(toolkit::getFieldText(&a, "Titel"), "Rechnung");
    a.Post();
    // Two invoices from newInvoice() and one from the button.
    EXPECT_EQ(a.RecordCount(), 3);

    // "Rechnung Nr. einfügen" overwrites a number already there.
    toolkit::setFieldText(&a, "Rechnung", 3);
    a.Post();
    inv->btRechNr->click();
    EXPECT_EQ(a.State(), data::dsEdit);
    // The next number follows the highest in use, the 7 of the first invoice, and not the 3 that
    // stood in this record, which would give 4.
    EXPECT_EQ(toolkit::getFieldInt(&a, "Rechnung"), 8);
    toolkit::setFieldText(&a, "AuftrZNr", "A7");
    a.Post();
    // The label joins the order number and the additional number with a slash.
    EXPECT_EQ(pos->lRGNr->text().toStdString(), toolkit::getFieldText(&a, "AuftrNr") + "/A7");

    addRate("1", 19);
    addPosition(1, 1234.5, "1");
    // 1234.50 * 1.19 is 1469.055, so this also shows the half cent being rounded up.
    EXPECT_EQ(inv->lTotal1->text(), "1.469,06");  // 1234.50 and 19 % VAT
    EXPECT_EQ(pos->lTotal2->text(), "1.469,06");
    EXPECT_TRUE(rec.shown.empty());
}

TEST_F(InvoicePages, PositionsFromArticlesAndTheArticleLookup)
{
    addRate("1", 19);
    addArticle("A7", "Schraube M6", 19.90, "1", "verzinkt");
    addArticle("B2", "Mutter M6", 2.50, "1");
    newInvoice();
    form->PageControl1->setCurrentWidget(form->tabRgPos);

    // "Neu von Artikel" on an invoice without positions.
    dm->aArtikel().Locate("ArtikelNr", std::string("A7"), {});
    // The article dataset was moved to A7 just before, as the pick takes the record it stands on
    // and B2 was added last.
    pickCurrentRecord();
    pos->btPosArt->trigger();
    data::TDataSet& p = dm->aPos();
    ASSERT_EQ(p.RecordCount(), 1);
    EXPECT_EQ(p.State(), data::dsBrowse);
    EXPECT_EQ(toolkit::getFieldText(&p, "ArtikelNr"), "A7");
    EXPECT_EQ(toolkit::getFieldFloat(&p, "Menge"), 1);
    EXPECT_EQ(toolkit::getFieldText(&p, "Text"), "verzinkt");
    EXPECT_EQ(toolkit::getFieldText(&p, "MwStC"), "1");
    EXPECT_NEAR(toolkit::getFieldFloat(&p, "Total"), 19.90, 1e-9);
    // 19.90 * 1.19 is 23.681, while the invoice keeps whole cents; the tolerance of 0.006 covers
    // that rounding.
    EXPECT_NEAR(invoiceField("Total"), 19.90 * 1.19, 0.006);

    // An empty position, then the article number typed in another case.
    pos->btPosNew->trigger();
    EXPECT_EQ(p.State(), data::dsInsert);
    pos->edRgArtNr->setFocus();
    // Enter and exit are called by hand as a pair around the typing, so the lookup does not depend
    // on real focus changes.
    pos->edArtNrEnter();
    pos->edRgArtNr->setTextValue("b2");
    pos->edArtNrExit();
    EXPECT_EQ(toolkit::getFieldText(&p, "Bezeichnung"), "Mutter M6");
    EXPECT_EQ(toolkit::getFieldText(&p, "Einheit"), "Stk");
    EXPECT_EQ(toolkit::getFieldText(&p, "MwStC"), "1");
    EXPECT_NEAR(toolkit::getFieldFloat(&p, "Preis"), 2.5, 1e-9);
    toolkit::setFieldText(&p, "Menge", 4);
    ASSERT_TRUE(toolkit::dbCmd(&p, "post", true));
    // The lookup finds "B2" although "b2" was typed, and the typed spelling is what stays in the
    // position.
    EXPECT_EQ(toolkit::getFieldText(&p, "ArtikelNr"), "b2");
    EXPECT_NEAR(toolkit::getFieldFloat(&p, "Total"), 10, 1e-9);
    // 19.90 for the first position and 4 * 2.50 for the second.
    EXPECT_NEAR(invoiceField("Netto"), 29.90, 1e-9);

    // Leaving the field unchanged touches nothing.
    toolkit::setFieldText(&p, "Bezeichnung", "eigener Text");
    // The number is the same on entering and leaving, so no lookup may overwrite the description
    // changed by hand.
    pos->edArtNrEnter();
    pos->edArtNrExit();
    EXPECT_EQ(toolkit::getFieldText(&p, "Bezeichnung"), "eigener Text");
    p.Post();
    // Positions are numbered in steps of 10 in the order they were added.
    EXPECT_EQ(sortNumbers(), (std::vector<int> {10, 20}));
    // The message text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(rec.shown.empty()) << rec.shown.front().text;
}

TEST_F(InvoicePages, CopiesBetweenInvoicesAddressesAndArticlesSayWhatWasCut)
{
    data::TDataSet& a = dm->aAuftrag();
    data::TDataSet& adr = dm->aAdresse();
    // An invoice address longer than the address table's fields.
    newInvoice();
    toolkit::setFieldText(&a, "Name", std::string(40, 'N'));
    toolkit::setFieldText(&a, "PLZ", "SW1A 1AA");
    toolkit::setFieldText(&a, "Ort", "London");
    a.Post();
    // Answers are queued before the command, as the question takes the next one while the command
    // runs.
    rec.answers.push_back(toolkit::mrYes);
    inv->btAufToAdr->trigger();
    ASSERT_EQ(adr.RecordCount(), 1);
    // The question and then the report, in this order.
    ASSERT_EQ(rec.shown.size(), 2u);
    EXPECT_EQ(rec.shown[0].text, "In Adresse (DB) einf\xC3\xBCgen?");
    EXPECT_EQ(rec.shown[1].text, "In Adresse eingef\xC3\xBCgt\r\n\r\nGek\xC3\xBCrzt (Feld zu kurz): Name auf 30 "
                                 "Zeichen, PLZ auf 5 Zeichen");
    // "SW1A 1AA" cut to 5 characters keeps the space after "SW1A".
    EXPECT_EQ(toolkit::getFieldText(&adr, "PLZ"), "SW1A ");
    EXPECT_EQ(toolkit::getFieldText(&adr, "Ort"), "London");

    // "Neu von Adresse": a company name of 60 bytes meets the invoice's 50.
    rec.clear();
    adr.Edit();
    adr.FieldByName("Firma")->SetAsString(std::string(55, 'F'));
    adr.Post();
    const int before = a.RecordCount();
    pickCurrentRecord();
    inv->NeuvonAdresse1->trigger();
    ASSERT_EQ(a.RecordCount(), before + 1);
    // The command posts the new invoice itself; nothing is left in insert mode.
    EXPECT_EQ(a.State(), data::dsBrowse);
    EXPECT_EQ(toolkit::getFieldText(&a, "Ort"), "London");
    // The copy also carries the address number, which ties the invoice to its address.
    EXPECT_EQ(toolkit::getFieldInt(&a, "AdrNr"), toolkit::getFieldInt(&adr, "Adrnr"));
    // An exact comparison works because the date is a whole day number without a time.
    EXPECT_EQ(toolkit::getFieldFloat(&a, "Datum"), rtl::Date());
    ASSERT_EQ(rec.texts(), (std::vector<std::string> {"Gek\xC3\xBCrzt (Feld zu kurz): Firma auf 50 Zeichen"}));

    // "Position -> Artikel": the question depends on whether the number exists.
    rec.clear();
    addPosition(2, 5);
    toolkit::setFieldText(&dm->aPos(), "ArtikelNr", "x1");
    dm->aPos().Post();
    rec.answers.push_back(toolkit::mrYes);
    pos->btPosToArt->trigger();
    // The first run has stored article "x1", so this one meets the other question. Answered with
    // no, it copies nothing, and the article count below stays at 1.
    rec.answers.push_back(toolkit::mrNo);
    pos->btPosToArt->trigger();
    EXPECT_EQ(rec.texts(), (std::vector<std::string> {"In Artikel (DB) einf\xC3\xBCgen?", "In Artikel eingef\xC3\xBCgt",
                                                      "Artikel Nr. bereits vorhanden, trotzdem kopieren?"}));
    EXPECT_EQ(dm->aArtikel().RecordCount(), 1);
}

TEST_F(InvoicePages, CancelledSearchRestoresTheFilterAndTheInvoice)
{
    data::TDataSet& a = dm->aAuftrag();
    for (int i = 0; i < 3; ++i)
        newInvoice();
    a.SetFilter("AuftrNr > 1");
    a.SetFilteredProp(true);
    a.First();
    // The first invoice that passes the filter, which is not the first of the whole table.
    const int current = toolkit::getFieldInt(&a, "AuftrNr");
    // Plays the user inside the search window: the filter is switched off and the record changed
    // before the cancel, so both have to be put back for the checks below to hold.
    QTimer::singleShot(0, &pick, [&] {
        a.SetFilteredProp(false);  // the search window's own filtering
        a.First();
        pick.btCancel->click();
    });
    // The button on the position page runs the same search as the one on the invoice page.
    pos->btSearch->click();
    EXPECT_TRUE(a.Filtered());
    EXPECT_EQ(a.Filter(), "AuftrNr > 1");
    EXPECT_EQ(toolkit::getFieldInt(&a, "AuftrNr"), current);
}

TEST_F(InvoicePages, APositionWithoutAnInvoiceIsRefused)
{
    form->PageControl1->setCurrentWidget(form->tabRgPos);
    pos->btPosNew->trigger();
    // The refusal comes before an insert is begun, so no empty position is left open.
    EXPECT_EQ(dm->aPos().State(), data::dsBrowse);
    EXPECT_EQ(rec.texts(), (std::vector<std::string> {"Auftrag fehlt!"}));
}

TEST_F(InvoicePages, Pictures)
{
    addRate("1", 19);
    addRate("2", 7);
    addArticle("A7", "Schraube M6", 19.90, "1");
    data::TDataSet& a = dm->aAuftrag();
    newInvoice();
    toolkit::setFieldText(&a, "Rechnung", 1001);
    toolkit::setFieldText(&a, "Firma", "M\xC3\xBCller & S\xC3\xB6hne GmbH");
    toolkit::setFieldText(&a, "Vorname", "Anna");
    toolkit::setFieldText(&a, "Name", "M\xC3\xBCller");
    // The text is split after each \x9F because the following "e" is a hex digit and would be read
    // as part of the escape.
    toolkit::setFieldText(&a, "Strasse",
                          "Gro\xC3\x9F"
                          "e Stra\xC3\x9F"
                          "e 5");
    toolkit::setFieldText(&a, "Land", "DE");
    toolkit::setFieldText(&a, "PLZ", "50667");
    toolkit::setFieldText(&a, "Ort", "K\xC3\xB6ln");
    toolkit::setFieldText(&a, "Text", "Wir danken f\xC3\xBCr Ihren Auftrag.");
    a.Post();
    // 3 * 19.90 is 59.70; the 10 is a discount in percent and leaves 53.73.
    addPosition(3, 19.90, "1", 10);
    // A second rate makes the picture and the total depend on tax being worked out for each rate.
    addPosition(1, 250, "2");
    // A fixed size keeps the pictures comparable from run to run.
    form->resize(900, 640);
    form->PageControl1->setCurrentWidget(form->tabRg);
    shoot(*form, "invoice_page.png");
    form->PageControl1->setCurrentWidget(form->tabRgPos);
    shoot(*form, "position_page.png");
    // The taxes are rounded to cents, 10.2087 becoming 10.21, and 303.73 + 27.71 gives 331.44.
    EXPECT_EQ(pos->lTotal2->text(), "331,44");  // 53.73 + 250 net, VAT 10.21 + 17.50
}

}  // namespace
}  // namespace app::testing
