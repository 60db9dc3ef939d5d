/*
 * Exports a dataset to a worksheet in two halves that meet in a plain text form.
 * transferToSpreadsheet walks the records, has spreadsheetText turn each field value into a text,
 * and passes it to a SpreadsheetAutomation. XlsxSpreadsheet takes such texts, and Impl::write
 * parses them back into typed cells for libxlsxwriter, so the two sides must change together.
 * Column styles and the row written last are kept in Impl, because a style call may come after the
 * cell it affects. addWorkbook has to come before any cell or column call, and setVisible closes,
 * renames and opens the file at the end.
 */
#include "toolkit/spreadsheet_export.h"

#include "platform/rtl/dateutils.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "toolkit/messages.h"

#include <xlsxwriter.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>
#include <unistd.h>

namespace toolkit {

SpreadsheetAutomation::~SpreadsheetAutomation() = default;

namespace {

// Values of these types get the leading apostrophe, which keeps a text such as 007 or 1e5 from
// being read as a number later on. Memo types belong here too, so spreadsheetText handles them
// before its blob test.
bool isTextType(data::TFieldType t)
{
    switch (t) {
    case data::ftString:
    case data::ftFixedChar:
    case data::ftWideString:
    case data::ftFixedWideChar:
    case data::ftMemo:
    case data::ftFmtMemo:
    case data::ftWideMemo:
    case data::ftOraClob:
    case data::ftGuid:
        return true;
    default:
        return false;
    }
}

bool isDateType(data::TFieldType t)
{
    return t == data::ftDate || t == data::ftDateTime || t == data::ftTimeStamp;
}

bool isFloatType(data::TFieldType t)
{
    return t == data::ftFloat || t == data::ftSingle || t == data::ftExtended || t == data::ftBCD ||
           t == data::ftFMTBcd;
}

std::string shortestNumber(double v)
{
    if (!std::isfinite(v))
        return std::string();
    char buf[64];
    // to_chars gives the shortest digits that read back as the same double and ignores the locale,
    // so the decimal sign is a point. It adds no terminating zero, hence the end pointer.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// 1234.5 for 12345000 (four decimals kept exactly, trailing zeros dropped).
std::string currencyText(rtl::Currency c)
{
    const bool negative = c.Raw < 0;
    // The magnitude as unsigned, so that the smallest value does not overflow.
    const uint64_t m = negative ? uint64_t(0) - uint64_t(c.Raw) : uint64_t(c.Raw);
    // Raw counts ten-thousandths: 12345000 gives 1234 here and a remainder of 5000. The sign is
    // put in front separately, since Raw -1 has a whole part of 0 and would otherwise lose its
    // minus.
    std::string out = (negative ? "-" : "") + std::to_string(m / 10000);
    uint64_t frac = m % 10000;
    if (frac) {
        char buf[8];
        // The padding keeps the place value: a remainder of 1 must become 0001, so that Raw -1
        // ends as -0.0001. For 5000 the loop below leaves just 5.
        std::snprintf(buf, sizeof buf, "%04u", unsigned(frac));
        std::string f(buf);
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        out += "." + f;
    }
    return out;
}

}  // namespace

std::string spreadsheetText(const data::TField& field)
{
    const data::TFieldType t = field.DataType();
    if (isDateType(t)) {
        if (field.IsNull())
            return std::string();
        const rtl::TDateTime v = field.AsDateTime();
        int y, mo, d, h, mi, s, ms;
        rtl::DecodeDate(v, y, mo, d);
        rtl::DecodeTime(v, h, mi, s, ms);
        // Month first with fixed widths: parseDate accepts only these 10 or 19 characters.
        // Milliseconds are dropped, and midnight gives the date alone even for a date-time field.
        char buf[40];
        // The time goes over too, when there is one: the date alone would
        // lose it.
        if (t != data::ftDate && (h || mi || s))
            std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", mo, d, y, h, mi, s);
        else
            std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", mo, d, y);
        return buf;
    }
    // Tested before IsNull, so a null text field gives a lone apostrophe rather than an empty
    // text; Impl::write turns that into a blank cell.
    if (isTextType(t))
        return "'" + field.AsString();
    if (field.IsBlob())
        return std::string();  // binary contents have no cell form
    if (field.IsNull())
        return std::string();
    if (isFloatType(t))
        return shortestNumber(field.AsFloat());
    if (t == data::ftCurrency)
        return currencyText(field.AsCurrency());
    return field.AsString();
}

int transferToSpreadsheet(data::TDataSet* ds, const rtl::TStrings& items, SpreadsheetAutomation& sheet,
                          const std::function<bool(int)>& afterRecord)
{
    struct Column {
        data::TField* field;
    };
    std::exception_ptr failure;
    int written = 0;
    try {
        sheet.addWorkbook(xlWBATWorksheet);
        sheet.setSheetName(1, "Table");
        std::vector<Column> columns;
        for (int i = 0; i < items.Count(); ++i) {
            const std::string item = items[i];
            const size_t arrow = item.find("->");
            const std::string source = arrow == std::string::npos ? item : item.substr(0, arrow);
            data::TField* f = ds->FindField(source);
            if (!f || !f->Visible)
                continue;
            // Numbered from the fields accepted so far, not from i, so a skipped item leaves no
            // gap and columns[c] belongs to sheet column c + 1, as the record loop assumes.
            const int col = int(columns.size()) + 1;
            sheet.setCell(1, col, arrow == std::string::npos ? f->DisplayName() : item.substr(arrow + 2));
            // The style calls must follow setCell: XlsxSpreadsheet can restyle only cells it
            // remembers from the row written last.
            sheet.setCellBold(1, col);
            sheet.setColumnWidth(col, f->DisplayWidth() > 50 ? 50 : f->DisplayWidth() + 2);
            sheet.setColumnFont(col, "Arial", 10);
            const data::TFieldType t = f->DataType();
            if (t == data::ftFloat || t == data::ftDate || t == data::ftDateTime)
                sheet.setCellAlignment(1, col, xlRight);
            if (t == data::ftCurrency)
                sheet.setColumnNumberFormat(col, "#,##0.00");
            columns.push_back({f});
        }
        int row = 2;
        ds->First();
        while (!ds->Eof()) {
            for (size_t c = 0; c < columns.size(); ++c)
                sheet.setCell(row, int(c) + 1, spreadsheetText(*columns[c].field));
            ++row;
            ++written;
            // The dataset moves on before afterRecord runs, so the callback finds it on the next
            // record or at the end, and stopping leaves it there.
            ds->Next();
            if (!afterRecord(written))
                break;
        }
    } catch (...) {  // held until the sheet is shown; the first error is the one raised
        failure = std::current_exception();
    }
    try {
        sheet.setVisible();
    } catch (...) {  // held: an earlier error wins
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    return written;
}

// --- the .xlsx file ------------------------------------------------------------------------------

namespace {

// A spreadsheet cell text holds at most 32,767 characters.
constexpr size_t MaxCellChars = 32767;

std::string clipCellText(const std::string& s)
{
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: an umlaut
        // stored as C3 BC counts once. The cut falls on the first byte of the next character, so
        // no sequence is split.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == MaxCellChars)
                return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

bool parseNumber(const std::string& s, double& v)
{
    if (s.empty())
        return false;
    for (char ch : s)
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == 'e' || ch == 'E' || ch == '+'))
            return false;
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, v);
    // The end check refuses a partial match: for 1-2 from_chars stops after the 1, and the value
    // stays a text.
    return r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

bool digits(const std::string& s, size_t at, size_t n)
{
    for (size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// "mm-dd-yyyy" or "mm-dd-yyyy hh:nn:ss".
bool parseDate(const std::string& s, lxw_datetime& dt, bool& withTime)
{
    if (s.size() != 10 && s.size() != 19)
        return false;
    if (!digits(s, 0, 2) || s[2] != '-' || !digits(s, 3, 2) || s[5] != '-' || !digits(s, 6, 4))
        return false;
    withTime = s.size() == 19;
    if (withTime &&
        (s[10] != ' ' || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2)))
        return false;
    dt = {};
    // stoi cannot throw here, as each piece was found to be all digits. The zeroed time fields let
    // a date without time pass the range test below.
    dt.month = std::stoi(s.substr(0, 2));
    dt.day = std::stoi(s.substr(3, 2));
    dt.year = std::stoi(s.substr(6, 4));
    if (withTime) {
        dt.hour = std::stoi(s.substr(11, 2));
        dt.min = std::stoi(s.substr(14, 2));
        dt.sec = std::stoi(s.substr(17, 2));
    }
    // The spreadsheet's dates start in 1900.
    return dt.year >= 1900 && dt.month >= 1 && dt.month <= 12 && dt.day >= 1 && dt.day <= 31 && dt.hour < 24 &&
           dt.min < 60 && dt.sec < 60;
}

enum class Kind { Blank, Text, Number, Date, DateTime, Bool };

}  // namespace

struct XlsxSpreadsheet::Impl {
    std::string folder;
    SpreadsheetOpener opener;
    std::string target;  // the file's final name
    std::string temp;  // written here, renamed to target
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    std::string sheetName = "Tabelle1";

    struct ColumnStyle {
        std::string font;
        int size = 0;
        std::string numberFormat;
        double width = -1;
    };
    std::map<int, ColumnStyle> columns;
    struct CellStyle {
        bool bold = false;
        bool right = false;
    };
    // The cells of the row written last, so that a style set after the
    // value can write the cell again.
    int lastRow = 0;
    std::map<int, std::pair<std::string, CellStyle>> lastCells;
    // One lxw_format per distinct look, so that many cells share a few formats instead of each
    // adding one to the workbook.
    std::map<std::tuple<std::string, int, std::string, bool, bool>, lxw_format*> formats;
    bool rowLimitReached = false;

    lxw_format* format(int col, Kind kind, const CellStyle& style)
    {
        // The column's number format reaches number cells only; dates bring their own and the
        // other kinds get none. operator[] adds an empty style for a column that was not set up.
        const ColumnStyle& cs = columns[col];
        std::string num = kind == Kind::Date       ? "dd.mm.yyyy"
                          : kind == Kind::DateTime ? "dd.mm.yyyy hh:mm:ss"
                          : kind == Kind::Number   ? cs.numberFormat
                                                   : std::string();
        auto key = std::make_tuple(cs.font + "/" + std::to_string(cs.size), 0, num, style.bold, style.right);
        auto it = formats.find(key);
        if (it != formats.end())
            return it->second;
        lxw_format* f = workbook_add_format(book);
        if (!cs.font.empty())
            format_set_font_name(f, cs.font.c_str());
        if (cs.size > 0)
            format_set_font_size(f, cs.size);
        if (!num.empty())
            format_set_num_format(f, num.c_str());
        if (style.bold)
            format_set_bold(f);
        if (style.right)
            format_set_align(f, LXW_ALIGN_RIGHT);
        formats[key] = f;
        return f;
    }

    // Creates the worksheet at the first call that needs it, which leaves time for setSheetName.
    // Should the library refuse the name, a null name lets it choose one itself.
    void ensureSheet()
    {
        if (!book)
            throw rtl::Exception("Die Tabelle ist nicht angelegt.");
        if (!sheet) {
            sheet = workbook_add_worksheet(book, sheetName.c_str());
            if (!sheet)
                sheet = workbook_add_worksheet(book, nullptr);
        }
    }

    void write(int row, int col, const std::string& text, const CellStyle& style)
    {
        ensureSheet();
        // Cells outside the sheet's limits are skipped without an error so that the export goes
        // on; setVisible tells the user afterwards.
        if (row < 1 || col < 1 || row > int(LXW_ROW_MAX) || col > int(LXW_COL_MAX)) {
            rowLimitReached = true;
            return;
        }
        const lxw_row_t r = lxw_row_t(row - 1);
        const lxw_col_t c = lxw_col_t(col - 1);
        lxw_datetime dt;
        bool withTime = false;
        double number = 0;
        // The apostrophe is tested first, so '03-05-2011 stays a text and never reaches the
        // parsers. Just one is taken off: ''zitiert is stored as 'zitiert.
        if (!text.empty() && text[0] == '\'') {
            const std::string s = clipCellText(text.substr(1));
            if (s.empty())
                worksheet_write_blank(sheet, r, c, format(col, Kind::Text, style));
            else
                worksheet_write_string(sheet, r, c, s.c_str(), format(col, Kind::Text, style));
        } else if (text.empty()) {
            // An empty cell takes the column's format without being written.
            if (style.bold || style.right)
                worksheet_write_blank(sheet, r, c, format(col, Kind::Blank, style));
        } else if (parseDate(text, dt, withTime)) {
            const Kind k = withTime ? Kind::DateTime : Kind::Date;
            worksheet_write_datetime(sheet, r, c, &dt, format(col, k, style));
        } else if (parseNumber(text, number)) {
            worksheet_write_number(sheet, r, c, number, format(col, Kind::Number, style));
        } else if (rtl::SameText(text, "true") || rtl::SameText(text, "false")) {
            worksheet_write_boolean(sheet, r, c, rtl::SameText(text, "true"), format(col, Kind::Bool, style));
        } else {
            worksheet_write_string(sheet, r, c, clipCellText(text).c_str(), format(col, Kind::Text, style));
        }
    }

    // Changes the remembered style and writes the whole cell again, as the library takes value and
    // format together and the later write replaces the earlier one. A cell outside the last row is
    // silently left alone.
    void rewrite(int row, int col, void (*change)(CellStyle&))
    {
        if (row != lastRow)
            return;
        auto it = lastCells.find(col);
        if (it == lastCells.end())
            return;
        change(it->second.second);
        write(row, col, it->second.first, it->second.second);
    }

    void applyColumn(int col)
    {
        ensureSheet();
        // worksheet_set_column sets width and format in one go, so both are sent from the stored
        // style each time; sending the font alone would put the width back to the default.
        const ColumnStyle& cs = columns[col];
        lxw_format* f = format(col, Kind::Blank, CellStyle {});
        worksheet_set_column(sheet, lxw_col_t(col - 1), lxw_col_t(col - 1), cs.width < 0 ? LXW_DEF_COL_WIDTH : cs.width,
                             f);
    }

    // Drops an unfinished workbook. The destructor calls this, so the removal uses the error_code
    // form, which does not throw. After a successful setVisible book is null and temp is empty,
    // and the finished file is not touched.
    void discard()
    {
        if (book) {
            // Closing writes the file; it is removed again below.
            workbook_close(book);
            book = nullptr;
            sheet = nullptr;
        }
        if (!temp.empty()) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
        }
    }
};

XlsxSpreadsheet::XlsxSpreadsheet(std::string folder, SpreadsheetOpener opener) : F(new Impl)
{
    F->folder = std::move(folder);
    if (!F->folder.empty() && F->folder.back() != '/')
        F->folder += '/';
    F->opener = std::move(opener);
}

XlsxSpreadsheet::~XlsxSpreadsheet()
{
    F->discard();
}

void XlsxSpreadsheet::addWorkbook(int)
{
    F->discard();
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::error_code ec;
    // The stamp is exact to the second, so a second export within it gets -1 before the extension.
    // The .tmp name is checked as well, to keep clear of an export still being written. A lookup
    // error counts as not existing and ends the search.
    for (int n = 0;; ++n) {
        std::string name = F->folder + "Tabelle-" + stamp + (n ? "-" + std::to_string(n) : std::string()) + ".xlsx";
        if (!std::filesystem::exists(name, ec) && !std::filesystem::exists(name + ".tmp", ec)) {
            F->target = name;
            break;
        }
    }
    F->temp = F->target + ".tmp";
    F->book = workbook_new(F->temp.c_str());
    if (!F->book) {
        F->temp.clear();
        throw rtl::Exception("Die Tabelle \"" + F->target + "\" kann nicht angelegt werden.");
    }
    F->sheet = nullptr;
    F->sheetName = "Tabelle1";
}

void XlsxSpreadsheet::setSheetName(int sheet, const std::string& name)
{
    // The sheet is made with its name at its first cell.
    if (sheet == 1 && !F->sheet && !name.empty() && F->book &&
        workbook_validate_sheet_name(F->book, name.c_str()) == LXW_NO_ERROR)
        F->sheetName = name;
}

void XlsxSpreadsheet::setCell(int row, int col, const std::string& text)
{
    // Only one row is remembered, which keeps memory use small in long exports. Setting a cell
    // again also resets its style to plain.
    if (row != F->lastRow) {
        F->lastRow = row;
        F->lastCells.clear();
    }
    F->lastCells[col] = {text, {}};
    F->write(row, col, text, {});
}

void XlsxSpreadsheet::setCellBold(int row, int col)
{
    F->rewrite(row, col, [](Impl::CellStyle& s) { s.bold = true; });
}

void XlsxSpreadsheet::setCellAlignment(int row, int col, int alignment)
{
    if (alignment == xlRight)
        F->rewrite(row, col, [](Impl::CellStyle& s) { s.right = true; });
}

void XlsxSpreadsheet::setColumnWidth(int col, double width)
{
    F->columns[col].width = width;
    F->applyColumn(col);
}

void XlsxSpreadsheet::setColumnFont(int col, const std::string& name, int size)
{
    F->columns[col].font = name;
    F->columns[col].size = size;
    F->applyColumn(col);
    // The heading written before takes the column's font too.
    if (F->lastCells.count(col))
        F->rewrite(F->lastRow, col, [](Impl::CellStyle&) {});
}

void XlsxSpreadsheet::setColumnNumberFormat(int col, const std::string& format)
{
    // Cells already written are not touched: write picks the format up for the number cells that
    // follow, so it has to be set before the records.
    F->columns[col].numberFormat = format;
    F->applyColumn(col);
}

void XlsxSpreadsheet::setVisible()
{
    if (!F->book)
        return;
    F->ensureSheet();
    const lxw_error err = workbook_close(F->book);
    // workbook_close frees the book even when it fails, so the pointers are cleared before the
    // result is looked at; otherwise discard would close it a second time.
    F->book = nullptr;
    F->sheet = nullptr;
    std::error_code ec;
    if (err != LXW_NO_ERROR) {
        std::filesystem::remove(F->temp, ec);
        F->temp.clear();
        throw rtl::Exception("Die Tabelle \"" + F->target + "\" kann nicht geschrieben werden: " + lxw_strerror(err));
    }
    // Both names lie in the same folder, so the rename needs no copy, and the final name appears
    // only once the file is complete.
    std::filesystem::rename(F->temp, F->target, ec);
    if (ec) {
        std::filesystem::remove(F->temp, ec);
        F->temp.clear();
        throw rtl::Exception("Die Tabelle \"" + F->target + "\" kann nicht geschrieben werden.");
    }
    F->temp.clear();
    // Set only after the rename, so a failed write does not change fileName, and before the opener
    // and the message use it.
    FFileName = F->target;
    if (F->rowLimitReached)
        msg("Die Tabelle hat nicht alle Zeilen aufgenommen.", "w");
    if (!F->opener || !F->opener(FFileName))
        msg("Die Tabelle wurde als \"" + FFileName + "\" gespeichert.", "i");
}

}  // namespace toolkit
