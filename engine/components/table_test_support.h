// Tests of the table component: the engine started as main starts it, a
// database component "Firma" on a fresh database file in a scratch folder,
// and the application's tables created through the storage cursor.
#pragma once

#include "engine/base/engine_modules.h"
#include "engine/components/command_tables.h"
#include "engine/components/components_startup.h"
#include "engine/components/components_test_support.h"
#include "engine/components/database_component.h"
#include "engine/components/dataset_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "engine/expression/expression_startup.h"
#include "engine/storage/application_schema_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/storage_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace engine::table_testing {

class TableFixture : public components_test::EngineTest {
protected:
    void SetUp() override
    {
        RegisterDatasetComponents();
        components_test::EngineTest::SetUp();
        Db.reset(NewDatabase("Firma", "auftrag.auf"));
        Db->CreateDatabase();
        Db->Open();
    }

    void TearDown() override
    {
        Db.reset();
        components_test::EngineTest::TearDown();
    }

    TDIZLocalSession& Session() const { return *dynamic_cast<TDIZLocalSession*>(Db->Handle()); }

    // One of the application's tables, made by the storage cursor.
    void CreateApplicationTable(const std::string& name)
    {
        for (const app_schema::TableLayout& layout : app_schema::kSchema) {
            if (name != layout.name)
                continue;
            TDIZFieldDefs fields;
            TDIZIndexDefs indexes;
            TDIZConstraintDefs constraints;
            app_schema::BuildDefs(layout, fields, indexes, constraints);
            TDIZLocalCursor cursor(&Session());
            cursor.FTableName = layout.name;
            cursor.CreateTable(fields, indexes, constraints);
            return;
        }
        FAIL() << "no such application table: " << name;
    }

    void CreateApplicationTables()
    {
        for (const app_schema::TableLayout& layout : app_schema::kSchema)
            CreateApplicationTable(layout.name);
    }

    // A closed table component of database "Firma".
    std::unique_ptr<TDIZTable> Table(const std::string& tableName, const std::string& databaseName = "Firma")
    {
        auto table = std::make_unique<TDIZTable>(nullptr);
        table->SetDatabaseName(databaseName);
        table->SetTableName(tableName);
        return table;
    }

    // The invoices "Auftrag", open on their index "Auftrag" with one
    // invoice a name (numbered from 1), and their positions "AufPos", still
    // empty.
    std::unique_ptr<TDIZTable> OpenInvoices(std::initializer_list<const char*> names)
    {
        CreateApplicationTable("Auftrag");
        CreateApplicationTable("AufPos");
        auto invoices = Table("Auftrag");
        invoices->SetIndexName("Auftrag");
        invoices->Open();
        for (const char* name : names) {
            invoices->Append();
            invoices->FieldByName("Name")->SetAsString(name);
            invoices->Post();
        }
        return invoices;
    }

    // positions ("AufPos", closed) as a detail of the invoices source shows,
    // on the index "AufPos" by "AuftrNr".
    static void LinkPositions(TDIZTable& positions, data::TDataSource& source)
    {
        positions.SetIndexName("AufPos");
        positions.SetMasterSource(&source);
        positions.SetMasterFields("AuftrNr");
    }

    std::unique_ptr<TDIZDatabase> Db;
};

// A wait dialog that writes what it is asked to do into log (when given):
// "show <text>", "now" for the timer, "close", and with logPositions also
// "at <position>".  Terminated() answers Aborted ("Abort" pressed).
class RecordingWaitDialog : public TDIZWaitDialog {
public:
    explicit RecordingWaitDialog(std::vector<std::string>* log, bool logPositions = false)
        : FLog(log), FLogPositions(logPositions)
    {
    }
    void Show(const std::string& text) override { Write("show " + text); }
    void ShowFormOnTimer() override { Write("now"); }
    void SetPosition(int position) override
    {
        if (FLogPositions)
            Write("at " + std::to_string(position));
    }
    void SetMaximum(int) override {}
    void HideBackgroundButton() override {}
    void ProcessMessages() override {}
    bool Terminated() const override { return Aborted; }
    void Close() override { Write("close"); }

    bool Aborted = false;

private:
    void Write(const std::string& entry)
    {
        if (FLog)
            FLog->push_back(entry);
    }
    std::vector<std::string>* FLog;
    bool FLogPositions;
};

// From now on the wait dialogs are recording ones writing into log.
inline void RecordWaitDialogs(std::vector<std::string>& log, bool logPositions = false)
{
    RegisterWaitDialogFactory(
        [&log, logPositions] { return std::make_unique<RecordingWaitDialog>(&log, logPositions); });
}

}  // namespace engine::table_testing
