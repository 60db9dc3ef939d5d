/*
 * Moves records between their memory and disk forms, fills in defaults and autoincrement values,
 * and loads and saves the counters. Metadata comes first: loading it sets the offsets that the
 * record methods address by and resets the counters, so stored counters have to be loaded after
 * it. The conversions and the size queries share a cached layout that Layout() rebuilds when the
 * definitions' count or end offsets change. Autoincrement values flow from
 * ApplyAutoincsToRecordBuffer through GetNextAutoinc and IncrementAutoinc into the counter vector,
 * then into the session and the record.
 */
#include "engine/storage/field_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/error_codes.h"
#include "engine/base/expression_hooks.h"
#include "engine/base/value_compare.h"
#include "engine/storage/file_format.h"
#include "engine/storage/storage_support.h"
#include "platform/rtl/strings.h"

namespace engine {

using enum TDIZBaseFieldType;

namespace {

// Two limits apply because LoadMostUpdated takes the stored count as it is, so there can be fewer
// counters than fields. With two fields and one stored counter, field 2 raises the first code and
// field 1 the second. Callers index the counter vector straight after this check.
void CheckFieldNo(const std::vector<int64_t>& counters, int32_t count, int32_t fieldNo)
{
    if (fieldNo < 0 || fieldNo >= count)
        RaiseDIZ(ec::CheckFieldNoFieldNotFound, "Field #%d not found", {int64_t(fieldNo)});
    if (fieldNo >= int32_t(counters.size()))
        RaiseDIZ(ec::CheckFieldNoFieldNotFound2, "Field #%d not found", {int64_t(fieldNo)});
}

}  // namespace

void TDIZBaseFieldManager::LoadMetadata(rtl::TStream& stream)
{
    FFieldDefs.LoadFromStream(stream);
    // Offsets have to be recalculated before a record is touched, as conversion, comparison and
    // defaults address fields through them.
    RecalcFieldOffsets();
    // This overwrites the counters, so LoadMostUpdated must run after LoadMetadata or the stored
    // values are lost.
    InitLastAutoIncValues();
}

void TDIZBaseFieldManager::LoadMetadata(const TDIZFieldDefs& fieldDefs)
{
    // Read without a name check, as the stream is.
    FFieldDefs.AssignWithoutNameCheck(fieldDefs);
    RecalcFieldOffsets();
    InitLastAutoIncValues();
}

void TDIZBaseFieldManager::SaveMetadata(rtl::TStream& stream) const
{
    FFieldDefs.SaveToStream(stream);
}

int32_t TDIZBaseFieldManager::MostUpdatedSize() const
{
    // Must match what SaveMostUpdated writes: a 4-byte count and 8 bytes per counter, so 28 bytes
    // for three counters.
    return 4 + 8 * int32_t(FLastAutoIncValues.size());
}

void TDIZBaseFieldManager::LoadMostUpdated(const uint8_t* buf, int32_t bufSize, int32_t& offset)
{
    // There must be room for the count itself before it is read.
    if (offset < 0 || bufSize - offset < 4)
        RaiseDIZ(ec::LoadMostUpdatedInvalidMostUpdated, "Invalid most-updated state");
    int32_t count = GetI32(buf + offset);
    // Dividing the remaining bytes gives the number of counters that fit: with 64 bytes and offset
    // 4 it is (64 - 4 - 4) / 8 = 7. Both checks come before offset or the counters change, so a
    // refused load leaves them as they were.
    if (count < 0 || (int64_t(bufSize) - offset - 4) / 8 < count)
        RaiseDIZ(ec::LoadMostUpdatedInvalidMostUpdated, "Invalid most-updated state");
    offset += 4;
    std::vector<int64_t> values(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        values[size_t(i)] = int64_t(GetU64(buf + offset));
        offset += 8;
    }
    // The loaded vector replaces the old one whole, and its length is the stored count even where
    // that differs from the field count.
    FLastAutoIncValues = std::move(values);
}

void TDIZBaseFieldManager::SaveMostUpdated(uint8_t* buf, int32_t bufSize, int32_t& offset) const
{
    if (offset < 0 || int64_t(bufSize) - offset < MostUpdatedSize())
        RaiseDIZ(ec::LoadMostUpdatedInvalidMostUpdated, "Invalid most-updated state");
    PutI32(buf + offset, int32_t(FLastAutoIncValues.size()));
    offset += 4;
    for (int64_t v : FLastAutoIncValues) {
        PutU64(buf + offset, uint64_t(v));
        offset += 8;
    }
}

// A counter holds the last value used, not the next one: an initial value of 100 with step 5 makes
// 105 the first generated value. Fields of other types get a slot too, so a field number indexes
// the vector directly.
void TDIZBaseFieldManager::InitLastAutoIncValues()
{
    FLastAutoIncValues.assign(size_t(FFieldDefs.Count()), 0);
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TDIZFieldDef* def = FFieldDefs.GetFieldDef(i);
        if (IsAutoincAdvancedFieldType(def->AdvancedFieldType()))
            FLastAutoIncValues[size_t(i)] = def->AutoincInitialValue();
    }
}

// Returns the cached layout, rebuilding it first if its key no longer fits. The key is the field
// count and the end of the last field in both layouts. The reference points into the cache, so a
// later rebuild changes what it refers to.
const TDIZBaseFieldManager::TRecordLayout& TDIZBaseFieldManager::Layout() const
{
    const int32_t count = FFieldDefs.Count();
    const TDIZFieldDef* last = count > 0 ? FFieldDefs.GetFieldDef(count - 1) : nullptr;
    const int32_t lastDisk = last ? last->DiskOffset() + last->DiskDataSize() : 0;
    const int32_t lastMemory = last ? last->MemoryOffset() + last->MemoryDataSize() : 0;
    if (FLayout.FieldCount == count && FLayout.LastDiskOffset == lastDisk && FLayout.LastMemoryOffset == lastMemory)
        return FLayout;
    TRecordLayout layout;
    const int32_t nullBytes = FFieldDefs.NullFlagsSize();
    // The null flags start at offset 0 in both layouts and seed the first run, which also makes
    // back() valid in the loop.
    layout.Runs.push_back({0, 0, nullBytes});
    for (int32_t i = 0; i < count; ++i) {
        const TDIZFieldDef* def = FFieldDefs.GetFieldDef(i);
        const int32_t size = def->DiskDataSize();
        TRecordLayout::Run& run = layout.Runs.back();
        // A field joins the run only if it follows on in both layouts. Eight 2-byte fields and a
        // BLOB give one run of 2 + 16 + 6 = 24 bytes. A field after that BLOB is at disk offset 24
        // but memory offset 28, so it starts a new run.
        if (run.Disk + run.Size == def->DiskOffset() && run.Memory + run.Size == def->MemoryOffset())
            run.Size += size;
        else
            layout.Runs.push_back({def->DiskOffset(), def->MemoryOffset(), size});
    }
    layout.MemorySize = FFieldDefs.GetMemoryRecordBufferSize();
    layout.DiskSize = FFieldDefs.GetDiskRecordBufferSize();
    // What the runs leave of each record, in the order of its offsets.
    auto gaps = [&](int32_t TRecordLayout::Run::*offset, int32_t recordSize) {
        std::vector<TRecordLayout::Run> runs = layout.Runs;
        std::sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) { return a.*offset < b.*offset; });
        std::vector<TRecordLayout::Gap> found;
        int32_t at = 0;
        for (const TRecordLayout::Run& run : runs) {
            if (run.*offset > at)
                found.push_back({at, run.*offset - at});
            // The maximum keeps the position from moving back if a run ends before an earlier one
            // did.
            at = std::max(at, run.*offset + run.Size);
        }
        if (recordSize > at)
            found.push_back({at, recordSize - at});
        return found;
    };
    // In the example of 24 run bytes and a 28-byte memory record, the memory gap is 4 bytes at
    // offset 24, and the disk layout has none.
    layout.MemoryGaps = gaps(&TRecordLayout::Run::Memory, layout.MemorySize);
    layout.DiskGaps = gaps(&TRecordLayout::Run::Disk, layout.DiskSize);
    layout.FieldCount = count;
    layout.LastDiskOffset = lastDisk;
    layout.LastMemoryOffset = lastMemory;
    FLayout = std::move(layout);
    return FLayout;
}

// The buffers must hold a full record of their layout and must not overlap, as memcpy does the
// copying.
void TDIZBaseFieldManager::DiskRecordBufferToMemRecordBuffer(const uint8_t* disk, uint8_t* mem) const
{
    const TRecordLayout& layout = Layout();
    // The disk record has no bytes for the gaps, so they are zeroed. Otherwise a BLOB field would
    // come back with whatever the buffer held as its engine handle.
    for (const TRecordLayout::Gap& gap : layout.MemoryGaps)
        std::memset(mem + gap.Offset, 0, size_t(gap.Size));
    for (const TRecordLayout::Run& run : layout.Runs)
        std::memcpy(mem + run.Memory, disk + run.Disk, size_t(run.Size));
}

void TDIZBaseFieldManager::MemRecordBufferToDiskRecordBuffer(const uint8_t* mem, uint8_t* disk) const
{
    const TRecordLayout& layout = Layout();
    for (const TRecordLayout::Gap& gap : layout.DiskGaps)
        std::memset(disk + gap.Offset, 0, size_t(gap.Size));
    for (const TRecordLayout::Run& run : layout.Runs)
        std::memcpy(disk + run.Disk, mem + run.Memory, size_t(run.Size));
}

bool TDIZBaseFieldManager::CompareRecordBuffers(const uint8_t* r1, const uint8_t* r2) const
{
    // Whole bytes are compared, so unused bits in the last null-flag byte count as well.
    if (std::memcmp(r1, r2, size_t(FFieldDefs.NullFlagsSize())) != 0)
        return false;
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TDIZFieldDef* def = FFieldDefs.GetFieldDef(i);
        // Offsets are those of the memory layout but the length is the disk size, which leaves a
        // BLOB's last 4 bytes out. The bytes of null fields and those behind a string's terminator
        // do take part.
        if (std::memcmp(r1 + def->MemoryOffset(), r2 + def->MemoryOffset(), size_t(def->DiskDataSize())) != 0)
            return false;
    }
    return true;
}

bool TDIZBaseFieldManager::BlobFieldsPresent() const
{
    bool present = false;
    // Every BLOB field is checked, not only the first: a block size of 0
    // would reach the BLOB stream.
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TDIZFieldDef* def = FFieldDefs.GetFieldDef(i);
        if (!IsBlobBaseFieldType(def->BaseFieldType()))
            continue;
        present = true;
        if (def->BLOBBlockSize() <= 0)
            RaiseDIZ(ec::BlobFieldsPresentBlobBlockSize, "BLOB block size should be > 0 for field %s", {def->Name()});
    }
    return present;
}

// Converts the value to the column's type and writes it at the field's memory offset. The null
// flag is left to the caller.
void TDIZBaseFieldManager::WriteDefault(const TDIZFieldDef& def, const TDIZVariant& source, uint8_t* rec) const
{
    TDIZVariant value;
    value.Assign(source, true);
    if (value.DataType() != def.BaseFieldType())
        value.Cast(def.BaseFieldType());
    uint8_t* field = rec + def.MemoryOffset();
    const size_t size = size_t(def.MemoryDataSize());
    // Clearing the whole field first supplies the string terminator and the zero fill, so the
    // branches below copy just the content.
    std::memset(field, 0, size);
    if (value.IsNull())
        return;
    switch (def.BaseFieldType()) {
    case bftChar:
    case bftVarchar: {
        std::string text = value.AsAnsiString();
        // One byte is kept for the terminator. A 5-byte field has room for 4, so "Müll", 5 bytes
        // in UTF-8, is cut to "Mül".
        size_t n = size > 0 ? rtl::Utf8PrefixBytes(text, size - 1) : 0;
        std::memcpy(field, text.data(), n);
        break;
    }
    case bftWideChar:
    case bftWideVarchar: {
        std::u16string text = value.AsWideString();
        // Sizes here are in 2-byte units, less one for the terminator: an 8-byte field holds 3
        // units.
        size_t units = size >= 2 ? size / 2 - 1 : 0;
        if (text.size() < units)
            units = text.size();
        // A surrogate pair is never cut in half.
        if (units > 0 && units < text.size() && (text[units - 1] & 0xFC00) == 0xD800)
            --units;
        std::memcpy(field, text.data(), units * 2);
        break;
    }
    default: {
        // The smaller size bounds the copy, so it neither overruns the field nor reads past the
        // value.
        size_t n = std::min(size, size_t(value.DataSize()));
        std::memcpy(field, value.pData(), n);
        break;
    }
    }
}

void TDIZBaseFieldManager::ApplyDefaultValuesToRecordBuffer(uint8_t* rec)
{
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TDIZFieldDef* def = FFieldDefs.GetFieldDef(i);
        // Skipped fields keep the bytes and the null flag the caller gave them.
        if (IsBlobBaseFieldType(def->BaseFieldType()) || def->DefaultValue().IsNull())
            continue;
        // A computed default is evaluated anew on each call, so its result can differ from record
        // to record.
        if (TDIZDefaultValueExpression* expr = def->DefaultValueExpr()) {
            TDIZVariant result;
            expr->GetValue(result);
            WriteDefault(*def, result, rec);
        } else {
            WriteDefault(*def, def->DefaultValue(), rec);
        }
        SetFieldNull(rec, i, false);
    }
}

// Adds the step to the counter and returns the new value, restarting or raising when the result
// leaves the permitted range.
int64_t TDIZBaseFieldManager::IncrementAutoinc(int32_t fieldNo)
{
    CheckFieldNo(FLastAutoIncValues, FFieldDefs.Count(), fieldNo);
    const TDIZFieldDef* def = FFieldDefs.GetFieldDef(fieldNo);
    int64_t& counter = FLastAutoIncValues[size_t(fieldNo)];
    // An increment of 0 counts as 1, as the counter would otherwise stand still.
    int64_t step = def->AutoincIncrement() == 0 ? 1 : def->AutoincIncrement();
    int64_t lo = INT64_MIN, hi = INT64_MAX;
    bool isSigned = true;
    IntegerRange(def->BaseFieldType(), lo, hi, isSigned);
    // The lower of the two limits applies, and an AutoincMaxValue of 0 sets none. A smallint
    // column without one stops at 32767.
    int64_t max = hi;
    if (def->AutoincMaxValue() != 0 && def->AutoincMaxValue() < max)
        max = def->AutoincMaxValue();
    int64_t next = 0;
    // The overflow test comes first, so a wrapped sum is not taken for a valid value. The lower
    // bound catches a negative step that leaves the type's range.
    bool beyond = __builtin_add_overflow(counter, step, &next) || next > max || next < lo;
    if (!beyond) {
        counter = next;
        return counter;
    }
    if (def->AutoincCycled()) {
        // The minimum itself is the next value, with no step added: with maximum 3 and minimum 1,
        // 3 is followed by 1.
        counter = def->AutoincMinValue();
        return counter;
    }
    // The counter keeps the value above the maximum, so every later
    // insert fails the same way.
    if (!__builtin_add_overflow(counter, step, &next))
        counter = next;
    RaiseDIZ(ec::IncrementAutoincAutoincMaxValue, "Autoinc max value exceeded for field '%s'", {def->Name()});
}

int64_t TDIZBaseFieldManager::GetNextAutoinc(TDIZAutoincSession& session, int32_t fieldNo)
{
    int64_t value = IncrementAutoinc(fieldNo);
    // Reached only after a successful increment, so a failed one leaves the session's value alone.
    session.SetSequenceValue(FFieldDefs.GetFieldDef(fieldNo)->ObjectID(), value);
    return value;
}

void TDIZBaseFieldManager::UpdateLastAutoinc(TDIZAutoincSession& session, int32_t fieldNo, int64_t insertedValue)
{
    CheckFieldNo(FLastAutoIncValues, FFieldDefs.Count(), fieldNo);
    // A value that is not greater changes neither the counter nor the session.
    if (insertedValue <= FLastAutoIncValues[size_t(fieldNo)])
        return;
    FLastAutoIncValues[size_t(fieldNo)] = insertedValue;
    session.SetSequenceValue(FFieldDefs.GetFieldDef(fieldNo)->ObjectID(), insertedValue);
}

void TDIZBaseFieldManager::ApplyAutoincsToRecordBuffer(TDIZAutoincSession& session, uint8_t* rec)
{
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TDIZFieldDef* def = FFieldDefs.GetFieldDef(i);
        if (!IsAutoincAdvancedFieldType(def->AdvancedFieldType()))
            continue;
        // PutU64 stores the low byte first, so the first size bytes are the value in the column's
        // own width.
        size_t size = std::min<size_t>(8, size_t(def->MemoryDataSize()));
        uint8_t* field = rec + def->MemoryOffset();
        if (IsFieldNull(rec, i)) {
            int64_t v = GetNextAutoinc(session, i);
            uint8_t bytes[8];
            PutU64(bytes, uint64_t(v));
            std::memcpy(field, bytes, size);
            SetFieldNull(rec, i, false);
        } else {
            // Starting from zero bytes extends an unsigned value correctly; only a negative signed
            // one needs the fill below.
            uint8_t bytes[8] = {};
            std::memcpy(bytes, field, size);
            int64_t lo, hi;
            bool isSigned = false;
            IntegerRange(def->BaseFieldType(), lo, hi, isSigned);
            // A signed column's value is sign-extended: -1 must not raise
            // the counter to 4,294,967,295.
            if (isSigned && size < 8 && (bytes[size - 1] & 0x80))
                std::memset(bytes + size, 0xFF, 8 - size);
            UpdateLastAutoinc(session, i, int64_t(GetU64(bytes)));
        }
    }
}

// Asks the session first and falls back to the table counter only in single-user mode.
int64_t TDIZBaseFieldManager::GetLastAutoinc(const TDIZAutoincSession& session, int32_t fieldNo) const
{
    if (fieldNo < 0 || fieldNo >= FFieldDefs.Count())
        RaiseDIZ(ec::CheckFieldNoFieldNotFound, "Field #%d not found", {int64_t(fieldNo)});
    const TDIZFieldDef* def = FFieldDefs.GetFieldDef(fieldNo);
    int64_t value = 0;
    if (session.FindSequenceValue(def->ObjectID(), value))
        return value;
    if (session.MultiUser())
        RaiseDIZ(ec::GetLastAutoincNoSequenceLastValueSession,
                 "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first", {def->Name()});
    // The counter vector can be shorter than the field list, so the index is checked before it is
    // used.
    if (!IsAutoincAdvancedFieldType(def->AdvancedFieldType()) || fieldNo >= int32_t(FLastAutoIncValues.size()))
        return 0;
    return FLastAutoIncValues[size_t(fieldNo)];
}

}  // namespace engine
