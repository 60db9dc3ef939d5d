// The constraint manager of a table object: the table's constraint
// definitions (NOT NULL, CHECK as the bounds of one column, UNIQUE and
// PRIMARY KEY through their indexes), tied to fields and indexes by object
// id, and the check of a record before it is stored.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/base/metadata.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/index_manager.h"
#include "platform/rtl/streams.h"

namespace engine {

class TDIZBaseConstraintManager {
public:
    // random(n) draws from 0 .. n - 1 (automatic name suffixes); none: the
    // runtime's random source.  newObjectId: ids for constraints made from
    // indexes.
    TDIZBaseConstraintManager(const TDIZBaseFieldManager* fieldManager, TDIZBaseIndexManager* indexManager,
                              std::function<int32_t()> newObjectId, std::function<uint32_t(uint32_t)> random = {});

    TDIZConstraintDefs& ConstraintDefs() { return FConstraintDefs; }

    void LoadMetadata(rtl::TStream& stream) { FConstraintDefs.LoadFromStream(stream); }
    void SaveMetadata(rtl::TStream& stream) const { FConstraintDefs.SaveToStream(stream); }

    // Every constraint in order; the first violation raises its error
    // (raiseException) or answers false.  The record counts of the table
    // (tableRecordCount) and the stored record (oldRecordBuffer, for an
    // update) settle the uniqueness tests.
    bool CheckConstraints(int32_t sessionID, const uint8_t* newRecordBuffer, const uint8_t* oldRecordBuffer,
                          bool toInsert, int64_t tableRecordCount, bool raiseException, bool checkUniqueIndexes);
    void LinkObjectId(TDIZConstraintDef& def);
    void LinkObjectIds();
    void FillConstraintAutoNames();
    void AddConstraintFromIndex(const TDIZIndexDef& indexDef);
    void DeleteConstraintForIndexID(int32_t indexObjectID);

private:
    bool IsUniqueConstraintFailed(int32_t sessionID, int32_t indexObjectID, const uint8_t* newRecordBuffer,
                                  const uint8_t* oldRecordBuffer, bool toInsert, int64_t tableRecordCount);
    const TDIZFieldDef* FieldByObjectID(int32_t objectID, int32_t& fieldNo) const;

    const TDIZBaseFieldManager* LFieldManager;
    TDIZBaseIndexManager* LIndexManager;
    std::function<int32_t()> FNewObjectId;
    std::function<uint32_t(uint32_t)> FRandom;
    TDIZConstraintDefs FConstraintDefs;
};

}  // namespace engine
