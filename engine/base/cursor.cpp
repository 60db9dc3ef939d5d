/*
 * Holds the parts of a cursor that work on record buffers and on the description of its view.
 * Visible field numbers are mapped to table field numbers through each visible definition's field
 * reference, and values are then read or written at the table definition's memory offset.
 * InitRecordBufferLayout derives the buffer sizes from the field definitions, so it has to run
 * before buffers are allocated or key buffers cleared. Changes to the range or the SQL filter go
 * through shared steps that drop the search plan when it no longer fits and clear the record
 * bitmap.
 */
#include "engine/base/cursor.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/expression_hooks.h"
#include "engine/base/memory_manager.h"
#include "engine/base/session.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

#include <cstring>

namespace engine {

namespace {

using enum TDIZBaseFieldType;

// One set shared by all cursors. GetFieldData and SetFieldData test the routine they need on each
// call, so it can be registered after a cursor is made but must be there before its first field
// access.
TDIZRecordFieldRoutines RegisteredRecordFieldRoutines;

// Being noreturn, it lets the callers use it as a bare guard: the code after the check can rely on
// a valid number.
[[noreturn]] void RaiseFieldNo(int32_t code, int32_t fieldNo, int32_t count)
{
    throw EDIZException(code, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, count});
}

// Codes of the hooks a cursor calls when nothing is registered or given.
constexpr int32_t NoRecordFieldRoutinesCode = ec::NoRecordFieldRoutines;
constexpr int32_t NilSavedPositionCode = ec::NilSavedPosition;

}  // namespace

void SetRecordFieldRoutines(const TDIZRecordFieldRoutines& routines)
{
    RegisteredRecordFieldRoutines = routines;
}

const TDIZRecordFieldRoutines& RecordFieldRoutines()
{
    return RegisteredRecordFieldRoutines;
}

// Notes the conditions a batch was read under. Record size and index are taken from the cursor at
// this moment, so a later index change on the cursor shows up as a difference from the note.
void TDIZStepReadAhead::NoteBatch(const TDIZCursor& c, const TDIZPageItemID& from, TDIZGetRecordMode mode, bool inRange,
                                  uint64_t stamp, uint64_t takenMs)
{
    From = from;
    RecordSize = c.FRecordBufferSize;
    Mode = mode;
    IndexID = c.IndexID();
    InRange = inRange;
    Stamp = stamp;
    TakenMs = takenMs;
}

// Complements NoteBatch with the range. Both keys are taken at the length FKeyBufferSize, together
// with the write count, because the key buffers can be refilled in place while their addresses
// stay the same.
void TDIZStepReadAhead::NoteRange(const TDIZCursor& c, bool byColumns)
{
    RangeStart = RangeKeyBytes(c.FRangeStartBuffer, c.FKeyBufferSize);
    RangeEnd = RangeKeyBytes(c.FRangeEndBuffer, c.FKeyBufferSize);
    RangeWrites = c.RangeWrites();
    RangeStartFieldCount = c.FRangeStartKeyFieldCount;
    RangeEndFieldCount = c.FRangeEndKeyFieldCount;
    RangeStartExclusive = c.FRangeStartExclusive;
    RangeEndExclusive = c.FRangeEndExclusive;
    ByColumns = byColumns;
}

TDIZCursor::TDIZCursor(TDIZBaseSession* session)
    : FSession(session), FIndexPositionCache(std::make_unique<TDIZIndexPositionCache>())
{
}

TDIZCursor::~TDIZCursor() = default;

// Renames only the table's definition; the visible definitions are not touched here.
void TDIZCursor::RenameField(const std::string& fieldName, const std::string& newFieldName)
{
    int32_t fieldNo = FFieldDefs.GetDefNumberByName(fieldName);
    if (fieldNo < 0)
        throw EDIZException(ec::CursorRenameFieldFieldNotFound, "Field '%s' not found", {fieldName});
    int32_t taken = FFieldDefs.GetDefNumberByName(newFieldName);
    // A hit on the field itself is allowed, so giving a field the name it already has is no error.
    if (taken >= 0 && taken != fieldNo)
        throw EDIZException(ec::CursorRenameFieldCannotRenameField,
                            "Cannot rename field '%s'. Field '%s' already exists", {fieldName, newFieldName});
    FFieldDefs.GetDef(fieldNo)->SetName(newFieldName);
}

TDIZIndexDefs& TDIZCursor::GetIndexDefs()
{
    return FIndexDefs;
}

void TDIZCursor::FreeRecordBuffer(uint8_t*& buffer)
{
    if (buffer != nullptr)
        EngineMemoryManager->FreeAndNillMem(buffer);
}

// An unknown name raises nothing: the name is kept and FIndexID becomes -1, the same number as for
// an empty name.
void TDIZCursor::SetIndexName(const std::string& value)
{
    FIndexName = value;
    TDIZMetaObjectDef* def = value.empty() ? nullptr : GetIndexDefs().GetDefByName(value);
    FIndexID = def != nullptr ? def->ObjectID() : -1;
}

bool TDIZCursor::GetFieldData(int32_t fieldNo, void* buffer, const uint8_t* recordBuffer)
{
    if (fieldNo < 0 || fieldNo >= FVisibleFieldDefs.Count())
        RaiseFieldNo(ec::GetFieldDataInvalidFieldNumber, fieldNo, FVisibleFieldDefs.Count());
    if (RegisteredRecordFieldRoutines.ReadFieldFromRecordBuffer == nullptr)
        throw EDIZException(NoRecordFieldRoutinesCode, NilPointerMessage);
    // The routine gets the table's field number and the table's definitions, not the visible ones.
    // After a projection onto table fields 4 and 2, visible field 0 is passed as 4.
    return RegisteredRecordFieldRoutines.ReadFieldFromRecordBuffer(
        FVisibleFieldDefs.GetFieldDef(fieldNo)->FieldNoReference(), FFieldDefs, buffer, recordBuffer);
}

void TDIZCursor::SetFieldData(int32_t fieldNo, const void* buffer, uint8_t* recordBuffer)
{
    if (fieldNo < 0 || fieldNo >= FVisibleFieldDefs.Count())
        RaiseFieldNo(ec::SetFieldDataInvalidFieldNumber, fieldNo, FVisibleFieldDefs.Count());
    if (RegisteredRecordFieldRoutines.WriteFieldToRecordBuffer == nullptr)
        throw EDIZException(NoRecordFieldRoutinesCode, NilPointerMessage);
    RegisteredRecordFieldRoutines.WriteFieldToRecordBuffer(FVisibleFieldDefs.GetFieldDef(fieldNo)->FieldNoReference(),
                                                           FFieldDefs, buffer, recordBuffer);
}

// Zeroes what lies behind the text of each string field, so that equal strings also have equal
// bytes in the buffer. A null field is zeroed whole; a string that fills its area without a
// terminator is left as it is.
void TDIZCursor::ClearStringFieldsGarbage(uint8_t* recordBuffer)
{
    // Reported on every call because the method cannot tell a range key buffer from an ordinary
    // record buffer.
    RangeBuffersWritten();
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TDIZFieldDef* def = FFieldDefs.GetFieldDef(i);
        TDIZBaseFieldType type = def->BaseFieldType();
        if (!IsStringBaseFieldType(type))
            continue;
        uint8_t* area = recordBuffer + def->MemoryOffset();
        size_t size = static_cast<size_t>(def->MemoryDataSize());
        if (IsRecordFieldNull(recordBuffer, i)) {
            std::memset(area, 0, size);
        } else if (type == bftChar || type == bftVarchar) {
            // In an 8-byte area holding A, B, 0 and five old bytes, the terminator is found at 2
            // and the 6 bytes from there on are zeroed.
            auto* end = static_cast<uint8_t*>(std::memchr(area, 0, size));
            if (end != nullptr)
                std::memset(end, 0, size - static_cast<size_t>(end - area));
        } else {
            // The other string types are scanned in two-byte units. Stepping by 2 matters: in the
            // bytes 41 00 00 01 the two middle zeros belong to different characters and are no
            // terminator. The bound pos + 1 keeps an odd size from being read past its end.
            for (size_t pos = 0; pos + 1 < size; pos += 2)
                if (area[pos] == 0 && area[pos + 1] == 0) {
                    std::memset(area + pos, 0, size - pos);
                    break;
                }
        }
    }
}

// Turns a caller's field number into the table's definition and number. With directAccess the
// number already is the table's; otherwise it counts visible fields and goes through the field
// reference. The two codes let each caller report its own error for either case.
const TDIZFieldDef& TDIZCursor::TableFieldOf(int32_t fieldNo, bool directAccess, int32_t directCode,
                                             int32_t visibleCode, int32_t& tableFieldNo)
{
    if (directAccess) {
        if (fieldNo < 0 || fieldNo >= FFieldDefs.Count())
            RaiseFieldNo(directCode, fieldNo, FFieldDefs.Count());
        tableFieldNo = fieldNo;
    } else {
        if (fieldNo < 0 || fieldNo >= FVisibleFieldDefs.Count())
            RaiseFieldNo(visibleCode, fieldNo, FVisibleFieldDefs.Count());
        tableFieldNo = FVisibleFieldDefs.GetFieldDef(fieldNo)->FieldNoReference();
        // The reference is checked as well, because it is used next as an index into the table's
        // definitions.
        if (tableFieldNo < 0 || tableFieldNo >= FFieldDefs.Count())
            RaiseFieldNo(visibleCode, tableFieldNo, FFieldDefs.Count());
    }
    return *FFieldDefs.GetFieldDef(tableFieldNo);
}

void TDIZCursor::GetFieldValue(TDIZVariant& value, int32_t fieldNo, bool directAccess)
{
    int32_t tableFieldNo = 0;
    const TDIZFieldDef& def =
        TableFieldOf(fieldNo, directAccess, ec::GetFieldValue, ec::CursorGetFieldValueNilPointer, tableFieldNo);
    // The field number has been checked by now, so a bad number is reported first even when there
    // is no current record.
    if (FCurrentRecordBuffer == nullptr)
        throw EDIZException(directAccess ? ec::GetFieldValue : ec::CursorGetFieldValueNilPointer, NilPointerMessage);
    if (IsRecordFieldNull(FCurrentRecordBuffer, tableFieldNo)) {
        value.SetNull();
        return;
    }
    value.SetData(FCurrentRecordBuffer + def.MemoryOffset(), def.MemoryDataSize(), def.BaseFieldType(), true);
}

// Writes to recordBuffer when one is given and otherwise to the current record. The value is cast
// in place, so the caller's variant can come back with the field's type.
void TDIZCursor::SetFieldValue(TDIZVariant& value, int32_t fieldNo, bool directAccess, uint8_t* recordBuffer)
{
    int32_t tableFieldNo = 0;
    const TDIZFieldDef& def =
        TableFieldOf(fieldNo, directAccess, ec::SetFieldValue, ec::CursorSetFieldValueNilPointer, tableFieldNo);
    uint8_t* buffer = recordBuffer != nullptr ? recordBuffer : FCurrentRecordBuffer;
    if (buffer == nullptr)
        throw EDIZException(directAccess ? ec::SetFieldValue : ec::CursorSetFieldValueNilPointer, NilPointerMessage);
    if (value.IsNull()) {
        SetRecordFieldNull(buffer, tableFieldNo, true);
        return;
    }
    value.Cast(def.BaseFieldType());
    // Nothing is copied for a value that casts to an empty string: the
    // field becomes null, as an empty string does in a typed value.
    bool copied = value.CopyDataToAddress(buffer + def.MemoryOffset(), def.MemoryDataSize());
    SetRecordFieldNull(buffer, tableFieldNo, !copied);
}

// Copies between the current records of two cursors. The destination number always counts visible
// fields, while directAccess applies to the source only. Nulls are settled first, then come a raw
// copy, the BLOB path and, for everything else, a conversion through a variant.
void TDIZCursor::CopyFieldValue(int32_t srcFieldNo, bool directAccess, int32_t destFieldNo, TDIZCursor& destCursor)
{
    int32_t srcCount = directAccess ? FFieldDefs.Count() : FVisibleFieldDefs.Count();
    if (srcFieldNo < 0 || srcFieldNo >= srcCount)
        RaiseFieldNo(ec::CopyFieldValue, srcFieldNo, srcCount);
    int32_t destCount = destCursor.FVisibleFieldDefs.Count();
    if (destFieldNo < 0 || destFieldNo >= destCount)
        RaiseFieldNo(ec::CursorCopyFieldValueNilPointer, destFieldNo, destCount);
    int32_t srcTableNo = 0, destTableNo = 0;
    const TDIZFieldDef& src =
        TableFieldOf(srcFieldNo, directAccess, ec::CopyFieldValue, ec::CopyFieldValue, srcTableNo);
    const TDIZFieldDef& dest = destCursor.TableFieldOf(destFieldNo, false, ec::CursorCopyFieldValueNilPointer,
                                                       ec::CursorCopyFieldValueNilPointer, destTableNo);
    if (FCurrentRecordBuffer == nullptr || destCursor.FCurrentRecordBuffer == nullptr)
        throw EDIZException(FCurrentRecordBuffer == nullptr ? ec::CopyFieldValue : ec::CursorCopyFieldValueNilPointer,
                            NilPointerMessage);

    if (IsRecordFieldNull(FCurrentRecordBuffer, srcTableNo)) {
        SetRecordFieldNull(destCursor.FCurrentRecordBuffer, destTableNo, true);
        return;
    }
    // Raw bytes are good enough only when type and size both match. A 10-byte string going into a
    // 20-byte field takes the variant path instead, since a copy of either length would be wrong
    // for one side.
    if (src.BaseFieldType() == dest.BaseFieldType() && !IsBlobBaseFieldType(src.BaseFieldType()) &&
        src.MemoryDataSize() == dest.MemoryDataSize()) {
        std::memcpy(destCursor.FCurrentRecordBuffer + dest.MemoryOffset(), FCurrentRecordBuffer + src.MemoryOffset(),
                    static_cast<size_t>(src.MemoryDataSize()));
        // The copy covers just the data area, so a destination that was null before would still
        // read as null without this.
        SetRecordFieldNull(destCursor.FCurrentRecordBuffer, destTableNo, false);
        return;
    }
    if (IsBlobBaseFieldType(src.BaseFieldType())) {
        // Table numbers are passed here, both already resolved above.
        CopyBLOBFieldValue(srcTableNo, destCursor, destTableNo);
        return;
    }
    TDIZVariant value;
    // The caller's original number is passed on, not srcTableNo, because GetFieldValue does its
    // own mapping and would otherwise map a visible field twice.
    GetFieldValue(value, srcFieldNo, directAccess);
    destCursor.SetFieldValue(value, destFieldNo, false);
}

uint8_t* TDIZCursor::AllocateRecordBuffer()
{
    return static_cast<uint8_t*>(EngineMemoryManager->AllocMem(FRecordBufferSize));
}

// One byte shorter than a record buffer, so a key buffer must not be handed to code that fills
// FRecordBufferSize bytes.
uint8_t* TDIZCursor::AllocateKeyRecordBuffer()
{
    return static_cast<uint8_t*>(EngineMemoryManager->GetMem(FKeyBufferSize));
}

void TDIZCursor::InternalInitKeyBuffer(uint8_t* recordBuffer)
{
    RangeBuffersWritten();
    // Clears FKeyBufferSize bytes and no more, which is exactly what AllocateKeyRecordBuffer
    // provides.
    std::memset(recordBuffer, 0, static_cast<size_t>(FKeyBufferSize));
    InternalInitRecord(recordBuffer, false);
}

// Packs the position into a block: byte 0 is the first flag, byte 1 the last flag, bytes 2 to 5
// the page number and bytes 6 and 7 the item number. RestorePosition reads the same offsets, so
// both must change together. The caller releases the block with FreePosition.
void* TDIZCursor::SavePosition()
{
    auto* block = static_cast<uint8_t*>(EngineMemoryManager->GetMem(SavedPositionSize));
    block[0] = FirstPosition ? 1 : 0;
    block[1] = LastPosition ? 1 : 0;
    // memcpy is used because offset 2 is not aligned for a four-byte integer.
    std::memcpy(block + 2, &CurrentRecordID.PageNo, 4);
    std::memcpy(block + 6, &CurrentRecordID.PageItemNo, 2);
    return block;
}

// Leaves the block alone, so one saved position can be restored several times. Range, filter and
// index are not part of it.
void TDIZCursor::RestorePosition(const void* position)
{
    if (position == nullptr)
        throw EDIZException(NilSavedPositionCode, NilPointerMessage);
    const auto* block = static_cast<const uint8_t*>(position);
    FirstPosition = block[0] != 0;
    LastPosition = block[1] != 0;
    std::memcpy(&CurrentRecordID.PageNo, block + 2, 4);
    std::memcpy(&CurrentRecordID.PageItemNo, block + 6, 2);
}

void TDIZCursor::FreePosition(void*& position)
{
    if (position != nullptr)
        EngineMemoryManager->FreeAndNillMem(position);
}

// The change count goes up even when there is no bitmap, so a change of view is counted either
// way. The bitmap object is emptied but kept.
void TDIZCursor::DisableRecordBitmap()
{
    ++FViewChanges;
    if (FRecordBitmap != nullptr)
        FRecordBitmap->Clear();
}

// Rebuilds the visible fields from table field names, in the order given. Both lists run in
// parallel, and an empty alias keeps the table's name.
void TDIZCursor::ApplyProjection(const rtl::TStrings& fieldNamesList, const rtl::TStrings& aliasList)
{
    const int count = fieldNamesList.Count();
    if (count != aliasList.Count())
        throw EDIZException(ec::ApplyProjectionError, "Error - different list lengths. L1 = %d, L2 = %d",
                            {count, aliasList.Count()});
    if (count == 0)
        throw EDIZException(ec::ApplyProjectionNoFieldsWere, "No fields were specified while setting projection");
    // Every name is checked before the visible fields change.
    std::vector<int32_t> tableFieldNos;
    for (int i = 0; i < count; ++i) {
        int32_t no = FFieldDefs.GetDefNumberByName(fieldNamesList[i]);
        if (no < 0)
            throw EDIZException(ec::ApplyProjectionCannotFindField, "Cannot find field %s", {fieldNamesList[i]});
        tableFieldNos.push_back(no);
    }
    FVisibleFieldDefs.Clear();
    for (int i = 0; i < count; ++i) {
        TDIZFieldDef* def = FVisibleFieldDefs.AddCreated();
        def->Assign(*FFieldDefs.GetFieldDef(tableFieldNos[static_cast<size_t>(i)]));
        // Set after Assign, so that the copied definition cannot overwrite it.
        def->SetFieldNoReference(tableFieldNos[static_cast<size_t>(i)]);
        std::string alias = aliasList[i];
        if (alias.empty())
            continue;
        // The new definition is already in the list under its table name. Without blanking it, a
        // field Price with the alias Price would collide with itself and become Price_1.
        def->SetName("");
        std::string candidate = alias;
        // Three aliases X give X, X_1 and X_2. The loop tests up to count different names while at
        // most count - 1 other definitions exist, so it cannot run out before a free one is found.
        for (int k = 1; k <= count && FVisibleFieldDefs.GetDefNumberByName(candidate) >= 0; ++k)
            candidate = alias + "_" + std::to_string(k);
        def->SetName(candidate);
    }
}

// Keeps the two pointers and copies no key bytes, so the buffers must stay alive for as long as
// the range is set. The plan and the bitmap belong to the former range and go with it.
void TDIZCursor::ApplyRange(uint8_t* startBuffer, uint8_t* endBuffer, int32_t startKeyFieldCount,
                            int32_t endKeyFieldCount, bool startExclusive, bool endExclusive)
{
    FRangeStartBuffer = startBuffer;
    FRangeEndBuffer = endBuffer;
    FRangeStartKeyFieldCount = startKeyFieldCount;
    FRangeEndKeyFieldCount = endKeyFieldCount;
    FRangeStartExclusive = startExclusive;
    FRangeEndExclusive = endExclusive;
    RangeBuffersWritten();
    DropSearchPlan();
    DisableRecordBitmap();
}

// Only the pointers are cleared; field counts and exclusive flags keep their last values, so they
// do not tell whether a range is set.
void TDIZCursor::ResetRange()
{
    FRangeStartBuffer = nullptr;
    FRangeEndBuffer = nullptr;
    RangeBuffersWritten();
    DropSearchPlan();
    DisableRecordBitmap();
}

// A null expression removes the filter. Any other is bound to this cursor before the view is
// reset.
void TDIZCursor::SetSQLFilter(TDIZFilterExpression* filterExpr, TDIZAO* parentQueryAO, TDIZCursor* parentCursor)
{
    FSQLFilterExpression = filterExpr;
    if (filterExpr != nullptr)
        filterExpr->AssignCursor(this, parentQueryAO, parentCursor);
    // Another filter is another view (a new expression may even have the
    // old one's address).
    DropSearchPlan();
    DisableRecordBitmap();
}

// For new values in the same filter. The plan may survive if it accepts the change, but the bitmap
// is cleared regardless, as other rows may match now.
void TDIZCursor::SQLFilterValuesChanged(bool parameters)
{
    if (FSearchPlan && !FSearchPlan->FilterValuesChanged(parameters))
        DropSearchPlan();
    DisableRecordBitmap();
}

// Lays out a record as field values, then the page item ID, then one more byte. The last
// definition is taken to end the values, so definitions must be in ascending offset order. If the
// last field starts at 40 with 8 bytes, the ID goes to 48; were the ID 6 bytes long, a key buffer
// would have 54 bytes and a record 55.
void TDIZCursor::InitRecordBufferLayout()
{
    const int32_t count = FFieldDefs.Count();
    if (count == 0) {
        FFieldValuesOffset = 0;
        FBookmarkOffset = 0;
    } else {
        const TDIZFieldDef* last = FFieldDefs.GetFieldDef(count - 1);
        FFieldValuesOffset = FFieldDefs.GetFieldDef(0)->MemoryOffset();
        FBookmarkOffset = rtl::CheckedAdd(last->MemoryOffset(), last->MemoryDataSize());
    }
    FKeyOffset = FBookmarkOffset;
    FKeyBufferSize = rtl::CheckedAdd(FBookmarkOffset, static_cast<int32_t>(sizeof(TDIZPageItemID)));
    FRecordSize = FKeyBufferSize + 1;
    FRecordBufferSize = FRecordSize;
    FCalculatedFieldsOffset = FRecordSize;
}

// Replaces aliases in the list by table field names, in place. A table field's own name wins over
// an equal alias, and a name found in neither set stays unchanged. With the alias Total for the
// field Amount, Total becomes Amount.
void TDIZCursor::ReplaceVisibleFieldNames(rtl::TStrings& fieldNames) const
{
    for (int i = 0; i < fieldNames.Count(); ++i) {
        std::string name = fieldNames[i];
        if (FFieldDefs.GetDefNumberByName(name) >= 0)
            continue;
        const TDIZFieldDef* visible = FVisibleFieldDefs.GetFieldDefByName(name);
        if (visible == nullptr)
            continue;
        int32_t ref = visible->FieldNoReference();
        if (ref >= 0 && ref < FFieldDefs.Count())
            fieldNames.SetStrings(i, FFieldDefs.GetDef(ref)->Name());
    }
}

}  // namespace engine
