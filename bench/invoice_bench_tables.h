// The invoice tables the storage benches write: Auftrag (Nr, KundeNr,
// Datum, Betreff, Summe) and AufPos (AuftragNr, PosNr, ArtikelNr,
// Bezeichnung, Menge, Preis; a primary index and two more), created through
// a local session and opened through the dataset components.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/base/engine_modules.h"
#include "engine/components/components_startup.h"
#include "engine/components/database_component.h"
#include "engine/components/dataset_component.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "platform/rtl/stringlist.h"

namespace engine::invoice_bench {

// A folder of this process below $OSTRAFIN_BENCH_DIR or the temporary folder.
inline std::string ScratchDir(const std::string& prefix)
{
    const char* dir = std::getenv("OSTRAFIN_BENCH_DIR");
    std::string base = dir ? dir : std::filesystem::temp_directory_path().string();
    std::string path = base + "/" + prefix + std::to_string(::getpid());
    std::filesystem::create_directories(path);
    return path;
}

// The engine started with the dataset components for a bench, and a
// scratch folder that goes with it.
struct EngineScratch {
    explicit EngineScratch(const std::string& prefix) : dir(ScratchDir(prefix))
    {
        RegisterDatasetComponents();
        EngineStartup();
    }
    ~EngineScratch()
    {
        EngineShutdown();
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    int files = 0;  // numbers the files a bench makes in dir
};

// A table of the file, opened by name.
class Table : public TDIZDataSet {
public:
    explicit Table(std::string name) : TableName(std::move(name)) {}
    ~Table() override
    {
        BeginDestroy();
        Close();
    }
    std::string TableName;

protected:
    TDIZCursor* CreateHandle() override
    {
        auto* session = dynamic_cast<TDIZLocalSession*>(Database()->Handle());
        auto cursor = std::make_unique<TDIZLocalCursor>(session);
        cursor->FTableName = TableName;
        cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        return cursor.release();
    }
};

inline void AddField(TDIZFieldDefs& fields, const char* name, TDIZAdvancedFieldType type, int32_t size)
{
    TDIZFieldDef* def = fields.AddCreated();
    def->SetName(name);
    def->SetObjectID(fields.Count());
    def->SetFieldDefDataType(type, size);
}

inline void AddIndex(TDIZIndexDefs& defs, const char* name, const std::vector<std::string>& columns, bool unique)
{
    TDIZIndexDef* ix = defs.AddCreated();
    ix->SetName(name);
    rtl::TStringList names, asc, cs;
    for (const std::string& column : columns) {
        names.Add(column);
        asc.Add("ASC");
        cs.Add("NO_CASE");
    }
    ix->AssignByNames(names, asc, cs);
    ix->SetUnique(unique);
}

// A new file at path with the two tables; the database component named
// databaseName points at it.
inline std::unique_ptr<TDIZDatabase> NewInvoiceDatabase(const std::string& path, const char* databaseName)
{
    using enum TDIZAdvancedFieldType;
    {
        TDIZLocalSession creator;
        cursor_test::ConfigureSession(creator, path, nullptr, 4096);
        creator.CreateDatabase();
        creator.SetConnected(true);
        TDIZFieldDefs auftrag, aufpos;
        AddField(auftrag, "Nr", aftInteger, 0);
        AddField(auftrag, "KundeNr", aftInteger, 0);
        AddField(auftrag, "Datum", aftDateTime, 0);
        AddField(auftrag, "Betreff", aftString, 60);
        AddField(auftrag, "Summe", aftCurrency, 0);
        auftrag.RecalcFieldOffsets();
        AddField(aufpos, "AuftragNr", aftInteger, 0);
        AddField(aufpos, "PosNr", aftInteger, 0);
        AddField(aufpos, "ArtikelNr", aftInteger, 0);
        AddField(aufpos, "Bezeichnung", aftString, 80);
        AddField(aufpos, "Menge", aftDouble, 0);
        AddField(aufpos, "Preis", aftCurrency, 0);
        aufpos.RecalcFieldOffsets();
        TDIZIndexDefs auftragIx, aufposIx;
        AddIndex(auftragIx, "PK_AUFTRAG", {"Nr"}, true);
        AddIndex(aufposIx, "PK_AUFPOS", {"AuftragNr", "PosNr"}, true);
        AddIndex(aufposIx, "IX_ARTIKEL", {"ArtikelNr"}, false);
        AddIndex(aufposIx, "IX_BEZEICHNUNG", {"Bezeichnung"}, false);
        cursor_test::CreateTable(creator, "Auftrag", auftrag, auftragIx);
        cursor_test::CreateTable(creator, "AufPos", aufpos, aufposIx);
        creator.SetConnected(false);
    }
    auto db = std::make_unique<TDIZDatabase>(nullptr);
    db->SetDatabaseName(databaseName);
    db->SetDatabaseFileName(path);
    return db;
}

inline const char* kArticles[] = {"Schraube M6 verzinkt", "Dübel 8 mm",        "Winkel 40x40 Edelstahl",
                                  "Arbeitszeit Monteur",  "Anfahrt Pauschale", "Silikon transparent"};

// The invoice tables with the same columns and indexes in SQLite's words.
inline const char* kSqliteInvoiceSchema =
    "CREATE TABLE Auftrag (Nr INTEGER PRIMARY KEY, KundeNr INTEGER, Datum DOUBLE, Betreff VARCHAR(60), "
    "Summe INTEGER);"
    "CREATE TABLE AufPos (AuftragNr INTEGER, PosNr INTEGER, ArtikelNr INTEGER, Bezeichnung VARCHAR(80), "
    "Menge DOUBLE, Preis INTEGER, PRIMARY KEY (AuftragNr, PosNr));"
    "CREATE INDEX IX_ARTIKEL ON AufPos (ArtikelNr);"
    "CREATE INDEX IX_BEZEICHNUNG ON AufPos (Bezeichnung);";

// An invoice database's invoices: numbers 1..count with 5 to 50 positions
// each, the same every run.
struct Invoice {
    int32_t nr;
    int32_t positions;
};

inline std::vector<Invoice> Invoices(int32_t count)
{
    std::mt19937 rng(4711);
    std::vector<Invoice> all;
    for (int32_t nr = 1; nr <= count; ++nr)
        all.push_back({nr, std::uniform_int_distribution<int32_t>(5, 50)(rng)});
    return all;
}

// The values of position pos of an invoice, as every bench writes them.
inline int32_t ArticleOf(int32_t invoice, int32_t pos)
{
    return (invoice * 31 + pos * 7) % 500;
}
inline double QuantityOf(int32_t pos)
{
    return pos % 4 + 1;
}
inline double PriceOf(int32_t pos)
{
    return 2.5 * pos;
}
inline std::string SubjectOf(int32_t invoice)
{
    return "Rechnung RE-2026-" + std::to_string(invoice);
}

inline void AppendPosition(Table& t, int32_t invoice, int32_t pos)
{
    t.Append();
    t.FieldByName("AuftragNr")->SetAsInteger(invoice);
    t.FieldByName("PosNr")->SetAsInteger(pos);
    t.FieldByName("ArtikelNr")->SetAsInteger(ArticleOf(invoice, pos));
    t.FieldByName("Bezeichnung")->SetAsString(kArticles[pos % 6]);
    t.FieldByName("Menge")->SetAsFloat(QuantityOf(pos));
    t.FieldByName("Preis")->SetAsFloat(PriceOf(pos));
    t.Post();
}

}  // namespace engine::invoice_bench
