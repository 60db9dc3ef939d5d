/*
 * Stores byte streams in chains of database pages and builds two lists on top of them: a directory
 * that maps a file type to its first page, and a list of tables. The first page of a chain starts
 * with a small header holding the sizes and the compression algorithm, and content runs on from
 * there through the next-page links. A write resizes the chain first and then copies; a read
 * checks the header's sizes before it sizes a buffer by them. Both lists are edited in memory and
 * reach the pages when their save method runs, as raw arrays of their item structs.
 */
#include "engine/storage/internal_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/base/error_codes.h"
#include "engine/codec/compression.h"
#include "engine/storage/disk_page_manager.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

namespace engine {

using enum TDIZDBFileType;
using enum TDIZCompressionAlgorithm;

namespace {

// Header layout on the first page: byte 0 holds the header size, bytes 1 to 4 the stored size,
// bytes 5 to 8 the decompressed size, byte 9 the compression algorithm. Content starts at offset
// 10 there and at offset 0 on the pages that follow.
constexpr int kFileHeaderSize = 10;

// Holds a page taken from the cache and puts it back on every path.
class PageRef {
public:
    PageRef(TDIZPageManager* pm, TDIZPage* page) : FPM(pm), FPage(page) {}
    ~PageRef()
    {
        if (FPage) {
            try {
                FPM->PutPage(FPage);
            } catch (...) {  // swallowed: a destructor must not raise
            }
        }
    }
    // Not copyable: two holders of one page would put it back twice.
    PageRef(const PageRef&) = delete;
    PageRef& operator=(const PageRef&) = delete;
    TDIZPage* operator->() const { return FPage; }
    TDIZPage* Get() const { return FPage; }
    // Puts the page back early and, unlike the destructor, lets an error from PutPage reach the
    // caller. FPage is cleared first, so the destructor does not put the page back again if
    // PutPage raises. Call it once at most, and do not use the page through this object
    // afterwards.
    void Put()
    {
        TDIZPage* p = FPage;
        FPage = nullptr;
        FPM->PutPage(p);
    }

private:
    TDIZPageManager* FPM;
    TDIZPage* FPage;
};

// Owns a block that the codec functions allocate and that std::free must release. Data stays null
// until then, which std::free accepts.
struct MallocBuffer {
    void* Data = nullptr;
    ~MallocBuffer() { std::free(Data); }
};

}  // namespace

// --- TDIZInternalDBTransactedAccessFile ---------------------------------------------

TDIZInternalDBTransactedAccessFile::TDIZInternalDBTransactedAccessFile(TDIZDiskPageManager* pageManager,
                                                                       uint16_t pageTypeID)
    : LPageManager(pageManager), FPageTypeID(pageTypeID)
{
}

// A start page of -1 marks the file as closed. The operation name goes into the error text.
void TDIZInternalDBTransactedAccessFile::CheckOpen(const char* operation) const
{
    if (FStartPageNo == -1)
        RaiseDIZ(ec::InternalDBTransactedAccessFileCheckOpenCannotPerformThis,
                 "Cannot perform this operation (%s) on closed internal file", {std::string(operation)});
}

// Gives the pages needed for the header plus size bytes, rounded up. With 4000 data bytes per
// page, 3990 bytes fit one page (7999 / 4000) and 3991 need two (8000 / 4000). Size 0, or a
// negative size taken as 0, still gives one page, so the first page is never cut off. The sum is
// 64-bit so that a size near the int32 limit does not overflow.
int32_t TDIZInternalDBTransactedAccessFile::PagesFor(int32_t size) const
{
    const int32_t dataSize = LPageManager->PageDataSize();
    return int32_t((int64_t(std::max(size, 0)) + kFileHeaderSize + dataSize - 1) / dataSize);
}

// Starts a file of one page with stored size 0. An object that already has a start page raises,
// because overwriting the number would lose track of that chain.
void TDIZInternalDBTransactedAccessFile::CreateFile(int32_t sessionID)
{
    if (FStartPageNo != -1)
        RaiseDIZ(ec::InternalDBTransactedAccessFileCreateFileCannotCreateInternal,
                 "Cannot create Internal file. File already exists. StartPageNo=%d", {int64_t(FStartPageNo)});
    PageRef first(LPageManager, LPageManager->AddPage(sessionID, FPageTypeID));
    uint8_t* d = first->PageData();
    d[0] = kFileHeaderSize;
    PutI32(d + 1, 0);
    d[9] = 0;
    FStartPageNo = first->PageNo;
    first.Put();
}

// Reads no page, so a wrong number shows up at the first access. Passing -1 keeps the start page
// set earlier.
void TDIZInternalDBTransactedAccessFile::OpenFile(int32_t startPageNo)
{
    if (startPageNo != -1)
        FStartPageNo = startPageNo;
}

// Releases the whole chain and leaves the object closed, so that CreateFile may be used on it
// again. A start page other than -1 replaces the current one first.
void TDIZInternalDBTransactedAccessFile::DeleteFile(int32_t sessionID, int32_t startPageNo)
{
    if (startPageNo != -1)
        FStartPageNo = startPageNo;
    int32_t pageNo = FStartPageNo;
    while (pageNo != -1) {
        PageRef page(LPageManager, LPageManager->GetPage(sessionID, pageNo, FPageTypeID, true));
        // The link must be read while the page is held: once the page is removed, the way to the
        // rest of the chain is gone.
        int32_t next = page->NextPageNo();
        page.Put();
        LPageManager->RemovePage(sessionID, pageNo);
        pageNo = next;
    }
    FStartPageNo = -1;
}

// Rewrites the first page as the start of an empty one-page file, whatever it held before.
void TDIZInternalDBTransactedAccessFile::InitFileHeader(int32_t sessionID)
{
    if (FStartPageNo == -1)
        RaiseDIZ(ec::InitFileHeaderInvalidPageNumber, "Invalid page number");
    const bool ignore = LPageManager->IgnoreCRCErrors();
    // The old content of the page may not match its checksum, and that must not stop it from being
    // overwritten. The earlier setting comes back on every path, also when GetPage raises.
    LPageManager->SetIgnoreCRCErrors(true);
    auto restore = rtl::ScopeExit([this, ignore] { LPageManager->SetIgnoreCRCErrors(ignore); });
    {
        PageRef page(LPageManager, LPageManager->GetPage(sessionID, FStartPageNo, FPageTypeID, true));
        page->InitHeader();
        page->SetPageType(FPageTypeID);
        page->SetNextPageNo(-1);
        uint8_t* d = page->PageData();
        d[0] = kFileHeaderSize;
        PutI32(d + 1, 0);
        d[9] = 0;
        page.Put();
    }
}

// Reads the header and checks it. The results are assigned before the check, so after an error
// they may hold damaged values and must not be used.
void TDIZInternalDBTransactedAccessFile::GetFileSize(int32_t sessionID, int32_t& size, int32_t& decompressedSize,
                                                     TDIZCompressionAlgorithm& compressionAlgorithm,
                                                     bool& fileWasChanged, bool synchronizeAllowed)
{
    CheckOpen("GetSize");
    PageRef page(LPageManager, LPageManager->GetPage(sessionID, FStartPageNo, FPageTypeID, synchronizeAllowed));
    const uint8_t* d = page->PageData();
    size = GetI32(d + 1);
    decompressedSize = GetI32(d + 5);
    compressionAlgorithm = TDIZCompressionAlgorithm(d[9]);
    fileWasChanged = page->Reloaded;
    page.Put();
    // Callers size buffers by these: sizes from a damaged page must not go
    // beyond what the file holds (internal files are stored plain or
    // zlib-compressed, which never expands more than 1032 times).
    // A damaged header may claim more pages than the file holds: the file
    // itself bounds them.  Sizes that fit the first page, which was just
    // read, need no look at the file's length (the common case: a table's
    // shared state is read at every change).
    const int64_t firstPageRoom = int64_t(LPageManager->PageDataSize()) - kFileHeaderSize;
    if (size >= 0 && decompressedSize >= 0 && size <= firstPageRoom &&
        (compressionAlgorithm == acaNone ? decompressedSize <= firstPageRoom
                                         : int64_t(decompressedSize) <= int64_t(size) * 1032 + 64))
        return;
    // Reached when the sizes do not fit the first page or look wrong. The page count from the
    // database header is itself only a claim, so the smaller of it and the number of whole pages
    // in the file counts.
    int64_t pages = LPageManager->DBHeader()->TotalPageCount;
    if (LPageManager->PageSize() > 0) {
        const int64_t inFile = (LPageManager->DatabaseFile().GetSize() - LPageManager->OffsetToFirstPage()) /
                               int64_t(LPageManager->PageSize());
        // A file shorter than the offset of its first page gives a negative number here; taken as
        // 0, it makes the capacity 0 and any positive stored size is refused.
        pages = std::min(pages, std::max<int64_t>(inFile, 0));
    }
    const int64_t capacity = pages * LPageManager->PageDataSize();
    // Plain content is bounded by the pages themselves, compressed content by its stored size: 100
    // stored bytes allow at most 100 * 1032 + 64 = 103264 bytes.
    const int64_t limit = compressionAlgorithm == acaNone ? capacity : int64_t(size) * 1032 + 64;
    if (size < 0 || size > capacity || decompressedSize < 0 || decompressedSize > limit)
        RaiseDIZ(ec::GetFileSizeCannotReadBytes,
                 "Cannot Read %d bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d",
                 {int64_t(decompressedSize), int64_t(size), int64_t(0), int64_t(decompressedSize)});
}

// Returns the length of the content as a reader gets it, not the length it takes up on the pages.
int32_t TDIZInternalDBTransactedAccessFile::GetSize(int32_t sessionID)
{
    int32_t size, decompressed;
    TDIZCompressionAlgorithm algorithm;
    bool changed;
    GetFileSize(sessionID, size, decompressed, algorithm, changed, true);
    return decompressed;
}

// Walks k links from the start page, so k counts from 0 and k = 0 returns the start page without
// reading anything. A chain that ends earlier raises instead of returning -1.
int32_t TDIZInternalDBTransactedAccessFile::GetChainPageNo(int32_t sessionID, int32_t k)
{
    int32_t pageNo = FStartPageNo;
    for (int32_t i = 0; i < k; ++i) {
        PageRef page(LPageManager, LPageManager->GetPage(sessionID, pageNo, FPageTypeID, true));
        int32_t next = page->NextPageNo();
        page.Put();
        if (next == -1)
            RaiseDIZ(ec::GetChainPageNoErrorGettingTh,
                     "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
                     {int64_t(i)});
        pageNo = next;
    }
    return pageNo;
}

// Makes the chain long enough for newSize stored bytes, or shortens it, and then writes the
// header. It moves no content; WriteFile copies that afterwards.
void TDIZInternalDBTransactedAccessFile::SetFileSize(int32_t sessionID, int32_t newSize, int32_t decompressedSize,
                                                     TDIZCompressionAlgorithm compressionAlgorithm)
{
    CheckOpen("SetSize");
    PageRef first(LPageManager, LPageManager->GetPage(sessionID, FStartPageNo, FPageTypeID, true));
    int32_t old = GetI32(first->PageData() + 1);
    // A negative old size is damage and says nothing about the chain. Taking the new size makes
    // both page counts equal, so the chain is left as it is.
    if (old < 0)
        old = newSize;
    const int32_t b = PagesFor(old), c = PagesFor(newSize);
    if (c > b) {
        // The old page count comes from the header, so b - 1 is the index of the last page.
        // Growing from 1 page to 3 finds page index 0 and links two new pages behind it.
        int32_t lastNo = GetChainPageNo(sessionID, b - 1);
        PageRef prev(LPageManager, LPageManager->GetPage(sessionID, lastNo, FPageTypeID, true));
        TDIZPage* tail = prev.Get();
        // New pages stay held until the chain is complete, because the next round still writes its
        // link into the page added before. The list lets both the normal path and the error path
        // put them back.
        std::vector<TDIZPage*> added;
        try {
            for (int32_t k = b; k < c; ++k) {
                TDIZPage* page = LPageManager->AddPage(sessionID, FPageTypeID);
                added.push_back(page);
                tail->SetNextPageNo(page->PageNo);
                tail->IsDirty = true;
                tail = page;
            }
        } catch (...) {  // not a guard: PutPage may raise
            for (TDIZPage* p : added)
                LPageManager->PutPage(p);
            throw;
        }
        for (TDIZPage* p : added)
            LPageManager->PutPage(p);
        prev.Put();
    } else if (c < b) {
        // The page count is at least 1, so c - 1 is a valid index and the page found there becomes
        // the new end. Its old link is kept in cut before it is overwritten, as it is the one way
        // to the pages to release.
        int32_t lastNo = GetChainPageNo(sessionID, c - 1);
        PageRef last(LPageManager, LPageManager->GetPage(sessionID, lastNo, FPageTypeID, true));
        int32_t cut = last->NextPageNo();
        last->SetNextPageNo(-1);
        last->IsDirty = true;
        last.Put();
        // The pages cut off are released in this session's transaction, so
        // a shrinking file leaves no space behind.
        while (cut != -1) {
            PageRef page(LPageManager, LPageManager->GetPage(sessionID, cut, FPageTypeID, true));
            int32_t next = page->NextPageNo();
            page.Put();
            LPageManager->RemovePage(sessionID, cut);
            cut = next;
        }
    }
    // The header is written last: if changing the chain raises, the sizes on the first page are
    // still the old ones. The page has been held since the start, so the pointer is valid.
    uint8_t* d = first->PageData();
    PutI32(d + 1, newSize);
    PutI32(d + 5, decompressedSize);
    d[9] = uint8_t(compressionAlgorithm);
    first->IsDirty = true;
    first.Put();
}

// Replaces the whole content; there is no partial write. Compression runs before any page is
// touched, so if it fails the file keeps its old content.
void TDIZInternalDBTransactedAccessFile::WriteFile(int32_t sessionID, const void* buffer, int32_t count,
                                                   TDIZCompressionAlgorithm algorithm, int compressionMode)
{
    CheckOpen("WriteFile");
    const uint8_t* stored = static_cast<const uint8_t*>(buffer);
    int32_t storedSize = count;
    MallocBuffer compressed;
    if (algorithm != acaNone) {
        int32_t outSize = 0;
        if (!CompressBuffer(algorithm, uint8_t(compressionMode), buffer, count, compressed.Data, outSize))
            RaiseDIZ(ec::WriteFileTableFileCompression, "Table file compression error");
        stored = static_cast<const uint8_t*>(compressed.Data);
        storedSize = outSize;
    }
    // Must come before the copy, which follows the links and expects enough pages. The header gets
    // both lengths: what lies on the pages and what a reader gets back.
    SetFileSize(sessionID, storedSize, count, algorithm);
    const int32_t dataSize = LPageManager->PageDataSize();
    int32_t pageNo = FStartPageNo, offset = kFileHeaderSize, done = 0;
    while (done < storedSize) {
        if (pageNo == -1)
            RaiseDIZ(ec::GetChainPageNoErrorGettingTh,
                     "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
                     {int64_t(done)});
        PageRef page(LPageManager, LPageManager->GetPage(sessionID, pageNo, FPageTypeID, true));
        // The first page has less room because of the header. With 4000 data bytes per page, 5000
        // bytes go as 3990 to the first page and 1010 to the second, where offset is 0.
        int32_t n = std::min(dataSize - offset, storedSize - done);
        std::memcpy(page->PageData() + offset, stored + done, size_t(n));
        page->IsDirty = true;
        done += n;
        pageNo = page->NextPageNo();
        page.Put();
        offset = 0;
    }
}

// Copies the first count bytes of the content into buffer, which must have room for them. Asking
// for more than the content holds raises.
void TDIZInternalDBTransactedAccessFile::ReadFile(int32_t sessionID, void* buffer, int32_t count,
                                                  bool synchronizeAllowed)
{
    CheckOpen("ReadFile");
    int32_t storedSize, decompressedSize;
    TDIZCompressionAlgorithm algorithm;
    bool changed;
    GetFileSize(sessionID, storedSize, decompressedSize, algorithm, changed, synchronizeAllowed);
    ReadContent(sessionID, buffer, count, synchronizeAllowed, storedSize, decompressedSize, algorithm);
}

// Sizes the result from the header, so the caller need not know the length. Plain bytes are moved
// out without a copy.
std::vector<uint8_t> TDIZInternalDBTransactedAccessFile::ReadWholeFile(int32_t sessionID, bool synchronizeAllowed)
{
    TDIZStoredContent stored = ReadStoredContent(sessionID, synchronizeAllowed);
    if (stored.Algorithm == acaNone)
        return std::move(stored.Bytes);
    return UnpackContent(stored);
}

// Reads the bytes as they lie on the pages, still compressed if they were stored so, together with
// what UnpackContent needs to unpack them later.
TDIZInternalDBTransactedAccessFile::TDIZStoredContent
TDIZInternalDBTransactedAccessFile::ReadStoredContent(int32_t sessionID, bool synchronizeAllowed)
{
    CheckOpen("ReadFile");
    int32_t storedSize, decompressedSize;
    TDIZCompressionAlgorithm algorithm;
    bool changed;
    GetFileSize(sessionID, storedSize, decompressedSize, algorithm, changed, synchronizeAllowed);
    TDIZStoredContent stored;
    stored.Bytes.resize(size_t(StoredBytesToRead(decompressedSize, storedSize, algorithm)));
    ReadStoredBytes(sessionID, stored.Bytes.data(), int32_t(stored.Bytes.size()), decompressedSize, synchronizeAllowed,
                    storedSize);
    stored.DecompressedSize = decompressedSize;
    stored.Algorithm = algorithm;
    return stored;
}

// Works on the bytes handed in and reads no page. Plain content is returned as a copy, since the
// argument stays with the caller.
std::vector<uint8_t> TDIZInternalDBTransactedAccessFile::UnpackContent(const TDIZStoredContent& stored)
{
    if (stored.Algorithm == acaNone)
        return stored.Bytes;
    std::vector<uint8_t> content(size_t(std::max(stored.DecompressedSize, 0)));
    Decompress(stored.Bytes, stored.Algorithm, stored.DecompressedSize, content.data(), stored.DecompressedSize);
    return content;
}

// Plain content is read up to count bytes, straight into the buffer. Compressed content has to be
// read and unpacked whole even for a small count, and its first count bytes are then copied.
void TDIZInternalDBTransactedAccessFile::ReadContent(int32_t sessionID, void* buffer, int32_t count,
                                                     bool synchronizeAllowed, int32_t storedSize,
                                                     int32_t decompressedSize, TDIZCompressionAlgorithm algorithm)
{
    if (decompressedSize < count)
        RaiseDIZ(ec::ReadFileCannotReadInternal, "Cannot Read internal file. FileSize=%d. ReadSize=%d",
                 {int64_t(decompressedSize), int64_t(count)});
    const int32_t wanted = StoredBytesToRead(count, storedSize, algorithm);
    if (algorithm == acaNone) {
        ReadStoredBytes(sessionID, static_cast<uint8_t*>(buffer), wanted, count, synchronizeAllowed, storedSize);
        return;
    }
    std::vector<uint8_t> stored(static_cast<size_t>(wanted));
    ReadStoredBytes(sessionID, stored.data(), wanted, count, synchronizeAllowed, storedSize);
    Decompress(stored, algorithm, decompressedSize, buffer, count);
}

// Compressed content needs its full stored size whatever count is, plain content just count bytes.
// For 100 bytes of a file stored in 700 compressed bytes this gives 700, for a plain file 100.
int32_t TDIZInternalDBTransactedAccessFile::StoredBytesToRead(int32_t count, int32_t storedSize,
                                                              TDIZCompressionAlgorithm algorithm) const
{
    const int32_t wanted = algorithm != acaNone ? storedSize : count;
    const int64_t capacity = int64_t(LPageManager->DBHeader()->TotalPageCount) * LPageManager->PageDataSize();
    // A damaged size must not size a buffer beyond anything the file holds.
    if (wanted < 0 || wanted > capacity)
        RaiseDIZ(ec::GetFileSizeCannotReadBytes,
                 "Cannot Read %d bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d",
                 {int64_t(wanted), int64_t(storedSize), int64_t(0), int64_t(count)});
    return wanted;
}

// Follows the chain from the first page until wanted bytes are copied. The count and storedSize
// arguments serve the error text alone.
void TDIZInternalDBTransactedAccessFile::ReadStoredBytes(int32_t sessionID, uint8_t* target, int32_t wanted,
                                                         int32_t count, bool synchronizeAllowed, int32_t storedSize)
{
    const int32_t dataSize = LPageManager->PageDataSize();
    int32_t pageNo = FStartPageNo, offset = kFileHeaderSize, done = 0;
    while (done < wanted && pageNo != -1) {
        // The first page was brought up to date by GetFileSize just now.
        const bool synchronize = synchronizeAllowed && pageNo != FStartPageNo;
        PageRef page(LPageManager, LPageManager->GetPage(sessionID, pageNo, FPageTypeID, synchronize));
        int32_t n = std::min(dataSize - offset, wanted - done);
        std::memcpy(target + done, page->PageData() + offset, size_t(n));
        done += n;
        pageNo = page->NextPageNo();
        page.Put();
        offset = 0;
    }
    // The chain ended before the bytes its header promises. Raising here keeps a partly filled
    // buffer from passing as content.
    if (done < wanted)
        RaiseDIZ(ec::GetFileSizeCannotReadBytes,
                 "Cannot Read %d bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d",
                 {int64_t(wanted), int64_t(storedSize), int64_t(done), int64_t(count)});
}

// The buffer gets the first count bytes, and count must not exceed decompressedSize: ReadContent
// checks this, and UnpackContent passes the same value for both.
void TDIZInternalDBTransactedAccessFile::Decompress(const std::vector<uint8_t>& stored,
                                                    TDIZCompressionAlgorithm algorithm, int32_t decompressedSize,
                                                    void* buffer, int32_t count)
{
    MallocBuffer out;
    // Goes in as the expected length and comes back as the length really produced, which is why it
    // is compared again below.
    int32_t outSize = decompressedSize;
    // The content must come out exactly as long as its header says, or
    // count bytes would be copied from a shorter result.
    if (!DecompressBuffer(algorithm, stored.data(), int32_t(stored.size()), out.Data, outSize) ||
        outSize != decompressedSize)
        RaiseDIZ(ec::ReadFileTableFileDecompression, "Table file decompression error. Possible table corruption");
    std::memcpy(buffer, out.Data, size_t(count));
}

// The lock is byte 0 of the file's first page, so the start page must stay the same until
// UnlockFile. The result is the page manager's answer and has to be checked.
bool TDIZInternalDBTransactedAccessFile::LockFile()
{
    CheckOpen("LockFile");
    return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TDIZInternalDBTransactedAccessFile::UnlockFile()
{
    CheckOpen("UnlockFile");
    return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

// --- TDIZSystemDirectory ------------------------------------------------------------------

TDIZSystemDirectory::TDIZSystemDirectory(TDIZDiskPageManager* pageManager)
    : LPageManager(pageManager), FHandle(pageManager, ptFileSystemDirectory)
{
}

// LoadDirectory looks for the directory at a fixed page number, so it has to be created at the
// moment when the next page added gets exactly that number. Any other page raises.
void TDIZSystemDirectory::CreateDirectory()
{
    FHandle.CreateFile(-2);
    if (FHandle.StartPageNo() != kDirectoryPageNo)
        RaiseDIZ(ec::CreateDirectoryErrorCreatingSystemDirectory,
                 "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                 {int64_t(kDirectoryPageNo), int64_t(FHandle.StartPageNo())});
}

void TDIZSystemDirectory::LoadDirectory()
{
    FHandle.OpenFile(kDirectoryPageNo);
    int32_t size = FHandle.GetSize(-2);
    const int32_t itemSize = int32_t(sizeof(TDIZSystemDirectoryListItem));
    // The division drops a trailing piece smaller than one item. If an item took 8 bytes, a size
    // of 20 would give 2 items and a read of 16 bytes, which ReadFile accepts because it is not
    // more than the content.
    FFileList.assign(size_t(std::max(size, 0) / itemSize), TDIZSystemDirectoryListItem {});
    if (!FFileList.empty())
        FHandle.ReadFile(-2, FFileList.data(), int32_t(FFileList.size()) * itemSize, true);
}

// Writes the items byte for byte, so the layout of the item struct is the stored format and must
// not change.
void TDIZSystemDirectory::SaveDirectory()
{
    FHandle.WriteFile(-2, FFileList.data(), int32_t(FFileList.size() * sizeof(TDIZSystemDirectoryListItem)), acaNone,
                      0);
}

// Adds the entry in memory; it is stored when SaveDirectory runs. No pages are created here,
// firstPageNo must name a file that exists already.
void TDIZSystemDirectory::CreateFile(TDIZDBFileType fileType, int32_t firstPageNo)
{
    TDIZSystemDirectoryListItem item;
    item.FileID = fileType;
    item.FirstPageNo = firstPageNo;
    FFileList.push_back(item);
}

// The first entry of the type wins; -1 means there is none.
int32_t TDIZSystemDirectory::GetFileFirstPageNo(TDIZDBFileType fileType) const
{
    for (const auto& item : FFileList)
        if (item.FileID == fileType)
            return item.FirstPageNo;
    return -1;
}

// --- TDIZTableListFile ----------------------------------------------------------------

int32_t TDIZTableListFile::CreateFile()
{
    TDIZInternalDBTransactedAccessFile f(LPageManager, ptTableList);
    f.CreateFile(-2);
    return f.StartPageNo();
}

void TDIZTableListFile::OpenFile(int32_t startPageNo)
{
    if (FHandle)
        RaiseDIZ(ec::OpenFileTableListFile, "Table list file already opened.");
    FHandle = std::make_unique<TDIZInternalDBTransactedAccessFile>(LPageManager, ptTableList);
    FHandle->OpenFile(startPageNo);
}

int32_t TDIZTableListFile::StartPageNo() const
{
    return FHandle ? FHandle->StartPageNo() : -1;
}

// Replaces the list in memory with the stored one; changes made since the last Save are lost.
void TDIZTableListFile::Load()
{
    if (!FHandle)
        RaiseDIZ(ec::InternalDBTransactedAccessFileCheckOpenCannotPerformThis,
                 "Cannot perform this operation (%s) on closed internal file", {std::string("ReadFile")});
    int32_t size = FHandle->GetSize(-2);
    const int32_t itemSize = int32_t(sizeof(TDIZTableListItem));
    std::vector<TDIZTableListItem> items(size_t(std::max(size, 0) / itemSize));
    if (!items.empty())
        FHandle->ReadFile(-2, items.data(), int32_t(items.size()) * itemSize, true);
    // The items are read into a local vector first, so an error while reading leaves the current
    // list as it was.
    FTableList = std::move(items);
}

void TDIZTableListFile::Save()
{
    if (!FHandle)
        RaiseDIZ(ec::InternalDBTransactedAccessFileCheckOpenCannotPerformThis,
                 "Cannot perform this operation (%s) on closed internal file", {std::string("WriteFile")});
    FHandle->WriteFile(-2, FTableList.data(), int32_t(FTableList.size() * sizeof(TDIZTableListItem)), acaNone, 0);
}

// Compares names without regard to case, so "kunden" finds "Kunden". The index returned holds
// until the list changes; -1 means not found.
int32_t TDIZTableListFile::Find(const std::string& tableName) const
{
    const std::string wanted = rtl::AnsiUpperCase(tableName);
    for (size_t i = 0; i < FTableList.size(); ++i)
        if (rtl::AnsiUpperCase(FTableList[i].GetTableName()) == wanted)
            return int32_t(i);
    return -1;
}

void TDIZTableListFile::CheckName(const std::string& tableName)
{
    // Stored names hold at most 255 bytes; a longer one would be cut and
    // then never match itself again.
    if (tableName.size() > 255)
        RaiseDIZ(ec::CheckNameInvalidTableName, "Invalid table name '%s': longer than 255 bytes", {tableName});
}

void TDIZTableListFile::AddTable(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                                 int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo)
{
    CheckName(tableName);
    if (Find(tableName) >= 0)
        RaiseDIZ(ec::CreateTableCannotCreateTable, "Cannot create table. Table '%s' already exists", {tableName});
    TDIZTableListItem item;
    // Save writes the struct's raw bytes, so bytes that no field sets below must have a defined
    // value. This has to come before the name is set, or it would wipe it.
    std::memset(&item, 0, sizeof item);
    item.SetTableName(tableName);
    item.TableID = tableID;
    item.MetaDataFilePageNo = metadataFilePageNo;
    item.MostUpdatedFilePageNo = mostUpdatedFilePageNo;
    item.LocksFilePageNo = locksFilePageNo;
    FTableList.push_back(item);
}

// Looks in the list in memory and does not load it. An unknown name raises before any result is
// assigned.
void TDIZTableListFile::OpenTable(const std::string& tableName, int32_t& tableID, int32_t& metadataFilePageNo,
                                  int32_t& mostUpdatedFilePageNo, int32_t& locksFilePageNo)
{
    int32_t i = Find(tableName);
    if (i < 0)
        RaiseDIZ(ec::OpenTableTableNotExists, "Table '%s' not exists.", {tableName});
    const auto& item = FTableList[size_t(i)];
    tableID = item.TableID;
    metadataFilePageNo = item.MetaDataFilePageNo;
    mostUpdatedFilePageNo = item.MostUpdatedFilePageNo;
    locksFilePageNo = item.LocksFilePageNo;
}

// Takes the entry out of the list in memory. The pages of the table's own files are not released
// here, and the change is stored when Save runs.
void TDIZTableListFile::RemoveTable(const std::string& tableName)
{
    int32_t i = Find(tableName);
    if (i < 0)
        RaiseDIZ(ec::RemoveTableTableNotExists, "Table '%s' not exists.", {tableName});
    FTableList.erase(FTableList.begin() + i);
}

// Changes the name alone; the table's ID and page numbers stay. The new name's length is checked
// before anything is changed.
void TDIZTableListFile::RenameTable(const std::string& tableName, const std::string& newTableName)
{
    CheckName(newTableName);
    int32_t i = Find(tableName);
    if (i < 0)
        RaiseDIZ(ec::RenameTableTableNotExists, "Table '%s' not exists.", {tableName});
    FTableList[size_t(i)].SetTableName(newTableName);
}

bool TDIZTableListFile::TableExists(const std::string& tableName) const
{
    return Find(tableName) >= 0;
}

// Loads the stored list first, so tables added, renamed or removed but not yet saved are dropped
// from memory. If loading raises, the caller's list is untouched.
void TDIZTableListFile::GetTablesList(std::vector<std::string>& list)
{
    Load();
    list.clear();
    for (const auto& item : FTableList)
        list.push_back(item.GetTableName());
}

}  // namespace engine
