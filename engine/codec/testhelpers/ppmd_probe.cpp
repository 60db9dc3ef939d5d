// Checks our PPMd streams against the archive decoder of Debian's unar, used
// as a black box, and finds where the two models part.
//
//   ppmd_probe diff MODE FILE        code FILE, decode it with unar, report the
//                                    first byte that differs
//   ppmd_probe agree MODE FILE [N]   the first byte (of the first N) at which
//                                    unar's coder state no longer equals ours
//   ppmd_probe edges MODE FILE K     our model before byte K, and the interval
//                                    of byte K in our model and in unar's
//   ppmd_probe map MODE FILE K A B   every change of the decoded byte K between
//                                    fractions A and B, ours and unar's
//   ppmd_probe watch MODE FILE K R   every change of the context at heap
//                                    offset R while K bytes are coded
//   ppmd_probe point MODE FILE K F   the byte unar decodes at fraction F
//                                    (0..1) of the range before byte K
//
// The probes work like this: the stream codes the first K bytes and then
// puts the decoder's code register at a chosen point of the coder's range.
// At the very top of the range every decision is an escape, so a decoder
// whose (low, range) still equals ours ends cleanly after K bytes; at a
// point inside, it decodes byte K as the symbol whose interval holds that
// point, which bisection turns into the symbol's interval edges.
#include "engine/codec/ppmd.h"
#include "engine/codec/testhelpers/pmd_archive.h"
#include "engine/codec/testhelpers/ppmd_probes.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using engine::PPMModeParameters;

std::string gDir;
int gOrder = 0;
int gMemory = 0;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The stream after its 4-byte header, in the archive format unar reads.
std::string RunUnar(const std::vector<uint8_t>& coded)
{
    const std::string name = "x.out";
    const std::string archive = PmdArchive(coded, name);
    std::filesystem::remove_all(gDir + "/o");
    std::ofstream(gDir + "/a.pmd", std::ios::binary) << archive;
    std::system(("unar -q -f -o '" + gDir + "/o' '" + gDir + "/a.pmd' >/dev/null 2>&1").c_str());
    return ReadFile(gDir + "/o/" + name);
}

// Byte k as decoded at fraction f (x 2^32) of the range before it; -1 for
// none.  The 0xFF padding keeps unar decoding until it meets an escape out
// of every context.
int UnarAt(const std::string& text, int32_t k, uint32_t f)
{
    std::string out = RunUnar(engine::PPMProbeStream(text.data(), k, gOrder, gMemory, f, 200000));
    return out.size() > size_t(k) ? uint8_t(out[size_t(k)]) : -1;
}

bool Agrees(const std::string& text, int32_t k)
{
    std::string out = RunUnar(engine::PPMProbeStream(text.data(), k, gOrder, gMemory, 0xFFFFFFFFu, 40));
    return out == text.substr(0, size_t(k));
}

// The smallest fraction in [lo, hi] at which pred holds, pred being false at
// lo - 1 and monotone.
template <class Pred> uint64_t Bisect(uint64_t lo, uint64_t hi, Pred pred)
{
    while (lo < hi) {
        uint64_t mid = (lo + hi) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

int OursAt(const std::string& text, int32_t k, uint32_t f)
{
    std::vector<uint8_t> coded = engine::PPMProbeStream(text.data(), k, gOrder, gMemory, f, 200000);
    std::string out = engine::PPMDecodePrefix(coded.data(), int32_t(coded.size()), k + 1);
    return out.size() > size_t(k) ? uint8_t(out[size_t(k)]) : -1;
}

// Every point in [a, b] where the decoded byte changes.  Each symbol owns
// one run of the range, so equal bytes at both ends mean no change between.
template <class At>
void Changes(uint64_t a, int sa, uint64_t b, int sb, At at, std::vector<std::pair<uint64_t, int>>& out)
{
    if (sa == sb)
        return;
    if (b - a == 1) {
        out.push_back({b, sb});
        return;
    }
    uint64_t m = (a + b) / 2;
    int sm = at(m);
    Changes(a, sa, m, sm, at, out);
    Changes(m, sm, b, sb, at, out);
}

int Usage()
{
    std::fprintf(stderr, "usage: ppmd_probe diff|agree|edges|point MODE FILE [K [F]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    const std::string cmd = argv[1];
    // MODE is a compression mode, or ORDER:MEGABYTES.
    PPMModeParameters p {};
    if (const char* colon = std::strchr(argv[2], ':')) {
        p.MaxOrder = std::atoi(argv[2]);
        p.MemoryMB = std::atoi(colon + 1);
        if (p.MaxOrder < 2 || p.MaxOrder > 16 || p.MemoryMB < 1 || p.MemoryMB > 256)
            return Usage();
    } else if (!engine::PPMParametersForMode(std::atoi(argv[2]), p)) {
        return Usage();
    }
    gOrder = p.MaxOrder;
    gMemory = p.MemoryMB;
    const std::string text = ReadFile(argv[3]);
    gDir = std::filesystem::temp_directory_path().string() + "/ppmd_probe." + std::to_string(getpid());
    std::filesystem::create_directories(gDir);
    int rc = 0;

    if (cmd == "diff") {
        std::vector<uint8_t> coded(size_t(engine::PPMCompressBound(int32_t(text.size()))));
        int32_t n = engine::PPMCompressBuffer(text.data(), int32_t(text.size()), coded.data(), gOrder, gMemory);
        if (n <= 0) {
            std::printf("not coded\n");
            return 1;
        }
        coded.resize(size_t(n));
        std::string out = RunUnar(coded);
        size_t i = 0;
        while (i < out.size() && i < text.size() && out[i] == text[i])
            ++i;
        if (i == text.size() && out.size() == text.size())
            std::printf("exact: %zu bytes, coded %d\n", text.size(), n);
        else
            std::printf("differs at %zu (unar gave %zu bytes of %zu)\n", i, out.size(), text.size());
        rc = out == text ? 0 : 1;
    } else if (cmd == "agree") {
        int32_t n = argc > 4 ? std::atoi(argv[4]) : int32_t(text.size());
        if (Agrees(text, n)) {
            std::printf("agrees through %d bytes\n", n);
        } else {
            int32_t lo = 0, hi = n;  // agrees at lo, not at hi
            while (hi - lo > 1) {
                int32_t mid = lo + (hi - lo) / 2;
                (Agrees(text, mid) ? lo : hi) = mid;
            }
            std::printf("first byte coded differently: %d (0x%02X)\n", lo, uint8_t(text[size_t(lo)]));
            rc = 1;
        }
    } else if (cmd == "edges" && argc > 4) {
        const int32_t k = std::atoi(argv[4]);
        const int sym = uint8_t(text[size_t(k)]);
        std::printf("%s", engine::PPMDescribeModel(text.data(), k, gOrder, gMemory).c_str());
        uint64_t lo = 0, hi = 0;
        if (!engine::PPMSymbolInterval(text.data(), k, gOrder, gMemory, lo, hi)) {
            std::printf("interval not computable\n");
            return 1;
        }
        std::printf("byte %d = 0x%02X, ours [%.9f, %.9f) width %.9f\n", k, sym, lo / 4294967296.0, hi / 4294967296.0,
                    (hi - lo) / 4294967296.0);
        uint64_t mid = (lo + hi) / 2;
        int at = UnarAt(text, k, uint32_t(mid));
        if (at != sym) {
            std::printf("unar decodes 0x%02X at our midpoint\n", at);
            return 1;
        }
        uint64_t ulo = Bisect(0, mid, [&](uint64_t f) { return UnarAt(text, k, uint32_t(f)) == sym; });
        uint64_t uhi = Bisect(mid, 0xFFFFFFFFu, [&](uint64_t f) { return UnarAt(text, k, uint32_t(f)) != sym; });
        std::printf("unar [%.9f, %.9f) width %.9f, width ratio unar/ours %.6f\n", ulo / 4294967296.0,
                    uhi / 4294967296.0, (uhi - ulo) / 4294967296.0, double(uhi - ulo) / double(hi - lo));
    } else if (cmd == "map" && argc > 6) {
        const int32_t k = std::atoi(argv[4]);
        const uint64_t a = uint64_t(std::atof(argv[5]) * 4294967296.0);
        const uint64_t b = std::min<uint64_t>(uint64_t(std::atof(argv[6]) * 4294967296.0), 0xFFFFFFFFu);
        auto show = [&](const char* who, auto at) {
            std::vector<std::pair<uint64_t, int>> ch;
            int sa = at(a);
            Changes(a, sa, b, at(b), at, ch);
            std::printf("%s: %.9f %02X", who, a / 4294967296.0, sa);
            uint64_t last = a;
            for (auto& c : ch) {
                std::printf(" |%.6f| %.9f %02X", (c.first - last) / 4294967296.0, c.first / 4294967296.0, c.second);
                last = c.first;
            }
            std::printf("\n");
        };
        show("ours", [&](uint64_t f) { return OursAt(text, k, uint32_t(f)); });
        show("unar", [&](uint64_t f) { return UnarAt(text, k, uint32_t(f)); });
    } else if (cmd == "watch" && argc > 5) {
        std::printf("%s", engine::PPMWatchContext(text.data(), std::atoi(argv[4]), gOrder, gMemory,
                                                  uint32_t(std::strtoul(argv[5], nullptr, 10)))
                              .c_str());
    } else if (cmd == "point" && argc > 5) {
        const int32_t k = std::atoi(argv[4]);
        const uint32_t f = uint32_t(std::atof(argv[5]) * 4294967296.0);
        int u = UnarAt(text, k, f);
        int o = OursAt(text, k, f);
        std::printf("unar 0x%02X ours 0x%02X\n", u, o);
    } else {
        rc = Usage();
    }
    std::filesystem::remove_all(gDir);
    return rc;
}
