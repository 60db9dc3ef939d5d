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
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/expression/expression.h"
#include "engine/expression/expression_startup.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/testhelpers/search_reference.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using namespace searchdiff;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

namespace {

// With OSTRAFIN_SEARCHDIFF_SEED set the list is that one seed and the other variable is not read.
// Otherwise the six fixed seeds come first and N more follow: N=3 gives 1 to 6, then 1000, 1001,
// 1002. Text that is not a number is read by strtoull as 0, which means seed 0 for the first
// variable and no extra seeds for the second.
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

// The searching calls of the cursor that are compared (all of them are
// built); OSTRAFIN_SEARCHDIFF_FEATURES=all (or a comma list of the names
// below) would run one that is not in the list.
enum class Feature {
    IndexRecNo,
    Filters,
    Ranges,
    Locate,
    FindKey,
    Distinct,
    FindOrCreateIndex,
    // Ranges with a filter comparing the range's first column with a
    // constant, so that the range's and the filter's key conditions merge.
    RangeKeyFilters,
};

// These names serve twice: Enabled looks for them in the environment list, and REQUIRE_FEATURE
// prints them in the skip message. A new enumerator needs its case here, or it is known only as
// "?".
const char* FeatureName(Feature f)
{
    switch (f) {
    case Feature::IndexRecNo:
        return "indexrecno";
    case Feature::Filters:
        return "filters";
    case Feature::Ranges:
        return "ranges";
    case Feature::Locate:
        return "locate";
    case Feature::FindKey:
        return "findkey";
    case Feature::Distinct:
        return "distinct";
    case Feature::FindOrCreateIndex:
        return "findorcreateindex";
    case Feature::RangeKeyFilters:
        return "rangekeyfilters";
    }
    return "?";
}

// Holds all eight enumerators, so Enabled answers true from this set without reading the
// environment. Taking one out makes the test that requires it skip; for IndexRecNo and
// RangeKeyFilters, which no test requires, just the part guarded by Enabled drops out.
const std::set<Feature> kBuiltFeatures = {
    Feature::IndexRecNo, Feature::Filters,           Feature::Ranges,         Feature::Locate, Feature::FindKey,
    Feature::Distinct,   Feature::FindOrCreateIndex, Feature::RangeKeyFilters};

bool Enabled(Feature f)
{
    if (kBuiltFeatures.count(f))
        return true;
    const char* env = std::getenv("OSTRAFIN_SEARCHDIFF_FEATURES");
    if (!env)
        return false;
    // The commas put around the list and around the name make the match one of whole names:
    // "filters" is not found inside "rangekeyfilters". Blanks are not removed, so in "filters,
    // ranges" the second name does not match. "all" counts only when it is the whole value.
    std::string list = std::string(",") + env + ",";
    return list == ",all," || list.find(std::string(",") + FeatureName(f) + ",") != std::string::npos;
}

// GTEST_SKIP returns from the function it stands in, so this macro belongs directly in a test
// body; in a helper it would leave the helper and the test would go on. The do-while makes it one
// statement that needs its semicolon.
#define REQUIRE_FEATURE(f)                                                                                             \
    do {                                                                                                               \
        if (!Enabled(f))                                                                                               \
            GTEST_SKIP() << "the cursor's " << FeatureName(f) << " are compared once built";                           \
    } while (false)

// The column types Create gives the engine. Put and Get switch over the same kinds, so a new Kind
// needs a case in all three, and in LocateValue as well.
TDIZAdvancedFieldType EngineType(Kind k)
{
    switch (k) {
    case Kind::Integer:
        return aftInteger;
    case Kind::Largeint:
        return aftLargeint;
    case Kind::Float:
        return aftDouble;
    case Kind::Currency:
        return aftCurrency;
    case Kind::Date:
        return aftDate;
    case Kind::Logical:
        return aftBoolean;
    case Kind::Text:
        return aftString;
    }
    return aftUnknown;
}

// Currency, dates and logical values are int64_t in a Row, so they share the INTEGER column with
// the two integer kinds, and SQLite compares them exactly. Only Float values are stored as
// doubles.
std::string SqlType(Kind k)
{
    switch (k) {
    case Kind::Float:
        return "REAL";
    case Kind::Text:
        return "TEXT";
    default:
        return "INTEGER";
    }
}

// Packs page and item number into one integer whose order is page first, then item, as long as
// item numbers stay below 65536: page 3, item 5 gives 3 * 65536 + 5 = 196613. The mirror's rid
// column holds it, so ORDER BY rid is the engine's physical order and also breaks ties in an index
// order.
int64_t RecordKey(const TDIZPageItemID& id)
{
    return int64_t(id.PageNo) * 65536 + id.PageItemNo;
}

// The id lists are compared as texts so that a failure prints both whole. The blank between the
// numbers keeps {1, 23} and {12, 3} apart.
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

// Values are matched to columns by position, so the row must be in the order of Columns().
std::string RowText(const Row& row)
{
    std::string s;
    for (size_t f = 0; f < row.size(); ++f)
        s += (f ? " " : "") + Columns()[f].Name + "=" + SqlValue(row[f]);
    return s;
}

// The table twice: in a database file through local cursors, and in SQLite
// (table t, with rid the engine's record id of the row).
class Tables {
public:
    // The steps build on one another: the data list and field routines come before the sessions, a
    // first session creates the database file, a second one connects to it, the indexes are drawn
    // before Create reads them, and the cursor opens the table Create made. Every random choice
    // comes from R, so the seed fixes layout and data alike.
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
        // Drawn once and not changed afterwards, so pointers and references into Indexes stay
        // valid for the life of the object.
        Indexes = RandomIndexes(R);
        Create();
        FCursor = std::make_unique<TDIZLocalCursor>(FSession.get());
        FCursor->FTableName = "Posten";
        FCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        FBuffer = FCursor->AllocateRecordBuffer();
        FEdit = FCursor->AllocateRecordBuffer();
        // FBuffer is now the cursor's current record: GetRecordBuffer reads into it, Put(row)
        // writes into it before a post, and Update copies the old record from it.
        FCursor->FCurrentRecordBuffer = FBuffer;
        // Insert's ASSERT macros cannot stop a constructor; they just return from Insert. That is
        // why the tests ask HasFatalFailure right after they build a Tables.
        Fill(int(R.Int(30, 220)));
    }
    // The cursor lets go of its buffer and closes before the buffers are freed. Views hold the
    // session's pointer, so they must be gone before this runs; the tests declare them after the
    // Tables object, which sees to that.
    ~Tables()
    {
        FCursor->FCurrentRecordBuffer = nullptr;
        FCursor->CloseTable();
        EngineMemoryManager->FreeAndNillMem(FBuffer);
        EngineMemoryManager->FreeAndNillMem(FEdit);
        // FCursor is declared before FSession and would otherwise be destroyed after it, while it
        // was built on that session's pointer. The explicit resets turn the order round, and the
        // data list goes last.
        FCursor.reset();
        FSession.reset();
        FreeDatabaseDataList();
    }

    // --- the engine side --------------------------------------------------------

    // A cursor of its own in the order of index (physical order for "").
    struct View {
        // A second cursor on the same session, so scanning a view does not move FCursor, which
        // Find and the changes use. That lets the tests change rows through one cursor while a
        // view is open on the other.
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
        // Field 0 is the Id column. Ids count up from 1, so -1 for a null cannot be taken for a
        // real one.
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
            // GetRecordBuffer after InternalFirst or InternalLast delivers the first or last
            // record itself, so nothing is skipped. The size test ends the loop after limit + 1
            // ids: a cursor that runs in circles gives a list that is too long and fails the
            // comparison, where the test would otherwise hang.
            while (ids.size() <= limit && C.GetRecordBuffer(forward ? grmNext : grmPrior) == grrOK)
                ids.push_back(Id());
            return ids;
        }
        TDIZLocalCursor C;
        uint8_t* Buffer = nullptr;
    };
    // The view keeps the session's raw pointer, so the caller has to drop it before the Tables
    // object ends.
    std::unique_ptr<View> OpenView(const std::string& index) { return std::make_unique<View>(FSession.get(), index); }

    // Writes a row's values into the cursor's buffer.
    void Put(const Row& row) { Put(*FCursor, FBuffer, row); }
    // Writes values into a buffer of cursor c (only the fields listed, all
    // when none are).
    static void Put(TDIZCursor& c, uint8_t* buffer, const Row& row, const std::vector<int>& fields = {})
    {
        // The row must carry a value for each column of the table even when the field list names a
        // few, because it is indexed by the column number.
        for (size_t f = 0; f < Columns().size(); ++f) {
            if (!fields.empty() && std::find(fields.begin(), fields.end(), int(f)) == fields.end())
                continue;
            TDIZVariant v;
            const Value& x = row[f];
            // A null is written as the field's null flag and no value is set. Without the flag the
            // null would be lost and the two sides would disagree on it.
            if (!x) {
                SetRecordFieldNull(buffer, int32_t(f), true);
                continue;
            }
            switch (Columns()[f].Type) {
            case Kind::Integer:
                v.SetAsInteger(int32_t(std::get<int64_t>(*x)));
                break;
            case Kind::Largeint:
                v.SetAsInt64(std::get<int64_t>(*x));
                break;
            case Kind::Float:
                v.SetAsDouble(std::get<double>(*x));
                break;
            // A Row keeps currency as whole ten-thousandths: 12345 is the amount 1.2345. Get
            // multiplies by 10000 again on the way back.
            case Kind::Currency: {
                // The engine's currency value is a double of the amount.
                v.SetAsCurrency(double(std::get<int64_t>(*x)) / 10000);
                break;
            }
            case Kind::Date:
                v.SetAsTDate(double(std::get<int64_t>(*x)));
                break;
            case Kind::Logical:
                v.SetAsBoolean(std::get<int64_t>(*x) != 0);
                break;
            case Kind::Text:
                v.SetAsAnsiString(std::get<std::string>(*x));
                break;
            }
            c.SetFieldValue(v, int32_t(f), true, buffer);
        }
    }

    // The row of the cursor's buffer, read back.
    static Row Get(TDIZCursor& c)
    {
        // Gives each value the same variant alternative that the mirror rows use: int64_t for
        // integers, currency, dates and logical values, double for floats, string for texts.
        // CheckUnrestrictedViews compares such a row with ==, and variants holding different
        // alternatives are unequal even when the numbers agree.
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
            case Kind::Largeint:
                row.push_back(v.AsInt64());
                break;
            case Kind::Float:
                row.push_back(v.AsDouble());
                break;
            case Kind::Currency: {
                // The product of a double amount and 10000 can lie slightly beside the whole
                // number. Rounding finds it again, while a plain cast would cut 12344.999... down
                // to 12344.
                row.push_back(int64_t(std::llround(v.AsCurrency() * 10000)));
                break;
            }
            case Kind::Date:
                row.push_back(int64_t(std::llround(v.AsTDate())));
                break;
            case Kind::Logical:
                row.push_back(int64_t(v.AsBoolean() ? 1 : 0));
                break;
            case Kind::Text:
                row.push_back(v.AsAnsiString());
                break;
            }
        }
        return row;
    }

    // Inserts a row on both sides.
    void Insert(const Row& row)
    {
        // The cursor goes into insert mode and the buffer is initialized before Put, since
        // initializing afterwards would wipe the values. The post then writes the buffer.
        FCursor->InternalInsert();
        FCursor->InternalInitRecord(FBuffer, true);
        Put(row);
        FCursor->InternalPost(true);
        // Checked before the mirror is touched: if the post failed, this returns and neither
        // SQLite nor Rows learns of the row. Callers notice through HasFatalFailure, because the
        // macro ends just this method.
        ASSERT_EQ(FCursor->FErrorCode, 0) << FCursor->FErrorMessage;
        // Read after the post, when the cursor stands on the stored record and its place in the
        // file is known.
        int64_t rid = RecordKey(FCursor->CurrentRecordID);
        // The statement names no columns, so rid comes first and the values follow in the order of
        // Columns(), as in the CREATE TABLE of Create.
        std::string values = std::to_string(rid);
        for (const Value& v : row)
            values += ", " + SqlValue(v);
        Sql.Exec("INSERT INTO t VALUES (" + values + ")");
        // The Id serves as the map key and may not be null; NewRow sets it after drawing the other
        // values.
        Rows[std::get<int64_t>(*row[0])] = row;
    }

    // Puts the main cursor on the record of that id (physical order).
    bool Find(int64_t id)
    {
        // A walk over the whole table that uses neither an index nor SetRecNo, so the changes do
        // not lean on the searching that is under test. On success the record is left in FBuffer,
        // where Update and Delete expect it; the cursor stays in physical order.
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
        // Works on a copy, so Rows keeps the old values until the engine and SQLite have both
        // taken the new ones.
        Row row = Rows[id];
        // Starts at 1 because the Id ties the engine's record to the mirror's row and must not
        // change. It can happen that no field is drawn, and then the record is posted with its old
        // values.
        for (size_t f = 1; f < row.size(); ++f)
            if (R.Chance(35))
                row[f] = RandomValue(R, Columns()[f]);
        // The old record has to be copied before Put overwrites FBuffer, so that during the edit
        // the cursor has the former image in one buffer and the new one in the other.
        std::memcpy(FEdit, FBuffer, size_t(FCursor->FRecordBufferSize));
        FCursor->FEditRecordBuffer = FEdit;
        FCursor->InternalEdit();
        ASSERT_EQ(FCursor->FErrorCode, 0) << FCursor->FErrorMessage;
        Put(row);
        FCursor->InternalPost(false);
        ASSERT_EQ(FCursor->FErrorCode, 0) << FCursor->FErrorMessage;
        FCursor->FEditRecordBuffer = nullptr;
        // The rid is written anew because the post may leave the record at another place. With a
        // stale rid the physical order and the ties in the index orders would no longer match.
        std::string set = "rid = " + std::to_string(RecordKey(FCursor->CurrentRecordID));
        for (size_t f = 1; f < row.size(); ++f)
            set += ", " + Columns()[f].Name + " = " + SqlValue(row[f]);
        Sql.Exec("UPDATE t SET " + set + " WHERE Id = " + std::to_string(id));
        Rows[id] = row;
    }

    // Changes the record the view's cursor stands on (whose Id is id) on
    // both sides, through that cursor.
    void UpdateThrough(View& v, int64_t id)
    {
        // Unlike Update, this does not search: the view must already stand on the record with this
        // id, usually after SetRecNo and a read of the current record. Otherwise the engine would
        // change one record and SQLite another.
        Row row = Rows[id];
        for (size_t f = 1; f < row.size(); ++f)
            if (R.Chance(50))
                row[f] = RandomValue(R, Columns()[f]);
        std::vector<uint8_t> edit(v.Buffer, v.Buffer + v.C.FRecordBufferSize);
        // The guard clears the cursor's pointer also when an ASSERT returns early. It is declared
        // after the vector and so destroyed before it, which means the cursor lets go of the
        // memory before that is released.
        struct EditBuffer {
            TDIZCursor& C;
            ~EditBuffer() { C.FEditRecordBuffer = nullptr; }
        } guard {v.C};
        v.C.FEditRecordBuffer = edit.data();
        v.C.InternalEdit();
        ASSERT_EQ(v.C.FErrorCode, 0) << v.C.FErrorMessage;
        Put(v.C, v.Buffer, row);
        v.C.InternalPost(false);
        ASSERT_EQ(v.C.FErrorCode, 0) << v.C.FErrorMessage;
        std::string set = "rid = " + std::to_string(RecordKey(v.C.CurrentRecordID));
        for (size_t f = 1; f < row.size(); ++f)
            set += ", " + Columns()[f].Name + " = " + SqlValue(row[f]);
        Sql.Exec("UPDATE t SET " + set + " WHERE Id = " + std::to_string(id));
        Rows[id] = row;
    }

    // The engine deletes the record the view stands on while SQLite deletes by Id, so the caller
    // must pass the Id of that very record.
    void DeleteThrough(View& v, int64_t id)
    {
        v.C.InternalDelete();
        ASSERT_EQ(v.C.FErrorCode, 0) << v.C.FErrorMessage;
        Sql.Exec("DELETE FROM t WHERE Id = " + std::to_string(id));
        Rows.erase(id);
    }

    void Delete(int64_t id)
    {
        ASSERT_TRUE(Find(id)) << id;
        FCursor->InternalDelete();
        ASSERT_EQ(FCursor->FErrorCode, 0) << FCursor->FErrorMessage;
        Sql.Exec("DELETE FROM t WHERE Id = " + std::to_string(id));
        Rows.erase(id);
    }

    // An Id is not used again, even after its row was deleted, so a stale record cannot be
    // mistaken for a new one. The first value drawn is overwritten, but the draw still moves the
    // random sequence on.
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
        // The loop ends on the first fatal failure, because afterwards the two sides may differ
        // and further changes would only blur the message.
        for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) {
            // 0 and 1 insert, 2 to 5 update, 6 to 9 delete, and an empty table gets an insert
            // whatever was drawn. Deletes have twice the share of inserts, so long runs tend to
            // shrink the table.
            int k = int(R.Int(0, 9));
            if (k < 2 || Rows.empty()) {
                Row row = NewRow();
                LastChange = "insert " + RowText(row);
                Insert(row);
            } else {
                auto it = Rows.begin();
                std::advance(it, R.Int(0, int64_t(Rows.size()) - 1));
                int64_t id = it->first;
                // Composed before the change, since the text needs the old values and a delete
                // takes the row out of Rows. For an update the new values are appended once it is
                // done.
                LastChange = (k < 6 ? "update " : "delete ") + RowText(Rows[id]);
                if (k < 6)
                    Update(id);
                else
                    Delete(id);
                if (k < 6)
                    LastChange += " to " + RowText(Rows[id]);
            }
        }
    }

    // A copy in ascending Id order, so a pick from it is repeatable for a seed and the list does
    // not move when rows change later.
    std::vector<Row> RowList() const
    {
        std::vector<Row> v;
        for (const auto& [id, row] : Rows)
            v.push_back(row);
        return v;
    }

    // An index of the table or a temporary one the session made.
    const Index* FindIndex(const std::string& name) const
    {
        // Answers null for "", which SqlOrder takes as physical order. Callers therefore pass the
        // result on without a test of their own.
        for (const Index& ix : Indexes)
            if (ix.Name == name)
                return &ix;
        for (const Index& ix : Temporary)
            if (ix.Name == name)
                return &ix;
        return nullptr;
    }
    // "" (physical order) and every index.
    std::vector<std::string> Orders() const
    {
        // Lists the table's own indexes; the temporary ones are left to the tests that make them.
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
            // Each column ends with a comma and the last comma becomes the bracket, as in " X!(N,G
            // DESC)", where the exclamation mark stands for a unique index. An index without
            // columns would lose its opening bracket this way.
            s.back() = ')';
        }
        return s + "; rows: " + std::to_string(Rows.size());
    }

    Random R;
    Sqlite Sql;
    std::string LastChange;  // the last change Change made, for failure texts
    std::vector<Index> Indexes;
    // A deque because push_back leaves references to its elements valid: the pointers FindIndex
    // returns stay good while further temporary indexes are added. A vector could move them.
    std::deque<Index> Temporary;  // indexes made by FindOrCreateIndex and ApplyDistinct
    // A third copy of the data beside the engine's and SQLite's. Keys, filter constants and
    // failure texts are taken from it.
    std::map<int64_t, Row> Rows;  // by Id
    std::unique_ptr<TDIZLocalCursor> FCursor;

private:
    // Used for the session that creates the database and for the one that connects to it, so both
    // work with the same page and extent sizes. The session keeps the address of FWaits, which
    // therefore has to outlive it.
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
        // Needs the types and sizes of the fields, so it comes after the last one is defined and
        // before the table is created.
        fields.RecalcFieldOffsets();
        TDIZIndexDefs indexes;
        for (const Index& ix : Indexes) {
            // Three parallel lists, one entry per index column: the name, the direction and the
            // case rule at the same position belong together.
            rtl::TStringList names, asc, cs;
            for (const IndexColumn& c : ix.Columns) {
                names.Add(c.Name);
                asc.Add(c.Descending ? "DESC" : "ASC");
                cs.Add(c.CaseInsensitive ? "NO_CASE" : "CASE");
            }
            TDIZIndexDef* def = indexes.AddCreated();
            def->SetName(ix.Name);
            def->AssignByNames(names, asc, cs);
            // A primary index is declared unique as well, whatever its Unique flag says.
            def->SetUnique(ix.Unique || ix.Primary);
            def->SetPrimary(ix.Primary);
        }
        TDIZLocalCursor creator(FSession.get());
        creator.FTableName = "Posten";
        creator.CreateTable(fields, indexes, TDIZConstraintDefs());

        // rid stands first and the table's columns follow in the order of Columns(). Insert relies
        // on this, as it gives its values without column names.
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
    // Initialized from FDir, so FDir must stay declared above it.
    std::string FPath = FDir.File("suche.db");
    storage_test::CountingWaits FWaits;
    std::unique_ptr<TDIZLocalSession> FSession;
    uint8_t* FBuffer = nullptr;
    uint8_t* FEdit = nullptr;
    int64_t FLastId = 0;
};

void SetUpEngineOnce()
{
    // SetUp calls this before each test, but a local static is initialized once per process, so
    // the expression engine is registered a single time.
    static const bool done = [] {
        RegisterExpressionEngine();
        return true;
    }();
    (void)done;
}

// The rows in only one of two id lists (as a set), for the failure text.
std::string Difference(Tables& t, const std::vector<int64_t>& got, const std::vector<int64_t>& expected)
{
    std::set<int64_t> g(got.begin(), got.end()), e(expected.begin(), expected.end());
    std::string s;
    int shown = 0;
    // Up to six of these rows are written. The count test comes before Rows[id] because operator[]
    // would add an empty row for an id the mirror does not know; such an id is printed as a
    // number.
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

// A key of an index: the values of a random row (or random values, nulls
// among them) in the index's columns.
Row RandomKey(Tables& t, const Index& ix)
{
    // Has a place for each column of the table, and the columns outside the index stay null. That
    // is why the key is put into a buffer with KeyFields and not with all fields.
    Row key(Columns().size());
    std::vector<Row> rows = t.RowList();
    // With no rows left, a new row supplies the values; it is not inserted, but it does use up an
    // Id.
    Row sample = rows.empty() ? t.NewRow() : t.R.Pick(rows);
    for (const IndexColumn& c : ix.Columns) {
        int no = ColumnNo(c.Name);
        // Three in four values come from one existing row, so the keys often hit records. The rest
        // are drawn freely, which yields keys that fall between, before or after the records.
        key[size_t(no)] = t.R.Chance(75) ? sample[size_t(no)] : RandomValue(t.R, Columns()[size_t(no)]);
    }
    return key;
}

// The values in the order of the index columns, not of the table: for an index on Ort, N the Ort
// value comes first. SqlKeyCompare pairs them with the columns by position.
std::vector<Value> KeyValues(const Index& ix, const Row& key)
{
    std::vector<Value> v;
    for (const IndexColumn& c : ix.Columns)
        v.push_back(key[size_t(ColumnNo(c.Name))]);
    return v;
}

// The field numbers for Put. The list must not be empty, because Put takes an empty list to mean
// all fields.
std::vector<int> KeyFields(const Index& ix)
{
    std::vector<int> v;
    for (const IndexColumn& c : ix.Columns)
        v.push_back(ColumnNo(c.Name));
    return v;
}

// A key buffer of the view's cursor holding the key.
struct KeyBuffer {
    // Initializes the record before the key fields are set. The object keeps a reference to the
    // view's cursor, so it has to be declared after the view and go before it.
    KeyBuffer(Tables::View& v, const Index& ix, const Row& key) : C(v.C)
    {
        Buffer = C.AllocateRecordBuffer();
        C.InternalInitRecord(Buffer, false);
        Tables::Put(C, Buffer, key, KeyFields(ix));
    }
    ~KeyBuffer() { EngineMemoryManager->FreeAndNillMem(Buffer); }
    TDIZCursor& C;
    uint8_t* Buffer = nullptr;
};

std::string KeyText(const Index& ix, const Row& key, size_t count)
{
    std::string s;
    for (size_t i = 0; i < count && i < ix.Columns.size(); ++i)
        s += (i ? ", " : "") + ix.Columns[i].Name + "=" + SqlValue(key[size_t(ColumnNo(ix.Columns[i].Name))]);
    return "(" + s + ")";
}

// --- unrestricted views -------------------------------------------------------------

// Every order forward and backward, the record count, and the record
// numbers of physical order.
void CheckUnrestrictedViews(Tables& t)
{
    // A few more than there are rows, so that surplus records show up in the failure text and do
    // not just cut the scan short.
    const size_t limit = t.Rows.size() + 5;
    for (const std::string& order : t.Orders()) {
        SCOPED_TRACE("order '" + order + "'");
        auto view = t.OpenView(order);
        // Null for the physical order, which skips the key comparison and the index record numbers
        // further down; physical record numbers are checked after the loop.
        const Index* ix = t.FindIndex(order);
        for (bool forward : {true, false}) {
            std::vector<int64_t> expected = t.Sql.Ints("SELECT Id FROM t ORDER BY " + SqlOrder(ix, forward));
            std::vector<int64_t> got = view->Scan(forward, limit);
            EXPECT_EQ(Join(got), Join(expected)) << (forward ? "forward" : "backward") << Difference(t, got, expected);
        }
        EXPECT_EQ(view->C.GetRecordCount(), int64_t(t.Rows.size()));
        if (!ix)
            continue;
        // The reference's key comparison agrees with its index order: over
        // the order it never falls (checked for keys of random rows).
        for (int k = 0; k < 3; ++k) {
            Row key = RandomKey(t, *ix);
            size_t count = size_t(t.R.Int(1, int64_t(ix->Columns.size())));
            // Tests the reference alone, without the engine. SqlKeyCompare gives a number below,
            // equal to or above 0 for a row that lies before, on or after the key in index order,
            // so over that order the numbers may not fall. The range and FindKey tests build their
            // expected rows on this.
            std::vector<int64_t> c = t.Sql.Ints("SELECT " + SqlKeyCompare(*ix, KeyValues(*ix, key), count) +
                                                " FROM t ORDER BY " + SqlOrder(ix));
            EXPECT_TRUE(std::is_sorted(c.begin(), c.end())) << "key " << KeyText(*ix, key, count);
        }
        if (Enabled(Feature::IndexRecNo)) {
            std::vector<int64_t> expected = t.Sql.Ints("SELECT Id FROM t ORDER BY " + SqlOrder(ix));
            const int64_t n = int64_t(expected.size());
            // The first record, one about a third in, the last, and one past the end, which has to
            // land on the last. With ten rows the numbers are 1, 4, 10 and 11, and 11 gives record
            // 10.
            for (int64_t k : {int64_t(1), n / 3 + 1, n, n + 1}) {
                if (n == 0)
                    break;
                view->C.SetRecNo(k);
                int64_t lands = std::min(k, n);
                // In an index order SetRecNo sets the position, and the record must then be read
                // with grmCurrent before Id can look at the buffer.
                ASSERT_EQ(view->C.GetRecordBuffer(grmCurrent), grrOK);
                EXPECT_EQ(view->Id(), expected[size_t(lands - 1)]) << "SetRecNo " << k;
                EXPECT_EQ(view->C.GetRecNo(), lands) << "SetRecNo " << k;
            }
        }
    }

    // Physical order: record n is the n-th by record id, and reads back
    // with every value as it was written.
    auto view = t.OpenView("");
    std::vector<int64_t> byRid = t.Sql.Ints("SELECT Id FROM t ORDER BY rid");
    const int64_t n = int64_t(byRid.size());
    // Covers both ends: 0 has to land on the first record and n + 3 on the last. With one row n /
    // 2 is 0 as well and the clamp makes it 1.
    for (int64_t k : {int64_t(1), n / 2, n, n + 3, int64_t(0)}) {
        if (n == 0)
            break;
        view->C.SetRecNo(k);
        int64_t lands = std::clamp<int64_t>(k, 1, n);
        EXPECT_EQ(view->C.GetRecNo(), lands) << "SetRecNo " << k;
        // No GetRecordBuffer stands before this, so in physical order the test expects SetRecNo
        // itself to bring the record into the buffer.
        EXPECT_EQ(view->Id(), byRid[size_t(lands - 1)]) << "SetRecNo " << k;
    }
    view->C.InternalFirst();
    int64_t recNo = 0;
    while (view->C.GetRecordBuffer(grmNext) == grrOK) {
        ++recNo;
        Row row = Tables::Get(view->C);
        int64_t id = std::get<int64_t>(*row[0]);
        // Must end the check here, since Rows[id] in the next step would add an empty row to the
        // mirror for an unknown id.
        ASSERT_TRUE(t.Rows.count(id)) << id;
        EXPECT_EQ(row, t.Rows[id]) << "row " << id;
        // Asks for the number at records 1, 8, 15 and so on, in the middle of a walk. The walk
        // going on correctly afterwards also shows that the question does not move the cursor.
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
    // An unfiltered view, so each record reaches the expression. The expression is parsed against
    // this view's cursor and is declared after it, so it is destroyed first.
    auto view = t.OpenView("");
    TDIZExpression e;
    e.ParseForFilter(&view->C, text, caseInsensitive, partialKey);
    std::vector<int64_t> ids;
    view->C.InternalFirst();
    while (view->C.GetRecordBuffer(grmNext) == grrOK) {
        // The expression reads its fields from the assigned buffer, so the buffer is handed over
        // again for each record before the result is asked for.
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
        // The generator gets the same two flags that go to the parser, because they change what a
        // filter means and so how its SQLite form must read.
        FilterGenerator g(t.R, rows, ci, pk);
        Filter f = g.Make(int(t.R.Int(0, 3)));
        SCOPED_TRACE("filter [" + f.Engine + "] ci=" + std::to_string(ci) + " partial=" + std::to_string(pk) +
                     "\n  sqlite [" + f.Sql + "]");
        // Ordered by rid because EvaluateFilter collects its ids in a physical scan.
        std::vector<int64_t> expected = t.Sql.Ints("SELECT Id FROM t WHERE " + f.Sql + " ORDER BY rid");
        std::vector<int64_t> got;
        // A filter the engine refuses becomes an ordinary failure with the filter's text in the
        // trace, and the remaining filters still run.
        try {
            got = EvaluateFilter(t, f.Engine, ci, pk);
        } catch (const EDIZException& e) {
            ADD_FAILURE() << "raised " << e.NativeError << " " << e.what();
            continue;
        }
        EXPECT_EQ(Join(got), Join(expected)) << Difference(t, got, expected);
        // A filter that selects nothing, or the whole table, would also pass with a badly broken
        // evaluation, so it is not counted.
        if (!expected.empty() && expected.size() < t.Rows.size())
            ++informative;
    }
    return informative;
}

class SearchDifferential : public ::testing::Test {
protected:
    void SetUp() override { SetUpEngineOnce(); }
};

// For each seed the unrestricted orders are compared on the fresh table and after two rounds of
// changes. Changes accumulate over the rounds, so the second one meets indexes that have already
// been through updates and deletes.
TEST_F(SearchDifferential, EveryOrderCountAndRecordNumberAgreeAlsoAfterChanges)
{
    for (uint64_t seed : Seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Tables t(seed);
        // Catches a fatal failure from the constructor's fill, after which the two tables may hold
        // different rows.
        ASSERT_FALSE(HasFatalFailure());
        SCOPED_TRACE(t.Describe());
        CheckUnrestrictedViews(t);
        for (int round = 0; round < 2 && !HasFatalFailure(); ++round) {
            t.Change(int(t.R.Int(5, 40)));
            // Built after Change, so it names the last change made; that is the first thing to
            // look at when a view is wrong from this round on.
            SCOPED_TRACE("after changes, round " + std::to_string(round) + ", rows " + std::to_string(t.Rows.size()) +
                         ", the last: " + t.LastChange);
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
        // The second pass runs on changed records and draws its filter constants from the new
        // rows. Its count of informative filters is not tested.
        t.Change(20);
        CheckFilterSemantics(t, 20);
    }
}

// --- restricted views ---------------------------------------------------------------

// The view of v against the expected ids in its forward order: both
// directions, the record count, record numbers both ways, the end of the
// view.
void CheckView(Tables& t, Tables::View& v, const std::vector<int64_t>& expected)
{
    const size_t limit = t.Rows.size() + 5;
    std::vector<int64_t> forward = v.Scan(true, limit);
    EXPECT_EQ(Join(forward), Join(expected)) << "forward" << Difference(t, forward, expected);
    // Scanned from the end and then reversed, so both directions are held against the same list
    // and ties must come in exactly the opposite order.
    std::vector<int64_t> backward = v.Scan(false, limit);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(Join(backward), Join(expected)) << "backward" << Difference(t, backward, expected);
    EXPECT_EQ(v.C.GetRecordCount(), int64_t(expected.size())) << "record count";
    const int64_t n = int64_t(expected.size());
    if (n == 0) {
        // In an empty view setting a record number must be harmless, and the number asked for
        // afterwards is -1. The remaining checks index into expected and need at least one record.
        v.C.SetRecNo(1);  // nothing happens
        EXPECT_EQ(v.C.GetRecNo(), -1);
        return;
    }
    // With ten records: 1, 6, 10 and 12, where 12 has to land on record 10.
    for (int64_t k : {int64_t(1), n / 2 + 1, n, n + 2}) {
        v.C.SetRecNo(k);
        int64_t lands = std::min(k, n);
        ASSERT_EQ(v.C.GetRecordBuffer(grmCurrent), grrOK) << "SetRecNo " << k;
        EXPECT_EQ(v.Id(), expected[size_t(lands - 1)]) << "SetRecNo " << k;
        EXPECT_EQ(v.C.GetRecNo(), lands) << "SetRecNo " << k;
    }
    // Next on the last visible record: the end; a restricted view keeps
    // its position there (an unrestricted one stands after the last).
    v.C.SetRecNo(n);
    // Reads the last record first, so that the following grmNext starts from it and has to report
    // the end.
    ASSERT_EQ(v.C.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(v.C.GetRecordBuffer(grmNext), grrEOF) << "next on the last record";
    // Needs a second record to step back to. Having kept its place on record n, the cursor must
    // give n - 1 for the prior record, which is expected[n - 2] counted from zero.
    if (n >= 2 && v.C.IsViewRestricted()) {
        EXPECT_EQ(v.C.GetRecordBuffer(grmPrior), grrOK);
        EXPECT_EQ(v.Id(), expected[size_t(n - 2)]) << "prior after the end";
    }
    v.C.InternalFirst();
    // The bound on i keeps expected[i - 1] within the list when the cursor shows more records than
    // expected. The record number is asked at records 1, 6, 11 and so on, and at the last.
    for (int64_t i = 1; v.C.GetRecordBuffer(grmNext) == grrOK && i <= n; ++i)
        if (i % 5 == 1 || i == n) {
            EXPECT_EQ(v.C.GetRecNo(), i) << "walking, record " << expected[size_t(i - 1)];
        }
}

// The condition is inserted as it stands, so callers that join several put each in brackets first.
// Rows for which it is null are left out by SQLite's WHERE. A null index gives physical order.
std::string ExpectedWhere(const std::string& where, const Index* ix)
{
    return "SELECT Id FROM t WHERE " + where + " ORDER BY " + SqlOrder(ix);
}

// A random order of the table ("" is physical order).
std::string RandomOrder(Tables& t)
{
    return t.R.Chance(20) ? std::string() : t.R.Pick(t.Indexes).Name;
}

// The filter, the SQL filter and the record callback are combined at random over a random order.
// Each view is then checked when new, after changes through another cursor, after a change and a
// delete through itself, and after its filter is taken away.
TEST_F(SearchDifferential, FilteredViewsInEveryOrder)
{
    REQUIRE_FEATURE(Feature::Filters);
    for (uint64_t seed : Seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Tables t(seed);
        ASSERT_FALSE(HasFatalFailure());
        SCOPED_TRACE(t.Describe());
        for (int i = 0; i < 12 && !HasFatalFailure(); ++i) {
            std::vector<Row> rows = t.RowList();
            bool ci = t.R.Chance(30), pk = t.R.Chance(30);
            FilterGenerator g(t.R, rows, ci, pk);
            std::string order = RandomOrder(t);
            Filter f;
            if (t.R.Chance(30)) {
                // Key conditions to merge, on the view's index or another one.
                const Index& on = t.R.Chance(50) && t.FindIndex(order) ? *t.FindIndex(order) : t.R.Pick(t.Indexes);
                std::vector<std::string> cols;
                for (const IndexColumn& c : on.Columns)
                    cols.push_back(c.Name);
                // The generator gets the index's columns in key order, so its conditions can
                // become key conditions on that index.
                f = g.OnIndex(cols);
            } else
                f = g.Make(int(t.R.Int(0, 2)));
            // Sometimes also an SQL filter expression (as a query sets it) and
            // the dataset's record filter; the view is what all of them let
            // through.
            std::unique_ptr<TDIZExpression> sqlFilter;
            // "1" is true for each row in SQLite, so the expected condition can be joined with AND
            // whether or not there is an extra filter.
            Filter extra {"", "1"};
            bool callback = t.R.Chance(20);
            if (t.R.Chance(25)) {
                extra = g.Make(1);
                sqlFilter = std::make_unique<TDIZExpression>();
            }
            SCOPED_TRACE("order '" + order + "' filter [" + f.Engine + "] ci=" + std::to_string(ci) +
                         " partial=" + std::to_string(pk) + " SQL filter [" + extra.Engine + "] callback " +
                         std::to_string(callback) + "\n  sqlite [" + f.Sql + "]");
            auto v = t.OpenView(order);
            v->C.ActivateFilters(f.Engine, ci, pk);
            // Parsing needs the open cursor, so it waits until here, though the expression object
            // was made earlier. Being declared before the view, it also outlives it; the cursor is
            // given just a raw pointer.
            if (sqlFilter) {
                sqlFilter->ParseForFilter(&v->C, extra.Engine, ci, pk);
                v->C.SetSQLFilter(sqlFilter.get(), nullptr, nullptr);
            }
            if (callback) {
                TDIZLocalCursor* c = &v->C;
                // Reads the Id from the record it is handed and hides each third one: 3, 6 and 9
                // vanish, 4 and 5 stay. The condition added to extra.Sql below says the same and
                // must be changed together with it.
                v->C.FilterRecord = [c](const uint8_t* record, data::TDataSet*) {
                    int32_t id = 0;
                    return ReadFieldFromRecordBuffer(0, c->FieldDefs(), &id, record) && id % 3 != 0;
                };
                extra.Sql = "(" + extra.Sql + ") AND Id % 3 <> 0";
            }
            // The brackets matter: without them an OR inside one filter would bind more weakly
            // than the AND that joins the two.
            const std::string where = "(" + f.Sql + ") AND (" + extra.Sql + ")";
            const Index* ix = t.FindIndex(order);
            {
                SCOPED_TRACE("new view");
                CheckView(t, *v, t.Sql.Ints(ExpectedWhere(where, ix)));
            }

            // Changes through another cursor: the view follows them.
            t.Change(int(t.R.Int(1, 8)));
            {
                SCOPED_TRACE("after changes through another cursor, the last: " + t.LastChange);
                CheckView(t, *v, t.Sql.Ints(ExpectedWhere(where, ix)));
            }

            // A change and a delete through the filtered cursor itself.
            SCOPED_TRACE("after a change or delete through the view");
            std::vector<int64_t> now = t.Sql.Ints(ExpectedWhere(where, ix));
            if (now.size() >= 2) {
                // Picks a random visible record and reads it, since UpdateThrough and
                // DeleteThrough act on the record the view stands on.
                v->C.SetRecNo(t.R.Int(1, int64_t(now.size())));
                ASSERT_EQ(v->C.GetRecordBuffer(grmCurrent), grrOK);
                t.UpdateThrough(*v, v->Id());
                // The new values may take the record out of the filter or to another place in the
                // order, so the expected list is fetched again and not patched.
                CheckView(t, *v, t.Sql.Ints(ExpectedWhere(where, ix)));
                now = t.Sql.Ints(ExpectedWhere(where, ix));
                // The update may have removed the last record that passed, and then there is
                // nothing left to delete.
                if (!now.empty()) {
                    v->C.SetRecNo(t.R.Int(1, int64_t(now.size())));
                    ASSERT_EQ(v->C.GetRecordBuffer(grmCurrent), grrOK);
                    t.DeleteThrough(*v, v->Id());
                    CheckView(t, *v, t.Sql.Ints(ExpectedWhere(where, ix)));
                }
            }
            v->C.DeactivateFilters();
            // Only the text filter was taken away. The SQL filter and the callback still work, and
            // extra.Sql stands for both.
            CheckView(t, *v, t.Sql.Ints(ExpectedWhere(extra.Sql, ix)));
            v->C.SetSQLFilter(nullptr, nullptr, nullptr);
            v->C.FilterRecord = nullptr;
        }
    }
}

TEST_F(SearchDifferential, RangesOnEveryIndexAlsoWithFilters)
{
    REQUIRE_FEATURE(Feature::Ranges);
    for (uint64_t seed : Seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Tables t(seed);
        ASSERT_FALSE(HasFatalFailure());
        SCOPED_TRACE(t.Describe());
        for (int i = 0; i < 14 && !HasFatalFailure(); ++i) {
            const Index& ix = t.R.Pick(t.Indexes);
            auto v = t.OpenView(ix.Name);
            // The two keys are drawn independently, so the start may lie behind the end. The view
            // must then be empty, which SQLite's two conditions give without a special case.
            Row start = RandomKey(t, ix), end = RandomKey(t, ix);
            // How many leading index columns each key uses, drawn separately: a start on one
            // column may meet an end on three.
            int32_t sc = int32_t(t.R.Int(1, int64_t(ix.Columns.size())));
            int32_t ec = int32_t(t.R.Int(1, int64_t(ix.Columns.size())));
            bool sx = t.R.Chance(40), ex = t.R.Chance(40);
            bool hasStart = !t.R.Chance(15), hasEnd = !t.R.Chance(15);
            KeyBuffer sb(*v, ix, start), eb(*v, ix, end);
            std::string where = "1";
            // The comparison covers the first sc columns, so an exclusive start drops whole
            // groups. With an index on N, G, one key column and start N=5, an exclusive range
            // leaves out all rows with N=5 whatever their G, while an inclusive one begins with
            // them. Before and after mean index order, also for descending columns.
            if (hasStart)
                where += " AND " + SqlKeyCompare(ix, KeyValues(ix, start), size_t(sc)) + (sx ? " > 0" : " >= 0");
            if (hasEnd)
                where += " AND " + SqlKeyCompare(ix, KeyValues(ix, end), size_t(ec)) + (ex ? " < 0" : " <= 0");
            Filter f {"", "1"};
            bool ci = t.R.Chance(30);
            if (t.R.Chance(40)) {
                std::vector<Row> rows = t.RowList();
                FilterGenerator g(t.R, rows, ci, false);
                // Often a comparison on the range's own first column, whose
                // key condition merges with the range's.
                f = Enabled(Feature::RangeKeyFilters) && t.R.Chance(50) ? g.OnColumn(ix.Columns[0].Name) : g.Make(1);
                // Activated before the range is applied, so ApplyRange meets a cursor that already
                // has filter conditions.
                v->C.ActivateFilters(f.Engine, ci, false);
            }
            SCOPED_TRACE("index " + ix.Name + " start " + (hasStart ? KeyText(ix, start, size_t(sc)) : "-") +
                         (sx ? " exclusive" : "") + " end " + (hasEnd ? KeyText(ix, end, size_t(ec)) : "-") +
                         (ex ? " exclusive" : "") + " filter [" + f.Engine + "]");
            // A null buffer leaves that side open, and its column count and exclusive flag then
            // play no part in the expected rows.
            v->C.ApplyRange(hasStart ? sb.Buffer : nullptr, hasEnd ? eb.Buffer : nullptr, sc, ec, sx, ex);
            CheckView(t, *v, t.Sql.Ints(ExpectedWhere("(" + where + ") AND (" + f.Sql + ")", &ix)));
            if (t.R.Chance(30)) {
                t.Change(int(t.R.Int(1, 6)));
                CheckView(t, *v, t.Sql.Ints(ExpectedWhere("(" + where + ") AND (" + f.Sql + ")", &ix)));
            }
            // Must remove the range and leave the filter in force, so the expected rows follow
            // from f.Sql alone.
            v->C.ResetRange();
            CheckView(t, *v, t.Sql.Ints(ExpectedWhere(f.Sql, &ix)));
        }
    }
}

// Turns a mirror value into what a caller would hand to Locate. Currency goes from ten-thousandths
// to the amount, as in Put, and a missing value becomes a null variant, which has to find null
// fields.
rtl::Variant LocateValue(const Column& c, const Value& v)
{
    if (!v)
        return rtl::Null();
    switch (c.Type) {
    case Kind::Integer:
        return rtl::Variant(int(std::get<int64_t>(*v)));
    case Kind::Largeint:
        return rtl::Variant((long long)std::get<int64_t>(*v));
    case Kind::Float:
        return rtl::Variant(std::get<double>(*v));
    case Kind::Currency:
        return rtl::Variant(double(std::get<int64_t>(*v)) / 10000);
    case Kind::Date:
        return rtl::Variant::FromDateTime(double(std::get<int64_t>(*v)));
    case Kind::Logical:
        return rtl::Variant(std::get<int64_t>(*v) != 0);
    case Kind::Text:
        return rtl::Variant(std::get<std::string>(*v));
    }
    return rtl::Null();
}

TEST_F(SearchDifferential, LocateFindsTheFirstMatchOfTheView)
{
    REQUIRE_FEATURE(Feature::Locate);
    static const std::vector<std::string> fields = {"Id", "N", "G", "F", "B", "D", "A", "Name", "Ort"};
    for (uint64_t seed : Seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Tables t(seed);
        ASSERT_FALSE(HasFatalFailure());
        SCOPED_TRACE(t.Describe());
        for (int i = 0; i < 30 && !HasFatalFailure(); ++i) {
            std::string order = RandomOrder(t);
            auto v = t.OpenView(order);
            Filter f {"", "1"};
            if (t.R.Chance(35)) {
                std::vector<Row> rows = t.RowList();
                FilterGenerator g(t.R, rows, false, false);
                f = g.Make(1);
                v->C.ActivateFilters(f.Engine, false, false);
            }
            // Locate compares two-valued (a null value finds null fields),
            // text by the call's case flag.
            // With the partial-key flag a text value matches the fields that
            // begin with it.
            bool ci = t.R.Chance(40), pk = t.R.Chance(25);
            std::vector<Row> rows = t.RowList();
            // All fields of a call draw on this one row, so several conditions together still have
            // a good chance to match a record.
            Row sample = rows.empty() ? t.NewRow() : t.R.Pick(rows);
            int n = int(t.R.Int(1, 3));
            std::string names, where = "1";
            std::vector<rtl::Variant> values;
            for (int k = 0; k < n; ++k) {
                std::string name = t.R.Pick(fields);
                const Column& c = Columns()[size_t(ColumnNo(name))];
                Value x = t.R.Chance(80) ? sample[size_t(ColumnNo(name))] : RandomValue(t.R, c);
                // Upper-casing a stored text tells the two case rules apart: with ci it must still
                // find the record, without it just fields that are written that way.
                if (x && c.Type == Kind::Text && t.R.Chance(30))
                    x = rtl::AnsiUpperCase(std::get<std::string>(*x));
                names += (k ? ";" : "") + name;
                if (x && c.Type == Kind::Text && pk) {
                    // Takes one to three characters from the start of the value. The pattern adds
                    // the % itself, and coalesce turns a null field into '' so that LIKE answers
                    // with a truth value and not with null.
                    std::string prefix(rtl::Utf8Left(std::get<std::string>(*x), size_t(t.R.Int(1, 3))));
                    values.push_back(rtl::Variant(prefix));
                    std::string lhs = ci ? "dlower(coalesce(" + name + ", ''))" : "coalesce(" + name + ", '')";
                    std::string pat = ci ? "dlower(" + Quote(prefix + "%") + ")" : Quote(prefix + "%");
                    where += " AND (" + lhs + " LIKE " + pat + ")";
                    continue;
                }
                values.push_back(LocateValue(c, x));
                std::string collate = c.Type == Kind::Text ? (ci ? " COLLATE DIZ_NOCASE" : " COLLATE DIZ") : "";
                where +=
                    " AND " + (x ? "coalesce(" + name + collate + " = " + SqlValue(x) + ", 0)" : name + " IS NULL");
            }
            // In the view's order, so the first entry is the record Locate has to stop on.
            std::vector<int64_t> matches =
                t.Sql.Ints(ExpectedWhere("(" + where + ") AND (" + f.Sql + ")", t.FindIndex(order)));
            // What the view shows without the Locate condition: it gives the starting record and
            // the record number expected after a hit.
            std::vector<int64_t> visible = t.Sql.Ints(ExpectedWhere(f.Sql, t.FindIndex(order)));
            SCOPED_TRACE("order '" + order + "' filter [" + f.Engine + "] locate " + names + " where " + where +
                         " ci=" + std::to_string(ci) + " partial=" + std::to_string(pk));
            int64_t before = -1;
            if (!visible.empty()) {
                // Starts from a random record, often behind the first match. Locate must still
                // answer with the first match of the view and not the next one from here.
                v->C.SetRecNo(t.R.Int(1, int64_t(visible.size())));
                ASSERT_EQ(v->C.GetRecordBuffer(grmCurrent), grrOK);
                before = v->Id();
            }
            // A single field may be given as a plain value or as an array of one, and both forms
            // are tried. Several fields need the array.
            rtl::Variant keyValues = n == 1 && t.R.Chance(50) ? values[0] : rtl::VarArrayOf(values);
            bool found = v->C.Locate(names, keyValues, ci, pk);
            EXPECT_EQ(found, !matches.empty());
            if (found && !matches.empty()) {
                EXPECT_EQ(v->Id(), matches[0]) << "the record read";
                // Reads the current record again: the buffer holding the match is one thing, the
                // cursor standing on it is another.
                ASSERT_EQ(v->C.GetRecordBuffer(grmCurrent), grrOK);
                EXPECT_EQ(v->Id(), matches[0]) << "the position";
                auto at = std::find(visible.begin(), visible.end(), matches[0]);
                EXPECT_EQ(v->C.GetRecNo(), int64_t(at - visible.begin()) + 1);
            } else if (!found && before != -1) {
                // A failed Locate may have read other records on its way, so the current one is
                // read again before it is compared with the start.
                ASSERT_EQ(v->C.GetRecordBuffer(grmCurrent), grrOK);
                EXPECT_EQ(v->Id(), before) << "the position is kept";
            }
        }
    }
}

TEST_F(SearchDifferential, FindKeyOnEveryIndexAlsoWithFilters)
{
    REQUIRE_FEATURE(Feature::FindKey);
    struct Cond {
        TDIZSearchCondition Condition;
        const char* Sql;
    };
    // Each condition is paired with the test on SqlKeyCompare that says the same: scLower means
    // that the record lies before the key in index order, so its comparison is below 0. For a
    // descending column that is a greater value.
    static const std::vector<Cond> conds = {{TDIZSearchCondition::scEqual, " = 0"},
                                            {TDIZSearchCondition::scLower, " < 0"},
                                            {TDIZSearchCondition::scGreater, " > 0"},
                                            {TDIZSearchCondition::scLowerEqual, " <= 0"},
                                            {TDIZSearchCondition::scGreaterEqual, " >= 0"}};
    for (uint64_t seed : Seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Tables t(seed);
        ASSERT_FALSE(HasFatalFailure());
        SCOPED_TRACE(t.Describe());
        {
            // Without an index there is no key to search by, and the call must raise error 20258.
            auto physical = t.OpenView("");
            EXPECT_EQ(storage_test::ExpectDIZ([&] { physical->C.FindKey(TDIZSearchCondition::scEqual); }), 20258);
        }
        for (int i = 0; i < 30 && !HasFatalFailure(); ++i) {
            const Index& ix = t.R.Pick(t.Indexes);
            auto v = t.OpenView(ix.Name);
            Filter f {"", "1"};
            if (t.R.Chance(35)) {
                std::vector<Row> rows = t.RowList();
                FilterGenerator g(t.R, rows, false, false);
                f = g.Make(1);
                v->C.ActivateFilters(f.Engine, false, false);
            }
            Row key = RandomKey(t, ix);
            int32_t count = int32_t(t.R.Int(1, int64_t(ix.Columns.size())));
            const Cond& cond = t.R.Pick(conds);
            // A separate buffer of the cursor's key size, initialized before the fields are put.
            // The cursor just borrows it through FKeyBuffer, so the pointer is cleared right after
            // the search, before the vector goes.
            std::vector<uint8_t> kb(size_t(v->C.FKeyBufferSize));
            v->C.InternalInitKeyBuffer(kb.data());
            Tables::Put(v->C, kb.data(), key, KeyFields(ix));
            v->C.FKeyBuffer = kb.data();
            // Limits the search to the first count columns, though Put filled in all key fields.
            // The expected condition uses the same count.
            v->C.FKeyFieldCount = count;
            std::string where = SqlKeyCompare(ix, KeyValues(ix, key), size_t(count)) + cond.Sql;
            // For each of the five conditions the first match in index order is wanted. With N
            // values 1, 2, 5 in an ascending index and the key 5, scLower has to stop on 1 and not
            // on 2, the nearest.
            std::vector<int64_t> matches = t.Sql.Ints(ExpectedWhere("(" + where + ") AND (" + f.Sql + ")", &ix));
            std::vector<int64_t> visible = t.Sql.Ints(ExpectedWhere(f.Sql, &ix));
            SCOPED_TRACE("index " + ix.Name + " key " + KeyText(ix, key, size_t(count)) + cond.Sql + " filter [" +
                         f.Engine + "]");
            int64_t before = -1;
            if (!visible.empty()) {
                v->C.SetRecNo(t.R.Int(1, int64_t(visible.size())));
                ASSERT_EQ(v->C.GetRecordBuffer(grmCurrent), grrOK);
                before = v->Id();
            }
            bool found = v->C.FindKey(cond.Condition);
            v->C.FKeyBuffer = nullptr;
            EXPECT_EQ(found, !matches.empty());
            // An empty view has no current record, so there is no position to compare.
            if (v->C.GetRecordBuffer(grmCurrent) != grrOK)
                continue;
            if (found && !matches.empty()) {
                EXPECT_EQ(v->Id(), matches[0]) << "the position";
            } else if (!found && before != -1) {
                EXPECT_EQ(v->Id(), before) << "the position is kept";
            }
        }
    }
}

// Lists of FindOrCreateIndex and ApplyDistinct for the first count
// columns of an index.
struct Lists {
    // Writes the same three parallel lists that Create uses for the table's own indexes. count may
    // not exceed the number of columns.
    Lists(const Index& ix, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            Names.Add(ix.Columns[i].Name);
            AscDesc.Add(ix.Columns[i].Descending ? "DESC" : "ASC");
            Case.Add(ix.Columns[i].CaseInsensitive ? "NO_CASE" : "CASE");
        }
    }
    rtl::TStringList Names, AscDesc, Case;
};

// A random index that may or may not exist: a prefix of an existing one,
// or columns of the table in some combination.
Index RandomIndexShape(Tables& t)
{
    // Half the shapes are the first columns of an existing index, which that index serves already;
    // the others often need a temporary index. The copy drops its name because it stands for a
    // request, not an index.
    if (t.R.Chance(50)) {
        Index ix = t.R.Pick(t.Indexes);
        ix.Columns.resize(size_t(t.R.Int(1, int64_t(ix.Columns.size()))));
        ix.Name = "";
        return ix;
    }
    static const std::vector<std::string> names = {"N", "G", "F", "B", "D", "A", "Name", "Ort", "Id"};
    Index ix;
    int n = int(t.R.Int(1, 3));
    for (int i = 0; i < n; ++i) {
        std::string c = t.R.Pick(names);
        bool text = Columns()[size_t(ColumnNo(c))].Type == Kind::Text;
        // The case flag is drawn for text columns alone. The same column may be picked more than
        // once.
        ix.Columns.push_back({c, t.R.Chance(40), text && t.R.Chance(50)});
    }
    return ix;
}

TEST_F(SearchDifferential, DistinctViewsShowOneRecordPerKey)
{
    REQUIRE_FEATURE(Feature::Distinct);
    for (uint64_t seed : Seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Tables t(seed);
        ASSERT_FALSE(HasFatalFailure());
        SCOPED_TRACE(t.Describe());
        for (int i = 0; i < 10 && !HasFatalFailure(); ++i) {
            Index ix = RandomIndexShape(t);
            auto v = t.OpenView(RandomOrder(t));
            Filter f {"", "1"};
            if (t.R.Chance(35)) {
                std::vector<Row> rows = t.RowList();
                FilterGenerator g(t.R, rows, false, false);
                f = g.Make(1);
                v->C.ActivateFilters(f.Engine, false, false);
            }
            Lists l(ix, ix.Columns.size());
            // The cursor chooses the index itself here, so the order the view was opened in no
            // longer counts; IndexName tells which one it took.
            v->C.ApplyDistinct(l.Names, l.AscDesc, l.Case);
            SCOPED_TRACE("distinct " + l.Names.CommaText() + " " + l.AscDesc.CommaText() + " " + l.Case.CommaText() +
                         " filter [" + f.Engine + "] index " + v->C.IndexName());
            // In the order of the index the cursor took (one that begins with
            // the distinct columns, or a temporary one of just them), the
            // first record of each key.
            const Index* taken = t.FindIndex(v->C.IndexName());
            // An unknown name means that the session has just made a temporary index. It is
            // remembered in t.Temporary, because later rounds may be given the same one again.
            if (!taken) {
                EXPECT_EQ(v->C.IndexName().rfind("TEMPORARY_INDEX_{", 0), 0u) << v->C.IndexName();
                ix.Name = v->C.IndexName();
                t.Temporary.push_back(ix);
                taken = &t.Temporary.back();
            }
            // Which record of a key comes first depends on the full index taken, including columns
            // behind the distinct ones, so the query gets both that index and the asked shape.
            std::vector<int64_t> expected = t.Sql.Ints(SqlDistinct(*taken, ix, ix.Columns.size(), f.Sql));
            const size_t limit = t.Rows.size() + 5;
            std::vector<int64_t> forward = v->Scan(true, limit);
            EXPECT_EQ(Join(forward), Join(expected)) << Difference(t, forward, expected);
            EXPECT_EQ(v->C.GetRecordCount(), int64_t(expected.size()));
            // Backward: one record of each key, the keys in reverse order.
            std::vector<int64_t> backward = v->Scan(false, limit);
            std::reverse(backward.begin(), backward.end());
            // Has to be fatal, since the loop uses the positions of backward in expected too.
            ASSERT_EQ(backward.size(), expected.size());
            for (size_t k = 0; k < backward.size(); ++k) {
                // Coming from the other end, the cursor may show a different record of the same
                // key. So the ids are not compared; each pair has to be equal in the distinct
                // columns, which SqlKeyCompare reports as 0.
                Row key = t.Rows[expected[k]];
                EXPECT_EQ(t.Sql.Int("SELECT " + SqlKeyCompare(ix, KeyValues(ix, key), ix.Columns.size()) +
                                    " FROM t WHERE Id = " + std::to_string(backward[k])),
                          0)
                    << "backward record " << k << ": " << backward[k] << " for " << expected[k];
            }
            // Changes through another cursor: the distinct view follows.
            t.Change(int(t.R.Int(1, 6)));
            // The changes may add keys, remove them or alter which record is first, so the
            // expected list is fetched again with the same index.
            expected = t.Sql.Ints(SqlDistinct(*taken, ix, ix.Columns.size(), f.Sql));
            forward = v->Scan(true, t.Rows.size() + 5);
            EXPECT_EQ(Join(forward), Join(expected)) << "after changes" << Difference(t, forward, expected);
            EXPECT_EQ(v->C.GetRecordCount(), int64_t(expected.size())) << "after changes";
        }
    }
}

TEST_F(SearchDifferential, FindOrCreateIndexGivesAnIndexInTheAskedOrder)
{
    REQUIRE_FEATURE(Feature::FindOrCreateIndex);
    for (uint64_t seed : Seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Tables t(seed);
        ASSERT_FALSE(HasFatalFailure());
        SCOPED_TRACE(t.Describe());
        std::deque<Index>& temporary = t.Temporary;
        for (int i = 0; i < 8 && !HasFatalFailure(); ++i) {
            Index ix = RandomIndexShape(t);
            Lists l(ix, ix.Columns.size());
            SCOPED_TRACE("index " + l.Names.CommaText() + " " + l.AscDesc.CommaText() + " " + l.Case.CommaText());
            // An index whose leading columns are the asked ones serves.
            auto serves = [&](const Index& e) {
                // An index with fewer columns than asked cannot give the whole order. One with
                // more can, because its extra columns merely order records that are equal in the
                // asked ones.
                if (e.Columns.size() < ix.Columns.size())
                    return false;
                for (size_t k = 0; k < ix.Columns.size(); ++k) {
                    const IndexColumn &a = e.Columns[k], &b = ix.Columns[k];
                    // The case rule counts for text columns alone, so a different flag on a number
                    // does not rule the index out.
                    bool text = Columns()[size_t(ColumnNo(a.Name))].Type == Kind::Text;
                    if (!rtl::SameText(a.Name, b.Name) || a.Descending != b.Descending ||
                        (text && a.CaseInsensitive != b.CaseInsensitive))
                        return false;
                }
                return true;
            };
            // Worked out before the call, which may itself add an index. Temporary indexes of
            // earlier rounds count too, because the session still has them.
            bool anyServes = std::any_of(t.Indexes.begin(), t.Indexes.end(), serves) ||
                             std::any_of(temporary.begin(), temporary.end(), serves);
            auto v = t.OpenView("");
            // Asked before FindOrCreateIndex, so the answer describes the state in which that call
            // has to decide.
            bool exists = v->C.IndexExists(l.Names, l.AscDesc, l.Case);
            bool created = false;
            std::string name = v->C.FindOrCreateIndex(l.Names, l.AscDesc, l.Case, created);
            EXPECT_EQ(exists, anyServes);
            const Index* same = t.FindIndex(name);
            if (anyServes) {
                EXPECT_FALSE(created);
                ASSERT_NE(same, nullptr) << name;
                EXPECT_TRUE(serves(*same)) << name;
            } else {
                EXPECT_TRUE(created);
                EXPECT_EQ(name.rfind("TEMPORARY_INDEX_{", 0), 0u) << name;
                // The brace tested above belongs to the 38 characters: 16 for the prefix and 38
                // behind it make 54.
                EXPECT_EQ(name.size(), std::string("TEMPORARY_INDEX_").size() + 38) << name;
                ix.Name = name;
                temporary.push_back(ix);  // the session's own from now on
                same = &temporary.back();
            }
            EXPECT_TRUE(v->C.IndexExists(l.Names, l.AscDesc, l.Case));
            v->C.SetIndexName(name);
            // Without a known index the scan below would not run in the order that is to be
            // checked.
            ASSERT_NE(v->C.IndexID(), -1) << name;
            // Uses all columns of the index that was given, not just the asked ones: when an
            // existing index has more, they decide between equal records before the rid does.
            std::vector<int64_t> expected = t.Sql.Ints("SELECT Id FROM t ORDER BY " + SqlOrder(same ? same : &ix));
            std::vector<int64_t> got = v->Scan(true, t.Rows.size() + 5);
            EXPECT_EQ(Join(got), Join(expected)) << Difference(t, got, expected);
            // The index, temporary or not, has to follow changes made through another cursor while
            // the view is open on it.
            t.Change(5);
            got = v->Scan(true, t.Rows.size() + 5);
            expected = t.Sql.Ints("SELECT Id FROM t ORDER BY " + SqlOrder(same ? same : &ix));
            EXPECT_EQ(Join(got), Join(expected)) << "after changes" << Difference(t, got, expected);
        }
    }
}

}  // namespace
