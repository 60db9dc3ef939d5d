#include "platform/rtl/waits.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using namespace rtl;

TEST(Waits, FakeSleepAdvancesTheClockAndRecordsTheCalls)
{
    FakeWaitServices fake(5000);
    ScopedWaitServices use(fake);
    EXPECT_EQ(&CurrentWaits(), &fake);

    // A retry loop of the engine's kind: 4,500 tries, 20 ms apart.
    uint64_t start = GetTickCount64();
    int tries = 0;
    while (++tries < 4500)
        Sleep(20);
    EXPECT_EQ(GetTickCount64() - start, 4499u * 20u);
    EXPECT_EQ(fake.SleepCount(), 4499u);
    EXPECT_EQ(fake.TotalSleptMs(), 89980u);
    EXPECT_EQ(fake.Sleeps().front(), 20u);

    fake.ClearSleeps();
    fake.Advance(7);
    Sleep(0);
    EXPECT_EQ(fake.Sleeps(), std::vector<uint32_t> {0});
    EXPECT_EQ(GetTickCount64(), 5000u + 89980u + 7u);

    // Short sleeps of a quick poll count whole milliseconds on this clock,
    // never none: a wait bounded by the clock still ends.
    fake.ClearSleeps();
    for (uint32_t us : {1u, 200u, 1000u, 2500u})
        CurrentWaits().SleepUs(us);
    EXPECT_EQ(fake.Sleeps(), (std::vector<uint32_t> {1, 1, 1, 3}));
}

TEST(Waits, OnSleepLetsATestActDuringAWait)
{
    FakeWaitServices fake;
    ScopedWaitServices use(fake);
    bool released = false;
    fake.OnSleep = [&](uint32_t) {
        if (fake.SleepCount() == 3)
            released = true;
    };
    int sleeps = 0;
    while (!released && sleeps < 100) {
        Sleep(100);
        ++sleeps;
    }
    EXPECT_EQ(sleeps, 3);
}

TEST(Waits, RandomNumbersStayInRange)
{
    FakeWaitServices fake;
    ScopedWaitServices use(fake);
    fake.SetRandomValues({0, 49, 50, 7});
    // The engine's back-off "50 + Random(50)" with scripted values.
    EXPECT_EQ(50 + Random(50), 50);
    EXPECT_EQ(50 + Random(50), 99);
    EXPECT_EQ(50 + Random(50), 50);  // scripted values are taken modulo the range
    EXPECT_EQ(RandomRange(10, 20), 17);

    struct {
        int32_t from, to, low, high;  // result in [low, high]
    } ranges[] = {{10, 20, 10, 19},
                  {20, 10, 10, 19},
                  {-5, 5, -5, 4},
                  {3, 3, 3, 3},
                  {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX - 1}};
    for (const auto& r : ranges) {
        for (int i = 0; i < 200; ++i) {
            int32_t v = RandomRange(r.from, r.to);
            ASSERT_GE(v, r.low);
            ASSERT_LE(v, r.high);
        }
    }
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-4), 0);
    EXPECT_EQ(Random(1), 0);
}

TEST(Waits, RealServicesAreRestoredAndWork)
{
    {
        FakeWaitServices fake;
        ScopedWaitServices use(fake);
    }
    EXPECT_EQ(&CurrentWaits(), &RealWaits());

    uint64_t a = GetTickCount64();
    Sleep(2);
    CurrentWaits().SleepUs(300);
    uint64_t b = GetTickCount64();
    EXPECT_GE(b, a);  // monotonic (no claim about how long the sleep took)

    std::set<int32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        int32_t v = Random(50);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 50);
        seen.insert(v);
    }
    EXPECT_GT(seen.size(), 25u);  // the source is not stuck on a few values
}

// The quicker reading is never earlier than the exact one taken before it
// (an age measured with it is never too small), nor far ahead of it; the
// fake clock's are the same.
TEST(Waits, TheQuickerClockIsNeverEarlierThanTheExactOne)
{
    RealWaitServices real;
    for (int i = 0; i < 20000; ++i) {
        const uint64_t exact = real.NowMs();
        const uint64_t quick = real.NowMsNotBefore();
        ASSERT_GE(quick, exact) << "reading " << i;
        ASSERT_LE(quick, exact + 250) << "reading " << i;
        if (i % 1000 == 0)
            real.SleepUs(700);  // readings across the ticks of the system's clock
    }
    FakeWaitServices fake;
    fake.Advance(17);
    EXPECT_EQ(fake.NowMsNotBefore(), fake.NowMs());
}

TEST(Waits, FakeIsSafeAcrossThreads)
{
    FakeWaitServices fake(0);
    ScopedWaitServices use(fake);
    auto work = [] {
        for (int i = 0; i < 1000; ++i) {
            Sleep(1);
            Random(10);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(GetTickCount64(), 2000u);
    EXPECT_EQ(fake.SleepCount(), 2000u);
}

}  // namespace
