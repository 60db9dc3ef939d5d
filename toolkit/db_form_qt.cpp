/*
 * Shows a dataset in a grid window, free-standing or as a modal list with a bar of pick buttons.
 * The modal methods load the frame through prepare(), show the form and judge its modal result;
 * the form events do the rest. Showing applies Filter, the stored layout and SearchStr; closing
 * first posts pending changes, then saves the layout and clears all three. FPosting is shared by
 * the two places that post, so that one post cannot start another.
 */
#include "toolkit/db_form_qt.h"

#include "platform/db/dataset.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/qt_text.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_filters.h"
#include "toolkit/dataset_import.h"
#include "toolkit/db_frame_qt.h"
#include "toolkit/db_navi_qt.h"
#include "toolkit/desktop_qt.h"
#include "toolkit/field_access.h"
#include "toolkit/message_service.h"
#include "toolkit/text.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace toolkit {

TDBForm::TDBForm(QWidget* parent) : ui::Form(parent)
{
    setObjectName(QStringLiteral("DBForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    DBFrame = new TDBFrame(this);
    pWahl = new QWidget(this);
    auto* bar = new QHBoxLayout(pWahl);
    bar->setContentsMargins(6, 4, 6, 4);
    // The literal is split because the "be" that follows are hex digits and would otherwise be
    // read as part of the \xBC escape.
    btOk = new QPushButton(ui::qs("&OK - \xC3\xBC"
                                  "bernehmen"),
                           pWahl);
    btCancel = new QPushButton(QStringLiteral("Abbrechen"), pWahl);
    btSel = new QPushButton(QStringLiteral("&Filtern"), pWahl);
    bar->addWidget(btOk);
    bar->addWidget(btCancel);
    bar->addWidget(btSel);
    bar->addStretch(1);
    pWahl->setVisible(false);
    StatusBar = new QStatusBar(this);
    layout->addWidget(DBFrame, 1);
    layout->addWidget(pWahl);
    layout->addWidget(StatusBar);
    resize(640, 420);

    DBFrame->DBNavi->btClose->setVisible(true);
    DBFrame->DBNavi->onClose = [this] { closeForm(); };
    DBFrame->DBNavi->mnSetValues->setVisible(true);
    DBFrame->DBNavi->mnChgValues->setVisible(true);
    btOk->setDefault(true);
    connect(btOk, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    connect(btCancel, &QPushButton::clicked, this, [this] {
        // Comes before the modal result because closeQuery() posts whatever is still pending;
        // without this the abandoned change would be saved.
        dbCmd(dataSet(), "cancel");
        setModalResult(mrCancel);
    });
    connect(btSel, &QPushButton::clicked, this, [this] { DBFrame->DBNavi->filter(); });
    connect(DBFrame->DBGrid, &QAbstractItemView::doubleClicked, this, [this] {
        // With the pick bar hidden, or a grid that does not select whole rows, a double click does
        // not close the form.
        if (pWahl->isVisible() && DBFrame->DBGrid->rowSelect())
            setModalResult(mrOk);
    });
}

data::TDataSet* TDBForm::dataSet() const
{
    return DBFrame->dataSet();
}

bool TDBForm::prepare(const std::string& caption, data::TDataSet* ds, const std::string& fieldList, bool readOnly)
{
    // A refused close returns before anything is touched, so the form keeps its old title, dataset
    // and field lists.
    if (isVisible() && !closeForm())
        return false;
    setWindowTitle(ui::qs(caption));
    DBFrame->exec(ds, fieldList);
    DBFrame->DBNavi->ExportFelder = fieldList;
    DBFrame->DBNavi->ImportFelder.clear();
    DBFrame->ReadOnly(readOnly);
    return true;
}

void TDBForm::exec(const std::string& title, data::TDataSet* ds, const std::string& fieldList, bool readOnly)
{
    setWindowTitle(ui::qs(title));
    DBFrame->exec(ds, fieldList);
    DBFrame->DBNavi->ExportFelder = fieldList;
    DBFrame->DBNavi->ImportFelder.clear();
    DBFrame->ReadOnly(readOnly);
    pWahl->setVisible(false);
    showNonModal();
}

void TDBForm::execModal(const std::string& title, data::TDataSet* ds, const std::string& fieldList, bool readOnly)
{
    if (!prepare(title, ds, fieldList, readOnly))
        return;
    pWahl->setVisible(false);
    showModal();
}

bool TDBForm::picked() const
{
    data::TDataSet* ds = dataSet();
    try {
        // An empty dataset has no record number above 0, and one that throws when asked counts as
        // not picked.
        return ds && ds->Active() && ds->RecNo() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool TDBForm::wahl(const std::string& title, data::TDataSet* ds, const std::string& fieldList, bool readOnly,
                   const std::string& key)
{
    if (!prepare(title, ds, fieldList, readOnly))
        return false;
    std::string search = key;
    // A bare key gets the first listed field: "A7" with "ArtikelNr,Bezeichnung" becomes
    // "ArtikelNr=A7". SearchStr is set only after prepare(), as closing a visible form clears it.
    if (!search.empty() && search.find('=') == std::string::npos)
        search = getItem(fieldList, getSep(fieldList), 1) + "=" + search;
    SearchStr = search;
    pWahl->setVisible(true);
    const int r = showModal();
    pWahl->setVisible(false);
    return r == mrOk && picked();
}

bool TDBForm::select(const std::string& title, data::TDataSet* ds, const std::string& fieldList)
{
    if (!prepare(title + " selektieren", ds, fieldList, true))
        return false;
    pWahl->setVisible(true);
    const int r = showModal();
    pWahl->setVisible(false);
    DBFrame->ReadOnly(false);
    // OK alone decides here, without picked(), so an empty list can be confirmed too.
    return r == mrOk;
}

bool TDBForm::DBedit(const std::string& title, data::TDataSet* ds, const std::string& fieldList,
                     const std::string& fieldName, ui::DbEdit* edit, bool readOnly)
{
    // The edit is tested first, so a null one leaves a form that is already open alone.
    if (!edit || !prepare(title, ds, fieldList, readOnly))
        return false;
    const std::string field = fieldName.empty() ? edit->dataField() : fieldName;
    SearchStr = field + "=" + edit->textValue();
    pWahl->setVisible(true);
    const int r = showModal();
    pWahl->setVisible(false);
    if (r != mrOk || !picked())
        return false;
    if (edit->isEnabled())
        edit->setFocus();
    // A typed blank puts the edit's dataset into edit state, as the user's
    // first key would.
    toolkit::sendChars(edit, " ");
    edit->setTextValue(getFieldText(ds, field));
    edit->setModified(true);
    return true;
}

// --- events ------------------------------------------------------------------------------------

void TDBForm::doShow()
{
    data::TDataSet* ds = dataSet();
    if (!Filter.empty()) {
        DBFrame->DBNavi->Filter = Filter;
        addFilter(ds, Filter);
    }
    if (!LoadPosVers.empty())
        DBFrame->LoadPos(ui::ss(windowTitle()) + LoadPosVers);
    // Runs after the filter is set, so the search works on the records it lets through.
    if (!SearchStr.empty() && ds && ds->Active())
        findRecord(ds, SearchStr, 0, true);
    ui::Form::doShow();
    raise();
    DBFrame->DBGrid->setFocus();
}

bool TDBForm::closeQuery()
{
    data::TDataSet* ds = dataSet();
    if (!ds || !ds->Active())
        return ui::Form::closeQuery();
    // Raised before the post because an error box takes the activation, and deactivated() would
    // then post a second time.
    FPosting = true;
    const bool ok = dbCmd(ds, "post", true);
    FPosting = false;
    return ok && ui::Form::closeQuery();
}

void TDBForm::doClose()
{
    Filter.clear();
    DBFrame->DBNavi->Filter.clear();
    SearchStr.clear();
    // Needs LoadPosVers and the title the layout was loaded under ("Artikel" and "Art" give
    // "ArtikelArt"), so it precedes the clearing.
    if (!LoadPosVers.empty())
        DBFrame->SavePos(ui::ss(windowTitle()) + LoadPosVers);
    LoadPosVers.clear();
    ui::Form::doClose();
}

void TDBForm::doDeactivate()
{
    deactivated();
    ui::Form::doDeactivate();
}

void TDBForm::deactivated()
{
    if (FPosting || !isVisible())
        return;
    FPosting = true;
    dbCmd(dataSet(), "post");
    FPosting = false;
}

}  // namespace toolkit
