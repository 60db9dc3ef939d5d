/*
 * Defines the two process-wide strings; the version starts out empty.
 */
#include "app/app_info.h"

namespace app {

std::string appTitle = "Ostrafin";
std::string appVersion;

}  // namespace app
