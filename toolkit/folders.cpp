// The base folders, special folders and folder checks.
#include "toolkit/paths.h"

#include "toolkit/application.h"
#include "toolkit/convert.h"
#include "toolkit/messages.h"
#include "toolkit/settings.h"
#include "toolkit/text.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace toolkit {

// initPaths fills these five folder strings and clearPaths empties them. Names are appended to
// them without a slash in between, so a value that is set has to end in one.
std::string programDir;
std::string documentsDir;
std::string appDataDir;
std::string dataDir;
std::string settingsDir;
// -1 means the INI value has not been read yet, and initPaths reads it only in that state. Values
// above 0 switch portable mode on.
int portableMode = -1;

namespace {

std::string envValue(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// HOME wins over the password database. The result is empty when neither names a folder, so
// callers must test it before appending to it.
std::string homeFolder()
{
    std::string home = envValue("HOME");
    if (!home.empty())
        return home;
    // getpwuid_r puts the strings of pw into this buffer. The return below copies pw_dir into a
    // std::string before the buffer goes away.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// XDG base values count only when they are absolute paths.
std::string absoluteEnv(const char* name)
{
    std::string v = envValue(name);
    return !v.empty() && v[0] == '/' ? v : std::string();
}

std::string configHome()
{
    std::string v = absoluteEnv("XDG_CONFIG_HOME");
    if (!v.empty())
        return v;
    std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

// The documents entry of the user's user-dirs.dirs
// (XDG_DOCUMENTS_DIR="$HOME/Dokumente"), "" when there is none.
std::string userDirsDocuments(const std::string& home)
{
    std::string config = configHome();
    if (config.empty())
        return {};
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        std::string t = rtl::Trim(line);
        // rfind from position 0 is a prefix test, so commented lines and other entries are passed
        // over.
        if (t.rfind("XDG_DOCUMENTS_DIR=", 0) != 0)
            continue;
        // 18 is the length of "XDG_DOCUMENTS_DIR=". The first matching line decides the result,
        // even when its value turns out to be unusable.
        std::string v = t.substr(18);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        // With home "/home/a", "$HOME/Dokumente" becomes "/home/a/Dokumente". Without a home
        // folder the entry cannot be resolved.
        if (v.rfind("$HOME", 0) == 0) {
            if (home.empty())
                return {};
            v = home + v.substr(5);
        }
        return !v.empty() && v[0] == '/' ? v : std::string();
    }
    return {};
}

// "/a//" becomes "/a", and "/" becomes empty.
std::string withoutTrailingSeparators(std::string s)
{
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

// An empty string stays empty, so a missing folder does not turn into a path.
std::string withSeparator(const std::string& s)
{
    return s.empty() ? s : includeTrailingSeparator(s);
}

// The error_code overload makes an unreadable or missing path count as false instead of throwing.
bool isDirectory(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(toNativePath(path), ec);
}

// The folder leaf of the title: "/" cannot stand in a folder name.
std::string titleLeaf()
{
    std::string t = applicationTitle();
    for (char& c : t)
        if (c == '/')
            c = '-';
    return t;
}

}  // namespace

// Documents are looked up in the environment, then in user-dirs.dirs, then as "Documents" under
// the home folder. An unknown csidl throws, while a folder that cannot be determined gives an
// empty string. Existence is not checked.
std::string getSpecialFolder(int csidl)
{
    std::string home = homeFolder();
    std::string path;
    switch (csidl) {
    case CSIDL_PERSONAL:
        path = absoluteEnv("XDG_DOCUMENTS_DIR");
        if (path.empty())
            path = userDirsDocuments(home);
        if (path.empty() && !home.empty())
            path = home + "/Documents";
        break;
    case CSIDL_APPDATA:
        path = configHome();
        break;
    default:
        throw rtl::EOSError("Unknown special folder " + std::to_string(csidl), EINVAL);
    }
    // The root is no user folder: an empty result means "missing".
    return withoutTrailingSeparators(path);
}

// Names are matched in lower case. Those with a star add the title as a subfolder: "doc" may give
// "/home/a/Documents", and "*doc" the same path plus "/" and the title.
std::string getStdFolder(std::string_view name)
{
    std::string n(name);
    for (char& c : n)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int csidl;
    if (inList(n, "*,doc,*doc"))
        csidl = CSIDL_PERSONAL;
    else if (inList(n, "**,app,dat,*app,*dat"))
        csidl = CSIDL_APPDATA;
    else
        return {};
    std::string folder;
    try {
        folder = getSpecialFolder(csidl);
    } catch (const std::exception&) {
        return {};
    }
    if (folder.empty())
        return {};
    if (inList(n, "*,**,*doc,*app,*dat"))
        folder += "/" + titleLeaf();
    return folder;
}

void initPaths(bool createFolders)
{
    // 1, 2, 3: the user's folders, the folder leaf, the program folder.
    documentsDir = withSeparator(getStdFolder("doc"));
    appDataDir = withSeparator(getStdFolder("app"));
    const std::string leaf = titleLeaf() + "/";
    programDir = extractFilePath(programFilePath());

    // 4, 5: missing folders fall back.
    if (!isDirectory(documentsDir))
        documentsDir = programDir;
    // This must follow the documents check, because documentsDir may itself have just become the
    // program folder.
    if (!isDirectory(appDataDir))
        appDataDir = documentsDir;

    // 6, 7
    dataDir = documentsDir + leaf;
    settingsDir = appDataDir + leaf;
    // Without a documents folder of its own the data goes into "data/" beside the program, not
    // into a folder named after the title.
    if (documentsDir == programDir)
        dataDir = programDir + "data/";

    // 8: portable mode, read once per run from the INI file beside the
    // program.
    if (portableMode == -1) {
        try {
            portableMode = textToInt(readIni(programName(), "Portable", "0", programDir, ""));
        } catch (const std::exception&) {
            // A failed read or conversion is stored as 0, so later calls do not try the INI file
            // again.
            portableMode = 0;
        }
    }
    if (portableMode > 0) {
        dataDir = programDir + "data/";
        settingsDir = programDir;
    }

    // 9: create the folders; a data folder that cannot be created leaves the
    // current directory alone.
    if (createFolders) {
        std::error_code ec;
        fs::create_directories(toNativePath(settingsDir), ec);
        // A failure to create the settings folder is dropped here, so only the data folder decides
        // whether to return early.
        ec.clear();
        fs::create_directories(toNativePath(dataDir), ec);
        if (ec)
            return;
    }

    // 10
    if (isDirectory(dataDir)) {
        // From here on, relative paths in the whole process resolve against the data folder.
        std::error_code ec;
        fs::current_path(toNativePath(dataDir), ec);
    }
}

// Resetting portableMode makes the next initPaths read the INI file again. The current directory
// is not restored.
void clearPaths()
{
    programDir.clear();
    documentsDir.clear();
    appDataDir.clear();
    dataDir.clear();
    settingsDir.clear();
    portableMode = -1;
}

// Mode 0 only tests, mode 2 asks before creating, and other modes create without asking.
bool checkDir(std::string_view folder, int mode)
{
    const std::string f(folder);
    if (isDirectory(f))
        return true;
    if (mode == 0)
        return false;
    if (mode == 2 && msgDlg("Ordner neu erstellen (" + f + ")?", MsgKind::Confirmation, MsgButtons::YesNo) != mrYes)
        return false;
    std::error_code ec;
    if (!f.empty())
        fs::create_directories(toNativePath(f), ec);
    // Success is judged by looking again, not by ec. An empty name skips the creation and ends
    // here with the error message.
    if (!isDirectory(f)) {
        msgDlg("Der Ordner (" + f + ") kann nicht erstellt werden!", MsgKind::Error, MsgButtons::OK);
        return false;
    }
    return true;
}

}  // namespace toolkit
