// Damaged database files: a small valid file is damaged in many fixed ways
// (byte changes in the headers, page headers and page data, truncation,
// zeroed, swapped and copied pages) and each copy is opened and read the
// way a program reads a file it is handed.  Every damage must end in
// success or in a coded EDIZException, never in a crash, a hang, another
// exception type, a leaked page or a database object left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "engine/base/memory_manager.h"
#include "engine/storage/btree.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/file_format.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/testhelpers/damaged_file_scan.h"

using namespace engine;
using namespace storage_test;
using damaged_file::ScanResult;

namespace {

constexpr int64_t kFirstPage = kDBHeaderSize + kCryptoHeaderSize + kLockedBytesSize + kObjectIDSize;
constexpr int64_t P = damaged_file::kPageSize;

struct Damage {
    std::string Name;
    std::vector<uint8_t> Bytes;
    // Where the damage is: the crypto header, the other file headers, or
    // single pages (also truncation and random flips).
    enum Place { Crypto, Header, Pages } Where = Header;
};

void Put32(std::vector<uint8_t>& b, int64_t at, uint32_t v)
{
    for (int i = 0; i < 4 && at + i < int64_t(b.size()); ++i)
        b[size_t(at + i)] = uint8_t(v >> (8 * i));
}

// The fixed list of damages of a good file, drawn from a fixed seed.
std::vector<Damage> MakeDamages(const std::vector<uint8_t>& good, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<Damage> out;
    Damage::Place where = Damage::Header;
    auto add = [&](std::string name, auto&& change) {
        std::vector<uint8_t> b = good;
        change(b);
        out.push_back({std::move(name), std::move(b), where});
    };
    auto flip = [&](const std::string& what, int64_t at, uint8_t mask) {
        add(what + " byte " + std::to_string(at) + " ^" + std::to_string(mask),
            [&](std::vector<uint8_t>& b) { b[size_t(at)] ^= mask; });
    };
    auto put = [&](const std::string& what, int64_t at, uint32_t v) {
        add(what + " @" + std::to_string(at) + " = " + std::to_string(v),
            [&](std::vector<uint8_t>& b) { Put32(b, at, v); });
    };
    const int64_t pages = (int64_t(good.size()) - kFirstPage) / P;
    const uint32_t interesting[] = {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, uint32_t(pages), uint32_t(pages + 1)};

    // Database header: every byte, and the odd values at every 32-bit place.
    for (int64_t at = 0; at < kDBHeaderSize; ++at)
        flip("db header", at, 0xFF);
    for (int64_t at = 0; at + 4 <= kDBHeaderSize; at += 2)
        for (uint32_t v : interesting)
            put("db header", at, v);
    // Crypto header: its size, algorithm and check fields, and some of the
    // check block.
    where = Damage::Crypto;
    for (int64_t at = kDBHeaderSize; at < kDBHeaderSize + 16; ++at)
        flip("crypto header", at, 0xFF);
    for (int k = 0; k < 12; ++k)
        flip("crypto header", kDBHeaderSize + int64_t(rng() % kCryptoHeaderSize), uint8_t(1u << (rng() % 8)));
    for (int64_t at = kDBHeaderSize + kCryptoHeaderSize - 8; at < kDBHeaderSize + kCryptoHeaderSize; ++at)
        flip("crypto header", at, 0x5A);
    // Lock bytes and the last object id.
    where = Damage::Header;
    for (int64_t at = kDBHeaderSize + kCryptoHeaderSize; at < kFirstPage; ++at)
        flip("lock bytes/object id", at, 0xFF);
    for (uint32_t v : interesting) {
        put("lock byte size", kDBHeaderSize + kCryptoHeaderSize, v);
        put("last object id", kFirstPage - 4, v);
    }

    where = Damage::Pages;
    for (int64_t p = 0; p < pages; ++p) {
        const int64_t at = kFirstPage + p * P;
        const std::string page = "page " + std::to_string(p);
        // Page header: signature, state, type, next page, CRC, cipher,
        // object and record id.
        for (int64_t off : {0, 3, 4, 7, 8, 9, 10, 13, 14, 20, 22, 26, 30})
            flip(page + " header", at + off, 0xFF);
        for (int64_t off : {page_header::State, page_header::NextPageNo, page_header::ObjectID, page_header::RecordID})
            for (uint32_t v : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, uint32_t(pages), uint32_t(p)})
                put(page + " header", at + off, v);
        // Page data: single bytes, and odd 32-bit values at random places.
        for (int k = 0; k < 6; ++k)
            flip(page + " data", at + kDiskPageHeaderSize + int64_t(rng() % (P - kDiskPageHeaderSize)),
                 uint8_t(1 + rng() % 255));
        for (int k = 0; k < 4; ++k)
            put(page + " data", at + kDiskPageHeaderSize + int64_t(rng() % (P - kDiskPageHeaderSize - 4)),
                interesting[rng() % std::size(interesting)]);
        for (int k = 0; k < 2; ++k)
            put(page + " data", at + kDiskPageHeaderSize + 2 * int64_t(rng() % 16),
                interesting[rng() % std::size(interesting)]);
        add(page + " zeroed", [&](std::vector<uint8_t>& b) { std::fill_n(b.begin() + at, P, 0); });
        add(page + " data all 0xFF", [&](std::vector<uint8_t>& b) {
            std::fill_n(b.begin() + at + kDiskPageHeaderSize, P - kDiskPageHeaderSize, 0xFF);
        });
        // Truncated inside and at the edges of the page.
        for (int64_t len : {at - 1, at + 1, at + kDiskPageHeaderSize, at + P / 2})
            add("truncated to " + std::to_string(len), [&](std::vector<uint8_t>& b) { b.resize(size_t(len)); });
        // Swapped with and overwritten by another page.
        const int64_t q = int64_t(rng() % uint64_t(pages));
        if (q != p) {
            const int64_t qa = kFirstPage + q * P;
            add(page + " swapped with page " + std::to_string(q),
                [&](std::vector<uint8_t>& b) { std::swap_ranges(b.begin() + at, b.begin() + at + P, b.begin() + qa); });
            add(page + " overwritten by page " + std::to_string(q),
                [&](std::vector<uint8_t>& b) { std::copy_n(good.begin() + qa, P, b.begin() + at); });
        }
    }
    for (int64_t len : {int64_t(0), int64_t(1), int64_t(40), int64_t(kDBHeaderSize - 1), int64_t(kDBHeaderSize),
                        int64_t(kDBHeaderSize + 100), int64_t(kDBHeaderSize + kCryptoHeaderSize), kFirstPage - 4,
                        kFirstPage - 1, kFirstPage, int64_t(good.size()) - 1})
        add("truncated to " + std::to_string(len), [&](std::vector<uint8_t>& b) { b.resize(size_t(len)); });
    // Several bit flips anywhere at once.
    for (int k = 0; k < 100; ++k) {
        add("random flips " + std::to_string(k), [&](std::vector<uint8_t>& b) {
            int n = 1 + int(rng() % 8);
            for (int i = 0; i < n; ++i)
                b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
        });
    }
    return out;
}

// The damages of the places kept, and of the others as many as make
// maxCases in all, drawn with the seed.
std::vector<Damage> SelectDamages(std::vector<Damage> all, std::initializer_list<Damage::Place> kept, size_t maxCases,
                                  uint32_t seed)
{
    std::vector<Damage> out, drawn;
    for (Damage& d : all)
        (std::find(kept.begin(), kept.end(), d.Where) != kept.end() ? out : drawn).push_back(std::move(d));
    std::mt19937 rng(seed);
    std::shuffle(drawn.begin(), drawn.end(), rng);
    for (Damage& d : drawn) {
        if (out.size() >= maxCases)
            break;
        out.push_back(std::move(d));
    }
    return out;
}

// Aborts the program with the case's name when one case runs for a minute:
// a hang is reported as such instead of as the test program's time-out.
class Watchdog {
public:
    Watchdog()
        : FThread([this] {
              std::unique_lock lock(FMutex);
              uint64_t seen = ~0ull;
              while (!FStop) {
                  if (FCv.wait_for(lock, std::chrono::seconds(60), [this] { return FStop; }))
                      break;
                  if (FTick == seen) {
                      std::fprintf(stderr, "damaged file: no progress for 60 s in case '%s'\n", FCase.c_str());
                      std::abort();
                  }
                  seen = FTick;
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FCv.notify_all();
        FThread.join();
    }
    void Enter(const std::string& name)
    {
        std::lock_guard lock(FMutex);
        FCase = name;
        ++FTick;
    }

private:
    std::mutex FMutex;
    std::condition_variable FCv;
    bool FStop = false;
    uint64_t FTick = 0;
    std::string FCase;
    std::thread FThread;
};

class DamagedFileTest : public ::testing::Test {
protected:
    void SetUp() override { CreateDatabaseDataList(); }
    void TearDown() override { FreeDatabaseDataList(); }

    std::vector<uint8_t> MakeGoodFile(const std::string& password)
    {
        damaged_file::CreateSampleDatabase(path, password, &waits);
        std::vector<uint8_t> good = ReadAll(path);
        Clean();
        return good;
    }
    // Removes the database and whatever the engine put beside it.
    void Clean()
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path))
            std::filesystem::remove_all(entry.path());
    }

    // Opens and scans one damaged copy; answers the fault, empty when the
    // outcome was success or a coded exception and nothing was left behind.
    std::string Run(const Damage& d, const std::string& password, bool multiUser, std::map<int32_t, int>& codes)
    {
        Clean();
        WriteAll(path, d.Bytes);
        const int64_t memoryBefore = EngineMemoryManager->TotalMemAllocated();
        ScanResult r = damaged_file::OpenAndScan(path, password, multiUser, &waits);
        ++codes[r.Outcome == ScanResult::Coded ? r.Code : 0];
        std::string mode = multiUser ? " (multi-user)" : " (single-user)";
        if (r.Outcome == ScanResult::Fault)
            return d.Name + mode + ": " + r.What;
        if (DatabaseDataList()->Count() != 2)
            return d.Name + mode + ": database object left in the list (code " + std::to_string(r.Code) + ")";
        if (EngineMemoryManager->TotalMemAllocated() != memoryBefore)
            return d.Name + mode + ": engine memory not given back (code " + std::to_string(r.Code) + ")";
        return {};
    }

    void RunAll(const std::string& password, std::initializer_list<Damage::Place> kept, size_t maxCases)
    {
        const std::vector<uint8_t> good = MakeGoodFile(password);
        ASSERT_GT(good.size(), size_t(kFirstPage + 8 * P));

        // The undamaged file reads back completely in both modes: 12 + 40
        // records, in physical order and in each of their indexes.
        for (bool multiUser : {false, true}) {
            WriteAll(path, good);
            ScanResult r = damaged_file::OpenAndScan(path, password, multiUser, &waits);
            ASSERT_EQ(r.Outcome, ScanResult::Success) << r.Code << " " << r.What;
            EXPECT_EQ(r.Tables, (std::vector<std::string> {"Kunden", "Posten"}));
            EXPECT_EQ(r.Records, 12 * 2 + 40 * 3);
            EXPECT_EQ(r.SoftErrors, 0);
            Clean();
        }

        const uint32_t seed = password.empty() ? 20261221u : 19700101u;
        const std::vector<Damage> damages = SelectDamages(MakeDamages(good, seed), kept, maxCases, seed);
        std::map<int32_t, int> codes;
        std::vector<std::string> faults;
        Watchdog watchdog;
        for (size_t i = 0; i < damages.size(); ++i) {
            watchdog.Enter(damages[i].Name);
            std::string fault = Run(damages[i], password, i % 2 == 1, codes);
            if (!fault.empty())
                faults.push_back(fault);
        }
        std::ostringstream summary;
        summary << damages.size() << " damaged files; outcomes (0 = read through):";
        for (const auto& [code, count] : codes)
            summary << " " << code << "x" << count;
        std::printf("%s\n", summary.str().c_str());
        for (size_t i = 0; i < std::min<size_t>(faults.size(), 25); ++i)
            ADD_FAILURE() << faults[i];
        EXPECT_EQ(faults.size(), 0u);
    }

    ScratchDir dir;
    std::string path = dir.File("firma.db");
    damaged_file::InstantWaits waits;
};

TEST_F(DamagedFileTest, EveryDamageOfAPlainFileEndsInSuccessOrACodedError)
{
    RunAll("", {Damage::Crypto, Damage::Header}, 650);
}

TEST_F(DamagedFileTest, EveryDamageOfAnEncryptedFileEndsInSuccessOrACodedError)
{
    // Its pages are checked by their CRC: few damages of them get further.
    RunAll("geheim", {Damage::Crypto, Damage::Header}, 400);
}

}  // namespace

namespace {

// Damages that once crashed or ran away, each written into every page of a
// type (into the first page of each internal file for file sizes).
TEST_F(DamagedFileTest, DamagesThatOnceCrashedRaiseTheirCode)
{
    const std::vector<uint8_t> good = MakeGoodFile("");
    const int64_t pages = (int64_t(good.size()) - kFirstPage) / P;
    auto header = [&](int64_t p) { return good.begin() + kFirstPage + p * P; };
    std::vector<bool> continued(size_t(pages), false);
    for (int64_t p = 0; p < pages; ++p) {
        int32_t next = GetI32(&*header(p) + page_header::NextPageNo);
        if (next >= 0 && next < pages)
            continued[size_t(next)] = true;
    }
    struct Row {
        const char* What;
        uint16_t PageType;
        bool FirstOfFileOnly;
        int32_t DataOffset;
        uint32_t Value;
        int Width;
        int32_t Code;
    };
    const Row rows[] = {
        // The entry accessors read and copied outside the page.
        {"index page entry count beyond its page", ptTableIndex, false, btree_page::EntryCount, 0xFFFF, 2, 20028},
        {"index page key size not the tree's", ptTableIndex, false, btree_page::KeyPrefixSize, 0x7FFF, 2, 20028},
        // Sized a list of 2 GB before the read found the file too short.
        {"system directory size beyond the file", ptFileSystemDirectory, true, 5, 0x7FFFFFFF, 4, 30388},
        {"table list size beyond the file", ptTableList, true, 5, 0x7FFFFFF0, 4, 30388},
        {"table metadata unpacked beyond any ratio", ptTableMetaData, true, 5, 0x7FFFFFFF, 4, 30388},
        {"table metadata stored size negative", ptTableMetaData, true, 1, 0x80000000, 4, 30388},
    };
    std::map<int32_t, int> codes;
    for (const Row& row : rows) {
        int hits = 0;
        for (int64_t p = 0; p < pages; ++p) {
            if (GetU16(&*header(p) + page_header::PageType) != row.PageType ||
                (row.FirstOfFileOnly && continued[size_t(p)]))
                continue;
            ++hits;
            Damage d {std::string(row.What) + " (page " + std::to_string(p) + ")", good};
            uint8_t* at = d.Bytes.data() + kFirstPage + p * P + kDiskPageHeaderSize + row.DataOffset;
            for (int i = 0; i < row.Width; ++i)
                at[i] = uint8_t(row.Value >> (8 * i));
            for (bool multiUser : {false, true}) {
                WriteAll(path, d.Bytes);
                ScanResult r = damaged_file::OpenAndScan(path, "", multiUser, &waits);
                EXPECT_EQ(r.Outcome, ScanResult::Coded) << d.Name << ": " << r.What;
                EXPECT_EQ(r.Code, row.Code) << d.Name << (multiUser ? " (multi-user)" : "");
                EXPECT_EQ(Run(d, "", multiUser, codes), "");
            }
        }
        EXPECT_GT(hits, 0) << row.What;
    }
}

}  // namespace

namespace {

// Files the fuzzer once found to run away or to read past a buffer, kept as
// they were found (password "geheim" where one is asked for).  Keys out of
// order sent a scan in index order (or in physical order, over the
// record-page index) back to an earlier entry for ever; a text without its
// terminator in a damaged record or index page was read past its key; a
// header claiming far more pages than the file holds let internal files be
// sized (and a gigabyte allocated) by their damaged stored sizes; a
// sessions file whose stored size lies just below 2 GB overflowed the
// count of its pages.
// Each now ends in its code, single- and multi-user alike.
TEST_F(DamagedFileTest, FilesTheFuzzerFoundEndInTheirCode)
{
    struct Row {
        const char* File;
        int32_t SingleUser;
        int32_t MultiUser;
    };
    const Row rows[] = {
        {"index-order-loop-1363b3b0", 20028, 20028},           {"index-order-loop-13e64370", 20028, 20159},
        {"index-order-loop-162d723b", 20028, 20028},           {"index-order-loop-5c35d464", 20028, 20028},
        {"index-order-loop-6b933dbe", 20028, 20028},           {"index-order-loop-6e463e1f", 20028, 20028},
        {"index-order-loop-82a3a162", 20028, 20028},           {"index-order-loop-95785a56", 20028, 20028},
        {"index-order-loop-99761378", 20028, 20028},           {"index-order-loop-a0bb7f35", 20028, 20028},
        {"index-order-loop-e296c472", 20028, 20028},           {"index-order-loop-e7440059", 20028, 20028},
        {"physical-order-loop-b4152451", 20028, 20028},        {"key-text-overread-1aa7b8f4", 20028, 20028},
        {"key-text-overread-2ebcc5c2", 20310, 20310},          {"metadata-size-beyond-file-9004cbfc", 30388, 30388},
        {"metadata-size-beyond-file-c16a9468", 30388, 30388},  {"directory-size-beyond-file-c387051c", 30388, 30388},
        {"session-file-size-overflow-c95a2aa6", 30446, 30446},
    };
    std::map<int32_t, int> codes;
    for (const Row& row : rows) {
        Damage d {row.File, ReadGzip(std::string(OSTRAFIN_TEST_DATA) + "/damaged_files/" + row.File + ".db.gz")};
        ASSERT_GT(d.Bytes.size(), size_t(kFirstPage)) << row.File;
        // Many were also cut short of their header's page count (or lost
        // their last used page): as found they are refused at open, with
        // the file untouched; with both header values brought within the
        // file their damage is still reached.
        const int64_t inFile = (int64_t(d.Bytes.size()) - kFirstPage) / P;
        const int32_t lastUsed = I32(d.Bytes, 34);
        if (I32(d.Bytes, 30) > inFile || lastUsed < 2) {
            for (bool multiUser : {false, true}) {
                Clean();
                WriteAll(path, d.Bytes);
                ScanResult r = damaged_file::OpenAndScan(path, "geheim", multiUser, &waits);
                EXPECT_EQ(r.Code, I32(d.Bytes, 30) > inFile ? 30930 : 30931)
                    << row.File << (multiUser ? " (multi-user)" : " (single-user)");
                EXPECT_TRUE(ReadAll(path) == d.Bytes) << row.File;
            }
            Put32(d.Bytes, 30, uint32_t(inFile));
            Put32(d.Bytes, 34, uint32_t(std::clamp<int64_t>(lastUsed, 2, inFile - 1)));
        }
        for (bool multiUser : {false, true}) {
            Clean();
            WriteAll(path, d.Bytes);
            ScanResult r = damaged_file::OpenAndScan(path, "geheim", multiUser, &waits);
            EXPECT_EQ(r.Outcome, ScanResult::Coded) << row.File << ": " << r.What;
            EXPECT_EQ(r.Code, multiUser ? row.MultiUser : row.SingleUser)
                << row.File << (multiUser ? " (multi-user)" : " (single-user)");
            EXPECT_EQ(Run(d, "geheim", multiUser, codes), "");
        }
    }
}

}  // namespace

namespace {

// A repair open of every table ends in success or a code as well; damage
// confined to index pages is mended by it: the file then reads back
// completely.
TEST_F(DamagedFileTest, ARepairOpenEndsInSuccessOrACodeAndMendsDamagedIndexPages)
{
    const std::vector<uint8_t> good = MakeGoodFile("");
    const int64_t pages = (int64_t(good.size()) - kFirstPage) / P;
    std::vector<Damage> all = MakeDamages(good, 20261222u);
    // The pages each damage changed.
    auto changedPages = [&](const Damage& d) {
        std::vector<int64_t> changed;
        if (d.Bytes.size() != good.size())
            return std::vector<int64_t> {-1};
        for (size_t i = 0; i < good.size(); ++i)
            if (d.Bytes[i] != good[i]) {
                int64_t p = int64_t(i) < kFirstPage ? -1 : (int64_t(i) - kFirstPage) / P;
                if (changed.empty() || changed.back() != p)
                    changed.push_back(p);
            }
        return changed;
    };
    auto isIndexPage = [&](int64_t p) {
        return p >= 0 && p < pages && GetU16(&good[size_t(kFirstPage + p * P + page_header::PageType)]) == ptTableIndex;
    };
    std::map<int32_t, int> codes;
    std::vector<std::string> faults;
    int mended = 0, others = 0;
    Watchdog watchdog;
    for (size_t i = 0; i < all.size(); ++i) {
        const Damage& d = all[i];
        std::vector<int64_t> changed = changedPages(d);
        const bool indexOnly = !changed.empty() && std::all_of(changed.begin(), changed.end(), isIndexPage);
        if (!indexOnly && i % 5 != 0)
            continue;  // a fifth of the other damages
        watchdog.Enter(d.Name);
        Clean();
        WriteAll(path, d.Bytes);
        const int64_t memoryBefore = EngineMemoryManager->TotalMemAllocated();
        ScanResult r = damaged_file::RepairAndScan(path, "", i % 2 == 1, &waits);
        ++codes[r.Outcome == ScanResult::Coded ? r.Code : 0];
        if (r.Outcome == ScanResult::Fault)
            faults.push_back(d.Name + ": " + r.What);
        else if (DatabaseDataList()->Count() != 2)
            faults.push_back(d.Name + ": database object left in the list");
        else if (EngineMemoryManager->TotalMemAllocated() != memoryBefore)
            faults.push_back(d.Name + ": engine memory not given back");
        else if (indexOnly && (r.Outcome != ScanResult::Success || r.Records != 12 * 2 + 40 * 3 || r.SoftErrors != 0))
            faults.push_back(d.Name + ": not mended (code " + std::to_string(r.Code) + ", " +
                             std::to_string(r.Records) + " records)");
        (indexOnly ? mended : others) += 1;
    }
    std::ostringstream summary;
    summary << mended << " index page damages, " << others << " others; outcomes:";
    for (const auto& [code, count] : codes)
        summary << " " << code << "x" << count;
    std::printf("%s\n", summary.str().c_str());
    for (size_t i = 0; i < std::min<size_t>(faults.size(), 25); ++i)
        ADD_FAILURE() << faults[i];
    EXPECT_GT(mended, 50);
}

}  // namespace

namespace {

// Header values that do not fit the file.  A page count beyond the file's
// length or a last used page below the system directory is refused at
// open with its code, before any page is read and without a byte written;
// other out-of-range values end in their code or open, and a repair open
// of them grows the file by no more than one extent.  The fuzzer's file (a page count of 704
// million and no page in use, in a file cut to 24 pages) once made the
// repair grow the file by hundreds of MB, decrypting page after page; with
// no page in use alone, a repair laid fresh free-space maps over the file
// and cut it to six pages.
TEST_F(DamagedFileTest, HeaderValuesThatDoNotFitTheFileAreRefusedOrRepairedInPlace)
{
    struct Field {
        int32_t At;
        int Width;
        int64_t Value;
        bool FromPageCount = false;  // Value is added to the file's page count
    };
    struct Row {
        const char* What;
        std::vector<Field> Fields;
        int32_t Code;  // 0: opens and repairs; -1: some coded error
    };
    constexpr int32_t kPages = 30, kLastUsed = 34, kExtent = 28, kPageSizeAt = 26;
    const Row rows[] = {
        {"page count one beyond the file", {{kPages, 4, 1, true}}, 30930},
        {"page count far beyond the file", {{kPages, 4, 0x2A00001E}}, 30930},
        {"page count at the largest value", {{kPages, 4, 0x7FFFFFFF}}, 30930},
        {"page count negative", {{kPages, 4, -1}}, 20237},
        {"page count below the pages in use", {{kPages, 4, -8, true}}, 20237},
        {"page count a page short of the file", {{kPages, 4, -1, true}}, 0},
        {"no page in use", {{kLastUsed, 4, -1}}, 30931},
        {"last used page a map page", {{kLastUsed, 4, 1}}, 30931},
        {"last used page at the page count", {{kLastUsed, 4, 0, true}}, 20237},
        {"last used page below the pages in use", {{kLastUsed, 4, 5}}, 0},
        {"pages per extent zero", {{kExtent, 2, 0}}, 20237},
        {"pages per extent 65,288", {{kExtent, 2, 65288}}, 0},
        {"pages per extent 65,288, no free page", {{kExtent, 2, 65288}, {kPages, 4, -5, true}}, 0},
        {"page size doubled", {{kPageSizeAt, 2, 2 * P}}, 30930},
        {"page size largest", {{kPageSizeAt, 2, 65535}}, 30930},
        {"page size halved", {{kPageSizeAt, 2, P / 2}}, -1},
        {"page size zero", {{kPageSizeAt, 2, 0}}, 20237},
    };
    Watchdog watchdog;
    for (const std::string password : {"", "geheim"}) {
        const std::vector<uint8_t> good = MakeGoodFile(password);
        const int64_t pages = (int64_t(good.size()) - kFirstPage) / P;
        ASSERT_EQ(I32(good, kPages), pages);
        for (const Row& row : rows) {
            std::vector<uint8_t> bytes = good;
            for (const Field& f : row.Fields) {
                const int64_t v = f.FromPageCount ? pages + f.Value : f.Value;
                for (int i = 0; i < f.Width; ++i)
                    bytes[size_t(f.At + i)] = uint8_t(uint64_t(v) >> (8 * i));
            }
            for (int pass = 0; pass < 3; ++pass) {
                const bool multiUser = pass == 1, repair = pass == 2;
                const std::string name = std::string(row.What) + (password.empty() ? "" : " (encrypted)") +
                                         (repair      ? ", repair"
                                          : multiUser ? ", multi-user"
                                                      : "");
                watchdog.Enter(name);
                Clean();
                WriteAll(path, bytes);
                ScanResult r = repair ? damaged_file::RepairAndScan(path, password, false, &waits)
                                      : damaged_file::OpenAndScan(path, password, multiUser, &waits);
                const std::vector<uint8_t> after = ReadAll(path);
                if (row.Code == 0) {
                    EXPECT_EQ(r.Outcome, ScanResult::Success) << name << ": " << r.Code << " " << r.What;
                    EXPECT_EQ(r.Records, 12 * 2 + 40 * 3) << name;
                } else {
                    EXPECT_EQ(r.Outcome, ScanResult::Coded) << name << ": " << r.What;
                    if (row.Code > 0) {
                        EXPECT_EQ(r.Code, row.Code) << name;
                    }
                }
                // Pages per extent may be any 16-bit value, and the file
                // grows by at least one extent: that much, no more.
                const size_t extent = size_t(U16(bytes, kExtent)) * size_t(P);
                if (row.Code > 0)
                    EXPECT_TRUE(after == bytes) << name << ": the refused file was written";
                else
                    EXPECT_LE(after.size(), bytes.size() + extent) << name << ": the file grew";
            }
        }
    }
}

// The fuzzer's file, as it was found: refused at once, the repair too.
TEST_F(DamagedFileTest, AFileCutShortOfItsPageCountIsRefusedAlsoByTheRepair)
{
    const std::vector<uint8_t> bytes =
        ReadGzip(std::string(OSTRAFIN_TEST_DATA) + "/damaged_files/header-pages-beyond-file-a8cdac37.db.gz");
    ASSERT_GT(bytes.size(), size_t(kFirstPage));
    for (int pass = 0; pass < 3; ++pass) {
        Clean();
        WriteAll(path, bytes);
        ScanResult r = pass == 2 ? damaged_file::RepairAndScan(path, "geheim", false, &waits)
                                 : damaged_file::OpenAndScan(path, "geheim", pass == 1, &waits);
        EXPECT_EQ(r.Outcome, ScanResult::Coded) << pass << ": " << r.What;
        EXPECT_EQ(r.Code, 30930) << pass;
        EXPECT_TRUE(ReadAll(path) == bytes) << pass;
    }
}

}  // namespace
