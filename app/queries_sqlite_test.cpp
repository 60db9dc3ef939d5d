// The data module's three queries against SQLite on the same rows: the sum
// per invoice, the sums per VAT rate (the join on the VAT code, exact in
// case) and the largest invoice number (one row with null on no number).
#include "app/data_module_test_support.h"

#include <sqlite3.h>

#include <algorithm>
#include <random>

namespace app::testing {
namespace {

// Runs the data module's queries on generated invoices and compares the answers with SQLite's on a
// copy of the same rows. The test fills the engine's tables through the data module, then opens an
// in-memory database into which copy() moves the needed columns; rows posted after that would be
// missing on the SQLite side. rowsOf() and liteRows() turn both results into the same text form,
// so a plain vector comparison decides. TearDown() closes lite, which stays null until the test
// opens it.
class QueriesAgainstSQLite : public DataModuleTest<ProgramStore> {
protected:
    void TearDown() override
    {
        if (lite)
            sqlite3_close(lite);
        DataModuleTest<ProgramStore>::TearDown();
    }

    // Copies a table's rows into SQLite (the columns named).
    void copy(const char* table, const std::vector<std::string>& columns)
    {
        // Columns are created without a type, so SQLite keeps bound text as text and bound doubles
        // as reals. With the closing bracket added, Auftrag gives "CREATE TABLE Auftrag (AuftrNr,
        // Rechnung)" and "INSERT INTO Auftrag VALUES (?, ?)".
        std::string create = std::string("CREATE TABLE ") + table + " (";
        std::string insert = std::string("INSERT INTO ") + table + " VALUES (";
        for (size_t i = 0; i < columns.size(); ++i) {
            create += (i ? ", " : "") + columns[i];
            insert += i ? ", ?" : "?";
        }
        ASSERT_EQ(sqlite3_exec(lite, (create + ")").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(lite, (insert + ")").c_str(), -1, &st, nullptr), SQLITE_OK);
        engine::TDIZTable t;
        t.SetDatabaseName("Database");
        t.SetTableName(table);
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            for (size_t i = 0; i < columns.size(); ++i) {
                data::TField* f = t.FieldByName(columns[i]);
                // SQLite numbers parameters from 1. Nulls are bound as nulls because max and sum
                // skip them; SQLITE_TRANSIENT makes SQLite copy the text, which need not outlive
                // the bind call.
                const int col = static_cast<int>(i) + 1;
                if (f->IsNull())
                    sqlite3_bind_null(st, col);
                else if (f->DataType() == data::ftString)
                    sqlite3_bind_text(st, col, f->AsString().c_str(), -1, SQLITE_TRANSIENT);
                else
                    sqlite3_bind_double(st, col, f->AsFloat());
            }
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }

    // A null reads "null", text stays as it is, and a number goes through std::to_string, so an
    // integer 3 gives "3.000000" as a double would. The six decimals also hide last-digit
    // differences that adding doubles in another order can leave.
    std::vector<std::vector<std::string>> liteRows(const std::string& sql)
    {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(lite, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(lite);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                row.push_back(sqlite3_column_type(st, c) == SQLITE_NULL ? "null"
                              : sqlite3_column_type(st, c) == SQLITE_TEXT
                                  ? reinterpret_cast<const char*>(sqlite3_column_text(st, c))
                                  : std::to_string(sqlite3_column_double(st, c)));
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        return rows;
    }

    static std::vector<std::vector<std::string>> rowsOf(data::TDataSet& q)
    {
        std::vector<std::vector<std::string>> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            std::vector<std::string> row;
            for (int c = 0; c < q.FieldCount(); ++c) {
                data::TField* f = q.Fields()[c];
                row.push_back(f->IsNull()                       ? "null"
                              : f->DataType() == data::ftString ? f->AsString()
                                                                : std::to_string(f->AsFloat()));
            }
            rows.push_back(row);
        }
        return rows;
    }

    sqlite3* lite = nullptr;
};

TEST_F(QueriesAgainstSQLite, SumsPerInvoiceAndRateAndTheLargestNumber)
{
    open();
    // An empty invoice table: one row, ct null.
    EXPECT_EQ(rowsOf(dm->store().runQuery(Query::RechNr, std::nullopt)),
              (std::vector<std::vector<std::string>> {{"null"}}));
    // The codes X and "" used below get no rate, so their positions drop out of the join in
    // MwstPos but still count in PosTot.
    addRate("N", 8.1);
    addRate("R", 2.6);
    addRate("n", 7.7);  // another code that differs only in case
    std::mt19937 rng(99);
    const char* codes[] = {"N", "R", "n", "X", ""};
    for (int i = 0; i < 6; ++i) {
        newInvoice();
        // The second, fourth and sixth invoice get the numbers 107, 121 and 135.
        if (i % 2) {
            dm->aAuftrag().Edit();
            dm->aAuftrag().FieldByName("Rechnung")->SetAsInteger(100 + i * 7);
            dm->aAuftrag().Post();
        }
        // The fourth invoice gets no positions, so the grouped queries have no row to return for
        // it.
        const int n = i == 3 ? 0 : std::uniform_int_distribution<int>(1, 12)(rng);
        for (int k = 0; k < n; ++k)
            addPosition(std::uniform_int_distribution<int>(1, 9)(rng),
                        std::uniform_int_distribution<int>(1, 50000)(rng) / 100.0, codes[rng() % 5]);
    }
    ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
    copy("AufPos", {"AuftrNr", "MwStC", "Total"});
    copy("MwSt", {"MwStC", "Satz", "MwStText"});
    copy("Auftrag", {"AuftrNr", "Rechnung"});

    // Seven numbers for six invoices, so at least one lookup finds nothing on either side.
    for (int nr = 1; nr <= 7; ++nr) {
        const std::string n = std::to_string(nr);
        EXPECT_EQ(rowsOf(dm->store().runQuery(Query::PosTot, nr)),
                  liteRows("select AuftrNr, sum(Total) from AufPos where AuftrNr = " + n + " group by AuftrNr"))
            << nr;
        // The groups come in the engine's collation order ("n" before "N").
        auto groups = rowsOf(dm->store().runQuery(Query::MwstPos, nr));
        // Sorting by bytes gives N, R, n, the order that SQLite's default binary collation gives
        // for the first column.
        std::sort(groups.begin(), groups.end());
        // SQLite rejects a bare MwStC as ambiguous, so this text names the table where the
        // program's own query does not.
        EXPECT_EQ(groups, liteRows("select m.MwStC, Satz, MwStText, sum(p.Total) from AufPos p, MwSt m where "
                                   "p.AuftrNr = " +
                                   n +
                                   " and p.MwStC = m.MwStC group by m.MwStC, Satz, MwStText "
                                   "order by 1, 2, 3"))
            << nr;
    }
    EXPECT_EQ(rowsOf(dm->store().runQuery(Query::RechNr, std::nullopt)), liteRows("select max(Rechnung) from Auftrag"));
}

}  // namespace
}  // namespace app::testing
