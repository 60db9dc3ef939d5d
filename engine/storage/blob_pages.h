// BLOB values of disk tables.  The record's 6-byte BLOB field holds the
// stored value's identifier; the value (the bytes of a compressed BLOB
// stream with its block count and size) lives on BLOB pages (type 11).
//
// Small page data: BlobCount u16 @0, then the entries packed in insertion
// order, each a 22-byte header (ItemID u16 @0, NumBlocks i32 @2,
// StoredSize i64 @6, UncompressedSize i64 @14) and StoredSize bytes.  Item
// ids are unique on a page and stable.  A value is small when StoredSize +
// 24 is below the page data size.
//
// Large value: first page = header @0, page-list info @22 (ListPageNo i32,
// ListOffset u16, PageCount i32), data from @32; further data pages are
// filled from @0; the page list (Int32 page numbers, first page first)
// starts right after the last data byte (a new page when that page is
// full) and continues on pages chained through the page header's
// NextPageNo.  The record refers to it as (first page, 65535).
//
// Memory layout of a BLOB field (10 bytes): PageNo i32 (0 or -1: nothing
// stored), PageItemNo u16, then a 32-bit handle of the field's cache entry
// (0: none).  A handle that names no live entry counts as none.
//
// New files never get item id 255: older files may hold it for small
// entries and large values alike, and only a guess on the page bytes tells
// them apart.  Such values are still read, and a large value is deleted
// only when every page of its list proves to be one of its pages.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/file_records.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/page_indexes.h"
#include "engine/storage/record_pages.h"
#include "platform/rtl/streams.h"

namespace engine {

constexpr int32_t BlobHeaderSize = 22;
constexpr int32_t BlobPageListInfoSize = 10;
constexpr int32_t LargeBlobDataOffset = 32;
constexpr uint16_t LargeBlobItemID = 0xFFFF;
constexpr uint16_t AmbiguousBlobItemID = 255;

struct TDIZBlobCacheEntry {
    int32_t NumBlocks = 0;
    int64_t UncompressedSize = 0;
    bool Modified = false;
    std::vector<uint8_t> BlobData;  // the stored bytes; empty for an empty value
};

class TDIZSmallBlobPage {
public:
    explicit TDIZSmallBlobPage(TDIZPage* page) : LPage(page) {}

    int32_t BlobCount() const;
    void SetBlobCount(int32_t count);
    // Offset of the end of the last entry.
    int32_t UsedSize() const;
    void AddBlob(const TDIZBlobCacheEntry& blob, TDIZPageItemID& pageItemID);
    // 20171 "Cannot find blob field".  The freed bytes are cleared.
    void DeleteBlob(const TDIZPageItemID& pageItemID, int32_t& blobSize);
    // False when the item is not on the page.
    bool ReadBlob(TDIZBlobCacheEntry& blob, const TDIZPageItemID& pageItemID) const;
    // The id a new entry gets: from BlobCount up past ids in use, 65534
    // wrapping to 0, never 255 (nor 65535: 20172 "Invalid blob field ID").
    uint16_t NewItemID() const;

private:
    int32_t FindEntry(uint16_t itemID) const;
    TDIZPage* LPage;
};

class TDIZDiskBlobManager {
public:
    // checks may be null: pages count as used.
    TDIZDiskBlobManager(TDIZPageManager* pageManager, const TDIZBaseFieldManager* fieldManager,
                        TDIZBaseRecordManager* recordManager, TDIZRecordPageChecks* checks = nullptr);
    // A manager destroyed with live cache entries frees them (the owner's
    // Close reports them first).
    ~TDIZDiskBlobManager();
    // 20150 "Blob cache not released" while cache entries live.
    void Close();

    TDIZBTreeBlobPageIndex& BlobPageIndex() { return FBlobPageIndex; }
    int32_t LiveCacheEntries() const;

    void LoadMetadata(rtl::TStream& stream);
    void SaveMetadata(rtl::TStream& stream) const;
    void CreateBlobPageIndex(int32_t sessionID = -2);
    void Empty(int32_t sessionID);
    void Delete(int32_t sessionID);

    void ReadBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
    void WriteBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
    void WriteBlobs(int32_t sessionID, uint8_t* recordBuffer);
    void DeleteBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
    void DeleteBlobs(int32_t sessionID, uint8_t* recordBuffer);

    // The stored bytes to stream, block count and size to the descriptor.
    void CopyBlobFromRecordBufferToStream(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                                          TDIZBLOBDescriptor& descriptor, rtl::TStream& stream);
    // A changed value into a new modified cache entry: the descriptor and
    // the whole underlying stream of its compressed BLOB stream, and the
    // value's size (0 makes the field null).  Nothing when modified is
    // false.
    void CopyBlobFromStreamToRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo, const TDIZBLOBDescriptor& descriptor,
                                          rtl::TStream& compressedStream, int64_t size, bool modified);
    void ClearBlobInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo, bool forceClear);
    void GetDirectBlobInfoFromRecordBuffer(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                                           TDIZPartialTemporaryBLOBDescriptor& descriptor, const uint8_t*& blobData);
    void SetDirectBlobInfoFromRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo,
                                           const TDIZPartialTemporaryBLOBDescriptor& descriptor,
                                           const uint8_t* blobData);
    void FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo, bool force)
    {
        ClearBlobInRecordBuffer(recordBuffer, fieldNo, force);
    }

    // The stored value's identifier in a record buffer's field.
    TDIZPageItemID StoredID(const uint8_t* recordBuffer, int32_t fieldNo) const;
    TDIZBlobCacheEntry* CacheEntry(const uint8_t* recordBuffer, int32_t fieldNo) const;

private:
    uint8_t* Field(uint8_t* recordBuffer, int32_t fieldNo) const;
    void SetStoredID(uint8_t* recordBuffer, int32_t fieldNo, const TDIZPageItemID& id) const;
    TDIZBlobCacheEntry* NewCacheEntry(uint8_t* recordBuffer, int32_t fieldNo);
    bool IsLarge(int32_t pageDataSize, int64_t storedSize) const;
    TDIZPageItemID AddSmallBlob(int32_t sessionID, const TDIZBlobCacheEntry& blob);
    TDIZPageItemID AddLargeBlob(int32_t sessionID, const TDIZBlobCacheEntry& blob);
    static int32_t LargeBlobPageCount(int32_t pageDataSize, int64_t storedSize);
    void ReadLargeBlob(int32_t sessionID, int32_t firstPageNo, TDIZBlobCacheEntry& blob);
    bool ReadSmallBlob(int32_t sessionID, const TDIZPageItemID& id, TDIZBlobCacheEntry& blob);
    void ReadBlobToCache(int32_t sessionID, const TDIZPageItemID& id, TDIZBlobCacheEntry& blob);
    void DeleteSmallBlob(int32_t sessionID, const TDIZPageItemID& id);
    // The data and list pages of a large value, each checked to be a BLOB
    // page of the file taken once; false when any is not.
    bool LargeBlobPages(int32_t sessionID, int32_t firstPageNo, std::vector<int32_t>& dataPages,
                        std::vector<int32_t>& listPages);
    // The pages of a large value from pages[from] on (a chunk of them, in
    // the file), read into the cache ahead, adjacent ones with one read.
    void ReadAhead(int32_t sessionID, const std::vector<int32_t>& pages, size_t from, int32_t fileSize);
    static constexpr size_t kBlobReadAheadPages = 128;
    void DeleteLargeBlob(int32_t sessionID, int32_t firstPageNo);
    void DeleteStoredBlob(int32_t sessionID, const TDIZPageItemID& id);
    TDIZPageGuard GetBlobPage(int32_t sessionID, int32_t pageNo);
    TDIZPageGuard AddBlobPage(int32_t sessionID);

    TDIZPageManager* LPageManager;
    const TDIZBaseFieldManager* LFieldManager;
    TDIZBaseRecordManager* LRecordManager;
    TDIZRecordPageChecks* LChecks;
    TDIZBTreeBlobPageIndex FBlobPageIndex;
    // Handle h names slot h - 1.
    std::vector<std::unique_ptr<TDIZBlobCacheEntry>> FBlobCacheList;
};

}  // namespace engine
