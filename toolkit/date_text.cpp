// Lenient date and time parses.
#include "toolkit/convert.h"

#include "toolkit/text.h"

#include "platform/rtl/dateutils.h"
#include "platform/rtl/strings.h"

namespace toolkit {

rtl::TDateTime textToDate(std::string_view text)
{
    if (text.empty())
        return 0;
    rtl::TDateTime date = 0;
    if (rtl::TryStrToDate(text, date))
        return date;
    // The locale cannot read it: month/day/year, year-month-day or
    // day.month.year, by the first separator found in that order.
    std::string rest(text);
    std::string sep;
    if (rest.find('/') != std::string::npos)
        sep = "/";
    else if (rest.find('-') != std::string::npos)
        sep = "-";
    else if (rest.find('.') != std::string::npos)
        sep = ".";
    else
        return 0;
    // Each cutItem takes its item off the front of rest. The third cut stops at a blank, so a time
    // behind the date is ignored: "2024-03-05 10:00" gives 2024, 3 and 5.
    const int first = textToInt(cutItem(rest, sep));
    const int second = textToInt(cutItem(rest, sep));
    const int third = textToInt(cutItem(rest, " "));
    int year, month, day;
    if (sep == "/") {
        month = first, day = second, year = third;
    } else if (sep == "-") {
        year = first, month = second, day = third;
    } else {
        day = first, month = second, year = third;
    }
    // A zero part or an impossible day such as 31 February gives 0, the same answer as an empty
    // text.
    if (year == 0 || month == 0 || day == 0 || !rtl::TryEncodeDate(year, month, day, date))
        return 0;
    return date;
}

rtl::TDateTime textToTime(std::string_view text)
{
    if (text.empty())
        return 0;
    rtl::TDateTime time = 0;
    if (rtl::TryStrToTime(text, time))
        return time;
    // Tries the second blank-separated item, so a full "05.03.2024 10:30" still yields its time.
    if (rtl::TryStrToTime(getItem(text, " ", 2), time))
        return time;
    return 0;
}

rtl::TDateTime textToDateTime(std::string_view text)
{
    const std::string t = rtl::Trim(text);
    if (t.empty())
        return 0;
    rtl::TDateTime value = 0;
    if (rtl::TryStrToDateTime(t, value))
        return value;
    const size_t blank = t.find(' ');
    const std::string datePart = t.substr(0, blank);
    const std::string timePart = blank == std::string::npos ? std::string() : t.substr(blank + 1);
    // The date counts whole days and the time is a fraction of a day, so the sum joins them: noon
    // adds 0.5. A half that cannot be read adds 0 and leaves the other intact.
    return textToDate(datePart) + textToTime(timePart);
}

}  // namespace toolkit
