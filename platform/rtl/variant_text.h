// Text conversions used by Variant (internal to the runtime).  They apply
// the process-wide format settings, as the platform's variant conversions
// do; only variant.cpp includes this header.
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
std::string FloatToStr(double v);
std::string SingleToStr(float v);
std::string DateTimeToStr(TDateTime v);
std::string CurrToStr(Currency v);
std::string Utf16ToUtf8(const std::u16string& s);
std::u16string Utf8ToUtf16(const std::string& s);
std::string HexOf(unsigned v);

}  // namespace rtl::text
