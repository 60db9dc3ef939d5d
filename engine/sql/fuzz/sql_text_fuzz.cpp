// Fuzz target: the input is SQL text, run through a query component against
// a database of two small tables, inside a transaction that is rolled back
// afterwards (statements that refuse to run in a transaction fail with
// their own error).  Anything but success or one of the engine's coded
// errors aborts; lock waits run on a fake clock.  Texts with more than four
// joins are skipped: a product of ten small tables is millions of rows by
// right, a slow answer, not a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/base/engine_modules.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/sql/engine_startup.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/waits.h"

namespace {

std::unique_ptr<engine::TDIZDatabase> gDb;
rtl::FakeWaitServices* gWaits = nullptr;

void Run(const std::string& sql, bool open)
{
    engine::TDIZQuery q(nullptr);
    q.SetDatabaseName("Fuzz");
    q.SQL().SetText(sql);
    if (open)
        q.Open();
    else
        q.ExecSQL();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char tmpl[] = "/tmp/ostrafin-sqlfuzzXXXXXX";
    if (!::mkdtemp(tmpl))
        std::abort();
    gWaits = new rtl::FakeWaitServices();
    rtl::SetCurrentWaits(gWaits);
    engine::RegisterEngine();
    engine::EngineStartup();
    gDb = std::make_unique<engine::TDIZDatabase>(nullptr);
    gDb->SetDatabaseName("Fuzz");
    gDb->SetDatabaseFileName(std::string(tmpl) + "/fuzz.auf");
    gDb->CreateDatabase();
    gDb->Open();
    Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), c FLOAT, d DATE, PRIMARY KEY (a));"
        "CREATE TABLE u (k INTEGER, s VARCHAR(5), m MEMO, INDEX (k));"
        "INSERT INTO t VALUES (1, 'eins', 1.5, NULL), (2, 'zwei', NULL, DATE '2026-01-02'), (3, NULL, 3, NULL);"
        "INSERT INTO u VALUES (1, 'a', 'x'), (1, 'b', NULL), (4, NULL, 'y'), (NULL, 'c', NULL)",
        false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    // The first byte chooses: a query shown (odd) or statements run (even).
    const bool open = (data[0] & 1) != 0;
    const std::string sql(reinterpret_cast<const char*>(data) + 1, size - 1);
    int joins = 0;
    for (size_t at = sql.find("JOIN"); at != std::string::npos; at = sql.find("JOIN", at + 4))
        ++joins;
    if (joins > 4)
        return 0;
    gDb->StartTransaction();
    try {
        Run(sql, open);
    } catch (const rtl::Exception&) {
        // A coded error of the engine or the dataset layer.
    }
    if (gDb->InTransaction())
        gDb->Rollback();
    return 0;
}
