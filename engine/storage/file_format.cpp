#include "engine/storage/file_format.h"

#include <atomic>
#include <limits>

#include "engine/storage/database_file.h"

namespace engine {

namespace {

std::atomic<BufferCipherFn> gEncrypt{nullptr};
std::atomic<BufferCipherFn> gDecrypt{nullptr};

const char* const kPageTypeNames[13] = {
    "Unknown Page",   "Empty Page",          "EAM Page",
    "PFS Page",       "FileSystemDirectory Page", "ActiveSessionList Page",
    "TableList Page", "TableLocks Page",     "TableMetaData Page",
    "TableMostUpdated Page", "TableRecord Page", "TableBlob Page",
    "TableIndex Page",
};

// Smallest page that holds its header, an internal file header and some
// data; the largest fits the 16-bit field.
constexpr uint32_t kMinPageSize = 64;

}  // namespace

int32_t NextPageState(int32_t state)
{
    if (state == std::numeric_limits<int32_t>::max())
        throw rtl::EIntOverflow("Integer overflow");
    int32_t next = state + 1;
    return next == kPageStateWrap ? 0 : next;
}

TDIZDBHeader::TDIZDBHeader() { std::memcpy(Signature, kDatabaseSignature, 16); }

void TDIZDBHeader::Clear()
{
    std::memset(Signature, 0, 16);
    HeaderSize = 0;
    Version = 0;
    PageSize = 0;
    PageCountInExtent = 0;
    TotalPageCount = 0;
    LastUsedPageNo = 0;
    State = 0;
    WriteChangesState = 0;
    Encrypted = 0;
    std::memset(Reserved, 0, sizeof Reserved);
}

void TDIZDBHeader::Pack(uint8_t* out) const
{
    std::memcpy(out, Signature, 16);
    PutI16(out + 16, HeaderSize);
    uint64_t bits;
    std::memcpy(&bits, &Version, 8);
    PutU64(out + 18, bits);
    PutU16(out + 26, PageSize);
    PutU16(out + 28, PageCountInExtent);
    PutI32(out + 30, TotalPageCount);
    PutI32(out + 34, LastUsedPageNo);
    PutI32(out + 38, State);
    out[42] = WriteChangesState;
    out[43] = Encrypted;
    std::memcpy(out + 44, Reserved, 32);
}

void TDIZDBHeader::Unpack(const uint8_t* in)
{
    std::memcpy(Signature, in, 16);
    HeaderSize = GetI16(in + 16);
    uint64_t bits = GetU64(in + 18);
    std::memcpy(&Version, &bits, 8);
    PageSize = GetU16(in + 26);
    PageCountInExtent = GetU16(in + 28);
    TotalPageCount = GetI32(in + 30);
    LastUsedPageNo = GetI32(in + 34);
    State = GetI32(in + 38);
    WriteChangesState = in[42];
    Encrypted = in[43];
    std::memcpy(Reserved, in + 44, 32);
}

void TDIZCryptoHeader::Pack(uint8_t* out) const
{
    PutI16(out, CryptoHeaderSize);
    out[2] = CryptoAlgorithm;
    out[3] = CryptoMode;
    std::memcpy(out + 4, ControlBlock, 256);
    PutU32(out + 260, ControlBlockCRC);
    std::memcpy(out + 264, Reserved, 16);
}

void TDIZCryptoHeader::Unpack(const uint8_t* in)
{
    CryptoHeaderSize = GetI16(in);
    CryptoAlgorithm = in[2];
    CryptoMode = in[3];
    std::memcpy(ControlBlock, in + 4, 256);
    ControlBlockCRC = GetU32(in + 260);
    std::memcpy(Reserved, in + 264, 16);
}

void TDIZLockedBytes::Pack(uint8_t* out) const
{
    PutI16(out, LockedByteSize);
    out[2] = FSMByte;
    out[3] = TablesByte;
    out[4] = DBHeaderByte;
    std::memcpy(out + 5, Reserved, 15);
}

void TDIZLockedBytes::Unpack(const uint8_t* in)
{
    LockedByteSize = GetI16(in);
    FSMByte = in[2];
    TablesByte = in[3];
    DBHeaderByte = in[4];
    std::memcpy(Reserved, in + 5, 15);
}

void TDIZDiskPageHeader::Pack(uint8_t* out) const
{
    std::memcpy(out, Signature, 4);
    PutI32(out + 4, State);
    PutU16(out + 8, PageType);
    PutI32(out + 10, NextPageNo);
    PutU32(out + 14, CRC32);
    out[18] = CRCType;
    out[19] = HashType;
    out[20] = Cipherype;
    out[21] = MACType;
    PutI32(out + 22, ObjectID);
    PutI32(out + 26, RecordID.PageNo);
    PutU16(out + 30, RecordID.PageItemNo);
    std::memcpy(out + 32, Reserved, 8);
}

void TDIZDiskPageHeader::Unpack(const uint8_t* in)
{
    std::memcpy(Signature, in, 4);
    State = GetI32(in + 4);
    PageType = GetU16(in + 8);
    NextPageNo = GetI32(in + 10);
    CRC32 = GetU32(in + 14);
    CRCType = in[18];
    HashType = in[19];
    Cipherype = in[20];
    MACType = in[21];
    ObjectID = GetI32(in + 22);
    RecordID.PageNo = GetI32(in + 26);
    RecordID.PageItemNo = GetU16(in + 30);
    std::memcpy(Reserved, in + 32, 8);
}

const char* PageTypeName(uint16_t pageType)
{
    if (pageType > ptTableIndex)
        RaiseDIZ(30382, "Unknown Page Type: (%d)", {int64_t(pageType)});
    return kPageTypeNames[pageType];
}

void CheckPageType(uint16_t expected, uint16_t found, int code)
{
    if (expected == found)
        return;
    // A found type without a name must not hide the real error.
    std::string foundName = found <= ptTableIndex ? kPageTypeNames[found] : std::to_string(found);
    RaiseDIZ(code, "Wrong page type. Found '%s', but expecting: '%s'",
             {foundName, std::string(PageTypeName(expected))});
}

void ValidatePageGeometry(uint32_t pageSize, uint32_t pageCountInExtent)
{
    const uint32_t dataSize = pageSize > kDiskPageHeaderSize ? pageSize - kDiskPageHeaderSize : 0;
    // Pages per EAM page (data bytes x 4 extents x pages per extent) must
    // stay a positive 32-bit number.
    const uint64_t eamPages = uint64_t(dataSize) * 4 * pageCountInExtent;
    if (pageSize < kMinPageSize || pageSize > 65535 || pageCountInExtent < 1 || pageCountInExtent > 65535 ||
        eamPages > uint64_t(std::numeric_limits<int32_t>::max()))
        RaiseDIZ(20237, "Invalid database format");
}

void ValidateDBHeader(const TDIZDBHeader& header)
{
    ValidatePageGeometry(header.PageSize, header.PageCountInExtent);
    if (header.HeaderSize < kDBHeaderSize || header.HeaderSize > 4096 || header.TotalPageCount < 0 ||
        header.LastUsedPageNo < -1 || header.LastUsedPageNo >= std::max<int32_t>(header.TotalPageCount, 1))
        RaiseDIZ(20237, "Invalid database format");
}

void SetPageCipher(BufferCipherFn encrypt, BufferCipherFn decrypt)
{
    gEncrypt = encrypt;
    gDecrypt = decrypt;
}

bool EncryptBufferByAlgorithm(TDIZCryptoAlgorithm algorithm, void* buffer, int32_t dataSize,
                              const std::string& password)
{
    if (algorithm > craSquare)
        return true;
    BufferCipherFn fn = gEncrypt;
    if (!fn)
        return false;
    try {
        return fn(algorithm, buffer, dataSize, password);
    } catch (...) {
        return false;
    }
}

bool DecryptBufferByAlgorithm(TDIZCryptoAlgorithm algorithm, void* buffer, int32_t dataSize,
                              const std::string& password)
{
    if (algorithm > craSquare)
        return true;
    BufferCipherFn fn = gDecrypt;
    if (!fn)
        return false;
    try {
        return fn(algorithm, buffer, dataSize, password);
    } catch (...) {
        return false;
    }
}

}  // namespace engine
