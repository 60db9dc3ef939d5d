// The colour-scheme dialog, the folder chooser, the options and the about
// box.
#include "app/app_info.h"
#include "app/data_module.h"
#include "app/ui/about_box.h"
#include "app/ui/dialog_test_support.h"
#include "app/ui/option_form.h"
#include "app/ui/path_form.h"
#include "app/ui/skin_form.h"
#include "toolkit/colors.h"
#include "toolkit/desktop_qt.h"
#include "toolkit/file_utils.h"
#include "toolkit/settings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace app {
namespace {

using testing::DialogTest;

// The palette's window colour is what the tests compare as the visible background.
QColor background(const QWidget& w)
{
    return w.palette().color(QPalette::Window);
}

class SkinTest : public DialogTest {};

TEST_F(SkinTest, SchemesIniPreviewAndSave)
{
    TSkin skin;
    // The literal 19 and the names at rows 0, 10 and 18 pin the table's length and order, on which
    // the row numbers used below depend.
    ASSERT_EQ(skin.lbColors->count(), 19);
    EXPECT_EQ(skin.lbColors->item(0)->text().toStdString(), "Klassisch (hellgrau)");
    EXPECT_EQ(skin.lbColors->item(10)->text().toStdString(), "Gras");
    EXPECT_EQ(skin.lbColors->item(18)->text().toStdString(), "Weiss");
    EXPECT_EQ(skin.SkinColor(10), 0x80FF80u);
    EXPECT_EQ(skin.SkinColor(0), toolkit::clBtnFace);
    EXPECT_EQ(skin.windowTitle(), "Skin");

    // A first start: no "FormColor", sky blue everywhere.
    QWidget mainWindow;
    // A plain window standing in for the rest of the program: it tells a colour given to all
    // windows from one given to the dialog alone.
    mainWindow.show();
    skin.Ini(kDefaultFormColor);
    // 15780518 is 0xF0CAA6, and the lowest byte is red, so the window shows red A6, green CA, blue
    // F0.
    EXPECT_EQ(background(mainWindow), QColor(0xA6, 0xCA, 0xF0));
    EXPECT_EQ(skin.SkinColor(-1), 0xF0CAA6u) << "no scheme chosen: the windows' colour";

    // A click previews on the dialog only; cancel applies nothing.
    whenShown(&skin, [&] {
        // setCurrentRow raises the same signal as a click on the row, so the preview has already
        // happened when the next line looks.
        skin.lbColors->setCurrentRow(10);
        EXPECT_EQ(background(skin), QColor(0x80, 0xFF, 0x80));
        skin.btCancel->click();
    });
    // choose is modal, so the steps are registered with whenShown before it is called; they run
    // while the dialog is open.
    skin.choose();
    EXPECT_EQ(background(mainWindow), QColor(0xA6, 0xCA, 0xF0));
    // Still missing: neither Ini with its default nor a cancelled dialog writes the setting.
    EXPECT_EQ(toolkit::readIni("", "FormColor"), "");

    // "Speichern" applies the previewed colour and stores it as a number.
    whenShown(&skin, [&] {
        EXPECT_EQ(background(skin), QColor(0x80, 0xFF, 0x80)) << "the preview is kept";
        skin.lbColors->setCurrentRow(8);
        skin.btSave->click();
    });
    skin.choose();
    EXPECT_FALSE(skin.isVisible());
    EXPECT_EQ(background(mainWindow), QColor(0xFF, 0x48, 0x5A));
    // The text is decimal: 0x5A48FF is stored as "5916927".
    EXPECT_EQ(toolkit::readIni("", "FormColor"), std::to_string(0x5A48FF));

    // The classic scheme is the system's button face, stored as the
    // negative number of a system colour and read back leniently.
    whenShown(&skin, [&] {
        skin.lbColors->setCurrentRow(0);
        skin.btSave->click();
    });
    skin.choose();
    EXPECT_EQ(toolkit::readIni("", "FormColor"), "-16777201");
    // A second dialog object has nothing in memory from the first, so its colour must come from
    // the setting. The default passed to Ini loses to the stored value.
    TSkin later;
    later.Ini(kDefaultFormColor);
    EXPECT_EQ(later.SkinColor(-1), toolkit::clBtnFace);
    EXPECT_EQ(background(mainWindow), toolkit::toQColor(toolkit::clBtnFace));
}

class PathFormTest : public DialogTest {};

TEST_F(PathFormTest, ConfirmedFolderEndsWithTheSeparator)
{
    TPathForm form;
    // "ok" picks the button to press, "expected" is what exec must return and "ordner" is the
    // caller's folder afterwards. A missing separator is added, an existing one is not doubled.
    // Blanks confirmed with OK count as no folder: exec returns false and "/alt/" stays, just as
    // on cancel.
    struct Case {
        const char* typed;
        bool ok;
        bool expected;
        const char* ordner;
    } cases[] = {
        {"/home/anna/Daten", true, true, "/home/anna/Daten/"},
        {"/home/anna/Daten/", true, true, "/home/anna/Daten/"},
        {"  ", true, false, "/alt/"},
        {"/home/anna/Daten", false, false, "/alt/"},
    };
    for (const Case& c : cases) {
        // Set anew for each case, because a confirmed case overwrites it. The form itself is
        // reused, so the check inside also shows that the previous case's typing is gone.
        std::string ordner = "/alt/";
        whenShown(&form, [&] {
            EXPECT_EQ(form.edOrdner->text(), "/alt/") << "starts with the last folder";
            EXPECT_EQ(form.lTitel->text(), "Speicherort der Datenbank");
            form.edOrdner->setText(c.typed);
            (c.ok ? form.btOk : form.btCancel)->click();
        });
        EXPECT_EQ(form.exec("Speicherort der Datenbank", ordner), c.expected) << c.typed;
        EXPECT_EQ(ordner, c.ordner) << c.typed;
    }
    EXPECT_EQ(form.windowTitle(), "Ordner");

    // The browse button asks the desktop for a folder, starting at the field.
    messages.directories.push_back(std::string("/srv/buero"));
    // The text typed in the field, not the folder of the last exec, is where the desktop's chooser
    // must start.
    form.edOrdner->setText("/home/anna");
    form.browse();
    EXPECT_EQ(form.edOrdner->text(), "/srv/buero");
    ASSERT_EQ(messages.otherDialogs.size(), 1u);
    EXPECT_EQ(messages.otherDialogs[0], "directory Ordner|/home/anna");
}

class OptionTest : public DialogTest {
protected:
    void TearDown() override
    {
        // autoRechNr is global and outlives the fixture; left on, it would change the starting
        // state of later tests.
        autoRechNr = false;
        DialogTest::TearDown();
    }
    // One visit: acts on the shown dialog, then OK or cancel.
    void visit(const std::function<void()>& act, bool ok = true)
    {
        // The action must be registered before choose, which blocks until one of the two buttons
        // closes the dialog.
        whenShown(&form, [&] {
            act();
            (ok ? form.btOk : form.btCancel)->click();
        });
        form.choose();
    }
    TfOption form;
    int reopened = 0;
};

TEST_F(OptionTest, SettingsAreStoredAndOnlyARealSwitchReopens)
{
    // Counts the calls, so the checks below can tell a real switch of the address database from a
    // mere visit to the dialog.
    form.onReopen = [this] { ++reopened; };
    // Without a known path of the address database it cannot be switched on.
    visit([&] {
        EXPECT_FALSE(form.cbAdrDB->isEnabled());
        EXPECT_FALSE(form.RechNr->isChecked());
        form.RechNr->setChecked(true);
    });
    // The two boxes are stored differently when on: "RechNr" as 1, "AdrDB" as -1 further down. Off
    // is 0 for both. OK also updates the global autoRechNr at once.
    EXPECT_EQ(toolkit::readIni("", "RechNr"), "1");
    EXPECT_EQ(toolkit::readIni("", "AdrDB"), "0");
    EXPECT_TRUE(autoRechNr);
    EXPECT_EQ(reopened, 0);

    // With a path stored, the box can be used on the next visit.
    ASSERT_TRUE(toolkit::writeSetting("", "AdrDB", "/srv/adressen.mdb"));
    visit([&] {
        EXPECT_TRUE(form.cbAdrDB->isEnabled());
        EXPECT_TRUE(form.RechNr->isChecked()) << "loaded from the setting";
        form.cbAdrDB->setChecked(true);
        form.cbAdrDB->setChecked(false);  // on and off again
    });
    // What counts is the state at OK against the state before the visit; switching on and off
    // again in between is no change.
    EXPECT_EQ(reopened, 0);

    visit([&] {
        form.cbAdrDB->setChecked(true);
        form.RechNr->setChecked(false);
    });
    EXPECT_EQ(toolkit::readIni("", "AdrDB"), "-1");
    EXPECT_EQ(toolkit::readIni("", "RechNr"), "0");
    EXPECT_FALSE(autoRechNr);
    // Only the address database causes the reopening; the first visit changed "RechNr" alone and
    // left the count at 0.
    EXPECT_EQ(reopened, 1);

    // Cancel stores nothing and reopens nothing.
    visit([&] { form.cbAdrDB->setChecked(false); }, false);
    EXPECT_EQ(toolkit::readIni("", "AdrDB"), "-1");
    EXPECT_EQ(reopened, 1);
    // The cancelled visit unticked the box on this same form object, so finding it ticked shows
    // that choose loads the settings again. OK without a change does not reopen either.
    visit([&] { EXPECT_TRUE(form.cbAdrDB->isChecked()); });
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(form.windowTitle(), "Optionen");
}

class AboutTest : public DialogTest {};

TEST_F(AboutTest, ProgramLineAndLinks)
{
    appTitle = "Ostrafin";
    TAboutBox box;
    std::vector<std::string> opened;
    // setUrlOpener returns the opener in use until now. The replacement only notes each address,
    // so no browser or mail program starts during the test.
    toolkit::UrlOpener before = toolkit::setUrlOpener([&](const QUrl& u) {
        opened.push_back(u.toString().toStdString());
        return true;
    });
    whenShown(&box, [&] {
        EXPECT_EQ(box.lProgram->text().toStdString(), "Ostrafin  v " + toolkit::getFileVersion());
        // The same "#" is sent by all three labels, so the address opened has to follow from the
        // label and not from the link's text.
        emit box.lHome->linkActivated("#");
        emit box.lSupport->linkActivated("#");
        emit box.lMail->linkActivated("#");
        box.btOk->click();
    });
    box.exec("", "");
    // Put back before the test ends, because the replacement refers to the local list "opened".
    toolkit::setUrlOpener(before);
    EXPECT_EQ(box.windowTitle(), "Info");
    EXPECT_EQ(opened, (std::vector<std::string> {makerHomePage, makerSupportPage, makerMail}));
    // The replacement reported success each time, and in that case no message may appear.
    EXPECT_TRUE(messages.texts().empty());
}

}  // namespace
}  // namespace app
