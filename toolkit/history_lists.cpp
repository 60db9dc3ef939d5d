/*
 * Adds a new entry to a list in memory first and then writes the whole list to its file, so a
 * failed save still leaves the entry in the list.
 */
#include "toolkit/history_lists.h"

#include "toolkit/file_utils.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/stringlist.h"

namespace toolkit {

void addListItem(const std::string& text, rtl::TStrings& list, const std::string& file, int index)
{
    if (text.empty() || list.IndexOf(text) >= 0)
        return;
    // An index equal to Count is still valid and inserts at the end.
    if (index < 0 || index > list.Count())
        list.Add(text);
    else
        list.Insert(index, text);
    if (file.empty())
        return;
    try {
        saveFileReplacing(getFileName(file, dataDir), list.Text());
    } catch (const rtl::Exception&) {
        msgErr(rtl::Variant(getMsg(1342, "Datei kann nicht gesichert werden!")));
    }
}

}  // namespace toolkit
