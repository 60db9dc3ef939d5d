/*
 * Gives a QDialog one common way to end. Button results, closeForm() and the window's close event
 * all lead into done(), which asks the close query, stores the result, runs the close handler and
 * then lets QDialog finish. FEnding is set during that time, so a handler that closes again gets
 * no second round. Show and activation events are passed on to the callbacks through virtual
 * methods that a derived form can override.
 */
#include "platform/ui/form.h"
#include "platform/rtl/scope_guard.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace ui {

namespace {
constexpr int kOk = 1;
constexpr int kCancel = 2;
}  // namespace

Form::Form(QWidget* parent) : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

int Form::showModal()
{
    FModalResult = 0;
    FShowingModal = true;
    setModal(true);
    const int r = exec();
    FShowingModal = false;
    setModal(false);
    // exec() returns Rejected (0) when the loop ended without a result, for example because the
    // form was merely hidden. A kept result is used then, otherwise cancel, so the caller never
    // receives 0.
    return r == QDialog::Rejected ? (FModalResult ? FModalResult : kCancel) : r;
}

void Form::showNonModal()
{
    FModalResult = 0;
    setModal(false);
    show();
    raise();
    activateWindow();
}

void Form::setModalResult(int result)
{
    if (result != 0 && isVisible()) {
        done(result);
        return;
    }
    FModalResult = result;
}

bool Form::closeForm()
{
    if (!isVisible())
        return true;
    // done() returns normally even when the query refuses, so visibility is what tells whether the
    // form closed.
    done(FModalResult ? FModalResult : kCancel);
    return !isVisible();
}

void Form::done(int result)
{
    if (FEnding)
        return;  // a close query or close handler that closes again
    // Escape and reject() arrive as 0, which here means "no result", so they are turned into
    // cancel (2).
    const int r = result == QDialog::Rejected ? kCancel : result;
    FEnding = true;
    // A close query that refuses or fails leaves the form open.
    auto stayOpen = rtl::ScopeExit([this] {
        FEnding = false;
        FModalResult = 0;
    });
    if (!closeQuery())
        return;
    // From here on the form will close, so the result must no longer be reset. It is stored before
    // doClose() so that onClose can read it through modalResult().
    stayOpen.Dismiss();
    FModalResult = r;
    try {
        doClose();
    } catch (...) {  // not a guard: QDialog::done runs the close events
        // A close handler that throws doesn't keep the form open: it is closed with its result
        // first, then the exception goes on to the caller.
        FEnding = false;
        QDialog::done(r);
        throw;
    }
    QDialog::done(r);
    FEnding = false;
}

bool Form::stayOnTop() const
{
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void Form::setStayOnTop(bool onTop)
{
    if (stayOnTop() == onTop)
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);  // hides the window
    if (visible)
        show();
}

void Form::setClientSize(int width, int height)
{
    resize(width, height);
}

void Form::setSizeable(bool sizeable)
{
    if (sizeable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setSizeGripEnabled(true);
    } else {
        // A fixed size means minimum and maximum both equal the current size, so set the wanted
        // size first.
        setFixedSize(size());
        setSizeGripEnabled(false);
    }
}

void Form::centreOn(QWidget* window)
{
    if (!window)
        window = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    if (window && window != this)
        area = window->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    else
        return;
    // For an area of 1000 x 800 at the origin, the centre is (499, 399); a form of 512 x 188 then
    // moves to (243, 305).
    move(area.center() - QPoint(width() / 2, height() / 2));
}

bool Form::closeQuery()
{
    return onCloseQuery ? onCloseQuery() : true;
}

void Form::doShow()
{
    if (onShow)
        onShow();
}

void Form::doClose()
{
    if (onClose)
        onClose();
}

void Form::doActivate()
{
    if (onActivate)
        onActivate();
}

void Form::doDeactivate()
{
    if (onDeactivate)
        onDeactivate();
}

void Form::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimized window,
    // and don't count as showing the form.
    if (!event->spontaneous())
        doShow();
}

void Form::closeEvent(QCloseEvent* event)
{
    // While done() is running, or when the form is already hidden, the event is accepted without
    // asking the query again.
    if (!isVisible() || FEnding) {
        event->accept();
        return;
    }
    done(FModalResult ? FModalResult : kCancel);
    if (isVisible())
        event->ignore();
    else
        event->accept();
}

void Form::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    const bool active = isActiveWindow();
    // The event can arrive without a real change of state, so FActive holds the last state
    // reported and repeats are dropped.
    if (active == FActive)
        return;
    FActive = active;
    if (active)
        doActivate();
    else
        doDeactivate();
}

}  // namespace ui
