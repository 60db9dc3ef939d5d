// A BLOB whose stored bytes cannot be what was written reads as a coded
// error, never as another value: every bit of a record's BLOB reference and
// of the stored entry's header (count, item id, block count, sizes) is
// flipped in turn in a plain file, for a small zlib value on a shared page
// and a large one spanning pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/file_format.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/testhelpers/table_operations.h"

using namespace engine;
using namespace table_operations;

namespace {

constexpr int64_t kFirstPage = kDBHeaderSize + kCryptoHeaderSize + kLockedBytesSize + kObjectIDSize;
constexpr int64_t P = damaged_file::kPageSize;

TEST(BlobReferenceDamage, EveryFlippedBitOfAReferenceOrEntryHeaderReadsAsACodedError)
{
    CreateDatabaseDataList();
    storage_test::ScratchDir dir;
    const std::string path = dir.File("blobs.db");
    damaged_file::InstantWaits waits;
    {
        TDIZLocalSession creator;
        damaged_file::Configure(creator, path, "", false, &waits);
        creator.CreateDatabase();
    }
    struct Case {
        int32_t Nr;
        Bytes Value;
    };
    const std::vector<Case> cases = {{1, blob_test::Value(279, 5)}, {2, blob_test::Value(5000, 6)}};
    {
        TDIZLocalSession s;
        Connect(s, path, &waits, false, true);
        TDIZFieldDefs fields;
        TDIZIndexDefs indexes;
        DefineAuftrag(fields, indexes);
        cursor_test::CreateTable(s, "Auftrag", fields, indexes);
        BlobCursor c(s, "Auftrag");
        c.Open();
        for (const Case& k : cases)
            ASSERT_EQ(c.Insert(k.Nr, {{kNotiz, k.Value}}), 0);
        c.c.CloseTable();
        s.SetConnected(false);
    }
    const std::vector<uint8_t> good = storage_test::ReadAll(path);

    // Where the bytes lie: each BLOB page's entry header, and the 6-byte
    // references (page, item) in the record pages.
    std::vector<int64_t> places;
    std::vector<std::pair<int32_t, uint16_t>> ids;
    const int64_t pages = (int64_t(good.size()) - kFirstPage) / P;
    for (int64_t p = 0; p < pages; ++p) {
        const uint8_t* page = good.data() + kFirstPage + p * P;
        if (GetU16(page + page_header::PageType) != ptTableBlob)
            continue;
        const uint8_t* data = page + kDiskPageHeaderSize;
        const bool large = GetI32(data + 22) != 0 && GetU16(data) != 1;
        ids.push_back({int32_t(p), large ? uint16_t(0xFFFF) : GetU16(data + 2)});
        for (int64_t at = 0; at < (large ? 22 : 24); ++at)
            places.push_back(kFirstPage + p * P + kDiskPageHeaderSize + at);
    }
    for (int64_t p = 0; p < pages; ++p) {
        const uint8_t* page = good.data() + kFirstPage + p * P;
        if (GetU16(page + page_header::PageType) != ptTableRecord)
            continue;
        for (auto [no, item] : ids)
            for (int64_t at = kDiskPageHeaderSize; at + 6 <= P; ++at)
                if (GetI32(page + at) == no && GetU16(page + at + 4) == item)
                    for (int64_t b = 0; b < 6; ++b)
                        places.push_back(kFirstPage + p * P + at + b);
    }
    ASSERT_GE(places.size(), size_t(22 + 24 + 6));

    int coded = 0;
    for (int64_t at : places) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> bad = good;
            bad[size_t(at)] ^= uint8_t(1 << bit);
            storage_test::WriteAll(path, bad);
            std::filesystem::remove(path + "-journal");
            try {
                TDIZLocalSession s;
                damaged_file::Configure(s, path, "", false, &waits);
                s.SetConnected(true);
                BlobCursor c(s, "Auftrag");
                c.Open();
                for (const Case& k : cases)
                    if (c.Find(k.Nr)) {
                        EXPECT_EQ(c.Get(kNotiz, false), k.Value)
                            << "bit " << bit << " of byte " << at << " flipped: another value without an error";
                    }
            } catch (const EDIZException& e) {
                EXPECT_GE(e.NativeError, 10000) << e.Message();
                ++coded;
            }
        }
    }
    EXPECT_GT(coded, 0);
    FreeDatabaseDataList();
}

}  // namespace
