// The engine's dialogs on Qt Widgets, registered with the dataset
// components at start-up: the wait dialog of long operations, the password
// prompt of an encrypted database and the message boxes of the database
// component's open (shown through the toolkit's message service).
#pragma once

namespace engine {

// Called by the application at start-up, after the QApplication exists.
void RegisterEngineDialogs();
// Removes the registrations (shut-down, tests): the components run silently
// again.
void UnregisterEngineDialogs();

}  // namespace engine
