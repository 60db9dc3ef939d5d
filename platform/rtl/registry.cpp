/*
 * Keeps a registry in INI files, one file for each supported root key: a key path becomes a
 * section name and its values become the entries of that section. Opening a key stores its path
 * and mode in the object, and value access then works on that section, so a key must be open
 * first. The INI object is made on first use and replaced when the root or the store folder leads
 * to another file name. Without a usable folder there is no store: opening and reading find
 * nothing, and writing raises ERegistryException. Key names compare without regard to case.
 */
#include "platform/rtl/registry.h"

#include "platform/rtl/inifile.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace rtl {

namespace {

// Guards gFolder, which all registry objects of the process share.
std::mutex gFolderMutex;
std::string gFolder;

// Takes the first absolute path among XDG_CONFIG_HOME, HOME and the user database. An empty result
// means that no folder is known, and FileName() passes that on as an empty name.
std::string DefaultStoreFolder()
{
    // XDG: a relative XDG_CONFIG_HOME is to be ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/Kelvora";
    const char* home = std::getenv("HOME");
    std::string base = (home && home[0] == '/') ? home : "";
    if (base.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
            base = pw->pw_dir;
    }
    return base.empty() ? std::string() : base + "/.config/Kelvora";
}

// "\a\\b\" -> "a\b".
std::string NormalizePath(std::string_view key)
{
    std::string result;
    size_t i = 0;
    while (i < key.size()) {
        size_t end = key.find('\\', i);
        if (end == std::string_view::npos)
            end = key.size();
        // An empty piece, from a leading, trailing or doubled backslash, is dropped. This gives
        // each key one spelling apart from case.
        if (end > i) {
            if (!result.empty())
                result += '\\';
            result.append(key.substr(i, end - i));
        }
        // After the last piece this goes one past the end, which the loop condition also accepts
        // as finished.
        i = end + 1;
    }
    return result;
}

// A path must survive as an INI section header: a ']' or a line break would end the header early,
// and outer blanks could be lost in reading. The empty path, the root, passes.
bool StorablePath(const std::string& path)
{
    return path.find_first_of("]\r\n") == std::string::npos && Trim(path) == path;
}

// True when section names a key strictly below path.
bool IsBelow(const std::string& section, const std::string& path)
{
    if (path.empty())
        return !section.empty();
    // The length test must come first, as it makes the index valid. The backslash test separates
    // children from longer names: below "a\b" lies "a\b\c" but not "a\bc".
    return section.size() > path.size() && section[path.size()] == '\\' &&
           AnsiSameText(std::string_view(section).substr(0, path.size()), path);
}

}  // namespace

// An empty folder brings back the default one. Existing registry objects follow the change at
// their next access, because the file name is worked out anew each time.
void SetRegistryStoreFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(gFolderMutex);
    gFolder = folder;
}

std::string RegistryStoreFolder()
{
    {
        std::lock_guard<std::mutex> lock(gFolderMutex);
        if (!gFolder.empty())
            return gFolder;
    }
    return DefaultStoreFolder();
}

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

// The open path belongs to the old root, so it is closed first. The store itself is exchanged
// later, when Store() sees the new file name.
void TRegistry::SetRootKey(HKEY root)
{
    CloseKey();
    FRootKey = root;
}

std::string TRegistry::FileName() const
{
    const char* file = FRootKey == HKEY_CURRENT_USER    ? "registry.ini"
                       : FRootKey == HKEY_LOCAL_MACHINE ? "registry-machine.ini"
                                                        : nullptr;
    std::string folder = RegistryStoreFolder();
    if (!file || folder.empty())
        return std::string();
    return (std::filesystem::path(folder) / file).string();
}

// Returns null when there is no file name. FStore owns the result, and a later call may replace it
// after a change of root or folder, so callers must not keep the pointer across such a change.
TIniFile* TRegistry::Store()
{
    std::string name = FileName();
    if (name.empty())
        return nullptr;
    if (!FStore || FStoreName != name) {
        FStore = std::make_unique<TIniFile>(name);
        FStoreName = name;
    }
    return FStore.get();
}

// A leading backslash starts at the root, anything else at the open key. With "a\b" open, "c"
// gives "a\b\c", "\c" gives "c" and an empty key gives "a\b" itself.
std::string TRegistry::Resolve(const std::string& key) const
{
    if (!key.empty() && key[0] == '\\')
        return NormalizePath(key);
    if (FOpen && !FCurrentPath.empty())
        return NormalizePath(FCurrentPath + "\\" + key);
    return NormalizePath(key);
}

bool TRegistry::PathExists(const std::string& path)
{
    TIniFile* store = Store();
    if (!store)
        return false;
    if (path.empty())
        return true;
    TStringList sections;
    store->ReadSections(sections);
    // A parent needs no section of its own: a section "a\b\c" alone makes "a" and "a\b" exist too.
    for (int i = 0; i < sections.Count(); ++i)
        if (AnsiSameText(sections[i], path) || IsBelow(sections[i], path))
            return true;
    return false;
}

// The object's state changes only after all steps have succeeded, so a failed call leaves the
// previously open key open.
bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    try {
        std::string path = Resolve(key);
        if (!StorablePath(path))
            return false;
        if (!PathExists(path)) {
            // PathExists() is also false when there is no store, even for the root, so this must
            // be ruled out before the file name is used below.
            if (!canCreate || !Store())
                return false;
            std::filesystem::create_directories(std::filesystem::path(FileName()).parent_path());
            Store()->CreateSection(path);
        }
        FCurrentPath = path;
        FOpen = true;
        FReadOnly = false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Never creates anything. The read-only mark makes the value writers and DeleteValue() refuse
// until another key is opened for writing.
bool TRegistry::OpenKeyReadOnly(const std::string& key)
{
    try {
        std::string path = Resolve(key);
        if (!StorablePath(path) || !PathExists(path))
            return false;
        FCurrentPath = path;
        FOpen = true;
        FReadOnly = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TRegistry::CloseKey()
{
    FOpen = false;
    FReadOnly = false;
    FCurrentPath.clear();
}

bool TRegistry::KeyExists(const std::string& key)
{
    try {
        std::string path = Resolve(key);
        return StorablePath(path) && PathExists(path);
    } catch (const std::exception&) {
        return false;
    }
}

bool TRegistry::ValueExists(const std::string& name)
{
    return FOpen && Store() && Store()->ValueExists(FCurrentPath, name);
}

// Removes the key with everything below it and is true if at least one section went. The empty
// path is refused, since every section lies below the root.
bool TRegistry::DeleteKey(const std::string& key)
{
    std::string path = Resolve(key);
    TIniFile* store = Store();
    if (path.empty() || !store)
        return false;
    TStringList sections;
    // The names are copied into a list first, so erasing sections does not disturb the loop.
    store->ReadSections(sections);
    bool deleted = false;
    for (int i = 0; i < sections.Count(); ++i) {
        if (AnsiSameText(sections[i], path) || IsBelow(sections[i], path)) {
            store->EraseSection(sections[i]);
            deleted = true;
        }
    }
    return deleted;
}

bool TRegistry::DeleteValue(const std::string& name)
{
    if (!FOpen || FReadOnly || !ValueExists(name))
        return false;
    Store()->DeleteKey(FCurrentPath, name);
    return true;
}

void TRegistry::GetValueNames(TStrings& names)
{
    names.Clear();
    if (FOpen && Store())
        Store()->ReadSection(FCurrentPath, names);
}

// Lists the direct children of the open key, each once, in the spelling met first. With "a" open,
// the sections "a\b", "a\b\c" and "a\D" give "b" and "D".
void TRegistry::GetKeyNames(TStrings& names)
{
    names.BeginUpdate();
    try {
        names.Clear();
        if (FOpen && Store()) {
            TStringList sections;
            Store()->ReadSections(sections);
            // Skips the open path and its backslash; at the root there is neither.
            size_t skip = FCurrentPath.empty() ? 0 : FCurrentPath.size() + 1;
            std::vector<std::string> seen;
            for (int i = 0; i < sections.Count(); ++i) {
                const std::string& s = sections[i];
                if (!IsBelow(s, FCurrentPath))
                    continue;
                // For a section without a further backslash find() gives npos, and substr() cuts
                // the resulting huge length down to the rest of the name.
                std::string child = s.substr(skip, s.find('\\', skip) - skip);
                bool duplicate = false;
                for (const auto& c : seen)
                    duplicate = duplicate || AnsiSameText(c, child);
                if (!duplicate) {
                    seen.push_back(child);
                    names.Add(child);
                }
            }
        }
    } catch (...) {  // not a guard: EndUpdate runs OnChange, which may raise
        names.EndUpdate();
        throw;
    }
    names.EndUpdate();
}

// A missing value and an empty one both give an empty string; ValueExists() tells them apart.
std::string TRegistry::ReadString(const std::string& name)
{
    if (!FOpen || !Store())
        return std::string();
    return Store()->ReadString(FCurrentPath, name, std::string());
}

int32_t TRegistry::ReadInteger(const std::string& name)
{
    // Checked first so that a missing value gets its own message instead of failing as an invalid
    // number.
    if (!ValueExists(name))
        throw ERegistryException("Failed to get data for '" + name + "'");
    int32_t value;
    if (!TryStrToInt(ReadString(name), value))
        throw ERegistryException("Invalid data type for '" + name + "'");
    return value;
}

bool TRegistry::ReadBool(const std::string& name)
{
    return ReadInteger(name) != 0;
}

// Each write passes through here, so a closed or read-only key raises before the folder or the
// file is touched.
void TRegistry::CheckWritable(const std::string& name)
{
    if (!FOpen || FReadOnly || !Store())
        throw ERegistryException("Failed to set data for '" + name + "'");
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    CheckWritable(name);
    try {
        // The folder may not exist yet, or may have changed since the key was opened, so it is
        // made before each write.
        std::filesystem::create_directories(std::filesystem::path(FileName()).parent_path());
        Store()->WriteString(FCurrentPath, name, value);
    } catch (const std::filesystem::filesystem_error& e) {
        // Folder errors and errors of the INI layer both leave as ERegistryException, so callers
        // have one type to catch.
        throw ERegistryException("Failed to set data for '" + name + "'. " + e.code().message());
    } catch (const Exception& e) {
        throw ERegistryException("Failed to set data for '" + name + "'. " + e.Message());
    }
}

void TRegistry::WriteInteger(const std::string& name, int32_t value)
{
    WriteString(name, IntToStr(value));
}

// Stored as 1 or 0 through WriteInteger() and WriteString(), whose checks therefore apply here;
// ReadBool() takes any non-zero number as true.
void TRegistry::WriteBool(const std::string& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

}  // namespace rtl
