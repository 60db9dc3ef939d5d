// Helpers of the BLOB stream tests and their helper process: values that
// are part text, part noise; a cursor with its record buffers that reads
// and writes BLOB fields through streams as a dataset does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/codec/crc32.h"
#include "engine/codec/engine_streams.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"

namespace blob_test {

using Bytes = std::vector<uint8_t>;

// Deterministic bytes: runs of invoice-like text (compressible) between
// runs of noise.
inline Bytes Value(size_t size, uint32_t seed)
{
    Bytes out;
    out.reserve(size);
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    while (out.size() < size) {
        if (next() % 3) {
            std::string text = "Rechnung " + std::to_string(next() % 100000) + " Pos. " + std::to_string(next() % 50) +
                               " Menge 3 Preis 19,95 EUR; ";
            out.insert(out.end(), text.begin(), text.end());
        } else {
            for (int i = 0, n = int(next() % 200); i < n; ++i)
                out.push_back(uint8_t(next()));
        }
    }
    out.resize(size);
    return out;
}

inline uint32_t Crc(const Bytes& b)
{
    return engine::CalculateCRC32(0, b.data(), int64_t(b.size()));
}

// Odd-sized pieces: 1, 7, 4093, 65537, ... bytes, cycling.
inline std::vector<size_t> OddChunks(size_t total)
{
    static const size_t sizes[] = {1, 7, 4093, 65537, 333, 1048583, 17, 262147};
    std::vector<size_t> out;
    for (size_t at = 0, i = 0; at < total; ++i) {
        size_t n = std::min(sizes[i % std::size(sizes)], total - at);
        out.push_back(n);
        at += n;
    }
    return out;
}

// A cursor with its current and edit buffers that reads and writes BLOB
// fields through streams.  Field numbers are visible field numbers.
struct BlobCursor : cursor_test::RecordCursor {
    using RecordCursor::RecordCursor;

    // Writes value through a new stream of the field, in the given pieces
    // (all at once when none), and closes it.
    void Put(int32_t field, const Bytes& value, bool toInsert, bool toEdit,
             engine::TDIZBLOBOpenMode mode = engine::TDIZBLOBOpenMode::bomWrite, std::vector<size_t> pieces = {})
    {
        engine::TDIZStream* s = c.InternalCreateBlobStream(toInsert, toEdit, field, mode, false);
        if (pieces.empty() && !value.empty())
            pieces.push_back(value.size());
        size_t at = 0;
        for (size_t n : pieces) {
            engine::WriteStreamBuffer(value.data() + at, int64_t(n), *s, 1);
            at += n;
        }
        c.InternalCloseBLOB(field);
    }
    // The field's value read through a stream (of the record as committed
    // when fresh is set and nothing is being edited).
    Bytes Get(int32_t field, bool fresh = true)
    {
        engine::TDIZStream* s =
            c.InternalCreateBlobStream(false, false, field, engine::TDIZBLOBOpenMode::bomRead, fresh);
        if (!s)
            return {0xDE, 0xAD};
        Bytes out(size_t(s->Size()));
        s->Seek(0, rtl::soBeginning);
        if (!out.empty())
            engine::ReadStreamBuffer(out.data(), int64_t(out.size()), *s, 1);
        c.InternalCloseBLOB(field);
        return out;
    }
    // Inserts a record with key in field 0 and the given BLOB values.
    int Insert(int32_t key, const std::vector<std::pair<int32_t, Bytes>>& blobs, const std::function<void()>& more = {})
    {
        c.InternalInsert();
        c.InternalInitRecord(buffer, true);
        SetInt(0, key);
        if (more)
            more();
        for (const auto& [field, value] : blobs)
            Put(field, value, true, false);
        c.InternalPost(true);
        return c.FErrorCode;
    }
};

}  // namespace blob_test
