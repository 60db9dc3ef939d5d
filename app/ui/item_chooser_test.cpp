// The element chooser: lists from the texts and the setting, the result
// with its separator, the buttons and drops, and cancel.
#include "app/ui/item_chooser.h"

#include "app/ui/dialog_test_support.h"
#include "app/ui/drop_list.h"
#include "toolkit/settings.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace app {
namespace {

std::vector<std::string> texts(const QListWidget* list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

using V = std::vector<std::string>;

class ItemWahlTest : public testing::DialogTest {
protected:
    // Runs one choice; act runs on the shown dialog, then OK or cancel.
    bool choose(const std::string& basis, std::string& ziel, const std::string& delem, const std::string& ini,
                const std::function<void()>& act, bool ok = true)
    {
        whenShown(&form, [&] {
            act();
            (ok ? form.btOk : form.btCancel)->click();
        });
        return form.exec("Spalten", basis, ziel, delem, ini);
    }
    TItemWahl form;
};

TEST_F(ItemWahlTest, ChosenItemsLeaveTheAvailableOnesAndTheResultEndsWithTheSeparator)
{
    std::string ziel = "c";
    EXPECT_TRUE(choose("a;b;c", ziel, ";", "AuftSpalte", [&] {
        EXPECT_EQ(texts(form.lbBasis), (V {"a", "b"}));
        EXPECT_EQ(texts(form.lbZiel), (V {"c"}));
        EXPECT_EQ(form.lTitel->text(), "Spalten");
    }));
    EXPECT_EQ(ziel, "c;");
    EXPECT_EQ(toolkit::readIni("", "AuftSpalte"), "c;");
    EXPECT_EQ(form.windowTitle().toStdString(), "Elemente w\xC3\xA4hlen");

    // An empty choice comes from the setting; cancel changes neither.
    ziel.clear();
    EXPECT_FALSE(choose(
        "a;b;c", ziel, ";", "AuftSpalte",
        [&] {
            EXPECT_EQ(texts(form.lbZiel), (V {"c"}));
            form.lbBasis->setCurrentRow(0);
            form.moveToChosen();
        },
        false));
    EXPECT_EQ(ziel, "");
    EXPECT_EQ(toolkit::readIni("", "AuftSpalte"), "c;");

    // No separator given: the one of the basis (and the choice's own for
    // the choice); the chosen items are removed ignoring case.
    ziel = "NAME,Ort";
    EXPECT_TRUE(choose("Name|Ort|PLZ", ziel, "", "", [&] { EXPECT_EQ(texts(form.lbBasis), (V {"PLZ"})); }));
    EXPECT_EQ(ziel, "NAME|Ort|");
}

TEST_F(ItemWahlTest, MovingOrderingSortingAndDropping)
{
    std::string ziel = "Total;Menge";
    EXPECT_TRUE(choose("Menge;Einheit;ArtikelNr;Bezeichnung;Preis;Total", ziel, ";", "", [&] {
        form.lbBasis->setCurrentRow(2);  // Bezeichnung
        form.moveToChosen();
        EXPECT_EQ(texts(form.lbZiel), (V {"Total", "Menge", "Bezeichnung"}));
        EXPECT_EQ(form.lbBasis->currentRow(), 2) << "the next item is selected";
        form.lbZiel->setCurrentRow(0);
        form.moveUp();  // nothing at the top
        form.moveDown();
        EXPECT_EQ(texts(form.lbZiel), (V {"Menge", "Total", "Bezeichnung"}));
        form.lbZiel->setCurrentRow(2);
        form.moveDown();  // nothing at the bottom
        form.sortChosen();
        EXPECT_EQ(texts(form.lbZiel), (V {"Bezeichnung", "Menge", "Total"}));
        form.lbZiel->setCurrentRow(2);
        form.moveToAvailable();
        EXPECT_EQ(texts(form.lbBasis), (V {"Einheit", "ArtikelNr", "Preis", "Total"}));

        // Dropping from the other list puts the item at the drop point;
        // within a list it reorders; below the last item is the end.
        form.lbBasis->setCurrentRow(0);  // Einheit
        const QRect first = form.lbZiel->visualItemRect(form.lbZiel->item(0));
        form.lbZiel->dropAt(form.lbBasis, first.center());
        EXPECT_EQ(texts(form.lbZiel), (V {"Einheit", "Bezeichnung", "Menge"}));
        form.lbZiel->setCurrentRow(0);
        form.lbZiel->dropAt(form.lbZiel, QPoint(5, form.lbZiel->viewport()->height() - 2));
        EXPECT_EQ(texts(form.lbZiel), (V {"Bezeichnung", "Menge", "Einheit"}));
    }));
    EXPECT_EQ(ziel, "Bezeichnung;Menge;Einheit;");
}

TEST_F(ItemWahlTest, PairsAreKeptBesideTheResult)
{
    std::string ziel = "x";
    EXPECT_TRUE(choose("Nr;Name;Ort", ziel, ";", "", [&] {
        form.lbBasis->setCurrentRow(0);
        form.lbZiel->setCurrentRow(0);
        form.joinPair();
        EXPECT_EQ(texts(form.lbPaar), (V {"Nr->x"}));
        EXPECT_EQ(texts(form.lbBasis), (V {"Name", "Ort"}));
        EXPECT_TRUE(texts(form.lbZiel).empty());
        form.lbZiel->addItem("ORT");
        form.autoPair();
        EXPECT_EQ(texts(form.lbPaar), (V {"Nr->x", "Ort->ORT"}));
        form.lbPaar->setCurrentRow(0);
        form.splitPair();
        EXPECT_EQ(texts(form.lbBasis), (V {"Name", "Nr"}));
        EXPECT_EQ(texts(form.lbZiel), (V {"x"}));
    }));
    EXPECT_EQ(ziel, "x;") << "pairs are no part of the result";
    std::string again = "y";
    EXPECT_TRUE(choose("a;b", again, ";", "", [&] { EXPECT_EQ(texts(form.lbPaar), (V {"Ort->ORT"})); }));
}

}  // namespace
}  // namespace app
