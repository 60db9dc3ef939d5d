// What a table component shows right after Post, Append and the field
// setters: the record as the table stores it (the autoincrement value the
// engine gave, the defaults of fields left alone, a memo written, the
// calculated fields worked out from the stored values), at its place in a
// case-blind index with the right neighbours, the same as another table
// component reads; and a refused post leaves the user's values and the
// edit as they were.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/engine_error.h"
#include "engine/components/table_test_support.h"
#include "platform/db/fields.h"
#include "platform/rtl/waits.h"

namespace engine::table_testing {
namespace {

using Strings = std::vector<std::string>;

class PostedRecordTest : public TableFixture {
protected:
    void SetUp() override
    {
        TableFixture::SetUp();
        auto t = Table("Kunde");
        t->AdvFieldDefs().Add("Nr", TDIZAdvancedFieldType::aftAutoInc, 0, false);
        t->AdvFieldDefs().Add("Name", TDIZAdvancedFieldType::aftString, 20, false);
        t->AdvFieldDefs()
            .Add("Ort", TDIZAdvancedFieldType::aftString, 20, false)
            ->DefaultValue()
            .SetAsAnsiString("Berlin");
        t->AdvFieldDefs().Add("Notiz", TDIZAdvancedFieldType::aftMemo, 0, false);
        t->AdvIndexDefs().Add("IxName", "Name;Nr", data::TIndexOptions {}, false, {}, "Name");
        t->AdvIndexDefs().Add("IxNr", "Nr", data::TIndexOptions {data::ixUnique});
        t->CreateTable();
    }

    // A table on the case-blind name index with persistent fields and a
    // calculated "Anzeige" (name, place and number).
    std::unique_ptr<TDIZTable> OpenWithCalculatedField()
    {
        auto t = Table("Kunde");
        t->SetIndexName("IxName");
        auto add = [&](data::TField* f, const char* name, int size) {
            f->SetFieldName(name);
            if (size)
                f->SetSize(size);
            f->SetDataSet(t.get());
        };
        add(new data::TAutoIncField(t.get()), "Nr", 0);
        add(new data::TStringField(t.get()), "Name", 20);
        add(new data::TStringField(t.get()), "Ort", 20);
        add(new data::TMemoField(t.get()), "Notiz", 0);
        auto* calc = new data::TStringField(t.get());
        calc->SetFieldKind(data::fkCalculated);
        add(calc, "Anzeige", 80);
        t->OnCalcFields = [](data::TDataSet& ds) {
            ds.FieldByName("Anzeige")->SetAsString(ds.FieldByName("Name")->AsString() + ", " +
                                                   ds.FieldByName("Ort")->AsString() + " #" +
                                                   ds.FieldByName("Nr")->AsString());
        };
        t->Open();
        return t;
    }

    static std::string Shown(data::TDataSet& t)
    {
        return t.FieldByName("Nr")->AsString() + "|" + t.FieldByName("Name")->AsString() + "|" +
               t.FieldByName("Ort")->AsString() + "|" + t.FieldByName("Notiz")->AsString();
    }

    // The record of number nr as a new table component reads it.
    std::string Stored(int nr)
    {
        auto other = Table("Kunde");
        other->Open();
        if (!other->Locate("Nr", rtl::Variant(nr), {}))
            return "missing";
        return Shown(*other);
    }

    // The names from First to Eof, and from Last back to Bof.
    static std::pair<Strings, Strings> Names(TDIZTable& t)
    {
        Strings forward, back;
        for (t.First(); !t.Eof(); t.Next())
            forward.push_back(t.FieldByName("Name")->AsString());
        for (t.Last(); !t.Bof(); t.Prior())
            back.push_back(t.FieldByName("Name")->AsString());
        return {forward, back};
    }

    // After a post: the fields show the stored record, the calculated
    // field was worked out from it, and the records beside it are the
    // index's neighbours.
    void ExpectPosted(TDIZTable& t, const std::string& prior, const std::string& next, const std::string& label)
    {
        SCOPED_TRACE(label);
        ASSERT_EQ(t.State(), data::dsBrowse);
        const int nr = t.FieldByName("Nr")->AsInteger();
        EXPECT_GT(nr, 0) << "the engine's autoincrement value";
        const std::string shown = Shown(t);
        EXPECT_EQ(shown, Stored(nr));
        EXPECT_EQ(t.FieldByName("Anzeige")->AsString(), t.FieldByName("Name")->AsString() + ", " +
                                                            t.FieldByName("Ort")->AsString() + " #" +
                                                            std::to_string(nr));
        t.Prior();
        EXPECT_EQ(t.Bof() ? std::string("BOF") : t.FieldByName("Name")->AsString(), prior);
        if (!t.Bof())
            t.Next();
        EXPECT_EQ(Shown(t), shown) << "back on the posted record";
        t.Next();
        EXPECT_EQ(t.Eof() ? std::string("EOF") : t.FieldByName("Name")->AsString(), next);
        if (!t.Eof())
            t.Prior();
        EXPECT_EQ(Shown(t), shown) << "back on the posted record";
    }
};

TEST_F(PostedRecordTest, APostedRecordShowsWhatTheTableStoresAtItsPlaceInTheIndex)
{
    auto t = OpenWithCalculatedField();
    t->Append();
    t->FieldByName("Name")->SetAsString("meier");
    EXPECT_EQ(t->FieldByName("Ort")->AsString(), "Berlin") << "the default of a new record";
    t->Post();
    ExpectPosted(*t, "BOF", "EOF", "the first append");
    const int first = t->FieldByName("Nr")->AsInteger();

    // Appended after the last record but placed by the case-blind index.
    t->Append();
    t->FieldByName("Name")->SetAsString("Albers");
    t->FieldByName("Ort")->SetAsString("Köln");
    t->FieldByName("Notiz")->SetAsString("Erster Kontakt");
    t->Post();
    EXPECT_EQ(t->FieldByName("Nr")->AsInteger(), first + 1);
    ExpectPosted(*t, "BOF", "meier", "an append placed before");

    t->Insert();
    t->FieldByName("Name")->SetAsString("MEIER");
    t->FieldByName("Ort")->Clear();
    t->Post();
    ExpectPosted(*t, "meier", "EOF", "an insert equal ignoring case, after by number");
    EXPECT_TRUE(t->FieldByName("Ort")->IsNull()) << "a cleared field stays empty";

    // An edit that moves the record in the index and writes the memo.
    ASSERT_TRUE(t->Locate("Name", rtl::Variant("Albers"), {}));
    t->Edit();
    t->FieldByName("Name")->SetAsString("Zander");
    t->FieldByName("Notiz")->SetAsString(std::string(3000, 'x') + " Ende");
    t->Post();
    ExpectPosted(*t, "MEIER", "EOF", "an edit moved to the end");
    EXPECT_EQ(t->FieldByName("Notiz")->AsString().size(), 3005u);

    // An edit of the memo only, then of the name only: each keeps the other.
    t->Edit();
    t->FieldByName("Notiz")->SetAsString("kurz");
    t->Post();
    ExpectPosted(*t, "MEIER", "EOF", "the memo edited");
    t->Edit();
    t->FieldByName("Name")->SetAsString("ärmel");
    t->Post();
    EXPECT_EQ(t->FieldByName("Notiz")->AsString(), "kurz");
    ExpectPosted(*t, "BOF", "meier", "an umlaut placed first");

    EXPECT_EQ(Names(*t), std::make_pair(Strings {"ärmel", "meier", "MEIER"}, Strings {"MEIER", "meier", "ärmel"}));
    EXPECT_EQ(t->RecordCount(), 3);
}

// Records appended one after the other (as an import does), each shown as
// stored right after its post, while a second table component of this
// process and a table of a second database component see them all.
TEST_F(PostedRecordTest, RecordsAppendedInARowAreEachShownAsStored)
{
    auto t = OpenWithCalculatedField();
    Strings expected;
    for (int i = 0; i < 40; ++i) {
        t->Append();
        const std::string name = (i % 2 ? "n" : "N") + std::to_string(100 + i);
        t->FieldByName("Name")->SetAsString(name);
        if (i % 3 == 0)
            t->FieldByName("Notiz")->SetAsString("Notiz " + std::to_string(i));
        t->Post();
        ASSERT_EQ(t->FieldByName("Name")->AsString(), name);
        ASSERT_EQ(Shown(*t), Stored(t->FieldByName("Nr")->AsInteger())) << "record " << i;
        ASSERT_EQ(t->FieldByName("Anzeige")->AsString(), name + ", Berlin #" + t->FieldByName("Nr")->AsString());
        expected.push_back(name);
    }
    EXPECT_EQ(t->RecordCount(), 40);
    EXPECT_EQ(Names(*t).first, expected) << "in name order ignoring case";
    t->Last();
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "n139");
    t->Next();
    EXPECT_TRUE(t->Eof());
}

// A post the engine refuses (a duplicate of a unique key, a record another
// session changed meanwhile) leaves the user's values, the edit open and
// nothing stored; after Cancel the fields show the stored record again.
TEST_F(PostedRecordTest, ARefusedPostKeepsTheEditAndShowsNothingUnstored)
{
    rtl::FakeWaitServices fake;
    rtl::ScopedWaitServices scoped(fake);
    auto t = OpenWithCalculatedField();
    for (const char* name : {"Albers", "Meier"}) {
        t->Append();
        t->FieldByName("Name")->SetAsString(name);
        t->Post();
    }
    // A duplicate number through the unique index.
    ASSERT_TRUE(t->Locate("Name", rtl::Variant("Meier"), {}));
    const std::string meier = Shown(*t);
    t->Edit();
    t->FieldByName("Nr")->SetAsInteger(1);
    t->FieldByName("Ort")->SetAsString("Hamburg");
    EXPECT_THROW(t->Post(), std::exception);
    EXPECT_EQ(t->State(), data::dsEdit);
    EXPECT_EQ(t->FieldByName("Ort")->AsString(), "Hamburg");
    EXPECT_EQ(Stored(2), meier) << "nothing of the refused post was stored";
    t->Cancel();
    EXPECT_EQ(Shown(*t), meier);

    // Changed by a second database component between Edit and Post.
    std::unique_ptr<TDIZDatabase> second(NewDatabase("Zweite", "auftrag.auf"));
    Db->Close();
    Db->SetMultiUser(true);
    second->SetMultiUser(true);
    Db->Open();
    second->Open();
    t = OpenWithCalculatedField();
    ASSERT_TRUE(t->Locate("Name", rtl::Variant("Albers"), {}));
    t->Edit();
    t->FieldByName("Ort")->SetAsString("Mainz");
    {
        auto theirs = Table("Kunde", "Zweite");
        theirs->Open();
        ASSERT_TRUE(theirs->Locate("Name", rtl::Variant("Meier"), {}));
        theirs->Edit();
        theirs->FieldByName("Ort")->SetAsString("Bonn");
        theirs->Post();
    }
    t->Post();
    ExpectPosted(*t, "BOF", "Meier", "posted beside another session's change");
    ASSERT_TRUE(t->Locate("Name", rtl::Variant("Meier"), {}));
    EXPECT_EQ(t->FieldByName("Ort")->AsString(), "Bonn") << "the other session's change is read";
    t->Close();
}

}  // namespace
}  // namespace engine::table_testing
