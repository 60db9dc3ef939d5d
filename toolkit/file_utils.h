// Files: their type by signature, copies with LZ expansion, replacing a
// file only once its new content is complete, and the program's version.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace toolkit {

// The type of a file's first 12 bytes (getBufType); "" when the file does
// not exist or cannot be read; "-" when another process holds it
// exclusively (a database file open in another program).
std::string getFileType(const std::string& fileName);

// Writes bytes to a temporary file beside fileName, syncs it and renames it
// over fileName, so a failure never leaves a half-written file.  Raises
// EFCreateError when the file cannot be written.
void saveFileReplacing(const std::string& fileName, std::string_view bytes);

// Copies source to destination, expanding an LZ-compressed (SZDD) source;
// any other file is copied unchanged.  The copy goes to a temporary file
// beside the destination that is renamed into place only when complete.
// The same file under any name (also through links) gives false and is
// left untouched.  Errors raise rtl::EInOutError: "Fehler beim Öffnen der
// Quelldatei \"<src>\"", "Fehler beim Öffnen der Zieldatei \"<dst>\"",
// "Fehler beim Kopieren der Datei \"<src>\"".
// progress, when given, hears the bytes copied so far and the source's size
// after every block; answering false stops the copy, which then replaces
// nothing and raises rtl::EAbort.
using CopyProgress = std::function<bool(int64_t done, int64_t total)>;
bool copyFile(const std::string& source, const std::string& destination, const CopyProgress& progress = {});

// The program's own version, "a.b.c.d" (the build's version).
std::string appVersion();

// The file version of a program file as "a.b.c.d": an empty name or the
// running program's file gives appVersion(), a missing file "", any other
// file "0" (files here carry no version resource).
std::string getFileVersion(const std::string& fileName = "");

// The base address of the maker's version page ("…/ver.php" is appended);
// a setting may replace it.
extern std::string versionPageBase;
// The address checkVersion opens: base + "ver.php?e=<program>&v=<version>
// &t=<title>&d=<program file date>", passed through urlEncode.
std::string versionPageUrl();

}  // namespace toolkit
