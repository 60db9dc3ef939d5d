// The page "MwSt": the VAT rates the invoices' VAT lines join to, with the
// current rate's fields above the grid and a new rate.
#pragma once

#include "app/ui/main_page.h"

class QAction;
class QToolBar;

namespace ui {
class DbEdit;
}

namespace toolkit {
class TDBFrame;
}

namespace app {

class TVatPage : public MainPage {
    Q_OBJECT
public:
    TVatPage(TMainForm& main, DataModule& dm, QWidget* tab);

    QToolBar* ToolBar;
    QAction* btMwstNew;  // "&Neu"
    ui::DbEdit* eMwstC;
    ui::DbEdit* eMwstText;
    ui::DbEdit* eMwstSatz;
    toolkit::TDBFrame* fMwSt;

    void bindFrames() override;
    void saveFramePos() override;

    // "&Neu": a new rate, the cursor in its code.
    void btMwstNewClick();
};

}  // namespace app
