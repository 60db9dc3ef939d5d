/*
 * Stores temporary tables in memory up to a budget and spills what exceeds it into enciphered
 * files that have no name. Fixed-size records, pages and BLOB values each have their own store,
 * and all three spill through the same chunked file class, which keeps one deciphered chunk cached
 * and one nonce per chunk. A table creates its page and record managers through factory methods
 * and its BLOB stream on the first write. Records are appended and removed at the end only, so a
 * record ID is just a record number. BLOB values are appended to one stream, and the record keeps
 * the offset.
 */
#include "engine/storage/temporary_engine.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/base/data_types.h"
#include "engine/base/error_codes.h"
#include "engine/base/memory_manager.h"
#include "engine/codec/block_ciphers.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

namespace {

// A tenth of the free memory reported by the memory manager, used when neither the constructor
// argument nor the process-wide setting gives a budget. If 1073741824 is reported, the result is
// 107374182, which the page manager turns into 26214 pages of 4096.
int64_t FreeMemoryBudget()
{
    return StartedEngineMemoryManager().GetFreeMemorySize() / 10;
}

// A negative value means "not set". Managers read these two budgets while they are constructed, so
// a later change affects new managers and leaves existing ones as they are.
std::atomic<int64_t> gRecordBudget {-1};
std::atomic<int64_t> gPageBudget {-1};

// TMPDIR wins if it is set and not empty, otherwise P_tmpdir is used. One trailing slash is
// dropped because the caller adds its own, so "/var/tmp/" becomes "/var/tmp", while a lone "/" is
// kept.
std::string TempFolder()
{
    const char* dir = std::getenv("TMPDIR");
    std::string folder = (dir != nullptr && *dir != '\0') ? dir : P_tmpdir;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// A file of the temporary folder that nobody can open by name.
int CreateUnnamedTempFile()
{
    const std::string folder = TempFolder();
#ifdef O_TMPFILE
    // O_TMPFILE gives an inode without a directory entry in one step. Not every file system
    // supports it, so a failure here is not an error and falls through to the named variant.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    // mkostemp replaces the six X characters in place, so the string must be writable, and
    // afterwards it holds the real name that unlink needs.
    std::string name = folder + "/DIZXXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0)
        RaiseDIZ(ec::FileStreamCannotCreateFile, "Cannot create file. FileName = %s", {name});
    ::unlink(name.c_str());
    // The name is already gone, but the open descriptor keeps the file alive. The kernel frees its
    // space when the last descriptor is closed, even if the process dies.
    return fd;
}

// Reads until count bytes are in or pread reports end of file or an error. A result below count is
// therefore final, not a partial read worth repeating. Since pread takes an explicit offset, the
// descriptor's own position plays no part.
int64_t PRead(int fd, uint8_t* buffer, int64_t count, int64_t offset)
{
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, buffer + done, size_t(count - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// The counterpart of PRead: pwrite may accept fewer bytes than asked, so the loop goes on from
// where it stopped. The caller must compare the result with count, because errors are reported
// only as a short total.
int64_t PWrite(int fd, const uint8_t* buffer, int64_t count, int64_t offset)
{
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(fd, buffer + done, size_t(count - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

}  // namespace

// Sets the budgets for managers created from now on. Zero is a real budget and sends everything to
// the file from the first record or page, whereas a negative value brings back the default based
// on free memory.
void SetTemporaryMemoryBudget(int64_t maxCachedRecords, int64_t maxMemoryPages)
{
    gRecordBudget = maxCachedRecords;
    gPageBudget = maxMemoryPages;
}

// --- TDIZTemporaryDatabaseData -----------------------------------------------------

TDIZTemporaryDatabaseData::TDIZTemporaryDatabaseData() : TDIZDatabaseData(kTemporaryDatabaseName) {}

// The increment and the read happen under one lock, so two threads cannot receive the same ID.
int32_t TDIZTemporaryDatabaseData::GetNewObjectId()
{
    std::lock_guard guard(FCSect);
    FLastObjectID = rtl::CheckedAdd(FLastObjectID, int32_t(1));
    return FLastObjectID;
}

// The lock spans both the name check and the constructor, so no other thread that takes FCSect can
// come between them. The new table gets 10 records per page and grows its record cache by 1000
// records at a time.
TDIZTemporaryTableData* TDIZTemporaryDatabaseData::CreateTableData(const std::string& tableName)
{
    std::lock_guard guard(FCSect);
    if (FindTableData(tableName))
        RaiseDIZ(ec::CreateTableCannotCreateTable, "Cannot create table. Table '%s' already exists", {tableName});
    return new TDIZTemporaryTableData(this, tableName, 10, 1000);
}

// --- TDIZEncryptedTempFile ---------------------------------------------------------

TDIZEncryptedTempFile::TDIZEncryptedTempFile() : FCache(size_t(kChunkSize))
{
    uint8_t key[32];
    size_t got = 0;
    // getrandom may be interrupted or return fewer bytes than requested, so the key is filled
    // piece by piece.
    while (got < sizeof key) {
        ssize_t n = ::getrandom(key + got, sizeof key - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            RaiseDIZ(ec::FileStreamCannotCreateFile, "Cannot create file. FileName = %s",
                     {std::string("(no random key for a temporary file)")});
        got += size_t(n);
    }
    FCipher = std::make_unique<TCipher_Rijndael>();
    FCipher->Init(key, int(sizeof key), nullptr);
    // The cipher has been initialised, so the stack copy of the key is wiped. explicit_bzero is
    // used because a plain memset on a dying buffer may be optimised away.
    explicit_bzero(key, sizeof key);
    FHandle = CreateUnnamedTempFile();
}

// A dirty cached chunk is deliberately not flushed: the file has no name and its contents end with
// this object. The deciphered cache is wiped before its memory is released.
TDIZEncryptedTempFile::~TDIZEncryptedTempFile()
{
    explicit_bzero(FCache.data(), FCache.size());
    if (FCipher)
        FCipher->Protect();
    if (FHandle >= 0)
        ::close(FHandle);
}

// Counter mode: the cipher turns counter blocks into a key stream, which is XORed with the data.
// The same call therefore both enciphers and deciphers, provided the nonce is the same. It handles
// exactly one whole chunk, so in and out must each span kChunkSize bytes.
void TDIZEncryptedTempFile::Crypt(uint64_t nonce, const uint8_t* in, uint8_t* out)
{
    // Counter block: the chunk write's nonce, then the block number.  The
    // key stream of the whole chunk is made at once.
    constexpr uint64_t kBlocks = uint64_t(kChunkSize) / 16;
    alignas(16) uint8_t stream[kChunkSize];
    for (uint64_t b = 0; b < kBlocks; ++b) {
        // With nonce 7 the first counter block is the pair 7, 0 and the second is 7, 1. As no two
        // blocks under one key may repeat, every chunk write has to bring a new nonce.
        std::memcpy(stream + b * 16, &nonce, 8);
        std::memcpy(stream + b * 16 + 8, &b, 8);
    }
    FCipher->EncodeBlocks(stream, kBlocks);
    for (size_t i = 0; i < size_t(kChunkSize); i += 8) {
        uint64_t word = 0, key = 0;
        // memcpy moves eight bytes at a time without requiring in or out to be aligned.
        std::memcpy(&word, in + i, 8);
        std::memcpy(&key, stream + i, 8);
        word ^= key;
        std::memcpy(out + i, &word, 8);
    }
    explicit_bzero(stream, sizeof stream);
}

// Writes the cached chunk back if it has changed. On failure the chunk stays cached and dirty, so
// its data is still in memory and a later call tries again.
bool TDIZEncryptedTempFile::Flush()
{
    if (FCachedChunk < 0 || !FCacheDirty)
        return true;
    // A fresh nonce is taken even when the same chunk is rewritten. Reusing the old one would
    // encipher two different contents with the same key stream, and their XOR would then reveal
    // the XOR of the plain data.
    uint64_t nonce = ++FNextNonce;
    std::vector<uint8_t> sealed(static_cast<size_t>(kChunkSize));
    Crypt(nonce, FCache.data(), sealed.data());
    if (PWrite(FHandle, sealed.data(), kChunkSize, FCachedChunk * kChunkSize) != kChunkSize)
        return false;
    // Chunks skipped over by a write far past the end get nonce 0, the mark for "not written", and
    // are read back as zeros.
    if (FChunkNonces.size() <= size_t(FCachedChunk))
        FChunkNonces.resize(size_t(FCachedChunk) + 1, 0);
    // The nonce is recorded only after the full chunk has been written, since it must match the
    // bytes that are in the file.
    FChunkNonces[size_t(FCachedChunk)] = nonce;
    FCacheDirty = false;
    return true;
}

// Makes the given chunk the cached one, flushing the previous chunk first. wholeChunkFollows tells
// it that the caller will overwrite all the bytes, which saves reading and deciphering contents
// about to be replaced.
bool TDIZEncryptedTempFile::LoadChunk(int64_t chunk, bool wholeChunkFollows)
{
    if (chunk == FCachedChunk)
        return true;
    if (!Flush())
        return false;
    // The cache is marked empty before its contents change, so that a failed read below does not
    // leave it labelled with the old chunk number.
    FCachedChunk = -1;
    uint64_t nonce = size_t(chunk) < FChunkNonces.size() ? FChunkNonces[size_t(chunk)] : 0;
    if (nonce == 0 || wholeChunkFollows) {
        std::memset(FCache.data(), 0, FCache.size());
    } else {
        std::vector<uint8_t> sealed(static_cast<size_t>(kChunkSize));
        if (PRead(FHandle, sealed.data(), kChunkSize, chunk * kChunkSize) != kChunkSize)
            return false;
        Crypt(nonce, sealed.data(), FCache.data());
    }
    FCachedChunk = chunk;
    return true;
}

// Reads a run of chunks past the cache, straight into out, which must hold count * kChunkSize
// bytes. Returns how many leading chunks are good: if the third of five cannot be read in full,
// the result is 2.
int64_t TDIZEncryptedTempFile::ReadChunks(int64_t chunk, int64_t count, uint8_t* out)
{
    // The chunk held in memory may be newer than its bytes in the file.
    if (FCachedChunk >= chunk && FCachedChunk < chunk + count && !Flush())
        return 0;
    // Only the bytes the read brought in are deciphered: no zero fill.
    const auto sealed = std::make_unique_for_overwrite<uint8_t[]>(size_t(count * kChunkSize));
    const int64_t got = PRead(FHandle, sealed.get(), count * kChunkSize, chunk * kChunkSize);
    for (int64_t i = 0; i < count; ++i) {
        // Nonce 0 is checked before the byte count, because a chunk that was not written may lie
        // beyond the physical end of the file and still counts as zeros.
        const uint64_t nonce = size_t(chunk + i) < FChunkNonces.size() ? FChunkNonces[size_t(chunk + i)] : 0;
        uint8_t* to = out + i * kChunkSize;
        if (nonce == 0)
            std::memset(to, 0, size_t(kChunkSize));
        else if (got >= (i + 1) * kChunkSize)
            Crypt(nonce, sealed.get() + i * kChunkSize, to);
        else
            return i;
    }
    return count;
}

// Enciphers a run of chunks and writes it in one call. Returns the number of whole chunks that
// reached the file, and a partly written last chunk is not counted.
int64_t TDIZEncryptedTempFile::WriteChunks(int64_t chunk, int64_t count, const uint8_t* in)
{
    // The chunk held in memory is overwritten as a whole.
    if (FCachedChunk >= chunk && FCachedChunk < chunk + count) {
        // Dropping the cached copy without a flush is needed here: if it stayed dirty, a later
        // flush would put its older contents over the new ones.
        FCachedChunk = -1;
        FCacheDirty = false;
    }
    // Every byte is enciphered into: no zero fill.
    const auto sealed = std::make_unique_for_overwrite<uint8_t[]>(size_t(count * kChunkSize));
    std::vector<uint64_t> nonces(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        nonces[size_t(i)] = ++FNextNonce;
        Crypt(nonces[size_t(i)], in + i * kChunkSize, sealed.get() + i * kChunkSize);
    }
    const int64_t written = PWrite(FHandle, sealed.get(), count * kChunkSize, chunk * kChunkSize) / kChunkSize;
    if (FChunkNonces.size() < size_t(chunk + written))
        FChunkNonces.resize(size_t(chunk + written), 0);
    // Nonces are kept in a local list until the write is done, so that only chunks fully in the
    // file get their new nonce.
    for (int64_t i = 0; i < written; ++i)
        FChunkNonces[size_t(chunk + i)] = nonces[size_t(i)];
    return written;
}

// Returns the bytes read, which is less than count at the end of the data or on a failure. Short
// or unaligned pieces go through the one-chunk cache, and runs of at least two aligned whole
// chunks bypass it.
int64_t TDIZEncryptedTempFile::ReadAt(int64_t offset, void* buffer, int64_t count)
{
    if (offset < 0 || count <= 0 || offset >= FSize)
        return 0;
    count = std::min(count, FSize - offset);
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        int64_t at = offset + done;
        int64_t chunk = at / kChunkSize;
        int64_t inChunk = at % kChunkSize;
        // With 3.5 chunks left at a chunk boundary, the first pass reads three chunks directly,
        // provided kChunksAtOnce allows it, and the next pass takes the remaining half through the
        // cache.
        if (inChunk == 0 && count - done >= 2 * kChunkSize) {
            // Whole chunks in one read, deciphered straight into the buffer.
            const int64_t chunks = std::min((count - done) / kChunkSize, kChunksAtOnce);
            const int64_t got = ReadChunks(chunk, chunks, out + done);
            done += got * kChunkSize;
            if (got < chunks)
                break;
            continue;
        }
        // At most the rest of the current chunk is taken, so the following pass starts on a chunk
        // boundary.
        int64_t n = std::min(count - done, kChunkSize - inChunk);
        if (!LoadChunk(chunk, false))
            break;
        std::memcpy(out + done, FCache.data() + inChunk, size_t(n));
        done += n;
    }
    return done;
}

// Mirrors ReadAt, but may start or end past FSize and then extends the file. The result is the
// number of bytes accepted; bytes that went into the cache count as written although they reach
// the file only with a later flush.
int64_t TDIZEncryptedTempFile::WriteAt(int64_t offset, const void* buffer, int64_t count)
{
    if (offset < 0 || count <= 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        int64_t at = offset + done;
        int64_t chunk = at / kChunkSize;
        int64_t inChunk = at % kChunkSize;
        if (inChunk == 0 && count - done >= 2 * kChunkSize) {
            // Whole chunks enciphered and written in one call.
            const int64_t chunks = std::min((count - done) / kChunkSize, kChunksAtOnce);
            const int64_t written = WriteChunks(chunk, chunks, in + done);
            done += written * kChunkSize;
            // FSize is raised after every step rather than at the end, so it also covers what was
            // written before a failure.
            FSize = std::max(FSize, at + written * kChunkSize);
            if (written < chunks)
                break;
            continue;
        }
        int64_t n = std::min(count - done, kChunkSize - inChunk);
        // A write that covers the chunk completely needs no old contents. In all other cases the
        // chunk is loaded first so that the bytes around the new data survive.
        if (!LoadChunk(chunk, inChunk == 0 && n == kChunkSize))
            break;
        std::memcpy(FCache.data() + inChunk, in + done, size_t(n));
        FCacheDirty = true;
        done += n;
        FSize = std::max(FSize, at + n);
    }
    return done;
}

// Shrinks or grows the data. The file itself is cut or extended to whole chunks, since a chunk can
// be enciphered and read only in full, while FSize keeps the exact byte count.
bool TDIZEncryptedTempFile::SetSize(int64_t size)
{
    if (size < 0)
        return false;
    // Rounds up: a size of one byte more than a chunk needs two chunks, and size 0 needs none.
    const int64_t chunks = (size + kChunkSize - 1) / kChunkSize;
    if (size < FSize && size % kChunkSize != 0) {
        // The bytes cut off the last chunk read as zeros if it grows again.
        if (!LoadChunk(chunks - 1, false))
            return false;
        const int64_t keep = size % kChunkSize;
        std::memset(FCache.data() + keep, 0, size_t(kChunkSize - keep));
        FCacheDirty = true;
    }
    // A cached chunk beyond the new end is discarded, because flushing it later would make the
    // file grow again.
    if (FCachedChunk >= chunks) {
        FCachedChunk = -1;
        FCacheDirty = false;
    }
    // Cutting the nonce list makes the removed chunks count as not written, so they read as zeros
    // if the file is extended later.
    if (FChunkNonces.size() > size_t(chunks))
        FChunkNonces.resize(size_t(chunks));
    if (::ftruncate(FHandle, off_t(chunks * kChunkSize)) != 0)
        return false;
    FSize = size;
    return true;
}

// --- TDIZEncryptedTemporaryStream --------------------------------------------------

TDIZEncryptedTemporaryStream::TDIZEncryptedTemporaryStream(bool DisableTempFiles) : FDisableTempFiles(DisableTempFiles)
{
}

// The memory buffer holds plain data, so it is wiped before it is released. Once the stream has
// moved to a file, the file object does its own wiping.
TDIZEncryptedTemporaryStream::~TDIZEncryptedTemporaryStream()
{
    if (!FMemory.empty())
        explicit_bzero(FMemory.data(), FMemory.size());
}

// A position past the end is allowed and simply reads nothing. The position moves by the bytes
// actually read, not by count.
int64_t TDIZEncryptedTemporaryStream::Read(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    int64_t n;
    if (FFile) {
        n = FFile->ReadAt(FPosition, buffer, count);
    } else {
        int64_t size = int64_t(FMemory.size());
        n = FPosition >= size ? 0 : std::min(count, size - FPosition);
        if (n > 0)
            std::memcpy(buffer, FMemory.data() + FPosition, size_t(n));
    }
    FPosition += n;
    return n;
}

// Data stays in memory until a write would end beyond FMemoryLimit; ending exactly at the limit
// still fits. Then everything moves to an enciphered file, and the stream does not go back to
// memory, even if it is made smaller later.
int64_t TDIZEncryptedTemporaryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    if (!FFile && !FDisableTempFiles && FPosition + count > FMemoryLimit) {
        auto file = std::make_unique<TDIZEncryptedTempFile>();
        // The file becomes the store only after the old contents were copied in full. On a short
        // copy the method returns 0, and the memory buffer and position are unchanged.
        if (!FMemory.empty() && file->WriteAt(0, FMemory.data(), int64_t(FMemory.size())) != int64_t(FMemory.size()))
            return 0;
        if (!FMemory.empty())
            explicit_bzero(FMemory.data(), FMemory.size());
        FMemory.clear();
        FMemory.shrink_to_fit();
        FFile = std::move(file);
    }
    int64_t n;
    if (FFile) {
        n = FFile->WriteAt(FPosition, buffer, count);
    } else {
        // The buffer only grows here: overwriting bytes in the middle must not cut off what
        // follows them.
        size_t end = size_t(FPosition + count);
        if (FMemory.size() < end)
            FMemory.resize(end);
        std::memcpy(FMemory.data() + FPosition, buffer, size_t(count));
        n = count;
    }
    FPosition += n;
    return n;
}

// Moves the position without checking it against the size, so seeking past the end is allowed.
// With 100 bytes and an offset of -8 from the end, the position becomes 92. A negative target
// returns -1 and leaves the position alone.
int64_t TDIZEncryptedTemporaryStream::Seek(int64_t offset, rtl::TSeekOrigin origin)
{
    int64_t base = origin == rtl::soBeginning ? 0 : origin == rtl::soCurrent ? FPosition : GetSize();
    int64_t target = base + offset;
    if (target < 0)
        return -1;
    FPosition = target;
    return FPosition;
}

int64_t TDIZEncryptedTemporaryStream::GetSize()
{
    return FFile ? FFile->Size() : int64_t(FMemory.size());
}

// Unlike Write, this reports failure by raising. Growing past the memory limit moves the stream to
// a file in the same order: copy, resize, wipe the memory, then switch over.
void TDIZEncryptedTemporaryStream::SetSize(int64_t newSize)
{
    if (newSize < 0)
        RaiseDIZ(ec::SetSizeErrorWritingStream, "Error writing to stream");
    if (FFile) {
        if (!FFile->SetSize(newSize))
            RaiseDIZ(ec::SetSizeErrorWritingStream, "Error writing to stream");
    } else if (!FDisableTempFiles && newSize > FMemoryLimit) {
        auto file = std::make_unique<TDIZEncryptedTempFile>();
        if ((!FMemory.empty() &&
             file->WriteAt(0, FMemory.data(), int64_t(FMemory.size())) != int64_t(FMemory.size())) ||
            !file->SetSize(newSize))
            RaiseDIZ(ec::SetSizeErrorWritingStream, "Error writing to stream");
        if (!FMemory.empty())
            explicit_bzero(FMemory.data(), FMemory.size());
        FMemory.clear();
        FFile = std::move(file);
    } else {
        FMemory.resize(size_t(newSize));
    }
    // A position beyond the new end is pulled back to it.
    FPosition = std::min(FPosition, newSize);
}

// --- TDIZTemporaryPageManager ------------------------------------------------------

TDIZTemporaryPageManager::TDIZTemporaryPageManager(bool disableTempFiles, int64_t maxMemoryPageCount)
    : FMaxMemoryPageCount(maxMemoryPageCount >= 0 ? maxMemoryPageCount
                          : gPageBudget >= 0      ? gPageBudget.load()
                                                  : FreeMemoryBudget() / 4096),
      FMemoryPageManager(std::make_unique<TDIZMemoryPageManager>()), FDisableTempFiles(disableTempFiles)
{
    // Pages have the same size as in the memory page manager and no header, so the whole page is
    // available for data, wherever it is kept.
    FPageSize = TDIZMemoryPageManager::kPageSize;
    FPageHeaderSize = 0;
    FPageDataSize = TDIZMemoryPageManager::kPageSize;
}

TDIZTemporaryPageManager::~TDIZTemporaryPageManager() = default;

// Page numbers out of range, negative ones included, count as not allocated, so callers need no
// range check of their own.
bool TDIZTemporaryPageManager::IsAllocated(int32_t pageNo) const
{
    return pageNo >= 0 && pageNo < FAllocatedPageMap.Size() && FAllocatedPageMap.GetBit(pageNo);
}

void TDIZTemporaryPageManager::SetAllocated(int32_t pageNo, bool value)
{
    if (pageNo >= FAllocatedPageMap.Size())
        FAllocatedPageMap.SetSize(pageNo + 1);
    FAllocatedPageMap.SetBit(pageNo, value);
}

// Gives the page a number and a place. FAllocatedPageCount is one more than the highest number
// handed out and does not fall when pages are removed, while FPageCount counts the pages in use.
// The budget is compared with the former, so once it is reached new pages go to the file even if
// memory pages were freed.
void TDIZTemporaryPageManager::InternalAddPage(TDIZPage* page)
{
    if (!FDisableTempFiles && FAllocatedPageCount >= FMaxMemoryPageCount) {
        if (!FTempPageFile)
            FTempPageFile = std::make_unique<TDIZEncryptedTempFile>();
        int32_t pageNo = FAllocatedPageCount;
        int32_t count = rtl::CheckedAdd(FAllocatedPageCount, int32_t(1));
        int64_t needed = int64_t(PageSize()) * count;
        // The file grows by half more than needed: adding page number 9 needs 10 pages and sets
        // the size to 15, so the next five additions do not resize it. The counters change only
        // after this succeeded.
        if (FTempPageFile->Size() < needed && !FTempPageFile->SetSize(needed * 3 / 2))
            RaiseDIZ(ec::SetSizeErrorWritingStream, "Error writing to stream");
        SetAllocated(pageNo, true);
        FAllocatedPageCount = count;
        ++FPageCount;
        page->AllocPageBuffer();
        page->PageNo = pageNo;
        return;
    }
    FMemoryPageManager->InternalAddPage(page);
    SetAllocated(page->PageNo, true);
    // The memory manager picks the number here, and the max keeps the mark from falling if that
    // number is below earlier ones.
    FAllocatedPageCount = std::max(FAllocatedPageCount, page->PageNo + 1);
    ++FPageCount;
}

// Removing a page that is not allocated does nothing. A file page only loses its bit in the map;
// its bytes stay in the file and its number is not given out again.
void TDIZTemporaryPageManager::InternalRemovePage(int32_t pageNo)
{
    if (!IsAllocated(pageNo))
        return;
    --FPageCount;
    SetAllocated(pageNo, false);
    if (IsMemoryPage(pageNo))
        FMemoryPageManager->InternalRemovePage(pageNo);
}

bool TDIZTemporaryPageManager::InternalReadPage(TDIZPage* page)
{
    if (!IsAllocated(page->PageNo))
        RaiseDIZ(ec::TemporaryPageManagerInternalReadPageAllocationNotReleased, "Page allocation not released");
    if (IsMemoryPage(page->PageNo))
        return FMemoryPageManager->InternalReadPage(page);
    if (!FTempPageFile)
        RaiseDIZ(ec::InternalReadPageInvalidPointer, "Invalid pointer");
    // The page needs a buffer of its own before the file is read into it, otherwise the read would
    // write into memory the page does not own.
    if (!page->PageBufferPtr() || !page->OwnBuffer)
        page->AllocPageBuffer();
    // The offset counts from page 0, including the numbers kept in memory, so that part of the
    // file is left unwritten. A page that was added but not yet written reads as zeros.
    return FTempPageFile->ReadAt(int64_t(page->PageNo) * PageSize(), page->PageBufferPtr(), PageSize()) == PageSize();
}

void TDIZTemporaryPageManager::InternalWritePage(TDIZPage* page)
{
    if (!IsAllocated(page->PageNo))
        RaiseDIZ(ec::TemporaryPageManagerInternalWritePageAllocationNotReleased, "Page allocation not released");
    if (IsMemoryPage(page->PageNo)) {
        FMemoryPageManager->InternalWritePage(page);
        return;
    }
    if (!FTempPageFile)
        FTempPageFile = std::make_unique<TDIZEncryptedTempFile>();
    if (FTempPageFile->WriteAt(int64_t(page->PageNo) * PageSize(), page->PageBufferPtr(), PageSize()) != PageSize())
        RaiseDIZ(ec::SetSizeErrorWritingStream, "Error writing to stream");
}

// --- TDIZTemporaryRecordManager ----------------------------------------------------

TDIZTemporaryRecordManager::TDIZTemporaryRecordManager(int32_t recordBufferSize, int32_t recordsPerPage,
                                                       int32_t allocRecordsBy, bool disableTempFiles,
                                                       int64_t maxCachedRecordCount)
    : FRecordsPerPage(std::max(recordsPerPage, 1)), FMaxCachedRecordCount(0),
      FAllocRecordsBy(std::max(allocRecordsBy, 1)), FDisableTempFiles(disableTempFiles)
{
    // This check has to come before the default budget below, which divides by the record size.
    if (recordBufferSize <= 0)
        RaiseDIZ(ec::TemporaryRecordManagerInvalidRecordSize, "Invalid record size = %d", {int64_t(recordBufferSize)});
    FRecordBufferSize = recordBufferSize;
    // An explicit argument comes first, then the process-wide budget, then the share of free
    // memory. If the tenth is 100000000 and a record takes 200 bytes, 500000 records are cached.
    FMaxCachedRecordCount = maxCachedRecordCount >= 0 ? maxCachedRecordCount
                            : gRecordBudget >= 0      ? gRecordBudget.load()
                                                      : FreeMemoryBudget() / recordBufferSize;
}

TDIZTemporaryRecordManager::~TDIZTemporaryRecordManager()
{
    Empty(-2);
}

// Frees the cached blocks and closes the spill file, which discards the records in it. The
// parameter is not used. The manager can take new records afterwards, starting again at number 0.
void TDIZTemporaryRecordManager::Empty(int32_t)
{
    for (uint8_t*& b : FCache)
        FreeEngineBlock(b);
    FCache.clear();
    FBlockStarts.clear();
    FRecordCount = 0;
    FCachedRecordCount = 0;
    FAllocatedRecordCount = 0;
    FTempPageFile.reset();
    AdvanceTableState();  // a change, as for the other stores
}

// Blocks may differ in size, so the block is found by its first record number. With starts 0, 1000
// and 2000, record 1500 finds the start above it at index 2, steps back to block 1 and takes slot
// 500. The record must lie in an allocated block.
uint8_t* TDIZTemporaryRecordManager::CachedRecord(int64_t n) const
{
    auto it = std::upper_bound(FBlockStarts.begin(), FBlockStarts.end(), n);
    size_t block = size_t(it - FBlockStarts.begin()) - 1;
    return FCache[block] + size_t(n - FBlockStarts[block]) * size_t(FRecordBufferSize);
}

// Appends a record in one of three ways: into a free slot of an existing block, into a new block
// while the budget allows, or into the spill file. With temporary files disabled the budget is
// ignored and blocks are added without that limit.
bool TDIZTemporaryRecordManager::AddRecord(int32_t, const uint8_t* recordBuffer, TDIZPageItemID& recordID)
{
    try {
        const int64_t n = FRecordCount;
        if (n >= (int64_t(1) << 48) - 1)
            return false;
        bool cached = true;
        // Free slots appear when a block has just been allocated or when RemoveLastRecord gave one
        // back.
        if (FCachedRecordCount < FAllocatedRecordCount) {
            ++FCachedRecordCount;
        } else if (FDisableTempFiles || FAllocatedRecordCount < FMaxCachedRecordCount) {
            // The last block is cut to fit the budget. With steps of 1000 and a budget of 2500,
            // the allocation grows to 1000, 2000 and then 2500.
            int64_t grown = FDisableTempFiles
                                ? FAllocatedRecordCount + FAllocRecordsBy
                                : std::min(FAllocatedRecordCount + FAllocRecordsBy, FMaxCachedRecordCount);
            int64_t records = grown - FAllocatedRecordCount;
            auto* block = static_cast<uint8_t*>(StartedEngineMemoryManager().GetMem(records * FRecordBufferSize));
            // If one of the two push_back calls throws, this frees the block. When the start was
            // already stored but the block was not, it also removes the start, so both lists keep
            // the same length.
            auto dropBlock = rtl::ScopeExit([this, &block] {
                if (FBlockStarts.size() > FCache.size())
                    FBlockStarts.pop_back();
                FreeEngineBlock(block);
            });
            FBlockStarts.push_back(FAllocatedRecordCount);
            FCache.push_back(block);
            dropBlock.Dismiss();
            FAllocatedRecordCount = grown;
            ++FCachedRecordCount;
        } else {
            cached = false;
            if (!FTempPageFile)
                FTempPageFile = std::make_unique<TDIZEncryptedTempFile>();
            // The file holds only the records past the budget: with a budget of 2500, record 2500
            // is at offset 0 and record 2501 one record size further.
            int64_t offset = (n - FMaxCachedRecordCount) * FRecordBufferSize;
            if (FTempPageFile->WriteAt(offset, recordBuffer, FRecordBufferSize) != FRecordBufferSize)
                RaiseDIZ(ec::SetSizeErrorWritingStream, "Error writing to stream");
        }
        if (cached)
            std::memcpy(CachedRecord(n), recordBuffer, size_t(FRecordBufferSize));
        recordID = RecordIDOf(n);
        ++FRecordCount;
        AdvanceTableState();
        return true;
    } catch (...) {  // swallowed: false tells the caller the record could not be added
        return false;
    }
}

// Picks the place by the same rule as AddRecord: numbers from the budget upward are in the file,
// unless temporary files are disabled. The caller must have checked n against FRecordCount.
void TDIZTemporaryRecordManager::ReadRecordNumber(int64_t n, uint8_t* recordBuffer)
{
    try {
        if (!FDisableTempFiles && n >= FMaxCachedRecordCount) {
            if (!FTempPageFile)
                RaiseDIZ(ec::InternalReadPageInvalidPointer, "Invalid pointer");
            int64_t offset = (n - FMaxCachedRecordCount) * FRecordBufferSize;
            int64_t got = FTempPageFile->ReadAt(offset, recordBuffer, FRecordBufferSize);
            if (got != FRecordBufferSize)
                RaiseDIZ(ec::ReadRecordNumberCannotReadStream,
                         "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                         {offset, FTempPageFile->Size(), int64_t(FRecordBufferSize), got});
        } else {
            std::memcpy(recordBuffer, CachedRecord(n), size_t(FRecordBufferSize));
        }
    } catch (...) {  // translated: a record that cannot be read is the retrieval error
        RaiseDIZ(ec::ReadRecordNumberErrorRetrievingRecord, "Error retrieving record");
    }
}

// Works out the target record from the position flags, the mode and the current ID, then reads it.
// The outcome is given in nav.GetRecordResult. Unless that is grrOK, the ID and the position flags
// stay as they were, so a failed move does not lose the place.
void TDIZTemporaryRecordManager::GetRecordBuffer(int32_t, TDIZNavigationInfo& nav)
{
    using enum TDIZGetRecordMode;
    using enum TDIZGetRecordResult;
    int64_t n = RecordNumber(nav.RecordID);
    TDIZGetRecordResult result = grrOK;
    if (FRecordCount == 0) {
        result = grrEOF;
    } else if (nav.FirstPosition) {
        // Before the first record the only possible move is forward: next gives record 0, prior
        // reports the beginning and current is an error. The branch for the last position is its
        // mirror image.
        if (nav.GetRecordMode == grmNext)
            n = 0;
        else
            result = nav.GetRecordMode == grmPrior ? grrBOF : grrError;
    } else if (nav.LastPosition) {
        if (nav.GetRecordMode == grmPrior)
            n = FRecordCount - 1;
        else
            result = nav.GetRecordMode == grmNext ? grrEOF : grrError;
    } else if (nav.GetRecordMode == grmCurrent) {
        if (n >= FRecordCount)
            result = grrError;
    } else if (nav.GetRecordMode == grmNext) {
        if (n >= FRecordCount - 1)
            result = grrEOF;
        else
            ++n;
    } else {
        if (n <= 0)
            result = grrBOF;
        else
            n = std::min(n, FRecordCount) - 1;
    }
    nav.GetRecordResult = result;
    if (result != grrOK)
        return;
    // Without a buffer the call only moves the position and reads no data.
    if (nav.RecordBuffer) {
        try {
            ReadRecordNumber(n, nav.RecordBuffer);
        } catch (...) {  // swallowed: the failure is the grrError result
            nav.GetRecordResult = grrError;
            return;
        }
    }
    nav.RecordID = RecordIDOf(n);
    nav.FirstPosition = false;
    nav.LastPosition = false;
}

int TDIZTemporaryRecordManager::CompareRecordID(const TDIZPageItemID& recordID1, const TDIZPageItemID& recordID2) const
{
    int64_t a = RecordNumber(recordID1), b = RecordNumber(recordID2);
    return a > b ? 1 : a < b ? -1 : 0;
}

// Turns the record number into a position counted from 1, or -1 if the record no longer exists. As
// records have no gaps between them, the result is exact.
int64_t TDIZTemporaryRecordManager::GetApproximateRecNo(int32_t, const TDIZPageItemID& recordID)
{
    int64_t n = RecordNumber(recordID);
    return n < FRecordCount ? n + 1 : -1;
}

bool TDIZTemporaryRecordManager::ReadRecord(int32_t, const TDIZPageItemID& recordID, uint8_t* memRecordBuffer)
{
    int64_t n = RecordNumber(recordID);
    if (n >= FRecordCount)
        return false;
    ReadRecordNumber(n, memRecordBuffer);
    return true;
}

// Shortens the table by one. The counts are equal only while no record is in the file; then a
// cache slot becomes free again. Otherwise the last record was in the file and the next one added
// overwrites it there.
void TDIZTemporaryRecordManager::RemoveLastRecord()
{
    if (FRecordCount == 0)
        return;
    if (FCachedRecordCount == FRecordCount)
        --FCachedRecordCount;
    --FRecordCount;
    AdvanceTableState();
}

// --- TDIZTemporaryTableData --------------------------------------------------------

TDIZTemporaryTableData::TDIZTemporaryTableData(TDIZTemporaryDatabaseData* databaseData, std::string tableName,
                                               int32_t recordsPerPage, int32_t allocRecordsBy)
    : TDIZVolatileTableData(databaseData, std::move(tableName),
                            {ec::TemporaryTableDataCode, ec::BlobTableOfNotImplementedYet}),
      FRecordsPerPage(recordsPerPage), FAllocRecordsBy(allocRecordsBy)
{
    FDisableTempFiles = false;
}

TDIZTemporaryTableData::~TDIZTemporaryTableData() = default;

// The flag and the budget are passed on at creation, so changing them later does not affect a
// manager that already exists.
std::unique_ptr<TDIZPageManager> TDIZTemporaryTableData::NewPageManager()
{
    return std::make_unique<TDIZTemporaryPageManager>(FDisableTempFiles, FMaxMemoryPages);
}

std::unique_ptr<TDIZBaseRecordManager> TDIZTemporaryTableData::NewRecordManager(int32_t recordBufferSize)
{
    return std::make_unique<TDIZTemporaryRecordManager>(recordBufferSize, FRecordsPerPage, FAllocRecordsBy,
                                                        FDisableTempFiles, FMaxCachedRecords);
}

// The cast holds because NewRecordManager creates exactly this type. It gives null while no record
// manager exists.
TDIZTemporaryRecordManager* TDIZTemporaryTableData::TemporaryRecordManager() const
{
    return static_cast<TDIZTemporaryRecordManager*>(FRecordManager.get());
}

TDIZTemporaryPageManager* TDIZTemporaryTableData::TemporaryPageManager() const
{
    return static_cast<TDIZTemporaryPageManager*>(FPageManager.get());
}

TDIZRecordSource* TDIZTemporaryTableData::RecordSource() const
{
    return TemporaryRecordManager();
}

// The record ID is ignored: AddRecord appends at the end, so the record to take back is the last
// one, provided nothing was added since.
void TDIZTemporaryTableData::UndoAdd(int32_t, const TDIZPageItemID&)
{
    TemporaryRecordManager()->RemoveLastRecord();
}

// The BLOB stream goes as well, because the offsets that point into it disappear with the records.
void TDIZTemporaryTableData::EmptyTable()
{
    std::lock_guard guard(LDatabaseData->Mutex());
    FBLOBFile.reset();
    TDIZVolatileTableData::EmptyTable();
}

// Record positions count from 1 and record numbers from 0. Positions 0 and 1, and negative ones,
// all give the first record. There is no upper check, so the ID may lie past the last record.
// GetRecNo is the reverse.
void TDIZTemporaryTableData::SetRecNo(int64_t recNo, TDIZPageItemID& recordID) const
{
    if (!FRecordManager)
        RaiseDIZ(ec::TemporaryTableDataSetRecNoNilPointer, NilPointerMessage);
    recordID = TDIZTemporaryRecordManager::RecordIDOf(recNo < 2 ? 0 : recNo - 1);
}

int64_t TDIZTemporaryTableData::GetRecNo(const TDIZPageItemID& recordID) const
{
    if (!FRecordManager)
        RaiseDIZ(ec::TemporaryTableDataGetRecNoNilPointer, NilPointerMessage);
    return TDIZTemporaryRecordManager::RecordNumber(recordID) + 1;
}

// The stream is created on the first write, so a table without BLOB data has none, and readers
// must expect a null FBLOBFile.
TDIZEncryptedTemporaryStream& TDIZTemporaryTableData::BlobFileForWrite()
{
    if (!FBLOBFile)
        FBLOBFile = std::make_unique<TDIZEncryptedTemporaryStream>(FDisableTempFiles);
    return *FBLOBFile;
}

// Appends a header and the compressed bytes, taken from the stream if there is one and otherwise
// from the byte array. Returns the offset of the header, which the callers store in the record.
// Values already in the stream are not changed or reclaimed, so replacing a value makes the stream
// grow.
int64_t TDIZTemporaryTableData::AppendBlob(const TDIZPartialTemporaryBLOBDescriptor& header, rtl::TStream* from,
                                           const uint8_t* bytes, int codeSeek, int codeWrite)
{
    TDIZEncryptedTemporaryStream& file = BlobFileForWrite();
    const int64_t end = file.Size();
    SeekStreamPosition(file, codeSeek, end);
    uint8_t raw[sizeof(TDIZPartialTemporaryBLOBDescriptor)];
    WriteRecord(header, raw);
    try {
        WriteStreamBuffer(raw, sizeof raw, file, codeWrite);
        if (from) {
            // The source is copied from its start whatever its position was; the caller restores
            // that position if it matters.
            from->Seek(0, rtl::soBeginning);
            if (file.CopyFrom(*from, header.CompressedSize) != header.CompressedSize)
                RaiseDIZ(codeWrite,
                         "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                         {end, file.Size(), header.CompressedSize, int64_t(0)});
        } else {
            WriteStreamBuffer(bytes, header.CompressedSize, file, codeWrite);
        }
    } catch (...) {  // not a guard: SetSize may raise; a value cut short is not left for the next one
        file.SetSize(end);
        throw;
    }
    return end;
}

// Reads the header that the record's field points to and leaves the stream at the first compressed
// byte, which both callers rely on for reading the data next. Callers must rule out a null field
// first, since setting a field to null does not store an offset.
TDIZPartialTemporaryBLOBDescriptor TDIZTemporaryTableData::ReadBlobHeader(const uint8_t* recordBuffer, int32_t fieldNo,
                                                                          int codeNil, int codeSeek, int codeRead)
{
    if (!FBLOBFile)
        RaiseDIZ(codeNil, NilPointerMessage);
    int64_t position;
    std::memcpy(&position, recordBuffer + BlobFieldDef(fieldNo).MemoryOffset(), 8);
    if (position < 0 || position > FBLOBFile->Size())
        RaiseDIZ(codeSeek, "Cannot set stream position to %d. Position = %d, Size = %d",
                 {position, FBLOBFile->Position(), FBLOBFile->Size()});
    SeekStreamPosition(*FBLOBFile, codeSeek, position);
    uint8_t raw[sizeof(TDIZPartialTemporaryBLOBDescriptor)];
    ReadStreamBuffer(raw, sizeof raw, *FBLOBFile, codeRead);
    auto header = engine::ReadRecord<TDIZPartialTemporaryBLOBDescriptor>(raw);
    // The stored size is checked against what is left in the stream before any caller copies or
    // allocates that many bytes.
    if (header.CompressedSize < 0 || header.CompressedSize > FBLOBFile->Size() - FBLOBFile->Position())
        RaiseDIZ(codeRead, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                 {FBLOBFile->Position(), FBLOBFile->Size(), header.CompressedSize, int64_t(0)});
    return header;
}

// Opens a BLOB on a work stream of its own. For reading or changing an existing value its
// compressed bytes are copied there first, so edits do not touch the shared BLOB stream until
// WriteBLOBFieldToRecordBuffer appends the result.
TDIZOpenedBlob TDIZTemporaryTableData::OpenBlob(const uint8_t* recordBuffer, int32_t fieldNo, TDIZBLOBOpenMode openMode,
                                                bool toInsert)
{
    const TDIZFieldDef& def = BlobFieldDef(fieldNo);
    if (def.BLOBBlockSize() == 0)
        RaiseDIZ(ec::OpenBlobStreamBlockSize, "Stream block size = 0 is not allowed");
    TDIZOpenedBlob opened;
    opened.WorkStream = std::make_unique<TDIZEncryptedTemporaryStream>(FDisableTempFiles);
    TDIZBLOBDescriptor descriptor {};
    descriptor.BlockSize = def.BLOBBlockSize();
    descriptor.CompressionAlgorithm = uint8_t(def.BLOBCompressionAlgorithm());
    descriptor.CompressionMode = def.BLOBCompressionMode();
    descriptor.StartPosition = 0;
    // The value starts empty on insert, in write mode, or when there is nothing to read. The order
    // of the tests matters: IsFieldNull is reached only with a record buffer.
    bool create =
        toInsert || openMode == TDIZBLOBOpenMode::bomWrite || !recordBuffer || IsFieldNull(recordBuffer, fieldNo);
    if (!create) {
        TDIZPartialTemporaryBLOBDescriptor header =
            ReadBlobHeader(recordBuffer, fieldNo, ec::TemporaryTableDataOpenBlobNilPointer,
                           ec::TemporaryTableDataOpenBlobNilPointer2, ec::OpenBlobCannotReadStream);
        if (opened.WorkStream->CopyFrom(*FBLOBFile, header.CompressedSize) != header.CompressedSize)
            RaiseDIZ(ec::OpenBlobCannotReadStream,
                     "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                     {FBLOBFile->Position(), FBLOBFile->Size(), header.CompressedSize, int64_t(0)});
        opened.WorkStream->Seek(0, rtl::soBeginning);
        descriptor.NumBlocks = header.NumBlocks;
        descriptor.UncompressedSize = header.UncompressedSize;
    }
    // The BLOB object is given the work stream by reference, so both are returned together and the
    // work stream has to stay alive as long as the BLOB is used.
    opened.Blob = std::make_unique<TDIZCompressedBLOBStream>(*opened.WorkStream, descriptor, create, false);
    return opened;
}

// Stores a changed BLOB as a new value at the end of the BLOB stream. An unmodified one leaves the
// record alone, and an empty one becomes null without writing anything.
void TDIZTemporaryTableData::WriteBLOBFieldToRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo,
                                                          TDIZCompressedBLOBStream& blob, bool modified)
{
    const TDIZFieldDef& def = BlobFieldDef(fieldNo);
    if (!modified)
        return;
    if (blob.Size() == 0) {
        SetFieldNull(recordBuffer, fieldNo, true);
        return;
    }
    TDIZPartialTemporaryBLOBDescriptor header {};
    header.NumBlocks = int32_t(blob.BLOBDescriptor().NumBlocks);
    header.UncompressedSize = blob.BLOBDescriptor().UncompressedSize;
    header.CompressedSize = blob.CompressedSize();
    rtl::TStream& compressed = blob.CompressedStream();
    const int64_t position = compressed.Position();
    int64_t at =
        AppendBlob(header, &compressed, nullptr, ec::TemporaryTableDataWriteBLOBFieldToRecordBufferCannotWriteStream2,
                   ec::TemporaryTableDataWriteBLOBFieldToRecordBufferCannotWriteStream);
    compressed.Seek(position, rtl::soBeginning);
    // The record is changed only after the value was appended, so if AppendBlob raises, the field
    // still points to its old value.
    std::memcpy(recordBuffer + def.MemoryOffset(), &at, 8);
    SetFieldNull(recordBuffer, fieldNo, false);
}

// Hands out the compressed bytes as they are stored, without unpacking them. For a null field both
// the descriptor and the data come back empty.
void TDIZTemporaryTableData::GetDirectBlobData(const uint8_t* recordBuffer, int32_t fieldNo,
                                               TDIZPartialTemporaryBLOBDescriptor& descriptor,
                                               std::vector<uint8_t>& data)
{
    BlobFieldDef(fieldNo);
    descriptor = {};
    data.clear();
    if (IsFieldNull(recordBuffer, fieldNo))
        return;
    const int64_t position = FBLOBFile ? FBLOBFile->Position() : 0;
    descriptor = ReadBlobHeader(recordBuffer, fieldNo, ec::TemporaryTableDataGetDirectBlobDataNilPointer,
                                ec::TemporaryTableDataGetDirectBlobDataNilPointer2,
                                ec::TemporaryTableDataGetDirectBlobDataNilPointer3);
    data.resize(size_t(descriptor.CompressedSize));
    ReadStreamBuffer(data.data(), descriptor.CompressedSize, *FBLOBFile,
                     ec::TemporaryTableDataGetDirectBlobDataNilPointer3);
    // Puts the shared stream back where it was before the call.
    FBLOBFile->Seek(position, rtl::soBeginning);
}

// Takes bytes in the form GetDirectBlobData returns them. An uncompressed size of 0 makes the
// field null. The compressed size may be smaller than the data, in which case the extra bytes are
// not stored, but not larger, as that would read past the end of the vector.
void TDIZTemporaryTableData::SetDirectBlobData(uint8_t* recordBuffer, int32_t fieldNo,
                                               const TDIZPartialTemporaryBLOBDescriptor& descriptor,
                                               const std::vector<uint8_t>& data)
{
    const TDIZFieldDef& def = BlobFieldDef(fieldNo);
    if (descriptor.UncompressedSize == 0) {
        SetFieldNull(recordBuffer, fieldNo, true);
        return;
    }
    if (descriptor.CompressedSize < 0 || descriptor.CompressedSize > int64_t(data.size()))
        RaiseDIZ(ec::SetDirectBlobDataInvalidBlobData, "Invalid BLOB data size");
    int64_t at = AppendBlob(descriptor, nullptr, data.data(), ec::SetDirectBlobDataCannotWriteStream,
                            ec::SetDirectBlobDataInvalidBlobData);
    std::memcpy(recordBuffer + def.MemoryOffset(), &at, 8);
    SetFieldNull(recordBuffer, fieldNo, false);
}

}  // namespace engine
