// links: engine_components engine_storage engine_expression engine_codec engine_base platform_db rtl sqlite3
//
// Where the bytes of an invoice database go, beside SQLite with the same
// rows: 3,000 invoices (Auftrag) with 5 to 50 positions each (AufPos, a
// primary index on AuftragNr;PosNr and indexes on ArtikelNr and
// Bezeichnung), written through the dataset components in one transaction.
// For each table and index the engine's pages and how full they are (record
// slots occupied, B-tree entry bytes over the page's room), then the file
// size of both and the ratio.  The engine's records are fixed-width slots
// of the declared field sizes (a String(80) takes 81 bytes whatever it
// holds) and its index entries fixed-width keys plus a 6-byte reference;
// SQLite stores variable-length records and keys.  Counters are in pages
// of 4,096 bytes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/invoice_bench_tables.h"
#include "engine/base/engine_modules.h"
#include "engine/components/components_startup.h"
#include "engine/components/database_component.h"
#include "engine/components/dataset_component.h"
#include "engine/storage/btree_record_index.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_table.h"
#include "engine/storage/file_format.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/record_pages.h"
#include "platform/rtl/stringlist.h"

namespace {

using namespace engine;

constexpr int kInvoices = 3000;
constexpr size_t kPage = 4096;

using namespace invoice_bench;

struct Environment : EngineScratch {
    Environment() : EngineScratch("file_size_") {}
};

Environment& Env()
{
    static Environment env;
    return env;
}

// A new file with the invoice tables; the database component "Sizes" points at it.
std::unique_ptr<TDIZDatabase> NewDatabase()
{
    return NewInvoiceDatabase(Env().dir + "/firma" + std::to_string(++Env().files) + ".db", "Sizes");
}

// What the pages of one object (a table's records, an index) hold.
struct Usage {
    int64_t pages = 0;
    double used = 0;  // bytes of records or entries
    double room = 0;  // bytes the pages have for them
};

// The page header's type (u16 at 8) and object id (i32 at 22); record
// pages: a presence bitmap, then slots of the disk record size; index
// pages: entry count at +14 and key size at +12 of the data, entries of
// key + 6 (leaf) or 4 (node) bytes from +18.
// Index pages carry no owner: each tree is walked from its root (roots:
// root page -> the id it is reported under).
std::map<std::pair<int, int32_t>, Usage> ReadPages(const std::string& path, const std::map<int32_t, int32_t>& slotSize,
                                                   const std::map<int32_t, int32_t>& roots)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
    std::map<std::pair<int, int32_t>, Usage> usage;
    const size_t first = 380, header = kDiskPageHeaderSize, data = kPage - header;
    auto page = [&](int32_t no) { return reinterpret_cast<const uint8_t*>(file.data() + first + size_t(no) * kPage); };
    std::map<int32_t, int32_t> owner;
    for (const auto& [root, id] : roots) {
        std::vector<int32_t> todo {root};
        while (!todo.empty()) {
            const int32_t no = todo.back();
            todo.pop_back();
            if (no < 0 || first + size_t(no + 1) * kPage > file.size() || !owner.emplace(no, id).second)
                continue;
            const uint8_t* d = page(no) + header;
            if (d[1] == 1)
                continue;
            const size_t entry = GetU16(d + 12) + 4u;
            for (uint16_t i = 0; i < GetU16(d + 14); ++i)
                todo.push_back(GetI32(d + 18 + i * entry + GetU16(d + 12)));
        }
    }
    for (size_t at = first; at + kPage <= file.size(); at += kPage) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data() + at);
        const int type = GetU16(p + 8);
        const auto own = owner.find(int32_t((at - first) / kPage));
        const int32_t object = type == ptTableIndex && own != owner.end() ? own->second : GetI32(p + 22);
        Usage& u = usage[{type, object}];
        ++u.pages;
        const uint8_t* d = p + header;
        if (type == ptTableRecord && slotSize.count(object)) {
            const double s = slotSize.at(object);
            const int32_t slots = int32_t((double(data) - 1) / (s + 0.125));
            int32_t taken = 0;
            for (int32_t b = 0; b < (slots + 7) / 8; ++b)
                taken += std::popcount(uint32_t(d[b]));
            u.used += taken * s;
            u.room += slots * s;
        } else if (type == ptTableIndex && !slotSize.count(object)) {
            const bool leaf = d[1] == 1;
            const double entry = GetU16(d + 12) + (leaf ? 6 : 4);
            u.used += GetU16(d + 14) * entry;
            u.room += double(data - 18);
        }
    }
    return usage;
}

void BM_InvoiceDatabaseSize(benchmark::State& state)
{
    const std::vector<Invoice> invoices = Invoices(kInvoices);
    int64_t rows = 0;
    for (const Invoice& i : invoices)
        rows += i.positions;
    for (auto _ : state) {
        auto db = NewDatabase();
        const std::string path = db->DatabaseFileName();
        std::map<int32_t, std::string> names;
        std::map<int32_t, int32_t> slotSize, roots;
        {
            db->Open();
            Table auftrag("Auftrag"), aufpos("AufPos");
            for (Table* t : {&auftrag, &aufpos}) {
                t->SetDatabaseName("Sizes");
                t->Open();
            }
            db->StartTransaction();
            for (const Invoice& i : invoices) {
                auftrag.Append();
                auftrag.FieldByName("Nr")->SetAsInteger(i.nr);
                auftrag.FieldByName("KundeNr")->SetAsInteger(1000 + i.nr % 97);
                auftrag.FieldByName("Betreff")->SetAsString("Rechnung RE-2026-" + std::to_string(i.nr));
                auftrag.Post();
                for (int32_t pos = 1; pos <= i.positions; ++pos)
                    AppendPosition(aufpos, i.nr, pos);
            }
            db->Commit();
            auto* session = dynamic_cast<TDIZLocalSession*>(db->Handle());
            for (const char* name : {"Auftrag", "AufPos"}) {
                TDIZLocalCursor c(session);
                c.FTableName = name;
                c.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
                TDIZDiskTableData* data = c.DiskTableData();
                names[data->TableID()] = name;
                slotSize[data->TableID()] = data->FieldManager()->DiskRecordBufferSize();
                roots[data->DiskRecordManager()->RecordPageIndex().RootPageNo()] = data->TableID();
                TDIZIndexDefs& defs = c.GetIndexDefs();
                for (int32_t i = 0; i < defs.Count(); ++i) {
                    const int32_t id = defs.GetIndexDef(i)->ObjectID();
                    names[id] = std::string(name) + "." + defs.GetIndexDef(i)->Name();
                    roots[data->IndexManager()->OpenIndex(id)->RootPageNo()] = id;
                }
                c.CloseTable();
            }
            auftrag.Close();
            aufpos.Close();
            db->Close();
        }
        const auto usage = ReadPages(path, slotSize, roots);
        const double engineBytes = double(std::filesystem::file_size(path));
        std::printf("\nengine, %lld rows of AufPos: %.1f MB\n", (long long)rows, engineBytes / 1e6);
        std::printf("  %-28s %-8s %8s %6s\n", "object", "pages", "MB", "fill");
        for (const auto& [key, u] : usage) {
            const auto name = names.find(key.second);
            std::string what = name != names.end() ? name->second : "object " + std::to_string(key.second);
            if (key.first == ptTableRecord)
                what += " records";
            else if (key.first == ptTableIndex && slotSize.count(key.second))
                what += " record-page index";
            else if (key.first == ptTableBlob)
                what += " BLOBs";
            else if (key.first == ptEmpty || key.first == ptUnknown)
                what = "free pages";
            else if (key.first != ptTableIndex)
                what = "engine page type " + std::to_string(key.first);
            std::printf("  %-28s %-8lld %8.2f %5.0f%%\n", what.c_str(), (long long)u.pages,
                        double(u.pages) * kPage / 1e6, u.room > 0 ? 100.0 * u.used / u.room : 0.0);
        }
        for (const auto& [id, size] : slotSize)
            std::printf("  %s: %d bytes a record slot\n", names[id].c_str(), size);

        const std::string lite = Env().dir + "/lite.db";
        std::filesystem::remove(lite);
        sqlite3* l = nullptr;
        sqlite3_open(lite.c_str(), &l);
        sqlite3_exec(l, (std::string("PRAGMA page_size=4096;") + kSqliteInvoiceSchema + "BEGIN;").c_str(), nullptr,
                     nullptr, nullptr);
        sqlite3_stmt *head = nullptr, *pos = nullptr;
        sqlite3_prepare_v2(l, "INSERT INTO Auftrag VALUES (?, ?, NULL, ?, 0)", -1, &head, nullptr);
        sqlite3_prepare_v2(l, "INSERT INTO AufPos VALUES (?, ?, ?, ?, ?, ?)", -1, &pos, nullptr);
        for (const Invoice& i : invoices) {
            const std::string subject = "Rechnung RE-2026-" + std::to_string(i.nr);
            sqlite3_bind_int(head, 1, i.nr);
            sqlite3_bind_int(head, 2, 1000 + i.nr % 97);
            sqlite3_bind_text(head, 3, subject.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(head);
            sqlite3_reset(head);
            for (int32_t p = 1; p <= i.positions; ++p) {
                sqlite3_bind_int(pos, 1, i.nr);
                sqlite3_bind_int(pos, 2, p);
                sqlite3_bind_int(pos, 3, ArticleOf(i.nr, p));
                sqlite3_bind_text(pos, 4, kArticles[p % 6], -1, SQLITE_STATIC);
                sqlite3_bind_double(pos, 5, p % 4 + 1);
                sqlite3_bind_int64(pos, 6, int64_t(2.5 * p * 10000));
                sqlite3_step(pos);
                sqlite3_reset(pos);
            }
        }
        sqlite3_exec(l, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(head);
        sqlite3_finalize(pos);
        std::printf("SQLite:\n");
        sqlite3_stmt* stat = nullptr;
        if (sqlite3_prepare_v2(l,
                               "SELECT name, count(*), sum(pgsize - unused) * 1.0 / sum(pgsize) FROM dbstat "
                               "GROUP BY name ORDER BY name",
                               -1, &stat, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stat) == SQLITE_ROW)
                std::printf("  %-28s %-8d %8.2f %5.0f%%\n", reinterpret_cast<const char*>(sqlite3_column_text(stat, 0)),
                            sqlite3_column_int(stat, 1), sqlite3_column_int(stat, 1) * double(kPage) / 1e6,
                            100.0 * sqlite3_column_double(stat, 2));
            sqlite3_finalize(stat);
        }
        sqlite3_close(l);
        const double liteBytes = double(std::filesystem::file_size(lite));
        std::printf("file size: engine %.1f MB, SQLite %.1f MB\n", engineBytes / 1e6, liteBytes / 1e6);
        state.counters["engine_MB"] = engineBytes / 1e6;
        state.counters["sqlite_MB"] = liteBytes / 1e6;
        state.counters["size_ratio"] = engineBytes / liteBytes;
        db.reset();
        std::filesystem::remove(path);
    }
}
BENCHMARK(BM_InvoiceDatabaseSize)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
