/*
 * Implements the table dataset, which ties a component to one engine table and works on it through
 * a local cursor: opening, index choice, key searches, ranges, master-detail links and structure
 * changes. Searches and ranges run through key buffers: the dataset goes into dsSetKey, field
 * writes fill the current buffer, and the search or SetCursorRange then hands it to the cursor.
 * Field and index definitions are kept in parallel lists (plain, Adv and DIZ) that are converted
 * into one another, and IndexDefs().Updated tells whether the index list must be read again. Work
 * on a closed table uses a short-lived cursor of its own while a DB flag is held on the dataset.
 */
#include "engine/components/table_component.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/expression_hooks.h"
#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "platform/db/db_types.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"

#include <cstring>

namespace engine {

namespace {

// The re-reads after key searches and ranges wait this long for the
// shared table lock (then they run without it).
constexpr int32_t SharedLockTries = 900;
// 900 tries with 100 ms between them come to about 90 seconds of waiting.
constexpr int32_t SharedLockDelayMs = 100;

// Holds a DB flag until the scope is left.
auto HoldDBFlag(TDIZDataSet& dataset, int flag)
{
    // Set before the guard exists: if this raises, there is no flag to give back.
    dataset.SetDBFlag(flag, true);
    // The caller must keep the returned guard in a named variable, since an unnamed one would drop
    // the flag at once.
    return rtl::ScopeExit([&dataset, flag] {
        try {
            dataset.SetDBFlag(flag, false);
        } catch (...) {  // swallowed: the caller cannot act on a failed release; the operation's error matters more
        }
    });
}

}  // namespace

TDIZTable::TDIZTable(data::TComponent* owner)
    : TDIZDataSet(owner), FMasterLink(std::make_unique<data::TMasterDataLink>(this))
{
    // The link is owned by this object, so the captured pointer stays valid for as long as the
    // link can call back.
    FMasterLink->OnMasterChange = [this] { MasterChanged(); };
    FMasterLink->OnMasterDisable = [this] { MasterDisabled(); };
}

TDIZTable::~TDIZTable()
{
    BeginDestroy();
    try {
        // Closed here and not left to the base destructor, because by then calls no longer reach
        // the overrides of this class.
        Close();
    } catch (...) {  // swallowed: a destructor cannot report; closing frees the cursor either way
    }
    // Detached from the master, so that no later change there calls back into a table that is
    // going away.
    FMasterLink->SetDataSource(nullptr);
}

// --- properties ------------------------------------------------------------------------

void TDIZTable::CheckTableName() const
{
    // A name made of blanks counts as missing too.
    if (rtl::Trim(FTableName).empty())
        data::DatabaseError("Missing TableName property", this);
}

void TDIZTable::SetTableName(const std::string& value)
{
    // During loading the name is stored without checks or events, since other properties may not
    // have been set yet.
    if (Loading()) {
        FTableName = value;
        return;
    }
    if (value == FTableName)
        return;
    // This comes after the comparison, so setting the same name again is allowed even on an open
    // table.
    CheckInactive();
    FTableName = value;
    DataEvent(data::dePropertyChange, 0);
}

void TDIZTable::SetExclusive(bool value)
{
    // The value is read when a cursor is created, so a change on an open table would have no
    // effect on its cursor.
    CheckInactive();
    FExclusive = value;
}

void TDIZTable::SetTemporary(bool value)
{
    CheckInactive();
    FTemporary = value;
    // Switching on moves the table to the "TEMP" database. Switching off leaves the database name
    // as it is.
    if (value)
        SetDatabaseName("TEMP");
}

void TDIZTable::DefChanged()
{
    StoreDefs = true;
}

void TDIZTable::DataEvent(data::TDataEvent event, intptr_t info)
{
    // Marked before the event goes on, so that a receiver asking for the index definitions gets
    // them read anew.
    if (event == data::dePropertyChange)
        IndexDefs().Updated = false;
    TDIZDataSet::DataEvent(event, info);
}

bool TDIZTable::DatabaseIsTemporary() const
{
    return Database() != nullptr && Database()->Temporary();
}

bool TDIZTable::DatabaseDisablesTempFiles() const
{
    // The order decides: an in-memory table never uses temporary files, a table in a temporary
    // database follows its own setting, and any other follows its database.
    if (InMemory())
        return true;
    if (DatabaseIsTemporary())
        return FDisableTempFiles;
    return Database() != nullptr && Database()->DisableTempFiles();
}

// --- the cursor ---------------------------------------------------------------------------

std::unique_ptr<TDIZLocalCursor> TDIZTable::PrepareCursor(bool withTempFilesSetting)
{
    TDIZDatabase* database = Database();
    // A missing database, a missing handle and a session that is not a local one all end in the
    // same error below.
    auto* session = database != nullptr ? dynamic_cast<TDIZLocalSession*>(database->Handle()) : nullptr;
    if (session == nullptr)
        throw EDIZException(ec::OpenCursorErrorCreatingTable, "Error creating table handle");
    auto cursor = std::make_unique<TDIZLocalCursor>(session);
    cursor->FTableName = FTableName;
    cursor->FInMemory = InMemory();
    cursor->FTemporary = FTemporary;
    cursor->FReadOnly = false;
    // Writable and exclusive is the starting point for the structure operations. Callers that open
    // a table for normal work overwrite both values before the open.
    cursor->FExclusive = true;
    if (withTempFilesSetting)
        cursor->FDisableTempFiles = DatabaseDisablesTempFiles();
    return cursor;
}

void TDIZTable::AddPersistentFieldDefs()
{
    for (int i = 0; i < Fields().Count(); ++i) {
        data::TField* field = Fields()[i];
        // Calculated and other non-data fields have no column in the table. The name test makes
        // repeated calls harmless, as a field already defined is not added twice.
        if (field->FieldKind() != data::fkData || FieldDefs().IndexOf(field->FieldName()) >= 0)
            continue;
        FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required);
    }
}

std::unique_ptr<TDIZLocalCursor> TDIZTable::CreateLocalCursor()
{
    std::unique_ptr<TDIZLocalCursor> cursor = PrepareCursor(true);
    cursor->FExclusive = FExclusive;
    // A read-only database makes its tables read-only, whatever the table's own property says.
    cursor->FReadOnly = ReadOnly() || Database()->ReadOnly();
    cursor->FIsRepairing = FIsRepairing;

    // Must come before the definitions are used: a volatile table may be described by nothing but
    // its persistent field objects.
    AddPersistentFieldDefs();

    const bool volatileTable = FTemporary || InMemory();
    if (volatileTable) {
        // Tables of "MEMORY" and "TEMP" are described by the component
        // (the engine creates them from these definitions in design mode).
        if (IndexDefs().Count() > 0) {
            // Index definitions are converted first, because the conversion of the advanced field
            // definitions below takes them as an argument.
            IndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs());
            AdvIndexDefsToDIZIndexDefs(AdvIndexDefs(), DIZIndexDefs(), FieldDefs());
        }
        // FieldDefs win when both lists are filled. The advanced list is used when FieldDefs is
        // empty, and it then fills FieldDefs as well.
        if (FieldDefs().Count() == 0) {
            AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
            AdvFieldDefsToDIZFieldDefs(AdvFieldDefs(), DIZFieldDefs(), DIZIndexDefs(), FTemporary, DIZConstraintDefs());
        } else {
            FieldDefsToDIZFieldDefs(FieldDefs(), DIZFieldDefs());
        }
        cursor->OpenTableByFieldDefs(&DIZFieldDefs(), &DIZIndexDefs(), &DIZConstraintDefs());
    } else {
        // Null definitions mean that the table exists and describes itself.
        cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    }
    // The engine may open a table read-only that was asked for writing.
    if (cursor->FReadOnly != ReadOnly())
        SetReadOnly(cursor->FReadOnly);
    return cursor;
}

std::unique_ptr<TDIZCursor> TDIZTable::OpenSecondCursor()
{
    // The second cursor copies its read-only state from the open one, so there must be an open
    // one.
    CheckActive();
    std::unique_ptr<TDIZLocalCursor> cursor = PrepareCursor(true);
    cursor->FExclusive = FExclusive;
    // Taken from the cursor and not from the property, so both cursors have the same access to the
    // table.
    cursor->FReadOnly = Handle()->FReadOnly;
    cursor->FIsRepairing = false;
    // The table exists: the definitions are not needed to open it.
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    return cursor;
}

TDIZCursor* TDIZTable::CreateHandle()
{
    CheckTableName();
    IndexDefs().Updated = false;
    // A cursor handed in (a projection) stays the dataset's external one.
    std::unique_ptr<TDIZLocalCursor> own;
    // An external cursor is used as it is: it is not created here, and own stays empty.
    TDIZCursor* cursor = ExternalHandle();
    if (cursor == nullptr) {
        own = CreateLocalCursor();
        cursor = own.get();
        // Its open read the definitions.
        FHandleDefsCurrent = true;
    }
    // Reading marks IndexDefs as updated, so the Update inside ResolveIndexName has nothing to do.
    // Otherwise it would open another cursor, because Handle() is not set yet.
    ReadIndexDefs(*cursor);
    const std::string indexName = ResolveIndexName(FIndexName, FFieldsIndex);
    if (!indexName.empty())
        cursor->SetIndexName(indexName);
    // Given up just before the return: if a step above raises, own still frees the new cursor. For
    // an external cursor this does nothing.
    own.release();
    return cursor;
}

void TDIZTable::SetLinkRanges()
{
    ApplyMasterRange();
}

void TDIZTable::InternalInitFieldDefs()
{
    if (Handle() != nullptr) {
        TDIZDataSet::InternalInitFieldDefs();
        return;
    }
    auto hold = HoldDBFlag(*this, dbfFieldDefs);
    CheckTableName();
    // Created before FieldDefs is cleared, because opening a volatile table reads those very
    // definitions.
    std::unique_ptr<TDIZLocalCursor> cursor = CreateLocalCursor();
    FieldDefs().Clear();
    // From here on the cursor is the source, and the plain and advanced lists are filled from the
    // same visible fields.
    DIZFieldDefs().Assign(cursor->VisibleFieldDefs());
    DIZFieldDefsToFieldDefs(cursor->VisibleFieldDefs(), cursor->ConstraintDefs(), FieldDefs());
    DIZFieldDefsToAdvFieldDefs(cursor->VisibleFieldDefs(), cursor->FieldDefs(), cursor->ConstraintDefs(),
                               AdvFieldDefs());
    // The restructure list starts as a copy of the present structure, ready to be edited.
    RestructureFieldDefs().Assign(AdvFieldDefs());
}

void TDIZTable::ReadIndexDefs(TDIZCursor& cursor)
{
    // The definitions pass from the cursor through the advanced list to the plain one, so the
    // lists agree afterwards. The restructure copy is renewed as well.
    DIZIndexDefsToAdvIndexDefs(cursor.IndexDefs(), AdvIndexDefs());
    AdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
    RestructureIndexDefs().Assign(AdvIndexDefs(), true);
    IndexDefs().Updated = true;
}

void TDIZTable::UpdateIndexDefs()
{
    // Without this test each request would open and close a cursor on a table that is not open.
    if (IndexDefs().Updated)
        return;
    auto hold = HoldDBFlag(*this, dbfIndexDefs);
    FieldDefs().Update();
    if (Handle() != nullptr) {
        ReadIndexDefs(*Handle());
        return;
    }
    // Declared after the hold, so the cursor is destroyed before the DB flag is given back.
    std::unique_ptr<TDIZLocalCursor> cursor = CreateLocalCursor();
    ReadIndexDefs(*cursor);
}

// --- current index ----------------------------------------------------------------------------

std::string TDIZTable::IndexName() const
{
    // FIndexName holds either an index name or a list of fields, and FFieldsIndex tells which. At
    // most one of the two properties is therefore non-empty.
    return FFieldsIndex ? std::string() : FIndexName;
}

std::string TDIZTable::IndexFieldNames() const
{
    return FFieldsIndex ? FIndexName : std::string();
}

void TDIZTable::SetIndexName(const std::string& value)
{
    SetIndex(value, false);
}

void TDIZTable::SetIndexFieldNames(const std::string& value)
{
    // An empty field list clears the flag too, so it leaves the same state as an empty index name.
    SetIndex(value, !value.empty());
}

std::string TDIZTable::ResolveIndexName(const std::string& value, bool fieldsIndex)
{
    // Empty stands for no chosen index and is passed on without reading the definitions.
    if (value.empty())
        return std::string();
    IndexDefs().Update();
    // A plain name is returned unchecked; it is the cursor that refuses an unknown one. A field
    // list is turned into the name of the index over those fields.
    if (!fieldsIndex)
        return value;
    return IndexDefs().FindIndexForFields(value)->Name;
}

void TDIZTable::SetIndex(const std::string& value, bool fieldsIndex)
{
    // A pending edit is finished before the order of the records changes.
    if (Active())
        CheckBrowseMode();
    // On a closed table the choice is just stored, and CreateHandle applies it at the next open.
    // An unchanged choice costs nothing.
    if (value != FIndexName || fieldsIndex != FFieldsIndex) {
        if (Active()) {
            // Resolved before the guard is set up: if it fails, the cursor has not been touched
            // and there is nothing to restore.
            const std::string resolved = ResolveIndexName(value, fieldsIndex);
            // A refused index (unknown to the cursor, or without the
            // master's link fields) leaves the table on the one it had.
            auto restoreIndex = rtl::ScopeExit([this] { RestoreIndexAfterFailedSwitch(); });
            SwitchToIndex(resolved);
            // The link range is made of values of the index fields, so it has to be rebuilt for
            // the new index.
            ApplyMasterRange();
            restoreIndex.Dismiss();
        }
        // Stored after the switch has worked. Until then both members still name the old index,
        // which is what the restore relies on.
        FIndexName = value;
        FFieldsIndex = fieldsIndex;
        if (Active())
            Resync(data::TResyncMode {});
    }
}

void TDIZTable::RestoreIndexAfterFailedSwitch()
{
    try {
        // The members still hold the previous choice, since SetIndex changes them after a
        // successful switch.
        SwitchToIndex(ResolveIndexName(FIndexName, FFieldsIndex));
        ApplyMasterRange();
        Resync(data::TResyncMode {});
    } catch (...) {  // swallowed: the error of the refused switch is the one to report
    }
}

data::TField* TDIZTable::GetIndexField(int32_t index) const
{
    // Also raised when more key values or master fields are supplied than the active index has
    // columns.
    if (index < 0 || index >= IndexFieldCount())
        data::DatabaseError(data::msg::FieldIndexError, this);
    // The map holds field numbers that start at 1, so number 3 belongs to visible definition 2.
    const int fieldNo = IndexFieldMap()[static_cast<size_t>(index)];
    data::TField* field = FieldByNumber(fieldNo);
    // An index column may have no field object in the dataset. The name is then taken from the
    // cursor, so that the message can tell which field is missing.
    if (field == nullptr) {
        std::string name;
        if (Handle() != nullptr && fieldNo >= 1 && fieldNo <= Handle()->VisibleFieldDefs().Count())
            name = Handle()->VisibleFieldDefs().GetFieldDef(fieldNo - 1)->Name();
        data::DatabaseError(data::Msg("Cannot access index field '%s'", {name}), this);
    }
    return field;
}

// --- Exists ---------------------------------------------------------------------------------

bool TDIZTable::Exists()
{
    if (DatabaseName().empty())
        return false;
    try {
        // With a database at hand the question goes straight to it. Otherwise the database is
        // opened for this one question and closed again.
        if (Database() != nullptr)
            return Database()->TableExists(FTableName);
        TDIZDatabase* database = OpenDatabase();
        bool result = false;
        try {
            result = database->TableExists(FTableName);
        } catch (...) {  // not a guard: CloseDatabase may raise
            // The database must be released on the error path too, or the use begun above would
            // never end.
            CloseDatabase(database);
            throw;
        }
        CloseDatabase(database);
        return result;
    } catch (const std::exception&) {
        // A check that fails is answered like a missing table, so false does not prove that the
        // table is absent.
        return false;
    }
}

// --- key buffers ---------------------------------------------------------------------------------

uint8_t* TDIZTable::KeyBufferOf(TDIZKeyIndex index) const
{
    return KeyBuffer(static_cast<int>(index));
}

TDIZKeyInfo TDIZTable::KeyInfo(const uint8_t* buffer) const
{
    // A small trailer starts at FKeyOffset: byte 0 is Modified, byte 1 is Exclusive and the field
    // count begins at byte 2. The count is copied with memcpy because that place need not be
    // aligned for an integer.
    const uint8_t* p = buffer + Handle()->FKeyOffset;
    TDIZKeyInfo info;
    info.Modified = p[0] != 0;
    info.Exclusive = p[1] != 0;
    std::memcpy(&info.FieldCount, p + 2, sizeof(info.FieldCount));
    return info;
}

void TDIZTable::SetKeyInfo(uint8_t* buffer, const TDIZKeyInfo& info) const
{
    // The cursor is told that key buffers are being written. The layout below must match the one
    // KeyInfo reads.
    Handle()->RangeBuffersWritten();
    uint8_t* p = buffer + Handle()->FKeyOffset;
    p[0] = info.Modified ? 1 : 0;
    p[1] = info.Exclusive ? 1 : 0;
    std::memcpy(p + 2, &info.FieldCount, sizeof(info.FieldCount));
}

void TDIZTable::SetKeyBuffer(TDIZKeyIndex index, bool clear)
{
    if (Handle() == nullptr)
        throw EDIZException(ec::SetKeyBufferNilPointer, NilPointerMessage);
    // Leaves any running edit first, including the edit of another key buffer.
    CheckBrowseMode();
    uint8_t* buffer = KeyBufferOf(index);
    // While the dataset is in dsSetKey, field writes go to the buffer named here.
    SetCurrentKeyBuffer(buffer);
    Handle()->RangeBuffersWritten();
    // The old content is saved before it may be cleared, so Cancel can bring it back after SetKey
    // as well as after EditKey.
    std::memcpy(KeyBufferOf(TDIZKeyIndex::kiSave), buffer, static_cast<size_t>(Handle()->FKeyBufferSize));
    if (clear)
        InitKeyBuffer(buffer);
    SetState(data::dsSetKey);
    // The flag now speaks for the key buffer, so an edited key starts with what its trailer says.
    SetModified(KeyInfo(buffer).Modified);
    DataEvent(data::deDataSetChange, 0);
}

// The Set methods start from an empty buffer, while the Edit methods keep what the buffer holds.
// Both leave the dataset in dsSetKey until Post or Cancel.
void TDIZTable::SetKey()
{
    SetKeyBuffer(TDIZKeyIndex::kiLookup, true);
}
void TDIZTable::EditKey()
{
    SetKeyBuffer(TDIZKeyIndex::kiLookup, false);
}
// The bounds have buffers of their own, separate from the lookup key. Nothing changes in the
// visible records until ApplyRange.
void TDIZTable::SetRangeStart()
{
    SetKeyBuffer(TDIZKeyIndex::kiRangeStart, true);
}
void TDIZTable::SetRangeEnd()
{
    SetKeyBuffer(TDIZKeyIndex::kiRangeEnd, true);
}
// Keeps the bound as it was, so that a single column or the exclusive flag can be changed.
void TDIZTable::EditRangeStart()
{
    SetKeyBuffer(TDIZKeyIndex::kiRangeStart, false);
}
void TDIZTable::EditRangeEnd()
{
    SetKeyBuffer(TDIZKeyIndex::kiRangeEnd, false);
}

void TDIZTable::SetKeyFields(TDIZKeyIndex index, const std::vector<rtl::Variant>& values)
{
    if (Handle() == nullptr)
        throw EDIZException(ec::SetKeyFieldsNilPointer, NilPointerMessage);
    if (!IsIndexActive() || IndexFieldCount() == 0)
        data::DatabaseError("No index currently active", this);
    // The values are written through the field objects, which convert them, so the dataset must
    // look like one in key editing.
    InKeyState([&] {
        uint8_t* buffer = KeyBufferOf(index);
        SetCurrentKeyBuffer(buffer);
        // Cleared in full, so columns without a value keep nothing from an earlier key.
        InitKeyBuffer(buffer);
        // Value i goes to index column i. More values than columns raise an error in
        // GetIndexField.
        for (size_t i = 0; i < values.size(); ++i)
            GetIndexField(static_cast<int32_t>(i))->SetValue(values[i]);
        TDIZKeyInfo info = KeyInfo(buffer);
        // Two values on an index of three columns give a count of 2, which is a partial key. No
        // values give 0, which the searches and ranges read as the whole key.
        info.FieldCount = static_cast<int32_t>(values.size());
        info.Modified = Modified();
        SetKeyInfo(buffer, info);
    });
}

void TDIZTable::InKeyState(const std::function<void()>& edit)
{
    // The key fields' writes mark the dataset modified; that belongs to the
    // key buffer, not to the record the dataset shows.
    const bool modified = Modified();
    const data::TDataSetState saved = SetTempState(data::dsSetKey);
    // Runs on an exception as well, for example when a value does not fit its field, so the
    // dataset never stays in the temporary state.
    auto restore = rtl::ScopeExit([&] {
        RestoreState(saved);
        SetModified(modified);
    });
    edit();
}

void TDIZTable::PostKeyBuffer(bool commit)
{
    if (Handle() == nullptr)
        throw EDIZException(ec::PostKeyBufferNilPointer, NilPointerMessage);
    // Lets linked controls hand over pending input before the buffer is closed.
    DataEvent(data::deCheckBrowseMode, 0);
    uint8_t* buffer = CurrentKeyBuffer();
    // Commit keeps the buffer and records in its trailer whether it was changed. Otherwise the
    // copy saved by SetKeyBuffer replaces it.
    if (commit) {
        TDIZKeyInfo info = KeyInfo(buffer);
        info.Modified = Modified();
        SetKeyInfo(buffer, info);
    } else {
        Handle()->RangeBuffersWritten();
        std::memcpy(buffer, KeyBufferOf(TDIZKeyIndex::kiSave), static_cast<size_t>(Handle()->FKeyBufferSize));
    }
    SetState(data::dsBrowse);
    DataEvent(data::deDataSetChange, 0);
}

void TDIZTable::Post()
{
    TDIZDataSet::Post();
    // A key edit does not write a record; it just accepts the buffer and returns to browsing.
    if (State() == data::dsSetKey)
        PostKeyBuffer(true);
}

void TDIZTable::Cancel()
{
    TDIZDataSet::Cancel();
    // Undoes a key edit by putting back the buffer as it was before the edit began.
    if (State() == data::dsSetKey)
        PostKeyBuffer(false);
}

void TDIZTable::CheckSetKeyMode() const
{
    if (State() != data::dsSetKey)
        data::DatabaseError(data::msg::NotEditing, this);
}

TDIZKeyInfo TDIZTable::EditedKeyInfo(int32_t nilCode) const
{
    // Each caller passes its own error code, so the report names the property that was used on a
    // closed table.
    if (Handle() == nullptr)
        throw EDIZException(nilCode, NilPointerMessage);
    CheckSetKeyMode();
    return KeyInfo(CurrentKeyBuffer());
}

bool TDIZTable::KeyExclusive() const
{
    return EditedKeyInfo(ec::KeyExclusiveNilPointer).Exclusive;
}

void TDIZTable::SetKeyExclusive(bool value)
{
    // The trailer is read, changed in one value and written back whole, so the other values
    // survive.
    TDIZKeyInfo info = EditedKeyInfo(ec::SetKeyExclusiveNilPointer);
    info.Exclusive = value;
    SetKeyInfo(CurrentKeyBuffer(), info);
}

int32_t TDIZTable::KeyFieldCount() const
{
    return EditedKeyInfo(ec::KeyFieldCountNilPointer).FieldCount;
}

void TDIZTable::SetKeyFieldCount(int32_t value)
{
    TDIZKeyInfo info = EditedKeyInfo(ec::SetKeyFieldCountNilPointer);
    // A count of 0 is later taken as all columns of the index. A smaller count than the index has
    // makes a partial key.
    info.FieldCount = value;
    SetKeyInfo(CurrentKeyBuffer(), info);
}

// --- key searches ------------------------------------------------------------------------------

void TDIZTable::UnderSharedLock(const std::function<void()>& reread)
{
    // Kept in a local, so the lock is given back to the very cursor that granted it.
    TDIZCursor* cursor = Handle();
    // A refused lock is no error: the re-read then runs without it, and locked keeps the unlock
    // from being called for nothing.
    const bool locked = cursor->LockTable(TDIZLockType::ltS, SharedLockTries, SharedLockDelayMs, true);
    try {
        reread();
    } catch (...) {  // not a guard: UnlockTable may raise
        // Unlocked before the rethrow, so that a failed re-read does not leave the table locked
        // for others.
        if (locked)
            cursor->UnlockTable(TDIZLockType::ltS, false);
        throw;
    }
    if (locked)
        cursor->UnlockTable(TDIZLockType::ltS, false);
}

void TDIZTable::PrepareKeySearch()
{
    TDIZCursor* cursor = Handle();
    uint8_t* lookup = KeyBufferOf(TDIZKeyIndex::kiLookup);
    const int32_t count = KeyInfo(lookup).FieldCount;
    // The cursor gets a pointer to the lookup buffer itself, not a copy, so the buffer must stay
    // unchanged until the search is done.
    cursor->FKeyBuffer = lookup;
    // Count 0 means nobody limited the key. On an index of three columns it becomes 3, while a
    // count of 2 stays 2.
    cursor->FKeyFieldCount = count != 0 ? count : IndexFieldCount();
}

bool TDIZTable::GotoKey()
{
    if (Handle() == nullptr)
        throw EDIZException(ec::GotoKeyNilPointer, NilPointerMessage);
    CheckBrowseMode();
    // Raised before the search, so it is also seen when the key is not found. The matching after
    // event follows a hit.
    DoBeforeScroll();
    CursorPosChanged();
    PrepareKeySearch();
    if (!Handle()->FindKey(TDIZSearchCondition::scEqual))
        return false;
    // The found record is read again under the lock. rmExact insists on that very record instead
    // of a neighbour.
    UnderSharedLock([this] { Resync(data::TResyncMode {data::rmExact, data::rmCenter}); });
    DoAfterScroll();
    return true;
}

void TDIZTable::GotoNearest()
{
    if (Handle() == nullptr)
        throw EDIZException(ec::GotoNearestNilPointer, NilPointerMessage);
    CheckBrowseMode();
    CursorPosChanged();
    PrepareKeySearch();
    const bool exclusive = KeyInfo(KeyBufferOf(TDIZKeyIndex::kiLookup)).Exclusive;
    // With keys 10, 20 and 30, a search for 20 stops at 20, or at 30 when the key is exclusive. A
    // search for 35 finds nothing, and the table then goes to its last record.
    const bool found =
        Handle()->FindKey(exclusive ? TDIZSearchCondition::scGreater : TDIZSearchCondition::scGreaterEqual);
    UnderSharedLock([this, found] {
        if (found)
            Resync(data::TResyncMode {data::rmCenter});
        else
            Last();
    });
}

bool TDIZTable::FindKey(const std::vector<rtl::Variant>& keyValues)
{
    // A pending edit has to end first, because SetKeyFields puts the dataset into a temporary key
    // state.
    CheckBrowseMode();
    SetKeyFields(TDIZKeyIndex::kiLookup, keyValues);
    return GotoKey();
}

void TDIZTable::FindNearest(const std::vector<rtl::Variant>& keyValues)
{
    // Works like FindKey, but a missing key leads to the next record in index order instead of a
    // false result.
    CheckBrowseMode();
    SetKeyFields(TDIZKeyIndex::kiLookup, keyValues);
    GotoNearest();
}

// --- ranges ---------------------------------------------------------------------------------------

bool TDIZTable::SetCursorRange()
{
    TDIZCursor* cursor = Handle();
    if (cursor == nullptr)
        throw EDIZException(ec::SetCursorRangeNilPointer, NilPointerMessage);
    // The first pair holds the bounds as edited, the second pair those the cursor is using now.
    uint8_t* start = KeyBufferOf(TDIZKeyIndex::kiRangeStart);
    uint8_t* end = KeyBufferOf(TDIZKeyIndex::kiRangeEnd);
    uint8_t* curStart = KeyBufferOf(TDIZKeyIndex::kiCurRangeStart);
    uint8_t* curEnd = KeyBufferOf(TDIZKeyIndex::kiCurRangeEnd);
    // Bytes behind the text of string fields must not make equal keys
    // compare unequal.  The current range's buffers are copies of buffers
    // cleared here, or cleared as a whole.
    for (uint8_t* buffer : {start, end})
        cursor->ClearStringFieldsGarbage(buffer);
    const size_t size = static_cast<size_t>(cursor->FKeyBufferSize);
    // Unchanged bounds return false, which spares the caller the move to the first record and the
    // locked re-read.
    if (std::memcmp(start, curStart, size) == 0 && std::memcmp(end, curEnd, size) == 0)
        return false;
    const TDIZKeyInfo startInfo = KeyInfo(start);
    const TDIZKeyInfo endInfo = KeyInfo(end);
    // Each bound may cover a different number of columns, and a count of 0 again stands for the
    // whole index.
    cursor->ApplyRange(start, end, startInfo.FieldCount != 0 ? startInfo.FieldCount : IndexFieldCount(),
                       endInfo.FieldCount != 0 ? endInfo.FieldCount : IndexFieldCount(), startInfo.Exclusive,
                       endInfo.Exclusive);
    // Recorded after the cursor has accepted the range. If ApplyRange raises, the old bounds stay
    // on record and a second attempt is not mistaken for an unchanged range.
    std::memcpy(curStart, start, size);
    std::memcpy(curEnd, end, size);
    return true;
}

void TDIZTable::ApplyRange()
{
    // This also closes a bound that is still being edited, so its values count.
    CheckBrowseMode();
    if (SetCursorRange())
        UnderSharedLock([this] { First(); });
}

void TDIZTable::CancelRange()
{
    CheckBrowseMode();
    // Puts the cursor on the record being shown, so the re-read below stays there once the range
    // is gone.
    UpdateCursorPos();
    if (ResetCursorRange())
        UnderSharedLock([this] { Resync(data::TResyncMode {}); });
}

void TDIZTable::SetRange(const std::vector<rtl::Variant>& startValues, const std::vector<rtl::Variant>& endValues)
{
    CheckBrowseMode();
    // The bounds may differ in length: {5} and {5, 10} give field counts 1 and 2, and each is
    // applied with its own count.
    SetKeyFields(TDIZKeyIndex::kiRangeStart, startValues);
    SetKeyFields(TDIZKeyIndex::kiRangeEnd, endValues);
    ApplyRange();
}

// --- master-detail ----------------------------------------------------------------------------------

void TDIZTable::SetMasterSource(data::TDataSource* source)
{
    // A table that is its own master, directly or through others, would set off its own changes
    // without end.
    if (source != nullptr && IsLinkedTo(source))
        data::DatabaseError(data::msg::CircularDataLink, this);
    FMasterLink->SetDataSource(source);
}

void TDIZTable::SetLinkRange(const std::vector<data::TField*>& masterFields)
{
    if (Handle() == nullptr)
        throw EDIZException(ec::SetLinkRangeNilPointer, NilPointerMessage);
    InKeyState([&] {
        uint8_t* start = KeyBufferOf(TDIZKeyIndex::kiRangeStart);
        SetCurrentKeyBuffer(start);
        InitKeyBuffer(start);
        TDIZKeyInfo info;
        info.Modified = true;
        // A fresh trailer is written first, so neither the exclusive flag nor the count of an
        // earlier range remains. The real count follows once the values are in.
        SetKeyInfo(start, info);
        // Master field i is copied into index column i, so the active index must begin with the
        // link columns in the same order.
        for (size_t i = 0; i < masterFields.size(); ++i)
            GetIndexField(static_cast<int32_t>(i))->Assign(*masterFields[i]);
        info.FieldCount = static_cast<int32_t>(masterFields.size());
        SetKeyInfo(start, info);
    });
    Handle()->RangeBuffersWritten();
    // Both bounds are the same key, which selects the records equal to it: for a master value of 7
    // the detail shows the records with 7.
    std::memcpy(KeyBufferOf(TDIZKeyIndex::kiRangeEnd), KeyBufferOf(TDIZKeyIndex::kiRangeStart),
                static_cast<size_t>(Handle()->FKeyBufferSize));
}

void TDIZTable::ApplyMasterRange()
{
    // A table without an active link, or without link fields, keeps the range it has.
    if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
        SetLinkRange(FMasterLink->Fields());
        // The result is ignored and nothing is re-read here. Repositioning is up to the caller, as
        // in SetIndex.
        SetCursorRange();
    }
}

void TDIZTable::MasterChanged()
{
    // The detail's own pending edit is finished while its old range is still in force.
    CheckBrowseMode();
    SetLinkRange(FMasterLink->Fields());
    ApplyRange();
}

void TDIZTable::MasterDisabled()
{
    // Without a master there is no key to match, so the range is lifted.
    CancelRange();
}

void TDIZTable::DoOnNewRecord()
{
    if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
        const std::vector<data::TField*>& master = FMasterLink->Fields();
        // A new detail record gets the master's key before the base class goes on, so later steps
        // already see the link values.
        for (size_t i = 0; i < master.size(); ++i)
            GetIndexField(static_cast<int32_t>(i))->Assign(*master[i]);
    }
    TDIZDataSet::DoOnNewRecord();
    SetBlobDefaults();
}

void TDIZTable::SetBlobDefaults()
{
    TDIZCursor* cursor = Handle();
    if (cursor == nullptr)
        return;
    const TDIZFieldDefs& defs = cursor->VisibleFieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
        const TDIZFieldDef* def = defs.GetFieldDef(i);
        const TDIZBaseFieldType type = def->BaseFieldType();
        // Just BLOB and CLOB columns with a default are handled here, as their content is written
        // through a stream.
        if ((type != TDIZBaseFieldType::bftBlob && type != TDIZBaseFieldType::bftClob) || def->DefaultValue().IsNull())
            continue;
        std::string text;
        if (TDIZDefaultValueExpression* expr = def->DefaultValueExpr()) {
            // A computed default is evaluated for each new record. If that fails, the text of the
            // expression is used instead of failing the insert.
            try {
                TDIZVariant value;
                expr->GetValue(value);
                text = value.AsAnsiString();
            } catch (const std::exception&) {
                text = def->DefaultValue().AsAnsiString();
            }
        } else {
            text = def->DefaultValue().AsAnsiString();
        }
        data::TField* field = FindField(def->Name());
        // A column without a field object cannot be written through the dataset and is passed
        // over.
        if (field == nullptr)
            continue;
        std::unique_ptr<rtl::TStream> stream = CreateBlobStream(field, data::bmWrite);
        if (!text.empty())
            stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
}

data::TDataSource* TDIZTable::GetDataSource() const
{
    return FMasterLink->DataSource();
}

// --- index services ------------------------------------------------------------------------------

std::string TDIZTable::FindOrCreateIndex(rtl::TStrings& fieldNamesList, rtl::TStrings& ascDescList,
                                         rtl::TStrings& caseSensitivityList, bool& isCreated)
{
    if (Handle() == nullptr)
        throw EDIZException(ec::FindOrCreateIndexNilPointer, NilPointerMessage);
    return Handle()->FindOrCreateIndex(fieldNamesList, ascDescList, caseSensitivityList, isCreated);
}

bool TDIZTable::IndexExists(rtl::TStrings& fieldNamesList, rtl::TStrings& ascDescList,
                            rtl::TStrings& caseSensitivityList)
{
    if (Handle() == nullptr)
        throw EDIZException(ec::IndexExistsNilPointer, NilPointerMessage);
    return Handle()->IndexExists(fieldNamesList, ascDescList, caseSensitivityList);
}

void TDIZTable::ApplyDistinct(rtl::TStrings& fieldNamesList, rtl::TStrings& ascDescList,
                              rtl::TStrings& caseSensitivityList)
{
    if (Handle() == nullptr)
        throw EDIZException(ec::ApplyDistinctNilPointer, NilPointerMessage);
    Handle()->ApplyDistinct(fieldNamesList, ascDescList, caseSensitivityList);
    // Must precede the next line: the cursor may have gained an index, and SetIndexName brings the
    // stale list up to date while it resolves the name.
    IndexDefs().Updated = false;
    // The component follows the index that the cursor chose, so IndexName shows the order in use.
    SetIndexName(Handle()->IndexName());
}

void TDIZTable::ApplyDistinct(TDIZDataSet& dataset)
{
    if (Handle() == nullptr || dataset.Handle() == nullptr)
        throw EDIZException(ec::ApplyDistinctNilPointer, NilPointerMessage);
    // Takes over the order and the distinct count of another open dataset instead of working them
    // out again.
    SetIndexName(dataset.Handle()->IndexName());
    Handle()->FDistinctFieldCount = dataset.Handle()->FDistinctFieldCount;
    Handle()->DisableRecordBitmap();
}

int64_t TDIZTable::LastAutoincValue(int32_t fieldIndex)
{
    if (Handle() == nullptr)
        throw EDIZException(ec::LastAutoincValueNilPointer, NilPointerMessage);
    return Handle()->LastAutoincValue(fieldIndex);
}

int64_t TDIZTable::LastAutoincValue(const std::string& fieldName)
{
    data::TField* field = FieldByName(fieldName);
    if (Handle() == nullptr)
        throw EDIZException(ec::LastAutoincValueNilPointer, NilPointerMessage);
    // The cursor counts its table's fields; a field object shows a visible
    // field, which names the table field it shows.
    const TDIZFieldDefs& visible = Handle()->VisibleFieldDefs();
    // FieldNo starts at 1 and the visible definitions at 0. A field without a visible definition
    // falls outside the range tested below and keeps its Index.
    const int visibleNo = field->FieldNo() - 1;
    int32_t tableFieldNo = field->Index();
    if (visibleNo >= 0 && visibleNo < visible.Count()) {
        const int32_t reference = visible.GetFieldDef(visibleNo)->FieldNoReference();
        // A field with FieldNo 2 is visible field 1. With a reference of 5 the cursor is asked for
        // table field 5, with a negative reference for field 1.
        tableFieldNo = reference >= 0 ? reference : visibleNo;
    }
    return LastAutoincValue(tableFieldNo);
}

// --- provider support ---------------------------------------------------------------------------

void TDIZTable::PSSetCommandText(const std::string& value)
{
    if (!value.empty())
        SetTableName(value);
}

std::unique_ptr<data::TIndexDefs> TDIZTable::PSGetIndexDefs(data::TIndexOptions types)
{
    IndexDefs().Update();
    auto result = std::make_unique<data::TIndexDefs>();
    for (int i = 0; i < IndexDefs().Count(); ++i) {
        const data::TIndexDef& def = IndexDefs()[i];
        // No requested types means every index. Otherwise one shared option is enough, so a
        // request for primary or unique returns indexes of either kind. The result holds copies
        // and belongs to the caller.
        if (types.Empty() || (types.Bits() & def.Options.Bits()) != 0)
            result->AddIndexDef() = def;
    }
    return result;
}

// An index helps the provider just when the dataset has a field object for each of its columns.
bool TDIZTable::HasFieldObjects(const std::string& fields) const
{
    for (const std::string& name : data::SplitNames(fields))
        if (FindField(name) == nullptr)
            return false;
    return true;
}

std::string TDIZTable::PSGetKeyFields()
{
    if (Exists()) {
        IndexDefs().Update();
        // Before any field object exists there is nothing to compare with, so a unique index is
        // accepted as it is.
        const bool noFields = FieldCount() == 0;
        for (int i = 0; i < IndexDefs().Count(); ++i) {
            const data::TIndexDef& def = IndexDefs()[i];
            // The first fitting unique index in the list wins, and its fields identify a record.
            if (def.Options.Contains(data::ixUnique) && (noFields || HasFieldObjects(def.Fields)))
                return def.Fields;
        }
    }
    // Without a unique index the whole record serves as the key, for example "Nr;Name" for two
    // fields.
    std::string all;
    for (int i = 0; i < FieldCount(); ++i)
        all += (i == 0 ? "" : ";") + Fields()[i]->FieldName();
    return all;
}

std::unique_ptr<data::TIndexDef> TDIZTable::PSGetDefaultOrder()
{
    IndexDefs().Update();
    const data::TIndexDef* found = nullptr;
    if (!IndexName().empty()) {
        const int at = IndexDefs().IndexOf(IndexName());
        if (at >= 0)
            found = &IndexDefs()[at];
    } else if (!IndexFieldNames().empty()) {
        // This lookup may come back empty, which is why the result is tested before it is used.
        found = IndexDefs().GetIndexForFields(IndexFieldNames(), false);
    }
    if (found != nullptr && !HasFieldObjects(found->Fields))
        found = nullptr;
    // The option is the outer loop, so a primary index is preferred even when a unique one stands
    // earlier in the list. Neither is looked for if the current index already fits.
    for (data::TIndexOption option : {data::ixPrimary, data::ixUnique}) {
        for (int i = 0; found == nullptr && i < IndexDefs().Count(); ++i) {
            const data::TIndexDef& def = IndexDefs()[i];
            if (def.Options.Contains(option) && HasFieldObjects(def.Fields))
                found = &def;
        }
    }
    if (found == nullptr)
        return nullptr;
    // A copy, since the entry found belongs to IndexDefs and may go when that list is read again.
    return std::make_unique<data::TIndexDef>(*found);
}

void TDIZTable::AssignRangeParams(const data::TParams& params)
{
    for (int i = 0; i < params.Count(); ++i) {
        const data::TParam& param = params[i];
        // A parameter without a name goes by its position, so the third one fills index column 2.
        // A named one goes to the field of that name.
        data::TField* field = param.Name.empty() ? GetIndexField(i) : FieldByName(param.Name);
        field->SetValue(param.Value());
    }
}

void TDIZTable::PSSetParams(const data::TParams& params)
{
    if (params.Count() > 0) {
        Open();
        // The same values are written to both bounds, so the range holds the records equal to the
        // parameters. SetRangeEnd closes the edit of the start bound, and ApplyRange that of the
        // end bound.
        SetRangeStart();
        AssignRangeParams(params);
        SetRangeEnd();
        AssignRangeParams(params);
        ApplyRange();
    } else if (Active()) {
        // No parameters means no filter, so an open table shows its full content again.
        CancelRange();
    }
}

// --- structure maintenance -----------------------------------------------------------------

void TDIZTable::CheckNotInTransaction(int32_t code, const char* operation) const
{
    // The code and the operation name come from the caller, so the message tells which operation
    // was refused. A table without a database passes.
    if (Database() != nullptr && Database()->InTransaction())
        throw EDIZException(code, "Cannot perform '%s' operation on a database in transaction",
                            {std::string(operation)});
}

void TDIZTable::SetGuidFieldSizes()
{
    for (int i = 0; i < FieldDefs().Count(); ++i)
        if (FieldDefs()[i].DataType == data::ftGuid)
            FieldDefs()[i].Size = 38;
}

void TDIZTable::PrepareAdvFieldDefs()
{
    TDIZExpressionServices* services = ExpressionServices();
    for (int32_t i = 0; i < AdvFieldDefs().Count(); ++i) {
        TDIZAdvFieldDef* def = AdvFieldDefs().GetFieldDef(i);
        const TDIZBaseFieldType storage = AdvancedToBaseFieldType(def->DataType);

        TDIZVariant& defaultValue = def->DefaultValue();
        if (defaultValue.IsNull()) {
            // Cleared to the column's storage type, so that even a missing default carries the
            // right type. Empty text is treated as no default.
            defaultValue.Clear(storage);
        } else if (defaultValue.AsAnsiString().empty()) {
            defaultValue.Clear(storage);
        } else {
            bool computed = false;
            try {
                // Without expression services nothing counts as computed. A check that fails is
                // taken the same way, and the cast below then decides whether the text fits the
                // column.
                computed = services != nullptr && services->IsComputedDefaultValue(defaultValue);
            } catch (const std::exception&) {
                computed = false;
            }
            // A computed default ("Now") stays its text, and so does the
            // text of a BLOB column (a new record gets it through a BLOB
            // stream; a value of a BLOB type cannot be made from text).
            if (!computed && !IsBlobBaseFieldType(storage))
                defaultValue.Cast(storage);
        }

        // Both limits are plain values and get the column's type, so a minimum given as the text
        // 10 becomes a number in an integer column.
        for (TDIZVariant* bound : {&def->MinValue(), &def->MaxValue()}) {
            if (bound->IsNull() || bound->AsAnsiString().empty())
                bound->Clear(storage);
            else
                bound->Cast(storage);
        }

        // Sizes have a meaning for strings and bytes alone. GUIDs get their fixed length and other
        // types 0, while a string's size is left for the validation to judge.
        if (def->DataType == TDIZAdvancedFieldType::aftGuid)
            def->Size = 38;
        else if (!IsStringBaseFieldType(storage) && !IsBytesAdvancedFieldType(def->DataType))
            def->Size = 0;
    }
}

void TDIZTable::ValidateAdvFieldDefs()
{
    using enum TDIZAdvancedFieldType;
    for (int32_t i = 0; i < AdvFieldDefs().Count(); ++i) {
        const TDIZAdvFieldDef* def = AdvFieldDefs().GetFieldDef(i);
        // The number in the message is the position in the list, so it starts at 0.
        if (def->Name.empty())
            throw EDIZException(ec::ValidateAdvFieldDefsMissingFieldName, "Missing field name. FieldNo=%d, table '%s'",
                                {i, FTableName});
        const TDIZAdvancedFieldType type = def->DataType;
        // Checked after the sizes have been set, so a string column declared without a length is
        // refused here, before anything is created.
        if ((IsStringOrBytesAdvancedFieldType(type) || type == aftGuid) && def->Size <= 0)
            throw EDIZException(
                ec::ValidateAdvFieldDefsCannotCreateTable, "Cannot create table '%s' with field: %s %s(%d)",
                {FTableName, def->Name, std::string(BaseFieldTypeToSQLName(AdvancedToBaseFieldType(type))), def->Size});
        // The mode matters just when a compression algorithm is chosen: 0 or 10 is then refused,
        // while with caNone any value passes.
        if (IsBlobAdvancedFieldType(type) && def->BLOBCompressionAlgorithm != TCompressionAlgorithm::caNone &&
            (def->BLOBCompressionMode == 0 || def->BLOBCompressionMode > 9))
            throw EDIZException(ec::ValidateAdvFieldDefsInvalidBlobCompressionMode,
                                "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot "
                                "create table '%s'",
                                {def->Name, FTableName});
    }
}

void TDIZTable::NormalizeIndexColumnSizes()
{
    for (int32_t i = 0; i < AdvIndexDefs().Count(); ++i) {
        TDIZAdvIndexDef* index = AdvIndexDefs().GetIndexDef(i);
        rtl::TStringList fields;
        rtl::TStringList sizes;
        // Fields and sizes are matched by position, and the list of sizes may be shorter or have
        // gaps.
        SplitFieldNamesList(&fields, index->Fields);
        SplitFieldNamesList(&sizes, index->MaxIndexedSizes);
        std::string result;
        for (int j = 0; j < fields.Count(); ++j) {
            int32_t size = 0;
            if (j < sizes.Count() && !sizes[j].empty())
                size = rtl::StrToInt(sizes[j]);
            const TDIZAdvFieldDef* field = AdvFieldDefs().Find(fields[j]);
            // A positive size is kept for strings and bytes, and for a field that is not known
            // here. For "Name;Nr" with sizes "30;5", a string Name keeps 30, while an integer Nr
            // gets the default.
            const bool keeps = size > 0 && (field == nullptr || (IsStringOrBytesAdvancedFieldType(field->DataType) &&
                                                                 field->DataType != TDIZAdvancedFieldType::aftGuid));
            if (!keeps)
                size = DefaultMaxIndexedSize;
            // One size is written per field, so both lists have the same length afterwards.
            result += (j == 0 ? "" : ";") + std::to_string(size);
        }
        index->MaxIndexedSizes = result;
    }
}

void TDIZTable::CreateTable()
{
    CheckInactive();
    CheckTableName();
    auto hold = HoldDBFlag(*this, dbfStructure);
    std::unique_ptr<TDIZLocalCursor> cursor = PrepareCursor(true);

    AddPersistentFieldDefs();

    // Advanced definitions made here from FieldDefs and IndexDefs are
    // dropped again when the create fails, so that a second attempt reads
    // the caller's mended definitions instead of the refused ones.
    const bool fieldsFromFieldDefs = AdvFieldDefs().Count() == 0;
    // Noted before the lists are filled, as an empty list is what marks the definitions as made
    // here.
    const bool indexesFromIndexDefs = AdvIndexDefs().Count() == 0;
    auto dropDefinitions = rtl::ScopeExit([&] {
        if (fieldsFromFieldDefs)
            AdvFieldDefs().Clear();
        if (indexesFromIndexDefs)
            AdvIndexDefs().Clear();
    });
    if (fieldsFromFieldDefs) {
        // GUID sizes are put right before the conversion, because the validation refuses a GUID
        // column without a size.
        SetGuidFieldSizes();
        FieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
        ValidateAdvFieldDefs();
    } else {
        PrepareAdvFieldDefs();
        ValidateAdvFieldDefs();
        // The caller's advanced definitions lead, and the plain list is rebuilt from them so that
        // both describe the same table.
        AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    }
    if (indexesFromIndexDefs)
        IndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs());
    else
        AdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
    // Runs after the advanced field definitions are final, because a column's type decides whether
    // its size is kept.
    NormalizeIndexColumnSizes();

    TDIZIndexDefs indexDefs;
    // The indexes are converted before the fields, since the field conversion takes the finished
    // index list.
    AdvIndexDefsToDIZIndexDefs(AdvIndexDefs(), indexDefs, FieldDefs());
    TDIZFieldDefs fieldDefs;
    TDIZConstraintDefs constraintDefs;
    AdvFieldDefsToDIZFieldDefs(AdvFieldDefs(), fieldDefs, indexDefs, FTemporary, constraintDefs);

    // A refusal here still passes through the guard above, so the definitions made for this
    // attempt are dropped.
    CheckNotInTransaction(ec::CreateTableCannotPerformOperation, "CreateTable");
    cursor->CreateTable(fieldDefs, indexDefs, constraintDefs);
    // The table exists now, so the definitions made on the way are kept.
    dropDefinitions.Dismiss();
}

void TDIZTable::DeleteTable()
{
    // Deleting closes an open table by itself, while emptying and renaming insist that it is
    // already closed.
    if (Active())
        Close();
    CheckTableName();
    auto hold = HoldDBFlag(*this, dbfStructure);
    std::unique_ptr<TDIZLocalCursor> cursor = PrepareCursor(false);
    CheckNotInTransaction(ec::DeleteTableCannotPerformOperation, "DeleteTable");
    cursor->DeleteTable();
}

void TDIZTable::EmptyTable()
{
    CheckInactive();
    CheckTableName();
    auto hold = HoldDBFlag(*this, dbfStructure);
    std::unique_ptr<TDIZLocalCursor> cursor = PrepareCursor(false);
    cursor->EmptyTable();
}

void TDIZTable::RenameTable(const std::string& newTableName)
{
    CheckInactive();
    CheckTableName();
    {
        // The block ends the cursor and the DB flag before the component changes its name. A
        // failed rename leaves here with the old name still set.
        auto hold = HoldDBFlag(*this, dbfStructure);
        std::unique_ptr<TDIZLocalCursor> cursor = PrepareCursor(false);
        CheckNotInTransaction(ec::RenameTableCannotPerformOperation, "RenameTable");
        cursor->RenameTable(newTableName);
    }
    SetTableName(newTableName);
}

void TDIZTable::RenameField(const std::string& fieldName, const std::string& newFieldName)
{
    CheckInactive();
    const bool exclusive = FExclusive;
    // Written to the member directly: the setter refuses a change on an open table, and the old
    // value is put back while the table is still open.
    FExclusive = true;
    try {
        Open();
        CheckNotInTransaction(ec::RenameFieldCannotPerformOperation, "RenameField");
        Handle()->RenameField(fieldName, newFieldName);
    } catch (...) {  // not a guard: Close may raise
        // Put back before Close, which may raise and would otherwise leave the component exclusive
        // for good.
        FExclusive = exclusive;
        Close();
        throw;
    }
    FExclusive = exclusive;
    Close();
    // The definitions are read again at the next use.
    FieldDefs().Updated = false;
    IndexDefs().Updated = false;
}

TDIZCursor* TDIZTable::IndexCursor(std::unique_ptr<TDIZLocalCursor>& own)
{
    // An open table lends its own cursor, after its pending edit is finished. A closed one gets a
    // temporary cursor that lives in own, so the caller must keep own for as long as it uses the
    // result.
    if (Active()) {
        CheckBrowseMode();
        CursorPosChanged();
        return Handle();
    }
    own = CreateLocalCursor();
    return own.get();
}

void TDIZTable::AddIndex(const std::string& name, const std::string& fields, data::TIndexOptions options,
                         const std::string& descFields, const std::string& caseInsFields)
{
    // The new index is described by field names, so the field definitions must be current before
    // they are looked up.
    FieldDefs().Update();
    auto hold = HoldDBFlag(*this, dbfIndexDefs);
    std::unique_ptr<TDIZLocalCursor> own;
    TDIZCursor* cursor = IndexCursor(own);
    if (name.empty())
        throw EDIZException(ec::AddIndexInvalidIndexName, "Invalid index name '%s'", {std::string()});
    if (fields.empty())
        throw EDIZException(ec::AddIndexCannotFindIndex, "Cannot find index field '%s'", {std::string()});
    CheckNotInTransaction(ec::AddIndexCannotPerformOperation, "AddIndex");
    TDIZIndexDef indexDef;
    FillDIZIndexDef(indexDef, name, fields, FieldDefs(), std::string_view(), caseInsFields, descFields, false, options);
    cursor->InternalInitFieldDefs();
    // 50 tries 100 ms apart make about 5 seconds. Unlike the shared lock of the re-reads, this
    // exclusive one is required, and failing to get it ends the operation.
    if (!cursor->LockTable(TDIZLockType::ltX, 50, 100, true))
        throw EDIZException(ec::AddIndexCannotAccessTable,
                            "Cannot access table '%s' in exclusive mode. Table is open by another user", {FTableName});
    try {
        cursor->AddIndex(indexDef);
    } catch (...) {  // not a guard: UnlockTable may raise
        // Released before the rethrow, so a refused index does not keep other users out of the
        // table.
        cursor->UnlockTable(TDIZLockType::ltX, false);
        throw;
    }
    cursor->UnlockTable(TDIZLockType::ltX, false);
    // Not reached when the add fails, so the list then stays valid as it was.
    IndexDefs().Updated = false;
}

void TDIZTable::DeleteIndex(const std::string& name)
{
    auto hold = HoldDBFlag(*this, dbfIndexDefs);
    std::unique_ptr<TDIZLocalCursor> own;
    TDIZCursor* cursor = IndexCursor(own);
    CheckNotInTransaction(ec::DeleteIndexCannotPerformOperation, "DeleteIndex");
    // The cursor's field definitions are prepared first here too, as in AddIndex.
    cursor->InternalInitFieldDefs();
    cursor->DeleteIndex(name);
    IndexDefs().Updated = false;
}

void TDIZTable::DeleteAllIndexes()
{
    auto hold = HoldDBFlag(*this, dbfIndexDefs);
    std::unique_ptr<TDIZLocalCursor> own;
    TDIZCursor* cursor = IndexCursor(own);
    CheckNotInTransaction(ec::DeleteAllIndexesCannotPerformOperation, "DeleteAllIndexes");
    cursor->InternalInitFieldDefs();
    cursor->DeleteAllIndexes();
    // The list is read again at its next use and then shows what the table really has left.
    IndexDefs().Updated = false;
}

void TDIZTable::RepairTable()
{
    auto hold = HoldDBFlag(*this, dbfRepair);
    FIsRepairing = true;
    // Cleared on failure too, or a later normal open would be run as a repair.
    auto repaired = rtl::ScopeExit([this] { FIsRepairing = false; });
    // The open itself carries out the repair, because CreateLocalCursor hands the flag to the
    // cursor. The cursor is not used beyond that and goes first, before the flags are reset.
    std::unique_ptr<TDIZLocalCursor> cursor = CreateLocalCursor();
}

bool TDIZTable::ShowsWaitDialog() const
{
    // Temporary tables and databases in silent mode get no dialog. A table without a database
    // counts as not silent.
    return !FTemporary && !(Database() != nullptr && Database()->SilentMode());
}

}  // namespace engine
