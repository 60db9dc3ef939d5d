// The PPMd coder behind the acaPPM algorithm: prediction by partial matching
// with information inheritance and secondary escape estimation (variant G),
// driving a carry-less range coder.
//
// A stream is a 4-byte little-endian header, (order - 1) | (memory MB - 1)
// << 4 | 6 << 12, followed by the range coder's output, which ends with an
// escape out of the order-0 context and the coder's four flush bytes.  The
// model lives in one heap of memory x 2^20 bytes per call; every reference
// inside it is a 32-bit offset from the heap base, so the model fills (and
// restarts) at exactly the same points on every platform.
//
// Callers hold CompressionLock() around both routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct PPMModeParameters {
    int MaxOrder;
    int MemoryMB;
};

// Order and model memory of compression modes 1..9; false for other modes.
bool PPMParametersForMode(int Mode, PPMModeParameters& Parameters);

// The output size PPMCompressBuffer may use: InSize + InSize / 20 + 50.
int64_t PPMCompressBound(int32_t InSize);

// Codes InSize bytes into OutBuf, which holds PPMCompressBound(InSize)
// bytes.  Returns the bytes written, header included; 0 when the model
// memory cannot be had, the parameters are out of range or the output would
// not fit.
int32_t PPMCompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int MaxOrder, int MemoryMB);

// Decodes a stream into OutBuf (OutCapacity bytes, the expected size).
// Returns the bytes produced; 0 for an input shorter than the header, a
// header of another variant, or no model memory.  Never writes past
// OutCapacity: a stream that would produce more returns 0.
int32_t PPMDecompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t OutCapacity);

// Test support, for checking our streams against another decoder of the
// variant: a stream that codes the first Count bytes of In and then, in
// place of the end of the stream, leaves the decoder's code register at
// Fraction / 2^32 of the coder's range, followed by Padding bytes 0xFF.  A
// decoder whose model agrees with ours through Count bytes decodes byte
// Count as the symbol whose interval holds that point; with Fraction
// 0xFFFFFFFF every later decision is an escape, so it ends cleanly after
// exactly Count bytes.
std::vector<uint8_t> PPMProbeStream(const void* In, int32_t Count, int MaxOrder, int MemoryMB, uint32_t Fraction,
                                    size_t Padding);

// Test support: decodes a stream until its end, a decoding error or Limit
// bytes, and returns what it decoded.
std::string PPMDecodePrefix(const void* InBuf, int32_t InSize, int32_t Limit);

// Test support: the interval of byte Count of In, when the model has coded
// the bytes before it, as fractions x 2^32 of the coder's range.  False when
// the symbol shifts out too many bytes to compute it.
bool PPMSymbolInterval(const void* In, int32_t Count, int MaxOrder, int MemoryMB, uint64_t& Low, uint64_t& High);

// Test support: every change of the context at heap offset Ref while the
// first Count bytes of In are coded.
std::string PPMWatchContext(const void* In, int32_t Count, int MaxOrder, int MemoryMB, uint32_t Ref);

// Test support: the model after coding the first Count bytes of In, as
// text (the current context and its suffixes with their states).
std::string PPMDescribeModel(const void* In, int32_t Count, int MaxOrder, int MemoryMB);

}  // namespace engine
