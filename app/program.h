// The program's start-up and shut-down in their fixed order, and its one
// top-level error handler.
//
// Start-up: the toolkit (locale, folders from the default title, error
// list), the database engine (memory manager, ciphers, the built-in
// databases "MEMORY" and "TEMP", SQL), the application title "Ostrafin",
// the folders worked out again for that title and created, the title and
// version recorded; then the windows and the data module are created, the
// data module last (it creates a missing database).  Shut-down runs the
// other way: the data module closes the database before the engine's
// global objects go, the toolkit last.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace app {

// The layers started for the lifetime of the object.  A failure to start
// the engine raises (the toolkit is shut down again first).
class ProgramLayers {
public:
    ProgramLayers();
    ~ProgramLayers();
    ProgramLayers(const ProgramLayers&) = delete;
    ProgramLayers& operator=(const ProgramLayers&) = delete;
};

// Runs work under the program's top-level error handler: an EAbort ends it
// silently, an error one of the added handlers takes is left to it, any
// other error is shown as an error message.  False when an error was shown
// or handled.
bool runGuarded(const std::function<void()>& work);

// A slot that runs work under runGuarded (for connecting menu and button
// actions).
template <class Work> auto guarded(Work work)
{
    return [work] { runGuarded(work); };
}

// A handler the top-level error handler offers each error to, in the order
// added, before it shows the error: true when the handler dealt with it
// (asked the user what to do), so nothing more is shown.  Registered at
// start-up; removeErrorHandlers takes them all away again (shut-down, tests).
using ErrorHandler = std::function<bool(const std::exception& e)>;
void addErrorHandler(ErrorHandler handler);
void removeErrorHandlers();

}  // namespace app
