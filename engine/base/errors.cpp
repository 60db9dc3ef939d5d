/*
 * Composes the whole message in the constructor's initializer list, because the rtl::Exception
 * base takes it there, and stores the bare code in NativeError afterwards.
 */
#include "engine/base/errors.h"

#include <cstdio>

namespace engine {

namespace {

std::string CodeText(const char* pattern, int32_t code)
{
    // The longest int32_t, -2147483648, takes 11 characters, so either pattern fits with its
    // terminator.
    char digits[32];
    std::snprintf(digits, sizeof digits, pattern, static_cast<int>(code));
    return digits;
}

std::string FormatOrFallback(std::string_view pattern, const rtl::TVarRecs& args)
{
    try {
        return rtl::Format(pattern, args);
    } catch (...) {  // swallowed: a message must never turn into a second failure
        std::string text(pattern);
        text += " Arguments are invalid!";
        return text;
    }
}

}  // namespace

EDIZException::EDIZException(int32_t nativeErrorCode, std::string_view errorMsg)
    : rtl::Exception(std::string(errorMsg) + std::string(NativeErrorSuffix) + CodeText("%.5d", nativeErrorCode)),
      NativeError(nativeErrorCode)
{
}

// The suffix is joined on after formatting, so the fallback text carries the code too.
EDIZException::EDIZException(int32_t nativeErrorCode, std::string_view pattern, const rtl::TVarRecs& args)
    : rtl::Exception(FormatOrFallback(pattern, args) + std::string(NativeErrorSuffix) +
                     CodeText("%5d", nativeErrorCode)),
      NativeError(nativeErrorCode)
{
}

}  // namespace engine
