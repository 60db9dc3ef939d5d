// The engine's own small files inside the database file: a transacted
// internal file is a chain of pages read and written through the page
// cache, so its changes belong to the session's transaction, with an
// optional compression of the whole content.  The system directory (at
// page 2) records where the engine's files start; the table list maps
// table names to their files.
//
// The first page's data begins with a 10-byte file header: 0x0A, the stored
// size (i32), the uncompressed size (i32), the compression algorithm (byte).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/storage_support.h"

namespace engine {

class TDIZDiskPageManager;

class TDIZInternalDBTransactedAccessFile {
public:
    TDIZInternalDBTransactedAccessFile(TDIZDiskPageManager* pageManager, uint16_t pageTypeID);

    void CreateFile(int32_t sessionID);
    void OpenFile(int32_t startPageNo);
    void DeleteFile(int32_t sessionID, int32_t startPageNo);
    void InitFileHeader(int32_t sessionID);
    void GetFileSize(int32_t sessionID, int32_t& size, int32_t& decompressedSize,
                     TDIZCompressionAlgorithm& compressionAlgorithm, bool& fileWasChanged, bool synchronizeAllowed);
    int32_t GetSize(int32_t sessionID);
    void SetFileSize(int32_t sessionID, int32_t newSize, int32_t decompressedSize,
                     TDIZCompressionAlgorithm compressionAlgorithm);
    // The first count bytes of the uncompressed content.
    void ReadFile(int32_t sessionID, void* buffer, int32_t count, bool synchronizeAllowed);
    // The whole uncompressed content (its sizes read once).
    std::vector<uint8_t> ReadWholeFile(int32_t sessionID, bool synchronizeAllowed);
    // The content as the pages hold it (compressed when Algorithm says so)
    // with the sizes of the file's header, read and checked as
    // ReadWholeFile reads and checks them.
    struct TDIZStoredContent {
        std::vector<uint8_t> Bytes;
        int32_t DecompressedSize = 0;
        TDIZCompressionAlgorithm Algorithm = TDIZCompressionAlgorithm::acaNone;
        bool operator==(const TDIZStoredContent&) const = default;
    };
    TDIZStoredContent ReadStoredContent(int32_t sessionID, bool synchronizeAllowed);
    // ReadWholeFile's result from what ReadStoredContent gave (10313 when it
    // does not decompress to its size).
    static std::vector<uint8_t> UnpackContent(const TDIZStoredContent& stored);
    // Replaces the whole content.
    void WriteFile(int32_t sessionID, const void* buffer, int32_t count, TDIZCompressionAlgorithm algorithm,
                   int compressionMode);
    bool LockFile();
    bool UnlockFile();

    int32_t StartPageNo() const { return FStartPageNo; }
    uint16_t PageTypeID() const { return FPageTypeID; }
    // The page number k links from the start.
    int32_t GetChainPageNo(int32_t sessionID, int32_t k);

private:
    void CheckOpen(const char* operation) const;
    int32_t PagesFor(int32_t size) const;
    // ReadFile with the sizes GetFileSize gave (called right after it).
    void ReadContent(int32_t sessionID, void* buffer, int32_t count, bool synchronizeAllowed, int32_t storedSize,
                     int32_t decompressedSize, TDIZCompressionAlgorithm algorithm);
    // How many bytes as stored a read of count uncompressed bytes takes (the
    // stored size when compressed), checked against what the file can hold.
    int32_t StoredBytesToRead(int32_t count, int32_t storedSize, TDIZCompressionAlgorithm algorithm) const;
    // The first wanted bytes as stored from the start of the content into
    // target (count and storedSize only go into the error message).
    void ReadStoredBytes(int32_t sessionID, uint8_t* target, int32_t wanted, int32_t count, bool synchronizeAllowed,
                         int32_t storedSize);
    // Decompresses stored into buffer's first count bytes.
    static void Decompress(const std::vector<uint8_t>& stored, TDIZCompressionAlgorithm algorithm,
                           int32_t decompressedSize, void* buffer, int32_t count);

    TDIZDiskPageManager* LPageManager;
    int32_t FStartPageNo = -1;
    uint16_t FPageTypeID;
};

class TDIZSystemDirectory {
public:
    explicit TDIZSystemDirectory(TDIZDiskPageManager* pageManager);
    static constexpr int32_t kDirectoryPageNo = 2;

    void CreateDirectory();
    void LoadDirectory();
    void SaveDirectory();
    void CreateFile(TDIZDBFileType fileType, int32_t firstPageNo);
    int32_t GetFileFirstPageNo(TDIZDBFileType fileType) const;
    const std::vector<TDIZSystemDirectoryListItem>& Items() const { return FFileList; }

private:
    TDIZDiskPageManager* LPageManager;
    TDIZInternalDBTransactedAccessFile FHandle;
    std::vector<TDIZSystemDirectoryListItem> FFileList;
};

class TDIZTableListFile {
public:
    explicit TDIZTableListFile(TDIZDiskPageManager* pageManager) : LPageManager(pageManager) {}

    int32_t CreateFile();
    void OpenFile(int32_t startPageNo);
    void CloseFile() { FHandle.reset(); }
    bool IsOpen() const { return FHandle != nullptr; }
    void Load();
    void Save();
    void AddTable(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                  int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo);
    void OpenTable(const std::string& tableName, int32_t& tableID, int32_t& metadataFilePageNo,
                   int32_t& mostUpdatedFilePageNo, int32_t& locksFilePageNo);
    void RemoveTable(const std::string& tableName);
    void RenameTable(const std::string& tableName, const std::string& newTableName);
    bool TableExists(const std::string& tableName) const;
    // Loads the list as stored now and gives every name in stored order.
    void GetTablesList(std::vector<std::string>& list);
    const std::vector<TDIZTableListItem>& Items() const { return FTableList; }
    int32_t StartPageNo() const;

private:
    int32_t Find(const std::string& tableName) const;
    static void CheckName(const std::string& tableName);

    TDIZDiskPageManager* LPageManager;
    std::unique_ptr<TDIZInternalDBTransactedAccessFile> FHandle;
    std::vector<TDIZTableListItem> FTableList;
};

}  // namespace engine
