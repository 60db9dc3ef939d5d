// The engine's streams.  All bulk data of the engine (BLOB values,
// temporary tables, internal table files, metadata) moves through them.
// TDIZStream adds to the runtime's stream a per-stream lock, a block size
// for block-wise copies, a progress event and a modified flag; the memory,
// file and temporary streams below, the compressed BLOB stream and the BLOB
// streams of storage and of the dataset components derive from it.
//
// The checked routines WriteStreamBuffer, ReadStreamBuffer and
// SeekStreamPosition turn a short transfer or a failed seek into an
// EDIZException with the caller's native code.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/rtl/streams.h"

namespace engine {

class TDIZStream;

// Progress of a block copy, 0 to 100.
using TDIZNoCancelProgressEvent = std::function<void(TDIZStream* Sender, double PercentDone)>;

inline constexpr int32_t DefaultStreamBlockSize = 102400;

class TDIZStream : public rtl::TStream {
public:
    TDIZStream() = default;

    virtual void Lock() { FCSect.lock(); }
    virtual void Unlock() { FCSect.unlock(); }

    // Copies the whole stream into Dest at Dest's position, in BlockSize
    // chunks; both positions are restored afterwards.
    void SaveToStream(rtl::TStream& Dest);
    // Replaces the content by the whole of Source.
    void LoadFromStream(rtl::TStream& Source);
    // Replaces the content by StreamSize bytes of Source from FromPosition.
    void LoadFromStreamWithPosition(rtl::TStream& Source, int64_t FromPosition, int64_t StreamSize);
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);

    // Chunk size of the block copies.
    int32_t FBlockSize = DefaultStreamBlockSize;
    // Never set by the streams themselves: the dataset components' BLOB
    // stream sets it, and storage skips a BLOB whose stream is unmodified.
    bool FModified = false;
    TDIZNoCancelProgressEvent FOnProgress;

protected:
    void DoProgress(double percent)
    {
        if (FOnProgress)
            FOnProgress(this, percent);
    }

private:
    std::recursive_mutex FCSect;
};

// A stream over one block of the engine's memory manager.  It holds at most
// 2^31 - 1 bytes: a larger size or position raises EIntOverflow rather than
// wrap.  The allocation doubles when it grows and never shrinks while the
// stream has content; bytes of a gap left by seeking past the end and
// writing are not cleared.
class TDIZMemoryStream : public TDIZStream {
public:
    // With a Buffer the stream adopts that memory-manager block (size and
    // allocated size become its recorded size) and frees it later.  Without
    // one, a non-zero DefaultAllocatedSize is reserved.
    explicit TDIZMemoryStream(uint8_t* Buffer = nullptr, int32_t DefaultAllocatedSize = 0);
    ~TDIZMemoryStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // Any position from 0 up, also past the end; a target before the start
    // is refused with -1 and leaves the position unchanged.
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
    int64_t GetSize() override { return FBufferSize; }
    void SetSize(int64_t newSize) override;

    uint8_t* Buffer() const { return FBuffer; }
    int32_t AllocatedSize() const { return FAllocatedBufferSize; }

private:
    uint8_t* FBuffer = nullptr;
    int32_t FBufferSize = 0;
    int32_t FAllocatedBufferSize = 0;
    int32_t FPosition = 0;
};

// Open modes of TDIZFileStream: 0xFF00 creates the file afresh for reading
// and writing; other values open an existing file with the access in the
// low two bits (0 read, 1 write, 2 read/write).  The share bits (0x10..0x40)
// are not enforced for these non-database files.
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;

// A stream over an operating-system file.  Read and Write never raise: a
// failure is 0 bytes, which the checked routines report.
class TDIZFileStream : public TDIZStream {
public:
    // Raises EDIZException 10104 "Cannot create file. FileName = %s" or 10105
    // "Cannot open file. FileName = %s, Mode = %d".  A temporary file is
    // unlinked right after it is opened, so it disappears with its handle
    // (also when the process dies).
    TDIZFileStream(const std::string& FileName, uint16_t Mode, bool IsTemporary = false);
    ~TDIZFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
    int64_t GetSize() override;
    // Raises EOSError with the system's message when the file cannot be cut
    // or extended.
    void SetSize(int64_t newSize) override;

    int Handle() const { return FHandle; }
    const std::string& FileName() const { return FFileName; }
    uint16_t Mode() const { return FMode; }
    bool IsTemporary() const { return FIsTemporary; }

private:
    int FHandle = -1;
    std::string FFileName;
    uint16_t FMode;
    bool FIsTemporary;
};

// Memory that moves to a temporary file once a write would take it past
// MemoryLimit (1 MiB); with DisableTempFiles it stays in memory whatever
// its size.  Exactly one inner stream is live.
class TDIZTemporaryStream : public TDIZStream {
public:
    explicit TDIZTemporaryStream(bool DisableTempFiles = false);
    ~TDIZTemporaryStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;

    bool InMemory() const { return FInMemory; }
    const std::string& FileName() const { return FFileName; }
    TDIZMemoryStream* MemoryStream() const { return FMemoryStream; }
    TDIZFileStream* FileStream() const { return FFileStream; }

    int32_t FMemoryLimit = 1048576;

private:
    TDIZStream& Live();

    TDIZMemoryStream* FMemoryStream = nullptr;
    TDIZFileStream* FFileStream = nullptr;
    std::string FFileName;
    bool FInMemory = true;
    bool FDisableTempFiles;
};

// Write Count bytes; a shortfall raises EDIZException ErrorCode "Cannot write
// to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write =
// %d" (position before the write, size after it, Count, bytes written).
void WriteStreamBuffer(const void* Buffer, int64_t Count, rtl::TStream& Stream, int32_t ErrorCode);
// The reading twin: "Cannot read from stream. Position = %d, Stream size =
// %d, Block size = %d, Bytes Read = %d".
void ReadStreamBuffer(void* Buffer, int64_t Count, rtl::TStream& Stream, int32_t ErrorCode);
// Sets the position and reads it back; a difference raises ErrorCode with
// "Cannot set stream position to %d. Position = %d, Size = %d" (wanted, the
// position before the call, size).
void SeekStreamPosition(rtl::TStream& Stream, int32_t ErrorCode, int64_t Position);

// A new, empty file with a unique name of prefix "DIZ" in the temporary
// folder ($TMPDIR, else the system's).  Raises EDIZException 10104 when none
// can be made.
std::string CreateTempFileName();

}  // namespace engine
