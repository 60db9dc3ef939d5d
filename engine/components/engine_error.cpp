/*
 * Turns a cursor's numeric result into an exception. CheckCursorResult lets 0 pass and hands other
 * codes to RaiseEngineError, which throws an EDIZEngineError whose text MessageOf picks from the
 * code or, for -8, from the caller.
 */
#include "engine/components/engine_error.h"

namespace engine {

std::string_view EDIZEngineError::CodeText(int32_t errorCode)
{
    switch (errorCode) {
    case -1:
        return "Error adding record";
    case -2:
        return "Error updating record";
    case -3:
        return "Error deleting record";
    case -4:
        return "Error updating record - record was modified by other process";
    case -5:
        return "Error deleting record - record was modified by other process";
    case -6:
        return "Error updating record - record was deleted by other process";
    case -7:
        return "Error deleting record - record was deleted by other process";
    case -9:
        return "Cannot update record in temporary mode";
    case -10:
        return "Cannot delete record in temporary mode";
    case -11:
        return "Cannot cancel operation in temporary mode";
    case -12:
        return "Record is locked";
    case -13:
        return "Table is locked";
    // -8 lands here too, since its text comes from the caller; MessageOf turns the empty view into
    // an empty string for the remaining codes.
    default:
        return {};
    }
}

namespace {
// Returns an owned string, so the exception does not depend on how long errMessage's buffer lives.
std::string MessageOf(int32_t errorCode, std::string_view errMessage)
{
    return errorCode == -8 ? std::string(errMessage) : std::string(EDIZEngineError::CodeText(errorCode));
}
}  // namespace

// MessageOf runs twice because the base class is built before FErrorMessage exists. For -12 the
// base gets the prefix, number and "Record is locked", while FErrorMessage keeps only "Record is
// locked".
EDIZEngineError::EDIZEngineError(int32_t errorCode, std::string_view errMessage)
    : rtl::EDatabaseError("Dezadore Engine Error # " + std::to_string(errorCode) + " " +
                          MessageOf(errorCode, errMessage)),
      FErrorCode(errorCode), FErrorMessage(MessageOf(errorCode, errMessage))
{
}

void RaiseEngineError(int32_t errorCode, std::string_view errMessage)
{
    throw EDIZEngineError(errorCode, errMessage);
}

void CheckCursorResult(int32_t code, std::string_view message)
{
    if (code != 0)
        RaiseEngineError(code, message);
}

}  // namespace engine
