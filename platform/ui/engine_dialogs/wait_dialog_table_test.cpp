// The wait dialog over a real long operation: a table restructure without
// progress event of its own shows the dialog, and "Abort" stops it.
#include "platform/ui/engine_dialogs/wait_dialog.h"

#include "engine/components/table_test_support.h"
#include "platform/rtl/waits.h"
#include "platform/ui/engine_dialogs/dialog_application_test_support.h"
#include "platform/ui/engine_dialogs/engine_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>

namespace engine {
namespace {

// A clock that moves 20 ms every time it is read, so the operation's own
// steps let the half second pass.
class SteppingClock final : public rtl::WaitServices {
public:
    // The first read gives 1000020. The 25th read after the one in Show is 25 * 20 = 500 ms later,
    // which is when the dialog is due.
    uint64_t NowMs() override { return FNow += 20; }
    // Sleeping just moves the clock on, so a wait costs the test no real time.
    void SleepMs(uint32_t ms) override { FNow += ms; }
    uint32_t RandomBelow(uint32_t n) override { return 0; }

private:
    uint64_t FNow = 1000000;
};

// Watches the application: calls OnShown when a wait dialog comes up and
// notes whether the main window was disabled meanwhile.
class Watcher : public QObject {
public:
    explicit Watcher(QWidget* main) : FMain(main) { qApp->installEventFilter(this); }
    ~Watcher() override { qApp->removeEventFilter(this); }
    std::function<void(TfrmWait&)> OnShown;
    bool MainDisabled = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = dynamic_cast<TfrmWait*>(watched); dialog && OnShown)
                OnShown(*dialog);
        // The event is sent for both directions; isEnabled tells disabling from enabling. The flag
        // stays set, because the window is enabled again by the time the test can look.
        if (event->type() == QEvent::EnabledChange && watched == FMain && !FMain->isEnabled())
            MainDisabled = true;
        return false;
    }

private:
    QWidget* FMain;
};

// Searches the top-level windows, as the test holds no pointer to the dialog that RestructureTable
// brings up. Null means that none is on screen.
TfrmWait* VisibleWaitDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<TfrmWait*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Prepares a closed table of 300 records with one more column planned, next to a visible main
// window. The stepping clock is a member but is not installed here; each test does that around the
// restructure.
class WaitDialogOverATable : public table_testing::TableFixture {
protected:
    void SetUp() override
    {
        testing::EnsureApplication();
        table_testing::TableFixture::SetUp();
        RegisterEngineDialogs();
        main = std::make_unique<QWidget>();
        // The window has to be visible, because the dialog disables visible windows and passes
        // over hidden ones.
        main->show();

        table = Table("Kunden");
        table->FieldDefs().Add("Nr", data::ftInteger);
        table->FieldDefs().Add("Name", data::ftString, 20);
        table->CreateTable();
        table->Open();
        for (int i = 1; i <= 300; ++i) {
            table->Append();
            table->FieldByName("Nr")->SetAsInteger(i);
            table->FieldByName("Name")->SetAsString("Kunde " + std::to_string(i));
            table->Post();
        }
        table->Close();
        // Adds "Ort" to the planned structure; whether FindField finds it later tells the tests if
        // the restructure took effect.
        table->RestructureFieldDefs().Add("Ort", TDIZAdvancedFieldType::aftString, 20, false);
    }

    void TearDown() override
    {
        table.reset();
        main.reset();
        UnregisterEngineDialogs();
        table_testing::TableFixture::TearDown();
    }

    std::unique_ptr<QWidget> main;
    std::unique_ptr<TDIZTable> table;
    SteppingClock clock;
};

TEST_F(WaitDialogOverATable, ARestructureShowsTheDialogInItsFirstHalf)
{
    Watcher watcher(main.get());
    // -1 stands for "not shown" and fails the check for at least 0.
    int shownAt = -1;
    watcher.OnShown = [&](TfrmWait& dialog) {
        shownAt = dialog.Position();
        EXPECT_EQ(dialog.lMessage->text().toStdString(), "Restructure Table...");
    };
    std::string log;
    {
        // The block limits the stepping clock to the restructure; the checks after it run with the
        // previous wait services.
        rtl::ScopedWaitServices use(clock);
        EXPECT_TRUE(table->RestructureTable(log)) << log;
    }
    EXPECT_GE(shownAt, 0) << "the dialog came up";
    // The same limit that ShowFormOnTimer applies before it shows the dialog.
    EXPECT_LE(shownAt, 50);
    EXPECT_TRUE(watcher.MainDisabled);
    EXPECT_EQ(VisibleWaitDialog(), nullptr) << "closed at the end";
    EXPECT_TRUE(main->isEnabled());
    table->Open();
    EXPECT_EQ(table->RecordCount(), 300);
    EXPECT_NE(table->FindField("Ort"), nullptr);
}

TEST_F(WaitDialogOverATable, AbortStopsTheRestructureAndKeepsTheOldTable)
{
    Watcher watcher(main.get());
    int pressedAt = -1;
    watcher.OnShown = [&](TfrmWait& dialog) {
        // The queued click below is delivered by the event processing that follows show() in
        // ShowFormOnTimer, so "Abort" is set before the operation takes its next step.
        pressedAt = dialog.Position();
        // The user presses "Abort" as soon as the dialog is there.
        QMetaObject::invokeMethod(dialog.btnCancel, &QPushButton::click, Qt::QueuedConnection);
    };
    std::string log;
    {
        rtl::ScopedWaitServices use(clock);
        EXPECT_FALSE(table->RestructureTable(log));
    }
    EXPECT_GE(pressedAt, 0);
    // A result of false could come from another failure; the log text shows that it was the abort.
    EXPECT_NE(log.find("Terminated by User."), std::string::npos) << log;
    EXPECT_EQ(VisibleWaitDialog(), nullptr);
    EXPECT_TRUE(main->isEnabled());
    table->Open();
    // Reopening proves that the table is still usable with all its records after the abort.
    EXPECT_EQ(table->RecordCount(), 300);
    EXPECT_EQ(table->FindField("Ort"), nullptr) << "the old structure stays";
}

}  // namespace
}  // namespace engine
