// Compares the event order of our dataset layer with the log of an
// independent implementation of the same dataset model: testdata/
// event_order.pas, built with Free Pascal's database units, produced
// testdata/event_order_fpc.log.  The scenarios below are the program's,
// step for step.  Hooks are not compared (their names differ).
#include "platform/db/traced_dataset_test_support.h"

#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

using namespace data;
using namespace data::testing;

namespace {

// Everything one case needs. Member order matters: link is constructed from log, so log has to
// stand before it, and on destruction link and src go before the dataset, with the log last.
struct Scenario {
    Log log;
    TClientDataSet* ds = nullptr;
    std::unique_ptr<TClientDataSet> owned;
    TDataSource src;
    TTraceLink link {log};
    bool logging = false;

    // Leaves the dataset on its first record with Ids counted from 1: {"a", "c"} becomes (1, a)
    // and (2, c). An empty list gives an open dataset without records.
    void Setup(std::initializer_list<const char*> names)
    {
        rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
        // The link is detached while the dataset is replaced and filled, so it follows none of the
        // appends and posts below; it is attached again at the end.
        link.SetDataSource(nullptr);
        owned = std::make_unique<TClientDataSet>();
        ds = owned.get();
        ds->FieldDefs().Add("Id", ftInteger);
        ds->FieldDefs().Add("Name", ftString, 20);
        ds->CreateDataSet();
        src.SetDataSet(ds);
        int id = 1;
        for (const char* n : names) {
            ds->Append();
            ds->FieldByName("Id")->SetAsInteger(id++);
            ds->FieldByName("Name")->SetAsString(n);
            ds->Post();
        }
        // The appends leave the cursor on the last record, so it is moved back for a common
        // starting point.
        ds->First();
        link.SetDataSource(&src);
    }

    // Marks where the recording begins. Steps a scenario takes between Setup and Start are
    // preparation: the log is emptied here and the handlers of ds and src are set only now. They
    // capture this, so the Scenario must stay where it is afterwards.
    void Start()
    {
        log.clear();
        TraceEvents(*ds, log);
        src.OnStateChange = [this](TComponent&) { log.push_back("src StateChange"); };
        // A change that concerns no single field arrives with a null field and is logged as "nil".
        // The texts are compared literally with the log file, so their spelling counts.
        src.OnDataChange = [this](TDataSource&, TField* f) {
            log.push_back("src DataChange " + (f ? f->FieldName() : std::string("nil")));
        };
    }
};

// The keys have to equal the headings in the log file, as the test pairs the two by name. The map
// runs them in alphabetical order, which is harmless because each run gets its own Scenario.
std::map<std::string, std::function<void(Scenario&)>> Scenarios()
{
    return {
        {"close",
         [](Scenario& s) {
             s.Setup({"a", "b", "c"});
             s.Start();
             s.ds->Close();
         }},
        {"next in the middle",
         [](Scenario& s) {
             s.Setup({"a", "b", "c"});
             s.Start();
             s.ds->Next();
         }},
        {"next on the last record",
         [](Scenario& s) {
             s.Setup({"a", "b"});
             // This unrecorded step goes from a to b, so that both recorded calls are made with no
             // further record to go to.
             s.ds->Next();
             s.Start();
             s.ds->Next();
             s.ds->Next();
         }},
        {"first",
         [](Scenario& s) {
             s.Setup({"a", "b", "c"});
             s.ds->Last();
             s.Start();
             s.ds->First();
         }},
        {"last",
         [](Scenario& s) {
             s.Setup({"a", "b", "c"});
             s.Start();
             s.ds->Last();
         }},
        {"insert",
         [](Scenario& s) {
             s.Setup({"a", "c"});
             s.ds->Next();
             s.Start();
             s.ds->Insert();
         }},
        {"append",
         [](Scenario& s) {
             s.Setup({"a", "c"});
             s.Start();
             s.ds->Append();
         }},
        {"edit",
         [](Scenario& s) {
             s.Setup({"a"});
             s.Start();
             s.ds->Edit();
         }},
        {"edit of an empty dataset",
         [](Scenario& s) {
             s.Setup({});
             s.Start();
             s.ds->Edit();
         }},
        {"field assignment",
         [](Scenario& s) {
             s.Setup({"a"});
             s.ds->Edit();
             s.Start();
             // The field's handler writes to the same log, so its place among the events of the
             // dataset, the source and the link is compared too. It is set after Start and before
             // the assignment that is to trigger it.
             s.ds->FieldByName("Name")->OnChange = [&s](TField& f) {
                 s.log.push_back("field Change " + f.FieldName());
             };
             s.ds->FieldByName("Name")->SetAsString("x");
         }},
        {"post of an insert",
         [](Scenario& s) {
             s.Setup({"a", "c"});
             s.ds->Append();
             // Only Name is assigned, and before Start, so what is compared is what Post itself
             // causes.
             s.ds->FieldByName("Name")->SetAsString("b");
             s.Start();
             s.ds->Post();
         }},
        {"cancel of an edit",
         [](Scenario& s) {
             s.Setup({"a"});
             s.ds->Edit();
             s.ds->FieldByName("Name")->SetAsString("x");
             s.Start();
             s.ds->Cancel();
         }},
        {"cancel of an insert",
         [](Scenario& s) {
             s.Setup({"a"});
             s.ds->Insert();
             s.Start();
             s.ds->Cancel();
         }},
        {"delete",
         [](Scenario& s) {
             s.Setup({"a", "b", "c"});
             s.ds->Next();
             s.Start();
             s.ds->Delete();
         }},
        {"refresh",
         [](Scenario& s) {
             s.Setup({"a", "b"});
             s.Start();
             s.ds->Refresh();
         }},
        {"scrolling away from a modified edit",
         [](Scenario& s) {
             s.Setup({"a", "b"});
             s.ds->Edit();
             // This assignment is the one difference from the next scenario, so the pair shows how
             // leaving a changed record differs from leaving an unchanged one.
             s.ds->FieldByName("Name")->SetAsString("aa");
             s.Start();
             s.ds->Next();
         }},
        {"scrolling away from an unmodified edit",
         [](Scenario& s) {
             s.Setup({"a", "b"});
             s.ds->Edit();
             s.Start();
             s.ds->Next();
         }},
        {"disabled controls",
         [](Scenario& s) {
             s.Setup({"a", "b", "c"});
             s.Start();
             s.ds->DisableControls();
             // Disabled twice on purpose: the calls nest, and the marker between the two
             // EnableControls calls shows which of them releases the held-back events.
             s.ds->DisableControls();
             s.ds->Next();
             s.ds->Edit();
             s.ds->FieldByName("Name")->SetAsString("bb");
             s.ds->Post();
             s.ds->EnableControls();
             s.log.push_back("still disabled");
             s.ds->EnableControls();
         }},
        {"state change while disabled",
         [](Scenario& s) {
             s.Setup({"a"});
             s.Start();
             s.ds->DisableControls();
             s.ds->Edit();
             // Separates what Edit logs while controls are disabled from what EnableControls logs
             // afterwards.
             s.log.push_back("editing");
             s.ds->EnableControls();
         }},
        {"locate",
         [](Scenario& s) {
             s.Setup({"a", "b", "c"});
             s.Start();
             // The argument is evaluated before push_back runs, so the events of Locate stand in
             // the log ahead of its "found" or "missing". The first search has a match in the
             // third record, the second has none.
             s.log.push_back(s.ds->Locate("Name", "c", {}) ? "found" : "missing");
             s.log.push_back(s.ds->Locate("Name", "x", {}) ? "found" : "missing");
         }},
    };
}

// Where we follow the platform and the other implementation does not.
const std::map<std::string, const char*> kDeviations = {
    {"edit of an empty dataset", "Edit checks the browse mode once before it inserts; the other one twice"},
    {"cancel of an insert", "cancelling an insert runs BeforeScroll/AfterScroll, as the record disappears"},
    {"locate", "BeforeScroll comes before the browse-mode check and also when nothing is found"},
};

// Cuts the log into cases: "=== close" opens the case "close", and the lines up to the next
// heading are its events in order. Lines before the first heading are dropped. A heading without
// events makes no entry, since entries arise with their first line.
std::map<std::string, Log> ReadOracle()
{
    // A file that cannot be opened yields an empty map, which the size check in the test then
    // reports.
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/event_order_fpc.log");
    std::map<std::string, Log> cases;
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("=== ", 0) == 0)
            current = line.substr(4);
        else if (!current.empty())
            cases[current].push_back(line);
    }
    return cases;
}

}  // namespace

TEST(DataSetOracle, EventOrderMatchesAnIndependentImplementation)
{
    auto oracle = ReadOracle();
    auto scenarios = Scenarios();
    // Equal sizes, together with the lookup of each name below, prove that both sides hold the
    // same cases; a case only the log knows would fail here.
    ASSERT_EQ(oracle.size(), scenarios.size());
    for (auto& [name, run] : scenarios) {
        ASSERT_TRUE(oracle.count(name)) << name;
        Scenario s;
        run(s);
        if (kDeviations.count(name)) {
            // A listed deviation must really differ. Should the two orders come to agree, this
            // fails, so the list cannot keep outdated entries.
            EXPECT_NE(s.log, oracle[name]) << name << ": the known difference is gone, review kDeviations";
            continue;
        }
        EXPECT_EQ(s.log, oracle[name]) << name;
    }
}
