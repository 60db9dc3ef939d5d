// Lenient conversions of numbers, Booleans and dates, and their texts.
//
// Values typed by users are parsed leniently: "12 Stk", "1'250.50", "3,5"
// or "31.12.2011" all give usable values instead of errors.  Formatting and
// the locale-dependent parses use the runtime's process-wide format settings
// (rtl::DefaultFormatSettings()).
#pragma once

#include "platform/rtl/types.h"
#include "platform/rtl/variant.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace toolkit {

// Leading blanks, an optional sign, decimal digits or hexadecimal after "$",
// "x" or "0x"; the parse stops at the first character that does not fit
// ("12 Stk" gives 12, "-3x" gives -3).  A text that does not begin with a
// number gives 0.  A number beyond the 32-bit range gives the nearest limit
// (2147483647 or -2147483648).
int32_t textToInt(std::string_view text);

// Decimal comma or point: without ".", "," is the decimal mark; with both,
// the one that comes last is the decimal mark and the other a thousands
// mark; "'" is a thousands mark.  The parse stops where the number ends
// ("12.5 kg" gives 12.5); no number gives 0.
double textToFloat(std::string_view text);
// As textToFloat, also accepting the locale's decimal separator.
double textToFloatLoc(std::string_view text);

// "" and "0" are false; the words j, ja, o, oui, y, yes, w, wahr, x, true,
// an, on (ignoring case) are true; else true when textToInt is not 0.
bool textToBool(std::string_view text);

// The date of a text in the locale's short date format, else m/d/y, y-m-d or
// d.m.y by the first separator found; 0 when nothing fits.
rtl::TDateTime textToDate(std::string_view text);
// The time of a text ("10:30", or the second blank-separated item); 0 when
// nothing fits.
rtl::TDateTime textToTime(std::string_view text);
// Date and time; a text the locale cannot read goes through textToDate and
// textToTime by its first blank.  0 when nothing fits.
rtl::TDateTime textToDateTime(std::string_view text);

// value rounded to a multiple of step (0 means 0.01): the quotient is
// rounded in extended precision to the nearest integer, exact halves to the
// even one.
double roundTo(double value, double step);

// Amount with two decimals and thousands grouping ("1.234,50"); with
// grouped unset a zero amount gives "".
std::string fmtMoney(bool grouped, double value);

// decimals 0: general format (at most 15 significant digits, no trailing
// zeros); decimals > 0: that many decimals.  A non-empty separator that
// differs from the locale's decimal separator replaces it.
std::string floatToText(int decimals, std::string_view separator, double value);

std::string intToText(int64_t value);

// Item 1 of the pair list for true, item 2 for false ("" means "1,0"; the
// separator is detected).
std::string boolToText(bool flag, std::string_view pairList = "1,0");

// The value as text; Null, and a value that cannot be shown as text, give "".
std::string varToText(const rtl::Variant& value);

}  // namespace toolkit
