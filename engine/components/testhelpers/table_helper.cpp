// Test helper: a process of its own that opens a database file through a
// database component (multi-user) and works on its tables through table
// components, as the program does.  Reads one command per line and answers
// one line: "ok", values, or "error <code> <message>" (an engine error of
// the components answers its cursor result code, e.g. -12).
//
//   open PATH                     the database component "Firma" on PATH
//   close                         closes it (and every table)
//   table T [INDEX]               opens a table component on table T
//   append T F=V ...              appends a row, posts it; answers the row's
//                                 AUTOINC values ("ok" followed by them)
//   edit T KEY=V F=V ...          finds the row by KEY, edits, posts
//   hold T KEY=V F=V ...          the same without posting: the edit (and its
//                                 record lock) stays until post/cancel
//   post T | cancel T             ends a held edit
//   delete T KEY=V                finds the row and deletes it
//   refresh T                     re-reads the table
//   rows T F1,F2,...              the rows from First to Eof: "N v|v;v|v;..."
//   count T                       the record count
//   invoices N TAG POSITIONS      N invoices (Auftrag, Name "TAG-i") with
//                                 POSITIONS positions each (AufPos, AuftrNr of
//                                 the invoice, Bezeichnung "TAG-i-k"); answers
//                                 the invoice numbers in the order posted
//   addindex T NAME F1;F2         adds an index to table T (closed here)
//   deleteindex T NAME            drops it
//   renamefield T OLD NEW         renames a field of table T (closed here)
//   addfield T NAME DEFAULT       restructures table T with a new integer
//                                 field NAME whose default is DEFAULT
//   start | commit | rollback     a transaction of the database component
//   killafter N                   the process kills itself at its N-th file
//                                 write from now on
//   waits real                    lock waits take the program's real time
//                                 from now on (not the quick clock)
//   slowsyncs N MS                every N-th sync of a file from now on takes
//                                 MS milliseconds longer (a busy disk)
//   quit
// Values are single words; "_" in a value stands for a blank.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/engine_modules.h"
#include "engine/components/components_startup.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_error.h"
#include "engine/components/table_component.h"
#include "engine/storage/testhelpers/command_loop.h"
#include "platform/db/fields.h"
#include "platform/rtl/locked_file.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/waits.h"

using namespace engine;

namespace {

std::string Word(std::string v)
{
    for (char& c : v)
        if (c == '_')
            c = ' ';
    return v;
}

std::vector<std::pair<std::string, std::string>> Assignments(std::istringstream& in)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::string token;
    while (in >> token) {
        auto eq = token.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error("expected FIELD=VALUE: " + token);
        out.push_back({token.substr(0, eq), Word(token.substr(eq + 1))});
    }
    return out;
}

rtl::Variant KeyValue(const std::string& v)
{
    try {
        size_t used = 0;
        int n = std::stoi(v, &used);
        if (used == v.size())
            return rtl::Variant(n);
    } catch (...) {  // swallowed: not a number, so the key stays text
    }
    return rtl::Variant(v);
}

void Assign(TDIZTable& t, const std::vector<std::pair<std::string, std::string>>& values, size_t from)
{
    for (size_t i = from; i < values.size(); ++i)
        t.FieldByName(values[i].first)->SetAsString(values[i].second);
}

std::string AutoincValues(TDIZTable& t)
{
    std::string out;
    for (int i = 0; i < t.Fields().Count(); ++i)
        if (t.Fields()[i]->DataType() == data::ftAutoInc)
            out += " " + t.Fields()[i]->AsString();
    return out;
}

void FindRow(TDIZTable& t, const std::pair<std::string, std::string>& key)
{
    if (!t.Locate(key.first, KeyValue(key.second), {}))
        throw std::runtime_error("no row " + key.first + "=" + key.second);
}

// Bounded waits run on a quick clock of the process's own; chance stays
// the runtime's, so that this process and the others draw apart (new
// pages take a random first state, which tells another process's cached
// copy of a reused page number from the new page).
class HelperWaits : public helper_process::QuickWaits {
public:
    uint32_t RandomBelow(uint32_t below) override { return rtl::RealWaits().RandomBelow(below); }
};

}  // namespace

int main()
{
    HelperWaits waits;
    rtl::SetCurrentWaits(&waits);
    RegisterDatasetComponents();
    if (!EngineStartup())
        return 2;
    std::unique_ptr<TDIZDatabase> db;
    std::map<std::string, std::unique_ptr<TDIZTable>> tables;
    int64_t writes = 0, killAt = 0;
    rtl::LockedFile::SetWriteHook([&](const rtl::LockedFile&, int64_t, int64_t) {
        if (killAt > 0 && ++writes == killAt)
            ::raise(SIGKILL);
        return 0;
    });
    int64_t syncs = 0, slowEvery = 0, slowMs = 0;
    rtl::LockedFile::SetIoObserver([&](const rtl::LockedFile::IoEvent& event) {
        if (event.What == rtl::LockedFile::IoEvent::Kind::Sync && slowEvery > 0 && ++syncs % slowEvery == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
    });
    auto table = [&](const std::string& name) -> TDIZTable& {
        auto it = tables.find(name);
        if (it == tables.end())
            throw std::runtime_error("table not open: " + name);
        return *it->second;
    };

    helper_process::RunCommandLoop(
        [&](const std::string& cmd, std::istringstream& in) {
            try {
                if (cmd == "open") {
                    std::string path;
                    in >> path;
                    db = std::make_unique<TDIZDatabase>(nullptr);
                    db->SetDatabaseName("Firma");
                    db->SetDatabaseFileName(path);
                    db->SetMultiUser(true);
                    db->SetMaxConnections(8);
                    db->Open();
                    std::cout << "ok" << std::endl;
                } else if (cmd == "close") {
                    tables.clear();
                    db.reset();
                    std::cout << "ok" << std::endl;
                } else if (cmd == "table") {
                    std::string name, index;
                    in >> name >> index;
                    auto t = std::make_unique<TDIZTable>(nullptr);
                    t->SetDatabaseName("Firma");
                    t->SetTableName(name);
                    if (!index.empty())
                        t->SetIndexName(index);
                    t->Open();
                    tables[name] = std::move(t);
                    std::cout << "ok" << std::endl;
                } else if (cmd == "append") {
                    std::string name;
                    in >> name;
                    TDIZTable& t = table(name);
                    t.Append();
                    Assign(t, Assignments(in), 0);
                    t.Post();
                    std::cout << "ok" << AutoincValues(t) << std::endl;
                } else if (cmd == "edit" || cmd == "hold") {
                    std::string name;
                    in >> name;
                    TDIZTable& t = table(name);
                    auto values = Assignments(in);
                    if (values.empty())
                        throw std::runtime_error("no key");
                    FindRow(t, values[0]);
                    t.Edit();
                    Assign(t, values, 1);
                    if (cmd == "edit")
                        t.Post();
                    std::cout << "ok" << std::endl;
                } else if (cmd == "post" || cmd == "cancel" || cmd == "refresh") {
                    std::string name;
                    in >> name;
                    TDIZTable& t = table(name);
                    if (cmd == "post")
                        t.Post();
                    else if (cmd == "cancel")
                        t.Cancel();
                    else
                        t.Refresh();
                    std::cout << "ok" << std::endl;
                } else if (cmd == "delete") {
                    std::string name;
                    in >> name;
                    TDIZTable& t = table(name);
                    auto values = Assignments(in);
                    if (values.size() != 1)
                        throw std::runtime_error("delete needs one KEY=VALUE");
                    FindRow(t, values[0]);
                    t.Delete();
                    std::cout << "ok" << std::endl;
                } else if (cmd == "rows") {
                    std::string name, list;
                    in >> name >> list;
                    TDIZTable& t = table(name);
                    std::vector<std::string> fields;
                    std::istringstream names(list);
                    for (std::string f; std::getline(names, f, ',');)
                        fields.push_back(f);
                    std::ostringstream out;
                    int n = 0;
                    for (t.First(); !t.Eof(); t.Next()) {
                        out << (n++ ? ";" : "");
                        for (size_t f = 0; f < fields.size(); ++f)
                            out << (f ? "|" : "") << t.FieldByName(fields[f])->AsString();
                    }
                    std::cout << n << " " << out.str() << std::endl;
                } else if (cmd == "count") {
                    std::string name;
                    in >> name;
                    std::cout << table(name).RecordCount() << std::endl;
                } else if (cmd == "invoices") {
                    int n = 0, positions = 0;
                    std::string tag;
                    in >> n >> tag >> positions;
                    TDIZTable& invoices = table("Auftrag");
                    TDIZTable& lines = table("AufPos");
                    std::ostringstream out;
                    for (int i = 0; i < n; ++i) {
                        invoices.Append();
                        invoices.FieldByName("Name")->SetAsString(tag + "-" + std::to_string(i));
                        invoices.Post();
                        const int32_t nr = invoices.FieldByName("AuftrNr")->AsInteger();
                        out << (i ? "," : "") << nr;
                        for (int k = 0; k < positions; ++k) {
                            lines.Append();
                            lines.FieldByName("AuftrNr")->SetAsInteger(nr);
                            lines.FieldByName("SortNr")->SetAsInteger(k);
                            lines.FieldByName("Bezeichnung")
                                ->SetAsString(tag + "-" + std::to_string(i) + "-" + std::to_string(k));
                            lines.Post();
                        }
                    }
                    std::cout << "ok " << out.str() << std::endl;
                } else if (cmd == "addindex" || cmd == "deleteindex" || cmd == "renamefield") {
                    std::string name, first, second;
                    in >> name >> first >> second;
                    TDIZTable t(nullptr);
                    t.SetDatabaseName("Firma");
                    t.SetTableName(name);
                    if (cmd == "addindex")
                        t.AddIndex(first, second, {});
                    else if (cmd == "deleteindex")
                        t.DeleteIndex(first);
                    else
                        t.RenameField(first, second);
                    std::cout << "ok" << std::endl;
                } else if (cmd == "addfield") {
                    std::string name, field, value;
                    in >> name >> field >> value;
                    TDIZTable t(nullptr);
                    t.SetDatabaseName("Firma");
                    t.SetTableName(name);
                    t.Open();  // loads the structure the restructure edits
                    t.Close();
                    t.RestructureFieldDefs()
                        .Add(field, engine::TDIZAdvancedFieldType::aftInteger, 0, false)
                        ->DefaultValue()
                        .SetAsAnsiString(value);
                    std::string log;
                    if (t.RestructureTable(log))
                        std::cout << "ok" << std::endl;
                    else
                        std::cout << "error " << log << std::endl;
                } else if (cmd == "start") {
                    db->StartTransaction();
                    std::cout << "ok" << std::endl;
                } else if (cmd == "commit") {
                    db->Commit(false);
                    std::cout << "ok" << std::endl;
                } else if (cmd == "rollback") {
                    db->Rollback();
                    std::cout << "ok" << std::endl;
                } else if (cmd == "killafter") {
                    in >> killAt;
                    writes = 0;
                    std::cout << "ok" << std::endl;
                } else if (cmd == "waits") {
                    std::string which;
                    in >> which;
                    if (which != "real")
                        throw std::runtime_error("waits: real expected");
                    rtl::SetCurrentWaits(&rtl::RealWaits());
                    std::cout << "ok" << std::endl;
                } else if (cmd == "slowsyncs") {
                    in >> slowEvery >> slowMs;
                    syncs = 0;
                    std::cout << "ok" << std::endl;
                } else {
                    return false;
                }
            } catch (const EDIZEngineError& e) {
                std::cout << "error " << e.ErrorCode() << " " << e.what() << std::endl;
            }
            return true;
        },
        helper_process::ErrorAnswer::CodeAndMessage);
    tables.clear();
    db.reset();
    EngineShutdown();
    rtl::SetCurrentWaits(nullptr);
    return 0;
}
