// The record copy between two engine tables: log lines name the table, and
// a restructure matches each new column to its old one by the column's
// object identifier, whatever its new name and place.
#include "engine/components/record_copy.h"

#include "engine/base/advanced_defs.h"
#include "engine/components/table_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {
namespace {

using table_testing::TableFixture;

class RecordCopyTables : public TableFixture {
protected:
    // Table "Kunden" (Nr, Name, Ort) with three customers.
    std::unique_ptr<TDIZTable> Customers()
    {
        auto t = Table("Kunden");
        t->FieldDefs().Add("Nr", data::ftInteger);
        t->FieldDefs().Add("Name", data::ftString, 20);
        t->FieldDefs().Add("Ort", data::ftString, 20);
        t->CreateTable();
        t->Open();
        const std::vector<std::pair<const char*, const char*>> rows = {
            {"Müller", "Köln"}, {"Schmidt", "Bonn"}, {"Özdemir", "Düren"}};
        int nr = 0;
        for (const auto& [name, city] : rows) {
            t->Append();
            t->FieldByName("Nr")->SetAsInteger(++nr);
            t->FieldByName("Name")->SetAsString(name);
            t->FieldByName("Ort")->SetAsString(city);
            t->Post();
        }
        t->Close();
        return t;
    }

    static std::vector<std::string> Rows(TDIZTable& t)
    {
        std::vector<std::string> out;
        t.First();
        while (!t.Eof()) {
            std::string row;
            for (int i = 0; i < t.FieldCount(); ++i)
                row += (i ? "|" : "") + t.Fields()[i]->FieldName() + "=" + t.Fields()[i]->AsString();
            out.push_back(row);
            t.Next();
        }
        return out;
    }
};

// New names and a new order for the old columns: each keeps its data.
TEST_F(RecordCopyTables, ARestructureMatchesColumnsByTheirIdentity)
{
    auto t = Customers();
    t->Open();  // loads the present structure into the restructure definitions
    t->Close();
    TDIZAdvFieldDefs old;
    old.Assign(t->RestructureFieldDefs());
    ASSERT_EQ(old.Count(), 3);
    TDIZAdvFieldDefs& defs = t->RestructureFieldDefs();
    defs.Clear();
    // Name and Ort swap their names; Nr moves to the end as "Kundennr".
    for (auto [from, to] : {std::pair {"Ort", "Name"}, std::pair {"Name", "Ort"}, std::pair {"Nr", "Kundennr"}}) {
        TDIZAdvFieldDef* d = defs.AddFieldDef();
        d->Assign(*old.Find(from));
        d->Name = to;
    }

    std::string log;
    EXPECT_TRUE(t->RestructureTable(log)) << log;
    EXPECT_EQ(log, "");
    t->Open();
    EXPECT_EQ(Rows(*t),
              (std::vector<std::string> {"Name=Köln|Ort=Müller|Kundennr=1", "Name=Bonn|Ort=Schmidt|Kundennr=2",
                                         "Name=Düren|Ort=Özdemir|Kundennr=3"}));
}

// Between tables without identity matching the names decide, and the log
// names the table the copy runs for and the source table.
TEST_F(RecordCopyTables, LogLinesNameTheTables)
{
    auto source = Customers();
    auto dest = Table("Ziel");
    dest->FieldDefs().Add("Nr", data::ftInteger);
    dest->FieldDefs().Add("Ort", data::ftInteger);
    dest->CreateTable();
    source->Open();
    dest->Open();

    bool cont = true;
    std::string log;
    EXPECT_FALSE(CopyDataSetRecords(dest.get(), *source, *dest, 0, 100, {}, false, true, cont, log));
    EXPECT_EQ(dest->RecordCount(), 3);
    EXPECT_EQ(log.rfind("Error copying table \"Ziel\". Record #1, field 'Ort' was copied with Null value due to "
                        "error: ",
                        0),
              0u)
        << log;
    EXPECT_NE(log.find("Record #3, field 'Ort'"), std::string::npos) << log;
    dest->First();
    EXPECT_TRUE(dest->FieldByName("Ort")->IsNull());
    EXPECT_EQ(dest->FieldByName("Nr")->AsInteger(), 1);
    source->Close();

    // A source definition without a field object names the source table.
    auto partial = Table("Kunden");
    auto* nr = data::CreateFieldForType(data::ftInteger, partial.get());
    nr->SetFieldName("Nr");
    nr->SetDataSet(partial.get());
    partial->Open();
    ASSERT_EQ(partial->FieldCount(), 1);
    ASSERT_EQ(partial->FieldDefs().Count(), 3);
    log.clear();
    try {
        CopyDataSetRecords(dest.get(), *partial, *dest, 0, 100, {}, false, false, cont, log);
        ADD_FAILURE() << "no exception";
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, UnsupportedFieldTypeError);
    }
    EXPECT_EQ(log, "Data type of the field is not supported and should be changed. Table name: \"Kunden\", field name: "
                   "\"Name\"");
    dest->Cancel();
}

}  // namespace
}  // namespace engine
