// Test set-up of the data module: a private folder with the toolkit's
// folders in it, recorded messages, the engine started as the program starts
// it, and a data module on the database file "auftrag.auf" of the data
// folder.
//
// Two stores run the same tests (a typed suite): the program's store, and
// one that works while the engine has no SELECT yet: it answers the three
// queries by reading the tables (sums per invoice and per VAT rate, the
// largest invoice number).  The program's store skips its tests while the
// engine refuses its queries.
#pragma once

#include "app/data_module.h"
#include "app/engine_store.h"
#include "app/schema.h"
#include "engine/base/engine_modules.h"
#include "engine/components/database_component.h"
#include "engine/components/table_component.h"
#include "engine/sql/engine_startup.h"
#include "platform/db/client_dataset.h"
#include "platform/rtl/format_settings.h"
#include "toolkit/field_access.h"
#include "toolkit/message_recorder.h"
#include "toolkit/settings.h"
#include "toolkit/toolkit_folders_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace app::testing {

// The program's store; the fixture skips when the schema script is refused.
class ProgramStore : public EngineStore {
public:
    // SetUp reads this flag: with false it tries the schema script and the queries first and skips
    // the test if the engine throws.
    static constexpr bool ComputedQueries = false;
};

// The store whose queries are read from the tables.
class ComputedQueryStore : public EngineStore {
public:
    // With true, SetUp calls DataModuleCreate unguarded, so an error there fails the test instead
    // of skipping it.
    static constexpr bool ComputedQueries = true;

    ComputedQueryStore()
    {
        for (auto& q : FResults)
            q = std::make_unique<data::TClientDataSet>();
        // query() and runQuery() index this array with the numeric value of Query, so the names
        // have to stand in the order of its enumerators.
        FResults[0]->SetName("qPosTot");
        FResults[1]->SetName("qMwstPos");
        FResults[2]->SetName("qRechNr");
    }

    data::TDataSet& query(Query which) override { return *FResults[static_cast<size_t>(which)]; }

    // The result is rebuilt from the tables on every call, in a dataset the store keeps. The
    // returned reference therefore shows the new rows after the next call of the same query. nr
    // selects the invoice for the first two queries and is ignored for RechNr.
    data::TDataSet& runQuery(Query which, std::optional<int> nr) override
    {
        data::TClientDataSet& r = *FResults[static_cast<size_t>(which)];
        r.Close();
        // CreateDataSet builds the columns from these definitions, so those of the previous run
        // have to go first or they would be added twice.
        r.FieldDefs().Clear();
        switch (which) {
        case Query::PosTot: {
            double sum = 0;
            bool any = false;
            scan("AufPos", [&](data::TDataSet& t) {
                if (toolkit::getFieldInt(&t, "AuftrNr") == nr.value_or(0)) {
                    any = true;
                    sum += toolkit::getFieldFloat(&t, "Total");
                }
            });
            r.FieldDefs().Add("AuftrNr", data::ftInteger);
            r.FieldDefs().Add("Total", data::ftFloat);
            r.CreateDataSet();
            // An invoice without positions gives an empty result, not a row with 0, as a grouped
            // SELECT would.
            if (any) {
                r.Append();
                r.FieldByName("AuftrNr")->SetAsInteger(*nr);
                r.FieldByName("Total")->SetAsFloat(sum);
                r.Post();
            }
            break;
        }
        case Query::MwstPos: {
            // Keyed by the code: if two rows share one, the row read last counts.
            std::map<std::string, std::pair<double, std::string>> rates;
            scan("MwSt", [&](data::TDataSet& t) {
                rates[toolkit::getFieldText(&t, "MwStC")] = {toolkit::getFieldFloat(&t, "Satz"),
                                                             toolkit::getFieldText(&t, "MwStText")};
            });
            // The ordered map also fixes the order of the result: rows come out sorted by code, as
            // in "A" before "B" on the report lines.
            std::map<std::tuple<std::string, double, std::string>, double> groups;
            scan("AufPos", [&](data::TDataSet& t) {
                if (toolkit::getFieldInt(&t, "AuftrNr") != nr.value_or(0))
                    return;
                auto it = rates.find(toolkit::getFieldText(&t, "MwStC"));
                // A position whose code has no rate is left out, as an inner join would do. It
                // still counts in the PosTot sum, which is how 5 with code "X" enters the net
                // amount but not the VAT.
                if (it == rates.end())
                    return;
                groups[{it->first, it->second.first, it->second.second}] += toolkit::getFieldFloat(&t, "Total");
            });
            r.FieldDefs().Add("MwStC", data::ftString, 3);
            r.FieldDefs().Add("Satz", data::ftFloat);
            r.FieldDefs().Add("MwStText", data::ftString, 30);
            r.FieldDefs().Add("Total", data::ftFloat);
            r.CreateDataSet();
            for (const auto& [key, total] : groups) {
                r.Append();
                r.FieldByName("MwStC")->SetAsString(std::get<0>(key));
                r.FieldByName("Satz")->SetAsFloat(std::get<1>(key));
                r.FieldByName("MwStText")->SetAsString(std::get<2>(key));
                r.FieldByName("Total")->SetAsFloat(total);
                r.Post();
            }
            break;
        }
        case Query::RechNr: {
            std::optional<int> max;
            scan("Auftrag", [&](data::TDataSet& t) {
                data::TField* f = t.FieldByName("Rechnung");
                // Invoices without a number are passed over, so a null does not count as 0.
                if (!f->IsNull() && (!max || f->AsInteger() > *max))
                    max = f->AsInteger();
            });
            r.FieldDefs().Add("ct", data::ftInteger);
            r.CreateDataSet();
            // One row comes back even when no invoice has a number; ct is then null, as with an
            // SQL MAX over nothing.
            r.Append();
            if (max)
                r.FieldByName("ct")->SetAsInteger(*max);
            r.Post();
            break;
        }
        }
        // The appends leave the cursor on the last row; callers get the result standing on its
        // first.
        r.First();
        return r;
    }

private:
    // Each scan opens its own table, so cursors, filters and event handlers of the data module's
    // datasets are not disturbed, and rows of all invoices are seen.
    template <class F> void scan(const char* tableName, F each)
    {
        engine::TDIZTable t;
        t.SetDatabaseName("Database");
        t.SetTableName(tableName);
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            each(t);
        t.Close();
    }

    std::unique_ptr<data::TClientDataSet> FResults[3];
};

// The main window as the data module sees it.
class RecordingWindow : public MainWindowHooks {
public:
    void setCaption(const std::string& caption) override { captions.push_back(caption); }
    void showData() override { ++shown; }
    void readPrintParams() override { ++paramReads; }
    // Captions are kept in the order of the calls, so a test can check the sequence and not just
    // the last one.
    std::vector<std::string> captions;
    int shown = 0;
    int paramReads = 0;
};

// The company page with values the test sets.
class FixedCompany : public CompanySettings {
public:
    // The values are read at each call, so a test can change the fields between two posts.
    bool rund05() override { return round05; }
    int mwstArt() override { return mode; }
    std::string waehrung() override { return currency; }
    bool round05 = false;
    // 2 means prices that include VAT; with 0, as with 1, VAT is added on top.
    int mode = 0;
    std::string currency = "CHF";
};

// Logs the events of the invoice and position tables ("aPos.BeforeInsert")
// around the data module's own handlers.
class EventTrace {
public:
    // Attach after the data module has installed its handlers: a handler assigned later would
    // replace the wrapper and its events would vanish from the log. Attaching the same dataset
    // twice logs its events twice.
    void attach(data::TDataSet& ds, const std::string& name)
    {
        wrap(ds.BeforeInsert, name + ".BeforeInsert");
        wrap(ds.OnNewRecord, name + ".NewRecord");
        wrap(ds.BeforeEdit, name + ".BeforeEdit");
        wrap(ds.BeforePost, name + ".BeforePost");
        wrap(ds.AfterPost, name + ".AfterPost");
        wrap(ds.BeforeDelete, name + ".BeforeDelete");
        wrap(ds.AfterDelete, name + ".AfterDelete");
    }
    // Returns the log and empties it, so the next check sees just the events since this call.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> log;

private:
    void wrap(data::TDataSetNotifyEvent& slot, const std::string& name)
    {
        // The former handler is copied into the wrapper and still runs, so the data module behaves
        // as without the trace. The wrapper also keeps this, so the trace has to stay in place
        // while the datasets fire events.
        data::TDataSetNotifyEvent inner = slot;
        slot = [this, inner, name](data::TDataSet& ds) {
            // The name is logged before the inner handler runs; events fired from within that
            // handler therefore come after it in the log.
            log.push_back(name);
            if (inner)
                inner(ds);
        };
    }
};

template <class Store> class DataModuleTest : public toolkit::testing::ToolkitFolders {
protected:
    void SetUp() override
    {
        // The folders come first, because the paths and the database file set up below lie in
        // them.
        ToolkitFolders::SetUp();
        FSavedFormat = rtl::DefaultFormatSettings();
        rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
        engine::RegisterEngine();
        // A fatal failure in SetUp keeps the test body from running, but TearDown still follows.
        ASSERT_TRUE(engine::EngineStartup());
        toolkit::setApplicationTitle("Ostrafin");
        toolkit::initPaths(true);
        autoRechNr = false;
        dm = std::make_unique<DataModule>(std::make_unique<Store>());
        // The data module gets plain pointers to members of the fixture; TearDown destroys it
        // before they go.
        dm->setMainWindow(&window);
        dm->setCompanySettings(&company);
        if (!Store::ComputedQueries) {
            try {
                dm->DataModuleCreate();
            } catch (const std::exception& e) {
                dm.reset();
                GTEST_SKIP() << "the engine does not run the schema script yet: " << e.what();
            }
            if (needsQueries()) {
                try {
                    // Tries the queries on the opened database and closes it again, so that tests
                    // start with a closed one under either store.
                    dm->SetActive();
                    dm->store().runQuery(Query::RechNr, std::nullopt).Close();
                    dm->CloseDB();
                } catch (const std::exception& e) {
                    // The data module is dropped before the skip; the macro returns from SetUp,
                    // and the test body is not run.
                    dm.reset();
                    GTEST_SKIP() << "the engine does not run the data module's queries yet: " << e.what();
                }
            }
            // The trial opening left captions and counts behind, which tests would otherwise find
            // in their own results.
            window = RecordingWindow();
        } else {
            dm->DataModuleCreate();
        }
        rec.clear();
    }

    void TearDown() override
    {
        // The data module's tables belong to the engine, so they have to be gone before it shuts
        // down. After a skip dm is already null, and the reset does nothing.
        dm.reset();
        engine::EngineShutdown();
        autoRechNr = false;
        rtl::DefaultFormatSettings() = FSavedFormat;
        ToolkitFolders::TearDown();
    }

    // Whether the tests need the three queries (else only the schema).
    virtual bool needsQueries() const { return true; }

    // The database opened as the main window's show does.
    void open()
    {
        dm->SetActive();
        // A failed ASSERT returns from this helper alone; the calling test carries on.
        ASSERT_TRUE(dm->store().connected());
    }

    void addRate(const std::string& code, double satz)
    {
        data::TDataSet& m = dm->aMwst();
        m.Append();
        m.FieldByName("MwStC")->SetAsString(code);
        m.FieldByName("Satz")->SetAsFloat(satz);
        m.FieldByName("MwStText")->SetAsString("MwSt " + code);
        m.Post();
    }

    void newInvoice()
    {
        // The new invoice stays current after the post, so positions added next belong to it.
        dm->aAuftrag().Append();
        dm->aAuftrag().Post();
    }

    // An empty code and a discount of 0 leave their fields at what Append set. The post computes
    // the position's total and, outside a bulk change, brings the invoice up to date.
    void addPosition(double menge, double preis, const std::string& code = "", double rabatt = 0)
    {
        data::TDataSet& p = dm->aPos();
        p.Append();
        p.FieldByName("Menge")->SetAsFloat(menge);
        p.FieldByName("Preis")->SetAsFloat(preis);
        if (rabatt != 0)
            p.FieldByName("Rabatt")->SetAsFloat(rabatt);
        if (!code.empty())
            p.FieldByName("MwStC")->SetAsString(code);
        p.Post();
    }

    std::vector<int> sortNumbers()
    {
        std::vector<int> out;
        data::TDataSet& p = dm->aPos();
        // Reads in the table's own order and leaves the cursor at the end, so callers have to
        // position it again.
        for (p.First(); !p.Eof(); p.Next())
            out.push_back(toolkit::getFieldInt(&p, "SortNr"));
        return out;
    }

    double invoiceField(const char* name) { return toolkit::getFieldFloat(&dm->aAuftrag(), name); }

    toolkit::RecordingMessageService rec;
    // Directs the toolkit's messages to rec. It is declared after rec and so is destroyed first.
    toolkit::ScopedMessageService useRec {rec};
    RecordingWindow window;
    FixedCompany company;
    std::unique_ptr<DataModule> dm;

private:
    rtl::TFormatSettings FSavedFormat;
};

using Stores = ::testing::Types<ComputedQueryStore, ProgramStore>;

}  // namespace app::testing
