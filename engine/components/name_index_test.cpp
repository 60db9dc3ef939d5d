// The invoices' name index (name and first name ignoring case, then the
// number) over German and other non-ASCII names beside ASCII ones: its
// order, key searches, nearest keys and ranges, after inserts, edits that
// move a record between ASCII and non-ASCII keys, and deletes, the same in
// this table component, in a new one and after the database was opened
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/table_test_support.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"

namespace engine::table_testing {
namespace {

using Strings = std::vector<std::string>;

struct Person {
    std::string Name, First;
};

const std::vector<Person> kPeople = {
    {"Müller", "Jörg"}, {"Mueller", "Jan"}, {"Muller", "Anna"},  {"MÜLLER", "jörg"}, {"müller", "Ärne"},
    {"Mü", ""},         {"Mu", "z"},        {"Müllerin", "Eva"}, {"Straße", "Ida"},  {"Strasse", "Ida"},
    {"STRASSE", "ida"}, {"Ärger", "Öl"},    {"Arg", "Ul"},       {"ärger", "öl"},    {"Zoë", "a"},
    {"Zoe", "a"},       {"Øst", "b"},       {"Öst", "b"},        {"Ost", "b"},       {"ö", ""},
    {"é", "É"},         {"e", "e"},         {"E", "é"},          {"", "leer"},       {"Ä", "Ä"},
    {"Weiß", "Groß"},   {"weiss", "gross"}, {"Œuvre", "x"},      {"Łódź", "y"},      {"Lodz", "y"},
    {"中村", "x"},      {"Ñandú", "Íñigo"}, {"Nandu", "Inigo"},  {"Ärmel", ""},      {"ARMEL", ""},
};

class NameIndexTest : public TableFixture {
protected:
    void SetUp() override
    {
        TableFixture::SetUp();
        auto t = OpenInvoices({});
        for (const Person& p : kPeople) {
            t->Append();
            t->FieldByName("Name")->SetAsString(p.Name);
            t->FieldByName("Vorname")->SetAsString(p.First);
            t->Post();
            Model.push_back({p, t->FieldByName("AuftrNr")->AsInteger()});
        }
    }

    struct Row {
        Person P;
        int Nr;
    };

    // The order the index must have: name, then first name, by the
    // collation ignoring case, then the number.
    Strings Expected() const
    {
        std::vector<Row> rows = Model;
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            if (int c = rtl::AnsiCompareText(a.P.Name, b.P.Name))
                return c < 0;
            if (int c = rtl::AnsiCompareText(a.P.First, b.P.First))
                return c < 0;
            return a.Nr < b.Nr;
        });
        Strings out;
        for (const Row& r : rows)
            out.push_back(r.P.Name + "/" + r.P.First + "/" + std::to_string(r.Nr));
        return out;
    }

    static Strings Walk(TDIZTable& t, bool forward)
    {
        Strings out;
        auto row = [&] {
            return t.FieldByName("Name")->AsString() + "/" + t.FieldByName("Vorname")->AsString() + "/" +
                   t.FieldByName("AuftrNr")->AsString();
        };
        if (forward) {
            for (t.First(); !t.Eof(); t.Next())
                out.push_back(row());
        } else {
            for (t.Last(); !t.Bof(); t.Prior())
                out.push_back(row());
            std::reverse(out.begin(), out.end());
        }
        return out;
    }

    std::unique_ptr<TDIZTable> ByName()
    {
        auto t = Table("Auftrag");
        t->SetIndexName("Name");
        t->Open();
        return t;
    }

    // The index in both directions, in a table component open all along
    // and in a new one.
    void ExpectOrder(TDIZTable& open, const std::string& label)
    {
        SCOPED_TRACE(label);
        const Strings expected = Expected();
        EXPECT_EQ(Walk(open, true), expected);
        EXPECT_EQ(Walk(open, false), expected);
        auto fresh = ByName();
        EXPECT_EQ(Walk(*fresh, true), expected);
    }

    // Every record is found by its own key in any case, and the nearest
    // key to a name lands on the first record not below it.
    void ExpectSearches(TDIZTable& t, const std::string& label)
    {
        SCOPED_TRACE(label);
        for (const Row& r : Model) {
            for (const std::string& name : {r.P.Name, rtl::AnsiUpperCase(r.P.Name), rtl::AnsiLowerCase(r.P.Name)}) {
                ASSERT_TRUE(t.FindKey({rtl::Variant(name), rtl::Variant(r.P.First), rtl::Variant(r.Nr)}))
                    << "key " << name << "/" << r.P.First << "/" << r.Nr;
                EXPECT_EQ(t.FieldByName("AuftrNr")->AsInteger(), r.Nr);
            }
            t.FindNearest({rtl::Variant(r.P.Name)});
            ASSERT_FALSE(t.Eof());
            const std::string found = t.FieldByName("Name")->AsString();
            EXPECT_EQ(rtl::AnsiCompareText(found, r.P.Name), 0) << "nearest to " << r.P.Name << ": " << found;
            // The record before it has a smaller name.
            t.Prior();
            if (!t.Bof()) {
                EXPECT_LT(rtl::AnsiCompareText(t.FieldByName("Name")->AsString(), r.P.Name), 0)
                    << "before the nearest to " << r.P.Name;
            }
        }
        // A range over the names from "M" to "Mz": exactly those between.
        t.SetRange({rtl::Variant("M")}, {rtl::Variant("Mz")});
        Strings inRange;
        for (t.First(); !t.Eof(); t.Next())
            inRange.push_back(t.FieldByName("Name")->AsString());
        Strings expected;
        for (const std::string& row : Expected()) {
            const std::string name = row.substr(0, row.find('/'));
            if (rtl::AnsiCompareText(name, "M") >= 0 && rtl::AnsiCompareText(name, "Mz") <= 0)
                expected.push_back(name);
        }
        EXPECT_EQ(inRange, expected) << "the range M..Mz";
        EXPECT_EQ(t.RecordCount(), int(expected.size()));
        t.CancelRange();
    }

    std::vector<Row> Model;
};

TEST_F(NameIndexTest, NonAsciiNamesKeepTheCollationsOrderThroughSearchesAndChanges)
{
    auto t = ByName();
    ExpectOrder(*t, "as appended");
    ExpectSearches(*t, "as appended");

    // Edits moving records from ASCII to non-ASCII keys and back, and
    // between case forms.
    struct Edit {
        std::string From, To, First;
    };
    for (const Edit& e :
         {Edit {"Mueller", "Mühle", "Jan"}, Edit {"Ärger", "Arger", "Öl"}, Edit {"Ost", "Österreich", "b"},
          Edit {"中村", "Nakamura", "x"}, Edit {"e", "É", "e"}, Edit {"Weiß", "WEISS", "Groß"}}) {
        auto it = std::find_if(Model.begin(), Model.end(),
                               [&](const Row& r) { return r.P.Name == e.From && r.P.First == e.First; });
        ASSERT_NE(it, Model.end()) << e.From;
        ASSERT_TRUE(t->FindKey({rtl::Variant(e.From), rtl::Variant(e.First), rtl::Variant(it->Nr)})) << e.From;
        t->Edit();
        t->FieldByName("Name")->SetAsString(e.To);
        t->Post();
        EXPECT_EQ(t->FieldByName("Name")->AsString(), e.To);
        it->P.Name = e.To;
    }
    ExpectOrder(*t, "after edits");
    ExpectSearches(*t, "after edits");

    // Deletes of every second non-ASCII name.
    bool drop = false;
    for (auto it = Model.begin(); it != Model.end();) {
        const bool ascii = std::all_of(it->P.Name.begin(), it->P.Name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii && (drop = !drop)) {
            ASSERT_TRUE(t->FindKey({rtl::Variant(it->P.Name), rtl::Variant(it->P.First), rtl::Variant(it->Nr)}));
            t->Delete();
            it = Model.erase(it);
        } else {
            ++it;
        }
    }
    ExpectOrder(*t, "after deletes");
    ExpectSearches(*t, "after deletes");

    t.reset();
    Db->Close();
    Db->Open();
    t = ByName();
    ExpectOrder(*t, "opened again");
    ExpectSearches(*t, "opened again");
}

}  // namespace
}  // namespace engine::table_testing
