/*
 * Keeps one table of a disk database: creates, opens, repairs and deletes its files, changes and
 * reads its records and indexes, and takes the table locks that let several processes share it.
 * Opening builds the managers from the stored metadata, and closing the last cursor frees them.
 * Record changes go through RunChange, which undoes a failed or refused change and commits a good
 * one. Reads that need what other processes left go through UnderSharedLock, which reloads the
 * counters first. FStateSession, FStateView and FViewGeneration tell whether loaded counters still
 * hold, and FReadAheadStamp tells whether records read ahead do.
 */
#include "engine/storage/disk_table.h"

#include <climits>
#include <functional>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/blob_pages.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/file_format.h"
#include "engine/storage/internal_files.h"
#include "engine/storage/key_path.h"
#include "engine/storage/session_files.h"
#include "engine/storage/table_descriptions.h"
#include "engine/storage/table_lock_manager.h"
#include "engine/storage/temporary_engine.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"

namespace engine {

using enum TDIZLockType;

namespace {

// Locks and counts of the disk table's waits.
constexpr int32_t kOpenLockTries = 50;
// With 50 tries this gives an open roughly 50 * 100 ms = 5 seconds to get its table lock before it
// is refused.
constexpr int32_t kOpenLockDelayMs = 100;
// EnterShared multiplies the two values below into one time budget, 2250 * 40 ms = 90 seconds, and
// passes the delay as the longest single pause.
constexpr int32_t kSharedLockTries = 2250;
constexpr int32_t kSharedLockDelayMs = 40;

// A change the record store refused: undone like a failure, reported as
// false.
struct RefusedChange {};

}  // namespace

TDIZDiskTableData::TDIZDiskTableData(TDIZDiskDatabaseData* databaseData, std::string tableName)
    : TDIZTableData(databaseData, std::move(tableName)), LDiskDatabaseData(databaseData)
{
}

TDIZDiskTableData::~TDIZDiskTableData()
{
    // Releases memory alone. The table lock is given back in CloseTable, so a cursor has to be
    // closed before the object goes.
    FreeManagers();
    FreeTableFiles();
}

TDIZDiskPageManager* TDIZDiskTableData::DiskPageManager() const
{
    return LDiskDatabaseData->DiskPageManager();
}

TDIZDiskRecordManager* TDIZDiskTableData::DiskRecordManager() const
{
    // The cast holds because CreateManagers and CreateTableData both put a TDIZDiskRecordManager
    // into this field. While the table is closed the result is null.
    return static_cast<TDIZDiskRecordManager*>(FRecordManager.get());
}

// Tells readers that what they took before may no longer hold: the stamp goes into ChangeStamp,
// and the record manager drops its remembered walk. It also runs while the table is closed, hence
// the test for the record manager.
void TDIZDiskTableData::NoteChange()
{
    ++FReadAheadStamp;
    if (FRecordManager)
        DiskRecordManager()->ForgetWalk();
}

bool TDIZDiskTableData::MultiUser() const
{
    return LDiskDatabaseData->MultiUser();
}

// --- files and managers --------------------------------------------------------

void TDIZDiskTableData::CreateTableFiles()
{
    // The metadata and most updated files are written under session -2, the same one CreateTable
    // applies or cancels, so a failed creation takes these pages back together with the list
    // entry.
    TDIZDiskPageManager* pm = DiskPageManager();
    FTableLocksFile = std::make_unique<TDIZTableLocksFile>(pm);
    FTableLocksFile->CreateFile(LDiskDatabaseData->MaxSessionCount());
    FTableMetadataFile = std::make_unique<TDIZInternalDBTransactedAccessFile>(pm, ptTableMetaData);
    FTableMetadataFile->CreateFile(-2);
    FTableMostUpdatedFile = std::make_unique<TDIZInternalDBTransactedAccessFile>(pm, ptTableMostUpdated);
    FTableMostUpdatedFile->CreateFile(-2);
}

// The page numbers are the start pages that CreateTable handed to AddTableToList. All three are
// plain int32_t values, so swapping two of them would compile and open the wrong file.
void TDIZDiskTableData::OpenTableFiles(int32_t metadataFilePageNo, int32_t mostUpdatedFilePageNo,
                                       int32_t locksFilePageNo)
{
    TDIZDiskPageManager* pm = DiskPageManager();
    FTableMetadataFile = std::make_unique<TDIZInternalDBTransactedAccessFile>(pm, ptTableMetaData);
    FTableMetadataFile->OpenFile(metadataFilePageNo);
    FTableMostUpdatedFile = std::make_unique<TDIZInternalDBTransactedAccessFile>(pm, ptTableMostUpdated);
    FTableMostUpdatedFile->OpenFile(mostUpdatedFilePageNo);
    FTableLocksFile = std::make_unique<TDIZTableLocksFile>(pm);
    FTableLocksFile->OpenFile(locksFilePageNo);
}

void TDIZDiskTableData::DeleteTableFiles()
{
    // The files must be open here, as their start pages are read from the objects. DeleteTable
    // unlocks the table before this call, because the lock is kept in the file that goes first.
    FTableLocksFile->DeleteFile();
    FTableMetadataFile->DeleteFile(-2, FTableMetadataFile->StartPageNo());
    FTableMostUpdatedFile->DeleteFile(-2, FTableMostUpdatedFile->StartPageNo());
}

void TDIZDiskTableData::FreeTableFiles()
{
    FTableLocksFile.reset();
    FTableMetadataFile.reset();
    FTableMostUpdatedFile.reset();
}

void TDIZDiskTableData::CreateManagers()
{
    // The field manager comes first because the record manager is given a raw pointer to it. The
    // definitions are still empty at this point; InitRecordManager passes on the sizes once they
    // are loaded.
    FFieldManager = std::make_unique<TDIZBaseFieldManager>();
    FRecordManager = std::make_unique<TDIZDiskRecordManager>(DiskPageManager(), FFieldManager.get(), FTableID);
}

// With null, as on opening, the index manager starts without definitions and LoadTableMetadata
// fills them in. With definitions, as on creation, they are registered here and their trees are
// built later by CreateIndexesByIndexDefs.
void TDIZDiskTableData::CreateIndexManager(const TDIZIndexDefs* indexDefs)
{
    TDIZIndexTable table {DiskPageManager(), FFieldManager.get(), FRecordManager.get(), DiskRecordManager()};
    // Temporary indexes never go to the database file.
    if (!FTemporaryPageManager)
        FTemporaryPageManager = std::make_unique<TDIZTemporaryPageManager>(false);
    // Object IDs come from the database and not from a counter of the table, so indexes draw from
    // the same source as tables do in CreateTable.
    FIndexManager = std::make_unique<TDIZBaseIndexManager>(table, FTemporaryPageManager.get(),
                                                           [db = LDiskDatabaseData] { return db->GetNewObjectId(); });
    if (indexDefs) {
        // The IDs are assigned to a copy, since the caller's definitions are const.
        TDIZIndexDefs defs;
        defs.Assign(*indexDefs);
        AssignObjectIDs(defs);
        FIndexManager->CreateIndexDefs(defs);
    }
}

void TDIZDiskTableData::FreeManagers()
{
    // The order runs against the dependencies: the blob, index and record managers hold raw
    // pointers to the field manager, the first two also to the record manager, and the index
    // manager uses the temporary page manager. Whatever is pointed to must go later than its
    // users. Calling this twice does no harm, since a reset of an empty pointer does nothing.
    FBlobManager.reset();
    FConstraintManager.reset();
    FIndexManager.reset();
    FTemporaryPageManager.reset();
    FRecordManager.reset();
    FFieldManager.reset();
}

void TDIZDiskTableData::CreateBlobManager()
{
    FBlobManager = std::make_unique<TDIZDiskBlobManager>(DiskPageManager(), FFieldManager.get(), FRecordManager.get());
}

// Must run after the field definitions are in place and before the record manager loads its own
// metadata, because the record sizes and the field count are taken from those definitions.
void TDIZDiskTableData::InitRecordManager()
{
    const TDIZFieldDefs& defs = FFieldManager->FieldDefs();
    if (defs.Count() == 0)
        RaiseDIZ(ec::InitRecordManagerErrorCreatingTable, "Error creating table - no fields were specified");
    DiskRecordManager()->Init(GetMemoryRecordSize(), defs.GetDiskRecordBufferSize(), defs.Count());
}

void TDIZDiskTableData::LoadTableMetadata(int32_t sessionID)
{
    // The content is read still packed, so that a description kept from an earlier open can be
    // looked up without unpacking or parsing anything.
    TDIZInternalDBTransactedAccessFile::TDIZStoredContent stored =
        FTableMetadataFile->ReadStoredContent(sessionID, true);
    TDIZTableDescriptions& descriptions = LDiskDatabaseData->TableDescriptions();
    // The lookup takes the table ID and the stored content together. On a match the definitions
    // are copied from memory, while the record and blob managers still read their parts from a
    // stream, refilled here from the bytes kept in StoreParts.
    if (const TDIZTableDescription* known = descriptions.Find(FTableID, stored)) {
        FFieldManager->LoadMetadata(known->FieldDefs);
        InitRecordManager();
        FIndexManager->LoadMetadata(known->IndexDefs);
        FConstraintManager->ConstraintDefs().Assign(known->ConstraintDefs);
        rtl::TMemoryStream parts;
        parts.Write(known->StoreParts.data(), int64_t(known->StoreParts.size()));
        // Writing leaves the stream at its end, so it has to be rewound before the managers read
        // from it.
        parts.Seek(0, rtl::soBeginning);
        DiskRecordManager()->LoadMetadata(parts);
        FBlobManager->LoadMetadata(parts);
        FIndexCollation = known->IndexCollation;
        return;
    }
    const std::vector<uint8_t> content = TDIZInternalDBTransactedAccessFile::UnpackContent(stored);
    rtl::TMemoryStream stream;
    stream.Write(content.data(), int64_t(content.size()));
    stream.Seek(0, rtl::soBeginning);
    FFieldManager->LoadMetadata(stream);
    // Has to stand between the fields and the rest, since the record manager is sized from the
    // fields before its LoadMetadata runs below.
    InitRecordManager();
    FIndexManager->LoadMetadata(stream);
    FConstraintManager->LoadMetadata(stream);
    // The two positions enclose exactly what the record and blob managers read. With a start of
    // 400 and an end of 460, for instance, the 60 bytes from 400 up to but not including 460 are
    // kept as StoreParts for the branch above.
    const int64_t partsStart = stream.Position();
    DiskRecordManager()->LoadMetadata(stream);
    FBlobManager->LoadMetadata(stream);
    const int64_t partsEnd = stream.Position();
    FIndexCollation = ReadIndexCollationRecord(stream);
    // Kept for the next open as read, before anything uses it.
    auto description = std::make_unique<TDIZTableDescription>();
    // The packed content can be moved away now, as it was unpacked into content before and nothing
    // below reads it.
    description->Stored = std::move(stored);
    description->FieldDefs.AssignWithoutNameCheck(FFieldManager->FieldDefs());
    description->IndexDefs.AssignWithoutNameCheck(FIndexManager->IndexDefs());
    description->ConstraintDefs.Assign(FConstraintManager->ConstraintDefs());
    description->StoreParts.assign(content.begin() + partsStart, content.begin() + partsEnd);
    description->IndexCollation = FIndexCollation;
    descriptions.Keep(FTableID, std::move(description));
}

void TDIZDiskTableData::SaveTableMetadata(int32_t sessionID)
{
    // The order of the sections is the file format: fields, indexes, constraints, record part,
    // blob part, collation. LoadTableMetadata reads them back in the same order without any
    // markers between them here, so a section added or moved must change there too, including the
    // branch that uses a kept description.
    rtl::TMemoryStream stream;
    FFieldManager->SaveMetadata(stream);
    FIndexManager->SaveMetadata(stream);
    FConstraintManager->SaveMetadata(stream);
    DiskRecordManager()->SaveMetadata(stream);
    FBlobManager->SaveMetadata(stream);
    WriteIndexCollationRecord(stream, FIndexCollation);
    FTableMetadataFile->WriteFile(sessionID, stream.Memory(), int32_t(stream.GetSize()),
                                  TDIZCompressionAlgorithm::acaZLIB, 1);
}

// Brings the autoincrement values and record counters in memory up to what the file holds for this
// session. It returns early when the values in memory are known to be current, and moves the
// change stamp when the table state turns out to be a new one.
void TDIZDiskTableData::LoadMostUpdated(int32_t sessionID)
{
    if (!FTableMostUpdatedFile)
        RaiseDIZ(ec::LoadMostUpdatedPointerNil, "Pointer is nil");
    TDIZDiskTablePagesCacheManager& cache = DiskPageManager()->TablePagesCacheManager();
    // The state loaded before is current only while a lock keeps other
    // processes from changing the table; otherwise it is read again.
    const bool guarded = cache.Table(sessionID, FTableID).IsTableLockedFromModification();
    // Being loaded counts only together with the lock. Without the guard another process may have
    // written since, so the cache's note is ignored and the file is read again.
    const bool loaded = guarded && cache.GetIsMostUpdatedLoaded(sessionID, FTableID);
    // What this session read or saved last still holds when no other
    // process can have changed the table (single user, or locked from
    // changes since it was loaded), no other session of this one has
    // loaded or saved its own view since, and no commit or rollback moved
    // the view on.
    if ((!MultiUser() || loaded) && FStateSession == sessionID && FStateView == FViewGeneration)
        return;
    // Cleared before the read, so that an exception halfway through leaves nobody believing the
    // partly loaded counters. It is set again at the end, once everything has arrived.
    FStateSession = kNoStateSession;
    const std::vector<uint8_t> content = FTableMostUpdatedFile->ReadWholeFile(sessionID, !loaded);
    int32_t offset = 0;
    FFieldManager->LoadMostUpdated(content.data(), int32_t(content.size()), offset);
    DiskRecordManager()->LoadMostUpdated(content.data(), int32_t(content.size()), offset);
    // The hint was taken under the earlier state, and the pages it speaks of may have been filled
    // by someone else since.
    if (FBlobManager)
        FBlobManager->BlobPageIndex().ForgetRoomHint();
    // A different state means that records changed without passing through this object. If 7 was
    // the last state seen and the file now says 9, the stamp must move, or records read ahead
    // would still be taken as current.
    if (FRecordManager->TableState() != FLastUsedTableState)
        NoteChange();
    FLastUsedTableState = FRecordManager->TableState();
    // Noted only under a lock that keeps the table from changing, since the note lets later calls
    // skip the reading while that lock lasts.
    if (guarded)
        cache.SetIsMostUpdatedLoaded(sessionID, FTableID, FLastUsedTableState);
    FStateSession = sessionID;
    FStateView = FViewGeneration;
}

void TDIZDiskTableData::SaveMostUpdated(int32_t sessionID)
{
    // (The table's own buffer, zeroed: a change saves its state without
    // allocating.)
    std::vector<uint8_t>& buffer = FMostUpdatedBuffer;
    // Room is reckoned at 32 bytes for each field plus another 32: five fields give 32 * 6 = 192
    // bytes. Only the first offset bytes, the part really filled, are written to the file.
    buffer.assign(size_t(32) * size_t(FFieldManager->FieldDefs().Count() + 1), 0);
    int32_t offset = 0;
    FFieldManager->SaveMostUpdated(buffer.data(), int32_t(buffer.size()), offset);
    DiskRecordManager()->SaveMostUpdated(buffer.data(), int32_t(buffer.size()), offset);
    if (offset > int32_t(buffer.size()))
        RaiseDIZ(ec::SaveMostUpdatedInvalidTableHeader, "Invalid table header data");
    // Dropped around the write, so that a write that raises leaves the state marked as not loaded
    // and the next LoadMostUpdated does not rely on it.
    FStateSession = kNoStateSession;
    FTableMostUpdatedFile->WriteFile(sessionID, buffer.data(), offset, TDIZCompressionAlgorithm::acaNone, 0);
    FLastUsedTableState = FRecordManager->TableState();
    FStateSession = sessionID;
    FStateView = FViewGeneration;
}

// --- locks ---------------------------------------------------------------------

bool TDIZDiskTableData::LockTable(int32_t sessionID, TDIZLockType lockType, int32_t tryCount, int32_t delayMs,
                                  bool allowXIRWAfterSIRW)
{
    // Without other processes no lock is needed and success is reported, so callers follow the
    // same path in both modes.
    if (!MultiUser())
        return true;
    if (!LDiskDatabaseData->TableLockManager()->LockTable(sessionID, lockType, *FTableLocksFile, tryCount, delayMs,
                                                          false, allowXIRWAfterSIRW))
        return false;
    // Recorded only once the lock is granted. LoadMostUpdated asks the same cache whether the
    // table is locked from modification, so an early note would let it trust old counters.
    NoteTableLocked(sessionID, lockType);
    return true;
}

// Unlike LockTable, which counts tries, this waits against a total time with a bound on the single
// pause. The caller's mutex, which may be null, is handed on to the lock manager.
bool TDIZDiskTableData::WaitForTableLock(int32_t sessionID, TDIZLockType lockType, uint64_t budgetMs,
                                         uint32_t longestPauseMs, std::recursive_mutex* callerLock)
{
    if (!MultiUser())
        return true;
    if (!LDiskDatabaseData->TableLockManager()->WaitForTableLock(sessionID, lockType, *FTableLocksFile, budgetMs,
                                                                 longestPauseMs, true, callerLock))
        return false;
    NoteTableLocked(sessionID, lockType);
    return true;
}

void TDIZDiskTableData::NoteTableLocked(int32_t sessionID, TDIZLockType lockType)
{
    // The pages cache is told about ltS and ltRW alone. Other types, such as the ltIS and ltX that
    // OpenTable takes, pass through without changing it, and UnlockTable mirrors the same two
    // cases.
    TDIZDiskTablePagesCacheManager& cache = DiskPageManager()->TablePagesCacheManager();
    if (lockType == ltS)
        cache.TableIsSLocked(sessionID, FTableID);
    else if (lockType == ltRW)
        cache.TableIsRWLocked(sessionID, FTableID);
}

bool TDIZDiskTableData::UnlockTable(int32_t sessionID, TDIZLockType lockType, bool ignoreIfNoLock)
{
    if (!MultiUser())
        return true;
    if (!LDiskDatabaseData->TableLockManager()->UnlockTable(sessionID, lockType, *FTableLocksFile, ignoreIfNoLock,
                                                            false))
        return false;
    // Reached only after the lock is really released. If the release is refused, the cache goes on
    // treating the table as locked.
    TDIZDiskTablePagesCacheManager& cache = DiskPageManager()->TablePagesCacheManager();
    if (lockType == ltS)
        cache.TableIsSUnlocked(sessionID, FTableID);
    else if (lockType == ltRW)
        cache.TableIsRWUnlocked(sessionID, FTableID);
    return true;
}

bool TDIZDiskTableData::LockRecord(int32_t sessionID, const TDIZPageItemID& recordID, int32_t tryCount, int32_t delayMs)
{
    // In multi-user mode the table must be open, because the record lock is kept in its locks
    // file, which is dereferenced below.
    if (!MultiUser())
        return true;
    return LDiskDatabaseData->TableLockManager()->LockRecord(sessionID, *FTableLocksFile, recordID, tryCount, delayMs);
}

bool TDIZDiskTableData::UnlockRecord(int32_t sessionID, const TDIZPageItemID& recordID)
{
    if (!MultiUser())
        return true;
    return LDiskDatabaseData->TableLockManager()->UnlockRecord(sessionID, *FTableLocksFile, recordID);
}

// --- table life ----------------------------------------------------------------

void TDIZDiskTableData::CreateTable(const TDIZFieldDefs& fieldDefs, const TDIZIndexDefs& indexDefs,
                                    const TDIZConstraintDefs* constraintDefs)
{
    // The inner try undoes the pages and the outer one gives back the tables lock, so the lock is
    // held until the undoing is over. On success the table is left closed, and a later OpenTable
    // loads it through its list entry.
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (fieldDefs.Count() == 0)
        RaiseDIZ(ec::CreateTableErrorCreatingTable, "Error creating table - no fields were specified");
    if (IsOpen() || !FCursorList.empty())
        RaiseDIZ(ec::CreateTableCannotCreateTable, "Cannot create table. Table '%s' already exists", {FTableName});
    LDiskDatabaseData->LockTables();
    try {
        // Checked under the tables lock, before anything is written.
        if (LDiskDatabaseData->TableExists(FTableName))
            RaiseDIZ(ec::CreateTableCannotCreateTable, "Cannot create table. Table '%s' already exists", {FTableName});
        FTableID = LDiskDatabaseData->GetNewObjectId();
        try {
            CreateTableFiles();
            CreateTableData(fieldDefs, indexDefs, constraintDefs);
            // The start pages are read from the open files, so the entry has to be added before
            // FreeTableFiles below.
            LDiskDatabaseData->AddTableToList(FTableID, FTableName, FTableMetadataFile->StartPageNo(),
                                              FTableMostUpdatedFile->StartPageNo(), FTableLocksFile->StartPageNo());
            FreeManagers();
            FreeTableFiles();
            DiskPageManager()->ApplyChanges(-2);
        } catch (...) {  // not a guard: cancelling the changes may raise
            // The objects go before the cancelling, which may raise: an exception from it must not
            // leave managers behind for a table that does not exist.
            FreeManagers();
            FreeTableFiles();
            DiskPageManager()->CancelChanges(-2);
            throw;
        }
    } catch (...) {  // not a guard: UnlockTables may raise
        LDiskDatabaseData->UnlockTables();
        throw;
    }
    LDiskDatabaseData->UnlockTables();
}

void TDIZDiskTableData::CreateTableData(const TDIZFieldDefs& fieldDefs, const TDIZIndexDefs& indexDefs,
                                        const TDIZConstraintDefs* constraintDefs)
{
    // Each manager is built on the ones before it: fields, then records sized from them, then
    // indexes, constraints and blobs over both. Only then are the page indexes and index trees
    // created.
    CreateFieldManager(fieldDefs);
    FRecordManager = std::make_unique<TDIZDiskRecordManager>(DiskPageManager(), FFieldManager.get(), FTableID);
    InitRecordManager();
    CreateIndexManager(&indexDefs);
    CreateConstraintManager(constraintDefs);
    CreateBlobManager();
    SaveMostUpdated(-2);
    DiskRecordManager()->CreateRecordPageIndex(-2);
    // A table without blob fields gets no blob page index. The blob manager itself exists all the
    // same, so other methods can call it without asking.
    if (FFieldManager->BlobFieldsPresent())
        FBlobManager->CreateBlobPageIndex(-2);
    FIndexManager->CreateIndexesByIndexDefs(-2);
    FIndexCollation = IndexCollationIdentity();
    // Saved last, so that the metadata describes the page indexes and the index trees as they
    // stand after their creation above.
    SaveTableMetadata(-2);
}

// Refuses a table whose stored indexes were ordered under another collation, since searching them
// under the present one would miss keys. Temporary indexes and indexes that do not depend on the
// collation are passed over, so a table with none but such indexes opens anywhere. An empty stored
// identity is accepted without looking at the indexes. The identity in use is then taken over, and
// the next SaveTableMetadata stores it.
void TDIZDiskTableData::CheckIndexCollation()
{
    const std::string current = IndexCollationIdentity();
    if (!FIndexCollation.empty() && FIndexCollation != current) {
        const TDIZIndexDefs& defs = FIndexManager->IndexDefs();
        for (int32_t i = 0; i < defs.Count(); ++i) {
            const TDIZIndexDef* def = defs.GetIndexDef(i);
            if (!def->Temporary() && IndexDependsOnCollation(*def, FFieldManager->FieldDefs()))
                RaiseDIZ(ec::CheckIndexCollationCannotOpenTable,
                         "Cannot open table '%s'. Its indexes were built under the collation '%s', but the "
                         "collation in use is '%s'. The indexes must be rebuilt",
                         {FTableName, FIndexCollation, current});
        }
    }
    FIndexCollation = current;
}

// The first cursor loads the table, and later ones just register and lock. An exclusive open takes
// ltX and any other takes ltIS, which is why CloseTable has to be told the same exclusive value.
void TDIZDiskTableData::OpenTable(const void* cursor, int32_t sessionID, bool exclusive)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    FStateSession = kNoStateSession;
    bool tablesLocked = false;
    // DeleteTable and RenameTable set this flag while they hold the tables lock themselves. The
    // lock is then neither taken a second time here nor released under them.
    if (!FIsChangingTableList) {
        LDiskDatabaseData->LockTables();
        tablesLocked = true;
    }
    bool loadedHere = false;
    bool registered = false;
    try {
        if (!FCursorList.empty() && exclusive && !FExclusive)
            RaiseDIZ(ec::DiskTableDataOpenTableCannotAccessTable2,
                     "Cannot access table '%s' in exclusive mode. Table is open by another cursors", {FTableName});
        if (!IsOpen()) {
            int32_t metadataPage = -1, mostUpdatedPage = -1, locksPage = -1;
            LDiskDatabaseData->FindTableInList(FTableName, FTableID, metadataPage, mostUpdatedPage, locksPage);
            // Set after the lookup and before the first file is opened. A name that is not found
            // leaves nothing to free, while any later failure frees even a half-loaded table.
            loadedHere = true;
            OpenTableFiles(metadataPage, mostUpdatedPage, locksPage);
            CreateManagers();
            CreateIndexManager(nullptr);
            CreateConstraintManager(nullptr);
            CreateBlobManager();
            LoadTableMetadata(sessionID);
            if (!FSkipCollationCheck)
                CheckIndexCollation();
            FMostUpdatedDamaged = false;
            if (FIsRepairing) {
                // A repair rebuilds the state it cannot read.
                try {
                    LoadMostUpdated(sessionID);
                } catch (const EDIZException&) {
                    FMostUpdatedDamaged = true;
                }
            } else {
                LoadMostUpdated(sessionID);
            }
            FExclusive = exclusive;
        }
        // Registered before the lock is asked for, so a refused lock must take the registration
        // back; the handler below does this first, because it then looks at whether any cursor is
        // left.
        RegisterCursor(cursor);
        registered = true;
        if (exclusive) {
            if (!LockTable(sessionID, ltX, kOpenLockTries, kOpenLockDelayMs, true))
                RaiseDIZ(ec::DiskTableDataOpenTableCannotAccessTable,
                         "Cannot access table '%s' in exclusive mode. Table is open by another user", {FTableName});
        } else if (!LockTable(sessionID, ltIS, kOpenLockTries, kOpenLockDelayMs, true)) {
            RaiseDIZ(ec::OpenTableCannotOpenTable, "Cannot open table '%s'. Table is locked", {FTableName});
        }
    } catch (...) {  // not a guard: UnlockTables may raise
        // Nothing of a failed open stays: not the registration, not the
        // loaded table.
        if (registered)
            UnregisterCursor(cursor);
        // A table that other cursors were already using is left loaded. Only what this very call
        // loaded is dropped, and only when nobody else is registered.
        if (loadedHere && FCursorList.empty()) {
            FreeManagers();
            FreeTableFiles();
        }
        if (tablesLocked)
            LDiskDatabaseData->UnlockTables();
        throw;
    }
    if (tablesLocked)
        LDiskDatabaseData->UnlockTables();
}

// For work that drops or rebuilds the indexes or leaves their content alone: it must reach a table
// that CheckIndexCollation would refuse. The open is exclusive, and the flag is reset on success
// and on exception alike, so later opens check again.
void TDIZDiskTableData::OpenWithoutCollationCheck(const void* user, int32_t sessionID)
{
    FSkipCollationCheck = true;
    auto checkAgain = rtl::ScopeExit([this] { FSkipCollationCheck = false; });
    OpenTable(user, sessionID, true);
}

// On success the table stays open exclusively for the cursor, and the caller closes it. On failure
// the changes are cancelled and the table is closed before the exception goes on.
void TDIZDiskTableData::OpenForRepair(const void* cursor, const TDIZTableWork& work)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (work.Deferred())
        RaiseDIZ(ec::OpenForRepairCannotRepairTable, "Cannot repair table '%s' inside a transaction or batch update",
                 {FTableName});
    if (IsOpen() || !FCursorList.empty())
        RaiseDIZ(ec::DiskTableDataOpenTableCannotAccessTable2,
                 "Cannot access table '%s' in exclusive mode. Table is open by another cursors", {FTableName});
    // The repair rewrites the table's structures: nobody else may be
    // reading or writing the file meanwhile.
    LDiskDatabaseData->CheckFileReplaceAllowed();
    {
        // Covers the opening alone. In this mode OpenTable catches an unreadable state and
        // remembers it in FMostUpdatedDamaged instead of failing, and RepairOpenedTable acts on
        // that mark.
        FIsRepairing = true;
        auto repaired = rtl::ScopeExit([this] { FIsRepairing = false; });
        OpenWithoutCollationCheck(cursor, work.SessionID);
    }
    try {
        try {
            RepairOpenedTable(work);
        } catch (...) {  // not a guard: cancelling the changes may raise
            CancelChanges(work);
            throw;
        }
    } catch (...) {  // not a guard: CloseTable may raise
        CloseTable(cursor, work.SessionID, true);
        throw;
    }
}

namespace {

// Takes the autoincrement values a repair finds in the records; no session
// keeps them.
class RepairAutoincs : public TDIZAutoincSession {
public:
    bool MultiUser() const override { return false; }
    void SetSequenceValue(int32_t, int64_t) override {}
    bool FindSequenceValue(int32_t, int64_t&) const override { return false; }
};

}  // namespace

// Works from the bottom up: the record page index first, as the records are found through it, then
// the indexes built over the records, then the autoincrement values read from them. Metadata and
// state are saved at the end and committed together.
void TDIZDiskTableData::RepairOpenedTable(const TDIZTableWork& work)
{
    FStateSession = kNoStateSession;
    const int32_t sessionID = work.SessionID;
    TDIZDiskRecordManager* records = DiskRecordManager();
    // There are two reasons to rebuild: the state could not be read at all, or it was read but the
    // page index fails its validation. Only the first one also resets the counters.
    bool rebuildPageIndex = FMostUpdatedDamaged;
    if (!rebuildPageIndex) {
        try {
            records->ValidateRecordPageIndexPages(sessionID);
        } catch (const EDIZException&) {
            rebuildPageIndex = true;
        }
    }
    if (rebuildPageIndex) {
        // A record that fills a page or more cannot have its page index rebuilt here, so the
        // repair stops before it has changed anything.
        if (FFieldManager->DiskRecordBufferSize() >= DiskPageManager()->PageDataSize())
            RaiseDIZ(ec::RepairOpenedTableCannotRepairPage,
                     "Cannot repair page index for large table. Table name: \"%s\"", {FTableName});
        // Nothing usable was loaded, so the values start from their initial ones and the counters
        // from zero. When the state was readable they are kept as loaded.
        if (FMostUpdatedDamaged) {
            FFieldManager->InitLastAutoIncValues();
            FRecordManager->RestoreCounters(0, 0);
        }
        records->RebuildRecordPageIndex(sessionID);
    }
    // Comes after the page index, since the index entries are made from records that must be
    // reachable by then.
    FIndexManager->RebuildIndexes(sessionID, true);
    FIndexCollation = IndexCollationIdentity();

    // Counters below a value in the records would hand it out again.
    bool autoincs = false;
    for (int32_t i = 0; i < FFieldManager->FieldDefs().Count(); ++i)
        autoincs =
            autoincs || IsAutoincAdvancedFieldType(FFieldManager->FieldDefs().GetFieldDef(i)->AdvancedFieldType());
    // Walks over every record once and lets the field manager take up the values it finds. The
    // walk is skipped when no field is an autoincrement one, as it reads the whole table.
    if (autoincs) {
        RepairAutoincs session;
        std::vector<uint8_t> buf(size_t(FFieldManager->MemoryRecordBufferSize()), 0);
        TDIZNavigationInfo nav;
        nav.RecordBuffer = buf.data();
        nav.FirstPosition = true;
        nav.GetRecordMode = TDIZGetRecordMode::grmNext;
        for (records->GetRecordBuffer(sessionID, nav); nav.GetRecordResult == TDIZGetRecordResult::grrOK;
             records->GetRecordBuffer(sessionID, nav))
            FFieldManager->ApplyAutoincsToRecordBuffer(session, buf.data());
    }
    // Positions and bitmaps taken before the repair no longer hold.
    const int32_t state = FRecordManager->TableState();
    // The record count stays and only the state moves, for example from 41 to 42. At INT32_MAX it
    // starts again from 0, because adding one would overflow a signed integer.
    FRecordManager->RestoreCounters(FRecordManager->RecordCount(), state < INT32_MAX ? state + 1 : 0);

    SaveTableMetadata(sessionID);
    // A damaged file gets a new header first; SaveMostUpdated then writes the state into it.
    if (FMostUpdatedDamaged)
        FTableMostUpdatedFile->InitFileHeader(sessionID);
    SaveMostUpdated(sessionID);
    ApplyChanges(work);
    // Cleared only after the commit, so a repair that fails on the way leaves the mark standing.
    FMostUpdatedDamaged = false;
}

void TDIZDiskTableData::CloseTable(const void* cursor, int32_t sessionID, bool exclusive)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    FStateSession = kNoStateSession;
    // A cursor that never finished opening holds no lock to release, and without the locks file
    // there is nowhere to release it. The type has to be the one OpenTable took.
    if (IsCursorRegistered(cursor) && FTableLocksFile)
        UnlockTable(sessionID, exclusive ? ltX : ltIS, true);
    UnregisterCursor(cursor);
    // The managers serve all cursors, so they go with the last one. The collation identity is
    // cleared as well, and the next open reads it from the metadata.
    if (FCursorList.empty()) {
        FreeManagers();
        FreeTableFiles();
        FExclusive = false;
        FIndexCollation.clear();
    }
}

// After a result of true the object no longer exists, and the caller must not touch it or any
// pointer into it. It therefore has to be allocated with new and owned by nobody else at that
// moment.
bool TDIZDiskTableData::FreeIfNoCursorsConnected()
{
    if (!FCursorList.empty())
        return false;
    delete this;
    return true;
}

void TDIZDiskTableData::DeleteTable(const void* cursor, int32_t sessionID)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!FCursorList.empty())
        RaiseDIZ(ec::DeleteTableCannotDeleteTable, "Cannot delete table '%s'. Table is open by another dataset",
                 {FTableName});
    LDiskDatabaseData->LockTables();
    // Tells OpenTable that the tables lock is already held. Each way out of this method resets it
    // before the lock is given back.
    FIsChangingTableList = true;
    try {
        // The exclusive open proves that no other process uses the table;
        // when it fails, the table stays as it is, list entry included.
        OpenWithoutCollationCheck(cursor, sessionID);
        try {
            // Indexes, blobs and records release their pages while the managers and files are
            // still there. The file objects are needed until DeleteTableFiles has read the start
            // pages from them.
            FIndexManager->DropAllIndexes(-2);
            FBlobManager->Delete(-2);
            DiskRecordManager()->Delete(-2);
            // The lock must go before the file that holds it is deleted in the next step.
            UnlockTable(sessionID, ltX, true);
            DeleteTableFiles();
            UnregisterCursor(cursor);
            FreeManagers();
            FreeTableFiles();
            LDiskDatabaseData->RemoveTableFromList(FTableName);
            // The description kept from earlier opens belongs to a table ID that is no longer in
            // the list.
            LDiskDatabaseData->TableDescriptions().Forget(FTableID);
            DiskPageManager()->ApplyChanges(-2);
        } catch (...) {  // not a guard: cancelling the changes may raise
            DiskPageManager()->CancelChanges(-2);
            // Where the failure struck decides what is left. Before UnregisterCursor the cursor
            // still counts and CloseTable unlocks and frees; after it only the objects remain.
            // Freeing them again below does nothing if CloseTable has already done so.
            if (IsCursorRegistered(cursor))
                CloseTable(cursor, sessionID, true);
            FreeManagers();
            FreeTableFiles();
            throw;
        }
    } catch (...) {  // not a guard: UnlockTables may raise
        FIsChangingTableList = false;
        LDiskDatabaseData->UnlockTables();
        throw;
    }
    FIsChangingTableList = false;
    LDiskDatabaseData->UnlockTables();
}

void TDIZDiskTableData::EmptyTable(const void* cursor, const TDIZTableWork& work)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    // The exclusive open keeps other users out while everything is emptied, and the close on
    // either path gives that lock back.
    OpenTable(cursor, work.SessionID, true);
    try {
        TDIZRecordChange change(DiskPageManager(), work.SessionID, FRecordManager.get(), work.Deferred(),
                                [this, &work] { LDiskDatabaseData->MarkTransactionFailed(work.SessionID); });
        FStateSession = kNoStateSession;
        // All the emptying runs as one change, with the state saved last, so that the stored count
        // and autoincrement values agree with the emptied structures. A failure inside is undone
        // as a whole, and in deferred work it marks the transaction as failed.
        change.Run([&] {
            FFieldManager->InitLastAutoIncValues();
            FIndexManager->EmptyAllIndexes(work.SessionID);
            FBlobManager->Empty(work.SessionID);
            FRecordManager->Empty(work.SessionID);
            SaveMostUpdated(work.SessionID);
        });
        ApplyChanges(work);
    } catch (...) {  // not a guard: CloseTable may raise
        CloseTable(cursor, work.SessionID, true);
        throw;
    }
    CloseTable(cursor, work.SessionID, true);
}

void TDIZDiskTableData::RenameTable(const std::string& newTableName, const void* cursor, int32_t sessionID)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!FCursorList.empty())
        RaiseDIZ(ec::DiskTableDataRenameTableCannotRenameTable,
                 "Cannot rename table '%s'. Table is open by another dataset", {FTableName});
    LDiskDatabaseData->LockTables();
    FIsChangingTableList = true;
    try {
        // Opening exclusively and closing at once proves that nobody else uses the table. The
        // tables lock stays held afterwards, and OpenTable needs that lock too, so no one can open
        // the table by its old name before the list is changed.
        OpenWithoutCollationCheck(cursor, sessionID);
        CloseTable(cursor, sessionID, true);
        try {
            LDiskDatabaseData->RenameTableInList(FTableName, newTableName);
            DiskPageManager()->ApplyChanges(-2);
        } catch (...) {  // not a guard: cancelling the changes may raise
            DiskPageManager()->CancelChanges(-2);
            throw;
        }
    } catch (...) {  // not a guard: UnlockTables may raise
        FIsChangingTableList = false;
        LDiskDatabaseData->UnlockTables();
        throw;
    }
    FIsChangingTableList = false;
    LDiskDatabaseData->UnlockTables();
}

void TDIZDiskTableData::RenameField(const std::string& fieldName, const std::string& newFieldName)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    try {
        // The base class changes the definitions in memory, and the whole metadata is then written
        // anew under session -2. Applying and cancelling must name the same session.
        TDIZTableData::RenameField(fieldName, newFieldName);
        SaveTableMetadata(-2);
        DiskPageManager()->ApplyChanges(-2);
    } catch (...) {  // not a guard: cancelling the changes may raise
        DiskPageManager()->CancelChanges(-2);
        throw;
    }
}

// --- indexes -------------------------------------------------------------------

int32_t TDIZDiskTableData::AddIndex(const TDIZIndexDef& indexDef, const TDIZTableWork& work, bool temporaryUser)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!IsOpen())
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    // A temporary index, or any index made for a temporary user, needs neither the exclusive lock
    // nor saved metadata, so other processes can keep the table open. A persistent one needs both.
    const bool persistent = !indexDef.Temporary() && !temporaryUser;
    // A single try without waiting: while another user has the table open the call fails at once.
    if (persistent && !LockTable(work.SessionID, ltX, 1, 0, true))
        RaiseDIZ(ec::DiskTableDataOpenTableCannotAccessTable,
                 "Cannot access table '%s' in exclusive mode. Table is open by another user", {FTableName});
    int32_t id = -1;
    try {
        id = FIndexManager->CreateIndex(work.SessionID, indexDef);
        if (persistent) {
            // The definition is fetched again by its new ID, because the constraint has to be made
            // from the one the index manager keeps and not from the caller's.
            auto* def = static_cast<TDIZIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(id));
            FConstraintManager->AddConstraintFromIndex(*def);
            SaveTableMetadata(work.SessionID);
        }
        ApplyChanges(work);
    } catch (...) {  // not a guard: cancelling the changes may raise
        // Cancels before unlocking, so nobody can get at the table while the discarded pages are
        // still in place.
        CancelChanges(work);
        if (persistent)
            UnlockTable(work.SessionID, ltX, true);
        throw;
    }
    if (persistent)
        UnlockTable(work.SessionID, ltX, true);
    return id;
}

void TDIZDiskTableData::DeleteIndex(int32_t indexID, const TDIZTableWork& work, bool temporaryUser)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!IsOpen())
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    auto* def = static_cast<TDIZIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(indexID));
    if (!def)
        RaiseDIZ(ec::DeleteIndexCannotFindIndex, "Cannot find index by ID = %d", {int64_t(indexID)});
    // Taken now because the definition may be gone after DropIndex, and the value is still needed
    // for saving and unlocking. Here it depends on the index alone; a temporary user merely keeps
    // the constraint from being deleted.
    const bool persistent = !def->Temporary();
    if (persistent && !LockTable(work.SessionID, ltX, 1, 0, true))
        RaiseDIZ(ec::DiskTableDataOpenTableCannotAccessTable,
                 "Cannot access table '%s' in exclusive mode. Table is open by another user", {FTableName});
    try {
        if (persistent && !temporaryUser)
            FConstraintManager->DeleteConstraintForIndexID(indexID);
        FIndexManager->DropIndex(work.SessionID, indexID);
        if (persistent)
            SaveTableMetadata(work.SessionID);
        ApplyChanges(work);
    } catch (...) {  // not a guard: cancelling the changes may raise
        CancelChanges(work);
        if (persistent)
            UnlockTable(work.SessionID, ltX, true);
        throw;
    }
    if (persistent)
        UnlockTable(work.SessionID, ltX, true);
}

void TDIZDiskTableData::RebuildIndexes(const void* user, const TDIZTableWork& work)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (work.Deferred())
        RaiseDIZ(ec::RebuildIndexesCannotRebuildIndexes,
                 "Cannot rebuild the indexes of table '%s' inside a transaction or batch update", {FTableName});
    // The check has to be skipped, since rebuilding is the very way to bring a table to a new
    // collation.
    OpenWithoutCollationCheck(user, work.SessionID);
    try {
        try {
            FIndexManager->RebuildIndexes(work.SessionID);
            // The trees have just been ordered under the present collation, so its identity is
            // what the metadata must record for later opens.
            FIndexCollation = IndexCollationIdentity();
            SaveTableMetadata(work.SessionID);
            ApplyChanges(work);
        } catch (...) {  // not a guard: cancelling the changes may raise
            CancelChanges(work);
            throw;
        }
    } catch (...) {  // not a guard: CloseTable may raise
        CloseTable(user, work.SessionID, true);
        throw;
    }
    CloseTable(user, work.SessionID, true);
}

// --- records -------------------------------------------------------------------

bool TDIZDiskTableData::RunChange(const TDIZTableWork& work, const std::function<bool()>& change)
{
    // Stays false for failures. It becomes true when the change was refused before any page was
    // touched; a transaction may then go on, while in every other case the handler below marks it
    // as failed.
    bool refusedClean = false;
    FChangeTouchedPages = false;
    FStateSession = kNoStateSession;  // until the change saves the state
    NoteChange();
    // Also what was read while the change ran (its pages, kept or
    // dropped) is not used after it.
    auto noteEnd = rtl::ScopeExit([&] { NoteChange(); });
    // (The callables are handed on by reference: a change allocates no
    // function state.)
    auto markFailed = [&] {
        if (!refusedClean)
            LDiskDatabaseData->MarkTransactionFailed(work.SessionID);
    };
    TDIZRecordChange unit(DiskPageManager(), work.SessionID, FRecordManager.get(), work.Deferred(),
                          std::ref(markFailed));
    // The temporary indexes live in a page store of their own. Without this a change that is
    // undone would leave their trees holding entries for records that were never stored.
    if (FTemporaryPageManager)
        unit.AlsoCancel(FTemporaryPageManager.get());
    // Remembered for the commit at the end: once unit.Run has succeeded, a failing ApplyChanges
    // must still put the counters back.
    const int64_t count = FRecordManager->RecordCount();
    const int32_t state = FRecordManager->TableState();
    try {
        // A refusal is turned into an exception so that the unit undoes it the same way as a
        // failure. The handler outside turns it back into the return value false.
        auto run = [&] {
            if (!change()) {
                refusedClean = !FChangeTouchedPages;
                throw RefusedChange {};
            }
        };
        unit.Run(std::ref(run));
    } catch (const RefusedChange&) {
        return false;
    }
    // A commit that fails ends with the session's pages dropped: the
    // counters go back with them.
    auto restoreCounters = rtl::ScopeExit([&] {
        // The restored numbers alone are not relied on: with the session dropped as well, the next
        // LoadMostUpdated reads the state from the file.
        FStateSession = kNoStateSession;
        FRecordManager->RestoreCounters(count, state);
    });
    ApplyChanges(work);
    restoreCounters.Dismiss();
    return true;
}

bool TDIZDiskTableData::InsertRecord(const TDIZTableWork& work, uint8_t* recordBuffer, TDIZPageItemID& recordID)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::DiskTableDataInsertRecordNilPointer, NilPointerMessage);
    if (!recordBuffer)
        RaiseDIZ(ec::DiskTableDataInsertRecordNilPointer2, NilPointerMessage);
    auto change = [&] {
        // Catching up comes first, so the record is added on top of the counters other processes
        // left. A caller that has loaded the state already says so in MostUpdatedLoaded and spares
        // the second read.
        CatchUpBeforeChange(work.SessionID, work.MostUpdatedLoaded);
        FBlobManager->WriteBlobs(work.SessionID, recordBuffer);
        // Blobs are written before the record, so a refusal by AddRecord may leave blob pages to
        // undo. Without blob fields the refusal counts as clean and a transaction can go on.
        FChangeTouchedPages = FFieldManager->BlobFieldsPresent();
        if (!FRecordManager->AddRecord(work.SessionID, recordBuffer, recordID))
            return false;
        Step(1);
        // The index entries need the record ID that AddRecord has just assigned.
        FIndexManager->InsertRecord(work.SessionID, recordID, recordBuffer);
        Step(2);
        SaveMostUpdated(work.SessionID);
        Step(3);
        return true;
    };
    return RunChange(work, std::ref(change));
}

bool TDIZDiskTableData::UpdateRecord(const TDIZTableWork& work, uint8_t* recordBuffer, const TDIZPageItemID& recordID)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::DiskTableDataUpdateRecordNilPointer, NilPointerMessage);
    if (!recordBuffer)
        RaiseDIZ(ec::DiskTableDataUpdateRecordNilPointer2, NilPointerMessage);
    // Holds the stored record as it was. It serves the comparison with what the cursor saw and
    // tells the indexes which old keys to replace.
    std::vector<uint8_t> old(size_t(FRecordManager->RecordBufferSize()));
    auto change = [&] {
        CatchUpBeforeChange(work.SessionID, false);
        // A record that is gone, or that another changed since the cursor
        // read it, is refused before anything changes.
        if (!DiskRecordManager()->ReadRecord(work.SessionID, recordID, old.data())) {
            if (work.Check)
                work.Check->Result = TDIZStoredCheck::TResult::Gone;
            return false;
        }
        // The comparison is optional: without Before the update overwrites whatever is stored. The
        // reason is written to Check, as the return value false cannot tell a changed record from
        // a missing one.
        if (work.Check && work.Check->Before && !FFieldManager->CompareRecordBuffers(work.Check->Before, old.data())) {
            work.Check->Result = TDIZStoredCheck::TResult::Changed;
            return false;
        }
        // The indexes are called twice with the same records. This pass, with true, runs before
        // anything of the record or its blobs is written; the one with false follows after the
        // record is stored.
        FIndexManager->UpdateRecord(work.SessionID, recordID, old.data(), recordBuffer, true);
        FBlobManager->WriteBlobs(work.SessionID, recordBuffer);
        // The record was read a moment ago inside the same change, so a refusal here is an error
        // and raises instead of returning false.
        if (!FRecordManager->UpdateRecord(work.SessionID, recordBuffer, recordID))
            RaiseDIZ(ec::DiskTableDataUpdateRecordNilPointer, "Error updating record");
        Step(1);
        FIndexManager->UpdateRecord(work.SessionID, recordID, old.data(), recordBuffer, false);
        Step(2);
        SaveMostUpdated(work.SessionID);
        Step(3);
        return true;
    };
    return RunChange(work, std::ref(change));
}

bool TDIZDiskTableData::DeleteRecord(const TDIZTableWork& work, const TDIZPageItemID& recordID)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::DiskTableDataDeleteRecordNilPointer, NilPointerMessage);
    std::vector<uint8_t> current(size_t(FRecordManager->RecordBufferSize()));
    auto change = [&] {
        CatchUpBeforeChange(work.SessionID, false);
        // A record that is gone is refused before anything changes.
        if (!DiskRecordManager()->ReadRecord(work.SessionID, recordID, current.data()))
            return false;
        // The blobs and index entries are found through the content of the record read above, so
        // both are removed before the record itself.
        FBlobManager->DeleteBlobs(work.SessionID, current.data());
        FIndexManager->DeleteReadRecord(work.SessionID, recordID, current.data());
        // The numbers follow the kind of work and not the sequence: 1 stands after the record, 2
        // after the indexes and 3 after the state, as in InsertRecord. Here the indexes come
        // first, so 2 precedes 1.
        Step(2);
        TDIZPageItemID id = recordID;
        if (!FRecordManager->DeleteRecord(work.SessionID, id))
            RaiseDIZ(ec::DiskTableDataDeleteRecordNilPointer, "Error deleting record");
        Step(1);
        SaveMostUpdated(work.SessionID);
        Step(3);
        return true;
    };
    return RunChange(work, std::ref(change));
}

// In multi-user mode the counters are loaded first and the temporary indexes follow, since they
// are brought up to that state. The changed flag is not looked at: their store is applied together
// with the change in ApplyChanges, or in AfterCommit when the work is deferred.
void TDIZDiskTableData::CatchUpBeforeChange(int32_t sessionID, bool mostUpdatedLoaded)
{
    if (!MultiUser())
        return;
    if (!mostUpdatedLoaded)
        LoadMostUpdated(sessionID);
    bool changed = false;
    FIndexManager->SynchronizeTemporaryIndexes(sessionID, changed);
}

// A result of false means that the lock was not granted within its 90 seconds and nothing is held.
// After true the caller must call LeaveShared with the same withPagesCache value.
bool TDIZDiskTableData::EnterShared(int32_t sessionID, bool withPagesCache)
{
    if (!WaitForTableLock(sessionID, ltS, uint64_t(kSharedLockTries) * kSharedLockDelayMs, kSharedLockDelayMs, nullptr))
        return false;
    ++FSharedLockEntries;
    TDIZDiskTablePagesCacheManager& pagesCache = DiskPageManager()->TablePagesCacheManager();
    bool working = false;
    try {
        // A change that a dead writer left behind has to be settled before the counters are read,
        // or they could belong to a half-finished state.
        DiskPageManager()->RecoverDeadWritersChange();
        LoadMostUpdated(sessionID);
        if (withPagesCache) {
            pagesCache.BeginWorkWithTable(sessionID, FTableID);
            working = true;
        }
    } catch (...) {  // not a guard: UnlockTable may raise
        // Undoes just what was begun: the work with the pages cache if it had started, then the
        // lock, which is held in any case by now.
        if (working)
            pagesCache.EndWorkWithTable(sessionID, FTableID);
        UnlockTable(sessionID, ltS, false);
        throw;
    }
    return true;
}

void TDIZDiskTableData::LeaveShared(int32_t sessionID, bool withPagesCache)
{
    // The reverse of EnterShared: the pages cache finishes while the table is still locked.
    if (withPagesCache)
        DiskPageManager()->TablePagesCacheManager().EndWorkWithTable(sessionID, FTableID);
    UnlockTable(sessionID, ltS, false);
}

// Runs the read at once when no lock is needed, otherwise between EnterShared and LeaveShared.
// False means that the lock was refused and read was never called, so the caller's variables still
// have their starting values.
bool TDIZDiskTableData::UnderSharedLock(int32_t sessionID, bool withPagesCache, const std::function<void()>& read)
{
    if (ReadsWithoutLock(sessionID)) {
        read();
        return true;
    }
    if (!EnterShared(sessionID, withPagesCache))
        return false;
    try {
        read();
    } catch (...) {  // not a guard: LeaveShared unlocks the table, which may raise
        LeaveShared(sessionID, withPagesCache);
        throw;
    }
    LeaveShared(sessionID, withPagesCache);
    return true;
}

// Keeps the shared lock over many reads, so they need not lock and reload the state one by one.
// Holds of the same session nest by depth: two Begins give 1 and 2, two Ends lead back to 1 and 0,
// and the lock goes at 0.
bool TDIZDiskTableData::BeginSharedReadHold(int32_t sessionID)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!MultiUser() || !FRecordManager)
        return true;
    if (FReadHoldDepth > 0) {
        // Another session's reads inside the hold lock for themselves.
        if (FReadHoldSession == sessionID)
            ++FReadHoldDepth;
        // Another session also gets true but is not counted. Its EndSharedReadHold is ignored
        // because the session differs.
        return true;
    }
    if (!EnterShared(sessionID, true))
        return false;
    // Set only after the lock is granted, so a refusal leaves no hold recorded.
    FReadHoldSession = sessionID;
    FReadHoldDepth = 1;
    return true;
}

// Gives a reader what it needs to judge records it read ahead. With several users the stamp does
// not move until another process's change has been loaded, so the time is given as well and lets
// the caller limit the age of what it keeps.
bool TDIZDiskTableData::ReadAheadState(uint64_t& stamp, uint64_t& nowMs, bool notBefore)
{
    if (!FRecordManager)
        return false;
    stamp = ChangeStamp();
    // Single user, no other process changes the table: the stamp alone
    // says whether what was read ahead still holds.
    if (!MultiUser())
        nowMs = 0;
    else if (notBefore)
        nowMs = DiskPageManager()->Waits()->NowMsNotBefore();
    else
        nowMs = DiskPageManager()->Waits()->NowMs();
    return true;
}

uint64_t TDIZDiskTableData::ChangeStamp() const
{
    // The record manager's state moves with every record it stores or
    // drops: a change that reached it by a way of its own moves the stamp
    // too.
    return (FReadAheadStamp << 32) ^ uint64_t(uint32_t(FRecordManager->TableState()));
}

// False means that the table is closed or the lock was refused, and the stamp is then left as the
// caller passed it.
bool TDIZDiskTableData::ContentStamp(int32_t sessionID, uint64_t& stamp)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!FRecordManager)
        return false;
    // Under the shared lock the state other processes left is loaded
    // first: a new one moves the stamp on (LoadMostUpdated).
    return UnderSharedLock(sessionID, false, [&] { stamp = ChangeStamp(); });
}

void TDIZDiskTableData::EndSharedReadHold(int32_t sessionID)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    // An End without a matching Begin, or from a session that does not own the hold, is passed
    // over, so callers can call it without knowing who took the lock.
    if (FReadHoldDepth == 0 || FReadHoldSession != sessionID)
        return;
    if (--FReadHoldDepth > 0)
        return;
    // The owner is cleared before the lock goes, so no read can take the hold as still standing
    // even if the unlocking raises.
    FReadHoldSession = -1;
    LeaveShared(sessionID, true);
}

// For reads that cannot go on without the lock: a refusal becomes an exception with the code of
// the calling method. The callers hold the database mutex already.
void TDIZDiskTableData::SharedRead(int32_t sessionID, int lockedCode, const std::function<void()>& read)
{
    if (!FRecordManager)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    if (!UnderSharedLock(sessionID, false, read))
        RaiseDIZ(lockedCode, "Table is locked");
}

bool TDIZDiskTableData::SynchronizeTemporaryIndexesForRead(int32_t sessionID)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!MultiUser() || !FRecordManager || !FTemporaryPageManager)
        return true;
    TDIZIndexDefs& defs = FIndexManager->IndexDefs();
    bool anyTemporary = false;
    // Stops at the first temporary index. Without one there is nothing to bring up to date, and
    // the shared lock is not taken at all.
    for (int32_t i = 0; i < defs.Count() && !anyTemporary; ++i)
        anyTemporary = defs.GetIndexDef(i)->Temporary();
    if (!anyTemporary)
        return true;
    return UnderSharedLock(sessionID, true, [&] {
        bool changed = false;
        FIndexManager->SynchronizeTemporaryIndexes(sessionID, changed);
        // The rebuilt trees live in the table's own temporary store, apart
        // from the session's changes of the file: they take effect at once.
        if (changed)
            FTemporaryPageManager->ApplyChanges(sessionID);
    });
}

void TDIZDiskTableData::InternalSetRecNo(int32_t sessionID, int64_t recNo1, TDIZPageItemID& recordID)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    SharedRead(sessionID, ec::InternalSetRecNoSharedRead,
               [&] { DiskRecordManager()->SetRecNo(sessionID, recNo1, recordID); });
}

int64_t TDIZDiskTableData::InternalGetRecNo(int32_t sessionID, const TDIZPageItemID& recordID)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    int64_t recNo1 = -1;
    SharedRead(sessionID, ec::InternalGetRecNoSharedRead,
               [&] { DiskRecordManager()->GetRecNo(sessionID, recordID, recNo1); });
    return recNo1;
}

// Takes the database mutex but no shared lock, and does not reload the state. A caller that needs
// the record as other processes left it has to hold the lock itself, for example through
// BeginSharedReadHold.
bool TDIZDiskTableData::ReadRecord(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* recordBuffer)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    return DiskRecordManager()->ReadRecord(sessionID, recordID, recordBuffer);
}

void TDIZDiskTableData::GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& nav, TDIZIndexPositionCache* cache)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    auto step = [&] {
        // An IndexID of -1 walks the records in their stored order; any other goes through that
        // index.
        if (nav.IndexID == -1) {
            FRecordManager->GetRecordBuffer(sessionID, nav);
        } else {
            // A commit or rollback has moved the view on since the position was kept, so its pages
            // may have changed. The position is made unusable and the cache is bound to the
            // present view.
            if (cache && cache->ViewGeneration != FViewGeneration) {
                cache->IndexID = -1;
                cache->ViewGeneration = FViewGeneration;
            }
            FIndexManager->GetRecordBuffer(sessionID, nav, cache, FRecordManager->TableState());
        }
    };
    // Without a lock to take (single user, or inside the session's read
    // hold) the step runs straight away.
    if (ReadsWithoutLock(sessionID)) {
        step();
        return;
    }
    if (!UnderSharedLock(sessionID, true, step)) {
        // A refused lock is reported in the navigation info and not raised. LockRefused lets the
        // caller tell it from other errors.
        nav.GetRecordResult = TDIZGetRecordResult::grrError;
        nav.LockRefused = true;
    }
}

// Reads many records along an index in one call instead of one step each. False with taken at 0
// from the checks here means that nothing was read and the caller has to step with
// GetRecordBuffer.
bool TDIZDiskTableData::ReadIndexOnward(int32_t sessionID, int32_t indexID, const TDIZPageItemID& from, bool forward,
                                        TDIZIndexPositionCache& cache, uint8_t* records, size_t stride, size_t max,
                                        const TDIZBTreeRecordIndex::TDIZIndexRecordVisitor& take, size_t& taken,
                                        const bool* stop, bool withFrom)
{
    taken = 0;
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    // Only where a step would read without a lock of its own: the whole
    // walk then sees the table as one step would.
    if (!FRecordManager || !FIndexManager || !ReadsWithoutLock(sessionID))
        return false;
    // An outdated cache is only turned down here. GetRecordBuffer is the one that resets it and
    // binds it to the present view.
    if (cache.ViewGeneration != FViewGeneration)
        return false;
    return FIndexManager->OpenIndex(indexID)->ReadOnward(sessionID, from, forward, cache, FRecordManager->TableState(),
                                                         records, stride, max, take, taken, stop, withFrom);
}

const TDIZKeyPath* TDIZDiskTableData::KeptIndexPosition(int32_t sessionID, int32_t indexID,
                                                        const TDIZIndexPositionCache& cache)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    // As a step from the cached position takes it (GetRecordBuffer), and
    // only where the session's hold keeps the table as it was loaded.
    if (!FRecordManager || !ReadsWithoutLock(sessionID) ||
        !KeptPositionStands(cache, indexID, FRecordManager->TableState()) || cache.ViewGeneration != FViewGeneration)
        return nullptr;
    return cache.Position;
}

TDIZStoredWalk TDIZDiskTableData::VisitStoredRecords(int32_t sessionID, bool forward, bool fromEdge,
                                                     TDIZPageItemID& position, const TDIZStoredRecordVisitor& visit)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    // The visitor's result has to leave the lambda this way, as UnderSharedLock itself reports
    // nothing but whether the lock was granted. Refused is kept apart from Ended, so a locked
    // table is not mistaken for the end of the records.
    TDIZStoredWalk result = TDIZStoredWalk::Ended;
    auto walk = [&] { result = FRecordManager->VisitStoredRecords(sessionID, forward, fromEdge, position, visit); };
    // One page under one hold of the shared lock.
    if (!UnderSharedLock(sessionID, true, walk))
        return TDIZStoredWalk::Refused;
    return result;
}

TDIZStoredWalk TDIZDiskTableData::VisitStoredRecord(int32_t sessionID, const TDIZPageItemID& recordID,
                                                    const TDIZStoredRecordVisitor& visit, TDIZPageGuard& held)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    TDIZStoredWalk result = TDIZStoredWalk::Ended;
    // As GetRecordBuffer: straight away without a lock to take, and then
    // the page may stay held; under a lock of its own it goes with it.
    if (ReadsWithoutLock(sessionID))
        return FRecordManager->VisitStoredRecord(sessionID, recordID, visit, &held);
    // A page kept from an earlier call is given up before the lock is taken, since it may be out
    // of date once another process has been let in.
    held.Release();
    auto read = [&] { result = FRecordManager->VisitStoredRecord(sessionID, recordID, visit, nullptr); };
    if (!UnderSharedLock(sessionID, true, read))
        return TDIZStoredWalk::Ended;
    return result;
}

// Null tells the caller to read the record anew: the table is closed, or no hold keeps the page
// from being changed by others.
const uint8_t* TDIZDiskTableData::HeldStoredRecord(int32_t sessionID, const TDIZPageItemID& recordID,
                                                   const TDIZPageGuard& held)
{
    // (The caller holds the table's mutex while it keeps held.)
    if (!FRecordManager || !ReadsWithoutLock(sessionID))
        return nullptr;
    return FRecordManager->HeldStoredRecord(recordID, held);
}

int64_t TDIZDiskTableData::GetRecordCount(int32_t sessionID)
{
    std::lock_guard guard(LDiskDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    SharedRead(sessionID, ec::InternalCreateBlobStreamTableLocked, [] {});  // the count as other processes left it
    return FRecordManager->RecordCount();
}

// --- transactions ----------------------------------------------------------------

void TDIZDiskTableData::ApplyChanges(const TDIZTableWork& work)
{
    NoteChange();
    TDIZTableData::ApplyChanges(work);
    // Deferred work leaves the temporary store pending. AfterCommit applies it or Rollback cancels
    // it with the rest of the transaction, so the temporary indexes never run ahead of the
    // records.
    if (FTemporaryPageManager && !work.Deferred())
        FTemporaryPageManager->ApplyChanges(work.SessionID);
}

void TDIZDiskTableData::CancelChanges(const TDIZTableWork& work)
{
    NoteChange();
    TDIZTableData::CancelChanges(work);
    if (FTemporaryPageManager && !work.Deferred())
        FTemporaryPageManager->CancelChanges(work.SessionID);
}

void TDIZDiskTableData::AfterCommit(int32_t sessionID)
{
    // Moving the view on makes both the loaded counters and the kept index positions count as
    // outdated, whichever session they belong to.
    ++FViewGeneration;
    NoteChange();
    if (FTemporaryPageManager)
        FTemporaryPageManager->ApplyChanges(sessionID);
}

void TDIZDiskTableData::Rollback(int32_t sessionID)
{
    // Moved even when the table is closed, so that nothing remembered from before the rollback is
    // taken up after the next open.
    ++FViewGeneration;
    NoteChange();
    if (!IsOpen())
        return;
    // A temporary index made inside the discarded transaction lost its
    // whole tree with the session's pages: it gets a new one over the
    // records as they are now.  The others get back the pages they had and
    // are brought up to the records by the base step.
    std::vector<int32_t> lost;
    if (FTemporaryPageManager) {
        // Cancelled first: only afterwards does the page test below show which roots are gone. An
        // index that has a root number but no allocated page was created within the transaction.
        FTemporaryPageManager->CancelChanges(sessionID);
        const TDIZIndexDefs& defs = FIndexManager->IndexDefs();
        for (int32_t i = 0; i < defs.Count(); ++i) {
            const TDIZIndexDef* def = defs.GetIndexDef(i);
            if (def->Temporary() && def->RootPageNo() >= 0 &&
                !FTemporaryPageManager->IsPageAllocated(def->RootPageNo()))
                lost.push_back(def->ObjectID());
        }
    }
    // The counters must be those from before the transaction by now, since the new trees are
    // marked with the table state taken from them.
    LoadMostUpdated(sessionID);
    for (int32_t id : lost) {
        auto* def = static_cast<TDIZIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(id));
        FIndexManager->OpenIndex(id)->CreateIndex(sessionID, *def, true);
        // Records which state of the table the new tree matches, as it was just built from the
        // records as they are.
        def->SetTableState(FRecordManager->TableState());
    }
    TDIZTableData::Rollback(sessionID);
    // The rebuilt trees and the base step's corrections have no later commit to wait for, so they
    // are made lasting here.
    if (FTemporaryPageManager)
        FTemporaryPageManager->ApplyChanges(sessionID);
}

// --- bitmaps ---------------------------------------------------------------------

int64_t TDIZDiskTableData::GetBitmapSize(int32_t sessionID)
{
    // The size covers every possible position up to the last record page, used or not. With 20
    // records to a page and 9 as the last page it is (9 + 1) * 20 = 200. A table without record
    // pages gives 1, so the size is never zero.
    TDIZDiskRecordManager* rm = DiskRecordManager();
    int32_t lastPage = -1;
    if (!rm->RecordPageIndex().GetLastRecordPage(sessionID, lastPage) || lastPage < 0)
        return 1;
    return (int64_t(lastPage) + 1) * rm->MaxRecordsOnPage();
}

int64_t TDIZDiskTableData::RecordIDToBitNo(const TDIZPageItemID& recordID) const
{
    // With 20 records to a page, page 3 and item 5 give 3 * 20 + 5 = 65. The page number is
    // widened before the multiplication, which could overflow 32 bits in a large file. The numbers
    // stay unique as long as the item number is below MaxRecordsOnPage.
    return int64_t(recordID.PageNo) * DiskRecordManager()->MaxRecordsOnPage() + recordID.PageItemNo;
}

TDIZPageItemID TDIZDiskTableData::BitNoToRecordID(int64_t bitNo) const
{
    // The inverse of RecordIDToBitNo: with 20 to a page, bit 65 gives page 65 / 20 = 3 and item 65
    // % 20 = 5. Both directions must use the same page capacity, so the record manager has to be
    // initialized.
    int32_t perPage = DiskRecordManager()->MaxRecordsOnPage();
    TDIZPageItemID id;
    id.PageNo = int32_t(bitNo / perPage);
    id.PageItemNo = uint16_t(bitNo % perPage);
    return id;
}

}  // namespace engine
