// Helpers shared by the storage tests: a scratch folder, a clock that only
// moves when slept on, and an independent reader of the file layout.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/storage_support.h"

#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

namespace storage_test {

// A helper program of the tests run as a process of its own: commands go to
// its standard input one per line, each answer is one line of its output.
class HelperProcess {
public:
    explicit HelperProcess(const char* program)
    {
        // A helper that died shows as a missing answer, not as a test
        // program killed by its next command.
        ::signal(SIGPIPE, SIG_IGN);
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            std::abort();
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::execl(program, program, (char*)nullptr);
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        FIn = ::fdopen(toChild[1], "w");
        FOut = ::fdopen(fromChild[0], "r");
    }
    ~HelperProcess()
    {
        Kill();
        if (FIn)
            ::fclose(FIn);
        if (FOut)
            ::fclose(FOut);
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    void Send(const std::string& command)
    {
        std::fprintf(FIn, "%s\n", command.c_str());
        std::fflush(FIn);
    }
    std::string Answer()
    {
        char buf[4096];
        if (!std::fgets(buf, sizeof buf, FOut))
            return "<no answer>";
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }
    std::string Cmd(const std::string& command)
    {
        Send(command);
        return Answer();
    }
    void Kill()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        FPid = -1;
    }

private:
    pid_t FPid = -1;
    FILE* FIn = nullptr;
    FILE* FOut = nullptr;
};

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
    explicit ScratchDir(const std::string& base = "/tmp")
    {
        std::string tmpl = base + "/ostrafin-storageXXXXXX";
        if (!::mkdtemp(tmpl.data()))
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

// The bytes of a gzip file (empty when it cannot be opened).
inline std::vector<uint8_t> ReadGzip(const std::string& path)
{
    std::vector<uint8_t> out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f)
        return out;
    uint8_t buf[8192];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;)
        out.insert(out.end(), buf, buf + n);
    gzclose(f);
    return out;
}

// Little-endian reads written here independently of the engine's packing.
inline uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}
inline int32_t I32(const std::vector<uint8_t>& b, size_t at)
{
    return int32_t(U32(b, at));
}
inline uint16_t U16(const std::vector<uint8_t>& b, size_t at)
{
    return uint16_t(b.at(at) | b.at(at + 1) << 8);
}

template <class F> int ExpectDIZ(F&& f)
{
    try {
        f();
    } catch (const engine::EDIZException& e) {
        return e.NativeError;
    }
    return 0;
}

}  // namespace storage_test
