/*
 * Wraps one operating-system file and turns its error codes into exceptions or false returns.
 * CreateAndOpenFile or OpenFile must come first, since the reads, writes, flushes and locks check
 * FIsOpened and raise on a closed object. When the handle reports an error, most operations call
 * ReopenDatabaseFile and repeat the call; a second failure raises through RaiseIO or returns
 * false. Reads and writes take an explicit offset, so FPosition only records where the last
 * successful one ended. FUnsynced links the writing methods to FlushFileBuffers, which skips the
 * sync while the mark is clear.
 */
#include "engine/storage/database_file.h"
#include "engine/base/error_codes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace engine {

using enum TDIZAccessMode;
using enum TDIZShareMode;

// Sixteen characters plus the terminating zero; comparisons use 16 bytes, so the terminator is not
// expected in the file.
const char kDatabaseSignature[17] = "VAD0IVEZOVAZIDAR";

namespace {

using rtl::LockedFile;

constexpr int kReopenAttempts = 3;
// The wait comes before the second and third attempts only, so a reopen that keeps failing blocks
// its caller for about two seconds plus the time of the attempts.
constexpr uint32_t kReopenDelayMs = 1000;
constexpr int64_t kSignatureChunk = 10000;
// Chunks start 10000 - 16 = 9984 bytes apart, while a candidate spans 18 bytes. FindSignature has
// to probe separately for the position that falls between two chunks.
constexpr int64_t kSignatureOverlap = 16;

LockedFile::Access ToAccess(TDIZAccessMode mode)
{
    return mode == amReadOnly ? LockedFile::Access::Read : LockedFile::Access::ReadWrite;
}

// A value other than the two named ones becomes DenyNone, the least strict sharing, so OpenFile
// rejects unknown modes before it calls this.
LockedFile::Share ToShare(TDIZShareMode mode)
{
    switch (mode) {
    case smExclusive:
        return LockedFile::Share::Exclusive;
    case smShareDenyWrite:
        return LockedFile::Share::DenyWrite;
    default:
        return LockedFile::Share::DenyNone;
    }
}

// Reads 18 bytes from p, so the caller must have that many valid. Bytes 16 and 17 must hold 76 and
// 0, the number 76 with its low byte first; this rejects places where the signature text merely
// occurs in other data.
bool IsCandidate(const uint8_t* p)
{
    if (std::memcmp(p, kDatabaseSignature, 16) != 0)
        return false;
    return p[16] == 76 && p[17] == 0;
}

}  // namespace

TDIZDatabaseFile::TDIZDatabaseFile(WaitServices* waits) : FWaits(waits) {}

// The result of Close is dropped because a destructor must not throw. Call CloseFile to learn of a
// failed close.
TDIZDatabaseFile::~TDIZDatabaseFile()
{
    if (FIsOpened)
        FFile.Close();
}

void TDIZDatabaseFile::CheckOpened(const char* operation) const
{
    if (!FIsOpened)
        RaiseDIZ(ec::CheckOpenedCannotPerformThis, "Cannot perform this operation (%s) on a closed file",
                 {std::string(operation)});
}

void TDIZDatabaseFile::CheckClosed(const char* operation) const
{
    if (FIsOpened)
        RaiseDIZ(ec::CheckClosedCannotPerformThis, "Cannot perform this operation (%s) on a opened file",
                 {std::string(operation)});
}

// Appends the error number and its text to args, so a format string must end with placeholders for
// those two. One argument gives size 3, two give 4 and five give 7. With a count that has no case,
// the text is formatted without its values, so a new count needs a new case here.
void TDIZDatabaseFile::RaiseIO(int code, const char* text, std::initializer_list<MsgArg> args, int error)
{
    std::vector<MsgArg> all(args);
    all.emplace_back(int64_t(error));
    all.emplace_back(LockedFile::ErrorText(error));
    std::string msg;
    switch (all.size()) {
    case 3:
        msg = FormatMsg(text, {all[0], all[1], all[2]});
        break;
    case 4:
        msg = FormatMsg(text, {all[0], all[1], all[2], all[3]});
        break;
    case 7:
        msg = FormatMsg(text, {all[0], all[1], all[2], all[3], all[4], all[5], all[6]});
        break;
    case 8:
        msg = FormatMsg(text, {all[0], all[1], all[2], all[3], all[4], all[5], all[6], all[7]});
        break;
    default:
        msg = FormatMsg(text, {});
    }
    throw EDIZException(code, msg);
}

// Used while an error message is being built. It neither raises nor reopens, unlike GetSize, so
// the failure being reported is not replaced by another one.
int64_t TDIZDatabaseFile::CurrentSizeOrMinus1()
{
    int64_t size = -1;
    if (FFile.GetSize(&size) != 0)
        return -1;
    return size;
}

// Needs a closed object and a name that is not blank. The old file is deleted before the new one
// is created, so if the creation then fails, the old content is already gone.
void TDIZDatabaseFile::CreateAndOpenFile(const std::string& fileName)
{
    CheckClosed("CreateFile");
    if (fileName.empty())
        RaiseDIZ(ec::DatabaseFileCreateAndOpenFileCannotCreateFile2, "Cannot create file with blank FileName");
    struct stat st;
    // When stat fails, there is nothing to replace here, and a bad path is reported by the Open
    // below.
    if (::stat(fileName.c_str(), &st) == 0) {
        // Replacing a file that another handle has open would leave that
        // handle writing to an orphaned file; refuse instead.
        if (LockedFile::IsInUse(fileName))
            RaiseIO(ec::DatabaseFileCreateAndOpenFileCannotCreateFile,
                    "Cannot create file: '%s' Error code: %d. ErrorMessage: %s", {fileName},
                    LockedFile::kSharingViolation);
        ::chmod(fileName.c_str(), (st.st_mode | S_IWUSR) & 07777);
        // The owner's write bit was set just before so that a read-only file can be replaced too.
        // The mask keeps the permission bits and drops the file type: mode 0100444 becomes 0644.
        int rc = LockedFile::DeletePath(fileName);
        if (rc != 0)
            RaiseIO(ec::DatabaseFileCreateAndOpenFileCannotCreateFile,
                    "Cannot create file: '%s' Error code: %d. ErrorMessage: %s", {fileName}, rc);
    }
    // Name and modes are stored before the open, so after a failed open FileName() already gives
    // the new name while IsOpened() stays false.
    FFileName = fileName;
    FAccessMode = amReadWrite;
    FShareMode = smExclusive;
    int rc = FFile.Open(fileName, LockedFile::Access::ReadWrite, LockedFile::Share::Exclusive,
                        LockedFile::Disposition::CreateAlways);
    if (rc != 0)
        RaiseIO(ec::DatabaseFileCreateAndOpenFileCannotCreateFile,
                "Cannot create file: '%s' Error code: %d. ErrorMessage: %s", {fileName}, rc);
    FIsOpened = true;
    FUnsynced = true;  // whatever the file holds is not known to be on the disk
    FPosition = 0;
}

void TDIZDatabaseFile::OpenFile(const std::string& fileName, TDIZAccessMode accessMode, TDIZShareMode shareMode)
{
    CheckClosed("OpenFile");
    // ToAccess and ToShare would quietly map an unknown value to ReadWrite and DenyNone, so
    // out-of-range values must be stopped here.
    if (accessMode != amReadOnly && accessMode != amReadWrite)
        RaiseDIZ(ec::OpenFileUnknownAccessMode, "Unknown Access mode: '%d'", {int64_t(accessMode)});
    if (shareMode != smExclusive && shareMode != smShareDenyNone && shareMode != smShareDenyWrite)
        RaiseDIZ(ec::OpenFileUnknownShareMode, "Unknown Share mode: '%d'", {int64_t(shareMode)});
    FFileName = fileName;
    FAccessMode = accessMode;
    FShareMode = shareMode;
    // A blank name counts as a missing file and gives the usual cannot-open error without calling
    // Open.
    int rc = fileName.empty() ? ENOENT
                              : FFile.Open(fileName, ToAccess(accessMode), ToShare(shareMode),
                                           LockedFile::Disposition::OpenExisting);
    if (rc != 0)
        RaiseIO(ec::OpenFileCannotOpenFile, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s", {fileName}, rc);
    FIsOpened = true;
    // As a result, the first flush after opening does a real sync even if this object has written
    // nothing.
    FUnsynced = true;  // whatever the file holds is not known to be on the disk
    FPosition = 0;
}

void TDIZDatabaseFile::CloseFile()
{
    CheckOpened("CloseFile");
    int rc = FFile.Close();
    // Cleared before the error check, so a failed close still leaves the object closed, and
    // neither a second CloseFile nor the destructor closes the handle again. EBADF is ignored
    // because it means the descriptor was already invalid.
    FIsOpened = false;
    if (rc != 0 && rc != EBADF)
        RaiseIO(ec::CloseFileCannotCloseFile, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s", {FFileName},
                rc);
}

void TDIZDatabaseFile::DeleteFile(const std::string& fileName)
{
    CheckClosed("DeleteFile");
    int rc = LockedFile::DeletePath(fileName);
    if (rc != 0)
        RaiseIO(ec::DeleteFileCannotDeleteFile, "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s", {fileName},
                rc);
}

// Works on an open or a closed object and leaves FFileName as it is.
void TDIZDatabaseFile::RenameFile(const std::string& oldFileName, const std::string& newFileName)
{
    int rc = LockedFile::RenameNoReplace(oldFileName, newFileName);
    if (rc != 0)
        RaiseIO(ec::RenameFileCannotRenameFile, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s",
                {oldFileName, newFileName}, rc);
}

// Returns true when the handle is usable, which need not mean that it was replaced. Callers repeat
// their operation after true; after false they report the error they already had.
bool TDIZDatabaseFile::ReopenDatabaseFile()
{
    int64_t size;
    // Asking for the size tests the handle. If that works, the handle is kept and the caller
    // simply gets a second try on it.
    if (FFile.IsOpen() && FFile.GetSize(&size) == 0)
        return true;
    for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
        if (attempt > 0)
            WaitsOrCurrent(FWaits)->SleepMs(kReopenDelayMs);
        if (FFile.Reopen() == 0)
            return true;
    }
    return false;
}

int64_t TDIZDatabaseFile::GetPosition()
{
    CheckOpened("GetPosition");
    return FPosition;
}

// There is no upper limit, so a position past the end is accepted. The value does not steer
// ReadBuffer or WriteBuffer, which take their own offset.
void TDIZDatabaseFile::SetPosition(int64_t value)
{
    CheckOpened("SetPosition");
    if (value < 0)
        RaiseDIZ(ec::SetPositionCannotSetFile,
                 "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                 {value, FFileName, FPosition, CurrentSizeOrMinus1()});
    FPosition = value;
}

int64_t TDIZDatabaseFile::GetSize()
{
    CheckOpened("GetSize");
    int64_t size = 0;
    int rc = FFile.GetSize(&size);
    if (rc != 0 && ReopenDatabaseFile())
        rc = FFile.GetSize(&size);
    if (rc != 0)
        RaiseIO(ec::GetSizeCannotGetFile, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                {FFileName}, rc);
    return size;
}

void TDIZDatabaseFile::SetSize(int64_t value)
{
    CheckOpened("SetSize");
    FUnsynced = true;
    // A negative size becomes EINVAL without touching the file, and EINVAL is not retried because
    // a reopened handle would not change the answer.
    int rc = value < 0 ? EINVAL : FFile.SetSize(value);
    if (rc != 0 && rc != EINVAL && ReopenDatabaseFile())
        rc = FFile.SetSize(value);
    if (rc != 0)
        RaiseIO(ec::SetSizeCannotTruncateFile, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                {FFileName, value}, rc);
    // The position moves to the new end of the file, wherever it was before.
    FPosition = value;
}

bool TDIZDatabaseFile::ReadBuffer(void* buffer, int64_t count, int64_t position)
{
    CheckOpened("ReadBuffer");
    int64_t done = 0;
    int rc = FFile.ReadAt(buffer, count, position, &done);
    if (rc != 0 && ReopenDatabaseFile())
        rc = FFile.ReadAt(buffer, count, position, &done);
    // Moves by the bytes actually read: 50 bytes asked for at offset 80 of a 100-byte file leave
    // the position at 100. After a failure it stays where it was.
    if (rc == 0)
        FPosition = position + done;
    return rc == 0;
}

void TDIZDatabaseFile::ReadBuffer(void* buffer, int64_t count, int64_t position, int errorCode)
{
    CheckOpened("ReadBuffer");
    int64_t done = 0;
    int rc = FFile.ReadAt(buffer, count, position, &done);
    // One immediate repeat on the same handle comes before the reopen check, so this overload
    // reads up to three times. A short read at the end of the file does not raise; the caller can
    // detect it from GetPosition.
    if (rc != 0)
        rc = FFile.ReadAt(buffer, count, position, &done);
    if (rc != 0 && ReopenDatabaseFile())
        rc = FFile.ReadAt(buffer, count, position, &done);
    if (rc != 0)
        RaiseIO(errorCode,
                "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
                "ErrorCode:%d. ErrorMessage: %s",
                {FFileName, position, count, FPosition, CurrentSizeOrMinus1()}, rc);
    FPosition = position + done;
}

void TDIZDatabaseFile::WriteBuffer(const void* buffer, int64_t count, int64_t position, int errorCode)
{
    CheckOpened("WriteBuffer");
    if (position < 0)
        RaiseDIZ(errorCode ? errorCode : ec::SetPositionCannotSetFile,
                 "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                 {position, FFileName, FPosition, CurrentSizeOrMinus1()});
    // Set before the write because a write that fails may still have changed part of the file, and
    // the next flush must then not be skipped.
    FUnsynced = true;
    int rc = FFile.WriteAt(buffer, count, position);
    // A full disk is not cured by reopening; everything else gets one more
    // try on a checked (possibly new) handle.
    if (rc != 0 && rc != ENOSPC && rc != EDQUOT && ReopenDatabaseFile())
        rc = FFile.WriteAt(buffer, count, position);
    if (rc != 0)
        RaiseIO(errorCode,
                "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
                "ErrorCode:%d. ErrorMessage: %s",
                {FFileName, position, count, FPosition, CurrentSizeOrMinus1()}, rc);
    FPosition = position + count;
}

void TDIZDatabaseFile::WriteBuffers(const struct iovec* pieces, int count, int64_t position, int errorCode)
{
    CheckOpened("WriteBuffers");
    if (position < 0)
        RaiseDIZ(errorCode ? errorCode : ec::SetPositionCannotSetFile,
                 "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                 {position, FFileName, FPosition, CurrentSizeOrMinus1()});
    // The sum of the piece lengths serves the error message and the new position. The pieces are
    // const, so the retry can pass the same list and offset and write the whole run again.
    int64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += int64_t(pieces[i].iov_len);
    FUnsynced = true;
    int rc = FFile.WriteGatherAt(pieces, count, position);
    if (rc != 0 && rc != ENOSPC && rc != EDQUOT && ReopenDatabaseFile())
        rc = FFile.WriteGatherAt(pieces, count, position);
    if (rc != 0)
        RaiseIO(errorCode,
                "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
                "ErrorCode:%d. ErrorMessage: %s",
                {FFileName, position, total, FPosition, CurrentSizeOrMinus1()}, rc);
    FPosition = position + total;
}

// done must not be null, because it is read after a success. Use its value only when the call
// returns true.
bool TDIZDatabaseFile::ReadBuffers(const struct iovec* pieces, int count, int64_t position, int64_t* done)
{
    CheckOpened("ReadBuffers");
    int rc = FFile.ReadScatterAt(pieces, count, position, done);
    if (rc != 0 && ReopenDatabaseFile())
        rc = FFile.ReadScatterAt(pieces, count, position, done);
    if (rc == 0)
        FPosition = position + *done;
    return rc == 0;
}

void TDIZDatabaseFile::FlushFileBuffers()
{
    CheckOpened("FlushFileBuffers");
    // Nothing written since the last sync: the file's data is on the disk
    // already (a commit syncs the file before it ends, so a flush right
    // after one costs nothing).
    // The mark is cleared before the sync starts: a write that comes while
    // it runs marks the file again, so the next flush does not skip it.
    if (!FUnsynced.exchange(false))
        return;
    int rc = FFile.Sync(true);
    if (rc != 0 && ReopenDatabaseFile())
        rc = FFile.Sync(true);
    if (rc != 0) {
        // Marks the file again before raising; otherwise the next flush would find the mark clear
        // and report success without a sync.
        FUnsynced = true;
        RaiseIO(ec::FlushFileBuffersCannotFlushFile,
                "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s", {FFileName}, rc);
    }
}

// False can mean a conflict or a real error, and LastLockError() tells them apart: kLockViolation
// is the conflict. A conflict returns at once, without the waits of a reopen.
bool TDIZDatabaseFile::LockByte(int64_t offset, int32_t count)
{
    CheckOpened("LockByte");
    int rc = FFile.LockRange(offset, count);
    // A conflict is an answer, not a broken handle.
    if (rc != 0 && rc != LockedFile::kLockViolation && rc != EINVAL && ReopenDatabaseFile())
        rc = FFile.LockRange(offset, count);
    FLastLockError = rc;
    return rc == 0;
}

bool TDIZDatabaseFile::UnlockByte(int64_t offset, int32_t count)
{
    CheckOpened("UnlockByte");
    int rc = FFile.UnlockRange(offset, count);
    if (rc != 0 && rc != LockedFile::kLockViolation && ReopenDatabaseFile())
        rc = FFile.UnlockRange(offset, count);
    FLastLockError = rc;
    return rc == 0;
}

// The three probes pass on the handle's answer directly: they do not reopen or retry, and they
// leave FLastLockError alone.
bool TDIZDatabaseFile::IsByteLocked(int64_t offset)
{
    CheckOpened("IsByteLocked");
    return FFile.IsRangeLocked(offset, 1);
}

bool TDIZDatabaseFile::IsRegionLocked(int64_t offset, int32_t count)
{
    CheckOpened("IsRegionLocked");
    return FFile.IsRangeLocked(offset, count);
}

bool TDIZDatabaseFile::IsRegionLockedElsewhere(int64_t offset, int32_t count)
{
    CheckOpened("IsRegionLockedElsewhere");
    return FFile.IsRangeLockedByOthers(offset, count);
}

// Finds the first candidate and stores its offset. On false, offset is unchanged, and a read error
// during the scan gives false just as a missing signature does.
bool TDIZDatabaseFile::FindSignature(int64_t& offset)
{
    const int64_t saved = FPosition;
    struct Restore {
        TDIZDatabaseFile* f;
        int64_t pos;
        ~Restore() { f->FPosition = pos; }
    } restore {this, saved};

    std::vector<uint8_t> buf(size_t(kSignatureChunk), 0);
    int64_t done = 0;
    // Tries the start of the file first, which spares the scan when the signature lies there. A
    // failed or short read is not final: GetSize below may reopen the handle before the scan
    // starts.
    if (FFile.ReadAt(buf.data(), 92, 0, &done) == 0 && done >= 18 && IsCandidate(buf.data())) {
        offset = 0;
        return true;
    }
    const int64_t size = GetSize();
    for (int64_t start = 0; start < size; start += kSignatureChunk - kSignatureOverlap) {
        if (FFile.ReadAt(buf.data(), kSignatureChunk, start, &done) != 0)
            return false;
        // Every position whose signature and size field lie inside the
        // bytes read; the 16-byte overlap brings the rest into the next
        // chunk, so each position of the file is examined once with its
        // size field read from the file.
        for (int64_t i = 0; i + 18 <= done; ++i) {
            if (IsCandidate(buf.data() + i)) {
                offset = start + i;
                return true;
            }
        }
        // A short chunk means the end of the file, so no later position can hold 18 bytes.
        if (done < kSignatureChunk)
            break;
        // Positions that the next chunk does not cover again but whose size
        // field lies past this one: read their 18 bytes from the file.
        for (int64_t i = std::max<int64_t>(0, done - 17); i < kSignatureChunk - kSignatureOverlap; ++i) {
            uint8_t probe[18];
            int64_t got = 0;
            if (FFile.ReadAt(probe, 18, start + i, &got) == 0 && got == 18 && IsCandidate(probe)) {
                offset = start + i;
                return true;
            }
        }
    }
    return false;
}

}  // namespace engine
