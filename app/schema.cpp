/*
 * Keeps the schema script and the three query texts as function-local statics, built on the first
 * call and returned by reference.
 */
#include "app/schema.h"

namespace app {

// The text of app/schema.sql, embedded at build time (schema_script.cpp).
extern const char* const kSchemaScriptText;

const std::string& schemaScript()
{
    static const std::string script = kSchemaScriptText;
    return script;
}

const std::string& posTotSql()
{
    static const std::string sql = "select AuftrNr, sum(Total) as Total from AufPos\r\n"
                                   "where AuftrNr = :Nr\r\n"
                                   "group by AuftrNr;";
    return sql;
}

const std::string& mwstPosSql()
{
    // The inner join leaves out positions whose MwStC has no row in MwSt.
    static const std::string sql = "select MwStC, Satz, MwStText, sum(p.Total) as Total from AufPos p, MwSt m\r\n"
                                   "where p.AuftrNr = :Nr and p.MwStC = m.MwStC\r\n"
                                   "group by MwStC, Satz, MwStText;";
    return sql;
}

const std::string& rechNrSql()
{
    // Without a group by, max returns one row even for an empty table, with ct null.
    static const std::string sql = "select max(Rechnung) as ct\r\n"
                                   "from Auftrag";
    return sql;
}

}  // namespace app
