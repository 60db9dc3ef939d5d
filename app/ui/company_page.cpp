/*
 * Builds the company form in code and answers the invoice rules' questions from it. Most controls
 * are bound to one data source, dm.dbFirma, so typed values go into the current company record,
 * while the invoice number template stays in a plain line edit. The settings getters read the
 * controls, not the record, so a change counts for the next invoice total before it is posted. The
 * two buttons edit a field of the same record elsewhere and then post it.
 */
#include "app/ui/company_page.h"

#include "app/ui/page_controls.h"
#include "app/ui/program_windows.h"
#include "app/ui/rtf_form.h"
#include "platform/ui/data_controls.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/table_tool.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextOption>
#include <QVBoxLayout>

namespace app {

TCompanyPage::TCompanyPage(TMainForm& main, DataModule& dm, QWidget* tab) : MainPage(main, dm, tab)
{
    setObjectName("CompanyPage");
    data::TDataSource* src = &dm.dbFirma;
    auto* box = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    eOrt = dbEdit(this, src, "Ort", "eOrt");
    eOrt->setMaximumWidth(260);
    eWaehrung = dbEdit(this, src, "Waehrung", "eWaehrung");
    eWaehrung->setMaximumWidth(80);
    addRow(grid, "Ort", {eOrt});
    addRow(grid, "W\xC3\xA4hrung", {eWaehrung});
    eRund05 = new ui::DbCheckBox(this);
    eRund05->setObjectName("eRund05");
    eRund05->setText("Runden auf 0.05");
    eRund05->setDataSource(src);
    eRund05->setDataField("Rund05");
    // rowCount() is the index after the last row in use, so each widget added this way lands in a
    // new row; the order of these calls is the order on screen.
    grid->addWidget(eRund05, grid->rowCount(), 1);
    eMwstArt = new ui::DbRadioGroup(this);
    eMwstArt->setObjectName("eMwstArt");
    eMwstArt->setTitle("MwSt Art");
    // The first list holds the captions, the second the values kept in MwStArt: choosing the
    // second button gives "2", which mwstArt() turns into 2. Both lists must keep the same order.
    eMwstArt->setItems({"zuz\xC3\xBCglich MwSt (Betrag netto)", "inklusive MwSt (Betrag brutto)"}, {"1", "2"});
    eMwstArt->setDataSource(src);
    eMwstArt->setDataField("MwStArt");
    grid->addWidget(eMwstArt, grid->rowCount(), 1);
    eRgNrDisp = new QLineEdit(this);
    eRgNrDisp->setObjectName("eRgNrDisp");
    eRgNrDisp->setMaximumWidth(260);
    addRow(grid, "Rechnungsnummer z.B. (Nr. #R/#Z)", {eRgNrDisp});
    auto* help = new QLabel(de("#A = Auftrags-Nr., #R = Rechnungs Nr., #Z = Zusatz Nr., #JJ(JJ) = Jahr, "
                               "#M(M) = Monat, #T(T) = Tag"),
                            this);
    help->setWordWrap(true);
    grid->addWidget(help, grid->rowCount(), 1);
    btKopf = new QPushButton(de("Kopfzeile..."), this);
    btKopf->setObjectName("btKopf");
    connect(btKopf, &QPushButton::clicked, this, [this] { btKopfClick(); });
    btLogo = new QPushButton(de("Firmenlogo (Bild)"), this);
    btLogo->setObjectName("btLogo");
    connect(btLogo, &QPushButton::clicked, this, [this] { btLogoClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btKopf);
    buttons->addWidget(btLogo);
    buttons->addStretch(1);
    grid->addLayout(buttons, grid->rowCount(), 1);
    grid->setColumnStretch(1, 1);
    box->addLayout(grid);

    auto* footer = new QGroupBox(de("Fusszeile"), this);
    footer->setObjectName("gbFuss");
    auto* fl = new QVBoxLayout(footer);
    auto* memos = new QHBoxLayout;
    // The alignment is a default of the memo's document, so it shapes only the display and adds
    // nothing to the footer text.
    auto memo = [&](const char* field, const char* name, Qt::Alignment align) {
        ui::DbMemo* m = dbMemo(footer, src, field, name);
        QTextOption option = m->document()->defaultTextOption();
        option.setAlignment(align);
        m->document()->setDefaultTextOption(option);
        memos->addWidget(m);
        return m;
    };
    eFussL = memo("FussL", "eFussL", Qt::AlignLeft);
    eFussC = memo("FussC", "eFussC", Qt::AlignHCenter);
    eFussR = memo("FussR", "eFussR", Qt::AlignRight);
    fl->addLayout(memos);
    fl->addWidget(new QLabel(de(" Felder: #d = Datum, #z = Zeit, (#s =Seite)"), footer));
    box->addWidget(footer, 1);

    gbZFeld = new QGroupBox(de("Zusatzfelder in Position anzeigen (Name eingeben)"), this);
    gbZFeld->setObjectName("gbZFeld");
    gbZFeld->hide();
    box->addWidget(gbZFeld);
}

// The window takes the page's settings back from the data module when it
// lets go of it (the data module may be gone before the page is).
TCompanyPage::~TCompanyPage() = default;

bool TCompanyPage::rund05()
{
    // Only a full check mark counts; any other state means no rounding to 0.05.
    return eRund05->checkState() == Qt::Checked;
}

int TCompanyPage::mwstArt()
{
    const std::string v = eMwstArt->value();
    // With no choice made, for example without a company record, the value matches neither text
    // and the result is 0.
    return v == "1" ? 1 : v == "2" ? 2 : 0;
}

std::string TCompanyPage::waehrung()
{
    return eWaehrung->textValue();
}

void TCompanyPage::btKopfClick()
{
    if (TDBRtfForm* editor = appForms().rtfForm)
        editor->exec(&dm().aFirma(), "Briefkopf");
    // Posts the whole record, so changes pending in the page's other fields are saved too, even
    // when there is no editor to open.
    toolkit::dbCmd(&dm().aFirma(), "post");
}

void TCompanyPage::btLogoClick()
{
    toolkit::tableTool().Image(&dm().aFirma(), "Logo", "");
    toolkit::dbCmd(&dm().aFirma(), "post");
}

}  // namespace app
