// Ostrafin: program entry.
//
// The layers start in their fixed order: the toolkit (locale, folders from
// the default title, error list), then the database engine (memory
// manager, ciphers, database list with "MEMORY" and "TEMP", SQL), then the
// application title and the folders worked out again and created.  The
// main window does not exist yet, so the entry reports what the start-up
// did and shuts the layers down again in the reverse order.
#include "toolkit/application.h"
#include "toolkit/paths.h"
#include "toolkit/settings.h"
#include "toolkit/startup.h"
#include "engine/components/components_startup.h"
#include "engine/sql/engine_startup.h"
#include "engine/base/startup.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

bool isDirectory(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(toolkit::toNativePath(path), ec);
}

std::string folderState(const std::string& folder, bool existedBefore)
{
    if (!isDirectory(folder))
        return "konnte nicht angelegt werden";
    return existedBefore ? "vorhanden" : "neu angelegt";
}

std::string portableText(int mode)
{
    if (mode == 1)
        return "1 (Daten und Einstellungen beim Programm, Registry-Werte in der INI-Datei)";
    if (mode > 1)
        return std::to_string(mode) + " (Daten und Einstellungen beim Programm)";
    return "aus";
}

std::string engineDatabases()
{
    std::string names;
    for (const std::string& name : engine::BuiltInDatabaseNames())
        names += (names.empty() ? "" : ", ") + name;
    return names.empty() ? "keine" : names;
}

}  // namespace

int main(int, char**)
{
    toolkit::startUp();
    try {
        engine::RegisterEngine();
        engine::EngineStartup();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ostrafin: Die Datenbank-Engine konnte nicht gestartet werden: %s\n", e.what());
        toolkit::shutDown();
        return 1;
    }
    toolkit::setApplicationTitle("Ostrafin");

    // Which folders exist before they are created.
    toolkit::initPaths(false);
    const bool dataExisted = isDirectory(toolkit::dataDir);
    const bool settingsExisted = isDirectory(toolkit::settingsDir);
    toolkit::initPaths(true);

    const std::string ini = toolkit::iniFileName();
    const std::string portableIni = toolkit::iniFileName(toolkit::programDir);
    std::error_code ec;
    const bool iniExists = std::filesystem::is_regular_file(toolkit::toNativePath(ini), ec);
    const bool portableIniExists = std::filesystem::is_regular_file(toolkit::toNativePath(portableIni), ec);
    const std::string cwd = std::filesystem::current_path(ec).string();

    std::printf("Ostrafin: Start der Werkzeugschicht\n");
    std::printf("  Programmordner:      %s\n", toolkit::programDir.c_str());
    std::printf("  Datenordner:         %s (%s)\n", toolkit::dataDir.c_str(),
                folderState(toolkit::dataDir, dataExisted).c_str());
    std::printf("  Einstellungsordner:  %s (%s)\n", toolkit::settingsDir.c_str(),
                folderState(toolkit::settingsDir, settingsExisted).c_str());
    std::printf("  Einstellungsdatei:   %s (%s)\n", ini.c_str(),
                iniExists ? "vorhanden" : "noch nicht vorhanden, es gelten die Vorgaben");
    std::printf("  Portabler Modus:     %s (%s %s)\n", portableText(toolkit::portableMode).c_str(),
                portableIniExists ? "gelesen aus" : "Vorgabe, keine Datei", portableIni.c_str());
    std::printf("  Arbeitsordner:       %s\n", cwd.c_str());
    std::printf("  Datenbank-Engine:    gestartet, eingebaute Datenbanken: %s\n", engineDatabases().c_str());
    std::printf("Die Programmoberfl\xC3\xA4" "che ist noch nicht gebaut; das Programm endet hier.\n");

    int rc = 0;
    try {
        engine::EngineShutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ostrafin: Fehler beim Beenden der Datenbank-Engine: %s\n", e.what());
        rc = 1;
    }
    toolkit::shutDown();
    return rc;
}
