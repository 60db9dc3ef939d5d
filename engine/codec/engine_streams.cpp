/*
 * Copies data between streams in blocks and keeps it in a memory-manager block, in an
 * operating-system file, or in memory that turns into a file as it grows. The copies run on the
 * virtual Read, Write, Seek and SetSize, so they work between different kinds of stream.
 * TDIZTemporaryStream forwards to one inner stream and uses such a copy to move its content into a
 * file. A transfer may come back short; the copies and the checked routines turn that into an
 * EDIZException with position and sizes.
 */
#include "engine/codec/engine_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "platform/rtl/exceptions.h"

namespace engine {

namespace {

constexpr const char* kReadMessage =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char* kWriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";

[[noreturn]] void RaiseRead(int32_t code, int64_t position, int64_t size, int64_t count, int64_t done)
{
    throw EDIZException(code, kReadMessage, {position, size, count, done});
}
[[noreturn]] void RaiseWrite(int32_t code, int64_t position, int64_t size, int64_t count, int64_t done)
{
    throw EDIZException(code, kWriteMessage, {position, size, count, done});
}

// The memory stream keeps 32-bit sizes and positions; anything larger is
// refused instead of being cut to its low 32 bits.
[[noreturn]] void RaiseMemoryStreamLimit(int64_t value)
{
    throw rtl::EIntOverflow("Memory stream cannot hold " + std::to_string(value) + " bytes (limit " +
                            std::to_string(TDIZMemoryManager::MaxBlockSize) + ")");
}

// An origin other than soBeginning and soCurrent counts from the end. Size 32 and offset -33 from
// the end give -1, which is returned as it is; refusing a negative target is left to the caller.
int64_t SeekTarget(int64_t offset, rtl::TSeekOrigin origin, int64_t position, int64_t size)
{
    int64_t base = origin == rtl::soBeginning ? 0 : origin == rtl::soCurrent ? position : size;
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target))
        throw rtl::EIntOverflow("Integer overflow");
    return target;
}

}  // namespace

// ---------------------------------------------------------------------------
// TDIZStream

void TDIZStream::SaveToStream(rtl::TStream& Dest)
{
    // A block size of 0 would give chunks of 0 bytes and a loop that never ends, so it is refused
    // before a position moves.
    if (FBlockSize <= 0)
        throw EDIZException(ec::SaveToStreamStreamBlockSize, "Stream block size = %d is not allowed", {FBlockSize});
    const int64_t ownPosition = Position();
    const int64_t destPosition = Dest.Position();
    Seek(0, rtl::soBeginning);
    DoProgress(0);
    // Read once, so it fixes how much is copied. 250000 bytes with the default block of 102400
    // make chunks of 102400, 102400 and 45200, and progress runs 0, 40.96, 81.92, 100 and a
    // closing 100.
    const int64_t size = GetSize();
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(FBlockSize)]);
    int64_t copied = 0;
    while (copied < size) {
        const int64_t chunk = std::min<int64_t>(FBlockSize, size - copied);
        const int64_t before = Position();
        const int64_t got = Read(buffer.get(), chunk);
        if (got != chunk)
            RaiseRead(ec::SaveToStreamKRead, before, GetSize(), chunk, got);
        const int64_t destBefore = Dest.Position();
        const int64_t put = Dest.Write(buffer.get(), chunk);
        if (put != chunk)
            RaiseWrite(ec::SaveToStreamKWrite, destBefore, Dest.Size(), chunk, put);
        copied += chunk;
        DoProgress(double(copied) * 100.0 / double(size));
    }
    buffer.reset();
    // Both positions are restored before the last progress call, so a handler that looks at them
    // then finds the original values.
    Seek(ownPosition, rtl::soBeginning);
    Dest.Seek(destPosition, rtl::soBeginning);
    DoProgress(100);
}

void TDIZStream::LoadFromStream(rtl::TStream& Source)
{
    LoadFromStreamWithPosition(Source, 0, Source.Size());
}

// Empties this stream, then writes blocks until Source's own position reaches the end of the
// range; 5000 bytes from 1000 stop at 6000. The block size and progress event used are this
// stream's, not Source's.
void TDIZStream::LoadFromStreamWithPosition(rtl::TStream& Source, int64_t FromPosition, int64_t StreamSize)
{
    if (FBlockSize <= 0)
        throw EDIZException(ec::LoadFromStreamWithPositionStreamBlockSize, "Stream block size = %d is not allowed",
                            {FBlockSize});
    const int64_t ownPosition = Position();
    const int64_t sourcePosition = Source.Position();
    Source.Seek(FromPosition, rtl::soBeginning);
    SetSize(0);
    Seek(0, rtl::soBeginning);
    DoProgress(0);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(FBlockSize)]);
    int64_t end;
    if (__builtin_add_overflow(FromPosition, StreamSize, &end))
        throw rtl::EIntOverflow("Integer overflow");
    for (int64_t at = Source.Position(); at < end; at = Source.Position()) {
        const int64_t chunk = std::min<int64_t>(FBlockSize, end - at);
        const int64_t got = Source.Read(buffer.get(), chunk);
        if (got != chunk)
            RaiseRead(ec::LoadFromStreamWithPositionKRead, at, Source.Size(), chunk, got);
        const int64_t before = Position();
        const int64_t put = Write(buffer.get(), chunk);
        if (put != chunk)
            RaiseWrite(ec::LoadFromStreamWithPositionKWrite, before, GetSize(), chunk, put);
        // The percentage is Source's position within its whole size, not the share of the
        // requested range: 5000 bytes from 1000 out of 250000 report 2.4 before the closing 100.
        const int64_t sourceSize = Source.Size();
        DoProgress(sourceSize > 0 ? double(Source.Position()) * 100.0 / double(sourceSize) : 100.0);
    }
    buffer.reset();
    Seek(ownPosition, rtl::soBeginning);
    Source.Seek(sourcePosition, rtl::soBeginning);
    DoProgress(100);
}

void TDIZStream::LoadFromFile(const std::string& FileName)
{
    TDIZFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TDIZStream::SaveToFile(const std::string& FileName)
{
    TDIZFileStream file(FileName, fmCreate);
    SaveToStream(file);
}

// ---------------------------------------------------------------------------
// TDIZMemoryStream

TDIZMemoryStream::TDIZMemoryStream(uint8_t* Buffer, int32_t DefaultAllocatedSize)
{
    if (Buffer != nullptr) {
        const int64_t size = StartedEngineMemoryManager().GetMemoryBufferSize(Buffer);
        // Checked before the block is adopted: on a raise FBuffer is not set and the block remains
        // the caller's.
        if (size > TDIZMemoryManager::MaxBlockSize)
            RaiseMemoryStreamLimit(size);
        FBuffer = Buffer;
        FBufferSize = FAllocatedBufferSize = int32_t(size);
    } else if (DefaultAllocatedSize > 0) {
        FBuffer = static_cast<uint8_t*>(StartedEngineMemoryManager().GetMem(DefaultAllocatedSize));
        // Only the capacity is set: the size stays 0, and content up to this amount fits without a
        // reallocation.
        FAllocatedBufferSize = DefaultAllocatedSize;
    }
}

TDIZMemoryStream::~TDIZMemoryStream()
{
    try {
        SetSize(0);
    } catch (...) {  // swallowed: a damaged block mark must not escape a destructor
    }
}

void TDIZMemoryStream::SetSize(int64_t newSize)
{
    if (newSize > TDIZMemoryManager::MaxBlockSize)
        RaiseMemoryStreamLimit(newSize);
    if (newSize > 0 && FBuffer != nullptr) {
        if (FAllocatedBufferSize < newSize) {
            // Doubling keeps a run of small writes from reallocating each time: going from 10 to
            // 11 bytes allocates 22. The 64-bit product is capped, so the cast to 32 bits below
            // loses nothing.
            const int64_t grown = std::min<int64_t>(2 * newSize, TDIZMemoryManager::MaxBlockSize);
            StartedEngineMemoryManager().ReallocMem(FBuffer, grown, false);
            FAllocatedBufferSize = int32_t(grown);
        }
        FBufferSize = int32_t(newSize);
    } else if (newSize > 0) {
        FBuffer = static_cast<uint8_t*>(StartedEngineMemoryManager().GetMem(newSize));
        FBufferSize = FAllocatedBufferSize = int32_t(newSize);
    } else {
        FBufferSize = FAllocatedBufferSize = 0;
        if (FBuffer != nullptr)
            StartedEngineMemoryManager().FreeAndNillMem(FBuffer);
        FBuffer = nullptr;
    }
    // Keeps the position inside the content after a cut: at position 5, SetSize(3) moves it to 3.
    // Growth from Write is not affected, as the new end lies beyond the position.
    if (FPosition > FBufferSize)
        FPosition = FBufferSize;
}

int64_t TDIZMemoryStream::Read(void* buffer, int64_t count)
{
    if (count < 1 || FPosition < 0 || FPosition >= FBufferSize)
        return 0;
    const int64_t n = std::min<int64_t>(count, FBufferSize - FPosition);
    std::memcpy(buffer, FBuffer + FPosition, size_t(n));
    FPosition += int32_t(n);
    return n;
}

int64_t TDIZMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count < 1)
        return 0;
    if (FPosition < 0)
        throw rtl::EWriteError("Cannot write to a memory stream before its start");
    const int64_t end = int64_t(FPosition) + count;
    if (end > TDIZMemoryManager::MaxBlockSize)
        RaiseMemoryStreamLimit(end);
    // Overwriting inside the content leaves the size alone. One byte written at position 100 of an
    // empty stream makes the size 101, and this call also provides the buffer when there is none
    // yet.
    if (end > FBufferSize)
        SetSize(end);
    std::memcpy(FBuffer + FPosition, buffer, size_t(count));
    FPosition = int32_t(end);
    return count;
}

int64_t TDIZMemoryStream::Seek(int64_t offset, rtl::TSeekOrigin origin)
{
    const int64_t target = SeekTarget(offset, origin, FPosition, FBufferSize);
    if (target < 0)
        return -1;
    if (target > TDIZMemoryManager::MaxBlockSize)
        RaiseMemoryStreamLimit(target);
    FPosition = int32_t(target);
    return target;
}

// ---------------------------------------------------------------------------
// TDIZFileStream

TDIZFileStream::TDIZFileStream(const std::string& FileName, uint16_t Mode, bool IsTemporary)
    : FFileName(FileName), FMode(Mode), FIsTemporary(IsTemporary)
{
    // fmCreate has to be compared as a whole before the access bits are looked at: its low two
    // bits are 0 and would otherwise select fmOpenRead.
    if (Mode == fmCreate) {
        FHandle = ::open(FileName.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0666);
        if (FHandle < 0)
            throw EDIZException(ec::FileStreamCannotCreateFile, "Cannot create file. FileName = %s", {FileName});
    } else {
        int access;
        switch (Mode & 3) {
        case fmOpenRead:
            access = O_RDONLY;
            break;
        case fmOpenWrite:
            access = O_WRONLY;
            break;
        case fmOpenReadWrite:
            access = O_RDWR;
            break;
        default:
            // Low bits of 3 name no access; FHandle keeps its initial -1 and the check below
            // raises.
            access = -1;
            break;
        }
        if (access >= 0)
            FHandle = ::open(FileName.c_str(), access | O_CLOEXEC);
        if (FHandle < 0)
            throw EDIZException(ec::FileStreamCannotOpenFile, "Cannot open file. FileName = %s, Mode = %d",
                                {FileName, int(Mode)});
    }
    // Nobody reopens a temporary file by its name: it goes with its handle.
    if (IsTemporary)
        ::unlink(FileName.c_str());
}

TDIZFileStream::~TDIZFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

// Repeats ::read until count bytes are in, the file ends or an error occurs, since one call may
// deliver less than asked for. Bytes read before an error still count in the result.
int64_t TDIZFileStream::Read(void* buffer, int64_t count)
{
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = ::read(FHandle, p + done, size_t(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                FLastErrno = errno;
            break;
        }
        done += n;
    }
    return done;
}

int64_t TDIZFileStream::Write(const void* buffer, int64_t count)
{
    int64_t done = 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = ::write(FHandle, p + done, size_t(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                FLastErrno = errno;
            break;
        }
        done += n;
    }
    return done;
}

int64_t TDIZFileStream::Seek(int64_t offset, rtl::TSeekOrigin origin)
{
    const int whence = origin == rtl::soBeginning ? SEEK_SET : origin == rtl::soCurrent ? SEEK_CUR : SEEK_END;
    const off_t r = ::lseek(FHandle, off_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

int64_t TDIZFileStream::GetSize()
{
    struct stat st {};
    if (::fstat(FHandle, &st) != 0)
        return 0;
    return int64_t(st.st_size);
}

void TDIZFileStream::SetSize(int64_t newSize)
{
    // ftruncate does not move the offset, so the position is noted first and pulled back if the
    // file now ends before it: 5000 cut to 3000 becomes 3000, and extending to 4000 leaves it
    // there.
    const int64_t position = Seek(0, rtl::soCurrent);
    if (newSize < 0 || ::ftruncate(FHandle, off_t(newSize)) != 0)
        rtl::RaiseLastOSError("Cannot set the size of file " + FFileName);
    Seek(std::min(position, newSize), rtl::soBeginning);
}

// ---------------------------------------------------------------------------
// TDIZTemporaryStream

TDIZTemporaryStream::TDIZTemporaryStream(bool DisableTempFiles)
    : FMemoryStream(new TDIZMemoryStream()), FDisableTempFiles(DisableTempFiles)
{
}

TDIZTemporaryStream::~TDIZTemporaryStream()
{
    delete FMemoryStream;
    delete FFileStream;
}

// FInMemory and the two pointers change together in Write, so the chosen pointer is not null.
TDIZStream& TDIZTemporaryStream::Live()
{
    if (FInMemory)
        return *FMemoryStream;
    return *FFileStream;
}

int64_t TDIZTemporaryStream::Read(void* buffer, int64_t count)
{
    return Live().Read(buffer, count);
}
int64_t TDIZTemporaryStream::Seek(int64_t offset, rtl::TSeekOrigin origin)
{
    return Live().Seek(offset, origin);
}
int64_t TDIZTemporaryStream::GetSize()
{
    return Live().GetSize();
}
void TDIZTemporaryStream::SetSize(int64_t newSize)
{
    Live().SetSize(newSize);
}

// Moves the memory content to a file first when the limit would be exceeded. The move is one-way:
// FInMemory is never set back, even if the stream is emptied later.
int64_t TDIZTemporaryStream::Write(const void* buffer, int64_t count)
{
    if (!FInMemory)
        return FFileStream->Write(buffer, count);
    // The sum uses the size, not the position, so overwriting inside the content can also trigger
    // the move: 1048000 bytes plus a write of 2000 at position 10 does.
    if (!FDisableTempFiles && count > 0 && FMemoryStream->GetSize() + count > FMemoryLimit) {
        std::string name = CreateTempFileName();
        auto file = std::make_unique<TDIZFileStream>(name, fmCreate, true);
        // The file is filled and positioned while still a local object. If a step raises, the
        // unique_ptr closes it and the memory stream stays the live one.
        file->LoadFromStream(*FMemoryStream);
        // The block copy puts the file back at its own old position, 0, so the memory stream's
        // position is carried over here; the pending write must land there.
        file->Seek(FMemoryStream->Seek(0, rtl::soCurrent), rtl::soBeginning);
        FFileName = std::move(name);
        FFileStream = file.release();
        delete FMemoryStream;
        FMemoryStream = nullptr;
        FInMemory = false;
        return FFileStream->Write(buffer, count);
    }
    return FMemoryStream->Write(buffer, count);
}

// ---------------------------------------------------------------------------
// Checked routines

void WriteStreamBuffer(const void* Buffer, int64_t Count, rtl::TStream& Stream, int32_t ErrorCode)
{
    const int64_t position = Stream.Position();
    const int64_t written = Stream.Write(Buffer, Count);
    if (written != Count)
        RaiseWrite(ErrorCode, position, Stream.Size(), Count, written);
}

void ReadStreamBuffer(void* Buffer, int64_t Count, rtl::TStream& Stream, int32_t ErrorCode)
{
    const int64_t position = Stream.Position();
    const int64_t got = Stream.Read(Buffer, Count);
    if (got != Count)
        RaiseRead(ErrorCode, position, Stream.Size(), Count, got);
}

// Compares the position read back instead of the result of Seek. A target beyond a memory stream's
// limit raises EIntOverflow from Seek itself, so ErrorCode does not appear in that case.
void SeekStreamPosition(rtl::TStream& Stream, int32_t ErrorCode, int64_t Position)
{
    const int64_t before = Stream.Position();
    Stream.Seek(Position, rtl::soBeginning);
    if (Stream.Position() != Position)
        throw EDIZException(ErrorCode, "Cannot set stream position to %d. Position = %d, Size = %d",
                            {Position, before, Stream.Size()});
}

std::string CreateTempFileName()
{
    const char* dir = std::getenv("TMPDIR");
    std::string folder = (dir != nullptr && *dir != '\0') ? dir : P_tmpdir;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string name = folder + "/DIZXXXXXX";
    // mkostemp replaces the six X in place, hence the writable data(), and creates the file. It
    // remains after the handle is closed, which reserves the name; removing it is up to the
    // caller.
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw EDIZException(ec::FileStreamCannotCreateFile, "Cannot create file. FileName = %s", {name});
    ::close(fd);
    return name;
}

}  // namespace engine
