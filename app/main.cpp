// Ostrafin: program entry.
//
// The application object comes first (the windows and dialogs need it),
// then the layers in their fixed order (program.h: toolkit, engine, the
// title and folders), the user interface's registrations, the start window
// and the program's windows with the data module, which creates a missing
// database in the data folder.  The message loop shows the main window;
// its show opens the database.  The loop ends when the main window closes,
// which closes the database; the windows go, then the engine and the
// toolkit stop.
#include "app/program.h"
#include "app/ui/main_window.h"
#include "app/ui/program_windows.h"

#include <memory>

int main(int argc, char** argv)
{
    app::ProgramApplication qapp(argc, argv);
    std::unique_ptr<app::ProgramLayers> layers;
    if (!app::runGuarded([&] { layers = std::make_unique<app::ProgramLayers>(); }))
        return 1;
    app::registerUserInterface();
    int rc = 1;
    {
        std::unique_ptr<app::ProgramWindows> windows;
        if (app::runGuarded([&] { windows = std::make_unique<app::ProgramWindows>(); })) {
            QObject::connect(windows->mainForm.get(), &app::TMainForm::closed, &qapp, &QApplication::quit);
            windows->mainForm->show();
            rc = qapp.exec();
        }
    }
    layers.reset();
    return rc;
}
