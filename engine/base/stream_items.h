// Reading and writing the items of the engine's stream forms.  Every item
// of a persisted structure is read or written with the native error code
// of its own site; a short transfer raises EDIZException with that code:
//   "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"
//   "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"
// (position before the transfer, stream size, bytes asked, bytes moved).
#pragma once

#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace engine {

void WriteStreamItem(const void* buffer, int64_t count, rtl::TStream& stream, int32_t errorCode);
void ReadStreamItem(void* buffer, int64_t count, rtl::TStream& stream, int32_t errorCode);

// The bytes left between the stream's position and its end; readers bound
// every count and size they read by it before they allocate.
int64_t StreamBytesLeft(rtl::TStream& stream);

// A little-endian scalar item.
template <typename T> void WriteStreamValue(T value, rtl::TStream& stream, int32_t errorCode)
{
    static_assert(std::is_trivially_copyable_v<T>);
    WriteStreamItem(&value, sizeof value, stream, errorCode);
}

template <typename T> T ReadStreamValue(rtl::TStream& stream, int32_t errorCode)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    ReadStreamItem(&value, sizeof value, stream, errorCode);
    return value;
}

}  // namespace engine
