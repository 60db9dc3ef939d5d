// Points a cursor's current record buffer elsewhere for a scope: the
// dataset's operations hand the cursor the buffer they work on and give it
// its own back afterwards, also when the operation fails.
#pragma once

#include "engine/base/cursor.h"
#include "platform/rtl/scope_guard.h"

#include <cstdint>

namespace engine {

inline auto UseCurrentBuffer(TDIZCursor& cursor, uint8_t* buffer)
{
    uint8_t* saved = cursor.FCurrentRecordBuffer;
    cursor.FCurrentRecordBuffer = buffer;
    return rtl::ScopeExit([&cursor, saved] { cursor.FCurrentRecordBuffer = saved; });
}

}  // namespace engine
