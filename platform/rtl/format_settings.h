// Number, currency and date formatting conventions of the runtime.
//
// One process-wide object (DefaultFormatSettings()) is used by every
// conversion that is not handed settings of its own.  Start-up fills it from
// the user's locale (LoadFormatSettingsFromLocale); tests pin it with
// GermanFormatSettings() and never depend on the machine's locale.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rtl {

struct TFormatSettings {
    // Separators are single bytes (ASCII), as the runtime's Char fields.
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
    char DateSeparator = '.';
    char TimeSeparator = ':';
    char ListSeparator = ';';

    // Date and time masks in the runtime's tokens (d m y h n s z, "/" and
    // ":" stand for the separators above).
    std::string ShortDateFormat = "dd.mm.yyyy";
    std::string LongDateFormat = "dddd, d. mmmm yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString;
    std::string TimePMString;

    // Currency: CurrencyFormat 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $";
    // NegCurrFormat 0..15 as the runtime numbers them.
    std::string CurrencyString = "\xE2\x82\xAC";  // U+20AC
    uint8_t CurrencyFormat = 3;
    uint8_t NegCurrFormat = 8;
    uint8_t CurrencyDecimals = 2;

    // Two-digit years are placed in the 100-year window that ends this many
    // years after the current year; 0 puts them in the current century.
    uint16_t TwoDigitYearCenturyWindow = 50;

    // Index 0 = January; day names: index 0 = Sunday.
    std::array<std::string, 12> ShortMonthNames;
    std::array<std::string, 12> LongMonthNames;
    std::array<std::string, 7> ShortDayNames;
    std::array<std::string, 7> LongDayNames;

    TFormatSettings();
};

// German (Germany) values, independent of the machine: "," "." "dd.mm.yyyy"
// "hh:nn:ss", euro sign, German month and day names.
TFormatSettings GermanFormatSettings();

// The process-wide settings object; mutable by design (start-up and the
// toolkit adjust it).  Not synchronised: change it before threads start.
TFormatSettings& DefaultFormatSettings();

// Settings for the given POSIX locale name ("de_DE.UTF-8", "en_US", "fr_FR@euro")
// from ICU's locale data; German values for "", "C", "POSIX" and "C.*".
TFormatSettings FormatSettingsForLocale(const std::string& posixLocale);

// The locale name the process environment selects for formatting:
// LC_ALL, else LC_NUMERIC, else LANG (the first one set and not empty).
std::string FormattingLocaleFromEnvironment();

// Fills DefaultFormatSettings() from the environment's locale and returns it.
TFormatSettings& LoadFormatSettingsFromLocale();

}  // namespace rtl
