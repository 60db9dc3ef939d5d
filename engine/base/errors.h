// The engine's error type.  Every hard failure inside the database engine
// raises EDIZException with the native error code of its raise site; the
// message always ends with " - Native error: " and the code, so the code is
// visible wherever the text is shown.
#pragma once

#include "engine/base/error_codes.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class EDIZException : public rtl::Exception {
public:
    // Message: ErrorMsg + " - Native error: " + the code as "%.5d"
    // (zero-padded to five digits).
    EDIZException(int32_t nativeErrorCode, std::string_view errorMsg);

    // Message: Format(pattern, args) + " - Native error: " + the code as
    // "%5d" (blank-padded to five characters).  When the arguments do not
    // fit the pattern, or formatting fails for any other reason, the text is
    // the pattern itself followed by " Arguments are invalid!"; the
    // constructor never fails because of a bad pattern.
    EDIZException(int32_t nativeErrorCode, std::string_view pattern, const rtl::TVarRecs& args);

    const char* ClassName() const noexcept override { return "EDIZException"; }

    int32_t NativeError;
};

// Fixed message parts that raise sites share.
inline constexpr std::string_view NativeErrorSuffix = " - Native error: ";
// A character array, so that it serves the raise helpers that take a C
// string as well as those that take a string_view.
inline constexpr char NilPointerMessage[] = "Nil pointer occured";

}  // namespace engine
