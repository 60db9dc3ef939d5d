// Date format masks of the SQL functions TODATE and TOSTRING: a mask such
// as "YYYY-MM-DD HH24:NN:SS" is parsed once into tokens, then dates are
// written as text (ToString) and text is read into dates (ToDate).
//
// Mask words, recognised in any letter case, the longest one first (MONTH
// before MON before MM before M):
//   YYYY YY YEAR Q MONTH MON MM M RM DDD DD DAY DY DW D
//   HH12 HH24 HH H12 H24 H NN N SS S AMPM
// Text in single or double quotes is literal; any other character that
// starts no word is literal as well.  DDD is the short day name, DY the day
// of the year and DW the weekday (1 = Monday .. 7 = Sunday).
//
// The 12-hour words (HH12, HH, H12, H) run from 12 to 11: midnight is
// "12 AM", noon "12 PM".  Month and day names come from format settings:
// the process-wide ones unless the formatter is given its own.
#pragma once

#include "engine/base/engine_types.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/types.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class TDateFormatType : uint8_t {
    dfYYYY,
    dfYY,
    dfYEAR,
    dfQ,
    dfMONTH,
    dfMON,
    dfMM,
    dfM,
    dfRM,
    dfDDD,
    dfDD,
    dfDAY,
    dfDY,
    dfDW,
    dfD,
    dfHH12,
    dfHH24,
    dfHH,
    dfH12,
    dfH24,
    dfH,
    dfNN,
    dfN,
    dfSS,
    dfS,
    dfAMPM,
    dfText,
};
inline constexpr int DateFormatWordCount = 26;

// The mask name of a word ("YYYY" .. "AMPM"); "Text" for dfText.
std::string_view DateFormatTypeName(TDateFormatType type);
bool IsDateFormatDateWord(TDateFormatType type);  // dfYYYY .. dfD
bool IsDateFormatTimeWord(TDateFormatType type);  // dfHH12 .. dfAMPM

struct TDateFormatToken {
    TDateFormatType TokenType = TDateFormatType::dfText;
    // The word exactly as written in the mask, or the literal text.
    std::string Text;
};

class TDateFormater {
public:
    // Parses the mask with the process-wide settings' names.
    explicit TDateFormater(std::string_view dateFormat);
    // The names are copied from settings.
    TDateFormater(std::string_view dateFormat, const rtl::TFormatSettings& settings);

    const std::vector<TDateFormatToken>& Tokens() const { return FDateFormat; }

    // The date-time as text of the mask.
    std::string ToString(rtl::TDateTime dt) const;

    // Reads text of the mask.  Names (MONTH, MON, DAY, DDD), RM, DY and DW
    // are not interpreted: as many characters are skipped as the word has
    // in the mask; literal text is skipped by its length, not compared.
    // A year, month or day that stays 0 leaves the date part at 0
    // (1899-12-30).  Failures: a number that is none raises EConvertError;
    // an AMPM place holding no AM or PM raises 30129 "AM/PM word expected,
    // but '%s' found"; a date or time out of range raises the runtime's
    // EConvertError of date or time encoding.
    rtl::TDateTime ToDate(std::string_view str) const;

    // The longest text ToString can produce, in bytes.
    int32_t GetStringMaxSize() const;

    // aftTime for time words only, aftDate for date words only, otherwise
    // aftDateTime (both kinds, or literal text only).
    TDIZAdvancedFieldType GetDataType() const;

    // One line per token: number, " <dfNAME> = '", text, "'", CR LF.
    std::string DebugGetTotenList() const;

private:
    void ParseMask(std::string_view mask);

    std::vector<TDateFormatToken> FDateFormat;
    std::array<std::string, 12> FShortMonthNames;
    std::array<std::string, 12> FLongMonthNames;
    std::array<std::string, 7> FShortDayNames;  // index 0 = Sunday
    std::array<std::string, 7> FLongDayNames;
};

}  // namespace engine
