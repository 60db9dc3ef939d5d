/*
 * Keeps one unpacked description per table ID and hands it out only while the stored bytes still
 * match.
 */
#include "engine/storage/table_descriptions.h"

namespace engine {

const TDIZTableDescription*
TDIZTableDescriptions::Find(int32_t tableID, const TDIZInternalDBTransactedAccessFile::TDIZStoredContent& stored) const
{
    auto it = FDescriptions.find(tableID);
    if (it == FDescriptions.end() || !(it->second->Stored == stored))
        return nullptr;
    return it->second.get();
}

void TDIZTableDescriptions::Keep(int32_t tableID, std::unique_ptr<TDIZTableDescription> description)
{
    // Frees the table's former description, which ends the life of pointers Find returned for it.
    FDescriptions[tableID] = std::move(description);
}

}  // namespace engine
