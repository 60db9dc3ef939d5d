// Tests of the SQL statements: the whole engine started as main starts it,
// the statements registered, and a database component "Database" on a
// fresh file that queries run their text against.
#pragma once

#include "engine/base/engine_modules.h"
#include "engine/base/errors.h"
#include "engine/components/components_test_support.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "engine/sql/data_statements.h"
#include "engine/sql/engine_startup.h"
#include "engine/sql/sql_processor.h"
#include "platform/db/fields.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace engine::statement_testing {

struct TRaised {
    int32_t Code = 0;
    std::string Message;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StatementFixture : public components_test::EngineTest {
protected:
    void SetUp() override
    {
        // Each test starts the whole engine itself.
        if (IsEngineStarted())
            EngineShutdown();
        RegisterEngine();
        components_test::EngineTest::SetUp();
        RegisterChangeStatements();
        Db.reset(NewDatabase("Database", "statements.diz"));
        Db->CreateDatabase();
        Db->Open();
    }

    void TearDown() override
    {
        Db.reset();
        ClearStatementRegistry();
        components_test::EngineTest::TearDown();
    }

    // Runs the text through a query of "Database"; the rows it changed.
    int32_t Exec(const std::string& sql, const std::vector<std::pair<std::string, rtl::Variant>>& params = {})
    {
        TDIZQuery query(nullptr);
        query.SetDatabaseName("Database");
        query.SQL().SetText(sql);
        for (const auto& [name, value] : params)
            query.ParamByName(name).SetValue(value);
        query.ExecSQL();
        return query.RowsAffected();
    }

    // The engine error a text raises (code 0 when none, -1 for another
    // error).
    TRaised ExecError(const std::string& sql)
    {
        try {
            Exec(sql);
        } catch (const EDIZException& e) {
            return {e.NativeError, e.what()};
        } catch (const std::exception& e) {
            return {-1, e.what()};  // a dataset error of the components
        }
        return {};
    }

    std::unique_ptr<TDIZTable> Table(const std::string& name, const std::string& databaseName = "Database")
    {
        auto table = std::make_unique<TDIZTable>(nullptr);
        table->SetDatabaseName(databaseName);
        table->SetTableName(name);
        return table;
    }

    // The rows of a table in its physical order (or by index), each field
    // as text ("NULL" for null), joined by "|".
    std::vector<std::string> Rows(const std::string& name, const std::string& indexName = {})
    {
        auto table = Table(name);
        if (!indexName.empty())
            table->SetIndexName(indexName);
        table->Open();
        std::vector<std::string> rows;
        for (table->First(); !table->Eof(); table->Next()) {
            std::string row;
            for (int i = 0; i < table->FieldCount(); ++i) {
                data::TField* f = table->Fields()[i];
                row += (i ? "|" : "") + (f->IsNull() ? std::string("NULL") : f->AsString());
            }
            rows.push_back(row);
        }
        table->Close();
        return rows;
    }

    bool TableExists(const std::string& name) { return Db->TableExists(name); }

    std::unique_ptr<TDIZDatabase> Db;
};

}  // namespace engine::statement_testing
