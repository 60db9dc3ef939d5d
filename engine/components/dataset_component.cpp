/*
 * Joins the platform's dataset to the engine's cursor. Opening holds the database through a flag,
 * takes or creates the cursor, reads the field definitions, prepares read plans and allocates key
 * buffers; closing releases these before the cursor and the database go. Records travel in buffers
 * laid out by the cursor, with a calculated-field area and a bookmark area at offsets it supplies.
 * Methods share the cursor's current buffer and current record identifier, so they set or save
 * these around their calls. Field access copies plain values directly and converts dates, times
 * and texts of differing width.
 */
#include "engine/components/dataset_component.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/base/cursor_buffer_scope.h"
#include "engine/base/data_types.h"
#include "engine/base/engine_modules.h"
#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/base/session.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_error.h"
#include "engine/components/session_component.h"
#include "engine/storage/record_layout.h"
#include "platform/db/native_buffers.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

namespace engine {

using data::TBookmarkFlag;
using data::TDataSetState;
using data::TField;
using data::TGetMode;
using data::TGetResult;
using data::TRecordBuffer;

namespace {

// One flag for the whole process. InternalInitFieldDefs hands it to a cursor unless the dataset
// ignores design mode, so a change reaches a cursor only when its definitions are initialised
// again.
bool gDesignMode = false;

// The message is the same everywhere; only the code tells which method, and which of its checks,
// met the null pointer.
[[noreturn]] void NilPointer(int32_t code)
{
    throw EDIZException(code, NilPointerMessage);
}

// Bytes of the bookmark area that hold the record identifier.
constexpr size_t BookmarkIDSize = 6;

// The engine counts in 64 bits, the platform in 32. A count of 3000000000 is reported as
// 2147483647 instead of wrapping to a negative number.
int32_t ClampToInt32(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Puts a saved cursor position back and frees it, also when the work in
// between failed.
class SavedCursorPosition {
public:
    // The position is taken at construction and belongs to the guard. The guard keeps a reference,
    // so the cursor must outlive it.
    explicit SavedCursorPosition(TDIZCursor& cursor) : FCursor(cursor), FPosition(cursor.SavePosition()) {}
    ~SavedCursorPosition()
    {
        try {
            FCursor.RestorePosition(FPosition);
        } catch (...) {  // swallowed: a destructor must not raise; the next move positions the cursor
        }
        // A separate try, so that the saved position is freed even when restoring it failed.
        try {
            FCursor.FreePosition(FPosition);
        } catch (...) {  // swallowed: a destructor must not raise
        }
    }
    SavedCursorPosition(const SavedCursorPosition&) = delete;
    SavedCursorPosition& operator=(const SavedCursorPosition&) = delete;

private:
    TDIZCursor& FCursor;
    void* FPosition;
};

// A record buffer of the cursor for a scope.
class ScratchRecordBuffer {
public:
    explicit ScratchRecordBuffer(TDIZCursor& cursor) : FCursor(cursor), FBuffer(cursor.AllocateRecordBuffer()) {}
    ~ScratchRecordBuffer()
    {
        // The cursor may still have this buffer as its current one; it must forget it before the
        // memory goes, or its next read would write into freed memory.
        if (FCursor.FCurrentRecordBuffer == FBuffer)
            FCursor.FCurrentRecordBuffer = nullptr;
        try {
            FCursor.FreeRecordBuffer(FBuffer);
        } catch (...) {  // swallowed: a destructor must not raise
        }
    }
    ScratchRecordBuffer(const ScratchRecordBuffer&) = delete;
    ScratchRecordBuffer& operator=(const ScratchRecordBuffer&) = delete;
    uint8_t* Get() const { return FBuffer; }

private:
    TDIZCursor& FCursor;
    uint8_t* FBuffer;
};

bool IsDateOrTime(data::TFieldType type)
{
    return type == data::ftDate || type == data::ftTime || type == data::ftDateTime;
}

// A text of 8-bit characters (its native form ends with one zero byte).
bool IsNarrowText(data::TFieldType type)
{
    return data::IsStringFieldType(type) && type != data::ftWideString && type != data::ftFixedWideChar;
}

// The memory size of visible field fieldNo (0-based) of the cursor; 0 for
// no such field.
int32_t VisibleMemorySize(TDIZCursor& cursor, int32_t fieldNo)
{
    const TDIZFieldDefs& visible = cursor.VisibleFieldDefs();
    return fieldNo >= 0 && fieldNo < visible.Count() ? visible.GetFieldDef(fieldNo)->MemoryDataSize() : 0;
}

// A field value's bytes between a record and a field's buffer; the usual
// widths without a call.
inline void CopyValueBytes(void* to, const void* from, int32_t size)
{
    // The size must not be negative: the cast in the default branch would turn it into a huge
    // count.
    switch (size) {
    case 8:
        std::memcpy(to, from, 8);
        break;
    case 4:
        std::memcpy(to, from, 4);
        break;
    case 2:
        std::memcpy(to, from, 2);
        break;
    default:
        std::memcpy(to, from, static_cast<size_t>(size));
        break;
    }
}

}  // namespace

bool DesignMode()
{
    return gDesignMode;
}
void SetDesignMode(bool value)
{
    gDesignMode = value;
}

void RegisterDataSetModule()
{
    RegisterEngineModule(TEngineModule::DesignMode, {[] { gDesignMode = false; }, {}});
}

// --- construction -------------------------------------------------------------

TDIZDataSet::TDIZDataSet(data::TComponent* owner) : data::TDataSet(owner), FAdvIndexDefs(this)
{
    // Set directly and not through SetSessionName, since a dataset under construction has no open
    // state to check and no change to announce.
    if (TDIZSession* autoNamed = TDIZSession::AutoNamedSessionOf(owner))
        FSessionName = autoNamed->SessionName();
}

TDIZDataSet::~TDIZDataSet()
{
    BeginDestroy();
    try {
        // The parts of derived classes are already gone here, so virtual calls made by Close end
        // in this class's versions or its bases'.
        Close();
    } catch (...) {  // swallowed: a dataset going away does not stop for a failing close
    }
    // Whatever a failed close left: the buffers, the cursor and the database
    // go with the dataset.
    try {
        if (FHandle) {
            // The buffers go before the cursor, because it is the cursor that frees the edit
            // buffer and may still point to the buffers.
            FreeEditRecordBuffer();
            FreeKeyBuffers();
            DestroyHandle();
        }
    } catch (...) {  // swallowed: a destructor must not raise
    }
    // Still set only if the steps above failed or there was no cursor; the memory manager then
    // frees the block without one.
    if (FEditRecordBuffer)
        EngineMemoryManager->FreeAndNillMem(FEditRecordBuffer);
    if (FDBFlags != 0) {
        // Reduces all reasons for holding the database to bit 0, so that clearing dbfOpened brings
        // the flags to zero and lets the database go. With flags 5, clearing bit 0 alone would
        // leave 4 and this dataset would stay in the database's list after its death. It relies on
        // dbfOpened being flag 0.
        FDBFlags = 1;
        try {
            SetDBFlag(dbfOpened, false);
        } catch (...) {  // swallowed: a destructor must not raise
        }
    }
}

// --- properties -------------------------------------------------------------------

void TDIZDataSet::SetDatabaseName(const std::string& value)
{
    // While the component is being loaded the name is only stored, with no check for an open
    // dataset and no change event. The name MEMORY, in any case, marks the dataset as in-memory on
    // both paths.
    if (Loading()) {
        FDatabaseName = value;
        FInMemory = rtl::SameText(value, "MEMORY");
        return;
    }
    if (value == FDatabaseName)
        return;
    CheckInactive();
    // An inactive dataset can still hold its database under a flag other than dbfOpened, so
    // CheckInactive alone does not suffice.
    if (FDatabase)
        data::DatabaseError("Cannot perform this operation on an open database", this);
    FDatabaseName = value;
    FInMemory = rtl::SameText(value, "MEMORY");
    DataEvent(data::dePropertyChange, 0);
}

void TDIZDataSet::SetSessionName(const std::string& value)
{
    CheckInactive();
    FSessionName = value;
    DataEvent(data::dePropertyChange, 0);
}

void TDIZDataSet::SetInMemory(bool value)
{
    CheckInactive();
    FInMemory = value;
    if (value)
        FDatabaseName = "MEMORY";
}

void TDIZDataSet::SetReadOnly(bool value)
{
    // Allowed on an open dataset, as GetCanModify looks at the flag anew at each call.
    FReadOnly = value;
}

// The session of a held database wins over the session name. Without one the named session is
// used, then the default session; the result is null while there is no session list, so callers
// must check it.
TDIZSession* TDIZDataSet::DBSession() const
{
    if (FDatabase && FDatabase->Session())
        return FDatabase->Session();
    TDIZSessionList* list = Sessions();
    if (!list)
        return nullptr;
    TDIZSession* session = list->FindSession(FSessionName);
    return session ? session : list->DefaultSession();
}

void TDIZDataSet::SetIndexDefs(const data::TIndexDefs& value)
{
    IndexDefs().Assign(value);
}

// --- holding the database ----------------------------------------------------------

void TDIZDataSet::Disconnect()
{
    // The database goes away: the cursor must not outlive its engine
    // session, also when giving up a pending edit failed or BeforeClose
    // refused.  The platform's close skips the cancel; BeforeClose is
    // not asked again.
    auto forceClose = rtl::ScopeExit([this] {
        if (Active()) {
            data::TDataSetNotifyEvent beforeClose = std::move(BeforeClose);
            BeforeClose = nullptr;
            try {
                data::TDataSet::SetActive(false);
            } catch (...) {  // swallowed: the failed Close's own error is the one raised
            }
            BeforeClose = std::move(beforeClose);
        }
    });
    Close();
    // Reached only when Close succeeded; if it raises, the guard still runs and forces the close
    // while the error travels on.
    forceClose.Dismiss();
}

// Holds the database for up to sixteen reasons, one bit each. The first bit set opens it and
// enters this dataset in its list; the last one cleared removes the entry and closes it. Setting
// flag 0 and then flag 2 gives 1 and then 5; clearing flag 0 leaves 4, and the database stays
// held. Other flag numbers are ignored, and so is setting or clearing a bit twice.
void TDIZDataSet::SetDBFlag(int flag, bool value)
{
    if (flag < 0 || flag > 15)
        return;
    const auto bit = static_cast<uint16_t>(1u << flag);
    if (value) {
        if (FDBFlags & bit)
            return;
        if (FDBFlags == 0) {
            // The bit is set only after all of this has succeeded. If opening raises, the flags
            // are still 0 and a later call tries again from the start.
            CheckSessionDatabase();
            TDIZDatabase* database = OpenDatabase();
            FDatabase = database;
            FDatabase->FDataSets.push_back(this);
        }
        FDBFlags = static_cast<uint16_t>(FDBFlags | bit);
        return;
    }
    if (!(FDBFlags & bit))
        return;
    FDBFlags = static_cast<uint16_t>(FDBFlags & ~bit);
    if (FDBFlags != 0 || !FDatabase)
        return;
    // Both pointers are fetched before the release, which sets FDatabase to null; the session is
    // still needed afterwards to end its lock.
    TDIZDatabase* database = FDatabase;
    TDIZSession* session = database->Session();
    auto release = [&] {
        // The entry leaves the list before the database is closed, so a database that closes its
        // datasets does not meet this one again.
        auto& list = database->FDataSets;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        FDatabase = nullptr;
        CloseDatabase(database);
    };
    if (session) {
        TDIZSessionLockGuard lock(*session);
        release();
    } else {
        release();
    }
}

// Only forgets the database, without closing it or touching its list: CloseDataSets has already
// removed the entry when it calls this.
void TDIZDataSet::DatabaseLetGo()
{
    FDBFlags = 0;
    FDatabase = nullptr;
}

// Runs before the database is looked up. It acts only when the named session exists, is not the
// default one and does not know the database name; then a matching database found through the
// default session is made to check its session name.
void TDIZDataSet::CheckSessionDatabase()
{
    if (FSessionName.empty() || FDatabaseName.empty())
        return;
    TDIZSessionList* list = Sessions();
    if (!list)
        return;
    TDIZSession* session = list->FindSession(FSessionName);
    TDIZSession* defaultSession = list->DefaultSession();
    if (!session || !defaultSession || session == defaultSession || session->FindDatabase(FDatabaseName))
        return;
    if (TDIZDatabase* database = defaultSession->FindOwnedDatabase(FDatabaseName, this))
        database->CheckSessionName(true);
}

TDIZDatabase* TDIZDataSet::OpenDatabase()
{
    TDIZSessionList* list = Sessions();
    if (!list)
        throw EDIZException(ec::CheckSessionNameEngineNotInitialized, "Database Engine is not initialized");
    // Unlike DBSession this does not fall back to the default session when the lookup by name
    // fails; it raises.
    return list->FindSessionOrRaise(FSessionName)->OpenDatabaseFor(FDatabaseName, Owner());
}

void TDIZDataSet::CloseDatabase(TDIZDatabase* database)
{
    if (database && database->Session())
        database->Session()->CloseDatabase(database);
}

void TDIZDataSet::GetDatabaseNameList(rtl::TStrings& list)
{
    // Cleared first, so without a session the caller gets an empty list and not its old content.
    list.Clear();
    TDIZSession* session = DBSession();
    if (!session)
        return;
    for (int i = 0; i < session->DatabaseCount(); ++i)
        list.Add(session->Databases(i)->DatabaseName());
}

void TDIZDatabase::CloseDataSets()
{
    // Every dataset is closed, also when one of them fails; the first
    // failure is reported at the end.
    std::exception_ptr failure;
    auto disconnect = [this, &failure](TDIZDataSet* dataset) {
        try {
            dataset->Disconnect();
        } catch (...) {  // held: an earlier error wins
            if (!failure)
                failure = std::current_exception();
        }
        // A dataset that did not let go of the database (still held for
        // another reason, or its close failed) is let go here, so that the
        // loop ends and it keeps no pointer to a database that may be
        // freed next.
        auto it = std::find(FDataSets.begin(), FDataSets.end(), dataset);
        if (it != FDataSets.end()) {
            FDataSets.erase(it);
            if (dataset->FDatabase == this)
                dataset->DatabaseLetGo();
        }
    };
    for (;;) {
        // Queries go first, the other datasets after them. The search starts from the front each
        // time, because a disconnect changes the list and leaves iterators into it invalid.
        auto query = std::find_if(FDataSets.begin(), FDataSets.end(), [](TDIZDataSet* d) { return d->IsQuery(); });
        if (query == FDataSets.end())
            break;
        disconnect(*query);
    }
    while (!FDataSets.empty())
        disconnect(FDataSets.back());
    if (failure)
        std::rethrow_exception(failure);
}

void TDIZSession::PropagateSessionName()
{
    data::TComponent* owner = Owner();
    if (!owner)
        return;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        data::TComponent* component = owner->Components(i);
        if (auto* dataset = dynamic_cast<TDIZDataSet*>(component)) {
            // A name that already matches, apart from case, is skipped: SetSessionName refuses an
            // open dataset, so setting it again would raise for no gain.
            if (!rtl::SameText(dataset->SessionName(), FSessionName))
                dataset->SetSessionName(FSessionName);
        } else if (auto* database = dynamic_cast<TDIZDatabase*>(component)) {
            if (!rtl::SameText(database->SessionName(), FSessionName))
                database->SetSessionName(FSessionName);
        }
    }
}

// --- opening and closing --------------------------------------------------------------

void TDIZDataSet::SetActive(bool value)
{
    // Closing in the middle of an edit or insert first gives up the pending record, while the
    // cursor still exists. The forced close in Disconnect calls the platform's version directly
    // and so passes this step by.
    if (!value && (State() == data::dsEdit || State() == data::dsInsert))
        InternalCancel();
    data::TDataSet::SetActive(value);
}

void TDIZDataSet::OpenCursor(bool infoQuery)
{
    if (FDatabaseName.empty())
        data::DatabaseError("DatabaseName property is blank", this);
    // Comes before the cursor is created, so that the database is open and held by then.
    SetDBFlag(dbfOpened, true);
    // Whether the open succeeds or raises, the mark for freshly read definitions is gone
    // afterwards; a later open must not trust definitions read for this one.
    auto defsUsed = rtl::ScopeExit([this] { FHandleDefsCurrent = false; });
    // A cursor that is already there is used again, then one supplied from outside; only without
    // either is a new one created.
    if (!FHandle)
        FHandle = FExternalHandle ? FExternalHandle : CreateHandle();
    if (!FHandle)
        throw EDIZException(ec::OpenCursorErrorCreatingTable, "Error creating table handle");
    data::TDataSet::OpenCursor(infoQuery);
}

// The order matters: the platform's part runs first because InternalClose needs the cursor to free
// its buffers, then the cursor goes, and the database is let go last so that the cursor does not
// outlive it.
void TDIZDataSet::CloseCursor()
{
    std::exception_ptr failure;
    try {
        data::TDataSet::CloseCursor();
    } catch (...) {  // held: the handle and the flag go too, then the first error is raised
        failure = std::current_exception();
    }
    try {
        if (FHandle)
            DestroyHandle();
    } catch (...) {  // held: an earlier error wins
        if (!failure)
            failure = std::current_exception();
    }
    try {
        SetDBFlag(dbfOpened, false);
    } catch (...) {  // held: an earlier error wins
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TDIZDataSet::DestroyHandle()
{
    // A cursor supplied from outside belongs to its supplier and is only forgotten here; one made
    // by CreateHandle is deleted.
    if (!FExternalHandle && FHandle) {
        FHandle->FSettingProjection = false;
        delete FHandle;
    }
    FHandle = nullptr;
    FExternalHandle = nullptr;
}

void TDIZDataSet::InternalOpen()
{
    if (!FHandle)
        return;
    SetBookmarkSize(DataSetBookmarkSize);
    // Marked as out of date so that Update reads the definitions again through
    // InternalInitFieldDefs and does not keep those of an earlier open.
    FieldDefs().Updated = false;
    FieldDefs().Update();
    BuildIndexFieldMap();
    FreeEditRecordBuffer();
    // A GUID is shown as text: 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
    // The size has to stand before CreateFields makes fields from the definitions.
    for (int i = 0; i < FieldDefs().Count(); ++i)
        if (std::as_const(FieldDefs())[i].DataType == data::ftGuid)
            FieldDefs()[i].Size = 38;
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    FHandle->Dataset = this;
    // Every write into the key buffers (the range's among them) is counted
    // on the cursor: by the key state's record buffer, InitKeyBuffer and the
    // table's own copies into them.
    FHandle->CountRangeWrites();
    // The calculated fields follow the cursor's record; the area is sized
    // anew at every open (a cursor kept for a projection opens again).
    FHandle->FRecordBufferSize = rtl::CheckedAdd(FHandle->FCalculatedFieldsOffset, int32_t(CalcFieldsSize()));
    if (Filtered())
        ActivateFilters();
    else
        DeactivateFilters();
    try {
        for (auto& keyBuffer : FKeyBuffers) {
            keyBuffer = FHandle->AllocateKeyRecordBuffer();
            InitKeyBuffer(keyBuffer);
        }
    } catch (...) {  // not a guard: freeing checks the block marks and may raise
        FreeKeyBuffers();
        throw;
    }
    // Needs the key buffers just allocated, as it looks at their marks. The link ranges follow it
    // because a reset after them would wipe them out.
    ResetCursorRange();
    SetLinkRanges();
}

void TDIZDataSet::InternalClose()
{
    if (!FHandle)
        return;
    FreeEditRecordBuffer();
    FreeKeyBuffers();
    BindFields(false);
    if (DefaultFields())
        KeepOrDestroyFields();
    // The restructure definitions not yet copied are the advanced ones,
    // which go now.
    if (FRestructureCopyPending) {
        FRestructureCopyPending = false;
        // After the swap FAdvFieldDefs holds the older restructure definitions, which the Clear
        // below drops; no definition is copied.
        FRestructureFieldDefs.Swap(FAdvFieldDefs);
    }
    FAdvFieldDefs.Clear();
    FDIZFieldDefsFromHandle = false;
    FDIZFieldDefs.Clear();
    FAdvIndexDefs.Clear();
    FDIZIndexDefs.Clear();
    FIndexFieldCount = 0;
    FIndexFieldMap.clear();
    FKeySize = 0;
    FReadPlans.clear();
}

void TDIZDataSet::InternalInitFieldDefs()
{
    FieldDefs().Clear();
    FReadPlans.clear();
    if (!FHandle)
        return;
    if (!FIgnoreDesignMode)
        FHandle->FIsDesignMode = gDesignMode;
    // A cursor that has just read the definitions checked their names; the
    // copy of them is taken when asked for.
    FDIZFieldDefsFromHandle = FHandleDefsCurrent;
    if (!FHandleDefsCurrent) {
        FHandle->InternalInitFieldDefs();
        FDIZFieldDefs.Assign(FHandle->VisibleFieldDefs());
    }
    // The mark is good for one call; the next one makes the cursor read its definitions again.
    FHandleDefsCurrent = false;
    DIZFieldDefsToFieldDefs(FHandle->VisibleFieldDefs(), FHandle->ConstraintDefs(), FieldDefs());
    // A copy still owed to the definitions read before is made first.
    TakeRestructureCopy();
    DIZFieldDefsToAdvFieldDefs(FHandle->VisibleFieldDefs(), FHandle->FieldDefs(), FHandle->ConstraintDefs(),
                               FAdvFieldDefs);
    FRestructureCopyPending = true;
    // Comes after any new reading of the definitions, since the plans hold offsets and sizes taken
    // from them.
    BuildReadPlans();
}

void TDIZDataSet::TakeHandleFieldDefs()
{
    // Cleared before the copy, so one reading of the definitions is copied at most once.
    FDIZFieldDefsFromHandle = false;
    if (FHandle)
        FDIZFieldDefs.AssignWithoutNameCheck(FHandle->VisibleFieldDefs());
}

// Works out for each visible field where its value lies in the record, so that GetFieldData and
// SetFieldData need not look it up each time. Visible fields may be a selection of the table's:
// visible field 0 can refer to table field 3, and the plan then carries the offset and size of
// field 3. A field with no valid reference keeps an untouched plan.
void TDIZDataSet::BuildReadPlans()
{
    FReadPlans.clear();
    const TDIZFieldDefs& visible = FHandle->VisibleFieldDefs();
    const TDIZFieldDefs& table = FHandle->FieldDefs();
    FReadPlans.resize(static_cast<size_t>(visible.Count()));
    for (int32_t i = 0; i < visible.Count(); ++i) {
        const int32_t tableFieldNo = visible.GetFieldDef(i)->FieldNoReference();
        if (tableFieldNo < 0 || tableFieldNo >= table.Count())
            continue;
        const TDIZFieldDef* def = table.GetFieldDef(tableFieldNo);
        TFieldReadPlan& plan = FReadPlans[static_cast<size_t>(i)];
        plan.TableFieldNo = tableFieldNo;
        plan.Offset = def->MemoryOffset();
        plan.Size = def->MemoryDataSize();
        const TDIZAdvancedFieldType type = def->AdvancedFieldType();
        plan.Copy = ReadsAsCopy(type);
        // The width in bytes of the zero that makes a text empty: SetFieldData treats 1 as one
        // zero byte and 2 as two.
        plan.EmptyIsNull = EmptyTextNullWidth(type);
    }
}

void TDIZDataSet::InternalHandleException()
{
    // Works only when called from within a catch block; elsewhere there is no current exception
    // and nothing happens.
    std::exception_ptr current = std::current_exception();
    if (!current)
        return;
    try {
        std::rethrow_exception(current);
    } catch (const rtl::EAbort&) {
    } catch (const std::exception& e) {
        data::ApplicationHandleException(e);
    } catch (...) {  // swallowed: the application is told; an abort stays silent
    }
}

void TDIZDataSet::BuildIndexFieldMap()
{
    FIndexFieldMap.clear();
    FIndexFieldCount = 0;
    FKeySize = 0;
    if (!FHandle || FHandle->IndexName().empty())
        return;
    const TDIZIndexDef* index = FHandle->IndexDefs().GetIndexDefByName(FHandle->IndexName());
    if (!index)
        throw EDIZException(ec::BuildIndexFieldMapCannotFindIndex, "Cannot find index %s", {FHandle->IndexName()});
    FIndexFieldCount = index->ColumnCount();
    for (int32_t i = 0; i < index->ColumnCount(); ++i) {
        const std::string& name = index->GetColumn(i).FieldName;
        int32_t position = FHandle->FieldDefs().GetDefNumberByName(name);
        // Stored from 1 upwards to match the platform's FieldNo. A column that is not found has
        // position -1 and is entered as 0, which GetIsIndexField never matches because it turns
        // away numbers below 1; it adds nothing to the key size either.
        FIndexFieldMap.push_back(static_cast<uint16_t>(position + 1));
        if (position >= 0)
            FKeySize = rtl::CheckedAdd(FKeySize, FHandle->FieldDefs().GetFieldDef(position)->MemoryDataSize());
    }
}

void TDIZDataSet::SwitchToIndex(const std::string& indexName)
{
    // The range was set for the old index and is dropped before the change. The cursor is then
    // brought to the dataset's current record while the old index is still in force, and the field
    // map is rebuilt last, from the new index.
    ResetCursorRange();
    UpdateCursorPos();
    if (FHandle)
        FHandle->SetIndexName(indexName);
    BuildIndexFieldMap();
}

bool TDIZDataSet::ResetCursorRange()
{
    if (!FHandle)
        NilPointer(ec::ResetCursorRangeNilPointer);
    // The byte at FKeyOffset tells whether a key buffer has been filled. Buffers 3 and 4 are the
    // ones examined for the range: the result is true only if one of them was filled and both were
    // cleared. The cursor's own range is reset either way.
    auto modified = [this](const uint8_t* buffer) { return buffer && buffer[FHandle->FKeyOffset] != 0; };
    if (!modified(FKeyBuffers[3]) && !modified(FKeyBuffers[4])) {
        FHandle->ResetRange();
        return false;
    }
    InitKeyBuffer(FKeyBuffers[3]);
    InitKeyBuffer(FKeyBuffers[4]);
    FHandle->ResetRange();
    return true;
}

uint8_t* TDIZDataSet::InitKeyBuffer(uint8_t* buffer)
{
    if (!FHandle)
        NilPointer(ec::DataSetInitKeyBufferNoCursor);
    if (!buffer)
        NilPointer(ec::DataSetInitKeyBufferNoBuffer);
    FHandle->InternalInitKeyBuffer(buffer);
    return buffer;
}

bool TDIZDataSet::IsIndexActive() const
{
    if (!FHandle)
        NilPointer(ec::IsIndexActiveNilPointer);
    return FHandle->IndexID() != -1;
}

void TDIZDataSet::FreeKeyBuffers()
{
    for (auto& keyBuffer : FKeyBuffers)
        if (keyBuffer) {
            // The cursor must not keep a pointer to a key buffer that is about to be freed.
            if (FHandle && FHandle->FKeyBuffer == keyBuffer)
                FHandle->FKeyBuffer = nullptr;
            EngineMemoryManager->FreeAndNillMem(keyBuffer);
        }
    // Only dropped and not freed: this is a second pointer, and left as it was it could lead to a
    // freed block.
    FKeyBuffer = nullptr;
}

void TDIZDataSet::FreeEditRecordBuffer()
{
    if (!FEditRecordBuffer)
        return;
    if (FHandle) {
        if (FHandle->FEditRecordBuffer == FEditRecordBuffer)
            FHandle->FEditRecordBuffer = nullptr;
        if (FHandle->FCurrentRecordBuffer == FEditRecordBuffer)
            FHandle->FCurrentRecordBuffer = nullptr;
        FHandle->FreeRecordBuffer(FEditRecordBuffer);
    }
    // Reached with a buffer when there is no cursor to free it. With a cursor, the call above has
    // to leave the pointer null, or the block would be freed twice.
    if (FEditRecordBuffer)
        EngineMemoryManager->FreeAndNillMem(FEditRecordBuffer);
}

// --- record buffers ---------------------------------------------------------------------

void TDIZDataSet::CheckCursor(int32_t code) const
{
    if (!FHandle)
        NilPointer(code);
}

TRecordBuffer TDIZDataSet::AllocRecordBuffer()
{
    CheckCursor(ec::AllocRecordBufferNilPointer);
    return FHandle->AllocateRecordBuffer();
}

void TDIZDataSet::FreeRecordBuffer(TRecordBuffer& buffer)
{
    CheckCursor(ec::FreeRecordBufferNilPointer);
    if (FHandle->FCurrentRecordBuffer == buffer)
        FHandle->FCurrentRecordBuffer = nullptr;
    FHandle->FreeRecordBuffer(buffer);
}

void TDIZDataSet::InternalInitRecord(TRecordBuffer buffer)
{
    CheckCursor(ec::InternalInitRecordNilPointer);
    FHandle->InternalInitRecord(buffer, true);
}

void TDIZDataSet::InitRecord(TRecordBuffer buffer)
{
    data::TDataSet::InitRecord(buffer);
    // The bookmark area holds four bytes of page number, two bytes of item number and, at byte 6,
    // the flag. Page -1 with item 65535 marks a new record that has no place in the table yet.
    uint8_t* area = buffer + FHandle->FBookmarkOffset;
    const int32_t page = -1;
    const uint16_t item = 65535;
    std::memcpy(area, &page, 4);
    std::memcpy(area + 4, &item, 2);
    area[BookmarkIDSize] = BookmarkFlagInserted;
}

int TDIZDataSet::GetRecordSize() const
{
    CheckCursor(ec::GetRecordSizeNilPointer);
    // The cursor's size includes the bookmark area; the platform is told the size without it.
    return FHandle->FRecordSize - DataSetBookmarkSize;
}

TDIZPageItemID TDIZDataSet::BookmarkID(const uint8_t* buffer) const
{
    TDIZPageItemID id;
    // Copied part by part, as the area is packed and need not be aligned, while the structure may
    // contain padding.
    std::memcpy(&id.PageNo, buffer + FHandle->FBookmarkOffset, 4);
    std::memcpy(&id.PageItemNo, buffer + FHandle->FBookmarkOffset + 4, 2);
    return id;
}

TGetResult TDIZDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck)
{
    CheckCursor(ec::GetRecordNilPointer);
    // Any mode other than next and prior reads the current record.
    TDIZGetRecordMode cursorMode = mode == data::gmNext    ? TDIZGetRecordMode::grmNext
                                   : mode == data::gmPrior ? TDIZGetRecordMode::grmPrior
                                                           : TDIZGetRecordMode::grmCurrent;
    FHandle->FCurrentRecordBuffer = buffer;
    const TDIZGetRecordResult r = FHandle->GetRecordBuffer(cursorMode);
    switch (r) {
    case TDIZGetRecordResult::grrOK: {
        // Stores the identifier of the record just read beside its data. InternalSetToRecord uses
        // it later to bring the cursor back to this record from the buffer alone.
        uint8_t* area = buffer + FHandle->FBookmarkOffset;
        std::memcpy(area, &FHandle->CurrentRecordID.PageNo, 4);
        std::memcpy(area + 4, &FHandle->CurrentRecordID.PageItemNo, 2);
        area[BookmarkIDSize] = BookmarkFlagCurrent;
        // Clears and computes the calculated fields, if there are any.
        GetCalcFields(buffer);
        return data::grOK;
    }
    case TDIZGetRecordResult::grrBOF:
        return data::grBOF;
    case TDIZGetRecordResult::grrEOF:
        return data::grEOF;
    default:
        // Another process holding the table is a lock conflict (worth
        // another try), not a record that cannot be read: also unchecked,
        // or a caller would go on to the record beside it as if this one
        // were not there.
        if (FHandle->FReadRefusedByLock)
            RaiseEngineError(CursorResultTableLocked);
        if (doCheck)
            throw EDIZException(ec::GetRecordCannotRetrieveRecord, "Cannot retrieve record");
        return data::grError;
    }
}

void TDIZDataSet::ClearCalcFields(TRecordBuffer buffer)
{
    if (!buffer)
        NilPointer(ec::DataSetClearCalcFieldsNoBuffer);
    CheckCursor(ec::DataSetClearCalcFieldsNoCursor);
    if (CalcFieldsSize() > 0)
        std::memset(buffer + FHandle->FCalculatedFieldsOffset, 0, static_cast<size_t>(CalcFieldsSize()));
}

uint8_t* TDIZDataSet::CalcSlot(TRecordBuffer buffer, const TField* field) const
{
    // A slot begins with one byte that tells whether there is a value, followed by the value. With
    // the area at 120 and a field offset of 5, the flag lies at 125 and the value starts at 126.
    return buffer + FHandle->FCalculatedFieldsOffset + field->Offset();
}

// --- positions and bookmarks ---------------------------------------------------------------

void TDIZDataSet::InternalFirst()
{
    CheckCursor(ec::InternalFirstNilPointer);
    FHandle->InternalFirst();
}

void TDIZDataSet::InternalLast()
{
    CheckCursor(ec::InternalLastNilPointer);
    FHandle->InternalLast();
}

void TDIZDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data)
{
    if (!buffer)
        NilPointer(ec::DataSetGetBookmarkDataNoBuffer);
    if (!data)
        NilPointer(ec::DataSetGetBookmarkDataNoBookmark);
    CheckCursor(ec::DataSetGetBookmarkDataNilPointer3);
    // Only the six identifier bytes are handed out; the flag behind them stays in the buffer.
    std::memcpy(data, buffer + FHandle->FBookmarkOffset, BookmarkIDSize);
}

void TDIZDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data)
{
    CheckCursor(ec::DataSetSetBookmarkDataNoCursor);
    if (!buffer)
        NilPointer(ec::DataSetSetBookmarkDataNoBuffer);
    if (!data)
        return;
    std::memcpy(buffer + FHandle->FBookmarkOffset, data, BookmarkIDSize);
}

TBookmarkFlag TDIZDataSet::GetBookmarkFlag(TRecordBuffer buffer)
{
    if (!buffer)
        NilPointer(ec::DataSetGetBookmarkFlagNoBuffer);
    CheckCursor(ec::DataSetGetBookmarkFlagNoCursor);
    switch (buffer[FHandle->FBookmarkOffset + BookmarkIDSize]) {
    case BookmarkFlagBOF:
        return data::bfBOF;
    case BookmarkFlagEOF:
        return data::bfEOF;
    case BookmarkFlagInserted:
        return data::bfInserted;
    // Any other stored value counts as an ordinary, current record.
    default:
        return data::bfCurrent;
    }
}

void TDIZDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value)
{
    CheckCursor(ec::SetBookmarkFlagNilPointer);
    // The platform's value is stored as it is, while GetBookmarkFlag compares with the engine's
    // constants, so the two sets of values must agree.
    buffer[FHandle->FBookmarkOffset + BookmarkIDSize] = static_cast<uint8_t>(value);
}

void TDIZDataSet::InternalGotoBookmark(const uint8_t* bookmark)
{
    if (!bookmark)
        NilPointer(ec::DataSetInternalGotoBookmarkNoBookmark);
    CheckCursor(ec::DataSetInternalGotoBookmarkNoCursor);
    // Nothing is read here; only the identifier is set, and the next GetRecord fetches the record.
    // The two position marks are cleared because the cursor now stands on a record and not at
    // either end.
    std::memcpy(&FHandle->CurrentRecordID.PageNo, bookmark, 4);
    std::memcpy(&FHandle->CurrentRecordID.PageItemNo, bookmark + 4, 2);
    FHandle->FirstPosition = false;
    FHandle->LastPosition = false;
}

void TDIZDataSet::InternalSetToRecord(TRecordBuffer buffer)
{
    CheckCursor(ec::DataSetInternalSetToRecordNoCursor);
    if (!buffer)
        NilPointer(ec::DataSetInternalSetToRecordNoBuffer);
    InternalGotoBookmark(buffer + FHandle->FBookmarkOffset);
}

int TDIZDataSet::GetRecordCount() const
{
    if (!Active())
        return 0;
    CheckCursor(ec::GetRecordCountNilPointer);
    return ClampToInt32(FHandle->GetRecordCount());
}

int TDIZDataSet::GetRecNo() const
{
    if (State() == data::dsInsert)
        return -1;
    CheckCursor(ec::DataSetGetRecNoNilPointer);
    TRecordBuffer buffer = State() == data::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    // There is no number for a new record, a missing buffer or an empty dataset in browse state:
    // all give -1. While calculated fields are being computed, the number is that of the record in
    // the calculation buffer.
    if (!buffer || (State() == data::dsBrowse && IsEmpty()))
        return -1;
    FHandle->FCurrentRecordBuffer = buffer;
    // Finding the number needs the cursor on the buffer's record, so its position is saved here
    // and put back on return. A question about the number must not move the dataset.
    SavedCursorPosition saved(*FHandle);
    FHandle->FirstPosition = false;
    FHandle->LastPosition = false;
    FHandle->CurrentRecordID = BookmarkID(buffer);
    return ClampToInt32(FHandle->GetRecNo());
}

void TDIZDataSet::SetRecNoImpl(int value)
{
    // A pending edit is posted (or given up) first, as every other move
    // does: the re-read below would otherwise replace the record being
    // edited by another one while the dataset stays in edit.
    CheckBrowseMode();
    DoBeforeScroll();
    CheckCursor(ec::SetRecNoImplNilPointer);
    // Positioning is done without a record buffer, so no buffer of the dataset is overwritten;
    // Resync then fills the buffers around the new record.
    FHandle->FCurrentRecordBuffer = nullptr;
    FHandle->SetRecNo(value);
    Resync(data::TResyncMode {data::rmCenter});
    DoAfterScroll();
}

// Moves only the cursor, without posting an edit, raising scroll events or refilling buffers;
// those remain with the caller. Numbers start at 1, and false means that nothing moved.
bool TDIZDataSet::InternalSetToRecNo(int recNo)
{
    if (!FHandle || recNo < 1)
        return false;
    FHandle->FCurrentRecordBuffer = nullptr;
    FHandle->SetRecNo(recNo);
    return true;
}

bool TDIZDataSet::GetCurrentRecord(TRecordBuffer buffer)
{
    // A record being inserted has no stored version yet, so there is nothing to fetch and the
    // buffer stays untouched.
    if (!FHandle || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != data::bfCurrent)
        return false;
    UpdateCursorPos();
    auto scope = UseCurrentBuffer(*FHandle, buffer);
    return FHandle->GetRecordBuffer(TDIZGetRecordMode::grmCurrent) == TDIZGetRecordResult::grrOK;
}

int TDIZDataSet::CompareBookmarks(const data::TBookmark& a, const data::TBookmark& b)
{
    // An empty bookmark sorts behind every other one, and two empty ones are equal. A bookmark
    // that is not empty but shorter than its six identifier bytes raises an error.
    if (a.empty() && b.empty())
        return 0;
    if (a.empty())
        return 1;
    if (b.empty())
        return -1;
    CheckCursor(ec::CompareBookmarksNilPointer);
    if (a.size() < BookmarkIDSize || b.size() < BookmarkIDSize)
        NilPointer(ec::CompareBookmarksNilPointer);
    TDIZPageItemID id1, id2;
    std::memcpy(&id1.PageNo, a.data(), 4);
    std::memcpy(&id1.PageItemNo, a.data() + 4, 2);
    std::memcpy(&id2.PageNo, b.data(), 4);
    std::memcpy(&id2.PageItemNo, b.data() + 4, 2);
    return FHandle->CompareRecordsOrder(id1, id2);
}

bool TDIZDataSet::BookmarkValid(const data::TBookmark& bookmark)
{
    if (!FHandle || bookmark.size() < BookmarkIDSize)
        return false;
    CursorPosChanged();
    // Validity is tested by actually reading the record into a scratch buffer. The guards end in
    // reverse order: the scratch buffer goes first, then the cursor returns to its old position.
    SavedCursorPosition saved(*FHandle);
    ScratchRecordBuffer scratch(*FHandle);
    auto scope = UseCurrentBuffer(*FHandle, scratch.Get());
    FHandle->FirstPosition = false;
    FHandle->LastPosition = false;
    std::memcpy(&FHandle->CurrentRecordID.PageNo, bookmark.data(), 4);
    std::memcpy(&FHandle->CurrentRecordID.PageItemNo, bookmark.data() + 4, 2);
    return FHandle->GetRecordBuffer(TDIZGetRecordMode::grmCurrent) == TDIZGetRecordResult::grrOK;
}

bool TDIZDataSet::GetCanModify() const
{
    return data::TDataSet::GetCanModify() && !FReadOnly;
}

bool TDIZDataSet::GetIsIndexField(const TField* field) const
{
    if (field->FieldNo() <= 0)
        return false;
    return std::find(FIndexFieldMap.begin(), FIndexFieldMap.end(), static_cast<uint16_t>(field->FieldNo())) !=
           FIndexFieldMap.end();
}

void TDIZDataSet::InternalRefresh()
{
    // The filter event may answer differently from before, so what the cursor has noted in its
    // record bitmap is no longer used after a refresh.
    if (Active() && Filtered() && OnFilterRecord() && FHandle)
        FHandle->DisableRecordBitmap();
}

TRecordBuffer TDIZDataSet::GetActiveRecordBuffer() const
{
    switch (State()) {
    case data::dsSetKey:
        // The key state's fields read and write the key buffer through
        // here: the cursor counts it as a write into its range's buffers.
        if (FHandle)
            FHandle->RangeBuffersWritten();
        return FKeyBuffer;
    case data::dsOldValue:
        return FEditRecordBuffer;
    default:
        return data::TDataSet::GetActiveRecordBuffer();
    }
}

// --- field data ---------------------------------------------------------------------------------

bool TDIZDataSet::GetFieldData(TField* field, void* buffer)
{
    TRecordBuffer record = GetActiveRecordBuffer();
    if (!Active() || !record)
        return false;
    CheckCursor(ec::GetFieldDataNilPointer);
    if (field->Calculated()) {
        const uint8_t* slot = CalcSlot(record, field);
        // A flag of zero means null: the caller's buffer is then left unchanged.
        if (slot[0] == 0)
            return false;
        if (buffer && field->DataSize() > 0)
            std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
        return true;
    }
    const int32_t fieldNo = field->FieldNo() - 1;
    // A null buffer only asks whether there is a value; that question skips the copy and is
    // answered in GetConvertedFieldValue.
    if (buffer) {
        // A value that is its memory bytes, as wide as the field's own
        // form or narrower, and no date or time to turn: copied straight.
        const TFieldReadPlan* plan = PlanOf(fieldNo);
        if (plan && plan->Copy && plan->Size <= field->DataSize() && !IsDateOrTime(field->DataType())) {
            if (IsRecordFieldNull(record, plan->TableFieldNo))
                return false;
            CopyValueBytes(buffer, record + plan->Offset, plan->Size);
            return true;
        }
    }
    return GetConvertedFieldValue(field, fieldNo, buffer, record);
}

bool TDIZDataSet::GetConvertedFieldValue(TField* field, int32_t fieldNo, void* buffer, const uint8_t* record)
{
    if (!buffer)
        return FHandle->GetFieldData(fieldNo, nullptr, record);
    // The cursor writes the field's memory size; a field whose native form
    // is smaller (bytes) reads through a buffer of that size.
    const int32_t memorySize = VisibleMemorySize(*FHandle, fieldNo);
    const int32_t nativeSize = field->DataSize();
    bool has;
    if (memorySize > nativeSize) {
        std::vector<uint8_t> scratch(static_cast<size_t>(std::max(memorySize, 8)), 0);
        has = FHandle->GetFieldData(fieldNo, scratch.data(), record);
        const data::TFieldType type = field->DataType();
        if (has && nativeSize > 0 && IsNarrowText(type)) {
            // A field narrower than its column: the text ends at the
            // field's last whole character, with its terminator.
            const auto* text = reinterpret_cast<const char*>(scratch.data());
            // One byte is kept for the terminator. With a native size of 21 at most 20 bytes of
            // text remain, and a two-byte character starting at the twentieth byte is dropped
            // whole instead of being split. The buffer is cleared first, which supplies the
            // terminator.
            const std::string cut = rtl::Utf8Truncate(std::string(text, strnlen(text, scratch.size())),
                                                      static_cast<size_t>(nativeSize - 1));
            std::memset(buffer, 0, static_cast<size_t>(nativeSize));
            std::memcpy(buffer, cut.data(), cut.size());
        } else if (has && nativeSize > 0) {
            std::memcpy(buffer, scratch.data(), static_cast<size_t>(nativeSize));
        }
    } else {
        has = FHandle->GetFieldData(fieldNo, buffer, record);
    }
    // From here on the buffer holds the engine's form and is converted in place, each value being
    // copied out before it is overwritten. A null value needs no conversion.
    if (!has || !IsDateOrTime(field->DataType()))
        return has;
    switch (field->DataType()) {
    case data::ftDate: {
        int32_t date;
        std::memcpy(&date, buffer, 4);
        // The native date counts days from another start: the date-time number 1, which is
        // 1899-12-31, becomes 1 plus DateDelta.
        const int32_t native = static_cast<int32_t>(std::trunc(DIZDateToDateTime(date))) + data::DateDelta;
        std::memcpy(buffer, &native, 4);
        break;
    }
    case data::ftTime: {
        int32_t time;
        std::memcpy(&time, buffer, 4);
        double fraction = DIZTimeToDateTime(time);
        // Only the time of day is wanted, so whole days are dropped. Noon is 0.5 and becomes
        // 43200000 milliseconds; rounding keeps a fraction just below a whole millisecond from
        // losing it.
        fraction -= std::trunc(fraction);
        const auto native = static_cast<int32_t>(std::llround(fraction * data::MSecsPerDay));
        std::memcpy(buffer, &native, 4);
        break;
    }
    default: {
        TDIZDateTime value;
        std::memcpy(&value.Date, buffer, 4);
        std::memcpy(&value.Time, static_cast<uint8_t*>(buffer) + 4, 4);
        // The platform's own conversion: before 1899-12-30 the date-time
        // number counts its time of day without the sign.
        const double native = data::DateTimeToNativeDateTime(DIZDateTimeToDateTime(value));
        std::memcpy(buffer, &native, 8);
        break;
    }
    }
    return true;
}

void TDIZDataSet::SetFieldData(TField* field, const void* buffer)
{
    const TDataSetState state = State();
    if (!data::IsWriteState(state))
        throw EDIZException(ec::SetFieldDataDatasetNotEdit, "Dataset not in edit or insert mode");
    // While a key is being entered, only columns of the current index may be set. Without index
    // columns any field is accepted whose number is not negative.
    if (state == data::dsSetKey && (field->FieldNo() < 0 || (FIndexFieldCount > 0 && !GetIsIndexField(field))))
        throw EDIZException(ec::SetFieldDataFieldNotCurrent, "Field %s is not in the current index",
                            {field->DisplayName()});
    TRecordBuffer record = GetActiveRecordBuffer();
    CheckCursor(ec::SetFieldDataNilPointer);
    if (!record)
        NilPointer(ec::SetFieldDataNilPointer);
    if (field->Calculated()) {
        uint8_t* slot = CalcSlot(record, field);
        slot[0] = buffer ? 1 : 0;
        if (field->DataSize() > 0) {
            if (buffer)
                std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
            else
                std::memset(slot + 1, 0, static_cast<size_t>(field->DataSize()));
        }
    } else {
        // Validated before anything is written, so a refused value leaves the record as it was.
        // Calculated fields take the other branch and are not validated here.
        field->Validate(buffer);
        const int32_t fieldNo = field->FieldNo() - 1;
        if (!buffer) {
            FHandle->SetFieldData(fieldNo, nullptr, record);
        } else {
            const TFieldReadPlan* plan = PlanOf(fieldNo);
            const bool copy = plan && plan->Copy;
            const int32_t memorySize = copy ? plan->Size : VisibleMemorySize(*FHandle, fieldNo);
            const int32_t nativeSize = std::max(field->DataSize(), 0);
            const data::TFieldType type = field->DataType();
            // The cursor reads the field's memory size (wider numbers: the
            // 8 bytes of their dataset form) from the buffer: a value in
            // the engine's form already goes to it as it stands.
            const bool direct =
                !IsDateOrTime(type) && memorySize <= nativeSize && !(IsNarrowText(type) && memorySize < nativeSize);
            if (direct && copy) {
                // What the cursor's write does for a value that is its
                // memory bytes, without its layers: an empty text is null,
                // anything else is copied and clears the null flag.
                const auto* bytes = static_cast<const uint8_t*>(buffer);
                const bool empty =
                    plan->EmptyIsNull == 1 ? bytes[0] == 0 : plan->EmptyIsNull == 2 && bytes[0] == 0 && bytes[1] == 0;
                if (!empty)
                    CopyValueBytes(record + plan->Offset, bytes, plan->Size);
                // For an empty text only the null flag is set, and the old bytes stay in the
                // record; reading looks at the flag first.
                SetRecordFieldNull(record, plan->TableFieldNo, empty);
            } else if (direct) {
                FHandle->SetFieldData(fieldNo, buffer, record);
            } else {
                // The engine's form is built in a buffer of the field's
                // memory size: the cursor reads that many bytes.
                uint8_t small[128];
                std::vector<uint8_t> large;
                // Large enough for the three uses: the cursor reads the memory size, the copy
                // below writes the native size, and a date with time fills 8 bytes. Up to 128
                // bytes stay on the stack.
                const size_t size = static_cast<size_t>(std::max({memorySize, nativeSize, 8}));
                uint8_t* engineValue = small;
                if (size > sizeof small) {
                    large.resize(size);
                    engineValue = large.data();
                }
                std::memset(engineValue, 0, size);
                std::memcpy(engineValue, buffer, static_cast<size_t>(nativeSize));
                if (IsNarrowText(type) && memorySize > 0 && memorySize < nativeSize) {
                    // A longer text than the column holds ends at its last
                    // whole character, with its terminator.
                    const std::string cut = rtl::Utf8Truncate(
                        std::string(static_cast<const char*>(buffer),
                                    strnlen(static_cast<const char*>(buffer), static_cast<size_t>(nativeSize))),
                        static_cast<size_t>(memorySize - 1));
                    std::memset(engineValue, 0, size);
                    std::memcpy(engineValue, cut.data(), cut.size());
                }
                switch (type) {
                case data::ftDate: {
                    int32_t native;
                    std::memcpy(&native, buffer, 4);
                    // The reverse of reading: taking DateDelta off turns the native day count back
                    // into a date-time number.
                    const int32_t date = DateTimeToDIZDate(static_cast<double>(native) - data::DateDelta);
                    std::memcpy(engineValue, &date, 4);
                    break;
                }
                case data::ftTime: {
                    int32_t native;
                    std::memcpy(&native, buffer, 4);
                    // Milliseconds since midnight become a fraction of a day: 43200000 gives 0.5,
                    // which is noon.
                    const int32_t time = DateTimeToDIZTime(static_cast<double>(native) / data::MSecsPerDay);
                    std::memcpy(engineValue, &time, 4);
                    break;
                }
                case data::ftDateTime: {
                    double native;
                    std::memcpy(&native, buffer, 8);
                    const TDIZDateTime value = DateTimeToDIZDateTime(data::NativeDateTimeToDateTime(native));
                    std::memcpy(engineValue, &value.Date, 4);
                    std::memcpy(engineValue + 4, &value.Time, 4);
                    break;
                }
                default:
                    break;
                }
                FHandle->SetFieldData(fieldNo, engineValue, record);
            }
        }
    }
    // Values written while fields are calculated, a filter is evaluated or new values are set are
    // not edits of the current record, so no change is announced for them.
    if (state != data::dsCalcFields && state != data::dsFilter && state != data::dsNewValue)
        DataEvent(data::deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TDIZDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative)
{
    // Only this type needs a conversion of its own here, since GetFieldData and SetFieldData do
    // not count it among the dates and times they convert. Its record form is four bytes of date
    // followed by four bytes of time, and toNative turns a time stamp into that form.
    if (field->DataType() != data::ftTimeStamp) {
        data::TDataSet::DataConvert(field, source, dest, toNative);
        return;
    }
    if (toNative) {
        data::TSQLTimeStamp stamp;
        std::memcpy(&stamp, source, sizeof stamp);
        const TDIZDateTime value = DateTimeToDIZDateTime(data::SQLTimeStampToDateTime(stamp));
        std::memcpy(dest, &value.Date, 4);
        std::memcpy(static_cast<uint8_t*>(dest) + 4, &value.Time, 4);
    } else {
        TDIZDateTime value;
        std::memcpy(&value.Date, source, 4);
        std::memcpy(&value.Time, static_cast<const uint8_t*>(source) + 4, 4);
        const data::TSQLTimeStamp stamp = data::DateTimeToSQLTimeStamp(DIZDateTimeToDateTime(value));
        std::memcpy(dest, &stamp, sizeof stamp);
    }
}

}  // namespace engine
