/*
 * Supplies a real and a fake source of time, sleep and random numbers, and the process-wide
 * pointer that chooses between them. Sleep, GetTickCount64, Random and RandomRange fetch the
 * current instance at each call, so a newly installed one takes effect from the next call on. A
 * null pointer stands for the real instance, which is built on first use.
 */
#include "platform/rtl/waits.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include <sched.h>

namespace rtl {

WaitServices::~WaitServices() = default;

void WaitServices::SleepUs(uint32_t us)
{
    // Rounds up with a floor of one: 200 gives 1, 1000 gives 1, 2500 gives 3. Testing the
    // remainder avoids adding 999 first, which could overflow near the top of uint32_t.
    SleepMs(std::max<uint32_t>(1, us / 1000 + (us % 1000 != 0)));
}

// ----------------------------------------------------------- real services

namespace {

uint64_t Milliseconds(const timespec& ts)
{
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

RealWaitServices::RealWaitServices() : FRandom(std::random_device {}())
{
    // The coarse clock moves on at the system's ticks and lags the
    // monotonic one by about its resolution: twice that (in milliseconds,
    // rounded up) added keep its reading from ever being earlier than
    // NowMs.  A coarse clock of no use (missing, or coarser than 100 ms) is
    // not used.
    timespec res {}, now {};
    // A resolution of 4 ms gives (8000000 + 999999) / 1000000 = 8. The limit of 100 ms keeps the
    // added lag at 200 ms or less.
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0 && clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0 &&
        res.tv_sec == 0 && res.tv_nsec <= 100000000)
        FCoarseLagMs = (2 * static_cast<int64_t>(res.tv_nsec) + 999999) / 1000000;
}

uint64_t RealWaitServices::NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Milliseconds(ts);
}

uint64_t RealWaitServices::NowMsNotBefore()
{
    if (FCoarseLagMs < 0)
        return NowMs();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return Milliseconds(ts) + static_cast<uint64_t>(FCoarseLagMs);
}

namespace {

// Sleeps the whole span, also when a signal cuts it short; a span of 0
// gives the processor up once.
void SleepFor(time_t seconds, long nanoseconds)
{
    if (seconds == 0 && nanoseconds == 0) {
        sched_yield();
        return;
    }
    timespec left {seconds, nanoseconds};
    // nanosleep writes the time still to go back into left, so a retry after a signal sleeps just
    // the rest; an error other than EINTR ends the loop.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

}  // namespace

void RealWaitServices::SleepMs(uint32_t ms)
{
    SleepFor(static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L);
}

void RealWaitServices::SleepUs(uint32_t us)
{
    SleepFor(static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L);
}

uint32_t RealWaitServices::RandomBelow(uint32_t n)
{
    // The distribution takes an inclusive upper bound, and n - 1 would wrap to 4294967295 for 0.
    if (n == 0)
        return 0;
    std::lock_guard<std::mutex> lock(FMutex);
    return std::uniform_int_distribution<uint32_t>(0, n - 1)(FRandom);
}

// ----------------------------------------------------------- fake services

FakeWaitServices::FakeWaitServices(uint64_t startMs, uint32_t seed) : FNow(startMs), FRandom(seed) {}

uint64_t FakeWaitServices::NowMs()
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FNow;
}

void FakeWaitServices::SleepMs(uint32_t ms)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FNow += ms;
        FSleeps.push_back(ms);
    }
    // The inner block has released FMutex by now; a handler that asks for SleepCount would
    // otherwise block on it. The clock has already moved on.
    if (OnSleep)
        OnSleep(ms);
}

uint32_t FakeWaitServices::RandomBelow(uint32_t n)
{
    if (n == 0)
        return 0;
    std::lock_guard<std::mutex> lock(FMutex);
    // A scripted 50 with n = 50 gives 0. A call with n = 0 has returned before this and uses up no
    // scripted value.
    if (FNextScripted < FScripted.size())
        return FScripted[FNextScripted++] % n;
    return std::uniform_int_distribution<uint32_t>(0, n - 1)(FRandom);
}

void FakeWaitServices::Advance(uint64_t ms)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FNow += ms;
}

void FakeWaitServices::SetRandomValues(std::vector<uint32_t> values)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FScripted = std::move(values);
    FNextScripted = 0;
}

std::vector<uint32_t> FakeWaitServices::Sleeps() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FSleeps;
}

size_t FakeWaitServices::SleepCount() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FSleeps.size();
}

uint64_t FakeWaitServices::TotalSleptMs() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    uint64_t total = 0;
    for (uint32_t ms : FSleeps)
        total += ms;
    return total;
}

void FakeWaitServices::ClearSleeps()
{
    std::lock_guard<std::mutex> lock(FMutex);
    FSleeps.clear();
}

// ------------------------------------------------------- current instance

namespace {
std::atomic<WaitServices*> gCurrent {nullptr};
}

RealWaitServices& RealWaits()
{
    static RealWaitServices real;
    return real;
}

WaitServices& CurrentWaits()
{
    // Acquire pairs with the release of the store, so a thread that reads the pointer also sees
    // the object behind it as it was when installed.
    WaitServices* current = gCurrent.load(std::memory_order_acquire);
    return current ? *current : RealWaits();
}

void SetCurrentWaits(WaitServices* services)
{
    gCurrent.store(services, std::memory_order_release);
}

ScopedWaitServices::ScopedWaitServices(WaitServices& services)
    : FPrevious(gCurrent.exchange(&services, std::memory_order_acq_rel))
{
}

ScopedWaitServices::~ScopedWaitServices()
{
    // Guards must end in the reverse order of their creation: one that ends out of turn puts its
    // own FPrevious over a later installation.
    gCurrent.store(FPrevious, std::memory_order_release);
}

// ------------------------------------------------------------- shortcuts

void Sleep(uint32_t ms)
{
    CurrentWaits().SleepMs(ms);
}

uint64_t GetTickCount64()
{
    return CurrentWaits().NowMs();
}

int32_t Random(int32_t range)
{
    if (range <= 0)
        return 0;
    return static_cast<int32_t>(CurrentWaits().RandomBelow(static_cast<uint32_t>(range)));
}

int32_t RandomRange(int32_t from, int32_t to)
{
    int64_t low = std::min(from, to);
    // In 64 bits the difference cannot overflow: INT32_MIN to INT32_MAX gives 4294967295. Equal
    // bounds give width 0, for which RandomBelow returns 0.
    int64_t width = static_cast<int64_t>(std::max(from, to)) - low;  // fits uint32_t
    return static_cast<int32_t>(low + CurrentWaits().RandomBelow(static_cast<uint32_t>(width)));
}

}  // namespace rtl
