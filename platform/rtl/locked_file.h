// A file handle with handle-owned byte-range locks and share modes.
//
// The database engine coordinates several processes through locks on single
// bytes of the database file.  Its design needs locks that belong to a
// handle, not to a process: a second lock of a byte through the same handle
// fails, two handles of one process exclude each other, closing some other
// handle of the file keeps every lock, and an unlock of a range that is not
// held exactly fails.  LockedFile gives exactly that on Linux:
//
//  - locks are open-file-description locks (F_OFD_SETLK), so the owner is
//    this handle's open file description and closing another descriptor of
//    the same file drops nothing;
//  - a table of the ranges this handle holds makes re-locks and overlaps
//    fail and unlocks match exactly;
//  - probes (IsRangeLocked) never take or drop a lock: the own table first,
//    then F_OFD_GETLK;
//  - share modes are emulated with locks on two reserved bytes far beyond
//    any data (ShareReadByte, ShareWriteByte); a conflict reports
//    kSharingViolation;
//  - every descriptor is opened with O_CLOEXEC, so programs started by the
//    application never inherit a lock.
//
// Positioned reads and writes loop over short counts and EINTR; a write
// that cannot complete (0 bytes written, ENOSPC, EIO) fails with its errno.
// No member raises: each returns 0 or an errno value (or kSharingViolation).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/uio.h>
#include <vector>

namespace rtl {

class LockedFile {
public:
    enum class Access { Read, ReadWrite };
    // What other handles may do while this one is open.
    enum class Share { Exclusive, DenyNone, DenyWrite, DenyRead };
    // OpenAlways creates a missing file and keeps an existing one as it is.
    enum class Disposition { OpenExisting, CreateAlways, OpenAlways };

    // Error value for a share-mode conflict (the value the engine reports).
    static constexpr int kSharingViolation = 32;
    // Error value for a lock that conflicts with a range this handle holds,
    // or an unlock of a range this handle does not hold exactly.
    static constexpr int kLockViolation = 33;

    // The reserved bytes of the share-mode emulation.
    static constexpr int64_t ShareReadByte = int64_t(1) << 62;
    static constexpr int64_t ShareWriteByte = ShareReadByte + 1;

    LockedFile() = default;
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Opens (or creates, truncating) the file.  Read access still opens the
    // descriptor read-write when the file permits, so that its locks are
    // real write locks; otherwise locks degrade to read locks (read-only
    // handles then do not exclude each other).
    int Open(const std::string& path, Access access, Share share, Disposition disposition);
    int Close();
    // Replaces the descriptor by a fresh one of the same path and modes and
    // takes every held lock again.  When a lock cannot be taken again the
    // new descriptor is closed, the old state stays and the error is
    // returned, so no caller goes on believing it holds a lock it lost.
    int Reopen();

    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    const std::string& Path() const { return FPath; }
    Access GetAccess() const { return FAccess; }
    Share GetShare() const { return FShare; }
    bool WritableDescriptor() const { return FWritableFd; }

    // Reads up to count bytes at pos; *done receives the bytes read (less
    // than count only at the end of the file).
    int ReadAt(void* buffer, int64_t count, int64_t pos, int64_t* done) const;
    // Writes all count bytes at pos or fails.
    int WriteAt(const void* buffer, int64_t count, int64_t pos);
    // The pieces one after another from pos, with as few system calls as
    // the kernel allows (one pwritev for up to IOV_MAX pieces): to the
    // write hook and the observer it is one write of all their bytes.
    int WriteGatherAt(const struct iovec* pieces, int count, int64_t pos);
    // Reads the bytes from pos on into the pieces one after another;
    // *done as for ReadAt.
    int ReadScatterAt(const struct iovec* pieces, int count, int64_t pos, int64_t* done) const;
    int GetSize(int64_t* size) const;
    int SetSize(int64_t size);
    // fdatasync (dataOnly) or fsync.
    int Sync(bool dataOnly);

    // Non-blocking lock of count (>= 1) bytes at offset.
    int LockRange(int64_t offset, int64_t count);
    // Releases a range held exactly as it was locked.
    int UnlockRange(int64_t offset, int64_t count);
    // True when any byte of the range is held by this handle or cannot be
    // locked because another handle holds it.  Takes and drops nothing.
    bool IsRangeLocked(int64_t offset, int64_t count) const;
    // True when another handle (of this or any other process) holds a byte
    // of the range; this handle's own locks do not count.  Takes and drops
    // nothing.
    bool IsRangeLockedByOthers(int64_t offset, int64_t count) const;
    bool HoldsRange(int64_t offset, int64_t count) const;
    size_t HeldRangeCount() const { return FHeld.size(); }

    // Test hook, called before every write of any LockedFile of the process
    // with the file, the position and the count.  A non-zero result fails
    // the write with that errno before anything is written.  The hook may
    // also end the process (crash tests).
    using WriteHook = std::function<int(const LockedFile&, int64_t pos, int64_t count)>;
    static void SetWriteHook(WriteHook hook);

    // Test hook that sees what reaches the files: called after every
    // successful open, write (with its bytes), size change and sync of any
    // LockedFile of the process, and after every successful DeletePath,
    // RenameNoReplace and ReplacePath.  A power-loss test records these
    // events and rebuilds from them the files as a disk would keep them.
    struct IoEvent {
        enum class Kind { Open, Write, SetSize, Sync, Delete, Rename };
        Kind What;
        const std::string& Path;
        int64_t Position = 0;  // Write: where; SetSize: the new size
        const void* Data = nullptr;  // Write: the bytes
        int64_t Count = 0;  // Write: how many
        const std::string* Target = nullptr;  // Rename: the new name
    };
    using IoObserver = std::function<void(const IoEvent&)>;
    static void SetIoObserver(IoObserver observer);

    // Path helpers.  Both fail instead of replacing or following anything
    // silently.
    static int DeletePath(const std::string& path);
    // Fails with EEXIST when the target exists.
    static int RenameNoReplace(const std::string& from, const std::string& to);
    // Puts the file at from in the place of the one at to (which may
    // exist): the file's data is synced first and the folder after, so a
    // power loss leaves either the old file at to or the whole new one.
    static int ReplacePath(const std::string& from, const std::string& to);
    // Syncs the data of the file at path (and its size).
    static int SyncPath(const std::string& path);
    // Syncs the folder that holds path, so that a new, deleted or renamed
    // name in it survives a power loss.
    static int SyncFolderOf(const std::string& path);
    // Identity of the file behind a path (device and inode); false when the
    // path does not exist.
    static bool Identity(const std::string& path, uint64_t* device, uint64_t* inode);
    // True when some handle (of any process) has the file at path open
    // through this layer; false also when the file cannot be opened.
    static bool IsInUse(const std::string& path);
    // The system's text for an error value.
    static std::string ErrorText(int error);

private:
    int OpenDescriptor(int* fd, bool* writable, Disposition disposition) const;
    static int TakeShareLocks(int fd, bool writable, Access access, Share share);
    static int SetLock(int fd, short type, int64_t offset, int64_t count);
    // Whether a range this handle holds overlaps offset..offset+count.
    bool HeldOverlaps(int64_t offset, int64_t count) const;

    int FFd = -1;
    bool FWritableFd = false;
    std::string FPath;
    Access FAccess = Access::ReadWrite;
    Share FShare = Share::Exclusive;
    // The ranges this handle holds, by offset (they never overlap): a
    // handle may hold hundreds (a file opened for one user only holds every
    // user's byte), and every lock and unlock looks here first.
    std::map<int64_t, int64_t> FHeld;
};

}  // namespace rtl
