/*
 * Moves blocks of an exact size between memory and a stream, and turns a short transfer into an
 * exception that carries the caller's error code and the stream's figures.
 */
#include "engine/base/stream_items.h"

#include "engine/base/errors.h"

#include <algorithm>

namespace engine {

void WriteStreamItem(const void* buffer, int64_t count, rtl::TStream& stream, int32_t errorCode)
{
    int64_t position = stream.Position();
    // A count of 0 succeeds without touching the stream; a negative count moves nothing and
    // raises, since 0 differs from it.
    int64_t written = count > 0 ? stream.Write(buffer, count) : 0;
    if (written != count)
        throw EDIZException(
            errorCode, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
            {static_cast<long long>(position), static_cast<long long>(stream.Size()), static_cast<long long>(count),
             static_cast<long long>(written)});
}

void ReadStreamItem(void* buffer, int64_t count, rtl::TStream& stream, int32_t errorCode)
{
    // If 3 of 8 bytes are read from position 10, the stream stands at 13 and the error reports 10.
    int64_t read = count > 0 ? stream.Read(buffer, count) : 0;
    if (read == count)
        return;
    // Where the item began: a read moves on by what it read.
    const int64_t position = stream.Position() - std::max<int64_t>(read, 0);
    throw EDIZException(errorCode,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {static_cast<long long>(position), static_cast<long long>(stream.Size()),
                         static_cast<long long>(count), static_cast<long long>(read)});
}

int64_t StreamBytesLeft(rtl::TStream& stream)
{
    // A position beyond the end gives 0, not a negative count.
    int64_t left = stream.Size() - stream.Position();
    return left > 0 ? left : 0;
}

}  // namespace engine
