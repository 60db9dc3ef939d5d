// The program as a person uses it: the program's own application object,
// layers, registrations and windows, started on an empty data folder and
// driven through its pages with QTest: the company, two VAT rates, an
// address, two articles, an invoice from the address with positions from
// the articles, the totals shown, the invoice exported to PDF (read back
// with pdftotext), a backup, a change, a restore that brings the backed-up
// state back.  A picture of every page is saved under
// screenshots/ beside the test program.
#include "app/data_module.h"
#include "app/print/print_window.h"
#include "app/program.h"
#include "app/ui/address_page.h"
#include "app/ui/article_page.h"
#include "app/ui/company_page.h"
#include "app/ui/invoice_page.h"
#include "app/ui/main_window.h"
#include "app/ui/maintenance_commands.h"
#include "app/ui/position_page.h"
#include "app/ui/program_windows.h"
#include "app/ui/start_form.h"
#include "app/ui/vat_page.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/data_controls.h"
#include "toolkit/convert.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/db_form_qt.h"
#include "toolkit/db_frame_qt.h"
#include "toolkit/db_navi_qt.h"
#include "toolkit/field_access.h"
#include "toolkit/message_recorder.h"
#include "toolkit/paths.h"
#include "toolkit/toolkit_folders_test_support.h"

#include <QAction>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace app {
namespace {

// The program's own application object for the whole test program.
class ProgramEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ostrafin";
        static char* argv[] = {name, nullptr};
        FApp = std::make_unique<ProgramApplication>(argc, argv);
    }
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<ProgramApplication> FApp;
};

::testing::Environment* const programEnvironment = ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);

class ProgramE2E : public toolkit::testing::ToolkitFolders {
protected:
    void SetUp() override
    {
        ToolkitFolders::SetUp();
        makeDir("home/Documents");
        shots = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "screenshots";
        std::filesystem::create_directories(shots);
    }

    // Types into a control as the user does: the keys, then the focus
    // moves on (which writes the text into the record).
    static void type(QWidget* w, const std::string& text)
    {
        w->setFocus();
        // Key by key with its text (QTest's own key clicks know only ASCII).
        for (QChar c : QString::fromStdString(text)) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
        if (auto* e = qobject_cast<ui::DbEdit*>(w))
            e->binding().exitControl();
    }

    void shoot(TMainForm& form, QWidget* tab, const char* name)
    {
        form.PageControl1->setCurrentWidget(tab);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        EXPECT_TRUE(form.grab().save(QString::fromStdString((shots / name).string()))) << name;
    }

    // Answers the record form's next pick with the record where field is
    // text.
    static void pickOnShow(toolkit::TDBForm& pick, const std::string& field, const std::string& text)
    {
        QTimer::singleShot(0, &pick, [&pick, field, text] {
            pick.dataSet()->Locate(field, text, {data::loCaseInsensitive});
            pick.btOk->click();
        });
    }

    // The text of a PDF file as pdftotext reads it.
    static std::string pdfText(const std::filesystem::path& pdf)
    {
        const std::filesystem::path txt = pdf.string() + ".txt";
        const std::string cmd = "pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "'";
        if (std::system(cmd.c_str()) != 0)
            return std::string();
        std::ifstream in(txt);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::string money(double v) { return toolkit::fmtMoney(true, v); }
    static std::string decimal(const char* intPart, const char* fraction)
    {
        return std::string(intPart) + rtl::DefaultFormatSettings().DecimalSeparator + fraction;
    }

    toolkit::RecordingMessageService rec;
    std::filesystem::path shots;
};

TEST_F(ProgramE2E, FromAnEmptyFolderToAnInvoiceABackupAndARestore)
{
    ProgramLayers layers;
    registerUserInterface();
    toolkit::ScopedMessageService use(rec);  // the program's boxes, answered here
    const std::string db = toolkit::dataDir + "auftrag.auf";
    {
        ProgramWindows w;
        TMainForm& form = *w.mainForm;
        DataModule& dm = *w.dm;
        form.resize(980, 700);
        form.show();
        for (int i = 0; i < 100 && startForm; ++i)
            QTest::qWait(10);
        ASSERT_EQ(startForm, nullptr);
        ASSERT_TRUE(dm.store().connected());
        ASSERT_TRUE(std::filesystem::exists(db));
        EXPECT_EQ(form.lTitel->text(), "  Rechnungs-Adresse  ");

        // The company: its place and VAT added to the amounts.
        form.PageControl1->setCurrentWidget(form.tabFirma);
        type(form.companyPage->eOrt, "K\xC3\xB6ln");
        type(form.companyPage->eWaehrung, "EUR");
        form.companyPage->eMwstArt->setItemIndex(0);
        // Two VAT rates (leaving the company page posts it).
        form.PageControl1->setCurrentWidget(form.tabMwst);
        EXPECT_EQ(dm.aFirma().RecordCount(), 1);
        TVatPage& vat = *form.vatPage;
        vat.btMwstNew->trigger();
        type(vat.eMwstC, "1");
        type(vat.eMwstSatz, "19");
        type(vat.eMwstText, "MwSt 19%");
        vat.btMwstNew->trigger();
        type(vat.eMwstC, "2");
        type(vat.eMwstSatz, "7");
        type(vat.eMwstText, "MwSt 7%");
        // An address.
        form.PageControl1->setCurrentWidget(form.tabAdresse);
        EXPECT_EQ(dm.aMwst().RecordCount(), 2);
        TAddressPage& adr = *form.addressPage;
        adr.btAdrNew->trigger();
        type(adr.eFirma, "M\xC3\xBCller & S\xC3\xB6hne GmbH");
        type(adr.eVorname, "Anna");
        type(adr.eName, "M\xC3\xBCller");
        type(adr.eStrasse, "Gro\xC3\x9F"
                           "e Stra\xC3\x9F"
                           "e 5");
        type(adr.ePLZ, "50667");
        type(adr.eOrt, "K\xC3\xB6ln");
        // Two articles.
        form.PageControl1->setCurrentWidget(form.tabArtikel);
        EXPECT_EQ(dm.aAdresse().RecordCount(), 1);
        TArticlePage& art = *form.articlePage;
        struct Article {
            const char* nr;
            const char* text;
            std::string price;
            int rate;  // row of the VAT list
        };
        for (const Article& a : {Article {"A7", "Schraube M6, verzinkt", decimal("19", "90"), 0},
                                 Article {"B2", "Mutter M6", decimal("2", "40"), 1}}) {
            art.btArtNew->trigger();
            type(art.eArtNr, a.nr);
            type(art.eArtBez, a.text);
            type(art.eArtEinheit, "Stk");
            type(art.eArtPreis, a.price);
            art.eArtMwst->setCurrentIndex(a.rate);
            emit art.eArtMwst->activated(a.rate);
        }
        toolkit::dbCmd(&dm.aArtikel(), "post");
        ASSERT_EQ(dm.aArtikel().RecordCount(), 2);

        // The invoice from the address, positions from the articles.
        form.PageControl1->setCurrentWidget(form.tabRg);
        pickOnShow(*w.recordForm, "Name", "M\xC3\xBCller");
        form.invoicePage->NeuvonAdresse1->trigger();
        data::TDataSet& inv = dm.aAuftrag();
        ASSERT_EQ(inv.RecordCount(), 1);
        EXPECT_EQ(toolkit::getFieldText(&inv, "Firma"), "M\xC3\xBCller & S\xC3\xB6hne GmbH");
        EXPECT_EQ(form.invoicePage->edOrt->text(), "K\xC3\xB6ln");
        form.invoicePage->btToPos->trigger();
        EXPECT_EQ(form.lTitel->text(), "  Rechnungs-Positionen  ");
        TPositionPage& pos = *form.positionPage;
        pickOnShow(*w.recordForm, "ArtikelNr", "A7");
        pos.btPosArt->trigger();
        pickOnShow(*w.recordForm, "ArtikelNr", "B2");
        pos.btPosArt->trigger();
        ASSERT_EQ(dm.aPos().RecordCount(), 2);
        // Three nuts: the quantity typed, saved with the navigator.
        pos.edRgMenge->selectAll();
        type(pos.edRgMenge, "3");
        pos.fRgPos->DBNavi->btPost->trigger();
        // 19.90 + 3 x 2.40 = 27.10 net; VAT 3.78 (19 %) + 0.50 (7 %).
        EXPECT_NEAR(toolkit::getFieldFloat(&inv, "Netto"), 27.10, 1e-9);
        EXPECT_NEAR(toolkit::getFieldFloat(&inv, "BetrMwst"), 4.28, 1e-9);
        EXPECT_NEAR(toolkit::getFieldFloat(&inv, "Total"), 31.38, 1e-9);
        EXPECT_EQ(pos.lTotal2->text().toStdString(), money(31.38));
        EXPECT_EQ(form.invoicePage->lTotal1->text().toStdString(), money(31.38));

        for (auto [tab, name] : {std::pair {form.tabRg, "e2e_1_invoice.png"},
                                 {form.tabRgPos, "e2e_2_positions.png"},
                                 {form.tabArtikel, "e2e_3_articles.png"},
                                 {form.tabAdresse, "e2e_4_addresses.png"},
                                 {form.tabMwst, "e2e_5_vat.png"},
                                 {form.tabFirma, "e2e_6_company.png"},
                                 {form.tabReport, "e2e_7_layout.png"}})
            shoot(form, tab, name);

        // The invoice printed to a PDF file from the tool bar, read back
        // with pdftotext.
        const std::filesystem::path pdf = shots.parent_path() / "e2e_invoice.pdf";
        std::filesystem::remove(pdf);
        w.printWindow->ExportFileName = pdf.string();
        ASSERT_TRUE(form.btPdf->isEnabled());
        form.btPdf->trigger();
        w.printWindow->ExportFileName.clear();
        ASSERT_TRUE(std::filesystem::exists(pdf)) << (rec.shown.empty() ? "" : rec.shown.front().text);
        const std::string text = pdfText(pdf);
        for (const char* expected : {"M\xC3\xBCller & S\xC3\xB6hne GmbH", "Schraube M6, verzinkt", "Mutter M6"})
            EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
        EXPECT_TRUE(text.find("31,38") != std::string::npos || text.find("31.38") != std::string::npos) << text;
        w.printWindow->hide();

        // A backup, a second invoice, the restore: one invoice again.
        form.PageControl1->setCurrentWidget(form.tabRg);
        const std::string backup = (root / "sicherung.auf").string();
        for (const auto& s : rec.shown)
            ADD_FAILURE() << "unexpected message: " << s.text;
        rec.clear();
        form.maintenance->FileName = backup;
        form.mnBackup->trigger();
        EXPECT_EQ(rec.texts(), std::vector<std::string> {"Datenbank kopiert"});
        ASSERT_TRUE(std::filesystem::exists(backup));
        ASSERT_TRUE(dm.store().connected());
        form.invoicePage->Auftragleer1->trigger();
        toolkit::dbCmd(&inv, "post", true);
        ASSERT_EQ(inv.RecordCount(), 2);
        rec.clear();
        rec.answers.push_back(toolkit::mrYes);
        form.maintenance->FileName = backup;
        form.mnRestore->trigger();
        ASSERT_TRUE(dm.store().connected());
        EXPECT_EQ(inv.RecordCount(), 1);
        EXPECT_NEAR(toolkit::getFieldFloat(&inv, "Total"), 31.38, 1e-9);
        EXPECT_EQ(form.invoicePage->lTotal1->text().toStdString(), money(31.38));
        ASSERT_FALSE(rec.texts().empty());
        EXPECT_EQ(rec.texts().back(), "Datenbank zur\xC3\xBC"
                                      "ckgeladen");

        // Closing the window closes the database.
        EXPECT_TRUE(form.close());
        EXPECT_FALSE(dm.store().connected());
    }
}

}  // namespace
}  // namespace app
