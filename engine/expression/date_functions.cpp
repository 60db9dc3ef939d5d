/*
 * Evaluates the date and Base64 functions of SQL on variants. The evaluators that take an input
 * value first clear the result to its type, which leaves a typed null that stands if the input is
 * null, and only then read the input. The input and the result must therefore be two different
 * objects. The current-date functions and SQLNow share one replaceable clock pointer.
 */
#include "engine/expression/date_functions.h"

#include "engine/base/errors.h"
#include "engine/codec/string_formats.h"
#include "engine/expression/scalar_functions.h"
#include "platform/rtl/dateutils.h"

#include <cmath>

namespace engine {

using enum TDIZDataOperator;
using enum TDIZBaseFieldType;
using enum TDIZDateTimeExtractField;

namespace {

// While this is nullptr, SQLNow falls back to rtl::Now().
TSQLClockRoutine Clock = nullptr;

}  // namespace

void SetSQLClock(TSQLClockRoutine clock)
{
    Clock = clock;
}

rtl::TDateTime SQLNow()
{
    return Clock != nullptr ? Clock() : rtl::Now();
}

void EvaluateCurrentDateTime(TDIZDataOperator op, TDIZVariant& result)
{
    const rtl::TDateTime now = SQLNow();
    switch (op) {
    case doSYSDATE:
        result.Clear(bftDateTime);
        result.SetAsTDateTime(now);
        return;
    case doCURRENT_DATE:
        result.Clear(bftDate);
        result.SetAsTDate(now);
        return;
    case doCURRENT_TIME:
        result.Clear(bftTime);
        result.SetAsTTime(now);
        return;
    default:
        // Raised before the result is touched, so the caller's variant keeps its old value.
        throw EDIZException(ec::EvaluateCurrentDateTimeUnknownOperator, "Unknown operator: '%s'", {OperatorToText(op)});
    }
}

void EvaluateToDate(const TDateFormater& formater, const TDIZVariant& text, TDIZVariant& result)
{
    result.Clear(bftDateTime);
    if (text.IsNull())
        return;
    const rtl::TDateTime x = formater.ToDate(text.AsAnsiString());
    // A TDateTime holds days in its whole part and the time of day in its fraction: 0.5 is noon
    // without a date. The value 0 passes both tests, and as this one comes first, "00:00" becomes
    // a date and not a time.
    if (x == std::trunc(x)) {
        result.Clear(bftDate);
        result.SetAsTDate(x);
    } else if (std::trunc(x) == 0) {
        result.Clear(bftTime);
        result.SetAsTTime(x);
    } else {
        result.SetAsTDateTime(x);
    }
}

void EvaluateToString(const TDateFormater& formater, const TDIZVariant& dateTime, TDIZVariant& result)
{
    result.Clear(bftVarchar);
    if (dateTime.IsNull())
        return;
    result.SetAsAnsiString(formater.ToString(dateTime.AsTDateTime()));
}

void EvaluateExtract(TDIZDateTimeExtractField field, const TDIZVariant& source, TDIZVariant& result)
{
    result.Clear(bftUnsignedInt16);
    if (source.IsNull())
        return;
    int part = 0;
    // The time fields and the date fields come from different decoders, so just the half that is
    // asked for is decoded.
    if (field == dtefHour || field == dtefMinute || field == dtefSecond) {
        int hour, minute, second, msec;
        rtl::DecodeTime(source.AsTTime(), hour, minute, second, msec);
        part = field == dtefHour ? hour : (field == dtefMinute ? minute : second);
    } else {
        int year, month, day;
        rtl::DecodeDate(source.AsTDate(), year, month, day);
        part = field == dtefYear ? year : (field == dtefMonth ? month : day);
    }
    result.SetAsWord(static_cast<uint16_t>(part));
}

void EvaluateMimeToBin(const TDIZVariant& text, TDIZVariant& result)
{
    result.Clear(bftVarchar);
    const std::string base64 = text.AsAnsiString();
    const std::string bytes =
        TStringFormat_MIME64.ToStr(TStringFormat_MIME64, base64.data(), static_cast<int>(base64.size()));
    // With no bytes the result stays the null set by Clear above, which also covers a null text.
    if (!bytes.empty())
        result.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), bftVarchar, true);
}

}  // namespace engine
