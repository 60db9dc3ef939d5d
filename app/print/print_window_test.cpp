// The print window over the program's database: the print entry's runs
// (preview, print, export), what a failed post stops, the export formats
// read back by outside readers, the save dialog's extension rules, going
// to a page and the window's keys.
#include "app/print/print_test_support.h"

#include "app/print/template_test_support.h"
#include "platform/report/preview_widget.h"
#include "toolkit/data_tools_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace app::testing {
namespace {

using toolkit::testing::runCommand;
using toolkit::testing::shellQuote;

// Adds a company record with three footer texts to the prepared database, since the footers are
// part of what the tests look for in the output.
class PrintWindow : public PrintTest {
protected:
    void SetUp() override
    {
        PrintTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function. Without this
        // check the code below would use a data module that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The #s in the middle footer comes out as the page number, which is why the tests search
        // for "Seite 1" or "Seite 2".
        company("Muster M\xC3\xB6"
                "bel AG",
                "Seite #s", "MwSt-Nr. CHE-123");
    }

    // Renders the PDF's pages as PNG files in the build folder to look at.
    static void render(const std::string& pdf, const std::string& stem)
    {
        runCommand("pdftoppm -r 60 -png " + shellQuote(pdf) + " " + shellQuote(stem));
    }

    // The key becomes part of a sed pattern, so it must be plain text. A key that pdfinfo does not
    // print gives an empty string.
    static std::string pdfInfo(const std::string& pdf, const std::string& key)
    {
        std::string v = runCommand("pdfinfo " + shellQuote(pdf) + " | sed -n 's/^" + key + ": *//p'");
        // The command's output ends with a line break, which would spoil comparisons and
        // std::stoi's neighbours in messages.
        while (!v.empty() && (v.back() == '\n' || v.back() == ' '))
            v.pop_back();
        return v;
    }

    static std::string pdfText(const std::string& pdf)
    {
        // The layout option keeps words of one printed line together; the final dash sends the
        // text to stdout.
        return runCommand("pdftotext -layout " + shellQuote(pdf) + " -");
    }

    // Where the pictures to look at go: beside the test program.
    static std::string shots(const std::string& name)
    {
        return (std::filesystem::canonical("/proc/self/exe").parent_path() / name).string();
    }

    // handleKey reads the text for zooming and the key code for everything else, so both can be
    // given.
    void key(QWidget* w, int k, const QString& text = QString())
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
        // sendEvent delivers at once, so the event can live on the stack and the next line can
        // already check the effect.
        QCoreApplication::sendEvent(w, &e);
    }
};

TEST_F(PrintWindow, ExportRunWritesTheInvoiceAsPdfWithoutShowingTheWindow)
{
    invoice(3);
    const std::string pdf = out("Rechnung.pdf");
    // With this set, btExportClick writes the file without asking, so no dialog should be
    // recorded.
    fpr->ExportFileName = pdf;
    rep->Pr("e");
    ASSERT_TRUE(std::filesystem::exists(pdf)) << ::testing::PrintToString(rec.texts());
    EXPECT_FALSE(fpr->isVisible());
    EXPECT_TRUE(rec.dialogs.empty());
    // One run hands the print parameters back to the company record once.
    EXPECT_EQ(paramWrites, 1);
    // The title comes from the report's name, which exec replaced with the window's Title.
    EXPECT_EQ(pdfInfo(pdf, "Title"), "Ostrafin");
    EXPECT_EQ(pdfInfo(pdf, "Subject"), "Report PDF export");
    EXPECT_EQ(pdfInfo(pdf, "Creator"), "Ostrafin (" + makerWebAddress() + ")");
    EXPECT_EQ(pdfInfo(pdf, "Pages"), "1");
    const std::string text = pdfText(pdf);
    // The texts come from different sources: the invoice's number and customer, its last position,
    // the footer's page number and the template's own captions.
    for (const char* s : {"Nr. 1042/A7", "Meier", "Artikel 3", "Seite 1", "Total CHF", "Bezeichnung"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    // The stored totals were recomputed before the print: 12.5 + 2 x 13.5 + 3 x 14.5.
    EXPECT_DOUBLE_EQ(toolkit::getFieldFloat(&dm->aAuftrag(), "Netto"), 83);
    EXPECT_NE(text.find("83,00"), std::string::npos) << text;
    render(pdf, shots("print_window_invoice"));
}

TEST_F(PrintWindow, LongInvoiceCarriesOverAndNumbersItsPages)
{
    // 45 positions do not fit on one page, so the carry-over line is needed.
    invoice(45);
    const std::string pdf = out("Lang.pdf");
    fpr->ExportFileName = pdf;
    params.set("P_Report", 1);  // the fixed invoice
    rep->Pr("e");
    ASSERT_TRUE(std::filesystem::exists(pdf)) << ::testing::PrintToString(rec.texts());
    const int pages = std::stoi(pdfInfo(pdf, "Pages"));
    ASSERT_GE(pages, 2);
    auto words = pdfWords(pdf);
    // The first page ends with a carried-over sum.
    EXPECT_NE(findWord(words,
                       "\xC3\x9C"
                       "bertrag",
                       1),
              nullptr);
    // The last page has nothing left to carry over, so the word must be absent there.
    EXPECT_EQ(findWord(words,
                       "\xC3\x9C"
                       "bertrag",
                       pages),
              nullptr);
    // The page function reached the footers: every page shows its number.
    const std::string text = pdfText(pdf);
    for (int p = 1; p <= pages; ++p)
        EXPECT_NE(text.find("Seite " + std::to_string(p)), std::string::npos) << p;
    // The report form's page counter still holds the last page number after the run.
    EXPECT_EQ(rep->PageNr, pages);
    render(pdf, shots("print_window_long"));
}

// Makes one of three datasets refuse its pending changes at a time, and expects the message but no
// output file.
TEST_F(PrintWindow, FailedPostStopsThePrint)
{
    invoice(2);
    struct Case {
        const char* table;
        data::TDataSet* ds;
    } cases[] = {{"Firma", &dm->aFirma()}, {"AufPos", &dm->aPos()}, {"Auftrag", &dm->aAuftrag()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        rec.clear();
        // A file name for each table, so that a file from one case cannot hide the result of
        // another.
        const std::string pdf = out(std::string("nie_") + c.table + ".pdf");
        fpr->ExportFileName = pdf;
        data::TDataSet& ds = *c.ds;
        // Kept and put back below, so that in the next round only that round's dataset refuses.
        auto oldBefore = ds.BeforePost;
        ds.BeforePost = [](data::TDataSet&) { data::DatabaseError("Datensatz ist gesperrt"); };
        // The open edit gives the run something to post; the handler above then raises the error.
        ds.Edit();
        rep->Pr("e");
        EXPECT_FALSE(std::filesystem::exists(pdf));
        ASSERT_FALSE(rec.shown.empty());
        EXPECT_NE(rec.shown.back().text.find("gesperrt"), std::string::npos) << rec.shown.back().text;
        ds.BeforePost = oldBefore;
        // Drops the edit that could not be posted, so the next case starts without it.
        ds.Cancel();
    }
}

TEST_F(PrintWindow, PreviewRunShowsThePagesAndPrintRunPrintsWithoutDialog)
{
    invoice(45);
    // Neither "p" nor "e", so this takes the preview branch, just as "v" does.
    rep->Pr("x");
    EXPECT_TRUE(fpr->isVisible());
    const int pages = fpr->Blatt->pageCount();
    ASSERT_GE(pages, 2);
    // exec goes to page 1 and refreshes the label before showing the window.
    EXPECT_EQ(fpr->lPage->text().toStdString(), "1 / " + std::to_string(pages));
    fpr->Blatt->resize(700, 900);
    fpr->resize(800, 1000);
    fpr->grab().save(QString::fromStdString(shots("print_window_preview.png")));

    // Going to a page: past the end gives the last, 0 the first, text nothing.
    struct Case {
        std::string answer;
        int page;
    } cases[] = {{"99", pages}, {"0", 1}, {"2", 2}, {"abc", 2}};
    // The order matters: "abc" expects page 2 because the answer before it went there.
    for (const auto& c : cases) {
        rec.inputs.push_back(c.answer);
        fpr->goToPage();
        EXPECT_EQ(fpr->Blatt->currentPage(), c.page) << c.answer;
    }
    ASSERT_FALSE(rec.asked.empty());
    EXPECT_EQ(rec.asked[0].caption, "Zu welcher Seite?");
    EXPECT_EQ(rec.asked[0].prompt, "Bitte Seitenzahl eingeben");
    EXPECT_EQ(fpr->lPage->text().toStdString(), "2 / " + std::to_string(pages));

    // Keys of the window.
    key(fpr.get(), Qt::Key_Plus, "+");
    EXPECT_EQ(fpr->eZoom->value(), 105);
    key(fpr.get(), Qt::Key_Less, "<");
    // Together with the key before it this makes two steps down: 105, 100, 95.
    key(fpr.get(), Qt::Key_Minus, "-");
    EXPECT_EQ(fpr->eZoom->value(), 95);
    // The field's 95 percent reaches the preview as a factor.
    EXPECT_DOUBLE_EQ(fpr->Blatt->zoom(), 0.95);
    key(fpr.get(), Qt::Key_End);
    EXPECT_EQ(fpr->Blatt->currentPage(), pages);
    key(fpr.get(), Qt::Key_Home);
    EXPECT_EQ(fpr->Blatt->currentPage(), 1);
    // No value stands for a cancelled question; the page must stay and the question is still
    // counted.
    rec.inputs.push_back(std::nullopt);
    key(fpr.get(), Qt::Key_G, "g");
    // One question for each case of the table plus the one from the key.
    EXPECT_EQ(rec.asked.size(), std::size(cases) + 1);
    key(fpr.get(), Qt::Key_S, "s");
    ASSERT_EQ(rec.dialogs.size(), 1u);  // the save dialog, cancelled
    fpr->btWholePage->trigger();
    // The whole-page scale depends on the window's size, so the test repeats syncZoom's rounding
    // instead of expecting a fixed number.
    EXPECT_EQ(fpr->eZoom->value(), static_cast<int>(std::lround(fpr->Blatt->zoom() * 100)));
    key(fpr.get(), Qt::Key_Escape);
    EXPECT_FALSE(fpr->isVisible());

    // A print run goes to the current printer, here a PDF file, with no dialog.
    const std::string pdf = out("Drucker.pdf");
    // The .pdf ending switches QPrinter to PDF output, which setPrinter then copies at the start
    // of the run. TearDown restores the earlier file name.
    toolkit::textPrinter().setOutputFileName(QString::fromStdString(pdf));
    rep->Pr("p");
    EXPECT_FALSE(fpr->isVisible());
    EXPECT_TRUE(rec.otherDialogs.empty());
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // Printing prepares the report anew and must arrive at the preview's page count.
    EXPECT_EQ(pdfInfo(pdf, "Pages"), std::to_string(pages));
}

TEST_F(PrintWindow, PrintButtonPrintsThePagesChosenInItsDialog)
{
    invoice(45);
    const std::string pdf = out("Seite2.pdf");
    // Set before the run, because exec copies the current printer's target when it starts.
    toolkit::textPrinter().setOutputFileName(QString::fromStdString(pdf));
    rep->Pr("v");
    const int pages = fpr->Blatt->pageCount();
    ASSERT_GE(pages, 2);
    // Cancelled: nothing printed.
    rec.prints.push_back(std::nullopt);
    key(fpr.get(), Qt::Key_D, "d");
    EXPECT_FALSE(std::filesystem::exists(pdf));
    toolkit::PrintChoice second;
    // The printer name is left alone, so btPrintClick keeps the PDF file as its target.
    second.FromPage = second.ToPage = 2;
    rec.prints.push_back(second);
    fpr->btPrint->trigger();
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_EQ(pdfInfo(pdf, "Pages"), "1");
    // The single printed page keeps its number from the whole report.
    EXPECT_NE(pdfText(pdf).find("Seite 2"), std::string::npos);
    // The dialog was opened twice, once by the key and once by the button; the cancelled one is
    // recorded too.
    EXPECT_EQ(rec.otherDialogs, (std::vector<std::string> {"print 1", "print 1"}));
    fpr->close();
}

TEST_F(PrintWindow, ModalPreviewReturnsWhenClosedAndOpensTheDesignerOnTheFile)
{
    invoice(1);
    // Writes the template to the report folder, so the run loads it from a file. Without a file
    // name btDesignClick would stop with a message.
    EXPECT_EQ(fpr->SaveAllRep("", 0, "Auftrag1.fr3"), 1);
    params.set("P_Report", 1);
    fpr->Modal = true;
    bool shownModal = false;
    // Pr blocks while the modal preview is open, so the checks are queued beforehand. The timer
    // fires once an event loop runs, here the one inside exec.
    QTimer::singleShot(0, [&] {
        shownModal = fpr->isVisible() && fpr->isModal();
        // The designer opens on the template's file; closed unchanged.
        QTimer::singleShot(0, [] {
            // Runs inside the designer's own loop, which is why this timer is queued before
            // btDesignClick. Preview and designer are both modal; the one opened last is the
            // active one.
            if (QWidget* d = QApplication::activeModalWidget())
                d->close();
        });
        fpr->btDesignClick();
        // Ends exec's loop; otherwise Pr would not return.
        fpr->close();
    });
    rep->Pr("v");
    EXPECT_TRUE(shownModal);
    EXPECT_FALSE(fpr->isVisible());
    // The pages were prepared again after the designer closed and are attached to the preview once
    // more.
    EXPECT_GE(fpr->Blatt->pageCount(), 1);
    EXPECT_TRUE(rec.shown.empty()) << ::testing::PrintToString(rec.texts());
    fpr->Modal = false;
}

TEST_F(PrintWindow, ExportFormatsFollowTheExtension)
{
    invoice(2);
    rep->Pr("v");
    // One page matters for the pictures: several would be written as numbered files and not under
    // the names checked below.
    ASSERT_EQ(fpr->Blatt->pageCount(), 1);
    struct Case {
        const char* name;
        std::string check;  // a command whose output must hold expect
        // For the JPEG the width is checked too: 210 mm of A4 at 150 dpi are 210 / 25.4 x 150,
        // about 1240 pixels.
        const char* expect;
    } cases[] = {
        {"r.pdf", "pdftotext %s -", "Meier"},
        {"r.rtf", "unrtf --text %s 2>/dev/null", "Meier"},
        {"r.xls",
         "/usr/bin/python3 -c \"import xlrd,sys; s=xlrd.open_workbook(sys.argv[1], "
         "encoding_override='cp1252').sheet_by_index(0); "
         "print([c.value for r in range(s.nrows) for c in s.row(r)])\" %s",
         "Meier"},
        {"r.HTML", "xmllint --html --noout %s 2>&1 && grep -c Meier %s", "1"},
        {"r.jpeg", "identify -format '%m %w' %s", "JPEG 1240"},
        {"r.gif", "identify -format '%m' %s", "GIF"},
        {"r.bmp", "identify -format '%m' %s", "BMP"},
        {"r.txt", "iconv -f CP1252 -t UTF-8 %s",
         "Z\xC3\xBC"
         "rich"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = out(c.name);
        // The answer the save dialog will give; its extension alone decides the format, as no
        // filter is chosen.
        rec.fileNames.push_back(f);
        fpr->btExportClick();
        ASSERT_TRUE(std::filesystem::exists(f)) << ::testing::PrintToString(rec.texts());
        std::string cmd = c.check;
        size_t at;
        // Replaces each placeholder, since the HTML check names the file twice.
        while ((at = cmd.find("%s")) != std::string::npos)
            cmd.replace(at, 2, shellQuote(f));
        EXPECT_NE(runCommand(cmd).find(c.expect), std::string::npos) << runCommand(cmd);
    }
    EXPECT_TRUE(rec.shown.empty()) << ::testing::PrintToString(rec.texts());
    const auto& d = rec.dialogs.at(0);
    EXPECT_EQ(d.kind, toolkit::FileDialog::Save);
    EXPECT_EQ(d.Filter, TFPr::SaveFilter);
    EXPECT_TRUE(d.OverwritePrompt);
    // Every export of one preview proposes the start of the run.
    EXPECT_EQ(d.FileName, rec.dialogs.back().FileName);
    // Built from the stored start of the run, so the comparison does not depend on when the
    // exports took place.
    EXPECT_EQ(d.FileName, "Ostrafin_" + rtl::FormatDateTime("yyyymmdd_hhnnss", fpr->FRDatum));
}

TEST_F(PrintWindow, SaveDialogExtensionRules)
{
    invoice(1);
    rep->Pr("v");
    // No extension: the chosen filter's first pattern, asking when the file exists.
    const std::string base = out("ohne");
    rec.fileNames.push_back(base);
    // The fourth filter is HTML with "*.htm;*.html"; its first pattern completes "ohne" to
    // "ohne.htm".
    rec.filterIndexes.push_back(4);
    fpr->btExportClick();
    EXPECT_TRUE(std::filesystem::exists(base + ".htm"));
    // The file did not exist yet, so no question was asked.
    EXPECT_TRUE(rec.shown.empty());
    // An unchanged time stamp later shows that the refused export did not write the file again.
    const auto before = std::filesystem::last_write_time(base + ".htm");
    rec.fileNames.push_back(base);
    rec.filterIndexes.push_back(4);
    // Answers the program's own overwrite question, which is asked for the completed name.
    rec.answers.push_back(toolkit::mrNo);
    fpr->btExportClick();
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].text, "Datei \xC3\xBC"
                                 "berschreiben?");
    EXPECT_EQ(std::filesystem::last_write_time(base + ".htm"), before);
    // An unknown extension writes nothing.
    rec.clear();
    rec.fileNames.push_back(out("r.doc"));
    fpr->btExportClick();
    EXPECT_FALSE(std::filesystem::exists(out("r.doc")));
    EXPECT_EQ(rec.texts(), std::vector<std::string> {"Format nicht definiert (.doc)!"});
    // A cancelled dialog does nothing.
    rec.clear();
    rec.fileNames.push_back(std::nullopt);
    fpr->btExportClick();
    EXPECT_TRUE(rec.shown.empty());
    // The designer needs a template from a file.
    fpr->btDesignClick();
    // This run used the embedded template, which has no file name.
    EXPECT_EQ(rec.texts(), std::vector<std::string> {"Report nicht gefunden!"});
}

TEST_F(PrintWindow, RunsFindTheFileFirstAndReportWhatIsMissing)
{
    invoice(1);
    // The report folder's copy wins over the embedded one and can be edited.
    EXPECT_EQ(fpr->SaveAllRep("", 0, "Auftrag1.fr3"), 1);
    params.set("P_Report", 1);
    rep->Pr("v");
    EXPECT_TRUE(fpr->isVisible()) << ::testing::PrintToString(rec.texts());
    EXPECT_FALSE(fpr->Report1.fileName().empty());
    // The button's hint names the file that the designer would open.
    EXPECT_NE(fpr->btDesign->toolTip().toStdString().find("Auftrag1.fr3"), std::string::npos);
    // Closed first, so that the visibility check below shows whether the failed run opened the
    // window.
    fpr->close();
    rec.clear();
    fpr->exec("Fehlt", "v", "");
    EXPECT_FALSE(fpr->isVisible());
    // The message names the template with the extension added to the requested name.
    EXPECT_EQ(rec.texts(), std::vector<std::string> {"Report not found!\r\nFehlt.fr3"});
    rec.clear();
    // An empty name returns before the store is asked, so there is no message either.
    fpr->exec("", "v", "");
    EXPECT_TRUE(rec.shown.empty());
}

}  // namespace
}  // namespace app::testing
