/*
 * Asks for a folder in one field that can be typed into or filled by browse. exec presets the
 * field, runs the dialog and changes its in-out argument only after OK with a non-empty field.
 */
#include "app/ui/path_form.h"

#include "platform/ui/qt_text.h"
#include "toolkit/message_service.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace app {

using ui::qs;
using ui::ss;

TPathForm::TPathForm(QWidget* parent) : ui::Form(parent)
{
    setObjectName("PathForm");
    setWindowTitle("Ordner");
    setClientSize(440, 120);
    auto* grid = new QGridLayout(this);
    lTitel = new QLabel(this);
    QFont bold = lTitel->font();
    bold.setBold(true);
    lTitel->setFont(bold);
    grid->addWidget(lTitel, 0, 0, 1, 2);
    edOrdner = new QLineEdit(this);
    edOrdner->setObjectName("edOrdner");
    btBrowse = new QPushButton("...", this);
    // The escape \xA4 ends before the h, which is no hex digit; a letter from a to f there would
    // be read as part of it.
    btBrowse->setToolTip("Ordner w\xC3\xA4hlen");
    btBrowse->setFixedWidth(32);
    grid->addWidget(edOrdner, 1, 0);
    grid->addWidget(btBrowse, 1, 1);
    grid->setColumnStretch(0, 1);
    // Row 2 holds nothing and takes the spare height, which keeps the buttons at the bottom.
    grid->setRowStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    btOk = new QPushButton("OK", this);
    btOk->setDefault(true);
    btCancel = new QPushButton("Abbrechen", this);
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    connect(btBrowse, &QPushButton::clicked, this, [this] { browse(); });
    connect(btOk, &QPushButton::clicked, this, [this] { setModalResult(toolkit::mrOk); });
    connect(btCancel, &QPushButton::clicked, this, [this] { setModalResult(toolkit::mrCancel); });
}

void TPathForm::browse()
{
    // dir goes in as the starting folder and comes back as the choice; when the call returns false
    // the field keeps its text.
    std::string dir = ss(edOrdner->text().trimmed());
    if (toolkit::messageService().selectDirectory(ss(windowTitle()), dir))
        edOrdner->setText(qs(dir));
}

bool TPathForm::exec(const std::string& t, std::string& ordner)
{
    lTitel->setText(qs(t));
    edOrdner->setText(qs(ordner));
    if (showModal() != toolkit::mrOk)
        return false;
    std::string folder = ss(edOrdner->text().trimmed());
    if (folder.empty())
        return false;
    // back() needs the non-empty string ensured above. " /srv/data " ends up as "/srv/data/",
    // while "/" stays as it is.
    if (folder.back() != '/')
        folder += '/';
    ordner = folder;
    return true;
}

}  // namespace app
