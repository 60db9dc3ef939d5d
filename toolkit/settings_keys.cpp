// Key path rules of the settings store and the control binding name.
#include "toolkit/control_binding.h"
#include "toolkit/settings.h"

#include "toolkit/application.h"
#include "toolkit/paths.h"

namespace toolkit {

namespace {

void replaceAll(std::string& s, std::string_view from, std::string_view to)
{
    // The search goes on behind the inserted text, so a replacement that itself contains the
    // placeholder cannot make the loop run forever.
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

}  // namespace

std::string expandKeyPlaceholders(std::string_view key)
{
    std::string k(key);
    const std::string title = applicationTitle();
    replaceAll(k, "#t", title);
    replaceAll(k, "#v", title + "\\Var");
    replaceAll(k, "#n", programName());
    return k;
}

std::string settingsKeyPath(std::string_view key)
{
    std::string k = expandKeyPlaceholders(key);
    // The test looks at the expanded key. "AdrDB" gets the prefix, "\X\Y" stays as it is, and an
    // empty key becomes the prefix alone.
    if (k.empty() || k[0] != '\\')
        k = "\\Software\\Kelvora\\" + k;
    return k;
}

bool settingsRedirectedToIni(RegistryRoot root)
{
    return portableMode == 1 && root == RegistryRoot::CurrentUser;
}

std::string bindingName(std::string_view controlName)
{
    // "ed" has to be tested before "e", or "edName" would give "dName". Only the letters count, so
    // "edit" gives "it"; "EdName" and "cbName" stay whole.
    if (controlName.substr(0, 2) == "ed")
        return std::string(controlName.substr(2));
    if (!controlName.empty() && (controlName[0] == 'e' || controlName[0] == 'l'))
        return std::string(controlName.substr(1));
    return std::string(controlName);
}

}  // namespace toolkit
