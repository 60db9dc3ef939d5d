// The main window's print entries over a real database: the tool-bar PDF
// export writes the current invoice to the preset file without a dialog,
// the preview entries show the print window, and the first show writes the
// default invoice template into the report folder.
#include "app/print/print_window.h"
#include "app/print/report_form.h"
#include "app/ui/main_window.h"

#include "app/data_module_test_support.h"
#include "toolkit/paths.h"

#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace app::testing {
namespace {

class MainWindowPrint : public DataModuleTest<ProgramStore> {};

std::string pdfText(const std::string& pdf)
{
    std::string out;
    if (FILE* p = ::popen(("pdftotext -layout '" + pdf + "' - 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST_F(MainWindowPrint, ToolBarAndMenuRunThePrintEntry)
{
    TMainForm form;
    TFPr fpr;
    TfRep rep(*dm, fpr);
    EXPECT_FALSE(form.btPdf->isEnabled());
    form.setDataModule(dm.get());
    form.setReportForm(&rep);
    EXPECT_TRUE(form.btPdf->isEnabled());
    EXPECT_EQ(form.btPdf->toolTip().toStdString(), "PDF export");
    form.show();
    QApplication::processEvents();
    ASSERT_TRUE(dm->store().connected());
    EXPECT_TRUE(std::filesystem::exists(toolkit::dataDir + "report/Auftrag1.fr3"));

    addRate("1", 8.1);
    newInvoice();
    dm->aAuftrag().Edit();
    dm->aAuftrag().FieldByName("Name")->SetAsString("Meier");
    dm->aAuftrag().FieldByName("Rechnung")->SetAsInteger(77);
    addPosition(2, 10.5, "1");  // the invoice's edit is posted first

    const std::string pdf = (root / "Rechnung.pdf").string();
    fpr.ExportFileName = pdf;
    form.btPdf->trigger();
    ASSERT_TRUE(std::filesystem::exists(pdf)) << ::testing::PrintToString(rec.texts());
    EXPECT_FALSE(fpr.isVisible());
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Meier"), std::string::npos) << text;
    EXPECT_NE(text.find("Nr. 77/"), std::string::npos) << text;
    EXPECT_NE(text.find("21,00"), std::string::npos) << text;

    form.mnPreview->trigger();
    EXPECT_TRUE(fpr.isVisible());
    fpr.close();
    form.btPreview->trigger();
    EXPECT_TRUE(fpr.isVisible());
    fpr.close();
    EXPECT_TRUE(rec.shown.empty()) << ::testing::PrintToString(rec.texts());
    form.mnCloseClick();
}

}  // namespace
}  // namespace app::testing
