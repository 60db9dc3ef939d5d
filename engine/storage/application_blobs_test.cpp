// The memo and BLOB columns of the application's twelve tables filled
// through cursor streams and read back by another process.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/data_types.h"
#include "engine/storage/application_schema_support.h"
#include "engine/storage/blob_test_support.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/storage_test_support.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using namespace storage_test;
using blob_test::Bytes;

namespace {

class BlobProcess : public HelperProcess {
public:
    BlobProcess() : HelperProcess(STORAGE_BLOB_HELPER) {}
};

bool IsBlobField(const TDIZFieldDef& def)
{
    return IsBlobBaseFieldType(def.BaseFieldType());
}

// Row n's value of a BLOB column: null for every third row; memo text in
// German with its umlauts, pictures as bytes; now and then a large one.
Bytes ValueOf(const TDIZFieldDef& def, int table, int row)
{
    if (row % 3 == 2)
        return {};
    const bool large = row == 1 && table % 4 == 1;
    if (def.BaseFieldType() == TDIZBaseFieldType::bftClob) {
        std::string text;
        const size_t want = large ? 300000 : size_t(40 + 13 * row + table);
        for (int i = 0; text.size() < want; ++i)
            text += "Zahlbar innerhalb 30 Tagen ohne Abzug. Grüße, Müller & Söhne – Straße " + std::to_string(i) + "\n";
        return Bytes(text.begin(), text.end());
    }
    return blob_test::Value(large ? 500000 : size_t(100 + 7 * row), uint32_t(table * 100 + row));
}

// The helper's digest of a table: its records in physical order, over
// every BLOB field the field number, the size and the bytes.
uint32_t Digest(uint32_t crc, int32_t field, const Bytes& v)
{
    const int64_t size = int64_t(v.size());
    crc = CalculateCRC32(crc, &field, 4);
    crc = CalculateCRC32(crc, &size, 8);
    return CalculateCRC32(crc, v.data(), size);
}

TEST(ApplicationBlobs, MemoAndBlobColumnsOfTheTwelveTablesAreFilledAndReadBackByAnotherProcess)
{
    ScratchDir dir;
    const std::string path = dir.File("auftrag.auf");
    CreateDatabaseDataList();
    std::map<std::string, std::string> expected;
    int blobColumns = 0;
    {
        TDIZLocalSession s;
        s.FDatabaseName = s.FDatabaseFileName = path;
        s.FMultiUser = true;
        s.FMaxSessionCount = 50;
        s.CreateDatabase();
        s.SetConnected(true);
        int t = 0;
        for (const app_schema::TableLayout& table : app_schema::kSchema) {
            TDIZFieldDefs fields;
            TDIZIndexDefs indexes;
            TDIZConstraintDefs constraints;
            app_schema::BuildDefs(table, fields, indexes, constraints);
            // Memo text compressed, pictures kept as they are.
            for (int32_t f = 0; f < fields.Count(); ++f) {
                TDIZFieldDef* def = fields.GetFieldDef(f);
                if (def->BaseFieldType() == TDIZBaseFieldType::bftClob) {
                    def->SetBLOBCompressionAlgorithm(TDIZCompressionAlgorithm::acaZLIB);
                    def->SetBLOBCompressionMode(1);
                    def->SetBLOBBlockSize(16384);
                }
            }
            cursor_test::CreateTable(s, table.name, fields, indexes, constraints);
            blob_test::BlobCursor c(s, table.name);
            c.Open();
            const int rows = 3 + t;
            uint32_t crc = 0;
            for (int r = 0; r < rows; ++r) {
                c.c.InternalInsert();
                c.c.InternalInitRecord(c.buffer, true);
                app_schema::FillRow(c.c, c.buffer, r);
                for (int32_t f = 0; f < c.c.VisibleFieldDefs().Count(); ++f) {
                    const TDIZFieldDef& def = *c.c.VisibleFieldDefs().GetFieldDef(f);
                    if (!IsBlobField(def))
                        continue;
                    const Bytes v = ValueOf(def, t, r);
                    if (!v.empty())
                        c.Put(f, v, true, false, TDIZBLOBOpenMode::bomWrite, blob_test::OddChunks(v.size()));
                    crc = Digest(crc, f, v);
                    blobColumns += r == 0;
                }
                c.c.InternalPost(true);
                ASSERT_EQ(c.c.FErrorCode, 0) << table.name << " row " << r << " " << c.c.FErrorMessage;
            }
            expected[table.name] = std::to_string(rows) + " " + std::to_string(crc);
            ++t;
        }
    }
    FreeDatabaseDataList();
    EXPECT_EQ(blobColumns, 14);  // the schema's memo, formatted memo and picture columns

    BlobProcess reader;
    ASSERT_EQ(reader.Cmd("connect " + path + " 1"), "ok");
    for (const app_schema::TableLayout& table : app_schema::kSchema)
        EXPECT_EQ(reader.Cmd(std::string("digest ") + table.name), expected[table.name]) << table.name;
}

}  // namespace
