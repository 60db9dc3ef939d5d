/*
 * Creates named, data-bound edits and memos, text tool bars and form rows, so that pages are put
 * together from the same parts.
 */
#include "app/ui/page_controls.h"

#include "platform/ui/data_controls.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolBar>

namespace app {

ui::DbEdit* dbEdit(QWidget* parent, data::TDataSource* source, const char* field, const char* name)
{
    auto* e = new ui::DbEdit(parent);
    e->setObjectName(name);
    e->setDataSource(source);
    e->setDataField(field);
    return e;
}

ui::DbMemo* dbMemo(QWidget* parent, data::TDataSource* source, const char* field, const char* name)
{
    auto* m = new ui::DbMemo(parent);
    m->setObjectName(name);
    m->setDataSource(source);
    m->setDataField(field);
    return m;
}

QToolBar* pageToolBar(QWidget* parent, const char* name)
{
    auto* bar = new QToolBar(parent);
    bar->setObjectName(name);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setMovable(false);
    return bar;
}

// The bar owns the action; an & in text marks the shortcut letter, as in "Neue &Position".
QAction* toolButton(QToolBar* bar, const char* text, const char* name)
{
    QAction* a = bar->addAction(de(text));
    a->setObjectName(name);
    return a;
}

QLabel* addRow(QGridLayout* grid, const char* caption, std::initializer_list<QWidget*> widgets)
{
    // An empty QGridLayout already counts one row, so the first call fills row 1, the next row 2,
    // and row 0 stays empty.
    const int row = grid->rowCount();
    auto* label = new QLabel(de(caption), grid->parentWidget());
    grid->addWidget(label, row, 0);
    if (widgets.size() == 1) {
        grid->addWidget(*widgets.begin(), row, 1);
    } else {
        // Zero margins keep these widgets flush with the single ones of other rows.
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        for (QWidget* w : widgets)
            line->addWidget(w);
        grid->addLayout(line, row, 1);
    }
    return label;
}

}  // namespace app
