/*
 * Builds the page for editing the records behind dbMwSt: a tool bar, three fields and a grid frame
 * below them. The fields are tied to dbMwSt on creation, the frame only in bindFrames, which also
 * loads its stored position; saveFramePos writes that position back.
 */
#include "app/ui/vat_page.h"

#include "app/data_module.h"
#include "app/ui/page_controls.h"
#include "platform/ui/data_controls.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/db_frame_qt.h"
#include "toolkit/db_navi_qt.h"

#include <QAction>
#include <QGridLayout>
#include <QToolBar>
#include <QVBoxLayout>

namespace app {

TVatPage::TVatPage(TMainForm& main, DataModule& dm, QWidget* tab) : MainPage(main, dm, tab)
{
    setObjectName("VatPage");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    ToolBar = pageToolBar(this, "tbMwst");
    btMwstNew = toolButton(ToolBar, "&Neu", "btMwstNew");
    connect(btMwstNew, &QAction::triggered, this, [this] { btMwstNewClick(); });
    box->addWidget(ToolBar);

    auto* fields = new QWidget(this);
    auto* grid = new QGridLayout(fields);
    eMwstC = dbEdit(fields, &dm.dbMwSt, "MwStC", "eMwstC");
    eMwstText = dbEdit(fields, &dm.dbMwSt, "MwStText", "eMwstText");
    eMwstSatz = dbEdit(fields, &dm.dbMwSt, "Satz", "eMwstSatz");
    eMwstC->setMaximumWidth(80);
    eMwstText->setMaximumWidth(260);
    eMwstSatz->setMaximumWidth(100);
    addRow(grid, "MwSt Code", {eMwstC});
    addRow(grid, "Bezeichnung", {eMwstText});
    addRow(grid, "MwSt Satz in %", {eMwstSatz});
    grid->setColumnStretch(2, 1);
    box->addWidget(fields);

    fMwSt = new toolkit::TDBFrame(this);
    fMwSt->setObjectName("fMwSt");
    box->addWidget(fMwSt, 1);
}

void TVatPage::bindFrames()
{
    // The frame gets its data first; the navigator and the stored position are then set up on the
    // bound frame.
    fMwSt->exec(&dm().dbMwSt, "");
    fMwSt->DBNavi->init("w");
    fMwSt->LoadPos("");
}

void TVatPage::saveFramePos()
{
    fMwSt->SavePos("");
}

void TVatPage::btMwstNewClick()
{
    // Moving the focus first makes another field lose it before the new record is begun. The
    // second call returns the cursor to the code, should the command have moved it.
    eMwstC->setFocus();
    toolkit::dbCmd(&dm().aMwst(), "new");
    eMwstC->setFocus();
}

}  // namespace app
