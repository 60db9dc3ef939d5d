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

}  // namespace engine
