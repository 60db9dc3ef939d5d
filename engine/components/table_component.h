// The table component: the dataset of one table of a database component.
//
// It opens a storage cursor (TDIZLocalCursor) on its database's session
// handle, takes its field and index definitions from it, shows the records
// in the order of the current index (chosen by name or by field names),
// searches keys and restricts the view to key ranges over that index, and
// follows a master dataset (MasterSource / MasterFields): the detail shows
// the records whose leading index fields equal the master's link fields,
// and a new detail record takes the master's values.  The SQL engine uses
// it for the tables its statements name (command_tables.h) and for the
// small index services (FindOrCreateIndex, IndexExists, ApplyDistinct,
// LastAutoincValue).
//
// Usage errors are the dataset model's database errors (EDatabaseError,
// "Name: " prefixed for a named component); engine failures EDIZException.
// An operation that needs the cursor of a closed table raises
// EDIZException "Nil pointer occured" with the operation's own code.
#pragma once

#include "engine/components/database_component.h"
#include "engine/components/dataset_component.h"
#include "engine/components/dialog_hooks.h"
#include "platform/db/data_links.h"
#include "platform/db/params.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rtl {
class TStream;
class TStrings;
class Variant;
}  // namespace rtl

namespace engine {

class TDIZLocalCursor;

// The six key buffers of a table, in order.
enum class TDIZKeyIndex : uint8_t {
    kiLookup,
    kiRangeStart,
    kiRangeEnd,
    kiCurRangeStart,
    kiCurRangeEnd,
    kiSave,
};

// What ExportToSQL writes.
class TDIZExportToSqlOptions {
public:
    void Assign(const TDIZExportToSqlOptions& source) { *this = source; }
    bool Structure = true;  // CREATE TABLE
    bool AddDropTable = true;  // DROP TABLE before it (with Structure)
    bool BlobSettings = false;  // block size and compression of BLOB columns
    bool Data = false;  // one INSERT per record
    bool FieldNamesInInserts = false;
};

// The key info block at the cursor's key offset of every key buffer.
struct TDIZKeyInfo {
    bool Modified = false;
    bool Exclusive = false;
    int32_t FieldCount = 0;  // 0: all fields of the current index
};

class TDIZTable : public TDIZDataSet {
public:
    explicit TDIZTable(data::TComponent* owner = nullptr);
    ~TDIZTable() override;
    const char* ClassName() const override { return "TDIZTable"; }

    // --- properties -----------------------------------------------------------
    const std::string& TableName() const { return FTableName; }
    // A different name needs the table closed; IndexDefs are read again.
    void SetTableName(const std::string& value);
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value);
    bool Temporary() const { return FTemporary; }
    // Needs the table closed; true also sets DatabaseName to "TEMP".
    void SetTemporary(bool value);
    bool DisableTempFiles() const { return FDisableTempFiles; }
    void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }

    // The current index by name (empty while it is given by field names)
    // or by ";"-separated field names (empty while given by name).
    std::string IndexName() const;
    void SetIndexName(const std::string& value);
    std::string IndexFieldNames() const;
    void SetIndexFieldNames(const std::string& value);
    // The field object of index field index: "Field index out of range",
    // "Cannot access index field '%s'".
    data::TField* GetIndexField(int32_t index) const;

    // False when DatabaseName is empty or the question cannot be answered.
    bool Exists();

    // --- master-detail ----------------------------------------------------------
    data::TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
    // "Circular datalinks are not allowed" for a source that shows this
    // table or one of its details.
    void SetMasterSource(data::TDataSource* source);
    const std::string& MasterFields() const { return FMasterLink->FieldNames(); }
    void SetMasterFields(const std::string& names) { FMasterLink->SetFieldNames(names); }
    data::TMasterDataLink& MasterLink() { return *FMasterLink; }

    // --- keys and ranges over the current index --------------------------------
    void SetKey();
    void EditKey();
    bool GotoKey();
    void GotoNearest();
    bool FindKey(const std::vector<rtl::Variant>& keyValues);
    void FindNearest(const std::vector<rtl::Variant>& keyValues);
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    void ApplyRange();
    void CancelRange();
    void SetRange(const std::vector<rtl::Variant>& startValues, const std::vector<rtl::Variant>& endValues);
    // Of the key buffer being edited (set-key state only).
    bool KeyExclusive() const;
    void SetKeyExclusive(bool value);
    int32_t KeyFieldCount() const;
    void SetKeyFieldCount(int32_t value);

    void Post() override;
    void Cancel() override;

    // --- index services -----------------------------------------------------------
    // The name of an index over exactly these fields with these directions
    // ("ASC", "DESC") and case rules ("CASE", "NO_CASE"); a temporary index
    // is made when none exists (isCreated).  10311 when closed.
    std::string FindOrCreateIndex(rtl::TStrings& fieldNamesList, rtl::TStrings& ascDescList,
                                  rtl::TStrings& caseSensitivityList, bool& isCreated);
    bool IndexExists(rtl::TStrings& fieldNamesList, rtl::TStrings& ascDescList, rtl::TStrings& caseSensitivityList);
    // One record per distinct combination of the fields; the table's index
    // follows the cursor's.  10319 when closed.
    void ApplyDistinct(rtl::TStrings& fieldNamesList, rtl::TStrings& ascDescList, rtl::TStrings& caseSensitivityList);
    // Takes over the distinct view of another table of the engine.
    void ApplyDistinct(TDIZDataSet& dataset);
    // The last value this table's session handed out for an autoincrement
    // field; 10313 when closed.
    int64_t LastAutoincValue(int32_t fieldIndex);
    int64_t LastAutoincValue(const std::string& fieldName);

    // --- provider support (a client dataset reading the table) ------------------------
    std::string PSGetTableName() const { return FTableName; }
    // An empty text leaves the table name.
    void PSSetCommandText(const std::string& value);
    // The index definitions having one of the options (all for none).
    std::unique_ptr<data::TIndexDefs> PSGetIndexDefs(data::TIndexOptions types);
    // The fields of the first unique index whose fields all have field
    // objects (any unique index without field objects); else every field.
    std::string PSGetKeyFields();
    // A copy of the index the records are read in: the current one, else
    // the first primary, else the first unique index whose fields all have
    // field objects; null when none.
    std::unique_ptr<data::TIndexDef> PSGetDefaultOrder();
    // With parameters: opens the table and sets the range start and end to
    // them (a named parameter to the field of its name, an unnamed one to the
    // index field of its position); without, an open table's range goes.
    void PSSetParams(const data::TParams& params);

    // --- structure maintenance ------------------------------------------------------
    // Each runs through a cursor of its own while the table holds its
    // database; those refused inside a transaction raise EDIZException
    // "Cannot perform '%s' operation on a database in transaction" before
    // anything changes.

    // The table TableName from the definitions: the advanced field
    // definitions when there are any (else FieldDefs), the advanced index
    // definitions when there are any (else IndexDefs).  Closed table only.
    // 30499 missing field name, 30453 string or bytes field without size,
    // 20257 bad BLOB compression mode, 20182 in a transaction.
    void CreateTable();
    // Closes the table first; 20183 in a transaction.
    void DeleteTable();
    // All records deleted; closed table only.
    void EmptyTable();
    // Another storage cursor over this open table, made as the table's own
    // cursor is (session, settings; the table's first index position, no
    // index chosen), owned by the caller: for showing the rows in another
    // dataset while the table keeps writing through its own cursor.  A
    // closed table raises the dataset model's "closed dataset" error.
    std::unique_ptr<TDIZCursor> OpenSecondCursor();
    // Closed table only; 20181 in a transaction.  TableName follows.
    void RenameTable(const std::string& newTableName);
    // Opens the table exclusively for the rename and closes it again;
    // 20179 in a transaction.
    void RenameField(const std::string& fieldName, const std::string& newFieldName);
    // On the open table's cursor or a cursor of its own, under an exclusive
    // table lock (50 tries of 100 ms: 20228 when another user has the table
    // open).  20046 empty name, 20047 no fields, 20175 in a transaction.
    void AddIndex(const std::string& name, const std::string& fields, data::TIndexOptions options,
                  const std::string& descFields = std::string(), const std::string& caseInsFields = std::string());
    void DeleteIndex(const std::string& name);  // 20177
    void DeleteAllIndexes();  // 20178
    // Opens the table in repair mode once (the engine checks and mends it).
    void RepairTable();
    // Gives the table the structure of RestructureFieldDefs and
    // RestructureIndexDefs (which opening the table loads and the caller
    // edits): the old table is renamed to "OLD_<name>_<GUID>", a new one is
    // created under the name and the records are copied over (columns
    // matched by their object ids, progress 0 to 99).  False, with the
    // reason in log, when the new table cannot be made or the copy fails or
    // is stopped; the old table then keeps its name, structure and data.
    // Closed table only; 20181 / 20180 in a transaction.
    bool RestructureTable(std::string& log);
    bool RestructureTable();

    // Progress of RestructureTable; without a progress event, and unless
    // the database is in silent mode or the table is temporary, the wait
    // dialog "Restructure Table..." shows it.
    data::TDataSetNotifyEvent BeforeRestructure;
    TDIZProgressEvent OnRestructureProgress;
    data::TDataSetNotifyEvent AfterRestructure;

    // --- import, export, copy and batch move (table_transfer.cpp) ---------------
    // Each reports through its family's Before, progress and After events;
    // without a progress event (and unless the database is silent or the
    // table temporary) the wait dialog shows it.

    // Creates the table (closed) with the structure of source and copies
    // its records (by column name, errors logged).  A source that is no
    // engine dataset gives FieldDefs and the entries of indexDefs (may be
    // null).  True when nothing was added to log.
    bool ImportTable(data::TDataSet& source, std::string& log, const data::TIndexDefs* indexDefs);
    bool ImportTable(data::TDataSet& source);
    // Gives destination this table's definitions, lets createTable make it,
    // opens it and copies the records into it (by name, errors logged).
    bool ExportTable(data::TDataSet& destination, const std::function<void()>& createTable, std::string& log);
    bool ExportTable(data::TDataSet& destination, const std::function<void()>& createTable);
    // How CopyTable copies.
    struct TCopyOptions {
        bool IgnoreErrors = false;
        bool OverwriteExistingTable = false;
        bool CopyIndexes = true;
        // The part of the progress range (0 .. 100) the copy reports in.
        int32_t MinProgress = 0;
        int32_t MaxProgress = 100;
    };
    // Copies table and records to newTableName: in the same database
    // (destDatabaseFileName empty), in the in-memory database ("MEMORY") or
    // in another database file (opened with destDatabasePassword).  True
    // once the records were copied (read continueWork and log).  20297 for
    // a field definition without field object, 30448 / 10515 for an
    // existing table without overwrite, 30450 for a create error; with
    // IgnoreErrors the last two (and a destination that cannot be opened)
    // are logged and the result is false.
    bool CopyTable(const std::string& newTableName, std::string& log, bool& continueWork,
                   const std::string& destDatabaseFileName, const std::string& destDatabasePassword,
                   const TCopyOptions& options);
    bool CopyTable(const std::string& newTableName, const std::string& destDatabaseFileName = std::string(),
                   const std::string& destDatabasePassword = std::string());
    // Moves the records of an engine dataset (table or query) into this
    // table, matching records by the key of dstIndexName (else the primary
    // index, else a temporary index over the common fields).
    void BatchMove(TDIZDataSet& source, TDIZBatchMoveType moveType, const std::string& dstIndexName = std::string());

    data::TDataSetNotifyEvent BeforeCopy;
    TDIZProgressEvent OnCopyProgress;
    data::TDataSetNotifyEvent AfterCopy;
    data::TDataSetNotifyEvent BeforeImport;
    TDIZProgressEvent OnImportProgress;
    data::TDataSetNotifyEvent AfterImport;
    data::TDataSetNotifyEvent BeforeExport;
    TDIZProgressEvent OnExportProgress;
    data::TDataSetNotifyEvent AfterExport;
    // DataSet / Sender: the source of the move.
    data::TDataSetNotifyEvent BeforeBatchMove;
    TDIZProgressEvent OnBatchMoveProgress;
    data::TDataSetNotifyEvent AfterBatchMove;

    // --- SQL script (table_sql_export.cpp) ----------------------------------------
    TDIZExportToSqlOptions& ExportToSqlOptions() { return FExportToSqlOptions; }
    // The table as a script of DROP TABLE, CREATE TABLE and INSERT
    // statements, as the options say; the table must be closed and is
    // closed again.  Text is UTF-8 with CR LF line ends.
    void ExportToSQL(rtl::TStream& stream);
    void ExportToSQL(const std::string& fileName);
    std::string ExportToSQL();

protected:
    // --- hooks of the dataset ---------------------------------------------------------
    TDIZCursor* CreateHandle() override;
    void SetLinkRanges() override;
    void DataEvent(data::TDataEvent event, intptr_t info) override;
    void DoOnNewRecord() override;
    void UpdateIndexDefs() override;
    void InternalInitFieldDefs() override;
    void DefChanged();
    data::TDataSource* GetDataSource() const override;

    // A new open storage cursor for the table (freed again when the open
    // fails).
    std::unique_ptr<TDIZLocalCursor> CreateLocalCursor();
    // A cursor prepared for a structure operation (not opened): writable
    // and exclusive.
    std::unique_ptr<TDIZLocalCursor> PrepareCursor(bool withTempFilesSetting);
    // Persistent fields without a definition of their name bring their own.
    void AddPersistentFieldDefs();
    void CheckTableName() const;
    std::string ResolveIndexName(const std::string& value, bool fieldsIndex);

    bool FIsRepairing = false;

private:
    void SetIndex(const std::string& value, bool fieldsIndex);
    // Back to the index FIndexName names (with the master's range) after a
    // switch that failed half-way.
    void RestoreIndexAfterFailedSwitch();
    uint8_t* KeyBufferOf(TDIZKeyIndex index) const;
    // The cursor's key for a search: the lookup buffer and its field count.
    void PrepareKeySearch();
    // IndexDefs, the advanced and the restructure index definitions from
    // the cursor's indexes.
    void ReadIndexDefs(TDIZCursor& cursor);
    TDIZKeyInfo KeyInfo(const uint8_t* buffer) const;
    void SetKeyInfo(uint8_t* buffer, const TDIZKeyInfo& info) const;
    void SetKeyBuffer(TDIZKeyIndex index, bool clear);
    void SetKeyFields(TDIZKeyIndex index, const std::vector<rtl::Variant>& values);
    // Runs edit of a key buffer in the key state, then the state and the
    // Modified flag are as before.
    void InKeyState(const std::function<void()>& edit);
    // The info of the key buffer being edited (the table in dsSetKey);
    // nilCode is raised without a cursor.
    TDIZKeyInfo EditedKeyInfo(int32_t nilCode) const;
    void PostKeyBuffer(bool commit);
    void CheckSetKeyMode() const;
    bool SetCursorRange();
    // Runs reread under the shared table lock when it can be had, else
    // without it.
    void UnderSharedLock(const std::function<void()>& reread);
    void SetLinkRange(const std::vector<data::TField*>& masterFields);
    void ApplyMasterRange();
    void MasterChanged();
    void MasterDisabled();
    void SetBlobDefaults();
    // CreateTable's steps over the advanced field and index definitions.
    void SetGuidFieldSizes();
    void PrepareAdvFieldDefs();
    void ValidateAdvFieldDefs();
    void NormalizeIndexColumnSizes();
    // 'code' "Cannot perform '%s' operation on a database in transaction".
    void CheckNotInTransaction(int32_t code, const char* operation) const;
    // Whether every field of the ";"-separated list has a field object.
    bool HasFieldObjects(const std::string& fields) const;
    void AssignRangeParams(const data::TParams& params);
    // The progress protocol of the table's long operations.
    bool ShowsWaitDialog() const;
    void ProgressBefore(const data::TDataSetNotifyEvent& before, const char* text);
    void ProgressStep(const TDIZProgressEvent& progress, int32_t percentDone, bool& continueWork);
    void ProgressAfter(const data::TDataSetNotifyEvent& after);
    // The same steps with another dataset or sender in the events.
    void ProgressBeforeFor(data::TDataSet& dataset, const data::TDataSetNotifyEvent& before, const char* text,
                           bool processMessages);
    void ProgressStepFor(data::TComponent& sender, const TDIZProgressEvent& progress, int32_t percentDone,
                         bool& continueWork);
    void ProgressAfterFor(data::TDataSet& dataset, const data::TDataSetNotifyEvent& after);
    // Back to where a transfer that reopened the table found it: on the
    // bookmarked record when the table was open (the bookmark is freed),
    // else closed.
    void RestorePosition(bool wasActive, data::TBookmark& bookmark);
    // The record copy of an import or export, the table's data locked by
    // the caller: before (when given) and the copy run, then the After
    // step and the unlock, also when either raises.  A copy error goes
    // into log as "Error <action> table. Cannot copy data ..."; true when
    // log is startLog still.
    bool CopyLockedTableData(data::TDataSet& source, data::TDataSet& destination, const std::function<void()>& before,
                             const TDIZProgressEvent& progress, const data::TDataSetNotifyEvent& after,
                             const char* action, const std::string& startLog, std::string& log);
    // A closed table component tableName in this table's session and
    // database, temporary when this one is.
    std::unique_ptr<TDIZTable> NewTableBeside(const std::string& tableName) const;
    // The old table of a failed restructure back under its name (a table
    // of that name deleted first).
    void RestoreRestructuredTable(const std::string& oldName);
    // The open table's cursor (pending edits posted) or a new one.
    TDIZCursor* IndexCursor(std::unique_ptr<TDIZLocalCursor>& own);
    bool DatabaseIsTemporary() const;
    bool DatabaseDisablesTempFiles() const;

    std::string FTableName;
    bool FExclusive = false;
    bool FTemporary = false;
    std::string FIndexName;
    bool FFieldsIndex = false;
    std::unique_ptr<data::TMasterDataLink> FMasterLink;
    bool FDisableTempFiles = false;
    // The wait dialog of a running long operation, when one is shown.
    std::unique_ptr<TDIZWaitDialog> FWaitDialog;
    TDIZExportToSqlOptions FExportToSqlOptions;
};

}  // namespace engine
