// Test helpers shared by the dataset tests: a client dataset that records
// its hooks, events and the data events its links see.
#pragma once

#include "platform/db/client_dataset.h"
#include "platform/db/data_links.h"

#include <string>
#include <vector>

namespace data::testing {

using Log = std::vector<std::string>;

// The state's numeric value is the index, so the 13 names must stay in the order of TDataSetState,
// and a new state needs its name at the same position.
inline const char* StateName(TDataSetState s)
{
    static const char* names[] = {"Inactive",   "Browse",       "Edit",     "Insert",   "SetKey",
                                  "CalcFields", "Filter",       "NewValue", "OldValue", "CurValue",
                                  "BlockRead",  "InternalCalc", "Opening"};
    return names[s];
}

// Records the hooks the base calls.
class TTracedDataSet : public TClientDataSet {
public:
    // Keeps a reference to the log, which must outlive the dataset. The overrides are not in
    // effect while the base class is constructed or destroyed, so hooks called then leave no line.
    explicit TTracedDataSet(Log& log, TComponent* owner = nullptr) : TClientDataSet(owner), FLog(log) {}
    // Setting this to false drops the hook lines only; links and event handlers go on writing to
    // the same log.
    bool TraceHooks = true;

protected:
    // The "hook " prefix keeps these lines apart from the bare event names of TraceEvents and the
    // "link " lines of TTraceLink.
    void Hook(const char* name)
    {
        if (TraceHooks)
            FLog.push_back(std::string("hook ") + name);
    }
    // As in the other overrides, the line is written before the inherited call. Whatever that call
    // logs follows it, and the line is there even when the call raises.
    void InternalOpen() override
    {
        Hook("InternalOpen");
        TClientDataSet::InternalOpen();
    }
    void InternalClose() override
    {
        Hook("InternalClose");
        TClientDataSet::InternalClose();
    }
    void InternalFirst() override
    {
        Hook("InternalFirst");
        TClientDataSet::InternalFirst();
    }
    void InternalLast() override
    {
        Hook("InternalLast");
        TClientDataSet::InternalLast();
    }
    void InternalInsert() override
    {
        Hook("InternalInsert");
        TClientDataSet::InternalInsert();
    }
    void InternalEdit() override
    {
        Hook("InternalEdit");
        TClientDataSet::InternalEdit();
    }
    void InternalPost() override
    {
        Hook("InternalPost");
        TClientDataSet::InternalPost();
    }
    void InternalCancel() override
    {
        Hook("InternalCancel");
        TClientDataSet::InternalCancel();
    }
    void InternalDelete() override
    {
        Hook("InternalDelete");
        TClientDataSet::InternalDelete();
    }
    void InternalRefresh() override
    {
        Hook("InternalRefresh");
        TClientDataSet::InternalRefresh();
    }
    void InternalInitRecord(TRecordBuffer b) override
    {
        Hook("InternalInitRecord");
        TClientDataSet::InternalInitRecord(b);
    }
    // Logged ahead of the inherited call, so a line from an OnNewRecord handler that it runs comes
    // after this one.
    void DoOnNewRecord() override
    {
        Hook("DoOnNewRecord");
        TClientDataSet::DoOnNewRecord();
    }

private:
    Log& FLog;
};

// Records what a data link is told.
class TTraceLink : public TDataLink {
public:
    // The log is held by reference and must outlive the link.
    explicit TTraceLink(Log& log) : FLog(log) {}

protected:
    // The state is read at the moment of the notification, so the line tells what the link sees
    // while it is being told.
    void ActiveChanged() override { FLog.push_back(std::string("link ActiveChanged ") + (Active() ? "on" : "off")); }
    void EditingChanged() override { FLog.push_back(std::string("link EditingChanged ") + (Editing() ? "on" : "off")); }
    void DataSetChanged() override { FLog.push_back("link DataSetChanged"); }
    // The distance keeps its sign; a scroll by -1 is logged as "link DataSetScrolled -1".
    void DataSetScrolled(int distance) override { FLog.push_back("link DataSetScrolled " + std::to_string(distance)); }
    void LayoutChanged() override { FLog.push_back("link LayoutChanged"); }
    void RecordChanged(TField* field) override
    {
        // A null field is logged as "nil". The parentheses are needed because + binds tighter than
        // the conditional.
        FLog.push_back("link RecordChanged " + (field ? field->FieldName() : std::string("nil")));
    }
    void CheckBrowseMode() override { FLog.push_back("link CheckBrowseMode"); }
    void UpdateData() override { FLog.push_back("link UpdateData"); }

private:
    Log& FLog;
};

// Hangs loggers on every event of a dataset.
inline void TraceEvents(TDataSet& ds, Log& log)
{
    // Each handler keeps the pointer to its name, which stays valid because string literals live
    // as long as the program. The log is captured by reference, so it must outlive the handlers.
    auto ev = [&log](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
    // The assignments replace handlers set earlier; a test that needs a handler of its own sets it
    // after this call.
    ds.BeforeOpen = ev("BeforeOpen");
    ds.AfterOpen = ev("AfterOpen");
    ds.BeforeClose = ev("BeforeClose");
    ds.AfterClose = ev("AfterClose");
    ds.BeforeInsert = ev("BeforeInsert");
    ds.AfterInsert = ev("AfterInsert");
    ds.BeforeEdit = ev("BeforeEdit");
    ds.AfterEdit = ev("AfterEdit");
    ds.BeforePost = ev("BeforePost");
    ds.AfterPost = ev("AfterPost");
    ds.BeforeCancel = ev("BeforeCancel");
    ds.AfterCancel = ev("AfterCancel");
    ds.BeforeDelete = ev("BeforeDelete");
    ds.AfterDelete = ev("AfterDelete");
    ds.BeforeScroll = ev("BeforeScroll");
    ds.AfterScroll = ev("AfterScroll");
    ds.BeforeRefresh = ev("BeforeRefresh");
    ds.AfterRefresh = ev("AfterRefresh");
    ds.OnNewRecord = ev("OnNewRecord");
}

}  // namespace data::testing
