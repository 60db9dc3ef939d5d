/*
 * Opens the BLOB fields of a record buffer as streams and carries their values between those
 * streams, the buffer and the table object. BlobTableOf picks an adapter by the table's dynamic
 * type; its OpenBlob lays a compressed stream over a work stream, and TDIZLocalBLOBStream then
 * owns both. The disk adapter works under the database mutex, reads stored values through
 * ReadStored and frees the cached bytes once they are copied, while the other adapter hands its
 * calls to the table. Writing to a stream changes only its own copy and sets a modified mark.
 * WriteBlob passes the value on, after TrimWorkStream has cut the leftovers.
 */
#include "engine/storage/local_blob_stream.h"

#include <cstring>
#include <utility>

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/storage/blob_pages.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/disk_table.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/memory_engine.h"
#include "engine/storage/temporary_engine.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

namespace {

// Turns a field number into its definition or raises: without a field manager, for a number
// outside 0 to Count() - 1, and for a field of another type. With four fields, 3 passes the range
// check while 4 and -1 raise. Callers that ignore the result want just these checks.
const TDIZFieldDef& CheckedBlobField(const TDIZTableData& table, int32_t fieldNo)
{
    const TDIZBaseFieldManager* fm = table.FieldManager();
    if (!fm)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    const TDIZFieldDefs& defs = fm->FieldDefs();
    if (fieldNo < 0 || fieldNo >= defs.Count())
        RaiseDIZ(ec::CheckedBlobFieldInvalidFieldNumber, "Invalid field number - FieldNo = %d, FieldCount = %d",
                 {int64_t(fieldNo), int64_t(defs.Count())});
    const TDIZFieldDef& def = *defs.GetFieldDef(fieldNo);
    if (!IsBlobBaseFieldType(def.BaseFieldType()))
        RaiseDIZ(ec::CreateCursorBlobStreamDatasetNotEdit, "Field '%s' is not a BLOB field", {def.Name()});
    return def;
}

// Describes an empty value in the field's settings: zero blocks, zero size, start at 0. A block
// size of 0 raises here, before a stream is built on it.
TDIZBLOBDescriptor DescriptorOf(const TDIZFieldDef& def)
{
    if (def.BLOBBlockSize() == 0)
        RaiseDIZ(ec::DescriptorOfStreamBlockSize, "Stream block size = 0 is not allowed");
    TDIZBLOBDescriptor d {};
    d.BlockSize = def.BLOBBlockSize();
    d.NumBlocks = 0;
    d.UncompressedSize = 0;
    d.StartPosition = 0;
    d.CompressionAlgorithm = uint8_t(def.BLOBCompressionAlgorithm());
    d.CompressionMode = def.BLOBCompressionMode();
    return d;
}

// Calls f with the number of each BLOB field. A table without a field manager is passed over
// silently, where CheckedBlobField would raise.
template <class F> void ForEachBlobField(const TDIZTableData& table, F&& f)
{
    const TDIZBaseFieldManager* fm = table.FieldManager();
    if (!fm)
        return;
    const TDIZFieldDefs& defs = fm->FieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i)
        if (IsBlobBaseFieldType(defs.GetFieldDef(i)->BaseFieldType()))
            f(i);
}

// BLOB values of a disk table: stored on BLOB pages, cached per record
// buffer field by the table's BLOB manager.
class DiskBlobTable final : public TDIZBlobTable {
public:
    // Keeps a reference, not ownership: the table object has to outlive the adapter.
    explicit DiskBlobTable(TDIZDiskTableData& table) : T(table) {}

    TDIZOpenedBLOBValue OpenBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo, TDIZBLOBOpenMode openMode,
                                 bool, bool disableTempFiles) override
    {
        std::lock_guard guard(T.DatabaseData()->Mutex());
        // Comes first so that a bad field number or block size raises before a work stream exists.
        TDIZBLOBDescriptor descriptor = FieldDescriptor(fieldNo);
        TDIZOpenedBLOBValue value;
        value.WorkStream = NewBlobWorkStream(T.DiskDatabaseData()->Encrypted(), disableTempFiles);
        // These cases need no stored bytes: the compressed stream starts empty over the empty work
        // stream. A bomReadWrite stream on a field that is not null goes on to the copy below, so
        // its old value can be read and extended.
        if (openMode == TDIZBLOBOpenMode::bomWrite || !recordBuffer || IsFieldNull(recordBuffer, fieldNo)) {
            value.Blob = std::make_unique<TDIZCompressedBLOBStream>(*value.WorkStream, descriptor, true, false);
            return value;
        }
        TDIZDiskBlobManager& blobs = Manager();
        try {
            ReadStored(
                [&] {
                    blobs.CopyBlobFromRecordBufferToStream(sessionID, recordBuffer, fieldNo, descriptor,
                                                           *value.WorkStream);
                },
                sessionID);
            // Checked before the compressed stream is built, which would otherwise work from a
            // negative size or block count.
            if (descriptor.UncompressedSize < 0 || descriptor.NumBlocks < 0)
                RaiseDIZ(ec::ForEachBlobFieldInvalidBlobField, "Invalid blob field size");
            // The copy has moved the position by writing, so the work stream is rewound before the
            // value is read from it.
            value.WorkStream->Seek(0, rtl::soBeginning);
            value.Blob = std::make_unique<TDIZCompressedBLOBStream>(*value.WorkStream, descriptor, false, false);
        } catch (...) {  // not a guard: freeing the cache may raise; a pending value stays
            // Should the freeing raise here, its exception takes the place of the one being
            // handled.
            blobs.FreeBlobCache(recordBuffer, fieldNo, false);
            throw;
        }
        // The stream holds its own copy now.
        blobs.FreeBlobCache(recordBuffer, fieldNo, false);
        return value;
    }

    void WriteBlob(uint8_t* recordBuffer, int32_t fieldNo, TDIZCompressedBLOBStream& blob, bool modified) override
    {
        std::lock_guard guard(T.DatabaseData()->Mutex());
        // Called for its checks alone; the definition is not needed.
        CheckedBlobField(T, fieldNo);
        // The bytes go over as they stand in the compressed stream, without unpacking, together
        // with the descriptor that tells how to read them.
        Manager().CopyBlobFromStreamToRecordBuffer(recordBuffer, fieldNo, blob.BLOBDescriptor(),
                                                   blob.CompressedStream(), blob.Size(), modified);
    }

    void ReleaseBlobCache(uint8_t* recordBuffer, int32_t fieldNo) override
    {
        // A missing BLOB manager means nothing is cached, so this call does nothing where
        // Manager() would raise.
        std::lock_guard guard(T.DatabaseData()->Mutex());
        if (T.BlobManager())
            T.BlobManager()->ClearBlobInRecordBuffer(recordBuffer, fieldNo, false);
    }

    // The three clearing calls share one walk over the BLOB fields and differ in the force flag
    // handed to the BLOB manager.
    void ClearModifiedBlobs(uint8_t* recordBuffer) override { Clear(recordBuffer, true); }
    void ClearBlobFields(uint8_t* recordBuffer) override { Clear(recordBuffer, false); }
    void ClearBlobsCache(uint8_t* recordBuffer) override { Clear(recordBuffer, false); }

    void GetDirectBlobData(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                           TDIZPartialTemporaryBLOBDescriptor& descriptor, std::vector<uint8_t>& data) override
    {
        std::lock_guard guard(T.DatabaseData()->Mutex());
        CheckedBlobField(T, fieldNo);
        TDIZDiskBlobManager& blobs = Manager();
        // Stays null if the manager sets no pointer. The copy below then makes data empty instead
        // of adding a size to a null pointer.
        const uint8_t* bytes = nullptr;
        try {
            ReadStored(
                [&] { blobs.GetDirectBlobInfoFromRecordBuffer(sessionID, recordBuffer, fieldNo, descriptor, bytes); },
                sessionID);
            // Copied before the cache is freed, because the pointer is the manager's and may lead
            // into that cache.
            data.assign(bytes, bytes ? bytes + descriptor.CompressedSize : bytes);
        } catch (...) {  // not a guard: freeing the cache may raise
            blobs.FreeBlobCache(recordBuffer, fieldNo, false);
            throw;
        }
        // Stands outside the try block, so a freeing that raises is not run a second time by the
        // handler.
        blobs.FreeBlobCache(recordBuffer, fieldNo, false);
    }

    void SetDirectBlobData(uint8_t* recordBuffer, int32_t fieldNo, const TDIZPartialTemporaryBLOBDescriptor& descriptor,
                           const std::vector<uint8_t>& data) override
    {
        std::lock_guard guard(T.DatabaseData()->Mutex());
        CheckedBlobField(T, fieldNo);
        // The manager receives a bare pointer, so the claimed size is held against the vector
        // first. A size of 500 with 400 bytes raises; 400 with 500 bytes passes.
        if (descriptor.CompressedSize < 0 || descriptor.CompressedSize > int64_t(data.size()))
            RaiseDIZ(ec::ForEachBlobFieldInvalidBlobField, "Invalid blob field size");
        Manager().SetDirectBlobInfoFromRecordBuffer(recordBuffer, fieldNo, descriptor, data.data());
    }

    TDIZBLOBDescriptor FieldDescriptor(int32_t fieldNo) const override
    {
        // Takes no lock of its own: OpenBlob calls it with the database mutex already held.
        return DescriptorOf(CheckedBlobField(T, fieldNo));
    }

    bool IsSharedDiskTable() const override { return T.DiskDatabaseData()->MultiUser(); }

    std::vector<TDIZPendingBlob> SavePendingBlobs(const uint8_t* recordBuffer) override
    {
        std::vector<TDIZPendingBlob> saved;
        if (!recordBuffer || !T.BlobManager())
            return saved;
        std::lock_guard guard(T.DatabaseData()->Mutex());
        ForEachBlobField(T, [&](int32_t f) {
            const TDIZBlobCacheEntry* e = T.BlobManager()->CacheEntry(recordBuffer, f);
            // Entries that are not modified are copies of stored bytes and can be read again, so
            // only written values are saved.
            if (!e || !e->Modified)
                return;
            TDIZPendingBlob p;
            p.FieldNo = f;
            // The six bytes at the field's offset are the buffer's reference to the stored value.
            // They are saved along with the new bytes so that both can be put back together.
            std::memcpy(p.Reference, recordBuffer + T.FieldManager()->FieldDefs().GetFieldDef(f)->MemoryOffset(), 6);
            p.IsNull = IsFieldNull(recordBuffer, f);
            p.Descriptor.NumBlocks = e->NumBlocks;
            p.Descriptor.UncompressedSize = e->UncompressedSize;
            // Taken from the length of the bytes themselves, so size and data agree when
            // RestorePendingBlobs hands them back.
            p.Descriptor.CompressedSize = int64_t(e->BlobData.size());
            // Copied, not moved: the cache entry must stay whole for the store that follows.
            p.Data = e->BlobData;
            saved.push_back(std::move(p));
        });
        return saved;
    }

    void RestorePendingBlobs(uint8_t* recordBuffer, const std::vector<TDIZPendingBlob>& saved) override
    {
        if (saved.empty())
            return;
        std::lock_guard guard(T.DatabaseData()->Mutex());
        TDIZDiskBlobManager& blobs = Manager();
        for (const TDIZPendingBlob& p : saved) {
            // Forced, so that a modified entry left by the failed store goes as well. Reference,
            // bytes and null flag are then put back in that order.
            blobs.ClearBlobInRecordBuffer(recordBuffer, p.FieldNo, true);
            std::memcpy(recordBuffer + T.FieldManager()->FieldDefs().GetFieldDef(p.FieldNo)->MemoryOffset(),
                        p.Reference, 6);
            blobs.SetDirectBlobInfoFromRecordBuffer(recordBuffer, p.FieldNo, p.Descriptor, p.Data.data());
            // Set last, so that the saved flag wins over whatever the calls before it left in the
            // buffer.
            SetFieldNull(recordBuffer, p.FieldNo, p.IsNull);
        }
    }

private:
    // For operations that cannot go on without a BLOB manager. ReleaseBlobCache, Clear and
    // SavePendingBlobs test for it themselves and treat its absence as nothing to do.
    TDIZDiskBlobManager& Manager() const
    {
        if (!T.BlobManager())
            RaiseDIZ(ec::NilPointer, NilPointerMessage);
        return *T.BlobManager();
    }

    void Clear(uint8_t* recordBuffer, bool force)
    {
        if (!recordBuffer)
            return;
        std::lock_guard guard(T.DatabaseData()->Mutex());
        if (!T.BlobManager())
            return;
        ForEachBlobField(T, [&](int32_t f) { T.BlobManager()->ClearBlobInRecordBuffer(recordBuffer, f, force); });
    }

    // Stored pages of a multi-user database are read with the table's
    // current state loaded, as records are (the caller holds the shared
    // table lock).
    template <class F> void ReadStored(F&& read, int32_t sessionID)
    {
        // A database that is not multi-user needs neither the reload nor the bracket around the
        // page cache.
        if (!T.DiskDatabaseData()->MultiUser()) {
            read();
            return;
        }
        T.LoadMostUpdated(sessionID);
        TDIZDiskTablePagesCacheManager& pages = T.DiskDatabaseData()->DiskPageManager()->TablePagesCacheManager();
        // Every begin is paired with an end, on the normal path and when read raises. The normal
        // end stands after the try block, so it is not repeated if it raises itself.
        pages.BeginWorkWithTable(sessionID, T.TableID());
        try {
            read();
        } catch (...) {  // not a guard: ending the work may raise
            pages.EndWorkWithTable(sessionID, T.TableID());
            throw;
        }
        pages.EndWorkWithTable(sessionID, T.TableID());
    }

    TDIZDiskTableData& T;
};

// BLOB values of in-memory and temporary tables, kept by the table object
// itself.
class VolatileBlobTable final : public TDIZBlobTable {
public:
    explicit VolatileBlobTable(TDIZVolatileTableData& table) : T(table) {}

    // Session and temporary file setting play no part here, but toInsert is passed on to the
    // table; the disk adapter does the reverse.
    TDIZOpenedBLOBValue OpenBlob(int32_t, uint8_t* recordBuffer, int32_t fieldNo, TDIZBLOBOpenMode openMode,
                                 bool toInsert, bool) override
    {
        CheckedBlobField(T, fieldNo);
        TDIZOpenedBlob opened = T.OpenBlob(recordBuffer, fieldNo, openMode, toInsert);
        TDIZOpenedBLOBValue value;
        value.WorkStream = std::move(opened.WorkStream);
        value.Blob = std::move(opened.Blob);
        return value;
    }

    void WriteBlob(uint8_t* recordBuffer, int32_t fieldNo, TDIZCompressedBLOBStream& blob, bool modified) override
    {
        T.WriteBLOBFieldToRecordBuffer(recordBuffer, fieldNo, blob, modified);
    }

    // The one clearing call with work to do for these tables: ReleaseBlobCache, ClearModifiedBlobs
    // and ClearBlobsCache keep the empty bodies of the base class, as do saving and restoring
    // pending values.
    void ClearBlobFields(uint8_t* recordBuffer) override
    {
        if (!recordBuffer)
            return;
        ForEachBlobField(T, [&](int32_t f) { T.ClearBLOBFieldInRecordBuffer(recordBuffer, f); });
    }

    void GetDirectBlobData(int32_t, uint8_t* recordBuffer, int32_t fieldNo,
                           TDIZPartialTemporaryBLOBDescriptor& descriptor, std::vector<uint8_t>& data) override
    {
        T.GetDirectBlobData(recordBuffer, fieldNo, descriptor, data);
    }

    void SetDirectBlobData(uint8_t* recordBuffer, int32_t fieldNo, const TDIZPartialTemporaryBLOBDescriptor& descriptor,
                           const std::vector<uint8_t>& data) override
    {
        T.SetDirectBlobData(recordBuffer, fieldNo, descriptor, data);
    }

    TDIZBLOBDescriptor FieldDescriptor(int32_t fieldNo) const override
    {
        return DescriptorOf(CheckedBlobField(T, fieldNo));
    }

private:
    TDIZVolatileTableData& T;
};

}  // namespace

// The adapter returned refers to the table without owning it, so it must not be used after the
// table is gone.
std::unique_ptr<TDIZBlobTable> BlobTableOf(TDIZTableData* table)
{
    if (!table)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    if (auto* disk = dynamic_cast<TDIZDiskTableData*>(table))
        return std::make_unique<DiskBlobTable>(*disk);
    if (auto* volatileTable = dynamic_cast<TDIZVolatileTableData*>(table))
        return std::make_unique<VolatileBlobTable>(*volatileTable);
    // RaiseDIZ throws, which is why no return follows.
    RaiseDIZ(ec::BlobTableOfNotImplementedYet, "Not implemented yet");
}

std::unique_ptr<TDIZStream> NewBlobWorkStream(bool encrypted, bool disableTempFiles)
{
    if (encrypted)
        return std::make_unique<TDIZEncryptedTemporaryStream>(disableTempFiles);
    return std::make_unique<TDIZTemporaryStream>(disableTempFiles);
}

// --- the stream ---------------------------------------------------------------------

TDIZLocalBLOBStream::TDIZLocalBLOBStream(TDIZOpenedBLOBValue value, TDIZCursor* cursor, TDIZBLOBOpenMode openMode,
                                         int32_t fieldNo)
    : FOpenMode(openMode), FValue(std::move(value)), FFieldNo(fieldNo), FCursor(cursor)
{
    // Tests the member because the parameter has already been moved from. If this raises, the
    // members are still released, the compressed stream before its work stream.
    if (!FValue.Blob || !FValue.WorkStream)
        RaiseDIZ(ec::LocalBLOBStreamNilPointer, NilPointerMessage);
    FBlockSize = FValue.Blob->FBlockSize;
}

// Does not run the detach callback: an attached user stream hears of the end only if
// DetachUserStream is called before.
TDIZLocalBLOBStream::~TDIZLocalBLOBStream()
{
    // The compressed stream reads from the work stream: it goes first.
    FValue.Blob.reset();
    FValue.WorkStream.reset();
}

// Lets bomWrite and bomReadWrite pass. The caller supplies the code, so a refused Write and a
// refused SetSize can be told apart although the text is the same.
void TDIZLocalBLOBStream::CheckWritable(int32_t code) const
{
    if (FOpenMode == TDIZBLOBOpenMode::bomRead)
        RaiseDIZ(code, "Cannot write to read only stream");
}

int64_t TDIZLocalBLOBStream::Read(void* buffer, int64_t count)
{
    return FValue.Blob->Read(buffer, count);
}

int64_t TDIZLocalBLOBStream::Write(const void* buffer, int64_t count)
{
    CheckWritable(ec::CreateBlobStreamForFieldBlobFieldAlready);
    const int64_t written = FValue.Blob->Write(buffer, count);
    // Set only after bytes went in. A write of zero bytes, or one that raises, leaves the mark as
    // it was.
    if (written > 0)
        FModified = true;
    return written;
}

int64_t TDIZLocalBLOBStream::Seek(int64_t offset, rtl::TSeekOrigin origin)
{
    return FValue.Blob->Seek(offset, origin);
}

int64_t TDIZLocalBLOBStream::GetSize()
{
    return FValue.Blob->Size();
}

void TDIZLocalBLOBStream::SetSize(int64_t newSize)
{
    CheckWritable(ec::SetSizeCannotWriteRead);
    // Refused before the mark is set, so a negative size does not turn an untouched stream into a
    // written one.
    if (newSize < 0)
        RaiseDIZ(ec::ForEachBlobFieldInvalidBlobField, "Invalid blob field size");
    // Even a size that does not change says what the value is to be.
    FModified = true;
    if (newSize != FValue.Blob->Size())
        FValue.Blob->SetSize(newSize);
}

// Finds where the value ends in the work stream and cuts what lies behind, for instance the old
// tail after a value was shortened.
void TDIZLocalBLOBStream::TrimWorkStream()
{
    TDIZCompressedBLOBStream& blob = *FValue.Blob;
    const TDIZBLOBDescriptor& d = blob.BLOBDescriptor();
    int64_t end = d.StartPosition;
    // Uncompressed bytes have no block headers, so the end is start plus size. Otherwise it is the
    // last block's position plus its offset to the next header: 40000 and 9000 give 49000. Without
    // blocks the end stays at the start position.
    if (blob.CompressionAlgorithm() == TDIZCompressionAlgorithm::acaNone)
        end += blob.Size();
    else if (blob.BlockCount() > 0)
        end = blob.BlockPosition(blob.BlockCount() - 1) + blob.BlockHeader(blob.BlockCount() - 1).OffsetToNextHeader;
    if (FValue.WorkStream->Size() > end) {
        const int64_t position = FValue.WorkStream->Position();
        FValue.WorkStream->SetSize(end);
        // Keeps the position unless it lay in the part cut off: 60000 becomes 49000 when the value
        // ends there.
        FValue.WorkStream->Seek(std::min(position, end), rtl::soBeginning);
    }
}

void TDIZLocalBLOBStream::SetUserBLOBStream(TDIZStream* stream, std::function<void()> onDetach)
{
    FUserBLOBStream = stream;
    // Without a stream there is nobody to tell, so a callback passed with null is dropped.
    FOnDetach = stream ? std::move(onDetach) : std::function<void()>();
}

void TDIZLocalBLOBStream::DetachUserStream()
{
    if (!FUserBLOBStream)
        return;
    // Both members are cleared before the callback runs, so a callback that leads back here finds
    // nothing attached and is not run twice.
    FUserBLOBStream = nullptr;
    auto onDetach = std::move(FOnDetach);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
    FOnDetach = nullptr;
    if (onDetach)
        onDetach();
}

}  // namespace engine
