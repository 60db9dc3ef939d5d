// The desktop around the program: opening files and web addresses, the
// version page, colours of forms and tool bars, keystrokes, and list and
// combo box helpers.
#pragma once

#include "toolkit/colors.h"

#include <QColor>
#include <QUrl>

#include <functional>
#include <string>
#include <string_view>

class QComboBox;
class QListWidget;
class QWidget;

namespace toolkit {

// Opens a web address (http, https), an e-mail address (mailto) or, unless
// the target comes from data, a local file with its desktop application.
// Never through a shell.  A target from data (an address's web or e-mail
// field) with any other form is refused with a message; a bare "name@host"
// becomes a mailto and a bare "www.host" an http address.  parameters are
// not passed on (the desktop opens documents, it runs no programs).  42 on
// success, 0 for an empty target or a failure.
int openFile(const std::string& target, const std::string& parameters = "", bool fromData = false);

// Replaces what openFile hands its address to (tests); an empty function
// returns to the desktop.  Returns the one before.
using UrlOpener = std::function<bool(const QUrl&)>;
UrlOpener setUrlOpener(UrlOpener opener);

// Opens the maker's version page with the program's name, version, title
// and file date (versionPageUrl).
void checkVersion();

// The Qt colour of a stored colour (system colours from the palette).
QColor toQColor(TColor color);

// Recolours root and everything it holds (root nullptr: every window of the
// application): windows get the colour as background, tool bars as their
// gradient end and hot-track colour, the button face there replaced by the
// light grey 0xD6D6D6.
void setColors(TColor color, QWidget* root = nullptr);

// Sends every character of text to the window as a key press, one after
// the other; sendTab posts a tab key press.
void sendChars(QWidget* window, std::string_view text);
void sendTab(QWidget* window);

// Drag and drop between list boxes: the source's selected item goes to the
// target at the item under (x, y), or at the end below the last item.
void dropFromList(QListWidget* target, QListWidget* source, int x, int y);
// Reordering within one list box: the selected item moves to the item under
// (x, y), or to the end below the last item.
void dropInList(QListWidget* listBox, QListWidget* source, int x, int y);

// Adds the combo box's text to its own items (addListItem) and saves them
// to file when one is given.
void addHistory(QComboBox* comboBox, const std::string& file = "", int index = -1);

}  // namespace toolkit
