// Backup, restore, repair and compaction of the program's database file,
// also with a second workstation (another process) on the file.
#include "app/database_maintenance.h"

#include "app/data_module_test_support.h"
#include "app/program.h"
#include "engine/storage/file_format.h"
#include "platform/rtl/strings.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/messages.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace app::testing {
namespace {

namespace fs = std::filesystem;

// Answers an empty vector when the file cannot be opened, so callers check the size before they
// index into the result.
std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates and rewrites the file at the same path. The database has to be closed meanwhile, since
// a connection would not know that its pages changed underneath it.
void writeAll(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Indexes built under the Swedish collation while it lives.
struct Swedish {
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions cannot be used in a
    // constructor.
    Swedish() { EXPECT_TRUE(rtl::SetCollationLocale("sv")); }
    ~Swedish() { rtl::SetCollationLocale(""); }
};

// Runs the commands against the program's real engine store on a file in the data directory. The
// fixture's rec stands in for the user: it records messages and progress in shown and progress,
// and hands out the queued answers to questions.
class Maintenance : public DataModuleTest<ProgramStore> {
protected:
    void SetUp() override
    {
        DataModuleTest<ProgramStore>::SetUp();
        // Without a data module there is nothing to refer to, and the next line would dereference
        // a null pointer.
        if (!dm)
            return;
        // DatabaseMaintenance keeps only references to the data module and its store. The cast to
        // a reference throws std::bad_cast if the store is not the engine's.
        maintenance = std::make_unique<DatabaseMaintenance>(*dm, dynamic_cast<EngineStore&>(dm->store()));
    }
    void TearDown() override
    {
        // The order matters: the maintenance object refers to the data module, and so does the
        // handler that registerIndexCollationRepair adds. Both go before the base class takes its
        // fixture down.
        maintenance.reset();
        removeErrorHandlers();
        DataModuleTest<ProgramStore>::TearDown();
    }

    std::string dbFile() const { return dm->store().fileName(); }
    // Plain concatenation, so toolkit::dataDir has to end with a slash.
    std::string file(const std::string& name) const { return toolkit::dataDir + name; }

    // The VAT codes of the open database, in index order.
    std::string rates()
    {
        // Joins the codes without a separator, so the rates N and R give "NR" and one comparison
        // checks both content and order. The dataset is left at its end.
        std::string out;
        data::TDataSet& m = dm->aMwst();
        m.Refresh();
        for (m.First(); !m.Eof(); m.Next())
            out += toolkit::getFieldText(&m, "MwStC");
        return out;
    }

    // The VAT codes of a database file, read by a connection of its own
    // (read-only, nothing asked): "" plus the error when it does not open.
    static std::string ratesOf(const std::string& fileName)
    {
        engine::TDIZDatabase db;
        db.SetDatabaseName("Reader");
        db.SetDatabaseFileName(fileName);
        db.SetReadOnly(true);
        db.SetMultiUser(true);
        db.SetSilentMode(true);
        db.SetNoRequestAutoRepair(true);
        std::string out;
        try {
            // Declared inside the try block, so that the table is destroyed before the database it
            // belongs to, also when Open or a read throws.
            engine::TDIZTable t;
            t.SetDatabaseName("Reader");
            t.SetTableName("MwSt");
            t.SetIndexName("MwSt");
            t.Open();
            for (t.First(); !t.Eof(); t.Next())
                out += t.FieldByName("MwStC")->AsString();
            t.Close();
            db.Close();
        } catch (const std::exception& e) {
            // Returned as text and not thrown: the comparison in the test then fails and prints
            // the reason.
            return std::string("error: ") + e.what();
        }
        return out;
    }

    // Searches the messages shown since the last rec.clear(), questions included.
    bool shownContains(const std::string& part) const
    {
        for (const auto& s : rec.shown)
            if (s.text.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<DatabaseMaintenance> maintenance;
};

// A second workstation: a child process that opens the database when the
// test says so, tells "r" once it did what it was started for, and ends
// when told (or after holdMs when it holds the header lock).
class SecondWorkstation {
public:
    // work runs in the child with its own data module open; its result is
    // the exit code.
    template <class Work> SecondWorkstation(DataModule& dm, Work work)
    {
        // A failed pipe leaves FPid at -1, so started() answers false and the destructor waits for
        // nobody.
        if (::pipe(FGo) != 0 || ::pipe(FReady) != 0)
            return;
        // The child gets a copy of dm as it stands at the fork. The tests therefore construct this
        // object before they open the database, and the child opens a connection of its own in
        // SetActive.
        FPid = ::fork();
        if (FPid == 0) {
            // Exit codes: 3 when the child was never told to go, 2 after an exception, otherwise
            // what work returned.
            int code = 3;
            try {
                ::close(FGo[1]);
                ::close(FReady[0]);
                char c;
                // Blocks until the parent writes a byte or closes its end. The byte's value is not
                // looked at, so go() has to come before finish(); otherwise the "e" of finish()
                // would start the work.
                if (::read(FGo[0], &c, 1) == 1) {
                    dm.SetActive();
                    // work gets two callbacks: the first reports "r" to the parent, the second
                    // blocks until the parent writes again and answers false when the pipe was
                    // closed instead.
                    code = work(
                        dm, [this] { (void)!::write(FReady[1], "r", 1); },
                        [this] {
                            char c2;
                            return ::read(FGo[0], &c2, 1) == 1;
                        });
                    dm.CloseDB();
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "second workstation: %s\n", e.what());
                code = 2;
            }
            ::_exit(code);
        }
        ::close(FGo[0]);
        ::close(FReady[1]);
    }
    // Covers a test that leaves early through a failed ASSERT: the child is still told to end and
    // is waited for. After an explicit finish() FPid is -1 and nothing is done twice.
    ~SecondWorkstation()
    {
        if (FPid > 0)
            finish();
    }
    bool started() const { return FPid > 0; }
    void go() { EXPECT_EQ(::write(FGo[1], "g", 1), 1); }
    // Blocks until the child reports. Because the parent closed its own copy of the writing end, a
    // child that dies gives end of file and thus false, not an endless wait. Each report is
    // consumed by one call.
    bool ready()
    {
        char c = 0;
        return ::read(FReady[0], &c, 1) == 1 && c == 'r';
    }
    // Tells the child to end and answers its exit code.
    int finish()
    {
        (void)!::write(FGo[1], "e", 1);
        ::close(FGo[1]);
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = -1;
        ::close(FReady[0]);
        // -1 stands for a child that a signal ended, which has no exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t FPid = -1;
    int FGo[2] = {-1, -1};
    int FReady[2] = {-1, -1};
};

TEST_F(Maintenance, BackupCopiesTheWholeDatabaseAndReopensIt)
{
    open();
    addRate("N", 8.1);
    addRate("R", 2.6);
    const std::string target = file("sicherung.auf");
    rec.clear();
    EXPECT_TRUE(maintenance->backup(target));
    EXPECT_EQ(rec.texts(), std::vector<std::string> {"Datenbank kopiert"});
    EXPECT_EQ(rec.progress.front(), "begin Datenbank wird gesichert ... 100 cancellable");
    EXPECT_EQ(rec.progress.back(), "end");
    EXPECT_TRUE(dm->store().connected());
    // Read through a separate connection, so this checks the copied file and not the database the
    // program has open.
    EXPECT_EQ(ratesOf(target), "NR");
    // The copy was taken between commits: its header says no commit was
    // under way.
    const std::vector<uint8_t> bytes = readAll(target);
    ASSERT_GT(bytes.size(), 42u);
    EXPECT_EQ(bytes[42], 2);

    // Onto the database itself, under another name: refused, nothing
    // changes, the database is open again.
    rec.clear();
    // The extra "./" makes the path differ as text while it names the same file, so a mere
    // comparison of the strings would not catch it.
    EXPECT_FALSE(maintenance->backup(toolkit::dataDir + "./auftrag.auf"));
    EXPECT_EQ(rec.texts(), std::vector<std::string> {"Quell- und Zieldatei sind gleich"});
    EXPECT_TRUE(dm->store().connected());
    EXPECT_EQ(rates(), "NR");
}

TEST_F(Maintenance, BackupStoppedOrFailedLeavesTheTargetAndReopens)
{
    open();
    addRate("N", 8.1);
    const std::string target = file("sicherung.auf");
    {
        std::ofstream(target) << "alte Sicherung";
    }
    rec.clear();
    // Stops the copy at its first progress step. The abort leaves backup() as an exception, but
    // only after thenReopen has opened the datasets again.
    rec.cancelAtStep = 0;
    EXPECT_THROW(maintenance->backup(target), rtl::EAbort);
    EXPECT_TRUE(dm->store().connected());
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "alte Sicherung");

    rec.cancelAtStep = -1;
    // The folder does not exist, so the copy cannot create its target; this takes the error path,
    // not the user's stop.
    EXPECT_THROW(maintenance->backup(file("kein/ordner/sicherung.auf")), rtl::EInOutError);
    EXPECT_TRUE(dm->store().connected());
}

TEST_F(Maintenance, BackupWaitsForACommitOfAnotherWorkstationAndRefusesWhenItDoesNotEnd)
{
    // The other workstation holds the lock a commit holds, twice: long,
    // then briefly.
    SecondWorkstation other(*dm, [](DataModule& dm2, auto ready, auto wait) {
        auto& store = dynamic_cast<EngineStore&>(dm2.store());
        // Each hold reports ready from inside the lock, so the parent knows that the lock is taken
        // when ready() returns. The 5000 ms are the child's own wait for the lock, not the time it
        // holds it.
        for (int ms : {1500, 300})
            if (!store.whileWritesHeld(5000, [&] {
                    ready();
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                }))
                return 1;
        return wait() ? 0 : 4;
    });
    ASSERT_TRUE(other.started());
    open();
    addRate("N", 8.1);
    other.go();
    ASSERT_TRUE(other.ready());

    const std::string target = file("sicherung.auf");
    // 100 ms is far less than the first hold of 1500 ms, so the backup gives up while the lock is
    // still taken. The copy only runs under the lock, which is why no target file appears.
    maintenance->writeWaitMs = 100;
    rec.clear();
    EXPECT_FALSE(maintenance->backup(target));
    EXPECT_TRUE(shownContains("gerade von einem anderen Arbeitsplatz"));
    EXPECT_FALSE(shownContains("Datenbank kopiert"));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(dm->store().connected());

    // Waits for the second hold to begin. It lasts 300 ms, well inside the 10000 ms now allowed,
    // so this backup waits and then succeeds.
    ASSERT_TRUE(other.ready());
    maintenance->writeWaitMs = 10000;
    rec.clear();
    EXPECT_TRUE(maintenance->backup(target));
    EXPECT_EQ(rec.texts(), std::vector<std::string> {"Datenbank kopiert"});
    EXPECT_EQ(ratesOf(target), "N");
    EXPECT_EQ(other.finish(), 0);
}

TEST_F(Maintenance, RestoreRefusesWhatIsNotADatabaseOfThisProgram)
{
    open();
    addRate("N", 8.1);
    const std::string text = file("notiz.auf");
    {
        std::ofstream(text) << "kein Datenbankinhalt";
    }
    // A database of the engine without the program's tables.
    const std::string foreign = file("fremd.auf");
    {
        // The block ends the connection before restore() looks at the file. The database lacks
        // AUFTRAG and the other needed tables, and checkDatabase answers with the same text as for
        // a file of another kind.
        engine::TDIZDatabase db;
        db.SetDatabaseName("Fremd");
        db.SetDatabaseFileName(foreign);
        db.CreateDatabase();
    }
    const struct {
        std::string source;
        const char* why;
    } cases[] = {
        {text, "ist keine Datenbank von Ostrafin"},
        {foreign, "ist keine Datenbank von Ostrafin"},
        {file("fehlt.auf"), "wurde nicht gefunden"},
    };
    const auto before = readAll(dbFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        rec.clear();
        EXPECT_FALSE(maintenance->restore(c.source));
        // Exactly one message: the source is checked before the user is asked, so an unsuitable
        // file never leads to the confirmation and no answer has to be queued.
        ASSERT_EQ(rec.shown.size(), 1u);
        EXPECT_EQ(rec.shown[0].kind, toolkit::MsgKind::Error);
        EXPECT_NE(rec.shown[0].text.find(c.why), std::string::npos) << rec.shown[0].text;
        EXPECT_NE(rec.shown[0].text.find("Die Datenbank bleibt unver\xC3\xA4ndert."), std::string::npos);
        EXPECT_TRUE(dm->store().connected());
        EXPECT_EQ(rates(), "N");
        EXPECT_FALSE(fs::exists(maintenance->backupNameOf(dbFile())));
    }
    dm->CloseDB();
    // Compared byte for byte after closing, since a refused restore must not write to the database
    // at all.
    EXPECT_EQ(readAll(dbFile()), before);
}

TEST_F(Maintenance, RestoreAsksThenReplacesTheDatabaseAndDropsTheOldCopyOnceOpen)
{
    open();
    addRate("N", 8.1);
    const std::string backupFile = file("sicherung.auf");
    ASSERT_TRUE(maintenance->backup(backupFile));
    // Entered after the backup, so R shows which state is live: "NR" is the current database, "N"
    // the restored one.
    addRate("R", 2.6);

    // "No": nothing changes.
    rec.clear();
    // A "No" returns before the database is closed, so the question is the only message.
    rec.answers.push_back(toolkit::mrNo);
    EXPECT_FALSE(maintenance->restore(backupFile));
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].kind, toolkit::MsgKind::Confirmation);
    EXPECT_NE(rec.shown[0].text.find("zur\xC3\xBC"
                                     "ckladen?"),
              std::string::npos);
    EXPECT_EQ(rates(), "NR");

    rec.clear();
    rec.answers.push_back(toolkit::mrYes);
    EXPECT_TRUE(maintenance->restore(backupFile));
    EXPECT_EQ(rec.texts().back(), "Datenbank zur\xC3\xBC"
                                  "ckgeladen");
    EXPECT_TRUE(dm->store().connected());
    EXPECT_EQ(rates(), "N");
    EXPECT_FALSE(fs::exists(maintenance->backupNameOf(dbFile())));
    EXPECT_TRUE(fs::exists(backupFile));
    // The restored database takes changes as any other.
    addRate("S", 3.8);
    dm->CloseDB();
    // N comes from the backup and S was added afterwards. Reading the file by its path shows that
    // the change went into the restored file and not into the one it replaced.
    EXPECT_EQ(ratesOf(dbFile()), "NS");
}

TEST_F(Maintenance, RestoreKeepsTheReplacedDatabaseWhenTheRestoredOneDoesNotOpen)
{
    open();
    addRate("N", 8.1);
    dm->CloseDB();
    // A backup whose indexes were built under another collation: it opens
    // only after the indexes were rebuilt, which the user declines.
    const std::string backupFile = file("schwedisch.auf");
    {
        Swedish collation;
        const std::string live = dbFile();
        dm->store().setFileName(backupFile);
        dm->CreaDB();
        dm->store().setFileName(live);
    }
    open();
    rec.clear();
    // The first answer confirms the restore. The second declines the index rebuild that is offered
    // when the data module opens the restored file.
    rec.answers = {toolkit::mrYes, toolkit::mrNo};
    // True although the database is not open: the result says whether the file was replaced, not
    // whether it could be opened.
    EXPECT_TRUE(maintenance->restore(backupFile));
    EXPECT_FALSE(dm->store().connected());
    const std::string kept = maintenance->backupNameOf(dbFile());
    EXPECT_NE(rec.texts().back().find(kept), std::string::npos) << rec.texts().back();
    EXPECT_EQ(ratesOf(kept), "N");
}

TEST_F(Maintenance, RestoreIsRefusedWhileAnotherWorkstationHasTheDatabaseOpen)
{
    // The child has the database open from before ready() until finish(), but takes no lock on
    // purpose: being connected is enough to block a restore.
    SecondWorkstation other(*dm, [](DataModule&, auto ready, auto wait) {
        ready();
        return wait() ? 0 : 4;
    });
    ASSERT_TRUE(other.started());
    open();
    addRate("N", 8.1);
    const std::string backupFile = file("sicherung.auf");
    ASSERT_TRUE(maintenance->backup(backupFile));
    addRate("R", 2.6);
    other.go();
    ASSERT_TRUE(other.ready());

    rec.clear();
    // An answer is needed even for a refusal, because the check for other connections comes after
    // the confirmation, once this program's own connection is closed.
    rec.answers.push_back(toolkit::mrYes);
    EXPECT_FALSE(maintenance->restore(backupFile));
    EXPECT_TRUE(shownContains("an einem anderen Arbeitsplatz"));
    EXPECT_FALSE(shownContains("Datenbank zur\xC3\xBC"
                               "ckgeladen"));
    EXPECT_TRUE(dm->store().connected());
    EXPECT_EQ(rates(), "NR");
    EXPECT_FALSE(fs::exists(maintenance->backupNameOf(dbFile())));
    // finish() returns after the child has exited, so its connection is certainly gone before the
    // second attempt.
    EXPECT_EQ(other.finish(), 0);

    // Once the other workstation closed, the restore goes through.
    rec.clear();
    rec.answers.push_back(toolkit::mrYes);
    EXPECT_TRUE(maintenance->restore(backupFile));
    EXPECT_EQ(rates(), "N");
}

TEST_F(Maintenance, RepairAndCompactReopensAndSaysWhatItCouldNotKeep)
{
    // Not connected: nothing.
    maintenance->repairAndCompact();
    EXPECT_TRUE(rec.shown.empty());

    open();
    addRate("N", 8.1);
    newInvoice();
    rec.clear();
    maintenance->repairAndCompact();
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].text, "Datenbank rep. + komprimiert");
    EXPECT_EQ(rec.shown[0].kind, toolkit::MsgKind::Information);
    EXPECT_TRUE(dm->store().connected());
    EXPECT_EQ(rates(), "N");
    EXPECT_EQ(dm->aAuftrag().RecordCount(), 1);
    EXPECT_FALSE(fs::exists(dbFile() + ".tmp"));

    // Every record page of the file damaged: the repair drops what it
    // cannot read and says so.
    dm->CloseDB();
    std::vector<uint8_t> bytes = readAll(dbFile());
    // The pages start behind the fixed areas at the head of the file, so the offset is the sum of
    // their sizes.
    const int64_t first =
        engine::kDBHeaderSize + engine::kCryptoHeaderSize + engine::kLockedBytesSize + engine::kObjectIDSize;
    const int64_t pageSize = dynamic_cast<EngineStore&>(dm->store()).database().PageSize();
    int damaged = 0;
    // The bound leaves out an incomplete page at the end, so the writes below stay inside the
    // buffer.
    for (int64_t at = first; at + pageSize <= int64_t(bytes.size()); at += pageSize) {
        uint16_t type = 0;
        std::memcpy(&type, &bytes[size_t(at + engine::page_header::PageType)], 2);
        if (type != engine::ptTableRecord)
            continue;
        // Only the body is overwritten. The page header stays, so the page still presents itself
        // as a record page, but with unreadable records.
        std::memset(&bytes[size_t(at + engine::kDiskPageHeaderSize)], 0xA5,
                    size_t(pageSize - engine::kDiskPageHeaderSize));
        ++damaged;
    }
    // Guards the test itself: with no page damaged, the repair would have nothing to report.
    ASSERT_GT(damaged, 0);
    writeAll(dbFile(), bytes);
    dm->store().setFileName(dbFile());
    // Opens the connection alone, not the data module's tables, which now hold damaged pages. It
    // has to be open because repairAndCompact() returns at once when not connected.
    dynamic_cast<EngineStore&>(dm->store()).database().Open();
    rec.clear();
    // The warning is shown before the reopen, so it has been recorded even when SetActive throws
    // here.
    try {
        maintenance->repairAndCompact();
    } catch (const std::exception&) {
        // The reopen misses the tables the repair dropped.
    }
    ASSERT_GE(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].kind, toolkit::MsgKind::Warning);
    EXPECT_NE(rec.shown[0].text.find("fehlen jetzt"), std::string::npos) << rec.shown[0].text;
    EXPECT_NE(rec.shown[0].text.find("MwSt"), std::string::npos) << rec.shown[0].text;
}

TEST_F(Maintenance, RepairIsRefusedWhileAnotherConnectionHasTheFile)
{
    open();
    addRate("N", 8.1);
    // A second connection in the same process is enough: the count is then 2, and a repair goes
    // ahead only with 1.
    engine::TDIZDatabase second;
    second.SetDatabaseName("Zweiter");
    second.SetSessionName("Default");
    second.SetDatabaseFileName(dbFile());
    second.SetMultiUser(true);
    second.Open();
    const auto before = fs::last_write_time(dbFile());
    rec.clear();
    maintenance->repairAndCompact();
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_NE(rec.shown[0].text.find("an einem anderen Arbeitsplatz"), std::string::npos);
    EXPECT_TRUE(dm->store().connected());
    // The refusal comes before the database is closed or repaired, so the file's time stamp must
    // not move.
    EXPECT_EQ(fs::last_write_time(dbFile()), before);
    second.Close();
}

TEST_F(Maintenance, AnIndexCollationErrorAnywhereOffersTheRebuild)
{
    dm->CloseDB();
    {
        Swedish collation;
        std::filesystem::remove(dbFile());
        dm->CreaDB();
        open();
        addRate("N", 8.1);
        dm->CloseDB();
    }
    registerIndexCollationRepair(*dm);
    // A table opened by other means than the data module's open (the
    // table tool, a query).
    auto openRates = [] {
        engine::TDIZTable t;
        t.SetDatabaseName("Database");
        t.SetTableName("MwSt");
        t.Open();
    };
    // Two rounds, because a "No" changes nothing: the same error returns and the question has to
    // be asked again.
    for (int i = 0; i < 2; ++i) {
        rec.clear();
        rec.answers.push_back(toolkit::mrNo);
        EXPECT_FALSE(runGuarded(openRates));
        ASSERT_EQ(rec.shown.size(), 1u);
        EXPECT_EQ(rec.shown[0].kind, toolkit::MsgKind::Confirmation);
        // The question is written with "/n" marks, which the message service turns into line
        // breaks before it shows the text.
        EXPECT_EQ(rec.shown[0].text, toolkit::expandLineBreaks(indexCollationQuestion()));
    }

    rec.clear();
    rec.answers.push_back(toolkit::mrYes);
    // Still false after a successful rebuild: the handler repairs the database but does not run
    // the failed action again. Only the next call, below, gets through.
    EXPECT_FALSE(runGuarded(openRates));
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_TRUE(dm->store().connected());
    EXPECT_EQ(rates(), "N");
    rec.clear();
    EXPECT_TRUE(runGuarded(openRates));
    EXPECT_TRUE(rec.shown.empty());
}

}  // namespace
}  // namespace app::testing
