// The calendar: picks a date for a date value, a text or an edit.
#pragma once

#include "platform/ui/form.h"

#include <string>

class QCalendarWidget;
class QLineEdit;

namespace ui {
class DbEdit;
}

namespace app {

class TdbKalForm : public ui::Form {
    Q_OBJECT
public:
    explicit TdbKalForm(QWidget* parent = nullptr);

    // Each returns the picked date (days since 30.12.1899, no time of day),
    // 0 when cancelled.  The calendar starts on the given date, else today.
    double exec(double d);
    double exec(const std::string& d);
    // The edit shows the picked date (short date format) when it is enabled.
    double exec(QLineEdit* edit);
    // A data-aware edit: its field takes the picked date (its dataset put
    // into edit state first); a field that refuses a date gets it typed
    // into the edit instead.  The edit is marked modified.
    double exec(ui::DbEdit* edit);

    void pick();  // the "&Ok" button

    double datum = 0;
    std::string datum6Pt;  // dd.mm.yy
    std::string datum8Pt;  // dd.mm.yyyy
    QCalendarWidget* calendar;

private:
    double run(double start);
};

}  // namespace app
