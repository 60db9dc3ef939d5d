// Test helpers of the widgets: the application object for the whole test
// program, a filled client dataset of addresses, and the recording message
// service installed for each test.
#pragma once

#include "platform/db/client_dataset.h"
#include "platform/db/data_links.h"
#include "toolkit/message_recorder.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace ui::testing {

// The QApplication, made before the first test runs (on the main thread).
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QApplication::instance()) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "ui_tests";
            static char* argv[] = {name, nullptr};
            FApp = std::make_unique<QApplication>(argc, argv);
        }
    }
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<QApplication> FApp;
};

// A file name in the system's temporary folder, unique to this process.
inline std::string TempFile(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("ui-test-" + std::to_string(::getpid()) + "-" + name)).string();
}

inline ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Addresses: AdrNr, Name, Ort, Notiz (memo), Aktiv (Boolean); record i has
// AdrNr i, Name "Name<i>", Ort "Köln" for even and "Zürich" for odd i.
inline void fillAddresses(data::TClientDataSet& ds, int count)
{
    ds.FieldDefs().Add("AdrNr", data::ftInteger);
    ds.FieldDefs().Add("Name", data::ftString, 30);
    ds.FieldDefs().Add("Ort", data::ftString, 30);
    ds.FieldDefs().Add("Notiz", data::ftMemo);
    ds.FieldDefs().Add("Aktiv", data::ftBoolean);
    ds.CreateDataSet();
    for (int i = 1; i <= count; ++i) {
        ds.Append();
        ds.FieldByName("AdrNr")->SetAsInteger(i);
        ds.FieldByName("Name")->SetAsString("Name" + std::to_string(i));
        ds.FieldByName("Ort")->SetAsString(i % 2 ? "Zürich" : "Köln");
        ds.FieldByName("Aktiv")->SetAsBoolean(i % 3 == 0);
        ds.Post();
    }
    ds.First();
}

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override { FUse = std::make_unique<toolkit::ScopedMessageService>(messages); }
    void TearDown() override { FUse.reset(); }
    toolkit::RecordingMessageService messages;

private:
    std::unique_ptr<toolkit::ScopedMessageService> FUse;
};

}  // namespace ui::testing
