// TDIZDataSet: the common base of the table and query components.
//
// It is a dataset of the platform's model (data::TDataSet) whose hooks are
// answered by one engine cursor, the dataset's Handle.  The subclass supplies
// the cursor (CreateHandle); the dataset holds a database component of its
// session while it needs the engine (the DB flags), lets the platform's
// record buffers be cursor record buffers, and maps navigation, record
// numbers, bookmarks, field values, editing, filters and searches onto the
// cursor.
//
// Record buffer (cursor layout): the field values, at the cursor's
// FBookmarkOffset the bookmark area (page number i32, item number u16, one
// flag byte: 0 current, 1 before first, 2 after last, 3 inserted), then at
// FCalculatedFieldsOffset the calculated-fields area: per calculated or
// lookup field one byte (1: has a value) and the value in the platform's
// native form.  A bookmark is 7 bytes: the record identifier (6 bytes) and
// one byte the dataset does not write.
//
// Field values reach the platform in its native buffer forms
// (platform/db/native_buffers.h): dates, times and date-times are turned
// from the engine's encoding on the way out and back on the way in; a
// timestamp field's native form is the engine's date-time (DataConvert turns
// it into the platform's timestamp record).  BLOB values go through
// CreateBlobStream (engine/components/component_blob_stream.h).
//
// Soft failures of the cursor's record operations come back as
// EDIZEngineError (engine_error.h) right after the cursor call; a hook that
// needs a missing cursor or buffer raises EDIZException "Nil pointer
// occured" with its own code.
//
// One thread.  Releasing the database on the last DB flag holds the session
// lock.
#pragma once

#include "engine/base/advanced_defs.h"
#include "engine/base/cursor.h"
#include "engine/base/metadata.h"
#include "engine/base/typed_value.h"
#include "platform/db/dataset.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rtl {
class TStrings;
}
namespace data {
class TParams;
}

namespace engine {

class TDIZDatabase;
class TDIZSession;
class TDIZStream;
class TDIZFilterExpression;
class TDIZAO;

// The provider interface's update kinds and actions (a client dataset that
// applies its changes through an engine dataset).
enum class TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum class TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
using TDIZUpdateRecordEvent = std::function<void(data::TDataSet& delta, TUpdateKind kind, TUpdateAction& action)>;

// The DB flags: each is one reason for holding the database component.
enum TDIZDBFlag : int {
    dbfOpened = 0,  // the cursor is open
    dbfPrepared = 1,  // a query is prepared
    dbfExecuting = 2,  // a query runs ExecSQL
    dbfStructure = 3,  // a table's structure operation through a cursor of its own
    dbfFieldDefs = 4,  // a table reads its field definitions without an open cursor
    dbfIndexDefs = 5,  // a table reads its index definitions
    dbfProvider = 10,  // a provider transaction or statement
    dbfRepair = 11,  // a table repairs itself
};

// What CurrentVersion always reads.
inline constexpr const char* DataSetCurrentVersion = "6.07 ";
// The bookmark: the record identifier and a spare byte.
inline constexpr int DataSetBookmarkSize = 7;

// The process-wide design-mode flag handed to each cursor when field
// definitions are read (false in the running program; the engine's
// start-up clears it).
bool DesignMode();
void SetDesignMode(bool value);
// Registers the start-up step of the design-mode flag.
void RegisterDataSetModule();

class TDIZDataSet : public data::TDataSet {
public:
    // Created with an owner that holds a session with AutoSessionName on,
    // the dataset takes that session's name.
    explicit TDIZDataSet(data::TComponent* owner = nullptr);
    ~TDIZDataSet() override;
    const char* ClassName() const override { return "TDIZDataSet"; }

    // --- properties -------------------------------------------------------

    // Always "6.07 "; what is written is kept and ignored.
    std::string CurrentVersion() const { return DataSetCurrentVersion; }
    void SetCurrentVersion(const std::string& value) { FCurrentVersion = value; }
    const std::string& DatabaseName() const { return FDatabaseName; }
    // Same text (exact): nothing.  Otherwise refused on an open dataset and
    // while the database is held ("Cannot perform this operation on an open
    // database"); "MEMORY" in any case sets InMemory.
    void SetDatabaseName(const std::string& value);
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& value);
    bool InMemory() const { return FInMemory; }
    // true also makes DatabaseName "MEMORY"; false keeps the name.
    void SetInMemory(bool value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    bool StoreDefs = false;
    TDIZUpdateRecordEvent OnUpdateRecord;

    TDIZCursor* Handle() const { return FHandle; }
    TDIZDatabase* Database() const { return FDatabase; }
    // The session of the held database, else the session named by
    // SessionName, else the default session.
    TDIZSession* DBSession() const;
    // Copies the given definitions into the dataset's own.
    void SetIndexDefs(const data::TIndexDefs& value);
    TDIZAdvIndexDefs& AdvIndexDefs() { return FAdvIndexDefs; }
    TDIZAdvFieldDefs& AdvFieldDefs()
    {
        TakeRestructureCopy();
        return FAdvFieldDefs;
    }
    TDIZAdvIndexDefs& RestructureIndexDefs() { return FRestructureIndexDefs; }
    // A copy of the advanced field definitions as the open read them.
    TDIZAdvFieldDefs& RestructureFieldDefs()
    {
        TakeRestructureCopy();
        return FRestructureFieldDefs;
    }
    // Copies of the cursor's visible field definitions and of its indexes.
    TDIZFieldDefs& DIZFieldDefs()
    {
        if (FDIZFieldDefsFromHandle)
            TakeHandleFieldDefs();
        return FDIZFieldDefs;
    }
    TDIZIndexDefs& DIZIndexDefs() { return FDIZIndexDefs; }
    TDIZConstraintDefs& DIZConstraintDefs() { return FDIZConstraintDefs; }
    int32_t KeySize() const { return FKeySize; }
    int32_t IndexFieldCount() const { return FIndexFieldCount; }
    // 1-based field numbers of the current index's columns.
    const std::vector<uint16_t>& IndexFieldMap() const { return FIndexFieldMap; }
    bool DBFlag(int flag) const { return flag >= 0 && flag < 16 && (FDBFlags & (1u << flag)) != 0; }
    uint16_t DBFlags() const { return FDBFlags; }

    // --- operations added to the platform's -------------------------------

    // Closes the dataset (the database component calls it when it closes).
    virtual void Disconnect();
    // The query component answers true: a closing database closes its
    // queries before the other datasets.
    virtual bool IsQuery() const { return false; }
    // Holds (value true) or lets go of (false) the database for one reason;
    // the database is taken with the first flag and released with the last.
    // Flags above 15 are never stored.
    virtual void SetDBFlag(int flag, bool value);

    void SetActive(bool value) override;
    // The platform's public field-data calls (the hooks below are protected).
    using data::TDataSet::GetFieldData;
    using data::TDataSet::SetFieldData;

    // The record of the active buffer read again into buffer; false without
    // cursor, on an empty dataset or when the active buffer holds no stored
    // record.
    bool GetCurrentRecord(data::TRecordBuffer buffer);
    int CompareBookmarks(const data::TBookmark& a, const data::TBookmark& b) override;
    // Whether the bookmark's record can still be read; the cursor stays
    // where it was.
    bool BookmarkValid(const data::TBookmark& bookmark) override;

    // The database component named by DatabaseName in the dataset's session
    // (one more use counted), and its release.
    TDIZDatabase* OpenDatabase();
    void CloseDatabase(TDIZDatabase* database);
    void GetDatabaseNameList(rtl::TStrings& list);

    // --- search -----------------------------------------------------------

    bool Locate(const std::string& keyFields, const rtl::Variant& keyValues, data::TLocateOptions options) override;
    // The values of resultFields (";"-separated: a variant array) of the
    // first record matching; Null when none.  The current record stays.
    rtl::Variant Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                        const std::string& resultFields) override;

    // --- typed field access and cursor shaping of the SQL engine ------------

    // The cursor's SQL filter (not owned; null removes it).
    void SetSQLFilter(TDIZFilterExpression* filterExpr, TDIZAO* parentQueryAO, TDIZCursor* parentCursor);
    // The dataset shows only the listed fields, in that order, under the
    // aliases (lists of equal length); the dataset is closed and opened
    // again over the same cursor.  The projection lasts until it closes.
    void ApplyProjection(const rtl::TStrings& fieldNamesList, const rtl::TStrings& aliasList);
    bool IsDistinctApplied() const;
    // One field of the record of the current state: fieldNo is 0-based, a
    // table field with directAccess, else a visible one.  BLOB values are
    // read whole through a BLOB stream; an empty BLOB gives null of its
    // base type.
    void GetFieldValue(TDIZVariant& value, int32_t fieldNo, bool directAccess);
    // Writes value into one field of the record being edited; a BLOB value
    // goes through a write stream (fieldNo indexes the dataset's fields).
    void SetFieldValue(TDIZVariant& value, int32_t fieldNo, bool directAccess);
    void CopyFieldValue(int32_t srcFieldNo, bool useDirectFieldAccess, TDIZDataSet* destDataset, int32_t destFieldNo);

    // --- provider support ---------------------------------------------------

    bool PSIsSQLBased() const { return true; }
    bool PSIsSQLSupported() const { return true; }
    std::string PSGetQuoteChar() const { return "`"; }
    bool PSInTransaction() const;
    void PSStartTransaction();
    void PSEndTransaction(bool commit);
    bool PSUpdateRecord(TUpdateKind updateKind, data::TDataSet& delta);
    void PSReset();
    // Runs sql with a copy of params through a query of this dataset's
    // database, session and InMemory setting; the rows it changed.
    // (Defined with the query component.)
    int32_t PSExecuteStatement(const std::string& sql, const data::TParams* params);

    // --- BLOB streams -------------------------------------------------------

    // A TDIZBLOBStream over the field of the current record; the caller
    // owns it.  Writing modes need the edit or insert state and a dataset
    // that is not read-only (10107).
    std::unique_ptr<rtl::TStream> CreateBlobStream(data::TField* field, data::TBlobStreamMode mode) override;
    // The cursor's stream for the field of the record of the current state
    // (not owned; null when the cursor gives none).
    TDIZStream* CreateCursorBlobStream(data::TField* field, data::TBlobStreamMode mode);
    // The cursor closes the field's BLOB of the record of the current state.
    void CloseBlob(data::TField* field) override;

protected:
    friend class TDIZSession;  // writes FSessionName directly (AutoSessionName)
    friend class TDIZDatabase;  // lets go of a dataset that still holds it when it closes

    // The cursor to open; none here (the table and the query give theirs).
    virtual TDIZCursor* CreateHandle() { return nullptr; }
    // Frees an owned cursor; forgets it and any external one.
    virtual void DestroyHandle();
    // Called last when the cursor has been opened (master-detail ranges).
    virtual void SetLinkRanges() {}

    // A cursor handed in from outside (a query's result, a projection):
    // opening takes it instead of asking CreateHandle, and the dataset
    // never frees it.
    TDIZCursor* ExternalHandle() const { return FExternalHandle; }
    void SetExternalHandle(TDIZCursor* cursor) { FExternalHandle = cursor; }
    // Set by a CreateHandle whose cursor has just read its definitions from
    // the table: the open that follows uses them instead of having the
    // cursor read them a second time.  Holds for that open only.
    bool FHandleDefsCurrent = false;

    // --- platform hooks ----------------------------------------------------

    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() const override { return FHandle != nullptr; }
    void InternalHandleException() override;

    data::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(data::TRecordBuffer& buffer) override;
    void InternalInitRecord(data::TRecordBuffer buffer) override;
    void InitRecord(data::TRecordBuffer buffer) override;
    int GetRecordSize() const override;
    data::TGetResult GetRecord(data::TRecordBuffer buffer, data::TGetMode mode, bool doCheck) override;
    void ClearCalcFields(data::TRecordBuffer buffer) override;

    void InternalFirst() override;
    void InternalLast() override;
    void GetBookmarkData(data::TRecordBuffer buffer, uint8_t* data) override;
    void SetBookmarkData(data::TRecordBuffer buffer, const uint8_t* data) override;
    data::TBookmarkFlag GetBookmarkFlag(data::TRecordBuffer buffer) override;
    void SetBookmarkFlag(data::TRecordBuffer buffer, data::TBookmarkFlag value) override;
    void InternalGotoBookmark(const uint8_t* bookmark) override;
    void InternalSetToRecord(data::TRecordBuffer buffer) override;
    int GetRecordCount() const override;
    int GetRecNo() const override;
    void SetRecNoImpl(int value) override;
    bool InternalSetToRecNo(int recNo) override;

    void InternalInsert() override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    void InternalAddRecord(data::TRecordBuffer buffer, bool append) override;
    void InternalRefresh() override;
    bool GetCanModify() const override;

    bool GetFieldData(data::TField* field, void* buffer) override;
    void SetFieldData(data::TField* field, const void* buffer) override;
    void DataConvert(data::TField* field, const void* source, void* dest, bool toNative) override;
    bool GetIsIndexField(const data::TField* field) const override;

    bool FindRecord(bool restart, bool goForward) override;
    void SetFiltered(bool value) override;
    void SetFilterText(const std::string& text) override;
    void SetFilterOptions(data::TFilterOptions options) override;
    void SetOnFilterRecord(data::TFilterRecordEvent handler) override;

    // browse: the active buffer (none when empty); edit, insert: the active
    // buffer; key editing: the key buffer; calculated fields: the platform's
    // calculated-fields buffer; filter: the filter buffer; old value: the
    // pre-edit image; otherwise none.
    data::TRecordBuffer GetActiveRecordBuffer() const override;

    // --- for the table and query components --------------------------------

    // Runs before the first DB flag: a database component of the default
    // session whose SessionName names this dataset's (later created) session
    // moves there.
    void CheckSessionDatabase();
    void SwitchToIndex(const std::string& indexName);
    void BuildIndexFieldMap();
    // Reinitialises the range key buffers when a range is set; true then.
    bool ResetCursorRange();
    uint8_t* InitKeyBuffer(uint8_t* buffer);
    bool IsIndexActive() const;
    // Key buffers 0..5: lookup, range start, range end, current range start,
    // current range end, save.
    static constexpr int KeyBufferCount = 6;
    uint8_t* KeyBuffer(int index) const { return FKeyBuffers[static_cast<size_t>(index)]; }
    // The key buffer the key-editing state writes into.
    uint8_t* CurrentKeyBuffer() const { return FKeyBuffer; }
    void SetCurrentKeyBuffer(uint8_t* buffer) { FKeyBuffer = buffer; }

    void ActivateFilters();
    void DeactivateFilters();
    bool LocateRecord(const std::string& keyFields, const rtl::Variant& keyValues, data::TLocateOptions options);
    // Whether the OnFilterRecord handler selects records now: the dataset is
    // filtered, or a FindFirst/FindNext... search runs on it.
    bool IsRecordFilterActive() const;
    // The handler's verdict on a candidate record (the cursor's callback).
    bool InternalFilterRecord(const uint8_t* buffer);

    bool FIgnoreDesignMode = false;
    bool IsRefreshing() const { return FIsRefreshing; }

private:
    // The database closed while this dataset still held it for a reason
    // its Disconnect does not end (a provider transaction): every hold is
    // gone with it.
    void DatabaseLetGo();
    void SetFilterData(const std::string& text, data::TFilterOptions options);
    void CheckCursor(int32_t code) const;
    void FreeKeyBuffers();
    void FreeEditRecordBuffer();
    // The bookmark area of a record buffer.
    TDIZPageItemID BookmarkID(const uint8_t* buffer) const;
    uint8_t* CalcSlot(data::TRecordBuffer buffer, const data::TField* field) const;
    // The copies an open makes are taken when first asked for: the
    // restructure definitions from the advanced ones (at the latest when
    // the dataset closes), the visible field definitions from the cursor.
    void TakeRestructureCopy()
    {
        if (FRestructureCopyPending) {
            FRestructureCopyPending = false;
            FRestructureFieldDefs.Assign(FAdvFieldDefs);
        }
    }
    void TakeHandleFieldDefs();
    // Where each visible field of the cursor lies in its record buffers,
    // worked out when the cursor's definitions are read.
    void BuildReadPlans();
    // GetFieldData of a value that is not its record bytes as they stand
    // (or of a field narrower than its column), or only whether it is null
    // (no buffer).
    bool GetConvertedFieldValue(data::TField* field, int32_t fieldNo, void* buffer, const uint8_t* record);

    // A visible field whose value reads and writes as a copy of its memory
    // bytes (Copy), by its table field's null flag and place.  A text is
    // written as null when it is empty (EmptyIsNull 1: its first byte is
    // zero, 2: its first UTF-16 unit).
    struct TFieldReadPlan {
        int32_t TableFieldNo = 0;
        int32_t Offset = 0;
        // The memory size; a visible definition is a copy of its table
        // field's, so it is what a value handed to the cursor holds too.
        int32_t Size = 0;
        bool Copy = false;
        uint8_t EmptyIsNull = 0;
    };
    // The plan of field number fieldNo (0-based) while the plans stand for
    // the cursor's visible fields; null otherwise.
    const TFieldReadPlan* PlanOf(int32_t fieldNo) const
    {
        if (fieldNo < 0 || static_cast<size_t>(fieldNo) >= FReadPlans.size() ||
            FReadPlans.size() != static_cast<size_t>(FHandle->VisibleFieldDefs().Count()))
            return nullptr;
        return &FReadPlans[static_cast<size_t>(fieldNo)];
    }

    std::string FCurrentVersion;
    TDIZCursor* FHandle = nullptr;
    std::string FSessionName;
    int32_t FIndexFieldCount = 0;
    std::vector<uint16_t> FIndexFieldMap;
    int32_t FKeySize = 0;
    uint16_t FDBFlags = 0;
    TDIZDatabase* FDatabase = nullptr;
    std::string FDatabaseName;
    bool FInMemory = false;
    bool FReadOnly = false;
    uint8_t* FEditRecordBuffer = nullptr;
    TDIZConstraintDefs FDIZConstraintDefs;
    TDIZCursor* FExternalHandle = nullptr;
    TDIZFieldDefs FDIZFieldDefs;
    TDIZIndexDefs FDIZIndexDefs;
    TDIZAdvIndexDefs FAdvIndexDefs;
    TDIZAdvIndexDefs FRestructureIndexDefs;
    TDIZAdvFieldDefs FAdvFieldDefs;
    TDIZAdvFieldDefs FRestructureFieldDefs;
    std::array<uint8_t*, KeyBufferCount> FKeyBuffers {};
    uint8_t* FKeyBuffer = nullptr;
    bool FIsRefreshing = false;
    bool FFindingRecord = false;
    std::vector<TFieldReadPlan> FReadPlans;
    bool FRestructureCopyPending = false;
    bool FDIZFieldDefsFromHandle = false;
};

}  // namespace engine
