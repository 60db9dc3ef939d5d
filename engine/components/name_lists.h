// Lists of names in one text, as the table component's properties hold
// them ("Name;Vorname").
#pragma once

#include <string>
#include <vector>

namespace engine {

// The names of a ";"-separated list, blanks and control characters
// trimmed; empty names are left out.
std::vector<std::string> SplitNameList(const std::string& list);

}  // namespace engine
