// The runtime's stream classes: an abstract byte stream with a 64-bit
// position and size, and the memory, file and string streams built on it.
//
// Read and Write transfer at most the given count and return how many bytes
// moved; they never raise for a short transfer.  ReadBuffer and WriteBuffer
// insist on the whole count and raise EReadError / EWriteError otherwise.
// Seek returns the new position, or -1 (position unchanged) when the target
// would lie before the start of the stream.  Position and size arithmetic
// that would overflow raises EIntOverflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rtl {

enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };
// The older names of the same origins.
inline constexpr TSeekOrigin soFromBeginning = soBeginning;
inline constexpr TSeekOrigin soFromCurrent = soCurrent;
inline constexpr TSeekOrigin soFromEnd = soEnd;

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream();

    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    // The default GetSize seeks to the end and back; SetSize is not supported
    // by the base class and raises EStreamError.
    virtual int64_t GetSize();
    virtual void SetSize(int64_t newSize);

    int64_t Size() { return GetSize(); }
    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }

    // Whole-count transfers: "Stream read error" / "Stream write error".
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);

    // Copies count bytes from source's current position into this stream;
    // count 0 copies the whole source from its start.  Raises on a short read
    // or write; a negative count raises EStreamError.  Returns the bytes
    // copied.
    int64_t CopyFrom(TStream& source, int64_t count);

protected:
    // errno of the last failed system call of this stream, for the message of
    // ReadBuffer/WriteBuffer; 0 when the shortfall had no system error.
    int FLastErrno = 0;
};

// A stream over a growable block of memory.  Seeking past the end and
// writing there fills the gap with zeros.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
    // A position beyond the new size moves to the new size.
    void SetSize(int64_t newSize) override;

    // The stream's bytes (Size() of them); invalidated by writes and SetSize.
    uint8_t* Memory() { return FData.data(); }
    const uint8_t* Memory() const { return FData.data(); }

    // Empties the stream and releases its memory.
    void Clear();

    // Replace the content by the whole of source (read from its start) or of
    // the file; position 0 afterwards.
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);
    // Write the whole content to dest at its position, or into a new file.
    void SaveToStream(TStream& dest) const;
    void SaveToFile(const std::string& fileName) const;

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// Open modes and share flags of TFileStream, as the runtime numbers them.
// fmCreate creates the file or empties an existing one, for reading and
// writing; it may be combined with a share flag.
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

// A stream over an operating-system file.  The descriptor is opened with
// O_CLOEXEC; reads and writes are positioned (pread/pwrite loops that resume
// after partial transfers and EINTR).
//
// Share flags are advisory locks on the whole file (flock), honoured by every
// TFileStream of any process: fmShareExclusive and fmShareDenyRead take an
// exclusive lock, fmShareDenyWrite a shared one, fmShareDenyNone and
// fmShareCompat none.  An open that conflicts fails like any other open.
//
// Opening raises EFOpenError "Cannot open file \"<name>\". <system message>";
// creating raises EFCreateError "Cannot create file \"<name>\". <system
// message>".
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    // Truncates or extends the file (extension reads as zeros); raises
    // EOSError with the system's message on failure.  A position beyond the
    // new size moves to the new size.
    void SetSize(int64_t newSize) override;

    int Handle() const { return FHandle; }
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
    int FHandle = -1;
    int64_t FPosition = 0;
};

// A stream over a text held in a std::string (bytes, normally UTF-8).  Write
// overwrites at the position and extends the text as needed.
class TStringStream : public TStream {
public:
    explicit TStringStream(std::string data = std::string()) : FData(std::move(data)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;

    const std::string& DataString() const { return FData; }
    // Reads up to count bytes from the position.
    std::string ReadString(int64_t count);
    // Writes text at the position.
    void WriteString(const std::string& text) { WriteBuffer(text.data(), static_cast<int64_t>(text.size())); }

private:
    std::string FData;
    int64_t FPosition = 0;
};

}  // namespace rtl
