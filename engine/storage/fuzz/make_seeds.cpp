// Writes the fuzz target's seed files into the folder given: the sample
// database plain and encrypted (password "geheim"), and an empty database.
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/base/memory_manager.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_session.h"
#include "engine/storage/testhelpers/damaged_file_scan.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir);
    engine::CreateEngineMemoryManager();
    engine::CreateDatabaseDataList();
    damaged_file::InstantWaits waits;
    try {
        damaged_file::CreateSampleDatabase(dir + "/plain.db", "", &waits);
        damaged_file::CreateSampleDatabase(dir + "/encrypted.db", "geheim", &waits);
        engine::TDIZLocalSession creator;
        damaged_file::Configure(creator, dir + "/empty.db", "", false, &waits);
        creator.CreateDatabase();
    } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "seeds: %s\n", e.Message().c_str());
        return 1;
    }
    // Journals and lock files beside the databases are not seeds.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() != ".db")
            std::filesystem::remove_all(entry.path());
    engine::FreeDatabaseDataList();
    return 0;
}
