/*
 * Implements a cursor over one table of a disk, memory or temporary database, from creating and
 * opening the table to navigation, posts, deletes, searches, BLOB streams and batches. The work on
 * stored data is handed to a table data object that several cursors may share; the cursor itself
 * keeps a position, a record buffer, a view bitmap and copies of the definitions. The position is
 * CurrentRecordID together with FirstPosition and LastPosition, and helpers that read other
 * records have to put it back. With a disk table in a multi-user session, an edit takes table and
 * record locks that the later post or cancel releases, while posts and deletes take a write lock
 * of their own. Conflicts met by edit, post and delete are reported through FErrorCode, other
 * failures by exception.
 */
#include "engine/storage/local_cursor.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/session.h"
#include "engine/expression/expression.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/disk_table.h"
#include "engine/storage/local_blob_stream.h"
#include "engine/storage/local_session.h"
#include "engine/storage/memory_engine.h"
#include "engine/storage/table_search.h"
#include "engine/storage/temporary_engine.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

namespace engine {

using enum TDIZLockType;
using enum TDIZGetRecordResult;
using enum TDIZGetRecordMode;

namespace {

// The session's side of autoincrement values: its mode and its named
// sequence values.
class SessionAutoinc : public TDIZAutoincSession {
public:
    explicit SessionAutoinc(TDIZBaseSession* session) : LSession(session) {}
    bool MultiUser() const override { return LSession->FMultiUser; }
    void SetSequenceValue(int32_t objectID, int64_t value) override
    {
        // The session takes over the new object; FindSequenceValue later finds it again under the
        // same objectID.
        LSession->SetObject(std::make_unique<TDIZSessionNamedObjectSequenceValue>(objectID, value));
    }
    bool FindSequenceValue(int32_t objectID, int64_t& value) const override
    {
        // The cast gives null both when the session holds nothing under this id and when it holds
        // an object of another kind, so either case reads as "no value yet" and leaves value
        // untouched.
        auto* v = dynamic_cast<TDIZSessionNamedObjectSequenceValue*>(LSession->GetObjectByID(objectID));
        if (!v)
            return false;
        value = v->Value();
        return true;
    }

private:
    // Borrowed. The objects of this class are locals of one call, so the session outlives them.
    TDIZBaseSession* LSession;
};

// Posts and deletes turn tries and delay into one total wait in TakeWriteLock, whose comment works
// out the numbers for these two.
constexpr int32_t kPostLockTries = 2250;
constexpr uint32_t kPostLockDelayMs = 40;
constexpr int32_t kDeleteLockTries = 900;
constexpr uint32_t kDeleteLockDelayMs = 100;
// Edits pass both numbers to the table's LockTable as they stand, not through TakeWriteLock.
constexpr int32_t kEditLockTries = 900;
constexpr int32_t kEditLockDelayMs = 100;
// The record lock is asked for while the table lock is already held, so this wait also prolongs
// the time others are kept off the table.
constexpr int32_t kRecordLockTries = 15;
constexpr int32_t kRecordLockDelayMs = 100;
constexpr int32_t kBlobLockTries = 2250;
constexpr int32_t kBlobLockDelayMs = 40;

// The runtime library's exceptions carry their text in Message(), others only in what().
// PostRecord uses this to fill FErrorMessage, so the text reaches the user whichever kind was
// raised.
std::string MessageOf(const std::exception& e)
{
    if (auto* r = dynamic_cast<const rtl::Exception*>(&e))
        return r->Message();
    return e.what();
}

// The unique checks keep where each key goes for the insert that follows
// them; nothing of that outlives the post or check they serve.
auto ForgetInsertPositionsAtExit(TDIZTableData& table)
{
    // The guard must be kept in a named variable: as a discarded temporary it would run at once,
    // before the insert that needs the positions. It holds the table by reference, so the table
    // has to outlive it.
    return rtl::ScopeExit([&table] {
        if (TDIZBaseIndexManager* indexes = table.IndexManager())
            indexes->ForgetInsertPositions();
    });
}

}  // namespace

// A null session is accepted, but the cursor is then registered nowhere and Database() raises
// until there is one.
TDIZLocalCursor::TDIZLocalCursor(TDIZLocalSession* session) : TDIZCursor(session)
{
    if (session)
        session->AddCursor(this);
}

TDIZLocalCursor::~TDIZLocalCursor()
{
    try {
        // The table is closed while FSession is still set, since CloseTable needs the session's id
        // to let go of the table. Removal from the session follows even when closing failed.
        CloseTable();
    } catch (...) {  // swallowed: a destructor must not raise
    }
    if (FSession)
        LocalSession()->RemoveCursor(this);
}

TDIZLocalSession* TDIZLocalCursor::LocalSession() const
{
    // The constructor accepts nothing but a TDIZLocalSession, which is what makes the unchecked
    // cast valid.
    return static_cast<TDIZLocalSession*>(FSession);
}

void TDIZLocalCursor::DetachSession()
{
    // From here on Database() raises, SessionID() answers -1 and the destructor no longer calls
    // RemoveCursor on a session that has let the cursor go.
    FSession = nullptr;
}

// Never returns null: a cursor without a session, or a session without database data, raises
// instead, so callers use the result unchecked.
TDIZDatabaseData* TDIZLocalCursor::Database() const
{
    TDIZDatabaseData* db = FSession ? LocalSession()->DatabaseData() : nullptr;
    if (!db)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    return db;
}

// Null says that the session's database is of another kind; having no database at all still
// raises, as in Database().
TDIZDiskDatabaseData* TDIZLocalCursor::DiskDatabase() const
{
    return dynamic_cast<TDIZDiskDatabaseData*>(Database());
}

// Null both for a memory or temporary table and for a cursor with no table open.
TDIZDiskTableData* TDIZLocalCursor::DiskTableData() const
{
    return dynamic_cast<TDIZDiskTableData*>(FTableData);
}

// Tables of "MEMORY" and "TEMP" live in this process alone: no locks
// between processes, whatever the session says.
bool TDIZLocalCursor::MultiUser() const
{
    // With no table open DiskTableData() is null, so a closed cursor counts as single-user too.
    return FSession && FSession->FMultiUser && DiskTableData();
}
bool TDIZLocalCursor::InTransaction() const
{
    return FSession && FSession->InTransaction();
}
int32_t TDIZLocalCursor::SessionID() const
{
    // The -1 lets CloseTable still pass an id to the table after DetachSession.
    return FSession ? FSession->FSessionID : -1;
}

// Both parts are tested because FTableData is set before FIsOpen while opening and cleared before
// it while closing.
void TDIZLocalCursor::CheckOpen() const
{
    if (!FIsOpen || !FTableData)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
}

// The caller holds the database mutex, so that no other thread can add the same table between the
// lookup and the creation.
TDIZTableData* TDIZLocalCursor::FindOrCreateTableData(int notFoundCode)
{
    TDIZDatabaseData* db = Database();
    if (TDIZTableData* found = db->FindTableData(FTableName))
        return found;
    // For a disk database an object is made for whatever name is asked, without looking whether
    // the table exists; notFoundCode is therefore raised only for the other kinds. The new object
    // has no cursor connected, so the caller must open it or let it go through
    // FreeIfNoCursorsConnected.
    if (auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(db))
        return new TDIZDiskTableData(disk, FTableName);
    RaiseDIZ(notFoundCode, "Table not found, table name = %s", {FTableName});
}

void TDIZLocalCursor::CreateVolatileTable(TDIZDatabaseData* db, const TDIZFieldDefs& fieldDefs,
                                          const TDIZIndexDefs& indexDefs, const TDIZConstraintDefs& constraintDefs)
{
    // Both raise 30395 when the database holds a table of that name.
    TDIZVolatileTableData* table = nullptr;
    if (auto* memory = dynamic_cast<TDIZMemoryDatabaseData*>(db)) {
        table = memory->CreateTableData(FTableName);
    } else if (auto* temporary = dynamic_cast<TDIZTemporaryDatabaseData*>(db)) {
        TDIZTemporaryTableData* t = temporary->CreateTableData(FTableName);
        // Set before CreateTable runs on the table, so the setting already holds while its
        // structures are built.
        t->SetDisableTempFiles(FDisableTempFiles);
        table = t;
    } else {
        RaiseDIZ(ec::CreateVolatileTablePointerNil, "Pointer is nil");
    }
    try {
        table->CreateTable(fieldDefs, indexDefs, constraintDefs);
    } catch (...) {  // not a guard: DeleteTable may raise; a table that could not be made leaves the list
        table->DeleteTable(nullptr);
        throw;
    }
}

// Writes seven bytes from FBookmarkOffset on: page number in four, item number in two, flag in
// one. With an offset of 100 the page number lies at 100 to 103, the item number at 104 and 105,
// the flag at 106. Bytes are copied because the offset need not be aligned for an integer.
// Bookmark must read the same layout.
void TDIZLocalCursor::SetBookmark(uint8_t* buffer, const TDIZPageItemID& id, uint8_t flag) const
{
    std::memcpy(buffer + FBookmarkOffset, &id.PageNo, 4);
    std::memcpy(buffer + FBookmarkOffset + 4, &id.PageItemNo, 2);
    buffer[FBookmarkOffset + 6] = flag;
}

// The inverse of SetBookmark, without the flag. PostRecord relies on it to find which stored
// record an edited buffer belongs to.
TDIZPageItemID TDIZLocalCursor::Bookmark(const uint8_t* buffer) const
{
    TDIZPageItemID id;
    std::memcpy(&id.PageNo, buffer + FBookmarkOffset, 4);
    std::memcpy(&id.PageItemNo, buffer + FBookmarkOffset + 4, 2);
    return id;
}

// --- table level -----------------------------------------------------------------

void TDIZLocalCursor::CreateTable(const TDIZFieldDefs& fieldDefs, const TDIZIndexDefs& indexDefs,
                                  const TDIZConstraintDefs& constraintDefs)
{
    // Creating does not open: on return the cursor is closed, also when it was open on a table
    // before.
    TDIZDatabaseData* database = Database();
    std::lock_guard guard(database->Mutex());
    if (FIsOpen)
        CloseTable();
    TDIZDiskDatabaseData* db = dynamic_cast<TDIZDiskDatabaseData*>(database);
    if (!db) {
        CreateVolatileTable(database, fieldDefs, indexDefs, constraintDefs);
        return;
    }
    if (db->FindTableData(FTableName))
        RaiseDIZ(ec::CreateTableCannotCreateTable, "Cannot create table. Table '%s' already exists", {FTableName});
    auto* table = new TDIZDiskTableData(db, FTableName);
    // No cursor is connected to the new object, so it is let go at the end of the call, whether
    // CreateTable returns or raises.
    auto release = rtl::ScopeExit([table] { table->FreeIfNoCursorsConnected(); });
    table->CreateTable(fieldDefs, indexDefs, &constraintDefs);
}

void TDIZLocalCursor::DeleteTable()
{
    TDIZDatabaseData* db = Database();
    std::lock_guard guard(db->Mutex());
    if (FIsOpen)
        CloseTable();
    // Existence is asked first because FindOrCreateTableData would make an object for a disk table
    // that is not there.
    if (!db->TableExists(FTableName))
        RaiseDIZ(ec::LocalCursorDeleteTableTableNotFound2, "Table '%s' not found", {FTableName});
    TDIZTableData* found = FindOrCreateTableData(ec::LocalCursorDeleteTableTableNotFound);
    if (auto* volatileTable = dynamic_cast<TDIZVolatileTableData*>(found)) {
        // 20017 while another cursor has it open; then the object is gone.
        volatileTable->CheckDeleteAllowed(this);
        if (TDIZBaseFieldManager* fm = volatileTable->FieldManager()) {
            const TDIZFieldDefs& defs = fm->FieldDefs();
            // Whatever the session keeps under the ids of the fields is dropped here, while the
            // definitions can still be read. It comes after CheckDeleteAllowed, so a refused
            // delete leaves the session's objects as they were.
            for (int32_t i = 0; i < defs.Count(); ++i)
                FSession->DeleteObject(defs.GetFieldDef(i)->ObjectID());
        }
        volatileTable->DeleteTable(this);
        return;
    }
    // What is not a volatile table can only be a disk one here, hence the unchecked cast.
    auto* table = static_cast<TDIZDiskTableData*>(found);
    auto release = rtl::ScopeExit([table] { table->FreeIfNoCursorsConnected(); });
    table->DeleteTable(this, SessionID());
}

// Tells whether the cursor can start again in place without a close. A running batch counts
// against it because CloseTable would cancel the batch, while a restart in place would leave it
// going.
bool TDIZLocalCursor::ShowsTableAsItIs() const
{
    return !IsViewRestricted() && !FBatchUpdate && FBLOBStreams.empty();
}

// Returns false and changes nothing when the cursor is closed, stands on a disk table or has a
// restricted view; the caller then has to close and reopen instead.
bool TDIZLocalCursor::StartAgainOnRefilledTable()
{
    if (!FIsOpen || dynamic_cast<TDIZVolatileTableData*>(FTableData) == nullptr || !ShowsTableAsItIs())
        return false;
    // FViewBitmap only borrows the object that FRecordBitmap owns, so both are cleared together;
    // PrepareView builds a new one at the next read.
    FRecordBitmap.reset();
    FViewBitmap = nullptr;
    DropSearchPlan();
    // Records read ahead and the old CurrentRecordID refer to content that has been replaced, so
    // neither may survive the restart.
    FStepReadAhead.Clear();
    CurrentRecordID = {};
    InternalFirst();
    return true;
}

void TDIZLocalCursor::EmptyTable()
{
    TDIZDatabaseData* db = Database();
    std::lock_guard guard(db->Mutex());
    if (!db->TableExists(FTableName))
        RaiseDIZ(ec::LocalCursorEmptyTableTableNotFound2, "Table '%s' not found", {FTableName});
    // A table of "MEMORY" or "TEMP" that this cursor shows as it is (no
    // filter, range, distinct view, batch or BLOB stream of its own, which
    // a close would drop) is emptied under the open cursor: its field,
    // index and constraint definitions stay what they are, and the cursor
    // starts again before the first record, as after a reopen.
    auto* openVolatile = FIsOpen ? dynamic_cast<TDIZVolatileTableData*>(FTableData) : nullptr;
    if (openVolatile && ShowsTableAsItIs()) {
        openVolatile->EmptyTable();
        StartAgainOnRefilledTable();
        return;
    }
    // On this path the cursor is closed and, if it was open, opened again. FIndexName survives
    // CloseTable, so the current index comes back; the filter does not, as CloseTable drops it.
    bool wasOpen = FIsOpen;
    if (wasOpen)
        CloseTable();
    TDIZTableData* found = FindOrCreateTableData(ec::LocalCursorEmptyTableTableNotFound);
    if (auto* volatileTable = dynamic_cast<TDIZVolatileTableData*>(found)) {
        volatileTable->EmptyTable();
        if (wasOpen)
            OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        return;
    }
    auto* table = static_cast<TDIZDiskTableData*>(found);
    {
        // The inner block ends the guard before the reopen below. Otherwise the table would be
        // asked to free itself after the cursor had connected again, not between the two uses.
        auto release = rtl::ScopeExit([table] { table->FreeIfNoCursorsConnected(); });
        table->EmptyTable(this, {SessionID(), InTransaction(), false});
    }
    if (wasOpen)
        OpenTableByFieldDefs(nullptr, nullptr, nullptr);
}

void TDIZLocalCursor::RebuildIndexes()
{
    TDIZDatabaseData* database = Database();
    std::lock_guard guard(database->Mutex());
    if (!database->TableExists(FTableName))
        RaiseDIZ(ec::RebuildIndexesTableNotFound, "Table '%s' not found", {FTableName});
    // Tables of "MEMORY" and "TEMP" are always indexed under the collation
    // in use: nothing to rebuild.
    if (!dynamic_cast<TDIZDiskDatabaseData*>(database))
        return;
    bool wasOpen = FIsOpen;
    if (wasOpen)
        CloseTable();
    // The error code serves only databases of other kinds, and those have returned above.
    auto* table = static_cast<TDIZDiskTableData*>(FindOrCreateTableData(ec::OpenTableTableNotFound));
    {
        // As in EmptyTable, the guard must have run before the table is opened again.
        auto release = rtl::ScopeExit([table] { table->FreeIfNoCursorsConnected(); });
        table->RebuildIndexes(this, {SessionID(), InTransaction(), false});
    }
    if (wasOpen)
        OpenTableByFieldDefs(nullptr, nullptr, nullptr);
}

void TDIZLocalCursor::RenameTable(const std::string& newTableName)
{
    TDIZDatabaseData* db = Database();
    std::lock_guard guard(db->Mutex());
    if (!db->TableExists(FTableName))
        RaiseDIZ(ec::LocalCursorRenameTableTableNotFound2, "Table '%s' not found", {FTableName});
    // The comparison is exact, so a change of letter case alone passes: "orders" to "Orders" is
    // not refused here, and the next test skips the existence check for it, since the table that
    // would be found is this very one.
    if (newTableName == FTableName)
        RaiseDIZ(ec::LocalCursorRenameTableCannotRenameTable, "Cannot rename table '%s' into itself", {FTableName});
    if (!rtl::AnsiSameText(newTableName, FTableName) && db->TableExists(newTableName))
        RaiseDIZ(ec::RenameTableTableAlreadyExists, "Table %s already exists", {newTableName});
    // Closing comes after the checks, so a refused name leaves the cursor open. After a successful
    // rename the cursor stays closed; it is not opened again.
    if (FIsOpen)
        CloseTable();
    TDIZTableData* found = FindOrCreateTableData(ec::LocalCursorRenameTableTableNotFound);
    if (auto* volatileTable = dynamic_cast<TDIZVolatileTableData*>(found)) {
        volatileTable->RenameTable(newTableName);  // 10150 while open
        FTableName = newTableName;
        return;
    }
    auto* table = static_cast<TDIZDiskTableData*>(found);
    {
        auto release = rtl::ScopeExit([table] { table->FreeIfNoCursorsConnected(); });
        table->RenameTable(newTableName, this, SessionID());
    }
    // The cursor takes the new name only once the table has it. If the rename raised, FTableName
    // still names the table that exists.
    FTableName = newTableName;
}

void TDIZLocalCursor::InternalInitFieldDefs()
{
    // Called with the table connected and FIsOpen set. It is also the way to refresh the cursor's
    // copies after a change such as RenameField.
    CheckOpen();
    const TDIZFieldDefs& tableDefs = FTableData->FieldManager()->FieldDefs();
    FFieldDefs.Assign(tableDefs);
    FFieldDefs.RecalcFieldOffsets();
    InitRecordBufferLayout();
    // Bytes kept from an earlier insert were laid out by the old definitions and must not be
    // handed out under the new ones.
    FInserted.Kept = false;
    FInserted.ReadsAsStored = FTableData->FieldManager()->StoresMemoryRecordAsIs();
    // While a projection is being set the visible fields are left alone, as CloseTable does too,
    // so a close and reopen in between does not lose them.
    if (!FSettingProjection) {
        // The names were checked and the offsets worked out just now.
        FVisibleFieldDefs.AssignWithoutNameCheck(FFieldDefs);
        // Without a projection visible field i is table field i. BLOB calls translate their field
        // numbers through this reference, so it has to be set before any stream is opened.
        for (int32_t i = 0; i < FVisibleFieldDefs.Count(); ++i)
            FVisibleFieldDefs.GetFieldDef(i)->SetFieldNoReference(i);
    }
    FConstraintDefs.Assign(FTableData->ConstraintManager()->ConstraintDefs());
}

void TDIZLocalCursor::OpenTableByFieldDefs(const TDIZFieldDefs* fieldDefs, const TDIZIndexDefs* indexDefs,
                                           const TDIZConstraintDefs* constraintDefs)
{
    // An open cursor stays as it is and the definitions given are ignored; this is not a way to
    // reopen.
    if (FIsOpen)
        return;
    TDIZDatabaseData* db = Database();
    std::lock_guard guard(db->Mutex());
    FDatabaseData = db;
    TDIZTableData* table = nullptr;
    // Undoes a failed open. The table is captured by reference because it is still null here: a
    // failure of the lookup then has nothing to free, a failure of OpenTable frees the object if
    // no other cursor uses it.
    auto onFailure = rtl::ScopeExit([this, &table] {
        if (table)
            table->FreeIfNoCursorsConnected();
        FDatabaseData = nullptr;
    });
    // In design mode a missing table of "MEMORY" or "TEMP" is made
    // from the definitions given.
    if (FIsDesignMode && fieldDefs && !dynamic_cast<TDIZDiskDatabaseData*>(db) && !db->FindTableData(FTableName)) {
        const TDIZIndexDefs noIndexes;
        const TDIZConstraintDefs noConstraints;
        CreateVolatileTable(db, *fieldDefs, indexDefs ? *indexDefs : noIndexes,
                            constraintDefs ? *constraintDefs : noConstraints);
    }
    table = FindOrCreateTableData(ec::OpenTableTableNotFound);
    // A repair open of a disk table is an exclusive one that also
    // rebuilds the table's indexes and state from its records.
    auto* repaired = FIsRepairing ? dynamic_cast<TDIZDiskTableData*>(table) : nullptr;
    if (repaired) {
        // FExclusive stays set after the open, because CloseTable passes it back to the table and
        // must close the way the table was opened.
        FExclusive = true;
        repaired->OpenForRepair(this, {SessionID(), InTransaction(), false});
    } else {
        table->OpenTable(this, SessionID(), FExclusive);
    }
    // The table now counts this cursor as connected, so from here on CloseTable is what undoes the
    // open.
    onFailure.Dismiss();
    FTableData = table;
    FTableLockedByCursor = DiskTableData() != nullptr;
    FirstPosition = true;
    LastPosition = false;
    FIndexDefs.Assign(table->IndexManager()->IndexDefs());
    FBLOBStreams.clear();
    // Must precede InternalInitFieldDefs, which starts with CheckOpen and would raise on a cursor
    // not yet marked open.
    FIsOpen = true;
    InternalInitFieldDefs();
    // A name chosen before opening, or kept from the last time the table was open, takes effect
    // now that the index definitions are loaded.
    if (!FIndexName.empty())
        SetIndexName(FIndexName);
}

void TDIZLocalCursor::CloseTable()
{
    // A stream left open when the table closes has nothing to hand on to.
    DropBLOBStreams();
    FInserted.Kept = false;
    // Closing a cursor that has no table is allowed: the block below is skipped and only the
    // cursor's own state is cleared.
    std::exception_ptr closeFailure;
    if (FTableData) {
        std::lock_guard guard(FTableData->DatabaseData()->Mutex());
        std::exception_ptr failure;
        try {
            // The batch is cancelled while FTableData is still set, since CancelBatchUpdate checks
            // that the cursor is open and rolls back through the table.
            if (FBatchUpdate)
                CancelBatchUpdate();
        } catch (...) {  // held: the table is let go first
            failure = std::current_exception();
        }
        // The table is let go also when the batch could not be cancelled:
        // the cursor must never keep a table it no longer uses.
        FBatchUpdate = false;
        FBatchWriteLocked = false;
        TDIZTableData* table = FTableData;
        // Cleared before the table is told to close, so that an error raised there cannot leave
        // the cursor pointing at a table that may be freed a few lines below.
        FTableData = nullptr;
        FDatabaseData = nullptr;
        try {
            table->CloseTable(this, SessionID(), FExclusive);
        } catch (...) {  // held: an earlier error wins
            if (!failure)
                failure = std::current_exception();
        }
        // Has to follow the table's CloseTable: until then this cursor still counts as connected.
        table->FreeIfNoCursorsConnected();
        closeFailure = failure;
    }
    FTableLockedByCursor = false;
    // The view's bitmap and filter belong to the table that was open.
    FRecordBitmap.reset();
    FSearchPlan.reset();
    FViewBitmap = nullptr;
    FFilterExpression.reset();
    FFieldDefs.Clear();
    if (!FSettingProjection)
        FVisibleFieldDefs.Clear();
    FIndexDefs.Clear();
    FBLOBStreams.clear();
    FConstraintDefs.Clear();
    FIsOpen = false;
    // The first error is raised only after all state is cleared, so a caller that catches it has a
    // closed cursor and may open it again.
    if (closeFailure)
        std::rethrow_exception(closeFailure);
}

// Each call must be paired with UnlockTableData, also when the work in between raises;
// ApplyDistinct shows the pattern.
void TDIZLocalCursor::LockTableData()
{
    if (!FTableData)
        RaiseDIZ(ec::LockTableDataNilPointer, NilPointerMessage);
    FTableData->Lock();
}

void TDIZLocalCursor::UnlockTableData()
{
    if (!FTableData)
        RaiseDIZ(ec::UnlockTableDataNilPointer, NilPointerMessage);
    FTableData->Unlock();
}

// False means that the lock was not obtained. It does not raise for that, so the caller has to
// look at the result before touching what the lock protects.
bool TDIZLocalCursor::LockTable(TDIZLockType lockType, int32_t tryCount, int32_t delay, bool allowXIRWAfterSIRW)
{
    if (!FTableData)
        RaiseDIZ(ec::LockTablePointerNil, "Pointer is nil");
    return FTableData->LockTable(SessionID(), lockType, tryCount, delay, allowXIRWAfterSIRW);
}

bool TDIZLocalCursor::UnlockTable(TDIZLockType lockType, bool ignoreIfNoLock)
{
    if (!FTableData)
        RaiseDIZ(ec::UnlockTablePointerNil, "Pointer is nil");
    return FTableData->UnlockTable(SessionID(), lockType, ignoreIfNoLock);
}

void TDIZLocalCursor::RenameField(const std::string& fieldName, const std::string& newFieldName)
{
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    FTableData->RenameField(fieldName, newFieldName);
    // The cursor works on copies of the definitions, so they are taken again at once; until then
    // lookups by the new name would fail here.
    InternalInitFieldDefs();
    FIndexDefs.Assign(FTableData->IndexManager()->IndexDefs());
}

void TDIZLocalCursor::AddIndex(const TDIZIndexDef& indexDef)
{
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    if (FTableData->IndexManager()->IndexDefs().GetDefNumberByName(indexDef.Name()) >= 0)
        RaiseDIZ(ec::AddIndexCannotCreateIndex, "Cannot create index '%s'. Index already exists", {indexDef.Name()});
    // A copy of the name, so that the index in use before can be selected again once the
    // definitions have been replaced.
    const std::string current = FIndexName;
    FTableData->AddIndex(indexDef, {SessionID(), InTransaction(), FBatchUpdate}, FTemporary);
    FIndexDefs.Assign(FTableData->IndexManager()->IndexDefs());
    FConstraintDefs.Assign(FTableData->ConstraintManager()->ConstraintDefs());
    SetIndexName(current);
}

void TDIZLocalCursor::DeleteIndex(const std::string& name)
{
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    const TDIZMetaObjectDef* def = FTableData->IndexManager()->IndexDefs().GetDefByName(name);
    if (!def)
        RaiseDIZ(ec::DeleteIndexCannotDeleteIndex, "Cannot delete index '%s'. Index not found", {name});
    // If the index being deleted is the current one, compared without regard to case, the name is
    // cleared and the cursor goes on without an index. Otherwise the current index is selected
    // again at the end.
    std::string current = FIndexName;
    if (rtl::AnsiSameText(current, name))
        current.clear();
    // The definition belongs to the table's own list, which this call changes; def must not be
    // used after it.
    FTableData->DeleteIndex(def->ObjectID(), {SessionID(), InTransaction(), FBatchUpdate}, FTemporary);
    FIndexDefs.Assign(FTableData->IndexManager()->IndexDefs());
    FConstraintDefs.Assign(FTableData->ConstraintManager()->ConstraintDefs());
    SetIndexName(current);
}

// Takes the first definition until none is left. Counting up would skip entries, because the list
// shrinks with each deletion: with A, B and C, removing entry 0 makes B the new entry 0. The loop
// ends since DeleteIndex either removes the entry or raises.
void TDIZLocalCursor::DeleteAllIndexes()
{
    CheckOpen();
    while (FTableData->IndexManager()->IndexDefs().Count() > 0)
        DeleteIndex(FTableData->IndexManager()->IndexDefs().GetDef(0)->Name());
}
std::string TDIZLocalCursor::FindOrCreateIndex(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                                               rtl::TStrings& caseSensitivityList, bool& isCreated)
{
    // Gives back the index's name and does not select it: the cursor keeps its current index even
    // when a new one was made. ApplyDistinct passes the name to SetIndexName itself.
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    ReplaceVisibleFieldNames(fieldNames);
    TDIZTableData& table = *FTableData;
    const std::string name = table.FindOrCreateIndex(*this, fieldNames, ascDescList, caseSensitivityList, isCreated);
    FIndexDefs.Assign(FTableData->IndexManager()->IndexDefs());
    // The current index keeps its id; a new one is found by name.
    SetIndexName(FIndexName);
    return name;
}

bool TDIZLocalCursor::IndexExists(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                                  rtl::TStrings& caseSensitivityList)
{
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    ReplaceVisibleFieldNames(fieldNames);
    TDIZTableData& table = *FTableData;
    return table.IndexExists(*this, fieldNames, ascDescList, caseSensitivityList);
}

// --- records -----------------------------------------------------------------------

void TDIZLocalCursor::InternalInitRecord(uint8_t* recordBuffer, bool insertMode)
{
    // Null flags come first in the record and are set to all ones, so each field starts as null;
    // the rest is zeroed. With 2 flag bytes and a size of 40, bytes 0 and 1 become 255 and bytes 2
    // to 39 become 0.
    const int32_t nullBytes = FFieldDefs.NullFlagsSize();
    const int32_t size = FFieldDefs.Count() ? FFieldDefs.GetMemoryRecordBufferSize() : 0;
    std::memset(recordBuffer, 255, size_t(nullBytes));
    std::memset(recordBuffer + nullBytes, 0, size_t(size - nullBytes));
    // Defaults go in last, since the fills above would wipe them out. They are for inserts only; a
    // buffer cleared for reading must not show values that no record has.
    if (insertMode && !FTemporary && FTableData)
        FTableData->FieldManager()->ApplyDefaultValuesToRecordBuffer(recordBuffer);
}

int64_t TDIZLocalCursor::GetRecordCount()
{
    CheckOpen();
    PrepareView();
    TDIZTableData& table = *FTableData;
    return table.GetRecordCount(*this);
}

TDIZGetRecordResult TDIZLocalCursor::GetRecordBuffer(TDIZGetRecordMode mode)
{
    CheckOpen();
    if (!FCurrentRecordBuffer)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    // The record just inserted, read back as the post's resync asks.
    if (std::exchange(FInserted.Kept, false) && mode == grmCurrent && InsertedRecordStands()) {
        // The exchange above clears Kept whatever the mode, so the kept bytes serve one read at
        // most and a move to another record discards them. They end where the bookmark area
        // begins, so the bookmark is written separately, and its flag changes from inserted to
        // current.
        std::memcpy(FCurrentRecordBuffer, FInserted.Bytes.data(), FInserted.Bytes.size());
        FReadRefusedByLock = false;
        SetBookmark(FCurrentRecordBuffer, CurrentRecordID, BookmarkFlagCurrent);
        return grrOK;
    }
    PrepareView();
    TDIZTableData& table = *FTableData;
    const TDIZGetRecordResult result = table.GetRecordBuffer(*this, mode);
    // On any other result the buffer's bookmark stays as it was, since no record was delivered
    // that it could name.
    if (result == grrOK)
        SetBookmark(FCurrentRecordBuffer, CurrentRecordID, BookmarkFlagCurrent);
    return result;
}

bool TDIZLocalCursor::VisitView(const TDIZViewRecordVisitor& visit)
{
    CheckOpen();
    // The visitor runs with the database mutex held, so lengthy work in it keeps other threads out
    // of the database.
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    PrepareView();
    return FTableData->VisitView(*this, visit);
}

bool TDIZLocalCursor::ContentStamp(uint64_t& stamp)
{
    CheckOpen();
    return FTableData->ContentStamp(SessionID(), stamp);
}

void TDIZLocalCursor::SetRecNo(int64_t value)
{
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    PrepareView();
    TDIZTableData& table = *FTableData;
    if (table.GetRecordCount(*this) == 0)
        return;  // nothing to stand on
    table.SetRecNo(*this, value);
    // GetRecordBuffer locks the mutex that this method already holds, so the database mutex has to
    // be a recursive one. Without a buffer only the position moves.
    if (FCurrentRecordBuffer)
        GetRecordBuffer(grmCurrent);
}

int64_t TDIZLocalCursor::GetRecNo()
{
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    PrepareView();
    TDIZTableData& table = *FTableData;
    return table.GetRecNo(*this);
}

// Reads the record at CurrentRecordID straight from the table, with no index and without the view,
// so a filter or range cannot hide it. It overwrites FCurrentRecordBuffer: callers that still need
// the values there copy them first.
TDIZGetRecordResult TDIZLocalCursor::ReadStoredRecord()
{
    TDIZNavigationInfo nav;
    nav.GetRecordMode = grmCurrent;
    nav.IndexID = -1;
    nav.RecordID = CurrentRecordID;
    nav.RecordBuffer = FCurrentRecordBuffer;
    FTableData->GetRecordBuffer(SessionID(), nav, &IndexPositionCache());
    if (nav.GetRecordResult == grrOK) {
        // The cursor now stands on a record, not before the first or after the last. On failure
        // the flags stay as the caller had them.
        FirstPosition = LastPosition = false;
        SetBookmark(FCurrentRecordBuffer, CurrentRecordID, BookmarkFlagCurrent);
    }
    return nav.GetRecordResult;
}

// Makes sure that FRecordBitmap holds a view bitmap for the open table and that FViewBitmap points
// to it. Methods that ask the table about the view call this first, because the table gets the
// whole cursor and works through its view.
void TDIZLocalCursor::PrepareView()
{
    // The cheap path for repeated calls. All three tests are needed: the bitmap may have been
    // dropped, exchanged for another object, or made for a different table.
    if (FViewBitmap && FRecordBitmap.get() == FViewBitmap && FViewBitmap->Table() == FTableData)
        return;
    auto* bitmap = dynamic_cast<TDIZViewRecordBitmap*>(FRecordBitmap.get());
    TDIZTableData* table = FTableData;
    if (!bitmap || bitmap->Table() != table) {
        auto fresh = std::make_unique<TDIZViewRecordBitmap>(table);
        // The plain pointer is taken before the move, after which fresh is empty. FRecordBitmap
        // owns the object, FViewBitmap borrows it.
        bitmap = fresh.get();
        FRecordBitmap = std::move(fresh);
    }
    FViewBitmap = bitmap;
}

// Returns -1, 0 or 1. With a current index its columns decide, and records that tie there fall
// back to their place in the file, so 0 is left for equal ids. Without an index the place alone
// decides: page 3 item 7 against page 3 item 9 has equal pages and 7 < 9, hence -1.
int TDIZLocalCursor::CompareRecordsOrder(const TDIZPageItemID& recordID1, const TDIZPageItemID& recordID2)
{
    if (FIndexID != -1) {
        CheckOpen();
        std::lock_guard guard(FTableData->DatabaseData()->Mutex());
        const TDIZPageItemID savedID = CurrentRecordID;
        const bool savedFirst = FirstPosition, savedLast = LastPosition;
        uint8_t* savedBuffer = FCurrentRecordBuffer;
        std::vector<uint8_t> one(static_cast<size_t>(FRecordBufferSize)), two(static_cast<size_t>(FRecordBufferSize));
        // ReadStoredRecord works on the cursor's own position and buffer, so each read points them
        // at the record wanted; the guard below puts the saved ones back, also when a read raises.
        auto read = [&](const TDIZPageItemID& id, uint8_t* into) {
            FCurrentRecordBuffer = into;
            CurrentRecordID = id;
            FirstPosition = LastPosition = false;
            return ReadStoredRecord() == grrOK;
        };
        int result = 0;
        {
            auto restore = rtl::ScopeExit([&] {
                FCurrentRecordBuffer = savedBuffer;
                CurrentRecordID = savedID;
                FirstPosition = savedFirst;
                LastPosition = savedLast;
            });
            // A first record that cannot be read sorts before the second; if only the second
            // cannot be read, the first sorts after it.
            if (!read(recordID1, one.data()))
                result = -1;
            else if (!read(recordID2, two.data()))
                result = 1;
            else {
                TDIZBTreeRecordIndex* index = FTableData->IndexManager()->OpenIndex(FIndexID);
                result = index->CompareRecordBuffersByIndex(one.data(), two.data(), index->IndexDef().ColumnCount());
            }
        }
        // The index comparison may give any positive or negative number; it is brought down to -1
        // or 1. Zero goes on to the comparison by place.
        if (result != 0)
            return result < 0 ? -1 : 1;
    }
    if (recordID1.PageNo != recordID2.PageNo)
        return recordID1.PageNo < recordID2.PageNo ? -1 : 1;
    if (recordID1.PageItemNo != recordID2.PageItemNo)
        return recordID1.PageItemNo < recordID2.PageItemNo ? -1 : 1;
    return 0;
}

// Only flags change and nothing is read: the cursor stands before the first record until the next
// GetRecordBuffer. CurrentRecordID keeps its old value and has no meaning while either flag is
// set; with both false the cursor stands on that record.
void TDIZLocalCursor::InternalFirst()
{
    FirstPosition = true;
    LastPosition = false;
}

void TDIZLocalCursor::InternalLast()
{
    FirstPosition = false;
    LastPosition = true;
}

// Locks the table, then the record, then checks that the stored record still equals what the user
// sees. On success both locks stay held for the post or cancel; on a conflict they are released
// and FErrorCode tells why. FErrorCode must be 0 on entry, as InternalEdit sees to, since the
// tests below read it as the outcome.
void TDIZLocalCursor::LockRecordForEdit()
{
    TDIZLockType type = InTransaction() ? ltXIRW : ltSIRW;
    if (!FTableData->LockTable(SessionID(), type, kEditLockTries, kEditLockDelayMs, true)) {
        FErrorCode = CursorResultTableLocked;
        return;
    }
    if (!FTableData->LockRecord(SessionID(), CurrentRecordID, kRecordLockTries, kRecordLockDelayMs)) {
        // The table lock taken a moment ago is given back, so a refused edit holds nothing.
        FTableData->UnlockTable(SessionID(), type, false);
        FErrorCode = CursorResultRecordLocked;
        return;
    }
    // The reread goes into the cursor's buffer, so the values shown to the user are set aside,
    // both to compare with and to put back.
    std::vector<uint8_t> copy(FCurrentRecordBuffer, FCurrentRecordBuffer + FRecordBufferSize);
    try {
        TDIZGetRecordResult r = ReadStoredRecord();
        if (r != grrOK)
            FErrorCode = CursorResultUpdateDeletedByOther;
        else if (!FTableData->FieldManager()->CompareRecordBuffers(copy.data(), FCurrentRecordBuffer))
            FErrorCode = CursorResultUpdateChangedByOther;
        // After a conflict the user goes on seeing the old values. Without one the fresh bytes
        // stay, as they compare equal.
        if (FErrorCode != 0)
            std::memcpy(FCurrentRecordBuffer, copy.data(), copy.size());
    } catch (...) {  // not a guard: unlocking may raise
        std::memcpy(FCurrentRecordBuffer, copy.data(), copy.size());
        FTableData->UnlockRecord(SessionID(), CurrentRecordID);
        FTableData->UnlockTable(SessionID(), type, false);
        throw;
    }
    if (FErrorCode != 0) {
        FTableData->UnlockRecord(SessionID(), CurrentRecordID);
        FTableData->UnlockTable(SessionID(), type, false);
    }
}

void TDIZLocalCursor::InternalEdit()
{
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    FErrorCode = 0;
    if (FTemporary) {
        FErrorCode = CursorResultTemporaryUpdate;
        return;
    }
    // Without other processes there is nothing to lock. A change made by another cursor in the
    // meantime is still noticed by PostRecord, which compares the stored record with
    // FEditRecordBuffer.
    if (MultiUser())
        LockRecordForEdit();
}

void TDIZLocalCursor::InternalCancel(bool toInsert)
{
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    FErrorCode = 0;
    // Streams go first: closing a written one puts its value into the record buffer, and the calls
    // below then drop that value together with the other changes.
    ClearBLOBStreams(true);
    if (FCurrentRecordBuffer) {
        // Values written during the edit are dropped; the stored ones stay.
        std::unique_ptr<TDIZBlobTable> blobs = BlobTableOf(FTableData);
        blobs->ClearModifiedBlobs(FCurrentRecordBuffer);
        // An inserted record has no stored BLOB values to fall back on, so its fields are emptied
        // altogether.
        if (toInsert)
            blobs->ClearBlobFields(FCurrentRecordBuffer);
    }
    // An insert takes no locks before its post, so there are none to release. In a transaction the
    // record lock goes but the table lock stays, because earlier changes of the transaction still
    // need it.
    if (MultiUser() && !toInsert) {
        FTableData->UnlockRecord(SessionID(), CurrentRecordID);
        if (!InTransaction())
            FTableData->UnlockTable(SessionID(), ltSIRW, true);
    }
}

// 2250 tries 40 ms apart give (2250 - 1) * 40 = 89,960 ms; 900 tries of 100 ms give 89,900 ms. One
// try or none gives a wait of 0, and the max keeps a negative count from becoming a huge unsigned
// number. Since the mutex may be let go during the wait, callers take this lock before they read
// any table state they rely on.
bool TDIZLocalCursor::TakeWriteLock(TDIZLockType lockType, int32_t tries, uint32_t delayMs)
{
    // The wait lasts what the tries and their delay would; others of the
    // process may hold what keeps the lock from us, so the database's lock
    // is let go while it pauses.
    return FTableData->WaitForTableLock(SessionID(), lockType, uint64_t(std::max(tries - 1, 0)) * delayMs, delayMs,
                                        &FTableData->DatabaseData()->Mutex());
}

// Saves the next read of a record just inserted. Nothing is kept where a reread could differ: for
// a temporary cursor, where storing changes the bytes, or in multi-user work whose write lock ends
// with the post, after which another process may alter the record.
void TDIZLocalCursor::KeepInsertedRecord(const TDIZPageItemID& id)
{
    if (FTemporary || !FInserted.ReadsAsStored || (MultiUser() && !InTransaction() && !FBatchWriteLocked))
        return;
    // Read back, the record is its memory bytes, the field values up to the
    // bookmark area (the autoinc values and defaults are in the buffer
    // already).
    FInserted.Bytes.assign(FCurrentRecordBuffer, FCurrentRecordBuffer + FBookmarkOffset);
    FInserted.ID = id;
    // Both marks are taken after the insert; InsertedRecordStands compares them to notice any
    // later change.
    FInserted.TableState = FTableData->RecordManager()->TableState();
    FInserted.ViewGeneration = FTableData->ViewGeneration();
    // Set last, so that a failure while copying the bytes leaves nothing marked as kept.
    FInserted.Kept = true;
}

// Holds only while the cursor is still on that record, the view is unrestricted and neither the
// table state nor the view generation has moved. Anything else sends GetRecordBuffer to the
// ordinary read.
bool TDIZLocalCursor::InsertedRecordStands() const
{
    return CurrentRecordID == FInserted.ID && !FirstPosition && !LastPosition && !IsViewRestricted() &&
           FTableData->RecordManager()->TableState() == FInserted.TableState &&
           FTableData->ViewGeneration() == FInserted.ViewGeneration;
}

// Order matters: autoincrement values, then checks, then pending BLOB streams, then the store. The
// caller holds the mutex and whatever locks are needed, and has set FErrorCode to 0. A failed
// check stores nothing and comes back as a message; an error raised while storing goes through to
// InternalPost.
void TDIZLocalCursor::PostRecord(bool toInsert)
{
    FInserted.Kept = false;
    TDIZBaseFieldManager* fm = FTableData->FieldManager();
    auto forgetPlaces = ForgetInsertPositionsAtExit(*FTableData);
    try {
        if (toInsert) {
            // Autoincrement values count on from the table's latest state, so that is loaded
            // first; from an older state a number already given out could be given again.
            FTableData->LoadMostUpdated(SessionID());
            FTableData->ForgetLoadedState();  // the autoinc values move on in memory
            SessionAutoinc autoinc(FSession);
            fm->ApplyAutoincsToRecordBuffer(autoinc, FCurrentRecordBuffer);
        }
        if (!FTemporary) {
            // The result is not looked at here, since a violation arrives as an exception, which
            // the handler below turns into a message. The public CheckConstraints passes false for
            // the next to last argument and reads the result instead.
            FTableData->ConstraintManager()->CheckConstraints(SessionID(), FCurrentRecordBuffer, FEditRecordBuffer,
                                                              toInsert, FTableData->RecordManager()->RecordCount(),
                                                              true, true);
            CheckUniqueIndexes(toInsert);
        }
    } catch (const std::exception& e) {
        // This code has a second effect: InternalPost keeps the edit's locks when it sees it, so
        // the user can correct the values and post again.
        FErrorCode = CursorResultMessage;
        FErrorMessage = MessageOf(e);
        return;
    }
    // Written streams hand their values to the record buffer when they close, so this must come
    // before the store or the record would be saved without them. Streams opened for reading stay
    // open.
    ClearBLOBStreams(true);
    TDIZTableWork work {SessionID(), InTransaction(), FBatchUpdate};
    work.MostUpdatedLoaded = toInsert;  // loaded above, autoinc values applied to it
    if (toInsert) {
        TDIZPageItemID id;
        auto insert = [&] { return FTableData->InsertRecord(work, FCurrentRecordBuffer, id); };
        bool added = StoreKeepingPendingBlobs(std::ref(insert));
        FErrorCode = added ? CursorResultOK : CursorResultInsertFailed;
        if (added) {
            CurrentRecordID = id;
            FirstPosition = false;
            LastPosition = false;
            SetBookmark(FCurrentRecordBuffer, id, BookmarkFlagInserted);
            KeepInsertedRecord(id);
        }
        return;
    }
    // The record to change is the one named in the buffer, which is what the user edited, even if
    // the cursor's position was moved since.
    CurrentRecordID = Bookmark(FCurrentRecordBuffer);
    FirstPosition = false;
    LastPosition = false;
    // The stored record must still be there and, as far as the edit read
    // it, unchanged: checked with the update's own read of it where the
    // table makes one, else read here first.
    TDIZStoredCheck check;
    check.Before = FEditRecordBuffer;
    using TResult = TDIZStoredCheck::TResult;
    if (FTableData->UpdateChecksStoredRecord()) {
        work.Check = &check;
    } else {
        // ReadStoredRecord overwrites the buffer that holds the user's new values, so they are set
        // aside and copied back after the comparison.
        std::vector<uint8_t> values(FCurrentRecordBuffer, FCurrentRecordBuffer + FRecordBufferSize);
        if (ReadStoredRecord() != grrOK)
            check.Result = TResult::Gone;
        else if (FEditRecordBuffer && !fm->CompareRecordBuffers(FEditRecordBuffer, FCurrentRecordBuffer))
            check.Result = TResult::Changed;
        // The user's values back in the buffer.
        std::memcpy(FCurrentRecordBuffer, values.data(), values.size());
    }
    // Where the table does its own check, Result has not been touched yet and UpdateRecord fills
    // it in through work.Check. A refused update returns false and falls through to the codes
    // below.
    if (check.Result == TResult::Same) {
        auto update = [&] { return FTableData->UpdateRecord(work, FCurrentRecordBuffer, CurrentRecordID); };
        if (StoreKeepingPendingBlobs(std::ref(update))) {
            FErrorCode = CursorResultOK;
            return;
        }
    }
    // Gone and Changed name a conflict with someone else's change. If Result is still Same, the
    // record was as expected and the update itself failed.
    FErrorCode = check.Result == TResult::Gone      ? CursorResultUpdateDeletedByOther
                 : check.Result == TResult::Changed ? CursorResultUpdateChangedByOther
                                                    : CursorResultUpdateFailed;
}

// A short way in for filling temporary tables: no autoincrement values, constraint checks or BLOB
// handling, and no mutex taken here. The cursor's position and buffer stay as they are, and the
// new record's id is not passed on.
void TDIZLocalCursor::AppendFilledRecord(const uint8_t* recordBuffer)
{
    CheckOpen();
    auto* table = dynamic_cast<TDIZTemporaryTableData*>(FTableData);
    if (table == nullptr || table->FieldManager()->BlobFieldsPresent())
        RaiseDIZ(ec::AppendFilledRecordNotTemporary,
                 "Records can be appended directly only to a temporary table without BLOB fields: '%s'", {FTableName});
    TDIZPageItemID id;
    if (!table->InsertRecord(SessionID(), recordBuffer, id))
        RaiseDIZ(ec::AppendFilledRecordFailed, "Cannot append a record to the temporary table '%s'", {FTableName});
}

// Runs store at most once and before it returns, which is why PostRecord can pass a reference to a
// local lambda. The result of store is returned unchanged.
bool TDIZLocalCursor::StoreKeepingPendingBlobs(const std::function<bool()>& store)
{
    // Storing the record stores its written BLOB values and hands their
    // new references to the buffer; a change that fails or is refused has
    // its pages dropped, so the buffer gets its values back for the next
    // post (or the cancel).  A table without BLOB fields has none to keep.
    if (!FTableData->FieldManager()->BlobFieldsPresent())
        return store();
    std::unique_ptr<TDIZBlobTable> blobs = BlobTableOf(FTableData);
    std::vector<TDIZPendingBlob> pending = blobs->SavePendingBlobs(FCurrentRecordBuffer);
    bool stored = false;
    try {
        stored = store();
    } catch (...) {  // not a guard: restoring the pending BLOBs may raise
        blobs->RestorePendingBlobs(FCurrentRecordBuffer, pending);
        throw;
    }
    if (!stored)
        blobs->RestorePendingBlobs(FCurrentRecordBuffer, pending);
    return stored;
}

// A single-user post goes straight to PostRecord. Otherwise the write lock comes first; if it
// cannot be had, FErrorCode says so and the edit's own locks remain, so the post can be tried
// again or cancelled.
void TDIZLocalCursor::InternalPost(bool toInsert)
{
    CheckOpen();
    std::unique_lock guard(FTableData->DatabaseData()->Mutex());
    FErrorCode = 0;
    FErrorMessage.clear();
    if (!MultiUser()) {
        PostRecord(toInsert);
        return;
    }
    const bool inTransaction = InTransaction();
    const bool batch = FBatchUpdate && !inTransaction;
    // A transaction and a batch write under ltXIRW, kept to their end:
    // readers go on, other writers wait until the pages are committed.
    const TDIZLockType type = inTransaction || batch ? ltXIRW : ltRW;
    // The first post or delete of a batch takes the lock and sets FBatchWriteLocked; later ones
    // find it set and go on without asking again.
    if (!(batch && FBatchWriteLocked)) {
        if (!TakeWriteLock(type, kPostLockTries, kPostLockDelayMs)) {
            FErrorCode = CursorResultTableLocked;
            return;
        }
        if (batch)
            FBatchWriteLocked = true;
    }
    auto after = [&] {
        // Releases what LockRecordForEdit took. An insert has no such locks, and after a failed
        // check they are kept for the next attempt. The true lets the unlock pass when there is no
        // ltSIRW lock, as in a transaction, where the edit took ltXIRW.
        if (!toInsert && FErrorCode != CursorResultMessage) {
            FTableData->UnlockRecord(SessionID(), CurrentRecordID);
            FTableData->UnlockTable(SessionID(), ltSIRW, true);
        }
        // Only the lock of a single post ends here. The ltXIRW of a transaction or batch stays
        // until that is committed or rolled back.
        if (type == ltRW)
            FTableData->UnlockTable(SessionID(), ltRW, false);
    };
    try {
        PostRecord(toInsert);
    } catch (...) {  // not a guard: after unlocks the table, which may raise
        after();
        throw;
    }
    after();
}

// Checks that the stored record still equals the cursor's copy, finds the neighbour to stand on,
// deletes, then moves there. All reads before the delete go into buffers of their own, so a
// refused delete leaves the user's record in place.
void TDIZLocalCursor::DeleteCurrentRecord()
{
    if (FTemporary) {
        FErrorCode = CursorResultTemporaryDelete;
        return;
    }
    TDIZBaseFieldManager* fm = FTableData->FieldManager();
    const TDIZPageItemID id = CurrentRecordID;
    std::vector<uint8_t> stored(static_cast<size_t>(FRecordBufferSize));
    std::vector<uint8_t> scratch(static_cast<size_t>(FRecordBufferSize));
    uint8_t* own = FCurrentRecordBuffer;
    TDIZGetRecordResult read = grrError;
    bool same = false, hasNext = false, hasPrior = false;
    TDIZPageItemID next, prior;
    {
        // The reads below redirect the cursor's buffer and move its position; both return at the
        // end of the block, also on an exception. The flags are not covered and are set again
        // right after it.
        auto restore = rtl::ScopeExit([&] {
            FCurrentRecordBuffer = own;
            CurrentRecordID = id;
        });
        // The record as stored now, against the cursor's copy.
        FCurrentRecordBuffer = stored.data();
        FirstPosition = LastPosition = false;
        read = ReadStoredRecord();
        same = read == grrOK && fm->CompareRecordBuffers(own, stored.data());
        if (same) {
            // Where the cursor stands afterwards: the next record, else the
            // prior one, else before the first.
            FCurrentRecordBuffer = scratch.data();
            // The neighbour must be found before the delete, while the record is still there to
            // move from. GetRecordBuffer follows the view, so the neighbour is one the user can
            // see. With A, B, C: deleting B leads to C; deleting C finds no next and leads to B;
            // deleting a sole record finds neither.
            hasNext = GetRecordBuffer(grmNext) == grrOK;
            next = CurrentRecordID;
            if (!hasNext) {
                // The failed move forward may have changed the position, so the search backward
                // starts again from the record itself.
                CurrentRecordID = id;
                FirstPosition = LastPosition = false;
                hasPrior = GetRecordBuffer(grmPrior) == grrOK;
                prior = CurrentRecordID;
            }
        }
    }
    FirstPosition = LastPosition = false;
    if (read != grrOK) {
        FErrorCode = CursorResultDeleteDeletedByOther;
        return;
    }
    if (!same) {
        FErrorCode = CursorResultDeleteChangedByOther;
        return;
    }
    if (!FTableData->DeleteRecord({SessionID(), InTransaction(), FBatchUpdate}, id)) {
        FErrorCode = CursorResultDeleteFailed;
        return;
    }
    FErrorCode = CursorResultOK;
    if (hasNext || hasPrior) {
        CurrentRecordID = hasNext ? next : prior;
        // Loads the neighbour into the user's own buffer, which until now held the deleted record.
        GetRecordBuffer(grmCurrent);
    } else {
        FirstPosition = true;
        LastPosition = false;
    }
}

// Deletes by id without comparing against a copy, so it cannot report that the record was changed
// by others, and it looks for no neighbour. DeleteRecordByID uses it where InternalDelete uses
// DeleteCurrentRecord.
void TDIZLocalCursor::DeleteStoredRecord(const TDIZPageItemID& id)
{
    if (FTemporary) {
        FErrorCode = CursorResultTemporaryDelete;
        return;
    }
    // The cursor stands before the first record, whatever happens.
    CurrentRecordID = id;
    FirstPosition = true;
    LastPosition = false;
    // The table reads the record itself (for its index keys and BLOBs) and
    // refuses one that is gone before anything changes.
    FErrorCode = FTableData->DeleteRecord({SessionID(), InTransaction(), FBatchUpdate}, id)
                     ? CursorResultOK
                     : CursorResultDeleteDeletedByOther;
}

// Runs remove under the locks a delete needs. If a lock cannot be had, remove is not called and
// FErrorCode names the reason; otherwise remove sets FErrorCode itself. Its lock on the table
// follows the same rules as in InternalPost, and the record is locked on top.
void TDIZLocalCursor::DeleteUnderLocks(const TDIZPageItemID& id, const std::function<void()>& remove)
{
    CheckOpen();
    std::unique_lock guard(FTableData->DatabaseData()->Mutex());
    FErrorCode = 0;
    if (!MultiUser()) {
        remove();
        return;
    }
    const bool inTransaction = InTransaction();
    const bool batch = FBatchUpdate && !inTransaction;
    const TDIZLockType type = inTransaction || batch ? ltXIRW : ltRW;
    const bool held = batch && FBatchWriteLocked;
    if (!held) {
        if (!TakeWriteLock(type, kDeleteLockTries, kDeleteLockDelayMs)) {
            FErrorCode = CursorResultTableLocked;
            return;
        }
        if (batch)
            FBatchWriteLocked = true;
    }
    if (!FTableData->LockRecord(SessionID(), id, kRecordLockTries, kRecordLockDelayMs)) {
        // The single delete's lock is given back at once. A batch or transaction keeps its ltXIRW
        // even though this record was refused, since its other changes depend on it.
        if (type == ltRW)
            FTableData->UnlockTable(SessionID(), type, false);
        FErrorCode = CursorResultRecordLocked;
        return;
    }
    auto after = [&] {
        // Unlocks the id passed in, not CurrentRecordID, which may be on the neighbour by now.
        FTableData->UnlockRecord(SessionID(), id);
        if (type == ltRW)
            FTableData->UnlockTable(SessionID(), ltRW, false);
    };
    try {
        remove();
    } catch (...) {  // not a guard: after unlocks the table, which may raise
        after();
        throw;
    }
    after();
}

void TDIZLocalCursor::InternalDelete()
{
    // The copy is needed: DeleteUnderLocks takes the id by reference, and given CurrentRecordID
    // itself it would unlock the record the cursor has moved to, leaving the deleted one locked.
    const TDIZPageItemID id = CurrentRecordID;
    DeleteUnderLocks(id, [this] { DeleteCurrentRecord(); });
}

void TDIZLocalCursor::DeleteRecordByID(const TDIZPageItemID& id)
{
    DeleteUnderLocks(id, [this, id] { DeleteStoredRecord(id); });
}

// --- filters and searches ----------------------------------------------------------

void TDIZLocalCursor::ApplyDistinct(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                                    rtl::TStrings& caseSensitivityList)
{
    CheckOpen();
    // The table stays locked across both steps, so the index found or made cannot disappear before
    // it is selected.
    LockTableData();
    try {
        bool isCreated = false;
        const std::string name = FindOrCreateIndex(fieldNames, ascDescList, caseSensitivityList, isCreated);
        SetIndexName(name);
        FDistinctFieldCount = fieldNames.Count();
        // What the bitmap holds was gathered for the view without the distinct fields and must not
        // answer for the new one.
        DisableRecordBitmap();
    } catch (...) {  // not a guard: UnlockTableData may raise
        UnlockTableData();
        throw;
    }
    UnlockTableData();
}

void TDIZLocalCursor::ActivateFilters(const std::string& filterText, bool caseInsensitive, bool partialKey)
{
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    // A text that does not parse leaves the filter as it was.
    auto expression = std::make_unique<TDIZExpression>();
    expression->ParseForFilter(this, filterText, caseInsensitive, partialKey);
    FFilterExpression = std::move(expression);
    // The search plan and the bitmap were worked out from the previous filter; left in place, they
    // would go on selecting its records.
    DropSearchPlan();
    DisableRecordBitmap();
}

void TDIZLocalCursor::DeactivateFilters()
{
    FFilterExpression.reset();
    DropSearchPlan();
    DisableRecordBitmap();
}

bool TDIZLocalCursor::Locate(const std::string& keyFields, rtl::Variant& keyValues, bool caseInsensitive,
                             bool partialKey)
{
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    PrepareView();
    TDIZExpression expression;
    expression.ParseForLocate(this, keyFields, keyValues, caseInsensitive, partialKey);
    TDIZTableData& table = *FTableData;
    // The condition is parsed into an expression local to this call, so the cursor's own filter is
    // not touched. It is lent to the table and gone when the search returns.
    const bool found = table.Locate(*this, &expression);
    // The buffer is marked only on a match; after a failed search it still names the record it
    // held.
    if (found && FCurrentRecordBuffer)
        SetBookmark(FCurrentRecordBuffer, CurrentRecordID, BookmarkFlagCurrent);
    return found;
}

bool TDIZLocalCursor::FindKey(TDIZSearchCondition searchCondition)
{
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    PrepareView();
    TDIZTableData& table = *FTableData;
    // Unlike Locate, this writes no bookmark into the record buffer after a match.
    return table.FindKey(*this, searchCondition);
}

// More than a question: it searches with the same table call as Locate, so after a match the
// record buffer is marked with the id of the record found.
bool TDIZLocalCursor::IsAnyRecordMatchCondition(const std::string& fieldName, TDIZDataOperator op,
                                                const TDIZVariant& value)
{
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    PrepareView();
    TDIZExpression expression;
    expression.ParseForIsAnyRecordMatchCondition(this, fieldName, op, value);
    TDIZTableData& table = *FTableData;
    const bool found = table.Locate(*this, &expression);
    if (found && FCurrentRecordBuffer)
        SetBookmark(FCurrentRecordBuffer, CurrentRecordID, BookmarkFlagCurrent);
    return found;
}

// --- BLOB streams --------------------------------------------------------------------

TDIZStream* TDIZLocalCursor::InternalCreateBlobStream(bool toInsert, bool toEdit, int32_t fieldNo,
                                                      TDIZBLOBOpenMode openMode, bool canDoGetRecordBuffer)
{
    // The stream returned belongs to FBLOBStreams; it is destroyed when it is closed through the
    // cursor or when the table closes, so the caller must not delete it.
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    std::unique_ptr<TDIZBlobTable> blobs = BlobTableOf(FTableData);
    if (!blobs->IsSharedDiskTable())
        return CreateBlobStreamForField(*blobs, toInsert, fieldNo, openMode);
    // A caller given nothing could not tell a value that cannot be read
    // now from an empty one, and might store the empty one over it.
    if (!LockTable(ltS, kBlobLockTries, kBlobLockDelayMs, true))
        RaiseDIZ(ec::InternalCreateBlobStreamTableLocked, "Table is locked");
    TDIZStream* stream = nullptr;
    try {
        bool readable = true;
        // The reread replaces the bytes in the record buffer. It is therefore left out while the
        // user is inserting or editing, and while other streams are open on values of this buffer.
        if (!toInsert && !toEdit && canDoGetRecordBuffer && FBLOBStreams.empty() && FCurrentRecordBuffer) {
            // The value as committed now: the record is read again.
            const TDIZPageItemID id = CurrentRecordID;
            const bool first = FirstPosition, last = LastPosition;
            FirstPosition = LastPosition = false;
            // Runs at the end of this block, before the stream is made, so only the buffer's
            // content is refreshed and the cursor's position stays.
            auto restore = rtl::ScopeExit([&] {
                CurrentRecordID = id;
                FirstPosition = first;
                LastPosition = last;
            });
            readable = ReadStoredRecord() == grrOK;
        }
        // When the record can no longer be read, for instance because another process deleted it,
        // the result is a null stream and not an exception.
        if (readable)
            stream = CreateBlobStreamForField(*blobs, toInsert, fieldNo, openMode);
    } catch (...) {  // not a guard: UnlockTable may raise
        UnlockTable(ltS, false);
        throw;
    }
    UnlockTable(ltS, false);
    return stream;
}

// The index is not checked against the list, so the caller keeps it below the size. nilCode lets
// the error tell which caller met the empty slot.
TDIZLocalBLOBStream* TDIZLocalCursor::BlobStreamAt(size_t index, int32_t nilCode) const
{
    auto* stream = dynamic_cast<TDIZLocalBLOBStream*>(FBLOBStreams[index].get());
    if (!stream)
        RaiseDIZ(nilCode, NilPointerMessage);
    return stream;
}

TDIZStream* TDIZLocalCursor::CreateBlobStreamForField(TDIZBlobTable& blobs, bool toInsert, int32_t fieldNo,
                                                      TDIZBLOBOpenMode openMode)
{
    if (fieldNo < 0 || fieldNo >= FVisibleFieldDefs.Count())
        RaiseDIZ(ec::CheckedBlobFieldInvalidFieldNumber, "Invalid field number - FieldNo = %d, FieldCount = %d",
                 {int64_t(fieldNo), int64_t(FVisibleFieldDefs.Count())});
    // The caller counts visible fields, while the table and the open streams count table fields.
    // Under a projection the two can differ: visible field 0 may refer to table field 3.
    const int32_t tableFieldNo = FVisibleFieldDefs.GetFieldDef(fieldNo)->FieldNoReference();
    // One writing stream per field at a time, since two would each hand on a whole value and the
    // later close would win. Reading streams are not limited.
    if (openMode != TDIZBLOBOpenMode::bomRead) {
        for (size_t i = 0; i < FBLOBStreams.size(); ++i) {
            TDIZLocalBLOBStream* open = BlobStreamAt(i, ec::CreateBlobStreamForFieldEmptyStreamSlot);
            if (open->FieldNo() == tableFieldNo && open->ForWriting())
                RaiseDIZ(ec::CreateBlobStreamForFieldBlobFieldAlready,
                         "BLOB field already opened. FieldNo = %d, FieldName = %s",
                         {int64_t(tableFieldNo), FFieldDefs.GetFieldDef(tableFieldNo)->Name()});
        }
    }
    TDIZOpenedBLOBValue value =
        blobs.OpenBlob(SessionID(), FCurrentRecordBuffer, tableFieldNo, openMode, toInsert, FDisableTempFiles);
    auto stream = std::make_unique<TDIZLocalBLOBStream>(std::move(value), this, openMode, tableFieldNo);
    TDIZLocalBLOBStream* result = stream.get();
    FBLOBStreams.push_back(std::move(stream));
    return result;
}

// Removes the entry from FBLOBStreams, so streams behind it move down by one; callers that walk
// the list must not advance after calling this.
void TDIZLocalCursor::CloseBlobStream(TDIZBlobTable& blobs, size_t index)
{
    TDIZLocalBLOBStream* stream = BlobStreamAt(index, ec::CloseBlobStreamEmptyStreamSlot);
    std::exception_ptr failure;
    try {
        // Only a written stream hands a value on: one opened for writing
        // and left untouched keeps the field as it is.
        const bool modified = stream->ForWriting() && stream->FModified;
        if (modified) {
            if (!FCurrentRecordBuffer)
                RaiseDIZ(ec::CloseBlobStreamNilPointer, NilPointerMessage);
            stream->TrimWorkStream();
            blobs.WriteBlob(FCurrentRecordBuffer, stream->FieldNo(), stream->TemporaryStream(), true);
        } else if (FCurrentRecordBuffer) {
            // Nothing was written, so only the data cached for reading is let go and the field's
            // reference in the buffer remains.
            blobs.ReleaseBlobCache(FCurrentRecordBuffer, stream->FieldNo());
        }
    } catch (...) {  // held: the stream is detached first
        failure = std::current_exception();
    }
    // Detaching and erasing happen whether or not the value could be written, so a stream that
    // failed is not tried again at the next post.
    stream->DetachUserStream();
    FBLOBStreams.erase(FBLOBStreams.begin() + std::ptrdiff_t(index));
    if (failure)
        std::rethrow_exception(failure);
}

void TDIZLocalCursor::InternalCloseBLOB(int32_t fieldNo)
{
    // Closing is quietly accepted on a cursor that has no streams and no table; with a table gone
    // but streams left, CheckOpen raises.
    if (FBLOBStreams.empty() && !FTableData)
        return;
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    if (fieldNo < 0 || fieldNo >= FVisibleFieldDefs.Count())
        RaiseDIZ(ec::InternalCloseBLOBInvalidFieldNumber, "Invalid field number - FieldNo = %d, FieldCount = %d",
                 {int64_t(fieldNo), int64_t(FVisibleFieldDefs.Count())});
    const int32_t tableFieldNo = FVisibleFieldDefs.GetFieldDef(fieldNo)->FieldNoReference();
    std::unique_ptr<TDIZBlobTable> blobs = BlobTableOf(FTableData);
    std::exception_ptr failure;
    size_t i = 0;
    // Moves on only past streams that stay. With streams on fields 2, 5 and 2, closing field 2
    // removes entry 0, leaving 5 and 2; entry 0 is now 5, so i becomes 1, and that entry is
    // removed as well.
    while (i < FBLOBStreams.size()) {
        if (BlobStreamAt(i, ec::CloseBlobStreamEmptyStreamSlot)->FieldNo() != tableFieldNo) {
            ++i;
            continue;
        }
        try {
            CloseBlobStream(*blobs, i);  // removes entry i
        } catch (...) {  // held: every stream closes, then the first error is raised
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// With writeOnly, as posts and cancels call it, streams opened for reading stay open; otherwise
// all are closed. Each written value goes into the current record buffer, so that must still be
// the record the streams were opened on.
void TDIZLocalCursor::ClearBLOBStreams(bool writeOnly)
{
    if (FBLOBStreams.empty())
        return;
    // Without a table there is no record for the values to go to, so the streams are dropped
    // unwritten.
    if (!FTableData) {
        DropBLOBStreams();
        return;
    }
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    std::unique_ptr<TDIZBlobTable> blobs = BlobTableOf(FTableData);
    std::exception_ptr failure;
    // Each step closes the stream at i (and removes it) or moves past it,
    // so the walk ends whatever the streams have attached.
    size_t i = 0;
    while (i < FBLOBStreams.size()) {
        if (writeOnly && !BlobStreamAt(i, ec::ClearBLOBStreamsEmptyStreamSlot)->ForWriting()) {
            ++i;
            continue;
        }
        try {
            CloseBlobStream(*blobs, i);
        } catch (...) {  // held: every stream closes, then the first error is raised
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Unlike ClearBLOBStreams this writes nothing: changes made in streams still open are lost.
void TDIZLocalCursor::DropBLOBStreams()
{
    for (auto& stream : FBLOBStreams)
        if (auto* local = dynamic_cast<TDIZLocalBLOBStream*>(stream.get()))
            local->DetachUserStream();
    FBLOBStreams.clear();
}

void TDIZLocalCursor::FreeRecordBuffer(uint8_t*& buffer)
{
    // The cached BLOB data is found through the buffer, so it is cleared before the base class
    // frees the memory. With no table open only the memory is freed.
    if (buffer && FTableData) {
        std::lock_guard guard(FTableData->DatabaseData()->Mutex());
        // Only BLOB fields have data cached for a buffer.
        const TDIZBaseFieldManager* fm = FTableData->FieldManager();
        // A null field manager cannot tell whether there are BLOB fields, so the cache is cleared
        // in that case too.
        if (fm == nullptr || fm->BlobFieldsPresent())
            BlobTableOf(FTableData)->ClearBlobsCache(buffer);
    }
    TDIZCursor::FreeRecordBuffer(buffer);
}

void TDIZLocalCursor::CopyBLOBFieldValue(int32_t srcTableFieldNo, TDIZCursor& destCursor, int32_t destTableFieldNo)
{
    CheckOpen();
    auto* dest = dynamic_cast<TDIZLocalCursor*>(&destCursor);
    if (!dest || !dest->FTableData || !dest->FCurrentRecordBuffer || !FCurrentRecordBuffer)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    // Both databases are locked, as the source is read and the destination's buffer written. When
    // the two cursors share one database, this locks the same mutex twice, which a recursive one
    // allows.
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    std::lock_guard destGuard(dest->FTableData->DatabaseData()->Mutex());
    std::unique_ptr<TDIZBlobTable> from = BlobTableOf(FTableData);
    std::unique_ptr<TDIZBlobTable> to = BlobTableOf(dest->FTableData);
    const TDIZBLOBDescriptor src = from->FieldDescriptor(srcTableFieldNo);
    const TDIZBLOBDescriptor dst = to->FieldDescriptor(destTableFieldNo);
    // Only the source table needs the shared lock, because only it is read from disk here. The
    // copy goes into the destination's record buffer and is stored when that record is posted.
    const bool shared = from->IsSharedDiskTable();
    if (shared && !LockTable(ltS, kBlobLockTries, kBlobLockDelayMs, true))
        RaiseDIZ(ec::InternalCreateBlobStreamTableLocked, "Table is locked");
    try {
        // Blocks can be taken over unchanged when both fields use the same algorithm and, if they
        // compress, the same block size. Uncompressed fields with blocks of 4096 and 8192 bytes
        // still qualify; compressed ones with those sizes do not and are unpacked and written anew
        // below.
        if (src.CompressionAlgorithm == dst.CompressionAlgorithm &&
            (src.BlockSize == dst.BlockSize ||
             src.CompressionAlgorithm == uint8_t(TDIZCompressionAlgorithm::acaNone))) {
            // The kept blocks are valid in the destination as they are.
            TDIZPartialTemporaryBLOBDescriptor descriptor {};
            std::vector<uint8_t> data;
            from->GetDirectBlobData(SessionID(), FCurrentRecordBuffer, srcTableFieldNo, descriptor, data);
            to->SetDirectBlobData(dest->FCurrentRecordBuffer, destTableFieldNo, descriptor, data);
        } else {
            // Blocks of another algorithm or size would be misread there.
            TDIZOpenedBLOBValue in = from->OpenBlob(SessionID(), FCurrentRecordBuffer, srcTableFieldNo,
                                                    TDIZBLOBOpenMode::bomRead, false, FDisableTempFiles);
            TDIZLocalBLOBStream out(to->OpenBlob(dest->SessionID(), dest->FCurrentRecordBuffer, destTableFieldNo,
                                                 TDIZBLOBOpenMode::bomWrite, false, dest->FDisableTempFiles),
                                    dest, TDIZBLOBOpenMode::bomWrite, destTableFieldNo);
            // Copies in pieces of 1 << 20 = 1,048,576 bytes, so memory use does not grow with the
            // value here. A value of 2,500,000 bytes takes two full pieces and one of 402,848; the
            // next read returns 0 and ends the loop.
            std::vector<uint8_t> chunk(size_t(1) << 20);
            in.Blob->Seek(0, rtl::soBeginning);
            for (;;) {
                const int64_t got = in.Blob->Read(chunk.data(), int64_t(chunk.size()));
                if (got <= 0)
                    break;
                WriteStreamBuffer(chunk.data(), got, out, ec::CursorCopyFieldValueNilPointer);
            }
            // This stream is a local one, not listed in FBLOBStreams, so the steps that
            // CloseBlobStream does for a written stream are done here by hand.
            out.TrimWorkStream();
            to->WriteBlob(dest->FCurrentRecordBuffer, destTableFieldNo, out.TemporaryStream(), true);
        }
    } catch (...) {  // not a guard: UnlockTable may raise
        if (shared)
            UnlockTable(ltS, false);
        throw;
    }
    if (shared)
        UnlockTable(ltS, false);
}

int64_t TDIZLocalCursor::LastAutoincValue(int32_t fieldNo)
{
    CheckOpen();
    // Gives the field manager the session's side of the answer, as a post does, so both see the
    // same sequence values.
    SessionAutoinc autoinc(FSession);
    return FTableData->FieldManager()->GetLastAutoinc(autoinc, fieldNo);
}

// --- batches -------------------------------------------------------------------------

void TDIZLocalCursor::BeginBatchUpdate()
{
    // Only marks the start. The write lock is taken by the first post or delete that follows, so a
    // batch without changes locks nobody out.
    FBatchUpdate = true;
}

void TDIZLocalCursor::EndBatchUpdate()
{
    if (!FBatchUpdate)
        return;
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    TDIZDatabaseData* db = FTableData->DatabaseData();
    if (InTransaction()) {
        // Changes made inside a transaction belong to it, and so do the locks; nothing is written
        // or released here.
        FBatchUpdate = false;  // the transaction's commit writes it
        return;
    }
    if (db->IsTransactionFailed(SessionID())) {
        // A post of the batch failed half done: none of the batch is kept.
        CancelBatchUpdate();
        RaiseDIZ(ec::CheckTransactionNotFailedCannotCommitChanges,
                 "Cannot commit changes. A change of the transaction failed; roll the transaction back");
    }
    // The commit itself writes under ltRW, like a single post.
    if (FBatchWriteLocked && !TakeWriteLock(ltRW, kPostLockTries, kPostLockDelayMs))
        RaiseDIZ(ec::CommitCannotCommitChanges, "Cannot commit changes. Locks of modified tables failed");
    // A refused ltRW lock has raised above with FBatchUpdate and the ltXIRW lock still in force,
    // so the batch can be ended again later or cancelled.
    std::exception_ptr failure;
    try {
        // The two false values say that this is neither in a transaction nor part of a batch,
        // unlike the work of the batch's own posts.
        FTableData->ApplyChanges({SessionID(), false, false});
    } catch (...) {  // held: the locks are released first
        failure = std::current_exception();
    }
    if (FBatchWriteLocked) {
        // The locks go in the reverse of the order they were taken in, and also after a failed
        // write, so that others do not wait on a batch that has ended.
        FTableData->UnlockTable(SessionID(), ltRW, true);
        FTableData->UnlockTable(SessionID(), ltXIRW, true);
        FBatchWriteLocked = false;
    }
    FBatchUpdate = false;
    if (failure)
        std::rethrow_exception(failure);
}

void TDIZLocalCursor::CancelBatchUpdate()
{
    if (!FBatchUpdate)
        return;
    CheckOpen();
    std::lock_guard guard(FTableData->DatabaseData()->Mutex());
    // Rolls back what the session has changed. Inside a transaction this is skipped, because it
    // would also undo the changes made before the batch began; those are left to the transaction's
    // own end.
    if (!InTransaction())
        FTableData->DatabaseData()->Rollback(SessionID());
    FBatchUpdate = false;
    if (FBatchWriteLocked) {
        // The flag is cleared before the unlock, so an error raised there does not leave the
        // cursor believing that it still holds the lock.
        FBatchWriteLocked = false;
        FTableData->UnlockTable(SessionID(), ltXIRW, true);
    }
}

// The same checks as in a post, but answered with true or false and without storing anything. The
// guard drops the insert positions that the unique checks leave behind, since no insert follows
// here.
bool TDIZLocalCursor::CheckConstraints(bool toInsert)
{
    CheckOpen();
    if (!FTableData->ConstraintManager()->CheckConstraints(SessionID(), FCurrentRecordBuffer, FEditRecordBuffer,
                                                           toInsert, FTableData->RecordManager()->RecordCount(), false,
                                                           true))
        return false;
    auto forgetPlaces = ForgetInsertPositionsAtExit(*FTableData);
    // CheckUniqueIndexes reports a duplicate by raising, which becomes false here. Any other
    // EDIZException raised during the check reads as false too; exceptions of other types go
    // through to the caller.
    try {
        CheckUniqueIndexes(toInsert);
    } catch (const EDIZException&) {
        return false;
    }
    return true;
}

// Stops at the first violated index, in the order of the definitions, and names it in the error.
// PostRecord turns that into FErrorMessage, CheckConstraints into false.
void TDIZLocalCursor::CheckUniqueIndexes(bool toInsert)
{
    // Unique and primary indexes keep their keys unique on every post,
    // also in a batch.  (The table's own constraints are not kept here.)
    const TDIZIndexDefs& defs = FTableData->IndexManager()->IndexDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
        const TDIZIndexDef* def = defs.GetIndexDef(i);
        if (!def->Unique() && !def->Primary())
            continue;
        // Without an edit buffer the record's own values stand in for the old ones, so the table
        // gets a valid pointer; toInsert tells it whether there is an earlier record at all.
        const uint8_t* old = FEditRecordBuffer ? FEditRecordBuffer : FCurrentRecordBuffer;
        if (FTableData->IsUniqueConstraintFailed(SessionID(), def->ObjectID(), FCurrentRecordBuffer, old, toInsert))
            RaiseDIZ(ec::CheckConstraintsConstraintUniqueViolated, "Constraint unique '%s' violated. Duplicate found.",
                     {def->Name()});
    }
}

}  // namespace engine
