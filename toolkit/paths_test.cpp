/*
 * Checks name resolution, path shortening, the path grammar, the folder set-up and folder creation
 * with Google Test. The pure string functions run mostly from tables of inputs and expected
 * results, and NameResolution puts fixed values straight into the base-folder globals, so its rows
 * do not depend on the disk. The special-folder, initPaths and checkDir tests use the
 * ToolkitFolders fixture instead and work with environment variables and real folders. In the
 * checkDir tests a recorder stands in for the message boxes, so answers are queued beforehand and
 * the texts compared afterwards.
 */
#include "toolkit/paths.h"

#include "toolkit/application.h"
#include "toolkit/message_recorder.h"
#include "toolkit/toolkit_folders_test_support.h"

#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace toolkit {
namespace {

using testing::ToolkitFolders;

// ---- Name resolution --------------------------------------------------------

class NameResolution : public ::testing::Test {
protected:
    // The globals are assigned directly, without initPaths, so none of these folders has to exist.
    // Each value ends with "/", as initPaths would leave it.
    void SetUp() override
    {
        setProgramFilePath("/opt/ostrafin/ostrafin");
        programDir = "/opt/ostrafin/";
        dataDir = "/home/nina/Documents/Ostrafin/";
        settingsDir = "/home/nina/.config/Ostrafin/";
    }
    // The base folders and the program path are globals of the whole process, so values left
    // behind would reach later tests.
    void TearDown() override
    {
        clearPaths();
        setProgramFilePath("");
    }
};

// Each leading "..\" is removed from the name while the base loses one folder. With three of them,
// "C:\a\b\" goes to "C:\a\", then "C:\", and then stays, because a base of three characters is
// already a drive root. Results keep the separators of their inputs: "report\a.fr3" stays mixed,
// since only toNativePath turns "\" into "/". A "./" is not folded away either.
TEST_F(NameResolution, FileNames)
{
    struct Case {
        const char* name;
        const char* base;
        std::string expected;
    };
    const Case cases[] = {
        // Windows grammar, as stored settings may hold it.
        {"..\\x.txt", "C:\\a\\b\\", "C:\\a\\x.txt"},
        {"..\\..\\..\\x.txt", "C:\\a\\b\\", "C:\\x.txt"},  // the drive root has no parent
        {"\\x.txt", "D:\\y\\", "D:\\x.txt"},
        {"C:\\\\z.txt", "", "C:\\z.txt"},
        {"\\\\srv\\share\\x.txt", "C:\\a\\", "\\\\srv\\share\\x.txt"},
        {"x.txt", "C:\\a\\file.txt", "C:\\a\\x.txt"},  // a base that names a file
        {"x.txt", "C:\\a", "C:\\a\\x.txt"},
        {"", "C:\\any\\", "/opt/ostrafin/ostrafin"},  // the program itself
        // The bases "", "*", "**", "#p" and a bare extension.
        {"x.txt", "", "/home/nina/Documents/Ostrafin/x.txt"},
        {"x.txt", "*", "/home/nina/Documents/Ostrafin/x.txt"},
        {".ini", "**", "/home/nina/.config/Ostrafin/ostrafin.ini"},
        {"x.txt", "#p", "/opt/ostrafin/x.txt"},
        {"report\\a.fr3", "", "/home/nina/Documents/Ostrafin/report\\a.fr3"},
        // POSIX grammar: "/" is a separator, a leading "/" is absolute.
        {"/etc/ostrafin.conf", "C:\\a\\", "/etc/ostrafin.conf"},
        {"/srv/x.txt", "", "/srv/x.txt"},
        {"../x.txt", "/home/nina/daten/", "/home/nina/x.txt"},
        {"../../../x.txt", "/a/b/", "/x.txt"},  // "/" has no parent
        {"..\\x.txt", "/a/b/", "/a/x.txt"},
        {"x.txt", "/home/nina", "/home/nina/x.txt"},
        {"./x.txt", "/a/", "/a/./x.txt"},  // not a bare extension
        {"\\x.txt", "/home/nina/", "\\x.txt"},  // rooted, the base has no drive
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // name and base identify the row that failed.
    for (const Case& c : cases)
        EXPECT_EQ(getFileName(c.name, c.base), c.expected) << "name " << c.name << " base " << c.base;
}

// An empty name gives the base folder here, whereas getFileName gives the program's path for it.
// With nameIsFile the last part is cut off before resolving, so "x.auf" becomes "" and ends at the
// base. The added separator follows the last one in the result: "C:\a\sub" gets "\", a POSIX path
// gets "/".
TEST_F(NameResolution, FolderNames)
{
    struct Case {
        const char* name;
        const char* base;
        bool nameIsFile;
        std::string expected;
    };
    const Case cases[] = {
        {"", "#p", false, "/opt/ostrafin/"},
        {"", "", false, "/home/nina/Documents/Ostrafin/"},
        {"", "**", false, "/home/nina/.config/Ostrafin/"},
        {"C:\\f\\x.doc", "", true, "C:\\f\\"},
        {"C:\\f", "", false, "C:\\f\\"},
        {"", "C:\\a\\file.txt", false, "C:\\a\\"},
        {"sub", "C:\\a\\file.txt", false, "C:\\a\\sub\\"},
        {"backup", "", false, "/home/nina/Documents/Ostrafin/backup/"},
        {"/srv/daten", "", false, "/srv/daten/"},
        {"/srv/daten/x.auf", "", true, "/srv/daten/"},
        {"x.auf", "", true, "/home/nina/Documents/Ostrafin/"},  // no folder part: the base
        {"../", "/home/nina/daten/", false, "/home/nina/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getDirName(c.name, c.base, c.nameIsFile), c.expected) << "name " << c.name << " base " << c.base;
}

// An empty base must stay empty. If a separator were added to it, "x.txt" would turn into
// "/x.txt", a file in the root of the file system.
TEST_F(NameResolution, BeforeInitPathsNothingIsRootedAtSlash)
{
    clearPaths();
    EXPECT_EQ(getFileName("x.txt", ""), "x.txt");
    EXPECT_EQ(getDirName("", "", false), "");
}

// The first path has 23 bytes and its prefix "C:\...\" has 7. For maxLen 15 the cut is at 23 + 6 -
// 15 = 14, exactly on the "\" before "file.txt", so the result is exactly 15 bytes long. For 20
// the cut is at 9, inside "bbb", and the text continues after the next separator with
// "ccc\file.txt", 19 bytes in all. In the last row the cut falls inside "Ü": its leftover second
// byte is dropped too, giving 11 bytes instead of 12.
TEST(ShortPath, Cases)
{
    struct Case {
        const char* path;
        int maxLen;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\aaa\\bbb\\ccc\\file.txt", 15, "C:\\...\\file.txt"},
        {"C:\\aaa\\bbb\\ccc\\file.txt", 20, "C:\\...\\ccc\\file.txt"},
        {"C:\\aaa\\bbb\\ccc\\file.txt", 4, "C:\\aaa\\bbb\\ccc\\file.txt"},
        {"C:\\aaa\\bbb\\ccc\\file.txt", 40, "C:\\aaa\\bbb\\ccc\\file.txt"},
        // No folder boundary after the cut: the end of the name, within maxLen.
        {"C:\\a\\verylongfilename.txt", 12, "C:\\...\\e.txt"},
        // POSIX paths keep the root.
        {"/home/nina/Dokumente/Ostrafin/auftrag.auf", 30, "/.../Ostrafin/auftrag.auf"},
        {"/home/nina/Dokumente/Ostrafin/auftrag.auf", 20, "/.../auftrag.auf"},
        // A cut never splits a character: "Ü" is two bytes.
        {"C:\\a\\\xC3\x9C"
         "berweisung.txt",
         12, "C:\\...\\g.txt"},
        {"C:\\a\\bc\xC3\x9C.txt", 12, "C:\\...\\.txt"},
    };
    for (const Case& c : cases) {
        std::string got = shortPath(c.path, c.maxLen);
        EXPECT_EQ(got, c.expected) << c.path << " " << c.maxLen;
        // The prefix "C:\...\" alone takes 7 bytes, so smaller limits cannot be kept. The row with
        // maxLen 4 returns all 23 bytes unchanged and would fail this check.
        if (c.maxLen >= 7) {
            EXPECT_LE(got.size(), static_cast<size_t>(c.maxLen)) << c.path;
        }
    }
}

// A drive colon ends the folder part just as a separator does, so "C:b.txt" splits into "C:" and
// "b.txt". A dot counts as the start of an extension only after the last separator, which is why
// "/a.d/b" has none.
TEST(PathGrammar, Parts)
{
    EXPECT_EQ(extractFilePath("C:\\a\\b.txt"), "C:\\a\\");
    EXPECT_EQ(extractFilePath("/a/b.txt"), "/a/");
    EXPECT_EQ(extractFilePath("C:b.txt"), "C:");
    EXPECT_EQ(extractFileName("/a/b.txt"), "b.txt");
    EXPECT_EQ(extractFileExt("/a.d/b"), "");
    EXPECT_EQ(extractFileExt("/a/b.tar.gz"), ".gz");
    EXPECT_EQ(changeFileExt("ostrafin", ".ini"), "ostrafin.ini");
    EXPECT_EQ(changeFileExt("/a.d/x.exe", ".ini"), "/a.d/x.ini");
    EXPECT_EQ(extractFileDrive("d:\\x"), "d:");
    EXPECT_EQ(extractFileDrive("/x"), "");
    EXPECT_EQ(includeTrailingSeparator("C:\\a"), "C:\\a\\");
    // There is no separator to copy here, so the drive letter decides for "\".
    EXPECT_EQ(includeTrailingSeparator("C:"), "C:\\");
    EXPECT_EQ(includeTrailingSeparator("/a"), "/a/");
    EXPECT_EQ(includeTrailingSeparator(""), "");
    EXPECT_EQ(toNativePath("report\\a.fr3"), "report/a.fr3");
}

// The folder and the name are set independently, and an empty part leaves the dialog's field as it
// was.
TEST(SetDialogFile, PresetsFolderAndName)
{
    FileDialog d;
    d.FileName = "/alt/alt.csv";
    setDialogFile(d, "/home/nina/export/liste.csv");
    EXPECT_EQ(d.InitialDir, "/home/nina/export/");
    EXPECT_EQ(d.FileName, "liste.csv");

    FileDialog keep;
    keep.FileName = "/srv/x/alt.csv";
    setDialogFile(keep, "");  // the dialog's own name is used
    EXPECT_EQ(keep.InitialDir, "/srv/x/");
    EXPECT_EQ(keep.FileName, "alt.csv");

    // A path ending with a separator has no name part, so the file name already in the dialog
    // survives.
    FileDialog folderOnly;
    folderOnly.FileName = "behalten.txt";
    setDialogFile(folderOnly, "/srv/y/");
    EXPECT_EQ(folderOnly.InitialDir, "/srv/y/");
    EXPECT_EQ(folderOnly.FileName, "behalten.txt");
}

// ---- Special and standard folders --------------------------------------------

using SpecialFolders = ToolkitFolders;

// Upper case in "DOC" shows that the names are matched without regard to case. The "/" in the
// title becomes "-" because it would otherwise split the title into two nested folders.
TEST_F(SpecialFolders, StandardFoldersByName)
{
    setApplicationTitle("A/B");
    struct Case {
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"*doc", home + "/Documents/A-B"},
        {"*", home + "/Documents/A-B"},
        {"DOC", home + "/Documents"},
        {"dat", home + "/.config"},
        {"app", home + "/.config"},
        {"**", home + "/.config/A-B"},
        {"*dat", home + "/.config/A-B"},
        {"xyz", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getStdFolder(c.name), c.expected) << c.name;
}

// The steps build on each other: the relative XDG_CONFIG_HOME is still set when user-dirs.dirs is
// read from the home folder's .config, so an ignored value must not hide that file.
// XDG_DOCUMENTS_DIR is set last to show that it wins over the file's entry.
TEST_F(SpecialFolders, XdgValues)
{
    env.set("XDG_CONFIG_HOME", root.string() + "/cfg/");
    EXPECT_EQ(getSpecialFolder(CSIDL_APPDATA), root.string() + "/cfg");
    env.set("XDG_CONFIG_HOME", "relative/cfg");  // ignored: not absolute
    EXPECT_EQ(getSpecialFolder(CSIDL_APPDATA), home + "/.config");

    writeFile("home/.config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                             "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(getSpecialFolder(CSIDL_PERSONAL), home + "/Dokumente");
    env.set("XDG_DOCUMENTS_DIR", "/srv/docs");
    EXPECT_EQ(getSpecialFolder(CSIDL_PERSONAL), "/srv/docs");

    EXPECT_THROW(getSpecialFolder(7), rtl::EOSError);
}

// Without its trailing separator "/" is an empty text, which counts as no folder. The starred
// names must then give "" as well, and not a title folder directly under the root.
TEST_F(SpecialFolders, RootOrNoHomeIsNoFolder)
{
    env.set("XDG_CONFIG_HOME", "/");
    EXPECT_EQ(getSpecialFolder(CSIDL_APPDATA), "");
    EXPECT_EQ(getStdFolder("**"), "");
    env.set("XDG_DOCUMENTS_DIR", "/");
    EXPECT_EQ(getStdFolder("*doc"), "");
}

// ---- initPaths ----------------------------------------------------------------

using InitPaths = ToolkitFolders;

// Both user folders are made first, because initPaths falls back to the program folder for a
// missing one.
TEST_F(InitPaths, UserFoldersWithTitleLeaf)
{
    makeDir("home/Documents");
    makeDir("home/.config");
    setApplicationTitle("A/B");
    initPaths(false);
    EXPECT_EQ(programDir, prog);
    EXPECT_EQ(documentsDir, home + "/Documents/");
    EXPECT_EQ(appDataDir, home + "/.config/");
    EXPECT_EQ(dataDir, home + "/Documents/A-B/");
    EXPECT_EQ(settingsDir, home + "/.config/A-B/");
    EXPECT_EQ(portableMode, 0);
    EXPECT_FALSE(fs::exists(dataDir)) << "nothing is created without createFolders";
}

// The two fallbacks differ: without a documents folder the data goes to "data/" beside the
// program, while without .config the settings go to a folder named after the title. The second
// initPaths call also shows that the folders are worked out afresh each time.
TEST_F(InitPaths, FallbacksWithoutUserFolders)
{
    setApplicationTitle("Ostrafin");
    makeDir("home/.config");
    initPaths(false);
    EXPECT_EQ(documentsDir, prog);
    EXPECT_EQ(dataDir, prog + "data/");
    EXPECT_EQ(settingsDir, home + "/.config/Ostrafin/");

    fs::remove_all(home + "/.config");
    initPaths(false);
    EXPECT_EQ(appDataDir, prog);
    EXPECT_EQ(dataDir, prog + "data/");
    EXPECT_EQ(settingsDir, prog + "Ostrafin/");
}

TEST_F(InitPaths, CreatesFoldersAndEntersDataFolder)
{
    makeDir("home/Documents");
    setApplicationTitle("Ostrafin");
    initPaths(true);
    EXPECT_TRUE(fs::is_directory(dataDir));
    EXPECT_TRUE(fs::is_directory(settingsDir));
    // dataDir ends with "/", so parent_path removes just that separator and does not go up a
    // folder.
    EXPECT_EQ(fs::current_path(), fs::path(dataDir).parent_path());
}

// With no documents folder made, the data folder falls back to "data/" beside the program, where a
// plain file of that name blocks it. The current directory is set to a known place first, so that
// any change would show.
TEST_F(InitPaths, DataFolderThatCannotBeCreatedLeavesCurrentDirectory)
{
    writeFile("prog/data", "a file where the folder should be");
    fs::current_path(root);
    initPaths(true);
    EXPECT_EQ(dataDir, prog + "data/");
    EXPECT_EQ(fs::current_path(), root);
}

// ---- checkDir -----------------------------------------------------------------

using CheckDir = ToolkitFolders;

// The order matters: the declined question must leave the folder missing, so that the accepted one
// still has something to create. Both levels of "neu/unter" are missing, which covers the creation
// of parents.
TEST_F(CheckDir, Modes)
{
    RecordingMessageService rec;
    ScopedMessageService use(rec);
    const std::string existing = makeDir("da");
    const std::string missing = (root / "neu/unter").string();

    EXPECT_TRUE(checkDir(existing, 0));
    EXPECT_FALSE(checkDir(missing, 0));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(rec.shown.empty());

    rec.answers.push_back(mrNo);
    EXPECT_FALSE(checkDir(missing, 2));
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].text, "Ordner neu erstellen (" + missing + ")?");
    EXPECT_EQ(rec.shown[0].kind, MsgKind::Confirmation);
    EXPECT_EQ(rec.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_FALSE(fs::exists(missing));

    rec.answers.push_back(mrYes);
    EXPECT_TRUE(checkDir(missing, 2));
    EXPECT_TRUE(fs::is_directory(missing));

    const std::string other = (root / "x/y").string();
    EXPECT_TRUE(checkDir(other, 1));
    EXPECT_TRUE(fs::is_directory(other));
    // The count covers the whole test: two questions from mode 2, none from modes 0 and 1.
    EXPECT_EQ(rec.shown.size(), 2u) << "mode 1 creates without asking";
}

TEST_F(CheckDir, FailedCreationIsReported)
{
    RecordingMessageService rec;
    ScopedMessageService use(rec);
    // A plain file in the parent's place makes the creation fail whatever rights the user running
    // the test has.
    writeFile("blockiert", "");
    const std::string folder = (root / "blockiert/unter").string();
    EXPECT_FALSE(checkDir(folder, 1));
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].text, "Der Ordner (" + folder + ") kann nicht erstellt werden!");
    EXPECT_EQ(rec.shown[0].kind, MsgKind::Error);
    EXPECT_EQ(rec.shown[0].buttons, MsgButtons::OK);
}

}  // namespace
}  // namespace toolkit
