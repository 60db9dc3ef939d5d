#include "platform/rtl/sysinfo.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/statvfs.h>
#include <sys/sysinfo.h>

namespace rtl {

namespace {

// "MemAvailable:" of /proc/meminfo in bytes, or 0 when missing.
uint64_t MemAvailable()
{
    FILE* f = std::fopen("/proc/meminfo", "re");
    if (!f)
        return 0;
    char line[256];
    uint64_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long v;
        if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
            kb = v;
            break;
        }
    }
    std::fclose(f);
    return kb * 1024u;
}

}  // namespace

namespace {

uint64_t ReadFreePhysicalMemory()
{
    if (uint64_t available = MemAvailable())
        return available;
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        return 0;
    return (static_cast<uint64_t>(si.freeram) + si.bufferram) * si.mem_unit;
}

}  // namespace

uint64_t GetFreePhysicalMemory()
{
    // The figure is read again at most every 100 ms: the engine asks for it
    // whenever it sets up a cache (each table it opens), and reading the
    // kernel's text costs more than opening a small table.
    static std::mutex mutex;
    static std::chrono::steady_clock::time_point readAt;
    static uint64_t value = 0;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(mutex);
    if (value == 0 || now - readAt >= std::chrono::milliseconds(100)) {
        value = ReadFreePhysicalMemory();
        readAt = now;
    }
    return value;
}

uint64_t GetTotalPhysicalMemory()
{
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        return 0;
    return static_cast<uint64_t>(si.totalram) * si.mem_unit;
}

int64_t DiskFree(const std::string& path)
{
    struct statvfs st;
    if (statvfs(path.c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

}  // namespace rtl
