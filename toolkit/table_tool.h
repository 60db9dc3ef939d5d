// The table tool as the data forms call it: one dialog with pages for
// searching, filtering, setting values, the memo, image and BLOB fields,
// documents, field choice and mapping, export, import and the spreadsheet
// export.  The grid frame, the navigator and the record form reach it only
// through this interface, so that they can be tested with a scripted tool.
//
// The program installs the table tool's dialog at start-up; until one is
// installed every page reports that it is not available and answers with
// "nothing done" (false, 0).
#pragma once

#include "platform/db/dataset.h"

#include <string>

namespace rtl {
class TStrings;
}

namespace toolkit {

class TableTool {
public:
    virtual ~TableTool();

    // Search page for the dataset, its field list and a preselected field.
    virtual bool Search(data::TDataSet* dataSet, const std::string& fieldList, const std::string& fieldName);
    // Filter page; with apply the filter is set on the dataset.  True when
    // the user set or cleared the filter.
    virtual bool Filter(data::TDataSet* dataSet, const std::string& fieldList, bool apply);
    // Field filter page for one field; true when a filter was set, extended
    // or cleared.
    virtual bool FieldFilter(data::TDataSet* dataSet, const std::string& fieldList, const std::string& fieldName);
    // Search and field filter pages together; true as FieldFilter.
    virtual bool SearchFilter(data::TDataSet* dataSet, const std::string& fieldList, const std::string& fieldName);
    // Memo, image and BLOB pages of a field of the current record.
    virtual bool Memo(data::TDataSet* dataSet, const std::string& fieldName, bool readOnly);
    virtual bool Image(data::TDataSet* dataSet, const std::string& fieldName, const std::string& file);
    virtual bool Blob(data::TDataSet* dataSet, const std::string& fieldName, const std::string& file);
    // Set and replace values on all (filtered) records.
    virtual bool setValue(data::TDataSet* dataSet, const std::string& fieldList);
    virtual bool chgValue(data::TDataSet* dataSet, const std::string& fieldList);
    // Export and import dialogs: the number exported; 0 for the import.
    virtual int DBExport(data::TDataSet* dataSet, const std::string& fieldList);
    virtual int DBImport(data::TDataSet* dataSet, const std::string& fieldList);
    // Field choice over a comma list: on OK out holds the ticked fields.
    virtual bool selField(const std::string& fieldList, std::string& out);
    // Field mapping of source columns (a list text) onto the target's
    // fields: on OK mapping holds one item per source column.
    virtual bool selFields(const std::string& sourceColumns, data::TDataSet* target, const std::string& targetFields,
                           std::string& mapping);
    // Document page: a listing of the dataset by kind, or given lines.
    virtual bool Dok(data::TDataSet* dataSet, const std::string& kind, const std::string& fieldList);
    virtual bool Dok(const rtl::TStrings& lines);
    // The spreadsheet export of the fields.
    virtual void ExportToExcel(data::TDataSet* dataSet, const std::string& fieldList);

protected:
    // What every page of the stand-in does: tell the user.
    virtual void notAvailable();
};

// The installed table tool (the stand-in when none is installed).
TableTool& tableTool();
// Installs a table tool (nullptr: the stand-in) and returns the one
// installed before.  The tool is not owned.
TableTool* setTableTool(TableTool* tool);

}  // namespace toolkit
