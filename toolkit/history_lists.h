// Lists the user builds up (recent entries of a combo box), kept in files
// of the data folder.
#pragma once

#include <string>

namespace rtl {
class TStrings;
}

namespace toolkit {

// Adds text to the list when it is not empty and not in it yet (ignoring
// case): at index, or at the end when index is negative.  After adding, a
// non-empty file name (resolved against the data folder) receives the list;
// when that fails "Datei kann nicht gesichert werden!" is shown.
void addListItem(const std::string& text, rtl::TStrings& list, const std::string& file = "", int index = -1);

}  // namespace toolkit
