/*
 * Checks the password prompt from its form up to a real open of an encrypted database. Showing the
 * dialog blocks the test in a nested event loop, so each test first queues an action with
 * WhenShown and then makes the blocking call; the action types, checks and closes the dialog from
 * inside that loop. An action that leaves the dialog open would hang the test.
 */
#include "platform/ui/engine_dialogs/password_dialog.h"

#include "engine/components/components_test_support.h"
#include "engine/components/database_component.h"
#include "engine/components/dialog_hooks.h"
#include "platform/ui/engine_dialogs/dialog_application_test_support.h"
#include "platform/ui/engine_dialogs/engine_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

// Runs action on the password dialog as soon as it is shown modally.
void WhenShown(std::function<void(TDIZPassDialog&)> action)
{
    // A timer with interval 0 fires whenever the event loop runs, including the dialog's own loop,
    // and keeps trying until the active modal widget is the password dialog.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* dialog = dynamic_cast<TDIZPassDialog*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, so that events handled during the action cannot
            // start it a second time. The timer is deleted later because this code runs inside its
            // own signal.
            timer->stop();
            timer->deleteLater();
            action(*dialog);
        }
    });
    timer->start(0);
}

class PasswordDialogTest : public ::testing::Test {
protected:
    void SetUp() override { testing::EnsureApplication(); }
};

TEST_F(PasswordDialogTest, FormLayoutAndTexts)
{
    TDIZDatabase database;
    // Proves that the action ran; without it the checks inside could be skipped unnoticed.
    bool seen = false;
    WhenShown([&](TDIZPassDialog& d) {
        seen = true;
        EXPECT_EQ(d.windowTitle().toStdString(), "Database authentication");
        EXPECT_EQ(d.size(), QSize(216, 118));
        EXPECT_EQ(d.Label1->text().toStdString(), "Password:");
        EXPECT_EQ(d.Label1->pos(), QPoint(8, 36));
        EXPECT_EQ(d.lbName->geometry().topLeft(), QPoint(8, 8));
        EXPECT_EQ(d.lbName->width(), 193);
        EXPECT_TRUE(d.lbName->alignment() & Qt::AlignHCenter);
        EXPECT_EQ(d.lbName->text().toStdString(), "Kundendaten");
        EXPECT_EQ(d.Pass->geometry().topLeft(), QPoint(72, 32));
        EXPECT_EQ(d.Pass->width(), 130);
        EXPECT_EQ(d.Pass->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d.Pass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, d.Pass), '*');
        EXPECT_EQ(d.Pass->text().toStdString(), "");
        EXPECT_EQ(d.cbOk->text().toStdString(), "OK");
        EXPECT_TRUE(d.cbOk->isDefault());
        EXPECT_EQ(d.cbCancel->text().toStdString(), "Cancel");
        EXPECT_EQ(d.FDataBase, &database);
        // Ends the modal loop, and the blocked call below returns false.
        d.reject();
    });
    EXPECT_FALSE(TDIZPassDialog::ShowPasswordDialog(database, "Kundendaten"));
    EXPECT_TRUE(seen);
}

// The typed password reaches the database only through OK (the button or
// Enter); Cancel, Esc and the close box leave it unchanged.
TEST_F(PasswordDialogTest, ReturnsTheTypedPasswordOrCancel)
{
    enum Close { OkButton, EnterKey, CancelButton, EscapeKey, CloseBox };
    // The last two members are what is expected afterwards: the return value of the prompt and the
    // password the database then holds.
    struct Case {
        const char* what;
        const char* typed;
        Close close;
        bool result;
        const char* password;
    };
    // OK with an empty edit is a real answer: it replaces "alt" with an empty password, whereas
    // the three cancelling cases keep "alt".
    const Case cases[] = {
        {"OK", "Geheimnis ä€", OkButton, true, "Geheimnis ä€"},
        {"Enter", "s3cret", EnterKey, true, "s3cret"},
        {"OK with an empty edit", "", OkButton, true, ""},
        {"Cancel", "falsch", CancelButton, false, "alt"},
        {"Esc", "falsch", EscapeKey, false, "alt"},
        {"close box", "falsch", CloseBox, false, "alt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDIZDatabase database;
        // A known old password, different from the typed texts, shows whether the prompt has
        // stored anything.
        database.SetPassword("alt");
        // Only queued here; it runs inside the ShowPasswordDialog call below, while the captured
        // case and database still exist.
        WhenShown([&](TDIZPassDialog& d) {
            d.Pass->setFocus();
            d.Pass->insert(QString::fromUtf8(c.typed));
            EXPECT_EQ(database.Password(), "alt") << "nothing is stored while typing";
            switch (c.close) {
            case OkButton:
                QTest::mouseClick(d.cbOk, Qt::LeftButton);
                break;
            case EnterKey:
                QTest::keyClick(d.Pass, Qt::Key_Return);
                break;
            case CancelButton:
                QTest::mouseClick(d.cbCancel, Qt::LeftButton);
                break;
            case EscapeKey:
                QTest::keyClick(&d, Qt::Key_Escape);
                break;
            case CloseBox:
                d.close();
                break;
            }
        });
        EXPECT_EQ(TDIZPassDialog::ShowPasswordDialog(database, ""), c.result);
        EXPECT_EQ(database.Password(), c.password);
    }
}

TEST_F(PasswordDialogTest, TheDatabaseComponentAsksThroughTheRegisteredPrompt)
{
    TDIZDatabase database;
    // This is the components' hook function, not the dialog's static method. With nothing
    // registered it returns false without showing a dialog.
    EXPECT_FALSE(ShowPasswordDialog(database, "")) << "no prompt without registration";
    RegisterEngineDialogs();
    WhenShown([&](TDIZPassDialog& d) {
        QTest::keyClicks(d.Pass, "neu");
        d.cbOk->click();
    });
    EXPECT_TRUE(ShowPasswordDialog(database, ""));
    EXPECT_EQ(database.Password(), "neu");
    UnregisterEngineDialogs();
}

// The whole road: an encrypted database opened with a wrong password asks
// through the dialog and opens with what the user types.
class PasswordPromptOnOpenTest : public components_test::EngineTest {
protected:
    void SetUp() override
    {
        testing::EnsureApplication();
        // The base fixture has to be ready first, since the helper that makes the database comes
        // from it. The creator is gone at the end of the set-up, and the file it leaves behind
        // needs "richtig".
        components_test::EngineTest::SetUp();
        std::unique_ptr<TDIZDatabase> creator(NewDatabase("Neu", "geheim.diz"));
        creator->SetPassword("richtig");
        creator->CreateDatabase();
    }
    void TearDown() override
    {
        // Done in the teardown so that the registrations are removed even when a test stops early
        // at a failure.
        UnregisterEngineDialogs();
        components_test::EngineTest::TearDown();
    }
};

TEST_F(PasswordPromptOnOpenTest, TheTypedPasswordOpensTheDatabaseAndCancelGivesUp)
{
    RegisterEngineDialogs();
    TDIZDatabase db;
    db.SetDatabaseName("Geheim");
    db.SetDatabaseFileName(dir.File("geheim.diz"));
    db.SetPassword("falsch");

    int shown = 0;
    WhenShown([&](TDIZPassDialog& d) {
        ++shown;
        EXPECT_EQ(d.lbName->text().toStdString(), "");
        d.reject();
    });
    // Cancel ends the attempt after one prompt: the open fails with this error code, and the
    // component keeps its wrong password.
    EXPECT_EQ(storage_test::ExpectDIZ([&] { db.Open(); }), 30445);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.Password(), "falsch");

    // A wrong password typed is asked for again.
    std::vector<std::string> typed = {"auch falsch", "richtig"};
    // The open asks again within the same call, so the next action must be queued before OK closes
    // this dialog. At shown = 0 it types "auch falsch", counts to 1 and queues itself again; at
    // shown = 1 it types "richtig", counts to 2 and queues nothing more.
    std::function<void(TDIZPassDialog&)> type = [&](TDIZPassDialog& d) {
        d.Pass->insert(QString::fromStdString(typed[static_cast<size_t>(shown)]));
        ++shown;
        if (shown < 2)
            WhenShown(type);
        d.cbOk->click();
    };
    // The counter is also the index into the typed texts and still holds 1 from the cancelled
    // attempt.
    shown = 0;
    WhenShown(type);
    db.Open();
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(db.Password(), "richtig");
    db.Close();
}

}  // namespace
}  // namespace engine
