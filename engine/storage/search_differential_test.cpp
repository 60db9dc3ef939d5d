// Searching a table against SQLite: random tables of integers, 64-bit
// integers, floats, currency, dates, logical values and German texts with
// nulls, with one- and multi-column, unique, descending and
// case-insensitive indexes, are built through the local cursor and mirrored
// in an in-memory SQLite database whose text order is the runtime's
// collation.  Both must show the same rows in the same order: physical
// order (by record id) and every index order (ties by record id), forward
// and backward, record counts and record numbers, filters in the dialect,
// also after updates, deletes and inserts made through a cursor.
//
// Each case runs with a fixed seed, printed on failure.  The CI seeds are
// fixed; OSTRAFIN_SEARCHDIFF_SEEDS=N runs N more (seeds 1000 .. 1000+N-1),
// OSTRAFIN_SEARCHDIFF_SEED=S only seed S.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/sql/expression.h"
#include "engine/sql/sql_startup.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/testhelpers/search_reference.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using namespace searchdiff;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

namespace {

std::vector<uint64_t> Seeds()
{
    if (const char* one = std::getenv("OSTRAFIN_SEARCHDIFF_SEED"))
        return {std::strtoull(one, nullptr, 10)};
    std::vector<uint64_t> seeds = {1, 2, 3, 4, 5, 6};
    if (const char* more = std::getenv("OSTRAFIN_SEARCHDIFF_SEEDS"))
        for (uint64_t i = 0, n = std::strtoull(more, nullptr, 10); i < n; ++i)
            seeds.push_back(1000 + i);
    return seeds;
}

TDIZAdvancedFieldType EngineType(Kind k)
{
    switch (k) {
    case Kind::Integer: return aftInteger;
    case Kind::Largeint: return aftLargeint;
    case Kind::Float: return aftDouble;
    case Kind::Currency: return aftCurrency;
    case Kind::Date: return aftDate;
    case Kind::Logical: return aftBoolean;
    case Kind::Text: return aftString;
    }
    return aftUnknown;
}

std::string SqlType(Kind k)
{
    switch (k) {
    case Kind::Float: return "REAL";
    case Kind::Text: return "TEXT";
    default: return "INTEGER";
    }
}

int64_t RecordKey(const TDIZPageItemID& id) { return int64_t(id.PageNo) * 65536 + id.PageItemNo; }

std::string Join(const std::vector<int64_t>& v)
{
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i)
            s += ' ';
        s += std::to_string(v[i]);
    }
    return s;
}

// The table twice: in a database file through local cursors, and in SQLite
// (table t, with rid the engine's record id of the row).
class Tables {
public:
    Tables(uint64_t seed) : R(seed)
    {
        CreateDatabaseDataList();
        RegisterRecordFieldRoutines();
        TDIZLocalSession creator;
        Configure(creator);
        creator.CreateDatabase();
        FSession = std::make_unique<TDIZLocalSession>();
        Configure(*FSession);
        FSession->SetConnected(true);
        Indexes = RandomIndexes(R);
        Create();
        FCursor = std::make_unique<TDIZLocalCursor>(FSession.get());
        FCursor->FTableName = "Posten";
        FCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        FBuffer = FCursor->AllocateRecordBuffer();
        FEdit = FCursor->AllocateRecordBuffer();
        FCursor->FCurrentRecordBuffer = FBuffer;
        Fill(int(R.Int(30, 220)));
    }
    ~Tables()
    {
        FCursor->FCurrentRecordBuffer = nullptr;
        FCursor->CloseTable();
        EngineMemoryManager->FreeAndNillMem(FBuffer);
        EngineMemoryManager->FreeAndNillMem(FEdit);
        FCursor.reset();
        FSession.reset();
        FreeDatabaseDataList();
    }

    // --- the engine side --------------------------------------------------------

    // A cursor of its own in the order of index (physical order for "").
    struct View {
        View(TDIZLocalSession* s, const std::string& index) : C(s)
        {
            C.FTableName = "Posten";
            C.SetIndexName(index);
            C.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
            C.SetIndexName(index);
            Buffer = C.AllocateRecordBuffer();
            C.FCurrentRecordBuffer = Buffer;
        }
        ~View()
        {
            C.FCurrentRecordBuffer = nullptr;
            C.CloseTable();
            EngineMemoryManager->FreeAndNillMem(Buffer);
        }
        int64_t Id()
        {
            TDIZVariant v;
            C.GetFieldValue(v, 0, true);
            return v.IsNull() ? -1 : v.AsInt64();
        }
        // Ids of every record the cursor shows, from one end to the other.
        std::vector<int64_t> Scan(bool forward, size_t limit)
        {
            std::vector<int64_t> ids;
            forward ? C.InternalFirst() : C.InternalLast();
            while (ids.size() <= limit && C.GetRecordBuffer(forward ? grmNext : grmPrior) == grrOK)
                ids.push_back(Id());
            return ids;
        }
        TDIZLocalCursor C;
        uint8_t* Buffer = nullptr;
    };
    std::unique_ptr<View> OpenView(const std::string& index)
    {
        return std::make_unique<View>(FSession.get(), index);
    }

    // Writes a row's values into the cursor's buffer.
    void Put(const Row& row)
    {
        for (size_t f = 0; f < Columns().size(); ++f) {
            TDIZVariant v;
            const Value& x = row[f];
            if (!x) {
                SetRecordFieldNull(FBuffer, int32_t(f), true);
                continue;
            }
            switch (Columns()[f].Type) {
            case Kind::Integer: v.SetAsInteger(int32_t(std::get<int64_t>(*x))); break;
            case Kind::Largeint: v.SetAsInt64(std::get<int64_t>(*x)); break;
            case Kind::Float: v.SetAsDouble(std::get<double>(*x)); break;
            case Kind::Currency: {
                // The engine's currency value is a double of the amount.
                v.SetAsCurrency(double(std::get<int64_t>(*x)) / 10000);
                break;
            }
            case Kind::Date: v.SetAsTDate(double(std::get<int64_t>(*x))); break;
            case Kind::Logical: v.SetAsBoolean(std::get<int64_t>(*x) != 0); break;
            case Kind::Text: v.SetAsAnsiString(std::get<std::string>(*x)); break;
            }
            FCursor->SetFieldValue(v, int32_t(f), true, FBuffer);
        }
    }

    // The row of the cursor's buffer, read back.
    static Row Get(TDIZCursor& c)
    {
        Row row;
        for (size_t f = 0; f < Columns().size(); ++f) {
            TDIZVariant v;
            c.GetFieldValue(v, int32_t(f), true);
            if (v.IsNull()) {
                row.push_back(std::nullopt);
                continue;
            }
            switch (Columns()[f].Type) {
            case Kind::Integer:
            case Kind::Largeint: row.push_back(v.AsInt64()); break;
            case Kind::Float: row.push_back(v.AsDouble()); break;
            case Kind::Currency: {
                row.push_back(int64_t(std::llround(v.AsCurrency() * 10000)));
                break;
            }
            case Kind::Date: row.push_back(int64_t(std::llround(v.AsTDate()))); break;
            case Kind::Logical: row.push_back(int64_t(v.AsBoolean() ? 1 : 0)); break;
            case Kind::Text: row.push_back(v.AsAnsiString()); break;
            }
        }
        return row;
    }

    // Inserts a row on both sides.
    void Insert(const Row& row)
    {
        FCursor->InternalInsert();
        FCursor->InternalInitRecord(FBuffer, true);
        Put(row);
        FCursor->InternalPost(true);
        ASSERT_EQ(FCursor->FErrorCode, 0) << FCursor->FErrorMessage;
        int64_t rid = RecordKey(FCursor->CurrentRecordID);
        std::string values = std::to_string(rid);
        for (const Value& v : row)
            values += ", " + SqlValue(v);
        Sql.Exec("INSERT INTO t VALUES (" + values + ")");
        Rows[std::get<int64_t>(*row[0])] = row;
    }

    // Puts the main cursor on the record of that id (physical order).
    bool Find(int64_t id)
    {
        FCursor->SetIndexName("");
        FCursor->InternalFirst();
        while (FCursor->GetRecordBuffer(grmNext) == grrOK) {
            TDIZVariant v;
            FCursor->GetFieldValue(v, 0, true);
            if (v.AsInt64() == id)
                return true;
        }
        return false;
    }

    // Changes some values of the record id on both sides.
    void Update(int64_t id)
    {
        ASSERT_TRUE(Find(id)) << id;
        Row row = Rows[id];
        for (size_t f = 1; f < row.size(); ++f)
            if (R.Chance(35))
                row[f] = RandomValue(R, Columns()[f]);
        std::memcpy(FEdit, FBuffer, size_t(FCursor->FRecordBufferSize));
        FCursor->FEditRecordBuffer = FEdit;
        FCursor->InternalEdit();
        ASSERT_EQ(FCursor->FErrorCode, 0) << FCursor->FErrorMessage;
        Put(row);
        FCursor->InternalPost(false);
        ASSERT_EQ(FCursor->FErrorCode, 0) << FCursor->FErrorMessage;
        FCursor->FEditRecordBuffer = nullptr;
        std::string set = "rid = " + std::to_string(RecordKey(FCursor->CurrentRecordID));
        for (size_t f = 1; f < row.size(); ++f)
            set += ", " + Columns()[f].Name + " = " + SqlValue(row[f]);
        Sql.Exec("UPDATE t SET " + set + " WHERE Id = " + std::to_string(id));
        Rows[id] = row;
    }

    void Delete(int64_t id)
    {
        ASSERT_TRUE(Find(id)) << id;
        FCursor->InternalDelete();
        ASSERT_EQ(FCursor->FErrorCode, 0) << FCursor->FErrorMessage;
        Sql.Exec("DELETE FROM t WHERE Id = " + std::to_string(id));
        Rows.erase(id);
    }

    Row NewRow()
    {
        Row row;
        for (const Column& c : Columns())
            row.push_back(RandomValue(R, c));
        row[0] = ++FLastId;
        return row;
    }

    // A random mix of updates, deletes and inserts.
    void Change(int count)
    {
        for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) {
            int k = int(R.Int(0, 9));
            if (k < 2 || Rows.empty())
                Insert(NewRow());
            else {
                auto it = Rows.begin();
                std::advance(it, R.Int(0, int64_t(Rows.size()) - 1));
                int64_t id = it->first;
                if (k < 6)
                    Update(id);
                else
                    Delete(id);
            }
        }
    }

    std::vector<Row> RowList() const
    {
        std::vector<Row> v;
        for (const auto& [id, row] : Rows)
            v.push_back(row);
        return v;
    }

    const Index* FindIndex(const std::string& name) const
    {
        for (const Index& ix : Indexes)
            if (ix.Name == name)
                return &ix;
        return nullptr;
    }
    // "" (physical order) and every index.
    std::vector<std::string> Orders() const
    {
        std::vector<std::string> v = {""};
        for (const Index& ix : Indexes)
            v.push_back(ix.Name);
        return v;
    }

    std::string Describe() const
    {
        std::string s = "indexes:";
        for (const Index& ix : Indexes) {
            s += " " + ix.Name + (ix.Unique ? "!" : "") + "(";
            for (const IndexColumn& c : ix.Columns)
                s += c.Name + (c.Descending ? " DESC" : "") + (c.CaseInsensitive ? " NOCASE" : "") + ",";
            s.back() = ')';
        }
        return s + "; rows: " + std::to_string(Rows.size());
    }

    Random R;
    Sqlite Sql;
    std::vector<Index> Indexes;
    std::map<int64_t, Row> Rows;  // by Id
    std::unique_ptr<TDIZLocalCursor> FCursor;

private:
    void Configure(TDIZLocalSession& s)
    {
        s.SetWaits(&FWaits);
        s.SetHeaderLockWait(20, 1);
        s.FDatabaseName = s.FDatabaseFileName = FPath;
        s.FMultiUser = false;
        s.FMaxSessionCount = 8;
        s.SetPageSize(4096);
        s.SetPageCountInExtent(8);
    }

    void Create()
    {
        TDIZFieldDefs fields;
        for (const Column& c : Columns()) {
            TDIZFieldDef* def = fields.AddCreated();
            def->SetName(c.Name);
            def->SetFieldDefDataType(EngineType(c.Type), c.Size);
        }
        fields.RecalcFieldOffsets();
        TDIZIndexDefs indexes;
        for (const Index& ix : Indexes) {
            rtl::TStringList names, asc, cs;
            for (const IndexColumn& c : ix.Columns) {
                names.Add(c.Name);
                asc.Add(c.Descending ? "DESC" : "ASC");
                cs.Add(c.CaseInsensitive ? "NO_CASE" : "CASE");
            }
            TDIZIndexDef* def = indexes.AddCreated();
            def->SetName(ix.Name);
            def->AssignByNames(names, asc, cs);
            def->SetUnique(ix.Unique || ix.Primary);
            def->SetPrimary(ix.Primary);
        }
        TDIZLocalCursor creator(FSession.get());
        creator.FTableName = "Posten";
        creator.CreateTable(fields, indexes, TDIZConstraintDefs());

        std::string cols = "rid INTEGER";
        for (const Column& c : Columns())
            cols += ", " + c.Name + " " + SqlType(c.Type);
        Sql.Exec("CREATE TABLE t (" + cols + ")");
    }

    void Fill(int rows)
    {
        for (int i = 0; i < rows && !::testing::Test::HasFatalFailure(); ++i)
            Insert(NewRow());
    }

    storage_test::ScratchDir FDir;
    std::string FPath = FDir.File("suche.db");
    storage_test::CountingWaits FWaits;
    std::unique_ptr<TDIZLocalSession> FSession;
    uint8_t* FBuffer = nullptr;
    uint8_t* FEdit = nullptr;
    int64_t FLastId = 0;
};

void SetUpEngineOnce()
{
    static const bool done = [] {
        RegisterSqlEngine();
        return true;
    }();
    (void)done;
}

std::string RowText(const Row& row)
{
    std::string s;
    for (size_t f = 0; f < row.size(); ++f)
        s += (f ? " " : "") + Columns()[f].Name + "=" + SqlValue(row[f]);
    return s;
}

// The rows in only one of two id lists (as a set), for the failure text.
std::string Difference(Tables& t, const std::vector<int64_t>& got, const std::vector<int64_t>& expected)
{
    std::set<int64_t> g(got.begin(), got.end()), e(expected.begin(), expected.end());
    std::string s;
    int shown = 0;
    for (int64_t id : g)
        if (!e.count(id) && shown++ < 6)
            s += "\n  only engine: " + (t.Rows.count(id) ? RowText(t.Rows[id]) : std::to_string(id));
    for (int64_t id : e)
        if (!g.count(id) && shown++ < 12)
            s += "\n  only sqlite: " + (t.Rows.count(id) ? RowText(t.Rows[id]) : std::to_string(id));
    if (s.empty() && got != expected)
        s = "\n  same rows, other order";
    return s;
}

// --- unrestricted views -------------------------------------------------------------

// Every order forward and backward, the record count, and the record
// numbers of physical order.
void CheckUnrestrictedViews(Tables& t)
{
    const size_t limit = t.Rows.size() + 5;
    for (const std::string& order : t.Orders()) {
        SCOPED_TRACE("order '" + order + "'");
        auto view = t.OpenView(order);
        const Index* ix = t.FindIndex(order);
        for (bool forward : {true, false}) {
            std::vector<int64_t> expected = t.Sql.Ints("SELECT Id FROM t ORDER BY " + SqlOrder(ix, forward));
            std::vector<int64_t> got = view->Scan(forward, limit);
            EXPECT_EQ(Join(got), Join(expected)) << (forward ? "forward" : "backward") << Difference(t, got, expected);
        }
        EXPECT_EQ(view->C.GetRecordCount(), int64_t(t.Rows.size()));
    }

    // Physical order: record n is the n-th by record id, and reads back
    // with every value as it was written.
    auto view = t.OpenView("");
    std::vector<int64_t> byRid = t.Sql.Ints("SELECT Id FROM t ORDER BY rid");
    const int64_t n = int64_t(byRid.size());
    for (int64_t k : {int64_t(1), n / 2, n, n + 3, int64_t(0)}) {
        if (n == 0)
            break;
        view->C.SetRecNo(k);
        int64_t lands = std::clamp<int64_t>(k, 1, n);
        EXPECT_EQ(view->C.GetRecNo(), lands) << "SetRecNo " << k;
        EXPECT_EQ(view->Id(), byRid[size_t(lands - 1)]) << "SetRecNo " << k;
    }
    view->C.InternalFirst();
    int64_t recNo = 0;
    while (view->C.GetRecordBuffer(grmNext) == grrOK) {
        ++recNo;
        Row row = Tables::Get(view->C);
        int64_t id = std::get<int64_t>(*row[0]);
        ASSERT_TRUE(t.Rows.count(id)) << id;
        EXPECT_EQ(row, t.Rows[id]) << "row " << id;
        if (recNo % 7 == 1) {
            EXPECT_EQ(view->C.GetRecNo(), recNo);
        }
    }
}

// --- filter semantics --------------------------------------------------------------

// The rows a filter selects, evaluated by the expression engine on every
// record of a physical scan (the cursor's own filtering is compared in the
// search tests; this proves the SQLite form of the dialect).
std::vector<int64_t> EvaluateFilter(Tables& t, const std::string& text, bool caseInsensitive, bool partialKey)
{
    auto view = t.OpenView("");
    TDIZExpression e;
    e.ParseForFilter(&view->C, text, caseInsensitive, partialKey);
    std::vector<int64_t> ids;
    view->C.InternalFirst();
    while (view->C.GetRecordBuffer(grmNext) == grrOK) {
        e.AssignCursorBuffer(view->C.FCurrentRecordBuffer, false);
        if (e.GetResult())
            ids.push_back(view->Id());
    }
    return ids;
}

// Answers how many filters selected some rows but not all.
int CheckFilterSemantics(Tables& t, int count)
{
    int informative = 0;
    std::vector<Row> rows = t.RowList();
    for (int i = 0; i < count; ++i) {
        bool ci = t.R.Chance(30), pk = t.R.Chance(30);
        FilterGenerator g(t.R, rows, ci, pk);
        Filter f = g.Make(int(t.R.Int(0, 3)));
        SCOPED_TRACE("filter [" + f.Engine + "] ci=" + std::to_string(ci) + " partial=" + std::to_string(pk) +
                     "\n  sqlite [" + f.Sql + "]");
        std::vector<int64_t> expected = t.Sql.Ints("SELECT Id FROM t WHERE " + f.Sql + " ORDER BY rid");
        std::vector<int64_t> got;
        try {
            got = EvaluateFilter(t, f.Engine, ci, pk);
        } catch (const EDIZException& e) {
            ADD_FAILURE() << "raised " << e.NativeError << " " << e.what();
            continue;
        }
        EXPECT_EQ(Join(got), Join(expected)) << Difference(t, got, expected);
        if (!expected.empty() && expected.size() < t.Rows.size())
            ++informative;
    }
    return informative;
}

class SearchDifferential : public ::testing::Test {
protected:
    void SetUp() override { SetUpEngineOnce(); }
};

TEST_F(SearchDifferential, EveryOrderCountAndRecordNumberAgreeAlsoAfterChanges)
{
    for (uint64_t seed : Seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Tables t(seed);
        ASSERT_FALSE(HasFatalFailure());
        SCOPED_TRACE(t.Describe());
        CheckUnrestrictedViews(t);
        for (int round = 0; round < 2 && !HasFatalFailure(); ++round) {
            t.Change(int(t.R.Int(5, 40)));
            SCOPED_TRACE("after changes, round " + std::to_string(round) + ", rows " +
                         std::to_string(t.Rows.size()));
            CheckUnrestrictedViews(t);
        }
    }
}

TEST_F(SearchDifferential, FiltersInTheDialectSelectWhatTheirSqliteFormsSelect)
{
    for (uint64_t seed : Seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Tables t(seed);
        ASSERT_FALSE(HasFatalFailure());
        SCOPED_TRACE(t.Describe());
        // Most filters must select some rows and leave others, or the
        // comparison proves little.
        EXPECT_GT(CheckFilterSemantics(t, 60), 25);
        t.Change(20);
        CheckFilterSemantics(t, 20);
    }
}

}  // namespace
