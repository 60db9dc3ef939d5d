// A session and a cursor that keep their tables in memory: a small, exact
// double of the storage engine's cursor for tests of code that drives a
// cursor (the components, the SQL engine) and for the cursor's own
// concrete operations.
//
// What it does: tables with field, index and constraint definitions, rows
// in the memory record layout, navigation in physical or index order (the
// record filter callback applied), record numbers, key search (FindKey
// over FKeyBuffer and FKeyFieldCount), insert / update / delete with
// result codes, autoincrement values registered in the session, NOT NULL
// and CHECK constraints, temporary indexes of the session, transactions
// that roll back the rows.  What it does not: filter texts, locate,
// distinct and BLOB data; those raise 30035 "Not implemented yet".  Every call re-sorts: it is meant for a
// few hundred rows.
#pragma once

#include "engine/base/cursor.h"
#include "engine/base/session.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct TDIZFakeTable {
    struct Row {
        TDIZPageItemID ID;
        std::vector<uint8_t> Data;  // memory record of FieldDefs
    };

    std::string Name;
    TDIZFieldDefs FieldDefs;
    TDIZIndexDefs IndexDefs;
    TDIZConstraintDefs ConstraintDefs;
    std::vector<Row> Rows;
    int32_t NextPageNo = 1;
    int64_t LastAutoinc = 0;
};

class TDIZFakeSession : public TDIZBaseSession {
public:
    TDIZFakeSession();
    ~TDIZFakeSession() override;

    bool Connected() const override { return FConnected; }
    void SetConnected(bool value) override { FConnected = value; }
    bool SuppressDBHeaderErrors() const override { return false; }
    void SetSuppressDBHeaderErrors(bool) override {}
    // 20092 while connected.
    void CreateDatabase() override;
    void DeleteDatabase() override {}
    void RenameDatabase(const std::string&) override {}
    void GetTablesList(rtl::TStrings& list) override;
    bool TableExists(const std::string& tableName) override { return FindTable(tableName) != nullptr; }

    // Rollback restores the rows every table had at StartTransaction.
    void StartTransaction() override;
    void Commit(bool doFlushBuffers) override;
    void Rollback() override;
    void FlushBuffers() override { ++FlushCount; }

    // Table names compared ignoring case.
    TDIZFakeTable* FindTable(const std::string& name) const;
    TDIZFakeTable& AddTable(const std::string& name);
    void RemoveTable(const std::string& name);
    int32_t NewObjectID() { return ++FLastObjectID; }

    int FlushCount = 0;

private:
    bool FConnected = false;
    int32_t FLastObjectID = 0;
    std::vector<std::unique_ptr<TDIZFakeTable>> FTables;
    std::vector<std::pair<std::string, std::vector<TDIZFakeTable::Row>>> FSnapshot;
};

// Counts how often the cursor asks it to forget the record visibility.
class TDIZFakeRecordBitmap : public TDIZRecordBitmapBase {
public:
    void Clear() override { ++ClearCount; }
    int ClearCount = 0;
};

class TDIZFakeCursor : public TDIZCursor {
public:
    explicit TDIZFakeCursor(TDIZFakeSession* session);
    ~TDIZFakeCursor() override;

    void CreateTable(const TDIZFieldDefs& fieldDefs, const TDIZIndexDefs& indexDefs,
                     const TDIZConstraintDefs& constraintDefs) override;
    void DeleteTable() override;
    void EmptyTable() override;
    void RenameTable(const std::string& newTableName) override;
    void InternalInitFieldDefs() override;
    void OpenTableByFieldDefs(const TDIZFieldDefs* fieldDefs, const TDIZIndexDefs* indexDefs,
                              const TDIZConstraintDefs* constraintDefs) override;
    void CloseTable() override;
    void LockTableData() override;
    void UnlockTableData() override;
    bool LockTable(TDIZLockType lockType, int32_t tryCount, int32_t delay, bool allowXIRWAfterSIRW) override;
    bool UnlockTable(TDIZLockType lockType, bool ignoreIfNoLock) override;
    void RenameField(const std::string& fieldName, const std::string& newFieldName) override;
    TDIZIndexDefs& GetIndexDefs() override;
    void AddIndex(const TDIZIndexDef& indexDef) override;
    void DeleteIndex(const std::string& name) override;
    void DeleteAllIndexes() override;
    std::string FindOrCreateIndex(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                                  rtl::TStrings& caseSensitivityList, bool& isCreated) override;
    bool IndexExists(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                     rtl::TStrings& caseSensitivityList) override;
    void InternalInitRecord(uint8_t* recordBuffer, bool insertMode) override;
    int64_t GetRecordCount() override;
    TDIZGetRecordResult GetRecordBuffer(TDIZGetRecordMode mode) override;
    void SetRecNo(int64_t value) override;
    int64_t GetRecNo() override;
    int CompareRecordsOrder(const TDIZPageItemID& recordID1, const TDIZPageItemID& recordID2) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalInsert() override {}
    void InternalEdit() override;
    void InternalCancel(bool toInsert) override;
    void InternalPost(bool toInsert) override;
    void InternalDelete() override;
    void ApplyDistinct(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                       rtl::TStrings& caseSensitivityList) override;
    void ActivateFilters(const std::string& filterText, bool caseInsensitive, bool partialKey) override;
    void DeactivateFilters() override;
    bool Locate(const std::string& keyFields, rtl::Variant& keyValues, bool caseInsensitive, bool partialKey) override;
    bool FindKey(TDIZSearchCondition searchCondition) override;
    bool IsAnyRecordMatchCondition(const std::string& fieldName, TDIZDataOperator op,
                                   const TDIZVariant& value) override;
    TDIZStream* InternalCreateBlobStream(bool toInsert, bool toEdit, int32_t fieldNo, TDIZBLOBOpenMode openMode,
                                         bool canDoGetRecordBuffer) override;
    void InternalCloseBLOB(int32_t fieldNo) override;
    void ClearBLOBStreams(bool writeOnly) override;
    // 30012 "No SequenceLastValue in session for sequence '%s'. Call
    // GetNextVal first" when the session has none for the field.
    int64_t LastAutoincValue(int32_t fieldNo) override;
    void BeginBatchUpdate() override;
    void EndBatchUpdate() override;
    void CancelBatchUpdate() override;
    // NOT NULL and CHECK constraints against FCurrentRecordBuffer; the
    // first failure is described in FErrorMessage.
    bool CheckConstraints(bool toInsert) override;

    TDIZFakeRecordBitmap* FakeBitmap() const { return static_cast<TDIZFakeRecordBitmap*>(FRecordBitmap.get()); }
    int TableDataLocks = 0;

    using TDIZCursor::InitRecordBufferLayout;

protected:
    void CopyBLOBFieldValue(int32_t srcTableFieldNo, TDIZCursor& destCursor, int32_t destTableFieldNo) override;

private:
    TDIZFakeSession& FakeSession() const { return *static_cast<TDIZFakeSession*>(FSession); }
    TDIZFakeTable& OpenTable() const;  // the table of an open cursor
    TDIZFakeTable& ExistingTable(int32_t notFoundCode) const;
    void RefreshDefinitionCopies();
    void AssignObjectIDs(TDIZFakeTable& table);
    // Rows visible through the record filter, in the current order: the
    // current index's keys (nulls first, descending columns reversed, ties
    // by record identifier), or physical order.
    std::vector<size_t> VisibleRows();
    const TDIZIndexDef* CurrentIndex() const;
    // Two records by the first columnCount key columns of the current index.
    int CompareKeys(const uint8_t* left, const uint8_t* right, int32_t columnCount) const;
    int CompareOrder(const uint8_t* left, const TDIZPageItemID& leftID, const uint8_t* right,
                     const TDIZPageItemID& rightID) const;
    bool LoadRow(size_t rowIndex);
    int64_t FindRow(const TDIZPageItemID& id) const;
    void FillAutoincValues(TDIZFakeTable& table);
};

}  // namespace engine
