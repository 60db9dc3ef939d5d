// Test helpers of the data forms (grid frame, navigator, record form): a
// table tool that records what it is asked and answers from a script, and
// a fixture with the user's folders, a recording message service and a
// filled address dataset.
#pragma once

#include "platform/db/client_dataset.h"
#include "platform/rtl/stringlist.h"
#include "toolkit/message_recorder.h"
#include "toolkit/table_tool.h"
#include "toolkit/toolkit_folders_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace toolkit::testing {

class ScriptedTableTool : public TableTool {
public:
    std::vector<std::string> calls;  // "Search <fieldList>|<field>", ...
    bool answer = true;  // of the pages with a Boolean result
    std::deque<std::string> chosenFields;  // selField; empty: cancelled
    std::string mapping;  // selFields' answer
    std::vector<std::string> dokLines;  // the lines of the last Dok

    bool Search(data::TDataSet*, const std::string& l, const std::string& f) override
    {
        return call("Search " + l + "|" + f);
    }
    bool Filter(data::TDataSet*, const std::string& l, bool apply) override
    {
        return call("Filter " + l + (apply ? "|apply" : ""));
    }
    bool FieldFilter(data::TDataSet*, const std::string& l, const std::string& f) override
    {
        return call("FieldFilter " + l + "|" + f);
    }
    bool SearchFilter(data::TDataSet*, const std::string& l, const std::string& f) override
    {
        return call("SearchFilter " + l + "|" + f);
    }
    bool Memo(data::TDataSet*, const std::string& f, bool ro) override { return call("Memo " + f + (ro ? "|ro" : "")); }
    bool Image(data::TDataSet*, const std::string& f, const std::string&) override { return call("Image " + f); }
    bool Blob(data::TDataSet*, const std::string& f, const std::string&) override { return call("Blob " + f); }
    bool setValue(data::TDataSet*, const std::string& l) override { return call("setValue " + l); }
    bool chgValue(data::TDataSet*, const std::string& l) override { return call("chgValue " + l); }
    int DBExport(data::TDataSet*, const std::string& l) override
    {
        call("DBExport " + l);
        return 0;
    }
    int DBImport(data::TDataSet*, const std::string& l) override
    {
        call("DBImport " + l);
        return 0;
    }
    bool selField(const std::string& l, std::string& out) override
    {
        calls.push_back("selField " + l);
        if (chosenFields.empty())
            return false;
        out = chosenFields.front();
        chosenFields.pop_front();
        return true;
    }
    bool selFields(const std::string& source, data::TDataSet*, const std::string& target, std::string& m) override
    {
        calls.push_back("selFields " + source + "|" + target);
        m = mapping;
        return answer;
    }
    bool Dok(data::TDataSet*, const std::string& kind, const std::string& l) override
    {
        return call("Dok " + kind + "|" + l);
    }
    bool Dok(const rtl::TStrings& lines) override
    {
        dokLines.clear();
        for (int i = 0; i < lines.Count(); ++i)
            dokLines.push_back(lines[i]);
        return call("Dok lines");
    }
    void ExportToExcel(data::TDataSet*, const std::string& l) override { call("ExportToExcel " + l); }

private:
    bool call(const std::string& what)
    {
        calls.push_back(what);
        return answer;
    }
};

// Addresses AdrNr, Name, Ort, Notiz (memo), Bild (graphic); record i has
// AdrNr i and Name "Name<i>".
inline void fillAddressTable(data::TClientDataSet& ds, int count)
{
    ds.FieldDefs().Add("AdrNr", data::ftInteger);
    ds.FieldDefs().Add("Name", data::ftString, 30);
    ds.FieldDefs().Add("Ort", data::ftString, 30);
    ds.FieldDefs().Add("PLZ", data::ftString, 10);
    ds.FieldDefs().Add("Notiz", data::ftMemo);
    ds.FieldDefs().Add("Bild", data::ftGraphic);
    ds.CreateDataSet();
    for (int i = 1; i <= count; ++i) {
        ds.Append();
        ds.FieldByName("AdrNr")->SetAsInteger(i);
        ds.FieldByName("Name")->SetAsString("Name" + std::to_string(i));
        ds.FieldByName("Ort")->SetAsString(i % 2 ? "Zürich" : "Köln");
        ds.Post();
    }
    ds.First();
}

class DataFormTest : public ToolkitFolders {
protected:
    void SetUp() override
    {
        ToolkitFolders::SetUp();
        FOldService = setMessageService(&messages);
        FOldTool = setTableTool(&tool);
        setApplicationTitle("Ostrafin");
    }
    void TearDown() override
    {
        setTableTool(FOldTool);
        setMessageService(FOldService);
        ToolkitFolders::TearDown();
    }
    RecordingMessageService messages;
    ScriptedTableTool tool;

private:
    MessageService* FOldService = nullptr;
    TableTool* FOldTool = nullptr;
};

}  // namespace toolkit::testing
