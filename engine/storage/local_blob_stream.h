// BLOB values of a cursor's record buffer as streams.
//
// A BLOB field is never read into the record buffer as a value: the cursor
// opens a TDIZLocalBLOBStream on it, the caller reads or writes it, and the
// cursor closes it.  The stream holds the value as a compressed BLOB stream
// (the field's algorithm, mode and block size) over a work stream of its
// own, so reading it later needs no lock.  Closing a stream that was opened
// for writing and really written hands the new value to the record buffer
// as a pending value; the table stores it when the record is posted, and a
// cancel drops it.
//
// TDIZBlobTable is what the stream path needs of a table object, whatever
// its engine: disk tables keep BLOB values on BLOB pages (with a cache of
// the stored bytes per record buffer field), in-memory tables in blocks of
// the table, temporary tables in the table's BLOB file.
//
// Work streams: a value larger than the temporary stream's memory limit
// moves to a temporary file.  For an encrypted database that file is
// encrypted under a random key of its own (nothing of the value reaches
// the temporary folder in the clear).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/engine_types.h"
#include "engine/base/file_records.h"
#include "engine/codec/compressed_blob_stream.h"
#include "engine/codec/engine_streams.h"

namespace engine {

class TDIZCursor;
class TDIZTableData;

// An opened BLOB value: the compressed BLOB stream over the work stream
// that holds the value's stored bytes.
struct TDIZOpenedBLOBValue {
    std::unique_ptr<TDIZStream> WorkStream;
    std::unique_ptr<TDIZCompressedBLOBStream> Blob;
};

// A written value of a record buffer's field not yet stored, kept aside
// while the record is stored.
struct TDIZPendingBlob {
    int32_t FieldNo = 0;
    uint8_t Reference[6] = {};  // the stored value the field referred to
    bool IsNull = false;
    TDIZPartialTemporaryBLOBDescriptor Descriptor {};
    std::vector<uint8_t> Data;
};

// The BLOB operations of a table object on record buffers (memory layout).
// Field numbers are the table's.
class TDIZBlobTable {
public:
    virtual ~TDIZBlobTable() = default;

    // The field's value in recordBuffer opened as a stream: empty for
    // bomWrite, without a buffer and for a null field.  20149 "Stream block
    // size = 0 is not allowed"; 20248 "Invalid blob field size" for a
    // stored value of negative size; 10111 "Field '%s' is not a BLOB field".
    virtual TDIZOpenedBLOBValue OpenBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                                         TDIZBLOBOpenMode openMode, bool toInsert, bool disableTempFiles) = 0;
    // A written value becomes the field's pending value in recordBuffer
    // (nothing when modified is false); an empty value makes the field
    // null.  The blob's work stream must hold only the value's bytes.
    virtual void WriteBlob(uint8_t* recordBuffer, int32_t fieldNo, TDIZCompressedBLOBStream& blob, bool modified) = 0;
    // Drops stored bytes cached for the field, never a pending value.
    virtual void ReleaseBlobCache(uint8_t* recordBuffer, int32_t fieldNo) {}
    // Drops the pending values of every BLOB field (an edit cancelled).
    virtual void ClearModifiedBlobs(uint8_t* recordBuffer) {}
    // Releases what every BLOB field of a record buffer that is given up
    // holds (an insert cancelled).
    virtual void ClearBlobFields(uint8_t* recordBuffer) = 0;
    // Releases cached stored bytes of a record buffer about to be freed.
    virtual void ClearBlobsCache(uint8_t* recordBuffer) {}
    // The field's value as it is kept (compressed), for copies between
    // tables without recompressing; a null field gives a zero descriptor.
    virtual void GetDirectBlobData(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                                   TDIZPartialTemporaryBLOBDescriptor& descriptor, std::vector<uint8_t>& data) = 0;
    // The kept bytes become the field's pending value (CompressedSize 0:
    // null).
    virtual void SetDirectBlobData(uint8_t* recordBuffer, int32_t fieldNo,
                                   const TDIZPartialTemporaryBLOBDescriptor& descriptor,
                                   const std::vector<uint8_t>& data) = 0;
    // Copies of the buffer's written values (disk tables: storing the
    // record takes them out of the buffer), and how to put them back after
    // a store that failed.
    virtual std::vector<TDIZPendingBlob> SavePendingBlobs(const uint8_t* recordBuffer) { return {}; }
    virtual void RestorePendingBlobs(uint8_t* recordBuffer, const std::vector<TDIZPendingBlob>& saved) {}
    // The field's BLOB settings (algorithm, block size) as a descriptor.
    virtual TDIZBLOBDescriptor FieldDescriptor(int32_t fieldNo) const = 0;
    // Disk tables take a shared table lock around reads of a multi-user
    // database; the others answer false.
    virtual bool IsSharedDiskTable() const { return false; }
};

// The BLOB side of a table object of any engine; 10483 "Nil pointer
// occured" without one, 30058 for an engine without BLOB values.
std::unique_ptr<TDIZBlobTable> BlobTableOf(TDIZTableData* table);

// The work stream of a BLOB value: in memory, beyond 1 MiB in a temporary
// file (never with disableTempFiles); encrypted under a random key of its
// own when the value comes from an encrypted database.
std::unique_ptr<TDIZStream> NewBlobWorkStream(bool encrypted, bool disableTempFiles);

class TDIZLocalBLOBStream : public TDIZStream {
public:
    TDIZLocalBLOBStream(TDIZOpenedBLOBValue value, TDIZCursor* cursor, TDIZBLOBOpenMode openMode, int32_t fieldNo);
    ~TDIZLocalBLOBStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    // 10115 "Cannot write to read only stream" on a bomRead stream.  A write
    // of at least one byte marks the stream modified.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
    int64_t GetSize() override;
    // 10116 "Cannot write to read only stream" on a bomRead stream; marks
    // the stream modified.
    void SetSize(int64_t newSize) override;

    TDIZBLOBOpenMode OpenMode() const { return FOpenMode; }
    bool ForWriting() const { return FOpenMode != TDIZBLOBOpenMode::bomRead; }
    // The table's field number.
    int32_t FieldNo() const { return FFieldNo; }
    TDIZCursor* Cursor() const { return FCursor; }
    TDIZCompressedBLOBStream& TemporaryStream() const { return *FValue.Blob; }
    TDIZStream& WorkStream() const { return *FValue.WorkStream; }
    // Cuts the work stream after the value's last block (a shortened value
    // leaves old bytes behind it), so that only the value is handed on.
    void TrimWorkStream();

    // The stream of the caller (a dataset component) that uses this one;
    // not owned.  When the cursor closes this stream while a user stream
    // is still attached, onDetach tells the user stream to let go of it.
    TDIZStream* UserBLOBStream() const { return FUserBLOBStream; }
    void SetUserBLOBStream(TDIZStream* stream, std::function<void()> onDetach = {});
    // Called by the cursor when it closes the stream.
    void DetachUserStream();

private:
    void CheckWritable(int32_t code) const;

    TDIZBLOBOpenMode FOpenMode;
    TDIZOpenedBLOBValue FValue;
    TDIZStream* FUserBLOBStream = nullptr;
    std::function<void()> FOnDetach;
    int32_t FFieldNo;
    TDIZCursor* FCursor;
};

}  // namespace engine
