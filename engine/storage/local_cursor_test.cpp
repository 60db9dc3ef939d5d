#include "engine/storage/local_cursor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/storage/btree_record_index.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_table.h"
#include "engine/storage/local_session.h"
#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

using namespace engine;
using namespace storage_test;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

namespace {

// --- cursors on a database file -------------------------------------------------

// A session's process of its own (testhelpers/session_helper.cpp).
class Process : public HelperProcess {
public:
    Process() : HelperProcess(STORAGE_SESSION_HELPER) {}
};

// A cursor with its record buffers, as a dataset holds them.
struct Cursor : cursor_test::RecordCursor {
    using RecordCursor::RecordCursor;

    std::vector<int32_t> Column0() { return Ints(0, 10000); }
};

class LocalCursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDatabaseDataList();
        TDIZLocalSession creator;
        Configure(creator, false, "");
        creator.CreateDatabase();
    }
    void TearDown() override
    {
        sessions.clear();
        FreeDatabaseDataList();
    }
    void Configure(TDIZLocalSession& s, bool multiUser, const std::string& name)
    {
        cursor_test::ConfigureSession(s, path, &waits, 4096, multiUser, name);
    }
    TDIZLocalSession& Connect(bool multiUser = false, const std::string& name = "")
    {
        sessions.push_back(std::make_unique<TDIZLocalSession>());
        Configure(*sessions.back(), multiUser, name);
        sessions.back()->SetConnected(true);
        return *sessions.back();
    }
    // Kunden: Nr (autoinc), Name; index IX_NAME on Name.
    void CreateKunden(TDIZLocalSession& s, bool unique = false)
    {
        TDIZFieldDefs fields;
        records_test::DefineFields(fields, {{"Nr", aftAutoInc}, {"Name", aftString, 40}});
        TDIZIndexDefs indexes;
        cursor_test::AddIndexDef(indexes, "IX_NAME", "Name")->SetUnique(unique);
        cursor_test::CreateTable(s, "Kunden", fields, indexes);
    }

    // Pos: Auftr, PosNr; index IX_POS on both (the positions of invoices).
    void CreatePos(TDIZLocalSession& s)
    {
        TDIZFieldDefs fields;
        records_test::DefineFields(fields, {{"Auftr", aftInteger}, {"PosNr", aftInteger}});
        TDIZIndexDefs indexes;
        TDIZIndexDef* ix = indexes.AddCreated();
        ix->SetName("IX_POS");
        rtl::TStringList names, asc, cs;
        for (const char* name : {"Auftr", "PosNr"}) {
            names.Add(name);
            asc.Add("ASC");
            cs.Add("NO_CASE");
        }
        ix->AssignByNames(names, asc, cs);
        cursor_test::CreateTable(s, "Pos", fields, indexes);
    }

    // Kunden K10, K20, ... K90, inserted through k.
    void FillKunden(Cursor& k)
    {
        for (int n = 10; n <= 90; n += 10)
            ASSERT_EQ(k.Insert([&] { k.SetText(1, "K" + std::to_string(n)); }), 0);
    }

    ScratchDir dir;
    std::string path = dir.File("firma.db");
    CountingWaits waits;
    std::vector<std::unique_ptr<TDIZLocalSession>> sessions;
};

TEST_F(LocalCursorTest, TablesAreMadeFilledAndReadThroughCursors)
{
    TDIZLocalSession& s = Connect();
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open();
    EXPECT_EQ(k.c.FFieldValuesOffset, 1);
    EXPECT_EQ(k.c.FBookmarkOffset, 1 + 4 + 41);
    EXPECT_EQ(k.c.FRecordBufferSize, k.c.FBookmarkOffset + 7);
    for (const char* name : {"Schulz", "Ärzte GmbH", "meyer", "Bauer"})
        EXPECT_EQ(k.Insert([&] { k.SetText(1, name); }), 0) << name;
    EXPECT_EQ(k.c.GetRecordCount(), 4);
    EXPECT_EQ(k.Column0(), (std::vector<int32_t> {1, 2, 3, 4}));  // autoinc in physical order
    EXPECT_EQ(k.c.LastAutoincValue(0), 4);

    Cursor byName(s, "Kunden");
    byName.Open("IX_NAME");
    std::vector<std::string> names;
    byName.c.InternalFirst();
    while (byName.c.GetRecordBuffer(grmNext) == grrOK)
        names.push_back(byName.Text(1));
    // Case-insensitive, German order.
    EXPECT_EQ(names, (std::vector<std::string> {"Ärzte GmbH", "Bauer", "meyer", "Schulz"}));

    // Order of two records: by the index, ties and physical order by id.
    ASSERT_TRUE(k.Find(1));
    TDIZPageItemID schulz = k.c.CurrentRecordID;
    ASSERT_TRUE(k.Find(4));
    TDIZPageItemID bauer = k.c.CurrentRecordID;
    EXPECT_EQ(byName.c.CompareRecordsOrder(schulz, bauer), 1);
    EXPECT_EQ(byName.c.CompareRecordsOrder(bauer, schulz), -1);
    EXPECT_EQ(byName.c.CompareRecordsOrder(bauer, bauer), 0);
    EXPECT_EQ(k.c.CompareRecordsOrder(schulz, bauer), -1);  // physical order
    EXPECT_EQ(byName.Text(1), "Schulz");  // position and buffer kept

    // Edits through an indexed cursor.
    byName.c.InternalFirst();
    ASSERT_EQ(byName.c.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(byName.Edit([&] { byName.SetText(1, "Zahnärzte GmbH"); }), 0);
    byName.c.InternalLast();
    ASSERT_EQ(byName.c.GetRecordBuffer(grmPrior), grrOK);
    EXPECT_EQ(byName.Text(1), "Zahnärzte GmbH");
    ASSERT_TRUE(k.Find(2));
    EXPECT_EQ(k.Edit([&] { k.SetText(1, "Ärzte GmbH"); }), 0);

    // Edit, then delete: the cursor moves to the neighbour, then to BOF.
    ASSERT_TRUE(k.Find(3));
    EXPECT_EQ(k.Edit([&] { k.SetText(1, "Meyer & Söhne"); }), 0);
    ASSERT_TRUE(k.Find(3));
    EXPECT_EQ(k.Text(1), "Meyer & Söhne");
    k.c.InternalDelete();
    EXPECT_EQ(k.c.FErrorCode, 0);
    EXPECT_EQ(k.Int(0), 4);  // the next record
    EXPECT_EQ(k.Column0(), (std::vector<int32_t> {1, 2, 4}));
}

TEST_F(LocalCursorTest, RecordNumbersInPhysicalOrder)
{
    TDIZLocalSession& s = Connect(true);
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open();
    k.c.SetRecNo(3);  // empty: nothing happens
    EXPECT_TRUE(k.c.FirstPosition);
    EXPECT_EQ(k.c.GetRecNo(), -1);
    for (int i = 0; i < 5; ++i)
        k.Insert([&] { k.SetText(1, "K" + std::to_string(i)); });
    struct Case {
        int64_t set;
        int64_t lands;
    };
    for (Case c : {Case {1, 1}, Case {3, 3}, Case {5, 5}, Case {10, 5}, Case {0, 1}}) {
        k.c.SetRecNo(c.set);
        EXPECT_EQ(k.c.GetRecNo(), c.lands) << c.set;
        EXPECT_EQ(k.Int(0), int32_t(c.lands)) << c.set;
    }
    k.c.InternalLast();
    EXPECT_EQ(k.c.GetRecNo(), -1);
}

TEST_F(LocalCursorTest, ConstraintsAreKeptWithTheTableAndCheckedOnPost)
{
    {
        TDIZLocalSession& s = Connect();
        TDIZFieldDefs fields;
        records_test::DefineFields(fields, {{"Nr", aftInteger}, {"Name", aftString, 20}});
        TDIZConstraintDefs constraints;
        constraints.AddNotNull()->SetColumnName("Name");
        cursor_test::CreateTable(s, "Kunden", fields, TDIZIndexDefs(), constraints);
    }
    sessions.clear();
    // Reopened: the constraint came back from the file.
    TDIZLocalSession& s = Connect();
    Cursor k(s, "Kunden");
    k.Open();
    ASSERT_EQ(k.c.ConstraintDefs().Count(), 1);
    EXPECT_EQ(k.Insert([&] { k.SetInt(0, 1); }), CursorResultMessage);
    EXPECT_NE(k.c.FErrorMessage.find("Name"), std::string::npos) << k.c.FErrorMessage;
    EXPECT_EQ(k.c.GetRecordCount(), 0);
    EXPECT_EQ(k.Insert([&] {
        k.SetInt(0, 1);
        k.SetText(1, "da");
    }),
              0);
    // An empty string is null: refused as well.
    EXPECT_EQ(k.Insert([&] { k.SetText(1, ""); }), CursorResultMessage);
    EXPECT_EQ(k.c.GetRecordCount(), 1);
}

TEST_F(LocalCursorTest, IndexesAddedToAFilledTableAreBuiltKeptAndDropped)
{
    TDIZLocalSession& s = Connect(true, "A");
    CreateKunden(s);
    {
        Cursor k(s, "Kunden");
        k.Open();
        for (const char* name : {"b", "c", "a"})
            k.Insert([&] { k.SetText(1, name); });
        TDIZIndexDef ix;
        ix.SetName("IX_NR_DESC");
        rtl::TStringList cols, asc, cs;
        cols.Add("Nr");
        asc.Add("DESC");
        cs.Add("CASE");
        ix.AssignByNames(cols, asc, cs);
        ix.SetUnique(true);
        EXPECT_EQ(ExpectDIZ([&] {
                      TDIZIndexDef dup;
                      dup.Assign(ix);
                      dup.SetName("ix_name");
                      k.c.AddIndex(dup);
                  }),
                  20022);
        // Another user of the file keeps it from changing the indexes.
        TDIZLocalSession& other = Connect(true, "B");
        {
            Cursor o(other, "Kunden");
            o.Open();
            EXPECT_EQ(ExpectDIZ([&] { k.c.AddIndex(ix); }), 20208);
        }
        k.c.AddIndex(ix);
        EXPECT_EQ(k.c.IndexDefs().Count(), 2);
        EXPECT_EQ(k.c.ConstraintDefs().Count(), 1);  // the unique index became a constraint
    }
    sessions.clear();
    TDIZLocalSession& again = Connect(true, "A");
    Cursor k(again, "Kunden");
    k.Open("IX_NR_DESC");
    EXPECT_EQ(k.Column0(), (std::vector<int32_t> {3, 2, 1}));
    k.c.DeleteIndex("IX_NR_DESC");
    EXPECT_EQ(k.c.IndexName(), "");
    EXPECT_EQ(k.c.IndexDefs().Count(), 1);
    EXPECT_EQ(k.c.ConstraintDefs().Count(), 0);
    EXPECT_EQ(ExpectDIZ([&] { k.c.DeleteIndex("IX_NR_DESC"); }), 20021);
    EXPECT_EQ(k.Column0(), (std::vector<int32_t> {1, 2, 3}));

    // Renamed fields: the index follows, a taken or missing name is refused.
    EXPECT_EQ(ExpectDIZ([&] { k.c.RenameField("Fehlt", "X"); }), 30343);
    EXPECT_EQ(ExpectDIZ([&] { k.c.RenameField("Name", "nr"); }), 30344);
    k.c.RenameField("Name", "NAME");  // only the letter case: allowed
    k.c.RenameField("NAME", "Kundenname");
    EXPECT_EQ(k.c.FieldDefs().GetFieldDef(1)->Name(), "Kundenname");
    EXPECT_EQ(k.c.IndexDefs().GetIndexDef(0)->GetColumn(0).FieldName, "Kundenname");
}

TEST_F(LocalCursorTest, CreateTableOverAnExistingTableRaisesAndKeepsItsRows)
{
    TDIZLocalSession& s = Connect();
    CreateKunden(s);
    {
        Cursor k(s, "Kunden");
        k.Open();
        k.Insert([&] { k.SetText(1, "bleibt"); });
    }
    EXPECT_EQ(ExpectDIZ([&] { CreateKunden(s); }), 30395);
    Cursor k(s, "KUNDEN");
    k.Open();
    EXPECT_EQ(k.c.GetRecordCount(), 1);
    // Replacing takes a delete first.
    k.c.DeleteTable();
    EXPECT_FALSE(k.c.FIsOpen);
    CreateKunden(s);
    k.Open();
    EXPECT_EQ(k.c.GetRecordCount(), 0);
}

TEST_F(LocalCursorTest, ChangesOfOtherUsersAreDetectedOnEditAndDelete)
{
    TDIZLocalSession& a = Connect(true, "A");
    TDIZLocalSession& b = Connect(true, "B");  // another database object: like another process
    CreateKunden(a);
    Cursor ka(a, "Kunden"), kb(b, "Kunden");
    ka.Open();
    kb.Open();
    ka.Insert([&] { ka.SetText(1, "Alt"); });
    ASSERT_TRUE(ka.Find(1));
    ASSERT_TRUE(kb.Find(1));
    EXPECT_EQ(kb.Edit([&] { kb.SetText(1, "von B"); }), 0);
    // A still has the old values.
    EXPECT_EQ(ka.Edit([&] { ka.SetText(1, "von A"); }), CursorResultUpdateChangedByOther);
    ka.c.InternalDelete();
    EXPECT_EQ(ka.c.FErrorCode, CursorResultDeleteChangedByOther);
    ASSERT_TRUE(ka.Find(1));
    kb.c.InternalDelete();
    EXPECT_EQ(kb.c.FErrorCode, 0);
    EXPECT_EQ(ka.Edit([] {}), CursorResultUpdateDeletedByOther);
    ka.c.InternalDelete();
    EXPECT_EQ(ka.c.FErrorCode, CursorResultDeleteDeletedByOther);
}

TEST_F(LocalCursorTest, ADeleteByIDTakesTheLocksOfADeleteAndLeavesTheBufferAlone)
{
    TDIZLocalSession& a = Connect(true, "A");
    TDIZLocalSession& b = Connect(true, "B");
    CreateKunden(a);
    Cursor ka(a, "Kunden"), kb(b, "Kunden");
    ka.Open();
    kb.Open();
    for (const char* name : {"Bauer", "Meyer", "Schulz"})
        ASSERT_EQ(ka.Insert([&] { ka.SetText(1, name); }), 0);
    ASSERT_TRUE(ka.Find(2));
    const TDIZPageItemID meyer = ka.c.CurrentRecordID;
    ASSERT_TRUE(ka.Find(3));

    // Another user's edit holds the record: refused, nothing deleted.
    ASSERT_TRUE(kb.Find(2));
    kb.BeginEdit();
    ASSERT_EQ(kb.c.FErrorCode, 0);
    ka.c.DeleteRecordByID(meyer);
    EXPECT_EQ(ka.c.FErrorCode, CursorResultRecordLocked);
    kb.c.InternalCancel(false);
    EXPECT_EQ(kb.Column0(), (std::vector<int32_t> {1, 2, 3}));

    ka.c.DeleteRecordByID(meyer);
    EXPECT_EQ(ka.c.FErrorCode, 0);
    EXPECT_EQ(ka.Int(0), 3);  // the buffer keeps the record read last
    EXPECT_EQ(kb.Column0(), (std::vector<int32_t> {1, 3}));
    Cursor byName(b, "Kunden");
    byName.Open("IX_NAME");
    std::vector<std::string> names;
    byName.c.InternalFirst();
    while (byName.c.GetRecordBuffer(grmNext) == grrOK)
        names.push_back(byName.Text(1));
    EXPECT_EQ(names, (std::vector<std::string> {"Bauer", "Schulz"}));
    // The cursor stands before the first record.
    ASSERT_EQ(ka.c.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(ka.Int(0), 1);

    // Gone already.
    ka.c.DeleteRecordByID(meyer);
    EXPECT_EQ(ka.c.FErrorCode, CursorResultDeleteDeletedByOther);
    EXPECT_EQ(kb.Column0(), (std::vector<int32_t> {1, 3}));
}

TEST_F(LocalCursorTest, ABatchKeepsTheWriteLockUntilItEnds)
{
    TDIZLocalSession& a = Connect(true, "A");
    TDIZLocalSession& b = Connect(true, "B");
    CreateKunden(a);
    Cursor ka(a, "Kunden"), kb(b, "Kunden");
    ka.Open();
    kb.Open();
    ka.c.BeginBatchUpdate();
    EXPECT_EQ(ka.Insert([&] { ka.SetText(1, "Batch 1"); }), 0);
    // Between the batch's posts nobody else writes: its pages stay valid.
    uint64_t slept = waits.SleptMs;
    EXPECT_EQ(kb.Insert([&] { kb.SetText(1, "dazwischen"); }), CursorResultTableLocked);
    EXPECT_EQ(waits.SleptMs - slept, 2249u * 40u);
    EXPECT_EQ(kb.c.GetRecordCount(), 0);  // readers go on; nothing committed yet
    EXPECT_EQ(ka.Insert([&] { ka.SetText(1, "Batch 2"); }), 0);
    ka.c.EndBatchUpdate();
    EXPECT_EQ(kb.c.GetRecordCount(), 2);
    EXPECT_EQ(kb.Insert([&] { kb.SetText(1, "danach"); }), 0);
    EXPECT_EQ(kb.Column0(), (std::vector<int32_t> {1, 2, 3}));  // autoinc values unique

    // A cancelled batch leaves nothing and releases the lock.
    ka.c.BeginBatchUpdate();
    ka.Insert([&] { ka.SetText(1, "weg"); });
    ka.c.CancelBatchUpdate();
    EXPECT_EQ(ka.c.GetRecordCount(), 3);
    EXPECT_EQ(kb.Insert([&] { kb.SetText(1, "frei"); }), 0);
    EXPECT_EQ(ka.Column0(), (std::vector<int32_t> {1, 2, 3, 4}));
}

TEST_F(LocalCursorTest, TransactionLocksLastUntilCommitAndEditLocksUntilPost)
{
    TDIZLocalSession& a = Connect(true, "A");
    TDIZLocalSession& b = Connect(true, "B");
    CreateKunden(a);
    Cursor ka(a, "Kunden"), kb(b, "Kunden");
    ka.Open();
    kb.Open();
    ka.Insert([&] { ka.SetText(1, "Erster"); });

    a.StartTransaction();
    EXPECT_EQ(ka.Insert([&] { ka.SetText(1, "T1"); }), 0);
    EXPECT_EQ(ka.Insert([&] { ka.SetText(1, "T2"); }), 0);
    EXPECT_EQ(kb.c.GetRecordCount(), 1);  // readers go on and see the committed state
    EXPECT_EQ(kb.Insert([&] { kb.SetText(1, "wartet"); }), CursorResultTableLocked);
    a.Commit(false);
    EXPECT_EQ(kb.Insert([&] { kb.SetText(1, "jetzt"); }), 0);
    EXPECT_EQ(kb.c.GetRecordCount(), 4);

    // A record in edit is locked for the others until the post.
    ASSERT_TRUE(ka.Find(1));
    ASSERT_TRUE(kb.Find(1));
    ka.BeginEdit();
    ASSERT_EQ(ka.c.FErrorCode, 0);
    uint64_t slept = waits.SleptMs;
    EXPECT_EQ(kb.Edit([&] { kb.SetText(1, "B"); }), CursorResultRecordLocked);
    EXPECT_GE(waits.SleptMs - slept, 14u * 100u);
    ka.SetText(1, "von A");
    ka.c.InternalPost(false);
    EXPECT_EQ(ka.c.FErrorCode, 0);
    ASSERT_TRUE(kb.Find(1));
    EXPECT_EQ(kb.Text(1), "von A");
    EXPECT_EQ(kb.Edit([&] { kb.SetText(1, "von B"); }), 0);

    // A cancelled edit gives its locks back as well.
    ASSERT_TRUE(ka.Find(1));
    std::memcpy(ka.edit, ka.buffer, size_t(ka.c.FRecordBufferSize));
    ka.c.InternalEdit();
    ASSERT_EQ(ka.c.FErrorCode, 0);
    ka.c.InternalCancel(false);
    ASSERT_TRUE(kb.Find(1));
    EXPECT_EQ(kb.Edit([&] { kb.SetText(1, "wieder B"); }), 0);
}

TEST_F(LocalCursorTest, ProcessesRacingForOneUniqueKeyLeaveExactlyOneWinner)
{
    {
        TDIZLocalSession& s = Connect(true);
        CreateKunden(s, true);
        // In this process too: a duplicate is refused with -8, the record
        // stays unchanged in the buffer for the user to correct.
        Cursor k(s, "Kunden");
        k.Open();
        EXPECT_EQ(k.Insert([&] { k.SetText(1, "Vorher"); }), 0);
        EXPECT_EQ(k.Insert([&] { k.SetText(1, "VORHER"); }), CursorResultMessage);  // NO_CASE index
        EXPECT_EQ(k.c.FErrorMessage, "Constraint unique 'IX_NAME' violated. Duplicate found. - Native error: 30320");
        EXPECT_EQ(k.Text(1), "VORHER");
    }
    sessions.clear();
    constexpr int kProcesses = 4;
    std::vector<std::unique_ptr<Process>> procs;
    for (int i = 0; i < kProcesses; ++i) {
        procs.push_back(std::make_unique<Process>());
        ASSERT_NE(procs.back()->Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
    }
    for (int round = 0; round < 3; ++round) {
        std::string key = "Einzig" + std::to_string(round);
        std::vector<std::string> answers(kProcesses);
        for (auto& p : procs)
            p->Send("insertname Kunden " + key + " retry");
        for (int i = 0; i < kProcesses; ++i)
            answers[size_t(i)] = procs[size_t(i)]->Answer();
        EXPECT_EQ(std::count(answers.begin(), answers.end(), "0"), 1) << key;
        EXPECT_EQ(std::count(answers.begin(), answers.end(), "-8"), kProcesses - 1) << key;
    }
    EXPECT_EQ(procs[0]->Cmd("records Kunden"), "4");
}

TEST_F(LocalCursorTest, ADuplicateInTheSecondUniqueIndexIsRefusedBeforeAnythingIsWritten)
{
    TDIZLocalSession& s = Connect();
    TDIZFieldDefs fields;
    records_test::DefineFields(fields, {{"Nr", aftInteger}, {"Name", aftString, 40}, {"Kurz", aftString, 8}});
    TDIZIndexDefs indexes;
    cursor_test::AddIndexDef(indexes, "IX_NAME", "Name")->SetUnique(true);
    cursor_test::AddIndexDef(indexes, "IX_KURZ", "Kurz")->SetUnique(true);
    cursor_test::AddIndexDef(indexes, "IX_NR", "Nr");
    cursor_test::CreateTable(s, "Kunden", fields, indexes);
    Cursor k(s, "Kunden"), byName(s, "Kunden"), byKurz(s, "Kunden"), byNr(s, "Kunden");
    k.Open();
    byName.Open("IX_NAME");
    byKurz.Open("IX_KURZ");
    byNr.Open("IX_NR");
    auto insert = [&](int32_t nr, const char* name, const char* kurz) {
        return k.Insert([&] {
            k.SetInt(0, nr);
            k.SetText(1, name);
            k.SetText(2, kurz);
        });
    };
    auto texts = [](Cursor& c, int32_t field) {
        std::vector<std::string> out;
        c.c.InternalFirst();
        while (c.c.GetRecordBuffer(grmNext) == grrOK)
            out.push_back(c.Text(field));
        return out;
    };
    for (int32_t nr = 1; nr <= 200; ++nr)  // trees of more than one page
        ASSERT_EQ(insert(nr, ("Kunde " + std::to_string(nr)).c_str(), ("K" + std::to_string(nr)).c_str()), 0);
    const std::string kurzViolated = "Constraint unique 'IX_KURZ' violated. Duplicate found. - Native error: 30320";

    // Outside a transaction: the refusal leaves the file as it was.
    const std::vector<uint8_t> before = ReadAll(path);
    EXPECT_EQ(insert(500, "Neu", "k77"), CursorResultMessage);  // NO_CASE
    EXPECT_EQ(k.c.FErrorMessage, kurzViolated);
    EXPECT_EQ(k.Text(1), "Neu");  // kept for the user to correct
    EXPECT_EQ(k.c.GetRecordCount(), 200);
    EXPECT_EQ(texts(byName, 1).size(), 200u);  // the first unique index has no entry for it
    EXPECT_EQ(byNr.Ints(0, 1000).size(), 200u);
    EXPECT_EQ(ReadAll(path), before);

    // Inside one: refused the same way, and the transaction goes on to its
    // commit with the records that were not refused.
    s.StartTransaction();
    EXPECT_EQ(insert(501, "Neu A", "NA"), 0);
    EXPECT_EQ(insert(502, "Neu B", "na"), CursorResultMessage);
    EXPECT_EQ(k.c.FErrorMessage, "Constraint unique 'IX_KURZ' violated. Duplicate found. - Native error: 30320");
    EXPECT_EQ(insert(502, "neu a", "NB"), CursorResultMessage);
    EXPECT_EQ(k.c.FErrorMessage, "Constraint unique 'IX_NAME' violated. Duplicate found. - Native error: 30320");
    EXPECT_EQ(insert(502, "Neu B", "NB"), 0);
    s.Commit(false);
    EXPECT_EQ(k.c.GetRecordCount(), 202);
    const std::vector<std::string> names = texts(byName, 1), kurz = texts(byKurz, 2);
    EXPECT_EQ(names.size(), 202u);
    EXPECT_EQ(kurz.size(), 202u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Neu B"), 1);
    EXPECT_EQ(std::count(kurz.begin(), kurz.end(), "NB"), 1);
    EXPECT_TRUE(std::is_sorted(kurz.begin(), kurz.end(), [](const std::string& a, const std::string& b) {
        return rtl::AnsiCompareText(a, b) < 0;
    }));
    EXPECT_EQ(byNr.Ints(0, 1000).size(), 202u);
    EXPECT_NE(ReadAll(path), before);
}

TEST_F(LocalCursorTest, AutoincValuesStayUniqueAcrossProcessesAlsoInBatches)
{
    {
        TDIZLocalSession& s = Connect(true);
        CreateKunden(s);
    }
    sessions.clear();
    constexpr int kProcesses = 4, kRows = 25;
    std::vector<std::unique_ptr<Process>> procs;
    for (int i = 0; i < kProcesses; ++i) {
        procs.push_back(std::make_unique<Process>());
        ASSERT_NE(procs.back()->Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
    }
    // Half of them post one by one, half in batches, all at once.
    for (int i = 0; i < kProcesses; ++i)
        procs[size_t(i)]->Send("insertmany Kunden " + std::to_string(kRows) + " " + std::to_string(i % 2));
    for (auto& p : procs)
        EXPECT_EQ(p->Answer(), "ok");
    procs.clear();

    TDIZLocalSession& s = Connect(true);
    Cursor k(s, "Kunden");
    k.Open();
    std::vector<int32_t> numbers = k.Column0();
    std::sort(numbers.begin(), numbers.end());
    std::vector<int32_t> expected(kProcesses * kRows);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = int32_t(i + 1);
    EXPECT_EQ(numbers, expected);  // every value once, none lost
    EXPECT_EQ(k.c.GetRecordCount(), kProcesses * kRows);
}

TEST_F(LocalCursorTest, ATemporaryIndexFollowsRowsAnotherProcessAddedBeforeItIsRead)
{
    TDIZLocalSession& s = Connect(true);
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open();
    for (const char* name : {"Meyer", "Bauer"})
        ASSERT_EQ(k.Insert([&] { k.SetText(1, name); }), 0) << name;
    // A descending order no stored index gives: made for this session only.
    rtl::TStringList names, asc, cs;
    names.Add("Name");
    asc.Add("DESC");
    cs.Add("CASE");
    bool created = false;
    const std::string made = k.c.FindOrCreateIndex(names, asc, cs, created);
    ASSERT_TRUE(created);
    k.c.SetIndexName(made);
    auto byName = [&] {
        std::vector<std::string> order;
        k.c.InternalFirst();
        while (k.c.GetRecordBuffer(grmNext) == grrOK)
            order.push_back(k.Text(1));
        return order;
    };
    EXPECT_EQ(byName(), (std::vector<std::string> {"Meyer", "Bauer"}));

    Process other;
    ASSERT_NE(other.Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
    EXPECT_EQ(other.Cmd("insertname Kunden Zander"), "0");
    EXPECT_EQ(other.Cmd("insertname Kunden Abel"), "0");
    // Read before this session changes the table itself: the order shows
    // the other process's rows, and the record numbers count them.
    EXPECT_EQ(byName(), (std::vector<std::string> {"Zander", "Meyer", "Bauer", "Abel"}));
    k.c.SetRecNo(2);
    EXPECT_EQ(k.c.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(k.Text(1), "Meyer");
    EXPECT_EQ(k.c.GetRecNo(), 2);
}

TEST_F(LocalCursorTest, AKilledProcessInATransactionLeavesNoRowsAndNoLocks)
{
    {
        TDIZLocalSession& s = Connect(true);
        CreateKunden(s);
    }
    sessions.clear();
    Process victim;
    ASSERT_NE(victim.Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
    EXPECT_EQ(victim.Cmd("txinsert Kunden halb1"), "0");
    EXPECT_EQ(victim.Cmd("txinsert Kunden halb2"), "0");
    Process other;
    ASSERT_NE(other.Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
    EXPECT_EQ(other.Cmd("insertname Kunden wartet"), "-13");  // the transaction's lock
    victim.Kill();
    EXPECT_EQ(other.Cmd("insertname Kunden weiter"), "0");
    EXPECT_EQ(other.Cmd("records Kunden"), "1");
    EXPECT_EQ(other.Cmd("scan Kunden -"), "1 weiter weiter");
}

TEST_F(LocalCursorTest, AProcessConnectedThroughAnEmptyingReadsOnlyTheNewRecords)
{
    // The other process reads the table before it is emptied and refilled
    // with as many records, and stays connected.  Within one record page
    // and over several.
    struct Case {
        const char* Name;
        int Records;
    };
    for (const Case& c : {Case {"one page", 30}, Case {"several pages", 200}}) {
        SCOPED_TRACE(c.Name);
        const std::string file = dir.File(std::string("leeren-") + std::to_string(c.Records) + ".db");
        {
            TDIZLocalSession creator;
            cursor_test::ConfigureSession(creator, file, &waits, 4096, false, "");
            creator.CreateDatabase();
        }
        sessions.push_back(std::make_unique<TDIZLocalSession>());
        TDIZLocalSession& s = *sessions.back();
        cursor_test::ConfigureSession(s, file, &waits, 4096, true, "");
        s.SetConnected(true);
        CreateKunden(s);
        auto fill = [&](const std::string& prefix) {
            Cursor k(s, "Kunden");
            k.Open();
            for (int i = 0; i < c.Records; ++i)
                ASSERT_EQ(k.Insert([&] { k.SetText(1, prefix + std::to_string(1000 + i)); }), 0);
        };
        const std::string last = std::to_string(1000 + c.Records - 1);
        fill("Alt");
        Process other;
        ASSERT_NE(other.Cmd("connect " + file + " 1 -").rfind("error", 0), 0u);
        EXPECT_EQ(other.Cmd("scan Kunden IX_NAME"), std::to_string(c.Records) + " Alt1000 Alt" + last);
        EXPECT_EQ(other.Cmd("scan Kunden -"), std::to_string(c.Records) + " Alt1000 Alt" + last);
        {
            TDIZLocalCursor e(&s);
            e.FTableName = "Kunden";
            e.EmptyTable();
        }
        fill("Neu");
        EXPECT_EQ(other.Cmd("records Kunden"), std::to_string(c.Records));
        EXPECT_EQ(other.Cmd("scan Kunden IX_NAME"), std::to_string(c.Records) + " Neu1000 Neu" + last);
        EXPECT_EQ(other.Cmd("scan Kunden -"), std::to_string(c.Records) + " Neu1000 Neu" + last);
        // What the other process adds then counts once for both.
        EXPECT_EQ(other.Cmd("insertname Kunden Zander"), "0");
        EXPECT_EQ(other.Cmd("records Kunden"), std::to_string(c.Records + 1));
        Cursor k(s, "Kunden");
        k.Open("IX_NAME");
        EXPECT_EQ(k.c.GetRecordCount(), c.Records + 1);
        std::vector<std::string> names;
        k.c.InternalFirst();
        while (k.c.GetRecordBuffer(grmNext) == grrOK && names.size() <= size_t(c.Records + 1))
            names.push_back(k.Text(1));
        ASSERT_EQ(names.size(), size_t(c.Records + 1));
        EXPECT_EQ(names.front(), "Neu1000");
        EXPECT_EQ(names[names.size() - 2], "Neu" + last);
        EXPECT_EQ(names.back(), "Zander");
        EXPECT_EQ(other.Cmd("disconnect"), "ok");
    }
}

// Inserts of one session in a transaction keep the table's counters from
// one post to the next; a refused insert, a rollback and another
// session's insert each make the next post read them again.
TEST_F(LocalCursorTest, CountersKeptBetweenPostsFollowRefusalsRollbacksAndOtherSessions)
{
    TDIZLocalSession& a = Connect();
    CreateKunden(a, true);
    TDIZLocalSession& b = Connect();
    Cursor ka(a, "Kunden"), kb(b, "Kunden");
    ka.Open();
    kb.Open();
    a.StartTransaction();
    for (const char* name : {"A1", "A2", "A3"})
        ASSERT_EQ(ka.Insert([&] { ka.SetText(1, name); }), 0);
    EXPECT_NE(ka.Insert([&] { ka.SetText(1, "A1"); }), 0);  // a duplicate
    ASSERT_EQ(ka.Insert([&] { ka.SetText(1, "A4"); }), 0);
    EXPECT_EQ(ka.c.GetRecordCount(), 4);
    EXPECT_EQ(ka.Column0(), (std::vector<int32_t> {1, 2, 3, 4}));
    a.Rollback();
    EXPECT_EQ(ka.c.GetRecordCount(), 0);
    a.StartTransaction();
    ASSERT_EQ(ka.Insert([&] { ka.SetText(1, "A5"); }), 0);
    ASSERT_EQ(ka.Insert([&] { ka.SetText(1, "A6"); }), 0);
    EXPECT_EQ(ka.c.GetRecordCount(), 2);
    EXPECT_EQ(ka.Column0(), (std::vector<int32_t> {1, 2}));
    a.Commit(false);
    ASSERT_EQ(kb.Insert([&] { kb.SetText(1, "B1"); }), 0);
    EXPECT_EQ(kb.c.GetRecordCount(), 3);
    a.StartTransaction();
    ASSERT_EQ(ka.Insert([&] { ka.SetText(1, "A7"); }), 0);
    ASSERT_EQ(ka.Insert([&] { ka.SetText(1, "A8"); }), 0);
    a.Commit(false);
    EXPECT_EQ(ka.c.GetRecordCount(), 5);
    EXPECT_EQ(kb.Column0(), (std::vector<int32_t> {1, 2, 3, 4, 5}));
}

TEST_F(LocalCursorTest, AProcessReadsWhatAnotherCommitsAfterItsOwnTransactionWasRolledBack)
{
    // This session reads the table inside a transaction that raised the
    // table state, then rolls back; the other process's commit then brings
    // the state to the same value with other pages changed.
    TDIZLocalSession& s = Connect(true);
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open("IX_NAME");
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(k.Insert([&] { k.SetText(1, "Kunde " + std::to_string(1000 + i)); }), 0);
    auto names = [&] {
        std::vector<std::string> out;
        k.c.InternalFirst();
        while (k.c.GetRecordBuffer(grmNext) == grrOK && out.size() <= 300)
            out.push_back(k.Text(1));
        return out;
    };
    ASSERT_EQ(names().size(), 200u);
    s.StartTransaction();
    ASSERT_EQ(k.Insert([&] { k.SetText(1, "Zander"); }), 0);
    ASSERT_EQ(names().size(), 201u);
    s.Rollback();
    ASSERT_EQ(names().size(), 200u);
    Process other;
    ASSERT_NE(other.Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
    EXPECT_EQ(other.Cmd("insertname Kunden Abel"), "0");
    EXPECT_EQ(k.c.GetRecordCount(), 201);
    const std::vector<std::string> seen = names();
    ASSERT_EQ(seen.size(), 201u);
    EXPECT_EQ(seen.front(), "Abel");
    EXPECT_EQ(seen.back(), "Kunde 1199");
    EXPECT_EQ(other.Cmd("scan Kunden IX_NAME"), "201 Abel Kunde 1199");
}

TEST_F(LocalCursorTest, AnotherProcessReadsBackWhatCursorsWrote)
{
    {
        TDIZLocalSession& s = Connect();
        CreateKunden(s);
        Cursor k(s, "Kunden");
        k.Open();
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(k.Insert([&] { k.SetText(1, "Kunde " + std::to_string(1000 - i)); }), 0);
    }
    sessions.clear();
    Process other;
    ASSERT_EQ(other.Cmd("connect " + path + " 0 -"), "0");
    EXPECT_EQ(other.Cmd("scan Kunden IX_NAME"), "300 Kunde 1000 Kunde 999");
    EXPECT_EQ(other.Cmd("scan Kunden -"), "300 Kunde 1000 Kunde 701");
}

}  // namespace
// A cursor that reached an end stays there: further steps past it answer
// that end again (never the last or first record a second time, which a
// resumed scan would see twice), along an index or in physical order, with
// a filter or without.
TEST_F(LocalCursorTest, StepsPastAnEndAnswerThatEndAgain)
{
    TDIZLocalSession& s = Connect();
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open();
    for (const char* name : {"Schulz", "Ärzte GmbH", "meyer", "Bauer"})
        ASSERT_EQ(k.Insert([&] { k.SetText(1, name); }), 0) << name;
    for (const char* index : {"", "IX_NAME"}) {
        for (const char* filter : {"", "Nr > 1"}) {
            SCOPED_TRACE(std::string("index '") + index + "', filter '" + filter + "'");
            Cursor c(s, "Kunden");
            c.Open(index);
            if (*filter)
                c.c.ActivateFilters(filter, false, false);
            c.c.InternalFirst();
            int rows = 0;
            while (c.c.GetRecordBuffer(grmNext) == grrOK)
                ++rows;
            EXPECT_EQ(rows, *filter ? 3 : 4);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(c.c.GetRecordBuffer(grmNext), grrEOF) << "step " << i << " past the end: " << c.Text(1);
            c.c.InternalLast();
            while (c.c.GetRecordBuffer(grmPrior) == grrOK)
                --rows;
            EXPECT_EQ(rows, 0);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(c.c.GetRecordBuffer(grmPrior), grrBOF) << "step " << i << " before the start: " << c.Text(1);
        }
    }
}

// Steps of a multi-user table read the records that follow under the same
// hold of the shared lock and serve the next steps from them.  What this
// process changes shows at the next step; another process's commit shows
// at the latest once the records read ahead are 20 ms old.
TEST_F(LocalCursorTest, StepsReadAheadYetShowEveryChangeAtTheEdgeOfTheirHold)
{
    TDIZLocalSession& s = Connect(true);
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open();
    ASSERT_NO_FATAL_FAILURE(FillKunden(k));
    Process other;
    ASSERT_NE(other.Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
    struct TCase {
        const char* Index;
        const char* Mine;  // inserted by this process after the second step
        const char* Theirs;  // by the other process after the third
        std::vector<int> Seen;
    };
    for (const TCase& c : {TCase {"IX_NAME", "K25", "K35", {10, 20, 25, 30, 35, 40, 50, 60, 70, 80, 90}},
                           TCase {"", "K95", "K99", {10, 20, 30, 40, 50, 60, 70, 80, 90, 25, 35, 95, 99}}}) {
        SCOPED_TRACE(std::string("index '") + c.Index + "'");
        Cursor r(s, "Kunden");
        r.Open(c.Index);
        r.c.InternalFirst();
        std::vector<int> seen;
        auto step = [&] {
            if (r.c.GetRecordBuffer(grmNext) != grrOK)
                return false;
            seen.push_back(std::stoi(r.Text(1).substr(1)));
            return true;
        };
        ASSERT_TRUE(step() && step());
        ASSERT_EQ(k.Insert([&] { k.SetText(1, c.Mine); }), 0);
        ASSERT_TRUE(step());
        EXPECT_EQ(other.Cmd(std::string("insertname Kunden ") + c.Theirs), "0");
        ASSERT_TRUE(step());
        waits.Now += 21;
        while (step())
            waits.Now += 21;
        EXPECT_EQ(seen, c.Seen);
    }
}

// A range of IX_NAME on a cursor, in key buffers of its own; the cursor's
// range is reset when it goes.
struct NameRange {
    NameRange(Cursor& cursor, const std::string& low, const std::string& high) : R(cursor)
    {
        R.c.InternalInitKeyBuffer(Start);
        R.c.InternalInitKeyBuffer(End);
        Set(low, high);
    }
    ~NameRange()
    {
        R.c.ResetRange();
        R.c.FreeRecordBuffer(Start);
        R.c.FreeRecordBuffer(End);
    }
    NameRange(const NameRange&) = delete;
    NameRange& operator=(const NameRange&) = delete;
    void Set(const std::string& low, const std::string& high)
    {
        R.SetText(1, low, Start);
        R.SetText(1, high, End);
    }
    void Apply(bool startExclusive = false, bool endExclusive = false)
    {
        R.c.ApplyRange(Start, End, 1, 1, startExclusive, endExclusive);
    }
    Cursor& R;
    uint8_t* Start = R.c.AllocateRecordBuffer();
    uint8_t* End = R.c.AllocateRecordBuffer();
};

// The first step along a range keeps the range's first record with the
// records it read ahead; a step from the same end of the same range (the
// dataset's First after a range change) gets it again without a search.
// A change of the range's values or bounds, a change of the table by this
// process, and another process's commit once 20 ms have passed, each lead
// to the record the range starts with now.
TEST_F(LocalCursorTest, AStepFromTheEndOfARangeShowsItsFirstRecordAsItIsNow)
{
    TDIZLocalSession& s = Connect(true);
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open();
    ASSERT_NO_FATAL_FAILURE(FillKunden(k));
    Process other;
    ASSERT_NE(other.Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
    Cursor r(s, "Kunden");
    r.Open("IX_NAME");
    NameRange range(r, "K20", "K50");
    range.Apply();
    auto fromEnd = [&](bool first) {
        if (first)
            r.c.InternalFirst();
        else
            r.c.InternalLast();
        std::vector<std::string> seen;
        while (seen.size() < 20 && r.c.GetRecordBuffer(first ? grmNext : grmPrior) == grrOK)
            seen.push_back(r.Text(1));
        return seen;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(fromEnd(true), (Names {"K20", "K30", "K40", "K50"}));
    EXPECT_EQ(fromEnd(true), (Names {"K20", "K30", "K40", "K50"}));
    EXPECT_EQ(fromEnd(false), (Names {"K50", "K40", "K30", "K20"}));
    EXPECT_EQ(fromEnd(false), (Names {"K50", "K40", "K30", "K20"}));
    // The range's values change in the same buffers, then one of its bounds.
    range.Set("K30", "K50");
    range.Apply();
    EXPECT_EQ(fromEnd(true), (Names {"K30", "K40", "K50"}));
    range.Apply(true, false);
    EXPECT_EQ(fromEnd(true), (Names {"K40", "K50"}));
    range.Apply(false, true);
    EXPECT_EQ(fromEnd(false), (Names {"K40", "K30"}));
    // This process adds a record before the range's first.
    range.Set("K25", "K50");
    range.Apply();
    EXPECT_EQ(fromEnd(true), (Names {"K30", "K40", "K50"}));
    ASSERT_EQ(k.Insert([&] { k.SetText(1, "K27"); }), 0);
    EXPECT_EQ(fromEnd(true), (Names {"K27", "K30", "K40", "K50"}));
    // Another process adds one before its last: shown once 20 ms passed.
    EXPECT_EQ(fromEnd(false), (Names {"K50", "K40", "K30", "K27"}));
    EXPECT_EQ(other.Cmd("insertname Kunden K45"), "0");
    waits.Now += 21;
    EXPECT_EQ(fromEnd(false), (Names {"K50", "K45", "K40", "K30", "K27"}));
    // A range between two records, and one past the last, hold none.
    for (const auto& [low, high] : {std::pair {"K31", "K39"}, std::pair {"K91", "K99"}}) {
        range.Set(low, high);
        range.Apply();
        EXPECT_EQ(fromEnd(true), Names {}) << low;
        EXPECT_EQ(fromEnd(false), Names {}) << low;
    }
}

// The step past a range's last record, read ahead with the range, ends the
// view while the batch holds; a record this process adds beyond the last
// shows at once, one another process adds once 20 ms have passed.
TEST_F(LocalCursorTest, TheStepPastARangesLastRecordShowsItsEndAsItIsNow)
{
    TDIZLocalSession& s = Connect(true);
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open();
    ASSERT_NO_FATAL_FAILURE(FillKunden(k));
    Process other;
    ASSERT_NE(other.Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
    Cursor r(s, "Kunden");
    r.Open("IX_NAME");
    NameRange range(r, "K15", "K56");
    struct TCase {
        bool Forward;
        const char* Mine;  // added by this process after the end was seen
        const char* Theirs;  // by the other process
    };
    for (const TCase& c : {TCase {true, "K52", "K54"}, TCase {false, "K18", "K16"}}) {
        SCOPED_TRACE(c.Forward ? "forward" : "back");
        range.Apply();
        const TDIZGetRecordMode mode = c.Forward ? grmNext : grmPrior;
        if (c.Forward)
            r.c.InternalFirst();
        else
            r.c.InternalLast();
        std::vector<std::string> seen;
        while (seen.size() < 20 && r.c.GetRecordBuffer(mode) == grrOK)
            seen.push_back(r.Text(1));
        ASSERT_FALSE(seen.empty());
        const std::string last = seen.back();
        EXPECT_EQ(last, c.Forward ? "K50" : "K20");
        EXPECT_EQ(r.c.GetRecordBuffer(mode), c.Forward ? grrEOF : grrBOF) << "again the end";
        EXPECT_EQ(r.Text(1), last);
        ASSERT_EQ(k.Insert([&] { k.SetText(1, c.Mine); }), 0);
        ASSERT_EQ(r.c.GetRecordBuffer(mode), grrOK);
        EXPECT_EQ(r.Text(1), c.Mine);
        EXPECT_EQ(r.c.GetRecordBuffer(mode), c.Forward ? grrEOF : grrBOF);
        EXPECT_EQ(other.Cmd(std::string("insertname Kunden ") + c.Theirs), "0");
        EXPECT_EQ(r.c.GetRecordBuffer(mode), c.Forward ? grrEOF : grrBOF) << "within 20 ms";
        waits.Now += 21;
        ASSERT_EQ(r.c.GetRecordBuffer(mode), grrOK);
        EXPECT_EQ(r.Text(1), c.Theirs);
    }
}

// Records read ahead along a range stop at the first one past a bound, also
// among records that share the columns before it with the range's last
// (positions of one invoice on an index of invoice and position number).
TEST_F(LocalCursorTest, ARangeOverTheFirstColumnsOfAnIndexHoldsExactlyItsRecords)
{
    TDIZLocalSession& s = Connect(true);
    CreatePos(s);
    Cursor p(s, "Pos");
    p.Open();
    for (int order = 1; order <= 3; ++order)
        for (int pos = 1; pos <= 5; ++pos)
            ASSERT_EQ(p.Insert([&] {
                p.SetInt(0, order);
                p.SetInt(1, pos);
            }),
                      0);
    Cursor r(s, "Pos");
    r.Open("IX_POS");
    uint8_t* start = r.c.AllocateRecordBuffer();
    uint8_t* end = r.c.AllocateRecordBuffer();
    auto set = [&](uint8_t* key, int order, int pos) {
        engine::WriteFieldToRecordBuffer(0, r.c.FieldDefs(), &order, key);
        engine::WriteFieldToRecordBuffer(1, r.c.FieldDefs(), &pos, key);
    };
    struct TCase {
        int Columns;
        int From[2], To[2];
        bool StartExclusive, EndExclusive;
        std::vector<int> Seen;  // order * 10 + position, in index order
    };
    for (const TCase& c :
         {TCase {1, {2, 0}, {2, 0}, false, false, {21, 22, 23, 24, 25}},
          TCase {2, {2, 2}, {2, 4}, false, false, {22, 23, 24}}, TCase {2, {2, 3}, {2, 5}, false, false, {23, 24, 25}},
          TCase {2, {2, 2}, {2, 4}, true, true, {23}},
          TCase {2, {1, 4}, {3, 2}, false, false, {14, 15, 21, 22, 23, 24, 25, 31, 32}},
          TCase {1, {1, 0}, {2, 0}, false, true, {11, 12, 13, 14, 15}},
          TCase {2, {3, 5}, {3, 9}, false, false, {35}}}) {
        set(start, c.From[0], c.From[1]);
        set(end, c.To[0], c.To[1]);
        r.c.ApplyRange(start, end, c.Columns, c.Columns, c.StartExclusive, c.EndExclusive);
        // Forward, back, back and forward again (the second of each from
        // what the first read ahead; the next range starts forward after a
        // batch read forward); from the third on a one-column range's
        // buffers hold other values in the column they do not name.
        for (int way = 0; way < 4; ++way) {
            const bool forward = way == 0 || way == 3;
            if (way == 2 && c.Columns == 1) {
                set(start, c.From[0], 7);
                set(end, c.To[0], 1);
            }
            SCOPED_TRACE(std::to_string(c.Columns) + " columns from " + std::to_string(c.From[0]) + "/" +
                         std::to_string(c.From[1]) + (forward ? " forward" : " back") + (way >= 2 ? " again" : ""));
            if (forward)
                r.c.InternalFirst();
            else
                r.c.InternalLast();
            std::vector<int> seen;
            while (seen.size() < 20 && r.c.GetRecordBuffer(forward ? grmNext : grmPrior) == grrOK)
                seen.push_back(r.Int(0) * 10 + r.Int(1));
            std::vector<int> expected = c.Seen;
            if (!forward)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(seen, expected);
        }
    }
    r.c.ResetRange();
    r.c.FreeRecordBuffer(start);
    r.c.FreeRecordBuffer(end);
}

// Puts r (on IX_POS) on the range of one invoice and reads it from its
// first or last record (at most limit records): it shows exactly the
// invoice's positions, in the index's order or its reverse.
static void ExpectOneInvoiceRange(Cursor& r, uint8_t* key, int order, bool forward, std::vector<int> positions,
                                  size_t limit)
{
    engine::WriteFieldToRecordBuffer(0, r.c.FieldDefs(), &order, key);
    r.c.ApplyRange(key, key, 1, 1, false, false);
    if (forward)
        r.c.InternalFirst();
    else
        r.c.InternalLast();
    std::vector<int> seen;
    while (seen.size() < limit && r.c.GetRecordBuffer(forward ? grmNext : grmPrior) == grrOK) {
        EXPECT_EQ(r.Int(0), order);
        seen.push_back(r.Int(1));
    }
    std::sort(positions.begin(), positions.end());
    if (!forward)
        std::reverse(positions.begin(), positions.end());
    EXPECT_EQ(seen, positions) << "invoice " << order << (forward ? " forward" : " back");
}

// A range's first record is searched from the place the cursor's last step
// left in the index (the positions of the next or prior invoice mostly
// start in the same leaf or the one beside it).  Ranges of one invoice
// each, taken in turn down and up and read both ways, show exactly their
// records, also after this process and another one split full leaves and
// emptied leaves between two of them.
TEST_F(LocalCursorTest, RangesTakenInTurnShowTheirRecordsAlsoAfterLeavesSplitOrMerged)
{
    TDIZLocalSession& s = Connect(true);
    CreatePos(s);
    Process other;
    ASSERT_NE(other.Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
    constexpr int kOrders = 150;
    std::map<int, std::vector<int>> model;  // positions by invoice
    Cursor p(s, "Pos");
    p.Open();
    // In key order: the leaves are full, an insert between splits one.
    for (int order = 1; order <= kOrders; ++order)
        for (int pos = 1; pos <= 7; ++pos) {
            ASSERT_EQ(p.Insert([&] {
                p.SetInt(0, order);
                p.SetInt(1, pos);
            }),
                      0);
            model[order].push_back(pos);
        }
    Cursor r(s, "Pos");
    r.Open("IX_POS");
    uint8_t* key = r.c.AllocateRecordBuffer();
    auto show = [&](int order, bool forward) { ExpectOneInvoiceRange(r, key, order, forward, model[order], 100); };
    // Deletes every position of the invoices from..to through this process.
    auto drop = [&](int from, int to) {
        Cursor d(s, "Pos");
        d.Open("IX_POS");
        uint8_t* low = d.c.AllocateRecordBuffer();
        uint8_t* high = d.c.AllocateRecordBuffer();
        engine::WriteFieldToRecordBuffer(0, d.c.FieldDefs(), &from, low);
        engine::WriteFieldToRecordBuffer(0, d.c.FieldDefs(), &to, high);
        d.c.ApplyRange(low, high, 1, 1, false, false);
        for (d.c.InternalFirst(); d.c.GetRecordBuffer(grmNext) == grrOK; d.c.InternalFirst()) {
            d.c.InternalDelete();
            ASSERT_EQ(d.c.FErrorCode, 0);
        }
        d.c.ResetRange();
        d.c.FreeRecordBuffer(low);
        d.c.FreeRecordBuffer(high);
        for (int order = from; order <= to; ++order)
            model[order].clear();
    };
    for (const bool down : {true, false}) {
        SCOPED_TRACE(down ? "down" : "up");
        for (int i = 0; i < kOrders; ++i) {
            const int order = down ? kOrders - i : i + 1;
            show(order, down);
            show(order, !down);
            const int next = down ? order - 1 : order + 1;
            if (i == 20) {
                // This process splits the leaf of the next invoice.
                for (int pos = 100; pos < 140; ++pos) {
                    ASSERT_EQ(p.Insert([&] {
                        p.SetInt(0, next);
                        p.SetInt(1, pos);
                    }),
                              0);
                    model[next].push_back(pos);
                }
            } else if (i == 40) {
                // Another process splits it.
                for (int pos = 200; pos < 240; ++pos) {
                    ASSERT_EQ(other.Cmd("insertint Pos " + std::to_string(next) + " 1 " + std::to_string(pos)), "0");
                    model[next].push_back(pos);
                }
                waits.Now += 21;
            } else if (i == 60) {
                // The leaves of the next 40 invoices are emptied and merged.
                drop(std::min(next, next + (down ? -39 : 39)), std::max(next, next + (down ? -39 : 39)));
            } else if (i == 110) {
                // Another process empties the next invoice.
                while (!model[next].empty()) {
                    ASSERT_EQ(other.Cmd("delete Pos " + std::to_string(next)), "0");
                    model[next].pop_back();
                }
                waits.Now += 21;
            }
        }
    }
    r.c.ResetRange();
    r.c.FreeRecordBuffer(key);
}

// The detail ranges of invoices in turn, down and up, each read both ways:
// every range whose first or last entry stands at a leaf's edge (so that
// the search from the place the last range left must look into the leaf
// beside), and the empty ranges between them, show exactly their records.
TEST_F(LocalCursorTest, RangesAtTheEdgesOfLeavesAndEmptyRangesShowExactlyTheirRecords)
{
    TDIZLocalSession& s = Connect(true);
    CreatePos(s);
    constexpr int kOrders = 420;
    std::map<int, std::vector<int>> model;
    {
        Cursor p(s, "Pos");
        p.Open();
        for (int order = 1; order <= kOrders; ++order) {
            // Invoices of one position beside ones of five (more of the
            // leaves' edges fall between two invoices); every 13th has none.
            const int count = order % 13 == 0 ? 0 : order % 2 == 0 ? 1 : 5;
            for (int pos = 1; pos <= count; ++pos) {
                ASSERT_EQ(p.Insert([&] {
                    p.SetInt(0, order);
                    p.SetInt(1, pos);
                }),
                          0);
                model[order].push_back(pos);
            }
        }
    }
    Cursor r(s, "Pos");
    r.Open("IX_POS");
    // The invoices whose first entry opens a leaf and those whose last entry
    // closes one (not the tree's ends): the fixture must show both.
    std::set<int> opensLeaf, closesLeaf;
    {
        TDIZDiskTableData* data = r.c.DiskTableData();
        TDIZIndexDefs& defs = r.c.GetIndexDefs();
        TDIZBTreeRecordIndex* index = data->IndexManager()->OpenIndex(defs.GetIndexDef(0)->ObjectID());
        std::vector<uint8_t> record(size_t(r.c.FRecordBufferSize));
        int32_t leaves = 0, lastPage = -1;
        int previous = -1;
        index->ForEachEntry(s.FSessionID, [&](const TDIZKeyPath& at, const TDIZPageItemID& id) {
            const TDIZKeyPathItem& item = at.Items[size_t(at.Count - 1)];
            EXPECT_TRUE(data->ReadRecord(s.FSessionID, id, record.data()));
            int32_t order = 0;
            std::memcpy(&order, record.data() + r.c.FieldDefs().GetFieldDef(0)->MemoryOffset(), sizeof order);
            if (item.PageNo != lastPage) {
                ++leaves;
                if (lastPage != -1 && order != previous) {
                    opensLeaf.insert(order);
                    closesLeaf.insert(previous);
                }
                lastPage = item.PageNo;
            }
            previous = order;
            return true;
        });
        ASSERT_GE(leaves, 4);
    }
    ASSERT_FALSE(opensLeaf.empty());
    uint8_t* key = r.c.AllocateRecordBuffer();
    auto show = [&](int order, bool forward) { ExpectOneInvoiceRange(r, key, order, forward, model[order], 20); };
    for (const bool down : {true, false}) {
        SCOPED_TRACE(down ? "down" : "up");
        // Past both ends too: empty ranges beyond the tree's first and last
        // entries.
        for (int i = 0; i <= kOrders + 1; ++i) {
            const int order = down ? kOrders + 1 - i : i;
            show(order, down);
            show(order, !down);
            if (opensLeaf.count(order) || closesLeaf.count(order))
                show(order, down);
        }
    }
    r.c.ResetRange();
    r.c.FreeRecordBuffer(key);
}

// A step of a range-only view from a record inside, before or after the
// range (the cursor stood there when the range was set) answers the next
// record of the range in the step's direction, or the end once the index
// has nothing more inside the range that way.
TEST_F(LocalCursorTest, AStepAlongARangeFromAnyRecordFindsTheRangesNextOrItsEnd)
{
    TDIZLocalSession& s = Connect(true);
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open();
    ASSERT_NO_FATAL_FAILURE(FillKunden(k));
    const std::vector<int> keys {10, 20, 30, 40, 50, 60, 70, 80, 90};
    Cursor r(s, "Kunden");
    r.Open("IX_NAME");
    NameRange range(r, "K30", "K60");
    for (bool startExclusive : {false, true}) {
        for (bool endExclusive : {false, true}) {
            const int low = startExclusive ? 40 : 30, high = endExclusive ? 50 : 60;
            for (int from : keys) {
                for (bool forward : {true, false}) {
                    SCOPED_TRACE("from K" + std::to_string(from) + (forward ? " forward" : " back") + ", range " +
                                 std::to_string(low) + ".." + std::to_string(high));
                    r.c.ResetRange();
                    r.c.InternalFirst();
                    while (r.c.GetRecordBuffer(grmNext) == grrOK && r.Text(1) != "K" + std::to_string(from)) {}
                    ASSERT_EQ(r.Text(1), "K" + std::to_string(from));
                    range.Apply(startExclusive, endExclusive);
                    std::vector<int> expected, seen;
                    for (int n : keys)
                        if (n >= low && n <= high && (forward ? n > from : n < from))
                            expected.push_back(n);
                    if (!forward)
                        std::reverse(expected.begin(), expected.end());
                    while (seen.size() < 20 && r.c.GetRecordBuffer(forward ? grmNext : grmPrior) == grrOK)
                        seen.push_back(std::stoi(r.Text(1).substr(1)));
                    EXPECT_EQ(seen, expected);
                }
            }
        }
    }
}

// Single user, steps in physical order read the rest of their page (and
// the pages after it) ahead and serve the next steps from it.  Whatever any
// cursor or session of the process changes (the sessions of one process
// see each other's pages) shows at the very next step, in both directions;
// a rollback that takes back pages a walk had crossed to leaves no walk on
// them.
TEST_F(LocalCursorTest, SingleUserStepsReadAheadYetShowEveryChangeAtTheNextStep)
{
    TDIZLocalSession& s = Connect();
    TDIZLocalSession& t = Connect();
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open();
    // Several pages of records (about 80 to a page).
    for (int n = 1; n <= 400; ++n)
        ASSERT_EQ(k.Insert([&] { k.SetText(1, "K" + std::to_string(n)); }), 0);
    Cursor r(s, "Kunden");
    r.Open();
    r.c.InternalFirst();
    std::vector<std::string> seen;
    auto step = [&](TDIZGetRecordMode mode) {
        if (r.c.GetRecordBuffer(mode) != grrOK)
            return false;
        seen.push_back(r.Text(1));
        return true;
    };
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(step(grmNext));
    // Changes just ahead of the reader, each made after its batch was read.
    ASSERT_TRUE(k.Find(12));
    ASSERT_EQ(k.Edit([&] { k.SetText(1, "X12"); }), 0);
    ASSERT_TRUE(step(grmNext) && step(grmNext));
    ASSERT_TRUE(k.Find(14));
    k.c.InternalDelete();
    ASSERT_EQ(k.c.FErrorCode, 0);
    ASSERT_TRUE(step(grmNext));
    Cursor other(t, "Kunden");
    other.Open();
    t.StartTransaction();
    ASSERT_TRUE(other.Find(16));
    ASSERT_EQ(other.Edit([&] { other.SetText(1, "Y16"); }), 0);
    ASSERT_TRUE(step(grmNext));
    ASSERT_TRUE(other.Find(17));
    ASSERT_EQ(other.Edit([&] { other.SetText(1, "Y17"); }), 0);
    t.Commit(false);
    ASSERT_TRUE(step(grmNext) && step(grmNext));
    ASSERT_TRUE(step(grmPrior));
    EXPECT_EQ(seen, (std::vector<std::string> {"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8", "K9", "K10", "K11",
                                               "X12", "K13", "K15", "Y16", "Y17", "Y16"}));

    // A walk of the other session across pages after its transaction took
    // the first pages out, then its rollback; as many changes then made
    // again, which leave the table state where the walk saw it.
    t.StartTransaction();
    for (int n = 0; n < 100; ++n) {
        other.c.InternalFirst();
        ASSERT_EQ(other.c.GetRecordBuffer(grmNext), grrOK);
        other.c.InternalDelete();
        ASSERT_EQ(other.c.FErrorCode, 0);
    }
    other.c.InternalFirst();
    for (int n = 0; n < 290; ++n)
        ASSERT_EQ(other.c.GetRecordBuffer(grmNext), grrOK);
    t.Rollback();
    // (The last record, reached without crossing a page.)
    k.c.InternalLast();
    ASSERT_EQ(k.c.GetRecordBuffer(grmPrior), grrOK);
    for (int n = 0; n < 100; ++n)
        ASSERT_EQ(k.Edit([&] { k.SetText(1, n % 2 ? "K400" : "L400"); }), 0);
    std::vector<std::string> expected;
    for (int n = 1; n <= 400; ++n)
        if (n != 14)
            expected.push_back(n == 12              ? "X12"
                               : n == 16 || n == 17 ? "Y" + std::to_string(n)
                                                    : "K" + std::to_string(n));
    // Both directions give every record once, in one order; the other
    // session's walk first, from the end where it stopped.
    auto walks = [&] {
        std::vector<std::string> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        for (Cursor* c : {&other, &r}) {
            std::vector<std::string> forward, backward;
            c->c.InternalLast();
            while (c->c.GetRecordBuffer(grmPrior) == grrOK && backward.size() < 1000)
                backward.push_back(c->Text(1));
            c->c.InternalFirst();
            while (c->c.GetRecordBuffer(grmNext) == grrOK && forward.size() < 1000)
                forward.push_back(c->Text(1));
            std::reverse(backward.begin(), backward.end());
            EXPECT_EQ(backward, forward);
            std::sort(forward.begin(), forward.end());
            EXPECT_EQ(forward, sorted);
        }
    };
    walks();
    // Records added into the free slot and onto new pages.
    for (int n = 1; n <= 200; ++n) {
        ASSERT_EQ(k.Insert([&] { k.SetText(1, "Z" + std::to_string(n)); }), 0);
        expected.push_back("Z" + std::to_string(n));
    }
    walks();
    // Turning round in the middle of the table.
    std::vector<std::string> ahead;
    r.c.InternalFirst();
    for (int i = 0; i < 250; ++i) {
        ASSERT_EQ(r.c.GetRecordBuffer(grmNext), grrOK);
        ahead.push_back(r.Text(1));
    }
    std::vector<std::string> back;
    while (r.c.GetRecordBuffer(grmPrior) == grrOK)
        back.push_back(r.Text(1));
    ahead.pop_back();
    std::reverse(ahead.begin(), ahead.end());
    EXPECT_EQ(back, ahead);
}

// Record steps of a session keep the place in the record-page index where
// they last crossed to a page: a rollback of that session takes back the
// pages its transaction had changed, and steps across pages afterwards
// (even at the table state they had seen) find them as they are now.
TEST_F(LocalCursorTest, RecordStepsAfterARollbackCrossThePagesAsTheyAreNow)
{
    TDIZLocalSession& s = Connect();
    TDIZLocalSession& t = Connect();
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open();
    for (int n = 1; n <= 400; ++n)
        ASSERT_EQ(k.Insert([&] { k.SetText(1, "K" + std::to_string(n)); }), 0);
    TDIZTableData& table = *k.c.TableData();
    std::vector<uint8_t> buffer(size_t(k.c.FRecordBufferSize));
    // One record step of session t; false at the table's end.
    TDIZNavigationInfo nav;
    auto step = [&](TDIZGetRecordMode mode) {
        nav.GetRecordMode = mode;
        nav.IndexID = -1;
        nav.RecordBuffer = buffer.data();
        table.GetRecordBuffer(t.FSessionID, nav);
        nav.FirstPosition = nav.LastPosition = false;
        return nav.GetRecordResult == grrOK;
    };
    auto walk = [&](bool forward) {
        std::vector<int32_t> numbers;
        nav = {};
        nav.FirstPosition = forward;
        nav.LastPosition = !forward;
        while (step(forward ? grmNext : grmPrior) && numbers.size() < 1000) {
            int32_t nr = 0;
            ReadFieldFromRecordBuffer(0, k.c.FieldDefs(), &nr, buffer.data());
            numbers.push_back(nr);
        }
        if (!forward)
            std::reverse(numbers.begin(), numbers.end());
        return numbers;
    };
    const std::vector<int32_t> before = walk(true);
    ASSERT_EQ(before.size(), 400u);
    // The transaction takes the first page out of the index; t's steps then
    // cross to the last page.
    t.StartTransaction();
    Cursor other(t, "Kunden");
    other.Open();
    for (int n = 0; n < 100; ++n) {
        other.c.InternalFirst();
        ASSERT_EQ(other.c.GetRecordBuffer(grmNext), grrOK);
        other.c.InternalDelete();
        ASSERT_EQ(other.c.FErrorCode, 0);
    }
    nav = {};
    nav.LastPosition = true;
    ASSERT_TRUE(step(grmPrior));
    const int32_t lastPage = nav.RecordID.PageNo;
    nav = {};
    nav.FirstPosition = true;
    while (step(grmNext) && nav.RecordID.PageNo != lastPage) {}
    ASSERT_EQ(nav.RecordID.PageNo, lastPage);
    const int32_t state = table.RecordManager()->TableState();
    t.Rollback();
    // As many changes as the transaction made, on the last record (reached
    // without crossing a page): the table state is the one t's steps saw.
    k.c.InternalLast();
    ASSERT_EQ(k.c.GetRecordBuffer(grmPrior), grrOK);
    while (table.RecordManager()->TableState() != state)
        ASSERT_EQ(k.Edit([&] { k.SetText(1, "K400"); }), 0);
    EXPECT_EQ(walk(false), before);
    EXPECT_EQ(walk(true), before);
}
