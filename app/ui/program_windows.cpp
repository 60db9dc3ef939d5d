#include "app/ui/program_windows.h"

#include "app/data_module.h"
#include "app/database_maintenance.h"
#include "app/engine_store.h"
#include "app/print/print_window.h"
#include "app/print/report_form.h"
#include "app/program.h"
#include "app/ui/about_box.h"
#include "app/ui/calendar_form.h"
#include "app/ui/file_dialog.h"
#include "app/ui/item_chooser.h"
#include "app/ui/main_page.h"
#include "app/ui/main_window.h"
#include "app/ui/memo_form.h"
#include "app/ui/option_form.h"
#include "app/ui/path_form.h"
#include "app/ui/rtf_form.h"
#include "app/ui/skin_form.h"
#include "app/ui/start_form.h"
#include "app/ui/text_list.h"
#include "platform/report/report.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/engine_dialogs/engine_dialogs.h"
#include "platform/ui/rtf_codec.h"
#include "toolkit/db_form_qt.h"
#include "toolkit/message_service_qt.h"
#include "toolkit/messages.h"
#include "toolkit/table_tool_qt.h"

#include <QTextDocument>

#include <clocale>

namespace app {

ProgramApplication::ProgramApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // Qt takes the user's locale for the C library; numbers in files and
    // SQL texts are written and read with a point, whatever the locale.
    std::setlocale(LC_NUMERIC, "C");
    // The program ends when the main window closes, not when the last
    // window does (the start window may be the last one for a moment).
    setQuitOnLastWindowClosed(false);
}

bool ProgramApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    runGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

AppForms& appForms()
{
    static AppForms forms;
    return forms;
}

void registerUserInterface()
{
    static toolkit::QtMessageService messages;
    toolkit::setMessageService(&messages);
    engine::RegisterEngineDialogs();
    ui::installRichTextCodec();
    report::setRichTextDecoder([](const std::string& rtf) {
        auto doc = std::make_unique<QTextDocument>();
        ui::rtfToDocument(rtf, *doc);
        return doc;
    });
}

ProgramWindows::ProgramWindows()
{
    showStart("");
    AppForms& f = appForms();
    mainForm = std::make_unique<TMainForm>();
    aboutBox = std::make_unique<TAboutBox>();
    f.aboutBox = aboutBox.get();
    recordForm = std::make_unique<toolkit::TDBForm>();
    f.recordForm = recordForm.get();
    textList = std::make_unique<TTextList>();
    f.textList = textList.get();
    optionForm = std::make_unique<TfOption>();
    f.optionForm = optionForm.get();
    // Switching the address database reopens the database; the address
    // page then binds its grid to the address table now in use.
    optionForm->onReopen = [this] {
        runGuarded([this] { dm->SetActive(); });
        for (MainPage* p : mainForm->pages())
            if (p->tab() == mainForm->tabAdresse)
                runGuarded([p] { p->bindFrames(); });
    };
    itemChooser = std::make_unique<TItemWahl>();
    f.itemChooser = itemChooser.get();
    pathForm = std::make_unique<TPathForm>();
    f.pathForm = pathForm.get();
    memoForm = std::make_unique<TdbMemoForm>();
    f.memoForm = memoForm.get();
    calendarForm = std::make_unique<TdbKalForm>();
    f.calendarForm = calendarForm.get();
    tableTool = std::make_unique<toolkit::TdbTool>();
    f.tableTool = tableTool.get();
    toolkit::setTableTool(tableTool.get());
    dm = std::make_unique<DataModule>(std::make_unique<EngineStore>());
    mainForm->setDataModule(dm.get());
    // An index-collation error reaching the top level offers the rebuild.
    registerIndexCollationRepair(*dm);
    dm->DataModuleCreate();
    rtfForm = std::make_unique<TDBRtfForm>();
    f.rtfForm = rtfForm.get();
    printWindow = std::make_unique<TFPr>();
    reportForm = std::make_unique<TfRep>(*dm, *printWindow);
    mainForm->setReportForm(reportForm.get());
    f.printWindow = printWindow.get();
    f.reportForm = reportForm.get();
    fileDialog = std::make_unique<TDateiDlg>();
    f.fileDialog = fileDialog.get();
    skinForm = std::make_unique<TSkin>();
    f.skinForm = skinForm.get();
    QApplication::processEvents();
}

ProgramWindows::~ProgramWindows()
{
    if (mainForm)
        runGuarded([this] { mainForm->mnCloseClick(); });
    appForms() = AppForms();
    skinForm.reset();
    fileDialog.reset();
    if (mainForm)
        mainForm->setReportForm(nullptr);
    reportForm.reset();
    printWindow.reset();
    rtfForm.reset();
    // The window and the error handlers let go of the data module before
    // it goes.
    removeErrorHandlers();
    if (mainForm)
        mainForm->setDataModule(nullptr);
    dm.reset();
    if (toolkit::TableTool* t = tableTool.get(); t && &toolkit::tableTool() == t)
        toolkit::setTableTool(nullptr);
    tableTool.reset();
    calendarForm.reset();
    memoForm.reset();
    pathForm.reset();
    itemChooser.reset();
    optionForm.reset();
    textList.reset();
    recordForm.reset();
    aboutBox.reset();
    mainForm.reset();
    if (startForm)
        delete startForm;
}

}  // namespace app
