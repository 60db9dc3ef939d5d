// TDataSet: the dataset model every table, query and in-memory dataset
// derives from.
//
// The base keeps a ring of record buffers around the current record, the
// state machine (browse, edit, insert, ...), the fields and their
// definitions, the data sources it notifies and the events; a subclass
// answers the virtual hooks (open and close its cursor, fill a record
// buffer, move, post, ...).  The order in which the public operations run
// the hooks and events is part of the contract: detail datasets, data links
// and application event handlers depend on it.
#pragma once

#include "platform/db/component.h"
#include "platform/db/db_types.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/variant.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace data {

class TDataSet;
class TDataSource;
class TDataLink;

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TDataSetErrorEvent = std::function<void(TDataSet&, rtl::EDatabaseError&, TDataAction&)>;
using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* owner = nullptr);
    ~TDataSet() override;
    const char* ClassName() const override { return "TDataSet"; }

    // --- lifecycle ----------------------------------------------------------
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Active() const { return FState != dsInactive && FState != dsOpening; }
    virtual void SetActive(bool value);
    TDataSetState State() const { return FState; }
    bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
    bool CanModify() const { return GetCanModify(); }
    bool Modified() const { return FModified; }
    bool DefaultFields() const { return FDefaultFields; }

    // --- navigation ---------------------------------------------------------
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    bool Eof() const { return FEOF; }
    bool Bof() const { return FBOF; }
    int RecordCount() const { return GetRecordCount(); }
    int RecNo() const { return GetRecNo(); }
    void SetRecNo(int value) { SetRecNoImpl(value); }
    void Refresh();
    void Resync(TResyncMode mode);

    // --- bookmarks ----------------------------------------------------------
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
    virtual bool BookmarkValid(const TBookmark& bookmark);
    // 0 equal, <0 first before second, >0 after; an empty bookmark sorts after.
    virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
    TBookmark Bookmark() { return GetBookmark(); }
    void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
    int BookmarkSize() const { return FBookmarkSize; }

    // --- editing ------------------------------------------------------------
    void Insert();
    void Append();
    void Edit();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // Whether a post reads the posted record back into the buffers (the
    // default).  A dataset that only writes rows nobody looks at (a
    // statement's own target table) turns it off: after its post the
    // buffers are empty and the next row starts from there.
    void SetReadBackAfterPost(bool value) { FReadBackAfterPost = value; }
    bool ReadBackAfterPost() const { return FReadBackAfterPost; }
    void UpdateRecord();
    void CheckBrowseMode();

    // --- search and filters -------------------------------------------------
    virtual bool Locate(const std::string& keyFields, const rtl::Variant& keyValues, TLocateOptions options);
    virtual rtl::Variant Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                                const std::string& resultFields);
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool Found() const { return FFound; }
    const std::string& Filter() const { return FFilterText; }
    void SetFilter(const std::string& text) { SetFilterText(text); }
    bool Filtered() const { return FFiltered; }
    void SetFilteredProp(bool value) { SetFiltered(value); }
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    void SetFilterOptionsProp(TFilterOptions options) { SetFilterOptions(options); }
    const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
    void SetOnFilterRecordProp(TFilterRecordEvent handler) { SetOnFilterRecord(std::move(handler)); }

    // --- fields -------------------------------------------------------------
    TFields& Fields() { return FFields; }
    const TFields& Fields() const { return FFields; }
    int FieldCount() const { return FFields.Count(); }
    TField* FieldByName(const std::string& name) const;  // "Field '%s' not found"
    TField* FindField(const std::string& name) const;
    TField* FieldByNumber(int fieldNo) const { return FFields.FieldByNumber(fieldNo); }
    // One value, or a variant array for several ";"-separated names.
    rtl::Variant FieldValues(const std::string& names) const;
    void SetFieldValues(const std::string& names, const rtl::Variant& values);
    std::vector<std::string> GetFieldNames() const;
    std::vector<TField*> GetFieldList(const std::string& names) const;
    TFieldDefs& FieldDefs() { return FFieldDefs; }
    TIndexDefs& IndexDefs() { return FIndexDefs; }
    bool AutoCalcFields = true;
    // Runs InternalInitFieldDefs (without opening).
    void InitFieldDefs();
    virtual void UpdateIndexDefs() {}
    // A stream over a BLOB field of the current record; the caller owns it.
    virtual std::unique_ptr<rtl::TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);

    // Field data in native form (TField::GetData uses these).  The buffer is
    // zero-filled before the hook runs; false means null.
    bool GetFieldData(TField* field, void* buffer, bool nativeFormat);
    void SetFieldData(TField* field, const void* buffer, bool nativeFormat);

    // --- controls and data sources ------------------------------------------
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount != 0; }
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // The master's and this dataset's fields that link them (a detail).
    virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);
    bool IsLinkedTo(const TDataSource* source) const;

    // --- events ---------------------------------------------------------------
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

    // Sends a data event to the data sources (unless controls are disabled).
    virtual void DataEvent(TDataEvent event, intptr_t info);

    // --- what data links read -------------------------------------------------
    int BufferCount() const { return FBufferCount; }
    int ActiveRecord() const { return FActiveRecord; }
    int BufferedRecordCount() const { return FRecordCount; }
    void SetActiveRecord(int index);  // for grid links while painting
    TRecordBuffer ActiveBuffer() const;
    void UpdateBufferCount();

    // --- record window: records other than the current one ------------------
    // Reads up to count records from record number recNo on (1-based, in the
    // dataset's order, filter and range) without moving the current record:
    // while visit(recNo) runs, the fields read that record.  Afterwards the
    // cursor stands where it stood, the ring, state, Bof and Eof are as they
    // were and no data event is sent.  Only in browse state and while the
    // controls are enabled (otherwise nothing is read: a pending edit or a
    // bulk operation owns the cursor).  Returns the number of records read.
    // A dataset without the InternalSetToRecNo hook is read from the first
    // record on, which is slow for far records.
    int ReadRecordWindow(int recNo, int count, const std::function<void(int recNo)>& visit);
    // True in insert state when the new record goes after the last one
    // (Append), false when it stands before the record it was inserted at.
    bool InsertingAtEnd();

protected:
    friend class TField;
    friend class TFieldDefs;
    friend class TDataSource;
    friend class TDataLink;

    // --- hooks: opening -----------------------------------------------------
    virtual void OpenCursor(bool infoQuery);
    virtual void CloseCursor();
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalHandleException() {}
    virtual void DoOnNewRecord();

    // --- hooks: buffers -----------------------------------------------------
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void InitRecord(TRecordBuffer buffer);
    virtual int GetRecordSize() const { return 0; }
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    virtual void ClearCalcFields(TRecordBuffer buffer) {}

    // --- hooks: positions and bookmarks -------------------------------------
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
    virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    virtual int GetRecordCount() const { return -1; }
    virtual int GetRecNo() const { return -1; }
    virtual void SetRecNoImpl(int value) {}
    // Puts the cursor on record number recNo (1-based) so that the next
    // GetRecord with gmCurrent reads it; nothing else (no resync, no
    // events).  False when the dataset cannot position by number.
    virtual bool InternalSetToRecNo(int recNo) { return false; }

    // --- hooks: editing -----------------------------------------------------
    virtual void InternalInsert() {}
    virtual void InternalEdit() {}
    // The base checks required fields ("Field '%s' must have a value").
    virtual void InternalPost();
    virtual void InternalCancel() {}
    virtual void InternalDelete() = 0;
    // Adds a whole record given as a buffer (the engine's InsertRecord road).
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) {}
    virtual void InternalRefresh() {}
    virtual bool GetCanModify() const { return true; }

    // --- hooks: field data --------------------------------------------------
    virtual bool GetFieldData(TField* field, void* buffer) = 0;
    virtual void SetFieldData(TField* field, const void* buffer) = 0;
    // Between the native form and the form TField works with (TDateTime for
    // dates and times); other types are copied.
    virtual void DataConvert(TField* field, const void* source, void* dest, bool toNative);
    virtual bool GetIsIndexField(const TField* field) const { return false; }
    virtual void CloseBlob(TField* field) {}

    // --- hooks: search and filters ------------------------------------------
    virtual bool FindRecord(bool restart, bool goForward);
    virtual void SetFiltered(bool value) { FFiltered = value; }
    virtual void SetFilterText(const std::string& text) { FFilterText = text; }
    virtual void SetFilterOptions(TFilterOptions options) { FFilterOptions = options; }
    virtual void SetOnFilterRecord(TFilterRecordEvent handler) { FOnFilterRecord = std::move(handler); }

    // --- helpers for subclasses ---------------------------------------------
    TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
    void SetCalcBuffer(TRecordBuffer buffer) { FCalcBuffer = buffer; }
    TRecordBuffer TempBuffer() const;  // the spare buffer after the ring
    TRecordBuffer Buffer(int index) const { return FBuffers[static_cast<size_t>(index)]; }
    int CalcFieldsSize() const { return FCalcFieldsSize; }
    void GetCalcFields(TRecordBuffer buffer);
    virtual void CalculateFields(TRecordBuffer buffer);
    void UpdateCursorPos();
    void CursorPosChanged() { FCurrentRecord = -1; }
    void DoBeforeScroll();
    void DoAfterScroll();
    void SetState(TDataSetState value);
    TDataSetState SetTempState(TDataSetState value);
    void RestoreState(TDataSetState value);
    void SetModified(bool value) { FModified = value; }
    void SetFound(bool value) { FFound = value; }
    void CheckActive() const;
    void CheckInactive() const;
    void CheckCanModify() const;
    // Runs an operation (after UpdateCursorPos) until it succeeds, the
    // error event asks to fail (rethrow) or to abort (EAbort).
    void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);
    virtual void CreateFields();
    virtual void BindFields(bool binding);
    void DestroyFields();
    // A dataset that opens again and again over results of the same
    // columns (a query run anew) keeps its default fields at close: out of
    // the field list and of the components it owns, they come back at the
    // next open when each is still as CreateFields would make it for its
    // definition (name, type, size, flags, no setting or handler of its
    // own); otherwise they are freed and made anew.  Nothing else differs.
    void SetKeepDefaultFields(bool value) { FKeepDefaultFields = value; }
    // What a close does with default fields: kept as said, or freed.
    void KeepOrDestroyFields();
    void SetBookmarkSize(int size) { FBookmarkSize = size; }
    void ClearBuffers();
    // Sets the number of buffers in the ring (at least 1) and fills them.
    void SetBufferCount(int value);
    // The record buffer a field of the current state reads and writes:
    // browse: the active buffer (nullptr when empty), edit and insert: the
    // active buffer, calc fields: CalcBuffer, filter: the filter buffer.
    virtual TRecordBuffer GetActiveRecordBuffer() const;
    TRecordBuffer FilterBuffer() const { return FFilterBuffer; }
    void SetFilterBuffer(TRecordBuffer buffer) { FFilterBuffer = buffer; }
    bool InternalCalcFields() const { return FInternalCalcFields; }

    void DoBeforeOpen()
    {
        if (BeforeOpen)
            BeforeOpen(*this);
    }
    void DoAfterOpen()
    {
        if (AfterOpen)
            AfterOpen(*this);
    }

private:
    friend class TFields;
    void DoInternalOpen();
    void OpenCursorComplete();
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void SetCurrentRecord(int index);
    void MoveBuffer(int curIndex, int newIndex);
    void ActivateBuffers();
    void SetBufListSize(int value);
    void FreeFieldBuffers() {}
    void BeginInsertAppend();
    void EndInsertAppend();
    // GetFieldData in the form TField works with (TDateTime for dates).
    bool GetConvertedFieldData(TField* field, void* buffer);
    void NotifySources(TDataEvent event, intptr_t info);
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);
    void RegisterField(TField* field);
    void UnregisterField(TField* field);
    // The kept default fields back in the list when they match the field
    // definitions; false (and freed) when not.
    bool TakeKeptFields();
    void DropKeptFields();

    TDataSetState FState = dsInactive;
    TDataSetState FDisableState = dsInactive;
    TDataEvent FEnableEvent = deDataSetChange;
    int FDisableCount = 0;
    bool FModified = false;
    bool FBOF = true;
    bool FEOF = true;
    bool FReadBackAfterPost = true;
    bool FFound = false;
    bool FDefaultFields = false;
    bool FInternalOpenComplete = false;
    bool FInternalCalcFields = false;
    bool FFiltered = false;
    std::string FFilterText;
    TFilterOptions FFilterOptions;
    TFilterRecordEvent FOnFilterRecord;
    int FBookmarkSize = 0;
    int FCalcFieldsSize = 0;
    int FCalcFieldsCount = 0;

    // The ring: FBufferCount buffers plus one spare; FRecordCount of them
    // hold records; FActiveRecord is the current one; FCurrentRecord the one
    // the cursor stands on (-1: unknown).
    std::vector<TRecordBuffer> FBuffers;
    int FBufferCount = 0;
    int FRecordCount = 0;
    int FActiveRecord = 0;
    int FCurrentRecord = -1;
    TRecordBuffer FCalcBuffer = nullptr;
    TRecordBuffer FFilterBuffer = nullptr;
    // The record ReadRecordWindow shows to the fields (browse state only).
    TRecordBuffer FWindowBuffer = nullptr;

    TFields FFields;
    // Default fields kept by a close (owned here, in field order).
    std::vector<TField*> FKeptFields;
    bool FKeepDefaultFields = false;
    TFieldDefs FFieldDefs;
    TIndexDefs FIndexDefs;
    std::vector<TDataSource*> FDataSources;
};

}  // namespace data
