/*
 * Keeps an INI file as a list of raw text lines and parses them again for each request, so
 * comments, blank lines and unknown text survive a rewrite. Load fills FLines and the file stamp;
 * the Find methods turn names into line indexes, which hold only until FLines changes. Access goes
 * through BeforeAccess before FLines is searched, and a change ends in Changed, which sets
 * FModified and calls AfterChange. TMemIniFile leaves both hooks empty and waits for UpdateFile;
 * TIniFile uses them to reload a changed file and to write at once.
 */
#include "platform/rtl/inifile.h"

#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

namespace {

enum class LineKind { Other, Section, Entry };

// value is a view into the line given to ParseLine, so it must be used before that line is changed
// or destroyed; name is a copy.
struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string name;  // section or key name, trimmed
    std::string_view value;  // raw text after "=" (entries)
};

// Decides by the first character that is not blank, then by the first equals sign: "a=b=c" is the
// entry a with the value "b=c", while "=x" stays Other because its name is empty.
ParsedLine ParseLine(const std::string& line)
{
    ParsedLine result;
    size_t first = 0;
    // The cast keeps UTF-8 bytes from 0x80 up from counting as blanks where char is signed.
    while (first < line.size() && static_cast<unsigned char>(line[first]) <= ' ')
        ++first;
    if (first == line.size() || line[first] == ';' || line[first] == '#')
        return result;
    if (line[first] == '[') {
        size_t close = line.find(']', first + 1);
        if (close != std::string::npos) {
            result.kind = LineKind::Section;
            result.name = Trim(std::string_view(line).substr(first + 1, close - first - 1));
        }
        return result;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return result;
    result.name = Trim(std::string_view(line).substr(0, eq));
    if (result.name.empty())
        return result;
    result.kind = LineKind::Entry;
    result.value = std::string_view(line).substr(eq + 1);
    return result;
}

// The size test is needed because a lone quote is its own front and back but encloses nothing.
bool IsQuoted(std::string_view v)
{
    return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

std::string DecodeValue(std::string_view raw)
{
    std::string v = Trim(raw);
    if (IsQuoted(v))
        return v.substr(1, v.size() - 2);
    return v;
}

// Must stay the inverse of DecodeValue, which strips one pair only: 'x' is stored as "'x'" and
// reads back as 'x'.
std::string EncodeValue(const std::string& value)
{
    if (IsQuoted(value) || Trim(value) != value)
        return '"' + value + '"';
    return value;
}

bool SameName(const std::string& a, const std::string& b)
{
    return AnsiSameText(a, b);
}

bool HasLineBreak(const std::string& s)
{
    return s.find_first_of("\r\n") != std::string::npos;
}

// ParseLine ends a name at the first closing bracket, so "a]b" would come back as section a.
void CheckSection(const std::string& section)
{
    if (HasLineBreak(section) || section.find(']') != std::string::npos)
        throw EIniFileException("Invalid INI section name: \"" + section + "\"");
}

// Expects a trimmed key. ParseLine takes a line with one of the refused first characters for a
// header or a comment, so such a key could be written but not found again. The test for an empty
// key must come before key[0].
void CheckKey(const std::string& key)
{
    if (key.empty() || HasLineBreak(key) || key.find('=') != std::string::npos || key[0] == '[' || key[0] == ';' ||
        key[0] == '#')
        throw EIniFileException("Invalid INI key name: \"" + key + "\"");
}

[[noreturn]] void RaiseCreateError(const std::string& fileName, int err)
{
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(err));
}

}  // namespace

// ------------------------------------------------------------ TMemIniFile

TMemIniFile::TMemIniFile(std::string fileName) : FFileName(std::move(fileName))
{
    Load();
}

TMemIniFile::~TMemIniFile() = default;

// Device and inode reveal a file replaced by a rename even when size and time agree. A failed stat
// leaves the default stamp, so a file that stays missing compares equal and is not loaded again.
TMemIniFile::FileStamp TMemIniFile::StampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        stamp.exists = true;
        stamp.dev = st.st_dev;
        stamp.ino = st.st_ino;
        stamp.size = st.st_size;
        stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return stamp;
}

bool TMemIniFile::ChangedOnDisk() const
{
    return !(StampOf(FFileName) == FStamp);
}

// The file is read into local data first, so a read error leaves the lines, the stamp and
// FModified as they were.
void TMemIniFile::Load()
{
    struct stat st;
    bool missing = ::stat(FFileName.c_str(), &st) != 0 && errno == ENOENT;
    // Taken before the read: if the file changes meanwhile, the stamp is the older one,
    // ChangedOnDisk reports a difference, and the next access through TIniFile loads again.
    FileStamp stamp = StampOf(FFileName);
    std::string bytes;
    if (!missing) {
        // Anything but a missing file must be readable: an error here keeps
        // the caller from overwriting a file it could not see.
        TMemoryStream data;
        data.LoadFromFile(FFileName);
        bytes.assign(reinterpret_cast<const char*>(data.Memory()), static_cast<size_t>(data.Size()));
    }
    size_t lf = bytes.find('\n');
    // The first line break decides for the whole file: a bare LF gives LF, while CR LF or no break
    // at all gives CR LF.
    FLineBreak = (lf != std::string::npos && (lf == 0 || bytes[lf - 1] != '\r')) ? "\n" : "\r\n";

    TStringList lines;
    lines.SetText(DecodeText(bytes));
    FLines.clear();
    FLines.reserve(static_cast<size_t>(lines.Count()));
    for (int i = 0; i < lines.Count(); ++i)
        FLines.push_back(lines[i]);
    FModified = false;
    FStamp = stamp;
}

int TMemIniFile::FindSection(const std::string& section) const
{
    for (size_t i = 0; i < FLines.size(); ++i) {
        ParsedLine p = ParseLine(FLines[i]);
        if (p.kind == LineKind::Section && SameName(p.name, section))
            return static_cast<int>(i);
    }
    return -1;
}

// Returns the index one past the section's last line, which is the next header or the end of
// FLines. Comments and blank lines above the next header therefore belong to this section.
int TMemIniFile::SectionEnd(int header) const
{
    size_t i = static_cast<size_t>(header) + 1;
    while (i < FLines.size() && ParseLine(FLines[i]).kind != LineKind::Section)
        ++i;
    return static_cast<int>(i);
}

int TMemIniFile::FindKey(int header, const std::string& key) const
{
    int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        ParsedLine p = ParseLine(FLines[static_cast<size_t>(i)]);
        if (p.kind == LineKind::Entry && SameName(p.name, key))
            return i;
    }
    return -1;
}

// Must be the last step of a change. UpdateFile does nothing unless FModified is set first, and in
// TIniFile a failed write loads the file again, which makes line indexes stale.
void TMemIniFile::Changed()
{
    FModified = true;
    AfterChange();
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& key, const std::string& defaultValue)
{
    BeforeAccess();
    int header = FindSection(Trim(section));
    if (header < 0)
        return defaultValue;
    int line = FindKey(header, Trim(key));
    if (line < 0)
        return defaultValue;
    return DecodeValue(ParseLine(FLines[static_cast<size_t>(line)]).value);
}

void TMemIniFile::WriteString(const std::string& sectionName, const std::string& keyName, const std::string& value)
{
    const std::string section = Trim(sectionName);
    const std::string key = Trim(keyName);
    // The checks run before the file is looked at or a line is edited, so a refused call changes
    // neither memory nor disk.
    CheckSection(section);
    CheckKey(key);
    if (HasLineBreak(value))
        throw EIniFileException("Line breaks cannot be stored in an INI value (key \"" + key + "\")");
    BeforeAccess();

    int header = FindSection(section);
    if (header < 0) {
        if (!FLines.empty() && !Trim(FLines.back()).empty())
            FLines.emplace_back();
        FLines.push_back("[" + section + "]");
        FLines.push_back(key + "=" + EncodeValue(value));
        Changed();
        return;
    }
    int line = FindKey(header, key);
    if (line >= 0) {
        ParsedLine p = ParseLine(FLines[static_cast<size_t>(line)]);
        // Compares decoded values, so writing v over "k = v" is no change and leaves the spacing
        // and the file alone.
        if (DecodeValue(p.value) == value)
            return;
        FLines[static_cast<size_t>(line)] = p.name + "=" + EncodeValue(value);
        Changed();
        return;
    }
    // insertAt moves past each entry found and stays right below the header when there is none.
    // With the header at 5, entries at 6 and 8 and a comment at 9, the key goes in at 9 and the
    // comment moves to 10.
    int end = SectionEnd(header);
    int insertAt = header + 1;
    for (int i = header + 1; i < end; ++i)
        if (ParseLine(FLines[static_cast<size_t>(i)]).kind == LineKind::Entry)
            insertAt = i + 1;
    FLines.insert(FLines.begin() + insertAt, key + "=" + EncodeValue(value));
    Changed();
}

int32_t TMemIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue)
{
    std::string s = ReadString(section, key, std::string());
    // Turns 0x1F into $1F, which StrToIntDef reads as 31. The size test leaves a bare 0x as it is.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s = "$" + s.substr(2);
    return StrToIntDef(s, defaultValue);
}

void TMemIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value)
{
    WriteString(section, key, IntToStr(value));
}

bool TMemIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue)
{
    // The default travels as 1 or 0, so a text such as "true", which is no integer, gives the
    // default and not its own meaning.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

double TMemIniFile::ReadFloat(const std::string& section, const std::string& key, double defaultValue)
{
    std::string s = ReadString(section, key, std::string());
    double value;
    if (!s.empty() && TryStrToFloat(s, value))
        return value;
    return defaultValue;
}

void TMemIniFile::ReadSection(const std::string& sectionName, TStrings& keys)
{
    keys.BeginUpdate();
    try {
        keys.Clear();
        BeforeAccess();
        int header = FindSection(Trim(sectionName));
        if (header >= 0) {
            int end = SectionEnd(header);
            std::vector<std::string> seen;
            for (int i = header + 1; i < end; ++i) {
                ParsedLine p = ParseLine(FLines[static_cast<size_t>(i)]);
                if (p.kind != LineKind::Entry)
                    continue;
                bool duplicate = false;
                // Compares with the names kept so far, so the first spelling is listed and a later
                // one in other case is dropped.
                for (const auto& s : seen)
                    duplicate = duplicate || SameName(s, p.name);
                if (!duplicate) {
                    seen.push_back(p.name);
                    keys.Add(p.name);
                }
            }
        }
    } catch (...) {  // not a guard: EndUpdate runs OnChange, which may raise
        keys.EndUpdate();
        throw;
    }
    keys.EndUpdate();
}

void TMemIniFile::ReadSections(TStrings& sections)
{
    sections.BeginUpdate();
    try {
        sections.Clear();
        BeforeAccess();
        std::vector<std::string> seen;
        for (const auto& line : FLines) {
            ParsedLine p = ParseLine(line);
            if (p.kind != LineKind::Section)
                continue;
            bool duplicate = false;
            for (const auto& s : seen)
                duplicate = duplicate || SameName(s, p.name);
            if (!duplicate) {
                seen.push_back(p.name);
                sections.Add(p.name);
            }
        }
    } catch (...) {  // not a guard: EndUpdate runs OnChange, which may raise
        sections.EndUpdate();
        throw;
    }
    sections.EndUpdate();
}

void TMemIniFile::ReadSectionValues(const std::string& section, TStrings& values)
{
    // A local list leaves values untouched if reading the keys raises. A key that occurs twice
    // gives one line, with the value of its first entry.
    TStringList keys;
    ReadSection(section, keys);
    values.BeginUpdate();
    try {
        values.Clear();
        for (int i = 0; i < keys.Count(); ++i)
            values.Add(keys[i] + "=" + ReadString(section, keys[i], std::string()));
    } catch (...) {  // not a guard: EndUpdate runs OnChange, which may raise
        values.EndUpdate();
        throw;
    }
    values.EndUpdate();
}

void TMemIniFile::EraseSection(const std::string& sectionName)
{
    BeforeAccess();
    const std::string section = Trim(sectionName);
    bool erased = false;
    // Searches again after each erase because the lines below have moved up. Changed waits for the
    // end of the loop, so TIniFile writes the file once however many sections go.
    for (int header = FindSection(section); header >= 0; header = FindSection(section)) {
        FLines.erase(FLines.begin() + header, FLines.begin() + SectionEnd(header));
        erased = true;
    }
    if (erased)
        Changed();
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& keyName)
{
    BeforeAccess();
    int header = FindSection(Trim(section));
    if (header < 0)
        return;
    const std::string key = Trim(keyName);
    bool deleted = false;
    // header stays valid through the loop, since only lines below it are removed.
    for (int line = FindKey(header, key); line >= 0; line = FindKey(header, key)) {
        FLines.erase(FLines.begin() + line);
        deleted = true;
    }
    if (deleted)
        Changed();
}

void TMemIniFile::CreateSection(const std::string& sectionName)
{
    const std::string section = Trim(sectionName);
    CheckSection(section);
    BeforeAccess();
    if (FindSection(section) >= 0)
        return;
    if (!FLines.empty() && !Trim(FLines.back()).empty())
        FLines.emplace_back();
    FLines.push_back("[" + section + "]");
    Changed();
}

bool TMemIniFile::SectionExists(const std::string& section)
{
    TStringList keys;
    ReadSection(section, keys);
    // A section that holds nothing but comments gives false here, although CreateSection would
    // find it.
    return keys.Count() > 0;
}

bool TMemIniFile::ValueExists(const std::string& section, const std::string& key)
{
    BeforeAccess();
    int header = FindSection(Trim(section));
    return header >= 0 && FindKey(header, Trim(key)) >= 0;
}

// Writes a temporary file completely and syncs it before the rename, so the old file stays whole
// until then. FModified is cleared only at the end, so after a failure the call can be repeated.
void TMemIniFile::UpdateFile()
{
    if (!FModified)
        return;

    std::string text;
    for (const auto& line : FLines) {
        text += line;
        text += FLineBreak;
    }

    // Replace the file a symbolic link points to, not the link itself.
    std::string target = FFileName;
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        auto resolved = std::filesystem::canonical(target, ec);
        if (!ec)
            target = resolved.string();
    }
    std::filesystem::path targetPath(target);
    std::filesystem::path dir = targetPath.parent_path();
    // The same folder means the same file system, which rename needs. For a.ini this is
    // .a.ini.XXXXXX; mkostemp fills in the last six characters in place, so tmpl then names the
    // real file.
    std::string tmpl = (dir / ("." + targetPath.filename().string() + ".XXXXXX")).string();

    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        RaiseCreateError(FFileName, errno);
    // Takes the error number as an argument because close and unlink may overwrite errno. It does
    // not return, so a negative n is never added to done.
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        RaiseCreateError(FFileName, err);
    };
    size_t done = 0;
    while (done < text.size()) {
        // A call may write only a part: if 6 of 10 bytes went out, the next one starts at offset 6
        // with 4 left.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    struct stat st;
    // mkostemp creates the file with mode 0600, so without this step a file with mode 0640 would
    // lose its group access.
    if (::stat(target.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);  // keep the file's permissions
    if (::fsync(fd) != 0)
        fail(errno);
    // Does not go through fail, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        RaiseCreateError(FFileName, err);
    }
    if (::rename(tmpl.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        RaiseCreateError(FFileName, err);
    }
    // Syncing the folder makes the rename itself durable. The new file is already in place, so a
    // failure here is not raised.
    int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    FModified = false;
    // The rename gave the file a new inode; without a new stamp our own write would look like a
    // change by someone else.
    FStamp = StampOf(FFileName);
}

// --------------------------------------------------------------- TIniFile

void TIniFile::BeforeAccess()
{
    // A modified copy is not loaded again, as that would drop changes that have not been written.
    if (!Modified() && ChangedOnDisk())
        Load();
}

// After a failed write, Load also clears FModified, so later accesses compare with the disk again.
void TIniFile::AfterChange()
{
    try {
        UpdateFile();
    } catch (...) {  // not a guard: Load reads the file again and may fail
        // Keep memory and disk alike: the change did not happen.
        Load();
        throw;
    }
}

}  // namespace rtl
