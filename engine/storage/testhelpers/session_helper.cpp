// Test helper: a process of its own with one local session.  Reads one
// command per line and answers one line: "ok", a number, or "error <code>".
//
//   connect PATH MULTIUSER NAME       connect (NAME "-" for none); answers the id
//   readonly | count | objid          read-only flag, connections, new object id
//   pause US                          each sleep of a bounded wait pauses US
//                                     microseconds (0: yields only; 200 at start)
//   transfer PAGE N SEED              N bank transfers between the two accounts
//                                     on PAGE, each a transaction under the
//                                     tables lock; every fourth is rolled back;
//                                     a transfer the tables lock's wait refused
//                                     is tried again (for up to a minute);
//                                     answers "ok REFUSED"
//   locktables TRIES | unlocktables
//   replacecheck                      may the file be replaced now?
//   insertname TABLE TEXT [retry]     inserts a record with TEXT in field 1;
//                                     answers the cursor's result code; with
//                                     "retry" a post refused for the table's
//                                     lock is tried again
//   records TABLE                     records of the table
//   txinsert TABLE TEXT               starts a transaction and inserts TEXT
//                                     without committing (the cursor stays open)
//   insertmany TABLE N BATCH          N records (field 1 "p<pid>-<i>"), in one
//                                     batch when BATCH is 1, each post refused
//                                     for the table's lock tried again;
//                                     answers "ok" or the first failing
//                                     result code
//   scan TABLE INDEX                  reads the table through a cursor in that
//                                     index ("-": physical order); answers the
//                                     count, the first and the last value of
//                                     field 1
//   setint TABLE KEY FIELD VALUE      the first record whose integer field 0
//                                     holds KEY gets VALUE ("null": none) in
//                                     integer field FIELD; answers the
//                                     cursor's result code, "none" without
//                                     such a record
//   settext TABLE KEY FIELD TEXT      the same for a text field
//   delete TABLE KEY                  deletes that record (result code)
//   insertint TABLE KEY FIELD VALUE   inserts a record with KEY in field 0
//                                     and VALUE in integer field FIELD
//   disconnect | quit
// Answers go out when a command has finished, its cursors closed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/base/engine_modules.h"
#include "engine/base/memory_manager.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/file_format.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/storage_startup.h"
#include "engine/storage/testhelpers/command_loop.h"

using namespace engine;

namespace {

// How long a "transfer" goes on trying the tables lock again after its
// bounded waits gave up.
constexpr auto kTransferRetryTime = std::chrono::seconds(60);

// Posts the cursor's record; a post refused because another process holds
// the table's write lock is tried again, as its user would, for up to
// kTransferRetryTime.  The quick waits let a post's bounded wait pass in
// well under a second of real time, less than a batch or a commit of
// another process may hold the lock on a busy machine; a lock that is
// never given back still ends in the refusal.
void PostRetryingLocked(TDIZLocalCursor& cursor)
{
    const auto started = std::chrono::steady_clock::now();
    do
        cursor.InternalPost(true);
    while (cursor.FErrorCode == CursorResultTableLocked &&
           std::chrono::steady_clock::now() - started < kTransferRetryTime);
}

// A cursor on TABLE standing on the first record whose integer field 0
// holds key, with a buffer for its old image as an edit needs it.
struct KeyedRecord {
    KeyedRecord(TDIZLocalSession& session, const std::string& table) : cursor(&session)
    {
        cursor.FTableName = table;
        cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        buffer.resize(size_t(cursor.FRecordBufferSize));
        old.resize(buffer.size());
        cursor.FCurrentRecordBuffer = buffer.data();
    }
    ~KeyedRecord() { cursor.FCurrentRecordBuffer = nullptr; }
    bool Find(int32_t key)
    {
        cursor.InternalFirst();
        while (cursor.GetRecordBuffer(TDIZGetRecordMode::grmNext) == TDIZGetRecordResult::grrOK) {
            int32_t v = 0;
            if (ReadFieldFromRecordBuffer(0, cursor.FieldDefs(), &v, buffer.data()) && v == key)
                return true;
        }
        return false;
    }
    // Edits the record: change writes the new values into buffer.
    template <class Change> int32_t Edit(Change&& change)
    {
        std::memcpy(old.data(), buffer.data(), buffer.size());
        cursor.FEditRecordBuffer = old.data();
        cursor.InternalEdit();
        if (cursor.FErrorCode == 0) {
            change();
            cursor.InternalPost(false);
        }
        cursor.FEditRecordBuffer = nullptr;
        return cursor.FErrorCode;
    }
    TDIZLocalCursor cursor;
    std::vector<uint8_t> buffer, old;
};

void ReadAccounts(TDIZDiskPageManager* pm, int32_t sid, int32_t page, int64_t v[3])
{
    TDIZPage* p = pm->GetPage(sid, page, ptAny, true);
    std::memcpy(v, p->PageData(), 3 * sizeof(int64_t));
    pm->PutPage(p);
}

void WriteAccounts(TDIZDiskPageManager* pm, int32_t sid, int32_t page, const int64_t v[3])
{
    TDIZPage* p = pm->GetPage(sid, page, ptAny, true);
    std::memcpy(p->PageData(), v, 3 * sizeof(int64_t));
    p->IsDirty = true;
    pm->PutPage(p);
}

}  // namespace

int main()
{
    // The engine starts and stops as the program's does.
    RegisterStorageEngine();
    EngineStartup();
    helper_process::QuickWaits waits;
    TDIZLocalSession session;
    session.SetWaits(&waits);
    helper_process::RunCommandLoop([&](const std::string& cmd, std::istringstream& in) {
        auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(session.DatabaseData());
        if (cmd == "connect") {
            std::string path, name;
            int multi = 0;
            in >> path >> multi >> name;
            session.FDatabaseName = path;
            session.FDatabaseFileName = path;
            session.FMultiUser = multi != 0;
            session.FSessionName = name == "-" ? "" : name;
            session.FMaxSessionCount = 16;
            session.SetConnected(true);
            std::cout << session.FSessionID << '\n';
        } else if (cmd == "pause") {
            int us = 0;
            in >> us;
            waits.SetPause(std::chrono::microseconds(us));
            std::cout << "ok" << '\n';
        } else if (cmd == "readonly") {
            std::cout << (session.FReadOnly ? 1 : 0) << '\n';
        } else if (cmd == "count") {
            std::cout << session.GetDBFileConnectionsCount() << '\n';
        } else if (cmd == "objid") {
            std::cout << session.DatabaseData()->GetNewObjectId() << '\n';
        } else if (cmd == "transfer") {
            int32_t page = 0, n = 0;
            uint32_t seed = 1;
            in >> page >> n >> seed;
            TDIZDiskPageManager* pm = disk->DiskPageManager();
            int refused = 0;
            const auto started = std::chrono::steady_clock::now();
            for (int32_t i = 0; i < n;) {
                // A process running its transfers takes the tables lock again
                // right after each of them, so the others may see it taken for
                // all of its run, longer than their quick waits last: a
                // transfer refused so is tried again, as its user would.
                try {
                    disk->LockTables();
                } catch (const EDIZException& e) {
                    if (e.NativeError != ec::LockTablesDatabaseTablesLocked ||
                        std::chrono::steady_clock::now() - started > kTransferRetryTime)
                        throw;
                    ++refused;
                    continue;
                }
                seed = seed * 1103515245u + 12345u;
                int64_t amount = int64_t(seed >> 16) % 100 - 50;
                if (i % 4 == 3) {
                    // A transfer that is given up: nothing of it may stay.
                    session.StartTransaction();
                    int64_t v[3];
                    ReadAccounts(pm, session.FSessionID, page, v);
                    v[0] -= 1000;
                    v[2] += 1;
                    WriteAccounts(pm, session.FSessionID, page, v);
                    session.Rollback();
                }
                session.StartTransaction();
                int64_t v[3];
                ReadAccounts(pm, session.FSessionID, page, v);
                v[0] -= amount;
                v[1] += amount;
                v[2] += 1;
                WriteAccounts(pm, session.FSessionID, page, v);
                session.Commit(false);
                disk->UnlockTables();
                ++i;
            }
            std::cout << "ok " << refused << '\n';
        } else if (cmd == "locktables") {
            int32_t tries = 1;
            in >> tries;
            TDIZDiskPageManager* pm = disk->DiskPageManager();
            bool locked = pm->RetryLock(tries, 1, [pm] { return pm->LockTables(); });
            std::cout << (locked ? "ok" : "error 20210") << '\n';
        } else if (cmd == "unlocktables") {
            disk->UnlockTables();
            std::cout << "ok" << '\n';
        } else if (cmd == "replacecheck") {
            disk->CheckFileReplaceAllowed();
            std::cout << "ok" << '\n';
        } else if (cmd == "insertname" || cmd == "records") {
            std::string table, text, retry;
            in >> table >> text >> retry;
            TDIZLocalCursor cursor(&session);
            cursor.FTableName = table;
            cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
            if (cmd == "records") {
                std::cout << cursor.GetRecordCount() << '\n';
                return true;
            }
            std::vector<uint8_t> buffer(size_t(cursor.FRecordBufferSize));
            cursor.FCurrentRecordBuffer = buffer.data();
            cursor.InternalInitRecord(buffer.data(), true);
            std::vector<char> value(size_t(cursor.FieldDefs().GetFieldDef(1)->MemoryDataSize()), 0);
            std::memcpy(value.data(), text.data(), std::min(text.size(), value.size() - 1));
            WriteFieldToRecordBuffer(1, cursor.FieldDefs(), value.data(), buffer.data());
            if (retry == "retry")
                PostRetryingLocked(cursor);
            else
                cursor.InternalPost(true);
            cursor.FCurrentRecordBuffer = nullptr;
            std::cout << cursor.FErrorCode << '\n';
        } else if (cmd == "txinsert") {
            std::string table, text;
            in >> table >> text;
            static TDIZLocalCursor* held = nullptr;  // open until the process ends
            static std::vector<uint8_t> heldBuffer;
            if (!held) {
                held = new TDIZLocalCursor(&session);
                held->FTableName = table;
                held->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
                heldBuffer.resize(size_t(held->FRecordBufferSize));
                held->FCurrentRecordBuffer = heldBuffer.data();
            }
            session.StartTransaction();
            held->InternalInitRecord(heldBuffer.data(), true);
            std::vector<char> value(size_t(held->FieldDefs().GetFieldDef(1)->MemoryDataSize()), 0);
            std::memcpy(value.data(), text.data(), std::min(text.size(), value.size() - 1));
            WriteFieldToRecordBuffer(1, held->FieldDefs(), value.data(), heldBuffer.data());
            held->InternalPost(true);
            std::cout << held->FErrorCode << '\n';
        } else if (cmd == "insertmany") {
            std::string table;
            int n = 0, batch = 0;
            in >> table >> n >> batch;
            TDIZLocalCursor cursor(&session);
            cursor.FTableName = table;
            cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
            std::vector<uint8_t> buffer(size_t(cursor.FRecordBufferSize));
            cursor.FCurrentRecordBuffer = buffer.data();
            std::vector<char> value(size_t(cursor.FieldDefs().GetFieldDef(1)->MemoryDataSize()), 0);
            if (batch)
                cursor.BeginBatchUpdate();
            int failed = 0;
            for (int i = 0; i < n && !failed; ++i) {
                cursor.InternalInitRecord(buffer.data(), true);
                std::string text = "p" + std::to_string(::getpid()) + "-" + std::to_string(i);
                std::fill(value.begin(), value.end(), 0);
                std::memcpy(value.data(), text.data(), std::min(text.size(), value.size() - 1));
                WriteFieldToRecordBuffer(1, cursor.FieldDefs(), value.data(), buffer.data());
                PostRetryingLocked(cursor);
                failed = cursor.FErrorCode;
            }
            if (batch)
                cursor.EndBatchUpdate();
            cursor.FCurrentRecordBuffer = nullptr;
            if (failed)
                std::cout << failed << '\n';
            else
                std::cout << "ok" << '\n';
        } else if (cmd == "scan") {
            std::string table, index;
            in >> table >> index;
            TDIZLocalCursor cursor(&session);
            cursor.FTableName = table;
            cursor.SetIndexName(index == "-" ? "" : index);
            cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
            std::vector<uint8_t> buffer(size_t(cursor.FRecordBufferSize));
            cursor.FCurrentRecordBuffer = buffer.data();
            std::vector<char> text(size_t(cursor.FieldDefs().GetFieldDef(1)->MemoryDataSize()) + 1, 0);
            std::string first, last;
            int64_t count = 0;
            cursor.InternalFirst();
            while (cursor.GetRecordBuffer(TDIZGetRecordMode::grmNext) == TDIZGetRecordResult::grrOK) {
                std::fill(text.begin(), text.end(), 0);
                ReadFieldFromRecordBuffer(1, cursor.FieldDefs(), text.data(), buffer.data());
                if (count++ == 0)
                    first = text.data();
                last = text.data();
            }
            cursor.FCurrentRecordBuffer = nullptr;
            std::cout << count << " " << first << " " << last << '\n';
        } else if (cmd == "setint" || cmd == "settext" || cmd == "delete") {
            std::string table, value;
            int32_t key = 0, field = 0;
            in >> table >> key;
            if (cmd != "delete")
                in >> field >> value;
            KeyedRecord record(session, table);
            if (!record.Find(key)) {
                std::cout << "none" << '\n';
                return true;
            }
            if (cmd == "delete") {
                record.cursor.InternalDelete();
                std::cout << record.cursor.FErrorCode << '\n';
                return true;
            }
            const TDIZFieldDefs& defs = record.cursor.FieldDefs();
            std::cout << record.Edit([&] {
                if (cmd == "settext") {
                    std::vector<char> text(size_t(defs.GetFieldDef(field)->MemoryDataSize()), 0);
                    std::memcpy(text.data(), value.data(), std::min(value.size(), text.size() - 1));
                    WriteFieldToRecordBuffer(field, defs, text.data(), record.buffer.data());
                } else {
                    const int32_t v = value == "null" ? 0 : std::stoi(value);
                    WriteFieldToRecordBuffer(field, defs, value == "null" ? nullptr : &v, record.buffer.data());
                }
            }) << '\n';
        } else if (cmd == "insertint") {
            std::string table;
            int32_t key = 0, field = 0, value = 0;
            in >> table >> key >> field >> value;
            KeyedRecord record(session, table);
            record.cursor.InternalInsert();
            record.cursor.InternalInitRecord(record.buffer.data(), true);
            WriteFieldToRecordBuffer(0, record.cursor.FieldDefs(), &key, record.buffer.data());
            WriteFieldToRecordBuffer(field, record.cursor.FieldDefs(), &value, record.buffer.data());
            record.cursor.InternalPost(true);
            std::cout << record.cursor.FErrorCode << '\n';
        } else if (cmd == "disconnect") {
            session.SetConnected(false);
            std::cout << "ok" << '\n';
        } else {
            return false;
        }
        return true;
    });
    session.SetConnected(false);
    EngineShutdown();
    return 0;
}
