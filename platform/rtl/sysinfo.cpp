#include "platform/rtl/sysinfo.h"

#include <cstdio>
#include <cstring>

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

uint64_t GetFreePhysicalMemory()
{
    if (uint64_t available = MemAvailable())
        return available;
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        return 0;
    return (static_cast<uint64_t>(si.freeram) + si.bufferram) * si.mem_unit;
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
