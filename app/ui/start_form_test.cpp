// The start window: its look, the bar that keeps moving, and closing only
// once the main window is visible.
#include "app/ui/start_form.h"

#include "app/app_info.h"
#include "platform/ui/widget_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(StartForm, LooksAsSpecifiedAndShowsTheTitle)
{
    ASSERT_EQ(startForm, nullptr);
    showStart("");
    ASSERT_NE(startForm, nullptr);
    TStart& f = *startForm;
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.windowTitle().toStdString(), " Please wait...");
    EXPECT_EQ(f.size(), QSize(375, 122));
    EXPECT_TRUE(f.stayOnTop());
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(185, 209, 234));
    EXPECT_EQ(f.lTitel->text().toStdString(), appTitle);
    EXPECT_TRUE(f.lTitel->font().bold());
    EXPECT_EQ(f.lTitel->font().pixelSize(), 21);
    EXPECT_EQ(f.Label1->text(), "loading...");
    EXPECT_EQ(f.Label2->text(), ".");
    EXPECT_TRUE(f.Label2->alignment() & Qt::AlignRight);
    EXPECT_EQ(f.lInfo->text(), "");
    EXPECT_EQ(f.pBar->minimum(), 0);
    EXPECT_EQ(f.pBar->maximum(), 100);
    EXPECT_EQ(f.Timer1->interval(), 100);
    EXPECT_TRUE(f.Timer1->isActive());
    showStart("Datenbank wird erstellt");
    EXPECT_EQ(startForm, &f);  // one window only
    EXPECT_EQ(f.lInfo->text(), "Datenbank wird erstellt");
    // A picture of the window in the test's folder, to look at.
    EXPECT_TRUE(f.grab().save("start_form.png"));
    f.close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(startForm, nullptr);
}

TEST(StartForm, BarWrapsAndTheWindowWaitsForTheMainWindow)
{
    showStart("");
    TStart* f = startForm;
    ASSERT_NE(f, nullptr);
    f->Timer1->stop();  // ticks by hand
    std::vector<int> values;
    for (int i = 0; i < 22; ++i) {
        f->Timer1Timer();
        values.push_back(f->pBar->value());
    }
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(values[19], 100);
    EXPECT_EQ(values[20], 0);  // past the end: from the beginning
    EXPECT_EQ(values[21], 5);

    // No main window, or a hidden one: the window stays, however long.
    f->Timer1Timer();
    EXPECT_TRUE(f->isVisible());
    QWidget main;
    setApplicationMainWindow(&main);
    f->Timer1Timer();
    EXPECT_TRUE(f->isVisible());
    main.show();
    f->Timer1Timer();  // the first tick after the main window shows
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(startForm, nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setApplicationMainWindow(nullptr);
}

}  // namespace
}  // namespace app
