// Recursive critical section: the thread that holds it may enter it again;
// it is free once every Enter has been matched by a Leave.  Leave must be
// called by the holding thread.
#pragma once

#include <mutex>

namespace rtl {

class TCriticalSection {
public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }
    // Enters when that is possible without waiting.
    bool TryEnter() { return FMutex.try_lock(); }

    void Acquire() { Enter(); }
    void Release() { Leave(); }

    // So std::lock_guard / std::unique_lock can hold one.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex FMutex;
};

// Holds a critical section for the lifetime of the guard.
class TCriticalSectionGuard {
public:
    explicit TCriticalSectionGuard(TCriticalSection& section) : FSection(section) { FSection.Enter(); }
    ~TCriticalSectionGuard() { FSection.Leave(); }
    TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
    TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

private:
    TCriticalSection& FSection;
};

}  // namespace rtl
