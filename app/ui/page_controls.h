// Building blocks of the main window's data pages: a page's tool bar, its
// rows of captions and data-aware controls, and its grid frame under them.
#pragma once

#include <QString>

#include <initializer_list>

class QAction;
class QGridLayout;
class QLabel;
class QToolBar;
class QWidget;

namespace data {
class TDataSource;
}

namespace ui {
class DbEdit;
class DbMemo;
}  // namespace ui

namespace app {

// A German text of the program's sources (UTF-8).
inline QString de(const char* text)
{
    return QString::fromUtf8(text);
}

// An edit on a field of source, named name (its object name).
ui::DbEdit* dbEdit(QWidget* parent, data::TDataSource* source, const char* field, const char* name);
ui::DbMemo* dbMemo(QWidget* parent, data::TDataSource* source, const char* field, const char* name);

// The page's tool bar (text buttons) and one of its buttons.
QToolBar* pageToolBar(QWidget* parent, const char* name);
QAction* toolButton(QToolBar* bar, const char* text, const char* name);

// One row of a form grid: the caption in the first column, the widgets
// side by side in the second.  Returns the caption's label.
QLabel* addRow(QGridLayout* grid, const char* caption, std::initializer_list<QWidget*> widgets);

}  // namespace app
