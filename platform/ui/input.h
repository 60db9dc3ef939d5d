// Keyboard and message-loop helpers: what the program's forms do to move
// the focus, type text into a control and keep the window alive during
// long work.
#pragma once

#include <string_view>

class QWidget;

namespace ui {

// Runs the pending events of the message loop once.
void processMessages();

// Types text into a widget, one key press and release per character, as
// if the user typed it: a grid starts its in-place editor, a data-aware
// edit puts its dataset into edit state.  CR or LF is the Enter key, TAB
// the Tab key.  Nothing happens for a null widget.
void sendChars(QWidget* widget, std::string_view text);

// Posts a Tab key press to the widget (the focus moves on to the next
// control once the events are processed) and processes pending events.
void sendTab(QWidget* widget);

// Shows the hourglass cursor for the lifetime of the object.
class HourglassCursor {
public:
    HourglassCursor();
    ~HourglassCursor();
    HourglassCursor(const HourglassCursor&) = delete;
    HourglassCursor& operator=(const HourglassCursor&) = delete;
};

}  // namespace ui
