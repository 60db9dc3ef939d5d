/*
 * A static observer hooks itself into the table search and writes to one shared counter object:
 * scan and key conditions are overwritten, while record reads add up until a caller resets them.
 */
#include "engine/storage/testsupport/search_counters.h"

namespace engine {

TDIZSearchCounters& SearchCounters()
{
    static TDIZSearchCounters counters;
    return counters;
}

namespace {

class TCountingObserver : public TDIZSearchObserver {
public:
    TCountingObserver() { SetSearchObserver(this); }
    // Unhooks itself so that no later search calls a destroyed observer.
    ~TCountingObserver() override { SetSearchObserver(nullptr); }

    void ScanChosen(TDIZScanKind kind) override { SearchCounters().LastScan = kind; }
    void KeyConditionsChosen(int32_t keyConditions, TDIZSearchCondition start) override
    {
        SearchCounters().LastKeyConditions = keyConditions;
        SearchCounters().LastStartCondition = start;
    }
    void RecordRead() override { ++SearchCounters().RecordReads; }
};

const TCountingObserver CountingObserver;

}  // namespace

}  // namespace engine
