/*
 * Holds the out-of-line members of Exception and turns the current errno into a thrown EOSError.
 */
#include "platform/rtl/exceptions.h"

#include <cerrno>
#include <cstring>

namespace rtl {

Exception::Exception(std::string message) : FMessage(std::move(message)) {}
Exception::~Exception() = default;

void RaiseLastOSError(const std::string& context)
{
    // Saved first, because building the text below may itself change errno.
    int err = errno;
    std::string text = context.empty() ? std::string() : context + ": ";
    text += std::strerror(err);
    throw EOSError(text, err);
}

}  // namespace rtl
