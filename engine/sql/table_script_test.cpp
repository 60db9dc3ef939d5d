// A table written by the table component as an SQL script and run back
// into an empty database: the same columns, indexes and rows.
#include "engine/sql/statement_test_support.h"

#include "engine/base/advanced_defs.h"
#include "engine/base/data_types.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/variant.h"

namespace engine::statement_testing {
namespace {

using Strings = std::vector<std::string>;

// Turns a table's structure and its rows into lists of strings, so that two tables can be compared
// with one EXPECT_EQ and a difference is readable in the failure message.
class TableScript : public StatementFixture {
protected:
    // Columns and indexes of a table, each as one line of text.
    Strings Structure(const std::string& databaseName, const std::string& name)
    {
        Strings out;
        auto table = Table(name, databaseName);
        table->Open();
        for (int32_t i = 0; i < table->AdvFieldDefs().Count(); ++i) {
            const TDIZAdvFieldDef& f = *table->AdvFieldDefs().GetFieldDef(i);
            // Optional parts are added only when set, so a default or limit lost on the way
            // changes the line. Anzahl, for example, carries both a min and a max part.
            std::string line = f.Name + " " + std::string(AdvancedFieldTypeToSQLName(f.DataType)) + " " +
                               std::to_string(f.Size) + (f.Required ? " required" : "");
            if (!f.DefaultValue().IsNull())
                line += " default " + f.DefaultValue().AsAnsiString();
            if (!f.MinValue().IsNull())
                line += " min " + f.MinValue().AsAnsiString();
            if (!f.MaxValue().IsNull())
                line += " max " + f.MaxValue().AsAnsiString();
            // These settings are written for BLOB types only; for other columns a difference in
            // them would go unnoticed.
            if (IsBlobAdvancedFieldType(f.DataType))
                line += " blob " + std::to_string(f.BLOBBlockSize) + " " +
                        std::to_string(static_cast<int>(f.BLOBCompressionAlgorithm)) + " " +
                        std::to_string(f.BLOBCompressionMode);
            out.push_back(line);
        }
        for (int32_t i = 0; i < table->AdvIndexDefs().Count(); ++i) {
            const TDIZAdvIndexDef& x = *table->AdvIndexDefs().GetIndexDef(i);
            // Descending and case-insensitive fields are listed apart from the field list, so an
            // index that keeps its columns but loses DESC or NOCASE still differs.
            out.push_back("index " + x.Name + ": " + x.Fields + " / " + x.DescFields + " / " + x.CaseInsFields +
                          (x.Options.Contains(data::ixPrimary) ? " primary" : "") +
                          (x.Options.Contains(data::ixUnique) ? " unique" : ""));
        }
        table->Close();
        return out;
    }

    // Every record, every field as text; BLOBs by their bytes.
    Strings Records(const std::string& databaseName, const std::string& name)
    {
        Strings out;
        auto table = Table(name, databaseName);
        table->Open();
        // Rows are listed in the order in which the table delivers them, so the comparison covers
        // that order too.
        for (table->First(); !table->Eof(); table->Next()) {
            std::string row;
            for (int i = 0; i < table->FieldCount(); ++i) {
                data::TField* f = table->Fields()[i];
                // Null gets a word of its own to keep it apart from an empty text. A field holding
                // the text NULL would look the same, so the test data must avoid it.
                row += "|" + (f->IsNull() ? std::string("NULL") : f->AsString());
            }
            out.push_back(row);
        }
        table->Close();
        return out;
    }
};

TEST_F(TableScript, AnExportedTableRunsBackWithTheSameRowsTypesAndIndexes)
{
    // Covers a wide range of column types along with defaults, limits and index options. [First
    // Name] and [Order] contain a space and a keyword, so the script has to bracket them again.
    Exec("CREATE TABLE Kunde ("
         "Nr AUTOINC, Name VARCHAR(40) NOT NULL, Kurz CHAR(4), Betrag FLOAT DEFAULT 1.5, "
         "Anzahl INTEGER MINVALUE -5 MAXVALUE 500, Gross LARGEINT, Klein SMALLINT, Aktiv LOGICAL, "
         "Geld CURRENCY, Tag DATE, Zeit TIME, Stempel DATETIME, Ort VARCHAR(20) DEFAULT 'Bern', "
         "Notiz MEMO, Bild BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 5, "
         "Brief FORMATTEDMEMO, Code GUID, "
         "[First Name] VARCHAR(10), [Order] INTEGER, "
         "PRIMARY KEY pk (Nr), UNIQUE INDEX uName (Name NOCASE, Kurz DESC), INDEX (Tag DESC, Ort))");
    // The first row fills every listed column, with Gross beyond 32 bits. The second has a quote
    // in its name and nulls nearly everywhere, also in Betrag and Ort: if the script left those
    // out, their defaults 1.5 and 'Bern' would appear instead. Nr is not given and comes from
    // AUTOINC.
    Exec("INSERT INTO Kunde (Name, Kurz, Betrag, Anzahl, Gross, Klein, Aktiv, Geld, Tag, Zeit, Stempel, Ort, Notiz, "
         "Bild, Brief, Code, [First Name], [Order]) VALUES "
         "('Meier', 'ME', 2.25, 3, 9000000000, -7, TRUE, 12.5, '2011-06-29', ToDate('08:05:00','HH24:NN:SS'), "
         "'2011-06-29 13:14:15', 'Zürich', 'Zeile 1' || 'x', MimeToBin('YWJj'), 'fmt', "
         "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}', 'Hans', 1), "
         "('O''Brien', NULL, NULL, NULL, NULL, NULL, FALSE, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
         "NULL, NULL)");
    const Strings structure = Structure("Database", "Kunde");
    const Strings records = Records("Database", "Kunde");
    // Without this, two empty lists would compare equal later and prove nothing.
    ASSERT_EQ(records.size(), 2u);

    auto table = Table("Kunde");
    // The rows and the BLOB settings are compared below, so both are switched on for the script.
    table->ExportToSqlOptions().Data = true;
    table->ExportToSqlOptions().BlobSettings = true;
    const std::string script = table->ExportToSQL();

    // Into an empty second database.
    std::unique_ptr<TDIZDatabase> other(NewDatabase("Other", "other.diz"));
    other->CreateDatabase();
    other->Open();
    TDIZQuery query(nullptr);
    // The query's database decides where the script runs, so Kunde is made in Other and the
    // original stays untouched.
    query.SetDatabaseName("Other");
    query.SQL().SetText(script);
    query.ExecSQL();
    EXPECT_EQ(query.RowsAffected(), 2);

    // The script is added to the message, since a mismatch can hardly be explained without it.
    EXPECT_EQ(Structure("Other", "Kunde"), structure) << script;
    EXPECT_EQ(Records("Other", "Kunde"), records) << script;

    // The script runs again over the table it made: DROP TABLE comes first.
    query.ExecSQL();
    // Equal records, including the Nr values, show that the second run replaced the rows instead
    // of adding to them.
    EXPECT_EQ(Records("Other", "Kunde"), records);
}

}  // namespace
}  // namespace engine::statement_testing
