// Test helper: a process of its own with one local session that reads and
// writes BLOB values through cursor streams.  One command per line, one
// answer line: "ok", values, or "error <code>".
//
//   connect PATH MULTIUSER [PASSWORD]    connect (multi-user when 1)
//   digest TABLE                         every BLOB field of every record in
//                                        physical order: "<records> <crc>",
//                                        the CRC32 running over each value's
//                                        field number, size and bytes
//   read TABLE KEY FIELD                 "<size> <crc>" of the BLOB field of
//                                        the record whose field 0 is KEY
//   rewrite TABLE KEY FIELD SIZE SEED    edits that record and writes a new
//                                        value (blob_test::Value(SIZE, SEED))
//                                        in 64 KiB pieces; answers "writing"
//                                        after the first piece, then the
//                                        post's result code
//   quit
// Answers go out when a command has finished, its cursors closed: a test
// that reads right after an answer never meets this process still giving
// back the cursor's table locks.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/base/data_types.h"
#include "engine/base/engine_modules.h"
#include "engine/base/memory_manager.h"
#include "engine/storage/blob_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/storage_startup.h"
#include "engine/storage/testhelpers/command_loop.h"

using namespace engine;
using blob_test::BlobCursor;
using blob_test::Bytes;

namespace {

bool IsBlobField(TDIZLocalCursor& c, int32_t field)
{
    return IsBlobBaseFieldType(c.VisibleFieldDefs().GetFieldDef(field)->BaseFieldType());
}

}  // namespace

int main()
{
    // The engine starts and stops as the program's does.
    RegisterStorageEngine();
    EngineStartup();
    helper_process::QuickWaits waits;
    {
        TDIZLocalSession session;
        session.SetWaits(&waits);
        helper_process::RunCommandLoop(
            [&](const std::string& cmd, std::istringstream& in) {
                if (cmd == "connect") {
                    std::string path, password;
                    int multi = 0;
                    in >> path >> multi >> password;
                    session.FDatabaseName = session.FDatabaseFileName = path;
                    session.FMultiUser = multi != 0;
                    session.FMaxSessionCount = 16;
                    session.Password()->Password = password;
                    session.SetConnected(true);
                    std::cout << "ok" << std::endl;
                } else if (cmd == "digest") {
                    std::string table;
                    in >> table;
                    int64_t records = 0;
                    uint32_t crc = 0;
                    {
                        BlobCursor t(session, table);
                        t.Open();
                        t.c.InternalFirst();
                        while (t.c.GetRecordBuffer(TDIZGetRecordMode::grmNext) == TDIZGetRecordResult::grrOK) {
                            ++records;
                            for (int32_t f = 0; f < t.c.VisibleFieldDefs().Count(); ++f) {
                                if (!IsBlobField(t.c, f))
                                    continue;
                                Bytes v = t.Get(f);
                                const int64_t size = int64_t(v.size());
                                crc = CalculateCRC32(crc, &f, 4);
                                crc = CalculateCRC32(crc, &size, 8);
                                crc = CalculateCRC32(crc, v.data(), size);
                            }
                        }
                    }
                    std::cout << records << " " << crc << std::endl;
                } else if (cmd == "read") {
                    std::string table;
                    int32_t key = 0, field = 0;
                    in >> table >> key >> field;
                    std::string answer = "missing";
                    {
                        BlobCursor t(session, table);
                        t.Open();
                        if (t.Find(key)) {
                            Bytes v = t.Get(field);
                            answer = std::to_string(v.size()) + " " + std::to_string(blob_test::Crc(v));
                        }
                    }
                    std::cout << answer << std::endl;
                } else if (cmd == "rewrite") {
                    std::string table;
                    int32_t key = 0, field = 0;
                    size_t size = 0;
                    uint32_t seed = 0;
                    in >> table >> key >> field >> size >> seed;
                    std::string answer = "missing";
                    {
                        BlobCursor t(session, table);
                        t.Open();
                        if (t.Find(key)) {
                            const Bytes value = blob_test::Value(size, seed);
                            int code = t.Edit([&] {
                                TDIZStream* s =
                                    t.c.InternalCreateBlobStream(false, true, field, TDIZBLOBOpenMode::bomWrite, false);
                                const size_t piece = 65536;
                                for (size_t at = 0; at < value.size(); at += piece) {
                                    WriteStreamBuffer(value.data() + at, int64_t(std::min(piece, value.size() - at)),
                                                      *s, 1);
                                    if (at == 0)
                                        std::cout << "writing" << std::endl;
                                }
                                t.c.InternalCloseBLOB(field);
                            });
                            answer = std::to_string(code);
                        }
                    }
                    std::cout << answer << std::endl;
                } else {
                    return false;
                }
                return true;
            },
            helper_process::ErrorAnswer::CodeAndMessage);
        session.SetConnected(false);
    }
    EngineShutdown();
    return 0;
}
