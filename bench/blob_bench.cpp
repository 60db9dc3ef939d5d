// links: engine_storage engine_expression engine_codec engine_base rtl sqlite3
// A 1 MB BLOB value written and read through the local cursor's streams
// in a database file, uncompressed and zlib-compressed (modes 1 and 6),
// in pieces of 64 KiB as a dataset moves them.  A write is an edit of the
// record, the value written, the record posted and committed (the old
// value's pages given back); a read opens a stream on the committed
// record, reads the value and closes it, warm (the pages in the cache) or
// cold (the database opened afresh before each read, the pages in the
// operating system's cache).  Beside it the same value in a SQLite file
// (rollback journal) written by an UPDATE and read by a SELECT; the
// writes both without syncs (the engine's durable commits off, SQLite
// synchronous=OFF) and durable (the engine's default, SQLite FULL).  SQLite
// does not compress: the zlib cases have no SQLite row to compare with.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine_modules.h"
#include "engine/base/memory_manager.h"
#include "engine/storage/blob_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/storage_startup.h"

using namespace engine;
using blob_test::BlobCursor;
using blob_test::Bytes;

namespace {

constexpr size_t kValueSize = 1 << 20;
constexpr size_t kPiece = 64 * 1024;

// Two values written in turn, so that no write stores what is there.
const Bytes& TheValue(int which = 0)
{
    static const Bytes v[2] = {blob_test::Value(kValueSize, 1), blob_test::Value(kValueSize, 2)};
    return v[which & 1];
}

std::string ScratchFolder()
{
    char tmpl[] = "/tmp/ostrafin-blobbenchXXXXXX";
    if (!::mkdtemp(tmpl))
        std::abort();
    return tmpl;
}

// One database file with table "Belege" (Nr, Inhalt) and one record.
class EngineFile {
public:
    EngineFile(TDIZCompressionAlgorithm algorithm, uint8_t mode) : FFolder(ScratchFolder())
    {
        RegisterStorageEngine();
        EngineStartup();
        const std::string path = FFolder + "/belege.db";
        {
            TDIZLocalSession creator;
            Configure(creator, path);
            creator.CreateDatabase();
        }
        FPath = path;
        FSession = std::make_unique<TDIZLocalSession>();
        Configure(*FSession, path);
        FSession->SetConnected(true);
        TDIZFieldDefs fields;
        TDIZFieldDef* nr = fields.AddCreated();
        nr->SetName("Nr");
        nr->SetFieldDefDataType(TDIZAdvancedFieldType::aftInteger, 0);
        TDIZFieldDef* inhalt = fields.AddCreated();
        inhalt->SetName("Inhalt");
        inhalt->SetFieldDefDataType(TDIZAdvancedFieldType::aftBlob, 0);
        fields.RecalcFieldOffsets();
        fields.GetFieldDef(1)->SetBLOBCompressionAlgorithm(algorithm);
        fields.GetFieldDef(1)->SetBLOBCompressionMode(mode);
        fields.GetFieldDef(1)->SetBLOBBlockSize(65536);
        {
            TDIZLocalCursor creator(FSession.get());
            creator.FTableName = "Belege";
            creator.CreateTable(fields, TDIZIndexDefs(), TDIZConstraintDefs());
        }
        Cursor = std::make_unique<BlobCursor>(*FSession, "Belege");
        Cursor->Open();
        Cursor->Insert(1, {{1, TheValue()}});
        Cursor->Find(1);
    }
    ~EngineFile()
    {
        Cursor.reset();
        FSession.reset();
        EngineShutdown();
        std::filesystem::remove_all(FFolder);
    }
    void SetDurable(bool durable)
    {
        static_cast<TDIZDiskDatabaseData*>(FSession->DatabaseData())->DiskPageManager()->SetDurableCommits(durable);
    }
    // Closes the database and opens it again: nothing of it is cached.
    void Reopen()
    {
        Cursor.reset();
        FSession.reset();
        FSession = std::make_unique<TDIZLocalSession>();
        Configure(*FSession, FPath);
        FSession->SetConnected(true);
        Cursor = std::make_unique<BlobCursor>(*FSession, "Belege");
        Cursor->Open();
        Cursor->Find(1);
    }

    std::unique_ptr<BlobCursor> Cursor;

private:
    static void Configure(TDIZLocalSession& s, const std::string& path)
    {
        s.FDatabaseName = s.FDatabaseFileName = path;
        s.FMaxSessionCount = 8;
        s.SetPageSize(4096);
        s.SetPageCountInExtent(64);
    }
    std::string FFolder;
    std::string FPath;
    std::unique_ptr<TDIZLocalSession> FSession;
};

void Write(benchmark::State& state, TDIZCompressionAlgorithm algorithm, uint8_t mode, bool durable)
{
    EngineFile file(algorithm, mode);
    file.SetDurable(durable);
    BlobCursor& t = *file.Cursor;
    int turn = 0;
    for (auto _ : state) {
        const Bytes& v = TheValue(++turn);
        int code = t.Edit([&] {
            TDIZStream* s = t.c.InternalCreateBlobStream(false, true, 1, TDIZBLOBOpenMode::bomWrite, false);
            for (size_t at = 0; at < v.size(); at += kPiece)
                WriteStreamBuffer(v.data() + at, int64_t(std::min(kPiece, v.size() - at)), *s, 1);
            t.c.InternalCloseBLOB(1);
        });
        if (code != 0)
            state.SkipWithError("post failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kValueSize));
}

void Read(benchmark::State& state, TDIZCompressionAlgorithm algorithm, uint8_t mode, bool cold)
{
    EngineFile file(algorithm, mode);
    Bytes out(kPiece);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            file.Reopen();
            state.ResumeTiming();
        }
        BlobCursor& t = *file.Cursor;
        TDIZStream* s = t.c.InternalCreateBlobStream(false, false, 1, TDIZBLOBOpenMode::bomRead, true);
        int64_t total = 0;
        for (int64_t got; (got = s->Read(out.data(), int64_t(out.size()))) > 0;)
            total += got;
        t.c.InternalCloseBLOB(1);
        if (total != int64_t(kValueSize))
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kValueSize));
}

// Argument: 1 durable commits (writes) / a cold read.
void BM_EngineWrite_None(benchmark::State& s)
{
    Write(s, TDIZCompressionAlgorithm::acaNone, 0, s.range(0) != 0);
}
void BM_EngineWrite_ZLib1(benchmark::State& s)
{
    Write(s, TDIZCompressionAlgorithm::acaZLIB, 1, s.range(0) != 0);
}
void BM_EngineWrite_ZLib6(benchmark::State& s)
{
    Write(s, TDIZCompressionAlgorithm::acaZLIB, 6, s.range(0) != 0);
}
void BM_EngineRead_None(benchmark::State& s)
{
    Read(s, TDIZCompressionAlgorithm::acaNone, 0, s.range(0) != 0);
}
void BM_EngineRead_ZLib1(benchmark::State& s)
{
    Read(s, TDIZCompressionAlgorithm::acaZLIB, 1, s.range(0) != 0);
}
void BM_EngineRead_ZLib6(benchmark::State& s)
{
    Read(s, TDIZCompressionAlgorithm::acaZLIB, 6, s.range(0) != 0);
}
BENCHMARK(BM_EngineWrite_None)->ArgName("durable")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWrite_ZLib1)->ArgName("durable")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWrite_ZLib6)->ArgName("durable")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineRead_None)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineRead_ZLib1)->ArgName("cold")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineRead_ZLib6)->ArgName("cold")->Arg(0)->Unit(benchmark::kMillisecond);

// --- the yardstick -------------------------------------------------------------------

class SqliteFile {
public:
    SqliteFile() : FFolder(ScratchFolder())
    {
        Open();
        Exec("PRAGMA page_size=4096");
        Exec("PRAGMA journal_mode=DELETE");
        Exec("PRAGMA synchronous=OFF");
        Exec("CREATE TABLE Belege (Nr INTEGER PRIMARY KEY, Inhalt BLOB)");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(Db, "INSERT INTO Belege VALUES (1, ?)", -1, &st, nullptr);
        sqlite3_bind_blob(st, 1, TheValue().data(), int(TheValue().size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    ~SqliteFile()
    {
        sqlite3_close(Db);
        std::filesystem::remove_all(FFolder);
    }
    void Open() { sqlite3_open((FFolder + "/belege.sqlite").c_str(), &Db); }
    // Closes the connection and opens it again: nothing of the file is cached.
    void Reopen()
    {
        sqlite3_close(Db);
        Open();
    }
    void Exec(const char* sql) { sqlite3_exec(Db, sql, nullptr, nullptr, nullptr); }
    sqlite3* Db = nullptr;

private:
    std::string FFolder;
};

// Argument: 1 synchronous=FULL.
void BM_SqliteWrite(benchmark::State& state)
{
    SqliteFile file;
    if (state.range(0) != 0)
        file.Exec("PRAGMA synchronous=FULL");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(file.Db, "UPDATE Belege SET Inhalt = ? WHERE Nr = 1", -1, &st, nullptr);
    int turn = 0;
    for (auto _ : state) {
        const Bytes& v = TheValue(++turn);
        sqlite3_bind_blob(st, 1, v.data(), int(v.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE)
            state.SkipWithError("update failed");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kValueSize));
}

// Argument: 1 a cold read.
void BM_SqliteRead(benchmark::State& state)
{
    SqliteFile file;
    Bytes out(kValueSize);
    for (auto _ : state) {
        if (state.range(0) != 0) {
            state.PauseTiming();
            file.Reopen();
            state.ResumeTiming();
        }
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(file.Db, "SELECT Inhalt FROM Belege WHERE Nr = 1", -1, &st, nullptr);
        if (sqlite3_step(st) != SQLITE_ROW)
            state.SkipWithError("select failed");
        const void* p = sqlite3_column_blob(st, 0);
        const int n = sqlite3_column_bytes(st, 0);
        std::memcpy(out.data(), p, size_t(n));
        benchmark::DoNotOptimize(out.data());
        sqlite3_finalize(st);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kValueSize));
}
BENCHMARK(BM_SqliteWrite)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteRead)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
