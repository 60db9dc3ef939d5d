// Ostrafin: program entry.
//
// The layers start in their fixed order (program.h), the data module is
// created (a missing database in the data folder is created with its
// schema) and opens the database named by the settings.  The main window
// does not exist yet, so the entry reports what it opened and shuts down
// again: the data module closes the database before the engine stops.
#include "app/app_info.h"
#include "app/data_module.h"
#include "app/engine_store.h"
#include "app/program.h"
#include "toolkit/convert.h"
#include "toolkit/field_access.h"
#include "toolkit/paths.h"
#include "toolkit/settings.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The main window's part as far as the data module needs it.
class ConsoleWindow : public app::MainWindowHooks {
public:
    void setCaption(const std::string& text) override { caption = text; }
    void showData() override {}
    void readPrintParams() override {}
    std::string caption;
};

void report(app::DataModule& dm, const ConsoleWindow& window)
{
    std::printf("%s %s\n", app::appTitle.c_str(), app::appVersion.c_str());
    std::printf("  Datenordner:   %s\n", toolkit::dataDir.c_str());
    std::printf("  Einstellungen: %s\n", toolkit::iniFileName().c_str());
    std::printf("  Datenbank:     %s (%s)\n", dm.dbFile.c_str(),
                dm.store().connected() ? "ge\xC3\xB6"
                                         "ffnet"
                                       : "nicht ge\xC3\xB6"
                                         "ffnet");
    if (!dm.store().connected())
        return;
    std::printf("  Titel:         %s\n", window.caption.c_str());
    std::printf("  Rechnungen:    %d\n", dm.aAuftrag().RecordCount());
    std::printf("  Adressen:      %d\n", dm.aAdresse().RecordCount());
    std::printf("  Artikel:       %d\n", dm.aArtikel().RecordCount());
    std::printf("  MwSt-S\xC3\xA4tze:   %d\n", dm.aMwst().RecordCount());
    if (!dm.aAuftrag().IsEmpty())
        std::printf("  Letzte Rechnung: Nr. %d, Total %s\n", toolkit::getFieldInt(&dm.aAuftrag(), "AuftrNr"),
                    toolkit::fmtMoney(true, toolkit::getFieldFloat(&dm.aAuftrag(), "Total")).c_str());
}

}  // namespace

int main(int, char**)
{
    std::unique_ptr<app::ProgramLayers> layers;
    if (!app::runGuarded([&] { layers = std::make_unique<app::ProgramLayers>(); }))
        return 1;
    bool ok = app::runGuarded([] {
        ConsoleWindow window;
        app::DataModule dm(std::make_unique<app::EngineStore>());
        dm.setMainWindow(&window);
        dm.DataModuleCreate();
        app::autoRechNr = toolkit::textToBool(toolkit::readIni("", "RechNr"));
        dm.SetActive();
        report(dm, window);
        std::printf("Das Hauptfenster ist noch nicht gebaut; das Programm endet hier.\n");
        dm.CloseDB();
    });
    layers.reset();
    return ok ? 0 : 1;
}
