// links: engine_codec engine_base rtl ZLIB::ZLIB BZip2::BZip2
// Buffer compression and the compressed BLOB stream on invoice-like text.
// Every wrapper benchmark also times the same zlib or libbz2 call made
// directly, and reports "vs_direct" = wrapper time / direct time (1.00 means
// no overhead).  Throughput is in bytes of plain text per second.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/codec/compressed_blob_stream.h"
#include "engine/codec/compression.h"
#include "engine/codec/crc32.h"

namespace {

using engine::TDIZCompressionAlgorithm;
using Clock = std::chrono::steady_clock;

// Keeps one growing text for the whole process. A larger request rebuilds it from the same seed,
// which may move the buffer, so a pointer taken earlier must not be used after such a call. A
// smaller request gets the longer text back, so callers must use their own size and not
// text.size().
const std::vector<uint8_t>& InvoiceText(size_t size)
{
    static std::vector<uint8_t> text;
    if (text.size() < size) {
        static const char* const customers[] = {"Mueller & Soehne GmbH", "Baeckerei Schmidt", "Autohaus Weber KG",
                                                "Praxis Dr. Fischer", "Gaertnerei Wagner"};
        static const char* const articles[] = {"Beratung (Stunden)", "Schrauben M6 verzinkt",  "Wartungsvertrag",
                                               "Montage vor Ort",    "Versandkostenpauschale", "Kabel NYM 3x1,5"};
        // The fixed seed gives the same text in every run, which keeps compression ratios
        // comparable.
        std::mt19937 rng(2026);
        text.clear();
        text.reserve(size + 256);
        int invoice = 1000;
        // Only whole invoices are added, so the text usually ends somewhat past the requested
        // size.
        while (text.size() < size) {
            std::string block = "Rechnung Nr. " + std::to_string(++invoice) + "\nKunde: " + customers[rng() % 5] +
                                "\nDatum: " + std::to_string(1 + rng() % 28) + ".0" + std::to_string(1 + rng() % 9) +
                                ".2026\n";
            const int positions = 1 + int(rng() % 8);
            for (int p = 1; p <= positions; ++p) {
                const int qty = 1 + int(rng() % 50);
                const int cents = 100 + int(rng() % 20000);
                block += "Pos. " + std::to_string(p) + "  " + articles[rng() % 6] + "  " + std::to_string(qty) + " x " +
                         std::to_string(cents / 100) + "," + std::to_string(cents % 100) + " EUR  MwSt 19 %\n";
            }
            block += "Zahlbar innerhalb von 14 Tagen ohne Abzug.\n\n";
            text.insert(text.end(), block.begin(), block.end());
        }
    }
    return text;
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The direct library calls.  Like the wrappers, each writes into a freshly
// allocated C-heap buffer (the wrappers hand out new buffers, so the page
// faults of fresh memory belong to both sides).
double DirectCompress(TDIZCompressionAlgorithm alg, int mode, const uint8_t* in, size_t n, std::vector<uint8_t>& keep)
{
    // The allocation is timed along with the library call; the copy into keep and the free come
    // after the time is taken.
    auto t0 = Clock::now();
    // Room for input that grows when compressed. 1 MiB gets 1,048,576 + 104,857 + 600 = 1,154,033
    // bytes.
    size_t cap = n + n / 10 + 600;
    auto* out = static_cast<uint8_t*>(std::malloc(cap));
    size_t produced;
    if (alg == TDIZCompressionAlgorithm::acaZLIB) {
        // In and out value: the capacity goes in and the compressed length comes back, which is
        // what keep.assign copies.
        uLongf len = uLongf(cap);
        compress2(out, &len, in, uLong(n), mode);
        produced = len;
    } else {
        unsigned len = unsigned(cap);
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out), &len,
                                 const_cast<char*>(reinterpret_cast<const char*>(in)), unsigned(n), mode, 0, 0);
        produced = len;
    }
    const double t = Seconds(t0, Clock::now());
    keep.assign(out, out + produced);
    std::free(out);
    return t;
}

// n must be the exact size of the plain text, because the output buffer is allocated with just
// that many bytes.
double DirectDecompress(TDIZCompressionAlgorithm alg, const std::vector<uint8_t>& in, size_t n)
{
    auto t0 = Clock::now();
    auto* out = static_cast<uint8_t*>(std::malloc(n));
    if (alg == TDIZCompressionAlgorithm::acaZLIB) {
        uLongf len = uLongf(n);
        uncompress(out, &len, in.data(), uLong(in.size()));
    } else {
        unsigned len = unsigned(n);
        BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out), &len,
                                   const_cast<char*>(reinterpret_cast<const char*>(in.data())), unsigned(in.size()), 0,
                                   0);
    }
    // Makes the decoded buffer count as used, so that the work before the free cannot be dropped.
    benchmark::DoNotOptimize(out);
    std::free(out);
    return Seconds(t0, Clock::now());
}

// Wrapper and direct call alternate within each iteration, so both meet much the same machine
// conditions. Only the wrapper's time is reported as the iteration's time; the direct time goes
// into the ratio alone.
void BM_Compress(benchmark::State& state)
{
    const auto alg = TDIZCompressionAlgorithm(state.range(0));
    const int mode = int(state.range(1));
    // The argument is in MiB: 64 becomes 67,108,864 bytes.
    const size_t size = size_t(state.range(2)) << 20;
    const uint8_t* in = InvoiceText(size).data();
    // The direct functions treat whatever is not zlib as bzip2, so PPM must not reach them; its
    // rows carry no "vs_direct".
    const bool direct = alg != TDIZCompressionAlgorithm::acaPPM;
    double wrapper = 0, library = 0;
    int32_t outSize = 0;
    std::vector<uint8_t> scratch;
    for (auto _ : state) {
        void* out = nullptr;
        auto t0 = Clock::now();
        engine::CompressBuffer(alg, uint8_t(mode), in, int32_t(size), out, outSize);
        const double t = Seconds(t0, Clock::now());
        // The wrapper hands over a malloc'ed buffer that the caller has to free; this happens
        // outside the timed span.
        std::free(out);
        wrapper += t;
        state.SetIterationTime(t);
        if (direct)
            library += DirectCompress(alg, mode, in, size, scratch);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    // Compressed size in percent of the plain size: 262,144 bytes from 1 MiB gives 25.
    state.counters["ratio_pct"] = 100.0 * double(outSize) / double(size);
    if (direct)
        state.counters["vs_direct"] = wrapper / library;
}

// The input is compressed once by the wrapper before the loop, and both sides then decode the same
// bytes. The direct side therefore relies on CompressBuffer producing a plain zlib or bzip2 stream
// with no header of its own.
void BM_Decompress(benchmark::State& state)
{
    const auto alg = TDIZCompressionAlgorithm(state.range(0));
    const int mode = int(state.range(1));
    const size_t size = size_t(state.range(2)) << 20;
    const uint8_t* in = InvoiceText(size).data();
    void* packed = nullptr;
    int32_t packedSize = 0;
    if (!engine::CompressBuffer(alg, uint8_t(mode), in, int32_t(size), packed, packedSize)) {
        state.SkipWithError("compression failed");
        return;
    }
    const std::vector<uint8_t> coded(static_cast<uint8_t*>(packed), static_cast<uint8_t*>(packed) + packedSize);
    std::free(packed);
    const bool direct = alg != TDIZCompressionAlgorithm::acaPPM;
    double wrapper = 0, library = 0;
    for (auto _ : state) {
        void* out = nullptr;
        // Carries the expected plain size into the call, so it is set anew for each iteration.
        int32_t outSize = int32_t(size);
        auto t0 = Clock::now();
        engine::DecompressBuffer(alg, coded.data(), int32_t(coded.size()), out, outSize);
        const double t = Seconds(t0, Clock::now());
        std::free(out);
        wrapper += t;
        state.SetIterationTime(t);
        if (direct)
            library += DirectDecompress(alg, coded, size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    if (direct)
        state.counters["vs_direct"] = wrapper / library;
}

// Writes or reads a whole BLOB through the compressed BLOB stream (zlib,
// default block size of the mode) against the same zlib calls made directly.
//
// Writing: the stream takes each block's CRC32, compresses it through
// CompressBuffer and writes header and data into a memory holder; the direct
// side compresses the same blocks with compress2 into fresh buffers.
//
// Reading: the stream reads each block's compressed bytes from the holder,
// decodes them and checks size and CRC32; the direct side only inflates each
// block from memory straight into its place in the output ("vs_direct"), and
// in "vs_direct_crc" also takes zlib's own crc32 over each decoded block, the
// check that the stored format asks every reader to make.
void BM_BLOBStream(benchmark::State& state)
{
    // The engine's streams are used below and the manager is a global, so it is created only if
    // nothing in the process has done so yet.
    if (engine::EngineMemoryManager == nullptr)
        engine::CreateEngineMemoryManager();
    const int mode = int(state.range(0));
    const size_t size = size_t(state.range(1)) << 20;
    const bool reading = state.range(2) != 0;
    const uint8_t* in = InvoiceText(size).data();
    // The direct side cuts its input at this same size; with other blocks, zlib would do different
    // work and the ratio would compare unlike things.
    const int32_t blockSize = engine::DefaultBLOBBlockSizeForMode(uint8_t(mode));
    // Starts zeroed with only algorithm and mode filled in. The write benchmark uses it for every
    // new stream, while reading needs the descriptor that a finished write returns.
    engine::TDIZBLOBDescriptor fresh {};
    fresh.CompressionAlgorithm = uint8_t(TDIZCompressionAlgorithm::acaZLIB);
    fresh.CompressionMode = uint8_t(mode);
    std::vector<uint8_t> plain(size);
    double stream = 0, library = 0, check = 0;
    std::vector<std::vector<uint8_t>> blocks;
    // The last block takes what is left: 1 MiB in blocks of 300,000 bytes would end with one of
    // 148,576. These blocks feed the direct side when reading.
    for (size_t at = 0; at < size; at += size_t(blockSize)) {
        std::vector<uint8_t> b;
        DirectCompress(TDIZCompressionAlgorithm::acaZLIB, mode, in + at, std::min(size - at, size_t(blockSize)), b);
        blocks.push_back(std::move(b));
    }
    engine::TDIZMemoryStream stored;
    engine::TDIZBLOBDescriptor descriptor;
    {
        // Writes the BLOB once, untimed, as input for the read iterations. The descriptor is
        // fetched while the stream still exists, and the holder outlives the block because the
        // readers open it again.
        engine::TDIZCompressedBLOBStream blob(stored, fresh, true, false);
        blob.Write(in, int64_t(size));
        descriptor = blob.BLOBDescriptor();
    }
    for (auto _ : state) {
        double t;
        if (reading) {
            // A new stream per iteration over the same holder, built before the clock starts.
            engine::TDIZCompressedBLOBStream blob(stored, descriptor, false, false);
            auto t0 = Clock::now();
            blob.Read(plain.data(), int64_t(size));
            t = Seconds(t0, Clock::now());
            // Has to come before the direct side runs, which inflates into the same buffer and
            // would hide a wrong result. It lies outside the timed span.
            if (std::memcmp(plain.data(), in, size) != 0) {
                state.SkipWithError("the stream read other bytes");
                return;
            }
        } else {
            engine::TDIZMemoryStream holder;
            engine::TDIZCompressedBLOBStream blob(holder, fresh, true, false);
            auto t0 = Clock::now();
            blob.Write(in, int64_t(size));
            t = Seconds(t0, Clock::now());
        }
        stream += t;
        state.SetIterationTime(t);
        size_t at = 0;
        uint32_t crcs = 0;
        for (const auto& b : blocks) {
            const size_t n = std::min(size - at, size_t(blockSize));
            auto t0 = Clock::now();
            if (reading) {
                uLongf len = uLongf(n);
                // The blocks are inflated end to end, at moving on by each block's plain size, so
                // the output is again the whole text.
                uncompress(plain.data() + at, &len, b.data(), uLong(b.size()));
                auto t1 = Clock::now();
                // The checksums are gathered in one value that is marked as used later, so their
                // calculation cannot be optimized away.
                crcs ^= uint32_t(crc32_z(0, plain.data() + at, len));
                // This span also lies inside the one added to library below, so the checksum time
                // is counted in both sums until it is taken out after the loop.
                check += Seconds(t1, Clock::now());
            } else {
                std::vector<uint8_t> out;
                DirectCompress(TDIZCompressionAlgorithm::acaZLIB, mode, in + at, n, out);
                benchmark::DoNotOptimize(out.data());
            }
            library += Seconds(t0, Clock::now());
            at += n;
        }
        benchmark::DoNotOptimize(crcs);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    if (reading) {
        // Leaves inflating alone in library, which the "vs_direct" line below depends on. With 10
        // s in total and 1 s of it checksums, library becomes 9: "vs_direct" divides by 9 and
        // "vs_direct_crc" by 10.
        library -= check;
        state.counters["vs_direct_crc"] = stream / (library + check);
    }
    state.counters["vs_direct"] = stream / library;
}

// The engine's CRC32 through each kernel this processor has (0 portable,
// zlib's table code; 1 PCLMULQDQ on 128-bit registers; 2 VPCLMULQDQ on
// 512-bit, 3 on 256-bit registers), with "vs_portable" = kernel time /
// portable time.
void BM_CRC32(benchmark::State& state)
{
    const auto kernel = engine::TCRC32Kernel(state.range(0));
    const size_t size = size_t(state.range(1));
    // Asked before the kernel is first called, since its instructions would fault on a processor
    // that lacks them.
    if (!engine::CRC32KernelAvailable(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    const uint8_t* in = InvoiceText(size).data();
    double own = 0, portable = 0;
    uint32_t sink = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        sink ^= engine::CalculateCRC32With(kernel, 0, in, int64_t(size));
        // One clock reading ends the kernel's span and starts the portable one, so the two calls
        // run back to back on the same bytes.
        auto t1 = Clock::now();
        sink ^= engine::CalculateCRC32Portable(0, in, int64_t(size));
        auto t2 = Clock::now();
        own += Seconds(t0, t1);
        portable += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    // Below 1 the kernel is faster than the table code: 0.1 means a tenth of its time.
    state.counters["vs_portable"] = own / portable;
}

// Registers 8 pairs of algorithm and mode at 2 sizes, 16 cases for each benchmark it is applied
// to. The argument order must match what BM_Compress and BM_Decompress read from range(0) to
// range(2).
void Codecs(benchmark::internal::Benchmark* b)
{
    const struct {
        TDIZCompressionAlgorithm alg;
        std::vector<int> modes;
    } table[] = {{TDIZCompressionAlgorithm::acaZLIB, {1, 6, 9}},
                 {TDIZCompressionAlgorithm::acaBZIP, {1, 9}},
                 {TDIZCompressionAlgorithm::acaPPM, {1, 5, 9}}};
    for (const auto& row : table)
        for (int mode : row.modes)
            for (int mb : {1, 64})
                b->Args({int64_t(row.alg), mode, mb});
    b->ArgNames({"alg", "mode", "MB"})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_Compress)->Apply(Codecs);
BENCHMARK(BM_Decompress)->Apply(Codecs);
BENCHMARK(BM_BLOBStream)
    ->ArgsProduct({{1, 6}, {1, 64}, {0}})
    ->ArgNames({"mode", "MB", "read"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
// Reading is registered apart from writing only to get more iterations, as inflating is much
// quicker than deflating.
BENCHMARK(BM_BLOBStream)
    ->ArgsProduct({{1, 6}, {1, 64}, {1}})
    ->ArgNames({"mode", "MB", "read"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
// The sizes run from 20 bytes to 64 MiB, since a kernel's gain depends on the length. No iteration
// count is fixed, so the library picks one to suit each size.
BENCHMARK(BM_CRC32)
    ->ArgsProduct({{0, 1, 3, 2}, {20, 76, 4096, 1 << 19, 64 << 20}})
    ->ArgNames({"kernel", "bytes"})
    ->UseManualTime();

}  // namespace
