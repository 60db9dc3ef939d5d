// Probes into the PPMd model, for the tool that checks our streams against
// another decoder of the variant (ppmd_probe.cpp).  They are compiled into
// that tool only, from ppmd.cpp with OSTRAFIN_PPMD_PROBES defined; the
// product library holds none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// For checking our streams against another decoder of the
// variant: a stream that codes the first Count bytes of In and then, in
// place of the end of the stream, leaves the decoder's code register at
// Fraction / 2^32 of the coder's range, followed by Padding bytes 0xFF.  A
// decoder whose model agrees with ours through Count bytes decodes byte
// Count as the symbol whose interval holds that point; with Fraction
// 0xFFFFFFFF every later decision is an escape, so it ends cleanly after
// exactly Count bytes.
std::vector<uint8_t> PPMProbeStream(const void* In, int32_t Count, int MaxOrder, int MemoryMB, uint32_t Fraction,
                                    size_t Padding);

// Decodes a stream until its end, a decoding error or Limit
// bytes, and returns what it decoded.
std::string PPMDecodePrefix(const void* InBuf, int32_t InSize, int32_t Limit);

// The interval of byte Count of In, when the model has coded
// the bytes before it, as fractions x 2^32 of the coder's range.  False when
// the symbol shifts out too many bytes to compute it.
bool PPMSymbolInterval(const void* In, int32_t Count, int MaxOrder, int MemoryMB, uint64_t& Low, uint64_t& High);

// Every change of the context at heap offset Ref while the
// first Count bytes of In are coded.
std::string PPMWatchContext(const void* In, int32_t Count, int MaxOrder, int MemoryMB, uint32_t Ref);

// The model after coding the first Count bytes of In, as
// text (the current context and its suffixes with their states).
std::string PPMDescribeModel(const void* In, int32_t Count, int MaxOrder, int MemoryMB);

}  // namespace engine
