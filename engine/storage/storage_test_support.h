// Helpers shared by the storage tests: a scratch folder, a clock that only
// moves when slept on, and an independent reader of the file layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/storage_support.h"

namespace storage_test {

class CountingWaits : public engine::WaitServices {
public:
    uint64_t NowMs() override { return Now; }
    void SleepMs(uint32_t ms) override
    {
        ++Sleeps;
        SleptMs += ms;
        Now += ms;
        if (OnSleep)
            OnSleep();
    }
    uint32_t RandomBelow(uint32_t below) override
    {
        Seed = Seed * 6364136223846793005ull + 1442695040888963407ull;
        return below ? uint32_t((Seed >> 33) % below) : 0;
    }
    uint64_t Now = 1000;
    uint64_t Sleeps = 0;
    uint64_t SleptMs = 0;
    uint64_t Seed = 12345;
    std::function<void()> OnSleep;
};

class ScratchDir {
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/ostrafin-storageXXXXXX";
        if (!::mkdtemp(tmpl))
            std::abort();
        Path = tmpl;
    }
    ~ScratchDir() { std::filesystem::remove_all(Path); }
    std::string File(const std::string& name) const { return Path + "/" + name; }
    std::string Path;
};

inline std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Little-endian reads written here independently of the engine's packing.
inline uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}
inline int32_t I32(const std::vector<uint8_t>& b, size_t at) { return int32_t(U32(b, at)); }
inline uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }

template <class F>
int ExpectDIZ(F&& f)
{
    try {
        f();
    } catch (const engine::EDIZException& e) {
        return e.NativeError;
    }
    return 0;
}

}  // namespace storage_test
