// The report tests run with a Qt application (fonts, images, printing)
// and pinned German format settings.
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
