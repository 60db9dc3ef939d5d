// The registry store: the program keeps small per-user settings (grid
// layouts, paths) under registry keys.  Here they live in an INI file per
// root in the store folder (by default $XDG_CONFIG_HOME/Kelvora, else
// ~/.config/Kelvora): "registry.ini" for HKEY_CURRENT_USER,
// "registry-machine.ini" for HKEY_LOCAL_MACHINE.
//
// A key is a section named by its full path without the leading backslash
// ("Software\Kelvora\Ostrafin\Grid"); a value is an entry of that section.
// Key paths and value names compare ignoring case.  A key exists when its
// section exists or a key below it does.  Values are stored as text:
// WriteInteger and WriteBool store decimal text, ReadInteger and ReadBool
// parse it.  Every change reaches the file at once (see TIniFile).
//
// Key paths starting with "\" are taken from the root; others are relative
// to the open key (or to the root when none is open).  Empty components are
// ignored ("\Software\Kelvora\" names "Software\Kelvora").
#pragma once

#include "platform/rtl/exceptions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace rtl {

RTL_DECLARE_EXCEPTION(ERegistryException, Exception)

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

// The folder holding the store's files; "" restores the default.  Tests
// point it at a temporary folder.
void SetRegistryStoreFolder(const std::string& folder);
std::string RegistryStoreFolder();

class TIniFile;
class TStrings;

class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return FRootKey; }
    // Closes the open key.  Only HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE
    // have a store; keys of other roots never open.
    void SetRootKey(HKEY root);

    // Opens the key for reading and writing; a missing key is created when
    // canCreate, otherwise false.  False also for a name the store cannot
    // hold (a line break or "]").
    bool OpenKey(const std::string& key, bool canCreate);
    // Opens an existing key for reading only; false when it is missing.
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool HasCurrentKey() const { return FOpen; }
    // The open key's path without a leading backslash ("" for the root).
    const std::string& CurrentPath() const { return FCurrentPath; }

    bool KeyExists(const std::string& key);
    bool ValueExists(const std::string& name);
    // Deletes the key with every key below it; false when there was none.
    bool DeleteKey(const std::string& key);
    bool DeleteValue(const std::string& name);
    // Clear the list first.  Value names of the open key / names of the keys
    // directly below it, in file order.
    void GetValueNames(TStrings& names);
    void GetKeyNames(TStrings& names);

    // "" for a missing value.
    std::string ReadString(const std::string& name);
    // A missing value raises ERegistryException "Failed to get data for
    // '<name>'", text that is no integer "Invalid data type for '<name>'".
    int32_t ReadInteger(const std::string& name);
    bool ReadBool(const std::string& name);

    // Without an open writable key, or for a value name the store cannot
    // hold, raises ERegistryException "Failed to set data for '<name>'".
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int32_t value);
    void WriteBool(const std::string& name, bool value);

    // The store file of the current root ("" for a root without one).
    std::string FileName() const;

private:
    std::string Resolve(const std::string& key) const;
    TIniFile* Store();
    bool PathExists(const std::string& path);
    void CheckWritable(const std::string& name);

    HKEY FRootKey = HKEY_CURRENT_USER;
    std::unique_ptr<TIniFile> FStore;
    std::string FStoreName;
    std::string FCurrentPath;
    bool FOpen = false;
    bool FReadOnly = false;
};

}  // namespace rtl
