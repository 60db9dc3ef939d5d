// The article, address, VAT, company and layout pages of the main window
// over a real database: what their buttons do, the company's settings
// taken from the controls, the print parameters read into and stored from
// the layout page's controls, and a picture of every page.
#include "app/ui/address_page.h"
#include "app/ui/article_page.h"
#include "app/ui/company_page.h"
#include "app/ui/layout_page.h"
#include "app/ui/main_window.h"
#include "app/ui/memo_form.h"
#include "app/ui/program_windows.h"
#include "app/ui/rtf_form.h"
#include "app/ui/vat_page.h"

#include "app/data_module_test_support.h"
#include "app/report_store.h"
#include "platform/report/designer.h"
#include "platform/rtl/dateutils.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/widget_test_support.h"
#include "toolkit/data_forms_test_support.h"
#include "toolkit/db_form_qt.h"
#include "toolkit/desktop_qt.h"
#include "toolkit/field_access.h"

#include <QApplication>
#include <QClipboard>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace app::testing {
namespace {

class DataPages : public DataModuleTest<ProgramStore> {
protected:
    void SetUp() override
    {
        DataModuleTest<ProgramStore>::SetUp();
        if (!dm)
            return;
        form = std::make_unique<TMainForm>();
        form->setDataModule(dm.get());
        form->show();
        QApplication::processEvents();
        ASSERT_TRUE(dm->store().connected());
    }
    void TearDown() override
    {
        form.reset();
        DataModuleTest<ProgramStore>::TearDown();
    }

    void goTo(QWidget* tab)
    {
        form->PageControl1->setCurrentWidget(tab);
        QApplication::processEvents();
    }

    // A picture of the window beside the test program, to look at.
    void picture(const std::string& name)
    {
        QApplication::processEvents();
        const auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / ("page_" + name + ".png");
        EXPECT_TRUE(form->grab().save(QString::fromStdString(path.string())));
    }

    std::string storedParam() { return toolkit::getFieldText(&dm->aFirma(), "Param"); }

    void addAddress(const char* firma, const char* name, const char* vorname, const char* land, const char* plz,
                    const char* ort)
    {
        data::TDataSet& a = dm->aAdresse();
        a.Append();
        a.FieldByName("Firma")->SetAsString(firma);
        a.FieldByName("Name")->SetAsString(name);
        a.FieldByName("Vorname")->SetAsString(vorname);
        a.FieldByName("Strasse")->SetAsString("Weg 1");
        a.FieldByName("Land")->SetAsString(land);
        a.FieldByName("PLZ")->SetAsString(plz);
        a.FieldByName("Ort")->SetAsString(ort);
        a.Post();
    }

    std::unique_ptr<TMainForm> form;
};

TEST_F(DataPages, ArticlesWithTheirVatCodeAndSupplier)
{
    addRate("A", 20);
    addRate("B", 10);
    addAddress("Muster AG", "Meier", "Hans", "AT", "1010", "Wien");
    addAddress("Holz GmbH", "Berger", "Eva", "", "50667", "K\xC3\xB6ln");
    goTo(form->tabArtikel);
    TArticlePage& page = *form->articlePage;
    page.btArtNew->trigger();
    page.eArtNr->setTextValue("A7");
    page.eArtBez->setTextValue("Schraube");
    page.eArtPreis->setTextValue("19,90");
    // The VAT code from the list of rates, shown with rate and text.
    ASSERT_EQ(page.eArtMwst->count(), 2);
    EXPECT_EQ(page.eArtMwst->model()->columnCount(), 3);
    EXPECT_EQ(page.eArtMwst->model()->index(1, 2).data().toString(), "MwSt B");
    page.eArtMwst->setCurrentIndex(1);
    emit page.eArtMwst->activated(1);
    goTo(form->tabMwst);  // leaving the page posts the article
    data::TDataSet& art = dm->aArtikel();
    EXPECT_EQ(art.State(), data::dsBrowse);
    EXPECT_EQ(toolkit::getFieldText(&art, "ArtikelNr"), "A7");
    EXPECT_EQ(toolkit::getFieldText(&art, "MwstC"), "B");
    EXPECT_DOUBLE_EQ(toolkit::getFieldFloat(&art, "Preis"), 19.90);

    // The supplier pick starts on the article's supplier and puts the
    // picked one into the article.
    goTo(form->tabArtikel);
    toolkit::TDBForm pick;
    appForms().recordForm = &pick;
    const int holz = toolkit::getFieldInt(&dm->aAdresse(), "AdrNr");
    toolkit::setFieldText(&art, "AdrNr", rtl::Variant(std::to_string(holz)));
    art.Post();
    int shownOn = 0;
    QTimer::singleShot(0, &pick, [&] {
        shownOn = toolkit::getFieldInt(pick.dataSet(), "AdrNr");
        pick.dataSet()->First();  // Muster AG
        pick.btOk->click();
    });
    page.Button17->click();
    appForms().recordForm = nullptr;
    EXPECT_EQ(shownOn, holz);
    EXPECT_EQ(art.State(), data::dsEdit);
    EXPECT_EQ(toolkit::getFieldInt(&art, "AdrNr"), holz - 1);
    picture("artikel");
    goTo(form->tabAdresse);
    EXPECT_EQ(art.State(), data::dsBrowse);
}

TEST_F(DataPages, AddressButtons)
{
    addAddress("Muster AG", "Meier", "Hans", "AT", "1010", "Wien");
    goTo(form->tabAdresse);
    TAddressPage& page = *form->addressPage;
    EXPECT_EQ(page.pAdresse->tabText(page.pAdresse->currentIndex()), "Kontakt");
    page.SpeedButton5->click();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Muster AG\r\nHans Meier\r\nWeg 1\r\nAT-1010 Wien\r\n");

    page.Button12->click();
    data::TDataSet& adr = dm->aAdresse();
    EXPECT_EQ(adr.State(), data::dsEdit);
    EXPECT_DOUBLE_EQ(adr.FieldByName("Kontakt")->AsDateTime(), rtl::Date());

    // "Zoom": the notes in the text editor, back into the address.
    TdbMemoForm editor;
    appForms().memoForm = &editor;
    QTimer::singleShot(0, &editor, [&] {
        editor.mText->setPlainText(QString::fromUtf8("R\xC3\xBC"
                                                     "ckruf am Montag"));
        editor.mText->document()->setModified(true);
        editor.closeForm();
    });
    page.btZoom->click();
    appForms().memoForm = nullptr;
    EXPECT_EQ(toolkit::getFieldText(&adr, "Notizen")
                  .rfind("R\xC3\xBC"
                         "ckruf am Montag",
                         0),
              0u);

    // A new address: typed into the page, posted when the page is left.
    page.btAdrNew->trigger();
    EXPECT_EQ(adr.State(), data::dsInsert);
    page.eName->setTextValue("Berger");
    page.eEMail->setTextValue("eva@holz.example");
    page.cbKunde->click();
    goTo(form->tabMwst);
    EXPECT_EQ(adr.State(), data::dsBrowse);
    EXPECT_EQ(adr.RecordCount(), 2);
    EXPECT_EQ(toolkit::getFieldText(&adr, "Name"), "Berger");
    EXPECT_TRUE(adr.FieldByName("Kunde")->AsBoolean());
    goTo(form->tabAdresse);
    picture("adresse");
    page.pAdresse->setCurrentIndex(2);
    picture("adresse_code");
}

// The e-mail and web buttons hand the desktop only mail and web addresses:
// nothing from the field can add mail parameters, open a file or run a
// program.
TEST_F(DataPages, MailAndWebButtonsOpenOnlyMailAndWebAddresses)
{
    addAddress("Muster AG", "Meier", "Hans", "AT", "1010", "Wien");
    goTo(form->tabAdresse);
    TAddressPage& page = *form->addressPage;
    std::vector<std::string> opened;
    toolkit::UrlOpener before = toolkit::setUrlOpener([&](const QUrl& url) {
        opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        return true;
    });
    struct Case {
        const char* field;
        const char* text;
        const char* opens;  // "" nothing
        bool refused;  // with a message
    };
    const Case cases[] = {
        {"EMail", "hans@muster.example", "mailto:hans@muster.example", false},
        {"EMail", "mailto:hans@muster.example", "mailto:hans@muster.example", false},
        {"EMail", "hans@muster.example?attach=/etc/passwd", "mailto:hans@muster.example%3Fattach%3D%2Fetc%2Fpasswd",
         false},
        {"EMail", "a@b.example&cc=c@d.example", "mailto:a@b.example%26cc%3Dc@d.example", false},
        {"EMail", "", "", false},
        {"URL", "https://www.muster.example/kontakt", "https://www.muster.example/kontakt", false},
        {"URL", "www.muster.example", "http://www.muster.example", false},
        {"URL", "muster.example", "http://muster.example", false},
        {"URL", "file:///etc/passwd", "", true},
        {"URL", "smb://server/share/run.desktop", "", true},
        {"URL", "", "", false},
    };
    data::TDataSet& adr = dm->aAdresse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        opened.clear();
        rec.clear();
        adr.Edit();
        adr.FieldByName(c.field)->SetAsString(c.text);
        adr.Post();
        (std::string(c.field) == "EMail" ? page.btMail : page.btURL)->click();
        EXPECT_EQ(opened, *c.opens ? std::vector<std::string> {c.opens} : std::vector<std::string> {});
        EXPECT_EQ(!rec.shown.empty(), c.refused);
    }
    toolkit::setUrlOpener(before);
}

TEST_F(DataPages, VatRatesAndTheCompanySettingsTheInvoicesUse)
{
    goTo(form->tabMwst);
    TVatPage& vat = *form->vatPage;
    vat.btMwstNew->trigger();
    vat.eMwstC->setTextValue("A");
    vat.eMwstText->setTextValue("Normalsatz");
    vat.eMwstSatz->setTextValue("20");
    picture("mwst");
    goTo(form->tabFirma);  // posts the rate
    EXPECT_EQ(dm->aMwst().RecordCount(), 1);
    EXPECT_DOUBLE_EQ(toolkit::getFieldFloat(&dm->aMwst(), "Satz"), 20.0);

    // The company: rounding and VAT mode as the controls show them.
    TCompanyPage& firma = *form->companyPage;
    EXPECT_FALSE(firma.rund05());
    EXPECT_EQ(firma.mwstArt(), 0);  // no company record: no choice
    firma.eOrt->setTextValue("Wien");
    firma.eWaehrung->setTextValue("EUR");
    firma.eRund05->click();
    firma.eMwstArt->setItemIndex(1);
    firma.eFussL->setTextValue("Muster AG\r\nWeg 1");
    firma.eFussC->setTextValue("Seite #s");
    firma.eFussR->setTextValue("#d #z");
    EXPECT_TRUE(firma.rund05());
    EXPECT_EQ(firma.mwstArt(), 2);
    EXPECT_EQ(firma.waehrung(), "EUR");
    newInvoice();
    addPosition(3, 19.90, "A", 10);
    EXPECT_NEAR(toolkit::getFieldFloat(&dm->aPos(), "Total"), 53.75, 1e-9);
    picture("firma");
    goTo(form->tabArtikel);  // posts the company record
    EXPECT_EQ(dm->aFirma().RecordCount(), 1);
    EXPECT_EQ(toolkit::getFieldText(&dm->aFirma(), "Ort"), "Wien");
    EXPECT_EQ(toolkit::getFieldInt(&dm->aFirma(), "MwStArt"), 2);
    firma.eRund05->click();  // cleared: the next totals round to 0.01
    addPosition(3, 19.90, "A", 10);
    EXPECT_NEAR(toolkit::getFieldFloat(&dm->aPos(), "Total"), 53.73, 1e-9);
}

TEST_F(DataPages, LetterheadAndLogoOfTheCompany)
{
    goTo(form->tabFirma);
    TCompanyPage& firma = *form->companyPage;
    TDBRtfForm editor;
    appForms().rtfForm = &editor;
    QTimer::singleShot(0, &editor, [&] {
        editor.Editor->insertPlainText("Muster AG, Weg 1, Wien");
        editor.closeForm();
    });
    firma.btKopf->click();
    appForms().rtfForm = nullptr;
    data::TDataSet& f = dm->aFirma();
    EXPECT_EQ(f.State(), data::dsBrowse);
    ASSERT_EQ(f.RecordCount(), 1);  // the first company record
    EXPECT_NE(toolkit::getFieldText(&f, "Briefkopf").find("Muster AG, Weg 1, Wien"), std::string::npos);

    toolkit::testing::ScriptedTableTool tool;
    toolkit::TableTool* before = toolkit::setTableTool(&tool);
    firma.eOrt->setTextValue("Wien");
    firma.btLogo->click();
    toolkit::setTableTool(before);
    EXPECT_EQ(tool.calls, std::vector<std::string> {"Image Logo"});
    EXPECT_EQ(f.State(), data::dsBrowse);  // posted after the picture page
    EXPECT_EQ(toolkit::getFieldText(&f, "Ort"), "Wien");
}

// "Bearbeiten" opens the designer on the external template and loads the
// print window's report from the file again afterwards.
TEST_F(DataPages, TheExternalTemplateInTheDesigner)
{
    struct Target : ReportTarget {
        std::vector<std::string> files;
        void loadFromStream(const std::string&) override {}
        void loadFromFile(const std::string& path) override { files.push_back(path); }
        void setFileName(const std::string&) override {}
    } target;
    ReportStore store;
    store.Report1 = &target;
    TLayoutPage& page = *form->layoutPage;
    page.setReportStore(&store);
    goTo(form->tabReport);
    page.pReport->setCurrentIndex(1);
    page.Button9->click();  // the program's templates into the report folder
    const std::string file = toolkit::getDirName("report") + "Auftrag1.fr3";
    ASSERT_TRUE(std::filesystem::exists(file));
    page.eReport->setText(QString::fromStdString(file));
    target.files.clear();
    bool designer = false;
    QTimer::singleShot(0, &page, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            designer = dynamic_cast<report::Designer*>(w) != nullptr;
            w->close();
        }
    });
    page.Button7->click();
    EXPECT_TRUE(designer);
    EXPECT_EQ(target.files, std::vector<std::string> {file});
    // A name that names no file opens nothing.
    page.eReport->setText("fehlt.fr3");
    page.Button7->click();
    EXPECT_EQ(target.files.size(), 1u);
    page.setReportStore(nullptr);
}

TEST_F(DataPages, LayoutPageShowsAndStoresThePrintParameters)
{
    TLayoutPage& page = *form->layoutPage;
    // An empty Param field: the defaults and the eleven default columns.
    EXPECT_EQ(page.spins["AbsPosL"]->value(), 100);
    EXPECT_EQ(page.spins["AdrPosY"]->value(), 35);
    EXPECT_EQ(page.spins["LogoPosH"]->suffix(), " mm");
    EXPECT_EQ(page.spins["LogoPosH"]->maximum(), 300);
    EXPECT_EQ(page.eTitleColorHg->selected(), 12632256u);
    EXPECT_EQ(page.lFont->text(), "Arial");
    EXPECT_EQ(page.eLayName->textValue(), "Menge");
    EXPECT_EQ(form->printParams().aLayout.RecordCount(), 11);
    goTo(form->tabReport);
    picture("layout");
    page.pReport->setCurrentIndex(1);
    picture("layout_extern");
    page.pReport->setCurrentIndex(0);  // leaving the external sub-page stores
    const std::string fresh = storedParam();
    EXPECT_EQ(fresh.rfind("[Param]\r\nRgNrDisp=\r\nReport=\r\nP_Report=0\r\nShowSeite2=0\r\nFont=Arial\r\n", 0), 0u)
        << fresh;
    EXPECT_NE(fresh.find("\r\nZFeld3=\r\n[Layout]\r\nId;Name;Text;Pos;Len;Orient;Vis\r\n1;Menge;Menge;15;0;1;0\r\n"),
              std::string::npos);
    // Leaving again without a change writes nothing; the font asked for is
    // kept although the system shows another one in its place.
    goTo(form->tabFirma);
    EXPECT_EQ(storedParam(), fresh);
    EXPECT_EQ(dm->aFirma().RecordCount(), 1);

    // What the user changes is stored; a font chosen is stored by its name.
    goTo(form->tabReport);
    page.spins["AbsPosX"]->setValue(44);
    page.eFont->setCurrentFont(QFont("DejaVu Serif"));
    EXPECT_EQ(page.lFont->text(), "DejaVu Serif");
    form->companyPage->eRgNrDisp->setText("Nr. #R/#Z");
    page.LayoutList->setCurrentRow(5);  // Preis
    EXPECT_EQ(page.eLayName->textValue(), "Preis");
    page.eLayPos->setTextValue("160");
    goTo(form->tabArtikel);
    const std::string changed = storedParam();
    for (const char* line : {"\r\nAbsPosX=44\r\n", "\r\nFont=DejaVu Serif\r\n", "[Param]\r\nRgNrDisp=Nr. #R/#Z\r\n",
                             "\r\n6;Preis;Preis;160;0;-1;0\r\n"})
        EXPECT_NE(changed.find(line), std::string::npos) << line;

    // Read again (another opening of the database): the controls show it.
    form->readPrintParams();
    EXPECT_EQ(page.spins["AbsPosX"]->value(), 44);
    EXPECT_EQ(page.lFont->text(), "DejaVu Serif");
    EXPECT_EQ(form->companyPage->eRgNrDisp->text(), "Nr. #R/#Z");
    EXPECT_TRUE(rec.shown.empty());
}

TEST_F(DataPages, ALayoutColumnTextWithASeparatorIsRefused)
{
    TLayoutPage& page = *form->layoutPage;
    goTo(form->tabReport);
    for (const char* text : {"Menge; Stk", "Menge|Stk"}) {
        SCOPED_TRACE(text);
        rec.clear();
        page.LayoutList->setCurrentRow(0);
        page.eLayText->setTextValue(text);
        // Another column cannot be chosen while the text is there.
        page.LayoutList->setCurrentRow(3);
        EXPECT_EQ(page.LayoutList->currentRow(), 0);
        ASSERT_EQ(rec.shown.size(), 1u);
        EXPECT_NE(rec.shown[0].text.find("\";\""), std::string::npos) << rec.shown[0].text;
        // Leaving the page: the message again, the column keeps its text,
        // everything else is stored.
        page.spins["OrtPosX"]->setValue(12);
        goTo(form->tabFirma);
        EXPECT_EQ(rec.shown.size(), 2u);
        const std::string stored = storedParam();
        EXPECT_NE(stored.find("\r\nOrtPosX=12\r\n"), std::string::npos);
        EXPECT_NE(stored.find("\r\n1;Menge;Menge;15;0;1;0\r\n"), std::string::npos) << stored;
        EXPECT_EQ(page.eLayText->textValue(), "Menge");
        goTo(form->tabReport);
    }
}

// The parameters are shared by all workstations: what this one stores are
// the keys and columns it changed, on top of what another stored meanwhile.
TEST_F(DataPages, PrintParametersKeepAnotherWorkstationsNewerChange)
{
    TLayoutPage& page = *form->layoutPage;
    goTo(form->tabReport);
    goTo(form->tabFirma);  // the fresh text
    const std::string fresh = storedParam();
    ASSERT_FALSE(fresh.empty());
    // Another workstation moves the address and the total column.
    std::string other = fresh;
    other.replace(other.find("AdrPosY=35"), 10, "AdrPosY=99");
    other.replace(other.find("8;Total;Total;190;0;-1;0"), 24, "8;Total;Summe;190;0;-1;0");
    data::TDataSet& firma = dm->aFirma();
    firma.Edit();
    firma.FieldByName("Param")->SetAsString(other);
    firma.Post();
    // This one, with its older copy, changes the sender block.
    goTo(form->tabReport);
    page.spins["AbsPosY"]->setValue(25);
    goTo(form->tabArtikel);
    const std::string stored = storedParam();
    EXPECT_NE(stored.find("\r\nAbsPosY=25\r\n"), std::string::npos);
    EXPECT_NE(stored.find("\r\nAdrPosY=99\r\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\r\n8;Total;Summe;190;0;-1;0\r\n"), std::string::npos) << stored;
}

TEST_F(DataPages, DefaultLayoutAndTheTemplateFile)
{
    TLayoutPage& page = *form->layoutPage;
    goTo(form->tabReport);
    page.LayoutList->setCurrentRow(6);  // Total
    page.eLayText->setTextValue("Summe");
    rec.answers.push_back(toolkit::mrNo);
    page.Button5->click();
    EXPECT_EQ(page.eLayText->textValue(), "Summe");
    rec.answers.push_back(toolkit::mrYes);
    page.Button5->click();
    EXPECT_EQ(rec.shown.back().text, "Layout zur\xC3\xBC"
                                     "ckstellen?");
    EXPECT_EQ(page.LayoutList->currentRow(), 0);
    data::TDataSet& l = form->printParams().aLayout;
    EXPECT_EQ(l.RecordCount(), 11);
    ASSERT_TRUE(l.Locate("Name", rtl::Variant("Total"), {}));
    EXPECT_EQ(toolkit::getFieldText(&l, "Text"), "Total");

    // "...": starts at the program's template in the report folder.
    rec.fileNames.push_back(std::string("/tmp/eigen.fr3"));
    page.Button6->click();
    ASSERT_EQ(rec.dialogs.size(), 1u);
    EXPECT_EQ(rec.dialogs[0].Filter, "Reports (*.fr3)|*.fr3");
    EXPECT_TRUE(rec.dialogs[0].FileMustExist);
    EXPECT_EQ(std::filesystem::path(rec.dialogs[0].FileName).filename(), "Auftrag1.fr3");
    EXPECT_EQ(page.eReport->text(), "/tmp/eigen.fr3");
    // "Wiederherstellen" writes the templates into the report folder.
    page.Button9->click();
    EXPECT_TRUE(std::filesystem::exists(toolkit::getDirName("report") + "Auftrag1.fr3"));
}

}  // namespace
}  // namespace app::testing
