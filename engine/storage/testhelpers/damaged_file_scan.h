// Shared by the damaged-file test and the fuzz target: a small database
// with two tables written through the engine's cursors, and the read path a
// program takes through a file it is handed (connect, read the table list,
// open every table, scan it in physical and in every index order, read
// every field).  A damaged file must end that path either in success or in
// a coded EDIZException; anything else is reported as a fault.
//
// The process must have the engine's memory manager and the database list
// (CreateDatabaseDataList) while these run.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/base/metadata.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/storage_support.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"

namespace damaged_file {

// A clock that moves only when slept on, so every bounded lock wait of a
// damaged file ends at once instead of after its real duration.
class InstantWaits : public engine::WaitServices {
public:
    uint64_t NowMs() override { return FNow; }
    void SleepMs(uint32_t ms) override { FNow += ms; }
    uint32_t RandomBelow(uint32_t below) override
    {
        FSeed = FSeed * 6364136223846793005ull + 1442695040888963407ull;
        return below ? uint32_t((FSeed >> 33) % below) : 0;
    }

private:
    uint64_t FNow = 1000;
    uint64_t FSeed = 4711;
};

constexpr int32_t kPageSize = 1024;
// More records than this in a file of a few dozen pages means the scan
// runs in a circle.
constexpr int64_t kScanLimit = 20000;

inline void Configure(engine::TDIZLocalSession& s, const std::string& path, const std::string& password, bool multiUser,
                      engine::WaitServices* waits)
{
    cursor_test::ConfigureSession(s, path, waits, kPageSize, multiUser, "", password);
}

// A cursor with its record buffer, as a dataset holds one.
class Cursor {
public:
    Cursor(engine::TDIZLocalSession& s, const std::string& table) : c(&s) { c.FTableName = table; }
    ~Cursor()
    {
        try {
            c.CloseTable();
        } catch (...) {  // swallowed: a destructor must not raise
        }
        if (FBuffer)
            engine::EngineMemoryManager->FreeAndNillMem(FBuffer);
    }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    void Open(const std::string& index)
    {
        c.SetIndexName(index);
        c.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        FBuffer = c.AllocateRecordBuffer();
        c.FCurrentRecordBuffer = FBuffer;
    }
    uint8_t* Buffer() const { return FBuffer; }
    void SetValue(int32_t field, const void* value)
    {
        engine::WriteFieldToRecordBuffer(field, c.FieldDefs(), value, FBuffer);
    }
    void SetText(int32_t field, const std::string& v)
    {
        std::vector<char> b(size_t(c.FieldDefs().GetFieldDef(field)->MemoryDataSize()), 0);
        std::memcpy(b.data(), v.data(), std::min(v.size(), b.size() - 1));
        SetValue(field, b.data());
    }
    // Inserts a record filled by fill; answers the cursor's result code.
    template <class F> int Insert(F&& fill)
    {
        c.InternalInsert();
        c.InternalInitRecord(FBuffer, true);
        fill();
        c.InternalPost(true);
        return c.FErrorCode;
    }

    engine::TDIZLocalCursor c;

private:
    uint8_t* FBuffer = nullptr;
};

inline void DefineFields(engine::TDIZFieldDefs& defs,
                         const std::vector<std::tuple<const char*, engine::TDIZAdvancedFieldType, int32_t>>& columns)
{
    defs.Clear();
    int32_t id = 1;
    for (const auto& [name, type, size] : columns) {
        engine::TDIZFieldDef* def = defs.AddCreated();
        def->SetName(name);
        def->SetObjectID(id++);
        def->SetFieldDefDataType(type, size);
    }
    defs.RecalcFieldOffsets();
}

inline void AddIndex(engine::TDIZIndexDefs& indexes, const char* name,
                     const std::vector<std::tuple<const char*, bool, bool>>& columns, bool unique)
{
    engine::TDIZIndexDef* ix = indexes.AddCreated();
    ix->SetName(name);
    rtl::TStringList names, order, cases;
    for (const auto& [field, descending, noCase] : columns) {
        names.Add(field);
        order.Add(descending ? "DESC" : "ASC");
        cases.Add(noCase ? "NO_CASE" : "CASE");
    }
    ix->AssignByNames(names, order, cases);
    ix->SetUnique(unique);
}

// Kunden (12 records, autoincrement key, an index on the name) and Posten
// (40 records with long texts, so its records and index span several
// pages; a composite and a descending index).
inline void CreateSampleDatabase(const std::string& path, const std::string& password, engine::WaitServices* waits)
{
    using enum engine::TDIZAdvancedFieldType;
    {
        engine::TDIZLocalSession creator;
        Configure(creator, path, password, false, waits);
        creator.CreateDatabase();
    }
    engine::TDIZLocalSession s;
    Configure(s, path, password, false, waits);
    s.SetConnected(true);
    {
        engine::TDIZFieldDefs fields;
        DefineFields(fields, {{"Nr", aftAutoInc, 0}, {"Name", aftString, 40}, {"Umsatz", aftDouble, 0}});
        engine::TDIZIndexDefs indexes;
        AddIndex(indexes, "IX_NAME", {{"Name", false, true}}, false);
        cursor_test::CreateTable(s, "Kunden", fields, indexes);
    }
    {
        engine::TDIZFieldDefs fields;
        DefineFields(
            fields,
            {{"Nr", aftInteger, 0}, {"KundeNr", aftInteger, 0}, {"Text", aftString, 120}, {"Menge", aftLargeint, 0}});
        engine::TDIZIndexDefs indexes;
        AddIndex(indexes, "IX_KUNDE", {{"KundeNr", false, false}, {"Nr", false, false}}, true);
        AddIndex(indexes, "IX_TEXT", {{"Text", true, true}}, false);
        cursor_test::CreateTable(s, "Posten", fields, indexes);
    }
    static const char* const kNames[] = {"Schulz",   "Ärzte GmbH", "meyer",  "Bauer & Söhne", "Özdemir KG", "Zander",
                                         "Albrecht", "Weiß",       "Krüger", "Lange",         "Nowak",      "Fischer"};
    Cursor kunden(s, "Kunden");
    kunden.Open("");
    for (int i = 0; i < 12; ++i) {
        double umsatz = 1234.5 * i;
        if (kunden.Insert([&] {
                kunden.SetText(1, kNames[i]);
                kunden.SetValue(2, &umsatz);
            }) != 0)
            throw engine::EDIZException(1, "sample database: insert into Kunden failed");
    }
    Cursor posten(s, "Posten");
    posten.Open("");
    for (int32_t i = 0; i < 40; ++i) {
        int32_t kunde = 1 + i % 12;
        int64_t menge = int64_t(i) * 1000003;
        std::string text = "Position " + std::to_string(i) + " – Wartung und Prüfung der Anlage, Stunden " +
                           std::string(size_t(i % 30), 'x');
        if (posten.Insert([&] {
                posten.SetValue(0, &i);
                posten.SetValue(1, &kunde);
                posten.SetText(2, text);
                posten.SetValue(3, &menge);
            }) != 0)
            throw engine::EDIZException(1, "sample database: insert into Posten failed");
    }
}

struct ScanResult {
    enum Kind { Success, Coded, Fault };
    Kind Outcome = Success;
    int32_t Code = 0;  // the NativeError of a coded exception
    std::string What;  // what went wrong, for a fault
    int64_t Records = 0;  // records read over all tables and orders
    int64_t SoftErrors = 0;  // grrError results and non-zero cursor codes
    std::vector<std::string> Tables;
};

namespace detail {

// One pass over a table in one order; reads every field of every record.
inline void ScanOrder(engine::TDIZLocalSession& s, const std::string& table, const std::string& index, ScanResult& r)
{
    using enum engine::TDIZGetRecordResult;
    Cursor cursor(s, table);
    cursor.Open(index);
    const engine::TDIZFieldDefs& defs = cursor.c.FieldDefs();
    std::vector<uint8_t> value;
    cursor.c.InternalFirst();
    int64_t n = 0;
    for (;;) {
        engine::TDIZGetRecordResult got = cursor.c.GetRecordBuffer(engine::TDIZGetRecordMode::grmNext);
        if (got == grrError)
            ++r.SoftErrors;
        if (got != grrOK)
            break;
        if (++n > kScanLimit) {
            r.Outcome = ScanResult::Fault;
            r.What = "scan of " + table + " (" + index + ") does not end";
            return;
        }
        for (int32_t f = 0; f < defs.Count(); ++f) {
            value.assign(size_t(defs.GetFieldDef(f)->MemoryDataSize()) + 16, 0);
            engine::ReadFieldFromRecordBuffer(f, defs, value.data(), cursor.Buffer());
        }
    }
    if (cursor.c.FErrorCode != 0)
        ++r.SoftErrors;
    r.Records += n;
    (void)cursor.c.GetRecordCount();
}

inline void Scan(engine::TDIZLocalSession& s, ScanResult& r)
{
    rtl::TStringList list;
    s.GetTablesList(list);
    for (int i = 0; i < list.Count(); ++i)
        r.Tables.push_back(list[i]);
    for (const std::string& table : r.Tables) {
        std::vector<std::string> indexes {""};
        {
            Cursor probe(s, table);
            probe.Open("");
            engine::TDIZIndexDefs& defs = probe.c.GetIndexDefs();
            for (int32_t i = 0; i < defs.Count(); ++i)
                indexes.push_back(defs.GetIndexDef(i)->Name());
        }
        for (const std::string& index : indexes) {
            ScanOrder(s, table, index, r);
            if (r.Outcome == ScanResult::Fault)
                return;
        }
    }
}

}  // namespace detail

namespace detail {

// Runs work; its outcome in r (a coded EDIZException, or a fault).
template <class F> void Guarded(ScanResult& r, F&& work)
{
    try {
        work();
    } catch (const engine::EDIZException& e) {
        r.Outcome = ScanResult::Coded;
        r.Code = e.NativeError;
        if (e.NativeError == 0) {
            r.Outcome = ScanResult::Fault;
            r.What = "EDIZException without a code: " + e.Message();
        }
    } catch (const rtl::Exception& e) {
        r.Outcome = ScanResult::Fault;
        r.What = std::string(e.ClassName()) + ": " + e.Message();
    } catch (const std::exception& e) {
        r.Outcome = ScanResult::Fault;
        r.What = std::string("std::exception: ") + e.what();
    } catch (...) {  // the outcome records the fault
        r.Outcome = ScanResult::Fault;
        r.What = "unknown exception";
    }
}

// Runs work on a session connected to the file; what goes wrong is
// recorded in r.
template <class F>
void OnSession(ScanResult& r, const std::string& path, const std::string& password, bool multiUser,
               engine::WaitServices* waits, F&& work)
{
    Guarded(r, [&] {
        engine::TDIZLocalSession s;
        Configure(s, path, password, multiUser, waits);
        s.SetConnected(true);
        work(s);
    });
}

}  // namespace detail

// Connects to the file, reads its table list and scans every table.
inline ScanResult OpenAndScan(const std::string& path, const std::string& password, bool multiUser,
                              engine::WaitServices* waits)
{
    ScanResult r;
    detail::OnSession(r, path, password, multiUser, waits, [&](engine::TDIZLocalSession& s) { detail::Scan(s, r); });
    return r;
}

// What a program does with a file it was told is damaged: every table of
// the list is opened for repair (its indexes and state built again from
// its records); then the file is read as OpenAndScan reads it.
inline ScanResult RepairAndScan(const std::string& path, const std::string& password, bool multiUser,
                                engine::WaitServices* waits)
{
    ScanResult r;
    detail::OnSession(r, path, password, multiUser, waits, [&](engine::TDIZLocalSession& s) {
        rtl::TStringList list;
        s.GetTablesList(list);
        for (int i = 0; i < list.Count(); ++i) {
            Cursor cursor(s, list[i]);
            cursor.c.FIsRepairing = true;
            cursor.Open("");
        }
    });
    if (r.Outcome != ScanResult::Success)
        return r;
    return OpenAndScan(path, password, multiUser, waits);
}

}  // namespace damaged_file
