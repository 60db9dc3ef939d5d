/*
 * Appends a fresh GUID to a caller's prefix, and recognises temporary index names by prefix.
 */
#include "engine/base/unique_names.h"

#include "platform/rtl/guid.h"
#include "platform/rtl/strings.h"

namespace engine {

std::string MakeUniqueNameWithGUID(std::string_view name)
{
    std::string result(name);
    result += rtl::GUIDToString(rtl::CreateGUID());
    return result;
}

bool IsTemporaryIndexName(std::string_view name)
{
    // Only the first 16 characters are compared, so the bare prefix passes too.
    return name.size() >= TemporaryIndexPrefix.size() &&
           rtl::SameText(name.substr(0, TemporaryIndexPrefix.size()), TemporaryIndexPrefix);
}

}  // namespace engine
