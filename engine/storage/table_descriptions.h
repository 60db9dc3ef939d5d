// The tables' stored descriptions as a database object last unpacked them.
// A table whose stored description (the content of its metadata file as
// the pages hold it) is byte for byte the one unpacked before needs no
// decompression and no parsing at its next open: the definitions are taken
// from here.  Since the bytes decide, a description another process has
// changed (an index added, the table altered, restructured, emptied or
// packed) is unpacked anew, and nothing needs to be told of a change.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/metadata.h"
#include "engine/storage/internal_files.h"

namespace engine {

struct TDIZTableDescription {
    TDIZInternalDBTransactedAccessFile::TDIZStoredContent Stored;
    TDIZFieldDefs FieldDefs;
    TDIZIndexDefs IndexDefs;
    TDIZConstraintDefs ConstraintDefs;
    // The record and BLOB stores' parts of the content, as stored.
    std::vector<uint8_t> StoreParts;
    std::string IndexCollation;
};

// Used under the database object's lock.
class TDIZTableDescriptions {
public:
    // The description unpacked from exactly these stored bytes for the
    // table, or null.
    const TDIZTableDescription* Find(int32_t tableID,
                                     const TDIZInternalDBTransactedAccessFile::TDIZStoredContent& stored) const;
    // Keeps the table's description (replacing the one kept before).
    void Keep(int32_t tableID, std::unique_ptr<TDIZTableDescription> description);
    void Forget(int32_t tableID) { FDescriptions.erase(tableID); }
    void Clear() { FDescriptions.clear(); }
    size_t Count() const { return FDescriptions.size(); }

private:
    std::map<int32_t, std::unique_ptr<TDIZTableDescription>> FDescriptions;
};

}  // namespace engine
