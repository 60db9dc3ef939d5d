// The temporary engine: the built-in database "TEMP", home of query results
// and scratch tables.  Its object ids come from a counter of its own.
//
// A temporary table is filled once, record by record, and then read.  Its
// records and index pages stay in memory up to a budget of one tenth of the
// free memory measured when the store is created; beyond it they go to
// temporary files (unless temporary files are disabled).  The disk engine
// keeps the pages of its temporary indexes in the same page store.
//
// Temporary files hold data of databases that may be encrypted, so they are
// never written in the clear: each is encrypted with a random key of its
// own that exists only in this process's memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/bits_array.h"
#include "engine/codec/engine_streams.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/key_path.h"
#include "engine/storage/memory_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/record_pages.h"

namespace engine {

class TCipher_Rijndael;
class TDIZTemporaryTableData;

inline constexpr const char* kTemporaryDatabaseName = "TEMP";

// The memory budgets of the temporary stores made from now on: records of a
// temporary table, pages of a temporary page store (the indexes of
// temporary tables and the temporary indexes of disk tables).  Below 0, the
// default: a tenth of the free memory each, measured when the store is made.
// A budget given to a store itself (SetMemoryBudget, the constructors) goes
// first.
void SetTemporaryMemoryBudget(int64_t maxCachedRecords, int64_t maxMemoryPages);

class TDIZTemporaryDatabaseData : public TDIZDatabaseData {
public:
    TDIZTemporaryDatabaseData();
    int32_t GetNewObjectId() override;
    // A new table object of that name in the table list (RecordsPerPage
    // 10, AllocRecordsBy 1000).  30395 "Cannot create table. Table '%s'
    // already exists" when the database holds a table of that name
    // (case-insensitive).
    TDIZTemporaryTableData* CreateTableData(const std::string& tableName);

private:
    int32_t FLastObjectID = 0;
};

// A temporary file of the engine.  It is created in the temporary folder
// ($TMPDIR, else the system's) with mode 0600 and close-on-exec, and has no
// name from the start (or loses it right after creation), so it disappears
// with its handle, also when the process dies.
//
// The content is kept in chunks of kChunkSize bytes, each encrypted with
// AES-256 in counter mode under the file's random key; every write of a
// chunk takes a fresh counter, so no key stream is used twice.  One chunk
// is held in memory as plain bytes (wiped when the file is freed), so that
// small writes in a row cost one encryption per chunk; a read or write of
// several whole chunks moves them with one system call.
//
// Reads and writes never raise for input/output errors: they answer the
// bytes moved, which the callers check.
class TDIZEncryptedTempFile {
public:
    static constexpr int32_t kChunkSize = 4096;

    // Raises EDIZException 10104 "Cannot create file. FileName = %s" when no
    // file can be made.
    TDIZEncryptedTempFile();
    ~TDIZEncryptedTempFile();
    TDIZEncryptedTempFile(const TDIZEncryptedTempFile&) = delete;
    TDIZEncryptedTempFile& operator=(const TDIZEncryptedTempFile&) = delete;

    // Bytes beyond the size read as nothing (a short count).
    int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
    // A write past the end extends the file (a gap reads as zeros).
    int64_t WriteAt(int64_t offset, const void* buffer, int64_t count);
    int64_t Size() const { return FSize; }
    // False when the file cannot be extended.
    bool SetSize(int64_t size);
    // Writes the chunk held in memory; false on an input/output error.
    bool Flush();

    // The operating-system handle (tests read the raw bytes through it).
    int Handle() const { return FHandle; }

private:
    // Runs of whole chunks move with one system call, at most this many.
    static constexpr int64_t kChunksAtOnce = 32;
    bool LoadChunk(int64_t chunk, bool wholeChunkFollows);
    void Crypt(uint64_t nonce, const uint8_t* in, uint8_t* out);
    // count whole chunks from chunk on, deciphered into out or enciphered
    // from in; the number of chunks moved.
    int64_t ReadChunks(int64_t chunk, int64_t count, uint8_t* out);
    int64_t WriteChunks(int64_t chunk, int64_t count, const uint8_t* in);

    int FHandle = -1;
    std::unique_ptr<TCipher_Rijndael> FCipher;
    std::vector<uint64_t> FChunkNonces;  // 0: never written, reads as zeros
    uint64_t FNextNonce = 0;
    int64_t FSize = 0;
    int64_t FCachedChunk = -1;
    bool FCacheDirty = false;
    std::vector<uint8_t> FCache;
};

// A stream in memory up to FMemoryLimit bytes that moves to an encrypted
// temporary file beyond it (never, with DisableTempFiles).
class TDIZEncryptedTemporaryStream : public TDIZStream {
public:
    explicit TDIZEncryptedTemporaryStream(bool DisableTempFiles = false);
    ~TDIZEncryptedTemporaryStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;

    bool InMemory() const { return FFile == nullptr; }
    TDIZEncryptedTempFile* File() const { return FFile.get(); }

    int32_t FMemoryLimit = 1048576;

private:
    std::vector<uint8_t> FMemory;
    std::unique_ptr<TDIZEncryptedTempFile> FFile;
    int64_t FPosition = 0;
    bool FDisableTempFiles;
};

// Pages of 4096 bytes without a page header: the pages numbered below the
// memory budget in an in-memory page store, the others in a page file.
// File page numbers are never reused.
class TDIZTemporaryPageManager : public TDIZPageManager {
public:
    // maxMemoryPageCount below 0: (free memory div 10) div 4096.
    explicit TDIZTemporaryPageManager(bool disableTempFiles, int64_t maxMemoryPageCount = -1);
    ~TDIZTemporaryPageManager() override;

    int64_t MaxMemoryPageCount() const { return FMaxMemoryPageCount; }
    int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
    bool DisableTempFiles() const { return FDisableTempFiles; }
    // Null until the first page goes to a file.
    TDIZEncryptedTempFile* PageFile() const { return FTempPageFile.get(); }
    bool IsMemoryPage(int32_t pageNo) const { return FDisableTempFiles || pageNo < FMaxMemoryPageCount; }
    // Whether the page number is in use.
    bool IsPageAllocated(int32_t pageNo) const { return IsAllocated(pageNo); }

protected:
    void InternalAddPage(TDIZPage* page) override;
    void InternalRemovePage(int32_t pageNo) override;
    bool InternalReadPage(TDIZPage* page) override;
    void InternalWritePage(TDIZPage* page) override;

private:
    bool IsAllocated(int32_t pageNo) const;
    void SetAllocated(int32_t pageNo, bool value);

    TDIZBitsArray FAllocatedPageMap;
    int32_t FAllocatedPageCount = 0;
    std::unique_ptr<TDIZEncryptedTempFile> FTempPageFile;
    int64_t FMaxMemoryPageCount;
    std::unique_ptr<TDIZMemoryPageManager> FMemoryPageManager;
    bool FDisableTempFiles;
};

// The records of a temporary table, in insertion order.  Record N (from 0)
// has the identifier whose page number holds the low 32 bits of N and whose
// item number bits 32 to 47.  Records below the cache limit are kept in
// memory (in blocks of allocRecordsBy records), the others in a spill file
// at (N - limit) x RecordBufferSize.  Records are never changed or deleted.
class TDIZTemporaryRecordManager : public TDIZBaseRecordManager, public TDIZRecordSource {
public:
    // 10124 "Invalid record size = 0".  maxCachedRecordCount below 0: (free
    // memory div 10) div recordBufferSize.
    TDIZTemporaryRecordManager(int32_t recordBufferSize, int32_t recordsPerPage, int32_t allocRecordsBy,
                               bool disableTempFiles, int64_t maxCachedRecordCount = -1);
    ~TDIZTemporaryRecordManager() override;
    TDIZTemporaryRecordManager(const TDIZTemporaryRecordManager&) = delete;
    TDIZTemporaryRecordManager& operator=(const TDIZTemporaryRecordManager&) = delete;

    static int64_t RecordNumber(const TDIZPageItemID& recordID)
    {
        return int64_t(uint32_t(recordID.PageNo)) | (int64_t(recordID.PageItemNo) << 32);
    }
    static TDIZPageItemID RecordIDOf(int64_t recordNumber)
    {
        return {int32_t(uint32_t(recordNumber & 0xFFFFFFFF)), uint16_t(recordNumber >> 32)};
    }

    void Empty(int32_t sessionID) override;
    bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TDIZPageItemID& recordID) override;
    // Temporary tables are filled once: always false, nothing changes.
    bool UpdateRecord(int32_t, const uint8_t*, const TDIZPageItemID&) override { return false; }
    bool DeleteRecord(int32_t, TDIZPageItemID&) override { return false; }
    // 10127 "Error retrieving record" when a spilled record cannot be read.
    void GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& navigationInfo) override;
    int CompareRecordID(const TDIZPageItemID& recordID1, const TDIZPageItemID& recordID2) const override;
    int64_t GetApproximateRecNo(int32_t sessionID, const TDIZPageItemID& recordID) override;

    bool ReadRecord(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* memRecordBuffer) override;

    // Takes back the record added last (a change that failed after it).
    void RemoveLastRecord();

    int64_t MaxCachedRecordCount() const { return FMaxCachedRecordCount; }
    int64_t CachedRecordCount() const { return FCachedRecordCount; }
    int64_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
    // Null until the first record goes to a file.
    TDIZEncryptedTempFile* SpillFile() const { return FTempPageFile.get(); }

private:
    void ReadRecordNumber(int64_t n, uint8_t* recordBuffer);
    uint8_t* CachedRecord(int64_t n) const;

    int32_t FRecordsPerPage;
    int64_t FCachedRecordCount = 0;
    std::vector<uint8_t*> FCache;  // engine memory blocks
    std::vector<int64_t> FBlockStarts;
    int64_t FAllocatedRecordCount = 0;
    std::unique_ptr<TDIZEncryptedTempFile> FTempPageFile;
    int64_t FMaxCachedRecordCount;
    int32_t FAllocRecordsBy;
    bool FDisableTempFiles;
};

// A table of "TEMP": filled once and then read; records are never changed
// or deleted.  A BLOB field's first 8 bytes hold the Int64 position, in the
// table's BLOB file, of the stored value: block count Int32, uncompressed
// size Int64, compressed size Int64, then the compressed BLOB stream's
// bytes.  Values are only appended.  The BLOB file is an encrypted
// temporary stream (in memory alone when temporary files are disabled),
// made on the first value and again after the table was emptied.
class TDIZTemporaryTableData : public TDIZVolatileTableData {
public:
    TDIZTemporaryTableData(TDIZTemporaryDatabaseData* databaseData, std::string tableName, int32_t recordsPerPage = 10,
                           int32_t allocRecordsBy = 1000);
    ~TDIZTemporaryTableData() override;

    // Taken from the creating cursor before CreateTable.
    void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }
    // Memory budgets of the next CreateTable (records, pages); below 0: a
    // tenth of the free memory each.
    void SetMemoryBudget(int64_t maxCachedRecords, int64_t maxMemoryPages)
    {
        FMaxCachedRecords = maxCachedRecords;
        FMaxMemoryPages = maxMemoryPages;
    }

    void EmptyTable() override;
    using TDIZVolatileTableData::DeleteRecord;
    using TDIZVolatileTableData::UpdateRecord;
    bool UpdateRecord(int32_t, const uint8_t*, const TDIZPageItemID&) override { return false; }
    bool DeleteRecord(int32_t, const TDIZPageItemID&) override { return false; }

    TDIZTemporaryRecordManager* TemporaryRecordManager() const;
    TDIZTemporaryPageManager* TemporaryPageManager() const;
    int64_t GetBitmapSize() const { return FRecordManager ? FRecordManager->RecordCount() : 0; }
    int64_t GetBitmapSize(int32_t) override { return GetBitmapSize(); }
    int64_t RecordIDToBitNo(const TDIZPageItemID& recordID) const override
    {
        return TDIZTemporaryRecordManager::RecordNumber(recordID);
    }
    TDIZPageItemID BitNoToRecordID(int64_t bitNo) const override
    {
        return TDIZTemporaryRecordManager::RecordIDOf(bitNo & ((int64_t(1) << 48) - 1));
    }
    // RecNo 0 and 1 are both the first record.
    void SetRecNo(int64_t recNo, TDIZPageItemID& recordID) const;
    int64_t GetRecNo(const TDIZPageItemID& recordID) const;
    void InternalSetRecNo(int32_t, int64_t recNo1, TDIZPageItemID& recordID) override { SetRecNo(recNo1, recordID); }
    int64_t InternalGetRecNo(int32_t, const TDIZPageItemID& recordID) override { return GetRecNo(recordID); }

    TDIZOpenedBlob OpenBlob(const uint8_t* recordBuffer, int32_t fieldNo, TDIZBLOBOpenMode openMode,
                            bool toInsert) override;
    void WriteBLOBFieldToRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo, TDIZCompressedBLOBStream& blob,
                                      bool modified) override;
    void GetDirectBlobData(const uint8_t* recordBuffer, int32_t fieldNo, TDIZPartialTemporaryBLOBDescriptor& descriptor,
                           std::vector<uint8_t>& data) override;
    void SetDirectBlobData(uint8_t* recordBuffer, int32_t fieldNo, const TDIZPartialTemporaryBLOBDescriptor& descriptor,
                           const std::vector<uint8_t>& data) override;
    // Null until the first BLOB value.
    TDIZEncryptedTemporaryStream* BlobFile() const { return FBLOBFile.get(); }

protected:
    std::unique_ptr<TDIZPageManager> NewPageManager() override;
    std::unique_ptr<TDIZBaseRecordManager> NewRecordManager(int32_t recordBufferSize) override;
    TDIZRecordSource* RecordSource() const override;
    void FreeAllBlobs() override { FBLOBFile.reset(); }
    void UndoAdd(int32_t sessionID, const TDIZPageItemID& recordID) override;

private:
    TDIZEncryptedTemporaryStream& BlobFileForWrite();
    // Appends a stored value; its position.
    int64_t AppendBlob(const TDIZPartialTemporaryBLOBDescriptor& header, rtl::TStream* from, const uint8_t* bytes,
                       int codeSeek, int codeWrite);
    // The header of the value stored at the field's position.
    TDIZPartialTemporaryBLOBDescriptor ReadBlobHeader(const uint8_t* recordBuffer, int32_t fieldNo, int codeNil,
                                                      int codeSeek, int codeRead);

    std::unique_ptr<TDIZEncryptedTemporaryStream> FBLOBFile;
    int32_t FRecordsPerPage;
    int32_t FAllocRecordsBy;
    int64_t FMaxCachedRecords = -1;
    int64_t FMaxMemoryPages = -1;
};

}  // namespace engine
