// The dataset components' BLOB stream: a thin stream over the stream the
// engine cursor hands out for one BLOB, memo or graphic field of the current
// record.  Reads, writes, seeks and size changes go to the cursor's stream;
// a write of at least one byte or a size change marks it modified; freeing
// the component stream makes the cursor close the BLOB (a written value
// becomes the record's pending value) and, when it was modified, marks the
// field modified and tells the dataset's controls that the field changed.
//
// When the cursor gives no stream the component stream is empty: it reads
// nothing and writes nothing.  When the cursor closes its stream first (the
// table closes), the component stream lets go of it and is empty from then
// on.  Its lock is not used.
#pragma once

#include "engine/codec/engine_streams.h"
#include "platform/db/db_types.h"

#include <cstdint>

namespace data {
class TField;
}

namespace engine {

class TDIZDataSet;

class TDIZBLOBStream : public TDIZStream {
public:
    // A writing mode on a read-only dataset raises 10106 "Dataset is in read
    // only mode"; bmWrite starts the BLOB empty.  The field must belong to a
    // TDIZDataSet.
    TDIZBLOBStream(data::TField* field, data::TBlobStreamMode mode);
    ~TDIZBLOBStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    // Cuts the BLOB at the current position.
    void Truncate();

    void Lock() override {}
    void Unlock() override {}

    // The cursor's stream (not owned), null when there is none.
    TDIZStream* BLOBStream() const { return FBLOBStream; }

private:
    data::TField* FField = nullptr;
    TDIZDataSet* FDataSet = nullptr;
    TDIZStream* FBLOBStream = nullptr;
};

}  // namespace engine
