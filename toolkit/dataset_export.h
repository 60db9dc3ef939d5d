// Exports of any open dataset: an Excel worksheet in the binary BIFF record
// format (.xls), an HTML table, an XML table, delimited text, a listing of
// field names with their values, and a text template filled once per
// record with "[" + field name + "]" placeholders.
//
// Field lists are those of getFields (dataset_commands.h): empty or "*" for
// all fields, "-Name" to leave one out, "Name->Heading" to write the field
// Name under another heading.  A record count n of 0 means all records from
// the first; a positive n that many from the current one, never past the
// last record.  The record walks show progress through the message
// service, can be stopped there (the result then counts what was written)
// and disable the dataset's controls for exactly their own duration.
#pragma once

#include "platform/db/dataset.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {
class TStrings;
}

namespace toolkit {

// The most data rows of a worksheet: row numbers are 16-bit and row 0
// holds the headings.
inline constexpr int kXlsMaxDataRows = 65535;
// The longest cell text of a worksheet, in bytes of code page 1252.
inline constexpr size_t kXlsMaxLabelBytes = 255;

// Chooses the format by the file's extension (".xls" worksheet, ".htm..."
// HTML page, ".xml..." XML, ".csv" text with ";", anything else text with
// TAB; a separator given wins).  The worksheet always holds all records.
// HTML and XML files are UTF-8 and say so; text files are code page 1252
// without byte-order mark.  The file is replaced only once it is complete.
// The number of records written; 0 for an empty file name.  File errors
// raise.
int exportFile(data::TDataSet* dataSet, const std::string& fileName, std::string_view fieldList = "", int n = 0,
               std::string_view separator = "");

// A BIFF worksheet of all records (n = 0) or n records: the headings in row
// 0, one row a record; integer fields, currency and BCD amounts and floats
// as numbers (amounts with their cents), everything else as text.  A
// dataset with more rows than the format holds is refused with a message
// and no file.  0 for a missing or closed dataset; file errors raise.
int exportXls(data::TDataSet* dataSet, const std::string& fileName, std::string_view fieldList = "", int n = 0);

// The cell records of a running exportXls (outside one they do nothing).
void xlsNumber(uint16_t column, uint16_t row, double value);
void xlsLabel(uint16_t column, uint16_t row, std::string_view text);

// A BIFF worksheet built in memory, record by record, as exportXls writes
// it (also used by the report engine's export): the beginning of the file
// with the rows before which a printed page begins, number and text cells
// (texts in code page 1252, cut at kXlsMaxLabelBytes), the end.
class XlsSheet {
public:
    explicit XlsSheet(const std::vector<uint16_t>& pageBreakRows = {});
    void number(uint16_t column, uint16_t row, double value);
    void label(uint16_t column, uint16_t row, std::string_view text);
    // The file's bytes, with the end-of-file record.
    std::string finish();

private:
    std::string FOut;
};

// Appends an HTML table; the number of records written.
int exportHtml(data::TDataSet* dataSet, rtl::TStrings& lines, std::string_view fieldList = "", int n = 0);
// Appends the XML declaration, a comment and a table; the number of
// records written.
int exportXml(data::TDataSet* dataSet, rtl::TStrings& lines, std::string_view fieldList = "", int n = 0);
// Clears the list, then writes the headings (withHeading) and one line per
// record, values joined by the separator (TAB when empty) and line breaks
// inside a value turned into "|".  The number of record lines; 0 for a
// missing or closed dataset.
int exportText(data::TDataSet* dataSet, rtl::TStrings& lines, std::string_view fieldList = "", bool withHeading = true,
               int n = 0, std::string_view separator = "\t");

// Appends a listing: per record (between rule lines of w "-", left out for
// n = 1) one line per field with a value, "Name:" padded to 14 characters,
// long values and further lines continued after 14 blanks in pieces of at
// most w - 14 characters.  0.
int recordsToText(data::TDataSet* dataSet, rtl::TStrings& lines, std::string_view fieldList = "", int w = 90,
                  int n = 0);

// Replaces the list by its text (the template) filled once per record, the
// records' texts separated by an empty line.  Placeholders "[Name]" are
// found ignoring case; a value is never searched for placeholders again.
// The number of records merged.
int mergeRecords(data::TDataSet* dataSet, rtl::TStrings& lines, std::string_view fieldList = "", int n = 0);

// The text with the placeholders filled from the current record, ending
// with a line break.
std::string fillFieldText(data::TDataSet* dataSet, std::string_view text, std::string_view fieldList = "");

}  // namespace toolkit
