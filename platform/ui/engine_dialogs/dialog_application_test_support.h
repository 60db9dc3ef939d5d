// Shared by the dialog tests: the application object the widgets need,
// created on first use on the offscreen platform.
#pragma once

#include <QApplication>

namespace engine::testing {

inline void EnsureApplication()
{
    if (QApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "engine_dialogs_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

}  // namespace engine::testing
