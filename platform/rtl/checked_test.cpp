/*
 * Checks the overflow-checked integer helpers at the limits of their types. A table of small
 * lambdas covers add, subtract, multiply, negate and cast, and one loop runs them, expecting
 * either an exact value or the overflow exception with its message. A second test evaluates two
 * helpers at compile time.
 */
#include "platform/rtl/checked.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using rtl::CheckedAdd;
using rtl::CheckedCast;
using rtl::CheckedMul;
using rtl::CheckedNeg;
using rtl::CheckedSub;

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// op returns int64_t so that results of different widths fit one table; expected is not read when
// overflows is true.
struct Case {
    const char* name;
    std::function<int64_t()> op;
    bool overflows;
    int64_t expected;
};

TEST(Checked, ArithmeticAtTheEdgesOfInt32AndInt64)
{
    // Several rows sit one step either side of a limit: 65536 * 32768 is 2^31, one above kMax32,
    // while the negative product is exactly kMin32.
    const Case cases[] = {
        {"add32 fits", [] { return CheckedAdd<int32_t>(kMax32 - 1, 1); }, false, kMax32},
        {"add32 over", [] { return CheckedAdd<int32_t>(kMax32, 1); }, true, 0},
        {"add32 under", [] { return CheckedAdd<int32_t>(kMin32, -1); }, true, 0},
        {"add64 over", [] { return CheckedAdd<int64_t>(kMax64, 1); }, true, 0},
        {"add64 mixed signs", [] { return CheckedAdd<int64_t>(kMax64, kMin64); }, false, -1},
        {"sub32 under", [] { return CheckedSub<int32_t>(kMin32, 1); }, true, 0},
        {"sub64 of min from 0", [] { return CheckedSub<int64_t>(0, kMin64); }, true, 0},
        {"sub64 fits", [] { return CheckedSub<int64_t>(-1, kMax64); }, false, kMin64},
        {"mul32 over", [] { return CheckedMul<int32_t>(65536, 32768); }, true, 0},
        {"mul32 fits negative", [] { return CheckedMul<int32_t>(-65536, 32768); }, false, kMin32},
        {"mul64 min * -1", [] { return CheckedMul<int64_t>(kMin64, -1); }, true, 0},
        {"mul64 by zero", [] { return CheckedMul<int64_t>(kMin64, 0); }, false, 0},
        {"neg32 of min", [] { return CheckedNeg<int32_t>(kMin32); }, true, 0},
        {"neg32 of max", [] { return CheckedNeg<int32_t>(kMax32); }, false, -int64_t(kMax32)},
        {"neg64 of min", [] { return CheckedNeg<int64_t>(kMin64); }, true, 0},
        {"cast 2^40 to int32", [] { return CheckedCast<int32_t>(int64_t(1) << 40); }, true, 0},
        {"cast -1 to uint32", [] { return int64_t(CheckedCast<uint32_t>(-1)); }, true, 0},
        {"cast uint64 max to int64", [] { return CheckedCast<int64_t>(~uint64_t(0)); }, true, 0},
        {"cast int32 min from int64", [] { return int64_t(CheckedCast<int32_t>(int64_t(kMin32))); }, false, kMin32},
        {"cast 255 to uint8", [] { return int64_t(CheckedCast<uint8_t>(255)); }, false, 255},
        {"cast 256 to uint8", [] { return int64_t(CheckedCast<uint8_t>(256)); }, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.overflows) {
            // Caught by hand because the message is compared too. ADD_FAILURE records the miss
            // without leaving the test, so later rows still run.
            try {
                c.op();
                ADD_FAILURE() << "no overflow raised";
            } catch (const rtl::EIntOverflow& e) {
                EXPECT_EQ(e.Message(), "Integer overflow");
            }
        } else {
            EXPECT_EQ(c.op(), c.expected);
        }
    }
}

TEST(Checked, UsableInConstantExpressions)
{
    // These are checked while compiling; an overflow here would reach a throw, which a constant
    // expression does not allow, and stop the build.
    static_assert(CheckedAdd<int64_t>(2, 3) == 5);
    static_assert(CheckedCast<int16_t>(int64_t(-7)) == -7);
}

}  // namespace
