/*
 * Exercises the in-memory dataset end to end through its public calls: ordering, editing,
 * searching, filtering, bookmarks, memo streams, calculated fields, master-detail links and the
 * binary file format. Most tests start from one five-row article table, so the expected counts and
 * names are worked out from those rows and change with them. The dataset keeps a current record
 * that loops, searches and edits move, so a test that depends on the position calls First or
 * Locate beforehand. The file tests add a scratch directory to the same fixture and compare a
 * reloaded dataset with its source, or damage a saved byte image and check that the target keeps
 * its old content.
 */
#include "platform/db/client_dataset.h"

#include "platform/db/traced_dataset_test_support.h"
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace data;
using namespace data::testing;

namespace {

class ClientDataSetTest : public ::testing::Test {
protected:
    // Assigns the process-wide format settings and does not restore them. Inputs such as "0,2" and
    // "31.12.2010" depend on the German decimal comma and day order.
    void SetUp() override { rtl::DefaultFormatSettings() = rtl::GermanFormatSettings(); }

    // Articles: Nr, Name, Preis, Aktiv, Datum, Notiz
    void MakeArticles(TClientDataSet& ds)
    {
        // Nr is not set by the rows below; the autoincrement numbers them 1 to 5, so the next
        // record added gets 6.
        ds.FieldDefs().Add("Nr", ftAutoInc);
        ds.FieldDefs().Add("Name", ftString, 20);
        ds.FieldDefs().Add("Preis", ftCurrency);
        ds.FieldDefs().Add("Aktiv", ftBoolean);
        ds.FieldDefs().Add("Datum", ftDate);
        ds.FieldDefs().Add("Notiz", ftMemo);
        ds.CreateDataSet();
        struct Row {
            const char* name;
            double price;
            bool active;
            double date;
            const char* note;
        };
        // Dates are day serials: 40543 is 31.12.2010, and the following rows run one day apart up
        // to 04.01.2011. The mixed case, the umlauts, the empty note and the missing notes each
        // serve a search, sort or filter case further down, so changing a row shifts expected
        // values in several tests.
        const Row rows[] = {
            {"Schraube", 0.10, true, 40543, "klein"},  {"Mutter", 0.05, false, 40544, ""},
            {"Dübel", 0.20, true, 40545, "für Beton"}, {"Ärmel", 12.5, true, 40546, nullptr},
            {"anker", 3.0, false, 40547, nullptr},
        };
        for (const Row& r : rows) {
            ds.Append();
            ds.FieldByName("Name")->SetAsString(r.name);
            ds.FieldByName("Preis")->SetAsFloat(r.price);
            ds.FieldByName("Aktiv")->SetAsBoolean(r.active);
            ds.FieldByName("Datum")->SetAsDateTime(r.date);
            // A nullptr note leaves the field untouched, while "" is assigned. Both end up null,
            // so Mutter, Ärmel and anker are the three rows without a note.
            if (r.note)
                ds.FieldByName("Notiz")->SetAsString(r.note);
            ds.Post();
        }
        // Leaves the table on Schraube, the position the tests start from.
        ds.First();
    }

    // Collects the names in view order, so it reflects the active index and filter. It moves the
    // cursor and leaves it at the end; a caller that needs a certain record has to position again.
    static std::vector<std::string> Names(TDataSet& ds)
    {
        std::vector<std::string> out;
        ds.First();
        while (!ds.Eof()) {
            out.push_back(ds.FieldByName("Name")->AsString());
            ds.Next();
        }
        return out;
    }
};

TEST_F(ClientDataSetTest, KeepsRecordsInIndexOrderWithTheCollation)
{
    TClientDataSet ds;
    MakeArticles(ds);
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_EQ(Names(ds), (std::vector<std::string> {"Schraube", "Mutter", "Dübel", "Ärmel", "anker"}));
    ds.SetIndexFieldNames("Name");
    // German collation: umlauts beside their base letters, case second.
    EXPECT_EQ(Names(ds), (std::vector<std::string> {"anker", "Ärmel", "Dübel", "Mutter", "Schraube"}));
    // The prices run 0.05, 0.10, 0.20, 3.00, 12.50. They are all different, so the second key Name
    // has no tie to break here.
    ds.SetIndexFieldNames("Preis;Name");
    EXPECT_EQ(Names(ds), (std::vector<std::string> {"Mutter", "Schraube", "Dübel", "anker", "Ärmel"}));
    // The index has to be defined before SetIndexName can select it. Descending by price puts
    // Ärmel at 12.50 first.
    ds.IndexDefs().Add("ByPriceDesc", "Preis", {ixDescending});
    ds.SetIndexName("ByPriceDesc");
    EXPECT_EQ(Names(ds).front(), "Ärmel");
    // Selecting field names would normally replace the named index. The unknown field has to be
    // detected before that happens, or the dataset would be left without its previous order.
    EXPECT_THROW(ds.SetIndexFieldNames("Fehlt"), rtl::EDatabaseError);
    EXPECT_EQ(ds.IndexName(), "ByPriceDesc");  // a bad order changes nothing
    EXPECT_EQ(Names(ds).front(), "Ärmel");
}

TEST_F(ClientDataSetTest, ChangingTheOrderKeepsTheCurrentRecord)
{
    TClientDataSet ds;
    MakeArticles(ds);
    ASSERT_TRUE(ds.Locate("Name", "Dübel", {}));
    ds.SetIndexFieldNames("Name");
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Dübel");
    // By name the order is anker, Ärmel, Dübel, so the record number is 3, counted from one.
    EXPECT_EQ(ds.RecNo(), 3);
}

TEST_F(ClientDataSetTest, PostedRecordsTakeTheirSortedPlace)
{
    TClientDataSet ds;
    MakeArticles(ds);
    ds.SetIndexFieldNames("Name");
    ds.Append();
    ds.FieldByName("Name")->SetAsString("Bolzen");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Bolzen");
    // Append does not fix the place of the record: Post sorts Bolzen in behind anker and Ärmel,
    // and the cursor goes with it.
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 6);  // autoincrement
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("Zange");
    ds.Post();
    // Changing the key of an existing record moves it as well. Zange sorts behind Schraube and
    // becomes the last of six.
    EXPECT_EQ(ds.RecNo(), 6);
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Ärmel");
}

TEST_F(ClientDataSetTest, EditsAndDeletesChangeOnlyTheirRecord)
{
    TClientDataSet ds;
    MakeArticles(ds);
    ds.Next();
    ds.Edit();
    ds.FieldByName("Preis")->SetAsFloat(0.07);
    ds.Cancel();
    // The edit wrote 0.07 for Mutter, yet after Cancel the field reads the stored 0.05 again, so
    // pending values are kept apart from the record until Post.
    EXPECT_DOUBLE_EQ(ds.FieldByName("Preis")->AsFloat(), 0.05);
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 4);
    // After a delete the record that followed the removed one becomes current.
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Dübel");
    // The lambda turns several statements into the single one the macro takes. Deleting from a
    // dataset without records raises.
    EXPECT_THROW(([] {
                     TClientDataSet empty;
                     empty.FieldDefs().Add("A", ftInteger);
                     empty.CreateDataSet();
                     empty.Delete();
                 }()),
                 rtl::EDatabaseError);
    ds.SetReadOnly(true);
    EXPECT_FALSE(ds.CanModify());
    EXPECT_THROW(ds.Edit(), rtl::EDatabaseError);
    EXPECT_THROW(ds.Append(), rtl::EDatabaseError);
}

TEST_F(ClientDataSetTest, RequiredFieldsMustHaveAValue)
{
    TClientDataSet ds;
    // The fourth argument marks the field as required. The check happens in Post, so Append itself
    // succeeds with the field still empty.
    ds.FieldDefs().Add("Name", ftString, 10, true);
    ds.CreateDataSet();
    ds.Append();
    // Caught by hand because the message text is compared, which EXPECT_THROW cannot do. FAIL
    // returns from the test if Post unexpectedly succeeds.
    try {
        ds.Post();
        FAIL() << "no error";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'Name' must have a value");
    }
    EXPECT_EQ(ds.State(), dsInsert);  // nothing lost: the record can still be completed
    ds.FieldByName("Name")->SetAsString("x");
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(ClientDataSetTest, LocateAndLookup)
{
    TClientDataSet ds;
    MakeArticles(ds);
    struct Case {
        const char* fields;
        rtl::Variant values;
        TLocateOptions options;
        const char* found;
    };
    // Search values are converted to the type of the field: the text "0,2" finds the price 0.20,
    // and "31.12.2010" finds the serial 40543. Text that cannot be converted, such as "kein
    // Preis", counts as not found and raises nothing. For {false, 3} both fields must match:
    // Mutter is inactive too but costs 0.05, so only anker fits. Several rows have a null note,
    // and the first in view order, Mutter, is found.
    const Case cases[] = {
        {"Name", "Mutter", {}, "Mutter"},
        {"Name", "mutter", {}, nullptr},
        {"Name", "mutter", {loCaseInsensitive}, "Mutter"},
        {"Name", "Dü", {loPartialKey}, "Dübel"},
        {"Name", "ÄRM", {loPartialKey, loCaseInsensitive}, "Ärmel"},
        {"Preis", 12.5, {}, "Ärmel"},
        {"Preis", "0,2", {}, "Dübel"},
        {"Aktiv;Preis", rtl::VarArrayOf({false, 3}), {}, "anker"},
        {"Datum", rtl::VarFromDateTime(40545), {}, "Dübel"},
        {"Datum", "31.12.2010", {}, "Schraube"},
        {"Notiz", rtl::Null(), {}, "Mutter"},  // the empty memo is null
        {"Preis", "kein Preis", {}, nullptr},
    };
    for (const Case& c : cases) {
        // Every case starts on Schraube, which is what makes the check for an unmoved cursor after
        // a failed search meaningful.
        ds.First();
        bool found = ds.Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.found != nullptr) << c.fields;
        // Skips the name check when the search itself failed, so one wrong case does not report a
        // second, misleading error.
        if (c.found && found) {
            EXPECT_EQ(ds.FieldByName("Name")->AsString(), c.found) << c.fields;
        }
        if (!c.found) {
            EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Schraube") << "a failed locate stays put";
        }
    }
    ds.First();
    rtl::Variant v = ds.Lookup("Name", "Dübel", "Preis;Notiz");
    // With several result fields the values come back as an array in the order of the list: the
    // price at 0, the note at 1.
    EXPECT_EQ(v[0].ToDouble(), 0.2);
    EXPECT_EQ(v[1].ToString(), "für Beton");
    // No match yields Null, which a caller cannot tell from a matching record whose result field
    // is null.
    EXPECT_TRUE(rtl::VarIsNull(ds.Lookup("Name", "nichts", "Preis")));
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Schraube") << "Lookup does not move";
}

TEST_F(ClientDataSetTest, FilterExpressions)
{
    TClientDataSet ds;
    MakeArticles(ds);
    struct Case {
        const char* filter;
        TFilterOptions options;
        int count;
    };
    // Counts follow from the five rows. A trailing * in a compared text matches by prefix, so
    // 'Sch*' finds Schraube; with foNoPartialCompare the star is an ordinary character and nothing
    // matches. True compares equal to -1 as well as to the word true. Prices compare exactly at
    // the limits: "Preis > 0.1" leaves out Schraube at 0.10 and, below 5, keeps Dübel and anker.
    // "Name like '%er'" finds Mutter and anker.
    const Case cases[] = {
        {"[Name] = 'Mutter'", {}, 1},
        {"Name like 'M%'", {}, 1},
        {"Name like '%er'", {}, 2},
        {"Name like 'D_bel'", {}, 1},
        {"[Name] = 'mutter'", {foCaseInsensitive}, 1},
        {"[Name] = 'Sch*'", {}, 1},
        {"[Name] = 'Sch*'", {foNoPartialCompare}, 0},
        {"Preis >= 0.2", {}, 3},
        {"Preis > 0.1 and Preis < 5", {}, 2},
        {"Preis < 0.1 or Name = 'anker'", {}, 2},
        {"not (Preis < 1)", {}, 2},
        {"[Aktiv] = -1", {}, 3},
        {"[Aktiv] = 0", {}, 2},
        {"Aktiv = true", {}, 3},
        {"[Datum] < '01.01.2011'", {}, 1},
        {"[Datum] >= '02.01.2011'", {}, 3},
        {"Notiz is null", {}, 3},
        {"Notiz is not null", {}, 2},
        {"Name in ('Mutter', 'anker')", {}, 2},
        {"Preis * 2 = 0.4", {}, 1},
        {"Name <> 'Mutter'", {}, 4},
    };
    // Filtering is switched on once up front, so each new filter text takes effect at once and
    // RecordCount gives the number of visible rows.
    ds.SetFilteredProp(true);
    for (const Case& c : cases) {
        // Set for every case, because options stay in force until they are replaced and would
        // otherwise carry over into the next filter.
        ds.SetFilterOptionsProp(c.options);
        ds.SetFilter(c.filter);
        EXPECT_EQ(ds.RecordCount(), c.count) << c.filter;
    }
}

TEST_F(ClientDataSetTest, ABadFilterRaisesAndKeepsTheOldOne)
{
    TClientDataSet ds;
    MakeArticles(ds);
    ds.SetFilter("Preis > 1");
    ds.SetFilteredProp(true);
    // In order: a missing operand, an unknown field, an unterminated text, an unclosed
    // parenthesis, an unknown operator and a like without a pattern.
    const char* bad[] = {"Preis >", "[Fehlt] = 1", "Name = 'offen", "(Preis > 1", "Preis ! 2", "Name like"};
    for (const char* f : bad) {
        EXPECT_THROW(ds.SetFilter(f), rtl::EDatabaseError) << f;
        EXPECT_EQ(ds.Filter(), "Preis > 1");
        // The old filter must also remain effective, not just readable: Ärmel at 12.50 and anker
        // at 3.00 stay visible.
        EXPECT_EQ(ds.RecordCount(), 2);
    }
}

TEST_F(ClientDataSetTest, FilterRecordEventAndFindRecord)
{
    TClientDataSet ds;
    MakeArticles(ds);
    // The handler reads the candidate record through the dataset's own fields, although that
    // record is not the current one.
    ds.SetOnFilterRecordProp([](TDataSet& d, bool& accept) { accept = d.FieldByName("Aktiv")->AsBoolean(); });
    ds.SetFilteredProp(true);
    EXPECT_EQ(ds.RecordCount(), 3);
    // Whatever the dataset does to let the handler read candidates, it must be back in browse
    // state afterwards, or later edits and moves would start from the wrong state.
    EXPECT_EQ(ds.State(), dsBrowse);
    ds.SetFilteredProp(false);
    EXPECT_EQ(ds.RecordCount(), 5);

    // The search uses the filter settings without filtering the dataset.
    ds.SetOnFilterRecordProp(nullptr);
    // Filtered is off at this point, so all five rows stay in view and the text only steers the
    // Find calls, which stop at Schraube, Mutter and Dübel.
    ds.SetFilter("Preis < 1");
    EXPECT_TRUE(ds.FindFirst());
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Schraube");
    EXPECT_TRUE(ds.FindNext());
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Mutter");
    EXPECT_TRUE(ds.FindNext());
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Dübel");
    // anker and Ärmel follow but cost more than 1. The failed search clears Found and leaves the
    // cursor on Dübel, so FindPrior can continue from there.
    EXPECT_FALSE(ds.FindNext());
    EXPECT_FALSE(ds.Found());
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Dübel");
    EXPECT_TRUE(ds.FindPrior());
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Mutter");
    EXPECT_TRUE(ds.FindLast());
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Dübel");
    EXPECT_FALSE(ds.Filtered());
    EXPECT_EQ(ds.RecordCount(), 5);
}

// First over a view that shows no record asks for a record once: a
// dataset's search for its first record has already looked at all of them.
class TCountingDataSet : public TClientDataSet {
public:
    // Counts requests, not records: it goes up before the call is passed on, so a request that
    // yields no record counts too.
    int Reads = 0;

protected:
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override
    {
        ++Reads;
        return TClientDataSet::GetRecord(buffer, mode, doCheck);
    }
};

TEST_F(ClientDataSetTest, FirstOverAnEmptyViewAsksForARecordOnce)
{
    TCountingDataSet ds;
    MakeArticles(ds);
    ds.SetOnFilterRecordProp([](TDataSet&, bool& accept) { accept = false; });
    ds.SetFilteredProp(true);
    // Filling the table and switching the filter have already read records; only the reads of
    // First are of interest.
    ds.Reads = 0;
    ds.First();
    EXPECT_EQ(ds.Reads, 1);
    // Both ends being reported at once is how an empty view shows itself.
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.Eof());
    ds.SetFilteredProp(false);
    ds.Reads = 0;
    ds.First();
    EXPECT_EQ(ds.Reads, 1);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Schraube");
}

TEST_F(ClientDataSetTest, AFilterHandlerThatRaisesIsReportedNotThrown)
{
    std::vector<std::string> shown;
    // The handler is global and captures a local vector by reference, so it has to be removed
    // before the test ends. The checks in between use EXPECT, which does not return early, so the
    // reset at the end is reached.
    SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
    TClientDataSet ds;
    MakeArticles(ds);
    ds.SetOnFilterRecordProp([](TDataSet& d, bool& accept) {
        if (d.FieldByName("Name")->AsString() == "Mutter")
            throw rtl::Exception("kaputt");
        accept = true;
    });
    ds.SetFilteredProp(true);
    // The handler raises for Mutter before it sets accept, yet the row stays visible: a raising
    // handler does not hide its record.
    EXPECT_EQ(ds.RecordCount(), 5);
    // A single entry also shows that counting the records does not run the handler again.
    EXPECT_EQ(shown, std::vector<std::string> {"kaputt"});
    SetApplicationExceptionHandler(nullptr);
}

TEST_F(ClientDataSetTest, BookmarksSurviveOrderChangesAndDetectDeletedRecords)
{
    TClientDataSet ds;
    MakeArticles(ds);
    ds.Locate("Name", "Dübel", {});
    TBookmark b = ds.GetBookmark();
    // Four bytes is the width of the uint32_t record ids. A bookmark names a record and not a
    // position, which is why it still leads to Dübel after the order changes.
    ASSERT_EQ(b.size(), 4u);
    ds.SetIndexFieldNames("Name");
    ds.Last();
    ds.GotoBookmark(b);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Dübel");
    TBookmark first;
    ds.First();
    first = ds.GetBookmark();
    // The comparison goes by place in the current order: anker is first by name and Dübel third.
    EXPECT_LT(ds.CompareBookmarks(first, b), 0);
    EXPECT_GT(ds.CompareBookmarks(b, first), 0);
    EXPECT_EQ(ds.CompareBookmarks(TBookmark {}, TBookmark {}), 0);
    // An empty bookmark sorts behind a filled one, and two empty ones are equal.
    EXPECT_EQ(ds.CompareBookmarks(TBookmark {}, b), 1);
    EXPECT_EQ(ds.CompareBookmarks(b, TBookmark {}), -1);
    ds.GotoBookmark(b);
    ds.Delete();
    // The id of a deleted record no longer resolves, while bookmarks of other records are
    // unaffected.
    EXPECT_FALSE(ds.BookmarkValid(b));
    EXPECT_TRUE(ds.BookmarkValid(first));
    EXPECT_THROW(ds.GotoBookmark(b), rtl::EDatabaseError);
}

TEST_F(ClientDataSetTest, BlobStreamsWriteOnlyInEditMode)
{
    TClientDataSet ds;
    MakeArticles(ds);
    auto* memo = static_cast<TBlobField*>(ds.FieldByName("Notiz"));
    EXPECT_EQ(memo->AsString(), "klein");
    EXPECT_EQ(memo->BlobSize(), 5);
    // The display text is only a placeholder: capitals when the memo has content, lower case when
    // it is null, as the end of this test shows. Text and AsString give the content itself.
    EXPECT_EQ(memo->DisplayText(), "(MEMO)");
    EXPECT_EQ(memo->Text(), "klein");
    // The dataset is still browsing here, and a stream opened for writing needs an edit buffer to
    // write to.
    EXPECT_THROW(ds.CreateBlobStream(memo, bmWrite), rtl::EDatabaseError);
    ds.Edit();
    {
        // The inner block destroys the stream before Post, so nothing holds on to the memo while
        // the record is stored.
        auto s = ds.CreateBlobStream(memo, bmReadWrite);
        // A read-write stream starts out with the existing content. Without the seek the nine
        // bytes would overwrite "klein" instead of extending it.
        s->Seek(0, rtl::soEnd);
        s->WriteBuffer(" und fein", 9);
    }
    EXPECT_TRUE(memo->Modified);
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    EXPECT_EQ(memo->AsString(), "klein und fein");
    ds.Edit();
    memo->Clear();
    ds.Post();
    EXPECT_TRUE(memo->IsNull());
    EXPECT_EQ(memo->DisplayText(), "(memo)");
}

TEST_F(ClientDataSetTest, CalculatedFieldsAreComputedPerRecord)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("Menge", ftInteger);
    ds.FieldDefs().Add("Preis", ftFloat);
    // Persistent fields, one of them calculated.
    auto* menge = new TIntegerField(&ds);
    // The persistent fields are named and attached before CreateDataSet, which then uses them
    // instead of generating its own; DefaultFields is false as a result.
    menge->SetFieldName("Menge");
    menge->SetDataSet(&ds);
    auto* preis = new TFloatField(&ds);
    preis->SetFieldName("Preis");
    preis->SetDataSet(&ds);
    auto* total = new TFloatField(&ds);
    total->SetFieldName("Total");
    // The kind is set before the field joins the dataset. A calculated field has no entry in
    // FieldDefs, so its value is not part of the stored record.
    total->SetFieldKind(fkCalculated);
    total->SetDataSet(&ds);
    int calls = 0;
    ds.OnCalcFields = [&](TDataSet& d) {
        ++calls;
        // The handler runs in a state of its own, in which it may assign Total although the
        // dataset is not being edited on its behalf.
        EXPECT_EQ(d.State(), dsCalcFields);
        d.FieldByName("Total")->SetAsFloat(d.FieldByName("Menge")->AsInteger() * d.FieldByName("Preis")->AsFloat());
    };
    ds.CreateDataSet();
    EXPECT_FALSE(ds.DefaultFields());
    ds.Append();
    menge->SetAsInteger(3);
    preis->SetAsFloat(2.5);
    // 3 * 2.5, available before Post because assigning a field triggers the calculation.
    EXPECT_DOUBLE_EQ(total->AsFloat(), 7.5);  // recalculated on field change
    ds.Post();
    ds.Append();
    menge->SetAsInteger(2);
    preis->SetAsFloat(1);
    ds.Post();
    ds.First();
    // The value is computed again for each record that is read, 7.5 here and 2 * 1 = 2 on the
    // next.
    EXPECT_DOUBLE_EQ(total->AsFloat(), 7.5);
    ds.Next();
    EXPECT_DOUBLE_EQ(total->AsFloat(), 2.0);
    EXPECT_GT(calls, 0);
    // Stored fields are numbered from their definitions; a negative number keeps a calculated
    // field apart from them.
    EXPECT_LT(total->FieldNo(), 0);
}

// The invoice -> positions road: the positions table is a detail of the
// invoice table; a position added while the invoice is still new posts the
// invoice first, and the new position takes the invoice's number.
TEST_F(ClientDataSetTest, MasterDetailInvoiceRoad)
{
    TClientDataSet auftrag, pos;
    auftrag.SetName("aAuftrag");
    auftrag.FieldDefs().Add("AuftrNr", ftAutoInc);
    auftrag.FieldDefs().Add("Kunde", ftString, 30);
    auftrag.CreateDataSet();
    TDataSource dsAuftrag;
    dsAuftrag.SetDataSet(&auftrag);

    pos.SetName("aPos");
    pos.FieldDefs().Add("AuftrNr", ftInteger);
    pos.FieldDefs().Add("SortNr", ftInteger);
    pos.FieldDefs().Add("Text", ftString, 30);
    pos.CreateDataSet();
    // The link field comes first in the index, so the positions of an invoice lie together, and
    // SortNr orders them within it.
    pos.SetIndexFieldNames("AuftrNr;SortNr");
    pos.SetMasterSource(&dsAuftrag);
    pos.SetMasterFields("AuftrNr");

    std::vector<std::string> log;
    // Runs before pos enters insert state. Posting the invoice here gives it its number in time
    // for the new position to take it over; any later and there would be no key to copy.
    pos.BeforeInsert = [&](TDataSet&) {
        if (auftrag.State() == dsInsert) {
            log.push_back("post invoice");
            auftrag.Post();
        } else if (auftrag.FieldByName("AuftrNr")->AsInteger() < 1) {
            // With no invoice at all, the number reads as 0, so the insert is refused. Raising in
            // BeforeInsert stops it while pos is still browsing.
            DatabaseError("Auftrag fehlt!");
        }
    };
    // The link field is already filled when this runs, so the handler can read the invoice number.
    pos.OnNewRecord = [&](TDataSet& d) {
        log.push_back("new position for " + d.FieldByName("AuftrNr")->AsString());
        // RecordCount covers only the posted positions of the current invoice: 0 * 10 + 10 gives
        // 10 for the first and 1 * 10 + 10 gives 20 for the second.
        d.FieldByName("SortNr")->SetAsInteger(d.RecordCount() * 10 + 10);
    };

    // No invoice at all: refused, nothing changed.
    try {
        pos.Append();
        FAIL();
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Auftrag fehlt!");
    }
    EXPECT_EQ(pos.State(), dsBrowse);

    auftrag.Append();
    auftrag.FieldByName("Kunde")->SetAsString("Huber");
    EXPECT_EQ(pos.RecordCount(), 0) << "a new invoice without number has no positions";
    pos.Append();
    EXPECT_EQ(auftrag.State(), dsBrowse);
    EXPECT_EQ(auftrag.FieldByName("AuftrNr")->AsInteger(), 1);
    EXPECT_EQ(pos.State(), dsInsert);
    EXPECT_EQ(pos.FieldByName("AuftrNr")->AsInteger(), 1);
    EXPECT_EQ(pos.FieldByName("SortNr")->AsInteger(), 10);
    pos.FieldByName("Text")->SetAsString("Schrauben");
    pos.Append();  // leaving the row posts it
    EXPECT_EQ(pos.FieldByName("SortNr")->AsInteger(), 20);
    pos.FieldByName("Text")->SetAsString("Muttern");
    pos.Post();
    EXPECT_EQ(pos.RecordCount(), 2);
    // The invoice is posted once only; by the second position it is no longer in insert state.
    EXPECT_EQ(log, (std::vector<std::string> {"post invoice", "new position for 1", "new position for 1"}));

    // A second invoice shows only its own positions; scrolling back follows.
    auftrag.Append();
    auftrag.FieldByName("Kunde")->SetAsString("Maier");
    auftrag.Post();
    EXPECT_EQ(pos.RecordCount(), 0);
    pos.Append();
    pos.FieldByName("Text")->SetAsString("Dübel");
    pos.Post();
    EXPECT_EQ(pos.FieldByName("AuftrNr")->AsInteger(), 2);
    auftrag.First();
    // Moving the master narrows the detail again and puts it on its first position by SortNr,
    // which is Schrauben.
    EXPECT_EQ(pos.RecordCount(), 2);
    EXPECT_EQ(pos.FieldByName("Text")->AsString(), "Schrauben");

    // While the master's controls are disabled the detail does not follow.
    auftrag.DisableControls();
    auftrag.Next();
    EXPECT_EQ(pos.FieldByName("Text")->AsString(), "Schrauben");
    auftrag.EnableControls();
    // Enabling the controls catches up on the move that was held back, so the detail now shows the
    // one position of invoice 2.
    EXPECT_EQ(pos.RecordCount(), 1);
    EXPECT_EQ(pos.FieldByName("Text")->AsString(), "Dübel");

    // A pending position edit is posted when the master scrolls away.
    pos.Edit();
    pos.FieldByName("Text")->SetAsString("Dübel 8mm");
    auftrag.First();
    EXPECT_EQ(pos.State(), dsBrowse);
    // Returns to invoice 2 to read the text back, which shows that the edit was stored under the
    // invoice it belonged to and not lost in the move.
    auftrag.Last();
    EXPECT_EQ(pos.FieldByName("Text")->AsString(), "Dübel 8mm");

    // Circular links are refused.
    TDataSource dsPos;
    dsPos.SetDataSet(&pos);
    // pos already follows auftrag; the reverse link would make each dataset wait on the other's
    // current record.
    EXPECT_THROW(auftrag.SetMasterSource(&dsPos), rtl::EDatabaseError);
    pos.SetMasterSource(nullptr);
    // Without a master the restriction to one invoice ends, leaving two positions of the first and
    // one of the second.
    EXPECT_EQ(pos.RecordCount(), 3);
}

// --- file format -----------------------------------------------------------------

class ClientDataSetFile : public ClientDataSetTest {
protected:
    std::string dir;
    void SetUp() override
    {
        // The override replaces the base version, so the German settings have to be requested
        // explicitly; the date text compared below relies on them.
        ClientDataSetTest::SetUp();
        // The process id and the test name keep runs in parallel processes out of each other's
        // directories.
        dir = ::testing::TempDir() + "cds_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(ClientDataSetFile, RoundTripsEveryFieldType)
{
    TClientDataSet ds;
    struct Def {
        const char* name;
        TFieldType type;
        int size;
    };
    const Def defs[] = {
        {"S", ftString, 10},    {"W", ftWideString, 5}, {"FC", ftFixedChar, 3}, {"G", ftGuid, 38},
        {"SI", ftSmallint, 0},  {"I", ftInteger, 0},    {"WO", ftWord, 0},      {"AI", ftAutoInc, 0},
        {"LI", ftLargeint, 0},  {"F", ftFloat, 0},      {"C", ftCurrency, 0},   {"B", ftBCD, 4},
        {"BO", ftBoolean, 0},   {"D", ftDate, 0},       {"T", ftTime, 0},       {"DT", ftDateTime, 0},
        {"TS", ftTimeStamp, 0}, {"BY", ftBytes, 3},     {"VB", ftVarBytes, 5},  {"BL", ftBlob, 0},
        {"M", ftMemo, 0},       {"FM", ftFmtMemo, 0},   {"WM", ftWideMemo, 0},  {"GR", ftGraphic, 0},
    };
    for (const Def& d : defs)
        ds.FieldDefs().Add(d.name, d.type, d.size, d.type == ftInteger);
    ds.FieldDefs()[9].Precision = 7;
    ds.CreateDataSet();
    const double when = 40543 + (8 * 3600 + 5 * 60) / 86400.0;  // 31.12.2010 08:05:00
    ds.Append();
    ds.FieldByName("S")->SetAsString("Grüße");
    ds.FieldByName("W")->SetAsString("Ünï€");
    ds.FieldByName("FC")->SetAsString("abc");
    ds.FieldByName("G")->SetAsString("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    // Limits are chosen so that a wrong width or sign shows: the lowest smallint, the highest
    // word, and a largeint that does not fit 32 bits.
    ds.FieldByName("SI")->SetAsInteger(-32768);
    ds.FieldByName("I")->SetAsInteger(-7);
    ds.FieldByName("WO")->SetAsInteger(65535);
    ds.FieldByName("LI")->SetAsLargeInt(-9000000000LL);
    ds.FieldByName("F")->SetAsFloat(1.0 / 3);
    ds.FieldByName("C")->SetAsFloat(19.99);
    // The raw value counts ten-thousandths, so this is 12345.6789 and uses all four decimals.
    ds.FieldByName("B")->SetAsCurrency(rtl::Currency::FromRaw(123456789));
    ds.FieldByName("BO")->SetAsBoolean(true);
    ds.FieldByName("D")->SetAsDateTime(40543);
    ds.FieldByName("T")->SetAsDateTime(0.5);
    ds.FieldByName("DT")->SetAsDateTime(when);
    ds.FieldByName("TS")->SetAsDateTime(when);
    // The explicit length is needed because the content begins with a zero byte, at which a plain
    // C string would end.
    ds.FieldByName("BY")->SetAsString(std::string("\x00\x01\x02", 3));
    ds.FieldByName("VB")->SetAsString("ab");
    ds.FieldByName("BL")->SetAsString(std::string("\x00\xFF\x10", 3));
    ds.FieldByName("M")->SetAsString("Zeile 1\r\nZeile 2");
    ds.FieldByName("FM")->SetAsString("{\\rtf1 x}");
    ds.FieldByName("WM")->SetAsString("wide €");
    ds.Post();
    ds.Append();
    ds.FieldByName("I")->SetAsInteger(1);
    ds.Post();  // the rest null

    const std::string file = dir + "/backup.cds";
    ds.SaveToFile(file);
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));

    TClientDataSet back;
    back.LoadFromFile(file);
    ASSERT_TRUE(back.Active());
    ASSERT_EQ(back.FieldDefs().Count(), static_cast<int>(std::size(defs)));
    for (size_t i = 0; i < std::size(defs); ++i) {
        EXPECT_EQ(back.FieldDefs()[static_cast<int>(i)].Name, defs[i].name);
        EXPECT_EQ(back.FieldDefs()[static_cast<int>(i)].DataType, defs[i].type);
    }
    EXPECT_TRUE(back.FieldDefs()[5].Required);
    EXPECT_EQ(back.FieldDefs()[9].Precision, 7);
    ASSERT_EQ(back.RecordCount(), 2);
    back.First();
    for (TField* f : back.Fields()) {
        TField* orig = ds.FieldByName(f->FieldName());
        // ds was left on its second record by the last Post, and the comparison needs both
        // datasets on their first.
        ds.First();
        EXPECT_TRUE(rtl::VarSameValue(f->AsVariant(), orig->AsVariant())) << f->FieldName();
    }
    EXPECT_EQ(back.FieldByName("DT")->AsString(), "31.12.2010 08:05:00");
    EXPECT_EQ(back.FieldByName("W")->AsString(), "Ünï€");
    back.Next();
    for (TField* f : back.Fields())
        if (f->FieldName() != "I" && f->FieldName() != "AI") {
            // Nulls have to come back as nulls and not as zero or empty text.
            EXPECT_TRUE(f->IsNull()) << f->FieldName();
        }
    // The autoincrement counter continues after the loaded records.
    back.Append();
    back.FieldByName("I")->SetAsInteger(2);
    back.Post();
    // The loaded records hold 1 and 2. The next value is stored in the file, so numbering goes on
    // at 3 and does not repeat a number already used.
    EXPECT_EQ(back.FieldByName("AI")->AsInteger(), 3);
}

TEST_F(ClientDataSetFile, RejectsDamagedOrForeignFilesAndKeepsItsData)
{
    TClientDataSet ds;
    MakeArticles(ds);
    const std::string good = ds.SaveToBytes();

    std::vector<std::pair<const char*, std::string>> cases;
    cases.push_back({"empty", std::string()});
    cases.push_back({"foreign", std::string("PK\x03\x04 this is a zip file, not a dataset")});
    cases.push_back({"truncated", good.substr(0, good.size() / 2)});
    // The last four bytes are the checksum. Without them, the final content bytes stand in its
    // place.
    cases.push_back({"no checksum", good.substr(0, good.size() - 4)});
    std::string flipped = good;
    // Flips one bit of the middle byte; CRC-32 detects every single-bit change.
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x20);
    cases.push_back({"flipped bit", flipped});
    std::string version = good;
    // The version follows the eight magic bytes, low byte first, so this turns version 1 into 9.
    version[8] = 9;
    cases.push_back({"future version", version});
    cases.push_back({"trailing bytes", good + "xx"});

    TClientDataSet target;
    // The target has a structure of its own with a single field, so a load that replaced the
    // definitions before failing would show in FieldCount.
    target.FieldDefs().Add("Keep", ftString, 10);
    target.CreateDataSet();
    target.Append();
    target.FieldByName("Keep")->SetAsString("bleibt");
    target.Post();
    for (const auto& [name, bytes] : cases) {
        try {
            target.LoadFromBytes(bytes, "x.cds");
            ADD_FAILURE() << name << ": loaded";
        } catch (const rtl::EDatabaseError& e) {
            EXPECT_NE(e.Message().find("Cannot load \"x.cds\""), std::string::npos) << e.Message();
        }
        EXPECT_TRUE(target.Active()) << name;
        EXPECT_EQ(target.FieldCount(), 1) << name;
        EXPECT_EQ(target.FieldByName("Keep")->AsString(), "bleibt") << name;
    }
    // A checksum that matches damaged content is caught by the structure checks.
    std::string wrongType = good;
    // Type byte of the first field: magic 8, version 2, flags 2, count 2, name length 2, "Nr".
    wrongType[8 + 2 + 2 + 2 + 2 + 2] = static_cast<char>(200);
    // The checksum covers everything but itself. Recomputing it lets the image pass that check, so
    // the load can only fail on the impossible type 200.
    uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(wrongType.data()), static_cast<uInt>(wrongType.size() - 4));
    uint32_t c32 = static_cast<uint32_t>(crc);
    std::memcpy(wrongType.data() + wrongType.size() - 4, &c32, 4);
    EXPECT_THROW(target.LoadFromBytes(wrongType), rtl::EDatabaseError);
    EXPECT_EQ(target.FieldByName("Keep")->AsString(), "bleibt");

    EXPECT_THROW(target.LoadFromFile(dir + "/missing.cds"), rtl::EFOpenError);
    // The same target accepts the intact image after all the failed loads and takes over its five
    // records in place of its own.
    target.LoadFromBytes(good);
    EXPECT_EQ(target.RecordCount(), 5);
}

}  // namespace

namespace {

TEST(ClientDataSetNewRecord, AnOnNewRecordErrorGivesUpTheNewRecord)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("Name", ftString, 10);
    ds.CreateDataSet();
    // One stored record gives the dataset a position to return to when the insert is given up.
    ds.Append();
    ds.FieldByName("Name")->SetAsString("a");
    ds.Post();
    ds.OnNewRecord = [](TDataSet&) { throw rtl::EDatabaseError("kein neuer Satz"); };
    // The error reaches the caller, but the half-made record is dropped first: state, count and
    // current record are as before. Insert has to behave the same way as Append.
    EXPECT_THROW(ds.Append(), rtl::EDatabaseError);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "a");
    EXPECT_THROW(ds.Insert(), rtl::EDatabaseError);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "a");
}

}  // namespace
