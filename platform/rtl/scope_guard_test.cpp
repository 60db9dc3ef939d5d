/*
 * Checks the scope guard by letting clean-ups and bodies append to one log, whose text then shows
 * both whether a clean-up ran and in which order.
 */
#include "platform/rtl/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The clean-up runs once however the scope is left, and not at all when
// dismissed.
TEST(ScopeGuard, RunsOnceOnEveryWayOutUnlessDismissed)
{
    std::string log;
    {
        auto g = rtl::ScopeExit([&] { log += "end;"; });
        log += "body;";
    }
    EXPECT_EQ(log, "body;end;");

    log.clear();
    // One lambda covers both ways out; the early call must log "end;" without "rest;".
    auto returnsEarly = [&](bool early) {
        auto g = rtl::ScopeExit([&] { log += "end;"; });
        if (early)
            return 1;
        log += "rest;";
        return 2;
    };
    EXPECT_EQ(returnsEarly(true), 1);
    EXPECT_EQ(log, "end;");

    log.clear();
    EXPECT_THROW(
        {
            auto g = rtl::ScopeExit([&] { log += "end;"; });
            throw std::runtime_error("failed");
        },
        std::runtime_error);
    EXPECT_EQ(log, "end;");

    log.clear();
    {
        auto g = rtl::ScopeExit([&] { log += "undo;"; });
        log += "work;";
        // Dismissed as the last step, as a rollback would be after its work succeeded.
        g.Dismiss();
    }
    EXPECT_EQ(log, "work;");
}

}  // namespace
