// The program's windows as the entry creates them, and what has to be
// registered once the QApplication exists.
//
//   ProgramApplication qapp(argc, argv);     // the top-level error handler
//   ProgramLayers layers;                    // toolkit and engine
//   registerUserInterface();                 // dialogs and codecs
//   ProgramWindows windows;                  // start window, forms, data module
//   windows.mainForm->show();
//   qapp.exec();                             // ends when the main window closes
//
// ProgramWindows creates each window once, in the program's order (main
// window, about box, record form, text list, options, element chooser,
// folder chooser, memo editor, calendar, table tool, data module,
// rich-text editor, print window, report data, file dialog, colour scheme); windows that are not part of the program
// yet are left out of the order.  It frees them in the reverse order; the
// main window closes the database when it closes, and the destructor closes
// it too when the window never closed, so the database is always closed
// before the engine stops.
#pragma once

#include <QApplication>

#include <memory>

namespace toolkit {
class TDBForm;
class TdbTool;
class QtMessageService;
}  // namespace toolkit

namespace app {

class DataModule;
class TAboutBox;
class TDateiDlg;
class TFPr;
class TfRep;
class TDBRtfForm;
class TdbKalForm;
class TdbMemoForm;
class TfOption;
class TItemWahl;
class TMainForm;
class TPathForm;
class TSkin;
class TTextList;

// The application object with the program's one top-level error handler:
// an error that leaves an event handler is shown as an error message (an
// EAbort silently ends the handler) and the program goes on.
class ProgramApplication : public QApplication {
public:
    ProgramApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The shared dialogs the pages open (the record form to pick a record, the
// calendar, ...).  The program's windows fill them in; a test fills in what
// it needs.  A missing one makes its command do nothing.
struct AppForms {
    toolkit::TDBForm* recordForm = nullptr;
    TdbMemoForm* memoForm = nullptr;
    TdbKalForm* calendarForm = nullptr;
    toolkit::TdbTool* tableTool = nullptr;
    TDBRtfForm* rtfForm = nullptr;
    TDateiDlg* fileDialog = nullptr;
    TAboutBox* aboutBox = nullptr;
    TTextList* textList = nullptr;
    TfOption* optionForm = nullptr;
    TItemWahl* itemChooser = nullptr;
    TPathForm* pathForm = nullptr;
    TSkin* skinForm = nullptr;
    TFPr* printWindow = nullptr;
    TfRep* reportForm = nullptr;
};
AppForms& appForms();

// Registers what the engine, the toolkit and the report engine call back
// into the user interface for: the message boxes, the engine's wait and
// password dialogs, the rich-text codec of the data-aware controls and of
// the report engine.  Needs the QApplication.
void registerUserInterface();

class ProgramWindows {
public:
    // Shows the start window and creates the windows and the data module
    // (which creates a missing database in the data folder).  Errors
    // propagate (the entry shows them and ends).
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    std::unique_ptr<TMainForm> mainForm;
    std::unique_ptr<TAboutBox> aboutBox;
    std::unique_ptr<toolkit::TDBForm> recordForm;
    std::unique_ptr<TTextList> textList;
    std::unique_ptr<TfOption> optionForm;
    std::unique_ptr<TItemWahl> itemChooser;
    std::unique_ptr<TPathForm> pathForm;
    std::unique_ptr<TdbMemoForm> memoForm;
    std::unique_ptr<TdbKalForm> calendarForm;
    std::unique_ptr<toolkit::TdbTool> tableTool;
    std::unique_ptr<DataModule> dm;
    std::unique_ptr<TDBRtfForm> rtfForm;
    std::unique_ptr<TFPr> printWindow;
    std::unique_ptr<TfRep> reportForm;
    std::unique_ptr<TDateiDlg> fileDialog;
    std::unique_ptr<TSkin> skinForm;
};

}  // namespace app
