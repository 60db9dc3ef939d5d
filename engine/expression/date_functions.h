// The date and BLOB functions over typed values: the current date and time
// (SYSDATE, CURRENT_DATE, CURRENT_TIME), TODATE and TOSTRING through a date
// mask, EXTRACT, and MIMETOBIN (Base64 text to bytes).
#pragma once

#include "engine/base/engine_types.h"
#include "engine/base/typed_value.h"
#include "engine/expression/date_format.h"
#include "platform/rtl/types.h"

namespace engine {

// The local date and time the SQL functions read; the runtime's clock
// unless a test installs its own (nullptr restores it).
using TSQLClockRoutine = rtl::TDateTime (*)();
void SetSQLClock(TSQLClockRoutine clock);
rtl::TDateTime SQLNow();

// doSYSDATE (a date-time), doCURRENT_DATE (a date) or doCURRENT_TIME (a
// time) of one reading of the clock.
void EvaluateCurrentDateTime(TDIZDataOperator op, TDIZVariant& result);

// The text read through the mask: null of type bftDateTime for a null
// text; a time when the result has no date part, a date when it has no
// time of day, else a date-time.
void EvaluateToDate(const TDateFormater& formater, const TDIZVariant& text, TDIZVariant& result);
// The date-time as text of the mask; null of type bftVarchar for null.
void EvaluateToString(const TDateFormater& formater, const TDIZVariant& dateTime, TDIZVariant& result);
// The part as a 16-bit unsigned value; null for a null source.
void EvaluateExtract(TDIZDateTimeExtractField field, const TDIZVariant& source, TDIZVariant& result);

// The Base64 text decoded to raw bytes, held as a bftVarchar value of
// exactly the decoded size (no terminator; the bytes may contain zeros).
// Characters outside the Base64 alphabet are dropped; no bytes give null.
void EvaluateMimeToBin(const TDIZVariant& text, TDIZVariant& result);

}  // namespace engine
