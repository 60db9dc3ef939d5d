/*
 * Shows the current invoice as editable fields above the list of invoices and runs the commands
 * that create, find and copy invoices. The constructor builds and connects the widgets;
 * bindFrames() later gives the list its dataset and loads the titles. The head's fields share one
 * data source, and the commands change the dataset, not the edits. The windows for picking a
 * record or a date are shared ones taken from appForms(), and a command does nothing when its
 * window is not set.
 */
#include "app/ui/invoice_page.h"

#include "app/copy_check.h"
#include "app/data_module.h"
#include "app/program.h"
#include "app/ui/calendar_form.h"
#include "app/ui/column_lists.h"
#include "app/ui/main_window.h"
#include "app/ui/page_controls.h"
#include "app/ui/program_windows.h"
#include "platform/rtl/dateutils.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/db_grid.h"
#include "toolkit/convert.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_import.h"
#include "toolkit/db_form_qt.h"
#include "toolkit/db_frame_qt.h"
#include "toolkit/db_navi_qt.h"
#include "toolkit/field_access.h"
#include "toolkit/file_utils.h"
#include "toolkit/messages.h"

#include <QAction>
#include <QGridLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {

namespace {

QToolButton* smallButton(QWidget* parent, const char* text, const char* hint, const char* name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(de(text));
    b->setToolTip(de(hint));
    return b;
}

}  // namespace

// --- TotalLabel -------------------------------------------------------------------------

TotalLabel::TotalLabel(data::TDataSource* invoices, QWidget* parent) : QLabel(parent)
{
    eTotal = new ui::DbEdit(this);
    eTotal->setObjectName("eTotal");
    eTotal->setDataSource(invoices);
    eTotal->setDataField("Total");
    eTotal->setReadOnly(true);
    // A hidden edit still follows its field and still emits textChanged, which is all it is needed
    // for.
    eTotal->hide();
    QFont f = font();
    f.setBold(true);
    setFont(f);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setMinimumWidth(100);
    connect(eTotal, &QLineEdit::textChanged, this, [this] { eTotalChange(); });
    // The edit was bound to its field before the signal was connected, so the first text has to be
    // set by hand.
    eTotalChange();
}

void TotalLabel::eTotalChange()
{
    // The value itself, not the edit's display text, so the locale's
    // separators cannot be misread.
    data::TField* f = eTotal->field();
    // Without a field, an open dataset or a value, the label shows the amount zero instead of
    // keeping the previous invoice's total.
    double total = 0;
    if (f && f->DataSet() && f->DataSet()->Active() && !f->IsNull())
        total = f->AsFloat();
    setText(QString::fromStdString(toolkit::fmtMoney(true, total)));
}

// --- TInvoicePage ---------------------------------------------------------------------------

TInvoicePage::TInvoicePage(TMainForm& main, DataModule& dm, QWidget* tab) : MainPage(main, dm, tab)
{
    setObjectName("InvoicePage");
    data::TDataSource* src = &dm.dbAuftrag;

    ToolBar = pageToolBar(this, "tbRg");
    Auftragleer1 = toolButton(ToolBar, "&Neue Rechnung", "Auftragleer1");
    NeuvonAdresse1 = toolButton(ToolBar, "Neu von &Adresse", "NeuvonAdresse1");
    btSearch = toolButton(ToolBar, "Suchen", "btSearch");
    btAufToAdr = toolButton(ToolBar, "Rechnung -> Adresse", "btAufToAdr");
    btToPos = toolButton(ToolBar, "Rechnungs-Positionen", "btToPos");
    ToolButton7 = toolButton(ToolBar, "Funktionen...", "ToolButton7");

    // The head of the invoice.
    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName("ScrollBox");
    // Lets the head grow with the scroll area, so the stretching column can use the full width.
    ScrollBox->setWidgetResizable(true);
    auto* head = new QWidget(ScrollBox);
    auto* grid = new QGridLayout(head);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(3);
    grid->setContentsMargins(6, 4, 6, 4);
    edRgNr = dbEdit(head, src, "Rechnung", "edRgNr");
    btRechNr = smallButton(head, "+", "Rechnung Nr. einf\xC3\xBCgen", "btRechNr");
    edAuftrNr = dbEdit(head, src, "AuftrNr", "edAuftrNr");
    edAuftrNr->setReadOnly(true);
    edAuftrZNr = dbEdit(head, src, "AuftrZNr", "edAuftrZNr");
    edAnrede = dbEdit(head, src, "Anrede", "edAnrede");
    for (ui::DbEdit* e : {edRgNr, edAuftrNr})
        e->setMaximumWidth(90);
    addRow(grid, "Rechnung/ ZusatzNr/ Anrede", {edRgNr, btRechNr, edAuftrNr, edAuftrZNr, edAnrede});
    edFirma = dbEdit(head, src, "Firma", "edFirma");
    addRow(grid, "Firma", {edFirma});
    edVorname = dbEdit(head, src, "Vorname", "edVorname");
    edName = dbEdit(head, src, "Name", "edName");
    addRow(grid, "Vorname/Name", {edVorname, edName});
    edZusatz = dbEdit(head, src, "Zusatz", "edZusatz");
    addRow(grid, "Zusatz", {edZusatz});
    edStrasse = dbEdit(head, src, "Strasse", "edStrasse");
    addRow(grid, "Strasse", {edStrasse});
    edLand = dbEdit(head, src, "Land", "edLand");
    edLand->setMaximumWidth(60);
    edPLZ = dbEdit(head, src, "PLZ", "edPLZ");
    edPLZ->setMaximumWidth(90);
    edOrt = dbEdit(head, src, "Ort", "edOrt");
    addRow(grid, "Land/ PLZ/ Ort", {edLand, edPLZ, edOrt});
    edDatum = dbEdit(head, src, "Datum", "edDatum");
    btDatum = smallButton(head, "...", "Datum ausw\xC3\xA4hlen", "btDatum");
    edDatErl = dbEdit(head, src, "DatErl", "edDatErl");
    btDatErl = smallButton(head, "...", "Datum ausw\xC3\xA4hlen", "btDatErl");
    addRow(grid, "Datum / Erledigt", {edDatum, btDatum, edDatErl, btDatErl});
    cbTitel = new ui::DbLookupComboBox(head);
    cbTitel->setObjectName("cbTitel");
    cbTitel->setDataSource(src);
    cbTitel->setDataField("Titel");
    // Text is named for both list fields, so the invoice stores the title's wording itself and not
    // a key into the title table.
    cbTitel->setListSource(&dm.dbTitel, "Text", "Text");
    SpeedButton8 = smallButton(head, "...", "Titel", "SpeedButton8");
    addRow(grid, "Titel", {cbTitel, SpeedButton8});
    mText = dbMemo(head, src, "Text", "mText");
    mText->setMinimumHeight(40);
    mText->setMaximumHeight(60);
    addRow(grid, "Text", {mText});
    lTotal1 = new TotalLabel(src, head);
    lTotal1->setObjectName("lTotal1");
    // The label sits in a line of its own with a stretch behind it; this keeps it at the left at
    // its own width instead of being drawn across the whole row.
    auto* totalLine = new QWidget(head);
    auto* tl = new QHBoxLayout(totalLine);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(lTotal1);
    tl->addStretch();
    addRow(grid, "Total", {totalLine});
    // Comes after the head has its layout and rows, as the scroll area takes the widget's size
    // from them. From here on it also owns the head.
    ScrollBox->setWidget(head);

    fRg = new toolkit::TDBFrame(this);
    fRg->setObjectName("fRg");
    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName("Splitter");
    Splitter->addWidget(ScrollBox);
    Splitter->addWidget(fRg);
    // Extra height goes to the list; the head keeps its size unless the user drags the splitter.
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(2, 2, 2, 2);
    box->addWidget(ToolBar);
    box->addWidget(Splitter, 1);

    connect(Auftragleer1, &QAction::triggered, this, guarded([this] { Auftragleer1Click(); }));
    connect(NeuvonAdresse1, &QAction::triggered, this, guarded([this] { NeuvonAdresse1Click(); }));
    connect(btSearch, &QAction::triggered, this, guarded([this] { btSearchClick(); }));
    connect(btAufToAdr, &QAction::triggered, this, guarded([this] { btAufToAdrClick(); }));
    // This command just turns to the position tab and is the one connected without guarded().
    connect(btToPos, &QAction::triggered, this,
            [this] { mainForm().PageControl1->setCurrentWidget(mainForm().tabRgPos); });
    connect(ToolButton7, &QAction::triggered, this, guarded([this] { ToolButton7Click(); }));
    connect(SpeedButton8, &QToolButton::clicked, this, guarded([this] { SpeedButton8Click(); }));
    connect(btRechNr, &QToolButton::clicked, this, guarded([this] { btRechNrClick(); }));
    connect(btDatum, &QToolButton::clicked, this, guarded([this] { pickDate("Datum"); }));
    connect(btDatErl, &QToolButton::clicked, this, guarded([this] { pickDate("DatErl"); }));
}

TInvoicePage::~TInvoicePage() = default;

void TInvoicePage::bindFrames()
{
    // Comes first, as it gives the frame the dataset and columns that the steps below build on.
    // LoadPos here and SavePos in saveFramePos() must be given the same name, or the saved layout
    // is not found again.
    fRg->exec(&dm().aAuftrag(), invoiceColumns);
    fRg->DBNavi->init("w");
    fRg->DBNavi->ExportFelder = invoiceColumns;
    fRg->DBGrid->setRowSelect(true);
    fRg->LoadPos("");
    reloadTitles();
}

void TInvoicePage::entered()
{
    // The titles can change while another page is in front, so the list is read again on each
    // entry.
    reloadTitles();
}

void TInvoicePage::saveFramePos()
{
    fRg->SavePos("");
}

void TInvoicePage::reloadTitles()
{
    cbTitel->reloadList();
}

void TInvoicePage::Auftragleer1Click()
{
    // Lifts a filter on the invoices first; a new record that does not match it would otherwise
    // vanish from the list.
    dm().AufFilter();
    // The focus moves only when the field can be seen, that is when this page is in front.
    if (edRgNr->isVisible())
        edRgNr->setFocus();
    toolkit::dbCmd(&dm().aAuftrag(), "new", true);
}

// Lets the user pick an address, copies its fields into a new invoice, dates it today and posts
// it. The filter is lifted only after the pick, so a cancelled pick leaves the list as it was.
void TInvoicePage::NeuvonAdresse1Click()
{
    toolkit::TDBForm* pick = appForms().recordForm;
    data::TDataSet* addresses = dm().dbAdresse.DataSet();
    if (!pick || !addresses)
        return;
    // The record form is shared, so each use names its own set of saved settings before wahl()
    // opens the form.
    pick->LoadPosVers = "Adr";
    if (!pick->wahl("Adresse", addresses, addressColumns, false))
        return;
    dm().AufFilter();
    data::TDataSet& a = dm().aAuftrag();
    // The invoice's fields are checked once the new record exists.
    const int n = toolkit::copyToNew(addresses, &a, addressColumns);
    if (n < 1) {
        // Nothing of the address arrived: no empty invoice is left behind.
        toolkit::dbCmd(&a, "cancel");
        return;
    }
    // Read before the post, while both datasets stand on the records concerned. A 55-character
    // company name meeting a field of 50 ends up in this list.
    const std::vector<CutField> cut = fieldsCut(addresses, &a, addressColumns);
    a.FieldByName("Datum")->SetAsDateTime(rtl::Date());
    // The cut is reported only when the post succeeded, as otherwise no invoice with shortened
    // fields was stored.
    if (toolkit::dbCmd(&a, "post", true) && !cut.empty())
        toolkit::msg(cutFieldsText(cut), "w");
}

// The search runs on the page's own dataset, so its filter and its moves act on this page
// directly. Filter and position are therefore noted first and put back on cancel; after a pick the
// page stays on the chosen invoice.
void TInvoicePage::btSearchClick()
{
    toolkit::TDBForm* pick = appForms().recordForm;
    if (!pick)
        return;
    data::TDataSet& a = dm().aAuftrag();
    pick->LoadPosVers = "AufTab";
    pick->DBFrame->DBNavi->init("r,D");
    // An empty list has no record to mark; the bookmark then stays empty and the jump at the end
    // is skipped.
    data::TBookmark bm = a.Active() && !a.IsEmpty() ? a.GetBookmark() : data::TBookmark();
    const std::string filter = a.Filtered() ? a.Filter() : std::string();
    if (pick->wahl("Auftr\xC3\xA4ge", &a, invoiceColumns, true))
        return;
    // The filter and the bookmark are of use only while the dataset is still open.
    if (!a.Active())
        return;
    // The filter goes back before the bookmark, because changing a filter can move the current
    // record.
    a.SetFilter(filter);
    a.SetFilteredProp(!filter.empty());
    // The marked invoice may be gone by now, so the bookmark is tested before the jump.
    if (!bm.empty() && a.BookmarkValid(bm))
        a.GotoBookmark(bm);
}

void TInvoicePage::btAufToAdrClick()
{
    data::TDataSet& a = dm().aAuftrag();
    data::TDataSet* addresses = dm().dbAdresse.DataSet();
    // Pending edits are posted first, so that the copy takes what is stored; if the post fails,
    // nothing is copied. The test for an empty table comes after it because a first, still
    // unposted invoice counts only once it is stored.
    if (!addresses || !toolkit::dbCmd(&a, "post", true) || !a.Active() || a.IsEmpty())
        return;
    data::TBookmark bm = a.GetBookmark();
    if (!toolkit::askYes("In Adresse (DB) einf\xC3\xBCgen?"))
        return;
    // Worked out before the copy, while the dataset still stands on the invoice in question.
    const std::vector<CutField> cut = fieldsCut(&a, addresses, "*");
    const int n = toolkit::copyRecords(&a, addresses, "*", "", 1);
    // The copy may move through the invoices, so the page is put back on the one it showed.
    if (a.BookmarkValid(bm))
        a.GotoBookmark(bm);
    // Success is reported for exactly one copied record; shortened fields turn the notice from "i"
    // into a warning "w".
    if (n == 1) {
        std::string text = "In Adresse eingef\xC3\xBCgt";
        if (!cut.empty())
            text += "\r\n\r\n" + cutFieldsText(cut);
        toolkit::msg(text, cut.empty() ? "i" : "w");
    }
}

void TInvoicePage::ToolButton7Click()
{
    toolkit::msg("F\xC3\xBCr weitere Funktionen siehe auch in der Ordavell!\r\n\r\n" + toolkit::versionPageBase);
}

void TInvoicePage::SpeedButton8Click()
{
    toolkit::TDBForm* form = appForms().recordForm;
    if (!form)
        return;
    // The combo box keeps the list it has read, so titles changed in this form show up only after
    // the reload below.
    form->exec("Titel", &dm().aTitel(), "", false);
    reloadTitles();
}

void TInvoicePage::btRechNrClick()
{
    // Puts the invoice into edit mode and replaces a number already there, but does not post, so
    // the user can still cancel. With 7 as the highest number in use the field becomes 8.
    toolkit::setFieldText(&dm().aAuftrag(), "Rechnung", dm().getNextRechNr());
}

void TInvoicePage::pickDate(const char* fieldName)
{
    TdbKalForm* kal = appForms().calendarForm;
    data::TDataSet& a = dm().aAuftrag();
    if (!kal || !a.Active())
        return;
    data::TField* f = a.FindField(fieldName);
    // Dates are day numbers, and 0 stands for "no date": an empty field starts the calendar with
    // 0, and 0 coming back means nothing was picked.
    const double start = f && !f->IsNull() ? f->AsDateTime() : 0;
    const double picked = kal->exec(start);
    // The record goes into edit mode only after a date was picked, so a cancelled calendar leaves
    // it unchanged. The new date is left unposted.
    if (picked == 0 || !toolkit::dbCmd(&a, "edit"))
        return;
    a.FieldByName(fieldName)->SetAsDateTime(picked);
}

}  // namespace app
