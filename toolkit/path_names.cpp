// Name resolution and path grammar (pure string functions).
#include "toolkit/paths.h"

#include "toolkit/application.h"
#include "toolkit/message_service.h"

#include <algorithm>
#include <cctype>

namespace toolkit {

namespace {

constexpr std::string_view kSeparators = "\\/";
constexpr std::string_view kSeparatorsAndColon = "\\/:";

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// A name in POSIX grammar: one leading "/" (a leading "//" or "\\" is a
// network name in the Windows grammar).
bool isPosixAbsolute(std::string_view s)
{
    return !s.empty() && s[0] == '/' && (s.size() == 1 || !isPathSeparator(s[1]));
}

// Rule 1: "C:\\x" is read as "C:\x".
std::string collapseDriveSeparators(std::string_view name)
{
    std::string out(name);
    for (size_t pos = out.find(":\\\\"); pos != std::string::npos; pos = out.find(":\\\\", pos + 1))
        out.erase(pos + 2, 1);
    return out;
}

// Rule 3: the base folder a name is resolved against.
std::string resolveBase(std::string_view base)
{
    std::string b;
    if (base.empty() || base == "*") {
        b = dataDir;
    } else if (base == "**") {
        b = settingsDir;
    } else if (base == "#p") {
        b = programDir;
    } else {
        b = base;
        // A base that looks like a file name stands for its folder.
        if (b.find("..") == std::string::npos && b.find('.', 3) != std::string::npos) {
            size_t lastDot = b.rfind('.');
            size_t lastSep = b.find_last_of(kSeparators);
            if (lastSep == std::string::npos || lastDot > lastSep)
                b = extractFilePath(b);
        }
    }
    if (!b.empty() && !isPathSeparator(b.back()))
        b = includeTrailingSeparator(b);
    return b;
}

// Rule 6: the parent of a base folder for one leading "..\".  A drive root
// ("C:\") and the POSIX root ("/") have no parent and stay.
void cutToParent(std::string& b)
{
    if (isPosixAbsolute(b)) {
        if (b.size() > 1 && b.back() == '/')
            b.pop_back();
        size_t pos = b.find_last_of(kSeparators);
        if (pos != std::string::npos)
            b.resize(pos + 1);
        return;
    }
    if (b.size() > 3 && isPathSeparator(b.back()))
        b.pop_back();
    size_t pos = b.find_last_of(kSeparators);
    if (pos != std::string::npos && pos >= 2)
        b.resize(pos + 1);
}

// Rules 5 to 7, shared by getFileName and getDirName.
std::string applyNameRules(std::string n, std::string b)
{
    const bool network = n.find("\\\\") != std::string::npos;
    // A name rooted with "\" takes the drive of the base.
    if (!network && startsWith(n, "\\"))
        n = extractFileDrive(b) + n;
    while (startsWith(n, "..\\") || startsWith(n, "../")) {
        n.erase(0, 3);
        cutToParent(b);
    }
    // Names with a drive, a network prefix or a leading separator are
    // complete; everything else lies in the base folder.
    if (n.find("\\\\") == std::string::npos && n.find(':') == std::string::npos &&
        (n.empty() || !isPathSeparator(n[0])))
        n = b + n;
    return n;
}

}  // namespace

std::string extractFileDrive(std::string_view name)
{
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return std::string(name.substr(0, 2));
    return {};
}

std::string extractFilePath(std::string_view name)
{
    size_t pos = name.find_last_of(kSeparatorsAndColon);
    return pos == std::string_view::npos ? std::string() : std::string(name.substr(0, pos + 1));
}

std::string extractFileName(std::string_view name)
{
    size_t pos = name.find_last_of(kSeparatorsAndColon);
    return std::string(pos == std::string_view::npos ? name : name.substr(pos + 1));
}

std::string extractFileExt(std::string_view name)
{
    size_t dot = name.rfind('.');
    size_t sep = name.find_last_of(kSeparatorsAndColon);
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
        return {};
    return std::string(name.substr(dot));
}

std::string changeFileExt(std::string_view name, std::string_view ext)
{
    size_t dot = name.rfind('.');
    size_t sep = name.find_last_of(kSeparatorsAndColon);
    std::string out(name);
    if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep))
        out.resize(dot);
    out += ext;
    return out;
}

std::string includeTrailingSeparator(std::string_view name)
{
    std::string out(name);
    if (out.empty() || isPathSeparator(out.back()))
        return out;
    size_t sep = out.find_last_of(kSeparators);
    if (sep != std::string::npos)
        out += out[sep];
    else
        out += extractFileDrive(out).empty() ? '/' : '\\';
    return out;
}

std::string toNativePath(std::string_view name)
{
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string getFileName(std::string_view name, std::string_view base)
{
    std::string n = collapseDriveSeparators(name);
    if (n.empty())
        return programFilePath();
    std::string b = resolveBase(base);
    // A bare extension names the program's file with that extension.
    if (n[0] == '.' && n.find("..") == std::string::npos && n.find_first_of(kSeparators) == std::string::npos)
        n = changeFileExt(extractFileName(programFilePath()), n);
    return applyNameRules(std::move(n), std::move(b));
}

std::string getDirName(std::string_view name, std::string_view base, bool nameIsFile)
{
    std::string n = collapseDriveSeparators(name);
    if (nameIsFile)
        n = extractFilePath(n);
    std::string out = applyNameRules(std::move(n), resolveBase(base));
    if (!out.empty() && !isPathSeparator(out.back()))
        out = includeTrailingSeparator(out);
    return out;
}

std::string shortPath(std::string_view path, int maxLen)
{
    if (maxLen < 5 || path.size() < static_cast<size_t>(maxLen))
        return std::string(path);
    const size_t len = path.size();
    const size_t max = static_cast<size_t>(maxLen);
    // The part kept in front, and the bytes it takes in the result.
    std::string prefix;
    size_t cut;
    if (isPosixAbsolute(path)) {
        prefix = "/.../";
        cut = len + 4 - max;
    } else {
        // The first two characters stand for the drive ("C:", "\\").
        size_t driveEnd = 0;
        for (int chars = 0; chars < 2 && driveEnd < len; ++chars) {
            ++driveEnd;
            while (driveEnd < len && (static_cast<unsigned char>(path[driveEnd]) & 0xC0) == 0x80)
                ++driveEnd;
        }
        char sep = path.find('/') != std::string_view::npos && path.find('\\') == std::string_view::npos ? '/' : '\\';
        prefix = std::string(path.substr(0, driveEnd)) + sep + "..." + sep;
        cut = len + (prefix.size() - 1) - max;
    }
    std::string_view tail = cut < len ? path.substr(cut) : std::string_view();
    size_t sep = tail.find_first_of(kSeparators);
    if (sep != std::string_view::npos) {
        tail.remove_prefix(sep + 1);
    } else {
        // No folder boundary after the cut: keep as much of the end as fits.
        size_t room = max > prefix.size() ? max - prefix.size() : 0;
        if (tail.size() > room)
            tail.remove_prefix(tail.size() - room);
        while (!tail.empty() && (static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80)
            tail.remove_prefix(1);
    }
    return prefix + std::string(tail);
}

void setDialogFile(FileDialog& dialog, std::string_view path)
{
    std::string p = path.empty() ? dialog.FileName : std::string(path);
    std::string dir = extractFilePath(p);
    std::string name = extractFileName(p);
    if (!dir.empty())
        dialog.InitialDir = dir;
    if (!name.empty())
        dialog.FileName = name;
}

}  // namespace toolkit
