// Memory and disk figures of the machine.
#pragma once

#include <cstdint>
#include <string>

namespace rtl {

// Physical memory available to new allocations without swapping, in bytes:
// the kernel's "available" estimate (free memory plus reclaimable cache),
// or, on kernels without it, free plus buffer memory.  Read again at most
// every 100 ms.  Thread-safe.
uint64_t GetFreePhysicalMemory();
// Installed physical memory in bytes.
uint64_t GetTotalPhysicalMemory();
// Bytes available to the calling user on the file system holding path;
// -1 when path cannot be examined.
int64_t DiskFree(const std::string& path);

}  // namespace rtl
