/*
 * Compares source texts with target field sizes before or after a copy and words the result for
 * the user. fieldsCut resolves the field list and collects the fields that are too short;
 * cutFieldsText joins them into one sentence.
 */
#include "app/copy_check.h"

#include "platform/db/dataset.h"
#include "platform/rtl/stringlist.h"
#include "toolkit/dataset_commands.h"

namespace app {

std::vector<CutField> fieldsCut(data::TDataSet* source, data::TDataSet* target, std::string_view fieldList)
{
    std::vector<CutField> cut;
    if (!source || !target || !source->Active() || !target->Active())
        return cut;
    rtl::TStringList items;
    // An empty list means the same as "*".
    toolkit::getFields(source, items, fieldList.empty() ? std::string_view("*") : fieldList);
    for (int i = 0; i < items.Count(); ++i) {
        const std::string& item = items[i];
        if (item.find('=') != std::string::npos)
            continue;
        const size_t arrow = item.find("->");
        const std::string from = arrow == std::string::npos ? item : item.substr(0, arrow);
        const std::string to = arrow == std::string::npos ? item : item.substr(arrow + 2);
        data::TField* s = source->FindField(from);
        data::TField* t = target->FindField(to);
        // A null source has no text that could be cut.
        if (!s || !t || s->IsNull())
            continue;
        const data::TFieldType type = t->DataType();
        if (type != data::ftString && type != data::ftFixedChar && type != data::ftWideString)
            continue;
        // Size 0 sets no limit. With Size 5, a text of 5 bytes passes and one of 7 is reported as
        // {target name, 5}.
        if (t->Size() > 0 && s->AsString().size() > static_cast<size_t>(t->Size()))
            cut.push_back({t->FieldName(), t->Size()});
    }
    return cut;
}

std::string cutFieldsText(const std::vector<CutField>& cut)
{
    if (cut.empty())
        return std::string();
    std::string text = "Gek\xC3\xBCrzt (Feld zu kurz): ";
    for (size_t i = 0; i < cut.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += cut[i].name + " auf " + std::to_string(cut[i].size) + " Zeichen";
    }
    return text;
}

}  // namespace app
