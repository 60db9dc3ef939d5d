#include "engine/storage/storage_support.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <zlib.h>

namespace engine {

namespace {

std::string NativeSuffix(int code)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, " - Native error: %.5d", code);
    return buf;
}

bool TryFormat(const char* text, std::initializer_list<MsgArg> args, std::string* out)
{
    auto it = args.begin();
    for (const char* p = text; *p; ++p) {
        if (*p != '%') {
            out->push_back(*p);
            continue;
        }
        char c = p[1];
        if (c == '%') {
            out->push_back('%');
            ++p;
            continue;
        }
        if (c != 'd' && c != 's')
            return false;
        if (it == args.end())
            return false;
        if (c == 'd') {
            const int64_t* v = std::get_if<int64_t>(&*it);
            if (!v)
                return false;
            *out += std::to_string(*v);
        } else {
            const std::string* v = std::get_if<std::string>(&*it);
            if (!v)
                return false;
            *out += *v;
        }
        ++it;
        ++p;
    }
    return it == args.end();
}

class RealWaits : public WaitServices {
public:
    RealWaits() : FGen(std::random_device{}()) {}
    uint64_t TickMs() override
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    uint32_t Random(uint32_t below) override
    {
        if (below == 0)
            return 0;
        std::lock_guard<std::mutex> g(FMutex);
        return std::uniform_int_distribution<uint32_t>(0, below - 1)(FGen);
    }

private:
    std::mutex FMutex;
    std::mt19937 FGen;
};

}  // namespace

EDIZException::EDIZException(int nativeError, const std::string& message)
    : rtl::Exception(message + NativeSuffix(nativeError)), FNativeError(nativeError)
{
}

std::string FormatMsg(const char* text, std::initializer_list<MsgArg> args)
{
    std::string out;
    if (TryFormat(text, args, &out))
        return out;
    return std::string(text) + " Arguments are invalid!";
}

void RaiseDIZ(int code, const char* text, std::initializer_list<MsgArg> args)
{
    throw EDIZException(code, FormatMsg(text, args));
}

uint32_t CalculateCRC32(uint32_t crc, const void* buffer, int64_t size)
{
    static const auto table = [] {
        struct T {
            uint32_t v[256];
        } t;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.v[i] = c;
        }
        return t;
    }();
    if (!buffer || size <= 0)
        return crc;
    const auto* p = static_cast<const uint8_t*>(buffer);
    for (int64_t i = 0; i < size; ++i)
        crc = table.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool CompressBuffer(TDIZCompressionAlgorithm algorithm, int mode, const void* in, int32_t inSize,
                    std::string& out)
{
    out.clear();
    if (algorithm != acaZLIB || inSize <= 0 || !in || mode < 0 || mode > 9)
        return false;
    uLongf size = compressBound(uLong(inSize));
    out.resize(size);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, static_cast<const Bytef*>(in), uLong(inSize), mode) !=
        Z_OK) {
        out.clear();
        return false;
    }
    out.resize(size);
    return size > 0;
}

bool DecompressBuffer(TDIZCompressionAlgorithm algorithm, const void* in, int32_t inSize, std::string& out,
                      int32_t& outSize)
{
    out.clear();
    if (algorithm != acaZLIB || inSize <= 0 || !in || outSize < 0) {
        outSize = 0;
        return false;
    }
    // Room for one byte more than expected shows a content that is longer
    // than its recorded size.
    uLongf size = uLongf(outSize) + 1;
    out.resize(size);
    int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size, static_cast<const Bytef*>(in), uLong(inSize));
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
        out.clear();
        outSize = 0;
        return false;
    }
    out.resize(size);
    outSize = int32_t(size);
    return size > 0;
}

WaitServices& SystemWaits()
{
    static RealWaits waits;
    return waits;
}

}  // namespace engine
