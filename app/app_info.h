// The running program's title and version, set once by the program entry.
#pragma once

#include <string>

namespace app {

extern std::string appTitle;  // "Ostrafin"
extern std::string appVersion;  // "major.minor.patch.build"

}  // namespace app
