/*
 * Packs and unpacks whole memory buffers through zlib, bzip2 or the PPM coder and hands the result
 * over as a malloc block. CompressBuffer and DecompressBuffer clear the outputs, pick the coder
 * and turn exceptions from it into false. Each library wrapper runs its stream over a HeapBuffer
 * that it enlarges as needed, trims to the produced size and releases only as its last step, so a
 * failure on the way leaves the caller with null. The PPM branches work on one buffer sized in
 * advance and take the shared lock around the coder call.
 */
#include "engine/codec/compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/codec/ppmd.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

using enum TDIZCompressionAlgorithm;

namespace {

constexpr int64_t kGrowStep = 256;

int64_t RoundUp256(int64_t n)
{
    // Integer division drops the remainder, so 1000 gives 1255 / 256 = 4 and thus 1024, 1025 gives
    // 1280, and an exact multiple stays as it is.
    return (n + 255) / 256 * 256;
}

// Output sizing shared by the zlib and bzip2 compressors: input + 10 % + 12,
// rounded up to 256, so that the usual case needs no regrowth.
int64_t CompressBound(int32_t inSize)
{
    // Widening to 64 bits before adding keeps an input near INT32_MAX from overflowing. 1000 bytes
    // ask for 1000 + 100 + 12 = 1112, which becomes 1280.
    return RoundUp256(int64_t(inSize) + inSize / 10 + 12);
}

// A malloc'ed output buffer that frees itself unless released.
class HeapBuffer {
public:
    ~HeapBuffer() { std::free(FData); }
    uint8_t* Data() const { return static_cast<uint8_t*>(FData); }
    int64_t Size() const { return FSize; }

    void Allocate(int64_t size, bool clear)
    {
        FData = clear ? std::calloc(size_t(size), 1) : std::malloc(size_t(size));
        if (FData == nullptr)
            throw std::bad_alloc();
        FSize = size;
    }
    void Resize(int64_t size)
    {
        // realloc with size 0 may free the block and return null, which would look like a failure;
        // asking for one byte avoids that while FSize still records 0. If realloc fails, FData
        // keeps the old block and the destructor frees it.
        void* p = std::realloc(FData, size_t(size > 0 ? size : 1));
        if (p == nullptr)
            throw std::bad_alloc();
        FData = p;
        FSize = size;
    }
    void* Release()
    {
        void* p = FData;
        FData = nullptr;
        FSize = 0;
        return p;
    }

private:
    void* FData = nullptr;
    int64_t FSize = 0;
};

// Sizes stay within the 32-bit world of the callers.
int32_t CheckedOutSize(int64_t n)
{
    if (n > INT32_MAX)
        throw std::bad_alloc();
    return int32_t(n);
}

voidpf ZAlloc(voidpf, uInt items, uInt size)
{
    return std::calloc(items, size);
}
void ZFree(voidpf, voidpf p)
{
    std::free(p);
}

std::string BZMessage(int code)
{
    return "error " + std::to_string(code);
}

}  // namespace

int32_t ZLibInitialOutputSize(int32_t InSize, int32_t OutEstimate)
{
    // With InSize 1000 an estimate of 5000 is used as it stands, while 20000 is ignored and the
    // first buffer has 1024 bytes. Ignoring it costs only regrowth, since the decompression loop
    // enlarges the buffer.
    if (OutEstimate > 0 && OutEstimate <= 10000)
        return OutEstimate;
    return CheckedOutSize(RoundUp256(InSize > 0 ? InSize : 1));
}

void ZLibCompressBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int Level, int32_t& OutSize)
{
    OutBuf = nullptr;
    OutSize = 0;
    HeapBuffer out;
    out.Allocate(CompressBound(InSize), true);

    z_stream z {};
    z.zalloc = ZAlloc;
    z.zfree = ZFree;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
    z.avail_in = uInt(InSize);
    z.next_out = out.Data();
    z.avail_out = uInt(out.Size());
    if (deflateInit(&z, Level) < 0)
        throw ECompressionError("error");
    int rc;
    // Covers the Resize in the loop, which can throw while zlib still holds its internal state.
    auto endOnFailure = rtl::ScopeExit([&z] { deflateEnd(&z); });
    for (;;) {
        rc = deflate(&z, Z_FINISH);
        if (rc < 0 || rc == Z_STREAM_END)
            break;
        // Stopped early: give deflate 256 more bytes.
        int64_t done = out.Size() - z.avail_out;
        out.Resize(out.Size() + kGrowStep);
        // Resize may have moved the block, so the output pointer is rebuilt from the new start
        // plus the bytes already written.
        z.next_out = out.Data() + done;
        z.avail_out = uInt(out.Size() - done);
    }
    // From here the stream is closed by hand, because the result of deflateEnd counts as well; an
    // active guard would close it a second time.
    endOnFailure.Dismiss();
    int64_t total = int64_t(z.total_out);
    int endRc = deflateEnd(&z);
    if (rc < 0 || endRc < 0)
        throw ECompressionError("error");
    out.Resize(total);
    // The size is checked before Release, so that if this throws the block still belongs to out
    // and is freed.
    OutSize = CheckedOutSize(total);
    OutBuf = out.Release();
}

void ZLibDecompressBuffer(const void* InBuf, int32_t InSize, int32_t OutEstimate, void*& OutBuf, int32_t& OutSize)
{
    OutBuf = nullptr;
    OutSize = 0;
    if (InBuf == nullptr || InSize <= 0)
        return;
    const int64_t increment = RoundUp256(InSize);
    HeapBuffer out;
    out.Allocate(ZLibInitialOutputSize(InSize, OutEstimate), false);

    z_stream z {};
    z.zalloc = ZAlloc;
    z.zfree = ZFree;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
    z.avail_in = uInt(InSize);
    z.next_out = out.Data();
    z.avail_out = uInt(out.Size());
    if (inflateInit(&z) < 0)
        return;
    for (;;) {
        // A stream cut short may first return Z_OK with all input used. The buffer then grows once
        // more, and the next call cannot progress and returns Z_BUF_ERROR, which ends the loop.
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            break;
        // Negative results (damaged data, Z_BUF_ERROR for input that ends
        // before the stream does) give a null buffer and no exception.
        if (rc < 0 || rc == Z_NEED_DICT) {
            // Z_NEED_DICT is a positive code, so the sign test alone would miss it and the loop
            // would go on.
            inflateEnd(&z);
            return;
        }
        int64_t done = out.Size() - z.avail_out;
        // The larger of increment and current size is added: a start of 300 with an increment of
        // 1024 goes to 1324, then 2648, then 5296.
        const int64_t grown = out.Size() + std::max(increment, out.Size());
        if (grown > INT32_MAX) {
            inflateEnd(&z);
            return;
        }
        try {
            out.Resize(grown);
        } catch (...) {  // swallowed: no room to grow gives a null buffer, like damaged data
            inflateEnd(&z);
            return;
        }
        z.next_out = out.Data() + done;
        z.avail_out = uInt(out.Size() - done);
    }
    int64_t total = int64_t(z.total_out);
    inflateEnd(&z);
    out.Resize(total);
    // The cast loses nothing, since total cannot exceed the buffer, whose size was kept within
    // INT32_MAX. An empty result leaves a non-null block with size 0.
    OutSize = int32_t(total);
    OutBuf = out.Release();
}

void BZCompressBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int BlockSize100k, int32_t& OutSize)
{
    OutBuf = nullptr;
    OutSize = 0;
    HeapBuffer out;
    out.Allocate(CompressBound(InSize), false);

    bz_stream s {};
    s.next_in = static_cast<char*>(const_cast<void*>(InBuf));
    s.avail_in = unsigned(InSize);
    s.next_out = reinterpret_cast<char*>(out.Data());
    s.avail_out = unsigned(out.Size());
    int rc = BZ2_bzCompressInit(&s, BlockSize100k, 0, 0);
    if (rc < 0)
        throw EBZCompressionError(BZMessage(rc));
    auto endOnFailure = rtl::ScopeExit([&s] { BZ2_bzCompressEnd(&s); });
    for (;;) {
        rc = BZ2_bzCompress(&s, BZ_FINISH);
        if (rc < 0 || rc == BZ_STREAM_END)
            break;
        int64_t done = out.Size() - s.avail_out;
        out.Resize(out.Size() + kGrowStep);
        s.next_out = reinterpret_cast<char*>(out.Data() + done);
        s.avail_out = unsigned(out.Size() - done);
    }
    endOnFailure.Dismiss();
    int64_t total = (int64_t(s.total_out_hi32) << 32) | s.total_out_lo32;
    BZ2_bzCompressEnd(&s);
    if (rc < 0)
        throw EBZCompressionError(BZMessage(rc));
    out.Resize(total);
    OutSize = CheckedOutSize(total);
    OutBuf = out.Release();
}

void BZDecompressBuffer(const void* InBuf, int32_t InSize, int32_t OutEstimate, void*& OutBuf, int32_t& OutSize)
{
    OutBuf = nullptr;
    OutSize = 0;
    if (InBuf == nullptr || InSize <= 0)
        throw EBZDecompressionError(BZMessage(BZ_PARAM_ERROR));
    const int64_t increment = RoundUp256(InSize);
    HeapBuffer out;
    out.Allocate(OutEstimate > 0 ? OutEstimate : increment, false);

    bz_stream s {};
    s.next_in = static_cast<char*>(const_cast<void*>(InBuf));
    s.avail_in = unsigned(InSize);
    s.next_out = reinterpret_cast<char*>(out.Data());
    s.avail_out = unsigned(out.Size());
    int rc = BZ2_bzDecompressInit(&s, 0, 0);
    if (rc < 0)
        throw EBZDecompressionError(BZMessage(rc));
    auto endOnFailure = rtl::ScopeExit([&s] { BZ2_bzDecompressEnd(&s); });
    for (;;) {
        const unsigned inBefore = s.avail_in;
        const unsigned outBefore = s.avail_out;
        rc = BZ2_bzDecompress(&s);
        if (rc < 0 || rc == BZ_STREAM_END)
            break;
        // The input ended before the end of the stream, or the step made no
        // progress at all: the data is truncated or damaged.  Growing the
        // buffer would never end.
        if ((s.avail_in == 0 && s.avail_out > 0) || (s.avail_in == inBefore && s.avail_out == outBefore)) {
            rc = BZ_UNEXPECTED_EOF;
            break;
        }
        // Room is left and the step moved on, so the library is called again with the same buffer.
        // Growth happens only with avail_out at 0, even when all input is used, because decoded
        // bytes may still wait inside the library.
        if (s.avail_out > 0)
            continue;
        int64_t done = out.Size() - s.avail_out;
        const int64_t grown = out.Size() + std::max(increment, out.Size());
        if (grown > INT32_MAX) {
            rc = BZ_MEM_ERROR;
            break;
        }
        out.Resize(grown);
        s.next_out = reinterpret_cast<char*>(out.Data() + done);
        s.avail_out = unsigned(out.Size() - done);
    }
    endOnFailure.Dismiss();
    int64_t total = (int64_t(s.total_out_hi32) << 32) | s.total_out_lo32;
    BZ2_bzDecompressEnd(&s);
    if (rc < 0)
        throw EBZDecompressionError(BZMessage(rc));
    out.Resize(total);
    OutSize = int32_t(total);
    OutBuf = out.Release();
}

// Gives up a result: frees the buffer and leaves nothing to read.
static bool DropResult(void*& OutBuf, int32_t& OutSize)
{
    std::free(OutBuf);
    OutBuf = nullptr;
    OutSize = 0;
    return false;
}

bool CompressBuffer(TDIZCompressionAlgorithm Algorithm, uint8_t Mode, const void* InBuf, int32_t InSize, void*& OutBuf,
                    int32_t& OutSize)
{
    OutBuf = nullptr;
    OutSize = 0;
    if (Algorithm == acaNone || InBuf == nullptr || InSize <= 0)
        return false;
    try {
        switch (Algorithm) {
        case acaZLIB:
            ZLibCompressBuffer(InBuf, InSize, OutBuf, Mode, OutSize);
            break;
        case acaBZIP:
            BZCompressBuffer(InBuf, InSize, OutBuf, Mode, OutSize);
            break;
        case acaPPM: {
            PPMModeParameters params;
            if (!PPMParametersForMode(Mode, params))
                return false;
            HeapBuffer out;
            out.Allocate(PPMCompressBound(InSize), true);
            int32_t n;
            {
                // Held only for the coder call, so allocation and trimming stay outside. The mutex
                // is not recursive: a thread that already holds it must not come in here.
                std::lock_guard<std::mutex> lock(CompressionLock());
                n = PPMCompressBuffer(InBuf, InSize, out.Data(), params.MaxOrder, params.MemoryMB);
            }
            if (n <= 0)
                return false;
            out.Resize(n);
            OutSize = n;
            OutBuf = out.Release();
            break;
        }
        default:
            return false;
        }
    } catch (...) {  // swallowed: no compressed result; the caller keeps the data as it is
        return DropResult(OutBuf, OutSize);
    }
    if (OutSize <= 0)
        return DropResult(OutBuf, OutSize);
    return true;
}

bool DecompressBuffer(TDIZCompressionAlgorithm Algorithm, const void* InBuf, int32_t InSize, void*& OutBuf,
                      int32_t& OutSize)
{
    // Must be read before OutSize is cleared, as the parameter carries the expected size in and
    // the real size out.
    const int32_t expected = OutSize;
    OutBuf = nullptr;
    OutSize = 0;
    if (Algorithm == acaNone || InBuf == nullptr || InSize <= 0)
        return false;
    try {
        switch (Algorithm) {
        case acaZLIB:
            ZLibDecompressBuffer(InBuf, InSize, expected, OutBuf, OutSize);
            break;
        case acaBZIP:
            BZDecompressBuffer(InBuf, InSize, expected, OutBuf, OutSize);
            break;
        case acaPPM: {
            // The buffer of this branch is never enlarged, so without an expected size there is
            // nothing to allocate.
            if (expected <= 0)
                return false;
            HeapBuffer out;
            out.Allocate(expected, true);
            int32_t n;
            {
                std::lock_guard<std::mutex> lock(CompressionLock());
                n = PPMDecompressBuffer(InBuf, InSize, out.Data(), expected);
            }
            if (n <= 0)
                return false;
            out.Resize(n);
            OutSize = n;
            OutBuf = out.Release();
            break;
        }
        default:
            return false;
        }
    } catch (...) {  // swallowed: false tells the caller the data does not decompress
        return DropResult(OutBuf, OutSize);
    }
    // With 5100 bytes expected and 5000 produced, the caller gets false, a null OutBuf and OutSize
    // 5000.
    if (OutSize <= 0 || (expected > 0 && OutSize < expected)) {
        // Report the size produced, but hand out no buffer a caller could
        // over-read by copying the expected number of bytes.
        std::free(OutBuf);
        OutBuf = nullptr;
        return false;
    }
    return true;
}

namespace {
// Indexed by enumerator value, 0 to 3. A new algorithm needs its text at the matching place and
// the limit of 4 raised in both functions below.
const char* const kAlgorithmNames[] = {"NONE", "ZLIB", "BZIP", "PPM"};
}

TDIZCompressionAlgorithm CompressionAlgorithmFromName(const std::string& Name)
{
    std::string upper = Name;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; i < 4; ++i)
        if (upper == kAlgorithmNames[i])
            return TDIZCompressionAlgorithm(i);
    return acaNone;
}

const char* CompressionAlgorithmName(TDIZCompressionAlgorithm Algorithm)
{
    return unsigned(Algorithm) < 4 ? kAlgorithmNames[unsigned(Algorithm)] : "";
}

std::mutex& CompressionLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace engine
