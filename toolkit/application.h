// The running program's identity: its file path and the application title.
//
// The title takes part in folder names (paths.h) and settings keys
// (settings.h).  Until the program entry sets the real title, it is the
// program file's name without folder and extension, as on the desktop
// platforms the program came from.
#pragma once

#include <string>

namespace toolkit {

// Full native path of the running program file (from /proc/self/exe), or the
// path set with setProgramFilePath.
std::string programFilePath();

// Overrides the program path (tests, or a launcher that knows better).  An
// empty text returns to the real path of the process.
void setProgramFilePath(std::string path);

// The program file's name without folder and extension ("ostrafin").
std::string programName();

// The application title; by default programName().
std::string applicationTitle();
void setApplicationTitle(std::string title);

// Returns to the default title (used by the toolkit's shut-down and tests).
void resetApplicationTitle();

}  // namespace toolkit
