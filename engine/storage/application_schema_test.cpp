// The invoicing application's twelve tables built through cursor calls,
// filled, and read back by another process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/storage/application_schema_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/storage_test_support.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using namespace storage_test;
using enum TDIZAdvancedFieldType;

using namespace app_schema;

namespace {

// A second process sees what reached the database file and none of this process's memory, so the
// read-back does not depend on state cached here.
class Process : public HelperProcess {
public:
    Process() : HelperProcess(STORAGE_SESSION_HELPER) {}
};

// The writing session lives in an inner block and has ended before the reader connects. Row counts
// follow from the position in kSchema on both sides, so both loops must go through the tables in
// the same order.
TEST(ApplicationSchema, TheTwelveTablesAreBuiltFilledAndReadBackByAnotherProcess)
{
    ScratchDir dir;
    const std::string path = dir.File("auftrag.auf");
    // Set up before the session exists and freed after the session's block has ended.
    CreateDatabaseDataList();
    {
        TDIZLocalSession s;
        s.FDatabaseName = s.FDatabaseFileName = path;
        s.FMultiUser = true;
        s.FMaxSessionCount = 50;
        s.CreateDatabase();
        s.SetConnected(true);
        int n = 0;
        for (const TableLayout& table : kSchema) {
            TDIZFieldDefs fields;
            TDIZIndexDefs indexes;
            TDIZConstraintDefs constraints;
            BuildDefs(table, fields, indexes, constraints);
            TDIZLocalCursor c(&s);
            c.FTableName = table.name;
            c.CreateTable(fields, indexes, constraints);
            c.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
            std::vector<uint8_t> buffer(size_t(c.FRecordBufferSize));
            // The cursor works on the test's own buffer and does not get ownership of it.
            c.FCurrentRecordBuffer = buffer.data();
            const int rows = 3 + n++;
            for (int r = 0; r < rows; ++r) {
                // Each row starts from a freshly initialised record, so the fields FillRow leaves
                // out do not carry values over from the row before.
                c.InternalInitRecord(buffer.data(), true);
                FillRow(c, buffer.data(), r);
                c.InternalPost(true);
                ASSERT_EQ(c.FErrorCode, 0) << table.name << " row " << r << " " << c.FErrorMessage;
            }
            EXPECT_EQ(c.GetRecordCount(), rows) << table.name;
            EXPECT_EQ(c.ConstraintDefs().Count(), constraints.Count()) << table.name;
            // The buffer is declared after the cursor and is destroyed first, so the cursor must
            // let go of the pointer before the block ends.
            c.FCurrentRecordBuffer = nullptr;
        }
        rtl::TStringList names;
        s.GetTablesList(names);
        EXPECT_EQ(names.Count(), 12);
    }
    FreeDatabaseDataList();

    Process reader;
    // rfind with position 0 looks for "error" at the very start of the answer; npos means the
    // reply is no error.
    ASSERT_EQ(reader.Cmd("connect " + path + " 1 -").rfind("error", 0), std::string::npos);
    int n = 0;
    for (const TableLayout& table : kSchema)
        EXPECT_EQ(reader.Cmd(std::string("records ") + table.name), std::to_string(3 + n++)) << table.name;
    // In index order, through the second column's values.
    EXPECT_EQ(reader.Cmd("scan Adresse AdrName"), "4 A0 A3");
    // Ids sort as text, so the 14 rows come as I0, I1, I10 to I13, I2 and so on up to I9. The
    // first and last texts are therefore T0 and T9, not T13.
    EXPECT_EQ(reader.Cmd("scan Status Status"), "14 T0 T9");
}

}  // namespace
