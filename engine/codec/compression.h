// Buffer compression for BLOB blocks and the engine's internal table files:
// one pair of routines that dispatches to zlib, bzip2 or the PPMd coder, the
// thin library wrappers under them, the algorithm lookup by name and the
// process-wide compression lock.
//
// Output buffers handed out here are blocks of the C heap (malloc); the
// caller releases them with free().
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/base/engine_types.h"
#include "platform/rtl/exceptions.h"

namespace engine {

// Errors of the library wrappers.  CompressBuffer and DecompressBuffer catch
// them; they only reach callers of the wrappers themselves.
using CodecErrorBase = rtl::Exception;
RTL_DECLARE_EXCEPTION(EZlibError, CodecErrorBase)
RTL_DECLARE_EXCEPTION(ECompressionError, EZlibError)
RTL_DECLARE_EXCEPTION(EBZip2Error, CodecErrorBase)
RTL_DECLARE_EXCEPTION(EBZCompressionError, EBZip2Error)
RTL_DECLARE_EXCEPTION(EBZDecompressionError, EBZip2Error)

// Compresses InSize bytes of InBuf with Algorithm at Mode (zlib level 0-9,
// bzip2 block size 1-9, PPMd mode 1-9).  OutSize is set to 0 first.  False
// for acaNone, an empty input, a bad mode or any failure of the library (no
// exception escapes); then OutBuf is null.  On true OutBuf holds OutSize
// bytes.
bool CompressBuffer(TDIZCompressionAlgorithm Algorithm, uint8_t Mode, const void* InBuf, int32_t InSize, void*& OutBuf,
                    int32_t& OutSize);

// Decompresses InSize bytes of InBuf.  On entry OutSize is the expected
// uncompressed size (0 when unknown; PPMd needs it), on return the size
// produced.  False for acaNone, an empty input, damaged data, or a result
// shorter than a given expected size (a caller may then never copy the
// expected number of bytes out of a shorter buffer); on false OutBuf is null.
// A result longer than expected is returned as it is: callers compare.
bool DecompressBuffer(TDIZCompressionAlgorithm Algorithm, const void* InBuf, int32_t InSize, void*& OutBuf,
                      int32_t& OutSize);

// The library wrappers.  They raise ECompressionError ("error"),
// EBZCompressionError / EBZDecompressionError ("error %d"); the output
// buffer is then freed and OutBuf null.  ZLibDecompressBuffer does not
// raise: damaged input gives a null buffer and size 0.
void ZLibCompressBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int Level, int32_t& OutSize);
void ZLibDecompressBuffer(const void* InBuf, int32_t InSize, int32_t OutEstimate, void*& OutBuf, int32_t& OutSize);
void BZCompressBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int BlockSize100k, int32_t& OutSize);
void BZDecompressBuffer(const void* InBuf, int32_t InSize, int32_t OutEstimate, void*& OutBuf, int32_t& OutSize);

// Size of the first output buffer ZLibDecompressBuffer starts from: the
// estimate when it lies in 1..10,000, else InSize rounded up to 256.  When
// it fills, both decompressors grow by at least that increment and at least
// double, so a large result costs a few reallocations, not one per
// increment.
int32_t ZLibInitialOutputSize(int32_t InSize, int32_t OutEstimate);

// The algorithm whose text ("NONE", "ZLIB", "BZIP", "PPM") equals Name after
// upper-casing; acaNone for any other name.
TDIZCompressionAlgorithm CompressionAlgorithmFromName(const std::string& Name);

// The text of an algorithm ("NONE", "ZLIB", "BZIP", "PPM"); "" for a value
// outside the enumeration.
const char* CompressionAlgorithmName(TDIZCompressionAlgorithm Algorithm);

// The process-wide compression lock.  Held around every PPMd call; it is the
// innermost lock of the engine: nothing else is locked while it is held.
std::mutex& CompressionLock();

}  // namespace engine
