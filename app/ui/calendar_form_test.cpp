/*
 * Tests the calendar form through its exec overloads, once with plain values and a line edit and
 * once with data-aware edits on an in-memory dataset. Since exec blocks until the form closes,
 * each test first queues a zero timer whose lambda runs inside the modal loop, plays the user
 * there and ends the dialog by pick or closeForm. The results are then checked after exec returns.
 * One form is reused within a test, so a value left over from an earlier pick would show up.
 */
#include "app/ui/calendar_form.h"

#include "platform/db/client_dataset.h"
#include "platform/db/data_links.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/widget_test_support.h"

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
    // Has to be queued before exec is called; nothing after that call runs until the form is
    // closed.
    QTimer::singleShot(0, &kal, [&] {
        EXPECT_EQ(kal.calendar->selectedDate(), QDate(2011, 3, 7));
        kal.pick();
    });
    // Goes in as 40609.75 and must come back as 40609, both on opening and in the result.
    EXPECT_EQ(kal.exec(march7 + 0.75), march7) << "no time of day";
    EXPECT_EQ(kal.datum6Pt, "07.03.11");
    EXPECT_EQ(kal.datum8Pt, "07.03.2011");
    EXPECT_EQ(kal.windowTitle().toStdString(), "Kalender");

    QLineEdit edit("07.03.2011");
    QTimer::singleShot(0, &kal, [&] {
        EXPECT_EQ(kal.calendar->selectedDate(), QDate(2011, 3, 7));
        kal.closeForm();
    });
    // The form still holds the pick from above, so a 0 here also shows that exec clears the old
    // result.
    EXPECT_EQ(kal.exec(&edit), 0);
    EXPECT_EQ(edit.text(), "07.03.2011") << "cancel leaves the edit";

    edit.setText("kein Datum");
    QTimer::singleShot(0, &kal, [&] {
        EXPECT_EQ(kal.calendar->selectedDate(), QDate::currentDate()) << "an unreadable text starts on today";
        kal.calendar->setSelectedDate(QDate(2024, 2, 29));
        kal.pick();
    });
    // 29.02.2024 is day 45351, and a leap day checks the conversion in both directions.
    EXPECT_EQ(kal.exec(&edit), 45351);
    EXPECT_EQ(edit.text(), "29.02.2024");

    edit.setEnabled(false);
    // No day is chosen here, so the pick takes the start date read from the edit's text; only the
    // return value may show it.
    QTimer::singleShot(0, &kal, [&] { kal.pick(); });
    EXPECT_NE(kal.exec(&edit), 0);
    EXPECT_EQ(edit.text(), "29.02.2024") << "a disabled edit is not changed";
}

TEST(CalendarForm, DataAwareEditTakesThePickedDateIntoItsField)
{
    // Collects messages for the length of this test, so that no message box can wait for a user.
    toolkit::RecordingMessageService messages;
    toolkit::ScopedMessageService use(messages);
    data::TClientDataSet ds;
    ds.FieldDefs().Add("Datum", data::ftDate);
    ds.FieldDefs().Add("Nr", data::ftInteger);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("Datum")->SetAsDateTime(40609);  // 07.03.2011
    ds.Post();
    data::TDataSource src;
    src.SetDataSet(&ds);
    QWidget window;
    ui::DbEdit date(&window), number(&window);
    date.setDataSource(&src);
    date.setDataField("Datum");
    number.setDataSource(&src);
    number.setDataField("Nr");
    // The edits need a visible window to take the focus that exec gives them.
    window.show();

    TdbKalForm kal;
    QTimer::singleShot(0, &kal, [&] {
        EXPECT_EQ(kal.calendar->selectedDate(), QDate(2011, 3, 7)) << "starts on the field's date";
        kal.calendar->setSelectedDate(QDate(2024, 2, 29));
        kal.pick();
    });
    EXPECT_EQ(kal.exec(&date), 45351);
    // exec leaves the record in edit state; posting is left to the caller, as done below.
    EXPECT_EQ(ds.State(), data::dsEdit);
    EXPECT_EQ(ds.FieldByName("Datum")->AsDateTime(), 45351);
    EXPECT_TRUE(date.modified());
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Datum")->AsDateTime(), 45351) << "the edit writes back the same date";

    // A field that takes no date gets the date typed into its edit.
    QTimer::singleShot(0, &kal, [&] {
        kal.calendar->setSelectedDate(QDate(2011, 3, 7));
        kal.pick();
    });
    // An integer field refuses the date with an exception, so exec falls back to typing the text.
    // The return value is the picked day all the same.
    EXPECT_EQ(kal.exec(&number), 40609);
    EXPECT_EQ(number.text(), "07.03.2011");
    EXPECT_TRUE(number.modified());
    // The typed text is no valid integer, so the edit is dropped instead of posted. This also
    // brings the dataset back to browse state, which the last checks rely on.
    ds.Cancel();

    // Cancelled or disabled: the record stays as it is.
    QTimer::singleShot(0, &kal, [&] { kal.closeForm(); });
    // Both ways out come before the dataset is put into edit state: a result of 0 here, a disabled
    // edit below. That is why the state must still be dsBrowse and the date still 45351.
    EXPECT_EQ(kal.exec(&date), 0);
    date.setEnabled(false);
    QTimer::singleShot(0, &kal, [&] { kal.pick(); });
    EXPECT_NE(kal.exec(&date), 0);
    EXPECT_EQ(ds.State(), data::dsBrowse);
    EXPECT_EQ(ds.FieldByName("Datum")->AsDateTime(), 45351);
}

}  // namespace
}  // namespace app
