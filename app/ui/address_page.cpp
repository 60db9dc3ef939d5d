/*
 * Builds the address page and carries out its buttons. The field controls are all bound to the
 * data module's dbAdresse source, and the grid below is bound to the same source in bindFrames, so
 * fields and grid follow one current record. The button methods either change that record through
 * dbCmd or take text from it or its edits and hand it to the clipboard, the desktop or the notes
 * editor. mailTarget and webTarget turn raw field text into something the desktop can open, and an
 * empty result means that nothing is opened.
 */
#include "app/ui/address_page.h"

#include "app/data_module.h"
#include "app/ui/column_lists.h"
#include "app/ui/memo_form.h"
#include "app/ui/page_controls.h"
#include "app/ui/program_windows.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/strings.h"
#include "platform/ui/data_controls.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_structure.h"
#include "toolkit/db_frame_qt.h"
#include "toolkit/db_navi_qt.h"
#include "toolkit/desktop_qt.h"
#include "toolkit/field_access.h"

#include <QAction>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace app {

std::string mailTarget(const std::string& emailIn)
{
    // The field may hold a bare address or one with the prefix in any case, so the prefix is cut
    // off (7 characters) and put back in one spelling. "MAILTO: x@y" becomes "x@y" and then
    // "mailto:x@y"; "x@y?cc=z" becomes "mailto:x@y%3Fcc%3Dz".
    std::string email = rtl::Trim(emailIn);
    if (rtl::LowerCase(email).rfind("mailto:", 0) == 0)
        email = rtl::Trim(email.substr(7));
    // Tested only after the prefix is gone, so a field holding nothing but "mailto:" counts as
    // empty too.
    if (email.empty())
        return std::string();
    // Only the address itself: "?" or "&" would start parameters (copies,
    // attachments) that the field must not be able to add.
    return "mailto:" + QUrl::toPercentEncoding(QString::fromStdString(email), "@.+-_~!$'*").toStdString();
}

std::string webTarget(const std::string& urlIn)
{
    const std::string url = rtl::Trim(urlIn);
    if (url.empty())
        return std::string();
    // The "//" is part of the test: text such as "host:8080" has a colon but no scheme, and so
    // still gets the prefix below. The expression is static, so it is compiled only once.
    static const QRegularExpression scheme("^[A-Za-z][A-Za-z0-9+.-]*://");
    if (scheme.match(QString::fromStdString(url)).hasMatch())
        return url;
    return "http://" + url;
}

TAddressPage::TAddressPage(TMainForm& main, DataModule& dm, QWidget* tab) : MainPage(main, dm, tab)
{
    setObjectName("AddressPage");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    ToolBar = pageToolBar(this, "tbAdresse");
    btAdrNew = toolButton(ToolBar, "&Neue Adresse", "btAdrNew");
    connect(btAdrNew, &QAction::triggered, this, [this] { btAdrNewClick(); });
    box->addWidget(ToolBar);

    auto* split = new QSplitter(Qt::Vertical, this);
    auto* top = new QWidget(split);
    auto* topLine = new QHBoxLayout(top);
    auto* head = new QWidget(top);
    auto* grid = new QGridLayout(head);
    grid->setContentsMargins(0, 0, 0, 0);
    // The controls are bound to the source, not to a dataset, so they keep working when dbAdresse
    // is pointed at another address table.
    data::TDataSource* src = &dm.dbAdresse;
    eAdrNr = dbEdit(head, src, "Adrnr", "eAdrNr");
    eAdrNr->setReadOnly(true);
    eAdrNr->setMaximumWidth(70);
    eAnrede = dbEdit(head, src, "Anrede", "eAnrede");
    SpeedButton5 = new QPushButton(de("Zwischenablage"), head);
    SpeedButton5->setObjectName("SpeedButton5");
    SpeedButton5->setToolTip(de("Adresse in Zwischenablage"));
    connect(SpeedButton5, &QPushButton::clicked, this, [this] { SpeedButton5Click(); });
    eFirma = dbEdit(head, src, "Firma", "eFirma");
    eName = dbEdit(head, src, "Name", "eName");
    eVorname = dbEdit(head, src, "Vorname", "eVorname");
    eZusatz = dbEdit(head, src, "Zusatz", "eZusatz");
    eStrasse = dbEdit(head, src, "Strasse", "eStrasse");
    eLand = dbEdit(head, src, "Land", "eLand");
    eLand->setMaximumWidth(50);
    ePLZ = dbEdit(head, src, "PLZ", "ePLZ");
    ePLZ->setMaximumWidth(70);
    eOrt = dbEdit(head, src, "Ort", "eOrt");
    eDatum = dbEdit(head, src, "Datum", "eDatum");
    eDatum->setMaximumWidth(100);
    eKontakt = dbEdit(head, src, "Kontakt", "eKontakt");
    eKontakt->setMaximumWidth(100);
    Button12 = new QPushButton(">", head);
    Button12->setObjectName("Button12");
    Button12->setToolTip(de("Heute als letzten Kontakt eintragen"));
    Button12->setMaximumWidth(30);
    connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
    addRow(grid, "AdrNr/ Anrede", {eAdrNr, eAnrede, SpeedButton5});
    addRow(grid, "Firma", {eFirma});
    addRow(grid, "Name/ Vorname", {eName, eVorname});
    addRow(grid, "Zusatz", {eZusatz});
    addRow(grid, "Strasse", {eStrasse});
    addRow(grid, "Land/ PLZ/ Ort", {eLand, ePLZ, eOrt});
    auto* dates = new QWidget(head);
    auto* dateLine = new QHBoxLayout(dates);
    dateLine->setContentsMargins(0, 0, 0, 0);
    dateLine->addWidget(eDatum);
    dateLine->addStretch(1);
    addRow(grid, "erster Kontakt", {dates});
    auto* last = new QWidget(head);
    auto* lastLine = new QHBoxLayout(last);
    lastLine->setContentsMargins(0, 0, 0, 0);
    lastLine->addWidget(eKontakt);
    lastLine->addWidget(Button12);
    lastLine->addStretch(1);
    addRow(grid, "letzter Kontakt", {last});
    topLine->addWidget(head, 1);

    // The sub-pages, starting on "Kontakt".
    pAdresse = new QTabWidget(top);
    pAdresse->setObjectName("pAdresse");
    auto* kontakt = new QWidget(pAdresse);
    auto* kg = new QGridLayout(kontakt);
    eTelefonP = dbEdit(kontakt, src, "TelefonP", "eTelefonP");
    eTelefonG = dbEdit(kontakt, src, "TelefonG", "eTelefonG");
    eMobile = dbEdit(kontakt, src, "Mobile", "eMobile");
    eFax = dbEdit(kontakt, src, "Fax", "eFax");
    eEMail = dbEdit(kontakt, src, "EMail", "eEMail");
    btMail = new QPushButton(de("@"), kontakt);
    btMail->setObjectName("btMail");
    btMail->setToolTip(de("E-Mail schreiben"));
    btMail->setMaximumWidth(30);
    connect(btMail, &QPushButton::clicked, this, [this] { btMailClick(); });
    eURL = dbEdit(kontakt, src, "URL", "eURL");
    btURL = new QPushButton(de("www"), kontakt);
    btURL->setObjectName("btURL");
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the "ff" of the next word would become part of \xB6.
    btURL->setToolTip(de("Web-Adresse \xC3\xB6"
                         "ffnen"));
    btURL->setMaximumWidth(40);
    connect(btURL, &QPushButton::clicked, this, [this] { btURLClick(); });
    eBemerkung = dbEdit(kontakt, src, "Bemerkung", "eBemerkung");
    eUST = dbEdit(kontakt, src, "UST", "eUST");
    eGeburtsdat = dbEdit(kontakt, src, "Geburtsdat", "eGeburtsdat");
    addRow(kg, "Telefon P/ G", {eTelefonP, eTelefonG});
    addRow(kg, "Mobile/ Fax", {eMobile, eFax});
    addRow(kg, "EMail", {eEMail, btMail});
    addRow(kg, "URL", {eURL, btURL});
    addRow(kg, "Bemerkung", {eBemerkung});
    addRow(kg, "UST", {eUST});
    addRow(kg, "Geburtsdatum", {eGeburtsdat});
    // rowCount() is the first row after the filled ones; giving it the stretch keeps the fields
    // together at the top.
    kg->setRowStretch(kg->rowCount(), 1);
    pAdresse->addTab(kontakt, de("Kontakt"));

    auto* notizen = new QWidget(pAdresse);
    auto* nl = new QVBoxLayout(notizen);
    mNotizen = dbMemo(notizen, src, "Notizen", "mNotizen");
    btZoom = new QPushButton(de("&Zoom (Notizen)"), notizen);
    btZoom->setObjectName("btZoom");
    connect(btZoom, &QPushButton::clicked, this, [this] { btZoomClick(); });
    nl->addWidget(mNotizen, 1);
    nl->addWidget(btZoom, 0, Qt::AlignLeft);
    pAdresse->addTab(notizen, de("Notizen"));

    auto* code = new QWidget(pAdresse);
    auto* cg = new QGridLayout(code);
    // Makes a check box bound to one field of the address; the caption and the field name may
    // differ, as with "Selektiert" for the field Sel.
    auto check = [&](const char* caption, const char* field, const char* name) {
        auto* c = new ui::DbCheckBox(code);
        c->setObjectName(name);
        c->setText(de(caption));
        c->setDataSource(src);
        c->setDataField(field);
        return c;
    };
    cbInteressent = check("Interessent", "Interessent", "cbInteressent");
    cbKunde = check("Kunde", "Kunde", "cbKunde");
    cbReferenz = check("Referenz", "Referenz", "cbReferenz");
    cbLieferant = check("Lieferant", "Lieferant", "cbLieferant");
    cbPrivat = check("Privat", "Privat", "cbPrivat");
    // The field name itself contains the umlaut as UTF-8 bytes and must match the table's name
    // exactly. No split is needed here, since the "l" after \xBC is not a hex digit.
    cbUngueltig = check("ung\xC3\xBCltig", "ung\xC3\xBCltig", "cbUngueltig");
    cbSel = check("Selektiert", "Sel", "cbSel");
    int row = 0;
    for (ui::DbCheckBox* c : {cbInteressent, cbKunde, cbReferenz, cbLieferant, cbPrivat, cbUngueltig, cbSel}) {
        // Fills downwards, four boxes to a column, each box two grid columns wide. Box 5
        // (cbUngueltig, counted from 0) lands in row 5 % 4 = 1 and column 5 / 4 * 2 = 2.
        cg->addWidget(c, row % 4, row / 4 * 2, 1, 2);
        ++row;
    }
    eSprache = dbEdit(code, src, "Sprache", "eSprache");
    eStatus = dbEdit(code, src, "Status", "eStatus");
    eCode = dbEdit(code, src, "Code", "eCode");
    auto* cf = new QGridLayout;
    addRow(cf, "Sprache", {eSprache});
    addRow(cf, "Status", {eStatus});
    addRow(cf, "Code", {eCode});
    // Column 4 is the first one free, as the two columns of check boxes take up 0 to 3; the block
    // spans their four rows.
    cg->addLayout(cf, 0, 4, 4, 1);
    cg->setRowStretch(4, 1);
    pAdresse->addTab(code, de("Code"));
    pAdresse->setCurrentIndex(0);
    topLine->addWidget(pAdresse, 1);

    fAdresse = new toolkit::TDBFrame(split);
    fAdresse->setObjectName("fAdresse");
    split->addWidget(top);
    split->addWidget(fAdresse);
    // Only the grid (index 1) has a stretch factor, so it takes the extra height when the window
    // grows. The index depends on the order of the two addWidget calls above.
    split->setStretchFactor(1, 1);
    box->addWidget(split, 1);
}

data::TDataSet* TAddressPage::addresses() const
{
    // Asked for anew at each call, because the source can show the own or the external addresses.
    // The result can be null; the clipboard and contact buttons test for that themselves.
    return dm().dbAdresse.DataSet();
}

void TAddressPage::bindFrames()
{
    // The frame gets its source and columns first, so that the navigator and the stored position
    // are set up on a frame that already has its data.
    fAdresse->exec(&dm().dbAdresse, addressColumns);
    fAdresse->DBNavi->init("w");
    fAdresse->LoadPos("");
}

void TAddressPage::saveFramePos()
{
    // Passes the same argument as LoadPos in bindFrames; the two have to stay alike for the
    // position to be found again.
    fAdresse->SavePos("");
}

void TAddressPage::btAdrNewClick()
{
    // Moving the focus first makes the edit in use lose it before the current record is left. The
    // second call puts the cursor into the first field to fill in, whatever the "new" command did
    // with the focus.
    eAnrede->setFocus();
    toolkit::dbCmd(addresses(), "new");
    eAnrede->setFocus();
}

void TAddressPage::SpeedButton5Click()
{
    data::TDataSet* ds = addresses();
    // Without an open dataset the clipboard keeps its old content.
    if (!ds || !ds->Active())
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(toolkit::getAdrBlock(ds, false)));
}

void TAddressPage::Button12Click()
{
    data::TDataSet* ds = addresses();
    // The field may only be written in edit state, so a refused "edit" ends the click with the
    // record unchanged. The date is not posted here: it stays a pending change that is saved or
    // cancelled with the rest of the record.
    if (!ds || !toolkit::dbCmd(ds, "edit"))
        return;
    if (data::TField* f = ds->FindField("Kontakt"))
        f->SetAsDateTime(rtl::Date());
}

void TAddressPage::btMailClick()
{
    // Takes the text from the edit and not from the dataset, so an address just typed works before
    // the record is saved.
    const std::string target = mailTarget(eEMail->textValue());
    if (!target.empty())
        toolkit::openFile(target, "", true);
}

void TAddressPage::btURLClick()
{
    const std::string target = webTarget(eURL->textValue());
    if (!target.empty())
        toolkit::openFile(target, "", true);
}

void TAddressPage::btZoomClick()
{
    // The editor gets the memo control itself, not a copy of its text. Without an editor the
    // button does nothing.
    if (TdbMemoForm* editor = appForms().memoForm)
        editor->exec(mNotizen, "Notizen", false);
}

}  // namespace app
