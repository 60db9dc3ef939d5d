/*
 * Presents a BLOB kept inside another stream as a seekable stream of plain bytes, stored either as
 * is or as a chain of compressed blocks with a header before each. The constructor checks the
 * descriptor and collects the headers in FHeaders, which then tells where each block lies. Read
 * finds a block by dividing the position by the block size, which works because only the last
 * block may be short. On a compressed BLOB, Write only appends, refilling a short last block
 * first; SetSize grows through Write and shrinks by recompressing the block that is cut.
 */
#include "engine/codec/compressed_blob_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <bzlib.h>
#include <zlib.h>

#include <mutex>

#include "engine/base/errors.h"
#include "engine/codec/compression.h"
#include "engine/codec/crc32.h"
#include "engine/codec/ppmd.h"

namespace engine {

using enum TDIZCompressionAlgorithm;

namespace {

// Takes the wanted position, the position before the seek and the stream size, in that order.
constexpr const char* kSeekMessage = "Cannot set stream position to %d. Position = %d, Size = %d";
constexpr const char* kWriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";

// Puts the stream at position or raises code with the seek message.
void SeekTo(rtl::TStream& s, int64_t position, int32_t code)
{
    // The old position is kept for the message, and the position is read back after the seek
    // because a stream may end up elsewhere than asked.
    const int64_t before = s.Position();
    s.Seek(position, rtl::soBeginning);
    if (s.Position() != position)
        throw EDIZException(code, kSeekMessage, {position, before, s.Size()});
}

// A short write counts as a failure, since a block with missing bytes could not be decoded later.
// The position is taken first because the write moves it and the message names where the write
// began.
void WriteOrRaise(rtl::TStream& s, const void* data, int64_t count, int32_t code)
{
    const int64_t before = s.Position();
    const int64_t written = s.Write(data, count);
    if (written != count)
        throw EDIZException(code, kWriteMessage, {before, s.Size(), count, written});
}

void WriteOrRaisePlain(rtl::TStream& s, const void* data, int64_t count, int32_t code)
{
    if (s.Write(data, count) != count)
        throw EDIZException(code, "Error writing to stream");
}

// The stored header is the memory image of the struct, so a change to its fields, their order or
// their packing changes the stored format. The buffer needs room for sizeof h; callers pass
// HeaderSize bytes.
void HeaderBytes(const TDIZCompressedStreamBlockHeader& h, uint8_t* out)
{
    std::memcpy(out, &h, sizeof h);
}

}  // namespace

// Gives larger blocks to higher modes: 0 gets 100 KiB, 1 to 3 get 512 KiB, 4 to 6 get 1 MiB and
// the rest 1.5 MiB. The constructor asks for it only when a new compressed BLOB names no block
// size; an existing one must keep its stored size, because positions are divided by it.
int32_t DefaultBLOBBlockSizeForMode(uint8_t CompressionMode)
{
    if (CompressionMode == 0)
        return 102400;
    if (CompressionMode <= 3)
        return 524288;
    if (CompressionMode <= 6)
        return 1048576;
    return 1572864;
}

TDIZCompressedBLOBStream::TDIZCompressedBLOBStream(rtl::TStream& Stream, const TDIZBLOBDescriptor& BLOBDescriptor,
                                                   bool ToCreate, bool ToRepair)
    : FCompressedStream(Stream), FBLOBDescriptor(BLOBDescriptor),
      FCompressionAlgorithm(TDIZCompressionAlgorithm(BLOBDescriptor.CompressionAlgorithm)),
      FCompressionMode(BLOBDescriptor.CompressionMode), FStartPosition(BLOBDescriptor.StartPosition), FRepair(ToRepair)
{
    // Checked before the stream is touched, so a rejected descriptor leaves the stream's position
    // alone.
    if (FBLOBDescriptor.CompressionAlgorithm > uint8_t(acaPPM) || FBLOBDescriptor.CompressionMode > 9 ||
        FStartPosition < 0)
        throw EDIZException(ec::CompressedBLOBStreamInvalidBlobDescriptor,
                            "Invalid BLOB descriptor. CompAlg = %d, CompMode = %d, StartPosition = %d",
                            {int(FBLOBDescriptor.CompressionAlgorithm), int(FCompressionMode), FStartPosition});
    SeekTo(FCompressedStream, FStartPosition, ec::CompressedBLOBStreamKSeek2);
    if (FBLOBDescriptor.BlockSize > 0)
        FBlockSize = FBLOBDescriptor.BlockSize;

    if (Compressed()) {
        // A new chain starts with no blocks, so LoadHeaders below reads nothing and ignores
        // whatever lies at the start position. A block size given by the caller is kept; only 0 is
        // replaced by the default.
        if (ToCreate) {
            if (FBLOBDescriptor.BlockSize == 0)
                FBLOBDescriptor.BlockSize = DefaultBLOBBlockSizeForMode(FCompressionMode);
            FBLOBDescriptor.NumBlocks = 0;
        }
        // A block size <= 0 would divide by zero; a negative block count is
        // damage.  A huge count costs nothing: headers are only taken while
        // the underlying stream has bytes for them.
        if (FBLOBDescriptor.BlockSize <= 0 || FBLOBDescriptor.NumBlocks < 0)
            throw EDIZException(ec::CompressedBLOBStreamInvalidBlobDescriptor,
                                "Invalid BLOB descriptor. BlockSize = %d, NumBlocks = %d",
                                {FBLOBDescriptor.BlockSize, FBLOBDescriptor.NumBlocks});
        FBlockSize = FBLOBDescriptor.BlockSize;
        // LoadHeaders adds to these totals, so they have to start at zero.
        FUncompressedSize = 0;
        FCompressedSize = 0;
        LoadHeaders();
        FPosition = 0;
        // The blocks hold exactly the size the holder stored with them;
        // anything else (a block count or a size changed on the disk) is
        // damage, not a shorter value.
        if (!ToCreate && !FRepair && FUncompressedSize != FBLOBDescriptor.UncompressedSize)
            throw EDIZException(ec::CompressedBLOBStreamInvalidBlobDescriptor,
                                "Invalid BLOB descriptor. UncompressedSize = %d, the blocks hold %d",
                                {FBLOBDescriptor.UncompressedSize, FUncompressedSize});
    } else {
        SeekTo(FCompressedStream, FStartPosition, ec::CompressedBLOBStreamKSeek);
        if (ToCreate) {
            FUncompressedSize = FCompressedSize = 0;
        } else {
            // Without headers the size can only come from the descriptor, and the stream must
            // reach that far: start 500 and size 2000 need at least 2500 bytes. Repair skips the
            // length check but still refuses a negative size.
            if (FBLOBDescriptor.UncompressedSize < 0)
                throw EDIZException(ec::CompressedBLOBStreamInvalidBlobDescriptor,
                                    "Invalid BLOB descriptor. UncompressedSize = %d",
                                    {FBLOBDescriptor.UncompressedSize});
            FUncompressedSize = FCompressedSize = FBLOBDescriptor.UncompressedSize;
            const int64_t end = FCompressedStream.Position() + FUncompressedSize;
            if (!FRepair && FCompressedStream.Size() < end)
                throw EDIZException(ec::CompressedBLOBStreamStreamSize,
                                    "Stream size = %d too small. Should be at least = %d",
                                    {FCompressedStream.Size(), end});
        }
    }
}

// Walks the chain from FStartPosition, reading one header at a time and jumping over the packed
// data, so opening decodes nothing. In repair mode the first missing or bad header ends the walk
// and the blocks before it are kept; otherwise it raises an error.
void TDIZCompressedBLOBStream::LoadHeaders()
{
    if (FCompressedStream.Position() != FStartPosition)
        throw EDIZException(ec::CompressedBLOBStreamLoadHeadersKSeek, kSeekMessage,
                            {FStartPosition, FCompressedStream.Position(), FCompressedStream.Size()});
    FHeaders.clear();
    const int64_t blockSize = FBLOBDescriptor.BlockSize;
    for (int64_t i = 0; i < FBLOBDescriptor.NumBlocks; ++i) {
        const int64_t position = FCompressedStream.Position();
        const int64_t size = FCompressedStream.Size();
        // The difference is negative when the previous header's offset led past the end of the
        // stream, which counts as a missing header too.
        if (size - position < HeaderSize) {
            if (FRepair)
                break;
            throw EDIZException(ec::LoadHeadersStreamSize, "Stream size = %d too small. Should be at least = %d",
                                {size, position + HeaderSize});
        }
        uint8_t raw[HeaderSize];
        ReadStreamBuffer(raw, HeaderSize, FCompressedStream, ec::LoadHeadersStreamSize);
        const auto h = ReadRecord<TDIZCompressedStreamBlockHeader>(raw);
        // Every block but the last is full, and a header always points just
        // past its own data.
        const bool previousFull = FHeaders.empty() || FHeaders.back().Header.UncompressedSize == blockSize;
        // A short block is legal until another header follows it, so its fullness is judged when
        // the next header is read. With a block size of 102400, plain sizes 102400, 102400, 5000
        // pass, while 102400, 5000, 102400 fail at the third header.
        if (h.CompressedSize <= 0 || h.UncompressedSize <= 0 || h.UncompressedSize > blockSize ||
            h.OffsetToNextHeader != HeaderSize + int64_t(h.CompressedSize) || !previousFull) {
            if (FRepair)
                break;
            throw EDIZException(ec::LoadHeadersInvalidCompressedBlock,
                                "Invalid compressed block header %d. CompressedSize = %d, UncompressedSize = "
                                "%d, OffsetToNextHeader = %d, BlockSize = %d",
                                {i, h.CompressedSize, h.UncompressedSize, h.OffsetToNextHeader, blockSize});
        }
        FUncompressedSize += h.UncompressedSize;
        FCompressedSize += h.CompressedSize;
        FHeaders.push_back({h, position});
        SeekTo(FCompressedStream, position + h.OffsetToNextHeader, ec::CompressedBLOBStreamLoadHeadersKSeek2);
    }
    // After a repair this may be lower than the stored count, and it then matches the blocks that
    // were accepted.
    FBLOBDescriptor.NumBlocks = int64_t(FHeaders.size());
}

// Packs one block and fills in the header except for OffsetToNextHeader, which the callers set
// once the packed size is known. The checksum covers the plain bytes, as the check after decoding
// expects. On success the caller owns out and must release it with std::free; on failure it is
// freed here before the error is raised.
void TDIZCompressedBLOBStream::CompressBlock(const uint8_t* data, int32_t size, TDIZCompressedStreamBlockHeader& header,
                                             void*& out)
{
    header.UncompressedSize = size;
    header.Crc32 = CalculateCRC32(0, data, size);
    int32_t outSize = 0;
    if (!CompressBuffer(FCompressionAlgorithm, FCompressionMode, data, size, out, outSize)) {
        std::free(out);
        out = nullptr;
        throw EDIZException(ec::CompressBlockCompressBufferFailed,
                            "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                            {int(FCompressionAlgorithm), int(FCompressionMode), size, outSize});
    }
    header.CompressedSize = outSize;
}

// The general decoding path: it lets DecompressBuffer allocate the output and raises a separate
// error for a failed decode, a wrong size and a wrong checksum. DecodeBlock falls back to it when
// the direct decode does not succeed.
TDIZCompressedBLOBStream::PlainBlock TDIZCompressedBLOBStream::ReadBlock(size_t i)
{
    const Block& b = FHeaders[i];
    std::unique_ptr<uint8_t[]> in(new uint8_t[size_t(b.Header.CompressedSize)]);
    SeekTo(FCompressedStream, b.Position + HeaderSize, ec::ReadBlockKSeek);
    ReadStreamBuffer(in.get(), b.Header.CompressedSize, FCompressedStream, ec::ReadBlockKSeek);
    void* out = nullptr;
    int32_t outSize = b.Header.UncompressedSize;
    if (!DecompressBuffer(FCompressionAlgorithm, in.get(), b.Header.CompressedSize, out, outSize)) {
        std::free(out);
        throw EDIZException(ec::CompressedBLOBStreamReadBlockDecompressBufferFailed,
                            "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                            {int(FCompressionAlgorithm), b.Header.CompressedSize, outSize});
    }
    // The buffer gets its owner before the size and checksum tests, so an error raised by either
    // still frees it.
    PlainBlock plain {std::unique_ptr<uint8_t, void (*)(void*)>(static_cast<uint8_t*>(out), &std::free), outSize};
    if (outSize != b.Header.UncompressedSize)
        throw EDIZException(ec::CompressedBLOBStreamReadBlockDecompressBufferFailed2,
                            "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                            {outSize, b.Header.UncompressedSize});
    const uint32_t crc = CalculateCRC32(0, plain.Data.get(), outSize);
    if (crc != b.Header.Crc32)
        throw EDIZException(ec::CompressedBLOBStreamReadBlockDecompressBufferFailed3,
                            "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d", {crc, b.Header.Crc32});
    return plain;
}

// Grows but never shrinks, and does not keep the old contents. The old buffer is released first,
// so the two are not held at once, and the capacity is zeroed so that a failed allocation leaves
// an empty buffer rather than a wrong size. A pointer returned earlier is invalid once a larger
// size is reserved.
uint8_t* TDIZCompressedBLOBStream::Scratch::Reserve(size_t size)
{
    if (size > FCapacity) {
        FData.reset();
        FCapacity = 0;
        FData.reset(new uint8_t[size]);
        FCapacity = size;
    }
    return FData.get();
}

// The header says how many plain bytes the block holds, so a healthy block
// can be decoded in one pass straight into its destination.  Anything else
// (damage, another size, a library error) answers false, and DecodeBlock
// decodes the block once more the general way, which raises the error.
bool TDIZCompressedBLOBStream::DecodeInto(const uint8_t* packed, int32_t packedSize, uint8_t* dest, int32_t size)
{
    switch (FCompressionAlgorithm) {
    case acaZLIB: {
        z_stream z {};
        z.next_in = const_cast<Bytef*>(packed);
        z.avail_in = uInt(packedSize);
        z.next_out = dest;
        z.avail_out = uInt(size);
        if (inflateInit(&z) != Z_OK)
            return false;
        // Z_FINISH fits because all input and the full output space are present. A block that is
        // cut short or holds more than size bytes does not reach Z_STREAM_END, and one that holds
        // fewer fails the total_out test.
        const int rc = inflate(&z, Z_FINISH);
        const bool ok = rc == Z_STREAM_END && z.total_out == uLong(size);
        inflateEnd(&z);
        return ok;
    }
    case acaBZIP: {
        bz_stream s {};
        s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(packed));
        s.avail_in = unsigned(packedSize);
        s.next_out = reinterpret_cast<char*>(dest);
        s.avail_out = unsigned(size);
        if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
            return false;
        int rc;
        // BZ_OK only means that more calls are needed, so the loop runs until another code comes
        // back. Truncated input, or output larger than dest, would keep giving BZ_OK without
        // moving either counter; the progress test ends that loop, and rc is then not
        // BZ_STREAM_END, so the result is false.
        for (;;) {
            const unsigned inBefore = s.avail_in, outBefore = s.avail_out;
            rc = BZ2_bzDecompress(&s);
            if (rc != BZ_OK)
                break;
            if (s.avail_in == inBefore && s.avail_out == outBefore)
                break;  // no progress
        }
        const bool ok = rc == BZ_STREAM_END && s.total_out_hi32 == 0 && s.total_out_lo32 == unsigned(size);
        BZ2_bzDecompressEnd(&s);
        return ok;
    }
    case acaPPM: {
        // The PPM call runs under this shared lock, while the two branches above keep their state
        // in a local stream struct and take none.
        std::lock_guard<std::mutex> lock(CompressionLock());
        return PPMDecompressBuffer(packed, packedSize, dest, size) == size;
    }
    default:
        return false;
    }
}

// Puts the plain bytes of block i in dest, which needs room for the header's UncompressedSize. It
// seeks for itself, so callers need not position the stream. If the direct decode or its checksum
// fails, ReadBlock reads the block again and either raises the exact error or supplies the bytes;
// dest may already be partly overwritten when it raises.
void TDIZCompressedBLOBStream::DecodeBlock(size_t i, uint8_t* dest)
{
    const Block& b = FHeaders[i];
    const int32_t size = b.Header.UncompressedSize;
    uint8_t* packed = FPacked.Reserve(size_t(b.Header.CompressedSize));
    SeekTo(FCompressedStream, b.Position + HeaderSize, ec::ReadBlockKSeek);
    ReadStreamBuffer(packed, b.Header.CompressedSize, FCompressedStream, ec::ReadBlockKSeek);
    if (DecodeInto(packed, b.Header.CompressedSize, dest, size) && CalculateCRC32(0, dest, size) == b.Header.Crc32)
        return;
    const PlainBlock plain = ReadBlock(i);
    std::memcpy(dest, plain.Data.get(), size_t(plain.Size));
}

// Compresses data and stores header and packed bytes at the block's Position, which must be set
// beforehand. Write uses it for the last block or for new ones behind it, because a packed size
// that changed in the middle of the chain would run into the next header or leave a gap before it.
void TDIZCompressedBLOBStream::WriteBlock(size_t i, const uint8_t* data, int32_t size)
{
    Block& b = FHeaders[i];
    void* out = nullptr;
    CompressBlock(data, size, b.Header, out);
    // Frees the packed buffer even when the seek or one of the writes raises.
    std::unique_ptr<void, decltype(&std::free)> guard(out, &std::free);
    b.Header.OffsetToNextHeader = HeaderSize + int64_t(b.Header.CompressedSize);
    SeekTo(FCompressedStream, b.Position, ec::WriteBlockKSeek);
    uint8_t raw[HeaderSize];
    HeaderBytes(b.Header, raw);
    WriteOrRaise(FCompressedStream, raw, HeaderSize, ec::CompressedBLOBStreamWriteBlockKWrite);
    WriteOrRaise(FCompressedStream, out, b.Header.CompressedSize, ec::CompressedBLOBStreamWriteBlockKWrite2);
}

// Adds up the packed data without the block headers, so the result is smaller than the space the
// chain takes in the stream.
void TDIZCompressedBLOBStream::RecalcCompressedSize()
{
    if (!Compressed()) {
        FCompressedSize = FUncompressedSize;
        return;
    }
    int64_t sum = 0;
    for (const Block& b : FHeaders)
        sum += b.Header.CompressedSize;
    FCompressedSize = sum;
}

// Gives the saving in percent: 1000 plain bytes packed into 250 give 75. The result is negative
// when packing made the data larger, and 0 for an empty or uncompressed BLOB, which also avoids
// dividing by zero.
double TDIZCompressedBLOBStream::CompressionRate()
{
    RecalcCompressedSize();
    if (!Compressed() || FUncompressedSize == 0)
        return 0;
    return (1.0 - double(FCompressedSize) / double(FUncompressedSize)) * 100.0;
}

// Copies up to count bytes and stops at the end of the BLOB, so the result may be smaller than
// asked. For 1000000 bytes from position 1500000 of a 3000000-byte BLOB in 1048576-byte blocks, it
// starts in block 1 at offset 451424, takes 597152 bytes, then takes 402848 from the start of
// block 2.
int64_t TDIZCompressedBLOBStream::Read(void* buffer, int64_t count)
{
    if (!Compressed()) {
        if (count <= 0 || FPosition >= FUncompressedSize)
            return 0;
        // The read begins where the underlying stream stands, so that position has to agree with
        // FPosition. The limit keeps it from running into data stored behind the BLOB.
        const int64_t n = FCompressedStream.Read(buffer, std::min(count, FUncompressedSize - FPosition));
        FPosition = FCompressedStream.Position() - FStartPosition;
        return n;
    }
    if (count <= 0 || FPosition < 0 || FPosition >= FUncompressedSize)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    size_t current = size_t(FPosition / FBlockSize);
    while (FPosition < FUncompressedSize && done < count) {
        if (current >= FHeaders.size())
            throw EDIZException(ec::ReadCannotReadStream, "Cannot read from stream. ReadSize = %d", {0});
        const int64_t blockSize = FHeaders[current].Header.UncompressedSize;
        const int64_t offset = FPosition % FBlockSize;
        const int64_t piece = std::min({blockSize - offset, count - done, FUncompressedSize - FPosition});
        // A read that wants the whole block gets it decoded in place.
        const bool whole = offset == 0 && piece == blockSize;
        // A partial read goes through FPlain because DecodeBlock always writes the whole block,
        // which could overrun the caller's buffer.
        uint8_t* plain = whole ? out + done : FPlain.Reserve(size_t(blockSize));
        DecodeBlock(current, plain);
        if (piece <= 0)
            throw EDIZException(ec::ReadCannotReadStream, "Cannot read from stream. ReadSize = %d", {piece});
        if (!whole)
            std::memcpy(out + done, plain + offset, size_t(piece));
        done += piece;
        FPosition += piece;
        ++current;
    }
    return done;
}

// Appends to a compressed BLOB, or writes straight through to an uncompressed one. With
// 102400-byte blocks and 150000 bytes stored, writing 200000 first adds 54800 to block 1 to fill
// it, then appends blocks of 102400 and 42800, for 350000 in all.
int64_t TDIZCompressedBLOBStream::Write(const void* buffer, int64_t count)
{
    if (!Compressed()) {
        const int64_t n = FCompressedStream.Write(buffer, count);
        FUncompressedSize = FCompressedStream.Size() - FStartPosition;
        FPosition = FCompressedStream.Position() - FStartPosition;
        FBLOBDescriptor.UncompressedSize = FUncompressedSize;
        RecalcCompressedSize();
        return n;
    }
    if (count <= 0)
        return 0;
    // Blocks cannot be rewritten in the middle of the chain.  Answering 0
    // would let a caller that ignores the count lose the user's data.
    if (FPosition < FUncompressedSize)
        throw EDIZException(ec::WriteCannotWriteInside,
                            "Cannot write inside a compressed BLOB. Position = %d, Size = %d",
                            {FPosition, FUncompressedSize});
    // A position past the end comes from Seek. SetSize fills the gap with zeros and has to leave
    // the position exactly at the new end, or the data would land in the wrong place. The
    // recursion ends there, as Extend writes from the old end.
    if (FPosition > FUncompressedSize) {
        const int64_t wanted = FPosition;
        SetSize(wanted);
        if (FPosition != wanted)
            throw EDIZException(ec::CompressedBLOBStreamWriteKSeek, kSeekMessage,
                                {wanted, FPosition, FUncompressedSize});
        if (FUncompressedSize != wanted)
            throw EDIZException(ec::WriteInvalidStreamSize, "Invalid stream size = %d. Should be = %d",
                                {FUncompressedSize, wanted});
    }
    const auto* data = static_cast<const uint8_t*>(buffer);
    const int64_t blockSize = FBlockSize;
    int64_t done = 0;
    size_t current = FHeaders.empty() ? 0 : FHeaders.size() - 1;
    const int64_t tail = FPosition % blockSize;
    bool refilled = false;
    // A short last block must be filled before anything follows it, since LoadHeaders rejects a
    // short block in the middle. It is decoded, extended in memory and stored again at the same
    // position.
    if (tail > 0 && !FHeaders.empty()) {
        uint8_t* block = FPlain.Reserve(size_t(blockSize));
        DecodeBlock(current, block);
        const int64_t n = std::min(count, blockSize - tail);
        std::memcpy(block + tail, data, size_t(n));
        WriteBlock(current, block, int32_t(tail + n));
        done = n;
        ++current;
        refilled = true;
    }
    if (done < count) {
        // Steps back to the block just refilled, whose new packed size decides where the next
        // header goes.
        if (refilled)
            --current;
        const int64_t appendAt = FHeaders.empty()
                                     ? FStartPosition
                                     : FHeaders[current].Position + FHeaders[current].Header.OffsetToNextHeader;
        size_t next = FHeaders.size();
        const int64_t remaining = count - done;
        // Rounds up to whole blocks: 145200 remaining bytes at 102400 per block add two entries.
        FHeaders.resize(FHeaders.size() + size_t((remaining + blockSize - 1) / blockSize));
        SeekTo(FCompressedStream, appendAt, ec::CompressedBLOBStreamWriteKSeek2);
        while (done < count) {
            const int64_t n = std::min(count - done, blockSize);
            // WriteBlock leaves the stream just past its packed data, which is where the next
            // header belongs.
            FHeaders[next].Position = FCompressedStream.Position();
            WriteBlock(next, data + done, int32_t(n));
            done += n;
            ++next;
        }
    }
    FUncompressedSize += count;
    FPosition += count;
    // Keeps the descriptor in step with the chain, because opening a BLOB compares its stored size
    // with the sum of its blocks.
    FBLOBDescriptor.NumBlocks = int64_t(FHeaders.size());
    FBLOBDescriptor.UncompressedSize = FUncompressedSize;
    RecalcCompressedSize();
    return count;
}

// An uncompressed BLOB answers -1 to a target before its start and does not move, while a
// compressed one goes to 0. For a compressed BLOB only FPosition changes, as reading and writing
// blocks seek the underlying stream themselves. A target past the end is accepted there: Read then
// returns 0 and Write fills the gap.
int64_t TDIZCompressedBLOBStream::Seek(int64_t offset, rtl::TSeekOrigin origin)
{
    const int64_t base = origin == rtl::soBeginning ? 0 : origin == rtl::soCurrent ? FPosition : FUncompressedSize;
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target))
        throw rtl::EIntOverflow("Integer overflow");
    if (!Compressed()) {
        if (target < 0)
            return -1;
        FCompressedStream.Seek(FStartPosition + target, rtl::soBeginning);
        FPosition = FCompressedStream.Position() - FStartPosition;
        return FPosition;
    }
    FPosition = target <= 0 ? 0 : target;
    return FPosition;
}

// Appends zeros from the current end, at most one block per Write call, so the buffer stays one
// block long whatever the growth. Moving FPosition to the end first is what keeps Write from
// calling SetSize again. Afterwards FPosition equals newSize.
void TDIZCompressedBLOBStream::Extend(int64_t newSize)
{
    FPosition = FUncompressedSize;
    const int64_t extension = newSize - FUncompressedSize;
    if (extension <= 0)
        throw EDIZException(ec::ExtendInvalidExtensionSize,
                            "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                            {newSize, FUncompressedSize, extension});
    std::vector<uint8_t> zeros(size_t(FBlockSize), 0);
    int64_t written = 0;
    while (written < extension) {
        const int64_t piece = std::min<int64_t>(FBlockSize, extension - written);
        const int64_t before = FPosition;
        const int64_t n = Write(zeros.data(), piece);
        if (n != piece)
            throw EDIZException(ec::ExtendKWrite, kWriteMessage, {before, FUncompressedSize, piece, n});
        written += n;
    }
}

// Needs newSize below the current size, which SetSize ensures, so block keep exists whenever rest
// is above 0. With 102400-byte blocks, 250000 keeps blocks 0 and 1 whole and cuts block 2 to 45200
// bytes.
void TDIZCompressedBLOBStream::Truncate(int64_t newSize)
{
    const int64_t blockSize = FBlockSize;
    size_t keep = size_t(newSize / blockSize);
    const int64_t rest = newSize % blockSize;
    void* out = nullptr;
    if (rest > 0) {
        uint8_t* block = FPlain.Reserve(size_t(FHeaders[keep].Header.UncompressedSize));
        DecodeBlock(keep, block);
        // The shortened block is decoded and packed again before the stream is cut, because the
        // cut removes its old bytes.
        CompressBlock(block, int32_t(rest), FHeaders[keep].Header, out);
        ++keep;
    }
    // Stays empty when the new size ends on a block boundary, and then frees nothing.
    std::unique_ptr<void, decltype(&std::free)> guard(out, &std::free);
    FHeaders.resize(keep);
    FBLOBDescriptor.NumBlocks = int64_t(keep);
    if (rest > 0) {
        Block& last = FHeaders.back();
        FCompressedStream.SetSize(last.Position);
        if (FCompressedStream.Size() != last.Position)
            throw EDIZException(ec::TruncateInvalidStreamSize, "Invalid stream size = %d. Should be = %d",
                                {FCompressedStream.Size(), last.Position});
        SeekTo(FCompressedStream, last.Position, ec::TruncateKSeek);
        last.Header.OffsetToNextHeader = HeaderSize + int64_t(last.Header.CompressedSize);
        uint8_t raw[HeaderSize];
        HeaderBytes(last.Header, raw);
        WriteOrRaisePlain(FCompressedStream, raw, HeaderSize, ec::CompressedBLOBStreamTruncateErrorWritingStream);
        WriteOrRaisePlain(FCompressedStream, out, last.Header.CompressedSize,
                          ec::CompressedBLOBStreamTruncateErrorWritingStream2);
    }
}

// Growing a compressed BLOB leaves the position at the new end, which Write relies on when it
// fills a gap. An equal size changes no block, and a negative one is refused for both kinds of
// storage.
void TDIZCompressedBLOBStream::SetSize(int64_t newSize)
{
    if (newSize < 0)
        throw EDIZException(ec::ExtendInvalidExtensionSize,
                            "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                            {newSize, FUncompressedSize, newSize - FUncompressedSize});
    if (!Compressed()) {
        int64_t end;
        if (__builtin_add_overflow(FStartPosition, newSize, &end))
            throw rtl::EIntOverflow("Integer overflow");
        FCompressedStream.SetSize(end);
    } else if (newSize > FUncompressedSize) {
        Extend(newSize);
    } else if (newSize < FUncompressedSize) {
        Truncate(newSize);
    }
    // Truncate and the uncompressed branch leave these totals to be set here; after Extend they
    // already have this value.
    FUncompressedSize = newSize;
    FBLOBDescriptor.UncompressedSize = newSize;
    RecalcCompressedSize();
    if (FPosition > newSize)
        FPosition = newSize;
}

}  // namespace engine
