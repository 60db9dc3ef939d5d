/*
 * Lets the user split a delimited list into available items (lbBasis) and chosen ones (lbZiel),
 * order the chosen ones and join items of both lists into pairs. exec fills the two lists, runs
 * the dialog modally and, after OK, builds the result from lbZiel alone. The button methods work
 * on the lists' current rows and texts and keep no state of their own, so what the lists show is
 * the whole state. Pairs in lbPaar are outside the result, and exec does not clear them, so they
 * are still there at the next call on the same form.
 */
#include "app/ui/item_chooser.h"

#include "app/ui/drop_list.h"
#include "platform/rtl/strings.h"
#include "platform/ui/qt_text.h"
#include "toolkit/message_service.h"
#include "toolkit/settings.h"
#include "toolkit/text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace app {

using ui::qs;
using ui::ss;

namespace {

// Takes text by value because cutItem shortens it until nothing is left. Empty items are dropped,
// so "a;;b;" gives a and b, and a trailing separator adds no item.
std::vector<std::string> items(std::string text)
{
    // Determined once from the full text, since the shortened rest may no longer contain a
    // separator.
    const std::string sep = toolkit::getSep(text);
    std::vector<std::string> out;
    while (!text.empty()) {
        std::string item = toolkit::cutItem(text, sep);
        if (!item.empty())
            out.push_back(std::move(item));
    }
    return out;
}

// The row of text in the list ignoring case (as the list boxes search), or -1.
int findText(const QListWidget* list, const QString& text)
{
    const std::string t = ss(text);
    for (int i = 0; i < list->count(); ++i)
        if (rtl::AnsiSameText(ss(list->item(i)->text()), t))
            return i;
    return -1;
}

// Moves the current item of from to the end of to; the item now at its
// place stays selected in from.
void moveCurrent(QListWidget* from, QListWidget* to)
{
    const int row = from->currentRow();
    if (row < 0)
        return;
    // takeItem hands over ownership and addItem passes it to the other list, so the item itself
    // moves and nothing is deleted.
    to->addItem(from->takeItem(row));
    to->setCurrentRow(to->count() - 1);
    // count() is already one less here. Row 2 of 6 stays 2, the last row 5 becomes min(5, 4) = 4,
    // and a lone item gives min(0, -1) = -1, which means no selection.
    from->setCurrentRow(std::min(row, from->count() - 1));
}

// Swaps the current item with the one delta rows away and lets the selection follow it. Without a
// current row, or with a target beyond either end, nothing changes. Just the texts are swapped, so
// other data set on an item would stay at its row.
void exchange(QListWidget* list, int delta)
{
    const int row = list->currentRow();
    const int other = row + delta;
    if (row < 0 || other < 0 || other >= list->count())
        return;
    const QString a = list->item(row)->text();
    list->item(row)->setText(list->item(other)->text());
    list->item(other)->setText(a);
    list->setCurrentRow(other);
}

QLabel* caption(QWidget* parent, const char* text)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

}  // namespace

TItemWahl::TItemWahl(QWidget* parent) : ui::Form(parent)
{
    setObjectName("ItemWahl");
    setWindowTitle("Elemente w\xC3\xA4hlen");
    setSizeable(true);
    setClientSize(560, 480);
    auto* layout = new QVBoxLayout(this);
    lTitel = new QLabel(this);
    layout->addWidget(lTitel);

    auto* grid = new QGridLayout;
    layout->addLayout(grid, 1);
    lbBasis = new DropList(this);
    lbBasis->setObjectName("lbBasis");
    lbZiel = new DropList(this);
    lbZiel->setObjectName("lbZiel");
    lbBasis->addPartner(lbZiel);
    lbZiel->addPartner(lbBasis);
    grid->addWidget(caption(this, "Verf\xC3\xBCgbare Elemente (Basis)"), 0, 0);
    grid->addWidget(caption(this, "Ausgew\xC3\xA4hlte Elemente (Ziel)"), 0, 2);
    grid->addWidget(lbBasis, 1, 0);
    grid->addWidget(lbZiel, 1, 2);
    // Binds a caption to a member function without arguments; the button belongs to the form.
    auto button = [this](const char* text, void (TItemWahl::*slot)()) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    auto* move = new QVBoxLayout;
    move->addStretch();
    move->addWidget(button("--->", &TItemWahl::moveToChosen));
    move->addWidget(button("<---", &TItemWahl::moveToAvailable));
    move->addStretch();
    grid->addLayout(move, 1, 1);
    auto* order = new QVBoxLayout;
    order->addWidget(button("Auf", &TItemWahl::moveUp));
    order->addWidget(button("Ab", &TItemWahl::moveDown));
    order->addWidget(button("Sortieren", &TItemWahl::sortChosen));
    order->addStretch();
    grid->addLayout(order, 1, 3);

    grid->addWidget(caption(this, "Verbundene Elemente"), 2, 0, 1, 3);
    lbPaar = new QListWidget(this);
    lbPaar->setObjectName("lbPaar");
    lbPaar->setMaximumHeight(110);
    grid->addWidget(lbPaar, 3, 0, 1, 3);
    auto* pairs = new QVBoxLayout;
    pairs->addWidget(button("---> <---", &TItemWahl::joinPair));
    pairs->addWidget(button("<--- | --->", &TItemWahl::splitPair));
    pairs->addWidget(button("---> auto <---", &TItemWahl::autoPair));
    pairs->addStretch();
    grid->addLayout(pairs, 3, 3);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    btOk = new QPushButton("OK", this);
    btOk->setDefault(true);
    btCancel = new QPushButton("Abbrechen", this);
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    // Both buttons just set the modal result, which exec compares with mrOk after showModal.
    connect(btOk, &QPushButton::clicked, this, [this] { setModalResult(toolkit::mrOk); });
    connect(btCancel, &QPushButton::clicked, this, [this] { setModalResult(toolkit::mrCancel); });
}

bool TItemWahl::exec(const std::string& titel, const std::string& basis, std::string& ziel, std::string delem,
                     const std::string& ini)
{
    // This separator is for the result. The chosen text is split by its own one, so basis
    // "Name|Ort|PLZ" with ziel "NAME,Ort" returns "NAME|Ort|".
    if (delem.empty())
        delem = toolkit::getSep(basis);
    lTitel->setText(qs(titel));
    std::string chosen = ziel;
    if (chosen.empty() && !ini.empty())
        chosen = toolkit::readIni("", ini);
    lbBasis->clear();
    lbZiel->clear();
    for (const std::string& item : items(basis))
        lbBasis->addItem(qs(item));
    for (const std::string& item : items(chosen)) {
        lbZiel->addItem(qs(item));
        // A chosen item leaves the available list, ignoring case; one that basis lacks still stays
        // chosen. takeItem gives up ownership, hence the delete.
        if (const int row = findText(lbBasis, qs(item)); row >= 0)
            delete lbBasis->takeItem(row);
    }
    if (showModal() != toolkit::mrOk)
        return false;
    // Built apart from ziel, after the cancel return above, so a cancelled dialog leaves the
    // caller's text alone. With no chosen items the result is empty, and that is stored too.
    std::string result;
    for (int i = 0; i < lbZiel->count(); ++i)
        result += ss(lbZiel->item(i)->text()) + delem;
    ziel = result;
    if (!ini.empty())
        toolkit::writeIni("", ini, ziel);
    return true;
}

void TItemWahl::moveToChosen()
{
    moveCurrent(lbBasis, lbZiel);
}

void TItemWahl::moveToAvailable()
{
    moveCurrent(lbZiel, lbBasis);
}

void TItemWahl::moveUp()
{
    exchange(lbZiel, -1);
}

void TItemWahl::moveDown()
{
    exchange(lbZiel, 1);
}

// Sorts copies of the texts and writes them back into the existing items, so the selected row
// number stays while its text may change. The stable sort keeps names that differ in case alone in
// their former order.
void TItemWahl::sortChosen()
{
    std::vector<std::string> texts;
    for (int i = 0; i < lbZiel->count(); ++i)
        texts.push_back(ss(lbZiel->item(i)->text()));
    std::stable_sort(texts.begin(), texts.end(),
                     [](const std::string& a, const std::string& b) { return rtl::AnsiCompareText(a, b) < 0; });
    for (int i = 0; i < lbZiel->count(); ++i)
        lbZiel->item(i)->setText(qs(texts[static_cast<size_t>(i)]));
}

// Needs a current row in both lists. The entry text is built before either item is deleted, as it
// reads from both.
void TItemWahl::joinPair()
{
    const int a = lbBasis->currentRow(), z = lbZiel->currentRow();
    if (a < 0 || z < 0)
        return;
    lbPaar->addItem(lbBasis->item(a)->text() + "->" + lbZiel->item(z)->text());
    delete lbBasis->takeItem(a);
    delete lbZiel->takeItem(z);
}

// Undoes joinPair by cutting the entry at its first arrow and adding both halves at the end of
// their lists. For "Nr->x" the arrow is at 2, so left(2) is "Nr" and mid(4) is "x".
void TItemWahl::splitPair()
{
    const int row = lbPaar->currentRow();
    if (row < 0)
        return;
    const QString entry = lbPaar->item(row)->text();
    const qsizetype arrow = entry.indexOf("->");
    if (arrow < 0)
        return;
    lbBasis->addItem(entry.left(arrow));
    lbZiel->addItem(entry.mid(arrow + 2));
    delete lbPaar->takeItem(row);
}

// Pairs items whose texts match ignoring case. After a match a is not advanced, because the next
// item has moved up to that row. With Name, Ort against ORT, row 0 has no match, row 1 gives
// "Ort->ORT", and the loop ends as one item is left. A matched item leaves lbZiel, so it is not
// used twice.
void TItemWahl::autoPair()
{
    for (int a = 0; a < lbBasis->count();) {
        const int z = findText(lbZiel, lbBasis->item(a)->text());
        if (z < 0) {
            ++a;
            continue;
        }
        lbPaar->addItem(lbBasis->item(a)->text() + "->" + lbZiel->item(z)->text());
        delete lbBasis->takeItem(a);
        delete lbZiel->takeItem(z);
    }
}

}  // namespace app
