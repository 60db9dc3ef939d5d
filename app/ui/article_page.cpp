/*
 * Builds the article page and carries out its two buttons. The field controls are bound to the
 * data module's dbArtikel source, while bindFrames gives the grid the article dataset itself; the
 * two are meant to show the same current article. A new article is started through dbCmd, and the
 * supplier button runs the shared pick dialog over the address dataset and writes the chosen
 * number into the article.
 */
#include "app/ui/article_page.h"

#include "app/data_module.h"
#include "app/ui/column_lists.h"
#include "app/ui/page_controls.h"
#include "app/ui/program_windows.h"
#include "platform/ui/data_controls.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/db_form_qt.h"
#include "toolkit/db_frame_qt.h"
#include "toolkit/db_navi_qt.h"
#include "toolkit/field_access.h"

#include <QAction>
#include <QGridLayout>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace app {

TArticlePage::TArticlePage(TMainForm& main, DataModule& dm, QWidget* tab) : MainPage(main, dm, tab)
{
    setObjectName("ArticlePage");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    ToolBar = pageToolBar(this, "tbArtikel");
    btArtNew = toolButton(ToolBar, "&Neuer Artikel", "btArtNew");
    connect(btArtNew, &QAction::triggered, this, [this] { btArtNewClick(); });
    box->addWidget(ToolBar);

    auto* split = new QSplitter(Qt::Vertical, this);
    auto* fields = new QWidget(split);
    auto* grid = new QGridLayout(fields);
    data::TDataSource* src = &dm.dbArtikel;
    eArtNr = dbEdit(fields, src, "ArtikelNr", "eArtNr");
    eArtGruppe = dbEdit(fields, src, "ArtikelGruppe", "eArtGruppe");
    eArtEinheit = dbEdit(fields, src, "Einheit", "eArtEinheit");
    eArtBez = dbEdit(fields, src, "Bezeichnung", "eArtBez");
    eArtPreis = dbEdit(fields, src, "Preis", "eArtPreis");
    eArtMwst = new ui::DbLookupComboBox(fields);
    eArtMwst->setObjectName("eArtMwst");
    // The list comes from the VAT table, keyed by its MwStC and showing code, rate and text. Only
    // the key is stored, in the article's own field MwstC.
    eArtMwst->setListSource(&dm.dbMwSt, "MwStC", "MwStC;Satz;MwStText");
    eArtMwst->setDataSource(src);
    eArtMwst->setDataField("MwstC");
    eArtEinkauf = dbEdit(fields, src, "Einkauf", "eArtEinkauf");
    eArtAdr = dbEdit(fields, src, "AdrNr", "eArtAdr");
    Button17 = new QPushButton(de("Adresse ->"), fields);
    Button17->setObjectName("Button17");
    connect(Button17, &QPushButton::clicked, this, [this] { Button17Click(); });
    eArtBem = dbMemo(fields, src, "Bemerkung", "eArtBem");
    eArtBem->setMaximumHeight(60);
    const char* extra[3] = {"Feld1", "Feld2", "Feld3"};
    const char* extraNames[3] = {"eArtFeld1", "eArtFeld2", "eArtFeld3"};
    // The three extra fields are bound but hidden, and they are not put into a grid row below;
    // showing one would also need a place in the layout.
    for (int i = 0; i < 3; ++i) {
        eArtFeld[i] = dbEdit(fields, src, extra[i], extraNames[i]);
        eArtFeld[i]->hide();
    }
    eArtNr->setMaximumWidth(160);
    eArtGruppe->setMaximumWidth(120);
    eArtEinheit->setMaximumWidth(80);
    eArtPreis->setMaximumWidth(120);
    eArtEinkauf->setMaximumWidth(120);
    eArtAdr->setMaximumWidth(80);
    eArtMwst->setMinimumWidth(80);
    eArtMwst->setMaximumWidth(200);
    addRow(grid, "ArtikelNr", {eArtNr});
    addRow(grid, "ArtikelGruppe", {eArtGruppe});
    addRow(grid, "Einheit", {eArtEinheit});
    addRow(grid, "Bezeichnung", {eArtBez});
    addRow(grid, "Preis", {eArtPreis});
    addRow(grid, "MwStC", {eArtMwst});
    addRow(grid, "Einkaufs-Preis", {eArtEinkauf});
    addRow(grid, "AdressNr (Lieferant)", {eArtAdr, Button17});
    addRow(grid, "Bemerkung", {eArtBem});
    grid->setColumnStretch(1, 1);
    // Puts a stretch at the end of each horizontal line, so that edits with a maximum width stay
    // at the left instead of spreading out. This has to come after the addRow calls, since only
    // layouts that already exist are found.
    for (QLayout* l : fields->findChildren<QLayout*>())
        if (auto* line = qobject_cast<QHBoxLayout*>(l))
            line->addStretch(1);

    fArtikel = new toolkit::TDBFrame(split);
    fArtikel->setObjectName("fArtikel");
    split->addWidget(fields);
    split->addWidget(fArtikel);
    // The extra height goes to the grid, which is index 1 because it is added after the fields.
    split->setStretchFactor(1, 1);
    box->addWidget(split, 1);
}

void TArticlePage::bindFrames()
{
    // Bound before the navigator and the stored position are set up. LoadPos and the SavePos below
    // must keep the same argument.
    fArtikel->exec(&dm().aArtikel(), articleColumns);
    fArtikel->DBNavi->init("w");
    fArtikel->LoadPos("");
}

void TArticlePage::saveFramePos()
{
    fArtikel->SavePos("");
}

void TArticlePage::btArtNewClick()
{
    // The first call takes the focus from the edit in use before the record changes; the second
    // makes sure that the cursor ends up in the article number.
    eArtNr->setFocus();
    toolkit::dbCmd(&dm().aArtikel(), "new");
    eArtNr->setFocus();
}

void TArticlePage::Button17Click()
{
    // Both can be null, the dialog when it was not created and the dataset when the address source
    // has none; the button then has no effect.
    toolkit::TDBForm* pick = appForms().recordForm;
    data::TDataSet* addresses = dm().dbAdresse.DataSet();
    if (!pick || !addresses)
        return;
    data::TDataSet& article = dm().aArtikel();
    // The supplier stored so far is the key the pick starts on. After a confirmed pick the new
    // number is read from the current record of the address dataset, which is the one the address
    // page shows and not a copy. A cancelled pick leaves the article as it was.
    const std::string key = toolkit::getFieldText(&article, "AdrNr");
    if (pick->wahl("Adresse", addresses, addressColumns, false, key))
        toolkit::setFieldText(&article, "AdrNr", rtl::Variant(toolkit::getFieldText(addresses, "AdrNr")));
}

}  // namespace app
