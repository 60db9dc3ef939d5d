// Test helper: a process of its own that opens a database file through a
// multi-user database component and runs SQL text through a query
// component, as the program does.  Reads one command per line and answers
// one line.
//
//   open PATH           the database component "Firma" on PATH
//   pause US            each sleep of a bounded wait pauses US microseconds
//                       from now on (200 at the start; 0: only yields)
//   repeat N SQL...     runs SQL N times, each run through ExecSQL of a
//                       query of "Firma".  A run refused because another
//                       user holds the table or the row (an engine error
//                       with a lock code) is run again until it succeeds.
//                       Answers "ok N SLEEPS LONGEST END CODE:COUNT ..."
//                       with the number of runs that succeeded, the sleeps
//                       of their bounded waits, the longest real time in
//                       microseconds one run spent in such sleeps, the
//                       monotonic clock's time in microseconds when the
//                       last run ended, and the codes of the refused runs
//                       with how often each came; any other error ends
//                       the command with "error <code> <message>" after
//                       the runs that succeeded so far.
//   close               closes the database
//   quit
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "engine/base/engine_modules.h"
#include "engine/base/errors.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_error.h"
#include "engine/components/query_component.h"
#include "engine/sql/engine_startup.h"
#include "engine/storage/testhelpers/command_loop.h"
#include "platform/rtl/waits.h"

using namespace engine;

namespace {

// Bounded waits run on a quick clock of the process's own: a sleep
// advances it at once and pauses the given microseconds (0: yields only),
// so a wait of many tries ends after a fraction of its real length.
// Chance stays the runtime's, so that the processes draw apart.
class HelperWaits : public rtl::WaitServices {
public:
    uint64_t NowMs() override { return Now; }
    void SleepMs(uint32_t ms) override
    {
        Now += ms;
        ++Sleeps;
        const auto start = std::chrono::steady_clock::now();
        if (PauseUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(PauseUs));
        else
            std::this_thread::yield();
        SleptUs +=
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    }
    uint32_t RandomBelow(uint32_t below) override { return rtl::RealWaits().RandomBelow(below); }

    uint64_t Now = 0;
    int64_t Sleeps = 0;
    int64_t SleptUs = 0;  // real time the sleeps took
    int PauseUs = 200;
};

// The codes that say another user holds what the statement needs: the
// database's or a table's lock tries gave up ("Cannot open table ...
// Table is locked", "Database tables are locked", "Database is locked",
// "Table is locked": the statement's own write lock or a shared read of
// the table's state) or a record or table lock of the cursor
// refused the change.  A record read whose shared table lock was refused
// comes out of the dataset as "Cannot retrieve record" (10026).
bool IsLockCode(int32_t code)
{
    switch (code) {
    case 10026:
    case 20209:
    case 20210:
    case 20214:
    case 20215:
    case 20216:
    case 20217:
    case 20218:
    case 20219:
    case 20220:
    case 20223:
    case 20224:
    case 20225:
    case 20230:
    case 20236:
    case CursorResultRecordLocked:
    case CursorResultTableLocked:
        return true;
    default:
        return false;
    }
}

}  // namespace

int main()
{
    HelperWaits waits;
    rtl::SetCurrentWaits(&waits);
    RegisterEngine();
    if (!EngineStartup())
        return 2;
    std::unique_ptr<TDIZDatabase> db;

    helper_process::RunCommandLoop(
        [&](const std::string& cmd, std::istringstream& in) {
            if (cmd == "open") {
                std::string path;
                in >> path;
                db = std::make_unique<TDIZDatabase>(nullptr);
                db->SetDatabaseName("Firma");
                db->SetDatabaseFileName(path);
                db->SetMultiUser(true);
                db->SetMaxConnections(8);
                db->Open();
                std::cout << "ok" << std::endl;
            } else if (cmd == "pause") {
                in >> waits.PauseUs;
                std::cout << "ok" << std::endl;
            } else if (cmd == "close") {
                db.reset();
                std::cout << "ok" << std::endl;
            } else if (cmd == "repeat") {
                int n = 0;
                in >> n;
                std::string sql;
                std::getline(in, sql);
                std::map<int32_t, int> refused;
                int done = 0;
                const int64_t sleepsBefore = waits.Sleeps;
                int64_t longestUs = 0;
                auto answer = [&](const std::string& head) {
                    const auto now = std::chrono::steady_clock::now().time_since_epoch();
                    std::ostringstream out;
                    out << head << " " << done << " " << waits.Sleeps - sleepsBefore << " " << longestUs << " "
                        << std::chrono::duration_cast<std::chrono::microseconds>(now).count();
                    for (const auto& [code, count] : refused)
                        out << " " << code << ":" << count;
                    return out.str();
                };
                while (done < n) {
                    int32_t code = 0;
                    std::string message;
                    const int64_t sleptBefore = waits.SleptUs;
                    bool succeeded = false;
                    try {
                        TDIZQuery query(nullptr);
                        query.SetDatabaseName("Firma");
                        query.SQL().SetText(sql);
                        query.ExecSQL();
                        ++done;
                        succeeded = true;
                    } catch (const EDIZException& e) {
                        code = e.NativeError;
                        message = e.what();
                    } catch (const EDIZEngineError& e) {
                        code = e.ErrorCode();
                        message = e.what();
                    }
                    longestUs = std::max(longestUs, waits.SleptUs - sleptBefore);
                    if (succeeded)
                        continue;
                    if (!IsLockCode(code)) {
                        std::cout << "error " << code << " after" << answer("") << ": " << message << std::endl;
                        return true;
                    }
                    ++refused[code];
                }
                std::cout << answer("ok") << std::endl;
            } else {
                return false;
            }
            return true;
        },
        helper_process::ErrorAnswer::CodeAndMessage);
    db.reset();
    EngineShutdown();
    rtl::SetCurrentWaits(nullptr);
    return 0;
}
