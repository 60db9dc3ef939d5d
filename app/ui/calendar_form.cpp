/*
 * Shows a modal month calendar and returns the chosen day as a day number. The exec overloads
 * clear datum and turn their input into a start date; run then shows the form and returns what
 * pick left in datum. Cancelling only closes the form, so datum stays 0 and callers read that as
 * "no date". The two overloads for edits build on the text overload and write the result back.
 */
#include "app/ui/calendar_form.h"

#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/dateutils.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/qt_text.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/desktop_qt.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace app {

namespace {

// Day 0 of the date values; both conversions below count whole days from here.
const QDate kDayZero(1899, 12, 30);

QDate toQDate(double d)
{
    // Rounding down drops the time of day: 40609.75 becomes 40609 days, which is 07.03.2011.
    return kDayZero.addDays(static_cast<qint64>(std::floor(d)));
}
double fromQDate(const QDate& d)
{
    return static_cast<double>(kDayZero.daysTo(d));
}

}  // namespace

TdbKalForm::TdbKalForm(QWidget* parent) : ui::Form(parent)
{
    setObjectName("dbKalForm");
    setWindowTitle("Kalender");
    auto* layout = new QVBoxLayout(this);
    calendar = new QCalendarWidget(this);
    calendar->setLocale(QLocale(QLocale::German, QLocale::Germany));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(true);
    layout->addWidget(calendar);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("&Ok", this);
    auto* cancel = new QPushButton("&Abbruch", this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { pick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { closeForm(); });
    // A double click or the Enter key on a day picks it without the button.
    connect(calendar, &QCalendarWidget::activated, this, [this] { pick(); });
}

void TdbKalForm::pick()
{
    // The results must be set before the form closes, because run returns datum as soon as
    // showModal comes back.
    const QDate d = calendar->selectedDate();
    datum6Pt = ui::ss(d.toString("dd.MM.yy"));
    datum8Pt = ui::ss(d.toString("dd.MM.yyyy"));
    datum = fromQDate(d);
    closeForm();
}

double TdbKalForm::run(double start)
{
    // 0 stands for "no date" here as well, so it opens the calendar on today and not on
    // 30.12.1899.
    calendar->setSelectedDate(start != 0 ? toQDate(start) : QDate::currentDate());
    showModal();
    return datum;
}

double TdbKalForm::exec(double d)
{
    // Clears the previous pick, which a cancel would otherwise return again. The two text members
    // are not cleared and keep the last pick.
    datum = 0;
    return run(d);
}

double TdbKalForm::exec(const std::string& d)
{
    datum = 0;
    double start = 0;
    // Text that is no date gives 0 and so starts on today.
    if (!d.empty())
        start = rtl::StrToDateDef(d, 0);
    return run(start);
}

double TdbKalForm::exec(QLineEdit* edit)
{
    const double picked = exec(ui::ss(edit->text()));
    // A disabled edit keeps its text, but the caller still gets the picked date.
    if (picked != 0 && edit->isEnabled())
        edit->setText(ui::qs(rtl::DateToStr(picked)));
    return picked;
}

double TdbKalForm::exec(ui::DbEdit* edit)
{
    const double picked = exec(ui::ss(edit->text()));
    if (picked == 0 || !edit->isEnabled())
        return picked;
    // With no field, or a dataset that cannot go into edit or append state, the date is returned
    // without being stored.
    data::TField* field = edit->field();
    if (!field || !toolkit::dbCmd(field->DataSet(), "editadd"))
        return picked;
    edit->setFocus();
    try {
        field->SetAsDateTime(picked);
    } catch (const std::exception&) {
        // The field takes no date: the date goes in as typed text.
        edit->selectAll();
        toolkit::sendChars(edit, rtl::DateToStr(picked));
    }
    // The field was set from code and not by typing, so the edit has to be marked by hand.
    edit->setModified(true);
    return picked;
}

}  // namespace app
