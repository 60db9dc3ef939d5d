// Differential tests of the table component: random sequences of what a
// user does with a dataset run on a TDIZTable over a real database file and
// on the platform's in-memory client dataset, compared after every step
// (state, BOF/EOF, record number, record count, the current record's
// values, the events of the step, the results of searches); the committed
// records are read back through a second table component of the process
// and compared with an SQLite mirror ordered by the runtime's collation.
//
// Seeds are fixed; OSTRAFIN_COMPONENTSDIFF_SEEDS=n adds n more and
// OSTRAFIN_COMPONENTSDIFF_STEPS sets the steps per seed.
#include "engine/components/components_differential_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/components/table_component.h"
#include "engine/components/table_test_support.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/records_test_support.h"
#include "platform/db/client_dataset.h"
#include "platform/db/data_links.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/variant.h"

using namespace engine;
using namespace componentsdiff;
using enum TDIZAdvancedFieldType;

namespace {

const std::vector<std::string> kFields = {"Id", "Name", "Ort", "Betrag", "Notiz"};

const std::vector<std::string> kNames = {"Müller", "Mueller", "Maier", "Meyer",  "meyer",  "Schröder",
                                         "Zander", "Apfel",   "apfel", "Öztürk", "Bäcker", "Backer",
                                         "Weiß",   "Groß",    "Dürr",  "Abt",    "Ärger",  ""};
const std::vector<std::string> kTowns = {"Köln", "Berlin", "Wien", "Graz", "München", "köln", ""};
const std::vector<std::string> kPrefixes = {"M", "Me", "Sch", "Ö", "a", "Bä", "Z"};

// Filter texts that mean the same in the engine's dialect and in the
// client dataset's expressions.  (A field compared with a text uses
// two-valued logic in the engine's dialect, where null sorts below every
// value: a null Ort passes "Ort <> 'Berlin'" there and not in the client
// dataset; the lower bound keeps the nulls out on both sides.)
const std::vector<std::string> kFilters = {
    "Betrag > 50", "Betrag <= 20 and Ort = 'Köln'",  "Ort = 'Wien' or Ort = 'Graz'",
    "Name >= 'M'", "Ort <> 'Berlin' and Ort >= 'A'", "Betrag >= 10 and Betrag < 70",
    "Name = 'M*'", "Ort = 'K*' or Betrag < 5",       "",
};

std::string LongText(Random& r)
{
    std::string s;
    const int n = r.Int(300, 900);
    for (int i = 0; i < n; ++i)
        s += (i % 7 == 0) ? "ä" : std::string(1, char('a' + i % 26));
    return s;
}

std::string VariantText(const rtl::Variant& v)
{
    if (rtl::VarIsArray(v)) {
        std::vector<std::string> parts;
        for (int i = rtl::VarArrayLowBound(v, 1); i <= rtl::VarArrayHighBound(v, 1); ++i)
            parts.push_back(VariantText(rtl::VarArrayGet(v, {i})));
        return "[" + Joined(parts) + "]";
    }
    if (rtl::VarIsNull(v) || rtl::VarIsEmpty(v))
        return NullText;
    return rtl::VarToStr(v);
}

void WriteMemo(data::TDataSet& ds, const std::string& text)
{
    std::unique_ptr<rtl::TStream> s = ds.CreateBlobStream(ds.FieldByName("Notiz"), data::bmWrite);
    if (!text.empty())
        s->Write(text.data(), int64_t(text.size()));
}

std::string ReadMemo(data::TDataSet& ds)
{
    std::unique_ptr<rtl::TStream> s = ds.CreateBlobStream(ds.FieldByName("Notiz"), data::bmRead);
    std::string out(size_t(s->Size()), '\0');
    if (!out.empty())
        s->Read(out.data(), int64_t(out.size()));
    return out;
}

class ComponentsDifferential : public table_testing::TableFixture {
protected:
    void CreateKunden()
    {
        TDIZFieldDefs fields;
        records_test::DefineFields(fields, {{"Id", aftInteger},
                                            {"Name", aftString, 20},
                                            {"Ort", aftString, 12},
                                            {"Betrag", aftInteger},
                                            {"Notiz", aftMemo}});
        TDIZIndexDefs indexes;
        AddIndex(indexes, "IX_ID", {"Id"})->SetUnique(true);
        AddIndex(indexes, "IX_NAME", {"Name", "Id"});
        AddIndex(indexes, "IX_ORT", {"Ort", "Id"});
        AddIndex(indexes, "IX_BETRAG", {"Betrag", "Id"});
        TDIZLocalCursor cursor(&Session());
        cursor.FTableName = "Kunden";
        cursor.CreateTable(fields, indexes, TDIZConstraintDefs());
    }

    void CreateOrders()
    {
        TDIZFieldDefs orders, positions;
        records_test::DefineFields(orders, {{"AuftrNr", aftInteger}, {"Kunde", aftString, 20}});
        records_test::DefineFields(positions, {{"AuftrNr", aftInteger},
                                               {"PosNr", aftInteger},
                                               {"Text", aftString, 20},
                                               {"Menge", aftInteger},
                                               {"Notiz", aftMemo}});
        TDIZIndexDefs orderIndexes, positionIndexes;
        AddIndex(orderIndexes, "IX_AUFTR", {"AuftrNr"});
        AddIndex(positionIndexes, "IX_POS", {"AuftrNr", "PosNr"});
        for (auto [name, fields, indexes] :
             {std::tuple {"Auftrag", &orders, &orderIndexes}, std::tuple {"Pos", &positions, &positionIndexes}}) {
            TDIZLocalCursor cursor(&Session());
            cursor.FTableName = name;
            cursor.CreateTable(*fields, *indexes, TDIZConstraintDefs());
        }
    }

    static TDIZIndexDef* AddIndex(TDIZIndexDefs& defs, const std::string& name, const std::vector<std::string>& cols)
    {
        TDIZIndexDef* ix = defs.AddCreated();
        ix->SetName(name);
        rtl::TStringList names, asc, cs;
        for (const std::string& c : cols) {
            names.Add(c);
            asc.Add("ASC");
            cs.Add("CASE");
        }
        ix->AssignByNames(names, asc, cs);
        return ix;
    }
};

// One run of the single-table sequence.
class TableRun {
public:
    // ranges: the table's order is IX_NAME and the sequence sets ranges and
    // searches keys over it (the client dataset shows a range through a
    // filter over the same bounds) instead of filtering and switching the
    // order.
    // The second table reads through the database component secondDatabase.
    // Both sides are shown through a link with a ring of 1 to 4 buffers
    // (by the seed), whose place in the ring is compared too.
    explicit TableRun(uint64_t seed, bool ranges = false, const std::string& secondDatabase = "Firma")
        : FSeed(seed), FRandom(seed), FRanges(ranges)
    {
        FTable = std::make_unique<TDIZTable>(nullptr);
        FTable->SetDatabaseName("Firma");
        FTable->SetTableName("Kunden");
        FTable->SetIndexName(ranges ? "IX_NAME" : "IX_ID");
        TraceEvents(*FTable, FTableLog);
        FTable->Open();

        ComponentsDifferentialDefine(FClient);
        FClient.SetIndexFieldNames(ranges ? "Name;Id" : "Id");
        EventHooks hooks;
        hooks.AfterEdit = [this](data::TDataSet& ds) { FEditedId = FieldText(*ds.FieldByName("Id")); };
        hooks.AfterInsert = [this](data::TDataSet&) { FEditedId.reset(); };
        hooks.BeforePost = [this](data::TDataSet& ds) {
            FPosting.clear();
            for (const std::string& f : kFields)
                FPosting.push_back(FieldText(*ds.FieldByName(f)));
        };
        hooks.AfterPost = [this](data::TDataSet&) {
            if (FEditedId) {
                FMirror.Query("DELETE FROM k WHERE Id = ?", {*FEditedId});
                for (Mark& m : FMarks)
                    if (m.Id == *FEditedId)
                        m.Id = FPosting[0];
            } else {
                // A new record may take the place of a deleted one.
                for (Mark& m : FMarks)
                    m.SlotReusable = m.SlotReusable || m.Deleted;
            }
            std::vector<std::optional<std::string>> p;
            for (const std::string& v : FPosting)
                p.push_back(v == NullText ? std::nullopt : std::optional<std::string>(v));
            FMirror.Query("INSERT INTO k VALUES (CAST(?1 AS INTEGER), ?2, ?3, CAST(?4 AS INTEGER), ?5)", p);
            FEditedId.reset();
            FCommitted = true;
        };
        hooks.BeforeDelete = [this](data::TDataSet& ds) {
            FDeletedId = ds.State() == data::dsEdit && FEditedId ? *FEditedId : FieldText(*ds.FieldByName("Id"));
        };
        hooks.AfterDelete = [this](data::TDataSet&) {
            FMirror.Query("DELETE FROM k WHERE Id = ?", {FDeletedId});
            for (Mark& m : FMarks)
                m.Deleted = m.Deleted || m.Id == FDeletedId;
            FEditedId.reset();
            FCommitted = true;
        };
        TraceEvents(FClient, FClientLog, hooks);
        FMirror.Query("CREATE TABLE k (Id INTEGER PRIMARY KEY, Name TEXT, Ort TEXT, Betrag INTEGER, Notiz TEXT)");

        for (data::TDataSet* ds :
             {static_cast<data::TDataSet*>(FTable.get()), static_cast<data::TDataSet*>(&FClient)}) {
            FSources.push_back(std::make_unique<data::TDataSource>());
            FSources.back()->SetDataSet(ds);
            FLinks.push_back(std::make_unique<data::TDataLink>());
            FLinks.back()->SetDataSource(FSources.back().get());
            FLinks.back()->SetBufferCount(int(1 + seed % 4));
        }

        FSecond = std::make_unique<TDIZTable>(nullptr);
        FSecond->SetDatabaseName(secondDatabase);
        FSecond->SetTableName("Kunden");
        FSecond->SetIndexName("IX_NAME");
        FSecond->Open();
    }

public:
    static void ComponentsDifferentialDefine(data::TClientDataSet& c)
    {
        c.FieldDefs().Add("Id", data::ftInteger);
        c.FieldDefs().Add("Name", data::ftString, 20);
        c.FieldDefs().Add("Ort", data::ftString, 12);
        c.FieldDefs().Add("Betrag", data::ftInteger);
        c.FieldDefs().Add("Notiz", data::ftMemo);
        c.CreateDataSet();
    }

    // Asked after every commit: the answer of another process to "scan
    // Kunden IX_NAME" (count, first and last name in the name order).
    std::function<std::string()> OtherProcess;

    // Runs steps random operations; false (with a test failure) at the
    // first difference.
    bool Run(int steps)
    {
        for (FStep = 0; FStep < steps; ++FStep) {
            if (!Step())
                return false;
            if (FCommitted || FStep + 1 == steps) {
                FCommitted = false;
                if (!CompareSecond())
                    return false;
                if (OtherProcess && !CompareOtherProcess())
                    return false;
            }
        }
        return true;
    }

private:
    using Op = std::function<std::string(data::TDataSet&, bool table)>;

    TDIZTable& T(data::TDataSet& ds) { return static_cast<TDIZTable&>(ds); }
    data::TClientDataSet& C(data::TDataSet& ds) { return static_cast<data::TClientDataSet&>(ds); }

    bool Editing() const { return FClient.State() == data::dsEdit || FClient.State() == data::dsInsert; }

    // Which events of a step are compared.
    enum class Events { All, UnlessEmpty, None };

    // Runs op on both sides and compares outcome, result, the datasets as
    // the user sees them and (as events says) the events.
    bool Both(const std::string& what, const Op& op, Events events = Events::All)
    {
        FHistory.Add(what);
        FTableLog.clear();
        FClientLog.clear();
        std::string tResult, cResult, tMessage, cMessage;
        const std::string tOutcome = Outcome([&] { tResult = op(*FTable, true); }, &tMessage);
        const std::string cOutcome = Outcome([&] { cResult = op(FClient, false); }, &cMessage);
        // (Steps whose re-reads differ by design, Events::None, leave the
        // record at another place of the ring, and it stays there: the
        // sequences with ranges, whose range steps re-read differently on
        // the two sides, do not compare the ring.)
        auto ring = [events, this](const data::TDataSet& ds) {
            if (events == Events::None || FRanges)
                return std::string();
            return " ring " + std::to_string(ds.ActiveRecord()) + "/" + std::to_string(ds.BufferedRecordCount());
        };
        const std::string tText = DataSetText(*FTable, kFields) + ring(*FTable),
                          cText = DataSetText(FClient, kFields) + ring(FClient);
        const std::string tEvents = Joined(FTableLog), cEvents = Joined(FClientLog);
        if (tOutcome == cOutcome && tResult == cResult && tText == cText &&
            (tEvents == cEvents || events == Events::None || (events == Events::UnlessEmpty && FClient.IsEmpty()))) {
            FBefore = tText;
            return true;
        }
        ADD_FAILURE() << "seed " << FSeed << " step " << FStep << ": " << what << "\n"
                      << "before: " << FBefore << "\n"
                      << "table:  " << (tOutcome.empty() ? "ok" : "raised " + tMessage) << " result " << tResult
                      << "\n        " << tText << "\n        events " << tEvents << "\n"
                      << "client: " << (cOutcome.empty() ? "ok" : "raised " + cMessage) << " result " << cResult
                      << "\n        " << cText << "\n        events " << cEvents << "\n"
                      << "steps:\n  " << FHistory.Text() << "\n"
                      << "filter \"" << FClient.Filter() << "\" filtered " << FClient.Filtered() << " handler "
                      << bool(FClient.OnFilterRecord()) << " ci "
                      << FClient.FilterOptions().Contains(data::foCaseInsensitive)
                      << "\ntable shows:  " << Joined(Shown(*FTable), "\n              ")
                      << "\nclient shows: " << Joined(Shown(FClient), "\n              ");
        return false;
    }

    // The records a dataset shows (after a difference: moves it).
    static std::vector<std::string> Shown(data::TDataSet& ds)
    {
        std::vector<std::string> rows;
        Outcome([&] {
            if (ds.State() != data::dsBrowse)
                ds.Cancel();
            rows = Walk(ds, kFields);
        });
        return rows;
    }

    bool CompareOtherProcess()
    {
        const auto names = FMirror.Query("SELECT Name FROM k ORDER BY Name COLLATE DIZ, Id");
        auto name = [](const std::string& n) { return n == NullText ? std::string() : n; };
        const std::string expected = std::to_string(names.size()) + " " +
                                     (names.empty() ? "" : name(names.front()[0])) + " " +
                                     (names.empty() ? "" : name(names.back()[0]));
        const std::string seen = OtherProcess();
        if (seen == expected)
            return true;
        ADD_FAILURE() << "seed " << FSeed << " step " << FStep << ": another process sees \"" << seen
                      << "\", the mirror holds \"" << expected << "\"\nsteps:\n  " << FHistory.Text();
        return false;
    }

    bool CompareSecond()
    {
        std::vector<std::string> expected;
        for (const auto& row : FMirror.Query("SELECT Id, Name, Ort, Betrag, Notiz FROM k "
                                             "ORDER BY Name COLLATE DIZ, Id")) {
            std::string line;
            for (size_t i = 0; i < kFields.size(); ++i)
                line += (i ? " " : "") + kFields[i] + "=" + row[i];
            expected.push_back(line);
        }
        std::vector<std::string> seen;
        const std::string outcome = Outcome([&] { seen = Walk(*FSecond, kFields); });
        if (outcome.empty() && seen == expected && FSecond->RecordCount() == int(expected.size()))
            return true;
        ADD_FAILURE() << "seed " << FSeed << " step " << FStep
                      << ": the second table does not show the committed records\nsecond: "
                      << Joined(seen, "\n        ") << "\nmirror: " << Joined(expected, "\n        ") << "\nsteps:\n  "
                      << FHistory.Text();
        return false;
    }

    std::string NewId() { return std::to_string(++FLastId); }

    bool Step()
    {
        Random& r = FRandom;
        const int pick = r.Int(0, 99);
        if (pick < 8)
            return Both("First", [](data::TDataSet& ds, bool) {
                ds.First();
                return "";
            });
        if (pick < 13)
            return Both("Last", [](data::TDataSet& ds, bool) {
                ds.Last();
                return "";
            });
        if (pick < 22)
            return Both("Next", [](data::TDataSet& ds, bool) {
                ds.Next();
                return "";
            });
        if (pick < 27)
            return Both("Prior", [](data::TDataSet& ds, bool) {
                ds.Prior();
                return "";
            });
        if (pick < 31) {
            const int by = r.Int(-6, 6);
            return Both("MoveBy " + std::to_string(by),
                        [by](data::TDataSet& ds, bool) { return std::to_string(ds.MoveBy(by)); });
        }
        if (pick < 34) {
            // Setting the record number the dataset stands on: the model's
            // in-memory dataset passes over it, the engine's moves there
            // again (both as their descriptions say); not drawn.  Outside
            // browse the post first may change the record number: also not
            // drawn.
            if (FClient.State() != data::dsBrowse)
                return true;
            const int n = r.Int(1, std::max(1, FClient.RecordCount()));
            if (n == FClient.RecNo() || n > FClient.RecordCount())
                return true;
            return Both("RecNo " + std::to_string(n), [n](data::TDataSet& ds, bool) {
                ds.SetRecNo(n);
                return "";
            });
        }
        if (pick < 42) {
            const bool append = r.Chance(50);
            const std::string id = NewId();
            const std::string name = r.Pick(kNames), town = r.Pick(kTowns);
            const int amount = r.Int(0, 100);
            return Both(std::string(append ? "Append" : "Insert") + " Id=" + id + " Name=" + name + " Ort=" + town +
                            " Betrag=" + std::to_string(amount),
                        [=](data::TDataSet& ds, bool) {
                            append ? ds.Append() : ds.Insert();
                            ds.FieldByName("Id")->SetAsString(id);
                            ds.FieldByName("Name")->SetAsString(name);
                            ds.FieldByName("Ort")->SetAsString(town);
                            ds.FieldByName("Betrag")->SetAsInteger(amount);
                            return "";
                        });
        }
        if (pick < 47) {
            const std::string id = NewId();
            return Both("Edit", [id](data::TDataSet& ds, bool) {
                ds.Edit();
                // An empty dataset inserts instead: the new record gets its key.
                if (ds.State() == data::dsInsert)
                    ds.FieldByName("Id")->SetAsString(id);
                return "";
            });
        }
        if (pick < 58)
            return SetField();
        if (pick < 63)
            return Both("Post", [](data::TDataSet& ds, bool) {
                ds.Post();
                return "";
            });
        if (pick < 66)
            return Both("Cancel", [](data::TDataSet& ds, bool) {
                ds.Cancel();
                return "";
            });
        if (pick < 70)
            return Both("Delete", [](data::TDataSet& ds, bool) {
                ds.Delete();
                return "";
            });
        if (pick < 72) {
            if (CurrentOutsideView())
                return true;
            return Both("Refresh", [](data::TDataSet& ds, bool) {
                ds.Refresh();
                return "";
            });
        }
        if (pick < 77)
            return LocateOrLookup();
        if (pick < 82)
            return Bookmarks();
        if (FRanges)
            return pick < 89   ? RangeStep()
                   : pick < 97 ? KeyStep()
                               : Both("Scan", [](data::TDataSet& ds, bool) { return Joined(Walk(ds, kFields), "; "); });
        if (pick < 89)
            return Filters();
        if (pick < 93) {
            static const std::vector<std::string> finds = {"FindFirst", "FindNext", "FindPrior", "FindLast"};
            const std::string which = r.Pick(finds);
            return Both(which, [which](data::TDataSet& ds, bool) {
                bool found = which == "FindFirst"   ? ds.FindFirst()
                             : which == "FindNext"  ? ds.FindNext()
                             : which == "FindPrior" ? ds.FindPrior()
                                                    : ds.FindLast();
                return std::string(found ? "found" : "none") + (ds.Found() ? "/Found" : "");
            });
        }
        if (pick < 97)
            return SwitchIndex();
        return Both("Scan", [](data::TDataSet& ds, bool) { return Joined(Walk(ds, kFields), "; "); });
    }

    bool SetField()
    {
        Random& r = FRandom;
        const int which = r.Int(0, 5);
        std::string what;
        Op op;
        switch (which) {
        case 0: {
            const std::string v = r.Pick(kNames);
            what = "Name := '" + v + "'";
            op = [v](data::TDataSet& ds, bool) {
                ds.FieldByName("Name")->SetAsString(v);
                return "";
            };
            break;
        }
        case 1: {
            const std::string v = r.Pick(kTowns);
            what = "Ort := '" + v + "'";
            op = [v](data::TDataSet& ds, bool) {
                ds.FieldByName("Ort")->SetAsString(v);
                return "";
            };
            break;
        }
        case 2: {
            const int v = r.Int(0, 100);
            what = "Betrag := " + std::to_string(v);
            op = [v](data::TDataSet& ds, bool) {
                ds.FieldByName("Betrag")->SetAsInteger(v);
                return "";
            };
            break;
        }
        case 3:
            what = "Betrag := null";
            op = [](data::TDataSet& ds, bool) {
                ds.FieldByName("Betrag")->Clear();
                return "";
            };
            break;
        case 4: {
            const std::string v = NewId();
            what = "Id := " + v;
            op = [v](data::TDataSet& ds, bool) {
                ds.FieldByName("Id")->SetAsString(v);
                return "";
            };
            break;
        }
        default: {
            static const std::vector<std::string> memos = {"", "kurz", "Grüße aus Köln\r\nZeile 2"};
            const std::string v = r.Chance(25) ? LongText(r) : r.Pick(memos);
            what = "Notiz <- stream (" + std::to_string(v.size()) + " bytes)";
            op = [v](data::TDataSet& ds, bool) {
                WriteMemo(ds, v);
                return ReadMemo(ds);
            };
            break;
        }
        }
        return Both(what, op);
    }

    bool LocateOrLookup()
    {
        Random& r = FRandom;
        const int kind = r.Int(0, 3);
        if (kind == 0) {
            // Not the empty text: the table finds the null names for it (an
            // empty text is stored as null), the client dataset compares it
            // with the null as a value and finds nothing.
            std::string name;
            while (name.empty())
                name = r.Pick(kNames);
            data::TLocateOptions options;
            if (r.Chance(30))
                options.Include(data::loCaseInsensitive);
            return Both("Locate Name='" + name + "'" + (options.Empty() ? "" : " ci"),
                        [name, options](data::TDataSet& ds, bool) {
                            return std::string(ds.Locate("Name", rtl::Variant(name), options) ? "found" : "none");
                        });
        }
        if (kind == 1) {
            const std::string prefix = r.Pick(kPrefixes);
            data::TLocateOptions options {data::loPartialKey};
            if (r.Chance(50))
                options.Include(data::loCaseInsensitive);
            return Both("Locate Name='" + prefix + "' partial" +
                            (options.Contains(data::loCaseInsensitive) ? " ci" : ""),
                        [prefix, options](data::TDataSet& ds, bool) {
                            return std::string(ds.Locate("Name", rtl::Variant(prefix), options) ? "found" : "none");
                        });
        }
        if (kind == 2) {
            std::string town;
            while (town.empty())
                town = r.Pick(kTowns);
            const int amount = r.Int(0, 100);
            return Both("Locate Ort;Betrag='" + town + "';" + std::to_string(amount),
                        [town, amount](data::TDataSet& ds, bool) {
                            rtl::Variant key = rtl::VarArrayOf({rtl::Variant(town), rtl::Variant(amount)});
                            return std::string(ds.Locate("Ort;Betrag", key, {}) ? "found" : "none");
                        });
        }
        const int id = r.Int(1, std::max(1, FLastId));
        return Both("Lookup Id=" + std::to_string(id), [id](data::TDataSet& ds, bool) {
            return VariantText(ds.Lookup("Id", rtl::Variant(id), "Name;Ort;Betrag"));
        });
    }

    struct Mark {
        data::TBookmark Table, Client;
        std::string Id;
        bool Deleted = false;
        // A bookmark is the record's place in the table: a record inserted
        // after the delete may take the place, and the table's bookmark is
        // then valid again (for the new record).
        bool SlotReusable = false;
    };

    // Whether the client shows the record of this Id now.
    bool Visible(const std::string& id)
    {
        return !rtl::VarIsNull(FClient.Lookup("Id", rtl::Variant(std::stoi(id)), "Id"));
    }

    // A record posted that the filter does not show stays current until the
    // dataset moves.  A refresh from there keeps it on the table (as a
    // refresh should); the client dataset has lost its place in the view
    // and goes elsewhere.  An empty view has no record to keep: the table
    // stays where its cursor last stood, the client dataset goes to the
    // first record.  Refreshes are not drawn then.
    bool CurrentOutsideView()
    {
        // (Outside browse the post first may leave such a record current.)
        if (FClient.State() != data::dsBrowse || FClient.IsEmpty())
            return true;
        return !Visible(FieldText(*FClient.FieldByName("Id")));
    }

    bool Bookmarks()
    {
        Random& r = FRandom;
        if (FClient.State() != data::dsBrowse)
            return true;
        const int kind = r.Int(0, 3);
        if (kind == 0 || FMarks.empty()) {
            if (FClient.IsEmpty())
                return true;
            Mark m;
            m.Id = FieldText(*FClient.FieldByName("Id"));
            return Both("GetBookmark",
                        [&m](data::TDataSet& ds, bool table) {
                            (table ? m.Table : m.Client) = ds.GetBookmark();
                            return "";
                        }) &&
                   (FMarks.push_back(m), true);
        }
        const Mark& m = FMarks[size_t(r.Int(0, int(FMarks.size()) - 1))];
        if (kind == 1) {
            if (!Visible(m.Id))
                return true;
            return Both("GotoBookmark Id=" + m.Id, [&m](data::TDataSet& ds, bool table) {
                ds.GotoBookmark(table ? m.Table : m.Client);
                return "";
            });
        }
        if (kind == 2) {
            const Mark& other = FMarks[size_t(r.Int(0, int(FMarks.size()) - 1))];
            if (!Visible(m.Id) || !Visible(other.Id))
                return true;
            return Both("CompareBookmarks Id=" + m.Id + " Id=" + other.Id,
                        [&m, &other](data::TDataSet& ds, bool table) {
                            const int c = table ? ds.CompareBookmarks(m.Table, other.Table)
                                                : ds.CompareBookmarks(m.Client, other.Client);
                            return std::to_string(c < 0 ? -1 : c > 0 ? 1 : 0);
                        });
        }
        if (m.SlotReusable)
            return true;
        return Both("BookmarkValid Id=" + m.Id, [&m](data::TDataSet& ds, bool table) {
            return std::string(ds.BookmarkValid(table ? m.Table : m.Client) ? "valid" : "invalid");
        });
    }

    bool Filters()
    {
        Random& r = FRandom;
        const int kind = r.Int(0, 3);
        if (kind == 0) {
            const std::string text = r.Pick(kFilters);
            return Both("Filter := \"" + text + "\"", [text](data::TDataSet& ds, bool) {
                ds.SetFilter(text);
                return "";
            });
        }
        if (kind == 1) {
            const bool on = r.Chance(60);
            if (!on && CurrentOutsideView())
                return true;
            return Both(std::string("Filtered := ") + (on ? "true" : "false"), [on](data::TDataSet& ds, bool) {
                ds.SetFilteredProp(on);
                return "";
            });
        }
        if (kind == 2) {
            data::TFilterOptions options;
            if (r.Chance(50))
                options.Include(data::foCaseInsensitive);
            if (r.Chance(30))
                options.Include(data::foNoPartialCompare);
            return Both(std::string("FilterOptions := [") + (options.Contains(data::foCaseInsensitive) ? "ci" : "") +
                            (options.Contains(data::foNoPartialCompare) ? " nopartial" : "") + "]",
                        [options](data::TDataSet& ds, bool) {
                            ds.SetFilterOptionsProp(options);
                            return "";
                        });
        }
        const bool handler = r.Chance(60);
        return Both(std::string("OnFilterRecord := ") + (handler ? "Betrag not divisible by 3" : "none"),
                    [handler](data::TDataSet& ds, bool) {
                        if (handler)
                            ds.SetOnFilterRecordProp([](data::TDataSet& d, bool& accept) {
                                data::TField* f = d.FieldByName("Betrag");
                                accept = f->IsNull() || f->AsInteger() % 3 != 0;
                            });
                        else
                            ds.SetOnFilterRecordProp({});
                        return "";
                    });
    }

    bool SwitchIndex()
    {
        struct Order {
            const char* Name;
            const char* Fields;
            bool ByName;
        };
        static const std::vector<Order> orders = {
            {"IX_ID", "Id", true},         {"IX_NAME", "Name;Id", true},
            {"IX_ORT", "Ort;Id", false},   {"IX_BETRAG", "Betrag;Id", true},
            {"IX_NAME", "Name;Id", false},
        };
        const Order& o = FRandom.Pick(orders);
        // The same setting again leaves the table as it is (its rule); the
        // client dataset sorts and re-reads anyway.  Not drawn.
        const std::string key = std::string(o.Name) + (o.ByName ? "/name" : "/fields");
        if (key == FOrder)
            return true;
        FOrder = key;
        // The client dataset goes to its first record when it cannot keep
        // the current one (an empty dataset: BeforeScroll, AfterScroll); the
        // table re-reads its records in place.  Both are as described.
        return Both(
            std::string(o.ByName ? "IndexName := " : "IndexFieldNames := ") + (o.ByName ? o.Name : o.Fields),
            [o, this](data::TDataSet& ds, bool table) {
                if (!table)
                    C(ds).SetIndexFieldNames(o.Fields);
                else if (o.ByName)
                    T(ds).SetIndexName(o.Name);
                else
                    T(ds).SetIndexFieldNames(o.Fields);
                return "";
            },
            Events::UnlessEmpty);
    }

    // --- ranges and keys over IX_NAME -----------------------------------------

    struct Range {
        std::string Low, High;
        bool ExclusiveLow = false;
    };

    std::string KeyText()
    {
        std::string s;
        while (s.empty())
            s = FRandom.Chance(70) ? FRandom.Pick(kNames) : FRandom.Pick(kPrefixes);
        return s;
    }

    static std::string Quoted(const std::string& s) { return "'" + s + "'"; }

    bool RangeStep()
    {
        Random& r = FRandom;
        if (r.Chance(10) || !FByName) {
            // Another index drops the range (the table's rule); the client
            // dataset drops its filter and sorts anew.  Both keep the record.
            if (CurrentOutsideView())
                return true;
            const bool byName = !FByName;
            FByName = byName;
            FRange.reset();
            return Both(
                std::string("IndexName := ") + (byName ? "IX_NAME" : "IX_ID"),
                [byName, this](data::TDataSet& ds, bool table) {
                    if (table) {
                        T(ds).SetIndexName(byName ? "IX_NAME" : "IX_ID");
                        return "";
                    }
                    ds.SetFilteredProp(false);
                    C(ds).SetIndexFieldNames(byName ? "Name;Id" : "Id");
                    return "";
                },
                Events::None);
        }
        const int kind = r.Int(0, 3);
        if (kind == 3) {
            if (!FRange || CurrentOutsideView())
                return true;
            FRange.reset();
            // The table re-reads its records in place; the client dataset
            // drops its filter with a refresh (its own events).
            return Both(
                "CancelRange",
                [this](data::TDataSet& ds, bool table) {
                    if (table)
                        T(ds).CancelRange();
                    else
                        ds.SetFilteredProp(false);
                    return "";
                },
                Events::None);
        }
        Range range {KeyText(), KeyText(), kind == 2 && r.Chance(50)};
        if (CollateLikeTheEngine(nullptr, int(range.Low.size()), range.Low.data(), int(range.High.size()),
                                 range.High.data()) > 0 &&
            r.Chance(80))
            std::swap(range.Low, range.High);
        // The same bounds again do not re-read the table (its rule); not drawn.
        if (FRange && FRange->Low == range.Low && FRange->High == range.High &&
            FRange->ExclusiveLow == range.ExclusiveLow)
            return true;
        const bool filtered = FRange.has_value();
        FRange = range;
        const std::string text = "Name " + std::string(range.ExclusiveLow ? ">" : ">=") + " " + Quoted(range.Low) +
                                 " and Name <= " + Quoted(range.High);
        const bool keyState = kind == 2;
        return Both(std::string(keyState ? "SetRangeStart/End " : "SetRange ") + (range.ExclusiveLow ? "(" : "[") +
                        range.Low + ", " + range.High + "]",
                    [=, this](data::TDataSet& ds, bool table) {
                        if (!table) {
                            ds.SetFilter(text);
                            if (!filtered)
                                ds.SetFilteredProp(true);
                            return "";
                        }
                        TDIZTable& t = T(ds);
                        if (!keyState) {
                            t.SetRange({rtl::Variant(range.Low)}, {rtl::Variant(range.High)});
                            return "";
                        }
                        t.SetRangeStart();
                        t.FieldByName("Name")->SetAsString(range.Low);
                        t.SetKeyExclusive(range.ExclusiveLow);
                        t.SetKeyFieldCount(1);
                        t.SetRangeEnd();
                        t.FieldByName("Name")->SetAsString(range.High);
                        t.SetKeyFieldCount(1);
                        t.ApplyRange();
                        return "";
                    });
    }

    // The Ids of the committed records in the range, in the table's order.
    std::vector<std::string> IdsInRange(const std::string& extraCondition = "",
                                        const std::optional<std::string>& extra = std::nullopt)
    {
        std::string sql = "SELECT Id FROM k WHERE 1";
        std::vector<std::optional<std::string>> params;
        if (FRange) {
            sql += std::string(" AND Name ") + (FRange->ExclusiveLow ? ">" : ">=") +
                   " ? COLLATE DIZ AND Name <= ? COLLATE DIZ";
            params.push_back(FRange->Low);
            params.push_back(FRange->High);
        }
        if (!extraCondition.empty()) {
            sql += " AND " + extraCondition;
            params.push_back(extra);
        }
        sql += " ORDER BY Name COLLATE DIZ, Id";
        std::vector<std::string> ids;
        for (const auto& row : FMirror.Query(sql, params))
            ids.push_back(row[0]);
        return ids;
    }

    bool KeyStep()
    {
        Random& r = FRandom;
        if (!FByName)
            return true;
        // In edit or insert the table posts before its before-scroll event,
        // a locate after it (each as described); keys are searched in
        // browse only.
        if (FClient.State() != data::dsBrowse)
            return true;
        const std::string key = KeyText();
        const int kind = r.Int(0, 2);
        if (kind < 2) {
            const bool setKey = kind == 1;
            return Both(std::string(setKey ? "SetKey/GotoKey " : "FindKey ") + key,
                        [key, setKey, this](data::TDataSet& ds, bool table) {
                            bool found;
                            if (!table) {
                                found = ds.Locate("Name", rtl::Variant(key), {});
                            } else if (!setKey) {
                                found = T(ds).FindKey({rtl::Variant(key)});
                            } else {
                                T(ds).SetKey();
                                ds.FieldByName("Name")->SetAsString(key);
                                // (Without a count the key is both index
                                // fields, with a null Id.)
                                T(ds).SetKeyFieldCount(1);
                                found = T(ds).GotoKey();
                            }
                            return std::string(found ? "found" : "none");
                        });
        }
        // The nearest key: the first record at or after the key in the range,
        // else the range's last record (through Last).
        const bool exclusive = r.Chance(30);
        std::vector<std::string> all = IdsInRange();
        if (all.empty())
            return true;
        std::vector<std::string> after =
            IdsInRange(std::string("Name ") + (exclusive ? ">" : ">=") + " ? COLLATE DIZ", key);
        // (Nothing found: the table goes to its last record with Last.)
        const std::string expected = after.empty() ? std::string() : after.front();
        // The nearest search runs no scroll events (as described), the
        // client's locate does.
        return Both(
            std::string(exclusive ? "SetKey/KeyExclusive/GotoNearest " : "FindNearest ") + key + " (expect " +
                (expected.empty() ? "Last" : "Id=" + expected) + ")",
            [key, exclusive, expected, this](data::TDataSet& ds, bool table) {
                if (!table) {
                    if (expected.empty())
                        ds.Last();
                    else
                        ds.Locate("Id", rtl::Variant(std::stoi(expected)), {});
                } else if (!exclusive) {
                    T(ds).FindNearest({rtl::Variant(key)});
                } else {
                    T(ds).SetKey();
                    ds.FieldByName("Name")->SetAsString(key);
                    T(ds).SetKeyExclusive(true);
                    T(ds).SetKeyFieldCount(1);
                    T(ds).GotoNearest();
                }
                return "";
            },
            Events::None);
    }

    // (The logs and the mirror outlive the datasets whose events fill them.)
    std::vector<std::string> FTableLog, FClientLog;
    Sqlite FMirror;
    uint64_t FSeed;
    Random FRandom;
    bool FRanges = false;
    std::optional<Range> FRange;
    bool FByName = true;  // ranges: the order is IX_NAME (else IX_ID)
    std::unique_ptr<TDIZTable> FTable, FSecond;
    data::TClientDataSet FClient;
    // (Links go before their sources, the sources before the datasets.)
    std::vector<std::unique_ptr<data::TDataSource>> FSources;
    std::vector<std::unique_ptr<data::TDataLink>> FLinks;
    History FHistory;
    std::vector<Mark> FMarks;
    std::optional<std::string> FEditedId;
    std::vector<std::string> FPosting;
    std::string FDeletedId;
    bool FCommitted = false;
    int FStep = 0;
    int FLastId = 0;
    std::string FOrder = "IX_ID/name";
    std::string FBefore;
};

// --- master and detail ------------------------------------------------------------

const std::vector<std::string> kMasterFields = {"AuftrNr", "Kunde"};
const std::vector<std::string> kDetailFields = {"AuftrNr", "PosNr", "Text", "Menge", "Notiz"};

// One run of the master-detail sequence: orders and their positions as
// tables (positions a detail through MasterSource/MasterFields over IX_POS)
// and as client datasets linked the same way.
class MasterDetailRun {
public:
    explicit MasterDetailRun(uint64_t seed) : FSeed(seed), FRandom(seed)
    {
        FMaster = std::make_unique<TDIZTable>(nullptr);
        FMaster->SetDatabaseName("Firma");
        FMaster->SetTableName("Auftrag");
        FMaster->SetIndexName("IX_AUFTR");
        FMasterSource.SetDataSet(FMaster.get());
        FDetail = std::make_unique<TDIZTable>(nullptr);
        FDetail->SetDatabaseName("Firma");
        FDetail->SetTableName("Pos");
        FDetail->SetIndexName("IX_POS");
        FDetail->SetMasterSource(&FMasterSource);
        FDetail->SetMasterFields("AuftrNr");
        TraceEvents(*FMaster, FTableLog, {}, "M.");
        TraceEvents(*FDetail, FTableLog, {}, "D.");
        FMaster->Open();
        FDetail->Open();

        FClientMaster.FieldDefs().Add("AuftrNr", data::ftInteger);
        FClientMaster.FieldDefs().Add("Kunde", data::ftString, 20);
        FClientMaster.CreateDataSet();
        FClientMaster.SetIndexFieldNames("AuftrNr");
        FClientMasterSource.SetDataSet(&FClientMaster);
        FClientDetail.FieldDefs().Add("AuftrNr", data::ftInteger);
        FClientDetail.FieldDefs().Add("PosNr", data::ftInteger);
        FClientDetail.FieldDefs().Add("Text", data::ftString, 20);
        FClientDetail.FieldDefs().Add("Menge", data::ftInteger);
        FClientDetail.FieldDefs().Add("Notiz", data::ftMemo);
        FClientDetail.CreateDataSet();
        FClientDetail.SetIndexFieldNames("AuftrNr;PosNr");
        FClientDetail.SetMasterSource(&FClientMasterSource);
        FClientDetail.SetMasterFields("AuftrNr");
        TraceEvents(FClientMaster, FClientLog, {}, "M.");
        TraceEvents(FClientDetail, FClientLog, {}, "D.");
        // The details are shown in grids of 1 to 4 rows (by the seed).
        FDetailSource.SetDataSet(FDetail.get());
        FClientDetailSource.SetDataSet(&FClientDetail);
        FDetailGrid.SetDataSource(&FDetailSource);
        FClientDetailGrid.SetDataSource(&FClientDetailSource);
        FDetailGrid.SetBufferCount(int(1 + seed % 4));
        FClientDetailGrid.SetBufferCount(int(1 + seed % 4));
    }

    ~MasterDetailRun()
    {
        FDetailGrid.SetDataSource(nullptr);
        FClientDetailGrid.SetDataSource(nullptr);
    }

    bool Run(int steps)
    {
        for (FStep = 0; FStep < steps; ++FStep)
            if (!Step())
                return false;
        return true;
    }

private:
    // op(master, detail, table)
    using Op = std::function<std::string(data::TDataSet&, data::TDataSet&, bool)>;

    std::string Text(data::TDataSet& master, data::TDataSet& detail) const
    {
        return "master " + DataSetText(master, kMasterFields) + "\n        detail " +
               DataSetText(detail, kDetailFields) + " ring " + std::to_string(detail.ActiveRecord()) + "/" +
               std::to_string(detail.BufferedRecordCount());
    }

    bool Both(const std::string& what, const Op& op)
    {
        FHistory.Add(what);
        FTableLog.clear();
        FClientLog.clear();
        std::string tResult, cResult, tMessage, cMessage;
        const std::string tOutcome = Outcome([&] { tResult = op(*FMaster, *FDetail, true); }, &tMessage);
        const std::string cOutcome = Outcome([&] { cResult = op(FClientMaster, FClientDetail, false); }, &cMessage);
        // When the master moves or changes, the detail follows: the table
        // re-reads (with First) only when the range's bounds change, the
        // client dataset every time (going to its first record).  After a
        // master's step the details' records are compared, then both go to
        // their first record; their scroll events are not compared.
        const bool masterStep = what.rfind("M.", 0) == 0;
        std::string tShown, cShown;
        if (masterStep && FDetail->State() == data::dsBrowse && FClientDetail.State() == data::dsBrowse) {
            Outcome([&] { tShown = Joined(Walk(*FDetail, kDetailFields), "; "); });
            Outcome([&] { cShown = Joined(Walk(FClientDetail, kDetailFields), "; "); });
            Outcome([&] { FDetail->First(); });
            Outcome([&] { FClientDetail.First(); });
        }
        const std::string tText = Text(*FMaster, *FDetail) + "\n        shown " + tShown,
                          cText = Text(FClientMaster, FClientDetail) + "\n        shown " + cShown;
        auto events = [masterStep](const std::vector<std::string>& log) {
            std::vector<std::string> kept;
            for (const std::string& e : log)
                if (!masterStep || (e != "D.BeforeScroll" && e != "D.AfterScroll"))
                    kept.push_back(e);
            return Joined(kept);
        };
        const std::string tEvents = events(FTableLog), cEvents = events(FClientLog);
        if (tOutcome == cOutcome && tResult == cResult && tText == cText && tEvents == cEvents) {
            FBefore = tText;
            return true;
        }
        ADD_FAILURE() << "seed " << FSeed << " step " << FStep << ": " << what << "\n"
                      << "before: " << FBefore << "\n"
                      << "table:  " << (tOutcome.empty() ? "ok" : "raised " + tMessage) << " result " << tResult
                      << "\n        " << tText << "\n        events " << tEvents << "\n"
                      << "client: " << (cOutcome.empty() ? "ok" : "raised " + cMessage) << " result " << cResult
                      << "\n        " << cText << "\n        events " << cEvents << "\n"
                      << "steps:\n  " << FHistory.Text();
        return false;
    }

    std::string NewOrder() { return std::to_string(++FLastOrder); }
    std::string NewPosition() { return std::to_string(++FLastPosition); }

    bool Step()
    {
        Random& r = FRandom;
        const int pick = r.Int(0, 99);
        // A new order gets its number before anything posts it.
        const bool masterKeyless =
            FClientMaster.State() == data::dsInsert && FClientMaster.FieldByName("AuftrNr")->IsNull();
        const std::string key = NewOrder();
        auto keyed = [masterKeyless, key](data::TDataSet& m) {
            if (masterKeyless)
                m.FieldByName("AuftrNr")->SetAsString(key);
        };
        static const std::vector<std::string> moves = {"First", "Last", "Next", "Prior"};
        if (pick < 16) {
            const std::string move = r.Pick(moves);
            return Both("M." + move, [move, keyed](data::TDataSet& m, data::TDataSet&, bool) {
                keyed(m);
                move == "First" ? m.First() : move == "Last" ? m.Last() : move == "Next" ? m.Next() : m.Prior();
                return "";
            });
        }
        if (pick < 22) {
            const bool withKey = r.Chance(75);
            const std::string customer = r.Pick(kNames);
            return Both("M.Append" + std::string(withKey ? " AuftrNr=" + key : "") + " Kunde=" + customer,
                        [=](data::TDataSet& m, data::TDataSet&, bool) {
                            keyed(m);
                            m.Append();
                            if (withKey)
                                m.FieldByName("AuftrNr")->SetAsString(key);
                            m.FieldByName("Kunde")->SetAsString(customer);
                            return "";
                        });
        }
        if (pick < 25)
            return Both("M.AuftrNr := " + key, [key](data::TDataSet& m, data::TDataSet&, bool) {
                m.FieldByName("AuftrNr")->SetAsString(key);
                return "";
            });
        if (pick < 29) {
            const std::string customer = r.Pick(kNames);
            return Both("M.Edit Kunde=" + customer, [=](data::TDataSet& m, data::TDataSet&, bool) {
                keyed(m);
                m.Edit();
                if (m.State() == data::dsInsert)
                    m.FieldByName("AuftrNr")->SetAsString(key);
                m.FieldByName("Kunde")->SetAsString(customer);
                return "";
            });
        }
        if (pick < 33)
            return Both("M.Post", [keyed](data::TDataSet& m, data::TDataSet&, bool) {
                keyed(m);
                m.Post();
                return "";
            });
        if (pick < 35)
            return Both("M.Cancel", [](data::TDataSet& m, data::TDataSet&, bool) {
                m.Cancel();
                return "";
            });
        if (pick < 37)
            return Both("M.Delete", [](data::TDataSet& m, data::TDataSet&, bool) {
                m.Delete();
                return "";
            });
        if (pick < 41) {
            const int n = r.Int(1, std::max(1, FLastOrder));
            return Both("M.Locate AuftrNr=" + std::to_string(n), [n, keyed](data::TDataSet& m, data::TDataSet&, bool) {
                keyed(m);
                return std::string(m.Locate("AuftrNr", rtl::Variant(n), {}) ? "found" : "none");
            });
        }
        // The detail.  Without a master record (or before a new one has its
        // number) the table shows the positions without an order number (its
        // range over a null key), the client dataset none; not drawn.
        if (FClientMaster.FieldByName("AuftrNr")->IsNull())
            return true;
        if (pick < 58) {
            const std::string move = r.Pick(moves);
            return Both("D." + move, [move](data::TDataSet&, data::TDataSet& d, bool) {
                move == "First" ? d.First() : move == "Last" ? d.Last() : move == "Next" ? d.Next() : d.Prior();
                return "";
            });
        }
        if (pick < 61) {
            const int by = r.Int(-4, 4);
            return Both("D.MoveBy " + std::to_string(by),
                        [by](data::TDataSet&, data::TDataSet& d, bool) { return std::to_string(d.MoveBy(by)); });
        }
        if (pick < 71) {
            const bool append = r.Chance(60);
            const std::string pos = NewPosition(), text = r.Pick(kNames);
            const int amount = r.Int(1, 20);
            return Both(std::string(append ? "D.Append" : "D.Insert") + " PosNr=" + pos + " Text=" + text,
                        [=](data::TDataSet&, data::TDataSet& d, bool) {
                            append ? d.Append() : d.Insert();
                            d.FieldByName("PosNr")->SetAsString(pos);
                            d.FieldByName("Text")->SetAsString(text);
                            d.FieldByName("Menge")->SetAsInteger(amount);
                            return FieldText(*d.FieldByName("AuftrNr"));
                        });
        }
        if (pick < 75) {
            const int amount = r.Int(1, 20);
            return Both("D.Edit Menge=" + std::to_string(amount), [amount](data::TDataSet&, data::TDataSet& d, bool) {
                d.Edit();
                d.FieldByName("Menge")->SetAsInteger(amount);
                return "";
            });
        }
        if (pick < 79) {
            static const std::vector<std::string> notes = {"", "Lieferung Montag", "Größe XL, Farbe grün"};
            const std::string note = r.Pick(notes);
            return Both("D.Notiz <- stream '" + note + "'", [note](data::TDataSet&, data::TDataSet& d, bool) {
                WriteMemo(d, note);
                return ReadMemo(d);
            });
        }
        if (pick < 86)
            return Both("D.Post", [](data::TDataSet&, data::TDataSet& d, bool) {
                d.Post();
                return "";
            });
        if (pick < 89)
            return Both("D.Cancel", [](data::TDataSet&, data::TDataSet& d, bool) {
                d.Cancel();
                return "";
            });
        if (pick < 93)
            return Both("D.Delete", [](data::TDataSet&, data::TDataSet& d, bool) {
                d.Delete();
                return "";
            });
        if (pick < 96) {
            const int n = r.Int(1, std::max(1, FLastPosition));
            return Both("D.Locate PosNr=" + std::to_string(n), [n](data::TDataSet&, data::TDataSet& d, bool) {
                return std::string(d.Locate("PosNr", rtl::Variant(n), {}) ? "found" : "none");
            });
        }
        if (FClientDetail.State() != data::dsBrowse)
            return true;
        const int n = r.Int(1, std::max(1, FClientDetail.RecordCount()));
        if (n == FClientDetail.RecNo() || n > FClientDetail.RecordCount())
            return true;
        return Both("D.RecNo " + std::to_string(n), [n](data::TDataSet&, data::TDataSet& d, bool) {
            d.SetRecNo(n);
            return "";
        });
    }

    uint64_t FSeed;
    Random FRandom;
    // (Details go before their masters, the masters before their sources.)
    std::vector<std::string> FTableLog, FClientLog;
    data::TDataSource FMasterSource, FClientMasterSource;
    data::TClientDataSet FClientMaster, FClientDetail;
    std::unique_ptr<TDIZTable> FMaster, FDetail;
    data::TDataSource FDetailSource, FClientDetailSource;
    data::TDataLink FDetailGrid, FClientDetailGrid;
    History FHistory;
    std::string FBefore;
    int FStep = 0;
    int FLastOrder = 0;
    int FLastPosition = 0;
};

TEST_F(ComponentsDifferential, RandomUserSequencesOnOneTable)
{
    CreateKunden();
    for (uint64_t seed : Seeds(SeedRange(11, 60))) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Every seed starts on an empty table.
        {
            auto t = Table("Kunden");
            t->EmptyTable();
        }
        TableRun run(seed);
        if (!run.Run(Steps(300)))
            break;
    }
}

}  // namespace

namespace {

// --- reduced cases of differences the sequences found ------------------------------

TEST_F(ComponentsDifferential, AnotherProcessSeesWhatTheSequenceCommits)
{
    // The same sequences with the database shared: every commit is read
    // back by a process of its own through a cursor on the name index.
    CreateKunden();
    Db->Close();
    Db->SetMultiUser(true);
    Db->Open();
    // The second table reads through a database component of its own (a
    // second engine session of the process).
    std::unique_ptr<TDIZDatabase> second(NewDatabase("Zweite", "auftrag.auf"));
    second->SetMultiUser(true);
    second->Open();
    // One process reads for every seed, also across the emptying of the
    // table between seeds.
    storage_test::HelperProcess other(STORAGE_SESSION_HELPER);
    ASSERT_NE(other.Cmd("connect " + dir.File("auftrag.auf") + " 1 -").rfind("error", 0), 0u);
    for (uint64_t seed : Seeds(SeedRange(7, 6))) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Table("Kunden")->EmptyTable();
        TableRun run(seed, false, "Zweite");
        run.OtherProcess = [&other] { return other.Cmd("scan Kunden IX_NAME"); };
        if (!run.Run(Steps(200)))
            break;
    }
    EXPECT_EQ(other.Cmd("disconnect"), "ok");
}

TEST_F(ComponentsDifferential, RandomSequencesWithRangesAndKeySearches)
{
    CreateKunden();
    for (uint64_t seed : Seeds(SeedRange(5, 50))) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        {
            auto t = Table("Kunden");
            t->EmptyTable();
        }
        TableRun run(seed, true);
        if (!run.Run(Steps(300)))
            break;
    }
}

TEST_F(ComponentsDifferential, RandomSequencesOfOrdersAndTheirPositions)
{
    CreateOrders();
    for (uint64_t seed : Seeds(SeedRange(3, 40))) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (const char* name : {"Auftrag", "Pos"})
            Table(name)->EmptyTable();
        MasterDetailRun run(seed);
        if (!run.Run(Steps(300)))
            break;
    }
}

TEST_F(ComponentsDifferential, CancellingAnAppendOnARestrictedViewStaysOnTheLastRecord)
{
    // Append goes past the last record; cancelling it re-reads the records
    // from there, which must give the last record again (not the first) on
    // a view restricted by a record handler, a filter text or a range.
    CreateKunden();
    struct Case {
        const char* Name;
        std::function<void(TDIZTable&)> Restrict;
    };
    const std::vector<Case> cases = {
        {"handler",
         [](TDIZTable& t) {
             t.SetOnFilterRecordProp([](data::TDataSet&, bool& accept) { accept = true; });
             t.SetFilteredProp(true);
         }},
        {"filter text",
         [](TDIZTable& t) {
             t.SetFilter("Betrag > 0");
             t.SetFilteredProp(true);
         }},
        {"range", [](TDIZTable& t) { t.SetRange({rtl::Variant(10)}, {rtl::Variant(30)}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto t = Table("Kunden");
        t->EmptyTable();
        t->SetIndexName("IX_BETRAG");
        t->Open();
        for (int id : {1, 2, 3}) {
            t->Append();
            t->FieldByName("Id")->SetAsInteger(id);
            t->FieldByName("Betrag")->SetAsInteger(id * 10);
            t->Post();
        }
        c.Restrict(*t);
        for (bool pastTheEnd : {false, true}) {
            t->Last();
            if (pastTheEnd)
                t->Next();
            t->Append();
            t->FieldByName("Id")->SetAsInteger(9);
            t->Cancel();
            EXPECT_EQ(t->FieldByName("Id")->AsInteger(), 3);
            EXPECT_EQ(t->RecNo(), 3);
            EXPECT_FALSE(t->Eof());
            EXPECT_EQ(t->RecordCount(), 3);
        }
    }
}

TEST_F(ComponentsDifferential, DeletingARecordBeingEditedDeletesIt)
{
    // Delete in the edit state deletes the record and drops the changes;
    // the changes are not taken for another user's.
    CreateKunden();
    auto t = Table("Kunden");
    t->SetIndexName("IX_ID");
    t->Open();
    for (int id : {1, 2, 3}) {
        t->Append();
        t->FieldByName("Id")->SetAsInteger(id);
        t->FieldByName("Name")->SetAsString("Name" + std::to_string(id));
        WriteMemo(*t, "Notiz " + std::to_string(id));
        t->Post();
    }
    t->First();
    t->Next();
    t->Edit();
    t->FieldByName("Name")->SetAsString("geändert");
    WriteMemo(*t, "neue Notiz");
    t->Delete();
    EXPECT_EQ(t->State(), data::dsBrowse);
    EXPECT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(t->FieldByName("Id")->AsInteger(), 3);
    EXPECT_EQ(ReadMemo(*t), "Notiz 3");
    // The table is as a second component reads it.
    auto second = Table("Kunden");
    second->SetIndexName("IX_ID");
    second->Open();
    EXPECT_EQ(Joined(Walk(*second, {"Id", "Name", "Notiz"}), "; "),
              "Id=1 Name=Name1 Notiz=Notiz 1; Id=3 Name=Name3 Notiz=Notiz 3");
}

TEST_F(ComponentsDifferential, CancellingAnInsertReturnsToTheRecordItWasInsertedBefore)
{
    // Searches that find nothing, or that do not move the dataset, still
    // move the cursor underneath; an insert cancelled afterwards must come
    // back to the record it was inserted before.
    CreateKunden();
    struct Case {
        const char* Name;
        std::function<void(data::TDataSet&)> Search;
    };
    const std::vector<Case> cases = {
        {"Lookup", [](data::TDataSet& ds) { ds.Lookup("Id", rtl::Variant(4), "Name"); }},
        {"Locate without result", [](data::TDataSet& ds) { ds.Locate("Name", rtl::Variant("Niemand"), {}); }},
        {"FindNext without result",
         [](data::TDataSet& ds) {
             ds.SetFilter("Id > 100");
             ds.FindNext();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto t = Table("Kunden");
        t->EmptyTable();
        t->SetIndexName("IX_ID");
        t->Open();
        for (int id : {1, 2, 3, 4, 5}) {
            t->Append();
            t->FieldByName("Id")->SetAsInteger(id);
            t->FieldByName("Name")->SetAsString("Name" + std::to_string(id));
            t->Post();
        }
        t->First();
        t->Next();
        c.Search(*t);
        EXPECT_EQ(t->FieldByName("Id")->AsInteger(), 2);
        t->Insert();
        t->FieldByName("Id")->SetAsInteger(9);
        t->Cancel();
        EXPECT_EQ(t->FieldByName("Id")->AsInteger(), 2);
        EXPECT_EQ(t->RecNo(), 2);
    }
}

TEST_F(ComponentsDifferential, KeySearchesRangesAndMasterMovesLeaveTheRecordUnmodified)
{
    // The key values written for a search or a range are the key buffer's;
    // the dataset in browse stays unmodified (a command that asks whether
    // the record was changed before editing it must get no).
    CreateKunden();
    CreateOrders();
    auto t = Table("Kunden");
    t->SetIndexName("IX_NAME");
    t->Open();
    for (const char* name : {"Maier", "Müller", "Zander"}) {
        t->Append();
        t->FieldByName("Id")->SetAsInteger(t->RecordCount() + 1);
        t->FieldByName("Name")->SetAsString(name);
        t->Post();
    }
    struct Case {
        const char* Name;
        std::function<void(TDIZTable&)> Run;
    };
    const std::vector<Case> cases = {
        {"SetRange", [](TDIZTable& t) { t.SetRange({rtl::Variant("M")}, {rtl::Variant("N")}); }},
        {"FindKey", [](TDIZTable& t) { t.FindKey({rtl::Variant("Müller")}); }},
        {"FindNearest", [](TDIZTable& t) { t.FindNearest({rtl::Variant("N")}); }},
        {"CancelRange", [](TDIZTable& t) { t.CancelRange(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Run(*t);
        EXPECT_EQ(t->State(), data::dsBrowse);
        EXPECT_FALSE(t->Modified());
    }

    auto orders = Table("Auftrag");
    orders->SetIndexName("IX_AUFTR");
    orders->Open();
    for (int nr : {1, 2}) {
        orders->Append();
        orders->FieldByName("AuftrNr")->SetAsInteger(nr);
        orders->Post();
    }
    data::TDataSource source;
    source.SetDataSet(orders.get());
    auto positions = Table("Pos");
    positions->SetIndexName("IX_POS");
    positions->SetMasterSource(&source);
    positions->SetMasterFields("AuftrNr");
    positions->Open();
    EXPECT_FALSE(positions->Modified());
    orders->First();
    orders->Next();
    EXPECT_FALSE(positions->Modified());
    // Edit, then leaving the record unchanged cancels instead of posting.
    int posts = 0;
    positions->BeforePost = [&posts](data::TDataSet&) { ++posts; };
    positions->Append();
    positions->FieldByName("PosNr")->SetAsInteger(1);
    positions->Post();
    orders->First();
    orders->Next();
    positions->Edit();
    positions->First();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(positions->State(), data::dsBrowse);
    positions->SetMasterSource(nullptr);
}

TEST_F(ComponentsDifferential, AnotherProcessSeesATableEmptiedAndRefilled)
{
    // A process connected while another empties a table and fills it with
    // as many records again reads the new ones (the table's state counter
    // goes on counting, so the old pages do not look current).
    CreateKunden();
    Db->Close();
    Db->SetMultiUser(true);
    Db->Open();
    storage_test::HelperProcess other(STORAGE_SESSION_HELPER);
    ASSERT_NE(other.Cmd("connect " + dir.File("auftrag.auf") + " 1 -").rfind("error", 0), 0u);
    auto fill = [this](const std::vector<std::string>& names) {
        auto t = Table("Kunden");
        t->SetIndexName("IX_NAME");
        t->Open();
        for (const std::string& name : names) {
            t->Append();
            t->FieldByName("Id")->SetAsInteger(t->RecordCount() + 1);
            t->FieldByName("Name")->SetAsString(name);
            t->Post();
        }
    };
    // More records than one page holds.
    auto names = [](const std::string& prefix) {
        std::vector<std::string> out;
        for (int i = 10; i < 40; ++i)
            out.push_back(prefix + std::to_string(i));
        return out;
    };
    fill(names("Alt"));
    EXPECT_EQ(other.Cmd("scan Kunden IX_NAME"), "30 Alt10 Alt39");
    Table("Kunden")->EmptyTable();
    fill(names("Neu"));
    EXPECT_EQ(other.Cmd("scan Kunden IX_NAME"), "30 Neu10 Neu39");
    EXPECT_EQ(other.Cmd("scan Kunden -").substr(0, 3), "30 ");
    // What the other process adds then is one record more for everybody.
    EXPECT_EQ(other.Cmd("insertname Kunden Fremd"), "0");
    auto t = Table("Kunden");
    t->SetIndexName("IX_NAME");
    t->Open();
    EXPECT_EQ(t->RecordCount(), 31);
    EXPECT_EQ(Walk(*t, {"Name"}).size(), 31u);
    EXPECT_EQ(other.Cmd("records Kunden"), "31");
    EXPECT_EQ(other.Cmd("scan Kunden IX_NAME"), "31 Fremd Neu39");
}

TEST_F(ComponentsDifferential, AnInsertCancelledInAGridReturnsToItsRecord)
{
    // Shown through a ring of four buffers (a grid of four rows), the cursor
    // stands on the last row read; a cancelled insert must come back to the
    // record it was inserted before, on the table and on the in-memory
    // dataset alike (the dataset model puts the cursor there).
    CreateKunden();
    auto t = Table("Kunden");
    t->SetIndexName("IX_ID");
    t->Open();
    data::TClientDataSet c;
    TableRun::ComponentsDifferentialDefine(c);
    c.SetIndexFieldNames("Id");
    for (data::TDataSet* ds : {static_cast<data::TDataSet*>(t.get()), static_cast<data::TDataSet*>(&c)}) {
        SCOPED_TRACE(ds->ClassName());
        data::TDataSource source;
        source.SetDataSet(ds);
        data::TDataLink grid;
        grid.SetDataSource(&source);
        grid.SetBufferCount(4);
        for (int id = 1; id <= 6; ++id) {
            ds->Append();
            ds->FieldByName("Id")->SetAsInteger(id);
            ds->Post();
        }
        for (int row = 1; row <= 4; ++row) {
            ds->First();
            ds->MoveBy(row - 1);
            ds->Insert();
            ds->FieldByName("Id")->SetAsInteger(99);
            ds->Cancel();
            EXPECT_EQ(ds->FieldByName("Id")->AsInteger(), row);
            EXPECT_EQ(ds->RecNo(), row);
            EXPECT_EQ(ds->ActiveRecord(), row - 1);
        }
        grid.SetDataSource(nullptr);
    }
}

}  // namespace
