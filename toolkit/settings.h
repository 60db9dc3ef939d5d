// The settings store: values in the registry store and in the INI file.
//
// Per-user settings live in an INI file named after the program in the
// settings folder (most settings) and as string values in the registry store
// under the maker's key "\Software\Kelvora\" (grid layouts, the external
// address database).  In portable mode 1 the registry values go to the INI
// file beside the program instead (section = the key).  Nothing is cached:
// every call opens and closes the file.
#pragma once

#include "platform/rtl/variant.h"

#include <string>
#include <string_view>

namespace toolkit {

// The registry roots the program uses.
enum class RegistryRoot { CurrentUser, LocalMachine };

// The key path rules: "#t" becomes the application title, "#v" the title +
// "\Var", "#n" the program name; a key that does not begin with "\" gets
// the prefix "\Software\Kelvora\".
std::string settingsKeyPath(std::string_view key);

// The key with only the placeholders replaced (no prefix): the section of a
// redirected registry value.
std::string expandKeyPlaceholders(std::string_view key);

// Whether registry settings under root currently go to the INI file.
bool settingsRedirectedToIni(RegistryRoot root);

// The stored string, or def when the key or the value is missing, empty or
// unreadable.
std::string readSetting(std::string_view key, std::string_view name, std::string_view def = "",
                        RegistryRoot root = RegistryRoot::CurrentUser);

// Writes the value when it differs from the stored one; true when written or
// already equal, false when the key cannot be opened or created.
bool writeSetting(std::string_view key, std::string_view name, std::string_view value,
                  RegistryRoot root = RegistryRoot::CurrentUser);

// The INI file a folder and file name give: file "" is "<prog>.ini"; the
// file is resolved against folder, or the settings folder when folder is "".
std::string iniFileName(std::string_view folder = "", std::string_view file = "");

// The INI value, or def when the file or the key is missing.  An empty
// section is the program's name.
std::string readIni(std::string_view section, std::string_view key, std::string_view def = "",
                    std::string_view folder = "", std::string_view file = "");

// Writes the value (as text; Null is "") when it differs from the stored
// one, creating the file's folder when missing; true when written or
// already equal.  A value holding a line break cannot be kept in an INI
// line: nothing is written and the result is false.
bool writeIni(std::string_view section, std::string_view key, const rtl::Variant& value, std::string_view folder = "",
              std::string_view file = "");

}  // namespace toolkit
