// Test set-up of the application's small dialogs: private user folders
// (so settings go to a fresh INI file), the recording message service,
// and a helper that acts inside a dialog's modal loop.
#pragma once

#include "platform/ui/widget_test_support.h"
#include "toolkit/message_recorder.h"
#include "toolkit/paths.h"
#include "toolkit/toolkit_folders_test_support.h"

#include <QTimer>

#include <functional>
#include <memory>

namespace app::testing {

class DialogTest : public toolkit::testing::ToolkitFolders {
protected:
    void SetUp() override
    {
        ToolkitFolders::SetUp();
        toolkit::initPaths(true);
        FUse = std::make_unique<toolkit::ScopedMessageService>(messages);
    }
    void TearDown() override
    {
        FUse.reset();
        ToolkitFolders::TearDown();
    }
    // Runs action once the dialog's modal loop runs.
    static void whenShown(QObject* dialog, std::function<void()> action)
    {
        QTimer::singleShot(0, dialog, std::move(action));
    }
    toolkit::RecordingMessageService messages;

private:
    std::unique_ptr<toolkit::ScopedMessageService> FUse;
};

}  // namespace app::testing
