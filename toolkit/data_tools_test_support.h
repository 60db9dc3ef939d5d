// Test helpers of the toolkit's data tools: a client dataset shaped like the
// program's addresses, and running the outside readers that check the
// files the tools write.
#pragma once

#include "toolkit/message_recorder.h"
#include "toolkit/messages.h"
#include "toolkit/toolkit_folders_test_support.h"

#include "platform/db/client_dataset.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace toolkit::testing {

// Runs a command line of the test's own making and returns what it wrote to
// stdout; status receives the exit status.
inline std::string runCommand(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    int rc = ::pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// A file name quoted for a shell command line.
inline std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

struct Person {
    const char* name;
    const char* ort;
    int menge;
    double betrag;  // currency
    double preis;  // float
    const char* memo;
};

// Addresses with the program's field kinds: autoincrement key, strings,
// integer, currency, float, date, Boolean and memo.
class DataToolsTest : public ToolkitFolders {
protected:
    RecordingMessageService rec;
    ScopedMessageService* use = nullptr;

    void SetUp() override
    {
        ToolkitFolders::SetUp();
        use = new ScopedMessageService(rec);
        rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
        errorList().Clear();
    }
    void TearDown() override
    {
        delete use;
        ToolkitFolders::TearDown();
    }

    static void definePeople(data::TClientDataSet& ds)
    {
        ds.FieldDefs().Add("Nr", data::ftAutoInc);
        ds.FieldDefs().Add("Name", data::ftString, 30);
        ds.FieldDefs().Add("Ort", data::ftString, 30);
        ds.FieldDefs().Add("Menge", data::ftInteger);
        ds.FieldDefs().Add("Betrag", data::ftCurrency);
        ds.FieldDefs().Add("Preis", data::ftFloat);
        ds.FieldDefs().Add("Datum", data::ftDate);
        ds.FieldDefs().Add("Aktiv", data::ftBoolean);
        ds.FieldDefs().Add("Notiz", data::ftMemo);
        ds.CreateDataSet();
    }

    static void addPerson(data::TClientDataSet& ds, const Person& p)
    {
        ds.Append();
        ds.FieldByName("Name")->SetAsString(p.name);
        ds.FieldByName("Ort")->SetAsString(p.ort);
        ds.FieldByName("Menge")->SetAsInteger(p.menge);
        ds.FieldByName("Betrag")->SetAsFloat(p.betrag);
        ds.FieldByName("Preis")->SetAsFloat(p.preis);
        ds.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2011, 12, 31));
        ds.FieldByName("Aktiv")->SetAsBoolean(p.menge % 2 == 1);
        if (p.memo && *p.memo)
            ds.FieldByName("Notiz")->SetAsString(p.memo);
        ds.Post();
    }

    // Müller (with an ampersand and a two-line memo), Meier and O'Brien.
    static void makePeople(data::TClientDataSet& ds)
    {
        definePeople(ds);
        addPerson(ds, {"M\xC3\xBCller & Co", "Z\xC3\xBCrich", 3, 3.99, 2.5, "a\r\nb"});
        addPerson(ds, {"Meier", "Bern", 12, 1234.5, 0.125, ""});
        addPerson(ds, {"O'Brien <x>", "Dublin", 7, -0.01, 1e6, "\xE2\x82\xAC 5"});
        ds.First();
    }
};

}  // namespace toolkit::testing
