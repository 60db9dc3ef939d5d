// The spreadsheet export: chosen fields of all records of a dataset into a
// new worksheet, one column per field and one row per record.
//
// The transfer talks to the spreadsheet through SpreadsheetAutomation, a
// small interface of the calls a worksheet needs, always in this order:
// addWorkbook, setSheetName(1, "Table"), the heading row (setCell,
// setCellBold, setColumnWidth, setColumnFont, setCellAlignment for
// numbers and dates, setColumnNumberFormat for currency), the records
// (setCell from row 2 on), and last setVisible, also after an abort or an
// error.  Values go over as texts in the spreadsheet's neutral form,
// whatever the user's number and date settings are:
//   - a leading "'" marks a text ("'007" is the text 007);
//   - "mm-dd-yyyy" or "mm-dd-yyyy hh:nn:ss" is a date or a date and time;
//   - "1234.5", "-3", "1e-7" (point, no grouping) is a number;
//   - "True"/"False" is a truth value; "" leaves the cell empty.
//
// XlsxSpreadsheet is the real one: it writes an .xlsx file (number cells,
// date cells with a date format, text cells) through a temporary file that
// is renamed into place on setVisible, and then hands the file to an
// opener (the desktop's spreadsheet program; tests record the call).
#pragma once

#include "platform/db/dataset.h"

#include <functional>
#include <memory>
#include <string>

namespace rtl {
class TStrings;
}

namespace toolkit {

class SpreadsheetAutomation {
public:
    virtual ~SpreadsheetAutomation();

    // A new workbook; xlWBATWorksheet (-4167) gives one of a single sheet.
    virtual void addWorkbook(int templateKind) = 0;
    // Names worksheet sheet (from 1) of the workbook.
    virtual void setSheetName(int sheet, const std::string& name) = 0;
    // Rows and columns count from 1.
    virtual void setCell(int row, int col, const std::string& text) = 0;
    virtual void setCellBold(int row, int col) = 0;
    // xlRight (-4152) aligns right.
    virtual void setCellAlignment(int row, int col, int alignment) = 0;
    // Width in characters.
    virtual void setColumnWidth(int col, double width) = 0;
    virtual void setColumnFont(int col, const std::string& name, int size) = 0;
    // A number format for the column's number cells ("#,##0.00").
    virtual void setColumnNumberFormat(int col, const std::string& format) = 0;
    // Shows the workbook to the user.
    virtual void setVisible() = 0;
};

constexpr int xlWBATWorksheet = -4167;
constexpr int xlRight = -4152;

// The neutral text of a field's value as the transfer writes it (see above).
std::string spreadsheetText(const data::TField& field);

// The transfer: the fields of items (one getFields item a line; "A->B"
// writes A's values under the heading B; a missing or invisible field uses
// no column) from the first record to the end.  afterRecord gets the
// number of records written and answers false to stop.  setVisible runs in
// every case; a failure passes on afterwards.  Returns the records written.
int transferToSpreadsheet(data::TDataSet* dataSet, const rtl::TStrings& items, SpreadsheetAutomation& sheet,
                          const std::function<bool(int written)>& afterRecord);

// Opens a written file for the user; false when nothing could open it.
using SpreadsheetOpener = std::function<bool(const std::string& file)>;

class XlsxSpreadsheet : public SpreadsheetAutomation {
public:
    // The file goes into folder (ending with "/") under a name not taken
    // yet ("Tabelle-<date>-<time>.xlsx").
    XlsxSpreadsheet(std::string folder, SpreadsheetOpener opener);
    ~XlsxSpreadsheet() override;

    // Throws rtl::Exception when the file cannot be created.
    void addWorkbook(int templateKind) override;
    void setSheetName(int sheet, const std::string& name) override;
    void setCell(int row, int col, const std::string& text) override;
    void setCellBold(int row, int col) override;
    void setCellAlignment(int row, int col, int alignment) override;
    void setColumnWidth(int col, double width) override;
    void setColumnFont(int col, const std::string& name, int size) override;
    void setColumnNumberFormat(int col, const std::string& format) override;
    // Writes the file, renames it into place and opens it.  Throws
    // rtl::Exception when it cannot be written (nothing is left behind).
    void setVisible() override;

    // The file written by setVisible ("" before).
    const std::string& fileName() const { return FFileName; }

private:
    struct Impl;
    std::unique_ptr<Impl> F;
    std::string FFileName;
};

}  // namespace toolkit
