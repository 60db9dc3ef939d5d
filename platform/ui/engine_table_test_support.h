// An engine table for the widgets' benchmark and screenshots: the engine
// started once, a database file in a scratch folder with the table
// "Artikel" (ArtikelNr autoincrement, Bezeichnung indexed, Einheit, Preis,
// Notiz), and a dataset component over it.
#pragma once

#include "engine/base/engine_modules.h"
#include "engine/components/components_startup.h"
#include "engine/components/database_component.h"
#include "engine/components/dataset_component.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace ui::testing {

// A dataset that makes its own cursor on a local session instead of taking one from outside.
// TableName and IndexName are read when CreateHandle runs, so a change to either reaches only a
// cursor created afterwards.
class EngineTable : public engine::TDIZDataSet {
public:
    ~EngineTable() override
    {
        // The table is closed here, while the object is still an EngineTable; once the base
        // destructor runs, virtual calls no longer reach the overrides of this class.
        BeginDestroy();
        Close();
    }
    std::string TableName = "Artikel";
    std::string IndexName;

protected:
    engine::TDIZCursor* CreateHandle() override
    {
        auto* session = dynamic_cast<engine::TDIZLocalSession*>(Database()->Handle());
        // The unique_ptr frees the cursor if opening the table throws; after a successful open,
        // release() hands the raw pointer to the caller.
        auto cursor = std::make_unique<engine::TDIZLocalCursor>(session);
        cursor->FTableName = TableName;
        cursor->SetIndexName(IndexName);
        cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        return cursor.release();
    }
};

class EngineDatabase {
public:
    // count records: Bezeichnung "Artikel <n> Größe Ä" (n a permutation of
    // 0..count-1), Einheit "Stk", Preis n / 4.
    explicit EngineDatabase(int count)
    {
        char tmpl[] = "/tmp/ostrafin-uiXXXXXX";
        if (!::mkdtemp(tmpl))
            std::abort();
        // mkdtemp has replaced the X characters in tmpl itself, which is why tmpl is a writable
        // array and is copied only now.
        FDir = tmpl;
        engine::RegisterDatasetComponents();
        engine::EngineStartup();
        const std::string path = FDir + "/auftrag.auf";
        {
            // This session lives just long enough to create the file and the table. It disconnects
            // and is gone before FDb is pointed at the same path.
            engine::TDIZLocalSession creator;
            cursor_test::ConfigureSession(creator, path, nullptr, 4096);
            creator.CreateDatabase();
            creator.SetConnected(true);
            engine::TDIZFieldDefs fields;
            auto add = [&](const char* name, engine::TDIZAdvancedFieldType type, int32_t size) {
                engine::TDIZFieldDef* def = fields.AddCreated();
                def->SetName(name);
                // The id comes from the count at this moment, so the ids follow the order of the
                // add calls below.
                def->SetObjectID(fields.Count());
                def->SetFieldDefDataType(type, size);
            };
            add("ArtikelNr", engine::TDIZAdvancedFieldType::aftAutoInc, 0);
            add("Bezeichnung", engine::TDIZAdvancedFieldType::aftString, 40);
            add("Einheit", engine::TDIZAdvancedFieldType::aftString, 10);
            add("Preis", engine::TDIZAdvancedFieldType::aftCurrency, 0);
            add("Notiz", engine::TDIZAdvancedFieldType::aftMemo, 0);
            fields.RecalcFieldOffsets();
            engine::TDIZIndexDefs indexes;
            cursor_test::AddIndexDef(indexes, "IX_BEZ", "Bezeichnung");
            cursor_test::CreateTable(creator, "Artikel", fields, indexes);
            creator.SetConnected(false);
        }
        FDb = std::make_unique<engine::TDIZDatabase>(nullptr);
        FDb->SetDatabaseName("Firma");
        FDb->SetDatabaseFileName(path);
        // The table gets no pointer to FDb; the two are tied by the name "Firma", which must be
        // the same in both calls.
        table.SetDatabaseName("Firma");
        table.Open();
        for (int i = 0; i < count; ++i) {
            table.Append();
            // This scatters the names, so insertion order differs from the order of Bezeichnung:
            // with count 10, i = 0, 1, 2 gives n = 0, 9, 8. The values stay distinct as long as
            // count is not a multiple of the prime 7919. The product is taken in long long because
            // it would overflow a 32-bit int from i = 271182 on.
            const int n = static_cast<int>((static_cast<long long>(i) * 7919) % count);
            // The literal is split before the "e" because a hex escape takes in every hex digit
            // that follows, and "\x9Fe" would be read as one escape.
            table.FieldByName("Bezeichnung")
                ->SetAsString("Artikel " + std::to_string(n) +
                              " Gr\xC3\xB6\xC3\x9F"
                              "e \xC3\x84");
            table.FieldByName("Einheit")->SetAsString("Stk");
            table.FieldByName("Preis")->SetAsFloat(n * 0.25);
            table.Post();
        }
        table.First();
    }
    ~EngineDatabase()
    {
        // Teardown runs against the order of setup: the table closes before its database goes, the
        // engine stops after both, and the folder is removed once the file is no longer in use.
        table.Close();
        FDb.reset();
        engine::EngineShutdown();
        std::filesystem::remove_all(FDir);
    }
    EngineTable table;

private:
    std::string FDir;
    std::unique_ptr<engine::TDIZDatabase> FDb;
};

}  // namespace ui::testing
