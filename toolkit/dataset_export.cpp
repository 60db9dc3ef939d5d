/*
 * Turns the records of an open dataset into a binary worksheet, HTML, XML, separated text,
 * labelled text blocks or filled-in templates. Most exports take the same path: the field list
 * becomes columns, the count is settled (0 meaning all from the first record), and a common loop
 * steps the dataset while a callback writes the current record. The worksheet export shares its
 * sheet with the free cell functions through a global that is set only while it runs. The file
 * export picks the format from the extension, builds the lines in memory and saves them at the
 * end.
 */
#include "toolkit/dataset_export.h"

#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_work.h"
#include "toolkit/field_access.h"
#include "toolkit/file_utils.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"
#include "toolkit/text.h"

#include "platform/rtl/codepage.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

namespace toolkit {

namespace {

// One output column: the field it reads and the heading it carries.
struct Column {
    // An item "Preis->Betrag" reads the field Preis under the heading Betrag; a plain item uses
    // its name for both.
    std::string field;
    std::string heading;
    std::string letter;  // the type letter with numbers folded to "n"
};

std::vector<Column> columnsOf(data::TDataSet* ds, std::string_view fieldList)
{
    rtl::TStringList items;
    getFields(ds, items, fieldList);
    std::vector<Column> out;
    for (int i = 0; i < items.Count(); ++i) {
        std::string item = items[i];
        Column c;
        size_t arrow = item.find("->");
        if (arrow == std::string::npos) {
            c.field = c.heading = rtl::Trim(item);
        } else {
            c.field = rtl::Trim(item.substr(0, arrow));
            c.heading = rtl::Trim(item.substr(arrow + 2));
        }
        // Found once per column rather than per cell; the HTML and XML exports put it into class
        // names such as td_n, to which the page's style rules refer.
        c.letter = getFieldTyp(ds, c.field, 0);
        out.push_back(std::move(c));
    }
    return out;
}

// The common guard of the exports: a null or closed dataset makes them return 0 before it is read.
bool usable(data::TDataSet* ds)
{
    return ds && ds->Active();
}

// n = 0: from the first record, all of them.
int startCount(data::TDataSet* ds, int n)
{
    // A count other than 0 leaves the cursor alone, so the export starts at the current record. A
    // negative count writes no records, since the loops run only while fewer than n are done.
    if (n != 0)
        return n;
    ds->First();
    return ds->RecordCount();
}

// The comment line of the HTML and XML files.
std::string stampComment()
{
    return "<!--  / " + appVersion() + " / " + rtl::DateTimeToStr(rtl::Now()) + " -->";
}

std::string htmlText(std::string_view text)
{
    // Ampersands go first; in the other order, any ampersand htmlConv writes itself would be
    // escaped a second time.
    return htmlConv(replStr(text, "&", "&amp;"), 2);
}

std::string xmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Going character by character in a single pass means that the ampersand of an inserted entity
    // is never escaped again.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
        // count as less than 0x20 and turn into a blank.
        default:
            // Control characters other than TAB, LF and CR are not allowed
            // in XML 1.0 at all.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += ' ';
            else
                out += c;
        }
    }
    return out;
}

// An element name from a field name: characters a name cannot hold become
// "_", and a name cannot begin with a digit, "-" or ".".
std::string xmlName(std::string_view name)
{
    std::string out;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged so that UTF-8 sequences stay whole. Different fields
        // may end up with one name: "A B" and "A/B" both give "A_B".
        bool ok = u >= 0x80 || std::isalnum(u) || c == '_' || c == '-' || c == '.';
        out += ok ? c : '_';
    }
    // "2. Preis" has become "2._Preis" by now and gets an underscore in front; an empty name
    // becomes a lone underscore.
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0])) || out[0] == '-' || out[0] == '.')
        out.insert(out.begin(), '_');
    // XML reserves names that begin with these three letters in any case, so "XmlId" becomes
    // "_XmlId".
    if (rtl::LowerCase(out.substr(0, 3)) == "xml")
        out.insert(out.begin(), '_');
    return out;
}

std::string oneLine(std::string_view text)
{
    // The pair CR LF must go first, otherwise one line break would leave two bars.
    std::string s = replStr(text, "\r\n", "|");
    s = replStr(s, "\n", "|");
    return replStr(s, "\r", "|");
}

// The cells a running worksheet export collects.
XlsSheet* gXls = nullptr;

// Writes the low byte first whatever the machine's byte order, so 0x0203 goes out as 03 02.
void put16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// The HTML page title: the component's name without its leading lower-case
// prefix ("aAdresse" gives "Adresse"), else the file's name.
std::string pageTitle(data::TDataSet* ds, const std::string& fileName)
{
    std::string name = ds ? ds->Name() : std::string();
    size_t i = 0;
    // 97 is the letter "a", so bytes of non-ASCII letters are skipped as well. A name all in lower
    // case, such as "kunden", is used up completely and the file name takes over.
    while (i < name.size() && static_cast<unsigned char>(name[i]) >= 97)
        ++i;
    name.erase(0, i);
    if (name.empty())
        name = changeFileExt(extractFileName(fileName), "");
    return name;
}

}  // namespace

namespace {

// Writes n records from the current one, never past the last, with
// progress; the number written.
template <class Write> int walkRecords(data::TDataSet* ds, int n, const std::string& text, Write write)
{
    // The callback gets the number of records written so far, counted from 0, and runs while the
    // dataset stands on the record to write.
    int written = 0;
    Progress progress(text, n, true);
    // The test for an empty dataset prevents a row made of no record when the caller gave a count.
    while (written < n && !ds->IsEmpty()) {
        write(written);
        ++written;
        ds->Next();
        // The end has to be checked after each move, because Next on the last record stays there
        // and the record would be written again. From record 3 of 5 a count of 10 writes 3
        // records.
        if (!progress.step(written) || ds->Eof())
            break;
    }
    return written;
}

}  // namespace

XlsSheet::XlsSheet(const std::vector<uint16_t>& pageBreakRows)
{
    // The length is given because the literal contains zero bytes, at which a plain string append
    // would stop.
    FOut.append("\x09\x08\x08\x00\x00\x00\x10\x00\x00\x00\x00\x00", 12);
    if (!pageBreakRows.empty()) {
        // At most 1000 breaks are written; further ones are dropped. The record length covers the
        // count and the rows, two bytes each, so three breaks give 2 + 2 * 3 = 8.
        const size_t n = std::min<size_t>(pageBreakRows.size(), 1000);
        put16(FOut, 0x001B);
        put16(FOut, static_cast<uint16_t>(2 + 2 * n));
        put16(FOut, static_cast<uint16_t>(n));
        for (size_t i = 0; i < n; ++i)
            put16(FOut, pageBreakRows[i]);
    }
}

void XlsSheet::number(uint16_t column, uint16_t row, double value)
{
    put16(FOut, 0x0203);
    // Fourteen bytes follow: row, column and a zero word of two bytes each, then the eight bytes
    // of the double. The row is written first although the parameters begin with the column.
    put16(FOut, 14);
    put16(FOut, row);
    put16(FOut, column);
    put16(FOut, 0);
    char bytes[8];
    std::memcpy(bytes, &value, 8);
    FOut.append(bytes, 8);
}

void XlsSheet::label(uint16_t column, uint16_t row, std::string_view text)
{
    // Line breaks become a single LF before the conversion, so a break takes one byte of the
    // permitted length.
    std::string bytes = rtl::Utf8ToCodePage(replStr(text, "\r\n", "\n"), rtl::CodePage::Cp1252);
    // One byte a character, so the cut never splits one.
    if (bytes.size() > kXlsMaxLabelBytes)
        bytes.resize(kXlsMaxLabelBytes);
    put16(FOut, 0x0204);
    // Four words of two bytes precede the text, so "Preis" gives 8 + 5 = 13. Both lengths are
    // taken after the cut and therefore match the bytes that follow.
    put16(FOut, static_cast<uint16_t>(8 + bytes.size()));
    put16(FOut, row);
    put16(FOut, column);
    put16(FOut, 0);
    put16(FOut, static_cast<uint16_t>(bytes.size()));
    FOut += bytes;
}

// Adds the closing record and moves the buffer out, so this is the last call on a sheet; cells
// added later would not be in the returned bytes.
std::string XlsSheet::finish()
{
    FOut.append("\x0A\x00\x00\x00", 4);
    return std::move(FOut);
}

// Writes into the sheet of the running export and does nothing when none is running. The sheet is
// one global, so there can be only one worksheet export at a time.
void xlsNumber(uint16_t column, uint16_t row, double value)
{
    if (gXls)
        gXls->number(column, row, value);
}

void xlsLabel(uint16_t column, uint16_t row, std::string_view text)
{
    if (gXls)
        gXls->label(column, row, text);
}

int exportXls(data::TDataSet* ds, const std::string& fileName, std::string_view fieldList, int n)
{
    if (!usable(ds))
        return 0;
    const std::vector<Column> columns = columnsOf(ds, fieldList);
    // Column numbers are 16-bit in the file; a longer list would wrap around and overwrite the
    // first columns.
    if (columns.size() > 0xFFFF) {
        msgErr(rtl::Variant("Zu viele Spalten f\xC3\xBCr eine .xls-Datei (h\xC3\xB6"
                            "chstens 65.535)."));
        return 0;
    }
    ControlsDisabled quiet(ds);
    // Must come before the size check, since a count of 0 only becomes the real number of records
    // here. The check in turn precedes any writing, so a refused export leaves an existing file as
    // it was.
    n = startCount(ds, n);
    if (n > kXlsMaxDataRows) {
        msgErr(rtl::Variant("Die Tabelle hat " + std::to_string(n) +
                            " Datens\xC3\xA4tze; eine .xls-Datei fasst h\xC3\xB6"
                            "chstens 65.535. "
                            "Bitte die Auswahl einschr\xC3\xA4nken (Filter) oder ein anderes Format w\xC3\xA4hlen."));
        return 0;
    }
    XlsSheet sheet;
    // The destructor clears the global on every way out, exceptions included. Being declared after
    // the sheet, the guard is destroyed first, so the global never points to a dead sheet.
    struct Bind {
        explicit Bind(XlsSheet* s) { gXls = s; }
        ~Bind() { gXls = nullptr; }
    } bind(&sheet);
    for (size_t c = 0; c < columns.size(); ++c)
        xlsLabel(static_cast<uint16_t>(c), 0, columns[c].heading);
    const int written = walkRecords(ds, n, "Export: " + fileName, [&](int r) {
        // Row 0 holds the headings, so record 0 goes to row 1.
        const uint16_t row = static_cast<uint16_t>(r + 1);
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::string& f = columns[c].field;
            const uint16_t col = static_cast<uint16_t>(c);
            if (isFieldTyp(ds, f, "c")) {
                // Amounts keep their cents.
                xlsNumber(col, row, getFieldVar(ds, f).ToDouble());
            } else if (isFieldTyp(ds, f, "i")) {
                // Whole-number fields are cut toward zero, not rounded: 2.7 would become 2.
                xlsNumber(col, row, std::trunc(getFieldVar(ds, f).ToDouble()));
            } else if (isFieldTyp(ds, f, "f")) {
                xlsNumber(col, row, getFieldVar(ds, f).ToDouble());
            } else {
                xlsLabel(col, row, getFieldText(ds, f));
            }
        }
    });
    // The file is touched only after all records were walked; an exception on the way leaves the
    // previous one in place.
    saveFileReplacing(fileName, sheet.finish());
    return written;
}

namespace {

// The table of the HTML and XML exports: a heading row, then a row a
// record with a cell a column from cell(); the closing line also when a
// record fails.
template <class Cell, class Escape>
int markupTable(data::TDataSet* ds, rtl::TStrings& lines, const std::vector<Column>& columns, int n,
                const std::string& close, Escape escape, Cell cell)
{
    int written = 0;
    try {
        // Inside the try block because moving to the first record can fail too, and the caller has
        // already written the opening table line.
        n = startCount(ds, n);
        lines.Add(" <tr>");
        for (const Column& c : columns)
            lines.Add("  <th class=\"th_" + c.letter + "\">" + escape(c.heading) + "</th>");
        lines.Add(" </tr>");
        written = walkRecords(ds, n, "Export", [&](int) {
            lines.Add(" <tr>");
            for (const Column& c : columns)
                lines.Add(cell(c));
            lines.Add(" </tr>");
        });
    } catch (...) {  // not a guard: Add may raise (OnChange)
        // Closes the table the caller opened and passes the exception on, so no count is returned
        // in that case.
        lines.Add(close);
        throw;
    }
    lines.Add(close);
    return written;
}

}  // namespace

// Appends to the lines without clearing them, which lets exportFile put the page's head in front
// and its end behind.
int exportHtml(data::TDataSet* ds, rtl::TStrings& lines, std::string_view fieldList, int n)
{
    if (!usable(ds))
        return 0;
    const std::vector<Column> columns = columnsOf(ds, fieldList);
    ControlsDisabled quiet(ds);
    lines.Add("<table border=\"1\" cellpadding=\"0\" cellspacing=\"0\" bordercolor=\"#C0C0C0\" width=\"100%\">");
    return markupTable(ds, lines, columns, n, "</table>", htmlText, [&](const Column& c) {
        // Trimmed before the test for emptiness, so a value of blanks also gets the non-breaking
        // space that keeps its cell from being empty.
        const std::string text = htmlText(rtl::Trim(fmtField(ds, c.field)));
        return "  <td class=\"td_" + c.letter + "\">" + (text.empty() ? "&nbsp;" : text) + "</td>";
    });
}

int exportXml(data::TDataSet* ds, rtl::TStrings& lines, std::string_view fieldList, int n)
{
    if (!usable(ds))
        return 0;
    const std::vector<Column> columns = columnsOf(ds, fieldList);
    ControlsDisabled quiet(ds);
    // An XML declaration is only valid at the very start of a document, so the lines should be
    // empty when this is called.
    lines.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    lines.Add(stampComment());
    lines.Add(" <table>");
    return markupTable(ds, lines, columns, n, " </table>", xmlText, [&](const Column& c) {
        // Elements are named after the field, not the heading; "A->X,A->Y" yields two elements
        // with the same name in each row.
        const std::string name = xmlName(c.field);
        return "  <" + name + " class=\"td_" + c.letter + "\">" + xmlText(rtl::Trim(fmtField(ds, c.field))) + "</" +
               name + ">";
    });
}

int exportText(data::TDataSet* ds, rtl::TStrings& lines, std::string_view fieldList, bool withHeading, int n,
               std::string_view separator)
{
    // Cleared before the check, so a closed dataset leaves an empty list rather than old contents.
    lines.Clear();
    if (!usable(ds))
        return 0;
    const std::string sep = separator.empty() ? std::string("\t") : std::string(separator);
    ControlsDisabled quiet(ds);
    const std::vector<Column> columns = columnsOf(ds, fieldList);
    n = startCount(ds, n);
    // The heading is an extra line that neither the count n nor the result includes.
    if (withHeading) {
        std::string line;
        for (size_t c = 0; c < columns.size(); ++c)
            line += (c ? sep : std::string()) + columns[c].heading;
        lines.Add(line);
    }
    return walkRecords(ds, n, "Export", [&](int) {
        std::string line;
        // The separator goes before every column but the first, so no line ends with one. Line
        // breaks inside a value become bars, which keeps each record on one line.
        for (size_t c = 0; c < columns.size(); ++c)
            line += (c ? sep : std::string()) + oneLine(fmtField(ds, columns[c].field));
        lines.Add(line);
    });
}

namespace {

// Pieces of at most width characters (never less than one character).
std::vector<std::string> pieces(const std::string& line, int width)
{
    // The width counts characters, not bytes: "Straße" with width 5 gives "Straß" and "e",
    // although the first piece is six bytes long.
    std::vector<std::string> out;
    if (width < 1)
        width = 1;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = start;
        for (int k = 0; k < width && end < line.size(); ++k) {
            ++end;
            // Bytes of the form 10xxxxxx continue a UTF-8 character and are taken along with its
            // first byte, so a cut never falls inside one.
            while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
                ++end;
        }
        out.push_back(line.substr(start, end - start));
        start = end;
    }
    // An empty line still gives one empty piece, so blank lines within a value are kept.
    if (out.empty())
        out.emplace_back();
    return out;
}

size_t characters(std::string_view s)
{
    size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

int recordsToText(data::TDataSet* ds, rtl::TStrings& lines, std::string_view fieldList, int w, int n)
{
    if (!usable(ds) || ds->IsEmpty())
        return 0;
    // A negative width would turn into a huge length when converted to size_t.
    const std::string rule(static_cast<size_t>(std::max(w, 0)), '-');
    const std::vector<Column> columns = columnsOf(ds, fieldList);
    ControlsDisabled quiet(ds);
    const bool all = n == 0;
    if (all)
        ds->First();
    const std::string indent(14, ' ');
    int done = 0;
    // For all records the loop relies on the end flag alone and needs no record count.
    while (all || done < n) {
        // A single record is written without rules; two records give rule, record, rule, record,
        // rule.
        if (n != 1)
            lines.Add(rule);
        for (const Column& c : columns) {
            const std::string value = rtl::Trim(fmtField(ds, c.field));
            if (value.empty())
                continue;
            // Holds across all lines and pieces of a value: only the very first gets the field's
            // name, the rest are indented by 14 blanks.
            bool first = true;
            rtl::TStringList valueLines;
            valueLines.SetText(value);
            for (int i = 0; i < valueLines.Count(); ++i) {
                // The first 14 columns belong to the label, so a width of 60 leaves 46 for the
                // value. A width of 14 or less is raised to one character by pieces().
                for (const std::string& piece : pieces(valueLines[i], w - 14)) {
                    if (first) {
                        const size_t len = characters(c.field);
                        // Name, colon, blank and padding add up to 14 columns: "Name" takes 4 + 2
                        // + 8. A name longer than 12 characters gets no padding and pushes its
                        // value to the right.
                        lines.Add(c.field + ": " + std::string(len < 12 ? 12 - len : 0, ' ') + piece);
                        first = false;
                    } else {
                        lines.Add(indent + piece);
                    }
                }
            }
        }
        ++done;
        ds->Next();
        if (ds->Eof())
            break;
    }
    if (n != 1)
        lines.Add(rule);
    return 0;
}

namespace {

// The template with every "[Name]" of a listed field replaced, in one pass:
// what a value brings in is never read as a placeholder.
std::string fillTemplate(data::TDataSet* ds, const std::string& text, const std::vector<Column>& columns)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('[', pos);
        if (open == std::string::npos)
            break;
        // Without a closing bracket no further placeholder is possible, and the remaining text is
        // copied as it stands after the loop.
        size_t close = text.find(']', open + 1);
        if (close == std::string::npos)
            break;
        const std::string name = text.substr(open + 1, close - open - 1);
        const Column* hit = nullptr;
        // Placeholders are matched with the field, not the heading, and in any case: for "A->B"
        // the template has to say [A].
        for (const Column& c : columns)
            if (rtl::AnsiSameText(c.field, name)) {
                hit = &c;
                break;
            }
        out.append(text, pos, open - pos);
        if (hit) {
            out += fmtField(ds, hit->field);
            pos = close + 1;
        } else {
            // Only the bracket itself is copied and the search resumes right behind it, so a
            // placeholder further in is still found: "[x [Name]]" with the value P1 gives "[x
            // P1]".
            out += '[';
            pos = open + 1;
        }
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

int mergeRecords(data::TDataSet* ds, rtl::TStrings& lines, std::string_view fieldList, int n)
{
    // The lines are both template and result, so the template has to be read before they are
    // cleared. With a closed dataset they keep the template.
    const std::string templ = lines.Text();
    if (!usable(ds))
        return 0;
    lines.Clear();
    const std::vector<Column> columns = columnsOf(ds, fieldList);
    ControlsDisabled quiet(ds);
    n = startCount(ds, n);
    // A template without any bracket is repeated unchanged for each record, without searching it
    // every time.
    const bool placeholders = templ.find('[') != std::string::npos;
    std::string text;
    int merged = 0;
    Progress progress("Serienbrief", n > 1 ? n : 0, true);
    while (merged < n && !ds->IsEmpty()) {
        if (!text.empty())
            text += "\r\n";
        text += placeholders ? fillTemplate(ds, templ, columns) : templ;
        ++merged;
        // Leaves before moving on, so merging one record does not advance the cursor.
        if (n <= 1)
            break;
        ds->Next();
        if (!progress.step(merged) || ds->Eof())
            break;
    }
    lines.SetText(text);
    return merged;
}

// Fills the text from the current record and leaves the cursor there. A closed dataset leaves the
// placeholders standing; an open one without records gives an empty text, because the template was
// cleared and nothing was merged.
std::string fillFieldText(data::TDataSet* ds, std::string_view text, std::string_view fieldList)
{
    rtl::TStringList lines;
    lines.SetText(text);
    mergeRecords(ds, lines, fieldList, 1);
    return lines.Text();
}

int exportFile(data::TDataSet* ds, const std::string& fileName, std::string_view fieldList, int n,
               std::string_view separator)
{
    if (fileName.empty())
        return 0;
    const std::string ext = rtl::LowerCase(extractFileExt(fileName));
    if (ext == ".xls")
        return exportXls(ds, fileName, fieldList, 0);
    rtl::TStringList lines;
    int written = 0;
    bool utf8 = false;
    // Compares only the beginning, so ".htm" and ".html" both match; the extension was put in
    // lower case before.
    if (ext.rfind(".htm", 0) == 0) {
        utf8 = true;
        const std::string stamp = rtl::DateTimeToStr(rtl::Now());
        lines.Add("<html>");
        lines.Add("<!--  / " + appVersion() + " / " + stamp + " -->");
        // The style rules sit in a comment and apply to the class names built from the column
        // letters: numbers, folded to "n", are aligned right.
        for (const char* l :
             {"<head>", "<meta charset=\"utf-8\">", "<title>Tabelle</title>", "<style>", "<!--",
              ".td_n {text-align: right}", ".td_b {text-align: center}", "-->", "</style>", "</head>", "<body>"})
            lines.Add(l);
        lines.Add("<h1>" + htmlText(pageTitle(ds, fileName)) + "</h1>");
        written = exportHtml(ds, lines, fieldList, n);
        lines.Add("<p>" + rtl::DateTimeToStr(rtl::Now()) + "</p>");
        lines.Add("</body>");
        lines.Add("</html>");
    } else if (ext.rfind(".xml", 0) == 0) {
        utf8 = true;
        written = exportXml(ds, lines, fieldList, n);
    } else {
        // Every other extension is written as text with a heading line. Without a given separator
        // ".csv" gets a semicolon and the rest a tab.
        std::string sep(separator);
        if (sep.empty())
            sep = ext == ".csv" ? ";" : "\t";
        written = exportText(ds, lines, fieldList, true, n, sep);
    }
    const std::string text = lines.Text();
    // HTML and XML declare UTF-8 in their own text and must be saved that way; plain text is
    // converted to code page 1252.
    saveFileReplacing(getFileName(fileName), utf8 ? text : rtl::Utf8ToCodePage(text, rtl::CodePage::Cp1252));
    return written;
}

}  // namespace toolkit
