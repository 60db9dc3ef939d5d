/*
 * Queries the running machine, so memory and free space are held only to bounds, while a missing
 * path must give exactly -1.
 */
#include "platform/rtl/sysinfo.h"

#include <gtest/gtest.h>

namespace {

TEST(SysInfo, MemoryAndDiskFiguresArePlausible)
{
    uint64_t total = rtl::GetTotalPhysicalMemory();
    uint64_t available = rtl::GetFreePhysicalMemory();
    EXPECT_GT(total, 0u);
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, total);

    EXPECT_GE(rtl::DiskFree(::testing::TempDir()), 0);
    EXPECT_EQ(rtl::DiskFree("/no/such/folder/anywhere"), -1);
}

}  // namespace
