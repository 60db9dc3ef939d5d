// One BLOB value seen as a plain stream of its bytes while it is kept,
// inside another stream, as a chain of independently compressed blocks:
//
//   StartPosition: [20-byte header][compressed data][header][data]...
//
// Block i holds the bytes i * BlockSize .. (i + 1) * BlockSize - 1; every
// block but the last is full.  Each header carries the block's sizes and the
// CRC32 of its plain bytes, so damage shows at the block where it lies and
// the other blocks stay readable.  A read decompresses only the blocks it
// touches.  Writes only append (a partly filled last block is recompressed);
// the size can grow (zero-filled) or shrink.  With acaNone the bytes pass
// through unchanged from StartPosition on.
//
// Descriptors and headers come from the database file: they are checked
// before use (EDIZException 10084 for a descriptor, 10152 for a block
// header), and a repairing open accepts a chain cut short or ending in a
// damaged header as a shorter BLOB.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/engine_types.h"
#include "engine/base/file_records.h"
#include "engine/codec/engine_streams.h"

namespace engine {

// Block size of a new compressed BLOB created with BlockSize 0: 102,400 for
// mode 0, 524,288 for 1-3, 1,048,576 for 4-6, 1,572,864 from 7 on.
int32_t DefaultBLOBBlockSizeForMode(uint8_t CompressionMode);

class TDIZCompressedBLOBStream : public TDIZStream {
public:
    static constexpr int32_t HeaderSize = 20;

    // Stream is the holder's stream and stays the holder's.  ToCreate starts
    // an empty BLOB at the descriptor's start; ToRepair loads what can be
    // loaded of a damaged one instead of failing.
    TDIZCompressedBLOBStream(rtl::TStream& Stream, const TDIZBLOBDescriptor& BLOBDescriptor, bool ToCreate,
                             bool ToRepair);

    int64_t Read(void* buffer, int64_t count) override;
    // With compression the stream only appends: a write that starts before
    // the end raises EDIZException 10153 and changes nothing.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
    int64_t GetSize() override { return FUncompressedSize; }
    void SetSize(int64_t newSize) override;

    rtl::TStream& CompressedStream() const { return FCompressedStream; }
    // (1 - compressed / uncompressed) x 100; 0 without compression or for an
    // empty BLOB.
    double CompressionRate();
    TDIZCompressionAlgorithm CompressionAlgorithm() const { return FCompressionAlgorithm; }
    uint8_t CompressionMode() const { return FCompressionMode; }
    // The whole size of the underlying stream.
    int64_t CompressedSize() { return FCompressedStream.Size(); }
    // Kept current (block size, block count, size) for the holder to store.
    const TDIZBLOBDescriptor& BLOBDescriptor() const { return FBLOBDescriptor; }

    int64_t BlockCount() const { return int64_t(FHeaders.size()); }
    const TDIZCompressedStreamBlockHeader& BlockHeader(int64_t i) const { return FHeaders[size_t(i)].Header; }
    int64_t BlockPosition(int64_t i) const { return FHeaders[size_t(i)].Position; }

private:
    struct Block {
        TDIZCompressedStreamBlockHeader Header;
        int64_t Position;
    };

    // A decompressed block: a C-heap buffer of Size bytes.
    struct PlainBlock {
        std::unique_ptr<uint8_t, void (*)(void*)> Data;
        int32_t Size;
    };

    // A buffer kept for the stream's life and grown on demand; its bytes are
    // not cleared.
    class Scratch {
    public:
        uint8_t* Reserve(size_t size);

    private:
        std::unique_ptr<uint8_t[]> FData;
        size_t FCapacity = 0;
    };

    bool Compressed() const { return FCompressionAlgorithm != TDIZCompressionAlgorithm::acaNone; }
    void LoadHeaders();
    void CompressBlock(const uint8_t* data, int32_t size, TDIZCompressedStreamBlockHeader& header, void*& out);
    PlainBlock ReadBlock(size_t i);
    // Decodes block i into dest (room for the header's UncompressedSize) and
    // checks its size and CRC32, with the same errors as ReadBlock.
    void DecodeBlock(size_t i, uint8_t* dest);
    bool DecodeInto(const uint8_t* packed, int32_t packedSize, uint8_t* dest, int32_t size);
    void WriteBlock(size_t i, const uint8_t* data, int32_t size);
    void RecalcCompressedSize();
    void Extend(int64_t newSize);
    void Truncate(int64_t newSize);

    rtl::TStream& FCompressedStream;
    TDIZBLOBDescriptor FBLOBDescriptor;
    TDIZCompressionAlgorithm FCompressionAlgorithm;
    uint8_t FCompressionMode;
    int64_t FStartPosition;
    std::vector<Block> FHeaders;
    int64_t FUncompressedSize = 0;
    int64_t FCompressedSize = 0;
    int64_t FPosition = 0;
    bool FRepair;
    Scratch FPacked;  // a block's compressed bytes
    Scratch FPlain;  // a block's plain bytes, when a read wants only part of it
};

}  // namespace engine
