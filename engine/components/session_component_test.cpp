/*
 * Tests the session component and the global session list against a running engine, from start-up
 * and naming to activation, on-demand databases, automatic names and notifications. A session made
 * with a null owner is left to the session list, while a test's own databases mostly sit in a
 * unique_ptr and must survive whatever the session does to them. Temporary databases belong to the
 * session instead, so their raw pointers may be read just as long as the session keeps them. State
 * is checked through names, counts, reference counts and recorded events, and failures through the
 * exact message or error code.
 */
#include "engine/components/session_component.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "engine/base/errors.h"
#include "engine/base/session.h"
#include "engine/components/components_test_support.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using namespace components_test;
using storage_test::ExpectDIZ;

namespace {

using SessionTest = EngineTest;

TEST_F(SessionTest, StartupCreatesTheDefaultSessionAndShutdownFreesIt)
{
    ASSERT_NE(Sessions(), nullptr);
    ASSERT_EQ(Sessions()->Count(), 1);
    TDIZSession* def = Sessions()->Sessions(0);
    EXPECT_EQ(def->SessionName(), "Default");
    EXPECT_TRUE(def->IsDefault());
    // The default session exists from start-up but stays inactive until something needs it.
    EXPECT_FALSE(def->Active());
    EXPECT_EQ(DefaultSession(), def);
    // An empty name is always the default session.
    EXPECT_EQ(Sessions()->FindSession(""), def);
    EXPECT_EQ(Sessions()->FindSessionOrRaise(""), def);

    new TDIZSession(nullptr);  // freed by the shut-down with the list
    EXPECT_EQ(Sessions()->Count(), 2);
    EXPECT_FALSE(Sessions()->Sessions(1)->IsDefault());
    engine::EngineShutdown();
    EXPECT_EQ(Sessions(), nullptr);
    EXPECT_EQ(DefaultSession(), nullptr);
    ASSERT_TRUE(engine::EngineStartup());
    // The restart builds a new list, so the count is 1 again and not 2.
    EXPECT_EQ(Sessions()->Count(), 1);
}

// Lookups and the duplicate check ignore case, while the stored name keeps the spelling that was
// set last.
TEST_F(SessionTest, NamesAreFoundIgnoringCaseAndCannotBeTakenTwice)
{
    auto* a = new TDIZSession(nullptr);
    a->SetSessionName("Buchhaltung");
    EXPECT_EQ(Sessions()->FindSession("BUCHHALTUNG"), a);
    EXPECT_EQ(Sessions()->FindSession("buchhaltung"), a);
    EXPECT_EQ(Sessions()->FindSession("Lager"), nullptr);

    auto* b = new TDIZSession(nullptr);
    // b has no name yet, and the refusals leave it usable: it takes a free name right after. The
    // second refusal shows that the built-in "Default" is protected like a user's name.
    EXPECT_EQ(ErrorText([&] { b->SetSessionName("BUCHhaltung"); }), "Duplicate session name 'BUCHhaltung'");
    EXPECT_EQ(ErrorText([&] { b->SetSessionName("default"); }), "Duplicate session name 'default'");
    b->SetSessionName("Lager");
    a->SetSessionName("buchHALTUNG");  // its own name in another case is no duplicate
    EXPECT_EQ(a->SessionName(), "buchHALTUNG");

    // The raising lookup differs from FindSession, which answers nullptr for an unknown name. Its
    // code 20002 also appears in the message text.
    EXPECT_EQ(ExpectDIZ([&] { Sessions()->FindSessionOrRaise("Versand"); }), 20002);
    EXPECT_EQ(ErrorText([&] { Sessions()->FindSessionOrRaise("Versand"); }),
              "Invalid session name 'Versand' - Native error: 20002");

    rtl::TStringList names;
    // This entry must vanish, because GetSessionNames replaces the list's contents instead of
    // adding to them.
    names.Add("stale");
    Sessions()->GetSessionNames(names);
    ASSERT_EQ(names.Count(), 3);
    // The names come in order of creation. Sorted without regard to case, "buchHALTUNG" would
    // stand before "Default".
    EXPECT_EQ(names[0], "Default");
    EXPECT_EQ(names[1], "buchHALTUNG");
    EXPECT_EQ(names[2], "Lager");
}

TEST_F(SessionTest, ActivationStartsTheDefaultSessionFirstAndMovesTheCurrentSession)
{
    TDIZSession* def = DefaultSession();
    auto* named = new TDIZSession(nullptr);
    named->SetSessionName("Zweit");
    // Both sessions append to this one list, so it records the order of their start-up events.
    std::vector<std::string> started;
    def->OnStartup = [&](TDIZSession& s) { started.push_back(s.SessionName()); };
    named->OnStartup = [&](TDIZSession& s) { started.push_back(s.SessionName()); };

    named->Open();
    EXPECT_TRUE(def->Active());
    EXPECT_TRUE(named->Active());
    // Opening the named session also brings up the default one. The named session's event is
    // raised first, before the default session's.
    EXPECT_EQ(started, (std::vector<std::string> {"Zweit", "Default"}));
    // Each of the two sessions has an engine handle of its own.
    EXPECT_NE(named->HandleField(), def->HandleField());
    EXPECT_EQ(Sessions()->CurrentSession(), named);

    def->MakeCurrent();
    EXPECT_EQ(Sessions()->CurrentSession(), def);
    Sessions()->SetCurrentSession(named);
    EXPECT_EQ(Sessions()->CurrentSession(), named);

    // An active session keeps its name.
    EXPECT_EQ(ErrorText([&] { named->SetSessionName("Dritt"); }), "Cannot perform this operation on an active session");

    named->Close();
    EXPECT_FALSE(named->Active());
    // Closing the current session makes the default session current again, so there is still a
    // valid one to work with.
    EXPECT_EQ(Sessions()->CurrentSession(), def);

    // Reading Handle activates.
    EXPECT_NE(named->Handle(), nullptr);
    EXPECT_TRUE(named->Active());

    // OpenSession finds or creates, and activates.
    TDIZSession* opened = Sessions()->OpenSession("Neu");
    EXPECT_TRUE(opened->Active());
    // The name was free at the first call, so a session was created. The second call differs in
    // case and must return the same object, not a second session.
    EXPECT_EQ(Sessions()->OpenSession("NEU"), opened);
}

TEST_F(SessionTest, ASessionWithoutNameCannotStart)
{
    // A new session has an empty name, and it is left that way here on purpose.
    auto* s = new TDIZSession(nullptr);
    EXPECT_EQ(ErrorText([&] { s->Open(); }), "Session name missing");
    EXPECT_FALSE(s->Active());

    // Taking the session lock activates the session; when that fails the
    // lock is left again (another thread can take it).
    EXPECT_EQ(ErrorText([&] { s->LockSession(); }), "Session name missing");
    bool free = false;
    // The attempt has to come from another thread: a lock that its holder may take again would
    // succeed here even if it had never been left.
    std::thread other([&] {
        free = SessionLock().try_lock();
        if (free)
            SessionLock().unlock();
    });
    // The join comes before the read of free, since the thread writes that variable through a
    // reference.
    other.join();
    EXPECT_TRUE(free);
    // Looking for a database needs an active session too, so it fails for the same missing name.
    EXPECT_THROW(s->FindDatabase("Daten"), rtl::EDatabaseError);
}

// Follows one temporary database through its reference count, 1, 2, 1, 0, once with
// KeepConnections on and once with it off. The setting decides what happens when the count reaches
// 0.
TEST_F(SessionTest, TemporaryDatabaseOnDemandFollowsKeepConnections)
{
    TDIZSession* def = DefaultSession();
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "KeepConnections on" : "KeepConnections off");
        // Set before the open, because the database takes over the value when the session creates
        // it.
        def->SetKeepConnections(keep);
        TDIZDatabase* db = def->OpenDatabase("MEMORY");
        ASSERT_NE(db, nullptr);
        EXPECT_TRUE(db->Temporary());
        EXPECT_TRUE(db->SilentMode());
        EXPECT_EQ(db->KeepConnection(), keep);
        EXPECT_TRUE(db->Connected());
        EXPECT_EQ(db->Owner(), def);
        EXPECT_EQ(db->RefCount(), 1);
        EXPECT_EQ(def->FindDatabase("memory"), db);

        // A second use finds the same component.
        EXPECT_EQ(def->OpenDatabase("Memory"), db);
        EXPECT_EQ(db->RefCount(), 2);
        // One of two uses ends: the count falls from 2 to 1, and the connection must stay up for
        // the other.
        def->CloseDatabase(db);
        EXPECT_EQ(db->RefCount(), 1);
        EXPECT_TRUE(db->Connected());

        def->CloseDatabase(db);
        // With KeepConnections off the last close has freed the component, so db dangles and may
        // be read in this branch alone.
        if (keep) {
            // Still there and connected; DropConnections frees it.
            ASSERT_EQ(def->DatabaseCount(), 1);
            EXPECT_TRUE(db->Connected());
            EXPECT_EQ(db->RefCount(), 0);
            def->CloseDatabase(db);  // never below 0
            EXPECT_EQ(db->RefCount(), 0);
            def->DropConnections();
        }
        // Both ways end without databases, so the second pass starts from an empty session.
        EXPECT_EQ(def->DatabaseCount(), 0);
    }
}

TEST_F(SessionTest, DropConnectionsFreesOnlyUnusedTemporaryDatabases)
{
    TDIZSession* def = DefaultSession();
    TDIZDatabase* used = def->OpenDatabase("MEMORY");
    TDIZDatabase* unused = def->OpenDatabase("TEMP");
    // The count drops to 0, but the component stays for now, as the count of 3 below shows.
    def->CloseDatabase(unused);
    std::unique_ptr<TDIZDatabase> own(NewDatabase("Eigen", "eigen.diz"));
    ASSERT_EQ(def->DatabaseCount(), 3);

    def->DropConnections();
    // Just "TEMP" is gone. "MEMORY" is still in use, and the third database is not a temporary one
    // made by the session.
    ASSERT_EQ(def->DatabaseCount(), 2);
    EXPECT_EQ(def->Databases(0), used);
    EXPECT_EQ(def->Databases(1), own.get());
}

TEST_F(SessionTest, AFailedOpenForADatasetFreesTheComponentItCreated)
{
    TDIZSession* def = DefaultSession();
    // No file behind the name: the open fails.
    EXPECT_THROW(def->OpenDatabase("Nirgendwo"), rtl::Exception);
    // The component was made for this call alone, so the failed open must take it away again.
    EXPECT_EQ(def->DatabaseCount(), 0);

    // A found component is left as it was.
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Fehlt", "fehlt.diz"));
    EXPECT_EQ(ErrorText([&] { def->OpenDatabase("fehlt"); }),
              "Database file '" + dir.File("fehlt.diz") + "' does not exist");
    EXPECT_EQ(def->DatabaseCount(), 1);
    // The failed open must not leave a reference behind, or the component would look used from
    // then on.
    EXPECT_EQ(db->RefCount(), 0);
}

TEST_F(SessionTest, DeactivationClosesDatabasesAndFreesTemporaryOnes)
{
    TDIZSession* def = DefaultSession();
    std::unique_ptr<TDIZDatabase> own(NewDatabase("Eigen", "eigen.diz"));
    own->CreateDatabase();
    own->Open();
    def->OpenDatabase("MEMORY");
    ASSERT_EQ(def->DatabaseCount(), 2);
    // "MEMORY" still has a reference at this point. Closing the session frees it all the same,
    // while the test's own component is closed but kept.
    def->Close();
    EXPECT_FALSE(def->Active());
    ASSERT_EQ(def->DatabaseCount(), 1);
    EXPECT_FALSE(own->Connected());
    // Opening again activates the session again.
    own->Open();
    EXPECT_TRUE(def->Active());
}

TEST_F(SessionTest, ADestroyedSessionHandsItsDatabasesToTheDefaultSession)
{
    auto* named = new TDIZSession(nullptr);
    named->SetSessionName("Zweit");
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Eigen", "eigen.diz"));
    // Joining by name ignores case as well: "zweit" finds the session "Zweit".
    db->SetSessionName("zweit");
    EXPECT_EQ(db->Session(), named);
    db->CreateDatabase();
    db->Open();
    named->OpenDatabase("MEMORY");
    ASSERT_EQ(named->DatabaseCount(), 2);

    // The temporary database goes with its session. The test's own one is closed and moves to the
    // default session, which an empty session name stands for.
    delete named;
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->Session(), DefaultSession());
    EXPECT_EQ(db->SessionName(), "");
    // A count of 1 shows that "MEMORY" was not handed over along with db.
    ASSERT_EQ(DefaultSession()->DatabaseCount(), 1);
    db->Open();
    EXPECT_TRUE(db->Connected());
}

TEST_F(SessionTest, AutoSessionNamesTakeTheLowestFreeNumber)
{
    // Each automatic name needs an owner of its own, since an owner may hold one such session and
    // no second.
    data::TComponent form1, form2, form3;
    auto* s1 = new TDIZSession(&form1);
    s1->SetName("Sitzung");
    auto* s2 = new TDIZSession(&form2);
    s2->SetName("Sitzung");
    auto* s3 = new TDIZSession(&form3);
    s3->SetName("Andere");

    s1->SetAutoSessionName(true);
    s2->SetAutoSessionName(true);
    // The suffix is the number plus one, so number 0 gives "_1" and number 1 gives "_2".
    EXPECT_EQ(s1->SessionName(), "Sitzung_1");
    EXPECT_EQ(s2->SessionName(), "Sitzung_2");
    EXPECT_EQ(ErrorText([&] { s1->SetSessionName("x"); }),
              "Sitzung: Cannot modify SessionName while AutoSessionName is enabled");

    s1->SetAutoSessionName(false);  // number 0 is free again; the name stays
    EXPECT_EQ(s1->SessionName(), "Sitzung_1");
    s1->SetSessionName("Frei");
    s3->SetAutoSessionName(true);
    // Numbers are shared across component names: s2 still holds number 1, so s3 gets the freed
    // number 0 and becomes "Andere_1".
    EXPECT_EQ(s3->SessionName(), "Andere_1");

    // Renaming the component renames the session.
    s3->SetName("Umbenannt");
    EXPECT_EQ(s3->SessionName(), "Umbenannt_1");

    // A session that goes gives its number back.
    delete s2;
    auto* s4 = new TDIZSession(&form2);
    s4->SetName("Vier");
    s4->SetAutoSessionName(true);
    // s3 holds number 0, and deleting s2 freed number 1, hence "_2".
    EXPECT_EQ(s4->SessionName(), "Vier_2");

    // Not on an active session.
    s1->Open();
    EXPECT_EQ(ErrorText([&] { s1->SetAutoSessionName(true); }),
              "Sitzung: Cannot perform this operation on an active session");
}

TEST_F(SessionTest, AutoSessionNameAllowsOneSessionPerOwner)
{
    data::TComponent form;
    auto* first = new TDIZSession(&form);
    first->SetName("Erste");
    auto* second = new TDIZSession(&form);
    second->SetName("Zweite");
    EXPECT_EQ(ErrorText([&] { first->SetAutoSessionName(true); }),
              "Erste: Cannot enable AutoSessionName property with more than one session on a form or data-module");
    delete second;
    first->SetAutoSessionName(true);
    EXPECT_EQ(ErrorText([&] { new TDIZSession(&form); }),
              "Cannot add a session to the form or data-module while session 'Erste' has AutoSessionName enabled");
    // The refused constructor must not leave a half-made session in the owner's list, so first is
    // the one component left.
    EXPECT_EQ(form.ComponentCount(), 1);
}

TEST_F(SessionTest, AutoSessionNameReachesTheComponentsOfItsOwner)
{
    data::TComponent form;
    auto* db = new TDIZDatabase(&form);
    db->SetDatabaseName("Daten");
    auto* ds = new FakeDataSet(nullptr, "Tabelle", false, &form);
    auto* s = new TDIZSession(&form);
    s->SetName("Sitzung");
    // Database and dataset were created before the session, so switching the property on has to
    // reach components that already exist.
    s->SetAutoSessionName(true);
    EXPECT_EQ(db->SessionName(), "Sitzung_1");
    EXPECT_EQ(db->Session(), s);
    EXPECT_EQ(ds->SessionName(), "Sitzung_1");

    // Components created later with that owner join the session at once.
    auto* later = new TDIZDatabase(&form);
    EXPECT_EQ(later->Session(), s);
    EXPECT_EQ(later->SessionName(), "Sitzung_1");
    auto* laterSet = new FakeDataSet(nullptr, "Abfrage", true, &form);
    EXPECT_EQ(laterSet->SessionName(), "Sitzung_1");
    // The two databases are counted; the datasets are not.
    ASSERT_EQ(s->DatabaseCount(), 2);
}

TEST_F(SessionTest, SharedHandlesAndNamesOfTheSession)
{
    TDIZSession* def = DefaultSession();
    // Created in reverse order on purpose: "alpha" must come first, although a plain byte
    // comparison would put the capital "B" ahead of it.
    std::unique_ptr<TDIZDatabase> b(NewDatabase("Beta", "beta.diz"));
    std::unique_ptr<TDIZDatabase> a(NewDatabase("alpha", "alpha.diz"));
    a->CreateDatabase();
    rtl::TStringList names;
    def->GetDatabaseNames(names);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(names[0], "alpha");
    EXPECT_EQ(names[1], "Beta");

    // A database that is not open has no handle to share, even though its name is found.
    EXPECT_EQ(def->GetSharedDatabaseHandle("ALPHA"), nullptr);
    a->Open();
    EXPECT_EQ(def->GetSharedDatabaseHandle("ALPHA"), nullptr);  // not shared
    a->Close();
    a->SetHandleShared(true);
    a->Open();
    EXPECT_EQ(def->GetSharedDatabaseHandle("ALPHA"), a->Handle());

    // The owner's shared component is preferred.
    data::TComponent form;
    auto* mine = new TDIZDatabase(&form);
    mine->SetHandleShared(true);
    mine->SetDatabaseName("Alpha");
    EXPECT_EQ(def->FindOwnedDatabase("alpha", &form), mine);
    // Without an owner to prefer, the search falls back to the other component of that name.
    EXPECT_EQ(def->FindOwnedDatabase("alpha", nullptr), a.get());
    delete mine;
}

TEST_F(SessionTest, TableNamesOfADatabase)
{
    TDIZSession* def = DefaultSession();
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));
    db->CreateDatabase();
    db->Open();
    cursor_test::CreateTable(LocalHandle(*db), "Kunden", NrField().Fields);
    // Closed again, so GetTableNames has to open the database for itself and release it
    // afterwards.
    db->Close();

    rtl::TStringList names;
    names.Add("alt");
    def->GetTableNames("daten", names);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names[0], "Kunden");
    EXPECT_EQ(db->RefCount(), 0);
    // An empty database name is no error; it just empties the list.
    def->GetTableNames("", names);
    EXPECT_EQ(names.Count(), 0);
}

TEST_F(SessionTest, DatabaseNotificationsFollowJoinOpenCloseAndLeave)
{
    std::vector<std::string> log;
    auto watch = [&log](TDIZSession& session) {
        // The handler keeps references to the log and to the session, so both must outlive the
        // events. The array below follows the numeric order of the event values, 0 for open to 3
        // for remove.
        session.OnDBNotify = [&log, &session](TDIZDatabaseEvent action, TDIZDatabase& db) {
            static const char* const names[] = {"open", "close", "add", "remove"};
            log.push_back(session.SessionName() + " " + names[static_cast<int>(action)] + " " + db.DatabaseName());
        };
    };
    TDIZSession* def = DefaultSession();
    watch(*def);
    auto* other = new TDIZSession(nullptr);
    other->SetSessionName("Zweit");
    watch(*other);

    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));  // joins before it has its name
    db->CreateDatabase();
    // The dataset writes "DS" into the same log when it closes, which places it among the
    // session's events.
    FakeDataSet ds(&log, "DS");
    ds.SetDatabaseName("Daten");
    ds.Open();
    db->Close();  // the session hears of the close before the datasets go
    db->Open();
    db->SetHandleShared(true);
    db->Close();
    db->Open();
    auto sharer = std::make_unique<TDIZDatabase>(nullptr);
    sharer->SetHandleShared(true);
    sharer->SetDatabaseName("Daten");
    sharer->Open();  // takes the open component's engine session
    sharer.reset();
    EXPECT_EQ(ErrorText([&] { db->SetSessionName("Zweit"); }), "Cannot perform this operation on an open database");
    db->Close();
    // Changing the session is a remove from the old one followed by an add to the new one, this
    // time with the name already set.
    db->SetSessionName("Zweit");
    db.reset();
    // The second "Default add " is the sharer joining. Its open, close and remove follow, and the
    // close and remove after those belong to db.
    EXPECT_EQ(log, (std::vector<std::string> {"Default add ", "Default open Daten", "Default close Daten", "DS",
                                              "Default open Daten", "Default close Daten", "Default open Daten",
                                              "Default add ", "Default open Daten", "Default close Daten",
                                              "Default remove Daten", "Default close Daten", "Default remove Daten",
                                              "Zweit add Daten", "Zweit remove Daten"}));

    // A component whose open fails tells nobody it opened.
    log.clear();
    std::unique_ptr<TDIZDatabase> missing(NewDatabase("Fehlt", "fehlt.diz"));
    EXPECT_THROW(missing->Open(), rtl::EDatabaseError);
    missing.reset();
    // Neither an open nor a close may appear, since the database never got as far as being open.
    EXPECT_EQ(log, (std::vector<std::string> {"Default add ", "Default remove Fehlt"}));
}

}  // namespace
