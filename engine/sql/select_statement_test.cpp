// SELECT over one table and a FROM list: the application's three queries,
// select lists, WHERE, aggregates, GROUP BY, HAVING, ORDER BY, TOP and the
// parse errors with their positions.
#include "engine/sql/select_test_support.h"

#include "engine/storage/local_cursor.h"
#include "engine/storage/table_search.h"
#include "engine/storage/testsupport/search_counters.h"
#include "platform/rtl/variant.h"
#include "platform/rtl/waits.h"

#include <map>

namespace engine::select_testing {
namespace {

using enum TDIZAdvancedFieldType;
using Strings = std::vector<std::string>;

class SelectTest : public SelectFixture {
protected:
    void SetUp() override
    {
        SelectFixture::SetUp();
        MakeTable("t", {{"a", aftInteger}, {"b", aftString, 10}, {"c", aftDouble}},
                  {{"3", "x", "1.5"}, {"1", "y", "2"}, {"2", "x", ""}, {"5", "", "4"}, {"4", "y", "0.5"}});
    }

    // Invoices 1 and 2 with positions of two VAT codes, invoice 3 without.
    void MakeInvoices()
    {
        CreateApplicationTable("MwSt");
        auto vat = Table("MwSt");
        vat->Open();
        for (auto [code, rate, text] :
             {std::tuple {"N", 19.0, "Normal"}, {"R", 7.0, "Reduziert"}, {"F", 0.0, "Frei"}}) {
            vat->Append();
            vat->FieldByName("MwStC")->SetAsString(code);
            vat->FieldByName("Satz")->SetAsFloat(rate);
            vat->FieldByName("MwStText")->SetAsString(text);
            vat->Post();
        }
        auto invoices = OpenInvoices({"Meier", "Huber", "Keller"});
        auto positions = Table("AufPos");
        positions->Open();
        struct Pos {
            int invoice;
            const char* vat;
            double total;
        };
        for (Pos p : {Pos {1, "N", 100.0}, {1, "R", 20.0}, {1, "N", 50.5}, {2, "R", 7.0}, {2, "R", 3.0}}) {
            positions->Append();
            positions->FieldByName("AuftrNr")->SetAsInteger(p.invoice);
            positions->FieldByName("MwStC")->SetAsString(p.vat);
            positions->FieldByName("Total")->SetAsFloat(p.total);
            positions->Post();
        }
    }

    // Runs the prepared query on p = value, then a new query of the same
    // text: both show the same rows.
    void ExpectRunAgainGivesANewQuerysRows(TDIZQuery& prepared, const std::string& text, const rtl::Variant& value,
                                           const std::string& label)
    {
        prepared.ParamByName("p").SetValue(value);
        prepared.Open();
        const Strings again = Rows(prepared);
        prepared.Close();
        auto fresh = Query(text);
        fresh->ParamByName("p").SetValue(value);
        fresh->Open();
        EXPECT_EQ(again, Rows(*fresh)) << text << " with " << value.ToString() << label;
    }
};

TEST_F(SelectTest, TheApplicationsTotalsQueryGivesTheSumOfAnInvoicesPositions)
{
    MakeInvoices();
    const std::string qPosTot =
        "select AuftrNr, sum(Total) as Total from AufPos\nwhere AuftrNr = :Nr\ngroup by AuftrNr;";
    EXPECT_EQ(Select(qPosTot, {{"Nr", rtl::Variant(1)}}), Strings({"1|170.5"}));
    EXPECT_EQ(Select(qPosTot, {{"Nr", rtl::Variant(2)}}), Strings({"2|10"}));
    // An invoice without positions: no group at all.
    EXPECT_EQ(Select(qPosTot, {{"Nr", rtl::Variant(3)}}), Strings({}));
    auto q = Query(qPosTot);
    q->ParamByName("Nr").SetValue(rtl::Variant(1));
    q->Open();
    EXPECT_EQ(FieldNames(*q), Strings({"AuftrNr", "Total"}));
    EXPECT_TRUE(q->ReadOnly());
}

TEST_F(SelectTest, TheApplicationsVatQueryGroupsTheJoinedPositionsByCode)
{
    MakeInvoices();
    const std::string qMwstPos = "select MwStC, Satz, MwStText, sum(p.Total) as Total from AufPos p, MwSt m\n"
                                 "where p.AuftrNr = :Nr and p.MwStC = m.MwStC\ngroup by MwStC, Satz, MwStText;";
    EXPECT_EQ(Select(qMwstPos, {{"Nr", rtl::Variant(1)}}), Strings({"N|19|Normal|150.5", "R|7|Reduziert|20"}));
    EXPECT_EQ(Select(qMwstPos, {{"Nr", rtl::Variant(2)}}), Strings({"R|7|Reduziert|10"}));
    EXPECT_EQ(Select(qMwstPos, {{"Nr", rtl::Variant(3)}}), Strings({}));
    auto q = Query(qMwstPos);
    q->ParamByName("Nr").SetValue(rtl::Variant(1));
    q->Open();
    EXPECT_EQ(FieldNames(*q), Strings({"MwStC", "Satz", "MwStText", "Total"}));
}

TEST_F(SelectTest, TheVatQueryReadsTheInvoicesPositionsThroughTheirIndex)
{
    MakeInvoices();
    auto positions = Table("AufPos");
    positions->Open();
    for (int invoice = 4; invoice <= 200; ++invoice)
        for (int p = 0; p < 5; ++p) {
            positions->Append();
            positions->FieldByName("AuftrNr")->SetAsInteger(invoice);
            positions->FieldByName("MwStC")->SetAsString("N");
            positions->FieldByName("Total")->SetAsFloat(1);
            positions->Post();
        }
    positions->Close();
    auto query = Query("");
    TDIZSQLParams params;
    TDIZSQLParam& nr = params.AddCreated();
    nr.Name = "Nr";
    nr.SetAsInteger(1);
    TDIZLexer lexer("select MwStC, Satz, MwStText, sum(p.Total) as Total from AufPos p, MwSt m where p.AuftrNr = :Nr "
                    "and p.MwStC = m.MwStC group by MwStC, Satz, MwStText",
                    &params, false);
    lexer.GetNextCommand();
    TDIZSQLUnion statement(lexer, query.get());
    statement.Parse();
    const int64_t before = SearchCounters().RecordReads;
    bool readOnly = false;
    statement.ExecSQL(query.get(), true, false, readOnly, nullptr, nullptr);
    // The three positions of invoice 1 and the three VAT codes, not the
    // thousand positions of the other invoices.
    EXPECT_LE(SearchCounters().RecordReads - before, 10);
    EXPECT_EQ(statement.PlanText(), "Group by MwStC_1;Satz;MwStText\n"
                                    "  Join inner on MwStC = MwStC\n"
                                    "    Table AufPos p where doEQ(p.AuftrNr, 1)\n"
                                    "    Table MwSt m\n");
}

// A prepared query runs its tree again on new parameter values: every run
// gives what a new query gives, also after rows came in between; a
// parameter of another kind, or one that shaped the statement (TOP), means
// a new parse.
TEST_F(SelectTest, APreparedQueryRunAgainGivesWhatANewQueryGives)
{
    MakeInvoices();
    struct Run {
        rtl::Variant nr;
        int post;  // a position of 1.25 for this invoice is posted first (0: none)
    } runs[] = {{rtl::Variant(1), 0}, {rtl::Variant(2), 0}, {rtl::Variant(3), 0}, {rtl::Variant(1), 1},
                {rtl::Variant(3), 3}, {rtl::Variant(), 0},  {rtl::Variant(2), 2}};
    const char* const texts[] = {
        "select AuftrNr, sum(Total) as Total from AufPos where AuftrNr = :Nr group by AuftrNr",
        "select MwStC, Satz, MwStText, sum(p.Total) as Total from AufPos p, MwSt m where p.AuftrNr = :Nr and "
        "p.MwStC = m.MwStC group by MwStC, Satz, MwStText",
        "select Total from AufPos where AuftrNr >= :Nr order by Total desc",
        "select distinct MwStC from AufPos where AuftrNr <> :Nr",
        "select AuftrNr from AufPos where AuftrNr = :Nr union select AuftrNr from Auftrag where AuftrNr > :Nr",
        "select a.AuftrNr, p.Total from Auftrag a left join AufPos p on a.AuftrNr = p.AuftrNr and p.Total > :Nr",
    };
    auto positions = Table("AufPos");
    positions->Open();
    for (const char* text : texts) {
        auto prepared = Query(text);
        prepared->Prepare();
        for (const Run& run : runs) {
            if (run.post != 0) {
                positions->Append();
                positions->FieldByName("AuftrNr")->SetAsInteger(run.post);
                positions->FieldByName("MwStC")->SetAsString("F");
                positions->FieldByName("Total")->SetAsFloat(1.25);
                positions->Post();
            }
            prepared->ParamByName("Nr").SetValue(run.nr);
            prepared->Open();
            const Strings again = Rows(*prepared);
            const bool readOnly = prepared->ReadOnly();
            prepared->Close();
            auto fresh = Query(text);
            fresh->ParamByName("Nr").SetValue(run.nr);
            fresh->Open();
            EXPECT_EQ(again, Rows(*fresh)) << text << " with " << run.nr.ToString();
            EXPECT_EQ(readOnly, fresh->ReadOnly());
        }
    }
    // A computed text as wide as its longest value: the result's columns
    // change with the parameter, the rows stay right.
    auto computed = Query("select a, b || :s as x from t where a > 1 order by a");
    computed->Prepare();
    for (const char* suffix : {"1", "12345678901234567890", "", "1234"}) {
        computed->ParamByName("s").SetValue(rtl::Variant(std::string(suffix)));
        computed->Open();
        const Strings again = Rows(*computed);
        computed->Close();
        EXPECT_EQ(again, Select("select a, b || :s as x from t where a > 1 order by a",
                                {{"s", rtl::Variant(std::string(suffix))}}))
            << suffix;
    }
    auto top = Query("select top :n Total from AufPos order by Total");
    top->Prepare();
    for (int n : {1, 3, 2}) {
        top->ParamByName("n").SetValue(rtl::Variant(n));
        top->Open();
        EXPECT_EQ(Rows(*top).size(), size_t(n));
        top->Close();
    }
}

// Prepared queries of every shape run again after positions were changed,
// deleted and added through a table of the same session, also inside a
// transaction and after its rollback: each rerun gives what a new query
// gives (nothing the last run read or planned is served stale).
TEST_F(SelectTest, APreparedQueryRunAgainSeesEveryChangeMadeBetweenItsRuns)
{
    MakeInvoices();
    const char* const texts[] = {
        "select AuftrNr, Total from AufPos where AuftrNr = :Nr",
        "select AuftrNr, sum(Total) as Total, count(*) from AufPos where AuftrNr = :Nr group by AuftrNr",
        "select top 2 Total from AufPos where AuftrNr = :Nr",
        "select a.AuftrNr from Auftrag a where exists (select * from AufPos p where p.AuftrNr = a.AuftrNr and "
        "p.Total > :Nr)",
        "select a.AuftrNr, p.Total from Auftrag a join AufPos p on a.AuftrNr = p.AuftrNr where p.AuftrNr <= :Nr",
        "select p.MwStC, m.Satz from AufPos p join MwSt m on p.MwStC = m.MwStC where p.AuftrNr = :Nr",
        "select AuftrNr, Total from AufPos where Total > :Nr and Total < 70",
    };
    auto positions = Table("AufPos");
    positions->Open();
    auto each = [&](const std::function<void()>& change) {
        for (positions->First(); !positions->Eof();) {
            const size_t before = size_t(positions->RecordCount());
            change();
            if (size_t(positions->RecordCount()) == before)
                positions->Next();
        }
    };
    const std::function<void()> changes[] = {
        [&] {
            each([&] {
                if (positions->FieldByName("AuftrNr")->AsInteger() == 1) {
                    positions->Edit();
                    positions->FieldByName("Total")->SetAsFloat(positions->FieldByName("Total")->AsFloat() + 1);
                    positions->Post();
                }
            });
        },
        [&] {
            each([&] {
                if (positions->FieldByName("Total")->AsFloat() < 10)
                    positions->Delete();
            });
        },
        [&] {
            for (int n = 1; n <= 3; ++n) {
                positions->Append();
                positions->FieldByName("AuftrNr")->SetAsInteger(n);
                positions->FieldByName("MwStC")->SetAsString("F");
                positions->FieldByName("Total")->SetAsFloat(2.5 * n);
                positions->Post();
            }
        },
        [&] {
            // The tables read without a condition change too.
            auto vat = Table("MwSt");
            vat->Open();
            vat->First();
            vat->Edit();
            vat->FieldByName("Satz")->SetAsFloat(16);
            vat->Post();
            vat->Last();
            vat->Delete();
            auto invoices = Table("Auftrag");
            invoices->Open();
            invoices->First();
            invoices->Delete();
        },
        [&] { Db->StartTransaction(); },
        [&] {
            each([&] {
                if (positions->FieldByName("AuftrNr")->AsInteger() == 2) {
                    positions->Edit();
                    positions->FieldByName("AuftrNr")->SetAsInteger(3);
                    positions->Post();
                }
            });
        },
        [&] { Db->Rollback(); },
        [&] { each([&] { positions->Delete(); }); },
    };
    std::vector<std::unique_ptr<TDIZQuery>> prepared;
    for (const char* text : texts) {
        prepared.push_back(Query(text));
        prepared.back()->Prepare();
    }
    auto compare = [&](size_t step) {
        for (size_t i = 0; i < prepared.size(); ++i)
            for (int nr : {1, 2, 3, 8, 60, 2}) {
                TDIZQuery& q = *prepared[i];
                q.ParamByName("Nr").SetValue(rtl::Variant(nr));
                q.Open();
                Strings again = Rows(q);
                q.Close();
                auto fresh = Query(texts[i]);
                fresh->ParamByName("Nr").SetValue(rtl::Variant(nr));
                fresh->Open();
                Strings expected = Rows(*fresh);
                std::sort(again.begin(), again.end());
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(again, expected) << texts[i] << " with " << nr << " after change " << step;
            }
    };
    compare(0);
    for (size_t step = 0; step < std::size(changes); ++step) {
        changes[step]();
        compare(step + 1);
    }
}

// A prepared query run again on new parameter values keeps its tables'
// search plans where only the keys' values differ: a new value that changes
// whether an index can serve the comparison at all (a text longer than the
// column, a fraction for a whole-number column, a letter case UPPER or
// LOWER cannot match), that a record test holds as a constant (<>, LIKE) or
// that stands where the plan does not follow it, and an index made or
// dropped between runs, give what a new query gives.
TEST_F(SelectTest, APreparedQueryRunAgainFollowsParametersThatChangeWhatAnIndexServes)
{
    MakeTable("s", {{"k", aftInteger}, {"n", aftString, 6}, {"d", aftDouble}},
              {{"1", "abc", "1"},
               {"2", "ABC", "2"},
               {"2", "abcde", "2.5"},
               {"3", "abcdef", "3"},
               {"4", "b", "4"},
               {"5", "", "5"},
               {"6", "Abc", ""}},
              {"k", "n", "d"});
    struct Case {
        const char* text;
        std::vector<rtl::Variant> values;
    };
    using V = rtl::Variant;
    const Case cases[] = {
        {"select k from s where n = :p", {V(std::string("abc")), V(std::string("abcdefgh")), V(std::string("b"))}},
        {"select k from s where n >= :p and k < 6",
         {V(std::string("abcde")), V(std::string("abcdefghij")), V(std::string("ab"))}},
        {"select k from s where upper(n) = :p", {V(std::string("ABC")), V(std::string("abc")), V(std::string("B"))}},
        {"select k from s where lower(n) = :p", {V(std::string("abc")), V(std::string("ABC"))}},
        {"select n from s where k = :p", {V(2.0), V(2.5), V(3.0), V(1e300)}},
        {"select n from s where k > :p and d < 5", {V(1.0), V(3.5), V(-1.5)}},
        {"select k from s where d = :p", {V(2.5), V(3.0), V(2.0)}},
        {"select k from s where k <> :p", {V(2), V(5), V(1)}},
        {"select k from s where n like :p", {V(std::string("ab%")), V(std::string("%c")), V(std::string("A%"))}},
        {"select k from s where k between :p and :p + 1", {V(1), V(4), V(6)}},
        {"select k from s where k = :p or n = 'b'", {V(1), V(2), V(6)}},
        {"select k from s where k in (:p, 5)", {V(1), V(2)}},
        {"select s.k, t.k from s join s t on s.n = t.n where s.k = :p", {V(1), V(2), V(3)}},
    };
    for (const Case& c : cases) {
        auto prepared = Query(c.text);
        prepared->Prepare();
        auto runAndCompare = [&](const V& value, const std::string& step) {
            ExpectRunAgainGivesANewQuerysRows(*prepared, c.text, value, step);
        };
        for (int round = 0; round < 2; ++round)
            for (const V& value : c.values)
                runAndCompare(value, round == 0 ? "" : ", second round");
        // The indexes change under the prepared query: every run plans with
        // the table's indexes of that moment.
        Query("DROP INDEX s.ix0")->ExecSQL();
        Query("DROP INDEX s.ix1")->ExecSQL();
        for (const V& value : c.values)
            runAndCompare(value, " without the indexes on k and n");
        Query("CREATE INDEX ix0 ON s (k)")->ExecSQL();
        Query("CREATE INDEX ix1 ON s (n)")->ExecSQL();
        for (const V& value : c.values)
            runAndCompare(value, " with the indexes made again");
    }
}

// A prepared query run again on the value of its last run gives what a
// new query gives, also where the parse shaped the tree by that value (a
// LIKE pattern made a prefix comparison, UPPER / LOWER of a column, TOP,
// ESCAPE): the same value twice, then another, then the first again.
TEST_F(SelectTest, APreparedQueryRunAgainOnTheSameValueGivesWhatANewQueryGives)
{
    MakeTable("s", {{"k", aftInteger}, {"n", aftString, 6}},
              {{"1", "abc"}, {"2", "abd"}, {"3", "b"}, {"4", "ABC"}, {"5", "a%c"}, {"6", ""}}, {"k", "n"});
    using V = rtl::Variant;
    const V ab = V(std::string("ab%"));
    const struct Case {
        const char* text;
        std::vector<rtl::Variant> values;
    } cases[] = {
        {"select k from s where n like :p", {ab, ab, ab, V(std::string("b%")), ab}},
        {"select k from s where k < 9 and n like :p", {ab, ab, ab, V(std::string("%c")), ab}},
        {"select k from s where n not like :p", {ab, ab, V(std::string("a%")), ab}},
        {"select k from s where n like :p", {V(std::string("%")), V(std::string("%")), ab, V(std::string("%"))}},
        {"select k from s where upper(n) = :p",
         {V(std::string("ABC")), V(std::string("ABC")), V(std::string("B")), V(std::string("ABC"))}},
        {"select k from s where lower(n) = :p",
         {V(std::string("abc")), V(std::string("abc")), V(std::string("b")), V(std::string("abc"))}},
        {"select k from s where upper(n) like :p",
         {V(std::string("AB%")), V(std::string("AB%")), V(std::string("A%")), V(std::string("AB%"))}},
        {"select k from s where n like :p escape '!'",
         {V(std::string("a!%%")), V(std::string("a!%%")), ab, V(std::string("a!%%"))}},
        {"select k from s where n like 'a!%%' escape :p",
         {V(std::string("!")), V(std::string("!")), V(std::string("#")), V(std::string("!"))}},
        {"select top :p k from s order by k", {V(2), V(2), V(4), V(2)}},
    };
    for (const Case& c : cases) {
        auto prepared = Query(c.text);
        prepared->Prepare();
        for (size_t run = 0; run < c.values.size(); ++run)
            ExpectRunAgainGivesANewQuerysRows(*prepared, c.text, c.values[run], ", run " + std::to_string(run + 1));
    }
}

// A rollback gives the table an earlier state number back, so a change
// after it can reach the state number of a tree the rollback dropped.  A
// prepared query that measured its range in the dropped tree must not scan
// where that range lay: invoice 2's positions began at the fourth entry
// inside the transaction and begin at the first after it.
TEST_F(SelectTest, APreparedRangeQueryAfterARollbackDoesNotReuseTheDroppedTreesRange)
{
    MakeInvoices();
    const char* text = "select AuftrNr, Total from AufPos where AuftrNr = :p";
    auto prepared = Query(text);
    prepared->Prepare();
    auto exec = [&](const char* sql) {
        auto q = Query(sql);
        q->ExecSQL();
        EXPECT_EQ(q->RowsAffected(), 3) << sql;
    };
    ExpectRunAgainGivesANewQuerysRows(*prepared, text, rtl::Variant(2), ", before the transaction");
    Db->StartTransaction();
    exec("update AufPos set Total = Total + 1 where AuftrNr = 1");
    ExpectRunAgainGivesANewQuerysRows(*prepared, text, rtl::Variant(2), ", inside the transaction");
    Db->Rollback();
    // As many rows changed again: the same state number and count.
    Db->StartTransaction();
    exec("update AufPos set AuftrNr = 9 where AuftrNr = 1");
    ExpectRunAgainGivesANewQuerysRows(*prepared, text, rtl::Variant(2), ", after the rollback");
    Db->Commit();
    ExpectRunAgainGivesANewQuerysRows(*prepared, text, rtl::Variant(2), ", after the commit");
    ExpectRunAgainGivesANewQuerysRows(*prepared, text, rtl::Variant(9), ", after the commit");
}

// A prepared query run again on a null parameter, or on a value of
// another type than the run before, gives what a new query gives: a null
// may change how the comparison treats the column's nulls, a text or a
// date where a number stood how the value is compared.
TEST_F(SelectTest, APreparedQueryRunAgainOnANullOrAnotherTypeGivesWhatANewQueryGives)
{
    MakeTable("s", {{"k", aftInteger}, {"n", aftString, 6}, {"d", aftDouble}},
              {{"1", "abc", "1"}, {"2", "", "2"}, {"3", "b", ""}, {"", "c", "4"}, {"5", "", ""}}, {"k", "n", "d"});
    using V = rtl::Variant;
    const V null = V::MakeNull();
    const struct Case {
        const char* text;
        std::vector<rtl::Variant> values;
    } cases[] = {
        {"select k from s where k = :p", {V(2), null, V(3), null, V(std::string("5")), V(2.0)}},
        {"select k from s where k >= :p", {V(2), null, V(1)}},
        {"select k from s where k <> :p", {V(2), null, V(5)}},
        {"select k from s where n = :p", {V(std::string("b")), null, V(std::string("abc")), V(1)}},
        {"select k from s where n > :p and k < 9", {V(std::string("a")), null, V(std::string("b"))}},
        {"select k from s where d = :p", {V(2.0), null, V(4), V(std::string("1"))}},
        {"select k from s where d < :p or k = 1", {V(3.0), null, V(5)}},
        // The value shapes the result's column: its type and size.
        {"select :p, k from s where k < 3", {V(1), V(std::string("abc")), V(2.5), null, V(std::string("abcdefghij"))}},
        {"select k, n || :p from s where k < 4", {V(std::string("x")), V(std::string("langer Text")), V(7)}},
    };
    for (const Case& c : cases) {
        auto prepared = Query(c.text);
        prepared->Prepare();
        for (int round = 0; round < 2; ++round)
            for (const V& value : c.values) {
                // A parameter keeps the type it was given first unless it
                // is told another.
                prepared->ParamByName("p").DataType = data::ftUnknown;
                prepared->ParamByName("p").SetValue(value);
                Strings again, fresh;
                try {
                    prepared->Open();
                    again = Rows(*prepared);
                    prepared->Close();
                } catch (const std::exception& e) {
                    again = {std::string("error: ") + e.what()};
                }
                try {
                    auto q = Query(c.text);
                    q->ParamByName("p").SetValue(value);
                    q->Open();
                    fresh = Rows(*q);
                } catch (const std::exception& e) {
                    fresh = {std::string("error: ") + e.what()};
                }
                EXPECT_EQ(again, fresh) << c.text << " with " << (value.IsNull() ? "NULL" : value.ToString())
                                        << (round ? ", second round" : "");
            }
    }
}

// TOP without ORDER BY keeps the first rows of what the query gives without
// it, whatever stands between the rows read and the rows kept (grouping,
// HAVING, joins, subqueries, aggregates over all rows).
TEST_F(SelectTest, TopKeepsTheFirstRowsOfTheQueryWithoutIt)
{
    MakeInvoices();
    const char* const rests[] = {
        "b, count(*) from t group by b having count(*) > 1",
        "b, count(*) from t where a > 1 group by b",
        "a from t where c > 0.5",
        "a, b from t where a in (select a from t where b = 'x' or c is null)",
        "sum(a), count(*) from t where a > 2",
        "p.AuftrNr, m.Satz from AufPos p join MwSt m on p.MwStC = m.MwStC where p.Total > 5",
        "a.AuftrNr, p.Total from Auftrag a left join AufPos p on a.AuftrNr = p.AuftrNr",
        "a.AuftrNr from Auftrag a where exists (select top 1 * from AufPos p where p.AuftrNr = a.AuftrNr and "
        "p.Total < 60)",
        "AuftrNr, sum(Total) from AufPos where AuftrNr = 1 group by AuftrNr having sum(Total) > 1000",
    };
    for (const char* rest : rests) {
        const Strings all = Select(std::string("select ") + rest);
        for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(10)}) {
            const Strings top = Select("select top " + std::to_string(n) + " " + rest);
            const Strings expected(all.begin(), all.begin() + std::ptrdiff_t(std::min(n, all.size())));
            EXPECT_EQ(top, expected) << rest << " top " << n;
        }
    }
}

// Locate of one indexed column finds what the comparison finds: a value
// the column's type cannot hold exactly (a fraction beside whole numbers
// made a key cut to a whole number), another case, a longer text.
TEST_F(SelectTest, LocateOfAnIndexedColumnFindsOnlyWhatEqualsTheValue)
{
    MakeTable("u", {{"a", aftInteger}, {"b", aftString, 10}, {"c", aftDouble}},
              {{"1", "x", "1.5"}, {"2", "Yy", "2"}, {"3", "zz", "0.25"}}, {"a", "b", "c"});
    auto u = Table("u");
    u->Open();
    struct Case {
        const char* field;
        rtl::Variant value;
        bool caseInsensitive;
        bool found;
    } cases[] = {
        {"a", rtl::Variant(2), false, true},
        {"a", rtl::Variant(1.5), false, false},
        {"a", rtl::Variant(2.0), false, true},
        {"a", rtl::Variant(std::string("2")), false, true},
        {"b", rtl::Variant(std::string("yy")), false, false},
        {"b", rtl::Variant(std::string("yy")), true, true},
        {"b", rtl::Variant(std::string("Yyy")), false, false},
        {"b", rtl::Variant(std::string("Y")), false, false},
        {"c", rtl::Variant(0.25), false, true},
        {"c", rtl::Variant(1), false, false},
    };
    for (const Case& c : cases) {
        data::TLocateOptions options;
        if (c.caseInsensitive)
            options.Include(data::loCaseInsensitive);
        EXPECT_EQ(u->Locate(c.field, c.value, options), c.found)
            << c.field << " " << c.value.ToString() << (c.caseInsensitive ? " ci" : "");
    }
    // The same comparisons in a WHERE, with and without the index.
    const std::pair<const char*, Strings> wheres[] = {
        {"a = 1.5", {}},
        {"a < 2.5", {"1", "2"}},
        {"a <= 1.5", {"1"}},
        {"a >= 1.5", {"2", "3"}},
        {"a > 2.5", {"3"}},
        {"a = 2.0", {"2"}},
        {"a > 1.0 and a < 3", {"2"}},
        {"a = 1e300", {}},
        {"a < 5000000000", {"1", "2", "3"}},
        {"a > -5000000000", {"1", "2", "3"}},
        {"a = 4294967298", {}},
    };
    for (const auto& [where, rows] : wheres) {
        EXPECT_EQ(Select(std::string("select a from u where ") + where + " order by a"), rows) << where;
        EXPECT_EQ(Select(std::string("select a from t where ") + where + " and a <= 3 order by a"), rows) << where;
    }
}

// A text column one character longer than its index keeps (21 characters,
// 20 kept): the cut part fills its key exactly as much as the whole value
// would, so only the column's definition tells that ties of the kept part
// need the records.  Many names alike in their first 20 characters, in
// mixed order: every lookup, range and walk over the index gives what the
// rows hold.
TEST_F(SelectTest, AnIndexCuttingTheLastCharacterOfItsTextFindsWhatTheRowsHold)
{
    const std::string stems[] = {"aaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaab", "bbbbbbbbbbbbbbbbbbb"};
    std::vector<std::vector<std::string>> rows;
    std::multimap<std::string, int> model;
    uint32_t x = 7;
    for (int i = 1; i <= 900; ++i) {
        x = x * 1103515245u + 12345u;
        std::string name = stems[(x >> 8) % 3];
        const uint32_t last = (x >> 16) % 27;
        if (last != 26)
            name += char('a' + last);
        rows.push_back({name, std::to_string(i)});
        model.emplace(name, i);
    }
    MakeTable("k", {{"n", aftString, 21}, {"i", aftInteger}}, rows, {"n"});
    auto idsOf = [&](auto first, auto last) {
        Strings ids;
        for (auto it = first; it != last; ++it)
            ids.push_back(std::to_string(it->second));
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    auto sorted = [](Strings v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    auto k = Table("k");
    k->SetIndexName("ix0");
    k->Open();
    for (const std::string& stem : stems)
        for (const char* tail : {"", "a", "m", "z", "y"}) {
            const std::string v = stem + tail;
            SCOPED_TRACE(v);
            const auto [lo, hi] = model.equal_range(v);
            EXPECT_EQ(sorted(Select("select i from k where n = '" + v + "'")), idsOf(lo, hi));
            EXPECT_EQ(sorted(Select("select i from k where n >= '" + v + "'")), idsOf(lo, model.end()));
            EXPECT_EQ(sorted(Select("select i from k where n < '" + v + "'")), idsOf(model.begin(), lo));
            EXPECT_EQ(sorted(Select("select i from k where n > '" + v + "'")), idsOf(hi, model.end()));
            EXPECT_EQ(sorted(Select("select i from k where n <= '" + v + "'")), idsOf(model.begin(), hi));
            EXPECT_EQ(k->Locate("n", rtl::Variant(v), {}), lo != hi);
            EXPECT_EQ(k->FindKey({rtl::Variant(v)}), lo != hi);
            if (lo != hi) {
                EXPECT_EQ(k->FieldByName("n")->AsString(), v);
            }
            k->SetRange({rtl::Variant(v)}, {rtl::Variant(v)});
            Strings ranged;
            for (k->First(); !k->Eof(); k->Next())
                ranged.push_back(k->FieldByName("i")->AsString());
            EXPECT_EQ(sorted(ranged), idsOf(lo, hi));
            k->CancelRange();
        }
    // The whole walk in the index's order, and back.
    Strings names, back;
    for (k->First(); !k->Eof(); k->Next())
        names.push_back(k->FieldByName("n")->AsString());
    for (k->Last(); !k->Bof(); k->Prior())
        back.push_back(k->FieldByName("n")->AsString());
    Strings want;
    for (const auto& [name, id] : model)
        want.push_back(name);
    EXPECT_EQ(names, want);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want);
}

// The name of the TEMP table a query's result cursor shows.
std::string ResultTableName(TDIZQuery& q)
{
    auto* cursor = dynamic_cast<TDIZLocalCursor*>(q.Handle());
    return cursor != nullptr ? cursor->FTableName : std::string();
}

// A prepared query's reruns fill the result table of the first run again;
// whatever a dataset did to the cursor it showed (a projection) is gone at
// the next run.
TEST_F(SelectTest, APreparedQueryFillsItsResultTableAgainWithFreshCursors)
{
    auto q = Query("select a, b from t where a >= :n order by a");
    q->Prepare();
    std::string table;
    const std::pair<int, Strings> runs[] = {
        {2, {"2|x", "3|x", "4|y", "5|~"}}, {4, {"4|y", "5|~"}}, {6, {}}, {1, {"1|y", "2|x", "3|x", "4|y", "5|~"}}};
    for (const auto& [n, rows] : runs) {
        q->ParamByName("n").SetValue(rtl::Variant(n));
        q->Open();
        EXPECT_EQ(Rows(*q), rows) << n;
        EXPECT_EQ(FieldNames(*q), Strings({"a", "b"}));
        if (table.empty())
            table = ResultTableName(*q);
        EXPECT_EQ(ResultTableName(*q), table) << n;
        rtl::TStringList names, aliases;
        names.Add("b");
        aliases.Add("");
        q->ApplyProjection(names, aliases);
        EXPECT_EQ(FieldNames(*q), Strings({"b"}));
        q->Close();
    }
}

// What a dataset did to the result it showed (a filter, a Locate, a walk to
// the last row, a projection) stays with that result: the next run of the
// prepared query, filled into the same table, shows all its rows from the
// first.
TEST_F(SelectTest, APreparedQueryRunAgainShowsItsNewRowsWhateverTheDatasetDidToTheLastOnes)
{
    const char* const text = "select a, b from t where a >= :n";
    const std::function<void(TDIZQuery&)> actions[] = {
        [](TDIZQuery&) {},
        [](TDIZQuery& q) {
            q.SetFilter("b = 'x'");
            q.SetFilteredProp(true);
            q.First();
        },
        [](TDIZQuery& q) { EXPECT_TRUE(q.Locate("a", rtl::Variant(4), {})); },
        [](TDIZQuery& q) { q.Last(); },
        [](TDIZQuery& q) {
            rtl::TStringList names, aliases;
            names.Add("b");
            aliases.Add("");
            q.ApplyProjection(names, aliases);
        },
    };
    for (size_t i = 0; i < std::size(actions); ++i) {
        auto q = Query(text);
        q->Prepare();
        for (int n : {2, 1, 4, 1}) {
            q->SetFilteredProp(false);
            q->ParamByName("n").SetValue(rtl::Variant(n));
            q->Open();
            auto fresh = Query(text);
            fresh->ParamByName("n").SetValue(rtl::Variant(n));
            fresh->Open();
            EXPECT_EQ(Rows(*q), Rows(*fresh)) << "action " << i << ", n " << n;
            EXPECT_EQ(FieldNames(*q), Strings({"a", "b"}));
            q->First();
            actions[i](*q);
            q->Close();
        }
    }
}

// A rerun of the statement while a dataset still shows its last result (the
// processor run directly) leaves that result alone: the dataset reads the
// rows it had, the rerun gives a cursor of its own; the old result goes at
// the first rerun after the dataset let it go.
TEST_F(SelectTest, ARerunWhileTheLastResultIsShownLeavesThatResultAsItIs)
{
    auto q = Query("select a, b from t where a >= :n order by a");
    q->Prepare();
    q->ParamByName("n").SetValue(rtl::Variant(2));
    q->Open();
    const Strings shown = Rows(*q);
    ASSERT_EQ(shown.size(), 4u);
    const std::string shownTable = ResultTableName(*q);
    auto exists = [&](const std::string& name) {
        auto temp = std::make_unique<TDIZTable>(nullptr);
        temp->SetTemporary(true);
        temp->SetTableName(name);
        return temp->Exists();
    };
    for (int n : {4, 5}) {
        q->StmtHandle()->SQLParams().Items(0).SetAsInteger(n);
        TDIZCursor* rerun = q->StmtHandle()->OpenQuery();
        ASSERT_NE(rerun, nullptr);
        EXPECT_NE(rerun, q->Handle());
        EXPECT_EQ(rerun->RecordCount(), 6 - n);
        EXPECT_EQ(Rows(*q), shown) << n;
        EXPECT_TRUE(exists(shownTable));
    }
    q->Close();
    q->ParamByName("n").SetValue(rtl::Variant(3));
    q->Open();
    EXPECT_EQ(Rows(*q), Strings({"3|x", "4|y", "5|~"}));
    EXPECT_FALSE(exists(shownTable));
    const std::string lastTable = ResultTableName(*q);
    EXPECT_TRUE(exists(lastTable));
    q->Close();
    q->UnPrepare();
    EXPECT_FALSE(exists(lastTable));
}

// Grouping over one table: a WHERE that leaves one group is fed as the rows
// are read; rows of several groups (also after a first run of equal keys)
// give the groups in key order as always.
TEST_F(SelectTest, GroupsOverOneTableWhetherTheWhereLeavesOneGroupOrMore)
{
    const std::pair<const char*, Strings> cases[] = {
        {"select b, sum(c), count(*), max(a) from t where b = 'x' group by b", {"x|1.5|2|3"}},
        {"select a, sum(c) from t where a = 4 group by a", {"4|0.5"}},
        {"select a, b, count(*) from t where a = 3 group by a, b", {"3|x|1"}},
        {"select a, sum(c) from t where a = 9 group by a", {}},
        {"select b, sum(c) from t where b = 'x' group by b having sum(c) > 5", {}},
        {"select b, count(*) from t where c > 0 group by b", {"~|1", "x|1", "y|2"}},
        {"select b, count(*) from t where a <> 1 group by b", {"~|1", "x|2", "y|1"}},
        {"select b, count(*) from t where a > 0 group by b having count(*) > 1", {"x|2", "y|2"}},
    };
    for (const auto& [sql, rows] : cases)
        EXPECT_EQ(Select(sql), rows) << sql;
}

TEST_F(SelectTest, AutoincrementColumnsKeepTheirNumbersInAResult)
{
    MakeInvoices();
    // Position numbers 1 to 5, copied into a result as plain integers (a
    // result column of an autoincrement type would number its rows anew).
    EXPECT_EQ(Select("SELECT PosNr FROM AufPos WHERE PosNr > 2 ORDER BY PosNr DESC"), Strings({"5", "4", "3"}));
    EXPECT_EQ(Select("SELECT a.AuftrNr, p.PosNr FROM Auftrag a JOIN AufPos p ON a.AuftrNr = p.AuftrNr WHERE "
                     "p.PosNr >= 4"),
              Strings({"2|4", "2|5"}));
}

TEST_F(SelectTest, TheApplicationsInvoiceNumberQueryGivesOneRowWithANullOnAnEmptyTable)
{
    CreateApplicationTable("Auftrag");
    const std::string qRechNr = "select max(Rechnung) as ct\nfrom Auftrag";
    EXPECT_EQ(Select(qRechNr), Strings({"~"}));
    auto invoices = Table("Auftrag");
    invoices->Open();
    for (int number : {7, 12, 9}) {
        invoices->Append();
        invoices->FieldByName("Rechnung")->SetAsInteger(number);
        invoices->Post();
    }
    EXPECT_EQ(Select(qRechNr), Strings({"12"}));
}

TEST_F(SelectTest, SelectListsWhereAndOrderBy)
{
    struct Case {
        const char* sql;
        Strings rows;
    } cases[] = {
        {"SELECT * FROM t ORDER BY a", {"1|y|2", "2|x|~", "3|x|1.5", "4|y|0.5", "5|~|4"}},
        {"SELECT a FROM t WHERE a > 2 ORDER BY a DESC", {"5", "4", "3"}},
        {"SELECT b, a FROM t WHERE b = 'x' ORDER BY 2", {"x|2", "x|3"}},
        {"SELECT a+1 AS k FROM t WHERE a < 3 ORDER BY k", {"2", "3"}},
        {"SELECT a FROM t ORDER BY c", {"2", "4", "3", "1", "5"}},
        {"SELECT t.a FROM t WHERE t.c >= 2 ORDER BY t.a", {"1", "5"}},
        {"SELECT x.a FROM t x WHERE x.a = 4", {"4"}},
        // The alias stands for its column in WHERE.
        {"SELECT b AS a FROM t WHERE a = 'y' ORDER BY 1", {"y", "y"}},
        {"SELECT DISTINCT b FROM t ORDER BY b", {"~", "x", "y"}},
        {"SELECT TOP 2 a FROM t ORDER BY a", {"1", "2"}},
        {"SELECT TOP 2, 3 a FROM t ORDER BY a", {"3", "4"}},
        {"SELECT TOP 0 a FROM t", {}},
        // Without ORDER BY in the table's order, every column passed on.
        {"SELECT TOP 2 a FROM t", {"3", "1"}},
        {"SELECT TOP 2, 3 * FROM t", {"2|x|~", "5|~|4"}},
        {"SELECT TOP 5, 4 a, a + 1 AS k FROM t", {"5|6", "4|5"}},
        {"SELECT DISTINCT TOP 2 b FROM t", {"x", "y"}},
        {"SELECT COUNT(*), SUM(a), MIN(b), MAX(c), COUNT(c) FROM t", {"5|15|x|4|4"}},
        {"SELECT COUNT(*), COUNT(*) FROM t WHERE a > 10", {"0|0"}},
        {"SELECT SUM(a) FROM t WHERE a > 10", {"~"}},
        {"SELECT b, COUNT(*) AS n FROM t GROUP BY b ORDER BY b", {"~|1", "x|2", "y|2"}},
        {"SELECT b, SUM(a) FROM t GROUP BY b HAVING SUM(c) > 2 ORDER BY b", {"~|5", "y|5"}},
        {"SELECT a - a AS k, COUNT(*) FROM t GROUP BY k", {"0|5"}},
        {"SELECT b, MAX(a) AS m FROM t GROUP BY b ORDER BY m DESC", {"~|5", "y|4", "x|3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
}

TEST_F(SelectTest, ColumnNamesOfTheResult)
{
    struct Case {
        const char* sql;
        Strings names;
    } cases[] = {
        {"SELECT a, a FROM t", {"a", "a_1"}},
        {"SELECT a, a AS x FROM t", {"a", "x"}},
        {"SELECT t.a, a FROM t", {"a", "a_1"}},
        {"SELECT a AS x, b FROM t", {"x", "b"}},
        {"SELECT * FROM t", {"a", "b", "c"}},
        // Repeated names from the operators: _1, _12, _123.
        {"SELECT * FROM t x1, t x2, t x3, t x4 WHERE x1.a = 1 AND x2.a = 1 AND x3.a = 1 AND x4.a = 1",
         {"a", "b", "c", "a_1", "b_1", "c_1", "a_12", "b_12", "c_12", "a_123", "b_123", "c_123"}},
    };
    for (const Case& c : cases) {
        auto q = Query(c.sql);
        q->Open();
        EXPECT_EQ(FieldNames(*q), c.names) << c.sql;
    }
    auto q = Query("SELECT a + 1 FROM t");
    q->Open();
    ASSERT_EQ(q->FieldCount(), 1);
    EXPECT_EQ(q->Fields()[0]->FieldName().rfind("Expr{", 0), 0u) << q->Fields()[0]->FieldName();
}

TEST_F(SelectTest, ErrorsOfTheGrammarAndTheTreeCarryTheirCodes)
{
    struct Case {
        const char* sql;
        int32_t code;
        const char* text;  // part of the message
    } cases[] = {
        {"SELECT a FROM t GROUP a", 30185, "Token 'BY' expected, but 'a' found at line 1, column 23"},
        {"SELECT a FROM t ORDER a", 30188, "Token 'BY' expected, but 'a' found at line 1, column 23"},
        {"SELECT a FROM t ORDER BY 3", 20243, "Invalid field number in ORDER BY clause: 3"},
        {"SELECT a FROM t ORDER BY nosuch", 30195, "Column 'nosuch' from ORDER BY clause not found"},
        {"SELECT nosuch FROM t", 10305, "Cannot find field nosuch"},
        {"SELECT a, SUM(c) FROM t", 10342, "Field is not included in GROUP BY list"},
        {"SELECT a + 1, SUM(c) FROM t GROUP BY b", 20269, "cannot be used with GROUP BY"},
        {"SELECT b, SUM(c) AS s FROM t GROUP BY s", 20245, "Invalid field for 'GROUP BY.'"},
        // No groups to test it on: the condition is not silently dropped.
        {"SELECT a FROM t HAVING a > 1", 20244, "'Having' condition is not applicable"},
        {"SELECT a t", 30184, "Token 'FROM' expected"},
        {"SELECT TOP x a FROM t", 30158, "Integer expected, but 'x' found at line 1, column 12"},
        {"SELECT a FROM t x y", 20260, "End of SQL command expected, but 'y' found at line 1, column 19"},
        {"SELECT a FROM nosuch", 10303, "Error on opening table \"nosuch\""},
        {"SELECT t2.a FROM t AS t1", 30327,
         "Invalid table name in reference. Table name = T, table alias = T1, tname = T2"},
        {"SELECT a FROM t WHERE", 30161, "Unexpected end of SQL command"},
        {"SELECT a INTO x FROM t UNION SELECT a FROM t", 20272, "caluse"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(ErrorCode(c.sql, &message), c.code) << c.sql << ": " << message;
        EXPECT_NE(message.find(c.text), std::string::npos) << c.sql << ": " << message;
    }
}

TEST_F(SelectTest, ALiveSelectOverOneTableEditsTheTable)
{
    auto q = Query("SELECT * FROM t WHERE a > 3");
    q->SetRequestLive(true);
    q->Open();
    EXPECT_FALSE(q->ReadOnly());
    EXPECT_EQ(Rows(*q).size(), 2u);
    q->First();
    q->Edit();
    q->FieldByName("b")->SetAsString("neu");
    q->Post();
    q->Close();
    EXPECT_EQ(Select("SELECT a FROM t WHERE b = 'neu'").size(), 1u);
    // A live DISTINCT shows the table's distinct view.
    auto distinct = Query("SELECT DISTINCT b FROM t ORDER BY b");
    distinct->SetRequestLive(true);
    distinct->Open();
    EXPECT_EQ(Rows(*distinct), Strings({"neu", "x", "y"}));
    distinct->Close();
    // A live request over a computed column gives a copy.
    auto computed = Query("SELECT a + 1 AS k FROM t");
    computed->SetRequestLive(true);
    computed->Open();
    EXPECT_TRUE(computed->ReadOnly());
}

TEST_F(SelectTest, SelectIntoCopiesTheRowsAndNeverReplacesATable)
{
    auto q = Query("SELECT a, b INTO r FROM t WHERE a < 3");
    q->Open();
    q->Close();
    EXPECT_EQ(Select("SELECT a, b FROM r ORDER BY a"), Strings({"1|y", "2|x"}));
    // Ordered by a column it does not list: the copy has the listed ones.
    auto ordered = Query("SELECT b INTO r2 FROM t WHERE a < 4 ORDER BY c DESC");
    ordered->Open();
    ordered->Close();
    EXPECT_EQ(Select("SELECT * FROM r2"), Strings({"y", "x", "x"}));
    std::string message;
    EXPECT_EQ(ErrorCode("SELECT a INTO r FROM t", &message), 30247) << message;
    EXPECT_EQ(Select("SELECT COUNT(*) FROM r"), Strings({"2"}));
    auto memory = Query("SELECT * INTO MEMORY m FROM t");
    memory->Open();
    memory->Close();
    EXPECT_EQ(Select("SELECT COUNT(*) FROM MEMORY m"), Strings({"5"}));
}

TEST_F(SelectTest, ScriptOfTwoQueriesReturnsTheLastOnesRows)
{
    EXPECT_EQ(Select("SELECT a FROM t WHERE a = 1; SELECT b FROM t WHERE a = 2"), Strings({"x"}));
}

}  // namespace
}  // namespace engine::select_testing

namespace engine::select_testing {
namespace {

// An operator tree whose tables stay locked by someone else for a number of
// attempts.
class LockedAO : public TDIZAOOperator {
public:
    LockedAO(int refusals, int* unlocks)
        : TDIZAOOperator(nullptr, nullptr, "", ""), FRefusals(refusals), FUnlocks(unlocks)
    {
    }
    bool LockTables() override { return FRefusals-- <= 0; }
    bool UnlockTables() override
    {
        ++*FUnlocks;
        return true;
    }
    void Execute(bool, TDIZAO*, TDIZCursor*) override { Executed = true; }
    bool Executed = false;

private:
    int FRefusals;
    int* FUnlocks;
};

class LockedCommand : public TDIZSQLCursorCommand {
public:
    LockedCommand(TDIZLexer& lexer, int refusals) : TDIZSQLCursorCommand(lexer, nullptr), FRefusals(refusals) {}
    void Parse() override {}
    bool AllConditionsApplied() override { return true; }
    std::unique_ptr<TDIZAOOperator> BuildAOTree(data::TDataSet*, bool, TDIZAO*, TDIZCursor*, bool) override
    {
        return std::make_unique<LockedAO>(FRefusals, &Unlocks);
    }
    LockedAO* Root() const { return static_cast<LockedAO*>(RootAO()); }
    int Unlocks = 0;

private:
    int FRefusals;
};

TEST(SelectLocks, LockedTablesAreTriedAgain900TimesEvery100MsThenTheQueryFails)
{
    rtl::FakeWaitServices fake;
    rtl::ScopedWaitServices scoped(fake);
    TDIZLexer lexer("SELECT", nullptr, false);
    lexer.GetNextCommand();
    bool readOnly = false;

    LockedCommand late(lexer, 3);
    late.ExecSQL(nullptr, false, false, readOnly, nullptr, nullptr);
    EXPECT_TRUE(late.Root()->Executed);
    EXPECT_EQ(fake.Sleeps(), std::vector<uint32_t>(3, 100));
    EXPECT_EQ(late.Unlocks, 3 + 1) << "what was locked is released after each refusal and after the run";

    fake.ClearSleeps();
    LockedCommand never(lexer, 1000);
    try {
        never.ExecSQL(nullptr, false, false, readOnly, nullptr, nullptr);
        FAIL() << "no error";
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 20225);
        EXPECT_EQ(std::string(e.what()), "Table is locked - Native error: 20225");
    }
    EXPECT_EQ(fake.SleepCount(), 900u);
    EXPECT_FALSE(never.Root()->Executed);
}

}  // namespace
}  // namespace engine::select_testing
