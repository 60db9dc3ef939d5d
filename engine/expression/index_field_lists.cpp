/*
 * Converts between semicolon-separated texts and parallel lists of names, directions and case
 * rules. All splitting goes through ExtractListItem, which carries its position from one call to
 * the next. ParseIndexFieldOptions splits its three texts this way and looks each field up in the
 * other two; BuildIndexFieldOptions walks the lists by index and joins the names again.
 */
#include "engine/expression/index_field_lists.h"

#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

namespace engine {

void ExtractListItem(std::string_view s, size_t& pos, std::string& item)
{
    // At or past the end the item comes back empty, the same as a real empty item, so a looping
    // caller has to test pos itself.
    if (pos >= s.size()) {
        pos = s.size();
        item.clear();
        return;
    }
    const size_t end = s.find(';', pos);
    item = rtl::Trim(s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    // For "a;" pos goes from 0 to 2, the size, so the loop in SplitUpperCaseList stops without
    // adding an empty last name.
    pos = end == std::string_view::npos ? s.size() : end + 1;
}

void SplitUpperCaseList(rtl::TStrings& list, std::string_view s)
{
    list.Clear();
    std::string item;
    for (size_t pos = 0; pos < s.size();) {
        ExtractListItem(s, pos, item);
        list.Add(rtl::UpperCase(item));
    }
}

void ParseIndexFieldOptions(std::string_view indexFieldNames, std::string_view descFields,
                            std::string_view caseInsensitiveFields, rtl::TStrings& fieldNamesList,
                            rtl::TStrings& ascDescList, rtl::TStrings& caseSensitivityList)
{
    SplitUpperCaseList(fieldNamesList, indexFieldNames);
    rtl::TStringList descending, caseInsensitive;
    SplitUpperCaseList(descending, descFields);
    SplitUpperCaseList(caseInsensitive, caseInsensitiveFields);
    // Both sides are upper-cased the same way, so that a name with a
    // non-ASCII letter (Größe) finds itself.
    auto contains = [](const rtl::TStrings& list, const std::string& name) {
        for (int i = 0; i < list.Count(); ++i)
            if (list[i] == name)
                return true;
        return false;
    };
    ascDescList.Clear();
    caseSensitivityList.Clear();
    for (int i = 0; i < fieldNamesList.Count(); ++i) {
        const std::string name = fieldNamesList[i];
        ascDescList.Add(contains(descending, name) ? "DESC" : "ASC");
        caseSensitivityList.Add(contains(caseInsensitive, name) ? "NO_CASE" : "CASE");
    }
}

void BuildIndexFieldOptions(std::string& fields, std::string& descFields, std::string& caseInsFields,
                            const rtl::TStrings& caseSensitivityList, const rtl::TStrings& ascDescList,
                            const rtl::TStrings& fieldNamesList)
{
    fields.clear();
    descFields.clear();
    caseInsFields.clear();
    bool anyDesc = false, anyCaseIns = false;
    auto append = [](std::string& list, bool& any, const std::string& name) {
        // The flag, not list.empty(), decides on the separator: the names "" and "A" must give
        // ";A", although the list is still empty after the first.
        list += (any ? ";" : "") + name;
        any = true;
    };
    for (int i = 0; i < fieldNamesList.Count(); ++i) {
        const std::string name = fieldNamesList[i];
        fields += (i > 0 ? ";" : "") + name;
        // A list shorter than the names is accepted; fields beyond its end count as ascending and,
        // below, as case-sensitive.
        if (i < ascDescList.Count() && ascDescList[i] == "DESC")
            append(descFields, anyDesc, name);
        if (i < caseSensitivityList.Count() && caseSensitivityList[i] == "NO_CASE")
            append(caseInsFields, anyCaseIns, name);
    }
}

}  // namespace engine
