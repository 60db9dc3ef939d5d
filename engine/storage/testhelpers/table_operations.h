// The table operations of the crash and power-loss sweeps, the sample
// table they run on, and a reader that describes all a file shows: its
// tables, their indexes checked against the records, every row in every
// order.  Two descriptions are equal exactly when the files hold the same
// content through every way it can be read.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/blob_test_support.h"
#include "engine/storage/btree_record_index.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/disk_table.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/record_pages.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/testhelpers/damaged_file_scan.h"

namespace table_operations {

using namespace engine;
using blob_test::BlobCursor;
using blob_test::Bytes;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

// Auftrag: Nr (unique index), Kunde (with Nr, case-insensitive), Betrag
// (descending), Notiz (memo, zlib), Lfd (autoincrement).
inline constexpr int32_t kNr = 0, kKunde = 1, kBetrag = 2, kNotiz = 3, kLfd = 4;

// The constants kNr to kLfd are positions in this list, so the order of the fields must match
// them. The indexes name their fields by text, so a renamed field has to be changed in both
// places.
inline void DefineAuftrag(TDIZFieldDefs& fields, TDIZIndexDefs& indexes)
{
    damaged_file::DefineFields(fields, {{"Nr", aftInteger, 0},
                                        {"Kunde", aftString, 30},
                                        {"Betrag", aftDouble, 0},
                                        {"Notiz", aftMemo, 0},
                                        {"Lfd", aftAutoInc, 0}});
    // The memo settings go onto the definition already held in fields, so DefineFields has to run
    // first. The block size of 4096 is below the 5000 bytes of the larger memos from Memo.
    TDIZFieldDef* notiz = fields.GetFieldDef(kNotiz);
    notiz->SetBLOBCompressionAlgorithm(TDIZCompressionAlgorithm::acaZLIB);
    notiz->SetBLOBCompressionMode(1);
    notiz->SetBLOBBlockSize(4096);
    // The two flags after a field name are descending and case-insensitive; the last argument
    // makes the index unique. With IX_NR unique, each row an operation adds or renumbers needs a
    // Nr not yet taken.
    damaged_file::AddIndex(indexes, "IX_NR", {{"Nr", false, false}}, true);
    damaged_file::AddIndex(indexes, "IX_KUNDE", {{"Kunde", false, true}, {"Nr", false, false}}, false);
    damaged_file::AddIndex(indexes, "IX_BETRAG", {{"Betrag", true, false}}, false);
}

// Fills a zeroed buffer of the field's full memory size and copies at most one byte less, so a
// terminating zero remains. With a size of 31, a text of 40 bytes is cut to 30. The cut counts
// bytes, so it can fall inside an umlaut.
inline void SetText(BlobCursor& c, int32_t field, const std::string& v)
{
    std::vector<char> b(size_t(c.c.FieldDefs().GetFieldDef(field)->MemoryDataSize()), 0);
    std::memcpy(b.data(), v.data(), std::min(v.size(), b.size() - 1));
    WriteFieldToRecordBuffer(field, c.c.FieldDefs(), b.data(), c.buffer);
}

// Hands over the raw bytes of v without conversion, so field must be a double field.
inline void SetDouble(BlobCursor& c, int32_t field, double v)
{
    WriteFieldToRecordBuffer(field, c.c.FieldDefs(), &v, c.buffer);
}

// A memo of a row: none for some, one spanning several pages for others.
inline Bytes Memo(int32_t nr)
{
    // Rows 3, 6, 9 and 12 get no memo, rows 1, 4, 7 and 10 one of 200 bytes, rows 2, 5, 8 and 11
    // one of 5000 bytes. The result depends on nr alone, so repeated runs write the same values.
    if (nr % 3 == 0)
        return {};
    return blob_test::Value(nr % 3 == 1 ? 200 : 5000, uint32_t(nr));
}

inline void Fail(const std::string& what)
{
    // Uses the engine's own exception type, so one handler for EDIZException takes both a failed
    // step here and an error of the engine.
    throw EDIZException(1, what);
}

// Betrag follows from nr (row 2 gets 39.90), and Lfd is not set here. A result code other than 0
// becomes an exception, so a caller that gets control back knows that the insert was accepted.
inline void InsertRow(BlobCursor& c, int32_t nr, const std::string& kunde)
{
    Bytes memo = Memo(nr);
    std::vector<std::pair<int32_t, Bytes>> blobs;
    if (!memo.empty())
        blobs.push_back({kNotiz, memo});
    if (c.Insert(nr, blobs, [&] {
            SetText(c, kKunde, kunde);
            SetDouble(c, kBetrag, 19.95 * nr);
        }) != 0)
        Fail("insert " + std::to_string(nr) + ": " + std::to_string(c.c.FErrorCode));
}

// Changes a key field of all three indexes as well as the memo. UpdateRow(c, 5, 50) gives Nr 50,
// "Geändert 50", Betrag -75 and a memo of 3000 bytes in place of one of 5000; row 3, changed in
// the transaction, had no memo before. newNr must be free because of IX_NR.
inline void UpdateRow(BlobCursor& c, int32_t nr, int32_t newNr)
{
    if (!c.Find(nr))
        Fail("no row " + std::to_string(nr));
    if (c.Edit([&] {
            c.SetInt(kNr, newNr);
            SetText(c, kKunde, "Geändert " + std::to_string(newNr));
            SetDouble(c, kBetrag, -1.5 * newNr);
            c.Put(kNotiz, blob_test::Value(3000, uint32_t(newNr + 1000)), false, true);
        }) != 0)
        Fail("update " + std::to_string(nr) + ": " + std::to_string(c.c.FErrorCode));
}

// Find has to come first, since the delete acts on the record the cursor stands on. The rows
// deleted by the operations, 8 and 10, both have a memo, so BLOB data goes with the record.
inline void DeleteRow(BlobCursor& c, int32_t nr)
{
    if (!c.Find(nr))
        Fail("no row " + std::to_string(nr));
    c.c.InternalDelete();
    if (c.c.FErrorCode != 0)
        Fail("delete " + std::to_string(nr) + ": " + std::to_string(c.c.FErrorCode));
}

// Callers pick a name with % 6 and ShowsRowsInClear takes entry 5, so the number of names and the
// place of the last one matter. The lower-case "meyer" among capitalised names gives the
// case-insensitive index something to order.
inline const char* const kKunden[] = {"Schulz", "Ärzte GmbH", "meyer", "Bauer & Söhne", "Özdemir KG", "Zander"};

// The readable content of a file: its tables, their indexes, every row in
// every order (BLOBs by size and CRC), the autoincrement counters, and
// whatever does not hold (a repair flag, an index that disagrees with the
// records, an open that fails).  password: that of an encrypted file.
inline std::string Describe(const std::string& path, damaged_file::InstantWaits* waits, bool multiUser,
                            const std::string& password = "")
{
    // Engine errors become part of the text instead of leaving the function, so a damaged file
    // still gets a description that can be compared with another.
    std::ostringstream out;
    try {
        TDIZLocalSession s;
        damaged_file::Configure(s, path, password, multiUser, waits);
        s.SetConnected(true);
        if (s.FRepairNeeded)
            out << "REPAIR NEEDED\n";
        rtl::TStringList list;
        s.GetTablesList(list);
        std::vector<std::string> tables;
        for (int i = 0; i < list.Count(); ++i)
            tables.push_back(list[i]);
        // Sorted by name, so the order in which the session lists the tables does not affect the
        // comparison.
        std::sort(tables.begin(), tables.end());
        for (const std::string& table : tables) {
            out << "table " << table << "\n";
            std::vector<std::string> orders {""};
            {
                // The probe lives in a block of its own and is gone before the row readers below
                // open the table. The index names are copied into orders because they are needed
                // after that.
                BlobCursor probe(s, table);
                probe.Open();
                TDIZIndexDefs& defs = probe.c.GetIndexDefs();
                for (int32_t i = 0; i < defs.Count(); ++i)
                    orders.push_back(defs.GetIndexDef(i)->Name());
                TDIZDiskTableData* data = probe.c.DiskTableData();
                const int32_t session = s.FSessionID;
                TDIZDiskRecordManager* records = data->DiskRecordManager();
                out << " records " << records->RecordCount() << " autoinc";
                // The counters belong to the description, so two files with the same rows but
                // different counters compare as different.
                for (int64_t v : data->FieldManager()->LastAutoIncValues())
                    out << " " << v;
                out << "\n";
                try {
                    // These checks have their own handler: a failure adds an INTEGRITY line, skips
                    // the remaining checks of this table, and the rows are still listed.
                    records->ValidateRecordPageIndex(session);
                    records->RecordPageIndex().Tree().CheckIntegrity(session, records->RecordPageIndex().RootPageNo());
                    for (int32_t i = 0; i < defs.Count(); ++i) {
                        TDIZBTreeRecordIndex* index = data->IndexManager()->OpenIndex(defs.GetIndexDef(i)->ObjectID());
                        index->Tree().CheckIntegrity(session, index->RootPageNo());
                        // Counts the entries by walking the whole tree; an empty tree has no first
                        // position and leaves 0. An index with 11 entries over 12 records passes
                        // the structure check alone, but shows up here as "holds 11".
                        int64_t entries = 0;
                        TDIZKeyPath p;
                        if (index->Tree().GetFirstPosition(session, index->RootPageNo(), p))
                            do
                                ++entries;
                            while (index->Tree().GetNextPosition(session, p));
                        if (entries != records->RecordCount())
                            out << " INDEX " << defs.GetIndexDef(i)->Name() << " holds " << entries << "\n";
                    }
                } catch (const EDIZException& e) {
                    out << " INTEGRITY " << e.NativeError << " " << e.Message() << "\n";
                }
            }
            for (const std::string& order : orders) {
                out << " order " << order << ":";
                BlobCursor c(s, table);
                c.c.SetIndexName(order);
                c.Open();
                const TDIZFieldDefs& defs = c.c.FieldDefs();
                c.c.InternalFirst();
                // The guard ends the loop should a damaged file lead the cursor round in a circle.
                // It also means that a table's listing stops after 10000 rows.
                for (int guard = 0; c.c.GetRecordBuffer(grmNext) == grrOK && guard < 10000; ++guard) {
                    // Whole rows in physical order; the index orders by their first
                    // field (the integrity check ties the indexes to the records).
                    const int32_t fields = order.empty() ? defs.Count() : 1;
                    // In an index order the printed field is field 0 of the table, not the indexed
                    // one. For the untouched sample, IX_BETRAG, being descending, lists [12] [11]
                    // down to [1].
                    out << " [";
                    for (int32_t f = 0; f < fields; ++f) {
                        const TDIZFieldDef* def = defs.GetFieldDef(f);
                        // BLOB fields are tested first, as their value is fetched through the
                        // cursor and not taken from the record buffer like the others.
                        if (IsBlobBaseFieldType(def->BaseFieldType())) {
                            Bytes v = c.Get(f, false);
                            out << v.size() << "/" << blob_test::Crc(v);
                        } else {
                            // The eight spare zero bytes end a string that fills its field and
                            // keep the fixed copy of 8 bytes for a double within the buffer.
                            std::vector<uint8_t> v(size_t(def->MemoryDataSize()) + 8, 0);
                            if (!ReadFieldFromRecordBuffer(f, defs, v.data(), c.buffer))
                                out << "null";
                            else if (IsStringBaseFieldType(def->BaseFieldType()))
                                out << reinterpret_cast<const char*>(v.data());
                            else if (def->BaseFieldType() == TDIZBaseFieldType::bftDouble) {
                                double d;
                                std::memcpy(&d, v.data(), 8);
                                // The stream prints six significant digits by default. That
                                // suffices for the amounts used here: the largest, 19.95 * 309, is
                                // 6164.55.
                                out << d;
                            } else {
                                // All remaining types are shown as their raw bytes in a zeroed
                                // 64-bit number. The sign of a shorter field is not extended, so a
                                // 4-byte -1 reads 4294967295 on a little-endian machine.
                                int64_t n = 0;
                                std::memcpy(&n, v.data(), std::min<size_t>(8, size_t(def->MemoryDataSize())));
                                out << n;
                            }
                        }
                        out << (f + 1 < fields ? "|" : "]");
                    }
                }
                out << "\n";
            }
        }
    } catch (const EDIZException& e) {
        // Takes errors from the whole reading, not just from connecting; whatever was described
        // before the error stays in front of this line.
        out << "OPEN FAILED " << e.NativeError << " " << e.Message() << "\n";
    }
    return out.str();
}

// Called by an operation each time one of its commits returned.
using Committed = std::function<void()>;

struct Operation {
    const char* Name;
    // Expects a session already connected to the sample file and may throw EDIZException. Only
    // "autocommit inserts" calls the second argument; the others ignore it.
    std::function<void(TDIZLocalSession&, const Committed&)> Run;
    // The repair open leaves the content as it was (it rebuilds what the
    // content is read through).
    bool ChangesContent = true;
};

// Each operation expects the sample as CreateSample leaves it, with table Auftrag and rows 1 to
// 12. They are not made to run one after another on one file: after "rename table" or "delete
// table" the others would not find Auftrag. full only raises the number of rows.
inline std::vector<Operation> Operations(bool full)
{
    std::vector<Operation> ops = {
        {"create table",
         [](TDIZLocalSession& s, const Committed&) {
             TDIZFieldDefs fields;
             damaged_file::DefineFields(fields, {{"Nr", aftInteger, 0}, {"Name", aftString, 40}});
             TDIZIndexDefs indexes;
             damaged_file::AddIndex(indexes, "IX_NAME", {{"Name", false, true}}, false);
             damaged_file::AddIndex(indexes, "IX_NR", {{"Nr", false, false}}, true);
             cursor_test::CreateTable(s, "Kunde", fields, indexes);
         }},
        {"insert",
         [](TDIZLocalSession& s, const Committed&) {
             BlobCursor c(s, "Auftrag");
             c.Open();
             InsertRow(c, 100, "Neumann");
         }},
        {"autocommit inserts",
         [full](TDIZLocalSession& s, const Committed& committed) {
             BlobCursor c(s, "Auftrag");
             c.Open();
             const int rows = full ? 10 : 3;
             for (int i = 0; i < rows; ++i) {
                 // Numbers from 300 on cover every memo case even in the short run: 300 has none,
                 // 301 has 200 bytes, 302 has 5000.
                 InsertRow(c, 300 + i, kKunden[(i + 2) % 6]);
                 // Reached only when InsertRow did not throw, so the number of calls equals the
                 // number of rows whose insert returned successfully.
                 committed();
             }
         }},
        {"update",
         [](TDIZLocalSession& s, const Committed&) {
             BlobCursor c(s, "Auftrag");
             c.Open();
             UpdateRow(c, 5, 50);
         }},
        {"delete",
         [](TDIZLocalSession& s, const Committed&) {
             BlobCursor c(s, "Auftrag");
             c.Open();
             DeleteRow(c, 8);
         }},
        {"add index",
         [](TDIZLocalSession& s, const Committed&) {
             BlobCursor c(s, "Auftrag");
             c.Open();
             TDIZIndexDefs defs;
             // Betrag ascending and Kunde descending: the reverse of the directions these fields
             // have in the sample's own indexes.
             damaged_file::AddIndex(defs, "IX_NEU", {{"Betrag", false, false}, {"Kunde", true, true}}, false);
             c.c.AddIndex(*defs.GetIndexDef(0));
         }},
        {"drop index",
         [](TDIZLocalSession& s, const Committed&) {
             BlobCursor c(s, "Auftrag");
             c.Open();
             c.c.DeleteIndex("IX_KUNDE");
         }},
        {"rename table",
         [](TDIZLocalSession& s, const Committed&) {
             // The operations on a whole table only set the table's name and do not open the
             // cursor first.
             TDIZLocalCursor c(&s);
             c.FTableName = "Auftrag";
             c.RenameTable("Rechnung");
         }},
        {"empty table",
         [](TDIZLocalSession& s, const Committed&) {
             TDIZLocalCursor c(&s);
             c.FTableName = "Auftrag";
             c.EmptyTable();
         }},
        {"delete table",
         [](TDIZLocalSession& s, const Committed&) {
             TDIZLocalCursor c(&s);
             c.FTableName = "Auftrag";
             c.DeleteTable();
         }},
        {"transaction",
         [full](TDIZLocalSession& s, const Committed&) {
             BlobCursor c(s, "Auftrag");
             c.Open();
             // All changes up to the commit belong together. From 12 rows the short run ends with
             // 15 (four added, row 3 renumbered to 30, row 10 deleted), the full run with 61. A
             // failing step throws past the commit.
             s.StartTransaction();
             const int rows = full ? 50 : 4;
             for (int i = 0; i < rows; ++i)
                 InsertRow(c, 200 + i, kKunden[i % 6]);
             UpdateRow(c, 3, 30);
             DeleteRow(c, 10);
             s.Commit(false);
         }},
        {"repair open",
         [](TDIZLocalSession& s, const Committed&) {
             BlobCursor c(s, "Auftrag");
             // Has to be set before Open, which is the call that is meant to see it.
             c.c.FIsRepairing = true;
             c.Open();
         },
         false},
    };
    return ops;
}

// Connects a session to the sample file (durable commits or not; an
// encrypted one with its password).
inline void Connect(TDIZLocalSession& s, const std::string& path, damaged_file::InstantWaits* waits, bool multiUser,
                    bool durable, const std::string& password = "")
{
    damaged_file::Configure(s, path, password, multiUser, waits);
    s.SetConnected(true);
    // The page manager is reached through the database data, so the setting comes after connecting
    // and does not cover the connect itself. Data of another kind than a disk database is left
    // alone.
    if (auto* db = dynamic_cast<TDIZDiskDatabaseData*>(s.DatabaseData()))
        db->DiskPageManager()->SetDurableCommits(durable);
}

// Creates the sample file at path: table Auftrag with twelve rows (its
// pages encrypted when a password is given).
inline void CreateSample(const std::string& path, damaged_file::InstantWaits* waits, bool multiUser, bool durable,
                         const std::string& password = "")
{
    {
        // The creating session ends with this block, before the second one connects to the new
        // file.
        TDIZLocalSession creator;
        damaged_file::Configure(creator, path, password, multiUser, waits);
        creator.CreateDatabase();
    }
    TDIZLocalSession s;
    Connect(s, path, waits, multiUser, durable, password);
    {
        TDIZFieldDefs fields;
        TDIZIndexDefs indexes;
        DefineAuftrag(fields, indexes);
        cursor_test::CreateTable(s, "Auftrag", fields, indexes);
    }
    BlobCursor c(s, "Auftrag");
    c.Open();
    // Twelve rows over six names give each name two rows, such as "Zander" for 5 and 11, so
    // IX_KUNDE has to order equal names by Nr.
    for (int32_t nr = 1; nr <= 12; ++nr)
        InsertRow(c, nr, kKunden[nr % 6]);
    c.c.CloseTable();
    s.SetConnected(false);
}

// Whether a customer name of the sample stands in the file's bytes as it
// is (it never does in an encrypted file).
inline bool ShowsRowsInClear(const std::string& path)
{
    const std::vector<uint8_t> bytes = storage_test::ReadAll(path);
    // "Zander" is plain ASCII and stands in rows 5 and 11 of a fresh sample. The search runs over
    // raw bytes, so it does not tell a live record from bytes left behind.
    const std::string name = kKunden[5];
    return std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) != bytes.end();
}

}  // namespace table_operations
