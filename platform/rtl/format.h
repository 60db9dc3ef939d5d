// Format() with the runtime's specifiers:
//   "%" [index ":"] ["-"] [width] ["." precision] type
// types d u x e f g n m p s; width and precision may be "*" (taken from the
// argument list).  A wrong argument kind or a missing argument raises
// EConvertError.  Decimal output rounds half away from zero on the exact
// value ("%.2f" of 0.125 is "0,13" with German settings); %s counts width
// and precision in characters, so it never cuts a UTF-8 sequence.
#pragma once

#include "platform/rtl/types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

struct TFormatSettings;

// One argument of Format (the runtime's "array of const" element).
struct TVarRec {
    enum Kind { vtInteger, vtInt64, vtUInt64, vtExtended, vtCurrency, vtBoolean, vtChar, vtString, vtPointer };
    Kind VType;
    int64_t VInt = 0;  // vtInteger, vtInt64, vtBoolean, vtChar
    uint64_t VUInt = 0;  // vtUInt64
    double VExtended = 0;  // vtExtended
    Currency VCurrency {};  // vtCurrency
    std::string VString;  // vtString (UTF-8)
    const void* VPointer = nullptr;

    TVarRec(int v) : VType(vtInteger), VInt(v) {}
    TVarRec(long v) : VType(vtInt64), VInt(v) {}
    TVarRec(long long v) : VType(vtInt64), VInt(v) {}
    TVarRec(unsigned v) : VType(vtInt64), VInt(v) {}
    TVarRec(unsigned long v) : VType(vtUInt64), VUInt(v) {}
    TVarRec(unsigned long long v) : VType(vtUInt64), VUInt(v) {}
    TVarRec(short v) : VType(vtInteger), VInt(v) {}
    TVarRec(unsigned short v) : VType(vtInteger), VInt(v) {}
    TVarRec(double v) : VType(vtExtended), VExtended(v) {}
    TVarRec(long double v) : VType(vtExtended), VExtended(static_cast<double>(v)) {}
    TVarRec(float v) : VType(vtExtended), VExtended(v) {}
    TVarRec(Currency v) : VType(vtCurrency), VCurrency(v) {}
    TVarRec(bool v) : VType(vtBoolean), VInt(v) {}
    TVarRec(char v) : VType(vtChar), VInt(static_cast<unsigned char>(v)) {}
    TVarRec(const char* v) : VType(vtString), VString(v ? v : "") {}
    TVarRec(std::string v) : VType(vtString), VString(std::move(v)) {}
    TVarRec(std::string_view v) : VType(vtString), VString(v) {}
    TVarRec(const void* v) : VType(vtPointer), VPointer(v) {}
};

using TVarRecs = std::vector<TVarRec>;

// Uses the process-wide format settings (DefaultFormatSettings()).
std::string Format(std::string_view fmt, const TVarRecs& args);
std::string Format(std::string_view fmt, const TVarRecs& args, const TFormatSettings& settings);

}  // namespace rtl
