#include "platform/rtl/sync.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace {

// Runs f on another thread and returns its result.
template <class F> auto OnOtherThread(F f)
{
    return std::async(std::launch::async, f).get();
}

TEST(CriticalSection, IsRecursiveAndFreeOnlyAfterTheLastLeave)
{
    rtl::TCriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());  // same thread enters again
    cs.Enter();
    cs.Leave();
    cs.Leave();
    // Still held once: another thread cannot enter.
    EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); }));
    cs.Leave();
    EXPECT_TRUE(OnOtherThread([&] {
        bool entered = cs.TryEnter();
        if (entered)
            cs.Leave();
        return entered;
    }));
}

TEST(CriticalSection, GuardsSerialiseThreads)
{
    rtl::TCriticalSection cs;
    int64_t counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            rtl::TCriticalSectionGuard outer(cs);
            rtl::TCriticalSectionGuard inner(cs);  // nested entry must not deadlock
            ++counter;
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 60000);

    std::unique_lock<rtl::TCriticalSection> lock(cs);
    EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); }));
}

}  // namespace
