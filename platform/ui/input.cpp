/*
 * Feeds synthetic keyboard input to widgets, runs pending events and shows a wait cursor for a
 * scope. Text is split into characters, each sent synchronously as a press and a release, while
 * sendTab() queues its key and then runs the event loop.
 */
#include "platform/ui/input.h"

#include "platform/ui/qt_text.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

namespace ui {

void processMessages()
{
    QCoreApplication::processEvents();
}

void sendChars(QWidget* widget, std::string_view text)
{
    if (!widget)
        return;
    const QString chars = qs(text);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        QString one(chars[i]);
        // A character outside the basic plane comes as one surrogate pair.
        if (chars[i].isHighSurrogate() && i + 1 < chars.size())
            one += chars[++i];
        int key = 0;
        if (one == QLatin1String("\r") || one == QLatin1String("\n")) {
            // CR LF is one Enter.
            if (one == QLatin1String("\r") && i + 1 < chars.size() && chars[i + 1] == QLatin1Char('\n'))
                ++i;
            key = Qt::Key_Return;
            one = QStringLiteral("\r");
        } else if (one == QLatin1String("\t")) {
            key = Qt::Key_Tab;
        } else if (one.size() == 1 && one[0].isLetterOrNumber() && one[0].unicode() < 128) {
            // Qt's key codes for ASCII letters and digits equal the uppercase character, so "a"
            // gives 65. Other characters, such as "ä", keep key 0 and travel as text alone.
            key = one[0].toUpper().unicode();
        } else if (one == QLatin1String(" ")) {
            key = Qt::Key_Space;
        }
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, one);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, one);
        // The key goes where the widget's own focus goes (the in-place
        // editor of a grid, once it is open).
        QWidget* target = widget->focusProxy() ? widget->focusProxy() : widget;
        // The target is looked up anew for each character, because the previous one may have
        // opened an editor inside the widget that now has the focus.
        if (QWidget* focused = QApplication::focusWidget(); focused && target->isAncestorOf(focused))
            target = focused;
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }
}

void sendTab(QWidget* widget)
{
    if (!widget)
        return;
    // The event queue takes ownership of a posted event and deletes it, so it must come from the
    // heap, unlike the sent ones above.
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    processMessages();
}

HourglassCursor::HourglassCursor()
{
    // Qt keeps override cursors on a stack, so each object must restore exactly once; nested
    // objects then work.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

HourglassCursor::~HourglassCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace ui
