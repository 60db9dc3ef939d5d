/*
 * Drives the temporary stores from the bottom up: the encrypted file and stream, then records and
 * pages, then whole tables that use them together. The random file tests mirror each operation in
 * a plain byte vector and compare contents and size. The spill tests give a store a tiny memory
 * budget, so that a handful of records or pages already reaches a file. The searches for plaintext
 * share one pattern: store text built from kSecret, flush, read the raw bytes through the handle
 * and look for pieces of it. The flush has to come first, because a temporary file keeps one chunk
 * in memory that may not be on disk yet.
 */
#include "engine/storage/temporary_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_engine_test_support.h"

using namespace engine;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;
using records_test::CodeOf;

namespace {

constexpr int32_t S = 0;
const std::string kSecret = "Geheimkunde Mustermann, IBAN DE02120300000000202051";

// The raw bytes of a temporary file as they lie on disk.
std::vector<uint8_t> RawBytes(int fd)
{
    // Goes round the file object and its deciphering, so a chunk still held in memory is missing
    // here unless the caller flushed before.
    struct stat st {};
    // EXPECT rather than ASSERT, since a fatal gtest assertion can only stand in a function that
    // returns void.
    EXPECT_EQ(::fstat(fd, &st), 0);
    std::vector<uint8_t> bytes(size_t(st.st_size));
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    return bytes;
}

bool Contains(const std::vector<uint8_t>& hay, const std::string& needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Any 16-byte piece of the secret would show a leak as well.
bool ContainsAnyPiece(const std::vector<uint8_t>& hay, const std::string& secret)
{
    // Pieces start 8 bytes apart and overlap by half. The 51 bytes of kSecret give five, at 0, 8,
    // 16, 24 and 32; the last three bytes lie in none. A secret shorter than 16 bytes would give
    // no piece at all and the answer false.
    for (size_t i = 0; i + 16 <= secret.size(); i += 8)
        if (Contains(hay, secret.substr(i, 16)))
            return true;
    return false;
}

void ExpectPrivateUnnamedFile(int fd)
{
    struct stat st {};
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(::fstat(fd, &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u) << "the file has no name left in the folder";
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

class TemporaryEngine : public records_test::EngineMemory {};

// --- the encrypted file ---------------------------------------------------------

TEST_F(TemporaryEngine, EncryptedFileReadsBackWhatWasWrittenAndHoldsNoPlaintext)
{
    TDIZEncryptedTempFile file;
    ExpectPrivateUnnamedFile(file.Handle());
    std::vector<uint8_t> model;
    // The fixed seed makes a failing step number repeatable. Of the ten values drawn per step,
    // seven write, one sets the size and two read.
    std::mt19937 rng(9);
    for (int step = 0; step < 400; ++step) {
        int what = int(rng() % 10);
        if (what < 7) {
            int64_t offset = int64_t(rng() % 30000);
            std::string data = kSecret.substr(0, 1 + rng() % kSecret.size());
            // About a third of the writes become one or two chunks of a single letter. Their
            // offset is seldom a multiple of 4096, so they usually cover parts of chunks at both
            // ends, and the repeated letter is what the search for 64 times 'a' below relies on.
            if (rng() % 3 == 0)
                data.assign(size_t(TDIZEncryptedTempFile::kChunkSize * (1 + rng() % 2)), char('a' + rng() % 26));
            ASSERT_EQ(file.WriteAt(offset, data.data(), int64_t(data.size())), int64_t(data.size()));
            // A write past the end fills the gap in the model with zeros, which the file has to
            // match when it is read.
            if (model.size() < size_t(offset) + data.size())
                model.resize(size_t(offset) + data.size(), 0);
            std::memcpy(model.data() + offset, data.data(), data.size());
        } else if (what < 8) {
            int64_t size = int64_t(rng() % 32000);
            ASSERT_TRUE(file.SetSize(size));
            // Shrinking and later growing the model turns the cut bytes into zeros, so the file
            // must not bring old content back either.
            model.resize(size_t(size), 0);
        } else {
            int64_t offset = int64_t(rng() % 32000);
            int64_t count = int64_t(rng() % 9000);
            std::vector<uint8_t> got(static_cast<size_t>(count));
            // The short count expected at the end of the file: with 10000 bytes, reading 5000 at
            // 9000 gives 1000. An offset of 12000 would give -2000, which becomes 0.
            int64_t want = std::max<int64_t>(0, std::min<int64_t>(count, int64_t(model.size()) - offset));
            ASSERT_EQ(file.ReadAt(offset, got.data(), count), want) << "step " << step;
            ASSERT_EQ(0, std::memcmp(got.data(), model.data() + offset, size_t(want))) << "step " << step;
        }
        ASSERT_EQ(file.Size(), int64_t(model.size()));
    }
    // The random steps may have overwritten or cut off every copy of the secret. This last write
    // makes sure that the search below has something to find if the file held plain bytes.
    ASSERT_TRUE(file.WriteAt(0, kSecret.data(), int64_t(kSecret.size())));
    ASSERT_TRUE(file.Flush());
    std::vector<uint8_t> raw = RawBytes(file.Handle());
    EXPECT_FALSE(ContainsAnyPiece(raw, kSecret));
    EXPECT_FALSE(Contains(raw, std::string(64, 'a'))) << "runs of one letter show through";
}

TEST_F(TemporaryEngine, EncryptedFileMovesRunsOfWholeChunksAsTheModelSays)
{
    // Runs of whole chunks go past the chunk held in memory: what it held,
    // holes never written and short files must all read as the model.
    constexpr int64_t chunk = TDIZEncryptedTempFile::kChunkSize;
    TDIZEncryptedTempFile file;
    std::vector<uint8_t> model;
    std::mt19937 rng(17);
    auto piece = [&](int64_t size) {
        std::vector<uint8_t> data(static_cast<size_t>(size));
        // Random letters make the chunks differ from each other, so a chunk moved to the wrong
        // place shows up in the comparison, which a uniform filling would hide.
        for (auto& b : data)
            b = uint8_t('A' + rng() % 26);
        return data;
    };
    for (int step = 0; step < 300; ++step) {
        const int what = int(rng() % 10);
        if (what < 4) {  // a run of whole chunks, up to past the batch limit
            const int64_t offset = int64_t(rng() % 40) * chunk;
            // Between 2 and 41 chunks, while one system call moves at most 32; a run of 40
            // therefore cannot go in a single call.
            const std::vector<uint8_t> data = piece(int64_t(2 + rng() % 40) * chunk);
            ASSERT_EQ(file.WriteAt(offset, data.data(), int64_t(data.size())), int64_t(data.size()));
            if (model.size() < size_t(offset) + data.size())
                model.resize(size_t(offset) + data.size(), 0);
            std::copy(data.begin(), data.end(), model.begin() + offset);
        } else if (what < 6) {  // a small write, into the chunk held in memory
            // Leaves a changed chunk in memory that later runs may read or overwrite. A run that
            // ignored it would return old bytes, or have its own bytes replaced when the chunk is
            // written afterwards.
            const int64_t offset = int64_t(rng() % (60 * chunk));
            const std::vector<uint8_t> data = piece(int64_t(1 + rng() % 300));
            ASSERT_EQ(file.WriteAt(offset, data.data(), int64_t(data.size())), int64_t(data.size()));
            if (model.size() < size_t(offset) + data.size())
                model.resize(size_t(offset) + data.size(), 0);
            std::copy(data.begin(), data.end(), model.begin() + offset);
        } else if (what < 7) {
            // Growing the file this way leaves chunks that were never written, which must read as
            // zeros also in the middle of a run.
            const int64_t size = int64_t(rng() % (70 * chunk));
            ASSERT_TRUE(file.SetSize(size));
            model.resize(size_t(size), 0);
        } else {  // aligned runs and ragged ones
            const int64_t offset = rng() % 2 == 0 ? int64_t(rng() % 50) * chunk : int64_t(rng() % (50 * chunk));
            const int64_t count = int64_t(rng() % (45 * chunk));
            std::vector<uint8_t> got(static_cast<size_t>(count));
            const int64_t want = std::max<int64_t>(0, std::min<int64_t>(count, int64_t(model.size()) - offset));
            ASSERT_EQ(file.ReadAt(offset, got.data(), count), want) << "step " << step;
            // The offset can lie beyond the model's end, with want 0. Limiting it to the size
            // keeps the iterator inside the vector.
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + want,
                                   model.begin() + std::min<int64_t>(offset, int64_t(model.size()))))
                << "step " << step;
        }
        ASSERT_EQ(file.Size(), int64_t(model.size()));
    }
    std::string secret;
    // The loop overshoots and the resize cuts back to exactly 12288 bytes, so that the write at
    // the start of chunk 1 consists of three whole chunks and nothing else.
    while (int64_t(secret.size()) < 3 * chunk)
        secret += kSecret;
    secret.resize(size_t(3 * chunk));
    ASSERT_EQ(file.WriteAt(chunk, secret.data(), 3 * chunk), 3 * chunk);
    ASSERT_TRUE(file.Flush());
    EXPECT_FALSE(ContainsAnyPiece(RawBytes(file.Handle()), kSecret));
}

TEST_F(TemporaryEngine, EncryptedStreamMovesToItsFileBeyondTheLimit)
{
    TDIZEncryptedTemporaryStream stream;
    stream.FMemoryLimit = 1000;
    std::string text;
    // Repeating 51 bytes until 5000 are reached gives 5049.
    while (text.size() < 5000)
        text += kSecret;
    ASSERT_EQ(stream.Write(text.data(), 500), 500);
    EXPECT_TRUE(stream.InMemory());
    // This write of 4549 bytes starts in memory and crosses the limit of 1000. The 500 bytes
    // written before have to move to the file as well, which reading back from position 0 proves.
    ASSERT_EQ(stream.Write(text.data() + 500, int64_t(text.size()) - 500), int64_t(text.size()) - 500);
    ASSERT_FALSE(stream.InMemory());
    ExpectPrivateUnnamedFile(stream.File()->Handle());
    std::string back(text.size(), '\0');
    stream.Seek(0, rtl::soBeginning);
    ASSERT_EQ(stream.Read(back.data(), int64_t(back.size())), int64_t(back.size()));
    EXPECT_EQ(back, text);
    stream.File()->Flush();
    EXPECT_FALSE(ContainsAnyPiece(RawBytes(stream.File()->Handle()), kSecret));

    TDIZEncryptedTemporaryStream memoryOnly(true);
    // The limit of 10 is far below the 5049 bytes written; with temporary files disabled it must
    // have no effect.
    memoryOnly.FMemoryLimit = 10;
    memoryOnly.Write(text.data(), int64_t(text.size()));
    EXPECT_TRUE(memoryOnly.InMemory());
}

// --- records --------------------------------------------------------------------

std::vector<uint8_t> Rec(int64_t n, int32_t size)
{
    // The text fills the front, cut to the record size, and the number takes the last 8 bytes, so
    // size must be at least 8. At 80 bytes the two do not touch; at 16 only the first 8 letters of
    // the text remain before the number.
    std::vector<uint8_t> r(size_t(size), 0);
    std::string text = kSecret + " #" + std::to_string(n);
    std::memcpy(r.data(), text.data(), std::min(text.size(), r.size()));
    std::memcpy(r.data() + size - 8, &n, 8);
    return r;
}

TEST_F(TemporaryEngine, RecordsSpillBeyondTheCacheAndReadBack)
{
    const int32_t size = 80;
    EXPECT_EQ(CodeOf([] { TDIZTemporaryRecordManager(0, 10, 1000, false); }), 10124);
    // Room for 3 records in memory, taken in blocks of 2. Records 0 to 2 stay there and record N
    // from 3 on lies at (N - 3) x 80 in the spill file, record 499 at 39680.
    TDIZTemporaryRecordManager rm(size, 10, 2, false, 3);
    std::vector<uint8_t> buf(size);
    for (int64_t n = 0; n < 500; ++n) {
        TDIZPageItemID id;
        ASSERT_TRUE(rm.AddRecord(S, Rec(n, size).data(), id));
        ASSERT_EQ(TDIZTemporaryRecordManager::RecordNumber(id), n);
        // A record just added reads back at once, also from the file.
        ASSERT_TRUE(rm.ReadRecord(S, id, buf.data()));
        ASSERT_EQ(buf, Rec(n, size));
        // Record 3 is the first beyond the cache, so the file must exist from here on and hold
        // exactly one record.
        if (n == 3) {
            EXPECT_EQ(rm.CachedRecordCount(), 3);
            ASSERT_NE(rm.SpillFile(), nullptr);
            EXPECT_EQ(rm.SpillFile()->Size(), size) << "record 3 lies at offset 0 of the spill file";
        }
    }
    EXPECT_EQ(rm.CachedRecordCount(), 3);
    EXPECT_EQ(rm.RecordCount(), 500);

    // Both directions in insertion order.
    TDIZNavigationInfo nav;
    nav.RecordBuffer = buf.data();
    // Set once for the whole walk: nav carries the position from one call to the next, and the
    // buffer receives each record.
    nav.FirstPosition = true;
    nav.GetRecordMode = grmNext;
    for (int64_t n = 0; n < 500; ++n) {
        rm.GetRecordBuffer(S, nav);
        ASSERT_EQ(nav.GetRecordResult, grrOK);
        ASSERT_EQ(buf, Rec(n, size));
    }
    rm.GetRecordBuffer(S, nav);
    EXPECT_EQ(nav.GetRecordResult, grrEOF);
    nav.GetRecordMode = grmPrior;
    // Running into the end leaves the position on record 499, so the first step back answers 498
    // and not 499 again.
    for (int64_t n = 498; n >= 0; --n) {
        rm.GetRecordBuffer(S, nav);
        ASSERT_EQ(nav.GetRecordResult, grrOK);
        ASSERT_EQ(TDIZTemporaryRecordManager::RecordNumber(nav.RecordID), n);
    }
    rm.GetRecordBuffer(S, nav);
    EXPECT_EQ(nav.GetRecordResult, grrBOF);

    // Records are never changed or deleted.
    TDIZPageItemID first = TDIZTemporaryRecordManager::RecordIDOf(0);
    EXPECT_FALSE(rm.UpdateRecord(S, Rec(9, size).data(), first));
    EXPECT_FALSE(rm.DeleteRecord(S, first));
    // Approximate numbers count from 1, so record 0 answers 1. Number 500 is one past the last
    // record, 499, and answers -1.
    EXPECT_EQ(rm.GetApproximateRecNo(S, first), 1);
    EXPECT_EQ(rm.GetApproximateRecNo(S, TDIZTemporaryRecordManager::RecordIDOf(500)), -1);

    // The spilled records are not in the file in the clear.
    ASSERT_TRUE(rm.SpillFile()->Flush());
    ExpectPrivateUnnamedFile(rm.SpillFile()->Handle());
    EXPECT_FALSE(ContainsAnyPiece(RawBytes(rm.SpillFile()->Handle()), kSecret));

    // Emptying must give up the spill file along with the records; the unnamed file vanishes with
    // its handle.
    rm.Empty(S);
    EXPECT_EQ(rm.SpillFile(), nullptr);
    EXPECT_EQ(rm.RecordCount(), 0);
}

TEST_F(TemporaryEngine, RecordIdentifiersAndDisabledFiles)
{
    struct Case {
        int64_t Number;
        int32_t PageNo;
        uint16_t ItemNo;
    };
    // Corners of the 48-bit number. 0xFFFFFFFF fills the page number, which reads as -1 because it
    // is signed; 7 x 2^32 + 5 splits into page 5 and item 7. The way back must widen the page
    // number as unsigned, or the sign of -1 would run over the item number.
    for (const Case& c : {Case {0, 0, 0}, Case {0xFFFFFFFFll, -1, 0}, Case {(int64_t(7) << 32) | 5, 5, 7},
                          Case {(int64_t(1) << 48) - 1, -1, 0xFFFF}}) {
        TDIZPageItemID id = TDIZTemporaryRecordManager::RecordIDOf(c.Number);
        EXPECT_EQ(id.PageNo, c.PageNo);
        EXPECT_EQ(id.PageItemNo, c.ItemNo);
        EXPECT_EQ(TDIZTemporaryRecordManager::RecordNumber(id), c.Number);
    }

    // With temporary files disabled every record stays in memory.
    TDIZTemporaryRecordManager rm(16, 10, 7, true, 3);
    TDIZPageItemID id;
    for (int64_t n = 0; n < 100; ++n)
        ASSERT_TRUE(rm.AddRecord(S, Rec(n, 16).data(), id));
    EXPECT_EQ(rm.SpillFile(), nullptr);
    EXPECT_EQ(rm.CachedRecordCount(), 100);
    // Memory grows by whole blocks of 7 records: 100 records need 15 blocks, which is room for
    // 105.
    EXPECT_EQ(rm.AllocatedRecordCount(), 105);
    std::vector<uint8_t> buf(16);
    ASSERT_TRUE(rm.ReadRecord(S, TDIZTemporaryRecordManager::RecordIDOf(99), buf.data()));
    EXPECT_EQ(buf, Rec(99, 16));
}

// --- pages ----------------------------------------------------------------------

TEST_F(TemporaryEngine, PagesBeyondTheBudgetGoToTheEncryptedPageFile)
{
    TDIZTemporaryPageManager pm(false, 3);
    EXPECT_EQ(pm.PageSize(), 4096);
    EXPECT_EQ(pm.PageHeaderSize(), 0);
    storage_test::RunPageStoreModel(pm, 21, 100);
    ASSERT_NE(pm.PageFile(), nullptr);
    EXPECT_GT(pm.AllocatedPageCount(), 3);

    // Pages 0 and 1 fit the budget of 2 and page 2 is the first to go to the file, which makes the
    // file size below predictable.
    TDIZTemporaryPageManager fresh(false, 2);
    std::vector<int32_t> numbers;
    for (int i = 0; i < 3; ++i) {
        TDIZPage* p = fresh.AddPage(S, ptAny);
        numbers.push_back(p->PageNo);
        std::memcpy(p->PageData(), kSecret.data(), kSecret.size());
        // Marked as changed while the test still holds the page; after PutPage the pointer is not
        // used any more.
        p->IsDirty = true;
        fresh.PutPage(p);
    }
    EXPECT_EQ(numbers, (std::vector<int32_t> {0, 1, 2}));
    ASSERT_NE(fresh.PageFile(), nullptr);
    // File positions follow the page number, so page 2 needs 3 x 4096 = 12288 bytes although pages
    // 0 and 1 are in memory. One and a half times that is 18432.
    EXPECT_EQ(fresh.PageFile()->Size(), 4096 * 3 * 3 / 2) << "the page file grows to 1.5 times what it needs";
    fresh.ApplyChanges(S);
    // A file page number is not handed out again.
    fresh.RemovePage(S, 2);
    fresh.ApplyChanges(S);
    TDIZPage* p = fresh.AddPage(S, ptAny);
    EXPECT_EQ(p->PageNo, 3);
    fresh.PutPage(p);
    fresh.ApplyChanges(S);
    ASSERT_TRUE(fresh.PageFile()->Flush());
    ExpectPrivateUnnamedFile(fresh.PageFile()->Handle());
    EXPECT_FALSE(ContainsAnyPiece(RawBytes(fresh.PageFile()->Handle()), kSecret));
    EXPECT_EQ(CodeOf([&] { fresh.GetPage(S, 2, ptAny, false); }), 10396);

    TDIZTemporaryPageManager memoryOnly(true, 1);
    storage_test::RunPageStoreModel(memoryOnly, 22, 100);
    EXPECT_EQ(memoryOnly.PageFile(), nullptr);
}

TEST_F(TemporaryEngine, IndexOverSpilledPages)
{
    // With two pages in memory, a page file after the load shows that the index really worked
    // across both places.
    TDIZTemporaryPageManager pm(false, 2);
    storage_test::RunIndexLoad(pm, 4000, 5);
    EXPECT_NE(pm.PageFile(), nullptr);
}

}  // namespace

// --- tables -------------------------------------------------------------------

namespace {

using enum TDIZAdvancedFieldType;

// Sets up one table layout for the tests: a name, a number with an index on it, and a BLOB. The
// helpers build rows in the table's memory layout and move BLOB values through the same open and
// write-back calls for each test.
class TemporaryTables : public records_test::EngineMemory {
protected:
    void SetUp() override
    {
        records_test::EngineMemory::SetUp();
        records_test::DefineFields(Fields, {{"Name", aftString, 60}, {"Nr", aftInteger}, {"Memo", aftBlob}});
        TDIZIndexDef* byNr = Indexes.AddCreated();
        byNr->SetName("IX_NR");
        rtl::TStringList names, asc, cs;
        names.Add("Nr");
        // The three lists run in parallel, one entry per index column. DESC makes the index run
        // from the highest Nr to the lowest, which the index walk below checks.
        asc.Add("DESC");
        cs.Add("CASE");
        byNr->AssignByNames(names, asc, cs);
    }
    TDIZTemporaryTableData* NewTable(const char* name, bool disableTempFiles, int64_t records, int64_t pages)
    {
        // The table object goes into the table list of Db and the test only borrows the pointer.
        // The switch for temporary files and the budgets must be set before CreateTable, which
        // makes the stores from them.
        TDIZTemporaryTableData* t = Db.CreateTableData(name);
        t->SetDisableTempFiles(disableTempFiles);
        t->SetMemoryBudget(records, pages);
        t->CreateTable(Fields, Indexes, Constraints);
        return t;
    }
    std::vector<uint8_t> Row(TDIZTemporaryTableData& t, const std::string& name, int32_t nr)
    {
        const TDIZFieldDefs& defs = t.FieldManager()->FieldDefs();
        std::vector<uint8_t> r(size_t(t.FieldManager()->MemoryRecordBufferSize()), 0);
        // Copies no more than the 60 bytes declared for the field, so a long name cannot run into
        // the next one; the rest stays zero.
        std::memcpy(r.data() + defs.GetFieldDef(0)->MemoryOffset(), name.data(), std::min<size_t>(name.size(), 60));
        PutI32(r.data() + defs.GetFieldDef(1)->MemoryOffset(), nr);
        // A new row starts without a BLOB, so its position bytes, still zero, are not taken for a
        // stored value.
        SetFieldNull(r.data(), 2, true);
        return r;
    }
    void WriteBlob(TDIZTemporaryTableData& t, std::vector<uint8_t>& row, const std::string& value)
    {
        // Only the row buffer and the BLOB file change here. A test must therefore call this
        // before InsertRecord, as a stored record cannot be updated afterwards.
        TDIZOpenedBlob blob = t.OpenBlob(row.data(), 2, TDIZBLOBOpenMode::bomWrite, true);
        blob.Blob->Write(value.data(), int64_t(value.size()));
        // Stores the value and puts its position into the row; without this call the row would
        // still have no BLOB.
        t.WriteBLOBFieldToRecordBuffer(row.data(), 2, *blob.Blob, true);
    }
    std::string ReadBlob(TDIZTemporaryTableData& t, const std::vector<uint8_t>& row)
    {
        TDIZOpenedBlob blob = t.OpenBlob(row.data(), 2, TDIZBLOBOpenMode::bomRead, false);
        std::string value(size_t(blob.Blob->Size()), '\0');
        blob.Blob->Read(value.data(), int64_t(value.size()));
        return value;
    }
    static std::string Memo(int i)
    {
        std::string m;
        // At least 6000 bytes with the number repeated throughout, so a mixed-up BLOB differs from
        // the expected one.
        while (m.size() < 6000)
            m += kSecret + " Brief " + std::to_string(i) + ". ";
        return m;
    }

    TDIZTemporaryDatabaseData Db;
    TDIZFieldDefs Fields;
    TDIZIndexDefs Indexes;
    TDIZConstraintDefs Constraints;
};

TEST_F(TemporaryTables, ResultTableSpillsRecordsPagesAndBlobsWithoutPlaintext)
{
    // Five records and one page in memory, so both stores overflow early.
    TDIZTemporaryTableData* t = NewTable("TEMPORARY_TABLE_1", false, 5, 1);
    EXPECT_EQ(CodeOf([&] { Db.CreateTableData("temporary_table_1"); }), 30395);
    // 400 memos of at least 6000 bytes are more than 2.4 million bytes, beyond the stream's
    // default memory limit of 1048576.
    const int count = 400;
    for (int i = 0; i < count; ++i) {
        // The remainder repeats keys: each number from 0 to 36 occurs 10 or 11 times, which gives
        // the index duplicates to keep.
        auto r = Row(*t, kSecret.substr(0, 40) + " " + std::to_string(i), i % 37);
        WriteBlob(*t, r, Memo(i));
        TDIZPageItemID id;
        ASSERT_TRUE(t->InsertRecord(S, r.data(), id));
        ASSERT_EQ(TDIZTemporaryRecordManager::RecordNumber(id), i);
    }
    ASSERT_NE(t->TemporaryRecordManager()->SpillFile(), nullptr);
    ASSERT_NE(t->TemporaryPageManager()->PageFile(), nullptr);
    ASSERT_NE(t->BlobFile(), nullptr);
    ASSERT_FALSE(t->BlobFile()->InMemory());

    // Everything reads back, in insertion order and in index order.
    std::vector<uint8_t> buf(size_t(t->FieldManager()->MemoryRecordBufferSize()));
    TDIZNavigationInfo nav;
    nav.RecordBuffer = buf.data();
    nav.FirstPosition = true;
    nav.GetRecordMode = grmNext;
    for (int i = 0; i < count; ++i) {
        t->GetRecordBuffer(S, nav);
        ASSERT_EQ(nav.GetRecordResult, grrOK);
        ASSERT_EQ(GetI32(buf.data() + t->FieldManager()->FieldDefs().GetFieldDef(1)->MemoryOffset()), i % 37);
        ASSERT_EQ(ReadBlob(*t, buf), Memo(i)) << "record " << i;
    }
    // Cleared completely, since the position of the first walk must not carry over; the record
    // buffer has to be set again for the same reason.
    nav = {};
    nav.IndexID = t->IndexManager()->IndexDefs().GetIndexDefByName("IX_NR")->ObjectID();
    nav.RecordBuffer = buf.data();
    nav.FirstPosition = true;
    nav.GetRecordMode = grmNext;
    // Larger than any Nr in the table, so the first comparison holds.
    int32_t last = 1 << 30;
    int seen = 0;
    for (t->GetRecordBuffer(S, nav); nav.GetRecordResult == grrOK; t->GetRecordBuffer(S, nav), ++seen) {
        int32_t nr = GetI32(buf.data() + t->FieldManager()->FieldDefs().GetFieldDef(1)->MemoryOffset());
        // Equal neighbours are allowed because of the repeated keys. The count after the loop
        // shows that none of them was lost.
        ASSERT_LE(nr, last);
        last = nr;
    }
    EXPECT_EQ(seen, count);

    // Record numbers: 0 and 1 are the first record; no change is accepted.
    TDIZPageItemID id;
    t->SetRecNo(0, id);
    EXPECT_EQ(TDIZTemporaryRecordManager::RecordNumber(id), 0);
    t->SetRecNo(1, id);
    EXPECT_EQ(TDIZTemporaryRecordManager::RecordNumber(id), 0);
    // Record numbers start at 1 and identifiers at 0, so the round trip through an identifier must
    // add back what it took off.
    t->SetRecNo(300, id);
    EXPECT_EQ(t->GetRecNo(id), 300);
    EXPECT_FALSE(t->UpdateRecord(S, buf.data(), id));
    EXPECT_FALSE(t->DeleteRecord(S, id));
    EXPECT_EQ(t->GetBitmapSize(), count);

    // No temporary file holds a record, key or BLOB in the clear.
    TDIZEncryptedTempFile* files[] = {t->TemporaryRecordManager()->SpillFile(), t->TemporaryPageManager()->PageFile(),
                                      t->BlobFile()->File()};
    for (TDIZEncryptedTempFile* f : files) {
        ASSERT_TRUE(f->Flush());
        ExpectPrivateUnnamedFile(f->Handle());
        std::vector<uint8_t> raw = RawBytes(f->Handle());
        // An empty file would pass the search for plaintext without proving anything.
        EXPECT_GT(raw.size(), 0u);
        EXPECT_FALSE(ContainsAnyPiece(raw, kSecret));
    }
    t->DeleteTable(nullptr);
}

TEST_F(TemporaryTables, BlobFileAppendsAndNullValues)
{
    TDIZTemporaryTableData* t = NewTable("T2", false, -1, -1);
    auto r = Row(*t, "A", 1);
    WriteBlob(*t, r, "erster Wert");
    const int64_t afterFirst = t->BlobFile()->Size();
    // The header takes 4 + 8 + 8 = 20 bytes and the text 11, which makes 31: a value this short is
    // stored at its plain length.
    EXPECT_EQ(afterFirst, 20 + int64_t(std::string("erster Wert").size())) << "header and the stored bytes";
    // The row now points to the second value; the bytes of the first stay in the file.
    WriteBlob(*t, r, "zweiter Wert");
    EXPECT_GT(t->BlobFile()->Size(), afterFirst) << "a rewritten value is appended";
    EXPECT_EQ(ReadBlob(*t, r), "zweiter Wert");
    const int64_t size = t->BlobFile()->Size();
    WriteBlob(*t, r, "");
    EXPECT_TRUE(IsFieldNull(r.data(), 2));
    EXPECT_EQ(t->BlobFile()->Size(), size) << "an empty value writes nothing";
    EXPECT_EQ(ReadBlob(*t, r), "");

    // Direct copies carry the stored bytes unchanged.
    WriteBlob(*t, r, "kopiert");
    TDIZPartialTemporaryBLOBDescriptor descriptor;
    std::vector<uint8_t> bytes;
    t->GetDirectBlobData(r.data(), 2, descriptor, bytes);
    // The length of "kopiert", taken from the stored header and not from the copied bytes.
    EXPECT_EQ(int64_t(descriptor.UncompressedSize), 7);
    auto other = Row(*t, "B", 2);
    t->SetDirectBlobData(other.data(), 2, descriptor, bytes);
    EXPECT_EQ(ReadBlob(*t, other), "kopiert");

    // Emptying the table drops its BLOB file; new values are taken again.
    TDIZPageItemID id;
    ASSERT_TRUE(t->InsertRecord(S, r.data(), id));
    // From here on the position in r refers to a file that is gone, so the test goes on with a new
    // row.
    t->EmptyTable();
    EXPECT_EQ(t->BlobFile(), nullptr);
    EXPECT_EQ(t->GetRecordCount(), 0);
    auto fresh = Row(*t, "C", 3);
    WriteBlob(*t, fresh, "nach dem Leeren");
    EXPECT_EQ(ReadBlob(*t, fresh), "nach dem Leeren");

    // A position that lies outside the file is refused.
    int64_t wild = 1 << 30;
    std::memcpy(fresh.data() + t->FieldManager()->FieldDefs().GetFieldDef(2)->MemoryOffset(), &wild, 8);
    EXPECT_EQ(CodeOf([&] { ReadBlob(*t, fresh); }), 10141);
    t->DeleteTable(nullptr);
}

TEST_F(TemporaryTables, DisabledTempFilesKeepEverythingInMemory)
{
    // Budgets of two records and one page would send nearly everything to files; the switch must
    // win over both.
    TDIZTemporaryTableData* t = NewTable("T3", true, 2, 1);
    for (int i = 0; i < 200; ++i) {
        auto r = Row(*t, "Zeile " + std::to_string(i), i);
        WriteBlob(*t, r, Memo(i));
        TDIZPageItemID id;
        ASSERT_TRUE(t->InsertRecord(S, r.data(), id));
    }
    EXPECT_EQ(t->TemporaryRecordManager()->SpillFile(), nullptr);
    EXPECT_EQ(t->TemporaryPageManager()->PageFile(), nullptr);
    EXPECT_TRUE(t->BlobFile()->InMemory());
    std::vector<uint8_t> buf(size_t(t->FieldManager()->MemoryRecordBufferSize()));
    // Record 199 is the last one, far above the budget of 2, and is fetched directly by its
    // identifier.
    ASSERT_TRUE(t->ReadRecord(S, TDIZTemporaryRecordManager::RecordIDOf(199), buf.data()));
    EXPECT_EQ(ReadBlob(*t, buf), Memo(199));
    EXPECT_EQ(CodeOf([&] { NewTable("T4", true, 2, 1)->CreateTable(TDIZFieldDefs(), Indexes, Constraints); }), 10132);
    t->DeleteTable(nullptr);
}

}  // namespace
