#include "platform/rtl/sysutils.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_digits.h"

namespace rtl {

std::string FloatToStr(double value) { return FloatToStr(value, DefaultFormatSettings()); }

std::string FloatToStr(double value, const TFormatSettings& fs) {
    return detail::FloatText(detail::Number::Of(value), ffGeneral, 15, 0, fs);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    return FloatToStrF(value, format, precision, digits, DefaultFormatSettings());
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
    return detail::FloatText(detail::Number::Of(value), format, precision, digits, fs);
}

}  // namespace rtl
