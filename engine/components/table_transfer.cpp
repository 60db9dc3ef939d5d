// The table component's data transfers: import from any dataset, export
// into any dataset, copy into this or another database, and the batch move
// of another engine dataset's records into the table.

#include "engine/components/table_component.h"

#include "engine/base/errors.h"
#include "engine/base/field_copy.h"
#include "engine/base/unique_names.h"
#include "engine/components/database_component.h"
#include "engine/components/name_lists.h"
#include "engine/components/record_copy.h"
#include "engine/storage/local_cursor.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

namespace {

// Moves records between the table and other datasets in two ways. Import, export and copy prepare
// the target's definitions, have it created and leave the row loop to CopyDataSetRecords; a batch
// move walks the records itself and matches them through an index. All of them report through the
// three progress helpers, which share FWaitDialog and belong in the order before, step, after.
// Errors travel as exceptions or as text appended to the caller's log, and import and export count
// as successful when that log has not changed. Copy and batch move put the table back through a
// scope guard when they fail.
constexpr const char* LineBreak = "\r\n";
// The word has two uses: a caller passes it as the destination file name, compared exactly and
// with case, and CopyTable then makes it the database name of the new table.
constexpr const char* MemoryDatabase = "MEMORY";

// Names are compared without regard to case, so the spelling in an index definition need not match
// the field's own.
bool ContainsName(const std::string& list, const std::string& name)
{
    for (const std::string& item : SplitNameList(list))
        if (rtl::SameText(item, name))
            return true;
    return false;
}

// Each data field of source that has a namesake in destination is copied
// into it.
void CopyCommonFields(data::TDataSet& source, data::TDataSet& destination)
{
    // The source drives the loop, so a destination field without a namesake is not touched. With
    // source fields Nr, Name and destination fields Nr, Ort, only Nr is written.
    for (int i = 0; i < source.Fields().Count(); ++i) {
        data::TField* from = source.Fields()[i];
        if (from->FieldKind() != data::fkData)
            continue;
        if (data::TField* to = destination.FindField(from->FieldName()))
            AssignFieldToField(*from, *to);
    }
}

// Percent of counter over total, halves to the even integer.
int32_t PercentOf(int64_t counter, int64_t total)
{
    // Covers an empty dataset and avoids the division by zero. The result is not capped at 100, so
    // counter has to stay within total.
    if (total <= 0)
        return 100;
    const double value = static_cast<double>(counter) / static_cast<double>(total) * 100.0;
    // 1 of 8 gives 12.5 and becomes 12, 3 of 8 gives 37.5 and becomes 38, under the default
    // rounding mode.
    return static_cast<int32_t>(std::nearbyint(value));
}

}  // namespace

// --- progress steps with another dataset in the events ---------------------------------

void TDIZTable::ProgressBeforeFor(data::TDataSet& dataset, const data::TDataSetNotifyEvent& before, const char* text,
                                  bool processMessages)
{
    // A Before event replaces the dialog altogether: none is created, so later steps without a
    // progress event do nothing.
    if (before) {
        before(dataset);
        return;
    }
    if (!ShowsWaitDialog())
        return;
    FWaitDialog = CreateWaitDialog();
    // An empty result is accepted; the operation then runs on without a display.
    if (FWaitDialog) {
        FWaitDialog->SetPosition(0);
        FWaitDialog->Show(text);
        if (processMessages)
            FWaitDialog->ProcessMessages();
    }
}

void TDIZTable::ProgressStepFor(data::TComponent& sender, const TDIZProgressEvent& progress, int32_t percentDone,
                                bool& continueWork)
{
    // With an event, continueWork is the event's to change. With neither event nor dialog it keeps
    // the value the caller gave it, so the loop goes on.
    if (progress) {
        progress(sender, percentDone, continueWork);
        return;
    }
    if (!ShowsWaitDialog() || !FWaitDialog)
        return;
    FWaitDialog->SetPosition(percentDone);
    // Messages are handled before Terminated is asked, so user input waiting since the last step
    // still counts in this one.
    FWaitDialog->ProcessMessages();
    continueWork = !FWaitDialog->Terminated();
}

void TDIZTable::ProgressAfterFor(data::TDataSet& dataset, const data::TDataSetNotifyEvent& after)
{
    // A dialog the Before step showed goes also when the caller has an
    // After event of its own (it would stay up and keep the windows
    // disabled); it goes first, so the event finds the windows usable.
    if (FWaitDialog) {
        FWaitDialog->Close();
        FWaitDialog.reset();
    }
    if (after)
        after(dataset);
}

void TDIZTable::RestorePosition(bool wasActive, data::TBookmark& bookmark)
{
    // For callers that took the bookmark while the table was open and have closed and opened it
    // since; the position may be gone, hence the check. A table that was closed before is closed
    // again, and no bookmark was taken for it.
    if (wasActive) {
        if (BookmarkValid(bookmark))
            GotoBookmark(bookmark);
        FreeBookmark(bookmark);
    } else {
        Close();
    }
}

// --- import and export ---------------------------------------------------------------------

bool TDIZTable::CopyLockedTableData(data::TDataSet& source, data::TDataSet& destination,
                                    const std::function<void()>& before, const TDIZProgressEvent& progress,
                                    const data::TDataSetNotifyEvent& after, const char* action,
                                    const std::string& startLog, std::string& log)
{
    // The caller checks Handle() and locks this table's data first, and leaves the unlocking to
    // this method, which does it after the After step.
    bool result = false;
    try {
        if (before)
            before();
        bool continueWork = true;
        std::string copyLog;
        // The flag true stands where CopyTable passes options.IgnoreErrors: a record that cannot
        // be stored is written to copyLog and the copy goes on. The range 0 to 100 uses the whole
        // progress scale.
        CopyDataSetRecords(
            this, source, destination, 0, 100,
            [this, &progress](data::TComponent*, data::TDataSet&, int32_t percentDone, bool& cont) {
                ProgressStepFor(*this, progress, percentDone, cont);
            },
            false, true, continueWork, copyLog);
        if (!copyLog.empty()) {
            log += rtl::Format("Error %s table. Cannot copy data due to error: %s", {std::string(action), copyLog});
            log += LineBreak;
        }
        // startLog is the log as the caller handed it in, so an entry made before the copy, such
        // as a skipped index, also makes the result false.
        result = log == startLog;
    } catch (...) {  // not a guard: the After event may raise
        ProgressAfterFor(*this, after);
        try {
            if (Handle())
                Handle()->UnlockTableData();
        } catch (...) {  // swallowed: the copy's error is the one to report
        }
        throw;
    }
    ProgressAfterFor(*this, after);
    Handle()->UnlockTableData();
    return result;
}

// For callers that need no messages: the log is dropped, and without index definitions a source
// that is not an engine dataset is imported without indexes.
bool TDIZTable::ImportTable(data::TDataSet& source)
{
    std::string log;
    return ImportTable(source, log, nullptr);
}

// Creates the table from the source's definitions and fills it. The table has to be closed and
// must not exist yet: a failing create is logged and answered with false, while an error raised by
// the Before event goes on to the caller. After a normal run the table is closed.
bool TDIZTable::ImportTable(data::TDataSet& source, std::string& log, const data::TIndexDefs* indexDefs)
{
    SetFilteredProp(false);
    const std::string startLog = log;
    // An open table is refused here, before its definitions are cleared.
    CheckInactive();
    IndexDefs().Clear();
    AdvIndexDefs().Clear();
    FieldDefs().Clear();
    AdvFieldDefs().Clear();

    // Engine datasets carry the advanced definitions, so these come over directly and indexDefs is
    // not used. Other datasets give plain field definitions, and their indexes come in only
    // through indexDefs.
    if (auto* engineSource = dynamic_cast<TDIZDataSet*>(&source)) {
        AdvFieldDefs().Assign(engineSource->AdvFieldDefs());
        AdvIndexDefs().Assign(engineSource->AdvIndexDefs(), true);
    } else {
        FieldDefs().Assign(source.FieldDefs());
        if (indexDefs != nullptr) {
            for (int i = 0; i < indexDefs->Count(); ++i) {
                const data::TIndexDef& def = (*indexDefs)[i];
                // An index built on an expression instead of fields ends up here. It is left out
                // and the rows are still imported, but the message alone makes the final result
                // false.
                if (def.Fields.empty()) {
                    log +=
                        rtl::Format("Cannot import index '%s'. Index type is not supported, index skipped", {def.Name});
                    continue;
                }
                data::TIndexDef& added = IndexDefs().Add(def.Name, def.Fields, def.Options);
                // Add takes only name, fields and options. The descending and case-insensitive
                // field lists have to be carried over separately, or the index would sort
                // differently.
                added.DescFields = def.DescFields;
                added.CaseInsFields = def.CaseInsFields;
            }
            // A primary index from another dataset can come without a name. The first nameless
            // definition gets one, and the loop ends there so that the name is not given twice.
            for (int i = 0; i < IndexDefs().Count(); ++i) {
                if (IndexDefs()[i].Name.empty()) {
                    IndexDefs()[i].Name = "idxPrimaryKey";
                    break;
                }
            }
        }
    }

    // Nothing is locked and no progress event has run yet, so a failure can return without
    // cleaning up.
    try {
        CreateTable();
    } catch (const std::exception& e) {
        log += rtl::Format("Error importing table. Cannot create table due to error: %s", {std::string(e.what())});
        log += LineBreak;
        return false;
    }

    Open();
    if (Handle() == nullptr)
        throw EDIZException(ec::ImportTableNilPointer, NilPointerMessage);
    // CopyLockedTableData gives this lock back, so no other work that may raise belongs between
    // the two calls.
    Handle()->LockTableData();
    // The Before step runs inside the copy's guard, as for the export: a
    // refusal there still gives the data lock back.
    const bool result = CopyLockedTableData(
        source, *this, [this] { ProgressBeforeFor(*this, BeforeImport, "Import Table...", false); }, OnImportProgress,
        AfterImport, "importing", startLog, log);
    Close();
    return result;
}

// The log is dropped, so a caller of this form learns only whether the export succeeded.
bool TDIZTable::ExportTable(data::TDataSet& destination, const std::function<void()>& createTable)
{
    std::string log;
    return ExportTable(destination, createTable, log);
}

// Fills destination from this table. The destination is closed first, receives the field
// definitions and stays open after a normal run; createTable may be empty when the destination
// exists already.
bool TDIZTable::ExportTable(data::TDataSet& destination, const std::function<void()>& createTable, std::string& log)
{
    const std::string startLog = log;
    const bool wasActive = Active();
    destination.Close();
    data::TBookmark bookmark;
    // Taken before the Close, because a closed table has no position; RestorePosition uses it
    // after the copy.
    if (wasActive)
        bookmark = GetBookmark();
    Close();
    Open();
    if (Handle() == nullptr)
        throw EDIZException(ec::ExportTableNilPointer, NilPointerMessage);

    // Done before createTable runs, so the callback can create from these definitions and add
    // indexes of its own. Index definitions are not handed over.
    if (auto* engineDestination = dynamic_cast<TDIZDataSet*>(&destination))
        engineDestination->AdvFieldDefs().Assign(AdvFieldDefs());
    else
        destination.FieldDefs().Assign(FieldDefs());

    try {
        if (createTable)
            createTable();
    } catch (const std::exception& e) {
        log += rtl::Format("Error exporting table. Cannot create table due to error: %s", {std::string(e.what())});
        log += LineBreak;
        return false;
    }

    try {
        destination.Open();
        // A field may be required in the destination while a source record holds null there, and
        // Post would refuse that record. Definitions and field objects are both relaxed, and they
        // stay so after the export.
        for (int i = 0; i < destination.FieldDefs().Count(); ++i)
            destination.FieldDefs()[i].Required = false;
        for (int i = 0; i < destination.Fields().Count(); ++i)
            destination.Fields()[i]->Required = false;
    } catch (const std::exception& e) {
        log += rtl::Format("Error exporting table. Cannot open destination table due to error: %s",
                           {std::string(e.what())});
        log += LineBreak;
        return false;
    }

    Handle()->LockTableData();
    const bool result = CopyLockedTableData(
        *this, destination, [this] { ProgressBeforeFor(*this, BeforeExport, "Export Table...", false); },
        OnExportProgress, AfterExport, "exporting", startLog, log);
    RestorePosition(wasActive, bookmark);
    return result;
}

// --- copy -----------------------------------------------------------------------------------

bool TDIZTable::CopyTable(const std::string& newTableName, const std::string& destDatabaseFileName,
                          const std::string& destDatabasePassword)
{
    // With the default options errors are raised, not logged. The stop flag is dropped together
    // with the log, so a copy stopped half-way also answers true.
    std::string log;
    bool continueWork = true;
    return CopyTable(newTableName, log, continueWork, destDatabaseFileName, destDatabasePassword, TCopyOptions {});
}

// The destination file name selects the target: empty means this table's own database, MEMORY the
// in-memory one, anything else a file opened here through a component of its own. With
// IgnoreErrors a target that cannot be opened, exists already or cannot be created is logged and
// the result is false; otherwise the error is raised. A stop through the progress event still
// gives true, so callers have to look at continueWork.
bool TDIZTable::CopyTable(const std::string& newTableName, std::string& log, bool& continueWork,
                          const std::string& destDatabaseFileName, const std::string& destDatabasePassword,
                          const TCopyOptions& options)
{
    bool result = false;
    const bool wasActive = Active();
    data::TBookmark bookmark;
    if (wasActive) {
        bookmark = GetBookmark();
        Close();
    }
    Open();

    // The new table refers to its database by name, so it has to go first; the declaration order
    // and finish both see to that.
    std::unique_ptr<TDIZDatabase> destDatabase;
    std::unique_ptr<TDIZTable> newTable;
    // Every exit from here: AfterCopy, the table back where it was, the
    // destination component freed.
    auto finish = [&]() {
        // Errors are returned instead of raised, because the guard below calls this while another
        // exception may be under way.
        std::exception_ptr failure;
        try {
            ProgressAfterFor(*this, AfterCopy);
        } catch (...) {  // held: the table is put back first
            failure = std::current_exception();
        }
        try {
            RestorePosition(wasActive, bookmark);
        } catch (...) {  // held: an earlier error wins
            if (!failure)
                failure = std::current_exception();
        }
        newTable.reset();
        destDatabase.reset();
        return failure;
    };

    auto onFailure = rtl::ScopeExit([&] { finish(); });
    const bool toMemory = destDatabaseFileName == MemoryDatabase;
    std::string destDatabaseName = DatabaseName();
    std::string destSessionName = SessionName();
    std::string destFileText = destDatabaseFileName;
    if (destDatabaseFileName.empty()) {
        // This text serves only the messages; the new table finds its database through the
        // database and session names set above.
        if (Database() != nullptr)
            destFileText = Database()->DatabaseFileName();
    } else if (toMemory) {
        destDatabaseName = MemoryDatabase;
    } else {
        destDatabase = std::make_unique<TDIZDatabase>(nullptr);
        try {
            if (Database() != nullptr) {
                destDatabase->SetSessionName(Database()->SessionName());
                destDatabase->SetMultiUser(Database()->MultiUser());
                destDatabase->SetSilentMode(Database()->SilentMode());
            }
            // The generated name keeps this component apart from others in the session. newTable
            // finds it through this name, not through the file name.
            destDatabase->SetDatabaseName(MakeUniqueNameWithGUID("TempDb"));
            destDatabase->SetDatabaseFileName(destDatabaseFileName);
            destDatabase->SetPassword(destDatabasePassword);
            destDatabase->Open();
        } catch (const std::exception& e) {
            destDatabase.reset();
            // On the rethrow the guard calls finish; only the logged case below has to call it by
            // hand.
            if (!options.IgnoreErrors)
                throw;
            log += rtl::Format("Cannot open database '%s' to copy table '%s': %s",
                               {destDatabaseFileName, FTableName, std::string(e.what())});
            log += LineBreak;
            if (auto failure = finish())
                std::rethrow_exception(failure);
            onFailure.Dismiss();
            return false;
        }
        destDatabaseName = destDatabase->DatabaseName();
        destSessionName = destDatabase->SessionName();
    }
    const std::string fileText = toMemory ? std::string(MemoryDatabase) : destFileText;

    // A table with its own set of field objects can lack one for a stored field. The copy is
    // refused before the Before step and before anything is created in the destination.
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        if (FindField(FieldDefs()[i].Name) == nullptr)
            throw EDIZException(ec::CopyTableCannotCopyTable,
                                "Cannot copy table \"%s\". Field object for field \"%s\" is not created.",
                                {FTableName, FieldDefs()[i].Name});
    }

    ProgressBeforeFor(*this, BeforeCopy, "Copy Table...", true);
    newTable = std::make_unique<TDIZTable>(nullptr);
    newTable->SetSessionName(destSessionName);
    newTable->SetDatabaseName(destDatabaseName);
    newTable->SetTableName(newTableName);
    // A copy within the same database takes over whether the table is in memory or temporary; for
    // other targets the new component's own settings apply.
    if (destDatabaseFileName.empty()) {
        newTable->SetInMemory(InMemory());
        newTable->FTemporary = FTemporary;
    }
    newTable->AdvFieldDefs().Assign(RestructureFieldDefs());
    if (options.CopyIndexes)
        newTable->AdvIndexDefs().Assign(RestructureIndexDefs(), true);

    bool stop = false;
    // Overwriting means delete and create anew, so the old records, fields and indexes go.
    // Otherwise the existing table is left untouched.
    if (newTable->Exists()) {
        if (options.OverwriteExistingTable) {
            newTable->DeleteTable();
        } else {
            const std::string text = rtl::Format("Table '%s.%s' already exists", {fileText, newTableName});
            // The same refusal has two error codes, so that callers can tell the MEMORY target
            // from the others.
            if (!options.IgnoreErrors)
                throw EDIZException(toMemory ? ec::CopyTable : ec::TableCopyTableTargetExists, text);
            log += text;
            log += LineBreak;
            stop = true;
        }
    }
    if (!stop) {
        try {
            newTable->CreateTable();
        } catch (const std::exception& e) {
            const std::string text =
                rtl::Format("Create table '%s.%s' error: '%s'", {fileText, newTableName, std::string(e.what())});
            if (!options.IgnoreErrors)
                throw EDIZException(ec::TableCopyTableCreateFailed, text);
            log += text;
            log += LineBreak;
            stop = true;
        }
    }
    if (!stop) {
        newTable->Open();
        try {
            // Progress is reported inside the caller's window from MinProgress to MaxProgress, so
            // a copy can be one part of a longer operation. continueWork and log are the caller's
            // own, and a stop or a skipped record shows there.
            CopyDataSetRecords(
                this, *this, *newTable, options.MinProgress, options.MaxProgress,
                [this](data::TComponent*, data::TDataSet&, int32_t progress, bool& cont) {
                    ProgressStepFor(*this, OnCopyProgress, progress, cont);
                },
                false, options.IgnoreErrors, continueWork, log);
        } catch (...) {  // not a guard: Close may raise on the normal way out
            try {
                newTable->Close();
            } catch (...) {  // swallowed: the copy's error is the one to report
            }
            throw;
        }
        newTable->Close();
        // Means that the table was created and the copy returned; logged records or a stop do not
        // change it.
        result = true;
    }
    // Dismissed before the call, so that finish runs once even when its failure is raised.
    onFailure.Dismiss();
    if (auto failure = finish())
        std::rethrow_exception(failure);
    return result;
}

// --- batch move -----------------------------------------------------------------------------

void TDIZTable::BatchMove(TDIZDataSet& source, TDIZBatchMoveType moveType, const std::string& dstIndexName)
{
    using enum TDIZBatchMoveType;
    // The record position runs through both datasets during the move, so both displays are frozen;
    // restore has the matching EnableControls calls.
    source.DisableControls();
    DisableControls();
    data::TBookmark sourceBookmark;
    data::TBookmark ownBookmark;
    if (source.Active())
        sourceBookmark = source.GetBookmark();
    if (Active())
        ownBookmark = GetBookmark();
    // An index is selected either by field names or by name, so restore puts back the field names
    // if there are any and the index name otherwise.
    const std::string savedIndexFieldNames = IndexFieldNames();
    const std::string savedIndexName = IndexName();
    data::TDataSource* savedMasterSource = MasterSource();
    // A master link would restrict the table to the current master's records, and equal records
    // outside that range would not be found.
    SetMasterSource(nullptr);
    SetIndexFieldNames(std::string());

    // Null for a source that is not a table. Such a source gets no index and is searched with
    // Locate in the second pass.
    auto* sourceTable = dynamic_cast<TDIZTable*>(&source);
    std::string createdIndex;
    std::string sourceCreatedIndex;
    std::string sourceSavedIndexName;
    std::string sourceSavedIndexFieldNames;
    // Set just before the source's index is switched, so that restore leaves an untouched source
    // alone.
    bool sourceIndexChanged = false;
    bool beforeCalled = false;

    // Puts index selections, master source, display and positions back and
    // deletes the indexes made for the move; each step runs even when one
    // before it fails, and the first failure is raised afterwards.
    auto restore = [&]() {
        std::exception_ptr failure;
        auto step = [&failure](const std::function<void()>& action) {
            try {
                action();
            } catch (...) {  // held: every step runs, then the first error is raised
                if (!failure)
                    failure = std::current_exception();
            }
        };
        // The old selection comes back before the temporary index is deleted, because that index
        // is in use until then. The table's own steps below keep the same order.
        step([&] {
            if (sourceIndexChanged && sourceTable != nullptr) {
                if (!sourceSavedIndexFieldNames.empty())
                    sourceTable->SetIndexFieldNames(sourceSavedIndexFieldNames);
                else
                    sourceTable->SetIndexName(sourceSavedIndexName);
            }
        });
        step([&] {
            if (!sourceCreatedIndex.empty() && sourceTable != nullptr)
                sourceTable->DeleteIndex(sourceCreatedIndex);
        });
        step([&] {
            if (!savedIndexFieldNames.empty())
                SetIndexFieldNames(savedIndexFieldNames);
            else
                SetIndexName(savedIndexName);
        });
        step([&] { SetMasterSource(savedMasterSource); });
        step([&] {
            if (!createdIndex.empty())
                DeleteIndex(createdIndex);
        });
        EnableControls();
        source.EnableControls();
        // Positions follow the index selections, because the bookmarks were taken under the old
        // ones. The bookmark of a record the move has deleted is no longer valid and is passed
        // over.
        step([&] {
            if (!sourceBookmark.empty() && source.Active() && source.BookmarkValid(sourceBookmark))
                source.GotoBookmark(sourceBookmark);
        });
        source.FreeBookmark(sourceBookmark);
        step([&] {
            if (!ownBookmark.empty() && Active() && BookmarkValid(ownBookmark))
                GotoBookmark(ownBookmark);
        });
        FreeBookmark(ownBookmark);
        if (failure)
            std::rethrow_exception(failure);
    };

    // On failure the move's error goes on; the table and the source are put
    // back as far as that still works, so that no display stays disabled.
    auto onFailure = rtl::ScopeExit([&] {
        try {
            // The After event answers only a Before step that came through; a failure earlier,
            // such as in CreateTable, brings neither.
            if (beforeCalled)
                ProgressAfterFor(source, AfterBatchMove);
        } catch (...) {  // swallowed: the move's own error is the one to report
        }
        try {
            // A half-filled record has to be dropped first, because changing the index or moving
            // to a bookmark could try to post it.
            if (State() == data::dsEdit || State() == data::dsInsert)
                Cancel();
        } catch (...) {  // swallowed: the move's own error is the one to report
        }
        try {
            restore();
        } catch (...) {  // swallowed: the move's own error is the one to report
        }
    });
    source.Open();
    // bmtCopy creates in any case, so an existing table makes CreateTable fail; the other modes
    // create only a missing table.
    if (moveType == bmtCopy || !Exists()) {
        Close();
        AdvFieldDefs().Clear();
        AdvIndexDefs().Clear();
        FieldDefs().Assign(source.FieldDefs());
        IndexDefs().Assign(source.IndexDefs());
        CreateTable();
    }
    Open();
    source.First();

    // The index that identifies equal records.
    std::string keyIndex = dstIndexName;
    // The key is chosen in this order: the caller's index, the primary index, then an index over
    // the data fields that both datasets have.
    if (keyIndex.empty()) {
        IndexDefs().Update();
        for (int i = 0; i < IndexDefs().Count(); ++i) {
            if (IndexDefs()[i].Options.Contains(data::ixPrimary)) {
                keyIndex = IndexDefs()[i].Name;
                break;
            }
        }
    }
    if (keyIndex.empty()) {
        // Records then count as equal only when all shared fields agree. The three lists run in
        // parallel, one entry per field. FindOrCreateIndex may return an existing index, and only
        // one made here is noted for deletion.
        rtl::TStringList names, directions, cases;
        for (int i = 0; i < source.Fields().Count(); ++i) {
            const data::TField* field = source.Fields()[i];
            if (field->FieldKind() == data::fkData && FindField(field->FieldName()) != nullptr) {
                names.Add(field->FieldName());
                directions.Add("ASC");
                cases.Add("CASE");
            }
        }
        bool isCreated = false;
        keyIndex = FindOrCreateIndex(names, directions, cases, isCreated);
        if (isCreated)
            createdIndex = keyIndex;
    }
    // Selected before the key fields are read, since the fallback with IndexFieldCount looks at
    // the active index.
    SetIndexName(keyIndex);
    IndexDefs().Update();
    const int keyDef = IndexDefs().IndexOf(keyIndex);
    std::vector<std::string> keyFields;
    std::string descFields, caseInsFields;
    if (keyDef >= 0) {
        keyFields = SplitNameList(IndexDefs()[keyDef].Fields);
        descFields = IndexDefs()[keyDef].DescFields;
        caseInsFields = IndexDefs()[keyDef].CaseInsFields;
    } else {
        for (int i = 0; i < IndexFieldCount(); ++i)
            keyFields.push_back(GetIndexField(i)->FieldName());
    }

    int64_t total = source.RecordCount();
    // A synchronization also walks this table, so its records count too. With 3 source records and
    // 3 own ones total is 6, and the first pass reports 17, 33 and 50 percent.
    if (moveType == bmtSynchronize)
        total += RecordCount();
    int64_t counter = 1;
    bool continueWork = true;
    ProgressBeforeFor(source, BeforeBatchMove, "Batch Moving...", false);
    beforeCalled = true;

    // The mode decides what happens to each source record. With a match, bmtAppendUpdate,
    // bmtUpdate and bmtSynchronize overwrite it, bmtDelete removes it and bmtAppend leaves it
    // alone. Without a match, bmtAppend, bmtAppendUpdate, bmtCopy and bmtSynchronize insert, while
    // bmtUpdate and bmtDelete do nothing.
    while (!source.Eof()) {
        // Asked before the record is handled: a stop leaves this record and those after it
        // unmoved.
        ProgressStepFor(source, OnBatchMoveProgress, PercentOf(counter, total), continueWork);
        if (!continueWork)
            break;
        bool found = false;
        // With bmtCopy the table was just created, so there is nothing to look up.
        if (moveType != bmtCopy) {
            // SetKey directs the assignments into the search buffer; GotoKey then moves to the
            // record with these key values or returns false.
            SetKey();
            for (const std::string& name : keyFields)
                AssignFieldToField(*source.FieldByName(name), *FieldByName(name));
            found = GotoKey();
        }
        if (found) {
            if (moveType == bmtAppendUpdate || moveType == bmtUpdate || moveType == bmtSynchronize) {
                // A failure here is not caught, unlike at the insert: it ends the move through
                // onFailure.
                Edit();
                CopyCommonFields(source, *this);
                Post();
            } else if (moveType == bmtDelete) {
                Delete();
            }
        } else if (moveType == bmtAppend || moveType == bmtAppendUpdate || moveType == bmtCopy ||
                   moveType == bmtSynchronize) {
            try {
                Insert();
                CopyCommonFields(source, *this);
                Post();
            } catch (const std::exception&) {
                // A record that cannot be inserted is skipped.
                Cancel();
            }
        }
        source.Next();
        ++counter;
    }

    // Deletes the records whose key the source does not have. It runs only after a first pass that
    // was not stopped.
    if (moveType == bmtSynchronize && continueWork) {
        // Counted again, as the first pass may have inserted records. With 3 source records and 4
        // own ones total is 7, and counter goes on from 4: 57, 71, 86 and 100 percent.
        total = source.RecordCount() + RecordCount();
        First();
        rtl::TStringList names, directions, cases;
        // The source's index gets the same fields, directions and case handling as the key index,
        // so that both sides agree on which records are equal.
        for (const std::string& name : keyFields) {
            names.Add(name);
            directions.Add(ContainsName(descFields, name) ? "DESC" : "ASC");
            cases.Add(ContainsName(caseInsFields, name) ? "NO_CASE" : "CASE");
        }
        std::string locateFields;
        if (sourceTable != nullptr) {
            // The old selection and a newly made index are noted before the switch, so that
            // restore can also undo a half-done one.
            sourceSavedIndexName = sourceTable->IndexName();
            sourceSavedIndexFieldNames = sourceTable->IndexFieldNames();
            bool isCreated = false;
            const std::string sourceIndex = sourceTable->FindOrCreateIndex(names, directions, cases, isCreated);
            if (isCreated)
                sourceCreatedIndex = sourceIndex;
            sourceIndexChanged = true;
            sourceTable->SetIndexName(sourceIndex);
        } else {
            for (const std::string& name : keyFields)
                locateFields += (locateFields.empty() ? "" : ";") + name;
        }
        while (!Eof()) {
            ProgressStepFor(source, OnBatchMoveProgress, PercentOf(counter, total), continueWork);
            if (!continueWork)
                break;
            bool found = false;
            if (sourceTable != nullptr) {
                sourceTable->SetKey();
                for (const std::string& name : keyFields)
                    AssignFieldToField(*FieldByName(name), *sourceTable->FieldByName(name));
                found = sourceTable->GotoKey();
            } else {
                rtl::Variant values;
                // Locate takes a plain value for one field and an array of values, in the order of
                // locateFields, for several.
                if (keyFields.size() == 1) {
                    values = FieldByName(keyFields[0])->AsVariant();
                } else {
                    std::vector<rtl::Variant> items;
                    for (const std::string& name : keyFields)
                        items.push_back(FieldByName(name)->AsVariant());
                    values = rtl::VarArrayOf(items);
                }
                found = source.Locate(locateFields, values, {});
            }
            // Delete leaves the table on the following record, so a Next after it would skip one.
            if (found)
                Next();
            else
                Delete();
            ++counter;
        }
    }
    onFailure.Dismiss();
    ProgressAfterFor(source, AfterBatchMove);
    restore();
}

}  // namespace engine
