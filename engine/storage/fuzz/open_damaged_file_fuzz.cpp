// Fuzz target: the input is a database file.  It is opened single-user and
// multi-user, its table list read and every table scanned in every order;
// then every table is opened for repair and the file scanned again.
// Anything but success or a coded EDIZException, a leaked page or a
// database object left behind aborts.  Encrypted inputs are opened with the
// seeds' password "geheim".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/base/memory_manager.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/testhelpers/damaged_file_scan.h"

namespace {

std::string gDir;

void Clean()
{
    for (const auto& entry : std::filesystem::directory_iterator(gDir))
        std::filesystem::remove_all(entry.path());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char tmpl[] = "/tmp/ostrafin-fuzzXXXXXX";
    if (!::mkdtemp(tmpl))
        std::abort();
    gDir = tmpl;
    engine::CreateEngineMemoryManager();
    engine::CreateDatabaseDataList();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = gDir + "/firma.db";
    damaged_file::InstantWaits waits;
    for (int pass = 0; pass < 3; ++pass) {
        const bool multiUser = pass == 1, repair = pass == 2;
        Clean();
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        }
        const int64_t memoryBefore = engine::EngineMemoryManager->TotalMemAllocated();
        damaged_file::ScanResult r = repair ? damaged_file::RepairAndScan(path, "geheim", false, &waits)
                                            : damaged_file::OpenAndScan(path, "geheim", multiUser, &waits);
        if (r.Outcome == damaged_file::ScanResult::Fault) {
            std::fprintf(stderr, "damaged file (%s): %s\n",
                         repair      ? "repair"
                         : multiUser ? "multi-user"
                                     : "single-user",
                         r.What.c_str());
            std::abort();
        }
        if (engine::DatabaseDataList()->Count() != 2) {
            std::fprintf(stderr, "database object left in the list (code %d)\n", r.Code);
            std::abort();
        }
        if (engine::EngineMemoryManager->TotalMemAllocated() != memoryBefore) {
            std::fprintf(stderr, "engine memory not given back (code %d)\n", r.Code);
            std::abort();
        }
    }
    return 0;
}
