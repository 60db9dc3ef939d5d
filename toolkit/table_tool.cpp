/*
 * Gives the program a fallback table tool that does no work: its page methods tell the user the
 * tool is missing and answer false or 0, which callers read as nothing done. The accessor hands
 * out the installed tool if there is one and the fallback if not, so callers never have to test
 * for null.
 */
#include "toolkit/table_tool.h"

#include "toolkit/messages.h"

namespace toolkit {

namespace {
// Null means that no tool is installed. The pointer is not owned, so whoever installs a tool must
// take it out again before destroying it.
TableTool* gTool = nullptr;
}  // namespace

TableTool::~TableTool() = default;

void TableTool::notAvailable()
{
    msg("Das Tabellen-Werkzeug ist nicht verf\xC3\xBCgbar.", "w");
}

bool TableTool::Search(data::TDataSet*, const std::string&, const std::string&)
{
    notAvailable();
    return false;
}

bool TableTool::Filter(data::TDataSet*, const std::string&, bool)
{
    notAvailable();
    return false;
}

bool TableTool::FieldFilter(data::TDataSet*, const std::string&, const std::string&)
{
    notAvailable();
    return false;
}

bool TableTool::SearchFilter(data::TDataSet*, const std::string&, const std::string&)
{
    notAvailable();
    return false;
}

bool TableTool::Memo(data::TDataSet*, const std::string&, bool)
{
    notAvailable();
    return false;
}

bool TableTool::Image(data::TDataSet*, const std::string&, const std::string&)
{
    notAvailable();
    return false;
}

bool TableTool::Blob(data::TDataSet*, const std::string&, const std::string&)
{
    notAvailable();
    return false;
}

bool TableTool::setValue(data::TDataSet*, const std::string&)
{
    notAvailable();
    return false;
}

bool TableTool::chgValue(data::TDataSet*, const std::string&)
{
    notAvailable();
    return false;
}

int TableTool::DBExport(data::TDataSet*, const std::string&)
{
    notAvailable();
    return 0;
}

int TableTool::DBImport(data::TDataSet*, const std::string&)
{
    notAvailable();
    return 0;
}

bool TableTool::selField(const std::string&, std::string&)
{
    notAvailable();
    return false;
}

bool TableTool::selFields(const std::string&, data::TDataSet*, const std::string&, std::string&)
{
    notAvailable();
    return false;
}

bool TableTool::Dok(data::TDataSet*, const std::string&, const std::string&)
{
    notAvailable();
    return false;
}

bool TableTool::Dok(const rtl::TStrings&)
{
    notAvailable();
    return false;
}

void TableTool::ExportToExcel(data::TDataSet*, const std::string&)
{
    notAvailable();
}

TableTool& tableTool()
{
    // Built on the first call and kept until the program ends, so a reference to it stays valid
    // when a tool is installed later.
    static TableTool standIn;
    return gTool ? *gTool : standIn;
}

// The returned pointer lets a caller put the earlier tool back; it is null when none was
// installed.
TableTool* setTableTool(TableTool* tool)
{
    TableTool* previous = gTool;
    gTool = tool;
    return previous;
}

}  // namespace toolkit
