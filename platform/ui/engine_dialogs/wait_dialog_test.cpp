/*
 * Drives the wait dialog through its protocol with a fake clock, so the 500 ms delay and the
 * position limit of 50 are checked to the millisecond without waiting. The fixture keeps a visible
 * main window that the dialog can disable or minimise, and ProgressStep plays one step of an
 * operation. Some tests run tables of steps through it, while others call the dialog's methods
 * directly to check window states, background mode and the abort. The last test goes through the
 * registration functions and records the messages they show.
 */
#include "platform/ui/engine_dialogs/wait_dialog.h"

#include "engine/components/dialog_hooks.h"
#include "platform/rtl/waits.h"
#include "platform/ui/engine_dialogs/dialog_application_test_support.h"
#include "platform/ui/engine_dialogs/engine_dialogs.h"
#include "toolkit/message_recorder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

// One step of a simulated operation. The time counts from the start passed to ProgressStep, which
// the background test moves to the moment of the restore.
struct Step {
    uint64_t atMs;  // since Show
    int position;
};

class WaitDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::EnsureApplication();
        main = std::make_unique<QWidget>();
        main->setWindowTitle("Ostrafin");
        main->show();
        // Lets the window finish showing, so that it counts as visible when the dialog looks for
        // windows to disable.
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        main.reset();
        QCoreApplication::processEvents();
    }

    // One progress step of the protocol at atMs after `start`: the position,
    // the events, and the continue flag the operation reads.
    bool ProgressStep(TfrmWait& dialog, uint64_t start, const Step& step)
    {
        // Advance takes a difference: with a start of 1000 and the clock at 1100, a step at 300
        // advances by 200. Steps must be in ascending order, as the unsigned difference would wrap
        // for a time already past.
        clock.Advance(start + step.atMs - clock.NowMs());
        // The position is set before the events are processed, because the dialog judges the
        // position at the moment the timer runs out.
        dialog.SetPosition(step.position);
        dialog.ProcessMessages();
        return !dialog.Terminated();
    }

    rtl::FakeWaitServices clock;
    // Declared after the clock, so it is built later and destroyed earlier: the installed services
    // do not outlive the clock they refer to.
    rtl::ScopedWaitServices useClock {clock};
    std::unique_ptr<QWidget> main;
};

TEST_F(WaitDialogTest, FormLayoutAndTexts)
{
    TfrmWait dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Please Wait...");
    EXPECT_EQ(dialog.size(), QSize(312, 118));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(dialog.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(dialog.lMessage->text().toStdString(), "Wait...");
    EXPECT_EQ(dialog.lMessage->geometry(), QRect(0, 0, 312, 49));
    EXPECT_TRUE(dialog.lMessage->wordWrap());
    EXPECT_EQ(dialog.lMessage->alignment(), Qt::AlignCenter);
    EXPECT_EQ(dialog.pb->geometry(), QRect(16, 64, 281, 16));
    EXPECT_EQ(dialog.pb->minimum(), 0);
    EXPECT_EQ(dialog.pb->maximum(), 100);
    EXPECT_EQ(dialog.btnCancel->text().toStdString(), "Abort");
    EXPECT_EQ(dialog.btnCancel->geometry(), QRect(104, 89, 75, 25));
    EXPECT_TRUE(dialog.btnCancel->isDefault());
    EXPECT_EQ(dialog.btnBgMode->text().toStdString(), "Background Mode");
    EXPECT_EQ(dialog.btnBgMode->geometry(), QRect(192, 88, 105, 25));
    // The constructor leaves the timer off; Show starts it.
    EXPECT_FALSE(dialog.TimerEnabled());

    dialog.SetPosition(0);
    dialog.Show("Compacting Database...");
    EXPECT_EQ(dialog.lMessage->text().toStdString(), "Compacting Database...");
    EXPECT_TRUE(dialog.TimerEnabled());
    EXPECT_FALSE(dialog.isVisible()) << "Show does not make the dialog visible";
    dialog.SetPosition(150);
    EXPECT_EQ(dialog.Position(), 100) << "the position stays within the bar";
    // Values on both sides of the range are moved to its nearest end: 150 becomes 100 and -3
    // becomes 0.
    dialog.SetPosition(-3);
    EXPECT_EQ(dialog.Position(), 0);
}

// When the dialog comes up: at the first step 500 ms after Show or later,
// and only when the position is then at most 50.
TEST_F(WaitDialogTest, AppearsOnlyAfterHalfASecondWhileInTheFirstHalf)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
        // Counts from 0, as an index into steps.
        int firstVisibleStep;  // -1: never
    };
    // In the slow case 499 ms is too early and 500 ms at position 40 shows the dialog, so the
    // index is 3; the later 80 does not hide it. In the case past half, the step at 600 ms uses up
    // the timer at 51, so positions 30 and 40 come too late.
    const Case cases[] = {
        {"slow operation", {{100, 10}, {300, 20}, {499, 30}, {500, 40}, {900, 80}, {1500, 100}}, 3},
        {"exactly half at the first late step", {{200, 20}, {700, 50}, {800, 90}}, 1},
        {"past half at the first late step", {{200, 20}, {450, 45}, {600, 51}, {700, 30}, {2000, 40}}, -1},
        {"ends within half a second", {{100, 30}, {250, 70}, {499, 100}}, -1},
        {"one late step only", {{3000, 100}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TfrmWait dialog;
        dialog.SetPosition(0);
        dialog.Show("Import Table...");
        // The clock runs on from case to case, so each case counts from its own Show. Nothing
        // moves the clock in between, so this equals the dialog's start time.
        const uint64_t start = clock.NowMs();
        int firstVisible = -1;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_TRUE(ProgressStep(dialog, start, c.steps[i]));
            // Notes the first visible step and keeps it; the check below then holds for each step
            // after it.
            if (dialog.isVisible() && firstVisible < 0)
                firstVisible = static_cast<int>(i);
            if (firstVisible >= 0) {
                EXPECT_TRUE(dialog.isVisible()) << "it stays up once shown, step " << i;
            }
        }
        EXPECT_EQ(firstVisible, c.firstVisibleStep);
        dialog.Close();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(dialog.IsClosed());
    }
    EXPECT_EQ(clock.SleepCount(), 0u) << "nothing sleeps";
}

TEST_F(WaitDialogTest, OtherWindowsAreDisabledWhileTheDialogIsUp)
{
    QWidget other;
    other.show();
    // This window shows that the dialog gives back just the windows it disabled itself.
    QWidget alreadyDisabled;
    alreadyDisabled.setEnabled(false);
    alreadyDisabled.show();
    QCoreApplication::processEvents();

    TfrmWait dialog;
    dialog.Show("Repairing Database...");
    // Called directly, the timer's step shows the dialog without any time passing, since the
    // position is still 0.
    dialog.ShowFormOnTimer();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_FALSE(main->isEnabled());
    EXPECT_FALSE(other.isEnabled());
    EXPECT_TRUE(dialog.isEnabled());
    // Show again while on screen: the dialog still gives the windows back.
    dialog.Show("Repairing Database... (2)");
    // Show keeps this flag while the dialog is visible. If it were cleared, FormHide would return
    // early and the windows would stay disabled after Close.
    EXPECT_TRUE(dialog.IsShown());

    dialog.Close();
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_TRUE(main->isEnabled());
    EXPECT_TRUE(other.isEnabled());
    EXPECT_FALSE(alreadyDisabled.isEnabled()) << "a window disabled before stays disabled";

    // Closed: the timer's step shows nothing any more.
    dialog.ShowFormOnTimer();
    // IsClosed blocks the showing until Show is called again.
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(WaitDialogTest, AnOperationEndingWithoutCloseLeavesNoWindowDisabled)
{
    {
        TfrmWait dialog;
        dialog.Show("Export Table...");
        dialog.ShowFormOnTimer();
        ASSERT_FALSE(main->isEnabled());
        // Hiding the dialog already enables the main window; the end of the block then has to
        // bring it back from its minimised state, which is the destructor's work.
        dialog.btnBgModeClick();
        EXPECT_TRUE(main->isMinimized());
    }
    EXPECT_TRUE(main->isEnabled());
    EXPECT_FALSE(main->isMinimized());
}

// "Abort" (the button, Esc or Enter) only sets the flag; the operation
// stops at its next step.
TEST_F(WaitDialogTest, AbortStopsTheOperationAtItsNextStep)
{
    enum How { Click, Escape, Enter };
    for (How how : {Click, Escape, Enter}) {
        SCOPED_TRACE(how == Click ? "click" : how == Escape ? "Esc" : "Enter");
        TfrmWait dialog;
        dialog.SetPosition(0);
        dialog.Show("Restructure Table...");
        const uint64_t start = clock.NowMs();
        int stoppedAt = -1;
        int pressedAt = -1;
        for (int i = 1; i <= 100; ++i) {
            // Step i comes at i * 10 ms with position i, so step 50 meets both limits exactly: 500
            // ms have passed and 50 is still allowed. The key or click follows that step, and step
            // 51 is the first to return false.
            if (!ProgressStep(dialog, start, {static_cast<uint64_t>(i) * 10, i})) {
                stoppedAt = i;
                break;
            }
            if (dialog.isVisible() && pressedAt < 0) {
                pressedAt = i;
                // The three ways meet in the same button: Esc goes through reject, which clicks
                // "Abort", and Enter presses it as the default button.
                if (how == Click)
                    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
                else
                    QTest::keyClick(&dialog, how == Escape ? Qt::Key_Escape : Qt::Key_Return);
                // QTest delivers the input before it returns, so the flag can be read without
                // another step.
                EXPECT_TRUE(dialog.Terminated());
                EXPECT_TRUE(dialog.isVisible()) << "Abort closes nothing";
            }
        }
        EXPECT_EQ(pressedAt, 50);
        EXPECT_EQ(stoppedAt, 51);
        dialog.Close();

        // Show clears the flag.
        dialog.Show("again");
        EXPECT_FALSE(dialog.Terminated());
    }
}

// Background mode at 30 percent, the application restored later.
TEST_F(WaitDialogTest, BackgroundModeHidesUntilRestoredAndTheTimerRuleAppliesAgain)
{
    struct Case {
        const char* what;
        // The bar's position at the time of the restore, which by itself decides nothing; the
        // position at the step after the restore does.
        int restorePosition;
        Step afterRestore;  // since the restore
        bool visibleAgain;
    };
    // The rule starts afresh at the restore: 500 ms at 45 shows the dialog, 500 ms at 60 does not,
    // and 499 ms is too early even at 41.
    const Case cases[] = {
        {"restored at 70", 70, {600, 75}, false},
        {"restored at 40, still 45 half a second later", 40, {500, 45}, true},
        {"restored at 40, 60 half a second later", 40, {500, 60}, false},
        {"restored at 40, too early", 40, {499, 41}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TfrmWait dialog;
        dialog.SetPosition(0);
        dialog.Show("Copy Table...");
        uint64_t start = clock.NowMs();
        // At 600 ms and position 30 the timer has run out in the first half, so the dialog is up.
        ProgressStep(dialog, start, {600, 30});
        ASSERT_TRUE(dialog.isVisible());

        QTest::mouseClick(dialog.btnBgMode, Qt::LeftButton);
        EXPECT_TRUE(dialog.InBackground());
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(main->isMinimized()) << "the application goes to the background";
        EXPECT_TRUE(main->isEnabled());
        EXPECT_FALSE(dialog.Terminated()) << "the operation continues";
        // Position 35 would be low enough, but the timer was stopped when the dialog came up and
        // hiding did not start it again.
        EXPECT_TRUE(ProgressStep(dialog, start, {1500, 35}));
        EXPECT_FALSE(dialog.isVisible());

        ProgressStep(dialog, start, {2000, c.restorePosition});
        // The change of window state reaches the dialog's event filter, which leaves background
        // mode and calls Show with the old message.
        main->showNormal();  // the user restores the application
        EXPECT_FALSE(dialog.InBackground());
        EXPECT_TRUE(dialog.TimerEnabled());
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.lMessage->text().toStdString(), "Copy Table...");

        // Show has just restarted the timer, so the next step is timed from here and not from the
        // first Show.
        start = clock.NowMs();
        ProgressStep(dialog, start, c.afterRestore);
        EXPECT_EQ(dialog.isVisible(), c.visibleAgain);
        dialog.Close();
        EXPECT_TRUE(main->isEnabled());
    }
}

TEST_F(WaitDialogTest, CloseInBackgroundModeRestoresTheApplication)
{
    TfrmWait dialog;
    dialog.Show("Batch Moving...");
    dialog.ShowFormOnTimer();
    dialog.btnBgModeClick();
    ASSERT_TRUE(main->isMinimized());
    // Close has to undo both halves of background mode: the minimised window comes back and the
    // event filter is removed.
    dialog.Close();
    EXPECT_FALSE(main->isMinimized());
    EXPECT_TRUE(main->isEnabled());
    EXPECT_FALSE(dialog.InBackground());
    // A restore after Close does not bring the dialog back.
    main->showMinimized();
    main->showNormal();
    // With the filter gone, restoring the window no longer calls Show, so the timer stays off.
    EXPECT_FALSE(dialog.TimerEnabled());
}

// The repair shows the dialog at once and again at every step.
TEST_F(WaitDialogTest, TheRepairShowsTheDialogAtEveryStepAlsoInBackgroundMode)
{
    TfrmWait dialog;
    dialog.SetPosition(0);
    dialog.Show("Repairing Database...");
    dialog.ShowFormOnTimer();
    EXPECT_TRUE(dialog.isVisible()) << "at once";

    dialog.btnBgModeClick();
    EXPECT_FALSE(dialog.isVisible());
    const uint64_t start = clock.NowMs();
    // The direct call shows the dialog at position 0 without leaving background mode, so the main
    // window is disabled again but stays minimised.
    dialog.ShowFormOnTimer();
    EXPECT_TRUE(ProgressStep(dialog, start, {10, 20}));
    EXPECT_TRUE(dialog.isVisible()) << "the next step shows it again";
    EXPECT_TRUE(main->isMinimized()) << "the application stays minimised";
    dialog.Close();
    // Close restores the window even though the dialog was back on screen, because the list of
    // minimised windows was kept.
    EXPECT_FALSE(main->isMinimized());
}

// The table tool's Excel export: no background button, the bar counts
// records, visible at once.
TEST_F(WaitDialogTest, TheExcelExportVariantCountsRecords)
{
    TfrmWait dialog;
    // A child hidden explicitly stays hidden when its dialog is shown, so this works before the
    // dialog appears.
    dialog.HideBackgroundButton();
    // The larger maximum has to be set before the position; with the initial maximum of 100, 700
    // would be cut to 100.
    dialog.SetMaximum(1000);
    dialog.Show("Export to Excel");
    dialog.ShowFormOnTimer();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.btnBgMode->isVisible());
    dialog.SetPosition(700);
    EXPECT_EQ(dialog.Position(), 700);
    EXPECT_EQ(dialog.pb->maximum(), 1000);
    dialog.Close();
}

TEST_F(WaitDialogTest, RegistrationGivesTheComponentsTheseDialogs)
{
    // Without registration there is no dialog at all, so callers have to accept a null pointer.
    EXPECT_EQ(CreateWaitDialog(), nullptr) << "silent without registration";
    RegisterEngineDialogs();
    std::unique_ptr<TDIZWaitDialog> dialog = CreateWaitDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dynamic_cast<TfrmWait*>(dialog.get()), nullptr);
    dialog->Show("Compacting Database...");
    dialog->Close();
    dialog.reset();

    toolkit::RecordingMessageService recorder;
    toolkit::ScopedMessageService useRecorder(recorder);
    // The answers are used in order: the first question gets Yes and returns true, the second gets
    // No and returns false.
    recorder.answers = {toolkit::mrYes, toolkit::mrNo};
    EXPECT_TRUE(ConfirmYesNo("Repair the database?"));
    EXPECT_FALSE(ConfirmYesNo("Convert the database?"));
    ShowWarning("Repair log");
    EXPECT_TRUE(CanShowInformation());
    ShowInformation("Done");
    // Two questions, one warning and one piece of information, recorded in the order of the calls;
    // the indexes below rely on that.
    ASSERT_EQ(recorder.shown.size(), 4u);
    EXPECT_EQ(recorder.shown[0].kind, toolkit::MsgKind::Confirmation);
    EXPECT_EQ(recorder.shown[0].buttons, toolkit::MsgButtons::YesNo);
    EXPECT_EQ(recorder.shown[2].text, "Repair log");
    EXPECT_EQ(recorder.shown[2].kind, toolkit::MsgKind::Warning);
    EXPECT_EQ(recorder.shown[3].kind, toolkit::MsgKind::Information);

    UnregisterEngineDialogs();
    EXPECT_EQ(CreateWaitDialog(), nullptr);
    // The recorder is still installed, so a question that was really asked would raise the count
    // to 5. Without registration the answer is No and nothing is shown.
    EXPECT_FALSE(ConfirmYesNo("again?"));
    EXPECT_EQ(recorder.shown.size(), 4u);
}

}  // namespace
}  // namespace engine
