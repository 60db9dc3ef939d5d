/*
 * Cuts the text at its semicolons in one pass, keeping order and duplicates.
 */
#include "engine/components/name_lists.h"

#include "platform/rtl/strings.h"

namespace engine {

std::vector<std::string> SplitNameList(const std::string& list)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        // The last piece ends at size(), so start becomes size() + 1 below and the loop stops.
        if (end == std::string::npos)
            end = list.size();
        std::string name = rtl::Trim(list.substr(start, end - start));
        if (!name.empty())
            names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

}  // namespace engine
