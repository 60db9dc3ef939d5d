// Unique names of the engine's temporary objects: a prefix followed by a new
// GUID in its braced 38-character text form.
#pragma once

#include <string>
#include <string_view>

namespace engine {

inline constexpr std::string_view TemporaryTablePrefix = "TEMPORARY_TABLE_";
inline constexpr std::string_view TemporaryIndexPrefix = "TEMPORARY_INDEX_";

// name + "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex).
std::string MakeUniqueNameWithGUID(std::string_view name);

// Whether an index name is one the engine made for a temporary index: it
// starts with TemporaryIndexPrefix (letter case ignored).  A user's index
// whose name merely contains "TEMPORARY" is not one.
bool IsTemporaryIndexName(std::string_view name);

}  // namespace engine
