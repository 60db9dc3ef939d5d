/*
 * Implements the byte streams over memory, strings and files. The memory and string streams share
 * the template helpers at the top, which work on any resizable byte container and a position
 * passed by reference; the file stream keeps its own position and hands it to the system with each
 * request. Read and Write report a shortfall by their result, and the base class's ReadBuffer and
 * WriteBuffer turn it into an exception, adding the system error that the file stream left in
 * FLastErrno. CopyFrom and the load and save methods are built on these whole-count calls.
 */
#include "platform/rtl/streams.h"

#include "platform/rtl/checked.h"
#include "platform/rtl/exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

namespace {

// New position for a seek, or -1 when it would lie before the start.
int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    switch (origin) {
    case soBeginning:
        base = 0;
        break;
    case soCurrent:
        base = position;
        break;
    case soEnd:
        base = size;
        break;
    default:
        return -1;
    }
    // With size 10, offset -3 from soEnd gives 7 and offset -11 gives -1. A target past the end is
    // allowed; only the start is a limit.
    int64_t target = CheckedAdd(base, offset);
    return target < 0 ? -1 : target;
}

std::string WithSystemMessage(std::string text, int err)
{
    if (err != 0) {
        text += " (";
        text += std::strerror(err);
        text += ")";
    }
    return text;
}

// Largest single pread/pwrite request; the loops issue as many as needed.
constexpr int64_t kMaxChunk = int64_t(1) << 30;

// Grows a byte container to newSize, turning allocation failures into the
// runtime's out-of-memory error.
template <class Container> void GrowTo(Container& data, int64_t newSize)
{
    // resize throws length_error for a size beyond the container's maximum and bad_alloc when
    // memory runs out; callers see one error for both. New bytes are zero, which is what fills a
    // gap left by seeking past the end.
    try {
        data.resize(static_cast<size_t>(newSize));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory while expanding memory stream");
    } catch (const std::length_error&) {
        throw EOutOfMemory("Out of memory while expanding memory stream");
    }
}

template <class Container> int64_t ReadFrom(const Container& data, int64_t& position, void* buffer, int64_t count)
{
    int64_t size = static_cast<int64_t>(data.size());
    if (count <= 0 || position >= size)
        return 0;
    // Size 10, position 8 and count 5 copy 2 bytes and leave the position at 10. The test above
    // also keeps this difference positive when the position lies past the end.
    int64_t n = std::min(count, size - position);
    std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
    position += n;
    return n;
}

template <class Container> int64_t WriteTo(Container& data, int64_t& position, const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // With 4 bytes of data, position 6 and count 2, end is 8: the data grows to 8 and bytes 4 and
    // 5 stay zero. The position moves only after growing succeeded, so a failed write leaves it
    // alone.
    int64_t end = CheckedAdd(position, count);
    if (end > static_cast<int64_t>(data.size()))
        GrowTo(data, end);
    std::memcpy(data.data() + position, buffer, static_cast<size_t>(count));
    position = end;
    return count;
}

template <class Container> void ResizeTo(Container& data, int64_t& position, int64_t newSize)
{
    if (newSize < 0)
        throw EStreamError("Invalid stream size");
    // Despite its name GrowTo also shrinks here. It runs before the position is adjusted, so a
    // failure to allocate changes nothing.
    GrowTo(data, newSize);
    if (position > newSize)
        position = newSize;
}

}  // namespace

// ---------------------------------------------------------------- TStream

TStream::~TStream() = default;

int64_t TStream::GetSize()
{
    // The position is saved first because finding the size moves it.
    int64_t position = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    throw EStreamError("Stream does not support changing its size");
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    // Cleared so that an old system error is not blamed for a plain end of data. A count of 0
    // succeeds without calling Read, and bytes read before a shortfall stay consumed.
    FLastErrno = 0;
    if (count < 0 || (count > 0 && Read(buffer, count) != count))
        throw EReadError(WithSystemMessage("Stream read error", FLastErrno));
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    FLastErrno = 0;
    if (count < 0 || (count > 0 && Write(buffer, count) != count))
        throw EWriteError(WithSystemMessage("Stream write error", FLastErrno));
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    if (count < 0)
        throw EStreamError("Invalid count for a stream copy");
    // An empty source leaves count at 0, so nothing is copied and 0 is returned.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int64_t kBufferSize = 64 * 1024;
    // The buffer is no larger than the copy needs. 150000 bytes go through it as 65536, 65536 and
    // 18928.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kBufferSize)));
    int64_t left = count;
    while (left > 0) {
        int64_t n = std::min(left, kBufferSize);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

// ---------------------------------------------------------- TMemoryStream

TMemoryStream::~TMemoryStream() = default;

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    return ReadFrom(FData, FPosition, buffer, count);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    return WriteTo(FData, FPosition, buffer, count);
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // A refused seek returns -1 and keeps the old position.
    int64_t target = SeekTarget(FPosition, GetSize(), offset, origin);
    if (target >= 0)
        FPosition = target;
    return target;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    ResizeTo(FData, FPosition, newSize);
}

void TMemoryStream::Clear()
{
    // Swapping with an empty vector frees the block; clear() would keep its capacity.
    std::vector<uint8_t>().swap(FData);
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    int64_t count = source.Size();
    SetSize(count);
    // SetSize only lowers a position that is too high, so it has to be reset explicitly.
    FPosition = 0;
    if (count > 0)
        source.ReadBuffer(FData.data(), count);
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    // The shared lock lets other readers in but makes the load fail while another stream holds the
    // file exclusively.
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& dest) const
{
    // The whole content is written whatever the stream's own position, which does not change.
    if (!FData.empty())
        dest.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    // Creating the file already empties it, so an empty stream leaves an empty file.
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// ------------------------------------------------------------ TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName)
{
    // fmCreate has several bits, so all of them are compared. Combined with fmShareExclusive the
    // mode is 0xFF10, which still matches and keeps its share bits.
    const bool create = (mode & fmCreate) == fmCreate;
    int flags = O_CLOEXEC;
    if (create) {
        // Not O_TRUNC: the file is emptied only once the share lock is held,
        // so a create never destroys a file another stream holds exclusively.
        flags |= O_RDWR | O_CREAT;
    } else {
        switch (mode & 0x0003) {
        case fmOpenRead:
            flags |= O_RDONLY;
            break;
        case fmOpenWrite:
            flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            flags |= O_RDWR;
            break;
        default:
            throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(EINVAL));
        }
    }

    // Common failure exit of the constructor. It closes the descriptor itself, since the
    // destructor does not run when a constructor throws. err is a copy and the message is built
    // before close, which may change errno.
    auto fail = [&](int err, const char* text) {
        std::string message = (create ? "Cannot create file \"" : "Cannot open file \"") + fileName + "\". " +
                              (text ? text : std::strerror(err));
        if (FHandle >= 0) {
            ::close(FHandle);
            FHandle = -1;
        }
        if (create)
            throw EFCreateError(message);
        throw EFOpenError(message);
    };

    do {
        FHandle = ::open(fileName.c_str(), flags, 0666);
    } while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0)
        fail(errno, nullptr);

    struct stat st;
    if (::fstat(FHandle, &st) != 0)
        fail(errno, nullptr);
    // The system lets a directory be opened for reading, so it has to be refused here.
    if (S_ISDIR(st.st_mode))
        fail(EISDIR, nullptr);

    int lock = 0;
    // flock knows only shared and exclusive locks, so denying readers takes the exclusive one,
    // which denies writers as well.
    switch (mode & 0x00F0) {
    case fmShareExclusive:
    case fmShareDenyRead:
        lock = LOCK_EX;
        break;
    case fmShareDenyWrite:
        lock = LOCK_SH;
        break;
    default:
        break;
    }
    if (lock != 0) {
        int rc;
        do {
            // LOCK_NB makes a conflict fail at once with EWOULDBLOCK instead of waiting for the
            // other holder.
            rc = ::flock(FHandle, lock | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            if (errno == EWOULDBLOCK)
                fail(errno, "The file is in use by another process");
            fail(errno, nullptr);
        }
    }

    if (create && st.st_size != 0 && ::ftruncate(FHandle, 0) != 0)
        fail(errno, nullptr);
}

TFileStream::~TFileStream()
{
    // Closing the descriptor also gives up its flock lock, unless a duplicate of the descriptor is
    // still open.
    if (FHandle >= 0)
        ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // Called only for its overflow check: once the end position fits, FPosition + done below
    // cannot overflow.
    CheckedAdd(FPosition, count);
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(FHandle, p + done, static_cast<size_t>(std::min(count - done, kMaxChunk)),
                            static_cast<off_t>(FPosition + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // An error ends the loop without raising. The bytes already read still count, and
            // ReadBuffer uses the saved errno for its message.
            FLastErrno = errno;
            break;
        }
        // End of file: the result is short but FLastErrno is not touched.
        if (n == 0)
            break;
        done += n;
    }
    FPosition += done;
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    CheckedAdd(FPosition, count);
    const auto* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(FHandle, p + done, static_cast<size_t>(std::min(count - done, kMaxChunk)),
                             static_cast<off_t>(FPosition + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FLastErrno = errno;
            break;
        }
        // Without this a write that makes no progress would loop forever.
        if (n == 0)
            break;
        done += n;
    }
    FPosition += done;
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t size = 0;
    // The size matters only for soEnd, so other seeks need no system call. The descriptor's own
    // offset is not moved, because pread and pwrite get theirs from FPosition.
    if (origin == soEnd) {
        struct stat st;
        if (::fstat(FHandle, &st) != 0) {
            FLastErrno = errno;
            return -1;
        }
        size = st.st_size;
    }
    int64_t target = SeekTarget(FPosition, size, offset, origin);
    if (target >= 0)
        FPosition = target;
    return target;
}

int64_t TFileStream::GetSize()
{
    struct stat st;
    // Asks the system directly, so unlike the base version it does not touch the position.
    if (::fstat(FHandle, &st) != 0)
        RaiseLastOSError("Cannot get the size of \"" + FFileName + "\"");
    return st.st_size;
}

void TFileStream::SetSize(int64_t newSize)
{
    int rc;
    do {
        // A negative size is refused by ftruncate itself and raised below as a system error.
        rc = ::ftruncate(FHandle, static_cast<off_t>(newSize));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        RaiseLastOSError("Cannot set the size of \"" + FFileName + "\"");
    if (FPosition > newSize)
        FPosition = newSize;
}

// ---------------------------------------------------------- TStringStream

int64_t TStringStream::Read(void* buffer, int64_t count)
{
    // The same helpers as in the memory stream, here working on a std::string.
    return ReadFrom(FData, FPosition, buffer, count);
}

int64_t TStringStream::Write(const void* buffer, int64_t count)
{
    return WriteTo(FData, FPosition, buffer, count);
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t target = SeekTarget(FPosition, GetSize(), offset, origin);
    if (target >= 0)
        FPosition = target;
    return target;
}

void TStringStream::SetSize(int64_t newSize)
{
    ResizeTo(FData, FPosition, newSize);
}

std::string TStringStream::ReadString(int64_t count)
{
    std::string result;
    int64_t size = GetSize();
    if (count > 0 && FPosition < size) {
        // With "hello", position 3 and count 10 this gives "lo" and moves the position to 5. The
        // count is in bytes, so it can split a UTF-8 character.
        result.assign(FData, static_cast<size_t>(FPosition), static_cast<size_t>(std::min(count, size - FPosition)));
        FPosition += static_cast<int64_t>(result.size());
    }
    return result;
}

}  // namespace rtl
