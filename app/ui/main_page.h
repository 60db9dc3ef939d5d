// A page of the main window: the controls of one tab of TMainForm's page
// control, bound to the data module's data sources.
//
// The window creates its pages once the data module exists
// (TMainForm::setDataModule); a page lays itself out inside its tab
// widget.  The window then calls, in this order over the run:
//   bindFrames()   once, after the first open of the database: the page
//                  binds its grid frames and loads their column layouts
//                  (LoadPos); the frames stay bound across later closes
//                  and reopens of the database;
//   entered()/left() when the page becomes or stops being the active one,
//                  after the window's own refreshes and posts of that page;
//   saveFramePos() before every close of the database (SavePos).
#pragma once

#include <QWidget>

namespace app {

class DataModule;
class TMainForm;

class MainPage : public QWidget {
    Q_OBJECT
public:
    // Fills the tab: the page becomes the tab's only child under a layout
    // without margins.
    MainPage(TMainForm& main, DataModule& dm, QWidget* tab);
    ~MainPage() override;

    virtual void bindFrames() {}
    virtual void saveFramePos() {}
    virtual void entered() {}
    virtual void left() {}

    TMainForm& mainForm() const { return FMain; }
    DataModule& dm() const { return FDm; }
    QWidget* tab() const { return FTab; }

private:
    TMainForm& FMain;
    DataModule& FDm;
    QWidget* FTab;
};

}  // namespace app
