// Folders and path names.
//
// Every file and folder name of the program is written relative to three
// base folders worked out once at start-up: the data folder (database,
// exports, backups, lists), the settings folder (the INI file) and the
// program folder.
//
// Path grammar.  Names follow the Windows rules the program's stored
// settings and files were written with ("\", drive letters, "\\" network
// names, "..\"), as pure string functions; in addition "/" counts as a
// separator wherever "\" does, and a name beginning with "/" is absolute.
// The folders this module works out are native POSIX paths ending with "/".
// A name is turned into native form (toNativePath) only where it reaches the
// file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace toolkit {

struct FileDialog;

// ---- The base folders (written only by initPaths) -------------------------
// All end with a separator once initPaths has run; empty before.
extern std::string programDir;
extern std::string documentsDir;
extern std::string appDataDir;
extern std::string dataDir;
extern std::string settingsDir;
// -1: not read yet; else the integer value of the INI key "Portable".  A
// value above 0 puts data and settings next to the program; exactly 1 also
// sends registry settings to the INI file.
extern int portableMode;

// Special folders, by the numbers the settings and callers use.
inline constexpr int CSIDL_PERSONAL = 5;  // the user's documents
inline constexpr int CSIDL_APPDATA = 26;  // per-user application data

// Works out the five folders from the application title, the program path
// and the user's folders; with createFolders the settings and data folders
// are created.  Makes the data folder the current directory when it exists.
// Never raises.
void initPaths(bool createFolders);

// Clears the folder texts and forgets the portable mode (shut-down, tests).
void clearPaths();

// A standard folder by name, without trailing separator: "*", "doc", "*doc"
// give the documents folder, "**", "app", "dat", "*app", "*dat" the
// application-data folder; the starred names append "/" and the title (with
// "/" turned into "-").  Other names, and a folder that cannot be found,
// give "".
std::string getStdFolder(std::string_view name);

// The file-system path of a special folder (CSIDL_PERSONAL, CSIDL_APPDATA),
// without trailing separator.  Documents: $XDG_DOCUMENTS_DIR, else the
// entry of the user's user-dirs.dirs, else ~/Documents; application data:
// $XDG_CONFIG_HOME, else ~/.config.  "" when the folder has no path (no home
// folder).  An unknown number raises rtl::EOSError.
std::string getSpecialFolder(int csidl);

// Resolves a folder name against a base ("" or "*" data folder, "**"
// settings folder, "#p" program folder, else a folder or a file whose folder
// is used).  With nameIsFile the name's folder part is resolved.  The result
// ends with a separator unless it is empty.
std::string getDirName(std::string_view name, std::string_view base = "", bool nameIsFile = false);

// Resolves a file name against a base as getDirName does; "" gives the
// program's own path, a bare extension (".ini") the program's file name with
// that extension.
std::string getFileName(std::string_view name, std::string_view base = "");

// A path shortened for display to at most maxLen bytes (when maxLen >= 7):
// the drive, "\...\" and the end of the path from a folder boundary on
// ("/.../" for a POSIX path).  A path shorter than maxLen, or maxLen below 5,
// is returned unchanged.
std::string shortPath(std::string_view path, int maxLen);

// Ensures a folder exists.  Mode 0 only checks; 1 creates it with all
// missing parents; 2 asks "Ordner neu erstellen (...)?" first.  A failed
// creation shows "Der Ordner (...) kann nicht erstellt werden!" and gives
// false.  Never raises.
bool checkDir(std::string_view folder, int mode);

// Presets an open or save dialog: an empty path takes the dialog's current
// file name; a non-empty folder part becomes the initial folder, a non-empty
// name part the file name.
void setDialogFile(FileDialog& dialog, std::string_view path);

// ---- Path grammar helpers --------------------------------------------------
inline bool isPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

// "C:" of "C:\x"; "" when the name has no drive letter.
std::string extractFileDrive(std::string_view name);
// Everything up to and including the last separator or drive colon.
std::string extractFilePath(std::string_view name);
// Everything after the last separator or drive colon.
std::string extractFileName(std::string_view name);
// The extension with its dot (".txt"), "" when the file name has none.
std::string extractFileExt(std::string_view name);
// The name with its extension replaced (ext with its dot, or "" to drop it).
std::string changeFileExt(std::string_view name, std::string_view ext);
// Appends a separator when the name does not end with one: the kind the
// name already uses ("\" for "C:\a"), else "/".
std::string includeTrailingSeparator(std::string_view name);
// The name as the file system takes it: every "\" becomes "/".
std::string toNativePath(std::string_view name);

}  // namespace toolkit
