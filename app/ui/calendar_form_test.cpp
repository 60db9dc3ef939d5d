#include "app/ui/calendar_form.h"

#include "platform/ui/test_support.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(CalendarForm, PicksCancelsAndFillsTheEdit)
{
    TdbKalForm kal;
    const double march7 = 40609;  // 07.03.2011
    QTimer::singleShot(0, &kal, [&] {
        EXPECT_EQ(kal.calendar->selectedDate(), QDate(2011, 3, 7));
        kal.pick();
    });
    EXPECT_EQ(kal.exec(march7 + 0.75), march7) << "no time of day";
    EXPECT_EQ(kal.datum6Pt, "07.03.11");
    EXPECT_EQ(kal.datum8Pt, "07.03.2011");
    EXPECT_EQ(kal.windowTitle().toStdString(), "Kalender");

    QLineEdit edit("07.03.2011");
    QTimer::singleShot(0, &kal, [&] {
        EXPECT_EQ(kal.calendar->selectedDate(), QDate(2011, 3, 7));
        kal.closeForm();
    });
    EXPECT_EQ(kal.exec(&edit), 0);
    EXPECT_EQ(edit.text(), "07.03.2011") << "cancel leaves the edit";

    edit.setText("kein Datum");
    QTimer::singleShot(0, &kal, [&] {
        EXPECT_EQ(kal.calendar->selectedDate(), QDate::currentDate()) << "an unreadable text starts on today";
        kal.calendar->setSelectedDate(QDate(2024, 2, 29));
        kal.pick();
    });
    EXPECT_EQ(kal.exec(&edit), 45351);
    EXPECT_EQ(edit.text(), "29.02.2024");

    edit.setEnabled(false);
    QTimer::singleShot(0, &kal, [&] { kal.pick(); });
    EXPECT_NE(kal.exec(&edit), 0);
    EXPECT_EQ(edit.text(), "29.02.2024") << "a disabled edit is not changed";
}

}  // namespace
}  // namespace app
