// The wait dialog of the engine's long operations (repair, compact, password
// and settings changes, table copy, import, export, restructure, batch move,
// the table tool's Excel export).
//
// It comes up only when the operation is still in its first half half a
// second after it started: Show starts a 500 ms timer, which is checked at
// the operation's progress steps (ProcessMessages), and the dialog appears
// at the first step after it ran out if the progress bar is then at most 50.
// The timer reads the clock through the program's wait services, so tests
// drive it with a fake clock.  "Abort" only sets Terminated; the operation
// reads it after its next step.  "Background Mode" hides the dialog and
// minimises the application's windows until one of them is restored.
//
// While the dialog is on screen every other top-level window of the
// application is disabled.  The dialog is created for one operation and
// destroyed after Close.
#pragma once

#include "engine/components/dialog_hooks.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace engine {

class TfrmWait : public QDialog, public TDIZWaitDialog {
public:
    explicit TfrmWait(QWidget* parent = nullptr);
    ~TfrmWait() override;

    // --- the progress protocol -------------------------------------------------
    // Sets the message, clears Terminated, focuses "Abort", clears IsClosed
    // and starts the timer.  Does not make the dialog visible.
    void Show(const std::string& text) override;
    // The timer's step: stops the timer, shows the dialog unless it was
    // closed or the position is above 50, then processes pending events.  A
    // caller may call it to show the dialog at once.
    void ShowFormOnTimer() override;
    // The progress bar's position, kept between 0 and the maximum.
    void SetPosition(int position) override;
    void SetMaximum(int maximum) override;
    void HideBackgroundButton() override;
    // Fires the timer when it ran out, and processes pending events (the
    // buttons work only here).
    void ProcessMessages() override;
    bool Terminated() const override { return FTerminated; }
    // Hides the dialog, gives up background mode, restores the minimised
    // application and keeps the dialog from appearing again.
    void Close() override;

    // --- the buttons and the application's restore --------------------------
    // "Abort": sets Terminated, nothing else.
    void btnCancelClick();
    // "Background Mode": hides the dialog and minimises the application;
    // restoring one of its windows calls RestoreFromBackground.
    void btnBgModeClick();
    // Leaves background mode and runs Show again with the current message,
    // so the dialog comes back 500 ms later if the position is then at most
    // 50.
    void RestoreFromBackground();

    // --- state ------------------------------------------------------------------
    bool IsShown() const { return FIsShown; }
    bool IsClosed() const { return FIsClosed; }
    bool InBackground() const { return FInBackground; }
    bool TimerEnabled() const { return FTimerEnabled; }
    int Position() const;

    // The controls (named as in the form's layout).
    QLabel* lMessage;
    QProgressBar* pb;
    QPushButton* btnCancel;
    QPushButton* btnBgMode;

    static constexpr uint32_t ShowDelayMs = 500;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc presses "Abort" instead of closing the dialog.
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FormHide();
    void MinimizeApplication();
    void RestoreApplication();
    void LeaveBackground();

    QPointer<QWidget> EActiveWindow;
    std::vector<QPointer<QWidget>> EWindowList;
    std::vector<QPointer<QWidget>> FMinimizedWindows;
    bool FIsShown = false;
    bool FIsClosed = false;
    bool FTerminated = false;
    bool FInBackground = false;
    bool FTimerEnabled = false;
    uint64_t FTimerStartMs = 0;
};

}  // namespace engine
