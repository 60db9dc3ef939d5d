// Byte layout of a disk database file.
//
//   H            database header, 76 bytes       (TDIZDBHeader)
//   H + 76       crypto header, 280 bytes        (TDIZCryptoHeader)
//   H + 356      lock bytes, 20 bytes            (TDIZLockedBytes)
//   H + 376      last object id, signed 32-bit
//   H + 380 + N * PageSize   page N: 40-byte TDIZDiskPageHeader, then data
//
// H is 0 for files the engine creates; a database may sit behind a foreign
// block and is then found by its signature.  Every integer is little-endian
// and every record is packed; the records below are plain values that are
// packed and unpacked explicitly.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/storage/storage_support.h"

namespace engine {

// Little-endian field access on byte buffers.
inline uint16_t GetU16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline int16_t GetI16(const uint8_t* p)
{
    return int16_t(GetU16(p));
}
inline uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p)
{
    return int32_t(GetU32(p));
}
inline uint64_t GetU64(const uint8_t* p)
{
    return uint64_t(GetU32(p)) | (uint64_t(GetU32(p + 4)) << 32);
}
inline void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutI16(uint8_t* p, int16_t v)
{
    PutU16(p, uint16_t(v));
}
inline void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void PutI32(uint8_t* p, int32_t v)
{
    PutU32(p, uint32_t(v));
}
inline void PutU64(uint8_t* p, uint64_t v)
{
    PutU32(p, uint32_t(v));
    PutU32(p + 4, uint32_t(v >> 32));
}

constexpr int kDBHeaderSize = 76;
constexpr int kCryptoHeaderSize = 280;
constexpr int kLockedBytesSize = 20;
constexpr int kObjectIDSize = 4;
constexpr int kDiskPageHeaderSize = 40;
constexpr double kDatabaseVersion = 6.07;
constexpr double kOldestCurrentVersion = 2.99;

// Page states: the stored state of a live page stays in 0 .. 0x7FFFFFFC.
constexpr int32_t kRemovedPageState = 0x7FFFFFFF;
constexpr int32_t kPageStateWrap = 0x7FFFFFFD;
constexpr int32_t kInitialPageStateBound = 0x3FFFFFFF;

// The state a page gets by its next write.  A removed (or unreadable) page
// cannot be written: its increment raises the integer overflow error.
int32_t NextPageState(int32_t state);

// The records (file_records.h) as a new database has them.
TDIZDBHeader NewDBHeader();
TDIZCryptoHeader NewCryptoHeader();
TDIZLockedBytes NewLockedBytes();
// "DIZP", state 0, type 0, next -1, CRC 0, type bytes 0, object id -1,
// record id (-1, 0).
TDIZDiskPageHeader NewPageHeader();

// Offsets inside the lock-byte area.
constexpr int kFSMByteOffset = 2;
constexpr int kTablesByteOffset = 3;
constexpr int kDBHeaderByteOffset = 4;

// Offsets inside a page header.
namespace page_header {
constexpr int Signature = 0;
constexpr int State = 4;
constexpr int PageType = 8;
constexpr int NextPageNo = 10;
constexpr int CRC32 = 14;
constexpr int CRCType = 18;
constexpr int HashType = 19;
constexpr int CipherType = 20;
constexpr int MACType = 21;
constexpr int ObjectID = 22;
constexpr int RecordID = 26;
constexpr int Reserved = 32;
}  // namespace page_header

// Page types.
enum : uint16_t {
    ptUnknown = 0,
    ptEmpty = 1,
    ptEAM = 2,
    ptPFS = 3,
    ptFileSystemDirectory = 4,
    ptActiveSessionList = 5,
    ptTableList = 6,
    ptTableLocks = 7,
    ptTableMetaData = 8,
    ptTableMostUpdated = 9,
    ptTableRecord = 10,
    ptTableBlob = 11,
    ptTableIndex = 12,
    ptAny = 255,
};

// The page type's name; a type above 12 raises 30382.
const char* PageTypeName(uint16_t pageType);
// Raises code with "Wrong page type..." when found differs from expected.
void CheckPageType(uint16_t expected, uint16_t found, int code);

// Checks the values of a header read from a file before anything is sized
// or divided by them; raises 20237 "Invalid database format" otherwise.
void ValidateDBHeader(const TDIZDBHeader& header);
// Checks page size and pages per extent given for a new database (20237).
void ValidatePageGeometry(uint32_t pageSize, uint32_t pageCountInExtent);

// Page encryption with the database's pairing of cipher and hash (the
// codec's routines).  Each returns false when the buffer could not be
// transformed; the callers treat false as a failure.
bool EncryptPageData(TDIZCryptoAlgorithm algorithm, void* buffer, int32_t dataSize, const std::string& password);
bool DecryptPageData(TDIZCryptoAlgorithm algorithm, void* buffer, int32_t dataSize, const std::string& password);

// Test seam: replaces the cipher routines (nullptr restores the codec's).
using BufferCipherFn = bool (*)(TDIZCryptoAlgorithm, void*, int32_t, const std::string&);
void SetPageCipher(BufferCipherFn encrypt, BufferCipherFn decrypt);

}  // namespace engine
