// The SQL script of a table: its exact text for the options, the forms of
// types, defaults, bounds, indexes and values, and that the lexer reads it
// as one command per statement.
#include "engine/base/typed_value.h"
#include "engine/components/table_component.h"
#include "engine/components/table_test_support.h"
#include "engine/expression/sql_lexer.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

using enum TDIZAdvancedFieldType;

// Checks the exported script text exactly, line breaks and trailing blanks included. The tests
// build tables through the fixture, set the export options and compare the result of ExportToSQL
// with the expected text, either whole or split by Lines. Tables are closed before each export,
// since an open one is refused. The script is also run through the lexer, which shows that quoting
// and line breaks leave the statements apart.
class SqlExport : public table_testing::TableFixture {
protected:
    // Kunde: Nr autoincrement, Name required VARCHAR(40), primary key pk.
    std::unique_ptr<TDIZTable> Kunde(const std::vector<std::string>& names)
    {
        auto t = Table("Kunde");
        t->FieldDefs().Add("Nr", data::ftAutoInc);
        t->FieldDefs().Add("Name", data::ftString, 40, true);
        t->IndexDefs().Add("pk", "Nr", data::TIndexOptions {data::ixPrimary});
        t->CreateTable();
        t->Open();
        // Nr is never set here: the autoincrement column numbers the records 1, 2, 3 in the order
        // of the names.
        for (const std::string& name : names) {
            t->Append();
            t->FieldByName("Name")->SetAsString(name);
            t->Post();
        }
        t->Close();
        return t;
    }

    static std::vector<std::string> Lines(const std::string& script)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        // Continues two characters after each match, past the CR LF. "a\r\n\r\n" thus gives "a"
        // and an empty string, which is why expected lists end with "".
        for (size_t at; (at = script.find("\r\n", start)) != std::string::npos; start = at + 2)
            lines.push_back(script.substr(start, at - start));
        // Text after the last CR LF would be missing from the returned lines, so it is caught
        // here.
        EXPECT_EQ(start, script.size()) << "the script ends with CR LF";
        return lines;
    }
};

TEST_F(SqlExport, ScriptOfATableWithDataAndItsOptions)
{
    // O'Brien tests the doubling of quotes and Müller a character of more than one byte in UTF-8.
    auto t = Kunde({"Meier", "O'Brien", "Müller"});
    // Only Data is changed, so the expected text also pins the defaults: structure and DROP TABLE
    // on, field names in the INSERT lines off.
    t->ExportToSqlOptions().Data = true;
    const std::string script = t->ExportToSQL();
    // The blank after "NOT NULL," belongs to the separator that an index line puts before itself;
    // between two columns there is none.
    EXPECT_EQ(script, "DROP TABLE Kunde;\r\n"
                      "CREATE TABLE Kunde (\r\n"
                      "  Nr AUTOINC,\r\n"
                      "  Name VARCHAR(40) NOT NULL, \r\n"
                      "  PRIMARY KEY pk (Nr)\r\n"
                      ");\r\n"
                      "INSERT INTO Kunde values (1, 'Meier');\r\n"
                      "INSERT INTO Kunde values (2, 'O''Brien');\r\n"
                      "INSERT INTO Kunde values (3, 'Müller');\r\n"
                      "\r\n");
    EXPECT_FALSE(t->Active());

    // The script lexes into one command per statement; the quoted texts
    // come back whole, UTF-8 included.
    TDIZLexer lexer(script, nullptr, true);
    // DROP, CREATE and three INSERT statements make five; the empty line at the end adds no
    // command.
    ASSERT_EQ(lexer.NumCommands(), 5);
    std::vector<std::string> quoted;
    for (const TSQLCommand& command : lexer.Commands)
        for (const TToken& token : command.Tokens)
            if (token.TokenType == TTokenType::tktQuotedString)
                quoted.push_back(token.Text);
    // The lexer strips the outer quotes and turns the doubled one back into one. No name in this
    // script needs quotes, so only the three values appear.
    EXPECT_EQ(quoted, (std::vector<std::string> {"Meier", "O'Brien", "Müller"}));

    struct Case {
        bool structure, dropTable, data, names;
        std::vector<std::string> lines;
    };
    // In the second and third case dropTable is on without structure, and no DROP TABLE is
    // expected: that option only counts within the structure part. The third leaves just the
    // closing line break.
    const Case cases[] = {
        {true,
         false,
         false,
         false,
         {"CREATE TABLE Kunde (", "  Nr AUTOINC,", "  Name VARCHAR(40) NOT NULL, ", "  PRIMARY KEY pk (Nr)", ");", ""}},
        {false,
         true,
         true,
         true,
         {"INSERT INTO Kunde (Nr, Name) values (1, 'Meier');", "INSERT INTO Kunde (Nr, Name) values (2, 'O''Brien');",
          "INSERT INTO Kunde (Nr, Name) values (3, 'Müller');", ""}},
        {false, true, false, false, {""}},
    };
    // The same table is exported again for each case, which also shows that an export leaves it
    // closed and ready for the next.
    for (const Case& c : cases) {
        TDIZExportToSqlOptions& o = t->ExportToSqlOptions();
        o.Structure = c.structure;
        o.AddDropTable = c.dropTable;
        o.Data = c.data;
        o.FieldNamesInInserts = c.names;
        EXPECT_EQ(Lines(t->ExportToSQL()), c.lines);
    }

    // An open table is refused before anything is written.
    t->Open();
    rtl::TStringStream stream;
    EXPECT_THROW(t->ExportToSQL(stream), std::exception);
    EXPECT_EQ(stream.DataString(), "");
    // The refused export doesn't close the table, so this must happen before the exports below.
    t->Close();

    // Into a file: the same bytes.
    const std::string file = dir.File("kunde.sql");
    // The last case left structure and data off. With fresh options the file holds the real script
    // and not just a line break.
    t->ExportToSqlOptions() = TDIZExportToSqlOptions {};
    t->ExportToSQL(file);
    // Binary mode keeps the CR LF pairs as they are on every platform, so the comparison is byte
    // for byte.
    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, t->ExportToSQL());
}

TEST_F(SqlExport, ColumnFormsDefaultsBoundsAndIndexes)
{
    auto t = Table("Lager");
    TDIZAdvFieldDefs& f = t->AdvFieldDefs();
    // Order is a reserved word and needs quotes as a name. Its default is given as text but comes
    // out as a bare 5, because the column is not a string type.
    f.Add("Order", aftInteger, 0, false)->DefaultValue().SetAsAnsiString("5");
    // The blank in the name forces quotes here and again in the index, and the default needs its
    // inner quote doubled.
    TDIZAdvFieldDef* menge = f.Add("First Name", aftString, 20, true);
    menge->DefaultValue().SetAsAnsiString("O'Brien");
    TDIZAdvFieldDef* preis = f.Add("Preis", aftDouble, 0, false);
    preis->MinValue().SetAsAnsiString("0");
    preis->MaxValue().SetAsAnsiString("1000");
    // The size 38 must not show up in the script: the expected line is just "Kennung GUID".
    f.Add("Kennung", aftGuid, 38, false);
    // Sets all three BLOB settings to values of its own, while Text below shows what a column gets
    // when none are given.
    f.Add("Bild", aftBlob, 0, false, TCompressionAlgorithm::caZLIB, 6)->BLOBBlockSize = 2048;
    f.Add("Text", aftMemo, 0, false);
    f.Add("Roh", aftBytes, 4, false);
    // The last two arguments are the descending and the case-insensitive fields. Each names a
    // different key field, so a mix-up of DESC and NOCASE would show.
    t->AdvIndexDefs().Add("Eindeutig", "First Name;Preis", data::TIndexOptions {data::ixUnique}, false, "Preis",
                          "First Name");
    t->AdvIndexDefs().Add("Einfach", "Order", data::TIndexOptions {});
    t->CreateTable();

    t->ExportToSqlOptions().AddDropTable = false;
    // Without this option the BLOB and MEMO lines would end after the type.
    t->ExportToSqlOptions().BlobSettings = true;
    EXPECT_EQ(Lines(t->ExportToSQL()),
              (std::vector<std::string> {
                  "CREATE TABLE Lager (",
                  "  'Order' INTEGER DEFAULT 5,",
                  "  'First Name' VARCHAR(20) DEFAULT 'O''Brien' NOT NULL,",
                  "  Preis FLOAT MINVALUE 0 MAXVALUE 1000,",
                  "  Kennung GUID,",
                  "  Bild BLOB BLOBBlockSize 2048 BLOBCompressionAlgorithm ZLIB BLOBCompressionMode 6,",
                  "  Text MEMO BLOBBlockSize " + std::to_string(DefaultBLOBBlockSize) +
                      " BLOBCompressionAlgorithm NONE BLOBCompressionMode 0,",
                  "  Roh BYTES(4), ",
                  "  UNIQUE INDEX Eindeutig ('First Name' NOCASE, Preis DESC), ",
                  "  INDEX Einfach ('Order')",
                  ");",
                  "",
              }));

    // A date default is written in the form the INSERT lines use, not in
    // the locale's date format; a number with the decimal point.
    auto dated = Table("Termine");
    // The default is stored as a date and not as text, so it takes the path that formats dates
    // itself.
    dated->AdvFieldDefs().Add("Seit", aftDate, 0, false)->DefaultValue().SetAsTDate(rtl::EncodeDate(2011, 6, 29));
    dated->AdvFieldDefs().Add("Satz", aftDouble, 0, false)->DefaultValue().SetAsDouble(7.5);
    dated->CreateTable();
    dated->ExportToSqlOptions().AddDropTable = false;
    EXPECT_EQ(dated->ExportToSQL(),
              "CREATE TABLE Termine (\r\n  Seit DATE DEFAULT '2011-06-29',\r\n  Satz FLOAT DEFAULT 7.5\r\n);\r\n\r\n");

    // A table without indexes ends its last column line and then ");".
    auto plain = Table("Ohne");
    plain->FieldDefs().Add("A", data::ftInteger);
    plain->CreateTable();
    plain->ExportToSqlOptions().AddDropTable = false;
    EXPECT_EQ(plain->ExportToSQL(), "CREATE TABLE Ohne (\r\n  A INTEGER\r\n);\r\n\r\n");
}

TEST_F(SqlExport, ValueFormsOfTheInsertLines)
{
    // A comma as separator would turn 1.5 into 1,5 and so into two values. The export must write
    // the point all the same and put the comma back, which is checked after it.
    rtl::DefaultFormatSettings().DecimalSeparator = ',';
    auto t = Table("Werte");
    t->FieldDefs().Add("Datum", data::ftDate);
    t->FieldDefs().Add("Zeit", data::ftTime);
    t->FieldDefs().Add("Moment", data::ftDateTime);
    t->FieldDefs().Add("Ja", data::ftBoolean);
    t->FieldDefs().Add("Betrag", data::ftFloat);
    t->FieldDefs().Add("Klein", data::ftSmallint);
    t->FieldDefs().Add("Bild", data::ftBlob);
    t->FieldDefs().Add("Notiz", data::ftMemo);
    t->FieldDefs().Add("Leer", data::ftString, 10);
    t->CreateTable();
    t->Open();
    t->Append();
    t->FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2011, 6, 29));
    t->FieldByName("Zeit")->SetAsDateTime(rtl::EncodeTime(8, 5, 0, 0));
    // The 700 milliseconds are there to be dropped: the script is expected to say 08:05:09.
    t->FieldByName("Moment")->SetAsDateTime(rtl::EncodeDate(2011, 6, 29) + rtl::EncodeTime(8, 5, 9, 700));
    t->FieldByName("Ja")->SetAsBoolean(true);
    t->FieldByName("Betrag")->SetAsFloat(1.5);
    t->FieldByName("Klein")->SetAsInteger(-7);
    // Three bytes make exactly four base64 characters, YWJj, without padding.
    t->FieldByName("Bild")->SetAsString("abc");
    t->FieldByName("Notiz")->SetAsString("Zeile 'eins'");
    t->Post();
    // In this record only Ja is set, so every other type has to come out as NULL, the BLOB
    // included. Leer is not set in either record.
    t->Append();
    t->FieldByName("Ja")->SetAsBoolean(false);
    t->Post();
    t->Close();

    TDIZExportToSqlOptions& o = t->ExportToSqlOptions();
    o.Structure = false;
    o.Data = true;
    EXPECT_EQ(Lines(t->ExportToSQL()),
              (std::vector<std::string> {
                  "INSERT INTO Werte values ('2011-06-29', ToDate('08:05:00','HH24:NN:SS'), '2011-06-29 08:05:09', "
                  "True, 1.5, -7, MimeToBin('YWJj'), 'Zeile ''eins''', NULL);",
                  "INSERT INTO Werte values (NULL, NULL, NULL, False, NULL, NULL, NULL, NULL, NULL);",
                  "",
              }));
    EXPECT_EQ(rtl::DefaultFormatSettings().DecimalSeparator, ',');

    // A long BLOB stays on one line.
    t->Open();
    t->First();
    t->Edit();
    // 500 bytes become 668 base64 characters, enough for an encoder that wraps its lines to put
    // breaks in.
    t->FieldByName("Bild")->SetAsString(std::string(500, '\x01'));
    t->Post();
    t->Close();
    const std::vector<std::string> lines = Lines(t->ExportToSQL());
    // Two INSERT lines and the closing empty one; a break left inside the BLOB text would raise
    // the count.
    ASSERT_EQ(lines.size(), 3u);
    // AQEB is the encoding of three bytes of value 1, so the text starts with the new content.
    EXPECT_NE(lines[0].find("MimeToBin('AQEB"), std::string::npos);

    TDIZLexer lexer(t->ExportToSQL(), nullptr, true);
    EXPECT_EQ(lexer.NumCommands(), 2);
}

}  // namespace
}  // namespace engine
