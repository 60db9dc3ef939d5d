/*
 * Exercises BLOB storage through a disk blob manager that works on in-memory pages, checking raw
 * page bytes as well as values read back. A value travels from a descriptor or stream into the
 * record buffer's cache entry, WriteBlob moves it to pages, and ApplyChanges commits them so that
 * page images and page counts can be inspected. Reading takes the way back through the cache
 * entry, which has to be freed before Close accepts the manager. The cases cover the border
 * between small and large values, page allocation and failures within it, item ids, references
 * with id 255, damaged page lists, and compressed or emptied values.
 */
#include "engine/storage/blob_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/blob_codec_support.h"
#include "engine/storage/file_format.h"
#include "engine/storage/records_test_support.h"

using namespace engine;
using enum TDIZAdvancedFieldType;
using records_test::CodeOf;
using records_test::DefineFields;
using records_test::MemoryPages;

namespace {

constexpr int32_t S = 0;
// Start of the page data inside a raw page image. Offsets from PageData() count from 0, so a check
// on an image adds this. It is 40 here: 4096-byte pages carry 4056 data bytes and 256-byte pages
// carry 216.
constexpr size_t H = kDiskPageHeaderSize;

// The same length and seed give the same bytes on each call, so a test can rebuild an expected
// value instead of keeping it, as with Bytes(100, 12) for the third record.
std::vector<uint8_t> Bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// Memory pages that remember the sizes of the AddPages calls.
class BatchCountingPages : public MemoryPages {
public:
    using MemoryPages::MemoryPages;
    std::vector<TDIZPage*> AddPages(int32_t sessionID, uint16_t pageType, int32_t count) override
    {
        // Recorded before the base call, so a call that throws is counted too; a test that looks
        // at one store must clear the list or read its last element.
        Batches.push_back(count);
        return MemoryPages::AddPages(sessionID, pageType, count);
    }
    std::vector<int32_t> Batches;
};

// Fixture with a table of two fields, where field 1 is the BLOB under test. A test calls Make
// first, since nothing but the field manager exists before it.
class Blobs : public records_test::EngineMemory {
protected:
    void Make(uint16_t pageSize = 4096)
    {
        PM = std::make_unique<BatchCountingPages>(pageSize);
        // The fields must be defined before the record manager is initialised, because Init takes
        // the buffer sizes that follow from them.
        DefineFields(FM.FieldDefs(), {{"Id", aftInteger}, {"Bild", aftBlob}});
        RM = std::make_unique<TDIZDiskRecordManager>(PM.get(), &FM, 4);
        RM->Init(FM.MemoryRecordBufferSize(), FM.DiskRecordBufferSize(), 2);
        RM->CreateRecordPageIndex(S);
        BM = std::make_unique<TDIZDiskBlobManager>(PM.get(), &FM, RM.get());
        BM->CreateBlobPageIndex(S);
        // Commits the new indexes, so a later ApplyChanges or CancelChanges concerns the test's
        // own pages and page counts start from a settled state.
        PM->ApplyChanges(S);
    }
    void TearDown() override
    {
        // The blob manager holds plain pointers to the record and page managers, so it goes first
        // and the pages last, all before the base class tears down.
        BM.reset();
        RM.reset();
        PM.reset();
        records_test::EngineMemory::TearDown();
    }
    std::vector<uint8_t> Rec() { return std::vector<uint8_t>(size_t(FM.MemoryRecordBufferSize()), 0); }
    // Sets the field's stored bytes and posts them.
    TDIZPageItemID Store(std::vector<uint8_t>& rec, const std::vector<uint8_t>& stored, int64_t size = -1)
    {
        // A negative size means the uncompressed size equals the stored length. The block count is
        // a fixed 1, since the bytes are stored as given and not decompressed here.
        TDIZPartialTemporaryBLOBDescriptor d {1, size < 0 ? int64_t(stored.size()) : size, int64_t(stored.size())};
        BM->SetDirectBlobInfoFromRecordBuffer(rec.data(), 1, d, stored.data());
        BM->WriteBlob(S, rec.data(), 1);
        // Posting must use up the cache entry; one left behind would make Close fail with 20150.
        EXPECT_EQ(BM->CacheEntry(rec.data(), 1), nullptr);
        PM->ApplyChanges(S);
        return BM->StoredID(rec.data(), 1);
    }
    std::vector<uint8_t> Load(std::vector<uint8_t>& rec)
    {
        TDIZPartialTemporaryBLOBDescriptor d {};
        const uint8_t* data = nullptr;
        BM->GetDirectBlobInfoFromRecordBuffer(S, rec.data(), 1, d, data);
        // Copied out before the cache entry is freed, so nothing depends on the data pointer
        // afterwards.
        std::vector<uint8_t> out(data, data + d.CompressedSize);
        BM->FreeBlobCache(rec.data(), 1, true);
        return out;
    }

    std::unique_ptr<BatchCountingPages> PM;
    TDIZBaseFieldManager FM;
    std::unique_ptr<TDIZDiskRecordManager> RM;
    std::unique_ptr<TDIZDiskBlobManager> BM;
};

TEST_F(Blobs, SmallAndLargeFormsByOffsets)
{
    Make();
    auto r1 = Rec(), r2 = Rec(), r3 = Rec();
    // With 4056 data bytes, 4031 + 24 = 4055 is the last small size and 4032 + 24 = 4056 the first
    // large one. The third value fills its first page (4056 - 32 = 4024) and a second page (4056)
    // to the last byte.
    auto small = Bytes(4031, 1), large = Bytes(4032, 2), exact = Bytes(4024 + 4056, 3);
    TDIZPageItemID s = Store(r1, small);
    TDIZPageItemID l = Store(r2, large);
    TDIZPageItemID e = Store(r3, exact);
    EXPECT_NE(s.PageItemNo, LargeBlobItemID);  // 4031 + 24 < 4056
    EXPECT_EQ(l.PageItemNo, LargeBlobItemID);

    // The entry starts after the two-byte BlobCount, so each header field lies 2 higher than its
    // offset within the entry: StoredSize at 6 + 2 = 8, and the bytes at 22 + 2 = 24.
    const std::vector<uint8_t>& sp = PM->Image(s.PageNo);
    EXPECT_EQ(GetU16(&sp[8]), ptTableBlob);
    EXPECT_EQ(GetU16(&sp[H]), 1);  // BlobCount
    EXPECT_EQ(GetU16(&sp[H + 2]), s.PageItemNo);  // ItemID
    EXPECT_EQ(GetI32(&sp[H + 4]), 1);  // NumBlocks
    EXPECT_EQ(int64_t(GetU64(&sp[H + 8])), 4031);  // StoredSize
    EXPECT_EQ(std::memcmp(&sp[H + 24], small.data(), small.size()), 0);

    // 4032 bytes: 4024 on the first page from offset 32, 8 on the second,
    // the two-entry page list right after them at offset 8.
    const std::vector<uint8_t>& first = PM->Image(l.PageNo);
    EXPECT_EQ(int64_t(GetU64(&first[H + 6])), 4032);
    int32_t listPage = GetI32(&first[H + 22]);
    EXPECT_EQ(GetU16(&first[H + 26]), 8);
    EXPECT_EQ(GetI32(&first[H + 28]), 2);
    EXPECT_EQ(std::memcmp(&first[H + 32], large.data(), 4024), 0);
    // The page list shares the last data page, so the page named by the list info is also the
    // second data page, and the list's second entry names the very page it stands on.
    const std::vector<uint8_t>& second = PM->Image(listPage);
    EXPECT_EQ(std::memcmp(&second[H], large.data() + 4024, 8), 0);
    EXPECT_EQ(GetI32(&second[H + 8]), l.PageNo);
    EXPECT_EQ(GetI32(&second[H + 12]), listPage);

    // Data ending exactly at a page end: the list goes to a new page.
    const std::vector<uint8_t>& ef = PM->Image(e.PageNo);
    // PageCount covers data pages only: two here, although the value occupies three pages with its
    // separate list page.
    EXPECT_EQ(GetI32(&ef[H + 28]), 2);
    EXPECT_EQ(GetU16(&ef[H + 26]), 0);
    int32_t elist = GetI32(&ef[H + 22]);
    EXPECT_EQ(GetI32(&PM->Image(elist)[H]), e.PageNo);
    EXPECT_EQ(BM->BlobPageIndex().GetBlobPageAllocatedSpace(S, l.PageNo), -1);  // large pages are not listed

    EXPECT_EQ(Load(r1), small);
    EXPECT_EQ(Load(r2), large);
    EXPECT_EQ(Load(r3), exact);

    // Deleting gives every page back.
    size_t before = PM->Store.size();
    BM->DeleteBlobs(S, r2.data());
    BM->DeleteBlobs(S, r3.data());
    BM->DeleteBlobs(S, r1.data());
    PM->ApplyChanges(S);
    // Two pages for the 4032-byte value, three for the exact fit with its list page, and one small
    // page that is given back once its only entry is gone.
    EXPECT_EQ(PM->Store.size(), before - 2 - 3 - 1);
    BM->Close();
}

// Every size of a large value from the smallest up past a dozen pages:
// its pages come from one AddPages call that asks for exactly the pages
// the layout fills (deleting the value gives every one of them back), and
// a call that fails part way leaves nothing of the value in the
// transaction; the value then goes in at the next try.
TEST_F(Blobs, ALargeValueTakesItsPagesInOneCallOfExactlyItsSize)
{
    Make(256);
    const int32_t d = 256 - int32_t(H);
    // The first size is 216 - 24 = 192, the smallest that is no longer small. Stepping by single
    // bytes puts the end of the data at every position of a page, including those where the list
    // starts on a new page or runs over into a chained one.
    for (int32_t size = d - 24; size <= 12 * d + 8; ++size) {
        SCOPED_TRACE(size);
        auto rec = Rec();
        const auto value = Bytes(size_t(size), unsigned(size));
        const size_t pagesBefore = PM->Store.size();
        const int32_t nextBefore = PM->Next;
        PM->Batches.clear();
        ASSERT_EQ(Store(rec, value).PageItemNo, LargeBlobItemID);
        ASSERT_EQ(PM->Batches.size(), 1u);
        // Next is the page number counter, so a page added singly would move it further than the
        // recorded batch.
        ASSERT_EQ(PM->Next - nextBefore, PM->Batches[0]) << "no page added outside the call";
        ASSERT_EQ(PM->Store.size(), pagesBefore + size_t(PM->Batches[0]));
        ASSERT_EQ(Load(rec), value);
        BM->DeleteBlobs(S, rec.data());
        PM->ApplyChanges(S);
        // A page requested beyond what the layout fills would be on no list, DeleteBlobs could not
        // find it, and the count would stay too high.
        ASSERT_EQ(PM->Store.size(), pagesBefore) << "every page allocated belongs to the value";
    }

    // Six pages: 184 bytes on the first, 216 on four more, 32 and the
    // page list on the sixth.
    const auto value = Bytes(size_t(5 * d), 7);
    for (int64_t failAt = 1; failAt <= 6; ++failAt) {
        SCOPED_TRACE(failAt);
        auto rec = Rec();
        const size_t pagesBefore = PM->Store.size();
        // FailAt is an absolute access number, hence the current count plus the step; each round
        // lets the write get one access further before it fails.
        PM->FailAt = PM->Accesses + failAt;
        TDIZPartialTemporaryBLOBDescriptor desc {1, int64_t(value.size()), int64_t(value.size())};
        BM->SetDirectBlobInfoFromRecordBuffer(rec.data(), 1, desc, value.data());
        EXPECT_EQ(CodeOf([&] { BM->WriteBlob(S, rec.data(), 1); }), 10469);
        PM->FailAt = -1;
        // Checked without a CancelChanges in between: WriteBlob itself has to take back the pages
        // it had added.
        EXPECT_FALSE(PM->HasChanges(S)) << "no page of the failed call stays in the transaction";
        // The value is not set again, so this works only because the failed write left the
        // modified cache entry in the record.
        BM->WriteBlob(S, rec.data(), 1);
        PM->ApplyChanges(S);
        EXPECT_EQ(PM->Batches.back(), 6);
        EXPECT_EQ(PM->Store.size(), pagesBefore + 6);
        EXPECT_EQ(Load(rec), value);
        BM->DeleteBlobs(S, rec.data());
        PM->ApplyChanges(S);
    }
    BM->Close();
}

TEST_F(Blobs, ItemIdsAreStableAndNever255)
{
    Make();
    std::vector<std::vector<uint8_t>> recs(3, Rec());
    std::vector<TDIZPageItemID> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(Store(recs[size_t(i)], Bytes(100, unsigned(10 + i))));
    EXPECT_EQ(ids[0].PageNo, ids[2].PageNo);
    EXPECT_EQ(ids[0].PageItemNo, 0);
    EXPECT_EQ(ids[2].PageItemNo, 2);
    // Each entry takes 22 + 100 = 122 bytes; the index counts entries without the two-byte
    // BlobCount.
    EXPECT_EQ(BM->BlobPageIndex().GetBlobPageAllocatedSpace(S, ids[0].PageNo), 3 * 122);
    BM->DeleteBlob(S, recs[1].data(), 1);
    PM->ApplyChanges(S);
    const std::vector<uint8_t>& p = PM->Image(ids[0].PageNo);
    EXPECT_EQ(GetU16(&p[H]), 2);
    EXPECT_EQ(GetU16(&p[H + 2]), 0);
    EXPECT_EQ(GetU16(&p[H + 2 + 122]), 2);  // the third entry moved down, its id kept
    for (size_t i = 2 + 2 * 122; i < 2 + 3 * 122; ++i)
        EXPECT_EQ(p[H + i], 0) << "freed bytes are cleared";
    auto r = Rec();
    EXPECT_EQ(Store(r, Bytes(50, 20)).PageItemNo, 3);  // from BlobCount 2 up past 2
    EXPECT_EQ(Load(recs[2]), Bytes(100, 12));

    // Ids climb past 254 without ever taking 255.
    MemoryPages big(16384);
    TDIZPage* page = big.AddPage(S, ptTableBlob);
    TDIZSmallBlobPage sp(page);
    std::set<uint16_t> seen;
    TDIZBlobCacheEntry empty;
    for (int i = 0; i < 300; ++i) {
        TDIZPageItemID id;
        sp.AddBlob(empty, id);
        seen.insert(id.PageItemNo);
    }
    EXPECT_EQ(seen.size(), 300u);
    EXPECT_EQ(seen.count(255), 0u);
    // 300 ids from 0 upwards with 255 left out are 0 to 254 (255 ids) and 256 to 300 (45 ids), so
    // the highest is 300.
    EXPECT_EQ(*seen.rbegin(), 300);
    big.PutPage(page);
    big.CancelChanges(S);
}

TEST_F(Blobs, OlderFilesWithItemId255)
{
    Make();
    // A small entry with id 255, as an older file may hold it.
    auto small = Rec();
    TDIZPageItemID s = Store(small, Bytes(40, 5));
    {
        TDIZPage* page = PM->GetPage(S, s.PageNo, ptTableBlob, true);
        // Overwrites the ItemID of the first entry, right after BlobCount. It has to be patched in
        // by hand because AddBlob does not hand out 255.
        PutU16(page->PageData() + 2, 255);
        page->IsDirty = true;
        PM->PutPage(page);
        PM->ApplyChanges(S);
    }
    // A fresh record is built because the one used for storing still holds the old id. Its cache
    // handle stays 0, so Load has to go to the pages.
    auto legacy = Rec();
    uint8_t* f = legacy.data() + FM.FieldDefs().GetFieldDef(1)->MemoryOffset();
    PutI32(f, s.PageNo);
    PutU16(f + 4, 255);
    EXPECT_EQ(Load(legacy), Bytes(40, 5));
    // A large value referred to with id 255.
    auto large = Rec();
    // 9000 bytes split into 4024 + 4056 + 920, and the three list entries follow at offset 920 of
    // the third page. Three pages go with this value and one with the small entry, four in all.
    TDIZPageItemID l = Store(large, Bytes(9000, 6));
    auto legacyLarge = Rec();
    f = legacyLarge.data() + FM.FieldDefs().GetFieldDef(1)->MemoryOffset();
    PutI32(f, l.PageNo);
    PutU16(f + 4, 255);
    EXPECT_EQ(Load(legacyLarge), Bytes(9000, 6));
    size_t pages = PM->Store.size();
    BM->DeleteBlob(S, legacyLarge.data(), 1);
    BM->DeleteBlob(S, legacy.data(), 1);
    PM->ApplyChanges(S);
    EXPECT_EQ(PM->Store.size(), pages - 4);  // three data pages, one list page; the small page
}

TEST_F(Blobs, ADamagedPageListNeverFreesForeignPages)
{
    Make();
    // A record page of the table, and a large value whose list is then
    // damaged to name that page.
    auto row = Rec();
    TDIZPageItemID rid;
    RM->AddRecord(S, row.data(), rid);
    auto rec = Rec();
    // 5000 bytes put 4024 on the first page and 976 on the second, with the list behind them at
    // offset 976.
    TDIZPageItemID l = Store(rec, Bytes(5000, 7));
    int32_t listPage = GetI32(&PM->Image(l.PageNo)[H + 22]);
    uint16_t listOffset = GetU16(&PM->Image(l.PageNo)[H + 26]);
    {
        TDIZPage* page = PM->GetPage(S, listPage, ptTableBlob, true);
        // Replaces the second list entry, which named the second data page, by the record page;
        // the first entry stays valid, so only a check of each listed page finds the damage.
        PutI32(page->PageData() + listOffset + 4, rid.PageNo);
        page->IsDirty = true;
        PM->PutPage(page);
        PM->ApplyChanges(S);
    }
    EXPECT_EQ(CodeOf([&] { BM->DeleteBlob(S, rec.data(), 1); }), 20162);
    PM->CancelChanges(S);
    EXPECT_EQ(PM->Store.count(rid.PageNo), 1u);
    EXPECT_EQ(PM->Store.count(l.PageNo), 1u);
    EXPECT_EQ(CodeOf([&] { Load(rec); }), 20162);
}

TEST_F(Blobs, CompressedRoundTripsAndEmptiedValues)
{
    Make();
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += "Rechnung " + std::to_string(i) + ": Artikel Schraube M6, Menge 12, 19 % MwSt\n";
    std::vector<uint8_t> plain(text.begin(), text.end());
    struct Case {
        std::vector<uint8_t> Plain;
        uint8_t Algorithm;
        int32_t Block;
    } cases[] = {{plain, 1, 65536},
                 {std::vector<uint8_t>(plain.begin(), plain.begin() + 700), 1, 1024},
                 {Bytes(5000, 9), 0, 4096}};
    for (const Case& c : cases) {
        records_test::CompressedValue v = records_test::Compress(c.Plain, c.Algorithm, 6, c.Block);
        auto rec = Rec();
        rtl::TMemoryStream stored;
        stored.WriteBuffer(v.Bytes.data(), int64_t(v.Bytes.size()));
        TDIZBLOBDescriptor d {};
        d.NumBlocks = v.NumBlocks;
        d.UncompressedSize = v.Size;
        BM->CopyBlobFromStreamToRecordBuffer(rec.data(), 1, d, stored, v.Size, true);
        EXPECT_FALSE(IsFieldNull(rec.data(), 1));
        BM->WriteBlobs(S, rec.data());
        PM->ApplyChanges(S);
        if (c.Algorithm == 1 && c.Plain.size() > 100000) {
            EXPECT_LT(v.Bytes.size(), c.Plain.size() / 3);
        }  // stored compressed
        rtl::TMemoryStream back;
        TDIZBLOBDescriptor got {};
        BM->CopyBlobFromRecordBufferToStream(S, rec.data(), 1, got, back);
        BM->FreeBlobCache(rec.data(), 1, false);
        records_test::CompressedValue r;
        r.NumBlocks = got.NumBlocks;
        r.Size = got.UncompressedSize;
        r.Bytes.resize(size_t(back.Size()));
        // Writing left the position at the end of the stream; without the rewind there would be
        // nothing to read.
        back.SetPosition(0);
        back.ReadBuffer(r.Bytes.data(), int64_t(r.Bytes.size()));
        EXPECT_EQ(r.Bytes, v.Bytes);
        EXPECT_EQ(records_test::Decompress(r, c.Algorithm, 6, c.Block), c.Plain);

        // Emptied and posted: the stored value is gone, no cache entry left.
        size_t pages = PM->Store.size();
        TDIZPartialTemporaryBLOBDescriptor none {0, 0, 0};
        BM->SetDirectBlobInfoFromRecordBuffer(rec.data(), 1, none, nullptr);
        EXPECT_TRUE(IsFieldNull(rec.data(), 1));
        // The field is already null, but its modified entry must live on until WriteBlob, which
        // needs it to know that the stored value is to be deleted.
        EXPECT_EQ(CodeOf([&] { BM->Close(); }), 20150);  // a modified entry is held
        BM->WriteBlob(S, rec.data(), 1);
        PM->ApplyChanges(S);
        // No other value is stored at this point, so even a small value's page becomes empty and
        // is given back.
        EXPECT_LT(PM->Store.size(), pages);
        EXPECT_EQ(BM->StoredID(rec.data(), 1).PageNo, -1);
        EXPECT_EQ(BM->LiveCacheEntries(), 0);
        BM->Close();
    }
}

}  // namespace
