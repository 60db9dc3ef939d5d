/*
 * Implements a session and a table cursor that keep all tables in memory, as lists of raw record
 * buffers with row IDs. Opening a cursor copies the table's definitions into it, while the rows
 * stay in the session's table and are looked up by table name on each use. The cursor's place is
 * CurrentRecordID together with the FirstPosition and LastPosition flags, and moves work out the
 * filtered and sorted row list afresh. Records travel through FCurrentRecordBuffer: LoadRow fills
 * it, and InternalPost checks it and stores a copy. Methods that need rows require an open table
 * and raise otherwise.
 */
#include "engine/base/testsupport/fake_cursor.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/expression_hooks.h"
#include "engine/base/memory_manager.h"
#include "engine/base/unique_names.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

using enum TDIZBaseFieldType;

// The noreturn mark lets callers with a result type, such as Locate, end without a return
// statement.
[[noreturn]] void NotImplemented()
{
    throw EDIZException(30035, "Not implemented yet");
}

// Width of an integer storage type, 0 for any other type.
size_t IntegerWidth(TDIZBaseFieldType type)
{
    switch (type) {
    case bftSignedInt8:
    case bftUnsignedInt8:
        return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
        return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
        return 4;
    case bftSignedInt64:
        return 8;
    // Zero doubles as the mark for a type that is no integer: FillAutoincValues skips such a
    // column, and WriteInteger would copy no bytes.
    default:
        return 0;
    }
}

// Widens the stored value to 64 bits by the type's sign: the byte 0xFF gives -1 as bftSignedInt8
// and 255 as bftUnsignedInt8. memcpy is used because a field may lie at an unaligned address. Any
// type not listed is read as 8 bytes, so the caller must have ruled out non-integers with
// IntegerWidth.
int64_t ReadInteger(const uint8_t* p, TDIZBaseFieldType type)
{
    switch (type) {
    case bftSignedInt8:
        return static_cast<int8_t>(p[0]);
    case bftUnsignedInt8:
        return p[0];
    case bftSignedInt16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case bftUnsignedInt16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case bftSignedInt32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case bftUnsignedInt32: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        int64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

// A value too wide for the type loses its high bytes without an error: 300 written to a one-byte
// column is stored as 44.
void WriteInteger(uint8_t* p, TDIZBaseFieldType type, int64_t value)
{
    // Little-endian: the low bytes of the value.
    std::memcpy(p, &value, IntegerWidth(type));
}

}  // namespace

// ---------------------------------------------------------------------------
// TDIZFakeSession

TDIZFakeSession::TDIZFakeSession() = default;

TDIZFakeSession::~TDIZFakeSession() = default;

void TDIZFakeSession::CreateDatabase()
{
    if (FConnected)
        throw EDIZException(20092, "Cannot create database. Database is already open");
}

void TDIZFakeSession::GetTablesList(rtl::TStrings& list)
{
    list.Clear();
    for (const auto& table : FTables)
        list.Add(table->Name);
}

// Saves a full copy of each table's rows under the table's name. Definitions and the LastAutoinc
// and NextPageNo counters are not saved, so Rollback leaves them as they are. The flag is set
// last, so a copy that throws does not leave a transaction open.
void TDIZFakeSession::StartTransaction()
{
    FSnapshot.clear();
    for (const auto& table : FTables)
        FSnapshot.emplace_back(table->Name, table->Rows);
    FInTransaction = true;
}

void TDIZFakeSession::Commit(bool doFlushBuffers)
{
    CheckInTransaction();
    // Changes are made directly in the tables' rows, so committing them means no more than giving
    // up the saved copy.
    FSnapshot.clear();
    if (doFlushBuffers)
        FlushBuffers();
    FInTransaction = false;
}

void TDIZFakeSession::Rollback()
{
    CheckInTransaction();
    // Tables are found again by their saved names, and one that no longer exists is passed over. A
    // table added under a new name since the start has no snapshot and keeps its rows.
    for (auto& [name, rows] : FSnapshot)
        if (TDIZFakeTable* table = FindTable(name))
            table->Rows = std::move(rows);
    FSnapshot.clear();
    FInTransaction = false;
}

TDIZFakeTable* TDIZFakeSession::FindTable(const std::string& name) const
{
    for (const auto& table : FTables)
        if (rtl::AnsiSameText(table->Name, name))
            return table.get();
    return nullptr;
}

// Replaces a table of the same name, compared without regard to case, so references to the old one
// end here. Each table has its own heap block, so references to other tables stay valid when the
// list grows.
TDIZFakeTable& TDIZFakeSession::AddTable(const std::string& name)
{
    RemoveTable(name);
    FTables.push_back(std::make_unique<TDIZFakeTable>());
    FTables.back()->Name = name;
    return *FTables.back();
}

void TDIZFakeSession::RemoveTable(const std::string& name)
{
    std::erase_if(FTables, [&](const auto& table) { return rtl::AnsiSameText(table->Name, name); });
}

// ---------------------------------------------------------------------------
// TDIZFakeCursor

TDIZFakeCursor::TDIZFakeCursor(TDIZFakeSession* session) : TDIZCursor(session) {}

// The session must outlive an open cursor, because closing can remove a table from it.
TDIZFakeCursor::~TDIZFakeCursor()
{
    CloseTable();
}

// Works on a closed cursor too, unlike OpenTable. The caller passes the error code so that each
// operation reports its own.
TDIZFakeTable& TDIZFakeCursor::ExistingTable(int32_t notFoundCode) const
{
    TDIZFakeTable* table = FakeSession().FindTable(FTableName);
    if (table == nullptr)
        throw EDIZException(notFoundCode, "Table '%s' not found", {FTableName});
    return *table;
}

// The table is looked up by name on every call and no pointer is kept in the cursor. If another
// cursor has removed the table meanwhile, the result is an exception, not a dangling reference.
TDIZFakeTable& TDIZFakeCursor::OpenTable() const
{
    TDIZFakeTable* table = FIsOpen ? FakeSession().FindTable(FTableName) : nullptr;
    if (table == nullptr)
        throw EDIZException(10028, "Table not found, table name = %s", {FTableName});
    return *table;
}

// An id of 0 or less counts as not assigned, and positive ids are kept, so the method can run
// again after each added index. The ids matter later: CurrentIndex finds an index by its id, and
// the session files the last autoincrement value under the field's id.
void TDIZFakeCursor::AssignObjectIDs(TDIZFakeTable& table)
{
    for (int32_t i = 0; i < table.FieldDefs.Count(); ++i)
        if (table.FieldDefs.GetDef(i)->ObjectID() <= 0)
            table.FieldDefs.GetDef(i)->SetObjectID(FakeSession().NewObjectID());
    for (int32_t i = 0; i < table.IndexDefs.Count(); ++i)
        if (table.IndexDefs.GetDef(i)->ObjectID() <= 0)
            table.IndexDefs.GetDef(i)->SetObjectID(FakeSession().NewObjectID());
}

void TDIZFakeCursor::CreateTable(const TDIZFieldDefs& fieldDefs, const TDIZIndexDefs& indexDefs,
                                 const TDIZConstraintDefs& constraintDefs)
{
    CloseTable();
    TDIZFakeTable& table = FakeSession().AddTable(FTableName);
    table.FieldDefs.Assign(fieldDefs);
    table.FieldDefs.RecalcFieldOffsets();
    table.IndexDefs.Assign(indexDefs);
    table.ConstraintDefs.Assign(constraintDefs);
    AssignObjectIDs(table);
}

void TDIZFakeCursor::DeleteTable()
{
    CloseTable();
    TDIZFakeTable& table = ExistingTable(20132);
    // Drops the autoincrement values that this session holds for the table's fields. It has to
    // come before RemoveTable, which destroys the definitions the ids are read from.
    for (int32_t i = 0; i < table.FieldDefs.Count(); ++i)
        FSession->DeleteObject(table.FieldDefs.GetDef(i)->ObjectID());
    FakeSession().RemoveTable(FTableName);
}

void TDIZFakeCursor::EmptyTable()
{
    CloseTable();
    ExistingTable(20133).Rows.clear();
}

void TDIZFakeCursor::RenameTable(const std::string& newTableName)
{
    CloseTable();
    TDIZFakeTable& table = ExistingTable(20134);
    if (newTableName == FTableName)
        throw EDIZException(30452, "Cannot rename table '%s' into itself", {FTableName});
    // The lookup ignores case, so renaming "Orders" to "ORDERS" finds the table itself, and this
    // is allowed. Only a different table under the new name is a conflict.
    TDIZFakeTable* other = FakeSession().FindTable(newTableName);
    if (other != nullptr && other != &table)
        throw EDIZException(30451, "Table %s already exists", {newTableName});
    table.Name = newTableName;
    // Later lookups go by FTableName, so it has to follow the table's new name.
    FTableName = newTableName;
}

void TDIZFakeCursor::InternalInitFieldDefs()
{
    TDIZFakeTable& table = ExistingTable(10028);
    FFieldDefs.Assign(table.FieldDefs);
    FFieldDefs.RecalcFieldOffsets();
    InitRecordBufferLayout();
    // Outside a projection the visible fields mirror the full list one to one, with visible field
    // i referring to field i. While a projection is being set, the visible list is left alone so
    // that the chosen fields survive.
    if (!FSettingProjection) {
        FVisibleFieldDefs.Assign(FFieldDefs);
        for (int32_t i = 0; i < FVisibleFieldDefs.Count(); ++i)
            FVisibleFieldDefs.GetFieldDef(i)->SetFieldNoReference(i);
    }
    FConstraintDefs.Assign(table.ConstraintDefs);
}

void TDIZFakeCursor::OpenTableByFieldDefs(const TDIZFieldDefs* fieldDefs, const TDIZIndexDefs* indexDefs,
                                          const TDIZConstraintDefs* constraintDefs)
{
    if (FIsOpen)
        return;
    // A missing table is created only in design mode and only when field definitions are given.
    // Null index or constraint lists then count as empty ones.
    if (FakeSession().FindTable(FTableName) == nullptr) {
        if (!FIsDesignMode || fieldDefs == nullptr)
            throw EDIZException(10028, "Table not found, table name = %s", {FTableName});
        TDIZIndexDefs noIndexes;
        TDIZConstraintDefs noConstraints;
        CreateTable(*fieldDefs, indexDefs != nullptr ? *indexDefs : noIndexes,
                    constraintDefs != nullptr ? *constraintDefs : noConstraints);
    }
    InternalInitFieldDefs();
    FIndexDefs.Assign(ExistingTable(10028).IndexDefs);
    FBLOBStreams.clear();
    FRecordBitmap = std::make_unique<TDIZFakeRecordBitmap>();
    // The cursor starts before the first row: grmNext gives the first row and grmPrior gives
    // grrBOF. CurrentRecordID may still hold an old ID, which these moves do not compare while
    // FirstPosition is set.
    FirstPosition = true;
    LastPosition = false;
    FIsOpen = true;
    SetIndexName(FIndexName);
}

void TDIZFakeCursor::CloseTable()
{
    // Closing twice is harmless, which lets CreateTable, DeleteTable and the destructor call this
    // without asking whether the table is open.
    if (!FIsOpen)
        return;
    FFieldDefs.Clear();
    if (!FSettingProjection)
        FVisibleFieldDefs.Clear();
    FConstraintDefs.Clear();
    FIndexDefs.Clear();
    FFilterExpression.reset();
    FRecordBitmap.reset();
    FBLOBStreams.clear();
    FIsOpen = false;
    // In design mode an in-memory or temporary table lives only as long as it is open, so its rows
    // and definitions go with it.
    if (FIsDesignMode && (FInMemory || FTemporary))
        FakeSession().RemoveTable(FTableName);
}

void TDIZFakeCursor::LockTableData()
{
    if (!FIsOpen)
        throw EDIZException(10260, NilPointerMessage);
    // Only a counter moves here; nothing waits and no other cursor is kept out.
    ++TableDataLocks;
}

void TDIZFakeCursor::UnlockTableData()
{
    if (!FIsOpen)
        throw EDIZException(10261, NilPointerMessage);
    --TableDataLocks;
}

// The lock is granted whatever its type, since no conflict between cursors is modelled. The one
// failure is a cursor that is not open.
bool TDIZFakeCursor::LockTable(TDIZLockType, int32_t, int32_t, bool)
{
    if (!FIsOpen)
        throw EDIZException(20221, "Pointer is nil");
    return true;
}

bool TDIZFakeCursor::UnlockTable(TDIZLockType, bool)
{
    if (!FIsOpen)
        throw EDIZException(20222, "Pointer is nil");
    return true;
}

void TDIZFakeCursor::RenameField(const std::string& fieldName, const std::string& newFieldName)
{
    TDIZCursor::RenameField(fieldName, newFieldName);
    TDIZFakeTable& table = OpenTable();
    // The stored definition is still found under the old name here. After the change the cursor's
    // own field lists are built again from the table, so both sides show the new name.
    table.FieldDefs.GetDefByName(fieldName)->SetName(newFieldName);
    InternalInitFieldDefs();
}

TDIZIndexDefs& TDIZFakeCursor::GetIndexDefs()
{
    // The copy is renewed on each call because another cursor on the same table may have changed
    // its indexes. On a closed cursor the list is returned as it stands, which is empty after
    // CloseTable.
    if (TDIZFakeTable* table = FIsOpen ? FakeSession().FindTable(FTableName) : nullptr)
        FIndexDefs.Assign(table->IndexDefs);
    return FIndexDefs;
}

// Sorting and key search read the cursor's copies, not the table's lists. Every method that
// changes the table's indexes therefore ends with this call, or CurrentIndex would go on using the
// old definitions.
void TDIZFakeCursor::RefreshDefinitionCopies()
{
    TDIZFakeTable& table = OpenTable();
    FIndexDefs.Assign(table.IndexDefs);
    FConstraintDefs.Assign(table.ConstraintDefs);
    SetIndexName(FIndexName);
}

void TDIZFakeCursor::AddIndex(const TDIZIndexDef& indexDef)
{
    TDIZFakeTable& table = OpenTable();
    if (FIndexDefs.GetDefByName(indexDef.Name()) != nullptr)
        throw EDIZException(20022, "Cannot create index '%s'. Index already exists", {indexDef.Name()});
    table.IndexDefs.AddCreated()->Assign(indexDef);
    // The id must be assigned before the copies are refreshed; otherwise the cursor's copy would
    // lack the id by which CurrentIndex finds it.
    AssignObjectIDs(table);
    RefreshDefinitionCopies();
}

void TDIZFakeCursor::DeleteIndex(const std::string& name)
{
    TDIZFakeTable& table = OpenTable();
    // The index must be known both to this cursor and to the table. The second test covers an
    // index that another cursor has already dropped, and it keeps a negative number away from
    // Delete.
    if (FIndexDefs.GetDefByName(name) == nullptr || table.IndexDefs.GetDefNumberByName(name) < 0)
        throw EDIZException(20021, "Cannot delete index '%s'. Index not found", {name});
    table.IndexDefs.Delete(table.IndexDefs.GetDefNumberByName(name));
    RefreshDefinitionCopies();
}

void TDIZFakeCursor::DeleteAllIndexes()
{
    OpenTable().IndexDefs.Clear();
    RefreshDefinitionCopies();
}

std::string TDIZFakeCursor::FindOrCreateIndex(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                                              rtl::TStrings& caseSensitivityList, bool& isCreated)
{
    TDIZFakeTable& table = OpenTable();
    ReplaceVisibleFieldNames(fieldNames);
    int32_t id = table.IndexDefs.FindIndex(&fieldNames, &ascDescList, &caseSensitivityList, FSession->FSessionID,
                                           &table.FieldDefs);
    // A result of -1 means that no index fits. The new one gets a unique name and is marked
    // temporary with this session's id, the same id that the search was given. A found index is
    // reported by its name and nothing is added.
    isCreated = id == -1;
    std::string name;
    if (isCreated) {
        TDIZIndexDef* def = table.IndexDefs.AddCreated();
        def->AssignByNames(fieldNames, ascDescList, caseSensitivityList);
        def->SetName(MakeUniqueNameWithGUID(TemporaryIndexPrefix));
        def->SetTemporary(true);
        def->SetSessionID(FSession->FSessionID);
        AssignObjectIDs(table);
        name = def->Name();
    } else {
        name = table.IndexDefs.GetDefByObjectId(id)->Name();
    }
    RefreshDefinitionCopies();
    return name;
}

bool TDIZFakeCursor::IndexExists(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                                 rtl::TStrings& caseSensitivityList)
{
    TDIZFakeTable& table = OpenTable();
    ReplaceVisibleFieldNames(fieldNames);
    return table.IndexDefs.IsIndexExists(&fieldNames, &ascDescList, &caseSensitivityList, FSession->FSessionID,
                                         &table.FieldDefs);
}

void TDIZFakeCursor::InternalInitRecord(uint8_t* recordBuffer, bool insertMode)
{
    int32_t nullFlags = FFieldDefs.NullFlagsSize();
    // Setting all the flag bits makes every field null, and the data area is zeroed. With 2 flag
    // bytes and a buffer of 20, that is 2 bytes of 0xFF followed by 18 zeros.
    std::memset(recordBuffer, 0xFF, static_cast<size_t>(nullFlags));
    std::memset(recordBuffer + nullFlags, 0, static_cast<size_t>(FFieldDefs.GetMemoryRecordBufferSize() - nullFlags));
    if (!insertMode || FTemporary)
        return;
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TDIZFieldDef* def = FFieldDefs.GetFieldDef(i);
        // Fields without a default stay null. An expression is evaluated only if DefaultValue is
        // not null as well, and its result then takes the place of the fixed value.
        if (def->DefaultValue().IsNull())
            continue;
        TDIZVariant value;
        if (def->DefaultValueExpr() != nullptr)
            def->DefaultValueExpr()->GetValue(value);
        else
            value.Assign(def->DefaultValue(), true);
        SetFieldValue(value, i, true, recordBuffer);
    }
}

// Overwrites the record buffer with the stored row, then puts the row's ID and a flag byte in the
// bookmark area, where InternalDelete reads the ID back. It does not touch CurrentRecordID or the
// position flags: VisibleRows uses it for filtering and must not move the cursor. Callers that do
// move set them afterwards.
bool TDIZFakeCursor::LoadRow(size_t rowIndex)
{
    const TDIZFakeTable& table = OpenTable();
    if (FCurrentRecordBuffer == nullptr || rowIndex >= table.Rows.size())
        return false;
    const TDIZFakeTable::Row& row = table.Rows[rowIndex];
    std::memcpy(FCurrentRecordBuffer, row.Data.data(), row.Data.size());
    std::memcpy(FCurrentRecordBuffer + FBookmarkOffset, &row.ID, sizeof row.ID);
    FCurrentRecordBuffer[FBookmarkOffset + sizeof row.ID] = BookmarkFlagCurrent;
    return true;
}

const TDIZIndexDef* TDIZFakeCursor::CurrentIndex() const
{
    // Without an index CompareKeys finds all records equal, and the order falls back to the row
    // IDs.
    if (FIndexID == -1)
        return nullptr;
    return static_cast<const TDIZIndexDef*>(FIndexDefs.GetDefByObjectId(FIndexID));
}

int TDIZFakeCursor::CompareKeys(const uint8_t* left, const uint8_t* right, int32_t columnCount) const
{
    const TDIZIndexDef* index = CurrentIndex();
    if (index == nullptr)
        return 0;
    // Clipping to the index's own columns allows a key with fewer fields, which compares only the
    // leading columns, and stops a larger count from running past the last column.
    columnCount = std::min(columnCount, index->ColumnCount());
    for (int32_t c = 0; c < columnCount; ++c) {
        const TDIZIndexColumn& column = index->GetColumn(c);
        int32_t fieldNo = FFieldDefs.GetDefNumberByName(column.FieldName);
        if (fieldNo < 0)
            continue;
        const TDIZFieldDef* def = FFieldDefs.GetFieldDef(fieldNo);
        bool leftNull = IsRecordFieldNull(left, fieldNo), rightNull = IsRecordFieldNull(right, fieldNo);
        int order = 0;
        if (leftNull || rightNull) {
            order = leftNull == rightNull ? 0 : (leftNull ? -1 : 1);  // nulls first
        } else {
            TDIZVariant a, b;
            a.SetData(left + def->MemoryOffset(), def->MemoryDataSize(), def->BaseFieldType(), false);
            b.SetData(right + def->MemoryOffset(), def->MemoryDataSize(), def->BaseFieldType(), false);
            TDIZCompareResult result = a.Compare(b, false, column.CaseInsensitive, false);
            order = result == TDIZCompareResult::cmprLower ? -1 : (result == TDIZCompareResult::cmprGreater ? 1 : 0);
        }
        // The first column that differs decides. Descending turns the whole result round, nulls
        // included: null against 5 gives -1 in an ascending column and 1 in a descending one, so
        // nulls come last there.
        if (order != 0)
            return column.Descending ? -order : order;
    }
    return 0;
}

int TDIZFakeCursor::CompareOrder(const uint8_t* left, const TDIZPageItemID& leftID, const uint8_t* right,
                                 const TDIZPageItemID& rightID) const
{
    const TDIZIndexDef* index = CurrentIndex();
    int order = index != nullptr ? CompareKeys(left, right, index->ColumnCount()) : 0;
    if (order != 0)
        return order;
    // The row ID breaks ties, so two different rows never compare as equal. GetRecordBuffer
    // depends on this: with two rows of key 5 on pages 1 and 2, the next row after the first is
    // the second, where a comparison by key alone would skip it.
    auto ids = leftID <=> rightID;
    return ids < 0 ? -1 : (ids > 0 ? 1 : 0);
}

std::vector<size_t> TDIZFakeCursor::VisibleRows()
{
    const TDIZFakeTable& table = OpenTable();
    std::vector<size_t> rows;
    for (size_t i = 0; i < table.Rows.size(); ++i) {
        // FilterRecord judges the record in FCurrentRecordBuffer, so filtering overwrites that
        // buffer and leaves the last tested row in it. Without a record buffer LoadRow fails and a
        // filtered list is empty.
        if (FilterRecord) {
            if (!LoadRow(i) || !FilterRecord(FCurrentRecordBuffer, Dataset))
                continue;
        }
        rows.push_back(i);
    }
    // The list holds positions in table.Rows, valid until a row is added or erased. Without an
    // index it keeps storage order, which agrees with CompareOrder because InternalPost appends
    // rows with rising IDs.
    if (CurrentIndex() != nullptr)
        std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
            return CompareOrder(table.Rows[a].Data.data(), table.Rows[a].ID, table.Rows[b].Data.data(),
                                table.Rows[b].ID) < 0;
        });
    return rows;
}

int64_t TDIZFakeCursor::FindRow(const TDIZPageItemID& id) const
{
    const TDIZFakeTable& table = OpenTable();
    for (size_t i = 0; i < table.Rows.size(); ++i)
        if (table.Rows[i].ID == id)
            return static_cast<int64_t>(i);
    return -1;
}

int64_t TDIZFakeCursor::GetRecordCount()
{
    return static_cast<int64_t>(VisibleRows().size());
}

TDIZGetRecordResult TDIZFakeCursor::GetRecordBuffer(TDIZGetRecordMode mode)
{
    const TDIZFakeTable& table = OpenTable();
    if (FCurrentRecordBuffer == nullptr)
        return TDIZGetRecordResult::grrError;
    // Where the cursor stands: the current record as stored, or as the
    // buffer holds it when it is gone.
    int64_t currentRow = FindRow(CurrentRecordID);
    // A copy is needed, and it must be taken before VisibleRows runs, because filtering reuses the
    // record buffer. It also lets a move start from a deleted row: if the row with page 3 is gone,
    // grmNext still finds page 4 and grmPrior page 2.
    std::vector<uint8_t> current =
        currentRow >= 0
            ? table.Rows[static_cast<size_t>(currentRow)].Data
            : std::vector<uint8_t>(FCurrentRecordBuffer, FCurrentRecordBuffer + FFieldDefs.GetMemoryRecordBufferSize());
    std::vector<size_t> rows = VisibleRows();
    auto orderAgainstCurrent = [&](size_t row) {
        return CompareOrder(table.Rows[row].Data.data(), table.Rows[row].ID, current.data(), CurrentRecordID);
    };
    int64_t target = -1;
    switch (mode) {
    case TDIZGetRecordMode::grmCurrent:
        if (FirstPosition)
            return TDIZGetRecordResult::grrBOF;
        if (LastPosition)
            return TDIZGetRecordResult::grrEOF;
        // The current row must still be in the visible list. If it was deleted or the filter now
        // rejects it, the result is grrError and the cursor does not slide to a neighbour.
        for (size_t k = 0; k < rows.size(); ++k)
            if (table.Rows[rows[k]].ID == CurrentRecordID)
                target = static_cast<int64_t>(k);
        if (target < 0)
            return TDIZGetRecordResult::grrError;
        break;
    case TDIZGetRecordMode::grmNext:
        if (LastPosition)
            return TDIZGetRecordResult::grrEOF;
        // The list is sorted, so the first row that compares greater is the nearest one. From
        // before the first row, any row will do and the scan stops at once.
        for (size_t k = 0; k < rows.size() && target < 0; ++k)
            if (FirstPosition || orderAgainstCurrent(rows[k]) > 0)
                target = static_cast<int64_t>(k);
        if (target < 0) {
            FirstPosition = false;
            LastPosition = true;
            return TDIZGetRecordResult::grrEOF;
        }
        break;
    case TDIZGetRecordMode::grmPrior:
        if (FirstPosition)
            return TDIZGetRecordResult::grrBOF;
        // Testing k before lowering it lets the unsigned counter run down to 0 and also copes with
        // an empty list. The scan goes backwards so that the nearest smaller row is met first.
        for (size_t k = rows.size(); k-- > 0 && target < 0;)
            if (LastPosition || orderAgainstCurrent(rows[k]) < 0)
                target = static_cast<int64_t>(k);
        if (target < 0) {
            FirstPosition = true;
            LastPosition = false;
            return TDIZGetRecordResult::grrBOF;
        }
        break;
    }
    // The target is a place in the visible list, not in the table: with rows {4, 0, 2} and target
    // 1, table row 0 is loaded.
    size_t row = rows[static_cast<size_t>(target)];
    if (!LoadRow(row))
        return TDIZGetRecordResult::grrError;
    CurrentRecordID = table.Rows[row].ID;
    FirstPosition = false;
    LastPosition = false;
    return TDIZGetRecordResult::grrOK;
}

void TDIZFakeCursor::SetRecNo(int64_t value)
{
    std::vector<size_t> rows = VisibleRows();
    if (rows.empty())
        return;
    // Record numbers start at 1 and are forced into range: with 3 visible rows, 0 goes to the
    // first and 9 to the third. An empty list has already returned, as clamp needs a lower bound
    // that is not above the upper one.
    value = std::clamp<int64_t>(value, 1, static_cast<int64_t>(rows.size()));
    size_t row = rows[static_cast<size_t>(value - 1)];
    LoadRow(row);
    CurrentRecordID = OpenTable().Rows[row].ID;
    FirstPosition = false;
    LastPosition = false;
}

// Gives the 1-based place in the filtered and sorted list, or -1 when the cursor stands before the
// first row, after the last one, or on a row that is not visible.
int64_t TDIZFakeCursor::GetRecNo()
{
    if (FirstPosition || LastPosition)
        return -1;
    std::vector<size_t> rows = VisibleRows();
    const TDIZFakeTable& table = OpenTable();
    for (size_t k = 0; k < rows.size(); ++k)
        if (table.Rows[rows[k]].ID == CurrentRecordID)
            return static_cast<int64_t>(k) + 1;
    return -1;
}

int TDIZFakeCursor::CompareRecordsOrder(const TDIZPageItemID& recordID1, const TDIZPageItemID& recordID2)
{
    const TDIZFakeTable& table = OpenTable();
    int64_t row1 = FindRow(recordID1), row2 = FindRow(recordID2);
    if (CurrentIndex() != nullptr) {
        // A record that cannot be read sorts first on the left, last on the
        // right.
        if (row1 < 0)
            return -1;
        if (row2 < 0)
            return 1;
        return CompareOrder(table.Rows[static_cast<size_t>(row1)].Data.data(), recordID1,
                            table.Rows[static_cast<size_t>(row2)].Data.data(), recordID2);
    }
    // Without an index the IDs alone decide, so here the two records need not exist.
    auto order = recordID1 <=> recordID2;
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void TDIZFakeCursor::InternalFirst()
{
    // No row is loaded here. The cursor is set before the first row, and the following
    // GetRecordBuffer with grmNext fetches it; InternalLast pairs with grmPrior in the same way.
    FirstPosition = true;
    LastPosition = false;
}

void TDIZFakeCursor::InternalLast()
{
    FirstPosition = false;
    LastPosition = true;
}

void TDIZFakeCursor::InternalEdit()
{
    // Editing, posting and deleting report many refusals through FErrorCode, so the caller has to
    // read it after the call.
    FErrorCode = FTemporary ? CursorResultTemporaryUpdate : CursorResultOK;
}

// Edits stay in the record buffer until InternalPost, so there is no stored change to undo.
void TDIZFakeCursor::InternalCancel(bool)
{
    FErrorCode = CursorResultOK;
}

void TDIZFakeCursor::FillAutoincValues(TDIZFakeTable& table)
{
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
        const TDIZFieldDef* def = FFieldDefs.GetFieldDef(i);
        if (!IsAutoincAdvancedFieldType(def->AdvancedFieldType()) || IntegerWidth(def->BaseFieldType()) == 0)
            continue;
        uint8_t* area = FCurrentRecordBuffer + def->MemoryOffset();
        int64_t value;
        if (IsRecordFieldNull(FCurrentRecordBuffer, i)) {
            // With an initial value of 10 and an increment of 5, the first row gets 10 and the
            // next 15. With an initial value of 0 the first row gets 5. The counter belongs to the
            // table, so several autoincrement columns draw on the same one.
            value = table.LastAutoinc == 0 && def->AutoincInitialValue() != 0
                        ? def->AutoincInitialValue()
                        : table.LastAutoinc + def->AutoincIncrement();
            WriteInteger(area, def->BaseFieldType(), value);
            // The null flag is separate from the data; if it stayed set, the new number would
            // still count as null and a not-null constraint would refuse it.
            SetRecordFieldNull(FCurrentRecordBuffer, i, false);
        } else {
            value = ReadInteger(area, def->BaseFieldType());
        }
        // A value given by the caller moves the counter only upwards: after an explicit 100 the
        // next number is 105 with an increment of 5, while an explicit 3 changes nothing.
        table.LastAutoinc = std::max(table.LastAutoinc, value);
        // The session takes ownership and replaces the value it held for this field;
        // LastAutoincValue reads it from there.
        FSession->SetObject(new TDIZSessionNamedObjectSequenceValue(def->ObjectID(), value));
    }
}

void TDIZFakeCursor::InternalPost(bool toInsert)
{
    FErrorCode = CursorResultOK;
    FErrorMessage.clear();
    TDIZFakeTable& table = OpenTable();
    if (FCurrentRecordBuffer == nullptr) {
        FErrorCode = toInsert ? CursorResultInsertFailed : CursorResultUpdateFailed;
        return;
    }
    // Numbers are filled in before the constraints are checked, so an autoincrement column that
    // must not be null passes. A row refused afterwards is not stored, but the counter keeps its
    // advance.
    if (toInsert)
        FillAutoincValues(table);
    if (!CheckConstraints(toInsert)) {
        FErrorCode = CursorResultMessage;
        return;
    }
    size_t size = static_cast<size_t>(FFieldDefs.GetMemoryRecordBufferSize());
    std::vector<uint8_t> data(FCurrentRecordBuffer, FCurrentRecordBuffer + size);
    if (toInsert) {
        // The new ID goes into the row, into the buffer's bookmark and into CurrentRecordID, so
        // the cursor stands on the inserted row and a delete straight after it finds the right
        // one.
        TDIZPageItemID id {table.NextPageNo++, 0};
        table.Rows.push_back({id, std::move(data)});
        std::memcpy(FCurrentRecordBuffer + FBookmarkOffset, &id, sizeof id);
        FCurrentRecordBuffer[FBookmarkOffset + sizeof id] = BookmarkFlagInserted;
        CurrentRecordID = id;
        FirstPosition = false;
        LastPosition = false;
        return;
    }
    // An update goes to the row named by CurrentRecordID and keeps its ID. If that row has been
    // deleted meanwhile, the post fails and does not insert it again.
    int64_t row = FindRow(CurrentRecordID);
    if (row < 0) {
        FErrorCode = CursorResultUpdateFailed;
        return;
    }
    table.Rows[static_cast<size_t>(row)].Data = std::move(data);
}

void TDIZFakeCursor::InternalDelete()
{
    FErrorCode = CursorResultOK;
    if (FTemporary) {
        FErrorCode = CursorResultTemporaryDelete;
        return;
    }
    TDIZFakeTable& table = OpenTable();
    TDIZPageItemID id {};
    // The row to delete is named by the bookmark in the buffer, not by CurrentRecordID, so the
    // buffer must hold a loaded or newly inserted record.
    if (FCurrentRecordBuffer != nullptr)
        std::memcpy(&id, FCurrentRecordBuffer + FBookmarkOffset, sizeof id);
    int64_t row = FCurrentRecordBuffer != nullptr ? FindRow(id) : -1;
    if (row < 0) {
        FErrorCode = CursorResultDeleteFailed;
        return;
    }
    // Later rows move down by one, so row positions taken earlier no longer hold, while IDs do.
    // CurrentRecordID and the buffer are left alone, which lets the next move go on from the
    // deleted place.
    table.Rows.erase(table.Rows.begin() + row);
}

void TDIZFakeCursor::ApplyDistinct(rtl::TStrings&, rtl::TStrings&, rtl::TStrings&)
{
    NotImplemented();
}

void TDIZFakeCursor::ActivateFilters(const std::string&, bool, bool)
{
    NotImplemented();
}

void TDIZFakeCursor::DeactivateFilters()
{
    // The FilterRecord callback is not affected and goes on hiding rows.
    FFilterExpression.reset();
    DisableRecordBitmap();
}

bool TDIZFakeCursor::Locate(const std::string&, rtl::Variant&, bool, bool)
{
    NotImplemented();
}

bool TDIZFakeCursor::FindKey(TDIZSearchCondition searchCondition)
{
    if (CurrentIndex() == nullptr || FKeyBuffer == nullptr)
        return false;
    const TDIZFakeTable& table = OpenTable();
    std::vector<size_t> rows = VisibleRows();
    // Only the first FKeyFieldCount columns are compared and the row ID plays no part, so all rows
    // that share those columns count as equal to the key.
    auto keyOrder = [&](size_t row) { return CompareKeys(table.Rows[row].Data.data(), FKeyBuffer, FKeyFieldCount); };
    int64_t found = -1;
    switch (searchCondition) {
    // The scan direction settles which of several matches wins. For keys 10, 20, 20, 30 and a
    // search for 20, scGreaterEqual stops at the first 20 and scGreater at 30; from the other end
    // scLowerEqual stops at the second 20 and scLower at 10. In a descending column greater means
    // later in the index order.
    case TDIZSearchCondition::scEqual:
    case TDIZSearchCondition::scGreater:
    case TDIZSearchCondition::scGreaterEqual:
        for (size_t k = 0; k < rows.size() && found < 0; ++k) {
            int order = keyOrder(rows[k]);
            if ((searchCondition == TDIZSearchCondition::scEqual && order == 0) ||
                (searchCondition == TDIZSearchCondition::scGreater && order > 0) ||
                (searchCondition == TDIZSearchCondition::scGreaterEqual && order >= 0))
                found = static_cast<int64_t>(k);
        }
        break;
    case TDIZSearchCondition::scLower:
    case TDIZSearchCondition::scLowerEqual:
        for (size_t k = rows.size(); k-- > 0 && found < 0;) {
            int order = keyOrder(rows[k]);
            if ((searchCondition == TDIZSearchCondition::scLower && order < 0) ||
                (searchCondition == TDIZSearchCondition::scLowerEqual && order <= 0))
                found = static_cast<int64_t>(k);
        }
        break;
    case TDIZSearchCondition::scNone:
        break;
    }
    // A failed search leaves CurrentRecordID and the position flags as they were.
    if (found < 0)
        return false;
    size_t row = rows[static_cast<size_t>(found)];
    LoadRow(row);
    CurrentRecordID = table.Rows[row].ID;
    FirstPosition = false;
    LastPosition = false;
    return true;
}

bool TDIZFakeCursor::IsAnyRecordMatchCondition(const std::string&, TDIZDataOperator, const TDIZVariant&)
{
    NotImplemented();
}

TDIZStream* TDIZFakeCursor::InternalCreateBlobStream(bool, bool, int32_t, TDIZBLOBOpenMode, bool)
{
    NotImplemented();
}

void TDIZFakeCursor::InternalCloseBLOB(int32_t)
{
    NotImplemented();
}

void TDIZFakeCursor::ClearBLOBStreams(bool)
{
    FBLOBStreams.clear();
}

int64_t TDIZFakeCursor::LastAutoincValue(int32_t fieldNo)
{
    if (fieldNo < 0 || fieldNo >= FFieldDefs.Count())
        throw EDIZException(20191, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {fieldNo, FFieldDefs.Count()});
    const TDIZFieldDef* def = FFieldDefs.GetFieldDef(fieldNo);
    // Reads what this session last posted, not the table's counter, so it raises until the session
    // has inserted a row. The cast gives null both for no object and for an object of another
    // kind.
    auto* value = dynamic_cast<TDIZSessionNamedObjectSequenceValue*>(FSession->GetObjectByID(def->ObjectID()));
    if (value == nullptr)
        throw EDIZException(30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                            {def->Name()});
    return value->Value();
}

void TDIZFakeCursor::BeginBatchUpdate()
{
    // Inside a transaction the batch calls leave the flag as it is.
    if (!FSession->InTransaction())
        FBatchUpdate = true;
}

void TDIZFakeCursor::EndBatchUpdate()
{
    if (!FSession->InTransaction() && FBatchUpdate)
        FBatchUpdate = false;
}

// Has the same effect as EndBatchUpdate: posted rows are already in the table and are not taken
// back.
void TDIZFakeCursor::CancelBatchUpdate()
{
    if (!FSession->InTransaction() && FBatchUpdate)
        FBatchUpdate = false;
}

bool TDIZFakeCursor::CheckConstraints(bool)
{
    for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
        const TDIZConstraintDef* constraint = FConstraintDefs.GetConstraintDef(i);
        TDIZConstraintType type = constraint->ConstraintType();
        // Other kinds of constraint are passed over and never refuse a record. The test must stay
        // ahead of the cast below, which suits only these two kinds.
        if (type != TDIZConstraintType::ctNotNull && type != TDIZConstraintType::ctCheck)
            continue;
        const auto& column = static_cast<const TDIZConstraintDefNotNull&>(*constraint);
        int32_t fieldNo = FFieldDefs.GetDefNumberByName(column.ColumnName());
        if (fieldNo < 0)
            continue;
        bool isNull = IsRecordFieldNull(FCurrentRecordBuffer, fieldNo);
        if (type == TDIZConstraintType::ctNotNull) {
            if (isNull) {
                FErrorMessage = "Field '" + column.ColumnName() + "' must have a value";
                return false;
            }
            continue;
        }
        // A null value passes a range check; only a not-null constraint can refuse it.
        if (isNull)
            continue;
        const auto& check = static_cast<const TDIZConstraintDefCheck&>(*constraint);
        const TDIZFieldDef* def = FFieldDefs.GetFieldDef(fieldNo);
        TDIZVariant value;
        value.SetData(FCurrentRecordBuffer + def->MemoryOffset(), def->MemoryDataSize(), def->BaseFieldType(), false);
        // Both bounds are inclusive and a null bound is open: with 1 and 10, the values 1 and 10
        // pass and 11 fails; with no minimum, -5 passes too. The first constraint that fails ends
        // the check, so FErrorMessage speaks of that one alone.
        bool belowMin = !check.MinValue().IsNull() &&
                        value.Compare(check.MinValue(), false, false, false) == TDIZCompareResult::cmprLower;
        bool aboveMax = !check.MaxValue().IsNull() &&
                        value.Compare(check.MaxValue(), false, false, false) == TDIZCompareResult::cmprGreater;
        if (belowMin || aboveMax) {
            FErrorMessage = "Field '" + column.ColumnName() + "' is out of its range";
            return false;
        }
    }
    return true;
}

void TDIZFakeCursor::CopyBLOBFieldValue(int32_t, TDIZCursor&, int32_t)
{
    NotImplemented();
}

}  // namespace engine
