// The field manager of a table object: the table's field definitions, the
// two byte layouts of a record (memory and disk) and their conversion,
// record comparison, default values and the autoincrement counters with
// their part of the table's most-updated state.
//
// Both layouts start with ceil(FieldCount / 8) null-flag bytes (bit set =
// null, lowest bit first) followed by the fields in definition order,
// packed.  They differ only in BLOB fields: 10 bytes in memory (the stored
// value's TDIZPageItemID and a 32-bit engine handle), 6 on disk.
//
// Most-updated part, little-endian: Int32 counter count, then the Int64
// counters in field order.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/data_types.h"
#include "engine/base/metadata.h"
#include "platform/rtl/streams.h"

namespace engine {

// What the field manager needs of a session: whether it works in
// multi-user mode, and its named sequence values (the last autoincrement
// value the session generated or inserted, per field object id).
class TDIZAutoincSession {
public:
    virtual ~TDIZAutoincSession() = default;
    virtual bool MultiUser() const = 0;
    // Replaces the session's value for the object id.
    virtual void SetSequenceValue(int32_t objectID, int64_t value) = 0;
    virtual bool FindSequenceValue(int32_t objectID, int64_t& value) const = 0;
};

class TDIZBaseFieldManager {
public:
    TDIZBaseFieldManager() = default;
    virtual ~TDIZBaseFieldManager() = default;
    TDIZBaseFieldManager(const TDIZBaseFieldManager&) = delete;
    TDIZBaseFieldManager& operator=(const TDIZBaseFieldManager&) = delete;

    TDIZFieldDefs& FieldDefs() { return FFieldDefs; }
    const TDIZFieldDefs& FieldDefs() const { return FFieldDefs; }

    // Field definitions in their stream form; loading recalculates the
    // offsets and resets the counters.
    void LoadMetadata(rtl::TStream& stream);
    // LoadMetadata from definitions read before (copied).
    void LoadMetadata(const TDIZFieldDefs& fieldDefs);
    void SaveMetadata(rtl::TStream& stream) const;

    // The counters at buf + offset; offset advances.  Reading checks the
    // stored count against the bytes that remain (bufSize) before anything
    // is sized from it: 30404 "Invalid most-updated state".
    void LoadMostUpdated(const uint8_t* buf, int32_t bufSize, int32_t& offset);
    void SaveMostUpdated(uint8_t* buf, int32_t bufSize, int32_t& offset) const;
    int32_t MostUpdatedSize() const;

    void RecalcFieldOffsets() { FFieldDefs.RecalcFieldOffsets(); }
    // AutoincInitialValue for autoincrement fields, 0 for the others.
    void InitLastAutoIncValues();

    int32_t MemoryRecordBufferSize() const { return Layout().MemorySize; }
    int32_t DiskRecordBufferSize() const { return Layout().DiskSize; }
    void DiskRecordBufferToMemRecordBuffer(const uint8_t* diskRecordBuffer, uint8_t* memRecordBuffer) const;
    void MemRecordBufferToDiskRecordBuffer(const uint8_t* memRecordBuffer, uint8_t* diskRecordBuffer) const;
    // True when a record is stored as its memory bytes stand and read back
    // the same (no field has a memory part beyond its stored one, as a
    // BLOB field's engine handle is).
    bool StoresMemoryRecordAsIs() const
    {
        const TRecordLayout& layout = Layout();
        return layout.MemoryGaps.empty() && layout.MemorySize == layout.DiskSize;
    }
    // True when the null flags and the stored part of every field are equal
    // (the engine handle of a BLOB field does not take part).
    bool CompareRecordBuffers(const uint8_t* recordBuffer1, const uint8_t* recordBuffer2) const;
    // True when a field has a BLOB storage type; every BLOB field must have
    // a block size above 0 (10421 "BLOB block size should be > 0 for field
    // %s").
    bool BlobFieldsPresent() const;

    // Writes the default of every non-BLOB field that has one (evaluating a
    // computed default) and clears its null flag.  A value longer than the
    // field is cut to the field (strings at a character boundary, always
    // terminated); the rest of the field's bytes are zero.
    virtual void ApplyDefaultValuesToRecordBuffer(uint8_t* recordBuffer);
    // Null autoincrement fields get the next value; a supplied value raises
    // the counter when it is greater.  Values are read and written in the
    // column's own width and signedness.
    virtual void ApplyAutoincsToRecordBuffer(TDIZAutoincSession& session, uint8_t* recordBuffer);
    // Advances the counter of the field (30402 / 30403 "Field #%d not
    // found").  A value beyond the field's maximum (its AutoincMaxValue when
    // not 0, and the range of the column's type) restarts at the minimum
    // when cycled and raises 20160 "Autoinc max value exceeded for field
    // '%s'" otherwise.
    virtual int64_t IncrementAutoinc(int32_t fieldNo);
    virtual int64_t GetNextAutoinc(TDIZAutoincSession& session, int32_t fieldNo);
    // The session's last value; without one a multi-user session raises
    // 30012, a single-user one gets the table counter (0 for a field that
    // is no autoincrement field).
    virtual int64_t GetLastAutoinc(const TDIZAutoincSession& session, int32_t fieldNo) const;
    void UpdateLastAutoinc(TDIZAutoincSession& session, int32_t fieldNo, int64_t insertedValue);

    const std::vector<int64_t>& LastAutoIncValues() const { return FLastAutoIncValues; }

private:
    void WriteDefault(const TDIZFieldDef& def, const TDIZVariant& value, uint8_t* recordBuffer) const;

    // The two record layouts as runs of bytes that stand together in both
    // (the null flags and the stored parts of adjacent fields), found
    // again whenever the definitions' offsets are not the ones it was
    // found for.
    struct TRecordLayout {
        struct Run {
            int32_t Disk, Memory, Size;
        };
        std::vector<Run> Runs;
        int32_t MemorySize = 0, DiskSize = 0;
        // The bytes of each layout no run covers (a field's memory part
        // beyond its stored part), cleared by a conversion into it.
        struct Gap {
            int32_t Offset, Size;
        };
        std::vector<Gap> MemoryGaps, DiskGaps;
        int32_t FieldCount = -1, LastDiskOffset = -1, LastMemoryOffset = -1;
    };
    const TRecordLayout& Layout() const;

    TDIZFieldDefs FFieldDefs;
    std::vector<int64_t> FLastAutoIncValues;
    mutable TRecordLayout FLayout;
};

// Null flags of a record buffer (bit N mod 8 of byte N div 8).
inline bool IsFieldNull(const uint8_t* recordBuffer, int32_t fieldNo)
{
    return (recordBuffer[fieldNo / 8] >> (fieldNo % 8)) & 1;
}
inline void SetFieldNull(uint8_t* recordBuffer, int32_t fieldNo, bool isNull)
{
    uint8_t mask = uint8_t(1u << (fieldNo % 8));
    if (isNull)
        recordBuffer[fieldNo / 8] |= mask;
    else
        recordBuffer[fieldNo / 8] &= uint8_t(~mask);
}

}  // namespace engine
