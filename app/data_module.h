// TDBM, the application's data module: the database with its tables,
// queries and data sources that every window binds to, the opening and
// closing of the database file named by the settings, the table events
// that keep the invoice rules however a record is changed, and the invoice
// arithmetic on the current invoice.
//
// One object, created once at start-up.  The database itself is a
// DataStore (the engine's components on the file in the program); the main
// window and the company page take part through the hooks below, so the
// module runs without any window.
#pragma once

#include "app/data_store.h"

#include "platform/db/data_links.h"
#include "toolkit/dataset_work.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace app {

// What the data module asks of the main window.
class MainWindowHooks {
public:
    virtual ~MainWindowHooks() = default;
    virtual void setCaption(const std::string& caption) = 0;
    // Shows the data pages when the database is connected, else hides them.
    virtual void showData() = 0;
    // Reads the print parameters from the company record.
    virtual void readPrintParams() = 0;
};

// The company's settings as the company page shows them.  The default
// (no page) reads the company record's current buffer; a null Rund05 is
// off, a MwStArt other than 1 and 2 is no choice (0).
class CompanySettings {
public:
    virtual ~CompanySettings() = default;
    virtual bool rund05() = 0;
    virtual int mwstArt() = 0;
    virtual std::string waehrung() = 0;
};

// The optional external address database (INI "AdrDB" on, the file named
// by the registry value "AdrDB").  The data module's own is the ODBC one
// (external_address_db.h); without any, the database's own address table
// is always shown.
class ExternalAddressDb {
public:
    virtual ~ExternalAddressDb() = default;
    virtual bool open(const std::string& path) = 0;  // false: stays closed
    virtual data::TDataSet* table() = 0;  // the open table, else nullptr
    virtual void close() = 0;
    virtual bool connected() const = 0;
};

// New invoices get the next invoice number (INI "RechNr"; the main window
// sets it at creation, the options dialog when confirmed).
extern bool autoRechNr;

class DataModule {
public:
    explicit DataModule(std::unique_ptr<DataStore> store);
    ~DataModule();
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;

    void setMainWindow(MainWindowHooks* hooks) { FMain = hooks; }
    void setCompanySettings(CompanySettings* settings) { FCompany = settings; }
    void setExternalAddressDb(ExternalAddressDb* external) { FExternal = external; }

    DataStore& store() { return *FStore; }

    // --- the datasets ---------------------------------------------------------
    data::TDataSet& aAuftrag() { return FStore->table(Table::Auftrag); }
    data::TDataSet& aPos() { return FStore->table(Table::Pos); }
    data::TDataSet& aMwst() { return FStore->table(Table::Mwst); }
    data::TDataSet& aFirma() { return FStore->table(Table::Firma); }
    data::TDataSet& aTitel() { return FStore->table(Table::Titel); }
    data::TDataSet& aArtikel() { return FStore->table(Table::Artikel); }
    data::TDataSet& aAdresse() { return FStore->table(Table::Adresse); }
    data::TDataSet& aKontxt() { return FStore->table(Table::Kontxt); }
    data::TDataSet& qPosTot() { return FStore->query(Query::PosTot); }
    data::TDataSet& qMwstPos() { return FStore->query(Query::MwstPos); }
    data::TDataSet& qRechNr() { return FStore->query(Query::RechNr); }

    data::TDataSource dbAuftrag, dbPos, dbMwSt, dbFirma, dbTitel, dbArtikel, dbAdresse, dbKontxt;

    // --- process-wide texts ---------------------------------------------------------
    std::string defaultDbFile;  // "auftrag.auf" in the data folder
    std::string dbFile;  // the database file in use (INI "DB")
    std::string dbDir;  // its folder
    std::string adrDbPath;  // the external address database, "" for none
    // The current invoice's VAT lines for the report (getMwst).
    std::string MwstCx, MwstSx, MwstNx, MwstBx, Mwstx;

    // --- database --------------------------------------------------------------------
    // The creation handler: the default file in the data folder, created
    // with the schema when missing.
    void DataModuleCreate();
    // Creates the file named in the store and runs the schema script; false
    // when its folder is refused.
    bool CreaDB();
    // Opens the database named by the settings and its tables, or says why
    // it cannot; the main window shows its data pages exactly when connected.
    void SetActive();
    void CloseDB();
    // Switches the invoice table's filter off, keeping the current invoice.
    void AufFilter();

    // --- invoice arithmetic on the current invoice -----------------------------------
    int getNextRechNr();
    // Recomputes and stores Total, Netto and BetrMwst when they changed.
    // False when the totals could not be computed (the error is shown and
    // nothing is stored).
    bool calcAuftrag();
    // The invoice's VAT: the sum of the rounded amounts of its rates.
    // Errors propagate.
    double calcMwst();
    bool isMwstInkl();
    void renumPos();
    void getMwst();
    std::string getWaehrung();
    std::string getKontxtText(const std::string& n) { return std::string(); }

    // --- position moves (the position page's buttons) ------------------------
    void btUpClick();
    void btDownClick();
    // Asks for the target position ("Datensatz verschieben").
    void btPosChgClick();

    // --- table events -----------------------------------------------------------------
    void aAuftragNewRecord(data::TDataSet& ds);
    void aAuftragBeforeDelete(data::TDataSet& ds);
    void aAuftragAfterDelete(data::TDataSet& ds);
    void aAuftragBeforePost(data::TDataSet& ds);
    void aAuftragAfterPost(data::TDataSet& ds);
    void aPosNewRecord(data::TDataSet& ds);
    void aPosBeforeInsert(data::TDataSet& ds);
    void aPosBeforeEdit(data::TDataSet& ds);
    void aPosBeforePost(data::TDataSet& ds);
    void aPosAfterPost(data::TDataSet& ds);
    void aPosAfterDelete(data::TDataSet& ds);
    void aAdresseNewRecord(data::TDataSet& ds);

    // Invoices whose positions were changed while the positions' controls
    // were disabled by a bulk tool (import, copy, set values): they are
    // recomputed once when the controls are enabled again.
    void recomputePending();

private:
    class BulkLink;
    class RecordCompany;
    bool companyRund05();
    void moveSortNr(int sortNr);
    void bindEvents();
    void beginOwnTransaction();
    void commitIfOwn();
    void rollbackIfOwn();
    bool numberTaken(int rechnung, int auftrNr);

    std::unique_ptr<DataStore> FStore;
    MainWindowHooks* FMain = nullptr;
    CompanySettings* FCompany = nullptr;
    ExternalAddressDb* FExternal = nullptr;
    std::unique_ptr<CompanySettings> FDefaultCompany;
    std::unique_ptr<ExternalAddressDb> FDefaultExternal;
    std::unique_ptr<BulkLink> FBulkLink;
    toolkit::BulkChangeHook FOldBulkHook;
    // The data module's own bulk work (renumbering, deleting an invoice's
    // positions): the position events stay quiet.
    int FInternal = 0;
    // AuftrNr -> positions were deleted (renumber before recomputing).
    std::map<int, bool> FPending;
    // The transaction the invoice events began (delete, number check).
    bool FOwnTransaction = false;
    // The invoice number check: needed at the next after-post, running.
    bool FNumberCheck = false;
    bool FCheckingNumber = false;
    int FRechAtEdit = 0;
};

}  // namespace app
