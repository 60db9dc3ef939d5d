/*
 * Tests file types, copying and version texts on real files under the fixture's root directory.
 * Locks are tested with a forked child that holds a file open until it is killed, since the
 * behaviour wanted concerns other processes. The copy tests look at the target after each refusal,
 * error or stop, because leaving it unchanged matters as much as the reported result. Compressed
 * samples come from the mscompress command, which must be installed.
 */
#include "toolkit/file_utils.h"

#include "toolkit/data_tools_test_support.h"
#include "toolkit/file_types.h"

#include "platform/rtl/locked_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <utility>
#include <vector>

using namespace toolkit;
using namespace toolkit::testing;

namespace {

class Files : public DataToolsTest {
protected:
    std::string path(const std::string& name) { return (root / name).string(); }

    // A child process that keeps the file open through the runtime's
    // locked file (as the database engine does) until it is killed.
    pid_t holdInChild(const std::string& file, rtl::LockedFile::Share share)
    {
        // The pipe carries the child's result back, so the parent goes on only once the file is
        // really held.
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        // The child must never return into the test framework, or it would run the remaining tests
        // a second time; it stays in the pause loop until stop kills it.
        if (pid == 0) {
            rtl::LockedFile f;
            int rc =
                f.Open(file, rtl::LockedFile::Access::ReadWrite, share, rtl::LockedFile::Disposition::OpenExisting);
            char c = rc == 0 ? '1' : '0';
            (void)!::write(ready[1], &c, 1);
            for (;;)
                ::pause();
        }
        char c = 0;
        // Blocks until the child has tried to open the file; '1' means that it succeeded.
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, '1');
        ::close(ready[0]);
        ::close(ready[1]);
        return pid;
    }
    // Waiting for the killed child ensures that its descriptors and locks are gone before the next
    // step.
    static void stop(pid_t pid)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

TEST_F(Files, FileTypeOfFiles)
{
    EXPECT_EQ(getFileType(path("fehlt.pdf")), "");
    // An empty file gives the same empty text as a missing one, since no byte could be read.
    EXPECT_EQ(getFileType(writeFile("leer", "")), "");
    EXPECT_EQ(getFileType(writeFile("a.pdf", "%PDF-1.4\n")), "pdf");
    EXPECT_EQ(getFileType(writeFile("db.auf", "VAD0IVEZOVAZIDAR rest")), "diz");
    // This literal has no length, so the view ends at its zero byte; the nine bytes before it
    // still cover the eight-byte signature.
    EXPECT_EQ(getBufType("OSTCDS\r\n\x01\x00"), "cds");

    pid_t child = holdInChild(path("db.auf"), rtl::LockedFile::Share::Exclusive);
    EXPECT_EQ(getFileType(path("db.auf")), "-") << "held exclusively by another process";
    stop(child);
    child = holdInChild(path("db.auf"), rtl::LockedFile::Share::DenyNone);
    EXPECT_EQ(getFileType(path("db.auf")), "diz") << "a shared open does not hide the type";
    stop(child);
}

TEST_F(Files, CopyPlainAndLzCompressedFiles)
{
    std::string content;
    // Two hundred similar lines compress well, which the size comparison further down relies on.
    for (int i = 0; i < 200; ++i)
        content += "Rechnung " + std::to_string(i) + " M\xC3\xBCller\n";
    // writeFile returns the full path of the file it wrote, ready for use as a copy source.
    const std::string plain = writeFile("quelle.txt", content);
    ASSERT_TRUE(copyFile(plain, path("ziel.txt")));
    EXPECT_EQ(readFile(path("ziel.txt")), content);

    // A file compressed by the packaged compressor is expanded.
    writeFile("lz/daten.txt", content);
    int status = 0;
    runCommand("cd " + shellQuote(path("lz")) + " && mscompress daten.txt", &status);
    ASSERT_EQ(status, 0);
    // mscompress leaves its output beside the input, with an underscore added to the name.
    const std::string packed = path("lz/daten.txt_");
    ASSERT_EQ(readFile(packed).substr(0, 4), "SZDD");
    ASSERT_LT(readFile(packed).size(), content.size());
    ASSERT_TRUE(copyFile(packed, path("entpackt.txt")));
    EXPECT_EQ(readFile(path("entpackt.txt")), content);
    // Over an existing file, which keeps its permissions.
    std::filesystem::permissions(path("ziel.txt"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The target now exists with read and write for its owner only; the copy must keep that mode
    // and not take the one of the packed source.
    ASSERT_TRUE(copyFile(packed, path("ziel.txt")));
    EXPECT_EQ(readFile(path("ziel.txt")), content);
    EXPECT_EQ(std::filesystem::status(path("ziel.txt")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // No temporary file is left beside the target.
    for (const auto& e : std::filesystem::directory_iterator(root))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST_F(Files, CopyRefusesItsOwnSourceUnderAnyName)
{
    const std::string db = writeFile("daten/auftrag.auf", "VAD0IVEZOVAZ wertvoll");
    std::filesystem::create_symlink(db, path("link.auf"));
    std::filesystem::create_hard_link(db, path("hart.auf"));
    // The first name differs only in case and is caught by the comparison of names. The other
    // three reach the same inode by a detour, a symbolic link and a hard link.
    const std::string names[] = {path("daten/AUFTRAG.AUF"), path("daten/../daten/auftrag.auf"), path("link.auf"),
                                 path("hart.auf")};
    for (const std::string& other : names) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(copyFile(db, other));
        // Tried in both directions, as the file would be lost whichever side carried the other
        // name.
        EXPECT_FALSE(copyFile(other, db));
        EXPECT_EQ(readFile(db), "VAD0IVEZOVAZ wertvoll");
    }
    ::chdir(path("daten").c_str());
    // A relative name, resolved from the directory just entered, also has to be recognised.
    EXPECT_FALSE(copyFile("auftrag.auf", db));
    EXPECT_EQ(readFile(db), "VAD0IVEZOVAZ wertvoll");
}

TEST_F(Files, CopyErrorsNameTheFileAndLeaveTheTargetAsItWas)
{
    const std::string target = writeFile("ziel.auf", "alt");
    try {
        copyFile(path("fehlt.auf"), target);
        ADD_FAILURE() << "no error";
    } catch (const rtl::EInOutError& e) {
        EXPECT_EQ(e.Message(), "Fehler beim \xC3\x96"
                               "ffnen der Quelldatei \"" +
                                   path("fehlt.auf") + "\"");
    }
    const std::string source = writeFile("quelle.auf", "neu");
    try {
        // The temporary file is created beside the target, so a missing directory shows up as an
        // error opening the target.
        copyFile(source, path("kein/ordner/ziel.auf"));
        ADD_FAILURE() << "no error";
    } catch (const rtl::EInOutError& e) {
        EXPECT_EQ(e.Message(), "Fehler beim \xC3\x96"
                               "ffnen der Zieldatei \"" +
                                   path("kein/ordner/ziel.auf") + "\"");
    }
    // A damaged compressed file: the copy fails and the target stays.
    writeFile("lz/daten.txt", std::string(5000, 'x') + "Ende");
    int status = 0;
    runCommand("cd " + shellQuote(path("lz")) + " && mscompress daten.txt", &status);
    std::string packed = readFile(path("lz/daten.txt_"));
    // Cutting three bytes off the end leaves the header intact. It still promises 5004 bytes, the
    // 5000 x's and "Ende", so the expanded size falls short and the copy is refused.
    writeFile("kaputt.ab_", packed.substr(0, packed.size() - 3));
    try {
        copyFile(path("kaputt.ab_"), target);
        ADD_FAILURE() << "no error";
    } catch (const rtl::EInOutError& e) {
        EXPECT_EQ(e.Message(), "Fehler beim Kopieren der Datei \"" + path("kaputt.ab_") + "\"");
    }
    EXPECT_EQ(readFile(target), "alt");
}

TEST_F(Files, ADatabaseOpenInAnotherProcessIsNotReplaced)
{
    const std::string db = writeFile("auftrag.auf", "VAD0IVEZOVAZ live");
    const std::string backup = writeFile("sicherung.auf", "VAD0IVEZOVAZ backup");
    // The child shares the file with everyone, so an ordinary open would succeed; the copy must
    // refuse because the file is in use at all.
    pid_t child = holdInChild(db, rtl::LockedFile::Share::DenyNone);
    try {
        copyFile(backup, db);
        ADD_FAILURE() << "no error";
    } catch (const rtl::EInOutError& e) {
        EXPECT_NE(e.Message().find("wird von einem anderen Programm verwendet"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(readFile(db), "VAD0IVEZOVAZ live");
    stop(child);
    // With the holder gone the same copy goes through, so the refusal came from the open file and
    // nothing else.
    EXPECT_TRUE(copyFile(backup, db));
    EXPECT_EQ(readFile(db), "VAD0IVEZOVAZ backup");
}

TEST_F(Files, CopyReportsProgressAndAStopReplacesNothing)
{
    const std::string big(300000, 'x');
    const std::string source = writeFile("gross.auf", big);
    const std::string target = writeFile("ziel.auf", "alt");
    std::vector<std::pair<int64_t, int64_t>> steps;
    ASSERT_TRUE(copyFile(source, target, [&](int64_t done, int64_t total) {
        steps.emplace_back(done, total);
        return true;
    }));
    EXPECT_EQ(readFile(target), big);
    // One report comes before the first block, and 300000 bytes need several blocks of 65536, so
    // at least three are certain.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.front(), std::make_pair(int64_t(0), int64_t(big.size())));
    EXPECT_EQ(steps.back(), std::make_pair(int64_t(big.size()), int64_t(big.size())));
    // Each report follows a block that held data, so the count has to grow strictly; the end of
    // the file is not reported again.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_GT(steps[i].first, steps[i - 1].first);

    // Stopped half-way: the target keeps its content, no temporary file stays.
    writeFile("ziel.auf", "alt");
    // Reports of 0 and 65536 pass, and 131072 stops the copy after two full blocks.
    EXPECT_THROW(copyFile(source, target, [](int64_t done, int64_t) { return done < 100000; }), rtl::EAbort);
    EXPECT_EQ(readFile(target), "alt");
    // A leftover temporary file would be called "ziel.auf.tmp-" and more, so it would raise this
    // count to 2.
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        copies += entry.path().filename().string().find("ziel") != std::string::npos;
    EXPECT_EQ(copies, 1);
}

TEST_F(Files, VersionsAndTheVersionPage)
{
    const std::string version = appVersion();
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
    EXPECT_EQ(getFileVersion(), appVersion());
    EXPECT_EQ(getFileVersion(path("fehlt.exe")), "");
    EXPECT_EQ(getFileVersion(writeFile("x.exe", "MZ")), "0");
    writeFile("prog/ostrafin.bin", "ELF");
    // Makes the file just written count as the running program, so the next line goes through the
    // comparison of file identities and not the empty-name shortcut.
    setProgramFilePath(prog + "ostrafin.bin");
    EXPECT_EQ(getFileVersion(prog + "ostrafin.bin"), appVersion());
    setApplicationTitle("Ostrafin Büro");
    const std::string url = versionPageUrl();
    // Searching backwards from position 0 tests whether the address starts with this text. The ü
    // appears as the single byte FC, not as its two UTF-8 bytes.
    EXPECT_EQ(url.rfind(versionPageBase + "ver.php?e=ostrafin&v=" + appVersion() + "&t=Ostrafin%20B%FCro&d=", 0), 0u)
        << url;
    // The date changes with each run, so only its ten characters are counted.
    EXPECT_EQ(url.size(),
              (versionPageBase + "ver.php?e=ostrafin&v=" + appVersion() + "&t=Ostrafin%20B%FCro&d=").size() + 10)
        << "the file date dd.mm.yyyy";
}

}  // namespace
