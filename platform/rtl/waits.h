// Time, sleeping and chance, behind one replaceable interface.
//
// Every bounded wait of the program (lock retries "N tries, M ms apart",
// random back-off, "give up after T ms") reads the clock, sleeps and draws
// random numbers through the process-wide WaitServices instance.  Normally
// that is the real one; a test installs a FakeWaitServices, whose sleeps
// advance a fake clock at once and are recorded, so a 90-second wait runs in
// microseconds and its schedule can be checked.
//
// Sleep, GetTickCount64, Random and RandomRange below always go through the
// current instance.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

namespace rtl {

class WaitServices {
public:
    virtual ~WaitServices();
    // Milliseconds of a monotonic clock (arbitrary origin, never goes back).
    virtual uint64_t NowMs() = 0;
    // The same clock read more cheaply, never earlier than NowMs would
    // answer now (it may run ahead by up to the cheap clock's resolution):
    // for an age checked at every step, so that it is never taken as less
    // than it is.  By default NowMs itself.
    virtual uint64_t NowMsNotBefore() { return NowMs(); }
    // Blocks the calling thread for ms milliseconds (0: yields).
    virtual void SleepMs(uint32_t ms) = 0;
    // Blocks for about us microseconds, for the quick first polls of a
    // wait.  Services whose clock counts whole milliseconds take it as a
    // sleep of at least one, so a bounded wait still ends on their clock.
    virtual void SleepUs(uint32_t us);
    // A uniformly distributed number in [0, n); 0 when n is 0.
    virtual uint32_t RandomBelow(uint32_t n) = 0;
};

// The system's monotonic clock, nanosleep and a seeded Mersenne twister.
// Thread-safe.
class RealWaitServices final : public WaitServices {
public:
    RealWaitServices();
    uint64_t NowMs() override;
    // The system's coarse monotonic clock plus twice its resolution.
    uint64_t NowMsNotBefore() override;
    void SleepMs(uint32_t ms) override;
    void SleepUs(uint32_t us) override;
    uint32_t RandomBelow(uint32_t n) override;

private:
    std::mutex FMutex;
    std::mt19937 FRandom;
    // What NowMsNotBefore adds to the coarse clock (twice its resolution,
    // in whole milliseconds rounded up); -1 where it is not to be had:
    // NowMsNotBefore then reads NowMs.
    int64_t FCoarseLagMs = -1;
};

// Test double.  Thread-safe; OnSleep runs without the internal lock held, so
// it may call back into the fake (or release a lock another thread waits on).
class FakeWaitServices final : public WaitServices {
public:
    explicit FakeWaitServices(uint64_t startMs = 1000000, uint32_t seed = 1);

    uint64_t NowMs() override;
    // Advances the clock by ms, records the call, then calls OnSleep.
    void SleepMs(uint32_t ms) override;
    // The next scripted value (taken modulo n) while any are left, then values
    // from a generator seeded with the constructor's seed.
    uint32_t RandomBelow(uint32_t n) override;

    // Moves the clock without recording a sleep.
    void Advance(uint64_t ms);
    void SetRandomValues(std::vector<uint32_t> values);

    // The requested durations of every sleep so far, in order.
    std::vector<uint32_t> Sleeps() const;
    size_t SleepCount() const;
    uint64_t TotalSleptMs() const;
    void ClearSleeps();

    // Called after every sleep with its duration (set before use).
    std::function<void(uint32_t ms)> OnSleep;

private:
    mutable std::mutex FMutex;
    uint64_t FNow;
    std::vector<uint32_t> FSleeps;
    std::vector<uint32_t> FScripted;
    size_t FNextScripted = 0;
    std::mt19937 FRandom;
};

// The process-wide instance (the real one unless a test installed another).
WaitServices& CurrentWaits();
// Installs services as the current instance; nullptr restores the real one.
// The caller keeps ownership and must keep it alive while it is installed.
void SetCurrentWaits(WaitServices* services);
// The real instance, whatever is installed.
RealWaitServices& RealWaits();

// Installs an instance for the lifetime of the guard and restores the
// previous one afterwards.
class ScopedWaitServices {
public:
    explicit ScopedWaitServices(WaitServices& services);
    ~ScopedWaitServices();
    ScopedWaitServices(const ScopedWaitServices&) = delete;
    ScopedWaitServices& operator=(const ScopedWaitServices&) = delete;

private:
    WaitServices* FPrevious;
};

// Sleeps ms milliseconds.
void Sleep(uint32_t ms);
// Milliseconds of the monotonic clock.
uint64_t GetTickCount64();
// A random number in [0, range); 0 when range <= 0.
int32_t Random(int32_t range);
// A random number in [min(from, to), max(from, to)); the bound itself when
// both are equal.
int32_t RandomRange(int32_t from, int32_t to);

}  // namespace rtl
