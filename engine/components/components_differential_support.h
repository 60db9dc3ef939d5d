// Helpers of the differential tests of the dataset components: the same
// random user operations run on a table component over a real database
// file and on reference datasets that share none of its code below the
// dataset model (the platform's in-memory client dataset; an in-memory
// SQLite database that orders text with the runtime's collation, as the
// engine's case-sensitive indexes do).  After every step the two sides are
// written as text (state, BOF/EOF, record number, record count, the current
// record's values, the events of the step) and compared.
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/rtl/strings.h"

namespace componentsdiff {

// --- seeds and random choices --------------------------------------------------------

// The fixed seeds of CI, then OSTRAFIN_COMPONENTSDIFF_SEEDS more (counted on
// from OSTRAFIN_COMPONENTSDIFF_FIRST_SEED, default 1000) when set.
inline std::vector<uint64_t> Seeds(std::vector<uint64_t> fixed)
{
    if (const char* more = std::getenv("OSTRAFIN_COMPONENTSDIFF_SEEDS")) {
        uint64_t first = 1000;
        if (const char* f = std::getenv("OSTRAFIN_COMPONENTSDIFF_FIRST_SEED"))
            first = std::strtoull(f, nullptr, 10);
        const uint64_t n = std::strtoull(more, nullptr, 10);
        for (uint64_t i = 0; i < n; ++i)
            fixed.push_back(first + i);
    }
    return fixed;
}

// count fixed seeds from first on (every seventh number).
inline std::vector<uint64_t> SeedRange(uint64_t first, int count)
{
    std::vector<uint64_t> seeds;
    for (int i = 0; i < count; ++i)
        seeds.push_back(first + uint64_t(i) * 7);
    return seeds;
}

// Steps per seed: OSTRAFIN_COMPONENTSDIFF_STEPS or the given default.
inline int Steps(int fallback)
{
    if (const char* s = std::getenv("OSTRAFIN_COMPONENTSDIFF_STEPS"))
        return std::max(1, std::atoi(s));
    return fallback;
}

class Random {
public:
    explicit Random(uint64_t seed) : FRng(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(FRng); }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    template <class T> const T& Pick(const std::vector<T>& items)
    {
        return items[size_t(Int(0, int(items.size()) - 1))];
    }

private:
    std::mt19937_64 FRng;
};

// --- the SQLite side ---------------------------------------------------------------------

// The order of the engine's case-sensitive text indexes: the collation,
// then the code points for texts the collation finds equal.
inline int CollateLikeTheEngine(void*, int n1, const void* s1, int n2, const void* s2)
{
    std::string_view a(static_cast<const char*>(s1), size_t(n1)), b(static_cast<const char*>(s2), size_t(n2));
    int order = rtl::AnsiCompareStr(a, b);
    if (order == 0 && a != b)
        order = rtl::CompareStr(a, b);
    return order;
}

// Null values are written as this text on both sides.
inline const char* const NullText = "<null>";

class Sqlite {
public:
    Sqlite()
    {
        if (sqlite3_open(":memory:", &FDb) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open");
        sqlite3_create_collation(FDb, "DIZ", SQLITE_UTF8, nullptr, CollateLikeTheEngine);
    }
    ~Sqlite() { sqlite3_close(FDb); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    // Runs sql with the given parameters (nullopt binds null); the rows
    // come back as texts, null as NullText.
    std::vector<std::vector<std::string>> Query(const std::string& sql,
                                                const std::vector<std::optional<std::string>>& params = {})
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(FDb) + " in: " + sql);
        for (size_t i = 0; i < params.size(); ++i) {
            if (params[i])
                sqlite3_bind_text(stmt, int(i + 1), params[i]->c_str(), int(params[i]->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(stmt, int(i + 1));
        }
        std::vector<std::vector<std::string>> rows;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (sqlite3_column_type(stmt, c) == SQLITE_NULL)
                    row.push_back(NullText);
                else
                    row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                     size_t(sqlite3_column_bytes(stmt, c)));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(FDb) + " in: " + sql);
        return rows;
    }

private:
    sqlite3* FDb = nullptr;
};

// --- writing a dataset as text ----------------------------------------------------------

inline const char* StateText(data::TDataSetState s)
{
    static const char* names[] = {"Inactive",   "Browse",       "Edit",     "Insert",   "SetKey",
                                  "CalcFields", "Filter",       "NewValue", "OldValue", "CurValue",
                                  "BlockRead",  "InternalCalc", "Opening"};
    return names[s];
}

// A field's value: NullText for null, else its text (memos: the content).
inline std::string FieldText(const data::TField& field)
{
    return field.IsNull() ? std::string(NullText) : field.AsString();
}

// The listed fields of the current record, "Name=value" joined by " ".
inline std::string RecordText(const data::TDataSet& ds, const std::vector<std::string>& fields)
{
    std::string out;
    for (const std::string& name : fields) {
        if (!out.empty())
            out += ' ';
        out += name + "=" + FieldText(*ds.FieldByName(name));
    }
    return out;
}

// What a user sees of the dataset: state, BOF, EOF, record number, record
// count, whether the record is modified, and the current record (none when
// the dataset is empty and not inserting).
inline std::string DataSetText(const data::TDataSet& ds, const std::vector<std::string>& fields)
{
    std::string out = std::string(StateText(ds.State())) + " bof=" + (ds.Bof() ? "1" : "0") +
                      " eof=" + (ds.Eof() ? "1" : "0") + " recno=" + std::to_string(ds.RecNo()) +
                      " count=" + std::to_string(ds.RecordCount()) + " modified=" + (ds.Modified() ? "1" : "0");
    if (ds.State() == data::dsInsert || ds.State() == data::dsEdit || !ds.IsEmpty())
        out += " | " + RecordText(ds, fields);
    else
        out += " | empty";
    return out;
}

// Every record from the first to the last, one line each (moves the
// dataset).
inline std::vector<std::string> Walk(data::TDataSet& ds, const std::vector<std::string>& fields)
{
    std::vector<std::string> rows;
    ds.First();
    while (!ds.Eof()) {
        rows.push_back(RecordText(ds, fields));
        ds.Next();
    }
    return rows;
}

// --- events ----------------------------------------------------------------------------

// Hangs a logger on every event of a dataset; the hooks run after the
// logging (for the reference's bookkeeping of committed records).
struct EventHooks {
    std::function<void(data::TDataSet&)> BeforePost, AfterPost, BeforeDelete, AfterDelete, AfterEdit, AfterInsert;
};

// (prefix goes before every name: "M." for a master, ...)
inline void TraceEvents(data::TDataSet& ds, std::vector<std::string>& log, const EventHooks& hooks = {},
                        const std::string& prefix = "")
{
    auto ev = [&log, prefix](const char* name, std::function<void(data::TDataSet&)> then = {}) {
        return [&log, name, then, prefix](data::TDataSet& d) {
            log.push_back(prefix + name);
            if (then)
                then(d);
        };
    };
    ds.BeforeInsert = ev("BeforeInsert");
    ds.AfterInsert = ev("AfterInsert", hooks.AfterInsert);
    ds.BeforeEdit = ev("BeforeEdit");
    ds.AfterEdit = ev("AfterEdit", hooks.AfterEdit);
    ds.BeforePost = ev("BeforePost", hooks.BeforePost);
    ds.AfterPost = ev("AfterPost", hooks.AfterPost);
    ds.BeforeCancel = ev("BeforeCancel");
    ds.AfterCancel = ev("AfterCancel");
    ds.BeforeDelete = ev("BeforeDelete", hooks.BeforeDelete);
    ds.AfterDelete = ev("AfterDelete", hooks.AfterDelete);
    ds.BeforeScroll = ev("BeforeScroll");
    ds.AfterScroll = ev("AfterScroll");
    ds.BeforeRefresh = ev("BeforeRefresh");
    ds.AfterRefresh = ev("AfterRefresh");
    ds.OnNewRecord = ev("OnNewRecord");
}

inline std::string Joined(const std::vector<std::string>& items, const char* separator = ",")
{
    std::string out;
    for (const std::string& s : items) {
        if (!out.empty())
            out += separator;
        out += s;
    }
    return out;
}

// Runs f; "" when it returns, else "raised" (the two sides' messages
// differ by design: the engine's codes against the model's texts).
template <class F> std::string Outcome(F&& f, std::string* message = nullptr)
{
    try {
        f();
        return "";
    } catch (const std::exception& e) {
        if (message)
            *message = e.what();
        return "raised";
    }
}

// The last steps of a run, shown with a difference so that it can be
// reduced by hand.
class History {
public:
    void Add(const std::string& step)
    {
        FSteps.push_back(step);
        if (FSteps.size() > 40)
            FSteps.erase(FSteps.begin());
    }
    std::string Text() const { return Joined(FSteps, "\n  "); }

private:
    std::vector<std::string> FSteps;
};

}  // namespace componentsdiff
