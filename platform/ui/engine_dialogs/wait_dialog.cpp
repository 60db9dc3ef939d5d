/*
 * Implements a progress window that a long operation drives from its own loop, without a Qt timer:
 * Show notes the start time, and ProcessMessages compares it with the clock and pumps events. Qt's
 * show and hide events lead to FormShow and FormHide, which disable the other windows and enable
 * them again. Background mode replaces the dialog by minimised windows, and an application-wide
 * event filter notices when one of them comes back. The flags tie these paths together, so the
 * order in which they change matters.
 */
#include "platform/ui/engine_dialogs/wait_dialog.h"

#include "platform/rtl/waits.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace engine {

TfrmWait::TfrmWait(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Please Wait..."));
    setFixedSize(312, 118);
    setCursor(Qt::WaitCursor);
    setModal(false);

    lMessage = new QLabel(QStringLiteral("Wait..."), this);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->setGeometry(0, 0, 312, 49);
    lMessage->setAlignment(Qt::AlignCenter);
    lMessage->setWordWrap(true);

    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setGeometry(16, 64, 281, 16);
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);

    btnCancel = new QPushButton(QStringLiteral("Abort"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(104, 89, 75, 25);
    btnCancel->setDefault(true);
    btnCancel->setAutoDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    btnBgMode = new QPushButton(QStringLiteral("Background Mode"), this);
    btnBgMode->setObjectName(QStringLiteral("btnBgMode"));
    btnBgMode->setGeometry(192, 88, 105, 25);
    // Without auto-default, Enter still presses "Abort" when this button has the focus.
    btnBgMode->setAutoDefault(false);
    connect(btnBgMode, &QPushButton::clicked, this, [this] { btnBgModeClick(); });
}

TfrmWait::~TfrmWait()
{
    // An operation that ends without Close must not leave the application's
    // windows disabled or minimised.
    LeaveBackground();
    // Called directly because hideEvent of this class is no longer reached once the base
    // destructor hides the window.
    if (FIsShown)
        FormHide();
    RestoreApplication();
}

// --- the progress protocol ---------------------------------------------------------

void TfrmWait::Show(const std::string& text)
{
    lMessage->setText(QString::fromStdString(text));
    FTerminated = false;
    btnCancel->setFocus();
    // The other windows stay disabled as long as the dialog is on screen;
    // only a hidden dialog forgets that it disabled them.
    if (!isVisible())
        FIsShown = false;
    FIsClosed = false;
    FTimerEnabled = true;
    FTimerStartMs = rtl::GetTickCount64();
}

void TfrmWait::ShowFormOnTimer()
{
    // The timer fires once. If the position is above 50 now, a later smaller position does not
    // bring the dialog up until Show starts the timer again.
    FTimerEnabled = false;
    // The limit is compared with the bar's raw value, not a percentage: with a maximum of 250, 50
    // is a fifth of the way.
    if (!FIsClosed && pb->value() <= 50) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        show();
    }
    QCoreApplication::processEvents();
}

void TfrmWait::SetPosition(int position)
{
    // QProgressBar ignores values outside its range, so without the clamp 150 would leave the old
    // position standing.
    pb->setValue(std::clamp(position, pb->minimum(), pb->maximum()));
}

void TfrmWait::SetMaximum(int maximum)
{
    // A negative maximum would make Qt lower the minimum as well.
    pb->setMaximum(std::max(maximum, pb->minimum()));
}

void TfrmWait::HideBackgroundButton()
{
    btnBgMode->hide();
}

int TfrmWait::Position() const
{
    return pb->value();
}

void TfrmWait::ProcessMessages()
{
    if (FTimerEnabled && rtl::GetTickCount64() - FTimerStartMs >= ShowDelayMs) {
        ShowFormOnTimer();
        return;
    }
    QCoreApplication::processEvents();
}

void TfrmWait::Close()
{
    // Background mode ends first; otherwise the filter would take the windows restored below for a
    // restore by the user and run Show again.
    LeaveBackground();
    hide();
    RestoreApplication();
    FIsClosed = true;
    FTimerEnabled = false;
}

// --- buttons and background mode -----------------------------------------------------

void TfrmWait::btnCancelClick()
{
    FTerminated = true;
}

void TfrmWait::btnBgModeClick()
{
    FInBackground = true;
    qApp->installEventFilter(this);
    // Hiding runs FormHide, so the windows are enabled again before they are minimised.
    hide();
    MinimizeApplication();
    QCoreApplication::processEvents();
}

void TfrmWait::RestoreFromBackground()
{
    LeaveBackground();
    // The application comes back as a whole.
    RestoreApplication();
    Show(lMessage->text().toStdString());
    QCoreApplication::processEvents();
}

void TfrmWait::LeaveBackground()
{
    if (!FInBackground)
        return;
    FInBackground = false;
    qApp->removeEventFilter(this);
}

void TfrmWait::MinimizeApplication()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Windows that are already minimised stay out of the list, so RestoreApplication leaves
        // them as they were.
        if (w == this || !w->isVisible() || w->isMinimized())
            continue;
        FMinimizedWindows.emplace_back(w);
        w->showMinimized();
    }
}

void TfrmWait::RestoreApplication()
{
    std::vector<QPointer<QWidget>> windows;
    // The list is emptied before any window changes state, since those changes send events that
    // can reach eventFilter, which walks the same list.
    windows.swap(FMinimizedWindows);
    for (const QPointer<QWidget>& w : windows)
        if (w && w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
}

bool TfrmWait::eventFilter(QObject* watched, QEvent* event)
{
    if (FInBackground && event->type() == QEvent::WindowStateChange) {
        for (const QPointer<QWidget>& w : FMinimizedWindows) {
            if (w == watched && !w->isMinimized()) {
                // The loop must end here: RestoreFromBackground has emptied the list being walked.
                RestoreFromBackground();
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --- showing and hiding ----------------------------------------------------------------

void TfrmWait::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as a minimise by the user, and must not
    // change the other windows.
    if (!event->spontaneous())
        FormShow();
}

void TfrmWait::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TfrmWait::FormShow()
{
    FTimerEnabled = false;
    // A second pass would find the windows already disabled, leave them out of the new list, and
    // FormHide would not enable them again.
    if (FIsShown)
        return;
    EActiveWindow = QApplication::activeWindow();
    EWindowList.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || !w->isEnabled())
            continue;
        EWindowList.emplace_back(w);
        w->setEnabled(false);
    }
    FIsShown = true;
}

void TfrmWait::FormHide()
{
    FTimerEnabled = false;
    if (!FIsShown)
        return;
    // A window destroyed in the meantime has become a null pointer.
    for (const QPointer<QWidget>& w : EWindowList)
        if (w)
            w->setEnabled(true);
    EWindowList.clear();
    if (EActiveWindow)
        EActiveWindow->activateWindow();
    EActiveWindow = nullptr;
    FIsShown = false;
}

void TfrmWait::closeEvent(QCloseEvent* event)
{
    // The dialog has no close box; only Close ends it.
    if (!FIsClosed)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TfrmWait::reject()
{
    btnCancel->click();
}

}  // namespace engine
