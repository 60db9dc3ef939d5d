#include "platform/rtl/sysutils.h"

#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rtl {
namespace {

const TFormatSettings kDe = GermanFormatSettings();

TEST(FloatToStr, GeneralFormatWithFifteenDigits) {
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {3.5, "3,5"},
        {-1234.5, "-1234,5"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {0.1 + 0.2, "0,3"},
        {1e14, "100000000000000"},
        {1e15, "1E15"},
        {123456789012345678.0, "1,23456789012346E17"},
        {123456789012345.6, "123456789012346"},
        {0.0001, "0,0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1,5E-7"},
        {-1.5e-300, "-1,5E-300"},
        {999999999999999.5, "1E15"},  // rounding carries into a new digit
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::nan(""), "NAN"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value, kDe), c.expected) << c.value;
}

TEST(FloatToStrF, FormatsPrecisionAndDigits) {
    const struct {
        double value;
        TFloatFormat format;
        int precision, digits;
        const char* expected;
    } cases[] = {
        {1234.5, ffExponent, 4, 2, "1,235E+03"},
        {1234.5, ffExponent, 4, 0, "1,235E+3"},
        {0, ffExponent, 4, 2, "0,000E+00"},
        {1e-7, ffGeneral, 15, 3, "1E-007"},
        {1234567.891, ffNumber, 15, 2, "1.234.567,89"},
        {1e20, ffFixed, 15, 2, "100000000000000000000,00"},
        {1.0 / 3, ffFixed, 5, 10, "0,3333300000"},
        {0.125, ffFixed, 15, 2, "0,13"},
        {-0.125, ffFixed, 15, 2, "-0,13"},
        {-0.001, ffFixed, 15, 2, "0,00"},
        {-1234.5, ffCurrency, 15, 2, "-1.234,50 \xE2\x82\xAC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, kDe), c.expected) << c.value;
}

}  // namespace
}  // namespace rtl
