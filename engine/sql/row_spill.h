// Rows of the relational operators on their way to the result table: stores
// in the order the rows were made, and stable sorts.
//
// A store keeps its rows in memory up to a byte budget; beyond it the rows
// go to an encrypted temporary file of the temporary engine (never, with
// temporary files disabled), so that an operator over millions of rows
// holds a bounded amount of memory.  A sort keeps a run of rows of that
// budget in memory, sorts it, writes it to one such file and finally merges
// the runs; equal rows keep the order they were added in.  A sort that fits
// its budget stays in memory and its rows can be read by number.
//
// Values keep their type, null flag and bytes; a text keeps the bytes up to
// its terminator only (not the rest of the field it was read from).  A row
// read back holds values that borrow its bytes (TDIZVariant::SetData
// without copying).
#pragma once

#include "engine/base/typed_value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class TDIZEncryptedTempFile;

// The byte budget of each store and sort made from now on.  Below 0, the
// default: a tenth of the engine's free memory, at most 64 MiB.
void SetRowSpillBudget(int64_t bytes);
int64_t RowSpillBudget();
// How many stores have moved to a temporary file since the process started.
int64_t RowSpillFileCount();

// One row in the stored form: a header (its byte count, its value count),
// then per value its type, null flag and size and its bytes, each part
// aligned to 8 bytes.
struct TDIZRowBytes {
    std::vector<uint64_t> Words = std::vector<uint64_t>(1);
    size_t Bytes = 8;
    uint32_t Values = 0;
    void Add(const TDIZVariant& value);
    // Writes the header; the row is Words[0 .. Bytes / 8).
    void Seal();
    void Reset()
    {
        Bytes = 8;
        Values = 0;
    }
};

// Takes rows value by value.
class TDIZRowWriter {
public:
    virtual ~TDIZRowWriter() = default;
    virtual void AddValue(const TDIZVariant& value) = 0;
    // An Int64 value (a row number an operator carries along).
    void AddInt64(int64_t value);
    virtual void EndRow() = 0;

private:
    TDIZVariant FInt64;
};

// Reads the rows of a set in order.
class TDIZRowCursor {
public:
    virtual ~TDIZRowCursor() = default;
    // The next row (the set's width of values), null at the end.  A row stays
    // valid until the second call after the one that gave it (so the row
    // before the current one can still be read); the end leaves both valid.
    virtual const TDIZVariant* Next() = 0;
    // The position of the row Next gave last; Seek to it gives it again.
    virtual int64_t Position() const = 0;
    // The next Next gives the row at position (0: the first row).
    virtual void Seek(int64_t position) = 0;
    // The stored form of the row Next gave last (valid as long as the row),
    // or null where the set holds none.
    virtual const uint64_t* StoredRow() const { return nullptr; }
};

class TDIZRowSet {
public:
    virtual ~TDIZRowSet() = default;
    virtual int64_t Count() const = 0;
    virtual size_t Width() const = 0;
    virtual std::unique_ptr<TDIZRowCursor> OpenCursor() = 0;
    // The rows are all in memory.
    virtual bool InMemory() const = 0;
    // Makes RowAt read the rows by number; false when it cannot (the rows
    // are in a file, or a store's decoded values would not fit its budget
    // beside its bytes and besideBytes the caller needs for them as well).
    // A sorted set can always while in memory.
    virtual bool RandomAccess(int64_t besideBytes = 0)
    {
        (void)besideBytes;
        return InMemory();
    }
    // Row i (from 0) after RandomAccess gave true; such rows stay valid as
    // long as the set.
    virtual const TDIZVariant* RowAt(int64_t) const { return nullptr; }
};

// Rows in the order they were added.
class TDIZRowStore final : public TDIZRowSet, public TDIZRowWriter {
public:
    // budget below 0: RowSpillBudget().
    TDIZRowStore(size_t width, bool disableTempFiles, int64_t budget = -1);
    ~TDIZRowStore() override;
    TDIZRowStore(const TDIZRowStore&) = delete;
    TDIZRowStore& operator=(const TDIZRowStore&) = delete;

    void AddValue(const TDIZVariant& value) override;
    void EndRow() override;
    // Appends a whole row (Width values).
    void AddRow(const TDIZVariant* row);
    // Appends a row in the stored form (from StoredRow of a set of the same
    // width): its bytes are copied as they are.
    void AddStoredRow(const uint64_t* row);

    int64_t Count() const override { return FCount; }
    size_t Width() const override { return FWidth; }
    std::unique_ptr<TDIZRowCursor> OpenCursor() override;
    bool InMemory() const override { return FFile == nullptr; }
    // Decodes the rows added so far for RowAt (values that borrow the
    // stored bytes, counted against the budget beside them).
    bool RandomAccess(int64_t besideBytes = 0) override;
    const TDIZVariant* RowAt(int64_t i) const override;

    // The bytes written so far (rows and their headers), and of them the
    // bytes in the file.
    int64_t ByteSize() const { return FSize; }
    int64_t FileBytes() const { return FFileSize; }
    // Null until the rows outgrow the budget.
    TDIZEncryptedTempFile* File() const { return FFile.get(); }
    // Copies count bytes from the store's position; 30931 when the file
    // gives fewer.
    void ReadBytes(int64_t position, void* buffer, int64_t count) const;

private:
    void Append(const void* bytes, int64_t count);
    void MoveBlockToFile();

    size_t FWidth;
    bool FDisableTempFiles;
    int64_t FBudget;
    int64_t FCount = 0;
    int64_t FSize = 0;  // bytes of all rows
    int64_t FFileSize = 0;  // of them, the bytes in the file
    // The bytes from FFileSize on, in blocks of kBlockSize.
    std::vector<std::unique_ptr<uint8_t[]>> FBlocks;
    std::unique_ptr<TDIZEncryptedTempFile> FFile;
    TDIZRowBytes FRow;  // the row being added
    // The decoded rows for RowAt, in chunks of rows; rows that span two
    // blocks are decoded from copies of their bytes.
    std::vector<std::unique_ptr<TDIZVariant[]>> FDecoded;
    std::vector<std::unique_ptr<uint64_t[]>> FSpanning;
    int64_t FDecodedCount = 0;
    int64_t FDecodedAt = 0;  // the position of the first row not decoded
};

// A stable sort: compare answers below 0, 0 or above 0 for two rows.
class TDIZRowSorter final : public TDIZRowWriter {
public:
    using TCompare = std::function<int(const TDIZVariant* a, const TDIZVariant* b)>;
    TDIZRowSorter(size_t width, TCompare compare, bool disableTempFiles, int64_t budget = -1);
    ~TDIZRowSorter() override;
    TDIZRowSorter(const TDIZRowSorter&) = delete;
    TDIZRowSorter& operator=(const TDIZRowSorter&) = delete;

    // Tells that compare orders rows first by the value of this slot, as
    // numbers do (a null below every value; integers of any width by their
    // value, doubles by theirs), descending if so, and the rest only among
    // rows equal there.  A run whose values in the slot are all integers or
    // all doubles is then sorted on keys made of them, and compare only
    // decides between equal keys; alone: the slot decides everything (equal
    // keys keep their order without asking compare).
    void SetLeadingSlot(size_t slot, bool descending, bool alone = false)
    {
        FLeadingSlot = slot;
        FLeadingDescending = descending;
        FLeadingAlone = alone;
    }

    void AddValue(const TDIZVariant& value) override;
    void EndRow() override;
    void AddRow(const TDIZVariant* row);

    // The rows in order; the sorter is empty afterwards.
    std::unique_ptr<TDIZRowSet> Finish();
    // The rows in order, each handed to take (valid during the call): a
    // sort that spilled merges its runs straight into take, without writing
    // the sorted rows once more.  The sorter is empty afterwards.
    using TTake = std::function<void(const TDIZVariant* row)>;
    void FinishInto(const TTake& take);
    // Sorted runs written to the file so far.
    size_t SpilledRunCount() const { return FRuns.size(); }

    class TMemoryRun;

private:
    struct TRun {
        int64_t Start;
        int64_t Count;
    };
    void SpillRun();
    // Merges runs [first, first + count) of from into take, which gets each
    // row with its stored form.
    using TTakeStored = std::function<void(const TDIZVariant* row, const uint64_t* stored)>;
    void MergeRuns(TDIZRowStore& from, const std::vector<TRun>& runs, size_t first, size_t count,
                   const TTakeStored& take);
    // Sorts the last run and, when runs were spilled, merges them down to at
    // most one merge's fan-in.
    void PrepareFinalMerge();

    // Sorts the memory run.
    void SortRun();

    size_t FWidth;
    TCompare FCompare;
    size_t FLeadingSlot = SIZE_MAX;
    bool FLeadingDescending = false;
    bool FLeadingAlone = false;
    bool FDisableTempFiles;
    int64_t FBudget;
    TDIZRowBytes FRow;
    std::unique_ptr<TMemoryRun> FRun;
    std::unique_ptr<TDIZRowStore> FRunStore;
    std::vector<TRun> FRuns;
};

}  // namespace engine
