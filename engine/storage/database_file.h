// The operating-system file of a disk database: create and open with access
// and share modes, positioned reads and writes, size, flush, byte locks and
// the search for the database signature.  Every failed operation first
// checks the handle and reopens the file when it became unusable (taking
// every held lock again), then tries once more; only then does it raise.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/storage/storage_support.h"
#include "platform/rtl/locked_file.h"

namespace engine {

extern const char kDatabaseSignature[17];  // "VAD0IVEZOVAZIDAR"

class TDIZDatabaseFile {
public:
    explicit TDIZDatabaseFile(WaitServices* waits = nullptr);
    ~TDIZDatabaseFile();
    TDIZDatabaseFile(const TDIZDatabaseFile&) = delete;
    TDIZDatabaseFile& operator=(const TDIZDatabaseFile&) = delete;

    // Creates a new empty file, read/write and exclusive.  An existing file
    // of that name is replaced (also when read-only) unless some handle has
    // it open: then the call raises 30361 "in use" and the file is kept.
    void CreateAndOpenFile(const std::string& fileName);
    void OpenFile(const std::string& fileName, TDIZAccessMode accessMode, TDIZShareMode shareMode);
    void CloseFile();
    // Deletes the named file (never the file last opened by this object).
    void DeleteFile(const std::string& fileName);
    // Fails when the target exists.
    void RenameFile(const std::string& oldFileName, const std::string& newFileName);
    bool ReopenDatabaseFile();

    int64_t GetPosition();
    void SetPosition(int64_t value);
    int64_t GetSize();
    void SetSize(int64_t value);

    // Non-raising read: a read that stops at the end of the file succeeds
    // and leaves the rest of the buffer as it was.
    bool ReadBuffer(void* buffer, int64_t count, int64_t position);
    void ReadBuffer(void* buffer, int64_t count, int64_t position, int errorCode);
    // Writes all bytes or raises errorCode (a short write or a full disk
    // is a failure).
    void WriteBuffer(const void* buffer, int64_t count, int64_t position, int errorCode);
    // The same for bytes from several buffers that lie one after another
    // in the file (a run of pages): one system call where the kernel
    // allows, one write to the test hooks.
    void WriteBuffers(const struct iovec* pieces, int count, int64_t position, int errorCode);
    // Non-raising read into several buffers; *done receives the bytes read
    // (fewer only at the end of the file).
    bool ReadBuffers(const struct iovec* pieces, int count, int64_t position, int64_t* done);
    void FlushFileBuffers();

    bool LockByte(int64_t offset, int32_t count);
    bool UnlockByte(int64_t offset, int32_t count);
    // Probes never take or drop a lock.  A byte this handle holds probes as
    // locked.
    bool IsByteLocked(int64_t offset);
    bool IsRegionLocked(int64_t offset, int32_t count);
    // Whether another handle (of another process, or another open database
    // of this one) holds a byte of the region; this one's own locks do not
    // count.
    bool IsRegionLockedElsewhere(int64_t offset, int32_t count);

    bool FindSignature(int64_t& offset);

    const std::string& FileName() const { return FFileName; }
    bool IsOpened() const { return FIsOpened; }
    TDIZAccessMode AccessMode() const { return FAccessMode; }
    TDIZShareMode ShareMode() const { return FShareMode; }
    // The error of the last failed lock or unlock (0 after a success).
    int LastLockError() const { return FLastLockError; }
    rtl::LockedFile& Handle() { return FFile; }

private:
    void CheckOpened(const char* operation) const;
    void CheckClosed(const char* operation) const;
    int64_t CurrentSizeOrMinus1();
    [[noreturn]] void RaiseIO(int code, const char* text, std::initializer_list<MsgArg> args, int error);

    WaitServices* FWaits;
    std::string FFileName;
    TDIZAccessMode FAccessMode = TDIZAccessMode::amReadWrite;
    TDIZShareMode FShareMode = TDIZShareMode::smExclusive;
    rtl::LockedFile FFile;
    bool FIsOpened = false;
    // Written (or resized) since the last sync: a sync with nothing of this
    // handle's to write is skipped.
    std::atomic<bool> FUnsynced {false};
    int64_t FPosition = 0;
    int FLastLockError = 0;
};

}  // namespace engine
