// Clean-up at the end of a scope: ScopeExit(f) runs f when the scope it
// stands in is left, by its end, a return or an exception, unless Dismiss
// was called first (a clean-up only for the failure path dismisses it once
// the work succeeded).
//
//     list.BeginUpdate();
//     auto endUpdate = rtl::ScopeExit([&] { list.EndUpdate(); });
//
// The clean-up runs in a destructor: an exception it lets out while another
// one unwinds ends the program, so a clean-up that may fail catches what it
// cannot report itself.
#pragma once

#include <utility>

namespace rtl {

template <typename F> class [[nodiscard]] TScopeGuard {
public:
    explicit TScopeGuard(F cleanup) : FCleanup(std::move(cleanup)) {}
    ~TScopeGuard()
    {
        if (FActive)
            FCleanup();
    }
    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;

    // The clean-up does not run.
    void Dismiss() noexcept { FActive = false; }

private:
    F FCleanup;
    bool FActive = true;
};

template <typename F> [[nodiscard]] TScopeGuard<F> ScopeExit(F cleanup)
{
    return TScopeGuard<F>(std::move(cleanup));
}

}  // namespace rtl
