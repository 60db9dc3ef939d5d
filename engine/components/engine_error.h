// The dataset components' exception for a soft failure of the engine
// cursor.  After every edit, post, delete and cancel a dataset reads the
// cursor's result code (-1 to -13, and for -8 the cursor's own message) and
// raises EDIZEngineError when it is not 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace engine {

class EDIZEngineError : public rtl::EDatabaseError {
public:
    // ErrorMessage: the fixed text of the code (for -8: errMessage; for a
    // code outside -13 to -1: empty).  Message: "Dezadore Engine Error # "
    // + the code in decimal + " " + ErrorMessage.
    EDIZEngineError(int32_t errorCode, std::string_view errMessage = {});

    const char* ClassName() const noexcept override { return "EDIZEngineError"; }

    int32_t ErrorCode() const { return FErrorCode; }
    const std::string& ErrorMessage() const { return FErrorMessage; }

    // The fixed text of a result code ("" for -8 and for unknown codes).
    static std::string_view CodeText(int32_t errorCode);

private:
    int32_t FErrorCode;
    std::string FErrorMessage;
};

[[noreturn]] void RaiseEngineError(int32_t errorCode, std::string_view errMessage = {});

// Does nothing for 0, else raises EDIZEngineError(code, message).
void CheckCursorResult(int32_t code, std::string_view message = {});

}  // namespace engine
