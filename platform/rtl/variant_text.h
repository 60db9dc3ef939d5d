// The runtime's text conversions as Variant and the dataset fields use
// them, with the process-wide format settings: one place, so that the rules
// of values and fields cannot drift apart.
#pragma once

#include <compare>

#include "platform/rtl/types.h"

#include <cstdint>
#include <string>

namespace rtl::text {

bool TryStrToInt64(const std::string& s, int64_t& out);
bool TryStrToFloat(const std::string& s, double& out);
bool TryStrToCurr(const std::string& s, Currency& out);
bool TryStrToDateTime(const std::string& s, TDateTime& out);
bool TryStrToDate(const std::string& s, TDateTime& out);
bool TryStrToTime(const std::string& s, TDateTime& out);
std::string FloatToStr(double v);
// format: 0 general, 1 exponent, 2 fixed, 3 number, 4 currency.
std::string FloatToStrF(double v, int format, int precision, int digits);
std::string FormatFloat(const std::string& mask, double v);
std::string SingleToStr(float v);
std::string DateTimeToStr(TDateTime v);  // short date + long time; no time at midnight
std::string DateToStr(TDateTime v);
std::string TimeToStr(TDateTime v);
std::string FormatDateTime(const std::string& mask, TDateTime v);
std::string CurrToStr(Currency v);
int CurrencyDecimals();
std::string Utf16ToUtf8(const std::u16string& s);
std::u16string Utf8ToUtf16(const std::string& s);
std::string HexOf(unsigned v);

}  // namespace rtl::text
