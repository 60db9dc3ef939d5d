// Test helper: a process of its own on a database file.  Reads one command
// per line and answers one line: "ok", a number, or "error <code>".
//
//   open PATH MULTIUSER EXCLUSIVE     open the database
//   sessions PAGE                     open the sessions file at PAGE
//   connect | single | count          multi-user / single-user connect, count
//   disconnect ID
//   locks PAGE                        open the table-locks file at PAGE
//   locktable SID TYPE TRIES | unlocktable SID TYPE
//   lockrecord SID PAGE ITEM TRIES | unlockrecord SID PAGE ITEM
//   recordlocked SID PAGE ITEM        another session locks the record?
//   commitpage PAGE TEXT              change a page and commit it
//   addpages SID N                    add N pages in session SID: their numbers
//   removepages SID PAGE...           remove pages in session SID
//   commit SID | rollback SID         end session SID's change
//   getpage | freepage PAGE           the free-space manager directly
//   quit
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/base/memory_manager.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/session_files.h"
#include "engine/storage/table_lock_manager.h"
#include "engine/storage/testhelpers/command_loop.h"

using namespace engine;
using enum TDIZLockType;

int main()
{
    CreateEngineMemoryManager();
    helper_process::QuickWaits waits(std::chrono::microseconds(0));
    TDIZDiskPageManager pm(&waits);
    pm.SetHeaderLockWait(50, 1);
    std::unique_ptr<TDIZActiveSessionsFile> sessions;
    std::unique_ptr<TDIZTableLocksFile> locks;
    std::unique_ptr<TDIZDatabaseTableLockManager> manager;
    helper_process::RunCommandLoop([&](const std::string& cmd, std::istringstream& in) {
        std::string answer = "ok";
        if (cmd == "open") {
            std::string path;
            int multi = 0, exclusive = 0;
            in >> path >> multi >> exclusive;
            bool ro = false, repair = false, mu = multi != 0;
            pm.OpenDatabase(path, TDIZPassword {}, ro, repair, exclusive != 0, mu);
            answer = ro ? "readonly" : "ok";
        } else if (cmd == "sessions") {
            int32_t page;
            in >> page;
            sessions = std::make_unique<TDIZActiveSessionsFile>(&pm);
            sessions->OpenFile(page);
        } else if (cmd == "connect") {
            answer = std::to_string(sessions->MultiUserConnect());
        } else if (cmd == "single") {
            answer = sessions->SingleUserConnect() ? "1" : "0";
        } else if (cmd == "count") {
            answer = std::to_string(sessions->GetDBFileConnectionsCount());
        } else if (cmd == "disconnect") {
            int32_t id;
            in >> id;
            sessions->MultiUserDisconnect(id);
        } else if (cmd == "locks") {
            int32_t page;
            in >> page;
            locks = std::make_unique<TDIZTableLocksFile>(&pm);
            locks->OpenFile(page);
            manager = std::make_unique<TDIZDatabaseTableLockManager>(locks->MaxSessionCount(), &pm);
            manager->SetReleaseWait(50, 1);
        } else if (cmd == "locktable") {
            int32_t sid, type, tries;
            in >> sid >> type >> tries;
            answer = manager->LockTable(sid, TDIZLockType(type), *locks, tries, 2, false, false) ? "1" : "0";
        } else if (cmd == "unlocktable") {
            int32_t sid, type;
            in >> sid >> type;
            answer = manager->UnlockTable(sid, TDIZLockType(type), *locks, false, false) ? "1" : "0";
        } else if (cmd == "lockrecord" || cmd == "unlockrecord" || cmd == "recordlocked") {
            int32_t sid, page, item, tries = 1;
            in >> sid >> page >> item >> tries;
            TDIZPageItemID id {page, uint16_t(item)};
            bool r = cmd == "lockrecord"     ? manager->LockRecord(sid, *locks, id, tries, 2)
                     : cmd == "unlockrecord" ? manager->UnlockRecord(sid, *locks, id)
                                             : locks->IsRecordLockedByAnyOtherSession(sid, id);
            answer = r ? "1" : "0";
        } else if (cmd == "commitpage") {
            int32_t page;
            std::string text;
            in >> page >> text;
            TDIZPage* p = pm.GetPage(0, page, ptAny, true);
            std::memcpy(p->PageData(), text.c_str(), text.size() + 1);
            p->IsDirty = true;
            pm.PutPage(p);
            pm.ApplyChanges(0);
        } else if (cmd == "addpages") {
            int32_t sid, n;
            in >> sid >> n;
            answer.clear();
            for (int32_t i = 0; i < n; ++i) {
                TDIZPage* p = pm.AddPage(sid, ptTableRecord);
                answer += (i ? " " : "") + std::to_string(p->PageNo);
                pm.PutPage(p);
            }
        } else if (cmd == "removepages") {
            int32_t sid, page;
            in >> sid;
            while (in >> page)
                pm.RemovePage(sid, page);
        } else if (cmd == "commit" || cmd == "rollback") {
            int32_t sid;
            in >> sid;
            if (cmd == "commit")
                pm.ApplyChanges(sid);
            else
                pm.CancelChanges(sid);
        } else if (cmd == "getpage") {
            answer = std::to_string(pm.FreeSpaceManager()->GetPage(-1));
        } else if (cmd == "freepage") {
            int32_t page;
            in >> page;
            pm.FreeSpaceManager()->FreePage(page);
        } else {
            return false;
        }
        std::cout << answer << std::endl;
        return true;
    });
    return 0;
}
