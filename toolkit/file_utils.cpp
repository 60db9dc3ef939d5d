/*
 * Reads file types, replaces and copies files, and reports the program's version. Both writers
 * fill a temporary file beside the target and rename it over the target as the last step, so an
 * error or a stop on the way leaves the old file as it was. The temporary file's destructor does
 * the cleaning up on every path that does not reach the rename. The version functions recognise
 * the running program by its file's identity and feed the address of the version page.
 */
#include "toolkit/file_utils.h"

#include "toolkit/application.h"
#include "toolkit/file_types.h"
#include "toolkit/paths.h"
#include "toolkit/text.h"

#include "platform/rtl/dateutils.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/locked_file.h"
#include "platform/rtl/strings.h"

#include <mspack.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#ifndef OSTRAFIN_VERSION
#define OSTRAFIN_VERSION "0.0.0"
#endif

namespace toolkit {

std::string getFileType(const std::string& fileName)
{
    if (fileName.empty())
        return {};
    const std::string path = toNativePath(fileName);
    rtl::LockedFile file;
    int rc = file.Open(path, rtl::LockedFile::Access::Read, rtl::LockedFile::Share::DenyNone,
                       rtl::LockedFile::Disposition::OpenExisting);
    // Tested before the general error, so that a file held by someone else is told apart from one
    // that is absent or unreadable.
    if (rc == rtl::LockedFile::kSharingViolation)
        return "-";
    if (rc != 0)
        return {};
    char head[12] = {};
    int64_t done = 0;
    if (file.ReadAt(head, sizeof head, 0, &done) != 0 || done <= 0)
        return {};
    // The whole array is passed even if fewer bytes were read; the remainder is still zero.
    return getBufType(std::string_view(head, sizeof head));
}

namespace {

// A temporary file beside target; removed again unless committed.
class TempBeside {
public:
    explicit TempBeside(const std::string& target)
    {
        // It has to lie in the target's directory because rename works only within one file
        // system. mkostemp writes the chosen name over the X's, so FPath then holds the real path.
        FPath = target + ".tmp-XXXXXX";
        FFd = ::mkostemp(FPath.data(), O_CLOEXEC);
        // With no file created, an empty path keeps the destructor from unlinking anything.
        if (FFd < 0)
            FPath.clear();
    }
    ~TempBeside()
    {
        if (FFd >= 0)
            ::close(FFd);
        if (!FPath.empty())
            ::unlink(FPath.c_str());
    }
    bool ok() const { return FFd >= 0; }
    int fd() const { return FFd; }
    const std::string& path() const { return FPath; }

    bool writeAll(const char* p, size_t n)
    {
        while (n > 0) {
            // write may take only part of the data or be interrupted by a signal, so the loop
            // advances by what was really written.
            ssize_t w = ::write(FFd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    // Syncs, closes and renames the file over target.
    bool commit(const std::string& target, mode_t mode)
    {
        // mkostemp creates the file for its owner only, so the wanted mode is set here. The
        // content is synced before the rename, so that after a crash the target's name does not
        // stand for data that never reached the disk.
        if (::fchmod(FFd, mode) != 0 || ::fsync(FFd) != 0)
            return false;
        int fd = FFd;
        // Given up before the close, so the destructor cannot close the same descriptor twice. If
        // the close fails, FPath is still set and the file is removed.
        FFd = -1;
        if (::close(fd) != 0)
            return false;
        if (::rename(FPath.c_str(), target.c_str()) != 0)
            return false;
        // The temporary name is gone after the rename, so the destructor must not try to remove
        // it.
        FPath.clear();
        std::string dir = extractFilePath(target);
        int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Syncing the directory makes the rename itself durable. Its result is ignored because the
        // target has already been replaced by then.
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        return true;
    }

    // Reopens the file by name (after another writer filled it).
    void closeHandle()
    {
        if (FFd >= 0)
            ::close(FFd);
        // If this open fails, FFd is -1 and ok() turns false, which copyFile tests before it uses
        // the descriptor.
        FFd = ::open(FPath.c_str(), O_RDWR | O_CLOEXEC);
    }

private:
    std::string FPath;
    int FFd = -1;
};

mode_t defaultMode()
{
    // umask can be read only by setting it, so it is zeroed and put back at once. A mask of 022
    // gives mode 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

[[noreturn]] void raiseIo(const std::string& text, const std::string& name, int error = 0)
{
    throw rtl::EInOutError(text + " \"" + name + "\"", error);
}

}  // namespace

void saveFileReplacing(const std::string& fileName, std::string_view bytes)
{
    const std::string path = toNativePath(fileName);
    struct stat st {};
    // An existing file keeps its permission bits; a new one gets what the process's umask allows.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : defaultMode();
    TempBeside temp(path);
    if (!temp.ok() || !temp.writeAll(bytes.data(), bytes.size()) || !temp.commit(path, mode)) {
        // Saved first, because building the message could change errno.
        int error = errno;
        throw rtl::EFCreateError("Cannot create file \"" + fileName + "\". " + rtl::LockedFile::ErrorText(error));
    }
}

bool copyFile(const std::string& sourceName, const std::string& destinationName, const CopyProgress& progress)
{
    // Names that differ only in case count as the same file, before the disk is touched.
    if (rtl::AnsiSameText(sourceName, destinationName))
        return false;
    const std::string source = toNativePath(sourceName);
    const std::string destination = toNativePath(destinationName);

    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    // The literal is split after \x96 because the f's that follow would be read as further hex
    // digits.
    if (in < 0)
        raiseIo("Fehler beim \xC3\x96"
                "ffnen der Quelldatei",
                sourceName, errno);
    // Closes the source on every way out, including the exceptions below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeIn {in};
    struct stat srcStat {};
    if (::fstat(in, &srcStat) != 0 || !S_ISREG(srcStat.st_mode))
        raiseIo("Fehler beim \xC3\x96"
                "ffnen der Quelldatei",
                sourceName, errno);

    // The same file under another name (relative, "..", a link): copying
    // it onto itself would destroy it.
    struct stat dstStat {};
    const bool destinationExists = ::stat(destination.c_str(), &dstStat) == 0;
    // Device and inode together identify a file, whatever name led to it.
    if (destinationExists && dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino)
        return false;

    // A file another connection has open (a database in use) is not
    // replaced; the handle keeps others out until the copy is in place.
    rtl::LockedFile hold;
    if (destinationExists) {
        if (rtl::LockedFile::IsInUse(destination))
            throw rtl::EInOutError("Die Datei \"" + destinationName +
                                   "\" wird von einem anderen Programm verwendet und kann nicht ersetzt werden.");
        // Another process can open the file between the check above and this exclusive open, so a
        // sharing violation is handled here as well.
        int rc = hold.Open(destination, rtl::LockedFile::Access::Read, rtl::LockedFile::Share::Exclusive,
                           rtl::LockedFile::Disposition::OpenExisting);
        if (rc == rtl::LockedFile::kSharingViolation)
            throw rtl::EInOutError("Die Datei \"" + destinationName +
                                   "\" wird von einem anderen Programm verwendet und kann nicht ersetzt werden.");
    }

    TempBeside temp(destination);
    if (!temp.ok())
        raiseIo("Fehler beim \xC3\x96"
                "ffnen der Zieldatei",
                destinationName, errno);

    unsigned char head[14] = {};
    // pread does not move the file position, so the plain copy below still starts at the first
    // byte. A source shorter than 14 bytes counts as uncompressed.
    ssize_t got = ::pread(in, head, sizeof head, 0);
    const bool szdd = got == 14 && std::memcmp(head, "SZDD\x88\xF0\x27\x33", 8) == 0;
    bool copied = true;
    if (szdd) {
        msszdd_decompressor* lz = mspack_create_szdd_decompressor(nullptr);
        // The decompressor opens both files by name, which is why the temporary file is reopened
        // afterwards to look at its size.
        copied = lz && lz->decompress(lz, const_cast<char*>(source.c_str()), const_cast<char*>(temp.path().c_str())) ==
                           MSPACK_ERR_OK;
        if (lz)
            mspack_destroy_szdd_decompressor(lz);
        temp.closeHandle();
        // A damaged or cut file can expand "successfully" to fewer bytes
        // than its header promises.
        const uint32_t expected =
            uint32_t(head[10]) | uint32_t(head[11]) << 8 | uint32_t(head[12]) << 16 | uint32_t(head[13]) << 24;
        // The promised size is stored low byte first: 88 13 00 00 means 0x1388, or 5000 bytes.
        struct stat out {};
        copied = copied && temp.ok() && ::fstat(temp.fd(), &out) == 0 && uint64_t(out.st_size) == expected;
    } else {
        char buffer[1 << 16];
        int64_t done = 0;
        // Reported once before anything is read, so a copy can be refused at the start.
        if (progress && !progress(0, srcStat.st_size))
            throw rtl::EAbort("Operation aborted");
        for (;;) {
            ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                copied = false;
                break;
            }
            if (n == 0)
                break;
            if (!temp.writeAll(buffer, static_cast<size_t>(n))) {
                copied = false;
                break;
            }
            done += n;
            // The total is never below done, even if the source grows during the copy. The
            // exception unwinds through temp, which deletes the partial file.
            if (progress && !progress(done, std::max<int64_t>(done, srcStat.st_size)))
                throw rtl::EAbort("Operation aborted");
        }
    }
    // A replaced file keeps its own mode; a new one takes the source's read, write and execute
    // bits without the special ones.
    const mode_t mode = destinationExists ? (dstStat.st_mode & 07777) : (srcStat.st_mode & 0777);
    if (!copied || !temp.commit(destination, mode))
        raiseIo("Fehler beim Kopieren der Datei", sourceName, errno);
    return true;
}

std::string appVersion()
{
    // The build's "a.b.c" with the build number 0, always four numbers.
    std::string v = OSTRAFIN_VERSION;
    int parts = 1;
    for (char c : v)
        parts += c == '.';
    for (; parts < 4; ++parts)
        v += ".0";
    return v;
}

std::string getFileVersion(const std::string& fileName)
{
    if (fileName.empty())
        return appVersion();
    const std::string path = toNativePath(fileName);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    struct stat self {};
    // Compared by device and inode, so a link to the program also gives its version.
    if (::stat(programFilePath().c_str(), &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino)
        return appVersion();
    return "0";
}

// Read on each call of versionPageUrl. The page name is appended directly, so a replacement needs
// its trailing slash.
std::string versionPageBase = "https://www.kelvora.de/";

std::string versionPageUrl()
{
    std::string name = extractFileName(programFilePath());
    // Cut at the first dot: "ostrafin.bin" becomes "ostrafin".
    size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    std::string date;
    struct stat st {};
    struct tm local {};
    // tm_year counts from 1900 and tm_mon from 0, so 111 and 11 mean December 2011. The date stays
    // empty if the program file cannot be examined.
    if (::stat(programFilePath().c_str(), &st) == 0 && ::localtime_r(&st.st_mtime, &local))
        date = rtl::DateToStr(rtl::EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    return urlEncode(versionPageBase + "ver.php?e=" + name + "&v=" + getFileVersion() + "&t=" + applicationTitle() +
                     "&d=" + date);
}

}  // namespace toolkit
