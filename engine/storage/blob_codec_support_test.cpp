/*
 * Compresses a byte vector into memory through the engine's BLOB stream and turns the stored bytes
 * back into the plain value. The block count and the plain size live in the stream's descriptor,
 * not in the vector of stored bytes, so Compress returns them beside the bytes and Decompress puts
 * them into a new descriptor before it opens the stream. Both calls need the same algorithm, mode
 * and block size.
 */
#include "engine/storage/blob_codec_support.h"

#include "engine/codec/compressed_blob_stream.h"
#include "platform/rtl/streams.h"

namespace records_test {

namespace {
engine::TDIZBLOBDescriptor Descriptor(uint8_t algorithm, uint8_t mode, int32_t blockSize)
{
    engine::TDIZBLOBDescriptor d {};
    d.BlockSize = blockSize;
    d.CompressionAlgorithm = algorithm;
    d.CompressionMode = mode;
    return d;
}
}  // namespace

CompressedValue Compress(const std::vector<uint8_t>& plain, uint8_t algorithm, uint8_t mode, int32_t blockSize)
{
    rtl::TMemoryStream holder;
    engine::TDIZCompressedBLOBStream blob(holder, Descriptor(algorithm, mode, blockSize), true, false);
    if (!plain.empty())
        blob.Write(plain.data(), int64_t(plain.size()));
    CompressedValue v;
    // Read after the write, when the stream's descriptor describes the value.
    v.NumBlocks = blob.BLOBDescriptor().NumBlocks;
    v.Size = blob.BLOBDescriptor().UncompressedSize;
    v.Bytes.resize(size_t(holder.Size()));
    // Writing left the position behind the data.
    holder.SetPosition(0);
    if (!v.Bytes.empty())
        holder.ReadBuffer(v.Bytes.data(), int64_t(v.Bytes.size()));
    return v;
}

std::vector<uint8_t> Decompress(const CompressedValue& value, uint8_t algorithm, uint8_t mode, int32_t blockSize)
{
    rtl::TMemoryStream holder;
    if (!value.Bytes.empty())
        holder.WriteBuffer(value.Bytes.data(), int64_t(value.Bytes.size()));
    engine::TDIZBLOBDescriptor d = Descriptor(algorithm, mode, blockSize);
    d.NumBlocks = value.NumBlocks;
    d.UncompressedSize = value.Size;
    engine::TDIZCompressedBLOBStream blob(holder, d, false, false);
    std::vector<uint8_t> out(size_t(blob.GetSize()));
    blob.Seek(0, rtl::soBeginning);
    if (!out.empty())
        blob.Read(out.data(), int64_t(out.size()));
    return out;
}

}  // namespace records_test
