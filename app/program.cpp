/*
 * Starts and stops the program's layers and catches errors at the top level. ProgramLayers brings
 * up the toolkit before the engine and takes them down in reverse. runGuarded runs a piece of work
 * and offers an error to the handlers in the shared list; the first to return true ends the
 * search, and an error none of them takes is shown as a message.
 */
#include "app/program.h"

#include "app/app_info.h"
#include "engine/base/engine_modules.h"
#include "engine/sql/engine_startup.h"
#include "toolkit/application.h"
#include "toolkit/file_utils.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"
#include "toolkit/toolkit_startup.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

#include <utility>
#include <vector>

namespace app {

ProgramLayers::ProgramLayers()
{
    toolkit::startUp();
    // A constructor that throws gets no destructor call, so this guard undoes the toolkit's start
    // if the engine fails; once the engine runs, the destructor's order applies.
    auto shutDownOnFailure = rtl::ScopeExit([] { toolkit::shutDown(); });
    engine::RegisterEngine();
    if (!engine::EngineStartup())
        throw rtl::Exception("Die Datenbank-Engine konnte nicht gestartet werden.");
    shutDownOnFailure.Dismiss();
    toolkit::setApplicationTitle("Ostrafin");
    toolkit::initPaths(true);
    appTitle = toolkit::applicationTitle();
    appVersion = toolkit::getFileVersion();  // the running program's own
}

ProgramLayers::~ProgramLayers()
{
    // An exception leaving a destructor would end the program; caught here, it is shown while the
    // toolkit is still up, and the toolkit's shut-down still follows.
    try {
        engine::EngineShutdown();
    } catch (const std::exception& e) {
        toolkit::msgErr(std::string("Fehler beim Beenden der Datenbank-Engine: ") + e.what());
    }
    toolkit::shutDown();
}

namespace {

std::vector<ErrorHandler>& errorHandlers()
{
    static std::vector<ErrorHandler> handlers;
    return handlers;
}

// True when a handler took the error.
bool offerToHandlers(const std::exception& e)
{
    const std::vector<ErrorHandler> handlers = errorHandlers();  // a handler may add or remove
    for (const ErrorHandler& handler : handlers)
        if (handler(e))
            return true;
    return false;
}

}  // namespace

void addErrorHandler(ErrorHandler handler)
{
    errorHandlers().push_back(std::move(handler));
}

void removeErrorHandlers()
{
    errorHandlers().clear();
}

bool runGuarded(const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const rtl::EAbort&) {
        return true;
    } catch (const std::exception& e) {
        bool handled = false;
        // A handler may raise as well: an EAbort from it ends the work silently and returns true,
        // while any other exception is shown in place of the first error.
        try {
            handled = offerToHandlers(e);
        } catch (const rtl::EAbort&) {
            return true;
        } catch (const std::exception& second) {
            toolkit::msgErr(second.what());
            return false;
        }
        if (!handled)
            toolkit::msgErr(e.what());
    } catch (...) {  // shown to the user: the work's end, not the program's
        toolkit::msgErr("Unbekannter Fehler");
    }
    return false;
}

}  // namespace app
