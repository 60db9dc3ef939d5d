// The schema script against the table of the twelve tables (columns with
// types, sizes and NOT NULL; indexes with their names, fields and options),
// and its statement order.  Once the engine runs the script, the structure
// is also read back through the table components.
#include "app/data_module_test_support.h"

#include "app/schema.h"
#include "engine/storage/application_schema_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace app::testing {
namespace {

// Checks the schema script twice against the expected layout in app_schema::kSchema. parseScript()
// reads the text line by line into records whose strings have the layout's own form, so join() and
// a string comparison suffice; DROP, CREATE and leftover lines go to a statement list whose length
// and last entry are checked. The second check opens the tables in the engine and rebuilds column
// names, NOT NULL marks and indexes from their definitions. The query texts are compared
// literally.
struct ParsedTable {
    std::string name;
    std::vector<std::string> columns;  // "Name TYPE(n)[ NOT NULL]", brackets removed
    std::vector<std::string> defaults;  // "Name=value"
    std::vector<std::string> indexes;  // as the layout table writes them
    bool dropped = false;
};

// Removes brackets anywhere, so it serves a single name as well as an index field list: "[Nr],
// [Pos]" becomes "Nr, Pos".
std::string unbracket(std::string s)
{
    std::string out;
    for (char c : s)
        if (c != '[' && c != ']')
            out += c;
    return out;
}

std::string join(const std::vector<std::string>& items, const std::string& sep)
{
    std::string out;
    for (const std::string& s : items)
        out += (out.empty() ? "" : sep) + s;
    return out;
}

// Unrecognised lines go to statements unchanged, also inside a table body, so a column line the
// patterns miss raises the count and fails the test. Lines must end in LF alone: getline leaves a
// CR in place, and then no pattern would match.
std::vector<ParsedTable> parseScript(const std::string& script, std::vector<std::string>& statements)
{
    std::vector<ParsedTable> tables;
    std::istringstream in(script);
    std::string line;
    // Points into tables, where push_back may move the elements, so it is set anew right after a
    // table is added.
    ParsedTable* current = nullptr;
    std::string lastDropped;
    const std::regex drop(R"(^DROP TABLE (\w+);$)");
    const std::regex create(R"(^CREATE TABLE (\w+) \($)");
    const std::regex index(R"(^  (UNIQUE INDEX|INDEX|PRIMARY KEY) (\w+) \((.*)\),?$)");
    // An indented line "[Nr] FLOAT NOT NULL DEFAULT 0," gives "[Nr]", "FLOAT", " NOT NULL" and
    // "0". The default is matched lazily so that the comma stays out of it.
    const std::regex column(R"(^  (\[?[^\] ]+\]?) (\w+(?:\(\d+\))?)( NOT NULL)?(?: DEFAULT (\S+?))?,?$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (std::regex_match(line, m, drop)) {
            statements.push_back("DROP " + m[1].str());
            lastDropped = m[1];
        } else if (std::regex_match(line, m, create)) {
            statements.push_back("CREATE " + m[1].str());
            // The last member, dropped, is true only if the latest DROP TABLE named this same
            // table.
            tables.push_back({m[1], {}, {}, {}, lastDropped == m[1].str()});
            current = &tables.back();
        } else if (line == ");") {
            current = nullptr;
        } else if (current && std::regex_match(line, m, index)) {
            std::string name = m[2];
            // The marks follow the layout: a unique index IdxA on [Nr] becomes "IdxA!: Nr", a
            // primary key "IdxA*: Nr".
            if (m[1] == "UNIQUE INDEX")
                name += "!";
            if (m[1] == "PRIMARY KEY")
                name += "*";
            current->indexes.push_back(name + ": " + unbracket(m[3]));
        } else if (current && std::regex_match(line, m, column)) {
            const std::string name = unbracket(m[1]);
            if (current->name == "Artikel")
                EXPECT_EQ(m[1].str(), name) << "Artikel is written without brackets";
            else
                EXPECT_EQ(m[1].str(), "[" + name + "]") << current->name;
            // The third group brings its own leading space and is empty for a column without NOT
            // NULL.
            current->columns.push_back(name + " " + m[2].str() + m[3].str());
            if (m[4].matched)
                current->defaults.push_back(name + "=" + m[4].str());
        } else {
            statements.push_back(line);
        }
    }
    return tables;
}

TEST(Schema, ScriptBuildsTheTwelveTables)
{
    std::vector<std::string> statements;
    const std::vector<ParsedTable> tables = parseScript(schemaScript(), statements);
    // The loop indexes kSchema by position, so the sizes must agree first; the script must also
    // keep the layout's table order.
    ASSERT_EQ(tables.size(), std::size(app_schema::kSchema));
    for (size_t i = 0; i < tables.size(); ++i) {
        const app_schema::TableLayout& want = app_schema::kSchema[i];
        const ParsedTable& got = tables[i];
        EXPECT_EQ(got.name, want.name);
        EXPECT_TRUE(got.dropped) << got.name << " is dropped first";
        // The layout table leaves the defaults out.
        EXPECT_EQ(join(got.columns, ", "), want.columns) << got.name;
        EXPECT_EQ(join(got.indexes, "; "), want.indexes) << got.name;
    }
    std::vector<std::string> defaults;
    for (const ParsedTable& t : tables)
        for (const std::string& d : t.defaults)
            defaults.push_back(t.name + "." + d);
    EXPECT_EQ(defaults,
              (std::vector<std::string> {"Version.ID=0", "Version.Nr=0", "Firma.MwStArt=0", "Firma.Font='Arial'"}));
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(statements.back(), "INSERT INTO Version (ID, Bez, Nr, 'Date') values (1, 'Auf', 4, NULL);");
    // A DROP and a CREATE per table plus the final INSERT: 25 for twelve tables.
    EXPECT_EQ(statements.size(), 2 * tables.size() + 1);
}

TEST(Schema, QueryTexts)
{
    EXPECT_EQ(posTotSql(),
              "select AuftrNr, sum(Total) as Total from AufPos\r\nwhere AuftrNr = :Nr\r\ngroup by AuftrNr;");
    EXPECT_EQ(mwstPosSql(), "select MwStC, Satz, MwStText, sum(p.Total) as Total from AufPos p, MwSt m\r\n"
                            "where p.AuftrNr = :Nr and p.MwStC = m.MwStC\r\n"
                            "group by MwStC, Satz, MwStText;");
    EXPECT_EQ(rechNrSql(), "select max(Rechnung) as ct\r\nfrom Auftrag");
}

// The structure the engine made of the script, read back through the
// components.
class ProgramSchema : public DataModuleTest<ProgramStore> {
protected:
    bool needsQueries() const override { return false; }
};

TEST_F(ProgramSchema, StructureReadBackThroughTheComponents)
{
    open();
    for (const app_schema::TableLayout& want : app_schema::kSchema) {
        engine::TDIZTable t;
        t.SetDatabaseName("Database");
        t.SetTableName(want.name);
        t.Open();
        std::vector<std::string> columns;
        // Only the name and the required flag are compared, so "Nr FLOAT NOT NULL" in the layout
        // becomes "Nr!"; types and sizes are left to the text check.
        for (int i = 0; i < t.FieldDefs().Count(); ++i)
            columns.push_back(t.FieldDefs()[i].Name + (t.FieldDefs()[i].Required ? "!" : ""));
        std::string names;
        for (const std::string& c : app_schema::Split(want.columns, ", "))
            names += (names.empty() ? "" : ",") + c.substr(0, c.find(' ')) +
                     (c.find(" NOT NULL") != std::string::npos ? "!" : "");
        EXPECT_EQ(join(columns, ","), names) << want.name;
        t.IndexDefs().Update();
        std::vector<std::string> indexes;
        for (int i = 0; i < t.IndexDefs().Count(); ++i) {
            // Primary is asked first, so an index that is both primary and unique gets "*" alone,
            // as parseScript() marks it.
            const data::TIndexDef& ix = t.IndexDefs()[i];
            indexes.push_back(ix.Name +
                              (ix.Options.Contains(data::ixPrimary)  ? "*"
                               : ix.Options.Contains(data::ixUnique) ? "!"
                                                                     : "") +
                              ":" + ix.Fields + (ix.CaseInsFields.empty() ? "" : "/" + ix.CaseInsFields));
        }
        std::string wantIndexes;
        for (const std::string& ix : app_schema::Split(want.indexes, "; ")) {
            if (ix.empty())
                continue;
            const std::string name = ix.substr(0, ix.find(':'));
            std::string fields, noCase;
            // The layout entry "IdxA!: Name NOCASE, Nr" becomes "IdxA!:Name;Nr/Name": the fields
            // joined by ";", then after the slash those compared ignoring case. Other words after
            // a field name are dropped.
            for (std::string f : app_schema::Split(ix.substr(ix.find(": ") + 2), ", ")) {
                fields += (fields.empty() ? "" : ";") + f.substr(0, f.find(' '));
                if (f.find(" NOCASE") != std::string::npos)
                    noCase += (noCase.empty() ? "" : ";") + f.substr(0, f.find(' '));
            }
            wantIndexes +=
                (wantIndexes.empty() ? "" : ",") + name + ":" + fields + (noCase.empty() ? "" : "/" + noCase);
        }
        EXPECT_EQ(join(indexes, ","), wantIndexes) << want.name;
        t.Close();
    }
    // The defaults reach a new record; the version row is there.
    data::TDataSet& firma = dm->aFirma();
    firma.Append();
    EXPECT_EQ(toolkit::getFieldText(&firma, "Font"), "Arial");
    // Tells a default of 0 from an empty field; Cancel() below then discards the new record.
    EXPECT_FALSE(firma.FieldByName("MwStArt")->IsNull());
    EXPECT_EQ(toolkit::getFieldInt(&firma, "MwStArt"), 0);
    firma.Cancel();
    engine::TDIZTable version;
    version.SetDatabaseName("Database");
    version.SetTableName("Version");
    version.Open();
    // The checks below read the current record, so exactly one row must be there first.
    ASSERT_EQ(version.RecordCount(), 1);
    EXPECT_EQ(toolkit::getFieldInt(&version, "ID"), 1);
    EXPECT_EQ(toolkit::getFieldText(&version, "Bez"), "Auf");
    EXPECT_EQ(toolkit::getFieldFloat(&version, "Nr"), 4);
    EXPECT_TRUE(version.FieldByName("Date")->IsNull());
}

}  // namespace
}  // namespace app::testing
