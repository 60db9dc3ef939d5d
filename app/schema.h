// The database schema of the invoicing program and the SQL texts of the
// data module's queries.  Nothing else in the program builds SQL.
#pragma once

#include <string>

namespace app {

// The script that builds a new database: for each of the twelve tables a
// DROP TABLE and a CREATE TABLE, then the one row of the version table.
// Statements are separated by ";" and run as one text.
const std::string& schemaScript();

// The sum of the position totals of invoice :Nr.
const std::string& posTotSql();
// The position totals of invoice :Nr summed per VAT code and rate.
const std::string& mwstPosSql();
// The largest invoice number.
const std::string& rechNrSql();

}  // namespace app
