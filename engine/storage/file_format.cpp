/*
 * Builds the blank records a new database starts from, advances page states, checks page types and
 * header values, and ciphers page data. The checks raise through RaiseDIZ and return nothing on
 * success, while the two cipher functions report failure as false. ValidateDBHeader includes the
 * geometry check, and the free space manager depends on it when it divides by pages per extent.
 * The only mutable state is the pair of cipher pointers, null until SetPageCipher stores others.
 */
#include "engine/storage/file_format.h"

#include <atomic>
#include <limits>

#include "engine/base/error_codes.h"
#include "engine/codec/page_crypto.h"
#include "engine/storage/database_file.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

namespace {

std::atomic<BufferCipherFn> gEncrypt {nullptr};
std::atomic<BufferCipherFn> gDecrypt {nullptr};

const char* const kPageTypeNames[13] = {
    "Unknown Page",           "Empty Page",     "EAM Page",        "PFS Page",           "FileSystemDirectory Page",
    "ActiveSessionList Page", "TableList Page", "TableLocks Page", "TableMetaData Page", "TableMostUpdated Page",
    "TableRecord Page",       "TableBlob Page", "TableIndex Page",
};

// Smallest page that holds its header, an internal file header and some
// data; the largest fits the 16-bit field.
constexpr uint32_t kMinPageSize = 64;

}  // namespace

int32_t NextPageState(int32_t state)
{
    // Adding 1 to the largest int32 is undefined in C++, so kRemovedPageState has to be caught
    // before the sum.
    if (state == std::numeric_limits<int32_t>::max())
        throw rtl::EIntOverflow("Integer overflow");
    int32_t next = state + 1;
    // 0x7FFFFFFC + 1 is kPageStateWrap and turns into 0, so counting up from a live state skips
    // the removed mark.
    return next == kPageStateWrap ? 0 : next;
}

TDIZDBHeader NewDBHeader()
{
    TDIZDBHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.Signature, kDatabaseSignature, 16);
    h.HeaderSize = kDBHeaderSize;
    h.Version = kDatabaseVersion;
    // Page 0 is a real page, so an empty database needs -1 here; the free space manager then
    // writes the first map pages on the first allocation.
    h.LastUsedPageNo = -1;
    h.WriteChangesState = 2;
    return h;
}

TDIZCryptoHeader NewCryptoHeader()
{
    TDIZCryptoHeader h;
    std::memset(&h, 0, sizeof h);
    h.CryptoHeaderSize = kCryptoHeaderSize;
    return h;
}

TDIZLockedBytes NewLockedBytes()
{
    TDIZLockedBytes h;
    std::memset(&h, 0, sizeof h);
    h.LockedByteSize = kLockedBytesSize;
    return h;
}

TDIZDiskPageHeader NewPageHeader()
{
    TDIZDiskPageHeader h;
    std::memset(static_cast<void*>(&h), 0, sizeof h);  // padding bytes too: they reach the file
    std::memcpy(h.Signature, "DIZP", 4);
    h.NextPageNo = -1;
    h.ObjectID = -1;
    h.RecordID.PageNo = -1;
    h.RecordID.PageItemNo = 0;
    return h;
}

const char* PageTypeName(uint16_t pageType)
{
    if (pageType > ptTableIndex)
        RaiseDIZ(ec::PageTypeNameUnknownPageType, "Unknown Page Type: (%d)", {int64_t(pageType)});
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
    // The difference is unsigned: without the clamp a page size of 39 would wrap to 4294967295
    // instead of giving 0.
    const uint32_t dataSize = pageSize > kDiskPageHeaderSize ? pageSize - kDiskPageHeaderSize : 0;
    // Pages per EAM page (data bytes x 4 extents x pages per extent) must
    // stay a positive 32-bit number.
    const uint64_t eamPages = uint64_t(dataSize) * 4 * pageCountInExtent;
    // A page size of 4096 with 8 pages per extent gives 4056 x 4 x 8 = 129792 and passes.
    // Arguments large enough to wrap the 64-bit product are refused by the 65535 limits.
    if (pageSize < kMinPageSize || pageSize > 65535 || pageCountInExtent < 1 || pageCountInExtent > 65535 ||
        eamPages > uint64_t(std::numeric_limits<int32_t>::max()))
        RaiseDIZ(ec::CreateDatabaseInvalidDatabaseFormat, "Invalid database format");
}

void ValidateDBHeader(const TDIZDBHeader& header)
{
    ValidatePageGeometry(header.PageSize, header.PageCountInExtent);
    // With 0 or 1 pages in total the last used page may be -1 or 0; with 10 pages it may be -1 to
    // 9.
    if (header.HeaderSize < kDBHeaderSize || header.HeaderSize > 4096 || header.TotalPageCount < 0 ||
        header.LastUsedPageNo < -1 ||
        header.LastUsedPageNo >= (header.TotalPageCount > 1 ? int32_t(header.TotalPageCount) : 1))
        RaiseDIZ(ec::CreateDatabaseInvalidDatabaseFormat, "Invalid database format");
}

void SetPageCipher(BufferCipherFn encrypt, BufferCipherFn decrypt)
{
    gEncrypt = encrypt;
    gDecrypt = decrypt;
}

bool EncryptPageData(TDIZCryptoAlgorithm algorithm, void* buffer, int32_t dataSize, const std::string& password)
{
    // One load serves both the null test and the call, so a concurrent SetPageCipher cannot leave
    // a null pointer to be called.
    BufferCipherFn fn = gEncrypt;
    try {
        return fn ? fn(algorithm, buffer, dataSize, password)
                  : EncryptBufferByAlgorithm(algorithm, buffer, dataSize, password);
    } catch (...) {  // swallowed: false tells the caller the page could not be ciphered
        return false;
    }
}

bool DecryptPageData(TDIZCryptoAlgorithm algorithm, void* buffer, int32_t dataSize, const std::string& password)
{
    BufferCipherFn fn = gDecrypt;
    try {
        return fn ? fn(algorithm, buffer, dataSize, password)
                  : DecryptBufferByAlgorithm(algorithm, buffer, dataSize, password);
    } catch (...) {  // swallowed: false tells the caller the page could not be ciphered
        return false;
    }
}

}  // namespace engine
