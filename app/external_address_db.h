// The external address database: table "Adresse" of another program's
// database file, shown and edited in place of the program's own address
// table.  The file is reached through ODBC (unixODBC): the connection
// string names the driver as the other program's platform does, and the
// driver manager finds that name in the user's or the system's
// odbcinst.ini, where an administrator maps it to an installed driver.
//
// The table is read whole into memory; every post and delete is written
// to the external file at once, with the values as parameters.  A write
// the driver refuses (a read-only driver, a locked file) fails with a
// German message and changes nothing: the record stays in edit.
#pragma once

#include "app/data_module.h"

#include <memory>
#include <string>

namespace app {

// "DRIVER=Microsoft Access Driver (*.mdb); DBQ=" + the file's full path
// (a bare name lies in the data folder) + ";".
std::string getAccessConStr(const std::string& file);

class OdbcConnection;

// (Re)opens the connection on the file: true when connected afterwards.
// An error of the open propagates.
bool openADO(OdbcConnection& connection, const std::string& file);

class OdbcConnection {
public:
    OdbcConnection();
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // Raises rtl::EDatabaseError with the driver's diagnostics.
    void Open(const std::string& connectionString);
    void Close();
    bool Connected() const { return FConnected; }
    // The driver says its data source cannot be written.
    bool ReadOnly() const { return FReadOnly; }
    void* Handle() const { return FDbc; }

private:
    void* FEnv = nullptr;
    void* FDbc = nullptr;
    bool FConnected = false;
    bool FReadOnly = false;
};

class OdbcAddressDb : public ExternalAddressDb {
public:
    OdbcAddressDb();
    ~OdbcAddressDb() override;

    bool open(const std::string& path) override;
    data::TDataSet* table() override;
    void close() override;
    bool connected() const override { return FConnection.Connected(); }

    OdbcConnection& connection() { return FConnection; }

private:
    class Table;
    OdbcConnection FConnection;
    std::unique_ptr<Table> FTable;
};

}  // namespace app
