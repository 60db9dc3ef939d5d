/*
 * Shows the current invoice's head above an edit panel and a grid, both working on the data
 * module's position set, so a record chosen in one is the record edited in the other. The
 * constructor builds the controls and connects the commands; bindFrames must run afterwards to
 * attach the grid to its data. A data link keeps the invoice number label current. Articles and
 * positions are copied in both directions, and an event filter on the article number field fills a
 * position from the article whose number was typed.
 */
#include "app/ui/position_page.h"

#include "app/data_module.h"
#include "app/program.h"
#include "app/ui/column_lists.h"
#include "app/ui/invoice_page.h"
#include "app/ui/main_window.h"
#include "app/ui/page_controls.h"
#include "app/ui/program_windows.h"
#include "platform/db/data_links.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/db_grid.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/db_form_qt.h"
#include "toolkit/db_frame_qt.h"
#include "toolkit/db_navi_qt.h"
#include "toolkit/field_access.h"
#include "toolkit/messages.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {

// Set by edArtNrEnter and compared in edArtNrExit. It is one global for the whole program, so it
// can serve only one focused field at a time.
std::string artNrOnEnter;

namespace {

// Calls back on every change of the invoice (another record, a field).
class InvoiceLink : public data::TDataLink {
public:
    explicit InvoiceLink(std::function<void()> changed) : FChanged(std::move(changed)) {}

protected:
    // Covers opening and closing of the invoice set, where the label has to be filled or cleared
    // without a field change.
    void ActiveChanged() override { FChanged(); }
    void RecordChanged(data::TField*) override { FChanged(); }

private:
    std::function<void()> FChanged;
};

ui::DbText* dbText(QWidget* parent, data::TDataSource* source, const char* field, const char* name)
{
    auto* t = new ui::DbText(parent);
    t->setObjectName(name);
    t->setDataSource(source);
    t->setDataField(field);
    return t;
}

}  // namespace

// The order matters at the end: the link to the invoice calls back into dsAuftragDataChange, which
// uses lRGNr, so the label has to exist before the link gets its data source.
TPositionPage::TPositionPage(TMainForm& main, DataModule& dm, QWidget* tab) : MainPage(main, dm, tab)
{
    setObjectName("PositionPage");
    data::TDataSource* inv = &dm.dbAuftrag;
    data::TDataSource* pos = &dm.dbPos;

    ToolBar = pageToolBar(this, "tbRgPos");
    btPosNew = toolButton(ToolBar, "Neue &Position", "btPosNew");
    btPosArt = toolButton(ToolBar, "Neu &von Artikel", "btPosArt");
    btPosChg = toolButton(ToolBar, "Position verschieben", "btPosChg");
    btPosToArt = toolButton(ToolBar, "Position -> Artikel", "btPosToArt");
    btToRg = toolButton(ToolBar, "Rechnungs-Adresse", "btToRg");

    // The invoice's head, read-only.
    auto* head = new QGroupBox(this);
    head->setObjectName("gbHead");
    auto* hg = new QGridLayout(head);
    tTitel = dbText(head, inv, "Titel", "tTitel");
    // This bold font comes from the title's own font and is used again for the invoice number and
    // the heading above the grid.
    QFont bold = tTitel->font();
    bold.setBold(true);
    tTitel->setFont(bold);
    lRGNr = new QLabel(head);
    lRGNr->setObjectName("lRGNr");
    lRGNr->setFont(bold);
    tFirma = dbText(head, inv, "Firma", "tFirma");
    tVorname = dbText(head, inv, "Vorname", "tVorname");
    tName = dbText(head, inv, "Name", "tName");
    tStrasse = dbText(head, inv, "Strasse", "tStrasse");
    tPLZ = dbText(head, inv, "PLZ", "tPLZ");
    tOrt = dbText(head, inv, "Ort", "tOrt");
    tLand = dbText(head, inv, "Land", "tLand");
    tDatum = dbText(head, inv, "Datum", "tDatum");
    lTotal2 = new TotalLabel(inv, head);
    lTotal2->setObjectName("lTotal2");
    btSearch = new QPushButton("Suchen", head);
    btSearch->setObjectName("btSearch");
    // Packs widgets into one grid cell; the trailing stretch keeps them together on the left
    // however wide the cell becomes.
    auto line = [head](std::initializer_list<QWidget*> widgets) {
        auto* w = new QWidget(head);
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        for (QWidget* x : widgets)
            l->addWidget(x);
        l->addStretch();
        return w;
    };
    hg->addWidget(line({tTitel, lRGNr}), 0, 0);
    hg->addWidget(line({tFirma}), 1, 0);
    hg->addWidget(line({tVorname, tName}), 2, 0);
    hg->addWidget(line({tStrasse}), 3, 0);
    hg->addWidget(line({tLand, tPLZ, tOrt}), 4, 0);
    hg->addWidget(line({tDatum}), 0, 1);
    hg->addWidget(line({new QLabel("Total", head), lTotal2}), 1, 1);
    hg->addWidget(btSearch, 4, 1, Qt::AlignRight);
    hg->setColumnStretch(0, 1);

    // The current position.
    auto* panel = new QGroupBox(this);
    panel->setObjectName("gbPos");
    auto* pg = new QGridLayout(panel);
    pg->setColumnStretch(1, 1);
    pg->setVerticalSpacing(3);
    hg->setVerticalSpacing(2);
    edRgMenge = dbEdit(panel, pos, "Menge", "edRgMenge");
    edEinheit = dbEdit(panel, pos, "Einheit", "edEinheit");
    edRgArtNr = dbEdit(panel, pos, "ArtikelNr", "edRgArtNr");
    edRgMenge->setMaximumWidth(80);
    edEinheit->setMaximumWidth(70);
    addRow(pg, "Menge / Einheit / ArtikelNr", {edRgMenge, edEinheit, edRgArtNr});
    cbMwSt = new ui::DbLookupComboBox(panel);
    cbMwSt->setObjectName("cbMwSt");
    cbMwSt->setDataSource(pos);
    cbMwSt->setDataField("MwStC");
    // The position stores only the key MwStC; the list offers the key, rate and text from the VAT
    // set to choose by.
    cbMwSt->setListSource(&dm.dbMwSt, "MwStC", "MwStC;Satz;MwStText");
    cbMwSt->setMinimumWidth(180);
    btUp = new QToolButton(panel);
    btUp->setObjectName("btUp");
    btUp->setArrowType(Qt::UpArrow);
    btUp->setToolTip("Auf");
    btDown = new QToolButton(panel);
    btDown->setObjectName("btDown");
    btDown->setArrowType(Qt::DownArrow);
    btDown->setToolTip("Ab");
    // The expanding spacer takes the free width and pushes the two arrow buttons to the right
    // edge.
    auto* spacer = new QWidget(panel);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addRow(pg, "MwStC", {cbMwSt, spacer, btUp, btDown});
    edBezeichnung = dbEdit(panel, pos, "Bezeichnung", "edBezeichnung");
    addRow(pg, "Bezeichnung", {edBezeichnung});
    edPreis = dbEdit(panel, pos, "Preis", "edPreis");
    // The total is computed at every post; typing into it would be lost.
    edTotal = dbEdit(panel, pos, "Total", "edTotal");
    edTotal->setReadOnly(true);
    edPreis->setMaximumWidth(120);
    edTotal->setMaximumWidth(120);
    auto* totalCaption = new QLabel("Total", panel);
    addRow(pg, "Preis", {edPreis, totalCaption, edTotal, new QWidget(panel)});
    ePosText2 = dbMemo(panel, pos, "Text", "ePosText2");
    ePosText2->setMinimumHeight(36);
    ePosText2->setMaximumHeight(54);
    addRow(pg, "Text", {ePosText2});

    lPositionen = new QLabel("Positionen", this);
    lPositionen->setObjectName("lPositionen");
    lPositionen->setFont(bold);
    fRgPos = new toolkit::TDBFrame(this);
    fRgPos->setObjectName("fRgPos");
    auto* lower = new QWidget(this);
    auto* ll = new QVBoxLayout(lower);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(lPositionen);
    ll->addWidget(fRgPos, 1);
    auto* upper = new QWidget(this);
    auto* ul = new QVBoxLayout(upper);
    ul->setContentsMargins(0, 0, 0, 0);
    ul->addWidget(head);
    ul->addWidget(panel);
    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName("Splitter");
    Splitter->addWidget(upper);
    Splitter->addWidget(lower);
    // Extra height goes to the lower part with the grid, as the upper part has stretch factor 0.
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(2, 2, 2, 2);
    box->addWidget(ToolBar);
    box->addWidget(Splitter, 1);

    connect(btPosNew, &QAction::triggered, this, guarded([this] { btPosNewClick(); }));
    connect(btPosArt, &QAction::triggered, this, guarded([this] { btPosArtClick(); }));
    // this->dm() is needed because the constructor's parameter dm hides the member function of
    // that name, and the lambda captures only this.
    connect(btPosChg, &QAction::triggered, this, guarded([this] { this->dm().btPosChgClick(); }));
    connect(btUp, &QToolButton::clicked, this, guarded([this] { this->dm().btUpClick(); }));
    connect(btDown, &QToolButton::clicked, this, guarded([this] { this->dm().btDownClick(); }));
    connect(btPosToArt, &QAction::triggered, this, guarded([this] { btPosToArtClick(); }));
    connect(btToRg, &QAction::triggered, this, [this] { mainForm().PageControl1->setCurrentWidget(mainForm().tabRg); });
    // The invoice page is looked up at the click, so it need not exist yet when this page is
    // built; without one the button does nothing.
    connect(btSearch, &QPushButton::clicked, this, guarded([this] {
                if (TInvoicePage* p = mainForm().invoicePage)
                    p->btSearchClick();
            }));
    edRgArtNr->installEventFilter(this);

    FInvoiceLink = std::make_unique<InvoiceLink>([this] { dsAuftragDataChange(); });
    FInvoiceLink->SetDataSource(inv);
    // Fills the label once now, whether or not setting the data source has already called back.
    dsAuftragDataChange();
}

// The edit is a child widget, which Qt deletes in the base class destructor, after this class's
// members are gone. Removing the filter first keeps late focus events from reaching this page.
TPositionPage::~TPositionPage()
{
    edRgArtNr->removeEventFilter(this);
}

// The frame has to be bound to the position set by exec before its navigator and grid are set up.
// The export uses the same column list as the grid.
void TPositionPage::bindFrames()
{
    fRgPos->exec(&dm().aPos(), positionColumns);
    fRgPos->DBNavi->init("r,f,DX");
    fRgPos->DBNavi->btCancel->setVisible(true);
    fRgPos->DBNavi->btPost->setVisible(true);
    fRgPos->DBNavi->ExportFelder = positionColumns;
    fRgPos->DBGrid->setRowSelect(true);
    fRgPos->LoadPos("");
    cbMwSt->reloadList();
}

// Counterpart of LoadPos in bindFrames, called with the same argument.
void TPositionPage::saveFramePos()
{
    fRgPos->SavePos("");
}

// Reads the VAT list again on entry, so that rows changed since bindFrames show up in the box.
void TPositionPage::entered()
{
    cbMwSt->reloadList();
}

// Joins two fields with a slash: AuftrNr 17 and AuftrZNr 2 show as "17/2". Without an open invoice
// set the label is emptied, so no old number stays visible.
void TPositionPage::dsAuftragDataChange()
{
    data::TDataSet* a = dm().dbAuftrag.DataSet();
    if (!a || !a->Active()) {
        lRGNr->clear();
        return;
    }
    lRGNr->setText(
        QString::fromStdString(toolkit::getFieldText(a, "AuftrNr") + "/" + toolkit::getFieldText(a, "AuftrZNr")));
}

void TPositionPage::focusQuantity()
{
    if (edRgMenge->isVisible() && edRgMenge->isEnabled())
        edRgMenge->setFocus();
}

void TPositionPage::btPosNewClick()
{
    // Moving the focus before Append makes a pending article number run through edArtNrExit while
    // its own position is still current. After Append it would be applied to the new record. The
    // second call checks the field again in its state after Append.
    focusQuantity();
    dm().aPos().Append();
    focusQuantity();
}

// Nothing is added when the choice is cancelled or the copy yields no record; each of these steps
// returns before the position is edited.
void TPositionPage::btPosArtClick()
{
    toolkit::TDBForm* pick = appForms().recordForm;
    if (!pick)
        return;
    data::TDataSet& p = dm().aPos();
    data::TDataSet& art = dm().aArtikel();
    pick->LoadPosVers = "Art";
    if (!pick->wahl("Artikel", &art, articleColumns, false))
        return;
    // Changes still pending in the current position are posted before copyRecords adds another
    // one.
    if (p.Active() && !p.IsEmpty())
        toolkit::dbCmd(&p, "post");
    // The mapping takes over the fields, sets the quantity to 1 and puts the article's Bemerkung
    // into the position's Text. The last argument limits the copy to one record.
    if (toolkit::copyRecords(&art, &p, "*,Menge=1,Bemerkung->Text", "", 1) < 1)
        return;
    if (p.RecordCount() == 1)
        p.First();
    // Puts the new position back into edit state without changing a field, so that the post below
    // has a record to write.
    toolkit::dbCmd(&p, "edit");
    focusQuantity();
    // The second post computes the position's total and the invoice's.
    toolkit::dbCmd(&p, "post", true);
}

// Copies the stored record, so pending edits are posted first; if that fails, or there is no
// position, nothing happens. A number already in use leads to a different question but does not
// prevent the copy.
void TPositionPage::btPosToArtClick()
{
    data::TDataSet& p = dm().aPos();
    data::TDataSet& art = dm().aArtikel();
    if (!toolkit::dbCmd(&p, "post", true) || !p.Active() || p.IsEmpty())
        return;
    // The bookmark brings the grid back to the same position after copying, whether or not a
    // record was added.
    data::TBookmark bm = p.GetBookmark();
    const std::string nr = toolkit::getFieldText(&p, "ArtikelNr");
    // Locate has to search all articles, so a filter is switched off; it is not switched on again
    // afterwards.
    if (art.Filtered())
        art.SetFilteredProp(false);
    // An empty number never counts as existing. Case is ignored, so "ab-1" matches a stored
    // "AB-1".
    const bool exists = !nr.empty() && art.Locate("ArtikelNr", nr, {data::loCaseInsensitive});
    if (!toolkit::askYes(exists ? "Artikel Nr. bereits vorhanden, trotzdem kopieren?"
                                : "In Artikel (DB) einf\xC3\xBCgen?"))
        return;
    const int n = toolkit::copyRecords(&p, &art, "*,Text->Bemerkung", "", 1);
    if (p.BookmarkValid(bm))
        p.GotoBookmark(bm);
    if (n == 1)
        toolkit::msg("In Artikel eingef\xC3\xBCgt");
}

void TPositionPage::edArtNrEnter()
{
    artNrOnEnter = edRgArtNr->textValue();
}

void TPositionPage::edArtNrExit()
{
    const std::string text = edRgArtNr->textValue();
    // An unchanged number must not fetch the article again: entering with "100" and leaving with
    // "100" keeps a price that was altered by hand in this position.
    if (text.empty() || text == artNrOnEnter)
        return;
    data::TDataSet& p = dm().aPos();
    data::TDataSet& art = dm().aArtikel();
    // The typed number goes into the position before the copied fields
    // show, so it is not overwritten by the field's old value.
    edRgArtNr->binding().updateRecord();
    if (art.Filtered())
        art.SetFilteredProp(false);
    // For an unknown number the position keeps what was typed, and its other fields stay as they
    // are.
    if (!art.Active() || !art.Locate("ArtikelNr", text, {data::loCaseInsensitive}))
        return;
    if (!toolkit::dbCmd(&p, "edit"))
        return;
    // Quantity and article number are left alone. copyField takes one name for both sides, so
    // Bemerkung, which goes to Text, is passed through the memo instead. Nothing is posted here,
    // and the user can still correct or cancel the position.
    for (const char* f : {"Einheit", "MwstC", "Bezeichnung", "Preis"})
        toolkit::copyField(&art, &p, f);
    ePosText2->setTextValue(toolkit::getFieldText(&art, "Bemerkung"));
}

// Qt calls the filter before the edit handles the event itself, which is why edArtNrExit has to
// write the typed number to the record on its own. The exit does database work and runs guarded;
// the entry only reads text. Focus events are passed on to the base class and not swallowed, as
// the edit needs them too.
bool TPositionPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edRgArtNr) {
        if (event->type() == QEvent::FocusIn)
            edArtNrEnter();
        else if (event->type() == QEvent::FocusOut)
            runGuarded([this] { edArtNrExit(); });
    }
    return MainPage::eventFilter(watched, event);
}

}  // namespace app
