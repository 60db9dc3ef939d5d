// INI files with the semantics of the Windows profile functions, on our own
// parser (so files written by earlier versions of the program read alike):
//
//  - "[name]" starts a section; "key=value" lines are its entries.  Section
//    and key names compare ignoring case (AnsiSameText); the first matching
//    section, and in it the first matching key, wins.
//  - Names and values are trimmed; a value enclosed in a matching pair of
//    double or single quotes loses them ("  'a b' " reads as "a b").
//  - Lines starting with ";" or "#", blank lines and lines that are neither
//    a section nor an entry are kept as they are and never read as keys.
//  - A new key goes after the last entry of its section, a new section at
//    the end of the file (after a blank line).
//  - Nothing is escaped.  A value that would not read back as written
//    (leading or trailing blanks, or enclosed in quotes) is written inside a
//    pair of double quotes, which reading removes again.  Text that cannot be
//    stored on one line (a line break in a section, key or value, "=" in a
//    key, "]" in a section name, an empty key) raises EIniFileException
//    and changes nothing.
//  - Files are read as UTF-8 (a byte-order mark is honoured, a file that is
//    not valid UTF-8 is read as code page 1252) and written as UTF-8 without
//    a byte-order mark, keeping the file's line-break style (CR LF for new
//    files).
//  - The file is rewritten only when something changed, through a temporary
//    file in the same folder that is renamed over it, so a crash never
//    leaves a torn file.  A missing file reads as empty; a file that exists
//    but cannot be read raises EFOpenError (so nothing is overwritten).
#pragma once

#include "platform/rtl/exceptions.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace rtl {

RTL_DECLARE_EXCEPTION(EIniFileException, Exception)

class TStrings;

// The whole file held in memory; changes reach the disk with UpdateFile
// (not on destruction).
class TMemIniFile {
public:
    explicit TMemIniFile(std::string fileName);
    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;
    virtual ~TMemIniFile();

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue);
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Decimal, or hexadecimal after "$" or "0x"; anything else gives the
    // default.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    // An integer other than 0 is true; a value that is no integer gives the
    // default.  Written as "1" or "0".
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    // StrToFloat with the process-wide format settings; the default when the
    // key is missing or the text is no number.
    double ReadFloat(const std::string& section, const std::string& key, double defaultValue);

    // Clear the list first.  Key names of the section in file order.
    void ReadSection(const std::string& section, TStrings& keys);
    // Section names in file order, each once.
    void ReadSections(TStrings& sections);
    // "key=value" lines of the section, values as ReadString gives them.
    void ReadSectionValues(const std::string& section, TStrings& values);

    // Removes every section of that name with its lines.
    void EraseSection(const std::string& section);
    // Removes the key (every entry of that name in the section).
    void DeleteKey(const std::string& section, const std::string& key);
    // True when the section has at least one key.
    bool SectionExists(const std::string& section);
    bool ValueExists(const std::string& section, const std::string& key);

    // Adds an empty section at the end unless one of that name exists (the
    // registry store keeps its keys as sections).
    void CreateSection(const std::string& section);

    // Writes the file when it was changed since it was read or written.
    virtual void UpdateFile();
    bool Modified() const { return FModified; }

protected:
    // Hooks for the write-through variant.
    virtual void BeforeAccess() {}
    virtual void AfterChange() {}
    // Re-reads the file (a missing file reads as empty).
    void Load();
    // True when the file on disk is no longer the one last read or written.
    bool ChangedOnDisk() const;

private:
    struct FileStamp {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp StampOf(const std::string& path);

    int FindSection(const std::string& section) const;
    int SectionEnd(int header) const;
    int FindKey(int header, const std::string& key) const;
    void Changed();

    std::string FFileName;
    std::vector<std::string> FLines;
    std::string FLineBreak = "\r\n";
    bool FModified = false;
    FileStamp FStamp;
};

// Every call sees the file as it is on disk now (it is read again when it
// changed), and every change is written at once, like the profile functions.
class TIniFile : public TMemIniFile {
public:
    explicit TIniFile(std::string fileName) : TMemIniFile(std::move(fileName)) {}

protected:
    void BeforeAccess() override;
    void AfterChange() override;
};

}  // namespace rtl
