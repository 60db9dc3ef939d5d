// The runtime's exception hierarchy.  Every error the program raises on
// purpose derives from rtl::Exception, which carries the message text
// (UTF-8).  EAbort is the "silent" exception: handlers that show errors to
// the user let it pass without a message.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    ~Exception() override;

    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }
    const char* what() const noexcept override { return FMessage.c_str(); }

    // Name of the most derived class as the program's handlers report it
    // ("EConvertError", "EDIZException", ...).
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string FMessage;
};

#define RTL_DECLARE_EXCEPTION(Name, Base)                                                                              \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        using Base::Base;                                                                                              \
        const char* ClassName() const noexcept override { return #Name; }                                              \
    };

// Silent exception: aborts an operation without telling the user.
RTL_DECLARE_EXCEPTION(EAbort, Exception)
RTL_DECLARE_EXCEPTION(EConvertError, Exception)
RTL_DECLARE_EXCEPTION(EDatabaseError, Exception)
RTL_DECLARE_EXCEPTION(EIntOverflow, Exception)
RTL_DECLARE_EXCEPTION(EZeroDivide, Exception)
RTL_DECLARE_EXCEPTION(EInvalidOp, Exception)
RTL_DECLARE_EXCEPTION(EOverflow, Exception)
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception)
RTL_DECLARE_EXCEPTION(EInvalidArgument, Exception)
RTL_DECLARE_EXCEPTION(EListError, Exception)
RTL_DECLARE_EXCEPTION(EStringListError, EListError)
RTL_DECLARE_EXCEPTION(EVariantError, Exception)
RTL_DECLARE_EXCEPTION(EStreamError, Exception)
RTL_DECLARE_EXCEPTION(EReadError, EStreamError)
RTL_DECLARE_EXCEPTION(EWriteError, EStreamError)
RTL_DECLARE_EXCEPTION(EFOpenError, EStreamError)
RTL_DECLARE_EXCEPTION(EFCreateError, EStreamError)

// Errors of the file system; ErrorCode is the errno value (0 when unknown).
class EInOutError : public Exception {
public:
    explicit EInOutError(std::string message, int errorCode = 0) : Exception(std::move(message)), ErrorCode(errorCode)
    {
    }
    const char* ClassName() const noexcept override { return "EInOutError"; }
    int ErrorCode;
};

// Errors of operating-system calls; ErrorCode is the errno value.
class EOSError : public Exception {
public:
    explicit EOSError(std::string message, int errorCode = 0) : Exception(std::move(message)), ErrorCode(errorCode) {}
    const char* ClassName() const noexcept override { return "EOSError"; }
    int ErrorCode;
};

// Raises EOSError for the current errno with the given context text.
[[noreturn]] void RaiseLastOSError(const std::string& context);

}  // namespace rtl
