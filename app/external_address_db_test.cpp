// The external address database through ODBC: the driver name of the
// connection string mapped in a private odbcinst.ini to the SQLite ODBC
// driver, a file holding table "Adresse"; addresses read, edited, added and
// deleted, each change checked with SQLite itself.
#include "app/external_address_db.h"

#include "app/data_module_test_support.h"
#include "toolkit/settings.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace app::testing {
namespace {

constexpr const char* SqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

class ExternalAddresses : public DataModuleTest<ProgramStore> {
protected:
    void SetUp() override
    {
        DataModuleTest<ProgramStore>::SetUp();
        if (!dm)
            return;
        if (!std::filesystem::exists(SqliteDriver))
            GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed";
        const std::string ini = toolkit::dataDir + "odbcinst.ini";
        std::ofstream(ini) << "[Microsoft Access Driver (*.mdb)]\nDriver=" << SqliteDriver << "\n";
        ::setenv("ODBCSYSINI", toolkit::dataDir.c_str(), 1);
        ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
        file = toolkit::dataDir + "kunden.mdb";
        sql("CREATE TABLE Adresse (AdrNr INTEGER PRIMARY KEY, Name VARCHAR(30) NOT NULL, Vorname VARCHAR(30), "
            "Ort VARCHAR(30), Notiz TEXT);"
            "INSERT INTO Adresse VALUES (1, 'M\xC3\xBCller', 'Anna', 'Z\xC3\xBCrich', 'erste Zeile');"
            "INSERT INTO Adresse VALUES (7, 'Keller', 'Beat', 'Bern', NULL);");
    }
    void TearDown() override
    {
        ::unsetenv("ODBCSYSINI");
        ::unsetenv("ODBCINSTINI");
        DataModuleTest<ProgramStore>::TearDown();
    }

    // Runs statements on the file with SQLite; the rows of a query as
    // "a|b;c|d".
    std::string sql(const std::string& text)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        std::string out;
        char* error = nullptr;
        sqlite3_exec(
            db, text.c_str(),
            [](void* to, int n, char** values, char**) {
                auto& s = *static_cast<std::string*>(to);
                if (!s.empty())
                    s += ";";
                for (int i = 0; i < n; ++i)
                    s += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
                return 0;
            },
            &out, &error);
        EXPECT_EQ(error, nullptr) << error;
        sqlite3_free(error);
        sqlite3_close(db);
        return out;
    }

    std::string file;
};

TEST_F(ExternalAddresses, TheConnectionStringKeepsItsText)
{
    EXPECT_EQ(getAccessConStr("x.mdb"), "DRIVER=Microsoft Access Driver (*.mdb); DBQ=" + toolkit::dataDir + "x.mdb;");
    EXPECT_EQ(getAccessConStr("/srv/daten/adr.mdb"), "DRIVER=Microsoft Access Driver (*.mdb); DBQ=/srv/daten/adr.mdb;");
    // A path that would add attributes of its own to the text is not used.
    OdbcConnection c;
    EXPECT_FALSE(openADO(c, toolkit::dataDir + "x.mdb;DRIVER=anderer"));
    EXPECT_FALSE(c.Connected());
}

TEST_F(ExternalAddresses, AddressesAreReadEditedAddedAndDeletedInTheExternalFile)
{
    OdbcAddressDb external;
    ASSERT_TRUE(external.open(file));
    data::TDataSet* t = external.table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->RecordCount(), 2);
    ASSERT_TRUE(t->Locate("AdrNr", 1, {}));
    EXPECT_EQ(toolkit::getFieldText(t, "Name"), "M\xC3\xBCller");
    EXPECT_EQ(toolkit::getFieldText(t, "Notiz"), "erste Zeile");

    t->Edit();
    t->FieldByName("Ort")->SetAsString("Winterthur");
    t->Post();
    EXPECT_EQ(sql("SELECT Ort FROM Adresse WHERE AdrNr = 1"), "Winterthur");

    // A new address: the database numbers it, the number comes back.
    t->Append();
    t->FieldByName("Name")->SetAsString("O'Brien; DROP TABLE Adresse");
    t->Post();
    EXPECT_EQ(toolkit::getFieldInt(t, "AdrNr"), 8);
    EXPECT_EQ(sql("SELECT AdrNr, Name FROM Adresse WHERE AdrNr = 8"), "8|O'Brien; DROP TABLE Adresse");
    t->Edit();
    t->FieldByName("Vorname")->SetAsString("Sean");
    t->Post();
    EXPECT_EQ(sql("SELECT Vorname FROM Adresse WHERE AdrNr = 8"), "Sean");

    ASSERT_TRUE(t->Locate("AdrNr", 7, {}));
    t->Delete();
    EXPECT_EQ(sql("SELECT AdrNr FROM Adresse ORDER BY AdrNr"), "1;8");

    // A write the driver refuses: a clear message, the record stays in
    // edit with what was typed, the file keeps its row.
    ASSERT_TRUE(t->Locate("AdrNr", 1, {}));
    t->Edit();
    t->FieldByName("Name")->Clear();
    t->FieldByName("Ort")->SetAsString("Basel");
    try {
        t->Post();
        ADD_FAILURE() << "no error";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Die Adresse wurde nicht in die externe Adressdatenbank geschrieben"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(t->State(), data::dsEdit);
    EXPECT_EQ(toolkit::getFieldText(t, "Ort"), "Basel");
    EXPECT_EQ(sql("SELECT Name, Ort FROM Adresse WHERE AdrNr = 1"), "M\xC3\xBCller|Winterthur");
    t->Cancel();
    external.close();
    EXPECT_FALSE(external.connected());
}

TEST_F(ExternalAddresses, TheDataModuleShowsTheExternalTableWhenItOpensAndItsOwnOtherwise)
{
    OdbcAddressDb external;
    dm->setExternalAddressDb(&external);
    toolkit::writeIni("", "AdrDB", "1");
    toolkit::writeSetting("", "AdrDB", file);
    open();
    EXPECT_TRUE(external.connected());
    ASSERT_EQ(dm->dbAdresse.DataSet(), external.table());
    EXPECT_EQ(dm->dbAdresse.DataSet()->RecordCount(), 2);
    // Closing the database closes the external connection; opening
    // connects again.
    dm->CloseDB();
    EXPECT_FALSE(external.connected());
    EXPECT_EQ(dm->dbAdresse.DataSet(), &dm->aAdresse());

    // A missing file: the own addresses, without any message.
    toolkit::writeSetting("", "AdrDB", toolkit::dataDir + "fehlt.mdb");
    std::filesystem::remove(toolkit::dataDir + "fehlt.mdb");
    rec.clear();
    open();
    EXPECT_EQ(dm->dbAdresse.DataSet(), &dm->aAdresse());
    EXPECT_TRUE(rec.shown.empty());
    dm->setExternalAddressDb(nullptr);
}

}  // namespace
}  // namespace app::testing
