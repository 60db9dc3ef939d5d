// What the data module needs of its database: the datasets of the tables it
// shows, its three queries, and the database operations (file name,
// connection, creation with the schema script, transactions).
//
// The program's store (engine_store.h) is the engine's database, table and
// query components on the database file.  Tests run the same data module
// over a store of in-memory client datasets built from the schema script.
#pragma once

#include "platform/db/data_links.h"
#include "platform/db/dataset.h"

#include <exception>
#include <optional>
#include <string>

namespace app {

enum class Table {
    Auftrag,  // the invoices (index Auftrag)
    Pos,  // the positions of the current invoice (index AufPos)
    Mwst,  // the VAT rates
    Firma,  // the company record (physical order)
    Titel,  // invoice titles
    Artikel,  // articles
    Adresse,  // addresses
    Kontxt,  // text blocks (never opened by the program)
    RechCheck,  // a second view of the invoices, for the invoice number check
};

enum class Query {
    PosTot,  // AuftrNr, Total: the positions' sum of one invoice
    MwstPos,  // MwStC, Satz, MwStText, Total: the positions' sums per VAT rate
    RechNr,  // ct: the largest invoice number
};

class DataStore {
public:
    virtual ~DataStore() = default;

    virtual data::TDataSet& table(Table which) = 0;
    virtual data::TDataSet& query(Query which) = 0;
    // Makes the positions follow the invoice shown by source (field AuftrNr).
    virtual void linkPositions(data::TDataSource& invoices) = 0;

    // Closes the query, sets its parameter Nr (when given) and opens it.
    virtual data::TDataSet& runQuery(Query which, std::optional<int> nr) = 0;

    virtual void setExclusive(bool value) = 0;
    virtual void setFileName(const std::string& fileName) = 0;
    virtual std::string fileName() const = 0;
    virtual bool connected() const = 0;
    // Closes every dataset and the connection.
    virtual void close() = 0;
    // Creates the database file named and runs the schema script.
    virtual void createDatabase(const std::string& schemaScript) = 0;

    // Whether an error of opening a table says that its indexes were built
    // under another collation (an update of the system's collation data),
    // and the way out: every table's indexes built again.
    virtual bool isIndexCollationError(const std::exception& e) const = 0;
    virtual void rebuildIndexes() = 0;

    virtual void startTransaction() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;
};

}  // namespace app
