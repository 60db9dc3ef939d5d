/*
 * Sets up and clears the toolkit's shared state: folders, format settings, error list and last
 * error.
 */
#include "toolkit/toolkit_startup.h"

#include "toolkit/message_service.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"

#include "platform/rtl/format_settings.h"

namespace toolkit {

void startUp()
{
    fileDialogsStartInCurrentDir = true;
    // Held by reference, so the currency changes below reach the shared settings.
    rtl::TFormatSettings& fs = rtl::LoadFormatSettingsFromLocale();
    fs.CurrencyFormat = 0;
    fs.CurrencyString.clear();
    initPaths(false);
    errorList();
}

void shutDown()
{
    clearPaths();
    freeErrorList();
    lastError.clear();
}

}  // namespace toolkit
