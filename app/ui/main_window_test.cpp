// The main window's frame over a real database: the large title while no
// database is open, the pages and the page title while one is, and the
// database closed with the window (print parameters written first).
#include "app/ui/about_box.h"
#include "app/ui/layout_page.h"
#include "app/ui/main_window.h"
#include "app/ui/option_form.h"
#include "app/ui/program_windows.h"
#include "app/ui/skin_form.h"
#include "app/ui/start_form.h"

#include "app/data_module_test_support.h"
#include "platform/ui/widget_test_support.h"
#include "toolkit/field_access.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>

namespace app::testing {
namespace {

// Gives the tests their suite name; the data module dm and the recorder rec come from the base
// class.
class MainWindow : public DataModuleTest<ProgramStore> {};

// Follows one window through its states: without a data module, open after the first show, and
// closed again by the menu command. Title, menu and tabs must change together each time.
TEST_F(MainWindow, ShowsThePagesExactlyWhileTheDatabaseIsOpen)
{
    TMainForm form;
    EXPECT_EQ(form.windowTitle(), "Ostrafin");
    EXPECT_EQ(form.lPgTitel->text(), "Ostrafin");
    EXPECT_FALSE(form.mnAusgabe->isEnabled());
    EXPECT_TRUE(form.PageControl1->isHidden());
    EXPECT_EQ(applicationMainWindow(), &form);
    std::vector<std::string> tabs;
    for (int i = 0; i < form.PageControl1->count(); ++i)
        tabs.push_back(form.PageControl1->tabText(i).toStdString());
    EXPECT_EQ(tabs, (std::vector<std::string> {"Rechnungs-Adresse", "Rechnungs-Positionen", "Artikel (Datenbank)",
                                               "Adresse (Datenbank)", "MwSt", "Firma", "Layout"}));

    form.setDataModule(dm.get());
    form.show();  // the first show opens the database
    QApplication::processEvents();
    ASSERT_TRUE(dm->store().connected());
    EXPECT_EQ(form.windowTitle().toStdString(), "Ostrafin [" + toolkit::shortPath(dm->dbFile, 60) + "]");
    EXPECT_TRUE(form.mnAusgabe->isEnabled());
    EXPECT_FALSE(form.PageControl1->isHidden());
    EXPECT_EQ(form.lTitel->text(), "  Rechnungs-Adresse  ");
    // The signal runs PageControl1Change before this call returns, so the title can be checked at
    // once.
    form.PageControl1->setCurrentWidget(form.tabRgPos);  // as a button does
    EXPECT_EQ(form.lTitel->text(), "  Rechnungs-Positionen  ");
    // A picture beside the test program, to look at.
    const auto picture = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "main_window.png";
    // The folder is found through /proc/self/exe, which ties the test to Linux; if the picture
    // can't be written there, the test fails.
    EXPECT_TRUE(form.grab().save(QString::fromStdString(picture.string())));

    form.mnCloseClick();
    EXPECT_FALSE(dm->store().connected());
    EXPECT_TRUE(form.PageControl1->isHidden());
    EXPECT_FALSE(form.mnAusgabe->isEnabled());
    form.mnCloseClick();  // a second time: nothing
    EXPECT_FALSE(dm->store().connected());
    EXPECT_TRUE(rec.shown.empty());
}

// close() reaches mnCloseClick, which leaves the company page, and that writes the layout page's
// controls into the record and posts it before CloseDB.
TEST_F(MainWindow, ClosingOnTheCompanyPageStoresThePrintParametersFirst)
{
    TMainForm form;
    form.setDataModule(dm.get());
    form.show();
    QApplication::processEvents();
    ASSERT_TRUE(dm->store().connected());
    // This tab must be current, because mnCloseClick calls pageLeft only for the company page.
    form.PageControl1->setCurrentWidget(form.tabFirma);
    // The parameters are edited on the layout page's controls.
    ASSERT_NE(form.layoutPage, nullptr);
    // The key is the parameter's name in the stored text. A misspelt key would make operator[]
    // insert a null pointer, and the call would crash.
    form.layoutPage->spins["AbsPosX"]->setValue(55);
    form.close();
    EXPECT_FALSE(dm->store().connected());
    // Opens the database again, so the value checked below was really stored and not just left in
    // a control.
    dm->SetActive();
    ASSERT_EQ(dm->aFirma().RecordCount(), 1);  // appended: there was no company record
    // The line breaks on both sides make it match a whole line: "AbsPosX=550" or a longer name
    // ending in "AbsPosX" would not count.
    EXPECT_NE(toolkit::getFieldText(&dm->aFirma(), "Param").find("\r\nAbsPosX=55\r\n"), std::string::npos);
}

// Runs without a data module, so FormShow stops after applying the colour and no database is
// needed.
TEST_F(MainWindow, MenuOpensTheColourOptionsAndAboutDialogsAndShowAppliesTheColour)
{
    TSkin skin;
    TfOption options;
    TAboutBox about;
    AppForms& forms = appForms();
    forms.skinForm = &skin;
    forms.optionForm = &options;
    forms.aboutBox = &about;
    TMainForm form;
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0xA6, 0xCA, 0xF0)) << "sky blue without a setting";

    std::vector<std::string> opened;
    // Compares the full text including "&", which keeps the menu's "&Info..." apart from the tool
    // bar's "Info". Disabled entries are passed over.
    auto entry = [&](const QString& text) -> QAction* {
        for (QAction* a : form.findChildren<QAction*>())
            if (a->text() == text && a->isEnabled())
                return a;
        return nullptr;
    };
    for (const char* text : {"Farbe w\xC3\xA4hlen...", "Einstellung...", "&Info...", "Info"}) {
        QAction* a = entry(QString::fromUtf8(text));
        ASSERT_NE(a, nullptr) << text;
        // Queued before the trigger because a modal dialog blocks there until it closes. The timer
        // fires inside the dialog's own event loop, notes its title and closes it, which lets
        // trigger() return.
        QTimer::singleShot(0, &form, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                opened.push_back(w->windowTitle().toStdString());
                w->close();
            }
        });
        a->trigger();
    }
    // Clears the global pointers before the local dialogs they point to are destroyed, so later
    // tests don't meet dangling ones.
    forms = AppForms();
    EXPECT_EQ(opened, (std::vector<std::string> {"Skin", "Optionen", "Info", "Info"}));
}

}  // namespace
}  // namespace app::testing
