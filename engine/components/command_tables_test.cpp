// What the SQL engine reaches through the components' hooks: tables of the
// query's database and of other database files (with a password, in
// memory, under a fresh private database name), LASTAUTOINC's table, and
// the database and session names of a dataset.
#include "engine/base/errors.h"
#include "engine/components/command_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/table_component.h"
#include "engine/components/table_test_support.h"
#include "engine/expression/expression.h"
#include "engine/expression/sql_lexer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace engine {
namespace {

class CommandTables : public table_testing::TableFixture {
protected:
    void TearDown() override
    {
        SetCommandDatabaseNameSource({});
        table_testing::TableFixture::TearDown();
    }

    // "lager.auf" with password "geheim" and table Artikel holding one row.
    std::string CreateOtherDatabase()
    {
        std::unique_ptr<TDIZDatabase> other(NewDatabase("Lager", "lager.auf"));
        other->SetPassword("geheim");
        other->CreateDatabase();
        other->Open();
        auto artikel = std::make_unique<TDIZTable>(nullptr);
        artikel->SetDatabaseName("Lager");
        artikel->SetTableName("Artikel");
        artikel->FieldDefs().Add("ArtikelNr", data::ftString, 16);
        artikel->FieldDefs().Add("Preis", data::ftFloat);
        artikel->CreateTable();
        artikel->Open();
        artikel->Append();
        artikel->FieldByName("ArtikelNr")->SetAsString("S-100");
        artikel->FieldByName("Preis")->SetAsFloat(12.5);
        artikel->Post();
        artikel.reset();
        other.reset();
        return dir.File("lager.auf");
    }

    // The "query": a table of database Firma, open, so that it holds its
    // database component as a running statement does.
    std::unique_ptr<TDIZTable> OpenQuery()
    {
        CreateApplicationTable("Adresse");
        auto query = Table("Adresse");
        query->Open();
        return query;
    }
};

TEST_F(CommandTables, TableOfAnotherDatabaseFileWithItsPassword)
{
    const std::string file = CreateOtherDatabase();
    auto query = OpenQuery();
    Db->SetDisableTempFiles(true);

    TDIZDatabase* database = nullptr;
    TDIZTable* table = nullptr;
    OpenCommandTable(query.get(), file, database, table, false, "geheim", "Artikel");
    ASSERT_NE(database, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(database->DatabaseName().rfind("TEMP_DB{", 0), 0u) << database->DatabaseName();
    EXPECT_EQ(database->DatabaseName().size(), 7u + 38u);
    EXPECT_EQ(database->DatabaseFileName(), file);
    EXPECT_TRUE(database->SilentMode());
    EXPECT_TRUE(database->DisableTempFiles());
    EXPECT_FALSE(database->MultiUser());
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(table->DatabaseName(), database->DatabaseName());
    EXPECT_EQ(table->SessionName(), query->SessionName());
    EXPECT_EQ(table->TableName(), "Artikel");
    EXPECT_FALSE(table->Active());

    table->Open();
    EXPECT_EQ(table->FieldByName("ArtikelNr")->AsString(), "S-100");
    EXPECT_DOUBLE_EQ(table->FieldByName("Preis")->AsFloat(), 12.5);
    FreeCommandTable(table, database);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(database, nullptr);

    // A wrong password is refused without a prompt (silent mode).
    OpenCommandTable(query.get(), file, database, table, false, "falsch", "Artikel");
    try {
        table->Open();
        ADD_FAILURE();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 30445);
    }
    FreeCommandTable(table, database);

    // Two statements at once get two private database components.
    TDIZDatabase* second = nullptr;
    TDIZTable* secondTable = nullptr;
    OpenCommandTable(query.get(), file, database, table, false, "geheim", "Artikel");
    OpenCommandTable(query.get(), file, second, secondTable, false, "geheim", "Artikel");
    EXPECT_NE(database->DatabaseName(), second->DatabaseName());
    table->Open();
    secondTable->Open();
    EXPECT_EQ(secondTable->RecordCount(), 1);
    FreeCommandTable(secondTable, second);
    FreeCommandTable(table, database);
}

TEST_F(CommandTables, MissingDatabaseFileIsNotCreated)
{
    auto query = OpenQuery();
    const std::string missing = dir.File("tippfehler.auf");
    TDIZDatabase* database = nullptr;
    TDIZTable* table = nullptr;
    OpenCommandTable(query.get(), missing, database, table, false, "", "Artikel");
    EXPECT_THROW(table->Open(), rtl::EDatabaseError);
    EXPECT_FALSE(table->Active());
    FreeCommandTable(table, database);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(CommandTables, WithoutFileTheQuerysDatabaseOrMemory)
{
    auto query = OpenQuery();
    TDIZDatabase* database = nullptr;
    TDIZTable* table = nullptr;
    OpenCommandTable(query.get(), "", database, table, false, "", "Adresse");
    EXPECT_EQ(table->DatabaseName(), "Firma");
    table->Open();
    EXPECT_EQ(table->Database(), query->Database());
    FreeCommandTable(table, database);

    // MEMORY: a table of the in-memory database, created and filled there.
    OpenCommandTable(query.get(), "", database, table, true, "", "Zwischen");
    EXPECT_TRUE(table->InMemory());
    EXPECT_EQ(table->DatabaseName(), "MEMORY");
    table->FieldDefs().Add("Nr", data::ftInteger);
    table->CreateTable();
    table->Open();
    table->Append();
    table->FieldByName("Nr")->SetAsInteger(7);
    table->Post();
    EXPECT_EQ(table->RecordCount(), 1);
    table->Close();
    table->DeleteTable();
    FreeCommandTable(table, database);
}

TEST_F(CommandTables, RefusedPrivateNameIsReplaced)
{
    auto query = OpenQuery();
    // A component of the session already has the first name offered.
    std::unique_ptr<TDIZDatabase> taken(NewDatabase("TEMP_DB{TAKEN}", "x.auf"));
    int offered = 0;
    SetCommandDatabaseNameSource([&offered] { return ++offered == 1 ? "TEMP_DB{TAKEN}" : "TEMP_DB{FRESH}"; });
    TDIZDatabase* database = nullptr;
    TDIZTable* table = nullptr;
    OpenCommandTable(query.get(), dir.File("lager.auf"), database, table, false, "", "Artikel");
    EXPECT_EQ(offered, 2);
    EXPECT_EQ(database->DatabaseName(), "TEMP_DB{FRESH}");
    EXPECT_EQ(table->DatabaseName(), "TEMP_DB{FRESH}");
    FreeCommandTable(table, database);

    // A refusal that keeps coming passes on, and nothing is left behind.
    offered = 0;
    SetCommandDatabaseNameSource([&offered] {
        ++offered;
        return std::string("TEMP_DB{TAKEN}");
    });
    EXPECT_THROW(OpenCommandTable(query.get(), dir.File("lager.auf"), database, table, false, "", "Artikel"),
                 rtl::EDatabaseError);
    EXPECT_GT(offered, 1);
    EXPECT_EQ(database, nullptr);
    EXPECT_EQ(table, nullptr);
}

// LASTAUTOINC of a statement's value expression opens its table in the
// statement's database and session.
TEST_F(CommandTables, LastAutoincThroughTheExpressionEngine)
{
    auto query = OpenQuery();
    for (int i = 0; i < 2; ++i) {
        query->Append();
        query->FieldByName("Name")->SetAsString("N");
        query->Post();
    }
    auto value = [&query](const std::string& text) {
        TDIZLexer lexer(text, nullptr, false);
        EXPECT_TRUE(lexer.GetNextCommand());
        TDIZExpression e;
        e.ParseForValueExpression(query.get(), &lexer);
        return e.GetValue(true)->AsInt64();
    };
    EXPECT_EQ(value("LASTAUTOINC(Adresse, Adrnr) + 10"), 12);
    try {
        value("LASTAUTOINC(Fehlt, Adrnr)");
        ADD_FAILURE();
    } catch (const EDIZException& e) {
        EXPECT_NE(e.NativeError, 30910);
    }
    try {
        value("LASTAUTOINC(Adresse, Nr)");
        ADD_FAILURE();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 30337);
    }
}

}  // namespace
}  // namespace engine
