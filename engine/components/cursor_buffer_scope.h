// Points a cursor's current record buffer elsewhere for a scope: the
// dataset's operations hand the cursor the buffer they work on and give it
// its own back afterwards, also when the operation fails.
#pragma once

#include "engine/base/cursor.h"

#include <cstdint>

namespace engine {

class CurrentBufferScope {
public:
    CurrentBufferScope(TDIZCursor& cursor, uint8_t* buffer) : FCursor(cursor), FSaved(cursor.FCurrentRecordBuffer)
    {
        cursor.FCurrentRecordBuffer = buffer;
    }
    ~CurrentBufferScope() { FCursor.FCurrentRecordBuffer = FSaved; }
    CurrentBufferScope(const CurrentBufferScope&) = delete;
    CurrentBufferScope& operator=(const CurrentBufferScope&) = delete;

private:
    TDIZCursor& FCursor;
    uint8_t* FSaved;
};

}  // namespace engine
