/*
 * Lets the user switch the address database and automatic invoice numbers. doShow loads both boxes
 * from the settings and notes the first one's state; confirm stores both and calls onReopen only
 * when that state has changed.
 */
#include "app/ui/option_form.h"

#include "app/data_module.h"
#include "toolkit/control_binding_qt.h"
#include "toolkit/convert.h"
#include "toolkit/message_service.h"
#include "toolkit/settings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

TfOption::TfOption(QWidget* parent) : ui::Form(parent)
{
    setObjectName("fOption");
    setWindowTitle("Optionen");
    setClientSize(300, 130);
    auto* layout = new QVBoxLayout(this);
    cbAdrDB = new QCheckBox("Adresse von Tarvesto", this);
    cbAdrDB->setObjectName("cbAdrDB");
    RechNr = new QCheckBox("autom. Rechnungsnummer", this);
    RechNr->setObjectName("RechNr");
    layout->addWidget(cbAdrDB);
    layout->addWidget(RechNr);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    btOk = new QPushButton("OK", this);
    btOk->setDefault(true);
    btCancel = new QPushButton("Abbrechen", this);
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    connect(btOk, &QPushButton::clicked, this, [this] { confirm(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { setModalResult(toolkit::mrCancel); });
}

// Loading again at each show drops ticks left from a cancelled visit, since cancel writes nothing.
void TfOption::doShow()
{
    ui::Form::doShow();
    // The address database can be switched on only where its path is known.
    cbAdrDB->setEnabled(!toolkit::readSetting("", "AdrDB").empty());
    cbAdrDB->setChecked(toolkit::textToBool(toolkit::readIni("", "AdrDB")));
    // Taken after setChecked, so it holds the stored value and not the state of the previous
    // visit.
    FAdrDbShown = cbAdrDB->isChecked();
    toolkit::ctrlIni(RechNr, 0);
}

void TfOption::choose()
{
    showModal();
}

void TfOption::confirm()
{
    toolkit::writeIni("", "AdrDB", cbAdrDB->isChecked() ? "-1" : "0");
    // The second argument sets the direction: 0 in doShow loads the box, 1 here stores it.
    toolkit::ctrlIni(RechNr, 1);
    autoRechNr = RechNr->isChecked();
    // The settings and autoRechNr are already written at this point, so onReopen finds the new
    // values.
    setModalResult(toolkit::mrOk);
    // On and off again in one visit changes nothing.
    if (cbAdrDB->isChecked() != FAdrDbShown && onReopen)
        onReopen();
}

}  // namespace app
