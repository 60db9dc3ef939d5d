// The settings store: INI values and registry values.
#include "toolkit/settings.h"

#include "toolkit/application.h"
#include "toolkit/convert.h"
#include "toolkit/paths.h"

#include "platform/rtl/inifile.h"
#include "platform/rtl/registry.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace toolkit {

namespace {

std::string sectionOrDefault(std::string_view section)
{
    return section.empty() ? programName() : std::string(section);
}

rtl::HKEY hkeyOf(RegistryRoot root)
{
    return root == RegistryRoot::LocalMachine ? rtl::HKEY_LOCAL_MACHINE : rtl::HKEY_CURRENT_USER;
}

}  // namespace

std::string iniFileName(std::string_view folder, std::string_view file)
{
    // An empty file goes on as ".ini" and an empty folder as "**"; getFileName() resolves these to
    // the program's name and the settings folder.
    return getFileName(file.empty() ? std::string_view(".ini") : file,
                       folder.empty() ? std::string_view("**") : folder);
}

std::string readIni(std::string_view section, std::string_view key, std::string_view def, std::string_view folder,
                    std::string_view file)
{
    try {
        const std::string path = toNativePath(iniFileName(folder, file));
        std::error_code ec;
        // The error_code form reports a failed check as false instead of throwing, so a missing
        // file or a folder of that name gives def.
        if (!fs::is_regular_file(path, ec))
            return std::string(def);
        rtl::TIniFile ini(path);
        // A key that is present but empty gives "", not def; readSetting() differs here for
        // registry values.
        return ini.ReadString(sectionOrDefault(section), std::string(key), std::string(def));
    } catch (const std::exception&) {
        return std::string(def);
    }
}

bool writeIni(std::string_view section, std::string_view key, const rtl::Variant& value, std::string_view folder,
              std::string_view file)
{
    try {
        const std::string text = varToText(value);
        const std::string sec = sectionOrDefault(section);
        // The comparison is made on text, so the number 1 equals a stored "1". A missing key reads
        // as "", so writing "" to it succeeds without creating the file.
        if (readIni(sec, key, "", folder, file) == text)
            return true;
        const std::string path = toNativePath(iniFileName(folder, file));
        const fs::path parent = fs::path(path).parent_path();
        std::error_code ec;
        if (!parent.empty() && !fs::is_directory(parent, ec))
            fs::create_directories(parent, ec);
        rtl::TIniFile ini(path);
        ini.WriteString(sec, std::string(key), text);
        return true;
    } catch (const std::exception&) {
        // A line break in the value, a file that cannot be written.
        return false;
    }
}

std::string readSetting(std::string_view key, std::string_view name, std::string_view def, RegistryRoot root)
{
    // The section is the expanded key without the registry prefix: with the title Ostrafin,
    // "#t\Grid" reads from [Ostrafin\Grid]. An empty key ends up in the section named after the
    // program.
    if (settingsRedirectedToIni(root))
        return readIni(expandKeyPlaceholders(key), name, def);
    try {
        rtl::TRegistry reg;
        reg.SetRootKey(hkeyOf(root));
        if (!reg.OpenKeyReadOnly(settingsKeyPath(key)))
            return std::string(def);
        std::string value = reg.ReadString(std::string(name));
        // An empty stored string counts as missing, so a caller cannot tell the two apart.
        return value.empty() ? std::string(def) : value;
    } catch (const std::exception&) {
        return std::string(def);
    }
}

bool writeSetting(std::string_view key, std::string_view name, std::string_view value, RegistryRoot root)
{
    if (settingsRedirectedToIni(root))
        return writeIni(expandKeyPlaceholders(key), name, value);
    // Missing and empty values both read as "", so storing "" where nothing exists returns true
    // and creates no key.
    if (readSetting(key, name, "", root) == value)
        return true;
    try {
        rtl::TRegistry reg;
        reg.SetRootKey(hkeyOf(root));
        if (!reg.OpenKey(settingsKeyPath(key), true))
            return false;
        reg.WriteString(std::string(name), std::string(value));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace toolkit
