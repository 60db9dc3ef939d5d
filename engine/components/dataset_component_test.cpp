/*
 * Checks the cursor-backed dataset base class through a small subclass that opens one named table.
 * The fixture builds a database file with an engine session of its own, disconnects it, and then
 * reaches the same file through a database component, which the datasets find by its name "Firma".
 * The cases go from opening and releasing the database through navigation, typed values, editing,
 * filters, searches and BLOB streams to provider calls. Conflicts between users come from a second
 * database component on the same file. Where the platform's rules are the measure, the same steps
 * also run on the platform's in-memory dataset and the results are compared.
 */
#include "engine/components/dataset_component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/data_types.h"
#include "engine/base/engine_modules.h"
#include "engine/base/errors.h"
#include "engine/components/component_blob_stream.h"
#include "engine/components/components_test_support.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_error.h"
#include "engine/components/session_component.h"
#include "engine/expression/expression_startup.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "platform/db/client_dataset.h"
#include "platform/db/data_links.h"
#include "platform/db/native_buffers.h"
#include "platform/db/traced_dataset_test_support.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/waits.h"

using namespace engine;
using enum TDIZAdvancedFieldType;

namespace {

// A dataset over one table of its database: the cursor a table component
// would give, opened on TableName.
class TestTable : public TDIZDataSet {
public:
    explicit TestTable(data::TComponent* owner = nullptr) : TDIZDataSet(owner) {}
    // Closes while CreateHandle and the other overrides of this class can still be reached: once
    // this body has ended, virtual calls made by the base destructor run the base versions.
    ~TestTable() override
    {
        BeginDestroy();
        try {
            // Close can raise, for instance from a BeforeClose handler. A destructor does not let
            // exceptions out, so one that escaped here would end the whole test program; it is
            // swallowed instead.
            Close();
        } catch (...) {
        }
    }
    // Read each time CreateHandle runs, so a changed name takes effect at the next opening and not
    // on a cursor already open.
    std::string TableName;
    std::string IndexName;
    // Counts the cursors whose table was really opened, since it goes up after the open call in
    // CreateHandle. ProviderTransactionsGoThroughTheDatabase takes the difference of two readings
    // to tell a new cursor from a kept one.
    int HandlesCreated = 0;

    using TDIZDataSet::ActiveBuffer;
    // The bookmark area of a record buffer fresh from InitRecord.
    std::vector<uint8_t> FreshInsertBookmark()
    {
        // Uses a buffer of its own, so the dataset's current record is not touched. The dataset
        // must be open: the position of the bookmark area is read from the cursor, and Handle() is
        // null on a closed one.
        data::TRecordBuffer b = AllocRecordBuffer();
        InitRecord(b);
        // Seven bytes: page number in 0 to 3, item number in 4 and 5, flag in 6. They are copied
        // out before the buffer is freed.
        std::vector<uint8_t> area(b + Handle()->FBookmarkOffset, b + Handle()->FBookmarkOffset + 7);
        FreeRecordBuffer(b);
        return area;
    }

protected:
    // Runs while the dataset already holds its database, because the engine session comes from
    // there. The caller owns the cursor it gets. A null result makes the opening fail, as
    // OpenFailuresGiveTheDatabaseBack shows for a subclass that gives none.
    TDIZCursor* CreateHandle() override
    {
        // Both ways of having no usable session end in null: no database held, or an engine
        // session of another kind than the local one, for which the cast gives null.
        auto* session = Database() ? dynamic_cast<TDIZLocalSession*>(Database()->Handle()) : nullptr;
        if (!session)
            return nullptr;
        // Owned here until the table is open, so a cursor whose table does not exist is freed when
        // OpenTableByFieldDefs raises. Ownership passes to the dataset only with release() at the
        // end.
        auto cursor = std::make_unique<TDIZLocalCursor>(session);
        cursor->FTableName = TableName;
        cursor->SetIndexName(IndexName);
        cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        ++HandlesCreated;
        return cursor.release();
    }
};

// Runs f and returns a copy of the E it raised, so the caller can look at code, message and text
// afterwards. E cannot be deduced and has to be named. An exception of another type is not caught
// and fails the calling test. The copy is an E even when the object raised was of a derived class.
template <class E, class F> E Raised(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    // ADD_FAILURE records the failure but does not leave the function, and there is no E to
    // return, so a throw has to end it.
    ADD_FAILURE() << "nothing raised";
    throw std::runtime_error("nothing raised");
}

// Gives the error code of the EDIZException raised by f, or 0 when f raises nothing; a comparison
// with a nonzero code therefore also fails when no error came. Other exception types pass through
// to the test.
int NativeCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e.NativeError;
    }
    return 0;
}

// Each test starts from a new file with the empty tables "Kunden" and "Artikel", plus what a
// derived fixture adds. The datasets reach it through db.
class DataSetTest : public components_test::EngineTest {
protected:
    void SetUp() override
    {
        // Registered ahead of the base SetUp, so the step is already known when the base fixture
        // prepares the engine.
        RegisterDataSetModule();
        components_test::EngineTest::SetUp();
        {
            // The creating session lives only in this block and is disconnected at its end, so the
            // file has no other user when the component opens it later.
            TDIZLocalSession creator;
            cursor_test::ConfigureSession(creator, path, &waits, 4096);
            creator.CreateDatabase();
            creator.SetConnected(true);
            TDIZFieldDefs fields;
            // Several tests rely on this order: "Name" is read as definition 1 and "Notiz" as
            // definition 4, counted from 0. The 40 bytes of "Name" are also the limit at which the
            // longer texts further down are cut.
            records_test::DefineFields(fields, {{"Nr", aftAutoInc},
                                                {"Name", aftString, 40},
                                                {"Ort", aftString, 30},
                                                {"Betrag", aftCurrency},
                                                {"Notiz", aftMemo}});
            TDIZIndexDefs indexes;
            cursor_test::AddIndexDef(indexes, "IX_NAME", "Name");
            cursor_test::CreateTable(creator, "Kunden", fields, indexes);
            TDIZFieldDefs artikel;
            records_test::DefineFields(artikel, {{"ArtNr", aftString, 10}, {"Preis", aftCurrency}});
            TDIZIndexDefs unique;
            // The unique index is what makes a second record with the same "ArtNr" fail to post;
            // AFailedPostKeepsTheRecordForARetry is built on it.
            cursor_test::AddIndexDef(unique, "IX_ARTNR", "ArtNr")->SetUnique(true);
            cursor_test::CreateTable(creator, "Artikel", artikel, unique);
            // Called while the creating session is still connected, since the derived fixtures
            // create their tables through it.
            CreateExtraTables(creator);
            creator.SetConnected(false);
        }
        // Only configured here, not connected: the first dataset that opens connects it, and
        // OpeningHoldsTheDatabaseAndClosingReleasesIt starts by checking that it is still closed.
        db = std::make_unique<TDIZDatabase>(nullptr);
        db->SetDatabaseName("Firma");
        db->SetDatabaseFileName(path);
    }
    void TearDown() override
    {
        // The component goes before the base fixture is torn down, in the reverse order of SetUp.
        // A test may already have reset the pointer; resetting an empty one does nothing.
        db.reset();
        components_test::EngineTest::TearDown();
    }
    virtual void CreateExtraTables(TDIZLocalSession&) {}

    // Gives a closed dataset that knows its database by name alone. The component is therefore
    // looked up when the dataset opens and may be replaced in between, as the provider test does.
    std::unique_ptr<TestTable> Table(const std::string& name = "Kunden", const std::string& index = "")
    {
        auto t = std::make_unique<TestTable>();
        t->SetDatabaseName("Firma");
        t->TableName = name;
        t->IndexName = index;
        return t;
    }
    // Kunden with the given names (Ort "Ort" + the position).
    void Fill(TestTable& t, const std::vector<std::string>& names)
    {
        // The number counts within one call and follows the list, not the index: {"Meier",
        // "Albers"} gives Meier "Ort1" and Albers "Ort2" even where the index puts Albers first.
        // The dataset must be open and ends on the record posted last.
        int i = 0;
        for (const auto& n : names) {
            t.Append();
            t.FieldByName("Name")->SetAsString(n);
            t.FieldByName("Ort")->SetAsString("Ort" + std::to_string(++i));
            t.Post();
        }
    }
    // Lists the records in the current index order and under the filter in force. It moves the
    // dataset and leaves it at Eof, so a test that needs a certain record has to move there
    // afterwards.
    std::vector<std::string> Names(TestTable& t)
    {
        std::vector<std::string> out;
        t.First();
        while (!t.Eof()) {
            out.push_back(t.FieldByName("Name")->AsString());
            t.Next();
        }
        return out;
    }

    std::string path = dir.File("firma.db");
    // Passed by address to the creating session in SetUp, so it is a member of the fixture rather
    // than a local of that block.
    storage_test::CountingWaits waits;
    std::unique_ptr<TDIZDatabase> db;
};

// --- opening through the session and the database component -----------------------

TEST_F(DataSetTest, OpeningHoldsTheDatabaseAndClosingReleasesIt)
{
    // Two datasets on one component, so the use count can be followed through 1, 2, 1 and 0, with
    // the connection checked at both ends.
    auto a = Table();
    auto b = Table();
    EXPECT_FALSE(db->Connected());
    a->Open();
    EXPECT_TRUE(a->Active());
    EXPECT_EQ(a->Database(), db.get());
    EXPECT_TRUE(a->DBFlag(dbfOpened));
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(db->RefCount(), 1);
    b->Open();
    EXPECT_EQ(db->RefCount(), 2);
    EXPECT_EQ(db->DataSetCount(), 2);
    ASSERT_NE(a->Handle(), nullptr);
    EXPECT_NE(a->Handle(), b->Handle());  // each dataset owns one cursor

    a->Close();
    EXPECT_EQ(a->Handle(), nullptr);
    EXPECT_EQ(a->Database(), nullptr);
    EXPECT_EQ(a->DBFlags(), 0);
    EXPECT_EQ(db->RefCount(), 1);
    b->Close();
    EXPECT_EQ(db->RefCount(), 0);
    EXPECT_EQ(db->DataSetCount(), 0);
    EXPECT_TRUE(db->Connected()) << "KeepConnection keeps the connection";

    // Nobody holds the database at this point, so giving up KeepConnection disconnects it at once
    // and not at the next release.
    db->SetKeepConnection(false);
    EXPECT_FALSE(db->Connected());
    a->Open();
    EXPECT_TRUE(db->Connected());
    a->Close();
    EXPECT_FALSE(db->Connected()) << "without KeepConnection the last dataset closes it";
}

TEST_F(DataSetTest, ClosingTheDatabaseClosesItsDatasets)
{
    auto a = Table();
    a->Open();
    db->Close();
    EXPECT_FALSE(a->Active());
    EXPECT_EQ(a->Database(), nullptr);
    EXPECT_EQ(a->Handle(), nullptr);

    // A dataset whose pending edit cannot be given up is closed all the
    // same when its database goes: its cursor must not outlive the engine
    // session.  The failure still reaches the caller.
    struct CancelFails : TestTable {
        // While set, every cancel of this dataset fails. The flag is cleared below before the
        // dataset is opened again.
        bool Fail = true;
        void InternalCancel() override
        {
            if (Fail)
                throw EDIZException(30001, "cancel failed");
            TestTable::InternalCancel();
        }
    } editing;
    editing.SetDatabaseName("Firma");
    editing.TableName = "Kunden";
    editing.Open();
    editing.Append();
    // Closing in the insert state first gives up the pending record, so the failing cancel ends
    // the close before the cursor is touched.
    EXPECT_EQ(NativeCode([&] { editing.Close(); }), 30001) << "a plain close stays open when the cancel fails";
    EXPECT_TRUE(editing.Active());
    // The error code is the same as for the plain close, but here it arrives after the work is
    // done: the database is disconnected and the dataset has lost cursor and database.
    EXPECT_EQ(NativeCode([&] { db->Close(); }), 30001);
    EXPECT_FALSE(db->Connected());
    EXPECT_FALSE(editing.Active());
    EXPECT_EQ(editing.Handle(), nullptr);
    EXPECT_EQ(editing.Database(), nullptr);
    editing.Fail = false;
    editing.Open();
    // The record appended before the forced close was never posted, so the table is still empty.
    EXPECT_EQ(editing.RecordCount(), 0);

    // The same for a dataset whose BeforeClose refuses to close.
    auto refusing = Table();
    refusing->Open();
    // A refusal from an event handler, raised before the close has begun, unlike the failing
    // cancel above, which comes from within it.
    refusing->BeforeClose = [](data::TDataSet&) { throw rtl::EAbort("bleibt offen"); };
    EXPECT_THROW(refusing->Close(), rtl::EAbort);
    EXPECT_TRUE(refusing->Active());
    EXPECT_THROW(db->Close(), rtl::EAbort);
    EXPECT_FALSE(db->Connected());
    EXPECT_FALSE(refusing->Active());
    EXPECT_EQ(refusing->Handle(), nullptr);
    EXPECT_EQ(refusing->Database(), nullptr);
    refusing->BeforeClose = nullptr;
}

TEST_F(DataSetTest, UseCountsAndDatasetListsStayRightOverARandomWalk)
{
    // Datasets open, edit, hold BLOB streams and provider transactions while
    // their database closes and opens, changes KeepConnection and its
    // session goes inactive.  After every step the database's use count and
    // list match the datasets that hold it, and no dataset holds it without
    // a DB flag.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        // The seed is fixed, and this generator gives the same numbers on every platform, so the
        // seed and step in the trace are enough to repeat a failure.
        std::mt19937 rng(seed);
        std::vector<std::unique_ptr<TestTable>> tables;
        // Declared after the tables and so destroyed before them, also when the test returns early
        // at the first failure.
        std::vector<std::unique_ptr<rtl::TStream>> streams;
        auto make = [&] {
            auto t = Table();
            // About one dataset in four names the database in capitals. The check after each step
            // expects it to hold the very same component, so the lookup must not depend on case.
            if (rng() % 4 == 0)
                t->SetDatabaseName("FIRMA");
            return t;
        };
        for (int i = 0; i < 4; ++i)
            tables.push_back(make());
        for (int step = 0; step < 250; ++step) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
            // Not to be used after the switch: the case that replaces a dataset may pick this one,
            // and the reference would then point to a destroyed object.
            TestTable& t = *tables[rng() % tables.size()];
            try {
                // Fourteen outcomes: 0 to 12 have a case each, and 13 falls to the default, which
                // ends an edit by a post or a cancel.
                switch (rng() % 14) {
                case 0:
                    t.Open();
                    break;
                case 1:
                    t.Close();
                    break;
                case 2:
                    db->Close();
                    break;
                case 3:
                    db->Open();
                    break;
                case 4:
                    db->SetKeepConnection(!db->KeepConnection());
                    break;
                case 5:
                    DefaultSession()->SetActive(rng() % 2 == 0);
                    break;
                case 6:
                    DefaultSession()->DropConnections();
                    break;
                case 7:
                    t.PSStartTransaction();
                    break;
                case 8:
                    t.PSEndTransaction(rng() % 2 == 0);
                    break;
                case 9:
                    // The new dataset is made first, then the assignment destroys the old one in
                    // whatever state it is: open, editing, inside a provider transaction, or with
                    // streams of its own still in the list.
                    tables[rng() % tables.size()] = make();
                    break;
                case 10:
                    // When the second roll is even, an active dataset goes on to the edit below,
                    // provided it has a record to edit.
                    if (t.Active() && rng() % 2) {
                        t.Append();
                        t.FieldByName("Name")->SetAsString("N" + std::to_string(step));
                    } else if (t.Active() && !t.IsEmpty()) {
                        t.Edit();
                    }
                    break;
                case 11:
                    // The mode follows the state because a writing stream is refused while
                    // browsing; without the choice most of these steps would end in an exception
                    // and leave no stream.
                    if (t.Active())
                        streams.push_back(t.CreateBlobStream(
                            t.FieldByName("Notiz"), data::IsEditState(t.State()) ? data::bmWrite : data::bmRead));
                    break;
                case 12:
                    // Frees one stream at random, possibly after its dataset was closed or
                    // replaced. That must neither crash nor disturb the counts.
                    if (!streams.empty())
                        streams.erase(streams.begin() + static_cast<long>(rng() % streams.size()));
                    break;
                default:
                    if (t.Active() && data::IsEditState(t.State()))
                        (rng() % 2) ? t.Post() : t.Cancel();
                    break;
                }
            } catch (const std::exception&) {
                // refusals (a second transaction, a commit without one) are part of the walk
            }
            // Counted anew from the datasets themselves after each step, so the component's own
            // use count and list are compared with something it did not compute.
            int holders = 0;
            for (auto& x : tables) {
                if (x->Database()) {
                    EXPECT_EQ(x->Database(), db.get());
                    ++holders;
                }
                // Flags and database must go together in both directions: a flag without a
                // database would be a hold that is lost, a database without a flag one that
                // nothing would ever release.
                EXPECT_EQ(x->DBFlags() != 0, x->Database() != nullptr);
                EXPECT_EQ(x->Active(), x->Handle() != nullptr);
                if (x->Active()) {
                    EXPECT_TRUE(db->Connected());
                }
            }
            EXPECT_EQ(db->RefCount(), holders);
            EXPECT_EQ(db->DataSetCount(), holders);
            // The steps after a wrong count would mostly report the same damage again, so the walk
            // ends at the first one.
            if (HasFailure())
                return;
        }
        streams.clear();
        tables.clear();
        // The walk may have left the session inactive, and the next seed is to start from an
        // active one.
        DefaultSession()->SetActive(true);
    }
}

TEST_F(DataSetTest, OpenFailuresGiveTheDatabaseBack)
{
    auto blank = Table();
    blank->SetDatabaseName("");
    EXPECT_STREQ(Raised<rtl::EDatabaseError>([&] { blank->Open(); }).what(), "DatabaseName property is blank");

    // The database is taken before the cursor is asked for, so a missing table fails with the hold
    // already in place. The checks below show that the failed opening undoes it.
    auto missing = Table("Gibtsnicht");
    EXPECT_THROW(missing->Open(), EDIZException);
    EXPECT_FALSE(missing->Active());
    EXPECT_EQ(missing->DBFlags(), 0);
    EXPECT_EQ(db->RefCount(), 0);
    EXPECT_EQ(db->DataSetCount(), 0);

    // A subclass that gives no cursor.
    struct NoCursor : TDIZDataSet {
    } none;
    // This class keeps the base CreateHandle, which returns null, so the opening ends in 20001 and
    // lets go of the database again.
    none.SetDatabaseName("Firma");
    EXPECT_EQ(NativeCode([&] { none.Open(); }), 20001);
    EXPECT_EQ(none.DBFlags(), 0);
    EXPECT_EQ(db->RefCount(), 0);
}

TEST_F(DataSetTest, FieldDefinitionsAreReadWithoutKeepingTheCursor)
{
    auto t = Table();
    // The dataset is closed, so the update needs a cursor of its own for the time of the reading.
    // Everything it took is given back, as the checks on handle, flags and use count show.
    t->FieldDefs().Update();
    ASSERT_EQ(t->FieldDefs().Count(), 5);
    EXPECT_EQ(t->FieldDefs()[0].DataType, data::ftAutoInc);
    EXPECT_EQ(t->FieldDefs()[1].Name, "Name");
    EXPECT_EQ(t->FieldDefs()[1].Size, 40);
    EXPECT_EQ(t->FieldDefs()[4].DataType, data::ftMemo);
    EXPECT_FALSE(t->Active());
    EXPECT_EQ(t->Handle(), nullptr) << "the cursor of the definitions is closed again";
    EXPECT_EQ(t->DBFlags(), 0);
    EXPECT_EQ(db->RefCount(), 0);
    t->Open();
    EXPECT_EQ(t->FieldCount(), 5);
}

TEST_F(DataSetTest, PropertiesFollowTheirRules)
{
    auto t = Table();
    EXPECT_EQ(t->CurrentVersion(), "6.07 ");
    t->SetCurrentVersion("1.00");
    EXPECT_EQ(t->CurrentVersion(), "6.07 ");

    // Any spelling of the name switches InMemory on but is kept as typed. Only setting InMemory
    // itself writes the capitals, which is why the name reads "memory" first and "MEMORY" further
    // down.
    t->SetDatabaseName("memory");
    EXPECT_TRUE(t->InMemory());
    t->SetInMemory(false);
    EXPECT_EQ(t->DatabaseName(), "memory");
    t->SetInMemory(true);
    EXPECT_EQ(t->DatabaseName(), "MEMORY");

    t->SetDatabaseName("Firma");
    // A name other than "MEMORY" also switches InMemory off again; otherwise the dataset would not
    // look for the file database.
    EXPECT_FALSE(t->InMemory());
    t->Open();
    t->SetDatabaseName("Firma");  // the same text: nothing
    // The refusal is about the open dataset, and it comes although the name is only changed, not
    // used. The line before shows that writing the same text again is let through.
    EXPECT_STREQ(Raised<rtl::EDatabaseError>([&] { t->SetDatabaseName("Andere"); }).what(),
                 "Cannot perform this operation on an open dataset");
    EXPECT_THROW(t->SetSessionName("X"), rtl::EDatabaseError);
    EXPECT_THROW(t->SetInMemory(true), rtl::EDatabaseError);
    EXPECT_EQ(t->RecordCount(), 0);
    t->Close();
    EXPECT_EQ(t->RecordCount(), 0) << "inactive: 0 without a cursor";
}

// --- navigation, record numbers, bookmarks ---------------------------------------------

TEST_F(DataSetTest, NavigatesWithThePlatformsBofAndEofRules)
{
    auto t = Table("Kunden", "IX_NAME");
    t->Open();
    EXPECT_TRUE(t->Bof());
    EXPECT_TRUE(t->Eof());
    EXPECT_EQ(t->RecNo(), -1) << "empty";
    Fill(*t, {"Meier", "Albers", "Zander", "Müller"});
    EXPECT_EQ(t->RecordCount(), 4);
    // Filled in another order on purpose, so the result can only come from the index.
    EXPECT_EQ(Names(*t), (std::vector<std::string> {"Albers", "Meier", "Müller", "Zander"}));

    t->First();
    EXPECT_TRUE(t->Bof());
    EXPECT_FALSE(t->Eof());
    EXPECT_EQ(t->RecNo(), 1);
    // Already on the first record: the step back changes neither the record nor Bof.
    t->Prior();
    EXPECT_TRUE(t->Bof());
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Albers");
    t->Next();
    EXPECT_FALSE(t->Bof());
    EXPECT_EQ(t->RecNo(), 2);
    t->Last();
    EXPECT_TRUE(t->Eof());
    EXPECT_EQ(t->RecNo(), 4);
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Zander");
    t->Next();
    EXPECT_TRUE(t->Eof());
    // From record 4 two steps back lead to record 2. The result is the signed number of records
    // really moved.
    EXPECT_EQ(t->MoveBy(-2), -2);
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Meier");

    t->SetRecNo(3);
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Müller");
    EXPECT_EQ(t->RecNo(), 3);

    t->Insert();
    EXPECT_EQ(t->RecNo(), -1) << "insert state";
    t->Cancel();
}

TEST_F(DataSetTest, MovesLikeThePlatformsInMemoryDatasetWithABufferRing)
{
    // The same random walk over the same names on an engine table and on
    // the platform's in-memory dataset, both ordered by name and shown
    // through a link with a ring of four buffers: after every step both
    // stand on the same record with the same BOF, EOF and record number.
    auto t = Table("Kunden", "IX_NAME");
    t->Open();
    data::TClientDataSet c;
    c.FieldDefs().Add("Name", data::ftString, 40);
    c.CreateDataSet();
    // Gives the in-memory dataset the same order as the engine's index; without it the record
    // numbers could not be compared.
    c.SetIndexFieldNames("Name");
    std::vector<std::unique_ptr<data::TDataSource>> sources;
    std::vector<std::unique_ptr<data::TDataLink>> links;
    for (data::TDataSet* ds : {static_cast<data::TDataSet*>(t.get()), static_cast<data::TDataSet*>(&c)}) {
        sources.push_back(std::make_unique<data::TDataSource>());
        sources.back()->SetDataSet(ds);
        links.push_back(std::make_unique<data::TDataLink>());
        links.back()->SetDataSource(sources.back().get());
        // Four buffers for twelve records and more, so moves keep scrolling the window instead of
        // finding everything already buffered.
        links.back()->SetBufferCount(4);
    }
    std::mt19937 rng(20240307);
    int added = 0;
    // Runs one operation on both datasets, the engine's first. Locate is not sent through here
    // because its two results have to be compared.
    auto both = [&](const std::function<void(data::TDataSet&)>& op) {
        op(*t);
        op(c);
    };
    for (int i = 0; i < 12; ++i) {
        // As 7 and 12 have no common factor, i from 0 to 11 gives each name from K10 to K21 once
        // and out of order: K10, K17, K12 and so on.
        const std::string name = "K" + std::to_string((i * 7) % 12 + 10);
        both([&](data::TDataSet& ds) {
            ds.Append();
            ds.FieldByName("Name")->SetAsString(name);
            ds.Post();
        });
    }
    for (int step = 0; step < 400; ++step) {
        // Both numbers are drawn before the switch, whether or not the operation uses the second,
        // so each step takes two numbers from the sequence.
        const int op = int(rng() % 10);
        const int arg = int(rng() % 15);
        std::string what;
        switch (op) {
        case 0:
            what = "First";
            both([](data::TDataSet& ds) { ds.First(); });
            break;
        case 1:
            what = "Last";
            both([](data::TDataSet& ds) { ds.Last(); });
            break;
        case 2:
        case 3:
            what = "Next";
            both([](data::TDataSet& ds) { ds.Next(); });
            break;
        case 4:
            what = "Prior";
            both([](data::TDataSet& ds) { ds.Prior(); });
            break;
        case 5:
            // arg runs from 0 to 14, so the distance is between -7 and 7, with 0 among them.
            what = "MoveBy " + std::to_string(arg - 7);
            both([&](data::TDataSet& ds) { ds.MoveBy(arg - 7); });
            break;
        case 6:
            what = "RecNo " + std::to_string(arg + 1);
            // (The in-memory dataset passes over its own record number, the
            // engine's moves there again and leaves EOF and BOF.)
            if (arg < c.RecordCount() && arg + 1 != c.RecNo())
                both([&](data::TDataSet& ds) { ds.SetRecNo(arg + 1); });
            break;
        // The product is reduced before 1000 is added: the first name is N1037, the second N1074,
        // the 28th N1036. As 37 and 1000 have no common factor, the first thousand names differ,
        // far more than 400 steps can use.
        case 7: {
            // Distinct names: the order of equal keys is each dataset's own.
            const std::string name = "N" + std::to_string(1000 + ++added * 37 % 1000);
            what = "Append " + name;
            both([&](data::TDataSet& ds) {
                ds.Append();
                ds.FieldByName("Name")->SetAsString(name);
                ds.Post();
            });
            break;
        }
        case 8:
            what = "Delete";
            // One answer decides for both datasets. They were found equal after the step before,
            // so either could be asked.
            if (!c.IsEmpty())
                both([](data::TDataSet& ds) { ds.Delete(); });
            break;
        default: {
            // Names from K8 to K22. K8, K9 and K22 were never added, so misses occur even before
            // anything has been deleted.
            const std::string name = "K" + std::to_string(arg + 8);
            what = "Locate " + name;
            bool a = t->Locate("Name", rtl::Variant(name), {});
            bool b = c.Locate("Name", rtl::Variant(name), {});
            ASSERT_EQ(a, b) << what;
            break;
        }
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        ASSERT_EQ(t->RecordCount(), c.RecordCount());
        ASSERT_EQ(t->Bof(), c.Bof());
        ASSERT_EQ(t->Eof(), c.Eof());
        ASSERT_EQ(t->RecNo(), c.RecNo());
        ASSERT_EQ(t->FieldByName("Name")->AsString(), c.FieldByName("Name")->AsString());
        // These two compare the window and not just the record: both datasets must hold the same
        // number of buffers and have the current record in the same one.
        ASSERT_EQ(t->BufferedRecordCount(), c.BufferedRecordCount());
        ASSERT_EQ(t->ActiveRecord(), c.ActiveRecord());
    }
}

TEST_F(DataSetTest, BookmarksReturnAndCompareInIndexOrder)
{
    auto t = Table("Kunden", "IX_NAME");
    t->Open();
    Fill(*t, {"Meier", "Albers", "Zander"});
    t->First();
    data::TBookmark albers = t->GetBookmark();
    EXPECT_EQ(albers.size(), 7u);
    t->Last();
    data::TBookmark zander = t->GetBookmark();
    EXPECT_LT(t->CompareBookmarks(albers, zander), 0);
    EXPECT_GT(t->CompareBookmarks(zander, albers), 0);
    EXPECT_EQ(t->CompareBookmarks(albers, albers), 0);
    EXPECT_EQ(t->CompareBookmarks({}, {}), 0);
    // An empty bookmark ranks after any real one, hence 1 here and -1 with the arguments
    // exchanged. Two empty ones are equal.
    EXPECT_EQ(t->CompareBookmarks({}, albers), 1);
    EXPECT_EQ(t->CompareBookmarks(albers, {}), -1);

    t->GotoBookmark(albers);
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Albers");
    // Asked while the dataset stands on Albers, so the check has to visit another record and come
    // back.
    EXPECT_TRUE(t->BookmarkValid(zander));

    // A deleted record's bookmark is no longer valid; the dataset stays.
    t->Last();
    t->Delete();
    t->First();
    EXPECT_FALSE(t->BookmarkValid(zander));
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Albers");
    // The step after the check starts from Albers and reaches Meier, which shows that the cursor
    // itself was also put back and not only the buffered record.
    t->Next();
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Meier");
    EXPECT_FALSE(t->BookmarkValid({}));

    // A fresh insert buffer: flag inserted, identifier page -1, item 65535.
    std::vector<uint8_t> area = t->FreshInsertBookmark();
    int32_t page;
    uint16_t item;
    // Copied byte by byte, as the area is packed without regard to alignment and a cast pointer
    // could not be relied on.
    std::memcpy(&page, area.data(), 4);
    std::memcpy(&item, area.data() + 4, 2);
    EXPECT_EQ(page, -1);
    EXPECT_EQ(item, 65535);
    EXPECT_EQ(area[6], BookmarkFlagInserted);
}

TEST_F(DataSetTest, SettingTheRecordNumberPostsAPendingEdit)
{
    // Moving by record number re-reads the ring: without the browse-mode
    // check the record being edited would be replaced by another one while
    // the dataset stayed in edit, and a post would write it over that one.
    auto t = Table("Kunden", "IX_NAME");
    t->Open();
    Fill(*t, {"Albers", "Meier", "Zander"});
    t->First();
    t->Edit();
    t->FieldByName("Ort")->SetAsString("Kiel");
    t->SetRecNo(3);
    EXPECT_EQ(t->State(), data::dsBrowse);
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Zander");
    // The record moved to still has its own value; had the edit been written over it, "Kiel" would
    // stand here. The next lines find "Kiel" in Albers, where it belongs.
    EXPECT_EQ(t->FieldByName("Ort")->AsString(), "Ort3");
    t->First();
    EXPECT_EQ(t->FieldByName("Ort")->AsString(), "Kiel");
}

// --- field values in the native forms ----------------------------------------------------

class FieldTypesTest : public DataSetTest {
protected:
    void CreateExtraTables(TDIZLocalSession& s) override
    {
        TDIZFieldDefs fields;
        // One column for each type the engine's and the platform's forms have to agree on, BLOB
        // types last. The tests look the fields up by name, so a column can be added without
        // renumbering.
        records_test::DefineFields(
            fields, {{"ID", aftAutoInc},   {"S", aftString, 12}, {"FC", aftChar, 4},   {"W", aftWideString, 8},
                     {"I16", aftSmallint}, {"I8", aftShortint},  {"I32", aftInteger},  {"U16", aftWord},
                     {"U8", aftByte},      {"U32", aftCardinal}, {"I64", aftLargeint}, {"F", aftDouble},
                     {"F4", aftSingle},    {"F10", aftExtended}, {"C", aftCurrency},   {"B", aftBoolean},
                     {"D", aftDate},       {"T", aftTime},       {"DT", aftDateTime},  {"TS", aftTimeStamp},
                     {"BY", aftBytes, 4},  {"G", aftGuid, 38},   {"M", aftMemo},       {"BL", aftBlob},
                     {"WM", aftWideMemo}});
        cursor_test::CreateTable(s, "Alles", fields);
    }
};

TEST_F(FieldTypesTest, EveryTypeRoundTripsThroughTheRecord)
{
    const rtl::TDateTime day = data::EncodeDateTime(2024, 3, 7, 0, 0, 0, 0);
    // The date is day zero of the platform's date-time, so this value is a pure fraction of a day,
    // as a time field gives it back.
    const rtl::TDateTime clock = data::EncodeDateTime(1899, 12, 30, 14, 5, 9, 123);
    const rtl::TDateTime stamp = data::EncodeDateTime(2024, 3, 7, 8, 5, 0, 0);
    // Lies before day zero: the day number is negative while there is a time of day as well, the
    // case in which the sign of the fraction has to be handled on both conversions.
    const rtl::TDateTime old = data::EncodeDateTime(1850, 6, 1, 23, 59, 59, 999);
    const std::string guid = "{12345678-1234-1234-1234-123456789ABC}";
    {
        // The writing dataset lives only in this block, so everything read below comes from the
        // stored table through a new cursor and not from a buffer left over.
        auto t = Table("Alles");
        t->Open();
        // 32 hexadecimal digits, 4 hyphens and 2 braces make the 38 characters of the text form.
        EXPECT_EQ(t->FieldByName("G")->Size(), 38);
        t->Append();
        auto f = [&](const char* n) { return t->FieldByName(n); };
        f("S")->SetAsString("Grüße");
        f("FC")->SetAsString("ab");
        f("W")->SetAsWideString(u"Ärger");
        f("I16")->SetAsInteger(-32768);
        f("I8")->SetAsInteger(-100);
        f("I32")->SetAsInteger(INT32_MIN);
        f("U16")->SetAsInteger(65535);
        f("U8")->SetAsInteger(255);
        // Above the largest signed 32-bit number, 2,147,483,647, so the value has to pass through
        // the 64-bit accessor.
        f("U32")->SetAsLargeInt(4000000000LL);
        f("I64")->SetAsLargeInt(INT64_MIN);
        f("F")->SetAsFloat(0.1);
        // One half is exact in single precision, so the comparison after reading can ask for
        // equality; 0.1 would come back slightly changed.
        f("F4")->SetAsFloat(0.5);
        f("F10")->SetAsFloat(-1.25e300);
        f("C")->SetAsCurrency(rtl::Currency::FromRaw(123456789));  // 12,345.6789
        f("B")->SetAsBoolean(true);
        f("D")->SetAsDateTime(day);
        f("T")->SetAsDateTime(clock);
        f("DT")->SetAsDateTime(old);
        f("TS")->SetAsDateTime(stamp);
        // The length is given explicitly because the second byte is zero and would end the text if
        // it were taken as a C string.
        f("BY")->SetAsString(std::string("\x01\x00\xFF\x7F", 4));
        f("G")->SetAsString(guid);
        f("M")->SetAsString("Zeile 1\r\nZeile 2 – äöü");
        f("BL")->SetAsString(std::string("\x00\x01\x02", 3));
        f("WM")->SetAsString("wide ✓");
        t->Post();
    }
    auto t = Table("Alles");
    t->Open();
    ASSERT_EQ(t->RecordCount(), 1);
    auto f = [&](const char* n) { return t->FieldByName(n); };
    EXPECT_EQ(f("ID")->AsInteger(), 1);
    EXPECT_EQ(f("S")->AsString(), "Grüße");
    EXPECT_EQ(f("FC")->AsString(), "ab");
    EXPECT_EQ(f("W")->AsWideString(), u"Ärger");
    EXPECT_EQ(f("I16")->AsInteger(), -32768);
    EXPECT_EQ(f("I8")->AsInteger(), -100);
    EXPECT_EQ(f("I32")->AsInteger(), INT32_MIN);
    EXPECT_EQ(f("U16")->AsInteger(), 65535);
    EXPECT_EQ(f("U8")->AsInteger(), 255);
    EXPECT_EQ(f("U32")->AsLargeInt(), 4000000000LL);
    EXPECT_EQ(f("I64")->AsLargeInt(), INT64_MIN);
    EXPECT_EQ(f("F")->AsFloat(), 0.1);
    EXPECT_EQ(f("F4")->AsFloat(), 0.5);
    EXPECT_EQ(f("F10")->AsFloat(), -1.25e300);
    EXPECT_EQ(f("C")->AsCurrency().Raw, 123456789);
    EXPECT_TRUE(f("B")->AsBoolean());
    EXPECT_EQ(f("D")->AsDateTime(), day);
    // A tolerance of 1e-9 days is about 0.09 milliseconds: enough for the rounding of the
    // conversion, yet too small to hide an error of one millisecond.
    EXPECT_NEAR(f("T")->AsDateTime(), clock, 1e-9);
    EXPECT_NEAR(f("DT")->AsDateTime(), old, 1e-9);
    EXPECT_NEAR(f("TS")->AsDateTime(), stamp, 1e-9);
    EXPECT_EQ(f("BY")->AsString(), std::string("\x01\x00\xFF\x7F", 4));
    EXPECT_EQ(f("G")->AsString(), guid);
    EXPECT_EQ(f("M")->AsString(), "Zeile 1\r\nZeile 2 – äöü");
    EXPECT_EQ(f("BL")->AsString(), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(f("WM")->AsString(), "wide ✓");

    // The engine holds its own encodings: a day number from 0001-01-01,
    // milliseconds of the day, and the pair for a date-time.
    auto engineValue = [&](const char* n, TDIZVariant& v) {
        // FieldNo counts from 1 and GetFieldValue from 0, hence the subtraction. The last argument
        // asks for the visible field.
        t->GetFieldValue(v, t->FieldByName(n)->FieldNo() - 1, false);
    };
    TDIZVariant d, tm, dt;
    engineValue("D", d);
    engineValue("T", tm);
    engineValue("DT", dt);
    int32_t date, time;
    std::memcpy(&date, d.pData(), 4);
    std::memcpy(&time, tm.pData(), 4);
    EXPECT_EQ(date, DateTimeToDIZDate(day));
    // 50,400,000 for the hours, 300,000 for the minutes, 9,000 for the seconds and 123 make
    // 50,709,123 milliseconds.
    EXPECT_EQ(time, 14 * 3600000 + 5 * 60000 + 9 * 1000 + 123);
    TDIZDateTime pair;
    std::memcpy(&pair, dt.pData(), 8);
    EXPECT_EQ(pair, DateTimeToDIZDateTime(old));

    // Nulls stay null; writing an empty text makes a string null.
    t->Edit();
    f("S")->SetAsString("");
    f("W")->SetAsWideString(u"");
    f("I32")->Clear();
    f("D")->Clear();
    t->Post();
    EXPECT_TRUE(f("S")->IsNull());
    EXPECT_TRUE(f("W")->IsNull());
    EXPECT_TRUE(f("I32")->IsNull());
    EXPECT_TRUE(f("D")->IsNull());
    // A field that was not written in this edit keeps its value; the nulls of the others do not
    // spread to it.
    EXPECT_FALSE(f("I16")->IsNull());
}

TEST_F(FieldTypesTest, TheSqlEnginesTypedAccessReadsAndWritesFields)
{
    auto t = Table("Alles");
    t->Open();
    t->Append();
    t->FieldByName("S")->SetAsString("abc");
    t->Post();

    // Numbers from 0. The dataset has no projection here, so the same number serves for the
    // visible field and for the table's field, and the memo can be read below with direct access
    // on and off.
    const int32_t s = t->FieldByName("S")->FieldNo() - 1;
    const int32_t m = t->FieldByName("M")->FieldNo() - 1;
    TDIZVariant v;
    t->GetFieldValue(v, s, false);
    EXPECT_EQ(v.AsAnsiString(), "abc");
    t->GetFieldValue(v, m, true);
    EXPECT_TRUE(v.IsNull()) << "an empty memo is null of its base type";
    EXPECT_EQ(v.DataType(), TDIZBaseFieldType::bftClob);

    t->Edit();
    TDIZVariant text;
    text.SetAsAnsiString("Notiz über BLOB");
    // The field is a BLOB, so the value travels through a write stream, while the integer below is
    // set in the record buffer.
    t->SetFieldValue(text, m, false);
    TDIZVariant number;
    number.SetAsInteger(42);
    t->SetFieldValue(number, t->FieldByName("I32")->FieldNo() - 1, false);
    t->Post();
    EXPECT_EQ(t->FieldByName("M")->AsString(), "Notiz über BLOB") << "no terminator in the memo";
    EXPECT_EQ(t->FieldByName("I32")->AsInteger(), 42);
    t->GetFieldValue(v, m, false);
    // Built from pointer and length rather than as a C string, so a terminator counted into the
    // value would show as a difference.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.pData()), size_t(v.DataSize())), "Notiz über BLOB");

    // A null value on a BLOB field goes to the cursor, no stream.
    t->Edit();
    // A variant that was never assigned is null.
    TDIZVariant none;
    t->SetFieldValue(none, m, false);
    t->Post();
    EXPECT_TRUE(t->FieldByName("M")->IsNull());

    // Field copy into another dataset's record being edited.
    auto u = Table("Alles");
    // Source open, destination closed: 10504. A null destination has its own code, 10503, in the
    // next line. The copy works once the destination is in the insert state.
    EXPECT_EQ(NativeCode([&] { t->CopyFieldValue(s, false, u.get(), s); }), 10504);
    EXPECT_EQ(NativeCode([&] { t->CopyFieldValue(s, false, nullptr, s); }), 10503);
    u->Open();
    u->Append();
    t->CopyFieldValue(s, false, u.get(), s);
    u->Post();
    EXPECT_EQ(u->FieldByName("S")->AsString(), "abc");
    EXPECT_EQ(u->RecordCount(), 2);

    u->Close();
    EXPECT_EQ(NativeCode([&] { u->GetFieldValue(v, s, false); }), 10315);
    EXPECT_EQ(NativeCode([&] { (void)u->IsDistinctApplied(); }), 10326);
    EXPECT_FALSE(t->IsDistinctApplied());
}

TEST_F(DataSetTest, ProjectionShowsTheListedFieldsUnderTheirAliases)
{
    auto t = Table();
    t->Open();
    Fill(*t, {"Albers", "Meier"});
    // Kept to compare after the projection: the dataset closes and opens again inside the call,
    // and the cursor must survive that.
    TDIZCursor* cursor = t->Handle();
    rtl::TStringList names, aliases;
    names.Add("Ort");
    names.Add("Name");
    aliases.Add("Stadt");
    // An empty alias leaves the field its own name, as the second field below shows. Both lists
    // need an entry per field.
    aliases.Add("");
    t->ApplyProjection(names, aliases);
    EXPECT_TRUE(t->Active());
    EXPECT_EQ(t->Handle(), cursor) << "the same cursor, opened again";
    ASSERT_EQ(t->FieldCount(), 2);
    EXPECT_EQ(t->Fields()[0]->FieldName(), "Stadt");
    EXPECT_EQ(t->Fields()[1]->FieldName(), "Name");
    t->First();
    EXPECT_EQ(t->FieldByName("Stadt")->AsString(), "Ort1");
    EXPECT_EQ(t->RecordCount(), 2);

    // A bad list leaves the dataset as it was.
    rtl::TStringList bad, badAliases;
    bad.Add("Gibtsnicht");
    badAliases.Add("");
    // The list is refused before the dataset is closed for the projection, so it is still active
    // afterwards.
    EXPECT_EQ(NativeCode([&] { t->ApplyProjection(bad, badAliases); }), 10323);
    EXPECT_TRUE(t->Active());

    // Opened again, the dataset has a new cursor with every field.
    t->Close();
    t->Open();
    EXPECT_EQ(t->FieldCount(), 5);
}

// --- editing -------------------------------------------------------------------------------

TEST_F(DataSetTest, EditPostCancelAndDeleteReachTheTable)
{
    auto t = Table("Kunden", "IX_NAME");
    t->Open();
    Fill(*t, {"Albers", "Meier"});
    // The number was assigned by the engine while storing; the dataset shows it because it reads
    // the record again after the post.
    EXPECT_EQ(t->FieldByName("Nr")->AsInteger(), 2) << "the autoincrement value is read back after the post";

    t->First();
    t->Edit();
    t->FieldByName("Name")->SetAsString("Zuse");
    t->Cancel();
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Albers");

    t->Edit();
    t->FieldByName("Name")->SetAsString("Zuse");
    t->Post();
    // The changed name moves the record behind Meier, so the post also has to move its index
    // entry.
    EXPECT_EQ(Names(*t), (std::vector<std::string> {"Meier", "Zuse"}));

    t->Insert();
    t->FieldByName("Name")->SetAsString("Kurz");
    t->Cancel();
    EXPECT_EQ(t->RecordCount(), 2);

    t->First();
    t->Delete();
    EXPECT_EQ(Names(*t), (std::vector<std::string> {"Zuse"}));

    // Closing in insert state gives the insert up.
    t->Append();
    t->FieldByName("Name")->SetAsString("Offen");
    t->Close();
    t->Open();
    EXPECT_EQ(Names(*t), (std::vector<std::string> {"Zuse"}));
}

TEST_F(DataSetTest, AFailedPostKeepsTheRecordForARetry)
{
    auto t = Table("Artikel", "IX_ARTNR");
    t->Open();
    t->Append();
    t->FieldByName("ArtNr")->SetAsString("A1");
    t->Post();
    std::vector<int> postErrors;
    // Takes the engine's code from the platform's exception, or 0 for an error of another kind.
    // daFail lets the exception go on to the caller, where Raised and EXPECT_THROW wait for it.
    t->OnPostError = [&](data::TDataSet&, rtl::EDatabaseError& e, data::TDataAction& action) {
        auto* engineError = dynamic_cast<EDIZEngineError*>(&e);
        postErrors.push_back(engineError ? engineError->ErrorCode() : 0);
        action = data::daFail;
    };

    // Insert of a duplicate key: the cursor's own message (-8).
    t->Append();
    t->FieldByName("ArtNr")->SetAsString("A1");
    t->FieldByName("Preis")->SetAsCurrency(rtl::Currency::FromRaw(10000));
    auto e = Raised<EDIZEngineError>([&] { t->Post(); });
    EXPECT_EQ(e.ErrorCode(), CursorResultMessage);
    EXPECT_NE(e.ErrorMessage().find("Constraint unique"), std::string::npos) << e.ErrorMessage();
    // rfind with position 0 can only match at the very start, so this asks whether the text begins
    // with the prefix.
    EXPECT_EQ(std::string(e.what()).rfind("Dezadore Engine Error # -8 ", 0), 0u) << e.what();
    EXPECT_EQ(t->State(), data::dsInsert);
    EXPECT_EQ(t->FieldByName("Preis")->AsCurrency().Raw, 10000) << "the new record is still there";
    // The correction goes into the same new record; the dataset never left the insert state, so
    // "Preis" does not have to be entered again.
    t->FieldByName("ArtNr")->SetAsString("A2");
    t->Post();
    EXPECT_EQ(t->RecordCount(), 2);

    // The same for an edit; the pre-edit image stays for the retry and a
    // cancel shows the stored record.
    t->Last();
    t->Edit();
    t->FieldByName("ArtNr")->SetAsString("A1");
    EXPECT_THROW(t->Post(), EDIZEngineError);
    EXPECT_EQ(t->State(), data::dsEdit);
    t->FieldByName("ArtNr")->SetAsString("A3");
    t->Post();
    EXPECT_EQ(t->FieldByName("ArtNr")->AsString(), "A3");
    t->Edit();
    t->FieldByName("ArtNr")->SetAsString("A1");
    EXPECT_THROW(t->Post(), EDIZEngineError);
    t->Cancel();
    EXPECT_EQ(t->FieldByName("ArtNr")->AsString(), "A3");
    // One entry for each refused post so far: the insert, the first edit, and the edit that was
    // then cancelled.
    EXPECT_EQ(postErrors, (std::vector<int> {-8, -8, -8}));

    // A dataset made read-only while editing refuses the post.
    t->Edit();
    // Read-only is looked at again when posting, not only when the edit begins, so the change
    // takes effect on the edit already running.
    t->SetReadOnly(true);
    EXPECT_EQ(NativeCode([&] { t->Post(); }), 10032);
    t->SetReadOnly(false);
    t->Cancel();
}

TEST_F(DataSetTest, APostOverARecordChangedElsewhereKeepsTheEditUntilCancelled)
{
    // A component of its own on the same file acts as another user: its changes are not known to
    // the first one's datasets until they read again.
    TDIZDatabase second(nullptr);
    second.SetDatabaseName("Zweite");
    second.SetDatabaseFileName(path);
    auto mine = Table();
    mine->Open();
    Fill(*mine, {"Albers"});
    auto theirs = Table();
    theirs->SetDatabaseName("Zweite");
    theirs->Open();

    mine->Edit();
    mine->FieldByName("Ort")->SetAsString("Kiel");
    // Both edits begin on the same record without a complaint, so here the conflict is noticed
    // only when the second of them posts.
    theirs->Edit();
    theirs->FieldByName("Ort")->SetAsString("Bremen");
    theirs->Post();

    auto e = Raised<EDIZEngineError>([&] { mine->Post(); });
    EXPECT_EQ(e.ErrorCode(), CursorResultUpdateChangedByOther);
    EXPECT_STREQ(e.what(), "Dezadore Engine Error # -4 Error updating record - record was modified by other process");
    EXPECT_EQ(mine->State(), data::dsEdit);
    EXPECT_EQ(mine->FieldByName("Ort")->AsString(), "Kiel");
    EXPECT_THROW(mine->Post(), EDIZEngineError) << "the retry compares with the same pre-edit image";
    mine->Cancel();
    // The cancel gives up the old copy and shows the record as stored now. The next edit starts
    // from that one, so its post finds nothing changed and succeeds.
    EXPECT_EQ(mine->FieldByName("Ort")->AsString(), "Bremen");
    mine->Edit();
    mine->FieldByName("Ort")->SetAsString("Kiel");
    mine->Post();
    // Needed before the check, because the other dataset still shows the record it read itself.
    theirs->Refresh();
    EXPECT_EQ(theirs->FieldByName("Ort")->AsString(), "Kiel");
}

// A post over a record another changed or deleted since the edit began is
// refused with what happened to it, the edit and the stored records stay as
// they were; in a transaction the refusal leaves the transaction's earlier
// changes to commit.
TEST_F(DataSetTest, APostOverARecordChangedOrDeletedElsewhereIsRefusedAndChangesNothing)
{
    struct Case {
        const char* name;
        bool deleted;
        bool inTransaction;
        int32_t code;
    };
    // All four combinations of changed or deleted with and without a transaction. The code depends
    // on what happened to the record, not on the transaction.
    const Case cases[] = {{"changed", false, false, CursorResultUpdateChangedByOther},
                          {"deleted", true, false, CursorResultUpdateDeletedByOther},
                          {"changed in a transaction", false, true, CursorResultUpdateChangedByOther},
                          {"deleted in a transaction", true, true, CursorResultUpdateDeletedByOther}};
    TDIZDatabase second(nullptr);
    second.SetDatabaseName("Zweite");
    second.SetDatabaseFileName(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mine = Table();
        mine->Open();
        Fill(*mine, {"Albers", "Brandt"});
        auto theirs = Table();
        theirs->SetDatabaseName("Zweite");
        theirs->Open();
        theirs->First();

        // Fill left the dataset on Brandt; both sides have to stand on Albers for the conflict.
        mine->First();
        mine->Edit();
        mine->FieldByName("Ort")->SetAsString("Kiel");
        if (c.deleted) {
            theirs->Delete();
        } else {
            theirs->Edit();
            theirs->FieldByName("Ort")->SetAsString("Bremen");
            theirs->Post();
        }
        // Started after the other side has stored its change, so the post meets that change from
        // inside the transaction.
        if (c.inTransaction)
            db->StartTransaction();
        auto e = Raised<EDIZEngineError>([&] { mine->Post(); });
        EXPECT_EQ(e.ErrorCode(), c.code);
        EXPECT_EQ(mine->State(), data::dsEdit);
        EXPECT_EQ(mine->FieldByName("Ort")->AsString(), "Kiel");
        mine->Cancel();
        if (c.inTransaction) {
            // Brandt was touched by nobody else. Storing it after the refused post shows that the
            // transaction is still usable and that its commit keeps this change.
            mine->Last();
            mine->Edit();
            mine->FieldByName("Ort")->SetAsString("Hamburg");
            mine->Post();
            db->Commit(true);
        }
        theirs->Refresh();
        theirs->First();
        // Where Albers was changed, it is still the first record and has to be passed. Where it
        // was deleted, First already stands on Brandt.
        if (!c.deleted) {
            EXPECT_EQ(theirs->FieldByName("Name")->AsString(), "Albers");
            EXPECT_EQ(theirs->FieldByName("Ort")->AsString(), "Bremen");
            theirs->Next();
        }
        EXPECT_EQ(theirs->FieldByName("Name")->AsString(), "Brandt");
        EXPECT_EQ(theirs->FieldByName("Ort")->AsString(), c.inTransaction ? "Hamburg" : "Ort2");
        // The next case starts from an empty table.
        theirs->Close();
        mine->First();
        // Each delete leaves the dataset on the following record, so a Next here would skip every
        // other one. The loop ends when the table is empty.
        while (!mine->Eof())
            mine->Delete();
    }
}

TEST_F(DataSetTest, AReadOnlyDatasetRefusesChanges)
{
    auto t = Table();
    t->Open();
    Fill(*t, {"Albers"});
    t->Close();
    t->SetReadOnly(true);
    t->Open();
    EXPECT_FALSE(t->CanModify());
    EXPECT_THROW(t->Edit(), rtl::EDatabaseError);
    EXPECT_THROW(t->Append(), rtl::EDatabaseError);
    // Two guards with separate codes: 10107 comes from the dataset's own call, 10106 from the
    // stream's constructor when it is used directly.
    EXPECT_EQ(NativeCode([&] { t->CreateBlobStream(t->FieldByName("Notiz"), data::bmWrite); }), 10107);
    EXPECT_EQ(NativeCode([&] { TDIZBLOBStream s(t->FieldByName("Notiz"), data::bmWrite); }), 10106);
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Albers");
}

class MultiUserTest : public DataSetTest {
protected:
    // Both components are switched to multi-user before any dataset opens through them, so each
    // test has two users of one file from its first step.
    void SetUp() override
    {
        DataSetTest::SetUp();
        db->SetMultiUser(true);
        other = std::make_unique<TDIZDatabase>(nullptr);
        other->SetDatabaseName("Zweite");
        other->SetDatabaseFileName(path);
        other->SetMultiUser(true);
    }
    void TearDown() override
    {
        // The second user goes first, while the first component and the directory of the file are
        // still there.
        other.reset();
        DataSetTest::TearDown();
    }
    rtl::FakeWaitServices fake;
    // Refers to fake, so it has to be declared after it: members are destroyed in reverse order,
    // and the reference must not outlive its object.
    rtl::ScopedWaitServices scoped {fake};
    std::unique_ptr<TDIZDatabase> other;
};

TEST_F(MultiUserTest, ARecordLockedByAnotherSessionRaisesTheEngineError)
{
    auto mine = Table();
    mine->Open();
    Fill(*mine, {"Albers"});
    auto theirs = Table();
    theirs->SetDatabaseName("Zweite");
    theirs->Open();
    ASSERT_EQ(theirs->RecordCount(), 1);
    // Takes the record's lock and keeps it until the post further down.
    theirs->Edit();
    theirs->FieldByName("Ort")->SetAsString("Bremen");

    std::vector<int> seen;
    mine->OnEditError = [&](data::TDataSet&, rtl::EDatabaseError& e, data::TDataAction& action) {
        auto* engineError = dynamic_cast<EDIZEngineError*>(&e);
        seen.push_back(engineError ? engineError->ErrorCode() : 0);
        action = data::daFail;
    };
    mine->First();
    auto e = Raised<EDIZEngineError>([&] { mine->Edit(); });
    EXPECT_EQ(e.ErrorCode(), CursorResultRecordLocked);
    EXPECT_STREQ(e.what(), "Dezadore Engine Error # -12 Record is locked");
    EXPECT_EQ(seen, std::vector<int> {-12}) << "OnEditError sees the engine error";
    EXPECT_EQ(mine->State(), data::dsBrowse);

    theirs->Post();
    // The post freed the lock but also changed the record. Without this refresh the edit would be
    // refused as changed by another user, as EditingARecordChangedElsewhereRaisesAndStaysInBrowse
    // shows.
    mine->Refresh();
    mine->Edit();  // free again
    EXPECT_EQ(mine->FieldByName("Ort")->AsString(), "Bremen");
    mine->Cancel();
}

// A record read that another session's write lock refuses is that lock's
// "Table is locked", also where the dataset would otherwise go on to the
// record beside it (the refresh after a post, Refresh): it never stands on
// another record as if it were the one it was on.
TEST_F(MultiUserTest, AReadRefusedByAWriteLockRaisesInsteadOfMovingToAnotherRecord)
{
    auto mine = Table();
    mine->Open();
    Fill(*mine, {"Albers", "Brandt", "Claasen"});
    mine->First();
    // The middle one of three records has a neighbour on each side, so a wrong move in either
    // direction would give another name than "Brandt".
    mine->Next();
    ASSERT_EQ(mine->FieldByName("Name")->AsString(), "Brandt");
    auto theirs = Table();
    theirs->SetDatabaseName("Zweite");
    theirs->Open();
    // Set directly on the other user's cursor and held until UnlockTable, so the refusal does not
    // depend on the timing of two writers.
    ASSERT_TRUE(theirs->Handle()->LockTable(TDIZLockType::ltRW, 1, 0, true));
    auto e = Raised<EDIZEngineError>([&] { mine->Refresh(); });
    EXPECT_EQ(e.ErrorCode(), CursorResultTableLocked);
    theirs->Handle()->UnlockTable(TDIZLockType::ltRW, false);
    mine->Refresh();
    EXPECT_EQ(mine->FieldByName("Name")->AsString(), "Brandt");
}

// A Locate that another session's write lock refuses is that lock's error,
// not "not found": a caller would take the record for missing.
TEST_F(MultiUserTest, ALocateRefusedByAWriteLockRaisesInsteadOfNotFound)
{
    auto mine = Table();
    mine->Open();
    Fill(*mine, {"Albers", "Brandt", "Claasen"});
    mine->First();
    auto theirs = Table();
    theirs->SetDatabaseName("Zweite");
    theirs->Open();
    ASSERT_TRUE(theirs->Handle()->LockTable(TDIZLockType::ltRW, 1, 0, true));
    EXPECT_THROW(mine->Locate("Name", rtl::Variant(std::string("Brandt")), {}), EDIZException);
    theirs->Handle()->UnlockTable(TDIZLockType::ltRW, false);
    // The same search succeeds once the lock is gone, so the exception came from the lock and not
    // from the search itself.
    ASSERT_TRUE(mine->Locate("Name", rtl::Variant(std::string("Brandt")), {}));
    EXPECT_EQ(mine->FieldByName("Name")->AsString(), "Brandt");
}

TEST_F(MultiUserTest, EditingARecordChangedElsewhereRaisesAndStaysInBrowse)
{
    auto mine = Table();
    mine->Open();
    Fill(*mine, {"Albers"});
    auto theirs = Table();
    theirs->SetDatabaseName("Zweite");
    theirs->Open();
    theirs->Edit();
    theirs->FieldByName("Ort")->SetAsString("Bremen");
    theirs->Post();

    // In multi-user mode the changed record is noticed when the edit begins; in single-user mode,
    // in the earlier test, it was noticed at the post. Nothing has been typed yet, so nothing is
    // lost.
    auto e = Raised<EDIZEngineError>([&] { mine->Edit(); });
    EXPECT_EQ(e.ErrorCode(), CursorResultUpdateChangedByOther);
    EXPECT_EQ(mine->State(), data::dsBrowse);
    mine->Refresh();
    mine->Edit();
    EXPECT_EQ(mine->FieldByName("Ort")->AsString(), "Bremen");
    mine->Cancel();
}

TEST_F(MultiUserTest, ADeleteOfARecordLockedElsewhereFailsAndChangesNothing)
{
    auto mine = Table();
    mine->Open();
    Fill(*mine, {"Albers"});
    auto theirs = Table();
    theirs->SetDatabaseName("Zweite");
    theirs->Open();

    mine->First();
    // The lock is on the side that edits, and the other side's delete is refused. The edit itself
    // is not disturbed and posts normally below.
    mine->Edit();
    mine->FieldByName("Ort")->SetAsString("Kiel");
    theirs->First();
    EXPECT_THROW(theirs->Delete(), EDIZEngineError);
    EXPECT_EQ(theirs->RecordCount(), 1);
    mine->Post();
    EXPECT_EQ(mine->State(), data::dsBrowse);
    theirs->Refresh();
    EXPECT_EQ(theirs->FieldByName("Ort")->AsString(), "Kiel");
}

TEST_F(MultiUserTest, ABlobOfARecordDeletedElsewhereRefreshesTheDataset)
{
    auto mine = Table();
    mine->Open();
    Fill(*mine, {"Albers", "Meier"});
    mine->First();
    mine->Edit();
    mine->FieldByName("Notiz")->SetAsString("Text");
    mine->Post();
    auto theirs = Table();
    theirs->SetDatabaseName("Zweite");
    theirs->Open();
    theirs->First();
    theirs->Delete();

    // The cursor gives no stream for a record it cannot read any more: the
    // stream is empty and the dataset shows what is stored now.
    auto s = mine->CreateBlobStream(mine->FieldByName("Notiz"), data::bmRead);
    // A stream object is handed out even then, with no engine stream behind it. Reading and
    // writing through it move 0 bytes instead of raising.
    EXPECT_EQ(static_cast<TDIZBLOBStream*>(s.get())->BLOBStream(), nullptr);
    char c;
    EXPECT_EQ(s->Read(&c, 1), 0);
    EXPECT_EQ(s->Write("x", 1), 0);
    EXPECT_EQ(mine->RecordCount(), 1);
    EXPECT_EQ(mine->FieldByName("Name")->AsString(), "Meier");
}

// --- the record read back after a post ---------------------------------------------------------

// A table without BLOB fields (its records are stored as their buffers'
// bytes), with an autoincrement field, a default and a case-blind index: a
// post's read-back must show the record as stored, in its place.  Single
// user, and multi-user inside a transaction (no other process can write).
class PostedRecordTest : public MultiUserTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        MultiUserTest::SetUp();
        // The base fixture has just switched multi-user on, so the parameter has to be applied
        // after it to have an effect.
        db->SetMultiUser(GetParam());
    }
    void CreateExtraTables(TDIZLocalSession& creator) override
    {
        TDIZFieldDefs fields;
        records_test::DefineFields(fields, {{"Nr", aftAutoInc}, {"Name", aftString, 20}, {"Menge", aftInteger}});
        TDIZVariant five;
        five.SetAsInteger(5);
        // Number 2 counted from 0 is "Menge". Every record that does not set it is stored with 5,
        // which the dataset can only show by reading the record back.
        fields.GetFieldDef(2)->SetDefaultValue(five);
        TDIZIndexDefs indexes;
        cursor_test::AddIndexDef(indexes, "IX_NAME", "Name");
        cursor_test::CreateTable(creator, "Posten", fields, indexes);
    }
    // Appends name; Menge keeps its default unless one is given.
    static void Add(TestTable& t, const std::string& name, int menge = 0)
    {
        // A menge of 0 means that none was given, so this helper cannot store a zero.
        t.Append();
        t.FieldByName("Name")->SetAsString(name);
        if (menge != 0)
            t.FieldByName("Menge")->SetAsInteger(menge);
        t.Post();
    }
    // "Nr/Name/Menge" of the current record.
    static std::string Current(TestTable& t)
    {
        return t.FieldByName("Nr")->AsString() + "/" + t.FieldByName("Name")->AsString() + "/" +
               t.FieldByName("Menge")->AsString();
    }
};

INSTANTIATE_TEST_SUITE_P(SingleAndMultiUser, PostedRecordTest, testing::Bool());

TEST_P(PostedRecordTest, APostedRecordShowsItsStoredValuesInItsPlace)
{
    auto t = Table("Posten", "IX_NAME");
    t->Open();
    db->StartTransaction();
    // Each post shows the autoincrement value, the default and the record's
    // place in the case-blind order.
    struct Case {
        const char* name;
        int menge;
        const char* shown;
        int recNo;
    };
    // The record numbers follow the index as it grows: beta is alone at 1, Alpha goes before it to
    // 1, Gamma behind both to 3, and delta between beta and Gamma to 3.
    for (const Case& c : std::vector<Case> {{"beta", 0, "1/beta/5", 1},
                                            {"Alpha", 7, "2/Alpha/7", 1},
                                            {"Gamma", 0, "3/Gamma/5", 3},
                                            {"delta", 0, "4/delta/5", 3}}) {
        Add(*t, c.name, c.menge);
        EXPECT_EQ(Current(*t), c.shown);
        EXPECT_EQ(t->RecNo(), c.recNo) << c.name;
    }
    // The neighbours are those of the index.
    t->Prior();
    EXPECT_EQ(Current(*t), "1/beta/5");
    // From beta over delta to Gamma.
    t->Next();
    t->Next();
    EXPECT_EQ(Current(*t), "3/Gamma/5");

    // The record shown after a post is the stored one: an edit of it finds
    // nothing changed by another user, also right after the post.
    Add(*t, "epsilon");
    t->Edit();
    t->FieldByName("Menge")->SetAsInteger(9);
    t->Post();
    EXPECT_EQ(Current(*t), "5/epsilon/9");
    // Removes epsilon again, so the four records of the table above are what the reopened dataset
    // has to show.
    t->Delete();
    db->Commit();

    t->Close();
    t->Open();
    // An order by character codes would put Gamma before beta and delta; this one ignores case.
    EXPECT_EQ(Names(*t), (std::vector<std::string> {"Alpha", "beta", "delta", "Gamma"}));
    EXPECT_TRUE(t->Locate("Name", rtl::Variant("delta"), {}));
    EXPECT_EQ(Current(*t), "4/delta/5");
}

TEST_P(PostedRecordTest, ARecordChangedBeforeTheReadBackShowsAsChanged)
{
    auto t = Table("Posten");
    auto other = Table("Posten");
    t->Open();
    other->Open();
    db->StartTransaction();
    // Between the post and its read-back, another dataset of the session
    // changes the new record.
    data::TDataSource source;
    // Attached before the handler is assigned, so the dataset's present browse state cannot use up
    // the single change.
    source.SetDataSet(t.get());
    bool change = true;
    source.OnStateChange = [&](data::TComponent&) {
        // The state is tested first: on the switch to insert the right side is not evaluated and
        // the flag stays set. exchange then clears it while returning the old value, so the
        // handler acts once, on the return to browse.
        if (t->State() != data::dsBrowse || !std::exchange(change, false))
            return;
        other->Refresh();
        // Failing here only leaves the handler; the test goes on, and the check of the final value
        // then fails too.
        ASSERT_TRUE(other->Locate("Name", rtl::Variant("neu"), {}));
        other->Edit();
        other->FieldByName("Menge")->SetAsInteger(42);
        other->Post();
    };
    Add(*t, "neu");
    EXPECT_FALSE(change);
    // 42 instead of the default 5: the read-back has to take the record from the table and must
    // not assume that its own posted copy is still current.
    EXPECT_EQ(Current(*t), "1/neu/42");
    db->Commit();
}

TEST_P(PostedRecordTest, APostedRecordOutsideTheFilterIsNotShown)
{
    auto t = Table("Posten");
    t->Open();
    db->StartTransaction();
    Add(*t, "a");
    t->SetFilter("Menge > 3");
    t->SetFilteredProp(true);
    Add(*t, "b", 1);
    // The new record is stored with 1, which the filter refuses, so the dataset goes to the one
    // record it may show. That one has the default 5.
    EXPECT_EQ(Current(*t), "1/a/5");
    EXPECT_EQ(t->RecordCount(), 1);
    db->Commit();
}

// --- events ---------------------------------------------------------------------------------

TEST_F(DataSetTest, EventsRunInThePlatformsOrder)
{
    // The same steps on an engine table and on the platform's in-memory
    // dataset give the same events.
    using data::testing::Log;
    // Takes the platform's base class, so both datasets run exactly the same calls. It starts
    // empty and deletes the one record it stored, so it ends empty as well.
    auto script = [](data::TDataSet& ds) {
        ds.Append();
        ds.FieldByName("Name")->SetAsString("A");
        ds.Post();
        ds.Append();
        ds.FieldByName("Name")->SetAsString("B");
        ds.Cancel();
        ds.First();
        ds.Edit();
        ds.FieldByName("Name")->SetAsString("C");
        ds.Post();
        ds.Edit();
        ds.Cancel();
        ds.Insert();
        ds.Cancel();
        ds.Delete();
    };
    // Declared outside the blocks, because a dataset that is closed at the end of its block may
    // still write events into its log.
    Log engineLog, platformLog;
    {
        auto t = Table();
        t->Open();
        data::testing::TraceEvents(*t, engineLog);
        script(*t);
    }
    {
        data::TClientDataSet c;
        c.FieldDefs().Add("Name", data::ftString, 40);
        c.CreateDataSet();
        data::testing::TraceEvents(c, platformLog);
        script(c);
    }
    EXPECT_EQ(engineLog, platformLog);
    // Two empty logs would also be equal, so at least one event is asked for.
    EXPECT_FALSE(engineLog.empty());
}

// --- filters and searches -----------------------------------------------------------------

TEST_F(DataSetTest, FilterTextAndOnFilterRecordSelectRecords)
{
    auto t = Table("Kunden", "IX_NAME");
    t->Open();
    Fill(*t, {"Albers", "Meier", "Müller", "Zander"});

    t->SetFilter("Name = 'M*'");
    EXPECT_EQ(Names(*t).size(), 4u) << "not filtered yet";
    t->SetFilteredProp(true);
    EXPECT_EQ(Names(*t), (std::vector<std::string> {"Meier", "Müller"}));
    t->SetFilterOptionsProp(data::TFilterOptions {data::foNoPartialCompare});
    EXPECT_TRUE(Names(*t).empty()) << "the asterisk is taken literally";
    // The new set replaces the former one as a whole, so partial comparison is allowed again at
    // the same time.
    t->SetFilterOptionsProp(data::TFilterOptions {data::foCaseInsensitive});
    t->SetFilter("Name = 'meier'");
    EXPECT_EQ(Names(*t), (std::vector<std::string> {"Meier"}));

    // A text that does not parse raises and keeps the filter in force.
    EXPECT_THROW(t->SetFilter("Name = = 'x'"), EDIZException);
    EXPECT_EQ(t->Filter(), "Name = 'meier'");
    EXPECT_EQ(Names(*t), (std::vector<std::string> {"Meier"}));

    // The handler alone, with an empty text.
    t->SetFilter("");
    t->SetOnFilterRecordProp(
        [](data::TDataSet& ds, bool& accept) { accept = ds.FieldByName("Name")->AsString().size() == 6; });
    EXPECT_EQ(Names(*t), (std::vector<std::string> {"Albers", "Zander"}));  // "Müller" has 7 bytes
    t->SetFilteredProp(false);
    EXPECT_EQ(Names(*t).size(), 4u);

    // Filtering with a text that does not parse raises and leaves the
    // dataset unfiltered.
    t->SetOnFilterRecordProp(nullptr);
    // With filtering off the faulty text is accepted unread; the error comes when the filter is
    // switched on in the next line.
    t->SetFilter("Name = = 'x'");
    EXPECT_THROW(t->SetFilteredProp(true), EDIZException);
    EXPECT_FALSE(t->Filtered());
    EXPECT_EQ(Names(*t).size(), 4u);
}

TEST_F(DataSetTest, AFilterHandlerThatRaisesIsReportedNotThrown)
{
    auto t = Table("Kunden", "IX_NAME");
    t->Open();
    Fill(*t, {"Albers", "Meier"});
    std::vector<std::string> reported;
    // The handler is process-wide and refers to a local vector, so it is taken back below before
    // the vector goes.
    data::SetApplicationExceptionHandler([&](const std::exception& e) { reported.push_back(e.what()); });
    t->SetOnFilterRecordProp([](data::TDataSet& ds, bool& accept) {
        if (ds.FieldByName("Name")->AsString() == "Meier") {
            // The verdict is set before the exception, and the record stays hidden although the
            // handler did not end normally.
            accept = false;
            throw rtl::Exception("kaputt");
        }
    });
    t->SetFilteredProp(true);
    EXPECT_EQ(Names(*t), (std::vector<std::string> {"Albers"}));
    data::SetApplicationExceptionHandler(nullptr);
    // The number of reports is left open, since the handler may be asked about a record more than
    // once.
    EXPECT_FALSE(reported.empty());
    EXPECT_EQ(reported[0], "kaputt");

    // A handler that leaves Accept alone accepts every record.
    t->SetOnFilterRecordProp([](data::TDataSet&, bool&) {});
    EXPECT_EQ(Names(*t).size(), 2u);
    t->SetFilteredProp(true);  // unchanged: still moves to the first record
    EXPECT_TRUE(t->Bof());
}

TEST_F(DataSetTest, FindFirstAndFindNextSearchWithTheFilterSettingsOfAnUnfilteredDataset)
{
    auto t = Table("Kunden", "IX_NAME");
    t->Open();
    Fill(*t, {"Albers", "Meier", "Müller", "Zander"});
    t->SetFilter("Name = 'M*'");
    ASSERT_TRUE(t->FindFirst());
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Meier");
    ASSERT_TRUE(t->FindNext());
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Müller");
    // After Müller only Zander is left, which does not match. Found turns false and the record
    // stays, so the following FindPrior starts from Müller and reaches Meier.
    EXPECT_FALSE(t->FindNext());
    EXPECT_FALSE(t->Found());
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Müller") << "not found: the dataset stays";
    ASSERT_TRUE(t->FindPrior());
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Meier");
    ASSERT_TRUE(t->FindLast());
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Müller");
    EXPECT_FALSE(t->Filtered());
    EXPECT_EQ(t->RecordCount(), 4) << "the dataset stays unfiltered";

    // The record handler takes part in the search as well.
    t->SetFilter("");
    t->SetOnFilterRecordProp(
        [](data::TDataSet& ds, bool& accept) { accept = ds.FieldByName("Name")->AsString() == "Zander"; });
    // With the filter text empty the handler decides alone, and only for the search: the list in
    // the last line is complete again.
    ASSERT_TRUE(t->FindFirst());
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Zander");
    EXPECT_EQ(Names(*t).size(), 4u);
}

TEST_F(DataSetTest, LocateAndLookup)
{
    auto t = Table("Kunden", "IX_NAME");
    t->Open();
    Fill(*t, {"Albers", "Meier", "Müller", "Zander"});
    std::vector<std::string> events;
    t->BeforeScroll = [&](data::TDataSet&) { events.push_back("BeforeScroll"); };
    t->AfterScroll = [&](data::TDataSet&) { events.push_back("AfterScroll"); };

    t->First();
    // Drops the events of First, so the list holds only what Locate causes.
    events.clear();
    EXPECT_TRUE(t->Locate("Name", rtl::Variant("Müller"), {}));
    EXPECT_EQ(t->FieldByName("Ort")->AsString(), "Ort3");
    EXPECT_EQ(events, (std::vector<std::string> {"BeforeScroll", "AfterScroll"}));
    EXPECT_TRUE(
        t->Locate("Name", rtl::Variant("za"), data::TLocateOptions {data::loCaseInsensitive, data::loPartialKey}));
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Zander");
    events.clear();
    EXPECT_FALSE(t->Locate("Name", rtl::Variant("Nobody"), {}));
    // The event before the move comes in any case, since the search has not run yet; the one after
    // it needs a move, which a miss does not make.
    EXPECT_EQ(events, (std::vector<std::string> {"BeforeScroll"}));
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Zander");
    // Both values have to match: Meier was second in the filled list and so has "Ort2".
    EXPECT_TRUE(t->Locate("Name;Ort", rtl::VarArrayOf({rtl::Variant("Meier"), rtl::Variant("Ort2")}), {}));
    EXPECT_EQ(t->RecNo(), 2);

    t->Last();
    rtl::Variant ort = t->Lookup("Name", rtl::Variant("Albers"), "Ort");
    EXPECT_EQ(ort.ToString(), "Ort1");
    rtl::Variant both = t->Lookup("Name", rtl::Variant("Meier"), "Nr;Ort");
    // Several result fields come as an array in the order they were asked for, counted from 0, so
    // 1 is "Ort".
    EXPECT_EQ(rtl::VarArrayGet(both, {1}).ToString(), "Ort2");
    EXPECT_TRUE(t->Lookup("Name", rtl::Variant("Nobody"), "Ort").IsNull());
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Zander") << "Lookup does not move";
    // Zander is last, so one step must end at Eof. Had the lookup left the cursor on Meier, there
    // would be a next record.
    t->Next();
    EXPECT_TRUE(t->Eof());

    t->Close();
    EXPECT_EQ(NativeCode([&] { t->Locate("Name", rtl::Variant("x"), {}); }), 10271);
}

// --- BLOB streams ----------------------------------------------------------------------------

TEST_F(DataSetTest, MemoTextGoesThroughTheBlobStream)
{
    auto t = Table();
    t->Open();
    Fill(*t, {"Albers"});
    data::TField* notiz = t->FieldByName("Notiz");
    EXPECT_TRUE(notiz->IsNull());

    EXPECT_EQ(NativeCode([&] { t->CreateBlobStream(notiz, data::bmWrite); }), 10111) << "browse state";

    std::vector<std::string> changes;
    notiz->OnChange = [&](data::TField& f) { changes.push_back(f.FieldName()); };
    t->Edit();
    const std::string text = "Grüße aus Köln – ½ € ✓";
    {
        // The block ends the stream: the change event, the modified mark and the new value are
        // checked only after it.
        auto s = t->CreateBlobStream(notiz, data::bmWrite);
        ASSERT_NE(dynamic_cast<TDIZBLOBStream*>(s.get()), nullptr);
        EXPECT_EQ(s->Write(text.data(), 0), 0);
        s->WriteBuffer(text.data(), int64_t(text.size()));
        EXPECT_TRUE(changes.empty()) << "the change is told when the stream goes";
    }
    EXPECT_EQ(changes, std::vector<std::string> {"Notiz"});
    EXPECT_TRUE(notiz->Modified);
    EXPECT_EQ(notiz->AsString(), text) << "the edit buffer serves the new value";
    t->Post();
    t->Close();
    t->Open();
    EXPECT_EQ(t->FieldByName("Notiz")->AsString(), text);
    EXPECT_EQ(t->FieldByName("Notiz")->Text(), text);

    // A write stream empties the BLOB even when nothing is written; an edit
    // that is cancelled keeps the stored value.
    t->Edit();
    {
        // Nothing is written on purpose; opening for writing is enough to make the value null in
        // the edit buffer.
        auto s = t->CreateBlobStream(t->FieldByName("Notiz"), data::bmWrite);
    }
    EXPECT_TRUE(t->FieldByName("Notiz")->IsNull());
    t->Cancel();
    EXPECT_EQ(t->FieldByName("Notiz")->AsString(), text);

    // Reading in browse: seek, size, partial reads; nothing marked.
    t->FieldByName("Notiz")->Modified = false;
    auto s = t->CreateBlobStream(t->FieldByName("Notiz"), data::bmRead);
    EXPECT_EQ(s->Size(), int64_t(text.size()));
    // "Grüße" takes 7 bytes, because ü and ß have two each, so position 7 is the space behind it
    // and the three bytes are a space, \"a\" and \"u\".
    s->SetPosition(7);
    char buf[4] = {};
    EXPECT_EQ(s->Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), text.substr(7, 3));
    s.reset();
    EXPECT_FALSE(t->FieldByName("Notiz")->Modified);
}

TEST_F(DataSetTest, BlobStreamsOfNewRecordsAndEmptyDatasets)
{
    auto t = Table();
    t->Open();
    // An empty dataset: a read stream over no record, empty.
    {
        auto s = t->CreateBlobStream(t->FieldByName("Notiz"), data::bmRead);
        EXPECT_EQ(s->Size(), 0);
    }
    EXPECT_TRUE(t->FieldByName("Notiz")->IsNull());

    // In the insert state the streams serve the new record's value.
    t->Append();
    t->FieldByName("Name")->SetAsString("Neu");
    t->FieldByName("Notiz")->SetAsString("erste Zeile");
    EXPECT_EQ(t->FieldByName("Notiz")->AsString(), "erste Zeile");
    t->Post();
    EXPECT_EQ(t->FieldByName("Notiz")->AsString(), "erste Zeile");

    // A read-write stream that writes nothing marks nothing.
    int changes = 0;
    t->FieldByName("Notiz")->OnChange = [&](data::TField&) { ++changes; };
    t->Edit();
    t->FieldByName("Notiz")->Modified = false;
    {
        auto s = t->CreateBlobStream(t->FieldByName("Notiz"), data::bmReadWrite);
        // Writing no bytes does not count as a change, so the stream leaves neither a mark nor an
        // event when it goes.
        EXPECT_EQ(s->Write("x", 0), 0);
        EXPECT_EQ(s->Size(), int64_t(std::string("erste Zeile").size()));
    }
    EXPECT_FALSE(t->FieldByName("Notiz")->Modified);
    EXPECT_EQ(changes, 0);
    {
        auto s = t->CreateBlobStream(t->FieldByName("Notiz"), data::bmReadWrite);
        // The stream starts at the beginning, so the position goes behind the 11 bytes present.
        // With the 8 new ones the value has 19.
        s->Seek(0, rtl::soEnd);
        s->WriteBuffer(", zweite", 8);
    }
    EXPECT_EQ(changes, 1);
    t->Post();
    EXPECT_EQ(t->FieldByName("Notiz")->AsString(), "erste Zeile, zweite");
}

TEST_F(DataSetTest, LargeBlobValuesSurviveInsertAndReopen)
{
    // 3,145,745 bytes, 17 more than a round 3 MiB, so the value does not end on a round boundary.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    uint32_t x = 7;
    // A fixed rule with a fixed start gives the same varied bytes in each run. Zero bytes are
    // among what it can give, so the value is not handled as terminated text.
    for (auto& c : big) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    {
        auto t = Table();
        t->Open();
        t->Append();
        t->FieldByName("Name")->SetAsString("Groß");
        {
            auto s = t->CreateBlobStream(t->FieldByName("Notiz"), data::bmWrite);
            // 31 pieces of 100,000 bytes and a last one of 45,745, so the value has to grow over
            // many writes.
            for (size_t at = 0; at < big.size(); at += 100000)
                s->WriteBuffer(big.data() + at, int64_t(std::min<size_t>(100000, big.size() - at)));
        }
        t->Post();
        // Truncating in an edit keeps only the head.
        t->Edit();
        {
            auto s = t->CreateBlobStream(t->FieldByName("Notiz"), data::bmReadWrite);
            // Truncate cuts at the current position, so bytes 0 to 999 stay.
            s->SetPosition(1000);
            static_cast<TDIZBLOBStream*>(s.get())->Truncate();
        }
        t->Post();
        EXPECT_EQ(t->FieldByName("Notiz")->AsString(), big.substr(0, 1000));
        t->Edit();
        t->FieldByName("Notiz")->SetAsString(big);
        t->Post();
    }
    auto t = Table();
    t->Open();
    EXPECT_EQ(t->FieldByName("Notiz")->AsString(), big);
    TDIZVariant v;
    t->GetFieldValue(v, t->FieldByName("Notiz")->FieldNo() - 1, false);
    // Has to hold before memcmp, which would otherwise read past the end of a shorter value.
    ASSERT_EQ(v.DataSize(), int32_t(big.size()));
    EXPECT_EQ(0, std::memcmp(v.pData(), big.data(), big.size()));
}

TEST_F(DataSetTest, AStreamOutlivingItsCursorBecomesEmpty)
{
    auto t = Table();
    t->Open();
    Fill(*t, {"Albers"});
    t->Edit();
    t->FieldByName("Notiz")->SetAsString("alt");
    t->Post();
    // No edit is running, so closing the dataset has nothing to cancel and concerns the stream
    // alone.
    auto s = t->CreateBlobStream(t->FieldByName("Notiz"), data::bmRead);
    auto* component = static_cast<TDIZBLOBStream*>(s.get());
    EXPECT_NE(component->BLOBStream(), nullptr);
    t->Close();  // the cursor goes and closes its streams
    EXPECT_EQ(component->BLOBStream(), nullptr);
    char c;
    EXPECT_EQ(s->Read(&c, 1), 0);
    s.reset();  // nothing to close any more
}

// --- calculated fields ---------------------------------------------------------------------

TEST_F(DataSetTest, CalculatedFieldsLiveInTheirAreaOfTheBuffer)
{
    auto t = Table("Kunden", "IX_NAME");
    // Persistent fields with a calculated one.
    for (const char* n : {"Nr", "Name", "Ort"}) {
        data::TField* f = n == std::string("Nr") ? static_cast<data::TField*>(new data::TAutoIncField(t.get()))
                                                 : new data::TStringField(t.get());
        f->SetFieldName(n);
        // The names are compared as std::string because n is a plain pointer. Name gets 60 against
        // a column of 40, which the end of this test needs; Ort matches its column.
        if (n != std::string("Nr"))
            f->SetSize(n == std::string("Name") ? 60 : 30);
        f->SetDataSet(t.get());
    }
    auto* calc = new data::TStringField(t.get());
    calc->SetFieldName("Anzeige");
    // Enough for the longest result: 40 bytes of name, 2 of separator and 30 of place make 72.
    calc->SetSize(90);
    calc->SetFieldKind(data::fkCalculated);
    calc->SetDataSet(t.get());
    auto* wide = new data::TWideStringField(t.get());
    wide->SetFieldName("Breit");
    wide->SetSize(20);
    wide->SetFieldKind(data::fkCalculated);
    wide->SetDataSet(t.get());
    // "Breit" reads its own value before writing it. It stays \"Ω \" only if the calculated area
    // is cleared before each calculation; otherwise the text would grow with every pass.
    t->OnCalcFields = [](data::TDataSet& ds) {
        ds.FieldByName("Anzeige")->SetAsString(ds.FieldByName("Name")->AsString() + ", " +
                                               ds.FieldByName("Ort")->AsString());
        ds.FieldByName("Breit")->SetAsWideString(u"Ω " + ds.FieldByName("Breit")->AsWideString());
    };
    t->Open();
    Fill(*t, {"Meier", "Albers"});
    t->First();
    EXPECT_EQ(t->FieldByName("Anzeige")->AsString(), "Albers, Ort2");
    EXPECT_EQ(t->FieldByName("Breit")->AsWideString(), u"Ω ");
    t->Next();
    EXPECT_EQ(t->FieldByName("Anzeige")->AsString(), "Meier, Ort1");
    // The calculated field is worked out for the record found, in a buffer other than the current
    // one, so the next line still shows Meier's value.
    EXPECT_EQ(t->Lookup("Name", rtl::Variant("Albers"), "Anzeige").ToString(), "Albers, Ort2");
    EXPECT_EQ(t->FieldByName("Anzeige")->AsString(), "Meier, Ort1");

    // The persistent Name field is wider than its column (40 bytes): a
    // longer text ends at the column's last whole character.
    std::string umlauts;
    for (int i = 0; i < 25; ++i)
        umlauts += "Ä";
    t->Edit();
    // 25 letters of 2 bytes each make 50 bytes, which fit the field of 60 but not the column of
    // 40; 20 letters are stored.
    t->FieldByName("Name")->SetAsString(umlauts);
    t->Post();
    EXPECT_EQ(t->FieldByName("Name")->AsString(), umlauts.substr(0, 40));
}

TEST_F(DataSetTest, APersistentFieldNarrowerThanItsColumnEndsAtAWholeCharacter)
{
    {
        auto t = Table();
        t->Open();
        t->Append();
        t->FieldByName("Name")->SetAsString("ÄÄÄÄ");  // 8 bytes in a column of 40
        t->FieldByName("Ort")->SetAsString("Köln");
        t->Post();
    }
    // Fields made when the columns were narrower: the stored text is read
    // up to the field's last whole character, with its terminator.
    struct Case {
        int size;
        std::string name;
    };
    // Each Ä takes 2 bytes, so a field of 5 has room for two and leaves one byte unused, a field
    // of 3 holds one, and a field of 1 none at all.
    for (const Case& c : {Case {5, "ÄÄ"}, Case {4, "ÄÄ"}, Case {3, "Ä"}, Case {1, ""}, Case {8, "ÄÄÄÄ"}}) {
        SCOPED_TRACE(c.size);
        auto t = Table();
        auto* nr = new data::TAutoIncField(t.get());
        nr->SetFieldName("Nr");
        nr->SetDataSet(t.get());
        auto* name = new data::TStringField(t.get());
        name->SetFieldName("Name");
        name->SetSize(c.size);
        name->SetDataSet(t.get());
        t->Open();
        EXPECT_EQ(name->AsString(), c.name);
        // Filled with 0xFF, so a terminator that was not written shows as a byte other than zero
        // right behind the text.
        std::vector<uint8_t> raw(static_cast<size_t>(name->DataSize()), 0xFF);
        ASSERT_TRUE(name->GetData(raw.data()));
        EXPECT_EQ(raw[c.name.size()], 0) << "terminated";
    }
}

TEST_F(DataSetTest, ADatabaseOfTheDefaultSessionMovesToTheNamedSessionItNames)
{
    // A database component created before its session exists stays in the
    // default session; the first dataset of that session that needs it
    // moves it there.
    auto named = std::make_unique<TDIZDatabase>(nullptr);
    named->SetDatabaseName("Lager");
    named->SetDatabaseFileName(path);
    named->SetSessionName("Zweig");
    ASSERT_EQ(named->Session(), DefaultSession());
    TDIZSession session;
    session.SetSessionName("Zweig");
    // Starts out with "Firma" in the default session; database and session name are both replaced
    // before the opening, which is what triggers the move.
    auto t = Table();
    t->SetDatabaseName("Lager");
    t->SetSessionName("Zweig");
    t->Open();
    EXPECT_EQ(t->Database(), named.get());
    EXPECT_EQ(named->Session(), &session);
    EXPECT_EQ(t->DBSession(), &session);
    rtl::TStringList names;
    t->GetDatabaseNameList(names);
    // The list covers the databases of the dataset's own session, so "Firma", which stayed in the
    // default session, is not in it.
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names[0], "Lager");
    t->Close();
    EXPECT_EQ(t->DBSession(), &session) << "by its SessionName when no database is held";
    auto unknown = Table();
    unknown->SetSessionName("Nirgends");
    EXPECT_EQ(NativeCode([&] { unknown->Open(); }), 20002);
}

TEST_F(DataSetTest, RefreshAsksTheRecordHandlerAgain)
{
    auto t = Table("Kunden", "IX_NAME");
    t->Open();
    Fill(*t, {"Albers", "Meier", "Zander"});
    // Captured by reference: assigning it later changes the handler's verdict without the dataset
    // being told, and only the refresh makes it ask again.
    std::string wanted = "Meier";
    t->SetOnFilterRecordProp(
        [&](data::TDataSet& ds, bool& accept) { accept = ds.FieldByName("Name")->AsString() == wanted; });
    t->SetFilteredProp(true);
    EXPECT_EQ(t->RecordCount(), 1);
    wanted = "Zander";
    t->Refresh();
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "Zander");

    // The current record read again into another buffer.
    std::vector<uint8_t> buffer(size_t(t->Handle()->FRecordBufferSize));
    // The target must have the cursor's full buffer size, as the whole record with its bookmark
    // area is written, not just the values.
    EXPECT_TRUE(t->GetCurrentRecord(buffer.data()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()) +
                          t->Handle()->FieldDefs().GetFieldDef(1)->MemoryOffset()),
              "Zander");
}

TEST_F(DataSetTest, CallsThatNeedTheCursorRaiseTheirOwnCodes)
{
    auto t = Table();
    rtl::TStringList names, aliases;
    TDIZVariant v;
    // Closed dataset: each call has a code of its own, so the code alone tells which call lacked
    // its cursor. PSInTransaction is the exception and simply answers false.
    EXPECT_EQ(NativeCode([&] { t->SetSQLFilter(nullptr, nullptr, nullptr); }), 10300);
    EXPECT_EQ(NativeCode([&] { t->ApplyProjection(names, aliases); }), 10320);
    EXPECT_EQ(NativeCode([&] { t->SetFieldValue(v, 0, false); }), 10316);
    EXPECT_EQ(NativeCode([&] { t->CopyFieldValue(0, false, t.get(), 0); }), 10500);
    EXPECT_FALSE(t->PSInTransaction());
    t->Open();
    t->SetSQLFilter(nullptr, nullptr, nullptr);  // removes none: nothing happens
    EXPECT_EQ(t->RecordCount(), 0);
}

TEST_F(DataSetTest, ProviderTransactionsGoThroughTheDatabase)
{
    auto t = Table();
    t->Open();
    EXPECT_TRUE(t->PSIsSQLBased());
    EXPECT_EQ(t->PSGetQuoteChar(), "`");
    EXPECT_FALSE(t->PSInTransaction());
    t->PSStartTransaction();
    // A hold besides the one for being open; it has to go with the end of the transaction,
    // whichever way that ends.
    EXPECT_TRUE(t->DBFlag(dbfProvider));
    EXPECT_TRUE(t->PSInTransaction());
    Fill(*t, {"Albers"});
    t->PSEndTransaction(false);
    EXPECT_FALSE(t->DBFlag(dbfProvider));
    EXPECT_FALSE(t->PSInTransaction());
    // The rollback takes the record out of the table, not out of the dataset's buffers, so it has
    // to read again.
    t->Refresh();
    EXPECT_EQ(t->RecordCount(), 0) << "rolled back";

    // The database closed (and freed) during a provider transaction lets go
    // of the dataset; committing afterwards is refused, not reported done.
    t->PSStartTransaction();
    Fill(*t, {"Brandt"});
    db->Close();
    EXPECT_FALSE(t->Active());
    EXPECT_EQ(t->Database(), nullptr);
    EXPECT_EQ(t->DBFlags(), 0);
    db.reset();
    // The commit is refused because the changes are gone and cannot be stored. Rolling back in the
    // next line is accepted, as its result already holds.
    EXPECT_THROW(t->PSEndTransaction(true), rtl::EDatabaseError);
    t->PSEndTransaction(false);
    EXPECT_FALSE(t->PSInTransaction());

    // Without a handler the answer is false, and of the two actions tried below only uaApplied
    // gives true. The dataset itself stands in for the delta, which these handlers ignore.
    EXPECT_FALSE(t->PSUpdateRecord(TUpdateKind::ukInsert, *t));
    t->OnUpdateRecord = [](data::TDataSet&, TUpdateKind, TUpdateAction& a) { a = TUpdateAction::uaApplied; };
    EXPECT_TRUE(t->PSUpdateRecord(TUpdateKind::ukInsert, *t));
    t->OnUpdateRecord = [](data::TDataSet&, TUpdateKind, TUpdateAction& a) { a = TUpdateAction::uaSkip; };
    EXPECT_FALSE(t->PSUpdateRecord(TUpdateKind::ukDelete, *t));

    // PSReset opens an active dataset again over a new cursor; a closed one
    // stays closed.
    const int handles = t->HandlesCreated;
    t->PSReset();
    EXPECT_FALSE(t->Active());
    EXPECT_EQ(t->HandlesCreated, handles);
    // A new component under the same name is enough: the dataset kept only the name and finds it
    // at the next opening.
    db = std::make_unique<TDIZDatabase>(nullptr);
    db->SetDatabaseName("Firma");
    db->SetDatabaseFileName(path);
    t->Open();
    t->PSReset();
    EXPECT_TRUE(t->Active());
    // One cursor for Open and one for PSReset, which closes and opens again.
    EXPECT_EQ(t->HandlesCreated, handles + 2);
    // "Brandt" was added in the transaction that the closing of the database ended without a
    // commit.
    EXPECT_EQ(t->RecordCount(), 0);
}

}  // namespace
