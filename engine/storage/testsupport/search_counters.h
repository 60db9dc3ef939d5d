// Counts what the searches of the process do, for tests that check which
// scan a search chose and how many records it read.  Linking this file
// sets its observer on the table search at start-up; the numbers are
// process-wide.
#pragma once

#include <cstdint>

#include "engine/storage/table_search.h"

namespace engine {

struct TDIZSearchCounters {
    TDIZScanKind LastScan = TDIZScanKind::None;
    int64_t RecordReads = 0;
    // The last search's key conditions after the merge, and the condition
    // its scan started from (scNone: no index).
    int32_t LastKeyConditions = 0;
    TDIZSearchCondition LastStartCondition = TDIZSearchCondition::scNone;
};
TDIZSearchCounters& SearchCounters();

}  // namespace engine
