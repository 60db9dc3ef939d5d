/*
 * Builds the find dialog and, on top of it, the replace dialog, which adds its own row and buttons
 * to the same grid and button column. Neither dialog searches: a button press calls the onFind or
 * onReplace callback, and the owner reads the texts and options back through the getters. The
 * search text steers the buttons, since each change to it enables or disables all of them except
 * cancel. Closing just hides the window, so texts and options are still there at the next
 * execute().
 */
#include "platform/ui/find_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ui {

FindDialog::FindDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("FindDialog");
    setWindowTitle("Suchen");
    setModal(false);
    auto* outer = new QHBoxLayout(this);
    FGrid = new QGridLayout;
    outer->addLayout(FGrid, 1);
    FButtons = new QVBoxLayout;
    outer->addLayout(FButtons);

    auto* findLabel = new QLabel("Suchen &nach:", this);
    edFind = new QLineEdit(this);
    edFind->setObjectName("edFind");
    edFind->setMinimumWidth(220);
    // The buddy makes the label's mnemonic, Alt+N, move the focus to the edit.
    findLabel->setBuddy(edFind);
    FGrid->addWidget(findLabel, 0, 0);
    FGrid->addWidget(edFind, 0, 1);
    // Row 1 is the replace dialog's.
    auto* options = new QHBoxLayout;
    auto* checks = new QVBoxLayout;
    cbWholeWord = new QCheckBox("Nur &ganzes Wort suchen", this);
    cbMatchCase = new QCheckBox("Gro\xC3\x9F-/Kleinschreibung &beachten", this);
    checks->addWidget(cbWholeWord);
    checks->addWidget(cbMatchCase);
    checks->addStretch();
    options->addLayout(checks);
    options->addStretch();
    auto* direction = new QGroupBox("Richtung", this);
    direction->setObjectName("gbDirection");
    auto* dirLayout = new QHBoxLayout(direction);
    rbUp = new QRadioButton("&Aufw\xC3\xA4rts", direction);
    rbDown = new QRadioButton("Ab&w\xC3\xA4rts", direction);
    // One direction has to be checked from the start; radio buttons in the same group box exclude
    // each other, so later one replaces the other.
    rbDown->setChecked(true);
    dirLayout->addWidget(rbUp);
    dirLayout->addWidget(rbDown);
    options->addWidget(direction, 0, Qt::AlignTop);
    // The options span both columns of row 2, and the empty row 3 below takes up spare height so
    // that the fields stay together at the top.
    FGrid->addLayout(options, 2, 0, 1, 2);
    FGrid->setRowStretch(3, 1);

    btFind = new QPushButton("&Weitersuchen", this);
    // As the default button it is also pressed by Enter in the text field.
    btFind->setDefault(true);
    btCancel = new QPushButton("Abbrechen", this);
    FButtons->addWidget(btFind);
    FButtons->addWidget(btCancel);
    FButtons->addStretch();

    connect(btFind, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a dialog without a handler ignores the
        // press.
        if (onFind && !edFind->text().isEmpty())
            onFind();
    });
    connect(btCancel, &QPushButton::clicked, this, [this] { closeDialog(); });
    connect(edFind, &QLineEdit::textChanged, this, [this] { updateButtons(); });
    // The edit is still empty and has sent no textChanged, so the initial disabled state must be
    // set by hand.
    updateButtons();
}

// The column must keep ending in cancel and stretch. With find, cancel and stretch the count is 3
// and the new button goes to index 1; the next one finds a count of 4 and goes to index 2, so
// buttons appear in the order they were added.
void FindDialog::addButton(QPushButton* button)
{
    // Before "Abbrechen" and the stretch after it.
    FButtons->insertWidget(FButtons->count() - 2, button);
}

void FindDialog::updateButtons()
{
    const bool any = !edFind->text().isEmpty();
    // The search by type also finds buttons that a derived dialog created later, so they follow
    // the text without being registered here.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b != btCancel)
            b->setEnabled(any);
}

void FindDialog::execute()
{
    show();
    raise();
    activateWindow();
    edFind->setFocus();
    edFind->selectAll();
}

void FindDialog::closeDialog()
{
    hide();
}

QString FindDialog::findText() const
{
    return edFind->text();
}

void FindDialog::setFindText(const QString& text)
{
    edFind->setText(text);
}

FindOptions FindDialog::options() const
{
    FindOptions o;
    o.down = !rbUp->isChecked();
    o.matchCase = cbMatchCase->isChecked();
    o.wholeWord = cbWholeWord->isChecked();
    return o;
}

void FindDialog::setOptions(const FindOptions& options)
{
    (options.down ? rbDown : rbUp)->setChecked(true);
    cbMatchCase->setChecked(options.matchCase);
    cbWholeWord->setChecked(options.wholeWord);
}

// The base constructor has finished by now, so the grid, the button column and the direction box
// exist and can be extended.
ReplaceDialog::ReplaceDialog(QWidget* parent) : FindDialog(parent)
{
    setObjectName("ReplaceDialog");
    setWindowTitle("Ersetzen");
    auto* replaceLabel = new QLabel("Ersetzen &durch:", this);
    edReplace = new QLineEdit(this);
    edReplace->setObjectName("edReplace");
    replaceLabel->setBuddy(edReplace);
    FGrid->addWidget(replaceLabel, 1, 0);
    FGrid->addWidget(edReplace, 1, 1);
    // Replacing always runs down the text.
    findChild<QGroupBox*>("gbDirection")->hide();
    rbDown->setChecked(true);
    btReplace = new QPushButton("&Ersetzen", this);
    btReplaceAll = new QPushButton("&Alle ersetzen", this);
    addButton(btReplace);
    addButton(btReplaceAll);
    // The base constructor set the button states before these two existed, so they copy the state
    // of btFind once; after that updateButtons() handles them.
    btReplace->setEnabled(btFind->isEnabled());
    btReplaceAll->setEnabled(btFind->isEnabled());
    connect(btReplace, &QPushButton::clicked, this, [this] {
        if (onReplace && !edFind->text().isEmpty())
            onReplace(false);
    });
    connect(btReplaceAll, &QPushButton::clicked, this, [this] {
        if (onReplace && !edFind->text().isEmpty())
            onReplace(true);
    });
}

QString ReplaceDialog::replaceText() const
{
    return edReplace->text();
}

void ReplaceDialog::setReplaceText(const QString& text)
{
    edReplace->setText(text);
}

}  // namespace ui
