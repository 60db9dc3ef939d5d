// Tests of the table and index statements and of the transaction
// statements, through a query component as the application runs them.
#include "engine/sql/statement_test_support.h"

#include "engine/base/advanced_defs.h"
#include "engine/base/data_types.h"
#include "platform/rtl/strings.h"

namespace engine::statement_testing {
namespace {

using enum TDIZAdvancedFieldType;

// Each test runs SQL text through Exec, or through ExecError where the outcome itself is examined,
// and then reads the result back through a table component or Rows. The checks therefore see what
// was stored, not what the parser kept.
class DdlStatements : public StatementFixture {
protected:
    // The table's advanced definitions as the component reads them.
    struct TStructure {
        std::vector<std::string> Columns;  // "Name TYPE(size)[ NOT NULL]"
        std::vector<std::string> Indexes;  // "Name: fields / desc / nocase / P|U|-"
    };
    // Opens a component of its own and closes it before returning, so this helper does not hold
    // the table open when the next statement restructures, renames or drops it.
    TStructure Structure(const std::string& name)
    {
        TStructure s;
        auto table = Table(name);
        table->Open();
        for (int32_t i = 0; i < table->AdvFieldDefs().Count(); ++i) {
            const TDIZAdvFieldDef& f = *table->AdvFieldDefs().GetFieldDef(i);
            // The name comes from the stored type, not from the SQL that was written, so synonyms
            // collapse: VARCHAR(40) reads back as STRING(40) and DOUBLE as FLOAT.
            std::string text = f.Name + " " + std::string(AdvancedFieldTypeToSQLName(f.DataType));
            if (f.Size > 0)
                text += "(" + std::to_string(f.Size) + ")";
            if (f.Required)
                text += " NOT NULL";
            s.Columns.push_back(text);
        }
        for (int32_t i = 0; i < table->AdvIndexDefs().Count(); ++i) {
            const TDIZAdvIndexDef& x = *table->AdvIndexDefs().GetIndexDef(i);
            // Primary is tested before unique, so an index that carries both options is shown as
            // P.
            const char* kind = x.Options.Contains(data::ixPrimary)  ? "P"
                               : x.Options.Contains(data::ixUnique) ? "U"
                                                                    : "-";
            // An empty list still keeps its place between the slashes: a plain primary key on ID
            // gives "C_PK$ID: ID /  /  / P", with two spaces where the descending and the
            // case-insensitive fields would stand.
            s.Indexes.push_back(x.Name + ": " + x.Fields + " / " + x.DescFields + " / " + x.CaseInsFields + " / " +
                                kind);
        }
        table->Close();
        return s;
    }
    // The reference points into the table's own definitions, so it is good only while the table
    // component lives and its definitions are not reloaded. A missing name raises with that name
    // instead of dereferencing null.
    const TDIZAdvFieldDef& Field(TDIZTable& table, const std::string& name)
    {
        const TDIZAdvFieldDef* def = table.AdvFieldDefs().Find(name);
        if (def == nullptr)
            throw std::runtime_error("no field " + name);
        return *def;
    }
};

using Strings = std::vector<std::string>;

TEST_F(DdlStatements, CreateTableGivesColumnsAndNamedOrGeneratedIndexes)
{
    Exec("CREATE TABLE t (ID AUTOINC, Name VARCHAR(40) NOT NULL, PRIMARY KEY (ID))");
    TStructure t = Structure("t");
    EXPECT_EQ(t.Columns, (Strings {"ID AUTOINC", "Name STRING(40) NOT NULL"}));
    EXPECT_EQ(t.Indexes, (Strings {"C_PK$ID: ID /  /  / P"}));

    // Covers the four ways to get an index here: UNIQUE on a column, an unnamed INDEX, a named
    // UNIQUE INDEX and a bracketed name, whose brackets do not become part of it. DESC and NOCASE
    // belong to the single field before them: in bc only c is case-insensitive.
    Exec("CREATE TABLE u (a INTEGER UNIQUE, b INTEGER, c VARCHAR(5), INDEX (b DESC NOCASE), "
         "UNIQUE INDEX bc (b, c NOCASE), INDEX [i2] (c))");
    EXPECT_EQ(Structure("u").Indexes,
              (Strings {"C_Unique$a: a /  /  / U", "i$b: b / b / b / -", "bc: b;c /  / c / U", "i2: c /  /  / -"}));

    // Every type name of the dialect, with its size where it takes one.
    Exec("CREATE TABLE types (a CHAR(3), b FIXEDCHAR(2), c STRING(4), d VARCHAR2(5), e WIDECHAR(2), "
         "f WIDEVARCHAR(6), g SHORTINT, h SMALLINT, i SIGNEDINT32, j INT64, k BYTE, l WORD, m CARDINAL, "
         "n AUTOINCLARGEINT, o SINGLE, p DOUBLE, q EXTENDED, r BOOLEAN, s MONEY, t DATE, u TIME, v DATETIME, "
         "w TIMESTAMP, x BYTES(8), y VARBYTES(9), z BLOB, za GRAPHIC, zb CLOB, zc FORMATTEDMEMO, zd WIDEMEMO, "
         "ze GUID, zf BIT)");
    EXPECT_EQ(Structure("types").Columns,
              (Strings {"a CHAR(3)",       "b CHAR(2)",  "c STRING(4)", "d STRING(5)",       "e WIDECHAR(2)",
                        "f WIDESTRING(6)", "g SHORTINT", "h SMALLINT",  "i INTEGER",         "j LARGEINT",
                        "k BYTE",          "l WORD",     "m CARDINAL",  "n AUTOINCLARGEINT", "o SINGLE",
                        "p FLOAT",         "q EXTENDED", "r LOGICAL",   "s CURRENCY",        "t DATE",
                        "u TIME",          "v DATETIME", "w TIMESTAMP", "x BYTES(8)",        "y VARBYTES(9)",
                        "z BLOB",          "za GRAPHIC", "zb MEMO",     "zc FORMATTEDMEMO",  "zd WIDEMEMO",
                        "ze GUID",         "zf LOGICAL"}));
}

TEST_F(DdlStatements, ColumnOptionsReachTheFieldDefinitions)
{
    // The column list mixes both places for options: inside the parentheses of AUTOINC, separated
    // by commas, and after an ordinary type, separated by spaces and in free order, as NULL before
    // DEFAULT in column m shows.
    Exec("CREATE TABLE t (id AUTOINC(INTEGER, INCREMENT 2, INITIALVALUE 100, NOMAXVALUE), "
         "big AUTOINC(LARGEINT, MINVALUE 5, MAXVALUE 50, CYCLED), "
         "d DATE DEFAULT CURRENT_DATE, s VARCHAR(10) DEFAULT 'x', n INTEGER DEFAULT 1+1, "
         "m INTEGER NULL DEFAULT -3 MINVALUE -10 MAXVALUE 10, "
         "b BLOB BLOBBLOCKSIZE 2048 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6)");
    auto t = Table("t");
    t->Open();
    EXPECT_EQ(Field(*t, "id").DataType, aftAutoInc);
    EXPECT_EQ(Field(*t, "id").AutoincIncrement, 2);
    // INITIALVALUE 100 with INCREMENT 2 is stored as 100 - 2 = 98, because a new record takes the
    // stored value plus the increment. Storing 100 would make the first record 102.
    EXPECT_EQ(Field(*t, "id").AutoincInitialValue, 98);  // the last value before the first
    // NOMAXVALUE is stored as the largest 64-bit integer, not as an unset bound.
    EXPECT_EQ(Field(*t, "id").AutoincMaxValue, INT64_MAX);
    EXPECT_EQ(Field(*t, "big").DataType, aftAutoIncLargeint);
    EXPECT_EQ(Field(*t, "big").AutoincMinValue, 5);
    EXPECT_EQ(Field(*t, "big").AutoincMaxValue, 50);
    EXPECT_TRUE(Field(*t, "big").AutoincCycled);
    // A computed default stays a text in the definition; evaluating it at CREATE TABLE would
    // freeze the date for later records.
    EXPECT_EQ(Field(*t, "d").DefaultValue().AsAnsiString(), "CURRENT_DATE");
    // A quoted text is kept with double quotes around it, which tells the literal x from a text to
    // be computed such as CURRENT_DATE.
    EXPECT_EQ(Field(*t, "s").DefaultValue().AsAnsiString(), "\"x\"");
    // A constant expression is reduced when the statement is parsed or run, so the definition
    // holds the integer 2 and not the text 1+1.
    EXPECT_EQ(Field(*t, "n").DefaultValue().AsInteger(), 2);
    EXPECT_EQ(Field(*t, "m").DefaultValue().AsInteger(), -3);
    EXPECT_EQ(Field(*t, "m").MinValue().AsInteger(), -10);
    EXPECT_EQ(Field(*t, "m").MaxValue().AsInteger(), 10);
    EXPECT_FALSE(Field(*t, "m").Required);
    EXPECT_EQ(Field(*t, "b").BLOBBlockSize, 2048);
    EXPECT_EQ(Field(*t, "b").BLOBCompressionAlgorithm, TCompressionAlgorithm::caZLIB);
    EXPECT_EQ(Field(*t, "b").BLOBCompressionMode, 6);
    t->Close();

    // The autoincrement counts from its initial value by its increment,
    // and the computed default is evaluated per record.
    Exec("INSERT INTO t (s) VALUES ('a'), ('b')");
    // id is the first column and Rows separates values with "|", so the first four characters hold
    // the whole autoincrement value. The rest of the row contains the current date and cannot be
    // compared with a fixed text.
    EXPECT_EQ(Rows("t")[0].substr(0, 4), "100|");
    EXPECT_EQ(Rows("t")[1].substr(0, 4), "102|");
    t->Open();
    EXPECT_FALSE(t->FieldByName("d")->IsNull());
    EXPECT_EQ(t->FieldByName("n")->AsInteger(), 2);
    t->Close();
}

TEST_F(DdlStatements, ParseErrorsCarryTheirCodeAndPosition)
{
    // t must exist for the ALTER TABLE cases to get past the table lookup and for the "already
    // exists" case; x must stay free, since the failing CREATE TABLE cases use it.
    Exec("CREATE TABLE t (a INTEGER)");
    struct Case {
        const char* Sql;
        int32_t Code;
        const char* Text;  // a part of the message
    } cases[] = {
        {"CREATE TABLE x (Name VARCHAR, b INTEGER)", 30233, "'(' symbol expected, but ',' found at line 1, column 29"},
        {"CREATE TABLE x (a INT)", 30232, "Unknown field type 'INT' at line 1, column 19"},
        {"CREATE TABLE x (a DECIMAL)", 30232, "Unknown field type 'DECIMAL'"},
        {"CREATE TABLE x (n INTEGER DEFAULT 1 DEFAULT 2)", 30299, "default value for column 'n' declared twice"},
        {"CREATE TABLE t (a INTEGER)", 30247, "Cannot create table. Table 't' already exists"},
        {"CREATE TABLE", 30249, "Blank SQL command"},
        {"CREATE TABLE x (a INTEGER) extra", 30246, "Unexpected token 'extra' found at line 1, column 28"},
        {"CREATE TABLE x (a INTEGER NOT 5)", 30237, "line 1, column 31"},
        {"CREATE TABLE x (a INTEGER NOT DEFAULT)", 2011, "'NULL' expected (for NOT NULL), but 'DEFAULT' found"},
        {"CREATE TABLE x (a INTEGER, UNIQUE b)", 30267, "'INDEX' keyword expected, but 'b' found"},
        {"CREATE TABLE x (a AUTOINC(VARCHAR))", 30295, "Unsupported Autoinc DataType (VARCHAR)"},
        {"CREATE TABLE x (a AUTOINC(STEP 2))", 30294, "Unexpected token 'STEP'"},
        {"CREATE TABLE x (a AUTOINC(INCREMENT x))", 30292, "Integer expected, but 'x' found"},
        {"CREATE TABLE x a INTEGER", 30226, "Token '(' expected, but 'INTEGER' found at line 1, column 18"},
        {"CREATE TABLE IF EXISTS x (a INTEGER)", 30486, "Token 'NOT' expected, but 'EXISTS' found"},
        // Column option words the grammar does not know are refused where
        // they stand, not skipped.
        {"CREATE TABLE x (a INTEGER REFERENCES t, b INTEGER)", 30229,
         "')' or ',' symbol expected, but 'REFERENCES' found at line 1, column 27"},
        {"CREATE TABLE x (a INTEGER UNIQ)", 30229, "but 'UNIQ' found at line 1, column 27"},
        {"CREATE TABLE x (a DOUBLE PRECISION)", 30229, "but 'PRECISION' found at line 1, column 26"},
        {"CREATE TABLE x (a INTEGER, INDEX (a DESCENDING))", 30229, "but 'DESCENDING' found"},
        {"ALTER TABLE t ADD (a INTEGER)", 30265, "Field by name 'a' already exists"},
        {"ALTER TABLE t MODIFY (z INTEGER)", 30265, "Field 'z' not found"},
        {"ALTER TABLE t DROP (a) garbage", 30246, "Unexpected token 'garbage' found at line 1, column 24"},
        {"ALTER TABLE t RENAME COLUMN a b", 30352, "Token 'TO' expected, but 'b' found"},
        {"ALTER TABLE t SET a", 30252, "ADD, DROP or MODIFY keyword expected, but 'SET' found"},
        {"ALTER TABLE t 5", 30253, "ADD, DROP or MODIFY keyword expected, but '5' found"},
        {"ALTER TABLE", 30261, "Blank SQL command"},
        {"CREATE INDEX ix ON t (a DESCENDING)", 30276, "')' or ',' symbol expected, but 'DESCENDING' found"},
        {"CREATE INDEX ix ON t (a) garbage", 30246, "Unexpected token 'garbage'"},
        {"CREATE UNIQUE ix ON t (a)", 30267, "'INDEX' keyword expected, but 'ix' found"},
        {"CREATE INDEX ix t (a)", 30270, "'ON' keyword expected, but 't' found"},
        {"CREATE INDEX ix ON t 5", 30273, "'(' symbol expected, but '5' found"},
        {"DROP INDEX ix", 30498, "Table name expected, but 'ix' found at line 1, column 12"},
        {"DROP INDEX", 30278, "Unexpected end of SQL command"},
        {"DROP TABLE", 30251, "Blank SQL command"},
        {"DROP TABLE IF x", 30485, "Token 'EXISTS' expected, but 'x' found"},
        {"TRUNCATE", 30490, "Blank SQL command"},
        {"RENAME TABLE t, u", 30355, "Token 'TO' expected, but ',' found"},
        {"START", 30459, "Unexpected end of SQL command found at line 1, column 1"},
        {"START WORK", 30460, "Token 'TRANSACTION' expected, but 'WORK' found at line 1, column 7"},
    };
    // The code must match exactly, the message only has to contain the given part. Columns count
    // from 1: in "CREATE TABLE x (a INT)" the word INT starts at character 19. The checks are
    // EXPECTs, so one wrong case does not hide those after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        const TRaised raised = ExecError(c.Sql);
        EXPECT_EQ(raised.Code, c.Code) << raised.Message;
        EXPECT_NE(raised.Message.find(c.Text), std::string::npos) << raised.Message;
    }
    // None of them left a table behind or changed t.
    EXPECT_FALSE(TableExists("x"));
    // Cases such as "ALTER TABLE t DROP (a) garbage" are valid up to their last word. Column a
    // survives because the end check belongs to Parse, which raises before ExecSQL touches the
    // table.
    EXPECT_EQ(Structure("t").Columns, (Strings {"a INTEGER"}));
}

TEST_F(DdlStatements, CreateIfNotExistsLeavesAnExistingTable)
{
    Exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (7)");
    // The definition differs from the existing table, so replacing t or merging the new column
    // into it would show in the columns or the rows.
    Exec("CREATE TABLE IF NOT EXISTS t (b VARCHAR(3))");
    EXPECT_EQ(Structure("t").Columns, (Strings {"a INTEGER"}));
    EXPECT_EQ(Rows("t"), (Strings {"7"}));
}

TEST_F(DdlStatements, AlterTableAddsModifiesDropsAndRenamesKeepingTheRows)
{
    Exec("CREATE TABLE t (a INTEGER, b VARCHAR(5), c INTEGER, INDEX ia (a));"
         "INSERT INTO t VALUES (1, 'x', 10), (2, 'y', 20)");

    // IF NOT EXISTS applies to the one column it precedes: a is skipped, while d and its index are
    // still added. Without it an existing a raises 30265.
    Exec("ALTER TABLE t ADD (d VARCHAR(8) DEFAULT 'n', IF NOT EXISTS a INTEGER, INDEX idb (d))");
    EXPECT_EQ(Structure("t").Columns, (Strings {"a INTEGER", "b STRING(5)", "c INTEGER", "d STRING(8)"}));
    EXPECT_EQ(Structure("t").Indexes, (Strings {"ia: a /  /  / -", "idb: d /  /  / -"}));
    // The rows there were take the new column's default.
    EXPECT_EQ(Rows("t"), (Strings {"1|x|10|n", "2|y|20|n"}));

    Exec("ALTER TABLE t MODIFY (b VARCHAR(12) NOT NULL)");
    EXPECT_EQ(Structure("t").Columns[1], "b STRING(12) NOT NULL");

    // An indexed column is not dropped behind its index's back: the
    // statement fails and the table stays as it was.
    EXPECT_EQ(ExecError("ALTER TABLE t DROP COLUMN d").Code, 30265);
    EXPECT_EQ(Rows("t"), (Strings {"1|x|10|n", "2|y|20|n"}));
    // The index is addressed as table.index; an index name alone is refused with 30498. Once idb
    // is gone, the same DROP COLUMN d that failed above succeeds.
    Exec("DROP INDEX t.idb");
    Exec("ALTER TABLE t DROP (c)");
    Exec("ALTER TABLE t DROP COLUMN d");
    EXPECT_EQ(Structure("t").Columns, (Strings {"a INTEGER", "b STRING(12) NOT NULL"}));
    EXPECT_EQ(Rows("t"), (Strings {"1|x", "2|y"}));

    // Only the name changes: the size 12 and NOT NULL set by the MODIFY above must still be there.
    Exec("ALTER TABLE t RENAME COLUMN b TO bez");
    EXPECT_EQ(Structure("t").Columns[1], "bez STRING(12) NOT NULL");
    Exec("ALTER TABLE t RENAME TO u");
    EXPECT_FALSE(TableExists("t"));
    EXPECT_EQ(Rows("u"), (Strings {"1|x", "2|y"}));
    // The word TABLE is optional, and both forms run as the rename of ALTER TABLE. The second
    // statement finds v only if the first has already taken effect.
    Exec("RENAME TABLE u TO v; RENAME v TO w");
    EXPECT_EQ(Rows("w"), (Strings {"1|x", "2|y"}));
}

TEST_F(DdlStatements, IndexStatementsDropTruncateAndDropTable)
{
    Exec("CREATE TABLE t (a INTEGER, b VARCHAR(5)); INSERT INTO t VALUES (2, 'B'), (1, 'a')");
    Exec("CREATE UNIQUE INDEX ix ON t (a DESC, b NOCASE)");
    // Reads as fields a and b, a descending, b case-insensitive, unique.
    EXPECT_EQ(Structure("t").Indexes, (Strings {"ix: a;b / a / b / U"}));
    EXPECT_EQ(Rows("t", "ix"), (Strings {"2|B", "1|a"}));
    // An existing index: the component's error passes unchanged.
    EXPECT_NE(ExecError("CREATE INDEX ix ON t (b)").Code, 0);
    Exec("DROP INDEX t.ix");
    EXPECT_TRUE(Structure("t").Indexes.empty());

    // TRUNCATE TABLE t empties t (TABLE is the statement's word).
    Exec("TRUNCATE TABLE t");
    EXPECT_TRUE(Rows("t").empty());
    // The INSERT works without a new CREATE TABLE, so truncating removes the rows and keeps the
    // table.
    Exec("INSERT INTO t VALUES (3, 'c'); TRUNCATE t");
    EXPECT_TRUE(Rows("t").empty());

    // Dropping a table that does not exist raises nothing, even in the first statement, which has
    // no IF EXISTS.
    Exec("DROP TABLE nosuch; DROP TABLE IF EXISTS nosuch");
    Exec("DROP TABLE IF EXISTS t");
    EXPECT_FALSE(TableExists("t"));
}

TEST_F(DdlStatements, TablesOfTheInMemoryDatabase)
{
    Exec("CREATE TABLE MEMORY m (a INTEGER, INDEX (a)); INSERT INTO MEMORY m VALUES (5)");
    auto m = Table("m", "MEMORY");
    m->Open();
    EXPECT_EQ(m->RecordCount(), 1);
    m->Close();
    // TableExists looks in the query's own database, so this shows that MEMORY sent m elsewhere.
    EXPECT_FALSE(TableExists("m"));
    // MEMORY is needed here too: without it the statement would look for m in the query's
    // database, find none and pass silently, leaving the in-memory table behind.
    Exec("DROP TABLE MEMORY m");
}

TEST_F(DdlStatements, TablesOfAnotherDatabaseFile)
{
    std::unique_ptr<TDIZDatabase> other(NewDatabase("Andere", "andere.diz"));
    // Password and algorithm are set before CreateDatabase, so the file is created with them.
    other->SetPassword("geheim");
    other->SetCryptoAlgorithm(TDIZCryptoAlgorithm::craRijndael_128);
    other->CreateDatabase();
    // The brackets make the whole path one name. Unquoted, the dot in andere.diz would read as the
    // separator between file and table.
    const std::string file = "[" + other->DatabaseFileName() + "]";
    // Each statement opens the file through a database component of its own, so each one has to
    // repeat the password, directly after the table name. The values 1 and 2 become 10 and 20.
    Exec("CREATE TABLE " + file +
         ".x PASSWORD 'geheim' (a INTEGER, INDEX (a));"
         "INSERT INTO " +
         file +
         ".x PASSWORD 'geheim' VALUES (1), (2);"
         "UPDATE " +
         file +
         ".x PASSWORD 'geheim' SET a = a * 10;"
         "CREATE INDEX ix ON " +
         file + ".x PASSWORD 'geheim' (a DESC)");
    EXPECT_FALSE(TableExists("x"));
    auto x = Table("x", "Andere");
    x->SetIndexName("ix");
    x->Open();
    // An ASSERT, since the field read below needs a record. ix sorts a descending, so the first
    // record is 20, not 10.
    ASSERT_EQ(x->RecordCount(), 2);
    x->First();
    EXPECT_EQ(x->Fields()[0]->AsInteger(), 20);
    x->Close();
    // A wrong password opens nothing and changes nothing.
    EXPECT_NE(ExecError("DELETE FROM " + file + ".x PASSWORD 'falsch'").Message, "");
    // ExecError serves for a success here: code 0 means that nothing was raised.
    EXPECT_EQ(ExecError("DROP TABLE " + file + ".x PASSWORD 'geheim'").Code, 0);
    EXPECT_FALSE(other->TableExists("x"));
}

TEST_F(DdlStatements, TransactionsCommitAndRollBack)
{
    Exec("CREATE TABLE t (a INTEGER)");
    // ROLLBACK must also end the transaction, which InTransaction checks below; the next START
    // TRANSACTION relies on it.
    Exec("START TRANSACTION; INSERT INTO t VALUES (1); ROLLBACK");
    EXPECT_TRUE(Rows("t").empty());
    EXPECT_FALSE(Db->InTransaction());
    Exec("START TRANSACTION; INSERT INTO t VALUES (2); COMMIT FLUSH");
    EXPECT_EQ(Rows("t"), (Strings {"2"}));
    Exec("START TRANSACTION; INSERT INTO t VALUES (3); COMMIT WORK");
    // FLUSH and WORK are optional words after COMMIT, and both forms keep their row. The 1 that
    // was rolled back does not reappear.
    EXPECT_EQ(Rows("t"), (Strings {"2", "3"}));
    EXPECT_FALSE(Db->InTransaction());
}

}  // namespace
}  // namespace engine::statement_testing
