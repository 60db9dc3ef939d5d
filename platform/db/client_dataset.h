// TClientDataSet: a dataset held entirely in memory.
//
// It is defined by FieldDefs and CreateDataSet (or loaded from a file), keeps
// its records in the order of IndexFieldNames (or of the index named by
// IndexName; insertion order without one), filters by a filter expression
// (filter_expr.h) and OnFilterRecord, follows a master dataset through
// MasterSource/MasterFields, and saves itself to a file of its own format.
// Closing it discards its records.
//
// File format (all integers little-endian):
//
//   magic       8 bytes  "OSTCDS\r\n"
//   version     u16      1
//   flags       u16      0
//   fieldCount  u16
//   per field:  u16 name length, name (UTF-8), u8 field type ordinal,
//               i32 size, i32 precision, u8 attributes (bit 0 required,
//               bit 1 read-only)
//   nextAutoInc i64      next value of the autoincrement fields
//   recordCount u32
//   per record: null bitmap of ceil(fieldCount / 8) bytes (bit set = null,
//               field 0 in bit 0 of byte 0), then each non-null value:
//                 string kinds, memos, BLOBs, bytes: u32 length + bytes
//                   (texts as UTF-8, also the wide kinds)
//                 smallint, word, boolean: 2 bytes; integer, autoinc,
//                   date (day number, day 1 = 0001-01-01), time (ms): 4;
//                 largeint, float, currency, BCD (Currency raw),
//                   date-time (double ms from day 1): 8; timestamp: 16
//   crc32       u32      zlib CRC-32 of every byte before it
//
// Loading checks all of it and reads nothing into the dataset unless the
// whole file is sound.
#pragma once

#include "platform/db/data_links.h"
#include "platform/db/dataset.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace data {

class TFilterExpression;

class TClientDataSet : public TDataSet {
public:
    explicit TClientDataSet(TComponent* owner = nullptr);
    ~TClientDataSet() override;
    const char* ClassName() const override { return "TClientDataSet"; }

    // Creates an empty dataset from FieldDefs (or from persistent fields
    // when there are no definitions) and opens it.
    void CreateDataSet();

    const std::string& IndexFieldNames() const { return FIndexFieldNames; }
    void SetIndexFieldNames(const std::string& names);
    const std::string& IndexName() const { return FIndexName; }
    void SetIndexName(const std::string& name);

    TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
    void SetMasterSource(TDataSource* source);
    const std::string& MasterFields() const { return FMasterLink.FieldNames(); }
    void SetMasterFields(const std::string& names) { FMasterLink.SetFieldNames(names); }
    TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }
    void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);

    // Posts a pending edit, then writes every record (also filtered ones).
    void SaveToFile(const std::string& fileName);
    // Replaces definitions and records by the file's and opens the dataset.
    // A missing, damaged or foreign file raises EDatabaseError and leaves the
    // dataset as it was.
    void LoadFromFile(const std::string& fileName);
    std::string SaveToBytes();
    void LoadFromBytes(const std::string& bytes, const std::string& sourceName = "data packet");

    bool Locate(const std::string& keyFields, const rtl::Variant& keyValues, TLocateOptions options) override;
    rtl::Variant Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                        const std::string& resultFields) override;
    std::unique_ptr<rtl::TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
    bool BookmarkValid(const TBookmark& bookmark) override;
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;

    struct Record;
    struct Buffer;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() const override { return FCursorOpen; }
    void DoOnNewRecord() override;
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    void InternalFirst() override;
    void InternalLast() override;
    void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
    void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
    void InternalGotoBookmark(const uint8_t* bookmark) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    int GetRecordCount() const override;
    int GetRecNo() const override;
    void SetRecNoImpl(int value) override;
    bool InternalSetToRecNo(int recNo) override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalRefresh() override;
    bool GetCanModify() const override { return !FReadOnly; }
    bool GetFieldData(TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    bool GetIsIndexField(const TField* field) const override;
    bool FindRecord(bool restart, bool goForward) override;
    void SetFiltered(bool value) override;
    void SetFilterText(const std::string& text) override;
    void SetFilterOptions(TFilterOptions options) override;
    void SetOnFilterRecord(TFilterRecordEvent handler) override;

    using TDataSet::GetFieldData;
    using TDataSet::SetFieldData;

private:
    struct KeyPart {
        int Def;
        bool Descending;
        bool CaseInsensitive;
    };

    void BuildLayout();
    void BuildOrder();
    void RebuildView();
    bool Accept(const Record& r);
    bool InRange(const Record& r) const;
    bool RecordBefore(const Record* a, const Record* b) const;
    int PositionOf(const Record* r) const;  // -1 when not in the view
    int InsertPosition(const Record* r) const;
    rtl::Variant ValueOf(const Record& r, int def) const;
    void LoadBuffer(Buffer& b, const Record& r);
    Buffer* ActiveBuf() const;
    int LocateIndex(const std::string& keyFields, const rtl::Variant& keyValues, TLocateOptions options);
    void ApplyMasterRange();
    void MasterChanged();
    void MasterDisabled();
    void ParseFilter(const std::string& text, TFilterOptions options, std::unique_ptr<TFilterExpression>& out) const;
    void ResyncKeepCurrent();
    bool PassesFilter(const Record& r, const TFilterExpression* expr);
    std::vector<std::string> DetailKeyNames() const;

    // Structure
    TFieldDefs FDefs {nullptr};  // the structure of the data held
    std::vector<int> FOffsets;  // per definition: offset of its null flag in Record::Data
    std::vector<int> FSizes;  // native value size (0: BLOB)
    std::vector<int> FBlobSlot;  // per definition: index into Record::Blobs, -1 when no BLOB
    int FDataSize = 0;
    int FBlobCount = 0;
    bool FHasData = false;
    bool FCursorOpen = false;
    bool FReadOnly = false;

    // Records
    std::vector<std::unique_ptr<Record>> FRecords;  // insertion order
    std::unordered_map<uint32_t, Record*> FById;
    std::vector<Record*> FView;  // ordered, filtered, in range
    uint32_t FNextId = 1;
    int64_t FNextAutoInc = 1;
    int FCursor = -1;  // -1 before the first, FView.size() after the last
    bool FCursorLost = false;  // the bookmark went to a record not in the view

    // Order
    std::string FIndexFieldNames;
    std::string FIndexName;
    std::vector<KeyPart> FKey;

    // Filter
    std::unique_ptr<TFilterExpression> FFilterExpr;

    // Master-detail
    TMasterDataLink FMasterLink;
    bool FRangeActive = false;
    std::vector<int> FRangeDefs;
    std::vector<rtl::Variant> FRangeValues;

    Buffer* FScratch = nullptr;  // for filters, Lookup
};

}  // namespace data
