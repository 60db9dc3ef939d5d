// Fixed layouts of the database file and of compressed BLOB streams.  The
// records are packed and little-endian exactly as they lie in the file; read
// and write them with ReadRecord / WriteRecord (memcpy), never by casting a
// pointer into a page.  What the fields hold and when they are written
// belongs to the storage engine and the codec.
#pragma once

#include "engine/base/engine_types.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine {

// Records are copied to and from the file as raw memory with no byte swapping, so a big-endian
// build would misread every multi-byte number. It is stopped here instead.
static_assert(std::endian::native == std::endian::little, "the file records are laid out little-endian");

#pragma pack(push, 1)

// The array has 17 elements, 16 characters and the closing zero, while the Signature field holds
// 16. Compare and copy 16 bytes, not the size of this array.
inline constexpr char DBHeaderSignature[] = "VAD0IVEZOVAZIDAR";

// Packing puts Version at offset 18, directly behind HeaderSize, so it is not aligned for a
// double. Work on a copy of the record and do not hand out pointers or references to such members.
// The fields have no default values: create the record with {} before filling it, or undefined
// bytes, Reserved included, end up in the file.
struct TDIZDBHeader {
    char Signature[16];
    int16_t HeaderSize;
    double Version;
    uint16_t PageSize;
    uint16_t PageCountInExtent;
    int32_t TotalPageCount;
    int32_t LastUsedPageNo;
    int32_t State;
    uint8_t WriteChangesState;
    // Kept as a byte because any value may come from the file, and a C++ bool holding something
    // other than 0 or 1 is undefined behaviour.
    uint8_t Encrypted;  // Boolean byte: non-zero is true
    uint8_t Reserved[32];
};

struct TDIZCryptoHeader {
    int16_t CryptoHeaderSize;
    uint8_t CryptoAlgorithm;
    uint8_t CryptoMode;
    uint8_t ControlBlock[256];
    uint32_t ControlBlockCRC;
    uint8_t Reserverd[16];
};

struct TDIZLockedBytes {
    int16_t LockedByteSize;
    uint8_t FSMByte;
    uint8_t TablesByte;
    uint8_t DBHeaderByte;
    uint8_t Reserved[15];
};

struct TDIZDiskPageHeader {
    uint8_t Signature[4];
    int32_t State;
    uint16_t PageType;
    int32_t NextPageNo;
    uint32_t CRC32;
    uint8_t CRCType;
    uint8_t HashType;
    uint8_t Cipherype;
    uint8_t MACType;
    int32_t ObjectID;
    // Takes 6 bytes, from offset 26 to 32, so the size of TDIZPageItemID is part of the file
    // format.
    TDIZPageItemID RecordID;
    uint8_t Reserved[8];
};

struct TDIZSystemDirectoryListItem {
    // Must stay one byte wide, since the whole item is 5 bytes and the page number takes 4 of
    // them.
    TDIZDBFileType FileID;
    int32_t FirstPageNo;
};

struct TDIZTableListItem {
    // Length-prefixed 8-bit string: one length byte, room for 255 bytes.
    uint8_t TableName[256];
    int32_t TableID;
    int32_t MetaDataFilePageNo;
    int32_t MostUpdatedFilePageNo;
    int32_t LocksFilePageNo;

    // The length byte cannot exceed 255, so the read stays inside the array whatever the file
    // holds. Zero bytes within the length are kept.
    std::string GetTableName() const { return std::string(reinterpret_cast<const char*>(TableName + 1), TableName[0]); }
    // False (and nothing changed) when the name does not fit in 255 bytes.
    bool SetTableName(std::string_view name)
    {
        if (name.size() > 255)
            return false;
        // Clears the whole field first, so that no rest of a longer old name stays behind the new
        // one. "abc" is stored as 3, the three letters and 252 zeros. The name must not be a view
        // into this same field, as it would be wiped before it is copied.
        std::memset(TableName, 0, sizeof TableName);
        TableName[0] = static_cast<uint8_t>(name.size());
        std::memcpy(TableName + 1, name.data(), name.size());
        return true;
    }
};

struct TDIZBLOBDescriptor {
    int32_t BlockSize;
    int64_t NumBlocks;
    int64_t UncompressedSize;
    int64_t StartPosition;
    uint8_t CompressionAlgorithm;
    uint8_t CompressionMode;
    uint8_t Reserved[2];
};

// NumBlocks has 32 bits here but 64 in TDIZBLOBDescriptor, so moving a count from there to here
// needs a range check.
struct TDIZPartialTemporaryBLOBDescriptor {
    int32_t NumBlocks;
    int64_t UncompressedSize;
    int64_t CompressedSize;
};

struct TDIZCompressedStreamBlockHeader {
    int32_t CompressedSize;
    int32_t UncompressedSize;
    uint32_t Crc32;
    int64_t OffsetToNextHeader;
};

#pragma pack(pop)

// The size and offset checks pin the format at compile time: an inserted, widened or reordered
// field that moves a listed offset breaks the build before it can make existing files unreadable.
// The sum here is 44 bytes of fields and 32 reserved.
static_assert(sizeof(TDIZDBHeader) == 76);
static_assert(offsetof(TDIZDBHeader, HeaderSize) == 16 && offsetof(TDIZDBHeader, Version) == 18 &&
              offsetof(TDIZDBHeader, PageSize) == 26 && offsetof(TDIZDBHeader, PageCountInExtent) == 28 &&
              offsetof(TDIZDBHeader, TotalPageCount) == 30 && offsetof(TDIZDBHeader, LastUsedPageNo) == 34 &&
              offsetof(TDIZDBHeader, State) == 38 && offsetof(TDIZDBHeader, WriteChangesState) == 42 &&
              offsetof(TDIZDBHeader, Encrypted) == 43 && offsetof(TDIZDBHeader, Reserved) == 44);
static_assert(sizeof(TDIZCryptoHeader) == 280);
static_assert(offsetof(TDIZCryptoHeader, ControlBlock) == 4 && offsetof(TDIZCryptoHeader, ControlBlockCRC) == 260 &&
              offsetof(TDIZCryptoHeader, Reserverd) == 264);
static_assert(sizeof(TDIZLockedBytes) == 20);
static_assert(sizeof(TDIZDiskPageHeader) == 40);
static_assert(offsetof(TDIZDiskPageHeader, PageType) == 8 && offsetof(TDIZDiskPageHeader, NextPageNo) == 10 &&
              offsetof(TDIZDiskPageHeader, CRC32) == 14 && offsetof(TDIZDiskPageHeader, CRCType) == 18 &&
              offsetof(TDIZDiskPageHeader, Cipherype) == 20 && offsetof(TDIZDiskPageHeader, ObjectID) == 22 &&
              offsetof(TDIZDiskPageHeader, RecordID) == 26 && offsetof(TDIZDiskPageHeader, Reserved) == 32);
static_assert(sizeof(TDIZSystemDirectoryListItem) == 5);
static_assert(sizeof(TDIZTableListItem) == 272);
static_assert(offsetof(TDIZTableListItem, TableID) == 256 && offsetof(TDIZTableListItem, MetaDataFilePageNo) == 260 &&
              offsetof(TDIZTableListItem, MostUpdatedFilePageNo) == 264 &&
              offsetof(TDIZTableListItem, LocksFilePageNo) == 268);
static_assert(sizeof(TDIZBLOBDescriptor) == 32);
static_assert(offsetof(TDIZBLOBDescriptor, NumBlocks) == 4 && offsetof(TDIZBLOBDescriptor, UncompressedSize) == 12 &&
              offsetof(TDIZBLOBDescriptor, StartPosition) == 20 &&
              offsetof(TDIZBLOBDescriptor, CompressionAlgorithm) == 28);
static_assert(sizeof(TDIZPartialTemporaryBLOBDescriptor) == 20);
// The same 20 bytes as the partial descriptor above but with other fields, so a matching size does
// not tell which of the two a buffer holds.
static_assert(sizeof(TDIZCompressedStreamBlockHeader) == 20);
static_assert(offsetof(TDIZCompressedStreamBlockHeader, Crc32) == 8 &&
              offsetof(TDIZCompressedStreamBlockHeader, OffsetToNextHeader) == 12);

// A record read from its bytes (any alignment).
template <typename T> T ReadRecord(const void* bytes)
{
    // Copying raw bytes is defined only for trivially copyable types; a record that gains a
    // std::string member, for example, no longer compiles here. The caller has to make sure that
    // sizeof(T) bytes can be read.
    static_assert(std::is_trivially_copyable_v<T>);
    T record;
    std::memcpy(&record, bytes, sizeof record);
    return record;
}

// A record written to its bytes (any alignment).
template <typename T> void WriteRecord(const T& record, void* bytes)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(bytes, &record, sizeof record);
}

}  // namespace engine
