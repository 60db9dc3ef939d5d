/*
 * Wraps one Linux file descriptor together with a table, FHeld, of the byte ranges locked through
 * it. Open gets a descriptor from OpenDescriptor, takes the share locks on it and only then stores
 * it in FFd; reads, writes and range locks return EBADF until that has happened. Reopen goes the
 * same way and then locks the ranges in FHeld again. LockRange and UnlockRange keep that table in
 * step with the kernel, and the probes consult both. The write hook and the observer are shared by
 * the whole process: the first runs before a write and can refuse it, the second hears of
 * completed operations.
 */
#include "platform/rtl/locked_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

namespace {

// Guards the two callbacks below, which are process-wide and may be set on one thread while
// another does I/O.
std::mutex gHookMutex;
LockedFile::WriteHook gWriteHook;
LockedFile::IoObserver gIoObserver;

void Observe(const LockedFile::IoEvent& event)
{
    // The observer is copied under the mutex and called after it is released. The mutex is not
    // recursive, so an observer that wrote through a LockedFile or called SetIoObserver would
    // deadlock if it were still held. An observer that has just been replaced may therefore still
    // receive an event already under way.
    LockedFile::IoObserver observer;
    {
        std::lock_guard<std::mutex> guard(gHookMutex);
        observer = gIoObserver;
    }
    if (observer)
        observer(event);
}

bool Overlaps(int64_t a, int64_t aCount, int64_t b, int64_t bCount)
{
    // Both ranges are half open, so ranges that merely touch do not overlap: 0 with count 10 and
    // 10 with count 5 fail the second test, 10 < 10. The counts are expected to be at least 1.
    return a < b + bCount && b < a + aCount;
}

}  // namespace

LockedFile::~LockedFile()
{
    // Closing the descriptor also lets the kernel drop the share and range locks that belong to
    // it, so they need no unlocking one by one.
    if (FFd >= 0)
        ::close(FFd);
}

void LockedFile::SetWriteHook(WriteHook hook)
{
    std::lock_guard<std::mutex> guard(gHookMutex);
    gWriteHook = std::move(hook);
}

void LockedFile::SetIoObserver(IoObserver observer)
{
    std::lock_guard<std::mutex> guard(gHookMutex);
    gIoObserver = std::move(observer);
}

// Sets, converts or (with F_UNLCK) releases a lock without waiting. A conflict comes back as plain
// EAGAIN or EACCES; the callers turn it into kSharingViolation or kLockViolation, since only they
// know which kind of lock it was.
int LockedFile::SetLock(int fd, short type, int64_t offset, int64_t count)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = count;
    // The kernel rejects the open-file-description lock commands with EINVAL unless l_pid is 0.
    fl.l_pid = 0;
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno == EINTR)
            continue;
        return errno;
    }
    return 0;
}

// Maps the share mode to locks on the two reserved bytes. Each open locks the read byte, and a
// ReadWrite open also locks the write byte; a deny mode asks for the strong type on the byte it
// denies. Example: a ReadWrite, DenyNone handle holds read locks on both bytes. A later DenyWrite
// open through a writable descriptor shares the read byte but wants a write lock on the write
// byte, which conflicts, so it gets kSharingViolation. When the second lock fails the first is
// still held, and the caller must close fd to drop it.
int LockedFile::TakeShareLocks(int fd, bool writable, Access access, Share share)
{
    // A read-only descriptor can hold read locks only; its deny modes then
    // cannot exclude readers (documented degradation).
    const short strong = writable ? F_WRLCK : F_RDLCK;
    short readType = F_RDLCK;
    short writeType = access == Access::ReadWrite ? F_RDLCK : F_UNLCK;
    if (share == Share::Exclusive || share == Share::DenyRead)
        readType = strong;
    if (share == Share::Exclusive || share == Share::DenyWrite)
        writeType = strong;
    int rc = SetLock(fd, readType, ShareReadByte, 1);
    if (rc == 0 && writeType != F_UNLCK)
        rc = SetLock(fd, writeType, ShareWriteByte, 1);
    if (rc == EAGAIN || rc == EACCES)
        return kSharingViolation;
    return rc;
}

// Relies on FPath and FAccess, so both must be set before the call. The outputs are written only
// on success, and the caller then owns the descriptor.
int LockedFile::OpenDescriptor(int* fd, bool* writable, Disposition disposition) const
{
    int flags = O_CLOEXEC;
    if (disposition != Disposition::OpenExisting)
        flags |= O_CREAT;
    // O_TRUNC is left out on purpose even for CreateAlways: emptying the file is left to Open,
    // once it holds the share locks.
    int result = ::open(FPath.c_str(), flags | O_RDWR, 0644);
    // Only a Read open may fall back to a read-only descriptor, and only when permission or a
    // read-only file system was the obstacle. Other errors, such as ENOENT, are returned as they
    // are.
    if (result < 0 && FAccess == Access::Read && (errno == EACCES || errno == EROFS || errno == EPERM))
        result = ::open(FPath.c_str(), flags | O_RDONLY, 0644);
    if (result < 0)
        return errno;
    int accMode = ::fcntl(result, F_GETFL) & O_ACCMODE;
    *writable = accMode == O_RDWR;
    *fd = result;
    return 0;
}

int LockedFile::Open(const std::string& path, Access access, Share share, Disposition disposition)
{
    // An open handle is refused rather than replaced, because replacing it would lose the
    // descriptor and the locks tied to it.
    if (FFd >= 0)
        return EBUSY;
    if (path.empty())
        return ENOENT;
    // Stored before the descriptor exists because OpenDescriptor reads them. They stay set when
    // the open fails; IsOpen depends on FFd alone.
    FPath = path;
    FAccess = access;
    FShare = share;
    int fd = -1;
    bool writable = false;
    int rc = OpenDescriptor(&fd, &writable, disposition);
    if (rc != 0)
        return rc;
    struct stat st;
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return EINVAL;
    }
    rc = TakeShareLocks(fd, writable, access, share);
    // The truncation of CreateAlways happens only after the share locks
    // are held, so a file that another handle has open is never emptied.
    if (rc == 0 && disposition == Disposition::CreateAlways && ::ftruncate(fd, 0) != 0)
        rc = errno;
    // Closing the descriptor also drops a share lock that was taken before the step that failed.
    if (rc != 0) {
        ::close(fd);
        return rc;
    }
    FFd = fd;
    FWritableFd = writable;
    FHeld.clear();
    Observe({IoEvent::Kind::Open, FPath});
    // The truncation is reported as its own event after Open, so a recorder sees the file become
    // empty at this point.
    if (disposition == Disposition::CreateAlways)
        Observe({IoEvent::Kind::SetSize, FPath, 0});
    return 0;
}

int LockedFile::Close()
{
    if (FFd < 0) {
        // A handle left broken by a failed Reopen gets here too: closing it gives up the ranges it
        // still owed.
        FHeld.clear();
        return EBADF;
    }
    // FFd is cleared before the close, so the handle counts as closed whatever close returns.
    // Linux has released the number even when close reports EINTR; trying again could close a
    // descriptor another thread has just been given.
    int fd = FFd;
    FFd = -1;
    FHeld.clear();
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

int LockedFile::Reopen()
{
    if (FPath.empty())
        return EBADF;
    // The new descriptor is opened while the old one is still in place, so a path that can no
    // longer be opened leaves the handle and its locks untouched.
    int fd = -1;
    bool writable = false;
    int rc = OpenDescriptor(&fd, &writable, Disposition::OpenExisting);
    // (A handle left broken by a failed reopen has FFd -1 and keeps the
    // ranges it owes in FHeld.)
    if (rc != 0)
        return rc;
    // The old descriptor is given up first: its share and byte locks would
    // otherwise conflict with the ones taken again on the new descriptor.
    std::map<int64_t, int64_t> held = FHeld;
    // The old number may already have been handed out again, to the new
    // descriptor itself: then the old one is gone and must not be closed.
    if (FFd >= 0 && FFd != fd)
        ::close(FFd);
    FFd = -1;
    FHeld.clear();
    rc = TakeShareLocks(fd, writable, FAccess, FShare);
    if (rc == 0) {
        for (const auto& [offset, count] : held) {
            // The lock type follows the new descriptor, which may have become read-only since the
            // ranges were first locked; a write lock would then be refused.
            rc = SetLock(fd, writable ? F_WRLCK : F_RDLCK, offset, count);
            if (rc != 0)
                break;
        }
    }
    if (rc != 0) {
        // The handle stays broken and still owes these locks: a later
        // reopen must take all of them again, never fewer.
        ::close(fd);
        FHeld = std::move(held);
        // A share conflict from TakeShareLocks is already kSharingViolation and passes through
        // unchanged; only a raw conflict on a byte range is translated here.
        return rc == EAGAIN || rc == EACCES ? kLockViolation : rc;
    }
    FFd = fd;
    FWritableFd = writable;
    FHeld = std::move(held);
    return 0;
}

int LockedFile::ReadAt(void* buffer, int64_t count, int64_t pos, int64_t* done) const
{
    *done = 0;
    if (FFd < 0)
        return EBADF;
    if (count < 0 || pos < 0)
        return EINVAL;
    auto* p = static_cast<uint8_t*>(buffer);
    // Example: 100 bytes asked for at 4000 in a file of 4050 bytes. The first pread can give 50,
    // the next gives 0 at the end of the file, and the result is 0 with *done at 50. Callers must
    // compare *done with count, because a short read is no error. After a failure *done still
    // tells how many bytes arrived.
    while (*done < count) {
        ssize_t n = ::pread(FFd, p + *done, size_t(count - *done), off_t(pos + *done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        *done += n;
    }
    return 0;
}

int LockedFile::WriteAt(const void* buffer, int64_t count, int64_t pos)
{
    if (FFd < 0)
        return EBADF;
    if (count < 0 || pos < 0)
        return EINVAL;
    // The descriptor alone does not decide this: a Read handle often has a read-write descriptor
    // for the sake of its locks and must still refuse to write.
    if (FAccess == Access::Read || !FWritableFd)
        return EBADF;
    {
        // Copied out under the mutex and run without it, as in Observe. The hook runs once per
        // call, not once per pwrite, so it sees the full count even if the kernel splits the
        // write.
        WriteHook hook;
        {
            std::lock_guard<std::mutex> guard(gHookMutex);
            hook = gWriteHook;
        }
        if (hook) {
            int rc = hook(*this, pos, count);
            if (rc != 0)
                return rc;
        }
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(FFd, p + done, size_t(count - done), off_t(pos + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A result of 0 makes no progress, and going round again could loop for ever.
        if (n == 0)
            return ENOSPC;
        done += n;
    }
    // Reached only when the last byte is written. The event points at the caller's buffer, so an
    // observer that wants to keep the bytes must copy them during the call.
    Observe({IoEvent::Kind::Write, FPath, pos, buffer, count});
    return 0;
}

namespace {

// The pieces after the first done bytes, in at most IOV_MAX at a time.
size_t SkipDone(std::vector<struct iovec>& rest, size_t first, int64_t done)
{
    // Example: pieces of 4, 6 and 2 bytes with 7 done. The first is used up, leaving 3, which is
    // less than 6, so the loop stops at the second; its base moves on by 3 and its length drops to
    // 3. The >= also steps over empty pieces that follow the finished ones.
    while (first < rest.size() && done >= int64_t(rest[first].iov_len)) {
        done -= int64_t(rest[first].iov_len);
        ++first;
    }
    if (first < rest.size() && done > 0) {
        rest[first].iov_base = static_cast<uint8_t*>(rest[first].iov_base) + done;
        rest[first].iov_len -= size_t(done);
    }
    return first;
}

int64_t TotalOf(const struct iovec* pieces, int count)
{
    int64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += int64_t(pieces[i].iov_len);
    return total;
}

}  // namespace

int LockedFile::WriteGatherAt(const struct iovec* pieces, int count, int64_t pos)
{
    if (FFd < 0)
        return EBADF;
    if (count < 0 || pos < 0)
        return EINVAL;
    if (FAccess == Access::Read || !FWritableFd)
        return EBADF;
    // Summed after count is known not to be negative. The total drives the loop below and is what
    // the hook and the observer are told.
    const int64_t total = TotalOf(pieces, count);
    {
        WriteHook hook;
        {
            std::lock_guard<std::mutex> guard(gHookMutex);
            hook = gWriteHook;
        }
        if (hook) {
            int rc = hook(*this, pos, total);
            if (rc != 0)
                return rc;
        }
    }
    // A working copy, because SkipDone shortens a piece that was written in part. The caller's
    // array is const and is read again below to build the event.
    std::vector<struct iovec> rest(pieces, pieces + count);
    size_t first = 0;
    int64_t done = 0;
    while (done < total) {
        // The kernel refuses more than IOV_MAX pieces in one call. With a limit of 1024, 2500
        // pieces go out as 1024, 1024 and 452 if nothing is written short.
        const int n = int(std::min<size_t>(rest.size() - first, IOV_MAX));
        ssize_t got = ::pwritev(FFd, rest.data() + first, n, off_t(pos + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return ENOSPC;
        done += got;
        first = SkipDone(rest, first, got);
    }
    // Fetched here instead of through Observe so that the pieces are joined into one buffer only
    // when somebody listens.
    IoObserver observer;
    {
        std::lock_guard<std::mutex> guard(gHookMutex);
        observer = gIoObserver;
    }
    if (observer) {
        // One event with all the bytes, as a single write would give it.
        std::vector<uint8_t> bytes;
        bytes.reserve(size_t(total));
        for (int i = 0; i < count; ++i) {
            const auto* p = static_cast<const uint8_t*>(pieces[i].iov_base);
            bytes.insert(bytes.end(), p, p + pieces[i].iov_len);
        }
        observer({IoEvent::Kind::Write, FPath, pos, bytes.data(), total});
    }
    return 0;
}

int LockedFile::ReadScatterAt(const struct iovec* pieces, int count, int64_t pos, int64_t* done) const
{
    *done = 0;
    if (FFd < 0)
        return EBADF;
    if (count < 0 || pos < 0)
        return EINVAL;
    const int64_t total = TotalOf(pieces, count);
    // Copied for the same reason as in WriteGatherAt: a short preadv can end inside a piece, and
    // the next call must go on from that byte.
    std::vector<struct iovec> rest(pieces, pieces + count);
    size_t first = 0;
    while (*done < total) {
        const int n = int(std::min<size_t>(rest.size() - first, IOV_MAX));
        ssize_t got = ::preadv(FFd, rest.data() + first, n, off_t(pos + *done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        *done += got;
        first = SkipDone(rest, first, got);
    }
    return 0;
}

int LockedFile::GetSize(int64_t* size) const
{
    struct stat st;
    if (FFd < 0)
        return EBADF;
    if (::fstat(FFd, &st) != 0)
        return errno;
    *size = st.st_size;
    return 0;
}

int LockedFile::SetSize(int64_t size)
{
    if (FFd < 0)
        return EBADF;
    // The same double test as for writes, since changing the size is a write too.
    if (!FWritableFd || FAccess == Access::Read)
        return EBADF;
    while (::ftruncate(FFd, off_t(size)) != 0) {
        if (errno == EINTR)
            continue;
        return errno;
    }
    Observe({IoEvent::Kind::SetSize, FPath, size});
    return 0;
}

int LockedFile::Sync(bool dataOnly)
{
    if (FFd < 0)
        return EBADF;
    // fdatasync may leave out metadata that is not needed to read the data back, such as the
    // modification time; fsync flushes that as well.
    int rc = dataOnly ? ::fdatasync(FFd) : ::fsync(FFd);
    if (rc != 0)
        return errno;
    Observe({IoEvent::Kind::Sync, FPath});
    return 0;
}

int LockedFile::LockRange(int64_t offset, int64_t count)
{
    if (FFd < 0)
        return EBADF;
    // Length 0 means "to the end of the file" to the kernel; never pass it.
    if (count < 1 || offset < 0 || offset > ShareReadByte - count)
        return EINVAL;
    // The kernel would let the same open file description lock its own bytes again and simply
    // report success, so the refusal of a second lock has to come from the table.
    if (HeldOverlaps(offset, count))
        return kLockViolation;
    int rc = SetLock(FFd, FWritableFd ? F_WRLCK : F_RDLCK, offset, count);
    if (rc != 0)
        return rc == EAGAIN || rc == EACCES ? kLockViolation : rc;
    // Recorded only after the kernel has granted the lock, so a refused range never enters the
    // table.
    FHeld.emplace(offset, count);
    return 0;
}

int LockedFile::UnlockRange(int64_t offset, int64_t count)
{
    if (FFd < 0)
        return EBADF;
    // The kernel would accept an unlock of part of a range and split the lock. With 100 held for
    // 10 bytes, unlocking 100 for 5 is refused here instead, which keeps table and kernel equal.
    auto held = FHeld.find(offset);
    if (held == FHeld.end() || held->second != count)
        return kLockViolation;
    int rc = SetLock(FFd, F_UNLCK, offset, count);
    if (rc != 0)
        return rc;
    // Erased last: if the kernel call fails, the range stays on record as held.
    FHeld.erase(held);
    return 0;
}

bool LockedFile::HoldsRange(int64_t offset, int64_t count) const
{
    // Answers from the table without asking the kernel, and only for an exact match: with 100 held
    // for 10 bytes, asking for 100 and 5 gives false.
    auto held = FHeld.find(offset);
    return held != FHeld.end() && held->second == count;
}

bool LockedFile::HeldOverlaps(int64_t offset, int64_t count) const
{
    // Held ranges do not overlap one another: only the last one starting
    // before the end of the range asked for can reach into it.
    auto after = FHeld.lower_bound(offset + count);
    if (after == FHeld.begin())
        return false;
    // Example: 10 and 20 are held with 5 bytes each. For 14 with count 2, lower_bound(16) finds
    // 20, and the range before it, 10 to 14, shares byte 14. For 15 with count 5 the same
    // neighbour is tested and ends just before 15, so the answer is false.
    const auto& [heldOffset, heldCount] = *std::prev(after);
    return Overlaps(heldOffset, heldCount, offset, count);
}

bool LockedFile::IsRangeLocked(int64_t offset, int64_t count) const
{
    if (FFd < 0 || count < 1)
        return false;
    // The table has to be asked first, since F_OFD_GETLK does not report locks of the asking open
    // file description itself.
    if (HeldOverlaps(offset, count))
        return true;
    return IsRangeLockedByOthers(offset, count);
}

bool LockedFile::IsRangeLockedByOthers(int64_t offset, int64_t count) const
{
    if (FFd < 0 || count < 1)
        return false;
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    // The probe uses the type LockRange would take. A write probe meets read and write locks of
    // others; a read probe, on a read-only descriptor, meets only write locks.
    fl.l_type = FWritableFd ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = count;
    while (::fcntl(FFd, F_OFD_GETLK, &fl) != 0) {
        if (errno == EINTR)
            continue;
        // A probe that cannot ask the kernel answers "locked": callers then
        // wait or refuse instead of assuming a free byte.
        return true;
    }
    // The kernel overwrites fl with a conflicting lock, or sets only l_type to F_UNLCK when there
    // is none.
    return fl.l_type != F_UNLCK;
}

int LockedFile::DeletePath(const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        return errno;
    Observe({IoEvent::Kind::Delete, path});
    return 0;
}

int LockedFile::RenameNoReplace(const std::string& from, const std::string& to)
{
    // The kernel checks for the target and renames in one step, so no other process can create the
    // name in between, as it could after a separate existence test.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return errno;
    Observe({IoEvent::Kind::Rename, from, 0, nullptr, 0, &to});
    return 0;
}

int LockedFile::SyncFolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // Examples: "data/a.db" gives "data", "/a.db" gives "/", and a bare "a.db" gives ".", the
    // current folder.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // errno is saved before close, which could overwrite it.
    int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

int LockedFile::SyncPath(const std::string& path)
{
    // A fresh read-only descriptor is enough: syncing acts on the file, so data written through
    // other descriptors is flushed too.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int rc = ::fdatasync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (rc == 0)
        Observe({IoEvent::Kind::Sync, path});
    return rc;
}

int LockedFile::ReplacePath(const std::string& from, const std::string& to)
{
    // The data must reach the disk before the name moves; the other way round, a power loss could
    // leave the new name on a file whose contents were never stored.
    if (int rc = SyncPath(from); rc != 0)
        return rc;
    if (::rename(from.c_str(), to.c_str()) != 0)
        return errno;
    Observe({IoEvent::Kind::Rename, from, 0, nullptr, 0, &to});
    // An error from here comes after the rename has taken effect, so a non-zero result does not
    // prove that the old file is still at to.
    return SyncFolderOf(to);
}

bool LockedFile::Identity(const std::string& path, uint64_t* device, uint64_t* inode)
{
    struct stat st;
    // stat follows symbolic links, so two different paths that lead to one file give the same
    // pair.
    if (::stat(path.c_str(), &st) != 0)
        return false;
    *device = uint64_t(st.st_dev);
    *inode = uint64_t(st.st_ino);
    return true;
}

bool LockedFile::IsInUse(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Every open of this layer holds at least a read lock on the share read
    // byte; asking for a write lock there finds any of them.
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = ShareReadByte;
    fl.l_len = 1;
    // F_OFD_GETLK only tests, so a read-only descriptor may ask about a write lock it could not
    // take. This descriptor is an open file description of its own, which is why handles of the
    // same process are found too. A failed probe counts as in use.
    bool inUse = ::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
    ::close(fd);
    return inUse;
}

std::string LockedFile::ErrorText(int error)
{
    // These two values are tested first because Linux uses 32 and 33 as errno numbers of its own
    // (EPIPE and EDOM), and strerror_r would give their unrelated texts.
    if (error == kSharingViolation)
        return "The file is in use by another handle (sharing violation)";
    if (error == kLockViolation)
        return "The byte range is locked (lock violation)";
    char buf[256];
    // This is the GNU form of strerror_r, which may return a pointer to a fixed string and leave
    // buf unused, so the returned pointer is the one to read.
    const char* text = ::strerror_r(error, buf, sizeof buf);
    return text ? std::string(text) : std::string();
}

}  // namespace rtl
