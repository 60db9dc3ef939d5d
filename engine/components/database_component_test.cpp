/*
 * Runs database components on real files and checks the resulting state, error texts, error codes
 * and engine handles. Most tests take a component from NewDatabase, write its file with
 * CreateDatabase, which leaves it closed, then open it and look either at the component or at the
 * engine session below it. Password prompts, messages and the repair are replaced by lambdas that
 * record their calls, so a test can also prove that nothing was asked. Fake datasets log their
 * names when they are disconnected, which makes the order of a close visible. The last test covers
 * properties set while a component is still loading.
 */
#include "engine/components/database_component.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/base/errors.h"
#include "engine/components/components_test_support.h"
#include "engine/storage/file_format.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using namespace components_test;
using storage_test::ExpectDIZ;

namespace {

using DatabaseTest = EngineTest;

// Marks a closed file as not closed cleanly (the header's write state is
// not 2), optionally with an older format version.
void MarkNotClosedCleanly(const std::string& path, double version = kDatabaseVersion)
{
    // The whole file is read, patched in memory and written back, so callers close the database
    // first; an open one could overwrite the patch or hold stale pages.
    std::vector<uint8_t> file = storage_test::ReadAll(path);
    // Covers both patches below: the version fills bytes 18 to 25 and the write state is byte 42.
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_GT(file.size(), 76u);
    file[42] = 1;
    // Copied bytewise because offset 18 is not aligned for a double. The default argument also
    // puts the current version back into a file that an earlier call marked as 2.98.
    std::memcpy(&file[18], &version, sizeof version);
    storage_test::WriteAll(path, file);
}

// Counts the records as the given session sees them, through a cursor of its own. Passing the
// session lets a test compare the view of a writer with that of a second reader on the same file.
int32_t CountRows(TDIZLocalSession& session, const std::string& table)
{
    cursor_test::RecordCursor c(session, table);
    c.Open();
    return static_cast<int32_t>(c.Ints(0, 1000).size());
}

TEST_F(DatabaseTest, ANewComponentHasTheDocumentedDefaults)
{
    TDIZDatabase db;
    EXPECT_EQ(db.PageSize(), 4096);
    EXPECT_EQ(db.PageCountInExtent(), 8);
    EXPECT_EQ(db.CryptoAlgorithm(), TDIZCryptoAlgorithm::craRijndael_128);
    EXPECT_EQ(db.MaxConnections(), 500);
    EXPECT_TRUE(db.KeepConnection());
    // One expectation for eight flags: it fails when at least one is on, without telling which.
    EXPECT_FALSE(db.MultiUser() || db.Exclusive() || db.ReadOnly() || db.SilentMode() || db.HandleShared() ||
                 db.Temporary() || db.Connected() || db.DisableTempFiles());
    EXPECT_EQ(db.Password(), "");
    EXPECT_EQ(db.Session(), DefaultSession());
    EXPECT_EQ(db.SessionName(), "Default");
    EXPECT_EQ(db.CurrentVersion(), "6.07 ");
    // The setter accepts the text, yet the getter goes on answering the fixed version.
    db.SetCurrentVersion("1.00");
    EXPECT_EQ(db.CurrentVersion(), "6.07 ");
    // ASSERT, because Databases(0) below needs an entry. The constructor alone registered the
    // component; nothing was named or opened.
    ASSERT_EQ(DefaultSession()->DatabaseCount(), 1);
    EXPECT_EQ(DefaultSession()->Databases(0), &db);
}

// The creator gets settings that differ from the defaults, and a second component that knows only
// name, file and password must show them after Open.
TEST_F(DatabaseTest, OpenTakesTheSettingsOfTheFile)
{
    std::unique_ptr<TDIZDatabase> creator(NewDatabase("Neu", "neu.diz"));
    creator->SetPageCountInExtent(16);
    creator->SetCryptoAlgorithm(TDIZCryptoAlgorithm::craBlowfish);
    creator->SetPassword("geheim");
    creator->CreateDatabase();
    EXPECT_FALSE(creator->Connected());
    EXPECT_TRUE(creator->Exists());
    creator.reset();

    TDIZDatabase db;
    db.SetDatabaseName("Alt");
    db.SetDatabaseFileName(dir.File("neu.diz"));
    // The password is the one setting the opener has to bring along; algorithm and page layout are
    // learned from the file.
    db.SetPassword("geheim");
    db.Open();
    EXPECT_TRUE(db.Connected());
    EXPECT_TRUE(DefaultSession()->Active());
    // Before Open these four were 4096, 8, 500 and Rijndael. Afterwards they are the file's 1024,
    // 16, 8 and Blowfish, so an open overwrites the component's own values.
    EXPECT_EQ(db.PageSize(), 1024);
    EXPECT_EQ(db.PageCountInExtent(), 16);
    EXPECT_EQ(db.MaxConnections(), 8);
    EXPECT_EQ(db.CryptoAlgorithm(), TDIZCryptoAlgorithm::craBlowfish);
    // The engine session carries the manager of the session component. SetHandle compares this
    // link when it decides whether a handle belongs to another session.
    EXPECT_EQ(db.Handle()->SessionComponentManager(), DefaultSession()->HandleField());
    EXPECT_EQ(db.GetDBFileConnectionsCount(), 1);
    db.Close();
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.Handle(), nullptr);
    db.SetConnected(true);
    EXPECT_TRUE(db.Connected());
    db.SetConnected(false);
    EXPECT_FALSE(db.Connected());
}

TEST_F(DatabaseTest, OpenRefusesWhatItCannotOpenAndLeavesNoHandle)
{
    TDIZDatabase db;
    db.SetName("DB1");
    // The name is checked before the file: neither is set here, and the missing name is what gets
    // reported. The prefix comes from SetName.
    EXPECT_EQ(ErrorText([&] { db.Open(); }), "DB1: Database name missing");
    db.SetDatabaseName("Daten");
    db.SetDatabaseFileName(dir.File("fehlt.diz"));
    EXPECT_EQ(ErrorText([&] { db.Open(); }), "DB1: Database file '" + dir.File("fehlt.diz") + "' does not exist");
    EXPECT_FALSE(db.Connected());

    // Not a database file.
    storage_test::WriteAll(dir.File("kaputt.diz"), std::vector<uint8_t>(300, 'x'));
    db.SetDatabaseFileName(dir.File("kaputt.diz"));
    // Only a nonzero engine code is required, as the exact code for 300 bytes of garbage is not
    // part of the contract.
    EXPECT_NE(ExpectDIZ([&] { db.Open(); }), 0);
    EXPECT_FALSE(db.Connected());

    // Naming an unknown session is accepted while closed and fails only at Open. The file is
    // missing too, yet 20002 is raised, so the session is resolved before the file is looked for.
    db.SetSessionName("Unbekannt");
    db.SetDatabaseFileName(dir.File("fehlt.diz"));
    EXPECT_EQ(ExpectDIZ([&] { db.Open(); }), 20002);

    // Operations of an open database on a closed one.
    for (auto op : {+[](TDIZDatabase& d) { d.StartTransaction(); }, +[](TDIZDatabase& d) { d.Commit(true); },
                    +[](TDIZDatabase& d) { d.Rollback(); }})
        EXPECT_EQ(ErrorText([&] { op(db); }), "DB1: Cannot perform this operation on a closed database");
}

TEST_F(DatabaseTest, DatabaseNamesAreUniqueInTheirSession)
{
    std::unique_ptr<TDIZDatabase> first(NewDatabase("Daten", "a.diz"));
    TDIZDatabase second;
    // Names are compared without regard to case, while the message quotes the spelling that was
    // asked for. There is no prefix because this component has no Name.
    EXPECT_EQ(ErrorText([&] { second.SetDatabaseName("DATEN"); }), "Duplicate database name 'DATEN'");
    EXPECT_EQ(second.DatabaseName(), "");

    // Two components that share handles may bear one name.
    first->SetHandleShared(true);
    // Both sides must share: the flag on the first component alone would still leave the name a
    // duplicate.
    second.SetHandleShared(true);
    second.SetDatabaseName("DATEN");
    EXPECT_EQ(second.DatabaseName(), "DATEN");

    // Another session may hold the name; moving there is checked.
    auto* other = new TDIZSession(nullptr);
    other->SetSessionName("Zweit");
    TDIZDatabase third;
    // The session has to be set before the name. In the default session "Daten" is taken, and this
    // component does not share handles, so naming it there would be refused.
    third.SetSessionName("Zweit");
    third.SetDatabaseName("Daten");
    EXPECT_EQ(third.Session(), other);
    third.SetHandleShared(false);
    // With sharing off on both, the move back to the default session meets a real duplicate.
    first->SetHandleShared(false);
    // The refused move is not undone: the component ends up in the default session and loses its
    // name, as the next two lines show. Code that catches this error must set a name again before
    // opening.
    EXPECT_EQ(ErrorText([&] { third.SetSessionName("Default"); }), "Duplicate database name 'Daten'");
    EXPECT_EQ(third.DatabaseName(), "");
    EXPECT_EQ(third.Session(), DefaultSession());

    // An unused temporary component gives its name up.
    TDIZDatabase* temp = DefaultSession()->OpenDatabase("MEMORY");
    // The temporary component is in use after OpenDatabase, so it defends its name like a
    // permanent one.
    EXPECT_EQ(ErrorText([&] { third.SetDatabaseName("memory"); }), "Duplicate database name 'memory'");
    // Ends the only use but does not free the component, which the session still finds under its
    // name.
    DefaultSession()->CloseDatabase(temp);
    ASSERT_NE(DefaultSession()->FindDatabase("MEMORY"), nullptr);
    // Taking the name frees the idle temporary component, so temp must not be used from here on.
    third.SetDatabaseName("memory");
    EXPECT_EQ(DefaultSession()->FindDatabase("MEMORY"), &third);

    // A name cannot change while open.
    first->CreateDatabase();
    first->Open();
    EXPECT_EQ(ErrorText([&] { first->SetDatabaseName("Anders"); }),
              "Cannot perform this operation on an open database");
    EXPECT_EQ(ErrorText([&] { first->SetSessionName("Zweit"); }), "Cannot perform this operation on an open database");
}

// The component that opens first owns the engine session and the second borrows it. Closing the
// borrower leaves the owner working, while closing the owner takes the borrower down as well.
TEST_F(DatabaseTest, SharedHandlesBetweenTwoComponentsOfOneName)
{
    std::unique_ptr<TDIZDatabase> a(NewDatabase("Daten", "daten.diz"));
    a->CreateDatabase();
    a->SetHandleShared(true);
    auto b = std::make_unique<TDIZDatabase>();
    b->SetHandleShared(true);
    b->SetDatabaseName("daten");
    b->SetDatabaseFileName(dir.File("daten.diz"));
    // The order decides the roles: a opens first and becomes the owner, b finds the open handle of
    // its name and borrows it.
    a->Open();
    b->Open();
    ASSERT_TRUE(b->Connected());
    EXPECT_EQ(b->Handle(), a->Handle());

    // The borrower closes: the owner goes on working.
    b->Close();
    EXPECT_TRUE(a->Connected());
    // Creating a table after the borrower has closed proves that the shared engine session is
    // still usable, not merely that the pointer is set.
    cursor_test::CreateTable(LocalHandle(*a), "T", NrField().Fields);
    EXPECT_TRUE(a->TableExists("T"));

    // The owner closes: the borrower cannot keep a handle that is freed.
    b->Open();
    a->Close();
    EXPECT_FALSE(b->Connected());
    EXPECT_EQ(b->Handle(), nullptr);
    // No open component of this name is left to borrow from, so b creates its own engine session
    // from its own file name.
    b->Open();  // now with a handle of its own
    EXPECT_TRUE(b->Connected());
    EXPECT_TRUE(b->TableExists("T"));
}

TEST_F(DatabaseTest, AHandleOfAnotherSessionIsRefused)
{
    std::unique_ptr<TDIZDatabase> a(NewDatabase("Daten", "daten.diz"));
    a->CreateDatabase();
    auto* other = new TDIZSession(nullptr);
    other->SetSessionName("Zweit");
    other->Open();

    TDIZLocalSession foreign;
    // This engine session is never connected and has no file; the manager link alone is enough for
    // the refusal.
    foreign.SetSessionComponentManager(other->HandleField());
    EXPECT_EQ(ErrorText([&] { a->SetHandle(&foreign); }), "Database handle owned by a different session");
    EXPECT_FALSE(a->Connected());

    // A handle of its own session is taken and let go without being freed.
    TDIZLocalSession own;
    // The engine session is set up by hand, without a component, so its file name and page size
    // must be given here.
    own.FDatabaseName = own.FDatabaseFileName = dir.File("daten.diz");
    own.SetPageSize(1024);
    DefaultSession()->Open();
    own.SetSessionComponentManager(DefaultSession()->HandleField());
    own.SetConnected(true);
    // The handle is already connected, and the component adopts it as it is. It lives on the
    // stack, so a Close that deleted it would be fatal.
    a->SetHandle(&own);
    EXPECT_EQ(a->Handle(), &own);
    a->Close();
    // Letting go does not even disconnect, so whoever opened the handle stays responsible for
    // closing it, as the next line does.
    EXPECT_TRUE(own.Connected());
    own.SetConnected(false);
}

// Tries the three ways a wrong password can be answered: not at all, by the registered prompt, and
// by OnPassword. The handler corrects the Password property and then asks for another attempt.
TEST_F(DatabaseTest, WrongPasswordPromptLoop)
{
    std::unique_ptr<TDIZDatabase> creator(NewDatabase("Neu", "geheim.diz"));
    creator->SetPassword("richtig");
    creator->CreateDatabase();
    creator.reset();

    TDIZDatabase db;
    db.SetDatabaseName("Geheim");
    db.SetDatabaseFileName(dir.File("geheim.diz"));
    db.SetPassword("falsch");

    // Silent, no event: the engine's error reaches the caller.
    db.SetSilentMode(true);
    int prompts = 0;
    RegisterPasswordPrompt([&](TDIZDatabase&, const std::string&) {
        ++prompts;
        return true;
    });
    // The registered prompt would answer true, so the zero count proves that silent mode never
    // reached it.
    EXPECT_EQ(ExpectDIZ([&] { db.Open(); }), 30445);
    EXPECT_EQ(prompts, 0);
    EXPECT_FALSE(db.Connected());

    // Not silent, nothing registered: the same.
    db.SetSilentMode(false);
    // An empty function takes the registered prompt away again.
    RegisterPasswordPrompt({});
    EXPECT_EQ(ExpectDIZ([&] { db.Open(); }), 30445);

    // The registered prompt sets the password and the open is tried again.
    std::vector<std::string> tried;
    RegisterPasswordPrompt([&](TDIZDatabase& d, const std::string& nameText) {
        EXPECT_EQ(nameText, "");
        // On the first call the list grows to 1 and another wrong password is set. On the second
        // it grows to 2 and "richtig" follows, so the loop ends after two prompts and three
        // attempts.
        tried.push_back(d.Password());
        d.SetPassword(tried.size() < 2 ? "immer noch falsch" : "richtig");
        return true;
    });
    db.Open();
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(tried, (std::vector<std::string> {"falsch", "immer noch falsch"}));
    db.Close();

    // OnPassword decides before anything else, also in silent mode.
    db.SetSilentMode(true);
    // The prompt above left the right password in the component, so a wrong one has to be put
    // back.
    db.SetPassword("falsch");
    int asked = 0;
    // Only the first call corrects the password. Later calls leave continueOpen at false, which
    // ends the attempt with the engine's error.
    db.OnPassword = [&](TDIZDatabase& d, bool& continueOpen) {
        ++asked;
        if (asked == 1) {
            d.SetPassword("richtig");
            continueOpen = true;
        }
    };
    db.Open();
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(asked, 1);
    db.Close();
    db.SetPassword("falsch");
    // The registered prompt is still in place and would supply "richtig" by now. The error shows
    // that silent mode does not fall back to it when OnPassword declines.
    EXPECT_EQ(ExpectDIZ([&] { db.Open(); }), 30445);  // Continue false
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(db.Connected());
}

TEST_F(DatabaseTest, TransactionsCommitAndRollBack)
{
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));
    db->CreateDatabase();
    db->Open();
    // Refers to the engine session of this open and is dead after Close; the last check therefore
    // asks for the handle again.
    TDIZLocalSession& session = LocalHandle(*db);
    cursor_test::CreateTable(session, "T", NrField().Fields);

    // A second engine session on the file sees only what is committed.
    TDIZLocalSession reader;
    cursor_test::ConfigureSession(reader, dir.File("daten.diz"), nullptr, 1024);
    reader.SetConnected(true);

    EXPECT_FALSE(db->InTransaction());
    db->StartTransaction();
    EXPECT_TRUE(db->InTransaction());
    // The refused second start leaves the running transaction as it was; the inserts below still
    // belong to it.
    EXPECT_EQ(ErrorText([&] { db->StartTransaction(); }), "Database is already within a transaction");
    {
        // The cursor lives in its own block so that it is gone before the transaction ends.
        cursor_test::RecordCursor c(session, "T");
        c.Open();
        ASSERT_EQ(c.Insert([&] { c.SetInt(0, 1); }), 0);
        ASSERT_EQ(c.Insert([&] { c.SetInt(0, 2); }), 0);
    }
    EXPECT_EQ(CountRows(session, "T"), 2);
    // The writer counts 2 and the reader 0 at the same moment: uncommitted records are visible
    // only to the session that wrote them.
    EXPECT_EQ(CountRows(reader, "T"), 0);
    db->Rollback();
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(CountRows(session, "T"), 0);

    db->StartTransaction();
    {
        cursor_test::RecordCursor c(session, "T");
        c.Open();
        ASSERT_EQ(c.Insert([&] { c.SetInt(0, 3); }), 0);
    }
    db->Commit(true);
    EXPECT_FALSE(db->InTransaction());
    // The reader was connected before the commit and still finds the new record, so it does not
    // keep counting from an old snapshot.
    EXPECT_EQ(CountRows(reader, "T"), 1);

    // Outside a transaction the engine refuses both.
    EXPECT_EQ(ExpectDIZ([&] { db->Commit(false); }), 20229);
    // On an open database this is an engine error with a code, unlike on a closed one, where the
    // component itself refuses with a text.
    EXPECT_EQ(ExpectDIZ([&] { db->Rollback(); }), 20229);
    db->FlushBuffers();
    reader.SetConnected(false);

    // What was committed survives the close.
    db->Close();
    db->Open();
    EXPECT_EQ(CountRows(LocalHandle(*db), "T"), 1);
}

TEST_F(DatabaseTest, AFileNotClosedCleanlyOffersARepair)
{
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));
    db->CreateDatabase();
    db->Open();
    cursor_test::CreateTable(LocalHandle(*db), "T", NrField().Fields);
    db->Close();

    std::vector<std::string> calls;
    // The hooks are confirm, information and warning, in this order. Confirm answers false, so
    // whenever a repair runs below, it was not this question that allowed it.
    RegisterMessageHooks({[&](const std::string& text) {
                              calls.push_back("confirm: " + text);
                              return false;
                          },
                          [&](const std::string& text) { calls.push_back("info: " + text); },
                          [&](const std::string& text) { calls.push_back("warning: " + text); }});

    // Without a repair to run nothing is offered: the file opens as the
    // storage engine recovered it.
    MarkNotClosedCleanly(dir.File("daten.diz"));
    // Must come before the repair hook is registered, since the offer depends on there being one.
    // The Close afterwards leaves the file clean, which is why each later open marks it again.
    db->Open();
    EXPECT_TRUE(db->TableExists("T"));
    EXPECT_TRUE(calls.empty());
    db->Close();

    int repairs = 0;
    RegisterRepairDatabaseHook([&](TDIZDatabase& d) {
        EXPECT_FALSE(d.Connected());
        EXPECT_TRUE(d.NoRequestAutoRepair());
        ++repairs;
        return std::string("Table 'T': 1 record skipped");
    });

    // The question answered with No: the open goes on.
    MarkNotClosedCleanly(dir.File("daten.diz"));
    db->Open();
    EXPECT_TRUE(db->Connected());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "confirm: Database file was not correctly closed last time. Do you want to repair it?");
    EXPECT_EQ(repairs, 0);
    db->Close();

    // OnNeedRepair answers instead of the question; the log is shown.
    calls.clear();
    MarkNotClosedCleanly(dir.File("daten.diz"));
    db->OnNeedRepair = [](TDIZDatabase&, bool& doRepair) { doRepair = true; };
    db->Open();
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(repairs, 1);
    // The flag was on only during the repair; the user's own setting is back.
    EXPECT_FALSE(db->NoRequestAutoRepair());
    // A single entry: the event replaced the question, and the nonempty log was shown as a
    // warning.
    EXPECT_EQ(calls, (std::vector<std::string> {"warning: Table 'T': 1 record skipped"}));
    db->Close();

    // A file of the old format gets the conversion notice and is converted.
    calls.clear();
    MarkNotClosedCleanly(dir.File("daten.diz"), 2.98);
    // Without the event and with confirm answering No, only the old format can cause the second
    // repair: a conversion is announced, not offered.
    db->OnNeedRepair = nullptr;
    db->Open();
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(repairs, 2);
    // The notice comes first and the warning with the repair log second; there is no confirm
    // entry.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "info: Database file you are opening is of old format. It will be converted to the current "
                        "Dezadore Database format now. It is recommended to make a backup of the database before "
                        "continuing.");
    db->Close();
    // Accepts the repair again, because the confirm hook would decline it and the failing repair
    // would never run.
    db->OnNeedRepair = [](TDIZDatabase&, bool& doRepair) { doRepair = true; };

    // A failing repair: 20238, and the component stays closed.
    RegisterRepairDatabaseHook([](TDIZDatabase&) -> std::string { throw EDIZException(20303, "no space"); });
    MarkNotClosedCleanly(dir.File("daten.diz"));
    // The hook's own 20303 does not come through; a caller of Open has to expect 20238 for a
    // failed repair.
    EXPECT_EQ(ExpectDIZ([&] { db->Open(); }), 20238);
    EXPECT_FALSE(db->Connected());

    // Silent mode and NoRequestAutoRepair never ask.
    db->OnNeedRepair = nullptr;
    calls.clear();
    // Each pass turns on one of the two settings and the other off, so either must suffice alone.
    // The failing hook is still registered, so a repair started without asking would make Open
    // throw.
    for (int variant = 0; variant < 2; ++variant) {
        db->SetSilentMode(variant == 0);
        db->SetNoRequestAutoRepair(variant == 1);
        MarkNotClosedCleanly(dir.File("daten.diz"));
        db->Open();
        EXPECT_TRUE(db->Connected());
        db->Close();
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(DatabaseTest, CloseDisconnectsQueriesFirstThenTheOtherDatasetsLastFirst)
{
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));
    db->CreateDatabase();
    std::vector<std::string> log;
    // The third argument makes a fake dataset a query. Kinds are mixed on purpose, so that the
    // expected order cannot come from registration alone.
    FakeDataSet t1(&log, "T1"), q1(&log, "Q1", true), t2(&log, "T2"), q2(&log, "Q2", true), t3(&log, "T3");
    for (FakeDataSet* ds : {&t1, &q1, &t2, &q2, &t3}) {
        ds->SetDatabaseName("DATEN");
        ds->Open();
        EXPECT_EQ(ds->Database(), db.get());
    }
    EXPECT_EQ(db->DataSetCount(), 5);
    // Each open dataset counts as one use, and the first of them opened the database without a
    // call to db->Open.
    EXPECT_EQ(db->RefCount(), 5);

    db->Close();
    // Registered as T1, Q1, T2, Q2, T3: the queries go first in their order, then the tables from
    // the last one back.
    EXPECT_EQ(log, (std::vector<std::string> {"Q1", "Q2", "T3", "T2", "T1"}));
    EXPECT_EQ(db->DataSetCount(), 0);
    EXPECT_EQ(db->RefCount(), 0);
    for (FakeDataSet* ds : {&t1, &q1, &t2, &q2, &t3}) {
        EXPECT_FALSE(ds->Active());
        EXPECT_EQ(ds->Database(), nullptr);
    }

    // A dataset whose Disconnect does not let go does not hold the close up.
    struct Stubborn : FakeDataSet {
        using FakeDataSet::FakeDataSet;
        // Leaves the dataset registered, so a loop that waited for the list to become empty would
        // never end.
        void Disconnect() override {}
    } stubborn(nullptr, "S");
    stubborn.SetDatabaseName("Daten");
    stubborn.Open();
    db->Close();
    EXPECT_EQ(db->DataSetCount(), 0);
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(stubborn.Database(), nullptr) << "a dataset the database let go of keeps no pointer to it";
    EXPECT_EQ(stubborn.DBFlags(), 0);
    // The use count must stay at 0; a late release that still counted would push it below.
    stubborn.Close();  // releasing later does not touch the closed database
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->RefCount(), 0);

    // A dataset whose Disconnect fails neither stops the close of the others
    // nor keeps a pointer to the database, which may be freed right after.
    struct Failing : FakeDataSet {
        using FakeDataSet::FakeDataSet;
        // Disconnects properly and only then throws, so the log shows its turn and the error
        // arrives in the middle of the close.
        void Disconnect() override
        {
            FakeDataSet::Disconnect();
            throw rtl::EDatabaseError("close failed");
        }
    };
    {
        auto other = std::make_unique<TDIZDatabase>(nullptr);
        other->SetDatabaseName("Andere");
        other->SetDatabaseFileName(db->DatabaseFileName());
        log.clear();
        FakeDataSet before(&log, "B1");
        Failing failing(&log, "F");
        FakeDataSet after(&log, "B2");
        // A braced list needs one element type, so the pointer to Failing has to be cast to its
        // base.
        for (FakeDataSet* ds : {static_cast<FakeDataSet*>(&before), static_cast<FakeDataSet*>(&failing), &after}) {
            ds->SetDatabaseName("Andere");
            ds->Open();
        }
        // The error reaches the caller only after the work is finished: all three datasets were
        // disconnected, and the component is closed despite the exception.
        EXPECT_THROW(other->Close(), rtl::EDatabaseError);
        EXPECT_EQ(log, (std::vector<std::string> {"B2", "F", "B1"}));
        EXPECT_FALSE(other->Connected());
        EXPECT_EQ(other->DataSetCount(), 0);
        for (FakeDataSet* ds : {static_cast<FakeDataSet*>(&before), static_cast<FakeDataSet*>(&failing), &after})
            EXPECT_EQ(ds->Database(), nullptr) << ds->Name();
        other.reset();
        // Runs while the dataset outlives its database; a pointer left behind by the failed close
        // would be followed here.
        failing.SetDBFlag(engine::dbfProvider, false);  // touches no freed database
    }

    // A new file name closes the database and its datasets, without error;
    // the same name changes nothing.
    t1.Open();
    log.clear();
    db->SetDatabaseFileName(db->DatabaseFileName());
    EXPECT_TRUE(db->Connected());
    EXPECT_TRUE(t1.Active());
    // Here the datasets are closed along with the database, so changing the file at run time loses
    // their open state.
    db->SetDatabaseFileName(dir.File("andere.diz"));
    EXPECT_FALSE(db->Connected());
    EXPECT_FALSE(t1.Active());
    EXPECT_EQ(log, (std::vector<std::string> {"T1"}));
}

TEST_F(DatabaseTest, WithoutKeepConnectionTheLastDatasetClosesTheDatabase)
{
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));
    db->CreateDatabase();
    FakeDataSet a(nullptr, "A"), b(nullptr, "B");
    a.SetDatabaseName("Daten");
    b.SetDatabaseName("Daten");
    a.Open();
    b.Open();
    a.Close();
    EXPECT_TRUE(db->Connected());
    b.Close();
    EXPECT_TRUE(db->Connected());  // KeepConnection on

    a.Open();
    db->SetKeepConnection(false);
    // Turning the setting off does not cut off a dataset in use; the close is put off until a lets
    // go.
    EXPECT_TRUE(db->Connected());  // still used
    a.Close();
    EXPECT_FALSE(db->Connected());

    a.Open();
    db->SetKeepConnection(true);
    a.Close();
    EXPECT_TRUE(db->Connected());
    db->SetKeepConnection(false);  // no dataset: closes at once
    EXPECT_FALSE(db->Connected());

    // A dataset of a name no component has gets a temporary one, which
    // goes with its last dataset unless the session keeps connections.
    DefaultSession()->SetKeepConnections(false);
    FakeDataSet m(nullptr, "M");
    m.SetDatabaseName("MEMORY");
    m.Open();
    TDIZDatabase* temp = m.Database();
    ASSERT_NE(temp, nullptr);
    EXPECT_TRUE(temp->Temporary());
    // The permanent component and the temporary one. After m closes, the second is freed and temp
    // points to nothing.
    EXPECT_EQ(DefaultSession()->DatabaseCount(), 2);
    m.Close();
    EXPECT_EQ(DefaultSession()->DatabaseCount(), 1);

    // A temporary component closed directly disconnects its datasets and
    // stays (freed later by its session), instead of freeing itself under
    // its own close.
    m.Open();
    // Fetched anew, since the earlier temporary component no longer exists.
    temp = m.Database();
    temp->Close();
    EXPECT_FALSE(m.Active());
    EXPECT_EQ(DefaultSession()->DatabaseCount(), 2);
    // Frees the idle temporary component; the permanent one stays registered though it is closed.
    DefaultSession()->DropConnections();
    EXPECT_EQ(DefaultSession()->DatabaseCount(), 1);
}

// Database names are unique only within a session, so both components may be called "Daten" and
// open the same file.
TEST_F(DatabaseTest, MultiUserComponentsOfTwoSessionsAreTwoConnections)
{
    std::unique_ptr<TDIZDatabase> a(NewDatabase("Daten", "daten.diz"));
    a->CreateDatabase();
    a->SetMultiUser(true);
    auto* other = new TDIZSession(nullptr);
    other->SetSessionName("Zweit");
    // Passing the session as owner both binds the component to it and leaves the freeing to it,
    // hence the plain pointer.
    TDIZDatabase* b = NewDatabase("Daten", "daten.diz", other);  // owned by the session
    EXPECT_EQ(b->SessionName(), "Zweit");
    b->SetMultiUser(true);
    a->Open();
    b->Open();
    EXPECT_EQ(b->Handle()->FSessionName, "Zweit");
    EXPECT_EQ(a->Handle()->FSessionName, "Default");
    // Different data objects show that the two do not share state inside the process but meet only
    // at the file.
    EXPECT_NE(LocalHandle(*a).DatabaseData(), LocalHandle(*b).DatabaseData());
    EXPECT_EQ(a->GetDBFileConnectionsCount(), 2);
    b->Close();
    EXPECT_EQ(a->GetDBFileConnectionsCount(), 1);
}

TEST_F(DatabaseTest, SmallQueries)
{
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));
    rtl::TStringList tables;
    // A prior entry shows that a failed call neither clears the list nor adds to it.
    tables.Add("vorher");
    db->GetTablesList(tables);  // the file is missing: no error, nothing added
    ASSERT_EQ(tables.Count(), 1);
    EXPECT_FALSE(db->Connected());

    db->CreateDatabase();
    db->Open();
    cursor_test::CreateTable(LocalHandle(*db), "Kunden", NrField().Fields);
    cursor_test::CreateTable(LocalHandle(*db), "Artikel", NrField().Fields);
    db->Close();

    tables.Clear();
    db->GetTablesList(tables);
    EXPECT_EQ(tables.Count(), 2);
    EXPECT_FALSE(db->Connected());  // connected only for the call

    EXPECT_TRUE(db->TableExists("Kunden"));
    // Unlike GetTablesList just above, this query leaves the database open, and the caller has to
    // close it.
    EXPECT_TRUE(db->Connected());  // stays connected
    EXPECT_FALSE(db->TableExists("Lieferanten"));
}

}  // namespace

namespace {

// Components read from a form: properties are only remembered until Loaded.
class StreamedDatabase : public TDIZDatabase {
public:
    // Sets the loading state before a property is touched, as when a form is being read.
    StreamedDatabase() { SetLoading(true); }
};
class StreamedSession : public TDIZSession {
public:
    StreamedSession() { SetLoading(true); }
};

TEST_F(DatabaseTest, PropertiesReadFromAFormApplyWhenLoadingEnds)
{
    std::unique_ptr<TDIZDatabase> creator(NewDatabase("Neu", "daten.diz"));
    creator->CreateDatabase();
    creator.reset();

    auto* session = new StreamedSession;
    session->SetSessionName("Formular");
    // Only noted for now; the session becomes active in its Loaded.
    session->SetActive(true);
    EXPECT_FALSE(session->Active());

    StreamedDatabase db;
    db.SetSessionName("Formular");
    db.SetDatabaseName("Daten");
    db.SetDatabaseFileName(dir.File("daten.diz"));
    db.SetPageSize(1024);
    db.SetConnected(true);
    EXPECT_FALSE(db.Connected());
    // The session name is stored, but looking it up waits for Loaded, so the component stays where
    // the constructor put it.
    EXPECT_EQ(db.Session(), DefaultSession());  // not bound while loading

    // The session finishes loading first, so it is active when the database's Loaded binds to it
    // by name and carries out the remembered open.
    session->Loaded();
    EXPECT_TRUE(session->Active());
    db.Loaded();
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(db.Session(), session);

    // Without Connected the component only binds to its session.
    StreamedDatabase other;
    other.SetSessionName("Formular");
    other.SetDatabaseName("Andere");
    // No file name was set, which does no harm because nothing asks for an open.
    other.Loaded();
    EXPECT_FALSE(other.Connected());
    EXPECT_EQ(other.Session(), session);
}

}  // namespace
